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
#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace velk::ui {

class NativeCoverageLayer
{
public:
    // A layer over `clip` (logical), or none when the painter's device
    // transform is more than a translation and an even scale, or it does not
    // paint antialiased on the raster engine.
    static std::optional<NativeCoverageLayer> over(QPainter& painter, const QRectF& clip);

    // Shapes of the current run: a run is filled in one colour, its shapes as
    // one union.
    void column(const QRectF& rect);
    void circle(QPointF centre, double radius);
    // A closed polygon, filled by the non-zero rule.
    void polygon(const QPointF* points, qsizetype count);
    // A line `width` wide through `points`, with round joins.
    void polyline(const QPointF* points, qsizetype count, double width);
    // Lays the current run in `colour` over what the layer holds.
    void flush(const QColor& colour);
    // Draws the layer (source over); a layer is drawn once.
    void paint(QPainter& painter);

private:
    NativeCoverageLayer(QRect bounds, double scale, QPointF shift);
    struct Release {
        void operator()(void* memory) const { std::free(memory); }
    };

    void touch(int left, int top, int right, int bottom);
    QPointF toLayer(QPointF point) const;
    void edge(QPointF a, QPointF b);
    void segment(QPointF a, QPointF b, double half, bool flatStart, bool flatEnd);
    const std::array<std::vector<float>, 16>& stampsFor(double radius);

    QRect _bounds;
    double _scale = 1;
    QPointF _shift;
    // Zeroed by the allocator: fresh pages cost nothing until they are
    // touched, where filling them would touch them all.
    std::unique_ptr<float[], Release> _mask;
    // Which stretches of 16 pixels of a row the current run has touched.
    std::vector<quint8> _touched;
    int _stretches = 0;
    // Signed area of polygon edges per pixel, summed along a row when the
    // run is laid down; one spare column on the right.
    std::unique_ptr<float[], Release> _area;
    QRect _areaRun;
    QImage _layer;
    // Dirty parts, in layer pixels (inclusive), empty when left > right.
    QRect _run;
    QRect _drawn;
    double _stampRadius = -1;
    int _stampHalf = 0;
    std::array<std::vector<float>, 16> _stamps;
};

} // namespace velk::ui
