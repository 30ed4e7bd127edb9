/*
 * Pins the output of NativeChartReviewData::fictional() to known numbers. One table-driven test
 * reads single candles from the one-minute list, lowerBars(), or the five-minute list, bars().
 * Another checks lengths, the last candle, the extremes and the total volume, which single candles
 * would not show. The last one builds the data twice and compares the results. Each test makes its
 * own data, so they share no state and need no order.
 */
#include "tests/support/test_main.h"
#include "workspace/core/native_chart/series/chart_review_data.h"

#include <QtTest>
#include <algorithm>

using velk::workspace::Bar;
using velk::workspace::NativeChartReviewData;

// The fictional review market: the formula read in its exact order, and the
// five-minute candles built from it.
class TestChartReviewData : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void candles_data()
    {
        QTest::addColumn<bool>("five");
        QTest::addColumn<int>("index");
        QTest::addColumn<double>("time");
        QTest::addColumn<double>("open");
        QTest::addColumn<double>("high");
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("close");
        QTest::addColumn<double>("volume");
        // The expected volumes follow 20 + 4 * (minute % 17): minute 100 leaves 15, which gives
        // 80.
        QTest::newRow("minute 0") << false << 0 << 1793145600.0 << 4182.0 << 4182.12 << 4181.88 << 4182.0 << 20.0;
        QTest::newRow("minute 1") << false << 1 << 1793145660.0 << 4182.1781 << 4182.5351 << 4182.0581 << 4182.4151
                                  << 24.0;
        QTest::newRow("minute 100") << false << 100 << 1793151600.0 << 4180.1130 << 4180.2330 << 4179.9424
                                    << 4180.0624 << 80.0;
        // A five-minute candle opens where its first minute opens and sums five volumes, here 20 +
        // 24 + 28 + 32 + 36 = 140.
        QTest::newRow("five 0") << true << 0 << 1793145600.0 << 4182.0 << 4182.9715 << 4181.88 << 4182.8515 << 140.0;
        QTest::newRow("five 30") << true << 30 << 1793154600.0 << 4186.9485 << 4187.6121 << 4186.8285 << 4187.4921
                                 << 284.0;
        // Index 89 starts at minute 89 * 5 = 445, which is 07:25.
        QTest::newRow("last five, 07:25") << true << 89 << 1793172300.0 << 4190.6812 << 4190.8012 << 4189.8890
                                          << 4190.0090 << 200.0;
    }
    void candles()
    {
        QFETCH(bool, five);
        QFETCH(int, index);
        const NativeChartReviewData data = NativeChartReviewData::fictional();
        const Bar& bar = (five ? data.bars() : data.lowerBars()).at(index);
        // Prices are rounded to four decimals because the table holds four; times and volumes are
        // whole numbers and are compared as they come.
        const auto four = [](double value) { return std::round(value * 10'000) / 10'000; };
        QTEST(bar.time(), "time");
        QTEST(four(bar.open()), "open");
        QTEST(four(bar.high()), "high");
        QTEST(four(bar.low()), "low");
        QTEST(four(bar.close()), "close");
        QTEST(bar.volume(), "volume");
    }

    void wholeSeries()
    {
        const NativeChartReviewData data = NativeChartReviewData::fictional();
        QCOMPARE(data.lowerBars().size(), 450);
        QCOMPARE(data.bars().size(), 90);
        QCOMPARE(data.lowerBars().last().time(), 1793145600.0 + 7 * 3600 + 29 * 60);
        QCOMPARE(data.lowerBars().last().volume(), 48.0);
        // Minute 17 starts the volume cycle again.
        QCOMPARE(data.lowerBars()[17].volume(), data.lowerBars()[0].volume());

        double lowest = data.bars()[0].low();
        double highest = data.bars()[0].high();
        for (const Bar& bar : data.bars()) {
            lowest = std::min(lowest, bar.low());
            highest = std::max(highest, bar.high());
        }
        QCOMPARE(std::round(lowest * 10'000) / 10'000, 4179.7088);
        QCOMPARE(std::round(highest * 10'000) / 10'000, 4192.1396);
        double volume = 0;
        for (const Bar& bar : data.lowerBars()) {
            volume += bar.volume();
        }
        // 450 minutes are 26 cycles of 884 plus eight minutes that add 272, so 22984 + 272 =
        // 23256.
        QCOMPARE(volume, 23256.0);
    }

    // Two calls give the same values, bit for bit.
    void repeatable()
    {
        const NativeChartReviewData a = NativeChartReviewData::fictional();
        const NativeChartReviewData b = NativeChartReviewData::fictional();
        for (const auto& [one, other] : {std::pair{a.lowerBars(), b.lowerBars()}, std::pair{a.bars(), b.bars()}}) {
            // A failed QCOMPARE leaves the test, so the loop below cannot index past the shorter
            // list.
            QCOMPARE(one.size(), other.size());
            for (qsizetype i = 0; i < one.size(); ++i) {
                QCOMPARE(one[i].json(), other[i].json());
            }
        }
    }
};

VELK_TEST_GUILESS_MAIN(TestChartReviewData)
#include "test_chart_review_data.moc"
