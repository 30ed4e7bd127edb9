#pragma once

// The tile under every feature glyph: a soft-cornered shape in the feature's
// colour, lit from above, with a shadow, a gloss and a faint white rim; and
// the 24-unit grid on which glyphs are drawn over it. Neither knows about
// glyphs, so other glyph sets (the chat's topic icons) paint on them too.

#include <QColor>
#include <QSizeF>

#include <functional>

class QEvent;
class QPainter;
class QPainterPath;
class QRectF;

namespace velk::ui {

// The two colours of a tile's gradient: the colour's HSL lightness raised by
// 0.09 (top) and lowered by 0.07 (shade), each kept within 0..1, hue,
// saturation and alpha unchanged.
struct VelkTileShades {
    QColor top;
    QColor shade;
};
VelkTileShades velkTileShades(const QColor& colour);

// A rounded rectangle whose corners blend into the sides with continuous
// curvature (each corner one cubic curve with both control points on the
// corner); the radius is kept to the rectangle's shortest side.
QPainterPath continuousRectangle(const QRectF& rect, qreal radius);

// Paints a tile filling (0, 0)–size and returns its shade, the ink that
// glyphs use for small holes. With s the shorter side: outline radius 0.62 s;
// a shadow 0.08 s lower in the shade at alpha 0.5 (dark) or 0.32 (light),
// blurred with sigma 0.11 s; a vertical gradient body; a white gloss over
// the top 52 %; a white rim at alpha 0.16, 1 px. An empty size paints nothing.
QColor paintVelkIconTile(QPainter& painter, const QSizeF& size, const QColor& colour, bool dark);

// Runs `draw` with the painter moved and scaled so that the square (0, 0)–
// (24, 24) covers 54 % of the size's shorter side, centred, and restores the
// painter afterwards. Nothing is clipped to the grid. An empty size draws
// nothing.
void paintOnVelkIconGrid(QPainter& painter, const QSizeF& size, const std::function<void(QPainter&)>& draw);

// True for the events after which a tile's widget may sit under another
// theme (its palette, style or parent changed), so it compares its brightness
// again.
bool velkIconThemeMayHaveChanged(const QEvent* event);

// The size of one grid unit for a size: 0.54 × the shorter side ÷ 24.
qreal velkIconGridUnit(const QSizeF& size);

} // namespace velk::ui
