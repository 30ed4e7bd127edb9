/*
 * Turns the JSON of a research result into typed records and into CSV text. The outer result, its
 * report and a single trade have separate readers, so a caller can take the list of trade pointers
 * first and decode a trade only when it is needed. Members that are numbers stay optional, so a
 * missing one is distinct from zero, while others are kept as plain text. The CSV path bypasses
 * the typed records and formats cells straight from the JSON. Trade pointers borrow from the
 * result, which must outlive them unchanged.
 */
#include "workspace/core/research/research_record.h"

#include "workspace/core/models/models.h"

#include <charconv>
#include <cstdint>

namespace velk::workspace {

namespace {

using models::field;
using models::number;

// Accepts a value of any JSON type as text and gives none for null, so a count can be shown just
// as it was delivered.
std::optional<QString> plainAt(const Json& value, std::string_view key)
{
    return researchPlainText(field(value, key));
}

QString textAt(const Json& value, std::string_view key)
{
    // Only a JSON string counts; another type gives an empty text, which the caller cannot tell
    // from a stored "". The type check must come first because `get_ref` throws on a mismatch.
    const Json& text = field(value, key);
    return text.is_string() ? models::qText(text.get_ref<const std::string&>()) : QString();
}

// The map elements of a list member, without copying them.
template <typename Read>
auto readList(const Json& value, std::string_view key, Read read)
{
    // The element type follows from what `read` returns, so the same helper builds lists of
    // records and lists of pointers. The call inside `decltype` is never executed.
    std::vector<decltype(read(value))> items;
    const Json& list = field(value, key);
    if (list.is_array()) {
        items.reserve(list.size());
        // Iterating by reference matters: `researchTradeMaps` keeps the address of the element,
        // and a copy made here would leave it dangling.
        for (const Json& item : list) {
            // Elements that are not objects are dropped, so [{…}, 5, {…}] gives two items and
            // later indexes no longer match those of the JSON list.
            if (item.is_object()) {
                items.push_back(read(item));
            }
        }
    }
    return items;
}

ResearchSide readSide(const Json& side)
{
    return ResearchSide{plainAt(side, "count"), number(side, "winRate"), number(side, "net")};
}

ResearchCondition readCondition(const Json& condition)
{
    return ResearchCondition{textAt(condition, "condition"), plainAt(condition, "frame"), plainAt(condition, "actual"),
                             models::isTrue(condition, "passed")};
}

ResearchStage readStage(const Json& stage)
{
    // Conditions are a list inside a list: `readList` runs here once per stage, itself called
    // through `readList` for the trade.
    return ResearchStage{plainAt(stage, "stage"), number(stage, "time"), models::isTrue(stage, "passed"),
                         readList(stage, "conditions", readCondition)};
}

// Appends one quoted cell to the line. A null value leaves just the two quotes, so the column
// count of the row holds.
void appendCell(QString& line, const Json& value)
{
    line += QLatin1Char('"');
    // Whole numbers and booleans, the most common cells, without a string of their own.
    if (value.is_boolean()) {
        line += value.get<bool>() ? QLatin1String("true\"") : QLatin1String("false\"");
        return;
    }
    if (value.is_number_integer()) {
        // The longest 64-bit values, such as 18446744073709551615 or -9223372036854775808, take 20
        // characters, so `to_chars` cannot run out of room and its error code needs no check.
        char digits[24];
        // Unsigned values are read as such because those above the signed maximum would come out
        // negative.
        const auto end = value.is_number_unsigned()
                             ? std::to_chars(digits, digits + sizeof digits, value.get<std::uint64_t>()).ptr
                             : std::to_chars(digits, digits + sizeof digits, value.get<std::int64_t>()).ptr;
        line += QLatin1String(digits, end);
        line += QLatin1Char('"');
        return;
    }
    if (std::optional<QString> text = researchPlainText(value)) {
        // Numbers and booleans hold no quote; only texts, lists and maps can.
        if (value.is_primitive() && !value.is_string()) {
            line += *text;
        } else {
            // CSV escapes a quote by doubling it: say "hi" is written as "say ""hi""" with the
            // cell's own quotes.
            line += text->replace(QLatin1Char('"'), QLatin1String("\"\""));
        }
    }
    line += QLatin1Char('"');
}

} // namespace

std::optional<QString> researchPlainText(const Json& value)
{
    // Strings come back bare, without JSON quotes, while lists and maps fall to the default and
    // come back as their JSON text.
    switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        return std::nullopt;
    case Json::value_t::string:
        return models::qText(value.get_ref<const std::string&>());
    case Json::value_t::boolean:
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        // Decoded JSON holds only finite numbers; a value built otherwise has no text.
        return models::numberText(value);
    default:
        return QString::fromUtf8(models::encodeJson(value));
    }
}

ResearchResult researchResult(const Json& result)
{
    ResearchResult read;
    read.instrument = textAt(result, "instrument");
    read.timeframe = textAt(result, "timeframe");
    read.count = number(result, "count");
    read.warmup = plainAt(result, "warmup");
    read.first = number(result, "first");
    read.last = number(result, "last");
    // Days and months mix two forms: money members are numbers that can be calculated with, while
    // the trade, win and loss counts stay text.
    read.days = readList(result, "days", [](const Json& day) {
        return ResearchDay{textAt(day, "day"), number(day, "net"), plainAt(day, "trades"), plainAt(day, "wins"),
                           plainAt(day, "losses"), plainAt(day, "breakeven")};
    });
    read.months = readList(result, "months", [](const Json& month) {
        return ResearchMonth{textAt(month, "month"), plainAt(month, "trades"), plainAt(month, "wins"),
                             number(month, "pnl"), number(month, "net")};
    });
    return read;
}

ResearchReport researchReport(const Json& result)
{
    // Takes the whole result and steps into "report" itself; passing the report object would look
    // one level too deep.
    const Json& report = field(result, "report");
    ResearchReport read;
    read.net = number(report, "net");
    read.returnPercent = number(report, "returnPercent");
    read.winRate = number(report, "winRate");
    read.profitFactor = number(report, "profitFactor");
    // JSON has no notation for infinity, so an infinite factor arrives as a flag beside the
    // number.
    read.profitFactorInfinite = models::isTrue(report, "profitFactorInfinite");
    read.expectancy = number(report, "expectancy");
    read.maxDrawdown = number(report, "maxDrawdown");
    read.maxDrawdownPercent = number(report, "maxDrawdownPercent");
    read.averageWin = number(report, "averageWin");
    read.averageLoss = number(report, "averageLoss");
    read.balance = number(report, "balance");
    read.unrealized = number(report, "unrealized");
    read.costs = number(report, "costs");
    read.partialCloses = models::textValue(report, "partialCloses");
    read.closedCount = plainAt(report, "closedCount");
    read.breakevenMoves = plainAt(report, "breakevenMoves");
    read.breakevenExits = plainAt(report, "breakevenExits");
    read.wins = plainAt(report, "wins");
    read.losses = plainAt(report, "losses");
    read.breakeven = plainAt(report, "breakeven");
    read.ambiguous = plainAt(report, "ambiguous");
    read.skipped = plainAt(report, "skipped");
    read.longSide = readSide(field(report, "long"));
    read.shortSide = readSide(field(report, "short"));
    const Json& equity = field(report, "equity");
    if (equity.is_array()) {
        for (const Json& point : equity) {
            const std::optional<double> time = number(point, "time");
            const std::optional<double> value = number(point, "value");
            // A point needs both coordinates. From {"time":1,"value":5} and {"time":2} only the
            // first is kept, rather than drawing the second at zero.
            if (time && value) {
                read.equity.push_back({*time, *value});
            }
        }
    }
    return read;
}

// Decodes one trade map, such as one from `researchTradeMaps`. Flags are false unless the JSON
// says true, and absent numbers stay none.
ResearchTrade researchTrade(const Json& trade)
{
    ResearchTrade read;
    read.time = number(trade, "time");
    read.bull = models::isTrue(trade, "bull");
    read.signal = textAt(trade, "signal");
    read.entry = number(trade, "entry");
    read.entryFill = number(trade, "entryFill");
    read.stop = number(trade, "stop");
    read.target = number(trade, "target");
    read.riskCash = number(trade, "riskCash");
    read.units = number(trade, "units");
    read.outcome = textAt(trade, "outcome");
    read.exitTime = number(trade, "exitTime");
    read.exitFill = number(trade, "exitFill");
    read.pnl = number(trade, "pnl");
    read.gross = number(trade, "gross");
    read.costs = number(trade, "costs");
    read.r = number(trade, "r");
    read.bars = number(trade, "bars");
    read.buyers = number(trade, "buyers");
    read.sellers = number(trade, "sellers");
    read.delta = number(trade, "delta");
    read.stopSource = textAt(trade, "stopSource");
    read.ambiguous = models::isTrue(trade, "ambiguous");
    read.realized = number(trade, "realized");
    read.remainingUnits = number(trade, "remainingUnits");
    read.activeStop = number(trade, "activeStop");
    read.breakevenTime = number(trade, "breakevenTime");
    read.bottom = number(trade, "bottom");
    read.top = number(trade, "top");
    read.contactTime = number(trade, "contactTime");
    read.partials = readList(trade, "partials", [](const Json& partial) {
        return ResearchPartial{plainAt(partial, "rr"), plainAt(partial, "percent"), number(partial, "time"),
                               number(partial, "pnl")};
    });
    read.ruleTrace = readList(trade, "ruleTrace", readStage);
    read.zelSignals = readList(trade, "zelSignals", [](const Json& signal) {
        return ResearchZelSignal{textAt(signal, "signal"), number(signal, "time"), number(signal, "delta")};
    });
    return read;
}

std::vector<const Json*> researchTradeMaps(const Json& result)
{
    // Returns addresses inside `result`, in list order, so no trade is copied however long the
    // list is.
    return readList(field(result, "report"), "trades", [](const Json& trade) { return &trade; });
}

const std::vector<const char*>& researchCsvColumns()
{
    // Each name serves both as the header text and as the JSON key of the cell, so changing one
    // changes both, and the order here is the column order. Nested lists such as "partials" and
    // "ruleTrace" have no column.
    static const std::vector<const char*> columns = {
        "time",   "bull",      "signal",    "entry",      "entryFill", "stop",     "target",         "riskCash",
        "units",  "outcome",   "exitTime",  "exitFill",   "pnl",       "gross",    "costs",          "r",
        "bars",   "buyers",    "sellers",   "delta",      "stopSource", "ambiguous", "realized", "remainingUnits",
        "activeStop", "breakevenTime"};
    return columns;
}

QString researchCsv(const std::vector<const Json*>& trades)
{
    const std::vector<const char*>& columns = researchCsvColumns();
    QString csv;
    // A typical trade takes about 250 characters: one allocation instead of dozens.
    csv.reserve(qsizetype(256 + trades.size() * 256));
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) {
            csv += QLatin1Char(',');
        }
        csv += QLatin1String(columns[i]);
    }
    // The header ends with a newline even when no trade follows, whereas the last row gets none.
    csv += QLatin1Char('\n');
    // A flag rather than the index decides on the separator: if the first entry is skipped, an
    // index test would put an empty line before the first row.
    bool first = true;
    for (const Json* trade : trades) {
        if (!trade || !trade->is_object()) {
            continue;
        }
        if (!first) {
            csv += QLatin1Char('\n');
        }
        first = false;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (i > 0) {
                csv += QLatin1Char(',');
            }
            appendCell(csv, field(*trade, columns[i]));
        }
    }
    return csv;
}

QString researchCsv(const Json& trades)
{
    // A value that is not a list leaves this empty and yields the header alone. Elements are
    // passed on unchecked, since the other overload skips those that are not objects.
    std::vector<const Json*> maps;
    if (trades.is_array()) {
        maps.reserve(trades.size());
        for (const Json& trade : trades) {
            maps.push_back(&trade);
        }
    }
    return researchCsv(maps);
}

} // namespace velk::workspace
