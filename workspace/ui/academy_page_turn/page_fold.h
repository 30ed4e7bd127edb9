#pragma once

// The geometry of a page being turned: one corner of the free edge is held
// at a point, the sheet folds along the perpendicular bisector of the
// corner's rest position and that point, and the part beyond the fold lies
// mirrored over the page. Logical pixels, origin at the page's top left, the
// spine on the left edge.

#include <QPointF>
#include <QPolygonF>
#include <QSizeF>
#include <QTransform>

#include <array>

namespace velk::ui::academy {

// The area of a polygon (closed from its last point to its first); 0 when empty.
double polygonArea(const QPolygonF& polygon);

class PageFold {
public:
    // `top` turns the top corner of the free edge, else the bottom one;
    // `touch` is where the corner is held.
    PageFold(QSizeF size, bool top, QPointF touch);

    // The touch point moved where the corner of a sheet bound at the spine
    // can reach: within the page width of the near spine end and within the
    // diagonal of the far one.
    static QPointF hold(QSizeF size, QPointF corner, QPointF touch);
    // The part of the polygon on the side of the line through `point`
    // (perpendicular to `normal`) that `sign` names; a sliver under 0.01
    // square pixels is empty.
    static QPolygonF cut(const QPolygonF& polygon, QPointF point, QPointF normal, int sign);

    QSizeF size() const { return _size; }
    QPointF corner() const { return _corner; }
    QPointF tip() const { return _tip; }
    QPointF middle() const { return _middle; }
    // Perpendicular to the fold, towards the corner's rest position.
    QPointF normal() const { return _normal; }
    // The part of the sheet that left its place, where it lay.
    const QPolygonF& lifted() const { return _lifted; }
    const QPolygonF& lying() const { return _lying; }
    // The lifted part, mirrored across the fold: where it lies now.
    const QPolygonF& flap() const { return _flap; }

    // The lifted fraction of the page, 0..1.
    double share() const { return _share; }
    // The distance from the fold to the corner's rest position.
    double reach() const;
    bool flat() const { return _lifted.isEmpty(); }
    // The reflection across the fold as 4 × 4 values, column by column.
    std::array<double, 16> turnedOver() const;
    QTransform turnedOverTransform() const;

private:
    QSizeF _size;
    QPointF _corner;
    QPointF _tip;
    QPointF _middle;
    QPointF _normal{1, 0};
    QPolygonF _lifted;
    QPolygonF _lying;
    QPolygonF _flap;
    double _share = 0;
};

} // namespace velk::ui::academy
