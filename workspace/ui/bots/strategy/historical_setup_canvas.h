#pragma once

// One historical trade of a strategy test as a read-only chart: the candles
// around the trade with its entry, stop and target, to pan, zoom and inspect.
// It places no orders and reads nothing: everything comes from the setup
// object (the service's review of the trade with "instrument" and "name").

#include "workspace/core/models/json.h"
#include "workspace/core/native_chart/series/chart.h"
#include "workspace/ui/chart_painter/chart_geometry.h"

#include <QImage>
#include <QPointF>
#include <QSize>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace velk::ui {

class HistoricalSetupChart;

class HistoricalSetupCanvas final : public QWidget {
    Q_OBJECT
public:
    static constexpr double minimumVisible = 15;
    static constexpr double wheelRate = 0.0015;

    HistoricalSetupCanvas(Json setup, bool dark, QWidget* parent = nullptr);
    ~HistoricalSetupCanvas() override;

    const Json& setup() const { return _setup; }
    const workspace::BarList& bars() const { return _bars; }
    bool dark() const { return _dark; }
    double visible() const { return _visible; }
    double offset() const { return _offset; }
    const std::optional<chart_terminal::PriceRange>& priceWindow() const { return _prices; }
    bool focusPending() const { return _focusPending; }
    const std::optional<QPointF>& crosshair() const { return _crosshair; }
    // The price precision of the setup's instrument.
    int precision() const;

    // A focus time in epoch seconds (0 for anything but a number), rounded to
    // the nearest UTC midnight on a daily setup as its candles are.
    double time(const Json& value) const;

    // The geometry of the chart at `size` for the current view.
    chart_terminal::ChartGeometry geometry(QSizeF size) const;
    // The chart as painted at `size`.
    QImage renderChart(QSize size) const;
    // The chart area (none without candles).
    QWidget* chart() const;

    // Asks for the setup's span and window at the next layout.
    void focusSetup();

    // The view operations of the chart's gestures, on a chart of `size`.
    void scrollBy(double dy, QSizeF size);
    void tap(QPointF point);
    void gestureStart(QPointF focal, QSizeF size);
    void gestureUpdate(QPointF focal, double scale, QSizeF size);
    // Runs a pending focus for a chart of `size`.
    void layoutChart(QSizeF size);

private:
    double maximumVisible() const;
    void changed();

    Json _setup;
    bool _dark;
    workspace::BarList _bars;
    double _visible = 100;
    double _offset = 0;
    struct GestureStart {
        double visible = 100;
        double offset = 0;
        QPointF focal;
        double slotWidth = 1;
        chart_terminal::PriceRange prices{0, 1};
        bool onPriceAxis = false;
    } _start;
    std::optional<chart_terminal::PriceRange> _prices;
    bool _focusPending = true;
    std::optional<QPointF> _crosshair;
    HistoricalSetupChart* _chart = nullptr;
};

} // namespace velk::ui
