#pragma once

// The maker's own indicators as the chart terminal offers them: their keys,
// names and description lines in the order the indicator sheet lists them,
// and the rules that read their preference flags. Which of them can alert is
// the chart alerts' table (chart_alert_indicators.h). Pure; never fails.

#include "workspace/core/models/json.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace velk::workspace::terminal_chart {

struct MakerIndicator {
    QString key;
    QString name;
    // The line under the name in the indicator sheet.
    QString description;
};

// "quenzar", "tolvern", "premium", "toolkit", "sideway", "oscillator".
const QList<MakerIndicator>& makerIndicators();
// The entry of `key`, or none.
const MakerIndicator* makerIndicator(const QString& key);

// Added to the chart: "quenzar" and "tolvern" unless `<key>OnChart` is
// exactly false, every other key only when it is exactly true.
bool makerOnChart(const Json& prefs, const QString& key);
// Shown (the eye): unless `<key>Enabled` is exactly false.
bool makerShown(const Json& prefs, const QString& key);
// The keys the legend shows a chip for, in the legend's own order:
// "quenzar", "tolvern", then "premium", "toolkit", "oscillator", "sideway".
QStringList makerLegendKeys(const Json& prefs);
// The maker indicators whose settings open the maker's own editor rather than
// the generic one: "premium", "toolkit", "oscillator", "sideway".
bool makerEditorKey(const QString& key);

// The legend's width for a chart area `chartWidth` wide: 16 less, within 100..360.
int makerLegendWidth(int chartWidth);

} // namespace velk::workspace::terminal_chart
