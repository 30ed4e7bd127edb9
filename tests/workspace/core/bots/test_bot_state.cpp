/*
 * Checks the functions that turn bot, suite and settings JSON into the words and switches a user
 * sees, and the command ids sent with bot requests. Rows hold JSON as text, which is decoded,
 * handed to one function of the workspace library and compared with the expected columns. Time
 * comes from a manual clock that stays at 1,000,000 ms, so lease and last-seen limits can be
 * tested to the millisecond. Many rows hold competing facts on purpose, because the order in which
 * the functions weigh them is part of what is fixed here. The command id tests swap a global byte
 * source, which has to be restored before the next test runs.
 */
#include "tests/support/test_main.h"
#include "workspace/core/bots/bot_state.h"
#include "workspace/core/models/models.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/service/request_rules.h"

#include <QRegularExpression>
#include <QSet>
#include <QtTest>

using velk::Json;
using velk::platform::ManualClock;
namespace ws = velk::workspace;

namespace {

// Every "now" of this file.
constexpr qint64 botStateNow = 1'000'000;

// Rows go through the models' own decoder, so the spelling of a number survives into the test:
// further down, a revision written 3 and one written 3.0 lead to different results.
Json botStateJson(const QByteArray& text)
{
    return velk::models::decodeJson(text);
}

// A record of the remote channel: its installation phase, remote and bot.
QByteArray botStateRecord(const char* botId, const char* phase, const QByteArray& remote)
{
    // The parts are joined as plain text without escaping, so botId and phase must not contain
    // quotes, and remote must be a complete JSON value. With phase "queued" and remote "{}" the
    // end reads "installation":{"phase":"queued"},"remote":{}}. Rows that need remoteEnabled
    // absent or of another type write their JSON by hand.
    return QByteArray(R"({"botId":")") + botId + R"(","remoteEnabled":true,"installation":{"phase":")" + phase
           + R"("},"remote":)" + remote + "}";
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills the table for the
// slot without that ending, which then runs once for each row.
class TestBotState : public QObject {
    Q_OBJECT

    ManualClock clock{botStateNow};

private Q_SLOTS:
    // Qt Test calls this after each test function and each data row, also when a failed check has
    // returned early. A byte source set by one test therefore can't reach the next one.
    void cleanup() { ws::resetCommandIdSourceForTests(); }

    // Each row gives one record and expects both the text and the two power flags, so a change
    // that moves one without the other shows up. Column names and types must match the QFETCH and
    // QTEST calls of displayStatusAndPower.
    void displayStatusAndPower_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("canStart");
        QTest::addColumn<bool>("on");
        const char* qs = "orvane-quick-scalp";
        // The record has no remoteEnabled, so its remote part is ignored although it says paired
        // and disabled, and the enabled state gives "Running".
        QTest::newRow("without remote control the state decides")
            << QByteArray(R"({"state":"enabled","remote":{"paired":true,"disabled":true}})") << "Running" << false << false;
        // Two near misses in one row: remoteEnabled is the text "true" and not the boolean, and
        // the state has a trailing space. Neither is accepted, so the result is "Paused".
        QTest::newRow("without remote control, other state") << QByteArray(R"({"state":"running ","remoteEnabled":"true"})")
                                                             << "Paused" << false << false;
        // The installation phase is weighed before the remote's disabled flag; otherwise a bot
        // that is being removed would show the text for lost access.
        QTest::newRow("removing beats a disabled remote")
            << botStateRecord(qs, "removing", R"({"disabled":true,"paired":true})") << "Removing" << false << false;
        QTest::newRow("queued") << botStateRecord(qs, "queued", "{}") << "Queued" << false << false;
        QTest::newRow("removed phase") << botStateRecord(qs, "removed", R"({"paired":true})") << "Removed" << false << false;
        // A connection alone is not enough. Without paired the bot counts as not installed, and
        // both power flags stay false.
        QTest::newRow("not paired") << botStateRecord(qs, "ready", R"({"connected":true})") << "Not installed" << false << false;
        // A delivered command is still under way, so the text names the change and not the result.
        // Start is held back while the bot still counts as on.
        QTest::newRow("delivered protect")
            << botStateRecord(qs, "ready", R"({"paired":true,"connected":true,"command":{"status":"delivered","mode":"protect"}})")
            << "Pausing entries" << false << true;
        // There is no connected flag here, yet the text is "Starting" and not "Offline": a command
        // still in flight is weighed before the connection.
        QTest::newRow("requested active")
            << botStateRecord(qs, "ready", R"({"paired":true,"command":{"status":"requested","mode":"active"}})") << "Starting"
            << false << true;
        QTest::newRow("requested paused")
            << botStateRecord(qs, "ready", R"({"paired":true,"command":{"status":"requested","mode":"paused"}})") << "Stopping"
            << false << true;
        // After a refusal on a live connection the user may start again, and the bot still counts
        // as on because no pause was confirmed.
        QTest::newRow("rejected")
            << botStateRecord(qs, "ready", R"({"paired":true,"connected":true,"command":{"status":"rejected"}})")
            << "Needs attention" << true << true;
        // Like the requested rows, this one has no connection, and the expired command still
        // decides the text. Start stays unavailable.
        QTest::newRow("expired") << botStateRecord(qs, "ready", R"({"paired":true,"command":{"status":"expired"}})")
                                 << "Unconfirmed" << false << true;
        // A confirmed pause on a live connection is the case that turns "on" off and offers Start.
        QTest::newRow("orvane applied paused")
            << botStateRecord(qs, "ready", R"({"paired":true,"connected":true,"command":{"status":"applied","mode":"paused"}})")
            << "Paused" << true << false;
        // The remote part equals that of the row before and only the bot id differs. The engine
        // reports its connection here, while the power flags stay the same.
        QTest::newRow("engine applied paused online")
            << botStateRecord("velk-trade-engine", "ready",
                              R"({"paired":true,"connected":true,"command":{"status":"applied","mode":"paused"}})")
            << "Engine online" << true << false;
        QTest::newRow("engine applied paused offline")
            << botStateRecord("velk-trade-engine", "ready", R"({"paired":true,"command":{"status":"applied","mode":"paused"}})")
            << "Offline" << false << false;
        // Compare the engine row above: there an applied pause keeps "on" false while offline.
        // Here the applied command names no mode, so the bot still counts as on although it can't
        // be reached.
        QTest::newRow("offline") << botStateRecord(qs, "ready", R"({"paired":true,"command":{"status":"applied"}})")
                                 << "Offline" << false << true;
        QTest::newRow("no answer yet") << botStateRecord(qs, "ready", R"({"paired":true,"connected":true})") << "Awaiting Bot"
                                       << true << true;
        QTest::newRow("protect applied")
            << botStateRecord(qs, "ready", R"({"paired":true,"connected":true,"command":{"status":"applied","mode":"protect"}})")
            << "Protection only" << true << true;
        // The lease ends at 1,000,001 and the clock shows 1,000,000, so one millisecond is left.
        // That is enough for "Running", and Start is not offered.
        QTest::newRow("active within the lease")
            << botStateRecord(qs, "ready",
                              R"({"paired":true,"connected":true,"entryLeaseUntil":1000001,"command":{"status":"applied","mode":"active"}})")
            << "Running" << false << true;
        // The lease end equals the clock, and the end itself no longer counts. The applied mode is
        // still active, but the text falls back to "Protection only" and Start is offered again.
        QTest::newRow("active at the lease's millisecond")
            << botStateRecord(qs, "ready",
                              R"({"paired":true,"connected":true,"entryLeaseUntil":1000000.0,"command":{"status":"applied","mode":"active"}})")
            << "Protection only" << true << true;
        // A missing lease is treated like one that has run out, so an active mode alone doesn't
        // make the bot "Running".
        QTest::newRow("active without a lease")
            << botStateRecord(qs, "ready", R"({"paired":true,"connected":true,"command":{"status":"applied","mode":"active"}})")
            << "Protection only" << true << true;
        QTest::newRow("installing is not ready")
            << botStateRecord(qs, "installing", R"({"paired":true,"connected":true})") << "Installing" << false << false;
        // Valid JSON of the wrong kind must not fail. An array has none of the fields, so the
        // defaults apply: "Paused", with no power flag set.
        QTest::newRow("not an object") << QByteArray("[1]") << "Paused" << false << false;
    }

    void displayStatusAndPower()
    {
        QFETCH(QByteArray, record);
        const Json value = botStateJson(record);
        QTEST(ws::botDisplayStatus(value, clock), "status");
        // Text and power are worked out by separate calls from the same record and clock. A failed
        // QTEST returns at once, so the flags are compared only when the text is right.
        const ws::BotPower power = ws::botPower(value, clock);
        QTEST(power.canStart, "canStart");
        QTEST(power.on, "on");
    }

    void suiteDisplay_data()
    {
        // The attention text is compared in every row, also where needsAttention is false. The
        // view fills it regardless, so the flag and not an empty text tells whether attention is
        // needed.
        QTest::addColumn<QByteArray>("suite");
        QTest::addColumn<bool>("online");
        QTest::addColumn<bool>("attention");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("headline");
        QTest::addColumn<QString>("attentionText");
        const QString held = QStringLiteral("An earlier entry needs its broker result verified. New entries are held to "
                                            "prevent duplicate orders. Review the current broker positions.");
        const QString blocked = QStringLiteral("The connected Bot needs attention. New entries remain blocked until its "
                                               "execution status is verified.");
        const QString paused = QStringLiteral("New entries are paused. Existing protection remains on; review the Bot "
                                              "status before starting again.");
        // Both reasons are present and the engine's nativeReason wins over the command's "X". Mode
        // protect on a connected suite is what raises the attention flag.
        QTest::newRow("protect with a held entry")
            << QByteArray(R"({"connected":true,"mode":"protect","nativeReason":"SEMI_ENTRY_AWAITING_BROKER","command":{"reason":"X"}})")
            << true << true << "Connected · needs attention" << "Entries paused · needs attention" << held;
        // No connected field is sent, so ready alone makes the suite online. Here healthy being
        // false raises attention, and the command's reason picks the text.
        QTest::newRow("command reason when the engine gives none")
            << QByteArray(R"({"ready":true,"healthy":false,"command":{"reason":"ENTRY_AUTHORITY_REQUIRED"}})") << true << true
            << "Connected · needs attention" << "Entries paused · needs attention"
            << "New entries need a fresh Start review. Existing protection remains on; review the confirmed settings "
               "before resuming.";
        // An explicit false for connected outweighs ready. Being offline also keeps the attention
        // flag down, although mode protect still selects the paused text.
        QTest::newRow("connected false beats ready")
            << QByteArray(R"({"connected":false,"ready":true,"installed":true,"mode":"protect"})") << false << false
            << "Reconnecting connector" << "Your Bots are installed" << paused;
        QTest::newRow("seen 10 s ago") << QByteArray(R"({"installed":true,"lastSeen":990000})") << true << false
                                       << "Connector online" << "Your Bots are installed" << blocked;
        // 1,000,000 - 970,001 = 29,999 ms, the oldest sighting that still counts as online.
        QTest::newRow("seen 29.999 s ago") << QByteArray(R"({"installed":true,"lastSeen":970001})") << true << false
                                           << "Connector online" << "Your Bots are installed" << blocked;
        // One millisecond more gives 30,000 ms, which is already too old: the limit itself is
        // outside.
        QTest::newRow("seen exactly 30 s ago") << QByteArray(R"({"installed":true,"lastSeen":970000})") << false << false
                                               << "Reconnecting connector" << "Your Bots are installed" << blocked;
        // A last-seen time may lie ahead of the local clock by up to 5,000 ms, this value
        // included. The next row is 5,001 ms ahead and counts as offline.
        QTest::newRow("seen 5 s ahead") << QByteArray(R"({"installed":true,"lastSeen":1005000})") << true << false
                                        << "Connector online" << "Your Bots are installed" << blocked;
        QTest::newRow("seen beyond 5 s ahead") << QByteArray(R"({"installed":true,"lastSeen":1005001})") << false << false
                                               << "Reconnecting connector" << "Your Bots are installed" << blocked;
        QTest::newRow("never seen") << QByteArray(R"({"installed":true})") << false << false << "Reconnecting connector"
                                    << "Your Bots are installed" << blocked;
        // A null suite gets a full set of texts. Unlike the row before it lacks installed, which
        // changes the headline to "Connecting your Bot suite".
        QTest::newRow("nothing") << QByteArray("null") << false << false << "Reconnecting connector"
                                 << "Connecting your Bot suite" << blocked;
    }

    void suiteDisplay()
    {
        QFETCH(QByteArray, suite);
        const ws::SuiteDisplay view = ws::suiteDisplay(botStateJson(suite), clock);
        QTEST(view.online, "online");
        QTEST(view.needsAttention, "attention");
        QTEST(view.connectorLabel, "label");
        QTEST(view.headline, "headline");
        QTEST(view.attentionText, "attentionText");
    }

    void suiteModuleStatus_data()
    {
        QTest::addColumn<QByteArray>("suite");
        QTest::addColumn<QString>("botId");
        QTest::addColumn<QByteArray>("tessary");
        QTest::addColumn<QString>("expected");
        // A piece of JSON without braces. Rows wrap it in "{" and "}" and add further fields after
        // a comma, so it must not end with one.
        const QByteArray ready = R"("connected":true,"ready":true)";
        QTest::newRow("another module") << QByteArray(R"({"selected":"tessary"})") << "orvane-semi-auto" << QByteArray("{}")
                                        << "Installed · inactive";
        // The failed stop is reported before the running one, and before the missing connection.
        QTest::newRow("stop failed")
            << QByteArray(R"({"selected":"tessary","mode":"stopping","stop":{"status":"needs_attention"}})") << "tessary"
            << QByteArray("{}") << "Stop needs attention";
        // Both stopping and pending are set, and stopping is the more exact answer, so it comes
        // first.
        QTest::newRow("stopping") << QByteArray(R"({"selected":"tessary","mode":"stopping","pending":true})") << "tessary"
                                  << QByteArray("{}") << "Stopping…";
        // The suite is not connected here, but a pending change is still told before "Reconnecting
        // connector".
        QTest::newRow("pending") << QByteArray(R"({"selected":"tessary","pending":true})") << "tessary" << QByteArray("{}")
                                 << "Confirming…";
        QTest::newRow("offline") << QByteArray(R"({"selected":"tessary"})") << "tessary" << QByteArray("{}")
                                 << "Reconnecting connector";
        // Attention is weighed before the strategy record, so the empty tessary object doesn't
        // lead to a setup or status text.
        QTest::newRow("attention") << QByteArray("{" + ready + R"(,"selected":"tessary","mode":"protect"})") << "tessary"
                                   << QByteArray("{}") << "Selected · needs attention";
        // The engine is connected but has not said that it is ready, which separates "Checking
        // engine…" from "Engine online" in the next row.
        QTest::newRow("engine checking") << QByteArray(R"({"connected":true,"selected":"velk-trade-engine"})")
                                         << "velk-trade-engine" << QByteArray("{}") << "Checking engine…";
        QTest::newRow("engine online") << QByteArray("{" + ready + R"(,"selected":"velk-trade-engine"})")
                                       << "velk-trade-engine" << QByteArray("{}") << "Engine online";
        QTest::newRow("orvane mode as sent") << QByteArray("{" + ready + R"(,"selected":"orvane-semi-auto","mode":"active"})")
                                             << "orvane-semi-auto" << QByteArray("{}") << "Selected · active";
        // The strategy's own revision is 4. The rows using this piece add a status with its own
        // revision, and the two must agree before the on or off state is believed.
        const QByteArray configured = R"("configuration":{"symbol":"XAUUSD"},"ready":true,"revision":4)";
        QTest::newRow("tessary auto on")
            << QByteArray("{" + ready + R"(,"selected":"tessary"})") << "tessary"
            << QByteArray("{" + configured + R"(,"enabled":true,"status":{"revision":4,"entriesEnabled":true}})")
            << "Selected · auto trading on";
        // A status revision of 4.0 equals 4, since the comparison is by value and not by spelling.
        QTest::newRow("tessary paused")
            << QByteArray("{" + ready + R"(,"selected":"tessary"})") << "tessary"
            << QByteArray("{" + configured + R"(,"enabled":false,"status":{"revision":4.0,"entriesEnabled":false}})")
            << "Selected · paused";
        QTest::newRow("tessary without configuration")
            << QByteArray("{" + ready + R"(,"selected":"tessary"})") << "tessary" << QByteArray(R"({"ready":true})")
            << "Review strategy setup";
        // The status reports revision 3 while the strategy is at 4, so its entriesEnabled belongs
        // to older settings and is not shown as the present state.
        QTest::newRow("tessary confirming")
            << QByteArray("{" + ready + R"(,"selected":"tessary"})") << "tessary"
            << QByteArray("{" + configured + R"(,"enabled":true,"status":{"revision":3,"entriesEnabled":true}})")
            << "Confirming strategy status…";
        // Null stands for a strategy that has not been read, and gives another text than the
        // object without a configuration above.
        QTest::newRow("tessary not read yet") << QByteArray("{" + ready + R"(,"selected":"tessary"})") << "tessary"
                                              << QByteArray("null") << "Checking strategy status…";
    }

    void suiteModuleStatus()
    {
        QFETCH(QByteArray, suite);
        QFETCH(QString, botId);
        QFETCH(QByteArray, tessary);
        QTEST(ws::suiteModuleStatus(botStateJson(suite), botId, clock, botStateJson(tessary)), "expected");
    }

    void suiteChecks()
    {
        QCOMPARE(ws::suiteRefusalText(botStateJson(R"({"command":{"reason":"ACCOUNT_NOT_FLAT"}})")),
                 QStringLiteral("trades were open"));
        // The command has no reason, so nativeReason is used. This code gets no wording of its
        // own: it is put in lower case with spaces for the underscores.
        QCOMPARE(ws::suiteRefusalText(botStateJson(R"({"command":{},"nativeReason":"BROKER_OFF_QUOTES"})")),
                 QStringLiteral("broker off quotes"));
        QCOMPARE(ws::suiteRefusalText(botStateJson("{}")), QStringLiteral("no reason given"));

        const Json rejected = botStateJson(R"({"command":{"status":"rejected","revision":3.0}})");
        // The command's 3.0 matches the number 3, but the text "3" in the next check doesn't
        // match: numbers are compared by value without converting text.
        QVERIFY(ws::suiteRefusedDraft(rejected, Json(3)));
        QVERIFY(!ws::suiteRefusedDraft(rejected, Json("3")));
        QVERIFY(!ws::suiteRefusedDraft(rejected, Json(4)));

        const Json applied = botStateJson(
            R"({"selected":"orvane-semi-auto","command":{"status":"applied","profileId":"p1","revision":5}})");
        // Product, profile and revision must all match the applied command. The checks after this
        // one change the profile and then the product, and each change alone is enough to refuse.
        QVERIFY(ws::suiteSettingsConfirmed(applied, QStringLiteral("orvane-semi-auto"), QStringLiteral("p1"), Json(5.0)));
        QVERIFY(!ws::suiteSettingsConfirmed(applied, QStringLiteral("orvane-semi-auto"), QStringLiteral("p2"), Json(5)));
        QVERIFY(!ws::suiteSettingsConfirmed(applied, QStringLiteral("orvane-quick-scalp"), QStringLiteral("p1"), Json(5)));
        Json pending = applied;
        // The same applied command no longer counts as confirmation while another change is
        // pending.
        pending["pending"] = true;
        QVERIFY(!ws::suiteSettingsConfirmed(pending, QStringLiteral("orvane-semi-auto"), QStringLiteral("p1"), Json(5)));
        // MT5 refused a later change and keeps the confirmed settings.
        const QByteArray kept
            = R"({"selected":"orvane-semi-auto","ready":true,"healthy":true,"mode":"protect","command":{"status":"rejected","revision":6},)"
              R"("confirmedSettings":{"product":"orvane-semi-auto","profileId":"p1","revision":5}})";
        // The last command is a refused revision 6, so the answer comes from confirmedSettings,
        // where product, profile and revision 5 still match.
        QVERIFY(ws::suiteSettingsConfirmed(botStateJson(kept), QStringLiteral("orvane-semi-auto"), QStringLiteral("p1"), Json(5)));
        Json offline = botStateJson(kept);
        // The retained settings count only with a connection. An explicit false wins over the
        // ready flag in the same JSON.
        offline["connected"] = false;
        QVERIFY(!ws::suiteSettingsConfirmed(offline, QStringLiteral("orvane-semi-auto"), QStringLiteral("p1"), Json(5)));

        // The revision is passed as text and pasted in unquoted, so that a call can choose its
        // exact spelling, such as 3 or 3.0.
        const auto resume = [](const QByteArray& revision, bool pendingFlag) {
            return ws::suiteAppliedResume(
                botStateJson(R"({"selected":"tessary","mode":"protect","pending":)" + QByteArray(pendingFlag ? "true" : "false")
                             + R"(,"resumeApplied":{"product":"tessary","profileId":"p","revision":)" + revision + "}}"),
                QStringLiteral("tessary"), QStringLiteral("p"));
        };
        // The fallback of -1 turns a missing result into an ordinary failed comparison instead of
        // a read from an empty optional.
        QCOMPARE(resume("3", false).value_or(-1), qint64(3));
        QVERIFY(!resume("3.5", false));
        // Stricter than suiteRefusedDraft, which takes 3.0 for 3: here a real number is refused
        // even when it is whole. Zero is refused too, and so is a good revision while a change is
        // pending.
        QVERIFY(!resume("3.0", false));
        QVERIFY(!resume("0", false));
        QVERIFY(!resume("3", true));

        // A whole real number is accepted for this count and comes back as 2. Fractions, negative
        // numbers and quoted digits give no value at all.
        QCOMPARE(ws::suiteOwnBook(botStateJson(R"({"ownBook":2.0})")).value_or(-1), qint64(2));
        QVERIFY(!ws::suiteOwnBook(botStateJson(R"({"ownBook":2.5})")));
        QVERIFY(!ws::suiteOwnBook(botStateJson(R"({"ownBook":-1})")));
        QVERIFY(!ws::suiteOwnBook(botStateJson(R"({"ownBook":"2"})")));

        // An ownBook of 0 is a real answer and is enough. The check without either field below
        // shows that a missing one is not taken as 0.
        QVERIFY(ws::suiteOwnTradesOnly(botStateJson(R"({"selected":"orvane-quick-scalp","ownBook":0})"), QStringLiteral("orvane-quick-scalp")));
        QVERIFY(ws::suiteOwnTradesOnly(botStateJson(R"({"selected":"orvane-quick-scalp","liveSettingsReady":true})"),
                                       QStringLiteral("orvane-quick-scalp")));
        QVERIFY(!ws::suiteOwnTradesOnly(botStateJson(R"({"selected":"orvane-quick-scalp"})"), QStringLiteral("orvane-quick-scalp")));
        // A count alone doesn't decide: the semi-auto product is refused even with ownBook 1.
        QVERIFY(!ws::suiteOwnTradesOnly(botStateJson(R"({"selected":"orvane-semi-auto","ownBook":1})"), QStringLiteral("orvane-semi-auto")));

        QCOMPARE(ws::openTradesText(1), QStringLiteral("1 trade or order"));
        QCOMPARE(ws::openTradesText(0), QStringLiteral("0 trades or orders"));
        QCOMPARE(ws::openTradesText(3), QStringLiteral("3 trades or orders"));
    }

    // The saved column is the revision stored on this side, to be compared with the one in the
    // command. Commands with modeOnly change just the running mode, so they get wording that keeps
    // Pause or Stop apart from a change of settings.
    void settingsConfirmation_data()
    {
        QTest::addColumn<QByteArray>("remote");
        QTest::addColumn<qint64>("saved");
        QTest::addColumn<QString>("expected");
        QTest::newRow("disabled") << QByteArray(R"({"disabled":true,"paired":true})") << qint64(1)
                                  << "Bot control access is removed.";
        QTest::newRow("not paired") << QByteArray("{}") << qint64(1) << "Install the saved settings with trading paused.";
        // The revision equals the saved one, yet without settingsConfirmed an applied pause proves
        // nothing about the settings.
        QTest::newRow("pause applied, settings unverified")
            << QByteArray(R"({"paired":true,"command":{"modeOnly":true,"mode":"protect","status":"applied","revision":4}})")
            << qint64(4) << "MT5 confirmed Pause. Its retained settings need verification before starting.";
        // Mode paused is worded as Stop, while protect or no mode is worded as Pause. The reason
        // loses its outer spaces, so "  BUSY " fits into the sentence as "BUSY".
        QTest::newRow("stop rejected with a reason")
            << QByteArray(R"({"paired":true,"command":{"modeOnly":true,"mode":"paused","status":"rejected","reason":"  BUSY "}})")
            << qint64(4) << "MT5 could not confirm Stop. BUSY Settings were not changed by this request.";
        QTest::newRow("stop expired")
            << QByteArray(R"({"paired":true,"command":{"modeOnly":true,"mode":"paused","status":"expired"}})") << qint64(4)
            << "Stop was not confirmed before the request expired. Settings were not changed by this request.";
        QTest::newRow("pause requested") << QByteArray(R"({"paired":true,"command":{"modeOnly":true,"status":"delivered"}})")
                                         << qint64(4)
                                         << "Pause requested. Waiting for MT5; this request does not change settings.";
        // With settingsConfirmed the mode command is treated like a settings command, and revision
        // 4 is compared with the saved 4.
        QTest::newRow("pause confirmed with its settings")
            << QByteArray(R"({"paired":true,"command":{"modeOnly":true,"status":"applied","settingsConfirmed":true,"revision":4}})")
            << qint64(4) << "MT5 confirmed saved revision 4.";
        QTest::newRow("no revision yet") << QByteArray(R"({"paired":true,"command":{"status":"applied"}})") << qint64(4)
                                         << "Waiting for the first MT5 settings confirmation.";
        // 5.9 is cut to 5 and not rounded to 6.
        QTest::newRow("delivered keeps the whole part")
            << QByteArray(R"({"paired":true,"command":{"status":"delivered","revision":5.9}})") << qint64(5)
            << "MT5 received revision 5. Waiting for it to apply the settings.";
        // The command was applied, but 7 is not the saved 8, so the text names both revisions and
        // does not report the saved settings as confirmed.
        QTest::newRow("applied older")
            << QByteArray(R"({"paired":true,"command":{"status":"applied","revision":7}})") << qint64(8)
            << "MT5 confirmed revision 7. Saved revision 8 is not confirmed.";
        QTest::newRow("rejected without a reason")
            << QByteArray(R"({"paired":true,"command":{"status":"rejected","revision":7}})") << qint64(7)
            << "MT5 rejected revision 7. Check the result before sending another change.";
        QTest::newRow("expired") << QByteArray(R"({"paired":true,"command":{"status":"expired","revision":7}})") << qint64(7)
                                 << "Revision 7 was not confirmed before the request expired. Refresh its status before "
                                    "retrying.";
        QTest::newRow("queued") << QByteArray(R"({"paired":true,"command":{"status":"requested","revision":7}})") << qint64(7)
                                << "Revision 7 is queued. Waiting for MT5 confirmation.";
    }

    void settingsConfirmation()
    {
        QFETCH(QByteArray, remote);
        QFETCH(qint64, saved);
        QTEST(ws::botSettingsConfirmation(botStateJson(remote), saved), "expected");
    }

    void commandIdsFromFixedBytes()
    {
        ws::CommandIdBytes all{};
        all.fill(0xFF);
        // The lambda holds its own copy of the bytes, so the source doesn't depend on the local
        // array.
        ws::setCommandIdSourceForTests([all] { return all; });
        // All bits are set, so this shows which ones are cleared: the version byte goes from ff to
        // 4f and the variant byte from ff to bf.
        QCOMPARE(ws::commandId(), QStringLiteral("ffffffff-ffff-4fff-bfff-ffffffffffff"));
        ws::setCommandIdSourceForTests([] { return ws::CommandIdBytes{}; });
        // The opposite case shows which bits are set: 00 becomes 40 in the version byte and 80 in
        // the variant byte.
        QCOMPARE(ws::commandId(), QStringLiteral("00000000-0000-4000-8000-000000000000"));
        ws::resetCommandIdSourceForTests();
        // Restoring within the test lets it check that the fixed source is really gone; cleanup
        // would do it only afterwards.
        QVERIFY(ws::commandId() != QStringLiteral("00000000-0000-4000-8000-000000000000"));
    }

    void commandIdsAreFreshVersionFourUuids()
    {
        // The pattern is anchored, so extra characters before or after an id fail. It also asks
        // for lower case, version digit 4 and a variant digit of 8, 9, a or b.
        const QRegularExpression form(QRegularExpression::anchoredPattern(
            QStringLiteral("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
        QSet<QString> seen;
        for (int i = 0; i < 200; ++i) {
            const QString id = ws::commandId();
            QVERIFY2(form.match(id).hasMatch(), qPrintable(id));
            // A set drops duplicates, so a single repeated id would leave fewer than 200 entries
            // in the count below.
            seen.insert(id);
        }
        QCOMPARE(seen.size(), 200);
    }

    void commandIdsPassTheClientsCheck()
    {
        // The workspace client refuses a bot command whose ids are not of its form.
        Json body = Json::object();
        // Each id comes from its own call, so the body carries two different ones, as text in JSON
        // form.
        body["id"] = velk::models::jsonText(ws::commandId());
        body["requestId"] = velk::models::jsonText(ws::commandId());
        body["action"] = "start";
        body["revision"] = 3;
        body["confirm"] = true;
        const std::optional<QString> refusal
            = ws::riskyBodyRefusal(QStringLiteral("POST"), QStringLiteral("/api/bots/remote"), body, true);
        // A refusal becomes the failure message, so the test log tells which rule was broken. The
        // fallback to an empty string keeps that expression valid when there is none.
        QVERIFY2(!refusal, qPrintable(refusal.value_or(QString())));
        // Only this field changes from the accepted body, so the refusal that follows must come
        // from the form of the id.
        body["requestId"] = "not-an-id";
        QVERIFY(ws::riskyBodyRefusal(QStringLiteral("POST"), QStringLiteral("/api/bots/remote"), body, true).has_value());
    }
};

VELK_TEST_GUILESS_MAIN(TestBotState)
#include "test_bot_state.moc"
