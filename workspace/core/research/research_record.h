#pragma once

// The research result as the service sends it, read without trusting it: the
// readers below never throw, a value of the wrong kind reads as missing, a
// non-map as empty and a non-list as an empty list. Every metric is the
// service's; the program only selects, formats and colours values.

#include "workspace/core/models/json.h"

#include <QString>

#include <optional>
#include <vector>

namespace velk::workspace {

// The value's own text: a text as it is, a JSON integer without a decimal
// point, a fraction in its shortest form (3.0 stays "3.0"), true or false,
// and the compact JSON of a list or map; none for null or a missing value.
std::optional<QString> researchPlainText(const Json& value);

// Results of the long or the short trades.
struct ResearchSide {
    std::optional<QString> count;
    std::optional<double> winRate;
    std::optional<double> net;
};

// One point of the equity curve; only points with a finite time and value are read.
struct ResearchEquityPoint {
    double time = 0;
    double value = 0;
};

// One broker day of the calendar.
struct ResearchDay {
    QString day; // "yyyy-MM-dd", empty when not a text
    std::optional<double> net;
    std::optional<QString> trades, wins, losses, breakeven;
};

// One month of the calendar and of the month grid.
struct ResearchMonth {
    QString month; // "yyyy-MM", empty when not a text
    std::optional<QString> trades, wins;
    std::optional<double> pnl;
    std::optional<double> net;
    // What the month grid shows: `net` when present, else `pnl`.
    std::optional<double> shown() const { return net ? net : pnl; }
};

// The research report: the summary, both sides, the equity points. The trades
// stay JSON (the CSV and the review request need them as sent); read one with
// `researchTrade`.
struct ResearchReport {
    std::optional<double> net, returnPercent, winRate, profitFactor, expectancy, maxDrawdown, maxDrawdownPercent,
        averageWin, averageLoss, balance, unrealized, costs;
    bool profitFactorInfinite = false;
    QString partialCloses; // text value ("—" when missing)
    std::optional<QString> closedCount, breakevenMoves, breakevenExits, wins, losses, breakeven, ambiguous, skipped;
    ResearchSide longSide, shortSide;
    std::vector<ResearchEquityPoint> equity;
};

struct ResearchPartial {
    std::optional<QString> rr, percent;
    std::optional<double> time; // none while not filled
    std::optional<double> pnl;
};

struct ResearchCondition {
    QString condition;
    std::optional<QString> frame;
    std::optional<QString> actual; // none: unavailable
    bool passed = false;
};

struct ResearchStage {
    std::optional<QString> stage;
    std::optional<double> time;
    bool passed = false;
    std::vector<ResearchCondition> conditions;
};

struct ResearchZelSignal {
    QString signal;
    std::optional<double> time;
    std::optional<double> delta;
};

// One trade record. Texts are empty when not texts; `bull` and `ambiguous`
// hold only for an exact true.
struct ResearchTrade {
    std::optional<double> time, entry, entryFill, stop, target, riskCash, units, exitTime, exitFill, pnl, gross, costs,
        r, bars, buyers, sellers, delta, realized, remainingUnits, activeStop, breakevenTime, bottom, top, contactTime;
    bool bull = false;
    bool ambiguous = false;
    QString signal, outcome, stopSource;
    std::vector<ResearchPartial> partials;
    std::vector<ResearchStage> ruleTrace;
    std::vector<ResearchZelSignal> zelSignals;
    // The "Open" outcome: still open at the end of the test.
    bool open() const { return outcome == QLatin1String("Open"); }
};

// The keys of the result beside its report.
struct ResearchResult {
    QString instrument, timeframe;
    std::optional<double> count;
    std::optional<QString> warmup;
    std::optional<double> first, last;
    std::vector<ResearchDay> days;
    std::vector<ResearchMonth> months;
};

ResearchResult researchResult(const Json& result);
// The result's "report" (an empty report when it is not a map).
ResearchReport researchReport(const Json& result);
ResearchTrade researchTrade(const Json& trade);
// The report's trade maps in list order, entries that are not maps left out;
// points into `result`, which must outlive the list.
std::vector<const Json*> researchTradeMaps(const Json& result);

// The 26 columns of the trade CSV, in order.
const std::vector<const char*>& researchCsvColumns();
// The complete trade CSV of a list of trade records (entries that are not
// maps are left out): the header unquoted, then one line per trade in list
// order, every cell quoted with its quotes doubled, "" for a missing or null
// value; lines joined by one line feed, none after the last line (a list
// without trades gives the header and one line feed).
QString researchCsv(const std::vector<const Json*>& trades);
QString researchCsv(const Json& trades);

} // namespace velk::workspace
