/*
 * Turns order-flow messages of two protocols into maps keyed by time (bars, heat columns, quotes)
 * and answers lookups on them. applyV1 reads objects with named fields and codes the depth into
 * heat bytes itself, while applyV2 reads compact arrays whose heat bytes arrive already coded.
 * Both check the lists that can throw before they touch the store, then take over the frame, the
 * bars, the window and the heat in that order. The window must be set before the bars are trimmed,
 * because trimming keeps the bars around its middle. Heat bytes mean something only together with
 * heatGroup, so a change of group or span empties the stored columns.
 */
#include "workspace/core/order_flow/series.h"

#include "workspace/core/models/models.h"
#include "workspace/core/order_flow/coercions.h"
#include "workspace/core/service/velk_api_error.h"

#include <QHashFunctions>

#include <algorithm>
#include <array>
#include <cmath>

namespace velk::order_flow {

namespace {

using workspace::FormatError;

// Absent when the key is missing or null, else the lenient number.
std::optional<double> lenientOptional(const Json& object, std::string_view key)
{
    const Json& value = models::field(object, key);
    if (value.is_null()) {
        return std::nullopt;
    }
    return flowNum(value);
}

// Passes absence through, so a bar without a point of control does not get one at price 0.
std::optional<qint64> integerOf(std::optional<double> value)
{
    if (!value) {
        return std::nullopt;
    }
    return flowTruncate(*value);
}

// A value that must be a list when present: null counts as absent.
const Json* requiredList(const Json& object, std::string_view key, const char* what)
{
    const Json& value = models::field(object, key);
    if (value.is_null()) {
        return nullptr;
    }
    // Any other type throws instead of being skipped. applyV1 and applyV2 also call this early for
    // that effect alone, before they change the store.
    if (!value.is_array()) {
        throw FormatError(QStringLiteral("Order-flow %1 is not a list.").arg(QLatin1String(what)));
    }
    // The pointer leads into `object`, so it is good only while that object lives unchanged.
    return &value;
}

// std::round sends halves away from zero: 2.5 becomes 3 and -2.5 becomes -3.
qint64 roundedHalfAway(double value)
{
    return flowTruncate(std::round(value));
}

// floor(a ÷ b) for b > 0 without leaving integers.
qint64 floorDivide(qint64 a, qint64 b)
{
    // C++ division cuts towards zero, so a negative dividend with a remainder needs one less: -7 /
    // 2 gives -3 with remainder -1, and the result is -4. Without this, the rows on both sides of
    // price 0 would merge into one.
    const qint64 quotient = a / b;
    return (a % b != 0 && a < 0) ? quotient - 1 : quotient;
}

// The maps are ordered by time, so begin() is the oldest entry; a map already within `keep` is
// left as it is.
template <typename Map> void dropOldest(Map& map, std::size_t keep)
{
    while (map.size() > keep) {
        map.erase(map.begin());
    }
}

// The entry with the latest key at or before t, or end().
template <typename Map> typename Map::const_iterator latestAtOrBefore(const Map& map, qint64 t)
{
    // upper_bound finds the first key after t, so the entry wanted is the one before it. When that
    // is begin(), no key is early enough, which also covers an empty map.
    auto it = map.upper_bound(t);
    if (it == map.begin()) {
        return map.end();
    }
    return std::prev(it);
}

// The amount for each heat byte, worked out once because the lookups read it for every row they
// sum. Entry i is 10^(i/36 - 3): byte 36 stands for 0.01, byte 108 for 1 and byte 144 for 10.
const std::array<double, 256>& heatXauTable()
{
    static const std::array<double, 256> table = [] {
        std::array<double, 256> values{};
        // Byte 0 means nothing rests there; the formula would give it 0.001.
        values[0] = 0;
        for (int i = 1; i < 256; ++i) {
            values[std::size_t(i)] = std::pow(10.0, double(i) / 36.0 - 3.0);
        }
        return values;
    }();
    return table;
}

// An element read as `flowRows` reads it: anything but an object is an empty one.
const Json& asObject(const Json& element)
{
    // Static, because the function returns a reference that must outlive the call.
    static const Json empty = Json::object();
    return element.is_object() ? element : empty;
}

// A protocol-1 bubble while it is being matched to its bar. `at` is the start of the row and
// decides the bar, whereas bubble.at is the middle of the row's time range; `index` is its place
// in the message.
struct BubbleRow {
    qint64 at = 0;
    std::size_t index = 0;
    FlowBubble bubble;
};

} // namespace

double FlowViewport::x(double t) const
{
    // Counts bars back from the right edge. With right 800, barWidth 10, timeframe 5000 and
    // rightAt 100000, time 90000 lies two bars back, at 780. A time after rightAt lands beyond the
    // right edge.
    return right - (double(rightAt) - t) / double(timeframe) * barWidth;
}

qint64 FlowViewport::leftAt() const
{
    // The inverse of x() for the left edge: a pane 800 wide with bars 10 wide shows 80 bars, so at
    // timeframe 5000 it starts 400000 before rightAt. Rounding down keeps a partly visible moment
    // inside the window.
    return flowTruncate(std::floor(double(rightAt) - (right - left) / barWidth * double(timeframe)));
}

size_t qHash(const FlowViewport& viewport, size_t seed)
{
    // 0.0 and -0.0 are equal, so they must hash alike.
    const auto real = [](double value) { return value == 0 ? 0.0 : value; };
    return qHashMulti(seed, real(viewport.left), real(viewport.right), real(viewport.barWidth), viewport.rightAt,
                      viewport.timeframe);
}

int flowHeatByte(double xau)
{
    // Written as a negated test so that NaN ends here too, along with zero and negative amounts,
    // before the logarithm is taken.
    if (!(xau > 0)) {
        return 0;
    }
    // An amount of 1 gives (0 + 3) × 36 = 108, and 0.01 gives 36.
    const double step = std::round((std::log10(xau) + 3.0) * 36.0);
    // The lower limit of 1 keeps a tiny amount distinct from an empty row, which is 0. Amounts
    // beyond the scale stay at 255: 20000 would come to 263. Clamping before the cast also keeps
    // an infinite amount within the range of int.
    return int(std::clamp(step, 1.0, 255.0));
}

// Undoes flowHeatByte up to the rounding of one step. Neighbouring bytes differ by a factor of
// 10^(1/36), about 1.066, so an amount within the scale comes back within roughly 3 percent.
double flowHeatXau(int byte)
{
    if (byte < 1) {
        return 0;
    }
    return heatXauTable()[std::size_t(std::min(byte, 255))];
}

void FlowHeatCounts::add(const QByteArray& bytes)
{
    for (const char byte : bytes) {
        // char may be signed, so without the cast byte 200 would become a negative index. Zero
        // bytes are left out, so empty rows do not pull the percentiles down.
        if (const auto value = static_cast<unsigned char>(byte); value > 0) {
            ++counts[value];
            ++nonZero;
        }
    }
}

int FlowHeatCounts::percentile(double share) const
{
    // With 6 bytes of value 40, 3 of 90 and 1 of 200, a share of 0.9 wants 9. The running count is
    // 6 at 40 and 9 at 90, so the answer is 90. With nothing counted `wanted` is 0 and the first
    // value, 1, is returned.
    const double wanted = share * double(nonZero);
    qint64 running = 0;
    for (int value = 1; value < 256; ++value) {
        running += counts[std::size_t(value)];
        if (double(running) >= wanted) {
            return value;
        }
    }
    return 255;
}

// Builds a bar from named fields. The bubbles come from the caller because protocol 1 lists them
// apart from the bars, and vwap and vwapSd stay absent here.
FlowBar flowBarV1(const Json& object, std::vector<FlowBubble> bubbles)
{
    FlowBar bar;
    bar.at = flowInt(models::field(object, "at"));
    // "unavailable" wins when both marks are set.
    bar.kind = models::isTrue(object, "unavailable") ? QStringLiteral("unavailable")
               : models::isTrue(object, "empty")     ? QStringLiteral("empty")
                                                     : QStringLiteral("footprint");
    bar.open = lenientOptional(object, "open");
    bar.high = lenientOptional(object, "high");
    bar.low = lenientOptional(object, "low");
    bar.close = lenientOptional(object, "close");
    bar.buy = flowNum(models::field(object, "buy"));
    bar.sell = flowNum(models::field(object, "sell"));
    bar.cvd = flowNum(models::field(object, "cvd"));
    // Works the opening value back from the closing one: a cvd of 120 with a delta of 20 opened at
    // 100.
    bar.cvdOpen = bar.cvd - flowNum(models::field(object, "delta"));
    bar.maxDelta = lenientOptional(object, "maxDelta");
    bar.minDelta = lenientOptional(object, "minDelta");
    bar.poc = integerOf(lenientOptional(object, "poc"));
    bar.isFinal = models::isTrue(object, "final");
    const Json& rows = models::field(object, "rows");
    if (rows.is_array()) {
        bar.rows.reserve(rows.size());
        for (const Json& element : rows) {
            const Json& row = asObject(element);
            FlowRow made;
            made.price = flowInt(models::field(row, "price"));
            made.bid = flowNum(models::field(row, "bid"));
            made.ask = flowNum(models::field(row, "ask"));
            // The marks add up as bits: a row with "buy" and "buyStack" gets 1 + 4 = 5.
            made.flags = (models::isTrue(row, "buy") ? 1 : 0) + (models::isTrue(row, "sell") ? 2 : 0)
                         + (models::isTrue(row, "buyStack") ? 4 : 0) + (models::isTrue(row, "sellStack") ? 8 : 0);
            bar.rows.push_back(made);
        }
    }
    bar.bubbles = std::move(bubbles);
    // applyV1 compares this copy with the next message's object to tell whether the bar has
    // changed.
    bar.raw = object;
    return bar;
}

FlowBar flowBarV2(const Json& object)
{
    // Works on a copy, since the other overload empties the object it is given.
    return flowBarV2(Json(object));
}

FlowBar flowBarV2(Json&& object)
{
    FlowBar bar;
    bar.at = flowInt(models::field(object, "at"));
    const Json& kind = models::field(object, "kind");
    bar.kind = kind.is_string() ? models::qText(kind.get_ref<const std::string&>()) : QStringLiteral("footprint");
    bar.open = models::number(models::field(object, "open"));
    bar.high = models::number(models::field(object, "high"));
    bar.low = models::number(models::field(object, "low"));
    bar.close = models::number(models::field(object, "close"));
    bar.buy = models::number(models::field(object, "buy")).value_or(0);
    bar.sell = models::number(models::field(object, "sell")).value_or(0);
    const std::optional<double> cvd = models::number(models::field(object, "cvd"));
    bar.cvd = cvd.value_or(0);
    // Without an opening value the bar opens where it closes, so it shows no change in cvd.
    bar.cvdOpen = models::number(models::field(object, "cvdOpen")).value_or(bar.cvd);
    bar.vwap = models::number(models::field(object, "vwap"));
    bar.vwapSd = models::number(models::field(object, "vwapSd"));
    bar.maxDelta = models::number(models::field(object, "maxDelta"));
    bar.minDelta = models::number(models::field(object, "minDelta"));
    bar.poc = integerOf(models::number(models::field(object, "poc")));
    bar.isFinal = models::isTrue(object, "final");
    if (const Json* rows = requiredList(object, "rows", "rows")) {
        bar.rows.reserve(rows->size());
        for (const Json& row : *rows) {
            // Rows are price, bid, ask and flags in that order. A shorter row is skipped without
            // refusing the message, and further elements are ignored.
            if (row.is_array() && row.size() >= 4) {
                bar.rows.push_back(FlowRow{flowInt(row[0]), flowNum(row[1]), flowNum(row[2]), flowInt(row[3])});
            }
        }
    }
    if (const Json* bubbles = requiredList(object, "bubbles", "bubbles")) {
        bar.bubbles.reserve(bubbles->size());
        for (const Json& bubble : *bubbles) {
            if (bubble.is_array() && bubble.size() >= 4) {
                // The first element is an offset from the bar's start: 1500 in a bar at 60000
                // gives 61500. The fourth gives the side by its sign, and zero counts as a sell.
                bar.bubbles.push_back(FlowBubble{flowAdd(bar.at, flowInt(bubble[0])), flowInt(bubble[1]),
                                                 flowNum(bubble[2]), flowNum(bubble[3]) > 0});
            }
        }
    }
    // Has to stay last: the lines above read through references into `object`, which the move
    // empties.
    bar.raw = std::move(object);
    return bar;
}

Json flowTapeRows(const Json& tape)
{
    Json rows = Json::array();
    if (tape.is_null()) {
        return rows;
    }
    if (!tape.is_array()) {
        throw FormatError(QStringLiteral("Order-flow tape is not a list."));
    }
    for (const Json& element : tape) {
        // Compact rows are rewritten with named keys, so a caller meets only objects whichever
        // form was sent. Elements that are neither a long enough array nor an object are dropped.
        if (element.is_array() && element.size() >= 5) {
            Json row = Json::object();
            row["id"] = flowInt(element[0]);
            row["at"] = flowInt(element[1]);
            row["price"] = flowInt(element[2]);
            // A real number is passed on as the JSON value it was; other types go through the
            // lenient reading.
            row["quantity"] = models::number(element[3]) ? element[3] : Json(flowNum(element[3]));
            row["side"] = flowNum(element[4]) > 0 ? "buy" : "sell";
            // The key is left out, not set to 0, when no receipt time was sent.
            if (element.size() >= 6) {
                row["receivedAt"] = flowInt(element[5]);
            }
            rows.push_back(std::move(row));
        } else if (element.is_object()) {
            rows.push_back(element);
        }
    }
    return rows;
}

void FlowSeries::_applyFrame(const Json& data)
{
    const qint64 tf = flowInt(models::field(data, "timeframe"));
    const qint64 gr = flowInt(models::field(data, "group"));
    if (tf != timeframe || gr != group) {
        // Bars are keyed by their start time, so bars of another length or price grouping would
        // mix with the new ones. Heat is left alone because it has a span and group of its own.
        bars.clear();
        timeframe = tf;
        group = gr;
    }
    at = flowInt(models::field(data, "at"));
}

void FlowSeries::applyV1(const Json& message, qint64 settingsHeatGroup)
{
    // A refused message changes nothing: its heat rows are checked first.
    const Json& heatRows = models::field(message, "heat");
    // Only needed when the heat rows will be read: without a positive group the heat loop further
    // down is skipped, and so is this check.
    if (heatRows.is_array() && settingsHeatGroup > 0) {
        for (const Json& element : heatRows) {
            requiredList(asObject(element), "levels", "heat levels");
        }
    }
    protocol = 1;
    _applyFrame(message);
    // Taken after _applyFrame, so it is this message's timeframe.
    const qint64 tf = timeframe;

    // Bubble rows sorted by time, so each bar finds its own by ordered search;
    // within a bar they keep the order they came in.
    std::vector<BubbleRow> bubbleRows;
    const Json& rows = models::field(models::field(message, "bubbles"), "rows");
    if (rows.is_array()) {
        bubbleRows.reserve(rows.size());
        std::size_t index = 0;
        for (const Json& row : rows) {
            const Json& object = asObject(row);
            const double from = flowNum(models::field(object, "at"));
            const double until = flowNum(models::field(object, "until"));
            const double low = flowNum(models::field(object, "price"));
            const double high = flowNum(models::field(object, "priceHigh"));
            // Time and price are the middles of the row's ranges: 1000 to 1005 gives 1002.5,
            // stored as 1003.
            FlowBubble bubble{roundedHalfAway((from + until) / 2), roundedHalfAway((low + high) / 2),
                              flowNum(models::field(object, "quantity")),
                              models::isText(models::field(object, "side"), "buy")};
            bubbleRows.push_back(BubbleRow{flowInt(models::field(object, "at")), index++, bubble});
        }
        std::stable_sort(bubbleRows.begin(), bubbleRows.end(),
                         [](const BubbleRow& a, const BubbleRow& b) { return a.at < b.at; });
    }

    const Json& barObjects = models::field(message, "bars");
    qint64 count = 0;
    qint64 firstAt = 0;
    if (barObjects.is_array()) {
        for (const Json& element : barObjects) {
            const Json& object = asObject(element);
            const qint64 t = flowInt(models::field(object, "at"));
            const qint64 end = flowAdd(t, tf);
            const auto byTime = [](const BubbleRow& row, qint64 value) { return row.at < value; };
            // Takes the bubbles that start within [t, t + tf): with t 10000 and tf 5000, one at
            // 14999 belongs to this bar and one at 15000 to the next.
            auto first = std::lower_bound(bubbleRows.begin(), bubbleRows.end(), t, byTime);
            auto last = std::lower_bound(first, bubbleRows.end(), end, byTime);
            std::vector<const BubbleRow*> mine;
            mine.reserve(std::size_t(last - first));
            for (auto it = first; it != last; ++it) {
                mine.push_back(&*it);
            }
            // Sorting by time has moved the rows, so the order of arrival is restored by index.
            // The comparison with the held bubbles below depends on that order.
            std::sort(mine.begin(), mine.end(), [](const BubbleRow* a, const BubbleRow* b) { return a->index < b->index; });
            std::vector<FlowBubble> bubbles;
            bubbles.reserve(mine.size());
            for (const BubbleRow* row : mine) {
                bubbles.push_back(row->bubble);
            }
            if (count == 0) {
                firstAt = t;
            }
            // Counted before the test for an unchanged bar, so bars that keep their record still
            // count towards the window.
            ++count;
            // The merged message brings every bar again at each update: one
            // unchanged since the last message keeps its record.
            auto held = bars.find(t);
            // The bubbles are compared on their own because they are not part of the bar's object;
            // `raw` alone would miss a new trade.
            if (held != bars.end() && held->second->bubbles == bubbles && held->second->raw == object) {
                continue;
            }
            // Puts a new record in place of the old one, which is never edited, so a reader still
            // holding the old pointer keeps a consistent bar.
            bars[t] = std::make_shared<const FlowBar>(flowBarV1(object, std::move(bubbles)));
        }
    }
    // A message without bars sets both to 0; window() then returns nothing, although older bars
    // stay in the map.
    windowFrom = firstAt;
    windowBars = count;
    _trimBars();
    ++barRevision;

    // Protocol-1 columns always have a span of 1000, so columns left from another span or group
    // are dropped before new ones join them.
    if (settingsHeatGroup != heatGroup || heatSpan != 1000) {
        heat.clear();
        heatGroup = settingsHeatGroup;
        heatSpan = 1000;
    }
    if (heatRows.is_array() && heatGroup > 0) {
        std::vector<std::pair<qint64, double>> levels;
        std::vector<double> sums;
        for (const Json& element : heatRows) {
            const Json& row = asObject(element);
            const qint64 t = flowInt(models::field(row, "at"));
            const Json* list = requiredList(row, "levels", "heat levels");
            if (!list) {
                continue;
            }
            levels.clear();
            std::optional<qint64> bestBid;
            std::optional<qint64> bestAsk;
            qint64 lo = 0;
            qint64 hi = 0;
            for (const Json& level : *list) {
                if (!level.is_array() || level.size() < 3) {
                    continue;
                }
                const qint64 price = flowInt(level[0]);
                // The heat row of a price: with group 2, prices 2004 and 2005 both fall in row
                // 1002.
                const qint64 r = floorDivide(price, heatGroup);
                if (levels.empty()) {
                    lo = hi = r;
                } else {
                    lo = std::min(lo, r);
                    hi = std::max(hi, r);
                }
                levels.emplace_back(r, flowNum(level[1]));
                const Json& side = level[2];
                if (models::isText(side, "bid")) {
                    // The best bid is the highest and the best ask the lowest, whatever order the
                    // levels come in.
                    bestBid = bestBid ? std::max(*bestBid, price) : price;
                } else if (models::isText(side, "ask")) {
                    bestAsk = bestAsk ? std::min(*bestAsk, price) : price;
                }
            }
            if (levels.empty()) {
                continue;
            }
            // Rows 1000 to 1005 make a span of 6, both ends included.
            const qint64 span = flowAdd(flowSub(hi, lo), 1);
            // Checked before anything is allocated. A row that is too wide loses its column and
            // its quote, and the other rows are still read.
            if (span < 1 || span > maxHeatRowSpan) {
                continue;
            }
            sums.assign(std::size_t(span), 0.0);
            std::vector<bool> met(std::size_t(span), false);
            for (const auto& [r, quantity] : levels) {
                // Several levels can share a heat row when the group is wider than their price
                // step, so their quantities are summed before coding.
                sums[std::size_t(r - lo)] += quantity;
                met[std::size_t(r - lo)] = true;
            }
            QByteArray bytes(qsizetype(span), '\0');
            char* data = bytes.data();
            for (qint64 i = 0; i < span; ++i) {
                if (met[std::size_t(i)]) {
                    // The sum is scaled by 0.001 first: 1000 becomes 1 and is stored as byte 108.
                    // Rows between levels keep byte 0.
                    data[i] = char(flowHeatByte(sums[std::size_t(i)] * 0.001));
                }
            }
            heat[t] = FlowHeatColumn{t, flowMul(lo, heatGroup), std::move(bytes)};
            // A quote needs both sides; with one missing, the quote already stored for this time
            // stays.
            if (bestBid && bestAsk) {
                quotes[t] = FlowQuote{*bestBid, *bestAsk};
            }
        }
    }
    dropOldest(heat, maxColumnsV1);
    // This path builds no live column, so one left from protocol 2 would otherwise go on answering
    // columnAt().
    liveColumn.reset();
    ++heatRevision;
}

void FlowSeries::applyV2(const Json& data, bool snapshot)
{
    applyV2(Json(data), snapshot);
}

void FlowSeries::applyV2(Json&& data, bool snapshot)
{
    // A refused object changes nothing: its bars are read and its heat lists
    // checked before anything is applied.
    std::vector<FlowBarPtr> sent;
    if (auto found = data.find("bars"); found != data.end() && found->is_array()) {
        sent.reserve(found->size());
        for (Json& element : *found) {
            // Moving the element hands its JSON to the bar as `raw` without a copy. A throw from
            // here leaves the store as it was, since the new bars are still only in `sent`.
            sent.push_back(std::make_shared<const FlowBar>(
                flowBarV2(element.is_object() ? std::move(element) : Json::object())));
        }
    }
    const Json& heatObject = models::field(data, "heat");
    // An empty heat object counts as none, so the stored heat and its revision stay as they are.
    const bool withHeat = heatObject.is_object() && !heatObject.empty();
    if (withHeat) {
        requiredList(heatObject, "columns", "heat columns");
        requiredList(heatObject, "quotes", "quotes");
    }
    protocol = 2;
    _applyFrame(data);
    const auto count = qint64(sent.size());
    for (FlowBarPtr& bar : sent) {
        // Read first, because the move on the next line leaves `bar` empty.
        const qint64 t = bar->at;
        bars[t] = std::move(bar);
    }
    windowFrom = flowInt(models::field(data, "from"));
    // A snapshot defines the window by the bars it brings. An update gives the size in "barCount",
    // and without that the previous size stays.
    if (snapshot) {
        windowBars = count;
    } else if (const Json& barCount = models::field(data, "barCount"); !barCount.is_null()) {
        windowBars = flowInt(barCount);
    }
    // Coverage, like the sessions below, is replaced only when sent in the expected form;
    // otherwise the last one stays.
    if (const Json& value = models::field(data, "coverage"); value.is_object()) {
        coverage = value;
    }
    if (const Json& value = models::field(data, "sessions"); value.is_array()) {
        sessions = flowRows(value);
    }
    _trimBars();
    ++barRevision;
    if (withHeat) {
        _applyHeat(heatObject);
    }
}

void FlowSeries::_applyHeat(const Json& heatObject)
{
    const qint64 span = flowInt(models::field(heatObject, "span"));
    const qint64 gr = flowInt(models::field(heatObject, "group"));
    if (span != heatSpan || gr != heatGroup) {
        heat.clear();
        quotes.clear();
        // The lookups multiply the span into their age limits, so a zero or negative one is
        // replaced by 1000.
        heatSpan = span > 0 ? span : 1000;
        heatGroup = gr;
    }
    if (const Json* columns = requiredList(heatObject, "columns", "heat columns")) {
        for (const Json& element : *columns) {
            if (!element.is_array()) {
                continue;
            }
            if (std::optional<FlowHeatColumn> column = _column(element)) {
                const qint64 t = column->at;
                heat[t] = std::move(*column);
            }
        }
    }
    if (const Json* list = requiredList(heatObject, "quotes", "quotes")) {
        for (const Json& quote : *list) {
            if (quote.is_array() && quote.size() >= 3) {
                quotes[flowInt(quote[0])] = FlowQuote{flowInt(quote[1]), flowInt(quote[2])};
            }
        }
    }
    const Json& live = models::field(heatObject, "live");
    // Each heat message decides the live column anew; one without a "live" list removes it.
    liveColumn = live.is_array() ? _column(live) : std::nullopt;
    dropOldest(heat, maxColumnsV2);
    dropOldest(quotes, maxQuotesV2);
    ++heatRevision;
}

std::optional<FlowHeatColumn> FlowSeries::_column(const Json& column)
{
    if (!column.is_array() || column.size() < 3 || !column[2].is_string()) {
        return std::nullopt;
    }
    const std::string& text = column[2].get_ref<const std::string&>();
    // The text is read in place instead of being copied first. Aborting on errors refuses a
    // damaged column whole, whereas the default would skip the bad characters and shift the bytes
    // after them to wrong prices.
    auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromRawData(text.data(), qsizetype(text.size())),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok) {
        return std::nullopt;
    }
    // fromRawData's result may point into the JSON text: detach from it.
    QByteArray bytes = std::move(decoded.decoded);
    bytes.detach();
    return FlowHeatColumn{flowInt(column[0]), flowInt(column[1]), std::move(bytes)};
}

void FlowSeries::_trimBars()
{
    // Trimming starts above maxBars but goes down to keptBars, so it runs once in a while and not
    // with each new bar: 6001 bars lose 1001 at once.
    if (bars.size() <= maxBars) {
        return;
    }
    // The middle of the window: from 0 with 100 bars of 5000 it is 250000.
    const qint64 mid = flowAdd(windowFrom, flowMul(windowBars, timeframe) / 2);
    // Distances in unsigned arithmetic: |t − mid| may exceed the signed range.
    const auto distance = [mid](qint64 t) {
        return t >= mid ? quint64(t) - quint64(mid) : quint64(mid) - quint64(t);
    };
    // The bars nearest the middle form one run in time order: drop from
    // whichever end lies farther until the kept count remains.
    std::size_t excess = bars.size() - keptBars;
    while (excess-- > 0) {
        auto first = bars.begin();
        auto last = std::prev(bars.end());
        // On a tie the earlier bar goes.
        if (distance(last->first) > distance(first->first)) {
            bars.erase(last);
        } else {
            bars.erase(first);
        }
    }
}

std::vector<FlowBarPtr> FlowSeries::range(qint64 from, qint64 to) const
{
    std::vector<FlowBarPtr> found;
    // Needed by the loop below: with the limits reversed, its end would lie before its start and
    // never be met.
    if (to <= from) {
        return found;
    }
    for (auto it = bars.lower_bound(from), end = bars.lower_bound(to); it != end; ++it) {
        found.push_back(it->second);
    }
    return found;
}

std::vector<FlowBarPtr> FlowSeries::window() const
{
    if (windowBars < 1) {
        return {};
    }
    // The window is a stretch of time, so gaps in the bars make the result shorter than
    // windowBars.
    return range(windowFrom, flowAdd(windowFrom, flowMul(windowBars, timeframe)));
}

FlowBarPtr FlowSeries::newest() const
{
    return bars.empty() ? nullptr : std::prev(bars.end())->second;
}

FlowBarPtr FlowSeries::newestPriced() const
{
    int walked = 0;
    // Looks past newest bars that lack a price, but at most 60 of them, so the cost stays small
    // and a much older price is not taken for the current one. Unlike hasPrice(), this asks for a
    // close too.
    for (auto it = bars.rbegin(); it != bars.rend() && walked < 60; ++it, ++walked) {
        const FlowBar& bar = *it->second;
        if (bar.open && bar.high && bar.low && bar.close) {
            return it->second;
        }
    }
    return nullptr;
}

std::optional<FlowHeatColumn> FlowSeries::columnAt(qint64 t) const
{
    const FlowHeatColumn* found = nullptr;
    if (auto it = latestAtOrBefore(heat, t); it != heat.end()) {
        found = &it->second;
    }
    // The live column wins when it is not after t and at least as new as the stored one, ties
    // included.
    if (liveColumn && liveColumn->at <= t && (!found || found->at <= liveColumn->at)) {
        found = &*liveColumn;
    }
    // A column too old for t does not count. With a span of 1000 the limit is 15000, since 3 ×
    // 1000 is less; with 60000 it is 180000.
    if (!found || flowSub(t, found->at) > std::max<qint64>(flowMul(3, heatSpan), 15000)) {
        return std::nullopt;
    }
    return *found;
}

std::optional<FlowQuote> FlowSeries::quoteAt(qint64 t) const
{
    auto it = latestAtOrBefore(quotes, t);
    if (it == quotes.end() || flowSub(t, it->first) > std::max<qint64>(flowMul(4, heatSpan), 20000)) {
        return std::nullopt;
    }
    return it->second;
}

std::optional<double> FlowSeries::restingAt(qint64 t, qint64 price) const
{
    // The group is a divisor below, so a lookup before any heat has set it must stop here.
    if (heatGroup <= 0) {
        return std::nullopt;
    }
    auto it = latestAtOrBefore(heat, t);
    // Stricter than columnAt(): two spans with no minimum, so 2000 at a span of 1000. The live
    // column is not consulted.
    if (it == heat.end() || flowSub(t, it->first) > flowMul(2, heatSpan)) {
        return std::nullopt;
    }
    const FlowHeatColumn& column = it->second;
    // With group 2 and basePrice 2000, price 2005 is row 1002 - 1000 = 2.
    const qint64 row = flowSub(floorDivide(price, heatGroup), column.basePrice / heatGroup);
    if (row < 0 || row >= column.bytes.size()) {
        // Outside the column the answer is zero depth, whereas an absent result means that no
        // column was near enough in time.
        return 0.0;
    }
    return flowHeatXau(static_cast<unsigned char>(column.bytes[qsizetype(row)]));
}

std::vector<FlowImbalancePoint> FlowSeries::imbalance(qint64 from, qint64 to) const
{
    std::vector<FlowImbalancePoint> points;
    if (heatGroup <= 0) {
        return points;
    }
    // Rows taken on each side, covering 40 price units within 3 to 20 rows: group 2 gives 20,
    // group 10 gives 4, and group 40 would give 1 but gets 3.
    const qint64 band = std::clamp<qint64>(qint64(std::ceil(40.0 / double(heatGroup))), 3, 20);
    for (auto it = heat.lower_bound(from); it != heat.end() && it->first < to; ++it) {
        const auto quote = quotes.find(it->first);
        if (quote == quotes.end()) {
            continue;
        }
        const FlowHeatColumn& column = it->second;
        const double mid = (double(quote->second.bid) + double(quote->second.ask)) / 2;
        // A bid of 2000 and an ask of 2005 have their middle at 2002.5, which is row 1001 with
        // group 2; over a basePrice of 2000 that is index 1.
        const qint64 midIndex
            = flowSub(flowTruncate(std::floor(mid / double(heatGroup))), column.basePrice / heatGroup);
        const qint64 length = column.bytes.size();
        const auto sum = [&](qint64 first, qint64 last) {
            double total = 0;
            // Limits the run to the column, so rows beyond either end add nothing.
            for (qint64 i = std::max<qint64>(first, 0); i <= last && i < length; ++i) {
                total += flowHeatXau(static_cast<unsigned char>(column.bytes[qsizetype(i)]));
            }
            return total;
        };
        // Both sides take `band` rows, and the row of the mid price counts as bid: index 50 with
        // band 20 sums 31 to 50 against 51 to 70.
        const double bid = sum(flowSub(midIndex, band - 1), midIndex);
        const double ask = sum(flowAdd(midIndex, 1), flowAdd(midIndex, band));
        // Leaves out moments with no depth in the band, where the quotient would be 0 / 0. A bid
        // sum of 30 against 10 gives 0.5.
        if (bid + ask > 0) {
            points.push_back(FlowImbalancePoint{it->first, (bid - ask) / (bid + ask)});
        }
    }
    return points;
}

} // namespace velk::order_flow
