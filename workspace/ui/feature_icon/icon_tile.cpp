/*
 * Paints the coloured tile and sets up the centred grid on which glyphs are drawn over it. The
 * tile is built from back to front: blurred shadow, gradient body, gloss, rim, all from one
 * outline. Its measures are fractions of the shorter side, apart from the rim's width, and a size
 * without a usable shorter side paints nothing.
 */
#include "workspace/ui/feature_icon/icon_tile.h"

#include "workspace/ui/feature_icon/painted_shadow.h"
#include "workspace/ui/theme/theme.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace velk::ui {

namespace {

QColor withLightness(const QColor& colour, qreal lightness)
{
    const QColor hsl = colour.toHsl();
    // Qt gives hue -1 for greys; HSL takes 0 there.
    const float hue = std::max(hsl.hslHueF(), 0.0f);
    // Clamped because a light or dark colour can leave the range: 0.95 + 0.09 would be 1.04 and
    // becomes 1.
    return QColor::fromHslF(hue, hsl.hslSaturationF(), float(std::clamp(lightness, 0.0, 1.0)), hsl.alphaF())
        .toRgb();
}

qreal shortestSide(const QSizeF& size)
{
    const qreal side = std::min(size.width(), size.height());
    // A NaN fails the comparison too, so callers need to test only for zero.
    return side > 0 && std::isfinite(side) ? side : 0;
}

} // namespace

VelkTileShades velkTileShades(const QColor& colour)
{
    const qreal lightness = colour.toHsl().lightnessF();
    return {withLightness(colour, lightness + 0.09), withLightness(colour, lightness - 0.07)};
}

QPainterPath continuousRectangle(const QRectF& rect, qreal radius)
{
    const qreal shortest = std::max(0.0, std::min(rect.width(), rect.height()));
    // The limit is the whole shorter side, not half. At 40 × 40 the tile's radius is 24.8, so the
    // top edge runs back from x = 24.8 to 15.2.
    const qreal r = std::clamp(radius, 0.0, shortest);
    const qreal left = rect.left();
    const qreal top = rect.top();
    const qreal right = rect.right();
    const qreal bottom = rect.bottom();
    // Where the corners overlap (radius above half a side) the outline runs
    // back over itself: the union is the shape.
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.moveTo(left, top + r);
    path.cubicTo(left, top, left, top, left + r, top);
    path.lineTo(right - r, top);
    path.cubicTo(right, top, right, top, right, top + r);
    path.lineTo(right, bottom - r);
    path.cubicTo(right, bottom, right, bottom, right - r, bottom);
    path.lineTo(left + r, bottom);
    path.cubicTo(left, bottom, left, bottom, left, bottom - r);
    path.closeSubpath();
    return path;
}

QColor paintVelkIconTile(QPainter& painter, const QSizeF& size, const QColor& colour, bool dark)
{
    const VelkTileShades shades = velkTileShades(colour);
    const qreal s = shortestSide(size);
    // The shade is returned even when nothing is painted, so the caller always gets an ink.
    if (s <= 0)
        return shades.shade;
    const QRectF rect(QPointF(0, 0), size);
    const QPainterPath outline = continuousRectangle(rect, 0.62 * s);

    painter.save();
    // For s = 40 the shadow lies 3.2 lower with a sigma of 4.4, and so reaches beyond the given
    // size.
    painter.setRenderHint(QPainter::Antialiasing);
    paintBlurredShape(painter, outline.translated(0, 0.08 * s), withAlpha(shades.shade, dark ? 0.5 : 0.32),
                      0.11 * s);

    QLinearGradient body(0, 0, 0, size.height());
    body.setColorAt(0, shades.top);
    body.setColorAt(1, shades.shade);
    painter.fillPath(outline, body);

    // The gradient ends transparent at 52 % and pads below, which is the
    // top band clipped to the outline, with an anti-aliased edge.
    QLinearGradient gloss(0, 0, 0, 0.52 * size.height());
    gloss.setColorAt(0, withAlpha(Qt::white, 0.2));
    gloss.setColorAt(1, withAlpha(Qt::white, 0));
    painter.fillPath(outline, gloss);

    painter.setPen(QPen(withAlpha(Qt::white, 0.16), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
    painter.restore();
    return shades.shade;
}

qreal velkIconGridUnit(const QSizeF& size)
{
    return 0.54 * shortestSide(size) / 24;
}

void paintOnVelkIconGrid(QPainter& painter, const QSizeF& size, const std::function<void(QPainter&)>& draw)
{
    const qreal u = velkIconGridUnit(size);
    // Stops before a zero scale, and before calling an empty function, which would throw.
    if (u <= 0 || !draw)
        return;
    painter.save();
    // For 40 × 40 the unit is 0.9 and the grid starts at 20 - 10.8 = 9.2, ending at 30.8. The move
    // comes before the scaling, so it is in unscaled units.
    painter.translate(size.width() / 2 - 12 * u, size.height() / 2 - 12 * u);
    painter.scale(u, u);
    draw(painter);
    painter.restore();
}

bool velkIconThemeMayHaveChanged(const QEvent* event)
{
    switch (event->type()) {
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
    case QEvent::ParentChange:
        return true;
    default:
        return false;
    }
}

} // namespace velk::ui
