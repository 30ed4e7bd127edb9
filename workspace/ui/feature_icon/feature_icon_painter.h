#pragma once

// The feature icon's painting: the tile in the glyph's colour and the glyph on
// the 24-unit grid over it. Glyphs are drawn from white, a soft white and the
// tile's shade; the small drawing routines are shared with the chat's topic
// icons, which paint their own glyph set on the same tile and grid.

#include "workspace/ui/feature_icon/velk_glyph.h"

#include <QColor>
#include <QSizeF>

#include <optional>

class QPainter;
class QPainterPath;

namespace velk::ui {

// How a glyph shape is painted: filled, or stroked with round caps and joins.
struct GlyphPaint {
    QColor colour;
    qreal strokeWidth = 0; // 0: filled

    bool stroked() const { return strokeWidth > 0; }
    // Sets the painter's pen and brush for this paint.
    void apply(QPainter& painter) const;
};

// Draws one glyph on the 24-unit grid (the painter already on the grid) with
// white, the soft white and `ink` for the cut-out details.
void paintVelkGlyph(QPainter& painter, VelkGlyph glyph, const QColor& ink);

class FeatureIconPainter {
public:
    FeatureIconPainter() = default;
    FeatureIconPainter(std::optional<VelkGlyph> glyph, const QColor& tileColour, bool dark)
        : _glyph(glyph), _tileColour(tileColour), _dark(dark)
    {
    }

    std::optional<VelkGlyph> glyph() const { return _glyph; }
    const QColor& tileColour() const { return _tileColour; }
    bool dark() const { return _dark; }

    // The tile over the whole size and, when there is a glyph, the glyph.
    void paint(QPainter& painter, const QSizeF& size) const;
    // True when the glyph, the tile colour or the brightness differs.
    bool shouldRepaint(const FeatureIconPainter& old) const;

    // The drawing routines of the glyphs, in grid units.
    static GlyphPaint _fill(const QColor& colour = Qt::white);
    static GlyphPaint _stroke(qreal width, const QColor& colour = Qt::white);
    // White at alpha 0.46, made once.
    static const QColor& _soft();
    // A rounded rectangle with its top-left corner at (x, y).
    static void _box(QPainter& painter, const GlyphPaint& paint, qreal x, qreal y, qreal width, qreal height,
                     qreal radius);
    static void _line(QPainter& painter, qreal x1, qreal y1, qreal x2, qreal y2, const GlyphPaint& paint);
    // The closed path of a four-pointed sparkle centred at (x, y) reaching r.
    static QPainterPath _spark(qreal x, qreal y, qreal r);
    static void _draw(QPainter& painter, VelkGlyph glyph, const QColor& shade);

private:
    std::optional<VelkGlyph> _glyph;
    QColor _tileColour;
    bool _dark = false;
};

} // namespace velk::ui
