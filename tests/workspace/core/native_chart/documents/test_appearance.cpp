/*
 * Checks chart colours, company display switches and the appearance settings from reading and
 * writing through theming, rendering and editing. Text in single-quoted JSON is read into a
 * NativeChartAppearance, whose values, resolved colours or refusal sentences are then compared
 * with the expected ones. One table of settings drives both the value and the order checks of the
 * JSON form. Two versions run through the tests: version 2 keeps a theme and pins single colours
 * with overrides, while version 1 freezes its theme into stored colours when one is edited.
 */
#include "tests/support/test_main.h"
#include "tests/workspace/core/native_chart/chart_text_checks.h"
#include "tests/workspace/core/native_chart/quoted_json.h"
#include "workspace/core/models/json.h"
#include "workspace/core/native_chart/documents/appearance.h"
#include "workspace/core/native_chart/series/chart_errors.h"

#include <QtTest>

#include <cmath>
#include <limits>
#include <optional>

using velk::Json;
using velk::testing::chartErrorSentence;
using velk::testing::quotedJson;
using velk::testing::quotedText;
using namespace velk::workspace;

namespace {

// Every setting with its version 2 default and version 1 value, as the JSON
// form writes them, in stored order.
struct AppearanceTestRow {
    // The key also names the test row, so a failing setting is reported by its own name.
    const char* key;
    // Values are compared as encoded text, so the form counts too: a real must be written as 12.0,
    // not 12.
    const char* version2;
    const char* version1;
};

// The order of the rows is itself expected data for toJsonListsTheSettingsInStoredOrder. A new
// setting needs a row at its stored position and a higher count in that test.
const AppearanceTestRow appearanceTestTable[] = {
    {"appearanceVersion", "2", "1"},
    {"colorOverrides", "[]", "[]"},
    {"theme", "'app'", "'app'"},
    {"background", "'#ffffff'", "'#ffffff'"},
    {"backgroundBottom", "'#ffffff'", "'#f1f5fa'"},
    {"gradientTop", "'#ffffff'", "'#ffffff'"},
    {"gradient", "false", "false"},
    {"grid", "'both'", "'both'"},
    {"gridColor", "'#2e2e2e33'", "'#94a3b8'"},
    {"gridOpacity", "1.0", "0.16"},
    {"textColor", "'#0f0f0f'", "'#64748b'"},
    {"textSize", "12.0", "10.0"},
    {"bullColor", "'#089981'", "'#26a69a'"},
    {"bearColor", "'#f23645'", "'#ef5350'"},
    {"wickColor", "'#64748b'", "'#64748b'"},
    {"borderColor", "'#64748b'", "'#64748b'"},
    {"bullWickColor", "'#089981'", "'#64748b'"},
    {"bearWickColor", "'#f23645'", "'#64748b'"},
    {"bullBorderColor", "'#089981'", "'#64748b'"},
    {"bearBorderColor", "'#f23645'", "'#64748b'"},
    {"showBodies", "true", "true"},
    {"colorByPreviousClose", "false", "false"},
    {"showWicks", "true", "true"},
    {"matchWicks", "false", "true"},
    {"showBorders", "true", "false"},
    {"crosshair", "true", "true"},
    {"crosshairColor", "'#9c9c9c'", "'#8b8fa3'"},
    {"lastPriceLine", "true", "true"},
    {"showInstrumentLogo", "true", "false"},
    {"showTitle", "true", "true"},
    {"titleFormat", "'name'", "'symbol'"},
    {"showChartValues", "true", "false"},
    {"showBarChangeValues", "true", "false"},
    {"showVolume", "false", "false"},
    {"showIndicatorTitles", "true", "true"},
    {"showIndicatorInputs", "true", "false"},
    {"showIndicatorValues", "true", "false"},
    {"showIndicatorBackground", "true", "false"},
    {"scaleModesVisibility", "'hover'", "'never'"},
    {"lockPriceToBarRatio", "false", "false"},
    {"priceToBarRatio", "null", "null"},
    {"scalePlacement", "'auto'", "'right'"},
    {"noOverlappingLabels", "true", "false"},
    {"plusButton", "false", "false"},
    {"countdown", "false", "true"},
    {"showSymbolName", "false", "false"},
    {"showSymbolValue", "true", "true"},
    {"showIndicatorScaleNames", "false", "false"},
    {"showIndicatorScaleValues", "true", "false"},
    {"showHighLowValues", "false", "false"},
    {"showHighLowLines", "false", "false"},
    {"symbolLineColor", "null", "null"},
    {"symbolLineWidth", "1.0", "0.7"},
    {"symbolValueMode", "'scale'", "'scale'"},
    {"dayOfWeekLabels", "true", "false"},
    {"timeHours", "'24'", "'24'"},
    {"dateFormat", "'dayMonthShortYear'", "'legacy'"},
    {"timezone", "'Asia/Phnom_Penh'", "'Asia/Phnom_Penh'"},
    {"pricePrecision", "'default'", "'default'"},
    {"symbolSession", "'regular'", "'regular'"},
    {"priceScaleMode", "'regular'", "'regular'"},
    {"invertScale", "false", "false"},
    {"saveLeftEdgeOnIntervalChange", "false", "false"},
    {"horizontalGridColor", "'#2e2e2e33'", "'#94a3b8'"},
    {"verticalGridColor", "'#2e2e2e33'", "'#94a3b8'"},
    {"horizontalGridStyle", "'dotted'", "'solid'"},
    {"verticalGridStyle", "'dotted'", "'solid'"},
    {"horizontalGridWidth", "1.0", "0.6"},
    {"verticalGridWidth", "1.0", "0.6"},
    {"sessionBreaks", "false", "false"},
    {"sessionBreakColor", "'#4985e7'", "'#4985e7'"},
    {"sessionBreakStyle", "'dashed'", "'dashed'"},
    {"sessionBreakWidth", "1.0", "1.0"},
    {"crosshairStyle", "'dashed'", "'solid'"},
    {"crosshairWidth", "1.0", "0.7"},
    {"scaleLinesColor", "'#2e2e2e00'", "'#2e2e2e00'"},
    {"navigationButtonsVisibility", "'hover'", "'never'"},
    {"paneButtonsVisibility", "'hover'", "'never'"},
    {"marginTop", "0.1", "0.0967741935483871"},
    {"marginBottom", "0.08", "0.0967741935483871"},
    {"rightMarginMode", "'bars'", "'bars'"},
    {"rightMargin", "10.0", "18.0"},
    {"watermarkTicker", "false", "false"},
    {"watermarkInterval", "false", "false"},
    {"watermarkDescription", "false", "false"},
    {"watermarkColor", "'#50535e33'", "'#50535e33'"},
    {"wheel", "'zoom'", "'zoom'"},
};

NativeChartAppearance appearanceTestRead(const QString& text)
{
    // No company visibility is passed, so these appearances carry the reader's default for it.
    return NativeChartAppearance::read(quotedJson(text));
}

NativeChartAppearance appearanceTestRead(const char* text)
{
    // Lets the tests pass plain literals, which are taken as UTF-8 and handed to the QString
    // overload.
    return appearanceTestRead(QString::fromUtf8(text));
}

// The encoded value of one setting, with single quotes.
QString appearanceTestValue(const NativeChartAppearance& appearance, const QString& key)
{
    // at() throws for a key that is not written, so a misspelt setting fails the test instead of
    // comparing with null.
    return quotedText(appearance.toJson().at(key.toStdString()));
}

// The reader gives this sentence when each field has an acceptable type but a value is out of
// range, unknown or in conflict with another. The constructor gives it for wrong types and unknown
// keys as well.
const QString appearanceTestReview = QStringLiteral("Review chart appearance values.");
// The reader gives this one for a field of the wrong type or one that does not belong in the
// stored form.
const QString appearanceTestField = QStringLiteral("Invalid chart appearance field.");
const QString appearanceTestVersion = QStringLiteral("Unknown chart appearance version.");
// Editing gives this for a name that is not an editable colour, before it looks at the colour
// itself.
const QString appearanceTestUnknownSetting = QStringLiteral("Unknown chart color setting.");
const QString appearanceTestInvalidColour = QStringLiteral("Use a valid chart color.");

class TestAppearance : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void colourTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("red");
        QTest::addColumn<int>("alpha");
        QTest::addColumn<QString>("rgb");
        QTest::addColumn<quint32>("argb");
        // The red channel is the first digit pair: AB is 10 × 16 + 11 = 171. Without alpha digits
        // the colour is opaque, so alpha is 255, and the rgb text comes out in lower case.
        QTest::newRow("upper case, opaque") << "#ABCDEF" << 171 << 255 << "#abcdef" << quint32(0xffabcdef);
        // The text carries alpha last but the packed number carries it first: "#abcdef80" becomes
        // 0x80abcdef.
        QTest::newRow("alpha digits") << "#abcdef80" << 171 << 128 << "#abcdef" << quint32(0x80abcdef);
        // The explicit quint32 is needed because the value's type must match the type of its
        // column.
        QTest::newRow("transparent") << "#00000000" << 0 << 0 << "#000000" << quint32(0);
    }

    void colourTexts()
    {
        QFETCH(QString, text);
        QFETCH(int, red);
        QFETCH(int, alpha);
        QFETCH(QString, rgb);
        QFETCH(quint32, argb);
        QVERIFY(NativeChartColor::valid(text));
        const NativeChartColor colour(text);
        QCOMPARE(colour.red(), red);
        QCOMPARE(colour.alpha(), alpha);
        QCOMPARE(colour.rgb(), rgb);
        QCOMPARE(colour.argb(), argb);
        // Opacity is the alpha byte over 255, so 128 gives about 0.502 and not exactly one half.
        QCOMPARE(colour.opacity(), alpha / 255.0);
    }

    void malformedColourTextsAreRefused_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("no hash") << "abcdef";
        QTest::newRow("three digits") << "#abc";
        QTest::newRow("seven digits") << "#abcdef8";
        // Six or eight digits are accepted, and nothing is cut off to reach either length.
        QTest::newRow("ten digits") << "#abcdef8000";
        QTest::newRow("not hexadecimal") << "#abcdeg";
        // A regular expression that ends in $ also matches before a final line feed, so a check
        // written that way would let this text through.
        QTest::newRow("final line feed") << "#abcdef\n";
        QTest::newRow("leading blank") << " #abcdef";
        QTest::newRow("empty") << "";
    }

    void malformedColourTextsAreRefused()
    {
        QFETCH(QString, text);
        // valid() and the constructor must agree. A caller that tests the text first can then rely
        // on the construction not throwing.
        QVERIFY(!NativeChartColor::valid(text));
        QCOMPARE(chartErrorSentence<ChartFormatError>([&] { NativeChartColor colour(text); }),
                 QStringLiteral("Use #RRGGBB or #RRGGBBAA."));
    }

    void opacityTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("opacity");
        QTest::addColumn<QString>("withOpacity");
        QTest::addColumn<QString>("css");
        // 0.5 × 255 is 127.5, which rounds up to 128, or 80 in hexadecimal. The CSS text describes
        // the original colour, not the one with the new opacity, and an opaque colour is written
        // as plain hex.
        QTest::newRow("half rounds up") << "#ABCDEF" << 0.5 << "#abcdef80" << "#abcdef";
        // The new opacity replaces the old alpha instead of scaling it. The CSS value comes from
        // the old digits: 33 is 51, and 51 / 255 is 0.2.
        QTest::newRow("full drops the alpha digits") << "#abcdef33" << 1.0 << "#abcdef" << "rgba(171, 205, 239, 0.2)";
        QTest::newRow("zero") << "#abcdef80" << 0.0 << "#abcdef00" << "rgba(171, 205, 239, 0.501961)";
        // 0.16 × 255 is 40.8, which rounds to 41, or 29 in hexadecimal.
        QTest::newRow("css of no opacity") << "#01020300" << 0.16 << "#01020329" << "rgba(1, 2, 3, 0)";
    }

    void opacityTexts()
    {
        QFETCH(QString, text);
        QFETCH(double, opacity);
        QFETCH(QString, withOpacity);
        QFETCH(QString, css);
        const NativeChartColor colour(text);
        QCOMPARE(colour.withOpacity(opacity), withOpacity);
        QCOMPARE(colour.css(), css);
    }

    void opacitiesOutsideTheUnitAreRefused_data()
    {
        QTest::addColumn<double>("opacity");
        QTest::newRow("above one") << 1.01;
        QTest::newRow("negative") << -0.001;
        // Each ordered comparison with NaN is false, so a test for "below 0 or above 1" alone
        // would not catch it.
        QTest::newRow("NaN") << std::nan("");
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity();
    }

    void opacitiesOutsideTheUnitAreRefused()
    {
        QFETCH(double, opacity);
        // The colour text is valid, so the refusal can only come from withOpacity.
        QCOMPARE(chartErrorSentence<ChartFormatError>([&] { NativeChartColor(u"#abcdef").withOpacity(opacity); }),
                 QStringLiteral("Color opacity must be between 0 and 1."));
    }

    void cssColours_data()
    {
        QTest::addColumn<QString>("css");
        QTest::addColumn<QString>("colour");
        // Each row fills either the colour or the failure and leaves the other empty. An empty
        // failure means the text must parse.
        QTest::addColumn<QString>("failure");
        // Surrounding blanks and letter case do not matter.
        QTest::newRow("transparent word") << " Transparent " << "#00000000" << "";
        QTest::newRow("black") << "BLACK" << "#000000" << "";
        QTest::newRow("white") << "white" << "#ffffff" << "";
        QTest::newRow("three digits") << "#ABC" << "#aabbcc" << "";
        // Each short digit is doubled, the alpha digit included, so "d" becomes "dd".
        QTest::newRow("four digits") << "#abcd" << "#aabbccdd" << "";
        QTest::newRow("colour text") << "#AbCdEf80" << "#abcdef80" << "";
        QTest::newRow("percentages") << "rgb(100%, 0%, 0%)" << "#ff0000" << "";
        // Half of 255 is 127.5 and rounds up to 128, or 80 in hexadecimal.
        QTest::newRow("half percentage rounds up") << "rgb(50%, 0, 0)" << "#800000" << "";
        // The form with blanks takes its opacity after a slash: 25% of 255 is 63.75, which rounds
        // to 64, or 40 in hexadecimal.
        QTest::newRow("blanks and slash") << "rgb(0 0 0 / 25%)" << "#00000040" << "";
        QTest::newRow("rgba with commas") << "RGBA(10,20,30,0.5)" << "#0a141e80" << "";
        // Both halves go up, 0.5 to 1 and 254.5 to 255. Rounding halves to the even neighbour
        // would give 0 and 254 instead.
        QTest::newRow("fraction channel") << "rgb(0.5, 254.5, 0)" << "#01ff00" << "";
        // CSS itself clamps channels outside the range, but this reader refuses them, and
        // opacities too, so a wrong colour is reported rather than changed.
        QTest::newRow("channel above 255") << "rgb(256, 0, 0)" << "" << "Invalid RGB channel.";
        QTest::newRow("percentage above 100") << "rgb(101%, 0, 0)" << "" << "Invalid RGB channel.";
        QTest::newRow("negative channel") << "rgb(-1, 0, 0)" << "" << "Invalid RGB channel.";
        QTest::newRow("word channel") << "rgb(red, 0, 0)" << "" << "Invalid RGB channel.";
        // The number of parts is judged with its own sentence, apart from the checks of single
        // channels. Three parts and an optional opacity are accepted.
        QTest::newRow("two parts") << "rgb(1, 2)" << "" << "Invalid RGB chart color.";
        QTest::newRow("five parts") << "rgba(1, 2, 3, 0.5, 1)" << "" << "Invalid RGB chart color.";
        QTest::newRow("opacity above one") << "rgba(0, 0, 0, 1.5)" << "" << "Invalid color opacity.";
        QTest::newRow("opacity percentage above 100") << "rgba(0, 0, 0, 101%)" << "" << "Invalid color opacity.";
        QTest::newRow("opacity word") << "rgba(0, 0, 0, half)" << "" << "Invalid color opacity.";
        QTest::newRow("hsl") << "hsl(0, 0%, 0%)" << "" << "Unsupported chart CSS color.";
        // Black, white and transparent are read above, but this name is not: the reader does not
        // know the whole CSS list.
        QTest::newRow("colour name") << "red" << "" << "Unsupported chart CSS color.";
        QTest::newRow("five digits") << "#abcde" << "" << "Unsupported chart CSS color.";
    }

    void cssColours()
    {
        QFETCH(QString, css);
        QFETCH(QString, colour);
        QFETCH(QString, failure);
        // Stays empty when fromCss throws, so it may be read only for rows that expect no failure.
        std::optional<NativeChartColor> parsed;
        QCOMPARE(chartErrorSentence<ChartFormatError>([&] { parsed = NativeChartColor::fromCss(css); }), failure);
        if (failure.isEmpty()) {
            QCOMPARE(parsed->text(), colour);
        }
    }

    void companyVisibility_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("written");
        // Three switches start off and two start on. The null and the empty object rows both
        // expect exactly this text.
        const char* defaults =
            "{'structure':false,'sessions':false,'priorDay':true,'eventHorizon':true,'openingGaps':false}";
        QTest::newRow("null") << "null" << defaults;
        QTest::newRow("empty object") << "{}" << defaults;
        // A given switch replaces its own default and leaves the others alone. The output follows
        // the fixed order, not the order of the input.
        QTest::newRow("one switch, keys in table order")
            << "{'openingGaps':true,'priorDay':false}"
            << "{'structure':false,'sessions':false,'priorDay':false,'eventHorizon':true,'openingGaps':true}";
        // An empty expected text marks a row that must be refused. Only real booleans count as
        // switches, so neither 'no' nor 1 is converted.
        QTest::newRow("text flag") << "{'priorDay':'no'}" << "";
        QTest::newRow("number flag") << "{'structure':1}" << "";
        // An unknown key refuses the whole object instead of being ignored.
        QTest::newRow("unknown key") << "{'other':true}" << "";
        QTest::newRow("list") << "[]" << "";
        QTest::newRow("boolean") << "true" << "";
    }

    void companyVisibility()
    {
        QFETCH(QString, json);
        QFETCH(QString, written);
        // Assigned only after reading and writing succeed. After a refusal it is still empty,
        // which is what the refused rows expect in the last comparison.
        QString text;
        const QString failure = chartErrorSentence<ChartFormatError>(
            [&] { text = quotedText(NativeCompanyVisibility::read(quotedJson(json)).toJson()); });
        QCOMPARE(failure, written.isEmpty() ? QStringLiteral("Invalid company display preference.") : QString());
        QCOMPARE(text, written);
    }

    void toJsonWritesBothVersionsOfEverySetting_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("version2");
        QTest::addColumn<QString>("version1");
        // Gives each setting a row of its own, so one wrong default does not hide the others.
        for (const AppearanceTestRow& row : appearanceTestTable) {
            QTest::newRow(row.key) << row.key << row.version2 << row.version1;
        }
    }

    void toJsonWritesBothVersionsOfEverySetting()
    {
        QFETCH(QString, key);
        QFETCH(QString, version2);
        QFETCH(QString, version1);
        // A stored object holding just the version must equal a default-built appearance, so the
        // reader and the constructor share the version 2 defaults.
        QCOMPARE(appearanceTestValue(appearanceTestRead("{'appearanceVersion':2}"), key), version2);
        QCOMPARE(appearanceTestValue(NativeChartAppearance(), key), version2);
        // Stored data that is null means version 1, whereas the default constructor gives version
        // 2. Swapping the two would change how a chart without stored settings looks.
        QCOMPARE(appearanceTestValue(NativeChartAppearance::read(Json()), key), version1);
        QCOMPARE(appearanceTestValue(NativeChartAppearance::legacy(), key), version1);
    }

    void toJsonListsTheSettingsInStoredOrder()
    {
        QStringList expected;
        for (const AppearanceTestRow& row : appearanceTestTable) {
            expected.append(QString::fromUtf8(row.key));
        }
        // The comparison below would also pass if a setting were missing from both the table and
        // the class, and the fixed count catches that.
        QCOMPARE(expected.size(), 87);
        for (const NativeChartAppearance& appearance : {NativeChartAppearance(), NativeChartAppearance::legacy()}) {
            QStringList keys;
            // The JSON must live in a variable, because items() only refers to it. Iterating over
            // toJson().items() directly could leave the loop with a destroyed object.
            const Json json = appearance.toJson();
            for (const auto& item : json.items()) {
                keys.append(QString::fromStdString(item.key()));
            }
            QCOMPARE(keys, expected);
        }
    }

    void toJsonThenReadGivesTheSameSettings_data()
    {
        QTest::addColumn<QString>("json");
        QTest::newRow("legacy") << quotedText(NativeChartAppearance::legacy().toJson());
        QTest::newRow("reference light") << quotedText(NativeChartAppearance::referenceLight().toJson());
        QTest::newRow("reference dark") << quotedText(NativeChartAppearance::referenceDark().toJson());
        // Covers values that change form on the way in, such as the ratio 2, which is written as
        // 2.0, together with a lock that is valid only when a ratio is present.
        QTest::newRow("edited version 1")
            << "{'theme':'custom','background':'#ABCDEF','gradient':true,'priceToBarRatio':2,"
               "'lockPriceToBarRatio':true,'symbolLineColor':'#11223344'}";
        // The overrides are given out of order and the right margin of 100 is allowed as a
        // percentage, so the first read has something to normalise and the second must not change
        // it again.
        QTest::newRow("edited version 2")
            << "{'appearanceVersion':2,'colorOverrides':['watermarkColor','background'],'gridColor':'#FF000080',"
               "'rightMarginMode':'percentage','rightMargin':100}";
    }

    void toJsonThenReadGivesTheSameSettings()
    {
        QFETCH(QString, json);
        // The company visibility is not part of the JSON form. It has to be passed to both reads,
        // and a value other than the default shows that it is carried through.
        const NativeCompanyVisibility visibility({.structure = true});
        const NativeChartAppearance appearance = NativeChartAppearance::read(quotedJson(json), visibility);
        const NativeChartAppearance again = NativeChartAppearance::read(appearance.toJson(), visibility);
        QVERIFY(again == appearance);
        // Compares the written text as well, which would show a difference in number form or order
        // that equality might not.
        QCOMPARE(quotedText(again.toJson()), quotedText(appearance.toJson()));
        QCOMPARE(again.companyVisibility(), visibility);
    }

    void readMergesOverTheVersionBase_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        // Settings stored without a version belong to version 1 and take the rest of their values
        // from its base.
        QTest::newRow("missing version is 1") << "{'theme':'dark'}" << "appearanceVersion" << "1";
        QTest::newRow("null version is 1") << "{'appearanceVersion':null}" << "textSize" << "10.0";
        // In version 1 a wick colour that is not given takes the wick colour just read, not the
        // version's default. Borders and the symbol value follow their own leading setting in the
        // same way.
        QTest::newRow("version 1 wicks follow the read wick colour")
            << "{'wickColor':'#111111'}" << "bearWickColor" << "'#111111'";
        QTest::newRow("version 1 borders follow the read border colour")
            << "{'borderColor':'#222222'}" << "bullBorderColor" << "'#222222'";
        QTest::newRow("version 1 symbol value follows the last-price line")
            << "{'lastPriceLine':false}" << "showSymbolValue" << "false";
        // Version 2 has no such link for wicks: the stored wick colour changes while the bull wick
        // keeps its default.
        QTest::newRow("version 2 wicks stay fixed")
            << "{'appearanceVersion':2,'wickColor':'#111111'}" << "bullWickColor" << "'#089981'";
        QTest::newRow("version 2 symbol value stays on")
            << "{'appearanceVersion':2,'lastPriceLine':false}" << "showSymbolValue" << "true";
        // The gradient top does follow the background in version 2 when it is not given itself.
        QTest::newRow("gradient top follows the background")
            << "{'appearanceVersion':2,'background':'#123456'}" << "gradientTop" << "'#123456'";
        // The colour is copied as written. Converting it to lower case or dropping its alpha would
        // alter what the user stored.
        QTest::newRow("grid colours follow with case and alpha kept")
            << "{'gridColor':'#ABCDEF80'}" << "verticalGridColor" << "'#ABCDEF80'";
        // Following fills gaps only, so a colour that is given for the follower stays.
        QTest::newRow("given follower wins")
            << "{'wickColor':'#111111','bullWickColor':'#333333'}" << "bullWickColor" << "'#333333'";
        // An integer is accepted for a real setting and is written back as a real.
        QTest::newRow("integer becomes a real") << "{'textSize':14}" << "textSize" << "14.0";
        QTest::newRow("null ratio is absent") << "{'priceToBarRatio':null}" << "priceToBarRatio" << "null";
        QTest::newRow("ratio with its lock") << "{'priceToBarRatio':2,'lockPriceToBarRatio':true}"
                                             << "priceToBarRatio" << "2.0";
        QTest::newRow("null line colour is automatic")
            << "{'symbolLineColor':null}" << "symbolLineColor" << "null";
        // The limit depends on the mode: 150 is valid in bars but refused as a percentage in
        // readRefusesOutsideInput_data.
        QTest::newRow("right margin 150 in bars") << "{'rightMargin':150}" << "rightMargin" << "150.0";
        QTest::newRow("repeated override stored once")
            << "{'colorOverrides':['gridColor','gridColor']}" << "colorOverrides" << "['gridColor']";
        // Sorting gives the same set of overrides the same stored form, whatever order they came
        // in.
        QTest::newRow("overrides sorted")
            << "{'colorOverrides':['watermarkColor','gridColor','background']}" << "colorOverrides"
            << "['background','gridColor','watermarkColor']";
        // This word is accepted although it is not the name of a time zone.
        QTest::newRow("exchange zone") << "{'timezone':'exchange'}" << "timezone" << "'exchange'";
        QTest::newRow("fraction precision") << "{'pricePrecision':'1/32'}" << "pricePrecision" << "'1/32'";
    }

    void readMergesOverTheVersionBase()
    {
        QFETCH(QString, json);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QCOMPARE(appearanceTestValue(appearanceTestRead(json), key), value);
    }

    void readRefusesOutsideInput_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("failure");
        const QString notAnAppearance = QStringLiteral("Invalid chart appearance.");
        // Anything other than an object or null is refused as a whole, before a single field is
        // looked at.
        QTest::newRow("number") << "3" << notAnAppearance;
        QTest::newRow("list") << "[]" << notAnAppearance;
        QTest::newRow("text") << "'appearance'" << notAnAppearance;
        QTest::newRow("version 3") << "{'appearanceVersion':3}" << appearanceTestVersion;
        QTest::newRow("version as text") << "{'appearanceVersion':'2'}" << appearanceTestVersion;
        // The version must be an integer. Other numeric settings convert between the two number
        // forms, but 2.0 is not taken as version 2.
        QTest::newRow("version as real") << "{'appearanceVersion':2.0}" << appearanceTestVersion;
        QTest::newRow("version 0") << "{'appearanceVersion':0}" << appearanceTestVersion;
        // Company visibility reaches the reader as a separate argument, so finding it inside the
        // settings is an error.
        QTest::newRow("company visibility inside") << "{'companyVisibility':{}}" << appearanceTestField;
        QTest::newRow("text size as text") << "{'textSize':'12'}" << appearanceTestField;
        // A null is not the same as a missing field. A missing gradient top follows the
        // background, while a null one is refused.
        QTest::newRow("null gradient top") << "{'gradientTop':null}" << appearanceTestField;
        QTest::newRow("null flag") << "{'showTitle':null}" << appearanceTestField;
        QTest::newRow("number flag") << "{'showTitle':1}" << appearanceTestField;
        QTest::newRow("boolean choice") << "{'theme':true}" << appearanceTestField;
        QTest::newRow("numeric hours") << "{'timeHours':24}" << appearanceTestField;
        QTest::newRow("overrides as text") << "{'colorOverrides':'gridColor'}" << appearanceTestField;
        // Eleven repeats and one more make twelve entries. The reader judges the length before it
        // merges repeats, so the list is refused although it names one colour.
        QTest::newRow("twelve repeated overrides")
            << QStringLiteral("{'colorOverrides':[%1'gridColor']}").arg(QStringLiteral("'gridColor',").repeated(11))
            << appearanceTestField;
        QTest::newRow("override not a text") << "{'colorOverrides':[1]}" << appearanceTestField;
        QTest::newRow("ratio as text") << "{'priceToBarRatio':'2'}" << appearanceTestField;
        QTest::newRow("line colour as flag") << "{'symbolLineColor':false}" << appearanceTestField;
        // Both fields are wrong, the text size by value and the theme by type. The type error is
        // reported although it comes second, so types are checked before values.
        QTest::newRow("field error before value error")
            << "{'textSize':7,'theme':1}" << appearanceTestField;
        QTest::newRow("text size 7") << "{'textSize':7}" << appearanceTestReview;
        // Locking the ratio makes sense only with a ratio to lock, and version 2 has none by
        // default.
        QTest::newRow("lock without ratio") << "{'appearanceVersion':2,'lockPriceToBarRatio':true}"
                                            << appearanceTestReview;
        // Each margin is judged together with the other: 0.5 and 0.45 leave too little of the
        // height for the chart.
        QTest::newRow("margins sum to 0.95") << "{'marginTop':0.5,'marginBottom':0.45}" << appearanceTestReview;
        QTest::newRow("negative margin") << "{'marginBottom':-0.01}" << appearanceTestReview;
        QTest::newRow("right margin 150 in percentage")
            << "{'rightMarginMode':'percentage','rightMargin':150}" << appearanceTestReview;
        QTest::newRow("right margin above 5000") << "{'rightMargin':5001}" << appearanceTestReview;
        // The bull colour is a setting but not a themed role, so it cannot be listed as an
        // override.
        QTest::newRow("series colour override") << "{'colorOverrides':['bullColor']}" << appearanceTestReview;
        // Choices are matched exactly, letter case included.
        QTest::newRow("choice case") << "{'theme':'Dark'}" << appearanceTestReview;
        QTest::newRow("short colour") << "{'background':'#fff'}" << appearanceTestReview;
        // A follower that is given must be valid itself. It does not fall back to the colour it
        // would otherwise follow.
        QTest::newRow("bad follower colour") << "{'bullWickColor':'green'}" << appearanceTestReview;
        QTest::newRow("bad line colour") << "{'symbolLineColor':'#12345'}" << appearanceTestReview;
        QTest::newRow("unknown zone") << "{'timezone':'Mars/Olympus'}" << appearanceTestReview;
        QTest::newRow("zone path") << "{'timezone':'../../etc/passwd'}" << appearanceTestReview;
        QTest::newRow("unknown date format") << "{'dateFormat':'yyyy-MM-dd'}" << appearanceTestReview;
        QTest::newRow("16 places") << "{'pricePrecision':'16'}" << appearanceTestReview;
        QTest::newRow("zero ratio") << "{'priceToBarRatio':0}" << appearanceTestReview;
        QTest::newRow("ratio above 1e12") << "{'priceToBarRatio':1e13}" << appearanceTestReview;
        QTest::newRow("grid opacity above one") << "{'gridOpacity':1.5}" << appearanceTestReview;
        QTest::newRow("thin line") << "{'symbolLineWidth':0.4}" << appearanceTestReview;
        QTest::newRow("wide crosshair") << "{'crosshairWidth':4.5}" << appearanceTestReview;
        QTest::newRow("unknown line style") << "{'sessionBreakStyle':'wavy'}" << appearanceTestReview;
    }

    void readRefusesOutsideInput()
    {
        QFETCH(QString, json);
        QFETCH(QString, failure);
        // The kind of error is part of the check: chartErrorSentence catches only the type it is
        // given, and another exception would escape and fail the test.
        QCOMPARE(chartErrorSentence<ChartFormatError>([&] { appearanceTestRead(json); }), failure);
    }

    void constructorChecksItsArguments()
    {
        // Catches the general chart error, so these checks fix the sentence and leave the exact
        // kind open.
        QCOMPARE(chartErrorSentence([] { NativeChartAppearance(Json{{"textSize", 7}}); }), appearanceTestReview);
        // NaN cannot be written in JSON text, so the constructor is the way to test it.
        QCOMPARE(chartErrorSentence([] { NativeChartAppearance(Json{{"textSize", std::nan("")}}); }),
                 appearanceTestReview);
        // Unlike the reader, the constructor gives one and the same sentence for an unknown key, a
        // wrong type and a value out of range.
        QCOMPARE(chartErrorSentence([] { NativeChartAppearance(Json{{"fontSize", 12.0}}); }), appearanceTestReview);
        QCOMPARE(chartErrorSentence([] { NativeChartAppearance(Json{{"showTitle", "yes"}}); }), appearanceTestReview);
        // Repeats count once here; only the reader limits the stored list.
        const NativeChartAppearance repeated(Json{{"colorOverrides", Json(std::vector<std::string>(12, "gridColor"))}});
        QCOMPARE(repeated.colorOverrides(), QStringList{QStringLiteral("gridColor")});
        const NativeChartAppearance legacy = NativeChartAppearance::legacy();
        QCOMPARE(legacy.version(), 1);
        // The margin is 3/31 at full precision, which the JSON form writes as 0.0967741935483871.
        QCOMPARE(legacy.real(NativeChartSetting::marginTop), 3.0 / 31.0);
        QCOMPARE(legacy.text(NativeChartSetting::dateFormat), QStringLiteral("legacy"));
    }

    void resolvedColours_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("darkMode");
        QTest::addColumn<QString>("colour");
        // The stored background differs from both theme colours, so each row shows whether the
        // stored or the themed value was used.
        const char* stored = "{'appearanceVersion':2,'background':'#123456','sessionBreakColor':'#010203'}";
        QTest::newRow("app theme, dark mode") << stored << "background" << true << "#0f0f0f";
        QTest::newRow("app theme, light mode") << stored << "background" << false << "#ffffff";
        QTest::newRow("gradient top, dark") << stored << "gradientTop" << true << "#1f1f1f";
        QTest::newRow("watermark, dark") << stored << "watermarkColor" << true << "#50535e4d";
        // Session breaks are not themed, so their stored colour shows in dark mode too.
        QTest::newRow("session breaks keep their colour") << stored << "sessionBreakColor" << true << "#010203";
        const char* light = "{'appearanceVersion':2,'theme':'light','background':'#123456'}";
        // A fixed theme ignores the mode passed in, and the stored background has no effect
        // without an override.
        QTest::newRow("light theme in dark mode") << light << "background" << true << "#ffffff";
        const char* custom = "{'appearanceVersion':2,'theme':'custom','textColor':'#123456'}";
        QTest::newRow("custom theme stores") << custom << "textColor" << false << "#123456";
        // The horizontal grid has a stored colour of its own but is not listed as an override.
        // Only the listed grid colour counts, and it reaches both directions.
        const char* overridden = "{'appearanceVersion':2,'theme':'dark','gridColor':'#ff000080',"
                                   "'horizontalGridColor':'#00ff00','colorOverrides':['gridColor']}";
        QTest::newRow("grid override reaches horizontal") << overridden << "horizontalGridColor" << false
                                                          << "#ff000080";
        QTest::newRow("grid override reaches vertical") << overridden << "verticalGridColor" << true << "#ff000080";
        QTest::newRow("grid override, other roles themed") << overridden << "textColor" << false << "#b8b8b8";
        const char* both = "{'appearanceVersion':2,'theme':'dark','gridColor':'#ff000080',"
                             "'horizontalGridColor':'#00ff00','colorOverrides':['gridColor','horizontalGridColor']}";
        // Once the horizontal role is listed too, its own colour goes before the general grid
        // override.
        QTest::newRow("own override wins") << both << "horizontalGridColor" << true << "#00ff00";
        const char* legacyDark = "{'theme':'dark','background':'#123456'}";
        // Version 1 has a dark palette of its own: its background is #131722, where version 2 uses
        // #0f0f0f.
        QTest::newRow("version 1 dark background") << legacyDark << "background" << false << "#131722";
        QTest::newRow("version 1 dark text") << legacyDark << "textColor" << false << "#aeb8cc";
        // The dark palette of version 1 does not replace the grid colour, so the base value shows.
        QTest::newRow("version 1 grid stored") << legacyDark << "gridColor" << true << "#94a3b8";
        QTest::newRow("version 1 app, light") << "null" << "textColor" << false << "#64748b";
        QTest::newRow("version 1 custom") << "{'theme':'custom','background':'#123456'}" << "background" << true
                                          << "#123456";
    }

    void resolvedColours()
    {
        QFETCH(QString, json);
        QFETCH(QString, role);
        QFETCH(bool, darkMode);
        QFETCH(QString, colour);
        const NativeChartAppearance appearance = appearanceTestRead(json);
        QCOMPARE(appearance.resolvedColor(role, darkMode), colour);
        if (appearance.version() == 2) {
            // Rendering fixes the colours of one mode, so asking the rendered copy for the
            // opposite mode must give the same answer. Version 1 is left out because forRendering
            // returns it unchanged.
            QCOMPARE(appearance.forRendering(darkMode).resolvedColor(role, !darkMode), colour);
        }
    }

    void canvasAndInk()
    {
        const NativeChartAppearance gradient = appearanceTestRead("{'appearanceVersion':2,'gradient':true}");
        // With the gradient on, the canvas is the gradient's top colour and not the plain dark
        // background #0f0f0f.
        QCOMPARE(gradient.canvas(true), QStringLiteral("#1f1f1f"));
        QCOMPARE(gradient.ink(true), QStringLiteral("#b8b8b8"));
        // Version 1 shows its gradient top only under its own colours.
        const NativeChartAppearance legacy = appearanceTestRead("{'gradient':true,'gradientTop':'#222222'}");
        QCOMPARE(legacy.canvas(true), QStringLiteral("#131722"));
        // The edit turns version 1 to its custom theme. From then on the stored gradient top
        // shows, and it goes before the background that was just edited.
        QCOMPARE(legacy.withEditedColor(u"background", QStringLiteral("#333333"), true).canvas(true),
                 QStringLiteral("#222222"));
        // The bull colour can be edited but has no themed value to resolve, so asking for it is an
        // error and not an empty answer.
        QCOMPARE(chartErrorSentence<ChartFormatError>([&] { legacy.resolvedColor(u"bullColor", true); }),
                 QStringLiteral("Unknown chart color role."));
    }

    void darkness_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("inDarkMode");
        QTest::addColumn<bool>("inLightMode");
        QTest::newRow("version 2 default follows the mode") << "{'appearanceVersion':2}" << true << false;
        // A custom theme uses its stored colours, so the answer is the same in both modes.
        QTest::newRow("black gradient, custom")
            << "{'appearanceVersion':2,'theme':'custom','gradient':true,'gradientTop':'#000000',"
               "'backgroundBottom':'#000000'}"
            << true << true;
        // The gradient is off, so the black bottom colour must not count.
        QTest::newRow("white background, custom")
            << "{'appearanceVersion':2,'theme':'custom','background':'#ffffff','backgroundBottom':'#000000'}"
            << false << false;
        QTest::newRow("light theme ignores stored colours")
            << "{'appearanceVersion':2,'theme':'light','background':'#000000'}" << false << false;
        // The override makes the black background count despite the light theme, so the chart is
        // dark in both modes.
        QTest::newRow("light theme with an overridden background")
            << "{'appearanceVersion':2,'theme':'light','background':'#000000','colorOverrides':['background']}"
            << true << true;
        // A fully transparent background shows the base behind it, and that base depends on the
        // mode although the theme is custom.
        QTest::newRow("transparent background over the dark base")
            << "{'appearanceVersion':2,'theme':'custom','background':'#ffffff00'}" << true << false;
        // Black is 0 and white is 255, and their average of 127.5 still counts as dark. The row
        // pins the threshold from just below the middle.
        QTest::newRow("black over white averages 127.5, dark")
            << "{'appearanceVersion':2,'theme':'custom','gradient':true,'gradientTop':'#000000',"
               "'backgroundBottom':'#ffffff'}"
            << true << true;
        QTest::newRow("version 1 follows the mode") << "null" << true << false;
        QTest::newRow("version 1 dark theme") << "{'theme':'dark'}" << true << true;
        QTest::newRow("version 1 light theme") << "{'theme':'light','background':'#000000'}" << false << false;
        // 7f is 127 in each channel, again just on the dark side of the middle.
        QTest::newRow("version 1 custom by luminance")
            << "{'theme':'custom','background':'#7f7f7fff'}" << true << true;
    }

    void darkness()
    {
        QFETCH(QString, json);
        QFETCH(bool, inDarkMode);
        QFETCH(bool, inLightMode);
        const NativeChartAppearance appearance = appearanceTestRead(json);
        // Both modes are asked of the same object, so a row shows at once whether its darkness
        // depends on the mode.
        QCOMPARE(appearance.dark(true), inDarkMode);
        QCOMPARE(appearance.dark(false), inLightMode);
    }

    void forRenderingFixesTheCanvas()
    {
        const NativeCompanyVisibility visibility({.openingGaps = true});
        // The named theme is already the default. The visibility is set so that its loss during
        // rendering would show.
        const NativeChartAppearance appearance(Json{{"theme", "app"}}, visibility);
        const NativeChartAppearance rendered = appearance.forRendering(true);
        // The theme becomes custom and each themed role is pinned, so later steps no longer need
        // to know the mode. The count of 11 below covers the roles that can be overridden.
        QCOMPARE(rendered.text(NativeChartSetting::theme), QStringLiteral("custom"));
        QCOMPARE(rendered.colorOverrides().size(), 11);
        QVERIFY(std::is_sorted(rendered.colorOverrides().begin(), rendered.colorOverrides().end()));
        QCOMPARE(rendered.text(NativeChartSetting::background), QStringLiteral("#0f0f0f"));
        // The rendered copy was made for dark mode and stays dark when asked about light mode.
        QVERIFY(rendered.dark(false));
        QCOMPARE(rendered.companyVisibility(), visibility);
        const NativeChartAppearance legacy = NativeChartAppearance::legacy();
        // Version 1 passes through unchanged, so it still needs the mode when its colours are
        // resolved.
        QVERIFY(legacy.forRendering(true) == legacy);
    }

    void editingVersion2PinsTheRole()
    {
        const NativeChartAppearance appearance(Json{{"theme", "app"}});
        // Editing returns a new appearance. In version 2 it stores the colour and lists the role
        // as an override, and the theme stays for the other roles.
        const NativeChartAppearance edited = appearance.withEditedColor(u"background", QStringLiteral("#123456"), true);
        QCOMPARE(edited.resolvedColor(u"background", true), QStringLiteral("#123456"));
        // The pinned colour holds in both modes, although the edit was made in dark mode.
        QCOMPARE(edited.resolvedColor(u"background", false), QStringLiteral("#123456"));
        QCOMPARE(edited.text(NativeChartSetting::theme), QStringLiteral("app"));
        QCOMPARE(edited.colorOverrides(), QStringList{QStringLiteral("background")});
        // The appearance that was edited must not change, since other holders may still use it.
        QCOMPARE(appearance.colorOverrides(), QStringList());

        // Editing the general grid colour reaches the horizontal lines through the override.
        const NativeChartAppearance grid = NativeChartAppearance::referenceDark().withEditedColor(
            u"gridColor", QStringLiteral("#ff000080"), false);
        QCOMPARE(grid.resolvedColor(u"horizontalGridColor", false), QStringLiteral("#ff000080"));
        // Editing one direction afterwards pins that direction alone, and the vertical lines keep
        // the general override from the first edit.
        const NativeChartAppearance horizontal =
            grid.withEditedColor(u"horizontalGridColor", QStringLiteral("#00ff00"), false);
        QCOMPARE(horizontal.resolvedColor(u"horizontalGridColor", true), QStringLiteral("#00ff00"));
        QCOMPARE(horizontal.resolvedColor(u"verticalGridColor", true), QStringLiteral("#ff000080"));
        QCOMPARE(horizontal.colorOverrides(),
                 (QStringList{QStringLiteral("gridColor"), QStringLiteral("horizontalGridColor")}));
    }

    void editingVersion1FreezesTheTheme_data()
    {
        // The mode at the moment of the edit decides which colours are frozen, so both modes need
        // a row.
        QTest::addColumn<bool>("darkMode");
        QTest::addColumn<QString>("background");
        QTest::newRow("dark mode") << true << "#131722";
        QTest::newRow("light mode") << false << "#ffffff";
    }

    void editingVersion1FreezesTheTheme()
    {
        QFETCH(bool, darkMode);
        QFETCH(QString, background);
        const NativeChartAppearance edited =
            NativeChartAppearance::legacy().withEditedColor(u"textColor", QStringLiteral("#ABCDEF"), darkMode);
        // Version 1 keeps no overrides. The colours shown at the time of the edit are stored and
        // the theme becomes custom, so the roles that were not edited look the same as before.
        QCOMPARE(edited.text(NativeChartSetting::theme), QStringLiteral("custom"));
        QCOMPARE(edited.text(NativeChartSetting::background), background);
        // The picked colour is stored as given, in upper case.
        QCOMPARE(edited.text(NativeChartSetting::textColor), QStringLiteral("#ABCDEF"));
        // After the edit the background no longer depends on the mode, so the opposite mode gives
        // the frozen colour.
        QCOMPARE(edited.resolvedColor(u"background", !darkMode), background);
    }

    void editingVersion1GridFoldsTheOpacity()
    {
        const NativeChartAppearance legacy = NativeChartAppearance::legacy();
        // Version 1 stores grid colour and opacity apart. For editing they are joined: 0.16 × 255
        // is 40.8, rounded to 41, which is the final 29.
        QCOMPARE(legacy.colorForEditing(u"gridColor", true), QStringLiteral("#94a3b829"));
        const NativeChartAppearance vertical =
            legacy.withEditedColor(u"verticalGridColor", QStringLiteral("#ff0000"), true);
        // Editing one direction writes the joined colour into the grid colours that were not
        // edited, so they keep their look.
        QCOMPARE(vertical.text(NativeChartSetting::gridColor), QStringLiteral("#94a3b829"));
        QCOMPARE(vertical.text(NativeChartSetting::horizontalGridColor), QStringLiteral("#94a3b829"));
        QCOMPARE(vertical.text(NativeChartSetting::verticalGridColor), QStringLiteral("#ff0000"));
        // The opacity is now part of the colours and must become 1. Left at 0.16, it would be
        // applied a second time and make the lines fainter.
        QCOMPARE(vertical.real(NativeChartSetting::gridOpacity), 1.0);
        QCOMPARE(vertical.colorForEditing(u"gridColor", true), QStringLiteral("#94a3b829"));
        // Editing the general colour sets both directions, unlike the edit of a single direction
        // above.
        const NativeChartAppearance all = legacy.withEditedColor(u"gridColor", QStringLiteral("#ff0000"), true);
        QCOMPARE(all.text(NativeChartSetting::horizontalGridColor), QStringLiteral("#ff0000"));
        QCOMPARE(all.text(NativeChartSetting::verticalGridColor), QStringLiteral("#ff0000"));
    }

    void editingMatchedWicksUnmatchesThem()
    {
        const NativeChartAppearance legacy = NativeChartAppearance::legacy();
        QVERIFY(legacy.flag(NativeChartSetting::matchWicks));
        // While wicks match the bodies, the editor must show the body colour in use, #ef5350, and
        // not the stored wick colour #64748b, which is not visible.
        QCOMPARE(legacy.colorForEditing(u"bearWickColor", false), QStringLiteral("#ef5350"));
        const NativeChartAppearance edited = legacy.withEditedColor(u"bullWickColor", QStringLiteral("#000000"), false);
        // A wick colour of its own could not show while wicks match, so the edit ends the
        // matching.
        QVERIFY(!edited.flag(NativeChartSetting::matchWicks));
        QCOMPARE(edited.text(NativeChartSetting::bullWickColor), QStringLiteral("#000000"));
        // The other wick takes over its body colour. Otherwise it would jump to the stored #64748b
        // as soon as the matching ends.
        QCOMPARE(edited.text(NativeChartSetting::bearWickColor), QStringLiteral("#ef5350"));
        QCOMPARE(edited.colorOverrides(), QStringList());
    }

    void symbolLineColourCanBeAutomatic()
    {
        const NativeChartAppearance appearance;
        // An empty optional means that the line colour is automatic. It is a valid answer here,
        // not an error.
        QCOMPARE(appearance.colorForEditing(u"symbolLineColor", false), std::nullopt);
        const NativeChartAppearance fixed =
            appearance.withEditedColor(u"symbolLineColor", QStringLiteral("#112233"), false);
        QCOMPARE(fixed.symbolLineColor(), QStringLiteral("#112233"));
        // Editing with no colour returns the line to automatic. The series and role colours in
        // editingRefusals_data refuse the same request.
        const NativeChartAppearance automatic = fixed.withEditedColor(u"symbolLineColor", std::nullopt, false);
        QCOMPARE(automatic.symbolLineColor(), std::nullopt);
        // The automatic colour is written as an explicit null, so the key is present in the stored
        // form.
        QCOMPARE(appearanceTestValue(automatic, QStringLiteral("symbolLineColor")), QStringLiteral("null"));
    }

    void editingRefusals_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("colour");
        // Marks the rows that pass no colour at all, which an empty text in the colour column
        // could not express.
        QTest::addColumn<bool>("absent");
        QTest::addColumn<QString>("failure");
        QTest::newRow("no colour for a series") << "bullColor" << "" << true << appearanceTestInvalidColour;
        QTest::newRow("no colour for a role") << "background" << "" << true << appearanceTestInvalidColour;
        // This word is read by fromCss, but editing takes only the hex form with its hash sign.
        QTest::newRow("css text") << "background" << "white" << false << appearanceTestInvalidColour;
        QTest::newRow("short colour") << "symbolLineColor" << "#123" << false << appearanceTestInvalidColour;
        QTest::newRow("not a colour setting") << "theme" << "#123456" << false << appearanceTestUnknownSetting;
        QTest::newRow("unknown name") << "fontColor" << "#123456" << false << appearanceTestUnknownSetting;
        // The name is a setting but not a colour, and the colour is missing as well. The name is
        // judged first, so its sentence wins.
        QTest::newRow("unknown before colour") << "textSize" << "" << true << appearanceTestUnknownSetting;
    }

    void editingRefusals()
    {
        QFETCH(QString, setting);
        QFETCH(QString, colour);
        QFETCH(bool, absent);
        QFETCH(QString, failure);
        const NativeChartAppearance appearance = NativeChartAppearance::legacy();
        // The second branch must be written as an optional, because nullopt and a plain QString
        // have no common type.
        const std::optional<QString> picked = absent ? std::nullopt : std::optional<QString>(colour);
        QCOMPARE(chartErrorSentence<ChartFormatError>([&] { appearance.withEditedColor(setting, picked, true); }),
                 failure);
        // Reading a colour for editing must refuse the same names as writing one. The rows with an
        // invalid colour are left out, as colorForEditing takes no colour.
        if (failure == appearanceTestUnknownSetting) {
            QCOMPARE(chartErrorSentence<ChartFormatError>([&] { appearance.colorForEditing(setting, true); }),
                     failure);
        }
    }
};

} // namespace

VELK_TEST_GUILESS_MAIN(TestAppearance)
#include "test_appearance.moc"
