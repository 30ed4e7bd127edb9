/*
 * Exercises a client that sends GETs ahead of need through ask() and hands a stored answer to a
 * later matching send(), passing other requests to its inner client. A real NetworkHttpClient
 * talks to FakeService, whose request count shows whether a read was served from the store or went
 * out. Expiry and the joined read's timeout follow a ManualClock moved by the tests, while replies
 * arrive through the real event loop. The usual order is script a reply, ask, settle, send, then
 * compare the count. The clients and clock are new for each test, but the fake service is shared
 * and has to be cleared.
 */
#include "app/auth/early_reads.h"
#include "app/auth/velk_transport.h"
#include "tests/support/await_task.h"
#include "tests/support/fake_service.h"
#include "tests/support/test_main.h"
#include "workspace/core/platform/clock.h"

#include <QtTest>

using velk::app::AuthFailure;
using velk::app::EarlyReads;
using velk::app::SessionCredential;
using velk::app::TransportRequest;
using velk::app::VelkClock;
using velk::app::VelkTransport;
using velk::platform::HttpError;
using velk::platform::HttpReply;
using velk::platform::HttpRequest;
using velk::platform::ManualClock;
using velk::platform::NetworkHttpClient;
using velk::platform::ServiceOrigin;
using velk::testing::awaitTask;
using velk::testing::FakeService;
using velk::testing::ScriptedReply;

namespace {

// Used by ask() and, by default, by get(), so that the Cookie of the later read matches the
// prefetch.
const SessionCredential member(QStringLiteral("better-auth.session_token"), QStringLiteral("tok123"));

// The fixed Date header serves as a marker: it is present on a reply straight from the network and
// absent on one served from the store.
ScriptedReply answer(const QByteArray& body)
{
    return ScriptedReply::json(200, body, {{"Date", "Thu, 01 Jan 2026 00:05:00 GMT"}});
}

// Holds a request open for good, which lets a test act while a prefetch is certainly still in
// flight.
ScriptedReply silent()
{
    ScriptedReply reply;
    reply.neverAnswer = true;
    return reply;
}

} // namespace

class EarlyReadsTest : public QObject {
    Q_OBJECT

    FakeService _fake;
    // Members are destroyed in reverse order, so this order keeps the clock alive longer than the
    // inner client, and the inner client longer than the reads that use it.
    std::unique_ptr<ManualClock> _clock;
    std::unique_ptr<NetworkHttpClient> _inner;
    std::unique_ptr<EarlyReads> _reads;

    ServiceOrigin origin() const { return *ServiceOrigin::parse(_fake.origin()); }

    // A GET as the account app's transport sends it.
    HttpRequest get(const QString& path, const SessionCredential& credential = member) const
    {
        HttpRequest request;
        request.url = origin().url(path);
        // Matching depends on these headers: with another Accept or Cookie, or an added
        // Content-Type, the read goes to the network instead of being served.
        request.headers = {{"Accept", "application/json"},
                           {"Origin", origin().header().toUtf8()},
                           {"Cookie", credential.header().toUtf8()}};
        return request;
    }

    std::unique_ptr<HttpReply> send(HttpRequest request)
    {
        return awaitTask(_reads->send(std::move(request), 20'000));
    }

    // The 2 MiB limit leaves room for the largest body used here, 1 MiB + 1 byte.
    QByteArray body(HttpReply& reply) { return awaitTask(reply.readAll(2 * 1024 * 1024, 5'000)); }

    // Waits until the service has seen `requests` and every prefetch has settled.
    void settle(int requests, EarlyReads* reads = nullptr)
    {
        // A failed check returns from settle() alone; the calling test is marked as failed but
        // runs on.
        QVERIFY(_fake.waitForRequests(requests));
        // The service counts a request when it arrives, before the client has its answer, so the
        // count alone does not show that a prefetch is finished.
        QTRY_COMPARE((reads ? reads : _reads.get())->inFlightCount(), 0);
    }

private Q_SLOTS:
    // The service starts once for the whole class; init() resets what one test would otherwise
    // leave to the next.
    void initTestCase() { QVERIFY(_fake.start()); }

    void init()
    {
        _fake.clearReplies();
        _fake.clearRequests();
        _clock = std::make_unique<ManualClock>();
        _inner = std::make_unique<NetworkHttpClient>(*_clock);
        // One manual clock fills both clock parameters, so a single advance() moves them together.
        _reads = std::make_unique<EarlyReads>(*_inner, *_clock, *_clock, origin());
    }

    // Users go before what they use: the reads hold the inner client, and both hold the clock.
    void cleanup()
    {
        _reads.reset();
        _inner.reset();
        _clock.reset();
    }

    // A stored answer is used up by the first matching read. The second identical read has to go
    // out, which raises the count from 1 to 2.
    void oneAskServesTheFirstOfTwoIdenticalReads()
    {
        _fake.on("GET", QStringLiteral("/api/account"), answer(R"({"id":"acc"})"));
        _reads->ask(member, {QStringLiteral("/api/account")});
        settle(1);
        // 11 s is still inside the 12 s for which an answer is kept, so the entry can be served.
        _clock->advance(11'000);
        const auto served = send(get(QStringLiteral("/api/account")));
        QCOMPARE(_fake.requestCount(), 1);
        QCOMPARE(served->status(), 200);
        QCOMPARE(body(*served), QByteArray(R"({"id":"acc"})"));
        // The stored answer may be seconds old, so its Date is left out and cannot be taken for
        // the present time. Other headers, such as the content type, stay.
        QVERIFY(!served->headers().contains("date"));
        QCOMPARE(served->headers().value("content-type"), QByteArray("application/json"));

        const auto fresh = send(get(QStringLiteral("/api/account")));
        QCOMPARE(_fake.requestCount(), 2);
        QVERIFY(fresh->headers().contains("date"));
    }

    void askSkipsPathsInFlightOrFreshAndRenewsExpiredOnes()
    {
        _fake.on("GET", QStringLiteral("/api/billing"), answer("{}"));
        _reads->ask(member, {QStringLiteral("/api/billing")});
        _reads->ask(member, {QStringLiteral("/api/billing")}); // in flight
        settle(1);
        _reads->ask(member, {QStringLiteral("/api/billing")}); // fresh
        // An unwanted request cannot be waited for, so this gives one 50 ms of event loop time to
        // show up before the count is checked.
        QTest::qWait(50);
        QCOMPARE(_fake.requestCount(), 1);
        _clock->advance(13'000); // the entry is removed 12 s after its answer
        // The count is already 0 before another ask() or send(), so expiry does not depend on a
        // later lookup.
        QCOMPARE(_reads->entryCount(), 0);
        _reads->ask(member, {QStringLiteral("/api/billing")});
        settle(2);
        QCOMPARE(_fake.requestCount(), 2);
    }

    void staleAnswerIsNotServed()
    {
        _fake.on("GET", QStringLiteral("/api/billing"), answer(R"({"n":1})"));
        _reads->ask(member, {QStringLiteral("/api/billing")});
        settle(1);
        // 13 s is past the 12 s lifetime, so the read below becomes the second request.
        _clock->advance(13'000);
        send(get(QStringLiteral("/api/billing")));
        QCOMPARE(_fake.requestCount(), 2);
    }

    void takerArrivingDuringThePrefetchJoinsIt()
    {
        ScriptedReply slow = answer(R"({"joined":true})");
        // The 200 ms delay keeps the prefetch open while send() is called. There is no settle() in
        // this test, since waiting would turn the join into an ordinary served read.
        slow.headDelayMs = 200;
        _fake.on("GET", QStringLiteral("/api/accounts/summary"), slow);
        _reads->ask(member, {QStringLiteral("/api/accounts/summary")});
        const auto served = send(get(QStringLiteral("/api/accounts/summary")));
        QCOMPARE(body(*served), QByteArray(R"({"joined":true})"));
        QCOMPARE(_fake.requestCount(), 1);
    }

    void forgetDuringTheWaitSendsTheTakerToTheNetwork()
    {
        _fake.on("GET", QStringLiteral("/api/account"), silent());
        // Replies for one path are used in the order they were added: the prefetch gets the silent
        // one, and the taker's own request gets this one.
        _fake.on("GET", QStringLiteral("/api/account"), answer(R"({"from":"network"})"));
        _reads->ask(member, {QStringLiteral("/api/account")});
        QVERIFY(_fake.waitForRequests(1));
        auto pending = _reads->send(get(QStringLiteral("/api/account")), 20'000);
        // Still pending means the taker is waiting on the silent prefetch; without this check
        // forget() might run with nobody waiting.
        QVERIFY(!pending.isReady());
        _reads->forget();
        const auto reply = awaitTask(std::move(pending));
        QCOMPARE(body(*reply), QByteArray(R"({"from":"network"})"));
        // One request is the prefetch, the other is the taker's own after forget() released it.
        QCOMPARE(_fake.requestCount(), 2);
    }

    // The prefetching client goes, and its inner client after it, while a
    // taker waits on a prefetch: the taker fails as closed and never reaches
    // the inner client, which need not outlive its owner.
    void takerOutlivingTheClientFailsAsClosed()
    {
        _fake.on("GET", QStringLiteral("/api/account"), silent());
        _reads->ask(member, {QStringLiteral("/api/account")});
        QVERIFY(_fake.waitForRequests(1));
        auto pending = _reads->send(get(QStringLiteral("/api/account")), 20'000);
        QVERIFY(!pending.isReady());
        // The order matters: the reads refer to the inner client and must go first. The pending
        // task then outlives both.
        _reads.reset();
        _inner.reset();
        const auto failure = velk::testing::failureOf<HttpError>(std::move(pending));
        QVERIFY(failure);
        QCOMPARE(failure->kind(), HttpError::Kind::closed);
        // Still 1: the released taker sent nothing of its own.
        QCOMPARE(_fake.requestCount(), 1);
    }

    void joinedTakerKeepsTheHeadTimeout()
    {
        _fake.on("GET", QStringLiteral("/api/account"), silent());
        _reads->ask(member, {QStringLiteral("/api/account")});
        QVERIFY(_fake.waitForRequests(1));
        auto pending = _reads->send(get(QStringLiteral("/api/account")), 5'000);
        // The prefetch never answers, so the timeout has to come from the taker's own 5 s limit.
        // Advancing by exactly 5'000 is enough, with no extra millisecond.
        _clock->advance(5'000);
        const auto failure = velk::testing::failureOf<HttpError>(std::move(pending));
        QVERIFY(failure);
        QCOMPARE(failure->kind(), HttpError::Kind::timeout);
    }

    void prefetchSizeLimit_data()
    {
        QTest::addColumn<int>("size");
        // The total the service sees: 1 when the stored body is served, 2 when the prefetch was
        // dropped and the read had to go out itself.
        QTest::addColumn<int>("requests");
        QTest::newRow("1 MiB is kept") << 1024 * 1024 << 1;
        QTest::newRow("1 MiB + 1 byte is dropped") << 1024 * 1024 + 1 << 2;
    }

    void prefetchSizeLimit()
    {
        QFETCH(int, size);
        QFETCH(int, requests);
        ScriptedReply big{200};
        // The second part takes the remainder, so odd sizes add up: 1048577 gives 524288 and
        // 524289 bytes. Chunked transfer announces no total length, so the limit has to act while
        // the body is being read.
        big.chunks = {QByteArray(size / 2, 'a'), QByteArray(size - size / 2, 'b')};
        big.chunked = true;
        _fake.on("GET", QStringLiteral("/api/account"), big);
        _reads->ask(member, {QStringLiteral("/api/account")});
        settle(1);
        QTRY_COMPARE(_reads->entryCount(), requests == 1 ? 1 : 0); // a dropped prefetch leaves no entry
        const auto reply = send(get(QStringLiteral("/api/account")));
        // The reader gets the whole body either way; the limit applies to what is kept, not to
        // what can be read.
        QCOMPARE(body(*reply).size(), size);
        QCOMPARE(_fake.requestCount(), requests);
    }

    void onlyExactlyMatchingReadsAreServed_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("extraHeader");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<bool>("otherCookie");
        QTest::addColumn<bool>("served");
        QTest::newRow("plain read") << "/api/billing" << QByteArray() << QByteArray("GET") << false << true;
        // The account header does not prevent a match on billing, but it does on the summary in
        // the next row, so the rule differs by path.
        QTest::newRow("account header on billing") << "/api/billing" << QByteArray("x-velk-account-id") << QByteArray("GET") << false << true;
        QTest::newRow("account header on summary")
            << "/api/accounts/summary" << QByteArray("x-velk-account-id") << QByteArray("GET") << false << false;
        QTest::newRow("Content-Type") << "/api/billing" << QByteArray("Content-Type") << QByteArray("GET") << false << false;
        QTest::newRow("another Accept") << "/api/billing" << QByteArray("Accept") << QByteArray("GET") << false << false;
        QTest::newRow("another cookie") << "/api/billing" << QByteArray() << QByteArray("GET") << true << false;
        QTest::newRow("with a query") << "/api/billing?x=1" << QByteArray() << QByteArray("GET") << false << false;
        QTest::newRow("POST") << "/api/billing" << QByteArray() << QByteArray("POST") << false << false;
    }

    void onlyExactlyMatchingReadsAreServed()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, extraHeader);
        QFETCH(QByteArray, method);
        QFETCH(bool, otherCookie);
        QFETCH(bool, served);
        _fake.on("GET", QStringLiteral("/api/billing"), answer("{}"));
        _fake.on("GET", QStringLiteral("/api/accounts/summary"), answer("{}"));
        _fake.on("POST", QStringLiteral("/api/billing"), answer("{}"));
        // Both paths are prefetched for each row, so the count starts at 2 whichever path the row
        // then reads.
        _reads->ask(member, {QStringLiteral("/api/billing"), QStringLiteral("/api/accounts/summary")});
        settle(2);
        const SessionCredential other(QStringLiteral("better-auth.session_token"), QStringLiteral("other"));
        HttpRequest request = get(QStringLiteral("/x"), otherCookie ? other : member);
        request.method = method;
        // Parsing the joined text makes "?x=1" a real query of the URL. The "/x" given to get()
        // above is just a placeholder.
        request.url = QUrl(_fake.origin() + path);
        // get() already supplies an Accept header, so this row changes its value, while the other
        // header rows add a new one.
        if (extraHeader == "Accept") {
            request.headers.set("Accept", "*/*");
        } else if (!extraHeader.isEmpty()) {
            request.headers.append(extraHeader, "acc-1");
        }
        send(request);
        // A served read leaves the count at the two prefetches; a miss adds a third request.
        QCOMPARE(_fake.requestCount(), served ? 2 : 3);
    }

    void askStartsNothingForAnInvalidCredentialOrAfterClose()
    {
        _fake.on("GET", QStringLiteral("/api/billing"), answer("{}"));
        // The space makes the credential value invalid, so this ask() must start nothing although
        // the client is still open.
        _reads->ask(SessionCredential(QStringLiteral("better-auth.session_token"), QStringLiteral("a b")),
                    {QStringLiteral("/api/billing")});
        _reads->close();
        // This time the credential is good, so the earlier close() is what stops the request.
        _reads->ask(member, {QStringLiteral("/api/billing")});
        QTest::qWait(50);
        QCOMPARE(_fake.requestCount(), 0);
        QCOMPARE(_reads->entryCount(), 0);
        // Closing the prefetching client also closes the inner client it was given.
        QVERIFY(_inner->isClosed());
    }

    void servedErrorReplyGoesThroughTheTransportWithoutMovingTheClock()
    {
        _fake.on("GET", QStringLiteral("/api/billing"),
                 ScriptedReply::json(401, R"({"error":"expired"})", {{"Date", "Thu, 01 Jan 2026 00:05:00 GMT"}}));
        _reads->ask(member, {QStringLiteral("/api/billing")});
        settle(1);
        VelkClock serviceClock(*_clock);
        // The transport uses the reads as its HTTP client and needs no knowledge of prefetching.
        VelkTransport transport(*_reads, serviceClock, origin());
        TransportRequest request;
        request.path = QStringLiteral("/api/billing");
        request.credential = member;
        const auto failure = velk::testing::failureOf<AuthFailure>(transport.request(request));
        QVERIFY(failure);
        QCOMPARE(failure->error(), QStringLiteral("Your session is no longer valid. Sign in again."));
        QCOMPARE(failure->status(), 401);
        // Still 1, so the 401 the transport turned into a failure came from the store and not from
        // a second request.
        QCOMPARE(_fake.requestCount(), 1);
        // The offset stays 0 because the served reply has lost its Date, which leaves the
        // transport no server time to learn from.
        QCOMPARE(serviceClock.offsetMillis(), 0);
    }

    void lentClientTakesFromItsOwnerThenSendsItself()
    {
        _fake.on("GET", QStringLiteral("/api/account"), answer(R"({"n":1})"));
        _reads->ask(member, {QStringLiteral("/api/account")});
        settle(1);
        int made = 0;
        // This second instance has a store of its own, so the answer already held by _reads does
        // not help it and its ask() makes request 2. The callback counts how often a client is
        // created for lending.
        EarlyReads owner(*_inner, *_clock, *_clock, origin(), 12'000, [&] {
            ++made;
            return std::make_unique<NetworkHttpClient>(*_clock);
        });
        owner.ask(member, {QStringLiteral("/api/account")});
        settle(2, &owner);
        auto lent = owner.lend();
        const auto served = awaitTask(lent->send(get(QStringLiteral("/api/account")), 5'000));
        QCOMPARE(body(*served), QByteArray(R"({"n":1})"));
        // The first read was answered from the owner's store, so the lent client has not needed a
        // network client yet.
        QCOMPARE(made, 0);
        QCOMPARE(_fake.requestCount(), 2);
        awaitTask(lent->send(get(QStringLiteral("/api/account")), 5'000));
        // The entry is used up, so the second read creates the lent client's own network client
        // and makes request 3.
        QCOMPARE(made, 1);
        QCOMPARE(_fake.requestCount(), 3);

        lent->close();
        // Closing what was lent must not close the owner, which others may still be using.
        QVERIFY(!owner.isClosed());
        const auto refused = velk::testing::failureOf<HttpError>(lent->send(get(QStringLiteral("/api/account")), 5'000));
        QVERIFY(refused);
        QCOMPARE(QString::fromUtf8(refused->what()), QStringLiteral("Client is closed."));
        // A refusal after close still names the URL that was asked for.
        QCOMPARE(refused->url(), origin().url(QStringLiteral("/api/account")));
    }
};

VELK_TEST_GUILESS_MAIN(EarlyReadsTest)
#include "test_early_reads.moc"
