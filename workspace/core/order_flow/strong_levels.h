#pragma once

// The service's strong demand and supply zones of gold, as each stream
// message carries them in its "strongLevels" object, read all or nothing: one
// doubtful value and the chart draws no zone from that message. Also the
// zone areas the controller remembers, so a stop hunt can be tied to the
// zone it happened in after the service stopped reporting it.

#include "workspace/core/models/json.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <vector>

namespace velk::order_flow {

struct FlowStrongLevel {
    QString id;
    double from = 0; // ms
    double confirmedAt = 0; // ms
    double top = 0;
    double bottom = 0;
    bool bull = false;
    qint64 timeframeSeconds = 0;
    std::vector<qint64> confluenceTimeframes;
    QStringList reasons;
};

struct FlowLevelCoverage {
    qint64 timeframeSeconds = 0;
    qint64 completedBars = 0;
    QString state;
};

struct FlowStrongContext {
    static inline const QString unavailable = QStringLiteral("unavailable");

    QString state = unavailable;
    QString mode;
    std::vector<FlowStrongLevel> levels;
    std::vector<FlowLevelCoverage> coverage;

    // The context of a stream message; the unavailable one when its object
    // is missing or any of its values breaks a rule. Never throws.
    static FlowStrongContext read(const Json& message);
};

// One remembered zone: where it lay in its latest report, and from when to
// when the service reported it.
struct FlowZoneArea {
    double top = 0;
    double bottom = 0;
    bool demand = false;
    qint64 timeframeSeconds = 0;
    qint64 first = 0; // ms, the confirmation time of the first report
    qint64 last = 0; // ms, the "at" of the latest message that reported it

    // "demand M15", "supply H1".
    QString name() const;
    // Reported by the service at `t`.
    bool aliveAt(qint64 t) const { return first <= t && t <= last; }
};

// "M5", "M15", "H1" for a timeframe in seconds.
QString flowContextLabel(qint64 seconds);

} // namespace velk::order_flow
