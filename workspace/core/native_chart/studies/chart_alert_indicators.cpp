/*
 * Holds the fixed tables of alert indicators and their signals and finds an entry by key. The
 * tables are function-local statics, built at the first call and shared afterwards, so the
 * references and pointers handed out stay valid while the program runs.
 */
#include "workspace/core/native_chart/studies/chart_alert_indicators.h"

namespace velk::workspace {

const QList<ChartAlertIndicator>& chartAlertIndicators()
{
    // Rules store these texts, so a reworded key or signal no longer equals what a saved rule
    // holds.
    static const QList<ChartAlertIndicator> table{
        {QStringLiteral("quenzar"), {QStringLiteral("CHoCH"), QStringLiteral("BOS")}},
        {QStringLiteral("tolvern"),
         {QStringLiteral("BuZel"), QStringLiteral("BeZel"), QStringLiteral("CDL"), QStringLiteral("CDS"),
          QStringLiteral("Bullish FVG"), QStringLiteral("Bearish FVG"), QStringLiteral("UH"), QStringLiteral("UL"),
          QStringLiteral("VZ Support"), QStringLiteral("VZ Resistance")}},
        {QStringLiteral("premium"), {QStringLiteral("តោះទិញ"), QStringLiteral("តោះលក់")}},
        {QStringLiteral("oscillator"),
         {QStringLiteral("Smart Buy"), QStringLiteral("Smart Sell"), QStringLiteral("Regular Buy"),
          QStringLiteral("Regular Sell"), QStringLiteral("WT direction change"),
          QStringLiteral("Regular bullish divergence"), QStringLiteral("Regular bearish divergence"),
          QStringLiteral("Hidden bullish divergence"), QStringLiteral("Hidden bearish divergence")}},
        {QStringLiteral("strategy"), {QStringLiteral("Strategy long"), QStringLiteral("Strategy short")}},
        {QStringLiteral("sideway"),
         {QStringLiteral("Sideway scalp zone"), QStringLiteral("Sideway scalp zone · Buy"),
          QStringLiteral("Sideway scalp zone · Sell")}},
    };
    return table;
}

const ChartAlertIndicator* chartAlertIndicator(const QString& key)
{
    // The match is exact, including case: "premium" finds its row, "Premium" gives null. Iterating
    // by reference matters, because the address of the entry is returned.
    for (const ChartAlertIndicator& indicator : chartAlertIndicators()) {
        if (indicator.key == key) {
            return &indicator;
        }
    }
    return nullptr;
}

const QStringList& chartAlertOrderBlockSignals()
{
    // These two names belong to no key in the table above, so chartAlertIndicator cannot lead to
    // them.
    static const QStringList names{QStringLiteral("Bullish OB entry"), QStringLiteral("Bearish OB entry")};
    return names;
}

} // namespace velk::workspace
