/*
 * Drives a chat link through connecting, staying alive, renewing, dropping and retrying, with ping
 * and retry times moved by the fixture's clock. A test calls enable(), then roomLink(), then
 * open(); the link's two callbacks record into `heard` and `opens`, which init() clears. Tests
 * that enable without the dialer connect to sockets of the fake service, the others to scripted
 * sockets looked up by address. Requests to the fake service finish in real time, so their effects
 * are polled with QTRY macros.
 */
#include "tests/support/chat_fixture.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/chat/chat_controller.h"
#include "workspace/core/chat/chat_link.h"

#include <QtTest>

using namespace velk;
using namespace velk::chat;
using namespace velk::testing;

namespace {

// The colon of `room:r_1` is percent-encoded, just as the link builds its own address; the dialer
// looks up sockets and counts dials under this exact string.
const QString roomAddress = QStringLiteral("/api/chat/channel?name=room%3Ar_1");

} // namespace

class ChatLinkTest : public QObject {
    Q_OBJECT

    StoreFixture f;
    // Declared before the controller, which receives a raw pointer to it, so that it is destroyed
    // after the controller.
    std::unique_ptr<ChatDialer> dialer;
    std::unique_ptr<ChatController> controller;
    QList<Json> heard;
    int opens = 0;

    // An enabled controller; with `inMemory` every socket is the dialer's.
    void enable(bool inMemory)
    {
        // The home answer has to be scripted before start(), because enabled() is checked as soon
        // as that task ends.
        scriptChatHome(f.fake, chatHome());
        controller = chatController(f, inMemory ? dialer.get() : nullptr);
        // A fixed random value makes every retry delay exact: the delay's base plus 123 ms.
        controller->setRandom([](quint32) { return 123u; });
        awaitTask(controller->start());
        QVERIFY(controller->enabled());
    }

    // Moves the clock by `ms` with a frame on `socket` every 25 s, so that
    // silence never drops it.
    void keepAlive(ScriptedSocket* socket, qint64 ms)
    {
        // The frame comes before each step, so no silence exceeds 25 s. For 480'000 this makes 19
        // full steps and a last one of 5'000; zero or less sends nothing.
        for (qint64 left = ms; left > 0; left -= 25'000) {
            socket->receiveText(QStringLiteral("{}"));
            f.clock->advance(std::min<qint64>(left, 25'000));
        }
    }

    std::unique_ptr<ChatLink> roomLink()
    {
        // Dereferences the controller, so enable() must have run. The callbacks capture `this` and
        // write to the fixture's fields; the tests keep the link in a local variable, which ends
        // before cleanup() drops the controller.
        return std::make_unique<ChatLink>(
            *controller, QStringLiteral("/api/chat/channel"),
            ChatLink::QueryItems{{QStringLiteral("name"), QStringLiteral("room:r_1")}},
            [this](const Json& frame) { heard.append(frame); }, [this] { ++opens; });
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void init()
    {
        resetChat(f, controller);
        // cleanup() has already dropped the last test's controller, so none is left holding a
        // pointer to the dialer replaced here.
        dialer = std::make_unique<ChatDialer>(*f.clock);
        heard.clear();
        opens = 0;
    }
    void cleanup() { controller.reset(); }

    void dialsTheServiceAndStaysOpenWhileFramesArrive()
    {
        enable(false);
        std::unique_ptr<ChatLink> link = roomLink();
        QCOMPARE(link->address(), roomAddress);
        link->open();
        FakeSocket* socket = chatSocket(f.fake, QStringLiteral("/api/chat/channel"), QStringLiteral("room:r_1"));
        QVERIFY(socket);
        QTRY_VERIFY(link->connected());
        const RecordedRequest handshake = socket->handshake();
        // Looks at the raw query, since a decoded one could not show that the colon was escaped on
        // the wire.
        QVERIFY(handshake.rawQuery.contains(QLatin1String("room%3Ar_1")));
        QVERIFY(handshake.header("Cookie").contains("token-1"));
        QCOMPARE(QString::fromUtf8(handshake.header("Origin")), f.fake.origin());
        QCOMPARE(opens, 1);

        // Ten minutes with a frame every 50 s; the renewal read at 480 s is
        // refused with 404, which leaves the socket open.
        const auto renewals = [this] {
            QList<RecordedRequest> requests = f.fake.requestsTo(QStringLiteral("/api/chat/channel"));
            requests.removeIf([](const RecordedRequest& r) { return r.queryValue(QStringLiteral("name")) != QLatin1String("room:r_1"); });
            return requests;
        };
        for (int i = 1; i <= 12; ++i) {
            socket->sendText(QStringLiteral("{\"t\":\"x\"}"));
            // Waits until the frame is heard before time moves. Otherwise the link could count 100
            // s of silence across two steps and drop the socket.
            QTRY_COMPARE(heard.size(), i);
            f.clock->advance(50'000);
            // Step 10 ends at 500 s, the first step to pass the renewal time of 480 s.
            if (i == 10) {
                // The read must reach the service before the clock moves on
                // past its own time limit.
                QTRY_COMPARE(renewals().size(), 1);
            }
        }
        // 600 s with one ping every 25 s gives 24.
        QTRY_COMPARE(chatFramesOf(*socket, "ping").size(), 24);
        QVERIFY(socket->isOpen());
        QVERIFY(link->connected());
        // A single handshake shows that the link stayed on one socket and did not drop and redial
        // in between.
        QCOMPARE(chatHandshakes(f.fake, QStringLiteral("/api/chat/channel"), QStringLiteral("room:r_1")), 1);
        QCOMPARE(renewals().first().queryValue(QStringLiteral("renew")), QStringLiteral("1"));
        QCOMPARE(renewals().first().queryValue(QStringLiteral("name")), QStringLiteral("room:r_1"));
    }

    void messageTooLargeClosesTheSocket()
    {
        enable(false);
        std::unique_ptr<ChatLink> link = roomLink();
        link->open();
        FakeSocket* socket = chatSocket(f.fake, QStringLiteral("/api/chat/channel"), QStringLiteral("room:r_1"));
        QVERIFY(socket);
        QTRY_VERIFY(link->connected());
        // 400,001 characters arrive and are dropped; beyond 1.6 MB the socket
        // refuses the message, which is a drop with a reconnect.
        socket->sendText(QString(400'001, QLatin1Char('a')));
        // This small frame follows the oversized one on the same socket. Hearing exactly one frame
        // shows both that the large one was dropped and that the connection outlived it.
        socket->sendText(QStringLiteral("{}"));
        QTRY_COMPARE(heard.size(), 1);
        socket->sendText(QString(1'700'000, QLatin1Char('a')));
        QTRY_VERIFY(!link->connected());
        QVERIFY(link->waiting());
        QVERIFY(heard.size() == 1);
    }

    void framesCountAsLifeOnlyAsObjectsReachTheOwner()
    {
        enable(true);
        std::unique_ptr<ChatLink> link = roomLink();
        link->open();
        QTRY_VERIFY(link->connected());
        ScriptedSocket* socket = dialer->socket(roomAddress);
        const QStringList junk{QString(400'001, QLatin1Char(' ')), QStringLiteral("[1]"), QStringLiteral("7"),
                               QStringLiteral("{nope"), QStringLiteral("{\"t\":\"ok\"}")};
        // Odd steps send binary and even steps walk through `junk`, so the valid object goes out
        // once, at i = 8, and the 400'001 spaces twice, at 0 and 10. Frames arrive 50 s apart, so
        // if the junk did not count as life the link would drop.
        for (int i = 0; i < 12; ++i) {
            if (i % 2) {
                socket->receiveBinary("b");
            } else {
                socket->receiveText(junk.at((i / 2) % junk.size()));
            }
            f.clock->advance(50'000);
        }
        QVERIFY(link->connected());
        QCOMPARE(dialer->dials(roomAddress), 1);
        QCOMPARE(heard.size(), 1);
        QCOMPARE(heard.first().value("t", ""), "ok");

        // Silence: the first ping tick more than 55 s after the last frame
        // drops it, 75 s after it here.
        const qint64 last = f.clock->nowMillis();
        socket->receiveText(QStringLiteral("{}"));
        // The loop stopped at 600 s, on a ping tick, so the next ticks come after 25, 50 and 75 s.
        // At 50 s the silence is still within 55 s; the clock stops 1 ms short of the tick that
        // ends it.
        f.clock->advance(74'999);
        QVERIFY(link->connected());
        f.clock->advance(1);
        QVERIFY(!link->connected());
        QCOMPARE(f.clock->nowMillis() - last, 75'000);
        QVERIFY(link->waiting());
    }

    void backoffGrowsUntilAConnectResetsIt()
    {
        enable(true);
        std::unique_ptr<ChatLink> link = roomLink();
        dialer->fails = true;
        link->open();
        // Each step is longer than the longest gap of 30'123 ms. The seven gaps compared below add
        // up to about 92 s, well within the 217 s covered here.
        for (int i = 0; i < 7; ++i) {
            f.clock->advance(31'000);
        }
        // The base doubles from 1 s to 16 s and then stays at 30 s instead of going on to 32 s;
        // 123 ms is added each time.
        QCOMPARE(gaps(dialer->timesOf(roomAddress)).mid(0, 7), (QList<qint64>{1123, 2123, 4123, 8123, 16123, 30123, 30123}));

        dialer->fails = false;
        f.clock->advance(30'123);
        QVERIFY(link->connected());
        QCOMPARE(link->attempts(), 0);
        const qint64 connectedAt = f.clock->nowMillis();
        dialer->socket(roomAddress)->end();
        QVERIFY(!link->connected());
        // Stopping 1 ms early pins the delay to 1'123 ms, the first step of the backoff again,
        // rather than the 30'123 ms reached before the connect.
        f.clock->advance(1'122);
        QVERIFY(!link->connected());
        f.clock->advance(1);
        QVERIFY(link->connected());
        QCOMPARE(dialer->timesOf(roomAddress).last() - connectedAt, 1'123);
    }

    void unwantedSocketsAndClosedLinksNeverDialAgain()
    {
        enable(true);
        std::unique_ptr<ChatLink> link = roomLink();
        dialer->hold = true;
        link->open();
        // A second open() while the first is still dialing must not start another dial.
        link->open();
        QCOMPARE(dialer->dials(roomAddress), 1);
        QVERIFY(link->opening());
        // The member signs out while the socket dials.
        awaitTask(f.store->clearSession());
        // The dial succeeds only now, when its session is gone: the link has to close the socket
        // it receives and must not plan a retry.
        dialer->gate.release();
        QTRY_VERIFY(!link->opening());
        ScriptedSocket* socket = dialer->socket(roomAddress);
        QVERIFY(socket && socket->closed);
        QVERIFY(!link->connected());
        QVERIFY(!link->waiting());
        // Four times the longest backoff, so a forgotten retry would show up as a second dial.
        f.clock->advance(120'000);
        QCOMPARE(dialer->dials(roomAddress), 1);
    }

    void closeCancelsAPendingRetry()
    {
        enable(true);
        std::unique_ptr<ChatLink> link = roomLink();
        dialer->fails = true;
        link->open();
        QVERIFY(link->waiting());
        link->close();
        QVERIFY(!link->waiting());
        dialer->fails = false;
        f.clock->advance(120'000);
        // close() is final: a later open() does not dial, and send() reports false.
        link->open();
        QCOMPARE(dialer->dials(roomAddress), 1);
        QVERIFY(!link->send(Json{{"t", "ping"}}));
    }

    void renewalSendsTheGrantOnlyToItsOwnSocket()
    {
        enable(true);
        // The renewal answer waits a little in real time, long enough for
        // the test to replace the socket the second time.
        int renewals = 0;
        // Answers only requests with renew=1. The first reply comes at once, the second after 300
        // ms of real time.
        f.fake.onRequest([&renewals](const RecordedRequest& request) -> std::optional<ScriptedReply> {
            if (request.queryValue(QStringLiteral("renew")) != QLatin1String("1")) {
                return std::nullopt;
            }
            ScriptedReply reply = ScriptedReply::json(200, R"({"grant":"g-secret"})");
            reply.headDelayMs = ++renewals == 1 ? 0 : 300;
            return reply;
        });
        std::unique_ptr<ChatLink> link = roomLink();
        link->open();
        ScriptedSocket* first = dialer->socket(roomAddress);
        keepAlive(first, 480'000);
        QTRY_COMPARE(ChatDialer::framesOf(*first, "renew").size(), 1);
        QCOMPARE(ChatDialer::framesOf(*first, "renew").first().value("grant", ""), "g-secret");

        keepAlive(first, 480'000);
        // The second read must be under way before its socket ends, or there would be no late
        // answer to misdeliver.
        QTRY_COMPARE(f.fake.requestsTo(QStringLiteral("/api/chat/channel")).size(), 2);
        first->end();
        f.clock->advance(1'123);
        ScriptedSocket* second = dialer->socket(roomAddress);
        QVERIFY(second != first);
        QVERIFY(link->connected());
        // Outlasts the 300 ms reply, so that the checks below run after the late grant has come
        // in. It must reach neither the ended socket nor its successor.
        QTest::qWait(600);
        QCOMPARE(ChatDialer::framesOf(*first, "renew").size(), 1);
        QVERIFY(ChatDialer::framesOf(*second, "renew").isEmpty());
    }

    void refusedRenewalDropsTheSocket()
    {
        enable(true);
        // A 403 drops the socket and leads to a retry, unlike the 404 in
        // dialsTheServiceAndStaysOpenWhileFramesArrive(), which leaves it open.
        f.fake.on("GET", "/api/chat/channel", ScriptedReply::json(403, R"({"message":"No."})"));
        std::unique_ptr<ChatLink> link = roomLink();
        link->open();
        keepAlive(dialer->socket(roomAddress), 480'000);
        QTRY_VERIFY(!link->connected());
        QVERIFY(link->waiting());
    }
};

// The moc include below is needed because the Q_OBJECT class is defined in a .cpp file.
VELK_TEST_GUILESS_MAIN(ChatLinkTest)
#include "test_chat_link.moc"
