/*
 * Checks the numeric kernels that turn one series into another of the same length, with NaN
 * standing for a missing value. Random input is run through each kernel and through a plain
 * reference, and difference() compares the two with a tolerance scaled to the data. Small tables
 * then fix the exact results at the edges: empty input, period 1, gaps and constant values. The
 * remaining tests cover refused periods, unequal lengths and the helpers that apply a function to
 * the present values. kernelNamed() joins the tables to the functions by name, so the data rows
 * hold only text and numbers.
 */
#include "tests/support/naive_series.h"
#include "tests/support/test_main.h"
#include "workspace/core/native_chart/series/chart_errors.h"
#include "workspace/core/native_chart/series/series.h"

#include <QtTest>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

using namespace velk::workspace;
namespace naive = velk::testing::naive;

namespace {

// NaN marks a missing value in input and output. An infinity in the input is mostly treated as
// missing too, which is why the tables below mix both.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

using Kernel = std::function<Series(const Series&, int)>;

// Ties a kernel to the slow version that it must agree with.
struct KernelPair {
    Kernel kernel;
    Kernel reference;
    // Tolerance is scaled to the largest magnitude in the kernel's window, or
    // in the whole series for kernels whose value depends on all of it.
    bool windowed;
};

// Every one-series kernel by name, with its plain reference.
KernelPair kernelNamed(const QString& name)
{
    using namespace series;
    // Kernels with an options argument are wrapped in lambdas, because default arguments are lost
    // when a function is stored in std::function. An unknown name returns a pair with empty
    // functions, which the caller has to check before calling.
    const QHash<QString, KernelPair> kernels = {
        {QStringLiteral("rollingSum"), {rollingSum, naive::rollingSum, true}},
        {QStringLiteral("sma"), {sma, naive::sma, true}},
        {QStringLiteral("wma"), {wma, naive::wma, true}},
        {QStringLiteral("exponential"), {[](const Series& v, int p) { return exponential(v, p); },
                                         [](const Series& v, int p) { return naive::exponential(v, p); }, false}},
        {QStringLiteral("exponential wilder"),
         {[](const Series& v, int p) { return exponential(v, p, {.wilder = true}); },
          [](const Series& v, int p) { return naive::exponential(v, p, true); }, false}},
        {QStringLiteral("rsi"), {rsi, naive::rsi, false}},
        {QStringLiteral("change"), {[](const Series& v, int p) { return change(v, p); },
                                    [](const Series& v, int p) { return naive::change(v, p); }, true}},
        {QStringLiteral("deviation"), {[](const Series& v, int p) { return deviation(v, p); },
                                       [](const Series& v, int p) { return naive::deviation(v, p); }, true}},
        {QStringLiteral("deviation sample"),
         {[](const Series& v, int p) { return deviation(v, p, {.sample = true}); },
          [](const Series& v, int p) { return naive::deviation(v, p, true); }, true}},
        {QStringLiteral("regression"), {[](const Series& v, int p) { return regression(v, p); },
                                        [](const Series& v, int p) { return naive::regression(v, p); }, true}},
        {QStringLiteral("regression slope"),
         {[](const Series& v, int p) { return regression(v, p, {.slope = true}); },
          [](const Series& v, int p) { return naive::regression(v, p, true); }, true}},
        {QStringLiteral("extreme"), {[](const Series& v, int p) { return extreme(v, p); },
                                     [](const Series& v, int p) { return naive::extreme(v, p); }, true}},
        {QStringLiteral("extreme minimum"),
         {[](const Series& v, int p) { return extreme(v, p, {.maximum = false}); },
          [](const Series& v, int p) { return naive::extreme(v, p, false); }, true}},
        {QStringLiteral("cumulative"),
         {[](const Series& v, int) { return cumulative(v); }, [](const Series& v, int) { return naive::cumulative(v); },
          false}},
    };
    return kernels.value(name);
}

// The last index is included but cut off at the end of the series, so passing size() is fine.
// Missing values are left out. The result is at least 1, which keeps the tolerance above zero for
// tiny or fully missing data: {3, NaN, -8} gives 8, {0.2} gives 1.
double largestMagnitude(const Series& values, std::size_t first, std::size_t last)
{
    double largest = 1;
    for (std::size_t j = first; j <= last && j < values.size(); ++j) {
        if (std::isfinite(values[j])) {
            largest = std::max(largest, std::abs(values[j]));
        }
    }
    return largest;
}

// Missing positions must match exactly (NaN against NaN, an infinity against
// the same infinity), present ones within 1e-9 of the data's magnitude.
// `window` 0 scales by the whole input.
QString difference(const Series& actual, const Series& expected, const Series& input, int window)
{
    // An empty text means that the series agree. The lengths come first because the loop indexes
    // both series by the length of the first.
    if (actual.size() != expected.size()) {
        return QStringLiteral("length %1 instead of %2").arg(actual.size()).arg(expected.size());
    }
    const double whole = largestMagnitude(input, 0, input.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        const double a = actual[i];
        const double e = expected[i];
        if (!std::isfinite(a) || !std::isfinite(e)) {
            // NaN is unequal even to itself, so it needs isnan. Two NaNs pass and so do two equal
            // infinities; NaN against 5, or an infinity against 5 or against the opposite
            // infinity, fails.
            if (std::isnan(a) != std::isnan(e) || (!std::isnan(a) && a != e)) {
                return QStringLiteral("index %1: %2 instead of %3").arg(i).arg(a).arg(e);
            }
            continue;
        }
        // The window ends at i: with i = 9 and window 7 it covers 3 to 9. Near the start it begins
        // at 0, and the check before the subtraction keeps the unsigned index from wrapping round.
        const std::size_t first = window > 0 && i + 1 >= std::size_t(window) ? i + 1 - std::size_t(window) : 0;
        const double scale = window > 0 ? largestMagnitude(input, first, i) : whole;
        // A window with values up to 1e6 allows an error of 1e-3. Scaling by the window instead of
        // the whole series keeps a large value elsewhere from excusing an error here.
        if (std::abs(a - e) > 1e-9 * scale) {
            return QStringLiteral("index %1: %2 instead of %3").arg(i).arg(a, 0, 'g', 17).arg(e, 0, 'g', 17);
        }
    }
    return QString();
}

// Bit for bit, NaNs included.
bool sameBits(const Series& a, const Series& b)
{
    // Comparing with == would call a series with gaps different from its own copy, since NaN never
    // equals NaN. The sizes are checked first so that memcmp stays within both.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

} // namespace

class TestSeries : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void kernelsMatchTheirPlainReferences_data()
    {
        QTest::addColumn<QString>("kernel");
        QTest::addColumn<int>("period");
        const QStringList kernels = {QStringLiteral("rollingSum"),       QStringLiteral("sma"),
                                     QStringLiteral("wma"),              QStringLiteral("exponential"),
                                     QStringLiteral("exponential wilder"), QStringLiteral("rsi"),
                                     QStringLiteral("change"),           QStringLiteral("deviation"),
                                     QStringLiteral("deviation sample"), QStringLiteral("regression"),
                                     QStringLiteral("regression slope"), QStringLiteral("extreme"),
                                     QStringLiteral("extreme minimum"),  QStringLiteral("cumulative")};
        for (const QString& kernel : kernels) {
            // Period 1 is the degenerate case, and 250 leaves a long stretch without a full
            // window. "cumulative" ignores its period, so for it the rows differ only in the
            // random input.
            for (int period : {1, 2, 7, 30, 250}) {
                QTest::addRow("%s p%d", qPrintable(kernel), period) << kernel << period;
            }
        }
    }

    void kernelsMatchTheirPlainReferences()
    {
        QFETCH(QString, kernel);
        QFETCH(int, period);
        const KernelPair pair = kernelNamed(kernel);
        // Catches a name in the table that kernelNamed() does not know; calling an empty
        // std::function would throw instead.
        QVERIFY(pair.kernel);
        // Seeds differ per period so that gaps fall at different places.
        for (const Series& input : {naive::randomSeries(3000, 11 + period, 0.02),
                                    naive::randomSeries(1500, 97 + period, 0.002, 1e6),
                                    naive::randomSeries(2 * period, 5, 0.0)}) {
            // Copied before the call, so that a kernel that changes its input is found out by the
            // comparison at the end of the loop.
            const Series before = input;
            const Series actual = pair.kernel(input, period);
            const QString fault = difference(actual, pair.reference(input, period), input,
                                             pair.windowed ? period : 0);
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
            QVERIFY(sameBits(input, before));
        }
    }

    void trueRangeMatchesItsPlainReference()
    {
        const Series close = naive::randomSeries(2000, 3, 0.02);
        Series high = close;
        Series low = close;
        const Series spread = naive::randomSeries(2000, 4, 0.01, 1);
        for (std::size_t i = 0; i < close.size(); ++i) {
            // A missing spread makes high and low missing where the close is present, so gaps do
            // not fall at the same places in all three series.
            high[i] += std::abs(spread[i]);
            low[i] -= std::abs(spread[i]) / 2;
        }
        // High minus low is then infinity minus infinity, which is NaN, and kernel and reference
        // must treat it alike.
        high[10] = Inf;
        low[10] = Inf;
        QVERIFY2(difference(series::trueRange(high, low, close), naive::trueRange(high, low, close), close, 0).isEmpty(),
                 "true range differs");
        // The first candle has no previous close, so its range is just 5 - 2 = 3, and its own
        // missing close does not matter.
        const Series first = series::trueRange({5}, {2}, {NaN});
        QCOMPARE(first.at(0), 3.0);
        // The second candle needs the previous close. As that is missing, so is the result,
        // although 6 - 3 could be computed.
        QVERIFY(std::isnan(series::trueRange({5, 6}, {2, 3}, {NaN, 4}).at(1)));
    }

    // Values from the kernels' own rules, compared exactly.
    void kernelsGiveTheirStatedValues_data()
    {
        QTest::addColumn<QString>("kernel");
        QTest::addColumn<int>("period");
        QTest::addColumn<Series>("input");
        QTest::addColumn<Series>("expected");

        const Series present = {3, NaN, 5, Inf, -2, 7};
        QTest::newRow("empty series") << "wma" << 3 << Series{} << Series{};
        QTest::newRow("period longer than the series") << "regression" << 4 << Series{1, 2, 3} << Series{NaN, NaN, NaN};
        // A change over 3 compares with the value three places back, so the first result would
        // come at index 3, which a series of three does not have.
        QTest::newRow("change needs more values than its period") << "change" << 3 << Series{1, 2, 3} << Series{NaN, NaN, NaN};
        QTest::newRow("sma period 1") << "sma" << 1 << present << Series{3, NaN, 5, NaN, -2, 7};
        QTest::newRow("wma period 1") << "wma" << 1 << present << Series{3, NaN, 5, NaN, -2, 7};
        QTest::newRow("extreme period 1") << "extreme" << 1 << present << Series{3, NaN, 5, NaN, -2, 7};
        QTest::newRow("exponential period 1") << "exponential" << 1 << present << Series{3, NaN, 5, NaN, -2, 7};
        // A single value has no spread, so the deviation is 0. The sample form divides by the
        // count less one, here zero, and therefore gives a missing value throughout.
        QTest::newRow("deviation period 1") << "deviation" << 1 << present << Series{0, NaN, 0, NaN, 0, 0};
        QTest::newRow("sample deviation period 1") << "deviation sample" << 1 << present << Series(6, NaN);
        // Unlike the other kernels at period 1, this one passes the infinity through unchanged.
        QTest::newRow("regression period 1 copies") << "regression" << 1 << present << present;
        QTest::newRow("slope period 1") << "regression slope" << 1 << present << Series{0, NaN, 0, NaN, 0, 0};
        // The first result of a run is the mean of three values: 2, and after the gap (4 + 5 + 6)
        // / 3 = 5. The next one moves by 2 / (3 + 1) = 0.5 of the distance, 5 + 0.5 * (7 - 5) = 6.
        // Nothing from before the gap is carried over.
        QTest::newRow("exponential restarts after a gap")
            << "exponential" << 3 << Series{1, 2, 3, NaN, 4, 5, 6, 7} << Series{NaN, NaN, 2, NaN, NaN, NaN, 5, 6};
        // Three changes need four values, so results begin at index 3. No gains and no losses give
        // the neutral 50; the next row has gains only and gives 100.
        QTest::newRow("rsi of a constant series") << "rsi" << 3 << Series(6, 4.5) << Series{NaN, NaN, NaN, 50, 50, 50};
        QTest::newRow("rsi of a rising series") << "rsi" << 2 << Series{1, 2, 4, 7, 8} << Series{NaN, NaN, 100, 100, 100};
        // The first window 1, 5, 9 has mean 5 and variance (16 + 0 + 16) / 3, whose root is 3.266.
        // Once the window holds only 0.1 the result must be exactly 0, with nothing left over from
        // the larger values that have moved out.
        QTest::newRow("deviation of constant windows")
            << "deviation" << 3 << Series{1, 5, 9, 0.1, 0.1, 0.1, 0.1, 0.1} << Series{NaN, NaN, 3.265986323710904, 3.639597047293377, 4.195500235040182, 0, 0, 0};
        // Removing 0.1 rounds the running mean; the window is still exactly 0.
        QTest::newRow("deviation of a constant series") << "deviation" << 3 << Series(6, 0.1) << Series{NaN, NaN, 0, 0, 0, 0};
        // The gap shows as missing, but the total goes on: 1 + 2 = 3, then 3 + 3 = 6.
        QTest::newRow("cumulative skips a gap") << "cumulative" << 1 << Series{1, 2, -Inf, 3} << Series{1, 3, NaN, 6};
        // A window of two that touches the gap is missing, so indices 2 and 3 have no value and
        // the sum returns with 4 + 5 = 9.
        QTest::newRow("rolling sum resumes after a gap")
            << "rollingSum" << 2 << Series{1, 2, NaN, 4, 5, 6} << Series{NaN, 3, NaN, NaN, 9, 11};
    }

    void kernelsGiveTheirStatedValues()
    {
        QFETCH(QString, kernel);
        QFETCH(int, period);
        QFETCH(Series, input);
        QFETCH(Series, expected);
        const Series actual = kernelNamed(kernel).kernel(input, period);
        QCOMPARE(actual.size(), expected.size());
        for (std::size_t i = 0; i < actual.size(); ++i) {
            // QCOMPARE would take anything below 1e-12 for 0; zeros here are exact.
            const bool same = std::isnan(expected[i])
                ? std::isnan(actual[i])
                : actual[i] == expected[i] || (expected[i] != 0 && qFuzzyCompare(actual[i], expected[i]));
            QVERIFY2(same, qPrintable(QStringLiteral("index %1: %2 instead of %3")
                                          .arg(i)
                                          .arg(actual[i], 0, 'g', 17)
                                          .arg(expected[i], 0, 'g', 17)));
        }
    }

    void periodsOutsideTheirBoundsFailBeforeAnyWork_data()
    {
        QTest::addColumn<QString>("kernel");
        QTest::addColumn<int>("period");
        // "cumulative" is left out because it takes no period.
        for (const char* kernel : {"rollingSum", "sma", "wma", "exponential", "rsi", "change", "deviation",
                                   "regression", "extreme"}) {
            QTest::addRow("%s 12000", kernel) << QString::fromLatin1(kernel) << 12000;
            QTest::addRow("%s 0", kernel) << QString::fromLatin1(kernel) << 0;
        }
    }

    void periodsOutsideTheirBoundsFailBeforeAnyWork()
    {
        QFETCH(QString, kernel);
        QFETCH(int, period);
        try {
            // The series is empty on purpose: a kernel that returned early for empty input would
            // never look at the period, and the test would fail.
            kernelNamed(kernel).kernel(Series{}, period);
            QFAIL("period accepted");
        } catch (const ChartArgumentValueError& error) {
            QCOMPARE(error.name(), QStringLiteral("period"));
            QCOMPARE(error.value(), double(period));
            QCOMPARE(error.message(), QStringLiteral("Invalid argument (period): %1").arg(period));
        }
        // Both bounds belong to the accepted range. A throw here is not caught and fails the test.
        series::checkPeriod(series::maximumPeriod);
        series::checkPeriod(series::minimumPeriod);
        QVERIFY_THROWS_EXCEPTION(ChartArgumentValueError, series::checkPeriod(10001));
    }

    void lengthsMustAgree()
    {
        try {
            // Only the close is shorter, so comparing just high with low would not be enough.
            series::trueRange(Series(5, 1), Series(5, 1), Series(4, 1));
            QFAIL("lengths accepted");
        } catch (const ChartArgumentError& error) {
            QCOMPARE(error.message(), QStringLiteral("OHLC lengths differ"));
        }
        try {
            series::zipSeries(Series(3, 1), Series(4, 1), [](double a, double b) { return a + b; });
            QFAIL("lengths accepted");
        } catch (const ChartArgumentError& error) {
            QCOMPARE(error.message(), QStringLiteral("Series lengths differ"));
        }
    }

    void mapAndZipCallTheirFunctionOnlyForPresentValues()
    {
        int calls = 0;
        const Series mapped = series::mapSeries(Series{2, NaN, Inf, -Inf, 3}, [&calls](double x) {
            ++calls;
            // Dividing by zero shows that results are not filtered: 2 / 0.0 is infinity and stays
            // in the output, while an infinity in the input never reaches the function.
            return x / 0.0;
        });
        QCOMPARE(calls, 2);
        QCOMPARE(mapped.at(0), Inf);
        QVERIFY(std::isnan(mapped.at(1)) && std::isnan(mapped.at(2)) && std::isnan(mapped.at(3)));

        calls = 0;
        // One missing side is enough to skip a position: index 1 lacks the first value and index 2
        // the second. Subtraction also fixes the order of the arguments, since 5 - 1 is 4 and the
        // reverse would be -4.
        const Series zipped = series::zipSeries(Series{1, NaN, 3, 4}, Series{5, 6, -Inf, 8}, [&calls](double a, double b) {
            ++calls;
            return b - a;
        });
        QCOMPARE(calls, 2);
        QCOMPARE(zipped.at(0), 4.0);
        QCOMPARE(zipped.at(3), 4.0);
        QVERIFY(std::isnan(zipped.at(1)) && std::isnan(zipped.at(2)));
    }
};

VELK_TEST_GUILESS_MAIN(TestSeries)
#include "test_series.moc"
