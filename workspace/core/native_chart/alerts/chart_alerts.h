#pragma once

// The client side of chart alerts: what a chart payload's alert results say
// (cursors to send back, rules held back, rules watched, alerts fired), the
// watch state of the open chart in one sentence per rule, and the member's
// workspace document after alerts fired. Texts only; screens show them as
// plain text.

#include "workspace/core/models/json.h"
#include "workspace/core/models/models.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <optional>

namespace velk::workspace {

struct ChartAlertsRead {
    // Fired-alert objects in result order.
    models::JsonList fired;
    // Non-empty hold reasons by rule id text.
    QMap<QString, QString> holdReasons;
    // Rules whose result carried no text hold.
    QSet<QString> watched;
};

// Digests the payload's alert results. `cursors` (rule id text → cursor) is
// the chart terminal's and is changed in place; `readAtMs` is the time of
// reading in milliseconds since 1970.
ChartAlertsRead readChartAlerts(const models::JsonList& results, QMap<QString, Json>& cursors,
                                const QString& instrument, qint64 readAtMs);

// "server", "repeat" or "" from a payload's alertWatch.
QString chartAlertWatchMode(const Json& payload);

struct ChartAlertHeld {
    QString id;
    QString reason;
};

// The watch state of the open chart; a new one after every payload.
class ChartAlertStatus {
public:
    ChartAlertStatus(QString instrument = {}, QString timeframe = {}, QSet<QString> watched = {},
                     QMap<QString, QString> holdReasons = {}, QString watchMode = {});

    const QString& instrument() const { return _instrument; }
    const QString& timeframe() const { return _timeframe; }
    const QString& watchMode() const { return _watchMode; }

    // The enabled rules held back, in rule order.
    QList<ChartAlertHeld> held(const models::JsonList& rules) const;
    // The rule's state in one sentence for the alert sheet.
    QString describe(const Json& rule, bool live) const;
    // Enabled and not being watched.
    bool blocked(const Json& rule, bool live) const;
    // The service watches the rule also while the app is closed.
    bool servedByVelk(const Json& rule) const;

private:
    QString _instrument;
    QString _timeframe;
    QSet<QString> _watched;
    QMap<QString, QString> _holdReasons;
    QString _watchMode;
};

// "1D", "4h", "15m"; other codes unchanged.
QString chartAlertFrame(const QString& code);
// "Chart alert · <first message>", with a second line for more.
QString chartAlertBanner(const models::JsonList& fired);
// None when nothing is held.
std::optional<QString> chartAlertHeldNotice(const QList<ChartAlertHeld>& held);
// One-shot rules that fired switched off, the fired alerts first in the
// history (at most 50); every other key unchanged.
Json workspaceAfterAlerts(const Json& document, const models::JsonList& fired);

} // namespace velk::workspace
