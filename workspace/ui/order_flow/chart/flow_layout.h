#pragma once

// The frame geometry of one order-flow chart pane, and the width and time
// rules that fix its bar width and right edge. Every painter of the chart maps
// times and prices through a FlowLayout; all of it is pure arithmetic on its
// inputs.

#include "workspace/core/order_flow/series.h"
#include "workspace/core/order_flow/strong_levels.h"

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>
#include <vector>

namespace velk::order_flow {

class FlowSettings;

struct FlowLayout {
    // The price axis right of the plot and the time axis under it.
    static constexpr double axisWidth = 64;
    static constexpr double timeAxisHeight = 18;

    QSizeF size;
    QRectF plot;
    // The per-bar statistics band under the time axis (empty when none).
    QRectF footer;
    FlowViewport viewport;
    double low = 0;
    double high = 0;
    double depthWidth = 0;
    // The series' bars with leftAt − timeframe ≤ t < rightAt + timeframe.
    std::vector<FlowBarPtr> bars;

    static double plotWidthOf(double paneWidth);
    static double footerHeightOf(bool secondary, double paneHeight, double barWidth);

    static FlowLayout compute(bool secondary, bool fixedRows, const std::vector<double>& extraPrices, qint64 rightAt,
                              const FlowSeries& series, const FlowSettings& settings, double barWidth,
                              double depthWidth, double offset, double scale, QSizeF size,
                              const std::vector<FlowStrongLevel>& strongLevels);

    double y(double price) const;
    double priceAt(double y) const;
    // The time under x, a real number.
    double timeAt(double x) const;
};

// What sets a pane apart from the others: an extra pane's own mode and a
// linked pane's range.
struct FlowPaneKind {
    bool secondary = false;
    std::optional<QString> mode;
    std::optional<double> linkedFrom;
    std::optional<double> linkedTo;

    // The pane's mode, else the settings' chart mode.
    QString modeOf(const FlowSettings& settings) const;
    bool linked() const { return linkedFrom && linkedTo; }
};

double flowBarWidth(const FlowPaneKind& pane, const FlowSettings& settings, double plotWidth);
double flowDepthWidth(const FlowPaneKind& pane, const FlowSettings& settings, double plotWidth);
double flowLiveGap(const FlowPaneKind& pane, const FlowSettings& settings, double plotWidth);
// The series' timeframe, the settings' while the series has none.
qint64 flowTimeframe(const FlowSeries& series, const FlowSettings& settings);
// The right-edge time of the live view: the newest bar (or the message's
// "at" floored to the timeframe) plus the live gap in whole slots (1 … 60),
// plus one empty slot.
qint64 flowLiveRightAt(const FlowPaneKind& pane, const FlowSettings& settings, const FlowSeries& series,
                       std::optional<qint64> messageAt, double barWidth, double plotWidth);
// A linked pane's end, else the viewed time, else the live right edge.
qint64 flowRightAt(const FlowPaneKind& pane, const FlowSettings& settings, const FlowSeries& series,
                   std::optional<qint64> messageAt, std::optional<qint64> viewedAt, double barWidth,
                   double plotWidth);

} // namespace velk::order_flow
