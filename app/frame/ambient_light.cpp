/*
 * Works out two radial glows relative to a given area and paints them over it, one on top of the
 * other.
 */
#include "app/frame/ambient_light.h"

#include <QPainter>

namespace velk::app {

std::array<AmbientLight::Glow, 2> AmbientLight::glows()
{
    return {{
        {QPointF(-1.05, -0.95), QColor(0x78, 0x56, 0xF4, 20), 0.95},
        {QPointF(1.1, -0.35), QColor(0x28, 0x64, 0xED, 12), 0.95},
    }};
}

QRadialGradient AmbientLight::gradient(const Glow& glow, const QRectF& area)
{
    // Alignment 0 is the middle and ±1 an edge. In an 800 by 600 area, -1.05 gives x = 400 - 420 =
    // -20, just outside the left edge; radius 0.95 gives 570.
    const QPointF centre(area.center().x() + glow.alignment.x() * area.width() / 2,
                         area.center().y() + glow.alignment.y() * area.height() / 2);
    const qreal radius = glow.radius * qMin(area.width(), area.height());
    QRadialGradient gradient(centre, radius);
    QColor clear = glow.colour;
    clear.setAlpha(0);
    gradient.setColorAt(0, glow.colour);
    gradient.setColorAt(1, clear);
    gradient.setSpread(QGradient::PadSpread);
    return gradient;
}

void AmbientLight::paint(QPainter& painter, const QRectF& area) const
{
    if (area.isEmpty())
        return;
    for (const Glow& glow : glows())
        painter.fillRect(area, gradient(glow, area));
}

} // namespace velk::app
