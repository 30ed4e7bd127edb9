/*
 * Holds the feed's data and actions for one page and tells the page when to redraw. A change to
 * what is shown goes through setState(), which applies it, emits the rebuild signal and bumps the
 * revision that an open thread follows. Reads go through load(), which numbers its requests so
 * that a late answer cannot replace a newer one, and actions on a post look it up by id and patch
 * the held copy with the answer. Live chat events patch counts directly or start a short random
 * timer before a new read. start() has to run first, and since each wait may outlast the page or
 * the account, the coroutines check a guarded pointer, and mostly current() as well, before they
 * go on.
 */
#include "workspace/ui/feed_page/quenzar_feed_page_state.h"

#include "workspace/core/chat/chat_controller.h"
#include "workspace/core/feed/feed_post_record.h"
#include "workspace/core/feed/feed_pnl_record.h"
#include "workspace/core/feed/feed_requests.h"
#include "workspace/core/feed/feed_text.h"
#include "workspace/core/feed/feed_trade_record.h"
#include "workspace/core/feed_media/feed_media_book.h"
#include "workspace/core/feed_media/feed_self.h"
#include "workspace/core/feed_stories/feed_story_book.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/service/velk_api_error.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/core/trader_social/trader_follows.h"
#include "workspace/ui/chat/chat_scope.h"
#include "workspace/ui/feed/compose/quenzar_feed_full.h"
#include "workspace/ui/feed/quenzar_feed_open.h"
#include "workspace/ui/feed/quenzar_feed_page.h"
#include "workspace/ui/feed/quenzar_feed_posts.h"
#include "workspace/ui/feed/quenzar_feed_share.h"
#include "workspace/ui/feed/quenzar_feed_thread.h"
#include "workspace/ui/quenzar_feed_stories/story_composer.h"
#include "workspace/ui/trader_social/follow_button.h"
#include "workspace/ui/trader_social/trader_screens.h"

#include <QRandomGenerator>
#include <QWidget>

#include <algorithm>

namespace velk::ui {

// Prefers the message an API error carries. The pointer form of the cast gives null for other
// exceptions instead of throwing, and those fall back to their what() text.
QString feedFailureText(const std::exception& failure)
{
    if (const auto* api = dynamic_cast<const workspace::VelkApiError*>(&failure))
        return api->message();
    return QString::fromUtf8(failure.what());
}

namespace {

// The kind a post's verified trade files under: "live" while open, else its
// result ("win", "loss", "even" or none).
QString feedTradeKind(const Json& post)
{
    const std::optional<workspace::FeedTrade> trade = workspace::FeedTrade::of(post.value("trade", Json()));
    if (!trade)
        return {};
    // Tested before the result, so an open trade counts as live whatever its result field holds.
    if (trade->open)
        return QStringLiteral("live");
    return trade->result;
}

// A post counts when its pnl field parses as a record, so a missing or malformed field gives
// false.
bool feedHasPnl(const Json& post)
{
    return workspace::FeedPnl::of(post.value("pnl", Json())).has_value();
}

} // namespace

// Supplies the real dialogs behind the page's actions. They are held as replaceable functions, and
// the callers test the one they need first, so another set may leave some unset.
QuenzarFeedOpeners QuenzarFeedOpeners::standard()
{
    QuenzarFeedOpeners openers;
    openers.compose = [](QWidget* context, workspace::VelkStore& store,
                         FeedComposerInputs inputs) -> QCoro::Task<std::optional<Json>> {
        return openFeedComposer(context, store, std::move(inputs));
    };
    openers.options = [](QWidget* context, workspace::VelkStore& store, QString owner, QString postId,
                         bool mine) -> QCoro::Task<std::optional<Json>> {
        return _feedOptions(context, store, std::move(owner), std::move(postId), mine);
    };
    openers.full = [](QWidget* context, std::function<QWidget*(QWidget*)> builder) -> QCoro::Task<QVariant> {
        return openFeedFull(context, std::move(builder));
    };
    openers.watch = openFeedStories;
    openers.addStory = showFeedStoryComposer;
    return openers;
}

// The page is both the QObject parent, which ends this object's life, and the guarded widget that
// dialogs open on. Nothing is read here; that waits for start().
_QuenzarFeedPageState::_QuenzarFeedPageState(workspace::VelkStore& store, QWidget* page, Random random,
                                             QuenzarFeedOpeners openers)
    : QObject(page)
    , _store(&store)
    , _page(page)
    , _random(random ? std::move(random) : Random([](quint32 bound) { return QRandomGenerator::global()->bounded(bound); }))
    , _openers(std::move(openers))
    , _revision(std::make_unique<FeedRevision>())
{
}

// Covers a page destroyed while still running. After an earlier stop() the call returns at once.
_QuenzarFeedPageState::~_QuenzarFeedPageState()
{
    stop();
}

// --- Lifecycle ----------------------------------------------------------------------

void _QuenzarFeedPageState::start()
{
    // A second call while running must not connect the signals twice or start another read.
    if (_mounted)
        return;
    _mounted = true;
    // The owner is fixed the first time a signed-in account is seen and kept over a later stop and
    // start. A different account then fails current() instead of silently taking over this state.
    if (_store && _owner.isEmpty() && _store->signedIn() && !_store->preview())
        _owner = _store->owner();
    if (_store) {
        _follows = &workspace::TraderFollows::of(*_store);
        // The starting count is noted before the connection is made, so onFollows() can tell a
        // changed block from a changed follow.
        _blocksSeen = _follows->blocks();
        _followWatch = connect(_follows, &workspace::TraderFollows::changed, this, &_QuenzarFeedPageState::onFollows);
    }
    // Chat is bound before the first read begins, so live events are already connected while it
    // runs.
    bindChat();
    QCoro::Task<void> reading = load();
    Q_UNUSED(reading);
}

// Undoes start(): signals are cut first, then the timers and the story book go. Since _mounted is
// false from the start, a read that answers later fails current() and changes nothing.
void _QuenzarFeedPageState::stop()
{
    if (!_mounted)
        return;
    _mounted = false;
    disconnect(_followWatch);
    disconnect(_events);
    disconnect(_liveWatch);
    _chat = nullptr;
    _reloadTimer.reset();
    _storyTimer.reset();
    if (_stories) {
        // The book is disposed while it still exists and then released. stories() does not make a
        // new one until the state is started again.
        _stories->dispose();
        _stories.reset();
    }
}

// The test that actions and late answers must pass: running, page and store alive, signed in
// outside preview, and still the account the state began with.
bool _QuenzarFeedPageState::current() const
{
    return _mounted && _page && _store && _store->signedIn() && !_store->preview() && !_owner.isEmpty()
        && _owner == _store->owner();
}

void _QuenzarFeedPageState::onFollows()
{
    if (!current() || !_follows)
        return;
    // A changed block alters which posts may be shown, so the timeline is read again. A changed
    // follow needs no read, since the cards ask for it when they are rebuilt.
    if (_follows->blocks() != _blocksSeen) {
        _blocksSeen = _follows->blocks();
        QCoro::Task<void> reading = load();
        Q_UNUSED(reading);
        return;
    }
    Q_EMIT rebuild();
}

// The change comes first so that listeners see the new values, and the bump comes last, after the
// page has redrawn. Slots on the rebuild signal run inside this call, so pointers into _posts must
// not be relied on after it.
void _QuenzarFeedPageState::setState(const std::function<void()>& change)
{
    change();
    Q_EMIT rebuild();
    _revision->bump();
}

// Answers from the feature set of the last timeline answer taken in, so a switch on the server
// shows after the next read.
bool _QuenzarFeedPageState::can(std::string_view feature) const
{
    return workspace::feedCan(_features, feature);
}

// Makes the book on first use, and just while running. Callers have to expect null, before start()
// as well as after stop().
workspace::FeedStoryBook* _QuenzarFeedPageState::stories()
{
    if (!_stories && _store && _mounted)
        _stories = std::make_unique<workspace::FeedStoryBook>(*_store);
    return _stories.get();
}

// --- Reading -------------------------------------------------------------------------

QCoro::Task<void> _QuenzarFeedPageState::load(bool append)
{
    // Without a current account there is nothing to ask for, and the loading flag is left alone.
    if (!current())
        co_return;
    QPointer<_QuenzarFeedPageState> self(this);
    // Each read takes the next number and compares it after the wait. If reads 4 and 5 overlap and
    // 4 answers last, 4 is no longer the current number and its answer is dropped.
    const int number = ++_generation;
    setState([this] {
        _loading = true;
        _error.clear();
    });
    // Noted before the request goes out, so that learnAuthors() receives the follow state the
    // answer was asked under, not the one at its arrival.
    const qint64 version = _follows ? _follows->version() : 0;
    // The filters are read here, so the setters must change them before they call load(). The
    // cursor goes along with the append flag to ask for the older page.
    const workspace::Query query =
        workspace::feedPageQuery(workspace::feedTimelineQuery(_topicFilter, _mine, _following), append, _before);
    QPointer<workspace::VelkStore> store = _store;
    QString failure;
    bool failed = false;
    try {
        QCoro::Task<Json> reading = store->api().get(workspace::feedPath, query);
        const Json answer = co_await std::move(reading);
        // The test of self comes first, because the members behind current() may be gone after the
        // wait.
        if (!self || !store || !current() || number != _generation)
            co_return;
        models::JsonList page = workspace::feedItems(answer);
        // Runs before the new page is shown, so the cards built by the rebuild already find the
        // learned follows.
        if (_follows)
            _follows->learnAuthors(page, version);
        workspace::FeedSelf::of(*store).learn(answer);
        workspace::FeedMediaBook::of(*store).learn(answer);
        // The whole answer goes in as one change, so the page is rebuilt once and does not show
        // new posts with old features or a stale cursor.
        setState([&] {
            _author = workspace::feedText(answer, "author");
            _authorId = workspace::feedAuthorId(answer);
            _avatar = workspace::feedAvatarWord(answer);
            _ownerBadge = workspace::feedOwner(answer);
            _photo = workspace::feedPhoto(answer);
            _before = workspace::feedNextCursor(answer);
            const Json features = answer.is_object() ? answer.value("features", Json()) : Json();
            // A missing or malformed feature set becomes an empty object, which replaces the
            // earlier one rather than keeping it.
            _features = features.is_object() ? features : Json::object();
            _wear = workspace::FeedWear::of(answer.is_object() ? answer.value("wear", Json()) : Json());
            _appended = append;
            // A fresh read replaces the list and clears the notices of new posts. An append keeps
            // both, since it brings older posts and says nothing about newer ones.
            if (!append) {
                _posts.clear();
                _fresh.clear();
                _updated = false;
            }
            // In the view of the member's own posts, anything not flagged as theirs is dropped
            // from the page before it is added.
            if (_mine)
                std::erase_if(page, [](const Json& post) { return !workspace::feedFlag(post, "mine"); });
            workspace::feedAppendPage(_posts, std::move(page));
            // Has to follow both the new cursor and the new posts, because the count depends on
            // the two.
            measure();
            _loading = false;
        });
        // Asked after the change, so it uses the features that came with this answer.
        if (can("stories")) {
            workspace::FeedStoryBook* book = stories();
            // The timeline starts the book's first read and leaves it alone after that. Later
            // reads come from refresh() and from the story timer.
            if (book && !book->loaded() && !book->loading()) {
                QCoro::Task<void> storyLoad = book->load();
                Q_UNUSED(storyLoad);
            }
        }
        co_return;
    } catch (const std::exception& error) {
        // The failure is carried out of the catch block, so the shared checks below can still
        // discard it when it belongs to an outdated read.
        failed = true;
        failure = feedFailureText(error);
    }
    if (!self || !failed || !current() || number != _generation)
        co_return;
    // The posts already held stay in place under the error, because a plain read clears them just
    // when an answer arrives.
    setState([&] {
        _error = failure;
        _loading = false;
    });
}

// Reads the story book again even if it is loaded. That read is not awaited, so both go out
// together and the task ends with the timeline's.
QCoro::Task<void> _QuenzarFeedPageState::refresh()
{
    if (can("stories")) {
        if (workspace::FeedStoryBook* book = stories()) {
            QCoro::Task<void> storyLoad = book->load();
            Q_UNUSED(storyLoad);
        }
    }
    QCoro::Task<void> reading = load();
    co_await std::move(reading);
}

// Decides whether the feed counts as nearly empty. A filtered view says nothing about the whole
// feed, so it leaves the earlier result, and a cursor means more posts exist than those counted.
void _QuenzarFeedPageState::measure()
{
    if (!_topicFilter.isEmpty() || _mine || _following)
        return;
    _few = int(_posts.size()) < fewPosts && _before.isEmpty();
}

// Switches between the two timelines. The old posts are cleared before the read so that they do
// not show under the new tab, and the symbol and kind picks go too, since they were made on the
// other list.
void _QuenzarFeedPageState::showFollowing(bool on)
{
    if (on == _following)
        return;
    setState([&] {
        _following = on;
        // Choosing the followed traders leaves the view of one's own posts.
        if (on)
            _mine = false;
        _symbol.clear();
        _kind.clear();
        _before.clear();
        _posts.clear();
        _fresh.clear();
    });
    QCoro::Task<void> reading = load();
    Q_UNUSED(reading);
}

// The flag must change before load(), which reads it for the query and for the filter on the
// answer. An unchanged value returns early and saves a request.
void _QuenzarFeedPageState::showMine(bool on)
{
    if (on == _mine)
        return;
    setState([&] {
        _mine = on;
        _before.clear();
        _posts.clear();
        _fresh.clear();
    });
    QCoro::Task<void> reading = load();
    Q_UNUSED(reading);
}

// Changes the topic the server filters by, so it needs a new read, unlike the symbol and kind
// picks. An empty topic lifts the filter.
void _QuenzarFeedPageState::filter(const QString& topic)
{
    if (topic == _topicFilter)
        return;
    setState([&] {
        _topicFilter = topic;
        _before.clear();
        _posts.clear();
        _fresh.clear();
    });
    QCoro::Task<void> reading = load();
    Q_UNUSED(reading);
}

void _QuenzarFeedPageState::pickSymbol(const QString& symbol)
{
    // Picking the symbol already chosen clears it. No request is made, because shown() filters the
    // posts already held.
    setState([&] { _symbol = symbol == _symbol ? QString() : symbol; });
    Q_EMIT jumpTop();
}

void _QuenzarFeedPageState::pickKind(const QString& kind, bool selected)
{
    // Unselecting clears the pick whichever kind is named, since one kind at most is active.
    setState([&] { _kind = selected ? kind : QString(); });
    Q_EMIT jumpTop();
}

// Gives the posts that pass both the symbol and the kind pick. The held list is not changed, so
// clearing a pick brings the hidden posts back at once.
models::JsonList _QuenzarFeedPageState::shown() const
{
    if (_symbol.isEmpty() && _kind.isEmpty())
        return _posts;
    models::JsonList shown;
    for (const Json& post : _posts) {
        if (!_symbol.isEmpty() && workspace::feedText(post, "symbol") != _symbol)
            continue;
        // The pnl pick is no trade result, so it has its own test; the other kinds are compared
        // with the post's verified trade.
        if (_kind == u"pnl") {
            if (!feedHasPnl(post))
                continue;
        } else if (!_kind.isEmpty() && feedTradeKind(post) != _kind) {
            continue;
        }
        shown.push_back(post);
    }
    return shown;
}

// Offers just the kinds that occur among the held posts and whose feature is on, so a pick made
// from this list finds something.
QStringList _QuenzarFeedPageState::kindsOnOffer() const
{
    QSet<QString> offered;
    for (const Json& post : _posts) {
        if (can("trades")) {
            const QString kind = feedTradeKind(post);
            if (!kind.isEmpty())
                offered.insert(kind);
        }
        if (can("pnl") && feedHasPnl(post))
            offered.insert(QStringLiteral("pnl"));
    }
    QStringList kinds;
    // This list sets the order on screen and also what can be offered. Posts of kind "even", "win"
    // and "live" give live, then win, and the even one has no filter.
    for (const char* kind : {"live", "win", "loss", "pnl"})
        if (offered.contains(QLatin1String(kind)))
            kinds.append(QString::fromLatin1(kind));
    return kinds;
}

// Leaves out ids that have since joined the list by another way, such as the member's own post
// arriving both from the composer and as a live event.
int _QuenzarFeedPageState::freshCount() const
{
    int count = 0;
    for (const QString& id : _fresh)
        if (!find(id))
            ++count;
    return count;
}

// Puts a post just made into the list without a read, at the place it would have. When the current
// view would not show it, that view is left instead, and the read this starts brings the post.
void _QuenzarFeedPageState::posted(const Json& post)
{
    if (!current() || !post.is_object())
        return;
    // Returns after the switch, because showFollowing() has cleared the list and started a read.
    if (_following) {
        showFollowing(false);
        return;
    }
    if (!_topicFilter.isEmpty() && workspace::feedText(post, "topic") != _topicFilter) {
        filter(QString());
        return;
    }
    setState([&] {
        // The picks are cleared so that the new post is visible whatever symbol or kind it has.
        _symbol.clear();
        _kind.clear();
        const QString id = workspace::feedPostId(post);
        // Removes an earlier copy with the same id, so that a post that came in by a read does not
        // appear twice.
        std::erase_if(_posts, [&](const Json& held) { return workspace::feedPostId(held) == id; });
        auto at = _posts.begin();
        // A normal post goes below the pinned ones at the top: with P1, P2, A held, a new B gives
        // P1, P2, B, A. A pinned post goes to the very front.
        if (!workspace::feedFlag(post, "pinned"))
            while (at != _posts.end() && workspace::feedFlag(*at, "pinned"))
                ++at;
        _posts.insert(at, post);
        measure();
    });
}

// The pointer goes into _posts and is valid just until that list changes. Callers take what they
// need before a wait or a setState().
const Json* _QuenzarFeedPageState::find(const QString& id) const
{
    for (const Json& post : _posts)
        if (workspace::feedPostId(post) == id)
            return &post;
    return nullptr;
}

// Drops the text once the account or the page has changed, so one member's error is not shown to
// another.
void _QuenzarFeedPageState::showError(const QString& text)
{
    if (current())
        setState([&] { _error = text; });
}

// Merges fields into one held post. An unknown id or a value that is no object gives false and
// causes no rebuild.
bool _QuenzarFeedPageState::update(const QString& id, const Json& fields)
{
    if (!find(id) || !fields.is_object())
        return false;
    setState([&] { workspace::feedPatch(_posts, id, fields); });
    return true;
}

// --- Post actions ------------------------------------------------------------------------

FeedPostCardInputs _QuenzarFeedPageState::cardInputs(const Json& post, bool full, std::function<void()> reply)
{
    // The inputs describe the card as things stand now: an action left unset is one that is not
    // available. Each rebuild calls this again, which is how a button goes while its request runs
    // and returns afterwards.
    FeedPostCardInputs inputs;
    inputs.post = post;
    inputs.store = _store;
    inputs.full = full;
    inputs.setFeatures(_features);
    const QString id = workspace::feedPostId(post);
    QPointer<_QuenzarFeedPageState> self(this);
    // Every action finds the post again by its id when it runs, so a card
    // kept across answers never acts on a stale copy.
    auto later = [self](auto act) {
        // Wraps an action so that it does nothing once the state has gone. The state is passed in
        // as a reference, which keeps the bodies below from capturing it bare.
        return [self, act] {
            if (self)
                act(*self);
        };
    };
    if (!_liking.contains(id))
        inputs.onLike = later([id](_QuenzarFeedPageState& state) {
            QCoro::Task<void> liking = state.like(id);
            Q_UNUSED(liking);
        });
    // The card at the head of a thread brings its own reply action, which sets the focus to the
    // reply field. A card in the timeline opens the thread instead.
    inputs.onReply = reply ? std::move(reply) : later([id](_QuenzarFeedPageState& state) {
        QCoro::Task<void> opening = state.thread(id);
        Q_UNUSED(opening);
    });
    inputs.onOptions = later([id](_QuenzarFeedPageState& state) {
        QCoro::Task<void> options = state.postOptions(id);
        Q_UNUSED(options);
    });
    // A card inside a thread gets no symbol action, since the pick would filter the timeline
    // behind it.
    if (!full)
        inputs.onSymbol = [self](const QString& symbol) {
            if (self)
                self->pickSymbol(symbol);
        };
    if (!_voting.contains(id))
        inputs.onVote = [self, id](const QString& side) {
            if (!self)
                return;
            QCoro::Task<void> voting = self->vote(id, side);
            Q_UNUSED(voting);
        };
    // Whether a link exists is decided now, from this copy of the post, while the author is looked
    // up afresh at the click.
    if (hasProfile(post))
        inputs.onAuthor = later([id](_QuenzarFeedPageState& state) {
            if (const Json* held = state.find(id))
                state.openAuthor(*held);
        });
    inputs.onFollow = followOf(post);
    // The member's own posts cannot be reposted, and neither can one whose repost is still under
    // way.
    if (!workspace::feedFlag(post, "mine") && !_reposting.contains(id))
        inputs.onRepost = later([id](_QuenzarFeedPageState& state) {
            QCoro::Task<void> reposting = state.repost(id);
            Q_UNUSED(reposting);
        });
    inputs.onShare = [self, id](const QString& choice) {
        if (!self)
            return;
        QCoro::Task<std::optional<Json>> sharing = self->share(id, choice);
        Q_UNUSED(sharing);
    };
    inputs.onOpenPost = [self](const QString& postId) {
        if (!self || !self->_store || !self->_page)
            return;
        QCoro::Task<void> opening = openFeedPost(self->_page, *self->_store, postId);
        Q_UNUSED(opening);
    };
    inputs.onTrader = [self](const QString& traderId) {
        if (self)
            self->openTrader(traderId);
    };
    const Json reposter = post.is_object() ? post.value("repostedBy", Json()) : Json();
    if (reposter.is_object()) {
        // The id is copied out because the reposter record is local to this call.
        const QString reposterId = workspace::feedText(reposter, "id");
        inputs.onReposter = later([reposterId](_QuenzarFeedPageState& state) { state.openTrader(reposterId); });
    }
    return inputs;
}

// A thin entry into sendCount(), which likes and votes share because they differ just in the body
// and in the set of busy ids.
QCoro::Task<void> _QuenzarFeedPageState::like(QString id)
{
    QCoro::Task<void> sending = sendCount(std::move(id), false, {});
    co_await std::move(sending);
}

QCoro::Task<void> _QuenzarFeedPageState::vote(QString id, QString side)
{
    QCoro::Task<void> sending = sendCount(std::move(id), true, std::move(side));
    co_await std::move(sending);
}

QCoro::Task<void> _QuenzarFeedPageState::sendCount(QString id, bool vote, QString side)
{
    const Json* post = find(id);
    // Likes and votes are tracked apart, so a vote under way does not block a like on the same
    // post. A second click on the same action meets its id in the set and stops.
    QSet<QString>& busy = vote ? _voting : _liking;
    if (!post || !_store || busy.contains(id))
        co_return;
    busy.insert(id);
    // Built before setState(), after which the pointer to the post is no longer to be trusted. A
    // like sends the opposite of the present state, so a liked post asks for false; a vote also
    // passes the side held so far.
    const Json body = vote ? workspace::feedVoteBody(id, side, workspace::feedText(*post, "myVote"))
                           : workspace::feedLikeBody(id, !workspace::feedFlag(*post, "liked"));
    // Besides clearing the old error, this rebuilds the cards while the id is marked busy, which
    // takes the button away for the time of the request.
    setState([this] { _error.clear(); });
    QPointer<_QuenzarFeedPageState> self(this);
    QPointer<workspace::VelkStore> store = _store;
    QString failure;
    std::optional<Json> answer;
    try {
        QCoro::Task<Json> sending = store->api().post(workspace::feedPath, body);
        answer = co_await std::move(sending);
    } catch (const std::exception& error) {
        failure = feedFailureText(error);
    }
    if (!self)
        co_return;
    // The answer and the freed button make one change, so the card is
    // built once for it.
    const bool shown = current();
    // The id is freed even when the account has changed, or the button would stay gone for good.
    // Just the error text depends on the account still being the same.
    setState([&] {
        (vote ? _voting : _liking).remove(id);
        if (answer && answer->is_object())
            workspace::feedPatch(_posts, id, *answer);
        if (shown && !failure.isEmpty())
            _error = failure;
    });
}

// Reposts through a dialog on the page. The id stays in _reposting from before the dialog until
// its answer, so the card offers no second repost meanwhile.
QCoro::Task<void> _QuenzarFeedPageState::repost(QString id)
{
    const Json* post = find(id);
    if (!post || !_store || !_page || _reposting.contains(id))
        co_return;
    // The post is copied because the change on the next line and the wait after it may both alter
    // the list the pointer leads into.
    const Json copy = *post;
    setState([&] { _reposting.insert(id); });
    QPointer<_QuenzarFeedPageState> self(this);
    QCoro::Task<std::optional<Json>> sending = feedRepost(_page, *_store, copy);
    const std::optional<Json> answer = co_await std::move(sending);
    if (!self)
        co_return;
    // This rebuild still finds the id marked as reposting; the empty change below rebuilds once
    // more after it is freed, which brings the button back.
    if (answer)
        update(id, *answer);
    _reposting.remove(id);
    if (current())
        setState([] {});
}

// Runs the chosen way of sharing and returns its answer to the caller as well as patching the post
// with it. A missing post, store or page gives an empty result.
QCoro::Task<std::optional<Json>> _QuenzarFeedPageState::share(QString id, QString choice)
{
    const Json* post = find(id);
    if (!post || !_store || !_page)
        co_return std::nullopt;
    QPointer<_QuenzarFeedPageState> self(this);
    // A share that quotes the post creates a new one, which goes through posted() like a post from
    // the composer.
    FeedQuoted onQuoted = [self](const Json& quote) {
        if (self)
            self->posted(quote);
    };
    QCoro::Task<std::optional<Json>> sharing =
        feedShareChosen(_page, *_store, *post, std::move(choice), _features, std::move(onQuoted));
    std::optional<Json> answer = co_await std::move(sharing);
    if (self && answer)
        update(id, *answer);
    co_return answer;
}

QCoro::Task<void> _QuenzarFeedPageState::postOptions(QString id)
{
    const Json* post = find(id);
    if (!post || !_store || !_page || !_openers.options)
        co_return;
    // Read before the wait and kept, because the post may be gone from the list by the time the
    // dialog answers.
    const bool own = workspace::feedFlag(*post, "mine");
    QPointer<_QuenzarFeedPageState> self(this);
    QCoro::Task<std::optional<Json>> asking = _openers.options(_page, *_store, _owner, id, own);
    const std::optional<Json> result = co_await std::move(asking);
    if (!self || !current())
        co_return;
    // A block can affect many posts, so the whole timeline is read again. Any other answer about
    // the member's own post takes just that post out of the list.
    if (result && workspace::feedFlag(*result, "blocked")) {
        QCoro::Task<void> reading = load();
        co_await std::move(reading);
    } else if (result && own) {
        setState([&] {
            std::erase_if(_posts, [&](const Json& held) { return workspace::feedPostId(held) == id; });
        });
    }
}

// Gives a follow action, or an empty function when a button would make no sense: no id on either
// side, one's own post, no known follow state, a request under way, or an author already followed.
std::function<void()> _QuenzarFeedPageState::followOf(const Json& post)
{
    const QString author = workspace::feedAuthorId(post);
    const std::optional<bool> known = workspace::feedAuthorFollowing(post);
    if (_authorId.isEmpty() || author.isEmpty() || author == _authorId || workspace::feedFlag(post, "mine") || !known
        || !_follows || _follows->busy(author) || _follows->following(author, *known))
        return {};
    QPointer<_QuenzarFeedPageState> self(this);
    return [self, author] {
        if (!self || !self->_store || !self->_page)
            return;
        // Always asks for true, since the button is not offered for an author who is already
        // followed.
        QCoro::Task<std::optional<Json>> following = setTraderFollowing(self->_page, *self->_store, author, true);
        Q_UNUSED(following);
    };
}

// One's own posts may lack an author id, so the "mine" flag is enough for them, and openAuthor()
// then uses the member's own id.
bool _QuenzarFeedPageState::hasProfile(const Json& post) const
{
    return !_authorId.isEmpty() && (workspace::feedFlag(post, "mine") || !workspace::feedAuthorId(post).isEmpty());
}

void _QuenzarFeedPageState::openAuthor(const Json& post)
{
    openTrader(workspace::feedFlag(post, "mine") ? _authorId : workspace::feedAuthorId(post));
}

// An empty id is ignored here, so callers can pass on whatever a record holds.
void _QuenzarFeedPageState::openTrader(const QString& id)
{
    if (id.isEmpty() || !_store || !_page)
        return;
    QCoro::Task<void> opening = openTraderProfile(_page, *_store, id);
    Q_UNUSED(opening);
}

// Opens the full view of one post. Most of it works from values copied now, while the counts, the
// head card and the live events keep it tied to this state as long as it is open.
QCoro::Task<void> _QuenzarFeedPageState::thread(QString id)
{
    const Json* post = find(id);
    if (!post || !_store || !_page || !_openers.full)
        co_return;
    QPointer<_QuenzarFeedPageState> self(this);
    FeedThreadInputs inputs;
    inputs.store = _store;
    inputs.owner = _owner;
    inputs.selfId = _authorId;
    inputs.post = *post;
    // A new comment count goes back into the held post, so the card in the timeline agrees with
    // the thread.
    inputs.onCount = [self, id](qint64 count) {
        if (self)
            self->update(id, Json{{"commentCount", count}});
    };
    inputs.onBlocked = [self] {
        if (!self)
            return;
        QCoro::Task<void> reading = self->load();
        Q_UNUSED(reading);
    };
    inputs.badges = can("badges");
    inputs.decorations = can("decorations");
    inputs.mediaOn = can("media");
    if (!_authorId.isEmpty())
        inputs.onAuthor = [self](const Json& author) {
            if (self)
                self->openAuthor(author);
        };
    inputs.mentionsOn = workspace::FeedSelf::of(*_store).mentions();
    // The head card is built from the post held at that moment, so it shows the latest likes and
    // votes. Null tells the thread that the post is no longer in the list.
    inputs.headCard = [self, id](std::function<void()> focusReply) -> QWidget* {
        const Json* held = self ? self->find(id) : nullptr;
        if (!held)
            return nullptr;
        return new FeedPostCard(self->cardInputs(*held, true, std::move(focusReply)));
    };
    // setState() bumps this revision after each change, and the thread is given it as the source
    // for its head card. The state owns the object, so the thread must not outlive it.
    inputs.headSource = _revision.get();
    // The thread hears the live events of the chat in scope while it is open.
    inputs.events = _chat;
    // The inputs are captured by value, because the builder is handed to the opener and they would
    // otherwise be locals of this coroutine.
    std::function<QWidget*(QWidget*)> builder = [inputs](QWidget* parent) -> QWidget* {
        return new FeedThread(inputs, parent);
    };
    QCoro::Task<QVariant> opening = _openers.full(_page, std::move(builder));
    co_await std::move(opening);
}

// --- Live events ----------------------------------------------------------------------------

void _QuenzarFeedPageState::bindChat()
{
    // Finds the chat in scope and listens to it in place of the one before. It can be called again
    // whenever the scope may have changed, and the same chat is left as it is.
    if (!_mounted)
        return;
    chat::ChatController* found = _page ? ChatScope::read(_page) : nullptr;
    if (found == _chat)
        return;
    // The old connections go before the new ones are stored, or events of the earlier chat would
    // still arrive with no handle left to cut them.
    disconnect(_events);
    disconnect(_liveWatch);
    _chat = found;
    if (found) {
        _events = connect(found, &chat::ChatController::feedEvent, this, &_QuenzarFeedPageState::onEvent);
        _liveWatch = connect(found, &chat::ChatController::feedLiveChanged, this, &_QuenzarFeedPageState::onLive);
    }
    // No chat counts as not live. A rebuild is caused just when the value really changes.
    const bool live = found && found->feedLive();
    if (live != _live)
        setState([&] { _live = live; });
}

void _QuenzarFeedPageState::onLive()
{
    const bool live = _chat && _chat->feedLive();
    if (live != _live && _mounted)
        setState([&] { _live = live; });
}

// Applies one live event. Counts and trades are patched into the held post, a new post is merely
// noted for the notice, and broader changes wait for a timer. Events about posts not held are
// ignored by update().
void _QuenzarFeedPageState::onEvent(const Json& event)
{
    if (!current() || !event.is_object())
        return;
    const QString kind = workspace::feedString(event, "kind");
    const QString id = workspace::feedText(event, "post");
    if (kind == u"likes") {
        // While the member's own like is on its way the event is skipped, so a pushed count does
        // not change the card under it; the answer to that request is patched in when it comes.
        // Votes below do the same.
        if (!_liking.contains(id))
            update(id, Json{{"likeCount", workspace::feedCount(event, "likeCount")}});
    } else if (kind == u"comments") {
        update(id, Json{{"commentCount", workspace::feedCount(event, "commentCount")}});
    } else if (kind == u"votes") {
        if (!_voting.contains(id))
            update(id, Json{{"bullCount", workspace::feedCount(event, "bullCount")},
                            {"bearCount", workspace::feedCount(event, "bearCount")}});
    } else if (kind == u"trade") {
        const Json trade = event.value("trade", Json());
        if (trade.is_object())
            update(id, Json{{"trade", trade}});
    } else if (kind == u"post") {
        // New posts are announced just for the full timeline or for a matching topic. In the other
        // two views the event does not tell whether the post belongs there.
        if (id.isEmpty() || _mine || _following || find(id))
            return;
        if (!_topicFilter.isEmpty() && workspace::feedText(event, "topic") != _topicFilter)
            return;
        // A set, so the same post announced twice counts once. The list itself stays still until
        // the member asks for the new posts.
        setState([&] { _fresh.insert(id); });
    } else if (kind == u"stories") {
        if (can("stories") && !_storyTimer)
            startTimer(_storyTimer, &_QuenzarFeedPageState::storyFired);
    } else if (kind == u"changed") {
        // A timer already running covers this event too, so a burst of ten changes ends in one
        // read.
        if (!_reloadTimer)
            startTimer(_reloadTimer, &_QuenzarFeedPageState::reloadFired);
    }
}

void _QuenzarFeedPageState::startTimer(std::unique_ptr<platform::Timer>& slot,
                                       void (_QuenzarFeedPageState::*fired)())
{
    // Starts a one-shot timer in the given slot, and the filled slot is what marks a read as
    // pending. The timers come from the API object, not from Qt directly.
    if (!_store)
        return;
    slot = _store->api().timers().createTimer();
    slot->setSingleShot(true);
    connect(slot.get(), &platform::Timer::timeout, this, fired);
    // The random part spreads the reads of many clients that hear the same event. With a delay of
    // 1000 and a spread of 500, the wait would be 1000 to 1499 milliseconds.
    slot->start(reloadDelayMs + qint64(_random(reloadSpreadMs)));
}

void _QuenzarFeedPageState::reloadFired()
{
    // The timer is released after its signal has returned.
    if (_reloadTimer)
        _reloadTimer.release()->deleteLater();
    if (!current())
        return;
    // A read now would drop the older pages the member has scrolled to, or overtake one under way,
    // so just the notice of an update is set. A later plain read clears it.
    if (_appended || _loading) {
        setState([this] { _updated = true; });
        return;
    }
    QCoro::Task<void> reading = load();
    Q_UNUSED(reading);
}

void _QuenzarFeedPageState::storyFired()
{
    // Emptying the slot lets the next event start a new timer. The object itself is deleted later,
    // because its signal is still running.
    if (_storyTimer)
        _storyTimer.release()->deleteLater();
    if (!current())
        return;
    // Reads the book again even when it is loaded, since the event said that the stories changed.
    if (workspace::FeedStoryBook* book = stories()) {
        QCoro::Task<void> storyLoad = book->load();
        Q_UNUSED(storyLoad);
    }
}

QCoro::Task<void> _QuenzarFeedPageState::showFresh()
{
    // Loads the first page, which also clears the noted posts, and jumps to the top when the read
    // is over. Jumping earlier would show the old list.
    QPointer<_QuenzarFeedPageState> self(this);
    QCoro::Task<void> reading = load();
    co_await std::move(reading);
    if (self && self->current())
        Q_EMIT self->jumpTop();
}

} // namespace velk::ui

#include "moc_quenzar_feed_page_state.cpp"
