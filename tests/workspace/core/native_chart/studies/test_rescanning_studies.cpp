/*
 * Checks a group of chart studies, run by name over generated bars, against expected shapes,
 * values and failure sentences. The helpers at the top run a study through the shared study-family
 * functions and hand back either its failure text or one of its plots. The expected side comes
 * from plain recomputations, written here or taken from the naive helpers, or from numbers worked
 * out by hand. A slot ending in _data fills the table for the slot with the same name without that
 * ending. Some tables use the row's tag as the study name, so renaming such a row changes which
 * study is run.
 */
#include "tests/support/naive_series.h"
#include "tests/support/test_main.h"
#include "tests/workspace/core/native_chart/studies/study_family_checks.h"

#include <QtTest>

using namespace velk::workspace;
using velk::Json;
using namespace velk::testing;
namespace naive = velk::testing::naive;

namespace {

// Compared as a whole string, so any rewording of the study's message has to be repeated here.
const QString rescanningStudiesTestBudget = QStringLiteral("The selected study window exceeds the native calculation budget");

// Runs the study only for its failure and drops the result. Callers compare with an empty QString
// to state that the run succeeded.
QString rescanningStudiesTestFailure(const QString& name, const BarList& bars, const Json& inputs = Json::object())
{
    return studyFamilyFailure([&] { studyFamilyRun(name, bars, inputs); });
}

// Returns the plot by value because the run result is a temporary that ends with the return
// statement; a reference into it would dangle.
Series rescanningStudiesTestValues(const QString& name, const BarList& bars, const QString& plot,
                                   const Json& inputs = Json::object())
{
    return studyFamilyPlot(studyFamilyRun(name, bars, inputs), plot);
}

// Each value is computed from its index instead of by repeated addition, so rounding errors do not
// build up along the line. With first 100 and step 0.5, index 4 gives 102.
Series rescanningStudiesTestSteps(std::size_t count, double first, double step)
{
    Series values(count);
    for (std::size_t i = 0; i < count; ++i) {
        values[i] = first + step * double(i);
    }
    return values;
}


// The plain reference of a study's first plot over `bars` with default
// inputs.
Series rescanningStudiesTestReference(const QString& name, const BarList& bars)
{
    const Series open = barField(bars, &Bar::open);
    const Series high = barField(bars, &Bar::high);
    const Series low = barField(bars, &Bar::low);
    const Series close = barField(bars, &Bar::close);
    const std::size_t count = close.size();
    Series result(count, naive::missing);
    if (name == u"Vortex Indicator") {
        // Bar 0 has no previous low and stays missing, so the first full 14-bar sum covers bars 1
        // to 14. That agrees with the first value at bar 14 in the shape table.
        Series plus(count, naive::missing);
        for (std::size_t i = 1; i < count; ++i) {
            plus[i] = std::abs(high[i] - low[i - 1]);
        }
        const Series moves = naive::rollingSum(plus, 14);
        const Series ranges = naive::rollingSum(naive::trueRange(high, low, close), 14);
        for (std::size_t i = 0; i < count; ++i) {
            result[i] = moves[i] / ranges[i];
        }
    } else if (name == u"Ultimate Oscillator") {
        // Both series need the previous close, so they start at bar 1 and the longest window, 28,
        // is first full at bar 28.
        Series pressure(count, naive::missing);
        Series range(count, naive::missing);
        for (std::size_t i = 1; i < count; ++i) {
            // The previous close widens the bar when it lies outside it. With high 11, low 9,
            // close 10 and a previous close of 8, the pressure is 10 - 8 = 2 and the range is 11 -
            // 8 = 3.
            pressure[i] = close[i] - std::min(low[i], close[i - 1]);
            range[i] = std::max(high[i], close[i - 1]) - std::min(low[i], close[i - 1]);
        }
        Series averages[3];
        const int lengths[] = {7, 14, 28};
        for (int k = 0; k < 3; ++k) {
            const Series p = naive::rollingSum(pressure, lengths[k]);
            const Series r = naive::rollingSum(range, lengths[k]);
            averages[k] = Series(count);
            for (std::size_t i = 0; i < count; ++i) {
                averages[k][i] = p[i] / r[i];
            }
        }
        for (std::size_t i = 0; i < count; ++i) {
            // The weights 4, 2 and 1 favour the shortest window and add up to 7, so dividing by 7
            // keeps the result on a 0 to 100 scale: three ratios of 0.5 give 50.
            result[i] = (4 * averages[0][i] + 2 * averages[1][i] + averages[2][i]) * 100 / 7;
        }
    } else if (name == u"Know Sure Thing") {
        const int rocs[] = {10, 15, 20, 30};
        const int smas[] = {10, 10, 10, 15};
        // The four terms are added up in place, so the sum has to start from 0 and not from
        // missing. The early bars still come out missing, because a missing term makes the whole
        // sum missing. The slowest term decides the first value: a rate from bar 30 with a 15-bar
        // average gives bar 44.
        result.assign(count, 0);
        for (int k = 0; k < 4; ++k) {
            Series rates(count, naive::missing);
            // Starting at the look-back length keeps the unsigned subtraction below from wrapping
            // around. A history no longer than the look-back skips the loop and leaves the rates
            // missing.
            for (std::size_t i = std::size_t(rocs[k]); i < count; ++i) {
                rates[i] = (close[i] / close[i - std::size_t(rocs[k])] - 1) * 100;
            }
            const Series smoothed = naive::sma(rates, smas[k]);
            for (std::size_t i = 0; i < count; ++i) {
                result[i] += (k + 1) * smoothed[i];
            }
        }
    } else if (name == u"Volatility O-H-L-C") {
        Series estimates(count);
        for (std::size_t i = 0; i < count; ++i) {
            const double range = std::log(high[i] / low[i]);
            const double body = std::log(close[i] / open[i]);
            // The factor 2 ln 2 - 1 is about 0.386, less than the 0.5 on the range. The estimate
            // is therefore not negative as long as open and close lie within high and low.
            estimates[i] = 0.5 * range * range - (2 * std::log(2.0) - 1) * body * body;
        }
        const Series mean = naive::sma(estimates, 14);
        for (std::size_t i = 0; i < count; ++i) {
            // The mean variance per bar is scaled to 252 periods and turned into a percentage: a
            // mean of 0.0001 gives sqrt(0.0252) * 100, about 15.87. The lower bound of 0 keeps a
            // negative mean from reaching the square root.
            result[i] = std::sqrt(std::max(mean[i], 0.0) * 252) * 100;
            if (std::isnan(mean[i])) {
                result[i] = naive::missing;
            }
        }
    }
    return result;
}

} // namespace

// Qt Test finds the cases through the meta-object, so a new test has to be a private slot to be
// run.
class TestRescanningStudies : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The second argument lists the plot names and the third the bar index of each plot's first
    // value, both split by "|" and in the same order. For Know Sure Thing, KST starts at bar 44
    // and Signal at bar 52.
    void defaultsShapeEachStudy_data()
    {
        studyFamilyShapeColumns();
        const auto row = studyFamilyShapeRow;
        row("Trend Strength Index", QStringLiteral("Strength"), "13", false, false);
        // The second name ends in the minus sign U+2212, not in an ASCII hyphen, and the two do
        // not compare equal.
        row("Vortex Indicator", QString::fromUtf16(u"VI+|VI\u2212"), "14|14", false, false);
        row("Ultimate Oscillator", QStringLiteral("Ultimate"), "28", false, false);
        row("Know Sure Thing", QStringLiteral("KST|Signal"), "44|52", false, false);
        row("Klinger Oscillator", QStringLiteral("Klinger|Signal"), "55|67", false, true);
        row("Connors RSI", QStringLiteral("Connors RSI"), "101", false, false);
        row("Rank Correlation Index", QStringLiteral("RCI"), "13", false, false);
        row("Accumulative Swing Index", QStringLiteral("ASI"), "1", false, false);
        // Both plots start at bar 0 because the study shows fixed values, height 1 and zone 8,
        // until it has an angle to show.
        row("Chop Zone", QStringLiteral("Height|Zone"), "0|0", false, false);
        row("Volatility O-H-L-C", QStringLiteral("Volatility"), "13", false, false);
        row("Volatility Index", QStringLiteral("Volatility"), "11", true, false);
        row("Parabolic SAR", QStringLiteral("SAR"), "1", true, false);
    }
    void defaultsShapeEachStudy()
    {
        // The slot runs once per table row; the static keeps the 500 bars from being built again
        // each time.
        static const BarList bars = studyBars(500);
        studyFamilyCheckShape(bars);
    }

    void unavailableNamesFailWithTheirSentence_data()
    {
        QTest::addColumn<QString>("sentence");
        QTest::newRow("Advance/Decline") << QStringLiteral("Advance/Decline requires actual market breadth data");
        // These studies share one sentence that begins with the study's own name, so the tag
        // serves both as the name to run and as the start of the expected text.
        for (const char* name : {"Ratio", "Spread", "Correlation Coefficient", "Correlation - Log"}) {
            QTest::newRow(name) << QString::fromLatin1(name) + QStringLiteral(" needs a selected comparison symbol with aligned data");
        }
    }
    void unavailableNamesFailWithTheirSentence()
    {
        QFETCH(QString, sentence);
        QCOMPARE(rescanningStudiesTestFailure(QString::fromLatin1(QTest::currentDataTag()), studyBars(40)), sentence);
        // The length is read first, whatever the name.
        QCOMPARE(rescanningStudiesTestFailure(QString::fromLatin1(QTest::currentDataTag()), studyBars(40), Json{{"length", 0}}),
                 QStringLiteral("Invalid argument (period): 0"));
    }

    // With two bad inputs the one read first names the failure.
    void inputsFailInTheOrderTheyAreRead_data()
    {
        // In each row the input written second is the one reported, which shows that the order in
        // the JSON text does not decide. The inputs are kept as text so that a row can hold any
        // mix of keys.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("inputs");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("ultimate") << QStringLiteral("Ultimate Oscillator") << QStringLiteral(R"({"slow":0,"medium":1.5})")
                                  << QStringLiteral("Invalid argument (medium): 1.5");
        QTest::newRow("know sure thing") << QStringLiteral("Know Sure Thing") << QStringLiteral(R"({"roc2":0,"sma1":2.5})")
                                         << QStringLiteral("Invalid argument (sma1): 2.5");
        // A bad streakLength is reported under the name "period", the same word that a bad length
        // gets.
        QTest::newRow("connors") << QStringLiteral("Connors RSI") << QStringLiteral(R"({"rankLength":0.5,"streakLength":0})")
                                 << QStringLiteral("Invalid argument (period): 0");
        QTest::newRow("volatility index") << QStringLiteral("Volatility Index")
                                          << QStringLiteral(R"({"exponential":10001,"multiplier":-20000})")
                                          << QStringLiteral("Invalid argument (multiplier): -20000");
        // A start of 0 would break the rule on acceleration parameters, but the maximum of 10001
        // is rejected by its range check before that rule is applied.
        QTest::newRow("sar range before rule") << QStringLiteral("Parabolic SAR")
                                               << QStringLiteral(R"({"start":0,"maximum":10001})")
                                               << QStringLiteral("Invalid argument (maximum): 10001");
        // The length is checked even ahead of fast, which is an input of this study's own.
        QTest::newRow("length before all") << QStringLiteral("Klinger Oscillator") << QStringLiteral(R"({"fast":0,"length":10001})")
                                           << QStringLiteral("Invalid argument (period): 10001");
    }
    void inputsFailInTheOrderTheyAreRead()
    {
        QFETCH(QString, name);
        QFETCH(QString, inputs);
        QFETCH(QString, sentence);
        QCOMPARE(rescanningStudiesTestFailure(name, studyBars(60), velk::models::decodeJson(inputs.toUtf8())), sentence);
    }

    // Window times bars is 24,000,000 in each row: 5000 * 4800, 2000 * 12000 and 10000 * 2400. The
    // test runs each row at that product and with one bar more, so a changed budget needs new
    // numbers here.
    void windowedStudiesStayWithinTheBudget_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("window");
        QTest::addColumn<int>("bars");
        QTest::newRow("trend strength") << QStringLiteral("Trend Strength Index") << QStringLiteral("length") << 5000 << 4800;
        QTest::newRow("connors rank") << QStringLiteral("Connors RSI") << QStringLiteral("rankLength") << 2000 << 12000;
        QTest::newRow("rank correlation") << QStringLiteral("Rank Correlation Index") << QStringLiteral("length") << 10000 << 2400;
    }
    void windowedStudiesStayWithinTheBudget()
    {
        QFETCH(QString, name);
        QFETCH(QString, key);
        QFETCH(int, window);
        QFETCH(int, bars);
        const Json inputs = Json{{key.toStdString(), window}};
        // One bar beyond the limit is built once; the passing run below uses the same bars without
        // the last.
        const BarList history = studyBars(std::size_t(bars) + 1);
        QCOMPARE(rescanningStudiesTestFailure(name, history, inputs), rescanningStudiesTestBudget);
        // An empty text means that the run succeeded. In the first and last rows the window is
        // longer than the history, which must not count as a failure either.
        QCOMPARE(rescanningStudiesTestFailure(name, history.first(bars), inputs), QString());
    }

    // The windowed formulas against windows recomputed from scratch.
    void windowedStudiesMatchPlainReferences()
    {
        const BarList bars = studyBars(400);
        const Series close = barField(bars, &Bar::close);
        // The study should equal the correlation of the closes with a steadily rising line.
        // Correlation ignores the offset and positive scale of that line, so 0, 1, 2 and so on
        // serve for every window.
        studyFamilyCheckClose(
            rescanningStudiesTestValues(QStringLiteral("Trend Strength Index"), bars, QStringLiteral("Strength"), Json{{"length", 30}}),
            naive::correlation(close, rescanningStudiesTestSteps(close.size(), 0, 1), 30));

        // Closes rounded to whole numbers so that windows hold ties.
        Series rounded = close;
        for (double& value : rounded) {
            // Halving before rounding makes ties more frequent: 100.2 and 100.8 both become 50,
            // while rounding alone would give 100 and 101.
            value = std::round(value / 2);
        }
        const BarList tied = studyFamilyBarsFromCloses(rounded);
        // Lengths 1 and 2 are the smallest windows, where a rank formula has the least to work
        // with.
        for (const int length : {1, 2, 9, 40}) {
            studyFamilyCheckClose(rescanningStudiesTestValues(QStringLiteral("Rank Correlation Index"), tied,
                                                                   QStringLiteral("RCI"), Json{{"length", length}}),
                                       naive::rankCorrelation(rounded, length));
        }

        Series changes(close.size(), naive::missing);
        Series streak(close.size(), 0);
        for (std::size_t i = 1; i < close.size(); ++i) {
            changes[i] = (close[i] / close[i - 1] - 1) * 100;
            // The streak counts closes in one direction and restarts when the direction changes,
            // because the max and min drop a count of the opposite sign. Closes 10, 11, 12, 12, 11
            // give 0, 1, 2, 0, -1.
            streak[i] = close[i] > close[i - 1] ? std::max(streak[i - 1], 0.0) + 1
                        : close[i] < close[i - 1] ? std::min(streak[i - 1], 0.0) - 1
                                                  : 0;
        }
        // Only the rank length is overridden in the run below, so the 3 and 2 used for the two
        // strengths have to match the study's defaults.
        const Series rank = naive::percentRank(changes, 50);
        const Series closeStrength = series::rsi(close, 3);
        const Series streakStrength = series::rsi(streak, 2);
        Series expected(close.size(), naive::missing);
        for (std::size_t i = 0; i < close.size(); ++i) {
            // A part that is still missing makes the sum missing, so the expected series starts
            // where the last of the three parts does.
            expected[i] = (closeStrength[i] + streakStrength[i] + rank[i]) / 3;
        }
        studyFamilyCheckClose(
            rescanningStudiesTestValues(QStringLiteral("Connors RSI"), bars, QStringLiteral("Connors RSI"), Json{{"rankLength", 50}}),
            expected);
    }

    void valuesMatchPlainReferences_data()
    {
        // Only the plot named here is compared. For the studies with two plots, the second is
        // covered by the shape table alone.
        QTest::addColumn<QString>("plot");
        QTest::newRow("Vortex Indicator") << QStringLiteral("VI+");
        QTest::newRow("Ultimate Oscillator") << QStringLiteral("Ultimate");
        QTest::newRow("Know Sure Thing") << QStringLiteral("KST");
        QTest::newRow("Volatility O-H-L-C") << QStringLiteral("Volatility");
    }
    void valuesMatchPlainReferences()
    {
        QFETCH(QString, plot);
        static const BarList bars = studyBars(300);
        const QString name = QString::fromLatin1(QTest::currentDataTag());
        studyFamilyCheckClose(rescanningStudiesTestValues(name, bars, plot), rescanningStudiesTestReference(name, bars));
    }

    void correlationsOfStraightLines()
    {
        const BarList rising = studyFamilyBarsFromCloses(rescanningStudiesTestSteps(40, 100, 0.5));
        const Series strength = rescanningStudiesTestValues(QStringLiteral("Trend Strength Index"), rising, QStringLiteral("Strength"));
        for (std::size_t i = 13; i < strength.size(); ++i) {
            // Rounding may leave the result slightly under 1, but it must not push a correlation
            // above 1.
            QVERIFY(strength[i] <= 1 && strength[i] > 1 - 1e-12);
        }
        const Series up = rescanningStudiesTestValues(QStringLiteral("Rank Correlation Index"), rising, QStringLiteral("RCI"));
        // Rank correlation depends only on the order of the closes and is scaled to 100, so a
        // straight line gives exactly 100 or -100 with no tolerance for slope.
        QCOMPARE(up[20], 100.0);
        const BarList falling = studyFamilyBarsFromCloses(rescanningStudiesTestSteps(40, 100, -0.5));
        QCOMPARE(rescanningStudiesTestValues(QStringLiteral("Rank Correlation Index"), falling, QStringLiteral("RCI"))[20], -100.0);
        // With equal closes there is no variation to divide by, so both studies must give NaN and
        // not 0.
        const BarList flat = studyFamilyBarsFromCloses(Series(40, 100.0));
        QVERIFY(std::isnan(rescanningStudiesTestValues(QStringLiteral("Trend Strength Index"), flat, QStringLiteral("Strength"))[20]));
        QVERIFY(std::isnan(rescanningStudiesTestValues(QStringLiteral("Rank Correlation Index"), flat, QStringLiteral("RCI"))[20]));
    }

    void parabolicSarStartsFromTheFirstBars()
    {
        const BarList bars = studyFamilyBarsFromCloses({100, 101, 102, 101.5, 99, 98});
        const Json noStart = Json{{"start", 0}};
        // With a single bar the study ends before it checks the acceleration inputs, so the start
        // of 0, rejected below, gives a missing value here and no failure.
        QVERIFY(std::isnan(rescanningStudiesTestValues(QStringLiteral("Parabolic SAR"), bars.first(1), QStringLiteral("SAR"), noStart)[0]));
        const Series two = rescanningStudiesTestValues(QStringLiteral("Parabolic SAR"), bars.first(2), QStringLiteral("SAR"));
        QVERIFY(std::isnan(two[0]));
        QCOMPARE(two[1], bars[0].low()); // rising: the first bar's low
        // From two bars on the inputs are read and checked.
        QCOMPARE(rescanningStudiesTestFailure(QStringLiteral("Parabolic SAR"), bars.first(2), noStart),
                 QStringLiteral("Valid SAR acceleration parameters required"));
        QCOMPARE(rescanningStudiesTestFailure(QStringLiteral("Parabolic SAR"), bars.first(3), noStart),
                 QStringLiteral("Valid SAR acceleration parameters required"));
        // A maximum of 0.01 passes the range check but breaks the rule together with the default
        // start.
        QCOMPARE(rescanningStudiesTestFailure(QStringLiteral("Parabolic SAR"), bars, Json{{"maximum", 0.01}}),
                 QStringLiteral("Valid SAR acceleration parameters required"));
        // The general length is read even when there is only one bar. A fraction is reported as
        // "length", while a whole number out of range is reported as "period".
        QCOMPARE(rescanningStudiesTestFailure(QStringLiteral("Parabolic SAR"), bars.first(1), Json{{"length", 2.5}}),
                 QStringLiteral("Invalid argument (length): 2.5"));

        // Hand-checked: long from low 99.5 towards the extreme 101.5, held
        // at the two previous lows (99.5) on bars 2 and 3 while a new high
        // 102.5 raises the step to .04; bar 4: 99.5 + .04·3 = 99.62, whose
        // low 98.5 breaks it: short from the extreme 102.5, and bar 5 is held
        // at the previous highs.
        const Series values = rescanningStudiesTestValues(QStringLiteral("Parabolic SAR"), bars, QStringLiteral("SAR"));
        QCOMPARE(values[1], 99.5);
        QCOMPARE(values[2], 99.5);
        QCOMPARE(values[3], 99.5);
        QCOMPARE(values[4], 102.5);
        // The stop would already have moved down from 102.5 towards the extreme, bar 4's low of
        // 98.5. Exactly 102.5 therefore shows that the hold at the previous highs was applied.
        QCOMPARE(values[5], 102.5);
    }

    void swingIndexNeedsAPositiveLimit()
    {
        // Both limits pass the general range check and reach the study's own rule; the 20000 below
        // is stopped by the range check.
        for (const double limit : {0.0, -5.0}) {
            QCOMPARE(rescanningStudiesTestFailure(QStringLiteral("Accumulative Swing Index"), studyBars(10), Json{{"limitMove", limit}}),
                     QStringLiteral("Positive limit move required"));
        }
        QCOMPARE(rescanningStudiesTestFailure(QStringLiteral("Accumulative Swing Index"), studyBars(10), Json{{"limitMove", 20000}}),
                 QStringLiteral("Invalid argument (limitMove): 20000"));
        // Bars that never move give R = 0 and so a swing of 0.
        const Series still = rescanningStudiesTestValues(QStringLiteral("Accumulative Swing Index"),
                                                         studyFamilyBarsFromCloses(Series(5, 10.0), 0), QStringLiteral("ASI"));
        // A swing needs a previous bar, so bar 0 has no value. The 0 at the last bar shows that
        // the zero divisor did not put a NaN into the running total.
        QVERIFY(std::isnan(still[0]));
        QCOMPARE(still[4], 0.0);
    }

    void volatilityIndexSkipsBarsWithoutMove()
    {
        Series closes = rescanningStudiesTestSteps(30, 100, 0.3);
        const Json inputs = Json{{"periods", 4}};
        const Series plain = rescanningStudiesTestValues(QStringLiteral("Volatility Index"), studyFamilyBarsFromCloses(closes),
                                                         QStringLiteral("Volatility"), inputs);
        // The values start at bar 5, so the comparisons at bars 9 to 11 below are between real
        // numbers.
        QCOMPARE(studyFamilyFirstValue(plain), 5);

        // Bar 10 repeats bar 9's close: it shows bar 9's value and leaves the
        // average alone, so bar 11 gets the value that bar 10 had before.
        Series repeated = closes;
        repeated.insert(repeated.begin() + 10, closes[9]);
        // Dropping the last close keeps the length at 30. From index 11 on, each repeated close is
        // the original one from the bar before: index 11 holds closes[10].
        repeated.pop_back();
        const Series skipped = rescanningStudiesTestValues(QStringLiteral("Volatility Index"), studyFamilyBarsFromCloses(repeated),
                                                           QStringLiteral("Volatility"), inputs);
        QCOMPARE(skipped[10], skipped[9]);
        QCOMPARE(skipped[9], plain[9]);
        // The skipped bar has a flat body and other wicks, so only the step
        // after it may differ; the stop carried into bar 11 is bar 10's.
        QCOMPARE(skipped[11], plain[10]);

        // The exponential form shares the first value at bar 5, then shows nothing for three bars
        // and returns at bar 9, four periods after the first.
        const Series exponential = rescanningStudiesTestValues(QStringLiteral("Volatility Index"), studyFamilyBarsFromCloses(closes),
                                                               QStringLiteral("Volatility"), Json{{"periods", 4}, {"exponential", 1}});
        QCOMPARE(exponential[5], plain[5]);
        for (std::size_t i = 6; i <= 8; ++i) {
            QVERIFY(std::isnan(exponential[i]));
        }
        QVERIFY(std::isfinite(exponential[9]));

        // With one period the warm-up average is never formed.
        const Series single = rescanningStudiesTestValues(QStringLiteral("Volatility Index"), studyFamilyBarsFromCloses(closes),
                                                          QStringLiteral("Volatility"), Json{{"periods", 1}});
        // Four periods start at bar 5, one bar after the period count. One period starts at bar 3
        // and not at bar 2, so this case does not follow that pattern.
        QCOMPARE(studyFamilyFirstValue(single), 3);
    }

    void zeroDivisorsGiveFixedValues()
    {
        // Equal high and low everywhere: no movement, so no volume force.
        Series closes(120);
        for (std::size_t i = 0; i < closes.size(); ++i) {
            // The closes cycle through 100, 101 and 102, so the price changes from bar to bar
            // although each bar on its own has no range.
            closes[i] = 100 + double(i % 3);
        }
        BarList flat;
        for (std::size_t i = 0; i < closes.size(); ++i) {
            // The volume is 500 and not 0, so the zeros expected below come from the missing range
            // and not from missing volume.
            flat.append(Bar(60.0 * double(i + 1), closes[i], closes[i], closes[i], closes[i], 500));
        }
        const NativeStudyResult klinger = studyFamilyRun(QStringLiteral("Klinger Oscillator"), flat);
        QCOMPARE(studyFamilyFirstValue(studyFamilyPlot(klinger, QStringLiteral("Klinger"))), 55);
        for (const char* plot : {"Klinger", "Signal"}) {
            const Series& values = studyFamilyPlot(klinger, QString::fromLatin1(plot));
            // Both plots are compared from bar 67, where Signal has its first value; Klinger
            // itself already starts at bar 55.
            for (std::size_t i = 67; i < values.size(); ++i) {
                QCOMPARE(values[i], 0.0);
            }
        }

        // The 34-bar average is never formed on two bars in a row.
        const NativeStudyResult chop = studyFamilyRun(QStringLiteral("Chop Zone"), studyBars(34));
        QCOMPARE(studyFamilyPlot(chop, QStringLiteral("Height")), Series(34, 1.0));
        QCOMPARE(studyFamilyPlot(chop, QStringLiteral("Zone")), Series(34, 8.0));
        const Series zones = studyFamilyPlot(studyFamilyRun(QStringLiteral("Chop Zone"), studyBars(300)), QStringLiteral("Zone"));
        bool moved = false;
        for (const double zone : zones) {
            QVERIFY(zone >= 0 && zone <= 8 && zone == std::trunc(zone));
            // Zone 8 is also the value shown before there is an angle. Without this flag, a study
            // that never left its starting state would pass the range check.
            moved = moved || zone != 8;
        }
        QVERIFY(moved);
    }

    void rangeVolatilityReadsTheYearLazily()
    {
        // 20000 is outside the accepted range, but it is read only once there is a value to scale.
        // The window is 14 bars, so 13 bars succeed and the fourteenth brings the failure.
        const Json inputs = Json{{"periodsPerYear", 20000}};
        QCOMPARE(rescanningStudiesTestFailure(QStringLiteral("Volatility O-H-L-C"), studyBars(13), inputs), QString());
        QCOMPARE(rescanningStudiesTestFailure(QStringLiteral("Volatility O-H-L-C"), studyBars(14), inputs),
                 QStringLiteral("Invalid argument (periodsPerYear): 20000"));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its moc output has to be included after
// the class, at the end.
VELK_TEST_GUILESS_MAIN(TestRescanningStudies)
#include "test_rescanning_studies.moc"
