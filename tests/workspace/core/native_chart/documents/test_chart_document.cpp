/*
 * Checks how a chart document is built from a set of fields, refused when a bound is broken,
 * written as JSON bytes and read back for a given owner, account, symbol and timeframe. Slots with
 * a _data partner run once per row, fetching the columns by name. Most refusals are compared as
 * message text through failureOf, where "no failure" stands for success, so accepted and refused
 * inputs can share a table. The fixtures are static functions that build fresh values on each
 * call, so the slots share no state and may run in any order.
 */
#include "tests/support/test_main.h"
#include "tests/workspace/core/native_chart/quoted_json.h"
#include "workspace/core/models/json.h"
#include "workspace/core/native_chart/documents/document.h"
#include "workspace/core/native_chart/series/chart_errors.h"

#include <QtTest>
#include <cmath>
#include <functional>
#include <limits>
#include <type_traits>

// Lets Json be a column type in the freezesStudyValues table, since QTest::addColumn needs a type
// known to the meta-type system. It has to stand at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(velk::Json)

using velk::Json;
using velk::models::decodeJson;
using velk::models::encodeJson;
using velk::testing::quotedJson;
using namespace velk::workspace;
using namespace Qt::Literals::StringLiterals;

namespace {

class TestChartDocument : public QObject {
    Q_OBJECT

    static NativeDrawingRef drawing(const QString& id)
    {
        // Only the id varies between drawings; tool and anchors stay the same. A refusal of two
        // equal ids therefore turns on the id chosen by the caller.
        return NativeDrawing::create(id, u"trend_line"_s, { NativeAnchor(60, 100), NativeAnchor(120, 101) });
    }

    // Ids are the prefix plus the index, so a count of 1000 gives d0 to d999 with no repeats. That
    // keeps the count tests from tripping the repeated-id rule.
    static QList<NativeDrawingRef> drawings(int count, const QString& prefix = u"d"_s)
    {
        QList<NativeDrawingRef> list;
        for (int i = 0; i < count; ++i) {
            list.append(drawing(prefix + QString::number(i)));
        }
        return list;
    }

    // One arg call fills both %1 places: study(3) has the id s3 and a length of 3. Different
    // indexes thus give studies that can be told apart by value.
    static Json study(int index)
    {
        return quotedJson(QStringLiteral("{'name':'Moving Average Exponential','id':'s%1','inputs':{'length':%1},"
                                         "'plots':[{'name':'EMA','visible':true}]}")
                              .arg(index));
    }

    // The smallest set of fields these tests use as valid: four identity strings, with the rest
    // left at its defaults. The decode calls and JSON literals below repeat the same four strings,
    // so a change here must be made there too.
    static NativeChartDocumentFields fields()
    {
        NativeChartDocumentFields values;
        values.owner = u"member-1"_s;
        values.account = u"acc-7"_s;
        values.symbol = u"XAU_USD"_s;
        values.timeframe = u"M5"_s;
        return values;
    }

    // Runs `work` and answers the sentence of the ChartError it threw, or
    // "no failure"; the type must be Failure.
    template <typename Failure> static QString failureOf(const std::function<void()>& work)
    {
        // The order of the handlers matters: Failure is tried first, and also catches types
        // derived from it. Another standard exception comes back with the prefix "other failure:
        // ", so a wrong type shows up as a readable mismatch instead of ending the test.
        try {
            work();
        } catch (const Failure& failure) {
            return failure.message();
        } catch (const std::exception& other) {
            return u"other failure: "_s + QString::fromUtf8(other.what());
        }
        return u"no failure"_s;
    }

    // A study value nested `depth` levels below the study object.
    static Json nestedStudy(int depth, const Json& leaf)
    {
        // The loop wraps the leaf depth - 1 times and the inputs key adds the last level. For
        // depth 24 that is 23 lists inside the object, which puts the leaf exactly 24 levels below
        // it; depth 1 gives the leaf directly under inputs.
        Json value = leaf;
        for (int level = 1; level < depth; ++level) {
            value = Json::array({ value });
        }
        return Json::object({ { "inputs", value } });
    }

    static QByteArray encoded(const NativeChartDocumentRef& document) { return document->encode(); }

private Q_SLOTS:
    void encodesKeysInTheirOrder()
    {
        // With marketDrawings left unset the key is missing altogether, which is why the list
        // below has ten names and not eleven.
        const NativeChartDocumentRef plain = NativeChartDocument::create(fields());
        const Json value = decodeJson(plain->encode());
        QStringList keys;
        // Relies on Json iterating in the order of the text. A Json type that sorted its keys
        // would put account first and fail the comparison.
        for (auto entry = value.begin(); entry != value.end(); ++entry) {
            keys.append(QString::fromStdString(entry.key()));
        }
        QCOMPARE(keys,
            QStringList({ u"schema"_s, u"owner"_s, u"account"_s, u"symbol"_s, u"timeframe"_s, u"drawings"_s,
                u"studies"_s, u"appearance"_s, u"companyVisibility"_s, u"drawingPalette"_s }));
        // The type is checked apart from the value because get<int> would also turn 1.0 into 1.
        QVERIFY(value["schema"].is_number_integer());
        QCOMPARE(value["schema"].get<int>(), 1);
        QVERIFY(value["drawings"].is_array() && value["drawings"].empty());
        QVERIFY(value["studies"].is_array() && value["studies"].empty());
        // Looks at the raw bytes, so it also pins the compact form without spaces, which a decoded
        // value could not show.
        QVERIFY(plain->encode().startsWith(R"({"schema":1,"owner":"member-1","account":"acc-7")"));

        NativeChartDocumentFields flagged = fields();
        flagged.marketDrawings = true;
        flagged.appearance = NativeChartAppearance::read(Json(nullptr), NativeCompanyVisibility({ .structure = true }));
        // When set, marketDrawings is written last. The structure switch was given only to the
        // appearance, yet it must come out under the top-level companyVisibility key.
        const QByteArray text = NativeChartDocument::create(flagged)->encode();
        QVERIFY(text.endsWith(R"(,"marketDrawings":true})"));
        // The switches come from the appearance.
        QCOMPARE(decodeJson(text)["companyVisibility"]["structure"], Json(true));
    }

    // Puts the fields at their largest accepted sizes at once, so one success shows that 300
    // units, 1000 drawings and 20 studies are inclusive limits. The table that follows goes one
    // past each of them.
    void acceptsTheBounds()
    {
        NativeChartDocumentFields values = fields();
        values.owner = QString(300, u'o');
        values.account = QString(300, u'a');
        values.symbol = QString(300, u's');
        // 299 letters plus one DEL character make 300 units. DEL is accepted here, while the tab
        // and line feed rows below are refused.
        values.timeframe = QString(299, u't') + QChar(0x7f);
        values.drawings = drawings(1000);
        for (int i = 0; i < 20; ++i) {
            values.studies.append(study(i));
        }
        const NativeChartDocumentRef document = NativeChartDocument::create(values);
        QCOMPARE(document->drawings().size(), 1000);
        QCOMPARE(document->studies().size(), 20);
        QCOMPARE(document->owner().size(), 300);
    }

    // A row carries only a keyword; the slot turns it into one changed field on top of fields(),
    // so nothing else can cause the refusal.
    void refusesBrokenInvariants_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("1,001 drawings") << u"drawings"_s;
        QTest::newRow("21 studies") << u"studies"_s;
        QTest::newRow("repeated drawing id") << u"repeat"_s;
        QTest::newRow("empty owner") << u"owner"_s;
        QTest::newRow("account of 301 units") << u"account"_s;
        QTest::newRow("tab in the symbol") << u"symbol"_s;
        QTest::newRow("line feed in the timeframe") << u"timeframe"_s;
        QTest::newRow("study that is no object") << u"study"_s;
    }

    void refusesBrokenInvariants()
    {
        QFETCH(QString, change);
        NativeChartDocumentFields values = fields();
        if (change == u"drawings"_s) {
            values.drawings = drawings(1001);
        } else if (change == u"studies"_s) {
            for (int i = 0; i < 21; ++i) {
                values.studies.append(study(i));
            }
        } else if (change == u"repeat"_s) {
            // The two equal ids are kept apart by b, so a check that compared only neighbours
            // would miss them.
            values.drawings = { drawing(u"a"_s), drawing(u"b"_s), drawing(u"a"_s) };
        } else if (change == u"owner"_s) {
            values.owner.clear();
        } else if (change == u"account"_s) {
            values.account = QString(301, u'a');
        } else if (change == u"symbol"_s) {
            values.symbol = u"XAU\tUSD"_s;
        } else if (change == u"timeframe"_s) {
            // The line feed is the last character, so the row also fails if the check stops short
            // of the end or trims the text first.
            values.timeframe = u"M5\n"_s;
        } else {
            // This branch takes any keyword not matched above. A new row without its own branch
            // would end up here and pass without testing its case.
            values.studies = { Json(3) };
        }
        // All rows expect the same sentence, so a pass shows that the document was refused but not
        // which rule refused it.
        QCOMPARE(failureOf<ChartArgumentError>([&] { NativeChartDocument::create(values); }),
            u"Invalid owner-scoped bounded chart layout"_s);
    }

    void freezesStudyValues_data()
    {
        QTest::addColumn<Json>("studyValue");
        QTest::addColumn<QString>("failure");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double infinity = std::numeric_limits<double>::infinity();
        Json wide = Json::array();
        for (int i = 0; i < 1001; ++i) {
            wide.push_back(i);
        }
        Json crowded = Json::object();
        for (int i = 0; i < 1001; ++i) {
            // The keys "0" to "1000" are distinct, so the object really holds 1001 members; a
            // repeated key would overwrite and lower the count.
            crowded[std::to_string(i)] = i;
        }
        Json full = Json::array();
        for (int i = 0; i < 1000; ++i) {
            full.push_back(i);
        }
        // Depth 24 is the last one accepted. The leaf itself counts as a level, as the plain
        // number at depth 25 shows.
        QTest::newRow("number at depth 24") << nestedStudy(24, Json(1.5)) << u"no failure"_s;
        QTest::newRow("number at depth 25") << nestedStudy(25, Json(1)) << u"Chart settings nesting exceeds bound"_s;
        // A list counts by its own depth, even when it has no elements that would lie deeper.
        QTest::newRow("empty list at depth 25")
            << nestedStudy(25, Json::array()) << u"Chart settings nesting exceeds bound"_s;
        QTest::newRow("list of 1,000") << Json::object({ { "values", full } }) << u"no failure"_s;
        QTest::newRow("list of 1,001") << Json::object({ { "values", wide } }) << u"Chart settings exceed bound"_s;
        QTest::newRow("object of 1,001") << Json::object({ { "values", crowded } }) << u"Chart settings exceed bound"_s;
        // JSON text has no form for NaN or infinity, so they must be stopped when the document is
        // created, before anything is encoded.
        QTest::newRow("NaN") << Json::object({ { "length", nan } }) << u"Chart settings must be finite JSON values"_s;
        QTest::newRow("infinity in a list") << Json::object({ { "levels", Json::array({ 1, -infinity }) } })
                                            << u"Chart settings must be finite JSON values"_s;
        // Json can hold a binary value in memory although JSON has no such type, so it is refused
        // with the same sentence as the non-finite numbers.
        QTest::newRow("binary value") << Json::object({ { "blob", Json::binary({ 1, 2 }) } })
                                      << u"Chart settings must be finite JSON values"_s;
    }

    void freezesStudyValues()
    {
        QFETCH(Json, studyValue);
        QFETCH(QString, failure);
        NativeChartDocumentFields values = fields();
        // A valid study comes first, so the refusal has to come from the second entry and a check
        // of the first one alone would not do.
        values.studies = { study(1), studyValue };
        QCOMPARE(failureOf<ChartArgumentError>([&] { NativeChartDocument::create(values); }), failure);
    }

    void decodesWhatItEncodes()
    {
        NativeChartDocumentFields values = fields();
        // Neither the ids z, a, m nor the studies 3, 1 are in sorted order, so any reordering on
        // the way through would show.
        values.drawings = { drawing(u"z"_s), drawing(u"a"_s), drawing(u"m"_s) };
        values.studies = { study(3), study(1) };
        // Appearance, palette and marketDrawings are given explicit values, so a part lost in
        // encoding or decoding does not slip by as a default.
        values.appearance = NativeChartAppearance::referenceDark(NativeCompanyVisibility({ .openingGaps = true }));
        values.drawingPalette = NativeDrawingPalette({ .favorites = { u"ray"_s }, .magnet = true });
        values.marketDrawings = true;
        const NativeChartDocumentRef original = NativeChartDocument::create(values);

        // The view points into the temporary returned by encode, which lives until the end of this
        // statement. The checks after it therefore also need decode to have kept no reference to
        // those bytes.
        const NativeChartDocumentRef decoded = NativeChartDocument::decode(
            QByteArrayView(original->encode()), u"member-1"_s, u"acc-7"_s, u"XAU_USD"_s, u"M5"_s);
        QCOMPARE(decoded->owner(), u"member-1"_s);
        QCOMPARE(decoded->account(), u"acc-7"_s);
        QCOMPARE(decoded->symbol(), u"XAU_USD"_s);
        QCOMPARE(decoded->timeframe(), u"M5"_s);
        QStringList ids;
        for (const NativeDrawingRef& item : decoded->drawings()) {
            ids.append(item->id());
        }
        QCOMPARE(ids, QStringList({ u"z"_s, u"a"_s, u"m"_s }));
        QCOMPARE(decoded->studies(), original->studies());
        QVERIFY(decoded->marketDrawings());
        QVERIFY(decoded->appearance() == original->appearance());
        QVERIFY(decoded->appearance().companyVisibility().openingGaps());
        QVERIFY(decoded->drawingPalette() == original->drawingPalette());
        // Equal bytes after a second encoding cover what the single comparisons above leave out,
        // including key order.
        QCOMPARE(decoded->encode(), original->encode());
        QCOMPARE(original->encode(), encodeJson(original->toJson()));

        // Missing appearance, visibility and palette read as their readers'
        // defaults; a marketDrawings that is not the JSON true is false.
        const NativeChartDocumentRef sparse = NativeChartDocument::decode(
            QByteArrayView(R"({"schema":1,"owner":"member-1","account":"acc-7","symbol":"XAU_USD","timeframe":"M5",)"
                           R"("drawings":[],"studies":[],"marketDrawings":"true","extra":{}})"),
            u"member-1"_s, u"acc-7"_s, u"XAU_USD"_s, u"M5"_s);
        // The text also has an unknown key, extra; reaching this line shows that decode passes
        // over it without throwing.
        QVERIFY(sparse->appearance() == NativeChartAppearance::legacy());
        QVERIFY(sparse->drawingPalette() == NativeDrawingPalette());
        QVERIFY(!sparse->marketDrawings());
    }

    void refusesWhatDoesNotBelong_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("failure");
        // Ends before the timeframe so that the first row can supply H1. The variable mine adds
        // the matching M5, leaving the rows built on it with one fault each.
        const QByteArray head = R"({"schema":1,"owner":"member-1","account":"acc-7","symbol":"XAU_USD",)";
        const QByteArray mine = QByteArray(head + R"("timeframe":"M5",)");
        const QByteArray differs = "Native chart owner or schema differs";
        QTest::newRow("another timeframe")
            << QByteArray(head + R"("timeframe":"H1","drawings":[],"studies":[]})") << QString::fromUtf8(differs);
        QTest::newRow("another owner")
            << R"({"schema":1,"owner":"member-2","account":"acc-7","symbol":"XAU_USD","timeframe":"M5","drawings":[],"studies":[]})"_ba
            << QString::fromUtf8(differs);
        // The replacement works on the finished text because the schema number is fixed inside
        // head.
        QTest::newRow("schema 2")
            << QByteArray(mine + R"("drawings":[],"studies":[]})").replace("\"schema\":1", "\"schema\":2")
            << QString::fromUtf8(differs);
        QTest::newRow("studies not a list")
            << QByteArray(mine + R"("drawings":[],"studies":{}})") << QString::fromUtf8(differs);
        // A list has no keys to look up, so it must be caught by its type and get the ordinary
        // sentence, not an error from the JSON library.
        QTest::newRow("a list at the top") << "[1]"_ba << QString::fromUtf8(differs);
        // From here on, the rows have the right owner and schema but a broken inner part, and the
        // sentence of that part must reach the caller unchanged.
        QTest::newRow("a broken drawing")
            << QByteArray(mine + R"("drawings":[{"id":7,"tool":"ray","anchors":[]}],"studies":[]})")
            << u"Drawing schema differs"_s;
        QTest::newRow("a broken palette")
            << QByteArray(mine + R"("drawings":[],"studies":[],"drawingPalette":{"magnet":1}})")
            << u"Invalid drawing toolbar preferences"_s;
        QTest::newRow("a broken appearance")
            << QByteArray(mine + R"("drawings":[],"studies":[],"appearance":[]})") << u"Invalid chart appearance."_s;
        QTest::newRow("a broken visibility")
            << QByteArray(mine + R"("drawings":[],"studies":[],"companyVisibility":{"x":true}})")
            << u"Invalid company display preference."_s;
        // Not even JSON: the bound is checked before parsing.
        QTest::newRow("2,000,001 bytes") << QByteArray(2'000'001, '{') << u"Native layout exceeds storage bound"_s;
    }

    void refusesWhatDoesNotBelong()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, failure);
        // Asks for the general ChartError because the rows cover several kinds of refusal. Only
        // the sentence is checked here, not the exact type.
        const QString message = failureOf<velk::workspace::ChartError>([&] {
            NativeChartDocument::decode(QByteArrayView(text), u"member-1"_s, u"acc-7"_s, u"XAU_USD"_s, u"M5"_s);
        });
        QCOMPARE(message, failure);
    }

    void boundCountsUtf8Bytes()
    {
        // 1,000,001 characters of two bytes each.
        const QByteArray text = QString(1'000'001, QChar(0xe9)).toUtf8();
        // The text is 2,000,002 bytes long but only 1,000,001 characters. A bound counted in
        // characters would let it through to the parser and produce a different error.
        QCOMPARE(failureOf<ChartFormatError>([&] {
            NativeChartDocument::decode(QByteArrayView(text), u"member-1"_s, u"acc-7"_s, u"XAU_USD"_s, u"M5"_s);
        }),
            u"Native layout exceeds storage bound"_s);
        // A short broken text passes the bound and fails in the parser, whose own exception type
        // must come through and not be turned into a ChartError.
        QVERIFY_THROWS_EXCEPTION(velk::models::JsonDecodeError,
            NativeChartDocument::decode(QByteArrayView("{"), u"member-1"_s, u"acc-7"_s, u"XAU_USD"_s, u"M5"_s));
    }

    void withDrawingsKeepsTheRestAndTheOriginal()
    {
        NativeChartDocumentFields values = fields();
        values.drawings = { drawing(u"a"_s) };
        values.studies = { study(1) };
        values.marketDrawings = true;
        const NativeChartDocumentRef original = NativeChartDocument::create(values);
        const QByteArray before = original->encode();

        // The new list goes through the same id check as create. The comparison after it makes
        // sure that the failed call left the original as it was.
        QCOMPARE(failureOf<ChartArgumentError>([&] {
            original->withDrawings({ drawing(u"b"_s), drawing(u"b"_s) });
        }),
            u"Invalid owner-scoped bounded chart layout"_s);
        QCOMPARE(original->encode(), before);

        const NativeChartDocumentRef next = original->withDrawings({ drawing(u"b"_s), drawing(u"c"_s) });
        // The list is replaced, not extended: adding b and c to the existing a would give 3.
        QCOMPARE(next->drawings().size(), 2);
        QCOMPARE(next->studies(), original->studies());
        QVERIFY(next->marketDrawings());
        QCOMPARE(original->drawings().size(), 1);
    }

    void valuesCannotBeChanged()
    {
        // Every way into a document is read-only; changes to the caller's
        // values after construction do not reach it.
        static_assert(
            std::is_same_v<decltype(std::declval<const NativeChartDocument&>().studies()), const QList<Json>&>);
        // These checks run at compile time, so handing out a mutable reference or pointer breaks
        // the build, not a test run.
        static_assert(std::is_same_v<decltype(std::declval<const NativeChartDocument&>().drawings()),
            const QList<NativeDrawingRef>&>);
        static_assert(std::is_same_v<NativeDrawingRef, std::shared_ptr<const NativeDrawing>>);
        static_assert(std::is_same_v<NativeChartDocumentRef, std::shared_ptr<const NativeChartDocument>>);
        static_assert(!std::is_copy_assignable_v<NativeChartDocument>);

        NativeChartDocumentFields values = fields();
        Json mutableStudy = study(1);
        values.studies = { mutableStudy };
        const NativeChartDocumentRef document = NativeChartDocument::create(values);
        // Taken before the edits below; later it would have nothing unchanged to compare with.
        const QByteArray before = encoded(document);
        // Changes the caller's own Json, which was copied into the list. The next line changes the
        // list element itself, the case that would show if the document still shared storage with
        // its input.
        mutableStudy["inputs"]["length"] = 99;
        values.studies[0]["inputs"]["length"] = 99;
        QCOMPARE(encoded(document), before);
        QCOMPARE(document->studies()[0]["inputs"]["length"], Json(1));
    }
};

} // namespace

// The .moc include after this is needed because the Q_OBJECT class is defined in a .cpp file;
// without it the meta-object code would be missing at link time.
VELK_TEST_GUILESS_MAIN(TestChartDocument)
#include "test_chart_document.moc"
