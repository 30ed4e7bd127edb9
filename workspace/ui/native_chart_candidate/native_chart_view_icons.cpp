/*
 * Turns an icon value into a painting function. nativeChartViewIcon() first tries its own cases,
 * which reuse the drawing controls' icons; whatever it does not list goes to chartViewDrawnIcon(),
 * which looks up path and circles in chartViewIconArt() and passes them to nativeNotationIcon().
 * nativeChartViewQIcon() wraps the same result for buttons that take a QIcon. Nothing is kept
 * between calls.
 */
#include "workspace/ui/native_chart_candidate/native_chart_view_icons.h"

#include "workspace/ui/chart_panels/drawing_tools/native_drawing_glyph.h"
#include "workspace/ui/chart_panels/drawing_tools/native_drawing_icons.h"
#include "workspace/ui/chart_panels/drawing_tools/native_drawing_tool_row.h"

#include <QPainter>
#include <QPixmap>

namespace velk::ui {

namespace chart_view_icons_detail {

// Both views point into string literals, which live as long as the program, so the struct can be
// returned by value; a view of a temporary QString would dangle.
struct ChartViewIconArt {
    // Glyph path notation in a 24-unit grid.
    QStringView path;
    // "x,y,r ..."
    QStringView circles;
    bool filled = false;
};

ChartViewIconArt chartViewIconArt(NativeChartViewIcon icon)
{
    using Icon = NativeChartViewIcon;
    switch (icon) {
    case Icon::candlestick:
        return { u"M 8,3 L 8,6 M 8,16 L 8,21 M 6,6 L 10,6 L 10,16 L 6,16 Z M 16,5 L 16,9 M 16,17 L 16,20 "
                 u"M 14,9 L 18,9 L 18,17 L 14,17 Z",
            {} };
    case Icon::minus:
        return { u"M 5,12 L 19,12", {} };
    case Icon::unfold:
        return { u"M 7,9 L 12,4 L 17,9 M 7,15 L 12,20 L 17,15", {} };
    case Icon::undo:
        return { u"M 8,5 L 4,9 L 8,13 M 4,9 L 14,9 C 18,9 20,12 20,14.5 C 20,17 18,19 14,19 L 9,19", {} };
    // The undo shape mirrored, with each x turned into 24 - x: 8,5 becomes 16,5 and 20,14.5
    // becomes 4,14.5. Change both together to keep them a pair.
    case Icon::redo:
        return { u"M 16,5 L 20,9 L 16,13 M 20,9 L 10,9 C 6,9 4,12 4,14.5 C 4,17 6,19 10,19 L 15,19", {} };
    case Icon::fitScreen:
        return { u"M 3,8 L 3,4 L 7,4 M 17,4 L 21,4 L 21,8 M 21,16 L 21,20 L 17,20 M 7,20 L 3,20 L 3,16 "
                 u"M 7,8 L 17,8 L 17,16 L 7,16 Z",
            {} };
    case Icon::globe:
        return { u"M 3,12 L 21,12 M 12,3 C 8,7 8,17 12,21 M 12,3 C 16,7 16,17 12,21", u"12,12,9" };
    case Icon::calendar:
        return { u"M 4,6 L 20,6 L 20,20 L 4,20 Z M 4,10 L 20,10 M 8,3 L 8,7 M 16,3 L 16,7", {} };
    case Icon::clock:
        return { u"M 12,7 L 12,12 L 15.5,14", u"12,12,9" };
    case Icon::bellOutline:
        return { u"M 6,17 L 6,11 C 6,7 8.5,5 12,5 C 15.5,5 18,7 18,11 L 18,17 L 20,19 L 4,19 Z "
                 u"M 10,21 L 14,21",
            {} };
    // No path, only filled dots: centres 7 units apart with radius 1.8 leave gaps of 3.4.
    case Icon::moreDots:
        return { {}, u"12,5,1.8 12,12,1.8 12,19,1.8", true };
    case Icon::autoGraph:
        return { u"M 3,19 L 9,12 L 13,16 L 21,7 M 16,7 L 21,7 L 21,12", u"5,5,1.2" };
    case Icon::closeFullscreen:
        return { u"M 4,10 L 10,10 L 10,4 M 10,10 L 3,3 M 20,14 L 14,14 L 14,20 M 14,14 L 21,21", {} };
    case Icon::openInFull:
        return { u"M 14,3 L 21,3 L 21,10 M 21,3 L 13,11 M 10,21 L 3,21 L 3,14 M 3,21 L 11,13", {} };
    default:
        return {};
    }
}

NativeDrawingIcon chartViewDrawnIcon(NativeChartViewIcon icon)
{
    const ChartViewIconArt art = chartViewIconArt(icon);
    return nativeNotationIcon(art.path, art.circles, art.filled);
}

} // namespace chart_view_icons_detail

NativeDrawingIcon nativeChartViewIcon(NativeChartViewIcon icon)
{
    using Icon = NativeChartViewIcon;
    using Control = NativeDrawingControlIcon;
    switch (icon) {
    case Icon::tune:
        return nativeDrawingControlIcon(Control::tuningSliders);
    case Icon::insights:
        return nativeDrawingControlIcon(Control::lineChart);
    case Icon::edit:
        return nativeDrawingControlIcon(Control::pencil);
    // The pencil is captured by value because the returned function runs after this call has
    // ended. The wash replaces the ink's own alpha with 0.18, and its corner radii are a quarter
    // of the box, 5 for a side of 20. The painter is restored before the pencil is drawn, so that
    // the wash's brush and missing pen do not reach it.
    case Icon::editFilled: {
        NativeDrawingIcon pencil = nativeDrawingControlIcon(Control::pencil);
        return [pencil](QPainter& painter, const QRectF& box, const QColor& color) {
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing);
            QColor wash = color;
            wash.setAlphaF(0.18);
            painter.setPen(Qt::NoPen);
            painter.setBrush(wash);
            painter.drawRoundedRect(box, box.width() / 4, box.height() / 4);
            painter.restore();
            pencil(painter, box, color);
        };
    }
    case Icon::starOutline:
        return nativeDrawingStarIcon(false);
    case Icon::plus:
        return nativeDrawingControlIcon(Control::plus);
    case Icon::layers:
        return nativeDrawingControlIcon(Control::layers);
    case Icon::deleteOutline:
        return nativeDrawingControlIcon(Control::bin);
    case Icon::stackedLineChart:
        return nativeDrawingControlIcon(Control::stackedLineChart);
    case Icon::eyeOff:
        return nativeDrawingControlIcon(Control::eyeOff);
    case Icon::close:
        return nativeDrawingControlIcon(Control::close);
    // An icon added to the enum without a case here or in chartViewIconArt() ends as empty art,
    // and the default labels keep a compiler's switch warning from pointing it out.
    default:
        return chart_view_icons_detail::chartViewDrawnIcon(icon);
    }
}

QIcon nativeChartViewQIcon(NativeChartViewIcon icon, const QColor& color, int size)
{
    return nativeDrawingQIcon(nativeChartViewIcon(icon), color, size);
}

} // namespace velk::ui
