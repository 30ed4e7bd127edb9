/*
 * Checks how a bot suite is started, resumed and stopped: which requests go out, what the dialogs
 * say and which refusals are raised. Each test runs an action as a task against a fake service,
 * answers its dialog if one opens, waits for the task, and then looks at the stored reply, the
 * failure and the recorded request bodies. A close-all stop takes two requests, a review and a
 * confirmation that carries the review's id, while a stop that keeps trades takes one. Sent stops
 * are also remembered outside the store for the progress caption, so that memory is cleared around
 * each test.
 */
#include "tests/support/bot_control_service.h"
#include "tests/support/screen_lookups.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/ui/bots/suite/bot_suite_actions.h"

#include "workspace/core/models/models.h"
#include "workspace/ui/components/overlays/action_dialog.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <memory>

using namespace velk;
using testing::BotControlService;
using testing::RunningTask;

namespace {

// Decodes as UTF-8 because some expected texts contain characters outside ASCII, such as the
// middle dot.
QStringList suiteActionsList(std::initializer_list<const char*> texts)
{
    QStringList out;
    for (const char* text : texts)
        out << QString::fromUtf8(text);
    return out;
}

Json suiteActionsJson(const char* text)
{
    return models::decodeJson(QByteArray(text));
}

// The suite of one engine with Quick Scalp or Semi Auto selected.
Json suiteActionsSuite(const char* product, bool stopAllReady = true, bool scopeReady = false)
{
    // The suite's own command is "cmd-1", which differs from the stop ids used in the tests, so a
    // caption cannot come from this command by accident.
    Json suite = {{"engineId", "engine-1"},
                  {"generation", 2},
                  {"selected", product},
                  {"mode", "active"},
                  {"ready", true},
                  {"command", {{"id", "cmd-1"}, {"sequence", 1}, {"status", "applied"}}}};
    // The readiness flags are added only when true. The refusal tests therefore run against a
    // missing key, not against a stored false.
    if (stopAllReady)
        suite["stopAllReady"] = true;
    if (scopeReady)
        suite["stopAccountScopeReady"] = true;
    return suite;
}

// The draft has both layers and the broker stop on, and its revision is the number 7, which later
// checks compare by type as well as by value.
Json suiteActionsRecord(const char* product)
{
    return {{"id", "profile-1"},
            {"botId", product},
            {"draft",
             {{"revision", 7},
              {"symbol", "XAUUSD"},
              {"timeframe", "M5"},
              {"settings", {{"EnableMartingale", true}, {"DisasterStop", true}}}}}};
}

// Gives an empty string when the label does not exist, so a test that expects no warning passes
// whether the label is absent or blank.
QString suiteActionsLabel(QWidget* dialog, const char* name)
{
    auto* label = dialog->findChild<QLabel*>(QLatin1String(name));
    return label ? label->text() : QString();
}

// Reads the rows of an open sheet as "label = value". Every row must hold both labels, since they
// are used without a null check.
QStringList suiteActionsFacts(QWidget* dialog)
{
    QStringList out;
    for (QWidget* row : dialog->findChildren<QWidget*>(QStringLiteral("bot-sheet-fact"))) {
        out << row->findChild<QLabel*>(QStringLiteral("bot-sheet-fact-label"))->text() + QStringLiteral(" = ")
                   + row->findChild<QLabel*>(QStringLiteral("bot-sheet-fact-value"))->text();
    }
    return out;
}

// A failed QVERIFY2 returns from this helper only. The failure is recorded, but the calling test
// carries on with its next line.
void suiteActionsPress(QWidget* dialog, const char* button)
{
    auto* found = dialog->findChild<QPushButton*>(QLatin1String(button));
    QVERIFY2(found, button);
    found->click();
}

// Turns a task with a result into one without, so that RunningTask can drive it, and leaves the
// result in the shared optional. If the inner task throws, the co_await throws again here: the
// optional stays empty and the exception becomes the failure of the outer task.
template <typename T>
QCoro::Task<void> suiteActionsKeep(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> out)
{
    T value = co_await std::move(task);
    *out = std::move(value);
}

// Rethrows the stored exception to reach its type. A SuiteActionRefusal yields its sentence, and
// anything else yields a fixed text that no expected sentence matches. The pointer must hold an
// exception, because rethrowing a null one is undefined.
QString suiteActionsSentence(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ui::SuiteActionRefusal& refusal) {
        return refusal.sentence();
    } catch (...) {
        return QStringLiteral("another failure");
    }
}

} // namespace

class TestBotSuiteActions : public QObject {
    Q_OBJECT

    testing::StoreFixture f;
    // Built on f.fake and declared after f, so it is destroyed before the fixture.
    std::unique_ptr<BotControlService> service;
    std::unique_ptr<QWidget> window;

private Q_SLOTS:
    // Runs once for the whole class, while init and cleanup run around each test function and each
    // data row.
    void initTestCase() { QVERIFY(f.start()); }

    // Gives each test a clean store, a signed-in account, a new service on the fake and a visible
    // window for the dialogs.
    void init()
    {
        f.reset();
        f.signIn(QStringLiteral("acc-1"));
        service = std::make_unique<BotControlService>(f.fake);
        service->install();
        // Remembered stops are not part of the fixture, so f.reset does not reach them and a stop
        // from an earlier test could show up in a caption.
        ui::resetSuiteStopsForTests();
        window = std::make_unique<QWidget>();
        window->resize(900, 700);
        window->show();
    }

    // Clears the stop memory once more, so nothing remains after the last test either.
    void cleanup()
    {
        window.reset();
        ui::resetSuiteStopsForTests();
    }

    // The rows sit on the edges of the wording: below 5 seconds it is "just now", from 5 to 59 it
    // counts seconds, and from 60 it counts whole minutes.
    void stopProgressCaptions_data()
    {
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("commandId");
        QTest::addColumn<QString>("caption");
        const QString waiting = QStringLiteral("Waiting for MT5 · the Bot may still trade. Stop sent ");
        QTest::newRow("4.9 s") << qint64(4900) << "requested" << "stop-1" << QString(waiting + QStringLiteral("just now."));
        // A delivered stop still counts as waiting, so it gets the same caption as a requested
        // one.
        QTest::newRow("5 s") << qint64(5000) << "delivered" << "stop-1" << QString(waiting + QStringLiteral("5 s ago."));
        QTest::newRow("59 s") << qint64(59'000) << "requested" << "stop-1" << QString(waiting + QStringLiteral("59 s ago."));
        QTest::newRow("60 s") << qint64(60'000) << "requested" << "stop-1" << QString(waiting + QStringLiteral("1 min ago."));
        // 125 seconds hold two full minutes, and the remaining 5 seconds are dropped.
        QTest::newRow("125 s") << qint64(125'000) << "requested" << "stop-1" << QString(waiting + QStringLiteral("2 min ago."));
        // Rejected and expired share one text without an elapsed time, because there is nothing
        // left to wait for.
        QTest::newRow("rejected") << qint64(1000) << "rejected" << "stop-1"
                                  << "MT5 did not confirm your Stop · the Bot may still trade. Stop it again.";
        QTest::newRow("expired") << qint64(1000) << "expired" << "stop-1"
                                 << "MT5 did not confirm your Stop · the Bot may still trade. Stop it again.";
        // No caption once the stop has been applied.
        QTest::newRow("applied") << qint64(1000) << "applied" << "stop-1" << QString();
        // The suite now reports a different command than the remembered stop-1, so the memory no
        // longer describes it and nothing is shown.
        QTest::newRow("another command") << qint64(1000) << "requested" << "cmd-9" << QString();
    }

    void stopProgressCaptions()
    {
        QFETCH(qint64, elapsedMs);
        QFETCH(QString, status);
        QFETCH(QString, commandId);
        QFETCH(QString, caption);
        const Json suite = suiteActionsSuite("orvane-quick-scalp");
        // The stop is remembered under the id from the reply and at the current time of the
        // fixture clock. Moving that clock forward afterwards gives an exact age without real
        // waiting.
        ui::rememberSuiteStop(suite, suiteActionsJson(R"({"command":{"id":"stop-1"}})"), *f.clock);
        f.clock->setNowMillis(f.clock->nowMillis() + elapsedMs);
        Json now = suite;
        now["command"] = {{"id", commandId.toStdString()}, {"status", status.toStdString()}};
        const std::optional<QString> shown = ui::suiteStopProgressText(now, *f.clock);
        // A missing caption and an empty one count as the same here, which lets the data rows use
        // an empty string for "none".
        QCOMPARE(shown.value_or(QString()), caption);
    }

    // Two later replies arrive 5 seconds after the stop, one without an id and one with an empty
    // id. Neither may replace the memory or restart its time: the caption must say "5 s ago",
    // where a restart would give "just now".
    void aStopReplyWithoutCommandIdKeepsTheMemory()
    {
        const Json suite = suiteActionsSuite("orvane-quick-scalp");
        ui::rememberSuiteStop(suite, suiteActionsJson(R"({"command":{"id":"stop-1"}})"), *f.clock);
        f.clock->setNowMillis(f.clock->nowMillis() + 5000);
        ui::rememberSuiteStop(suite, suiteActionsJson(R"({"command":{"status":"requested"}})"), *f.clock);
        ui::rememberSuiteStop(suite, suiteActionsJson(R"({"command":{"id":""}})"), *f.clock);
        Json now = suite;
        now["command"] = {{"id", "stop-1"}, {"status", "requested"}};
        QCOMPARE(ui::suiteStopProgressText(now, *f.clock).value_or(QString()),
                 QStringLiteral("Waiting for MT5 · the Bot may still trade. Stop sent 5 s ago."));
    }

    // Each product has its own action name for a stop that keeps trades. An empty action marks the
    // products that must be refused.
    void keepingTradesSendsOneStop_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("action");
        QTest::newRow("quick scalp") << "orvane-quick-scalp" << "stop";
        QTest::newRow("semi auto") << "orvane-semi-auto" << "stop-only";
        QTest::newRow("trade engine") << "velk-trade-engine" << QString();
        QTest::newRow("tessary") << "tessary" << QString();
    }

    // Sends a stop that keeps trades and checks the single request, or the refusal when the
    // product has no such stop.
    void keepingTradesSendsOneStop()
    {
        QFETCH(QString, product);
        QFETCH(QString, action);
        const QByteArray id = product.toUtf8();
        Json record = suiteActionsRecord(id.constData());
        // The revision goes back as the service stored it.
        record["draft"]["revision"] = "7";
        service->postReplies << BotControlService::jsonReply(
            suiteActionsJson(R"({"engineId":"engine-1","command":{"id":"stop-7","status":"requested"}})"));
        auto reply = std::make_shared<std::optional<Json>>();
        // Declared after the reply, so it is destroyed first. The other tests here keep the same
        // order.
        RunningTask task(suiteActionsKeep(
            ui::sendSuiteStopKeepingTrades(*f.store, suiteActionsSuite(id.constData()), record), reply));
        QVERIFY(task.wait());
        if (action.isEmpty()) {
            // The refusal has to come before any network use, hence a request count of zero.
            QCOMPARE(suiteActionsSentence(task.failure()), QStringLiteral("Open the selected Bot to stop it."));
            QCOMPARE(f.fake.requestCount(), 0);
            return;
        }
        QVERIFY(!task.failure());
        const QList<Json> bodies = service->bodies();
        QCOMPARE(bodies.size(), 1);
        // Compares the full key list, so an added, lost or reordered field fails.
        QCOMPARE(BotControlService::keys(bodies[0]),
                 suiteActionsList({"action", "id", "product", "profileId", "revision", "requestId", "confirm"}));
        QCOMPARE(models::textValue(bodies[0], "action"), action);
        // The revision went in as text and must come out as text. The number 7 would not be equal
        // to it.
        QCOMPARE(bodies[0]["revision"], Json("7"));
        QCOMPARE(bodies[0]["id"], Json("engine-1"));
        QCOMPARE(bodies[0]["confirm"], Json(true));
        // Nothing here calls rememberSuiteStop. The caption appears because sending the stop has
        // already remembered the id stop-7 from the reply.
        Json awaited = suiteActionsSuite(id.constData());
        awaited["command"] = {{"id", "stop-7"}, {"status", "requested"}};
        QCOMPARE(ui::suiteStopProgressText(awaited, *f.clock).value_or(QString()),
                 QStringLiteral("Waiting for MT5 · the Bot may still trade. Stop sent just now."));
    }

    // Each row lacks one readiness flag. Quick Scalp is refused without stopAllReady even though
    // the scope flag is set; Semi Auto has stopAllReady but also needs the account scope.
    void closeAllRefusesBeforeAnyRequest_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<bool>("stopAllReady");
        QTest::addColumn<bool>("scopeReady");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("no repair") << "orvane-quick-scalp" << false << true
                                   << "This connector needs the Close all and Stop repair. The running Bot is "
                                      "unchanged.";
        QTest::newRow("semi auto without scope")
            << "orvane-semi-auto" << true << false
            << "This connector needs the positions-only Close All update. No order or Stop was sent.";
    }

    void closeAllRefusesBeforeAnyRequest()
    {
        QFETCH(QString, product);
        QFETCH(bool, stopAllReady);
        QFETCH(bool, scopeReady);
        QFETCH(QString, sentence);
        const QByteArray id = product.toUtf8();
        // The outer optional tells that the task finished, the inner one whether a stop was
        // confirmed. On a refusal the outer one stays empty too.
        auto reply = std::make_shared<std::optional<std::optional<Json>>>();
        RunningTask task(suiteActionsKeep(
            ui::confirmSuiteStop(window.get(), *f.store, suiteActionsSuite(id.constData(), stopAllReady, scopeReady),
                                 suiteActionsRecord(id.constData()), {}),
            reply));
        QVERIFY(task.wait());
        QCOMPARE(suiteActionsSentence(task.failure()), sentence);
        // Neither the review nor the stop may have been sent when the connector is not ready.
        QCOMPARE(f.fake.requestCount(), 0);
    }

    // Follows a Semi Auto close-all from the review request through the dialog to the
    // confirmation. Its scope covers positions only, so the text must say that pending orders
    // stay.
    void semiAutoCloseAllReviewsTheAccountSnapshot()
    {
        service->suite = suiteActionsSuite("orvane-semi-auto", true, true);
        service->stopReview = suiteActionsJson(
            R"({"id":"review-3","scope":"account-positions-after-pause",
                "positions":[{"symbol":"XAUUSD","side":"buy","lots":0.2,"ticket":981}],"orders":[]})");
        // Filled by reference from the review handler. It is declared before the task, so it is
        // still alive when the task is destroyed.
        QList<Json> handed;
        auto reply = std::make_shared<std::optional<std::optional<Json>>>();
        RunningTask task(suiteActionsKeep(
            ui::confirmSuiteStop(window.get(), *f.store, service->suite, suiteActionsRecord("orvane-semi-auto"),
                                 [&handed](const Json& review) { handed << review; }),
            reply));
        QWidget* dialog = velk::testing::awaitShownWindow("confirm-action-dialog");
        QVERIFY(dialog);
        // The handler has already run by the time the dialog is visible, and it ran once.
        QCOMPARE(handed.size(), 1);
        // Blank lines separate the paragraphs of the message. The value calls below give an empty
        // string for a missing index, so a shorter message fails the comparison instead of
        // crashing.
        const QStringList paragraphs = suiteActionsLabel(dialog, "confirm-action-message").split(QStringLiteral("\n\n"));
        QCOMPARE(paragraphs.value(0), QStringLiteral("Latest snapshot: 1 positions · 0 pending orders kept"));
        QCOMPARE(paragraphs.value(1), QStringLiteral("XAUUSD · buy · 0.2 lots · #981"));
        QVERIFY(paragraphs.value(3).startsWith(QStringLiteral("Pending orders stay in place")));
        QCOMPARE(dialog->findChild<QPushButton*>(QStringLiteral("confirm-action-confirm"))->text(),
                 QStringLiteral("Okay · close all and stop"));
        suiteActionsPress(dialog, "confirm-action-confirm");
        QVERIFY(task.wait());
        QVERIFY(!task.failure());
        QVERIFY(reply->has_value() && reply->value().has_value());

        const QList<Json> bodies = service->bodies();
        // One request for the review and one for the confirmation.
        QCOMPARE(bodies.size(), 2);
        // The review request has no confirm field, since it closes nothing yet.
        QCOMPARE(BotControlService::keys(bodies[0]),
                 suiteActionsList({"action", "id", "product", "profileId", "revision", "requestId", "scope"}));
        QCOMPARE(bodies[0]["action"], Json("stop-review"));
        QCOMPARE(bodies[0]["scope"], Json("account-positions-after-pause"));
        QCOMPARE(BotControlService::keys(bodies[1]),
                 suiteActionsList({"action", "id", "product", "profileId", "revision", "requestId", "confirm", "scope"}));
        QCOMPARE(bodies[1]["action"], Json("stop-confirm"));
        // The confirmation reuses the id of the review as its request id, which ties the stop to
        // the snapshot shown in the dialog.
        QCOMPARE(bodies[1]["requestId"], Json("review-3"));
        QCOMPARE(bodies[1]["scope"], Json("account-positions-after-pause"));
        // This record holds the revision as a number, and it is sent as one. Together with the
        // text case in keepingTradesSendsOneStop, this shows that the type is passed through.
        QCOMPARE(bodies[1]["revision"], Json(7));
    }

    void quickScalpReviewOfReviewedOrders_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("confirmed") << true;
        QTest::newRow("cancelled") << false;
    }

    // Quick Scalp reviews positions and pending orders together. Both rows go through the same
    // dialog and part at the button pressed.
    void quickScalpReviewOfReviewedOrders()
    {
        QFETCH(bool, confirm);
        service->suite = suiteActionsSuite("orvane-quick-scalp");
        service->stopReview = suiteActionsJson(
            R"({"id":"review-4","scope":"reviewed",
                "positions":[{"symbol":"XAUUSD","side":"buy","lots":0.1,"ticket":1},
                             {"symbol":"XAUUSD","side":"sell","lots":0.1,"ticket":2}],
                "orders":[{"symbol":"XAUUSD","side":"buy limit","lots":0.1,"ticket":3}]})");
        auto reply = std::make_shared<std::optional<std::optional<Json>>>();
        RunningTask task(suiteActionsKeep(ui::confirmSuiteStop(window.get(), *f.store, service->suite,
                                                               suiteActionsRecord("orvane-quick-scalp"), {}),
                                          reply));
        QWidget* dialog = velk::testing::awaitShownWindow("confirm-action-dialog");
        QVERIFY(dialog);
        const QStringList paragraphs = suiteActionsLabel(dialog, "confirm-action-message").split(QStringLiteral("\n\n"));
        QCOMPARE(paragraphs.value(0), QStringLiteral("2 positions · 1 pending orders"));
        // The pending order is listed before the two positions, although the reply names the
        // positions first.
        QCOMPARE(paragraphs.value(1).split(QLatin1Char('\n')).value(0),
                 QStringLiteral("XAUUSD · buy limit · 0.1 lots · #3"));
        QVERIFY(paragraphs.value(2).startsWith(QStringLiteral("This closes every reviewed position")));
        suiteActionsPress(dialog, confirm ? "confirm-action-confirm" : "confirm-action-cancel");
        QVERIFY(task.wait());
        QVERIFY(!task.failure());
        const QList<Json> bodies = service->bodies();
        // The reply has the scope "reviewed", but Quick Scalp requests carry no scope of their
        // own, neither here nor in the confirmation.
        QVERIFY(!bodies[0].contains("scope"));
        // After a cancel the review stays the only request. The task still ends normally, with an
        // empty inner optional instead of a failure.
        if (!confirm) {
            QCOMPARE(bodies.size(), 1);
            QVERIFY(reply->has_value() && !reply->value().has_value());
            return;
        }
        QCOMPARE(bodies.size(), 2);
        QCOMPARE(bodies[1]["requestId"], Json("review-4"));
        QVERIFY(!bodies[1].contains("scope"));
    }

    void aReviewReplyWithoutReviewReachesTheHandlerThenFails()
    {
        service->suite = suiteActionsSuite("orvane-quick-scalp");
        // This queued reply answers the review request. It has a stop status but no review id, so
        // there is nothing to confirm.
        service->postReplies << BotControlService::jsonReply(
            suiteActionsJson(R"({"engineId":"engine-1","stop":{"status":"needs_attention"}})"));
        QList<Json> handed;
        auto reply = std::make_shared<std::optional<std::optional<Json>>>();
        RunningTask task(suiteActionsKeep(
            ui::confirmSuiteStop(window.get(), *f.store, service->suite, suiteActionsRecord("orvane-quick-scalp"),
                                 [&handed](const Json& review) { handed << review; }),
            reply));
        // The task ends without a dialog. The handler gets the reply first, so its owner can show
        // the stop state, and then the refusal is raised.
        QVERIFY(task.wait());
        QCOMPARE(suiteActionsSentence(task.failure()),
                 QStringLiteral("Follow the current Stop result before another request."));
        QCOMPARE(handed.size(), 1);
        QCOMPARE(handed[0]["stop"]["status"], Json("needs_attention"));
        // Waits only 200 ms, because here the expected result is that no window appears.
        QVERIFY(!velk::testing::awaitShownWindow("confirm-action-dialog", 200));
        QCOMPARE(service->bodies().size(), 1);
    }

    // The open book matters for a start but not for a resume: the first two rows use the same
    // suite with ownBook 1, and only the start warns.
    void startReviewWarningsAndMessage_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QByteArray>("suite");
        QTest::addColumn<bool>("resume");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QString>("messageEnd");
        QTest::newRow("semi auto start with an own book")
            << "orvane-semi-auto" << QByteArray(R"({"selected":"orvane-semi-auto","ownBook":1})") << false
            << "Start Semi Auto?" << "This account has 1 trade or order open. Close them first."
            << "Start needs an account with no open trades or orders; MT5 checks this.";
        QTest::newRow("semi auto resume")
            << "orvane-semi-auto" << QByteArray(R"({"selected":"orvane-semi-auto","ownBook":1})") << true
            << "Resume Semi Auto?" << QString() << "Your open trades and their protection stay.";
        // With ownBook 0 there is no warning, and the message limits the condition to this Bot's
        // own trades.
        QTest::newRow("quick scalp with own trades only")
            << "orvane-quick-scalp" << QByteArray(R"({"selected":"orvane-quick-scalp","ownBook":0})") << false
            << "Start Quick Scalp?" << QString()
            << "Start needs this Bot’s own trades closed; your other trades do not count. MT5 checks this.";
    }

    void startReviewWarningsAndMessage()
    {
        QFETCH(QString, product);
        QFETCH(QByteArray, suite);
        QFETCH(bool, resume);
        QFETCH(QString, title);
        QFETCH(QString, warning);
        QFETCH(QString, messageEnd);
        // The draft is taken from the same record for every row. The title follows the product
        // argument, while the draft supplies the symbol and timeframe in the subtitle.
        Json draft = suiteActionsRecord("orvane-semi-auto")["draft"];
        draft["settings"] = Json::object();
        auto answer = std::make_shared<std::optional<bool>>();
        RunningTask task(suiteActionsKeep(ui::confirmSuiteStart(window.get(), false, draft, QStringLiteral("5012345"),
                                                                product, resume, QStringLiteral("Velk-Live"),
                                                                models::decodeJson(suite)),
                                          answer));
        QWidget* dialog = velk::testing::awaitShownWindow("bot-sheet-dialog");
        QVERIFY(dialog);
        QCOMPARE(suiteActionsLabel(dialog, "bot-sheet-title"), title);
        QCOMPARE(suiteActionsLabel(dialog, "bot-sheet-subtitle"),
                 QStringLiteral("#5012345 · Velk-Live · XAUUSD · M5"));
        QCOMPARE(suiteActionsLabel(dialog, "bot-sheet-warning"), warning);
        // Only the end of the message is fixed. The second argument prints the whole text when the
        // check fails.
        QVERIFY2(suiteActionsLabel(dialog, "bot-sheet-message").endsWith(messageEnd),
                 qPrintable(suiteActionsLabel(dialog, "bot-sheet-message")));
        suiteActionsPress(dialog, "bot-sheet-true");
        QVERIFY(task.wait());
        // Falls back to false, so a sheet that never answered fails as well.
        QCOMPARE(answer->value_or(false), true);
    }

    void resumeWithOlderSettingsNamesTheRefusal()
    {
        // The rejected command has revision 7, the same as the draft, which makes the saved draft
        // the change that MT5 refused.
        const Json suite = suiteActionsJson(
            R"({"selected":"orvane-quick-scalp","command":{"status":"rejected","revision":7,"reason":"ACCOUNT_NOT_FLAT"}})");
        auto answer = std::make_shared<std::optional<bool>>();
        RunningTask task(suiteActionsKeep(
            ui::confirmSuiteStart(window.get(), true, suiteActionsRecord("orvane-quick-scalp")["draft"],
                                  QStringLiteral("5012345"), QStringLiteral("orvane-quick-scalp"), true,
                                  QStringLiteral("Velk-Live"), suite),
            answer));
        QWidget* dialog = velk::testing::awaitShownWindow("bot-sheet-dialog");
        QVERIFY(dialog);
        // In this case the sheet drops the usual setting rows and says that the running settings
        // stay and the saved change is not sent.
        QCOMPARE(suiteActionsFacts(dialog),
                 suiteActionsList({"Settings = As they run now", "Your saved change = Not sent · stays saved"}));
        // The comparison stops at the opening bracket, so the wording of the reason can change
        // without breaking this test.
        QVERIFY(suiteActionsLabel(dialog, "bot-sheet-message")
                    .startsWith(QStringLiteral("Resume entries with the settings the Bot runs now. Your later change "
                                               "was refused by MT5 (")));
        suiteActionsPress(dialog, "bot-sheet-cancel");
        QVERIFY(task.wait());
        // Falls back to true, the opposite of the expected answer, so a missing answer cannot pass
        // as a cancel.
        QCOMPARE(answer->value_or(true), false);
    }

    // The facts describe what happens when trades are kept, whichever button is pressed
    // afterwards. The choice column is an int, with -1 for no choice.
    void stopChoiceFacts_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QStringList>("facts");
        QTest::addColumn<QString>("press");
        QTest::addColumn<int>("choice");
        // DisasterStop is on here too, but with layers on the row about unfilled layers takes the
        // place of the broker stop row.
        QTest::newRow("layered quick scalp, keep")
            << "orvane-quick-scalp" << QByteArray(R"({"EnableMartingale":true,"DisasterStop":true})")
            << suiteActionsList({"Your trades = Stay open", "Layers not filled yet = Stay, may still fill",
                            "Basket take profit and stop = Off"})
            << "bot-sheet-SuiteStopChoice.keepTrades" << int(ui::SuiteStopChoice::keepTrades);
        // Without layers the broker stop gets its row. Pressing close all changes the answer, not
        // the facts.
        QTest::newRow("broker stop, close all")
            << "orvane-quick-scalp" << QByteArray(R"({"DisasterStop":true})")
            << suiteActionsList({"Your trades = Stay open", "Broker stop on each trade = Stays",
                            "Basket take profit and stop = Off"})
            << "bot-sheet-SuiteStopChoice.closeAll" << int(ui::SuiteStopChoice::closeAll);
        // Empty settings are enough for Semi Auto, whose rows name SL, TP and pending orders
        // instead of a basket.
        QTest::newRow("semi auto, keep running")
            << "orvane-semi-auto" << QByteArray("{}")
            << suiteActionsList({"Your trades = Stay open with their SL and TP", "Pending orders = Stay, may still fill",
                            "Exits and new trades = Off"})
            << "bot-sheet-cancel" << -1;
    }

    // Opens the stop choice, compares its rows and subtitle, presses the given button and checks
    // the value returned.
    void stopChoiceFacts()
    {
        QFETCH(QString, product);
        QFETCH(QByteArray, settings);
        QFETCH(QStringList, facts);
        QFETCH(QString, press);
        QFETCH(int, choice);
        auto answer = std::make_shared<std::optional<std::optional<ui::SuiteStopChoice>>>();
        RunningTask task(suiteActionsKeep(ui::chooseSuiteStop(window.get(), QStringLiteral("5012345"), product,
                                                              QStringLiteral("Velk-Live"), models::decodeJson(settings)),
                                          answer));
        QWidget* dialog = velk::testing::awaitShownWindow("bot-sheet-dialog");
        QVERIFY(dialog);
        QCOMPARE(suiteActionsFacts(dialog), facts);
        QCOMPARE(suiteActionsLabel(dialog, "bot-sheet-subtitle"), QStringLiteral("#5012345 · Velk-Live"));
        QCOMPARE(dialog->findChild<QPushButton*>(QStringLiteral("bot-sheet-cancel"))->text(),
                 QStringLiteral("Keep running"));
        suiteActionsPress(dialog, press.toUtf8().constData());
        QVERIFY(task.wait());
        QVERIFY(answer->has_value());
        // The outer optional was verified just above. An empty inner one, left by "Keep running",
        // maps to -1 to match the data row.
        QCOMPARE(answer->value() ? int(*answer->value()) : -1, choice);
    }
};

VELK_TEST_MAIN(TestBotSuiteActions)
#include "test_bot_suite_actions.moc"
