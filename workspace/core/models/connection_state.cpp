/*
 * Turns account and slot values from JSON into short display texts. Each function reads its input
 * leniently and ends in a fixed phrase or a readable fallback instead of failing. The slot line is
 * built on the time formatter, so a slot whose end is unusable still gets a line, ending in that
 * formatter's fallback.
 */
#include "workspace/core/models/connection_state.h"

#include "workspace/core/models/broker_time.h"
#include "workspace/core/models/models.h"

#include <QLocale>

#include <array>
#include <utility>

namespace velk::models {

QString connectionStateLabel(const Json& state)
{
    // Built once, on the first call. Several states share a label, so a label cannot be mapped
    // back to its state.
    static const std::array<std::pair<QLatin1String, QLatin1String>, 11> labels{{
        {QLatin1String("not_connected"), QLatin1String("Not connected")},
        {QLatin1String("connected"), QLatin1String("Broker connected")},
        {QLatin1String("terminal_connected"), QLatin1String("Broker connected")},
        {QLatin1String("terminal_queued"), QLatin1String("Waiting for installation")},
        {QLatin1String("terminal_installing"), QLatin1String("Installing MT5")},
        {QLatin1String("terminal_starting"), QLatin1String("Starting MT5")},
        {QLatin1String("terminal_checking"), QLatin1String("Verifying broker data")},
        {QLatin1String("terminal_stopping"), QLatin1String("Finishing account cleanup")},
        {QLatin1String("terminal_stopped"), QLatin1String("Connection stopped")},
        {QLatin1String("broker_login_failed"), QLatin1String("Check server and password")},
        {QLatin1String("login_failed"), QLatin1String("Check server and password")},
    }};
    QString text = textValue(state, QString());
    if (text.isEmpty()) {
        return QStringLiteral("Not connected");
    }
    for (const auto& [known, label] : labels) {
        if (text == known) {
            return label;
        }
    }
    // A state missing from the table stays readable: "terminal_paused" becomes "terminal paused".
    return text.replace(u'_', u' ');
}

QString brokerEvidenceTime(const Json& millis)
{
    const std::optional<double> value = number(millis);
    if (!value || *value <= 0)
        return QStringLiteral("Not available");
    const QDateTime time = cambodiaFromMillis(*value);
    if (!time.isValid())
        return QStringLiteral("Not available");
    // The fields already read as UTC+7, so the suffix is plain text and no zone conversion may be
    // added here.
    return QLocale().toString(time, QStringLiteral("d MMM yyyy · HH:mm")) + QStringLiteral(" UTC+7");
}

QString accountSlotDetails(const Json& account, const Json& record)
{
    const QString id = textValue(account, "id", QString());
    for (const Json& slot : objects(record, "slots")) {
        // Without the empty check, an account lacking an id would match a slot lacking an
        // account_id, since both read as empty text.
        if (id.isEmpty() || textValue(slot, "account_id", QString()) != id)
            continue;
        const QString kind = isText(field(slot, "kind"), "extra") ? QStringLiteral("Extra") : QStringLiteral("Included");
        // The first matching slot decides; later slots for the same account are not looked at.
        return kind + QStringLiteral(" slot · expires ") + brokerEvidenceTime(field(slot, slotEndKey));
    }
    return QStringLiteral("Slot not activated");
}

} // namespace velk::models
