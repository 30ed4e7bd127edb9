/*
 * Opens the drawing settings and the drawing menu over one window, testing the weak window pointer
 * first and passing the helper's answer back unchanged.
 */
#include "workspace/ui/native_chart_candidate/dialogs/native_drawing_dialogs.h"

#include "workspace/ui/chart_panels/drawing_settings/native_drawing_settings.h"

namespace velk::ui {

NativeDrawingPanelDialogs::NativeDrawingPanelDialogs(QWidget* context)
    : _context(context)
{
}

QCoro::Task<workspace::NativeDrawingRef>
NativeDrawingPanelDialogs::editDrawing(workspace::NativeDrawingRef drawing, std::optional<double> barIntervalSeconds,
                                       std::function<double(double)> barIndexAtTime)
{
    if (!_context) {
        // A default reference is the null answer, the same one a dismissed dialog gives.
        co_return workspace::NativeDrawingRef();
    }
    // The callback moves into the settings call, so whatever it captures must stay valid until the
    // wait ends. A missing bar interval is passed on as it is.
    co_return co_await showNativeDrawingSettings(_context, std::move(drawing), barIntervalSeconds,
                                                 std::move(barIndexAtTime));
}

QCoro::Task<std::optional<QString>> NativeDrawingPanelDialogs::chooseFromMenu(QPoint globalPosition,
                                                                             QList<PopupMenuItem> items)
{
    if (!_context) {
        co_return std::nullopt;
    }
    co_return co_await showPopupMenu(_context, globalPosition, std::move(items));
}

} // namespace velk::ui
