#pragma once

// The crosshair of the main chart pane: a vertical and a horizontal line
// through the pointer, the price at the pointer on the price axis and its date
// and time on the time axis, painted on a layer of its own above the scene.
//
// Model, renderer and view are apart: NativeCrosshairConfig is the painter's
// immutable input, NativeCrosshair paints it (keeping its own geometry cache,
// so a pointer move reuses the geometry of the last paint), and
// NativeCrosshairLayer is the thin widget that stacks it over the scene,
// repaints it when the pointer or the camera moves, and never takes pointer
// input.

#include "workspace/core/native_chart/documents/appearance.h"
#include "workspace/core/native_chart/series/chart.h"
#include "workspace/ui/native_chart_appearance_painter/native_chart_appearance_painter.h"
#include "workspace/ui/native_chart_candidate/scene/native_chart_geometry.h"
#include "workspace/ui/native_chart_candidate/scene/native_notifier_link.h"

#include <QColor>
#include <QMetaObject>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QPainter;

namespace velk::ui {

class NativeView;

// The point under the pointer in plot coordinates of the main pane, none
// while the pointer is away. The chart view owns it and sets it on hover,
// long press and drag moves.
class NativeCrosshairPoint : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const std::optional<QPointF>& point() const { return _point; }
    // Notifies when the point changes.
    void setPoint(std::optional<QPointF> point);

Q_SIGNALS:
    void changed();

private:
    std::optional<QPointF> _point;
};

struct NativeCrosshairConfig {
    QPointer<NativeCrosshairPoint> crosshair;
    // The application's dark mode, before the appearance resolves it.
    bool dark = false;
    // Compared by identity when a painter replaces another.
    std::shared_ptr<const workspace::NativeChartAppearance> appearance;
    workspace::BarList bars;
    QPointer<NativeView> view;
    int precision = 3;
};

// Everything one crosshair frame draws, in plot coordinates.
struct NativeCrosshairFrame {
    double plotLeft = 0;
    double plotWidth = 0;
    double plotHeight = 0;
    QPointF point;
    QColor color;
    NativeChartLineStyle style = NativeChartLineStyle::solid;
    double width = 1;
    QString priceText;
    QRectF priceRect;
    QString timeText;
    QRectF timeRect;
    // The chart's own dark flag, which picks the label colours.
    bool chartDark = false;
    double textSize = 12;
};

class NativeCrosshair {
public:
    explicit NativeCrosshair(NativeCrosshairConfig config);

    const NativeCrosshairConfig& config() const { return _config; }

    // The frame for a pane of `size`; none without a point, with the
    // appearance's crosshair off, without bars or camera, or for a point
    // outside the plot (its right and bottom edges still inside). Throws the
    // geometry's errors, ChartFormatError "Unknown chart line style.", the
    // time zone's and the time and date texts' errors.
    std::optional<NativeCrosshairFrame> frame(QSizeF size);
    // Draws a frame; never fails.
    static void draw(QPainter& painter, const NativeCrosshairFrame& frame);
    // frame() then draw(); throws what frame() throws, before drawing.
    void paint(QPainter& painter, QSizeF size);

    // One label: a rounded box (#D8E0EF on dark charts, #263449 on light
    // ones) with one line of text (#131722 or white) cut with "…".
    static void paintLabel(QPainter& painter, const QString& text, const QRectF& rect, bool chartDark,
                           double textSize);

    // Whether a painter that replaces `old` must repaint at once: another
    // dark flag, appearance object or bar list.
    bool shouldRepaint(const NativeCrosshair& old) const;

private:
    NativeCrosshairConfig _config;
    NativeGeometryCache _cache;
};

// The crosshair's own layer: transparent for pointer input, repainted when
// its point or its camera notifies. A paint that fails (a candle priced
// beyond what the chart can show, an unusable zone) leaves the layer blank
// for that frame instead of reaching the event loop.
class NativeCrosshairLayer : public QWidget {
    Q_OBJECT
public:
    explicit NativeCrosshairLayer(QWidget* parent = nullptr);

    // Replaces the painter; repaints when there was none or when the new one
    // says so (NativeCrosshair::shouldRepaint).
    void setCrosshair(std::unique_ptr<NativeCrosshair> crosshair);
    const NativeCrosshair* crosshair() const { return _crosshair.get(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void connectSources();

    std::unique_ptr<NativeCrosshair> _crosshair;
    NativeNotifierLink _pointLink;
    NativeNotifierLink _viewLink;
};

} // namespace velk::ui
