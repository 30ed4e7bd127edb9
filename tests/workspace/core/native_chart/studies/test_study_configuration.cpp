/*
 * Pins down how a study's settings are described, checked, stored and written: the catalogue of
 * studies, the configuration built from it, and the result and instance that carry it further.
 * Settings go through the catalogue's input definitions and the plot style rules before they are
 * stored, and the tests follow them from there to JSON and back. Expected values are mostly texts,
 * so a change of key order, number form or message wording fails a test. In most tables one column
 * holds the failure sentence and an empty one means success.
 */
#include "tests/support/test_main.h"
#include "workspace/core/models/json.h"
#include "workspace/core/models/models.h"
#include "workspace/core/native_chart/series/chart_errors.h"
#include "workspace/core/native_chart/studies/configuration.h"
#include "workspace/core/native_chart/studies/study_catalogue.h"

#include <QtTest>

#include <limits>

using velk::Json;
using namespace velk::workspace;

// Qt Test keeps table columns as meta types, so both types are declared for addColumn and QFETCH.
// The macro specialises a template of the global namespace and therefore stands outside the
// anonymous one.
Q_DECLARE_METATYPE(velk::Json)
Q_DECLARE_METATYPE(velk::workspace::NativePlotAppearanceFields)

namespace {

// Comparing the encoded text is stricter than comparing values: it also shows the order of keys
// and whether a number is stored as whole or real, such as 9 against 9.0.
QString jsonText(const Json& value)
{
    return QString::fromUtf8(velk::models::encodeJson(value));
}

// Decoding a literal lets a row choose the exact form of a number; 21.0 arrives as a real and 21
// as a whole number.
Json json(const char* text)
{
    return velk::models::decodeJson(QByteArray(text));
}

// One catalogue entry as a line: inputs (key "label" default kind min..max
// [choices]), plots, overlay and auxiliary-plots flags.
QString describe(const NativeStudyDefinition& study)
{
    QStringList inputs;
    for (const NativeInputDefinition& input : study.inputs) {
        // Indexed by the numeric value of the input type, so these words must keep the order of
        // that enumeration. A new kind needs a word here, or the index runs past the array.
        static const char* kinds[] = {"integer", "decimal", "choice"};
        QString line = input.key + QStringLiteral(" \"") + input.label + QStringLiteral("\" ")
            + jsonText(input.defaultValue) + QLatin1Char(' ') + QLatin1String(kinds[int(input.type)]) + QLatin1Char(' ')
            + velk::models::numberText(input.min) + QStringLiteral("..") + velk::models::numberText(input.max);
        // The choice list appears only where there is one, while the range is printed for every
        // input, including choices.
        if (!input.choices.isEmpty()) {
            line += QStringLiteral(" [") + input.choices.join(QLatin1Char(',')) + QLatin1Char(']');
        }
        inputs.append(line);
    }
    // A study without inputs yields an empty first part, so its line begins with the separator, as
    // the Awesome Oscillator row expects.
    return inputs.join(QStringLiteral("; ")) + QStringLiteral(" | ") + study.plots.join(QLatin1Char(','))
        + QStringLiteral(" | ") + (study.overlay ? QStringLiteral("overlay") : QStringLiteral("pane"))
        + (study.auxiliaryPlots ? QStringLiteral(" auxiliary") : QString());
}

// The failure sentence of building a configuration, or nothing.
template <typename Build>
QString failure(Build&& build)
{
    // Only the two chart failures are turned into text. Another exception leaves this helper and
    // makes the test fail instead of passing for an expected refusal.
    try {
        // The built value is dropped on purpose, since what matters here is whether building it
        // throws.
        static_cast<void>(build());
        return QString();
    } catch (const ChartFormatError& error) {
        return error.message();
    } catch (const ChartTypeError& error) {
        // The prefix keeps the kind of failure visible in the text, so a format error with the
        // same words would not match a row that expects a type error.
        return QStringLiteral("type error: ") + error.message();
    }
}

// Gives each named plot the same valid style, different from the defaults. When a configuration
// built with it fails, the cause is the plot's name and not the style.
NativeNamedValues<NativePlotAppearance> styles(const QStringList& plots)
{
    NativeNamedValues<NativePlotAppearance> result;
    for (const QString& plot : plots) {
        result.insert(plot, NativePlotAppearance({.color = QStringLiteral("#ABCdef"), .width = 3}));
    }
    return result;
}

// Both lookups are dereferenced without a check, so the study must be in the catalogue and the key
// among its inputs.
const NativeInputDefinition& inputOf(const QString& study, const QString& key)
{
    return *nativeStudyCatalogue().find(study)->input(key);
}

} // namespace

// Qt Test pairs each slot with the slot of the same name ending in _data and runs it once for each
// row made there. A renamed slot must take its data slot along.
class TestStudyConfiguration : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void catalogueHoldsTheStudiesInPickerOrder_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("expected");
        // A choice also carries a numeric range, 1.0 to 10000.0 here, because describe() prints
        // the bounds whatever the kind of input.
        const QString source = QStringLiteral("source \"Source\" \"close\" choice 1.0..10000.0 "
                                              "[open,high,low,close,hl2,hlc3,ohlc4]");
        const QString averages = QStringLiteral("[SMA,EMA,WMA]");
        const QString offset = QStringLiteral("offset \"Display offset\" 0 integer -10000.0..10000.0");
        const QString line = QStringLiteral("smoothingLine \"Smoothing type\" \"SMA\" choice 1.0..10000.0 ") + averages;
        // Shared by the simple and the exponential average, which take the same inputs and differ
        // in their plots. The weighted average has no smoothing and spells out its shorter list.
        const QString movingAverage = QStringLiteral("length \"Length\" 9 integer 1.0..10000.0; ") + source + QStringLiteral("; ")
            + offset + QStringLiteral("; ") + line + QStringLiteral("; smoothingLength \"Smoothing length\" 9 integer 1.0..10000.0");
        // Rows in the table's order, which is the picker's.
        int position = 0;
        // The counter gives each row its place, so moving a row changes the order the test
        // expects. The row's name doubles as the study name that the test looks up.
        const auto row = [&position](const char* name, const QString& line) { QTest::newRow(name) << position++ << line; };

        // The auxiliary flag goes together with a Smoothed MA plot: the rows that list that plot
        // carry the flag, and the others do not.
        row("Moving Average", movingAverage + QStringLiteral(" | MA,Smoothed MA | overlay auxiliary"));
        row("Moving Average Exponential", movingAverage + QStringLiteral(" | EMA,Smoothed MA | overlay auxiliary"));
        row("Moving Average Weighted",
            QStringLiteral("length \"Length\" 9 integer 1.0..10000.0; ") + source + QStringLiteral("; ") + offset
                + QStringLiteral(" | WMA | overlay"));
        row("Bollinger Bands",
            QStringLiteral("length \"Length\" 20 integer 1.0..10000.0; multiplier \"Deviation multiplier\" 2.0 decimal "
                           "0.001..50.0; ")
                + offset + QStringLiteral("; averageType \"Basis type\" \"SMA\" choice 1.0..10000.0 ") + averages
                + QStringLiteral(" | Basis,Upper,Lower | overlay"));
        // MACD's inputs have tighter limits than most: both averages stop at 2000 and the signal
        // length at 50.
        row("MACD",
            QStringLiteral("fast \"Fast length\" 12 integer 1.0..2000.0; slow \"Slow length\" 26 integer 1.0..2000.0; ")
                + source
                + QStringLiteral("; signal \"Signal length\" 9 integer 1.0..50.0; oscillatorMAType \"Oscillator type\" "
                                 "\"EMA\" choice 1.0..10000.0 ")
                + averages + QStringLiteral("; signalLineMAType \"Signal type\" \"EMA\" choice 1.0..10000.0 ") + averages
                + QStringLiteral(" | MACD,Signal,Histogram | pane"));
        row("Relative Strength Index",
            QStringLiteral("length \"Length\" 14 integer 1.0..2000.0; ") + line
                + QStringLiteral("; smoothingLength \"Smoothing length\" 14 integer 1.0..10000.0 | RSI,Smoothed MA | pane "
                                 "auxiliary"));
        row("Average True Range", QStringLiteral("length \"Length\" 14 integer 1.0..2000.0 | ATR | pane"));
        row("Standard Deviation", QStringLiteral("length \"Length\" 5 integer 1.0..10000.0 | Deviation | pane"));
        // This study takes no settings, which makes it the case for refusing inputs in the
        // construction test further down.
        row("Awesome Oscillator", QStringLiteral(" | Awesome Oscillator | pane"));
        // The key offset is used here for a decimal with the default 0.85, while for the moving
        // averages it is a whole number of display offset. Code that handles offset by key alone
        // would mix up the two.
        row("Arnaud Legoux Moving Average",
            QStringLiteral("length \"Window size\" 9 integer 1.0..5000.0; offset \"Gaussian offset\" 0.85 decimal "
                           "-10000.0..10000.0; sigma \"Sigma\" 6.0 decimal 0.001..10000.0 | ALMA | overlay"));
        row("Commodity Channel Index",
            QStringLiteral("length \"Length\" 20 integer 1.0..2000.0; ") + line
                + QStringLiteral("; smoothingLength \"Smoothing length\" 20 integer 1.0..10000.0 | CCI,Smoothed MA | pane "
                                 "auxiliary"));
        // On Balance Volume has no length of its own; its only inputs belong to the smoothing
        // line.
        row("On Balance Volume",
            line + QStringLiteral("; smoothingLength \"Smoothing length\" 9 integer 1.0..10000.0 | OBV,Smoothed MA | pane "
                                  "auxiliary"));
        row("Momentum", QStringLiteral("length \"Length\" 10 integer 1.0..2000.0; ") + source + QStringLiteral(" | Momentum | pane"));
        row("Rate Of Change", QStringLiteral("length \"Length\" 9 integer 1.0..10000.0 | ROC | pane"));
        row("Stochastic",
            QStringLiteral("length \"%K length\" 14 integer 1.0..10000.0; smoothK \"%K smoothing\" 1 integer "
                           "1.0..10000.0; smoothD \"%D smoothing\" 3 integer 1.0..10000.0 | %K,%D | pane"));
        // Two lengths are needed, one for each stage, and the plain key length belongs to the
        // stochastic. The %K smoothing starts at 3 here but at 1 for Stochastic.
        row("Stochastic RSI",
            QStringLiteral("rsiLength \"RSI length\" 14 integer 1.0..10000.0; length \"Stochastic length\" 14 integer "
                           "1.0..10000.0; smoothK \"%K smoothing\" 3 integer 1.0..10000.0; smoothD \"%D smoothing\" 3 "
                           "integer 1.0..10000.0 | %K,%D | pane"));
    }

    void catalogueHoldsTheStudiesInPickerOrder()
    {
        QFETCH(int, position);
        QFETCH(QString, expected);
        // The row's tag is the study name, so the name is not repeated in a column.
        const QString name = QString::fromUtf8(QTest::currentDataTag());
        const auto& catalogue = nativeStudyCatalogue();
        // The table has 16 rows, so a study added to the catalogue without a row fails in every
        // row.
        QCOMPARE(catalogue.size(), 16);
        // A name that is not in the catalogue gives index -1, which matches no position.
        QCOMPARE(catalogue.names().indexOf(name), qsizetype(position));
        // The name stored inside the definition must equal the key it is filed under, since the
        // two could drift apart.
        QCOMPARE(catalogue.at(position).second.name, name);
        QCOMPARE(describe(catalogue.at(position).second), expected);
    }

    void defaultsFillEveryInputAndPlot()
    {
        // Only an identity and a study name are given, so everything in the text below comes from
        // the catalogue and the default styles. Smoothed MA starts hidden although it is
        // calculated.
        const NativeStudyConfiguration movingAverage(QStringLiteral("study-1"), QStringLiteral("Moving Average"));
        QCOMPARE(jsonText(movingAverage.toJson()),
                 QStringLiteral(
                     R"({"schema":1,"id":"study-1","name":"Moving Average","inputs":{"length":9,"source":"close",)"
                     "\"offset\":0,\"smoothingLine\":\"SMA\",\"smoothingLength\":9},\"showLabel\":true,\"visible\":true,"
                     "\"appearance\":{\"MA\":{\"color\":\"#536ac8\",\"width\":1.5,\"opacity\":1.0,\"visible\":true,\"type\":\"line\","
                     "\"dashed\":false,\"negativeColor\":\"#bd3453\",\"colorByChange\":false},"
                     "\"Smoothed MA\":{\"color\":\"#a77216\",\"width\":1.5,\"opacity\":1.0,\"visible\":false,\"type\":\"line\","
                     "\"dashed\":false,\"negativeColor\":\"#bd3453\",\"colorByChange\":false}}}"));
        // The inputs are split by kind for the calculation: whole and decimal numbers go into
        // numericInputs, choices into options. Both keep the order of the definition.
        QCOMPARE(jsonText(movingAverage.numericInputs()), QStringLiteral(R"({"length":9,"offset":0,"smoothingLength":9})"));
        QCOMPARE(jsonText(movingAverage.options()), QStringLiteral(R"({"source":"close","smoothingLine":"SMA"})"));
        QVERIFY(movingAverage.auxiliaryPlots());
        QCOMPARE(movingAverage.definition()->name, QStringLiteral("Moving Average"));
    }

    void defaultStylesFollowThePlots_data()
    {
        QTest::addColumn<QString>("study");
        QTest::addColumn<QStringList>("expected");
        // Line colours follow the plot's position: #536ac8, then #a77216, then #bd3453. MACD's
        // third plot is a histogram and takes #007f73 instead.
        QTest::newRow("MACD") << QStringLiteral("MACD")
                              << QStringList{QStringLiteral("MACD #536ac8 line"), QStringLiteral("Signal #a77216 line"),
                                             QStringLiteral("Histogram #007f73 histogram")};
        // The only row whose colour depends on change; MACD's histogram keeps the flag off.
        QTest::newRow("Awesome Oscillator")
            << QStringLiteral("Awesome Oscillator")
            << QStringList{QStringLiteral("Awesome Oscillator #007f73 histogram by change")};
        QTest::newRow("Bollinger Bands")
            << QStringLiteral("Bollinger Bands")
            << QStringList{QStringLiteral("Basis #536ac8 line"), QStringLiteral("Upper #a77216 line"),
                           QStringLiteral("Lower #bd3453 line")};
        // The smoothing plot gets its colour by position like the others but is not shown until it
        // is switched on.
        QTest::newRow("RSI") << QStringLiteral("Relative Strength Index")
                             << QStringList{QStringLiteral("RSI #536ac8 line"),
                                            QStringLiteral("Smoothed MA #a77216 line hidden")};
    }

    void defaultStylesFollowThePlots()
    {
        QFETCH(QString, study);
        QFETCH(QStringList, expected);
        QStringList actual;
        const NativeStudyConfiguration configuration(QStringLiteral("a"), study);
        for (const auto& [plot, style] : configuration.appearance()) {
            // Change colouring and hidden plots are mentioned only when they apply, which keeps
            // the expected lines short and still catches a flag that is set by mistake.
            actual.append(plot + QLatin1Char(' ') + style.color() + QLatin1Char(' ') + nativePlotTypeName(style.type())
                          + (style.colorByChange() ? QStringLiteral(" by change") : QString())
                          + (style.visible() ? QString() : QStringLiteral(" hidden")));
        }
        QCOMPARE(actual, expected);
    }

    void inputsAreValidatedAndStored_data()
    {
        QTest::addColumn<QString>("study");
        QTest::addColumn<QString>("key");
        QTest::addColumn<Json>("value");
        // Holds either the stored form of an accepted value or the sentence that refuses it.
        // Accepted texts keep their JSON quotes, as in the hl2 row.
        QTest::addColumn<QString>("expected");
        const QString lengthMessage = QStringLiteral("Length must be a whole number from 1.0 to 10000.0");
        const QString ma = QStringLiteral("Moving Average");
        const QString bands = QStringLiteral("Bollinger Bands");
        const QString length = QStringLiteral("length");
        // A real without a fraction is accepted for a whole-number input and stored as whole: 9.0
        // becomes 9. Otherwise equal settings could be written in two forms and give two
        // calculation keys.
        QTest::newRow("whole real") << ma << length << Json(9.0) << QStringLiteral("9");
        QTest::newRow("upper bound") << ma << length << Json(10000) << QStringLiteral("10000");
        QTest::newRow("fraction") << ma << length << Json(9.5) << lengthMessage;
        QTest::newRow("zero") << ma << length << Json(0) << lengthMessage;
        QTest::newRow("above") << ma << length << Json(10001) << lengthMessage;
        QTest::newRow("dialog text") << ma << length << Json("invalid") << lengthMessage;
        // Taken as a number, true would be 1 and so inside the range from 1 to 10000; the type has
        // to be checked before the bounds.
        QTest::newRow("boolean") << ma << length << Json(true) << lengthMessage;
        QTest::newRow("infinite") << ma << length << Json(std::numeric_limits<double>::infinity()) << lengthMessage;
        QTest::newRow("lowest offset") << ma << QStringLiteral("offset") << Json(-10000) << QStringLiteral("-10000");
        // This value is both fractional and below the lower bound. One sentence covers the two
        // faults, so the order of those checks does not show.
        QTest::newRow("offset bounds") << ma << QStringLiteral("offset") << Json(-10000.5)
                                       << QStringLiteral("Display offset must be a whole number from -10000.0 to 10000.0");
        // The reverse of the whole-number rule: a decimal input turns 3 into 3.0, so the stored
        // form follows the definition and not what the caller passed.
        QTest::newRow("decimal from whole") << bands << QStringLiteral("multiplier") << Json(3) << QStringLiteral("3.0");
        QTest::newRow("decimal fraction") << bands << QStringLiteral("multiplier") << Json(0.25) << QStringLiteral("0.25");
        // 0.0005 lies just under the bound of 0.001, while 0.25 in the row above is well inside
        // it.
        QTest::newRow("decimal below") << bands << QStringLiteral("multiplier") << Json(0.0005)
                                       << QStringLiteral("Deviation multiplier must be a number from 0.001 to 50.0");
        QTest::newRow("choice") << ma << QStringLiteral("source") << Json("hl2") << QStringLiteral("\"hl2\"");
        QTest::newRow("unknown choice") << ma << QStringLiteral("source") << Json("median")
                                        << QStringLiteral("Choose a valid Source");
        // A number is not taken as a position in the list of choices.
        QTest::newRow("number for a choice") << ma << QStringLiteral("source") << Json(1)
                                             << QStringLiteral("Choose a valid Source");
        // Choices are compared with case, so sma does not select SMA.
        QTest::newRow("choice is exact") << bands << QStringLiteral("averageType") << Json("sma")
                                         << QStringLiteral("Choose a valid Basis type");
    }

    void inputsAreValidatedAndStored()
    {
        QFETCH(QString, study);
        QFETCH(QString, key);
        QFETCH(Json, value);
        QFETCH(QString, expected);
        QString stored;
        // The lambda stores the text as it returns it. If validate() throws, the assignment does
        // not happen and stored stays empty.
        const QString fault = failure([&] { return stored = jsonText(inputOf(study, key).validate(value)); });
        QCOMPARE(fault.isEmpty() ? stored : fault, expected);
        // Refused values stop here, since the constructor would throw outside the helper.
        if (fault.isEmpty()) {
            // The configuration stores and writes the same form.
            const NativeStudyConfiguration configuration(QStringLiteral("x"), study,
                                                         {.inputs = Json{{key.toStdString(), value}}});
            // Reads the value back from a whole configuration, so the constructor must store what
            // validate() returned and not the raw value it was given.
            QCOMPARE(jsonText(configuration.inputs()[key.toStdString()]), expected);
        }
    }

    void constructionFailsWithTheFirstBrokenRule_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("study");
        QTest::addColumn<Json>("inputs");
        QTest::addColumn<QStringList>("plots");
        QTest::addColumn<QString>("expected");
        const QString ma = QStringLiteral("Moving Average");
        // A study name that the catalogue does not know. Such a study can still be configured, but
        // with neither inputs nor styles.
        const QString other = QStringLiteral("Ichimoku Cloud");
        const Json none = Json::object();
        // The valid length does not save the request: one unknown key refuses the whole set, so
        // settings are not applied in part.
        QTest::newRow("unknown input") << "a" << ma << json(R"({"length":9,"period":3})") << QStringList()
                                       << "Unknown study input; settings were not applied";
        QTest::newRow("input of a study without inputs")
            << "a" << QStringLiteral("Awesome Oscillator") << json(R"({"length":9})") << QStringList()
            << "Unknown study input; settings were not applied";
        // Signal is a plot of MACD and not of Moving Average; a plot name has to belong to the
        // study itself.
        QTest::newRow("unknown plot") << "a" << ma << none << QStringList{QStringLiteral("Signal")}
                                      << "Unknown plot appearance";
        QTest::newRow("uncatalogued study") << "a" << other << none << QStringList() << "";
        // Without a definition there is nothing to check an input against, so a single one is
        // enough to refuse. The next row applies the same rule to styles.
        QTest::newRow("uncatalogued inputs") << "a" << other << json(R"({"length":9})") << QStringList()
                                             << "Typed settings for this study are not implemented yet";
        QTest::newRow("uncatalogued styles") << "a" << other << none << QStringList{QStringLiteral("Cloud")}
                                             << "Appearance schema unavailable";
        // Both the identity and the length are invalid, and the length is the one reported: inputs
        // are checked before the identity.
        QTest::newRow("input before identity") << "bad id" << ma << json(R"({"length":0})") << QStringList()
                                               << "Length must be a whole number from 1.0 to 10000.0";
        // The empty identity would be refused too, but the unknown plot comes first. With the row
        // above, this puts the identity check last.
        QTest::newRow("styles before identity") << "" << ma << none << QStringList{QStringLiteral("Upper")}
                                                << "Unknown plot appearance";
        // 100 characters is the longest identity allowed; the next row goes one over.
        QTest::newRow("identity of 100") << QString(100, QLatin1Char('z')) << ma << none << QStringList() << "";
        QTest::newRow("identity of 101") << QString(101, QLatin1Char('z')) << ma << none << QStringList()
                                         << "Stable bounded study identity required";
        QTest::newRow("empty identity") << "" << ma << none << QStringList() << "Stable bounded study identity required";
        QTest::newRow("blank in identity") << "study 1" << ma << none << QStringList()
                                           << "Stable bounded study identity required";
        QTest::newRow("full stop in identity") << "study.1" << ma << none << QStringList()
                                               << "Stable bounded study identity required";
        // In many pattern languages a closing $ also matches before a final line feed. This row
        // makes sure that the match covers the whole identity.
        QTest::newRow("line feed after identity") << "study\n" << ma << none << QStringList()
                                                  << "Stable bounded study identity required";
        QTest::newRow("identity of letters, digits, _ and -") << "Study_1-x" << ma << none << QStringList() << "";
        // The wrong JSON type is a type error here. The same mistake in a stored study is caught
        // earlier by read(), with a schema sentence.
        QTest::newRow("inputs not an object") << "a" << ma << Json::array() << QStringList()
                                              << "type error: Expected an object for \"inputs\"";
    }

    void constructionFailsWithTheFirstBrokenRule()
    {
        QFETCH(QString, id);
        QFETCH(QString, study);
        QFETCH(Json, inputs);
        QFETCH(QStringList, plots);
        QFETCH(QString, expected);
        // Inputs and styles are passed in every row, even when empty, so empty settings must
        // behave as if none were given.
        QCOMPARE(failure([&] { return NativeStudyConfiguration(id, study, {.inputs = inputs, .appearance = styles(plots)}); }),
                 expected);
    }

    void plotStylesKeepTheirBounds_data()
    {
        QTest::addColumn<NativePlotAppearanceFields>("fields");
        QTest::addColumn<bool>("valid");
        // Comparisons with NaN are false, so a check written as "below the minimum or above the
        // maximum" would let it through. The NaN row guards against that.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        // The limits themselves are allowed: a width of 0.5 here, and a width of 6 with an opacity
        // of 0 in the next row.
        QTest::newRow("thinnest") << NativePlotAppearanceFields{.width = 0.5} << true;
        QTest::newRow("widest, clear") << NativePlotAppearanceFields{.width = 6, .opacity = 0} << true;
        QTest::newRow("upper-case colour") << NativePlotAppearanceFields{.color = QStringLiteral("#ABCDEF")} << true;
        // 0.49 and 6.01 miss the limits by a hundredth, which would show a bound that had been
        // rounded or loosened.
        QTest::newRow("too thin") << NativePlotAppearanceFields{.width = 0.49} << false;
        QTest::newRow("too wide") << NativePlotAppearanceFields{.width = 6.01} << false;
        QTest::newRow("NaN width") << NativePlotAppearanceFields{.width = nan} << false;
        QTest::newRow("negative opacity") << NativePlotAppearanceFields{.opacity = -0.01} << false;
        QTest::newRow("infinite opacity") << NativePlotAppearanceFields{.opacity = inf} << false;
        // A colour is a hash and exactly six hexadecimal digits. The faulty rows are spread over
        // color and negativeColor so that both fields are covered.
        QTest::newRow("five digits") << NativePlotAppearanceFields{.color = QStringLiteral("#abcde")} << false;
        QTest::newRow("seven digits") << NativePlotAppearanceFields{.negativeColor = QStringLiteral("#abcdef0")} << false;
        QTest::newRow("no hash") << NativePlotAppearanceFields{.color = QStringLiteral("abcdef")} << false;
        QTest::newRow("not hexadecimal") << NativePlotAppearanceFields{.negativeColor = QStringLiteral("#abcdeg")} << false;
    }

    void plotStylesKeepTheirBounds()
    {
        QFETCH(NativePlotAppearanceFields, fields);
        QFETCH(bool, valid);
        // One sentence serves all style faults, so a row shows that a style was refused but not
        // which field caused it.
        QCOMPARE(failure([&] { return NativePlotAppearance(fields); }),
                 valid ? QString() : QStringLiteral("Invalid bounded plot appearance"));
    }

    void studyObjectsReadBackAsWritten()
    {
        NativeNamedValues<NativePlotAppearance> appearance;
        // The fields given here differ from the values a default style has, so one lost in writing
        // or reading could not be hidden by its default.
        appearance.insert(QStringLiteral("Smoothed MA"),
                          NativePlotAppearance({.color = QStringLiteral("#00FF00"), .negativeColor = QStringLiteral("#010203"),
                                                .colorByChange = true, .width = 2, .opacity = 0.5, .dashed = true,
                                                .type = NativePlotType::dots}));
        const NativeStudyConfiguration written(
            QStringLiteral("study-7"), QStringLiteral("Moving Average Exponential"),
            {.inputs = json(R"({"smoothingLength":21.0,"source":"hlc3"})"), .appearance = appearance, .showLabel = false});
        // Reading goes through JSON and back into a configuration. Comparing the two texts covers
        // identity, inputs, styles and flags together.
        const NativeStudyConfiguration read = NativeStudyConfiguration::read(written.toJson());
        QCOMPARE(jsonText(read.toJson()), jsonText(written.toJson()));
        QCOMPARE(read.calculationKey(), written.calculationKey());
        // The inputs were given as smoothingLength, then source. The key lists them in the
        // definition's order, fills in the missing ones and writes 21.0 as 21, so the same
        // settings give the same key however they were entered.
        QCOMPARE(read.calculationKey(),
                 QStringLiteral(R"(["Moving Average Exponential",{"length":9,"source":"hlc3","offset":0,)"
                                "\"smoothingLine\":\"SMA\",\"smoothingLength\":21},true]"));
        // The colour keeps its upper case, and the whole width of 2 is written as the real 2.0.
        QCOMPARE(jsonText(read.toJson()["appearance"]["Smoothed MA"]),
                 QStringLiteral(R"({"color":"#00FF00","width":2.0,"opacity":0.5,"visible":true,"type":"dots",)"
                                "\"dashed\":true,\"negativeColor\":\"#010203\",\"colorByChange\":true}"));

        // Decimal defaults stay reals on the way through JSON.
        const NativeStudyConfiguration bands = NativeStudyConfiguration::read(
            NativeStudyConfiguration(QStringLiteral("b"), QStringLiteral("Bollinger Bands")).toJson());
        // The multiplier must come back as 2.0 and not 2, or the text and the key made from it
        // would change after one save.
        QCOMPARE(jsonText(bands.inputs()), QStringLiteral(R"({"length":20,"multiplier":2.0,"offset":0,"averageType":"SMA"})"));
    }

    void studyObjectsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("study");
        QTest::addColumn<QString>("expected");
        // The schema is inserted as raw JSON, so a row can write it as 1.0 or as a quoted text.
        // The rest of the object is valid apart from what the row supplies.
        const auto object = [](const char* schema, const QByteArray& rest) -> QByteArray {
            return QByteArray(R"({"schema":)") + schema + R"(,"id":"s","name":"Momentum",)" + rest + "}";
        };
        // Leaves out the type on purpose: rows add one, a wrong one or none. The two optional keys
        // are missing here too.
        const char* plot = "\"color\":\"#536ac8\",\"width\":1.5,\"opacity\":1,\"visible\":true,\"dashed\":false";
        const QByteArray flags = "\"showLabel\":true,\"visible\":true";
        const auto withPlot = [&](const QByteArray& style) -> QByteArray {
            return object("1", "\"inputs\":{}," + flags + R"(,"appearance":{"Momentum":{)" + style + "}}");
        };
        // The schema is compared as a number, so 1.0 counts as 1, and the unknown key extra is
        // ignored.
        QTest::newRow("schema 1.0") << object("1.0", "\"inputs\":{},\"appearance\":{},\"showLabel\":true,\"visible\":true,\"extra\":1")
                                    << "";
        QTest::newRow("plot without its optional keys") << withPlot(QByteArray(plot) + R"(,"type":"line")") << "";
        // Null counts as absent for the optional keys, whereas the null input below is refused.
        QTest::newRow("optional keys null")
            << withPlot(QByteArray(plot) + R"(,"type":"line","negativeColor":null,"colorByChange":null)") << "";
        QTest::newRow("schema 2") << object("2", "\"inputs\":{},\"appearance\":{},\"showLabel\":true,\"visible\":true")
                                  << "Study schema differs";
        QTest::newRow("schema as text") << object("\"1\"", "\"inputs\":{},\"appearance\":{},\"showLabel\":true,\"visible\":true")
                                        << "Study schema differs";
        // An outer shape that does not fit, such as a list for inputs or no appearance at all, is
        // reported as a different schema and not as a type error.
        QTest::newRow("inputs a list") << object("1", "\"inputs\":[],\"appearance\":{},\"showLabel\":true,\"visible\":true")
                                       << "Study schema differs";
        QTest::newRow("no appearance") << object("1", "\"inputs\":{},\"showLabel\":true,\"visible\":true")
                                       << "Study schema differs";
        QTest::newRow("not an object") << QByteArray("[1]") << "Study schema differs";
        QTest::newRow("numeric id")
            << QByteArray(R"({"schema":1,"id":7,"name":"Momentum","inputs":{},"appearance":{},"showLabel":true,"visible":true})")
            << "type error: Expected a text for \"id\"";
        QTest::newRow("null input") << object("1", "\"inputs\":{\"length\":null},\"appearance\":{}," + flags)
                                    << "type error: Expected a value for \"length\"";
        // A missing flag is a type error and gets no default, unlike a missing appearance, which
        // counts as a different schema.
        QTest::newRow("showLabel missing") << object("1", "\"inputs\":{},\"appearance\":{},\"visible\":true")
                                           << "type error: Expected a boolean for \"showLabel\"";
        QTest::newRow("visible as text") << object("1", "\"inputs\":{},\"appearance\":{},\"showLabel\":true,\"visible\":\"yes\"")
                                         << "type error: Expected a boolean for \"visible\"";
        QTest::newRow("style not an object") << object("1", "\"inputs\":{},\"appearance\":{\"Momentum\":1}," + flags)
                                             << "type error: Expected an object for \"Momentum\"";
        QTest::newRow("width as text")
            << withPlot("\"color\":\"#536ac8\",\"width\":\"1.5\",\"opacity\":1,\"visible\":true,\"dashed\":false,\"type\":\"line\"")
            << "type error: Expected a number for \"width\"";
        QTest::newRow("unknown plot type") << withPlot(QByteArray(plot) + R"(,"type":"area")") << "Unknown plot type";
        // A missing type gives the same sentence as an unknown one.
        QTest::newRow("no plot type") << withPlot(QByteArray(plot)) << "Unknown plot type";
        QTest::newRow("style out of bounds")
            << withPlot("\"color\":\"#536ac8\",\"width\":9,\"opacity\":1,\"visible\":true,\"dashed\":false,\"type\":\"line\"")
            << "Invalid bounded plot appearance";
        // Read objects pass the same input rules as built ones. Momentum stops at 2000, so its
        // sentence names another limit than the moving average's.
        QTest::newRow("constructor rules apply") << object("1", "\"inputs\":{\"length\":0},\"appearance\":{}," + flags)
                                                 << "Length must be a whole number from 1.0 to 2000.0";
        QTest::newRow("unknown input") << object("1", "\"inputs\":{\"speed\":1},\"appearance\":{}," + flags)
                                       << "Unknown study input; settings were not applied";
    }

    void studyObjectsAreRefused()
    {
        QFETCH(QByteArray, study);
        QFETCH(QString, expected);
        // Decoding happens outside the failure helper, so a typing mistake in a row's JSON cannot
        // pass for the refusal it expects.
        const Json value = velk::models::decodeJson(study);
        QCOMPARE(failure([&] { return NativeStudyConfiguration::read(value); }), expected);
    }

    void calculationKeyChangesOnlyWithThePlots()
    {
        const QString name = QStringLiteral("Moving Average");
        const NativeStudyConfiguration base(QStringLiteral("a"), name);
        // Differs from the base in identity, plot style and label. None of these alters a
        // calculated value, so the key has to stay the same and a finished result can be reused.
        const NativeStudyConfiguration restyled(QStringLiteral("renamed"), name,
                                                {.appearance = styles({QStringLiteral("MA")}), .showLabel = false});
        QCOMPARE(restyled.calculationKey(), base.calculationKey());
        // copyWith() changes the visibility and leaves the original alone. Switching it back on
        // gives the base's full text again, so nothing else was lost on the way.
        const NativeStudyConfiguration hidden = base.copyWith(false);
        QVERIFY(!hidden.visible());
        QCOMPARE(hidden.calculationKey(), base.calculationKey());
        QCOMPARE(jsonText(hidden.copyWith(true).toJson()), jsonText(base.toJson()));
        // One step away from the default of 9 is enough for a new key, even though the smoothing
        // plot is hidden by default.
        const NativeStudyConfiguration smoothed(QStringLiteral("a"), name, {.inputs = json(R"({"smoothingLength":10})")});
        QVERIFY(smoothed.calculationKey() != base.calculationKey());

        const NativeStudyConfiguration uncatalogued(QStringLiteral("a"), QStringLiteral("Ichimoku Cloud"));
        // Without a definition the key is made of the name, an empty object and false for
        // auxiliary plots.
        QCOMPARE(uncatalogued.calculationKey(), QStringLiteral(R"(["Ichimoku Cloud",{},false])"));
        QVERIFY(!uncatalogued.definition());
        QVERIFY(!uncatalogued.auxiliaryPlots());
        QVERIFY(uncatalogued.appearance().isEmpty());
    }

    void resultsShareTheirPlots()
    {
        NativeNamedValues<Series> plots;
        plots.insert(QStringLiteral("Upper"), Series(10, 1.0));
        plots.insert(QStringLiteral("Basis"), Series(10, 2.0));
        // The address is taken before the map is moved into the result, so that it can be compared
        // with the one reached through the copy.
        const double* upper = plots.find(QStringLiteral("Upper"))->data();
        const NativeStudyResult result(QStringLiteral("Bollinger Bands"), std::move(plots), true,
                                       {.inputSnapshot = json(R"({"length":20})"), .offsets = {{QStringLiteral("Upper"), 3}}});
        // The order is the one of insertion: Upper stays ahead of Basis, although the catalogue
        // lists Basis first.
        QCOMPARE(result.plots().names(), (QStringList{QStringLiteral("Upper"), QStringLiteral("Basis")}));
        // Two series of 10 values at 8 bytes each make 160 bytes; names, offsets and the input
        // snapshot do not count.
        QCOMPARE(result.byteSize(), qint64(160));
        QCOMPARE(*result.offsets().find(QStringLiteral("Upper")), 3);
        // A plot without an offset has no entry at all, so a reader has to allow for a missing
        // one.
        QVERIFY(!result.offsets().contains(QStringLiteral("Basis")));
        QVERIFY(!result.volumeDerived());
        QCOMPARE(jsonText(result.inputSnapshot()), QStringLiteral(R"({"length":20})"));
        // Neither building nor copying the result copies a series.
        const NativeStudyResult copy = result;
        // The first dereference reaches the stored pointer and the second the series. An equal
        // address means that the values were moved in and then shared.
        QCOMPARE((*copy.plots().find(QStringLiteral("Upper")))->data(), upper);
    }

    void instanceOverlayPrefersTheResult_data()
    {
        QTest::addColumn<QString>("study");
        // The two integer columns stand for optional booleans, because a row also needs a way to
        // say that there is no value.
        QTest::addColumn<int>("resultOverlay");
        QTest::addColumn<int>("remembered");
        QTest::addColumn<bool>("expected");
        // -1: none; 0: false; 1: true.
        QTest::newRow("result over all") << "Moving Average" << 0 << 1 << false;
        // The catalogue calls Moving Average an overlay, so the expected false can only come from
        // the remembered value.
        QTest::newRow("remembered over the catalogue") << "Moving Average" << -1 << 0 << false;
        QTest::newRow("catalogue overlay") << "Moving Average" << -1 << -1 << true;
        QTest::newRow("catalogue pane") << "MACD" << -1 << -1 << false;
        // With no result, nothing remembered and no definition, the answer falls back to false.
        QTest::newRow("uncatalogued") << "Ichimoku Cloud" << -1 << -1 << false;
        QTest::newRow("uncatalogued with a result") << "Ichimoku Cloud" << 1 << -1 << true;
    }

    void instanceOverlayPrefersTheResult()
    {
        QFETCH(QString, study);
        QFETCH(int, resultOverlay);
        QFETCH(int, remembered);
        QFETCH(bool, expected);
        std::optional<NativeStudyResult> result;
        if (resultOverlay >= 0) {
            // The result has no plots, since only its overlay flag matters here.
            result.emplace(study, NativeNamedValues<Series>(), resultOverlay == 1);
        }
        // A remembered value of -1 becomes an empty optional. Passing it on as a boolean would
        // turn it into true and hide the catalogue's answer.
        const NativeStudyInstance instance(NativeStudyConfiguration(QStringLiteral("a"), study), result, std::nullopt,
                                           false, remembered >= 0 ? std::optional<bool>(remembered == 1) : std::nullopt);
        QCOMPARE(instance.overlay(), expected);
    }
};

VELK_TEST_GUILESS_MAIN(TestStudyConfiguration)
#include "test_study_configuration.moc"
