/*
 * Keeps toolbar preferences that are checked whenever they are built from options. Reading JSON
 * checks the value types and copyWith merges the changes, then both hand the options to the
 * constructor, which checks the favourites and the floating place. A bad value refuses the whole
 * palette instead of being repaired. toJson writes the same keys that read asks for, so the two
 * must change together.
 */
#include "workspace/core/native_chart/drawings/drawing_palette.h"

#include "workspace/core/models/models.h"
#include "workspace/core/native_chart/drawings/drawing_tools.h"
#include "workspace/core/native_chart/series/chart_errors.h"
#include "workspace/core/native_chart/series/chart_values.h"

#include <QSet>

#include <string_view>

namespace velk::workspace {

namespace drawing_palette_detail {

// A list of exactly 48 favourites is still accepted.
constexpr qsizetype maxFavorites = 48;

[[noreturn]] void refusePalette()
{
    throw ChartFormatError(QStringLiteral("Invalid drawing toolbar preferences"));
}

bool paletteSwitch(const Json& value, std::string_view key)
{
    const Json& item = models::field(value, key);
    // Nothing is converted: 0, 1 or the text "true" is refused.
    if (!item.is_boolean()) {
        refusePalette();
    }
    return item.get<bool>();
}

double paletteFraction(const Json& value, std::string_view key)
{
    const Json& item = models::field(value, key);
    // Integers pass too, so a stored 1 is read as 1.0; the range is left to the constructor.
    if (!item.is_number()) {
        refusePalette();
    }
    return item.get<double>();
}

} // namespace drawing_palette_detail

NativeDrawingPalette::NativeDrawingPalette(NativeDrawingPaletteOptions options)
    : _fields(std::move(options))
{
    using namespace drawing_palette_detail;
    if (_fields.favorites.size() > maxFavorites) {
        refusePalette();
    }
    // A repeated id is refused, not dropped, so callers must remove duplicates first.
    QSet<QString> seen;
    for (const QString& id : _fields.favorites) {
        if (seen.contains(id)) {
            refusePalette();
        }
        seen.insert(id);
    }
    for (const QString& id : _fields.favorites) {
        // Saved palettes hold these ids, so a palette naming a tool that the lookup no longer
        // finds is refused as a whole.
        if (!findNativeDrawingTool(id)) {
            refusePalette();
        }
    }
    if (!finiteWithin(_fields.floatingX, 0, 1) || !finiteWithin(_fields.floatingY, 0, 1)) {
        refusePalette();
    }
}

NativeDrawingPalette NativeDrawingPalette::read(const Json& value)
{
    using namespace drawing_palette_detail;
    if (value.is_null()) {
        return NativeDrawingPalette();
    }
    if (!value.is_object()) {
        refusePalette();
    }
    const Json& favorites = models::field(value, "favorites");
    if (!favorites.is_array()) {
        refusePalette();
    }
    NativeDrawingPaletteOptions o;
    // Fresh options already hold the six default favourites. Without clearing, the saved ids would
    // be added to them, and a saved "trend_line" would then be refused as a duplicate.
    o.favorites.clear();
    for (const Json& id : favorites) {
        if (!id.is_string()) {
            refusePalette();
        }
        o.favorites.append(models::qText(id.get_ref<const std::string&>()));
    }
    o.showDrawings = paletteSwitch(value, "showDrawings");
    o.showFavorites = paletteSwitch(value, "showFavorites");
    o.magnet = paletteSwitch(value, "magnet");
    o.stayInDrawingMode = paletteSwitch(value, "stayInDrawingMode");
    o.lockDrawings = paletteSwitch(value, "lockDrawings");
    o.hideDrawings = paletteSwitch(value, "hideDrawings");
    o.floatingX = paletteFraction(value, "floatingX");
    o.floatingY = paletteFraction(value, "floatingY");
    return NativeDrawingPalette(std::move(o));
}

Json NativeDrawingPalette::toJson() const
{
    // Starting from an explicit array keeps an empty favourites list as [], which read accepts; a
    // null there would be refused.
    Json favorites = Json::array();
    for (const QString& id : _fields.favorites) {
        favorites.push_back(models::jsonText(id));
    }
    Json json = Json::object();
    json["favorites"] = std::move(favorites);
    json["showDrawings"] = _fields.showDrawings;
    json["showFavorites"] = _fields.showFavorites;
    json["magnet"] = _fields.magnet;
    json["stayInDrawingMode"] = _fields.stayInDrawingMode;
    json["lockDrawings"] = _fields.lockDrawings;
    json["hideDrawings"] = _fields.hideDrawings;
    json["floatingX"] = _fields.floatingX;
    json["floatingY"] = _fields.floatingY;
    return json;
}

NativeDrawingPalette NativeDrawingPalette::copyWith(const NativeDrawingPaletteChanges& changes) const
{
    // Copying all fields first carries over those that the changes cannot name. An unset change
    // keeps the current value, while a set but empty favourites list does clear the favourites.
    NativeDrawingPaletteOptions o = _fields;
    o.favorites = changes.favorites.value_or(_fields.favorites);
    o.showDrawings = changes.showDrawings.value_or(_fields.showDrawings);
    o.magnet = changes.magnet.value_or(_fields.magnet);
    o.stayInDrawingMode = changes.stayInDrawingMode.value_or(_fields.stayInDrawingMode);
    o.lockDrawings = changes.lockDrawings.value_or(_fields.lockDrawings);
    o.hideDrawings = changes.hideDrawings.value_or(_fields.hideDrawings);
    // The merged options pass the constructor's checks again, so this can throw; the palette it
    // was called on stays unchanged.
    return NativeDrawingPalette(std::move(o));
}

} // namespace velk::workspace
