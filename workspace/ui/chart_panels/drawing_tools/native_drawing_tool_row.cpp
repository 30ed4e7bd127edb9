/*
 * Builds one row of a tool list: glyph at the left, label in the middle, star button at the right.
 * Glyph and star are child widgets placed on resize, while the row paints only the selection tint
 * and the label itself. The paint code repeats the offsets used for placing the children, so the
 * two have to change together. Clicks on the row and the star's action reach the caller through
 * the two functions given at construction.
 */
#include "workspace/ui/chart_panels/drawing_tools/native_drawing_tool_row.h"

#include "workspace/ui/chart_panels/drawing_tools/native_drawing_glyph.h"
#include "workspace/ui/chart_panels/drawing_tools/native_mobile_chart_tile.h"
#include "workspace/ui/chart_panels/parts/native_panel_action.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>
#include <numbers>

namespace velk::ui {

QPainterPath nativeDrawingStarPath(const QRectF& box)
{
    QPainterPath star;
    const QPointF centre = box.center();
    const double outer = std::min(box.width(), box.height()) / 2;
    const double inner = outer * 0.45;
    for (int i = 0; i < 10; ++i) {
        const double radius = i % 2 == 0 ? outer : inner;
        // Starts straight up and steps 36 degrees, with outer and inner points taking turns. In a
        // 20 by 20 box at the origin the radii are 10 and 4.5, so the first point is 10,0 and the
        // second about 12.6,6.4.
        const double angle = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
        const QPointF point(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle));
        if (i == 0) {
            star.moveTo(point);
        } else {
            star.lineTo(point);
        }
    }
    star.closeSubpath();
    return star;
}

NativeDrawingIcon nativeDrawingStarIcon(bool filled)
{
    return [filled](QPainter& painter, const QRectF& box, const QColor& color) {
        painter.setRenderHint(QPainter::Antialiasing);
        // The inset of 1 leaves room for the outline, whose 1.4 pen reaches 0.7 beyond the path.
        const QPainterPath star = nativeDrawingStarPath(box.adjusted(1, 1, -1, -1));
        if (filled) {
            painter.fillPath(star, color);
        } else {
            painter.setPen(QPen(color, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(star);
        }
    };
}

// Id and label are copied out, so the row does not refer to the tool afterwards. The pinned state
// is not stored; it only picks the star's icon, label and colour here.
NativeDrawingToolRow::NativeDrawingToolRow(const workspace::NativeDrawingTool& tool, bool selected, bool pinned,
                                           const QColor& ink, std::function<void()> onSelect,
                                           std::function<void()> onStar, QWidget* parent)
    : QAbstractButton(parent)
    , _toolId(tool.id.toString())
    , _label(tool.label.toString())
    , _selected(selected)
    , _ink(ink)
{
    setAccessibleName(_label);
    setCursor(Qt::PointingHandCursor);
    // A view of its own, so that a scrolling list repaints no unchanged glyph.
    _glyph = new NativeDrawingGlyph(_toolId, ink, this);
    QColor faded = ink;
    // Scales the ink's own alpha, so an ink at 0.8 gives a star at 0.2.
    faded.setAlphaF(ink.alphaF() * 0.25);
    const QString starLabel = (pinned ? QStringLiteral("Unpin ") : QStringLiteral("Pin ")) + _label;
    _star = new NativeDrawingIconButton(nativeDrawingStarIcon(pinned), std::move(onStar), starLabel, 17,
                                        pinned ? nativeDrawingStarGold : faded, this);
    _star->setFixedSize(30, 30);
    connect(this, &QAbstractButton::clicked, this, [this, onSelect = std::move(onSelect)] {
        runNativePanelAction(onSelect);
    });
}

QSize NativeDrawingToolRow::sizeHint() const
{
    return {260, 36};
}

void NativeDrawingToolRow::resizeEvent(QResizeEvent*)
{
    // Both children are centred vertically: at a height of 36 the 25 high glyph sits at y 5 and
    // the 30 high star at y 3.
    _glyph->move(8, (height() - _glyph->height()) / 2);
    _star->move(width() - _star->width() - 4, (height() - _star->height()) / 2);
}

void NativeDrawingToolRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (_selected) {
        QColor accent = nativeDrawingAccent;
        accent.setAlphaF(0.13f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(accent);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
    }
    // The glyph's offset of 8, its width of 25 and a gap of 10 put the text at 43.
    const double left = 8 + 25 + 10;
    // The star starts 4 from the right edge, so this leaves 4 free before it. At a width of 260
    // the text ends at 222, with 179 to fill.
    const double right = width() - _star->width() - 8;
    painter.setPen(_ink);
    painter.setFont(font());
    // In rows narrower than 81 the room would be negative, so it is held at zero. Longer labels
    // end in an ellipsis instead of running under the star.
    const QString shown = QFontMetricsF(font()).elidedText(_label, Qt::ElideRight, std::max(0.0, right - left));
    painter.drawText(QRectF(left, 0, std::max(0.0, right - left), height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
}

} // namespace velk::ui

#include "moc_native_drawing_tool_row.cpp"
