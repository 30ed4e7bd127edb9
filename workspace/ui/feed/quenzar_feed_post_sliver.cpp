/*
 * Turns the posts of a book into a column of cards inside someone else's scroll view. Each time
 * the book reports a change the column is emptied and filled again: cards whose post is unchanged
 * are put back, other posts get new ones, and a last row tells whether the book is reading, failed
 * or has older posts. Separately, the sliver finds the scroll area around it and follows its
 * vertical bar, asking the book for the next page when the end comes near. The book's answer then
 * comes back as another change, so the book alone holds the paging state.
 */
#include "workspace/ui/feed/quenzar_feed_post_sliver.h"

#include "workspace/core/feed/feed_text.h"
#include "workspace/core/feed/post_book/feed_post_book.h"
#include "workspace/core/models/models.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/core/feed/feed_post_record.h"
#include "workspace/ui/feed/quenzar_feed_book_cards.h"
#include "workspace/ui/feed/quenzar_feed_posts.h"
#include "workspace/ui/theme/theme.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace velk::ui {

namespace {

// Falls back to the main text colour when the scheme leaves the muted one unset, since an unset
// QColor is invalid.
QColor sliverMuted(const VelkTheme& theme)
{
    return theme.scheme.onSurfaceVariant.isValid() ? theme.scheme.onSurfaceVariant : theme.scheme.onSurface;
}

// A card of a flat list: touching its neighbours, a hairline under it.
class SliverRule final : public QWidget {
public:
    explicit SliverRule(QWidget* card, QWidget* parent = nullptr) : QWidget(parent)
    {
        auto* fill = new QVBoxLayout(this);
        // The bottom margin of 1 keeps the last pixel row free. Children paint over their parent,
        // so without it the card would cover the hairline.
        fill->setContentsMargins(0, 0, 0, 1);
        fill->addWidget(card);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRectF(0, height() - 1, width(), 1),
                         QColor::fromRgba(themeOf(this).dark ? 0xFF2A2E39 : 0xFFE0E3EB));
    }
};

} // namespace

FeedPostSliver::FeedPostSliver(workspace::VelkStore& store, workspace::FeedPostBook& book, QString currentAuthor,
                               QWidget* empty, Filter filter, bool flat, TraderLinks links,
                               std::function<void()> afterBlock, QWidget* parent)
    : ThemedWidget(parent), _store(&store), _book(&book), _currentAuthor(std::move(currentAuthor)), _empty(empty),
      _filter(std::move(filter)), _flat(flat), _links(std::move(links)), _afterBlock(std::move(afterBlock))
{
    setObjectName(QStringLiteral("feed-post-sliver"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    // Flat cards touch, as SliverRule already draws the line between them.
    _column->setSpacing(flat ? 0 : 10);
    if (_empty)
        _empty->setParent(this);
    // The direct call that follows shows a book that was filled before this connection existed.
    connect(&book, &workspace::FeedPostBook::changed, this, &FeedPostSliver::rebuild);
    rebuild();
}

// The scroll area is looked up here because a sliver may be built before it is placed in one.
// ParentChange reaches only the widget that was moved, so a move of an ancestor is picked up at
// the next Show.
bool FeedPostSliver::event(QEvent* event)
{
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        watch();
    return ThemedWidget::event(event);
}

void FeedPostSliver::watch()
{
    QScrollArea* scroll = nullptr;
    for (QWidget* w = parentWidget(); w && !scroll; w = w->parentWidget())
        scroll = qobject_cast<QScrollArea*>(w);
    // Connecting again to the same bar would run near() twice for every step.
    if (scroll == _scroll)
        return;
    if (_scroll)
        disconnect(_scroll->verticalScrollBar(), nullptr, this, nullptr);
    _scroll = scroll;
    if (_scroll)
        connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &FeedPostSliver::near);
}

// With a bar maximum of 2000, an offset of 1520 leaves 480 and asks for nothing, while 1521 leaves
// 479 and passes. After a failed read scrolling stays quiet, and only the retry button asks again.
void FeedPostSliver::near()
{
    if (!_scroll || !_book)
        return;
    const QScrollBar* bar = _scroll->verticalScrollBar();
    const int offset = bar->value();
    // A request needs an offset beyond the last one: scrolling back up and
    // down again asks for nothing twice.
    if (offset <= _lastOffset || bar->maximum() - offset >= pageAhead)
        return;
    if (!_book->loaded() || _book->loading() || _book->before().isEmpty() || !_book->error().isEmpty())
        return;
    // Stored only once a request is really made, so an offset refused above may still ask later.
    _lastOffset = offset;
    QPointer<workspace::FeedPostBook> book = _book;
    // Waiting for the event loop keeps the load, and a rebuild it may cause, out of the scroll
    // bar's own signal. The timer dies with the sliver, and the pointer covers a book deleted
    // meanwhile.
    QTimer::singleShot(0, this, [book] {
        if (book)
            book->load(true);
    });
}

// In a flat list this is the SliverRule around the card, not the card itself.
QWidget* FeedPostSliver::cardOf(const QString& postId) const
{
    const auto found = _made.constFind(postId);
    return found == _made.constEnd() ? nullptr : found->card.data();
}

void FeedPostSliver::rebuild()
{
    if (!_book)
        return;
    // Out of the column first; the cards of unchanged posts go back in.
    while (QLayoutItem* item = _column->takeAt(0)) {
        // A layout item does not own its widget, so both are dealt with here. Notes and footer
        // rows are not in _made and go; deleteLater is needed because the retry button among them
        // may be the one whose click led here.
        QWidget* widget = item->widget();
        const bool kept = widget == _empty || std::any_of(_made.cbegin(), _made.cend(), [widget](const Made& made) {
                              return made.card == widget;
                          });
        if (widget && !kept) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    if (_empty)
        _empty->hide();
    _cards = 0;
    const VelkTheme& theme = themeOf(this);
    FeedBookCards cards;
    cards.store = _store;
    cards.book = _book;
    cards.shownTrader = _currentAuthor;
    cards.links = _links;
    cards.onBlocked = _afterBlock;
    QHash<QString, Made> made;
    for (const Json& post : _book->items()) {
        if (_filter && !_filter(post))
            continue;
        const QString id = workspace::feedPostId(post);
        // Taking the entry out means that whatever is left in _made after the loop belongs to
        // posts that are gone or now filtered out.
        Made card = _made.take(id);
        if (!card.card || !models::sameJson(card.post, post)) {
            if (card.card)
                card.card->deleteLater();
            QWidget* shown = cards.card(this, post, _flat);
            if (_flat)
                shown = new SliverRule(shown);
            card = Made{post, shown};
        }
        _column->addWidget(card.card);
        card.card->show();
        made.insert(id, card);
        ++_cards;
    }
    for (const Made& gone : std::as_const(_made)) {
        if (gone.card)
            gone.card->deleteLater();
    }
    _made = std::move(made);

    auto note = [&](const QString& text, const QString& key) {
        auto* label = plainLabel(text, this);
        label->setObjectName(key);
        label->setWordWrap(true);
        label->setFont(velkFont(theme, 13));
        setTextColour(label, sliverMuted(theme));
        return label;
    };
    auto errorRow = [&](const QString& text) {
        auto* row = new QWidget(this);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(16, 12, 16, 12);
        line->addWidget(note(text, QStringLiteral("feed-posts-error")), 1);
        auto* again = new QPushButton(QStringLiteral("Try again"), row);
        again->setObjectName(QStringLiteral("feed-posts-retry"));
        setButtonKind(again, ButtonKind::text);
        again->setEnabled(!_book->loading());
        QPointer<workspace::FeedPostBook> book = _book;
        // Without posts the retry reads from the start; with some it asks for the next page.
        const bool append = !_book->items().empty();
        connect(again, &QPushButton::clicked, this, [book, append] {
            if (book && !book->loading())
                book->load(append);
        });
        line->addWidget(again);
        _column->addWidget(row);
    };
    if (!_book->loaded()) {
        if (!_book->error().isEmpty())
            errorRow(QStringLiteral("The posts could not be read. ") + _book->error());
        else
            _column->addWidget(note(QStringLiteral("Reading the posts\u2026"), QStringLiteral("feed-posts-loading")));
        return;
    }
    // Counts the cards after filtering, so a page whose posts were all refused shows the empty
    // note and can still offer older posts below it.
    if (_cards == 0 && _empty) {
        _column->addWidget(_empty);
        _empty->show();
    }
    // The footer.
    if (_book->loading()) {
        _column->addWidget(note(QStringLiteral("Reading the posts\u2026"), QStringLiteral("feed-posts-loading")));
    } else if (!_book->error().isEmpty()) {
        errorRow(_book->error());
    } else if (!_book->before().isEmpty()) {
        // near() runs only when the bar moves, so a list too short to scroll needs this button to
        // reach older posts.
        auto* older = new QPushButton(QStringLiteral("Older posts"), this);
        older->setObjectName(QStringLiteral("feed-posts-older"));
        setButtonKind(older, ButtonKind::outlined);
        QPointer<workspace::FeedPostBook> book = _book;
        connect(older, &QPushButton::clicked, this, [book] {
            if (book && !book->loading())
                book->load(true);
        });
        _column->addWidget(older, 0, Qt::AlignHCenter);
    } else {
        _column->addSpacing(12);
    }
}

} // namespace velk::ui

#include "moc_quenzar_feed_post_sliver.cpp"
