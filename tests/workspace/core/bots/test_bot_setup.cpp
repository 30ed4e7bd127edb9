/*
 * Checks how saved bot records become the setup progress shown to a user, and which sentences are
 * shown before a bot is activated. Rows hold a small JSON record that is decoded, passed to one
 * function and compared field by field, without a store or server. The comparisons read absent
 * fields as empty text, 0 or false, so a record names only what its case depends on. Two progress
 * functions are covered, and they treat the same phases and error codes differently in places, so
 * a rule seen in one table should not be carried over to the other.
 */
#include "tests/support/test_main.h"
#include "workspace/core/bots/bot_activation_review.h"
#include "workspace/core/bots/bot_setup.h"
#include "workspace/core/models/models.h"

#include <QtTest>

using velk::Json;
namespace ws = velk::workspace;

namespace {

Json botSetupJson(const QByteArray& text)
{
    return velk::models::decodeJson(text);
}

// A missing key reads as empty text, so a row that expects "" also passes when the key is absent.
QString botSetupText(const Json& progress, const char* key)
{
    return velk::models::textValue(progress, key, QString());
}

} // namespace

class TestBotSetup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void progress_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<bool>("compatibleReady");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<int>("completed");
        QTest::addColumn<bool>("working");
        QTest::addColumn<bool>("needsAttention");
        QTest::addColumn<bool>("canInstall");
        const QString background = QStringLiteral("Your request is saved and continues in the background. Trading stays "
                                                  "paused during setup.");
        // Revision 0 counts as nothing saved: no step is complete and installing is not offered. A
        // positive revision completes the first step and offers it, as in the next row.
        QTest::newRow("nothing saved") << QByteArray(R"({"draft":{"revision":0}})") << false << "Set up your trade engine"
                                       << "Choose an account and its exact broker contract, then save your setup. No "
                                          "order is placed."
                                       << 0 << false << false << false;
        QTest::newRow("saved") << QByteArray(R"({"draft":{"revision":4}})") << false << "Settings saved · ready to install"
                               << "Next, install your saved settings with trading paused. Saving alone does not install "
                                  "or start a Bot."
                               << 1 << false << false << true;
        // A queued installation already completes the second step. Installing is no longer offered
        // while the request is under way.
        QTest::newRow("queued") << QByteArray(R"({"draft":{"revision":4},"installation":{"phase":"queued"}})") << false
                                << "Installation queued" << background << 2 << true << false << false;
        // Removal goes back to one completed step and offers installing again. The rejected
        // command still asks for attention, and its reason is shown as the detail word for word.
        QTest::newRow("removed with a rejected command")
            << QByteArray(R"({"draft":{"revision":4},"installation":{"phase":"removed"},)"
                          R"("remote":{"command":{"status":"rejected","reason":"EA_OFFLINE"}}})")
            << false << "Installation removed" << "EA_OFFLINE" << 1 << false << true << true;
        // A confirmation counts only for the saved revision. The command was applied for revision
        // 3 while the draft is at 4, so the bot is still waiting even though it is paired and
        // connected.
        QTest::newRow("older revision confirmed")
            << QByteArray(R"({"draft":{"revision":4},"installation":{"phase":"ready"},)"
                          R"("remote":{"paired":true,"connected":true,"command":{"status":"applied","revision":3}}})")
            << false << "Waiting for Bot confirmation" << background << 2 << true << false << false;
        // Being paired is not enough: without a connection the ready phase still waits, and it
        // asks for attention as well.
        QTest::newRow("ready but offline")
            << QByteArray(R"({"draft":{"revision":4},"installation":{"phase":"ready"},"remote":{"paired":true}})") << false
            << "Waiting for Bot confirmation" << background << 2 << true << true << false;
        // Revision 4.0 matches 4, so the comparison is by number and not by JSON type. With the
        // pairing, the connection and the applied command all present, the third step is complete.
        QTest::newRow("confirmed")
            << QByteArray(R"({"draft":{"revision":4},"installation":{"phase":"ready"},)"
                          R"("remote":{"paired":true,"connected":true,"command":{"status":"applied","revision":4.0}}})")
            << false << "Installed · connected"
            << "MT5 confirmed the installation. Manual access is included automatically. Open Terminal to trade; "
               "automatic rules require separate activation."
            << 3 << false << false << false;
        // A waiting code is part of a normal installation: it has its own title and does not ask
        // for attention.
        QTest::newRow("waiting code")
            << QByteArray(R"({"draft":{"revision":4},"installation":{"phase":"installing","errorCode":"waiting_ea_connection"}})")
            << false << "Connecting your Bot"
            << "The Bot is installed and is connecting to Velk. Waiting for confirmation of your exact settings." << 2 << true
            << false << false;
        // A code outside the waiting list asks for attention while the work still counts as going
        // on. The raw code does not appear in the text the user sees.
        QTest::newRow("unknown code")
            << QByteArray(R"({"draft":{"revision":4},"installation":{"phase":"installing","errorCode":"disk_full"}})") << false
            << "Setup needs attention"
            << "Velk needs to review this installation. Your settings and paid slot remain saved." << 2 << true << true
            << false;
        // With no reason in the expired command, a stock sentence takes its place; compare the
        // rejected command above. The installation phase alone gives two completed steps, even
        // without a draft.
        QTest::newRow("expired without a reason")
            << QByteArray(R"({"installation":{"phase":"installing"},"remote":{"command":{"status":"expired"}}})") << false
            << "Bot confirmation needs attention"
            << "The Bot did not confirm the saved settings. Refresh its status before retrying." << 2 << true << true
            << false;
        // A setup object in the record is used instead of computing one, so fields it leaves out,
        // such as the detail here, stay missing.
        QTest::newRow("service setup taken as sent")
            << QByteArray(R"({"setup":{"title":"From the service","completed":1}})") << false << "From the service" << ""
            << 1 << false << false << false;
        // The compatible flag sets the service's setup aside and gives the connected result,
        // although the record holds no installation and no remote state. Installing stays on offer
        // here, unlike in the confirmed row.
        QTest::newRow("compatible engine computes")
            << QByteArray(R"({"setup":{"title":"From the service"},"draft":{"revision":4}})") << true << "Installed · connected"
            << "MT5 confirmed the installation. Manual access is included automatically. Open Terminal to trade; "
               "automatic rules require separate activation."
            << 3 << false << false << true;
        // An accountInstallation in the record keeps the flag from taking over, so the service's
        // setup stands.
        QTest::newRow("compatible engine of another installation keeps the service's")
            << QByteArray(R"({"setup":{"title":"From the service"},"accountInstallation":{"botId":"x"}})") << true
            << "From the service" << "" << 0 << false << false << false;
    }

    void progress()
    {
        QFETCH(QByteArray, record);
        QFETCH(bool, compatibleReady);
        const Json value = ws::botSetupProgress(botSetupJson(record), compatibleReady);
        QTEST(botSetupText(value, "title"), "title");
        QTEST(botSetupText(value, "detail"), "detail");
        QTEST(int(velk::models::number(value, "completed").value_or(0)), "completed");
        QTEST(velk::models::isTrue(value, "working"), "working");
        QTEST(velk::models::isTrue(value, "needsAttention"), "needsAttention");
        QTEST(velk::models::isTrue(value, "canInstall"), "canInstall");
    }

    void computedProgressHasExactlyNineKeys()
    {
        // A null record has to give a complete object too, so that readers can rely on the keys
        // being there.
        const Json value = ws::botSetupProgress(Json());
        QStringList keys;
        for (auto it = value.begin(); it != value.end(); ++it) {
            keys << velk::models::qText(it.key());
        }
        // The list is compared in iteration order. These names are not alphabetical, so the order
        // they were added in has to survive in the Json type.
        QCOMPARE(keys, QStringList({QStringLiteral("title"), QStringLiteral("detail"), QStringLiteral("completed"), QStringLiteral("total"), QStringLiteral("steps"), QStringLiteral("complete"), QStringLiteral("working"),
                                    QStringLiteral("needsAttention"), QStringLiteral("canInstall")}));
        QCOMPARE(velk::models::encodeJson(value["steps"]),
                 QByteArray(R"(["Settings saved","Installation requested","MT5 confirmed"])"));
    }

    void accountEngine_data()
    {
        QTest::addColumn<QByteArray>("installation");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("completed");
        QTest::addColumn<bool>("working");
        QTest::addColumn<bool>("needsAttention");
        // Ready and connected are not enough for the third step; without manualReady the engine
        // stays at 2 and asks for attention.
        QTest::newRow("ready without manual trading")
            << QByteArray(R"({"name":"Gold Grid","phase":"ready","connected":true})")
            << "Gold Grid installed · trading connection needs attention" << 2 << false << true;
        // The product value supplies the engine name when the record has no name. The next row is
        // just as ready but belongs to another engine, and its title says which one gives access.
        QTest::newRow("trade engine up")
            << QByteArray(R"({"product":"velk-trade-engine","phase":"ready","connected":true,"manualReady":true})")
            << "Velk Trade Engine installed · connected" << 3 << false << false;
        QTest::newRow("another engine up")
            << QByteArray(R"({"name":"Gold Grid","phase":"ready","connected":true,"manualReady":true})")
            << "Engine available through Gold Grid" << 3 << false << false;
        // During removal an error code does not ask for attention and the work counts as going on.
        // With neither name nor product the title falls back to "Existing Bot".
        QTest::newRow("removing with an error") << QByteArray(R"({"phase":"removing","errorCode":"disk_full"})")
                                                << "Existing Bot · removal in progress" << 1 << true << false;
        QTest::newRow("queued") << QByteArray(R"({"phase":"queued"})") << "Existing Bot · installation queued" << 1 << true
                                << false;
        // In the ready phase a waiting code does not hold back the warning, because the trading
        // connection is still missing.
        QTest::newRow("waiting code while ready")
            << QByteArray(R"({"phase":"ready","errorCode":"waiting_execution_channel"})")
            << "Existing Bot installed · trading connection needs attention" << 2 << false << true;
        // An error during installation ends the working state here, whereas botSetupProgress
        // reports both working and needing attention for the same code.
        QTest::newRow("installing with an error") << QByteArray(R"({"phase":"installing","errorCode":"disk_full"})")
                                                  << "Existing Bot · installation in progress" << 1 << false << true;
    }

    void accountEngine()
    {
        QFETCH(QByteArray, installation);
        const Json value = ws::accountEngineProgress(botSetupJson(installation));
        QTEST(botSetupText(value, "title"), "title");
        QTEST(int(velk::models::number(value, "completed").value_or(0)), "completed");
        QTEST(velk::models::isTrue(value, "working"), "working");
        QTEST(velk::models::isTrue(value, "needsAttention"), "needsAttention");
        // Installing is not offered for an engine already on the account, in none of these rows.
        QVERIFY(!velk::models::isTrue(value, "canInstall"));
    }

    void waitingCodes()
    {
        for (const char* code : {"waiting_fresh_account_data", "waiting_ea_connection", "waiting_execution_channel",
                                 "preparation_pending"}) {
            QVERIFY(ws::botSetupWaiting(QString::fromLatin1(code)));
        }
        // A code that names a real obstacle must not pass as waiting, or the attention flag would
        // stay off. An empty code means there is no error and is not waiting either.
        QVERIFY(!ws::botSetupWaiting(QStringLiteral("account_not_flat")));
        QVERIFY(!ws::botSetupWaiting(QString()));
    }

    void activationReview_data()
    {
        QTest::addColumn<QString>("botId");
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QStringList>("expected");
        const QString exits = QStringLiteral("Basket exits run in MT5 and need the terminal to remain online. They are "
                                             "not a guaranteed loss cap or a broker-held stop on each position.");
        const QString own = QStringLiteral("This Bot can open its own entries. Basket management does not place a "
                                           "broker-held SL/TP on each entry; protection needs MT5 online.");
        // Numbers keep the form they were stored in, so 2.0 is shown as "2.0". With equity
        // protection off, the stored 30 percent is left out of the sentence.
        QTest::newRow("semi auto")
            << "orvane-semi-auto"
            << QByteArray(R"({"StartingLots":0.01,"LayerMultiplier":1.5,"MaximumLotSizeCap":2.0,"MaxTrades":12,)"
                          R"("EnableEquityProtection":false,"StopLossDrawdownPercent":30})")
            << QStringList{QStringLiteral("Starting size: 0.01 lots; 1.5× layer growth; 2.0 lots maximum per order; 12 trades per side."),
                           QStringLiteral("Equity drawdown protection is off."), own};
        // MaxTrades is the text "12" and is not converted, so it reads as "Not available", just
        // like a missing number.
        QTest::newRow("semi auto with equity stop, missing numbers")
            << "orvane-semi-auto" << QByteArray(R"({"EnableEquityProtection":true,"StopLossDrawdownPercent":30,"MaxTrades":"12"})")
            << QStringList{QStringLiteral("Starting size: Not available lots; Not available× layer growth; Not available lots maximum "
                           "per order; Not available trades per side."),
                           QStringLiteral("Local equity drawdown stop: 30%."), own};
        // SL_Mode 1.0 is matched as the number 1 and gives pips, and a total level limit of 0.0
        // reads as unlimited, so neither depends on being stored as an integer.
        QTest::newRow("quick scalp")
            << "orvane-quick-scalp"
            << QByteArray(R"({"EnableBasketSL":true,"AutoCloseAtSL":true,"SL_Value":150,"SL_Mode":1.0,"EnableMartingale":true,)"
                          R"("GridMaxLevels":5,"GridLotMultiplier":1.2,"GridTotalLevelLimit":0.0,"GridMaxOrderLots":0.5})")
            << QStringList{QStringLiteral("Basket stop: 150 pips."),
                           QStringLiteral("Automatic grid: 5 levels per batch, 1.2× lot growth; total level limit unlimited; per-order "
                           "maximum 0.5 lots."),
                           exits};
        // With automatic closing off, neither the missing SL_Value nor the unknown mode 7 is
        // mentioned. A per-order size of 0 means the broker's maximum, while the level limit of 20
        // is printed as it is.
        QTest::newRow("quick scalp, odd unit, no close, grid limits")
            << "orvane-quick-scalp"
            << QByteArray(R"({"EnableBasketSL":true,"AutoCloseAtSL":false,"SL_Mode":7,"EnableMartingale":true,)"
                          R"("GridMaxLevels":5,"GridLotMultiplier":2,"GridTotalLevelLimit":20,"GridMaxOrderLots":0})")
            << QStringList{QStringLiteral("Basket stop: Automatic close is off."),
                           QStringLiteral("Automatic grid: 5 levels per batch, 2× lot growth; total level limit 20; per-order maximum "
                           "broker maximum."),
                           exits};
        // The same mode 7 does show once closing is on, as "unknown units". An absent
        // EnableMartingale counts as off.
        QTest::newRow("quick scalp, unknown unit")
            << "orvane-quick-scalp" << QByteArray(R"({"EnableBasketSL":true,"AutoCloseAtSL":true,"SL_Value":2.5,"SL_Mode":7})")
            << QStringList{QStringLiteral("Basket stop: 2.5 unknown units."), QStringLiteral("Automatic grid entries are off."), exits};
        // A bot without review rules gives an empty list, not a general warning.
        QTest::newRow("other bots") << "velk-trade-engine" << QByteArray(R"({"StartingLots":1})") << QStringList();
    }

    void activationReview()
    {
        QFETCH(QString, botId);
        QFETCH(QByteArray, settings);
        // The whole list is compared, so the order of the sentences matters as well as their
        // wording.
        QTEST(ws::botActivationReview(botId, botSetupJson(settings)), "expected");
    }
};

VELK_TEST_GUILESS_MAIN(TestBotSetup)
#include "test_bot_setup.moc"
