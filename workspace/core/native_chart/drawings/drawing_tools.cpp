/*
 * Keeps the catalogue of drawing tools as compile-time tables, one per category, and answers
 * questions about a tool from its id. The group list holds views over those tables, and a lookup
 * walks it group by group until an id matches. One lookup reports an unknown id as null, and the
 * other builds on it and throws instead. The freehand and line width rules compare the id directly
 * without consulting the tables, so they also answer for an id the catalogue does not hold.
 */
#include "workspace/core/native_chart/drawings/drawing_tools.h"

#include "workspace/core/native_chart/series/chart_errors.h"

namespace velk::workspace {

namespace drawing_tools_detail {

// Lines
constexpr std::array<NativeDrawingTool, 9> lineTools = {{
    {u"trend_line", u"Trend line", 2, false},
    {u"horizontal_line", u"Horizontal line", 1, false},
    {u"horizontal_ray", u"Horizontal ray", 1, false},
    {u"vertical_line", u"Vertical line", 1, false},
    {u"cross_line", u"Cross line", 1, false},
    {u"ray", u"Ray", 2, false},
    {u"extended", u"Extended line", 2, false},
    {u"info_line", u"Info line", 2, false},
    {u"trend_angle", u"Trend angle", 2, false},
}};

// Volume & VWAP
constexpr std::array<NativeDrawingTool, 3> volumeTools = {{
    {u"anchored_vwap", u"Anchored VWAP", 1, false},
    {u"fixed_range_volume_profile", u"Fixed Range Volume Profile", 2, false},
    {u"anchored_volume_profile", u"Anchored Volume Profile", 1, false},
}};

// Channels & pitchforks
constexpr std::array<NativeDrawingTool, 8> channelTools = {{
    {u"parallel_channel", u"Parallel channel", 3, false},
    {u"disjoint_angle", u"Disjoint channel", 3, false},
    {u"flat_bottom", u"Flat channel", 3, false},
    {u"pitchfork", u"Pitchfork", 3, false},
    {u"schiff_pitchfork", u"Schiff pitchfork", 3, false},
    {u"schiff_pitchfork_modified", u"Modified Schiff pitchfork", 3, false},
    {u"inside_pitchfork", u"Inside pitchfork", 3, false},
    {u"pitchfan", u"Pitchfan", 3, false},
}};

// Fibonacci & Gann
constexpr std::array<NativeDrawingTool, 13> fibonacciGannTools = {{
    {u"fib_retracement", u"Fibonacci retracement", 2, false},
    {u"fib_trend_ext", u"Trend-based Fibonacci extension", 3, false},
    {u"fib_channel", u"Fibonacci channel", 3, false},
    {u"fib_timezone", u"Fibonacci time zone", 2, false},
    {u"fib_trend_time", u"Trend-based Fibonacci time", 3, false},
    {u"fib_speed_resist_fan", u"Fibonacci speed resistance fan", 2, false},
    {u"fib_speed_resist_arcs", u"Fibonacci speed resistance arcs", 2, false},
    {u"fib_circles", u"Fibonacci circles", 2, false},
    {u"fib_spiral", u"Fibonacci spiral", 2, false},
    {u"gannbox", u"Gann box", 2, false},
    {u"gannbox_square", u"Gann square", 2, false},
    {u"gannbox_fixed", u"Fixed Gann square", 2, false},
    {u"gannbox_fan", u"Gann fan", 2, false},
}};

// Shapes & paths
constexpr std::array<NativeDrawingTool, 16> shapeTools = {{
    {u"brush", u"Brush", 0, true},
    {u"highlighter", u"Highlighter", 0, true},
    {u"arrow_right", u"Arrow right", 1, false},
    {u"arrow_left", u"Arrow left", 1, false},
    {u"arrow_down", u"Arrow down", 1, false},
    {u"arrow_up", u"Arrow up", 1, false},
    {u"arrow", u"Arrow", 2, false},
    {u"rectangle", u"Rectangle", 2, false},
    {u"rotated_rectangle", u"Rotated rectangle", 3, false},
    {u"ellipse", u"Ellipse", 2, false},
    {u"circle", u"Circle", 2, false},
    {u"triangle", u"Triangle", 3, false},
    {u"curve", u"Curve", 3, false},
    {u"double_curve", u"Double curve", 4, false},
    {u"polyline", u"Polyline", 0, false},
    {u"path", u"Path", 0, false},
}};

// Patterns & Elliott waves
constexpr std::array<NativeDrawingTool, 11> patternTools = {{
    {u"xabcd_pattern", u"XABCD pattern", 5, false},
    {u"cypher_pattern", u"Cypher pattern", 5, false},
    {u"abcd_pattern", u"ABCD pattern", 4, false},
    {u"triangle_pattern", u"Triangle pattern", 4, false},
    {u"3divers_pattern", u"Three drives pattern", 7, false},
    {u"head_and_shoulders", u"Head and shoulders", 7, false},
    {u"elliott_impulse_wave", u"Elliott impulse wave", 6, false},
    {u"elliott_triangle_wave", u"Elliott triangle wave", 6, false},
    {u"elliott_triple_combo", u"Elliott triple combination", 6, false},
    {u"elliott_correction", u"Elliott correction wave", 4, false},
    {u"elliott_double_combo", u"Elliott double combination", 4, false},
}};

// Text & markers
constexpr std::array<NativeDrawingTool, 6> textTools = {{
    {u"text", u"Text", 1, false},
    {u"note", u"Note", 1, false},
    {u"signpost", u"Signpost", 1, false},
    {u"price_label", u"Price label", 1, false},
    {u"price_note", u"Price note", 2, false},
    {u"callout", u"Callout", 2, false},
}};

// Icons & symbols
constexpr std::array<NativeDrawingTool, 2> iconTools = {{
    {u"flag", u"Flag", 1, false},
    {u"icon", u"Icon", 1, false},
}};

// Measure & plan
constexpr std::array<NativeDrawingTool, 10> measureTools = {{
    {u"long_position", u"Long position plan", 1, false},
    {u"short_position", u"Short position plan", 1, false},
    {u"forecast", u"Forecast", 2, false},
    {u"projection", u"Sector projection", 3, false},
    {u"date_range", u"Date range", 2, false},
    {u"price_range", u"Price range", 2, false},
    {u"date_and_price_range", u"Date and price range", 2, false},
    {u"measure", u"Measure", 2, false},
    {u"cyclic_lines", u"Cyclic lines", 2, false},
    {u"sine_line", u"Sine line", 2, false},
}};

} // namespace drawing_tools_detail

// Each entry's span points into one of the tables above, which have static storage, so nothing is
// copied and the views stay valid while the program runs. Both the group order and the order
// inside a table are what a reader of this list sees. The array sizes are written out by hand: a
// row too many does not compile, but a row too few compiles and leaves a blank entry at the end.
const std::array<NativeDrawingToolGroup, 9> nativeDrawingToolGroups = {{
    {u"Lines", drawing_tools_detail::lineTools},
    {u"Volume & VWAP", drawing_tools_detail::volumeTools},
    {u"Channels & pitchforks", drawing_tools_detail::channelTools},
    {u"Fibonacci & Gann", drawing_tools_detail::fibonacciGannTools},
    {u"Shapes & paths", drawing_tools_detail::shapeTools},
    {u"Patterns & Elliott waves", drawing_tools_detail::patternTools},
    {u"Text & markers", drawing_tools_detail::textTools},
    {u"Icons & symbols", drawing_tools_detail::iconTools},
    {u"Measure & plan", drawing_tools_detail::measureTools},
}};

// Scans the groups in order and stops at the first match, so an id must be unique across the whole
// catalogue, not just within its group. The match is exact and case-sensitive: "ray" is found,
// "Ray" is not. The result points into a static table, so the caller may keep it but must not
// delete it.
const NativeDrawingTool* findNativeDrawingTool(QStringView id)
{
    for (const NativeDrawingToolGroup& group : nativeDrawingToolGroups) {
        // Iterating by reference matters here, because the address of the loop variable is
        // returned and a copy would be gone by then.
        for (const NativeDrawingTool& tool : group.tools) {
            if (tool.id == id) {
                return &tool;
            }
        }
    }
    return nullptr;
}

// For callers that cannot go on without an entry; use findNativeDrawingTool where an id from
// outside the catalogue is expected.
const NativeDrawingTool& nativeDrawingTool(QStringView id)
{
    const NativeDrawingTool* tool = findNativeDrawingTool(id);
    if (!tool) {
        // toString copies the viewed characters, so the message does not depend on the caller's
        // buffer while the error travels.
        throw ChartStateError(QStringLiteral("Unknown drawing tool: ") + id.toString());
    }
    return *tool;
}

// Repeats the freehand flag of the shapes table as a plain comparison, so a new freehand tool has
// to be added in both places. An unknown id gives false and no error.
bool isNativeFreehandTool(QStringView id)
{
    return id == u"brush" || id == u"highlighter";
}

// Gives 12 for the highlighter, 3 for the brush and 1.5 for anything else, unknown ids included. A
// result has to stay within the 0.5 to 12 range NativeDrawing accepts, and 12 is already its upper
// end. NativeDrawing does not call this itself, so a caller has to pass the width in the options;
// otherwise a new highlighter gets the general 1.5.
double nativeDrawingDefaultLineWidth(QStringView id)
{
    if (id == u"highlighter") {
        return 12;
    }
    return id == u"brush" ? 3 : 1.5;
}

} // namespace velk::workspace
