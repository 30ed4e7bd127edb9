/*
 * Drives a whole feed page against a fake server and checks its state, its cards and the requests
 * it sends. A case fills reads and writes with scripted answers, calls open(), then acts through
 * the page state, the callbacks of a card or events emitted by the chat controller. The handler
 * installed in init() looks up the answers when a request arrives, so a case can replace them
 * between two steps. Delays in the answers and the manual clock hold open the moments that the
 * checks look into. withChat() has to come before open() for the page to be created under a chat
 * scope.
 */
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/chat/chat_controller.h"
#include "workspace/core/feed/feed_post_record.h"
#include "workspace/core/feed/feed_requests.h"
#include "workspace/core/feed/feed_text.h"
#include "workspace/core/models/json.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/core/trader_social/trader_follows.h"
#include "workspace/ui/chat/chat_scope.h"
#include "workspace/ui/components/layouts/refresh_list.h"
#include "workspace/ui/components/overlays/snack_bar.h"
#include "workspace/ui/feed/quenzar_feed_posts.h"
#include "workspace/ui/feed/quenzar_feed_thread.h"
#include "workspace/ui/feed_page/feed_page_parts.h"
#include "workspace/ui/feed_page/quenzar_feed_page.h"
#include "workspace/ui/trader_social/trader_screens.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;
using velk::Json;
using velk::testing::awaitTask;
using velk::testing::RecordedRequest;
using velk::testing::ScriptedReply;
using velk::testing::StoreFixture;
using velk::ui::_QuenzarFeedPageState;
using velk::ui::QuenzarFeedOpeners;
using velk::ui::QuenzarFeedPage;

namespace {

// Fields in extra replace the defaults, so a case names only what it is about. The author id is
// always derived from the post id, as t-a for post a, unless extra overrides it.
Json feedPost(const std::string& id, Json extra = Json::object())
{
    Json post{{"id", id}, {"author", "Trader " + id}, {"authorId", "t-" + id}, {"topic", "idea"}, {"body", "Words of " + id},
              {"likeCount", 0}, {"liked", false}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        post[it.key()] = it.value();
    return post;
}

// Wraps items in the shape of a timeline answer. An empty cursor means there is no older page,
// which hides the feed-older button.
Json feedAnswer(Json items, const std::string& cursor = {}, Json features = Json::object())
{
    return Json{{"items", std::move(items)}, {"nextCursor", cursor}, {"author", "Ana Lee"}, {"authorId", "t-me"},
                {"authorAvatar", "teal"}, {"features", std::move(features)}};
}

// The ids are the prefix and a running number, so posts(2, "q") gives q0 and q1. A different
// prefix keeps two answers from sharing ids, which matters because paging merges by id.
Json posts(int count, const std::string& prefix = "p")
{
    Json items = Json::array();
    for (int i = 0; i < count; ++i)
        items.push_back(feedPost(prefix + std::to_string(i)));
    return items;
}

// The delay holds back the head of the reply, giving a case time to look at the page while the
// request is still under way.
ScriptedReply jsonReply(const Json& body, int status = 200, int delayMs = 0)
{
    ScriptedReply reply = ScriptedReply::json(status, velk::models::encodeJson(body));
    reply.headDelayMs = delayMs;
    return reply;
}

} // namespace

class TestFeedPage : public QObject {
    Q_OBJECT

    StoreFixture f;
    // The timeline reads answer in order; the last one repeats.
    QList<ScriptedReply> reads;
    // The write answers by action; a missing action answers {}.
    QHash<QString, ScriptedReply> writes;
    // Stands in for the random number of the page: open() passes a function that returns r, capped
    // at bound - 1. This makes the reload delay predictable.
    quint32 r = 1234;
    QList<QString> composed;

    // A chat controller in a scope above the page, when a test asks for one.
    std::unique_ptr<velk::chat::ChatController> controller;
    std::unique_ptr<QWidget> holder;
    std::unique_ptr<QuenzarFeedPage> page;

    // Call it before open(), which passes holder as the parent of the page; the page finds the
    // controller through the ChatScope placed on that parent. The scope is given holder as its
    // parent and goes away with it.
    void withChat()
    {
        controller = std::make_unique<velk::chat::ChatController>(*f.store);
        holder = std::make_unique<QWidget>();
        new velk::ui::ChatScope(controller.get(), holder.get());
    }

    // Reads and writes share one path, so the method tells them apart. The order of arrival is
    // kept, and last() is the newest read.
    QList<RecordedRequest> timelineReads() const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest& request : f.fake.requestsTo(velk::workspace::feedPath))
            if (request.method == "GET")
                found.append(request);
        return found;
    }

    // Returns the decoded bodies in the order they were sent, for comparison with the exact JSON
    // expected.
    QList<Json> writesSent() const
    {
        QList<Json> found;
        for (const RecordedRequest& request : f.fake.requestsTo(velk::workspace::feedPath))
            if (request.method == "POST")
                found.append(velk::models::decodeJson(request.body));
        return found;
    }

    // The reference belongs to the current page, so it is valid only after a page is built and
    // until cleanup().
    _QuenzarFeedPageState& state() const { return page->state(); }

    // Returns once the first read has ended. Cases that need to see that read in flight, such as
    // olderReadIsDropped(), build the page themselves.
    void open(QuenzarFeedOpeners openers = QuenzarFeedOpeners::standard())
    {
        page = std::make_unique<QuenzarFeedPage>(*f.store, [this](quint32 bound) { return std::min(r, bound - 1); },
                                                 std::move(openers), QuenzarFeedPage::defaultSupportEmail, holder.get());
        page->resize(800, 900);
        if (holder)
            holder->show();
        page->show();
        QTRY_VERIFY(!state().loading());
    }

    // Waits for the read in flight to end. It returns at once if no read has begun, so it belongs
    // directly after a call that starts one.
    void settle() { QTRY_VERIFY(!state().loading()); }

    QAbstractButton* button(const QString& key) const { return page->findChild<QAbstractButton*>(key); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }

    // Qt Test runs this before each test function and each data row, so answers, requests and
    // sign-in never carry over from one to the next.
    void init()
    {
        f.reset();
        f.signIn();
        reads.clear();
        writes.clear();
        r = 1234;
        f.fake.onRequest([this](const RecordedRequest& request) -> std::optional<ScriptedReply> {
            // Other paths are not answered here; the empty result passes them back to the fake
            // server.
            if (request.path != velk::workspace::feedPath)
                return std::nullopt;
            if (request.method == "POST") {
                const Json body = velk::models::decodeJson(request.body);
                const QString action = QString::fromStdString(body.value("action", std::string()));
                // An action without a scripted answer gets an empty object with status 200, so a
                // write succeeds unless the case says otherwise.
                return writes.contains(action) ? writes.value(action) : jsonReply(Json::object());
            }
            if (reads.isEmpty())
                return jsonReply(feedAnswer(Json::array()));
            // Answers are used up until one is left, and that one is kept for later reads. With no
            // answer scripted, the branch above serves an empty feed.
            return reads.size() > 1 ? reads.takeFirst() : reads.first();
        });
    }

    // The order matters. The page may be a child of holder, and deleting holder first would delete
    // the page that the unique_ptr still owns. The controller goes last because the scope inside
    // holder was given a pointer to it.
    void cleanup()
    {
        page.reset();
        holder.reset();
        controller.reset();
    }

    // Few posts on the unfiltered timeline invite with start tiles; a
    // filtered read leaves the measure as it was.
    void fewPosts()
    {
        reads = {jsonReply(feedAnswer(Json::array()))};
        open();
        QVERIFY(state().few());

        reads = {jsonReply(feedAnswer(posts(7)))};
        awaitTask(state().load());
        QVERIFY(!state().few());

        // Five posts with a cursor are not few, because the cursor says that older ones exist.
        reads = {jsonReply(feedAnswer(posts(5), "c1"))};
        awaitTask(state().load());
        QVERIFY(!state().few());

        // few() is false going into this read. If the two filtered posts were measured, it could
        // turn true, so an unchanged value shows that the filter was respected.
        reads = {jsonReply(feedAnswer(Json::array({feedPost("m1", {{"mine", true}}), feedPost("m2", {{"mine", true}})})))};
        state().showMine(true);
        settle();
        QCOMPARE(state().posts().size(), size_t(2));
        QVERIFY(!state().few());
        QCOMPARE(timelineReads().last().queryValue(u"mine"_s), u"1"_s);
    }

    // A failed read must lose nothing: the three posts and the cursor c1 stay, so paging can go
    // on, and the sentence from the error body is shown in the feed-error line.
    void failedReadKeepsPostsAndCursor()
    {
        reads = {jsonReply(feedAnswer(posts(3), "c1"))};
        open();
        reads = {jsonReply(Json{{"error", "The feed is resting."}}, 503)};
        awaitTask(state().load());
        QCOMPARE(state().posts().size(), size_t(3));
        QCOMPARE(state().before(), u"c1"_s);
        QCOMPARE(state().error(), u"The feed is resting."_s);
        auto* line = page->findChild<QWidget*>(u"feed-error"_s);
        QVERIFY(line && line->isVisible());
        QVERIFY(!state().loading());
    }

    // The desktop pull (F5, Ctrl+R, the wheel past the top) reads the first
    // page again while the old posts stay.
    void pullToRefreshReads()
    {
        // The second answer is delayed by 200 ms. In that window the page is loading, still shows
        // the two old cards and hides the button for older posts; afterwards the three new cards
        // replace them.
        reads = {jsonReply(feedAnswer(posts(2))), jsonReply(feedAnswer(posts(3, "n")), 200, 200)};
        open();
        const int readsBefore = timelineReads().size();
        QVERIFY(page->list()->trigger());
        QTRY_COMPARE(timelineReads().size(), readsBefore + 1);
        QVERIFY(state().loading());
        QCOMPARE(page->cards().size(), 2);
        QVERIFY(!button(u"feed-older"_s)->isVisible());
        settle();
        QCOMPARE(page->cards().size(), 3);
    }

    // A slow first read that ends after a quick second one is dropped.
    void olderReadIsDropped()
    {
        reads = {jsonReply(feedAnswer(posts(1, "old")), 200, 400), jsonReply(feedAnswer(posts(2, "new")))};
        page = std::make_unique<QuenzarFeedPage>(*f.store);
        // The first read must have reached the server before the filter starts the second, because
        // answers are handed out in order of arrival. Otherwise the quick answer could go to the
        // wrong read.
        QVERIFY(f.fake.waitForRequests(1));
        state().filter(u"idea"_s);
        QTRY_COMPARE(timelineReads().size(), 2);
        QTRY_VERIFY(!state().loading());
        // The first answer comes after 400 ms, so 600 ms are enough for it to arrive and be
        // ignored. Without this wait the checks could pass before the late answer had its chance
        // to overwrite the posts.
        QTest::qWait(600);
        QCOMPARE(state().posts().size(), size_t(2));
        QCOMPARE(velk::workspace::feedPostId(state().posts().front()), u"new0"_s);
    }

    void olderPagesAppendOnce()
    {
        // The pages overlap in post b, as happens when the feed moves between two reads. Appending
        // must skip the known id, leaving a, b and c. The second answer has no cursor, so the
        // button disappears.
        reads = {jsonReply(feedAnswer(Json::array({feedPost("a"), feedPost("b")}), "c1")),
                 jsonReply(feedAnswer(Json::array({feedPost("b"), feedPost("c")})))};
        open();
        QVERIFY(button(u"feed-older"_s)->isVisible());
        button(u"feed-older"_s)->click();
        settle();
        QCOMPARE(timelineReads().last().queryValue(u"before"_s), u"c1"_s);
        QCOMPARE(state().posts().size(), size_t(3));
        QVERIFY(state().appended());
        QVERIFY(!button(u"feed-older"_s)->isVisible());
    }

    void scopeAndFilters()
    {
        Json trade{{"state", "closed"}, {"side", "buy"}, {"symbol", "EURUSD"}, {"open", 1.1}, {"close", 1.2},
                   {"result", "even"}};
        // A copy of the even trade that differs only in its result. A chip is offered for win but
        // not for even, although a post with each result is loaded.
        Json win = trade;
        win["result"] = "win";
        reads = {jsonReply(feedAnswer(Json::array({feedPost("a", {{"symbol", "EURUSD"}, {"trade", trade}}),
                                                   feedPost("b", {{"symbol", "XAUUSD"}, {"trade", win}})}),
                                      {}, Json{{"trades", true}}))};
        open();
        QVERIFY(!button(u"feed-filter-even"_s));
        QVERIFY(button(u"feed-filter-win"_s));
        // The kind filter narrows the loaded posts without asking the server: shown() drops to
        // one.
        button(u"feed-filter-win"_s)->click();
        QCOMPARE(state().kind(), u"win"_s);
        QCOMPARE(state().shown().size(), size_t(1));

        // My posts keeps the market and kind filters.
        state().pickSymbol(u"XAUUSD"_s);
        reads = {jsonReply(feedAnswer(Json::array(), {}, Json{{"trades", true}}))};
        button(u"feed-mine"_s)->click();
        QVERIFY(state().mine());
        QCOMPARE(state().kind(), u"win"_s);
        QCOMPARE(state().symbol(), u"XAUUSD"_s);
        settle();
        // The selected kind keeps its chip with no post left to offer it.
        QVERIFY(state().kindsOnOffer().isEmpty());
        QVERIFY(button(u"feed-filter-win"_s));
        auto* market = page->findChild<velk::ui::FeedFilterChip*>(u"feed-symbol-filter"_s);
        QVERIFY(market);
        QCOMPARE(market->deleteButton()->toolTip(), u"Show every market"_s);

        // Following turns My posts off and clears the market and kind.
        state().showFollowing(true);
        QVERIFY(!state().mine());
        QVERIFY(state().symbol().isEmpty());
        QVERIFY(state().kind().isEmpty());
        settle();
        QCOMPARE(timelineReads().last().queryValue(u"following"_s), u"1"_s);
        QVERIFY(!timelineReads().last().query.hasQueryItem(u"mine"_s));
        QVERIFY(!button(u"feed-mine"_s));
        QVERIFY(page->findChild<QWidget*>(u"feed-following-empty"_s));

        // Tapping the selected topic chip reads nothing.
        const int readsBefore = timelineReads().size();
        button(u"feed-topic-all"_s)->click();
        // Nothing signals that a request was not sent, so a short wait gives an unwanted one time
        // to arrive before counting.
        QTest::qWait(50);
        QCOMPARE(timelineReads().size(), readsBefore);
    }

    // Each row combines a scope and a topic with the sentence an empty feed must show. A topic
    // inside Following changes the wording from posts to the name of the topic.
    void emptyStates_data()
    {
        QTest::addColumn<QString>("topic");
        QTest::addColumn<bool>("following");
        QTest::addColumn<bool>("mine");
        QTest::addColumn<QString>("text");
        QTest::newRow("everyone") << QString() << false << false << u"No posts yet. Start the conversation."_s;
        QTest::newRow("mine") << QString() << false << true << u"You have not posted yet."_s;
        QTest::newRow("following") << QString() << true << false << u"No posts from traders you follow yet"_s;
        QTest::newRow("following topic") << u"question"_s << true << false
                                         << u"No question from traders you follow yet"_s;
    }

    void emptyStates()
    {
        QFETCH(QString, topic);
        QFETCH(bool, following);
        QFETCH(bool, mine);
        QFETCH(QString, text);
        // No reads are scripted, so each request gets the empty feed from init().
        open();
        if (following)
            state().showFollowing(true);
        if (mine)
            state().showMine(true);
        if (!topic.isEmpty())
            state().filter(topic);
        settle();
        bool found = false;
        // Only a visible label counts, since a hidden one with the right text would not be seen by
        // the member.
        for (QLabel* label : page->findChildren<QLabel*>())
            found = found || (label->isVisible() && label->text() == text);
        QVERIFY2(found, qPrintable(text));
    }

    void posted()
    {
        reads = {jsonReply(feedAnswer(Json::array({feedPost("pin", {{"pinned", true}}), feedPost("a")})))};
        open();
        // A new post goes behind the pinned ones: with pin at index 0, n1 lands at index 1. The
        // pinned n2 then goes in front of pin, and the first card must follow.
        state().posted(feedPost("n1"));
        QCOMPARE(velk::workspace::feedPostId(state().posts()[1]), u"n1"_s);
        state().posted(feedPost("n2", {{"pinned", true}}));
        QCOMPARE(velk::workspace::feedPostId(state().posts()[0]), u"n2"_s);
        QCOMPARE(page->cards().first()->objectName(), u"n2"_s);

        // With a question filter a published idea clears it and reads again.
        state().filter(u"question"_s);
        settle();
        // Counted after the filter's own read has ended, so the one extra read can only come from
        // posted().
        const int readsBefore = timelineReads().size();
        state().posted(feedPost("n3", {{"topic", "idea"}}));
        QVERIFY(state().topicFilter().isEmpty());
        settle();
        QCOMPARE(timelineReads().size(), readsBefore + 1);
        QVERIFY(!timelineReads().last().query.hasQueryItem(u"topic"_s));

        // In Following, publishing switches to Everyone and reads.
        state().showFollowing(true);
        settle();
        state().posted(feedPost("n4"));
        QVERIFY(!state().following());
        settle();
        QVERIFY(!timelineReads().last().query.hasQueryItem(u"following"_s));
    }

    // The count changes only with the answer; a live count for the post in
    // flight is ignored; the button is off meanwhile.
    void likeWaitsForTheAnswer()
    {
        reads = {jsonReply(feedAnswer(Json::array({feedPost("a", {{"likeCount", 3}})})))};
        writes[u"like"_s] = jsonReply(Json{{"liked", true}, {"likeCount", 4}}, 200, 300);
        withChat();
        open();
        QCOMPARE(state().chat(), controller.get());

        // The card is expected to be built twice, once when the like starts and once when the
        // answer arrives. The ignored live event must not add a build.
        const int builds = page->cardBuilds();
        // The card is looked up by id for each check instead of being kept in a variable, because
        // a rebuild may replace it.
        page->card(u"a"_s)->inputs().onLike();
        QVERIFY(state().liking(u"a"_s));
        QVERIFY(!page->card(u"a"_s)->inputs().onLike);
        // Arrives within the 300 ms the answer is held back. The count stays at 3, and the 4 from
        // the answer then wins over this 9.
        Q_EMIT controller->feedEvent(Json{{"kind", "likes"}, {"post", "a"}, {"likeCount", 9}});
        QCOMPARE(velk::workspace::feedCount(state().posts().front(), "likeCount"), 3);
        QTRY_VERIFY(!state().liking(u"a"_s));
        QCOMPARE(velk::workspace::feedCount(state().posts().front(), "likeCount"), 4);
        QVERIFY(page->card(u"a"_s)->inputs().onLike);
        // The request carries the wanted state, liked true, and not a plain toggle.
        QCOMPARE(writesSent().last(), (Json{{"action", "like"}, {"postId", "a"}, {"liked", true}}));
        // Only the one card was built again (busy, then answered).
        QCOMPARE(page->cardBuilds(), builds + 2);
    }

    // The refused like leaves the count at 3, puts the server's sentence into error() and gives
    // the button back, so the member can try again.
    void failedLikeShowsItsSentence()
    {
        reads = {jsonReply(feedAnswer(Json::array({feedPost("a", {{"likeCount", 3}})})))};
        writes[u"like"_s] = jsonReply(Json{{"error", "Likes are paused."}}, 429);
        open();
        page->card(u"a"_s)->inputs().onLike();
        QTRY_VERIFY(!state().liking(u"a"_s));
        QCOMPARE(state().error(), u"Likes are paused."_s);
        QCOMPARE(velk::workspace::feedCount(state().posts().front(), "likeCount"), 3);
        QVERIFY(page->card(u"a"_s)->inputs().onLike);
    }

    // The post comes with the member's vote on bull, so choosing bull again means withdrawing it
    // and sends a null side. The answer clears myVote, and choosing bear after that sends bear as
    // a fresh vote.
    void voteWithdrawsTheChosenSide()
    {
        reads = {jsonReply(feedAnswer(Json::array({feedPost("a", {{"myVote", "bull"}})}), {}, Json{{"votes", true}}))};
        writes[u"vote"_s] = jsonReply(Json{{"myVote", ""}, {"bullCount", 0}});
        open();
        page->card(u"a"_s)->inputs().onVote(u"bull"_s);
        QTRY_VERIFY(!state().voting(u"a"_s));
        QVERIFY(writesSent().last()["side"].is_null());
        page->card(u"a"_s)->inputs().onVote(u"bear"_s);
        QTRY_VERIFY(!state().voting(u"a"_s));
        QCOMPARE(writesSent().last()["side"], "bear");
    }

    void followOffers()
    {
        // Following is offered only where authorFollowing is a real boolean and the post is
        // someone else's. The text "yes" in nobool therefore offers nothing, and the member's own
        // post offers no repost either.
        reads = {jsonReply(feedAnswer(Json::array({feedPost("own", {{"mine", true}, {"authorId", "t-me"}}),
                                                   feedPost("nobool", {{"authorFollowing", "yes"}}),
                                                   feedPost("other", {{"authorFollowing", false}})})))};
        writes[u"follow"_s] = jsonReply(Json{{"error", "Following is paused."}}, 503);
        open();
        QVERIFY(!page->card(u"own"_s)->inputs().onFollow);
        QVERIFY(!page->card(u"own"_s)->inputs().onRepost);
        QVERIFY(!page->card(u"nobool"_s)->inputs().onFollow);
        QVERIFY(page->card(u"other"_s)->inputs().onRepost);
        QVERIFY(page->card(u"other"_s)->inputs().onFollow);

        page->card(u"other"_s)->inputs().onFollow();
        velk::workspace::TraderFollows& follows = velk::workspace::TraderFollows::of(*f.store);
        // The follow shows at once, before the server has answered: following() says true although
        // false is passed in. While the request is busy the card offers no second follow.
        QVERIFY(follows.following(u"t-other"_s, false));
        QVERIFY(!page->card(u"other"_s)->inputs().onFollow);
        QTRY_VERIFY(!follows.busy(u"t-other"_s));
        // The refusal takes the early change back, shows the server's sentence in the snack bar
        // and offers the follow again.
        QVERIFY(!follows.following(u"t-other"_s, false));
        QCOMPARE(writesSent().last(), (Json{{"action", "follow"}, {"traderId", "t-other"}}));
        velk::ui::VelkSnackBar* snack = velk::ui::VelkSnackBar::showing(page.get());
        QVERIFY(snack);
        QCOMPARE(snack->text(), u"Following is paused."_s);
        QVERIFY(page->card(u"other"_s)->inputs().onFollow);
    }

    void optionsBlockOrDelete()
    {
        std::optional<Json> answer;
        QuenzarFeedOpeners openers = QuenzarFeedOpeners::standard();
        // Replaces the options dialog with a coroutine that returns whatever answer holds at that
        // moment, so each step below sets answer before calling postOptions().
        openers.options = [&answer](QWidget*, velk::workspace::VelkStore&, QString, QString,
                                    bool) -> QCoro::Task<std::optional<Json>> { co_return answer; };
        reads = {jsonReply(feedAnswer(Json::array({feedPost("own", {{"mine", true}}), feedPost("b")})))};
        open(openers);

        const int readsBefore = timelineReads().size();
        // For the member's own post an ok answer removes the post from the loaded list, without
        // another read.
        answer = Json{{"ok", true}};
        awaitTask(state().postOptions(u"own"_s));
        QCOMPARE(state().posts().size(), size_t(1));
        QVERIFY(!page->card(u"own"_s));
        QCOMPARE(timelineReads().size(), readsBefore);

        // After a block the page reads again instead of removing one post, since the loaded list
        // may hold others by the same author.
        answer = Json{{"blocked", true}};
        awaitTask(state().postOptions(u"b"_s));
        QCOMPARE(timelineReads().size(), readsBefore + 1);
    }

    // The thread's head is this page's card of the post, in full, and it
    // follows every change of the page.
    void threadHeadFollowsThePage()
    {
        std::unique_ptr<QWidget> opened;
        QuenzarFeedOpeners openers = QuenzarFeedOpeners::standard();
        // Takes the place of the full-screen route: it builds the thread without a parent and
        // keeps it in opened, where the case can search it.
        openers.full = [&opened](QWidget*, std::function<QWidget*(QWidget*)> builder) -> QCoro::Task<QVariant> {
            opened.reset(builder(nullptr));
            co_return QVariant();
        };
        reads = {jsonReply(feedAnswer(Json::array({feedPost("a", {{"likeCount", 3}})})))};
        open(openers);
        page->card(u"a"_s)->inputs().onReply();
        QTRY_VERIFY(qobject_cast<velk::ui::FeedThread*>(opened.get()));
        // Looks for a card drawn in full whose post has the given like count. The lookup runs anew
        // at each try, so it also finds a head that was rebuilt in the meantime.
        auto headWith = [&opened](qint64 likes) {
            for (velk::ui::FeedPostCard* card : opened->findChildren<velk::ui::FeedPostCard*>())
                if (card->isVisibleTo(opened.get()) || card->parentWidget())
                    if (card->inputs().full && velk::workspace::feedCount(card->inputs().post, "likeCount") == likes)
                        return true;
            return false;
        };
        QTRY_VERIFY(headWith(3));
        // Changes the post on the page only; the thread is not told directly and has to pick up
        // the 7 from there.
        state().update(u"a"_s, Json{{"likeCount", 7}});
        QTRY_VERIFY(headWith(7));
        opened.reset();
    }

    // A "changed" event reloads after 1500 + r ms on the manual clock; one
    // timer absorbs a second event.
    void changedReloadsLater()
    {
        withChat();
        reads = {jsonReply(feedAnswer(posts(2)))};
        open();
        const int readsBefore = timelineReads().size();
        Q_EMIT controller->feedEvent(Json{{"kind", "changed"}});
        QVERIFY(state().reloadPending());
        f.clock->advance(1000);
        Q_EMIT controller->feedEvent(Json{{"kind", "changed"}});
        // With r at 1234 the reload is due at 1500 + 1234 = 2734 ms. 1000 + 1733 stops one short
        // of it, and the next step of 1 reaches it. Had the second event restarted the timer, the
        // reload would not come before 3734.
        f.clock->advance(1733);
        QCOMPARE(timelineReads().size(), readsBefore);
        f.clock->advance(1);
        QTRY_COMPARE(timelineReads().size(), readsBefore + 1);
        // Gives a second reload time to show up, which would mean that the two events were not
        // joined.
        QTest::qWait(50);
        QCOMPARE(timelineReads().size(), readsBefore + 1);
        QVERIFY(!state().reloadPending());
    }

    void changedWhilePagingShowsFeedUpdated()
    {
        withChat();
        reads = {jsonReply(feedAnswer(posts(2), "c1")), jsonReply(feedAnswer(posts(2, "q")))};
        open();
        // Loads the older page, so the member is now deeper in the feed. From here a reload of the
        // first page would throw away what was paged in, and the page must offer it through a
        // button instead.
        awaitTask(state().load(true));
        const int readsBefore = timelineReads().size();
        // Removes the random part, so the timer is due at exactly 1500 ms.
        r = 0;
        Q_EMIT controller->feedEvent(Json{{"kind", "changed"}});
        f.clock->advance(1500);
        QVERIFY(state().updated());
        QCOMPARE(timelineReads().size(), readsBefore);
        auto* fresh = page->findChild<QPushButton*>(u"feed-new-posts"_s);
        QVERIFY(fresh->isVisible());
        QCOMPARE(fresh->text(), u"Feed updated"_s);
        fresh->click();
        settle();
        QCOMPARE(timelineReads().size(), readsBefore + 1);
        QVERIFY(!state().updated());
        QVERIFY(!fresh->isVisible());
    }

    // An empty label means that the button for new posts must stay hidden. The events have the
    // topic idea, so the row with the question filter gets posts that do not belong in its list.
    void postEvents_data()
    {
        QTest::addColumn<QString>("scope");
        QTest::addColumn<QString>("post");
        QTest::addColumn<QString>("label");
        QTest::newRow("new post twice") << QString() << u"new"_s << u"1 new post"_s;
        QTest::newRow("loaded post") << QString() << u"p0"_s << QString();
        QTest::newRow("following") << u"following"_s << u"new"_s << QString();
        QTest::newRow("mine") << u"mine"_s << u"new"_s << QString();
        QTest::newRow("other topic") << u"question"_s << u"new"_s << QString();
    }

    void postEvents()
    {
        QFETCH(QString, scope);
        QFETCH(QString, post);
        QFETCH(QString, label);
        withChat();
        reads = {jsonReply(feedAnswer(posts(2)))};
        open();
        // The column holds either a scope or a topic: following and mine choose the scope, another
        // text is used as topic filter, and an empty one stays on Everyone.
        if (scope == u"following")
            state().showFollowing(true);
        else if (scope == u"mine")
            state().showMine(true);
        else if (!scope.isEmpty())
            state().filter(scope);
        settle();
        reads = {jsonReply(feedAnswer(posts(2)))};
        // The same id is announced twice and must count once, hence 1 new post and not 2.
        for (int i = 0; i < 2; ++i)
            Q_EMIT controller->feedEvent(Json{{"kind", "post"}, {"post", post.toStdString()}, {"topic", "idea"}});
        auto* fresh = page->findChild<QPushButton*>(u"feed-new-posts"_s);
        QCOMPARE(fresh->isVisible(), !label.isEmpty());
        if (!label.isEmpty())
            QCOMPARE(fresh->text(), label);
    }

    // Live events may only touch posts that are loaded, and only with values the page understands.
    // An unknown post, a trade given as plain text and an unknown kind leave p0 exactly as it was.
    void eventsChangeOnlyLoadedPosts()
    {
        withChat();
        reads = {jsonReply(feedAnswer(posts(1)))};
        open();
        const Json before = state().posts().front();
        Q_EMIT controller->feedEvent(Json{{"kind", "likes"}, {"post", "other"}, {"likeCount", 5}});
        Q_EMIT controller->feedEvent(Json{{"kind", "trade"}, {"post", "p0"}, {"trade", "closed"}});
        Q_EMIT controller->feedEvent(Json{{"kind", "mystery"}, {"post", "p0"}});
        QCOMPARE(state().posts().front(), before);
        // Counts from events are brought to whole numbers: 2.9 is cut to 2, and the text "4"
        // counts as 0.
        Q_EMIT controller->feedEvent(Json{{"kind", "votes"}, {"post", "p0"}, {"bullCount", 2.9}, {"bearCount", "4"}});
        QCOMPARE(state().posts().front()["bullCount"], 2);
        QCOMPARE(state().posts().front()["bearCount"], 0);
    }

    // Without a holder the page has no scope above it, so it reads and shows its posts but is not
    // live.
    void withoutChatTheTimelineWorks()
    {
        reads = {jsonReply(feedAnswer(posts(2)))};
        open();
        QVERIFY(!state().chat());
        QVERIFY(!state().live());
        QCOMPARE(page->cards().size(), 2);

        // Placed under a chat scope later, the page follows that controller.
        withChat();
        // The controller is looked up again whenever the parent changes, so the page gains it here
        // and loses it when taken out. The unique_ptr owns the page throughout.
        page->setParent(holder.get());
        QCOMPARE(state().chat(), controller.get());
        page->setParent(nullptr);
        QVERIFY(!state().chat());
    }

    void signedOutShowsOnlyTheSentence()
    {
        // Undoes the sign-in from init(). The page is then built directly and must send no feed
        // request at all, showing only the sentence.
        f.reset();
        page = std::make_unique<QuenzarFeedPage>(*f.store);
        page->show();
        QVERIFY(!state().current());
        auto* text = page->findChild<QLabel*>(u"feed-signed-out"_s);
        QVERIFY(text && text->isVisible());
        QCOMPARE(text->text(), u"Sign in with your approved Velk membership."_s);
        QCOMPARE(f.fake.requestsTo(velk::workspace::feedPath).size(), 0);
    }
};

VELK_TEST_MAIN(TestFeedPage)

#include "test_feed_page.moc"
