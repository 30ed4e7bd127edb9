/*
 * Draws circles by placing stamps painted beforehand, or through QPainter::drawEllipse when
 * stamping is off or a circle does not qualify. sheetFor() finds the sheet for the painter's pen
 * and brush and the radius, making it on first use, and its NativeStampSheet does the placing. The
 * overload for many centres settles the shared conditions once and otherwise hands each circle to
 * the single one.
 */
#include "workspace/ui/native_plot_painter/native_circle_stamps.h"

#include "workspace/ui/native_plot_painter/native_stamp_sheet.h"

#include <QBrush>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QTransform>
#include <algorithm>
#include <cmath>

namespace velk::ui {

namespace {

constexpr qsizetype circleStampLeast = 24;
constexpr double circleStampLargestRadius = 24;

// Whether a circle of this pen, brush and radius can be stamped at all.
bool circleStampShape(const QPainter& canvas, double radius)
{
    const QPen& pen = canvas.pen();
    const QBrush& brush = canvas.brush();
    const bool penPlain = pen.style() == Qt::NoPen
        || (pen.style() == Qt::SolidLine && pen.brush().style() == Qt::SolidPattern && pen.widthF() <= 4);
    // A gradient or texture is anchored to the painter rather than the circle, so one stamp could
    // not serve every position.
    const bool brushPlain = brush.style() == Qt::NoBrush || brush.style() == Qt::SolidPattern;
    return penPlain && brushPlain && radius > 0 && radius <= circleStampLargestRadius;
}

bool circleStampable(const QPainter& canvas, QPointF centre, double radius)
{
    return NativeStampSheet::fits(canvas, centre) && circleStampShape(canvas, radius);
}

int circleStampHalf(const QPen& pen, double radius)
{
    // A pen thinner than 1 counts as 1: radius 5 with width 0 reaches 5.5, rounded up to 6, plus
    // one spare pixel, 7.
    const double reach = pen.style() == Qt::NoPen ? 0 : std::max(pen.widthF(), 1.0) / 2;
    return int(std::ceil(radius + reach)) + 1;
}

} // namespace

// The circles of one pen, brush and radius, each painted exactly as the
// painter paints it at its offset.
struct NativeCircleStamps::Sheet {
    QPen pen;
    QBrush brush;
    double radius = 0;
    NativeStampSheet stamps;

    Sheet(const QPen& ink, const QBrush& fill, double size)
        : pen(ink)
        , brush(fill)
        , radius(size)
        , stamps(circleStampHalf(ink, size), [&](QPainter& painter, QPointF centre) {
            painter.setPen(ink);
            painter.setBrush(fill);
            painter.drawEllipse(centre, size, size);
        })
    {
    }
};

NativeCircleStamps::NativeCircleStamps(qsizetype expected)
    : _enabled(expected >= circleStampLeast)
{
}

NativeCircleStamps::~NativeCircleStamps() = default;

void NativeCircleStamps::draw(QPainter& canvas, QPointF centre, double radius)
{
    if (!_enabled || !circleStampable(canvas, centre, radius)) {
        canvas.drawEllipse(centre, radius, radius);
        return;
    }
    sheetFor(canvas, radius).stamps.place(canvas, centre);
}

void NativeCircleStamps::draw(QPainter& canvas, std::span<const QPointF> centres, double radius)
{
    // The canvas, pen, brush and radius are the same for every circle: asked
    // about once, not per circle as draw() must.
    if (!_enabled || centres.empty() || !circleStampShape(canvas, radius) || !NativeStampSheet::fits(canvas)) {
        for (const QPointF centre : centres)
            draw(canvas, centre, radius);
        return;
    }
    const NativeStampSheet& stamps = sheetFor(canvas, radius).stamps;
    const QTransform device = canvas.deviceTransform();
    const QPointF shift(device.dx(), device.dy());
    for (const QPointF centre : centres) {
        // Position is the one condition left to each circle, tested in device pixels; a centre
        // that fails is painted directly.
        if (NativeStampSheet::reaches(centre + shift))
            stamps.place(canvas, centre, shift);
        else
            canvas.drawEllipse(centre, radius, radius);
    }
}

NativeCircleStamps::Sheet& NativeCircleStamps::sheetFor(const QPainter& canvas, double radius)
{
    for (const auto& known : _sheets) {
        // Radii are compared exactly, so nearly equal ones get separate sheets.
        if (known->radius == radius && known->pen == canvas.pen() && known->brush == canvas.brush())
            return *known;
    }
    // Held by pointer, so a sheet stays put when the vector grows and references returned earlier
    // remain valid.
    _sheets.push_back(std::make_unique<Sheet>(canvas.pen(), canvas.brush(), radius));
    return *_sheets.back();
}

} // namespace velk::ui
