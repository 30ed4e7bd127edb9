/*
 * Keeps the settings of an order-flow pane in one table that ties each stored key to a member, its
 * defaults, its limits and its place in two orders. Construction, restoring, storing and the
 * options for the server all walk this table, so a row decides how its setting behaves in each.
 * Restoring follows its own order because the level timeframes may fall back on the preset, which
 * has to be read before them. A view is a bundle of fields that applyView sets and view()
 * recognises by comparison, and a stored layout without the current view marker is put into the
 * Hunt view after its values are read.
 */
#include "workspace/core/order_flow/settings.h"

#include "workspace/core/models/models.h"
#include "workspace/core/order_flow/coercions.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <tuple>
#include <variant>
#include <vector>

namespace velk::order_flow {

namespace {

// Chooses how restoreRow reads a value and, for some kinds, how storedValue writes it. A kind also
// fixes the member type its row must hold: std::get in restoreRow throws when the two do not
// match.
enum class Kind {
    timeframe,     // one of the eleven timeframes, else the absent value
    integer,       // clamped, then truncated
    quantityText,  // an integer written as decimal text
    real,          // clamped
    choice,        // one of `choices`, else the absent text
    flagOn,        // false only when stored false
    flagOff,       // true only when stored true
    levelFrames,   // the strong-level timeframes
    largeTrade,    // clamped; older layouts turn 5 into 20
    largeSound,    // true only when stored true in a current layout
    levelMode,     // written from the preset, never read
    alertMarker,   // always 2
    viewMarker,    // always 4
};

using Field = std::variant<std::monostate, qint64 FlowSettings::*, double FlowSettings::*, bool FlowSettings::*,
                           QString FlowSettings::*, QList<qint64> FlowSettings::*>;

// `made` and `absent` are separate because new settings and an incomplete stored layout may
// differ: rightWidth starts at 300 but is restored as 235 when its key is missing, and hunt starts
// on but is restored as off.
struct Setting {
    const char* key;
    Kind kind;
    Field field;
    // One number type serves all rows: a flag is 0 or 1, and the 32-bit colours fit a double
    // exactly.
    double made = 0;   // constructor value
    double absent = 0; // value restored when the key is absent
    // The limits are read only by the kinds that clamp; elsewhere they stay 0.
    double low = 0;
    double high = 0;
    const char* madeText = nullptr;
    const char* absentText = nullptr;
    // Unused places are null. A text that equals absentText may be left out, since an unknown text
    // falls back to it anyway: "session" is not listed for "profile" and is still restored as
    // "session".
    std::array<const char*, 3> choices{};
    int sent = 0;    // place in the view options, 0 when not sent
    int restore = 0; // place in the restore order, 0 for the markers
};

using S = FlowSettings;
constexpr double maxColor = 4294967295.0;
// This is 0xFF000000 and maxColor is 0xFFFFFFFF, so a clamped colour always has FF as its top
// byte.
constexpr double minColor = 4278190080.0;

// The stored layout, in the order its keys are written.
const std::array<Setting, 56>& settingTable()
{
    // A row's position matters as well: toJson() writes the first jsonKeys rows, so a row added
    // among them needs that count raised. The last two numbers of a row are its `sent` and
    // `restore` places, and a place may be used once only.
    static const std::array<Setting, 56> table{{
        {"timeframe", Kind::timeframe, &S::timeframe, 5000, 5000, 0, 0, nullptr, nullptr, {}, 1, 1},
        {"group", Kind::integer, &S::group, 10, 10, 1, 10000, nullptr, nullptr, {}, 2, 2},
        {"ratio", Kind::integer, &S::ratio, 300, 300, 100, 10000, nullptr, nullptr, {}, 3, 3},
        {"stack", Kind::integer, &S::stack, 3, 3, 2, 10, nullptr, nullptr, {}, 4, 4},
        {"minQuantity", Kind::quantityText, &S::minQuantity, 1, 1, 0, 1e9, nullptr, nullptr, {}, 5, 5},
        {"barCount", Kind::integer, &S::barCount, 40, 40, 3, 120, nullptr, nullptr, {}, 0, 6},
        {"depthGroup", Kind::integer, &S::depthGroup, 10, 10, 1, 10000, nullptr, nullptr, {}, 0, 7},
        {"heatGroup", Kind::integer, &S::heatGroup, 2, 2, 1, 10000, nullptr, nullptr, {}, 8, 8},
        {"secondaryA", Kind::timeframe, &S::secondaryA, 15000, 15000, 0, 0, nullptr, nullptr, {}, 0, 9},
        {"secondaryB", Kind::timeframe, &S::secondaryB, 60000, 60000, 0, 0, nullptr, nullptr, {}, 0, 10},
        {"fontSize", Kind::real, &S::fontSize, 10, 10, 8, 16, nullptr, nullptr, {}, 0, 12},
        {"rowHeight", Kind::real, &S::rowHeight, 14, 14, 8, 32, nullptr, nullptr, {}, 0, 13},
        {"intensity", Kind::real, &S::intensity, 1, 1, 0.1, 3, nullptr, nullptr, {}, 0, 14},
        {"contrast", Kind::real, &S::contrast, 1, 1, 0.25, 3, nullptr, nullptr, {}, 0, 15},
        {"minDepth", Kind::real, &S::minDepth, 0, 0, 0, 1e6, nullptr, nullptr, {}, 0, 16},
        {"bubbleMinimum", Kind::real, &S::bubbleMinimum, 0, 0, 0, 1e6, nullptr, nullptr, {}, 0, 17},
        {"barWidth", Kind::real, &S::barWidth, 96, 96, 35, 180, nullptr, nullptr, {}, 0, 18},
        {"tapeMinimum", Kind::real, &S::tapeMinimum, 0, 0, 0, 1e6, nullptr, nullptr, {}, 0, 19},
        {"leftWidth", Kind::real, &S::leftWidth, 180, 180, 140, 320, nullptr, nullptr, {}, 0, 20},
        {"rightWidth", Kind::real, &S::rightWidth, 300, 235, 180, 400, nullptr, nullptr, {}, 0, 21},
        {"buyColor", Kind::integer, &S::buyColor, 0xFF26B9A4, 0xFF26B9A4, minColor, maxColor, nullptr, nullptr, {}, 0, 39},
        {"sellColor", Kind::integer, &S::sellColor, 0xFFEE7286, 0xFFEE7286, minColor, maxColor, nullptr, nullptr, {}, 0, 40},
        {"valueArea", Kind::integer, &S::valueArea, 70, 70, 1, 100, nullptr, nullptr, {}, 6, 11},
        {"mode", Kind::choice, &S::mode, 0, 0, 0, 0, "heatmap", "heatmap", {"footprint", "heatmap", "combined"}, 0, 41},
        {"numbers", Kind::choice, &S::numbers, 0, 0, 0, 0, "bidAsk", "bidAsk", {"bidAsk", "volume", "delta"}, 0, 42},
        {"profile", Kind::choice, &S::profile, 0, 0, 0, 0, "session", "session", {"visible"}, 7, 43},
        {"timezone", Kind::choice, &S::timezone, 0, 0, 0, 0, "local", "local", {"UTC", "local"}, 0, 44},
        {"preset", Kind::choice, &S::preset, 0, 0, 0, 0, "Scalping", "Scalping", {"Intraday"}, 0, 45},
        {"ladder", Kind::flagOn, &S::ladder, 0, 1, 0, 0, nullptr, nullptr, {}, 0, 46},
        {"tape", Kind::flagOn, &S::tape, 1, 1, 0, 0, nullptr, nullptr, {}, 0, 47},
        {"split", Kind::flagOn, &S::split, 1, 1, 0, 0, nullptr, nullptr, {}, 0, 48},
        {"linked", Kind::flagOff, &S::linked, 0, 0, 0, 0, nullptr, nullptr, {}, 0, 49},
        {"triptych", Kind::flagOff, &S::triptych, 0, 0, 0, 0, nullptr, nullptr, {}, 0, 50},
        {"strongLevels", Kind::flagOn, &S::strongLevels, 1, 1, 0, 0, nullptr, nullptr, {}, 9, 51},
        {"fitStrongLevels", Kind::flagOff, &S::fitStrongLevels, 0, 0, 0, 0, nullptr, nullptr, {}, 0, 52},
        {"levelMode", Kind::levelMode, std::monostate{}, 0, 0, 0, 0, nullptr, nullptr, {}, 10, 0},
        {"levelTimeframes", Kind::levelFrames, &S::levelTimeframes, 0, 0, 0, 0, nullptr, nullptr, {}, 11, 53},
        {"alertSettings", Kind::alertMarker, std::monostate{}, 0, 0, 0, 0, nullptr, nullptr, {}, 0, 0},
        {"largeTrade", Kind::largeTrade, &S::largeTrade, 20, 20, 0, 1000, nullptr, nullptr, {}, 0, 22},
        {"largeTradeSound", Kind::largeSound, &S::largeTradeSound, 0, 0, 0, 0, nullptr, nullptr, {}, 0, 23},
        {"imbalance", Kind::flagOn, &S::imbalance, 0, 1, 0, 0, nullptr, nullptr, {}, 0, 24},
        {"bubbles", Kind::flagOn, &S::bubbles, 1, 1, 0, 0, nullptr, nullptr, {}, 0, 25},
        {"vwap", Kind::flagOn, &S::vwap, 0, 1, 0, 0, nullptr, nullptr, {}, 0, 26},
        {"sessionLevels", Kind::flagOn, &S::sessionLevels, 0, 1, 0, 0, nullptr, nullptr, {}, 0, 27},
        {"zones", Kind::flagOn, &S::zones, 0, 1, 0, 0, nullptr, nullptr, {}, 0, 28},
        {"nakedPoc", Kind::flagOff, &S::nakedPoc, 0, 0, 0, 0, nullptr, nullptr, {}, 0, 29},
        {"profileLines", Kind::flagOn, &S::profileLines, 0, 1, 0, 0, nullptr, nullptr, {}, 0, 30},
        {"view", Kind::viewMarker, std::monostate{}, 0, 0, 0, 0, nullptr, nullptr, {}, 0, 0},
        {"walls", Kind::flagOn, &S::walls, 1, 1, 0, 0, nullptr, nullptr, {}, 0, 31},
        {"volumeProfile", Kind::flagOn, &S::volumeProfile, 0, 1, 0, 0, nullptr, nullptr, {}, 0, 32},
        {"cvd", Kind::flagOn, &S::cvd, 1, 1, 0, 0, nullptr, nullptr, {}, 0, 33},
        {"bubbleFilter", Kind::choice, &S::bubbleFilter, 0, 0, 0, 0, "large", "all", {"large"}, 0, 34},
        {"bubbleLarge", Kind::real, &S::bubbleLarge, 0, 0, 0, 1000, nullptr, nullptr, {}, 0, 37},
        {"heatWidth", Kind::real, &S::heatWidth, 10, 10, 3, 240, nullptr, nullptr, {}, 0, 38},
        {"hunt", Kind::flagOff, &S::hunt, 1, 0, 0, 0, nullptr, nullptr, {}, 0, 35},
        {"setups", Kind::flagOn, &S::setups, 1, 1, 0, 0, nullptr, nullptr, {}, 0, 36},
    }};
    return table;
}

// Covers the rows from "timeframe" to "levelTimeframes".
constexpr std::size_t jsonKeys = 37;
const QList<qint64> strongLevelFrames{300000, 900000, 3600000};

// Table positions ordered by `rank`, without the rows whose rank is 0.
template <typename Rank> std::vector<std::size_t> orderBy(Rank rank)
{
    const auto& table = settingTable();
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (rank(table[i]) > 0) {
            order.push_back(i);
        }
    }
    // std::sort may swap equal ranks, but the ranks above 0 differ within each order, so the
    // result is fixed.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return rank(table[a]) < rank(table[b]); });
    return order;
}

const std::vector<std::size_t>& restoreOrder()
{
    // The order matters for "levelTimeframes", at place 53: it may need the preset, which is
    // restored at 45.
    static const std::vector<std::size_t> order = orderBy([](const Setting& row) { return row.restore; });
    return order;
}

const std::vector<std::size_t>& sentOrder()
{
    // Differs from the table order: "valueArea" stands far down the table but is sent sixth,
    // before "heatGroup".
    static const std::vector<std::size_t> order = orderBy([](const Setting& row) { return row.sent; });
    return order;
}

// The level timeframes a preset implies; a name other than Intraday gets the shorter pair.
QList<qint64> presetFrames(const QString& preset)
{
    if (preset == QLatin1String("Intraday")) {
        return {900000, 3600000};
    }
    return {300000, 900000};
}

bool isChoice(const Setting& row, const std::string& text)
{
    // The null test comes first because comparing a string with a null pointer is undefined.
    return std::any_of(row.choices.begin(), row.choices.end(),
                       [&](const char* choice) { return choice && text == choice; });
}

void setMade(FlowSettings& settings, const Setting& row)
{
    // The member's type selects the branch at compile time. The marker rows and "levelMode" hold
    // no member, match no branch and set nothing.
    std::visit(
        [&](auto member) {
            using Member = decltype(member);
            if constexpr (std::is_same_v<Member, qint64 FlowSettings::*>) {
                settings.*member = qint64(row.made);
            } else if constexpr (std::is_same_v<Member, double FlowSettings::*>) {
                settings.*member = row.made;
            } else if constexpr (std::is_same_v<Member, bool FlowSettings::*>) {
                settings.*member = row.made != 0;
            } else if constexpr (std::is_same_v<Member, QString FlowSettings::*>) {
                settings.*member = QString::fromLatin1(row.madeText);
            } else if constexpr (std::is_same_v<Member, QList<qint64> FlowSettings::*>) {
                // The pair that goes with Scalping, the preset a new object starts with.
                settings.*member = presetFrames(QString());
            }
        },
        row.field);
}

void restoreRow(FlowSettings& settings, const Setting& row, const Json& stored)
{
    // A stored null is treated like a missing key throughout this function.
    const Json& value = models::field(stored, row.key);
    const bool absent = value.is_null();
    // storedValue writes 2 under this key, so another value or none marks an older layout. Only
    // the two large-trade kinds look at it.
    const bool currentLayout = models::number(models::field(stored, "alertSettings")) == 2.0;
    switch (row.kind) {
    case Kind::timeframe: {
        const qint64 frame = flowInt(value);
        const qint64 fallback = qint64(row.absent);
        // A number outside the list is replaced, not moved to the nearest entry: a stored 7000 for
        // "timeframe" becomes 5000.
        settings.*std::get<qint64 FlowSettings::*>(row.field)
            = !absent && FlowSettings::timeframes().contains(frame) ? frame : fallback;
        break;
    }
    case Kind::integer:
    case Kind::quantityText:
        // Clamping comes before truncation, so an enormous number is already within the row's
        // limits when it becomes an integer: 25000 for "group" gives 10000, and 2.9 gives 2. The
        // quantityText kind shares this case because it differs only in how it is written.
        settings.*std::get<qint64 FlowSettings::*>(row.field)
            = absent ? qint64(row.absent) : flowTruncate(std::clamp(flowNum(value), row.low, row.high));
        break;
    case Kind::real:
        settings.*std::get<double FlowSettings::*>(row.field)
            = absent ? row.absent : std::clamp(flowNum(value), row.low, row.high);
        break;
    case Kind::largeTrade: {
        double size = absent ? row.absent : std::clamp(flowNum(value), row.low, row.high);
        // In an older layout 5 becomes 20, while a 5 stored in the current layout is kept as it
        // is.
        if (!currentLayout && size == 5) {
            size = 20;
        }
        settings.*std::get<double FlowSettings::*>(row.field) = size;
        break;
    }
    case Kind::choice:
        // The comparison is exact, so a different spelling counts as unknown. For "bubbleFilter"
        // the fallback is "all", although new settings start with "large".
        settings.*std::get<QString FlowSettings::*>(row.field)
            = value.is_string() && isChoice(row, value.get_ref<const std::string&>())
                  ? models::qText(value.get_ref<const std::string&>())
                  : QString::fromLatin1(row.absentText);
        break;
    case Kind::flagOn:
        // Only a stored boolean false switches it off; a missing key, null, or a value of another
        // type such as the number 0 leaves it on.
        settings.*std::get<bool FlowSettings::*>(row.field) = !(value.is_boolean() && !value.get<bool>());
        break;
    case Kind::flagOff:
        settings.*std::get<bool FlowSettings::*>(row.field) = models::isTrue(value);
        break;
    case Kind::largeSound:
        // A true from an older layout is ignored, so the sound stays off until it is stored again
        // in the current one.
        settings.*std::get<bool FlowSettings::*>(row.field) = currentLayout && models::isTrue(value);
        break;
    case Kind::levelFrames: {
        QList<qint64> frames;
        // An empty list is kept as a choice of no timeframes. A value that is not a list, or has
        // more than three entries, gives way to the preset's pair.
        if (value.is_array() && value.size() <= 3) {
            for (const Json& element : value) {
                const std::optional<double> number = models::number(element);
                const qint64 frame = number ? flowTruncate(*number) : 0;
                // Comparing the truncated number with the original refuses fractions: 300000.5
                // becomes 300000, which is not equal. Unknown and repeated timeframes are dropped,
                // and the rest keep their stored order.
                if (number && double(frame) == *number && strongLevelFrames.contains(frame) && !frames.contains(frame)) {
                    frames.append(frame);
                }
            }
        } else {
            // Relies on `preset` having been restored already, which restoreOrder() ensures.
            frames = presetFrames(settings.preset);
        }
        settings.levelTimeframes = frames;
        break;
    }
    // These rows have restore place 0, so restoreOrder() never brings them here; the labels
    // complete the switch.
    case Kind::levelMode:
    case Kind::alertMarker:
    case Kind::viewMarker:
        break;
    }
}

Json storedValue(const FlowSettings& settings, const Setting& row)
{
    switch (row.kind) {
    case Kind::quantityText:
        return models::jsonText(QString::number(settings.*std::get<qint64 FlowSettings::*>(row.field)));
    case Kind::levelMode:
        // Derived from the preset at the time of writing, so the two cannot disagree.
        return models::jsonText(settings.levelMode());
    case Kind::alertMarker:
        // Has to match the number restoreRow compares "alertSettings" with; otherwise layouts just
        // written would be read as old ones.
        return 2;
    case Kind::viewMarker:
        // Has to match the number restore() expects under "view"; otherwise each restore would
        // apply the Hunt view.
        return 4;
    case Kind::levelFrames: {
        Json frames = Json::array();
        for (const qint64 frame : settings.levelTimeframes) {
            frames.push_back(frame);
        }
        return frames;
    }
    default:
        break;
    }
    return std::visit(
        [&](auto member) -> Json {
            using Member = decltype(member);
            if constexpr (std::is_same_v<Member, std::monostate>) {
                // Here only so that the visitor covers every alternative: the kinds without a
                // member have returned above, and so has the list of timeframes.
                return nullptr;
            } else if constexpr (std::is_same_v<Member, QString FlowSettings::*>) {
                return models::jsonText(settings.*member);
            } else if constexpr (std::is_same_v<Member, QList<qint64> FlowSettings::*>) {
                return nullptr;
            } else {
                return settings.*member;
            }
        },
        row.field);
}

// The fields that name a view, in their order.
auto viewSignature(const FlowSettings& s)
{
    // Fields that applyView sets but that are missing here, such as nakedPoc and the widths, can
    // change without turning the view into "Custom". The fields listed must be ones applyView
    // sets, or view() would compare them with their constructor values.
    return std::make_tuple(s.hunt, s.mode, s.bubbles, s.bubbleFilter, s.walls, s.volumeProfile, s.vwap,
                           s.sessionLevels, s.zones, s.profileLines, s.strongLevels, s.ladder, s.tape, s.cvd,
                           s.imbalance);
}

const QStringList& viewNames()
{
    // view() builds its signatures in this order and uses the position to find the name again.
    static const QStringList names{QStringLiteral("Hunt"), QStringLiteral("Simple"), QStringLiteral("Scalper"),
                                   QStringLiteral("Full")};
    return names;
}

} // namespace

const QList<qint64>& FlowSettings::timeframes()
{
    static const QList<qint64> frames{1000, 5000, 10000, 15000, 30000, 60000, 300000, 900000, 1800000, 3600000, 14400000};
    return frames;
}

FlowSettings::FlowSettings()
{
    // The constructor values agree with the Hunt view in each signature field, so view() on new
    // settings answers "Hunt".
    for (const Setting& row : settingTable()) {
        setMade(*this, row);
    }
}

void FlowSettings::restore(const Json& stored)
{
    const auto& table = settingTable();
    // Each row is set from its stored value or its absent value, so nothing of the object's
    // earlier settings survives in these fields.
    for (const std::size_t i : restoreOrder()) {
        restoreRow(*this, table[i], stored);
    }
    // Comes after the loop because the view has to override the restored fields. It also raises a
    // restored rightWidth of 235 to 300. A missing marker counts as different from 4.
    if (models::number(models::field(stored, "view")) != 4.0) {
        applyView(QStringLiteral("Hunt"));
    }
}

Json FlowSettings::toStored() const
{
    Json stored = Json::object();
    // Writes the markers too, by which restore() and restoreRow recognise the current layout.
    for (const Setting& row : settingTable()) {
        stored[row.key] = storedValue(*this, row);
    }
    return stored;
}

Json FlowSettings::toJson() const
{
    Json json = Json::object();
    const auto& table = settingTable();
    // Stops before the marker rows "alertSettings" and "view", so the result is not a complete
    // layout for restore().
    for (std::size_t i = 0; i < jsonKeys; ++i) {
        json[table[i].key] = storedValue(*this, table[i]);
    }
    return json;
}

Json FlowSettings::serverOptions() const
{
    Json options = Json::object();
    // Not a table row, since it is fixed and not a setting.
    options["protocol"] = 2;
    const auto& table = settingTable();
    for (const std::size_t i : sentOrder()) {
        options[table[i].key] = storedValue(*this, table[i]);
    }
    return options;
}

QString FlowSettings::levelMode() const
{
    return preset == QLatin1String("Intraday") ? QStringLiteral("intraday") : QStringLiteral("scalping");
}

void FlowSettings::applyView(const QString& name)
{
    const bool isHunt = name == QLatin1String("Hunt");
    // The two sparse views share most values below. A name that is not one of the four is treated
    // like Scalper, because none of the three tests matches.
    const bool quiet = isHunt || name == QLatin1String("Simple");
    const bool full = name == QLatin1String("Full");
    hunt = isHunt;
    if (isHunt) {
        // Only ever widens the panel: 235 becomes 300, while 350 stays.
        rightWidth = std::max(rightWidth, 300.0);
    }
    mode = full ? QStringLiteral("combined") : QStringLiteral("heatmap");
    // Resets only the bar width that widthFor() gives for the mode just chosen, so the width used
    // in the other modes survives.
    if (full) {
        barWidth = 96;
    } else {
        heatWidth = 10;
    }
    bubbles = true;
    bubbleFilter = quiet ? QStringLiteral("large") : QStringLiteral("all");
    walls = true;
    // One expression for all seven: off in Hunt and Simple, on in the others.
    volumeProfile = vwap = sessionLevels = zones = profileLines = ladder = imbalance = !quiet;
    nakedPoc = false;
    // Of the four views only Simple switches these three off.
    strongLevels = tape = cvd = quiet ? isHunt : true;
}

QString FlowSettings::view() const
{
    // Built once, by applying each view to new settings, so the comparison follows applyView when
    // a view is changed there.
    static const auto signatures = [] {
        std::vector<decltype(viewSignature(FlowSettings()))> made;
        for (const QString& name : viewNames()) {
            FlowSettings fresh;
            fresh.applyView(name);
            made.push_back(viewSignature(fresh));
        }
        return made;
    }();
    const auto mine = viewSignature(*this);
    for (std::size_t i = 0; i < signatures.size(); ++i) {
        if (signatures[i] == mine) {
            return viewNames()[qsizetype(i)];
        }
    }
    // Reached as soon as one signature field differs from all four views.
    return QStringLiteral("Custom");
}

double FlowSettings::widthFor(const QString& chartMode) const
{
    // The heatmap has a width of its own; every other mode, "combined" included, uses barWidth.
    return chartMode == QLatin1String("heatmap") ? heatWidth : barWidth;
}

void FlowSettings::setWidthFor(const QString& chartMode, double width)
{
    // True only for NaN, the one value not equal to itself. std::clamp would let it through, and
    // the stored width would be lost.
    if (!(width == width)) {
        return;
    }
    // Infinite values are caught here as well and end at 3 or 240.
    const double bounded = std::clamp(width, 3.0, 240.0);
    if (chartMode == QLatin1String("heatmap")) {
        heatWidth = bounded;
    } else {
        barWidth = bounded;
    }
}

} // namespace velk::order_flow
