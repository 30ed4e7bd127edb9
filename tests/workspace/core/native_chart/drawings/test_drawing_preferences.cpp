/*
 * Pins down what drawing preferences accept and how they are stored: the tool catalogue, the
 * toolbar palette and the volume drawing settings. The table-driven slots change one thing in
 * otherwise valid input and compare the text from chartRefusal, which is "built" on success and
 * otherwise the kind of error with its message. The value slots then check defaults, fallbacks and
 * the written JSON, and read that JSON back to show that nothing is lost. Palette rows draw their
 * tool ids from the catalogue, so its order and size matter to them as well.
 */
#include "tests/support/test_main.h"
#include "tests/workspace/core/native_chart/chart_text_checks.h"
#include "workspace/core/models/json.h"
#include "workspace/core/native_chart/drawings/drawing_palette.h"
#include "workspace/core/native_chart/drawings/drawing_tools.h"
#include "workspace/core/native_chart/profiles/volume_drawing.h"
#include "workspace/core/native_chart/series/chart_errors.h"

#include <QSet>
#include <QtTest>

using velk::Json;
using velk::models::decodeJson;
using velk::models::encodeJson;
using namespace velk::workspace;
using velk::testing::chartRefusal;
using namespace Qt::Literals::StringLiterals;

namespace {

class TestDrawingPreferences : public QObject {
    Q_OBJECT

    static QList<QString> catalogueIds()
    {
        // Ids come out in group order and then tool order, which is what lets the callers speak of
        // the last id or the first 48.
        QList<QString> ids;
        for (const NativeDrawingToolGroup& group : nativeDrawingToolGroups) {
            for (const NativeDrawingTool& tool : group.tools) {
                ids.append(tool.id.toString());
            }
        }
        return ids;
    }

    // A complete, valid palette object. Rows start from it so that a refusal can be put down to
    // the one key they change.
    static Json paletteJson() { return NativeDrawingPalette().toJson(); }

private Q_SLOTS:
    void catalogue()
    {
        const QList<QString> ids = catalogueIds();
        QCOMPARE(ids.size(), 78);
        // A set drops duplicates, so the same size as the list proves that the 78 ids are
        // distinct.
        QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), 78);
        QCOMPARE(nativeDrawingToolGroups.front().name, u"Lines");
        QCOMPARE(nativeDrawingToolGroups.back().name, u"Measure & plan");
        QCOMPARE(ids.last(), QStringLiteral("sine_line"));
        int freehand = 0;
        int open = 0;
        for (const NativeDrawingToolGroup& group : nativeDrawingToolGroups) {
            for (const NativeDrawingTool& tool : group.tools) {
                freehand += tool.freehand ? 1 : 0;
                open += tool.anchorCount == 0 ? 1 : 0;
                // The lookup by id has to agree with the flag in the table for each tool, not just
                // for the two freehand ones.
                QCOMPARE(isNativeFreehandTool(tool.id), tool.freehand);
            }
        }
        QCOMPARE(freehand, 2);
        QCOMPARE(open, 4);

        const NativeDrawingTool& drives = nativeDrawingTool(u"3divers_pattern");
        QCOMPARE(drives.label, u"Three drives pattern");
        QCOMPARE(drives.anchorCount, 7);
        QCOMPARE(nativeDrawingTool(u"fib_trend_ext").label, u"Trend-based Fibonacci extension");
        // An unknown id throws here, whereas the default line width below falls back to 1.5 for
        // the same id.
        QVERIFY_THROWS_EXCEPTION(ChartStateError, nativeDrawingTool(u"emoji"));

        QCOMPARE(nativeDrawingDefaultLineWidth(u"highlighter"), 12.0);
        QCOMPARE(nativeDrawingDefaultLineWidth(u"brush"), 3.0);
        QCOMPARE(nativeDrawingDefaultLineWidth(u"trend_line"), 1.5);
        QCOMPARE(nativeDrawingDefaultLineWidth(u"emoji"), 1.5);
    }

    void paletteFavourites_data()
    {
        QTest::addColumn<QList<QString>>("favorites");
        QTest::addColumn<bool>("builds");
        const QList<QString> ids = catalogueIds();
        // 48 favourites is the upper limit and still builds. The 49 in the next row are all valid
        // and distinct, so only their number can refuse them.
        QTest::newRow("48 catalogue ids") << ids.mid(0, 48) << true;
        QTest::newRow("49 catalogue ids") << ids.mid(0, 49) << false;
        // Both ids exist in the catalogue; the repeat of ray alone causes the refusal.
        QTest::newRow("ray twice") << QList<QString>{u"ray"_s, u"trend_line"_s, u"ray"_s} << false;
        QTest::newRow("emoji") << QList<QString>{u"ray"_s, u"emoji"_s} << false;
        // An empty list is a valid choice and is not replaced by the default favourites.
        QTest::newRow("none") << QList<QString>{} << true;
    }

    void paletteFavourites()
    {
        QFETCH(QList<QString>, favorites);
        QFETCH(bool, builds);
        const QString expected = builds ? QStringLiteral("built")
                                        : QStringLiteral("format: Invalid drawing toolbar preferences");
        // The constructor, copyWith and read must enforce the same rules with the same message, so
        // the palette cannot be brought into an invalid state by one route that another refuses.
        QCOMPARE(chartRefusal([&] { return NativeDrawingPalette({.favorites = favorites}); }), expected);
        QCOMPARE(chartRefusal([&] { return NativeDrawingPalette().copyWith({.favorites = favorites}); }), expected);
        Json json = paletteJson();
        json["favorites"] = Json::array();
        for (const QString& id : favorites) {
            json["favorites"].push_back(id.toStdString());
        }
        QCOMPARE(chartRefusal([&] { return NativeDrawingPalette::read(json); }), expected);
    }

    void paletteRead_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("reads");
        // An empty value tells the test to remove the key. Known keys are required, even though
        // null in place of the whole object gives the defaults.
        QTest::newRow("no magnet") << QByteArray("magnet") << QByteArray() << false;
        QTest::newRow("no floatingY") << QByteArray("floatingY") << QByteArray() << false;
        QTest::newRow("magnet of text") << QByteArray("magnet") << QByteArray("\"true\"") << false;
        // Whole numbers are accepted for the position although it is stored as a fraction, and
        // both ends of the range 0 to 1 are included.
        QTest::newRow("floatingX integer 1") << QByteArray("floatingX") << QByteArray("1") << true;
        QTest::newRow("floatingY integer 0") << QByteArray("floatingY") << QByteArray("0") << true;
        QTest::newRow("floatingX 1.01") << QByteArray("floatingX") << QByteArray("1.01") << false;
        QTest::newRow("favourite of a number") << QByteArray("favorites") << QByteArray("[1]") << false;
        // Unknown keys are ignored and do not lead to a refusal.
        QTest::newRow("unknown key") << QByteArray("colour") << QByteArray("1") << true;
    }

    void paletteRead()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, value);
        QFETCH(bool, reads);
        Json json = paletteJson();
        // Erasing the key is different from setting it to null: this branch tests a missing key,
        // the other one a key with a wrong or borderline value.
        if (value.isEmpty()) {
            json.erase(key.toStdString());
        } else {
            json[key.toStdString()] = decodeJson(value);
        }
        QCOMPARE(chartRefusal([&] { return NativeDrawingPalette::read(json); }),
                 reads ? QStringLiteral("built") : QStringLiteral("format: Invalid drawing toolbar preferences"));
    }

    void paletteValues()
    {
        // JSON null stands for no stored preferences and yields the defaults.
        const NativeDrawingPalette defaults = NativeDrawingPalette::read(Json(nullptr));
        QCOMPARE(defaults.favorites().size(), 6);
        QCOMPARE(defaults.favorites().last(), QStringLiteral("long_position"));
        QCOMPARE(defaults.floatingX(), 0.48);
        QCOMPARE(defaults.floatingY(), 0.035);
        QVERIFY(defaults.showDrawings() && defaults.showFavorites() && !defaults.magnet());

        const NativeDrawingPalette moved({.showFavorites = false, .floatingX = 0.2});
        // copyWith replaces only the fields it is given, so the 0.2 position and the hidden
        // favourites must survive this second change.
        const NativeDrawingPalette hidden = moved.copyWith({.hideDrawings = true});
        QVERIFY(hidden.hideDrawings());
        QCOMPARE(hidden.floatingX(), 0.2);
        QVERIFY(!hidden.showFavorites());

        // Compares the exact bytes, so key order and number formatting are part of the check:
        // renaming, adding or moving a key breaks it.
        QCOMPARE(encodeJson(hidden.toJson()),
                 QByteArray(R"({"favorites":["trend_line","horizontal_line","vertical_line","rectangle")"
                            R"(,"fib_retracement","long_position"],"showDrawings":true,"showFavorites":false)"
                            R"(,"magnet":false,"stayInDrawingMode":false,"lockDrawings":false,"hideDrawings":true)"
                            R"(,"floatingX":0.2,"floatingY":0.035})"));
        QCOMPARE(NativeDrawingPalette::read(decodeJson(encodeJson(hidden.toJson()))), hidden);
    }

    void volumeStyleRead_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("expected");
        const QString invalid = QStringLiteral("format: Invalid volume drawing settings");
        const QString schema = QStringLiteral("format: Volume settings schema differs");
        // The schema is checked before anything else, so a wrong number, a missing key and a value
        // that is no object share this one message, and the other fields do not come into play.
        QTest::newRow("schema 2") << QByteArray(R"({"schema":2})") << schema;
        QTest::newRow("no schema") << QByteArray(R"({"rows":2})") << schema;
        QTest::newRow("not an object") << QByteArray("[1]") << schema;
        QTest::newRow("rows 501") << QByteArray(R"({"schema":1,"rows":501})") << invalid;
        // The JSON type counts as well as the value: 24.0 is whole but written as a floating-point
        // number, and rows takes integers only.
        QTest::newRow("rows 24.0") << QByteArray(R"({"schema":1,"rows":24.0})") << invalid;
        // The font limit of 48 is inclusive; 49 in the next row is the first whole size above it.
        QTest::newRow("font 48") << QByteArray(R"({"schema":1,"valuesFontSize":48})") << QStringLiteral("built");
        QTest::newRow("font 49") << QByteArray(R"({"schema":1,"valuesFontSize":49})") << invalid;
        QTest::newRow("width 0.5") << QByteArray(R"({"schema":1,"widthPercent":0.5})") << invalid;
        // Exactly three multipliers are expected, one for each band, and a shorter list is not
        // filled up with defaults. The upper bound of 100 is inclusive, as the next two rows show.
        QTest::newRow("two multipliers") << QByteArray(R"({"schema":1,"bandMultipliers":[1,2]})") << invalid;
        QTest::newRow("multiplier 100") << QByteArray(R"({"schema":1,"bandMultipliers":[1,2,100]})")
                                        << QStringLiteral("built");
        QTest::newRow("multiplier 100.5") << QByteArray(R"({"schema":1,"bandMultipliers":[1,2,100.5]})") << invalid;
        QTest::newRow("band switch of a number") << QByteArray(R"({"schema":1,"bandEnabled":[1,0,0]})") << invalid;
        QTest::newRow("box colour of a number") << QByteArray(R"({"schema":1,"boxColor":5})") << invalid;
        QTest::newRow("line style wavy") << QByteArray(R"({"schema":1,"pocLineStyle":"wavy"})") << invalid;
        // A key set to null is refused, although leaving the key out altogether is accepted.
        QTest::newRow("null show flag") << QByteArray(R"({"schema":1,"showPoc":null})") << invalid;
        // This is the largest unsigned 64-bit integer, 2^64 - 1. Narrowed to a signed type it
        // would turn into -1, so the range check has to see the full value.
        QTest::newRow("huge rows") << QByteArray(R"({"schema":1,"rows":18446744073709551615})") << invalid;
    }

    void volumeStyleRead()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, expected);
        QCOMPARE(chartRefusal([&] { return NativeVolumeDrawingSettings::read(decodeJson(json)); }), expected);
    }

    void volumeStyleValues()
    {
        const NativeVolumeDrawingSettings defaults = NativeVolumeDrawingSettings::read(Json(nullptr));
        QCOMPARE(defaults, NativeVolumeDrawingSettings());
        const Json written = defaults.toJson();
        QCOMPARE(written.size(), std::size_t(40));
        // With sorted keys bandOpacity would come before schema. Finding schema first and
        // bandOpacity last shows that the object keeps the order of insertion.
        QCOMPARE(QString::fromStdString(written.begin().key()), QStringLiteral("schema"));
        QCOMPARE(QString::fromStdString((--written.end()).key()), QStringLiteral("bandOpacity"));
        // The writer has to keep these number types apart, because read refuses a floating-point
        // rows value.
        QVERIFY(written["rows"].is_number_integer() && written["valuesFontSize"].is_number_float());

        // Only the schema: the input-only keys are empty, the fallback colours are their defaults.
        const NativeVolumeDrawingSettings bare = NativeVolumeDrawingSettings::read(decodeJson(R"({"schema":1})"));
        QVERIFY(!bare.boxOpacity() && !bare.pocLineWidth() && !bare.valLineStyle());
        QCOMPARE(bare.valueUpColor(), defaults.valueUpColor());
        QCOMPARE(bare.vahColor(), defaults.vahColor());

        const NativeVolumeDrawingSettings up =
            NativeVolumeDrawingSettings::read(decodeJson("{\"schema\":1,\"upColor\":\"#112233\"}"));
        // A given upColor also becomes the value-up colour and the box colour when those have no
        // key of their own, while the value-down colour keeps its default.
        QCOMPARE(up.valueUpColor(), QStringLiteral("#112233"));
        QCOMPARE(up.boxColor(), QStringLiteral("#112233"));
        QCOMPARE(up.valueDownColor(), QStringLiteral("#ec407a"));

        // Written and read again, empty fields included.
        for (const NativeVolumeDrawingSettings& settings : {defaults, bare, up}) {
            QCOMPARE(NativeVolumeDrawingSettings::read(decodeJson(encodeJson(settings.toJson()))), settings);
        }

        // The constructor reports an argument error with a text of its own, unlike read, which
        // reports a format error for the same size of 49.
        QCOMPARE(chartRefusal([] { return NativeVolumeDrawingSettings({.valuesFontSize = 49}); }),
                 QStringLiteral("argument: Invalid bounded volume drawing settings"));
        // Colour names are not accepted: the first two entries are valid hex colours, so "red" is
        // what fails the list.
        QCOMPARE(chartRefusal([] { return NativeVolumeDrawingSettings({.bandColors = {u"#000000"_s, u"#111111"_s, u"red"_s}}); }),
                 QStringLiteral("argument: Invalid bounded volume drawing settings"));
    }
};

} // namespace

VELK_TEST_GUILESS_MAIN(TestDrawingPreferences)
#include "test_drawing_preferences.moc"
