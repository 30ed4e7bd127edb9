/*
 * Checks the texts and answers of the bot sheets: the fact rows shown before a start, the wording
 * of changed exits, the layer cap warning, and the dialogs that present them. The first tests call
 * plain functions on decoded Json and compare strings. The last two open real dialogs: a coroutine
 * awaits the sheet and writes its result to a shared optional, while the test finds the dialog
 * among the top-level windows, answers or dismisses it, and waits for the optional to fill. That
 * optional must be emptied between rounds, or the wait would end on the old answer.
 */
#include "tests/support/test_main.h"
#include "workspace/ui/bots/suite/bot_sheets.h"

#include "tests/support/screenshots.h"
#include "workspace/core/models/models.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <memory>

using velk::Json;
using velk::ui::BotSheetFact;

// The stop choice of the suite actions, as the sheet names its buttons.
struct SheetStopChoices {
    // Q_ENUM needs a meta-object, and Q_GADGET gives one without QObject. The button lookups below
    // use the enum name and its keys, as in "bot-sheet-SuiteStopChoice.closeTrades", so a rename
    // here has to be repeated there.
    Q_GADGET
public:
    enum class SuiteStopChoice { keepTrades, closeTrades };
    Q_ENUM(SuiteStopChoice)
};
using SheetStopChoice = SheetStopChoices::SuiteStopChoice;

// Polls the top-level windows for up to 3 seconds while events keep running, and returns null when
// no sheet turns up, so callers verify the pointer. It takes the first visible match, so an
// earlier sheet must be gone before the next one is awaited.
QDialog* botSheetShown()
{
    QDialog* found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QDialog*>(widget);
                if (dialog && dialog->isVisible() && dialog->objectName() == QLatin1String("bot-sheet-dialog")) {
                    found = dialog;
                    return true;
                }
            }
            return false;
        },
        3000);
    return found;
}

// Flattens each fact to "label = value", with " !" added for a warning, so that one list
// comparison covers the label, value, warning flag and order.
QStringList sheetFactTexts(const std::vector<BotSheetFact>& facts)
{
    QStringList texts;
    for (const BotSheetFact& fact : facts) {
        texts.append(fact.label + QStringLiteral(" = ") + fact.value + (fact.warning ? QStringLiteral(" !") : QString()));
    }
    return texts;
}

Json sheetJson(const char* text)
{
    return velk::models::decodeJson(QByteArray(text));
}

class TestBotSheets : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startFacts_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("draft");
        QTest::addColumn<QStringList>("rows");
        // The limit of 30 is set, yet the switch is off: the row must say Off and carry the
        // warning mark instead of showing a percentage that has no effect.
        QTest::newRow("semi auto, equity stop off") << QStringLiteral("orvane-semi-auto")
            << QStringLiteral(R"({"settings":{"StartingLots":0.01,"LayerMultiplier":1.5,"MaximumLotSizeCap":2,
                "MaxTrades":8,"EnableBuy":true,"EnableSell":false,"EnableEquityProtection":false,
                "StopLossDrawdownPercent":30}})")
            << QStringList{QStringLiteral("Starting lot = 0.01"), QStringLiteral("Layer multiplier = 1.5\u00d7"),
                           QStringLiteral("Maximum lot = 2"), QStringLiteral("Trades per side = 8"),
                           QStringLiteral("Buy / Sell = On / Off"), QStringLiteral("Equity stop = Off !")};
        // A missing number shows as a dash, while a missing switch reads as Off. With protection
        // on, the same 30 appears as "30 %" and without a warning.
        QTest::newRow("semi auto, equity stop on, lot absent") << QStringLiteral("orvane-semi-auto")
            << QStringLiteral(R"({"settings":{"EnableEquityProtection":true,"StopLossDrawdownPercent":30}})")
            << QStringList{QStringLiteral("Starting lot = \u2014"), QStringLiteral("Layer multiplier = \u2014"),
                           QStringLiteral("Maximum lot = \u2014"), QStringLiteral("Trades per side = \u2014"),
                           QStringLiteral("Buy / Sell = Off / Off"), QStringLiteral("Equity stop = 30 %")};
        // The mode picks the unit: 1 gives pips and 3 gives a percentage of the balance. The
        // broker stop is mentioned on the layers row even though layers are off.
        QTest::newRow("quick scalp, layers off, broker stop") << QStringLiteral("orvane-quick-scalp")
            << QStringLiteral(R"({"symbol":"XAUUSD","settings":{"TP_Mode":1,"TP_Value":20,"SL_Mode":3,"SL_Value":2,
                "EnableMartingale":false,"DisasterStop":true}})")
            << QStringList{QStringLiteral("Take profit = 20 pips"), QStringLiteral("Stop loss = 2 % of balance"),
                           QStringLiteral("Layers = Off \u00b7 broker stop at the basket stop")};
        // Mode 0 means account money. Mode 9 has no unit here, so the value stands alone as "80".
        // The step of 30 stays in pips because the symbol is not gold.
        QTest::newRow("quick scalp, layers on, euro") << QStringLiteral("orvane-quick-scalp")
            << QStringLiteral(R"({"symbol":"EURUSD","settings":{"TP_Mode":0,"TP_Value":50,"SL_Mode":9,"SL_Value":80,
                "EnableMartingale":true,"GridTotalLevelLimit":7,"GridStepPips":30}})")
            << QStringList{QStringLiteral("Take profit = 50 in account money"), QStringLiteral("Stop loss = 80"),
                           QStringLiteral("Layers = 7 \u00b7 30 pips apart")};
        // Gold spacing is shown in dollars, 250 pips at 0.01 each making $2.50. The symbol is
        // recognised in lower case and with a suffix, and a missing level limit reads "No limit".
        QTest::newRow("quick scalp, gold layers without limit") << QStringLiteral("orvane-quick-scalp")
            << QStringLiteral(R"({"symbol":"xauusd.m","settings":{"EnableMartingale":true,"GridStepPips":250}})")
            << QStringList{QStringLiteral("Take profit = \u2014"), QStringLiteral("Stop loss = \u2014"),
                           QStringLiteral("Layers = No limit \u00b7 $2.50 apart")};
        // A pip size override turns the dollar wording off, so the step stays "12.5 pips". The
        // level limit is cut to a whole number, 4.9 giving 4 and not 5.
        QTest::newRow("gold with a pip size override counts pips") << QStringLiteral("orvane-quick-scalp")
            << QStringLiteral(R"({"symbol":"XAUUSD","settings":{"EnableMartingale":true,"GridStepPips":12.5,
                "PipSizeOverride":0.1,"GridTotalLevelLimit":4.9}})")
            << QStringList{QStringLiteral("Take profit = \u2014"), QStringLiteral("Stop loss = \u2014"),
                           QStringLiteral("Layers = 4 \u00b7 12.5 pips apart")};
        // The settings hold a TP_Value, so the empty list comes from the product id and not from
        // missing data.
        QTest::newRow("other bots have no rows") << QStringLiteral("velk-trade-engine")
                                                 << QStringLiteral(R"({"settings":{"TP_Value":1}})") << QStringList{};
    }

    void startFacts()
    {
        QFETCH(QString, product);
        QFETCH(QString, draft);
        QFETCH(QStringList, rows);
        QCOMPARE(sheetFactTexts(velk::ui::botStartFacts(product, velk::models::decodeJson(draft.toUtf8()))), rows);
    }

    // The prefix selects the pair of keys to compare, "SL" for SL_Mode and SL_Value, "TP" for the
    // other two. When the unit changes it is written on both sides of the arrow; when it stays, it
    // appears once at the end.
    void basketTargetChanges_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("text");
        QTest::newRow("unit changes") << QStringLiteral(R"({"SL_Mode":0,"SL_Value":80})")
                                      << QStringLiteral(R"({"SL_Mode":3,"SL_Value":5})") << QStringLiteral("SL")
                                      << QStringLiteral("80 in account money \u2192 5 % of balance");
        // With mode 1 on both sides, 20 and 30 share a single "pips".
        QTest::newRow("same unit") << QStringLiteral(R"({"TP_Mode":1,"TP_Value":20})")
                                   << QStringLiteral(R"({"TP_Mode":1,"TP_Value":30})") << QStringLiteral("TP")
                                   << QStringLiteral("20 \u2192 30 pips");
        QTest::newRow("pips to ATR") << QStringLiteral(R"({"TP_Mode":1,"TP_Value":20})")
                                     << QStringLiteral(R"({"TP_Mode":2,"TP_Value":1.5})") << QStringLiteral("TP")
                                     << QStringLiteral("20 pips \u2192 1.5 \u00d7 ATR");
    }

    void basketTargetChanges()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QString, prefix);
        QFETCH(QString, text);
        QCOMPARE(velk::ui::basketTargetChange(velk::models::decodeJson(before.toUtf8()),
                                              velk::models::decodeJson(after.toUtf8()), prefix),
                 text);
    }

    // The warning needs three things together: the Quick Scalp product, layers switched on and a
    // lot cap in the settings. Each of the last three checks takes one of them away and expects no
    // text.
    void layerCapWarnings()
    {
        const QString scalp = QStringLiteral("orvane-quick-scalp");
        QCOMPARE(velk::ui::layerCapWarning(
                     scalp, sheetJson(R"({"settings":{"EnableMartingale":true,"GridMaxOrderLots":0.5}})")),
                 std::optional<QString>(QStringLiteral("Layers stop at the first one over 0.5 lots.")));
        // A cap of 2.0 must print as "2", without the trailing zero.
        QCOMPARE(velk::ui::layerCapWarning(
                     scalp, sheetJson(R"({"settings":{"EnableMartingale":true,"GridMaxOrderLots":2.0}})")),
                 std::optional<QString>(QStringLiteral("Layers stop at the first one over 2 lots.")));
        QVERIFY(!velk::ui::layerCapWarning(scalp, sheetJson(R"({"settings":{"EnableMartingale":true}})")));
        QVERIFY(!velk::ui::layerCapWarning(
            scalp, sheetJson(R"({"settings":{"EnableMartingale":false,"GridMaxOrderLots":0.5}})")));
        QVERIFY(!velk::ui::layerCapWarning(
            QStringLiteral("orvane-semi-auto"),
            sheetJson(R"({"settings":{"EnableMartingale":true,"GridMaxOrderLots":0.5}})")));
    }

    void liveExitRows()
    {
        const QString scalp = QStringLiteral("orvane-quick-scalp");
        // Both halves of the take profit make one row; the broker stop has its own words.
        const Json before = sheetJson(R"({"TP_Mode":1,"TP_Value":20,"DisasterStop":false,"StartingLots":0.01})");
        // StartingLots differs as well, 0.01 against 0.02, but it is not an exit and must add no
        // row below.
        const Json after = sheetJson(R"({"TP_Mode":2,"TP_Value":1.5,"DisasterStop":true,"StartingLots":0.02})");
        // The new settings come first and the old ones second; swapping them would reverse the
        // arrows. The open count of 2 adds a final row, marked as a warning.
        QCOMPARE(sheetFactTexts(velk::ui::liveExitFacts(after, before, 2, scalp)),
                 (QStringList{QStringLiteral("Take profit = 20 pips \u2192 1.5 \u00d7 ATR"),
                              QStringLiteral("Broker stop = Off \u2192 At the basket stop"),
                              QStringLiteral("Open trades of this Bot = 2 trades or orders !")}));
        // Semi Auto takes its own labels and names the account's book.
        const Json semiBefore = sheetJson(R"({"EnableEquityProtection":true,"StopLossDrawdownPercent":30})");
        const Json semiAfter = sheetJson(R"({"EnableEquityProtection":false,"StopLossDrawdownPercent":25})");
        // The percentage gets its own row although protection is being switched off. A count of 1
        // uses the singular "1 trade or order".
        QCOMPARE(sheetFactTexts(velk::ui::liveExitFacts(semiAfter, semiBefore, 1, QStringLiteral("orvane-semi-auto"))),
                 (QStringList{QStringLiteral("Equity stop = On \u2192 Off"),
                              QStringLiteral("Equity stop \u00b7 % = 30 \u2192 25"),
                              QStringLiteral("Open on this account = 1 trade or order !")}));
        // With equal settings the list is empty both for a count of zero and for an unknown count,
        // so neither one adds an open trades row.
        QVERIFY(velk::ui::liveExitFacts(before, before, 0, scalp).empty());
        QVERIFY(velk::ui::liveExitFacts(before, before, std::nullopt, scalp).empty());
    }

    // Opens the same sheet twice, first choosing a button and then cancelling, and checks the
    // layout, the button styles and the value handed back.
    void sheetAnswersTheChosenValue()
    {
        QWidget window;
        window.resize(900, 700);
        window.show();
        // The outer optional tells whether the sheet has finished, the inner one which choice was
        // made, empty after a cancel. The coroutine holds its own shared pointer, so the target
        // stays alive even if a failed check ends the test early.
        auto answer = std::make_shared<std::optional<std::optional<SheetStopChoice>>>();
        const Json draft = sheetJson(R"({"symbol":"XAUUSD","settings":{"TP_Mode":1,"TP_Value":20,"SL_Mode":3,
            "SL_Value":2,"EnableMartingale":true,"GridTotalLevelLimit":5,"GridStepPips":250,"GridMaxOrderLots":0.5}})");
        // Takes its input as parameters and captures nothing: parameters are copied into the
        // coroutine frame, while captures would stay in the lambda object and end with it.
        const auto ask = [](QWidget* context, Json draft,
                            std::shared_ptr<std::optional<std::optional<SheetStopChoice>>> out) -> QCoro::Task<void> {
            QCoro::Task<std::optional<SheetStopChoice>> shown = velk::ui::showBotSheet<SheetStopChoice>(
                context,
                {{QStringLiteral("Stop and close trades"), SheetStopChoice::closeTrades, true},
                 {QStringLiteral("Stop and keep trades"), SheetStopChoice::keepTrades, false}},
                velk::ui::botStartFacts(QStringLiteral("orvane-quick-scalp"), draft),
                QStringLiteral("The Bot stops opening baskets."), QStringLiteral("#5012345 \u00b7 Velk-Live"),
                QStringLiteral("Stop ORVANE Quick Scalp?"), QStringLiteral("Cancel"),
                velk::ui::layerCapWarning(QStringLiteral("orvane-quick-scalp"), draft));
            *out = co_await std::move(shown);
        };
        // A QCoro task starts running when called and carries on after the returned object is
        // dropped, so the call comes back once the sheet is awaited and the test can work on the
        // open dialog.
        ask(&window, draft, answer);
        QDialog* dialog = botSheetShown();
        QVERIFY(dialog);
        // The window is 900 wide, so this shows that the sheet keeps its own limit and does not
        // stretch with its context.
        QVERIFY(dialog->width() <= 460);
        QVERIFY(dialog->findChild<QWidget*>(QStringLiteral("bot-sheet")));
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("bot-sheet-warning"))->text(),
                 QStringLiteral("Layers stop at the first one over 0.5 lots."));
        // Take profit, stop loss and layers, the three rows that botStartFacts gives for Quick
        // Scalp.
        QCOMPARE(dialog->findChildren<QWidget*>(QStringLiteral("bot-sheet-fact")).size(), 3);
        auto* close = dialog->findChild<QPushButton*>(QStringLiteral("bot-sheet-SuiteStopChoice.closeTrades"));
        auto* keep = dialog->findChild<QPushButton*>(QStringLiteral("bot-sheet-SuiteStopChoice.keepTrades"));
        QVERIFY(close && keep);
        // The destructive action is outlined; the first other one is filled.
        QVERIFY(close->property("destructive").toBool());
        QCOMPARE(keep->property("velkButton").toString(), QStringLiteral("filled"));
        velk::testing::saveScreenshot(dialog->grab().toImage(), QStringLiteral("bot_sheet_start_warning"));
        keep->click();
        // The click resumes the coroutine through the event loop, so the answer may not be there
        // yet when click returns.
        QTRY_VERIFY(answer->has_value());
        // The first star goes through the shared pointer and the second through the outer
        // optional, leaving the choice itself.
        QCOMPARE(**answer, std::optional<SheetStopChoice>(SheetStopChoice::keepTrades));

        // Cancel answers nothing.
        answer->reset();
        // The optional was emptied just above, so the next wait can only end on the answer from
        // this second sheet.
        ask(&window, draft, answer);
        dialog = botSheetShown();
        QVERIFY(dialog);
        dialog->findChild<QPushButton*>(QStringLiteral("bot-sheet-cancel"))->click();
        QTRY_VERIFY(answer->has_value());
        QVERIFY(!answer->value().has_value());
    }

    // Runs the live exit review three times: accepted, declined by button and dismissed. The
    // answer is a plain bool, so declining and dismissing must both come back as false.
    void liveExitReview()
    {
        QWidget window;
        window.resize(900, 700);
        window.show();
        auto answer = std::make_shared<std::optional<bool>>();
        const auto ask = [](QWidget* context, Json after, Json before, std::optional<qint64> open,
                            std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<void> {
            QCoro::Task<bool> shown = velk::ui::confirmLiveExitChanges(
                context, std::move(after), std::move(before), QStringLiteral("5012345"),
                QStringLiteral("These exits reach the running basket."), open, QStringLiteral("orvane-quick-scalp"),
                QStringLiteral("Velk-Live"));
            *out = co_await std::move(shown);
        };
        // The old settings have no DisasterStop key, and a missing key counts as off. The take
        // profit change, the broker stop change and the two open trades make the three facts
        // expected below.
        ask(&window, sheetJson(R"({"TP_Mode":1,"TP_Value":30,"DisasterStop":true})"),
            sheetJson(R"({"TP_Mode":1,"TP_Value":20})"), 2, answer);
        QDialog* dialog = botSheetShown();
        QVERIFY(dialog);
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("bot-sheet-title"))->text(),
                 QStringLiteral("Apply these exits now?"));
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("bot-sheet-subtitle"))->text(),
                 QStringLiteral("#5012345 \u00b7 Velk-Live"));
        QCOMPARE(dialog->findChildren<QWidget*>(QStringLiteral("bot-sheet-fact")).size(), 3);
        // Without a warning the label is not created at all, so the lookup returns null instead of
        // an empty label.
        QVERIFY(!dialog->findChild<QLabel*>(QStringLiteral("bot-sheet-warning")));
        velk::testing::saveScreenshot(dialog->grab().toImage(), QStringLiteral("bot_sheet_live_exit_review"));
        // For a bool answer the accepting button is named after the value, "true".
        dialog->findChild<QPushButton*>(QStringLiteral("bot-sheet-true"))->click();
        QTRY_VERIFY(answer->has_value());
        QVERIFY(**answer);

        // Nothing changed and nothing open: no facts box; "Not now" declines.
        answer->reset();
        ask(&window, sheetJson(R"({"TP_Value":20})"), sheetJson(R"({"TP_Value":20})"), 0, answer);
        dialog = botSheetShown();
        QVERIFY(dialog);
        // An empty fact list must leave out the surrounding box too, not just the rows in it.
        QVERIFY(!dialog->findChild<QWidget*>(QStringLiteral("bot-sheet-facts")));
        QCOMPARE(dialog->findChild<QPushButton*>(QStringLiteral("bot-sheet-cancel"))->text(), QStringLiteral("Not now"));
        dialog->findChild<QPushButton*>(QStringLiteral("bot-sheet-cancel"))->click();
        QTRY_VERIFY(answer->has_value());
        QVERIFY(!**answer);

        // A dismissed sheet declines too.
        answer->reset();
        // The open count is unknown here, and the sheet still has to open because TP_Value goes
        // from 25 to 20.
        ask(&window, sheetJson(R"({"TP_Value":20})"), sheetJson(R"({"TP_Value":25})"), std::nullopt, answer);
        dialog = botSheetShown();
        QVERIFY(dialog);
        // Closes the dialog without pressing a button, the same path QDialog takes for the Escape
        // key.
        dialog->reject();
        QTRY_VERIFY(answer->has_value());
        QVERIFY(!**answer);
    }
};

VELK_TEST_MAIN(TestBotSheets)
#include "test_bot_sheets.moc"
