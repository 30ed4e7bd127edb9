/*
 * Shows one trader's profile, as a page or in a dialog of its own, and lets the member follow,
 * message or block that trader. read() fetches the profile into _trader, and build() turns the
 * present state into a fresh widget tree: profile() once an answer is held, waiting() before that.
 * Posts come from two books, _all and _ideas, and showPart() swaps the view under the tabs without
 * building the rest again. Work after a co_await first checks that the page still exists and,
 * where it changes the page, that the same account is signed in. The functions at the end open the
 * page in a dialog, or lead to the account page when the trader is the member.
 */
#include "workspace/ui/trader_profile_page/trader_profile_page.h"

#include "workspace/core/feed/post_book/feed_post_book.h"
#include "workspace/core/feed/feed_trade_record.h"
#include "workspace/core/feed_decorations/feed_wear.h"
#include "workspace/core/feed_media/feed_self.h"
#include "workspace/core/models/broker_time.h"
#include "workspace/core/models/models.h"
#include "workspace/core/service/failure_sentence.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/core/trader_card/trader_card.h"
#include "workspace/core/trader_social/trader_follows.h"
#include "workspace/ui/chat/chat_avatar_color.h"
#include "workspace/ui/components/overlays/action_dialog.h"
#include "workspace/ui/components/controls/busy_ring.h"
#include "workspace/ui/components/market/formats.h"
#include "workspace/ui/components/overlays/snack_bar.h"
#include "workspace/ui/components/controls/thin_scroll_bar.h"
#include "workspace/ui/components/layouts/wrap_layout.h"
#include "workspace/ui/feed/quenzar_feed_open.h"
#include "workspace/ui/feed/quenzar_feed_post_sliver.h"
#include "workspace/ui/feed/cards/quenzar_feed_widgets.h"
#include "workspace/ui/member/native_tools.h"
#include "workspace/ui/quenzar_feed_decor/feed_decor.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/trader_profile/trader_card_view.h"
#include "workspace/ui/trader_profile_head/profile_head.h"
#include "workspace/ui/trader_social/follow_button.h"
#include "workspace/ui/trader_social/lists/trader_lists.h"
#include "workspace/ui/trader_social/trader_list_note.h"
#include "workspace/ui/trader_social/trader_window.h"
#include "workspace/ui/view/navigator.h"
#include "workspace/ui/view/url_opener_scope.h"

#include <QBoxLayout>
#include <QDialog>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <cmath>
#include <exception>

namespace velk::ui {

namespace {

using Part = TraderProfilePage::Part;

// One path serves both directions: read() gets the profile from it with a "trader" query, and
// block() posts its action to it.
const QString profileFeedPath = QStringLiteral("/api/quenzar-feed");

// A scheme may come without a valid variant colour; the plain text colour then stands in, so that
// muted text stays visible.
QColor profileMuted(const VelkTheme& theme)
{
    return theme.scheme.onSurfaceVariant.isValid() ? theme.scheme.onSurfaceVariant : theme.scheme.onSurface;
}

// The alpha byte is written out because fromRgba() takes it from the value; without the leading FF
// the line would be fully transparent.
QColor profileLine(const VelkTheme& theme) { return QColor::fromRgba(theme.dark ? 0xFF2A2E39 : 0xFFE0E3EB); }

// Gives the glyph of a part's tab, which partView() uses again for the note of an empty part, so
// that both show the same sign.
char32_t partGlyph(Part part)
{
    switch (part) {
    case Part::posts:
        return icons::messageCircle;
    case Part::ideas:
        return icons::lightbulb;
    case Part::trades:
        return icons::candlestickChart;
    case Part::card:
        return icons::award;
    }
    // Reached only by a value outside the four cases; a new part needs a case of its own above, or
    // it gets the glyph of the posts.
    return icons::messageCircle;
}

// What the profile read tells, through the readers' fallbacks.
struct ProfileFacts {
    QString id;
    bool isFollowing = false;
    qint64 followers = 0;
    qint64 following = 0;
    qint64 posts = 0;
    QString name;
    QString handle;
    QString bio;
    bool mine = false;
    bool owner = false;
    bool team = false;
    QString avatar;
    std::optional<workspace::FeedWear> wear;
    QStringList links;
    // Milliseconds since the epoch; empty when the answer holds no positive number.
    std::optional<qint64> joinedAt;
    bool followsYou = false;
    qint64 verified = 0;
    qint64 wins = 0;
    qint64 losses = 0;
    qint64 open = 0;
    // At most three, in the order of the answer.
    QStringList symbols;
    // Empty unless the path passed the prefix test in of(); the same goes for the cover.
    QString photo;
    QString cover;
    bool published = false;
    // Kept as raw JSON, since only the card part needs it; partView() tests whether it can be read
    // before it makes a TraderCard of it.
    Json card;

    // Reads each field on its own, so that one missing or wrongly typed value falls back alone and
    // leaves the rest of the profile intact. It runs again for every view that needs the facts, so
    // _trader stays the single source.
    static ProfileFacts of(const Json& trader)
    {
        ProfileFacts facts;
        facts.id = models::textValue(trader, "id", QString());
        facts.isFollowing = models::isTrue(trader, "isFollowing");
        facts.followers = models::whole(trader, "followers").value_or(0);
        facts.following = models::whole(trader, "following").value_or(0);
        facts.posts = models::whole(trader, "posts").value_or(0);
        facts.name = models::textValue(trader, "name", QStringLiteral("Trader"));
        facts.handle = models::textValue(trader, "handle", QString());
        facts.bio = models::textValue(trader, "bio", QString());
        facts.mine = models::isTrue(trader, "mine");
        facts.owner = models::isText(models::field(trader, "badge"), "owner");
        facts.team = models::isTrue(trader, "team");
        facts.avatar = models::textValue(trader, "avatar", QStringLiteral("blue"));
        facts.wear = workspace::FeedWear::of(models::field(trader, "wear"));
        // Anything but an array gives no links, and entries that are not strings are skipped,
        // because get<std::string>() would throw on them.
        if (const Json& links = models::field(trader, "links"); links.is_array()) {
            for (const Json& link : links) {
                if (link.is_string())
                    facts.links << QString::fromStdString(link.get<std::string>());
            }
        }
        // Zero and negative values count as no join date, which leaves the "Joined" words out of
        // the line under the name.
        if (const std::optional<double> joined = models::number(trader, "joinedAt"); joined && *joined > 0)
            facts.joinedAt = qint64(*joined);
        facts.followsYou = models::isTrue(trader, "followsYou");
        const Json stats = models::object(trader, "stats");
        facts.verified = models::whole(stats, "verifiedTrades").value_or(0);
        facts.wins = models::whole(stats, "wins").value_or(0);
        facts.losses = models::whole(stats, "losses").value_or(0);
        facts.open = models::whole(stats, "open").value_or(0);
        if (const Json& symbols = models::field(trader, "symbols"); symbols.is_array()) {
            for (const Json& symbol : symbols) {
                // The type is tested first, as get_ref() throws on anything but a string. Empty
                // entries do not use up a place: of "", A, B, C and D, the symbols A, B and C are
                // kept.
                if (symbol.is_string() && !symbol.get_ref<const std::string&>().empty() && facts.symbols.size() < 3)
                    facts.symbols << QString::fromStdString(symbol.get<std::string>());
            }
        }
        // A picture path counts only below the media prefix. Any other value, a full web address
        // included, becomes an empty path, and the page then shows the initials or the candle art.
        auto media = [&](std::string_view key) {
            const Json& value = models::field(trader, key);
            const QString path = value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
            return path.startsWith(QLatin1String("/api/creators/media/")) ? path : QString();
        };
        facts.photo = media("photo");
        facts.cover = media("cover");
        facts.published = models::isTrue(trader, "published");
        facts.card = models::field(trader, "card");
        return facts;
    }
};

// The win rate with halves away from zero, or the dash.
QString winRate(qint64 wins, qint64 losses)
{
    // Without a closed trade there is no rate, and the division below would have a zero divisor.
    // Otherwise 1 win and 7 losses give 12.5, shown as 13%, and 2 wins and 1 loss give 67%.
    if (wins + losses < 1)
        return models::noText;
    return QString::number(qint64(std::round(double(wins) / double(wins + losses) * 100))) + QStringLiteral("%");
}

// A stadium button with an outline in the hairline colour.
class StadiumButton final : public QPushButton {
public:
    // The height of `least` is fixed, while its width is only a lower bound that a longer label
    // may exceed.
    StadiumButton(const QString& label, char32_t glyph, QSize least, QWidget* parent)
        : QPushButton(label, parent), _glyph(glyph), _least(least)
    {
        setCursor(Qt::PointingHandCursor);
        setFont(velkFont(themeOf(parent), 14, 700));
        setFixedHeight(least.height());
        // Never narrower than its glyph and label: the row gives the rest.
        setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    }

    // Worked out from the font in force, which a theme or style may change
    // after the button was made.
    QSize sizeHint() const override
    {
        // The 22 are the glyph's 16 plus a gap of 6, the same sum that paintEvent() uses. A label
        // 60 wide with a glyph asks for 60 + 36 + 22 = 118; without one and with a least width of
        // 104 it asks for 96 and gets 104.
        const int glyphRoom = _glyph ? 22 : 0;
        return {std::max(_least.width(), fontMetrics().horizontalAdvance(text()) + 36 + glyphRoom), _least.height()};
    }
    // Equal to the size hint, so that a tight row cannot squeeze the button until its label is
    // cut.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // Draws the whole button without calling the base class, so the platform style adds no frame
    // of its own.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const VelkTheme& theme = themeOf(this);
        // Half a pixel in on each side puts the 1 px outline on whole pixels and keeps it inside
        // the widget.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(profileLine(theme), 1));
        painter.setBrush(underMouse() ? theme.scheme.surfaceContainerHigh : theme.scheme.surface);
        painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        painter.setFont(font());
        const QColor ink = theme.scheme.onSurface;
        QRect words = rect();
        if (_glyph) {
            // Glyph and label are centred as one group. In a button 118 wide with a label of 60
            // the group is 82 wide: the glyph starts at 18 and ends at 34, and the text starts at
            // 40.
            const int wide = fontMetrics().horizontalAdvance(text()) + 22;
            const QRectF mark((width() - wide) / 2.0, (height() - 16) / 2.0, 16, 16);
            paintIcon(painter, mark, _glyph, ink, 16);
            words.setLeft(int(mark.right()) + 6);
            painter.setPen(ink);
            painter.drawText(words, Qt::AlignVCenter | Qt::AlignLeft, text());
            return;
        }
        painter.setPen(ink);
        painter.drawText(words, Qt::AlignCenter, text());
    }

    void changeEvent(QEvent* event) override
    {
        QPushButton::changeEvent(event);
        // The size hint depends on the font, so the layout has to ask for it again; otherwise the
        // button would keep the width of the old font.
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
            updateGeometry();
    }

private:
    char32_t _glyph;
    QSize _least;
};

// Looks its colour up at each paint, so it needs no rebuild to follow the theme.
class ProfileHairline final : public QWidget {
public:
    explicit ProfileHairline(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), profileLine(themeOf(this))); }
};

// The preview banner: the primary colour at 8 %, rounded 12.
class PreviewBanner final : public QWidget {
public:
    // The text and glyph colours are fixed here, from the parent's theme, while the fill is looked
    // up when painted. The page builds its parts again for a new theme, which replaces the fixed
    // ones.
    explicit PreviewBanner(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("trader-profile-preview"));
        const VelkTheme& theme = themeOf(parent);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(14, 10, 14, 10);
        row->setSpacing(10);
        row->addWidget(new IconGlyph(icons::eye, 16, theme.scheme.primary, this), 0, Qt::AlignVCenter);
        auto* words = plainLabel(QStringLiteral("This is your profile as other Velk members see it."), this);
        words->setWordWrap(true);
        words->setFont(velkFont(theme, 13));
        setTextColour(words, theme.scheme.onSurface);
        row->addWidget(words, 1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = themeOf(this).scheme.primary;
        // Only the fill is made faint, through its own alpha; the words are separate widgets and
        // keep their full strength.
        fill.setAlphaF(0.08);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), 12, 12);
    }
};

} // namespace

// ---- TraderProfilePage --------------------------------------------------------

TraderProfilePage::TraderProfilePage(workspace::VelkStore& store, QString traderId, TraderLinks links, bool window,
                                     bool preview, QWidget* parent)
    : ThemedWidget(parent), _store(&store), _traderId(std::move(traderId)), _links(std::move(links)),
      _window(window), _preview(preview), _owner(store.owner()), _follows(&workspace::TraderFollows::of(store)),
      _shares(workspace::FeedSelf::of(store).reposts())
{
    setObjectName(QStringLiteral("trader-profile-page"));
    setAutoFillBackground(true);
    workspace::Query all;
    // This book serves two tabs. It asks for reposts as well, which Posts shows and the filter for
    // Trades in partView() takes out again.
    all.insert(QStringLiteral("author"), _traderId);
    all.insert(QStringLiteral("reposts"), QStringLiteral("1"));
    _all = new workspace::FeedPostBook(store, all, std::nullopt, this);
    workspace::Query ideas;
    ideas.insert(QStringLiteral("author"), _traderId);
    ideas.insert(QStringLiteral("topic"), QStringLiteral("idea"));
    // Only made here, not loaded: select() loads it when the member first opens Ideas, which
    // spares a request for those who never do.
    _ideas = new workspace::FeedPostBook(store, ideas, std::nullopt, this);

    // Worn decorations move inside the page.
    _holder = new QWidget;
    // The layout becomes the holder's own through its parent argument; build() later puts the
    // current body into it, so the holder stays while bodies come and go.
    new QVBoxLayout(_holder);
    _holder->layout()->setContentsMargins(0, 0, 0, 0);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new FeedDecorMotion(_holder, &store.timers(), nullptr, this));

    // Only the book of all posts is watched, as learned() needs no more than a sign that feed data
    // has arrived.
    connect(_all, &workspace::FeedPostBook::changed, this, &TraderProfilePage::learned);
    connect(_follows, &workspace::TraderFollows::changed, this, &TraderProfilePage::relate);
    applyTheme();
    // read() builds too, but returns before that when the account is not current; this call gives
    // the page a body in that case as well.
    build();
    // The task is not awaited: a QCoro task starts at once and runs on after its handle is
    // dropped, which is why read() has to check that the page is still alive.
    read();
    _all->load();
}

// The books are children of the page and are deleted only after this body has run, so both are
// disposed of while the page's own members still exist.
TraderProfilePage::~TraderProfilePage()
{
    _all->dispose();
    _ideas->dispose();
}

// Has two jobs: it rebuilds the page when the theme differs from the one the parts were built for,
// and otherwise it only colours the page and the scroll viewport.
void TraderProfilePage::applyTheme()
{
    // The parts take their colours when built: a new theme builds them again.
    if (_builtFor && _builtFor != &themeOf(this)) {
        // build() notes the new theme before it makes anything. When profile() calls applyTheme()
        // again, the test above therefore fails and the call goes on to the palettes instead of
        // building without end.
        build();
        return;
    }
    // The page lies on the surface colour, as its head's band does.
    const QColor surface = themeOf(this).scheme.surface;
    // The viewport is a widget with a palette of its own and would otherwise keep another
    // background behind the content. There is none while waiting() shows, hence the null entry.
    for (QWidget* face : {static_cast<QWidget*>(this), _scroll ? _scroll->viewport() : nullptr}) {
        if (!face)
            continue;
        QPalette colours = face->palette();
        colours.setColor(QPalette::Window, surface);
        face->setPalette(colours);
        face->setAutoFillBackground(true);
    }
}

// The owner is compared with the one noted when the page was made, so an answer that arrives after
// a change of account is not applied to this page.
bool TraderProfilePage::current() const { return _store && _store->signedIn() && _store->owner() == _owner; }

// The order here is the order of the tabs, and a tab's index is a position in this list, so
// select() and the tab strip must both go by it. The list always holds at least three parts, on
// which part() relies.
std::vector<Part> TraderProfilePage::parts() const
{
    std::vector<Part> parts;
    // Before the profile is read there is no card tab; it comes in front once the answer says that
    // the card is published.
    if (_trader && models::isTrue(*_trader, "published"))
        parts.push_back(Part::card);
    parts.insert(parts.end(), {Part::posts, Part::ideas, Part::trades});
    return parts;
}

// The choice is kept in _chosen but counts only while it is offered. If the card was chosen and a
// later answer no longer publishes it, the page falls back to Posts. With nothing chosen the first
// part shows: the card where there is one, else Posts.
Part TraderProfilePage::part() const
{
    const std::vector<Part> offered = parts();
    if (_chosen && std::find(offered.begin(), offered.end(), *_chosen) != offered.end())
        return *_chosen;
    return offered.front();
}

// The window has room for "Trader card", while the narrower page uses the short word.
QString TraderProfilePage::label(Part part, bool window)
{
    switch (part) {
    case Part::posts:
        return QStringLiteral("Posts");
    case Part::ideas:
        return QStringLiteral("Ideas");
    case Part::trades:
        return QStringLiteral("Trades");
    case Part::card:
        return window ? QStringLiteral("Trader card") : QStringLiteral("Card");
    }
    return {};
}

// Null while the waiting view shows, as that view has nothing to scroll.
QScrollArea* TraderProfilePage::scrollArea() const { return _scroll; }

// Takes an index into parts(). One out of range, or that of the part already shown, changes
// nothing, so a second press on a tab does not build its view again.
void TraderProfilePage::select(int index)
{
    const std::vector<Part> offered = parts();
    if (index < 0 || index >= int(offered.size()) || offered[size_t(index)] == part())
        return;
    // Set before showPart(), which asks part() what to show.
    _chosen = offered[size_t(index)];
    showPart();
    // Ideas are fetched on the first visit, and again when a refresh on another tab left them out
    // of date. A load already under way is left to finish.
    if (*_chosen == Part::ideas && !_ideas->loading() && (!_ideas->loaded() || _ideasStale)) {
        _ideasStale = false;
        _ideas->load();
    }
}

// Reads the profile again together with the posts in view, and leaves the other book for later.
QCoro::Task<void> TraderProfilePage::refresh()
{
    QPointer<TraderProfilePage> self(this);
    // Noted before the first co_await, because the member may change tabs while the requests run.
    const bool onIdeas = part() == Part::ideas;
    // Ideas that are on screen are loaded now, so they are not stale. From another tab they are
    // only marked, and only if they were loaded before; select() then loads them on the next
    // visit.
    _ideasStale = onIdeas ? false : _ideas->loaded();
    QPointer<workspace::FeedPostBook> all = _all;
    QCoro::Task<void> reading = read();
    // Both tasks are started before either is awaited, so the two requests run side by side
    // instead of one after the other.
    QCoro::Task<void> paging = (onIdeas ? _ideas : _all)->load();
    co_await std::move(reading);
    co_await std::move(paging);
    // From Ideas, the book behind Posts and Trades is renewed last, so that it does not hold up
    // what the member is looking at. Page and book may both be gone by now, hence the guards.
    if (self && all && onIdeas && all->loaded())
        co_await all->load();
}

// Fetches the profile and builds twice: once to show that it is loading, once with the outcome. A
// profile already read stays on screen meanwhile and also after a failure, because _trader changes
// only on a good answer.
QCoro::Task<void> TraderProfilePage::read()
{
    if (!current())
        co_return;
    QPointer<TraderProfilePage> self(this);
    // Numbers the reads, so that a late answer can be told from the newest. If read 2 starts while
    // read 1 waits, read 1 comes back to find _reads at 2 and drops its answer.
    const quint64 serial = ++_reads;
    // Must be set before build(), which draws the ring in waiting() or disables the refresh button
    // in profile() by it.
    _loading = true;
    _error.clear();
    build();
    // Taken before the request, so that learn() is told which follow state the answer was asked
    // under, not the one in force when it arrives.
    const qint64 version = _follows->version();
    workspace::Query query;
    query.insert(QStringLiteral("trader"), _traderId);
    std::optional<Json> answer;
    std::exception_ptr failure;
    try {
        answer = co_await _store->api().get(profileFeedPath, std::move(query));
    } catch (...) {
        // Kept instead of handled here, so that success and failure both pass the check below
        // before anything on the page changes.
        failure = std::current_exception();
    }
    // Only the newest read of a page still current may change it.
    if (!self || !current() || serial != _reads)
        co_return;
    if (answer) {
        Json trader = models::object(*answer, "trader");
        const QString id = models::textValue(trader, "id", QString());
        // An answer without an id holds no profile and is treated like a 404: the page says that
        // it is not available and offers no retry.
        if (id.isEmpty()) {
            _gone = true;
            _error = QStringLiteral("This profile is not available.");
        } else {
            _follows->learn(id, models::isTrue(trader, "isFollowing"), version);
            // Replaces a count left by the follow button, so the newest answer wins whichever of
            // the two it came from.
            _followers = models::whole(trader, "followers");
            // Moved last, as the lines above still read from the local value.
            _trader = std::move(trader);
            _gone = false;
        }
    } else {
        const std::optional<workspace::VelkApiError> error = apiErrorOf(failure);
        // Only a 404 means that the profile is gone. A failure that is no API error gives an empty
        // optional and, like other statuses, leads to the note with "Try again".
        _gone = error && error->status() == 404;
        _error = failureSentence(failure);
    }
    _loading = false;
    build();
}

// Runs at every change of the book of all posts but builds only when the reposts flag has flipped,
// since a rebuild replaces the whole page. The flag decides whether the block menu is there and
// whether the symbols can be tapped.
void TraderProfilePage::learned()
{
    if (!_store)
        return;
    const bool shares = workspace::FeedSelf::of(*_store).reposts();
    if (shares == _shares)
        return;
    _shares = shares;
    build();
}

// Replaces the whole body from the present state. Callers set _trader, _loading, _error and the
// like first, then call this.
void TraderProfilePage::build()
{
    _builtFor = &themeOf(this);
    // Read before the new body is made, because profile() and waiting() both overwrite _scroll.
    const int offset = _scroll ? _scroll->verticalScrollBar()->value() : 0;
    QWidget* next = _trader ? profile() : waiting();
    // Deleted later rather than at once, because the call can come from inside the old body: "Try
    // again" starts read(), and the follow button's answer handler calls build(). Deleting now
    // would destroy a widget whose code is still running.
    if (_body)
        _body->deleteLater();
    _body = next;
    _holder->layout()->addWidget(next);
    if (_scroll) {
        // A rebuild keeps the place the member scrolled to.
        QPointer<QScrollArea> scroll = _scroll;
        // Queued, because the new scroll area has not been laid out yet. Its bar has no range for
        // the content so far and would clamp the offset to what it has.
        QMetaObject::invokeMethod(
            this,
            [scroll, offset] {
                if (scroll)
                    scroll->verticalScrollBar()->setValue(offset);
            },
            Qt::QueuedConnection);
    }
}

// The view before a profile has been read, in one of three states: a ring while loading, a note
// without a button when the profile is gone, and a note with the error and a retry otherwise.
QWidget* TraderProfilePage::waiting()
{
    const VelkTheme& theme = themeOf(this);
    // Built in place, so that every part reads the theme it will show in.
    auto* box = new QWidget(_holder);
    box->setObjectName(QStringLiteral("trader-profile-waiting"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new QWidget(box);
    bar->setFixedHeight(48);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(_window ? 20 : 8, 0, _window ? 12 : 8, 0);
    auto* title = plainLabel(QStringLiteral("Trader profile"), bar);
    title->setFont(velkFont(theme, 16, 700));
    setTextColour(title, theme.scheme.onSurface);
    row->addWidget(title, 1);
    // In a window this bar holds the close button; the profile's head brings its own once it is
    // built.
    if (_window) {
        auto* close = new QToolButton(bar);
        close->setObjectName(QStringLiteral("trader-profile-close"));
        close->setAutoRaise(true);
        close->setIcon(glyphIcon(icons::x, theme.scheme.onSurface));
        close->setIconSize(QSize(18, 18));
        close->setToolTip(QStringLiteral("Close"));
        close->setAccessibleName(QStringLiteral("Close"));
        connect(close, &QToolButton::clicked, this, &TraderProfilePage::closeRequested);
        row->addWidget(close);
    }
    column->addWidget(bar);
    column->addWidget(new ProfileHairline(box));
    column->addStretch(1);
    if (_loading) {
        auto* ring = new BusyRing(24, 2.4, {}, box);
        ring->setObjectName(QStringLiteral("trader-profile-progress"));
        column->addWidget(ring, 0, Qt::AlignCenter);
    } else if (_gone) {
        auto* note = new TraderListNote(icons::eyeOff, QStringLiteral("This profile is not available"), {}, {}, 0, {},
                                        box);
        note->setObjectName(QStringLiteral("trader-profile-unavailable"));
        column->addWidget(note);
    } else {
        QPointer<TraderProfilePage> self(this);
        auto* note = new TraderListNote(icons::triangleExclamationPoint, QStringLiteral("The profile could not be read"),
                                        _error, QStringLiteral("Try again"), icons::refreshCw, [self] {
                                            if (self)
                                                self->read();
                                        },
                                        box);
        note->setObjectName(QStringLiteral("trader-profile-unavailable"));
        column->addWidget(note);
    }
    // With a stretch of 1 above and 2 below, the ring or note stands a third of the way down the
    // free space rather than in the middle.
    column->addStretch(2);
    // This view has none of the three. placeTabs(), relate() and build() test the pointers and
    // skip their work while they are null.
    _scroll = nullptr;
    _tabs = nullptr;
    _relation = nullptr;
    return box;
}

// Makes the buttons beside the picture: "Done" in a preview, "My Account" on the member's own
// profile, and otherwise the message button, where there is a handler for it, and the follow
// button.
QWidget* TraderProfilePage::actions(const Json& trader)
{
    const ProfileFacts facts = ProfileFacts::of(trader);
    auto* box = new QWidget(_holder);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    QPointer<TraderProfilePage> self(this);
    // Tested before facts.mine, because a preview shows the member's own profile and would
    // otherwise get the "My Account" button.
    if (_preview) {
        auto* done = new StadiumButton(QStringLiteral("Done"), 0, QSize(88, 38), box);
        done->setObjectName(QStringLiteral("trader-profile-preview-done"));
        connect(done, &QPushButton::clicked, this, &TraderProfilePage::closeRequested);
        row->addWidget(done);
        return box;
    }
    if (facts.mine) {
        auto* account = new StadiumButton(QStringLiteral("My Account"), 0, QSize(104, 38), box);
        account->setObjectName(QStringLiteral("trader-profile-account"));
        connect(account, &QPushButton::clicked, this, [self] {
            if (self && self->_store)
                openOwnProfile(self, *self->_store, self->_links);
        });
        row->addWidget(account);
        return box;
    }
    // Without a message handler in the links there would be nothing to open, so the button is left
    // out.
    if (_links.message) {
        QPushButton* message = nullptr;
        if (_window) {
            // The least width of 0 leaves the width to the glyph and label. Outside a window a
            // round glyph button saves that room, and its tooltip carries the word.
            message = new StadiumButton(QStringLiteral("Message"), icons::messageCircle, QSize(0, 38), box);
        } else {
            message = new QPushButton(box);
            message->setFixedSize(38, 38);
            message->setIcon(glyphIcon(icons::messageCircle, themeOf(this).scheme.onSurface));
            message->setIconSize(QSize(17, 17));
        }
        message->setObjectName(QStringLiteral("trader-message"));
        message->setToolTip(QStringLiteral("Message"));
        const QString id = _traderId;
        connect(message, &QPushButton::clicked, this, [self, id] {
            if (self && self->_links.message)
                self->_links.message(self, id);
        });
        row->addWidget(message);
    }
    row->addWidget(new FollowButton(*_store, _traderId, facts.name, facts.isFollowing, false,
                                    [self](const Json& answer) {
                                        if (!self)
                                            return;
                                        // The answer to a follow brings the new count, which is
                                        // kept apart from _trader and shown by the rebuild.
                                        // Without a count nothing is built again; the relation
                                        // line follows through relate().
                                        if (const std::optional<qint64> count = models::whole(answer, "followers")) {
                                            self->_followers = count;
                                            self->build();
                                        }
                                    },
                                    box));
    return box;
}

// Builds the head, the scrolled content and the tabs, in that order. On the way it sets _relation,
// _tabsPlace, _partColumn, _scroll and _tabs anew, so that they point into this body and not into
// the one being replaced. Needs _trader to be set.
QWidget* TraderProfilePage::profile()
{
    const VelkTheme& theme = themeOf(this);
    const Json& trader = *_trader;
    const ProfileFacts facts = ProfileFacts::of(trader);
    // partView() uses the same insets, so that the parts line up with the block above; change both
    // together.
    const int side = _window ? 24 : 16;
    const int pictureSize = _window ? 104 : 84;
    const QColor avatar = chatAvatarColor(facts.avatar);
    QPointer<TraderProfilePage> self(this);
    workspace::VelkStore* store = _store;

    ProfileTopInputs top;
    top.topInset = 0;
    top.wide = _window;
    // The same name and handle give the same seed text and so the same candle art on each visit.
    // With neither in the answer the text is "Trader@".
    const QString seed = facts.name + QStringLiteral("@") + facts.handle;
    const QString coverPath = facts.cover;
    // A function rather than a widget, because the head needs the cover twice. It captures copies,
    // as the head keeps it after this method's locals are gone.
    top.makeCover = [store, avatar, seed, coverPath]() -> QWidget* {
        return new TraderCover(store, avatar, seed, coverPath);
    };
    const std::optional<workspace::FeedLook> frame = facts.wear ? facts.wear->frame : std::nullopt;
    // Only the founder's picture has a mark; membership of the team is shown in the name line
    // instead.
    top.picture = new ProfilePicture(store, facts.name, facts.photo, avatar, pictureSize, frame,
                                     facts.owner ? new ProfilePictureMark(true) : nullptr);
    top.pictureSize = pictureSize;
    top.framed = frame.has_value();
    top.background = theme.scheme.surface;
    top.title = facts.name;
    top.actions = actions(trader);
    // Blocking is offered only on another trader's profile and only while the reposts flag is on;
    // learned() builds the page again when that flag changes.
    if (!facts.mine && _shares) {
        auto* more = new ProfileOverMenu({ProfileMenuItem{QStringLiteral("block"), QStringLiteral("Block trader"),
                                                          QStringLiteral("trader-block")}},
                                         [self, name = facts.name](const QString& value) {
                                             if (self && value == QLatin1String("block"))
                                                 self->block(name);
                                         });
        more->setObjectName(QStringLiteral("trader-profile-more"));
        top.trailing.push_back(more);
    }
    if (_window) {
        auto* again = new ProfileOverButton(icons::refreshCw, QStringLiteral("Refresh"), [self] {
            if (self && !self->_loading)
                self->refresh();
        });
        again->setObjectName(QStringLiteral("trader-profile-refresh"));
        // Follows _loading without further wiring, because read() builds the page both when it
        // starts and when it ends.
        again->setEnabled(!_loading);
        top.trailing.push_back(again);
        auto* close = new ProfileOverButton(icons::x, QStringLiteral("Close"), [self] {
            if (self)
                Q_EMIT self->closeRequested();
        });
        close->setObjectName(QStringLiteral("trader-profile-close"));
        top.trailing.push_back(close);
    }
    // The inputs are moved from and must not be used after this. The head gets its parent further
    // down, from the ProfileScroll that takes it.
    auto* head = new ProfileTop(std::move(top));

    // The info block, the numbers and the symbols, then the tabs' place and
    // the part.
    auto* content = new QWidget(_holder);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* info = new QWidget(content);
    auto* lines = new QVBoxLayout(info);
    lines->setContentsMargins(side, 8, side, 14);
    lines->setSpacing(8);
    if (_preview)
        lines->addWidget(new PreviewBanner(info));
    std::vector<workspace::FeedLook> tags = facts.wear ? facts.wear->tags : std::vector<workspace::FeedLook>{};
    lines->addWidget(new ProfileNameLine(facts.name, tags, facts.owner, facts.team, _window, info));

    auto* sub = new QWidget(info);
    auto* subRow = new WrapLayout(sub, 7);
    subRow->setContentsMargins(0, 0, 0, 0);
    QString subText = facts.handle.isEmpty() ? QStringLiteral("Trader") : QStringLiteral("@") + facts.handle;
    // Without a join date the line ends after the handle, or after "Trader" when there is no
    // handle either.
    if (facts.joinedAt)
        subText += QStringLiteral(" \u00B7 Joined ") + locale().toString(models::cambodiaFromMillis(double(*facts.joinedAt)),
                                                                          QStringLiteral("MMM yyyy"));
    auto* subLine = plainLabel(subText, sub);
    subLine->setObjectName(QStringLiteral("trader-profile-sub"));
    subLine->setFont(velkFont(theme, 13));
    setTextColour(subLine, profileMuted(theme));
    subRow->addWidget(subLine);
    // The member has no relation to themselves, so their own profile leaves the line out.
    if (!facts.mine) {
        // Kept as a member, so that relate() can change it in place when a follow changes, without
        // building the page again.
        _relation = new TraderRelation(_follows->following(_traderId, facts.isFollowing), facts.followsYou, sub);
        subRow->addWidget(_relation);
    } else {
        // Cleared so that relate() does not reach for the line of an earlier body, which is about
        // to be deleted.
        _relation = nullptr;
    }
    lines->addWidget(sub);

    if (!facts.bio.isEmpty()) {
        auto* bio = plainLabel(facts.bio, info);
        bio->setObjectName(QStringLiteral("trader-profile-bio"));
        bio->setWordWrap(true);
        bio->setMaximumWidth(640);
        bio->setFont(velkFont(theme, 14));
        setTextColour(bio, theme.scheme.onSurface);
        lines->addWidget(bio);
    }
    if (!facts.links.isEmpty()) {
        auto* links = new QWidget(info);
        auto* wrap = new WrapLayout(links, 7);
        wrap->setContentsMargins(0, 0, 0, 0);
        // The opener is looked up from the page, not from the new chip.
        for (const QString& link : facts.links)
            wrap->addWidget(new ProfileLinkTag(link, UrlOpenerScope::of(this), links));
        lines->addWidget(links);
    }
    auto* counts = new QWidget(info);
    counts->setObjectName(QStringLiteral("profile-counts"));
    auto* countRow = new QHBoxLayout(counts);
    countRow->setContentsMargins(0, 0, 0, 0);
    countRow->setSpacing(18);
    countRow->addWidget(new ProfileCount(profileCount(facts.posts),
                                         facts.posts == 1 ? QStringLiteral("Post") : QStringLiteral("Posts"), {}, counts));
    // The count from the latest follow or read goes before the one in _trader. If the profile said
    // 10 and the answer to a follow said 11, this shows 11 until the next read.
    const qint64 followers = _followers.value_or(facts.followers);
    // Makes the tap handler for either list: true opens the followers, false those the trader
    // follows. The handler looks the page up when tapped, and does nothing if it has gone.
    auto openList = [self](bool followersList) {
        return [self, followersList] {
            if (self && self->_store)
                openTraderList(self, *self->_store, followersList, self->_traderId, self->_links);
        };
    };
    auto* followerCount = new ProfileCount(profileCount(followers),
                                           followers == 1 ? QStringLiteral("Follower") : QStringLiteral("Followers"),
                                           openList(true), counts);
    followerCount->setObjectName(QStringLiteral("profile-followers"));
    countRow->addWidget(followerCount);
    auto* followingCount = new ProfileCount(profileCount(facts.following), QStringLiteral("Following"), openList(false),
                                            counts);
    followingCount->setObjectName(QStringLiteral("profile-following"));
    countRow->addWidget(followingCount);
    countRow->addStretch(1);
    lines->addWidget(counts);
    column->addWidget(info);

    // Zeros show as the dash, so a trader without verified, closed or open trades is not given a
    // row of noughts or a rate of 0%.
    column->addWidget(new ProfileNumbers(
        {{facts.verified < 1 ? models::noText : profileCount(facts.verified), QStringLiteral("Verified trades")},
         {winRate(facts.wins, facts.losses), QStringLiteral("Win rate")},
         {facts.open < 1 ? models::noText : QString::number(facts.open), QStringLiteral("Open now")}},
        content));

    auto* about = new QWidget(content);
    about->setObjectName(QStringLiteral("trader-profile-about"));
    auto* aboutWrap = new WrapLayout(about, 7);
    aboutWrap->setContentsMargins(side, 12, side, 14);
    // The symbols and their heading go together; without any symbols the block holds just the
    // note.
    if (!facts.symbols.isEmpty()) {
        auto* label = plainLabel(QStringLiteral("Posts most about"), about);
        label->setFont(velkFont(theme, 12, 600));
        setTextColour(label, profileMuted(theme));
        aboutWrap->addWidget(label);
        for (const QString& symbol : facts.symbols) {
            // Left empty while the reposts flag is off, which makes the pill one without a tap.
            std::function<void()> tap;
            if (_shares) {
                // The symbol is captured by value, as the loop's reference points into the local
                // facts, which are gone by the time of a tap.
                tap = [self, symbol] {
                    if (self && self->_store)
                        openFeedSymbol(self, *self->_store, symbol, self->_links);
                };
            }
            aboutWrap->addWidget(new FeedPill(icons::candlestickChart, symbol, std::nullopt, std::move(tap),
                                              QStringLiteral("profile-symbol-") + symbol, about));
        }
    }
    // Says where the win rate comes from: 3 wins and 1 loss read "3 won and 1 lost, ...". Before
    // the first closed trade there are no numbers to name, so a general sentence stands there.
    const QString note =
        facts.wins + facts.losses < 1
            ? QStringLiteral("Counted from the trades they post in the Feed, as Velk reads them from the broker.")
            : QString::number(facts.wins) + QStringLiteral(" won and ") + QString::number(facts.losses)
                  + QStringLiteral(" lost, of the trades they posted in the Feed. Velk read each one from the broker.");
    auto* noteLabel = plainLabel(note, about);
    noteLabel->setObjectName(QStringLiteral("trader-profile-note"));
    noteLabel->setWordWrap(true);
    noteLabel->setFont(velkFont(theme, 12));
    setTextColour(noteLabel, profileMuted(theme));
    aboutWrap->addWidget(noteLabel);
    column->addWidget(about);

    // The tabs ride with the content until they reach the head, then stay
    // under it.
    _tabsPlace = new QWidget(content);
    // An empty strip as high as the tabs. It keeps their room in the content and tells placeTabs()
    // how far the content has moved; the real tabs lie above it.
    _tabsPlace->setFixedHeight(ProfileTabs::barHeight);
    column->addWidget(_tabsPlace);
    auto* partBox = new QWidget(content);
    // The column that showPart() empties and fills again; everything above it stays as built.
    _partColumn = new QVBoxLayout(partBox);
    _partColumn->setContentsMargins(0, 0, 0, 0);
    column->addWidget(partBox);
    column->addWidget(SizedBox::gap(28, content));

    // No tabs are handed over, since the page places them itself in placeTabs().
    auto* scroll = new ProfileScroll(head, nullptr, content, _holder);
    scroll->setObjectName(QStringLiteral("trader-profile-scroll"));
    _scroll = scroll->scrollArea();
    styleThinScrollBar(_scroll->verticalScrollBar(), theme);
    // The new viewport needs the surface colour, which it can get only now that _scroll points to
    // it.
    applyTheme();
    std::vector<std::pair<char32_t, QString>> tabs;
    for (Part each : parts())
        tabs.emplace_back(partGlyph(each), label(each, _window));
    const std::vector<Part> offered = parts();
    const int selected = int(std::find(offered.begin(), offered.end(), part()) - offered.begin());
    // The parent is the outer frame, not the scrolled content, so the strip can stand still under
    // the head while the content moves on.
    _tabs = new ProfileTabs(std::move(tabs), selected, [self](int index) {
        if (self)
            self->select(index);
    }, theme.scheme.surface, !_window, side, scroll);
    connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &TraderProfilePage::placeTabs);
    // The range changes with the height of the content or the view, which can move the tabs' place
    // without the value changing.
    connect(_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, &TraderProfilePage::placeTabs);
    scroll->installEventFilter(this);
    // Comes after _partColumn and _tabs are set, because it fills the one and updates the other.
    showPart();
    // Queued for after the first layout; until then the head and the tabs' place have no final
    // positions to measure.
    QMetaObject::invokeMethod(this, &TraderProfilePage::placeTabs, Qt::QueuedConnection);
    return scroll;
}

// Lays the tab strip over its place in the content, but never higher than the lower edge of the
// head.
void TraderProfilePage::placeTabs()
{
    if (!_tabs || !_tabsPlace || !_scroll)
        return;
    QWidget* frame = _tabs->parentWidget();
    // The head is sought among the frame's direct children, which spares the page a pointer that
    // each rebuild would have to renew.
    const auto* top = frame->findChild<ProfileTop*>(QString(), Qt::FindDirectChildrenOnly);
    const int below = top ? top->height() : 0;
    // Measured in the frame's coordinates, so it falls as the member scrolls down and turns
    // negative once the place has left the top.
    const int at = _tabsPlace->mapTo(frame, QPoint(0, 0)).y();
    // With a head 48 high, a place at 300 puts the strip at 300; scrolled until the place is at
    // -120, the strip stays at 48.
    _tabs->setGeometry(0, std::max(below, at), frame->width(), ProfileTabs::barHeight);
    // The scrolled content is a sibling in the same frame and must not cover the strip.
    _tabs->raise();
}

bool TraderProfilePage::eventFilter(QObject* watched, QEvent* event)
{
    // A filter runs before the frame handles its own resize, so the placing is queued until its
    // children have their new sizes. Only the current frame counts, not one that waits for
    // deletion.
    if (event->type() == QEvent::Resize && _tabs && watched == _tabs->parentWidget())
        QMetaObject::invokeMethod(this, &TraderProfilePage::placeTabs, Qt::QueuedConnection);
    return ThemedWidget::eventFilter(watched, event);
}

// Fills the column under the tabs with the view of the current part and brings the tab strip in
// line. Does nothing until a profile has been read and built.
void TraderProfilePage::showPart()
{
    if (!_partColumn || !_trader)
        return;
    // takeAt() hands over the item but not its widget, so both are deleted here; a widget left
    // behind would still be a child of the box and go on showing.
    while (QLayoutItem* item = _partColumn->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const std::vector<Part> offered = parts();
    const int selected = int(std::find(offered.begin(), offered.end(), part()) - offered.begin());
    if (_tabs) {
        std::vector<std::pair<char32_t, QString>> tabs;
        for (Part each : offered)
            tabs.emplace_back(partGlyph(each), label(each, _window));
        // After a press this moves the mark to the chosen tab. When profile() calls, the strip
        // already has this selection and is not built again.
        _tabs->update(std::move(tabs), selected, themeOf(this).scheme.surface, !_window);
    }
    _partColumn->addWidget(partView(_partColumn->parentWidget()));
}

// Makes the view of the current part: the published card, or a list of posts with a note for when
// it is empty. Reads _trader without a test, so the caller must know that it is set, as showPart()
// does.
QWidget* TraderProfilePage::partView(QWidget* parent)
{
    const ProfileFacts facts = ProfileFacts::of(*_trader);
    const int side = _window ? 24 : 16;
    const Part shown = part();
    if (shown == Part::card) {
        auto* block = new QWidget(parent);
        auto* column = new QVBoxLayout(block);
        column->setContentsMargins(side, 16, side, 0);
        // A card may be published and still not be readable; the part then keeps its tab and
        // explains why nothing shows.
        if (workspace::TraderCard::readable(facts.card)) {
            const workspace::TraderCard card = workspace::TraderCard::published(facts.card);
            std::optional<QDateTime> joined;
            if (facts.joinedAt)
                joined = QDateTime::fromMSecsSinceEpoch(*facts.joinedAt);
            QList<workspace::TraderBadge> earned;
            // Badges not yet earned are left out, so visitors see only what the trader has
            // reached.
            for (const workspace::TraderBadge& badge : card.badges(joined, facts.posts, _store->clock())) {
                if (badge.earned)
                    earned << badge;
            }
            auto* view = new TraderCardView(card, earned, [](const QString&) {}, QString(), {}, nullptr, true,
                                            _store->clock(), block);
            view->setObjectName(QStringLiteral("trader-card-published"));
            column->addWidget(view);
        } else {
            column->setContentsMargins(side, 28, side, 28);
            auto* note = new TraderListNote(partGlyph(Part::card),
                                            _preview ? QStringLiteral("Your trader card cannot be shown right now")
                                                     : QStringLiteral("Their trader card cannot be shown right now"),
                                            QStringLiteral("Velk could not read the trading account. The card is back "
                                                           "once it can."),
                                            {}, 0, {}, block);
            note->setObjectName(QStringLiteral("trader-card-unavailable"));
            column->addWidget(note);
        }
        return block;
    }
    QString empty;
    QString words;
    // Stays empty for Posts and Ideas, which show what their book holds.
    FeedPostSliver::Filter filter;
    if (shown == Part::posts) {
        empty = QStringLiteral("No posts yet");
    } else if (shown == Part::ideas) {
        empty = QStringLiteral("No trade ideas yet");
    } else {
        empty = QStringLiteral("No verified trades yet");
        words = QStringLiteral("A post shows a trade here once Velk has read it from the broker.");
        // Keeps a post only if its trade record can be read and nobody reposted it. The shared
        // book contains reposts, so without the second test trades of other people would stand
        // among this trader's.
        filter = [](const Json& post) {
            return workspace::FeedTrade::of(models::field(post, "trade")).has_value()
                   && !models::field(post, "repostedBy").is_object();
        };
    }
    QPointer<TraderProfilePage> self(this);
    auto* box = new QWidget(parent);
    // Only Ideas has a book of its own. Posts and Trades share _all, so changing between them
    // needs no request of its own.
    auto* sliver = new FeedPostSliver(*_store, shown == Part::ideas ? *_ideas : *_all, _traderId,
                                      new TraderListNote(partGlyph(shown), empty, words, {}, 0, {}, box),
                                      std::move(filter), !_window, _links,
                                      [self] {
                                          if (self)
                                              Q_EMIT self->closeRequested();
                                      },
                                      box);
    sliver->setObjectName(QStringLiteral("profile-posts-") + QString::number(int(shown)));
    auto* column = new QVBoxLayout(box);
    // In a window the posts keep the side insets of the profile; on a page they run from edge to
    // edge.
    column->setContentsMargins(_window ? side : 0, _window ? 12 : 0, _window ? side : 0, 0);
    column->addWidget(sliver);
    return box;
}

// Runs when the follow state changes and touches just the relation line, so scroll position and
// posts stay as they are. The profile's own flag is passed along as in profile().
void TraderProfilePage::relate()
{
    if (!_relation || !_trader)
        return;
    const ProfileFacts facts = ProfileFacts::of(*_trader);
    _relation->set(_follows->following(_traderId, facts.isFollowing), facts.followsYou);
}

// Asks first, then posts the block and closes the page. The name is taken by value, because the
// coroutine outlives the menu callback that passed it in.
QCoro::Task<void> TraderProfilePage::block(QString name)
{
    // The window's message area is taken first: the page is gone when the
    // block went through, and a failure shows where the member acted.
    QPointer<QWidget> host = window();
    QPointer<TraderProfilePage> self(this);
    auto* dialog = new ActionDialog(this, QStringLiteral("Block ") + name + QStringLiteral("?"));
    dialog->setObjectName(QStringLiteral("trader-block-dialog"));
    dialog->addText(QStringLiteral("You will not see each other's posts and replies. You can unblock them under "
                                   "Blocked traders in the Feed."));
    dialog->addAction(QStringLiteral("Cancel"), QStringLiteral("trader-block-cancel"), 0);
    // The 1 is the result that the test below looks for; "Cancel" gives 0.
    dialog->addAction(QStringLiteral("Block trader"), QStringLiteral("trader-block-confirm"), 1, true);
    QCoro::Task<int> asking = awaitActionDialog(dialog);
    const int answer = co_await std::move(asking);
    // Checked again after the dialog, which can stay open for long: by now the page may be gone or
    // another account signed in, and the block must not be sent for that one.
    if (answer != 1 || !self || !current())
        co_return;
    Json body = Json::object();
    body["action"] = "block";
    body["traderId"] = _traderId.toStdString();
    std::exception_ptr failure;
    try {
        co_await _store->api().post(profileFeedPath, std::move(body));
    } catch (...) {
        // Kept for later, as a failure is reported even when the page has been closed in the
        // meantime.
        failure = std::current_exception();
    }
    if (!failure) {
        // The block itself has gone through by now; if the page is gone or the account has
        // changed, there is nothing left to update or close.
        if (self && current()) {
            _follows->blocked(_traderId);
            Q_EMIT closeRequested();
        }
        co_return;
    }
    // Needs only the window, not the page. A message still showing is dismissed first, so that the
    // new one does not meet it.
    if (host) {
        if (VelkSnackBar* showing = VelkSnackBar::showing(host))
            showing->dismiss();
        VelkSnackBar::show(host, failureSentence(failure));
    }
}

// ---- Openers ------------------------------------------------------------------

QSize traderProfileWindowSize(QSize room)
{
    return traderWindowSize(room, QSize(56, 48), QSize(360, 360), QSize(760, 920));
}

// Puts the page into a dialog of fixed size and waits on showTraderWindow(). The strings and links
// are taken by value, since a coroutine may go on after the caller's own are gone.
QCoro::Task<void> showTraderProfile(QWidget* context, workspace::VelkStore& store, QString traderId, TraderLinks links,
                                    bool preview)
{
    auto* dialog = new QDialog(context);
    dialog->setObjectName(QStringLiteral("trader-profile-window"));
    dialog->setWindowTitle(QStringLiteral("Trader profile"));
    dialog->setFixedSize(traderProfileWindowSize(traderWindowRoom(context)));
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(0, 0, 0, 0);
    auto* page = new TraderProfilePage(store, std::move(traderId), std::move(links), true, preview, dialog);
    column->addWidget(page);
    // The page knows nothing of the dialog: its close and "Done" buttons and a block that went
    // through all end in this one signal.
    QObject::connect(page, &TraderProfilePage::closeRequested, dialog, &QDialog::reject);
    co_await showTraderWindow(dialog, true);
}

// Leads to the account page, inside the running app if the links can navigate and through
// openWorkspace() otherwise.
QCoro::Task<void> openOwnProfile(QWidget* context, workspace::VelkStore& store, TraderLinks links)
{
    links = TraderLinks::from(std::move(links), context);
    if (links.navigate) {
        // Pages pushed on top are taken off first, or they would still cover the account page
        // after the change. Without a context there is no navigator to ask.
        if (Navigator* root = context ? Navigator::rootOf(context) : nullptr)
            root->popToFirst();
        links.navigate(QStringLiteral("My Account"), QStringLiteral("/app/account"));
        co_return;
    }
    co_await openWorkspace(context, store, QStringLiteral("My Account"), QStringLiteral("/app/account"));
}

// Hands out the openers as plain functions, so that callers can open these screens without naming
// the page class.
TraderScreenOpeners traderScreenOpeners()
{
    TraderScreenOpeners openers;
    // The lambda captures nothing, so the running coroutine depends only on its parameters and not
    // on the lambda object.
    openers.profile = [](QWidget* context, workspace::VelkStore& store, QString traderId,
                         TraderLinks links) -> QCoro::Task<void> {
        // The member's own id leads to the account page instead of a profile window.
        if (traderId == store.owner())
            co_await openOwnProfile(context, store, std::move(links));
        else
            co_await showTraderProfile(context, store, std::move(traderId), std::move(links));
    };
    openers.preview = [](QWidget* context, workspace::VelkStore& store) -> QCoro::Task<void> {
        // Calls showTraderProfile() directly, because the profile opener above would send the
        // member's own id to the account page. The links are empty, as a preview has no message
        // button.
        co_await showTraderProfile(context, store, store.owner(), TraderLinks{}, true);
    };
    openers.search = showTraderSearch;
    openers.list = showTraderList;
    return openers;
}

} // namespace velk::ui

#include "moc_trader_profile_page.cpp"
