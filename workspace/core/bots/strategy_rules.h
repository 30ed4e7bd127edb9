#pragma once

// The advanced strategy rules of the Tessary signal strategy: the tables the
// format is made of, the default rules, a condition factory, a deep copy, the
// validator that every writer and reader runs before trusting a rules object,
// and the plain-text summary of review screens. Pure functions without state;
// nothing here throws on malformed input.

#include "workspace/core/models/json.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <span>
#include <string_view>

namespace velk::workspace {

// A timeframe a condition may read, with the seconds of one candle. "chart"
// stands for the entry timeframe and has no step of its own (0).
struct StrategyTimeframe {
    std::string_view name;
    qint64 seconds;
};
// "chart", "M1", "M3", "M5", "M10", "M15", "M30", "H1", "H4", "D", in this order.
std::span<const StrategyTimeframe> strategyTimeframes();

// The four stages in the order of evaluation, validation and display.
struct StrategyStage {
    std::string_view key;
    const char* label;
};
std::span<const StrategyStage> strategyStages();

// One condition kind: numeric kinds take a threshold, windowed kinds match
// within a lookback of several candles, order-block kinds read the current
// entry candle only.
struct StrategyRuleKind {
    std::string_view kind;
    const char* label;
    bool numeric;
    bool windowed;
    bool orderBlock;
};
// The 23 kinds in the order of the editor's list.
std::span<const StrategyRuleKind> strategyRuleKinds();
// The table row of a kind, or none.
const StrategyRuleKind* strategyRuleKind(std::string_view kind);

// "≥", ">", "≤", "<" for "gte", "gt", "lte", "lt"; "?" for anything else.
QString strategyCompareSymbol(const Json& compare);

// Fresh default rules, keys in the format's order: workflow off, a 20-candle
// lifetime, buyer/seller control above 55 to qualify, an order-block retest,
// and a ZEL confirmation with synthetic delta above 1700 to enter.
Json defaultStrategyRules();
// A fresh condition on the entry timeframe with a lookback of one candle.
Json ruleCondition(std::string_view kind, const Json& value = 1, std::string_view compare = "gte");

// Null gives the default rules; an object a deep copy that keeps its key
// order and whole and real numbers apart; anything else an empty object.
Json cloneStrategyRules(const Json& value);

// Seconds per candle of a timeframe name: the table's value when the name is
// in it, else the digits after an "H" (hours) or "M" (minutes) prefix; 0 for
// anything else ("D1", "W1", "Hx").
qint64 strategyRuleStep(const QString& timeframe);

bool windowedRule(std::string_view kind);
bool numericRule(std::string_view kind);

// The first problem of the rules for that entry timeframe as the sentence the
// member sees, or none when the rules are valid. Values of the wrong JSON type
// count as missing. At most 65 nodes are visited.
std::optional<QString> strategyRulesError(const Json& rules, const QString& entryTimeframe);

// One line per stage and the lifetime line while the workflow is on, else
// the single line "Original Tessary rules". Numbers show as stored; a missing
// lifetime, threshold or lookback shows "—".
QStringList strategyRuleSummary(const Json& rules);

} // namespace velk::workspace
