#pragma once

// Antialiased fills of upright boxes and thin lines, written straight into
// the image a painting draws on. The raster engine sets up a rasteriser and blends row
// by row in spans for every antialiased fill, which costs far more than the
// few hundred pixels of a chart's zone box or candle body. Here each row's
// coverage is worked out as the rasteriser does (16.16 fixed point, cut to
// whole 1/255ths) and blended with the engine's source-over arithmetic, so
// the pixels stay the engine's.
//
// Only a raster painter on a premultiplied (or opaque 32-bit) image, shifted
// by whole pixels, clipped to nothing or to one whole-pixel rectangle, with
// source-over at full opacity, is written directly; anything else is handed
// to `QPainter::fillRect`. The painter's state is read once: it must not
// change while the fill lives.

#include <QLineF>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <optional>
#include <span>

class QColor;
class QPainter;

namespace velk::ui::chart_terminal {

class ChartPixelFill {
public:
    explicit ChartPixelFill(QPainter& canvas);

    // Whether fills are written directly rather than by the painter.
    bool direct() const { return _bits != nullptr; }
    // Fills `rect` (in painter coordinates) with `colour`, antialiased.
    void fillRect(const QRectF& rect, const QColor& colour);
    // Whether fills and slanted lines take AVX2 lanes where the processor
    // has them (the default) rather than narrower ones; both lay the same
    // pixels.
    void setWideLanes(bool wide) { _wideFills = wide && wideLanes(); }
    // A horizontal or vertical line in a solid pen with flat caps at most
    // 1 px wide, as the painter's thin-line stroker draws it: the two pixels
    // across the line share its coverage, scaled by the pen's width, and the
    // end pixels get the share of them the line reaches, on a 1/64 px grid.
    // False, drawing nothing, for any other line or pen.
    bool hairline(const QLineF& line, const QColor& colour, double width);
    // Thin lines of any slope in a solid pen at most 1 px wide (0 px counts
    // as 1 px), with flat ends. Lines along the pixel grid are covered as
    // `hairline` covers them; slanted ones a column or row at a time, the two
    // pixels nearest the line's centre sharing it. `lines` are stroked one by
    // one, as the painter's `drawLines` strokes them; `shape` and `polyline`
    // are one figure each, where a pixel two of its lines reach takes the
    // larger share rather than both (a polyline's inner points are joins,
    // covered whole). False, drawing nothing, when the writes are not direct
    // or the pen is wider.
    bool lines(std::span<const QLineF> lines, const QColor& colour, double width);
    bool shape(std::span<const QLineF> lines, const QColor& colour, double width);
    bool polyline(std::span<const QPointF> points, const QColor& colour, double width);
    // A small polygon filled in `colour` (its points closed back to the
    // first), each pixel covered by the share of its area the polygon holds
    // (by the non-zero rule), on the rasteriser's 1/64 px grid, cut to whole
    // 1/256ths as the painter's antialiased fill cuts them. False, drawing
    // nothing, when the writes are not direct or the polygon spans more than
    // 64 px either way.
    bool polygon(std::span<const QPointF> points, const QColor& colour);
    // Dashes `dash` px long every `period` px along the horizontal line at
    // `y` from `from` to `to`, the last one cut at `to`, each a hairline as
    // above. False, drawing nothing, as for `lines`.
    bool dashes(double y, double from, double to, double dash, double period, const QColor& colour, double width);
    // The whole-pixel shift from painter to device pixels of direct writes.
    QPointF deviceShift() const { return { _dx, _dy }; }
    // One coverage (0–255) over `count` device pixels of a row from column `x`.
    struct CoverageRun {
        int x = 0;
        int count = 0;
        int coverage = 0;
    };
    // Blends the premultiplied `colour` over each of `rows` device rows from
    // row `y` at the runs' coverages, as the engine blends a span of each,
    // for shapes whose coverage the caller works out as the engine does;
    // pixels outside the clip are left alone. Only for direct writes.
    void blendRows(int y, int rows, std::span<const CoverageRun> runs, quint32 colour);
    // Blends the premultiplied pixels of `pattern`, repeated along device row
    // `y` from column `origin` on, over its columns `left` up to `right`
    // (not included), as the engine blends a tiled image at full coverage;
    // pixels outside the clip are left alone. `wide` takes AVX2 lanes, only
    // where `wideLanes()` says the processor has them; both lay the same
    // pixels. Only for direct writes.
    void blendPattern(int y, int left, int right, int origin, std::span<const quint32> pattern, bool wide);
    static bool wideLanes();

private:
    // A thin pen's share of full coverage in 1/256ths, 0 when nothing would
    // show, or none when its lines are not written directly.
    std::optional<int> thinPen(const QColor& colour, double width) const;
    bool frame(std::span<const QLineF> lines, const QColor& colour, double width, int opacity);

    QPainter& _canvas;
    unsigned char* _bits = nullptr;
    qsizetype _stride = 0;
    double _dx = 0;
    double _dy = 0;
    QRect _clip; // in device pixels
    bool _wideFills = false;
};

} // namespace velk::ui::chart_terminal
