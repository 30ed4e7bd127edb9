#pragma once

// The run inputs a member can choose on the research page: markets,
// timeframes and periods, with the texts they show under.

#include <QList>
#include <QString>
#include <QStringList>

namespace velk::workspace {

// "D" is "1D", "H6" is "6h", every other code loses its first letter and
// gains "m" ("M45" is "45m"). The chart terminal's labels are the same.
QString timeframeLabel(const QString& code);

// The four research markets, the nine listed timeframe codes and the period
// lengths in months, each in their order.
const QStringList& researchMarkets();
const QStringList& researchTimeframes();
const QList<int>& researchPeriods();
// "1 month", "6 months", "1 year", "20 years".
QString researchPeriodLabel(int months);

} // namespace velk::workspace
