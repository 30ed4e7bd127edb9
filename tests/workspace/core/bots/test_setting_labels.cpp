/*
 * Checks how raw setting keys and values become readable labels, choices and number texts, and
 * which settings are treated as whole numbers or kept for chart calculation. Keys with a fixed
 * label use it, and others are split into words by rule. Value texts depend on the key as well as
 * the JSON type, so the rows pair the two. The tests share no state and can run in any order.
 */
#include "tests/support/test_main.h"
#include "workspace/core/bots/setting_labels.h"
#include "workspace/core/models/models.h"

#include <QtTest>

using velk::Json;
namespace ws = velk::workspace;

class TestSettingLabels : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void labels_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("label");
        QTest::newRow("fixed") << "GridStepPips" << "Layer spacing · pips";
        QTest::newRow("fixed rr") << "rr" << "Final take profit · R";
        QTest::newRow("underscore and capitals") << "BasketTP_FixedPips" << "Basket TP Fixed Pips";
        // A space goes in where a capital follows a small letter, and not inside a run of
        // capitals. "ATRMultiplier" therefore stays joined, while the K after its last r is split
        // off.
        QTest::newRow("capital run stays joined") << "BasketTP_ATRMultiplierK" << "Basket TP ATRMultiplier K";
        QTest::newRow("camel case") << "StopLossDrawdownPercent" << "Stop Loss Drawdown Percent";
        QTest::newRow("period without underscore") << "periodFast" << "Period Fast";
        // The underscore makes the difference from the row before: the rest of the key is set off
        // with a dot and keeps its small letter.
        QTest::newRow("period with underscore") << "period_fast" << "Period · fast";
        QTest::newRow("lower case start") << "swingLength" << "Swing Length";
        QTest::newRow("digits") << "p_G02" << "P G02";
        QTest::newRow("empty") << "" << "";
    }

    void labels()
    {
        QFETCH(QString, key);
        QTEST(ws::settingLabel(key), "label");
    }

    void choices()
    {
        const auto timeframes = ws::botSettingChoices(QStringLiteral("p_G02"));
        QVERIFY(timeframes);
        // The count and both ends are fixed, so adding, dropping or reordering a timeframe has to
        // be matched here.
        QCOMPARE(timeframes->size(), std::size_t(22));
        QCOMPARE(timeframes->front(), ws::BotSettingChoice(0, QStringLiteral("Chart timeframe")));
        QCOMPARE(timeframes->back(), ws::BotSettingChoice(49153, QStringLiteral("MN1")));
        const auto units = ws::botSettingChoices(QStringLiteral("SL_Mode"));
        QVERIFY(units);
        QCOMPARE(units->at(3), ws::BotSettingChoice(3, QStringLiteral("% of balance")));
        QCOMPARE(ws::botSettingChoices(QStringLiteral("PipStepMode"))->size(), std::size_t(6));
        // A setting without a list gives an empty optional, so callers must test the result before
        // they use it.
        QVERIFY(!ws::botSettingChoices(QStringLiteral("GridStepPips")));
    }

    void valueTexts_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("timeframe code") << "p_G02" << QByteArray("16385") << "H1";
        // A code sent as 1.0 finds the same choice as 1.
        QTest::newRow("real code") << "SL_Mode" << QByteArray("1.0") << "Pips";
        QTest::newRow("flag") << "EnableMartingale" << QByteArray("true") << "On";
        QTest::newRow("flag off") << "EnableMartingale" << QByteArray("false") << "Off";
        QTest::newRow("coded") << "TP_Mode" << QByteArray("3") << "% of balance";
        // A code outside the list is shown as its number, so the user still sees what is stored.
        QTest::newRow("unknown code") << "TP_Mode" << QByteArray("7") << "7";
        // The quotes make this text and not a number. It is shown as it stands, while the number 3
        // two rows above becomes "% of balance".
        QTest::newRow("text is never looked up") << "TP_Mode" << QByteArray(R"("3")") << "3";
        QTest::newRow("plain number") << "GridStepPips" << QByteArray("12.50000") << "12.5";
        QTest::newRow("null") << "GridStepPips" << QByteArray("null") << "Not set";
        QTest::newRow("disaster stop on") << "DisasterStop" << QByteArray("true") << "At the basket stop";
        // Anything but the boolean true would have to read as off here; the number 1 is the case
        // checked.
        QTest::newRow("disaster stop takes only true") << "DisasterStop" << QByteArray("1") << "Off";
    }

    void valueTexts()
    {
        QFETCH(QString, key);
        QFETCH(QByteArray, value);
        QTEST(ws::botSettingValueText(key, velk::models::decodeJson(value)), "text");
    }

    void plainNumbers()
    {
        // Four decimals are kept by default: 2.00004 rounds to 2.0000, and the trailing zeros and
        // the point are then dropped. Zeros before the point stay, as 100 below shows.
        QCOMPARE(ws::plainBotNumber(2.00004), QStringLiteral("2"));
        QCOMPARE(ws::plainBotNumber(1.5), QStringLiteral("1.5"));
        QCOMPARE(ws::plainBotNumber(100), QStringLiteral("100"));
        QCOMPARE(ws::plainBotNumber(0.12345), QStringLiteral("0.1235"));
        QCOMPARE(ws::plainBotNumber(-3.25), QStringLiteral("-3.25"));
        // Rounding leaves zero, and the minus sign must go with it, or the user would see "-0".
        QCOMPARE(ws::plainBotNumber(-0.00001), QStringLiteral("0"));
        QCOMPARE(ws::plainBotNumber(0.1234567, 6), QStringLiteral("0.123457"));
    }

    void wholeSettings()
    {
        QVERIFY(ws::wholeBotSetting(velk::models::decodeJson(R"({"name":"MagicNumber"})")));
        // A declared type outweighs what the name suggests. MagicNumber counts as whole without a
        // type but not as a double, and GridStepPips needs the type int.
        QVERIFY(!ws::wholeBotSetting(velk::models::decodeJson(R"({"name":"MagicNumber","type":"double"})")));
        QVERIFY(ws::wholeBotSetting(velk::models::decodeJson(R"({"name":"GridStepPips","type":"int"})")));
        QVERIFY(!ws::wholeBotSetting(velk::models::decodeJson(R"({"name":"GridStepPips"})")));
        QVERIFY(!ws::wholeBotSetting(Json()));
    }

    void calculationSettingsKeepOrder()
    {
        // The keys are deliberately not in alphabetical order, so a step that sorts them would
        // fail the comparison of the encoded text.
        const Json settings = velk::models::decodeJson(
            R"({"zeta":1,"rr":2,"alpha":{"x":1},"riskPercent":1,"mid":"m","breakevenRR":1,"symbols":["A"]})");
        const Json before = settings;
        QCOMPARE(velk::models::encodeJson(ws::chartCalculationSettings(settings)),
                 QByteArray(R"({"zeta":1,"alpha":{"x":1},"mid":"m"})"));
        // The filter must work on its own copy and leave the caller's settings as they were.
        QCOMPARE(settings, before);
        // When every key is filtered out, the result is an empty object and not null.
        QCOMPARE(ws::chartCalculationSettings(velk::models::decodeJson(R"({"rr":1,"balance":2})")), Json::object());
    }

    void semiAutoTable()
    {
        QCOMPARE(ws::semiAutoLabels().size(), std::size_t(56));
        // settingLabel splits this same key into "Basket TP ATRMultiplier K", so the semi-auto
        // table is a separate source. The next check shows the reverse: GridStepPips has a fixed
        // label there but none here.
        QCOMPARE(ws::semiAutoLabel(QStringLiteral("BasketTP_ATRMultiplierK")).value_or(QString()),
                 QStringLiteral("Take profit · × ATR"));
        QVERIFY(!ws::semiAutoLabel(QStringLiteral("GridStepPips")));
    }
};

VELK_TEST_GUILESS_MAIN(TestSettingLabels)
#include "test_setting_labels.moc"
