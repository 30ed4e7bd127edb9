/*
 * Checks how saved Tessary settings are read, judged and written, using a local fake HTTP service
 * and a manual clock. Each case edits a TessaryEvidence, then either hands it straight to
 * TessarySettings::parse through parsed(), or queues it with serve() for VelkTessaryApi to fetch.
 * Replies for one path are used in the order they were queued, so the save tests lay down one
 * serve() per expected read. Failures become text in failureText(), and the request log shows how
 * far a call got before it stopped.
 */
#include "app/tessary/tessary_api.h"
#include "tests/support/await_task.h"
#include "tests/support/fake_service.h"
#include "tests/support/tessary_evidence.h"
#include "tests/support/test_main.h"
#include "workspace/core/bots/strategy_rules.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/http_client.h"

#include <QRegularExpression>
#include <QtTest>

#include <functional>
#include <limits>

using velk::Json;
using velk::app::AccountCatalog;
using velk::app::AuthFailure;
using velk::app::AuthIdentity;
using velk::app::AuthSession;
using velk::app::FormatError;
using velk::app::SessionCredential;
using velk::app::TessaryDraft;
using velk::app::TessarySettings;
using velk::app::TessarySettingsSnapshot;
using velk::app::VelkAccount;
using velk::app::VelkClock;
using velk::app::VelkTessaryApi;
using velk::app::VelkTransport;
using velk::platform::ManualClock;
using velk::platform::NetworkHttpClient;
using velk::platform::ServiceOrigin;
using velk::testing::awaitTask;
using velk::testing::FakeService;
using velk::testing::ScriptedReply;
using velk::testing::TessaryEvidence;

namespace {

QByteArray settingsBytes(const Json& value)
{
    return velk::models::encodeJson(value);
}

// A draft within all bounds that also agrees with the configuration in TessaryEvidence.
// payloadKeepsOrderAndNumberKinds checks that matches() accepts the pair, so a number changed here
// must change in the fixture too.
TessaryDraft reviewedDraft()
{
    TessaryDraft draft;
    draft.symbol = QStringLiteral("XAUUSD.m");
    draft.liveRiskMode = QStringLiteral("percent");
    draft.liveRiskValue = 1;
    draft.dailyLossMode = QStringLiteral("percent");
    draft.dailyLoss = 3;
    draft.maxSpreadPoints = 500;
    draft.deviationPoints = 20;
    draft.maxDriftR = 0.25;
    draft.commissionPerLot = 7;
    return draft;
}

// Turns both kinds of failure into plain text for QCOMPARE. Success gives "<passed>", which
// differs from an empty string, so a row that expects QString() still demands a failure, just one
// without a sentence. Other exceptions pass through and fail the test.
QString failureText(const std::function<void()>& action)
{
    try {
        action();
    } catch (const AuthFailure& failure) {
        return failure.error();
    } catch (const FormatError& failure) {
        return QString::fromStdString(failure.what());
    }
    return QStringLiteral("<passed>");
}

} // namespace

class TessaryApiTest : public QObject {
    Q_OBJECT

    FakeService _fake;
    // Declared in order of dependency, each object built from earlier ones. C++ destroys members
    // in reverse, so the clock outlives its users even without cleanup().
    std::unique_ptr<ManualClock> _device;
    std::unique_ptr<VelkClock> _clock;
    std::unique_ptr<NetworkHttpClient> _http;
    std::unique_ptr<VelkTransport> _transport;
    std::unique_ptr<VelkTessaryApi> _api;
    std::unique_ptr<AccountCatalog> _catalog;
    // Read by the session check given to _api in init(). The lambda captures this, so clearing the
    // flag in mid-test takes effect without rebuilding the API.
    bool _current = true;

    qint64 now() const { return _device->nowMillis(); }

    // Built anew on each call with an expiry one hour past the manual clock, so advancing the
    // clock in a test does not run the session out.
    AuthSession session() const
    {
        return AuthSession(SessionCredential(QStringLiteral("better-auth.session_token"), QStringLiteral("tok-9")),
                           AuthIdentity{QStringLiteral("m1"), QStringLiteral("a@b.co"), QString()},
                           QDateTime::fromMSecsSinceEpoch(now() + 3'600'000));
    }

    // Returns the catalog's own entry by reference. ownerCheckFailsBeforeAnyRequest shows that an
    // equal copy is refused, so pass this reference on and don't copy it into a local value.
    const VelkAccount& account() const { return _catalog->accounts().at(0); }

    TessarySettingsSnapshot parsed(const TessaryEvidence& evidence) const
    {
        return TessarySettings::parse(account(), evidence.status, evidence.preferences, *_clock);
    }

    // Queues one settings read, which takes a status and a preferences reply. Calling it again
    // adds a later read behind the first and does not replace it; call clearReplies() first to
    // replace it.
    void serve(const TessaryEvidence& evidence)
    {
        _fake.on("GET", "/api/tessary", ScriptedReply::json(200, settingsBytes(evidence.status)));
        _fake.on("GET", "/api/workspace", ScriptedReply::json(200, settingsBytes(evidence.preferences)));
    }

    QStringList requestLine() const
    {
        QStringList lines;
        for (const auto& request : _fake.requests()) {
            lines << QString::fromLatin1(request.method) + QLatin1Char(' ') + request.path;
        }
        return lines;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(_fake.start()); }

    // Qt Test runs this before each test function and each data row. The fake service stays up for
    // the whole class, so its replies and request log must be emptied here or counts would carry
    // over.
    void init()
    {
        _fake.clearReplies();
        _fake.clearRequests();
        _current = true;
        _device = std::make_unique<ManualClock>();
        _clock = std::make_unique<VelkClock>(*_device);
        _http = std::make_unique<NetworkHttpClient>(*_device);
        _transport = std::make_unique<VelkTransport>(*_http, *_clock, *ServiceOrigin::parse(_fake.origin()));
        _api = std::make_unique<VelkTessaryApi>(*_transport, [this](const AuthSession&) { return _current; });
        _catalog = std::make_unique<AccountCatalog>(
            QStringLiteral("m1"),
            QList<VelkAccount>{VelkAccount(QStringLiteral("acc-1"), QStringLiteral("5001"),
                                           QStringLiteral("Broker-Live"), QStringLiteral("B"), true)});
    }

    // Tears down in reverse order of construction. Without it, the next init() would assign a new
    // _device first and destroy the old clock while the old VelkClock, client and transport built
    // on it still exist.
    void cleanup()
    {
        _api.reset();
        _transport.reset();
        _http.reset();
        _clock.reset();
        _device.reset();
    }

    // The row number picks the edit in parseChecks(); row 0 has no case there and parses the
    // evidence untouched. The two time rows sit on either side of the limit: a service clock
    // 30,000 ms away is accepted, 30,001 ms is not.
    void parseChecks_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("error");
        const QString changed = QStringLiteral("Saved rules changed. Refresh first.");
        const QString units = QStringLiteral("The saved currency units changed.");
        QTest::newRow("valid") << 0 << QStringLiteral("<passed>");
        QTest::newRow("service time 30,000 ms behind passes") << 1 << QStringLiteral("<passed>");
        QTest::newRow("service time 30,001 ms ahead") << 2 << changed;
        QTest::newRow("accountId differs, login and server match") << 3 << QStringLiteral("Account identity mismatch");
        QTest::newRow("status without accountId") << 4 << QStringLiteral("<passed>");
        QTest::newRow("strategy revision behind the document") << 5 << changed;
        QTest::newRow("preferences revision 3 without a document") << 6 << QString();
        QTest::newRow("document at revision 0") << 7 << QString();
        QTest::newRow("no document at revision 0") << 8 << QStringLiteral("<passed>");
        QTest::newRow("unknown currency") << 9 << QStringLiteral("Verify the account currency first.");
        QTest::newRow("configuration in USC on a USD status") << 10 << units;
        QTest::newRow("configuration without units on a USC status") << 11 << units;
        QTest::newRow("rr above 20") << 12 << QStringLiteral("Invalid Tessary setting");
        QTest::newRow("pending is not a boolean") << 13 << QString();
        QTest::newRow("configuration of another login") << 14 << QStringLiteral("Account identity mismatch");
    }

    void parseChecks()
    {
        QFETCH(int, row);
        QFETCH(QString, error);
        TessaryEvidence evidence(now());
        switch (row) {
        case 1: evidence.status["serverTime"] = now() - 30'000; break;
        case 2: evidence.status["serverTime"] = now() + 30'001; break;
        case 3: evidence.status["accountId"] = "acc-2"; break;
        case 4: evidence.status.erase("accountId"); break;
        // The untouched evidence has strategy revision 4, as derivedValues() asserts, so 3 puts
        // the status one behind the document.
        case 5: evidence.status["strategyRevision"] = 3; break;
        // The status moves to 3 as well, so that the revisions agree and the failure comes from
        // the missing document. Row 7 sets both sides to 0 for the same reason.
        case 6: evidence.preferences = {{"revision", 3}, {"value", nullptr}}; evidence.status["strategyRevision"] = 3; break;
        case 7: evidence.preferences["revision"] = 0; evidence.status["strategyRevision"] = 0; break;
        case 8: evidence.withoutResearchDocument(); break;
        case 9: evidence.status["currency"] = "EUR"; break;
        case 10: evidence.configuration()["accountCurrency"] = "USC"; break;
        // The status changes too: a configuration without units is refused once the account is in
        // USC.
        case 11:
            evidence.status["currency"] = "USC";
            evidence.configuration().erase("accountCurrency");
            break;
        case 12: evidence.researchRules()["rr"] = 20.5; break;
        case 13: evidence.status["pending"] = "no"; break;
        case 14: evidence.configuration()["login"] = "5002"; break;
        default: break;
        }
        QCOMPARE(failureText([&] { parsed(evidence); }), error);
    }

    // Takes the expected sentence from the validator itself, so the test holds that parse() passes
    // it on unchanged and does not depend on the wording. The has_value() check must come first,
    // because *expected is read further down.
    void invalidAdvancedRulesFailWithTheValidatorsSentence()
    {
        TessaryEvidence evidence(now());
        const Json advanced = {{"version", 1}, {"enabled", true}, {"expiryBars", 0}};
        const std::optional<QString> expected = velk::workspace::strategyRulesError(advanced, QStringLiteral("M5"));
        QVERIFY(expected.has_value());
        evidence.researchRules()["advancedRules"] = advanced;
        QCOMPARE(failureText([&] { parsed(evidence); }), *expected);
    }

    void derivedValues()
    {
        TessaryEvidence evidence(now());
        const TessarySettingsSnapshot settings = parsed(evidence);
        QVERIFY(settings->editable());
        QVERIFY(!settings->needsResearchDefaults());
        QCOMPARE(settings->strategyRevision(), qint64(4));
        // Comparing encoded bytes makes key order and number form count, which is stricter than
        // comparing the values.
        QCOMPARE(velk::models::encodeJson(settings->bootstrapRules()),
                 velk::models::encodeJson(evidence.status["savedStrategy"]));

        // Either a customVelk entry in the configuration or a pending change is enough to make the
        // settings read-only; each is set alone on its own evidence.
        TessaryEvidence custom(now());
        custom.configuration()["customVelk"] = {{"id", "c-1"}};
        QVERIFY(!parsed(custom)->editable());
        TessaryEvidence pending(now());
        pending.status["pending"] = true;
        QVERIFY(!parsed(pending)->editable());
        TessaryEvidence fresh(now());
        fresh.withoutResearchDocument();
        QVERIFY(parsed(fresh)->needsResearchDefaults());
    }

    // The age limit is exclusive: at 29,999 ms the snapshot can still be used to configure, and
    // one millisecond later, at 30,000, it is no longer fresh.
    void freshnessFollowsTheMonotonicClock()
    {
        const TessarySettingsSnapshot settings = parsed(TessaryEvidence(now()));
        _device->advance(29'999);
        QVERIFY(settings->canConfigure(*_device));
        _device->advance(1);
        QVERIFY(!settings->fresh(*_device));

        // A wall clock set back 60 s keeps nothing fresh: only the monotonic age counts.
        const TessarySettingsSnapshot older = parsed(TessaryEvidence(now()));
        _device->advance(35'000);
        // By wall time the snapshot would now lie at least 25 s in the future (35 s forward, 60 s
        // back), and a check based on that would still call it fresh.
        _device->setNowMillis(now() - 60'000);
        QVERIFY(!older->fresh(*_device));
    }

    void loadReadsBothAndChecksTheClock()
    {
        serve(TessaryEvidence(now()));
        const TessarySettingsSnapshot settings = awaitTask(_api->load(session(), *_catalog, account()));
        QVERIFY(settings->account().isRecord(account()));
        QCOMPARE(_fake.requestCount(), 2);
        QCOMPARE(_fake.requestsTo("/api/tessary").at(0).queryValue(QStringLiteral("accountId")), QStringLiteral("acc-1"));
        QCOMPARE(_fake.requestsTo("/api/workspace").at(0).queryValue(QStringLiteral("key")), QStringLiteral("preferences"));

        // Evidence dated 45 s back is past the 30 s limit. The old replies are dropped first so
        // that it is the one read. load() answers with its own sentence here, not the one parse()
        // gives in parseChecks().
        _fake.clearReplies();
        serve(TessaryEvidence(now() - 45'000));
        QCOMPARE(failureText([&] { awaitTask(_api->load(session(), *_catalog, account())); }),
                 QStringLiteral("The account or saved rules changed. Refresh before continuing."));
    }

    void ownerCheckFailsBeforeAnyRequest()
    {
        serve(TessaryEvidence(now()));
        const QString refresh = QStringLiteral("Refresh the selected account before continuing.");
        // Equal in each field yet refused: the account must be the catalog's own record, not
        // merely the same value.
        const VelkAccount copy(QStringLiteral("acc-1"), QStringLiteral("5001"), QStringLiteral("Broker-Live"),
                               QStringLiteral("B"), true);
        QVERIFY(copy == account());
        QCOMPARE(failureText([&] { awaitTask(_api->load(session(), *_catalog, copy)); }), refresh);
        // Uses the foreign catalog's own entry, so the one thing wrong is the owner: m2 for a
        // session of m1.
        const AccountCatalog foreign(QStringLiteral("m2"), _catalog->accounts());
        QCOMPARE(failureText([&] { awaitTask(_api->load(session(), foreign, foreign.accounts().at(0))); }), refresh);
        _current = false;
        QCOMPARE(failureText([&] { awaitTask(_api->load(session(), *_catalog, account())); }), refresh);
        // The log is not cleared between the three attempts, so this zero covers them all.
        QCOMPARE(_fake.requestCount(), 0);
    }

    // Pairs of rows mark the edges. Percent risk may be 10 but not 10.01, while an amount may
    // reach 100,000,000, so the upper limit depends on the mode. Drift must be above 0. Values out
    // of range and unusable symbols, modes or currencies give different sentences.
    void draftBounds_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("error");
        const QString invalid = QStringLiteral("Invalid Tessary setting");
        const QString units = QStringLiteral("Check the broker symbol and risk units.");
        QTest::newRow("percent risk 10") << 0 << QStringLiteral("<passed>");
        QTest::newRow("percent risk 10.01") << 1 << invalid;
        QTest::newRow("amount risk 100,000,000") << 2 << QStringLiteral("<passed>");
        QTest::newRow("deviation 1,000") << 3 << QStringLiteral("<passed>");
        QTest::newRow("drift 0") << 4 << invalid;
        QTest::newRow("symbol with a space") << 5 << units;
        QTest::newRow("risk mode fixed") << 6 << units;
        QTest::newRow("spread not finite") << 7 << invalid;
        QTest::newRow("currency EUR") << 8 << units;
    }

    void draftBounds()
    {
        QFETCH(int, row);
        QFETCH(QString, error);
        TessaryDraft draft = reviewedDraft();
        QString currency = QStringLiteral("USD");
        switch (row) {
        case 0: draft.liveRiskValue = 10; break;
        case 1: draft.liveRiskValue = 10.01; break;
        case 2: draft.liveRiskMode = QStringLiteral("amount"); draft.liveRiskValue = 100'000'000; break;
        case 3: draft.deviationPoints = 1'000; break;
        case 4: draft.maxDriftR = 0; break;
        case 5: draft.symbol = QStringLiteral("XAU USD"); break;
        case 6: draft.liveRiskMode = QStringLiteral("fixed"); break;
        case 7: draft.maxSpreadPoints = std::numeric_limits<double>::infinity(); break;
        case 8: currency = QStringLiteral("EUR"); break;
        default: break;
        }
        QCOMPARE(failureText([&] { draft.payload(account(), currency); }), error);
    }

    void payloadKeepsOrderAndNumberKinds()
    {
        // The text is compared byte for byte. Whole numbers in decimal fields keep their point, so
        // a risk of 1 is written 1.0, while deviationPoints stays the integer 20.
        const QByteArray text = velk::models::encodeJson(reviewedDraft().payload(account(), QStringLiteral("USD")));
        QCOMPARE(text, QByteArray(R"({"login":"5001","server":"Broker-Live","symbol":"XAUUSD.m","accountCurrency":"USD",)"
                                  R"("liveRiskMode":"percent","liveRiskValue":1.0,"dailyLossMode":"percent",)"
                                  R"("dailyLoss":3.0,"maxSpreadPoints":500.0,"deviationPoints":20,"maxDriftR":0.25,)"
                                  R"("commissionPerLot":7.0})"));
        TessaryEvidence evidence(now());
        QVERIFY(reviewedDraft().matches(evidence.configuration(), account(), QStringLiteral("USD")));
        // Leaves the live risk fields alone and changes the strategy nested in the configuration.
        // matches() must notice that as well, or a save could be confirmed with different rules in
        // place.
        evidence.configuration()["preferences"]["strategy"]["riskMode"] = "amount";
        evidence.configuration()["preferences"]["strategy"]["riskAmount"] = 1;
        QVERIFY(!reviewedDraft().matches(evidence.configuration(), account(), QStringLiteral("USD")));
    }

    // Plays a first save for an account without a research document. The four reads are the
    // review, the re-check before writing, the read after the PUT, and the verification after the
    // POST. Each step is a separate evidence because the revisions move: strategy 0 to 1 by the
    // PUT, status 7 to 8 by the POST.
    void savePausedCreatesTheDefaultsFirst()
    {
        TessaryEvidence reviewed(now());
        reviewed.withoutResearchDocument();
        TessaryEvidence created(now());
        created.status["strategyRevision"] = 1;
        created.preferences["revision"] = 1;
        TessaryEvidence saved = created;
        saved.status["revision"] = 8;
        for (const TessaryEvidence* step : {&reviewed, &reviewed, &created, &saved}) {
            serve(*step);
        }
        // Both writes are answered with an empty object, so the strategy revision 1 in the POST
        // and the final revision 8 can come only from the reads that follow each write.
        _fake.on("PUT", "/api/workspace", ScriptedReply::json(200, "{}"));
        _fake.on("POST", "/api/tessary", ScriptedReply::json(200, "{}"));
        const TessarySettingsSnapshot snapshot = awaitTask(_api->load(session(), *_catalog, account()));
        // The last argument accepts the creation of the defaults; with false, the same state is
        // refused in saveFailures().
        const TessarySettingsSnapshot result =
            awaitTask(_api->savePaused(session(), *_catalog, snapshot, reviewedDraft(), true));
        QCOMPARE(result->revision(), qint64(8));

        const QStringList writes = requestLine().filter(QRegularExpression(QStringLiteral("^(PUT|POST)")));
        QCOMPARE(writes, QStringList({QStringLiteral("PUT /api/workspace"), QStringLiteral("POST /api/tessary")}));
        // Index 2 follows from the order of calls: two GETs of the workspace come before the PUT.
        // For /api/tessary three GETs precede the POST, hence index 3 below.
        const QByteArray put = _fake.requestsTo("/api/workspace").at(2).body;
        QVERIFY(put.startsWith(R"({"revision":0,"value":{"instrument":"XAUUSD","timeframe":"M5","strategy":)"));
        const QByteArray post = _fake.requestsTo("/api/tessary").at(3).body;
        QVERIFY2(post.startsWith(R"({"action":"configure","login":"5001","server":"Broker-Live","revision":7,)"
                                 R"("strategyRevision":1,"config":{)"),
                 post.constData());
        QVERIFY(post.contains(R"("maxSpreadPoints":500.0,"deviationPoints":20,)"));
        QVERIFY(!post.contains("advancedRulesVersion"));
    }

    void saveCarriesTheAdvancedRulesVersion()
    {
        Json advanced = velk::workspace::defaultStrategyRules();
        advanced["enabled"] = true;
        // Guards the fixture: if the enabled defaults were invalid, load() would fail and hide
        // what this test is about.
        QVERIFY(!velk::workspace::strategyRulesError(advanced, QStringLiteral("M5")).has_value());
        TessaryEvidence reviewed(now());
        reviewed.researchRules()["advancedRules"] = advanced;
        TessaryEvidence saved = reviewed;
        saved.status["revision"] = 8;
        for (const TessaryEvidence* step : {&reviewed, &reviewed, &saved}) {
            serve(*step);
        }
        _fake.on("POST", "/api/tessary", ScriptedReply::json(200, "{}"));
        const TessarySettingsSnapshot snapshot = awaitTask(_api->load(session(), *_catalog, account()));
        QCOMPARE(awaitTask(_api->savePaused(session(), *_catalog, snapshot, reviewedDraft(), false))->revision(),
                 qint64(8));
        // The document exists already, so no PUT or extra read takes place and the POST comes
        // third, after two GETs. The rules version sits between the strategy revision and the
        // config.
        const QByteArray post = _fake.requestsTo("/api/tessary").at(2).body;
        QVERIFY2(post.contains(R"("revision":7,"strategyRevision":4,"advancedRulesVersion":1,"config":{)"),
                 post.constData());
    }

    // The posts column separates refusals before the write (0) from doubt after it (1). A save
    // counts as confirmed only at exactly one revision higher: from 7, a status at 8 is accepted
    // and 9 is not, since something else may have changed too.
    void saveFailures_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("posts");
        QTest::newRow("verification shows entries on")
            << 0 << QStringLiteral("Saving has not been confirmed. Refresh to check the saved account settings before "
                                   "reviewing another save. No automatic retry was sent.")
            << 1;
        QTest::newRow("verification raised the revision by two")
            << 1 << QStringLiteral("Saving has not been confirmed. Refresh to check the saved account settings before "
                                   "reviewing another save. No automatic retry was sent.")
            << 1;
        QTest::newRow("fresh strategy differs in key order only")
            << 2 << QStringLiteral("The reviewed settings changed. Refresh and review again.") << 0;
        QTest::newRow("defaults needed but not reviewed")
            << 3 << QStringLiteral("Review creating your shared research defaults first.") << 0;
        QTest::newRow("configuration refused by the service")
            << 4 << QStringLiteral("Saving has not been confirmed. Refresh to check the saved account settings before "
                                   "reviewing another save. No automatic retry was sent.")
            << 1;
    }

    void saveFailures()
    {
        QFETCH(int, row);
        QFETCH(QString, error);
        QFETCH(int, posts);
        TessaryEvidence reviewed(now());
        TessaryEvidence fresh = reviewed;
        TessaryEvidence saved = reviewed;
        saved.status["revision"] = 8;
        int postStatus = 200;
        switch (row) {
        case 0: saved.withEntriesEnabled(); break;
        case 1: saved.status["revision"] = 9; break;
        case 2: {
            Json& rules = fresh.researchRules();
            // Copied before the erase, which destroys the original. Adding it back puts it last,
            // so the rules hold the same values in another order, and that alone must void the
            // review.
            const Json rr = rules["rr"];
            rules.erase("rr");
            rules["rr"] = rr;
            break;
        }
        // Both reads lack the document, so the refusal comes from the missing consent and not from
        // a difference between them.
        case 3:
            reviewed.withoutResearchDocument();
            fresh.withoutResearchDocument();
            break;
        case 4: postStatus = 409; break;
        default: break;
        }
        for (const TessaryEvidence* step : {&reviewed, &fresh, &saved}) {
            serve(*step);
        }
        _fake.on("POST", "/api/tessary", ScriptedReply::json(postStatus, "{}"));
        const TessarySettingsSnapshot snapshot = awaitTask(_api->load(session(), *_catalog, account()));
        QCOMPARE(failureText([&] {
                     awaitTask(_api->savePaused(session(), *_catalog, snapshot, reviewedDraft(), false));
                 }),
                 error);
        // Matches whole entries of method and path, so GETs of the same path are not counted.
        QCOMPARE(requestLine().count(QStringLiteral("POST /api/tessary")), posts);
        QCOMPARE(requestLine().count(QStringLiteral("PUT /api/workspace")), 0);
    }

    // At exactly 30 s the review is too old. The count stays at the two GETs of load(), which
    // shows that the refusal comes before the re-check.
    void staleReviewIsRefused()
    {
        serve(TessaryEvidence(now()));
        const TessarySettingsSnapshot snapshot = awaitTask(_api->load(session(), *_catalog, account()));
        _device->advance(30'000);
        QCOMPARE(failureText([&] {
                     awaitTask(_api->savePaused(session(), *_catalog, snapshot, reviewedDraft(), false));
                 }),
                 QStringLiteral("Refresh and keep Tessary paused before saving."));
        QCOMPARE(_fake.requestCount(), 2);
    }
};

// The moc output included below must stay after the class, since the Q_OBJECT class is defined in
// this .cpp and not in a header.
VELK_TEST_GUILESS_MAIN(TessaryApiTest)
#include "test_tessary_api.moc"
