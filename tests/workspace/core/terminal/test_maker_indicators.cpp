/*
 * Checks the table of maker indicators, how their flags are read from preferences, the order of
 * the legend and its width. Each test calls the functions directly with JSON built from text or
 * with plain numbers, so the tests share no state and need no running service.
 */
#include "tests/support/test_main.h"
#include "workspace/core/models/json.h"
#include "workspace/core/models/models.h"
#include "workspace/core/terminal/maker_indicators.h"

#include <QtTest>

using velk::Json;
namespace maker = velk::workspace::terminal_chart;

namespace {

Json makerPrefs(const char* text)
{
    return velk::models::decodeJson(QByteArray(text));
}

class TestMakerIndicators : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sheetOrderNamesAndLines()
    {
        QStringList keys;
        for (const maker::MakerIndicator& indicator : maker::makerIndicators()) {
            keys.append(indicator.key);
        }
        QCOMPARE(keys, QStringList({QStringLiteral("quenzar"), QStringLiteral("tolvern"), QStringLiteral("premium"),
                                    QStringLiteral("toolkit"), QStringLiteral("sideway"), QStringLiteral("oscillator")}));
        QCOMPARE(maker::makerIndicator(QStringLiteral("oscillator"))->description,
                 QStringLiteral("WaveTrend, smart reversals, divergences and ZVWAP · separate pane"));
        QCOMPARE(maker::makerIndicator(QStringLiteral("premium"))->name, QStringLiteral("Quenzar Vandrel 2.0"));
        // An unknown key gives an empty result rather than some default indicator, so callers must
        // test it before use.
        QVERIFY(!maker::makerIndicator(QStringLiteral("strategy")));
    }

    // A flag counts only if it is a real JSON boolean; text such as "false" or the number 0 is
    // treated as missing. A missing OnChart flag means true for quenzar but false for premium,
    // toolkit and sideway, while a missing Enabled flag means shown.
    void flagsReadExactly_data()
    {
        QTest::addColumn<QString>("prefs");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("onChart");
        QTest::addColumn<bool>("shown");
        QTest::newRow("quenzar without flags") << "{}" << "quenzar" << true << true;
        QTest::newRow("tolvern removed") << R"({"tolvernOnChart":false})" << "tolvern" << false << true;
        QTest::newRow("quenzar with a text flag") << R"({"quenzarOnChart":"false"})" << "quenzar" << true << true;
        QTest::newRow("premium without flags") << "{}" << "premium" << false << true;
        QTest::newRow("premium added, hidden") << R"({"premiumOnChart":true,"premiumEnabled":false})" << "premium"
                                               << true << false;
        QTest::newRow("toolkit with a text flag") << R"({"toolkitOnChart":"true","toolkitEnabled":0})" << "toolkit"
                                                  << false << true;
        // An array in place of a map must not throw; it reads as if no flag were set.
        QTest::newRow("preferences not a map") << "[1]" << "sideway" << false << true;
    }
    void flagsReadExactly()
    {
        QFETCH(QString, prefs);
        QFETCH(QString, key);
        const Json values = makerPrefs(prefs.toUtf8().constData());
        QTEST(maker::makerOnChart(values, key), "onChart");
        QTEST(maker::makerShown(values, key), "shown");
    }

    void legendListsTheChartsIndicatorsInItsOwnOrder()
    {
        QCOMPARE(maker::makerLegendKeys(Json::object()),
                 QStringList({QStringLiteral("quenzar"), QStringLiteral("tolvern")}));
        const Json all = makerPrefs(R"({"sidewayOnChart":true,"oscillatorOnChart":true,"toolkitOnChart":true,)"
                                    R"("premiumOnChart":true,"quenzarOnChart":false})");
        // The legend puts oscillator before sideway, the reverse of the table order checked above,
        // and ignores the order of the preferences. Quenzar is left out by its false flag, and
        // tolvern is listed without having one.
        QCOMPARE(maker::makerLegendKeys(all),
                 QStringList({QStringLiteral("tolvern"), QStringLiteral("premium"), QStringLiteral("toolkit"),
                              QStringLiteral("oscillator"), QStringLiteral("sideway")}));
    }

    // The width is the chart's less 16, kept between 100 and 360. A chart of 300 gives 284, while
    // 116 and 376 land exactly on the limits. A chart of 60 would give 44 and is raised to 100, so
    // the legend can be wider than the chart.
    void legendWidth_data()
    {
        QTest::addColumn<int>("chart");
        QTest::addColumn<int>("width");
        QTest::newRow("inside") << 300 << 284;
        QTest::newRow("narrow") << 116 << 100;
        QTest::newRow("tiny") << 60 << 100;
        QTest::newRow("wide") << 376 << 360;
        QTest::newRow("very wide") << 1000 << 360;
    }
    void legendWidth()
    {
        QFETCH(int, chart);
        QTEST(maker::makerLegendWidth(chart), "width");
    }
};

} // namespace

VELK_TEST_GUILESS_MAIN(TestMakerIndicators)
#include "test_maker_indicators.moc"
