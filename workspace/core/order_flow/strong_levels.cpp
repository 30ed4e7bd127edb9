/*
 * Reads the "strongLevels" block of a stream message on an all-or-nothing basis. Small helpers
 * each check one kind of value and throw on a mismatch, validated() combines them with the rules
 * that link fields, and FlowStrongContext::read turns any exception into a default context.
 * Coverage rows are read before levels, because each level must rest on timeframes whose coverage
 * is ready. The label functions at the end word timeframes and zones for display.
 */
#include "workspace/core/order_flow/strong_levels.h"

#include "workspace/core/models/models.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string_view>

namespace velk::order_flow {

namespace {

// In seconds: 300 is M5, 900 is M15 and 3600 is H1.
constexpr std::array<qint64, 3> levelTimeframes{300, 900, 3600};
constexpr std::array<std::string_view, 7> coverageStates{"ready",
                                                         "loading",
                                                         "insufficient_history",
                                                         "stale_history",
                                                         "rate_limited",
                                                         "region_unavailable",
                                                         "source_unavailable"};
constexpr std::array<std::string_view, 4> contextStates{"ready", "context_unavailable", "no_eligible_timeframe",
                                                        "price_unavailable"};
constexpr std::array<std::string_view, 5> levelReasons{"Confirmed structure", "Displacement", "Relative volume",
                                                       "Fresh zone", "One shallow retest"};

// A failed rule: the whole context becomes unavailable.
struct Doubtful { };

// Only the container is checked here; the caller judges the value found under the key.
const Json& need(const Json& object, std::string_view key)
{
    if (!object.is_object()) {
        throw Doubtful{};
    }
    return models::field(object, key);
}

// A JSON integer: 300.0 and 3e2 are written as reals and do not count.
qint64 integer(const Json& value)
{
    // Unsigned values also pass is_number_integer, so they are taken first; one above the qint64
    // maximum must fail here instead of wrapping to a negative number.
    if (value.is_number_unsigned()) {
        const auto unsignedValue = value.get_ref<const Json::number_unsigned_t&>();
        if (unsignedValue > quint64(std::numeric_limits<qint64>::max())) {
            throw Doubtful{};
        }
        return qint64(unsignedValue);
    }
    if (!value.is_number_integer()) {
        throw Doubtful{};
    }
    return value.get_ref<const Json::number_integer_t&>();
}

double finite(const Json& value)
{
    const std::optional<double> number = models::number(value);
    if (!number) {
        throw Doubtful{};
    }
    return *number;
}

// The reference points into the JSON value, so it is valid only while that value lives.
const std::string& textOf(const Json& value)
{
    if (!value.is_string()) {
        throw Doubtful{};
    }
    return value.get_ref<const std::string&>();
}

template <std::size_t N> const std::string& oneOf(const Json& value, const std::array<std::string_view, N>& allowed)
{
    const std::string& found = textOf(value);
    if (std::find(allowed.begin(), allowed.end(), std::string_view(found)) == allowed.end()) {
        throw Doubtful{};
    }
    return found;
}

qint64 levelTimeframe(const Json& value)
{
    const qint64 seconds = integer(value);
    if (std::find(levelTimeframes.begin(), levelTimeframes.end(), seconds) == levelTimeframes.end()) {
        throw Doubtful{};
    }
    return seconds;
}

// Bounds the length only: an empty array passes, and a caller that needs an entry checks for it.
const Json& list(const Json& value, std::size_t most)
{
    if (!value.is_array() || value.size() > most) {
        throw Doubtful{};
    }
    return value;
}

void check(bool rule)
{
    if (!rule) {
        throw Doubtful{};
    }
}

FlowLevelCoverage coverageOf(const Json& object)
{
    FlowLevelCoverage coverage;
    coverage.timeframeSeconds = levelTimeframe(need(object, "timeframeSeconds"));
    coverage.completedBars = integer(need(object, "completedBars"));
    check(coverage.completedBars >= 0 && coverage.completedBars <= 300);
    coverage.state = models::qText(oneOf(need(object, "state"), coverageStates));
    return coverage;
}

FlowStrongLevel levelOf(const Json& object, const Json& instrumentId, const Json& feedId, double asOfMs,
                        const std::vector<FlowLevelCoverage>& coverage)
{
    // Compared as JSON values, so the number 5 and the text "5" do not match. A level from another
    // instrument or feed fails the whole context.
    check(need(object, "instrumentId") == instrumentId && need(object, "feedId") == feedId);
    FlowStrongLevel level;
    level.id = models::qText(textOf(need(object, "id")));
    // Counts code points, not UTF-16 units, so a character outside the basic plane counts once
    // instead of twice.
    const qsizetype characters = level.id.toUcs4().size();
    check(characters >= 1 && characters <= 300);
    const Json& bull = need(object, "bull");
    check(bull.is_boolean());
    level.bull = bull.get<bool>();
    level.timeframeSeconds = levelTimeframe(need(object, "timeframeSeconds"));
    level.top = finite(need(object, "top"));
    level.bottom = finite(need(object, "bottom"));
    // The zone must have a height above zero and lie wholly above zero; equal edges fail.
    check(0 < level.bottom && level.bottom < level.top && level.top <= 1e12);
    // The message gives these times in seconds, while asOfMs is already in milliseconds, so they
    // are scaled before being compared.
    level.from = finite(need(object, "from")) * 1000;
    level.confirmedAt = finite(need(object, "confirmedAt")) * 1000;
    // A level may be confirmed at the moment it starts, but not after the context's own time.
    check(0 < level.from && level.from <= level.confirmedAt && level.confirmedAt <= asOfMs);
    const Json& confluence = list(need(object, "confluenceTimeframes"), 3);
    check(!confluence.empty());
    for (const Json& element : confluence) {
        const qint64 seconds = levelTimeframe(element);
        // A repeated timeframe fails, so the list holds one to three distinct entries.
        check(std::find(level.confluenceTimeframes.begin(), level.confluenceTimeframes.end(), seconds)
              == level.confluenceTimeframes.end());
        // A timeframe with no coverage row fails just like one whose state is not "ready".
        check(std::any_of(coverage.begin(), coverage.end(), [seconds](const FlowLevelCoverage& row) {
            return row.timeframeSeconds == seconds && row.state == QLatin1String("ready");
        }));
        level.confluenceTimeframes.push_back(seconds);
    }
    // The level's own timeframe must be among those listed, which also proves that its coverage is
    // ready.
    check(std::find(level.confluenceTimeframes.begin(), level.confluenceTimeframes.end(), level.timeframeSeconds)
          != level.confluenceTimeframes.end());
    // Unlike the confluence list, this one may be empty, and repeated reasons are accepted.
    for (const Json& reason : list(need(object, "reasons"), 4)) {
        level.reasons.push_back(models::qText(oneOf(reason, levelReasons)));
    }
    return level;
}

FlowStrongContext validated(const Json& message)
{
    const Json& object = need(message, "strongLevels");
    check(object.is_object());
    const Json& enabled = need(object, "enabled");
    // A block with "enabled" set to false is refused too, so read() gives the default context for
    // it.
    check(enabled.is_boolean() && enabled.get<bool>());
    const Json& instrument = need(message, "instrument");
    check(instrument.is_object());
    const Json& instrumentId = need(object, "instrumentId");
    // Null is excluded first because two null ids would compare equal and pass as a match.
    check(!instrumentId.is_null() && instrumentId == need(instrument, "id"));
    const Json& feedId = need(object, "feedId");
    check(models::isText(feedId, "gold-primary"));
    const std::string& mode = textOf(need(object, "mode"));
    check(mode == "scalping" || mode == "intraday");

    const double asOfMs = finite(need(object, "asOf")) * 1000;
    const double at = finite(need(message, "at"));
    // The message's "at" is in milliseconds, and the context may be up to one second ahead of it:
    // with "at" 5000000, an "asOf" of 5001 passes and 5002 fails.
    check(asOfMs > 0 && asOfMs <= at + 1000);

    const Json& levels = list(need(object, "levels"), 4);
    const Json& coverageRows = list(need(object, "coverage"), 3);

    FlowStrongContext context;
    for (const Json& row : coverageRows) {
        FlowLevelCoverage coverage = coverageOf(row);
        // One row per timeframe, so a level's readiness check cannot meet two conflicting states.
        check(std::none_of(context.coverage.begin(), context.coverage.end(), [&](const FlowLevelCoverage& other) {
            return other.timeframeSeconds == coverage.timeframeSeconds;
        }));
        context.coverage.push_back(std::move(coverage));
    }
    for (const Json& row : levels) {
        // Needs the complete coverage list, hence the separate loop above.
        FlowStrongLevel level = levelOf(row, instrumentId, feedId, asOfMs, context.coverage);
        check(std::none_of(context.levels.begin(), context.levels.end(),
                           [&](const FlowStrongLevel& other) { return other.id == level.id; }));
        context.levels.push_back(std::move(level));
    }
    // The state is taken as sent and not compared with the levels, so a state other than "ready"
    // can come with levels.
    context.state = models::qText(oneOf(need(object, "state"), contextStates));
    context.mode = models::qText(mode);
    return context;
}

} // namespace

FlowStrongContext FlowStrongContext::read(const Json& message)
{
    try {
        return validated(message);
    } catch (...) {
        // Catches exceptions from the JSON library as well as failed rules. The context being
        // built is dropped, so callers do not see a partly read one.
        return FlowStrongContext{};
    }
}

// A demand zone of 900 seconds reads "demand M15".
QString FlowZoneArea::name() const
{
    return (demand ? QStringLiteral("demand ") : QStringLiteral("supply ")) + flowContextLabel(timeframeSeconds);
}

// Whole division drops the remainder: 300 gives "M5" and 3600 gives "H1", but 5400 would also give
// "H1".
QString flowContextLabel(qint64 seconds)
{
    if (seconds < 3600) {
        return QLatin1Char('M') + QString::number(seconds / 60);
    }
    return QLatin1Char('H') + QString::number(seconds / 3600);
}

} // namespace velk::order_flow
