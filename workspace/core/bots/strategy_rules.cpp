/*
 * Validates, describes and builds the JSON rule trees of a four-stage strategy against constant
 * tables of timeframes, stages and condition kinds. strategyRulesError walks the stages in table
 * order with one StrategyRulesVisit, whose node() recurses through groups and hands each leaf to
 * condition(); the first failure ends the walk and its message is the result. The node count and
 * the set of higher timeframes build up across stages, so limits on the whole set are tested after
 * the walk. strategyRuleSummary reads the same trees without validating them, so unknown names
 * still produce text.
 */
#include "workspace/core/bots/strategy_rules.h"

#include "workspace/core/models/models.h"

#include <QSet>

#include <array>
#include <cmath>
#include <limits>

namespace velk::workspace {

namespace {

// The names a condition's frame may hold, with their length in seconds. The 0 of "chart" is a
// placeholder: condition() uses the entry timeframe's step in its place.
constexpr std::array<StrategyTimeframe, 10> strategyRulesTimeframeTable{{
    {"chart", 0},
    {"M1", 60},
    {"M3", 180},
    {"M5", 300},
    {"M10", 600},
    {"M15", 900},
    {"M30", 1'800},
    {"H1", 3'600},
    {"H4", 14'400},
    {"D", 86'400},
}};

// The order matters: validation reports the first bad stage in this order, and the summary prints
// its lines in it.
constexpr std::array<StrategyStage, 4> strategyRulesStageTable{{
    {"trend", "Trend filter"},
    {"setup", "Qualify setup"},
    {"retest", "Wait for retest"},
    {"entry", "Confirm entry"},
}};

// The three flags steer condition(): a numeric kind takes a free threshold, a windowed kind may
// look back over more than one candle, and an order-block kind is tied to "chart" with a lookback
// of 1. A kind without a row here fails validation.
constexpr std::array<StrategyRuleKind, 23> strategyRulesKindTable{{
    {"buySide", "Buy setup", false, false, false},
    {"sellSide", "Sell setup", false, false, false},
    {"internalTrend", "Internal trend", false, false, false},
    {"swingTrend", "Swing trend", false, false, false},
    {"bos", "BOS", false, true, false},
    {"choch", "CHoCH", false, true, false},
    {"chochPlus", "CHoCH+", false, true, false},
    {"blockTouch", "Order-block retest", false, false, true},
    {"blockReclaim", "Order-block reclaim", false, false, true},
    {"blockPressure", "Buyer / seller control", true, false, true},
    {"zel", "ZEL confirmation", false, true, false},
    {"zelPlus", "ZEL+ confirmation", false, true, false},
    {"flowBias", "Tolvern trend", false, false, false},
    {"flowBreak", "CDL / CDS break", false, true, false},
    {"wickless", "Wickless candle", false, true, false},
    {"fvg", "New FVG", false, true, false},
    {"volumeZone", "New volume zone", false, true, false},
    {"signedDelta", "Synthetic delta", true, true, false},
    {"emaTrend", "EMA69 / EMA200 trend", false, false, false},
    {"priceEma", "Price / EMA200", false, false, false},
    {"rsi", "RSI", true, false, false},
    {"candleDirection", "Candle direction", false, false, false},
    {"closeBreak", "Previous candle breakout", false, false, false},
}};

// Shared by all four stages, and the stage groups count too, which leaves 60 nodes for conditions
// and nested groups. The default rules use 8: four groups and four conditions.
constexpr int strategyRulesMaxNodes = 64;
// Depth starts at 0 for a stage group and must stay below 5. Groups can therefore hold conditions
// at depths 0 to 3, the four levels named in the message, with the deepest condition at depth 4.
constexpr int strategyRulesMaxDepth = 5;
constexpr std::size_t strategyRulesMaxChildren = 16;
constexpr int strategyRulesMaxHigherFrames = 4;
constexpr double strategyRulesMaxWarmUp = 100'000;
constexpr double strategyRulesWarmUpCandles = 201;

const QString strategyRulesLifetimeMessage = QStringLiteral("Choose a setup lifetime from 1 to 500 whole candles.");
const QString strategyRulesStageMessage = QStringLiteral("Each stage needs a condition group.");
const QString strategyRulesRequiredMessage =
    QStringLiteral("Add setup and entry conditions before enabling advanced rules.");
const QString strategyRulesWarmUpMessage =
    QStringLiteral("Use up to four higher timeframes within 100,000 warm-up candles.");
const QString strategyRulesNodeMessage = QStringLiteral("Use at most 64 rule nodes and four group levels.");
const QString strategyRulesGroupMessage = QStringLiteral("Each group needs ALL or ANY and 1\u201316 conditions.");
const QString strategyRulesConditionMessage =
    QStringLiteral("Check the condition, threshold and lookback (1\u2013100 candles).");
const QString strategyRulesBlockMessage = QStringLiteral("Selected order-block conditions use the current entry candle.");
const QString strategyRulesThresholdMessage = QStringLiteral("Check the condition threshold.");
const QString strategyRulesMatchMessage = QStringLiteral(
    "Use must match / must not match, and one candle for current trend or threshold conditions.");
const QString strategyRulesFrameMessage =
    QStringLiteral("Choose the entry timeframe or an exact higher-timeframe multiple.");

// None means an unknown name, while 0 is a valid result for "chart"; callers must keep the two
// apart.
std::optional<qint64> strategyRulesTableStep(std::string_view name)
{
    for (const StrategyTimeframe& frame : strategyRulesTimeframeTable) {
        if (frame.name == name) {
            return frame.seconds;
        }
    }
    return std::nullopt;
}

// The view borrows the string inside the JSON value, so it must not outlive that value. Anything
// but a string gives an empty view, which matches no table row and so fails as an unknown name.
std::string_view strategyRulesText(const Json& value)
{
    return value.is_string() ? std::string_view(value.get_ref<const std::string&>()) : std::string_view();
}

// NaN is not whole because it never equals itself, but infinity is, so callers also need their
// range checks.
bool strategyRulesWhole(double value)
{
    return std::round(value) == value;
}

// The walk shared by the four stages: one node counter and one set of higher
// timeframes for the whole object.
struct StrategyRulesVisit {
    // This and entryStep must be set before the first node() call, since condition() judges
    // timeframes by them.
    bool enabled = false;
    qint64 entryStep = 0;
    int nodes = 0;
    // A set, so a timeframe used by several conditions counts once towards the limit of four.
    QSet<QString> higherFrames;

    std::optional<QString> node(const Json& node, int depth);
    std::optional<QString> condition(const Json& node);
};

// Validates a subtree depth first and returns the first message, or none. The node is counted
// before its limits are tested, so the 65th node is the one refused.
std::optional<QString> StrategyRulesVisit::node(const Json& value, int depth)
{
    if (!value.is_object()) {
        return strategyRulesNodeMessage;
    }
    ++nodes;
    if (nodes > strategyRulesMaxNodes || depth >= strategyRulesMaxDepth) {
        return strategyRulesNodeMessage;
    }
    // The presence of "children" alone makes a node a group; a "kind" beside it is ignored.
    if (!value.contains("children")) {
        return condition(value);
    }
    const Json& op = models::field(value, "op");
    const Json& children = models::field(value, "children");
    // Only a stage group, at depth 0, may be empty. A nested group without conditions is refused.
    if (!(models::isText(op, "all") || models::isText(op, "any")) || !children.is_array()
        || children.size() > strategyRulesMaxChildren || (depth > 0 && children.empty())) {
        return strategyRulesGroupMessage;
    }
    for (const Json& child : children) {
        if (auto message = node(child, depth + 1)) {
            return message;
        }
    }
    return std::nullopt;
}

// Tests run from general to specific: once the first test passes, kind, frameStep, number and
// lookback can all be dereferenced by those below.
std::optional<QString> StrategyRulesVisit::condition(const Json& value)
{
    const std::string_view kindName = strategyRulesText(models::field(value, "kind"));
    const std::string_view frame = strategyRulesText(models::field(value, "frame"));
    const Json& compare = models::field(value, "compare");
    const StrategyRuleKind* kind = strategyRuleKind(kindName);
    const std::optional<qint64> frameStep = strategyRulesTableStep(frame);
    const std::optional<double> number = models::number(value, "value");
    const std::optional<double> lookback = models::number(value, "lookback");
    const bool knownCompare = models::isText(compare, "gte") || models::isText(compare, "gt")
                              || models::isText(compare, "lte") || models::isText(compare, "lt");
    if (!kind || !frameStep || !knownCompare || !number || *number < 0 || *number > 1'000'000'000 || !lookback
        || !strategyRulesWhole(*lookback) || *lookback < 1 || *lookback > 100) {
        return strategyRulesConditionMessage;
    }
    // The literal "chart" is required: on an M5 entry, a frame of "M5" is refused here although it
    // has the same length.
    if (kind->orderBlock && (frame != "chart" || *lookback != 1)) {
        return strategyRulesBlockMessage;
    }
    // These two kinds have a tighter ceiling than the general 1,000,000,000: an "rsi" threshold of
    // 120 passes the first test and stops here.
    if ((kindName == "rsi" || kindName == "blockPressure") && *number > 100) {
        return strategyRulesThresholdMessage;
    }
    // A kind without a threshold is a yes/no test against 1, so only "gte" (must match) and "lt"
    // (must not match) are accepted for it.
    if (!kind->numeric && *number != 1) {
        return strategyRulesThresholdMessage;
    }
    if (!kind->numeric && !(models::isText(compare, "gte") || models::isText(compare, "lt"))) {
        return strategyRulesMatchMessage;
    }
    if (!kind->windowed && *lookback != 1) {
        return strategyRulesMatchMessage;
    }
    // With an M10 entry (600 s), M30 passes since 1,800 is a multiple, but M15 fails because 900 %
    // 600 leaves 300. Disabled rules skip this test, so a draft can be kept whatever the entry
    // timeframe. Testing entryStep first also keeps the remainder from dividing by zero.
    const qint64 step = frame == "chart" ? entryStep : *frameStep;
    if (enabled && (entryStep < 1 || step < entryStep || step % entryStep != 0)) {
        return strategyRulesFrameMessage;
    }
    // "chart" never lands here, as its step equals entryStep.
    if (step > entryStep) {
        higherFrames.insert(QString::fromUtf8(frame.data(), qsizetype(frame.size())));
    }
    return std::nullopt;
}

QString strategyRulesNumber(const Json& value)
{
    return models::numberText(value).value_or(models::noText);
}

// Declared ahead because groups and nodes describe each other recursively.
QString strategyRulesDescribe(const Json& node);

// Each child gets its own parentheses, so mixed nesting stays unambiguous, as in "((A) OR (B)) AND
// (C)". Any "op" other than "any" reads as AND.
QString strategyRulesDescribeGroup(const Json& group)
{
    const QString joint = models::isText(models::field(group, "op"), "any") ? QStringLiteral(" OR ")
                                                                             : QStringLiteral(" AND ");
    QStringList parts;
    for (const Json& child : models::objects(group, "children")) {
        parts << QLatin1Char('(') + strategyRulesDescribe(child) + QLatin1Char(')');
    }
    return parts.join(joint);
}

QString strategyRulesDescribe(const Json& node)
{
    if (node.contains("children")) {
        return strategyRulesDescribeGroup(node);
    }
    const Json& kindValue = models::field(node, "kind");
    const StrategyRuleKind* kind = strategyRuleKind(strategyRulesText(kindValue));
    // An unknown kind falls back to its raw text, since the summary may be asked for rules that
    // were never validated.
    const QString label = kind ? QString::fromUtf8(kind->label) : models::textValue(kindValue);
    const Json& frame = models::field(node, "frame");
    const QString frameText = models::isText(frame, "chart") ? QStringLiteral("entry timeframe")
                                                              : models::textValue(frame) + QStringLiteral(" UTC");
    const QString separator = QStringLiteral(" \u00b7 ");
    return label + separator + frameText + separator + strategyCompareSymbol(models::field(node, "compare"))
           + QLatin1Char(' ') + strategyRulesNumber(models::field(node, "value")) + separator
           + strategyRulesNumber(models::field(node, "lookback")) + QStringLiteral(" candle(s)");
}

} // namespace

std::span<const StrategyTimeframe> strategyTimeframes()
{
    return strategyRulesTimeframeTable;
}

std::span<const StrategyStage> strategyStages()
{
    return strategyRulesStageTable;
}

std::span<const StrategyRuleKind> strategyRuleKinds()
{
    return strategyRulesKindTable;
}

// The pointer refers to a row of the constant table, so it stays valid and is not owned by the
// caller; null means an unknown kind.
const StrategyRuleKind* strategyRuleKind(std::string_view kind)
{
    for (const StrategyRuleKind& row : strategyRulesKindTable) {
        if (row.kind == kind) {
            return &row;
        }
    }
    return nullptr;
}

QString strategyCompareSymbol(const Json& compare)
{
    if (models::isText(compare, "gte")) {
        return QStringLiteral("\u2265");
    }
    if (models::isText(compare, "gt")) {
        return QStringLiteral(">");
    }
    if (models::isText(compare, "lte")) {
        return QStringLiteral("\u2264");
    }
    if (models::isText(compare, "lt")) {
        return QStringLiteral("<");
    }
    return QStringLiteral("?");
}

Json ruleCondition(std::string_view kind, const Json& value, std::string_view compare)
{
    Json condition = Json::object();
    condition["kind"] = std::string(kind);
    condition["frame"] = "chart";
    condition["compare"] = std::string(compare);
    condition["value"] = value;
    condition["lookback"] = 1;
    return condition;
}

// The defaults start disabled. The trend group is left empty, which is allowed because only setup
// and entry need conditions once the rules are enabled.
Json defaultStrategyRules()
{
    const auto group = [](Json children) {
        Json node = Json::object();
        node["op"] = "all";
        node["children"] = std::move(children);
        return node;
    };
    Json rules = Json::object();
    rules["version"] = 1;
    rules["enabled"] = false;
    rules["expiryBars"] = 20;
    rules["entryOnRetestBar"] = true;
    rules["trend"] = group(Json::array());
    rules["setup"] = group(Json::array({ruleCondition("blockPressure", 55, "gt")}));
    rules["retest"] = group(Json::array({ruleCondition("blockTouch")}));
    rules["entry"] = group(Json::array({ruleCondition("zel"), ruleCondition("signedDelta", 1'700, "gt")}));
    return rules;
}

// Null stands for "no rules yet" and gives the defaults. Any other non-object, or a failed round
// trip, gives an empty object, which strategyRulesError then refuses for want of a version.
Json cloneStrategyRules(const Json& value)
{
    if (value.is_null()) {
        return defaultStrategyRules();
    }
    if (!value.is_object()) {
        return Json::object();
    }
    // Through the text form, so that the copy is what a stored preset reads
    // back as (numbers that JSON cannot hold become null).
    try {
        Json copy = models::decodeJson(models::encodeJson(value));
        return copy.is_object() ? copy : Json::object();
    } catch (const std::exception&) {
        return Json::object();
    }
}

// Table names are looked up first; other names are read as H or M followed by digits, so "M45"
// gives 2,700 and "H2" gives 7,200. The result is 0 for "chart" and for anything unreadable,
// including lower-case "m5", and enabled conditions are refused with such an entry step.
qint64 strategyRuleStep(const QString& timeframe)
{
    if (const std::optional<qint64> step = strategyRulesTableStep(timeframe.toStdString())) {
        return *step;
    }
    if (timeframe.size() < 2) {
        return 0;
    }
    // Digits alone: no sign, no space, nothing beyond what fits once multiplied.
    constexpr qint64 limit = std::numeric_limits<qint64>::max() / 3'600;
    qint64 count = 0;
    for (const QChar c : QStringView(timeframe).mid(1)) {
        if (c < u'0' || c > u'9') {
            return 0;
        }
        count = count * 10 + (c.unicode() - u'0');
        // Checked after every digit, so neither the next step's tenfold nor the final
        // multiplication by 3,600 can overflow.
        if (count > limit) {
            return 0;
        }
    }
    if (timeframe.startsWith(QLatin1Char('H'))) {
        return count * 3'600;
    }
    if (timeframe.startsWith(QLatin1Char('M'))) {
        return count * 60;
    }
    return 0;
}

bool windowedRule(std::string_view kind)
{
    const StrategyRuleKind* row = strategyRuleKind(kind);
    return row && row->windowed;
}

bool numericRule(std::string_view kind)
{
    const StrategyRuleKind* row = strategyRuleKind(kind);
    return row && row->numeric;
}

std::optional<QString> strategyRulesError(const Json& rules, const QString& entryTimeframe)
{
    const Json& enabled = models::field(rules, "enabled");
    // An absent version is an empty optional, which differs from 1.0 and so is refused as well.
    if (models::number(rules, "version") != 1.0 || !enabled.is_boolean()
        || !models::field(rules, "entryOnRetestBar").is_boolean()) {
        return strategyRulesLifetimeMessage;
    }
    const std::optional<double> expiry = models::number(rules, "expiryBars");
    if (!expiry || !strategyRulesWhole(*expiry) || *expiry < 1 || *expiry > 500) {
        return strategyRulesLifetimeMessage;
    }
    // One visit serves all stages; a new one per stage would restart the node count and the set of
    // timeframes.
    StrategyRulesVisit visit;
    visit.enabled = enabled.get<bool>();
    visit.entryStep = strategyRuleStep(entryTimeframe);
    for (const StrategyStage& stage : strategyRulesStageTable) {
        const Json& group = models::field(rules, stage.key);
        // Requiring an array here ensures that node() treats the stage as a group, never as a bare
        // condition.
        if (!group.is_object() || !models::field(group, "children").is_array()) {
            return strategyRulesStageMessage;
        }
        if (auto message = visit.node(group, 0)) {
            return message;
        }
    }
    // Trend and retest may stay empty. Nested groups cannot be empty, so a non-empty setup or
    // entry holds at least one real condition.
    if (visit.enabled
        && (models::objects(models::field(rules, "setup"), "children").empty()
            || models::objects(models::field(rules, "entry"), "children").empty())) {
        return strategyRulesRequiredMessage;
    }
    // This count limit also holds for disabled rules, unlike the warm-up test below.
    if (visit.higherFrames.size() > strategyRulesMaxHigherFrames) {
        return strategyRulesWarmUpMessage;
    }
    if (visit.enabled) {
        for (const QString& frame : std::as_const(visit.higherFrames)) {
            const double step = double(strategyRuleStep(frame));
            // Warm-up is measured in entry candles: D on an M3 entry needs 86,400 * 201 / 180 =
            // 96,480 and passes, while on M1 it needs 289,440 and is refused. Each timeframe is
            // tested on its own; the needs are not added up.
            if (visit.entryStep < 1 || step * strategyRulesWarmUpCandles / double(visit.entryStep) > strategyRulesMaxWarmUp) {
                return strategyRulesWarmUpMessage;
            }
        }
    }
    return std::nullopt;
}

QStringList strategyRuleSummary(const Json& rules)
{
    // Disabled rules give this single line, whatever conditions the stages hold.
    if (!models::isTrue(rules, "enabled")) {
        return {QStringLiteral("Original Tessary rules")};
    }
    QStringList lines;
    for (const StrategyStage& stage : strategyRulesStageTable) {
        const Json& group = models::field(rules, stage.key);
        const QString description = models::objects(group, "children").empty()
                                        ? QStringLiteral("No extra filter")
                                        : strategyRulesDescribeGroup(group);
        lines << QString::fromUtf8(stage.label) + QStringLiteral(": ") + description;
    }
    lines << QStringLiteral("Expires after ") + strategyRulesNumber(models::field(rules, "expiryBars"))
                 + QStringLiteral(" entry candles. ")
                 + (models::isTrue(rules, "entryOnRetestBar") ? QStringLiteral("Entry may confirm on the retest candle.")
                                                               : QStringLiteral("Entry requires a later candle."));
    return lines;
}

} // namespace velk::workspace
