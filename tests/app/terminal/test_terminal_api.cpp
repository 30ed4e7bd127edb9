/*
 * Runs the state, seed and chart calls of VelkTerminalApi over real HTTP against a loopback fake
 * service. A test scripts the replies, starts the call as a coroutine, lets the event loop run
 * until it ends, and then checks both the result and the requests the service recorded. endOf()
 * turns the end of a call into text: empty for success, the sentence of an AuthFailure, or
 * "format:" and the message of a FormatError. The tests share one fake service, and building a
 * TerminalService clears its replies and requests, so that has to come before a test scripts
 * anything.
 */
#include "app/terminal/terminal_api.h"
#include "tests/app/terminal/terminal_service.h"
#include "tests/support/test_main.h"

#include <QElapsedTimer>
#include <QtTest>

using velk::Json;
using velk::app::AccountCatalog;
using velk::app::AuthFailure;
using velk::app::ChartFrame;
using velk::app::TerminalSeed;
using velk::app::TerminalState;
using velk::app::VelkAccount;
using velk::testing::awaitTask;
using velk::testing::endOf;
using velk::testing::FakeService;
using velk::testing::jsonBytes;
using velk::testing::RecordedRequest;
using velk::testing::ScriptedReply;
using velk::testing::started;
using velk::testing::TerminalService;

namespace {

const QString signIn = QStringLiteral("Sign in again.");
const QString selectAccount = QStringLiteral("Select an approved trading account.");
// The sentence for a read the service refuses, whether with 403 or 500; the status of the failure
// tells them apart.
const QString serviceError = QStringLiteral("Velk could not complete this request. Please try again.");

} // namespace

class TerminalApiTest : public QObject {
    Q_OBJECT

    FakeService _fake;

private Q_SLOTS:
    // The service starts once, before the tests, and Qt Test runs none of them if this check
    // fails.
    void initTestCase() { QVERIFY(_fake.start()); }

    void theAccountGateSendsNothingWhenItRefuses_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("error");
        // The first column is a keyword that the test body turns into one change to an otherwise
        // valid call.
        QTest::newRow("session no longer current") << QStringLiteral("current") << signIn;
        QTest::newRow("invalid credential") << QStringLiteral("cookie") << signIn;
        QTest::newRow("catalog of another owner") << QStringLiteral("owner") << selectAccount;
        QTest::newRow("inactive catalog") << QStringLiteral("inactive") << selectAccount;
        QTest::newRow("server differs from the catalog's") << QStringLiteral("server") << selectAccount;
        QTest::newRow("catalog account not approved") << QStringLiteral("pending") << selectAccount;
    }

    void theAccountGateSendsNothingWhenItRefuses()
    {
        QFETCH(QString, change);
        QFETCH(QString, error);
        TerminalService service(_fake);
        // Replies are ready for the state reads, so a request that slipped past the gate would be
        // answered and counted.
        service.scriptState();
        // A credential counts as valid only under the expected cookie name, so another name with
        // the same token is enough to spoil it.
        auto session = service.session(change == u"cookie" ? QStringLiteral("sid") : velk::app::sessionCookieName);
        VelkAccount account = service.rig.account;
        AccountCatalog catalog = service.catalog();
        // A reference to the rig's unchanged account; `account` above is the copy that goes into
        // the calls and may be replaced.
        const VelkAccount& own = service.rig.account;
        if (change == u"current") {
            service.current = false;
        } else if (change == u"owner") {
            // The catalog belongs to "m2" while the session's identity is "m1", although the
            // account in it is the right one.
            catalog = AccountCatalog(QStringLiteral("m2"), {own});
        } else if (change == u"inactive") {
            catalog = AccountCatalog(QStringLiteral("m1"), {own}, false);
        } else if (change == u"server") {
            // The id still matches the catalog, so this shows that a matching id alone does not
            // open the gate.
            account = VelkAccount(own.id(), own.login(), QStringLiteral("Exness-MT5Real9"), own.broker(), true);
        } else if (change == u"pending") {
            // Only the approval in the catalog changes; the account passed to the call still says
            // it is approved, and the catalog decides.
            catalog = AccountCatalog(QStringLiteral("m1"),
                                     {VelkAccount(own.id(), own.login(), own.server(), own.broker(), false)});
        }

        QCOMPARE(endOf(service.api.state(session, catalog, account, QStringLiteral("XAU_USD"), std::nullopt)), error);
        QCOMPARE(endOf(service.api.seed(session, catalog, account)), error);
        // The trading payload serves as any JSON body, since the gate must refuse before the body
        // matters.
        QCOMPARE(endOf(service.api.chart(session, catalog, account, service.rig.trading)), error);
        // Covers all three calls together, including the symbol look-up that state() would make
        // for a missing symbol.
        QCOMPARE(_fake.requestCount(), 0);
    }

    void stateFindsTheBrokerSymbol_data()
    {
        QTest::addColumn<QString>("instrument");
        QTest::addColumn<Json>("symbols");
        QTest::addColumn<QString>("sent");  // the symbol of the trading read; empty when none is made
        QTest::addColumn<QString>("error"); // empty for a state
        const QString unverified = velk::app::unverifiedAccount;
        // The mapped name is used as it is and agrees with the fixture's quotes, so this is the
        // one row that ends in a state.
        QTest::newRow("mapped") << QStringLiteral("XAU_USD") << Json{{"mapped", "XAUUSDm"}}
                                << QStringLiteral("XAUUSDm") << QString();
        // The fixture quotes XAUUSDm, so the state itself cannot be verified.
        QTest::newRow("mapped gold alias") << QStringLiteral("XAU_USD")
                                           << Json{{"mapped", "GOLD.m"}, {"candidates", Json::array()}}
                                           << QStringLiteral("GOLD.m") << unverified;
        // With no mapped name, a single candidate is taken. The braces matter: this nesting makes
        // a list holding one map, while one pair fewer makes the plain map of the "candidates as a
        // map" row.
        QTest::newRow("one candidate") << QStringLiteral("EUR_USD")
                                       << Json{{"mapped", nullptr}, {"candidates", {{{"name", "EURUSD.r"}}}}}
                                       << QStringLiteral("EURUSD.r") << unverified;
        // Both names would suit the market, and the call refuses to choose, so no trading read is
        // made.
        QTest::newRow("two candidates") << QStringLiteral("EUR_USD")
                                        << Json{{"candidates", {{{"name", "EURUSD"}}, {{"name", "EURUSD.r"}}}}}
                                        << QString() << velk::app::ambiguousSymbol;
        QTest::newRow("no candidates") << QStringLiteral("EUR_USD") << Json{{"candidates", Json::array()}} << QString()
                                       << velk::app::ambiguousSymbol;
        QTest::newRow("candidates as a map") << QStringLiteral("EUR_USD")
                                             << Json{{"candidates", {{"name", "EURUSD"}}}} << QString()
                                             << QStringLiteral("format:");
        // The whole expected text is "format:", so the error must be a FormatError with an empty
        // message.
        QTest::newRow("candidate name not text") << QStringLiteral("EUR_USD")
                                                 << Json{{"candidates", {{{"name", 7}}}}} << QString()
                                                 << QStringLiteral("format:");
        // A mapped name is still checked against the instrument: EURUSD does not fit GBP_USD, and
        // the call ends before the trading read.
        QTest::newRow("symbol of another market") << QStringLiteral("GBP_USD") << Json{{"mapped", "EURUSD"}}
                                                  << QString() << velk::app::symbolMismatch;
    }

    void stateFindsTheBrokerSymbol()
    {
        QFETCH(QString, instrument);
        QFETCH(Json, symbols);
        QFETCH(QString, sent);
        QFETCH(QString, error);
        TerminalService service(_fake);
        service.scriptState();
        _fake.on("GET", "/api/broker-symbols", ScriptedReply::json(200, jsonBytes(symbols)));

        // Passing no symbol is what makes state() ask the service for one.
        QCoro::Task<TerminalState> task
            = service.api.state(service.session(), service.catalog(), service.rig.account, instrument, std::nullopt);
        QCOMPARE(endOf(std::move(task)), error);
        const QList<RecordedRequest> lookUps = _fake.requestsTo("/api/broker-symbols");
        // The look-up is made exactly once, in the rows that fail as well.
        QCOMPARE(lookUps.size(), 1);
        QCOMPARE(lookUps.first().queryValue(QStringLiteral("accountId")), service.rig.account.id());
        QCOMPARE(lookUps.first().queryValue(QStringLiteral("instrument")), instrument);
        const QList<RecordedRequest> trading = _fake.requestsTo("/api/trading");
        // An empty `sent` means the symbol was not settled, and then the trading read must not go
        // out.
        QCOMPARE(trading.size(), sent.isEmpty() ? 0 : 1);
        if (!sent.isEmpty()) {
            QCOMPARE(trading.first().queryValue(QStringLiteral("symbol")), sent);
            // One look-up and the three reads of the state. This also holds for the unverified
            // rows, where the failure comes only from the contents.
            QCOMPARE(_fake.requestCount(), 4);
        }
    }

    void stateOfAnUnsupportedMarketSendsNothing()
    {
        TerminalService service(_fake);
        service.scriptState();
        // The account and symbol are valid, and XAU_USD itself is supported, so the lower case
        // alone causes the refusal: instrument names are matched exactly.
        QCOMPARE(endOf(service.api.state(service.session(), service.catalog(), service.rig.account,
                                         QStringLiteral("xau_usd"), QStringLiteral("XAUUSDm"))),
                 velk::app::unsupportedMarket);
        QCOMPARE(_fake.requestCount(), 0);
    }

    void stateIsBuiltFromTheThreeReads()
    {
        TerminalService service(_fake);
        const TerminalState state = service.state();
        QCOMPARE(state.symbol(), QStringLiteral("XAUUSDm"));
        QCOMPARE(state.generation(), QStringLiteral("3f2b8c1e-9a4d-4e6f-b2a1-7c5d9e0f1a2b"));
        const RecordedRequest trading = _fake.requestsTo("/api/trading").first();
        QMap<QString, QString> expected = velk::testing::viewQuery();
        // viewQuery() also holds the "events" item, which the trading read does not send;
        // accountId, instrument and symbol remain.
        expected.remove(QStringLiteral("events"));
        QCOMPARE(velk::testing::queryOf(trading), expected);
        // The whole query is compared, so an added instrument or symbol would fail here too.
        QCOMPARE(velk::testing::queryOf(_fake.requestsTo("/api/tessary").first()),
                 (QMap<QString, QString>{{QStringLiteral("accountId"), QStringLiteral("acc-7f3a2c")}}));
        QVERIFY(_fake.requestsTo("/api/bots").first().rawQuery.isEmpty());
        // Each of the three reads has to carry the session's cookie.
        for (const RecordedRequest& request : _fake.requests()) {
            QCOMPARE(request.header("Cookie"), QByteArray("better-auth.session_token=tok-9"));
        }
    }

    // Every read of one step is on the wire before the service answers any.
    void readsOfOneStepGoTogether_data()
    {
        QTest::addColumn<bool>("seed");
        QTest::addColumn<int>("reads");
        // The second column is the number of requests the step makes: trading, tessary and bots
        // for a state, chart and workspace for a seed.
        QTest::newRow("state") << false << 3;
        QTest::newRow("seed") << true << 2;
    }

    void readsOfOneStepGoTogether()
    {
        QFETCH(bool, seed);
        QFETCH(int, reads);
        TerminalService service(_fake);
        // Long enough for requests sent together to arrive well before the first reply, and for
        // reads made in turn to show in the total time.
        const int slow = 1500;
        service.scriptState(slow);
        // The smallest chart a seed accepts: the three presets must be present as maps, but may be
        // empty.
        ScriptedReply chart = ScriptedReply::json(200, jsonBytes(Json{{"quenzar", Json::object()},
                                                                      {"tolvern", Json::object()},
                                                                      {"strategy", Json::object()}}));
        chart.headDelayMs = slow;
        _fake.on("GET", "/api/mobile/chart", chart);
        ScriptedReply preferences = ScriptedReply::json(200, R"({"value":{"dark":true}})");
        preferences.headDelayMs = slow;
        _fake.on("GET", "/api/workspace", preferences);

        QElapsedTimer elapsed;
        elapsed.start();
        if (seed) {
            auto outcome = started(service.api.seed(service.session(), service.catalog(), service.rig.account));
            // The limit is 1500 - 200 = 1300 ms, before any reply is due at 1500 ms. A read that
            // waited for another's reply could not arrive in time.
            QVERIFY(_fake.waitForRequests(reads, slow - 200));
            QVERIFY(!outcome->done);
            QVERIFY(QTest::qWaitFor([&] { return outcome->done; }, 5000));
            QCOMPARE(endOf(*outcome), QString());
            QCOMPARE(outcome->value->preferences(), (Json{{"dark", true}}));
        } else {
            auto outcome = started(service.api.state(service.session(), service.catalog(), service.rig.account,
                                                     QStringLiteral("XAU_USD"), QStringLiteral("XAUUSDm")));
            QVERIFY(_fake.waitForRequests(reads, slow - 200));
            // Confirms that the requests were counted while the replies were still held back.
            QVERIFY(!outcome->done);
            QVERIFY(QTest::qWaitFor([&] { return outcome->done; }, 5000));
            QCOMPARE(endOf(*outcome), QString());
        }
        // Checked once more after the end, so a late extra read would show.
        QCOMPARE(_fake.requestCount(), reads);
        // Reads made in turn would need at least 2 x 1500 = 3000 ms for a seed and 4500 ms for a
        // state.
        QVERIFY(elapsed.elapsed() < 2 * slow);
    }

    void theFirstFailedReadFailsTheStateAfterAllEnded_data()
    {
        QTest::addColumn<int>("tradingStatus");
        QTest::addColumn<int>("status");
        // Tessary fails at once while the other two reads succeed after 400 ms, so its 500 is the
        // only failure there is to report.
        QTest::newRow("Tessary refused") << 200 << 500;
        // The trading read fails later but comes first.
        QTest::newRow("trading refused later") << 403 << 403;
    }

    void theFirstFailedReadFailsTheStateAfterAllEnded()
    {
        QFETCH(int, tradingStatus);
        QFETCH(int, status);
        TerminalService service(_fake);
        const int slow = 400;
        ScriptedReply trading = ScriptedReply::json(tradingStatus, jsonBytes(service.rig.trading));
        trading.headDelayMs = slow;
        _fake.on("GET", "/api/trading", trading);
        // This reply has no delay, so in both rows its failure is the first to arrive.
        _fake.on("GET", "/api/tessary", ScriptedReply::json(500, R"({"error":"down"})"));
        ScriptedReply bots = ScriptedReply::json(200, jsonBytes(service.rig.bots));
        bots.headDelayMs = slow;
        _fake.on("GET", "/api/bots", bots);

        QElapsedTimer elapsed;
        elapsed.start();
        const auto failure = velk::testing::failureOf<AuthFailure>(service.api.state(
            service.session(), service.catalog(), service.rig.account, QStringLiteral("XAU_USD"), QStringLiteral("XAUUSDm")));
        QVERIFY(failure);
        // The call must not end with the early failure: it waits for the slow reads, so at least
        // 400 ms pass.
        QVERIFY(elapsed.elapsed() >= slow);
        QCOMPARE(failure->error(), serviceError);
        // Order among the reads decides, not time: in the second row the 403 of trading wins over
        // the 500 that came about 400 ms sooner.
        QCOMPARE(failure->status(), status);
        QCOMPARE(_fake.requestCount(), 3);
    }

    void aSessionLostDuringTheReadsParsesNothing()
    {
        TerminalService service(_fake);
        service.scriptState();
        // Unreadable as a state: parsing it would give the verification sentence.
        _fake.on("GET", "/api/trading", ScriptedReply::json(200, "{}"));
        // The session ends when the bots request reaches the service, which is after the gate has
        // let the call through. The hook gives no reply of its own.
        _fake.onRequest([&](const RecordedRequest& request) -> std::optional<ScriptedReply> {
            if (request.path == u"/api/bots") {
                service.current = false;
            }
            return std::nullopt;
        });
        // The sign-in sentence shows that the session is tested again after the reads and before
        // the trading reply "{}" is parsed.
        QCOMPARE(endOf(service.api.state(service.session(), service.catalog(), service.rig.account,
                                         QStringLiteral("XAU_USD"), QStringLiteral("XAUUSDm"))),
                 signIn);
        QCOMPARE(_fake.requestCount(), 3);
    }

    void aCallThatOutlivesItsApiTouchesNothingOfIt()
    {
        TerminalService service(_fake);
        service.scriptState(200);
        // A separate instance, so it can be destroyed while the transport, clock and lifecycle it
        // uses live on in `service`. Its session test always passes, so the sign-in sentence below
        // cannot come from there.
        auto api = std::make_unique<velk::app::VelkTerminalApi>(
            service.transport, velk::app::FileTradeJournal(service.folder.path()),
            [](const velk::app::AuthSession&) { return true; }, service.lifecycle, service.rig.device,
            service.rig.device);
        const auto outcome = started(api->state(service.session(), service.catalog(), service.rig.account,
                                                QStringLiteral("XAU_USD"), QStringLiteral("XAUUSDm")));
        // All three reads must be under way before the reset; the 200 ms delay on the replies
        // leaves time for it.
        QTRY_COMPARE(_fake.requestCount(), 3);
        api.reset();
        QTRY_VERIFY(outcome->done);
        // The call still finishes and reports a lost session rather than hanging or returning a
        // state.
        QCOMPARE(endOf(*outcome), signIn);
    }

    void anUnreadableStateIsOneSentence()
    {
        TerminalService service(_fake);
        // The generation has to be text. The change must come before scriptState(), which encodes
        // the payloads at the moment it is called.
        service.rig.apply(QStringLiteral(R"([["trading", "/generation", 7]])"));
        service.scriptState();
        // The parse error does not surface as "format:"; the caller gets the sentence for an
        // account that could not be verified.
        QCOMPARE(endOf(service.api.state(service.session(), service.catalog(), service.rig.account,
                                         QStringLiteral("XAU_USD"), QStringLiteral("XAUUSDm"))),
                 velk::app::unverifiedAccount);
    }

    void chartPostsTheBodyAsGiven()
    {
        TerminalService service(_fake);
        _fake.on("POST", "/api/mobile/chart",
                 ScriptedReply::json(200, jsonBytes(velk::testing::terminalFixture(QStringLiteral("chart")))));
        const Json body{{"instrument", "XAU_USD"}, {"timeframe", "M5"},       {"theme", "light"},
                        {"quenzarEnabled", true},  {"tolvernEnabled", false}, {"strategy", {{"id", "s1"}}}};
        const ChartFrame frame
            = awaitTask(service.api.chart(service.session(), service.catalog(), service.rig.account, body));
        QCOMPARE(frame.bars().size(), std::size_t(3));
        // Compares the raw bytes, so a key that was added, dropped or moved to another place would
        // fail.
        QCOMPARE(_fake.requests().first().body, jsonBytes(body));

        // The reader checks the reply against the body's timeframe; its failure passes unchanged.
        Json other = body;
        other["timeframe"] = "H1";
        // The scripted reply is still the M5 fixture, so asking for H1 makes the frame's parse
        // refuse it.
        QVERIFY(endOf(service.api.chart(service.session(), service.catalog(), service.rig.account, other))
                    .startsWith(u"format:"));
    }

    void seedReadsPresetsAndPreferences_data()
    {
        QTest::addColumn<Json>("chart");
        QTest::addColumn<QByteArray>("workspace");
        QTest::addColumn<QString>("error");
        QTest::addColumn<Json>("preferences");
        // "theme" is not one of the presets; it is here to show that chart() keeps keys it does
        // not need.
        const Json presets{{"quenzar", {{"on", true}}}, {"tolvern", Json::object()}, {"strategy", Json::object()},
                           {"theme", "light"}};
        // A null value and, in the next row, a missing one both mean that nothing is saved, and
        // give an empty map instead of an error.
        QTest::newRow("value null") << presets << QByteArray(R"({"value":null})") << QString() << Json::object();
        QTest::newRow("no value") << presets << QByteArray(R"({"key":"preferences"})") << QString() << Json::object();
        QTest::newRow("value map") << presets << QByteArray(R"({"value":{"dark":false}})") << QString()
                                   << Json{{"dark", false}};
        // A value that is present but not a map is refused, not replaced by an empty one. The last
        // column is unused in rows with an error.
        QTest::newRow("value text") << presets << QByteArray(R"({"value":"x"})") << QStringLiteral("format:")
                                    << Json();
        // Starts from the valid presets and drops one, so the workspace reply, good in itself,
        // cannot be the cause.
        Json noStrategy = presets;
        noStrategy.erase("strategy");
        QTest::newRow("chart without strategy") << noStrategy << QByteArray(R"({"value":null})")
                                                << QStringLiteral("format:") << Json();
        Json listedTolvern = presets;
        listedTolvern["tolvern"] = Json::array();
        QTest::newRow("tolvern a list") << listedTolvern << QByteArray(R"({"value":null})")
                                        << QStringLiteral("format:") << Json();
    }

    void seedReadsPresetsAndPreferences()
    {
        QFETCH(Json, chart);
        QFETCH(QByteArray, workspace);
        QFETCH(QString, error);
        QFETCH(Json, preferences);
        TerminalService service(_fake);
        _fake.on("GET", "/api/mobile/chart", ScriptedReply::json(200, jsonBytes(chart)));
        _fake.on("GET", "/api/workspace", ScriptedReply::json(200, workspace));
        // Started by hand instead of through awaitTask(), because the outcome is needed afterwards
        // for both the error and the seed's value.
        auto outcome = started(service.api.seed(service.session(), service.catalog(), service.rig.account));
        QVERIFY(QTest::qWaitFor([&] { return outcome->done; }, 5000));
        QCOMPARE(endOf(*outcome), error);
        QCOMPARE(_fake.requestsTo("/api/workspace").first().query.toString(), QStringLiteral("key=preferences"));
        // A failed call has no value to look into, so the contents are checked only on success.
        if (error.isEmpty()) {
            QCOMPARE(outcome->value->chart(), chart);
            QCOMPARE(outcome->value->preferences(), preferences);
        }
    }
};

// The moc output must follow the class, since Q_OBJECT is used in a source file.
VELK_TEST_GUILESS_MAIN(TerminalApiTest)
#include "test_terminal_api.moc"
