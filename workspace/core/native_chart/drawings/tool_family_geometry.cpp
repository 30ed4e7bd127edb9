/*
 * Picks the family geometry for a drawing and runs it. Fibonacci drawings are tried first and
 * returned as they come; a tool outside the remaining families ends with no result before any
 * point is mapped. For the others the anchors are replaced where the tool derives its own, mapped
 * to the screen, and passed with one shared kit to the family's function. The drawing's text goes
 * on last, over the shape.
 */
#include "workspace/core/native_chart/drawings/tool_family_geometry.h"

#include "workspace/core/native_chart/drawings/channel_geometry.h"
#include "workspace/core/native_chart/drawings/drawing_geometry.h"
#include "workspace/core/native_chart/drawings/fibonacci_geometry.h"
#include "workspace/core/native_chart/drawings/gann_geometry.h"
#include "workspace/core/native_chart/drawings/pattern_geometry.h"

namespace velk::workspace {

namespace tool_family_geometry_detail {

bool patternTool(QStringView tool)
{
    return nativeToolIn(tool, {u"xabcd_pattern", u"cypher_pattern", u"abcd_pattern", u"triangle_pattern",
                                u"3divers_pattern", u"head_and_shoulders", u"elliott_impulse_wave",
                                u"elliott_triangle_wave", u"elliott_triple_combo", u"elliott_correction",
                                u"elliott_double_combo", u"forecast"});
}

} // namespace tool_family_geometry_detail

std::optional<NativePrimitives> projectNativeToolFamilyDrawing(const NativeDrawing& drawing,
                                                               const NativeDrawingViewport& viewport)
{
    using namespace tool_family_geometry_detail;
    // A Fibonacci result bypasses the caption step below.
    if (std::optional<NativePrimitives> fibonacci = projectNativeFibonacciDrawing(drawing, viewport)) {
        return fibonacci;
    }
    const QString& tool = drawing.tool();
    const bool gannTool = isNativeGannTool(tool);
    if (!isNativeChannelTool(tool) && !isNativePitchforkTool(tool) && !gannTool && tool != u"projection"
        && !patternTool(tool)) {
        return std::nullopt;
    }
    QList<NativeAnchor> anchors = drawing.anchors();
    // These tools are drawn from derived anchors rather than the stored ones. The replacement has
    // to happen before the mapping, because the points are made from this list.
    if (tool == u"pitchfan") {
        anchors = nativePitchfanDrawingAnchors(drawing);
    } else if (tool == u"projection") {
        anchors = nativeSectorDrawingAnchors(drawing);
    } else if (gannTool) {
        anchors = nativeGannDrawingAnchors(drawing, viewport.fields().barIndexAtTime);
    }
    QList<QPointF> p;
    for (const NativeAnchor& anchor : anchors) {
        p.append(viewport.project(anchor));
    }
    NativeGeometry kit(drawing, viewport);
    bool withText = true;
    if (isNativeChannelTool(tool)) {
        projectNativeChannel(kit, p);
    } else if (isNativePitchforkTool(tool)) {
        projectNativePitchfork(kit, p);
    } else if (gannTool) {
        // The Gann geometry decides for itself whether the common caption is still wanted.
        withText = projectNativeGann(kit, p);
    } else if (tool == u"forecast") {
        // patternTool also lists the forecast, so this branch must stay ahead of the pattern one.
        projectNativeForecast(kit, anchors, p);
    } else if (patternTool(tool)) {
        projectNativePattern(kit, anchors, p);
    } else {
        // Only "projection" gets here, since the guard above has turned away every other name.
        projectNativeSector(kit, p);
    }
    if (withText && !drawing.text().isEmpty()) {
        // The caption sits just off the middle between the first and last points: (100, 200) and
        // (300, 100) give (204, 162). Both calls need a non-empty list.
        kit.label(NativeGeometry::mix(p.first(), p.last(), 0.5) + QPointF(4, 12), drawing.text());
    }
    return kit.primitives();
}

} // namespace velk::workspace
