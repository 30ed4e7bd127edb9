/*
 * Supplies the wording of bot settings and checks the numbers typed into them. Names, choices and
 * group titles come from fixed tables built once on first use, with text derived from the key or
 * group where a table has no entry. Typed text goes through readBotSettingNumber, whose result can
 * then be tested by botNumberError against the field's type and limits, while TypedBotNumber::json
 * gives the value to store. plainBotNumber is the shared number format, used for setting values,
 * gold spacing and the layer preview. Apart from those tables nothing is remembered between calls.
 */
#include "workspace/core/bots/setting_labels.h"

#include "workspace/core/models/models.h"
#include "workspace/core/models/number_input.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <limits>

namespace velk::workspace {

namespace {

// Keys are matched exactly, case included. An entry here replaces the text settingLabel would
// otherwise derive from the key.
const QHash<QString, QString>& settingLabelTable()
{
    static const QHash<QString, QString> table{
        {QStringLiteral("displayTimeframe"), QStringLiteral("Display timeframe · chart follows the open chart")},
        {QStringLiteral("rsiLength"), QStringLiteral("RSI length")},
        {QStringLiteral("internal"), QStringLiteral("Internal structure length")},
        {QStringLiteral("swing"), QStringLiteral("Swing structure length")},
        {QStringLiteral("orderCount"), QStringLiteral("Visible order blocks")},
        {QStringLiteral("sessionOffset"), QStringLiteral("Session offset · hours")},
        {QStringLiteral("nearATR"), QStringLiteral("Near order block · ATR")},
        {QStringLiteral("pressure"), QStringLiteral("Buyer / seller threshold · %")},
        {QStringLiteral("delta"), QStringLiteral("Signed delta threshold")},
        {QStringLiteral("rr"), QStringLiteral("Final take profit · R")},
        {QStringLiteral("balance"), QStringLiteral("Starting balance")},
        {QStringLiteral("riskPercent"), QStringLiteral("Risk · % of balance")},
        {QStringLiteral("riskAmount"), QStringLiteral("Fixed risk amount")},
        {QStringLiteral("EnableMartingale"), QStringLiteral("Add layers")},
        {QStringLiteral("GridPlacement"), QStringLiteral("Layer placement")},
        {QStringLiteral("GridStepPips"), QStringLiteral("Layer spacing · pips")},
        {QStringLiteral("GridLotMultiplier"), QStringLiteral("Layer lot multiplier")},
        {QStringLiteral("GridMaxLevels"), QStringLiteral("Layers per batch")},
        {QStringLiteral("GridAutoExtend"), QStringLiteral("Add another batch after a batch fills")},
        {QStringLiteral("GridTotalLevelLimit"), QStringLiteral("Number of layers · 0 no limit")},
        {QStringLiteral("GridMaxOrderLots"), QStringLiteral("Lot cap per layer · 0 broker maximum")},
        {QStringLiteral("MagicNumber"), QStringLiteral("Trade identifier to manage · 0 manual trades")},
        {QStringLiteral("GridMagicNumber"), QStringLiteral("Layer trade identifier")},
        {QStringLiteral("ManageManualTrades"), QStringLiteral("Manage manual trades")},
        {QStringLiteral("EnableBasketTP"), QStringLiteral("Basket take profit")},
        {QStringLiteral("TP_Mode"), QStringLiteral("Take profit unit")},
        {QStringLiteral("TP_Value"), QStringLiteral("Take profit")},
        {QStringLiteral("EnableBasketSL"), QStringLiteral("Basket stop loss")},
        {QStringLiteral("SL_Mode"), QStringLiteral("Stop loss unit")},
        {QStringLiteral("SL_Value"), QStringLiteral("Stop loss")},
        {QStringLiteral("AutoCloseAtSL"), QStringLiteral("Close automatically at stop loss")},
        {QStringLiteral("AutoCloseAtTP"), QStringLiteral("Close automatically at take profit")},
        {QStringLiteral("PipSizeOverride"), QStringLiteral("Pip size override · 0 automatic")},
        {QStringLiteral("CommissionPerLot"), QStringLiteral("Commission per lot · 0 ignore")},
        {QStringLiteral("ATRPeriod"), QStringLiteral("ATR length")},
        {QStringLiteral("ShowPanel"), QStringLiteral("Show MT5 panel")},
        {QStringLiteral("ShowLines"), QStringLiteral("Show MT5 protection lines")},
        {QStringLiteral("AlertsPopup"), QStringLiteral("MT5 popup alerts")},
        {QStringLiteral("AlertsPush"), QStringLiteral("MT5 push alerts")},
        {QStringLiteral("PanelX"), QStringLiteral("MT5 panel horizontal position")},
        {QStringLiteral("PanelY"), QStringLiteral("MT5 panel vertical position")},
        {QStringLiteral("DisasterStop"), QStringLiteral("Broker stop at the basket stop")},
    };
    return table;
}

// The position in the list becomes the code, starting at 0. Inserting or reordering a label
// therefore changes what stored values mean; new labels belong at the end.
std::vector<BotSettingChoice> settingChoicesOf(std::initializer_list<const char*> labels)
{
    std::vector<BotSettingChoice> choices;
    int code = 0;
    for (const char* label : labels) {
        choices.emplace_back(code++, QString::fromUtf8(label));
    }
    return choices;
}

const QHash<QString, std::vector<BotSettingChoice>>& settingChoiceTable()
{
    // Filled by a function that runs once, on the first call. Later calls only read the finished
    // table.
    static const QHash<QString, std::vector<BotSettingChoice>> table = [] {
        QHash<QString, std::vector<BotSettingChoice>> choices;
        // Take profit and stop loss share these units, so code 3 is "% of balance" for both.
        // botNumberError relies on that code for its 100% limit.
        const std::vector<BotSettingChoice> units = settingChoicesOf({"Money", "Pips", "ATR", "% of balance"});
        choices.insert(QStringLiteral("TP_Mode"), units);
        choices.insert(QStringLiteral("SL_Mode"), units);
        choices.insert(QStringLiteral("GridPlacement"), settingChoicesOf({"All layers at once", "Next layer after a fill"}));
        choices.insert(QStringLiteral("BasketTakeProfitMode"), settingChoicesOf({"Fixed pips", "ATR"}));
        choices.insert(QStringLiteral("PipStepMode"),
                       settingChoicesOf({"Fixed · layer spacing", "ATR", "ATR percentile", "Bollinger width",
                                         "Price range", "Hybrid · ATR or Bollinger"}));
        choices.insert(QStringLiteral("DailyProfitMode"),
                       settingChoicesOf({"% of balance", "Fixed amount ($)", "Target equity ($)"}));
        // MT5's own timeframe codes (ENUM_TIMEFRAMES); 0 follows the chart.
        choices.insert(QStringLiteral("p_G02"),
                       {{0, QStringLiteral("Chart timeframe")}, {1, QStringLiteral("M1")},      {2, QStringLiteral("M2")},
                        {3, QStringLiteral("M3")},              {4, QStringLiteral("M4")},      {5, QStringLiteral("M5")},
                        {6, QStringLiteral("M6")},              {10, QStringLiteral("M10")},    {12, QStringLiteral("M12")},
                        {15, QStringLiteral("M15")},            {20, QStringLiteral("M20")},    {30, QStringLiteral("M30")},
                        {16385, QStringLiteral("H1")},          {16386, QStringLiteral("H2")},  {16387, QStringLiteral("H3")},
                        {16388, QStringLiteral("H4")},          {16390, QStringLiteral("H6")},  {16392, QStringLiteral("H8")},
                        {16396, QStringLiteral("H12")},         {16408, QStringLiteral("D1")},  {32769, QStringLiteral("W1")},
                        {49153, QStringLiteral("MN1")}});
        return choices;
    }();
    return table;
}

} // namespace

QString settingLabel(const QString& key)
{
    const auto fixed = settingLabelTable().constFind(key);
    if (fixed != settingLabelTable().constEnd()) {
        return *fixed;
    }
    // Without a fixed label the key itself is made readable. Underscores go first, because the
    // "period " test below looks for the space that replaces one.
    QString text = key;
    text.replace(QLatin1Char('_'), QLatin1Char(' '));
    if (text.startsWith(QLatin1String("period "))) {
        // Skips the 7 characters of "period ", so "period_fast" becomes "Period · fast".
        text = QStringLiteral("Period · ") + text.mid(7);
    }
    QString spaced;
    spaced.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        spaced += c;
        // A space goes in only where a small ASCII letter meets a capital: "maxSpreadPips" ends up
        // as "Max Spread Pips", while "RSILength" stays whole because its capitals run together.
        // Digits do not split a word.
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z') && i + 1 < text.size()) {
            const QChar next = text.at(i + 1);
            if (next >= QLatin1Char('A') && next <= QLatin1Char('Z')) {
                spaced += QLatin1Char(' ');
            }
        }
    }
    // An empty key has no first character to raise and returns as empty text.
    if (!spaced.isEmpty()) {
        spaced[0] = spaced.at(0).toUpper();
    }
    return spaced;
}

std::optional<std::vector<BotSettingChoice>> botSettingChoices(const QString& key)
{
    // No list at all means the setting is not a choice; the caller receives its own copy of the
    // list otherwise.
    const auto found = settingChoiceTable().constFind(key);
    if (found == settingChoiceTable().constEnd()) {
        return std::nullopt;
    }
    return *found;
}

QString botSettingValueText(const QString& key, const Json& value)
{
    // Must come before the general boolean test, which would show true as "On". Anything other
    // than true reads "Off" here, null included.
    if (key == QLatin1String("DisasterStop")) {
        return models::isTrue(value) ? QStringLiteral("At the basket stop") : QStringLiteral("Off");
    }
    if (value.is_boolean()) {
        return value.get<bool>() ? QStringLiteral("On") : QStringLiteral("Off");
    }
    const std::optional<std::vector<BotSettingChoice>> choices = botSettingChoices(key);
    // Settings without a choice list, and values that are not numbers, are printed by their JSON
    // type. A choice setting that holds text therefore shows that text unchanged.
    if (!choices || !value.is_number()) {
        if (value.is_number()) {
            return plainBotNumber(value.get<double>());
        }
        if (value.is_null()) {
            return QStringLiteral("Not set");
        }
        if (value.is_string()) {
            return models::qText(value.get_ref<const std::string&>());
        }
        // Only arrays, objects and other rare types get this far, and they are shown as JSON text.
        return QString::fromUtf8(models::encodeJson(value));
    }
    const double number = value.get<double>();
    for (const BotSettingChoice& choice : *choices) {
        // Compared as doubles, so 1.0 finds the choice with code 1, while 1.5 finds none.
        if (double(choice.first) == number) {
            return choice.second;
        }
    }
    // A number without a matching choice is shown as a number instead of being hidden or mapped to
    // a neighbour.
    return models::numberText(value).value_or(QString::number(number));
}

QString plainBotNumber(double value, int decimals)
{
    // Infinity and NaN have no decimal digits to trim, so they leave before the fixed-point
    // formatting.
    if (!std::isfinite(value)) {
        return models::numberText(value);
    }
    // A negative count of decimals is treated as 0.
    QString text = QString::number(value, 'f', std::max(decimals, 0));
    // Zeros are trimmed only behind a decimal point; without this test "100" would shrink to "1".
    // With three decimals, 1.5 goes from "1.500" to "1.5", and 2 goes from "2.000" through "2." to
    // "2".
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0'))) {
            text.chop(1);
        }
        if (text.endsWith(QLatin1Char('.'))) {
            text.chop(1);
        }
    }
    // A small negative value rounds to nothing; it reads as zero, not "-0".
    if (text == QLatin1String("-0")) {
        return QStringLiteral("0");
    }
    return text;
}

bool wholeBotSetting(const Json& field)
{
    const Json& type = models::field(field, "type");
    // A declared type decides alone. The list of names below is consulted only for fields without
    // one, so a field ATRPeriod with type "double" accepts fractions.
    if (!type.is_null()) {
        return models::isText(type, "int");
    }
    static const QStringList wholeNames{
        QStringLiteral("GridPlacement"), QStringLiteral("GridMaxLevels"), QStringLiteral("GridTotalLevelLimit"),
        QStringLiteral("GridMagicNumber"), QStringLiteral("MagicNumber"), QStringLiteral("TP_Mode"),
        QStringLiteral("SL_Mode"), QStringLiteral("ATRPeriod"), QStringLiteral("PanelX"), QStringLiteral("PanelY"),
    };
    const Json& name = models::field(field, "name");
    // The name must be text before get_ref may read it; a field with neither type nor a text name
    // is not whole.
    return name.is_string() && wholeNames.contains(models::qText(name.get_ref<const std::string&>()));
}

Json chartCalculationSettings(const Json& settings)
{
    // These keys are left out and everything else is kept, so a newly added setting passes through
    // until it is listed here. The match is exact and looks at the top level only; an object
    // stored under a kept key is copied with all its contents.
    static const char* const dropped[] = {
        "symbols",  "timeframes", "instrument", "timeframe",        "riskMode",       "riskPercent",     "riskAmount",
        "riskBasis", "maximumSpreadAtr", "stopMode", "stopValue",   "targetR",        "rr",              "dailyLossPercent",
        "balance",  "spread",     "slippage",   "partialEnabled",   "partialLevels",  "breakevenEnabled", "breakevenRR",
    };
    Json kept = Json::object();
    // Anything but an object yields an empty object, which also keeps key() below from being
    // called on an array, where it would throw.
    if (!settings.is_object()) {
        return kept;
    }
    for (auto it = settings.begin(); it != settings.end(); ++it) {
        const std::string& key = it.key();
        const bool drop = std::any_of(std::begin(dropped), std::end(dropped),
                                      [&key](const char* name) { return key == name; });
        if (!drop) {
            kept[key] = it.value();
        }
    }
    return kept;
}

const std::vector<std::pair<QString, QString>>& semiAutoLabels()
{
    // A vector rather than a hash, so the entries keep the order written here. This list is
    // separate from settingLabelTable: settingLabel does not read it and would turn "PipStepMode"
    // into "Pip Step Mode", not "Layer spacing method".
    static const std::vector<std::pair<QString, QString>> labels = [] {
        static const char* const table[][2] = {
            {"StartingLots", "Starting lot"},
            {"LayerMultiplier", "Layer multiplier"},
            {"MaximumLotSizeCap", "Maximum lot"},
            {"UseOpenCandle", "Trade only when a new candle opens"},
            {"PipStep", "Layer spacing · pips"},
            {"MaxTrades", "Maximum trades per side"},
            {"PipStepMode", "Layer spacing method"},
            {"ATRPeriod", "ATR length"},
            {"MinAdaptiveStepPips", "Smallest layer spacing · pips"},
            {"MaxAdaptiveStepPips", "Largest layer spacing · pips"},
            {"UseLayerBasedMaxStepCap", "Cap layer spacing by layer count"},
            {"LayerCapBlockSize", "Layers per cap step"},
            {"LayerCapBlockPips", "Cap per step · pips"},
            {"LayerCapHardMaxPips", "Hard cap · pips"},
            {"p_G01", "Signal gate on"},
            {"p_G02", "Gate timeframe"},
            {"p_G03", "Stochastic K length"},
            {"p_G04", "Stochastic D length"},
            {"p_G05", "Stochastic smoothing"},
            {"p_G06", "Upper level"},
            {"p_G07", "Lower level"},
            {"p_G08", "Gate the first trade only"},
            {"EnableBasketTakeProfit", "Take profit on"},
            {"BasketTakeProfitMode", "Take profit unit"},
            {"BasketTP_FixedPips", "Take profit · pips"},
            {"BasketTP_ATRSmoothPeriod", "Take profit ATR length"},
            {"BasketTP_ATRMultiplierK", "Take profit · × ATR"},
            {"EnableBuy", "Buy"},
            {"BuyMagicNumber", "Buy trade identifier"},
            {"EnableSell", "Sell"},
            {"SellMagicNumber", "Sell trade identifier"},
            {"EnableEquityProtection", "Equity stop"},
            {"StopLossDrawdownPercent", "Equity stop · %"},
            {"CheckMarginBeforeTrade", "Check free margin before a trade"},
            {"MinFreeMarginPercentRequired", "Minimum free margin · %"},
            {"EnableSpreadFilter", "Skip trades when the spread is wide"},
            {"MaxSpreadPips", "Maximum spread · pips"},
            {"PauseOnExtremeVolatility", "Pause in extreme volatility"},
            {"PauseIfATRMulAboveNormal", "Pause when ATR is this × normal"},
            {"ATRNormalLookbackBars", "Normal ATR · candles"},
            {"UseDailyProfitLimit", "Daily profit target on"},
            {"DailyProfitMode", "Target type"},
            {"DailyGrossProfitLimit", "Target · % of balance"},
            {"DailyProfitMoneyTarget", "Target · fixed $"},
            {"TargetEquityAmount", "Target equity · $ (resumes after a withdrawal)"},
            {"CloseAllWhenLimitReached", "Close all at the target"},
            {"EnableSessionFilter", "Trade only in the hours below"},
            {"CloseAllOutsideSession", "Close all outside these hours"},
            {"BrokerGMTOffset", "Broker GMT offset · hours"},
            {"TradeAsiaSession", "Trade Asia hours"},
            {"AsiaSessionLocal", "Asia hours"},
            {"TradeLondonSession", "Trade London hours"},
            {"LondonSessionLocal", "London hours"},
            {"TradeNewYorkSession", "Trade New York hours"},
            {"NewYorkSessionLocal", "New York hours"},
            {"ShowDashboard", "Show MT5 dashboard"},
        };
        std::vector<std::pair<QString, QString>> entries;
        for (const auto& row : table) {
            entries.emplace_back(QString::fromUtf8(row[0]), QString::fromUtf8(row[1]));
        }
        return entries;
    }();
    return labels;
}

QString botGroupTitle(const QString& group)
{
    // Matched by the exact group text, including case and punctuation, before the general rule
    // below applies.
    static const QHash<QString, QString> titles{
        {QStringLiteral("Optional grid"), QStringLiteral("Layers")},
        {QStringLiteral("Basket protection"), QStringLiteral("Take profit and stop loss")},
        {QStringLiteral("Display & alerts"), QStringLiteral("MT5 panel and alerts")},
        {QStringLiteral("Account & calculation"), QStringLiteral("Trades and calculation")},
        {QStringLiteral("LOT SETTINGS"), QStringLiteral("Trade size")},
        {QStringLiteral("GRID SETTINGS"), QStringLiteral("Layers")},
        {QStringLiteral("ADAPTIVE PIP STEP"), QStringLiteral("Automatic layer spacing")},
        {QStringLiteral("LAYER-BASED MAX STEP CAP"), QStringLiteral("Layer spacing cap")},
        {QStringLiteral("SIGNAL GATE A"), QStringLiteral("Signal gate")},
        {QStringLiteral("TAKE PROFIT MODE"), QStringLiteral("Take profit")},
        {QStringLiteral("TRADING DIRECTION"), QStringLiteral("Trade direction")},
        {QStringLiteral("EQUITY PROTECTION"), QStringLiteral("Equity stop")},
        {QStringLiteral("SAFETY FILTERS"), QStringLiteral("Safety checks")},
        {QStringLiteral("DAILY PROFIT TARGET"), QStringLiteral("Daily profit target")},
        {QStringLiteral("SESSION FILTER (Cambodia Timezone)"), QStringLiteral("Trading hours (Cambodia time)")},
        {QStringLiteral("DASHBOARD"), QStringLiteral("MT5 dashboard")},
    };
    const auto fixed = titles.constFind(group);
    if (fixed != titles.constEnd()) {
        return *fixed;
    }
    // An unlisted group in capitals is put in sentence case, for example "NEWS FILTER" becomes
    // "News filter". One with any small letter is returned as it is, and the empty test protects
    // the access to the first character.
    if (!group.isEmpty() && group == group.toUpper()) {
        QString title = group.toLower();
        title[0] = title.at(0).toUpper();
        return title;
    }
    return group;
}

Json TypedBotNumber::json() const
{
    // A whole number is stored as a JSON integer, so 5 is written as 5 and not 5.0. It also keeps
    // large values exact, which the double in `value` cannot do beyond 2^53.
    return whole ? Json(*whole) : Json(value);
}

// Tries three readings in order: whole number, hexadecimal, decimal. Only the first two fill
// `whole`; text that fits none gives no result.
std::optional<TypedBotNumber> readBotSettingNumber(QStringView text)
{
    const QStringView trimmed = text.trimmed();
    // Tried first so that the exact integer is kept beside its double.
    if (const std::optional<qint64> whole = models::readWhole(trimmed)) {
        return TypedBotNumber{double(*whole), whole};
    }
    // A hexadecimal literal: an optional sign, "0x", then hexadecimal digits.
    QStringView digits = trimmed;
    bool negative = false;
    // The sign is taken off here because the prefix test needs "0x" at the front; a plus sign is
    // simply dropped.
    if (digits.startsWith(QLatin1Char('-')) || digits.startsWith(QLatin1Char('+'))) {
        negative = digits.front() == QLatin1Char('-');
        digits = digits.mid(1);
    }
    // At least one character must follow the prefix, so a bare "0x" is not treated as hexadecimal.
    if (digits.size() > 2 && (digits.startsWith(QLatin1String("0x")) || digits.startsWith(QLatin1String("0X")))) {
        bool ok = false;
        const qulonglong magnitude = digits.mid(2).toULongLong(&ok, 16);
        // Demands hexadecimal digits right after the prefix, so text such as "0x+5" is refused
        // whatever the conversion above makes of it.
        const bool hexOnly = std::all_of(digits.begin() + 2, digits.end(), [](QChar c) {
            return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
                || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        });
        constexpr qulonglong largest = qulonglong(std::numeric_limits<qint64>::max());
        // The negative side reaches one further than the positive: 0x8000000000000000 is accepted
        // with a minus sign and refused without one.
        if (ok && hexOnly && (magnitude <= largest || (negative && magnitude == largest + 1))) {
            // The subtraction is done unsigned, where it wraps around by definition. -0x10 gives
            // -16, and the smallest 64-bit value comes out without a signed overflow.
            const qint64 whole = negative ? qint64(0 - magnitude) : qint64(magnitude);
            return TypedBotNumber{double(whole), whole};
        }
        // Text that starts like a hexadecimal number but is malformed or too large ends here; it
        // is not tried again as a decimal.
        return std::nullopt;
    }
    if (const std::optional<double> real = models::readDecimal(trimmed)) {
        return TypedBotNumber{*real, std::nullopt};
    }
    return std::nullopt;
}

// Returns the first problem found, or nothing when the number is acceptable. The limits of the
// field are tested last, after the number is known to exist and be finite.
std::optional<QString> botNumberError(const Json& field, std::optional<double> number, const Json& stopLossMode)
{
    const std::optional<double> mode = models::number(stopLossMode);
    // Mode 3 is "% of balance" in the stop loss choices. Tested ahead of the field's own limits so
    // that 100.5 gets this specific message, while exactly 100 passes.
    if (models::isText(models::field(field, "name"), "SL_Value") && mode && *mode == 3 && number && *number > 100) {
        return QStringLiteral("Use 100% of balance or less");
    }
    // NaN has to be caught here, since it compares false with both limits and would otherwise pass
    // them.
    if (!number || !std::isfinite(*number)) {
        return QStringLiteral("Enter a finite number");
    }
    // Looks at the value, not at how it was typed: 2.0 passes and 2.5 does not.
    if (wholeBotSetting(field) && std::floor(*number) != *number) {
        return QStringLiteral("Use a whole number");
    }
    // Both limits are inclusive and each works without the other; a missing one is not checked.
    const std::optional<double> lowest = models::number(field, "min");
    if (lowest && *number < *lowest) {
        return QStringLiteral("Outside allowed range");
    }
    const std::optional<double> highest = models::number(field, "max");
    if (highest && *number > *highest) {
        return QStringLiteral("Outside allowed range");
    }
    return std::nullopt;
}

bool goldLayerSpacing(const QString& symbol, std::optional<double> pipSizeOverride)
{
    // The override must be present and exactly 0, the automatic setting; an unknown override gives
    // false. The symbol may carry other characters around "XAU" and may be in any case.
    return symbol.toUpper().contains(QLatin1String("XAU")) && pipSizeOverride && *pipSizeOverride == 0;
}

std::optional<qint64> goldDollarsToPips(double dollars)
{
    // One pip is 0.01 dollars here, so 2.50 dollars are 250 pips.
    const double pips = dollars / 0.01;
    // Keeps the result well inside the integer range, where a double still holds whole numbers
    // exactly.
    if (!std::isfinite(pips) || std::abs(pips) >= 1e15) {
        return std::nullopt;
    }
    // Rounds because the division can land just beside a whole number; plain truncation could then
    // lose a pip. Halves go away from zero.
    return qint64(std::round(pips));
}

QString goldDollarsText(double pips)
{
    // Whole pips are shown as money with two decimals, so 250 gives "2.50". A fraction needs more
    // places: 12.5 takes the path below and gives "0.125".
    if (std::isfinite(pips) && std::floor(pips) == pips) {
        return QString::number(pips / 100, 'f', 2);
    }
    return plainBotNumber(pips * 0.01, 6);
}

namespace {

double layerPreviewLot(double base, double multiplier, int layer)
{
    // Rounds down to steps of 0.01 lot: 0.05 × 1.5 is 0.075 and becomes 0.07. The small addition
    // keeps a product that falls a hair under a whole step from losing that step. Layer 1 already
    // carries the multiplier once.
    return std::floor(base * std::pow(multiplier, layer) * 100 + 1e-8) / 100;
}

} // namespace

std::optional<LayerPreview> layerPreview(double cap, double levels, double multiplier)
{
    // Levels must be a whole number of 0 or more and the multiplier must be positive, or there is
    // no preview. A cap of 0 or less is accepted and means that no cap is checked.
    if (!std::isfinite(multiplier) || multiplier <= 0 || !std::isfinite(levels) || levels < 0
        || std::floor(levels) != levels || !std::isfinite(cap)) {
        return std::nullopt;
    }
    const double count = levels;
    // 0 stands for no limit on layers and shows three examples; otherwise at most five are shown.
    // Taking the minimum before the conversion keeps a huge count within an int.
    const int shown = count == 0 ? 3 : int(std::min(count, 5.0));
    QStringList lots;
    for (int layer = 1; layer <= shown; ++layer) {
        // With multiplier 2 the first three read 0.10, 0.20 and 0.40.
        lots.append(QString::number(layerPreviewLot(0.05, multiplier, layer), 'f', 2));
    }
    LayerPreview preview;
    // The ellipsis appears when more layers exist than are listed, so 8 levels show five sizes and
    // "…", while 5 levels show just the five.
    preview.sizes = QStringLiteral("For a 0.05-lot trade: ") + lots.join(QStringLiteral(" · "))
        + (count == 0 || count > 5 ? QStringLiteral(" · …") : QString()) + QStringLiteral(" lots.");
    if (cap > 0) {
        // The cap is looked for beyond the sizes shown, but through 200 layers at most. The bound
        // is needed because an unlimited count with a multiplier of 1 or less may never reach the
        // cap.
        const int checked = count == 0 ? 200 : int(std::min(count, 200.0));
        for (int layer = 1; layer <= checked; ++layer) {
            // The slack lets a layer exactly at the cap pass. With multiplier 2 and cap 0.30 the
            // third layer, 0.40, is the first one over.
            if (layerPreviewLot(0.05, multiplier, layer) > cap + 1e-9) {
                preview.cap = QStringLiteral("Layers stop at the first one over ") + plainBotNumber(cap)
                    + QStringLiteral(" lots.");
                // One hit is enough, because the sentence names the cap and not the layer.
                break;
            }
        }
        // A separate test for a larger trade of 0.10 lot, made whatever the number of levels. With
        // multiplier 2 and cap 0.15 its first layer would be 0.20, so it gets none.
        if (layerPreviewLot(0.10, multiplier, 1) > cap + 1e-9) {
            preview.none = QStringLiteral("A 0.10-lot trade gets no layers: its first layer is over the ")
                + plainBotNumber(cap) + QStringLiteral("-lot cap.");
        }
    }
    return preview;
}

std::optional<QString> semiAutoLabel(const QString& key)
{
    // Walks the ordered list and compares exactly, case included. An unlisted key gives no label,
    // leaving the fallback wording to the caller.
    for (const auto& [name, label] : semiAutoLabels()) {
        if (name == key) {
            return label;
        }
    }
    return std::nullopt;
}

} // namespace velk::workspace
