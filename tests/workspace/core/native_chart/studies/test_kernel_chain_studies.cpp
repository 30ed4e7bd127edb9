/*
 * Tests the volume, band, oscillator and volatility studies of the native engine by name. Bars go
 * through studyFamilyRun, one plot is picked from the result, and it is compared with a table of
 * shapes, with a reference recomputed by the naive series helpers, or with values worked by hand
 * on a few bars. Refused inputs are checked through the sentence of the failure. In the shape and
 * reference tests the row's tag is itself the study name that gets calculated, so renaming a row
 * changes what is tested.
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

// Discards the result and returns the failure's sentence, or an empty string on success. Only a
// ChartError is turned into text; another exception type passes through and fails the test.
QString kernelChainStudiesTestRunFailure(const QString& name, const BarList& bars, const Json& inputs,
                                       const Json& options = Json::object())
{
    return studyFamilyFailure([&] { studyFamilyRun(name, bars, inputs, options); });
}

Bar kernelChainStudiesTestBar(double time, double open, double high, double low, double close, double volume)
{
    return Bar(time, open, high, low, close, volume);
}


// Per bar f(a[i], b[i]), NaN unless both are finite.
template <typename Function>
Series kernelChainStudiesTestZip(const Series& a, const Series& b, Function f)
{
    // Sized after `a` and indexed alike in both, so `b` has to be at least as long as `a`.
    Series result(a.size(), naive::missing);
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::isfinite(a[i]) && std::isfinite(b[i])) {
            result[i] = f(a[i], b[i]);
        }
    }
    return result;
}

// The plain reference of a study's plot over `bars` with default inputs,
// from windows recomputed from scratch.
Series kernelChainStudiesTestReference(const QString& name, const BarList& bars)
{
    const Series open = barField(bars, &Bar::open);
    const Series high = barField(bars, &Bar::high);
    const Series low = barField(bars, &Bar::low);
    const Series close = barField(bars, &Bar::close);
    const Series volume = barField(bars, &Bar::volume);
    const auto minus = [](double a, double b) { return a - b; };
    // A zero divisor gives a missing value, which the comparison then expects as NaN in the
    // study's plot too.
    const auto quotient = [](double a, double b) { return b == 0 ? naive::missing : a / b; };
    Series flow(close.size());
    for (std::size_t i = 0; i < close.size(); ++i) {
        // The close's place in the bar's range, from -1 at the low to 1 at the high, times the
        // volume. Low 8, high 12, close 11 and volume 100 give (3 - 1) / 4 * 100 = 50. A bar
        // without range counts as 0, since 0 / 0 would turn the cumulative line into NaN from
        // there on.
        flow[i] = high[i] == low[i] ? 0 : ((close[i] - low[i]) - (high[i] - close[i])) / (high[i] - low[i]) * volume[i];
    }
    if (name == u"Chaikin Money Flow") {
        return kernelChainStudiesTestZip(naive::rollingSum(flow, 14), naive::rollingSum(volume, 14), quotient);
    }
    if (name == u"Chaikin Oscillator") {
        const Series line = naive::cumulative(flow);
        // The difference has a value only where both averages do, so the slower, 10-bar one sets
        // the first bar.
        return kernelChainStudiesTestZip(naive::exponential(line, 3), naive::exponential(line, 10), minus);
    }
    if (name == u"Chande Momentum Oscillator") {
        const Series d = naive::change(close);
        Series up(d.size()), down(d.size());
        for (std::size_t i = 0; i < d.size(); ++i) {
            // Splits each change into a rise and a fall, both non-negative: a change of -3 gives
            // up 0 and down 3. A missing change stays missing in both, so it is not taken for a
            // bar that did not move.
            up[i] = std::isfinite(d[i]) ? std::max(d[i], 0.0) : naive::missing;
            down[i] = std::isfinite(d[i]) ? std::max(-d[i], 0.0) : naive::missing;
        }
        // Rises summing to 6 and falls summing to 2 give 100 * 4 / 8 = 50. A window in which
        // nothing moved has no value.
        return kernelChainStudiesTestZip(naive::rollingSum(up, 14), naive::rollingSum(down, 14),
                                       [](double u, double w) { return u + w == 0 ? naive::missing : 100 * (u - w) / (u + w); });
    }
    if (name == u"Choppiness Index") {
        const Series spread = kernelChainStudiesTestZip(naive::extreme(high, 14), naive::extreme(low, 14, false), minus);
        // Scaled by the logarithm of the window length: summed true ranges equal to the window's
        // spread give 0, and 14 times the spread gives 100. Both must be positive, for the
        // division and for the logarithm.
        return kernelChainStudiesTestZip(naive::rollingSum(naive::trueRange(high, low, close), 14), spread,
                                       [](double sum, double range) {
                                           return range > 0 && sum > 0 ? 100 * std::log(sum / range) / std::log(14.0)
                                                                       : naive::missing;
                                       });
    }
    if (name == u"Keltner Channels") {
        Series ranges = naive::trueRange(high, low, close);
        // The first bar has no previous close, so its range is left out and the average of ranges
        // begins with bar 1. The Choppiness Index above keeps that first range in its sum.
        ranges[0] = naive::missing;
        return kernelChainStudiesTestZip(naive::exponential(close, 14), naive::exponential(ranges, 10, true),
                                       [](double basis, double atr) { return basis + 2 * atr; });
    }
    if (name == u"MACD") {
        // The MACD line begins at bar 25, where the 26-bar average does, and its 9-bar signal
        // eight bars later at 33, as in the shape table.
        const Series macd = kernelChainStudiesTestZip(naive::exponential(close, 12), naive::exponential(close, 26), minus);
        return naive::exponential(macd, 9);
    }
    if (name == u"Price Volume Trend") {
        Series steps(close.size(), naive::missing);
        for (std::size_t i = 1; i < close.size(); ++i) {
            // The relative change of the close weighted by volume: a close going from 10 to 11 on
            // volume 200 adds 0.1 * 200 = 20. Bar 0 has nothing to compare with and stays missing.
            steps[i] = (close[i] - close[i - 1]) / close[i - 1] * volume[i];
        }
        return naive::cumulative(steps);
    }
    if (name == u"Coppock Curve") {
        Series sum(close.size(), naive::missing);
        // Starts at the longer of the two lookbacks, which keeps i - 11 in range as well. The
        // 10-bar weighted average then needs nine more bars, so the plot begins at 14 + 9 = 23.
        for (std::size_t i = 14; i < close.size(); ++i) {
            sum[i] = (close[i] / close[i - 14] - 1) * 100 + (close[i] / close[i - 11] - 1) * 100;
        }
        return naive::wma(sum, 10);
    }
    if (name == u"Mass Index") {
        const Series first = naive::exponential(kernelChainStudiesTestZip(high, low, minus), 9);
        // Warm-ups add up: the first 9-bar average begins at bar 8, the average of it at 16, and
        // the 25-bar sum of their quotient at 40.
        return naive::rollingSum(kernelChainStudiesTestZip(first, naive::exponential(first, 9), quotient), 25);
    }
    if (name == u"Majority Rule") {
        Series rising(close.size());
        for (std::size_t i = 0; i < close.size(); ++i) {
            // The average of these is the percentage of rising bars, 50 when 7 of 14 rise. A close
            // equal to the open counts as not rising.
            rising[i] = close[i] > open[i] ? 100 : 0;
        }
        return naive::sma(rising, 14);
    }
    // A name without a reference gives an empty series, so the length check of the comparison
    // fails instead of the row passing unchecked.
    return {};
}

} // namespace

class TestKernelChainStudies : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Every name with default inputs over 500 bars: its plots in order, the
    // first bar with a value, and the pane and volume flags.
    void defaultsShapeEachStudy_data()
    {
        studyFamilyShapeColumns();
        const auto row = [](const char* name, const char* plots, const char* firsts, bool overlay, bool volume) {
            studyFamilyShapeRow(name, QString::fromLatin1(plots), firsts, overlay, volume);
        };
        row("Volume", "Volume", "0", false, true);
        row("Net Volume", "Net volume", "0", false, true);
        row("On Balance Volume", "OBV", "0", false, true);
        row("Accumulation/Distribution", "AD", "0", false, true);
        row("Chaikin Money Flow", "CMF", "13", false, true);
        row("Chaikin Oscillator", "Chaikin", "9", false, true);
        row("Price Volume Trend", "PVT", "1", false, true);
        row("Elder's Force Index", "Force", "14", false, true);
        row("VWMA", "VWMA", "13", true, true);
        row("VWAP", "VWAP", "0", true, true);
        row("Volume Oscillator", "Volume oscillator", "9", false, true);
        row("Money Flow Index", "MFI", "14", false, true);
        row("Ease of Movement", "EMV", "14", false, true);
        row("Bollinger Bands", "Basis|Upper|Lower", "13|13|13", true, false);
        row("Bollinger Bands %B", "%B", "13", false, false);
        row("Bollinger Bands Width", "Width", "13", false, false);
        row("Donchian Channels", "Upper|Basis|Lower", "13|13|13", true, false);
        row("Price Channel", "Upper|Basis|Lower", "13|13|13", true, false);
        row("Keltner Channels", "Basis|Upper|Lower", "13|13|13", true, false);
        row("Envelopes", "Basis|Upper|Lower", "13|13|13", true, false);
        row("MACD", "MACD|Signal|Histogram", "25|33|33", false, false);
        row("Price Oscillator", "Oscillator", "20", false, false);
        row("Awesome Oscillator", "Awesome Oscillator", "33", false, false);
        // The accelerator subtracts a 5-bar average of the awesome oscillator, which starts at 33,
        // so its first value comes four bars later.
        row("Accelerator Oscillator", "Accelerator Oscillator", "37", false, false);
        row("Chande Momentum Oscillator", "CMO", "14", false, false);
        // %D is a 3-bar mean of %K, hence two bars later.
        row("Stochastic", "%K|%D", "13|15", false, false);
        row("Stochastic RSI", "%K|%D", "29|31", false, false);
        row("Williams %R", "%R", "13", false, false);
        // Three chained 14-bar averages take 13 bars each and the one-bar change takes one more: 3
        // * 13 + 1 = 40.
        row("TRIX", "TRIX", "40", false, false);
        row("True Strength Indicator", "TSI|Signal|Oscillator", "37|49|49", false, false);
        row("SMI Ergodic Indicator/Oscillator", "TSI|Signal|Oscillator", "37|49|49", false, false);
        row("Majority Rule", "Majority", "13", false, false);
        row("Choppiness Index", "Choppiness", "13", false, false);
        row("Balance of Power", "BOP", "0", false, false);
        row("Detrended Price Oscillator", "DPO", "13", false, false);
        row("Coppock Curve", "Coppock", "23", false, false);
        row("Mass Index", "Mass", "40", false, false);
        row("Chaikin Volatility", "Volatility", "23", false, false);
        row("Historical Volatility", "Volatility", "14", false, false);
        row("Volatility Close-to-Close", "Volatility", "14", false, false);
        row("Volatility Zero Trend Close-to-Close", "Volatility", "14", false, false);
    }
    // Besides the row's columns, the shared check wants no display offsets and a `length` of 14 in
    // the input snapshot, also from studies such as MACD that use periods of their own.
    void defaultsShapeEachStudy()
    {
        // Built once and kept across the rows. 500 bars lie far beyond the latest first value in
        // the table, 49.
        static const BarList bars = studyFamilyTradedBars(500);
        studyFamilyCheckShape(bars);
    }

    // The first plot of each study against its plain reference.
    void valuesMatchPlainReferences_data()
    {
        QTest::addColumn<QString>("plot");
        QTest::newRow("Chaikin Money Flow") << QStringLiteral("CMF");
        QTest::newRow("Chaikin Oscillator") << QStringLiteral("Chaikin");
        QTest::newRow("Chande Momentum Oscillator") << QStringLiteral("CMO");
        QTest::newRow("Choppiness Index") << QStringLiteral("Choppiness");
        QTest::newRow("Keltner Channels") << QStringLiteral("Upper");
        QTest::newRow("MACD") << QStringLiteral("Signal");
        QTest::newRow("Price Volume Trend") << QStringLiteral("PVT");
        QTest::newRow("Coppock Curve") << QStringLiteral("Coppock");
        QTest::newRow("Mass Index") << QStringLiteral("Mass");
        QTest::newRow("Majority Rule") << QStringLiteral("Majority");
    }
    void valuesMatchPlainReferences()
    {
        QFETCH(QString, plot);
        static const BarList bars = studyBars(300);
        const QString name = QString::fromLatin1(QTest::currentDataTag());
        // The result is a temporary here, so the overload that returns the plot by value is taken
        // and `actual` does not refer into a destroyed result.
        const Series actual = studyFamilyPlot(studyFamilyRun(name, bars), plot);
        const Series expected = kernelChainStudiesTestReference(name, bars);
        // The tolerance grows with the expected value and counts from at least 1: a running total
        // of 5,000,000 may differ by 0.05, a value below 1 by 1e-8. Missing values must fall on
        // the same bars.
        studyFamilyCheckClose(actual, expected, 1e-8);
    }

    // Days start at UTC midnight shifted by the session offset, and the
    // running sums restart with each day.
    void vwapRestartsEachDay()
    {
        // 19676 * 86400, so whole days counted from the epoch change exactly at this second.
        const double midnight = 1'700'006'400; // a UTC midnight
        const BarList bars = {
            kernelChainStudiesTestBar(midnight - 5400, 10, 12, 8, 10, 100), // 22:30, typical 10
            kernelChainStudiesTestBar(midnight - 1800, 20, 22, 18, 20, 300), // 23:30, typical 20
            kernelChainStudiesTestBar(midnight + 60, 30, 32, 28, 30, 100), // 00:01, typical 30
            kernelChainStudiesTestBar(midnight + 120, 40, 42, 38, 40, 100), // typical 40
        };
        const Series plain = studyFamilyPlot(studyFamilyRun(QStringLiteral("VWAP"), bars), QStringLiteral("VWAP"));
        // Typical price weighted by volume: (10 * 100 + 20 * 300) / 400 = 17.5 on the first day.
        // The next day starts afresh at 30, then (30 * 100 + 40 * 100) / 200 = 35.
        QCOMPARE(plain, (Series{10, 17.5, 30, 35}));

        // One hour ahead, 23:30 already belongs to the next day.
        const Series shifted = studyFamilyPlot(studyFamilyRun(QStringLiteral("VWAP"), bars, Json{{"sessionOffsetSeconds", 3600}}),
                                               QStringLiteral("VWAP"));
        // The restart moves to the second bar: 20, then (20 * 300 + 30 * 100) / 400 = 22.5, then
        // (9000 + 40 * 100) / 500 = 26.
        QCOMPARE(shifted, (Series{10, 20, 22.5, 26}));

        // An offset out of range is refused with its value in the sentence; it is not clamped.
        QCOMPARE(kernelChainStudiesTestRunFailure(QStringLiteral("VWAP"), bars, Json{{"sessionOffsetSeconds", 20000}}),
                 QStringLiteral("Invalid argument (sessionOffsetSeconds): 20000"));

        // A day that opens without volume has no value until volume arrives.
        const BarList quiet = {kernelChainStudiesTestBar(midnight, 10, 12, 8, 10, 0),
                               kernelChainStudiesTestBar(midnight + 60, 10, 12, 8, 10, 50)};
        const Series waiting = studyFamilyPlot(studyFamilyRun(QStringLiteral("VWAP"), quiet), QStringLiteral("VWAP"));
        QVERIFY(std::isnan(waiting[0]));
        QCOMPARE(waiting[1], 10.0);
    }

    void volumeStepsCountOnlyMoves()
    {
        const BarList bars = {
            kernelChainStudiesTestBar(60, 10, 11, 9, 10, 100), // flat body
            kernelChainStudiesTestBar(120, 10, 12, 9, 11, 200), // up
            kernelChainStudiesTestBar(180, 11, 12, 9, 11, 300), // close equals previous close
            kernelChainStudiesTestBar(240, 11, 12, 8, 9, 400), // down
        };
        QCOMPARE(studyFamilyPlot(studyFamilyRun(QStringLiteral("Net Volume"), bars), QStringLiteral("Net volume")),
                 (Series{0, 200, 0, -400}));
        // The running sum of the net volumes above: 0, then +200, unchanged on an equal close,
        // then -400 down to -200.
        QCOMPARE(studyFamilyPlot(studyFamilyRun(QStringLiteral("On Balance Volume"), bars), QStringLiteral("OBV")),
                 (Series{0, 200, 200, -200}));

        // A bar without range moves no money.
        const BarList still = {kernelChainStudiesTestBar(60, 10, 10, 10, 10, 500),
                               kernelChainStudiesTestBar(120, 10, 12, 8, 12, 100)};
        // The first bar has equal high and low and adds 0 despite its volume of 500. The second
        // closes at its high, so its whole volume of 100 counts.
        QCOMPARE(studyFamilyPlot(studyFamilyRun(QStringLiteral("Accumulation/Distribution"), still), QStringLiteral("AD")),
                 (Series{0, 100}));
    }

    // The balance volume is the one study of these families that takes the
    // frame's smoothing line.
    void balanceVolumeTakesTheSmoothingLine()
    {
        const BarList bars = studyBars(60);
        // Calls the engine directly because studyFamilyRun passes false for the third argument,
        // the one that asks for the smoothing line. The line comes as a second plot, a 9-bar
        // simple average of the OBV plot.
        const NativeStudyResult result =
            NativeStudyEngine().calculate(QStringLiteral("On Balance Volume"), bars, true, Json::object(), Json::object());
        QCOMPARE(result.plots().size(), 2);
        QCOMPARE(result.plots().at(1).first, QStringLiteral("Smoothed MA"));
        studyFamilyCheckClose(*result.plots().at(1).second, naive::sma(studyFamilyPlot(result, QStringLiteral("OBV")), 9));
        // The same request on another volume study is no error: it just gets its one plot.
        QCOMPARE(NativeStudyEngine()
                     .calculate(QStringLiteral("Accumulation/Distribution"), bars, true, Json::object(), Json::object())
                     .plots()
                     .size(),
                 1);
    }

    // Three studies share the bands and pick their plots by the name's end.
    void bollingerBandsFollowTheAverageType()
    {
        const BarList bars = studyBars(60);
        const NativeStudyResult simple = studyFamilyRun(QStringLiteral("Bollinger Bands"), bars);
        // The average type is an option, not an input, and moves all three bands together: with
        // WMA they start at bar 14, one later than with the default average.
        const NativeStudyResult weighted =
            studyFamilyRun(QStringLiteral("Bollinger Bands"), bars, Json::object(), Json{{"averageType", "WMA"}});
        for (const char* plot : {"Basis", "Upper", "Lower"}) {
            QCOMPARE(studyFamilyFirstValue(studyFamilyPlot(simple, QString::fromLatin1(plot))), 13);
            QCOMPARE(studyFamilyFirstValue(studyFamilyPlot(weighted, QString::fromLatin1(plot))), 14);
        }
        // References into `simple`, which is a named result and outlives them; a temporary result
        // would give a copy instead.
        const Series& upper = studyFamilyPlot(simple, QStringLiteral("Upper"));
        const Series& lower = studyFamilyPlot(simple, QStringLiteral("Lower"));
        const Series close = barField(bars, &Bar::close);
        const Series deviation = naive::deviation(close, 14);
        const Series mean = naive::sma(close, 14);
        // The default multiplier is 2. Bar 40 lies well past the warm-up of 13 bars.
        QVERIFY(std::abs(upper[40] - (mean[40] + 2 * deviation[40])) < 1e-9);
        // A fraction, not a percentage: 0 with the close on the lower band, 1 on the upper, and
        // outside that range beyond the bands.
        const double b = studyFamilyPlot(studyFamilyRun(QStringLiteral("Bollinger Bands %B"), bars), QStringLiteral("%B"))[40];
        QVERIFY(std::abs(b - (close[40] - lower[40]) / (upper[40] - lower[40])) < 1e-9);

        QCOMPARE(kernelChainStudiesTestRunFailure(QStringLiteral("Bollinger Bands"), bars, Json::object(),
                                                Json{{"averageType", "HMA"}}),
                 QStringLiteral("Unknown moving-average type"));
        // Only "Bollinger Bands" takes the display offset.
        QCOMPARE(studyFamilyRun(QStringLiteral("Bollinger Bands"), bars, Json{{"offset", 2}}).offsets().size(), 3);
        QVERIFY(studyFamilyRun(QStringLiteral("Bollinger Bands Width"), bars, Json{{"offset", 2}}).offsets().isEmpty());
    }

    // A real input read inside a mapped function fails only where a value
    // reaches it (none does on a single bar); one read before the bands fails
    // always.
    void lazyInputsFailOnlyWithValues_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("failsOnFewBars");
        QTest::newRow("bollinger multiplier") << QStringLiteral("Bollinger Bands") << QStringLiteral("multiplier") << false;
        QTest::newRow("keltner multiplier") << QStringLiteral("Keltner Channels") << QStringLiteral("multiplier") << false;
        QTest::newRow("ease divisor") << QStringLiteral("Ease of Movement") << QStringLiteral("divisor") << false;
        QTest::newRow("volatility year") << QStringLiteral("Historical Volatility") << QStringLiteral("periodsPerYear") << false;
        QTest::newRow("envelopes percent") << QStringLiteral("Envelopes") << QStringLiteral("percent") << true;
    }
    void lazyInputsFailOnlyWithValues()
    {
        QFETCH(QString, name);
        QFETCH(QString, key);
        QFETCH(bool, failsOnFewBars);
        // The key comes from the row, and 20000 is out of range for each of the inputs listed.
        const Json inputs = Json{{key.toStdString(), 20000}};
        const QString sentence = QStringLiteral("Invalid argument (%1): 20000").arg(key);
        // On one bar no window is full, so the mapped function has no finite value to work on and
        // its bad input goes unread. The envelopes read theirs first and fail here too.
        QCOMPARE(kernelChainStudiesTestRunFailure(name, studyFamilyTradedBars(1), inputs),
                 failsOnFewBars ? sentence : QString());
        QCOMPARE(kernelChainStudiesTestRunFailure(name, studyFamilyTradedBars(100), inputs), sentence);
    }

    // Where a row carries two bad inputs, the expected sentence names the one that is read first.
    // Reordering the reads in a study therefore changes the failure a user sees, and breaks these
    // rows.
    void inputsFailInTheOrderTheyAreRead_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("inputs");
        QTest::addColumn<QString>("options");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("macd fast before slow") << QStringLiteral("MACD") << QStringLiteral(R"({"fast":2.5,"slow":0.5})")
                                               << QStringLiteral("{}") << QStringLiteral("Invalid argument (fast): 2.5");
        QTest::newRow("macd average type") << QStringLiteral("MACD") << QStringLiteral("{}")
                                           << QStringLiteral(R"({"signalLineMAType":"VWMA"})")
                                           << QStringLiteral("Unknown moving-average type");
        // The source is accepted, so the failure left is the signal length of 0. It is reported as
        // `period`, the name used where the average checks it, and not under its input key.
        QTest::newRow("macd takes a source") << QStringLiteral("MACD") << QStringLiteral(R"({"signal":0})")
                                             << QStringLiteral(R"({"source":"hl2"})")
                                             << QStringLiteral("Invalid argument (period): 0");
        // The RSI length is checked before smoothD is read, so 10001 is reported although smoothD
        // is no whole number.
        QTest::newRow("stochastic rsi order") << QStringLiteral("Stochastic RSI")
                                              << QStringLiteral(R"({"smoothD":1.5,"rsiLength":10001})") << QStringLiteral("{}")
                                              << QStringLiteral("Invalid argument (period): 10001");
        QTest::newRow("only close for volume") << QStringLiteral("VWMA") << QStringLiteral("{}")
                                               << QStringLiteral(R"({"source":"open"})")
                                               << QStringLiteral("Selected source is not supported by this study yet");
        QTest::newRow("tsi slow before signal") << QStringLiteral("True Strength Indicator")
                                                << QStringLiteral(R"({"signal":-1,"slow":1.25})") << QStringLiteral("{}")
                                                << QStringLiteral("Invalid argument (slow): 1.25");
    }
    void inputsFailInTheOrderTheyAreRead()
    {
        QFETCH(QString, name);
        QFETCH(QString, inputs);
        QFETCH(QString, options);
        QFETCH(QString, sentence);
        QCOMPARE(kernelChainStudiesTestRunFailure(name, studyBars(80), velk::models::decodeJson(inputs.toUtf8()),
                                                velk::models::decodeJson(options.toUtf8())),
                 sentence);
    }

    void stochasticSmoothsTheRawValue()
    {
        const BarList bars = studyBars(120);
        const NativeStudyResult result = studyFamilyRun(QStringLiteral("Stochastic"), bars);
        const Series close = barField(bars, &Bar::close);
        const Series lowest = naive::extreme(barField(bars, &Bar::low), 14, false);
        const Series highest = naive::extreme(barField(bars, &Bar::high), 14, true);
        Series raw(close.size(), naive::missing);
        for (std::size_t i = 13; i < close.size(); ++i) {
            // Divides without a guard, so each 14-bar window of the seeded bars must have a range;
            // a NaN here would fail the comparison below.
            raw[i] = 100 * (close[i] - lowest[i]) / (highest[i] - lowest[i]);
        }
        const Series& k = studyFamilyPlot(result, QStringLiteral("%K"));
        const Series& d = studyFamilyPlot(result, QStringLiteral("%D"));
        const Series mean = naive::sma(raw, 3);
        for (std::size_t i = 13; i < close.size(); ++i) {
            // %K is the raw value without smoothing; the 3-bar mean goes into %D, whose first full
            // window ends at bar 13 + 2 = 15.
            QVERIFY(std::abs(k[i] - raw[i]) < 1e-9);
            if (i >= 15) {
                QVERIFY(std::abs(d[i] - mean[i]) < 1e-9);
            }
        }
    }

    void williamsRangeEnds()
    {
        // Closes at the window's highest high, then its lowest low, then a
        // window without range.
        const BarList bars = {
            kernelChainStudiesTestBar(60, 10, 12, 8, 11, 1),
            kernelChainStudiesTestBar(120, 11, 13, 9, 13, 1),
            kernelChainStudiesTestBar(180, 13, 13, 7, 7, 1),
        };
        const Series values =
            studyFamilyPlot(studyFamilyRun(QStringLiteral("Williams %R"), bars, Json{{"length", 2}}), QStringLiteral("%R"));
        // Over bars 0 and 1 the highest high is 13 and the close is 13, so the distance from the
        // top is 0. Over bars 1 and 2 the range runs from 7 to 13 with the close at 7, the full
        // -100.
        QCOMPARE(values[1], 0.0);
        QCOMPARE(values[2], -100.0);
        const BarList flat = {kernelChainStudiesTestBar(60, 5, 5, 5, 5, 1), kernelChainStudiesTestBar(120, 5, 5, 5, 5, 1)};
        // Bar 1 is the first full window of length 2, so the NaN comes from the missing range and
        // not from the warm-up.
        QVERIFY(std::isnan(studyFamilyPlot(studyFamilyRun(QStringLiteral("Williams %R"), flat, Json{{"length", 2}}),
                                           QStringLiteral("%R"))[1]));
    }

    void moneyFlowIndexPairsLikeRsi()
    {
        // Typical prices only rise: no negative flow, so 100; flat: 50.
        const BarList rising = studyFamilyBarsFromCloses({10, 11, 12, 13});
        const Series up = studyFamilyPlot(studyFamilyRun(QStringLiteral("Money Flow Index"), rising, Json{{"length", 2}}),
                                          QStringLiteral("MFI"));
        // Flow needs a previous typical price, so two flows are complete at bar 2, one bar later
        // than a plain 2-bar window.
        QCOMPARE(studyFamilyFirstValue(up), 2);
        QCOMPARE(up[3], 100.0);
        // Without a wick and with equal closes the typical price stays at 10, so there is neither
        // positive nor negative flow and the index falls back to the middle.
        const BarList flat = studyFamilyBarsFromCloses({10, 10, 10, 10}, 0);
        QCOMPARE(studyFamilyPlot(studyFamilyRun(QStringLiteral("Money Flow Index"), flat, Json{{"length", 2}}),
                                 QStringLiteral("MFI"))[3],
                 50.0);
    }

    void detrendedOscillatorShiftsByHalfTheLength()
    {
        const BarList bars = studyBars(80);
        const Series close = barField(bars, &Bar::close);
        const Series values = studyFamilyPlot(studyFamilyRun(QStringLiteral("Detrended Price Oscillator"), bars,
                                                             Json{{"length", 20}}),
                                              QStringLiteral("DPO"));
        const Series mean = naive::sma(close, 20);
        QCOMPARE(studyFamilyFirstValue(values), 19);
        // The average at bar 50 is compared with the close 20 / 2 + 1 = 11 bars earlier, at 39.
        // The shift does not delay the start: the first value comes with the first full average at
        // bar 19.
        QVERIFY(std::abs(values[50] - (close[39] - mean[50])) < 1e-9);
    }

    void massIndexReadsOneSmoothing()
    {
        const BarList bars = studyBars(200);
        const Series values =
            studyFamilyPlot(studyFamilyRun(QStringLiteral("Mass Index"), bars, Json{{"smoothing", 4}, {"sumLength", 5}}),
                            QStringLiteral("Mass"));
        // The one `smoothing` input sets both averages: they begin at bars 3 and 6, and the 5-bar
        // sum at 10. The defaults 9 and 25 give 2 * 9 + 25 - 3 = 40 in the same way, as in the
        // shape table.
        QCOMPARE(studyFamilyFirstValue(values), 2 * 4 + 5 - 3);
    }
};

VELK_TEST_GUILESS_MAIN(TestKernelChainStudies)
#include "test_kernel_chain_studies.moc"
