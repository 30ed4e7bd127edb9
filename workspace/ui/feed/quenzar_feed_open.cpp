/*
 * Shows feed content on full pages over the current view, one post with its reply thread or the
 * posts that name one market, and routes a tapped notice to its target. Each of the two pages
 * makes its own post book, starts loading it at the end of the constructor and disposes it in the
 * destructor. The post page redraws itself from the book's changed signal, while the market page
 * hands its book to a sliver that lists the posts. The open functions check their arguments and
 * the store, complete the links from the calling context, give openFeedFull a builder for the page
 * and wait for its task.
 */
#include "workspace/ui/feed/quenzar_feed_open.h"

#include "workspace/core/feed/feed_chat_hooks.h"
#include "workspace/core/feed/feed_post_record.h"
#include "workspace/core/feed/feed_requests.h"
#include "workspace/core/feed/feed_text.h"
#include "workspace/core/feed/post_book/feed_post_book.h"
#include "workspace/core/models/models.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/feed/quenzar_feed_book_cards.h"
#include "workspace/ui/feed/quenzar_feed_chart.h"
#include "workspace/ui/feed/quenzar_feed_post_sliver.h"
#include "workspace/ui/feed/compose/quenzar_feed_full.h"
#include "workspace/ui/feed/cards/quenzar_feed_trade.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/quenzar_feed_decor/feed_decor.h"
#include "workspace/ui/trader_social/trader_list_note.h"
#include "workspace/ui/trader_social/trader_screens.h"

#include <QBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>

namespace velk::ui {

namespace {

constexpr char32_t openGoneIcon = 0xE051; // ban

// Both open functions ask this before they build anything, so a signed-out or preview store ends
// them at once without a page.
bool openable(const workspace::VelkStore& store)
{
    return store.signedIn() && !store.preview();
}

} // namespace

// The query is built from _postId because the parameter has been moved from by then. This relies
// on _postId being declared before _book in the class, since members are initialised in
// declaration order.
FeedPostPage::FeedPostPage(workspace::VelkStore& store, QString postId, TraderLinks links, QWidget* parent)
    : QWidget(parent), _store(&store), _postId(std::move(postId)), _links(std::move(links)),
      _book(new workspace::FeedPostBook(store, workspace::feedOneQuery(_postId), std::nullopt, this))
{
    setObjectName(QStringLiteral("feed-post-page"));
    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    // The layout, the connection and a first drawing come before load(): rebuild() works on
    // layout(), and a change signalled during load() has to find the slot connected.
    connect(_book, &workspace::FeedPostBook::changed, this, &FeedPostPage::rebuild);
    rebuild();
    _book->load();
}

FeedPostPage::~FeedPostPage()
{
    // The book is a child of the page and is deleted only in the QWidget base destructor, after
    // the page's own members are gone. It is therefore disposed here, while they still exist.
    _book->dispose();
}

// Returns a copy of the item with the wanted id, else of the first item the book holds, and none
// only when the book is empty. If the page wants "a" and the book holds "b" and "c", the result is
// "b".
std::optional<Json> FeedPostPage::post() const
{
    for (const Json& item : _book->items()) {
        if (workspace::feedPostId(item) == _postId)
            return item;
    }
    return _book->items().empty() ? std::nullopt : std::optional<Json>(_book->items().front());
}

// Chooses one of four views in this order: the thread, the gone note, the error with its retry
// button, the loading bar. It runs once from the constructor and again on each changed signal, so
// everything except a standing thread is built anew from the book's state at that moment.
void FeedPostPage::rebuild()
{
    // Before the first load the items are not looked at, so a missing post does not count as gone
    // yet. Once loaded, an empty book does count as gone, even if the book itself does not say so.
    const std::optional<Json> shown = _book->loaded() ? post() : std::nullopt;
    const bool gone = _book->gone() || (_book->loaded() && !shown);
    // The thread of the post stays in place while the book reads again; it
    // follows the book by itself.
    if (shown && !gone && _thread)
        return;
    if (_content) {
        // Deletion waits for the event loop because this may run inside a click of the retry
        // button, which lives in the old content. Until then the old view is taken out of the
        // layout, hidden and detached, or it would stay on the page beside the new one.
        layout()->removeWidget(_content);
        _content->hide();
        _content->setParent(nullptr);
        _content->deleteLater();
    }
    // The old thread still exists until the event loop deletes it, so the QPointer would not be
    // null yet. Left set, it would make the next rebuild() with a post return early and show
    // nothing new.
    _thread = nullptr;
    if (shown && !gone) {
        FeedBookCards cards;
        cards.store = _store;
        cards.book = _book;
        cards.links = _links;
        QPointer<FeedPostPage> self(this);
        // Blocking the author from the post's options closes the page.
        cards.onBlocked = [self] {
            // The callback is handed over with the cards and may run after the page or its thread
            // is gone, so both are checked first.
            if (self && self->_thread)
                self->_thread->page()->finish();
        };
        _thread = cards.page(this, *shown);
        _content = _thread;
        layout()->addWidget(_content);
        return;
    }
    const VelkTheme& theme = themeOf(this);
    const FeedColours colours = FeedColours::of(theme.dark);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 24, 0, 24);
    column->setSpacing(10);
    if (gone) {
        auto* note = new QWidget(body);
        note->setObjectName(QStringLiteral("feed-post-gone"));
        auto* lines = new QVBoxLayout(note);
        lines->setSpacing(8);
        lines->addWidget(new IconGlyph(openGoneIcon, 28, colours.muted), 0, Qt::AlignHCenter);
        QLabel* title = plainLabel(QStringLiteral("This post is no longer available"), note);
        title->setFont(velkFont(theme, 15, 700));
        lines->addWidget(title, 0, Qt::AlignHCenter);
        QLabel* text = plainLabel(QStringLiteral("It was removed, or its author is not shown to you."), note);
        setTextColour(text, colours.muted);
        lines->addWidget(text, 0, Qt::AlignHCenter);
        column->addWidget(note);
    } else if (!_book->error().isEmpty()) {
        auto* row = new QHBoxLayout;
        QLabel* said = plainLabel(QStringLiteral("The post could not be read. ") + _book->error(), body);
        said->setObjectName(QStringLiteral("feed-post-error"));
        said->setWordWrap(true);
        row->addWidget(said, 1);
        auto* retry = new QPushButton(QStringLiteral("Try again"), body);
        retry->setObjectName(QStringLiteral("feed-post-retry"));
        setButtonKind(retry, ButtonKind::text);
        // The button is never updated in place; the next changed signal builds a new one with the
        // loading state of that time.
        retry->setEnabled(!_book->loading());
        QPointer<workspace::FeedPostBook> book = _book;
        connect(retry, &QPushButton::clicked, this, [book] {
            if (book)
                book->load();
        });
        row->addWidget(retry);
        column->addLayout(row);
    } else {
        auto* spinner = new QProgressBar(body);
        spinner->setObjectName(QStringLiteral("feed-post-loading"));
        // A range from 0 to 0 makes Qt draw a busy bar without a percentage.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedHeight(3);
        column->addWidget(spinner);
    }
    column->addStretch(1);
    FeedFullPage::Parts parts;
    parts.title = QStringLiteral("Post");
    parts.body = body;
    _content = new FeedFullPage(parts);
    layout()->addWidget(_content);
}

QCoro::Task<void> openFeedPost(QWidget* context, workspace::VelkStore& store, QString postId, TraderLinks links)
{
    if (!context || postId.isEmpty() || !openable(store))
        co_return;
    const TraderLinks completed = TraderLinks::from(std::move(links), context);
    // The builder passed to openFeedFull keeps a guarded pointer instead of the reference. If the
    // store is gone when the builder runs, it still has to return a widget, so it returns an empty
    // one.
    QPointer<workspace::VelkStore> held(&store);
    QCoro::Task<QVariant> shown = openFeedFull(context, [held, postId, completed](QWidget* parent) -> QWidget* {
        if (!held)
            return new QWidget(parent);
        return new FeedPostPage(*held, postId, completed, parent);
    });
    co_await std::move(shown);
}

FeedSymbolPage::FeedSymbolPage(workspace::VelkStore& store, QString market, TraderLinks links, QWidget* parent)
    : QWidget(parent), _market(std::move(market)),
      _book(new workspace::FeedPostBook(store, workspace::feedSymbolQuery(_market), std::nullopt, this))
{
    setObjectName(QStringLiteral("feed-symbol-page"));
    const VelkTheme& theme = themeOf(parent);
    auto* heading = new QWidget;
    auto* head = new QHBoxLayout(heading);
    head->setContentsMargins(0, 0, 0, 0);
    auto* name = new ElidedText(_market);
    name->setFont(velkFont(theme, 17, 700));
    head->addWidget(name, 1);
    // A market without a chart target gets no button at all, rather than one that does nothing.
    if (feedChartTarget(_market)) {
        auto* chart = new QPushButton(glyphIcon(icons::candlestickChart, theme.scheme.primary),
                                      QStringLiteral("Open chart"), heading);
        chart->setObjectName(QStringLiteral("feed-symbol-chart"));
        setButtonKind(chart, ButtonKind::text);
        QPointer<workspace::VelkStore> held(&store);
        connect(chart, &QPushButton::clicked, this, [this, held, links] {
            if (held)
                openFeedChart(this, *held, _market, links);
        });
        head->addWidget(chart);
    }
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("feed-symbol-scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // A bar that is always there keeps the width of the viewport the same when arriving posts make
    // the list taller than the view, so the column does not shift sideways.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* content = new QWidget;
    auto* centre = new QHBoxLayout(content);
    centre->setContentsMargins(16, 16, 16, 28);
    auto* column = new QWidget(content);
    column->setMaximumWidth(712);
    auto* lines = new QVBoxLayout(column);
    lines->setContentsMargins(0, 0, 0, 0);
    auto* empty = new TraderListNote(icons::candlestickChart, QStringLiteral("No posts on ") + _market,
                                     QStringLiteral("Posts that name this market show here, newest first."));
    _sliver = new FeedPostSliver(store, *_book, QString(), empty, {}, false, links, {}, column);
    lines->addWidget(_sliver);
    lines->addStretch(1);
    centre->addStretch(1);
    // The column takes nearly all the width until it reaches 712, and the equal stretches share
    // the rest. With a content width of 1000, the margins leave 968, the column gets 712 and each
    // side 128.
    centre->addWidget(column, 100);
    centre->addStretch(1);
    scroll->setWidget(content);
    FeedFullPage::Parts parts;
    parts.title = _market;
    parts.heading = heading;
    parts.body = scroll;
    // The body is a scroll area itself, so the page is told not to scroll as well.
    parts.scroll = false;
    auto* page = new FeedFullPage(parts);
    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(new FeedDecorMotion(page, &store.timers(), nullptr, this));
    // Loading starts last, when the sliver already has the book and the page is put together.
    _book->load();
}

FeedSymbolPage::~FeedSymbolPage()
{
    _book->dispose();
}

QCoro::Task<void> openFeedSymbol(QWidget* context, workspace::VelkStore& store, QString symbol, TraderLinks links)
{
    if (!context || symbol.isEmpty() || !openable(store))
        co_return;
    const TraderLinks completed = TraderLinks::from(std::move(links), context);
    QPointer<workspace::VelkStore> held(&store);
    QCoro::Task<QVariant> shown = openFeedFull(context, [held, symbol, completed](QWidget* parent) -> QWidget* {
        if (!held)
            return new QWidget(parent);
        return new FeedSymbolPage(*held, symbol, completed, parent);
    });
    co_await std::move(shown);
}

// The first target present wins, in the order post, trader, room or peer: data with both a post
// and a trader opens the post. Without a data object whose "social" is a string, the message is
// left to the caller.
bool openFeedNotice(QWidget* context, workspace::VelkStore& store, const Json& message)
{
    const Json& data = models::field(message, "data");
    if (!data.is_object() || !models::field(data, "social").is_string())
        return false;
    const QString post = workspace::feedString(data, "post");
    const QString trader = workspace::feedString(data, "trader");
    const QString room = workspace::feedString(data, "room");
    const QString peer = workspace::feedString(data, "peer");
    // Handled also when the store cannot open it now: the caller's own
    // routing would open nothing better.
    if (!post.isEmpty()) {
        // The returned task is dropped on purpose of control flow: a QCoro task starts at once and
        // runs on without its handle, so true is returned while the page is still open.
        openFeedPost(context, store, post);
        return true;
    }
    if (!trader.isEmpty()) {
        openTraderProfile(context, store, trader);
        return true;
    }
    const workspace::ChatConversationOpener& open = workspace::openConversationHook();
    // With no opener set, a chat notice falls through to false and the caller's own routing takes
    // it. Either of room and peer may be empty when passed on.
    if (open && (!room.isEmpty() || !peer.isEmpty())) {
        open(context, room, peer);
        return true;
    }
    return false;
}

} // namespace velk::ui
