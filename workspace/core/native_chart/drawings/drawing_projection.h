#pragma once

// Projection of a stored drawing into screen primitives for one chart pane:
// the viewport a pane describes itself with, the primitive the painter
// strokes and hit testing measures, and the dispatch over the tools.
// Screen points are plot pixels: x right from the plot's left edge, y down
// from its top edge. UI thread only.

#include "workspace/core/native_chart/drawings/drawings.h"
#include "workspace/core/native_chart/profiles/volume_drawing.h"
#include "workspace/core/native_chart/series/chart.h"

#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

namespace velk::workspace {

class NativeVolumeDrawingCache;

// Everything the mapping from (time, price) to pixels depends on; a pane's
// chart geometry fills it, and equal keys mean equal mappings.
struct NativeChartLayoutKey {
    double firstIndex = 0;
    double visibleBars = 0;
    double barSeconds = 0;
    double plotWidth = 0;
    double plotHeight = 0;
    int scaleMode = 0;
    bool inverted = false;
    double logUnit = 0;
    std::optional<double> referencePrice;
    double lowerBound = 0;
    double upperBound = 0;
    qsizetype barCount = 0;
    double firstBarTime = 0;
    double lastBarTime = 0;

    friend bool operator==(const NativeChartLayoutKey&, const NativeChartLayoutKey&) = default;
};

// One chart bar as forecast scoring sees it.
struct NativeForecastBar {
    double openTime = 0;
    double closeTime = 0;
    double high = 0;
    double low = 0;
    double close = 0;

    // All five finite, open before close, low ≤ close ≤ high.
    bool isValid() const;
};

struct NativeDrawingViewportFields {
    std::optional<NativeChartLayoutKey> layoutKey;
    double width = 0;
    double height = 0;
    std::function<double(double)> timeToX;
    std::function<double(double)> priceToY;
    // The laid-out size of a drawing text at a text size; estimated without it.
    std::function<QSizeF(const QString&, double)> measureText;
    // A price at the chart's precision; fixed decimals without it.
    std::function<QString(double)> formatPrice;
    BarList bars;
    // The chart view's cache, which it owns; none without one.
    NativeVolumeDrawingCache* volumeCache = nullptr;
    QString dataKey;
    QList<NativeForecastBar> forecastBars;
    // The chart clock in epoch seconds.
    std::optional<double> now;
    std::optional<double> barIntervalSeconds;
    std::function<double(double)> barIndexAtTime;
    std::function<double(double)> timeAtBarIndex;
};

class NativeDrawingViewport {
public:
    explicit NativeDrawingViewport(NativeDrawingViewportFields fields)
        : _fields(std::move(fields))
    {
    }

    // Identity mappings (x = time, y = price): enough to learn whether a
    // drawing projects at all.
    static NativeDrawingViewport identity(double width, double height);

    const NativeDrawingViewportFields& fields() const { return _fields; }
    double width() const { return _fields.width; }
    double height() const { return _fields.height; }
    QPointF project(const NativeAnchor& anchor) const
    {
        return {_fields.timeToX(anchor.time()), _fields.priceToY(anchor.price())};
    }

private:
    NativeDrawingViewportFields _fields;
};

struct NativePrimitiveFields {
    // "line", "path", "polygon" or "text".
    QString kind;
    // For "text": the box's top-left corner, then top-left + measured size.
    QList<QPointF> points;
    QString text;
    double textSize = 14;
    bool fill = false;
    bool stroke = true;
    // "positive", "negative", "pending" or "muted" instead of the drawing colour.
    std::optional<QString> tone;
    std::optional<bool> dashed;
    std::optional<double> opacity;
    std::optional<double> fillOpacity;
    std::optional<QString> color;
    std::optional<double> lineWidth;
    std::optional<double> maxTextWidth;
    // "dotted" or "dashed"; none falls back to `dashed`.
    std::optional<QString> lineStyle;
};

// One thing to draw. Throws ChartArgumentError "Non-finite projected
// geometry" for a point that is infinite or not a number.
class NativePrimitive {
public:
    explicit NativePrimitive(NativePrimitiveFields fields);

    const NativePrimitiveFields& fields() const { return _fields; }
    const QString& kind() const { return _fields.kind; }
    const QList<QPointF>& points() const { return _fields.points; }
    const QString& text() const { return _fields.text; }
    double textSize() const { return _fields.textSize; }
    bool fill() const { return _fields.fill; }
    bool stroke() const { return _fields.stroke; }
    const std::optional<QString>& tone() const { return _fields.tone; }
    std::optional<double> opacity() const { return _fields.opacity; }

private:
    NativePrimitiveFields _fields;
};

using NativePrimitives = QList<NativePrimitive>;

// The drawing's tool has no projection.
class NativeDrawingUnavailable : public std::exception {
public:
    const char* what() const noexcept override { return "Drawing unavailable"; }
};

// The primitives of `drawing` in painting order. Throws ChartArgumentError
// ("Finite positive viewport required", "<tool> needs <n> anchors", "Non-
// finite projected geometry") or NativeDrawingUnavailable; never a part.
NativePrimitives projectNativeDrawing(const NativeDrawing& drawing, const NativeDrawingViewport& viewport);

// A freehand drawing's reduced screen stroke under one layout.
struct NativeStrokeLayout {
    NativeChartLayoutKey key;
    QList<QPointF> points;
    // Every anchor's screen point, and the indices of those the reduction
    // kept (none while the stroke lay off the plot): a later layout that
    // moves every anchor by one offset keeps the same ones.
    QList<QPointF> projected;
    std::optional<QList<qsizetype>> kept;
};

// All anchors of a freehand drawing on screen, culled, thinned and
// simplified; reused while the viewport's layout key stays equal, and the
// reduction reused while a new layout only moves the whole stroke (a pan at
// the same bar width and price range).
QList<QPointF> nativeStrokeLayout(const NativeDrawing& drawing, const NativeDrawingViewport& viewport);
// Empty when the stroke lies wholly off the plot (with `margin`); else the
// points at least 1.5 px apart, the last one always kept, simplified.
QList<QPointF> nativeStrokeOnScreen(const QList<QPointF>& points, double width, double height, double margin);
// Douglas–Peucker with a tolerance of 0.4 px.
QList<QPointF> simplifyNativeStroke(const QList<QPointF>& points);

// The shared steps of every tool projection: each appends to the primitive
// list of the projection in progress.
class NativeProjectionSteps {
public:
    NativeProjectionSteps(const NativeDrawing& drawing, const NativeDrawingViewport& viewport)
        : _drawing(drawing)
        , _viewport(viewport)
    {
    }
    // The steps keep references: a temporary drawing or viewport would be
    // gone before the first step reads it.
    NativeProjectionSteps(NativeDrawing&&, const NativeDrawingViewport&) = delete;
    NativeProjectionSteps(const NativeDrawing&, NativeDrawingViewport&&) = delete;
    NativeProjectionSteps(NativeDrawing&&, NativeDrawingViewport&&) = delete;

    const NativeDrawing& drawing() const { return _drawing; }
    const NativeDrawingViewport& viewport() const { return _viewport; }
    NativePrimitives& primitives() { return _primitives; }

    void add(NativePrimitiveFields fields);
    void line(QPointF a, QPointF b, std::optional<QString> tone = std::nullopt);
    void polygon(QList<QPointF> points, bool fill = true);
    // The text's size at the drawing's text size.
    QSizeF textMeasure(const QString& text) const;
    void text(QPointF origin, const QString& text);
    // A filled box around the text, with a pointer line and diamond towards
    // `pointer` and a folded top-right corner when asked.
    void labelBox(QPointF origin, const QString& text, std::optional<QPointF> pointer = std::nullopt,
                  bool folded = false);
    // The line through a and b clipped to the plot, extended to the edges on
    // the sides asked, with an arrowhead at its far visible end.
    void infinite(QPointF a, QPointF b, bool left = false, bool right = false, bool arrow = false);
    // The 64-point ellipse inscribed in the box with corners a and b, filled.
    void ellipse(QPointF a, QPointF b);
    // The price at the chart's precision, or with fixed decimals.
    QString priceText(double price) const;

    static QPointF mix(QPointF a, QPointF b, double t) { return a + (b - a) * t; }
    // "2 d 5 h", "1 h 1 min", "2 min 5 s", "0 s".
    static QString elapsedLabel(double seconds);

private:
    const NativeDrawing& _drawing;
    const NativeDrawingViewport& _viewport;
    NativePrimitives _primitives;
};

} // namespace velk::workspace
