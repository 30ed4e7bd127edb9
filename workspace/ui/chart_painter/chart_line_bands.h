#pragma once

// Straight chart lines in the painter's pen. The raster engine strokes an
// antialiased hairline pixel by pixel, which makes a level across a wide plot
// one of the slowest things a chart paints. A long horizontal line covers a
// band of whole rows, so it is filled as that band instead: a few spans with
// the coverage the stroker gives each row. Other lines, other pens and
// painters that scale or rotate are stroked as before.

#include <QLineF>

#include <span>

class QColor;
class QPainter;

namespace velk::ui::chart_terminal {

class ChartPixelFill;

void drawChartLine(QPainter& canvas, const QLineF& line);
void drawChartLines(QPainter& canvas, std::span<const QLineF> lines);

// Dashes `dash` px long every `period` px along the horizontal line at `y`
// from `from` to `to`: the first dash starts at `from`, the last is cut at
// `to`. A run of whole dashes is filled at once with the dash pattern.
void drawChartDashes(QPainter& canvas, double y, double from, double to, double dash, double period);
// drawChartDashes in a solid flat-capped pen of `colour` and `width`, with
// the same pixels, the pattern's rows of a pen of at most 1 px written
// straight into the image through `pixels` (set up on `canvas`), without
// the painter's pen or a tile. False, drawing nothing, for dashes it would
// not fill with the pattern, or when `pixels` do not write directly.
bool writeChartDashes(QPainter& canvas, ChartPixelFill& pixels, double y, double from, double to, double dash,
    double period, const QColor& colour, double width);

// The horizontal line at `y` from `from` to `to` with square ends in a solid
// pen `width` wide (0 is cosmetic) of `colour`, antialiased or not as the
// painter is. The raster engine lays a line of at most one device pixel one
// span per pixel and hands a blend of 96 or more spans to its thread pool,
// which on a busy machine costs more wall time than the line; flat pieces
// from where the square end starts to where it ends paint the same pixels,
// each blended on the painting thread.
void drawChartLevelInPieces(QPainter& canvas, double y, double from, double to, const QColor& colour, double width);

} // namespace velk::ui::chart_terminal
