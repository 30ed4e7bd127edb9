/*
 * Drives VelkSignalTestApi through prepare, review, send, status and pause against a fake HTTP
 * service, with a manual clock and journals in a temporary folder. init builds the chain from
 * clock to transport to control to api, and tests then alter what the service answers through its
 * test, shape and sendStatus members. Parsing rules are checked without the service by parsed. The
 * recurring subject is the recovery record: send writes it before its request goes out, and a
 * later status removes it once the service's result settles it. Counts of posts prove which
 * refusals happen before anything is sent.
 */
#include "app/tessary/signal_test_api.h"
#include "tests/support/await_task.h"
#include "tests/support/fake_service.h"
#include "tests/support/tessary_evidence.h"
#include "tests/support/tessary_service.h"
#include "tests/support/test_main.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/http_client.h"
#include "workspace/core/trading_quotes/trading_merge.h"

#include <QTemporaryDir>
#include <QtTest>


using velk::Json;
using velk::app::AccountCatalog;
using velk::app::AuthFailure;
using velk::app::AuthIdentity;
using velk::app::AuthSession;
using velk::app::FileTessaryJournal;
using velk::app::FormatError;
using velk::app::SessionCredential;
using velk::app::SignalTestReviewHandle;
using velk::app::SignalTestState;
using velk::app::TessarySettings;
using velk::app::VelkAccount;
using velk::app::VelkClock;
using velk::app::VelkSignalTestApi;
using velk::app::VelkTessaryControlApi;
using velk::app::VelkTransport;
using velk::platform::ManualClock;
using velk::platform::NetworkHttpClient;
using velk::platform::ServiceOrigin;
using velk::testing::awaitTask;
using velk::testing::FakeService;
using velk::testing::RecordedRequest;
using velk::testing::ScriptedReply;
using velk::testing::TessaryEvidence;

// Json values travel through QtTest's data table in the positions column of fillCheck_data, and
// the table stores its cells by metatype.
Q_DECLARE_METATYPE(Json)

namespace {

// The sentence (and code) of a failure, "format: <message>", or "<passed>".
template <typename Action>
QString signalOutcome(Action&& action)
{
    // The code comes first, separated by a space, and is left out when empty. Expected values
    // therefore are either a bare sentence or, as for an unknown send, "TEST_RESULT_UNKNOWN "
    // followed by the sentence. Other exception types pass through and fail the test.
    try {
        action();
    } catch (const AuthFailure& failure) {
        return failure.code().isEmpty() ? failure.error() : failure.code() + QLatin1Char(' ') + failure.error();
    } catch (const FormatError& failure) {
        return QStringLiteral("format: ") + QString::fromStdString(failure.what());
    }
    return QStringLiteral("<passed>");
}

// Turns the preview receipt into that of a completed send by changing its phase and status and
// adding a ticket. Prices and generation stay those of the preview. The ticket is a string, which
// matters when fillCheck matches it against positions.
Json signalFilledReceipt(qint64 checkedAt)
{
    Json receipt = TessaryEvidence::signalReceipt(checkedAt);
    receipt["phase"] = "send";
    receipt["status"] = "filled";
    receipt["ticket"] = "12345";
    return receipt;
}

} // namespace

class SignalTestApiTest : public QObject {
    Q_OBJECT

    FakeService _fake;
    std::unique_ptr<QTemporaryDir> _dir;
    // The objects from here on are built from one another in init, so a new one must be created
    // after those it takes and released before them in cleanup.
    std::unique_ptr<ManualClock> _device;
    std::unique_ptr<VelkClock> _clock;
    std::unique_ptr<NetworkHttpClient> _http;
    std::unique_ptr<VelkTransport> _transport;
    std::unique_ptr<FileTessaryJournal> _activation;
    std::unique_ptr<FileTessaryJournal> _signalTests;
    std::unique_ptr<VelkTessaryControlApi> _control;
    std::unique_ptr<AccountCatalog> _catalog;
    std::unique_ptr<VelkSignalTestApi> _api;

    std::unique_ptr<velk::testing::TessaryService> _service;

    // Time stands still unless a test moves the manual clock, so two calls within a test give the
    // same value and limits can be checked to the millisecond.
    qint64 now() const { return _device->nowMillis(); }

    AuthSession session() const
    {
        // The member id has to agree with the one in the catalog and in the journal lookups. The
        // time lies one hour ahead of the manual clock, well beyond the 115 seconds that the
        // longest jump in these tests takes.
        return AuthSession(SessionCredential(QStringLiteral("better-auth.session_token"), QStringLiteral("tok-9")),
                           AuthIdentity{QStringLiteral("m1"), QStringLiteral("a@b.co"), QString()},
                           QDateTime::fromMSecsSinceEpoch(now() + 3'600'000));
    }

    int posts(const char* action) const { return _service->posts(action); }
    Json lastPost() const { return _service->lastPost(); }

    bool recorded() const
    {
        // Asks the journal file directly rather than the api, so tests can tell what is on disk
        // apart from what a state reports through hasRecoveryRecord.
        return awaitTask(_signalTests->pending(QStringLiteral("m1"), QStringLiteral("acc-1"))).has_value();
    }

    // Writes the record that an unconfirmed send of the current test leaves.
    void recordSend(const char* generation = TessaryEvidence::generation)
    {
        // Revision 7 is the one that prepare sends for the default evidence, and the request id is
        // that of the default test. A caller passes another generation to leave a record that does
        // not match the service's receipt.
        awaitTask(_signalTests->record(QStringLiteral("m1"), QStringLiteral("acc-1"), Json(7), Json(generation),
                                       QString::fromLatin1(TessaryEvidence::testId)));
    }

    SignalTestState parsed(const Json& test) const
    {
        // Puts the given test into otherwise valid evidence and runs the two parsing steps on it,
        // with no request made. An exception from either step reaches the caller, so the rest of
        // the evidence must stay valid for a refusal to be due to the test.
        TessaryEvidence shaped(now());
        shaped.status["test"] = test;
        const auto settings = TessarySettings::parse(_catalog->accounts().at(0), shaped.status, shaped.preferences,
                                                     *_clock);
        return SignalTestState(settings, false, *_clock);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // One server is shared by all tests, and it must be running before init asks it for its
        // origin. init clears its replies and requests so that counts start from zero.
        QVERIFY(_fake.start());
    }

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
        _signalTests = std::make_unique<FileTessaryJournal>(FileTessaryJournal::signalTests(_dir->path()));
        // The predicate accepts every session, so none of the refusals in these tests comes from
        // it.
        _control = std::make_unique<VelkTessaryControlApi>(*_transport, [](const AuthSession&) { return true; },
                                                           *_activation, *_signalTests, *_device);
        _catalog = std::make_unique<AccountCatalog>(
            QStringLiteral("m1"),
            QList<VelkAccount>{VelkAccount(QStringLiteral("acc-1"), QStringLiteral("5001"),
                                           QStringLiteral("Broker-Live"), QStringLiteral("B"), true)});
        // The session is made once, from the clock as it stands here. Moving the clock later does
        // not renew it.
        _api = std::make_unique<VelkSignalTestApi>(*_control, session(), *_catalog, _catalog->accounts().at(0));
        _service = std::make_unique<velk::testing::TessaryService>(_fake, *_device);
        // Tells the fake service where the signal test journal lies. sendRecordsFirstAndOnlyOnce
        // later reads from journalAtSend what that file held when the send arrived.
        _service->journalPath = _signalTests->path();
        _service->install();
    }

    void cleanup()
    {
        _fake.clearReplies();
        _service.reset();
        // Release runs from the api back to the clock, against the order of construction, so that
        // no object outlives one it was built from. The directory goes last because the journals
        // keep their files in it.
        _api.reset();
        _control.reset();
        _activation.reset();
        _signalTests.reset();
        _transport.reset();
        _http.reset();
        _clock.reset();
        _device.reset();
        _dir.reset();
    }

    void validation_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("a valid preview") << QString() << QStringLiteral("<passed>");
        // The expiry must be later than the creation time and at most 120,000 ms after it.
        // Creation lies 10 seconds in the past, so the last accepted expiry is 110 seconds from
        // now, which shows that the lifetime is counted from creation.
        QTest::newRow("expiry at creation") << QStringLiteral("expiresAt=created") << QStringLiteral("format: Invalid signal test");
        QTest::newRow("expiry 120 s after") << QStringLiteral("expiresAt=+120000") << QStringLiteral("<passed>");
        QTest::newRow("expiry 120.001 s after") << QStringLiteral("expiresAt=+120001") << QStringLiteral("format: Invalid signal test");
        QTest::newRow("upper-case id") << QStringLiteral("id=upper") << QStringLiteral("format: Invalid signal test");
        QTest::newRow("volume 0.02") << QStringLiteral("volume") << QStringLiteral("format: Invalid signal test");
        QTest::newRow("another currency") << QStringLiteral("currency") << QStringLiteral("format: Invalid native signal receipt");
        // A receipt may be dated up to and including 5,000 ms ahead of the local clock, and one
        // millisecond more is refused.
        QTest::newRow("checked 5 s ahead") << QStringLiteral("checkedAt=+5000") << QStringLiteral("<passed>");
        QTest::newRow("checked 5.001 s ahead") << QStringLiteral("checkedAt=+5001") << QStringLiteral("format: Invalid native signal receipt");
        // The bare prefix stands for a format failure without a message, as opposed to the two
        // worded ones above. A checking test may have an empty receipt, while a preview may not.
        QTest::newRow("preview without receipt") << QStringLiteral("empty receipt") << QStringLiteral("format: ");
        QTest::newRow("filled without ticket") << QStringLiteral("filled without ticket") << QStringLiteral("format: ");
        QTest::newRow("checking without receipt") << QStringLiteral("checking") << QStringLiteral("<passed>");
        QTest::newRow("a missing price") << QStringLiteral("no margin") << QStringLiteral("format: ");
        QTest::newRow("a preview of a send") << QStringLiteral("phase send") << QStringLiteral("format: ");
    }

    void validation()
    {
        QFETCH(QString, change);
        QFETCH(QString, outcome);
        // Every row starts from this valid preview and changes the detail it names. A label that
        // matches no branch leaves the preview valid, so a misspelt label would go unnoticed in a
        // row that expects to pass.
        const qint64 created = now() - 10'000;
        Json test = TessaryEvidence::signalTest("preview", created, TessaryEvidence::signalReceipt(now()));
        if (change == u"expiresAt=created") {
            test["expiresAt"] = created;
        } else if (change == u"expiresAt=+120000") {
            test["expiresAt"] = created + 120'000;
        } else if (change == u"expiresAt=+120001") {
            test["expiresAt"] = created + 120'001;
        } else if (change == u"id=upper") {
            test["id"] = QString::fromLatin1(TessaryEvidence::testId).toUpper().toStdString();
        } else if (change == u"volume") {
            test["volume"] = 0.02;
        } else if (change == u"currency") {
            test["receipt"]["currency"] = "EUR";
        } else if (change == u"checkedAt=+5000") {
            test["receipt"]["checkedAt"] = now() + 5'000;
        } else if (change == u"checkedAt=+5001") {
            test["receipt"]["checkedAt"] = now() + 5'001;
        } else if (change == u"empty receipt") {
            test["receipt"] = Json::object();
        } else if (change == u"filled without ticket") {
            // State, phase and status are made to agree with each other, so that the missing
            // ticket is all that separates this receipt from signalFilledReceipt.
            test["state"] = "filled";
            test["receipt"]["phase"] = "send";
            test["receipt"]["status"] = "filled";
        } else if (change == u"checking") {
            test["state"] = "checking";
            test["receipt"] = Json::object();
        } else if (change == u"no margin") {
            test["receipt"].erase("margin");
        } else if (change == u"phase send") {
            test["receipt"]["phase"] = "send";
        }
        QCOMPARE(signalOutcome([&] { parsed(test); }), outcome);
    }

    void withoutTestIsNone()
    {
        // A null test is not an error: it gives a state with phase none, no id and a null receipt,
        // and every question about progress or time is answered with no.
        const SignalTestState state = parsed(Json());
        QCOMPARE(state.phase(), QStringLiteral("none"));
        QVERIFY(!state.id());
        QVERIFY(state.receipt().is_null());
        QVERIFY(!state.terminal() && !state.pending() && !state.inTime(*_clock));
    }

    void inTimeEndsFiveSecondsEarly()
    {
        const SignalTestState state =
            parsed(TessaryEvidence::signalTest("preview", now() - 1'000, TessaryEvidence::signalReceipt(now())));
        // The same state is asked twice while the clock moves, since inTime takes the clock at
        // each call. With 5,001 ms left the answer is yes, with exactly 5,000 ms it is no.
        _device->setNowMillis(state.expiresAt() - 5'001);
        QVERIFY(state.inTime(*_clock));
        _device->setNowMillis(state.expiresAt() - 5'000);
        QVERIFY(!state.inTime(*_clock));
    }

    void stopDistance_data()
    {
        QTest::addColumn<double>("point");
        QTest::addColumn<qint64>("distance");
        // The distance is a price move of 5 expressed in points: 5 / 0.1 gives 50 and 5 / 0.01
        // gives 500. It has to come out exactly. With a point of 0.3, 17 points make 5.1, so no
        // distance is given.
        QTest::newRow("0.1") << 0.1 << qint64(50);
        QTest::newRow("0.01") << 0.01 << qint64(500);
        QTest::newRow("0.001") << 0.001 << qint64(5000);
        QTest::newRow("0.00005") << 0.00005 << qint64(100000);
        // 5 / 0.00001 would be 500,000 points, which is refused although it is a whole number,
        // while the 100,000 of the row before is accepted.
        QTest::newRow("0.00001: too many points") << 0.00001 << qint64(-1);
        QTest::newRow("0.3: 5.1 instead of 5") << 0.3 << qint64(-1);
        QTest::newRow("3: 6 instead of 5") << 3.0 << qint64(-1);
    }

    void stopDistance()
    {
        QFETCH(double, point);
        QFETCH(qint64, distance);
        // A point without a usable distance yields an empty optional, and -1 stands for that in
        // the table because it cannot be a distance.
        QCOMPARE(velk::app::signal_test::stopDistancePoints(point).value_or(-1), distance);
    }

    void prepareSendsTheCheck()
    {
        const SignalTestState state = awaitTask(_api->prepare(QStringLiteral("sell")));
        QCOMPARE(state.phase(), QStringLiteral("preview"));
        const Json body = lastPost();
        QStringList keys;
        for (const auto& entry : body.items()) {
            keys << QString::fromStdString(entry.key());
        }
        // Joining the names checks both which members are sent and their order, so an added,
        // missing or moved member fails here.
        QCOMPARE(keys.join(u','), QStringLiteral("action,login,server,revision,testId,side,volume,distancePoints"));
        // 50 points is the stop distance for a point of 0.1, as in the table above.
        QCOMPARE(body.at("distancePoints"), Json(50));
        QCOMPARE(body.at("side"), Json("sell"));
        QCOMPARE(body.at("revision"), Json(7));
        // Preparing moves no money and leaves no recovery record. The record belongs to send, the
        // step whose result can be lost.
        QVERIFY(!recorded());
    }

    void prepareRefuses_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("no side") << QStringLiteral("side") << QStringLiteral("Choose Buy or Sell for the test.");
        QTest::newRow("point 0.3") << QStringLiteral("point") << velk::app::signalTestStopUnrepresentable;
        QTest::newRow("no point") << QStringLiteral("no point") << velk::app::signalTestPointUnverified;
        QTest::newRow("an open preview") << QStringLiteral("preview") << velk::app::signalTestFollowExisting;
        QTest::newRow("a recovery record") << QStringLiteral("record") << velk::app::signalTestFollowExisting;
        QTest::newRow("not test-ready") << QStringLiteral("not ready") << velk::app::signalTestNotReady;
        QTest::newRow("an open position") << QStringLiteral("position") << velk::app::signalTestNotReady;
    }

    void prepareRefuses()
    {
        QFETCH(QString, situation);
        QFETCH(QString, outcome);
        QString side = QStringLiteral("buy");
        if (situation == u"side") {
            // Any word other than the two sides is refused, even one that traders would read as a
            // direction.
            side = QStringLiteral("long");
        } else if (situation == u"point") {
            _service->shape = [](TessaryEvidence& evidence) { evidence.trading[velk::trading::symbolTermsKey]["point"] = 0.3; };
        } else if (situation == u"no point") {
            _service->shape = [](TessaryEvidence& evidence) { evidence.trading[velk::trading::symbolTermsKey].erase("point"); };
        } else if (situation == u"preview") {
            _service->test = TessaryEvidence::signalTest("preview", now(), TessaryEvidence::signalReceipt(now()));
        } else if (situation == u"record") {
            _service->test = TessaryEvidence::signalTest("expired", now(), Json::object());
            // The test has expired, but its revision 6 differs from the 7 that recordSend writes,
            // so it does not settle the record. In expiredResolvesTheRecord the revision is left
            // alone and the record goes away.
            _service->test["revision"] = 6;
            recordSend();
        } else if (situation == u"not ready") {
            _service->shape = [](TessaryEvidence& evidence) { evidence.status["testReady"] = false; };
        } else if (situation == u"position") {
            _service->shape = [](TessaryEvidence& evidence) { evidence.withOpenPosition(); };
        }
        QCOMPARE(signalOutcome([&] { awaitTask(_api->prepare(side)); }), outcome);
        // Each refusal has to come before the request: a check made after posting would give the
        // same sentence but leave a test open at the service.
        QCOMPARE(posts("test-prepare"), 0);
    }

    void reviewChecksPricesAndRisk_data()
    {
        QTest::addColumn<double>("rr");
        QTest::addColumn<double>("risk");
        QTest::addColumn<bool>("passes");
        // The receipt below risks 10 (200 to 210) for a gain of 30 (200 down to 170), which is
        // exactly 3R. A strategy that asks for 3.01 would need a target of 169.9, so the preview
        // fails the review.
        QTest::newRow("sell at 3R") << 3.0 << 5.0 << true;
        QTest::newRow("sell against 3.01R") << 3.01 << 5.0 << false;
        // The live risk is 1 % of 10,000; the daily allowance 3 %.
        QTest::newRow("risk at the limit") << 3.0 << 100.0 << true;
        QTest::newRow("risk above the limit") << 3.0 << 100.01 << false;
    }

    void reviewChecksPricesAndRisk()
    {
        QFETCH(double, rr);
        QFETCH(double, risk);
        QFETCH(bool, passes);
        _service->shape = [rr](TessaryEvidence& evidence) { evidence.configuration()["preferences"]["strategy"]["rr"] = rr; };
        Json receipt = TessaryEvidence::signalReceipt(now());
        receipt["entry"] = 200;
        receipt["stop"] = 210;
        receipt["target"] = 170;
        receipt["risk"] = risk;
        _service->test = TessaryEvidence::signalTest("preview", now(), receipt, "sell");
        // Reading the status stands outside signalOutcome on purpose of order: it has to succeed
        // in the refused rows as well, since the receipt is well formed and only the review
        // compares it with strategy and risk.
        const SignalTestState state = awaitTask(_api->status());
        QCOMPARE(signalOutcome([&] { awaitTask(_api->review(state)); }),
                 passes ? QStringLiteral("<passed>") : velk::app::signalTestReviewFailed);
    }

    void sendRecordsFirstAndOnlyOnce()
    {
        awaitTask(_api->prepare(QStringLiteral("buy")));
        const SignalTestState preview = awaitTask(_api->status());
        // The steps build on each other: status gives the preview, review turns it into a handle,
        // and send accepts the handle.
        const SignalTestReviewHandle review = awaitTask(_api->review(preview));
        const SignalTestState after = awaitTask(_api->send(review));
        QCOMPARE(after.phase(), QStringLiteral("submitted"));
        // The id of the test must already be in the journal file when the send request arrives. If
        // the program ended between the two steps in the other order, a sent test would leave no
        // trace to follow up.
        QVERIFY2(_service->journalAtSend.contains(preview.id()->toUtf8()), _service->journalAtSend.constData());
        const Json sent = lastPost();
        QCOMPARE(sent.at("action"), Json("test-send"));
        // Comparing the encoded text rather than values shows that the receipt goes back just as
        // it was reviewed, including member order and number format.
        QCOMPARE(velk::models::encodeJson(sent.at("receipt")), velk::models::encodeJson(preview.receipt()));
        // The record stays until the service reports the final result.
        QVERIFY(after.hasRecoveryRecord());

        const int requests = _fake.requestCount();
        QCOMPARE(signalOutcome([&] { awaitTask(_api->send(review)); }), velk::app::signalTestReviewSpent);
        // The handle is used up by the first send. The second attempt is refused locally: the
        // total request count stays the same, so not even a status is fetched.
        QCOMPARE(_fake.requestCount(), requests);
        QCOMPARE(posts("test-send"), 1);
    }

    void sendRefusesAnExpiredReview()
    {
        _service->test = TessaryEvidence::signalTest("preview", now(), TessaryEvidence::signalReceipt(now()));
        const SignalTestReviewHandle review = awaitTask(_api->review(awaitTask(_api->status())));
        // A test lives at most 120 seconds, so after 115 seconds no more than 5 remain, which
        // inTime no longer accepts. The refusal comes before the journal is written, hence no
        // record is left.
        _device->advance(115'000);
        QCOMPARE(signalOutcome([&] { awaitTask(_api->send(review)); }), velk::app::signalTestReviewSpent);
        QCOMPARE(posts("test-send"), 0);
        QVERIFY(!recorded());
    }

    void unknownSendKeepsTheRecordUntilResolved()
    {
        _service->test = TessaryEvidence::signalTest("preview", now(), TessaryEvidence::signalReceipt(now()));
        const SignalTestReviewHandle review = awaitTask(_api->review(awaitTask(_api->status())));
        // A server error does not tell whether the order was placed, so the failure is reported as
        // unknown and the record is kept for later status calls to settle.
        _service->sendStatus = 500;
        QCOMPARE(signalOutcome([&] { awaitTask(_api->send(review)); }),
                 QStringLiteral("TEST_RESULT_UNKNOWN ") + velk::app::signalTestUnknown);
        QVERIFY(recorded());

        // Still in preview, then final under another generation: unresolved.
        QVERIFY(awaitTask(_api->status()).hasRecoveryRecord());
        _service->test["state"] = "filled";
        _service->test["receipt"] = signalFilledReceipt(now());
        // A final state alone is not enough for a filled test: its receipt must also carry the
        // generation stored in the record. Until then prepare refuses too, which prevents a second
        // test while the first may still be live.
        _service->test["receipt"]["generation"] = "99999999-1e0f-4a9b-8c7d-6e5f4a3b2c1d";
        QVERIFY(awaitTask(_api->status()).hasRecoveryRecord());
        QCOMPARE(signalOutcome([&] { awaitTask(_api->prepare(QStringLiteral("buy"))); }),
                 velk::app::signalTestFollowExisting);

        // Final with the recorded generation resolves it.
        _service->test["receipt"]["generation"] = TessaryEvidence::generation;
        // This status call both recognises the matching result and deletes the record from disk,
        // as the two checks after it show.
        const SignalTestState resolved = awaitTask(_api->status());
        QVERIFY(!resolved.hasRecoveryRecord());
        QVERIFY(!recorded());
    }

    void expiredResolvesTheRecord()
    {
        _service->test = TessaryEvidence::signalTest("expired", now(), Json::object());
        // The recorded generation differs from the default one on purpose. An expired test with an
        // empty receipt has no generation to compare, and the record is cleared all the same.
        recordSend("11111111-1e0f-4a9b-8c7d-6e5f4a3b2c1d");
        QVERIFY(!awaitTask(_api->status()).hasRecoveryRecord());
        QVERIFY(!recorded());
    }

    void fillCheck_data()
    {
        QTest::addColumn<Json>("positions");
        QTest::addColumn<QString>("issue");
        const Json position = {{"ticket", "12345"}, {"symbol", TessaryEvidence::symbol}, {"side", "buy"},
                               {"volume", 0.01},    {"stopLoss", 1995.05},              {"takeProfit", 2015},
                               {"openPrice", 2000.2}};
        // With a point of 0.1 and a stop of 1995, the stop loss of 1995.05 is half a point away
        // and passes, while 1995.1 is a whole point away and counts as a mismatch.
        QTest::newRow("SL half a point off") << Json::array({position}) << QString();
        Json wholePoint = position;
        wholePoint["stopLoss"] = 1995.1;
        QTest::newRow("SL a point off") << Json::array({wholePoint}) << velk::app::signalFillMismatch;
        Json byType = position;
        byType.erase("side");
        // The side may be missing if the type tells it, and likewise the id below stands in for a
        // null ticket.
        byType["type"] = "POSITION_TYPE_BUY";
        QTest::newRow("side from type") << Json::array({byType}) << QString();
        Json sell = byType;
        sell["type"] = "POSITION_TYPE_SELL";
        QTest::newRow("a sell by type") << Json::array({sell}) << velk::app::signalFillMismatch;
        Json byId = position;
        byId["ticket"] = nullptr;
        byId["id"] = "12345";
        QTest::newRow("ticket from id") << Json::array({byId}) << QString();
        // A ticket has to identify exactly one position. Two matches are treated like none, and a
        // numeric ticket does not match the string in the receipt. Both report a missing position,
        // not a mismatch, because nothing was compared yet.
        QTest::newRow("two with the ticket") << Json::array({position, position}) << velk::app::signalFillNoPosition;
        Json numeric = position;
        numeric["ticket"] = 12345;
        QTest::newRow("a numeric ticket") << Json::array({numeric}) << velk::app::signalFillNoPosition;
        Json volume = position;
        volume["volume"] = 0.02;
        QTest::newRow("another volume") << Json::array({volume}) << velk::app::signalFillMismatch;
    }

    void fillCheck()
    {
        QFETCH(Json, positions);
        QFETCH(QString, issue);
        _service->shape = [positions](TessaryEvidence& evidence) { evidence.trading["positions"] = positions; };
        _service->test = TessaryEvidence::signalTest("filled", now(), signalFilledReceipt(now()));
        const SignalTestState state = awaitTask(_api->status());
        QCOMPARE(state.brokerIssue().value_or(QString()), issue);
        // Position and issue exclude each other: the position is handed out only when the check
        // found nothing wrong.
        QCOMPARE(state.brokerPosition().has_value(), issue.isEmpty());
    }

    void sellFillByType()
    {
        Json receipt = signalFilledReceipt(now());
        // Mirrors the prices for a sell, with the stop 5 above the entry and the target 15 below.
        // The position opened at 1999.8, two points of 0.1 from the entry, and is still accepted.
        receipt["entry"] = 2000;
        receipt["stop"] = 2005;
        receipt["target"] = 1985;
        _service->test = TessaryEvidence::signalTest("filled", now(), receipt, "sell");
        _service->shape = [](TessaryEvidence& evidence) {
            evidence.trading["positions"] = Json::array({{{"ticket", "12345"}, {"symbol", TessaryEvidence::symbol},
                                                          {"type", "POSITION_TYPE_SELL"}, {"volume", 0.01},
                                                          {"stopLoss", 2005}, {"takeProfit", 1985},
                                                          {"openPrice", 1999.8}}});
        };
        QVERIFY(awaitTask(_api->status()).brokerPosition().has_value());
    }

    void fillCheckFailureIsAnIssue()
    {
        // Without the symbol terms there is no point size to measure price differences by. The
        // status call must still return the filled test and report the failed check as an issue
        // instead of throwing.
        _service->shape = [](TessaryEvidence& evidence) { evidence.trading.erase(velk::trading::symbolTermsKey); };
        _service->test = TessaryEvidence::signalTest("filled", now(), signalFilledReceipt(now()));
        QCOMPARE(awaitTask(_api->status()).brokerIssue().value_or(QString()), velk::app::signalFillUnverified);
    }

    void pauseOnlyWhenEnabled_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::newRow("enabled") << true;
        QTest::newRow("paused") << false;
    }

    void pauseOnlyWhenEnabled()
    {
        QFETCH(bool, enabled);
        if (enabled) {
            _service->shape = [](TessaryEvidence& evidence) { evidence.withEntriesEnabled(); };
        }
        // Whatever pause throws is dropped, since the count below decides: one request when
        // entries are enabled, none when they are already paused.
        try {
            awaitTask(_api->pause());
        } catch (const std::exception&) {
            // The fake answers the pause with an empty object; only the request matters here.
        }
        QCOMPARE(posts("pause"), enabled ? 1 : 0);
    }
};

VELK_TEST_GUILESS_MAIN(SignalTestApiTest)
#include "test_signal_test_api.moc"
