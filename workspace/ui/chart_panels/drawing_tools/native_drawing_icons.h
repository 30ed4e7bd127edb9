#pragma once

// The line icons of the drawing controls (rail, sheet tiles, headings),
// drawn from vector paths in a 24-unit grid so that they take any ink and
// stay sharp at any size.

#include "workspace/ui/chart_panels/parts/native_drawing_icon_button.h"

#include <QIcon>
#include <QStringView>

namespace velk::ui {

enum class NativeDrawingControlIcon {
    plus,
    lineChart,
    barChart,
    stackedLineChart,
    polyline,
    tuningSliders,
    gestureSquiggle,
    textFields,
    heartOutline,
    brush,
    title,
    ruler,
    zoomIn,
    magnet,
    pencil,
    lockClosed,
    lockOpen,
    eye,
    eyeOff,
    layers,
    bin,
    close,
    magnifier,
};

NativeDrawingIcon nativeDrawingControlIcon(NativeDrawingControlIcon icon);
// An icon drawn from glyph path notation in a 24-unit grid, with "x,y,r ..."
// circles; both texts must outlive the icon (string literals do).
NativeDrawingIcon nativeNotationIcon(QStringView path, QStringView circles, bool filled = false);

// The icon as a QIcon for widgets that take one (a search field's action).
QIcon nativeDrawingControlQIcon(NativeDrawingControlIcon icon, const QColor& color, int size);
// Any drawn icon as a QIcon of `size` points.
QIcon nativeDrawingQIcon(const NativeDrawingIcon& icon, const QColor& color, int size);

} // namespace velk::ui
