#pragma once

// The soft light behind the app's backdrop: two faint radial glows, violet
// beyond the top-left corner and blue beyond the upper right edge.

#include <QColor>
#include <QPointF>
#include <QRadialGradient>
#include <QRectF>

#include <array>

class QPainter;

namespace velk::app {

class AmbientLight {
public:
    struct Glow {
        QPointF alignment; // in the area's -1..1 alignment space
        QColor colour;     // fades to the same colour fully transparent
        qreal radius;      // as a fraction of the area's shorter side
    };

    static std::array<Glow, 2> glows();
    // The gradient of one glow over an area.
    static QRadialGradient gradient(const Glow& glow, const QRectF& area);

    // Fills the whole area with both glows, in order.
    void paint(QPainter& painter, const QRectF& area) const;
    // The light has no inputs: a new one never needs a repaint.
    bool shouldRepaint(const AmbientLight&) const { return false; }
};

} // namespace velk::app
