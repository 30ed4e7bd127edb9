/*
 * Turns short path texts into painter callbacks, and those callbacks into QIcons. A control icon
 * is looked up in a switch of string literals, wrapped into a callback that parses and paints its
 * text on every call, and, for widgets that want a QIcon, run once into a transparent pixmap. The
 * callbacks hold views of the texts, not copies, so a text passed in must outlive them. Colour and
 * box arrive with each paint, so one callback serves them all, while a QIcon has its colour and
 * size fixed when it is made.
 */
#include "workspace/ui/chart_panels/drawing_tools/native_drawing_icons.h"

#include "workspace/ui/chart_panels/drawing_tools/native_drawing_glyph.h"

#include <QPainter>
#include <QPixmap>

namespace velk::ui {

namespace {

struct ControlIconArt {
    // Glyph path notation in a 24-unit grid.
    QStringView path;
    // "x,y,r x,y,r ..."
    QStringView circles;
};

ControlIconArt controlIconArt(NativeDrawingControlIcon icon)
{
    using Icon = NativeDrawingControlIcon;
    switch (icon) {
    case Icon::plus:
        return {u"M 12,5 L 12,19 M 5,12 L 19,12", {}};
    case Icon::lineChart:
        return {u"M 3,3 L 3,21 L 21,21 M 7,15 L 11,10 L 14,13 L 20,6", {}};
    case Icon::barChart:
        return {u"M 3,3 L 3,21 L 21,21 M 8,17 L 8,12 M 13,17 L 13,7 M 18,17 L 18,10", {}};
    case Icon::stackedLineChart:
        return {u"M 3,3 L 3,21 L 21,21 M 7,17 L 11,13 L 15,15 L 20,9 M 7,11 L 11,7 L 15,9 L 20,4", {}};
    case Icon::polyline:
        return {u"M 4,18 L 9,8 L 15,15 L 20,5", u"4,18,1.6 9,8,1.6 15,15,1.6 20,5,1.6"};
    case Icon::tuningSliders:
        return {u"M 4,6 L 7,6 M 11,6 L 20,6 M 4,12 L 13,12 M 17,12 L 20,12 M 4,18 L 5,18 M 9,18 L 20,18",
                u"9,6,2 15,12,2 7,18,2"};
    case Icon::gestureSquiggle:
        return {u"M 3,15 C 5,6 8,6 9.5,12 C 11,18 14,18 15.5,11 C 16.5,7 19.5,7 21,11", {}};
    case Icon::textFields:
        return {u"M 3,5 L 14,5 M 8.5,5 L 8.5,19 M 13,11 L 21,11 M 17,11 L 17,19", {}};
    case Icon::heartOutline:
        return {u"M 12,20 C 5,15 3,11.5 3,8.5 C 3,5.5 5.3,3.5 8,3.5 C 9.8,3.5 11.2,4.6 12,6 C 12.8,4.6 14.2,3.5 16,3.5 "
                u"C 18.7,3.5 21,5.5 21,8.5 C 21,11.5 19,15 12,20 Z",
                {}};
    case Icon::brush:
        return {u"M 20,3 L 12,11 M 11,11 L 13,13 M 11.5,11.5 C 8.5,10.5 6,12.5 6,15.5 C 6,18 4.5,19.5 3,21 "
                u"C 7.5,21 12,19.5 12.5,15 C 12.7,13.8 12.5,12.5 11.5,11.5 Z",
                {}};
    case Icon::title:
        return {u"M 5,5 L 19,5 M 12,5 L 12,20 M 9,20 L 15,20", {}};
    case Icon::ruler:
        return {u"M 3,16 L 16,3 L 21,8 L 8,21 Z M 7,12 L 9,14 M 10,9 L 12,11 M 13,6 L 15,8", {}};
    case Icon::zoomIn:
        return {u"M 15.5,15.5 L 21,21 M 10.5,7.5 L 10.5,13.5 M 7.5,10.5 L 13.5,10.5", u"10.5,10.5,6.5"};
    case Icon::magnet:
        // The outer arc joins 5,12 to 19,12 with radius 7, a half circle; sweep 0 takes it through
        // the bottom at y 19. The inner arc runs back from right to left, so it needs sweep 1 to
        // bulge downwards too, to y 14.
        return {u"M 5,3 L 5,12 A 7,7 0,0 19,12 L 19,3 L 14,3 L 14,12 A 2,2 0,1 10,12 L 10,3 Z M 5,7 L 10,7 "
                u"M 14,7 L 19,7",
                {}};
    case Icon::pencil:
        return {u"M 16,3 L 21,8 L 8,21 L 3,21 L 3,16 Z M 13,6 L 18,11", {}};
    case Icon::lockClosed:
        return {u"M 5,11 L 19,11 L 19,21 L 5,21 Z M 8,11 L 8,7 A 4,4 0,1 16,7 L 16,11", {}};
    case Icon::lockOpen:
        // Same as the closed lock except for the right leg, which stops at y 8 instead of meeting
        // the body at y 11.
        return {u"M 5,11 L 19,11 L 19,21 L 5,21 Z M 8,11 L 8,7 A 4,4 0,1 16,7 L 16,8", {}};
    case Icon::eye:
        return {u"M 2,12 C 5,6.5 8.5,5 12,5 C 15.5,5 19,6.5 22,12 C 19,17.5 15.5,19 12,19 C 8.5,19 5,17.5 2,12 Z",
                u"12,12,3"};
    case Icon::eyeOff:
        return {u"M 2,12 C 5,6.5 8.5,5 12,5 C 15.5,5 19,6.5 22,12 C 19,17.5 15.5,19 12,19 C 8.5,19 5,17.5 2,12 Z "
                u"M 3,3 L 21,21",
                u"12,12,3"};
    case Icon::layers:
        return {u"M 12,3 L 21,8 L 12,13 L 3,8 Z M 3,12 L 12,17 L 21,12 M 3,16 L 12,21 L 21,16", {}};
    case Icon::bin:
        return {u"M 4,6 L 20,6 M 9,6 L 9,4 L 15,4 L 15,6 M 6,6 L 7,20 L 17,20 L 18,6 M 10,10 L 10,16 "
                u"M 14,10 L 14,16",
                {}};
    case Icon::close:
        return {u"M 6,6 L 18,18 M 18,6 L 6,18", {}};
    case Icon::magnifier:
        return {u"M 15.5,15.5 L 21,21", u"10.5,10.5,6.5"};
    }
    // Each enumerator returns above, so only a value outside the enum gets here. Leaving out a
    // default case lets the compiler warn when a new enumerator has no art.
    return {};
}

} // namespace

NativeDrawingIcon nativeNotationIcon(QStringView path, QStringView circles, bool filled)
{
    // The lambda copies the two views but not their characters, and reads them again at each
    // paint.
    return [path, circles, filled](QPainter& painter, const QRectF& box, const QColor& color) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(box.topLeft());
        // Width and height scale separately, so a box that is not square stretches the icon. The
        // pen is in grid units and scales as well: a 48 by 48 box gives a factor of 2 and a stroke
        // 3.6 wide.
        painter.scale(box.width() / 24, box.height() / 24);
        painter.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(filled ? QBrush(color) : QBrush(Qt::NoBrush));
        painter.drawPath(nativeGlyphNotationPath(path));
        // Circles go on after the path, with the same pen and brush. "9,6,2 15,12,2 7,18,2" gives
        // three of radius 2; an entry without exactly three parts is skipped, and an empty text
        // draws none.
        for (const QStringView triple : circles.split(u' ', Qt::SkipEmptyParts)) {
            const QList<QStringView> parts = triple.split(u',');
            if (parts.size() == 3) {
                const double radius = parts[2].toDouble();
                painter.drawEllipse(QPointF(parts[0].toDouble(), parts[1].toDouble()), radius, radius);
            }
        }
        painter.restore();
    };
}

NativeDrawingIcon nativeDrawingControlIcon(NativeDrawingControlIcon icon)
{
    const ControlIconArt art = controlIconArt(icon);
    return nativeNotationIcon(art.path, art.circles);
}

QIcon nativeDrawingQIcon(const NativeDrawingIcon& icon, const QColor& color, int size)
{
    // Painted at twice the size so that it stays sharp on dense screens.
    QPixmap pixmap(size * 2, size * 2);
    // A new pixmap starts with undefined content, so it is cleared before anything is painted.
    pixmap.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is changed and copied into the icon.
        QPainter painter(&pixmap);
        icon(painter, QRectF(0, 0, size * 2, size * 2), color);
    }
    // Set only after painting, so that the box above counts real pixels. For size 20 the icon
    // fills 40 by 40 pixels and is then shown as 20 by 20 units; set earlier, the ratio would
    // double the painter's scale and push the drawing off the pixmap.
    pixmap.setDevicePixelRatio(2);
    return QIcon(pixmap);
}

QIcon nativeDrawingControlQIcon(NativeDrawingControlIcon icon, const QColor& color, int size)
{
    return nativeDrawingQIcon(nativeDrawingControlIcon(icon), color, size);
}

} // namespace velk::ui
