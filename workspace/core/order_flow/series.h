#pragma once

// The time-indexed store of one order-flow chart pane: bars with their
// footprint rows and trade bubbles, depth heat columns, best bid and ask over
// time, and the records that every order-flow painter, panel and analysis
// reads. Records are built once and then shared read-only.

#include "workspace/core/models/json.h"

#include <QByteArray>
#include <QString>

#include <QtGlobal>

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace velk::order_flow {

// One footprint row. `flags`: 1 buy imbalance, 2 sell imbalance, 4 buy stack, 8 sell stack.
struct FlowRow {
    qint64 price = 0;
    double bid = 0;
    double ask = 0;
    qint64 flags = 0;
};

// One aggregated trade.
struct FlowBubble {
    qint64 at = 0;
    qint64 price = 0;
    double quantity = 0;
    bool buy = false;
    bool operator==(const FlowBubble&) const = default;
};

struct FlowBar {
    qint64 at = 0;
    QString kind;
    std::optional<double> open;
    std::optional<double> high;
    std::optional<double> low;
    std::optional<double> close;
    double buy = 0;
    double sell = 0;
    double cvd = 0;
    double cvdOpen = 0;
    std::optional<double> vwap;
    std::optional<double> vwapSd;
    std::optional<double> maxDelta;
    std::optional<double> minDelta;
    std::optional<qint64> poc;
    bool isFinal = false;
    std::vector<FlowRow> rows;
    std::vector<FlowBubble> bubbles;
    // The bar object as it was received.
    Json raw;

    bool hasPrice() const { return open && high && low; }
};

using FlowBarPtr = std::shared_ptr<const FlowBar>;

// The resting depth at one moment: byte i codes the XAU resting in the heat
// row whose prices start at `basePrice` + i × heat group. The bytes are
// implicitly shared, so a worker takes a cheap copy.
struct FlowHeatColumn {
    qint64 at = 0;
    qint64 basePrice = 0;
    QByteArray bytes;
};

struct FlowQuote {
    qint64 bid = 0;
    qint64 ask = 0;
    bool operator==(const FlowQuote&) const = default;
};

// One trade bubble at or above the large-bubble threshold, as the big-trades
// panel lists it.
struct FlowBigTrade {
    qint64 time = 0;
    qint64 price = 0;
    double quantity = 0;
    bool buy = false;
};

// The balance of resting bids against asks near the price at one moment:
// (bid − ask) ÷ (bid + ask), positive with more resting bids.
struct FlowImbalancePoint {
    qint64 at = 0;
    double value = 0;
    bool operator==(const FlowImbalancePoint&) const = default;
};

// The visible time window of a chart pane.
struct FlowViewport {
    double left = 0;
    double right = 0;
    double barWidth = 0;
    qint64 rightAt = 0;
    qint64 timeframe = 0;

    // Reals compare as numbers, so a NaN is never equal.
    bool operator==(const FlowViewport& other) const
    {
        return left == other.left && right == other.right && barWidth == other.barWidth && rightAt == other.rightAt
               && timeframe == other.timeframe;
    }
    double x(double at) const;
    qint64 leftAt() const;
};

size_t qHash(const FlowViewport& viewport, size_t seed = 0);

// The heat byte of a resting quantity in XAU: 36 steps per decade from 0.001 XAU.
int flowHeatByte(double xau);
// The XAU of a heat byte (0 below 1).
double flowHeatXau(int byte);

// How many heat bytes of each value 1 … 255 some columns hold.
struct FlowHeatCounts {
    std::array<qint64, 256> counts{};
    qint64 nonZero = 0;

    void add(const QByteArray& bytes);
    // The smallest byte value at which the running count of non-zero bytes
    // reaches `share` of them all; 255 when none does.
    int percentile(double share) const;
};

FlowBar flowBarV1(const Json& bar, std::vector<FlowBubble> bubbles);
// Throws FormatError when "rows" or "bubbles" is present and not a list.
FlowBar flowBarV2(const Json& bar);
// The same, taking the bar object over as `raw` instead of copying it.
FlowBar flowBarV2(Json&& bar);
// The tape rows of a message's "tape" value, as objects. Throws FormatError
// when the value is present and not a list.
Json flowTapeRows(const Json& tape);

class FlowSeries {
public:
    // The span of heat rows one protocol-1 heat row may cover: a row spanning
    // more would make a column of that many bytes, and one level at price 0
    // beside one at 10^12 would ask for terabytes.
    static constexpr qint64 maxHeatRowSpan = 100'000;
    static constexpr std::size_t maxBars = 6000;
    static constexpr std::size_t keptBars = 5000;
    static constexpr std::size_t maxColumnsV1 = 3600;
    static constexpr std::size_t maxColumnsV2 = 5000;
    static constexpr std::size_t maxQuotesV2 = 5000;

    qint64 timeframe = 0;
    qint64 group = 0;
    qint64 heatSpan = 1000;
    qint64 heatGroup = 0;
    qint64 windowFrom = 0;
    qint64 windowBars = 0;
    std::map<qint64, FlowBarPtr> bars;
    std::map<qint64, FlowHeatColumn> heat;
    std::map<qint64, FlowQuote> quotes;
    std::optional<FlowHeatColumn> liveColumn;
    qint64 barRevision = 0;
    qint64 heatRevision = 0;
    int protocol = 1;
    qint64 at = 0;
    Json coverage = Json::object();
    Json sessions = Json::array();

    // The merged protocol-1 message and the settings' heat group. Throws
    // FormatError when a heat row's "levels" is present and not a list, and
    // then changes nothing.
    void applyV1(const Json& message, qint64 settingsHeatGroup);
    // A protocol-2 data object. Throws FormatError when a present "rows",
    // "bubbles", "columns" or "quotes" is not a list, and then changes nothing.
    void applyV2(const Json& data, bool snapshot);
    // The same; the bar objects of `data` are taken over as the bars' `raw`.
    void applyV2(Json&& data, bool snapshot);

    std::vector<FlowBarPtr> window() const;
    // The bars with from ≤ at < to, in time order.
    std::vector<FlowBarPtr> range(qint64 from, qint64 to) const;
    FlowBarPtr newest() const;
    FlowBarPtr newestPriced() const;
    std::optional<FlowHeatColumn> columnAt(qint64 t) const;
    std::optional<FlowQuote> quoteAt(qint64 t) const;
    std::optional<double> restingAt(qint64 t, qint64 price) const;
    // The book imbalance of each stored column with from ≤ time < to that has
    // a quote at exactly its time, within a band of rows around the mid
    // price. The forming live column is not used.
    std::vector<FlowImbalancePoint> imbalance(qint64 from, qint64 to) const;

    // The message's timeframe, footprint group and time: another timeframe
    // or group forgets the bars.
    void _applyFrame(const Json& data);
    void _applyHeat(const Json& heatObject);
    static std::optional<FlowHeatColumn> _column(const Json& column);
    void _trimBars();
};

} // namespace velk::order_flow
