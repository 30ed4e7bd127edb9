/*
 * Draws one frame of an order-flow chart and the crosshair layer over it. FlowPainter picks its
 * colours and visible bars once, then paint() lays numbered layers from the background up, first
 * inside the plot's clip and afterwards on the axes. Free functions place and choose by arithmetic
 * on their arguments; the members turn the results into fills, lines and cached labels. One paint
 * hands results from step to step in the painter's own lists (large-bubble centres, tags, label
 * heights), so the order of steps matters and a painter must not paint on two threads at once.
 */
#include "workspace/ui/order_flow/chart/flow_painter.h"

#include "workspace/core/order_flow/coercions.h"
#include "workspace/core/order_flow/settings.h"
#include "workspace/core/order_flow/signals.h"
#include "workspace/ui/native_plot_painter/inline_raster.h"
#include "workspace/ui/native_plot_painter/native_coverage_layer.h"
#include "workspace/ui/order_flow/chart/flow_labels.h"
#include "workspace/ui/order_flow/formats/flow_formats.h"
#include "workspace/ui/theme/theme.h"

#include <QLinearGradient>
#include <QMutex>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <functional>
#include <array>
#include <cmath>
#include <limits>

namespace velk::order_flow {

namespace {

// Errs towards a difference: two columns with equal bytes in separate buffers compare unequal,
// which costs a repaint and nothing else. Comparing the bytes themselves would mean walking the
// whole column just to decide whether to paint.
bool sameColumn(const std::optional<FlowHeatColumn>& a, const std::optional<FlowHeatColumn>& b)
{
    if (!a || !b) {
        return !a && !b;
    }
    // The bytes are shared: the same column is the same data.
    return a->at == b->at && a->basePrice == b->basePrice && a->bytes.constData() == b->bytes.constData()
           && a->bytes.size() == b->bytes.size();
}

// Written out field by field for shouldRepaint(): the same trade picked again is no change, while
// a trade against none is one.
bool sameTrade(const std::optional<FlowBigTrade>& a, const std::optional<FlowBigTrade>& b)
{
    if (!a || !b) {
        return !a && !b;
    }
    return a->time == b->time && a->price == b->price && a->quantity == b->quantity && a->buy == b->buy;
}

// Reals as numbers, none equal to none.
bool sameReal(const std::optional<double>& a, const std::optional<double>& b)
{
    if (!a || !b) {
        return !a && !b;
    }
    // A NaN equals nothing, itself included, so a frame whose reference price is NaN counts as
    // changed.
    return *a == *b;
}

const FlowSettings& defaultSettings()
{
    // Made at the first call and kept for the process, so the references handed out stay good. The
    // language guards this first call, which matters because frames may be painted on several pool
    // threads.
    static const FlowSettings settings;
    return settings;
}

// A rounded box, filled.
void box(QPainter& painter, const QRectF& rect, double radius, const QColor& fill)
{
    // The callers go on drawing with their own pen, brush and hints, so those set here are put
    // back. Antialiasing matters most: flowAliasedLayer() refuses a painter that has it on, and
    // the crosshair draws its lines right after a box.
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.drawRoundedRect(rect, radius, radius);
    painter.restore();
}

// Colours laid one over another, source over, summed into the one colour
// that lays the same over anything.
class FlowPremultiplied {
public:
    // Call it from the bottom colour up. A ground at alpha 0.78 with a tint at 0.2 over it sums to
    // 0.2 + 0.78 × 0.8 = 0.824. The channels are held multiplied by alpha, so that they add up by
    // the same rule.
    void over(const QColor& colour)
    {
        const float a = colour.alphaF();
        _red = colour.redF() * a + _red * (1 - a);
        _green = colour.greenF() * a + _green * (1 - a);
        _blue = colour.blueF() * a + _blue * (1 - a);
        _alpha = a + _alpha * (1 - a);
    }
    QColor colour() const
    {
        // Nothing laid, or nothing but clear colours: the division below would be by zero.
        if (!(_alpha > 0)) {
            return Qt::transparent;
        }
        // QColor takes channels that are not multiplied by alpha, so the alpha is divided back out
        // of the sums.
        return QColor::fromRgbF(_red / _alpha, _green / _alpha, _blue / _alpha, _alpha);
    }

private:
    float _red = 0;
    float _green = 0;
    float _blue = 0;
    float _alpha = 0;
};

// In the painter's coordinates. _bubbles() puts the bubbles from 2 px up to 4.5 px here, their
// radii rounded to sixteenths, and draws neither ring nor text for them.
struct FlowSmallBubble {
    QPointF centre;
    double radius;
};

// One side's small bubbles as one shape, overlaps counted once. The coverage
// layer lays them straight into the image; the raster engine would split a
// path of a thousand circles into bands across its thread pool.
void fillSmallBubbles(QPainter& painter, const QRectF& plot, const std::vector<FlowSmallBubble>& bubbles,
                      const QColor& colour)
{
    if (bubbles.empty()) {
        return;
    }
    // The circles are gathered first and coloured by one flush(), so overlapping bubbles do not
    // darken where they meet. A flush for each circle would lay the translucent colour twice
    // there.
    if (std::optional<ui::NativeCoverageLayer> cover = ui::NativeCoverageLayer::onto(painter, plot)) {
        for (const FlowSmallBubble& bubble : bubbles) {
            cover->circle(bubble.centre, bubble.radius);
        }
        cover->flush(colour);
        cover->paint(painter);
        return;
    }
    QPainterPath path;
    // Overlapping bubbles add up; the even-odd rule would cut holes where they meet.
    path.setFillRule(Qt::WindingFill);
    for (const FlowSmallBubble& bubble : bubbles) {
        path.addEllipse(bubble.centre, bubble.radius, bubble.radius);
    }
    painter.fillPath(path, colour);
}

// The whole device pixels the painter fills aliased for a polygon's
// rectangle (device pixels): those whose centres lie inside, left and top
// edges in.
QRectF flowAliasedPixels(const QRectF& rect)
{
    // Taking off a half before rounding up is what lets centres on the left and top edges in and
    // keeps those on the right and bottom edges out: 2.5 … 5.5 covers the pixels 2, 3 and 4, whose
    // centres are 2.5, 3.5 and 4.5.
    const QRectF r = rect.normalized();
    return QRectF(QPointF(std::ceil(r.left() - 0.5), std::ceil(r.top() - 0.5)),
                  QPointF(std::ceil(r.right() - 0.5), std::ceil(r.bottom() - 0.5)));
}

// What the painter's aliased pen of `width` device pixels (square ends) paints
// along an upright or level line between device points: a thin pen, its
// pixel column or row and the pixels its ends fall in, at its share of a
// pixel; a wider one, its outline's pixels.
QRectF flowAliasedLine(QPointF a, QPointF b, double width)
{
    // The square ends reach half a width past the points, so the outline grows on all four sides.
    // A level line from (10, 20) to (30, 20) at width 2 covers the columns 9 to 30 and the rows 19
    // and 20.
    if (width > 1) {
        return flowAliasedPixels(QRectF(a, b).normalized().adjusted(-width / 2, -width / 2, width / 2, width / 2));
    }
    // The far end takes in the pixel it falls in, hence the + 1. An upright line at x 10.4 from y
    // 3.2 to 8.7 with width 0.6 gives x 10 … 10.6 and y 3 … 9; the narrow side is what thins the
    // colour.
    const double left = std::floor(std::min(a.x(), b.x()));
    const double top = std::floor(std::min(a.y(), b.y()));
    return a.x() == b.x() ? QRectF(QPointF(left, top), QPointF(left + width, std::floor(std::max(a.y(), b.y())) + 1))
                          : QRectF(QPointF(left, top), QPointF(std::floor(std::max(a.x(), b.x())) + 1, top + width));
}

// The whole device pixels the painter's aliased fillRect() takes for a
// rectangle (device pixels): its edges rounded to the nearest pixel.
QRectF flowFilledPixels(const QRectF& rect)
{
    // For positive edges this parts from flowAliasedPixels() only where an edge lies exactly on a
    // half: 2.5 … 5.5 gives the pixels 3, 4 and 5 here, and 2, 3 and 4 there. _candle() takes this
    // rule for its body, which it would otherwise draw with fillRect().
    const QRectF r = rect.normalized();
    return QRectF(QPointF(qRound(r.left()), qRound(r.top())), QPointF(qRound(r.right()), qRound(r.bottom())));
}

// Whether the raster engine fills large shapes here itself: on a thread of
// the pool it would otherwise hand them to.
bool flowFillsInline()
{
    // True while paint() has a frame run on a pool thread through ui::paintInline(); _candle()
    // then leaves the coverage layer out.
    const QThreadPool* pool = QThreadPool::globalInstance();
    return pool && pool->contains(QThread::currentThread());
}

// A coverage layer laying aliased shapes as the painter fills them, over
// `reach`: none where the painter antialiases (its own shapes would then
// differ), turns or skews, or is no raster engine.
std::optional<ui::NativeCoverageLayer> flowAliasedLayer(QPainter& painter, const QRectF& reach)
{
    // Qt numbers the transform types from none over moving and scaling to turning, skewing and
    // projecting, so the comparison refuses all that lies past plain scaling.
    if (painter.testRenderHint(QPainter::Antialiasing) || painter.deviceTransform().type() > QTransform::TxScale) {
        return std::nullopt;
    }
    painter.save();
    // Antialiasing is on just while the layer is made. The restore() puts it back before anything
    // is drawn, so the painter's other shapes stay aliased.
    painter.setRenderHint(QPainter::Antialiasing, true);
    std::optional<ui::NativeCoverageLayer> cover = ui::NativeCoverageLayer::onto(painter, reach);
    painter.restore();
    return cover;
}

// Upright and level lines of one solid pen, each laid on its own as the
// painter draws it aliased. The painter lays a thin line a pixel at a time
// and a wider one a row at a time, and hands a long one to its thread pool in
// bands. Slanting lines, other pens and pens wider than a pixel on a scaled
// painter are left to it.
void flowThinLines(QPainter& painter, const std::vector<QLineF>& lines, const QPen& pen)
{
    const QTransform device = painter.deviceTransform();
    // The pen's width in device pixels. The test below asks for more than zero, which also rules
    // out a zero or mirrored horizontal scale.
    const double width = pen.widthF() * device.m11();
    // A wider pen's outline is filled by a rounding checked at one device
    // pixel a point only.
    const bool plain = !pen.isCosmetic() && width > 0 && (width <= 1 || device.m11() == 1)
                       && pen.style() == Qt::SolidLine
                       && pen.capStyle() == Qt::SquareCap && !lines.empty()
                       && std::all_of(lines.begin(), lines.end(),
                                      [](const QLineF& l) { return l.x1() == l.x2() || l.y1() == l.y2(); });
    // Stays empty when the lines, the pen or the painter do not fit, and the plain loop below
    // draws instead. The set is taken or refused as a whole: one slanting line among the others
    // sends all of them to the painter.
    std::optional<ui::NativeCoverageLayer> cover;
    if (plain) {
        QRectF reach;
        // Upright and level lines have no thickness of their own, so each gets a margin of its
        // pen's width and one more around it. Without the margin the layer's area would miss the
        // pixels that the pen and the rounding reach outwards.
        for (const QLineF& l : lines) {
            reach |= QRectF(l.p1(), l.p2()).normalized().adjusted(-pen.widthF() - 1, -pen.widthF() - 1,
                                                                  pen.widthF() + 1, pen.widthF() + 1);
        }
        cover = flowAliasedLayer(painter, reach);
    }
    if (!cover) {
        painter.save();
        painter.setPen(pen);
        for (const QLineF& l : lines) {
            painter.drawLine(l);
        }
        painter.restore();
        return;
    }
    // The pixels are worked out in device coordinates, where the rounding happens, and mapped back
    // because the layer is given the painter's. Flushing after every line keeps them apart:
    // translucent grid lines darken where they cross, as they do with separate drawLine() calls.
    const QTransform logical = device.inverted();
    for (const QLineF& l : lines) {
        cover->column(logical.mapRect(flowAliasedLine(device.map(l.p1()), device.map(l.p2()), width)));
        cover->flush(pen.color());
    }
    cover->paint(painter);
}

// The image has one pixel for each device pixel it covers, and the target maps onto exactly those,
// so drawing it stretches nothing.
struct FlowHeatCopy {
    QImage image;
    QRectF target; // where it goes, in the painter's coordinates
};

// The heat image as the painter would stretch it over `target`, worked out
// once in device pixels for the part the painter may paint, and kept while
// the image, the target and that part stay. A stretched draw of it goes to the
// raster engine's thread pool in bands; the copy goes in as a plain blend.
// None where the painter is no raster engine or turns or skews.
std::optional<FlowHeatCopy> flowHeatCopy(QPainter& painter, const FlowHeatImagePtr& heat, const QRectF& target)
{
    const QPaintEngine* engine = painter.paintEngine();
    // Asks for a raster painter with one positive scale for both directions. Any other painter
    // gets none, and _heatImage() then stretches the image directly.
    const QTransform device = painter.deviceTransform();
    if (!engine || engine->type() != QPaintEngine::Raster || device.type() > QTransform::TxScale
        || !(device.m11() > 0) || device.m11() != device.m22()) {
        return std::nullopt;
    }
    // The plot's clip bounds the copy; the image itself may reach far past it.
    if (!painter.hasClipping()) {
        return std::nullopt;
    }
    // The part of the image inside the clip, in whole device pixels rounded outwards. Zoomed far
    // in, the target can be many times the size of the plot, and the copy is still no larger than
    // what shows.
    const QRect area =
        device.mapRect(target).toAlignedRect() & device.mapRect(painter.clipBoundingRect()).toAlignedRect();
    // The limit of 64 Mi pixels is 256 MiB at four bytes a pixel. The product is taken in 64 bits,
    // so that it cannot overflow before it is tested. An empty area means that no part of the
    // image lies in the clip.
    if (area.isEmpty() || qint64(area.width()) * area.height() > 64LL * 1024 * 1024) {
        return std::nullopt;
    }
    // The heat image is held weakly, so a kept copy does not keep its source alive; once the
    // source is gone, the slot is free to be used again.
    struct Kept {
        std::weak_ptr<const FlowHeatImage> heat;
        QRectF target;
        QTransform device;
        QRect area;
        QImage image;
    };
    // One a pane. A frame may be painted on the UI thread or on any thread of
    // the pool (see FlowPainter::paint), so the copies are kept for all of
    // them: one set a thread would stretch the image afresh on every thread
    // the pool hands out, and keep a copy on each.
    static std::array<Kept, 3> kept;
    // Held to the end of the function, the stretching included: a second thread that wants the
    // same copy waits and then finds it made.
    static QMutex keeping;
    const QMutexLocker locked(&keeping);
    Kept* slot = nullptr;
    for (Kept& k : kept) {
        // _heatImage() passes an image that is not null, so an unused or expired slot, whose
        // lock() gives null, cannot match. The device transform and the area belong to the key
        // because the copy holds device pixels: a scrolled or resized plot needs another.
        if (k.heat.lock() == heat && k.target == target && k.device == device && k.area == area) {
            return FlowHeatCopy{k.image, device.inverted().mapRect(QRectF(area))};
        }
        // The first free slot is noted, but the search goes on, since a later slot may still hold
        // the match.
        if (!slot && k.heat.expired()) {
            slot = &k;
        }
    }
    if (!slot) {
        // The oldest goes.
        std::rotate(kept.begin(), kept.begin() + 1, kept.end());
        // The rotation carried the first slot to the back, where it is overwritten below, and
        // moved the two others up. A hit does not move its slot, so age decides which copy goes,
        // not use.
        slot = &kept.back();
    }
    QImage image(area.size(), QImage::Format_ARGB32_Premultiplied);
    // An image that could not be allocated sends the caller to the direct draw.
    if (image.isNull()) {
        return std::nullopt;
    }
    image.fill(Qt::transparent);
    {
        // This painter has a scope of its own, so that it has finished with the image before the
        // image is shared with the slot and the caller.
        QPainter stretched(&image);
        stretched.setRenderHint(QPainter::SmoothPixmapTransform, false);
        // Qt applies the left factor first: the painter's own mapping, then the shift that brings
        // the area's corner to the copy's (0, 0). The shift is in whole pixels, so the blocks keep
        // their places on the pixel grid.
        stretched.setTransform(device * QTransform::fromTranslate(-area.left(), -area.top()));
        stretched.drawImage(target, heat->image);
    }
    *slot = Kept{heat, target, device, area, image};
    return FlowHeatCopy{std::move(image), device.inverted().mapRect(QRectF(area))};
}

} // namespace

// Moves the colour channels towards 0 and the alpha towards 255 by the share: at 0.3 a channel of
// 200 becomes 140 and an alpha of 155 becomes 185. A share of 0 leaves the colour alone, 1 gives
// opaque black.
QColor flowTowardBlack(QColor colour, double share)
{
    const auto toward = [share](int channel, int target) {
        return int(std::lround(channel + (target - channel) * share));
    };
    return QColor(toward(colour.red(), 0), toward(colour.green(), 0), toward(colour.blue(), 0),
                  toward(colour.alpha(), 255));
}

FlowColours FlowColours::of(bool dark, qint64 buyColor, qint64 sellColor)
{
    FlowColours c;
    c.background = dark ? QColor::fromRgba(0xFF0F1622) : QColor::fromRgba(0xFFFFFFFF);
    c.muted = dark ? QColor::fromRgba(0xFF7D8AA0) : QColor::fromRgba(0xFF6B7A8C);
    c.strong = dark ? QColor::fromRgba(0xFFD9E1EE) : QColor::fromRgba(0xFF1F2D3D);
    c.gold = QColor::fromRgba(0xFFE8B04A);
    c.huntGold = dark ? c.gold : flowTowardBlack(c.gold, 0.38);
    c.card = dark ? QColor::fromRgba(0xFF1A1D23) : QColor::fromRgba(0xFFF6F8FB);
    c.vwap = QColor::fromRgba(0xFFA98BF0);
    // The setting is cut to its low 32 bits and read as ARGB. fromRgba() keeps the alpha, which
    // QColor's constructor from a QRgb would drop.
    const QColor buy = QColor::fromRgba(QRgb(quint32(buyColor)));
    const QColor sell = QColor::fromRgba(QRgb(quint32(sellColor)));
    // The light theme takes the chosen colours 30 % of the way to black (the hunt's gold 38 %);
    // the dark theme uses them as they are set.
    c.buy = dark ? buy : flowTowardBlack(buy, 0.3);
    c.sell = dark ? sell : flowTowardBlack(sell, 0.3);
    return c;
}

std::vector<FlowTag> flowPlaceTags(std::vector<FlowTag> tags, std::vector<double> taken)
{
    // Lower numbers go first, and equal ones keep the order in which they were collected, which a
    // plain sort would not promise. `taken` may come in filled; those heights then outrank every
    // tag, as _drawTags() uses it for the last price.
    std::stable_sort(tags.begin(), tags.end(), [](const FlowTag& a, const FlowTag& b) { return a.priority < b.priority; });
    std::vector<FlowTag> placed;
    for (FlowTag& tag : tags) {
        // Tags at 100, 110 and 120, in that order of priority, leave 100 and 120: the one at 110
        // is within 13 px of the first, and a dropped tag reserves nothing.
        const bool crowded = std::any_of(taken.begin(), taken.end(), [&](double y) { return std::abs(y - tag.y) < 13; });
        if (!crowded) {
            taken.push_back(tag.y);
            placed.push_back(std::move(tag));
        }
    }
    return placed;
}

double flowPriceStep(double range)
{
    // Aims at about eight steps or fewer over the range and rounds up to a round number. A range
    // of 130 gives r = 16.25 and m = 10; 10 is too small, so the step is 20.
    const double r = range / 8;
    // The lower bound keeps a zero or negative range out of the logarithm.
    const double m = std::pow(10.0, std::floor(std::log10(std::max(r, 1e-9))));
    for (double factor : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        if (m * factor >= r) {
            return m * factor;
        }
    }
    return m * 10;
}

qint64 flowTimeStep(double barWidth, qint64 timeframe)
{
    // From one second to one week in milliseconds. The order must stay rising, since the first
    // entry that is large enough is taken.
    static constexpr std::array<qint64, 19> steps{1000,     5000,     10000,    15000,    30000,    60000,    120000,
                                                  300000,   600000,   900000,   1800000,  3600000,  7200000,  14400000,
                                                  21600000, 43200000, 86400000, 172800000, 604800000};
    // The time that 90 px cover. With 96 px bars of 60,000 ms that is 56,250, so the step is
    // 60,000 and the labels stand 96 px apart.
    const double target = 90 / barWidth * double(timeframe);
    for (qint64 step : steps) {
        if (double(step) >= target) {
            return step;
        }
    }
    // No entry is large enough when the chart is zoomed out far; the labels then stand a week
    // apart and closer than 90 px.
    return steps.back();
}

std::vector<std::pair<double, double>> flowMissingRuns(const FlowSeries& series, const FlowViewport& v)
{
    // Walked over the stored bars, not every slot: a linked pane of sub-pixel
    // bars would otherwise walk thousands of empty slots.
    std::vector<std::pair<double, double>> runs;
    const qint64 tf = std::max<qint64>(v.timeframe, 1);
    const qint64 leftAt = v.leftAt();
    // The slot that holds the left edge. Integer division rounds towards zero, so a time before
    // the epoch that is not on a slot needs one more taken off.
    const qint64 first = flowMul(leftAt / tf - ((leftAt % tf != 0 && leftAt < 0) ? 1 : 0), tf);
    // The x where the open run starts; NaN while none is open.
    double open = std::numeric_limits<double>::quiet_NaN();
    qint64 next = first; // the slot after the last unavailable bar of the open run
    for (auto it = series.bars.lower_bound(first); it != series.bars.end() && it->first < v.rightAt; ++it) {
        const qint64 t = it->first;
        if ((t - first) % tf != 0) {
            continue; // not on a slot: the slot walk never looks at it
        }
        const bool unavailable = it->second->kind == QLatin1String("unavailable");
        // Say the slots are minutes, with unavailable bars at 1, 2 and 4 and no bar at 3: the bar
        // at 4 is not the expected 3, so the run from 1 to 3 closes there and a new one opens at
        // 4.
        if (!std::isnan(open) && (t != next || !unavailable)) {
            // A slot without a bar, or with another bar, ends the run.
            runs.emplace_back(open, v.x(double(next)));
            open = std::numeric_limits<double>::quiet_NaN();
        }
        if (unavailable) {
            // A bar marked unavailable is what opens a run. A stretch without any stored bar is
            // not reported from here.
            if (std::isnan(open)) {
                open = v.x(double(t));
            }
            next = flowAdd(t, tf);
        }
    }
    if (!std::isnan(open)) {
        // A run that reaches the window's end is closed at the right edge, one that stopped short
        // of it at the end of its last bar.
        runs.emplace_back(open, next < v.rightAt ? v.x(double(next)) : v.right);
    }
    return runs;
}

bool flowNumbersReadable(double barWidth, double rowHeight, double fontSize)
{
    // A row needs a pixel more than the font's height, so size 9 asks for rows of 10 px. The 56 px
    // leave each half of the cell room for a figure; longer ones are still tested one by one in
    // _footprint().
    return barWidth >= 56 && rowHeight >= fontSize + 1;
}

std::vector<FlowRowBar> flowPixelRows(const std::vector<FlowRowBar>& rows, double rowHeight)
{
    // Rows of a pixel or more each have a pixel of their own, so they pass through as they are.
    if (rowHeight >= 1) {
        return rows;
    }
    std::vector<FlowRowBar> drawn;
    std::optional<double> lastTop;
    double lastLength = 0;
    for (FlowRowBar row : rows) {
        // Rows that share a pixel are compared with the last one kept alone, so the input has to
        // bring them next to one another. Lengths of 5, 3 and 8 on one pixel leave 5 and 8: the
        // shorter row is dropped, the longer one is drawn over the first.
        row.top = std::floor(row.top);
        if (lastTop && row.top == *lastTop && !(row.length > lastLength)) {
            continue;
        }
        lastTop = row.top;
        lastLength = row.length;
        drawn.push_back(row);
    }
    return drawn;
}

std::vector<bool> flowWallLabelRows(const std::vector<double>& ys)
{
    // The answer runs parallel to `ys`, first come, first served. _wallLines() hands the heights
    // over largest wall first, so a big wall's label wins over that of a smaller neighbour within
    // 17 px.
    std::vector<bool> placed;
    std::vector<double> taken;
    for (double y : ys) {
        const bool free = std::none_of(taken.begin(), taken.end(), [y](double t) { return std::abs(t - y) < 17; });
        if (free) {
            // Reserved even when the box is dropped later.
            taken.push_back(y);
        }
        placed.push_back(free);
    }
    return placed;
}

QString flowWallLabel(const FlowWall& wall, bool secondary, double plotWidth)
{
    const QString size = xau(wall.size);
    // Three wordings for three amounts of room: the size alone in an extra pane, side and size
    // below 520 px, and the full text from there up. The caller still drops a label that would
    // start left of the plot.
    if (secondary) {
        return size;
    }
    const QString side = wall.bid ? QStringLiteral("Bid") : QStringLiteral("Ask");
    if (plotWidth >= 520) {
        return side + QStringLiteral(" wall  ") + size + QStringLiteral(" XAU");
    }
    return side + QLatin1Char(' ') + size;
}

std::vector<std::vector<FlowVwapPoint>> flowVwapRuns(const std::vector<FlowBarPtr>& bars, const FlowViewport& v)
{
    std::vector<std::vector<FlowVwapPoint>> runs;
    std::optional<qint64> day;
    for (const FlowBarPtr& bar : bars) {
        if (!bar->vwap || bar->kind == QLatin1String("unavailable")) {
            continue;
        }
        // Times are in milliseconds and 86,400,000 of them make a day, so the runs split at
        // midnight UTC, whatever zone the axis shows. A bar without a VWAP is passed over and does
        // not split the run, so the line bridges it.
        const qint64 today = bar->at / 86'400'000;
        if (day != today) {
            runs.emplace_back();
            day = today;
        }
        // Points sit in the middle of their slots. A missing deviation counts as 0, which lays the
        // bands on the VWAP itself.
        runs.back().push_back({v.x(double(bar->at) + double(v.timeframe) / 2), *bar->vwap, bar->vwapSd.value_or(0)});
    }
    return runs;
}

std::optional<QRectF> flowPlaceSideLabel(QPointF centre, double radius, QSizeF label, double plotLeft, double limit,
                                         std::vector<QRectF>& placed)
{
    // Interiors meet: each starts before the other ends, both ways.
    const auto overlaps = [&](const QRectF& box) {
        return std::any_of(placed.begin(), placed.end(), [&](const QRectF& other) {
            return box.left() < other.right() && other.left() < box.right() && box.top() < other.bottom()
                   && other.top() < box.bottom();
        });
    };
    const double width = label.width() + 6;
    // Right of the bubble first, else left of it. For a centre at 100, a radius of 14 and a text
    // 40 wide the right-hand box is 118 … 164 and the left-hand one 36 … 82.
    QRectF box(centre.x() + radius + 4, centre.y() - 8, width, 16);
    if (box.right() > limit || overlaps(box)) {
        box.moveLeft(centre.x() - radius - 4 - label.width() - 6);
    }
    // The overlap is tested again because the box may have moved. When neither side is free
    // nothing is added to `placed`, and the caller leaves the label out.
    if (overlaps(box) || box.left() < plotLeft) {
        return std::nullopt;
    }
    placed.push_back(box);
    return box;
}

bool flowShowsHeatLegend(const QRectF& plot, const FlowHeatImage* heat)
{
    // Asks for room for the box and for a scale to show: a null image or a ceiling of 0 gives no
    // legend.
    return heat && plot.width() >= 330 && plot.height() >= 200 && heat->ceilingQuantity > 0;
}

double flowLastingStrength(double size, double threshold)
{
    // 0 at 0.7 of the threshold and 1 at 2.2 of it, with a straight line between: for a threshold
    // of 100 a wall of 145 gives 0.5. The threshold has to be positive.
    return std::clamp((size - 0.7 * threshold) / (1.5 * threshold), 0.0, 1.0);
}

double flowLastingFade(double x0, double x1)
{
    // Half the wall's length, and at most 26 px, so a short wall keeps a solid first half.
    return std::min((x1 - x0) * 0.5, 26.0);
}

std::vector<FlowNakedPoc> flowNakedPocs(const std::vector<FlowBarPtr>& bars, qint64 group)
{
    std::vector<FlowNakedPoc> naked;
    // A bar's poc is the price of a row, and that is the row's lower edge. Half a group more is
    // its middle, so 2000 with a group of 10 is tested and drawn at 2005.
    const double half = double(std::max<qint64>(group, 1)) / 2;
    // Goes from the second newest bar back to the oldest, as the newest has no later bar that
    // could touch its level. Fewer than two bars give no pass at all. The walk stops at 30 finds,
    // which are then the latest ones.
    for (std::size_t i = bars.size() >= 2 ? bars.size() - 1 : 0; i-- > 0 && naked.size() < 30;) {
        const FlowBar& bar = *bars[i];
        if (bar.kind != QLatin1String("footprint") || !bar.poc) {
            continue;
        }
        const double level = double(*bar.poc) + half;
        // One later bar whose range covers the level, ends included, is enough. Bars without
        // prices touch nothing.
        const bool touched = std::any_of(bars.begin() + std::ptrdiff_t(i) + 1, bars.end(), [level](const FlowBarPtr& b) {
            return b->open && b->high && b->low && *b->low <= level && level <= *b->high;
        });
        if (!touched) {
            naked.push_back({bars[i], level});
        }
    }
    return naked;
}

QRectF flowCaptionBox(QPointF point, double textWidth, const QRectF& plot)
{
    // std::clamp() requires its upper bound not to lie below the lower. On a plot too narrow for
    // the caption the max() sees to that, and the caption starts at the left edge and runs past
    // the right one.
    const double left = std::clamp(point.x() - textWidth / 2 - 6, plot.left() + 2,
                                   std::max(plot.left() + 2, plot.right() - textWidth - 14));
    // _shown() draws its marks up to 27 px from the point. The box is 18 high and ends 32 px above
    // the point or starts 32 px below it, clear of the marks either way.
    double top = point.y() - 50;
    if (top < plot.top() + 22) {
        top = point.y() + 32;
    }
    return QRectF(left, top, textWidth + 12, 18);
}

QRectF flowChipBox(double x, double y, double textWidth, bool right)
{
    const double width = textWidth + 12;
    // A whole number less 8.5 puts the edges on half pixels, where a line one pixel wide fills
    // whole pixels: y 100.3 gives 91.5 … 108.5. With `right` set, x is the chip's right edge.
    const double middle = std::round(y);
    return QRectF(right ? x - width : x, middle - 8.5, width, 17);
}

FlowPainter::FlowPainter(FlowFramePtr frame) : _frame(std::move(frame))
{
    const FlowSettings& settings = _frame && _frame->settings ? *_frame->settings : defaultSettings();
    _colours = FlowColours::of(_frame && _frame->dark, settings.buyColor, settings.sellColor);
    if (_frame) {
        // Both come from the message and stay fixed for this painter. The step goes with
        // quantities, in the cells and for the smallest bubble; the tick turns chart prices into
        // the figures on the axis.
        _step = flowStep(_frame->message);
        _tickSize = flowTick(_frame->message);
        const FlowViewport& v = _frame->layout.viewport;
        const qint64 leftAt = v.leftAt();
        for (const FlowBarPtr& bar : _frame->layout.bars) {
            // A bar is visible when its slot overlaps the window: it ends after the left edge and
            // starts before the right one. The list is made once, because the bars, the footer,
            // the bubbles and the VWAP tag all walk it.
            if (leftAt < flowAdd(bar->at, v.timeframe) && bar->at < v.rightAt) {
                _visible.push_back(bar);
            }
        }
    }
}

QColor FlowPainter::background(bool dark)
{
    // The same two colours as in FlowColours::of(). A change has to go into both, or the ground
    // that paint() falls back on differs from the usual one.
    return dark ? QColor::fromRgba(0xFF0F1622) : QColor::fromRgba(0xFFFFFFFF);
}

bool FlowPainter::shouldRepaint(const FlowPainter& previous) const
{
    const FlowFrame& a = *_frame;
    const FlowFrame& b = *previous._frame;
    // A difference that is not tested here causes no repaint, so a new field of the frame that
    // alters the picture needs a test of its own or a part in one of the keys. The message is
    // compared by address and by revision, as the address alone would not show new contents in the
    // same object.
    return a.hunt != b.hunt || a.lasting != b.lasting || a.message != b.message
           || a.messageRevision != b.messageRevision || a.walls != b.walls || a.largeTrades != b.largeTrades
           || !sameColumn(a.heatColumn, b.heatColumn) || a.heat != b.heat || !sameTrade(a.shownTrade, b.shownTrade)
           || a.dark != b.dark || a.mode != b.mode || a.repaintKey != b.repaintKey || a.look != b.look
           || !(a.layout.viewport == b.layout.viewport) || a.layout.low != b.layout.low
           || a.layout.high != b.layout.high || a.layout.size != b.layout.size
           || a.layout.depthWidth != b.layout.depthWidth || !sameReal(a.referencePrice, b.referencePrice)
           || a.largeBubble != b.largeBubble;
}

void FlowPainter::paint(QPainter& painter, QSize size) const
{
    const auto guarded = [&] {
        painter.save();
        try {
            // What _paint() throws is caught inside the lambda, because the lambda may run on a
            // pool thread through ui::paintInline().
            _paint(painter, size);
        } catch (...) {
            painter.restore();
            painter.save();
            painter.fillRect(QRect(QPoint(0, 0), size), background(_frame && _frame->dark));
        }
        painter.restore();
    };
    // A frame painted into an image of its own (the pane's kept frame) is
    // painted on one pool thread while this one waits: there the raster
    // engine fills the plot-high translucent fills inline instead of waking
    // its pool for each. A painter on a widget or a pixmap stays here.
    const QPaintDevice* device = painter.device();
    const QPaintEngine* engine = painter.paintEngine();
    if (device && device->devType() == QInternal::Image && engine && engine->type() == QPaintEngine::Raster) {
        ui::paintInline(guarded);
    } else {
        guarded();
    }
}

void FlowPainter::_paint(QPainter& painter, QSize size) const
{
    const FlowFrame& f = *_frame;
    const FlowSettings& s = f.settings ? *f.settings : defaultSettings();
    const bool heatmap = f.mode == QLatin1String("heatmap");
    const bool footprint = f.mode == QLatin1String("footprint");
    const bool huntShown = bool(f.hunt);
    // Later steps ask this as well: the volume profile and the footprint cells lay a backing of
    // their own when the heat image lies under them.
    const bool heatDrawn = !footprint && f.heat;
    const double barWidth = f.layout.viewport.barWidth;

    // 1. The background under everything; the tags start afresh.
    painter.fillRect(QRect(QPoint(0, 0), size), _colours.background);
    _tags.clear();
    // 2. The visible bars were kept when the painter was made.
    // 3. Nothing recorded yet.
    if (!f.series || f.series->bars.empty()) {
        flowText(painter, QStringLiteral("Waiting for recorded trades"), QPointF(24, 40), _colours.muted, 13);
        return;
    }
    // 4. Grid and axes.
    _grid(painter);
    // 5. Steps 6 to 25 draw inside the plot.
    painter.save();
    // The clip also decides how the heat image is drawn: flowHeatCopy() declines a painter without
    // one, and sizes its copy by it.
    painter.setClipRect(f.layout.plot);
    // 6. Time without recorded data.
    _missing(painter);
    // 7. The depth heat image.
    if (heatDrawn) {
        _heatImage(painter);
    }
    // 8. Lasting walls of the hunt view.
    if (huntShown) {
        _lastingWalls(painter);
    }
    // 9. Volume profile.
    if (s.volumeProfile && !f.secondary) {
        _volumeProfile(painter, heatDrawn);
    }
    // 10. Session levels.
    if (s.sessionLevels) {
        _sessionLevels(painter);
    }
    // 11. Profile lines.
    if (s.profileLines) {
        _profileLines(painter);
    }
    // 12. Strong levels.
    _strongLevels(painter);
    // 13. Stop zones, then the setup boxes.
    if (huntShown) {
        _stopZones(painter);
        if (s.setups) {
            _setupBoxes(painter);
        }
    }
    // 14. Imbalance zones.
    if (s.zones && !heatmap && barWidth >= 14) {
        _zones(painter);
    }
    // 15. Naked POCs.
    if (s.nakedPoc && !heatmap) {
        _nakedPocs(painter);
    }
    // 16. VWAP.
    if (s.vwap) {
        _vwap(painter);
    }
    // 17. Best bid and ask.
    if (heatmap && barWidth >= 24) {
        _quotes(painter);
    }
    // 18. The bars, oldest first.
    const qint64 rowStep = std::max<qint64>(f.series->group, 1);
    // After the levels and zones, so that candles and figures lie over them, and before the depth
    // strip, the walls and the bubbles, which may cover them.
    for (const FlowBarPtr& bar : _visible) {
        _bar(painter, *bar, rowStep, heatDrawn);
    }
    // 19. Resting depth.
    if (f.layout.depthWidth > 0) {
        _depthBars(painter);
    }
    // 20. Wall lines.
    if (f.walls && !f.walls->empty()) {
        _wallLines(painter);
    }
    // 21. Trade bubbles; the large ones' centres are kept for step 22.
    _largeCentres.clear();
    // The centres are cleared before this test and not inside _bubbles(), which may not run:
    // centres left over from an earlier paint would hide large trades in step 22.
    if (s.bubbles && !footprint) {
        _bubbles(painter);
    }
    // 22. Large trades.
    if (!huntShown) {
        _largeTrades(painter);
    }
    // 23. The trade picked in the big-trades panel.
    if (f.shownTrade) {
        _shown(painter);
    }
    // 24. Hunt labels, then the hunt legend.
    if (huntShown) {
        _huntLabels(painter);
        if (!f.secondary) {
            _huntLegend(painter);
        }
    }
    // 25. End of the plot's clip.
    painter.restore();
    // 26. Heat legend.
    if (heatDrawn && !f.secondary) {
        _heatLegend(painter);
    }
    // 27. Price tags.
    _collectTags();
    // _collectTags() just fills the list; here the tags are chosen and drawn, and the list is
    // emptied. Both steps come after the clip has ended, as the tags lie on the price axis, right
    // of the plot.
    _drawTags(painter);
    // 28. Last price.
    _lastPrice(painter);
    // 29. Footer.
    _footer(painter);
}

void FlowPainter::_grid(QPainter& painter) const
{
    const FlowFrame& f = *_frame;
    const FlowLayout& layout = f.layout;
    const QRectF& plot = layout.plot;
    const FlowViewport& v = layout.viewport;
    const QPen line(ui::withAlpha(_colours.muted, f.dark ? 0.12 : 0.16), 0.6);
    painter.save();
    painter.setPen(line);

    // The lines first: the price texts lie right of the plot and the time
    // texts below it, clear of every line.
    const double step = flowPriceStep(layout.high - layout.low);
    // One decimal down to a tick of 0.1, two for a finer one.
    const int decimals = _tickSize >= 0.1 ? 1 : 2;
    // A step of zero would keep the loops below from ending, so price lines and texts are left out
    // unless the step is positive and finite.
    const bool priced = step > 0 && std::isfinite(step);
    std::vector<QLineF> lines;
    if (priced) {
        // Starts at the first multiple of the step inside the range: a low of 1993 with a step of
        // 20 starts at 2000. The lines therefore stay on round prices and move with the chart.
        for (double p = std::ceil(layout.low / step) * step; p <= layout.high; p += step) {
            const double y = layout.y(p);
            lines.emplace_back(QPointF(plot.left(), y), QPointF(plot.right(), y));
        }
    }
    const qint64 tStep = flowTimeStep(v.barWidth, v.timeframe);
    const QString zone = f.settings ? f.settings->timezone : QStringLiteral("UTC");
    // "local" means a fixed shift of 25,200,000 ms, which is seven hours, and not the machine's
    // own time zone. Every other setting shifts by nothing.
    const qint64 z = zone == QLatin1String("local") ? 25'200'000 : 0;
    // The marks fall on multiples of the step in shifted time. With a four-hour step and the left
    // edge at 0, 25.2 million ms rounds up to 28.8 million; less the shift that is 3.6 million,
    // one o'clock UTC and eight o'clock shifted.
    const double from = double(tStep) * std::ceil(double(v.leftAt() + z) / double(tStep)) - double(z);
    // The plot's right edge, drawn on down through the time axis.
    lines.emplace_back(QPointF(plot.right(), plot.top()), QPointF(plot.right(), plot.bottom() + FlowLayout::timeAxisHeight));
    for (double t = from; t <= double(v.rightAt); t += double(tStep)) {
        const double x = v.x(t);
        if (x >= plot.left() && x <= plot.right()) {
            lines.emplace_back(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        }
    }
    flowThinLines(painter, lines, line);
    if (priced) {
        // The same start and the same additions as in the loop above, so that each text lands at
        // its line. Setting its top 5 px over the line puts the 9 px figures about level with it.
        for (double p = std::ceil(layout.low / step) * step; p <= layout.high; p += step) {
            flowText(painter, flowFixed(p * _tickSize, decimals), QPointF(plot.right() + 6, layout.y(p) - 5),
                     _colours.muted, 9);
        }
    }
    for (double t = from; t <= double(v.rightAt); t += double(tStep)) {
        const double x = v.x(t);
        if (x < plot.left() || x > plot.right()) {
            continue;
        }
        // Midnight in shifted time gets the day in bold instead of the hour. Testing for exactly 0
        // works because the times are whole milliseconds, which a double holds without rounding.
        const bool midnight = std::fmod(t + double(z), 86'400'000.0) == 0;
        if (midnight) {
            flowText(painter, flowDay(t, zone), QPointF(x + 3, plot.bottom() + 4), _colours.strong, 9, std::nullopt,
                     false, 600);
        } else {
            flowText(painter, flowTime(t, zone, tStep < 60000), QPointF(x + 3, plot.bottom() + 4), _colours.muted, 9);
        }
    }
    painter.restore();
}

void FlowPainter::_missing(QPainter& painter) const
{
    const FlowFrame& f = *_frame;
    const QRectF& plot = f.layout.plot;
    const FlowViewport& v = f.layout.viewport;
    const QColor shade = ui::withAlpha(_colours.muted, 0.07);
    for (const auto& [xa, xb] : flowMissingRuns(*f.series, v)) {
        painter.fillRect(QRectF(QPointF(xa, plot.top()), QPointF(xb, plot.bottom())), shade);
        // Narrower stretches are shaded without words.
        if (xb - xa > 120) {
            flowText(painter, QStringLiteral("No recorded data"), QPointF(xa + 8, plot.top() + 26), _colours.muted, 10);
        }
    }
    // There is a first bar to read, since _paint() returns before this step when the series has
    // none.
    const qint64 oldest = f.series->bars.begin()->first;
    const double xf = v.x(double(oldest));
    // The stretch before the oldest bar is marked when it lasts more than one slot and is wider
    // than 40 px. The text is given the room inside it, and flowText() draws nothing when it does
    // not fit.
    if (oldest > flowAdd(v.leftAt(), v.timeframe) && xf > plot.left() + 40) {
        painter.fillRect(QRectF(QPointF(plot.left(), plot.top()), QPointF(xf, plot.bottom())), shade);
        flowText(painter, QStringLiteral("Loading earlier history\u2026"), QPointF(plot.left() + 8, plot.top() + 26),
                 _colours.muted, 10, xf - plot.left() - 10);
    }
}

void FlowPainter::_heatImage(QPainter& painter) const
{
    const FlowFrame& f = *_frame;
    const FlowHeatImage& heat = *f.heat;
    const FlowViewport& v = f.layout.viewport;
    // The image knows times and prices, not pixels: `from` and `bottom` name its lower left
    // corner, width × span and height × group its extent. 300 columns of 1,000 ms cover 300,000
    // ms. Mapped through the layout in this way, an image built for a slightly different window
    // still lands in the right place.
    const double left = v.x(double(heat.from));
    const double right = v.x(double(heat.from) + double(heat.width) * double(heat.span));
    const double top = f.layout.y(double(heat.bottom) + double(heat.height) * double(heat.heatGroup));
    const double bottom = f.layout.y(double(heat.bottom));
    const QRectF target(QPointF(left, top), QPointF(right, bottom));
    // A reversed or empty price range gives a rectangle without a positive size, and a very narrow
    // one can overflow; neither is drawn.
    if (!target.isValid() || !std::isfinite(target.width()) || !std::isfinite(target.height())) {
        return;
    }
    painter.save();
    // One pixel per column and row, stretched as blocks.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // The opacity is set on this painter and not put into the kept copy, so the same copy serves
    // the combined mode and the heatmap.
    painter.setOpacity(f.mode == QLatin1String("combined") ? 0.45 : 1.0);
    if (const std::optional<FlowHeatCopy> copy = flowHeatCopy(painter, f.heat, target)) {
        // The copy goes in pixel for pixel. Without one, the painter stretches the image itself.
        painter.drawImage(copy->target, copy->image, QRectF(copy->image.rect()));
    } else {
        painter.drawImage(target, heat.image);
    }
    painter.restore();
}

void FlowPainter::_heatLegend(QPainter& painter) const
{
    const FlowFrame& f = *_frame;
    const QRectF& plot = f.layout.plot;
    if (!flowShowsHeatLegend(plot, f.heat.get())) {
        return;
    }
    const FlowSettings& s = f.settings ? *f.settings : defaultSettings();
    const FlowPalettePtr palette = flowHeatColours(f.dark, s.contrast, s.intensity);
    const QString lo = xau(f.heat->floorQuantity);
    const QString hi = xau(f.heat->ceilingQuantity) + QLatin1Char('+');
    const QString title = QStringLiteral("RESTING SIZE  \u00B7  XAU");
    // Measured before anything is drawn, because the box needs the widths. The texts are drawn
    // below with the same size, colour and weight, so their labels then come from the cache.
    const double loWidth = FlowLabels::get(lo, _colours.muted, 9)->size.width();
    const double hiWidth = FlowLabels::get(hi, _colours.strong, 9, 600)->size.width();
    const double titleWidth = FlowLabels::get(title, _colours.muted, 8)->size.width();
    const double L = plot.left() + 6;
    // Both legends sit at the plot's bottom left; the hunt legend's rows stay
    // readable with this box above them.
    const int huntRows = _huntLegendRows();
    // Each row of the hunt legend takes 16 px. With two of them T is 70 px above the plot's bottom
    // and the box, 32 high, ends 38 px above it, 2 px clear of the upper row.
    const double T = plot.bottom() - 38 - (huntRows > 0 ? 16.0 * huntRows : 0.0);
    // 78 is the scale's 26 steps of 3 px, and 12 the 6 px gaps on both sides of it.
    const double width = std::max(titleWidth, loWidth + 78 + hiWidth + 12) + 14;
    box(painter, QRectF(L, T, width, 32), 3, ui::withAlpha(_colours.background, 0.9));
    flowText(painter, title, QPointF(L + 7, T + 5), _colours.muted, 8);
    flowText(painter, lo, QPointF(L + 7, T + 18), _colours.muted, 9);
    painter.save();
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 26; ++i) {
        // Reads the palette at the middle of 26 equal parts: the first is entry 6 and the last
        // entry 250, so the transparent entry 0 is not met.
        const quint32 entry = (*palette)[std::size_t(std::lround((i + 0.5) / 26 * 254 + 1))];
        const int a = int(entry & 0xFF);
        if (a == 0) {
            continue;
        }
        // The palette holds its channels multiplied by alpha, and dividing brings back the plain
        // colour that QColor takes. A channel of 60 at alpha 120 becomes 127.5, rounded to 128.
        // Entries with alpha 0 are skipped above, where this would divide by zero.
        const auto channel = [a](quint32 value) { return std::clamp(int(std::lround(value * 255.0 / a)), 0, 255); };
        QColor colour(channel(entry >> 24), channel((entry >> 16) & 0xFF), channel((entry >> 8) & 0xFF));
        colour.setAlphaF(float(a / 255.0));
        // Half a pixel wider than the step of 3, so that neighbours overlap and leave no gap
        // between them.
        painter.fillRect(QRectF(L + 7 + loWidth + 6 + 3 * i, T + 19, 3.5, 7), colour);
    }
    painter.restore();
    flowText(painter, hi, QPointF(L + 7 + loWidth + 6 + 78 + 6, T + 18), _colours.strong, 9, std::nullopt, false, 600);
}

std::optional<double> FlowPainter::_lastPriceY() const
{
    const FlowFrame& f = *_frame;
    const FlowBarPtr priced = f.series->newestPriced();
    // A linked pane shows no last price, nor does a series whose newest priced bar has no close.
    if (!priced || !priced->close || f.linkedTo) {
        return std::nullopt;
    }
    const QRectF& plot = f.layout.plot;
    // Held 9 px inside, half the height of the tag, so that the tag stays whole at the edge when
    // the price is off the plot. compute() makes the plot at least 40 high, so the bounds stay in
    // order. _drawTags() keeps this height free and _lastPrice() draws at it.
    return std::clamp(f.layout.y(*priced->close), plot.top() + 9, plot.bottom() - 9);
}

// The last number of a tag is its priority, and the lower one wins a crowded spot: 1 for walls, 2
// for stop zones and the POC, 3 for the VWAP, 4 for VAH and VAL, 6 for session levels.
void FlowPainter::_collectTags() const
{
    const FlowFrame& f = *_frame;
    const FlowSettings& s = f.settings ? *f.settings : defaultSettings();
    const FlowLayout& layout = f.layout;
    const double top = layout.plot.top();
    const double bottom = layout.plot.bottom();
    // Tags are 14 px high, so a centre 7 px from the edge is the last that shows whole.
    const auto inside = [&](double y) { return y >= top + 7 && y <= bottom - 7; };
    if (s.sessionLevels) {
        _sessionTags();
    }
    if (s.profileLines) {
        _profileTags();
    }
    if (s.vwap) {
        // The newest visible bar that has a VWAP gives the tag. It is held at the edge when the
        // line runs off the plot, while the other kinds of tag are dropped there.
        for (auto it = _visible.rbegin(); it != _visible.rend(); ++it) {
            if ((*it)->vwap) {
                _tags.push_back({std::clamp(layout.y(*(*it)->vwap), top + 7, bottom - 7), QStringLiteral("VWAP"),
                                 _colours.vwap, 3});
                break;
            }
        }
    }
    if (f.hunt) {
        for (const auto* zones : {&f.hunt->above, &f.hunt->below}) {
            for (const FlowStopZone& zone : *zones) {
                const double y = layout.y(zone.price);
                if (inside(y)) {
                    _tags.push_back({y, flowPrice(std::round(zone.price), f.message), _colours.gold, 2});
                }
            }
        }
    }
    if (f.walls) {
        const qint64 group = f.series->heatGroup;
        for (const FlowWall& wall : *f.walls) {
            const double middle = double(wall.price) + double(group) / 2;
            const double y = layout.y(middle);
            if (!inside(y)) {
                continue;
            }
            // Narrow groups show the wall's own price, wider ones the middle of its row rounded
            // down: 2000 with a group of 10 is shown as 2005, with a group of 5 as 2002.
            const double shown = group <= 2 ? double(wall.price) : std::floor(middle);
            _tags.push_back({y, flowPrice(shown, f.message), wall.bid ? _colours.buy : _colours.sell, 1});
        }
    }
}

void FlowPainter::_drawTags(QPainter& painter) const
{
    const double right = _frame->layout.plot.right();
    std::vector<double> taken;
    // The last price is drawn after the tags, so its place has to be taken before any of them is
    // placed.
    if (const auto y = _lastPriceY()) {
        taken.push_back(*y);
    }
    for (const FlowTag& tag : flowPlaceTags(std::move(_tags), std::move(taken))) {
        const FlowLabels::LabelPtr label = FlowLabels::get(tag.text, _colours.background, 9, 600);
        // At most 60 wide, which with the 2 px gap stays inside the axis of 64.
        box(painter, QRectF(QPointF(right + 2, tag.y - 7), QPointF(right + 2 + std::min(label->size.width() + 8, 60.0), tag.y + 7)),
            2, tag.fill);
        flowText(painter, tag.text, QPointF(right + 6, tag.y - 4.5), _colours.background, 9, std::nullopt, false, 600);
    }
    // The list was moved from, which leaves its contents open, so it is emptied for the next
    // paint.
    _tags.clear();
}

void FlowPainter::_lastPrice(QPainter& painter) const
{
    const auto yc = _lastPriceY();
    if (!yc) {
        return;
    }
    const FlowFrame& f = *_frame;
    // _lastPriceY() gave a height, so there is a newest priced bar and it has a close.
    const FlowBar& bar = *f.series->newestPriced();
    const QRectF& plot = f.layout.plot;
    const bool rising = *bar.close >= bar.open.value_or(0);
    const QColor colour = rising ? _colours.buy : _colours.sell;
    const double y = f.layout.y(*bar.close);
    // The dashed line needs the true height to lie inside the plot. The tag below uses the clamped
    // one, so a price off the plot is still shown at the nearer edge.
    if (y >= plot.top() && y <= plot.bottom()) {
        painter.save();
        painter.setPen(QPen(ui::withAlpha(colour, 0.7), 0.8));
        flowDashed(painter, QPointF(plot.left(), y), QPointF(plot.right(), y), 2, 3);
        painter.restore();
    }
    box(painter, QRectF(plot.right() + 1, *yc - 9, 62, 18), 2, colour);
    flowText(painter, flowPrice(*bar.close, f.message), QPointF(plot.right() + 5, *yc - 5), _colours.background, 10,
             std::nullopt, false, 700);
}

void FlowPainter::_footer(QPainter& painter) const
{
    const FlowFrame& f = *_frame;
    const QRectF& footer = f.layout.footer;
    if (!(footer.height() > 0)) {
        return;
    }
    const FlowViewport& v = f.layout.viewport;
    const double right = f.layout.plot.right();
    painter.save();
    painter.setPen(QPen(ui::withAlpha(_colours.muted, 0.18), 1));
    painter.drawLine(QPointF(footer.left(), footer.top()), QPointF(footer.right() + 64, footer.top()));
    painter.restore();
    const double bw = v.barWidth;
    // Two looks, told apart by height: from 50 up four rows of figures, 13 px apart, and below
    // that one band of delta bars. footerHeightOf() gives 58 or 30.
    if (footer.height() >= 50) {
        const std::array<QString, 4> captions{QStringLiteral("VOL"), QStringLiteral("\u0394"),
                                              QStringLiteral("\u0394%"), QStringLiteral("CVD")};
        for (int row = 0; row < 4; ++row) {
            flowText(painter, captions[std::size_t(row)], QPointF(right + 6, footer.top() + 4 + 13 * row),
                     _colours.muted, 8);
        }
        for (const FlowBarPtr& bar : _visible) {
            if (bar->kind == QLatin1String("unavailable") || bar->kind == QLatin1String("empty")) {
                continue;
            }
            const double cx = v.x(double(bar->at) + double(v.timeframe) / 2);
            // The footer is drawn without a clip, so a bar whose middle lies outside the plot has
            // to be left out here; its figures would run into the axis.
            if (cx < footer.left() || cx > right) {
                continue;
            }
            // A buy volume of 60 and a sell volume of 40 give a delta of 20, a volume of 100 and
            // 20 %. A volume of 0 reads as 0 %, since there is nothing to divide by.
            const double delta = bar->buy - bar->sell;
            const double volume = bar->buy + bar->sell;
            const QColor deltaColour = delta >= 0 ? _colours.buy : _colours.sell;
            const std::array<std::pair<QString, QColor>, 4> cells{
                std::pair{flowCell(volume, _step), _colours.muted},
                std::pair{flowCell(delta, _step), deltaColour},
                std::pair{QString::number(volume == 0 ? 0 : std::lround(delta / volume * 100)) + QLatin1Char('%'),
                          deltaColour},
                std::pair{flowCell(bar->cvd, _step), bar->cvd >= 0 ? _colours.buy : _colours.sell}};
            for (int row = 0; row < 4; ++row) {
                const auto& [text, colour] = cells[std::size_t(row)];
                const double width = FlowLabels::get(text, colour, 8)->size.width();
                // A text wider than its slot is left out, never shrunk.
                if (width <= bw - 2) {
                    flowText(painter, text, QPointF(cx - width / 2, footer.top() + 4 + 13 * row), colour, 8);
                }
            }
        }
        return;
    }
    double largest = 0;
    for (const FlowBarPtr& bar : _visible) {
        // The scale is the largest delta in view, so the bars change height as the window moves.
        largest = std::max(largest, std::abs(bar->buy - bar->sell));
    }
    if (!(largest > 0)) {
        return;
    }
    const double ym = footer.top() + footer.height() / 2;
    for (const FlowBarPtr& bar : _visible) {
        if (bar->kind == QLatin1String("unavailable")) {
            continue;
        }
        const double delta = bar->buy - bar->sell;
        const double x = v.x(double(bar->at));
        // 3 px stay free at the top and the bottom: in a footer of 30 the largest delta is 12 px
        // tall, going up from the middle when positive and down when negative.
        const double h = delta / largest * (footer.height() / 2 - 3);
        // A positive delta gives a rectangle whose bottom lies above its top; normalized() turns
        // it the right way round for the fill.
        painter.fillRect(QRectF(QPointF(x + 0.5, ym), QPointF(x + bw - 0.5, ym - h)).normalized(),
                         ui::withAlpha(delta >= 0 ? _colours.buy : _colours.sell, 0.75));
    }
    flowText(painter, QStringLiteral("\u0394"), QPointF(right + 6, ym - 5), _colours.muted, 9);
}

void FlowPainter::_bar(QPainter& painter, const FlowBar& bar, qint64 rowStep, bool heatDrawn) const
{
    if (!bar.open || !bar.high || !bar.low || !bar.close || bar.kind == QLatin1String("unavailable")
        || bar.kind == QLatin1String("empty")) {
        return;
    }
    const FlowFrame& f = *_frame;
    const FlowViewport& v = f.layout.viewport;
    const double bw = v.barWidth;
    const QColor colour = *bar.close >= *bar.open ? _colours.buy : _colours.sell;
    const double xl = v.x(double(bar.at));
    // Cells need rows, a slot of 14 px and a mode other than the heatmap. The candle then shrinks
    // to 3 px at the slot's left, xl + 1.5 … xl + 4.5, and the cells begin at xl + 6.
    if (!bar.rows.empty() && bw >= 14 && f.mode != QLatin1String("heatmap")) {
        _candle(painter, bar, colour, xl + 3, 3, 0.9);
        _footprint(painter, bar, rowStep, heatDrawn, colour);
        return;
    }
    // In the heatmap a candle is held between 1.5 and 11 px: a 10 px slot gives 6.2. Elsewhere it
    // takes 70 % of the slot, 67.2 px of 96.
    const double width = f.mode == QLatin1String("heatmap") ? std::clamp(0.62 * bw, 1.5, 11.0) : 0.7 * bw;
    _candle(painter, bar, colour, xl + bw / 2, width, 1);
}

void FlowPainter::_candle(QPainter& painter, const FlowBar& bar, const QColor& colour, double cx, double width,
                          double opacity) const
{
    const FlowLayout& layout = _frame->layout;
    // The wick is a sixth of the body's width, held between 1 and 1.4 px, so that a candle 3 px
    // wide still has a wick of one pixel.
    const QPen pen(ui::withAlpha(colour, 0.9 * opacity), std::clamp(width / 6, 1.0, 1.4));
    const QLineF wick(QPointF(cx, layout.y(*bar.high)), QPointF(cx, layout.y(*bar.low)));
    const double top = layout.y(std::max(*bar.open, *bar.close));
    // An open equal to the close would leave no body at all; it is drawn at least one pixel tall.
    const double bottom = std::max(top + 1, layout.y(std::min(*bar.open, *bar.close)));
    const double alpha = opacity * (bar.kind == QLatin1String("summary") ? 0.75 : 0.9);
    const QRectF body(QPointF(cx - width / 2, top), QPointF(cx + width / 2, bottom));
    const QColor fill = ui::withAlpha(colour, alpha);
    // A tall candle's wick and body each go to the raster engine's thread
    // pool; laid as the painter fills them aliased, they do not. Where the
    // engine fills inline (a frame painted on a pool thread) its own fill is
    // the quicker. Only at one device pixel a point: on other scales the
    // painter's rounding of the body's edges is not the one reproduced here.
    std::optional<ui::NativeCoverageLayer> cover;
    if (painter.deviceTransform().m11() == 1 && !flowFillsInline()) {
        // The layer has to reach over the wick and the body alike. The extra 2 px are for the
        // rounding to whole pixels, which can go outwards.
        cover = flowAliasedLayer(painter, body.united(QRectF(wick.p1(), wick.p2()).normalized()).adjusted(-2, -2, 2, 2));
    }
    if (cover) {
        const QTransform device = painter.deviceTransform();
        const QTransform logical = device.inverted();
        // Wick first, then body, with a flush after each because their opacities differ. The wick
        // follows the rounding of drawLine() and the body that of fillRect(), the two calls at the
        // end of this method, so that both ways give the same pixels.
        cover->column(logical.mapRect(flowAliasedLine(device.map(wick.p1()), device.map(wick.p2()),
                                                      pen.widthF() * device.m11())));
        cover->flush(pen.color());
        cover->column(logical.mapRect(flowFilledPixels(device.mapRect(body))));
        cover->flush(fill);
        cover->paint(painter);
        return;
    }
    painter.save();
    painter.setPen(pen);
    painter.drawLine(wick);
    painter.fillRect(body, fill);
    painter.restore();
}

void FlowPainter::_footprint(QPainter& painter, const FlowBar& bar, qint64 rowStep, bool heatDrawn,
                             const QColor& colour) const
{
    const FlowFrame& f = *_frame;
    const FlowLayout& layout = f.layout;
    const QRectF& plot = layout.plot;
    const FlowSettings& s = f.settings ? *f.settings : defaultSettings();
    const double bw = layout.viewport.barWidth;
    const double g = double(rowStep);
    // The height of one row in pixels. It is the same for all rows, so the choice between figures
    // and plain bars is made once for the whole bar.
    const double rowHeight = plot.height() * g / (layout.high - layout.low);
    const bool readable = flowNumbersReadable(bw, rowHeight, s.fontSize);
    const double xl = layout.viewport.x(double(bar.at));
    double largest = 0;
    for (const FlowRow& row : bar.rows) {
        // The scale is this bar's own busiest row, so lengths and tints compare the rows of one
        // bar, not one bar with another.
        largest = std::max(largest, row.bid + row.ask);
    }
    // The cells run from C to E, and F is the middle, where bid and ask meet. The first 6 px are
    // left to the narrow candle that _bar() draws there.
    const double C = xl + 6;
    const double E = xl + bw - 2;
    const double W = E - C;
    const double F = (C + E) / 2;
    const QColor quiet = f.dark ? ui::withAlpha(QColor::fromRgba(0xFFD9E1EE), 0.78) : QColor::fromRgba(0xFF6B7A8C);
    painter.save();
    for (const FlowRow& row : bar.rows) {
        const double yb = layout.y(double(row.price));
        const double yt = layout.y(double(row.price) + g);
        if (yb < plot.top() || yt > plot.bottom()) {
            continue;
        }
        // Half a pixel off the top and the bottom leaves a line between neighbouring cells. On
        // very low rows the cell still keeps half a pixel of height.
        const QRectF cell(QPointF(C, yt + 0.5), QPointF(E, std::max(yt + 1, yb - 0.5)));
        const double a = row.ask;
        const double b = row.bid;
        const bool poc = bar.poc && *bar.poc == row.price;
        if (!readable) {
            // Too small for figures: one bar, as long as the row's volume against the busiest row,
            // in the colour of the larger side and stronger on the row that is the bar's poc.
            const double length = largest > 0 ? (b + a) * W / largest : 0;
            painter.fillRect(QRectF(cell.left(), cell.top(), length, cell.height()),
                             ui::withAlpha(a >= b ? _colours.buy : _colours.sell, poc ? 0.9 : 0.5));
            continue;
        }
        // An ask of 30 and a bid of 10 where the busiest row holds 80 give a share of 0.25, and
        // with it a tint of 0.06 + 0.3 × 0.25 = 0.135.
        const double share = largest > 0 ? std::abs(a - b) / largest : 0;
        // The backing under a heat image, the share tint and the stack tint
        // (a row stacked both ways takes the buy tint) are laid over one
        // another as one fill of their sum: a few thousand cells a frame.
        FlowPremultiplied tint;
        if (heatDrawn) {
            tint.over(ui::withAlpha(_colours.background, 0.78));
        }
        tint.over(ui::withAlpha(a - b >= 0 ? _colours.buy : _colours.sell, 0.06 + 0.3 * share));
        // The bits of `flags` as they are used here: 1 and 2 mark a buy and a sell imbalance, 4
        // and 8 a row in a buy and in a sell stack. flowImbalanceZones() reads the last two as
        // well.
        if (row.flags & (4 | 8)) {
            tint.over(ui::withAlpha((row.flags & 4) ? _colours.buy : _colours.sell, 0.18));
        }
        painter.fillRect(cell, tint.colour());
        const double size = s.fontSize;
        const double top = (yt + yb) / 2 - size / 2;
        if (s.numbers == QLatin1String("bidAsk")) {
            const bool sellImbalance = row.flags & 2;
            const bool buyImbalance = row.flags & 1;
            const QColor bidColour = sellImbalance ? _colours.sell : quiet;
            // The label is looked up once, measured, and then drawn from the same pointer.
            // flowText() would look it up a second time for each of the many cells.
            const FlowLabels::LabelPtr bid =
                FlowLabels::get(flowCell(b, _step), bidColour, size, sellImbalance ? 700 : 400);
            // A figure too wide for its half is left out whole. Bids end 3 px left of the middle
            // and asks start 3 px right of it, so the pairs line up down the bar.
            if (bid->size.width() <= F - C - 2) {
                flowDrawLabel(painter, *bid, QPointF(F - 3 - bid->size.width(), top), bidColour);
            }
            const QColor askColour = buyImbalance ? _colours.buy : _colours.strong;
            const FlowLabels::LabelPtr ask =
                FlowLabels::get(flowCell(a, _step), askColour, size, buyImbalance ? 700 : 400);
            if (ask->size.width() <= E - F - 3) {
                flowDrawLabel(painter, *ask, QPointF(F + 3, top), askColour);
            }
        } else {
            // Any setting other than "bidAsk" and "delta" shows the total volume.
            const bool volume = s.numbers != QLatin1String("delta");
            const double value = volume ? a + b : a - b;
            const QColor textColour = !volume && value < 0 ? _colours.sell : _colours.strong;
            const FlowLabels::LabelPtr text = FlowLabels::get(flowCell(value, _step), textColour, size);
            if (text->size.width() < W) {
                flowDrawLabel(painter, *text, QPointF(F - text->size.width() / 2, top), textColour);
            }
        }
        // Drawn after the tint and the figure, so that neither covers the frame.
        if (poc) {
            painter.setPen(QPen(_colours.gold, 1.1));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(cell);
        }
    }
    if (readable) {
        painter.setPen(QPen(ui::withAlpha(colour, 0.55), 0.8));
        painter.setBrush(Qt::NoBrush);
        // A row reaches one group above its price, so the frame has to end at high + g to take in
        // the topmost cell.
        painter.drawRect(QRectF(QPointF(C, layout.y(*bar.high + g)), QPointF(E, layout.y(*bar.low))));
    }
    painter.restore();
}

void FlowPainter::_wallLines(QPainter& painter) const
{
    const FlowFrame& f = *_frame;
    const FlowLayout& layout = f.layout;
    const QRectF& plot = layout.plot;
    std::vector<FlowWall> walls = *f.walls;
    // A copy is sorted, since the frame is shared and stays as it is. Largest first gives the big
    // walls the first choice of room for labels in flowWallLabelRows(), and the stable sort keeps
    // equal ones in the order they came.
    std::stable_sort(walls.begin(), walls.end(), [](const FlowWall& a, const FlowWall& b) { return a.size > b.size; });
    const double group = double(f.series->heatGroup);
    const double u = plot.right() - layout.depthWidth;
    // Points into the sorted copy above, so the copy must not be sorted again or resized from here
    // on.
    std::vector<std::pair<const FlowWall*, double>> shown;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (const FlowWall& wall : walls) {
        const double m = layout.y(double(wall.price) + group / 2);
        if (m < plot.top() + 3 || m > plot.bottom() - 3) {
            continue;
        }
        const QColor colour = wall.bid ? _colours.buy : _colours.sell;
        // The line starts at `since`, but at least 60 px before the depth strip, so that a wall
        // that has only just appeared can be seen. The plot's left edge bounds it on the other
        // side.
        const double w = std::max(plot.left(), std::min(layout.viewport.x(double(wall.since)), u - 60));
        const double top = layout.y(double(wall.high));
        painter.fillRect(QRectF(QPointF(w, top), QPointF(u, std::max(top + 1, layout.y(double(wall.low))))),
                         ui::withAlpha(colour, 0.14));
        painter.setPen(QPen(colour, 1.6));
        painter.drawLine(QPointF(w, m), QPointF(u, m));
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(QPointF(w, m), 2.6, 2.6);
        shown.emplace_back(&wall, m);
    }
    std::vector<double> ys;
    for (const auto& entry : shown) {
        ys.push_back(entry.second);
    }
    const std::vector<bool> labelled = flowWallLabelRows(ys);
    const double size = f.secondary ? 9 : 10;
    // A second pass, so that the labels lie over the lines and bands of every wall and not just
    // over those drawn before them.
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (!labelled[i]) {
            continue;
        }
        const FlowWall& wall = *shown[i].first;
        const double m = shown[i].second;
        const QColor colour = wall.bid ? _colours.buy : _colours.sell;
        const QString text = flowWallLabel(wall, f.secondary, plot.width());
        const double width = FlowLabels::get(text, colour, size, 700)->size.width();
        // The box is the text and 10 px wide, so with these 14 px there are 4 left free before the
        // depth strip.
        const double left = u - width - 14;
        if (left < plot.left()) {
            continue; // its y stays taken
        }
        const QRectF frame(QPointF(left, m - 8), QPointF(left + width + 10, m + 8));
        painter.setPen(QPen(ui::withAlpha(colour, 0.9), 1));
        painter.setBrush(ui::withAlpha(_colours.background, 0.94));
        painter.drawRoundedRect(frame, 3, 3);
        flowText(painter, text, QPointF(left + 5, m - size / 2), colour, size, std::nullopt, false, 700);
    }
    painter.restore();
}

void FlowPainter::_vwap(QPainter& painter) const
{
    const FlowFrame& f = *_frame;
    const FlowLayout& layout = f.layout;
    const QColor violet = _colours.vwap;
    // Each day's run of the five lines (the VWAP, then its bands at one and
    // two deviations) and of the band between the first two.
    std::vector<std::array<QPolygonF, 5>> runs;
    // Taken from the layout's bars, which go a slot past the window on both sides, and not from
    // the visible ones: the lines then run on towards the plot's edges instead of ending at the
    // middle of the outermost visible bar.
    for (const std::vector<FlowVwapPoint>& run : flowVwapRuns(layout.bars, layout.viewport)) {
        std::array<QPolygonF, 5>& lines = runs.emplace_back();
        for (const FlowVwapPoint& p : run) {
            // The positions are used again below: 0 is the VWAP, 1 and 2 are one deviation above
            // and below it, 3 and 4 two deviations.
            const double values[5] = {p.vwap, p.vwap + p.deviation, p.vwap - p.deviation, p.vwap + 2 * p.deviation,
                                      p.vwap - 2 * p.deviation};
            for (int k = 0; k < 5; ++k) {
                lines[std::size_t(k)] << QPointF(p.x, layout.y(values[k]));
            }
        }
    }
    struct Stroke {
        int line;
        QColor colour;
        double width;
    };
    // In drawing order: the faint bands first and the VWAP last, so that it lies on top where they
    // meet.
    const Stroke strokes[] = {{1, ui::withAlpha(violet, 0.45), 0.8},
                              {2, ui::withAlpha(violet, 0.45), 0.8},
                              {3, ui::withAlpha(violet, 0.28), 0.8},
                              {4, ui::withAlpha(violet, 0.28), 0.8},
                              {0, violet, 1.5}};
    const QColor bandColour = ui::withAlpha(violet, 0.035);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Lines and band across the whole plot are cut into bands for the raster
    // engine's thread pool; the coverage layer lays them at once.
    if (std::optional<ui::NativeCoverageLayer> cover = ui::NativeCoverageLayer::onto(painter, layout.plot)) {
        for (const auto& lines : runs) {
            // A day with a single point so far has neither a line nor an area.
            if (lines[1].size() >= 2) {
                cover->between(lines[1].constData(), lines[2].constData(), lines[1].size(), bandColour);
            }
        }
        for (const Stroke& stroke : strokes) {
            for (const auto& lines : runs) {
                const QPolygonF& line = lines[std::size_t(stroke.line)];
                if (line.size() >= 2) {
                    cover->polyline(line.constData(), line.size(), stroke.width);
                }
            }
            // One flush colours this stroke's lines of all days together, before the next stroke
            // brings another colour.
            cover->flush(stroke.colour);
        }
        cover->paint(painter);
        painter.restore();
        return;
    }
    QPainterPath paths[5];
    QPainterPath band;
    for (const auto& lines : runs) {
        for (int k = 0; k < 5; ++k) {
            paths[k].addPolygon(lines[std::size_t(k)]);
        }
        if (lines[1].size() >= 2) {
            // Out along the upper line and back along the lower one, which makes a single outline
            // around the band.
            QPolygonF area = lines[1];
            for (auto it = lines[2].rbegin(); it != lines[2].rend(); ++it) {
                area << *it;
            }
            band.addPolygon(area);
            band.closeSubpath();
        }
    }
    painter.fillPath(band, bandColour);
    painter.setBrush(Qt::NoBrush);
    for (const Stroke& stroke : strokes) {
        painter.setPen(QPen(stroke.colour, stroke.width));
        painter.drawPath(paths[stroke.line]);
    }
    painter.restore();
}

void FlowPainter::_bubbles(QPainter& painter) const
{
    const FlowFrame& f = *_frame;
    const FlowLayout& layout = f.layout;
    const QRectF& plot = layout.plot;
    const FlowViewport& v = layout.viewport;
    const FlowSettings& s = f.settings ? *f.settings : defaultSettings();
    // The width of a bubble's time slice is an eighth of the timeframe, and 100 ms at least;
    // 60,000 gives 7,500. A bubble is centred half a slice after its time. _shown() and
    // FlowCrosshairPainter::hint() repeat this sum, and all three have to change together.
    const double d = std::max(double(v.timeframe) / 8, 100.0);
    double largest = 0;
    for (const FlowBarPtr& bar : _visible) {
        for (const FlowBubble& bubble : bar->bubbles) {
            largest = std::max(largest, bubble.quantity);
        }
    }
    if (!(largest > 0)) {
        return;
    }
    const double threshold = f.largeBubble;
    // Bubbles under the threshold are measured against the largest in view or the threshold,
    // whichever is less, so one huge trade does not shrink the others to dots.
    largest = std::min(largest, threshold);
    // The common radius grows with the bars: a width of 96 reaches the upper limit of 14, and a
    // width of 10 gives 9.5.
    const double R = std::clamp(0.45 * v.barWidth + 5, 7.0, 14.0);
    const double rowHeight = plot.height() * double(std::max<qint64>(f.series->group, 1)) / (layout.high - layout.low);
    // Over readable figures the bubbles give way: small and medium ones are left out, and large
    // ones are laid thin with their size written beside them.
    const bool dimmed = f.mode == QLatin1String("combined") && flowNumbersReadable(v.barWidth, rowHeight, s.fontSize);
    // Dividing by the step brings the setting to the unit of the raw quantities it is compared
    // with. Without a step no bubble is held back.
    const double minimum = _step > 0 ? s.bubbleMinimum / _step : 0;
    std::vector<FlowSmallBubble> smallBuys;
    std::vector<FlowSmallBubble> smallSells;
    struct Drawn {
        QPointF centre;
        double radius;
        const FlowBubble* bubble;
    };
    std::vector<Drawn> medium;
    std::vector<Drawn> large;
    for (const FlowBarPtr& bar : _visible) {
        for (const FlowBubble& bubble : bar->bubbles) {
            const QPointF centre(v.x(double(bubble.at) + d / 2), layout.y(double(bubble.price) + 0.5));
            // Centres up to 30 px outside still count, because a bubble there can reach into the
            // plot: the largest radius is 1.9 × 14 and the halo adds 2.4, 29 px in all.
            if (bubble.quantity < minimum || centre.y() < plot.top() - 30 || centre.y() > plot.bottom() + 30) {
                continue;
            }
            if (bubble.quantity >= threshold) {
                // The square root makes the area follow the quantity. At the threshold the radius
                // is R; four times the threshold would give 2 R and is held to 1.9 R.
                large.push_back({centre, std::clamp(std::sqrt(bubble.quantity / threshold), 1.0, 1.9) * R, &bubble});
                continue;
            }
            if (s.bubbleFilter == QLatin1String("large") || dimmed) {
                continue;
            }
            // By the same rule a quarter of the largest quantity gives half of R. What comes out
            // under 2 px is not drawn.
            const double r = std::sqrt(bubble.quantity / largest) * R;
            if (r < 2) {
                continue;
            }
            // Under 4.5 px a bubble has no shade of its own: it joins the one shape of its side,
            // drawn in a single colour before the medium ones.
            if (r < 4.5) {
                // Radii kept to a sixteenth of a pixel, which cannot be
                // seen: the coverage layer then paints a few dozen radii's
                // stamps once rather than one per bubble.
                (bubble.buy ? smallBuys : smallSells).push_back({centre, std::round(r * 16) / 16});
            } else {
                medium.push_back({centre, r, &bubble});
            }
        }
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The many small ones are two shapes, one per side.
    fillSmallBubbles(painter, plot, smallBuys, ui::withAlpha(_colours.buy, 0.24));
    fillSmallBubbles(painter, plot, smallSells, ui::withAlpha(_colours.sell, 0.24));
    // Each medium bubble is a fill of its own over the ones before it, and
    // its ring over it. The raster engine takes each ellipse as a curved path
    // to flatten and fill; the coverage layer lays its pixels at once. The
    // rings stay the painter's (a thin pen's line is its own look), drawn
    // between the layer's runs where those go straight into the image.
    std::optional<ui::NativeCoverageLayer> cover;
    if (!medium.empty() || !large.empty()) {
        // The layer's discs and the painter's rings have to go down in turn, each over the last.
        // That works only with a layer that writes straight into the image; any other is dropped,
        // and the painter draws the discs as well.
        cover = ui::NativeCoverageLayer::onto(painter, plot);
        if (cover && !cover->direct()) {
            cover.reset();
        }
    }
    painter.setPen(Qt::NoPen);
    for (const Drawn& m : medium) {
        // The fill grows stronger with size, up to 0.44 for the largest, and from half the largest
        // quantity up a ring is added.
        const double share = m.bubble->quantity / largest;
        const QColor side = m.bubble->buy ? _colours.buy : _colours.sell;
        const QColor fill = ui::withAlpha(side, 0.16 + 0.28 * share);
        if (cover) {
            cover->disc(m.centre, m.radius, fill);
        } else {
            painter.setBrush(fill);
            painter.drawEllipse(m.centre, m.radius, m.radius);
        }
        if (share >= 0.5) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(ui::withAlpha(side, 0.35 + 0.4 * share), 0.8));
            painter.drawEllipse(m.centre, m.radius, m.radius);
            painter.setPen(Qt::NoPen);
        }
    }
    // Largest first: smaller bubbles then lie on top of the larger and stay visible, and the
    // larger ones get the first choice of room for their labels.
    std::stable_sort(large.begin(), large.end(),
                     [](const Drawn& a, const Drawn& b) { return a.bubble->quantity > b.bubble->quantity; });
    std::vector<QRectF> placed;
    const QColor ring = f.dark ? QColor::fromRgba(0xFFF4F6FB) : QColor::fromRgba(0xFF10151F);
    const double limit = plot.right() - layout.depthWidth - 2;
    for (const Drawn& l : large) {
        const QColor side = l.bubble->buy ? _colours.buy : _colours.sell;
        // Kept for _largeTrades(), which leaves out its own mark where one of these bubbles
        // stands.
        _largeCentres.push_back(l.centre);
        // The halo and the body as the medium ones, the ring and the texts
        // the painter's.
        const QColor halo = ui::withAlpha(_colours.background, 0.7);
        const QColor body = ui::withAlpha(side, dimmed ? 0.3 : 0.92);
        if (cover) {
            cover->disc(l.centre, l.radius + 2.4, halo);
            cover->disc(l.centre, l.radius, body);
        } else {
            painter.setPen(Qt::NoPen);
            painter.setBrush(halo);
            painter.drawEllipse(l.centre, l.radius + 2.4, l.radius + 2.4);
            painter.setBrush(body);
            painter.drawEllipse(l.centre, l.radius, l.radius);
        }
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(ring, 1.5));
        painter.drawEllipse(l.centre, l.radius, l.radius);
        if (f.secondary) {
            continue;
        }
        const QString size = flowCell(l.bubble->quantity, _step);
        const double width = FlowLabels::get(size, _colours.background, 10, 700)->size.width();
        // The size goes inside when the bubble is at least 5 px wider than the text and not laid
        // thin. Otherwise it goes beside the bubble, with an arrow for the side, as the text then
        // no longer lies on the side's colour.
        if (!dimmed && width <= 2 * l.radius - 5) {
            flowText(painter, size, QPointF(l.centre.x() - width / 2, l.centre.y() - 5), _colours.background, 10,
                     std::nullopt, false, 700);
            continue;
        }
        const QString text = (l.bubble->buy ? QStringLiteral("\u2191") : QStringLiteral("\u2193")) + size;
        const QSizeF label = FlowLabels::get(text, side, 10, 700)->size;
        // With no room to the right or the left the bubble stays without a text. `placed` grows
        // with each label that is set, so later ones keep clear of it.
        if (const auto box = flowPlaceSideLabel(l.centre, l.radius, label, plot.left(), limit, placed)) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(ui::withAlpha(_colours.background, 0.88));
            painter.drawRoundedRect(*box, 3, 3);
            flowText(painter, text, QPointF(box->left() + 3, l.centre.y() - label.height() / 2), side, 10,
                     std::nullopt, false, 700);
        }
    }
    if (cover) {
        cover->paint(painter);
    }
    painter.restore();
}

void FlowPainter::_quotes(QPainter& painter) const
{
    const FlowFrame& f = *_frame;
    const FlowSeries& series = *f.series;
    const FlowLayout& layout = f.layout;
    const FlowViewport& v = layout.viewport;
    const qint64 s = series.heatSpan;
    QPainterPath bids;
    QPainterPath asks;
    std::optional<qint64> previous;
    // Starts one span early, so that a quote from just before the left edge still draws its level
    // into the plot.
    for (auto it = series.quotes.lower_bound(flowSub(v.leftAt(), s)); it != series.quotes.end() && it->first <= v.rightAt;
         ++it) {
        const qint64 t = it->first;
        const double x = v.x(double(t));
        const double end = v.x(double(flowAdd(t, s)));
        const QPointF bid(x, layout.y(double(it->second.bid) + 0.5));
        const QPointF ask(x, layout.y(double(it->second.ask) + 0.5));
        // More than three spans between two entries break both lines: at a span of 1,000, entries
        // at 0 and 3,000 are joined and entries at 0 and 4,000 are not.
        if (!previous || flowSub(t, *previous) > flowMul(3, s)) {
            bids.moveTo(bid);
            asks.moveTo(ask);
        } else {
            // Level until this entry, then a vertical step to its price.
            bids.lineTo(x, bids.currentPosition().y());
            asks.lineTo(x, asks.currentPosition().y());
            bids.lineTo(bid);
            asks.lineTo(ask);
        }
        // An entry holds its price to the end of its own span, so the newest one, and the last
        // before a gap, are lines and not just points.
        bids.lineTo(end, bid.y());
        asks.lineTo(end, ask.y());
        previous = t;
    }
    if (!previous) {
        return;
    }
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(ui::withAlpha(_colours.buy, 0.8), 1));
    painter.drawPath(bids);
    painter.setPen(QPen(ui::withAlpha(_colours.sell, 0.8), 1));
    painter.drawPath(asks);
    painter.restore();
}

void FlowPainter::_depthBars(QPainter& painter) const
{
    const FlowFrame& f = *_frame;
    const FlowLayout& layout = f.layout;
    const QRectF& plot = layout.plot;
    const double D = layout.depthWidth;
    const double left = plot.right() - D;
    painter.save();
    // The ground and the edge come before the tests for data, so the strip shows even while there
    // is no depth column.
    painter.fillRect(QRectF(QPointF(left, plot.top()), QPointF(plot.right(), plot.bottom())),
                     ui::withAlpha(_colours.background, 0.8));
    painter.setPen(QPen(ui::withAlpha(_colours.muted, 0.28), 0.7));
    painter.drawLine(QPointF(left, plot.top()), QPointF(left, plot.bottom()));
    painter.restore();
    if (!f.secondary) {
        flowText(painter, QStringLiteral("BOOK"), QPointF(left + 5, plot.top() + 22), _colours.muted, 8);
    }
    const qint64 hg = f.series->heatGroup;
    if (!f.heatColumn || hg <= 0) {
        return;
    }
    const FlowHeatColumn& column = *f.heatColumn;
    const auto* bytes = reinterpret_cast<const uchar*>(column.bytes.constData());
    // Byte i belongs to the row at price (k0 + i) × hg. With hg 10, a base price of 19,000 and a
    // window of 19,235 … 19,400, the rows 23 to 40 are read. The bounds of 0 and the size keep the
    // index inside the bytes when the window reaches past the column.
    const qint64 k0 = column.basePrice / hg;
    const qint64 first = std::max<qint64>(flowTruncate(std::floor(layout.low / double(hg))) - k0, 0);
    const qint64 last = std::min<qint64>(column.bytes.size(), flowTruncate(std::ceil(layout.high / double(hg))) - k0 + 1);
    int largest = 0;
    for (qint64 i = first; i < last; ++i) {
        largest = std::max<int>(largest, bytes[i]);
    }
    if (largest == 0) {
        return;
    }
    const double Q = flowHeatXau(largest);
    const double hr = plot.height() * double(hg) / (layout.high - layout.low);
    // Rows of 4 px or more leave a pixel free between them; lower ones take their full height and
    // touch.
    const double height = hr >= 4 ? std::max(hr - 1, 1.0) : std::max(hr, 1.0);
    std::vector<FlowRowBar> rows;
    for (qint64 i = first; i < last; ++i) {
        if (bytes[i] == 0) {
            continue;
        }
        // The root lifts the small sizes: a quarter of the largest in view still gets half the
        // length, 24.5 of 49 px in a strip of 54. A row shorter than 0.6 px is dropped.
        const double u = std::sqrt(flowHeatXau(bytes[i]) / Q) * (D - 5);
        if (u < 0.6) {
            continue;
        }
        const double price = double(hg) * double(k0 + i);
        // The row number goes along because flowPixelRows() may drop rows and round their tops;
        // the price is worked out from the number afterwards.
        rows.push_back({layout.y(price + double(hg)), height, u, std::size_t(i)});
    }
    painter.save();
    for (const FlowRowBar& row : flowPixelRows(rows, hr)) {
        const double price = double(hg) * double(k0 + qint64(row.row));
        // A row whose middle lies under the reference price is a bid. Without a reference price
        // all rows take the sell colour.
        const bool bid = f.referencePrice && *f.referencePrice > price + double(hg) / 2;
        const bool inWall = f.walls && std::any_of(f.walls->begin(), f.walls->end(), [&](const FlowWall& wall) {
                                // The wall's low belongs to it and its high does not, so two walls
                                // that meet share no row.
                                return double(wall.low) <= price && price < double(wall.high);
                            });
        painter.fillRect(QRectF(plot.right() - row.length, row.top, row.length, row.height),
                         ui::withAlpha(bid ? _colours.buy : _colours.sell, inWall ? 1.0 : 0.5));
    }
    painter.restore();
}

void FlowPainter::_lastingWalls(QPainter& painter) const
{
    const FlowFrame& f = *_frame;
    if (!f.lasting || f.lasting->empty()) {
        return;
    }
    const FlowLayout& layout = f.layout;
    const QRectF& plot = layout.plot;
    const FlowViewport& v = layout.viewport;
    const double T = f.lastingThreshold;
    const QColor weak = QColor::fromRgba(f.dark ? 0xFF4E92E4 : 0xFF8FB2DE);
    const QColor heavy = QColor::fromRgba(f.dark ? 0xFFDAEEFF : 0xFF1C4A8C);
    const QColor end = QColor::fromRgba(f.dark ? 0xFFEAF4FF : 0xFF1F2D3D);
    const auto mix = [](int a, int b, double k) { return int(std::lround(a + (b - a) * k)); };
    painter.save();
    painter.setPen(Qt::NoPen);
    for (const FlowLastingWall& wall : *f.lasting) {
        const double y = std::round(layout.y(wall.price));
        if (y < plot.top() || y > plot.bottom()) {
            continue;
        }
        // One number drives three things: from 0 to 1 it takes the colour from weak to heavy, the
        // opacity from 0.5 to 0.95 and the thickness from 2 to 5.5 px.
        const double k = flowLastingStrength(wall.size, T);
        // A wall older than the window starts 4 px outside the plot, where the clip cuts it off,
        // so its start is not mistaken for one in view.
        const double x0 = std::max(plot.left() - 4, v.x(double(wall.from)));
        double x1 = plot.right() - layout.depthWidth;
        // A standing wall runs on to the depth strip. One that has ended stops at its end, or at
        // the strip if that comes first.
        if (!wall.standing) {
            x1 = std::min(x1, v.x(double(wall.to)));
        }
        if (!(x1 > x0)) {
            continue;
        }
        QColor colour(mix(weak.red(), heavy.red(), k), mix(weak.green(), heavy.green(), k),
                      mix(weak.blue(), heavy.blue(), k));
        colour.setAlphaF(float(0.5 + 0.45 * k));
        const double h = 2 + 3.5 * k;
        // Ended without being broken: the wall fades out. One 40 px long is solid for 20 px and
        // fades over the other 20; the solid part stops where the fade starts, as two translucent
        // fills would add up.
        const bool withdrawn = !wall.standing && !wall.broken;
        const double d = withdrawn ? flowLastingFade(x0, x1) : 0;
        painter.fillRect(QRectF(QPointF(x0, y - h / 2), QPointF(x1 - d, y + h / 2)), colour);
        if (d > 0) {
            QLinearGradient fade(QPointF(x1 - d, y), QPointF(x1, y));
            fade.setColorAt(0, colour);
            fade.setColorAt(1, ui::withAlpha(colour, 0));
            painter.fillRect(QRectF(QPointF(x1 - d, y - h / 2), QPointF(x1, y + h / 2)), fade);
        }
        if (wall.broken) {
            // The end of a broken wall is capped: 2.5 px taller than the wall on both sides and
            // reaching 1 px past its end.
            painter.fillRect(QRectF(QPointF(x1 - 1.5, y - h / 2 - 2.5), QPointF(x1 + 1, y + h / 2 + 2.5)), end);
        }
    }
    painter.restore();
}

std::vector<std::pair<QString, double>> FlowPainter::_profileValues() const
{
    std::vector<std::pair<QString, double>> values;
    const Json* message = _frame->message;
    if (!message || !message->is_object()) {
        return values;
    }
    // A part that is missing or of another kind gives a shorter or empty list and no error. The
    // lines and the tags both take their values from here, so they agree.
    const auto profile = message->find("profile");
    if (profile == message->end() || !profile->is_object()) {
        return values;
    }
    const auto group = message->find("group");
    // The message gives the lower edges of rows, and half a group moves them to the middle. A
    // missing or zero group counts as 1.
    const double half = double(std::max<qint64>(group == message->end() ? 0 : flowInt(*group), 1)) / 2;
    for (const auto& [label, key] : {std::pair{QStringLiteral("POC"), "poc"}, std::pair{QStringLiteral("VAH"), "vah"},
                                     std::pair{QStringLiteral("VAL"), "val"}}) {
        const auto value = profile->find(key);
        if (value != profile->end() && value->is_number()) {
            values.emplace_back(label, value->get<double>() + half);
        }
    }
    return values;
}

void FlowPainter::_profileLines(QPainter& painter) const
{
    const FlowLayout& layout = _frame->layout;
    const QRectF& plot = layout.plot;
    painter.save();
    for (const auto& [label, price] : _profileValues()) {
        const double y = layout.y(price);
        if (y < plot.top() || y > plot.bottom()) {
            continue;
        }
        // One solid line for the POC, fainter dashed ones for the other two. Values outside the
        // plot were skipped above.
        if (label == QLatin1String("POC")) {
            painter.setPen(QPen(ui::withAlpha(_colours.gold, 0.75), 1.1));
            painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        } else {
            painter.setPen(QPen(ui::withAlpha(_colours.gold, 0.4), 0.8));
            flowDashed(painter, QPointF(plot.left(), y), QPointF(plot.right(), y), 2, 4);
        }
    }
    painter.restore();
}

void FlowPainter::_profileTags() const
{
    const FlowLayout& layout = _frame->layout;
    for (const auto& [label, price] : _profileValues()) {
        const double y = layout.y(price);
        if (y >= layout.plot.top() + 7 && y <= layout.plot.bottom() - 7) {
            _tags.push_back({y, label, ui::withAlpha(_colours.gold, 0.9), label == QLatin1String("POC") ? 2 : 4});
        }
    }
}

void FlowPainter::_volumeProfile(QPainter& painter, bool heatDrawn) const
{
    const FlowFrame& f = *_frame;
    const Json* message = f.message;
    if (!message || !message->is_object()) {
        return;
    }
    const auto profile = message->find("profile");
    if (profile == message->end() || !profile->is_object()) {
        return;
    }
    const auto rowsAt = profile->find("rows");
    if (rowsAt == profile->end() || !rowsAt->is_array()) {
        return;
    }
    const FlowLayout& layout = f.layout;
    const QRectF& plot = layout.plot;
    const auto group = message->find("group");
    const double g = double(std::max<qint64>(group == message->end() ? 0 : flowInt(*group), 1));
    const auto number = [&](const char* key) -> std::optional<double> {
        const auto value = profile->find(key);
        if (value == profile->end() || !value->is_number()) {
            return std::nullopt;
        }
        return value->get<double>();
    };
    const std::optional<double> poc = number("poc");
    const std::optional<double> vah = number("vah");
    const std::optional<double> val = number("val");
    struct Row {
        double price;
        double volume;
    };
    std::vector<Row> rows;
    double largest = 0;
    for (const Json& row : *rowsAt) {
        if (!row.is_array() || row.size() < 3) {
            continue;
        }
        const double price = flowNum(row[0]);
        // Rows out of view are left out before the largest is taken, so the profile is scaled to
        // what shows and changes as the window moves.
        if (price + g < layout.low || price > layout.high) {
            continue;
        }
        // A row is an array whose first entry is the price and whose next two add up to the
        // volume; shorter ones were skipped above.
        const double volume = flowNum(row[1]) + flowNum(row[2]);
        rows.push_back({price, volume});
        largest = std::max(largest, volume);
    }
    if (!(largest > 0)) {
        return;
    }
    // 12 % of the plot's width, up to 96 px, which is reached at a width of 800.
    const double W = std::min(plot.width() * 0.12, 96.0);
    const double r = plot.height() * g / (layout.high - layout.low);
    const double slot = r >= 4 ? std::max(r - 1, 1.0) : std::max(r, 1.0);
    const double thickness = std::min(slot, 6.0);
    std::vector<FlowRowBar> bars;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const double length = W * rows[i].volume / largest;
        if (length < 0.5) {
            continue;
        }
        // On tall rows the bar is held to 6 px and centred in its slot. The index goes along so
        // that the price can be found again after flowPixelRows().
        bars.push_back({layout.y(rows[i].price + g) + (slot - thickness) / 2, thickness, length, i});
    }
    const QColor grey = QColor::fromRgba(f.dark ? 0xFFB9C4D6 : 0xFF44546A);
    const QColor gold = ui::withAlpha(_colours.gold, 0.9);
    const QColor inside = ui::withAlpha(grey, 0.42);
    const QColor outside = ui::withAlpha(grey, 0.2);
    const QColor backing = ui::withAlpha(_colours.background, 0.5);
    painter.save();
    for (const FlowRowBar& bar : flowPixelRows(bars, r)) {
        const QRectF rect(plot.left(), bar.top, bar.length, bar.height);
        if (heatDrawn) {
            painter.fillRect(rect, backing);
        }
        const double price = rows[bar.row].price;
        const bool valueArea = vah && val && *val <= price && price <= *vah;
        // Prices are compared as the message gives them, without the half group that
        // _profileValues() adds for drawing. The poc comes before the value area, whose two ends
        // belong to it.
        painter.fillRect(rect, poc && *poc == price ? gold : valueArea ? inside : outside);
    }
    painter.restore();
}

std::vector<FlowLevel> FlowPainter::_sessionValues() const
{
    std::vector<FlowLevel> levels;
    const Json& sessions = _frame->series->sessions;
    if (!sessions.is_array() || sessions.empty()) {
        return levels;
    }
    const auto read = [](const Json& session, const char* key) {
        if (!session.is_object()) {
            return 0.0;
        }
        const auto value = session.find(key);
        // A missing figure reads as 0, and its line then falls outside the plot unless the window
        // reaches down to 0.
        return value == session.end() ? 0.0 : flowNum(*value);
    };
    if (sessions.size() >= 2) {
        // The last entry is the current session and the one before it the prior. With a single
        // entry the three prior levels are left out.
        const Json& prior = sessions[sessions.size() - 2];
        levels.push_back({QStringLiteral("PDH"), read(prior, "high"), _colours.muted});
        levels.push_back({QStringLiteral("PDL"), read(prior, "low"), _colours.muted});
        levels.push_back({QStringLiteral("PDC"), read(prior, "close"), _colours.muted});
    }
    const Json& today = sessions.back();
    levels.push_back({QStringLiteral("Open"), read(today, "open"), _colours.muted});
    levels.push_back({QStringLiteral("High"), read(today, "high"), ui::withAlpha(_colours.buy, 0.8)});
    levels.push_back({QStringLiteral("Low"), read(today, "low"), ui::withAlpha(_colours.sell, 0.8)});
    return levels;
}

void FlowPainter::_sessionLevels(QPainter& painter) const
{
    const FlowLayout& layout = _frame->layout;
    const QRectF& plot = layout.plot;
    painter.save();
    for (const FlowLevel& level : _sessionValues()) {
        const double y = layout.y(level.price);
        if (y < plot.top() || y > plot.bottom()) {
            continue;
        }
        // The colours from _sessionValues() may already be translucent; here and in the tags they
        // are given the opacity that the place needs.
        painter.setPen(QPen(ui::withAlpha(level.colour, 0.55), 0.8));
        flowDashed(painter, QPointF(plot.left(), y), QPointF(plot.right(), y), 6, 4);
    }
    painter.restore();
}

void FlowPainter::_sessionTags() const
{
    const FlowLayout& layout = _frame->layout;
    for (const FlowLevel& level : _sessionValues()) {
        const double y = layout.y(level.price);
        if (y >= layout.plot.top() + 7 && y <= layout.plot.bottom() - 7) {
            _tags.push_back({y, level.label, ui::withAlpha(level.colour, 0.85), 6});
        }
    }
}

void FlowPainter::_nakedPocs(QPainter& painter) const
{
    const FlowFrame& f = *_frame;
    const FlowLayout& layout = f.layout;
    const FlowViewport& v = layout.viewport;
    const qint64 tf = v.timeframe;
    // Reaches 300 slots back past the left edge, since a level can come from a bar that is no
    // longer in view. Bars later than the window are not read, so a window scrolled back shows the
    // levels that were untouched up to its right edge.
    const std::vector<FlowBarPtr> bars =
        f.series->range(flowSub(v.leftAt(), flowMul(300, tf)), flowAdd(v.rightAt, tf));
    painter.save();
    painter.setPen(QPen(ui::withAlpha(_colours.gold, 0.7), 0.9));
    for (const FlowNakedPoc& poc : flowNakedPocs(bars, f.series->group)) {
        const double y = layout.y(poc.level);
        // From the end of the bar that made the level to the right edge of the plot. The start may
        // lie far left of the plot, where the clip hides it.
        flowDashed(painter, QPointF(v.x(double(flowAdd(poc.bar->at, tf))), y), QPointF(layout.plot.right(), y), 3, 3);
    }
    painter.restore();
}

void FlowPainter::_largeTrades(QPainter& painter) const
{
    const FlowFrame& f = *_frame;
    if (!f.largeTrades || f.largeTrades->empty()) {
        return;
    }
    const FlowLayout& layout = f.layout;
    const QRectF& plot = layout.plot;
    const FlowViewport& v = layout.viewport;
    const qint64 leftAt = v.leftAt();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (const FlowLargeTrade& trade : *f.largeTrades) {
        if (trade.at < leftAt || trade.at > v.rightAt) {
            continue;
        }
        const QPointF point(v.x(double(trade.at)), layout.y(trade.price));
        if (point.y() < plot.top() || point.y() > plot.bottom()) {
            continue;
        }
        // A large bubble there already marks it.
        const bool covered = std::any_of(_largeCentres.begin(), _largeCentres.end(), [&](const QPointF& c) {
            // _bubbles() filled these centres earlier in the same paint. The test is on distance
            // alone: 18 px is the width of the ring drawn here, so a nearer bubble would overlap
            // it.
            return std::hypot(c.x() - point.x(), c.y() - point.y()) < 18;
        });
        if (covered) {
            continue;
        }
        const bool buy = trade.side == QLatin1String("buy");
        const QColor colour = buy ? _colours.buy : _colours.sell;
        painter.setPen(Qt::NoPen);
        painter.setBrush(ui::withAlpha(colour, 0.16));
        painter.drawEllipse(point, 9, 9);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(colour, 1.6));
        painter.drawEllipse(point, 9, 9);
        if (!f.secondary) {
            const QString text = (buy ? QStringLiteral("\u2191") : QStringLiteral("\u2193"))
                                 + flowQuantity(trade.quantity, f.message);
            flowText(painter, text, QPointF(point.x() + 12, point.y() - 6), colour, 10, std::nullopt, false, 600);
        }
    }
    painter.restore();
}

void FlowPainter::_shown(QPainter& painter) const
{
    const FlowFrame& f = *_frame;
    const FlowBigTrade& trade = *f.shownTrade;
    const FlowLayout& layout = f.layout;
    const QRectF& plot = layout.plot;
    const FlowViewport& v = layout.viewport;
    // The offset at which the bubble layer centres a trade.
    const double o = std::max(double(v.timeframe) / 8, 100.0) / 2;
    const QPointF point(v.x(double(trade.time) + o), layout.y(double(trade.price) + 0.5));
    // A point just outside the plot is still drawn, because its ring and ticks reach back in.
    if (!plot.adjusted(-20, -20, 20, 20).contains(point)) {
        return;
    }
    const QColor ink = _colours.strong;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(ink, 1.4));
    painter.drawEllipse(point, 19, 19);
    for (const QPointF& way : {QPointF(1, 0), QPointF(-1, 0), QPointF(0, 1), QPointF(0, -1)}) {
        // Four ticks from the ring outwards, 8 px long; flowCaptionBox() keeps the caption clear
        // of their ends.
        painter.drawLine(point + way * 19, point + way * 27);
    }
    const QString zone = f.settings ? f.settings->timezone : QStringLiteral("UTC");
    const QString text = (trade.buy ? QStringLiteral("Buy \u2191 ") : QStringLiteral("Sell \u2193 "))
                         + flowCell(trade.quantity, _step) + QStringLiteral(" XAU  \u00B7  ")
                         + flowPrice(double(trade.price), f.message) + QStringLiteral("  \u00B7  ")
                         + flowTime(double(trade.time), zone, true);
    const QSizeF size = FlowLabels::get(text, ink, 10, 600)->size;
    const QRectF caption = flowCaptionBox(point, size.width(), plot);
    painter.setPen(QPen(trade.buy ? _colours.buy : _colours.sell, 1));
    painter.setBrush(ui::withAlpha(_colours.background, 0.94));
    painter.drawRoundedRect(caption, 3, 3);
    flowText(painter, text, QPointF(caption.left() + 6, caption.center().y() - size.height() / 2), ink, 10,
             std::nullopt, false, 600);
    painter.restore();
}

double FlowPainter::_chip(QPainter& painter, const QString& text, const QColor& colour, double x, double y, bool right,
                          bool solid) const
{
    // A solid chip is filled with the colour and written in the background's; a plain one has the
    // background's fill and the colour for its edge and text.
    const QColor ink = solid ? _colours.background : colour;
    const QSizeF size = FlowLabels::get(text, ink, 10, 600)->size;
    const QRectF chip = flowChipBox(x, y, size.width(), right);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(colour, 1));
    painter.setBrush(solid ? colour : _colours.background);
    painter.drawRoundedRect(chip, 3, 3);
    painter.restore();
    flowText(painter, text, QPointF(chip.left() + 6, chip.center().y() - size.height() / 2), ink, 10, std::nullopt,
             false, 600);
    return chip.width();
}

std::vector<FlowImbalanceZone> flowImbalanceZones(const std::vector<FlowBarPtr>& bars, qint64 group)
{
    const qint64 g = std::max<qint64>(group, 1);
    std::vector<FlowImbalanceZone> zones;
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const FlowBar& bar = *bars[i];
        // The two sides are walked separately, because a row can be marked for both and then
        // belongs to a run of each.
        for (const bool buy : {true, false}) {
            const qint64 bit = buy ? 4 : 8;
            // The rows have to come in rising price order. With a group of 10, marked rows at 100,
            // 110 and 130 make two runs, which give the zones 100 … 120 and 130 … 140.
            std::optional<std::pair<qint64, qint64>> run; // its first and last row's price
            const auto emit = [&] {
                if (!run) {
                    return;
                }
                const FlowImbalanceZone zone{bar.at, double(run->first), double(flowAdd(run->second, g)), buy};
                run.reset();
                // A later low under a buy zone, or a later high over a sell zone, removes it.
                // Reaching the edge exactly does not.
                const bool tradedThrough = std::any_of(bars.begin() + std::ptrdiff_t(i) + 1, bars.end(), [&](const FlowBarPtr& later) {
                    return later->hasPrice() && (buy ? *later->low < zone.low : *later->high > zone.high);
                });
                if (!tradedThrough) {
                    zones.push_back(zone);
                }
            };
            for (const FlowRow& row : bar.rows) {
                const bool stacked = (row.flags & bit) != 0;
                if (stacked && run && row.price == flowAdd(run->second, g)) {
                    run->second = row.price;
                    continue;
                }
                // An unmarked row or a jump in price closes the open run, if there is one; a
                // marked row then starts the next.
                emit();
                if (stacked) {
                    run.emplace(row.price, row.price);
                }
            }
            // A run that includes the last row has nothing after it to close it, so it is closed
            // here.
            emit();
        }
    }
    // The zones of older bars come first, which _zones() relies on when it takes the newest from
    // the end.
    return zones;
}

FlowStopBand flowStopBand(double yL, bool high, double w, double t, std::pair<double, double> depths)
{
    const auto [half, full] = depths;
    const double width = t - w;
    // The band lies beyond the level, above it for a high zone and below it for a low one. The
    // half band starts at the level too and lies inside the full one, so with depths of 6 and 11
    // the nearer 6 px are laid twice and come out darker.
    if (high) {
        return {QRectF(w, yL - full, width, full), QRectF(w, yL - half, width, half)};
    }
    return {QRectF(w, yL, width, full), QRectF(w, yL, width, half)};
}

std::vector<QLineF> flowHatch(const QRectF& band)
{
    std::vector<QLineF> lines;
    const double h = band.height();
    // The lines rise at 45 degrees, 7 px apart along the bottom. They start a band's height to the
    // left, as the upper left corner would stay empty otherwise, and so stick out on both sides:
    // the caller has to clip them.
    for (double c = band.left() - h; c < band.right(); c += 7) {
        lines.emplace_back(QPointF(c, band.bottom()), QPointF(c + h, band.top()));
    }
    return lines;
}

double flowSetupRight(std::optional<double> endedX, double lastX, double barWidth, const QRectF& plot,
                      double depthWidth)
{
    // A finished setup ends with the bar it ended on. An open one goes 96 px past the newest bar,
    // but stops 4 px before the depth strip.
    return endedX ? *endedX + barWidth : std::min(plot.right() - depthWidth - 4, lastX + barWidth + 96);
}

std::optional<std::pair<double, double>> flowSetupExtent(double x0, std::optional<double> endedX, double lastX,
                                                         double barWidth, const QRectF& plot, double depthWidth)
{
    const double x1 = flowSetupRight(endedX, lastX, barWidth, plot, depthWidth);
    // No extent for a setup wholly to one side of the plot, or for one whose end does not lie
    // after its start. What is returned is not cut to the plot; the clip sees to that.
    if (x1 < plot.left() || x0 > plot.right() || x1 <= x0) {
        return std::nullopt;
    }
    return std::pair(x0, x1);
}

std::vector<std::optional<double>> flowStrongLabelRows(const std::vector<double>& tops, const QRectF& plot)
{
    std::vector<std::optional<double>> rows;
    std::vector<double> placed;
    for (const double top : tops) {
        // 3 px under the level's top, and held in view for a level that starts above the plot. In
        // a tall plot tops at 100, 108 and 120 give 103, 111 and 123: the second is 8 px from the
        // first and gets no label, the third does.
        const double y = std::clamp(top + 3, plot.top() + 22, std::max(plot.top() + 22, plot.bottom() - 14));
        const bool crowded =
            std::any_of(placed.begin(), placed.end(), [&](double other) { return std::abs(other - y) < 14; });
        // Crowded levels get an empty entry and are not left out, so the caller can use one index
        // for levels and rows.
        rows.push_back(crowded ? std::nullopt : std::optional<double>(y));
        if (!crowded) {
            placed.push_back(y);
        }
    }
    return rows;
}

QString flowStrongLabel(const FlowStrongLevel& level)
{
    QStringList frames;
    for (const qint64 seconds : level.confluenceTimeframes) {
        frames << flowContextLabel(seconds);
    }
    return (level.bull ? QStringLiteral("Demand") : QStringLiteral("Supply")) + QStringLiteral(" \u00B7 ")
           + frames.join(QStringLiteral(" / "));
}

void FlowPainter::_zones(QPainter& painter) const
{
    const FlowFrame& f = *_frame;
    const FlowLayout& layout = f.layout;
    const FlowViewport& v = layout.viewport;
    const qint64 tf = v.timeframe;
    // Looks 200 slots back past the left edge, as a zone that has not been traded through reaches
    // from there into view.
    const std::vector<FlowImbalanceZone> zones = flowImbalanceZones(
        f.series->range(flowSub(v.leftAt(), flowMul(200, tf)), flowAdd(v.rightAt, tf)), f.series->group);
    // At most the 12 newest, which are counted from the end of the list.
    const std::size_t shown = std::min<std::size_t>(zones.size(), 12);
    painter.save();
    for (std::size_t n = 0; n < shown; ++n) {
        const FlowImbalanceZone& zone = zones[zones.size() - 1 - n];
        const QColor& colour = zone.buy ? _colours.buy : _colours.sell;
        const double x = v.x(double(zone.at));
        const double top = layout.y(zone.high);
        const double bottom = layout.y(zone.low);
        painter.fillRect(QRectF(x, top, layout.plot.right() - x, bottom - top), ui::withAlpha(colour, 0.1));
        painter.setPen(QPen(ui::withAlpha(colour, 0.6), 0.8));
        // The line goes on the edge whose crossing ends the zone in flowImbalanceZones(): the
        // bottom of a buy zone, the top of a sell zone.
        const double edge = zone.buy ? bottom : top;
        painter.drawLine(QPointF(x, edge), QPointF(layout.plot.right(), edge));
    }
    painter.restore();
}

void FlowPainter::_stopZones(QPainter& painter) const
{
    const FlowFrame& f = *_frame;
    const FlowHuntStudy& study = *f.hunt;
    const FlowLayout& layout = f.layout;
    const QRectF& plot = layout.plot;
    const FlowViewport& v = layout.viewport;
    // The zones end 6 px before the depth strip; _huntLabels() sets its labels against the same
    // line.
    const double t = plot.right() - layout.depthWidth - 6;
    const std::pair<double, double> depths = _depths();
    const auto start = [&](const FlowStopZone& zone) {
        // The zone starts at its first swing, or at the bar where it formed when it lists none,
        // but not left of the plot.
        const int first = zone.swings.empty() ? zone.formedAt : zone.swings.front();
        return std::max(plot.left(), v.x(double(study.timeOf(first))));
    };
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (const auto* zones : {&study.above, &study.below}) {
        for (const FlowStopZone& zone : *zones) {
            const double yL = std::round(layout.y(zone.price));
            // A level just outside the plot can still show its band, so the test allows for the
            // full depth on both sides.
            if (yL < plot.top() - depths.second || yL > plot.bottom() + depths.second) {
                continue;
            }
            const double w = start(zone);
            if (t - w < 12) {
                continue;
            }
            const FlowStopBand band = flowStopBand(yL, zone.high, w, t, depths);
            painter.fillRect(band.full, ui::withAlpha(_colours.gold, 0.07));
            painter.save();
            // Intersecting keeps the plot's own clip in force; replacing it would let the hatching
            // run over the axes. The save() before it and the restore() after bring back the plain
            // plot clip for what follows.
            painter.setClipRect(band.full, Qt::IntersectClip);
            painter.setPen(QPen(ui::withAlpha(_colours.gold, 0.34), 1));
            for (const QLineF& line : flowHatch(band.full)) {
                painter.drawLine(line);
            }
            painter.restore();
            painter.fillRect(band.half, ui::withAlpha(_colours.gold, 0.16));
            painter.setPen(QPen(_colours.gold, 1));
            // yL is a whole number, and half a pixel more centres the line on a row of pixels, so
            // that it is not smeared over two.
            flowDashed(painter, QPointF(w, yL + 0.5), QPointF(t, yL + 0.5), 5, 3);
            _touches(painter, zone, _colours.gold);
        }
    }
    // Finished zones and the one being hunted are drawn as a bare line without a band. The
    // pointers lead into the study, which the frame keeps while this runs.
    std::vector<const FlowStopZone*> finished;
    for (const FlowStopZone& zone : study.complete) {
        finished.push_back(&zone);
    }
    for (const FlowStopZone& zone : study.broken) {
        finished.push_back(&zone);
    }
    if (study.hunting) {
        finished.push_back(&*study.hunting);
    }
    for (const FlowStopZone* zone : finished) {
        const double yL = std::round(layout.y(zone->price));
        if (yL < plot.top() || yL > plot.bottom()) {
            continue;
        }
        const double w = start(*zone);
        // A zone that was taken ends in the middle of the bar that took it, one that was not at
        // the common right end.
        const double a =
            zone->takenAt ? std::min(t, v.x(double(study.timeOf(*zone->takenAt))) + v.barWidth / 2) : t;
        if (a <= w) {
            continue;
        }
        const bool broken = zone->state == FlowStopZone::State::broken;
        painter.setPen(QPen(broken ? ui::withAlpha(_colours.muted, 0.5) : ui::withAlpha(_colours.gold, 0.8), 1));
        flowDashed(painter, QPointF(w, yL + 0.5), QPointF(a, yL + 0.5), 5, 3);
        _touches(painter, *zone, broken ? _colours.muted : _colours.gold);
    }
    painter.restore();
}

void FlowPainter::_touches(QPainter& painter, const FlowStopZone& zone, const QColor& colour) const
{
    const FlowLayout& layout = _frame->layout;
    const double y = layout.y(zone.price);
    // The mark points at the line from the band's side.
    const double way = zone.high ? -1 : 1;
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    for (const int index : zone.swings) {
        const double x = _centre(index);
        if (x < layout.plot.left() || x > layout.plot.right()) {
            continue;
        }
        // A triangle with its tip 3 px from the level and its base 9 px away, on the side where
        // the band lies.
        const QPointF mark[3] = {QPointF(x, y + 3 * way), QPointF(x - 3.5, y + 9 * way), QPointF(x + 3.5, y + 9 * way)};
        painter.drawPolygon(mark, 3);
    }
    painter.restore();
}

void FlowPainter::_setupBoxes(QPainter& painter) const
{
    const FlowFrame& f = *_frame;
    const FlowHuntStudy& study = *f.hunt;
    if (study.bars.empty()) {
        return;
    }
    const FlowLayout& layout = f.layout;
    const FlowViewport& v = layout.viewport;
    // Where the newest bar starts; flowSetupRight() measures a setup that has not ended from here.
    const double lastX = v.x(double(study.timeOf(int(study.bars.size()) - 1)));
    painter.save();
    for (const FlowSetup& setup : study.setups) {
        // A setup is recognised by its bar, entry and side, the same three as in sameSetup(). The
        // other setups are drawn at 45 % strength.
        const bool current = study.lastSetup && study.lastSetup->bar == setup.bar
                             && study.lastSetup->entry == setup.entry && study.lastSetup->sell == setup.sell;
        const double o = current ? 1 : 0.45;
        const std::optional<int> ended = setup.endedAt();
        const auto extent = flowSetupExtent(
            v.x(double(study.timeOf(setup.bar))),
            ended ? std::optional<double>(v.x(double(study.timeOf(*ended)))) : std::nullopt, lastX, v.barWidth,
            layout.plot, layout.depthWidth);
        if (!extent) {
            continue;
        }
        const auto [x0, x1] = *extent;
        const double entry = layout.y(setup.entry);
        const double stop = layout.y(setup.stop);
        const double target = layout.y(setup.targets[0]);
        // min and max put the corners in order, since stop and target change sides of the entry
        // between a buy and a sell.
        painter.fillRect(QRectF(QPointF(x0, std::min(entry, stop)), QPointF(x1, std::max(entry, stop))),
                         ui::withAlpha(_colours.sell, 0.16 * o));
        painter.fillRect(QRectF(QPointF(x0, std::min(entry, target)), QPointF(x1, std::max(entry, target))),
                         ui::withAlpha(_colours.buy, 0.15 * o));
        for (const auto& [y, colour] : {std::pair(entry, _colours.strong), std::pair(stop, _colours.sell),
                                        std::pair(target, _colours.buy)}) {
            const double at = std::round(y) + 0.5;
            painter.setPen(QPen(ui::withAlpha(colour, o), 1));
            painter.drawLine(QPointF(x0, at), QPointF(x1, at));
        }
        const double second = layout.y(setup.targets[1]);
        // The second target belongs to the current setup alone, and shows only when it is more
        // than 4 px from the first; nearer, the two lines would run together.
        if (current && std::abs(second - target) > 4) {
            painter.setPen(QPen(_colours.buy, 1));
            flowDashed(painter, QPointF(x0, second), QPointF(x1, second), 4, 3);
        }
    }
    painter.restore();
}

void FlowPainter::_strongLevels(QPainter& painter) const
{
    const FlowFrame& f = *_frame;
    const FlowLayout& layout = f.layout;
    const QRectF& plot = layout.plot;
    const FlowViewport& v = layout.viewport;
    std::vector<const FlowStrongLevel*> drawn;
    std::vector<double> tops;
    std::vector<double> starts;
    painter.save();
    for (const FlowStrongLevel& level : f.strongLevels) {
        const double x0 = std::max(plot.left(), v.x(level.from));
        const double top = layout.y(level.top);
        const double bottom = layout.y(level.bottom);
        // A level that is skipped leaves no entry in any of the three lists, so they go on sharing
        // one index.
        if (x0 >= plot.right() || bottom <= plot.top() || top >= plot.bottom()) {
            continue;
        }
        const QColor& colour = level.bull ? _colours.buy : _colours.sell;
        const QRectF box(QPointF(x0, top), QPointF(plot.right(), bottom));
        painter.fillRect(box, ui::withAlpha(colour, 0.05));
        painter.setPen(QPen(ui::withAlpha(colour, 0.5), 0.8));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(box);
        drawn.push_back(&level);
        tops.push_back(top);
        starts.push_back(x0);
    }
    // Labels are placed after all boxes are drawn, so no box covers one. They are placed in the
    // order of the levels, so the earlier of two crowded ones keeps its label.
    const std::vector<std::optional<double>> rows = flowStrongLabelRows(tops, plot);
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        if (!rows[i]) {
            continue;
        }
        const QColor& colour = drawn[i]->bull ? _colours.buy : _colours.sell;
        const QString text = flowStrongLabel(*drawn[i]);
        const QSizeF size = FlowLabels::get(text, colour, 9, 600)->size;
        const double y = *rows[i];
        // A fifth of the plot in from the left, or 6 px after the level's start if that is further
        // right, but pulled back so that the text ends 12 px before the depth strip.
        const double x = std::min(std::max(starts[i] + 6, plot.left() + 0.2 * plot.width()),
                                  plot.right() - layout.depthWidth - size.width() - 12);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ui::withAlpha(_colours.background, 0.8));
        painter.drawRoundedRect(QRectF(QPointF(x - 4, y - 2), QPointF(x + size.width() + 4, y + size.height() + 2)),
                                2, 2);
        flowText(painter, text, QPointF(x, y), colour, 9, std::nullopt, false, 600);
    }
    painter.restore();
}

std::array<QString, 3> flowHuntCardLines(const FlowStopZone& zone, const Json* message, qint64 timeframe)
{
    const bool complete = zone.state == FlowStopZone::State::complete;
    QString third = _distance(zone.beyond, message) + QStringLiteral(" beyond \u00B7 burst ") + _times(zone.burst)
                    + QStringLiteral(" usual");
    // Both ends count: taken at bar 10 and back at bar 12 makes three bars. Until the price is
    // back inside, this part of the line is left out.
    if (zone.backAt && zone.takenAt) {
        third += QStringLiteral(" \u00B7 back inside in ")
                 + _lasted(double(*zone.backAt - *zone.takenAt + 1), double(timeframe));
    }
    return {complete ? QStringLiteral("HUNT COMPLETE") : QStringLiteral("HUNT IN PROGRESS"),
            (zone.high ? QStringLiteral("Buy stops above ") : QStringLiteral("Sell stops below "))
                + flowPrice(std::round(zone.price), message) + QStringLiteral(" \u00B7 ") + zone.label(),
            third};
}

FlowHuntCard flowPlaceHuntCard(const QRectF& box, double w, bool high, const QRectF& plot, double labelEdge)
{
    // Left of the box when a gap of 26 px and a margin of 8 fit: a box starting at 300 with a card
    // 200 wide puts it at 74 in a plot from 0. Otherwise it goes right of the box, drawn back if
    // need be to end 8 px before the label edge.
    const bool leftOfBox = box.left() - w - 26 >= plot.left() + 8;
    const double left = leftOfBox ? box.left() - 26 - w : std::min(labelEdge - w - 8, box.right() + 26);
    // 18 px above the box for a high zone and 18 px below for a low one, on the side that the
    // price ran to; 62 is the card's height.
    double top = high ? box.top() - 62 - 18 : box.bottom() + 18;
    top = plot.bottom() - 92 < plot.top() + 30 ? plot.top() + 30
                                                : std::clamp(top, plot.top() + 30, plot.bottom() - 92);
    const QRectF card(left, top, w, 62);
    const double side = leftOfBox ? card.right() : card.left();
    const double facing = leftOfBox ? box.left() : box.right();
    // The connector is an elbow of four points: from the middle of the card's side to 9 px off the
    // box, up or down there, and in to the box 8 px inside its outer edge.
    const double outside = leftOfBox ? facing - 9 : facing + 9;
    const double inside = high ? box.top() + 8 : box.bottom() - 8;
    return {card,
            {QPointF(side, top + 31), QPointF(outside, top + 31), QPointF(outside, inside), QPointF(facing, inside)}};
}

std::optional<double> flowZoneLabelLeft(double W, double centre, double labelEdge, const std::vector<double>& heights,
                                        double plotLeft)
{
    // Against the label edge first. With another label within 19 px of this height the new one
    // moves 190 px left, once and without a second test: 150 wide at an edge of 900, it starts at
    // 748 or else at 558.
    double left = labelEdge - 2 - W;
    if (std::any_of(heights.begin(), heights.end(), [&](double h) { return std::abs(h - centre) < 19; })) {
        left -= 190;
    }
    // None tells the caller to leave the label out, and it then reserves no height.
    if (left < plotLeft + 4) {
        return std::nullopt;
    }
    return left;
}

namespace {

QString setupStateText(const QString& state)
{
    if (state == QLatin1String("target 2")) {
        return QStringLiteral("Target 2 reached");
    }
    if (state == QLatin1String("target 1")) {
        return QStringLiteral("Target 1 reached");
    }
    if (state == QLatin1String("stopped")) {
        return QStringLiteral("Stopped");
    }
    if (state == QLatin1String("ran out")) {
        return QStringLiteral("Ran out of time");
    }
    // Covers "open" and any state not named above.
    return QStringLiteral("Open");
}

bool sameSetup(const FlowSetup& a, const FlowSetup& b)
{
    // The stop, the targets and the state are not compared: they do not decide which setup it is.
    return a.bar == b.bar && a.entry == b.entry && a.sell == b.sell;
}

} // namespace

void FlowPainter::_huntLabels(QPainter& painter) const
{
    // Cleared before any return, so that heights from an earlier paint do not push labels aside in
    // this one.
    _labelHeights.clear();
    const FlowFrame& f = *_frame;
    const FlowHuntStudy& study = *f.hunt;
    if (study.bars.empty()) {
        return;
    }
    const FlowLayout& layout = f.layout;
    const QRectF& plot = layout.plot;
    const FlowViewport& v = layout.viewport;
    const bool wide = plot.width() >= 520;
    const double labelEdge = plot.right() - layout.depthWidth - 6;
    const int last = int(study.bars.size()) - 1;
    const auto leftX = [&](int index) { return v.x(double(study.timeOf(index))); };
    const auto inPlot = [&](double x) { return x >= plot.left() && x <= plot.right(); };
    const auto extreme = [&](const FlowStopZone& zone, int index) {
        // The index is held to the study's bars, and a bar without the price in question falls
        // back to the level itself.
        const FlowBar& bar = *study.bars[std::size_t(std::clamp(index, 0, last))];
        return zone.high ? bar.high.value_or(zone.price) : bar.low.value_or(zone.price);
    };
    const auto textWidth = [](const QString& text, const QColor& colour, double size, int weight) {
        return FlowLabels::get(text, colour, size, weight)->size.width();
    };
    // The running hunt gets the box and the card; without one, the hunt that completed last.
    const std::optional<FlowStopZone>& cardZone = study.hunting ? study.hunting : study.lastComplete;
    painter.save();

    // 1. Flags on broken and complete hunts.
    const auto flag = [&](const FlowStopZone& zone, const QString& text, const QColor& colour) {
        if (!zone.takenAt || !inPlot(_centre(*zone.takenAt))) {
            return;
        }
        // The flag goes 13 px beyond the furthest bar of the hunt and is centred on it, then
        // pushed back between the plot's left edge and the label edge. The test before it is on
        // the bar that took the zone, which has to be in view.
        const int furthest = _furthest(zone).value_or(*zone.takenAt);
        const double y = layout.y(extreme(zone, furthest)) + (zone.high ? -13 : 13);
        if (y < plot.top() + 9 || y > plot.bottom() - 9) {
            return;
        }
        const double chipWidth = textWidth(text, colour, 10, 600) + 12;
        const double x = std::clamp(_centre(furthest) - chipWidth / 2, plot.left() + 4,
                                    std::max(plot.left() + 4, labelEdge - chipWidth - 4));
        _chip(painter, text, colour, x, y);
    };
    for (const FlowStopZone& zone : study.broken) {
        flag(zone, QStringLiteral("Broke through"), _colours.muted);
    }
    for (const FlowStopZone& zone : study.complete) {
        // The hunt that gets the card needs no flag as well. It is recognised by the bar that took
        // it, its price and its side.
        const bool isCard = cardZone && cardZone->takenAt == zone.takenAt && cardZone->price == zone.price
                            && cardZone->high == zone.high;
        if (!isCard) {
            flag(zone, QStringLiteral("Hunt complete"), _colours.huntGold);
        }
    }

    // 2. The current hunt's box and card.
    std::function<void()> drawCard;
    if (cardZone && cardZone->takenAt && inPlot(_centre(*cardZone->takenAt))) {
        const FlowStopZone& zone = *cardZone;
        const bool complete = zone.state == FlowStopZone::State::complete;
        const QColor c = complete ? _colours.strong : _colours.huntGold;
        const double left = leftX(*zone.takenAt) - 3;
        // Until the price is back inside, the box grows along with the newest bar. It is at least
        // 8 px wide.
        const double right =
            std::max(left + 8, leftX(zone.backAt ? *zone.backAt : last) + v.barWidth + 3);
        const double yLevel = layout.y(zone.price);
        const double yFar = layout.y(extreme(zone, _furthest(zone).value_or(*zone.takenAt)));
        const QRectF box(QPointF(left, std::min(yLevel, yFar) - 3), QPointF(right, std::max(yLevel, yFar) + 3));
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(c, 1.25));
        painter.drawRect(box);
        if (wide) {
            const std::array<QString, 3> lines = flowHuntCardLines(zone, f.message, v.timeframe);
            // The wider of the two long lines, or 150, with the 13 px margin of the texts on both
            // sides. The heading is not measured.
            const double w = std::max({textWidth(lines[1], _colours.strong, 11.5, 600),
                                       textWidth(lines[2], _colours.muted, 10.5, 400), 150.0})
                             + 26;
            const FlowHuntCard card = flowPlaceHuntCard(box, w, zone.high, plot, labelEdge);
            // Drawn once the stop-zone labels are, whose filled boxes at the
            // label edge would otherwise cover the card's long lines.
            drawCard = [this, &painter, card, lines, c] {
                // The card, its lines and the colour were captured by copy, because this runs at
                // the end of the method, after the block that made them has ended.
                painter.setRenderHint(QPainter::Antialiasing, true);
                painter.setPen(QPen(c, 1));
                painter.drawPolyline(card.connector.data(), int(card.connector.size()));
                painter.setBrush(_colours.card);
                painter.drawRoundedRect(card.card, 5, 5);
                const QPointF at = card.card.topLeft();
                flowText(painter, lines[0], at + QPointF(13, 9), c, 9.5, std::nullopt, false, 700);
                flowText(painter, lines[1], at + QPointF(13, 24), _colours.strong, 11.5, std::nullopt, false, 600);
                flowText(painter, lines[2], at + QPointF(13, 41), _colours.muted, 10.5);
            };
        }
    }

    // 3. Setup chips.
    for (const FlowSetup& setup : study.setups) {
        const std::optional<int> ended = setup.endedAt();
        // The same end as _setupBoxes() gives the setup's boxes, so chips and boxes stay together.
        const double extent = flowSetupRight(ended ? std::optional<double>(leftX(*ended)) : std::nullopt, leftX(last),
                                             v.barWidth, plot, layout.depthWidth);
        const double barX = leftX(setup.bar);
        if (extent < plot.left() || barX > plot.right()) {
            continue;
        }
        if (study.lastSetup && sameSetup(*study.lastSetup, setup)) {
            const double X = std::min(extent - 4, labelEdge - 4);
            const double way = setup.sell ? -1 : 1; // the side away from the entry, for the stop
            const double entryY = layout.y(setup.entry);
            // For a buy the stop chip sits 10 px above its line and the target chip 10 px under
            // its own, for a sell the other way round. With a stop and a target on their usual
            // sides this puts both towards the entry, inside the coloured boxes.
            const double stopY = layout.y(setup.stop) - 10 * way;
            const double targetY = layout.y(setup.targets[0]) + 10 * way;
            _chip(painter, (setup.sell ? QStringLiteral("SELL ") : QStringLiteral("BUY ")) + flowPrice(std::round(setup.entry), f.message),
                  _colours.strong, X, entryY, true, true);
            _chip(painter, QStringLiteral("Stop ") + flowPrice(std::round(setup.stop), f.message), _colours.sell, X,
                  stopY, true);
            QString target = QStringLiteral("Target 1 \u00B7 ") + flowPrice(std::round(setup.targets[0]), f.message);
            const double risk = std::abs(setup.stop - setup.entry);
            if (wide && risk > 0) {
                // The target's distance in units of the risk: an entry of 2000, a stop of 1990 and
                // a target of 2020 read 2.0R. With the stop at the entry there is nothing to
                // divide by, and the figure is left out.
                target += QStringLiteral(" \u00B7 ")
                          + QString::number(std::abs(setup.targets[0] - setup.entry) / risk, 'f', 1)
                          + QStringLiteral("R");
            }
            _chip(painter, target, _colours.buy, X, targetY, true);
            if (setup.state != QLatin1String("open")) {
                _chip(painter, setupStateText(setup.state),
                      setup.state == QLatin1String("stopped") ? _colours.sell : _colours.buy, X,
                      (layout.y(setup.entry) + layout.y(setup.stop)) / 2, true);
            }
            // The stop-zone labels of step 4 read these heights and move aside, so this step has
            // to come first.
            _labelHeights.insert(_labelHeights.end(), {entryY, stopY, targetY});
        } else if (wide) {
            const QString text = (setup.sell ? QStringLiteral("Sell") : QStringLiteral("Buy"))
                                 + QStringLiteral(" \u00B7 ") + setupStateText(setup.state).toLower();
            const QColor& colour = setup.state == QLatin1String("stopped") ? _colours.sell
                                   : setup.state == QLatin1String("open") || setup.state == QLatin1String("ran out")
                                       ? _colours.muted
                                       : _colours.buy;
            const double anchor = std::max(plot.left() + 4, barX - 6);
            // With more than 120 px free on the left the chip ends 6 px before the setup's bar;
            // otherwise it starts at that place, or at the plot's left edge, and runs right.
            _chip(painter, text, colour, anchor, layout.y(setup.entry), barX - 6 > plot.left() + 120);
        }
    }

    // 4. Stop-zone labels, at most three a side, highest first.
    const double units = std::max(flowQuantityUnits(f.message), 1e-12);
    // Starting at 1 keeps the bar lengths below from dividing by zero when no zone has a volume.
    double largest = 1;
    for (const auto* zones : {&study.above, &study.below}) {
        for (const FlowStopZone& zone : *zones) {
            largest = std::max(largest, zone.swingVolume);
        }
    }
    const double lighter = _depths().second;
    for (const auto* zones : {&study.above, &study.below}) {
        std::vector<const FlowStopZone*> sorted;
        for (const FlowStopZone& zone : *zones) {
            sorted.push_back(&zone);
        }
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const FlowStopZone* a, const FlowStopZone* b) { return a->price > b->price; });
        // Taking the smaller of the two sizes only ever shortens the list; a resize to three
        // outright would fill a short one with null pointers.
        sorted.resize(std::min<std::size_t>(sorted.size(), 3));
        for (const FlowStopZone* zone : sorted) {
            const double level = layout.y(zone->price);
            if (level < plot.top() || level > plot.bottom()) {
                continue;
            }
            // The middle of the band that _stopZones() draws, above the level for a high zone and
            // below it for a low one, held 9 px inside the plot so that the label stays whole.
            const double centre = std::clamp(level + (zone->high ? -lighter / 2 : lighter / 2), plot.top() + 9,
                                              std::max(plot.top() + 9, plot.bottom() - 9));
            const QString name = (zone->high ? QStringLiteral("Buy stops") : QStringLiteral("Sell stops"))
                                 + QStringLiteral(" \u00B7 ") + zone->label();
            const QString size = QString::number(std::round(zone->swingVolume / units), 'f', 0) + QStringLiteral(" XAU");
            const bool sized = wide && zone->swingVolume > 0;
            const QSizeF nameSize = FlowLabels::get(name, _colours.huntGold, 10, 600)->size;
            const QSizeF sizeSize = FlowLabels::get(size, _colours.strong, 10, 700)->size;
            // From 4 to 44 px, measured against the largest volume among the open zones of both
            // sides.
            const double barLength = std::max(4.0, zone->swingVolume * 44 / largest);
            // Adds up the parts in the order they are drawn: 6 px, the bar and 7 px, the size and
            // 9 px, the name and 6 px. A change to one of the steps of x below has to be made here
            // too.
            const double W = nameSize.width() + 12 + (sized ? barLength + 7 + sizeSize.width() + 9 : 0);
            const std::optional<double> left = flowZoneLabelLeft(W, centre, labelEdge, _labelHeights, plot.left());
            if (!left) {
                continue;
            }
            // Counted against the labels that follow, also those of the other side, which are
            // placed in the next round.
            _labelHeights.push_back(centre);
            painter.setPen(Qt::NoPen);
            painter.setBrush(_colours.background);
            painter.drawRoundedRect(QRectF(*left, centre - 8, W, 16), 3, 3);
            double x = *left + 6;
            if (sized) {
                painter.fillRect(QRectF(x, std::round(centre) - 3, barLength, 6), _colours.gold);
                x += barLength + 7;
                flowText(painter, size, QPointF(x, centre - sizeSize.height() / 2), _colours.strong, 10, std::nullopt,
                         false, 700);
                x += sizeSize.width() + 9;
            }
            flowText(painter, name, QPointF(x, centre - nameSize.height() / 2), _colours.huntGold, 10, std::nullopt,
                     false, 600);
        }
    }
    if (drawCard)
        drawCard();
    painter.restore();
}

int FlowPainter::_huntLegendRows() const
{
    const FlowFrame& f = *_frame;
    const QRectF& plot = f.layout.plot;
    // The same tests as in _huntLegend(). _heatLegend() uses the count to set its box above those
    // rows, so a change to one method has to be made in the other.
    if (!f.hunt || f.secondary || plot.width() < 760 || plot.height() < 260) {
        return 0;
    }
    return f.lasting && !f.lasting->empty() && std::isfinite(f.lastingThreshold) ? 2 : 1;
}

void FlowPainter::_huntLegend(QPainter& painter) const
{
    const FlowFrame& f = *_frame;
    const QRectF& plot = f.layout.plot;
    if (plot.width() < 760 || plot.height() < 260) {
        return;
    }
    struct Row {
        QString title;
        QString text;
        bool walls;
    };
    std::vector<Row> rows{{QStringLiteral("STOP ZONES"),
                           QStringLiteral("darker part: half of the stops \u00B7 lighter part: nearly all \u00B7 bar "
                                          "and figure: XAU traded at the swing"),
                           false}};
    if (f.lasting && !f.lasting->empty() && std::isfinite(f.lastingThreshold)) {
        rows.push_back({QStringLiteral("LARGE RESTING ORDERS"),
                        QStringLiteral("from ") + QString::number(std::round(f.lastingThreshold), 'f', 0)
                            + QStringLiteral(" XAU at one price, standing a minute or more \u00B7 square end: filled "
                                             "\u00B7 faded end: withdrawn"),
                        true});
    }
    painter.save();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        // Counted from the bottom: the last row is centred 12 px above the plot's edge and the one
        // before it 16 px higher.
        const double y = plot.bottom() - 12 - 16 * double(rows.size() - 1 - i);
        const QSizeF title = FlowLabels::get(row.title, _colours.muted, 9.5, 600)->size;
        const QSizeF text = FlowLabels::get(row.text, _colours.muted, 9.5, 400)->size;
        painter.fillRect(QRectF(plot.left(), y - 8, title.width() + text.width() + 68, 16),
                         ui::withAlpha(_colours.background, 0.86));
        flowText(painter, row.title, QPointF(plot.left() + 8, y - title.height() / 2), _colours.muted, 9.5,
                 std::nullopt, false, 600);
        const double swatch = plot.left() + 16 + title.width();
        if (row.walls) {
            // A thin weak stroke and a thick strong one, in the two end colours between which
            // _lastingWalls() mixes; they are written out in both places.
            painter.fillRect(QRectF(swatch, y - 1, 14, 2),
                             ui::withAlpha(QColor::fromRgba(f.dark ? 0xFF4E92E4 : 0xFF8FB2DE), 0.7));
            painter.fillRect(QRectF(swatch + 18, y - 2.5, 14, 5), QColor::fromRgba(f.dark ? 0xFFDAEEFF : 0xFF1C4A8C));
        } else {
            // Stronger gold for the half band next to the level, weaker gold for the rest of the
            // zone.
            painter.fillRect(QRectF(swatch, y - 4, 16, 8), ui::withAlpha(_colours.gold, 0.5));
            painter.fillRect(QRectF(swatch + 16, y - 4, 16, 8), ui::withAlpha(_colours.gold, 0.2));
        }
        flowText(painter, row.text, QPointF(plot.left() + 56 + title.width(), y - text.height() / 2), _colours.muted,
                 9.5);
    }
    painter.restore();
}

std::optional<int> FlowPainter::_furthest(const FlowStopZone& zone) const
{
    const std::vector<FlowBarPtr>& bars = _frame->hunt->bars;
    if (!zone.takenAt || bars.empty()) {
        return std::nullopt;
    }
    const int last = int(bars.size()) - 1;
    const int from = std::clamp(*zone.takenAt, 0, last);
    // The stretch ends when the price is back, else when the hunt settled, else at the newest bar.
    // An end that lies before the start leaves the loop without a pass, and the starting bar is
    // the answer.
    const int to = std::min(last, zone.backAt ? *zone.backAt : zone.settledAt ? *zone.settledAt : last);
    int best = from;
    for (int i = from + 1; i <= to; ++i) {
        const FlowBar& bar = *bars[std::size_t(i)];
        const FlowBar& kept = *bars[std::size_t(best)];
        // The later bar wins a tie.
        if (zone.high ? bar.high.value_or(0) >= kept.high.value_or(0) : bar.low.value_or(0) <= kept.low.value_or(0)) {
            best = i;
        }
    }
    return best;
}

double FlowPainter::_centre(int index) const
{
    const FlowViewport& v = _frame->layout.viewport;
    // A bar's time is its start, so half a bar's width more gives its middle on screen.
    return v.x(double(_frame->hunt->timeOf(index))) + v.barWidth / 2;
}

std::pair<double, double> FlowPainter::_depths() const
{
    const FlowLayout& layout = _frame->layout;
    const double p = layout.plot.height() / (layout.high - layout.low);
    // Turns price depths into pixels, with at least 6 px for the half and 5 more for the full, so
    // that both shades show at any zoom: 8 and 20 price units at 0.5 px a unit are 4 and 10 px,
    // and become 6 and 11.
    const double near = std::max(_frame->hunt->halfDepth * p, 6.0);
    return {near, std::max(near + 5, _frame->hunt->fullDepth * p)};
}

std::vector<FlowReadout> FlowCrosshairPainter::readout() const
{
    std::vector<FlowReadout> entries;
    const FlowFrame& f = *_frame;
    if (!f.series) {
        return entries;
    }
    const FlowSettings& s = f.settings ? *f.settings : defaultSettings();
    const FlowSeries& series = *f.series;
    const qint64 tf = std::max<qint64>(f.layout.viewport.timeframe, 1);
    FlowBarPtr bar;
    if (const auto c = hovered()) {
        // Rounded down to the start of the slot that holds the time, since the bars are stored
        // under their start times.
        const qint64 slot = flowMul(flowTruncate(std::floor(*c / double(tf))), tf);
        if (auto found = series.bars.find(slot); found != series.bars.end()) {
            bar = found->second;
        }
    }
    if (!bar) {
        // Without a hovered time, or over a slot with no bar, the newest priced bar is read
        // instead, and the newest of any kind when none has a price.
        bar = series.newestPriced();
    }
    if (!bar) {
        bar = series.newest();
    }
    if (!bar) {
        return entries;
    }
    const bool dark = f.dark;
    const QColor muted = dark ? QColor::fromRgba(0xFF7D8AA0) : QColor::fromRgba(0xFF6B7A8C);
    const QColor ink = dark ? QColor::fromRgba(0xFFD9E1EE) : QColor::fromRgba(0xFF1F2D3D);
    const QColor buy = QColor::fromRgba(QRgb(quint32(s.buyColor)));
    const QColor sell = QColor::fromRgba(QRgb(quint32(s.sellColor)));
    const double step = flowStep(f.message);
    // An extra pane leaves out the time, the volume, the CVD, the VWAP and the remark on candle
    // totals.
    const bool main = !f.secondary;
    entries.push_back({QStringLiteral("Gold \u00B7 ") + flowTf(tf), ink});
    if (main) {
        entries.push_back({flowDay(double(bar->at), s.timezone) + QLatin1Char(' ')
                               + flowTime(double(bar->at), s.timezone, tf < 60000),
                           muted});
    }
    if (bar->kind == QLatin1String("unavailable")) {
        entries.push_back({QStringLiteral("No recorded data"), muted});
        // Ends here, because an unavailable bar has no figures to follow.
        return entries;
    }
    if (bar->hasPrice()) {
        const bool up = bar->close.value_or(0) >= bar->open.value_or(0);
        const QColor tone = up ? buy : sell;
        entries.push_back({QStringLiteral("O ") + flowPrice(*bar->open, f.message), tone});
        entries.push_back({QStringLiteral("H ") + flowPrice(*bar->high, f.message), tone});
        entries.push_back({QStringLiteral("L ") + flowPrice(*bar->low, f.message), tone});
        entries.push_back({QStringLiteral("C ") + flowPrice(bar->close.value_or(0), f.message), tone});
        const double delta = bar->buy - bar->sell;
        if (main) {
            entries.push_back({QStringLiteral("Vol ") + flowCell(bar->buy + bar->sell, step), muted});
        }
        entries.push_back({QStringLiteral("\u0394 ") + flowCell(delta, step), delta >= 0 ? buy : sell});
        if (main) {
            entries.push_back({QStringLiteral("CVD ") + flowCell(bar->cvd, step), bar->cvd >= 0 ? buy : sell});
            if (bar->vwap) {
                entries.push_back({QStringLiteral("VWAP ") + flowPrice(std::round(*bar->vwap), f.message),
                                   QColor::fromRgba(0xFFA98BF0)});
            }
            if (bar->kind == QLatin1String("summary")) {
                entries.push_back({QStringLiteral("candle totals"), muted});
            }
        }
    }
    return entries;
}

std::optional<QString> FlowCrosshairPainter::hint() const
{
    const FlowFrame& f = *_frame;
    const auto c = hovered();
    const auto& pointer = f.pointer;
    const FlowLayout& layout = f.layout;
    // The hovered time and the pointer are separate inputs, and both are needed, with the pointer
    // inside the plot. The footprint mode gets no hint.
    if (!c || !pointer || !layout.plot.contains(*pointer) || f.mode == QLatin1String("footprint") || !f.series) {
        return std::nullopt;
    }
    const FlowSettings& s = f.settings ? *f.settings : defaultSettings();
    const FlowSeries& series = *f.series;
    const FlowViewport& v = layout.viewport;
    const qint64 tf = std::max<qint64>(v.timeframe, 1);
    const qint64 slot = flowMul(flowTruncate(std::floor(*c / double(tf))), tf);
    const double price = layout.priceAt(pointer->y());
    if (s.bubbles) {
        const double w = std::max(double(tf) / 8, 100.0);
        const FlowBubble* nearest = nullptr;
        // Distances stay squared, so 225 is a reach of 15 px and no root has to be taken.
        double best = 225;
        // The slots on both sides are searched as well, since a bubble near the edge of its slot
        // can be closer to the pointer than those of the slot under it.
        for (const qint64 t : {flowSub(slot, tf), slot, flowAdd(slot, tf)}) {
            const auto found = series.bars.find(t);
            if (found == series.bars.end()) {
                continue;
            }
            for (const FlowBubble& bubble : found->second->bubbles) {
                const double x = v.x(double(bubble.at) + w / 2);
                const double y = layout.plot.bottom()
                                 - (double(bubble.price) + 0.5 - layout.low) / (layout.high - layout.low)
                                       * layout.plot.height();
                const double d = (x - pointer->x()) * (x - pointer->x()) + (y - pointer->y()) * (y - pointer->y());
                if (d < best) {
                    best = d;
                    nearest = &bubble;
                }
            }
        }
        if (nearest) {
            // A bubble in reach comes before the resting size at the same place.
            return (nearest->buy ? QStringLiteral("Buy \u2191 ") : QStringLiteral("Sell \u2193 "))
                   + flowCell(nearest->quantity, flowStep(f.message)) + QStringLiteral(" XAU at ")
                   + flowPrice(double(nearest->price), f.message);
        }
    }
    // Asked for the hovered time itself and not its slot, and for the price under the pointer
    // rounded down to a whole unit.
    const auto resting = series.restingAt(flowTruncate(std::round(*c)), flowTruncate(std::floor(price)));
    if (!resting) {
        return std::nullopt;
    }
    return QStringLiteral("Resting ") + xau(*resting) + QStringLiteral(" XAU");
}

std::optional<double> FlowCrosshairPainter::hovered() const
{
    // Without a crosshair there is no hovered time. Its value is read at each call and not kept in
    // the frame, so one frame can serve while the crosshair moves.
    if (!_crosshair) {
        return std::nullopt;
    }
    return _crosshair->value();
}

bool FlowCrosshairPainter::shouldRepaint(const FlowCrosshairPainter& previous) const
{
    const FlowFrame& a = *_frame;
    const FlowFrame& b = *previous._frame;
    // A new frame repaints even when its contents are equal. A missing series counts as revision
    // 0. The hovered time is not part of this test.
    return a.pointer != b.pointer || _frame != previous._frame
           || (a.series ? a.series->barRevision : 0) != (b.series ? b.series->barRevision : 0) || a.mode != b.mode
           || a.dark != b.dark;
}

void FlowCrosshairPainter::paint(QPainter& painter, QSize) const
{
    // Without a frame nothing is drawn. The guard also puts back the painter's state, which the
    // lines and labels below change freely.
    if (_frame) {
        flowGuardedPaint(painter, [&] { _paint(painter); });
    }
}

void FlowCrosshairPainter::_paint(QPainter& painter) const
{
    const FlowFrame& f = *_frame;
    const FlowLayout& layout = f.layout;
    const QRectF& plot = layout.plot;
    const FlowViewport& v = layout.viewport;
    const bool dark = f.dark;
    const QColor bg = dark ? QColor::fromRgba(0xFF0F1622) : QColor::fromRgba(0xFFFFFFFF);
    const QColor ink = dark ? QColor::fromRgba(0xFFD9E1EE) : QColor::fromRgba(0xFF1F2D3D);
    const QColor onInk = dark ? bg : QColor(Qt::white);

    // The read-out: entries left to right, as many as end before the plot's right edge − 8.
    const double size = f.secondary ? 9 : 10;
    std::vector<std::pair<FlowReadout, double>> shown;
    double x = 8;
    for (const FlowReadout& entry : readout()) {
        const double width = FlowLabels::get(entry.text, entry.colour, size, 500)->size.width();
        // The first entry that does not fit ends the row. Going on would let a later, shorter
        // entry move up into the place of the missing one.
        if (x + width > plot.right() - 8) {
            break;
        }
        shown.emplace_back(entry, x);
        x += width + 10;
    }
    if (!shown.empty()) {
        // x has moved 10 px past the last text that was drawn, so the ground ends 11 px after it.
        box(painter, QRectF(QPointF(3, 2), QPointF(9 + (x - 8), f.secondary ? 17 : 19)), 3, ui::withAlpha(bg, 0.82));
        for (const auto& [entry, left] : shown) {
            flowText(painter, entry.text, QPointF(left, 6), entry.colour, size, std::nullopt, false, 500);
        }
    }

    const auto c = hovered();
    // The read-out above shows even without a hovered time; the lines and boxes from here on need
    // one inside the window.
    if (!c || *c < double(v.leftAt()) || *c > double(v.rightAt)) {
        return;
    }
    const qint64 tf = std::max<qint64>(v.timeframe, 1);
    const FlowSettings& s = f.settings ? *f.settings : defaultSettings();
    // Snapped to the slot: with bars of 60,000 ms a time of 130,000 lies in the slot from 120,000,
    // and the upright line stands at 150,000, the middle of the bar. The level line follows the
    // pointer itself.
    const double slot = std::floor(*c / double(tf)) * double(tf);
    const double lineX = v.x(slot + double(tf) / 2);
    const QPen line(ui::withAlpha(ink, 0.4), 0.7);
    const auto& pointer = f.pointer;
    const bool pointed = pointer && plot.contains(*pointer);
    // Both lines at once: the boxes drawn after them lie clear of the
    // upright one below the plot and right of the level one.
    std::vector<QLineF> lines{QLineF(QPointF(lineX, plot.top()), QPointF(lineX, plot.bottom()))};
    if (pointed) {
        lines.emplace_back(QPointF(plot.left(), pointer->y()), QPointF(plot.right(), pointer->y()));
    }
    flowThinLines(painter, lines, line);
    const QString time = flowTime(slot, s.timezone, tf < 60000);
    const double timeWidth = FlowLabels::get(time, onInk, 9, 600)->size.width();
    // Centred under the upright line. It takes 1.5 … 16.5 px below the plot, inside the 18 px of
    // the time axis.
    const QRectF timeBox(lineX - (timeWidth + 10) / 2, plot.bottom() + 9 - 7.5, timeWidth + 10, 15);
    box(painter, timeBox, 2, ui::withAlpha(ink, 0.85));
    flowText(painter, time, timeBox.topLeft() + QPointF(5, 2), onInk, 9, std::nullopt, false, 600);

    if (!pointed) {
        return;
    }
    const double y = pointer->y();
    // The same width and place on the axis as the last-price tag, centred on the pointer. The
    // price in it is rounded to a whole unit.
    box(painter, QRectF(QPointF(plot.right() + 1, y - 9), QPointF(plot.right() + 63, y + 9)), 2, ui::withAlpha(ink, 0.85));
    flowText(painter, flowPrice(std::round(layout.priceAt(y)), f.message), QPointF(plot.right() + 5, y - 5), onInk, 10,
             std::nullopt, false, 600);
    if (const auto text = hint()) {
        const double width = FlowLabels::get(*text, ink, 9, 500)->size.width();
        // 12 px right of the pointer, and near the right edge pulled back so that the box ends 4
        // px inside the plot.
        const QRectF hintBox(std::min(pointer->x() + 12, plot.right() - width - 12), y - 22, width + 8, 15);
        box(painter, hintBox, 2, ui::withAlpha(bg, 0.92));
        flowText(painter, *text, hintBox.topLeft() + QPointF(4, 2), ink, 9, std::nullopt, false, 500);
    }
}

} // namespace velk::order_flow
