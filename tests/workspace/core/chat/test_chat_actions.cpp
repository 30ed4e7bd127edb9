/*
 * Drives a ChatController against a fake server and checks what it sends, when it reads the home
 * again, which threads it opens and how it keeps push topics in step with the joined rooms. The
 * fixture is started once and shared, while init() gives each test a new ChatScript and
 * RecordingPush and cleanup() drops the controller. A test usually fills script->home first, then
 * calls startChat() and compares request counts taken before and after an action. Coroutines are
 * run to their end with awaitTask, or left running with started() when a test needs to act in
 * between.
 */
#include "tests/support/await_task.h"
#include "tests/support/chat_fixture.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/activity/phone_push.h"
#include "workspace/core/chat/chat_controller.h"
#include "workspace/core/chat/chat_thread.h"

#include <QtTest>

#include <functional>
#include <stdexcept>

using namespace velk;
using namespace velk::chat;
using namespace velk::testing;

namespace {

// Records each call in order and fails the topics in `failing`; `onCall`
// runs inside a call, while the controller waits for it.
class RecordingPush final : public workspace::PhonePush {
public:
    // Each entry is "+" or "-" and the topic, so one list shows subscribes and unsubscribes in the
    // order they were made.
    QStringList calls;
    // Holds bare topics without the sign, so a listed topic fails for subscribe and unsubscribe
    // alike.
    QStringList failing;
    std::function<void(const QString& call)> onCall;

    QCoro::Task<void> subscribe(QString topic) override { return answer(QStringLiteral("+") + topic, topic); }
    QCoro::Task<void> unsubscribe(QString topic) override { return answer(QStringLiteral("-") + topic, topic); }

private:
    // The parameters are taken by value because a coroutine keeps its own copies of them in its
    // frame, while a reference could outlive the caller's string.
    QCoro::Task<void> answer(QString call, QString topic)
    {
        // Recorded ahead of the failure check, so a refused call shows up in `calls` too.
        calls.append(call);
        if (onCall) {
            onCall(call);
        }
        if (failing.contains(topic)) {
            // The exception is carried by the task and comes out where the task is awaited, which
            // is how the controller learns of the refusal.
            throw std::runtime_error("refused");
        }
        co_return;
    }
};

// Rooms whose ids make push topics: "chat-room-" and the id.
const char* const roomA = "00000000000000a1";
const char* const roomB = "00000000000000b2";
const char* const roomC = "00000000000000c3";

QString topicOf(const char* room)
{
    return QStringLiteral("chat-room-") + QLatin1String(room);
}

// The same keys and values, in any order.
bool sameBody(const Json& sent, const Json& expected)
{
    // Equal sizes together with every expected key being present mean that the sent body has no
    // extra key. A body that is not an object, such as the null from lastPost(), does not match.
    if (!sent.is_object() || sent.size() != expected.size()) {
        return false;
    }
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        // The key is looked up before its value is read, so a missing key ends in false and not in
        // an error.
        if (!sent.contains(it.key()) || sent.at(it.key()) != it.value()) {
            return false;
        }
    }
    return true;
}

Json bodyOf(const RecordedRequest& request)
{
    return models::decodeJson(request.body);
}

} // namespace

class ChatActionsTest : public QObject {
    Q_OBJECT

    StoreFixture f;
    // Empty until a test creates it, in most cases through startChat().
    std::unique_ptr<ChatController> controller;
    // Holds the answers the fake server gives. Tests change `home` after the start and then
    // refresh, and the next read shows the change.
    std::unique_ptr<ChatScript> script;
    // Borrowed: the push layer owns the object after setPhonePush(). It has to be cleared whenever
    // that layer is replaced, or it would point at a destroyed object.
    RecordingPush* push = nullptr;

    // A read of the home is a GET on /api/chat that names no view; members, blocks and the like do
    // name one. The count runs over the recorded requests, so tests compare it with an earlier
    // count.
    int homeReads() const
    {
        int reads = 0;
        for (const RecordedRequest& request : f.fake.requestsTo(QStringLiteral("/api/chat"))) {
            reads += request.method == "GET" && request.queryValue(QStringLiteral("view")).isEmpty() ? 1 : 0;
        }
        return reads;
    }
    // Searches from the newest request backwards, because a successful action is followed by a
    // home read and the POST is then no longer last. Without any POST the result is null.
    Json lastPost() const
    {
        const QList<RecordedRequest> requests = f.fake.requests();
        for (qsizetype i = requests.size() - 1; i >= 0; --i) {
            if (requests.at(i).method == "POST") {
                return bodyOf(requests.at(i));
            }
        }
        return {};
    }
    QList<RecordedRequest> views(const char* view) const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest& request : f.fake.requestsTo(QStringLiteral("/api/chat"))) {
            if (request.method == "GET" && request.queryValue(QStringLiteral("view")) == QLatin1String(view)) {
                found.append(request);
            }
        }
        return found;
    }

    // Joined rooms A, B and C in the inbox, B muted, and a direct chat.
    void roomsHome()
    {
        // Room B is muted by the last argument. That is why the push tests expect topics for A and
        // C and none for B, although it is joined as well.
        script->home["items"] = Json::array({chatRoomItem(roomA), chatRoomItem(roomB, 0, true), chatDirectItem("p1"),
                                             chatRoomItem(roomC)});
        script->home["rooms"] = Json::array({chatRoom(roomA), chatRoom(roomB), chatRoom(roomC)});
    }
    void startChat()
    {
        controller = chatController(f);
        // start() reads the home, so a test has to script the rooms and inbox rows it needs before
        // it calls this helper.
        awaitTask(controller->start());
        QVERIFY(controller->homeLoaded());
    }
    QStringList saved(const QString& mark) const
    {
        QStringList topics(f.store->chatPushTopics(mark).cbegin(), f.store->chatPushTopics(mark).cend());
        // Sorting makes the comparisons independent of the order in which the store hands out its
        // topics.
        topics.sort();
        return topics;
    }

private Q_SLOTS:
    // If this fails, Qt Test skips the test slots, which could not work without the fixture.
    void initTestCase() { QVERIFY(f.start()); }
    void init()
    {
        resetChat(f, controller);
        script = std::make_unique<ChatScript>(f.fake);
        auto recording = std::make_unique<RecordingPush>();
        // The pointer has to be taken before the move below, which leaves `recording` empty.
        push = recording.get();
        workspace::setPhonePush(std::move(recording));
    }
    void cleanup()
    {
        // The controller goes before the push layer is replaced, because it may still be using the
        // RecordingPush that the next statement destroys.
        controller.reset();
        workspace::setPhonePush(nullptr);
        push = nullptr;
    }

    // --- Actions ------------------------------------------------------------------------

    void actionsSendTheirBodiesAndRereadTheHome()
    {
        script->home["items"] = Json::array({chatDirectItem("p1"), chatRoomItem("r1")});
        script->home["rooms"] = Json::array({chatRoom("r1")});
        startChat();
        // Taken as copies, because each action below is followed by a home read that may replace
        // the controller's items.
        const ChatInboxItem direct = controller->items().at(0);
        const ChatInboxItem room = controller->items().at(1);
        ChatProfile blockedPeer;
        blockedPeer.id = QStringLiteral("p9");
        // Each action is wrapped in a function so that it starts in the loop, one at a time;
        // called here, their requests would mix and lastPost() could not be matched to an action.
        // The bodies hold several rules: the title is sent with its spaces, true gives the policy
        // "announce" and false "open", a direct chat is named by peer and a room by room, and days
        // is left out unless given.
        const QList<std::pair<std::function<QCoro::Task<std::optional<QString>>()>, Json>> cases{
            {[&] { return controller->createRoom(QStringLiteral(" Gold "), QStringLiteral("Desk talk"), true); },
             Json{{"action", "room-create"}, {"title", " Gold "}, {"description", "Desk talk"}, {"policy", "announce"}}},
            {[&] { return controller->createRoom(QStringLiteral("FX"), QString(), false); },
             Json{{"action", "room-create"}, {"title", "FX"}, {"description", ""}, {"policy", "open"}}},
            {[&] { return controller->hide(direct); }, Json{{"action", "hide"}, {"peer", "p1"}}},
            {[&] { return controller->mute(direct, true); }, Json{{"action", "mute"}, {"peer", "p1"}, {"muted", true}}},
            {[&] { return controller->mute(room, false); }, Json{{"action", "mute"}, {"room", "r1"}, {"muted", false}}},
            {[&] { return controller->muteChatroom(true); }, Json{{"action", "mute"}, {"chatroom", true}, {"muted", true}}},
            {[&] { return controller->joinRoom(controller->rooms().at(0)); }, Json{{"action", "join"}, {"room", "r1"}}},
            {[&] { return controller->unblock(blockedPeer); }, Json{{"action", "unblock"}, {"peer", "p9"}}},
            {[&] { return controller->moderate(QStringLiteral("rep1"), QStringLiteral("dismissed")); },
             Json{{"action", "moderate"}, {"report", "rep1"}, {"resolution", "dismissed"}}},
            {[&] { return controller->moderate(QStringLiteral("rep2"), QStringLiteral("suspended"), 7); },
             Json{{"action", "moderate"}, {"report", "rep2"}, {"resolution", "suspended"}, {"days", 7}}},
        };
        for (const auto& [action, body] : cases) {
            const int before = homeReads();
            const std::optional<QString> failure = awaitTask(action());
            // An action reports failure as a text, so no value means success.
            QVERIFY2(!failure, qPrintable(failure.value_or(QString())));
            QVERIFY2(sameBody(lastPost(), body), lastPost().dump().c_str());
            // Exactly one home read belongs to each action. It is counted without waiting, so the
            // read has to be requested before the action's task ends.
            QCOMPARE(homeReads(), before + 1);
        }
    }

    void refusedLeaveKeepsTheThreadAndRereadsNothing()
    {
        script->home["rooms"] = Json::array({chatRoom("r1")});
        startChat();
        ChatThread* thread = controller->openRoom(controller->rooms().at(0));
        // This reply takes the place of the normal answer to actions until it is reset further
        // down.
        script->actionReply = ScriptedReply::json(403, R"({"message":"You cannot leave this room."})");
        const int before = homeReads();
        // The false argument means leaving the room. The server's own message is handed back as
        // the failure text.
        QCOMPARE(awaitTask(controller->joinRoom(controller->rooms().at(0), false)).value_or(QString()),
                 QStringLiteral("You cannot leave this room."));
        QCOMPARE(homeReads(), before);
        // The thread is closed after the server has agreed, not before, so a refusal leaves it
        // open.
        QCOMPARE(controller->threads(), QList<ChatThread*>{thread});

        script->actionReply.reset();
        // The same call with the normal answer succeeds, and now the room's thread is closed.
        QCOMPARE(awaitTask(controller->joinRoom(controller->rooms().at(0), false)), std::nullopt);
        QVERIFY(controller->threads().isEmpty());
    }

    void sharePostMergesANumberedReplyElseRereads()
    {
        script->home["items"] = Json::array({chatDirectItem("p1")});
        startChat();
        ChatThread* thread = controller->openPeer(controller->items().at(0).peer.value());
        // Waits until the first history read has ended either way; a read still running could
        // change the messages that are compared below.
        QTRY_VERIFY(thread->loaded() || !thread->error().isEmpty());
        // The hub's own catch-up read comes first.
        QTRY_VERIFY(controller->connected() && !controller->loading());
        const int before = homeReads();
        // The text is sent without its outer spaces, "  look  " as "look", unlike the room title
        // in the test above.
        QCOMPARE(awaitTask(controller->sharePost(QStringLiteral("c1"), thread->peer(), std::nullopt, QStringLiteral("post-7"),
                                                 QStringLiteral("  look  "))),
                 std::nullopt);
        QVERIFY(sameBody(lastPost(), Json{{"action", "send"}, {"peer", "p1"}, {"id", "c1"}, {"kind", "post"}, {"postId", "post-7"}, {"body", "look"}}));
        // The reply holds the stored message with its number, so it goes straight into the thread
        // and raises the inbox row's lastSeq. That is why no home read is needed.
        QCOMPARE(thread->messages().last().id, QStringLiteral("c1"));
        QCOMPARE(controller->items().at(0).lastSeq, thread->messages().last().seq);
        QCOMPARE(homeReads(), before);

        // Here the message comes back with the number 0, which gives it no place in the thread. It
        // is not merged, the number of messages stays the same, and the home is read again to
        // catch up.
        script->sendReply = ScriptedReply::json(200, models::encodeJson(Json{{"message", chatMessage(0, "x", "member-1", "c2")}}));
        const qsizetype held = thread->messages().size();
        QCOMPARE(awaitTask(controller->sharePost(QStringLiteral("c2"), thread->peer(), std::nullopt, QStringLiteral("post-8"),
                                                 QString())),
                 std::nullopt);
        // The read may be sent after sharePost has returned, so the count is waited for.
        QTRY_COMPARE(homeReads(), before + 1);
        QCOMPARE(thread->messages().size(), held);
    }

    // --- Reads and views --------------------------------------------------------------------

    void readsSendTheirViewsAndLetFailuresThrough()
    {
        startChat();
        awaitTask(controller->search(QStringLiteral("   ")));
        // The blank search text is trimmed to nothing, and then no q is sent at all: view is the
        // one query item left.
        QCOMPARE(views("members").last().query.queryItems().size(), 1);
        // The fake answers the members view from the same items list. "stray" is not an object and
        // has to be skipped, which leaves one profile of the two entries.
        script->home["items"] = Json::array({Json{{"id", "p2"}, {"name", "Ann"}}, "stray"});
        const QList<ChatProfile> found = awaitTask(controller->search(QStringLiteral(" ann ")));
        QCOMPARE(views("members").last().queryValue(QStringLiteral("q")), QStringLiteral("ann"));
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.at(0).name, QStringLiteral("Ann"));
        // The blocks view is answered from the same list, so the entry that is no object is
        // skipped here too.
        QCOMPARE(awaitTask(controller->blocked()).size(), 1);
        QCOMPARE(views("blocks").size(), 1);

        f.fake.clearReplies();
        f.fake.on("GET", "/api/chat", ScriptedReply::json(403, R"({"message":"Only moderators see reports."})"));
        // Reads pass the server's refusal on as an exception, while the actions above turn it into
        // a text that they return.
        QVERIFY_THROWS_EXCEPTION(workspace::VelkApiError, awaitTask(controller->reports()));
    }

    void chatroomViews()
    {
        // r1 is muted and r2 is not. Among the rooms below, r3 and r4 are the ones not joined.
        script->home["items"] = Json::array({chatRoomItem("r1", 0, true), chatRoomItem("r2")});
        script->home["rooms"] = Json::array({chatRoom("r1"), chatRoom("r2"), chatRoom("r3", false), chatRoom("r4", false)});
        // The chatroom is made of topics that each point at a room. r4 is a topic's room without
        // being joined, which is the case that the otherRooms() check needs.
        script->home["chatroom"] = Json{{"topics", Json::array({Json{{"key", "T1"}, {"room", "r1"}}, Json{{"key", "T2"}, {"room", "r2"}},
                                                                 Json{{"key", "T4"}, {"room", "r4"}}})}};
        startChat();
        // Other rooms are those that are neither joined nor behind a chatroom topic. r1 and r2 are
        // joined and r4 belongs to T4, so r3 is left.
        QCOMPARE(controller->otherRooms().size(), 1);
        QCOMPARE(controller->otherRooms().at(0).id, QStringLiteral("r3"));
        // One of the two joined topic rooms is muted, so the chatroom is muted in part and not as
        // a whole. T4 has no inbox row and does not count.
        QVERIFY(controller->chatroomPartlyMuted());
        QVERIFY(!controller->chatroomMuted());
        QVERIFY(!controller->chatroomLatest());

        // Both rows get the same time, so the tie has to fall to the first topic, T1. With r2
        // muted as well, the whole chatroom counts as muted.
        script->home["items"][0]["lastAt"] = 5;
        script->home["items"][1]["lastAt"] = 5;
        script->home["items"][1]["muted"] = true;
        awaitTask(controller->refresh());
        QVERIFY(controller->chatroomMuted());
        QCOMPARE(controller->chatroomLatest()->topic.key, QStringLiteral("T1"));

        // Without a chatroom there is nothing to be muted, although both rows still are, and r4
        // joins r3 among the other rooms.
        script->home.erase("chatroom");
        awaitTask(controller->refresh());
        QVERIFY(!controller->chatroomMuted());
        QCOMPARE(controller->otherRooms().size(), 2);
    }

    // --- Opening a member's chat -----------------------------------------------------------

    void openMemberRefusals()
    {
        startChat();
        const qsizetype before = f.fake.requests().size();
        // An empty id and member-1 are turned down in silence: no message, no thread and, as the
        // count below shows, no request.
        for (const QString& id : {QString(), QStringLiteral("member-1")}) {
            const ChatController::MemberOpened opened = awaitTask(controller->openMember(id));
            QVERIFY(!opened.refused && !opened.thread);
        }
        QCOMPARE(f.fake.requests().size(), before);

        // p5 has no inbox row, so the controller first tries to read the history with that member.
        // The refusal of that read becomes the message, and no thread may be left behind.
        script->pages = {ScriptedReply::json(403, R"({"message":"This member does not take messages."})")};
        const ChatController::MemberOpened refused = awaitTask(controller->openMember(QStringLiteral("p5")));
        QCOMPARE(refused.refused, std::optional<QString>(QStringLiteral("This member does not take messages.")));
        QVERIFY(!refused.thread);
        QVERIFY(controller->threads().isEmpty());

        // With chat switched off in the home, the answer is the controller's fixed text and not
        // one from the server.
        script->home["enabled"] = false;
        awaitTask(controller->refresh());
        QCOMPARE(awaitTask(controller->openMember(QStringLiteral("p5"))).refused,
                 std::optional<QString>(ChatController::unavailableMessage));
    }

    void openMemberWithAnInboxRowReadsNoTrial()
    {
        script->home["items"] = Json::array({chatDirectItem("p1")});
        startChat();
        const ChatController::MemberOpened opened = awaitTask(controller->openMember(QStringLiteral("p1")));
        QVERIFY(opened.thread);
        QVERIFY(!opened.thread->minimized());
        QCOMPARE(controller->threads().size(), 1);
        // The inbox row already supplies the profile, so the single read is the thread's own. A
        // trial read before it would bring the count to two.
        QTRY_COMPARE(script->historyReads().size(), 1);
    }

    void openMemberTrialGivesTheRealProfileAndOneThread()
    {
        startChat();
        // The page names the peer, and that is where the name Mira comes from: the inbox has no
        // row for p7.
        script->pages = {ScriptedReply::json(
            200, models::encodeJson(Json{{"peer", Json{{"id", "p7"}, {"name", "Mira"}}}, {"messages", Json::array({chatMessage(1)})}}))};
        QString shownName;
        // Both calls start before either is finished, as with a double click. They have to end in
        // the same thread and not in two for one member.
        auto first = started(controller->openMember(QStringLiteral("p7")));
        auto second = started(controller->openMember(QStringLiteral("p7")));
        // Keeps the name seen at the first change with an open thread. A placeholder name shown at
        // first would be caught here, even if it were corrected later.
        connect(controller.get(), &ChatController::changed, this, [&] {
            if (!controller->threads().isEmpty() && shownName.isEmpty()) {
                shownName = controller->threads().first()->peer()->name;
            }
        });
        QTRY_VERIFY(first->done && second->done);
        QVERIFY(first->value->thread && second->value->thread);
        QCOMPARE(first->value->thread, second->value->thread);
        QCOMPARE(controller->threads().size(), 1);
        QCOMPARE(shownName, QStringLiteral("Mira"));
        QCOMPARE(controller->threads().first()->peer()->name, QStringLiteral("Mira"));
        QVERIFY(!controller->threads().first()->minimized());
    }

    void openMemberAfterTheMemberChangedSendsNothing()
    {
        startChat();
        try {
            awaitTask(f.store->signOut());
        } catch (const workspace::VelkApiError&) {
            // The fake does not confirm the revocation; the store is signed out all the same.
        }
        QVERIFY(!f.store->signedIn());
        // Counted after signing out, so that the requests of the sign-out itself are left out of
        // the comparison.
        const qsizetype before = f.fake.requests().size();
        const ChatController::MemberOpened opened = awaitTask(controller->openMember(QStringLiteral("p7")));
        QVERIFY(!opened.refused && !opened.thread);
        QCOMPARE(f.fake.requests().size(), before);
    }

    void notificationsOpenAfterTheRunningHomeRead()
    {
        script->home["items"] = Json::array({chatRoomItem("r1"), chatRoomItem("r2")});
        script->home["rooms"] = Json::array({chatRoom("r1"), chatRoom("r2", false)});
        // start() is not awaited, so the rooms are still unknown when the notification comes in.
        // Opening r1 has to wait for the running home read, or it would not find the room.
        controller = chatController(f);
        auto opening = started(controller->openRoomFromNotification(QStringLiteral("r1")));
        QVERIFY(controller->loading());
        QTRY_VERIFY(opening->done);
        QCOMPARE(controller->threads().size(), 1);
        QCOMPARE(controller->threads().first()->key(), QStringLiteral("room:r1"));
        QVERIFY(!controller->threads().first()->minimized());

        // r2 is not joined and "nobody" has no inbox row, so neither opens a thread and the count
        // stays at one.
        awaitTask(controller->openRoomFromNotification(QStringLiteral("r2")));
        awaitTask(controller->openFromNotification(QStringLiteral("nobody")));
        QCOMPARE(controller->threads().size(), 1);
    }

    // --- Push topics ----------------------------------------------------------------------------

    void tokenMarks_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("mark");
        // The published FNV-1a values of "a" and "foobar".
        QTest::newRow("a") << QStringLiteral("a") << QStringLiteral("e40c292c");
        QTest::newRow("foobar") << QStringLiteral("foobar") << QStringLiteral("bf9cf968");
        // A code unit above a byte goes into the hash whole.
        QTest::newRow("wide unit") << QString(QChar(0x20AC)) << QStringLiteral("a93e2c4b");
        // The mark is padded to eight hex digits, so the two leading zeros must not be lost.
        QTest::newRow("leading zeros") << QStringLiteral("t344") << QStringLiteral("0094f468");
    }
    void tokenMarks()
    {
        QFETCH(QString, token);
        QFETCH(QString, mark);
        QCOMPARE(ChatController::markOf(token), mark);
    }

    void alignmentSubscribesInOrderAndSavesUnderTheMark()
    {
        roomsHome();
        startChat();
        controller->setPhoneToken(QStringLiteral("token-1"));
        controller->setPhoneNotifications(true);
        awaitTask(controller->topicJobsDone());
        // The topics follow the order of the inbox, and the muted room B gets none.
        QCOMPARE(push->calls, (QStringList{QStringLiteral("+") + topicOf(roomA), QStringLiteral("+") + topicOf(roomC)}));
        const QString mark = ChatController::markOf(QStringLiteral("token-1"));
        QCOMPARE(controller->tokenMark(), mark);
        // Topics are saved under the mark of the token and not under the token itself. The saved
        // list is what tells the next alignment which subscriptions already exist.
        QCOMPARE(saved(mark), (QStringList{topicOf(roomA), topicOf(roomC)}));

        // The same token again, and another home read, ask for nothing.
        controller->setPhoneToken(QStringLiteral("token-1"));
        awaitTask(controller->refresh());
        awaitTask(controller->topicJobsDone());
        // Still the two calls from before: the saved list already matches the rooms.
        QCOMPARE(push->calls.size(), 2);

        push->calls.clear();
        controller->setPhoneToken(QStringLiteral("token-2"));
        awaitTask(controller->topicJobsDone());
        // Nothing is saved under the mark of the new token, so both topics are subscribed again.
        // Nothing is unsubscribed for the old token.
        QCOMPARE(push->calls, (QStringList{QStringLiteral("+") + topicOf(roomA), QStringLiteral("+") + topicOf(roomC)}));
        QCOMPARE(saved(ChatController::markOf(QStringLiteral("token-2"))), (QStringList{topicOf(roomA), topicOf(roomC)}));
    }

    void failedSubscribeIsTriedAgainNextTime()
    {
        roomsHome();
        startChat();
        controller->setPhoneToken(QStringLiteral("token-1"));
        // The first topic in order is refused, which shows that the loop goes on to room C and
        // does not give up.
        push->failing = {topicOf(roomA)};
        controller->setPhoneNotifications(true);
        awaitTask(controller->topicJobsDone());
        const QString mark = controller->tokenMark();
        // A topic is saved after its subscribe has succeeded, so the refused one is missing and
        // counts as still to do.
        QCOMPARE(saved(mark), QStringList{topicOf(roomC)});

        push->failing.clear();
        push->calls.clear();
        awaitTask(controller->refresh());
        awaitTask(controller->topicJobsDone());
        // The next home read starts a new alignment, which asks for the missing topic alone.
        QCOMPARE(push->calls, QStringList{QStringLiteral("+") + topicOf(roomA)});
        QCOMPARE(saved(mark), (QStringList{topicOf(roomA), topicOf(roomC)}));
    }

    void switchingOffWhileSubscribingStopsThenDrops()
    {
        roomsHome();
        startChat();
        controller->setPhoneToken(QStringLiteral("token-1"));
        // Switches notifications off from inside the first subscribe, while the controller is
        // still waiting for it.
        push->onCall = [this](const QString& call) {
            if (call.startsWith(QLatin1Char('+'))) {
                controller->setPhoneNotifications(false);
            }
        };
        controller->setPhoneNotifications(true);
        awaitTask(controller->topicJobsDone());
        // Room C is not asked for any more. The subscribe for A had already gone through, so it is
        // taken back afterwards, and the saved list ends up empty.
        QCOMPARE(push->calls, (QStringList{QStringLiteral("+") + topicOf(roomA), QStringLiteral("-") + topicOf(roomA)}));
        QVERIFY(saved(controller->tokenMark()).isEmpty());
    }

    void disposalUnsubscribesNothing()
    {
        roomsHome();
        startChat();
        controller->setPhoneToken(QStringLiteral("token-1"));
        controller->setPhoneNotifications(true);
        awaitTask(controller->topicJobsDone());
        push->calls.clear();
        // Disposing turns the setting off in the controller but leaves the subscriptions in place,
        // so switching off again afterwards must not unsubscribe either.
        controller->dispose();
        QVERIFY(!controller->phoneNotifications());
        controller->setPhoneNotifications(false);
        // Gives a job that was queued by mistake the time to run before the list is checked.
        QTest::qWait(20);
        QVERIFY(push->calls.isEmpty());
        // The saved list keeps both topics, in line with the subscriptions that were left
        // standing.
        QCOMPARE(saved(ChatController::markOf(QStringLiteral("token-1"))).size(), 2);
    }

    void theProgramsOwnPushLayerHasNoToken()
    {
        // A null argument brings back the program's own push layer and destroys the RecordingPush,
        // so the borrowed pointer is cleared with it.
        workspace::setPhonePush(nullptr);
        push = nullptr;
        try {
            awaitTask(workspace::phonePush().subscribe(topicOf(roomA)));
            QFAIL("subscribed without a token");
        } catch (const std::exception& error) {
            QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("This device has no token."));
        }
        roomsHome();
        startChat();
        controller->setPhoneToken(QStringLiteral("token-1"));
        // The controller has a token but the push layer has none, so each subscribe fails. The
        // failures stay inside the controller's jobs, and nothing is saved as subscribed.
        controller->setPhoneNotifications(true);
        awaitTask(controller->topicJobsDone());
        QVERIFY(saved(controller->tokenMark()).isEmpty());
    }
};

VELK_TEST_MAIN(ChatActionsTest)
#include "test_chat_actions.moc"
