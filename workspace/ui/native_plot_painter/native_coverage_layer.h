#pragma once

// Coverage of many small antialiased shapes (columns, circles, polygons, thin
// lines) worked out in device pixels and handed to the painter as one image.
// The raster engine turns a path of thousands of tiny antialiased shapes into
// ever smaller bands and long cell lists; here a column costs its pixels and a
// circle one stamp. Study panes and chart layers share it.

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRect>
#include <QRectF>

#include <array>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace velk::ui {

// One radius's circle stamps, one for each quarter-pixel place of the
// centre, as NativeCoverageLayer keeps them.
struct CoverageStampSet {
    double radius = -1;
    int half = 0;
    std::array<std::vector<float>, 16> stamps;
};

class NativeCoverageLayer
{
public:
    // A layer over `clip` (logical), or none when the painter's device
    // transform is more than a translation and an even scale, or it does not
    // paint antialiased on the raster engine.
    static std::optional<NativeCoverageLayer> over(QPainter& painter, const QRectF& clip);
    // As over(), but each run is laid straight into the image the painter
    // paints on when it is flushed (where that image is premultiplied ARGB32
    // or RGB32, the painter paints source over at full opacity and its clip is
    // one rectangle), with no layer of its own; otherwise a layer as over().
    // The caller draws nothing else with the painter until paint().
    static std::optional<NativeCoverageLayer> onto(QPainter& painter, const QRectF& clip);

    NativeCoverageLayer(NativeCoverageLayer&& other) noexcept;
    NativeCoverageLayer& operator=(NativeCoverageLayer&& other) noexcept;
    ~NativeCoverageLayer();

    // Shapes of the current run: a run is filled in one colour, its shapes as
    // one union.
    void column(const QRectF& rect);
    // Columns left to right, none reaching into the next, laid down in
    // `colour` at once, as column() for each then flush(); a histogram's run
    // goes into the image a pixel column at a time, with no mask between.
    void columns(const QRectF* rects, qsizetype count, const QColor& colour);
    // Circles of up to 64 radii in turn keep each radius's stamps: a caller
    // with radii of every size rounds them to a few first.
    void circle(QPointF centre, double radius);
    // A circle with no stamps: each pixel near its curve takes the exact
    // share beyond the tangent at the nearest point of the curve, and its
    // centre stays where it is, so from a radius of two pixels its pixels are
    // within a few levels of the painter's (a smaller one strays further).
    // A run of circles of ever other radii (a chart's trade bubbles one after
    // another, each in its own colour) costs their pixels only.
    void disc(QPointF centre, double radius);
    // The same circle laid down in `colour` at once, as disc() then flush():
    // each row's inside goes into the image as one span and only the pixels
    // along the curve are worked out, with no mask between.
    void disc(QPointF centre, double radius, const QColor& colour);
    // Circles of one radius laid down in `colour` at once, as circle() for
    // each then flush(): where they overlap, a pixel takes the larger share.
    void circles(const QPointF* centres, qsizetype count, double radius, const QColor& colour);
    // A closed polygon, filled by the non-zero rule.
    void polygon(const QPointF* points, qsizetype count);
    // The shape between two lines over the same x positions, left to right
    // (an area down to its base, a fill between two plots), laid down in
    // `colour` at once: as polygon() along `upper` and back along `lower`
    // for each stretch between points whose y is missing, then flush().
    void between(const QPointF* upper, const QPointF* lower, qsizetype count, const QColor& colour);
    // A line `width` wide through `points`, with round joins.
    void polyline(const QPointF* points, qsizetype count, double width);
    // The same line laid down in `colour` at once, as polyline() then
    // flush(); a line over dense bars then goes into the image as it is
    // swept, with no coverage mask between.
    void polyline(const QPointF* points, qsizetype count, double width, const QColor& colour);
    // One stroke of polylines(): `count` points from `first`, in `colour`.
    struct Stroke {
        qsizetype first = 0;
        qsizetype count = 0;
        QColor colour;
    };
    // Strokes along one line of `pointCount` points (neighbours may share an
    // end point), each laid over the ones before it as polyline() with its
    // colour; a line changing colour every few points then takes each point
    // into layer pixels once.
    void polylines(const QPointF* points, qsizetype pointCount, const Stroke* strokes, qsizetype count, double width);
    // The line of polyline() laid down in `colour` at once, with a circle at
    // either end where `roundEnds` (a freehand stroke): within a level the
    // pixels of polyline(), circle() at both ends and flush(). A line the sweep cannot
    // take (sparse, or doubling back as a freehand stroke does) is worked out
    // and laid a band of rows at a time, so that its shares are still in the
    // cache when they are laid; where it crosses itself a pixel keeps the
    // larger share, so a translucent stroke shows no seams.
    void polylineInBands(const QPointF* points, qsizetype count, double width, const QColor& colour, bool roundEnds);
    // Lays the current run in `colour` over what the layer holds.
    void flush(const QColor& colour);
    // Draws the layer (source over); a layer is drawn once.
    void paint(QPainter& painter);
    // Whether each run goes straight into the painter's image as it is
    // flushed (onto() could lay it there): the painter may then draw between
    // runs, each in its place in the order.
    bool direct() const { return _target != nullptr; }

private:
    NativeCoverageLayer(QRect bounds, double scale, QPointF shift, bool ownLayer);
    struct Release {
        void operator()(void* memory) const { std::free(memory); }
    };
    // `rowShares`, when given, holds the row's shares in place of the mask.
    void blendRow(int y, QRgb* line, QRgb source, int from, int to, float* rowShares = nullptr);
    void clearRun();
    // Where runs are laid straight in: the painter's image or the layer's
    // own, from the layer's first pixel, and the part of it (layer pixels)
    // that may be written.
    struct Pixels {
        QRgb* first = nullptr;
        qsizetype stride = 0;
        QRect clip;
    };
    Pixels pixels();
    // Notes pixels laid straight into the layer's own image.
    void laid(const QRect& touched);
    // Lays a run of polygons alone: each row's summed edges go straight into
    // the pixels.
    void layArea(QRgb source);
    // columns() and between() work a pixel column at a time but lay a strip
    // of four columns at once, row by row, four pixels to a blend.
    // stripColumn() lays the pending strip when `x` is outside it (as a
    // marked one with `marked`) and gives x's column of the strip's shares
    // (row y at [4 * y]); stripRows()
    // widens the rows to lay; layStrip() lays what is pending.
    // stripSized() makes room for the strip, once a run before any
    // stripColumn().
    void stripSized();
    float* stripColumn(const Pixels& target, int x, QRgb source, bool marked = false);
    void stripRows(int top, int bottom);
    void layStrip(const Pixels& target, QRgb source);
    // layStrip() for columns(), whose strips note the rows they write in
    // `_stripMarks`: the rows between are laid as one.
    void layMarkedStrip(const Pixels& target, QRgb source);

    void touch(int left, int top, int right, int bottom);
    // Marks stretches as holding something, leaving the run's bounds.
    void mark(int left, int top, int right, int bottom);
    QPointF toLayer(QPointF point) const;
    void edge(QPointF a, QPointF b);
    // Only the rows from `firstRow` to `lastRow` of the segment's pixels.
    // With `band` (the band mask of polylineInBands(), from `firstRow`) the
    // shares go there, worked four pixels of a row at a time in floats
    // (within a rounding of the one-pixel shares).
    void segment(QPointF a, QPointF b, double half, bool flatStart, bool flatEnd, int firstRow = 0,
        int lastRow = std::numeric_limits<int>::max(), float* band = nullptr);
    // Lays the rows from `top` to `bottom` of the current run as flush()
    // lays them all, their shares from `band` (rows from `top`) where given.
    void layRunRows(int top, int bottom, QRgb source, float* band = nullptr);
    // The pixels of row `y` that a run lays (nullptr when none), and the
    // part of the row it may write.
    QRgb* runRowLine(int y, int& from, int& to);
    // Asks for the pixels of the touched stretches of those rows ahead of
    // layRunRows().
    void fetchRunRows(int top, int bottom);
    // With `laying`, each finished column is blended straight in that colour
    // into the image and the mask is left alone.
    bool sweep(const QPointF* points, qsizetype count, double half, const QRgb* laying = nullptr);
    // sweep() of a line already in layer pixels, near the layer and left to
    // right.
    bool sweepLine(const QPointF* line, qsizetype count, double half, const QRgb* laying);
    const std::array<std::vector<float>, 16>& stampsFor(double radius);
    // Where a circle's stamp goes: the stamp for its centre's quarter pixel
    // and the layer pixel of the stamp's first one.
    struct Stamped {
        const float* stamp;
        int index;
        int originX;
        int originY;
    };
    std::optional<Stamped> stamped(QPointF centre, double radius);

    QRect _bounds;
    double _scale = 1;
    QPointF _shift;
    // All zero between runs: a run clears what it wrote as it is laid down,
    // so a layer hands its buffers on to the next one on its thread (see the
    // .cpp) and fresh memory is neither cleared nor faulted in per paint.
    std::unique_ptr<float[], Release> _mask;
    std::size_t _maskSize = 0;
    // Which stretches of 16 pixels of a row the current run has touched.
    std::vector<quint8> _touched;
    int _stretches = 0;
    // Signed area of polygon edges per pixel, summed along a row when the
    // run is laid down; one spare column on the right.
    std::unique_ptr<float[], Release> _area;
    std::size_t _areaSize = 0;
    QRect _areaRun;
    QImage _layer;
    // Laying runs straight into the painter's image: its first pixel of the
    // layer's bounds, its stride, and where in layer pixels it may be touched.
    uchar* _target = nullptr;
    qsizetype _targetStride = 0;
    QRect _targetClip;
    bool _targetOpaque = false;
    // Dirty parts, in layer pixels (inclusive), empty when left > right.
    QRect _run;
    QRect _drawn;
    double _stampRadius = -1;
    int _stampHalf = 0;
    std::array<std::vector<float>, 16> _stamps;
    // Stamps of other radii met before on this thread, the oldest first: a
    // run of circles of many radii (a chart's trade bubbles) paints each
    // radius's stamps once, not at every change of radius.
    std::vector<CoverageStampSet> _stampSets;
    // Scratch of circles(): the stamps as covers (0–255), one after another,
    // where each holds any cover, and the rows each stretch of sixteen pixels
    // has taken, a bit a row (kept zero).
    std::vector<quint8> _byteStamps;
    std::array<QRect, 16> _byteStampHeld;
    double _byteStampRadius = -1;
    std::vector<quint64> _circleRows;
    // Scratch of circles(): each centre's quarter pixel on each axis.
    struct CirclePlace {
        int x;
        int y;
    };
    std::vector<CirclePlace> _circlePlaces;
    // Scratch of sweep(): the line in layer pixels, each sample's
    // cross-section, and one column's coverage as row differences (kept zero).
    std::vector<QPointF> _sweepPoints;
    // Scratch of polylines(): all its points in layer pixels, and how many
    // points up to each are far out or step back to the left.
    std::vector<QPointF> _strokePoints;
    std::vector<int> _strokeFaults;
    // Scratch of polylineInBands(): each segment's rows, and the segments of
    // each band of rows one band after another, from where each band starts.
    struct BandedSegment {
        int top;
        int bottom;
    };
    std::vector<BandedSegment> _bandedSegments;
    std::vector<int> _bandStarts;
    std::vector<int> _bandSegments;
    // The shares of two bands of rows, one laid while the next is worked out
    // (kept zero): small enough to stay in the cache, where the mask's rows
    // would be fetched from memory.
    std::vector<float> _bandMask;
    std::vector<float> _sweepTop;
    std::vector<float> _sweepBottom;
    std::vector<float> _sweepSteps;
    // Scratch of columns(): the columns in layer pixels.
    struct Piece {
        double x0;
        double x1;
        double y0;
        double y1;
        int left;
        int right;
        int top;
        int bottom;
    };
    std::vector<Piece> _pieces;
    // Scratch of between(): the two lines in layer pixels.
    std::vector<QPointF> _upper;
    std::vector<QPointF> _lower;
    // Scratch of the strip: four pixel columns' shares row by row (kept
    // zero), the strip's first column and the rows written, empty when top >
    // bottom.
    std::vector<float> _strip;
    // Each column's runs of rows with one share as differences, laid out as
    // the strip (kept zero).
    std::vector<float> _stripSpans;
    // The strip's rows holding shares or spans of columns(), a bit a row
    // (kept zero).
    std::vector<quint64> _stripMarks;
    int _stripLeft = 0;
    int _stripTop = 0;
    int _stripBottom = -1;
};

} // namespace velk::ui
