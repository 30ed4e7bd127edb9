/*
 * Builds, checks, reads, writes and converts chart drawings, which are immutable once made. Stored
 * JSON enters through read, which checks types, fills gaps with the defaults for stored drawings
 * and hands the result to create; copyWith fills a complete set of options from the current
 * drawing and ends in create as well. Both therefore pass through the constructor, where the
 * ranges are checked. Among the free functions, one supplies default levels, two handle the step
 * from geometry version 1 to 2, and the rest classify a drawing or derive its effective anchors
 * without changing what it stores.
 */
#include "workspace/core/native_chart/drawings/drawings.h"

#include "workspace/core/models/models.h"
#include "workspace/core/native_chart/series/chart_errors.h"
#include "workspace/core/native_chart/series/chart_values.h"
#include "workspace/core/native_chart/series/study_json.h"

#include <array>
#include <cmath>
#include <string_view>

namespace velk::workspace {

namespace drawings_detail {

// The size limits are qsizetype like the sizes Qt returns, which keeps the comparisons signed.
constexpr qsizetype maxDrawingAnchors = 2048;
// Applies to the levels and to the time levels separately, so a drawing may hold 64 of both.
constexpr qsizetype maxDrawingLevels = 64;
// Limits the drawing id as well as the tool id.
constexpr qsizetype maxDrawingNameUnits = 100;
// Counted in UTF-16 units as QString::size does, so a character outside the basic plane, such as
// most emoji, uses two.
constexpr qsizetype maxDrawingTextUnits = 2000;

const QString invalidDrawing = QStringLiteral("Invalid bounded drawing");

// Tools that keep a geometry of their own while at version 1.
constexpr std::array<std::u16string_view, 13> legacyGeometryTools = {
    u"gannbox",        u"gannbox_square",       u"gannbox_fixed",        u"gannbox_fan",
    u"fib_circles",    u"fib_speed_resist_arcs", u"fib_spiral",          u"fib_speed_resist_fan",
    u"fib_timezone",   u"fib_trend_time",        u"fib_trend_ext",       u"pitchfan",
    u"projection"};

// Looks at the id alone. Callers add the version test themselves: read asks about version 2 to
// pick the background default, nativeDrawingNeedsGeometryUpgrade about version 1.
bool legacyGeometryTool(QStringView tool)
{
    for (const std::u16string_view item : legacyGeometryTools) {
        if (tool == QStringView(item.data(), qsizetype(item.size()))) {
            return true;
        }
    }
    return false;
}

// Decides whether toJson writes the volume settings. A new tool with such settings must be added
// here, or they are lost on saving.
bool volumeTool(QStringView tool)
{
    return tool == u"anchored_vwap" || tool == u"fixed_range_volume_profile" || tool == u"anchored_volume_profile";
}

// An empty list passes, and neither order nor duplicates are checked. The size is tested first, so
// an oversized list is refused without walking it.
bool levelsWithin(const QList<double>& levels)
{
    if (levels.size() > maxDrawingLevels) {
        return false;
    }
    for (const double level : levels) {
        if (!finiteWithin(level, -10'000, 10'000)) {
            return false;
        }
    }
    return true;
}

// Marked noreturn so that the checks in read can call it and let the code after them rely on the
// shape. It throws a format error, while a well-formed value outside its range ends in the
// constructor's argument error.
[[noreturn]] void refuseShape()
{
    throw ChartFormatError(QStringLiteral("Drawing schema differs"));
}

// An explicit null counts as absent, so an optional key may be stored as null without being a
// schema difference.
bool presentValue(const Json& value)
{
    return !value.is_null();
}

// Has to run before drawingLevels, whose conversion would otherwise meet a string and fail with
// the JSON library's own error. An empty array passes.
void requireNumbers(const Json& list)
{
    if (!list.is_array()) {
        refuseShape();
    }
    for (const Json& item : list) {
        if (!item.is_number()) {
            refuseShape();
        }
    }
}

// Expects a list that requireNumbers has accepted; integers become doubles.
QList<double> drawingLevels(const Json& list)
{
    QList<double> levels;
    levels.reserve(qsizetype(list.size()));
    for (const Json& item : list) {
        levels.append(item.get<double>());
    }
    return levels;
}

// A present, non-null option of the object, or `fallback`.
bool drawingSwitch(const Json& object, std::string_view key, bool fallback)
{
    // The conversion to bool relies on the type check read makes beforehand, so a new switch also
    // needs its key in that list.
    const Json& value = models::field(object, key);
    return value.is_null() ? fallback : value.get<bool>();
}

// Keeps "not stored" apart from zero: the constructor accepts an empty value but refuses 0 for
// both numbers read this way.
std::optional<double> drawingOptionalNumber(const Json& object, std::string_view key)
{
    const Json& value = models::field(object, key);
    return value.is_null() ? std::nullopt : std::optional<double>(value.get<double>());
}

// Unlike the switches, the type is not checked in advance by read; study_json::text deals with a
// value that is not a string.
QString drawingText(const Json& object, std::string_view key, const QString& fallback)
{
    const Json& value = models::field(object, key);
    return value.is_null() ? fallback : study_json::text(object, key);
}

double drawingNumber(const Json& object, std::string_view key, double fallback)
{
    const Json& value = models::field(object, key);
    return value.is_null() ? fallback : study_json::number(object, key);
}

// Starts from an explicit array because a default Json is null: an empty level list would then be
// saved as null, and read refuses "levels" that is not an array.
Json floatList(const QList<double>& values)
{
    Json list = Json::array();
    for (const double value : values) {
        list.push_back(value);
    }
    return list;
}

} // namespace drawings_detail

NativeAnchor NativeAnchor::read(const Json& value)
{
    const Json& time = models::field(value, "time");
    const Json& price = models::field(value, "price");
    // The type tests come first, since the conversions to double after them need a number.
    if (!time.is_number() || !price.is_number() || !std::isfinite(time.get<double>())
        || !std::isfinite(price.get<double>())) {
        throw ChartFormatError(QStringLiteral("Finite time and price required"));
    }
    return NativeAnchor(time.get<double>(), price.get<double>());
}

Json NativeAnchor::toJson() const
{
    Json json = Json::object();
    json["time"] = _time;
    json["price"] = _price;
    return json;
}

// Members are initialised in the order the class declares them, and _tool has to come before the
// levels, arrowEnd and showGrid, which read it; the parameter of the same name has been moved from
// by then. The levels are copied out of the options, not moved, because _timeLevels may still need
// them: with levels {0.5} and no time levels, both lists become {0.5}. The checks in the body run
// on the resolved values, so defaults are tested too.
NativeDrawing::NativeDrawing(QString id, QString tool, QList<NativeAnchor> anchors, NativeDrawingOptions o)
    : _volumeSettings(o.volumeSettings.value_or(NativeVolumeDrawingSettings()))
    , _id(std::move(id))
    , _tool(std::move(tool))
    , _text(std::move(o.text))
    , _color(std::move(o.color))
    , _anchors(std::move(anchors))
    , _levels(o.levels.value_or(nativeDrawingDefaultLevels(_tool)))
    , _timeLevels(o.timeLevels ? *o.timeLevels : o.levels ? *o.levels : nativeDrawingDefaultLevels(_tool))
    , _lineWidth(o.lineWidth)
    , _fillOpacity(o.fillOpacity)
    , _textSize(o.textSize)
    , _visible(o.visible)
    , _locked(o.locked)
    , _showLabels(o.showLabels)
    , _dashed(o.dashed)
    , _closed(o.closed)
    , _arrowStart(o.arrowStart)
    , _arrowEnd(o.arrowEnd.value_or(_tool == u"path"))
    , _extendLeft(o.extendLeft)
    , _extendRight(o.extendRight)
    , _reverse(o.reverse)
    , _showBackground(o.showBackground)
    , _showFan(o.showFan)
    , _showArcs(o.showArcs)
    , _showRatios(o.showRatios)
    , _fullCircles(o.fullCircles)
    , _showGrid(o.showGrid.value_or(_tool == u"fib_speed_resist_fan"))
    , _gannPricePerBar(o.gannPricePerBar)
    , _barIntervalSeconds(o.barIntervalSeconds)
    , _geometryVersion(o.geometryVersion)
{
    using namespace drawings_detail;
    // Needed here because NativeAnchor's own constructor accepts infinities and NaN; only its read
    // function tests for them.
    const auto anchorsFinite = [this] {
        for (const NativeAnchor& anchor : _anchors) {
            if (!std::isfinite(anchor.time()) || !std::isfinite(anchor.price())) {
                return false;
            }
        }
        return true;
    };
    // Accepts a tool id unknown to the catalogue and does not compare the anchor count with the
    // tool's; one to 2048 anchors will do. A Gann price per bar needs a bar interval beside it,
    // because nativeGannDrawingAnchors may divide by that interval, while an interval may stand
    // alone.
    const bool valid = !_id.isEmpty() && _id.size() <= maxDrawingNameUnits && !_tool.isEmpty()
        && _tool.size() <= maxDrawingNameUnits && (_geometryVersion == 1 || _geometryVersion == 2)
        && !_anchors.isEmpty() && _anchors.size() <= maxDrawingAnchors && anchorsFinite()
        && _text.size() <= maxDrawingTextUnits && isChartRgbColor(_color) && finiteWithin(_textSize, 8, 96)
        && finiteWithin(_lineWidth, 0.5, 12) && finiteWithin(_fillOpacity, 0, 1) && levelsWithin(_timeLevels)
        && (!_gannPricePerBar || (std::isfinite(*_gannPricePerBar) && *_gannPricePerBar > 0 && _barIntervalSeconds))
        && (!_barIntervalSeconds || (std::isfinite(*_barIntervalSeconds) && *_barIntervalSeconds > 0))
        && levelsWithin(_levels);
    // Throwing from the constructor means no half-valid drawing can be obtained, and copyWith
    // leaves its source untouched.
    if (!valid) {
        throw ChartArgumentError(invalidDrawing);
    }
}

NativeDrawingRef NativeDrawing::create(QString id, QString tool, QList<NativeAnchor> anchors,
                                       NativeDrawingOptions options)
{
    return std::make_shared<const NativeDrawing>(std::move(id), std::move(tool), std::move(anchors),
                                                 std::move(options));
}

// Works in two passes: the first tests JSON types, the second converts and fills in defaults. The
// id, tool, anchors and levels must be present; the other keys may be missing or null.
NativeDrawingRef NativeDrawing::read(const Json& value)
{
    using namespace drawings_detail;
    // The shape first: a wrong shape is a schema difference whatever else
    // the object holds.
    const Json& id = models::field(value, "id");
    const Json& tool = models::field(value, "tool");
    const Json& version = models::field(value, "geometryVersion");
    const Json& anchors = models::field(value, "anchors");
    const Json& levels = models::field(value, "levels");
    // The version must be stored as an integer, so 2 is accepted and 2.0 is a schema difference.
    if (!value.is_object() || !id.is_string() || !tool.is_string()
        || (!version.is_null() && !version.is_number_integer()) || !anchors.is_array()) {
        refuseShape();
    }
    // Tests just that the anchors are objects; their numbers are checked later by
    // NativeAnchor::read, which reports its own error.
    for (const Json& anchor : anchors) {
        if (!anchor.is_object()) {
            refuseShape();
        }
    }
    requireNumbers(levels);
    const Json& timeLevels = models::field(value, "timeLevels");
    if (presentValue(timeLevels)) {
        requireNumbers(timeLevels);
    }
    for (const std::string_view key : {"gannPricePerBar", "barIntervalSeconds"}) {
        const Json& item = models::field(value, key);
        if (presentValue(item) && !item.is_number()) {
            refuseShape();
        }
    }
    // Must name each key that drawingSwitch reads below, since that helper converts without a
    // test.
    for (const std::string_view key :
         {"visible", "locked", "showLabels", "dashed", "closed", "arrowStart", "arrowEnd", "extendLeft", "extendRight",
          "reverse", "showBackground", "showFan", "showArcs", "showRatios", "fullCircles", "showGrid"}) {
        const Json& item = models::field(value, key);
        if (presentValue(item) && !item.is_boolean()) {
            refuseShape();
        }
    }

    NativeDrawingOptions o;
    // Read whatever the tool is, yet toJson writes it back for the volume tools alone, so other
    // drawings drop it when saved again.
    o.volumeSettings = NativeVolumeDrawingSettings::read(models::field(value, "volumeSettings"));
    QList<NativeAnchor> points;
    points.reserve(qsizetype(anchors.size()));
    for (const Json& anchor : anchors) {
        points.append(NativeAnchor::read(anchor));
    }

    const QString toolId = models::qText(tool.get_ref<const std::string&>());
    // Beyond int, a version fails the bound all the same.
    const double wideVersion = version.is_null() ? 1 : version.get<double>();
    // Comparing as double avoids a wrap: 4294967298 cut to 32 bits would become 2 and pass, but
    // here it becomes 0, which the constructor refuses. A missing version counts as 1.
    o.geometryVersion = wideVersion == 1 || wideVersion == 2 ? int(wideVersion) : 0;
    o.text = drawingText(value, "text", QString());
    o.color = drawingText(value, "color", QStringLiteral("#5679ef"));
    o.lineWidth = drawingNumber(value, "lineWidth", 1.5);
    // A stored drawing without a text size reads as 11, not as the 14 of a new drawing.
    o.textSize = drawingNumber(value, "textSize", 11);
    o.fillOpacity = drawingNumber(value, "fillOpacity", 0.12);
    // Setting the levels explicitly keeps an empty stored list empty, where an unset option would
    // bring in the tool's defaults.
    o.levels = drawingLevels(levels);
    o.timeLevels = presentValue(timeLevels) ? drawingLevels(timeLevels) : *o.levels;
    // The fallbacks from here on describe stored drawings, not new ones. A stored "path" without
    // arrowEnd has no arrow and a stored "fib_speed_resist_fan" without showGrid has no grid,
    // although new ones get both.
    o.closed = drawingSwitch(value, "closed", false);
    o.arrowStart = drawingSwitch(value, "arrowStart", false);
    o.arrowEnd = drawingSwitch(value, "arrowEnd", false);
    o.extendLeft = drawingSwitch(value, "extendLeft", false);
    o.extendRight = drawingSwitch(value, "extendRight", false);
    o.reverse = drawingSwitch(value, "reverse", false);
    o.fullCircles = drawingSwitch(value, "fullCircles", false);
    o.showGrid = drawingSwitch(value, "showGrid", false);
    o.locked = drawingSwitch(value, "locked", false);
    o.dashed = drawingSwitch(value, "dashed", false);
    o.showFan = drawingSwitch(value, "showFan", true);
    o.showArcs = drawingSwitch(value, "showArcs", true);
    o.showRatios = drawingSwitch(value, "showRatios", true);
    o.visible = drawingSwitch(value, "visible", true);
    o.showLabels = drawingSwitch(value, "showLabels", true);
    // Version 2 of these tools draws without a background unless asked.
    const bool plainByDefault =
        (legacyGeometryTool(toolId) || toolId == u"fib_retracement") && o.geometryVersion == 2;
    // A stored value wins. Without one, a "gannbox" gets a background at version 1 but not at
    // version 2, and a "rectangle" gets one at either.
    o.showBackground = drawingSwitch(value, "showBackground", !plainByDefault);
    o.gannPricePerBar = drawingOptionalNumber(value, "gannPricePerBar");
    o.barIntervalSeconds = drawingOptionalNumber(value, "barIntervalSeconds");
    return create(models::qText(id.get_ref<const std::string&>()), toolId, std::move(points), std::move(o));
}

// Writes the resolved values instead of the options first given, so a saved drawing does not shift
// if the defaults for new drawings change.
Json NativeDrawing::toJson() const
{
    using namespace drawings_detail;
    Json json = Json::object();
    if (volumeTool(_tool)) {
        json["volumeSettings"] = _volumeSettings.toJson();
    }
    json["geometryVersion"] = _geometryVersion;
    json["id"] = models::jsonText(_id);
    json["tool"] = models::jsonText(_tool);
    Json anchors = Json::array();
    for (const NativeAnchor& anchor : _anchors) {
        anchors.push_back(anchor.toJson());
    }
    json["anchors"] = std::move(anchors);
    json["text"] = models::jsonText(_text);
    json["color"] = models::jsonText(_color);
    json["lineWidth"] = _lineWidth;
    json["textSize"] = _textSize;
    json["fillOpacity"] = _fillOpacity;
    json["levels"] = floatList(_levels);
    json["timeLevels"] = floatList(_timeLevels);
    json["closed"] = _closed;
    json["arrowStart"] = _arrowStart;
    json["arrowEnd"] = _arrowEnd;
    json["extendLeft"] = _extendLeft;
    json["extendRight"] = _extendRight;
    json["reverse"] = _reverse;
    json["showBackground"] = _showBackground;
    json["showFan"] = _showFan;
    json["showArcs"] = _showArcs;
    json["showRatios"] = _showRatios;
    json["fullCircles"] = _fullCircles;
    json["showGrid"] = _showGrid;
    // The two optional numbers are left out when empty, which read turns back into empty.
    if (_gannPricePerBar) {
        json["gannPricePerBar"] = *_gannPricePerBar;
    }
    if (_barIntervalSeconds) {
        json["barIntervalSeconds"] = *_barIntervalSeconds;
    }
    json["visible"] = _visible;
    json["locked"] = _locked;
    json["showLabels"] = _showLabels;
    json["dashed"] = _dashed;
    return json;
}

// Fills in each option that has a tool-dependent default, so the constructor cannot bring one
// back: a "path" whose end arrow was switched off stays without it. A new field must be added here
// too, or copies silently reset it. The stroke layout cache is not carried over, so the copy
// starts with an empty one.
NativeDrawingRef NativeDrawing::copyWith(const NativeDrawingChanges& c) const
{
    NativeDrawingOptions o;
    o.volumeSettings = c.volumeSettings.value_or(_volumeSettings);
    o.text = c.text.value_or(_text);
    o.color = c.color.value_or(_color);
    o.levels = c.levels.value_or(_levels);
    // New levels alone leave the time levels as they are.
    o.timeLevels = c.timeLevels.value_or(_timeLevels);
    o.lineWidth = c.lineWidth.value_or(_lineWidth);
    o.fillOpacity = c.fillOpacity.value_or(_fillOpacity);
    o.textSize = c.textSize.value_or(_textSize);
    o.visible = c.visible.value_or(_visible);
    o.locked = c.locked.value_or(_locked);
    o.showLabels = c.showLabels.value_or(_showLabels);
    o.dashed = c.dashed.value_or(_dashed);
    o.closed = c.closed.value_or(_closed);
    o.arrowStart = c.arrowStart.value_or(_arrowStart);
    o.arrowEnd = c.arrowEnd.value_or(_arrowEnd);
    o.extendLeft = c.extendLeft.value_or(_extendLeft);
    o.extendRight = c.extendRight.value_or(_extendRight);
    o.reverse = c.reverse.value_or(_reverse);
    o.showBackground = c.showBackground.value_or(_showBackground);
    o.showFan = c.showFan.value_or(_showFan);
    o.showArcs = c.showArcs.value_or(_showArcs);
    o.showRatios = c.showRatios.value_or(_showRatios);
    o.fullCircles = c.fullCircles.value_or(_fullCircles);
    o.showGrid = c.showGrid.value_or(_showGrid);
    // Clearing wins over a new value, and a new value wins over the present one. The bar interval
    // on the next line stays even when the scale is cleared.
    o.gannPricePerBar = c.clearGannScale ? std::nullopt : c.gannPricePerBar ? c.gannPricePerBar : _gannPricePerBar;
    o.barIntervalSeconds = c.barIntervalSeconds ? c.barIntervalSeconds : _barIntervalSeconds;
    o.geometryVersion = c.geometryVersion.value_or(_geometryVersion);
    return create(c.id.value_or(_id), _tool, c.anchors.value_or(_anchors), std::move(o));
}

// Used for new drawings whose levels were not given; read does not rely on it because stored
// levels are required. The lists must themselves satisfy levelsWithin, since the constructor
// checks them like given ones.
QList<double> nativeDrawingDefaultLevels(QStringView tool)
{
    // Fibonacci numbers, with the repeated 1 left out.
    if (tool == u"fib_timezone" || tool == u"fib_trend_time") {
        return {0, 1, 2, 3, 5, 8, 13, 21, 34};
    }
    // Symmetric around 1: the values below it are the inverses of those above, 0.125 for 8 and
    // 0.3333333333333333 for 3.
    if (tool == u"gannbox_fan") {
        return {0.125, 0.25, 0.3333333333333333, 0.5, 1, 2, 3, 4, 8};
    }
    if (tool == u"gannbox" || tool == u"gannbox_square") {
        return {0, 0.25, 0.5, 0.75, 1};
    }
    if (tool == u"gannbox_fixed") {
        return {0, 1, 2, 3, 4, 5};
    }
    if (tool == u"fib_speed_resist_fan") {
        return {0, 0.25, 0.382, 0.5, 0.618, 0.75};
    }
    if (tool == u"fib_circles" || tool == u"fib_speed_resist_arcs") {
        return {0.236, 0.382, 0.5, 0.618, 0.786, 1, 1.618, 2.618, 3.618, 4.236, 4.618};
    }
    if (tool == u"pitchfork" || tool == u"schiff_pitchfork" || tool == u"schiff_pitchfork_modified") {
        return {1};
    }
    if (tool == u"inside_pitchfork") {
        return {0.5, 1};
    }
    if (tool == u"pitchfan") {
        return {0.25, 0.382, 0.5, 0.618, 0.75, 1, 1.272, 1.5, 1.618, 2};
    }
    // Reached by the remaining tools, including ones like "trend_line" and ids outside the
    // catalogue.
    return {0, 0.236, 0.382, 0.5, 0.618, 0.786, 1, 1.272, 1.618, 2.618};
}

// True means the move to version 2 is not made automatically. A version 1 "gannbox" gives true
// with whatever anchors it has, a version 1 "pitchfan" with 3 anchors gives false.
bool nativeDrawingNeedsGeometryUpgrade(const NativeDrawing& drawing)
{
    const QString& tool = drawing.tool();
    if (drawing.geometryVersion() >= 2 || !drawings_detail::legacyGeometryTool(tool)) {
        return false;
    }
    return (tool != u"pitchfan" && tool != u"projection") || drawing.anchors().size() == 2;
}

// Needs a non-null reference. The early return makes a second call harmless, which matters because
// the steps below flip a flag or reorder anchors and would undo or scramble themselves if
// repeated.
NativeDrawingRef upgradeNativeDrawingGeometry(const NativeDrawingRef& drawing)
{
    if (drawing->geometryVersion() == 2 || nativeDrawingNeedsGeometryUpgrade(*drawing)) {
        return drawing;
    }
    const QString& tool = drawing->tool();
    const QList<NativeAnchor>& a = drawing->anchors();
    // The flag is inverted together with the version, so false becomes true; changing one without
    // the other would turn the drawing around.
    if (tool == u"fib_retracement") {
        return drawing->copyWith({.geometryVersion = 2, .reverse = !drawing->reverse()});
    }
    // The last anchor moves to second place: A, B, C becomes A, C, B. With another anchor count
    // the drawing falls through and just gets the new version.
    if (tool == u"curve" && a.size() == 3) {
        return drawing->copyWith(
            {.anchors = QList<NativeAnchor>{a[0], a[2], a[1]}, .geometryVersion = 2, .showBackground = false});
    }
    // Same idea with four points: A, B, C, D becomes A, D, B, C.
    if (tool == u"double_curve" && a.size() == 4) {
        return drawing->copyWith(
            {.anchors = QList<NativeAnchor>{a[0], a[3], a[1], a[2]}, .geometryVersion = 2, .showBackground = false});
    }
    return drawing->copyWith({.geometryVersion = 2});
}

// The catalogue lets the member place one point for these tools, so the count is tested as well as
// the id; a plan holding fewer anchors gives false.
bool isNativePositionDrawing(const NativeDrawing& drawing)
{
    return (drawing.tool() == u"long_position" || drawing.tool() == u"short_position")
        && drawing.anchors().size() == 3;
}

bool isNativeBoxDrawing(const NativeDrawing& drawing)
{
    return (drawing.tool() == u"rectangle" || drawing.tool() == u"ellipse") && drawing.anchors().size() == 2;
}

// Does not test the tool, so the caller must choose it for the right drawings. Anchors (0, 10) and
// (100, 20) gain (100, 15); a count other than 2 is returned as stored.
QList<NativeAnchor> nativePitchfanDrawingAnchors(const NativeDrawing& drawing)
{
    const QList<NativeAnchor>& a = drawing.anchors();
    if (a.size() != 2) {
        return a;
    }
    return {a[0], a[1], NativeAnchor(a[1].time(), (a[0].price() + a[1].price()) / 2)};
}

// Anchors (0, 10) and (100, 20) become (0, 10), (100, 10), (100, 20), so the stored second anchor
// moves to index 2. As above, the tool is not tested.
QList<NativeAnchor> nativeSectorDrawingAnchors(const NativeDrawing& drawing)
{
    const QList<NativeAnchor>& a = drawing.anchors();
    if (a.size() != 2) {
        return a;
    }
    return {a[0], NativeAnchor(a[1].time(), a[0].price()), a[1]};
}

// The stored second price decides just the direction. With anchors (0, 100) and (3600, 90), an
// interval of 60 and 0.5 per bar, 60 bars downwards give 100 - 30 = 70 in place of 90.
QList<NativeAnchor> nativeGannDrawingAnchors(const NativeDrawing& drawing,
                                             const std::function<double(double)>& barIndexAtTime)
{
    const QList<NativeAnchor>& a = drawing.anchors();
    // Without a fixed scale, or with a count other than 2, the stored anchors are used unchanged.
    if (a.size() != 2 || !drawing.gannPricePerBar() || !drawing.barIntervalSeconds()) {
        return a;
    }
    // Equal prices count as upwards.
    const double side = a[1].price() >= a[0].price() ? 1 : -1;
    // The distance is absolute, so a second anchor earlier in time works the same way. The
    // division cannot meet zero, because the constructor demands an interval above it.
    const double bars = barIndexAtTime ? std::abs(barIndexAtTime(a[1].time()) - barIndexAtTime(a[0].time()))
                                       : std::abs(a[1].time() - a[0].time()) / *drawing.barIntervalSeconds();
    return {a[0], NativeAnchor(a[1].time(), a[0].price() + side * bars * *drawing.gannPricePerBar())};
}

} // namespace velk::workspace
