/*
 * Shows the followers or follows of one trader as a paged list, and a search over traders and
 * symbols, each of which can stand in a dialog of its own. Both views ask the same service path,
 * turn the answer into briefs, teach the follow states to the shared `TraderFollows` cache and
 * then build a `TraderRow` for each trader. Building comes after teaching because the rows read
 * that cache while they are constructed. Each view remembers the owner it was made for and drops
 * an answer that arrives after the session has changed. State changes go through `present()`,
 * which redraws from the fields, so the fields must be settled before it is called.
 */
#include "workspace/ui/trader_social/lists/trader_lists.h"

#include "workspace/core/feed_media/feed_self.h"
#include "workspace/core/models/models.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/service/failure_sentence.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/chat/chat_team_mark.h"
#include "workspace/ui/components/controls/thin_scroll_bar.h"
#include "workspace/ui/feed/cards/quenzar_feed_widgets.h"
#include "workspace/ui/feed/quenzar_feed_open.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/trader_social/follow_button.h"
#include "workspace/ui/trader_social/trader_list_note.h"
#include "workspace/ui/trader_social/trader_screens.h"
#include "workspace/ui/trader_social/trader_window.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <exception>

namespace velk::ui {

namespace {

// The list and the search share this path; the query key (`followers`, `follows` or `search`)
// decides what is asked.
const QString socialFeedPath = QStringLiteral("/api/quenzar-feed");

// Falls back to the full text colour when the theme carries no valid muted one, so a text is not
// drawn with an invalid colour.
QColor socialMuted(const VelkTheme& theme)
{
    return theme.scheme.onSurfaceVariant.isValid() ? theme.scheme.onSurfaceVariant : theme.scheme.onSurface;
}

QColor socialHairline(const VelkTheme& theme) { return QColor::fromRgba(theme.dark ? 0xFF2A2E39 : 0xFFE0E3EB); }

// A one-line text in the theme's font, plain and muted unless told.
QLabel* socialText(const QString& text, int pixelSize, int weight, QWidget* parent)
{
    auto* label = plainLabel(text, parent);
    label->setFont(velkFont(themeOf(parent), pixelSize, weight));
    setTextColour(label, socialMuted(themeOf(parent)));
    return label;
}

// The thin bar over a list while it reads.
QProgressBar* socialProgress(QWidget* parent)
{
    auto* bar = new QProgressBar(parent);
    // An equal minimum and maximum puts a Qt progress bar in its busy state, which suits a read
    // whose length is unknown.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(2);
    bar->setStyleSheet(QStringLiteral("QProgressBar{border:0;background:transparent;}"
                                      "QProgressBar::chunk{background:#2864ED;}"));
    return bar;
}

QScrollArea* socialScroll(QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    styleThinScrollBar(scroll->verticalScrollBar(), themeOf(parent));
    return scroll;
}

// Every brief of a list of maps, in order; what does not read is skipped.
QList<workspace::TraderBrief> socialBriefs(const Json& answer, std::string_view key)
{
    // A key that holds something other than an array gives an empty list, so callers need no check
    // of their own and treat it as a page without traders.
    QList<workspace::TraderBrief> briefs;
    const Json& list = models::field(answer, key);
    if (!list.is_array())
        return briefs;
    for (const Json& item : list) {
        if (std::optional<workspace::TraderBrief> brief = workspace::TraderBrief::of(item))
            briefs.append(std::move(*brief));
    }
    return briefs;
}

// The hairline under a window's top row.
class SocialHairline final : public QWidget {
public:
    explicit SocialHairline(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), socialHairline(themeOf(this))); }
};

// The search field's rounded outline.
class SearchOutline final : public QWidget {
public:
    explicit SearchOutline(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(socialHairline(themeOf(this)), 1));
        painter.setBrush(Qt::NoBrush);
        // Half a pixel is taken off each side so that the one-pixel pen lies inside the widget and
        // on whole pixels. At a height of 40 the box is 39 high, and the radius becomes min(22,
        // 19.5) = 19.5, which gives fully round ends.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal radius = std::min<qreal>(22, box.height() / 2);
        painter.drawRoundedRect(box, radius, radius);
    }
};

// The button shows no words, so the tooltip text also serves as its accessible name for screen
// readers.
QToolButton* socialGlyphButton(char32_t glyph, int size, const QString& tooltip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(glyphIcon(glyph, themeOf(parent).scheme.onSurface));
    button->setIconSize(QSize(size, size));
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QPushButton* socialOutlined(const QString& label, QWidget* parent)
{
    auto* button = new QPushButton(label, parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(velkFont(themeOf(parent), 13, 600));
    return button;
}

} // namespace

// ---- SocialWindow ------------------------------------------------------------

SocialWindow::SocialWindow(QWidget* context, const QString& title, QWidget* body, int width, int height,
                           QWidget* header)
    : QDialog(context), _body(body)
{
    // `body` and `header` may arrive without a parent, or with another one: the window becomes
    // their parent here and deletes them with itself. The object name set here is a default that
    // the openers below replace with their own.
    setObjectName(QStringLiteral("social-window"));
    setWindowTitle(title);
    // The size is fixed once from the room around `context`; the window does not follow later
    // changes of that room.
    setFixedSize(sizeFor(traderWindowRoom(context), width, height));
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, themeOf(context).scheme.surface);
    setPalette(colours);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* top = new QHBoxLayout;
    top->setContentsMargins(16, 8, 10, 8);
    top->setSpacing(10);
    // A given header takes the title's place in the top row, while `title` still names the window
    // itself. The header gets its new parent when `top` is added to `column` below.
    if (header) {
        top->addWidget(header, 1);
    } else {
        auto* heading = new ElidedText(title, this);
        heading->setObjectName(QStringLiteral("social-window-title"));
        heading->setFont(velkFont(themeOf(context), 16, 700));
        top->addWidget(heading, 1);
    }
    QToolButton* close = socialGlyphButton(icons::x, 18, QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("social-window-close"));
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    top->addWidget(close, 0, Qt::AlignVCenter);
    column->addLayout(top);
    column->addWidget(new SocialHairline(this));
    body->setParent(this);
    column->addWidget(body, 1);
}

// Raises the wished size to at least 300 by 280 before `traderWindowSize` weighs it against the
// room. A wish of 460 by 620 passes unchanged, while one of 200 by 620 becomes 300 by 620.
QSize SocialWindow::sizeFor(QSize room, int width, int height)
{
    return traderWindowSize(room, QSize(56, 80), QSize(300, 280), QSize(std::max(300, width), std::max(280, height)));
}

// ---- TraderRow ---------------------------------------------------------------

TraderRow::TraderRow(workspace::VelkStore& store, workspace::TraderBrief trader, std::function<void()> onTap,
                     QWidget* parent)
    : ThemedWidget(parent), _store(&store), _trader(std::move(trader)), _onTap(std::move(onTap))
{
    // Reads `_trader`, not the `trader` parameter, which has been moved from by now; the same
    // holds for the whole constructor.
    setObjectName(QStringLiteral("trader-row-") + _trader.id);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(_trader.name);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 14, 8);
    row->setSpacing(12);
    row->addWidget(new FeedFace(&store, _trader.name, _trader.owner(), 44, _trader.photo, _trader.avatar,
                                std::nullopt, this),
                   0, Qt::AlignVCenter);

    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    auto* first = new QHBoxLayout;
    first->setSpacing(5);
    // A long name is cut at the row's width, the marks staying beside it.
    _name = new ElidedText(_trader.name, this);
    _name->setObjectName(QStringLiteral("trader-row-name"));
    _name->setMinimumWidth(40);
    _name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    first->addWidget(_name, 0);
    // At most one mark is shown: the owner's seal wins over the team mark when a trader is both.
    if (_trader.owner()) {
        auto* seal = new FeedOwnerSeal(15, this);
        seal->setToolTip(QStringLiteral("Verified \u00B7 Founder of Quenzar Velk"));
        first->addWidget(seal, 0, Qt::AlignVCenter);
    } else if (_trader.team) {
        first->addWidget(new ChatTeamMark(this), 0, Qt::AlignVCenter);
    }
    if (_trader.mine) {
        _you = plainLabel(QStringLiteral("You"), this);
        _you->setObjectName(QStringLiteral("trader-row-you"));
        first->addWidget(_you, 0, Qt::AlignVCenter);
    }
    first->addStretch(1);
    lines->addLayout(first);

    auto* second = new QHBoxLayout;
    second->setSpacing(7);
    if (!_trader.handle.isEmpty()) {
        _handle = plainLabel(QStringLiteral("@") + _trader.handle, this);
        _handle->setObjectName(QStringLiteral("trader-row-handle"));
        second->addWidget(_handle, 0);
    }
    // The relation label is made just for a trader who follows the member, and not on the member's
    // own row. Elsewhere `_relation` stays null, and `relate()` has nothing to do.
    if (_trader.followsYou && !_trader.mine) {
        _relation = new TraderRelation(_trader.following, true, this);
        second->addWidget(_relation, 0, Qt::AlignVCenter);
        // The brief is a snapshot, while the cache may change through a button in another view.
        // The row therefore listens for changes and also calls `relate()` once now, since the
        // cache may already differ from the brief.
        connect(&workspace::TraderFollows::of(store), &workspace::TraderFollows::changed, this, &TraderRow::relate);
        relate();
    }
    second->addStretch(1);
    // The second line joins the row if it holds a handle or a relation. Otherwise its layout,
    // which has no parent yet, is deleted by hand, and the name stands alone.
    if (_handle || _relation)
        lines->addLayout(second);
    else
        delete second;
    row->addLayout(lines, 1);

    // The member's own row gets no follow button. The change callback is left empty because the
    // row learns of changes through the cache.
    if (!_trader.mine)
        row->addWidget(new FollowButton(store, _trader.id, _trader.name, _trader.following, true, {}, this), 0,
                       Qt::AlignVCenter);
    // Comes last because it styles the labels made above and finds out by their pointers which of
    // them exist.
    applyTheme();
}

// Takes the follow state from the cache and uses the brief's state as the fallback. The second
// argument can be a constant because the label exists only when the trader follows the member.
void TraderRow::relate()
{
    if (_relation)
        _relation->set(workspace::TraderFollows::of(*_store).following(_trader.id, _trader.following), true);
}

// Sets every font and colour that depends on the theme, so it can be run again on a finished row.
// `_you` and `_handle` are null on rows without them, but `_name` is always there.
void TraderRow::applyTheme()
{
    const VelkTheme& theme = themeOf(this);
    _name->setFont(velkFont(theme, 14, 700));
    _name->setColour(theme.scheme.onSurface);
    if (_you) {
        _you->setFont(velkFont(theme, 12, 600));
        setTextColour(_you, socialMuted(theme));
    }
    if (_handle) {
        _handle->setFont(velkFont(theme, 13));
        setTextColour(_handle, socialMuted(theme));
    }
}

void TraderRow::mousePressEvent(QMouseEvent* event)
{
    // Pressing another button while the left one is held sets this back to false, so the left
    // release that follows no longer counts as a tap.
    _pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void TraderRow::mouseReleaseEvent(QMouseEvent* event)
{
    // A tap needs both the press and the release of the left button, with the release still inside
    // the row; dragging out before letting go cancels it.
    const bool tapped = _pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    _pressed = false;
    event->accept();
    // The callback runs last, after `_pressed` is reset and the event accepted, so nothing of the
    // row is touched once it has run.
    if (tapped && _onTap)
        _onTap();
}

// ---- TraderListView ----------------------------------------------------------

TraderListView::TraderListView(workspace::VelkStore& store, QString traderId, bool followers, TraderLinks links,
                               QWidget* parent)
    : ThemedWidget(parent), _store(&store), _traderId(std::move(traderId)), _followers(followers),
      _links(std::move(links)), _owner(store.owner())
{
    setObjectName(QStringLiteral("trader-list"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _progress = socialProgress(this);
    column->addWidget(_progress);
    _scroll = socialScroll(this);
    _scroll->setObjectName(QStringLiteral("trader-list-scroll"));
    auto* content = new QWidget;
    auto* inner = new QVBoxLayout(content);
    inner->setContentsMargins(0, 4, 0, 0);
    inner->setSpacing(0);
    _rows = new QVBoxLayout;
    _rows->setSpacing(0);
    inner->addLayout(_rows);
    // `_last` is a fixed place below the rows for whatever ends the list; `showLast()` swaps its
    // contents and leaves the rows alone.
    _last = new QWidget(content);
    new QVBoxLayout(_last);
    _last->layout()->setContentsMargins(16, 8, 16, 8);
    inner->addWidget(_last);
    inner->addStretch(1);
    // `QScrollArea::setWidget` switches the content's background filling on, so it has to be
    // switched off after this call and not before.
    _scroll->setWidget(content);
    // The list lies on the window's surface.
    content->setAutoFillBackground(false);
    column->addWidget(_scroll, 1);
    connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &TraderListView::near);
    // The task starts running inside this call and reaches `present()` before its first wait. The
    // progress bar, the scroll area and `_last` must all exist by now, which is why the load
    // stands at the end.
    load(false);
}

// True while the member who was signed in when the view was made still is. `load()` asks before
// sending and again after the wait, so one member's answer does not land in another's view.
bool TraderListView::current() const { return _store && _store->signedIn() && _store->owner() == _owner; }

// Asks for the next page unless a load is running, the cursor is empty or an error is showing. The
// error check keeps scrolling near the end from repeating a failed request; after a failure the
// "Try again" button goes on.
void TraderListView::more()
{
    if (!_loading && !_before.isEmpty() && _error.isEmpty())
        load(true);
}

// Measures what is left to scroll: with a maximum of 1000 and a value of 900 that is 100, which is
// compared with `nearEnd`. A list too short to scroll sends no value changes, so there the "Show
// more" button fetches the next page.
void TraderListView::near()
{
    const QScrollBar* bar = _scroll->verticalScrollBar();
    if (std::max(0, bar->maximum() - bar->value()) < nearEnd)
        more();
}

// Reads one page, the first or, with `append`, the one after `_before`. `_loading` is set before
// the wait, which makes `more()` and the retry button refuse a second load in the meantime.
QCoro::Task<void> TraderListView::load(bool append)
{
    if (!current())
        co_return;
    QPointer<TraderListView> self(this);
    _loading = true;
    _error.clear();
    present();
    workspace::TraderFollows& follows = workspace::TraderFollows::of(*_store);
    // Read before the request goes out, so that `learn()` is told which state of the cache the
    // question belongs to. Follows changed during the wait would otherwise be counted as known to
    // the answer.
    const qint64 version = follows.version();
    workspace::Query query;
    query.insert(_followers ? QStringLiteral("followers") : QStringLiteral("follows"), _traderId);
    if (append && !_before.isEmpty())
        query.insert(QStringLiteral("before"), _before);
    std::optional<Json> answer;
    // The failure is carried out of the handler, so that the single check after the wait covers
    // both an answer and an error.
    std::exception_ptr failure;
    try {
        answer = co_await _store->api().get(socialFeedPath, std::move(query));
    } catch (...) {
        failure = std::current_exception();
    }
    // `self` is tested first because the view may have been destroyed during the wait, and
    // `current()` reads its members.
    if (!self || !current())
        co_return;
    if (answer) {
        const QList<workspace::TraderBrief> page = socialBriefs(*answer, "items");
        // The cache learns the whole page before any row is built, since `TraderRow` asks it for
        // the follow state in its constructor. Traders skipped as duplicates below are learned
        // too.
        for (const workspace::TraderBrief& brief : page)
            follows.learn(brief.id, brief.following, version);
        if (!append) {
            _items.clear();
            // A layout does not own the widgets it arranges, so the row and its layout item are
            // deleted separately.
            while (QLayoutItem* item = _rows->takeAt(0)) {
                delete item->widget();
                delete item;
            }
        }
        for (const workspace::TraderBrief& brief : page) {
            // Pages can overlap when the list changes between two requests. If a, b and c are
            // shown and the next page brings c and d, only d is added. `_items` grows inside the
            // loop, so a repeat within one page is caught as well.
            if (std::any_of(_items.cbegin(), _items.cend(), [&](const auto& known) { return known.id == brief.id; }))
                continue;
            _items.append(brief);
            // The id is copied for the callback because `brief` refers into `page`, which is gone
            // when the row is tapped.
            const QString id = brief.id;
            auto* row = new TraderRow(*_store, brief, [this, id] {
                openTraderProfileWith(this, *_store, id, _links);
            });
            _rows->addWidget(row);
        }
        // The cursor may come as text or as a number and is kept as text for the next query. If
        // neither can be read, `_before` becomes empty, which marks the end of the list.
        const Json& cursor = models::field(*answer, "nextCursor");
        if (cursor.is_string())
            _before = QString::fromStdString(cursor.get<std::string>());
        else
            _before = models::numberText(cursor).value_or(QString());
        // Set on success alone, so a first load that fails shows its error and not the note for an
        // empty list.
        _loaded = true;
    } else {
        _error = failureSentence(failure);
    }
    // Cleared before `present()`, because the button at the end of the list takes its enabled
    // state from it.
    _loading = false;
    present();
}

// Shows either the note for an empty list or the scroll area with its last part. The note needs a
// successful load without traders and without an error, so it does not flash up during the first
// read.
void TraderListView::present()
{
    _progress->setVisible(_loading);
    if (_loaded && _items.isEmpty() && _error.isEmpty()) {
        // The note is built once and then just shown or hidden. Its words depend on whose list it
        // is and in which direction; the member's own empty list of follows is the one case that
        // offers an action, the search.
        if (!_empty) {
            QString title;
            QString text;
            QString action;
            if (_followers && own()) {
                title = QStringLiteral("No one follows you yet");
                text = QStringLiteral("Traders who follow you see your posts in their Following tab.");
            } else if (_followers) {
                title = QStringLiteral("No followers yet");
            } else if (own()) {
                title = QStringLiteral("You follow no one yet");
                text = QStringLiteral("Follow traders to see their posts in your Following tab.");
                action = QStringLiteral("Find traders");
            } else {
                title = QStringLiteral("Not following anyone yet");
            }
            _empty = new TraderListNote(icons::userCheck, title, text, action, icons::search, [this] {
                openTraderSearch(this, *_store, _links);
            });
            _empty->setObjectName(QStringLiteral("trader-list-empty"));
            // The cast holds because the constructor installs a `QVBoxLayout` on this widget.
            static_cast<QVBoxLayout*>(layout())->addWidget(_empty, 1, Qt::AlignTop);
        }
        _scroll->hide();
        _empty->show();
        return;
    }
    if (_empty)
        _empty->hide();
    _scroll->show();
    showLast();
}

// Chooses the end of the list in a fixed order: an error with a retry button, a plain gap when
// there is no further page, or "Show more". A failed page thus hides "Show more" although its
// cursor is still kept.
void TraderListView::showLast()
{
    QLayout* last = _last->layout();
    while (QLayoutItem* item = last->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (!_error.isEmpty()) {
        auto* text = socialText(_error, 13, 400, _last);
        text->setObjectName(QStringLiteral("trader-list-error"));
        text->setWordWrap(true);
        last->addWidget(text);
        QPushButton* again = socialOutlined(QStringLiteral("Try again"), _last);
        again->setObjectName(QStringLiteral("trader-list-retry"));
        again->setEnabled(!_loading);
        connect(again, &QPushButton::clicked, this, [this] {
            // With rows showing, the retry asks again for the page that failed, as `_before` did
            // not move. With no rows it asks for the first page.
            if (!_loading)
                load(!_items.isEmpty());
        });
        last->addWidget(again);
        last->setAlignment(again, Qt::AlignLeft);
    } else if (_before.isEmpty()) {
        last->addWidget(SizedBox::gap(12, _last));
    } else {
        QPushButton* more = socialOutlined(QStringLiteral("Show more"), _last);
        more->setObjectName(QStringLiteral("trader-list-more"));
        // `present()` also runs when a load begins, so the button is rebuilt disabled while the
        // next page is on its way.
        more->setEnabled(!_loading);
        connect(more, &QPushButton::clicked, this, &TraderListView::more);
        last->addWidget(more);
    }
}

// ---- TraderSearch ------------------------------------------------------------

TraderSearch::TraderSearch(workspace::VelkStore& store, TraderLinks links, bool windowed, QWidget* parent)
    : ThemedWidget(parent), _store(&store), _links(std::move(links)), _windowed(windowed), _owner(store.owner()),
      _markets(workspace::FeedSelf::of(store).reposts()), _timer(store.timers().createTimer())
{
    setObjectName(QStringLiteral("trader-search"));
    _timer->setSingleShot(true);
    // Searches for `_waiting`, the text stored when the pause began; each edit stops the timer, so
    // that text is still the field's.
    connect(_timer.get(), &platform::Timer::timeout, this, [this] { search(_waiting); });

    _input = new SearchOutline(this);
    _input->setObjectName(QStringLiteral("trader-search-input"));
    _input->setFixedHeight(40);
    auto* line = new QHBoxLayout(_input);
    line->setContentsMargins(14, 0, 6, 0);
    line->setSpacing(8);
    line->addWidget(new IconGlyph(icons::search, 17, socialMuted(themeOf(this)), _input), 0, Qt::AlignVCenter);
    _field = new QLineEdit(_input);
    _field->setObjectName(QStringLiteral("trader-search-field"));
    _field->setFrame(false);
    _field->setMaxLength(32);
    _field->setFont(velkFont(themeOf(this), 15));
    _field->setAttribute(Qt::WA_MacShowFocusRect, false);
    _field->setStyleSheet(QStringLiteral("QLineEdit{background:transparent;border:0;padding:0;}"));
    line->addWidget(_field, 1);
    _clear = socialGlyphButton(icons::x, 15, QStringLiteral("Clear"), _input);
    _clear->setObjectName(QStringLiteral("trader-search-clear"));
    _clear->hide();
    line->addWidget(_clear, 0, Qt::AlignVCenter);
    // Clearing the field from the button also arrives here as a text change, so `typed()` does all
    // the resetting and the button needs no code of its own.
    connect(_field, &QLineEdit::textChanged, this, &TraderSearch::typed);
    connect(_field, &QLineEdit::returnPressed, this, &TraderSearch::submit);
    connect(_clear, &QToolButton::clicked, this, [this] { _field->clear(); });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // In a window the input stands in the top row, handed over by `showTraderSearch` as the
    // header. Elsewhere the view places it above its own results.
    if (!_windowed) {
        auto* top = new QHBoxLayout;
        top->setContentsMargins(16, 8, 14, 8);
        top->addWidget(_input);
        column->addLayout(top);
    }
    // The strip keeps its two pixels while the bar inside is hidden, so the results do not jump
    // when a search starts or ends.
    auto* strip = new QWidget(this);
    strip->setFixedHeight(2);
    auto* stripLine = new QVBoxLayout(strip);
    stripLine->setContentsMargins(0, 0, 0, 0);
    _progress = socialProgress(strip);
    stripLine->addWidget(_progress);
    column->addWidget(strip);
    _area = new QVBoxLayout;
    _area->setContentsMargins(0, 0, 0, 0);
    column->addLayout(_area, 1);
    present();
}

TraderSearch::~TraderSearch() = default;

bool TraderSearch::current() const { return _store && _store->signedIn() && _store->owner() == _owner; }

// The trimmed text is what gets measured, compared and sent, so a space typed after "an" causes no
// new search.
QString TraderSearch::text() const { return _field->text().trimmed(); }

// With two characters or more it waits for a pause in the typing before it searches; with fewer it
// drops the results and any error at once.
void TraderSearch::typed()
{
    _timer->stop();
    _clear->setVisible(!_field->text().isEmpty());
    const QString now = text();
    if (now.size() >= 2) {
        present();
        // Typing a letter and removing it again within the pause sends nothing, because the text
        // equals the one last answered. A standing error lifts that rule, so the same text can be
        // tried again.
        if (now != _searched || !_error.isEmpty()) {
            _waiting = now;
            _timer->start(pauseMs);
        }
        return;
    }
    // A search still in flight finds its serial outdated.
    ++_serial;
    _traders.clear();
    _symbols.clear();
    // Emptying the results counts as a change too, so no list built earlier passes for the present
    // one.
    ++_results;
    _searched.clear();
    _error.clear();
    // Must be reset here, because a search that finds its serial outdated returns without touching
    // `_busy`.
    _busy = false;
    present();
}

// Enter skips the pause and searches even for the text already answered, which makes it a way to
// refresh. The timer is stopped so that the same text is not sent a second time.
void TraderSearch::submit()
{
    _timer->stop();
    if (text().size() >= 2)
        search(text());
}

// Takes the text by value, so the coroutine keeps its own copy for the whole wait while `_waiting`
// and the field change.
QCoro::Task<void> TraderSearch::search(QString text)
{
    if (!current())
        co_return;
    QPointer<TraderSearch> self(this);
    // Each search takes a new number, and only the holder of the newest may write results. If
    // "eur" holds 5 and "euro" holds 6, a late answer to "eur" is dropped, whatever order the two
    // arrive in.
    const quint64 serial = ++_serial;
    _busy = true;
    _error.clear();
    present();
    workspace::TraderFollows& follows = workspace::TraderFollows::of(*_store);
    const qint64 version = follows.version();
    workspace::Query query;
    query.insert(QStringLiteral("search"), text);
    std::optional<Json> answer;
    std::exception_ptr failure;
    try {
        answer = co_await _store->api().get(socialFeedPath, std::move(query));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !current() || _serial != serial)
        co_return;
    if (answer) {
        QList<workspace::TraderBrief> traders = socialBriefs(*answer, "traders");
        // Has to come before the move below, which empties `traders`, and before `present()`
        // builds rows that read the cache.
        for (const workspace::TraderBrief& brief : traders)
            follows.learn(brief.id, brief.following, version);
        _traders = std::move(traders);
        _symbols.clear();
        if (const Json& symbols = models::field(*answer, "symbols"); symbols.is_array()) {
            // An array of symbols, even an empty one, shows that the service searches symbols, and
            // the wording changes to match. An answer without the array leaves `_markets` as it
            // was.
            _markets = true;
            for (const Json& item : symbols) {
                if (!item.is_object())
                    continue;
                const QString symbol = models::textValue(item, "symbol", QString());
                if (symbol.isEmpty())
                    continue;
                // The count comes first in the pair, the order in which `resultList()` unpacks it.
                // A missing or unreadable count is shown as 0 posts.
                _symbols.append({models::whole(item, "posts").value_or(0), symbol});
            }
        }
        // A new number tells `present()` that the list on screen is out of date, even if the
        // answer holds the same traders.
        ++_results;
        _searched = text;
    } else {
        _error = failureSentence(failure);
    }
    _busy = false;
    present();
}

// Picks one widget for the area, in this order: error, prompt for more letters, nothing found,
// list unchanged, new list. It runs on edits as well as on answers, so the unchanged case matters:
// it keeps the scroll position and the rows.
void TraderSearch::present()
{
    _progress->setVisible(_busy);
    _field->setPlaceholderText(_markets ? QStringLiteral("Search traders or a symbol")
                                        : QStringLiteral("Search traders by name or @handle"));
    const QString now = text();
    QWidget* next = nullptr;
    // The largest number stands for "no list shown". A note stored with it does not match
    // `_results`, so the list is built anew once it is wanted again.
    quint64 listed = ~quint64(0);
    if (!_error.isEmpty()) {
        auto* box = new QWidget;
        box->setObjectName(QStringLiteral("trader-search-error"));
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(24, 28, 24, 28);
        column->setSpacing(12);
        QLabel* sentence = socialText(_error, 13, 400, box);
        sentence->setWordWrap(true);
        sentence->setAlignment(Qt::AlignCenter);
        column->addWidget(sentence);
        QPushButton* again = socialOutlined(QStringLiteral("Try again"), box);
        again->setObjectName(QStringLiteral("trader-search-retry"));
        again->setEnabled(!_busy);
        connect(again, &QPushButton::clicked, this, [this] {
            // The retry sends what the field holds now, which may differ from the text that
            // failed.
            if (!_busy && text().size() >= 2)
                search(text());
        });
        column->addWidget(again, 0, Qt::AlignHCenter);
        column->addStretch(1);
        next = box;
    } else if (now.size() < 2) {
        const QString title = _markets ? QStringLiteral("Find traders and symbols") : QStringLiteral("Find traders");
        const QString words = now.size() == 1 ? QStringLiteral("Keep typing: two letters or more.")
                              : _markets
                                  ? QStringLiteral("Type a name or a handle to find a trader, or a symbol like XAUUSD "
                                                   "to read the posts on it.")
                                  : QStringLiteral("Type a name or a handle to find a trader and what they post.");
        next = new TraderListNote(icons::search, title, words);
        // Claims that nothing was found just for the text that was answered. While a newer text
        // waits or is being searched, `_searched` differs from it and this note is not chosen.
        next->setObjectName(QStringLiteral("trader-search-start"));
    } else if (_searched == now && _traders.isEmpty() && _symbols.isEmpty()) {
        const QString title = (_markets ? QStringLiteral("Nothing found for") : QStringLiteral("No trader found for"))
                              + QStringLiteral(" \"") + _searched + QStringLiteral("\"");
        const QString words =
            _markets ? QStringLiteral("Names, handles and symbols are matched from their first letters. Check the "
                                      "spelling.")
                     : QStringLiteral("Names and handles are matched from their first letters. Check the spelling, "
                                      "or try their @handle.");
        next = new TraderListNote(icons::search, title, words);
        next->setObjectName(QStringLiteral("trader-search-none"));
    } else if (_shown && _listed == _results) {
        // The same results: the list stays, scrolled where it was.
        return;
    } else {
        next = resultList();
        listed = _results;
    }
    // Deleted later and not at once, since this can run from a click on the "Try again" button
    // inside the very widget being replaced.
    if (_shown)
        _shown->deleteLater();
    // The list fills the area; a note stands at its top.
    if (listed == _results)
        _area->addWidget(next, 1);
    else
        _area->addWidget(next, 0, Qt::AlignTop);
    _shown = next;
    _listed = listed;
}

// Builds the scrolling list from `_traders` and `_symbols` as they are now. It is also called
// before a first answer has come, and then gives an empty list in place of the prompt.
QWidget* TraderSearch::resultList()
{
    QScrollArea* scroll = socialScroll(this);
    scroll->setObjectName(QStringLiteral("trader-search-results"));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 6, 0, 12);
    column->setSpacing(0);
    auto heading = [&](const QString& words) {
        QLabel* label = socialText(words, 12, 400, content);
        label->setContentsMargins(16, 10, 16, 4);
        column->addWidget(label);
    };
    // The "Traders" heading appears once symbols can be found too; without them the list has one
    // kind of row and needs no heading.
    if (_markets && !_traders.isEmpty())
        heading(QStringLiteral("Traders"));
    for (const workspace::TraderBrief& brief : _traders) {
        const QString id = brief.id;
        column->addWidget(new TraderRow(*_store, brief, [this, id] {
            openTraderProfileWith(this, *_store, id, _links);
        }));
    }
    if (!_symbols.isEmpty())
        heading(QStringLiteral("Symbols"));
    const VelkTheme& theme = themeOf(this);
    for (const auto& [posts, symbol] : _symbols) {
        auto* row = new QPushButton(content);
        row->setObjectName(QStringLiteral("symbol-row-") + symbol);
        row->setFlat(true);
        row->setCursor(Qt::PointingHandCursor);
        row->setAccessibleName(symbol);
        // The button has no text of its own to size it, so the minimum height makes room for the
        // line laid out inside.
        row->setMinimumHeight(48);
        row->setStyleSheet(QStringLiteral("QPushButton{border:0;text-align:left;}"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(16, 6, 14, 6);
        line->setSpacing(12);
        line->addWidget(new IconGlyph(icons::candlestickChart, 18, velkTone(theme, QColor::fromRgba(0xFF2864ED)), row));
        QLabel* name = plainLabel(symbol, row);
        name->setFont(velkFont(theme, 14, 600));
        setTextColour(name, theme.scheme.onSurface);
        line->addWidget(name, 1);
        QLabel* count = socialText(posts == 1 ? QStringLiteral("1 post") : QString::number(posts) + QStringLiteral(" posts"),
                                   13, 400, row);
        count->setObjectName(QStringLiteral("symbol-row-posts"));
        line->addWidget(count);
        line->addWidget(new IconGlyph(icons::chevronRight, 16, socialMuted(theme), row));
        // A copy for the click, because `symbol` refers into `_symbols`, which the next search
        // clears.
        const QString market = symbol;
        connect(row, &QPushButton::clicked, this, [this, market] { openFeedSymbol(this, *_store, market, _links); });
        column->addWidget(row);
    }
    column->addStretch(1);
    scroll->setWidget(content);
    content->setAutoFillBackground(false);
    return scroll;
}

// ---- openers -----------------------------------------------------------------

QCoro::Task<void> showTraderSearch(QWidget* context, workspace::VelkStore& store, TraderLinks links)
{
    // Made without a parent; `SocialWindow` adopts both the view and its input, which moves out of
    // the view into the window's top row. The view still drives the field through its own
    // pointers.
    auto* search = new TraderSearch(store, std::move(links), true);
    auto* window = new SocialWindow(context, QStringLiteral("Find traders"), search, 520, 600, search->input());
    window->setObjectName(QStringLiteral("trader-search-window"));
    QPointer<QLineEdit> field = search->field();
    // The focus is set on the next turn of the event loop, when the window has had a chance to
    // open. It is queued before the wait below, as code after that would run only once
    // `showTraderWindow` has finished. Should the field be gone by then, nothing happens.
    QTimer::singleShot(0, field, [field] {
        if (field)
            field->setFocus(Qt::OtherFocusReason);
    });
    co_await showTraderWindow(window, false);
}

QCoro::Task<void> showTraderList(QWidget* context, workspace::VelkStore& store, bool followers, QString traderId,
                                 TraderLinks links)
{
    // The list sends its first request while it is constructed, before the window exists; the
    // answer is handled later by the event loop.
    auto* list = new TraderListView(store, std::move(traderId), followers, std::move(links));
    auto* window = new SocialWindow(context, followers ? QStringLiteral("Followers") : QStringLiteral("Following"),
                                    list, 460, 620);
    window->setObjectName(QStringLiteral("trader-list-window"));
    co_await showTraderWindow(window, false);
}

} // namespace velk::ui

#include "moc_trader_lists.cpp"
