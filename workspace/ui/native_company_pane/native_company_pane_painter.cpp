#include "workspace/ui/native_company_pane/native_company_pane_painter.h"

#include "workspace/ui/chart_painter/chart_line_bands.h"
#include "workspace/ui/native_drawing_style/native_drawing_style.h"
#include "workspace/ui/native_plot_painter/native_coverage_layer.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <numeric>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace velk::ui {

namespace {

constexpr double panePaintTop = NativeCompanyPaneScale::valueTop;
constexpr double panePaintClipTop = 18;
constexpr int panePaintTickLimit = 64;
constexpr double panePaintSeparatorAlpha = 0.25;
constexpr double panePaintZeroAlpha = 0.18;
constexpr double panePaintZeroWidth = 0.6;
constexpr double panePaintBandWidth = 0.8;
constexpr double panePaintBandFillAlpha = 0.35;
constexpr double panePaintHistogramHalf = 0.32;
constexpr double panePaintFillTargetAlpha = 0.35;
constexpr double panePaintOddPaletteAlpha = 0.22;
constexpr double panePaintEvenPaletteAlpha = 0.55;
constexpr double panePaintTitleSize = 12;
constexpr qsizetype panePaintStrokeRun = 32;

bool panePaintPresent(double value)
{
    return std::isfinite(value);
}

QColor panePaintScaled(QColor colour, double factor)
{
    colour.setAlphaF(colour.alphaF() * factor);
    return colour;
}

// A one-line text in Roboto, cut with "…" beyond `width`, top-left at `at`.
void panePaintLabel(QPainter& painter, const QString& text, QPointF at, const QColor& ink, double size, double width)
{
    nativeDrawingText(text, ink, size, std::max(width, 1.0)).paint(painter, at);
}

bool panePaintIsFillTarget(const NativeCompanyPane& pane, int plot)
{
    return std::any_of(pane.fills().cbegin(), pane.fills().cend(),
                       [plot](const NativeCompanyFill& fill) { return fill.to == plot; });
}

void panePaintBands(QPainter& painter, const NativeCompanyPane& pane, const NativeCompanyPaneScale& scale,
                    double width)
{
    const QList<NativeCompanyBand>& bands = pane.bands();
    for (qsizetype i = 0; i + 1 < bands.size(); i += 2) {
        const double a = scale.y(bands.at(i).value);
        const double b = scale.y(bands.at(i + 1).value);
        painter.fillRect(QRectF(QPointF(0, std::min(a, b)), QPointF(width, std::max(a, b))),
                         panePaintScaled(bands.at(i).color, panePaintBandFillAlpha));
    }
    for (const NativeCompanyBand& band : bands) {
        QPen pen(band.color, panePaintBandWidth, Qt::CustomDashLine, Qt::FlatCap);
        // Dash lengths are in pen widths.
        pen.setDashPattern({4 / panePaintBandWidth, 3.2 / panePaintBandWidth});
        painter.setPen(pen);
        const double y = scale.y(band.value);
        painter.drawLine(QLineF(0, y, width, y));
    }
}

// Each bar's x worked out once a paint: every plot of a pane asks for the
// same bars, and the projection is a call through std::function each time.
// Bars outside the range worked out ask the projection themselves.
class PanePaintBarX {
public:
    PanePaintBarX(const NativeCompanyPaneFrame& frame, qsizetype first, qsizetype end)
        : _frame(frame)
        , _first(std::max<qsizetype>(first, 0))
    {
        _xs.reserve(std::size_t(std::max<qsizetype>(end - _first, 0)));
        for (qsizetype k = _first; k < end; ++k)
            _xs.push_back(frame.xIndex(double(k)));
    }
    double operator()(qsizetype k) const
    {
        const qsizetype at = k - _first;
        return at >= 0 && at < qsizetype(_xs.size()) ? _xs[std::size_t(at)] : _frame.xIndex(double(k));
    }
    // The x of bars `from` .. `to` − 1 in a row, when all were worked out.
    const double* row(qsizetype from, qsizetype to) const
    {
        return from >= _first && to - _first <= qsizetype(_xs.size()) ? _xs.data() + (from - _first) : nullptr;
    }

private:
    const NativeCompanyPaneFrame& _frame;
    qsizetype _first = 0;
    std::vector<double> _xs;
};

// Walked from the right: the rasteriser keeps the cells of a scanline in a
// list sorted by x and looks each new one up from the left, so a dense outline
// added right to left finds its place at once. The outline is the same.
void panePaintAreas(QPainter& painter, const NativeCompanyPlot& plot, qsizetype from, qsizetype to,
    const PanePaintBarX& barX, const NativeCompanyPaneScale& scale, double y0, NativeCoverageLayer* cover)
{
    if (cover) {
        // The shape between the values and the base, a gap ending a run.
        std::vector<QPointF> values;
        std::vector<QPointF> base;
        values.reserve(std::size_t(std::max<qsizetype>(to - from, 0)));
        base.reserve(values.capacity());
        for (qsizetype k = from; k < to; ++k) {
            const double value = plot.values()[std::size_t(k)];
            const double x = barX(k);
            values.emplace_back(x, panePaintPresent(value) ? scale.y(value) : value);
            base.emplace_back(x, y0);
        }
        cover->between(values.data(), base.data(), qsizetype(values.size()), plot.color());
        return;
    }
    QPainterPath path;
    bool open = false;
    double runStart = 0;
    double last = 0;
    const auto close = [&]() {
        if (!open)
            return;
        path.lineTo(last, y0);
        path.lineTo(runStart, y0);
        path.closeSubpath();
        open = false;
    };
    const std::vector<double>& values = plot.values();
    for (qsizetype k = to - 1; k >= from; --k) {
        const double value = values[std::size_t(k)];
        if (!panePaintPresent(value)) {
            close();
            continue;
        }
        const double x = barX(k);
        if (open) {
            path.lineTo(x, scale.y(value));
        } else {
            path.moveTo(x, scale.y(value));
            runStart = x;
            open = true;
        }
        last = x;
    }
    close();
    painter.fillPath(path, plot.color());
}

// Shapes of one fill handed to the rasteriser from right to left. It keeps
// the cells of a scanline in a list sorted by x and looks each new cell up
// from the left end, so a dense run added left to right costs time growing
// with the square of its width, while added from the right each lookup stops
// at once. One fill's coverage does not depend on the order of its parts, so
// the pixels are the same.
class PanePaintRun
{
public:
    PanePaintRun(QPainter& painter, NativeCoverageLayer* cover)
        : _painter(painter)
        , _cover(cover)
    {
    }

    void rect(const QRectF& rect, const QColor& colour)
    {
        take(colour);
        _rects.push_back(rect);
        _pending = true;
    }

    void circle(QPointF centre, double radius, const QColor& colour)
    {
        take(colour);
        _circles.push_back(centre);
        _radius = radius;
        _pending = true;
    }

    void flush()
    {
        if (!_pending)
            return;
        _pending = false;
        if (_cover) {
            // Columns of one colour go into the image at once; circles
            // overlap, and are laid as one union.
            if (!_rects.empty())
                _cover->columns(_rects.data(), qsizetype(_rects.size()), _colour);
            if (!_circles.empty())
                _cover->circles(_circles.data(), qsizetype(_circles.size()), _radius, _colour);
            _rects.clear();
            _circles.clear();
            return;
        }
        QPainterPath path;
        path.setFillRule(Qt::WindingFill);
        for (auto it = _rects.crbegin(); it != _rects.crend(); ++it)
            path.addRect(*it);
        for (auto it = _circles.crbegin(); it != _circles.crend(); ++it)
            path.addEllipse(*it, _radius, _radius);
        _painter.fillPath(path, _colour);
        _rects.clear();
        _circles.clear();
    }

private:
    void take(const QColor& colour)
    {
        if (_pending && colour != _colour)
            flush();
        _colour = colour;
    }

    QPainter& _painter;
    NativeCoverageLayer* _cover;
    bool _pending = false;
    QColor _colour;
    std::vector<QRectF> _rects;
    std::vector<QPointF> _circles;
    double _radius = 0;
};

// The present bars from `from` to `to` handed to `lay` a run of one colour at
// a time, each bar made into its item by `item`; the colour is looked up
// again only where the palette key changes.
template <typename Item, typename MakeItem, typename Lay>
void panePaintColourRuns(const NativeCompanyPlot& plot, qsizetype from, qsizetype to, MakeItem&& item, Lay&& lay)
{
    const std::vector<double>& values = plot.values();
    std::vector<Item> items;
    items.reserve(std::size_t(std::max<qsizetype>(to - from, 0)));
    int key = -2;
    QColor colour;
    for (qsizetype k = from; k < to; ++k) {
        const double value = values[std::size_t(k)];
        if (!panePaintPresent(value))
            continue;
        if (const int at = plot.colorKeyAt(k); at != key) {
            key = at;
            const QColor next = plot.colorAt(k);
            if (!items.empty() && next != colour) {
                lay(items, colour);
                items.clear();
            }
            colour = next;
        }
        items.push_back(item(k, value));
    }
    if (!items.empty())
        lay(items, colour);
}

// Columns never overlap: a run of one colour is filled as one path, so a
// dense pane costs one fill per colour change instead of one per bar.
void panePaintHistogram(QPainter& painter, const NativeCompanyPlot& plot, qsizetype from, qsizetype to,
    const NativeCompanyPaneFrame& frame, const PanePaintBarX& barX, const NativeCompanyPaneScale& scale, double y0,
    NativeCoverageLayer* cover)
{
    const double half = panePaintHistogramHalf * frame.barSpacing;
    const std::vector<double>& values = plot.values();
    if (cover) {
        panePaintColourRuns<QRectF>(
            plot, from, to,
            [&](qsizetype k, double value) {
                const double x = barX(k);
                const double y = scale.y(value);
                return QRectF(QPointF(x - half, std::min(y, y0)), QPointF(x + half, std::max(y, y0) + 0.5));
            },
            [cover](const std::vector<QRectF>& rects, const QColor& colour) {
                cover->columns(rects.data(), qsizetype(rects.size()), colour);
            });
        return;
    }
    PanePaintRun run(painter, cover);
    for (qsizetype k = from; k < to; ++k) {
        const double value = values[std::size_t(k)];
        if (!panePaintPresent(value))
            continue;
        const double x = barX(k);
        const double y = scale.y(value);
        run.rect(QRectF(QPointF(x - half, std::min(y, y0)), QPointF(x + half, std::max(y, y0) + 0.5)),
                 plot.colorAt(k));
    }
    run.flush();
}

// The pieces of one colour between two plots, from bar `first` to `last`:
// the neighbouring quadrilaterals share their edges, so together they are the
// polygon along A and back along B (a crossing makes it self-intersect, which
// the winding rule fills alike).
void panePaintFillRun(QPainter& painter, const NativeCompanyPlot& a, const NativeCompanyPlot& b, qsizetype first,
    qsizetype last, const QColor& colour, const PanePaintBarX& barX, const NativeCompanyPaneScale& scale,
    NativeCoverageLayer* cover)
{
    QPolygonF polygon;
    polygon.reserve(2 * (last - first + 1));
    for (qsizetype k = first; k <= last; ++k)
        polygon.append(QPointF(barX(k), scale.y(a.values()[std::size_t(k)])));
    for (qsizetype k = last; k >= first; --k)
        polygon.append(QPointF(barX(k), scale.y(b.values()[std::size_t(k)])));
    if (cover) {
        const qsizetype along = last - first + 1;
        std::vector<QPointF> under(polygon.crbegin(), polygon.crbegin() + along);
        cover->between(polygon.constData(), under.data(), along, colour);
        return;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawPolygon(polygon, Qt::WindingFill);
}

void panePaintFill(QPainter& painter, const NativeCompanyPane& pane, const NativeCompanyFill& fill, qsizetype from,
    qsizetype visibleEnd, const PanePaintBarX& barX, const NativeCompanyPaneScale& scale, NativeCoverageLayer* cover)
{
    const NativeCompanyPlot& a = pane.plots().at(fill.from);
    const NativeCompanyPlot& b = pane.plots().at(fill.to);
    const qsizetype to = std::min({qsizetype(a.values().size()), qsizetype(b.values().size()), visibleEnd + 1});
    QColor colour;
    qsizetype runFirst = -1;
    qsizetype runLast = -1;
    const auto flush = [&]() {
        if (runFirst >= 0)
            panePaintFillRun(painter, a, b, runFirst, runLast, colour, barX, scale, cover);
        runFirst = -1;
    };
    for (qsizetype k = std::max<qsizetype>(from, 1); k < to; ++k) {
        const double a0 = a.values()[std::size_t(k - 1)];
        const double a1 = a.values()[std::size_t(k)];
        const double b0 = b.values()[std::size_t(k - 1)];
        const double b1 = b.values()[std::size_t(k)];
        if (!panePaintPresent(a0) || !panePaintPresent(a1) || !panePaintPresent(b0) || !panePaintPresent(b1)) {
            flush();
            continue;
        }
        const QColor piece = nativeCompanyFillColor(pane, fill, k);
        if (piece.alpha() == 0) {
            flush();
            continue;
        }
        // A piece continues the run only when it shares the run's last edge.
        if (runFirst < 0 || piece != colour || runLast != k - 1) {
            flush();
            colour = piece;
            runFirst = k - 1;
        }
        runLast = k;
    }
    flush();
}

// Hands each stroke of nativeCompanyLinePaths() to `take` as its first and
// last bar and its colour: a stroke runs over neighbouring present bars of
// one colour and shares its last bar with the next where the colour changes;
// a lone value makes none.
template <typename Take>
void panePaintStrokeRanges(const NativeCompanyPlot& plot, qsizetype from, qsizetype to, bool fillTarget, Take&& take)
{
    const std::vector<double>& values = plot.values();
    from = std::max<qsizetype>(from, 0);
    to = std::min(to, qsizetype(values.size()));
    qsizetype strokeFirst = -1; // none
    QColor strokeColour;
    // Ends the current stroke at bar `last`.
    const auto end = [&](qsizetype last) {
        if (strokeFirst >= 0)
            take(strokeFirst, last, strokeColour);
        strokeFirst = -1;
    };
    qsizetype previous = -1; // none
    // The colour of the last present bar, looked up again only where the
    // palette key changes.
    int key = -2;
    QColor colour;
    for (qsizetype k = from; k < to; ++k) {
        if (!panePaintPresent(values[std::size_t(k)])) {
            end(previous);
            previous = -1;
            continue;
        }
        const int at = plot.colorKeyAt(k);
        const bool changed = at != key;
        if (changed) {
            key = at;
            colour = plot.colorAt(k);
            if (fillTarget)
                colour = panePaintScaled(colour, panePaintFillTargetAlpha);
        }
        // With the key unchanged the colour is the current stroke's.
        if (previous >= 0 && (strokeFirst < 0 || (changed && strokeColour != colour))) {
            end(previous);
            strokeColour = colour;
            strokeFirst = previous;
        }
        previous = k;
    }
    end(previous);
}

// The same strokes as their colour and bars, in one reused buffer: a palette
// changing every few bars makes hundreds of strokes a paint.
template <typename Stroke>
void panePaintStrokes(const NativeCompanyPlot& plot, qsizetype from, qsizetype to, bool fillTarget, Stroke&& stroke)
{
    std::vector<qsizetype> bars;
    panePaintStrokeRanges(plot, from, to, fillTarget, [&](qsizetype first, qsizetype last, const QColor& colour) {
        bars.resize(std::size_t(last - first + 1));
        std::iota(bars.begin(), bars.end(), first);
        stroke(colour, bars);
    });
}

// Bars' points from their x and values, in a function of its own: inside the
// pane's paint the scale's numbers would be read from the stack for every bar.
// Two bars to a register, each number worked out as scale.y() does it.
Q_NEVER_INLINE void panePaintPlaceBars(
    const double* values, const double* xs, qsizetype count, const NativeCompanyPaneScale scale, QPointF* points)
{
    qsizetype i = 0;
#ifdef __SSE2__
    const __m128d top = _mm_set1_pd(scale.top);
    const __m128d span = _mm_set1_pd(scale.span());
    const __m128d height = _mm_set1_pd(scale.valueHeight());
    const __m128d valueTop = _mm_set1_pd(NativeCompanyPaneScale::valueTop);
    double* const out = reinterpret_cast<double*>(points);
    for (; i + 2 <= count; i += 2) {
        const __m128d y
            = _mm_add_pd(_mm_mul_pd(_mm_div_pd(_mm_sub_pd(top, _mm_loadu_pd(values + i)), span), height), valueTop);
        const __m128d x = _mm_loadu_pd(xs + i);
        _mm_storeu_pd(out + 2 * i, _mm_unpacklo_pd(x, y));
        _mm_storeu_pd(out + 2 * i + 2, _mm_unpackhi_pd(x, y));
    }
#endif
    for (; i < count; ++i) {
        points[i].rx() = xs[i];
        points[i].ry() = scale.y(values[i]);
    }
}

// The strokes of panePaintStrokes() handed to the layer at once, over one
// point a bar: neighbouring strokes share the bar where the colour changes,
// so a bar is placed once however often the palette turns, and the bars are
// placed in a loop of their own, with nothing to wait on between them.
void panePaintCoveredLine(const NativeCompanyPlot& plot, qsizetype from, qsizetype to, bool fillTarget,
    const PanePaintBarX& barX, const NativeCompanyPaneScale& scale, NativeCoverageLayer& cover,
    std::vector<QPointF>& points)
{
    const std::vector<double>& values = plot.values();
    from = std::max<qsizetype>(from, 0);
    to = std::min(to, qsizetype(values.size()));
    if (from >= to)
        return;
    // A gap's point is never part of a stroke. Each number is written on
    // its own: a point made whole first goes through the stack, and is read
    // back as one before its two halves have landed.
    if (points.size() < std::size_t(to - from))
        points.resize(std::size_t(to - from));
    if (const double* xs = barX.row(from, to)) {
        panePaintPlaceBars(values.data() + from, xs, to - from, scale, points.data());
    } else {
        QPointF* const place = points.data() - from;
        for (qsizetype k = from; k < to; ++k) {
            place[k].rx() = barX(k);
            place[k].ry() = scale.y(values[std::size_t(k)]);
        }
    }
    std::vector<NativeCoverageLayer::Stroke> strokes;
    panePaintStrokeRanges(plot, from, to, fillTarget, [&](qsizetype first, qsizetype last, const QColor& colour) {
        if (colour.alpha() != 0)
            strokes.push_back({ first - from, last - first + 1, colour });
    });
    // Laid into the image as it is swept: a palette changing every few bars
    // would otherwise cost a mask pass per colour run.
    cover.polylines(points.data(), to - from, strokes.data(), qsizetype(strokes.size()), plot.width());
}

void panePaintLine(QPainter& painter, const NativeCompanyPlot& plot, qsizetype from, qsizetype to, bool fillTarget,
    const PanePaintBarX& barX, const NativeCompanyPaneScale& scale, NativeCoverageLayer* cover,
    std::vector<QPointF>& points)
{
    if (cover) {
        panePaintCoveredLine(plot, from, to, fillTarget, barX, scale, *cover, points);
        return;
    }
    const std::vector<double>& values = plot.values();
    painter.setBrush(Qt::NoBrush);
    panePaintStrokes(plot, from, to, fillTarget, [&](const QColor& colour, const std::vector<qsizetype>& bars) {
        if (colour.alpha() == 0)
            return;
        points.clear();
        for (const qsizetype k : bars)
            points.emplace_back(barX(k), scale.y(values[std::size_t(k)]));
        const qsizetype count = qsizetype(points.size());
        painter.setPen(QPen(colour, plot.width(), Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
        // Stroked in runs of a few dozen points that share their end points:
        // the outline of one long polyline costs the rasteriser far more than
        // its length (it splits the pane into ever smaller bands and walks
        // ever longer cell lists), while a run boundary only leaves out one
        // join out of 32.
        for (qsizetype from = 0; from + 1 < count; from += panePaintStrokeRun)
            painter.drawPolyline(points.data() + from, int(std::min<qsizetype>(panePaintStrokeRun + 1, count - from)));
    });
}

// One path per run of one colour: a dense series is a few fills, not one per
// bar.
void panePaintCircles(QPainter& painter, const NativeCompanyPlot& plot, qsizetype from, qsizetype to,
    const NativeCompanyPaneFrame& frame, const PanePaintBarX& barX, const NativeCompanyPaneScale& scale,
    NativeCoverageLayer* cover)
{
    const double radius = std::max(2.0, std::min(plot.width(), 0.45 * frame.barSpacing + 1.5));
    const auto centre = [&](qsizetype k, double value) { return QPointF(barX(k), scale.y(value)); };
    if (cover) {
        panePaintColourRuns<QPointF>(
            plot, from, to, centre, [cover, radius](const std::vector<QPointF>& centres, const QColor& colour) {
                cover->circles(centres.data(), qsizetype(centres.size()), radius, colour);
            });
        return;
    }
    PanePaintRun run(painter, cover);
    panePaintColourRuns<QPointF>(
        plot, from, to, centre, [&run, radius](const std::vector<QPointF>& centres, const QColor& colour) {
            for (const QPointF& at : centres)
                run.circle(at, radius, colour);
        });
    run.flush();
}

void panePaintTicks(QPainter& painter, const NativeCompanyPaneFrame& frame, const NativeCompanyPaneScale& scale,
                    const std::vector<NativeChartAxisBadge>& badges)
{
    const NativeCompanyPaneTicks ticks = nativeCompanyPaneTicks(scale.bottom, scale.top);
    const double size = frame.textSize;
    const double height = frame.size.height();
    for (const double value : ticks.values) {
        const double y = scale.y(value);
        if (y < size * 0.6 + panePaintTop || y > height - size)
            continue;
        const bool nearBadge = std::any_of(badges.cbegin(), badges.cend(), [y, size](const NativeChartAxisBadge& b) {
            return std::abs(b.y - y) < 1.5 * size;
        });
        if (nearBadge)
            continue;
        // Adding 0 turns a −0 into 0, so the middle tick never reads "-0".
        panePaintLabel(painter, QString::number(value + 0.0, 'f', ticks.decimals),
                       QPointF(frame.axisX + 6, y - size * 0.6), frame.ink, size, frame.axisWidth - 8);
    }
}

void panePaintBody(QPainter& painter, const NativeCompanyPane& pane, const NativeCompanyPaneFrame& frame)
{
    const double height = frame.size.height();
    const double width = std::max(frame.plotWidth, 1.0);
    painter.fillRect(QRectF(QPointF(0, 0), frame.size), frame.background);
    QColor separator(0x9E, 0x9E, 0x9E);
    separator.setAlphaF(panePaintSeparatorAlpha);
    chart_terminal::drawChartLevelInPieces(painter, 0, 0, frame.size.width(), separator, 0);

    painter.translate(frame.plotLeft, 0);
    if (frame.showTitles)
        panePaintLabel(painter, pane.name(), QPointF(8, 4), frame.ink, panePaintTitleSize, width - 16);

    const std::optional<NativeCompanyPaneScale> found = nativeCompanyPaneScale(pane, frame.first, frame.end, height);
    if (!found || !(frame.barSpacing > 0) || !std::isfinite(frame.barSpacing) || !frame.xIndex)
        return;
    const NativeCompanyPaneScale& scale = *found;

    std::vector<NativeChartAxisBadge> badges;
    if (frame.showScaleValues)
        badges = nativeCompanyPaneBadges(pane, frame.end, scale);
    panePaintTicks(painter, frame, scale, badges);

    painter.save();
    const QRectF clip(QPointF(0, panePaintClipTop), QPointF(width, std::max(height, panePaintClipTop)));
    painter.setClipRect(clip);
    painter.setRenderHint(QPainter::Antialiasing);
    std::optional<NativeCoverageLayer> cover;
    bool coverTried = false;
    const auto covered = [&]() -> NativeCoverageLayer* {
        if (!coverTried)
            cover = NativeCoverageLayer::onto(painter, clip);
        coverTried = true;
        return cover ? &*cover : nullptr;
    };
    panePaintBands(painter, pane, scale, width);
    const double y0 = scale.y(0);
    if (scale.bottom < 0 && 0 < scale.top) {
        QColor zero = frame.ink;
        zero.setAlphaF(panePaintZeroAlpha);
        chart_terminal::drawChartLevelInPieces(painter, y0, 0, width, zero, panePaintZeroWidth);
    }

    const qsizetype from = std::max<qsizetype>(frame.first - 1, 0);
    const QList<NativeCompanyPlot>& plots = pane.plots();
    // Fills reach one bar before the first drawn.
    const PanePaintBarX barX(frame, from - 1, frame.end + 1);
    const auto endOf = [&frame](const NativeCompanyPlot& plot) {
        return std::min(qsizetype(plot.values().size()), frame.end + 1);
    };
    for (const NativeCompanyPlot& plot : plots) {
        if (plot.style() == NativeCompanyPlotStyle::area)
            panePaintAreas(painter, plot, from, endOf(plot), barX, scale, y0, covered());
    }
    for (const NativeCompanyPlot& plot : plots) {
        if (plot.style() == NativeCompanyPlotStyle::histogram)
            panePaintHistogram(painter, plot, from, endOf(plot), frame, barX, scale, y0, covered());
    }
    for (const NativeCompanyFill& fill : pane.fills()) {
        if (fill.from >= 0 && fill.from < plots.size() && fill.to >= 0 && fill.to < plots.size())
            panePaintFill(painter, pane, fill, from, frame.end, barX, scale, covered());
    }
    // Scratch of the line plots, one after another.
    std::vector<QPointF> linePoints;
    for (qsizetype i = 0; i < plots.size(); ++i) {
        if (plots.at(i).style() == NativeCompanyPlotStyle::line)
            panePaintLine(painter, plots.at(i), from, endOf(plots.at(i)), panePaintIsFillTarget(pane, int(i)), barX,
                scale, covered(), linePoints);
    }
    for (const NativeCompanyPlot& plot : plots) {
        if (plot.style() == NativeCompanyPlotStyle::circles)
            panePaintCircles(painter, plot, from, endOf(plot), frame, barX, scale, covered());
    }
    if (cover)
        cover->paint(painter);
    painter.restore();

    if (!badges.empty())
        paintNativeChartAxisBadges(painter, badges, frame.noOverlappingLabels, frame.textSize, height,
                                   frame.axisWidth, frame.axisX);
}

} // namespace

std::optional<NativeCompanyPaneScale> nativeCompanyPaneScale(const NativeCompanyPane& pane, qsizetype first,
                                                             qsizetype end, double paneHeight)
{
    double lowest = std::numeric_limits<double>::infinity();
    double highest = -std::numeric_limits<double>::infinity();
    for (const NativeCompanyPlot& plot : pane.plots()) {
        const std::vector<double>& values = plot.values();
        const qsizetype to = std::min(end, qsizetype(values.size()));
        for (qsizetype k = std::max<qsizetype>(first, 0); k < to; ++k) {
            const double value = values[std::size_t(k)];
            if (!panePaintPresent(value))
                continue;
            lowest = std::min(lowest, value);
            highest = std::max(highest, value);
        }
        if (plot.style() == NativeCompanyPlotStyle::histogram || plot.style() == NativeCompanyPlotStyle::area) {
            lowest = std::min(lowest, 0.0);
            highest = std::max(highest, 0.0);
        }
    }
    if (!std::isfinite(lowest) || !std::isfinite(highest))
        return std::nullopt;
    for (const NativeCompanyBand& band : pane.bands()) {
        lowest = std::min(lowest, band.value);
        highest = std::max(highest, band.value);
    }
    const double margin = std::max((highest - lowest) * 0.05, 0.01);
    NativeCompanyPaneScale scale{lowest - margin, highest + margin, paneHeight};
    // Values near the end of the double range could overflow the padding.
    if (!std::isfinite(scale.bottom) || !std::isfinite(scale.top) || !std::isfinite(scale.span())
        || !(scale.span() > 0))
        return std::nullopt;
    return scale;
}

NativeCompanyPaneTicks nativeCompanyPaneTicks(double bottom, double top)
{
    NativeCompanyPaneTicks ticks;
    const double raw = (top - bottom) / 4;
    if (!(raw > 0) || !std::isfinite(raw))
        return ticks;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double n = raw / magnitude;
    const double step = magnitude * (n <= 1 ? 1 : n <= 2 ? 2 : n <= 5 ? 5 : 10);
    if (!(step > 0) || !std::isfinite(step))
        return ticks;
    ticks.step = step;
    ticks.decimals = step < 1 ? 1 : 0;
    // Far from 0 a small step can vanish in rounding (1e17 + 5 is 1e17): the
    // walk ends where it would stand still, and after a bounded count.
    for (double v = std::ceil(bottom / step) * step; v <= top && int(ticks.values.size()) < panePaintTickLimit;) {
        ticks.values.push_back(v);
        const double next = v + step;
        if (!(next > v))
            break;
        v = next;
    }
    return ticks;
}

std::vector<NativeChartAxisBadge> nativeCompanyPaneBadges(const NativeCompanyPane& pane, qsizetype end,
                                                          const NativeCompanyPaneScale& scale)
{
    std::vector<NativeChartAxisBadge> badges;
    for (const NativeCompanyPlot& plot : pane.plots()) {
        if (plot.style() != NativeCompanyPlotStyle::line)
            continue;
        const qsizetype last = std::min(end, qsizetype(plot.values().size())) - 1;
        if (last < 0)
            continue;
        const double value = plot.values()[std::size_t(last)];
        QColor colour = plot.colorAt(last);
        if (!panePaintPresent(value) || colour.alpha() == 0)
            continue;
        colour.setAlpha(255);
        badges.push_back(NativeChartAxisBadge{plot.id(), scale.y(value), {QString::number(value, 'f', 2)}, colour, 0});
    }
    return badges;
}

std::vector<NativeCompanyLinePath> nativeCompanyLinePaths(const NativeCompanyPlot& plot, qsizetype from, qsizetype to,
                                                          bool fillTarget)
{
    std::vector<NativeCompanyLinePath> paths;
    panePaintStrokes(plot, from, to, fillTarget, [&paths](const QColor& colour, const std::vector<qsizetype>& bars) {
        paths.push_back(NativeCompanyLinePath { colour, bars });
    });
    return paths;
}

QColor nativeCompanyFillColor(const NativeCompanyPane& pane, const NativeCompanyFill& fill, qsizetype bar)
{
    if (fill.from < 0 || fill.from >= pane.plots().size())
        return fill.color;
    const NativeCompanyPlot& from = pane.plots().at(fill.from);
    const std::optional<std::vector<qint16>>& indexes = from.colorIndexes();
    if (!indexes || bar < 0 || bar >= qsizetype(indexes->size()))
        return fill.color;
    const qint16 index = (*indexes)[std::size_t(bar)];
    if (index < 0)
        return fill.color;
    return panePaintScaled(from.colorAt(bar), index % 2 == 1 ? panePaintOddPaletteAlpha : panePaintEvenPaletteAlpha);
}

void paintNativeCompanyPane(QPainter& painter, const NativeCompanyPane& pane, const NativeCompanyPaneFrame& frame)
{
    painter.save();
    try {
        panePaintBody(painter, pane, frame);
    } catch (const std::exception&) {
        // A paint never fails: what could not be drawn stays undrawn.
    }
    painter.restore();
}

} // namespace velk::ui
