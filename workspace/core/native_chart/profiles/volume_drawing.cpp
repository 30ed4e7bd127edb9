/*
 * Turns volume drawing options into settings known to be in bounds, and carries them to and from a
 * JSON map. The constructor is the single gate: it fills the fallback colours first and then runs
 * the bounds check, which relies on them being filled. Reading checks JSON types only, lays the
 * input over the defaults, and leaves ranges, allowed words and list lengths to the constructor. A
 * broken bound is an argument error from the constructor but a format error from reading, so
 * reading converts one into the other. Writing gives empty fields as null, which reading takes
 * back as empty.
 */
#include "workspace/core/native_chart/profiles/volume_drawing.h"

#include "workspace/core/models/models.h"
#include "workspace/core/native_chart/series/chart_errors.h"
#include "workspace/core/native_chart/series/chart_values.h"

#include <QStringList>

#include <array>
#include <string_view>

namespace velk::workspace {

namespace volume_drawing_detail {

// Thrown by the constructor as an argument error; the sentence below it is for the same broken
// bound, or a wrong type, met while reading JSON.
const QString invalidBounded = QStringLiteral("Invalid bounded volume drawing settings");
const QString invalidRead = QStringLiteral("Invalid volume drawing settings");

// None passes, because an empty width or opacity is a legal setting; only a value that is present
// has to lie in the range.
bool optionalWithin(const std::optional<double>& value, double low, double high)
{
    return !value || finiteWithin(*value, low, high);
}

// None passes here as well. The match is exact, so "Solid" with a capital is refused.
bool lineStyle(const std::optional<QString>& style)
{
    return !style || *style == u"solid" || *style == u"dotted" || *style == u"dashed";
}

bool oneOf(const QString& value, std::initializer_list<const char16_t*> allowed)
{
    for (const char16_t* item : allowed) {
        if (value == QStringView(item)) {
            return true;
        }
    }
    return false;
}

// Must run after the constructor has filled the five fallback colours, since they are dereferenced
// below without a check. It gives a plain yes or no, and the caller picks the error to throw.
bool valid(const NativeVolumeDrawingOptions& f)
{
    if (!finiteWithin(f.valuesFontSize, 8, 48) || !optionalWithin(f.boxOpacity, 0, 1)) {
        return false;
    }
    if (!optionalWithin(f.pocLineWidth, 0.5, 12) || !optionalWithin(f.vahLineWidth, 0.5, 12)
        || !optionalWithin(f.valLineWidth, 0.5, 12)) {
        return false;
    }
    if (!lineStyle(f.pocLineStyle) || !lineStyle(f.vahLineStyle) || !lineStyle(f.valLineStyle)) {
        return false;
    }
    // Both row settings are checked whichever layout is chosen, so a "rows" layout still needs a
    // legal ticksPerRow. The price increment has no upper limit, but it must be finite and above
    // zero. The value area is a percentage here, 0 to 100, while NativeVolumeProfile::calculate
    // takes a fraction from 0 to 1.
    if (f.rows < 1 || f.rows > 500 || !oneOf(f.rowLayout, {u"rows", u"ticks"}) || f.ticksPerRow < 1
        || f.ticksPerRow > 100'000 || !std::isfinite(f.priceIncrement) || f.priceIncrement <= 0
        || !finiteWithin(f.valueAreaPercent, 0, 100)) {
        return false;
    }
    if (!oneOf(f.volumeDisplay, {u"total", u"upDown", u"delta"}) || !oneOf(f.placement, {u"left", u"right"})
        || !finiteWithin(f.widthPercent, 1, 100) || !finiteWithin(f.opacity, 0, 1)
        || !finiteWithin(f.valueAreaOpacity, 0, 1)) {
        return false;
    }
    if (!oneOf(f.source, {u"open", u"high", u"low", u"close", u"volume", u"hl2", u"hlc3", u"ohlc4", u"hlcc4"})
        || !oneOf(f.bandsMode, {u"stdev", u"percent"})) {
        return false;
    }
    // The three band lists are parallel, one entry per band. Reading accepts lists of any length,
    // so this is where a list of two or four entries is refused.
    if (f.bandEnabled.size() != 3 || f.bandMultipliers.size() != 3 || f.bandColors.size() != 3
        || !finiteWithin(f.bandOpacity, 0, 1)) {
        return false;
    }
    for (const double multiplier : f.bandMultipliers) {
        if (!finiteWithin(multiplier, 0, 100)) {
            return false;
        }
    }
    // Pointers let plain and optional colours share one loop without copying strings.
    // Dereferencing an empty optional here would be undefined behaviour, hence the need for the
    // fallbacks to be in place.
    for (const QString* color : {&f.upColor, &f.downColor, &f.pocColor, &f.valueAreaColor, &f.valuesColor,
                                 &*f.valueUpColor, &*f.valueDownColor, &*f.boxColor, &*f.vahColor, &*f.valColor}) {
        if (!isChartRgbColor(*color)) {
            return false;
        }
    }
    for (const QString& color : f.bandColors) {
        if (!isChartRgbColor(color)) {
            return false;
        }
    }
    return true;
}

// Typed reads of the merged map; every wrong type is the read's format error.
[[noreturn]] void refuseRead()
{
    throw ChartFormatError(invalidRead);
}

// There is no conversion from other types: 1 or "true" is refused, and so is an explicit null that
// replaced a default in the merged map.
bool readBool(const Json& map, std::string_view key)
{
    const Json& value = models::field(map, key);
    if (!value.is_boolean()) {
        refuseRead();
    }
    return value.get<bool>();
}

// Integers are accepted too, so an opacity written as 1 reads the same as 1.0.
double readNumber(const Json& map, std::string_view key)
{
    const Json& value = models::field(map, key);
    if (!value.is_number()) {
        refuseRead();
    }
    return value.get<double>();
}

// An integer kept exact inside int; one beyond int's range fails the bounds
// all the same, so it is pinned to a value that does.
int readInteger(const Json& map, std::string_view key)
{
    const Json& value = models::field(map, key);
    // A number stored as floating point is refused even when it is whole: 24 passes and 24.0 does
    // not.
    if (!value.is_number_integer()) {
        refuseRead();
    }
    // The value goes through double so that an integer too large for int can be compared before it
    // is narrowed. For example 5000000000 becomes -1, which fails the lower bound of 1 that both
    // rows and ticksPerRow have. The 1e9 limit fits in int and is far above either upper bound, so
    // no legal value is lost.
    const double wide = value.get<double>();
    return wide < 0 || wide > 1e9 ? -1 : int(wide);
}

QString readText(const Json& map, std::string_view key)
{
    const Json& value = models::field(map, key);
    if (!value.is_string()) {
        refuseRead();
    }
    return models::qText(value.get_ref<const std::string&>());
}

// The caller's read function checks and converts each item, and a single bad item refuses the
// whole list. The length is left to the constructor.
template <typename T, typename Read>
QList<T> readList(const Json& map, std::string_view key, Read read)
{
    const Json& value = models::field(map, key);
    if (!value.is_array()) {
        refuseRead();
    }
    QList<T> items;
    for (const Json& item : value) {
        items.append(read(item));
    }
    return items;
}

// A key read from the input only: missing or null is none.
std::optional<QString> readOptionalText(const Json& input, std::string_view key)
{
    const Json& value = models::field(input, key);
    if (value.is_null()) {
        return std::nullopt;
    }
    if (!value.is_string()) {
        refuseRead();
    }
    return models::qText(value.get_ref<const std::string&>());
}

// Works like readOptionalText: null is none, but a present value of the wrong type is still an
// error and does not fall back to none.
std::optional<double> readOptionalNumber(const Json& input, std::string_view key)
{
    const Json& value = models::field(input, key);
    if (value.is_null()) {
        return std::nullopt;
    }
    if (!value.is_number()) {
        refuseRead();
    }
    return value.get<double>();
}

// The counterpart of the optional readers: none is written as null, which they turn back into
// none.
Json optionalJson(const std::optional<double>& value)
{
    return value ? Json(*value) : Json(nullptr);
}

Json optionalJson(const std::optional<QString>& value)
{
    return value ? models::jsonText(*value) : Json(nullptr);
}

} // namespace volume_drawing_detail

NativeVolumeDrawingSettings::NativeVolumeDrawingSettings(NativeVolumeDrawingOptions options)
    : _fields(std::move(options))
{
    using namespace volume_drawing_detail;
    // Each fallback is resolved once, here, so the accessors can return a plain reference. The
    // link is not kept: toJson writes the resolved colour, and after a round trip a changed
    // upColor no longer carries over to valueUpColor.
    if (!_fields.valueUpColor) {
        _fields.valueUpColor = _fields.upColor;
    }
    if (!_fields.valueDownColor) {
        _fields.valueDownColor = _fields.downColor;
    }
    if (!_fields.boxColor) {
        _fields.boxColor = _fields.upColor;
    }
    if (!_fields.vahColor) {
        _fields.vahColor = _fields.valueAreaColor;
    }
    if (!_fields.valColor) {
        _fields.valColor = _fields.valueAreaColor;
    }
    // Has to come after the fallbacks. A bad upColor is therefore caught whether or not other
    // colours were taken from it.
    if (!valid(_fields)) {
        throw ChartArgumentError(invalidBounded);
    }
}

// Mandatory fields are read from the defaults overlaid with the input, while optional fields are
// read from the input alone.
NativeVolumeDrawingSettings NativeVolumeDrawingSettings::read(const Json& value)
{
    using namespace volume_drawing_detail;
    if (value.is_null()) {
        // These are the full defaults, with a pocLineWidth of 2 for instance. A map holding
        // nothing but the schema gives none for that width instead.
        return NativeVolumeDrawingSettings();
    }
    const Json& schema = models::field(value, "schema");
    // The comparison is numeric, so 1.0 passes as well as 1, while the string "1" is refused.
    if (!value.is_object() || !schema.is_number() || schema != 1) {
        throw ChartFormatError(QStringLiteral("Volume settings schema differs"));
    }
    // Built once, on the first call that gets this far, and then copied for each read because the
    // copy is overwritten below.
    static const Json defaults = NativeVolumeDrawingSettings().toJson();
    Json merged = defaults;
    // Keys that toJson does not write are dropped without an error. A known key given as null does
    // replace its default, so a null for rows is refused later and does not become 24.
    for (const auto& [key, item] : value.items()) {
        if (merged.contains(key)) {
            merged[key] = item;
        }
    }
    NativeVolumeDrawingOptions o;
    o.showProfile = readBool(merged, "showProfile");
    o.showValues = readBool(merged, "showValues");
    o.showPoc = readBool(merged, "showPoc");
    o.showVah = readBool(merged, "showVah");
    o.showVal = readBool(merged, "showVal");
    o.valuesFontSize = readNumber(merged, "valuesFontSize");
    o.priceIncrement = readNumber(merged, "priceIncrement");
    o.valueAreaPercent = readNumber(merged, "valueAreaPercent");
    o.widthPercent = readNumber(merged, "widthPercent");
    o.opacity = readNumber(merged, "opacity");
    o.valueAreaOpacity = readNumber(merged, "valueAreaOpacity");
    o.bandOpacity = readNumber(merged, "bandOpacity");
    o.rows = readInteger(merged, "rows");
    o.ticksPerRow = readInteger(merged, "ticksPerRow");
    o.valuesColor = readText(merged, "valuesColor");
    o.rowLayout = readText(merged, "rowLayout");
    o.volumeDisplay = readText(merged, "volumeDisplay");
    o.placement = readText(merged, "placement");
    o.upColor = readText(merged, "upColor");
    o.downColor = readText(merged, "downColor");
    o.pocColor = readText(merged, "pocColor");
    o.valueAreaColor = readText(merged, "valueAreaColor");
    o.source = readText(merged, "source");
    o.bandsMode = readText(merged, "bandsMode");
    // Reading item by item keeps the type check strict: a list such as [true, 0, false] is refused
    // at the 0.
    o.bandEnabled = readList<bool>(merged, "bandEnabled", [](const Json& item) {
        if (!item.is_boolean()) {
            refuseRead();
        }
        return item.get<bool>();
    });
    o.bandMultipliers = readList<double>(merged, "bandMultipliers", [](const Json& item) {
        if (!item.is_number()) {
            refuseRead();
        }
        return item.get<double>();
    });
    o.bandColors = readList<QString>(merged, "bandColors", [](const Json& item) {
        if (!item.is_string()) {
            refuseRead();
        }
        return models::qText(item.get_ref<const std::string&>());
    });
    // From here on the reads use the input, not the merged map. With only upColor changed, the
    // merged map would still supply the default valueUpColor, and the new upColor would never be
    // used as its fallback.
    o.valueUpColor = readOptionalText(value, "valueUpColor");
    o.valueDownColor = readOptionalText(value, "valueDownColor");
    o.boxColor = readOptionalText(value, "boxColor");
    o.vahColor = readOptionalText(value, "vahColor");
    o.valColor = readOptionalText(value, "valColor");
    o.pocLineStyle = readOptionalText(value, "pocLineStyle");
    o.vahLineStyle = readOptionalText(value, "vahLineStyle");
    o.valLineStyle = readOptionalText(value, "valLineStyle");
    o.boxOpacity = readOptionalNumber(value, "boxOpacity");
    o.pocLineWidth = readOptionalNumber(value, "pocLineWidth");
    o.vahLineWidth = readOptionalNumber(value, "vahLineWidth");
    o.valLineWidth = readOptionalNumber(value, "valLineWidth");
    // The constructor does the range checks. Its argument error is replaced so that callers of
    // read see only the format error for bad content.
    try {
        return NativeVolumeDrawingSettings(std::move(o));
    } catch (const ChartArgumentError&) {
        refuseRead();
    }
}

// The result also serves as the defaults map in read, which accepts only the keys written here. A
// new mandatory field has to be added here too, or read finds no default for it and ignores it in
// the input.
Json NativeVolumeDrawingSettings::toJson() const
{
    using volume_drawing_detail::optionalJson;
    using models::jsonText;
    const NativeVolumeDrawingOptions& f = _fields;
    Json bandEnabled = Json::array();
    for (const bool item : f.bandEnabled) {
        bandEnabled.push_back(item);
    }
    Json bandMultipliers = Json::array();
    for (const double item : f.bandMultipliers) {
        bandMultipliers.push_back(item);
    }
    Json bandColors = Json::array();
    for (const QString& item : f.bandColors) {
        bandColors.push_back(jsonText(item));
    }
    Json json = Json::object();
    json["schema"] = 1;
    json["showProfile"] = f.showProfile;
    json["showValues"] = f.showValues;
    json["valuesFontSize"] = f.valuesFontSize;
    json["valuesColor"] = jsonText(f.valuesColor);
    // The five colours with fallbacks are filled by the constructor, so they are written as text;
    // only the widths, the line styles and the box opacity can come out as null.
    json["valueUpColor"] = optionalJson(f.valueUpColor);
    json["valueDownColor"] = optionalJson(f.valueDownColor);
    json["boxColor"] = optionalJson(f.boxColor);
    json["boxOpacity"] = optionalJson(f.boxOpacity);
    json["pocLineWidth"] = optionalJson(f.pocLineWidth);
    json["pocLineStyle"] = optionalJson(f.pocLineStyle);
    json["vahColor"] = optionalJson(f.vahColor);
    json["vahLineWidth"] = optionalJson(f.vahLineWidth);
    json["vahLineStyle"] = optionalJson(f.vahLineStyle);
    json["valColor"] = optionalJson(f.valColor);
    json["valLineWidth"] = optionalJson(f.valLineWidth);
    json["valLineStyle"] = optionalJson(f.valLineStyle);
    json["rows"] = f.rows;
    json["rowLayout"] = jsonText(f.rowLayout);
    json["ticksPerRow"] = f.ticksPerRow;
    json["priceIncrement"] = f.priceIncrement;
    json["valueAreaPercent"] = f.valueAreaPercent;
    json["volumeDisplay"] = jsonText(f.volumeDisplay);
    json["placement"] = jsonText(f.placement);
    json["widthPercent"] = f.widthPercent;
    json["opacity"] = f.opacity;
    json["valueAreaOpacity"] = f.valueAreaOpacity;
    json["upColor"] = jsonText(f.upColor);
    json["downColor"] = jsonText(f.downColor);
    json["pocColor"] = jsonText(f.pocColor);
    json["valueAreaColor"] = jsonText(f.valueAreaColor);
    json["showPoc"] = f.showPoc;
    json["showVah"] = f.showVah;
    json["showVal"] = f.showVal;
    json["source"] = jsonText(f.source);
    json["bandsMode"] = jsonText(f.bandsMode);
    json["bandEnabled"] = std::move(bandEnabled);
    json["bandMultipliers"] = std::move(bandMultipliers);
    json["bandColors"] = std::move(bandColors);
    json["bandOpacity"] = f.bandOpacity;
    return json;
}

} // namespace velk::workspace
