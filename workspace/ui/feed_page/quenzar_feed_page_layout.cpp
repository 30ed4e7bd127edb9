// The feed page's header above the filter row, the rail beside the wide
// timeline, and the page's ways into the composer, the stories, the trader
// search and its two panels.

#include "workspace/core/feed/feed_chat_hooks.h"
#include "workspace/core/feed/feed_post_record.h"
#include "workspace/core/feed/feed_requests.h"
#include "workspace/core/feed/feed_text.h"
#include "workspace/core/feed_media/feed_self.h"
#include "workspace/core/feed_stories/feed_story_book.h"
#include "workspace/core/models/broker_time.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/service/velk_api_error.h"
#include "workspace/core/store/resource.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/components/overlays/action_dialog.h"
#include "workspace/ui/feed/cards/quenzar_feed_trade.h"
#include "workspace/ui/feed/cards/quenzar_feed_widgets.h"
#include "workspace/ui/feed/compose/quenzar_feed_trade_picker.h"
#include "workspace/ui/feed/timeline/quenzar_feed_home.h"
#include "workspace/ui/feed/timeline/quenzar_feed_rail.h"
#include "workspace/ui/feed_page/quenzar_feed_page.h"
#include "workspace/ui/quenzar_feed_stories/story_tray.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/trader_social/trader_screens.h"
#include "workspace/ui/view/popup_menu.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace velk::ui {

namespace {

constexpr char32_t refreshIcon = icons::refreshCw;
constexpr char32_t moreIcon = 57526; // ellipsis
constexpr char32_t blockedIcon = 0xE051;
constexpr char32_t supportIcon = 0xE101;
constexpr char32_t risingIcon = icons::trendingUp;
constexpr char32_t fallingIcon = icons::trendingDown;
constexpr char32_t neutralIcon = 0xE116;

// Builds one flat icon button for the headline. The context widget serves to look up the ink
// colour and is not made the parent, so the button has no owner until the caller places it.
QToolButton* headButton(char32_t icon, const QString& tooltip, const QString& key, bool enabled, QWidget* context)
{
    auto* button = new QToolButton;
    button->setObjectName(key);
    button->setIcon(glyphIcon(icon, FeedColours::of(context).ink));
    button->setToolTip(tooltip);
    // An icon-only button has no text for a screen reader, so the tooltip doubles as the
    // accessible name.
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setEnabled(enabled);
    return button;
}

} // namespace

// Gathers what the header draws for the member. The owner mark and the photo depend on the badges
// feature and the frame on decorations, so with both off just the name and avatar word are left.
FeedMemberFace QuenzarFeedPage::face() const
{
    const bool badges = _state->can("badges");
    FeedMemberFace face;
    face.name = _state->author();
    face.avatar = _state->avatar();
    // The wear may be absent even with decorations on, so it is tested before its frame is read.
    if (_state->can("decorations") && _state->wear())
        face.frame = _state->wear()->frame;
    face.owner = badges && _state->ownerBadge();
    face.photo = badges ? _state->photo() : QString();
    return face;
}

// Gives the action behind the member's own picture, or an empty function while no author id is
// known. The id is read again at the click rather than captured, so an id that changed since the
// header was built is honoured.
std::function<void()> QuenzarFeedPage::ownFace()
{
    if (_state->authorId().isEmpty())
        return {};
    QPointer<QuenzarFeedPage> self(this);
    return [self] {
        if (self && self->_state)
            self->_state->openTrader(self->_state->authorId());
    };
}

// Returns an empty function until a timeline answer has named the author. The bars take that as
// their compose action, so nothing can be written under an unknown name.
std::function<void(const QString&)> QuenzarFeedPage::composer()
{
    if (_state->author().isEmpty())
        return {};
    QPointer<QuenzarFeedPage> self(this);
    return [self](const QString& topic) {
        if (!self)
            return;
        // compose() starts running as soon as it is called, and the coroutine goes on after its
        // Task handle is dropped. Q_UNUSED just quiets the compiler; the same pattern is used
        // wherever a click starts a task.
        QCoro::Task<void> composing = self->compose(topic);
        Q_UNUSED(composing);
    };
}

// Picks one of two headers. With stories on it stacks a headline, the story tray and the post bar;
// without them it shows a hero, the compose bar and, when there is something to show, the pulse
// card. The following tabs close either one. The values are read from the state at build time, so
// a change shows after a new build.
void QuenzarFeedPage::buildHeaderTop(QWidget* header, QVBoxLayout* column)
{
    // The callbacks below hold guarded pointers, because a button or an open menu can outlive the
    // page or its state.
    QPointer<QuenzarFeedPage> self(this);
    QPointer<_QuenzarFeedPageState> state(_state);
    const models::JsonList& posts = _state->posts();
    const bool trades = _state->can("trades");
    // With the trades feature off the list stays empty, which also removes the live pairs from the
    // tray and one of the two reasons to show the pulse card.
    const std::vector<FeedLiveTrade> live = trades ? feedLiveTrades(posts) : std::vector<FeedLiveTrade>{};
    const std::function<void(const QString&)> compose = composer();
    std::vector<FeedStart> starts;
    // Starter suggestions are offered just while the state counts the timeline as nearly empty.
    // Otherwise the list stays empty and is still passed on.
    if (_state->few())
        starts = feedStarts(_state->can("levels"), _state->can("pnl"), trades);
    auto onStart = [self](const FeedStart& start) {
        if (!self)
            return;
        // A starter opens the composer with its topic and its start value; the empty middle
        // argument means nothing is attached yet.
        QCoro::Task<void> composing = self->compose(start.topic, {}, start.start);
        Q_UNUSED(composing);
    };
    auto onThread = [state](const Json& post) {
        if (!state)
            return;
        QCoro::Task<void> opening = state->thread(workspace::feedPostId(post));
        Q_UNUSED(opening);
    };
    // Used by the stories header. It calls refresh(), which reads the story book as well as the
    // timeline, whereas the hero's button further down calls load() for the timeline.
    auto refresh = [state] {
        if (!state)
            return;
        QCoro::Task<void> reading = state->refresh();
        Q_UNUSED(reading);
    };
    auto blocked = [self] {
        if (!self)
            return;
        QCoro::Task<void> showing = self->blockedTraders();
        Q_UNUSED(showing);
    };
    auto support = [self] {
        if (self)
            self->support();
    };

    if (_state->can("stories")) {
        QList<QWidget*> actions;
        // A wide headline needs just the refresh button, since the rail beside it carries the
        // blocked traders and support actions. A narrow page has no rail, so all three go into one
        // menu.
        if (_wide) {
            // The button is disabled while a read is running, and the rebuild that ends the read
            // makes it usable again.
            QToolButton* button =
                headButton(refreshIcon, QStringLiteral("Refresh feed"), QStringLiteral("feed-refresh"), !_state->loading(), this);
            connect(button, &QToolButton::clicked, this, refresh);
            actions.append(button);
        } else {
            QToolButton* more = headButton(moreIcon, QStringLiteral("More"), QStringLiteral("feed-more"), true, this);
            // The menu hangs from this button, so the click handler checks that both the page and
            // the button still exist before it asks for a position.
            QPointer<QToolButton> place(more);
            connect(more, &QToolButton::clicked, this, [self, place, refresh, blocked, support]() {
                if (!self || !place)
                    return;
                // This coroutine captures nothing on purpose. Its frame outlives the lambda object
                // that started it, so captures would dangle after the first suspension, while
                // parameters taken by value are kept in the frame.
                auto choose = [](QPointer<QWidget> at, std::function<void()> onRefresh, std::function<void()> onBlocked,
                                 std::function<void()> onSupport) -> QCoro::Task<void> {
                    // The menu opens at the button's lower left corner. For a button 32 pixels
                    // high whose top left lies at (300, 80) on the screen, that is (300, 112).
                    QCoro::Task<std::optional<QString>> asking =
                        showPopupMenu(at, at->mapToGlobal(QPoint(0, at->height())),
                                      {PopupMenuItem{.value = QStringLiteral("refresh"), .text = QStringLiteral("Refresh feed")},
                                       PopupMenuItem{.value = QStringLiteral("blocked"), .text = QStringLiteral("Blocked traders")},
                                       PopupMenuItem{.value = QStringLiteral("support"), .text = QStringLiteral("Community support")}});
                    const std::optional<QString> chosen = co_await std::move(asking);
                    // No value means the menu closed without a choice, so none of the three
                    // callbacks runs.
                    if (!chosen)
                        co_return;
                    // The strings compared here are the values given to the menu items above, not
                    // their visible texts; a renamed value has to change in both places.
                    if (*chosen == u"refresh")
                        onRefresh();
                    else if (*chosen == u"blocked")
                        onBlocked();
                    else if (*chosen == u"support")
                        onSupport();
                };
                // The callbacks are copied into the coroutine, so they stay usable after this
                // click handler has returned.
                QCoro::Task<void> menu = choose(place.data(), refresh, blocked, support);
                Q_UNUSED(menu);
            });
            actions.append(more);
        }
        column->addWidget(new FeedHeadLine(_state->live(), _wide, actions, header));
        column->addSpacing(_wide ? 6 : 4);
        // The book can be null, for example once the state has been stopped. The tray is then left
        // out and the post bar still follows.
        if (workspace::FeedStoryBook* book = _state->stories()) {
            const FeedMemberFace me = face();
            QList<FeedLivePair> pairs;
            for (const FeedLiveTrade& pair : live)
                pairs.append(pair);
            // Left empty while the author is unknown, matching the check addStory() makes for
            // itself.
            std::function<void()> onAdd;
            if (!_state->author().isEmpty())
                onAdd = [self] {
                    if (!self)
                        return;
                    QCoro::Task<void> adding = self->addStory();
                    Q_UNUSED(adding);
                };
            auto onWatch = [self](workspace::FeedStoryGroupRef group) {
                if (!self)
                    return;
                // The group is moved on into watch(), which takes it by value and so keeps it
                // through its suspension.
                QCoro::Task<void> watching = self->watch(std::move(group));
                Q_UNUSED(watching);
            };
            column->addWidget(new FeedStoryTray(*_store, *book, FeedStoryMe{me.name, me.owner, me.photo, me.avatar},
                                                std::move(onAdd), std::move(onWatch), pairs, onThread, _wide, header));
        }
        column->addSpacing(12);
        // Both stay empty with media off. With media on they open the composer on the journal
        // topic and name the kind of attachment to begin with.
        std::function<void()> onPhoto;
        std::function<void()> onVideo;
        if (_state->can("media")) {
            onPhoto = [self] {
                if (!self)
                    return;
                QCoro::Task<void> composing = self->compose(QStringLiteral("journal"), QStringLiteral("photo"));
                Q_UNUSED(composing);
            };
            onVideo = [self] {
                if (!self)
                    return;
                QCoro::Task<void> composing = self->compose(QStringLiteral("journal"), QStringLiteral("video"));
                Q_UNUSED(composing);
            };
        }
        // The starters are moved out here and again in the other branch. One build runs just one
        // of the two, so neither receives an emptied list.
        column->addWidget(new FeedPostBar(_store, face(), _wide, ownFace(), compose, onPhoto, onVideo, std::move(starts),
                                          onStart, header));
    } else {
        // The pulse is told whether older posts exist beyond those held, which a non-empty cursor
        // shows, besides which of the pnl and trades figures may count.
        const FeedPulse pulse(posts, !_state->before().isEmpty(), _state->can("pnl"), trades);
        std::vector<FeedHeroAction> actions;
        // On a wide page these two actions are in the rail, so the hero adds them just for the
        // narrow one.
        if (!_wide) {
            actions.push_back({blockedIcon, QStringLiteral("Blocked traders"), blocked, true, QStringLiteral("feed-blocked")});
            actions.push_back({supportIcon, QStringLiteral("Community support"), support, true, QStringLiteral("feed-support")});
        }
        actions.push_back({refreshIcon, QStringLiteral("Refresh feed"),
                           [state] {
                               if (!state)
                                   return;
                               QCoro::Task<void> reading = state->load();
                               Q_UNUSED(reading);
                           },
                           !_state->loading(), QStringLiteral("feed-refresh")});
        column->addWidget(new FeedHero(_store, pulse, _state->live(), actions, !_wide, header));
        column->addSpacing(12);
        column->addWidget(new FeedComposeBar(_store, face(), ownFace(), compose, std::move(starts), onStart, header));
        // A card with no live trade and no verified one would be empty, so it is left out along
        // with its spacing.
        if (!live.empty() || pulse.verified() > 0) {
            std::function<void(const Json&)> onAuthor;
            // Author links need the member's own id, the same condition that decides the tabs
            // below and the author link on post cards.
            if (!_state->authorId().isEmpty())
                onAuthor = [state](const Json& post) {
                    if (state)
                        state->openAuthor(post);
                };
            column->addSpacing(12);
            column->addWidget(new FeedPulseCard(_store, pulse, live, onThread, _state->can("badges"), !_wide,
                                                std::move(onAuthor), header));
        }
    }
    // Following needs an author id, so the tabs and their way into the trader search are absent
    // until an answer has supplied one.
    if (!_state->authorId().isEmpty()) {
        column->addSpacing(10);
        column->addWidget(new FeedScopeTabs(
            _state->following(),
            [state](bool following) {
                if (state)
                    state->showFollowing(following);
            },
            [self] {
                if (self)
                    self->findTraders();
            },
            _wide, header));
    }
}

// Adds a sideways row of symbol pills to the narrow page. It is built from the posts held now, and
// on a wide page, or when no symbol trends, nothing is added, not even the spacing.
void QuenzarFeedPage::buildTrendingRow(QWidget* header, QVBoxLayout* column)
{
    if (_wide)
        return;
    const std::vector<FeedTrending> trending = feedTrending(_state->posts());
    if (trending.empty())
        return;
    // With votes off the list stays empty, so the lookup below finds nothing and each pill shows
    // the neutral icon and its count alone.
    std::vector<FeedSentimentEntry> sentiment;
    if (_state->can("votes"))
        sentiment = feedSentiment(_state->posts(), 50);
    column->addSpacing(10);
    auto* scroller = new QScrollArea(header);
    scroller->setObjectName(QStringLiteral("feed-trending-row"));
    scroller->setFrameShape(QFrame::NoFrame);
    // Both scroll bars are hidden so that the row looks like plain content, though its pills can
    // still run past the edge of a narrow page.
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setWidgetResizable(true);
    scroller->viewport()->setAutoFillBackground(false);
    auto* inner = new QWidget(scroller);
    auto* row = new QHBoxLayout(inner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* label = feedLabel(QStringLiteral("Trending"), QStringLiteral("feed-trending-label"), inner, true);
    // A wrapped heading would raise the height of the whole row, which is fixed from the size hint
    // further down.
    label->setWordWrap(false);
    QFont font = label->font();
    font.setPixelSize(12);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    row->addWidget(label);
    QPointer<_QuenzarFeedPageState> state(_state);
    for (const auto& [symbol, count] : trending) {
        // The text grows in two steps. A symbol with 7 posts shows the symbol and 7, and one that
        // also has votes at 60 percent gains "60% bullish" after a second dot.
        QString text = symbol + workspace::feedDot + QString::number(count);
        char32_t icon = neutralIcon;
        std::optional<QColor> tone;
        const auto found = std::find_if(sentiment.begin(), sentiment.end(),
                                        [&](const FeedSentimentEntry& entry) { return entry.symbol == symbol; });
        if (found != sentiment.end()) {
            text += workspace::feedDot + QString::number(found->bullish()) + QStringLiteral("% bullish");
            // An even split counts as rising: 5 bulls against 5 bears gives the rising icon and
            // the green tone, and 4 against 5 gives the falling icon and the red one.
            const bool up = found->bulls >= found->bears;
            icon = up ? risingIcon : fallingIcon;
            tone = QColor::fromRgb(up ? 0xFF087D74 : 0xFFC3465B);
        }
        // A structured binding cannot be captured by a lambda in older standards, and the trending
        // list is gone by the time of a click, so the pill keeps its own copy of the symbol.
        const QString picked = symbol;
        row->addWidget(new FeedPill(icon, text, tone,
                                    [state, picked] {
                                        if (state)
                                            state->pickSymbol(picked);
                                    },
                                    QStringLiteral("feed-trending-") + symbol, inner));
    }
    // The stretch takes up spare width, so a few pills stay together at the left instead of
    // spreading out.
    row->addStretch(1);
    scroller->setWidget(inner);
    // The scroll area fills what it holds; the row lies on the page.
    inner->setAutoFillBackground(false);
    // With the vertical bar off, a lower height would cut the pills, so the area is fixed to the
    // content's hint plus 2 pixels. A hint of 30 gives 32.
    scroller->setFixedHeight(inner->sizeHint().height() + 2);
    recolourFeedLabels(inner);
    column->addWidget(scroller);
}

// Replaces the side column for the current width and posts. The old holder goes first in either
// case, so a page that turns narrow ends with no rail.
void QuenzarFeedPage::rebuildRail()
{
    _railScroll->setVisible(_wide);
    // The wide timeline gives up exactly the rail's width, so the two together fill maxWide.
    // QWIDGETSIZE_MAX is Qt's value for no limit and undoes an earlier wide setting.
    _timeline->setMaximumWidth(_wide ? maxWide - railWidth : QWIDGETSIZE_MAX);
    retire(_rail);
    // Cleared before the narrow return, so that a later rebuild does not retire the same holder
    // twice.
    _rail = nullptr;
    if (!_wide)
        return;
    QPointer<QuenzarFeedPage> self(this);
    QPointer<_QuenzarFeedPageState> state(_state);
    FeedRailInputs inputs;
    // The rail gets its own copy of the posts, so later changes to the state's list reach it
    // through another rebuild.
    inputs.posts = _state->posts();
    // Having an author id stands for having social features here: it sets both the flag and the
    // author callback.
    const bool social = !_state->authorId().isEmpty();
    if (social)
        inputs.onAuthor = [state](const Json& post) {
            if (state)
                state->openAuthor(post);
        };
    inputs.social = social;
    inputs.trades = _state->can("trades");
    inputs.votes = _state->can("votes");
    inputs.onSymbol = [state](const QString& symbol) {
        if (state)
            state->pickSymbol(symbol);
    };
    // The post is passed on by its id, and thread() looks it up among the held posts, so a click
    // on one that has since gone does nothing.
    inputs.onOpen = [state](const Json& post) {
        if (!state)
            return;
        QCoro::Task<void> opening = state->thread(workspace::feedPostId(post));
        Q_UNUSED(opening);
    };
    inputs.onBlocked = [self] {
        if (!self)
            return;
        QCoro::Task<void> showing = self->blockedTraders();
        Q_UNUSED(showing);
    };
    inputs.onSupport = [self] {
        if (self)
            self->support();
    };
    // Made inside the page, so that the rail takes the page's theme.
    auto* holder = new QWidget(_railScroll->viewport());
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 14, 14, 28);
    column->addWidget(new FeedRail(_store, std::move(inputs), holder));
    // The layout has to be in place before this call, because a scroll area does not lay out a
    // widget whose layout arrives later.
    _railScroll->setWidget(holder);
    // setWidget() turns on the background fill of the widget it takes, so this must come after it
    // for the page to show through.
    holder->setAutoFillBackground(false);
    _railScroll->viewport()->setAutoFillBackground(false);
    // A widget given to a scroll area that is already visible stays hidden until it is shown.
    holder->show();
    _rail = holder;
}

// --- Ways out ------------------------------------------------------------------------------------

QStringList QuenzarFeedPage::markets() const
{
    // Suggests up to four symbols for the composers, the most traded this month first. It reads a
    // month the store already holds and gives an empty list otherwise, so opening a composer does
    // not wait for the history.
    if (!_store)
        return {};
    // The day is taken in Cambodia time, so which month counts as the current one does not depend
    // on the computer's time zone.
    const QDate today = models::cambodiaNow(_store->clock()).date();
    // The month is keyed by its first day, so the 17th and the 30th lead to the same entry.
    const QString key = _store->monthHistoryKey(QDate(today.year(), today.month(), 1));
    // Asked before resource(), so a month that is not held ends the lookup here.
    if (!_store->holdsResource(key))
        return {};
    const std::shared_ptr<workspace::Resource> month = _store->resource(key);
    if (!month || !month->data || !month->data->is_object())
        return {};
    QStringList order;
    QHash<QString, int> counts;
    for (const Json& trade : models::objects(month->data->value("trades", Json()))) {
        const QString symbol = workspace::feedText(trade, "symbol").trimmed();
        if (symbol.isEmpty())
            continue;
        // The first sighting fixes a symbol's place in the order; the hash has no order of its
        // own.
        if (!counts.contains(symbol))
            order.append(symbol);
        ++counts[symbol];
    }
    // The sort is stable, so equal counts keep the order in which they were first seen. Trades in
    // A, B, B, C give counts 1, 2, 1 and the result B, A, C.
    std::stable_sort(order.begin(), order.end(),
                     [&](const QString& a, const QString& b) { return counts.value(a) > counts.value(b); });
    // A list shorter than four comes back whole.
    return order.mid(0, 4);
}

// Opens the composer and hands a finished post to the state. The arguments are taken by value,
// because the callers do not wait and their strings may be gone while the composer is open.
QCoro::Task<void> QuenzarFeedPage::compose(QString topic, QString attach, QString start)
{
    if (!_state->current() || !_store)
        co_return;
    const QuenzarFeedOpeners& openers = _state->openers();
    // An opener may be left unset, in which case the action does nothing.
    if (!openers.compose)
        co_return;
    const bool badges = _state->can("badges");
    FeedComposerInputs inputs;
    inputs.owner = _state->owner();
    inputs.author = _state->author();
    inputs.topic = topic;
    inputs.start = start;
    inputs.attach = attach;
    inputs.levelsOn = _state->can("levels");
    inputs.tradesOn = _state->can("trades");
    inputs.pnlOn = _state->can("pnl");
    inputs.mediaOn = _state->can("media");
    // Follows the same rule as face(), so the author looks the same in the composer as in the
    // header.
    inputs.ownerBadge = badges && _state->ownerBadge();
    inputs.photo = badges ? _state->photo() : QString();
    inputs.markets = markets();
    inputs.mentionsOn = workspace::FeedSelf::of(*_store).mentions();
    // Taken before the wait, since the page can be closed while the composer is up.
    QPointer<QuenzarFeedPage> self(this);
    QCoro::Task<std::optional<Json>> composing = openers.compose(this, *_store, std::move(inputs));
    const std::optional<Json> post = co_await std::move(composing);
    // An empty answer means no post was made. Otherwise posted() places it in the timeline without
    // another read, unless the current filter would hide it.
    if (self && post)
        self->_state->posted(*post);
}

// Opens the story composer with the same market suggestions as the post composer. Its true or
// false answer is not used here, so the page makes no change of its own afterwards.
QCoro::Task<void> QuenzarFeedPage::addStory()
{
    const QuenzarFeedOpeners& openers = _state->openers();
    workspace::FeedStoryBook* book = _state->stories();
    if (_state->author().isEmpty() || !book || !_store || !openers.addStory)
        co_return;
    QCoro::Task<bool> adding = openers.addStory(this, *_store, *book, markets());
    co_await std::move(adding);
}

// Opens the story viewer at the given group. The profile and message actions are handed over just
// when the member has an id; otherwise both callbacks stay empty.
QCoro::Task<void> QuenzarFeedPage::watch(workspace::FeedStoryGroupRef group)
{
    const QuenzarFeedOpeners& openers = _state->openers();
    workspace::FeedStoryBook* book = _state->stories();
    if (!book || !_store || !openers.watch)
        co_return;
    FeedStoryProfileOpener onProfile;
    FeedStoryMessenger onMessage;
    if (!_state->authorId().isEmpty()) {
        // The callback holds a guarded store and a copy of the id instead of the page, so it can
        // still run if the page goes first.
        QPointer<workspace::VelkStore> store = _store;
        const QString self = _state->authorId();
        onProfile = [store, self](QWidget* context, QString memberId) -> QCoro::Task<void> {
            if (!store)
                co_return;
            // A story without a member id is taken as the member's own, so the profile opened is
            // their own.
            co_await openTraderProfile(context, *store, memberId.isEmpty() ? self : memberId);
        };
        // Looked up when used: the hook is set only while chat is connected.
        if (workspace::messageMemberHook())
            onMessage = [](QWidget* context, QString memberId) {
                // The hook was set when the viewer opened but may have been cleared since, so it
                // is tested again at the click.
                if (const workspace::ChatMemberMessenger& messenger = workspace::messageMemberHook())
                    messenger(context, memberId);
            };
    }
    QCoro::Task<void> watching = openers.watch(this, *_store, *book, std::move(onProfile), std::move(onMessage), std::move(group));
    co_await std::move(watching);
}

// Reached from the following tabs. The search runs on its own and nothing is done here when it
// ends.
void QuenzarFeedPage::findTraders()
{
    if (!_store)
        return;
    QCoro::Task<void> searching = openTraderSearch(this, *_store);
    Q_UNUSED(searching);
}

void QuenzarFeedPage::support()
{
    auto* dialog = new ActionDialog(this, QStringLiteral("Community support"), 420);
    dialog->setObjectName(QStringLiteral("feed-support-dialog"));
    auto* text = new QLabel(QStringLiteral("Report a post in the Feed or email ") + _supportEmail + QLatin1Char('.'), dialog);
    text->setObjectName(QStringLiteral("feed-support-text"));
    // Plain text keeps Qt from guessing at markup, so the address is shown exactly as it stands.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    // Lets the address be marked with the mouse or the keyboard, so that it can be copied out of
    // the dialog.
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    dialog->body()->addWidget(text);
    dialog->addAction(QStringLiteral("Done"), QStringLiteral("feed-support-done"), 1, true);
    // The dialog has a single way to finish and its result changes nothing, so the task is not
    // awaited.
    QCoro::Task<int> shown = awaitActionDialog(dialog);
    Q_UNUSED(shown);
}

// Shows the blocked traders one page at a time. Each pass of the loop reads a page, opens a dialog
// for it and acts on the answer: done ends it, older goes round again with the next cursor, and a
// row unblocks that trader and ends.
QCoro::Task<void> QuenzarFeedPage::blockedTraders()
{
    QPointer<QuenzarFeedPage> self(this);
    QPointer<workspace::VelkStore> store = _store;
    QString cursor;
    // The dialog answers with one number: 0 for done, 1 for older blocks, and 100 plus the row for
    // an unblock. Starting rows at 100 keeps them clear of the other two.
    constexpr int nextAnswer = 1;
    constexpr int firstRow = 100;
    // Tested again at the top of each pass, because the member may have signed out or changed
    // account while the last dialog was open.
    while (self && store && self->_state->current()) {
        // The first pass has no cursor and reads the newest page. Later ones ask for what lies
        // before the last page shown.
        workspace::Query query = workspace::feedBlocksQuery();
        if (!cursor.isEmpty())
            query.insert(QStringLiteral("before"), cursor);
        QString failure;
        Json answer;
        try {
            QCoro::Task<Json> reading = store->api().get(workspace::feedPath, query);
            answer = co_await std::move(reading);
        } catch (const std::exception& error) {
            failure = feedFailureText(error);
        }
        // Everything may have changed during the read, so even a failure is dropped when the page
        // or the account has gone.
        if (!self || !store || !self->_state->current())
            co_return;
        if (!failure.isEmpty()) {
            self->_state->showError(failure);
            co_return;
        }
        // Overwrites the cursor before the dialog is built, so an empty one here means there is no
        // older page and no button for it.
        cursor = workspace::feedNextCursor(answer);
        const models::JsonList items = workspace::feedItems(answer);

        auto* dialog = new ActionDialog(self, QStringLiteral("Blocked traders"), 420);
        dialog->setObjectName(QStringLiteral("feed-blocked-dialog"));
        if (items.empty())
            dialog->addText(QStringLiteral("You have no blocked traders."), QStringLiteral("feed-blocked-none"));
        // The buttons reach the dialog through this guard, so a click that arrives after it has
        // gone does nothing.
        QPointer<ActionDialog> guard(dialog);
        for (size_t i = 0; i < items.size(); ++i) {
            auto* row = new QWidget(dialog);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            auto* name = new QLabel(workspace::feedText(items[i], "author"), row);
            // A trader's name is foreign text, so it must not be read as rich text.
            name->setTextFormat(Qt::PlainText);
            line->addWidget(name, 1);
            auto* unblock = new QPushButton(QStringLiteral("Unblock"), row);
            unblock->setObjectName(QStringLiteral("feed-unblock-") + workspace::feedText(items[i], "id"));
            // Row 0 answers 100 and row 3 answers 103, and the subtraction below turns that back
            // into the index in items.
            const int answerOf = firstRow + int(i);
            connect(unblock, &QPushButton::clicked, dialog, [guard, answerOf] {
                if (guard)
                    guard->done(answerOf);
            });
            line->addWidget(unblock);
            dialog->body()->addWidget(row);
        }
        if (!cursor.isEmpty()) {
            auto* older = new QPushButton(QStringLiteral("Show older blocks"), dialog);
            older->setObjectName(QStringLiteral("feed-blocked-older"));
            connect(older, &QPushButton::clicked, dialog, [guard] {
                if (guard)
                    guard->done(nextAnswer);
            });
            dialog->body()->addWidget(older);
        }
        dialog->addAction(QStringLiteral("Done"), QStringLiteral("feed-blocked-done"), 0, true);
        QCoro::Task<int> shown = awaitActionDialog(dialog);
        const int chosen = co_await std::move(shown);
        // Leaves without another request when done was pressed, and likewise when the page or the
        // signed-in account changed behind the dialog.
        if (!self || !store || !self->_state->current() || chosen == 0)
            co_return;
        if (chosen == nextAnswer)
            continue;
        // An unexpected answer below 100 turns negative and wraps to a huge unsigned value, so the
        // one upper bound check rejects it too: 2 gives -98, far beyond any list size.
        const size_t index = size_t(chosen - firstRow);
        if (index >= items.size())
            co_return;
        try {
            QCoro::Task<Json> sending =
                store->api().post(workspace::feedPath, workspace::feedUnblockBody(workspace::feedText(items[index], "id")));
            co_await std::move(sending);
        } catch (const std::exception& error) {
            // The failure text is known to be empty at this point, since a failed read has already
            // left the function.
            failure = feedFailureText(error);
        }
        if (!self || !self->_state->current())
            co_return;
        if (!failure.isEmpty()) {
            self->_state->showError(failure);
            co_return;
        }
        // Reads the timeline again so that it reflects the unblock. The dialog does not come back
        // afterwards.
        QCoro::Task<void> reading = self->_state->load();
        co_await std::move(reading);
        co_return;
    }
}

} // namespace velk::ui
