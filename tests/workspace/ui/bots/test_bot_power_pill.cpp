/*
 * Drives a BotPowerPill against a scripted bot service and a clock the tests move by hand. A test
 * sets the service's replies, fills the store through serve(), builds the pill with open(), and
 * then watches the switch's label, the delay until the next poll and the bodies that were posted.
 * Poll timing follows the fixture clock, while the qWait calls only give the event loop time to
 * deliver requests and replies. The cases cover the polling pace, starting with and without a
 * suite, stopping, and when a retry keeps its request id.
 */
#include "tests/support/bot_control_service.h"
#include "tests/support/screen_lookups.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/ui/bots/bot_controls.h"

#include "workspace/core/models/models.h"
#include "workspace/ui/bots/suite/bot_power_switch.h"
#include "workspace/ui/bots/suite/bot_suite_actions.h"
#include "workspace/ui/components/overlays/snack_bar.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <memory>

using namespace velk;
using testing::BotControlService;
using testing::ScriptedReply;

namespace {

QStringList pillList(std::initializer_list<const char*> texts)
{
    QStringList out;
    for (const char* text : texts)
        out << QString::fromUtf8(text);
    return out;
}

// Repeated as the profileId in pillSuite(), which ties the suite's command to this record. The two
// texts have to change together.
const char* const pillRecordId = "0f0e0d0c-0b0a-4908-8706-050403020100";

Json pillJson(const char* text)
{
    return models::decodeJson(QByteArray(text));
}

// The Quick Scalp record of acc-1: installed, connected, stopped.
Json pillRecord(qint64 revision = 3)
{
    Json record = pillJson(R"({"accountId":"acc-1","botId":"orvane-quick-scalp","remoteEnabled":true,
        "installation":{"phase":"ready"},
        "remote":{"paired":true,"connected":true,"command":{"status":"applied","mode":"paused"}},
        "draft":{"symbol":"XAUUSD","timeframe":"M5","settings":{"TP_Value":20}}})");
    record["id"] = pillRecordId;
    // Passing 0 leaves the revision out of the draft, which stands for a record whose settings
    // were not saved.
    if (revision > 0)
        record["draft"]["revision"] = revision;
    return record;
}

// A suite of acc-1 with Quick Scalp selected, stopped and confirmed at revision 3.
Json pillSuite()
{
    // The command's profileId and revision 3 equal the id and default revision of pillRecord(), so
    // the pair describes settings that are already confirmed. Raising only one of the revisions
    // would break that match.
    return pillJson(R"({"accountId":"acc-1","engineId":"engine-1","generation":1,"selected":"orvane-quick-scalp",
        "mode":"paused","ready":true,"healthy":true,"lastSeen":100,
        "command":{"id":"cmd-1","sequence":5,"status":"applied","profileId":"0f0e0d0c-0b0a-4908-8706-050403020100",
                   "revision":3}})");
}

void pillPress(QWidget* dialog, const char* button)
{
    auto* found = dialog->findChild<QPushButton*>(QLatin1String(button));
    // QVERIFY2 returns from this helper only. A missing button marks the test as failed, but the
    // caller carries on.
    QVERIFY2(found, button);
    found->click();
}

} // namespace

class TestBotPowerPill : public QObject {
    Q_OBJECT

    testing::StoreFixture f;
    std::unique_ptr<BotControlService> service;
    std::unique_ptr<QWidget> window;
    // Owned by the window as its Qt parent, so it would dangle once the window is gone. cleanup()
    // clears it first.
    ui::BotPowerPill* pill = nullptr;
    int opened = 0;

    // Loads the payload and the billing read into the store.
    void serve(const Json& payload)
    {
        // Set before the bots load below, so that the load brings this payload into the store.
        service->payload = payload;
        f.fake.on("GET", "/api/billing",
                  ScriptedReply::json(200, R"({"accounts":[{"id":"acc-1","login":"5012345","server":"Velk-Live",
                      "status":"approved"}]})"));
        testing::awaitTask(f.store->load(QStringLiteral("billing"), QStringLiteral("/api/billing")));
        testing::awaitTask(f.store->load(QStringLiteral("bots"), QStringLiteral("/api/bots")));
        // Drops the two loads from the log, so the request counts in the tests cover only what the
        // pill sends.
        f.fake.clearRequests();
    }

    Json payloadWith(std::optional<Json> suite, std::optional<Json> record)
    {
        // Both lists start empty. An argument of nullopt keeps its list empty, which gives the
        // tests a member without a suite, without a record, or without both.
        Json payload = pillJson(R"({"accounts":[{"id":"acc-1","login":"5012345","server":"Velk-Live"}],
            "suites":[],"licenses":[]})");
        if (suite)
            payload["suites"].push_back(*suite);
        if (record)
            payload["licenses"].push_back(*record);
        return payload;
    }

    void open(ui::BotPowerPill::Options options = {})
    {
        window = std::make_unique<QWidget>();
        window->resize(700, 300);
        options.lifecycle = f.lifecycle.get();
        // A callback passed by the test is kept. Otherwise presses that open the bot page are
        // counted in opened.
        if (!options.open)
            options.open = [this] { ++opened; };
        pill = new ui::BotPowerPill(*f.store, std::move(options), window.get());
        pill->move(20, 20);
        window->show();
    }

    ui::BotPowerSwitch* power() const { return pill->powerSwitch(); }

    // Fires the armed poll and waits until its request was answered.
    bool pollOnce(const char* path)
    {
        // Needs an armed poll, since the delay is dereferenced unchecked. The count is taken
        // before the clock moves because advancing may send the request at once. Seeing the
        // request is not enough: the second wait, for a newly armed delay, shows that the reply
        // was handled too.
        const int before = service->reads(path);
        f.clock->advance(*pill->scheduledDelay());
        return QTest::qWaitFor([&] { return service->reads(path) > before; })
               && QTest::qWaitFor([&] { return pill->scheduledDelay().has_value(); });
    }

    // Presses the switch and confirms the start review sheet.
    bool startSuite()
    {
        // Returns false if no sheet appears. A grown body count shows that the command was posted,
        // and a pill that is no longer busy shows that its reply was handled, so callers can check
        // the resulting state directly.
        const int before = service->bodies().size();
        power()->click();
        QWidget* sheet = velk::testing::awaitShownWindow("bot-sheet-dialog");
        if (!sheet)
            return false;
        pillPress(sheet, "bot-sheet-true");
        return QTest::qWaitFor([&] { return service->bodies().size() > before && !pill->busy(); });
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }

    void init()
    {
        f.reset();
        f.signIn(QStringLiteral("acc-1"));
        // Matches the selected bot in pillSuite(), so the switch acts on that suite by default.
        // anotherModuleSelectedInTheStoreOffersSelection() overrides it.
        f.store->selectBot(QStringLiteral("orvane-quick-scalp"));
        service = std::make_unique<BotControlService>(f.fake);
        service->install();
        opened = 0;
        // This state is kept outside the pill, so a new pill alone would not clear what an earlier
        // test left.
        ui::resetSuiteStopsForTests();
    }

    void cleanup()
    {
        pill = nullptr;
        // Destroys the pill with its window before init() resets the fixture it was built on.
        window.reset();
    }

    void withoutSuiteOrRecordItOffersSetUp()
    {
        serve(payloadWith(std::nullopt, std::nullopt));
        open();
        QCOMPARE(power()->label(), QStringLiteral("Set up"));
        QCOMPARE(power()->caption(), QStringLiteral("Choose and install a Bot"));
        // A minute is four times the idle interval of 15 seconds, so an armed poll would have
        // fired. The short wait lets a stray request show up in the count.
        f.clock->advance(60'000);
        QTest::qWait(50);
        QCOMPARE(f.fake.requestCount(), 0);
        power()->click();
        QCOMPARE(opened, 1);
    }

    void firstPollWaits_data()
    {
        QTest::addColumn<bool>("pending");
        QTest::addColumn<qint64>("delay");
        // The delays are in milliseconds: 15 seconds for a settled suite, 1 second while a command
        // is pending.
        QTest::newRow("idle suite") << false << qint64(15'000);
        QTest::newRow("pending suite") << true << qint64(1000);
    }

    void firstPollWaits()
    {
        QFETCH(bool, pending);
        QFETCH(qint64, delay);
        Json suite = pillSuite();
        suite["pending"] = pending;
        // The service answers with the same suite the store holds, so the poll itself does not
        // change the pending state.
        service->suite = suite;
        serve(payloadWith(suite, pillRecord()));
        open();
        QCOMPARE(f.fake.requestCount(), 0);
        QCOMPARE(pill->scheduledDelay().value_or(0), delay);
        // Stops one millisecond short, at 14,999 or 999, where no poll may have gone out yet.
        // pollOnce() then covers whatever delay the pill still reports.
        f.clock->advance(delay - 1);
        QTest::qWait(30);
        QCOMPARE(service->reads("/api/bots/suite"), 0);
        QVERIFY(pollOnce("/api/bots/suite"));
        // A suite is polled by its engineId, not by the id of the selected record.
        QCOMPARE(f.fake.requestsTo("/api/bots/suite").first().queryValue(QStringLiteral("id")),
                 QStringLiteral("engine-1"));
    }

    void afterACommandItPollsEverySecondAtMostThirtyTimes()
    {
        service->suite = pillSuite();
        serve(payloadWith(pillSuite(), pillRecord()));
        open();
        QCOMPARE(power()->label(), QStringLiteral("Start"));
        QVERIFY(startSuite());
        const Json body = service->bodies().last();
        // Comparing string lists also compares their order, so this pins the order of the keys as
        // well as their names.
        QCOMPARE(BotControlService::keys(body), pillList({"id", "profileId", "product", "revision", "action",
                                                           "requestId", "confirm", "flatConfirmed"}));
        QCOMPARE(body["flatConfirmed"], Json(true));
        // With a suite the awaited id is the engine's. A start without one waits on the record's
        // id, as aFailedSingleStartIsFollowedQuickly() shows.
        QCOMPARE(pill->awaited().value_or(QString()), QStringLiteral("engine-1"));
        // The reply is in the store: every view sees the pending command.
        QVERIFY(pill->suite().value_or(Json::object())["pending"] == Json(true));
        // The service keeps repeating the pending state, so the command stays unsettled and the
        // loop can use up all 30 quick polls.
        service->suite = pill->suite().value_or(Json::object());
        for (int i = 0; i < 30; ++i) {
            QCOMPARE(pill->scheduledDelay().value_or(0), qint64(1000));
            QVERIFY(pollOnce("/api/bots/suite"));
        }
        QCOMPARE(pill->pollCount(), 30);
        // After the 30th quick poll the pace drops from 1 second to 15 seconds, but polling goes
        // on. That slower poll is what later brings the news that the command is settled.
        QCOMPARE(pill->scheduledDelay().value_or(0), qint64(15'000));

        // Once no longer pending the wait ends.
        service->suite["pending"] = false;
        QVERIFY(pollOnce("/api/bots/suite"));
        QVERIFY(!pill->awaited());
    }

    void aCoveringDialogHoldsThePolls()
    {
        service->suite = pillSuite();
        serve(payloadWith(pillSuite(), pillRecord()));
        open();
        QDialog cover(window.get());
        cover.show();
        QVERIFY(QTest::qWaitForWindowExposed(&cover));
        // The poll falls due while the dialog covers the window. It must send nothing, leave the
        // poll count at 0 and be armed again for another 15 seconds; if it were dropped, polling
        // would not resume after the dialog closes.
        f.clock->advance(15'000);
        QTest::qWait(50);
        QCOMPARE(service->reads("/api/bots/suite"), 0);
        QCOMPARE(pill->pollCount(), 0);
        QCOMPARE(pill->scheduledDelay().value_or(0), qint64(15'000));
        cover.hide();
        QVERIFY(pollOnce("/api/bots/suite"));
        QCOMPARE(pill->pollCount(), 1);
    }

    void singleStartRechecksTheRevision()
    {
        // Without a suite the switch starts the single record, which is reviewed in a confirmation
        // dialog instead of the suite's sheet.
        serve(payloadWith(std::nullopt, pillRecord()));
        open();
        QCOMPARE(power()->label(), QStringLiteral("Start"));
        power()->click();
        QWidget* review = velk::testing::awaitShownWindow("confirm-action-dialog");
        QVERIFY(review);
        // The review names the account, the market and the draft's revision, here 3, so the member
        // can see which settings are about to start.
        QVERIFY(review->findChild<QLabel*>(QStringLiteral("confirm-action-message"))
                    ->text()
                    .startsWith(QStringLiteral("#5012345 · Velk-Live · XAUUSD M5 · settings 3")));
        // Someone saved new settings while the review was open.
        Json payload = payloadWith(std::nullopt, pillRecord(4));
        // The store moves to revision 4 while the open review still stands for 3. Confirming must
        // compare the two again, post nothing and ask for a new review.
        f.store->updateResource(QStringLiteral("bots"), payload);
        pillPress(review, "confirm-action-confirm");
        QTRY_VERIFY(ui::VelkSnackBar::showing(window.get()));
        QCOMPARE(ui::VelkSnackBar::showing(window.get())->text(),
                 QStringLiteral("Settings changed. Review the current risk settings before starting."));
        QVERIFY(service->bodies("/api/bots/remote").isEmpty());
        // The snack bar is gone as soon as the fixture clock has moved 4 seconds, without any real
        // waiting.
        f.clock->advance(4000);
        QVERIFY(!ui::VelkSnackBar::showing(window.get()));
    }

    void aFailedSingleStartIsFollowedQuickly()
    {
        serve(payloadWith(std::nullopt, pillRecord()));
        // Queued before the press, so that the start is the post that receives the error.
        service->remotePosts << BotControlService::jsonReply(pillJson(R"({"error":"Service unavailable."})"), 500);
        open();
        power()->click();
        QWidget* review = velk::testing::awaitShownWindow("confirm-action-dialog");
        QVERIFY(review);
        pillPress(review, "confirm-action-confirm");
        QTRY_VERIFY(!pill->busy() && !service->bodies("/api/bots/remote").isEmpty());
        const Json body = service->bodies("/api/bots/remote").first();
        QCOMPARE(BotControlService::keys(body), pillList({"id", "revision", "action", "confirm", "requestId"}));
        QCOMPARE(body["action"], Json("start"));
        QTRY_VERIFY(ui::VelkSnackBar::showing(window.get()));
        // A 500 reply does not settle the command. The pill still waits on the record and polls
        // after 1 second to learn what became of it.
        QCOMPARE(pill->awaited().value_or(QString()), QString::fromLatin1(pillRecordId));
        QCOMPARE(pill->scheduledDelay().value_or(0), qint64(1000));
        // The polled state holds a command with status applied, and with that the wait ends.
        service->remote = pillRecord()["remote"];
        QVERIFY(pollOnce("/api/bots/remote"));
        QCOMPARE(f.fake.requestsTo("/api/bots/remote").last().queryValue(QStringLiteral("id")),
                 QString::fromLatin1(pillRecordId));
        QVERIFY(!pill->awaited());
    }

    void stoppingOnly_data()
    {
        QTest::addColumn<bool>("running");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("paused") << false << "Paused" << false;
        QTest::newRow("running") << true << "Stop" << true;
    }

    void stoppingOnly()
    {
        QFETCH(bool, running);
        QFETCH(QString, label);
        QFETCH(bool, enabled);
        Json record = pillRecord();
        // The running row gets the active mode and an entry lease that ends 600,000 ms, or ten
        // minutes, after the fixture clock's present time. The paused row keeps the record as it
        // is, with no lease.
        if (running) {
            record["remote"]["command"]["mode"] = "active";
            record["remote"]["entryLeaseUntil"] = f.clock->nowMillis() + 600'000;
        }
        serve(payloadWith(std::nullopt, record));
        // The record is handed over directly. In this mode a paused bot leaves the switch without
        // an action, so it cannot be started from here, while a running one can still be stopped.
        open({.botRecord = record, .stoppingOnly = true});
        QCOMPARE(power()->label(), label);
        QCOMPARE(power()->hasAction(), enabled);
        QCOMPARE(power()->on(), running);
    }

    void aSuiteWithoutSavedDraftIgnoresPresses()
    {
        Json suite = pillSuite();
        suite["mode"] = "active";
        serve(payloadWith(suite, pillRecord(0)));
        open();
        for (const char* action : {"start", "resume", "stop"}) {
            // Calls the handler directly, so all three actions are tried whatever the switch
            // itself would offer. The 100 ms wait is for a sheet that must not appear.
            auto pressing = pill->_suitePower(QString::fromLatin1(action));
            QVERIFY(!velk::testing::awaitShownWindow("bot-sheet-dialog", 100));
        }
        QCOMPARE(f.fake.requestCount(), 0);
    }

    void needsAttentionGoesStraightToCloseAll()
    {
        Json suite = pillSuite();
        // Protect mode with a stop that needs attention turns the label into "Finish Stop", and
        // the press skips the sheet that would offer a choice.
        suite["mode"] = "protect";
        suite["stop"] = {{"status", "needs_attention"}};
        serve(payloadWith(suite, pillRecord()));
        open();
        QCOMPARE(power()->label(), QStringLiteral("Finish Stop"));
        power()->click();
        // No choice sheet; the close-all stop refuses without its repair.
        QTRY_VERIFY(ui::VelkSnackBar::showing(window.get()));
        QCOMPARE(ui::VelkSnackBar::showing(window.get())->text(),
                 QStringLiteral("This connector needs the Close all and Stop repair. The running Bot is unchanged."));
        QVERIFY(!velk::testing::awaitShownWindow("bot-sheet-dialog", 100));
        QCOMPARE(f.fake.requestCount(), 0);
    }

    void retryKeepsItsIdentity_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("same");
        QTest::newRow("identical inputs") << "none" << true;
        QTest::newRow("new generation") << "generation" << false;
        QTest::newRow("success in between") << "success" << false;
    }

    void retryKeepsItsIdentity()
    {
        QFETCH(QString, change);
        QFETCH(bool, same);
        service->suite = pillSuite();
        serve(payloadWith(pillSuite(), pillRecord()));
        // The first start fails with a 503, after which the pill must hold on to the request id it
        // sent.
        service->postReplies << BotControlService::jsonReply(pillJson(R"({"error":"Busy"})"), 503);
        open();
        QVERIFY(startSuite());
        QTRY_VERIFY(ui::VelkSnackBar::showing(window.get()));
        const QString first = models::textValue(service->bodies().last(), "requestId");
        QCOMPARE(pill->requestId().value_or(QString()), first);
        if (change == QLatin1String("generation")) {
            Json suite = pillSuite();
            // The generation goes from 1 to 2 and all else stays equal, so this alone must be
            // enough for a new request id.
            suite["generation"] = 2;
            f.store->updateResource(QStringLiteral("bots"), payloadWith(suite, pillRecord()));
        } else if (change == QLatin1String("success")) {
            // No error is queued for this start, so it succeeds and the pill forgets the held id.
            QVERIFY(startSuite());
            QVERIFY(!pill->requestId());
            // Back to the stopped state the member starts again from.
            f.store->updateResource(QStringLiteral("bots"), payloadWith(pillSuite(), pillRecord()));
        }
        // Queued only now, because in the "success" row an earlier entry would have been used up
        // by the start in between.
        service->postReplies << BotControlService::jsonReply(pillJson(R"({"error":"Busy"})"), 503);
        QVERIFY(startSuite());
        QCOMPARE(models::textValue(service->bodies().last(), "requestId") == first, same);
    }

    void anotherModuleSelectedInTheStoreOffersSelection()
    {
        serve(payloadWith(pillSuite(), pillRecord()));
        // The suite has Quick Scalp selected while the store points to Semi Auto. A press must
        // open that bot's page and post no command, since starting would act on a module the
        // member is not looking at.
        f.store->selectBot(QStringLiteral("orvane-semi-auto"));
        open();
        QCOMPARE(power()->label(), QStringLiteral("Select Bot"));
        QCOMPARE(power()->caption(), QStringLiteral("Open ORVANE Semi Auto to confirm its selection"));
        power()->click();
        QCOMPARE(opened, 1);
        QVERIFY(service->bodies().isEmpty());
    }
};

VELK_TEST_MAIN(TestBotPowerPill)
#include "test_bot_power_pill.moc"
