/*
 * Draws many similar circles by laying down ready-made images rather than rasterising each one.
 * For every dot, draw checks that the painter's state suits stamping, finds or paints the Sheet
 * for the current pen, brush and radius, rounds the centre to a quarter pixel and places the
 * matching image on whole device pixels. Otherwise it falls back to drawEllipse. Sheets gather in
 * _sheets for the object's lifetime, so the saving comes only when one object serves a whole run
 * of dots.
 */
#include "workspace/ui/chart_painter/chart_dot_stamps.h"

#include <QBrush>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPen>
#include <QTransform>

#include <array>
#include <cmath>

namespace velk::ui::chart_terminal {

namespace {

constexpr int dotStampSteps = 4;
constexpr qsizetype dotStampLeast = 24;
constexpr double dotStampLargestRadius = 24;
// Stamp positions are whole device pixels kept in int.
constexpr double dotStampFarthest = 1e6;

// Stamps are painted unscaled and antialiased, so the painter may only translate: under any other
// transform the radius would no longer be in device pixels.
bool dotStampable(const QPainter& canvas, double radius)
{
    const QPaintEngine* engine = canvas.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || !canvas.testRenderHint(QPainter::Antialiasing)
        || canvas.deviceTransform().type() > QTransform::TxTranslate
        || canvas.compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    const QPen& pen = canvas.pen();
    const QBrush& brush = canvas.brush();
    const bool penPlain = pen.style() == Qt::NoPen
        || (pen.style() == Qt::SolidLine && pen.brush().style() == Qt::SolidPattern && pen.widthF() <= 4);
    const bool brushPlain = brush.style() == Qt::NoBrush || brush.style() == Qt::SolidPattern;
    return penPlain && brushPlain && radius > 0 && radius <= dotStampLargestRadius;
}

} // namespace

// The circles of one pen, brush and radius, one per quarter-pixel offset of
// the centre, each painted exactly as the painter paints it at that offset.
struct ChartDotStamps::Sheet {
    QPen pen;
    QBrush brush;
    double radius = 0;
    int half = 0;
    std::array<QImage, dotStampSteps * dotStampSteps> stamps;

    Sheet(const QPen& ink, const QBrush& fill, double size)
        : pen(ink)
        , brush(fill)
        , radius(size)
    {
        const double reach = pen.style() == Qt::NoPen ? 0 : std::max(pen.widthF(), 1.0) / 2;
        // Leaves room for the pen's outer half, the soft rim and the offset. Radius 3 with a 1 px
        // pen reaches 3.5, so half is 5 and side 12; the circle centred at 5.75 ends at 9.25,
        // short of the next cell.
        half = int(std::ceil(radius + reach)) + 1;
        const int side = 2 * half + 2;
        QImage sheet(side * dotStampSteps, side * dotStampSteps, QImage::Format_ARGB32_Premultiplied);
        // A new QImage starts with uninitialised pixels.
        sheet.fill(Qt::transparent);
        {
            QPainter painter(&sheet);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(pen);
            painter.setBrush(brush);
            for (int sy = 0; sy < dotStampSteps; ++sy) {
                for (int sx = 0; sx < dotStampSteps; ++sx) {
                    painter.drawEllipse(QPointF(sx * side + half + double(sx) / dotStampSteps,
                                                sy * side + half + double(sy) / dotStampSteps),
                                        radius, radius);
                }
            }
        }
        // The painter has ended by now, and copy is deep, so the stamps outlive the sheet.
        for (int sy = 0; sy < dotStampSteps; ++sy) {
            for (int sx = 0; sx < dotStampSteps; ++sx)
                stamps[size_t(sy * dotStampSteps + sx)] = sheet.copy(sx * side, sy * side, side, side);
        }
    }
};

// A sheet costs sixteen circles up front, so with fewer than 24 dots expected draw goes straight
// to drawEllipse.
ChartDotStamps::ChartDotStamps(qsizetype expected)
    : _enabled(expected >= dotStampLeast)
{
}

ChartDotStamps::~ChartDotStamps() = default;

void ChartDotStamps::draw(QPainter& canvas, QPointF centre, double radius)
{
    const QTransform device = canvas.deviceTransform();
    const double x = centre.x() + device.dx();
    const double y = centre.y() + device.dy();
    // The negated test also sends NaN coordinates to drawEllipse, before floor and the integer
    // conversions.
    if (!_enabled || !(std::abs(x) < dotStampFarthest && std::abs(y) < dotStampFarthest)
        || !dotStampable(canvas, radius)) {
        canvas.drawEllipse(centre, radius, radius);
        return;
    }
    Sheet* sheet = nullptr;
    for (const auto& known : _sheets) {
        if (known->radius == radius && known->pen == canvas.pen() && known->brush == canvas.brush()) {
            sheet = known.get();
            break;
        }
    }
    if (!sheet) {
        _sheets.push_back(std::make_unique<Sheet>(canvas.pen(), canvas.brush(), radius));
        sheet = _sheets.back().get();
    }
    double ix = std::floor(x);
    double iy = std::floor(y);
    // 10.3 gives step 1, drawn at 10.25; 10.9 rounds to step 4, which has no stamp and becomes
    // step 0 of pixel 11.
    int sx = int(std::lround((x - ix) * dotStampSteps));
    int sy = int(std::lround((y - iy) * dotStampSteps));
    if (sx == dotStampSteps) {
        sx = 0;
        ix += 1;
    }
    if (sy == dotStampSteps) {
        sy = 0;
        iy += 1;
    }
    // Whole device pixels, so the raster engine blends the stamp as it is.
    canvas.drawImage(QPointF(ix - sheet->half - device.dx(), iy - sheet->half - device.dy()),
                     sheet->stamps[size_t(sy * dotStampSteps + sx)]);
}

} // namespace velk::ui::chart_terminal
