#include "workspace/core/native_chart/drawings/drawing_tools.h"
#include "workspace/core/native_chart/drawings/drawings.h"
#include "workspace/ui/native_chart_candidate/native_chart_area.h"
#include "workspace/ui/native_chart_candidate/state/native_chart_candidate_state.h"

namespace velk::ui {

workspace::NativeDrawingRef nativeDrawingPreview(const NativeChartCandidateState& state)
{
    if (state.tool == u"cursor" || state.draftAnchors.isEmpty()) {
        return nullptr;
    }
    QList<workspace::NativeAnchor> anchors = state.draftAnchors;
    // While a stroke is dragged out its last anchor already is the pointer.
    if (state.hoverAnchor && !state.strokeActive) {
        anchors.append(*state.hoverAnchor);
    }
    if (anchors.size() < 2) {
        return nullptr;
    }
    const workspace::NativeDrawingTool* tool = workspace::findNativeDrawingTool(state.tool);
    if (!tool) {
        return nullptr;
    }
    const qsizetype needed = tool->anchorCount == 0 ? 2 : tool->anchorCount;
    workspace::NativeDrawingOptions options;
    options.lineWidth = workspace::nativeDrawingDefaultLineWidth(state.tool);
    if (state.tool == u"text" || state.tool == u"note" || state.tool == u"signpost" || state.tool == u"callout") {
        options.text = tool->label.toString();
    }
    // Until the tool has its anchors, the placed points show as a path.
    QString shownTool = anchors.size() < needed ? QStringLiteral("polyline") : state.tool;
    try {
        return workspace::NativeDrawing::create(nativeDrawingPreviewId.toString(), std::move(shownTool),
                                                std::move(anchors), std::move(options));
    } catch (const std::exception&) {
        // Anchors the tool cannot hold yet show no preview.
        return nullptr;
    }
}

} // namespace velk::ui
