#pragma once

// The maker indicators a chart alert can follow, with the signals each one
// emits, in the order the screens list them. Keys and signals are what the
// service evaluates and what rules store, so there is one table of them; every
// screen that offers the indicators shows its own names beside the keys.

#include <QList>
#include <QString>
#include <QStringList>

namespace velk::workspace {

struct ChartAlertIndicator {
    QString key;
    // Stored and shown as they stand (the "premium" pair is Khmer text).
    QStringList signalNames;
};

// "quenzar", "tolvern", "premium", "oscillator", "strategy", "sideway".
const QList<ChartAlertIndicator>& chartAlertIndicators();
// The entry of `key`, or none when the indicator cannot alert.
const ChartAlertIndicator* chartAlertIndicator(const QString& key);
// "Bullish OB entry", "Bearish OB entry".
const QStringList& chartAlertOrderBlockSignals();

} // namespace velk::workspace
