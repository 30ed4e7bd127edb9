/*
 * Converts the style of a plot between JSON and an object whose values have been checked. Reading
 * starts from the default fields, overwrites them from the JSON and hands them to the constructor,
 * which alone checks colours and ranges, so parsed and hand-built styles obey the same bounds.
 * Writing emits the full set of fields, including the two that reading lets be absent.
 */
#include "workspace/core/native_chart/studies/plot_appearance.h"

#include "workspace/core/models/models.h"
#include "workspace/core/native_chart/series/chart_errors.h"
#include "workspace/core/native_chart/series/chart_values.h"
#include "workspace/core/native_chart/series/named_values.h"
#include "workspace/core/native_chart/series/study_json.h"

#include <cmath>

namespace velk::workspace {

// The enum value is the index into the name array, so both must keep the same order; at() throws
// std::out_of_range for a value beyond it.
QString nativePlotTypeName(NativePlotType type)
{
    return nativePlotTypeNames.at(std::size_t(type)).toString();
}

NativePlotAppearance::NativePlotAppearance(NativePlotAppearanceFields fields)
    : _fields(std::move(fields))
{
    // Tests the members, because the fields argument has already been moved from.
    const bool valid = isChartRgbColor(_fields.color) && isChartRgbColor(_fields.negativeColor)
        && finiteWithin(_fields.width, 0.5, 6) && finiteWithin(_fields.opacity, 0, 1);
    if (!valid) {
        throw ChartFormatError(QStringLiteral("Invalid bounded plot appearance"));
    }
}

NativePlotAppearance NativePlotAppearance::read(const Json& plot)
{
    NativePlotAppearanceFields fields;
    fields.color = study_json::text(plot, "color");
    fields.width = study_json::number(plot, "width");
    fields.opacity = study_json::number(plot, "opacity");
    fields.visible = study_json::boolean(plot, "visible");
    fields.dashed = study_json::boolean(plot, "dashed");
    // An absent or null value keeps the default set by the struct.
    if (!models::field(plot, "negativeColor").is_null()) {
        fields.negativeColor = study_json::text(plot, "negativeColor");
    }
    if (!models::field(plot, "colorByChange").is_null()) {
        fields.colorByChange = study_json::boolean(plot, "colorByChange");
    }
    const Json& type = models::field(plot, "type");
    // Text is taken from the value only after the string test; another JSON type ends in the same
    // error as an unknown name.
    const std::optional<NativePlotType> known = type.is_string()
        ? enumByName<NativePlotType>(nativePlotTypeNames, models::qText(type.get_ref<const std::string&>()))
        : std::nullopt;
    if (!known) {
        throw ChartFormatError(QStringLiteral("Unknown plot type"));
    }
    fields.type = *known;
    return NativePlotAppearance(std::move(fields));
}

Json NativePlotAppearance::toJson() const
{
    return Json{{"color", models::jsonText(_fields.color)},
                {"width", _fields.width},
                {"opacity", _fields.opacity},
                {"visible", _fields.visible},
                {"type", models::jsonText(nativePlotTypeName(_fields.type))},
                {"dashed", _fields.dashed},
                {"negativeColor", models::jsonText(_fields.negativeColor)},
                {"colorByChange", _fields.colorByChange}};
}

} // namespace velk::workspace
