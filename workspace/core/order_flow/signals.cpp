/*
 * Reduces raw stream JSON to trading signals. Tape rows are sorted and merged into large trades,
 * book levels become a balance between −1 and 1 that can be charted over time or worded, and the
 * instrument's step gives the units that turn raw quantities into XAU. The functions keep no state
 * between calls, and a row that is not an object is read as an empty one.
 */
#include "workspace/core/order_flow/signals.h"

#include "workspace/core/models/models.h"
#include "workspace/core/order_flow/coercions.h"

#include <algorithm>
#include <cmath>

namespace velk::order_flow {

namespace {

// A side of any kind as text, so that rows group alike; only the texts
// "buy" and "sell" ever make a large trade.
QString sideText(const Json& value)
{
    if (value.is_string()) {
        return models::qText(value.get_ref<const std::string&>());
    }
    return QString::fromStdString(value.dump());
}

// The fallback is static so that the returned reference outlives the call; flowLargeTrades keeps
// pointers to these objects.
const Json& rowObject(const Json& element)
{
    static const Json empty = Json::object();
    return element.is_object() ? element : empty;
}

} // namespace

std::vector<FlowLargeTrade> flowLargeTrades(const Json& rows, double size, double units)
{
    std::vector<FlowLargeTrade> found;
    // Written as a negation so that a NaN size is refused as well.
    if (!(size > 0) || !rows.is_array()) {
        return found;
    }
    struct Row {
        double id;
        const Json* object;
    };
    std::vector<Row> sorted;
    sorted.reserve(rows.size());
    for (const Json& element : rows) {
        const Json& object = rowObject(element);
        sorted.push_back(Row{flowNum(models::field(object, "id")), &object});
    }
    // Grouping below joins only neighbours, so this order decides the groups; equal ids keep their
    // input order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Row& a, const Row& b) { return a.id > b.id; });

    for (std::size_t i = 0; i < sorted.size();) {
        const Json& head = *sorted[i].object;
        const qint64 at = flowInt(models::field(head, "at"));
        const QString side = sideText(models::field(head, "side"));
        double quantity = 0;
        double weighted = 0;
        std::set<qint64> ids;
        std::size_t j = i;
        // A group ends at the first row with another moment or side. At one moment, buy 9, buy 8,
        // sell 7, buy 6 make three groups, not two.
        for (; j < sorted.size(); ++j) {
            const Json& row = *sorted[j].object;
            if (flowInt(models::field(row, "at")) != at || sideText(models::field(row, "side")) != side) {
                break;
            }
            const double q = flowNum(models::field(row, "quantity"));
            quantity += q;
            weighted += q * flowNum(models::field(row, "price"));
            ids.insert(flowInt(models::field(row, "id")));
        }
        // The first test also protects the division by quantity. With 1000 units per XAU, 50000
        // units count as 50 XAU, while the stored quantity stays in units.
        if (quantity > 0 && quantity / units >= size
            && (side == QLatin1String("buy") || side == QLatin1String("sell"))) {
            found.push_back(FlowLargeTrade{flowInt(models::field(head, "id")), at, weighted / quantity, quantity, side,
                                           std::move(ids)});
        }
        // The head row matches itself, so j is past i and the loop moves on.
        i = j;
    }
    return found;
}

std::optional<double> flowBookImbalance(const Json& levels)
{
    if (!levels.is_array()) {
        return std::nullopt;
    }
    double bid = 0;
    double ask = 0;
    for (const Json& level : levels) {
        // Quantity is read from index 1 and side from index 2, so a shorter level is skipped.
        if (!level.is_array() || level.size() < 3) {
            continue;
        }
        const double quantity = flowNum(level[1]);
        if (!(quantity > 0)) {
            continue;
        }
        if (models::isText(level[2], "bid")) {
            bid += quantity;
        } else if (models::isText(level[2], "ask")) {
            ask += quantity;
        }
    }
    if (!(bid + ask > 0)) {
        return std::nullopt;
    }
    // Bids of 30 against asks of 10 give 20 / 40 = 0.5.
    return (bid - ask) / (bid + ask);
}

std::vector<FlowImbalancePoint> flowImbalanceSeries(const Json& message)
{
    std::vector<FlowImbalancePoint> points;
    const Json& rows = models::field(message, "heat");
    if (!rows.is_array()) {
        return points;
    }
    for (const Json& element : rows) {
        const Json& row = rowObject(element);
        // A row without resting size leaves a gap instead of a false 0, which would read as
        // balanced.
        if (const std::optional<double> value = flowBookImbalance(models::field(row, "levels"))) {
            points.push_back(FlowImbalancePoint{flowInt(models::field(row, "at")), *value});
        }
    }
    std::stable_sort(points.begin(), points.end(),
                     [](const FlowImbalancePoint& a, const FlowImbalancePoint& b) { return a.at < b.at; });
    return points;
}

QString flowImbalanceLabel(double value)
{
    // Halves away from zero, as std::round does.
    const double percent = std::round(value * 100);
    // Tested after rounding, so −0.004 becomes −0 and reads as balanced.
    if (std::isnan(percent) || percent == 0) {
        return QStringLiteral("balanced");
    }
    const bool bids = percent > 0;
    return (bids ? QStringLiteral("+") : QStringLiteral("\u2212")) + QString::number(std::fabs(percent), 'f', 0)
           + (bids ? QStringLiteral("% bids heavier") : QStringLiteral("% asks heavier"));
}

double flowQuantityUnits(const Json* message)
{
    // An absent step is the text "0.001", and a step that does not parse
    // counts as that too: both are the 1000 units of a non-positive step.
    const double step = message ? flowNum(models::field(models::field(*message, "instrument"), "quantityStep")) : 0;
    // A step of 0.01 gives 100 units per XAU.
    return step > 0 ? 1 / step : 1000;
}

} // namespace velk::order_flow
