/*
 * Checks how a chart drawing is built, read from JSON, written back, copied, moved to geometry
 * version 2 and given its effective anchors. Table rows feed the bounds, refusal and background
 * tests, and each row carries its expected outcome. Refusals are compared as text: chartRefusal
 * runs a callable and yields "built" or an error kind with its message, so a test pins both the
 * kind and the wording. Drawings come from the constructor, from create or from readText, and the
 * tests share no state, so their order doesn't matter.
 */
#include "tests/support/test_main.h"
#include "tests/workspace/core/native_chart/chart_text_checks.h"
#include "workspace/core/models/json.h"
#include "workspace/core/native_chart/drawings/drawings.h"
#include "workspace/core/native_chart/series/chart_errors.h"

#include <QtTest>

#include <limits>

using velk::Json;
using velk::models::decodeJson;
using velk::models::encodeJson;
using namespace velk::workspace;
using velk::testing::chartRefusal;
using namespace Qt::Literals::StringLiterals;

namespace {

// The helpers stay outside the Q_SLOTS section because Qt Test runs every private slot as a test.
// A slot ending in _data fills the table for the slot of the same name, so the two must be renamed
// together.
class TestDrawings : public QObject {
    Q_OBJECT

    static QList<NativeAnchor> anchors(int count)
    {
        // Times and prices both rise, so a reordered list never equals the original: a count of 3
        // gives (0, 100), (60, 101) and (120, 102). A count of 0 gives an empty list, which the
        // "no anchor" row needs.
        QList<NativeAnchor> list;
        for (int i = 0; i < count; ++i) {
            list.append(NativeAnchor(60.0 * i, 100 + i));
        }
        return list;
    }

    // Everything but the options is fixed and valid here, so a refusal of a drawing made by this
    // helper can only come from the options passed in.
    static NativeDrawingRef line(NativeDrawingOptions options = {})
    {
        return NativeDrawing::create(QStringLiteral("d1"), QStringLiteral("trend_line"), anchors(2), std::move(options));
    }

    static NativeDrawingRef readText(const QByteArray& text) { return NativeDrawing::read(decodeJson(text)); }

    // Flattens each anchor to time then price, so two anchors give four numbers and an expected
    // list can be written as plain doubles.
    static QList<double> times(const QList<NativeAnchor>& list)
    {
        QList<double> out;
        for (const NativeAnchor& anchor : list) {
            out << anchor.time() << anchor.price();
        }
        return out;
    }

private Q_SLOTS:
    // Rows start from the values in "defaults" and move one field, or a few together, to a limit
    // or just past it. The streamed values must follow the order and exact types of the columns,
    // which is why whole numbers are written as 1.0 or 12.0.
    void constructorBounds_data()
    {
        QTest::addColumn<int>("anchorCount");
        QTest::addColumn<QString>("id");
        QTest::addColumn<double>("lineWidth");
        QTest::addColumn<double>("textSize");
        QTest::addColumn<double>("fillOpacity");
        QTest::addColumn<QString>("color");
        QTest::addColumn<QList<double>>("levels");
        QTest::addColumn<bool>("builds");

        const QString hundred(100, QLatin1Char('x'));
        // 99 units plus a surrogate pair: 101 code units, 100 characters.
        const QString nonBmp99 = QString(98, QLatin1Char('x')) + QString::fromUcs4(U"\U0001F600");
        // NaN makes every ordered comparison false, so a check that only refuses values below the
        // minimum or above the maximum would let it through. The NaN rows guard against that.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // Parentheses matter here: they make 64 copies of 1.0, where braces would make a list of
        // the two values 64 and 1. All the levels are equal, so the accepted row also shows that
        // repeated levels are allowed.
        QList<double> sixtyFour(64, 1.0);
        QList<double> sixtyFive(65, 1.0);
        const QString ok = QStringLiteral("#5679ef");
        QTest::newRow("defaults") << 2 << u"d"_s << 1.5 << 14.0 << 0.12 << ok << QList<double>{} << true;
        QTest::newRow("2048 anchors") << 2048 << u"d"_s << 1.5 << 14.0 << 0.12 << ok << QList<double>{} << true;
        QTest::newRow("2049 anchors") << 2049 << u"d"_s << 1.5 << 14.0 << 0.12 << ok << QList<double>{} << false;
        QTest::newRow("no anchor") << 0 << u"d"_s << 1.5 << 14.0 << 0.12 << ok << QList<double>{} << false;
        QTest::newRow("id of 100 units") << 2 << hundred << 1.5 << 14.0 << 0.12 << ok << QList<double>{} << true;
        QTest::newRow("id of 101 units") << 2 << hundred + u'y' << 1.5 << 14.0 << 0.12 << ok << QList<double>{} << false;
        // The id limit counts UTF-16 units, not characters. 98 letters and one surrogate pair are
        // 100 units and pass; one more letter makes 101 units and is refused, although that is
        // only 100 characters.
        QTest::newRow("non-BMP id of 100 units") << 2 << nonBmp99 << 1.5 << 14.0 << 0.12 << ok << QList<double>{} << true;
        QTest::newRow("non-BMP id of 101 units")
            << 2 << nonBmp99 + u'y' << 1.5 << 14.0 << 0.12 << ok << QList<double>{} << false;
        QTest::newRow("empty id") << 2 << u""_s << 1.5 << 14.0 << 0.12 << ok << QList<double>{} << false;
        // Both ends of each range are included: line width 0.5 to 12, text size 8 to 96, opacity 0
        // to 1. The rows that follow step just outside, such as 12.01 and 0.49.
        QTest::newRow("widths at ends") << 2 << u"d"_s << 12.0 << 96.0 << 1.0 << ok << QList<double>{} << true;
        QTest::newRow("widths at low ends") << 2 << u"d"_s << 0.5 << 8.0 << 0.0 << ok << QList<double>{} << true;
        QTest::newRow("line 12.01") << 2 << u"d"_s << 12.01 << 14.0 << 0.12 << ok << QList<double>{} << false;
        QTest::newRow("line 0.49") << 2 << u"d"_s << 0.49 << 14.0 << 0.12 << ok << QList<double>{} << false;
        QTest::newRow("text 7.9") << 2 << u"d"_s << 1.5 << 7.9 << 0.12 << ok << QList<double>{} << false;
        QTest::newRow("opacity -0.01") << 2 << u"d"_s << 1.5 << 14.0 << -0.01 << ok << QList<double>{} << false;
        QTest::newRow("NaN width") << 2 << u"d"_s << nan << 14.0 << 0.12 << ok << QList<double>{} << false;
        // A colour is a # and six hex digits in either case. Eight digits with alpha, or a missing
        // #, are refused.
        QTest::newRow("upper-case colour") << 2 << u"d"_s << 1.5 << 14.0 << 0.12 << u"#5679EF"_s << QList<double>{} << true;
        QTest::newRow("colour with alpha") << 2 << u"d"_s << 1.5 << 14.0 << 0.12 << u"#5679ef80"_s << QList<double>{} << false;
        QTest::newRow("colour without #") << 2 << u"d"_s << 1.5 << 14.0 << 0.12 << u"5679ef"_s << QList<double>{} << false;
        // The levels are given in falling order and still build, so the constructor doesn't demand
        // sorted input.
        QTest::newRow("levels at ends") << 2 << u"d"_s << 1.5 << 14.0 << 0.12 << ok << QList<double>{10000, -10000} << true;
        QTest::newRow("level 10000.5") << 2 << u"d"_s << 1.5 << 14.0 << 0.12 << ok << QList<double>{10000.5} << false;
        QTest::newRow("64 levels") << 2 << u"d"_s << 1.5 << 14.0 << 0.12 << ok << sixtyFour << true;
        QTest::newRow("65 levels") << 2 << u"d"_s << 1.5 << 14.0 << 0.12 << ok << sixtyFive << false;
        QTest::newRow("NaN level") << 2 << u"d"_s << 1.5 << 14.0 << 0.12 << ok << QList<double>{nan} << false;
    }

    void constructorBounds()
    {
        QFETCH(int, anchorCount);
        QFETCH(QString, id);
        QFETCH(double, lineWidth);
        QFETCH(double, textSize);
        QFETCH(double, fillOpacity);
        QFETCH(QString, color);
        QFETCH(QList<double>, levels);
        QFETCH(bool, builds);
        NativeDrawingOptions options{.color = color, .lineWidth = lineWidth, .fillOpacity = fillOpacity, .textSize = textSize};
        // An empty list in a row means that no levels are given, so the option stays unset and the
        // tool's defaults apply. A drawing with an explicitly empty list is not what these rows
        // test.
        if (!levels.isEmpty()) {
            options.levels = levels;
        }
        // The construction sits in a lambda so that it throws inside chartRefusal, which can then
        // turn the error into text.
        const QString result = chartRefusal([&] {
            return NativeDrawing(id, QStringLiteral("trend_line"), anchors(anchorCount), options);
        });
        // All the bounds share one message, so only the row name tells which limit failed.
        QCOMPARE(result, builds ? QStringLiteral("built") : QStringLiteral("argument: Invalid bounded drawing"));
    }

    void gannScaleNeedsItsInterval()
    {
        QCOMPARE(chartRefusal([] { return line({.gannPricePerBar = 0.5}); }),
                 QStringLiteral("argument: Invalid bounded drawing"));
        // The dependency runs one way: a price per bar needs the bar interval, but an interval
        // alone is fine.
        QCOMPARE(chartRefusal([] { return line({.barIntervalSeconds = 300}); }), QStringLiteral("built"));
        // One level and 65 time levels are refused, so the limit of 64 holds for the time levels
        // on their own.
        QCOMPARE(chartRefusal([] { return line({.levels = QList<double>{1}, .timeLevels = QList<double>(65, 1)}); }),
                 QStringLiteral("argument: Invalid bounded drawing"));
    }

    void constructorAndReaderDefaultsDiffer()
    {
        // A new drawing takes defaults that suit its tool, such as the end arrow of a path or the
        // grid of a speed fan. The reader uses plain defaults for missing keys instead, so the
        // same path read from JSON has no arrow and a text size of 11, not 14.
        const NativeDrawingRef path = NativeDrawing::create(u"p"_s, u"path"_s, anchors(2));
        QVERIFY(path->arrowEnd());
        QCOMPARE(path->textSize(), 14.0);
        QVERIFY(NativeDrawing::create(u"f"_s, u"fib_speed_resist_fan"_s, anchors(2))->showGrid());
        QCOMPARE(path->levels(), nativeDrawingDefaultLevels(u"path"));

        const NativeDrawingRef read =
            readText(R"({"id":"p","tool":"path","anchors":[{"time":60,"price":2}],"levels":[0.5]})");
        QVERIFY(!read->arrowEnd());
        QCOMPARE(read->textSize(), 11.0);
        QCOMPARE(read->geometryVersion(), 1);
        QCOMPARE(read->timeLevels(), QList<double>{0.5});
        QCOMPARE(read->anchors().first(), NativeAnchor(60.0, 2.0));

        // Levels given alone become the time levels of a new drawing too.
        QCOMPARE(line({.levels = QList<double>{0.5}})->timeLevels(), QList<double>{0.5});
    }

    // The rows also fix the order of the checks. Several schema rows have an empty anchor list,
    // which alone gives the "argument" refusal of the "no anchor" row, so the shape must be
    // checked before the bounds for them to report "format".
    void readRefusals_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("expected");
        const QString schema = QStringLiteral("format: Drawing schema differs");
        QTest::newRow("no levels") << QByteArray(R"({"id":"d","tool":"ray","anchors":[{"time":1,"price":2}]})") << schema;
        // The version must be a JSON integer. 2.0 is a floating-point value and is refused
        // although it is whole.
        QTest::newRow("version 2.0")
            << QByteArray(R"({"id":"d","tool":"ray","geometryVersion":2.0,"anchors":[],"levels":[]})") << schema;
        QTest::newRow("time levels of text")
            << QByteArray(R"({"id":"d","tool":"ray","anchors":[],"levels":[],"timeLevels":["1"]})") << schema;
        QTest::newRow("anchor not an object")
            << QByteArray(R"({"id":"d","tool":"ray","anchors":[1],"levels":[]})") << schema;
        QTest::newRow("numeric id") << QByteArray(R"({"id":7,"tool":"ray","anchors":[],"levels":[]})") << schema;
        QTest::newRow("switch of text")
            << QByteArray(R"({"id":"d","tool":"ray","anchors":[],"levels":[],"visible":"yes"})") << schema;
        QTest::newRow("gann scale of text")
            << QByteArray(R"({"id":"d","tool":"ray","anchors":[],"levels":[],"gannPricePerBar":"1"})") << schema;
        // A missing price and a null time give the same message, and it differs from the one for
        // an anchor that isn't an object at all.
        QTest::newRow("anchor without price")
            << QByteArray(R"({"id":"d","tool":"ray","anchors":[{"time":60}],"levels":[]})")
            << QStringLiteral("format: Finite time and price required");
        QTest::newRow("anchor with null time")
            << QByteArray(R"({"id":"d","tool":"ray","anchors":[{"time":null,"price":1}],"levels":[]})")
            << QStringLiteral("format: Finite time and price required");
        // A wrong type in text or lineWidth names the key in a "type" refusal, while a wrong type
        // in id, visible or gannPricePerBar counts as a schema difference.
        QTest::newRow("text of a number")
            << QByteArray(R"({"id":"d","tool":"ray","anchors":[{"time":1,"price":2}],"levels":[],"text":5})")
            << QStringLiteral("type: Expected a text for \"text\"");
        QTest::newRow("line width of text")
            << QByteArray(R"({"id":"d","tool":"ray","anchors":[{"time":1,"price":2}],"levels":[],"lineWidth":"2"})")
            << QStringLiteral("type: Expected a number for \"lineWidth\"");
        // The settings are checked even for a ray, which doesn't use them, so a bad block can't
        // slip by on a tool that would ignore it.
        QTest::newRow("bad volume settings on a plain tool")
            << QByteArray(R"({"id":"d","tool":"ray","anchors":[{"time":1,"price":2}],"levels":[])"
                          R"(,"volumeSettings":{"schema":2}})")
            << QStringLiteral("format: Volume settings schema differs");
        QTest::newRow("no anchor") << QByteArray(R"({"id":"d","tool":"ray","anchors":[],"levels":[]})")
                                   << QStringLiteral("argument: Invalid bounded drawing");
        QTest::newRow("version 3")
            << QByteArray(R"({"id":"d","tool":"ray","geometryVersion":3,"anchors":[{"time":1,"price":2}],"levels":[]})")
            << QStringLiteral("argument: Invalid bounded drawing");
        // This is 2^64 - 1, the largest unsigned 64-bit integer. It passes as an integer, so it
        // must reach the bounds and be refused like version 3, without wrapping round to a valid
        // version.
        QTest::newRow("huge version")
            << QByteArray(R"({"id":"d","tool":"ray","geometryVersion":18446744073709551615)"
                          R"(,"anchors":[{"time":1,"price":2}],"levels":[]})")
            << QStringLiteral("argument: Invalid bounded drawing");
        QTest::newRow("unknown keys ignored")
            << QByteArray(R"({"id":"d","tool":"ray","anchors":[{"time":1,"price":2}],"levels":[],"extra":{}})")
            << QStringLiteral("built");
    }

    void readRefusals()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, expected);
        QCOMPARE(chartRefusal([&] { return readText(json); }), expected);
    }

    void missingBackgroundFollowsToolAndVersion_data()
    {
        // The version is kept as text so that an empty string can mean that the key is left out.
        // With a missing key or version 1 the gannbox reads as having a background; at version 2
        // gannbox and fib_retracement lose it, but trend_line doesn't.
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("background");
        QTest::newRow("gannbox, no version") << u"gannbox"_s << u""_s << true;
        QTest::newRow("gannbox, version 1") << u"gannbox"_s << u"1"_s << true;
        QTest::newRow("gannbox, version 2") << u"gannbox"_s << u"2"_s << false;
        QTest::newRow("fib_retracement, version 2") << u"fib_retracement"_s << u"2"_s << false;
        QTest::newRow("trend_line, version 2") << u"trend_line"_s << u"2"_s << true;
    }

    void missingBackgroundFollowsToolAndVersion()
    {
        QFETCH(QString, tool);
        QFETCH(QString, version);
        QFETCH(bool, background);
        // The object is left open here so that the version can be appended; the closing brace is
        // added when the text is read.
        QByteArray json = QByteArray(R"({"id":"d","tool":)") + '"' + tool.toUtf8() + '"' + R"(,"anchors":[{"time":1,"price":2}],"levels":[])";
        if (!version.isEmpty()) {
            json += R"(,"geometryVersion":)" + version.toUtf8();
        }
        QCOMPARE(readText(json + "}")->showBackground(), background);
    }

    void writesKeysInOrder()
    {
        const NativeDrawingRef gann =
            NativeDrawing::create(u"g"_s, u"gannbox_fixed"_s, {NativeAnchor(0, 1), NativeAnchor(600, 2)},
                                  {.levels = QList<double>{1}, .lineWidth = 2, .gannPricePerBar = 0.5,
                                   .barIntervalSeconds = 300});
        // Comparing the whole text pins key order and number format. Measures are written as
        // doubles, such as 2.0, but the version as a bare 2, which matters because the reader
        // refuses 2.0 there. Levels given alone also appear as timeLevels.
        QCOMPARE(encodeJson(gann->toJson()),
                 QByteArray(R"({"geometryVersion":2,"id":"g","tool":"gannbox_fixed")"
                            R"(,"anchors":[{"time":0.0,"price":1.0},{"time":600.0,"price":2.0}],"text":"")"
                            R"(,"color":"#5679ef","lineWidth":2.0,"textSize":14.0,"fillOpacity":0.12,"levels":[1.0])"
                            R"(,"timeLevels":[1.0],"closed":false,"arrowStart":false,"arrowEnd":false)"
                            R"(,"extendLeft":false,"extendRight":false,"reverse":false,"showBackground":true)"
                            R"(,"showFan":true,"showArcs":true,"showRatios":true,"fullCircles":false,"showGrid":false)"
                            R"(,"gannPricePerBar":0.5,"barIntervalSeconds":300.0,"visible":true,"locked":false)"
                            R"(,"showLabels":true,"dashed":false})"));

        // On a volume tool the settings are the first key, ahead of the version; on other tools
        // the key is absent.
        const Json profile = NativeDrawing::create(u"v"_s, u"fixed_range_volume_profile"_s, anchors(2))->toJson();
        QCOMPARE(QString::fromStdString(profile.begin().key()), QStringLiteral("volumeSettings"));
        QVERIFY(!line()->toJson().contains("volumeSettings"));

        // Read back, a non-volume drawing writes the same text.
        const QByteArray text = encodeJson(gann->toJson());
        // The written text holds the values that create filled in, so the reader's different
        // defaults for missing keys don't come into play.
        QCOMPARE(encodeJson(NativeDrawing::read(decodeJson(text))->toJson()), text);
        // The unset pocLineWidth has to survive the round trip as well: if it came back as a
        // default width, the second text would differ.
        const NativeDrawingRef styled = NativeDrawing::create(
            u"s"_s, u"anchored_vwap"_s, anchors(1),
            {.volumeSettings = NativeVolumeDrawingSettings({.rows = 40, .pocLineWidth = std::nullopt})});
        const QByteArray styledText = encodeJson(styled->toJson());
        QCOMPARE(encodeJson(NativeDrawing::read(decodeJson(styledText))->toJson()), styledText);
    }

    void copyWithKeepsWhatItIsNotGiven()
    {
        const NativeDrawingRef gann = NativeDrawing::create(u"g"_s, u"gannbox"_s, anchors(2),
                                                            {.gannPricePerBar = 1, .barIntervalSeconds = 60});
        // The clear flag wins over a price per bar given in the same call, and it leaves the bar
        // interval at 60.
        const NativeDrawingRef cleared = gann->copyWith({.clearGannScale = true, .gannPricePerBar = 2});
        QVERIFY(!cleared->gannPricePerBar());
        QCOMPARE(cleared->barIntervalSeconds(), std::optional<double>(60));

        // In a copy, new levels replace only the levels. The time levels stay as they were, unlike
        // in a new drawing, where levels given alone set both.
        const NativeDrawingRef relevelled = gann->copyWith({.levels = QList<double>{0.5}});
        QCOMPARE(relevelled->levels(), QList<double>{0.5});
        QCOMPARE(relevelled->timeLevels(), nativeDrawingDefaultLevels(u"gannbox"));

        // A path read without an arrow keeps it off through a copy.
        const NativeDrawingRef path =
            readText(R"({"id":"p","tool":"path","anchors":[{"time":1,"price":2}],"levels":[]})");
        QVERIFY(!path->copyWith({.text = QStringLiteral("x")})->arrowEnd());

        // A copy passes the same bounds as a new drawing, so a width of 13, above the limit of 12,
        // is refused. The original must still have its width of 1.5 afterwards.
        QCOMPARE(chartRefusal([&] { return line()->copyWith({.lineWidth = 13}); }),
                 QStringLiteral("argument: Invalid bounded drawing"));
        const NativeDrawingRef original = line();
        QVERIFY_THROWS_EXCEPTION(ChartArgumentError, original->copyWith({.lineWidth = 13}));
        QCOMPARE(original->lineWidth(), 1.5);
    }

    void geometryUpgrade()
    {
        const QList<NativeAnchor> abc = anchors(3);
        const NativeDrawingRef curve = NativeDrawing::create(u"c"_s, u"curve"_s, abc, {.geometryVersion = 1});
        // The upgrade moves the second of three anchors to the end and turns the background off.
        // For the double curve below, the last of four anchors moves up to second place and the
        // middle two follow in their old order.
        const NativeDrawingRef upgraded = upgradeNativeDrawingGeometry(curve);
        QCOMPARE(upgraded->geometryVersion(), 2);
        QVERIFY(!upgraded->showBackground());
        QCOMPARE(upgraded->anchors(), (QList<NativeAnchor>{abc[0], abc[2], abc[1]}));

        const QList<NativeAnchor> abcd = anchors(4);
        const NativeDrawingRef doubleCurve =
            upgradeNativeDrawingGeometry(NativeDrawing::create(u"c"_s, u"double_curve"_s, abcd, {.geometryVersion = 1}));
        QCOMPARE(doubleCurve->anchors(), (QList<NativeAnchor>{abcd[0], abcd[3], abcd[1], abcd[2]}));

        // Version 1 places the levels as a reversed version 2 drawing does, so the upgrade turns
        // reverse on to keep them where they were.
        const NativeDrawingRef fib = NativeDrawing::create(u"f"_s, u"fib_retracement"_s, anchors(2), {.geometryVersion = 1});
        QVERIFY(upgradeNativeDrawingGeometry(fib)->reverse());

        // Needing an upgrade and getting one are separate answers: this gannbox reports the need,
        // yet the upgrade returns it unchanged.
        const NativeDrawingRef gannbox = NativeDrawing::create(u"g"_s, u"gannbox"_s, anchors(2), {.geometryVersion = 1});
        QVERIFY(nativeDrawingNeedsGeometryUpgrade(*gannbox));
        QCOMPARE(upgradeNativeDrawingGeometry(gannbox), gannbox);

        // The anchor count decides for a pitchfan. With two anchors it comes back unchanged; with
        // three it reports no need but still moves to version 2 when asked, with its anchors kept.
        const NativeDrawingRef pitchfan2 = NativeDrawing::create(u"p"_s, u"pitchfan"_s, anchors(2), {.geometryVersion = 1});
        QCOMPARE(upgradeNativeDrawingGeometry(pitchfan2), pitchfan2);
        const NativeDrawingRef pitchfan3 = NativeDrawing::create(u"p"_s, u"pitchfan"_s, abc, {.geometryVersion = 1});
        QVERIFY(!nativeDrawingNeedsGeometryUpgrade(*pitchfan3));
        QCOMPARE(upgradeNativeDrawingGeometry(pitchfan3)->geometryVersion(), 2);
        QCOMPARE(upgradeNativeDrawingGeometry(pitchfan3)->anchors(), abc);

        const NativeDrawingRef trend = line({.geometryVersion = 1});
        const NativeDrawingRef trend2 = upgradeNativeDrawingGeometry(trend);
        // For a trend line only the version may change. Setting it back to 1 in the new JSON must
        // therefore give exactly the old text.
        Json before = trend->toJson();
        Json after = trend2->toJson();
        QCOMPARE(after["geometryVersion"], Json(2));
        after["geometryVersion"] = 1;
        QCOMPARE(encodeJson(after), encodeJson(before));
        // Upgrading a version 2 drawing changes nothing, so the call can be repeated.
        QCOMPARE(upgradeNativeDrawingGeometry(trend2), trend2);
    }

    void smallTests()
    {
        // The tool name alone isn't enough for a position: it also needs its third anchor. A
        // circle isn't a box drawing, though an ellipse is.
        QVERIFY(isNativePositionDrawing(*NativeDrawing::create(u"l"_s, u"long_position"_s, anchors(3))));
        QVERIFY(!isNativePositionDrawing(*NativeDrawing::create(u"l"_s, u"long_position"_s, anchors(2))));
        QVERIFY(isNativeBoxDrawing(*NativeDrawing::create(u"r"_s, u"ellipse"_s, anchors(2))));
        QVERIFY(!isNativeBoxDrawing(*NativeDrawing::create(u"r"_s, u"circle"_s, anchors(2))));
    }

    void effectiveAnchors()
    {
        const QList<NativeAnchor> two{NativeAnchor(0, 100), NativeAnchor(600, 110)};
        // The missing third anchor of a pitchfan takes the time of the second and the price
        // halfway between the two: (100 + 110) / 2 = 105.
        QCOMPARE(times(nativePitchfanDrawingAnchors(*NativeDrawing::create(u"p"_s, u"pitchfan"_s, two))),
                 (QList<double>{0, 100, 600, 110, 600, 105}));
        // For a projection the added anchor goes in the middle, at the second anchor's time and
        // the first one's price. Three given anchors are returned as they are.
        QCOMPARE(times(nativeSectorDrawingAnchors(*NativeDrawing::create(u"s"_s, u"projection"_s, two))),
                 (QList<double>{0, 100, 600, 100, 600, 110}));
        const QList<NativeAnchor> three = anchors(3);
        QCOMPARE(nativePitchfanDrawingAnchors(*NativeDrawing::create(u"p"_s, u"pitchfan"_s, three)), three);
        QCOMPARE(nativeSectorDrawingAnchors(*NativeDrawing::create(u"s"_s, u"projection"_s, three)), three);
        QCOMPARE(nativeGannDrawingAnchors(*NativeDrawing::create(u"g"_s, u"gannbox"_s, two)), two);

        // 1500 s at 300 s a bar, second price lower: 5 bars of 0.5 below.
        const NativeDrawingRef falling = NativeDrawing::create(
            u"g"_s, u"gannbox_fixed"_s, {NativeAnchor(0, 100), NativeAnchor(1500, 90)},
            {.gannPricePerBar = 0.5, .barIntervalSeconds = 300});
        // The price comes out as 100 - 5 × 0.5 = 97.5. The second anchor's own price of 90 only
        // sets the direction.
        QCOMPARE(times(nativeGannDrawingAnchors(*falling)), (QList<double>{0, 100, 1500, 97.5}));

        // Across a weekend the chart's bar index counts 3 bars where the clock counts hundreds.
        const double friday = 1700000000;
        const double monday = friday + 3 * 86400;
        const NativeDrawingRef weekend = NativeDrawing::create(
            u"g"_s, u"gannbox_fixed"_s, {NativeAnchor(friday, 50), NativeAnchor(monday, 60)},
            {.gannPricePerBar = 2, .barIntervalSeconds = 3600});
        // By the clock, three days are 72 bars of 3600 s, which would give 50 + 72 × 2 = 194. The
        // index function makes it 13 - 10 = 3 bars, so the price is 50 + 3 × 2 = 56.
        const auto barIndex = [&](double time) { return time < monday ? 10.0 : 13.0; };
        QCOMPARE(nativeGannDrawingAnchors(*weekend, barIndex).at(1).price(), 56.0);
    }
};

} // namespace

// The Q_OBJECT class is declared in this source file, so its moc output must be included here,
// after the class, for the test to link.
VELK_TEST_GUILESS_MAIN(TestDrawings)
#include "test_drawings.moc"
