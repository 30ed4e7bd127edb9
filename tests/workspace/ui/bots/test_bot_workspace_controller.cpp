/*
 * Tests the controller behind the bot page on a plain host widget: reads, poll timing, contract
 * choice, commands, applying settings and switching bots. A scripted service answers from the
 * fixture members, and a test clock drives the poll timers, so advancing it by 15 seconds takes no
 * real time. Tests set the members, open the controller, act on it, and then compare its state
 * with the requests that the fake service recorded. Network replies still arrive through the event
 * loop, so after a clock step a test waits for the poll to end before it reads the next delay.
 */
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/ui/bots/bot_workspace_controller.h"

#include "workspace/core/bots/bot_state.h"
#include "workspace/core/models/models.h"
#include "workspace/ui/components/overlays/action_dialog.h"
#include "workspace/ui/shell/original_flow_actions.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QPushButton>
#include <QtTest>

#include <memory>

using namespace velk;
using testing::RecordedRequest;
using testing::ScriptedReply;

namespace {

const char* const botRecordId = "0f0e0d0c-0b0a-4908-8706-050403020100";
// Record of the bot that the change-over test replaces; it differs from botRecordId in its first
// and last digits.
const char* const oldRecordId = "1f0e0d0c-0b0a-4908-8706-050403020101";

Json controllerJson(const char* text)
{
    return models::decodeJson(QByteArray(text));
}

// Two accounts, one record of `botId` on the first.
Json controllerPayload(const char* botId, qint64 revision = 3)
{
    Json record = {{"id", botRecordId},
                   {"accountId", "acc-1"},
                   {"botId", botId},
                   {"installation", {{"phase", "ready"}}},
                   {"remote", {{"paired", true}, {"command", {{"status", "applied"}}}}}};
    // Revision 0 stands for "never saved": the record is there but has no draft, so the company
    // default has to fill in.
    if (revision > 0) {
        record["draft"] = {{"revision", revision},
                           {"symbol", "XAUUSD"},
                           {"timeframe", "M15"},
                           {"settings", {{"StartingLots", 0.01}, {"TP_Value", 20}}}};
    }
    // The company default (H1, TP_Value 25) differs on purpose from the draft (M15, TP_Value 20),
    // so a test can tell which source a value came from. The first account holds the record; the
    // second has none.
    return Json{{"accounts",
                 {{{"id", "acc-1"}, {"login", "5012345"}, {"server", "Velk-Live"}},
                  {{"id", "acc-2"}, {"login", "5012399"}, {"server", "Velk-Demo"}}}},
                {"licenses", {record}},
                {"suites", Json::array()},
                {"accountInstallations", Json::array()},
                {"companyDefaults", {{botId, {{"preset", {{"timeframe", "H1"}, {"settings", {{"TP_Value", 25}}}}}}}}}};
}

// Runs the event loop until a visible top-level dialog of that name appears, and returns null on
// timeout. Tests that expect no dialog pass a short timeout such as 50 ms, because the absence is
// known only after the full wait.
QDialog* controllerDialog(const char* name, int timeoutMs = 3000)
{
    QDialog* found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QDialog*>(widget);
                // Visibility matters as well as the name, since a closed dialog can remain among
                // the top-level widgets until it is deleted.
                if (dialog && dialog->isVisible() && dialog->objectName() == QLatin1String(name)) {
                    found = dialog;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}

void controllerClick(QDialog* dialog, const char* button)
{
    auto* found = dialog->findChild<QPushButton*>(QLatin1String(button));
    // Leaves this helper before the click if the button is missing. The test is marked as failed,
    // but the caller carries on.
    QVERIFY2(found, button);
    found->click();
}

} // namespace

class TestBotWorkspaceController : public QObject {
    Q_OBJECT

    testing::StoreFixture f;
    // Owns the host page as a child widget, and is declared after `f` so that it is destroyed
    // before the store.
    std::unique_ptr<QWidget> window;
    QWidget* page = nullptr;
    ui::BotWorkspaceController* controller = nullptr;
    // What the fake service answers.
    Json payload;
    // Answer to the light read of /api/bots/remote. It is separate from the remote inside
    // `payload`, so a test can let the light read report something newer than the full one.
    Json remote;
    // Broker lists by account id; an account without an entry gets an empty list.
    QHash<QString, Json> symbols;
    // Delay of the broker reply in milliseconds by account id. It runs in real time, not on the
    // test clock.
    QHash<QString, int> symbolsDelay;
    // Answer to a posted command. Once set it serves every later command in the test; unset, the
    // reply is a 200 with "Queued for MT5."
    std::optional<ScriptedReply> remotePost;
    // Answers to a POST on /api/bots, used up from the front, one for each request.
    QList<ScriptedReply> botsPosts;
    // Counts the GETs alone. reads("/api/bots/remote") would also include commands posted to that
    // path.
    int remoteReads = 0;

    // The handler reads the members at request time, so changing them between two reads is enough
    // to change the next answer.
    void serve()
    {
        f.fake.onRequest([this](const RecordedRequest& request) -> std::optional<ScriptedReply> {
            if (request.method == "GET" && request.path == QLatin1String("/api/bots")) {
                return ScriptedReply::json(200, models::encodeJson(payload));
            }
            if (request.method == "GET" && request.path == QLatin1String("/api/bots/remote")) {
                ++remoteReads;
                return ScriptedReply::json(200, models::encodeJson(remote));
            }
            if (request.method == "GET" && request.path == QLatin1String("/api/broker-symbols")) {
                const QString account = request.queryValue(QStringLiteral("accountId"));
                ScriptedReply reply = ScriptedReply::json(
                    200, models::encodeJson(symbols.value(account, controllerJson(R"({"symbols":[]})"))));
                // Holding back one account's reply lets a test switch accounts while that request
                // is still running.
                reply.headDelayMs = symbolsDelay.value(account, 0);
                return reply;
            }
            if (request.method == "POST" && request.path == QLatin1String("/api/bots/remote")) {
                return remotePost.value_or(ScriptedReply::json(200, R"({"message":"Queued for MT5."})"));
            }
            // The emptiness check has to come first, because takeFirst() requires a non-empty
            // list. Without a queued reply the request gets no scripted answer.
            if (request.method == "POST" && request.path == QLatin1String("/api/bots") && !botsPosts.isEmpty()) {
                return botsPosts.takeFirst();
            }
            return std::nullopt;
        });
    }

    // Does not wait for the first reads, so a test can inspect the state in between. Calling it
    // again within a test destroys the former window and its page.
    void open(const QString& botId, bool active = true)
    {
        window = std::make_unique<QWidget>();
        window->resize(900, 700);
        page = new QWidget(window.get());
        controller = new ui::BotWorkspaceController(
            page, *f.store, {.botId = botId, .active = active, .lifecycle = f.lifecycle.get()});
        window->show();
    }

    // Returns the outcome instead of asserting it, so a QVERIFY at the call site ends the test
    // itself and not just this helper.
    bool openLoaded(const QString& botId)
    {
        open(botId);
        return QTest::qWaitFor([this] { return !controller->loading() && !controller->contractsLoading(); });
    }

    // Counts requests of every method to the path, so a POST to /api/bots adds to it too.
    qsizetype reads(const char* path) const { return f.fake.requestsTo(path).size(); }

    // Starts a command; the task runs on its own.
    void send(const char* action) { auto sending = controller->_send(QString::fromLatin1(action)); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }

    void init()
    {
        f.reset();
        payload = controllerPayload("orvane-semi-auto");
        // Matches the remote inside the payload, so a light read changes nothing unless a test
        // edits it.
        remote = controllerJson(R"({"paired":true,"command":{"status":"applied"}})");
        // Qt Test runs all tests on one object, so whatever the previous test left in these
        // members has to be cleared here.
        symbols.clear();
        symbolsDelay.clear();
        symbols.insert(QStringLiteral("acc-1"), controllerJson(R"({"symbols":[
            {"name":"XAUUSD","base":"XAU","quote":"USD","tradeMode":4},
            {"name":"EURUSD","base":"EUR","quote":"USD","tradeMode":4}]})"));
        remotePost.reset();
        botsPosts.clear();
        remoteReads = 0;
        serve();
        f.signIn(QStringLiteral("acc-1"));
    }

    void cleanup()
    {
        window.reset();
        controller = nullptr;
        page = nullptr;
        // The source of command ids is not part of the fixture, so f.reset() in init() is not
        // relied on for it.
        workspace::resetCommandIdSourceForTests();
    }

    // --- Reads and polls ---------------------------------------------------------

    void pollsFasterWhileWaiting()
    {
        // A pending suite is what calls for the 1-second step at first.
        payload["suites"] = Json::array({{{"accountId", "acc-1"}, {"pending", true}}});
        QVERIFY(openLoaded(QStringLiteral("orvane-semi-auto")));
        QCOMPARE(controller->accountId(), QStringLiteral("acc-1"));
        QCOMPARE(controller->scheduledDelay(), std::optional<qint64>(1000));
        QCOMPARE(reads("/api/bots"), 1);
        f.clock->advance(1000);
        QTRY_COMPARE(reads("/api/bots"), 2);
        QTRY_VERIFY(!controller->polling());

        // The suite settles while the installation is being removed: every 5 s.
        payload["suites"][0]["pending"] = false;
        // Both edits are needed: as long as the suite is pending, the 1-second step would hide the
        // 5-second one.
        payload["licenses"][0]["installation"]["phase"] = "removing";
        f.clock->advance(1000);
        QTRY_VERIFY(!controller->polling());
        QTRY_COMPARE(controller->scheduledDelay(), std::optional<qint64>(5000));
        const qsizetype before = reads("/api/bots");
        // 4999 ms must bring no read and one more millisecond must bring it, which pins the delay
        // at exactly 5000 ms.
        f.clock->advance(4999);
        QCOMPARE(reads("/api/bots"), before);
        f.clock->advance(1);
        QTRY_COMPARE(reads("/api/bots"), before + 1);
        QTRY_VERIFY(!controller->polling());

        // An in-flight command polls every second again; leaving it runs 15 s.
        payload["licenses"][0]["installation"]["phase"] = "ready";
        // The new status reaches the controller with the next full read, so the clock first has to
        // run through the 5 seconds still scheduled.
        payload["licenses"][0]["remote"]["command"]["status"] = "requested";
        f.clock->advance(5000);
        QTRY_COMPARE(controller->scheduledDelay(), std::optional<qint64>(1000));
    }

    void noTimerWhereNothingShouldPoll()
    {
        // Inactive: no timer; turning active polls at once.
        open(QStringLiteral("orvane-semi-auto"), false);
        // An inactive page still loads once; what it lacks is the timer.
        QTRY_VERIFY(!controller->loading());
        QVERIFY(!controller->scheduledDelay());
        const qsizetype before = reads("/api/bots");
        controller->setActive(true);
        // Either kind of poll satisfies this, light or full, so both counts are added.
        QTRY_VERIFY(reads("/api/bots/remote") + reads("/api/bots") > before);
        QTRY_VERIFY(controller->scheduledDelay());

        // In the background the timer stops; coming back polls at once.
        f.lifecycle->setState(platform::AppLifecycle::State::hidden);
        QVERIFY(!controller->scheduledDelay());
        // Coming back to the foreground must cause exactly one light read, without the clock
        // moving.
        const int light = remoteReads;
        f.lifecycle->setState(platform::AppLifecycle::State::resumed);
        QTRY_COMPARE(remoteReads, light + 1);
        QTRY_VERIFY(controller->scheduledDelay());

        // Removal stops everything.
        controller->dispose();
        QVERIFY(!controller->scheduledDelay());
        f.clock->advance(60'000);

        // Tessary has its own page: never a timer here.
        open(QStringLiteral("tessary"));
        QTRY_VERIFY(!controller->loading());
        QVERIFY(!controller->scheduledDelay());
    }

    // The page opens on preview data and must stay silent on the network: no read, no timer and no
    // command.
    void sampleWorkspaceSendsNothing()
    {
        f.reset();
        serve();
        f.store->startPreview();
        f.store->updateResource(QStringLiteral("bots"), payload);
        f.fake.clearRequests();
        open(QStringLiteral("orvane-semi-auto"));
        // No sign-in chose an account here; acc-1 is the first account in the payload.
        QCOMPARE(controller->accountId(), QStringLiteral("acc-1"));
        QTRY_VERIFY(!controller->loading());
        QVERIFY(!controller->scheduledDelay());
        // Pause needs no confirmation dialog, so silence here cannot come from a dialog that waits
        // for an answer.
        send("pause");
        QTest::qWait(50);
        QVERIFY(f.fake.requests().isEmpty());
    }

    // A poll that falls due under another dialog is skipped, but the timer is set again. Were it
    // dropped instead, the page would stop refreshing after the dialog closes.
    void coveredPageKeepsItsTimer()
    {
        QVERIFY(openLoaded(QStringLiteral("orvane-semi-auto")));
        const qsizetype before = f.fake.requests().size();
        // Lives on the stack with `window` as its parent, and goes out of scope before cleanup()
        // deletes the window, so it is destroyed once.
        QDialog cover(window.get());
        cover.open();
        f.clock->advance(15'000);
        QTest::qWait(50);
        QCOMPARE(f.fake.requests().size(), before);
        QCOMPARE(controller->scheduledDelay(), std::optional<qint64>(15'000));
        cover.close();
        f.clock->advance(15'000);
        // One light read in total: the tick under the dialog sent nothing, and the first one after
        // closing did.
        QTRY_COMPARE(remoteReads, 1);
    }

    void lightPollWithinAMinute()
    {
        QVERIFY(openLoaded(QStringLiteral("orvane-semi-auto")));
        // Differs from the payload's remote in both lastSeen and the command status, so the merge
        // into the store can be recognised.
        remote = controllerJson(R"({"paired":true,"lastSeen":42,"command":{"status":"delivered"}})");
        const Json stored = *f.store->resource(QStringLiteral("bots"))->data;
        f.clock->advance(15'000);
        QTRY_COMPARE(remoteReads, 1);
        const QList<RecordedRequest> light = f.fake.requestsTo("/api/bots/remote");
        // The light read asks by record id, not by bot id.
        QCOMPARE(light.last().queryValue(QStringLiteral("id")), QString::fromLatin1(botRecordId));
        QCOMPARE(reads("/api/bots"), 1);
        // The light answer replaces the remote inside the stored bots payload, so readers of the
        // store see it without a full read.
        QTRY_VERIFY(models::sameJson(
            f.store->resource(QStringLiteral("bots"))->data->at("licenses").at(0).at("remote"), remote));
        // The earlier payload object is left as it was.
        QVERIFY(models::isText(stored["licenses"][0]["remote"]["command"]["status"], "applied"));
        // A delivered command polls every second; a minute after the full read it reads everything.
        QTRY_COMPARE(controller->scheduledDelay(), std::optional<qint64>(1000));
        // Set before the next step, so the read 1 second later already finds the command settled
        // and the delay returns to 15 seconds.
        remote["command"]["status"] = "applied";
        // Counted from the full read at 0 s, the first light read came at 15 s and these steps add
        // reads at 16, 31 and 46 s, which makes four. The next tick falls at 61 s, past the
        // minute, and is therefore a full read.
        for (const qint64 step : {1'000, 15'000, 15'000}) {
            f.clock->advance(step);
            QTRY_VERIFY(!controller->polling());
        }
        QCOMPARE(remoteReads, 4);
        QCOMPARE(controller->scheduledDelay(), std::optional<qint64>(15'000));
        QCOMPARE(reads("/api/bots"), 1);
        f.clock->advance(15'000);
        QTRY_COMPARE(reads("/api/bots"), 2);
    }

    void failuresKeepThePayload()
    {
        QVERIFY(openLoaded(QStringLiteral("orvane-semi-auto")));
        // Replaces the handler from serve(), so from here on only the light read gets a scripted
        // answer, and that one fails.
        f.fake.onRequest([](const RecordedRequest& request) -> std::optional<ScriptedReply> {
            if (request.path == QLatin1String("/api/bots/remote")) {
                return ScriptedReply::json(503, R"({"error":"Bots are resting."})");
            }
            return std::nullopt;
        });
        f.clock->advance(15'000);
        QTRY_COMPARE(controller->displayedMessage(),
                     std::optional<QString>(QStringLiteral("Bot confirmation could not be refreshed: Bots are resting.")));
        // A failed refresh shows a message but keeps the record already loaded.
        QVERIFY(controller->botRecord());

        // A 401 on a full read ends the session.
        f.fake.onRequest([](const RecordedRequest& request) -> std::optional<ScriptedReply> {
            if (request.path == QLatin1String("/api/bots")) {
                return ScriptedReply::json(401, R"({"error":"Sign in again."})");
            }
            return std::nullopt;
        });
        // Calls the full read directly instead of waiting for the clock. The 503 above left the
        // session alone; a 401 must end it.
        auto loading = controller->_load();
        QTRY_VERIFY(!f.store->signedIn());
    }

    // --- Contracts ---------------------------------------------------------------

    void contracts_data()
    {
        // Each row gives a broker reply and what should become of it: the names offered, the
        // symbol chosen and the notice, where an empty string stands for none. The saved draft has
        // XAUUSD in every row.
        QTest::addColumn<QString>("botId");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("notice");
        const QString gold = QStringLiteral(R"({"name":"XAUUSD","base":"XAU","quote":"USD","tradeMode":4})");
        const QString gold2 = QStringLiteral(R"({"name":"XAUUSD.m","base":"XAU","quote":"USD","tradeMode":4})");
        // Trade mode 0 marks the contract that must be dropped from the offered list; the gold
        // entries use 4.
        const QString closed = QStringLiteral(R"({"name":"GBPUSD","base":"GBP","quote":"USD","tradeMode":0})");
        // The saved XAUUSD is not in the reply and GBPUSD is dropped, so XAUUSD.m is the sole gold
        // contract left and takes the place of the saved name.
        QTest::newRow("one gold contract is chosen")
            << QStringLiteral("orvane-semi-auto")
            << QStringLiteral(R"({"symbols":[%1,%2]})").arg(gold2, closed) << QStringList{QStringLiteral("XAUUSD.m")}
            << QStringLiteral("XAUUSD.m") << QString();
        // With two candidates there is no automatic choice, and the saved XAUUSD is not kept
        // either because the list does not contain it.
        QTest::newRow("two gold contracts leave the choice empty")
            << QStringLiteral("orvane-semi-auto") << QStringLiteral(R"({"symbols":[%1,%2]})").arg(gold2, gold2)
            << QStringList{QStringLiteral("XAUUSD.m"), QStringLiteral("XAUUSD.m")} << QString() << QString();
        QTest::newRow("the saved contract stays")
            << QStringLiteral("orvane-semi-auto") << QStringLiteral(R"({"symbols":[%1,%2]})").arg(gold, gold2)
            << QStringList{QStringLiteral("XAUUSD"), QStringLiteral("XAUUSD.m")} << QStringLiteral("XAUUSD") << QString();
        // An empty list does not clear the saved symbol. The notice is what blocks saving.
        QTest::newRow("empty list") << QStringLiteral("orvane-semi-auto") << QStringLiteral(R"({"symbols":[%1]})").arg(closed)
                                    << QStringList{} << QStringLiteral("XAUUSD")
                                    << QStringLiteral("No tradable contracts are available. Check this account\u2019s MT5 "
                                                      "connection.");
        // The contract is still listed and selected, yet the stale flag alone makes the list not
        // ready.
        QTest::newRow("stale list") << QStringLiteral("orvane-semi-auto")
                                    << QStringLiteral(R"({"stale":true,"symbols":[%1]})").arg(gold)
                                    << QStringList{QStringLiteral("XAUUSD")} << QStringLiteral("XAUUSD")
                                    << QStringLiteral("The broker contract list is out of date. Refresh before saving.");
        // Both gold contracts are tradable, but for this bot the offer narrows to the one named in
        // "mapped", which also replaces the saved XAUUSD.
        QTest::newRow("quick scalp keeps the mapped gold contract")
            << QStringLiteral("orvane-quick-scalp")
            << QStringLiteral(R"({"quickScalpGoldOnly":true,"mapped":"XAUUSD.m","symbols":[%1,%2]})").arg(gold, gold2)
            << QStringList{QStringLiteral("XAUUSD.m")} << QStringLiteral("XAUUSD.m") << QString();
        // Same bot without the "quickScalpGoldOnly" flag: even a mapped, tradable contract is not
        // offered, and the saved name stays next to the notice.
        QTest::newRow("quick scalp without the gold rule")
            << QStringLiteral("orvane-quick-scalp") << QStringLiteral(R"({"mapped":"XAUUSD","symbols":[%1]})").arg(gold)
            << QStringList{} << QStringLiteral("XAUUSD")
            << QStringLiteral("The account\u2019s approved Gold/USD contract could not be verified. Check its MT5 "
                              "connection and refresh.");
    }

    void contracts()
    {
        QFETCH(QString, botId);
        QFETCH(QString, reply);
        QFETCH(QStringList, names);
        QFETCH(QString, symbol);
        QFETCH(QString, notice);
        // Built anew for the row's bot, because the record and the company default are both tied
        // to the bot id.
        payload = controllerPayload(botId.toUtf8().constData());
        symbols.insert(QStringLiteral("acc-1"), models::decodeJson(reply.toUtf8()));
        QVERIFY(openLoaded(botId));
        QStringList got;
        for (const Json& contract : controller->contracts()) {
            got.append(models::textValue(contract, "name"));
        }
        QCOMPARE(got, names);
        QCOMPARE(controller->symbol(), symbol);
        QCOMPARE(controller->contractsNotice().value_or(QString()), notice);
        // Ready means that there is no notice. A symbol alone is not enough, as the rows with an
        // empty and a stale list show.
        QCOMPARE(controller->contractsReady(), notice.isEmpty());
        const RecordedRequest read = f.fake.requestsTo("/api/broker-symbols").last();
        // The product parameter goes out for this one bot alone; for the other the query value is
        // empty.
        QCOMPARE(read.queryValue(QStringLiteral("product")),
                 botId == QLatin1String("orvane-quick-scalp") ? botId : QString());
    }

    void accountChangeDropsTheOldContracts()
    {
        // Keeps the first account's reply under way while the account changes.
        symbolsDelay.insert(QStringLiteral("acc-1"), 400);
        symbols.insert(QStringLiteral("acc-2"), controllerJson(R"({"symbols":[
            {"name":"XAUUSD.x","base":"XAU","quote":"USD","tradeMode":4}]})"));
        open(QStringLiteral("orvane-semi-auto"));
        QTRY_VERIFY(!controller->loading());
        QVERIFY(controller->contractsLoading());
        const int generation = controller->generation();
        controller->_selectAccount(QStringLiteral("acc-2"));
        // The generation rises by one with the switch, which marks off what belongs to the former
        // account.
        QCOMPARE(controller->generation(), generation + 1);
        QCOMPARE(f.store->accountId(), QStringLiteral("acc-2"));
        QCOMPARE(f.store->selectedBot(), QStringLiteral("orvane-semi-auto"));
        // Checked without waiting: the old symbol has to go at once, not when the new list
        // arrives.
        QVERIFY(controller->symbol().isEmpty());
        QTRY_VERIFY(controller->contractsReady());
        QCOMPARE(controller->symbol(), QStringLiteral("XAUUSD.x"));
        // The first account's reply arrives later and is dropped.
        QTest::qWait(600);
        // The late list holds two contracts and the new one a single contract, so a size of 1
        // shows that the late reply was not taken over.
        QCOMPARE(controller->contracts().size(), std::size_t(1));
        QCOMPARE(controller->symbol(), QStringLiteral("XAUUSD.x"));
        QCOMPARE(controller->accountId(), QStringLiteral("acc-2"));
    }

    void savedConfigurationAndSchema()
    {
        // Revision 0 takes the company default's timeframe and settings.
        payload = controllerPayload("orvane-quick-scalp", 0);
        // A timeframe on the record itself, outside a draft, must not win over the company
        // default's H1.
        payload["licenses"][0]["timeframe"] = "W1";
        // Filled in before the page opens, so that timeframe and settings can be checked right
        // away, before the first read has ended.
        f.store->updateResource(QStringLiteral("bots"), payload);
        open(QStringLiteral("orvane-quick-scalp"));
        QCOMPARE(controller->timeframe(), QStringLiteral("H1"));
        QCOMPARE(controller->settingsValues()["TP_Value"], Json(25));
        QTRY_VERIFY(!controller->loading());

        // A saved timeframe outside the seven reads as M1; the schema groups the keys.
        payload = controllerPayload("orvane-quick-scalp");
        payload["licenses"][0]["draft"]["timeframe"] = "W1";
        // Each key falls into a different group, and the expected list follows the order of the
        // keys given here.
        payload["licenses"][0]["draft"]["settings"] = {
            {"GridStepPips", 30}, {"SL_Value", 80}, {"ShowPanel", true}, {"StartingLots", 0.01}};
        auto loading = controller->_load();
        QTRY_COMPARE(controller->revision(), qint64(3));
        QCOMPARE(controller->timeframe(), QStringLiteral("M1"));
        QStringList groups;
        for (const Json& field : controller->settingsSchema()) {
            groups.append(models::textValue(field, "name") + QLatin1Char('=') + models::textValue(field, "group"));
        }
        QCOMPARE(groups, (QStringList{QStringLiteral("GridStepPips=Optional grid"),
                                      QStringLiteral("SL_Value=Basket protection"),
                                      QStringLiteral("ShowPanel=Display & alerts"),
                                      QStringLiteral("StartingLots=Account & calculation")}));
        // The payload carries no bot names, so the title cannot come from it.
        QCOMPARE(controller->title(), QStringLiteral("ORVANE Quick Scalp"));
    }

    // --- Commands ----------------------------------------------------------------

    void startAfterTheRevisionMovedSendsNothing()
    {
        QVERIFY(openLoaded(QStringLiteral("orvane-semi-auto")));
        // Start opens a confirmation first, and the revision has to be checked again after it: it
        // is 3 when the dialog opens and 4 when the user confirms. Sending at that point would
        // start settings the user has not reviewed.
        send("start");
        QDialog* dialog = controllerDialog("confirm-action-dialog");
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Start ORVANE Semi Auto?"));
        Json moved = payload;
        moved["licenses"][0]["draft"]["revision"] = 4;
        // Writes to the store directly, as a read finishing behind the open dialog would.
        f.store->updateResource(QStringLiteral("bots"), moved);
        controllerClick(dialog, "confirm-action-confirm");
        QTRY_COMPARE(controller->message(),
                     std::optional<QString>(QStringLiteral("Settings changed. Review the current account again.")));
        QTest::qWait(50);
        // Light reads use the same path, so the check is on the method and not on the number of
        // requests.
        for (const RecordedRequest& request : f.fake.requestsTo("/api/bots/remote")) {
            QCOMPARE(request.method, QByteArray("GET"));
        }
    }

    void pauseGoesWithoutReview()
    {
        QVERIFY(openLoaded(QStringLiteral("orvane-semi-auto")));
        send("pause");
        QTRY_COMPARE(controller->message(), std::optional<QString>(QStringLiteral("Queued for MT5.")));
        // Asked after the reply has arrived: the command went out and still no confirmation is
        // open.
        QVERIFY(!controllerDialog("confirm-action-dialog", 50));
        QList<RecordedRequest> posts;
        for (const RecordedRequest& request : f.fake.requestsTo("/api/bots/remote")) {
            if (request.method == "POST") {
                posts.append(request);
            }
        }
        QCOMPARE(posts.size(), 1);
        const Json body = models::decodeJson(posts.front().body);
        QStringList keys;
        for (auto it = body.begin(); it != body.end(); ++it) {
            keys.append(QString::fromStdString(it.key()));
        }
        // The order of the keys is checked too. It is not alphabetical, so this relies on a Json
        // type that keeps the order of insertion.
        QCOMPARE(keys, (QStringList{QStringLiteral("id"), QStringLiteral("revision"), QStringLiteral("action"),
                                    QStringLiteral("confirm"), QStringLiteral("requestId")}));
        QCOMPARE(body["id"], Json(botRecordId));
        QCOMPARE(body["revision"], Json(3));
        QCOMPARE(body["action"], Json("pause"));
        // 36 characters is the length of a UUID written with hyphens.
        QCOMPARE(body["requestId"].get<std::string>().size(), std::size_t(36));
        // The reload follows the command.
        QTRY_COMPARE(reads("/api/bots"), 2);
        QTRY_VERIFY(!controller->busy());
    }

    void failedResumeIsNeverResent()
    {
        QVERIFY(openLoaded(QStringLiteral("orvane-semi-auto")));
        // Stays in force for the whole test, so a repeated command would be answered as well and
        // show up in the count below.
        remotePost = ScriptedReply::json(503, R"({"error":"MT5 is not reachable right now."})");
        send("resume");
        QDialog* dialog = controllerDialog("confirm-action-dialog");
        QVERIFY(dialog);
        controllerClick(dialog, "confirm-action-confirm");
        QTRY_COMPARE(controller->message(),
                     std::optional<QString>(QStringLiteral("MT5 is not reachable right now.")));
        // The first read plus one reload: a failed command is followed by a full read too, since
        // its outcome on the MT5 side is unclear to the page.
        QTRY_COMPARE(reads("/api/bots"), 2);
        QTRY_VERIFY(!controller->busy());
        // Five steps of 15 seconds make 75 seconds, more than the minute after which a full read
        // is due, so both kinds of poll get their chance to resend. The short wait lets each
        // step's requests run.
        for (int i = 0; i < 5; ++i) {
            f.clock->advance(15'000);
            QTest::qWait(20);
        }
        int posts = 0;
        for (const RecordedRequest& request : f.fake.requestsTo("/api/bots/remote")) {
            posts += request.method == "POST" ? 1 : 0;
        }
        QCOMPARE(posts, 1);
    }

    // Where the surrounding window provides a setup action, install and revoke open it instead of
    // sending a command.
    void accountAppInstallOpensSetUp()
    {
        // Does not use open(), because the flow actions have to be in the window before the
        // controller is created on its page.
        window = std::make_unique<QWidget>();
        int setups = 0;
        auto* flows = new ui::OriginalFlowActions(window.get(), {.openSetup = [&setups] { ++setups; }});
        Q_UNUSED(flows);
        page = new QWidget(window.get());
        controller = new ui::BotWorkspaceController(page, *f.store, {.botId = QStringLiteral("orvane-semi-auto"),
                                                                     .lifecycle = f.lifecycle.get()});
        window->show();
        QTRY_VERIFY(!controller->loading());
        send("install");
        send("revoke");
        // Compared without waiting: both commands must reach the callback straight away, one call
        // each.
        QCOMPARE(setups, 2);
        QVERIFY(!controllerDialog("confirm-action-dialog", 50));
        for (const RecordedRequest& request : f.fake.requests()) {
            QVERIFY(request.method != "POST");
        }
    }

    // --- Settings apply ----------------------------------------------------------

    void applyNeedsAListedContract()
    {
        // The draft still names XAUUSD, but the broker lists nothing, and a saved name alone is
        // not enough to apply.
        symbols.insert(QStringLiteral("acc-1"), controllerJson(R"({"symbols":[]})"));
        QVERIFY(openLoaded(QStringLiteral("orvane-semi-auto")));
        bool answer = true;
        answer = testing::awaitTask(controller->_apply(Json::object(), 3));
        QVERIFY(!answer);
        QCOMPARE(controller->message(),
                 std::optional<QString>(QStringLiteral("Choose an exact broker contract before saving.")));
        // A stale base revision is refused before anything else.
        answer = testing::awaitTask(controller->_apply(Json::object(), 2));
        QVERIFY(!answer);
        QCOMPARE(controller->message(),
                 std::optional<QString>(QStringLiteral(
                     "Saved settings changed. Your edits are kept; review the latest settings before applying.")));
        // The one request is the initial load, so both refusals happened before anything was sent.
        QVERIFY(f.fake.requestsTo("/api/bots").size() == 1);
    }

    void applyThroughTheLiveSuite()
    {
        // The suite has this bot selected and reports that it can take new settings, which
        // together lead to "configure-suite" in the request below.
        payload["suites"] = Json::array(
            {{{"accountId", "acc-1"}, {"selected", "orvane-semi-auto"}, {"settingsUpdateReady", true}}});
        QVERIFY(openLoaded(QStringLiteral("orvane-semi-auto")));
        botsPosts.append(ScriptedReply::json(
            200, R"({"id":"p1","revision":4,"application":"requested","message":"Settings sent to the suite."})"));
        // Edited after loading and before applying: the controller still holds revision 3, which
        // matches the base passed in, while the reload after the POST finds the 4 that the reply
        // announced.
        payload["licenses"][0]["draft"]["revision"] = 4;
        const bool answer = testing::awaitTask(controller->_apply(controllerJson(R"({"StartingLots":0.02})"), 3));
        QVERIFY(answer);
        // With a live suite the settings go out without the flat-account confirmation that a bot
        // without a suite requires.
        QVERIFY(!controllerDialog("flat-settings-dialog", 50));
        QList<RecordedRequest> posts;
        for (const RecordedRequest& request : f.fake.requestsTo("/api/bots")) {
            if (request.method == "POST") {
                posts.append(request);
            }
        }
        QCOMPARE(posts.size(), 1);
        const Json body = models::decodeJson(posts.front().body);
        QCOMPARE(body["action"], Json("configure-suite"));
        QCOMPARE(body["product"], Json("orvane-semi-auto"));
        // Symbol and timeframe come from the controller's current choice; the values passed to
        // _apply() hold just StartingLots.
        QCOMPARE(body["symbol"], Json("XAUUSD"));
        QCOMPARE(body["timeframe"], Json("M15"));
        QCOMPARE(controller->message(), std::optional<QString>(QStringLiteral("Settings sent to the suite.")));
    }

    void applyResults_data()
    {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<qint64>("reloaded");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QString>("message");
        // The reply announces revision 4, but the reload still shows 3. The save is reported, yet
        // the answer is false because the new revision has not been seen.
        QTest::newRow("reload still shows the old revision") << QStringLiteral("orvane-semi-auto") << qint64(3)
                                                             << false << QStringLiteral("Settings saved.");
        // Saved and confirmed by the reload, but the suite runs another bot, so the message tells
        // the user to select this one.
        QTest::newRow("another bot is selected") << QStringLiteral("orvane-quick-scalp") << qint64(4) << true
                                                 << QStringLiteral("Settings saved for this Bot. Select it when you "
                                                                   "want to use it.");
    }

    void applyResults()
    {
        QFETCH(QString, selected);
        QFETCH(qint64, reloaded);
        QFETCH(bool, answer);
        QFETCH(QString, message);
        // Without "settingsUpdateReady" the settings are saved and not sent to the suite, hence
        // the plain "configure" below.
        payload["suites"] = Json::array({{{"accountId", "acc-1"}, {"selected", selected.toStdString()}}});
        QVERIFY(openLoaded(QStringLiteral("orvane-semi-auto")));
        botsPosts.append(ScriptedReply::json(200, R"({"id":"p1","revision":4})"));
        payload["licenses"][0]["draft"]["revision"] = reloaded;
        QCOMPARE(testing::awaitTask(controller->_apply(Json::object(), 3)), answer);
        // Compares just the beginning, since the message may go on after the expected sentence.
        QCOMPARE(controller->message().value_or(QString()).left(message.size()), message);
        // Index 0 is the initial load and index 1 the POST; the reload comes after it.
        const Json body = models::decodeJson(f.fake.requestsTo("/api/bots").at(1).body);
        QCOMPARE(body["action"], Json("configure"));
        QVERIFY(!body.contains("requestId"));
    }

    void flatAccountConfirmation()
    {
        // A paired bot without a suite applies at once, after the flat-account confirmation.
        QVERIFY(openLoaded(QStringLiteral("orvane-semi-auto")));
        // Shared between the test and the coroutine, so the result has a valid place for as long
        // as either needs it. An empty optional means "not finished yet", which is different from
        // an answer of false.
        auto done = std::make_shared<std::optional<bool>>();
        // Takes the controller and the result as parameters and captures nothing. Parameters are
        // copied into the coroutine frame, whereas captures would live in the lambda object.
        // Running it this way leaves the test free to operate the dialog while _apply() waits.
        const auto applying = [](ui::BotWorkspaceController* c, std::shared_ptr<std::optional<bool>> out)
            -> QCoro::Task<void> {
            QCoro::Task<bool> applied = c->_apply(Json::object(), 3);
            *out = co_await std::move(applied);
        };
        applying(controller, done);
        QDialog* flat = controllerDialog("flat-settings-dialog");
        QVERIFY(flat);
        controllerClick(flat, "flat-settings-keep");
        QTRY_VERIFY(done->has_value());
        // Declining gives false and leaves no message, because nothing went wrong.
        QVERIFY(!**done);
        QVERIFY(!controller->message());

        // Confirmed, but the account changed meanwhile: nothing is sent.
        done->reset();
        // The optional was emptied just before, through the shared pointer; otherwise the wait
        // below would pass on the first answer.
        applying(controller, done);
        flat = controllerDialog("flat-settings-dialog");
        QVERIFY(flat);
        flat->findChild<QCheckBox*>(QStringLiteral("flat-settings-tick"))->setChecked(true);
        // Changes the account while the dialog is open, so the confirmation given next belongs to
        // a state that no longer applies.
        f.store->setAccount(QStringLiteral("acc-2"));
        QCOMPARE(controller->accountId(), QStringLiteral("acc-2"));
        controllerClick(flat, "flat-settings-apply");
        QTRY_VERIFY(done->has_value());
        QVERIFY(!**done);
        QCOMPARE(controller->message(),
                 std::optional<QString>(QStringLiteral("Account or settings changed. Review again.")));
        for (const RecordedRequest& request : f.fake.requestsTo("/api/bots")) {
            QCOMPARE(request.method, QByteArray("GET"));
        }
    }

    void liveExitReviewAfterTheRevisionMoved()
    {
        payload = controllerPayload("orvane-quick-scalp");
        // The suite can take exit changes live, and "ownBook" is not zero. This is the setup in
        // which applying leads to a review sheet instead of the flat-account dialog.
        payload["suites"] = Json::array({{{"accountId", "acc-1"},
                                          {"selected", "orvane-quick-scalp"},
                                          {"settingsUpdateReady", true},
                                          {"liveSettingsReady", true},
                                          {"ownBook", 2}}});
        symbols.insert(QStringLiteral("acc-1"), controllerJson(R"({"quickScalpGoldOnly":true,"mapped":"XAUUSD",
            "symbols":[{"name":"XAUUSD","base":"XAU","quote":"USD","tradeMode":4}]})"));
        QVERIFY(openLoaded(QStringLiteral("orvane-quick-scalp")));
        // The sole queued answer: a 428 asks for a review before the change is accepted.
        botsPosts.append(ScriptedReply::json(428, R"({"error":"These exits reach the open basket."})"));
        auto done = std::make_shared<std::optional<bool>>();
        const auto applying = [](ui::BotWorkspaceController* c, std::shared_ptr<std::optional<bool>> out)
            -> QCoro::Task<void> {
            QCoro::Task<bool> applied = c->_apply(controllerJson(R"({"TP_Value":30,"DisasterStop":true})"), 3);
            *out = co_await std::move(applied);
        };
        applying(controller, done);
        QDialog* sheet = controllerDialog("bot-sheet-dialog");
        QVERIFY(sheet);
        QVERIFY(!controllerDialog("flat-settings-dialog", 10));
        // The saved revision moves while the review is open.
        Json moved = payload;
        moved["licenses"][0]["draft"]["revision"] = 4;
        // The user is reviewing against revision 3 while the store moves to 4, so confirming must
        // be refused just as for a start command.
        f.store->updateResource(QStringLiteral("bots"), moved);
        controllerClick(sheet, "bot-sheet-true");
        QTRY_VERIFY(done->has_value());
        QVERIFY(!**done);
        QCOMPARE(controller->message(),
                 std::optional<QString>(QStringLiteral(
                     "Not sent. Your edits are kept, and the Bot keeps its current settings.")));
        int posts = 0;
        for (const RecordedRequest& request : f.fake.requestsTo("/api/bots")) {
            posts += request.method == "POST" ? 1 : 0;
        }
        // The one POST is the request answered with 428. Confirming the review must not add a
        // second.
        QCOMPARE(posts, 1);
    }

    // --- Change-over -------------------------------------------------------------

    void changeOver()
    {
        // The record of the bot to be replaced has no draft yet, so it offers no revision to send.
        Json old = {{"id", oldRecordId}, {"accountId", "acc-1"}, {"botId", "orvane-quick-scalp"}};
        payload["licenses"].push_back(old);
        QVERIFY(openLoaded(QStringLiteral("orvane-semi-auto")));
        // Despite its key, "botId" holds a record id here; that is how the controller finds the
        // old record in the payload.
        const Json installation = {{"botId", oldRecordId}, {"name", "ORVANE Quick Scalp"}};

        // Without a saved revision nothing happens.
        testing::awaitTask(controller->_replaceInstalledBot(installation));
        QVERIFY(!controllerDialog("confirm-action-dialog", 50));

        payload["licenses"][1]["draft"] = {{"revision", 7}};
        // The edit above reaches the controller only through a read, so one is run to its end
        // before the next attempt.
        testing::awaitTask(controller->_load());
        // A success without a "message" field, for which a dash is shown.
        remotePost = ScriptedReply::json(200, R"({"remote":{}})");
        // The task is kept in a variable, since it stays suspended while the dialog waits for an
        // answer.
        auto replacing = controller->_replaceInstalledBot(installation);
        QDialog* dialog = controllerDialog("confirm-action-dialog");
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Switch to ORVANE Semi Auto?"));
        controllerClick(dialog, "confirm-action-confirm");
        QTRY_COMPARE(controller->message(), std::optional<QString>(QStringLiteral("\u2014")));
        const Json body = models::decodeJson(f.fake.requestsTo("/api/bots/remote").last().body);
        QStringList keys;
        for (auto it = body.begin(); it != body.end(); ++it) {
            keys.append(QString::fromStdString(it.key()));
        }
        // The order counts here as well, and "flatConfirmed" must be present in addition to the
        // usual confirmation.
        QCOMPARE(keys, (QStringList{QStringLiteral("action"), QStringLiteral("id"), QStringLiteral("revision"),
                                    QStringLiteral("targetProduct"), QStringLiteral("requestId"),
                                    QStringLiteral("confirm"), QStringLiteral("flatConfirmed")}));
        // 7 is the revision of the old record, while the new bot's own draft is at 3: the command
        // addresses the bot being removed and names the new one as its target.
        QCOMPARE(body["revision"], Json(7));
        QCOMPARE(body["targetProduct"], Json("orvane-semi-auto"));
        QTRY_VERIFY(!controller->busy());

        // A failure shows its sentence and reads nothing again.
        const qsizetype loads = reads("/api/bots");
        remotePost = ScriptedReply::json(409, R"({"error":"MT5 has open positions on this account."})");
        replacing = controller->_replaceInstalledBot(installation);
        dialog = controllerDialog("confirm-action-dialog");
        QVERIFY(dialog);
        controllerClick(dialog, "confirm-action-confirm");
        QTRY_COMPARE(controller->message(),
                     std::optional<QString>(QStringLiteral("MT5 has open positions on this account.")));
        QTRY_VERIFY(!controller->busy());
        // Unlike a failed resume, which is followed by a reload, a refused change-over leaves the
        // loaded payload as it is.
        QCOMPARE(reads("/api/bots"), loads);
    }
};

VELK_TEST_MAIN(TestBotWorkspaceController)
#include "test_bot_workspace_controller.moc"
