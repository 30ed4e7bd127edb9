#pragma once

// The renderers of an order-flow chart pane. Each is a value made from the
// pane's frame model: painting is a pure function of it, and the repaint test
// says whether a new frame looks different from the one drawn before.

#include "workspace/ui/order_flow/chart/flow_frame.h"
#include "workspace/ui/order_flow/hover_time.h"

#include <QColor>
#include <QPointer>
#include <QRectF>
#include <QSize>
#include <QString>

#include <optional>
#include <vector>

class QPainter;

namespace velk::order_flow {

// The painters' colours for a theme and the member's buy and sell colours.
struct FlowColours {
    QColor background;
    QColor muted;
    QColor strong;
    QColor gold;
    QColor vwap;
    QColor buy;
    QColor sell;

    static FlowColours of(bool dark, qint64 buyColor, qint64 sellColor);
};

// `colour` with each of its four channels moved `share` of the way to opaque black's.
QColor flowTowardBlack(QColor colour, double share);

// One price tag at the right edge.
struct FlowTag {
    double y = 0;
    QString text;
    QColor fill;
    int priority = 0;
};

// The tags drawn, lowest priority first: each one keeps 13 px from every
// position taken before it (the last price's to begin with).
std::vector<FlowTag> flowPlaceTags(std::vector<FlowTag> tags, std::vector<double> taken);
// The price grid's step for a price range: 1, 2, 2.5, 5 or 10 × 10^k, at
// least an eighth of the range.
double flowPriceStep(double range);
// The time grid's step: the first of the fixed steps at least 90 px of time.
qint64 flowTimeStep(double barWidth, qint64 timeframe);
// The x ranges of runs of "unavailable" bars in view, from the stored bars.
std::vector<std::pair<double, double>> flowMissingRuns(const FlowSeries& series, const FlowViewport& viewport);
// Footprint cells carry numbers from 56 px bars whose rows are taller than the font.
bool flowNumbersReadable(double barWidth, double rowHeight, double fontSize);
// One bar of a column of rows drawn from the right or left edge: its top,
// height and length.
struct FlowRowBar {
    double top = 0;
    double height = 0;
    double length = 0;
    std::size_t row = 0; // index in the rows given
};
// Rows thinner than a pixel share pixel rows: of the rows whose floored top
// falls in one pixel row only the first is kept, unless a later one is longer
// (it is then drawn over it). Rows of a pixel or more pass unchanged. Rows
// come top-down or bottom-up as the caller walks them.
std::vector<FlowRowBar> flowPixelRows(const std::vector<FlowRowBar>& rows, double rowHeight);
// Of wall labels at these y (largest wall first), the ones placed: each keeps
// 17 px from every y placed before it.
std::vector<bool> flowWallLabelRows(const std::vector<double>& ys);
// "Bid wall  12.5 XAU" from 520 px plots, "Bid 12.5" below, the size alone in extra panes.
QString flowWallLabel(const FlowWall& wall, bool secondary, double plotWidth);
// One bar's point of the session VWAP: the middle of its slot, the VWAP and its deviation.
struct FlowVwapPoint {
    double x = 0;
    double vwap = 0;
    double deviation = 0;
};
// The VWAP in runs of one UTC day each; bars without a VWAP and "unavailable"
// bars are passed over without breaking a run.
std::vector<std::vector<FlowVwapPoint>> flowVwapRuns(const std::vector<FlowBarPtr>& bars, const FlowViewport& viewport);
// Where a large bubble's side label goes: right of the bubble unless that box
// passes `limit` or overlaps a placed box, else left of it; none when the
// chosen box overlaps a placed one or starts left of `plotLeft`. The kept box
// is added to `placed`.
std::optional<QRectF> flowPlaceSideLabel(QPointF centre, double radius, QSizeF label, double plotLeft, double limit,
                                         std::vector<QRectF>& placed);
// The heat legend needs a plot of 330 × 200 px and an image with a scale.
bool flowShowsHeatLegend(const QRectF& plot, const FlowHeatImage* heat);

class FlowPainter {
public:
    explicit FlowPainter(FlowFramePtr frame);

    const FlowFramePtr& frame() const { return _frame; }
    // Never throws: a frame that fails shows the background alone.
    void paint(QPainter& painter, QSize size) const;
    bool shouldRepaint(const FlowPainter& previous) const;

    static QColor background(bool dark);

    const QColor& buy() const { return _colours.buy; }
    const QColor& sell() const { return _colours.sell; }
    // The instrument's quantity step and tick size, 0.001 and 0.01 when unreadable.
    double step() const { return _step; }
    double _tick() const { return _tickSize; }

private:
    void _paint(QPainter& painter, QSize size) const;
    void _grid(QPainter& painter) const;
    void _missing(QPainter& painter) const;
    void _heatImage(QPainter& painter) const;
    void _heatLegend(QPainter& painter) const;
    void _collectTags() const;
    void _drawTags(QPainter& painter) const;
    void _lastPrice(QPainter& painter) const;
    void _footer(QPainter& painter) const;
    // The clamped last-price position, when the frame shows the last price.
    std::optional<double> _lastPriceY() const;

    // The layers of the bars, depth, bubbles, levels and hunt: their places
    // in the paint order are fixed here; they draw nothing yet.
    void _lastingWalls(QPainter&) const {}
    void _volumeProfile(QPainter&, bool /*heatDrawn*/) const {}
    void _sessionLevels(QPainter&) const {}
    void _profileLines(QPainter&) const {}
    void _strongLevels(QPainter&) const {}
    void _stopZones(QPainter&) const {}
    void _setupBoxes(QPainter&) const {}
    void _zones(QPainter&) const {}
    void _nakedPocs(QPainter&) const {}
    void _vwap(QPainter& painter) const;
    void _quotes(QPainter& painter) const;
    void _bar(QPainter& painter, const FlowBar& bar, qint64 rowStep, bool heatDrawn) const;
    void _candle(QPainter& painter, const FlowBar& bar, const QColor& colour, double cx, double width,
                 double opacity) const;
    void _footprint(QPainter& painter, const FlowBar& bar, qint64 rowStep, bool heatDrawn, const QColor& colour) const;
    void _depthBars(QPainter& painter) const;
    void _wallLines(QPainter& painter) const;
    void _bubbles(QPainter& painter) const;
    void _largeTrades(QPainter&) const {}
    void _shown(QPainter&) const {}
    void _huntLabels(QPainter&) const {}
    void _huntLegend(QPainter&) const {}
    void _sessionTags() const {}
    void _profileTags() const {}

    FlowFramePtr _frame;
    FlowColours _colours;
    double _step = 0.001;
    double _tickSize = 0.01;
    std::vector<FlowBarPtr> _visible;
    // Working lists, emptied before each use.
    mutable std::vector<FlowTag> _tags;
    mutable std::vector<QPointF> _largeCentres;

public:
    // The centres of the large bubbles of the last paint.
    const std::vector<QPointF>& largeCentres() const { return _largeCentres; }
};

// One entry of the crosshair's read-out.
struct FlowReadout {
    QString text;
    QColor colour;
};

// The crosshair over the main painting: the read-out of the hovered bar (or
// the newest), the lines and their labels, and the hint about the bubble or
// the resting depth under the pointer. It repaints when the hover time moves.
class FlowCrosshairPainter {
public:
    FlowCrosshairPainter(FlowFramePtr frame, const FlowHoverTime* crosshair)
        : _frame(std::move(frame)), _crosshair(crosshair)
    {
    }

    void paint(QPainter& painter, QSize size) const;
    // Besides this, every change of the hover time repaints.
    bool shouldRepaint(const FlowCrosshairPainter& previous) const;

    // All read-out entries, before the fit to the plot's width.
    std::vector<FlowReadout> readout() const;
    // The line about the bubble within 15 px of the pointer, else the resting depth there.
    std::optional<QString> hint() const;

private:
    std::optional<double> hovered() const;
    void _paint(QPainter& painter) const;

    FlowFramePtr _frame;
    QPointer<const FlowHoverTime> _crosshair;
};

} // namespace velk::order_flow
