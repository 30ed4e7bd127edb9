/*
 * Works out how a page folds when one corner of its free edge is held at a point. The constructor
 * does all the work: hold() limits the point, the fold line is set halfway between it and the
 * corner, cut() splits the page there, and the lifted part is mirrored into the flap. Nothing
 * changes afterwards, so a new touch needs a new PageFold.
 */
#include "workspace/ui/academy_page_turn/page_fold.h"

#include <cmath>

namespace velk::ui::academy {

namespace {

double dot(QPointF a, QPointF b)
{
    return a.x() * b.x() + a.y() * b.y();
}

double length(QPointF v)
{
    return std::hypot(v.x(), v.y());
}

// Moves `p` onto the circle of `radius` around `centre` when it lies outside.
QPointF within(QPointF p, QPointF centre, double radius)
{
    const QPointF v = p - centre;
    const double distance = length(v);
    if (distance <= radius)
        return p;
    return centre + v * (radius / distance);
}

QPolygonF pagePolygon(QSizeF size)
{
    return QPolygonF({QPointF(0, 0), QPointF(size.width(), 0), QPointF(size.width(), size.height()),
                      QPointF(0, size.height())});
}

} // namespace

// Uses the shoelace formula. The absolute value makes the winding direction irrelevant.
double polygonArea(const QPolygonF& polygon)
{
    const qsizetype n = polygon.size();
    double sum = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const QPointF a = polygon[i];
        const QPointF b = polygon[(i + 1) % n];
        sum += a.x() * b.y() - b.x() * a.y();
    }
    return std::abs(sum) / 2;
}

QPointF PageFold::hold(QSizeF size, QPointF corner, QPointF touch)
{
    const double w = size.width();
    const double h = size.height();
    // The corner's y is 0 or the page height, so these are the spine ends beside and opposite it.
    const QPointF nearEnd(0, corner.y());
    const QPointF farEnd(0, h - corner.y());
    const double diagonal = std::hypot(w, h);
    QPointF p = touch;
    for (int round = 0; round < 6; ++round) {
        p = within(p, nearEnd, w);
        p = within(p, farEnd, diagonal);
    }
    // Moving into one circle can leave the other, hence the rounds. This last step makes the near
    // limit hold in the result.
    return within(p, nearEnd, w);
}

QPolygonF PageFold::cut(const QPolygonF& polygon, QPointF point, QPointF normal, int sign)
{
    const auto side = [&](QPointF p) { return sign * dot(p - point, normal); };
    QPolygonF result;
    const qsizetype n = polygon.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QPointF a = polygon[i];
        const QPointF b = polygon[(i + 1) % n];
        const double sa = side(a);
        const double sb = side(b);
        if (sa >= 0)
            result.append(a);
        // The ends lie on different sides, so sa - sb is not zero. With sa = 3 and sb = -1 the
        // crossing is 0.75 along the edge.
        if ((sa >= 0) != (sb >= 0))
            result.append(a + (b - a) * (sa / (sa - sb)));
    }
    if (polygonArea(result) < 0.01)
        return {};
    return result;
}

PageFold::PageFold(QSizeF size, bool top, QPointF touch) : _size(size)
{
    _corner = QPointF(size.width(), top ? 0 : size.height());
    _tip = hold(size, _corner, touch);
    const QPointF v = _corner - _tip;
    const double l = length(v);
    // At rest nothing is lifted; the normal is never formed from a zero vector.
    if (!(l >= 0.5)) {
        // A NaN length also ends here. The flap stays empty and the share 0.
        _tip = _middle = _corner;
        _lying = pagePolygon(size);
        return;
    }
    _normal = v / l;
    _middle = (_corner + _tip) / 2;
    const QPolygonF page = pagePolygon(size);
    _lifted = cut(page, _middle, _normal, 1);
    _lying = cut(page, _middle, _normal, -1);
    for (const QPointF& p : _lifted)
        _flap.append(p - 2 * dot(p - _middle, _normal) * _normal);
    const double whole = size.width() * size.height();
    // On a page 300 wide with its top corner held at (200, 0), the fold is at x = 250 and the
    // share is 1/6.
    _share = whole > 0 ? polygonArea(_lifted) / whole : 0;
}

double PageFold::reach() const
{
    return length(_corner - _tip) / 2;
}

std::array<double, 16> PageFold::turnedOver() const
{
    const double nx = _normal.x();
    const double ny = _normal.y();
    // Mirroring p gives p - 2(p·n)n + 2kn, so k supplies the translation. For a vertical fold at x
    // = 250, x = 300 becomes 500 - 300 = 200.
    const double k = dot(_middle, _normal);
    return {1 - 2 * nx * nx, -2 * nx * ny, 0, 0, -2 * nx * ny, 1 - 2 * ny * ny, 0, 0, 0, 0, 1, 0,
            2 * nx * k,      2 * ny * k,   0, 1};
}

QTransform PageFold::turnedOverTransform() const
{
    const std::array<double, 16> m = turnedOver();
    // Column-major: m[4 * column + row].
    return QTransform(m[0], m[1], m[4], m[5], m[12], m[13]);
}

} // namespace velk::ui::academy
