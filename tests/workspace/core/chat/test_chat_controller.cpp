#include "tests/support/chat_fixture.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/chat/chat_controller.h"
#include "workspace/core/chat/chat_link.h"

#include <QSignalSpy>
#include <QtTest>

using namespace velk;
using namespace velk::chat;
using namespace velk::testing;

class ChatControllerTest : public QObject {
    Q_OBJECT

    StoreFixture f;
    std::unique_ptr<ChatController> controller;
    // The fake keeps its sockets across tests: counts start from here.
    qsizetype handshakesBefore = 0;

    qsizetype newHandshakes() const { return f.fake.socketHandshakes().size() - handshakesBefore; }

    void make()
    {
        controller = chatController(f);
    }

    // The unread example: topics T1 (r1) and T2 (r2), a room r3 outside the
    // Chatroom and a direct chat.
    static Json unreadHome(bool r2Muted)
    {
        Json home = chatHome();
        home["total"] = 4;
        home["items"] = Json::array({chatDirectItem("p1", 4), chatRoomItem("r1", 5, true), chatRoomItem("r2", 1, r2Muted),
                                     chatRoomItem("r3", 2), chatRoomItem("r4", 3)});
        home["rooms"] = Json::array({chatRoom("r1"), chatRoom("r2"), chatRoom("r3")});
        // T4's room r4 is in the inbox but not among the rooms.
        home["chatroom"] = Json{{"topics", Json::array({Json{{"key", "T1"}, {"room", "r1"}}, Json{{"key", "T2"}, {"room", "r2"}},
                                                        Json{{"key", "T4"}, {"room", "r4"}}})}};
        return home;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void init()
    {
        resetChat(f, controller);
        handshakesBefore = f.fake.socketHandshakes().size();
    }
    void cleanup() { controller.reset(); }

    void constructionReadsAndDialsNothing()
    {
        make();
        QTest::qWait(50);
        QCOMPARE(f.fake.requestCount(), 0);
        QCOMPARE(newHandshakes(), 0);
        QVERIFY(controller->active());
        QVERIFY(!controller->enabled());
        QCOMPARE(controller->bodyLimit(), 4000);
    }

    void startReadsOnceFillsAndDials()
    {
        Json home = chatHome();
        home["items"] = Json::array({chatDirectItem("p1", 2)});
        home["media"] = Json{{"enabled", true}, {"imageBytes", 100}, {"fileBytes", 200}, {"videoBytes", 300}, {"voiceMs", 400}};
        ScriptedReply reply = ScriptedReply::json(200, models::encodeJson(home));
        reply.headDelayMs = 100;
        scriptChatHome(f.fake, reply);
        make();
        QSignalSpy changed(controller.get(), &ChatController::changed);
        RunningTask first(controller->start());
        RunningTask second(controller->start());
        QVERIFY(second.done());
        QVERIFY(controller->loading());
        RunningTask during(controller->refresh());
        QVERIFY(during.done());
        QVERIFY(first.wait());

        const QList<RecordedRequest> reads = f.fake.requestsTo(QStringLiteral("/api/chat"));
        QCOMPARE(reads.size(), 1);
        QCOMPARE(reads.first().queryValue(QStringLiteral("chatroom")), QStringLiteral("1"));
        QVERIFY(controller->enabled());
        QVERIFY(!controller->loading());
        QVERIFY(controller->homeLoaded());
        QCOMPARE(controller->items().size(), 1);
        QCOMPARE(controller->me()->profile.name, QStringLiteral("Trader"));
        QCOMPARE(controller->reactions(), (QStringList{QStringLiteral("👍"), QStringLiteral("❤️")}));
        QCOMPARE(controller->voiceMs(), 400);
        QCOMPARE(controller->imageBytes(), 100);
        QCOMPARE(controller->unread(), 0); // "total" is the service's count of direct messages
        QVERIFY(changed.size() >= 1);
        QVERIFY(chatSocket(f.fake, QStringLiteral("/api/chat/socket")));
        QVERIFY(chatSocket(f.fake, QStringLiteral("/api/chat/channel"), QStringLiteral("lobby")));
        QTRY_VERIFY(controller->hub().connected() && controller->lobby().connected());
    }

    void failedReadsKeepTheState_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("error");
        QTest::newRow("403") << 403 << QByteArray(R"({"message":"Chat is closed for you."})") << true
                             << QStringLiteral("Chat is closed for you.");
        QTest::newRow("404") << 404 << QByteArray("{}") << false << QString();
        QTest::newRow("reactions not a list") << 200 << QByteArray(R"({"enabled":false,"reactions":5,"total":9})")
                                              << false << ChatController::loadFailedMessage;
    }
    void failedReadsKeepTheState()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        Json home = chatHome();
        home["items"] = Json::array({chatDirectItem("p1")});
        scriptChatHome(f.fake, home);
        make();
        awaitTask(controller->start());
        QCOMPARE(controller->items().size(), 1);

        scriptChatHome(f.fake, ScriptedReply::json(status, body));
        awaitTask(controller->refresh());
        QTEST(controller->enabled(), "enabled");
        QTEST(controller->error(), "error");
        QCOMPARE(controller->items().size(), 1);
        QCOMPARE(controller->total(), 0);
        QVERIFY(!controller->loading());
    }

    void notOfferedNeverDials()
    {
        scriptChatHome(f.fake, ScriptedReply::json(404, "{}"));
        make();
        awaitTask(controller->start());
        QVERIFY(!controller->enabled());
        QVERIFY(controller->error().isEmpty());
        QTest::qWait(50);
        QCOMPARE(newHandshakes(), 0);
    }

    void unreadCounts()
    {
        scriptChatHome(f.fake, unreadHome(false));
        make();
        awaitTask(controller->start());
        QCOMPARE(controller->topics().size(), 2);
        QCOMPARE(controller->topics().at(1).topic.key, QStringLiteral("T2"));
        QCOMPARE(controller->topics().at(1).room.id, QStringLiteral("r2"));
        // The direct chat and r3 only: r4 is a topic's room even without its room record.
        const QList<ChatInboxItem> shown = controller->conversations();
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown.at(0).key(), QStringLiteral("peer:p1"));
        QCOMPARE(shown.at(1).key(), QStringLiteral("room:r3"));
        QCOMPARE(controller->chatroomUnread(), 1);
        QCOMPARE(controller->unread(), 6);
        QCOMPARE(controller->unreadOf(QStringLiteral("room:r3")), 2);
        QCOMPARE(controller->unreadOf(QStringLiteral("room:nowhere")), 0);
        QCOMPARE(controller->topicOf(QStringLiteral("r4"))->key, QStringLiteral("T4"));
        QVERIFY(!controller->topicOf(QString()));

        scriptChatHome(f.fake, unreadHome(true));
        awaitTask(controller->refresh());
        QCOMPARE(controller->chatroomUnread(), 0);
        QCOMPARE(controller->unread(), 5);
    }

    void limitsKeepWhatARepliesLeavesOut()
    {
        make();
        Json home = chatHome();
        home.erase("limits");
        scriptChatHome(f.fake, home);
        awaitTask(controller->start());
        QCOMPARE(controller->bodyLimit(), 4000);

        const auto read = [&](Json limits, Json media) {
            Json next = chatHome();
            next["limits"] = std::move(limits);
            next["media"] = std::move(media);
            scriptChatHome(f.fake, next);
            awaitTask(controller->refresh());
        };
        read(Json{{"body", 50000}}, Json{{"enabled", true}, {"voiceMs", 9000}, {"imageBytes", 5}});
        QCOMPARE(controller->bodyLimit(), 20000);
        QCOMPARE(controller->voiceMs(), 9000);
        read(Json{{"body", "12"}}, Json{{"enabled", true}, {"imageBytes", 7}});
        QCOMPARE(controller->bodyLimit(), 20000);
        QCOMPARE(controller->voiceMs(), 9000);
        QCOMPARE(controller->imageBytes(), 7);
        QCOMPARE(controller->fileBytes(), ChatHome::defaultFileBytes);
        read(Json{{"body", 0}}, Json{{"enabled", false}, {"imageBytes", 1}});
        QCOMPARE(controller->bodyLimit(), 1);
        QVERIFY(!controller->mediaEnabled());
        QCOMPARE(controller->imageBytes(), 7);
        read(Json{{"body", 1e300}}, Json());
        QCOMPARE(controller->bodyLimit(), 20000);
    }

    void lifecycleReleasesOnlyWhenDetached()
    {
        scriptChatHome(f.fake, chatHome());
        make();
        awaitTask(controller->start());
        FakeSocket* hub = chatSocket(f.fake, QStringLiteral("/api/chat/socket"));
        FakeSocket* lobby = chatSocket(f.fake, QStringLiteral("/api/chat/channel"), QStringLiteral("lobby"));
        QVERIFY(hub && lobby);
        QTRY_VERIFY(controller->hub().connected() && controller->lobby().connected());

        f.lifecycle->setState(platform::AppLifecycle::State::hidden);
        f.lifecycle->setState(platform::AppLifecycle::State::paused);
        QVERIFY(controller->active());
        QVERIFY(controller->hub().connected() && controller->lobby().connected());

        QSignalSpy changed(controller.get(), &ChatController::changed);
        f.lifecycle->setState(platform::AppLifecycle::State::detached);
        QVERIFY(!controller->active());
        QCOMPARE(changed.size(), 1);
        QVERIFY(!controller->hub().connected() && !controller->lobby().connected());
        QVERIFY(hub->waitForClosed());
        QVERIFY(lobby->waitForClosed());
        // Nothing reconnects while detached.
        f.clock->advance(60'000);
        QVERIFY(!controller->hub().opening() && !controller->hub().waiting());

        f.lifecycle->setState(platform::AppLifecycle::State::resumed);
        QVERIFY(controller->active());
        QTRY_VERIFY(controller->hub().connected() && controller->lobby().connected());
        QCOMPARE(newHandshakes(), 4);
    }

    void disposedDuringAReadNotifiesNobody()
    {
        ScriptedReply reply = ScriptedReply::json(200, models::encodeJson(chatHome()));
        reply.headDelayMs = 100;
        scriptChatHome(f.fake, reply);
        make();
        QSignalSpy changed(controller.get(), &ChatController::changed);
        QSignalSpy panel(&controller->panelOpen(), &ChatFlag::changed);
        RunningTask reading(controller->start());
        controller->dispose();
        QVERIFY(reading.wait());
        controller->panelOpen().set(true);
        QTest::qWait(50);
        QCOMPARE(changed.size(), 0);
        QCOMPARE(panel.size(), 0);
        QVERIFY(!controller->enabled());
        QCOMPARE(newHandshakes(), 0);
    }

    void aReplyForAnotherMemberIsDropped()
    {
        ScriptedReply reply = ScriptedReply::json(200, models::encodeJson(chatHome()));
        reply.headDelayMs = 100;
        scriptChatHome(f.fake, reply);
        make();
        RunningTask reading(controller->start());
        awaitTask(f.store->clearSession());
        QVERIFY(reading.wait());
        QVERIFY(!controller->enabled());
        QVERIFY(!controller->loading());
        QTest::qWait(50);
        QCOMPARE(newHandshakes(), 0);
    }
};

VELK_TEST_GUILESS_MAIN(ChatControllerTest)
#include "test_chat_controller.moc"
