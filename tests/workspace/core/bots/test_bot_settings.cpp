/*
 * Runs submitBotSettings against a scripted server and checks both what is posted to /api/bots and
 * what the caller gets back, then checks the helpers that trim settings and list changed exits.
 * One StoreFixture is started once and shared by the slots; init resets it and signs in before
 * each test row. A submitting test scripts its replies if it needs them, runs the task to its end
 * with awaitTask and then reads the recorded requests. Failures arrive as exceptions, which are
 * turned into text so that they compare like other values.
 */
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/bots/bot_settings.h"
#include "workspace/core/models/models.h"

#include <QtTest>

using velk::Json;
using velk::testing::awaitTask;
using velk::testing::ScriptedReply;
namespace ws = velk::workspace;
namespace models = velk::models;

namespace {

// The settings hold DisasterStop as false on purpose for the tests: it is dropped on sending, so
// the posted body shows that trimming took place. The key order matters too, because one test
// compares the encoded text. botId is pasted into the JSON unescaped and must not hold quotes or
// backslashes.
Json settingsFields(const char* botId = "orvane-quick-scalp")
{
    return Json::parse(R"({"accountId":"acc-1","botId":")" + std::string(botId)
                       + R"(","revision":4,"symbol":"XAUUSD","timeframe":"M5","settings":{"StartingLots":0.01,"DisasterStop":false,"EnableMartingale":false}})");
}

// Carries a remote part so that tests can see whether it reaches the caller: a plain save removes
// it, an apply keeps it.
QByteArray goodReply(const char* application = "requested")
{
    return QByteArray(R"({"id":"cfg-1","revision":5,"application":")") + application + R"(","remote":{"command":"requested"}})";
}

} // namespace

class TestBotSettings : public QObject {
    Q_OBJECT

    velk::testing::StoreFixture f;

    // Every POST /api/bots body, in order, as decoded JSON.
    QList<Json> sentBodies() const
    {
        QList<Json> bodies;
        for (const auto& request : f.fake.requestsTo("/api/bots")) {
            bodies.append(models::decodeJson(request.body));
        }
        return bodies;
    }

    // Takes the task by value because awaiting consumes it. Only VelkApiError is turned into text;
    // another exception type would escape and fail the test. The marker for success is not empty,
    // so it cannot be mistaken for an error with an empty message.
    static QString failureOf(QCoro::Task<Json> task)
    {
        try {
            awaitTask(std::move(task));
        } catch (const ws::VelkApiError& error) {
            return error.message();
        }
        return QStringLiteral("<no failure>");
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    // Qt Test calls this before each slot and each data row. The request counts below rely on it,
    // since the fixture object itself lives for the whole run.
    void init()
    {
        f.reset();
        f.signIn(QStringLiteral("acc-1"));
    }

    void saveOnlyKeepsCallerOrderAndAddsNoIdentity()
    {
        f.fake.on("POST", "/api/bots", ScriptedReply::json(200, goodReply("applied")));
        // The three flags are flat apply, suite apply and flat confirmation, in that order. With
        // all of them off the action is plain "configure", and the result says "saved" even though
        // the scripted reply says "applied".
        const Json result = awaitTask(ws::submitBotSettings(f.store->api(), settingsFields(), false, false, false));
        QCOMPARE(result["application"], Json("saved"));
        QCOMPARE(result["message"], Json("Settings saved. Next, install the Bot with trading paused."));
        QVERIFY(!result.contains("remote"));

        // The body is compared as encoded text, not as parsed JSON, so a changed key order fails
        // as well. DisasterStop is gone from the settings because it was false.
        const QList<Json> bodies = sentBodies();
        QCOMPARE(bodies.size(), 1);
        // The caller's keys stay in their order, settings as the bot receives them, then "action".
        QCOMPARE(QString::fromUtf8(models::encodeJson(bodies[0])),
                 QStringLiteral(R"({"accountId":"acc-1","botId":"orvane-quick-scalp","revision":4,"symbol":"XAUUSD",)"
                                R"("timeframe":"M5","settings":{"StartingLots":0.01,"EnableMartingale":false},)"
                                R"("action":"configure"})"));
    }

    void flatApplySendsConfirmationAndIdentity()
    {
        f.fake.on("POST", "/api/bots", ScriptedReply::json(200, goodReply("unconfirmed")));
        // When applying, the application state of the reply is passed on as it came, unlike the
        // save above.
        const Json result = awaitTask(ws::submitBotSettings(f.store->api(), settingsFields(), true, false, true));
        QCOMPARE(result["application"], Json("unconfirmed"));
        QCOMPARE(result["message"], Json("Settings sent. Waiting for Bot confirmation."));
        QCOMPARE(result["remote"], Json::parse(R"({"command":"requested"})"));
        const Json body = sentBodies().value(0);
        QCOMPARE(body["action"], Json("configure-and-apply"));
        QCOMPARE(body["flatConfirmed"], Json(true));
        // The caller passed no requestId, so its value cannot be known here and only its length is
        // checked.
        QCOMPARE(body["requestId"].get<std::string>().size(), std::size_t(36));
        QVERIFY(!body.contains("exitsReviewed"));
    }

    void flatApplyWithoutConfirmationSendsNothing()
    {
        // The refusal comes before any request is made, which the request count of 0 proves; no
        // reply is scripted for that reason.
        QCOMPARE(failureOf(ws::submitBotSettings(f.store->api(), settingsFields(), true, false, false)),
                 QStringLiteral("Confirm the account has no open positions or pending orders before applying changes."));
        QCOMPARE(f.fake.requestCount(), 0);
    }

    void suiteReviewResendsOnceWithSameIdentity()
    {
        // Two replies on one route are used in order: the first post gets the 428, the resend gets
        // the 200.
        f.fake.on("POST", "/api/bots", ScriptedReply::json(428, R"({"message":"Exits change while trading."})"));
        f.fake.on("POST", "/api/bots", ScriptedReply::json(200, goodReply()));
        QStringList asked;
        // A coroutine lambda reads its captures from the lambda object, not from the coroutine
        // frame, so the callable and the list it refers to must stay alive until the task is done.
        // Both are locals here, and awaitTask returns before they go out of scope.
        const ws::BotExitReview review = [&asked](QString sentence) -> QCoro::Task<bool> {
            asked.append(sentence);
            co_return true;
        };
        const Json result = awaitTask(ws::submitBotSettings(f.store->api(), settingsFields(), false, true, false, review));
        QCOMPARE(result["application"], Json("requested"));
        // The question put to the user is the server's own message, unchanged.
        QCOMPARE(asked, QStringList{QStringLiteral("Exits change while trading.")});
        const QList<Json> bodies = sentBodies();
        QCOMPARE(bodies.size(), 2);
        QCOMPARE(bodies[0]["action"], Json("configure-suite"));
        QCOMPARE(bodies[0]["exitsReviewed"], Json(false));
        QCOMPARE(bodies[1]["exitsReviewed"], Json(true));
        // The resend keeps the requestId, so both posts carry one identity; the review flag is
        // what goes from false to true.
        QCOMPARE(bodies[0]["requestId"], bodies[1]["requestId"]);
        QVERIFY(!bodies[0].contains("flatConfirmed"));
    }

    void suiteReviewOutcomes_data()
    {
        QTest::addColumn<bool>("withReview");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("reviews");
        QTest::newRow("declined") << true << false
                                  << "Not sent. Your edits are kept, and the Bot keeps its current settings." << 1 << 1;
        // The review is asked once only. A second 428 ends the call as an ordinary error, so a
        // server that keeps answering 428 cannot cause a loop.
        QTest::newRow("428 to the resend passes on") << true << true << "Exits change while trading." << 2 << 1;
        QTest::newRow("no review function") << false << true << "Exits change while trading." << 1 << 0;
    }

    void suiteReviewOutcomes()
    {
        QFETCH(bool, withReview);
        QFETCH(bool, accept);
        QFETCH(QString, sentence);
        // One scripted reply covers the resend too, which is how the accepting row gets its second
        // 428.
        f.fake.on("POST", "/api/bots", ScriptedReply::json(428, R"({"message":"Exits change while trading."})"));
        int reviews = 0;
        // Left empty for the row without a review function; the 428 then goes straight to the
        // caller.
        ws::BotExitReview review;
        if (withReview) {
            review = [&reviews, accept](QString) -> QCoro::Task<bool> {
                ++reviews;
                co_return accept;
            };
        }
        bool notSent = false;
        QString message;
        try {
            awaitTask(ws::submitBotSettings(f.store->api(), settingsFields(), false, true, false, review));
        } catch (const ws::BotSettingsNotSent& error) {
            notSent = true;
            message = error.message();
            // Status 0 and a separate type set a declined review apart from the server's 428,
            // which the other handler expects.
            QCOMPARE(error.status(), 0);
        } catch (const ws::VelkApiError& error) {
            message = error.message();
            QCOMPARE(error.status(), 428);
        }
        QCOMPARE(message, sentence);
        QCOMPARE(notSent, withReview && !accept);
        QTEST(int(sentBodies().size()), "requests");
        QTEST(reviews, "reviews");
        // Without a review function the key is absent, not false as in the first post of a
        // reviewed request.
        if (!withReview) {
            QVERIFY(!sentBodies().value(0).contains("exitsReviewed"));
        }
    }

    void replyChecks_data()
    {
        QTest::addColumn<bool>("applying");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("sentence");
        const QString incomplete = QStringLiteral("Settings confirmation was incomplete. Refresh before retrying.");
        const QString unconfirmed
            = QStringLiteral("MT5 did not confirm the settings request. Refresh its status before retrying.");
        // The revision must be a positive JSON integer. Text, 0 and the real spellings 1e0 and 1.0
        // are all refused, even though the last two equal 1.
        QTest::newRow("revision as text") << false << QByteArray(R"({"id":"c","revision":"3"})") << incomplete;
        QTest::newRow("revision with exponent") << false << QByteArray(R"({"id":"c","revision":1e0})") << incomplete;
        QTest::newRow("revision with point") << false << QByteArray(R"({"id":"c","revision":1.0})") << incomplete;
        QTest::newRow("revision 0") << false << QByteArray(R"({"id":"c","revision":0})") << incomplete;
        QTest::newRow("id a number") << false << QByteArray(R"({"id":7,"revision":3})") << incomplete;
        // The application value is acceptable here, so the missing id alone causes the failure.
        QTest::newRow("id missing") << true << QByteArray(R"({"revision":3,"application":"requested"})") << incomplete;
        QTest::newRow("no application") << true << QByteArray(R"({"id":"c","revision":3})") << unconfirmed;
        // A suite apply does not take "applied" as an answer, while "requested" passes in the
        // review test above. A plain save does not look at the field, as the last row shows.
        QTest::newRow("applied") << true << QByteArray(R"({"id":"c","revision":3,"application":"applied"})")
                                 << unconfirmed;
        QTest::newRow("save ignores application") << false << QByteArray(R"({"id":"c","revision":3})") << QString();
    }

    void replyChecks()
    {
        QFETCH(bool, applying);
        QFETCH(QByteArray, reply);
        QFETCH(QString, sentence);
        f.fake.on("POST", "/api/bots", ScriptedReply::json(200, reply));
        const QString failure = failureOf(ws::submitBotSettings(f.store->api(), settingsFields(), false, applying, false));
        // An empty sentence in a row stands for success and is matched against the marker that
        // failureOf returns.
        QCOMPARE(failure, sentence.isEmpty() ? QStringLiteral("<no failure>") : sentence);
    }

    void sentSettings_data()
    {
        QTest::addColumn<QString>("botId");
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<bool>("dropped");
        // For the quick scalp bot DisasterStop is sent only when it is on and layers are off or
        // absent. False is dropped, and so is true together with EnableMartingale.
        QTest::newRow("stop off") << "orvane-quick-scalp" << QByteArray(R"({"DisasterStop":false})") << true;
        QTest::newRow("stop on with layers")
            << "orvane-quick-scalp" << QByteArray(R"({"DisasterStop":true,"EnableMartingale":true})") << true;
        QTest::newRow("stop on without layers")
            << "orvane-quick-scalp" << QByteArray(R"({"DisasterStop":true,"EnableMartingale":false})") << false;
        QTest::newRow("stop on, layers absent") << "orvane-quick-scalp" << QByteArray(R"({"DisasterStop":true})") << false;
        QTest::newRow("semi auto untouched") << "orvane-semi-auto" << QByteArray(R"({"DisasterStop":false})") << false;
        QTest::newRow("no stop key") << "orvane-quick-scalp" << QByteArray(R"({"TP_Value":3})") << false;
    }

    void sentSettings()
    {
        QFETCH(QString, botId);
        QFETCH(QByteArray, settings);
        QFETCH(bool, dropped);
        const Json given = models::decodeJson(settings);
        const Json sent = ws::velkBotSettings(botId, given);
        // The row without the key has to stay without it, hence the check against the given
        // settings as well as the dropped column.
        QCOMPARE(sent.contains("DisasterStop"), given.contains("DisasterStop") && !dropped);
        if (!dropped) {
            // When nothing is dropped, the encoded text must be identical, key order included.
            QCOMPARE(models::encodeJson(sent), models::encodeJson(given));
        }
    }

    void changedExits()
    {
        const Json live = Json::parse(R"({"TP_Value":2,"SL_Value":5,"EnableBasketTP":true})");
        // Only SL_Value counts as changed. TP_Value 2 and 2.0 are the same number, and
        // DisasterStop going from absent to false is no change, in line with false being dropped
        // on sending.
        Json next = Json::parse(R"({"TP_Value":2.0,"SL_Value":6,"EnableBasketTP":true,"DisasterStop":false})");
        QCOMPARE(ws::changedExitSettings(QStringLiteral("orvane-quick-scalp"), live, next), QStringList{QStringLiteral("SL_Value")});
        next["DisasterStop"] = true;
        next["ATRPeriod"] = 14;
        // Keys absent from the live settings now count: DisasterStop because it is on, ATRPeriod
        // because it has a value. The result follows the function's own key order, since next
        // holds DisasterStop before ATRPeriod.
        QCOMPARE(ws::changedExitSettings(QStringLiteral("orvane-quick-scalp"), live, next),
                 (QStringList{QStringLiteral("SL_Value"), QStringLiteral("ATRPeriod"), QStringLiteral("DisasterStop")}));
        // The semi-auto list does not hold the quick scalp keys.
        QCOMPARE(ws::changedExitSettings(QStringLiteral("orvane-semi-auto"), live, next), QStringList());
        // Here an added false does count, unlike DisasterStop for the quick scalp bot. The order
        // is again the function's own, the reverse of the keys in next.
        QCOMPARE(ws::changedExitSettings(QStringLiteral("orvane-semi-auto"), Json::parse(R"({"DailyProfitMode":1})"),
                                         Json::parse(R"({"DailyProfitMode":2,"EnableBasketTakeProfit":false})")),
                 (QStringList{QStringLiteral("EnableBasketTakeProfit"), QStringLiteral("DailyProfitMode")}));
    }
};

VELK_TEST_GUILESS_MAIN(TestBotSettings)
#include "test_bot_settings.moc"
