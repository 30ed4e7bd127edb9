/*
 * Checks the calls that start, pause and select Tessary, and above all that none sends a request
 * on old, changed or unconfirmed evidence. Tests queue evidence with serve(), obtain a snapshot or
 * a Start review, alter the clock, replies or journal, then act on it and count the requests sent.
 * A Start is recorded in the activation journal before its POST, and the record stays until a
 * later status settles it. The fake service, manual clock and journals are shared by all helpers,
 * and driven() runs calls that may wait for a quote.
 */
#include "app/tessary/tessary_control_api.h"
#include "tests/support/await_task.h"
#include "tests/support/fake_service.h"
#include "tests/support/tessary_evidence.h"
#include "tests/support/test_main.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/http_client.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <functional>

using velk::Json;
using velk::app::AccountCatalog;
using velk::app::AuthFailure;
using velk::app::AuthIdentity;
using velk::app::AuthSession;
using velk::app::controlRequestId;
using velk::app::FileTessaryJournal;
using velk::app::FormatError;
using velk::app::SessionCredential;
using velk::app::TessaryControlSnapshot;
using velk::app::TessarySettingsSnapshot;
using velk::app::TessaryStartReviewHandle;
using velk::app::VelkAccount;
using velk::app::VelkClock;
using velk::app::VelkTessaryControlApi;
using velk::app::VelkTransport;
using velk::platform::ManualClock;
using velk::platform::NetworkHttpClient;
using velk::platform::ServiceOrigin;
using velk::testing::awaitTask;
using velk::testing::FakeService;
using velk::testing::ScriptedReply;
using velk::testing::TessaryEvidence;

namespace {

QByteArray controlBytes(const Json& value)
{
    return velk::models::encodeJson(value);
}

// The sentence and code of a failure, or "<passed>".
QString controlFailure(const std::function<void()>& action)
{
    // A runtime_error, such as the timeout thrown by driven(), is not caught, so a hung call
    // cannot pass for an expected refusal.
    try {
        action();
    } catch (const AuthFailure& failure) {
        // With a code the text reads "START_RESULT_UNKNOWN Start has no confirmed result...", so a
        // test that expects the bare sentence also asserts that there is no code.
        return failure.code().isEmpty() ? failure.error() : failure.code() + QLatin1Char(' ') + failure.error();
    } catch (const FormatError& failure) {
        return QStringLiteral("format: ") + QString::fromStdString(failure.what());
    }
    return QStringLiteral("<passed>");
}

} // namespace

class TessaryControlApiTest : public QObject {
    Q_OBJECT

    FakeService _fake;
    // Holds the journal files of one test. A new directory each time means no recorded Start leaks
    // into the next case; it must outlive both journals.
    std::unique_ptr<QTemporaryDir> _dir;
    std::unique_ptr<ManualClock> _device;
    std::unique_ptr<VelkClock> _clock;
    std::unique_ptr<NetworkHttpClient> _http;
    std::unique_ptr<VelkTransport> _transport;
    std::unique_ptr<FileTessaryJournal> _activation;
    std::unique_ptr<FileTessaryJournal> _signalTests;
    std::unique_ptr<VelkTessaryControlApi> _api;
    std::unique_ptr<AccountCatalog> _catalog;

    qint64 now() const { return _device->nowMillis(); }

    AuthSession session() const
    {
        return AuthSession(SessionCredential(QStringLiteral("better-auth.session_token"), QStringLiteral("tok-9")),
                           AuthIdentity{QStringLiteral("m1"), QStringLiteral("a@b.co"), QString()},
                           QDateTime::fromMSecsSinceEpoch(now() + 3'600'000));
    }

    // The catalog's own entry, by reference. It stays valid for one test, until init() builds a
    // new catalog.
    const VelkAccount& account() const { return _catalog->accounts().at(0); }

    // Queues one full evidence read (status, preferences, bots, trading).
    void serve(const TessaryEvidence& evidence)
    {
        _fake.on("GET", "/api/tessary", ScriptedReply::json(200, controlBytes(evidence.status)));
        _fake.on("GET", "/api/workspace", ScriptedReply::json(200, controlBytes(evidence.preferences)));
        _fake.on("GET", "/api/bots", ScriptedReply::json(200, controlBytes(evidence.bots)));
        _fake.on("GET", "/api/trading", ScriptedReply::json(200, controlBytes(evidence.trading)));
    }

    int count(const char* method, const char* path) const
    {
        int found = 0;
        for (const auto& request : _fake.requests()) {
            found += request.method == method && request.path == QLatin1String(path) ? 1 : 0;
        }
        return found;
    }

    // Later matches overwrite earlier ones, so this yields the newest body. It is empty if nothing
    // matched, which makes a comparison with an expected body fail.
    QByteArray lastBody(const char* method, const char* path) const
    {
        QByteArray body;
        for (const auto& request : _fake.requests()) {
            if (request.method == method && request.path == QLatin1String(path)) {
                body = request.body;
            }
        }
        return body;
    }

    // Looks at the activation journal for this one account; entries for other accounts, such as
    // those that changedEvidenceSendsNoStart() adds, do not count.
    bool startRecorded() const
    {
        return awaitTask(_activation->pending(QStringLiteral("m1"), QStringLiteral("acc-1"))).has_value();
    }

    // Runs a task to its end, moving the manual clock past each 800 ms wait of
    // the quote wait as soon as it starts.
    template <typename T>
    T driven(QCoro::Task<T> task)
    {
        // Shared with the capturing coroutine, so the result slot survives even if this function
        // gives up and throws before the task ends.
        auto outcome = std::make_shared<velk::testing::detail::TaskOutcome<T>>();
        velk::testing::detail::capture(std::move(task), outcome);
        // Real time, not the manual clock, so a task that stalls is still cut off after 10 s.
        QDeadlineTimer deadline(10'000);
        while (!outcome->done && !deadline.hasExpired()) {
            const std::vector<qint64> intervals = _device->activeIntervals();
            // Only a wait of exactly 800 ms triggers a step; a test whose code waits for another
            // length would run into the deadline. The step moves the manual clock itself, so
            // evidence and reviews grow older by 800 ms per wait too.
            if (std::find(intervals.begin(), intervals.end(), 800) != intervals.end()) {
                _device->advance(800);
            } else {
                // Runs the event loop briefly so that the replies of the local service can arrive.
                QTest::qWait(2);
            }
        }
        if (!outcome->done) {
            throw std::runtime_error("the driven task did not finish in time");
        }
        if (outcome->failure) {
            std::rethrow_exception(outcome->failure);
        }
        // For a task without a value there is nothing to move out, and the failure check above is
        // the whole result.
        if constexpr (!std::is_void_v<T>) {
            return std::move(*outcome->value);
        }
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(_fake.start()); }

    void init()
    {
        _fake.clearReplies();
        _fake.clearRequests();
        _dir = std::make_unique<QTemporaryDir>();
        _device = std::make_unique<ManualClock>();
        _clock = std::make_unique<VelkClock>(*_device);
        _http = std::make_unique<NetworkHttpClient>(*_device);
        _transport = std::make_unique<VelkTransport>(*_http, *_clock, *ServiceOrigin::parse(_fake.origin()));
        _activation = std::make_unique<FileTessaryJournal>(_dir->path());
        // A second journal in the same directory, kept apart from the one for Start; both are
        // handed to the API.
        _signalTests = std::make_unique<FileTessaryJournal>(FileTessaryJournal::signalTests(_dir->path()));
        // The session check accepts all sessions here, so no refusal in these tests comes from it.
        _api = std::make_unique<VelkTessaryControlApi>(*_transport, [](const AuthSession&) { return true; },
                                                       *_activation, *_signalTests, *_device);
        _catalog = std::make_unique<AccountCatalog>(
            QStringLiteral("m1"),
            QList<VelkAccount>{VelkAccount(QStringLiteral("acc-1"), QStringLiteral("5001"),
                                           QStringLiteral("Broker-Live"), QStringLiteral("B"), true)});
    }

    // The API goes first because it was given the journals, transport and clock. The directory
    // goes last, since QTemporaryDir deletes its files when destroyed.
    void cleanup()
    {
        _api.reset();
        _activation.reset();
        _signalTests.reset();
        _transport.reset();
        _http.reset();
        _clock.reset();
        _device.reset();
        _dir.reset();
    }

    // A freshRead of 0 matches no read. The limit is then one read plus three re-reads, 4 in all,
    // after 3 x 800 = 2,400 ms of waiting.
    void quoteWait_data()
    {
        QTest::addColumn<int>("freshRead");
        QTest::addColumn<int>("reads");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("fresh at once") << 1 << 1 << QStringLiteral("<passed>");
        QTest::newRow("fresh on the second re-read") << 3 << 3 << QStringLiteral("<passed>");
        QTest::newRow("never fresh") << 0 << 4
                                     << QStringLiteral("Waiting for a fresh broker quote. No selection or Start was sent.");
    }

    void quoteWait()
    {
        QFETCH(int, freshRead);
        QFETCH(int, reads);
        QFETCH(QString, outcome);
        const qint64 start = now();
        TessaryEvidence evidence(start);
        _fake.on("GET", "/api/tessary", ScriptedReply::json(200, controlBytes(evidence.status)));
        _fake.on("GET", "/api/workspace", ScriptedReply::json(200, controlBytes(evidence.preferences)));
        _fake.on("GET", "/api/bots", ScriptedReply::json(200, controlBytes(evidence.bots)));
        for (int read = 1; read <= 4; ++read) {
            // Quote ages are set against the time at which each read is due. For read 3 that is
            // start + 1,600 ms, so an age of 1,000 ms means a quote from start + 600 ms. The
            // others are 20 s old at their own read.
            TessaryEvidence book = evidence;
            // Each re-read comes 800 ms later; only the chosen one is fresh then.
            book.withQuoteAge(start + (read - 1) * 800, read == freshRead ? 1'000 : 20'000);
            _fake.on("GET", "/api/trading", ScriptedReply::json(200, controlBytes(book.trading)));
        }
        QCOMPARE(controlFailure([&] { driven(_api->controls(session(), *_catalog, account())); }), outcome);
        QCOMPARE(count("GET", "/api/trading"), reads);
        // The wait repeats the trading read alone; the bots are read once however long it lasts.
        QCOMPARE(count("GET", "/api/bots"), 1);
        const auto trading = _fake.requestsTo("/api/trading").at(0);
        QCOMPARE(trading.queryValue(QStringLiteral("instrument")), QStringLiteral("XAUUSD"));
        QCOMPARE(trading.queryValue(QStringLiteral("symbol")), QStringLiteral("XAUUSD.m"));
    }

    void aRecordedStartIsResolvedByANewerConfirmedStatus()
    {
        // Same revision and generation as the fixture's status, as if a Start had been sent from
        // it and its result lost. A status still at 7 says nothing about the outcome, so the
        // record must hold.
        awaitTask(_activation->record(QStringLiteral("m1"), QStringLiteral("acc-1"), Json(7), Json("g-7")));
        serve(TessaryEvidence(now()));
        const TessaryControlSnapshot held = driven(_api->controls(session(), *_catalog, account()));
        QVERIFY(held->pendingStart());
        // value_or turns a missing blocker into an empty string, so the test fails with a readable
        // difference and does not read an empty optional.
        QCOMPARE(held->startBlocker(*_clock).value_or(QString()),
                 QStringLiteral("A previous Start has no confirmed result. Pause new entries and verify before "
                                "starting again."));
        QVERIFY(startRecorded());

        _fake.clearReplies();
        TessaryEvidence newer(now());
        // A higher revision is enough to settle the record even though entries are still off.
        newer.withStatusRevision(8);
        serve(newer);
        const TessaryControlSnapshot resolved = driven(_api->controls(session(), *_catalog, account()));
        QVERIFY(!resolved->pendingStart());
        QVERIFY(!startRecorded());
    }

    // The rules version is sent only when the advanced rules are on; rules that exist but are off
    // give the same body as none. The comparison is of whole bodies, so key order counts.
    void confirmStartSendsOneStart_data()
    {
        QTest::addColumn<int>("advanced");
        QTest::addColumn<QByteArray>("body");
        const QByteArray plain = R"({"action":"start","login":"5001","server":"Broker-Live","revision":7,"confirm":true)";
        QTest::newRow("no advanced rules") << 0 << QByteArray(plain + "}");
        QTest::newRow("advanced rules off") << 1 << QByteArray(plain + "}");
        QTest::newRow("advanced rules on") << 2 << QByteArray(plain + R"(,"advancedRulesVersion":1})");
    }

    void confirmStartSendsOneStart()
    {
        QFETCH(int, advanced);
        QFETCH(QByteArray, body);
        TessaryEvidence evidence(now());
        if (advanced > 0) {
            // Value 1 adds the rules switched off, value 2 switched on.
            evidence.withLiveAdvancedRules(advanced == 2);
        }
        serve(evidence);
        const TessaryStartReviewHandle review = driven(_api->prepareStart(session(), *_catalog, account()));
        QVERIFY(review->fresh(*_device));

        // The status read after the Start shows the engine's confirmation.
        TessaryEvidence started = evidence;
        started.withEntriesEnabled();
        started.withStatusRevision(8);
        // An empty reply confirms nothing. Entries on at revision 8 reach the result through the
        // status read after it, which is why the last request must be a GET.
        _fake.on("POST", "/api/tessary", ScriptedReply::json(200, "{}"));
        // Queued behind the review's read: the confirmation's evidence read
        // takes that one, the status re-read this one.
        _fake.on("GET", "/api/tessary", ScriptedReply::json(200, controlBytes(started.status)));
        const TessarySettingsSnapshot result = driven(_api->confirmStart(session(), *_catalog, review));
        QVERIFY(result->status()["enabled"] == Json(true));
        QCOMPARE(count("POST", "/api/tessary"), 1);
        QCOMPARE(lastBody("POST", "/api/tessary"), body);
        QCOMPARE(_fake.requestsTo("/api/tessary").last().method, QByteArray("GET"));
        // The record made before the POST has been removed again, since the status confirmed the
        // Start.
        QVERIFY(!startRecorded());
        QVERIFY(review->consumed());

        // The review confirms one Start only.
        const int before = _fake.requestCount();
        QCOMPARE(controlFailure([&] { driven(_api->confirmStart(session(), *_catalog, review)); }),
                 QStringLiteral("Open a fresh Start review and confirm its exact account and risk."));
        // A consumed review is refused before any read, so a second click costs no request and
        // cannot send a second Start.
        QCOMPARE(_fake.requestCount(), before);
    }

    void expiredReviewsSendNothing_data()
    {
        QTest::addColumn<qint64>("wallShift");
        QTest::newRow("121 s old") << qint64(0);
        // Mended: the wall clock set back must not keep the review open.
        QTest::newRow("121 s old, wall clock set back") << qint64(-121'000);
    }

    void expiredReviewsSendNothing()
    {
        QFETCH(qint64, wallShift);
        serve(TessaryEvidence(now()));
        const TessaryStartReviewHandle review = driven(_api->prepareStart(session(), *_catalog, account()));
        _device->advance(121'000);
        // In the second row the wall clock goes back by the same 121 s that were just added, so an
        // age taken from wall time would show the review as new. In the first row the shift is 0
        // and changes nothing.
        _device->setNowMillis(now() + wallShift);
        const int before = _fake.requestCount();
        QVERIFY(!review->inTime(*_device));
        QCOMPARE(controlFailure([&] { driven(_api->confirmStart(session(), *_catalog, review)); }),
                 QStringLiteral("Open a fresh Start review and confirm its exact account and risk."));
        QCOMPARE(_fake.requestCount(), before);
        QVERIFY(!startRecorded());
    }

    void aReviewThatRunsOutDuringTheReReadSendsNoStart()
    {
        serve(TessaryEvidence(now()));
        const TessaryStartReviewHandle review = driven(_api->prepareStart(session(), *_catalog, account()));
        // Leaves the review open by a narrow margin: it is still accepted at 119.5 s, and one wait
        // of 800 ms takes it to 120.3 s, past its end. So the time must be checked again after the
        // re-read, not just on entry.
        _device->advance(119'500);
        _fake.clearReplies();
        // The re-read waits 800 ms for a fresh quote: the review runs out meanwhile.
        TessaryEvidence current(now());
        TessaryEvidence staleBook = current;
        staleBook.withQuoteAge(now(), 20'000);
        // Queued before serve() so that the old book is read first and the fresh one after the
        // wait.
        _fake.on("GET", "/api/trading", ScriptedReply::json(200, controlBytes(staleBook.trading)));
        serve(current);
        QCOMPARE(controlFailure([&] { driven(_api->confirmStart(session(), *_catalog, review)); }),
                 QStringLiteral("The reviewed account, balance or settings changed. No Start was sent. Review again."));
        // One read for the review, one with the old quote and one with the fresh quote;
        // clearReplies() leaves the request log alone. This proves that the confirmation got as
        // far as the re-read.
        QCOMPARE(count("GET", "/api/trading"), 3);
        QCOMPARE(count("POST", "/api/tessary"), 0);
        QVERIFY(!startRecorded());
    }

    void changedEvidenceSendsNoStart_data()
    {
        QTest::addColumn<int>("change");
        QTest::addColumn<QString>("outcome");
        const QString changed =
            QStringLiteral("The reviewed account, balance or settings changed. No Start was sent. Review again.");
        // The reviewed state must match exactly: the same keys in another order or a single cent
        // more on the balance voids it.
        QTest::newRow("configuration keys reordered") << 0 << changed;
        QTest::newRow("balance up by 0.01") << 1 << changed;
        QTest::newRow("journal full") << 2
                                      << QStringLiteral("The activation record could not be saved on this device. No "
                                                        "Start was sent.");
    }

    void changedEvidenceSendsNoStart()
    {
        QFETCH(int, change);
        QFETCH(QString, outcome);
        TessaryEvidence evidence(now());
        serve(evidence);
        const TessaryStartReviewHandle review = driven(_api->prepareStart(session(), *_catalog, account()));
        _fake.clearReplies();
        TessaryEvidence current = evidence;
        if (change == 0) {
            Json& configuration = current.configuration();
            // Copied out before the erase, then added at the end, so the order changes and no
            // value does.
            const Json symbol = configuration["symbol"];
            configuration.erase("symbol");
            configuration["symbol"] = symbol;
        } else if (change == 1) {
            current.trading["account"]["balance"] = 10'000.01;
        } else {
            // Forty records for other accounts fill the journal, so the one for acc-1 cannot be
            // saved. The evidence is unchanged here; the Start stops because it must be on record
            // before it is sent.
            for (int i = 0; i < 40; ++i) {
                awaitTask(_activation->record(QStringLiteral("m1"), QStringLiteral("other-%1").arg(i), Json(1),
                                              Json("g")));
            }
        }
        serve(current);
        QCOMPARE(controlFailure([&] { driven(_api->confirmStart(session(), *_catalog, review)); }), outcome);
        QCOMPARE(count("POST", "/api/tessary"), 0);
        QVERIFY(!startRecorded());
    }

    void anUnknownStartBlocksUntilResolved()
    {
        TessaryEvidence evidence(now());
        serve(evidence);
        const TessaryStartReviewHandle review = driven(_api->prepareStart(session(), *_catalog, account()));
        // A 500 does not tell whether the engine acted on the Start, so the call reports an
        // unknown result and keeps the record instead of clearing it or trying again.
        _fake.on("POST", "/api/tessary", ScriptedReply::json(500, "{}"));
        QCOMPARE(controlFailure([&] { driven(_api->confirmStart(session(), *_catalog, review)); }),
                 QStringLiteral("START_RESULT_UNKNOWN Start has no confirmed result. Refresh its status before any "
                                "further action. No automatic retry was sent."));
        QCOMPARE(count("POST", "/api/tessary"), 1);
        const std::optional<Json> entry = awaitTask(_activation->pending(QStringLiteral("m1"), QStringLiteral("acc-1")));
        QVERIFY(entry.has_value());
        // The revision and generation are those the Start was based on; later statuses are
        // measured against them.
        QCOMPARE(controlBytes(*entry), QByteArray(R"({"revision":7,"generation":"g-7"})"));

        _fake.clearReplies();
        // The same status as before, still at revision 7 with entries off, proves nothing, so the
        // record stays and a new review is refused.
        serve(TessaryEvidence(now()));
        QVERIFY(driven(_api->controls(session(), *_catalog, account()))->pendingStart());
        QCOMPARE(controlFailure([&] { driven(_api->prepareStart(session(), *_catalog, account())); }),
                 QStringLiteral("A previous Start has no confirmed result. Pause new entries and verify before "
                                "starting again."));

        _fake.clearReplies();
        TessaryEvidence started(now());
        // This leaves the revision at 7, so it is the confirmed state of entries that settles the
        // record here, unlike the higher revision in
        // aRecordedStartIsResolvedByANewerConfirmedStatus().
        started.withEntriesEnabled();
        serve(started);
        QVERIFY(!driven(_api->controls(session(), *_catalog, account()))->pendingStart());
        QVERIFY(!startRecorded());
        // The log spans the whole test, so this shows that neither the refresh nor the refused
        // review sent another Start.
        QCOMPARE(count("POST", "/api/tessary"), 1);
    }

    void selectPausedSendsTheReviewedSelection()
    {
        TessaryEvidence evidence(now());
        evidence.withEngineSelected();
        serve(evidence);
        const TessaryControlSnapshot reviewed = driven(_api->controls(session(), *_catalog, account()));
        QVERIFY(reviewed->canSelect(*_clock));
        _fake.on("POST", "/api/bots/suite", ScriptedReply::json(200, "{}"));
        const TessaryControlSnapshot after = driven(_api->selectPaused(session(), *_catalog, reviewed));
        // The call returns a snapshot read after the selection, not the one it was given.
        QVERIFY(after != reviewed);
        QCOMPARE(count("POST", "/api/bots/suite"), 1);
        const Json body = velk::models::decodeJson(lastBody("POST", "/api/bots/suite"));
        const QString id = QString::fromStdString(body["requestId"].get<std::string>());
        QVERIFY(QRegularExpression(QStringLiteral("^[a-f0-9]{8}-[a-f0-9]{4}-4[a-f0-9]{3}-[89ab][a-f0-9]{3}-[a-f0-9]{12}$"))
                    .match(id)
                    .hasMatch());
        // The request id is random, so it is checked by pattern above and then copied into the
        // expected body; the rest must match byte for byte, key order included.
        Json expected = {{"id", TessaryEvidence::engineId}, {"action", "select"}, {"product", "tessary"},
                         {"profileId", TessaryEvidence::engineId}, {"revision", 2}, {"requestId", id.toStdString()},
                         {"confirm", true}, {"flatConfirmed", true}};
        QCOMPARE(controlBytes(body), controlBytes(expected));

        // A reviewed state older than 30 s sends nothing.
        _device->advance(30'000);
        const int before = _fake.requestCount();
        QCOMPARE(controlFailure([&] { driven(_api->selectPaused(session(), *_catalog, reviewed)); }),
                 QStringLiteral("Review a fresh flat account with trading paused before selecting Tessary."));
        QCOMPARE(_fake.requestCount(), before);
    }

    // Covers the four ways out. With entries off there is nothing to send and the current status
    // is the answer. Otherwise the pause reply must show a revision above 7: 8 confirms it, 7 does
    // not. A status of exactly 30,000 ms is too old here, although the settings parser accepts a
    // service time that far behind.
    void pauseAccount_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<qint64>("pausedRevision");
        QTest::addColumn<qint64>("statusAge");
        QTest::addColumn<int>("posts");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("entries off") << false << qint64(0) << qint64(0) << 0 << QStringLiteral("<passed>");
        QTest::newRow("paused at a higher revision") << true << qint64(8) << qint64(0) << 1 << QStringLiteral("<passed>");
        QTest::newRow("pause reply at the same revision")
            << true << qint64(7) << qint64(0) << 1
            << QStringLiteral("Pause is not confirmed. Refresh status; no automatic retry was sent.");
        QTest::newRow("status 30 s old") << true << qint64(8) << qint64(30'000) << 0
                                         << QStringLiteral("Refresh this account’s Tessary status first.");
    }

    void pauseAccount()
    {
        QFETCH(bool, enabled);
        QFETCH(qint64, pausedRevision);
        QFETCH(qint64, statusAge);
        QFETCH(int, posts);
        QFETCH(QString, outcome);
        TessaryEvidence evidence(now() - statusAge);
        if (enabled) {
            evidence.withEntriesEnabled();
        }
        TessaryEvidence paused(now());
        paused.withStatusRevision(pausedRevision);
        // Only the status is queued: a pause does not depend on preferences, bots or trading data,
        // so trouble with those cannot hold it up.
        _fake.on("GET", "/api/tessary", ScriptedReply::json(200, controlBytes(evidence.status)));
        _fake.on("POST", "/api/tessary", ScriptedReply::json(200, controlBytes(paused.status)));
        Json reply;
        QCOMPARE(controlFailure([&] { reply = awaitTask(_api->pauseAccount(session(), *_catalog, account())); }),
                 outcome);
        QCOMPARE(count("POST", "/api/tessary"), posts);
        if (posts == 1) {
            QCOMPARE(lastBody("POST", "/api/tessary"),
                     QByteArray(R"({"action":"pause","login":"5001","server":"Broker-Live","revision":7})"));
            QCOMPARE(_fake.requestsTo("/api/tessary").last().queryValue(QStringLiteral("accountId")),
                     QStringLiteral("acc-1"));
        }
        if (outcome == QLatin1String("<passed>")) {
            // With entries off the untouched status at revision 7 comes back; otherwise it is the
            // status in the reply to the pause.
            QVERIFY(reply["revision"] == Json(enabled ? pausedRevision : 7));
        }
    }

    // A pause should not fail because the screen is old. At 31 s the snapshot is no longer fresh,
    // so the status is read again and its revision 8 goes into the request; the revision 7 held in
    // the snapshot would be out of date.
    void pauseEntriesRereadsAStaleSnapshot()
    {
        TessaryEvidence evidence(now());
        evidence.withEntriesEnabled();
        serve(evidence);
        const TessarySettingsSnapshot settings = awaitTask(_api->load(session(), *_catalog, account()));
        _device->advance(31'000);
        _fake.clearReplies();
        TessaryEvidence newer(now());
        newer.withEntriesEnabled();
        newer.withStatusRevision(8);
        TessaryEvidence paused(now());
        paused.withStatusRevision(9);
        _fake.on("GET", "/api/tessary", ScriptedReply::json(200, controlBytes(newer.status)));
        _fake.on("POST", "/api/tessary", ScriptedReply::json(200, controlBytes(paused.status)));
        const TessarySettingsSnapshot result = awaitTask(_api->pauseEntries(session(), *_catalog, settings));
        QCOMPARE(result->revision(), qint64(9));
        QCOMPARE(lastBody("POST", "/api/tessary"),
                 QByteArray(R"({"action":"pause","login":"5001","server":"Broker-Live","revision":8})"));
    }

    // The list is good for less than 7 hours: 25,140,000 ms (6 h 59 min) passes and 25,200,000 ms
    // (7 h) does not. The stale mark overrides the age, as the last row shows with a list checked
    // just now.
    void brokerSymbols_data()
    {
        QTest::addColumn<qint64>("age");
        QTest::addColumn<bool>("stale");
        QTest::addColumn<QString>("outcome");
        const QString refresh = QStringLiteral("The broker symbol list needs a fresh connection.");
        QTest::newRow("6 h 59 min old") << qint64(25'140'000) << false << QStringLiteral("<passed>");
        QTest::newRow("7 h old") << qint64(25'200'000) << false << refresh;
        QTest::newRow("marked stale") << qint64(0) << true << refresh;
    }

    void brokerSymbols()
    {
        QFETCH(qint64, age);
        QFETCH(bool, stale);
        QFETCH(QString, outcome);
        const Json reply = {{"stale", stale},
                            {"checkedAt", now() - age},
                            {"candidates", Json::array({{{"symbol", "XAUUSD.m"}}})},
                            {"symbols", Json::array({{{"symbol", "XAUUSD.m"}}, {{"symbol", "EURUSD"}}})}};
        _fake.on("GET", "/api/broker-symbols", ScriptedReply::json(200, controlBytes(reply)));
        QCOMPARE(controlFailure([&] {
                     awaitTask(_api->brokerSymbols(session(), *_catalog, account(), QStringLiteral("XAUUSD")));
                 }),
                 outcome);
        const auto requests = _fake.requestsTo("/api/broker-symbols");
        // A refused list is not requested again, so each row makes exactly one request.
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.at(0).queryValue(QStringLiteral("instrument")), QStringLiteral("XAUUSD"));
    }

    void controlRequestIds()
    {
        QSet<QString> seen;
        for (int i = 0; i < 200; ++i) {
            const QString id = controlRequestId();
            QCOMPARE(id.size(), 36);
            // In the 8-4-4-4-12 layout, index 14 is the version digit and index 19 the variant
            // digit; these hold fixed bits of a version 4 UUID, while the rest is random.
            QCOMPARE(id.at(14), QLatin1Char('4'));
            QVERIFY(QStringLiteral("89ab").contains(id.at(19)));
            QCOMPARE(id, id.toLower());
            seen.insert(id);
        }
        QCOMPARE(seen.size(), 200);
        // Replaces the random source with one that repeats a byte, which makes the fixed bits
        // visible. With all ones the seventh byte becomes 4f and the ninth bf; with all zeros they
        // become 40 and 80.
        const auto filled = [](char byte) { return [byte](int count) { return QByteArray(count, byte); }; };
        QCOMPARE(controlRequestId(filled(char(0xFF))), QStringLiteral("ffffffff-ffff-4fff-bfff-ffffffffffff"));
        QCOMPARE(controlRequestId(filled(0)), QStringLiteral("00000000-0000-4000-8000-000000000000"));
    }
};

VELK_TEST_GUILESS_MAIN(TessaryControlApiTest)
#include "test_tessary_control_api.moc"
