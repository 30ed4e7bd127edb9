/*
 * Reads candle JSON into validated bars, merges an older payload into a newer one, generates a
 * sample payload and decides whether a quote is fresh. candleValues() is the common gate:
 * Bar::read(), chartBars() and the merge accept a candle through it. The merge works on the raw
 * JSON maps and unrounded times; it first settles the sorted list of kept candle times, then
 * aligns the series to that list and filters older pane rows and bar colours by it. The one piece
 * of shared mutable state is the atomic counter that numbers bars.
 */
#include "workspace/core/native_chart/series/chart.h"

#include "workspace/core/models/models.h"
#include "workspace/core/native_chart/series/iso_date_time.h"
#include "workspace/core/platform/clock.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <string_view>
#include <vector>

namespace velk::workspace {

namespace {

// Relaxed ordering is enough, because the atomic increment alone makes each token distinct and no
// other data is published through the counter.
std::atomic<quint64> nextBarRecord{1};

constexpr double secondsPerDay = 86'400;

// Half a day is added before flooring, so noon and later go to the following midnight: 43,199
// gives 0 and 43,200 gives 86,400.
double nearestUtcMidnight(double time)
{
    return std::floor((time + secondsPerDay / 2) / secondsPerDay) * secondsPerDay;
}

// Checked values without a record token, so a candle can be validated without constructing a bar
// and using up a serial.
struct CandleValues {
    double time;
    double open;
    double high;
    double low;
    double close;
    double volume;
};

std::optional<CandleValues> candleValues(const Json& candle, bool daily)
{
    std::optional<double> time = models::number(candle, "time");
    const std::optional<double> open = models::number(candle, "open");
    const std::optional<double> high = models::number(candle, "high");
    const std::optional<double> low = models::number(candle, "low");
    const std::optional<double> close = models::number(candle, "close");
    const std::optional<double> volume = models::number(candle, "volume");
    if (!time || !open || !high || !low || !close || !volume) {
        return std::nullopt;
    }
    // Rounding comes before the range check, so a daily candle from the first half of 1970-01-01
    // lands on 0 and is refused.
    if (daily) {
        time = nearestUtcMidnight(*time);
    }
    // Written as a negated list of conditions so that a NaN time, volume, low or high fails as
    // well; the plain opposite comparisons would let it through.
    if (!(*time > 0 && *volume >= 0 && *low <= std::min(*open, *close) && *high >= std::max(*open, *close)
          && *low <= *high)) {
        return std::nullopt;
    }
    return CandleValues{*time, *open, *high, *low, *close, *volume};
}

std::optional<Bar> readCandle(const Json& candle, bool daily)
{
    const std::optional<CandleValues> v = candleValues(candle, daily);
    return v ? std::optional<Bar>(Bar(v->time, v->open, v->high, v->low, v->close, v->volume)) : std::nullopt;
}

// The time of a valid candle, without making a bar record of it.
std::optional<double> validCandleTime(const Json& candle, bool daily)
{
    const std::optional<CandleValues> v = candleValues(candle, daily);
    return v ? std::optional<double>(v->time) : std::nullopt;
}

// The map entries of a payload's list under `key`, in order.
std::vector<const Json*> mapsIn(const Json& payload, std::string_view key)
{
    // The pointers lead into the payload's own array and are valid only while that payload lives
    // unchanged. A value that is not an array gives an empty list, and entries that are not
    // objects are skipped.
    std::vector<const Json*> maps;
    const Json& list = models::field(payload, key);
    if (list.is_array()) {
        maps.reserve(list.size());
        for (const Json& entry : list) {
            if (entry.is_object()) {
                maps.push_back(&entry);
            }
        }
    }
    return maps;
}

// Older entries that may join the merge must lie strictly before the first
// current candle and on one of the merged candles.
bool keptOlderTime(const Json& entry, double boundary, const std::vector<double>& times)
{
    // The binary search needs the times in ascending order, as the merge builds them. An entry
    // whose candle was cut off by the size limit is not found and is dropped with it.
    const std::optional<double> time = models::number(entry, "time");
    return time && *time < boundary && std::binary_search(times.begin(), times.end(), *time);
}

// Decides whether an overlay of the older payload survives the merge: it must carry no study id,
// have a key with one of the structure prefixes, and lie wholly before the boundary.
bool keptOlderOverlay(const Json& overlay, double boundary)
{
    static constexpr std::array<std::string_view, 5> structurePrefixes = {
        "structure:", "tolvernStructure:", "tolvernLabels:", "tolvernBullZel:", "tolvernBearZel:"};
    if (!models::field(overlay, "studyId").is_null()) {
        return false;
    }
    const Json& key = models::field(overlay, "key");
    const std::string_view keyText = key.is_string() ? std::string_view(key.get_ref<const std::string&>())
                                                     : std::string_view();
    const bool structure = std::any_of(structurePrefixes.begin(), structurePrefixes.end(),
                                       [keyText](std::string_view prefix) { return keyText.starts_with(prefix); });
    if (!structure) {
        return false;
    }
    // One point at or after the boundary, or without a readable time, drops the whole overlay; it
    // is not cut short. An overlay without points passes.
    for (const Json* point : mapsIn(overlay, "points")) {
        const std::optional<double> time = models::number(*point, "time");
        if (!time || *time >= boundary) {
            return false;
        }
    }
    return true;
}

Json copies(const std::vector<const Json*>& maps)
{
    Json list = Json::array();
    for (const Json* map : maps) {
        list.push_back(*map);
    }
    return list;
}

// A whole number written after the unit letter of a timeframe code.
std::optional<qint64> countAfterUnit(const QString& code)
{
    // The first character is dropped unread: "H4" gives 4, while a bare "H" leaves nothing to
    // parse and gives no value, so the caller picks the default.
    bool ok = false;
    const qint64 count = QStringView(code).mid(1).toLongLong(&ok);
    return ok ? std::optional<qint64>(count) : std::nullopt;
}

} // namespace

Bar::Bar(double time, double open, double high, double low, double close, double volume)
    : _record(nextBarRecord.fetch_add(1, std::memory_order_relaxed))
    , _time(time)
    , _open(open)
    , _high(high)
    , _low(low)
    , _close(close)
    , _volume(volume)
{
}

// The time is taken as it stands, without daily rounding. A caller with daily candles has to round
// first, as the replay does, or go through chartBars().
std::optional<Bar> Bar::read(const Json& candle)
{
    return readCandle(candle, false);
}

// A bar keeps no completion flag, so "complete" is written as true for any bar.
Json Bar::json() const
{
    return Json{{"time", _time}, {"open", _open}, {"high", _high}, {"low", _low},
                {"close", _close}, {"volume", _volume}, {"complete", true}};
}

BarList chartBars(const Json& payload)
{
    const bool daily = models::isText(models::field(payload, "timeframe"), "D");
    BarList bars;
    const Json& candles = models::field(payload, "candles");
    if (candles.is_array()) {
        bars.reserve(qsizetype(candles.size()));
        for (const Json& candle : candles) {
            if (candle.is_object()) {
                // Rounding happens while reading, so the sort below orders the candles by the
                // times they will be shown at.
                if (std::optional<Bar> bar = readCandle(candle, daily)) {
                    bars.append(*bar);
                }
            }
        }
    }
    std::sort(bars.begin(), bars.end(), [](const Bar& a, const Bar& b) { return a.time() < b.time(); });
    return bars;
}

// The kept candle times are settled first, because the later steps are measured against them: the
// series are laid out by their positions, and older rows and colours need a match among them.
// Older entries additionally have to lie before the boundary, so they cannot mix with what current
// already supplies for its own span.
Json mergeChartHistory(const Json& older, const Json& current, bool keepOldest)
{
    if (!models::sameJson(models::field(older, "timeframe"), models::field(current, "timeframe"))) {
        return current;
    }
    const std::vector<const Json*> currentCandles = mapsIn(current, "candles");
    if (currentCandles.empty()) {
        return current;
    }
    const std::vector<const Json*> olderCandles = mapsIn(older, "candles");
    // Taken from the first candle map in list order, not from the smallest time. If its time
    // cannot be read the boundary is 0, and older entries with positive times are then left out.
    const double boundary = models::number(*currentCandles.front(), "time").value_or(0);

    // Candles by raw time; of equal times the later one walked wins, so
    // current beats older and the later map of one payload beats the earlier.
    struct Stamped {
        double time;
        const Json* map;
    };
    std::vector<Stamped> stamped;
    stamped.reserve(olderCandles.size() + currentCandles.size());
    // The order older, then current is what lets current win: the stable sort keeps it among equal
    // times, and the loop after it overwrites with the later entry. Validation uses raw times, so
    // daily candles are not moved to midnight here.
    for (const auto* candles : {&olderCandles, &currentCandles}) {
        for (const Json* map : *candles) {
            if (const std::optional<double> time = validCandleTime(*map, false)) {
                stamped.push_back({*time, map});
            }
        }
    }
    std::stable_sort(stamped.begin(), stamped.end(),
                     [](const Stamped& a, const Stamped& b) { return a.time < b.time; });
    std::vector<Stamped> merged;
    merged.reserve(stamped.size());
    for (const Stamped& entry : stamped) {
        if (!merged.empty() && merged.back().time == entry.time) {
            merged.back() = entry;
        } else {
            merged.push_back(entry);
        }
    }
    // With 30,500 merged candles the excess is 500: by default the first 500 are dropped, with
    // keepOldest the last 500. A zero or negative excess keeps everything.
    const qsizetype excess = qsizetype(merged.size()) - maxMergedCandles;
    const auto first = merged.begin() + (excess > 0 && !keepOldest ? excess : 0);
    const auto last = excess > 0 && keepOldest ? merged.end() - excess : merged.end();
    std::vector<double> times;
    times.reserve(size_t(last - first));
    Json candles = Json::array();
    candles.get_ref<Json::array_t&>().reserve(times.capacity());
    for (auto it = first; it != last; ++it) {
        times.push_back(it->time);
        candles.push_back(*it->map);
    }

    static constexpr std::array<std::string_view, 7> mergedKeys = {
        "candles", "e200", "e69", "rsi", "overlays", "companyPanes", "companyBarColors"};
    // Every other key is copied once, in current's order; merged keys keep
    // their place when current has them and follow in the order above.
    Json result = Json::object();
    for (auto it = current.begin(); it != current.end(); ++it) {
        const bool replaced = std::find(mergedKeys.begin(), mergedKeys.end(), it.key()) != mergedKeys.end();
        result[it.key()] = replaced ? Json() : it.value();
    }
    result["candles"] = std::move(candles);

    // Each candle map's place among the merged times, found once for all
    // three series: element i of a series belongs to the i-th candle map.
    const auto slotsOf = [&times](const std::vector<const Json*>& maps) {
        // A slot of -1 marks a candle map without a readable time or whose time is not among the
        // kept ones; its series values are skipped. The lookup relies on the ascending times.
        std::vector<qsizetype> slots(maps.size(), -1);
        for (size_t i = 0; i < maps.size(); ++i) {
            if (const std::optional<double> time = models::number(*maps[i], "time")) {
                const auto found = std::lower_bound(times.begin(), times.end(), *time);
                if (found != times.end() && *found == *time) {
                    slots[i] = found - times.begin();
                }
            }
        }
        return slots;
    };
    const std::vector<qsizetype> olderSlots = slotsOf(olderCandles);
    const std::vector<qsizetype> currentSlots = slotsOf(currentCandles);
    for (const char* key : {"e200", "e69", "rsi"}) {
        std::vector<const Json*> values(times.size(), nullptr);
        // Older is written first so that current overwrites it at shared times. Older candles at
        // 100, 200, 300 with values 1, 2, 3 and current ones at 300, 400 with 9, 10 give 1, 2, 9,
        // 10. A null in current overwrites an older number too.
        for (const auto& [payload, slots] : {std::pair{&older, &olderSlots}, std::pair{&current, &currentSlots}}) {
            const Json& series = models::field(*payload, key);
            if (!series.is_array()) {
                continue;
            }
            // A series may be longer or shorter than its candle list; the surplus on either side
            // is ignored.
            const size_t paired = std::min(slots->size(), series.size());
            for (size_t i = 0; i < paired; ++i) {
                if ((*slots)[i] >= 0) {
                    values[size_t((*slots)[i])] = &series[i];
                }
            }
        }
        Json aligned = Json::array();
        aligned.get_ref<Json::array_t&>().reserve(values.size());
        for (const Json* value : values) {
            // Each gap is filled with null so that element i of the result still belongs to merged
            // candle i.
            aligned.push_back(value ? *value : Json());
        }
        result[key] = std::move(aligned);
    }

    Json overlays = Json::array();
    for (const Json* overlay : mapsIn(older, "overlays")) {
        if (keptOlderOverlay(*overlay, boundary)) {
            overlays.push_back(*overlay);
        }
    }
    // Current overlays are appended without a filter and after the older ones; keys are not
    // compared, so an older and a current overlay with one key both stay.
    for (const Json* overlay : mapsIn(current, "overlays")) {
        overlays.push_back(*overlay);
    }
    result["overlays"] = std::move(overlays);

    const std::vector<const Json*> olderPanes = mapsIn(older, "companyPanes");
    Json panes = Json::array();
    // The panes of current decide the result: a pane found only in older is dropped. Older rows
    // that qualify go ahead of current's rows, and the pane's other fields come from current.
    for (const Json* pane : mapsIn(current, "companyPanes")) {
        Json rows = Json::array();
        for (const Json* olderPane : olderPanes) {
            if (!models::sameJson(models::field(*olderPane, "id"), models::field(*pane, "id"))) {
                continue;
            }
            for (const Json* row : mapsIn(*olderPane, "rows")) {
                if (keptOlderTime(*row, boundary, times)) {
                    rows.push_back(*row);
                }
            }
        }
        for (const Json* row : mapsIn(*pane, "rows")) {
            rows.push_back(*row);
        }
        Json merged = Json::object();
        for (auto it = pane->begin(); it != pane->end(); ++it) {
            merged[it.key()] = it.key() == "rows" ? Json() : it.value();
        }
        merged["rows"] = std::move(rows);
        panes.push_back(std::move(merged));
    }
    result["companyPanes"] = std::move(panes);

    const Json& studies = models::field(current, "companyStudies");
    // Older colours survive only for studies that current still lists. When "companyStudies" is
    // not an array no study counts as shown, and all older colours are dropped.
    const auto shownStudy = [&studies](const Json& studyId) {
        return studies.is_array()
            && std::any_of(studies.begin(), studies.end(),
                           [&studyId](const Json& study) { return models::sameJson(study, studyId); });
    };
    Json barColors = Json::array();
    for (const Json* entry : mapsIn(older, "companyBarColors")) {
        if (shownStudy(models::field(*entry, "studyId")) && keptOlderTime(*entry, boundary, times)) {
            barColors.push_back(*entry);
        }
    }
    for (const Json* entry : mapsIn(current, "companyBarColors")) {
        barColors.push_back(*entry);
    }
    result["companyBarColors"] = std::move(barColors);
    return result;
}

Json sampleChart(const QString& timeframe)
{
    // "D" gives 1,440 minutes, "H4" 240 and "M15" 15. Without a readable count an H code falls
    // back to one hour and other codes to five minutes.
    double minutes = 0;
    if (timeframe == u"D") {
        minutes = 1'440;
    } else if (timeframe.startsWith(u'H')) {
        minutes = double(countAfterUnit(timeframe).value_or(1)) * 60;
    } else {
        minutes = double(countAfterUnit(timeframe).value_or(5));
    }
    constexpr double start = 1'791'504'000; // 2026-10-09T00:00:00Z
    const auto barTime = [&](int index) { return start + index * minutes * 60; };

    Json candles = Json::array();
    // The high is at least 0.35 above the larger of open and close, and the low 0.35 below the
    // smaller, so the candles satisfy the enclosing rule of candleValues(). Candle 0 has open and
    // close 4182, high 4182.35 and low 4181.65. Volumes run from 100 to 420.
    for (int i = 0; i < 90; ++i) {
        const double open = 4182 + 0.075 * i + 3.4 * std::sin(0.24 * i);
        const double close = open + 0.72 * std::sin(1.73 * i);
        const double high = std::max(open, close) + 0.35 + 0.1 * (i % 3);
        const double low = std::min(open, close) - 0.35;
        candles.push_back(Bar(barTime(i), open, high, low, close, 100 + 20 * (i % 17)).json());
    }
    // Both shapes begin after candle 89, the last one, and so lie to the right of the data. The
    // line has equal top and bottom, which makes it a level instead of an area.
    Json shapes = Json::array();
    shapes.push_back(Json{{"kind", "box"}, {"from", barTime(110)}, {"to", barTime(190)}, {"top", 4193.7},
                          {"bottom", 4192.1}, {"color", "#37bda0"}, {"label", "Bullish OB \u00b7 Sample"},
                          {"group", "orders"}});
    shapes.push_back(Json{{"kind", "line"}, {"from", barTime(135)}, {"to", barTime(190)}, {"top", 4196.4},
                          {"bottom", 4196.4}, {"color", "#0a84ff"}, {"label", "CDL \u00b7 Sample"},
                          {"group", "tolvernStructure"}});
    return Json{{"timeframe", models::jsonText(timeframe)},
                {"candles", std::move(candles)},
                {"shapes", std::move(shapes)},
                {"signals", Json::array()}};
}

double chartCandleTime(QStringView timeframe, double time)
{
    // Shares its rounding with chartBars(), so a time converted here equals the time of the
    // matching daily bar exactly. Only the exact code "D" is rounded.
    return timeframe == u"D" ? nearestUtcMidnight(time) : time;
}

bool freshBrokerQuote(const Json& reply, qint64 receivedElapsedMs, const platform::Clock& clock)
{
    const Json& quote = models::field(reply, "quote");
    const std::optional<qint64> quoteMicros =
        parseIsoDateTimeMicros(models::textValue(models::field(quote, "time"), QString()));
    const std::optional<double> serverTime = models::number(reply, "serverTime");
    // Without both times the skew cannot be measured, so the quote is refused.
    if (!quoteMicros || !serverTime) {
        return false;
    }
    if (!models::isTrue(reply, "bookReady")) {
        return false;
    }
    const Json& tradingAllowed = models::field(reply, "tradingAllowed");
    // Only an explicit false refuses; a missing or non-boolean "tradingAllowed" does not block the
    // quote, unlike "bookReady" above, which has to be true.
    if (tradingAllowed.is_boolean() && !tradingAllowed.get<bool>()) {
        return false;
    }
    // Both sides are in milliseconds, so the quote's microseconds are reduced first. A service
    // time 12,000 ms after the quote passes and one 15,001 ms after it fails; the negated range
    // test also refuses NaN.
    const double skew = *serverTime - double(wholeMillis(*quoteMicros));
    if (!(skew >= -5'000 && skew <= 15'000)) {
        return false;
    }
    // Both readings must come from the same monotonic clock. A negative age means that the receipt
    // lies ahead of the clock's present, and it is refused like one above 10,000 ms; exactly 0 and
    // exactly 10,000 pass.
    const qint64 age = clock.elapsedMillis() - receivedElapsedMs;
    return age >= 0 && age <= 10'000;
}

} // namespace velk::workspace
