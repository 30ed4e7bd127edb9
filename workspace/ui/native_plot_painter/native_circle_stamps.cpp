#include "workspace/ui/native_plot_painter/native_circle_stamps.h"

#include <QBrush>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPen>
#include <QTransform>

#include <array>
#include <cmath>

namespace velk::ui {

namespace {

constexpr int circleStampSteps = 4;
constexpr qsizetype circleStampLeast = 24;
constexpr double circleStampLargestRadius = 24;
// Stamp positions are whole device pixels kept in int.
constexpr double circleStampFarthest = 1e6;

bool circleStampable(const QPainter& canvas, double radius)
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
    return penPlain && brushPlain && radius > 0 && radius <= circleStampLargestRadius;
}

} // namespace

// The circles of one pen, brush and radius, one per quarter-pixel offset of
// the centre, each painted exactly as the painter paints it at that offset.
struct NativeCircleStamps::Sheet {
    QPen pen;
    QBrush brush;
    double radius = 0;
    int half = 0;
    std::array<QImage, circleStampSteps * circleStampSteps> stamps;

    Sheet(const QPen& ink, const QBrush& fill, double size)
        : pen(ink)
        , brush(fill)
        , radius(size)
    {
        const double reach = pen.style() == Qt::NoPen ? 0 : std::max(pen.widthF(), 1.0) / 2;
        half = int(std::ceil(radius + reach)) + 1;
        const int side = 2 * half + 2;
        QImage sheet(side * circleStampSteps, side * circleStampSteps, QImage::Format_ARGB32_Premultiplied);
        sheet.fill(Qt::transparent);
        {
            QPainter painter(&sheet);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(pen);
            painter.setBrush(brush);
            for (int sy = 0; sy < circleStampSteps; ++sy) {
                for (int sx = 0; sx < circleStampSteps; ++sx) {
                    painter.drawEllipse(QPointF(sx * side + half + double(sx) / circleStampSteps,
                                                sy * side + half + double(sy) / circleStampSteps),
                                        radius, radius);
                }
            }
        }
        for (int sy = 0; sy < circleStampSteps; ++sy) {
            for (int sx = 0; sx < circleStampSteps; ++sx)
                stamps[size_t(sy * circleStampSteps + sx)] = sheet.copy(sx * side, sy * side, side, side);
        }
    }
};

NativeCircleStamps::NativeCircleStamps(qsizetype expected)
    : _enabled(expected >= circleStampLeast)
{
}

NativeCircleStamps::~NativeCircleStamps() = default;

void NativeCircleStamps::draw(QPainter& canvas, QPointF centre, double radius)
{
    const QTransform device = canvas.deviceTransform();
    const double x = centre.x() + device.dx();
    const double y = centre.y() + device.dy();
    if (!_enabled || !(std::abs(x) < circleStampFarthest && std::abs(y) < circleStampFarthest)
        || !circleStampable(canvas, radius)) {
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
    int sx = int(std::lround((x - ix) * circleStampSteps));
    int sy = int(std::lround((y - iy) * circleStampSteps));
    if (sx == circleStampSteps) {
        sx = 0;
        ix += 1;
    }
    if (sy == circleStampSteps) {
        sy = 0;
        iy += 1;
    }
    // Whole device pixels, so the raster engine blends the stamp as it is.
    canvas.drawImage(QPointF(ix - sheet->half - device.dx(), iy - sheet->half - device.dy()),
                     sheet->stamps[size_t(sy * circleStampSteps + sx)]);
}

} // namespace velk::ui
