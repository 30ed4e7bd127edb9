/*
 * Checks how chart-settings template content is read, applied to an appearance, written from one
 * and stored in a document of named templates. Inputs and expected results are mostly
 * single-quoted JSON text: a helper parses the input, the code under test runs, and the result is
 * turned back into text, so a comparison covers the order of keys as well as their values.
 * Refusals are compared by the sentence of the ChartFormatError. The test slots build their own
 * values and share nothing that changes, so they can run in any order.
 */
#include "tests/support/test_main.h"
#include "tests/workspace/core/native_chart/chart_text_checks.h"
#include "tests/workspace/core/native_chart/quoted_json.h"
#include "workspace/core/models/json.h"
#include "workspace/core/native_chart/documents/appearance.h"
#include "workspace/core/native_chart/documents/appearance_template.h"
#include "workspace/core/native_chart/series/chart_errors.h"

#include <QtTest>

#include <optional>

using velk::Json;
using velk::testing::chartErrorSentence;
using velk::testing::quotedJson;
using velk::testing::quotedText;
using namespace velk::workspace;

namespace {

// The content as single-quoted JSON, or "absent".
QString templateTestRead(const Json& value)
{
    // An absent result becomes a plain word, so a row can expect a refusal in the same text column
    // that holds the kept JSON.
    const std::optional<NativeChartTemplateContent> content = nativeChartReadTemplateContent(value);
    return content ? quotedText(content->json()) : QStringLiteral("absent");
}

// A list of `count` copies of `item`, as JSON text.
QString templateTestList(const QString& item, int count)
{
    QStringList items;
    for (int index = 0; index < count; ++index) {
        items.append(item);
    }
    return u'[' + items.join(u',') + u']';
}

// A valid content of about `bytes` bytes.
Json templateTestContent(int bytes)
{
    // The size is spread over several texts because a single text of more than 4,096 bytes would
    // be dropped on reading. With 60,000 bytes, 60,000 / 4,000 + 1 gives 16 texts of 3,750
    // characters. With 64,000 bytes it gives 17 texts of 3,764, as the division rounds down. Keys
    // and punctuation come on top, so the encoded content is slightly larger than the texts alone.
    Json content = quotedJson(QStringLiteral("{'sessions':{}}"));
    const int texts = bytes / 4'000 + 1;
    for (int index = 0; index < texts; ++index) {
        content["sessions"]["t" + std::to_string(index)] = std::string(std::size_t(bytes / texts), 'x');
    }
    return content;
}

// The one sentence expected for each refusal by the template constructor, whether the name, the
// content or the date is at fault.
const QString templateTestReview = QStringLiteral("Review the chart-settings template.");

// Qt Test runs a slot once for each row that the slot of the same name ending in _data adds, and
// once in all where there is no such slot. The pairs must therefore keep matching names, and
// QFETCH must use the column names and types declared in the _data slot.
class TestAppearanceTemplate : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row gives a content and what is left of it after reading. A bad value is usually left
    // out on its own while its neighbours stay, and the content as a whole is absent once no
    // section or extension with anything in it remains.
    void readingKeepsOnlySafeBoundedValues_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("kept");
        QTest::newRow("not an object") << "[1]" << "absent";
        QTest::newRow("empty section") << "{'chartProperties':{}}" << "absent";
        QTest::newRow("version alone") << "{'version':3}" << "absent";
        QTest::newRow("fractional version left out") << "{'version':2.5,'sessions':{'x':1}}"
                                                     << "{'sessions':{'x':1}}";
        // The result has a fixed order whatever the input order was: version first, then
        // chartProperties, then sessions. The unknown section is dropped, and 7.0 counts as a
        // whole number and is written as 7.
        QTest::newRow("version and section order")
            << "{'sessions':{'x':1},'junk':1,'chartProperties':{'y':true},'version':7.0}"
            << "{'version':7,'chartProperties':{'y':true},'sessions':{'x':1}}";
        QTest::newRow("version beyond a million") << "{'version':1000001,'sessions':{'x':1}}"
                                                  << "{'sessions':{'x':1}}";
        // The refused keys differ in case, separators and surrounding spaces, and their values are
        // of several types, so it is the key that decides. The harmless last key shows that the
        // section itself survives.
        QTest::newRow("unsafe keys")
            << "{'mainSourceProperties':{'symbol':'X','Stop_Loss':1,'apiKeyValue':'k','accountId':'a',"
               "'bottomMargin':2,'Symbol-Info':{},' token ':1,'prototype':{},'keep':true}}"
            << "{'mainSourceProperties':{'keep':true}}";
        // Removal works at depth without taking the parents along. The null under 'c' is a value
        // that is kept, not a sign of something missing.
        QTest::newRow("unsafe keys deep down")
            << "{'chartProperties':{'a':{'b':{'orderTicket':{},'password':'p','c':null}}}}"
            << "{'chartProperties':{'a':{'b':{'c':null}}}}";
        QTest::newRow("control character in a key") << "{'sessions':{'a\\u0007':1,'b':1}}" << "{'sessions':{'b':1}}";
        // The rule on sessionId holds at each level shown: 'weekly' is removed inside 'a' while
        // its neighbour 'b' stays, and 'extended' is kept directly under the section.
        QTest::newRow("sessions kept only as regular or extended")
            << "{'sessions':{'a':{'sessionId':'weekly','b':1},'sessionId':'extended'}}"
            << "{'sessions':{'a':{'b':1},'sessionId':'extended'}}";
        const QString sources200(200, u's');
        QTest::newRow("style sources of 200 characters")
            << QStringLiteral("{'mainSourceProperties':{'renkoStyle':{'inputs':{'sources':'%1'}}}}").arg(sources200)
            << QStringLiteral("{'mainSourceProperties':{'renkoStyle':{'inputs':{'sources':'%1'}}}}").arg(sources200);
        // The extra s after the placeholder makes 201 characters, one over the limit. The text is
        // removed rather than shortened, and the emptied 'inputs' object stays.
        QTest::newRow("style sources of 201 characters")
            << QStringLiteral("{'mainSourceProperties':{'pnfStyle':{'inputs':{'sources':'%1s'},'x':1}}}")
                   .arg(sources200)
            << "{'mainSourceProperties':{'pnfStyle':{'inputs':{},'x':1}}}";
        // Even a short 'sources' is removed here, because the style does not sit under
        // mainSourceProperties.
        QTest::newRow("sources elsewhere") << "{'chartProperties':{'renkoStyle':{'inputs':{'sources':'close'}},'x':1}}"
                                           << "{'chartProperties':{'renkoStyle':{'inputs':{}},'x':1}}";
        QTest::newRow("style source info")
            << "{'mainSourceProperties':{'renkoStyle':{'inputInfo':{'sources':{'name':'Close'}}}}}"
            << "{'mainSourceProperties':{'renkoStyle':{'inputInfo':{'sources':{'name':'Close'}}}}}";
        // One key besides 'name' is enough to lose the whole 'sources' object. The outer 'x' goes
        // too, since it stands beside the sections and not in one. The section still counts as
        // filled, because it keeps 'renkoStyle' although nothing but an empty object is left below
        // it.
        QTest::newRow("style source info with more")
            << "{'mainSourceProperties':{'renkoStyle':{'inputInfo':{'sources':{'name':'Close','id':1}}}},'x':1}"
            << "{'mainSourceProperties':{'renkoStyle':{'inputInfo':{}}}}";
        // A list that is too long is dropped whole, not cut to 256 items, so 'a' disappears and
        // 'b' stays complete.
        QTest::newRow("list of 257 items")
            << QStringLiteral("{'sessions':{'a':%1,'b':%2}}")
                   .arg(templateTestList(QStringLiteral("1"), 257), templateTestList(QStringLiteral("1"), 256))
            << QStringLiteral("{'sessions':{'b':%1}}").arg(templateTestList(QStringLiteral("1"), 256));
        // One text over 4,096 bytes costs the whole list, including its valid first item, so a
        // kept list never has items missing from the middle.
        QTest::newRow("list with one long text")
            << QStringLiteral("{'sessions':{'a':['x','%1'],'b':'%2'}}").arg(QString(4'097, u'x'), QString(4'096, u'x'))
            << QStringLiteral("{'sessions':{'b':'%1'}}").arg(QString(4'096, u'x'));
        // The letter takes two bytes in UTF-8, so 2,049 of them make 4,098 bytes and pass the
        // limit of 4,096 although the character count is far below it.
        QTest::newRow("text measured in UTF-8 bytes")
            << QStringLiteral("{'sessions':{'a':'%1','b':1}}").arg(QString(2'049, u'é')) << "{'sessions':{'b':1}}";
        // The limit itself is allowed, as -1000000000000 shows. As with long texts, a number out
        // of range inside a list removes the list.
        QTest::newRow("numbers beyond 1e12") << "{'sessions':{'a':1e13,'b':-1000000000000,'c':[1e13]}}"
                                             << "{'sessions':{'b':-1000000000000}}";
        // The object under '10' is still kept but comes out empty, because its entry '11' lies one
        // level too deep. The 'x' beside '10' is on the last permitted level.
        QTest::newRow("depth beyond ten")
            << "{'sessions':{'1':{'2':{'3':{'4':{'5':{'6':{'7':{'8':{'9':{'10':{'11':1},'x':2}}}}}}}}}}}"
            << "{'sessions':{'1':{'2':{'3':{'4':{'5':{'6':{'7':{'8':{'9':{'10':{},'x':2}}}}}}}}}}}";
        // Each list has the permitted 256 items and the whole text is only about 21,000 bytes, so
        // neither of those limits is what cuts it. The 31 lists that survive hold 31 × 256 = 7,936
        // items. The count is not restarted for the next section, so the single number in
        // 'sessions' is lost as well.
        QTest::newRow("one visit counter for the whole content")
            << QStringLiteral("{'chartProperties':{") + [] {
                   QStringList lists;
                   for (int index = 0; index < 40; ++index) {
                       lists.append(QStringLiteral("'l%1':").arg(index) + templateTestList(QStringLiteral("0"), 256));
                   }
                   return lists.join(u',');
               }() + QStringLiteral("},'sessions':{'x':1}}")
            << QStringLiteral("{'chartProperties':{") + [] {
                   QStringList lists;
                   for (int index = 0; index < 31; ++index) {
                       lists.append(QStringLiteral("'l%1':").arg(index) + templateTestList(QStringLiteral("0"), 256));
                   }
                   return lists.join(u',');
               }() + QStringLiteral("}}");
        QTest::newRow("content beyond 65,536 bytes")
            << QStringLiteral("{'sessions':%1}").arg(templateTestList(u'\'' + QString(4'000, u'x') + u'\'', 17))
            << "absent";
        // The extension is enough by itself: content without any section is still present.
        QTest::newRow("extension")
            << "{'nativeAppearance':{'version':1,'appearance':{'textSize':14},'companyVisibility':{'structure':true}}}"
            << "{'nativeAppearance':{'version':1,'appearance':{'textSize':14},'companyVisibility':{'structure':true}}}";
        // An extension with an unsupported version is left out like any other bad value, and the
        // sections beside it are still used. In the rows below nothing stands beside the
        // extension, so losing it makes the whole content absent.
        QTest::newRow("extension of another version")
            << "{'nativeAppearance':{'version':2,'appearance':{},'companyVisibility':{}},'sessions':{'x':1}}"
            << "{'sessions':{'x':1}}";
        QTest::newRow("extension whose appearance does not read")
            << "{'nativeAppearance':{'version':1,'appearance':{'textSize':'14'},'companyVisibility':{}}}" << "absent";
        QTest::newRow("extension whose switches do not read")
            << "{'nativeAppearance':{'version':1,'appearance':{},'companyVisibility':{'x':true}}}" << "absent";
        // Both parts of the extension are required. A missing 'companyVisibility' is not taken as
        // an empty one.
        QTest::newRow("extension without switches")
            << "{'nativeAppearance':{'version':1,'appearance':{}}}" << "absent";
    }

    void readingKeepsOnlySafeBoundedValues()
    {
        QFETCH(QString, content);
        QFETCH(QString, kept);
        QCOMPARE(templateTestRead(quotedJson(content)), kept);
    }

    // The input is a JSON value rather than plain text, so that a row can pass something that is
    // not a text at all. An empty expected name stands for a refused one.
    void templateNames_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("name");
        QTest::newRow("trimmed") << "' My look '" << "My look";
        QTest::newRow("64 characters") << QStringLiteral("'%1'").arg(QString(64, u'n')) << QString(64, u'n');
        QTest::newRow("65 characters") << QStringLiteral("'%1'").arg(QString(65, u'n')) << QString();
        QTest::newRow("blank") << "'   '" << QString();
        // The doubled backslash leaves an escape for the JSON parser, so the name really contains
        // the control character and not a backslash followed by a letter.
        QTest::newRow("tab inside") << "'a\\tb'" << QString();
        QTest::newRow("delete inside") << "'a\\u007fb'" << QString();
        QTest::newRow("number") << "12" << QString();
    }

    void templateNames()
    {
        QFETCH(QString, json);
        QFETCH(QString, name);
        QCOMPARE(nativeChartTemplateName(quotedJson(json)).value_or(QString()), name);
    }

    // Each row applies one content and then looks at a single key of the resulting appearance.
    // Where a value is expected to be skipped, the expected text is the setting that was there
    // before, not an error.
    void applyingTemplateContent_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        // The alpha becomes the last two hex digits: 0.5 × 255 is 127.5, rounded to 128, which is
        // 80 in hex.
        QTest::newRow("css colour with alpha")
            << "{'mainSourceProperties':{'candleStyle':{'upColor':'rgba(255, 0, 0, 0.5)'}}}" << "bullColor"
            << "'#ff000080'";
        // The three-digit form is widened by doubling each digit and is put in lower case, so
        // '#ABC' becomes '#aabbcc'. The unusable colour before it does not stop this one.
        QTest::newRow("unsupported colour skipped, others applied")
            << "{'mainSourceProperties':{'candleStyle':{'upColor':'red','downColor':'#ABC'}}}" << "bearColor"
            << "'#aabbcc'";
        QTest::newRow("unsupported colour leaves the setting")
            << "{'mainSourceProperties':{'candleStyle':{'upColor':'red'}}}" << "bullColor" << "'#089981'";
        // Transparency is the opposite of opacity: 40 percent transparent leaves 60 percent, and
        // 0.6 × 255 = 153 is 99 in hex.
        QTest::newRow("crosshair transparency folded in")
            << "{'chartProperties':{'paneProperties':{'crossHairProperties':{'color':'#aabbcc','transparency':40}}}}"
            << "crosshairColor" << "'#aabbcc99'";
        QTest::newRow("empty line colour is automatic")
            << "{'mainSourceProperties':{'priceLineColor':''}}" << "symbolLineColor" << "null";
        QTest::newRow("font size out of range skipped")
            << "{'chartProperties':{'scalesProperties':{'fontSize':100}}}" << "textSize" << "12.0";
        QTest::newRow("others apply beside a skipped font size")
            << "{'chartProperties':{'scalesProperties':{'fontSize':100,'showSymbolLabels':true}}}" << "showSymbolName"
            << "true";
        QTest::newRow("style number") << "{'sessions':{'sessionHighlight':{'vertlines':{'sessBreaks':{'style':1}}}}}"
                                      << "sessionBreakStyle" << "'dotted'";
        // The number 3 matches no known style here, so the crosshair keeps the dashed style it
        // had.
        QTest::newRow("unknown style number")
            << "{'chartProperties':{'paneProperties':{'crossHairProperties':{'style':3}}}}" << "crosshairStyle"
            << "'dashed'";
        QTest::newRow("grid lines mode") << "{'chartProperties':{'paneProperties':{'gridLinesMode':'horz'}}}"
                                         << "grid" << "'horizontal'";
        QTest::newRow("gradient background type")
            << "{'chartProperties':{'paneProperties':{'backgroundType':'gradient'}}}" << "gradient" << "true";
        QTest::newRow("background colour")
            << "{'chartProperties':{'paneProperties':{'background':'rgb(0, 0, 255)'}}}" << "background"
            << "'#0000ff'";
        QTest::newRow("title source")
            << "{'mainSourceProperties':{'statusViewStyle':{'symbolTextSource':'ticker-and-description'}}}"
            << "titleFormat" << "'symbolName'";
        QTest::newRow("long description is the name")
            << "{'mainSourceProperties':{'statusViewStyle':{'symbolTextSource':'long-description'}}}"
            << "titleFormat" << "'name'";
        QTest::newRow("last-value mode") << "{'chartProperties':{'scalesProperties':{'seriesLastValueMode':0}}}"
                                         << "symbolValueMode" << "'priceAndPercentage'";
        QTest::newRow("minimum tick") << "{'mainSourceProperties':{'minTick':'32,1,true'}}" << "pricePrecision"
                                      << "'1/32'";
        // Two flags are on at once, so this row fixes which one wins: percentage goes before
        // indexedTo100.
        QTest::newRow("scale flags")
            << "{'mainSourceProperties':{'priceAxisProperties':{'log':false,'percentage':true,'indexedTo100':true}}}"
            << "priceScaleMode" << "'percentage'";
        QTest::newRow("scale flags all off")
            << "{'mainSourceProperties':{'priceAxisProperties':{'log':false}}}" << "priceScaleMode" << "'regular'";
        QTest::newRow("session") << "{'mainSourceProperties':{'sessionId':'extended'}}" << "symbolSession"
                                 << "'extended'";
        // The section and the extension disagree about the same colour on purpose. The extension
        // must win, because it holds the appearance in its own terms while the sections hold a
        // translation of it.
        QTest::newRow("extension decides")
            << "{'mainSourceProperties':{'candleStyle':{'upColor':'#111111'}},"
               "'nativeAppearance':{'version':1,'appearance':{'appearanceVersion':2,'bullColor':'#222222'},"
               "'companyVisibility':{}}}"
            << "bullColor" << "'#222222'";
    }

    void applyingTemplateContent()
    {
        QFETCH(QString, content);
        QFETCH(QString, key);
        QFETCH(QString, value);
        // The line colour starts out fixed so that the row for the empty line colour proves
        // something: null can come only from applying the template, not from leaving the setting
        // alone.
        const NativeChartAppearance start(Json{{"symbolLineColor", "#123456"}});
        const NativeChartAppearance applied =
            nativeChartAppearanceFromTemplate(quotedJson(content), false, start);
        QCOMPARE(quotedText(applied.toJson().at(key.toStdString())), value);
    }

    void applyingRefusals()
    {
        // A bottom margin of 0.45 is accepted by itself, and so is the template's top margin of
        // 0.5. Together they take 0.95, and that combination exists only once the template is laid
        // over this start.
        const NativeChartAppearance start(Json{{"marginBottom", 0.45}});
        QCOMPARE(chartErrorSentence<ChartFormatError>(
                     [&] { nativeChartAppearanceFromTemplate(quotedJson("{'sessions':{}}"), false, start); }),
                 QStringLiteral("Invalid chart-settings template content."));
        // The extension reads on its own but not over the current appearance.
        const Json extension = quotedJson(
            "{'nativeAppearance':{'version':1,'appearance':{'marginTop':0.5},'companyVisibility':{'sessions':true}}}");
        QCOMPARE(
            chartErrorSentence<ChartFormatError>([&] { nativeChartAppearanceFromTemplate(extension, false, start); }),
            QStringLiteral("Review chart appearance values."));
    }

    void writtenContentRestoresTheAppearance_data()
    {
        QTest::addColumn<QString>("appearance");
        QTest::newRow("version 2 defaults") << "{'appearanceVersion':2}";
        QTest::newRow("reference dark") << quotedText(NativeChartAppearance::referenceDark().toJson());
        QTest::newRow("legacy") << "null";
        QTest::newRow("edited") << "{'appearanceVersion':2,'theme':'custom','background':'#123456','gradient':true,"
                                   "'symbolLineColor':'#abcdef80','crosshairStyle':'dotted','grid':'vertical',"
                                   "'priceScaleMode':'log','titleFormat':'symbolName','pricePrecision':'1/4'}";
    }

    // Writes an appearance as template content, applies that content, and expects the same
    // appearance and company switches back. The content is applied over the light reference rather
    // than over the saved appearance, so a setting that was not carried shows up wherever the two
    // differ.
    void writtenContentRestoresTheAppearance()
    {
        QFETCH(QString, appearance);
        const NativeChartAppearance saved =
            NativeChartAppearance::read(quotedJson(appearance), NativeCompanyVisibility({.sessions = true}));
        const NativeChartTemplateContent content = nativeChartTemplateContentForAppearance(saved, true);
        const NativeChartAppearance applied =
            nativeChartAppearanceFromTemplate(content.json(), true, NativeChartAppearance::referenceLight());
        QCOMPARE(quotedText(applied.toJson()), quotedText(saved.toJson()));
        QCOMPARE(applied.companyVisibility(), saved.companyVisibility());
    }

    void sectionsAloneCarryTheMappedSettings()
    {
        const NativeChartAppearance saved = NativeChartAppearance::read(quotedJson(
            "{'appearanceVersion':2,'theme':'custom','background':'#123456','bullColor':'#00ff0080',"
            "'crosshairStyle':'dotted','grid':'vertical','priceScaleMode':'log','titleFormat':'symbolName',"
            "'pricePrecision':'1/4','showVolume':true,'textSize':16,'symbolSession':'extended',"
            "'symbolValueMode':'priceAndPercentage','sessionBreakWidth':2.5}"));
        Json content = nativeChartTemplateContentForAppearance(saved, false).json();
        // The extension would override the sections and hide any mistake in their mapping, so it
        // is removed before the content is applied.
        content.erase("nativeAppearance");
        const NativeChartAppearance applied =
            nativeChartAppearanceFromTemplate(content, false, NativeChartAppearance());
        // Just these keys are compared, since the sections need not carry every setting. 'theme',
        // for example, is set above but not expected back.
        for (const char* key : {"background", "bullColor", "crosshairStyle", "grid", "priceScaleMode", "titleFormat",
                                "pricePrecision", "showVolume", "textSize", "symbolSession", "symbolValueMode",
                                "sessionBreakWidth"}) {
            QCOMPARE(quotedText(applied.toJson().at(key)), quotedText(saved.toJson().at(key)));
        }
        // Automatic line colours are written as "" for version 2 and read back.
        QCOMPARE(quotedText(content["mainSourceProperties"]["priceLineColor"]), QStringLiteral("''"));
        // Starting from a fixed colour shows that the written empty text actively resets the line
        // to automatic.
        const NativeChartAppearance fixedLine(Json{{"symbolLineColor", "#123456"}});
        QCOMPARE(nativeChartAppearanceFromTemplate(content, false, fixedLine).symbolLineColor(), std::nullopt);
    }

    // Pins the exact colour texts written for the legacy appearance. Colours with an opacity use
    // the rgba form and opaque ones the hex form. The opacity passes through a whole number from 0
    // to 255: 0.55 × 255 rounds to 140, and 140 / 255 is written as 0.54902. The grid value
    // 0.160784 is 41 / 255 in the same way.
    void writingVersion1Colours()
    {
        const Json content = nativeChartTemplateContentForAppearance(NativeChartAppearance::legacy(), false).json();
        const Json& source = content["mainSourceProperties"];
        // The ink at 55 % of its opacity stands for the automatic line colour.
        QCOMPARE(quotedText(source["priceLineColor"]), QStringLiteral("'rgba(100, 116, 139, 0.54902)'"));
        // Matched wicks are written as the body colours.
        QCOMPARE(quotedText(source["candleStyle"]["wickUpColor"]), QStringLiteral("'#26a69a'"));
        QCOMPARE(quotedText(content["chartProperties"]["paneProperties"]["horzGridProperties"]["color"]),
                 QStringLiteral("'rgba(148, 163, 184, 0.160784)'"));
        QCOMPARE(quotedText(content["chartProperties"]["paneProperties"]["background"]),
                 QStringLiteral("'#ffffff'"));
        // With no existing content to take a version from, 3 is written.
        QCOMPARE(content["version"], Json(3));
    }

    void writingOverExistingContent()
    {
        // The existing content covers four cases: a version to keep, an unknown object to carry
        // over, a non-object standing where an object must be written, and a key that reading
        // refuses. So the old content is merged, but goes through the same filter as content that
        // is read.
        const Json existing = quotedJson("{'version':5,'chartProperties':{'foo':{'bar':1},'paneProperties':7},"
                                               "'mainSourceProperties':{'symbol':'X'}}");
        const Json content = nativeChartTemplateContentForAppearance(NativeChartAppearance(), false, existing).json();
        QCOMPARE(content["version"], Json(5));
        QCOMPARE(quotedText(content["chartProperties"]["foo"]), QStringLiteral("{'bar':1}"));
        QVERIFY(content["chartProperties"]["paneProperties"].is_object());
        QVERIFY(!content["mainSourceProperties"].contains("symbol"));

        // At roughly 64,100 bytes encoded this content is still readable, but it leaves too little
        // room below 65,536 for the settings written into it. The result is a refusal and not a
        // shortened content.
        const Json large = templateTestContent(64'000);
        QVERIFY(nativeChartReadTemplateContent(large));
        QCOMPARE(chartErrorSentence<ChartFormatError>(
                     [&] { nativeChartTemplateContentForAppearance(NativeChartAppearance(), false, large); }),
                 QStringLiteral("Invalid chart-settings template content."));
    }

    // The dates are tested at both ends and one step outside each: 0 and the latest update pass,
    // -1 and the latest update plus one do not. Qt Test checks the type of each row value against
    // its column, hence the explicit qint64.
    void templateConstructorRefusals_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("content");
        QTest::addColumn<qint64>("updatedAt");
        QTest::addColumn<bool>("accepted");
        const QString usable = QStringLiteral("{'sessions':{'x':1}}");
        QTest::newRow("usable") << " Look " << usable << qint64(0) << true;
        QTest::newRow("latest date") << "Look" << usable << nativeChartTemplateLatestUpdate << true;
        QTest::newRow("blank name") << " " << usable << qint64(1) << false;
        QTest::newRow("unusable content") << "Look" << "{'sessions':{}}" << qint64(1) << false;
        QTest::newRow("negative date") << "Look" << usable << qint64(-1) << false;
        QTest::newRow("date too late") << "Look" << usable << nativeChartTemplateLatestUpdate + 1 << false;
    }

    void templateConstructorRefusals()
    {
        QFETCH(QString, name);
        QFETCH(QString, content);
        QFETCH(qint64, updatedAt);
        QFETCH(bool, accepted);
        // Without an exception the helper gives an empty sentence, which is what an accepted row
        // expects.
        QCOMPARE(chartErrorSentence<ChartFormatError>(
                     [&] { NativeChartSettingsTemplate(name, quotedJson(content), updatedAt); }),
                 accepted ? QString() : templateTestReview);
    }

    // Reads a stored list that mixes usable and unusable entries. An entry that cannot be kept is
    // skipped and reading goes on, so the result is made of 1 'first', 8 big ones, 1 small one and
    // 22 extras, which is the maximum of 32.
    void documentReadKeepsTheUsableTemplates()
    {
        Json list = Json::array();
        // The date is a double so that a fraction can be stored: 1.9 is read back as 1, cut and
        // not rounded.
        const auto add = [&list](const QString& name, const Json& content, double updatedAt) {
            list.push_back(Json{{"name", name.toStdString()}, {"updatedAt", updatedAt}, {"content", content}});
        };
        const Json small = quotedJson("{'sessions':{'x':1}}");
        add(QStringLiteral("first"), small, 1.9);
        // A second entry with the same name. The content checked further down shows that the
        // earlier one is kept.
        add(QStringLiteral("first"), quotedJson("{'sessions':{'x':2}}"), 2);
        add(QStringLiteral("no content"), Json(), 3);
        add(QStringLiteral("bad date"), small, -1);
        // Eight of these fit the byte budget, the ninth does not.
        for (int index = 0; index < 9; ++index) {
            add(QStringLiteral("big %1").arg(index), templateTestContent(60'000), 4);
        }
        // This one follows the big entry that no longer fits. It must still be kept, which shows
        // that running out of room for one template does not end the reading.
        add(QStringLiteral("small after the budget"), small, 5);
        for (int index = 0; index < 40; ++index) {
            add(QStringLiteral("extra %1").arg(index), small, 6);
        }
        const NativeChartSettingsDocument document =
            NativeChartSettingsDocument::read(Json{{"version", 1}, {"templates", list}});
        QCOMPARE(document.templates().size(), 32);
        QCOMPARE(document.templates()[0].name(), QStringLiteral("first"));
        QCOMPARE(document.templates()[0].updatedAt(), qint64(1));
        QCOMPARE(quotedText(document.templates()[0].content().json()), QStringLiteral("{'sessions':{'x':1}}"));
        QStringList names;
        for (const NativeChartSettingsTemplate& entry : document.templates()) {
            names.append(entry.name());
        }
        QVERIFY(names.contains(QStringLiteral("big 7")));
        QVERIFY(!names.contains(QStringLiteral("big 8")));
        QVERIFY(names.contains(QStringLiteral("small after the budget")));
        QCOMPARE(names.last(), QStringLiteral("extra 21"));
        QVERIFY(velk::models::encodeJson(document.toJson()).size() <= NativeChartSettingsDocument::maxBytes);
        // Reading a document's own output must change nothing, or templates would be lost or
        // altered at each load and save.
        const NativeChartSettingsDocument again = NativeChartSettingsDocument::read(document.toJson());
        QCOMPARE(again.toJson(), document.toJson());

        // A document that is unusable as a whole reads as an empty one instead of raising an
        // error.
        for (const char* unusable : {"{'version':2,'templates':[]}", "{'version':1,'templates':{}}", "[]"}) {
            QVERIFY(NativeChartSettingsDocument::read(quotedJson(unusable)).templates().isEmpty());
        }
    }

    // Edits return a new document and leave the one they are called on as it was, so the result
    // has to be assigned to take effect.
    void documentEdits()
    {
        const Json small = quotedJson("{'sessions':{'x':1}}");
        NativeChartSettingsDocument document;
        for (int index = 0; index < 32; ++index) {
            // The index serves as the date too, so position 5 carries the date 5 and a later
            // change to it can be recognised.
            const NativeChartSettingsTemplate added(QStringLiteral("t%1").arg(index), small, index);
            document = document.withTemplate(added);
        }
        QCOMPARE(chartErrorSentence<ChartFormatError>(
                     [&] { document.withTemplate(NativeChartSettingsTemplate(QStringLiteral("new"), small, 1)); }),
                 QStringLiteral("Remove a template before saving more than 32."));
        // Saving under a name already in use replaces that template in its place, so it works even
        // when the document is full.
        const NativeChartSettingsDocument replaced =
            document.withTemplate(NativeChartSettingsTemplate(QStringLiteral("t5"), small, 99));
        QCOMPARE(replaced.templates().size(), 32);
        QCOMPARE(replaced.templates()[5].updatedAt(), qint64(99));
        QCOMPARE(document.templates()[5].updatedAt(), qint64(5));
        const NativeChartSettingsDocument removed = replaced.withoutTemplate(QStringLiteral("t0"));
        QCOMPARE(removed.templates().size(), 31);
        QCOMPARE(removed.templates()[0].name(), QStringLiteral("t1"));

        // Eight contents of about 60,000 bytes fit and a ninth does not, far below the limit of 32
        // templates. Here the excess raises an error, whereas reading a stored document skips the
        // entry silently.
        NativeChartSettingsDocument big;
        for (int index = 0; index < 8; ++index) {
            big = big.withTemplate(NativeChartSettingsTemplate(QStringLiteral("b%1").arg(index),
                                                               templateTestContent(60'000), 1));
        }
        QCOMPARE(chartErrorSentence<ChartFormatError>([&] {
                     big.withTemplate(
                         NativeChartSettingsTemplate(QStringLiteral("b8"), templateTestContent(60'000), 1));
                 }),
                 QStringLiteral("Chart-settings templates exceed the storage bound."));
        QCOMPARE(big.templates().size(), 8);
    }
};

} // namespace

// The class with Q_OBJECT is declared in a .cpp, so the generated .moc has to be included at the
// end, after the class, for its meta-object code to be compiled and linked.
VELK_TEST_GUILESS_MAIN(TestAppearanceTemplate)
#include "test_appearance_template.moc"
