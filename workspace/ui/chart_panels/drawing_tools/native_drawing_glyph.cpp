/*
 * Draws a small line icon for each drawing tool from geometry kept as text. A tool id is first
 * mapped to a glyph key, since several tools share one picture, and the key then selects a table
 * entry with solid paths, a dashed path and circles. The text is parsed into painter paths on each
 * draw and scaled from a 26 by 26 unit box to the requested size. Dashed paths are cut into
 * separate polylines before drawing. The widget at the end holds just a tool id and a colour, and
 * asks for a repaint when either changes.
 */
#include "workspace/ui/chart_panels/drawing_tools/native_drawing_glyph.h"

#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace velk::ui {

namespace {

// Both fields are views of string literals, which live as long as the program, so the table can be
// constexpr and owns nothing.
struct GlyphKeyAlias {
    QStringView tool;
    QStringView key;
};

// Tools that share another tool's glyph; every other tool is its own key.
constexpr std::array glyphKeyAliases{
    GlyphKeyAlias{u"fixed_range_volume_profile", u"volume_profile"},
    GlyphKeyAlias{u"parallel_channel", u"channel"},
    GlyphKeyAlias{u"disjoint_angle", u"disjoint_channel"},
    GlyphKeyAlias{u"flat_bottom", u"flat_channel"},
    GlyphKeyAlias{u"schiff_pitchfork", u"pitchfork"},
    GlyphKeyAlias{u"schiff_pitchfork_modified", u"pitchfork"},
    GlyphKeyAlias{u"inside_pitchfork", u"pitchfork"},
    GlyphKeyAlias{u"pitchfan", u"fan"},
    GlyphKeyAlias{u"fib_speed_resist_fan", u"fan"},
    GlyphKeyAlias{u"gannbox_fan", u"fan"},
    GlyphKeyAlias{u"fib_retracement", u"fibonacci"},
    GlyphKeyAlias{u"fib_trend_ext", u"fibonacci"},
    GlyphKeyAlias{u"fib_channel", u"fibonacci_channel"},
    GlyphKeyAlias{u"fib_timezone", u"fibonacci_time"},
    GlyphKeyAlias{u"fib_trend_time", u"fibonacci_time"},
    GlyphKeyAlias{u"fib_speed_resist_arcs", u"arcs"},
    GlyphKeyAlias{u"fib_circles", u"circles"},
    GlyphKeyAlias{u"fib_spiral", u"spiral"},
    GlyphKeyAlias{u"gannbox", u"gann_box"},
    GlyphKeyAlias{u"gannbox_square", u"gann_box"},
    GlyphKeyAlias{u"gannbox_fixed", u"gann_box"},
    GlyphKeyAlias{u"polyline", u"path"},
    GlyphKeyAlias{u"xabcd_pattern", u"wave"},
    GlyphKeyAlias{u"cypher_pattern", u"wave"},
    GlyphKeyAlias{u"abcd_pattern", u"wave"},
    GlyphKeyAlias{u"3divers_pattern", u"wave"},
    GlyphKeyAlias{u"head_and_shoulders", u"wave"},
    GlyphKeyAlias{u"elliott_impulse_wave", u"wave"},
    GlyphKeyAlias{u"elliott_triple_combo", u"wave"},
    GlyphKeyAlias{u"elliott_correction", u"wave"},
    GlyphKeyAlias{u"elliott_double_combo", u"wave"},
    GlyphKeyAlias{u"triangle_pattern", u"triangle"},
    GlyphKeyAlias{u"elliott_triangle_wave", u"triangle"},
};

// One glyph's geometry. Paths are written in a compact path notation, one
// path per list entry: M x,y / L x,y / Q cx,cy x,y / C c1x,c1y c2x,c2y x,y /
// A rx,ry large,sweep x,y (an endpoint arc; sweep 1 is clockwise on screen) /
// Z / R left,top right,bottom (a closed rectangle).
struct GlyphGeometry {
    QStringView key;
    // Up to two separate solid paths; an unused entry stays empty and is skipped when drawing.
    // Splitting them keeps, for example, a frame and its bars as two paths.
    std::array<QStringView, 2> solid;
    // Holds a single path, or nothing when the glyph has no dashed part.
    QStringView dashed;
    QStringView circles; // "x,y,r x,y,r ..."
};

// Coordinates lie on a 26 by 26 grid with y growing downward, matching the division by 26 in
// drawNativeToolGlyph. Tokens are split at spaces, so a string continued in a second literal needs
// a space at the join; without it the last point and the next M would merge into one token. Keys
// must be unique, because the search stops at the first match.
constexpr std::array glyphGeometries{
    GlyphGeometry{u"anchored_vwap", {u"M 4,3 L 4,23", u"M 4,17 Q 11,4 16,12 Q 20,18 24,7"}, {}, {}},
    GlyphGeometry{u"volume_profile", {u"M 3,3 L 3,23 M 23,3 L 23,23", u"R 3,6 11,9 R 3,12 19,15 R 3,18 14,21"}, {}, {}},
    GlyphGeometry{u"anchored_volume_profile",
                  {u"M 4,3 L 4,23 M 22,3 L 22,23", u"R 14,6 22,9 R 6,12 22,15 R 11,18 22,21"}, {}, {}},
    GlyphGeometry{u"trend_line", {u"M 4,22 L 22,4"}, {}, u"4,22,1.5 22,4,1.5"},
    GlyphGeometry{u"horizontal_line", {u"M 2,13 L 24,13"}, {}, u"11,13,1.5"},
    GlyphGeometry{u"horizontal_ray", {u"M 7,13 L 24,13"}, {}, u"7,13,1.5"},
    GlyphGeometry{u"vertical_line", {u"M 13,2 L 13,24"}, {}, u"13,13,1.5"},
    GlyphGeometry{u"cross_line", {u"M 3,13 L 23,13 M 13,3 L 13,23"}, {}, u"13,13,2"},
    GlyphGeometry{u"ray", {u"M 6,21 L 23,4 M 18,4 L 23,4 L 23,9"}, {}, u"6,21,1.5"},
    GlyphGeometry{u"extended", {u"M 2,24 L 24,2"}, {}, u"8,18,1.5 18,8,1.5"},
    GlyphGeometry{u"info_line", {u"M 3,20 L 19,4 M 22,14 L 22,15 M 22,18 L 22,23"}, {}, u"3,20,1.5 19,4,1.5"},
    GlyphGeometry{u"trend_angle", {u"M 3,22 L 24,22 M 3,22 L 19,5 M 11,22 Q 11,17 8,16"}, {}, {}},
    GlyphGeometry{u"channel", {u"M 3,14 L 19,4 M 7,23 L 23,13"}, u"M 5,18 L 21,8", {}},
    GlyphGeometry{u"disjoint_channel", {u"M 3,12 L 22,4 M 5,23 L 23,13"}, u"M 4,17 L 22,8", {}},
    GlyphGeometry{u"flat_channel", {u"M 3,22 L 23,22 M 3,13 L 23,4"}, u"M 3,18 L 23,13", {}},
    GlyphGeometry{u"pitchfork",
                  {u"M 3,23 L 11,15 M 7,11 L 15,19 M 7,11 L 16,2 M 11,15 L 22,4 M 15,19 L 24,10"},
                  {},
                  u"3,23,1.2 7,11,1.2 15,19,1.2"},
    GlyphGeometry{u"fan", {u"M 3,23 L 7,3 M 3,23 L 15,3 M 3,23 L 23,3 M 3,23 L 24,23"}, {}, {}},
    GlyphGeometry{u"fibonacci",
                  {u"M 3,4 L 23,4 M 3,10 L 23,10 M 3,15 L 23,15 M 3,19 L 23,19 M 3,23 L 23,23"},
                  u"M 3,23 L 23,4",
                  {}},
    GlyphGeometry{u"fibonacci_channel", {u"M 2,13 L 18,3 M 4,18 L 21,7 M 7,23 L 24,13"}, {}, {}},
    GlyphGeometry{u"fibonacci_time",
                  {u"M 3,3 L 3,23 M 7,3 L 7,23 M 12,3 L 12,23 M 19,3 L 19,23 M 24,3 L 24,23 M 2,21 L 24,21"},
                  {},
                  {}},
    GlyphGeometry{u"arcs",
                  {u"M 3,23 A 20,20 0,1 23,3 M 8,23 A 15,15 0,1 23,8 M 14,23 A 9,9 0,1 23,14"},
                  {},
                  {}},
    GlyphGeometry{u"circles", {}, {}, u"13,13,10 13,13,6 13,13,2"},
    GlyphGeometry{u"spiral", {u"M 13,13 C 16,9 20,13 17,17 C 13,22 5,18 6,11 C 7,2 22,1 24,13"}, {}, {}},
    GlyphGeometry{u"gann_box",
                  {u"M 3,3 L 23,3 L 23,23 L 3,23 Z M 3,3 L 23,23 M 3,23 L 23,3 M 13,3 L 13,23 M 3,13 L 23,13"},
                  {},
                  {}},
    GlyphGeometry{u"arrow_right", {u"M 3,13 L 23,13 M 17,7 L 23,13 L 17,19"}, {}, {}},
    GlyphGeometry{u"arrow_left", {u"M 23,13 L 3,13 M 9,7 L 3,13 L 9,19"}, {}, {}},
    GlyphGeometry{u"arrow_down", {u"M 13,3 L 13,23 M 7,17 L 13,23 L 19,17"}, {}, {}},
    GlyphGeometry{u"arrow_up", {u"M 13,23 L 13,3 M 7,9 L 13,3 L 19,9"}, {}, {}},
    GlyphGeometry{u"arrow", {u"M 4,22 L 22,4 M 14,4 L 22,4 L 22,12"}, {}, {}},
    GlyphGeometry{u"rectangle", {u"M 4,5 L 22,5 L 22,21 L 4,21 Z"}, {}, u"4,5,1.2 22,21,1.2"},
    GlyphGeometry{u"rotated_rectangle", {u"M 4,17 L 10,4 L 23,10 L 17,23 Z"}, {}, {}},
    GlyphGeometry{u"ellipse", {u"M 23,13 A 10,7 1,1 3,13 A 10,7 1,1 23,13"}, {}, {}},
    GlyphGeometry{u"circle", {}, {}, u"13,13,10"},
    GlyphGeometry{u"triangle", {u"M 13,3 L 24,22 L 2,22 Z"}, {}, u"13,3,1.2 24,22,1.2 2,22,1.2"},
    GlyphGeometry{u"curve", {u"M 3,22 Q 3,3 23,4"}, {}, u"3,22,1.2 23,4,1.2"},
    GlyphGeometry{u"double_curve", {u"M 3,20 C 3,3 13,3 13,13 C 13,23 23,23 23,6"}, {}, u"3,20,1.2 23,6,1.2"},
    GlyphGeometry{u"path", {u"M 3,22 L 8,5 L 17,20 L 23,3"}, {}, u"3,22,1.2 8,5,1.2 17,20,1.2 23,3,1.2"},
    GlyphGeometry{u"brush", {u"M 3,19 C 5,5 10,5 12,13 C 14,21 19,21 23,6"}, {}, {}},
    GlyphGeometry{u"highlighter", {u"M 8,16 L 17,4 L 22,8 L 13,20 Z M 8,16 L 6,21 L 13,20", u"M 3,24 L 20,24"}, {}, {}},
    GlyphGeometry{u"wave", {u"M 2,21 L 7,10 L 11,17 L 16,3 L 20,12 L 24,6"}, {}, {}},
    GlyphGeometry{u"text", {u"M 5,5 L 21,5 M 13,5 L 13,22 M 9,22 L 17,22"}, {}, {}},
    GlyphGeometry{u"note",
                  {u"M 4,3 L 18,3 L 23,8 L 23,23 L 4,23 Z M 18,3 L 18,8 L 23,8 M 8,12 L 19,12 M 8,16 L 19,16 "
                   u"M 8,20 L 15,20"},
                  {},
                  {}},
    GlyphGeometry{u"signpost", {u"M 5,4 L 20,4 L 24,9 L 20,14 L 5,14 Z M 13,14 L 13,24 M 9,24 L 17,24"}, {}, {}},
    GlyphGeometry{u"price_label", {u"M 3,6 L 17,6 L 24,13 L 17,20 L 3,20 Z M 7,10 L 14,10 M 7,16 L 17,16"}, {},
                  u"18,13,1"},
    GlyphGeometry{u"price_note",
                  {u"M 4,3 L 22,3 L 22,18 L 12,18 L 6,24 L 6,18 L 4,18 Z M 8,8 L 18,8 M 8,13 L 16,13"},
                  {},
                  {}},
    GlyphGeometry{u"callout",
                  {u"M 3,4 L 23,4 L 23,18 L 12,18 L 5,24 L 5,18 L 3,18 Z M 7,9 L 19,9 M 7,13 L 16,13"},
                  {},
                  {}},
    GlyphGeometry{u"flag", {u"M 5,24 L 5,3 M 5,4 C 11,0 15,9 22,4 L 22,16 C 15,21 11,12 5,16"}, {}, {}},
    GlyphGeometry{u"icon", {u"M 13,2 L 16,9 L 24,10 L 18,16 L 20,24 L 13,20 L 6,24 L 8,16 L 2,10 L 10,9 Z"}, {}, {}},
    GlyphGeometry{u"long_position",
                  {u"M 8,3 L 24,3 L 24,23 L 8,23 Z M 8,16 L 24,16 M 3,20 L 3,6 M 1,9 L 3,6 L 5,9"},
                  u"M 8,10 L 24,10",
                  {}},
    GlyphGeometry{u"short_position",
                  {u"M 8,3 L 24,3 L 24,23 L 8,23 Z M 8,10 L 24,10 M 3,6 L 3,20 M 1,17 L 3,20 L 5,17"},
                  u"M 8,16 L 24,16",
                  {}},
    GlyphGeometry{u"forecast", {u"M 3,22 L 9,15 L 14,18 L 22,5 M 16,5 L 22,5 L 22,11"}, u"M 2,24 L 24,24", u"22,5,2"},
    GlyphGeometry{u"projection", {u"M 4,22 L 23,22 A 19,19 0,0 4,3 Z M 4,22 L 17,9"}, {}, {}},
    GlyphGeometry{u"date_range",
                  {u"M 3,5 L 3,21 M 23,5 L 23,21 M 3,13 L 23,13 M 7,9 L 3,13 L 7,17 M 19,9 L 23,13 L 19,17"},
                  {},
                  {}},
    GlyphGeometry{u"price_range",
                  {u"M 5,3 L 21,3 M 5,23 L 21,23 M 13,3 L 13,23 M 9,7 L 13,3 L 17,7 M 9,19 L 13,23 L 17,19"},
                  {},
                  {}},
    GlyphGeometry{u"date_and_price_range",
                  {u"M 4,4 L 4,22 L 22,22 M 4,18 L 22,18 M 18,4 L 18,22 M 8,15 L 4,18 L 8,21 M 18,4 L 15,8 "
                   u"M 18,4 L 21,8"},
                  {},
                  {}},
    GlyphGeometry{u"measure",
                  {u"M 3,19 L 19,3 L 24,8 L 8,24 Z M 7,15 L 10,18 M 11,11 L 14,14 M 15,7 L 18,10"},
                  {},
                  {}},
    GlyphGeometry{u"cyclic_lines",
                  {u"M 4,3 L 4,23 M 10,3 L 10,23 M 16,3 L 16,23 M 22,3 L 22,23 M 2,21 L 24,21"},
                  {},
                  {}},
    GlyphGeometry{u"sine_line", {u"M 2,13 C 6,-1 9,-1 13,13 C 17,27 20,27 24,13"}, u"M 2,13 L 24,13", {}},
};

// Returns a pointer into the static table, valid for the whole run and not to be deleted, or null
// for an unknown key.
const GlyphGeometry* findGlyphGeometry(QStringView key)
{
    const auto found = std::find_if(glyphGeometries.begin(), glyphGeometries.end(),
                                    [key](const GlyphGeometry& geometry) { return geometry.key == key; });
    return found == glyphGeometries.end() ? nullptr : &*found;
}

QPointF glyphPoint(QStringView text)
{
    const qsizetype comma = text.indexOf(u',');
    return {text.left(comma).toDouble(), text.mid(comma + 1).toDouble()};
}

// Endpoint arc to centre form (the usual SVG conversion, without rotation),
// appended to `path` from its current point.
void appendGlyphArc(QPainterPath& path, QPointF radii, bool large, bool sweep, QPointF to)
{
    const QPointF from = path.currentPosition();
    double rx = std::abs(radii.x());
    double ry = std::abs(radii.y());
    // With equal endpoints no single ellipse is defined, and both half differences below would be
    // 0, making the later division 0 / 0.
    if (from == to) {
        return;
    }
    // A zero radius flattens the arc to a straight line, and returning here also keeps the
    // divisions by rx and ry valid.
    if (rx == 0 || ry == 0) {
        path.lineTo(to);
        return;
    }
    // Half the distance between the endpoints, which places the start point relative to their
    // midpoint. For "M 3,23 A 20,20 0,1 23,3" this gives x1 = -10 and y1 = 10.
    const double x1 = (from.x() - to.x()) / 2;
    const double y1 = (from.y() - to.y()) / 2;
    const double lambda = x1 * x1 / (rx * rx) + y1 * y1 / (ry * ry);
    // Above 1 the radii are too small to span both endpoints, so both grow by the same factor
    // until they just reach. Endpoints 20 apart horizontally with radii 5,7 give lambda 4, and the
    // radii become 10,14.
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const double numerator = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
    const double denominator = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    // After scaling, the numerator should be 0 but rounding can leave it slightly negative; the
    // clamp keeps sqrt from returning NaN. In the 20,20 example both terms are 80000, so the
    // coefficient is 1.
    double coefficient = std::sqrt(std::max(0.0, numerator / denominator));
    // Two ellipses of this size pass through both endpoints, one centre on each side of the chord.
    // The flags pick one: with 0,1 the sign stays positive and the example's centre comes out at
    // 23,23.
    if (large == sweep) {
        coefficient = -coefficient;
    }
    const double centreX1 = coefficient * rx * y1 / ry;
    const double centreY1 = -coefficient * ry * x1 / rx;
    const double cx = centreX1 + (from.x() + to.x()) / 2;
    const double cy = centreY1 + (from.y() + to.y()) / 2;
    const double startAngle = std::atan2((y1 - centreY1) / ry, (x1 - centreX1) / rx);
    const double endAngle = std::atan2((-y1 - centreY1) / ry, (-x1 - centreX1) / rx);
    // The raw difference may run the wrong way round, and a full turn corrects it. In the example
    // the angles are pi and -pi/2, so the difference of -3pi/2 becomes pi/2, a clockwise quarter
    // circle.
    double sweepAngle = endAngle - startAngle;
    if (sweep && sweepAngle < 0) {
        sweepAngle += 2 * std::numbers::pi;
    } else if (!sweep && sweepAngle > 0) {
        sweepAngle -= 2 * std::numbers::pi;
    }
    // With y downward a growing angle turns clockwise on screen; Qt counts
    // its angles the other way round.
    constexpr double degrees = 180 / std::numbers::pi;
    // Both angles are negated for Qt's direction. The example becomes a start of -180 degrees and
    // a sweep of -90, from the left of the circle to its top.
    path.arcTo(QRectF(cx - rx, cy - ry, 2 * rx, 2 * ry), -startAngle * degrees, -sweepAngle * degrees);
}

// Reads one command letter at a time, followed by its fixed number of points. Letters are not
// implied: in "L 1,2 3,4" the second point is taken as an unknown command and skipped. The tokens
// are views into the given text, which must stay alive during the call.
QPainterPath parseGlyphPath(QStringView text)
{
    QPainterPath path;
    const QList<QStringView> tokens = text.split(u' ', Qt::SkipEmptyParts);
    qsizetype at = 0;
    // Past the end this yields an empty view, which glyphPoint turns into 0,0, so a truncated path
    // still ends the loop without reading outside the list.
    const auto next = [&]() { return at < tokens.size() ? tokens[at++] : QStringView(); };
    while (at < tokens.size()) {
        const QStringView command = next();
        if (command == u"M") {
            path.moveTo(glyphPoint(next()));
        } else if (command == u"L") {
            path.lineTo(glyphPoint(next()));
        } else if (command == u"Q") {
            // The control point is read in its own statement because C++ does not fix the order in
            // which arguments are evaluated. Two next() calls inside one quadTo call could swap
            // control and end point; the C command follows the same rule.
            const QPointF control = glyphPoint(next());
            path.quadTo(control, glyphPoint(next()));
        } else if (command == u"C") {
            const QPointF first = glyphPoint(next());
            const QPointF second = glyphPoint(next());
            path.cubicTo(first, second, glyphPoint(next()));
        } else if (command == u"A") {
            const QPointF radii = glyphPoint(next());
            // The two flags are written like a point, so the same parser reads them: "0,1" means a
            // small arc with sweep on.
            const QPointF flags = glyphPoint(next());
            appendGlyphArc(path, radii, flags.x() != 0, flags.y() != 0, glyphPoint(next()));
        } else if (command == u"Z") {
            path.closeSubpath();
        } else if (command == u"R") {
            // The second point is the opposite corner and not a size: "R 3,6 11,9" is a rectangle
            // 8 wide and 3 high.
            const QPointF topLeft = glyphPoint(next());
            path.addRect(QRectF(topLeft, glyphPoint(next())));
        }
    }
    return path;
}

} // namespace

// Gives callers outside this unit access to the parser, for notation that need not come from the
// table.
QPainterPath nativeGlyphNotationPath(QStringView notation)
{
    return parseGlyphPath(notation);
}

// Aliases are checked first, then the id itself as a key, and an unknown id falls back to the
// trend line. Every alias target and the fallback exist in the geometry table, so the returned key
// can always be drawn. For example "pitchfan" gives "fan".
QString nativeDrawingGlyphKey(QStringView toolId)
{
    for (const GlyphKeyAlias& alias : glyphKeyAliases) {
        if (alias.tool == toolId) {
            return alias.key.toString();
        }
    }
    return findGlyphGeometry(toolId) ? toolId.toString() : QStringLiteral("trend_line");
}

// Expects a glyph key and not a tool id. A tool that is drawn through an alias, such as
// "fib_circles", gives false here although nativeDrawingGlyphKey finds a glyph for it.
bool hasNativeDrawingGlyph(QStringView key)
{
    return findGlyphGeometry(key) != nullptr;
}

// Returns either the solid paths or the dashed one, never both, because the two are drawn
// differently. An unknown key and a glyph without such paths both give an empty list.
QList<QPainterPath> _glyphPaths(QStringView key, bool dashed)
{
    QList<QPainterPath> paths;
    const GlyphGeometry* geometry = findGlyphGeometry(key);
    if (!geometry) {
        return paths;
    }
    if (dashed) {
        if (!geometry->dashed.isEmpty()) {
            paths.append(parseGlyphPath(geometry->dashed));
        }
        return paths;
    }
    for (const QStringView text : geometry->solid) {
        if (!text.isEmpty()) {
            paths.append(parseGlyphPath(text));
        }
    }
    return paths;
}

// Circles are kept apart from the paths because they are drawn as ellipses from centre and radius.
QList<NativeGlyphCircle> _glyphCircles(QStringView key)
{
    QList<NativeGlyphCircle> circles;
    const GlyphGeometry* geometry = findGlyphGeometry(key);
    if (!geometry) {
        return circles;
    }
    for (const QStringView triple : geometry->circles.split(u' ', Qt::SkipEmptyParts)) {
        const QList<QStringView> parts = triple.split(u',');
        // An entry without exactly three parts is dropped. "13,13,10 13,13,6 13,13,2" gives three
        // circles around one centre.
        if (parts.size() == 3) {
            circles.append({parts[0].toDouble(), parts[1].toDouble(), parts[2].toDouble()});
        }
    }
    return circles;
}

// Cuts each subpath into polylines of length dash separated by gap, measured along the curve. The
// pattern starts anew at every subpath, so each one begins with a dash.
QList<QPolygonF> nativeDashedPieces(const QPainterPath& path, double dash, double gap)
{
    QList<QPolygonF> pieces;
    // These limits keep the step dash + gap positive; otherwise the loop over start would not
    // advance. A gap of 0 is allowed and gives pieces that touch.
    if (dash <= 0 || gap < 0) {
        return pieces;
    }
    // Curves are flattened under magnification so that the pieces follow them
    // closely at glyph sizes.
    constexpr double magnification = 64;
    const QTransform shrink = QTransform::fromScale(1 / magnification, 1 / magnification);
    for (const QPolygonF& magnified : path.toSubpathPolygons(QTransform::fromScale(magnification, magnification))) {
        // Scaled back at once, so dash, gap and the returned points are all in the units of the
        // given path.
        const QPolygonF contour = shrink.map(magnified);
        // A contour needs at least one segment. This also keeps the clamp range in pointAt, from 1
        // to size - 1, valid.
        if (contour.size() < 2) {
            continue;
        }
        // Holds the distance from the start to each vertex. Points 0,0 then 3,4 then 3,10 give 0,
        // 5 and 11.
        QList<double> along{0};
        for (qsizetype i = 1; i < contour.size(); ++i) {
            along.append(along.last() + QLineF(contour[i - 1], contour[i]).length());
        }
        const double length = along.last();
        const auto pointAt = [&](double distance) {
            const auto upper = std::upper_bound(along.begin(), along.end(), distance);
            // Picks the segment that ends at the first vertex beyond the distance. At the full
            // length there is no such vertex, and the clamp falls back to the last segment.
            const qsizetype index = std::clamp<qsizetype>(upper - along.begin(), 1, contour.size() - 1);
            const double segment = along[index] - along[index - 1];
            // Repeated points make a segment of length 0; taking t as 0 avoids dividing by it.
            const double t = segment > 0 ? (distance - along[index - 1]) / segment : 0;
            return contour[index - 1] + (contour[index] - contour[index - 1]) * std::clamp(t, 0.0, 1.0);
        };
        // The last piece is cut off at the end of the contour. Length 11 with dash 3 and gap 2
        // gives pieces from 0 to 3, 5 to 8 and 10 to 11.
        for (double start = 0; start < length; start += dash + gap) {
            const double end = std::min(start + dash, length);
            QPolygonF piece{pointAt(start)};
            for (qsizetype i = 1; i < contour.size() - 1; ++i) {
                // Vertices inside the dash are kept so that the piece bends with the path. The
                // comparison is strict because the two ends are added separately and would
                // otherwise appear twice.
                if (along[i] > start && along[i] < end) {
                    piece.append(contour[i]);
                }
            }
            piece.append(pointAt(end));
            pieces.append(piece);
        }
    }
    return pieces;
}

// Draws into the rectangle from the painter's current origin to size. save and restore bracket the
// changes to pen, brush, render hint and scale, so the caller's painter state is unchanged
// afterwards.
void drawNativeToolGlyph(QPainter& painter, const QSizeF& size, QStringView toolId, const QColor& color)
{
    const QString key = nativeDrawingGlyphKey(toolId);
    // The width is in glyph units and scales along with the picture: at 25 pixels it comes to 1.1
    // * 25 / 26, or about 1.06 pixels.
    QPen pen(color, 1.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Each axis is scaled on its own, so a size that is not square stretches the glyph and does
    // not centre it.
    painter.scale(size.width() / 26, size.height() / 26);
    for (const QPainterPath& path : _glyphPaths(key)) {
        painter.drawPath(path);
    }
    for (const QPainterPath& path : _glyphPaths(key, true)) {
        // Dash and gap are left to the defaults of the function's declaration. They apply in glyph
        // units, since the painter is already scaled, so larger glyphs keep the same number of
        // dashes.
        for (const QPolygonF& piece : nativeDashedPieces(path)) {
            painter.drawPolyline(piece);
        }
    }
    for (const NativeGlyphCircle& circle : _glyphCircles(key)) {
        painter.drawEllipse(QPointF(circle.x, circle.y), circle.radius, circle.radius);
    }
    painter.restore();
}

NativeDrawingGlyph::NativeDrawingGlyph(QString toolId, QColor color, QWidget* parent)
    : QWidget(parent)
    , _toolId(std::move(toolId))
    , _color(std::move(color))
{
    // The 26-unit grid is therefore shrunk slightly, by a factor of 25 / 26.
    setFixedSize(25, 25);
    // Mouse events pass through to the widget underneath, so the glyph can lie on a clickable
    // control without taking its clicks.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// An unchanged id causes no repaint. update only schedules one, so several changes before the next
// paint event are drawn together.
void NativeDrawingGlyph::setToolId(const QString& toolId)
{
    if (toolId != _toolId) {
        _toolId = toolId;
        update();
    }
}

// Follows the same rule as setToolId: only a different colour schedules a repaint.
void NativeDrawingGlyph::setColor(const QColor& color)
{
    if (color != _color) {
        _color = color;
        update();
    }
}

void NativeDrawingGlyph::paintEvent(QPaintEvent*)
{
    // Counts paint events, whether they come from the setters or from the window system.
    ++_paintCount;
    QPainter painter(this);
    // The key lookup and parsing are repeated on every paint, so a new id or colour needs no
    // cached state to be cleared.
    drawNativeToolGlyph(painter, size(), _toolId, _color);
}

} // namespace velk::ui

#include "moc_native_drawing_glyph.cpp"
