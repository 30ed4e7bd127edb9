/*
 * Decides from a drawing's upgrade state, and for drawings still awaiting the upgrade from the
 * tool name, whether a text size is offered.
 */
#include "workspace/ui/native_drawing_style/native_drawing_text_size.h"

#include "workspace/core/native_chart/drawings/drawings.h"

namespace velk::ui {

bool nativeDrawingSupportsTextSize(const workspace::NativeDrawing& drawing)
{
    if (!workspace::nativeDrawingNeedsGeometryUpgrade(drawing)) {
        return true;
    }
    const QString& tool = drawing.tool();
    return tool == u"fib_trend_ext" || tool == u"fib_timezone" || tool == u"fib_trend_time" || tool == u"projection";
}

} // namespace velk::ui
