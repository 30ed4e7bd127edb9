#include "tests/support/test_main.h"
#include "workspace/core/models/models.h"
#include "workspace/ui/feed/quenzar_feed_chart.h"

#include <QtTest>

using namespace Qt::StringLiterals;

// The markets of the feed that open a chart, and on which timeframe.
class TestFeedChart : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void targetsOfMarketNames_data()
    {
        QTest::addColumn<QString>("market");
        QTest::addColumn<QString>("timeframe");
        QTest::addColumn<QString>("instrument");
        QTest::addColumn<QString>("shown");
        QTest::newRow("suffix and lower case") << u"gbpusd.pro"_s << QString() << u"GBP_USD"_s << u"M15"_s;
        QTest::newRow("an accepted timeframe stays") << u"USDJPY"_s << u"H4"_s << u"USD_JPY"_s << u"H4"_s;
        QTest::newRow("the reverse pair") << u"JPYUSD"_s << u"H4"_s << QString() << QString();
        QTest::newRow("a refused timeframe") << u"usd-jpy"_s << u"M1440"_s << u"USD_JPY"_s << u"M15"_s;
        QTest::newRow("slash and suffix") << u"xau/usd"_s << u"M5"_s << u"XAU_USD"_s << u"M5"_s;
        QTest::newRow("weekly refused") << u"XAUUSDm"_s << u"W1"_s << u"XAU_USD"_s << u"M15"_s;
        QTest::newRow("no chart") << u"US30"_s << QString() << QString() << QString();
        QTest::newRow("crypto") << u"BTCUSD"_s << u"M5"_s << QString() << QString();
    }

    void targetsOfMarketNames()
    {
        QFETCH(QString, market);
        QFETCH(QString, timeframe);
        QFETCH(QString, instrument);
        QFETCH(QString, shown);
        const std::optional<velk::Json> target = velk::ui::feedChartTarget(market, timeframe);
        QCOMPARE(bool(target), !instrument.isEmpty());
        if (target) {
            QCOMPARE(velk::models::textValue(*target, "instrument"), instrument);
            QCOMPARE(velk::models::textValue(*target, "timeframe"), shown);
        }
    }
};

VELK_TEST_MAIN(TestFeedChart)

#include "test_feed_chart.moc"
