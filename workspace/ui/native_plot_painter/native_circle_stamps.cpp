#include "workspace/ui/native_plot_painter/native_circle_stamps.h"

#include "workspace/ui/native_plot_painter/native_stamp_sheet.h"

#include <QBrush>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>

namespace velk::ui {

namespace {

constexpr qsizetype circleStampLeast = 24;
constexpr double circleStampLargestRadius = 24;

bool circleStampable(const QPainter& canvas, QPointF centre, double radius)
{
    if (!NativeStampSheet::fits(canvas, centre))
        return false;
    const QPen& pen = canvas.pen();
    const QBrush& brush = canvas.brush();
    const bool penPlain = pen.style() == Qt::NoPen
        || (pen.style() == Qt::SolidLine && pen.brush().style() == Qt::SolidPattern && pen.widthF() <= 4);
    const bool brushPlain = brush.style() == Qt::NoBrush || brush.style() == Qt::SolidPattern;
    return penPlain && brushPlain && radius > 0 && radius <= circleStampLargestRadius;
}

int circleStampHalf(const QPen& pen, double radius)
{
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
    sheet->stamps.place(canvas, centre);
}

} // namespace velk::ui
