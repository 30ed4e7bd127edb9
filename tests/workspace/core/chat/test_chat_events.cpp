#include "tests/support/chat_fixture.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/chat/chat_controller.h"
#include "workspace/core/chat/chat_link.h"
#include "workspace/core/chat/chat_thread.h"

#include <QSignalSpy>
#include <QtTest>

using namespace velk;
using namespace velk::chat;
using namespace velk::testing;

class ChatEventsTest : public QObject {
    Q_OBJECT

    StoreFixture f;
    std::unique_ptr<ChatScript> script;
    std::unique_ptr<ChatDialer> dialer;
    std::unique_ptr<ChatController> controller;
    QList<QString> directs;
    QList<QString> roomsAnnounced;

    void start()
    {
        script->home["me"] = Json{{"id", "member-1"}, {"name", "Trader"}};
        script->home["items"]
            = Json::array({chatDirectItem("p1"), chatRoomItem("r1"), chatRoomItem("r2", 0, true), chatRoomItem("r3")});
        script->home["rooms"] = Json::array({chatRoom("r1"), chatRoom("r2"), chatRoom("r3"), chatRoom("r4")});
        script->pages = {ScriptedReply::json(200, R"({"messages":[]})")};
        controller = chatController(f, dialer.get());
        controller->onDirectMessage = [this](const ChatInboxItem& item, const ChatMessage&) { directs.append(item.key()); };
        controller->onRoomMessage = [this](const ChatInboxItem& item) { roomsAnnounced.append(item.key()); };
        awaitTask(controller->start());
        QVERIFY(controller->hub().connected() && controller->lobby().connected());
    }

    const ChatInboxItem* item(const QString& key) const
    {
        for (const ChatInboxItem& entry : controller->items()) {
            if (entry.key() == key) {
                return &entry;
            }
        }
        return nullptr;
    }

    ChatThread* expand(const QString& key)
    {
        ChatThread* thread = controller->peek(*item(key), false);
        controller->minimize(thread, false);
        QTest::qWaitFor([thread] { return !thread->loading(); });
        return thread;
    }

    void hub(const Json& event) { dialer->socket(chatHubAddress)->receive(event); }
    void lobby(const Json& event) { dialer->socket(chatLobbyAddress)->receive(event); }

    static Json directMessage(const char* peer, qint64 seq, const char* sender, qint64 at)
    {
        Json message = chatMessage(seq, "  two\n\nlines", sender);
        message["at"] = at;
        return Json{{"t", "message"}, {"conversation", std::string("c_") + peer}, {"message", message},
                    {"peer", Json{{"id", peer}, {"name", "Pia"}}}, {"unread", 1}, {"total", 7}};
    }

    static Json roomEvent(const char* room, qint64 lastSeq, const char* sender = "p9")
    {
        return Json{{"t", "room"}, {"room", room}, {"lastSeq", lastSeq}, {"lastAt", 1'767'225'700'000 + lastSeq},
                    {"lastPreview", "news"}, {"lastSender", sender}};
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void init()
    {
        resetChat(f, controller);
        script = std::make_unique<ChatScript>(f.fake);
        dialer = std::make_unique<ChatDialer>(*f.clock);
        directs.clear();
        roomsAnnounced.clear();
    }
    void cleanup() { controller.reset(); }

    void directMessagesAreReadOrAnnounced()
    {
        start();
        // A member without a row gets one, at the top when newest.
        hub(directMessage("p5", 1, "p5", 1'767'300'000'000));
        QCOMPARE(controller->items().first().key(), QStringLiteral("peer:p5"));
        QCOMPARE(controller->items().first().id, QStringLiteral("c_p5"));
        QCOMPARE(controller->items().first().title, QStringLiteral("Pia"));
        QCOMPARE(controller->items().first().lastPreview, QStringLiteral(" two lines"));
        QCOMPARE(controller->total(), 7);
        QCOMPARE(directs, QList<QString>{QStringLiteral("peer:p5")});

        // Expanded while active: read at once, not announced.
        ChatThread* thread = expand(QStringLiteral("peer:p1"));
        hub(directMessage("p1", 2, "p1", 1'767'300'000'001));
        QCOMPARE(directs.size(), 1);
        QCOMPARE(thread->readSeq(), 2);
        QCOMPARE(ChatDialer::framesOf(*dialer->socket(chatHubAddress), "read").last().value("seq", 0), 2);
        QCOMPARE(item(QStringLiteral("peer:p1"))->unread, 0);

        // Minimized: announced once; the member's own message is not.
        controller->minimize(thread);
        hub(directMessage("p1", 3, "p1", 1'767'300'000'002));
        hub(directMessage("p1", 4, "member-1", 1'767'300'000'003));
        QCOMPARE(directs, (QList<QString>{QStringLiteral("peer:p5"), QStringLiteral("peer:p1")}));
        QCOMPARE(thread->messages().size(), 3);

        // A read for a conversation without a row changes only the total.
        hub(Json{{"t", "read"}, {"conversation", "c_nobody"}, {"unread", 0}, {"seq", 9}, {"total", 2}});
        QCOMPARE(controller->total(), 2);
        QSignalSpy changed(controller.get(), &ChatController::changed);
        hub(Json{{"t", "wave"}});
        QCOMPARE(changed.size(), 0);
    }

    void roomActivityUpdatesCountsAndAnnouncesWhenNobodyLooks()
    {
        start();
        lobby(roomEvent("r1", 1500));
        QCOMPARE(item(QStringLiteral("room:r1"))->unread, 999);
        QCOMPARE(roomsAnnounced, QList<QString>{QStringLiteral("room:r1")});
        // The same last seq again announces nothing.
        lobby(roomEvent("r1", 1500));
        QCOMPARE(roomsAnnounced.size(), 1);

        // Muted: counted, not announced.
        lobby(roomEvent("r2", 4));
        QCOMPARE(item(QStringLiteral("room:r2"))->unread, 4);
        QCOMPARE(controller->rooms().at(1).lastSeq, 4);
        // Written by the member, by name.
        lobby(roomEvent("r3", 2, "Trader"));
        QCOMPARE(item(QStringLiteral("room:r3"))->unread, 2);
        QCOMPARE(roomsAnnounced.size(), 1);

        // An own message still on its way in the open, minimized thread.
        ChatThread* thread = expand(QStringLiteral("room:r3"));
        controller->minimize(thread);
        script->sendDelayMs = 300;
        RunningTask sending(thread->send(QStringLiteral("mine"), {}));
        QCOMPARE(thread->pending().size(), 1);
        lobby(roomEvent("r3", 5));
        QCOMPARE(item(QStringLiteral("room:r3"))->unread, 5);
        QCOMPARE(roomsAnnounced.size(), 1);
        QVERIFY(sending.wait());

        // Looking at it: read, not announced.
        controller->minimize(thread, false);
        lobby(roomEvent("r3", 200));
        QCOMPARE(item(QStringLiteral("room:r3"))->unread, 0);
        QCOMPARE(item(QStringLiteral("room:r3"))->readSeq, 200);
        QCOMPARE(roomsAnnounced.size(), 1);

        // A room nobody knows starts a home read.
        const qsizetype reads = f.fake.requestsTo(QStringLiteral("/api/chat")).size();
        lobby(roomEvent("r-unknown", 1));
        QTRY_COMPARE(f.fake.requestsTo(QStringLiteral("/api/chat")).size(), reads + 1);
    }

    void feedEventsAndFeedLive()
    {
        start();
        QVERIFY(controller->feedLive());
        QList<Json> early;
        connect(controller.get(), &ChatController::feedEvent, this, [&early](const Json& event) { early.append(event); });
        lobby(Json{{"t", "feed"}, {"kind", "likes"}, {"post", "p"}, {"likeCount", 3}});
        QCOMPARE(early.size(), 1);
        QCOMPARE(early.first().value("likeCount", 0), 3);

        QList<Json> late;
        connect(controller.get(), &ChatController::feedEvent, this, [&late](const Json& event) { late.append(event); });
        QVERIFY(late.isEmpty());

        QSignalSpy live(controller.get(), &ChatController::feedLiveChanged);
        dialer->socket(chatLobbyAddress)->end();
        QVERIFY(!controller->feedLive());
        QCOMPARE(live.size(), 1);
        f.clock->advance(1'000);
        QVERIFY(controller->feedLive());
        QCOMPARE(live.size(), 2);
        QCOMPARE(live.at(1).at(0).toBool(), true);
        // The reconnect tells the feed to catch up, once.
        QCOMPARE(late, QList<Json>{(Json{{"t", "feed"}, {"kind", "changed"}})});

        controller->dispose();
        lobby(Json{{"t", "feed"}, {"kind", "likes"}});
        QCOMPARE(late.size(), 1);
    }

    void expandedThreadsStayWithinTheLimit()
    {
        start();
        controller->setExpandedLimit(2);
        ChatThread* first = expand(QStringLiteral("room:r1"));
        ChatThread* second = expand(QStringLiteral("room:r3"));
        ChatThread* third = expand(QStringLiteral("peer:p1"));
        QVERIFY(first->minimized());
        QVERIFY(!second->minimized() && !third->minimized());
        QCOMPARE(controller->threads().last(), third);

        // Expanding the first again minimizes the second, now the oldest.
        controller->minimize(first, false);
        QVERIFY(second->minimized());
        QCOMPARE(controller->threads().last(), first);

        const QString channel = QStringLiteral("/api/chat/channel?name=room%3Ar_r1");
        QVERIFY(dialer->socket(channel) && !dialer->socket(channel)->closed);
        QPointer<ChatThread> closing = first;
        controller->close(first);
        QVERIFY(dialer->socket(channel)->closed);
        QVERIFY(!controller->threadFor(QStringLiteral("room:r1")));
        QTRY_VERIFY(!closing);

        // A room row whose room is unknown gives no thread.
        ChatInboxItem stray;
        stray.kind = QStringLiteral("room");
        stray.room = QStringLiteral("r-none");
        QCOMPARE(controller->peek(stray, true), nullptr);
        QCOMPARE(controller->threads().size(), 2);
    }

    void lifecycleAndDisposalReachTheThreads()
    {
        start();
        ChatThread* thread = expand(QStringLiteral("room:r1"));
        const QString channel = QStringLiteral("/api/chat/channel?name=room%3Ar_r1");
        QCOMPARE(dialer->dials(channel), 1);
        f.lifecycle->setState(platform::AppLifecycle::State::detached);
        QVERIFY(dialer->socket(channel)->closed);
        f.lifecycle->setState(platform::AppLifecycle::State::resumed);
        QCOMPARE(dialer->dials(channel), 2);

        // A home read gives the open room thread its new record.
        Json rooms = script->home["rooms"];
        rooms[0]["title"] = "Renamed";
        script->home["rooms"] = rooms;
        awaitTask(controller->homeRead()); // the read of the hub's reconnect
        awaitTask(controller->refresh());
        QCOMPARE(thread->room()->title, QStringLiteral("Renamed"));

        QSignalSpy changed(thread, &ChatThread::changed);
        controller->dispose();
        QVERIFY(thread->disposed());
        QVERIFY(controller->threads().isEmpty());
        QVERIFY(dialer->socket(channel)->closed);
        QCOMPARE(changed.size(), 0);
    }
};

VELK_TEST_GUILESS_MAIN(ChatEventsTest)
#include "test_chat_events.moc"
