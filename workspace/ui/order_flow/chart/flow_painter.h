#pragma once

// The renderers of an order-flow chart pane. Each is a value made from the
// pane's frame model: painting is a pure function of it, and the repaint test
// says whether a new frame looks different from the one drawn before.

#include "workspace/ui/order_flow/chart/flow_frame.h"
#include "workspace/ui/order_flow/hover_time.h"

#include <QColor>
#include <QLineF>
#include <QPointer>
#include <QRectF>
#include <QSize>
#include <QString>

#include <array>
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
    // The hunt texts' gold, darker on the light theme, and the hunt card's fill.
    QColor huntGold;
    QColor card;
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
// How heavy a lasting wall is against the threshold, 0 at 0.7 × and 1 from 2.2 ×.
double flowLastingStrength(double size, double threshold);
// The length over which a withdrawn lasting wall from x0 to x1 fades out.
double flowLastingFade(double x0, double x1);
// One naked POC: the bar it belongs to and its level (the middle of its row).
struct FlowNakedPoc {
    FlowBarPtr bar;
    double level = 0;
};
// The POCs of `bars` (in time order) that no later bar of the list reached,
// newest first, at most 30. The last bar, still forming in the live view, is
// never one of them, but it does touch the others.
std::vector<FlowNakedPoc> flowNakedPocs(const std::vector<FlowBarPtr>& bars, qint64 group);
// The caption box of the shown trade at `point`: centred over it, clamped
// across the plot, above it unless that would crowd the plot's top.
QRectF flowCaptionBox(QPointF point, double textWidth, const QRectF& plot);
// A chip for a text this wide at x (its right end with `right`), centred on
// the whole pixel row of y.
QRectF flowChipBox(double x, double y, double textWidth, bool right);
// One stacked-imbalance zone of the footprint, from `low` to `high`.
struct FlowImbalanceZone {
    qint64 at = 0;
    double low = 0;
    double high = 0;
    bool buy = false;
    bool operator==(const FlowImbalanceZone&) const = default;
};
// The zones of runs of stacked rows exactly `group` apart, in the order they
// close: each bar's buy side, then its sell side, rows as the bar holds them.
// A zone that a later priced bar of `bars` traded through is left out.
std::vector<FlowImbalanceZone> flowImbalanceZones(const std::vector<FlowBarPtr>& bars, qint64 group);
// A stop zone's bands from w to t along its whole-pixel line yL: the full
// band holding nearly all of its stops and the darker near half, above the
// line for stops above highs, below it otherwise.
struct FlowStopBand {
    QRectF full;
    QRectF half;
};
FlowStopBand flowStopBand(double yL, bool high, double w, double t, std::pair<double, double> depths);
// The hatch over a band: lines rising to the right at 45°, 7 px apart,
// starting one band height left of it; they are drawn clipped to the band.
std::vector<QLineF> flowHatch(const QRectF& band);
// A setup's right end: an ended one's at the right edge of its last bar,
// an open one's 96 px past the last bar but 4 px before the depth column.
double flowSetupRight(std::optional<double> endedX, double lastX, double barWidth, const QRectF& plot,
                      double depthWidth);
// A setup box's x range: open setups reach 96 px past the last bar but stop
// 4 px before the depth column. None when it lies outside the plot.
std::optional<std::pair<double, double>> flowSetupExtent(double x0, std::optional<double> endedX, double lastX,
                                                         double barWidth, const QRectF& plot, double depthWidth);
// The label rows of strong levels whose tops lie at these y: each clamped
// into the plot and dropped within 14 px of one placed before it.
std::vector<std::optional<double>> flowStrongLabelRows(const std::vector<double>& tops, const QRectF& plot);
// "Demand · M15 / H1".
QString flowStrongLabel(const FlowStrongLevel& level);
// The three lines of the current hunt's card.
std::array<QString, 3> flowHuntCardLines(const FlowStopZone& zone, const Json* message, qint64 timeframe);
// The current hunt's card of width w beside its box and the connector's
// points from the card to the box.
struct FlowHuntCard {
    QRectF card;
    std::vector<QPointF> connector;
};
FlowHuntCard flowPlaceHuntCard(const QRectF& box, double w, bool high, const QRectF& plot, double labelEdge);
// The left of a stop-zone label W wide centred at `centre`, against the
// heights placed before it; none when it no longer fits the plot.
std::optional<double> flowZoneLabelLeft(double W, double centre, double labelEdge, const std::vector<double>& heights,
                                        double plotLeft);
// A level on the price scale and across the plot.
struct FlowLevel {
    QString label;
    double price = 0;
    QColor colour;
};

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

    // The layers of the bars, depth, bubbles, levels and hunt, in the paint
    // order's places.
    void _lastingWalls(QPainter& painter) const;
    void _volumeProfile(QPainter& painter, bool heatDrawn) const;
    void _sessionLevels(QPainter& painter) const;
    void _profileLines(QPainter& painter) const;
    void _strongLevels(QPainter& painter) const;
    void _stopZones(QPainter& painter) const;
    void _touches(QPainter& painter, const FlowStopZone& zone, const QColor& colour) const;
    void _setupBoxes(QPainter& painter) const;
    void _zones(QPainter& painter) const;
    void _nakedPocs(QPainter& painter) const;
    void _vwap(QPainter& painter) const;
    void _quotes(QPainter& painter) const;
    void _bar(QPainter& painter, const FlowBar& bar, qint64 rowStep, bool heatDrawn) const;
    void _candle(QPainter& painter, const FlowBar& bar, const QColor& colour, double cx, double width,
                 double opacity) const;
    void _footprint(QPainter& painter, const FlowBar& bar, qint64 rowStep, bool heatDrawn, const QColor& colour) const;
    void _depthBars(QPainter& painter) const;
    void _wallLines(QPainter& painter) const;
    void _bubbles(QPainter& painter) const;
    void _largeTrades(QPainter& painter) const;
    void _shown(QPainter& painter) const;
    void _huntLabels(QPainter& painter) const;
    // How many rows the hunt legend draws in this frame (0 when none).
    int _huntLegendRows() const;
    void _huntLegend(QPainter& painter) const;
    void _sessionTags() const;
    void _profileTags() const;

    FlowFramePtr _frame;
    FlowColours _colours;
    double _step = 0.001;
    double _tickSize = 0.01;
    std::vector<FlowBarPtr> _visible;
    // Working lists, emptied before each use.
    mutable std::vector<FlowTag> _tags;
    mutable std::vector<QPointF> _largeCentres;
    // The heights of the hunt chips and zone labels placed in this paint.
    mutable std::vector<double> _labelHeights;

public:
    // The centres of the large bubbles of the last paint.
    const std::vector<QPointF>& largeCentres() const { return _largeCentres; }

    // The profile's POC, VAH and VAL, each in the middle of its row; a value
    // that is not a number is left out.
    std::vector<std::pair<QString, double>> _profileValues() const;
    // The prior session's PDH, PDL and PDC (from two sessions on) and the
    // newest session's Open, High and Low.
    std::vector<FlowLevel> _sessionValues() const;
    // Draws a label chip and returns its width: x is its left end, or its
    // right end with `right`; `solid` fills it with the colour.
    double _chip(QPainter& painter, const QString& text, const QColor& colour, double x, double y, bool right = false,
                 bool solid = false) const;

    // The hunt study's geometry; only called while a study is shown.
    // The study bar furthest beyond a taken zone until its end; none for a
    // zone not taken.
    std::optional<int> _furthest(const FlowStopZone& zone) const;
    // The x of the middle of study bar i.
    double _centre(int index) const;
    // The near and far depths of a stop-zone band in pixels.
    std::pair<double, double> _depths() const;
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
