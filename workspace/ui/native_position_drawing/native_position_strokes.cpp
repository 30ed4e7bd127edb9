#include "workspace/ui/native_position_drawing/native_position_strokes.h"

#include <QPointF>
#include <QVarLengthArray>
#include <cmath>

namespace velk::ui::position_strokes {

namespace {

// The direction of a→b as a unit step along one axis, or none when the
// segment is slanted or empty.
bool uprightStep(QPointF a, QPointF b, QPointF& step)
{
    if (a.y() == b.y() && a.x() != b.x()) {
        step = QPointF(a.x() < b.x() ? 1 : -1, 0);
        return true;
    }
    if (a.x() == b.x() && a.y() != b.y()) {
        step = QPointF(0, a.y() < b.y() ? 1 : -1);
        return true;
    }
    return false;
}

} // namespace

bool uprightBoxes(const QPointF* points, qsizetype count, double half, std::vector<QRectF>& boxes)
{
    if (!(half > 0) || !std::isfinite(half)) {
        return false;
    }
    // The corners: repeated points dropped and straight runs joined, so
    // that every remaining point turns a right angle.
    QVarLengthArray<QPointF, 8> corners;
    QVarLengthArray<QPointF, 8> steps;
    for (qsizetype i = 0; i < count; ++i) {
        const QPointF point = points[i];
        if (!std::isfinite(point.x()) || !std::isfinite(point.y())) {
            return false;
        }
        if (!corners.isEmpty() && corners.back() == point) {
            continue;
        }
        if (corners.isEmpty()) {
            corners.append(point);
            continue;
        }
        QPointF step;
        if (!uprightStep(corners.back(), point, step)) {
            return false;
        }
        if (!steps.isEmpty() && steps.back() == step) {
            corners.back() = point;
            continue;
        }
        if (!steps.isEmpty() && steps.back() == -step) {
            return false;
        }
        corners.append(point);
        steps.append(step);
    }
    // As the stroker outlines it: each segment's own box, flat at both
    // ends, and at each corner the square that mitres its outer side. The
    // boxes of two segments overlap inside a corner (and where an outline
    // comes back to its start); the painter fills its outline by counting
    // each layer of it up to full cover, and so does a coverage layer.
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const QPointF a = corners[i];
        const QPointF b = corners[i + 1];
        if (steps[i].y() == 0) {
            boxes.emplace_back(
                QPointF(std::min(a.x(), b.x()), a.y() - half), QPointF(std::max(a.x(), b.x()), a.y() + half));
        } else {
            boxes.emplace_back(
                QPointF(a.x() - half, std::min(a.y(), b.y())), QPointF(a.x() + half, std::max(a.y(), b.y())));
        }
        if (i > 0) {
            const QPointF outer = a + (steps[i - 1] - steps[i]) * half;
            boxes.emplace_back(QRectF(a, outer).normalized());
        }
    }
    return true;
}

} // namespace velk::ui::position_strokes
