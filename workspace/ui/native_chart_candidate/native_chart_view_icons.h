#pragma once

// The line icons of the chart view's toolbars and sheets, drawn in a 24-unit
// grid like the drawing controls' icons, so that they take any ink. Icons the
// drawing controls already have come from there.

#include "workspace/ui/chart_panels/parts/native_drawing_icon_button.h"

#include <QIcon>

namespace velk::ui {

enum class NativeChartViewIcon {
    candlestick,
    tune,
    insights,
    edit,
    editFilled,
    starOutline,
    plus,
    minus,
    unfold,
    undo,
    redo,
    layers,
    fitScreen,
    globe,
    calendar,
    clock,
    bellOutline,
    deleteOutline,
    moreDots,
    autoGraph,
    stackedLineChart,
    closeFullscreen,
    openInFull,
    eyeOff,
    close,
};

NativeDrawingIcon nativeChartViewIcon(NativeChartViewIcon icon);

// The icon as a QIcon for text buttons.
QIcon nativeChartViewQIcon(NativeChartViewIcon icon, const QColor& color, int size = 18);

} // namespace velk::ui
