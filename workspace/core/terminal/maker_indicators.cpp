/*
 * Holds the fixed table of maker indicators and answers questions about them from a preferences
 * object. The on-chart and shown rules both read their flag through makerFlag, which separates a
 * real boolean from anything else, and then apply their own default. The legend list is built from
 * the on-chart rule, so the two cannot disagree.
 */
#include "workspace/core/terminal/maker_indicators.h"

#include <algorithm>
#include <optional>

namespace velk::workspace::terminal_chart {

namespace {

bool makerAddedByDefault(const QString& key)
{
    return key == QLatin1String("quenzar") || key == QLatin1String("tolvern");
}

// The boolean under `name`, when it is one.
std::optional<bool> makerFlag(const Json& prefs, const QString& name)
{
    if (!prefs.is_object()) {
        return std::nullopt;
    }
    // A value of another type counts as missing, so the caller's default applies: the text "false"
    // under quenzarOnChart leaves that indicator on the chart.
    const auto found = prefs.find(name.toStdString());
    if (found == prefs.end() || !found->is_boolean()) {
        return std::nullopt;
    }
    return found->get<bool>();
}

} // namespace

const QList<MakerIndicator>& makerIndicators()
{
    // Built on the first call and kept until the program ends, so references and pointers into it
    // stay valid.
    static const QList<MakerIndicator> table{
        {QStringLiteral("quenzar"), QStringLiteral("Quenzar Arvel 2.0"),
         QStringLiteral("Structure, order blocks, liquidity and market context")},
        {QStringLiteral("tolvern"), QStringLiteral("Tolvern"), QStringLiteral("Order flow and volume context")},
        {QStringLiteral("premium"), QStringLiteral("Quenzar Vandrel 2.0"),
         QStringLiteral("Bollinger/RSI reversals, ATR targets and market structure")},
        {QStringLiteral("toolkit"), QStringLiteral("Quenzar Corvane"),
         QStringLiteral("Session profiles, pivots, ADR and readiness dashboards")},
        {QStringLiteral("sideway"), QStringLiteral("Quenzar Istrel"),
         QStringLiteral("Dashboard with ADX cycle, ADR and higher timeframe context")},
        {QStringLiteral("oscillator"), QStringLiteral("Tolvern Pellion"),
         QStringLiteral("WaveTrend, smart reversals, divergences and ZVWAP · separate pane")},
    };
    return table;
}

const MakerIndicator* makerIndicator(const QString& key)
{
    const QList<MakerIndicator>& table = makerIndicators();
    const auto found = std::find_if(table.begin(), table.end(),
                                    [&key](const MakerIndicator& indicator) { return indicator.key == key; });
    // The pointer leads into the shared table; callers must not delete it.
    return found == table.end() ? nullptr : &*found;
}

bool makerOnChart(const Json& prefs, const QString& key)
{
    const std::optional<bool> flag = makerFlag(prefs, key + QStringLiteral("OnChart"));
    return makerAddedByDefault(key) ? flag.value_or(true) : flag.value_or(false);
}

bool makerShown(const Json& prefs, const QString& key)
{
    // Independent of makerOnChart: with no flags set, "premium" counts as shown although it is not
    // on the chart.
    return makerFlag(prefs, key + QStringLiteral("Enabled")).value_or(true);
}

QStringList makerLegendKeys(const Json& prefs)
{
    QStringList keys;
    // This order is not the table's, where "sideway" comes before "oscillator", so the list cannot
    // simply be taken from makerIndicators().
    for (const QString& key : {QStringLiteral("quenzar"), QStringLiteral("tolvern"), QStringLiteral("premium"),
                               QStringLiteral("toolkit"), QStringLiteral("oscillator"), QStringLiteral("sideway")}) {
        if (makerOnChart(prefs, key)) {
            keys.append(key);
        }
    }
    return keys;
}

bool makerEditorKey(const QString& key)
{
    return key == QLatin1String("premium") || key == QLatin1String("toolkit") || key == QLatin1String("oscillator")
           || key == QLatin1String("sideway");
}

int makerLegendWidth(int chartWidth)
{
    // A width of 300 gives 284; 80 gives 64, raised to 100; 500 gives 484, lowered to 360.
    return std::clamp(chartWidth - 16, 100, 360);
}

} // namespace velk::workspace::terminal_chart
