/*
 * Draws the feature glyphs as code, on a 24-unit grid, over a tile painted elsewhere.
 * FeatureIconPainter::paint() paints the tile first, keeps the shade it returns and passes that to
 * _draw(), which runs inside the grid helper and picks the shapes by glyph. The shape helpers set
 * pen and brush through GlyphPaint::apply() before drawing, so no shape depends on the paint of
 * the one before it. The order of shapes within a glyph does matter, since later ones cover
 * earlier ones.
 */
#include "workspace/ui/feature_icon/feature_icon_painter.h"

#include "workspace/ui/feature_icon/icon_tile.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <initializer_list>

namespace velk::ui {

namespace {

using P = FeatureIconPainter;

void disc(QPainter& painter, const GlyphPaint& paint, qreal x, qreal y, qreal r)
{
    paint.apply(painter);
    painter.drawEllipse(QPointF(x, y), r, r);
}

void shape(QPainter& painter, const GlyphPaint& paint, const QPainterPath& path)
{
    paint.apply(painter);
    painter.drawPath(path);
}

// Needs a stroked paint: drawPolyline() ignores the brush, so a fill, which has no pen, would draw
// nothing. The same holds for _line().
void polyline(QPainter& painter, const GlyphPaint& paint, std::initializer_list<QPointF> points)
{
    paint.apply(painter);
    painter.drawPolyline(QPolygonF(QList<QPointF>(points)));
}

void triangle(QPainter& painter, const GlyphPaint& paint, QPointF a, QPointF b, QPointF c)
{
    QPainterPath path(a);
    path.lineTo(b);
    path.lineTo(c);
    path.closeSubpath();
    shape(painter, paint, path);
}

// The calendar's page, its header band (only the top corners rounded) and
// its two rings; the pnlCalendar shares them.
void calendarPage(QPainter& painter)
{
    const QColor white = Qt::white;
    P::_box(painter, P::_fill(P::_soft()), 3.4, 5, 17.2, 16, 3.3);
    // The same edges as the page box above (3.4 + 17.2 = 20.6) and the same radius, so the
    // header's top corners lie exactly on the page's.
    const qreal left = 3.4, top = 5, right = 20.6, bottom = 10.2, r = 3.3;
    QPainterPath header;
    header.moveTo(left, bottom);
    header.lineTo(left, top + r);
    // Qt counts arc angles counter-clockwise from three o'clock, so 180 with a sweep of -90 runs
    // from the left side up to the top. The line before ends at (3.4, 8.3), where this arc starts;
    // otherwise arcTo() would add a connecting line.
    header.arcTo(QRectF(left, top, 2 * r, 2 * r), 180, -90);
    header.lineTo(right - r, top);
    header.arcTo(QRectF(right - 2 * r, top, 2 * r, 2 * r), 90, -90);
    header.lineTo(right, bottom);
    header.closeSubpath();
    shape(painter, P::_fill(white), header);
    P::_line(painter, 8, 2.9, 8, 5.4, P::_stroke(2));
    P::_line(painter, 16, 2.9, 16, 5.4, P::_stroke(2));
}

} // namespace

void GlyphPaint::apply(QPainter& painter) const
{
    // Both branches set pen and brush, so neither is left over from the previous shape. The stroke
    // width is in the painter's units and scales with the grid.
    if (stroked()) {
        painter.setPen(QPen(colour, strokeWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
    }
}

GlyphPaint FeatureIconPainter::_fill(const QColor& colour)
{
    return {colour, 0};
}

GlyphPaint FeatureIconPainter::_stroke(qreal width, const QColor& colour)
{
    return {colour, width};
}

const QColor& FeatureIconPainter::_soft()
{
    static const QColor soft = QColor::fromRgbF(1, 1, 1, 0.46f);
    return soft;
}

void FeatureIconPainter::_box(QPainter& painter, const GlyphPaint& paint, qreal x, qreal y, qreal width,
                              qreal height, qreal radius)
{
    paint.apply(painter);
    // A radius of half the height gives fully rounded ends, as in the positions bars (height 4,
    // radius 2).
    painter.drawRoundedRect(QRectF(x, y, width, height), radius, radius);
}

void FeatureIconPainter::_line(QPainter& painter, qreal x1, qreal y1, qreal x2, qreal y2, const GlyphPaint& paint)
{
    paint.apply(painter);
    painter.drawLine(QLineF(x1, y1, x2, y2));
}

QPainterPath FeatureIconPainter::_spark(qreal x, qreal y, qreal r)
{
    QPainterPath path;
    path.moveTo(x, y - r);
    // The control points lie only 0.2 r from the centre on each axis, which pulls the sides
    // inwards: the middle of this curve is at (0.35 r, -0.35 r) from the centre, where a straight
    // side would pass through (0.5 r, -0.5 r).
    path.quadTo(x + 0.2 * r, y - 0.2 * r, x + r, y);
    path.quadTo(x + 0.2 * r, y + 0.2 * r, x, y + r);
    path.quadTo(x - 0.2 * r, y + 0.2 * r, x - r, y);
    path.quadTo(x - 0.2 * r, y - 0.2 * r, x, y - r);
    path.closeSubpath();
    return path;
}

void FeatureIconPainter::_draw(QPainter& painter, VelkGlyph glyph, const QColor& shade)
{
    const QColor white = Qt::white;
    const QColor& soft = _soft();
    const GlyphPaint W = _fill(white);
    const GlyphPaint S = _fill(soft);
    // Details in the tile's shade are painted over the white, not cut out of it, so they have to
    // come after the shape they seem to pierce.
    const GlyphPaint T = _fill(shade);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    switch (glyph) {
    case VelkGlyph::history:
        disc(painter, S, 12, 12, 8.7);
        // The stroke is centred on the disc's edge and covers radii 7.75 to 9.65.
        disc(painter, _stroke(1.9), 12, 12, 8.7);
        polyline(painter, _stroke(2.1), {{12, 7.3}, {12, 12.3}, {15.4, 14.3}});
        break;
    case VelkGlyph::stats:
        // The three bars share one baseline: 13 + 7.6, 9 + 11.6 and 3.4 + 17.2 all give 20.6.
        // Change y and height together.
        _box(painter, S, 3.8, 13, 4.4, 7.6, 1.6);
        _box(painter, S, 9.8, 9, 4.4, 11.6, 1.6);
        _box(painter, W, 15.8, 3.4, 4.4, 17.2, 1.6);
        break;
    case VelkGlyph::tradeManager: {
        // Each row holds the y of a rail and the x of its knob. The rail is drawn first so that
        // the knob covers it.
        const qreal rows[3][2] = {{6, 8.5}, {12, 15.5}, {18, 10}};
        for (const auto& [y, knob] : rows) {
            _line(painter, 3, y, 21, y, _stroke(2.2, soft));
            disc(painter, W, knob, y, 3.1);
            disc(painter, T, knob, y, 1.15);
        }
        break;
    }
    case VelkGlyph::orderFlow: {
        const qreal xs[5] = {3, 7.5, 12, 16.5, 21};
        const qreal lengths[5] = {6, 14, 20, 11, 5};
        for (int i = 0; i < 5; ++i) {
            const bool bright = i == 1 || i == 2;
            // Bars are centred on y = 12: length 14 runs from 5 to 19, and the round caps add 1.35
            // at each end. The longest, 20, thus reaches from 0.65 to 23.35 and just stays on the
            // grid.
            _line(painter, xs[i], 12 - lengths[i] / 2, xs[i], 12 + lengths[i] / 2,
                  _stroke(2.7, bright ? white : soft));
        }
        break;
    }
    case VelkGlyph::terminal:
        _line(painter, 8, 3.6, 8, 20.6, _stroke(1.8, soft));
        // This colour is opaque so that it hides the line behind it; the soft white would let the
        // line show through.
        _box(painter, _fill(QColor::fromRgba(0xFFB9C6F5)), 5.2, 8.6, 5.6, 8.6, 1.5);
        _line(painter, 16, 2.6, 16, 19, _stroke(1.8));
        _box(painter, W, 13.2, 5.4, 5.6, 9.8, 1.5);
        break;
    case VelkGlyph::research: {
        // The liquid repeats the flask's lower corners and curves, and its surface at y = 13.7
        // ends on the slanted walls. Changes to the flask's lower half have to be made in both
        // paths.
        QPainterPath liquid(QPointF(7.3, 13.7));
        liquid.lineTo(16.7, 13.7);
        liquid.lineTo(19.3, 18.6);
        liquid.quadTo(20.5, 21.4, 17.6, 21.4);
        liquid.lineTo(6.4, 21.4);
        liquid.quadTo(3.5, 21.4, 4.7, 18.6);
        liquid.closeSubpath();
        shape(painter, S, liquid);
        QPainterPath flask(QPointF(9.6, 3));
        flask.lineTo(9.6, 9.2);
        flask.lineTo(4.7, 18.6);
        flask.quadTo(3.5, 21.4, 6.4, 21.4);
        flask.lineTo(17.6, 21.4);
        flask.quadTo(20.5, 21.4, 19.3, 18.6);
        flask.lineTo(14.4, 9.2);
        flask.lineTo(14.4, 3);
        // The path stays open at the neck, which suits a stroke only: a fill would close it. The
        // line after it draws the rim across the two open ends.
        shape(painter, _stroke(1.9), flask);
        _line(painter, 8.2, 3, 15.8, 3, _stroke(1.9));
        break;
    }
    case VelkGlyph::journal:
        _box(painter, S, 4.8, 2.8, 14.4, 18.4, 2.8);
        _line(painter, 8.6, 8, 15.4, 8, _stroke(1.9));
        _line(painter, 8.6, 12, 15.4, 12, _stroke(1.9));
        _line(painter, 8.6, 16, 12.6, 16, _stroke(1.9));
        break;
    case VelkGlyph::accounts: {
        QPainterPath strap(QPointF(5.4, 6.4));
        strap.lineTo(15.4, 3.3);
        strap.quadTo(17, 2.9, 17.4, 4.5);
        strap.lineTo(17.8, 6.4);
        shape(painter, _stroke(1.8), strap);
        _box(painter, S, 3, 6.2, 18, 13.8, 3.3);
        // Flush with the right edge of the body: 13.4 + 7.6 = 3 + 18 = 21.
        _box(painter, W, 13.4, 10.6, 7.6, 5, 2.5);
        disc(painter, T, 16.4, 13.1, 1.1);
        break;
    }
    case VelkGlyph::calendar:
        calendarPage(painter);
        for (const QPointF dot : {QPointF(8, 14), QPointF(12, 14), QPointF(16, 14), QPointF(8, 17.6),
                                  QPointF(12, 17.6)})
            disc(painter, W, dot.x(), dot.y(), 1.25);
        break;
    case VelkGlyph::pnlCalendar:
        calendarPage(painter);
        // The bars stand on a common baseline at y = 18.8, and the tallest starts at 12.6, below
        // the header's end at 10.2.
        _box(painter, W, 6.6, 14.6, 2.6, 4.2, 1);
        _box(painter, W, 10.7, 16.2, 2.6, 2.6, 1);
        _box(painter, W, 14.8, 12.6, 2.6, 6.2, 1);
        break;
    case VelkGlyph::positions:
        _box(painter, S, 4, 4.6, 16, 4, 2);
        _box(painter, W, 4, 10, 16, 4, 2);
        _box(painter, S, 4, 15.4, 16, 4, 2);
        break;
    case VelkGlyph::affiliates:
        // The soft figure comes first, so the white one covers it where the two overlap, between x
        // = 12.6 and 14.8.
        disc(painter, S, 16.6, 9.4, 2.7);
        _box(painter, S, 12.6, 14.2, 8.4, 6.2, 3);
        disc(painter, W, 9, 8.4, 3.4);
        _box(painter, W, 3.2, 13.6, 11.6, 7, 3.4);
        break;
    case VelkGlyph::scaleUp:
        // All three bars end at y = 20.6, like those of the stats glyph.
        _box(painter, S, 3.6, 15.4, 4.8, 5.2, 1.5);
        _box(painter, S, 9.6, 11.2, 4.8, 9.4, 1.5);
        _box(painter, W, 15.6, 7, 4.8, 13.6, 1.5);
        _line(painter, 4.4, 9.4, 10.4, 4.4, _stroke(1.9));
        polyline(painter, _stroke(1.9), {{6.8, 4.2}, {10.6, 4.2}, {10.6, 8}});
        break;
    case VelkGlyph::assistant:
        // The bounding squares of the two sparkles overlap, but their hollow sides keep the shapes
        // apart.
        shape(painter, W, _spark(10.4, 13.2, 7.6));
        shape(painter, S, _spark(18.3, 5.7, 3.5));
        break;
    case VelkGlyph::connection:
        // Two outlines without fill that overlap from x = 10.6 to 13.4; the white one is drawn
        // last and passes over the soft one.
        _box(painter, _stroke(2.1, soft), 2.6, 8.4, 10.8, 7.2, 3.6);
        _box(painter, _stroke(2.1), 10.6, 8.4, 10.8, 7.2, 3.6);
        break;
    case VelkGlyph::billing:
        // No drawing of its own: a plain card outline in the glyphs' style.
        _box(painter, _stroke(1.9), 3, 5.6, 18, 12.8, 2.8);
        break;
    case VelkGlyph::profile:
        disc(painter, W, 12, 8.4, 4);
        _box(painter, S, 4.8, 14.2, 14.4, 7.2, 3.6);
        break;
    case VelkGlyph::feed:
        _box(painter, S, 8.6, 3.4, 12.6, 9.6, 3);
        _box(painter, W, 2.8, 9.4, 12.8, 9.6, 3);
        // The tail starts at y = 18.4, inside the bubble that ends at 19, so no gap shows between
        // them.
        triangle(painter, W, {5.4, 18.4}, {5.4, 22}, {9.6, 18.4});
        break;
    case VelkGlyph::chat:
        _box(painter, S, 3, 3.8, 18, 13.6, 6.6);
        triangle(painter, S, {6.8, 16.6}, {5.2, 21.4}, {11.6, 17.2});
        // 12.0 needs its decimal point: the list's values must share one type for the loop to
        // compile.
        for (const qreal x : {8.2, 12.0, 15.8})
            disc(painter, W, x, 10.6, 1.4);
        break;
    case VelkGlyph::features:
        _box(painter, W, 3.6, 3.6, 7.4, 7.4, 2.2);
        _box(painter, S, 13, 3.6, 7.4, 7.4, 2.2);
        _box(painter, S, 3.6, 13, 7.4, 7.4, 2.2);
        _box(painter, W, 13, 13, 7.4, 7.4, 2.2);
        break;
    case VelkGlyph::fund:
        // The feet go first so that the body and its outline cover their upper ends.
        _line(painter, 7.2, 19.4, 7.2, 21.6, _stroke(2.2));
        _line(painter, 16.8, 19.4, 16.8, 21.6, _stroke(2.2));
        _box(painter, S, 3, 3.4, 18, 15.6, 3.2);
        _box(painter, _stroke(1.9), 3, 3.4, 18, 15.6, 3.2);
        disc(painter, W, 12, 11.2, 3.9);
        disc(painter, T, 12, 11.2, 1.5);
        // The four ticks each run from 4.6 to 5.3 units from the dial's centre (12, 11.2); moving
        // the dial means moving them too.
        _line(painter, 12, 5.9, 12, 6.6, _stroke(1.5));
        _line(painter, 12, 15.8, 12, 16.5, _stroke(1.5));
        _line(painter, 6.7, 11.2, 7.4, 11.2, _stroke(1.5));
        _line(painter, 16.6, 11.2, 17.3, 11.2, _stroke(1.5));
        break;
    case VelkGlyph::academy:
        // The pages meet at x = 12 (2.6 + 9.4), where the wider spine line, drawn after them,
        // covers both outlines.
        _box(painter, S, 2.6, 5.2, 9.4, 13.8, 1.8);
        _box(painter, S, 12, 5.2, 9.4, 13.8, 1.8);
        _box(painter, _stroke(1.8), 2.6, 5.2, 9.4, 13.8, 1.8);
        _box(painter, _stroke(1.8), 12, 5.2, 9.4, 13.8, 1.8);
        _line(painter, 12, 4.4, 12, 20.2, _stroke(2.1));
        for (const qreal y : {9.0, 12.1, 15.2}) {
            _line(painter, 5.4, y, 9.2, y, _stroke(1.4));
            _line(painter, 14.8, y, 18.6, y, _stroke(1.4));
        }
        break;
    }
    // Cases leave with break, not return, so that this restore always matches the save above.
    painter.restore();
}

void paintVelkGlyph(QPainter& painter, VelkGlyph glyph, const QColor& ink)
{
    FeatureIconPainter::_draw(painter, glyph, ink);
}

void FeatureIconPainter::paint(QPainter& painter, const QSizeF& size) const
{
    // The tile comes first because it lies under the glyph and because its shade is the ink for
    // the glyph's details.
    const QColor shade = paintVelkIconTile(painter, size, _tileColour, _dark);
    if (!_glyph)
        return;
    const VelkGlyph glyph = *_glyph;
    // The lambda may capture locals by reference because the grid helper runs it before returning.
    paintOnVelkIconGrid(painter, size, [&](QPainter& grid) { _draw(grid, glyph, shade); });
}

bool FeatureIconPainter::shouldRepaint(const FeatureIconPainter& old) const
{
    // The size is an argument of paint(), not part of this state, so a caller that keeps an image
    // has to notice a new size itself.
    return old._glyph != _glyph || old._tileColour != _tileColour || old._dark != _dark;
}

} // namespace velk::ui
