#pragma once

// Small antialiased circles of a chart painting (plot dots, shape callouts,
// the rings of closed trades). Rasterising one costs some microseconds, which a chart with
// a thousand callouts pays a thousand times; once a painting has enough of
// them they are stamped from circles painted beforehand, one small blit each.
// Centres are then snapped to a quarter pixel: at most an eighth of a pixel
// off, which cannot be seen.

#include <QPointF>
#include <memory>
#include <span>
#include <vector>

class QPainter;

namespace velk::ui {

class NativeCircleStamps {
public:
    // `expected` is about how many circles this painting draws: below a few
    // dozen, painting the stamps would cost more than they save.
    explicit NativeCircleStamps(qsizetype expected);
    ~NativeCircleStamps();
    NativeCircleStamps(const NativeCircleStamps&) = delete;
    NativeCircleStamps& operator=(const NativeCircleStamps&) = delete;

    // The circle of `radius` around `centre` in the painter's pen and brush,
    // as QPainter::drawEllipse paints it.
    void draw(QPainter& canvas, QPointF centre, double radius);
    // The circles of `radius` around each of `centres` in turn, as draw()
    // paints them.
    void draw(QPainter& canvas, std::span<const QPointF> centres, double radius);

private:
    struct Sheet;
    Sheet& sheetFor(const QPainter& canvas, double radius);
    bool _enabled;
    std::vector<std::unique_ptr<Sheet>> _sheets;
};

} // namespace velk::ui
