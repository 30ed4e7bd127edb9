/*
 * Turns the indicator part of a chart payload into one immutable value, and can read the bar
 * colours alone. The main read takes panes and bar colours first, then filters overlays into a
 * local list, gathers buyer shares from the shapes and joins the two into order blocks, whose
 * source overlays are left out. The EMA and the tables follow. The packed forms are built last,
 * because they hold pointers into the finished overlay list and its side stores. Rule breaches
 * among the overlays, conflicting shares and an EMA that does not fit are recorded in one shared
 * flag.
 */
#include "workspace/ui/native_company_overlays/native_company_chart_data.h"

#include "workspace/ui/native_company_pane/native_company_json.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace velk::ui {

namespace {

// This counts every entry of the list, kept or not, and crossing it refuses the list as a whole.
// The points limit below costs only the overlay that crosses it.
constexpr std::size_t chartOverlayLimit = 4000;
constexpr std::size_t chartPointsPerOverlay = 2048;
constexpr qint64 chartPointTotal = 32000;
constexpr std::size_t chartShapeLimit = 4000;
constexpr qsizetype chartEmaBarLimit = 30000;
constexpr int chartTableLimit = 8;
constexpr int chartTableRowLimit = 20;

constexpr std::string_view chartOverlayTypes[] = {"rectangle", "trend_line", "horizontal_line", "polyline",
                                                  "text",      "arrow_up",   "arrow_down",      "icon"};
// Held as doubles because the payload's icon number is read as a double and compared exactly.
constexpr double chartIconCaretUp = 61656;
constexpr double chartIconCaretDown = 61655;

bool chartOverlayType(const Json& type)
{
    // get_ref needs a string, so any other kind of value is refused first.
    if (!type.is_string())
        return false;
    const std::string& text = type.get_ref<const std::string&>();
    return std::find(std::begin(chartOverlayTypes), std::end(chartOverlayTypes), text) != std::end(chartOverlayTypes);
}

// Equal doubles are equal keys, 0.0 and −0.0 included.
double chartKeyDouble(double value)
{
    return value == 0 ? 0.0 : value;
}

// Equality has no tolerance: a rectangle finds its shape only when start, bottom and top are the
// very same doubles.
struct ChartZoneTriple {
    double from;
    double bottom;
    double top;

    bool operator==(const ChartZoneTriple& other) const
    {
        return from == other.from && bottom == other.bottom && top == other.top;
    }
};

// Equal triples must hash alike, so each value passes through chartKeyDouble before hashing. The
// shifts of the running seed make the order of the three values count, which helps keep bottom and
// top from cancelling out.
struct ChartZoneTripleHash {
    std::size_t operator()(const ChartZoneTriple& triple) const
    {
        const std::hash<double> hash;
        std::size_t seed = hash(chartKeyDouble(triple.from));
        seed ^= hash(chartKeyDouble(triple.bottom)) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        seed ^= hash(chartKeyDouble(triple.top)) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        return seed;
    }
};

// The buyers' share is a percentage from 0 to 100. Once two shapes disagree about a triple,
// ambiguous stays set and the triple yields no order block.
struct ChartZoneShare {
    double buy;
    bool ambiguous;
};

using ChartZoneShares = std::unordered_map<ChartZoneTriple, ChartZoneShare, ChartZoneTripleHash>;

bool chartStartsWith(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool chartEndsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The cleaned `properties` of a kept overlay.
Json chartOverlayProperties(const Json& input)
{
    Json properties = Json::object();
    // A colour is checked here only as text of limited length. One that fails is left out of the
    // map, without refusing the overlay.
    for (const char* key : {"color", "linecolor", "backgroundColor", "arrowColor"}) {
        const Json& colour = models::field(input, key);
        if (nativeCompanyTextWithin(colour, 0, 100))
            properties.emplace(key, Json(colour));
    }
    // A number out of range moves to the nearest bound, while a missing one takes the fallback: a
    // linewidth of 20 becomes 8, and none at all becomes 1.
    const auto clamped = [&](const char* key, double low, double high, double fallback) {
        const std::optional<double> value = models::number(input, key);
        return value ? std::clamp(*value, low, high) : fallback;
    };
    properties.emplace("linewidth", clamped("linewidth", 0.5, 8, 1));
    properties.emplace("fontsize", clamped("fontsize", 8, 20, 10));
    properties.emplace("transparency", clamped("transparency", 0, 100, 87));
    // Only an exact 2 survives; any other number, or none, is written as 0.
    const std::optional<double> style = models::number(input, "linestyle");
    properties.emplace("linestyle", style && *style == 2 ? 2 : 0);
    properties.emplace("bold", models::isTrue(input, "bold"));
    properties.emplace("background", models::isTrue(input, "background"));
    if (const std::optional<double> countdown = models::number(input, "countdownAt"))
        properties.emplace("countdownAt", *countdown);
    return properties;
}

using ChartPoints = std::vector<std::pair<double, double>>;

// A point map {time, price}, built without the key look-ups of emplace.
Json chartPoint(double time, double price)
{
    // Appending to the underlying container skips the duplicate check, which holds only because
    // the two names differ.
    Json::object_t point;
    point.reserve(2);
    point.Container::emplace_back("time", time);
    point.Container::emplace_back("price", price);
    return Json(std::move(point));
}

// The kept form of an overlay that passed every rule; `points` are its
// points' times and prices.
Json chartOverlay(const Json& entry, const Json& key, const Json& type, const ChartPoints& points)
{
    Json overlay = Json::object();
    overlay.emplace("key", Json(key));
    overlay.emplace("type", Json(type));
    Json::array_t kept;
    kept.reserve(points.size());
    for (const auto& [time, price] : points)
        kept.push_back(chartPoint(time, price));
    overlay.emplace("points", Json(std::move(kept)));
    const Json& text = models::field(entry, "text");
    if (!text.is_null())
        overlay.emplace("text", Json(text));
    // The number is kept for every type that has one, but the caller checks its value only for the
    // "icon" type.
    if (const std::optional<double> icon = models::number(entry, "icon"))
        overlay.emplace("icon", *icon);
    overlay.emplace("properties", chartOverlayProperties(models::field(entry, "properties")));
    return overlay;
}

// The kept form of one "sideway-range" table.
Json chartTable(const Json& entry)
{
    Json table = Json::object();
    table.emplace("id", models::jsonText(nativeCompanyCut(models::textValue(entry, "id"), 100)));
    table.emplace("position", models::jsonText(models::textValue(entry, "position", QStringLiteral("top_right"))));
    // The default is put in before the clamp: no size gives 10, and 40 gives 16.
    table.emplace("fontSize", std::clamp(models::number(entry, "fontSize").value_or(10), 8.0, 16.0));
    table.emplace("plain", models::isTrue(entry, "plain"));
    const Json& colour = models::field(entry, "color");
    // "#RRGGBB" only: six digits, no alpha.
    if (colour.is_string() && colour.get_ref<const std::string&>().size() == 7 && nativeCompanyColor(colour))
        table.emplace("color", Json(colour));
    table.emplace("title", models::jsonText(nativeCompanyCut(models::textValue(entry, "title"), 200)));
    Json rows = Json::array();
    nativeCompanyFirstObjects(models::field(entry, "rows"), chartTableRowLimit, [&](const Json& row) {
        Json kept = Json::object();
        kept.emplace("label", models::jsonText(nativeCompanyCut(models::textValue(row, "label"), 300)));
        kept.emplace("value", models::jsonText(nativeCompanyCut(models::textValue(row, "value"), 300)));
        rows.push_back(std::move(kept));
    });
    table.emplace("rows", std::move(rows));
    return table;
}


} // namespace

namespace {

// The index is passed in so that the full read can share one between panes and colours. Entries
// that do not fit are skipped one by one, and the incomplete flag is not touched.
NativeCompanyBarColors chartBarColours(const Json& value, NativeCompanyBarIndex& index, bool daily)
{
    NativeCompanyBarColors colours;
    for (const Json& entry : value) {
        if (!entry.is_object())
            continue;
        const std::optional<double> time = models::number(entry, "time");
        if (!time)
            continue;
        const std::optional<QColor> colour = nativeCompanyColor(models::field(entry, "color"));
        if (!colour)
            continue;
        // A negative result means no bar was found for the time, so nothing is coloured.
        const qsizetype bar = index.find(*time, daily);
        if (bar >= 0)
            colours.insert(bar, *colour);
    }
    return colours;
}

} // namespace

// For a "levels:" key, "PDH 101.5" becomes "Previous Day High 101.5". "PDHX" is left alone, since
// the pattern wants a word boundary after the third letter.
std::optional<QString> nativeCompanyPriorDayText(std::string_view key, const Json& text)
{
    if (!key.starts_with("levels:") || !text.is_string())
        return std::nullopt;
    static const QRegularExpression priorDay(QStringLiteral("^PD([HL])\\b"));
    const QString written = models::qText(text.get_ref<const std::string&>());
    const QRegularExpressionMatch match = priorDay.match(written);
    if (!match.hasMatch())
        return std::nullopt;
    const QString words
        = match.capturedView(1) == u"H" ? QStringLiteral("Previous Day High") : QStringLiteral("Previous Day Low");
    // The three matched letters are cut off and the rest of the text is kept exactly as written.
    return words + written.mid(3);
}

NativeCompanyBarColors readNativeCompanyBarColors(const Json& value, const workspace::BarList& bars,
                                                  const QString& timeframe)
{
    if (!value.is_array() || value.empty() || bars.isEmpty())
        return {};
    // Built only after the refusals above, so an empty value or an empty chart does not pay for an
    // index.
    NativeCompanyBarIndex index(bars);
    return chartBarColours(value, index, timeframe == QLatin1String("D"));
}

// Holds an empty Data instead of a null pointer, because the accessors dereference it without a
// check.
NativeCompanyChartData::NativeCompanyChartData()
    : _data(std::make_shared<const Data>())
{
}

NativeCompanyChartData::NativeCompanyChartData(std::shared_ptr<const Data> data)
    : _data(std::move(data))
{
}

// The attempt to lock never waits: a second paint gets null masks and must draw without them. The
// mutex lives in the shared Data, so the returned lock must be gone before the last copy of this
// value is.
NativeCompanyChartData::LabelGlyphs NativeCompanyChartData::labelGlyphs() const
{
    std::unique_lock<std::mutex> held(_data->labelGlyphsHeld, std::try_to_lock);
    // Ownership is read before the lock is moved out, since a moved-from lock owns nothing.
    PlainGlyphMasks* masks = held.owns_lock() ? &_data->labelGlyphs : nullptr;
    return LabelGlyphs { std::move(held), masks };
}

NativeCompanyChartData NativeCompanyChartData::read(const Json& payload, const workspace::BarList& bars)
{
    auto data = std::make_shared<Data>();
    // Panes and bar colours stand whatever happens to the rest.
    const Json& panes = models::field(payload, "companyPanes");
    const Json& barColours = models::field(payload, "companyBarColors");
    // One index serves both readers below, and it is built only when there are bars and something
    // to place on them.
    if (!bars.isEmpty() && (panes.is_array() || (barColours.is_array() && !barColours.empty()))) {
        const bool daily = models::isText(models::field(payload, "timeframe"), "D");
        NativeCompanyBarIndex index(bars);
        data->panes = readNativeCompanyPanes(panes, bars.size(), index, daily);
        if (barColours.is_array())
            data->barColors = chartBarColours(barColours, index, daily);
    }

    const Json& overlays = models::field(payload, "overlays");
    // Without overlays the read ends here: shapes, EMA and tables are not looked at, and
    // incomplete stays false. The forms stay empty too, which matches the empty overlay list.
    if (overlays.is_null())
        return NativeCompanyChartData(std::move(data));
    if (!overlays.is_array() || overlays.size() > chartOverlayLimit) {
        data->incomplete = true;
        return NativeCompanyChartData(std::move(data));
    }

    // Overlays, in input order. The keys point into the payload, which
    // outlives this call.
    models::JsonList kept;
    kept.reserve(overlays.size());
    std::unordered_set<std::string_view> keptKeys;
    keptKeys.reserve(overlays.size());
    qint64 pointTotal = 0;
    ChartPoints pointValues;
    pointValues.reserve(chartPointsPerOverlay);
    for (const Json& entry : overlays) {
        const Json& points = models::field(entry, "points");
        // Only object entries count as points. The loop that reads them skips the others in the
        // same way, so the count and the points read agree.
        std::size_t pointCount = 0;
        if (points.is_array())
            pointCount = std::size_t(std::count_if(points.begin(), points.end(),
                                                   [](const Json& point) { return point.is_object(); }));
        // "sideway:" overlays leave before the total is raised, so they use up none of the points
        // allowance and do not mark the data incomplete.
        const Json& key = models::field(entry, "key");
        if (key.is_string() && chartStartsWith(key.get_ref<const std::string&>(), "sideway:"))
            continue;
        // Overlays refused further down count too, and the total never goes back. After 15
        // overlays of 2048 points it is 30720; a 16th makes it 32768, over the limit, and from
        // then on every overlay that gets this far is refused, however small.
        pointTotal += qint64(pointCount);

        const Json& type = models::field(entry, "type");
        // The order matters: the key's own check stands before get_ref, which needs a string. Of
        // two overlays with the same key the first one kept wins.
        bool accepted = chartOverlayType(type) && nativeCompanyTextWithin(key, 1, 300)
            && !keptKeys.contains(key.get_ref<const std::string&>()) && pointCount >= 1
            && pointCount <= chartPointsPerOverlay && pointTotal <= chartPointTotal;
        if (accepted) {
            pointValues.clear();
            for (const Json& point : points) {
                if (!point.is_object())
                    continue;
                const std::optional<double> time = models::number(point, "time");
                const std::optional<double> price = models::number(point, "price");
                // One point without a usable time or price refuses the whole overlay, so a line is
                // never kept with a corner missing.
                if (!time || !price) {
                    accepted = false;
                    break;
                }
                pointValues.emplace_back(*time, *price);
            }
        }
        if (accepted) {
            const Json& text = models::field(entry, "text");
            accepted = text.is_null() || nativeCompanyTextWithin(text, 0, 2000);
        }
        if (accepted && models::isText(type, "icon")) {
            const std::optional<double> icon = models::number(entry, "icon");
            accepted = icon && (*icon == chartIconCaretUp || *icon == chartIconCaretDown);
        }
        if (!accepted) {
            data->incomplete = true;
            continue;
        }
        kept.push_back(chartOverlay(entry, key, type, pointValues));
        // The key is entered only now, so a refused overlay does not block a later one with the
        // same key.
        keptKeys.insert(key.get_ref<const std::string&>());
    }

    // Order-zone shapes: zone triples with their buyers percentage.
    const Json& shapes = models::field(payload, "shapes");
    std::size_t shapeCount = 0;
    if (shapes.is_array())
        shapeCount = std::size_t(
            std::count_if(shapes.begin(), shapes.end(), [](const Json& shape) { return shape.is_object(); }));
    // With too many shapes none is read, no order blocks are made, and the "orders:" rectangles
    // stay ordinary overlays.
    const bool shapesRead = shapeCount <= chartShapeLimit;
    ChartZoneShares shares;
    if (shapesRead && shapeCount > 0) {
        shares.reserve(shapeCount);
        for (const Json& shape : shapes) {
            if (!shape.is_object() || !models::isText(models::field(shape, "group"), "orders")
                || !models::isText(models::field(shape, "kind"), "box"))
                continue;
            const std::optional<double> from = models::number(shape, "from");
            const std::optional<double> bottom = models::number(shape, "bottom");
            const std::optional<double> top = models::number(shape, "top");
            const std::optional<double> buy = models::number(shape, "buy");
            if (!from || !bottom || !top || !buy || *buy < 0 || *buy > 100)
                continue;
            // The first shape of a triple sets its share. A repeat with the same percentage
            // changes nothing, while 60 followed by 40 marks the triple ambiguous.
            const auto [place, added] = shares.try_emplace(ChartZoneTriple{*from, *bottom, *top},
                                                           ChartZoneShare{*buy, false});
            if (!added && !place->second.ambiguous && place->second.buy != *buy) {
                place->second.ambiguous = true;
                data->incomplete = true;
            }
        }
    }

    // Order blocks from the "orders:" rectangles that a shape confirms.
    std::unordered_set<std::string> removed;
    // Bars are needed because each block's end is cut to the last bar's time.
    if (!bars.isEmpty() && shapesRead && !shares.empty()) {
        const double lastBarTime = bars.last().time();
        for (const Json& overlay : kept) {
            const std::string& key = overlay["key"].get_ref<const std::string&>();
            const Json& points = overlay["points"];
            // Keys ending in "buy" or "sell" name companions of a zone's main rectangle, which go
            // away with it below, so they cannot start a block themselves.
            if (!models::isText(overlay["type"], "rectangle") || !chartStartsWith(key, "orders:")
                || chartEndsWith(key, "buy") || chartEndsWith(key, "sell") || points.size() != 2)
                continue;
            const double start = points[0]["time"].get<double>();
            const double firstPrice = points[0]["price"].get<double>();
            const double secondPrice = points[1]["price"].get<double>();
            // The two corners may come in either price order, while the shape's triple is looked
            // up with the lower price first.
            const double bottom = std::min(firstPrice, secondPrice);
            const double top = std::max(firstPrice, secondPrice);
            // A rectangle that reaches past the last bar ends there. One that starts at or after
            // that bar is left with no width, fails the check below and stays an overlay.
            const double end = std::min(points[1]["time"].get<double>(), lastBarTime);
            const auto share = shares.find(ChartZoneTriple{start, bottom, top});
            if (share == shares.end() || share->second.ambiguous)
                continue;
            if (!(end > start) || !(bottom < top))
                continue;
            // The block takes the share as a fraction, so 60 percent is passed as 0.6.
            data->orderBlocks.append(NativeOrderBlock(start, end, bottom, top, share->second.buy / 100));
            // The block replaces the whole group: for the key "orders:7", the overlays
            // "orders:7buy", "orders:7sell", "orders:7mid" and "orders:7label" go too, where they
            // exist.
            for (const char* suffix : {"", "buy", "sell", "mid", "label"})
                removed.insert(key + suffix);
        }
    }

    // The EMA 200, one value per bar.
    if (models::isTrue(payload, "nativeShowEma")) {
        const Json& ema = models::field(payload, "e200");
        // An entry's position is its bar index, so the lengths must agree exactly.
        bool fits = ema.is_array() && qsizetype(ema.size()) == bars.size() && bars.size() <= chartEmaBarLimit;
        std::vector<std::optional<double>> values;
        if (fits) {
            values.reserve(ema.size());
            for (const Json& entry : ema) {
                // Null is a bar without a value and keeps its place in the series. Anything else
                // that is not a number discards the whole series.
                if (entry.is_null()) {
                    values.emplace_back();
                    continue;
                }
                const std::optional<double> value = models::number(entry);
                if (!value) {
                    fits = false;
                    break;
                }
                values.push_back(value);
            }
        }
        if (fits)
            data->e200 = std::move(values);
        else
            data->incomplete = true;
    }

    // The sideway-range tables.
    const Json& tables = models::field(payload, "companyTables");
    if (tables.is_array()) {
        for (const Json& table : tables) {
            // The limit counts tables kept, so entries with another id do not use it up.
            if (data->tables.size() >= std::size_t(chartTableLimit))
                break;
            if (table.is_object() && models::isText(models::field(table, "id"), "sideway-range"))
                data->tables.push_back(chartTable(table));
        }
    }

    // With no order blocks the list is moved over whole; otherwise the overlays are moved one by
    // one, still in input order.
    if (removed.empty()) {
        data->overlays = std::move(kept);
    } else {
        data->overlays.reserve(kept.size());
        for (Json& overlay : kept) {
            if (!removed.contains(overlay["key"].get_ref<const std::string&>()))
                data->overlays.push_back(std::move(overlay));
        }
    }
    // This has to come after the last change to the overlays, because the forms keep views and
    // pointers into them. Moving the shared pointer afterwards leaves Data where it is.
    readForms(*data);
    return NativeCompanyChartData(std::move(data));
}

// Expects the final overlay list and empty side stores, and makes one form per overlay in the same
// order. Nothing may add to, reorder or edit the overlays, keys or points afterwards, or the views
// would dangle.
void NativeCompanyChartData::readForms(Data& data)
{
    // Kept overlays have a text key and points of finite time and price.
    std::size_t keyLength = 0;
    std::size_t pointCount = 0;
    // These totals are exact, so the reserved space is enough and no append below moves the
    // storage.
    for (const Json& overlay : data.overlays) {
        keyLength += overlay["key"].get_ref<const std::string&>().size();
        pointCount += overlay["points"].size();
    }
    // Both are filled to their final size before any form points into them.
    data.overlayKeys.reserve(keyLength);
    data.overlayPoints.reserve(pointCount);
    data.overlayForms.reserve(data.overlays.size());
    std::unordered_map<std::string_view, std::string_view> colours;
    // Returns a view of the one lasting copy of a colour text, adding the copy when the text is
    // new.
    const auto colour = [&](std::string_view text) -> std::string_view {
        if (text.empty())
            return text;
        if (const auto found = colours.find(text); found != colours.end())
            return found->second;
        // The look-up is keyed by the stored copy, not by the incoming text, which may not outlive
        // this turn of the loop.
        const std::string_view kept = data.overlayColours.emplace_back(text);
        colours.emplace(kept, kept);
        return kept;
    };
    for (const Json& overlay : data.overlays) {
        NativeCompanyOverlayForm form;
        // This holder lives for one overlay only, so the three colours are swapped below for views
        // into the lasting store.
        chart_terminal::OverlayColourTexts texts;
        form.drawing = chart_terminal::overlayDrawingOf(overlay, texts);
        form.drawing.colour = colour(form.drawing.colour);
        form.drawing.lineColour = colour(form.drawing.lineColour);
        form.drawing.backgroundColour = colour(form.drawing.backgroundColour);
        const Json& properties = models::field(overlay, "properties");
        form.countdownAt = models::number(properties, "countdownAt");
        form.background = models::isTrue(properties, "background");
        const std::size_t first = data.overlayPoints.size();
        for (const Json& point : overlay["points"])
            data.overlayPoints.push_back(
                chart_terminal::OverlayPlace { point["time"].get<double>(), point["price"].get<double>() });
        // The path is this overlay's slice of the shared list: after one overlay of 2 points, a
        // second with 3 starts at index 2 and has length 3.
        form.drawing.path = std::span<const chart_terminal::OverlayPlace>(
            data.overlayPoints.data() + first, data.overlayPoints.size() - first);
        // front and back need at least one point, which the acceptance rules guarantee for every
        // kept overlay.
        form.drawing.first = form.drawing.path.front();
        form.drawing.last = form.drawing.path.back();
        const std::string& key = overlay["key"].get_ref<const std::string&>();
        // The view is taken before the key is appended, at the place where it will land. With "ab"
        // already stored, "cde" gets offset 2 and length 3.
        form.key = std::string_view(data.overlayKeys.data() + data.overlayKeys.size(), key.size());
        data.overlayKeys += key;
        if (const std::optional<QString> text = nativeCompanyPriorDayText(key, models::field(overlay, "text"))) {
            // The copy sits in a deque, so the pointer the form takes stays valid as more copies
            // are added. The overlay itself keeps its text as sent.
            Json& spelled = data.overlaySpelled.emplace_back(overlay);
            spelled["text"] = models::jsonText(*text);
            form.spelled = &spelled;
        }
        form.text = chart_terminal::overlayTextOf(
            models::field(form.spelled ? *form.spelled : overlay, "text"), data.overlayNumberTexts);
        form.fontSize = models::number(properties, "fontsize");
        data.overlayForms.push_back(form);
    }
}

} // namespace velk::ui
