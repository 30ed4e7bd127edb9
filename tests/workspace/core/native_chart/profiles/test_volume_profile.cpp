/*
 * Runs NativeVolumeProfile::calculate on small hand-made bar lists and checks the rows, the split
 * into up and down volume, the point of control, the value area and the refusals. The helpers
 * build bars whose result can be worked out by hand: one puts a chosen volume into each row, the
 * other makes long valid series for the size limit. Refusals are read through
 * volumeProfileTestFailure, which returns the message, or nothing when the profile was calculated.
 * Times are in seconds and prices start near 100, so that row edges fall on round numbers.
 */
#include "tests/support/test_main.h"
#include "workspace/core/native_chart/profiles/volume_profile.h"
#include "workspace/core/native_chart/series/chart_errors.h"

#include <QtTest>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

using namespace velk::workspace;
using namespace Qt::StringLiterals;

namespace {

// Three refusals with separate sentences: bad arguments, bad bars, and an increment that would
// need too many rows. The tests compare the full text, so a change of wording has to be made here
// too.
const QString volumeProfileTestArguments = u"Bounded ordered profile range and rows required"_s;
const QString volumeProfileTestBars = u"Finite unique ordered OHLCV bars required"_s;
const QString volumeProfileTestIncrement = u"Use a larger row price increment; maximum 500 rows."_s;

// Rows of height 1 from 100 holding `volumes`, lowest first: a bar without
// volume spans them all, then one flat up bar in the middle of each row.
BarList volumeProfileTestRowBars(const QList<double>& volumes)
{
    // The bar without volume fixes the span at 100 to 100 + n. With n rows asked for, each row is
    // then exactly 1 high, whatever the volumes are.
    BarList bars{Bar(0, 100, 100 + double(volumes.size()), 100, 100, 0)};
    for (qsizetype j = 0; j < volumes.size(); ++j) {
        // The price sits mid-row, away from the edges, so the whole volume lands in one row: j = 2
        // gives 102.5 at time 180, inside row 102 to 103. Open equals close, which counts as up
        // volume.
        const double price = 100.5 + double(j);
        bars.append(Bar(double(60 * (j + 1)), price, price, price, price, volumes[j]));
    }
    return bars;
}

// `count` valid bars one minute apart from time 0, each spanning 100 to 101.
BarList volumeProfileTestSeries(qsizetype count)
{
    BarList bars;
    bars.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        // The close lies above the open and both lie within 100 to 101, so the bar checks pass and
        // the times strictly increase.
        bars.append(Bar(double(60 * i), 100.25, 101, 100, 100.75, 1));
    }
    return bars;
}

std::optional<QString> volumeProfileTestFailure(const BarList& bars, qint64 start, qint64 end, int rowCount,
                                                double valueArea, std::optional<double> rowSize = std::nullopt)
{
    try {
        // The profile itself is dropped; only a ChartArgumentError is turned into a result, and
        // other exceptions reach QtTest as failures.
        NativeVolumeProfile::calculate(bars, start, end, rowCount, valueArea, NativeVolumeKind::chart, rowSize);
    } catch (const ChartArgumentError& error) {
        return error.message();
    }
    return std::nullopt;
}

} // namespace

class TestVolumeProfile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The point of control keeps the lower of equal rows; the value area
    // grows by the larger neighbour, on a tie by the side grown less, and
    // stops at the first row that overshoots without trying the other side.
    void pointOfControlAndValueArea_data()
    {
        QTest::addColumn<QList<double>>("volumes");
        QTest::addColumn<double>("valueArea");
        QTest::addColumn<int>("poc");
        QTest::addColumn<int>("low");
        QTest::addColumn<int>("high");
        // The total is 200 and the goal 140. Row 2 gives 100, and the tie of 20 against 20 goes
        // up, for 120. The next larger neighbour is the upper 30, and 150 passes the goal, so
        // growth ends at rows 2 to 3, although the lower 20 would have fitted exactly.
        QTest::newRow("overshoot stops growth") << QList<double>{30, 20, 100, 20, 30} << 0.7 << 2 << 2 << 3;
        QTest::newRow("value area 0") << QList<double>{30, 20, 100, 20, 30} << 0.0 << 2 << 2 << 2;
        // The goal is the full 200, so nothing overshoots: 100, then 20 and 30 above, then 20 and
        // 30 below.
        QTest::newRow("value area 1") << QList<double>{30, 20, 100, 20, 30} << 1.0 << 2 << 0 << 4;
        // The goal is 0.7 * 120 = 84. From row 1 with 50, the larger neighbour is the other 50;
        // 100 passes the goal, so the area stays a single row.
        QTest::newRow("equal largest rows") << QList<double>{10, 50, 50, 10} << 0.7 << 1 << 1 << 1;
        // The goal is 0.9 * 140 = 126. The first tie goes up (110), the second goes down because
        // that side has grown less (120), and the third would reach 130 and ends the growth.
        QTest::newRow("tie after upper growth") << QList<double>{10, 10, 100, 10, 10} << 0.9 << 2 << 1 << 3;
        // The goal is 0.95 * 150 = 142.5. The lower 40 is taken first, for 140; the upper 10 would
        // make 150 and is left out.
        QTest::newRow("larger lower neighbour") << QList<double>{40, 100, 10} << 0.95 << 1 << 0 << 1;
    }
    void pointOfControlAndValueArea()
    {
        QFETCH(QList<double>, volumes);
        QFETCH(double, valueArea);
        const NativeVolumeProfile profile = NativeVolumeProfile::calculate(
            volumeProfileTestRowBars(volumes), 0, 1'000'000, int(volumes.size()), valueArea, NativeVolumeKind::tick);
        QCOMPARE(profile.rows().size(), volumes.size());
        // The placement of the volumes is confirmed first, so that a later failure points to the
        // point of control or the value area and not to the sharing.
        for (qsizetype j = 0; j < volumes.size(); ++j) {
            QCOMPARE(profile.rows()[j].upVolume, volumes[j]);
            QCOMPARE(profile.rows()[j].downVolume, 0.0);
        }
        QFETCH(int, poc);
        QCOMPARE(profile.poc(), std::optional<int>(poc));
        QTEST(*profile.valueAreaLow(), "low");
        QTEST(*profile.valueAreaHigh(), "high");
        QCOMPARE(profile.kind(), NativeVolumeKind::tick);
    }

    // No bar in range, or no volume at all: the rows that exist, total 0 and
    // neither point of control nor value area.
    void withoutVolume()
    {
        // The three bars lie at 0, 60 and 120, all before the range that starts at 1,000. They
        // must give the same result as an empty list, and the requested range is still reported.
        for (const BarList& bars : {BarList(), volumeProfileTestSeries(3)}) {
            const NativeVolumeProfile profile =
                NativeVolumeProfile::calculate(bars, 1'000, 2'000, 24, 0.7, NativeVolumeKind::chart);
            QVERIFY(profile.rows().isEmpty());
            QCOMPARE(profile.total(), 0.0);
            QVERIFY(!profile.poc() && !profile.valueAreaLow() && !profile.valueAreaHigh());
            QCOMPARE(profile.start(), qint64(1'000));
            QCOMPARE(profile.end(), qint64(2'000));
        }
        // Here the bars are in range and span three rows, but their volumes are 0. The rows are
        // kept, while the point of control and value area stay empty.
        const NativeVolumeProfile silent = NativeVolumeProfile::calculate(volumeProfileTestRowBars({0, 0, 0}), 0,
                                                                          1'000, 3, 0.7, NativeVolumeKind::chart);
        QCOMPARE(silent.rows().size(), 3);
        QCOMPARE(silent.total(), 0.0);
        QVERIFY(!silent.poc() && !silent.valueAreaLow() && !silent.valueAreaHigh());
    }

    // Bars at one single price fill exactly one row, whatever the row count
    // or increment asks for.
    void singlePrice()
    {
        const BarList bars{Bar(0, 5, 5, 5, 5, 3), Bar(60, 5, 5, 5, 5, 4)};
        // The span is zero, so neither 24 rows nor steps of 0.25 can divide it. The bar at 60 sits
        // on the end of the range and counts, which gives 3 + 4 = 7.
        for (const std::optional<double> rowSize : {std::optional<double>(), std::optional<double>(0.25)}) {
            const NativeVolumeProfile profile =
                NativeVolumeProfile::calculate(bars, 0, 60, 24, 0.7, NativeVolumeKind::chart, rowSize);
            QCOMPARE(profile.rows().size(), 1);
            QCOMPARE(profile.rows()[0].upVolume, 7.0);
            QCOMPARE(profile.total(), 7.0);
            QCOMPARE(profile.poc(), std::optional<int>(0));
        }
    }

    // Volume is shared by overlap; a bar that closed below its open feeds only
    // the down side; only bars in the closed range count.
    void sharesBySide()
    {
        // The bars at -60 and 180 lie just outside 0 to 120. With prices from 50 to 300 and a
        // volume of 1,000, they would upset both the row edges and the total if they were counted.
        const BarList bars{Bar(-60, 50, 300, 50, 60, 1'000), Bar(0, 101.5, 102, 100, 100.5, 10),
                           Bar(60, 100.5, 102, 100, 101.5, 4), Bar(120, 101, 101.5, 100.5, 101, 2),
                           Bar(180, 50, 300, 50, 60, 1'000)};
        const NativeVolumeProfile profile =
            NativeVolumeProfile::calculate(bars, 0, 120, 2, 0.7, NativeVolumeKind::chart);
        QCOMPARE(profile.rows().size(), 2);
        QCOMPARE(profile.rows()[0].low, 100.0);
        QCOMPARE(profile.rows()[0].high, 101.0);
        QCOMPARE(profile.rows()[1].high, 102.0);
        // The first counted bar falls from 101.5 to 100.5 and covers both rows equally, so its 10
        // splits into 5 and 5 on the down side.
        QCOMPARE(profile.rows()[0].downVolume, 5.0);
        QCOMPARE(profile.rows()[1].downVolume, 5.0);
        // The rising bar gives 2 to each row. The last bar closes at its open, counts as up, and
        // covers half of each row, which adds 1 and 1.
        QCOMPARE(profile.rows()[0].upVolume, 3.0);
        QCOMPARE(profile.rows()[1].upVolume, 3.0);
        QCOMPARE(profile.total(), 16.0);
    }

    // A row increment snaps the span outwards to its grid and decides the
    // number of rows; edges are products of the row index, not running sums.
    void rowIncrement()
    {
        // The lowest low is 100.2 and the highest high 101.1. On a grid of 0.5 that widens to
        // 100.0 and 101.5, which makes 3 rows; the requested 24 is not used.
        const BarList bars{Bar(0, 100.5, 100.9, 100.2, 100.6, 1), Bar(60, 100.6, 101.1, 100.4, 101, 1)};
        const NativeVolumeProfile profile =
            NativeVolumeProfile::calculate(bars, 0, 60, 24, 0.7, NativeVolumeKind::chart, 0.5);
        QCOMPARE(profile.rows().size(), 3);
        QCOMPARE(profile.rows()[0].low, 100.0);
        QCOMPARE(profile.rows()[1].low, 100.5);
        QCOMPARE(profile.rows()[2].high, 101.5);

        const BarList wide{Bar(0, 100, 106, 100, 106, 1)};
        // A span of 6 in steps of 0.01 needs 600 rows, above the limit of 500. Without an
        // increment the same bar is simply divided into 24. Start and end are both 0, and the
        // closed range still holds the bar at time 0.
        QCOMPARE(volumeProfileTestFailure(wide, 0, 0, 24, 0.7, 0.01), volumeProfileTestIncrement);
        QCOMPARE(NativeVolumeProfile::calculate(wide, 0, 0, 24, 0.7, NativeVolumeKind::chart).rows().size(), 24);
        // So fine a grid that the count is no longer a finite number.
        QCOMPARE(volumeProfileTestFailure(wide, 0, 0, 24, 0.7, 1e-320), volumeProfileTestIncrement);

        // A span of 50 over 500 rows makes each row 0.1 high, a step that has no exact binary
        // form. Row 333 must start at 333 * 0.1 and the last row must end at 50.
        const NativeVolumeProfile tenths = NativeVolumeProfile::calculate(
            BarList{Bar(0, 0, 50, 0, 50, 1)}, 0, 0, 500, 0.7, NativeVolumeKind::chart);
        QCOMPARE(tenths.rows()[499].high, 50.0);
        QCOMPARE(tenths.rows()[333].low, 0 + 333 * 0.1);
    }

    void refusals()
    {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        const BarList good = volumeProfileTestSeries(3);
        struct Case {
            const char* name;
            BarList bars;
            qint64 start;
            qint64 end;
            int rowCount;
            double valueArea;
            std::optional<double> rowSize;
            QString message;
        };
        // Apart from the row with both a bad bar and bad rows, an entry breaks one rule at a time.
        // The limit of 120,000 counts the bars passed in, not those in range: only 11 of the
        // 120,001 fall within 0 to 600. Order is likewise checked outside the range, as with the
        // bars at 9,000 and 8,000. In the last entry both volumes are finite and pass the bar
        // checks, but their sum of 2e308 is beyond what a double can hold.
        const std::vector<Case> cases{
            {"zero increment", good, 0, 600, 24, 0.7, 0.0, volumeProfileTestArguments},
            {"increment not a number", good, 0, 600, 24, 0.7, nan, volumeProfileTestArguments},
            {"infinite increment", good, 0, 600, 24, 0.7, inf, volumeProfileTestArguments},
            {"start after end", good, 601, 600, 24, 0.7, std::nullopt, volumeProfileTestArguments},
            {"no rows", good, 0, 600, 0, 0.7, std::nullopt, volumeProfileTestArguments},
            {"501 rows", good, 0, 600, 501, 0.7, std::nullopt, volumeProfileTestArguments},
            {"value area above 1", good, 0, 600, 24, 1.01, std::nullopt, volumeProfileTestArguments},
            {"value area not a number", good, 0, 600, 24, nan, std::nullopt, volumeProfileTestArguments},
            {"120,001 bars", volumeProfileTestSeries(120'001), 0, 600, 24, 0.7, std::nullopt,
             volumeProfileTestArguments},
            // The bar checks come after the argument checks.
            {"bad bar and bad rows", BarList{Bar(0, nan, 1, 0, 1, 1)}, 0, 600, 0, 0.7, std::nullopt,
             volumeProfileTestArguments},
            {"price not a number", BarList{Bar(0, nan, 1, 0, 1, 1)}, 0, 600, 24, 0.7, std::nullopt,
             volumeProfileTestBars},
            {"infinite volume", BarList{Bar(0, 1, 1, 1, 1, inf)}, 0, 600, 24, 0.7, std::nullopt,
             volumeProfileTestBars},
            {"repeated time", BarList{Bar(0, 1, 1, 1, 1, 1), Bar(0, 1, 1, 1, 1, 1)}, 0, 600, 24, 0.7,
             std::nullopt, volumeProfileTestBars},
            {"out of order outside the range", BarList{Bar(0, 1, 1, 1, 1, 1), Bar(9'000, 1, 1, 1, 1, 1),
                                                       Bar(8'000, 1, 1, 1, 1, 1)},
             0, 600, 24, 0.7, std::nullopt, volumeProfileTestBars},
            {"negative volume", BarList{Bar(0, 1, 1, 1, 1, -1)}, 0, 600, 24, 0.7, std::nullopt,
             volumeProfileTestBars},
            {"high below close", BarList{Bar(0, 1, 1.5, 1, 2, 1)}, 0, 600, 24, 0.7, std::nullopt,
             volumeProfileTestBars},
            {"low above open", BarList{Bar(0, 1, 2, 1.5, 2, 1)}, 0, 600, 24, 0.7, std::nullopt,
             volumeProfileTestBars},
            {"volume beyond range", BarList{Bar(0, 1, 1, 1, 1, 1e308), Bar(60, 1, 1, 1, 1, 1e308)}, 0, 600, 24,
             0.7, std::nullopt, u"Volume exceeds numeric range"_s},
        };
        for (const Case& entry : cases) {
            const std::optional<QString> failure = volumeProfileTestFailure(entry.bars, entry.start, entry.end,
                                                                            entry.rowCount, entry.valueArea,
                                                                            entry.rowSize);
            // An accepted case yields an empty optional, which never equals a message, so a
            // missing refusal fails too. The name tells which entry it was.
            QVERIFY2(failure == entry.message, entry.name);
        }
        // The limits themselves are allowed: 120,000 bars, 1 and 500 rows, and value areas 0 and
        // 1.
        QVERIFY(!volumeProfileTestFailure(volumeProfileTestSeries(120'000), 0, 600, 24, 0.7));
        QVERIFY(!volumeProfileTestFailure(good, 0, 600, 1, 0.0));
        QVERIFY(!volumeProfileTestFailure(good, 0, 600, 500, 1.0));
    }
};

VELK_TEST_GUILESS_MAIN(TestVolumeProfile)
#include "test_volume_profile.moc"
