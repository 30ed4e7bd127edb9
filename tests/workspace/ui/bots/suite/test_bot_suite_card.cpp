/*
 * Drives a bot suite card, and at the end the selector that creates one, through a fake control
 * service, a hand-advanced clock and a settable app lifecycle. A test builds a suite record and a
 * saved bot record as JSON, opens the card in a fresh window, then polls, sends or replaces the
 * inputs and reads back labels, buttons and posted bodies. The service, window, card and refresh
 * counter are shared members renewed around each test, so a test must call open() before it uses
 * the card. Sending an action is a coroutine that may stop at a review sheet, which the test
 * answers by clicking its button.
 */
#include "tests/support/bot_control_service.h"
#include "tests/support/screenshots.h"
#include "tests/support/screen_lookups.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/ui/bots/suite/bot_suite_card.h"

#include "workspace/core/bots/bot_state.h"
#include "workspace/core/models/models.h"
#include "workspace/ui/bots/suite/bot_suite_actions.h"
#include "workspace/ui/components/controls/expansion_tile.h"
#include "workspace/ui/components/overlays/snack_bar.h"
#include "workspace/ui/theme/theme.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <memory>

using namespace velk;
using testing::BotControlService;
using testing::RunningTask;

namespace {

QStringList suiteCardList(std::initializer_list<const char*> texts)
{
    QStringList out;
    for (const char* text : texts)
        out << QString::fromUtf8(text);
    return out;
}

Json suiteCardJson(const char* text)
{
    return models::decodeJson(QByteArray(text));
}

// An online suite of engine-1 with Quick Scalp in use and stopped.
Json suiteCardSuite()
{
    // The command carries revision 6 while suiteCardRecord() defaults to 7, so the card opens with
    // a saved draft that MT5 has not yet confirmed. Tests that need the confirmed state set the
    // command's revision to 7. Sequence 5 and lastSeen 100 are the baseline for the ordering rows
    // in newerRecords_data().
    return suiteCardJson(R"({"engineId":"engine-1","generation":1,"accountId":"acc-1","selected":"orvane-quick-scalp",
        "mode":"paused","ready":true,"lastSeen":100,
        "command":{"id":"cmd-1","sequence":5,"status":"applied","profileId":"profile-1","revision":6}})");
}

// Revision 0 stands for a draft that was never saved; buttonsFollowTheRecord() relies on this.
Json suiteCardRecord(qint64 revision = 7)
{
    Json record = suiteCardJson(R"({"id":"profile-1","accountId":"acc-1","botId":"orvane-quick-scalp",
        "draft":{"symbol":"XAUUSD","timeframe":"M5","settings":{"TP_Value":20}}})");
    record["draft"]["revision"] = revision;
    return record;
}

// QVERIFY2 returns from this helper only. If the button is missing the failure is recorded, but
// the caller goes on, so select() would then wait until its timeout and return false.
void suiteCardPress(QWidget* dialog, const char* button)
{
    auto* found = dialog->findChild<QPushButton*>(QLatin1String(button));
    QVERIFY2(found, button);
    found->click();
}

// Takes the pointer by value so that the coroutine frame holds its own reference to the counter; a
// reference parameter could outlive what it points to.
QCoro::Task<void> suiteCardCountedRefresh(std::shared_ptr<int> count)
{
    ++*count;
    co_return;
}

} // namespace

class TestBotSuiteCard : public QObject {
    Q_OBJECT

    testing::StoreFixture f;
    // Built on the fixture's fake server and declared after the fixture, so it is destroyed before
    // it.
    std::unique_ptr<BotControlService> service;
    // Owns the card through Qt parentage. Snack bars are also looked up on this window, not on the
    // card.
    std::unique_ptr<QWidget> window;
    // Borrowed from the window and valid only between open() and cleanup().
    ui::BotSuiteCard* card = nullptr;
    // Counts how often the card asked its page to read again. Tests compare it with exact totals,
    // so an extra refresh fails as surely as a missing one.
    std::shared_ptr<int> refreshes;

    // The product is fixed to orvane-quick-scalp. A suite whose "selected" differs therefore shows
    // this bot as not in use, which is how tests reach the "select" action.
    ui::BotSuiteCard::Inputs inputs(Json suite, Json record)
    {
        // The callback captures a copy of the pointer rather than this, so a late refresh still
        // has a live counter after init() has replaced the member.
        const std::shared_ptr<int> count = refreshes;
        return {.suite = std::move(suite),
                .botRecord = std::move(record),
                .product = QStringLiteral("orvane-quick-scalp"),
                .login = QStringLiteral("5012345"),
                .server = QStringLiteral("Velk-Live"),
                .refresh = [count] { return suiteCardCountedRefresh(count); },
                .key = QStringLiteral("acc-1"),
                .lifecycle = f.lifecycle.get()};
    }

    // May be called again within a test. Assigning the new window deletes the old one together
    // with its card, so pointers to earlier child widgets are dead afterwards.
    void open(Json suite, Json record = suiteCardRecord())
    {
        window = std::make_unique<QWidget>();
        window->resize(640, 720);
        ui::applyVelkTheme(window.get(), ui::velkTheme(false, true));
        card = new ui::BotSuiteCard(*f.store, inputs(std::move(suite), std::move(record)), window.get());
        card->setGeometry(20, 20, 600, 560);
        window->show();
    }

    // Gives an empty string for a label that is missing, hidden or blank, so an expected empty
    // text means that nothing is shown. Visibility is judged relative to the card, which also
    // catches a hidden parent between the two.
    QString shown(const char* name) const
    {
        auto* label = card->findChild<QLabel*>(QLatin1String(name));
        return label && label->isVisibleTo(card) ? label->text() : QString();
    }

    // Null when the card has no such button; tests use that to check that a button is absent and
    // not merely disabled.
    QPushButton* button(const char* name) const { return card->findChild<QPushButton*>(QLatin1String(name)); }

    // Runs the armed poll and waits for its reply.
    bool pollOnce()
    {
        // The count is taken before the clock moves, because advancing it can start the poll at
        // once. A poll must be armed here, since the optional delay is dereferenced unchecked.
        const int before = service->reads("/api/bots/suite");
        f.clock->advance(*card->scheduledDelay());
        // Waiting for the read alone would be too early: the request can be counted while its
        // reply is still to be handled.
        return QTest::qWaitFor([&] { return service->reads("/api/bots/suite") > before && !card->polling(); });
    }

    // Sends "select" through its review sheet, answered with `press`.
    bool select(const char* press = "bot-sheet-true")
    {
        const int before = f.fake.requestCount();
        // The task is kept in a local because the coroutine stays suspended at the sheet while
        // this function finds and answers it.
        auto sending = card->_send(QStringLiteral("select"));
        QWidget* sheet = velk::testing::awaitShownWindow("bot-sheet-dialog");
        if (!sheet)
            return false;
        suiteCardPress(sheet, press);
        // Needs both an idle card and a new request, as the card could also become idle without
        // having sent anything. An answer that sends nothing makes this time out and return false.
        return QTest::qWaitFor([&] { return !card->busy() && f.fake.requestCount() > before; });
    }

    QString lastRequestId() const
    {
        const QList<Json> bodies = service->bodies();
        return bodies.isEmpty() ? QString() : models::textValue(bodies.last(), "requestId");
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }

    // Qt Test runs this before each test function and before each data row, so rows don't inherit
    // replies, counters or requests from one another. The fixture is reset first because the
    // sign-in and the service are set up on top of it.
    void init()
    {
        f.reset();
        f.signIn(QStringLiteral("acc-1"));
        service = std::make_unique<BotControlService>(f.fake);
        service->install();
        refreshes = std::make_shared<int>(0);
        ui::resetSuiteStopsForTests();
    }

    void cleanup()
    {
        // Cleared before the window goes, since deleting the window deletes the card with it.
        card = nullptr;
        window.reset();
    }

    void newerRecords_data()
    {
        QTest::addColumn<QByteArray>("change");
        QTest::addColumn<bool>("newer");
        // Sequences are comparable only within one engine: a record from another engine counts as
        // newer even with sequence 1 against 5.
        QTest::newRow("another engine, lower sequence")
            << QByteArray(R"({"engineId":"engine-2","command":{"sequence":1}})") << true;
        // With equal sequences lastSeen decides, and a tie counts as newer: 99 against 100 is
        // refused, 100 against 100 is accepted.
        QTest::newRow("equal sequence, older lastSeen") << QByteArray(R"({"lastSeen":99})") << false;
        QTest::newRow("equal sequence, same lastSeen") << QByteArray("{}") << true;
        // The sequence outranks lastSeen in both directions: 4 loses to 5 despite lastSeen 500,
        // and 6 wins despite lastSeen 1.
        QTest::newRow("lower sequence") << QByteArray(R"({"command":{"sequence":4},"lastSeen":500})") << false;
        QTest::newRow("higher sequence, older lastSeen") << QByteArray(R"({"command":{"sequence":6},"lastSeen":1})")
                                                         << true;
    }

    void newerRecords()
    {
        QFETCH(QByteArray, change);
        QFETCH(bool, newer);
        open(suiteCardSuite());
        Json record = suiteCardSuite();
        // A merge patch changes only the keys it names, also inside "command", so the other
        // command fields keep their baseline values.
        record.merge_patch(models::decodeJson(change));
        QCOMPARE(card->newer(record), newer);

        // The same test decides whether a poll's reply is taken.
        service->suite = record;
        QVERIFY(pollOnce());
        // For the engine-2 row the engine id alone shows that the reply was taken. The other rows
        // compare the whole record, which differs from the opened one unless the patch is empty.
        QCOMPARE(models::textValue(card->suite(), "engineId") == QLatin1String("engine-2")
                     || models::sameJson(card->suite(), record),
                 newer);
    }

    void pollingFollowsTheLifecycleAndThePendingFlag()
    {
        Json pending = suiteCardSuite();
        pending["pending"] = true;
        open(pending);
        // A pending suite is polled every 1.5 seconds and a settled one every 5 seconds. Opening
        // only arms the timer, hence no read yet.
        QCOMPARE(card->scheduledDelay().value_or(0), qint64(1500));
        QCOMPARE(service->reads("/api/bots/suite"), 0);

        // Still pending: no refresh; then the end of pending runs it once.
        service->suiteScript = {pending, suiteCardSuite()};
        QVERIFY(pollOnce());
        QCOMPARE(*refreshes, 0);
        QVERIFY(pollOnce());
        QCOMPARE(*refreshes, 1);
        QCOMPARE(card->scheduledDelay().value_or(0), qint64(5000));
        QCOMPARE(service->reads("/api/bots/suite"), 2);
        QCOMPARE(f.fake.requestsTo("/api/bots/suite").last().queryValue(QStringLiteral("id")),
                 QStringLiteral("engine-1"));

        // In the background nothing is armed; coming back polls at once.
        f.lifecycle->setState(platform::AppLifecycle::State::hidden);
        QVERIFY(!card->scheduledDelay());
        f.clock->advance(60'000);
        QCOMPARE(service->reads("/api/bots/suite"), 2);
        // The clock is not advanced after resuming, so the third read can't come from the timer.
        // The refresh count stays at 1 because pending does not end a second time.
        f.lifecycle->setState(platform::AppLifecycle::State::resumed);
        QTRY_COMPARE(service->reads("/api/bots/suite"), 3);
        QTRY_VERIFY(!card->polling());
        QCOMPARE(*refreshes, 1);
    }

    void aControlChangeClearsTheNoticeAndTheFeedback()
    {
        Json other = suiteCardSuite();
        other["selected"] = "orvane-semi-auto";
        service->suite = other;
        open(other);
        QVERIFY(select());
        QCOMPARE(card->notice().value_or(QString()), QStringLiteral("Sent to MT5."));
        QCOMPARE(shown("bot-suite-notice"), QStringLiteral("Sent to MT5."));
        QVERIFY(ui::VelkSnackBar::showing(window.get()));
        QCOMPARE(*refreshes, 1);

        // Starts from the card's own current record, so sequence and lastSeen tie and the poll's
        // reply is accepted; an older copy could be refused as stale.
        Json moved = card->suite();
        moved["mode"] = "active";
        service->suite = moved;
        QVERIFY(pollOnce());
        QVERIFY(!card->notice());
        QVERIFY(!ui::VelkSnackBar::showing(window.get()));
        QCOMPARE(models::textValue(card->suite(), "mode"), QStringLiteral("active"));
        // The mode is one of the keys whose change makes the page read again.
        QCOMPARE(*refreshes, 2);
    }

    void feedbackLastsEightSeconds()
    {
        open(suiteCardSuite());
        card->_feedback(QStringLiteral("First"));
        card->_feedback(QStringLiteral("Second"));
        // The second message replaces the first at once instead of queueing behind it.
        QCOMPARE(ui::VelkSnackBar::showing(window.get())->text(), QStringLiteral("Second"));
        // Checks the exact edge: still visible at 7999 ms, gone at 8000 ms.
        f.clock->advance(7999);
        QVERIFY(ui::VelkSnackBar::showing(window.get()));
        f.clock->advance(1);
        QVERIFY(!ui::VelkSnackBar::showing(window.get()));
    }

    void statusLinesAndParagraphs_data()
    {
        // A bare string literal in a data row is stored as a QString, so the JSON cells are
        // wrapped in QByteArray to match their column type.
        QTest::addColumn<QByteArray>("suite");
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("text");
        // -1 leaves the main button unchecked, 0 expects it disabled and 1 expects it enabled.
        QTest::addColumn<int>("mainEnabled");
        QTest::newRow("stop needs attention")
            << QByteArray(R"({"mode":"active","stop":{"status":"needs_attention","reason":"2 positions remain."}})")
            << QByteArray("{}") << "bot-suite-status" << "2 positions remain." << -1;
        QTest::newRow("stopping") << QByteArray(R"({"mode":"stopping"})") << QByteArray("{}") << "bot-suite-status"
                                  << "Closing your trades, then stopping the Bot" << -1;
        QTest::newRow("waiting for flat, own trades only")
            << QByteArray(R"({"mode":"active","pending":true,"ownBook":0,
                              "settingsUpdate":{"status":"pending","reason":"WAITING_FOR_FLAT"}})")
            << QByteArray("{}") << "bot-suite-status"
            << "Settings saved · they apply when this Bot’s own trades are closed" << -1;
        // The reason code is turned into readable words: LEASE_TIMEOUT appears as "lease timeout".
        QTest::newRow("expired without notice")
            << QByteArray(R"({"command":{"id":"cmd-2","sequence":6,"status":"expired","reason":"LEASE_TIMEOUT"}})")
            << QByteArray("{}") << "bot-suite-notice" << "MT5 did not confirm the last change (lease timeout)."
            << -1;
        // The suite names no maxBasketStopPercent, so a stop of 6 is refused and the main button
        // is disabled. In the next row the limit is 8, so 6 fits, the warning is gone and the
        // button works.
        QTest::newRow("basket stop too wide")
            << QByteArray(R"({"selected":"orvane-semi-auto"})") << QByteArray(R"({"SL_Mode":3,"SL_Value":6})")
            << "bot-suite-basket-stop"
            << "Connector update needed for this basket stop. Your saved settings are kept; select or start this "
               "Bot after its update is confirmed."
            << 0;
        QTest::newRow("basket stop the connector supports")
            << QByteArray(R"({"selected":"orvane-semi-auto","maxBasketStopPercent":8})")
            << QByteArray(R"({"SL_Mode":3,"SL_Value":6})") << "bot-suite-basket-stop" << QString() << 1;
        // The result has no rejected or uncertain count. They show as dashes and not as 0, since a
        // missing count is unknown.
        QTest::newRow("stop result counts it lacks")
            << QByteArray(R"({"stop":{"status":"done","result":{"closed":2,"remaining":0,
                              "positions":[{"ticket":981,"symbol":"XAUUSD","status":"closed","message":"Filled"}]}}})")
            << QByteArray("{}") << "bot-suite-stop-result-title" << "2 closed · — rejected · — uncertain" << -1;
        QTest::newRow("not connected") << QByteArray(R"({"ready":false})") << QByteArray("{}") << "bot-suite-status"
                                       << "Waiting for MT5 to connect" << -1;
    }

    void statusLinesAndParagraphs()
    {
        QFETCH(QByteArray, suite);
        QFETCH(QByteArray, settings);
        QFETCH(QString, label);
        QFETCH(QString, text);
        QFETCH(int, mainEnabled);
        Json record = suiteCardSuite();
        record.merge_patch(models::decodeJson(suite));
        Json bot = suiteCardRecord();
        // Replaces the settings as a whole, unlike the merged suite, so the default TP_Value is
        // not left in the draft.
        bot["draft"]["settings"] = models::decodeJson(settings);
        open(record, bot);
        QCOMPARE(shown(label.toUtf8().constData()), text);
        if (mainEnabled >= 0) {
            QVERIFY(button("bot-suite-main"));
            QCOMPARE(button("bot-suite-main")->isEnabled(), mainEnabled == 1);
        }
    }

    void buttonsFollowTheRecord()
    {
        // Not saved: no main button, and neither Start nor Stop sends anything.
        open(suiteCardSuite(), suiteCardRecord(0));
        QVERIFY(shown("bot-suite-not-saved").startsWith(QStringLiteral("Review and save ORVANE Quick Scalp")));
        QVERIFY(!button("bot-suite-main"));
        QVERIFY(!button("bot-suite-start")->isEnabled());
        // Calls the action directly, bypassing the buttons, to show that the send path itself
        // refuses an unsaved bot. The short wait gives a sheet time to appear before its absence
        // is accepted.
        auto stopping = card->_send(QStringLiteral("stop"));
        QVERIFY(!velk::testing::awaitShownWindow("bot-sheet-dialog", 200));
        QCOMPARE(f.fake.requestCount(), 0);

        // Saved and confirmed while stopped: Start on, Stop off; running: the reverse.
        Json confirmed = suiteCardSuite();
        // Matches the draft's revision 7, so nothing is left to apply and the main button is
        // absent for a different reason than in the unsaved case.
        confirmed["command"]["revision"] = 7;
        card->setInputs(inputs(confirmed, suiteCardRecord()));
        QVERIFY(!button("bot-suite-main"));
        QVERIFY(button("bot-suite-start")->isEnabled());
        QVERIFY(!button("bot-suite-stop")->isEnabled());
        confirmed["mode"] = "active";
        // The sequence stays the same, so the higher lastSeen marks this record as later than the
        // one before it.
        confirmed["lastSeen"] = 200;
        card->setInputs(inputs(confirmed, suiteCardRecord()));
        QVERIFY(!button("bot-suite-start")->isEnabled());
        QVERIFY(button("bot-suite-stop")->isEnabled());
        QCOMPARE(shown("bot-suite-status"), QStringLiteral("ORVANE Quick Scalp · Running"));
    }

    // A request id belongs to one engine, generation and draft revision, and lasts until a request
    // succeeds. Repeating an unchanged request after a failure must reuse the id; a change in any
    // of these must produce a new one.
    void requestIdentity_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("same");
        QTest::newRow("unchanged draft") << "none" << true;
        QTest::newRow("new draft revision") << "revision" << false;
        QTest::newRow("new engine") << "engine" << false;
        QTest::newRow("new generation") << "generation" << false;
        QTest::newRow("success in between") << "success" << false;
    }

    void requestIdentity()
    {
        QFETCH(QString, change);
        QFETCH(bool, same);
        Json other = suiteCardSuite();
        other["selected"] = "orvane-semi-auto";
        service->suite = other;
        // The first post fails with 503, which leaves the card holding its request id for a retry.
        service->postReplies << BotControlService::jsonReply(suiteCardJson(R"({"error":"Busy"})"), 503);
        open(other);
        QCOMPARE(button("bot-suite-main")->text(), QStringLiteral("Use ORVANE Quick Scalp"));
        QVERIFY(select());
        QVERIFY(card->requestId());
        const QString first = lastRequestId();
        QCOMPARE(card->notice().value_or(QString()), ui::VelkSnackBar::showing(window.get())->text());

        Json record = suiteCardRecord();
        Json suite = other;
        if (change == QLatin1String("revision"))
            record["draft"]["revision"] = 8;
        if (change == QLatin1String("engine"))
            suite["engineId"] = "engine-2";
        if (change == QLatin1String("generation"))
            suite["generation"] = 2;
        if (change == QLatin1String("success")) {
            // No error is queued now, so this retry succeeds. It still carries the first id, and
            // only then is the id dropped, which makes the next send a new request.
            QVERIFY(select());
            QVERIFY(!card->requestId());
            QCOMPARE(lastRequestId(), first);
        }
        card->setInputs(inputs(suite, record));
        // Fails again on purpose: the comparison needs only the posted id, and select() counts a
        // request whether or not it succeeds.
        service->postReplies << BotControlService::jsonReply(suiteCardJson(R"({"error":"Busy"})"), 503);
        QVERIFY(select());
        QCOMPARE(lastRequestId() == first, same);

        const Json body = service->bodies().last();
        // List comparison also checks the order of the keys, and an additional key in a "select"
        // body would fail here.
        QCOMPARE(BotControlService::keys(body), suiteCardList({"id", "product", "profileId", "revision", "requestId",
                                                           "action", "confirm", "flatConfirmed"}));
        QCOMPARE(body["action"], Json("select"));
        QCOMPARE(body["flatConfirmed"], Json(true));
        QCOMPARE(body["id"], suite["engineId"]);
    }

    void settingsCarryTheConfiguration()
    {
        Json applied = suiteCardSuite();
        applied["settingsUpdateReady"] = true;
        open(applied);
        QCOMPARE(button("bot-suite-main")->text(), QStringLiteral("Apply saved settings"));
        // No sheet is answered in this test: applying saved settings posts straight from the
        // click, unlike "select".
        button("bot-suite-main")->click();
        QTRY_VERIFY(!service->bodies().isEmpty());
        QTRY_VERIFY(!card->busy());
        const Json body = service->bodies().last();
        QCOMPARE(body["action"], Json("settings"));
        QCOMPARE(BotControlService::keys(body).last(), QStringLiteral("configuration"));
        // The whole draft is sent, including its revision, not just the settings inside it.
        QCOMPARE(body["configuration"], suiteCardRecord()["draft"]);
    }

    void changesDuringTheReviewSendNothing_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("feedback");
        QTest::newRow("account") << "account"
                                 << "Account changed during review. Nothing was sent. Reopen the selected account.";
        QTest::newRow("saved revision") << "revision"
                                        << "Saved settings changed during review. Nothing was sent. Review the latest "
                                           "settings again.";
    }

    void changesDuringTheReviewSendNothing()
    {
        QFETCH(QString, change);
        QFETCH(QString, feedback);
        Json other = suiteCardSuite();
        other["selected"] = "orvane-semi-auto";
        open(other);
        // The send now waits at the open sheet. Whatever changes before the click must be noticed
        // when the coroutine resumes, so the card has to check the account and revision again
        // after the review.
        auto sending = card->_send(QStringLiteral("select"));
        QWidget* sheet = velk::testing::awaitShownWindow("bot-sheet-dialog");
        QVERIFY(sheet);
        if (change == QLatin1String("account"))
            f.store->setAccount(QStringLiteral("acc-2"));
        else
            card->setInputs(inputs(other, suiteCardRecord(8)));
        // Drops requests that the change itself may have caused, so the check below concerns only
        // what follows the confirmation.
        f.fake.clearRequests();
        suiteCardPress(sheet, "bot-sheet-true");
        QTRY_VERIFY(ui::VelkSnackBar::showing(window.get()));
        QCOMPARE(ui::VelkSnackBar::showing(window.get())->text(), feedback);
        QVERIFY(service->bodies().isEmpty());
        // A refused send must also release the busy state, or the card would stay locked for
        // further actions.
        QVERIFY(!card->busy());
    }

    void stopWhileAttentionGoesStraightToCloseAll()
    {
        Json attention = suiteCardSuite();
        attention["mode"] = "protect";
        attention["stop"] = {{"status", "needs_attention"}, {"reason", "1 position remains."}};
        open(attention);
        QCOMPARE(button("bot-suite-stop")->text(), QStringLiteral("Review remaining trades"));
        // The refusal is shown only as the card's notice: no sheet opens, no snack bar appears and
        // no request is made.
        button("bot-suite-stop")->click();
        // Without the repair the close-all stop is refused before any request.
        QTRY_COMPARE(card->notice().value_or(QString()),
                     QStringLiteral("This connector needs the Close all and Stop repair. The running Bot is "
                                    "unchanged."));
        QVERIFY(!velk::testing::awaitShownWindow("bot-sheet-dialog", 100));
        QVERIFY(!ui::VelkSnackBar::showing(window.get()));
        QCOMPARE(f.fake.requestCount(), 0);
        QVERIFY(!card->busy());
    }

    void tessarySelectorShowsACardOnlyForItsAccount()
    {
        // Set before the selector is created, because it loads on its own. The only suite belongs
        // to acc-2, so the reply arrives and still yields no card for acc-1.
        service->payload = suiteCardJson(R"({"accounts":[{"id":"acc-1","login":5012345,"server":"Velk-Live"}],
            "suites":[{"accountId":"acc-2","engineId":"engine-9"}],"licenses":[]})");
        QWidget host;
        auto* selector = new ui::TessarySuiteSelector(*f.store, QStringLiteral("acc-1"), f.lifecycle.get(), &host);
        QVERIFY(!selector->card());
        QTRY_COMPARE(service->reads("/api/bots"), 1);
        // Waits for the reply to be stored, so that the missing card below is a result of the data
        // and not of a load still under way.
        QTRY_VERIFY(!selector->reply().empty());
        QVERIFY(!selector->card());

        service->payload["suites"].push_back(
            suiteCardJson(R"({"accountId":"acc-1","engineId":"engine-1","selected":"tessary","ready":true})"));
        auto loading = selector->load();
        QTRY_VERIFY(selector->card());
        QCOMPARE(selector->card()->inputs().product, QStringLiteral("tessary"));
        // The account list gives the login as a number; the card receives it as text.
        QCOMPARE(selector->card()->inputs().login, QStringLiteral("5012345"));
        // Looked up directly because shown() reads the member card, which this test never sets.
        QCOMPARE(selector->card()->findChild<QLabel*>(QStringLiteral("bot-suite-status"))->text(),
                 QStringLiteral("Tessary for Life · selected"));
    }

    void screenshots()
    {
        Json pending = suiteCardSuite();
        pending["pending"] = true;
        pending["mode"] = "active";
        pending["ownBook"] = 2;
        pending["settingsUpdate"] = {{"status", "pending"}, {"reason", "WAITING_FOR_FLAT"}};
        open(pending);
        card->_feedback(QStringLiteral("Sending your reviewed request. Waiting for MT5 confirmation."));
        // Lets pending layout and paint events run so that the grabbed image shows the finished
        // state.
        QApplication::processEvents();
        testing::saveScreenshot(window->grab().toImage(), QStringLiteral("bot_suite_card_pending"));

        Json stopped = suiteCardSuite();
        stopped["stop"] = suiteCardJson(R"({"status":"done","result":{"closed":2,"rejected":0,"remaining":0,
            "positions":[{"ticket":981,"symbol":"XAUUSD","status":"closed","message":"Filled at 2391.4"},
                         {"ticket":982,"symbol":"XAUUSD","status":"closed","message":1.5}]}})");
        open(stopped);
        auto* tile = card->findChild<ui::VelkExpansionTile*>(QStringLiteral("bot-suite-stop-result"));
        QVERIFY(tile);
        QVERIFY(!tile->isExpanded());
        tile->setExpanded(true);
        QApplication::processEvents();
        // The second position's message is the number 1.5 rather than a string, and it must still
        // be displayed as text.
        QCOMPARE(card->findChildren<QLabel*>(QStringLiteral("bot-suite-stop-result-message")).value(1)->text(),
                 QStringLiteral("1.5"));
        testing::saveScreenshot(window->grab().toImage(), QStringLiteral("bot_suite_card_stop_result"));
    }
};

// The test class has Q_OBJECT inside a .cpp file, so its moc output is included here and must stay
// after the class definition.
VELK_TEST_MAIN(TestBotSuiteCard)
#include "test_bot_suite_card.moc"
