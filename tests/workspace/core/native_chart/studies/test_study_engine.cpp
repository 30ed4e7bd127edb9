/*
 * Checks NativeStudyEngine by running studies over generated bars and comparing the outcome with
 * slow, plain reference formulas or with the exact refusal expected. Most tests are tables: a data
 * slot lists the rows, and its partner slot builds bars with studyBars, calls the engine through
 * studyEngineTestRun and inspects the plots, offsets or input snapshot of the result. Refusals
 * arrive as exceptions, and the tests tell an unavailable study or option apart from a bad
 * argument by the exception type. Real inputs are tested one level lower, directly on
 * NativeStudyFrame. The tests share no state, so they can run in any order.
 */
#include "tests/support/naive_series.h"
#include "tests/support/study_bars.h"
#include "tests/support/test_main.h"
#include "tests/workspace/core/native_chart/studies/study_result_checks.h"
#include "workspace/core/native_chart/studies/study_engine.h"

#include <QtTest>

#include <cmath>
#include <limits>

using namespace velk::workspace;
using velk::Json;
using namespace Qt::StringLiterals;
namespace naive = velk::testing::naive;
using velk::testing::barField;
using velk::testing::studyBars;
using velk::testing::firstValueIndex;
using velk::testing::sameSeries;
using velk::testing::studyPlot;

namespace {

// Marks an absent value in the reference series. Since arithmetic on NaN gives NaN, absent leading
// values carry through the formulas by themselves. The same constant also serves as a bad input in
// the bar and real-input tables.
constexpr double studyEngineTestNaN = std::numeric_limits<double>::quiet_NaN();

// Lets a table row write "no inputs" as an empty string: that becomes an empty object without
// reaching the decoder, and other text is decoded as JSON.
Json studyEngineTestJson(const QString& text)
{
    return text.isEmpty() ? Json::object() : velk::models::decodeJson(text.toUtf8());
}

// The auxiliary flag stands last here, although calculate takes it third, so that the many tests
// without a smoothing line can leave it out.
NativeStudyResult studyEngineTestRun(const QString& name, const BarList& bars, const Json& inputs = Json::object(),
                                     const Json& options = Json::object(), bool auxiliaryPlots = false)
{
    return NativeStudyEngine().calculate(name, bars, auxiliaryPlots, inputs, options);
}

// Combines two series index by index. The loop runs to the length of a, so b must be at least as
// long. A NaN in either operand gives NaN with the formulas passed here, so the result starts
// where the later of the two series starts.
Series studyEngineTestZip(const Series& a, const Series& b, double (*f)(double, double))
{
    Series result(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        result[i] = f(a[i], b[i]);
    }
    return result;
}

// The plain reference of each study of the engine's first families, plot by
// plot, over the bars with the resolved length n.
std::vector<std::pair<QString, Series>> studyEngineTestReference(const QString& name, const BarList& bars, int n)
{
    using velk::workspace::Bar;
    const Series open = barField(bars, &Bar::open);
    const Series high = barField(bars, &Bar::high);
    const Series low = barField(bars, &Bar::low);
    const Series close = barField(bars, &Bar::close);
    // Captures nothing, so it converts to the plain function pointer that studyEngineTestZip
    // takes. Both the double average and the Hull average use it: with a = 12 and b = 11 it gives
    // 13.
    const auto twiceMinus = [](double a, double b) { return 2 * a - b; };
    if (name == u"Moving Average") {
        return {{u"MA"_s, naive::sma(close, n)}};
    }
    if (name == u"Moving Average Exponential") {
        return {{u"EMA"_s, naive::exponential(close, n)}};
    }
    if (name == u"Smoothed Moving Average") {
        return {{u"SMMA"_s, naive::exponential(close, n, true)}};
    }
    if (name == u"Moving Average Weighted") {
        // The engine's weighted average is expected to start one bar later than a full window
        // allows, so the first reference value is blanked. With n = 3 over 5 bars, index 2 is
        // cleared and the first value stands at index 3. The size check keeps the write inside the
        // series when there are fewer bars than n.
        Series values = naive::wma(close, n);
        if (values.size() >= std::size_t(n)) {
            values[std::size_t(n) - 1] = studyEngineTestNaN;
        }
        return {{u"WMA"_s, values}};
    }
    if (name == u"Double EMA" || name == u"Moving Average Double") {
        // The second average runs over the first one, whose leading values are absent, so the
        // starts add up: with n = 10 the first begins at index 9 and the second, nine values
        // later, at 18. That is the first value the DEMA rows expect.
        const Series e1 = naive::exponential(close, n);
        return {{u"DEMA"_s, studyEngineTestZip(e1, naive::exponential(e1, n), twiceMinus)}};
    }
    if (name == u"Triple EMA" || name == u"Moving Average Triple") {
        // Each pass needs n present values of the pass before it. With n = 10 the three averages
        // begin at 9, 18 and 27, and the sum has a value only from 27 on.
        const Series e1 = naive::exponential(close, n);
        const Series e2 = naive::exponential(e1, n);
        const Series e3 = naive::exponential(e2, n);
        Series values(close.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            values[i] = 3 * e1[i] - 3 * e2[i] + e3[i];
        }
        return {{u"TEMA"_s, values}};
    }
    if (name == u"Hull Moving Average") {
        // The half length is an integer division held at 1 or more, so n = 9 gives 4 and n = 1
        // gives 1 instead of 0. The final length is the rounded square root: 3 for both n = 9 and
        // n = 10. The start is set by the full-length average plus the final window: for n = 10,
        // index 9 + 2 = 11. No first value is blanked here, unlike in the weighted average study.
        const Series difference =
            studyEngineTestZip(naive::wma(close, std::max(n / 2, 1)), naive::wma(close, n), twiceMinus);
        return {{u"HMA"_s, naive::wma(difference, std::max(int(std::lround(std::sqrt(n))), 1))}};
    }
    if (name == u"Least Squares Moving Average" || name == u"Linear Regression Curve") {
        return {{u"Regression"_s, naive::regression(close, n)}};
    }
    if (name == u"Linear Regression Slope") {
        return {{u"Slope"_s, naive::regression(close, n, true)}};
    }
    if (name == u"Standard Deviation") {
        return {{u"Deviation"_s, naive::deviation(close, n)}};
    }
    if (name == u"Momentum") {
        return {{u"Momentum"_s, naive::change(close, n)}};
    }
    if (name == u"Rate Of Change") {
        // Starts out wholly absent and is filled from index n, the first bar with a close n bars
        // back. With n bars or fewer the loop never runs and everything stays absent. A close of
        // 110 against 100 gives 10, a percentage.
        Series values(close.size(), studyEngineTestNaN);
        for (std::size_t i = std::size_t(n); i < close.size(); ++i) {
            values[i] = (close[i] / close[i - std::size_t(n)] - 1) * 100;
        }
        return {{u"ROC"_s, values}};
    }
    if (name == u"Average True Range") {
        // The first bar has no previous close, so its range is left out of the average. With n =
        // 14 the first window then covers indices 1 to 14, which puts the first value at 14 and
        // not 13. The smoothing is the one used for the smoothed moving average above.
        Series ranges = naive::trueRange(high, low, close);
        ranges[0] = studyEngineTestNaN;
        return {{u"ATR"_s, naive::exponential(ranges, n, true)}};
    }
    if (name == u"Relative Strength Index") {
        return {{u"RSI"_s, naive::rsi(close, n)}};
    }
    Series average(close.size());
    Series median(close.size());
    Series typical(close.size());
    for (std::size_t i = 0; i < close.size(); ++i) {
        average[i] = (open[i] + high[i] + low[i] + close[i]) / 4;
        median[i] = (high[i] + low[i]) / 2;
        typical[i] = (high[i] + low[i] + close[i]) / 3;
    }
    if (name == u"Average Price") {
        return {{u"Average"_s, average}};
    }
    if (name == u"Median Price") {
        return {{u"Median"_s, median}};
    }
    if (name == u"Typical Price") {
        return {{u"Typical"_s, typical}};
    }
    // Names not matched above end up here and are treated as a crossing pair, so a new study in
    // the table needs its own branch before this point. The lengths are fixed at 9 and 21 and n is
    // ignored. "MA Cross" takes simple averages for both lines, "EMA Cross" exponential ones, and
    // the remaining name a simple fast line with an exponential slow line.
    const Series fast = name == u"EMA Cross" ? naive::exponential(close, 9) : naive::sma(close, 9);
    const Series slow = name == u"MA Cross" ? naive::sma(close, 21) : naive::exponential(close, 21);
    return {{u"Fast"_s, fast}, {u"Slow"_s, slow}};
}

} // namespace

// Qt Test runs each private slot as a test, once for every row of the slot with the same name and
// the suffix _data. Because the Q_OBJECT class lives in a .cpp file, the generated .moc file has
// to be included after it, at the end.
class TestStudyEngine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Every study of the first families against its plain reference: plot
    // names in order, pane, first value and every value.
    void studyTable_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("bars");
        QTest::addColumn<bool>("overlay");
        // Holds one expected start per plot, in plot order, with -1 where a plot has no value at
        // all.
        QTest::addColumn<QList<int>>("firstValues");

        const auto row = [](const char* tag, const char* name, int length, int bars, bool overlay,
                            QList<int> firstValues) {
            QTest::newRow(tag) << QString::fromLatin1(name) << length << bars << overlay << firstValues;
        };
        row("MA", "Moving Average", 10, 300, true, {9});
        row("EMA", "Moving Average Exponential", 10, 300, true, {9});
        row("SMMA", "Smoothed Moving Average", 10, 300, true, {9});
        row("WMA", "Moving Average Weighted", 10, 300, true, {10});
        row("WMA 3 over 5 bars", "Moving Average Weighted", 3, 5, true, {3});
        row("DEMA", "Double EMA", 10, 300, true, {18});
        row("DEMA other name", "Moving Average Double", 10, 300, true, {18});
        row("TEMA", "Triple EMA", 10, 300, true, {27});
        row("TEMA other name", "Moving Average Triple", 10, 300, true, {27});
        row("HMA 9: half 4, final 3", "Hull Moving Average", 9, 300, true, {10});
        row("HMA 1: half 1", "Hull Moving Average", 1, 50, true, {0});
        row("HMA 10", "Hull Moving Average", 10, 300, true, {11});
        row("LSMA", "Least Squares Moving Average", 10, 300, true, {9});
        row("regression curve", "Linear Regression Curve", 10, 300, true, {9});
        row("regression slope", "Linear Regression Slope", 10, 300, false, {9});
        row("deviation", "Standard Deviation", 10, 300, false, {9});
        row("momentum", "Momentum", 10, 300, false, {10});
        row("rate of change", "Rate Of Change", 10, 300, false, {10});
        row("ATR 14", "Average True Range", 14, 300, false, {14});
        row("RSI", "Relative Strength Index", 10, 300, false, {10});
        row("average price", "Average Price", 10, 300, true, {0});
        row("median price", "Median Price", 10, 300, true, {0});
        row("typical price", "Typical Price", 10, 300, true, {0});
        // The length of 10 has no effect on the expected plots of the crossing studies: their
        // default windows of 9 and 21 give the starts 8 and 20.
        row("MA cross", "MA Cross", 10, 300, true, {8, 20});
        row("EMA cross", "EMA Cross", 10, 300, true, {8, 20});
        row("MA with EMA cross", "MA with EMA Cross", 10, 300, true, {8, 20});
        // A relative strength of length 14 needs 15 closes, so ten bars must yield a plot without
        // any value and not a refusal.
        row("too few bars", "Relative Strength Index", 14, 10, false, {-1});
    }
    // Feeds the same bars and length to the engine and to the reference, then compares them plot
    // by plot. A row's column types must match those fetched here, or Qt Test aborts the run.
    void studyTable()
    {
        QFETCH(QString, name);
        QFETCH(int, length);
        QFETCH(int, bars);
        QFETCH(bool, overlay);
        QFETCH(QList<int>, firstValues);

        const BarList candles = studyBars(std::size_t(bars));
        const NativeStudyResult result = studyEngineTestRun(name, candles, Json{{"length", length}});
        const auto reference = studyEngineTestReference(name, candles, length);

        QCOMPARE(result.name(), name);
        QCOMPARE(result.overlay(), overlay);
        QVERIFY(!result.volumeDerived());
        // No offset is passed, so no plot may report one.
        QVERIFY(result.offsets().isEmpty());
        QStringList expectedNames;
        for (const auto& plot : reference) {
            expectedNames.append(plot.first);
        }
        // Comparing the whole list catches extra, missing or reordered plots before the loop looks
        // them up by name.
        QCOMPARE(result.plots().names(), expectedNames);
        for (std::size_t i = 0; i < reference.size(); ++i) {
            const Series& values = studyPlot(result, reference[i].first);
            QString where;
            QVERIFY2(sameSeries(values, reference[i].second, where), qPrintable(reference[i].first + u": "_s + where));
            // Checks the start on its own against the number written in the table, so an error
            // shared by the engine and the reference would still show. A list shorter than the
            // plots falls back to its first entry, which means the list must not be empty.
            QCOMPARE(firstValueIndex(values), firstValues.value(qsizetype(i), firstValues.first()));
        }
    }

    // The bar count and the bar rules, checked before anything else.
    void barRules_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("field");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("error");

        const QString ordered = QStringLiteral("Ordered finite OHLCV bars required");
        // The limit is inclusive: 120,000 bars pass and one more is refused, with a message of its
        // own. An empty field leaves the generated bars unchanged, and an empty error means that
        // the bars must be accepted.
        QTest::newRow("120,000 bars") << 120'000 << QString() << 0.0 << QString();
        QTest::newRow("120,001 bars") << 120'001 << QString()
                                      << 0.0 << QStringLiteral("Study history exceeds the bounded chart cache");
        // Times must rise strictly, so a repeated time is refused just like an earlier one. For
        // volume the edge lies elsewhere: zero is accepted and only a negative value is refused.
        QTest::newRow("equal times") << 40 << QStringLiteral("time of previous") << 0.0 << ordered;
        QTest::newRow("earlier time") << 40 << QStringLiteral("time") << 1.0 << ordered;
        QTest::newRow("negative volume") << 40 << QStringLiteral("volume") << -1.0 << ordered;
        QTest::newRow("zero volume") << 40 << QStringLiteral("volume") << 0.0 << QString();
        QTest::newRow("low above open") << 40 << QStringLiteral("low above") << 0.0 << ordered;
        QTest::newRow("high below close") << 40 << QStringLiteral("high below") << 0.0 << ordered;
        for (const char* field : {"time", "open", "high", "low", "close", "volume"}) {
            QTest::newRow(qPrintable(QStringLiteral("NaN %1").arg(QLatin1String(field))))
                << 40 << QString::fromLatin1(field) << studyEngineTestNaN << ordered;
        }
        QTest::newRow("infinite high") << 40 << QStringLiteral("high") << std::numeric_limits<double>::infinity()
                                       << ordered;
    }
    // Spoils a single bar in the middle of an otherwise valid list, so that a refusal can only
    // come from the rule named by the row.
    void barRules()
    {
        QFETCH(int, count);
        QFETCH(QString, field);
        QFETCH(double, value);
        QFETCH(QString, error);

        BarList bars = studyBars(std::size_t(count));
        if (!field.isEmpty()) {
            const qsizetype at = 20;
            const Bar& old = bars.at(at);
            double time = old.time();
            double open = old.open();
            double high = old.high();
            double low = old.low();
            double close = old.close();
            double volume = old.volume();
            // Copies the time of the bar before, which makes the two equal without relying on the
            // actual times that studyBars produces.
            if (field == u"time of previous") {
                time = bars.at(at - 1).time();
            } else if (field == u"low above") {
                // Breaks only the rule that the low may not exceed the open or close. With open
                // 10, close 12 and high 13 the low becomes 10.01, and the high is raised only if
                // it would fall below that. The next case mirrors it: the high becomes 11.99 and
                // the low is kept at or under it.
                low = std::min(open, close) + 0.01;
                high = std::max(high, low);
            } else if (field == u"high below") {
                high = std::max(open, close) - 0.01;
                low = std::min(low, high);
            } else {
                // The pointers and the names are parallel lists, so their order must agree. A
                // field that is not one of the special cases above must be one of these six names,
                // because the index found is used without a check.
                double* fields[] = {&time, &open, &high, &low, &close, &volume};
                const QStringList names = {u"time"_s, u"open"_s, u"high"_s, u"low"_s, u"close"_s, u"volume"_s};
                *fields[names.indexOf(field)] = value;
            }
            bars[at] = Bar(time, open, high, low, close, volume);
        }
        // Even a name that no list knows fails on the bars first.
        const QString name = error.isEmpty() ? QStringLiteral("Relative Strength Index") : QStringLiteral("No such study");
        try {
            // No inputs are passed, so the study runs with its default length.
            const NativeStudyResult result = studyEngineTestRun(name, bars);
            QVERIFY2(error.isEmpty(), "the bars were accepted");
            QCOMPARE(studyPlot(result, u"RSI"_s).size(), std::size_t(count));
        } catch (const NativeStudyUnavailable& unavailable) {
            // A name refusal fails the test in either case: an accepted row uses a known study,
            // and a refused row must stop at the bars before the unknown name matters.
            QFAIL(qPrintable(unavailable.message()));
        } catch (const ChartArgumentError& refused) {
            QCOMPARE(refused.message(), error);
        }
    }

    // Each of the seven sources of the studies that take one, read through a
    // one-bar average, which is the source itself.
    void sources_data()
    {
        QTest::addColumn<QString>("source");
        // Index into the list of expected values that the test builds for each bar, so the row
        // numbers and that list must keep the same order.
        QTest::addColumn<int>("formula");
        QTest::newRow("close") << QStringLiteral("close") << 0;
        QTest::newRow("open") << QStringLiteral("open") << 1;
        QTest::newRow("high") << QStringLiteral("high") << 2;
        QTest::newRow("low") << QStringLiteral("low") << 3;
        QTest::newRow("hl2") << QStringLiteral("hl2") << 4;
        QTest::newRow("hlc3") << QStringLiteral("hlc3") << 5;
        QTest::newRow("ohlc4") << QStringLiteral("ohlc4") << 6;
    }
    void sources()
    {
        QFETCH(QString, source);
        QFETCH(int, formula);
        const BarList bars = studyBars(30);
        const NativeStudyResult result =
            studyEngineTestRun(u"Moving Average"_s, bars, Json{{"length", 1}}, Json{{"source", source.toStdString()}});
        const Series& values = studyPlot(result, u"MA"_s);
        for (qsizetype i = 0; i < bars.size(); ++i) {
            const Bar& bar = bars.at(i);
            const double expected[] = {bar.close(),
                                       bar.open(),
                                       bar.high(),
                                       bar.low(),
                                       (bar.high() + bar.low()) / 2,
                                       (bar.high() + bar.low() + bar.close()) / 3,
                                       (bar.open() + bar.high() + bar.low() + bar.close()) / 4};
            // QCOMPARE on doubles allows a tiny relative difference, so the order of the additions
            // in the engine need not match the one written here.
            QCOMPARE(values[std::size_t(i)], expected[formula]);
        }
        // The snapshot must record the source whenever it is given, even when it names the plain
        // close.
        QCOMPARE(result.inputSnapshot()["source"], Json(source.toStdString()));
    }

    // Refusals of inputs, sources and names, and which one wins when several
    // apply: bars, source, length, the study's own inputs, smoothing, offset.
    void refusals_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("inputs");
        QTest::addColumn<QString>("options");
        QTest::addColumn<bool>("auxiliaryPlots");
        // Tells which exception is expected: true for NativeStudyUnavailable, false for
        // ChartArgumentError. It has no bearing on rows with an empty error, which must calculate.
        QTest::addColumn<bool>("unavailable");
        QTest::addColumn<QString>("error");

        const auto row = [](const char* tag, const char* name, const char* inputs, const char* options, bool aux,
                            bool unavailable, const char* error) {
            QTest::newRow(tag) << QString::fromUtf8(name) << QString::fromUtf8(inputs) << QString::fromUtf8(options)
                               << aux << unavailable << QString::fromUtf8(error);
        };
        // "hl2" is a valid source for the moving average, so this refusal concerns the study. A
        // source that exists nowhere, such as "median", gets a different message.
        row("RSI takes no hl2", "Relative Strength Index", "", R"({"source":"hl2"})", false, true,
            "Selected source is not supported by this study yet");
        row("ATR takes no open", "Average True Range", "", R"({"source":"open"})", false, true,
            "Selected source is not supported by this study yet");
        row("unknown source", "Moving Average", "", R"({"source":"median"})", false, true, "Unknown price source");
        row("source before length", "Momentum", R"({"length":0})", R"({"source":"hl3"})", false, true,
            "Unknown price source");
        // Average Price uses no length in its formula, yet a bad one is still refused. The
        // messages differ by kind: a fractional number is reported under the input's own name,
        // while a whole number out of range is reported as "period".
        row("length 14.5 without a length input", "Average Price", R"({"length":14.5})", "", false, false,
            "Invalid argument (length): 14.5");
        row("length 0", "Average Price", R"({"length":0})", "", false, false, "Invalid argument (period): 0");
        row("length 10001", "Moving Average", R"({"length":10001})", "", false, false,
            "Invalid argument (period): 10001");
        row("length before the name", "No such study", R"({"length":-3})", "", false, false,
            "Invalid argument (period): -3");
        // Both lengths are bad here, so the message also proves that the fast one is checked
        // before the slow one.
        row("fast length", "MA Cross", R"({"fast":2.5,"slow":0})", "", false, false, "Invalid argument (fast): 2.5");
        row("slow length", "EMA Cross", R"({"slow":0})", "", false, false, "Invalid argument (period): 0");
        row("smoothing type", "Relative Strength Index", "", R"({"smoothingLine":"HMA"})", true, true,
            "Unknown moving-average type");
        // Same options as the row above but without auxiliary plots: the unknown type must then go
        // unnoticed, since no smoothing line is calculated.
        row("smoothing type unread without smoothing", "Relative Strength Index", "", R"({"smoothingLine":"HMA"})",
            false, false, "");
        row("smoothing length", "Moving Average", R"({"smoothingLength":0.5})", "", true, false,
            "Invalid argument (smoothingLength): 0.5");
        row("smoothing before offset", "Moving Average", R"({"offset":2.5})", R"({"smoothingLine":"X"})", true, true,
            "Unknown moving-average type");
        row("offset 2.5", "Moving Average", R"({"offset":2.5})", "", false, false, "Invalid display offset");
        row("offset 10001", "Moving Average Weighted", R"({"offset":10001})", "", false, false,
            "Invalid display offset");
        // The lowest offset allowed. Together with the refused 10001 it pins the range, and the
        // next row shows that a study taking no offset does not even check it.
        row("offset -10000", "Moving Average Exponential", R"({"offset":-10000})", "", false, false, "");
        row("offset ignored by RSI", "Relative Strength Index", R"({"offset":2.5})", "", false, false, "");
        // Study names are case sensitive: a small "a" is enough to make the study unknown, and the
        // message repeats the name as given.
        row("misspelt name", "Moving average", "", "", false, true,
            "Moving average has not passed native implementation and equivalence checks");
    }
    void refusals()
    {
        QFETCH(QString, name);
        QFETCH(QString, inputs);
        QFETCH(QString, options);
        QFETCH(bool, auxiliaryPlots);
        QFETCH(bool, unavailable);
        QFETCH(QString, error);

        const BarList bars = studyBars(60);
        try {
            // Only the outcome matters, so the result is dropped. If a row with an empty error
            // throws, it still fails below, because the message is compared with that empty text.
            studyEngineTestRun(name, bars, studyEngineTestJson(inputs), studyEngineTestJson(options), auxiliaryPlots);
            QVERIFY2(error.isEmpty(), "calculated");
        } catch (const NativeStudyUnavailable& refused) {
            QVERIFY2(unavailable, qPrintable(refused.message()));
            QCOMPARE(refused.message(), error);
        } catch (const ChartArgumentError& refused) {
            QVERIFY2(!unavailable, qPrintable(refused.message()));
            QCOMPARE(refused.message(), error);
        }
    }

    // The smoothing line: only with auxiliary plots and only for its five
    // studies, over the first plot, by its type and length.
    void smoothingLine_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("auxiliaryPlots");
        QTest::addColumn<QString>("inputs");
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("length");

        QTest::newRow("RSI by default") << u"Relative Strength Index"_s << true << u""_s << u"SMA"_s << 14;
        QTest::newRow("RSI as told") << u"Relative Strength Index"_s << true << uR"({"smoothingLength":5})"_s << u"EMA"_s << 5;
        // Here the study's length of 4 must not leak into the smoothing, which keeps its own
        // default of 9. For the relative strength index the default smoothing length is 14.
        QTest::newRow("MA by default") << u"Moving Average"_s << true << uR"({"length":4})"_s << u"SMA"_s << 9;
        QTest::newRow("EMA weighted") << u"Moving Average Exponential"_s << true << uR"({"length":6,"smoothingLength":4})"_s
                                      << u"WMA"_s << 4;
        // An empty type means that no smoothing line is expected, and the length is then unused.
        QTest::newRow("without auxiliary plots") << u"Relative Strength Index"_s << false << u""_s << u""_s << 0;
        QTest::newRow("not a smoothing study") << u"Moving Average Weighted"_s << true << u""_s << u""_s << 0;
    }
    void smoothingLine()
    {
        QFETCH(QString, name);
        QFETCH(bool, auxiliaryPlots);
        QFETCH(QString, inputs);
        QFETCH(QString, type);
        QFETCH(int, length);

        const BarList bars = studyBars(200);
        // For "SMA" the option is left out on purpose, so those rows test the default type and not
        // an explicit choice.
        const Json options = type.isEmpty() || type == u"SMA" ? Json::object() : Json{{"smoothingLine", type.toStdString()}};
        const NativeStudyResult result = studyEngineTestRun(name, bars, studyEngineTestJson(inputs), options, auxiliaryPlots);
        if (type.isEmpty()) {
            QCOMPARE(result.plots().size(), 1);
            return;
        }
        QCOMPARE(result.plots().names().last(), QStringLiteral("Smoothed MA"));
        // The expected line is built from the engine's own first plot, not from the reference, so
        // a failure here points at the smoothing alone.
        const Series& first = *result.plots().at(0).second;
        Series expected;
        if (type == u"SMA") {
            expected = naive::sma(first, length);
        } else if (type == u"EMA") {
            expected = naive::exponential(first, length);
        } else {
            // The weighted smoothing loses its first value.
            expected = naive::wma(first, length);
            // The first plot starts late, so the first full window ends at its start plus length
            // minus 1. For the exponential average of length 6 smoothed over 4 that is 5 + 4 - 1 =
            // 8, and that value is blanked.
            expected[std::size_t(firstValueIndex(first) + length - 1)] = studyEngineTestNaN;
        }
        QString where;
        QVERIFY2(sameSeries(studyPlot(result, u"Smoothed MA"_s), expected, where), qPrintable(where));
    }

    // The display offset applies to the four studies that take it, to every
    // plot including the smoothing line.
    void displayOffset_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QStringList>("shifted");
        QTest::newRow("MA and its smoothing") << u"Moving Average"_s << 3 << QStringList{u"MA"_s, u"Smoothed MA"_s};
        QTest::newRow("WMA backwards") << u"Moving Average Weighted"_s << -2 << QStringList{u"WMA"_s};
        // A zero offset is not listed at all, so an empty list stands both for "no shift" and for
        // "offset not taken".
        QTest::newRow("zero") << u"Moving Average"_s << 0 << QStringList{};
        QTest::newRow("RSI ignores it") << u"Relative Strength Index"_s << 3 << QStringList{};
    }
    void displayOffset()
    {
        QFETCH(QString, name);
        QFETCH(int, offset);
        QFETCH(QStringList, shifted);
        // Auxiliary plots are on for every row. The weighted average still lists one name because
        // it has no smoothing line, and the relative strength index lists none although it has
        // one.
        const NativeStudyResult result = studyEngineTestRun(name, studyBars(40), Json{{"offset", offset}}, Json::object(), true);
        QCOMPARE(result.offsets().names(), shifted);
        for (const auto& entry : result.offsets()) {
            QCOMPARE(entry.second, offset);
        }
    }

    // Real inputs: finite and at most 10000 in magnitude. One read inside a
    // mapped function is checked only where a present element reaches it.
    void realInputs_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("10000") << 10'000.0 << true;
        QTest::newRow("-10000") << -10'000.0 << true;
        QTest::newRow("0.001") << 0.001 << true;
        QTest::newRow("10000.5") << 10'000.5 << false;
        QTest::newRow("NaN") << studyEngineTestNaN << false;
        QTest::newRow("infinite") << -std::numeric_limits<double>::infinity() << false;
    }
    void realInputs()
    {
        QFETCH(double, value);
        QFETCH(bool, accepted);
        // Built as an object in memory because JSON text has no way to write NaN or infinity.
        const Json inputs = {{"multiplier", value}};
        const Json options = Json::object();
        // Reads the input inside the mapped function, once per element, so a bad value throws from
        // within mapSeries and only when there is an element to map.
        const auto scaled = [&](const BarList& bars) {
            const NativeStudyFrame frame(u"Average Price"_s, bars, inputs, options);
            return series::mapSeries(frame.close(), [&](double close) { return close * frame.scalar("multiplier", 2); });
        };
        // With no bars the function is never called, so even the rows with a refused value must
        // pass here and give an empty series.
        QVERIFY(scaled(BarList()).empty());
        try {
            const Series values = scaled(studyBars(3));
            QVERIFY(accepted);
            QCOMPARE(values[2], studyBars(3).at(2).close() * value);
        } catch (const ChartArgumentValueError& refused) {
            QVERIFY(!accepted);
            QCOMPARE(refused.name(), u"multiplier"_s);
        }
        // A missing input yields the fallback given by the caller.
        const NativeStudyFrame absent(u"Average Price"_s, studyBars(3), Json::object(), options);
        QCOMPARE(absent.scalar("multiplier", 2), 2.0);
    }

    // The snapshot starts with the resolved length, then the numeric inputs,
    // then the options.
    void inputSnapshot()
    {
        // The length appears with its default of 14 even though none was passed and the formula
        // does not use it.
        const NativeStudyResult plain = studyEngineTestRun(u"Average Price"_s, studyBars(5));
        QCOMPARE(QString::fromUtf8(velk::models::encodeJson(plain.inputSnapshot())), QStringLiteral(R"({"length":14})"));

        // The offset is given before the length, but the length must come out first. Comparing the
        // encoded text makes the key order part of the check. Five bars are fewer than the length
        // of 9, which must not prevent a result.
        const NativeStudyResult averaged = studyEngineTestRun(
            u"Moving Average"_s, studyBars(5), Json{{"offset", 0}, {"length", 9}, {"smoothingLength", 9}},
            Json{{"source", "hl2"}, {"smoothingLine", "SMA"}}, true);
        QCOMPARE(QString::fromUtf8(velk::models::encodeJson(averaged.inputSnapshot())),
                 QStringLiteral(R"({"length":9,"offset":0,"smoothingLength":9,"source":"hl2","smoothingLine":"SMA"})"));
    }
};

VELK_TEST_GUILESS_MAIN(TestStudyEngine)
#include "test_study_engine.moc"
