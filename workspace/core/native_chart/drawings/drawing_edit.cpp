/*
 * Finds the drawing or handle under the pointer and computes the anchors a drag leaves behind. Hit
 * testing projects a drawing into screen primitives, rejects it by its bounding box where
 * possible, and measures the exact distance otherwise. Handles are numbered by their place in the
 * list that nativeDrawingHandles builds, and the moving code interprets a handle by that same
 * number, so the two must change together. Moves count time in bars through the caller's two
 * conversion functions and end in a copy of the drawing with new anchors.
 */
#include "workspace/core/native_chart/drawings/drawing_edit.h"

#include "workspace/core/native_chart/drawings/drawing_tools.h"
#include "workspace/core/native_chart/series/chart_errors.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

namespace velk::workspace {

namespace drawing_edit_detail {

// Shared by the handle test, the shape test and the box check, in the units of the projected
// points.
constexpr double hitRadius = 14;

bool editToolIn(QStringView tool, std::initializer_list<std::u16string_view> ids)
{
    for (const std::u16string_view id : ids) {
        if (tool == QStringView(id.data(), qsizetype(id.size()))) {
            return true;
        }
    }
    return false;
}

// Tools whose handles sit on the close of a bar instead of on the anchor's own price.
bool volumeEditTool(QStringView tool)
{
    return editToolIn(tool, {u"anchored_vwap", u"fixed_range_volume_profile", u"anchored_volume_profile"});
}

bool gannTool(QStringView tool)
{
    return editToolIn(tool, {u"gannbox", u"gannbox_square", u"gannbox_fixed", u"gannbox_fan"});
}

// Projects the point onto the segment and clamps to its ends. For a segment from (0,0) to (10,0)
// and the point (13,4), the raw t of 1.3 becomes 1, the nearest point is (10,0) and the distance
// 5.
double segmentDistance(QPointF p, QPointF a, QPointF b)
{
    const QPointF d = b - a;
    const double span = d.x() * d.x() + d.y() * d.y();
    double t = 0;
    // A segment of no length would divide by zero; t stays 0 and the distance is that to the
    // single point.
    if (span != 0) {
        t = std::clamp(((p.x() - a.x()) * d.x() + (p.y() - a.y()) * d.y()) / span, 0.0, 1.0);
    }
    const QPointF nearest = a + d * t;
    return std::hypot(p.x() - nearest.x(), p.y() - nearest.y());
}

// Even-odd rule: a ray towards larger x crosses the outline an odd number of times.
bool inside(const QList<QPointF>& polygon, QPointF p)
{
    bool odd = false;
    const qsizetype count = polygon.size();
    // The index j trails i and begins at the last point, so the closing side is tested too.
    for (qsizetype i = 0, j = count - 1; i < count; j = i++) {
        const QPointF a = polygon[i];
        const QPointF b = polygon[j];
        // An end on the ray's height counts as not above it, so a vertex shared by two sides is
        // not counted twice. Horizontal sides fail this test, which also keeps the division below
        // from meeting zero.
        if ((a.y() > p.y()) != (b.y() > p.y())
            && p.x() < (b.x() - a.x()) * (p.y() - a.y()) / (b.y() - a.y()) + a.x()) {
            odd = !odd;
        }
    }
    return odd;
}

// Closer than this to a shape's box may be a hit; the rest of the radius
// covers the rounding of the exact distance far from the origin.
bool nearBounds(const std::optional<QRectF>& box, QPointF p)
{
    if (!box) {
        return false;
    }
    const QRectF& bounds = *box;
    // Zero while the pointer is within the box's width; for a box from 0 to 100 and a pointer at
    // 110 it is 10.
    const double dx = std::max({bounds.left() - p.x(), p.x() - bounds.right(), 0.0});
    const double dy = std::max({bounds.top() - p.y(), p.y() - bounds.bottom(), 0.0});
    // The slack grows with the largest coordinate. This check may let a near miss through, which
    // the exact distance then rejects, but it must not turn away a real hit.
    const double scale = std::max({std::abs(bounds.left()), std::abs(bounds.right()), std::abs(bounds.top()),
                                   std::abs(bounds.bottom()), std::abs(p.x()), std::abs(p.y())});
    return std::hypot(dx, dy) <= hitRadius + 1e-6 + scale * 1e-12;
}

// The selected drawing's handle nearest the pointer within the radius.
std::optional<NativeDrawingHit> handleHit(const QList<NativeDrawingRef>& drawings,
                                          const NativeDrawingViewport& viewport, QPointF pointer,
                                          const QString& selectedId)
{
    for (const NativeDrawingRef& drawing : drawings) {
        // Locking is not looked at here; moveNativeDrawing is what leaves a locked drawing as it
        // is.
        if (drawing->id() != selectedId || !drawing->visible()) {
            continue;
        }
        const QList<QPointF> handles = nativeDrawingScreenHandles(*drawing, viewport);
        std::optional<int> nearest;
        double nearestDistance = 0;
        for (int i = 0; i < handles.size(); ++i) {
            const double distance = std::hypot(handles[i].x() - pointer.x(), handles[i].y() - pointer.y());
            // On equal distances the later handle wins.
            if (distance <= hitRadius && (!nearest || distance <= nearestDistance)) {
                nearest = i;
                nearestDistance = distance;
            }
        }
        if (nearest) {
            // The index is a position in the screen handle list, which has to keep the order of
            // nativeDrawingHandles because moveNativeDrawing checks and uses the number against
            // that list.
            return NativeDrawingHit{drawing, nearest};
        }
    }
    return std::nullopt;
}

// A projection that cannot be shown in this viewport is none; other failures pass.
std::optional<NativePrimitives> projectedOrNone(const NativeDrawing& drawing, const NativeDrawingViewport& viewport)
{
    try {
        return projectNativeDrawing(drawing, viewport);
    } catch (const NativeDrawingUnavailable&) {
        return std::nullopt;
    } catch (const ChartArgumentError&) {
        return std::nullopt;
    }
}

// The moves of one drag: how far in bars and in price, and where an anchor goes.
class DragShift {
public:
    // Measures the drag in bars, so gaps in time do not distort a shape. With bars at times 0, 60,
    // 120 and 1000, a drag from 0 to 60 is one bar and takes an anchor at 120 to 1000.
    DragShift(const NativeAnchor& from, const NativeAnchor& to, const std::function<double(double)>& barIndexAtTime,
              const std::function<double(double)>& timeAtBarIndex)
        : _barIndexAtTime(barIndexAtTime)
        , _timeAtBarIndex(timeAtBarIndex)
        , _bars(barIndexAtTime(to.time()) - barIndexAtTime(from.time()))
        , _price(to.price() - from.price())
    {
    }

    double price() const { return _price; }
    double time(double t) const { return _timeAtBarIndex(_barIndexAtTime(t) + _bars); }
    NativeAnchor anchor(const NativeAnchor& a) const { return NativeAnchor(time(a.time()), a.price() + _price); }
    double barIndex(double t) const { return _barIndexAtTime(t); }

private:
    // Held by reference, so both functions must outlive this object; it is meant to live no longer
    // than one move call.
    const std::function<double(double)>& _barIndexAtTime;
    const std::function<double(double)>& _timeAtBarIndex;
    double _bars;
    double _price;
};

// `moved` kept at least `gap` away from `other`, on the side `old` lay.
double keptApart(double moved, double old, double other, double unmoved)
{
    // The gap is the largest of a billionth of the old distance, a tiny share of the fixed value,
    // and a billionth. The middle term matters for large values such as times, where a smaller
    // step would vanish in rounding. With old 5, other 3 and moved 3 the gap is 0.000000002 and
    // the result lies that much above 3. A value dragged well past the other side is kept as it
    // is.
    const double gap = std::max({std::abs(old - other) * 0.000000001, std::abs(unmoved) * 0.000000000000001, 0.000000001});
    if (std::abs(moved - other) < gap) {
        return old - other >= 0 ? other + gap : other - gap;
    }
    return moved;
}

// Relies on the box order of nativeDrawingHandles: 0 to 3 are corners and 4 to 7 side middles. A
// corner moves one time and one price, a side middle only one of them; handle 2 sits at the second
// time and first price, so it moves t1 and p0.
QList<NativeAnchor> resizedBox(const NativeDrawing& drawing, int handle, const DragShift& shift)
{
    const NativeAnchor a = drawing.anchors()[0];
    const NativeAnchor c = drawing.anchors()[1];
    double t0 = a.time();
    double p0 = a.price();
    double t1 = c.time();
    double p1 = c.price();
    const bool movesT0 = handle == 0 || handle == 3 || handle == 7;
    const bool movesT1 = handle == 1 || handle == 2 || handle == 5;
    const bool movesP0 = handle == 0 || handle == 2 || handle == 4;
    const bool movesP1 = handle == 1 || handle == 3 || handle == 6;
    if (movesT0) {
        t0 = keptApart(shift.time(a.time()), a.time(), c.time(), c.time());
    }
    if (movesT1) {
        t1 = keptApart(shift.time(c.time()), c.time(), a.time(), a.time());
    }
    if (movesP0) {
        p0 = keptApart(a.price() + shift.price(), a.price(), c.price(), c.price());
    }
    if (movesP1) {
        p1 = keptApart(c.price() + shift.price(), c.price(), a.price(), a.price());
    }
    // The anchors keep their order even when a side was dragged across the opposite one.
    return {NativeAnchor(t0, p0), NativeAnchor(t1, p1)};
}

QList<NativeAnchor> movedRange(const NativeDrawing& drawing, int handle, const QList<NativeAnchor>& handles,
                               const DragShift& shift)
{
    const NativeAnchor h0 = handles[0];
    const NativeAnchor h1 = handles[1];
    if (drawing.tool() == u"date_range") {
        // Both ends share one price, and only the first handle moves it; dragging the second
        // changes its time alone.
        const double price = h0.price() + (handle == 0 ? shift.price() : 0);
        const double t0 = handle == 0 ? shift.time(h0.time()) : h0.time();
        const double t1 = handle == 1 ? shift.time(h1.time()) : h1.time();
        return {NativeAnchor(t0, price), NativeAnchor(t1, price)};
    }
    // The mirror case for a price range: both ends share one time, which only the first handle
    // moves.
    const double time = handle == 0 ? shift.time(h0.time()) : h0.time();
    return {NativeAnchor(time, h0.price() + (handle == 0 ? shift.price() : 0)),
            NativeAnchor(time, h1.price() + (handle == 1 ? shift.price() : 0))};
}

QList<NativeAnchor> movedPosition(const NativeDrawing& drawing, std::optional<int> handle, const DragShift& shift)
{
    QList<NativeAnchor> anchors = drawing.anchors();
    const NativeAnchor entry = anchors[0];
    // The smallest distance kept between the entry and the other two prices, and the lowest price
    // allowed: 0.002 for an entry at 2000.
    const double least = entry.price() * 0.000001;
    // These two handles change a price only; the anchor's time stays, whatever the pointer did
    // sideways.
    if (handle == 1 || handle == 2) {
        const bool isLong = drawing.tool() == u"long_position";
        // The target of a long plan and the stop of a short one lie above the entry.
        const bool above = isLong == (*handle == 2);
        const NativeAnchor old = anchors[*handle];
        const double wanted = old.price() + shift.price();
        // The price cannot cross the entry. With a long entry at 2000, a stop dragged to 2010 ends
        // at 1999.998, and one dragged below zero ends at 0.002.
        const double price = above ? std::max(entry.price() + least, wanted)
                                   : std::min(std::max(wanted, least), entry.price() - least);
        anchors[*handle] = NativeAnchor(old.time(), price);
        return anchors;
    }
    // The right edge: target and stop get one common time, at least 1 after the entry, so the plan
    // keeps a width.
    if (handle == 3) {
        const double right =
            std::max(entry.time() + 1, shift.time(std::max(anchors[1].time(), anchors[2].time())));
        anchors[1] = NativeAnchor(right, anchors[1].price());
        anchors[2] = NativeAnchor(right, anchors[2].price());
        return anchors;
    }
    const double lowest = std::min({anchors[0].price(), anchors[1].price(), anchors[2].price()});
    // Reached by the entry handle and by a drag of the whole plan, which both move all anchors.
    // The limit applies to the lift, not to each price, so the spacing survives: for 100, 95 and
    // 110 dragged down by 200, the lift is -94.9999 and the lowest price ends at 0.0001.
    const double lift = std::max(shift.price(), least - lowest);
    for (NativeAnchor& anchor : anchors) {
        anchor = NativeAnchor(shift.time(anchor.time()), anchor.price() + lift);
    }
    return anchors;
}

} // namespace drawing_edit_detail

// --- Hit testing -----------------------------------------------------------------

double nativeDrawingDistance(const NativePrimitives& primitives, QPointF point)
{
    using namespace drawing_edit_detail;
    // Remains infinite when there is nothing to measure, so such a drawing cannot be hit.
    double best = std::numeric_limits<double>::infinity();
    for (const NativePrimitive& primitive : primitives) {
        const QList<QPointF>& points = primitive.points();
        const qsizetype count = points.size();
        if (count == 0) {
            continue;
        }
        const bool polygon = primitive.kind() == u"polygon";
        // The two points of a text are the top left and bottom right of its box; a pointer inside
        // it is at distance 0.
        if (primitive.kind() == u"text" && count == 2) {
            const double dx = std::max({points[0].x() - point.x(), point.x() - points[1].x(), 0.0});
            const double dy = std::max({points[0].y() - point.y(), point.y() - points[1].y(), 0.0});
            best = std::min(best, std::hypot(dx, dy));
        } else if (count == 1) {
            // Nothing can be nearer than 0, so the search ends here. A polygon without fill is
            // measured by its outline below, and its interior is no hit in itself.
            best = std::min(best, std::hypot(point.x() - points[0].x(), point.y() - points[0].y()));
        } else if (polygon && primitive.fill() && count > 2 && inside(points, point)) {
            return 0;
        } else {
            for (qsizetype i = 0; i + 1 < count; ++i) {
                best = std::min(best, segmentDistance(point, points[i], points[i + 1]));
            }
            // The points do not repeat the first one at the end, so the closing side is added for
            // polygons and left out for open lines.
            if (polygon && count > 2) {
                best = std::min(best, segmentDistance(point, points[count - 1], points[0]));
            }
        }
    }
    return best;
}

std::optional<NativeDrawingHitShape> nativeDrawingHitShape(const NativeDrawing& drawing,
                                                           const NativeDrawingViewport& viewport)
{
    using namespace drawing_edit_detail;
    std::optional<NativePrimitives> primitives = projectedOrNone(drawing, viewport);
    if (!primitives) {
        return std::nullopt;
    }
    // Hidden labels must neither catch the pointer nor widen the bounds.
    if (!drawing.showLabels()) {
        primitives->removeIf([](const NativePrimitive& primitive) { return primitive.kind() == u"text"; });
    }
    NativeDrawingHitShape shape{std::move(*primitives), std::nullopt};
    bool any = false;
    double left = 0;
    double right = 0;
    double top = 0;
    double bottom = 0;
    for (const NativePrimitive& primitive : shape.primitives) {
        for (const QPointF& point : primitive.points()) {
            if (!any) {
                // The first point sets all four edges; starting from the zeros above would stretch
                // the box to the origin.
                left = right = point.x();
                top = bottom = point.y();
                any = true;
                continue;
            }
            left = std::min(left, point.x());
            right = std::max(right, point.x());
            top = std::min(top, point.y());
            bottom = std::max(bottom, point.y());
        }
    }
    // Without any point the bounds stay empty, and nearBounds then turns the drawing away.
    if (any) {
        shape.bounds = QRectF(QPointF(left, top), QPointF(right, bottom));
    }
    return shape;
}

std::optional<NativeDrawingHit> hitNativeDrawings(const QList<NativeDrawingRef>& drawings,
                                                  const NativeDrawingViewport& viewport, QPointF pointer,
                                                  const std::optional<QString>& selectedId,
                                                  const NativeDrawingHitShapes& shapes)
{
    using namespace drawing_edit_detail;
    // The selected drawing's handles come before every shape, so they can be grabbed even where
    // another drawing covers them.
    if (selectedId) {
        if (std::optional<NativeDrawingHit> handle = handleHit(drawings, viewport, pointer, *selectedId)) {
            return handle;
        }
    }
    // Runs from the end of the list, so where drawings overlap the later one is hit.
    for (qsizetype i = drawings.size() - 1; i >= 0; --i) {
        const NativeDrawingRef& drawing = drawings[i];
        if (!drawing->visible()) {
            continue;
        }
        const std::shared_ptr<const NativeDrawingHitShape> shape = shapes(drawing);
        // No segment, point or text box is nearer than the box around them all.
        if (!shape || !nearBounds(shape->bounds, pointer)) {
            continue;
        }
        if (nativeDrawingDistance(shape->primitives, pointer) <= hitRadius) {
            // No handle index means the body was hit, which moveNativeDrawing takes as a move of
            // the whole drawing.
            return NativeDrawingHit{drawing, std::nullopt};
        }
    }
    return std::nullopt;
}

std::optional<NativeDrawingHit> hitNativeDrawings(const QList<NativeDrawingRef>& drawings,
                                                  const NativeDrawingViewport& viewport, QPointF pointer,
                                                  const std::optional<QString>& selectedId)
{
    // Projects each visible drawing afresh when asked. The lambda may refer to the viewport
    // because it is used only within this call.
    return hitNativeDrawings(drawings, viewport, pointer, selectedId,
                             [&viewport](const NativeDrawingRef& drawing) -> std::shared_ptr<const NativeDrawingHitShape> {
                                 std::optional<NativeDrawingHitShape> shape = nativeDrawingHitShape(*drawing, viewport);
                                 return shape ? std::make_shared<const NativeDrawingHitShape>(std::move(*shape))
                                              : nullptr;
                             });
}

// --- Handles ---------------------------------------------------------------------

QList<NativeAnchor> nativeDrawingHandles(const NativeDrawing& drawing,
                                         const std::function<double(double)>& barIndexAtTime)
{
    using namespace drawing_edit_detail;
    const QString& tool = drawing.tool();
    const QList<NativeAnchor>& anchors = drawing.anchors();
    // A freehand line shows just its two ends; moveNativeDrawing ignores the index for these tools
    // and moves the whole line.
    if (isNativeFreehandTool(tool) && anchors.size() >= 3) {
        return {anchors.first(), anchors.last()};
    }
    if (tool == u"elliott_double_combo" && anchors.size() >= 5) {
        return anchors.first(4);
    }
    // Tested before the tool branches below, so a drawing still in need of an upgrade shows its
    // stored anchors instead of derived ones.
    if (nativeDrawingNeedsGeometryUpgrade(drawing)) {
        return anchors;
    }
    if (tool == u"projection") {
        return nativeSectorDrawingAnchors(drawing);
    }
    if (tool == u"pitchfan") {
        return nativePitchfanDrawingAnchors(drawing);
    }
    if (gannTool(tool)) {
        return nativeGannDrawingAnchors(drawing, barIndexAtTime);
    }
    if (isNativeBoxDrawing(drawing)) {
        const NativeAnchor a = anchors[0];
        const NativeAnchor c = anchors[1];
        const double midTime = (a.time() + c.time()) / 2;
        const double midPrice = (a.price() + c.price()) / 2;
        // The order is a contract with resizedBox: two stored corners, the two other corners, then
        // the middles of the sides. Reordering it would make a handle move the wrong side.
        return {a,
                c,
                NativeAnchor(c.time(), a.price()),
                NativeAnchor(a.time(), c.price()),
                NativeAnchor(midTime, a.price()),
                NativeAnchor(c.time(), midPrice),
                NativeAnchor(midTime, c.price()),
                NativeAnchor(a.time(), midPrice)};
    }
    if (tool == u"date_range" && anchors.size() == 2) {
        // The second handle takes the first one's price, so that both lie level even if the stored
        // prices differ.
        return {anchors[0], NativeAnchor(anchors[1].time(), anchors[0].price())};
    }
    if (tool == u"price_range" && anchors.size() == 2) {
        return {anchors[0], NativeAnchor(anchors[0].time(), anchors[1].price())};
    }
    if (isNativePositionDrawing(drawing)) {
        const NativeAnchor& entry = anchors[0];
        // The right edge is the latest of the three times. Handles 1 and 2 are the stop and target
        // prices there, and handle 3 is the edge itself at the entry price, as movedPosition
        // expects.
        const double right = std::max({entry.time(), anchors[1].time(), anchors[2].time()});
        return {entry, NativeAnchor(right, anchors[1].price()), NativeAnchor(right, anchors[2].price()),
                NativeAnchor(right, entry.price())};
    }
    return anchors;
}

QList<QPointF> nativeDrawingScreenHandles(const NativeDrawing& drawing, const NativeDrawingViewport& viewport)
{
    using namespace drawing_edit_detail;
    const NativeDrawingViewportFields& fields = viewport.fields();
    QList<QPointF> handles;
    // The handle keeps the anchor's time but takes its height from the nearest bar's close.
    // Without bars the general path below is used.
    if (volumeEditTool(drawing.tool()) && !fields.bars.isEmpty()) {
        const BarList& bars = fields.bars;
        for (const NativeAnchor& anchor : drawing.anchors()) {
            const double time = anchor.time();
            // Halving: the first bar at or after the time, then the nearer of
            // it and the one before (the earlier one on a tie).
            const auto after = std::lower_bound(bars.cbegin(), bars.cend(), time,
                                                [](const Bar& bar, double t) { return bar.time() < t; });
            auto nearest = after;
            // Past the last bar there is no later neighbour; stepping back is valid because the
            // list is not empty.
            if (after == bars.cend()) {
                nearest = after - 1;
            } else if (after != bars.cbegin() && time - (after - 1)->time() <= after->time() - time) {
                nearest = after - 1;
            }
            handles.append({fields.timeToX(time), fields.priceToY(nearest->close())});
        }
        return handles;
    }
    const QList<NativeAnchor> anchors = nativeDrawingHandles(drawing, fields.barIndexAtTime);
    handles.reserve(anchors.size());
    for (const NativeAnchor& anchor : anchors) {
        handles.append(viewport.project(anchor));
    }
    // Puts the third handle on the circle around the first that passes through the second, keeping
    // its direction. With a radius of 5 and an offset of (6,8), the handle lands at (3,4) from the
    // centre.
    if (drawing.tool() == u"projection" && handles.size() >= 3) {
        const QPointF centre = handles[0];
        const QPointF towards = handles[2] - centre;
        const double length = std::hypot(towards.x(), towards.y());
        // An offset of no length has no direction to scale, so the handle stays at the centre.
        if (length != 0) {
            const QPointF radius = handles[1] - centre;
            handles[2] = centre + towards * (std::hypot(radius.x(), radius.y()) / length);
        }
    }
    return handles;
}

std::optional<QRectF> nativeDrawingTextBox(const NativeDrawing& drawing, const NativeDrawingViewport& viewport)
{
    using namespace drawing_edit_detail;
    if (!editToolIn(drawing.tool(), {u"text", u"anchored_text", u"note", u"anchored_note", u"balloon", u"comment",
                                     u"text_note", u"signpost", u"callout"})) {
        return std::nullopt;
    }
    const std::optional<NativePrimitives> primitives = projectedOrNone(drawing, viewport);
    if (!primitives) {
        return std::nullopt;
    }
    // The first text primitive with a box decides; one with another number of points is passed
    // over.
    for (const NativePrimitive& primitive : *primitives) {
        if (primitive.kind() == u"text" && primitive.points().size() == 2) {
            const QPointF topLeft = primitive.points()[0];
            const QPointF bottomRight = primitive.points()[1];
            // Widths and heights below zero become 0, so the result is never an inverted
            // rectangle.
            return QRectF(topLeft, QSizeF(std::max(0.0, bottomRight.x() - topLeft.x()),
                                          std::max(0.0, bottomRight.y() - topLeft.y())));
        }
    }
    return std::nullopt;
}

QPointF nativeDrawingTextResizeHandle(const QRectF& box)
{
    // Lies 8 to the right of and below the box in screen coordinates, clear of the text itself.
    return box.bottomRight() + QPointF(8, 8);
}

// --- Moving ----------------------------------------------------------------------

NativeDrawingRef moveNativeDrawing(const NativeDrawingRef& drawing, const NativeAnchor& from, const NativeAnchor& to,
                                   std::optional<int> handle, const std::function<double(double)>& barIndexAtTime,
                                   const std::function<double(double)>& timeAtBarIndex)
{
    using namespace drawing_edit_detail;
    if (drawing->locked()) {
        return drawing;
    }
    const QString& tool = drawing->tool();
    // Dropping the index turns a grab of a freehand end into a move of the whole line, and it
    // happens before the range check, so no index is refused for these tools.
    if (isNativeFreehandTool(tool)) {
        handle.reset();
    }
    QList<NativeAnchor> handles;
    if (handle) {
        handles = nativeDrawingHandles(*drawing, barIndexAtTime);
        if (*handle < 0 || *handle >= handles.size()) {
            throw ChartArgumentError(QStringLiteral("Unknown drawing anchor"));
        }
    }
    const DragShift shift(from, to, barIndexAtTime, timeAtBarIndex);
    const QList<NativeAnchor>& anchors = drawing->anchors();
    // A two-anchor drawing of geometry version 1 skips the projection and pitchfan branch and is
    // left to the later ones.
    const bool legacyPair = drawing->geometryVersion() == 1 && anchors.size() == 2;
    const bool fixedGann = tool.startsWith(u"gannbox") && drawing->gannPricePerBar().has_value();
    QList<NativeAnchor> moved;
    if (handle && (tool == u"projection" || tool == u"pitchfan") && !legacyPair) {
        // Starts from the handle list, so derived anchors become stored ones. The projection's
        // third handle takes the pointer's place directly: it is shown on the circle and not at
        // its anchor, so adding the drag to the anchor would put it elsewhere.
        moved = handles;
        moved[*handle] = tool == u"projection" && *handle == 2 ? to : shift.anchor(handles[*handle]);
    } else if (handle && fixedGann && anchors.size() == 2) {
        const QList<NativeAnchor> gann = nativeGannDrawingAnchors(*drawing, barIndexAtTime);
        const NativeAnchor a0 = gann[0];
        const NativeAnchor b = gann[1];
        // The first handle carries the whole shape along, which keeps its size and slope.
        if (*handle == 0) {
            moved = {shift.anchor(a0), shift.anchor(b)};
        } else {
            const double time = shift.time(b.time());
            // The price follows from the width in bars and cannot be dragged freely. With 2 per
            // bar, a start at bar 10 and price 100, and an end dragged to bar 15 on the lower
            // side, the end price is 100 - 5 * 2 = 90.
            const double bars = std::abs(barIndexAtTime(time) - barIndexAtTime(a0.time()));
            // The side is taken from before the drag, so vertical movement of the pointer does not
            // flip the shape.
            const double side = b.price() >= a0.price() ? 1 : -1;
            moved = {a0, NativeAnchor(time, a0.price() + side * bars * *drawing->gannPricePerBar())};
        }
    } else if (handle && isNativeBoxDrawing(*drawing)) {
        moved = resizedBox(*drawing, *handle, shift);
    } else if (handle && (tool == u"date_range" || tool == u"price_range") && anchors.size() == 2) {
        moved = movedRange(*drawing, *handle, handles, shift);
    } else if (isNativePositionDrawing(*drawing)) {
        moved = movedPosition(*drawing, handle, shift);
    } else if (!handle && fixedGann) {
        // Uses the computed anchors, not the stored ones, so the moved shape is the one its
        // handles show.
        for (const NativeAnchor& anchor : nativeGannDrawingAnchors(*drawing, barIndexAtTime)) {
            moved.append(shift.anchor(anchor));
        }
    } else if (!handle) {
        moved.reserve(anchors.size());
        for (const NativeAnchor& anchor : anchors) {
            moved.append(shift.anchor(anchor));
        }
    } else {
        moved = anchors;
        // Only the grabbed anchor moves. An elliott_double_combo of five or more anchors offers
        // four handles, so its later anchors stay where they are.
        moved[*handle] = shift.anchor(anchors[*handle]);
    }
    return drawing->copyWith({.anchors = std::move(moved)});
}

// Scales the size by how far the pointer reaches along the line from corner to handle; movement
// across that line has no effect. With the corner at (0,0), the handle at (30,40) and the pointer
// at (60,80), the scale is 5000 / 2500 = 2, and size 14 becomes 28.
double nativeResizedTextSize(const NativeDrawing& drawing, QPointF corner, QPointF handle, QPointF pointer)
{
    const QPointF v = handle - corner;
    const double length = std::hypot(v.x(), v.y());
    // A handle almost on the corner gives no usable direction and would divide by nearly zero, so
    // the size is kept.
    if (length < 1) {
        return drawing.textSize();
    }
    const QPointF reach = pointer - corner;
    const double scale = (reach.x() * v.x() + reach.y() * v.y()) / (length * length);
    // A pointer behind the corner gives a negative scale and ends at the lower limit of 8. Both
    // limits are whole numbers, so rounding afterwards cannot leave the range.
    return std::round(std::clamp(drawing.textSize() * scale, 8.0, 96.0));
}

} // namespace velk::workspace
