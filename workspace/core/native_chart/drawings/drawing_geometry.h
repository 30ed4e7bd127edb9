#pragma once

// The drawing kit of the Fibonacci, channel, pitchfork, Gann, sector,
// pattern and forecast projections: screen points in, primitives out, in
// painting order. One kit per projection call.

#include "workspace/core/native_chart/drawings/drawing_projection.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <QStringView>

#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>

namespace velk::workspace {

class NativeGeometry {
public:
    NativeGeometry(const NativeDrawing& drawing, const NativeDrawingViewport& viewport)
        : _drawing(drawing)
        , _viewport(viewport)
    {
    }

    const NativeDrawing& drawing() const { return _drawing; }
    const NativeDrawingViewport& viewport() const { return _viewport; }
    const NativePrimitives& primitives() const { return _primitives; }
    // For the few primitives a projection builds itself (bands in front).
    NativePrimitives& primitives() { return _primitives; }

    void line(QPointF a, QPointF b, std::optional<bool> dashed = std::nullopt,
              std::optional<double> opacity = std::nullopt);
    void path(QList<QPointF> points, std::optional<double> opacity = std::nullopt);
    // Filled exactly when the drawing shows its background.
    void polygon(QList<QPointF> points, std::optional<QString> tone = std::nullopt);
    static QPointF mix(QPointF a, QPointF b, double t) { return a + (b - a) * t; }
    // The chart's price text, or 3 decimals (6 below 1).
    QString price(double value) const;
    // |numerator / denominator| with 3 decimals; "n/a" for a denominator near 0.
    static QString ratio(double numerator, double denominator);
    // A dashed guide with its ratio text, only when the drawing shows ratios.
    void ratioGuide(QPointF a, QPointF b, const QString& text);
    // A text whose box starts at `point`; nothing for an empty text.
    void label(QPointF point, const QString& text, std::optional<double> scale = std::nullopt,
               std::optional<QString> tone = std::nullopt);
    // A background box with the text inside; nothing for an empty text.
    void boxLabel(QPointF point, const QString& text, std::optional<QString> tone = std::nullopt);
    // The two strokes of an arrowhead at b for the direction a to b.
    void arrowHead(QPointF a, QPointF b);
    // A line from a through b to the plot's edge; nothing when it points away.
    void ray(QPointF a, QPointF b);
    // The segment's ends extended to the plot edges as asked (by default as
    // the drawing extends).
    std::pair<QPointF, QPointF> extended(QPointF a, QPointF b, std::optional<bool> left = std::nullopt,
                                         std::optional<bool> right = std::nullopt) const;

private:
    QSizeF measure(const QString& text, double size, bool utf16Units) const;

    const NativeDrawing& _drawing;
    const NativeDrawingViewport& _viewport;
    NativePrimitives _primitives;
};

// Whether `tool` is one of `ids`.
bool nativeToolIn(QStringView tool, std::initializer_list<std::u16string_view> ids);
// Throws ChartArgumentError "<tool> needs <needed> anchors" when fewer points
// than that are given.
void requireNativeAnchors(const NativeDrawing& drawing, const QList<QPointF>& points, int needed);

} // namespace velk::workspace
