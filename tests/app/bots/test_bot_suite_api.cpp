/*
 * Drives the bot suite API over HTTP against a fake local service and checks both what the calls
 * return and which requests they send. Each test gets a new clock, HTTP client, transport, API and
 * account catalog, while the fake server is shared and cleared between tests. A test usually loads
 * a snapshot, changes a field or hook of the scripted service, then selects or saves with that
 * snapshot and compares the failure text, the recorded bodies or the number of reads. Time runs on
 * a manual clock, so the pause between repeated reads is stepped by hand.
 */
#include "app/bots/bot_suite_api.h"
#include "app/tessary/tessary_api.h"
#include "tests/support/await_task.h"
#include "tests/support/bot_suite_service.h"
#include "tests/support/fake_service.h"
#include "tests/support/test_main.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/http_client.h"

#include <QtTest>

#include <algorithm>

using velk::Json;
using velk::app::AccountCatalog;
using velk::app::AuthFailure;
using velk::app::AuthIdentity;
using velk::app::AuthSession;
using velk::app::BotSuiteSnapshot;
using velk::app::SessionCredential;
using velk::app::VelkAccount;
using velk::app::VelkBotSuiteApi;
using velk::app::VelkClock;
using velk::app::VelkTransport;
using velk::platform::ManualClock;
using velk::platform::NetworkHttpClient;
using velk::platform::ServiceOrigin;
using velk::testing::awaitTask;
using velk::testing::BotSuiteService;
using velk::testing::FakeService;

namespace {

const QString botApiScalp = QStringLiteral("orvane-quick-scalp");

// Awaits the task and turns its outcome into text that a test can compare: the error of an
// AuthFailure, or a marker when the task completes. Other exception types are not caught here and
// reach the test.
QString botApiFailure(QCoro::Task<BotSuiteSnapshot> task)
{
    try {
        awaitTask(std::move(task), 10'000);
    } catch (const AuthFailure& failure) {
        return failure.error();
    }
    return QStringLiteral("<passed>");
}

// The object's keys in order, joined by commas.
QString botApiKeys(const Json& object)
{
    // The lists expected by the tests are not alphabetical, so this relies on Json keeping the
    // order in which keys were sent.
    QStringList keys;
    for (const auto& [key, value] : object.items()) {
        keys << QString::fromStdString(key);
    }
    return keys.join(u',');
}

} // namespace

class BotSuiteApiTest : public QObject {
    Q_OBJECT

    FakeService _fake;
    std::unique_ptr<ManualClock> _device;
    std::unique_ptr<VelkClock> _clock;
    std::unique_ptr<NetworkHttpClient> _http;
    std::unique_ptr<VelkTransport> _transport;
    std::unique_ptr<VelkBotSuiteApi> _api;
    std::unique_ptr<AccountCatalog> _catalog;
    std::unique_ptr<BotSuiteService> _service;

    qint64 now() const { return _device->nowMillis(); }

    // The date lies 3,600,000 ms, one hour, after the manual clock's present. It is worked out
    // anew on each call, so a test that has advanced the clock still gets a date in the future.
    AuthSession session() const
    {
        return AuthSession(SessionCredential(QStringLiteral("better-auth.session_token"), QStringLiteral("tok-9")),
                           AuthIdentity{QStringLiteral("m1"), QStringLiteral("a@b.co"), QString()},
                           QDateTime::fromMSecsSinceEpoch(now() + 3'600'000));
    }

    // Hands out the catalog's own object, not a copy. load() refuses an account that is merely
    // equal, so a test that expects success has to pass this one.
    const VelkAccount& account() const { return _catalog->accounts().at(0); }

    // Costs three requests, one for each read. A test that compares request counts must add them
    // or take its baseline afterwards.
    BotSuiteSnapshot loaded() { return awaitTask(_api->load(session(), *_catalog, account()), 10'000); }

    // The settings are typed values, not text. The type matters after a save: a number sent as
    // 240101 and kept as 240101.0 leaves the save unconfirmed.
    Json payload(Json settings = {{"MagicNumber", 240101}, {"GridMagicNumber", 240102}, {"EnableBasketSL", true}}) const
    {
        return {{"symbol", "XAUUSD"}, {"timeframe", "M5"}, {"settings", std::move(settings)}};
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(_fake.start()); }

    void init()
    {
        // The server lives as long as the class, and several tests compare absolute request
        // counts, so both replies and requests must start out empty.
        _fake.clearReplies();
        _fake.clearRequests();
        _device = std::make_unique<ManualClock>();
        _clock = std::make_unique<VelkClock>(*_device);
        _http = std::make_unique<NetworkHttpClient>(*_device);
        _transport = std::make_unique<VelkTransport>(*_http, *_clock, *ServiceOrigin::parse(_fake.origin()));
        // The session check passed in says yes to everything, so a refusal seen in these tests
        // comes from another rule.
        _api = std::make_unique<VelkBotSuiteApi>(*_transport, [](const AuthSession&) { return true; }, *_device);
        _catalog = std::make_unique<AccountCatalog>(
            QStringLiteral("m1"),
            QList<VelkAccount>{VelkAccount(QStringLiteral("acc-1"), QStringLiteral("5001"),
                                           QStringLiteral("Broker-Live"), QStringLiteral("Velk Markets"), true)});
        _service = std::make_unique<BotSuiteService>(_fake, *_device);
        _service->install();
    }

    void cleanup()
    {
        // The server outlives the test, so its replies are dropped before the service that
        // installed them. The rest goes in the reverse order of init(), so that nothing outlives
        // an object it was built from.
        _fake.clearReplies();
        _service.reset();
        _api.reset();
        _transport.reset();
        _http.reset();
        _clock.reset();
        _device.reset();
    }

    void loadReadsThreeTimesWithTheirQueries()
    {
        const BotSuiteSnapshot state = loaded();
        QCOMPARE(state->selected(), QStringLiteral("velk-trade-engine"));
        // This read names no account. The parse step finds the account's row in the reply and
        // checks its identity there.
        QCOMPARE(_fake.requestsTo("/api/bots").at(0).rawQuery, QString());
        QCOMPARE(_fake.requestsTo("/api/tessary").at(0).rawQuery, QStringLiteral("accountId=acc-1"));
        const auto trading = _fake.requestsTo("/api/trading").at(0);
        QCOMPARE(trading.queryValue(QStringLiteral("instrument")), QStringLiteral("XAU_USD"));
        QCOMPARE(trading.queryValue(QStringLiteral("symbol")), QStringLiteral("XAUUSD"));
        QCOMPARE(trading.queryValue(QStringLiteral("accountId")), QStringLiteral("acc-1"));
        QCOMPARE(_fake.requestCount(), 3);

        // Only the trading reply is altered. Its generation gen-8 no longer agrees with gen-7 in
        // the bots reply, so the parse fails, and load() puts a sentence of its own before the
        // parser's text.
        _service->shape = [](Json&, Json& tradingReply, Json&) { tradingReply["generation"] = "gen-8"; };
        QCOMPARE(botApiFailure(_api->load(session(), *_catalog, account())),
                 QStringLiteral("Waiting for this account’s verified connector. Wait for the native connector proof."));
    }

    void anIncompleteBookIsReadTwiceMore_data()
    {
        // The columns are the number of incomplete trading replies in a row, the trading reads
        // that follow, and whether the final book is complete. One incomplete reply costs one
        // repeat, so 1 gives 2 reads. Five would need more repeats than are allowed, so reading
        // stops at 3, the first read and two repeats.
        QTest::addColumn<int>("incomplete");
        QTest::addColumn<int>("reads");
        QTest::addColumn<bool>("complete");
        QTest::newRow("complete on the second read") << 1 << 2 << true;
        QTest::newRow("still incomplete after two repeats") << 5 << 3 << false;
    }

    void anIncompleteBookIsReadTwiceMore()
    {
        QFETCH(int, incomplete);
        QFETCH(int, reads);
        QFETCH(bool, complete);
        _service->incompleteBooks = incomplete;
        auto task = _api->load(session(), *_catalog, account());
        // The task runs from the call on, not from the await, so its first three requests can be
        // seen here while load() is still unfinished.
        QVERIFY(_fake.waitForRequests(3));
        // Each pass proves one repeat. For read = 2 there is one trading read until 499 ms of the
        // pause are over, and the last millisecond brings the second.
        for (int read = 2; read <= reads; ++read) {
            // Nothing is read again before 500 ms have passed. The pause
            // starts once the previous reply is read, which takes real time.
            QVERIFY(QTest::qWaitFor(
                [&] {
                    // An active 500 ms interval shows that the pause has been armed. Advancing the
                    // clock before that would spend the time on nothing, and the pause would then
                    // end later than the steps below expect.
                    const std::vector<qint64> intervals = _device->activeIntervals();
                    return std::find(intervals.begin(), intervals.end(), 500) != intervals.end();
                },
                5'000));
            QCOMPARE(_service->count("GET", "/api/trading"), read - 1);
            _device->advance(499);
            // A repeat sent too early needs real time to arrive. Without this wait the count could
            // look right only because the request was still on its way.
            QTest::qWait(30);
            QCOMPARE(_service->count("GET", "/api/trading"), read - 1);
            _device->advance(1);
            QVERIFY(QTest::qWaitFor([&] { return _service->count("GET", "/api/trading") == read; }, 5'000));
        }
        const BotSuiteSnapshot state = awaitTask(std::move(task), 10'000);
        QCOMPARE(_service->count("GET", "/api/trading"), reads);
        // A book that stays incomplete is no failure of load(): the snapshot is still returned,
        // and its blocker tells why nothing may be changed.
        QCOMPARE(state->blocker(*_clock).has_value(), !complete);
        if (!complete) {
            QCOMPARE(*state->blocker(*_clock), QStringLiteral("Waiting for the complete native account book."));
        }
    }

    void ownerRefusesAnEqualCopyBeforeAnyRequest()
    {
        // Every value equals the catalog's account, but the object is another one. The refusal
        // must come before the network is used, so not even the reads are sent.
        const VelkAccount copy(account().id(), account().login(), account().server(), account().broker(), true);
        QCOMPARE(botApiFailure(_api->load(session(), *_catalog, copy)), velk::app::tessaryOwnerFailure);
        QCOMPARE(_fake.requestCount(), 0);
    }

    void selectingAMatchingProductSendsNothing()
    {
        // The engine is already the selected product in the service's default state, so no
        // selection is posted. The state is still read again: one bots read comes from loaded()
        // and one from the select, which makes 2.
        const BotSuiteSnapshot state = loaded();
        const BotSuiteSnapshot result =
            awaitTask(_api->selectPaused(session(), *_catalog, state, QStringLiteral("velk-trade-engine")), 10'000);
        QVERIFY(result->matches(QStringLiteral("velk-trade-engine")));
        QVERIFY(_service->bodies("/api/bots/suite").isEmpty());
        QCOMPARE(_service->count("GET", "/api/bots"), 2);
    }

    void selectingTessarySendsTheEngineProfile()
    {
        const BotSuiteSnapshot state = loaded();
        const BotSuiteSnapshot result =
            awaitTask(_api->selectPaused(session(), *_catalog, state, QStringLiteral("tessary")), 10'000);
        const QList<Json> bodies = _service->bodies("/api/bots/suite");
        QCOMPARE(bodies.size(), 1);
        const Json& body = bodies.at(0);
        QCOMPARE(botApiKeys(body), QStringLiteral("id,action,product,profileId,revision,requestId,confirm,flatConfirmed"));
        // Tessary has no profile of its own and goes by the engine's. Both ids are therefore the
        // engine's, and revision 3 is that of the engine's draft.
        QCOMPARE(body.at("id"), Json(BotSuiteService::engineId));
        QCOMPARE(body.at("profileId"), Json(BotSuiteService::engineId));
        QCOMPARE(body.at("revision"), Json(3));
        QCOMPARE(body.at("product"), Json("tessary"));
        QVERIFY(result->matches(QStringLiteral("tessary")));
    }

    void selectRefusals()
    {
        const BotSuiteSnapshot state = loaded();
        // The semi-automatic product is known but has no saved draft, while grid is no known
        // product at all, so the two refusals differ.
        QCOMPARE(botApiFailure(_api->selectPaused(session(), *_catalog, state, QStringLiteral("orvane-semi-auto"))),
                 velk::app::botSuiteSaveFirst);
        QCOMPARE(botApiFailure(_api->selectPaused(session(), *_catalog, state, QStringLiteral("grid"))),
                 velk::app::botSuiteChooseInstalled);
        // Another window saved a new revision after the review.
        _service->drafts["orvane-quick-scalp"]["revision"] = 5;
        // The snapshot still holds revision 2 and the service now reports 5. The select notices
        // this on its own read and stops before posting.
        QCOMPARE(botApiFailure(_api->selectPaused(session(), *_catalog, state, botApiScalp)), velk::app::botSuiteChanged);
        QVERIFY(_service->bodies("/api/bots/suite").isEmpty());
    }

    void savingChecksTheChartAndProduct()
    {
        const BotSuiteSnapshot state = loaded();
        // Taken after loaded(), because the first refusal must add no request at all. The chart
        // refusal below is only held to posting nothing.
        const int reads = _fake.requestCount();
        QCOMPARE(botApiFailure(_api->savePaused(session(), *_catalog, state, QStringLiteral("tessary"), payload())),
                 velk::app::botSuiteSeparateSettings);
        QCOMPARE(_fake.requestCount(), reads);
        Json other = payload();
        other["timeframe"] = "H1";
        QCOMPARE(botApiFailure(_api->savePaused(session(), *_catalog, state, botApiScalp, other)),
                 velk::app::botSuiteKeepChart);
        QVERIFY(_service->bodies("/api/bots").isEmpty());
    }

    // Saving a product that is not the selected one takes a single post and no selection after it.
    // The confirmation has to compare the kept draft by content, since the order of its keys may
    // change on the way.
    void aSaveOfAnUnselectedProductIsVerified()
    {
        // The service keeps the draft with its keys in another order.
        _service->storing = [](Json& draft) {
            Json reordered = Json::object();
            reordered["settings"] = Json::object();
            const Json settings = draft.at("settings");
            // Walking backwards makes sure that the kept order differs from the one sent.
            for (auto it = settings.rbegin(); it != settings.rend(); ++it) {
                reordered["settings"][it.key()] = it.value();
            }
            for (const char* key : {"updatedAt", "revision", "timeframe", "symbol"}) {
                reordered[key] = draft.at(key);
            }
            draft = reordered;
        };
        const BotSuiteSnapshot state = loaded();
        const BotSuiteSnapshot saved = awaitTask(_api->savePaused(session(), *_catalog, state, botApiScalp, payload()), 10'000);
        // Revision 2 was loaded and is sent with the save, and the draft must come back exactly
        // one higher.
        QCOMPARE(saved->revision(botApiScalp), 3);
        const QList<Json> bodies = _service->bodies("/api/bots");
        QCOMPARE(bodies.size(), 1);
        QCOMPARE(botApiKeys(bodies.at(0)),
                 QStringLiteral("symbol,timeframe,settings,accountId,botId,action,revision"));
        QCOMPARE(bodies.at(0).at("revision"), Json(2));
        QVERIFY(_service->bodies("/api/bots/suite").isEmpty());
    }

    // With no profile yet, the save goes out at revision 0 and comes back at 1. Its body also
    // starts with a product key, which a save to an existing profile does not have.
    void theFirstSaveCreatesTheProfile()
    {
        const BotSuiteSnapshot state = loaded();
        const QString semi = QStringLiteral("orvane-semi-auto");
        const BotSuiteSnapshot saved =
            awaitTask(_api->savePaused(session(), *_catalog, state, semi, payload({{"MagicNumber", 240201}})), 10'000);
        QCOMPARE(saved->revision(semi), 1);
        QCOMPARE(saved->profile(semi).at("id"), Json(BotSuiteService::createdId));
        const Json body = _service->bodies("/api/bots").at(0);
        QCOMPARE(botApiKeys(body), QStringLiteral("product,symbol,timeframe,settings,accountId,botId,action,revision"));
        QCOMPARE(body.at("revision"), Json(0));
    }

    void unconfirmedSaves_data()
    {
        // The row number picks the fault that unconfirmedSaves() sets up. In rows 0 to 3 the
        // service answers, but its acknowledgement or the kept draft does not fit what was sent.
        // In rows 4 and 5 a request is refused, and the reason is added to the common sentence.
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("message");
        const QString save = velk::app::botSuiteSaveNotConfirmed;
        QTest::newRow("acknowledged another id") << 0 << save;
        QTest::newRow("acknowledged two revisions on") << 1 << save;
        QTest::newRow("kept 5.0 where 5 was sent") << 2 << save;
        QTest::newRow("kept an extra key") << 3 << save;
        QTest::newRow("the chained select fails")
            << 4
            << QString(save + velk::app::botSuiteSelectNotConfirmed
                       + QStringLiteral("Velk could not complete this request. Please try again."));
        QTest::newRow("the configure is refused")
            << 5
            << QString(save + QStringLiteral("Velk did not accept these settings. Review the rules and account limits."));
    }

    void unconfirmedSaves()
    {
        QFETCH(int, row);
        QFETCH(QString, message);
        // The quick scalp bot is the selected one: a confirmed save re-selects it.
        _service->selected = "orvane-quick-scalp";
        switch (row) {
        case 0: _service->acknowledgement = [](Json& ack) { ack["id"] = BotSuiteService::createdId; }; break;
        // The save is sent at revision 2, so only 3 confirms it. An acknowledgement of 4 is one
        // step too far.
        case 1: _service->acknowledgement = [](Json& ack) { ack["revision"] = 4; }; break;
        // Equal in value to the number sent, but a real where a whole number was sent. That
        // difference alone leaves the save unconfirmed.
        case 2: _service->storing = [](Json& draft) { draft["settings"]["MagicNumber"] = 240101.0; }; break;
        // The settings are as sent here. The extra key beside them is enough to fail the
        // comparison.
        case 3: _service->storing = [](Json& draft) { draft["source"] = "web"; }; break;
        case 4: _service->selectStatus = 503; break;
        case 5: _service->configureStatus = 400; break;
        default: break;
        }
        const BotSuiteSnapshot state = loaded();
        QCOMPARE(botApiFailure(_api->savePaused(session(), *_catalog, state, botApiScalp, payload())), message);
        // One post in every row: a save that cannot be confirmed is not sent a second time.
        QCOMPARE(_service->bodies("/api/bots").size(), 1);
        // Only row 4 gets as far as the selection, because there the save itself was confirmed. In
        // the other rows the chain stops before it.
        QCOMPARE(_service->bodies("/api/bots/suite").size(), row == 4 ? 1 : 0);
    }

    // A save of the selected product has two steps. The settings go out at revision 2 and are
    // confirmed as 3, then the selection is posted with that new revision. Posting the loaded 2
    // would name the settings that have just been replaced.
    void savingTheSelectedProductReselectsIt()
    {
        _service->selected = "orvane-quick-scalp";
        const BotSuiteSnapshot state = loaded();
        const BotSuiteSnapshot result = awaitTask(_api->savePaused(session(), *_catalog, state, botApiScalp, payload()), 10'000);
        QVERIFY(result->matches(botApiScalp));
        const QList<Json> selects = _service->bodies("/api/bots/suite");
        QCOMPARE(selects.size(), 1);
        QCOMPARE(selects.at(0).at("revision"), Json(3));
        QCOMPARE(selects.at(0).at("profileId"), Json(BotSuiteService::scalpId));
    }
};

VELK_TEST_MAIN(BotSuiteApiTest)
#include "test_bot_suite_api.moc"
