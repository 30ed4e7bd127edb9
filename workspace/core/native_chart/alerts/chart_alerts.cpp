/*
 * Turns the results of a round of alert checks into stored cursors, status sentences and an
 * updated workspace document. readChartAlerts sorts the rule ids into watched and held, in the
 * form ChartAlertStatus is built from, and collects fired alerts in the form that chartAlertBanner
 * and workspaceAfterAlerts take. ChartAlertStatus::describe picks one sentence per rule, and
 * blocked() decides by comparing that sentence, so the wording is part of the logic.
 */
#include "workspace/core/native_chart/alerts/chart_alerts.h"

#include <QStringList>

#include <cmath>
#include <cstdio>

namespace velk::workspace {

namespace chart_alerts_detail {

constexpr qsizetype maxAlertHistory = 50;

// Only the boolean true counts: 1, "true" and a missing field are all false.
bool jsonTrue(const Json& value)
{
    return value.is_boolean() && value.get<bool>();
}

QString jsonText(const Json& value)
{
    return value.is_string() ? models::qText(value.get_ref<const std::string&>()) : QString();
}

// A result's id: a text unchanged, any other value in its JSON text ("null" when missing).
QString resultIdText(const Json& id)
{
    return id.is_string() ? models::qText(id.get_ref<const std::string&>()) : QString::fromUtf8(models::encodeJson(id));
}

// The exact decimal digits of floor(value), for any finite double: no
// conversion to a 64-bit integer, which would be undefined beyond its range.
QString floorDigits(double value)
{
    const double floored = std::floor(value);
    // Catches negative zero as well, which would otherwise print as "-0" and give a different id
    // for the same time.
    if (floored == 0) {
        return QStringLiteral("0");
    }
    // The largest finite double has 309 digits before the point, so the text fits with its sign
    // and terminator.
    char digits[400];
    std::snprintf(digits, sizeof digits, "%.0f", floored);
    return QString::fromLatin1(digits);
}

} // namespace chart_alerts_detail

ChartAlertsRead readChartAlerts(const models::JsonList& results, QMap<QString, Json>& cursors,
                                const QString& instrument, qint64 readAtMs)
{
    using namespace chart_alerts_detail;
    ChartAlertsRead read;
    for (const Json& result : results) {
        const QString id = resultIdText(models::field(result, "id"));
        const Json& hold = models::field(result, "hold");
        // An empty hold text records no reason, yet it is still a string and so keeps the rule out
        // of `watched` below.
        if (hold.is_string() && !hold.get_ref<const std::string&>().empty()) {
            read.holdReasons.insert(id, jsonText(hold));
        }
        if (jsonTrue(models::field(result, "reset"))) {
            // A reset forgets the cursor and ends the work on this result: the rule is neither
            // watched nor fired in this read, though a hold reason recorded above stays.
            cursors.remove(id);
            continue;
        }
        const Json& cursor = models::field(result, "cursor");
        // Anything but an object is stored as an empty one, so the rule still has an entry.
        cursors.insert(id, cursor.is_object() ? cursor : Json::object());
        if (!hold.is_string()) {
            read.watched.insert(id);
        }
        const Json& message = models::field(result, "message");
        if (!message.is_string()) {
            continue;
        }
        const Json& time = models::field(cursor, "time");
        // The cursor's time makes the id repeatable: rule "a" at time 1700.9 gives "a:1700"
        // however often it is read, and workspaceAfterAlerts uses that to drop duplicates. Without
        // a finite time the moment of reading stands in.
        const QString event = time.is_number() && std::isfinite(time.get<double>()) ? floorDigits(time.get<double>())
                                                                                    : QString::number(readAtMs);
        Json fired = Json::object();
        fired["id"] = models::jsonText(id + QLatin1Char(':') + event);
        // Kept as the original JSON value, not as the text in `id`, because workspaceAfterAlerts
        // compares it directly with the ids of the rules.
        fired["ruleId"] = models::field(result, "id");
        fired["instrument"] = models::jsonText(instrument);
        fired["message"] = message;
        fired["price"] = models::field(result, "price");
        fired["time"] = readAtMs;
        read.fired.push_back(std::move(fired));
    }
    return read;
}

QString chartAlertWatchMode(const Json& payload)
{
    const QString mode = chart_alerts_detail::jsonText(models::field(payload, "alertWatch"));
    // An unknown mode becomes empty, and with an empty mode servedByVelk() is false for each rule.
    return mode == u"server" || mode == u"repeat" ? mode : QString();
}

ChartAlertStatus::ChartAlertStatus(QString instrument, QString timeframe, QSet<QString> watched,
                                   QMap<QString, QString> holdReasons, QString watchMode)
    : _instrument(std::move(instrument))
    , _timeframe(std::move(timeframe))
    , _watched(std::move(watched))
    , _holdReasons(std::move(holdReasons))
    , _watchMode(std::move(watchMode))
{
}

QList<ChartAlertHeld> ChartAlertStatus::held(const models::JsonList& rules) const
{
    QList<ChartAlertHeld> held;
    for (const Json& rule : rules) {
        // A rule that is switched off is not reported, even if a hold reason is still known for
        // it.
        if (!chart_alerts_detail::jsonTrue(models::field(rule, "enabled"))) {
            continue;
        }
        const QString id = models::textValue(rule, "id", QString());
        const auto reason = _holdReasons.constFind(id);
        if (reason != _holdReasons.constEnd()) {
            held.append({id, *reason});
        }
    }
    return held;
}

bool ChartAlertStatus::servedByVelk(const Json& rule) const
{
    // Only indicator rules qualify. Mode "server" covers all of those, mode "repeat" just the ones
    // that have their repeat flag set.
    if (chart_alerts_detail::jsonText(models::field(rule, "kind")) != u"indicator") {
        return false;
    }
    if (_watchMode == u"server") {
        return true;
    }
    return _watchMode == u"repeat" && chart_alerts_detail::jsonTrue(models::field(rule, "repeat"));
}

// The first matching case wins, so the order matters. The hold reasons and watched ids are
// consulted last, after the rule is known to fit the open chart and the chart is live.
QString ChartAlertStatus::describe(const Json& rule, bool live) const
{
    using namespace chart_alerts_detail;
    if (!jsonTrue(models::field(rule, "enabled"))) {
        return QStringLiteral("Off");
    }
    const QString instrument = jsonText(models::field(rule, "instrument"));
    const QString timeframe = jsonText(models::field(rule, "timeframe"));
    // An empty instrument or timeframe in the status switches that comparison off, and the rule
    // counts as matching.
    const bool otherInstrument = !_instrument.isEmpty() && instrument != _instrument;
    const bool otherTimeframe = !_timeframe.isEmpty() && timeframe != _timeframe;
    const bool served = servedByVelk(rule);
    // Comes before the cases below so that a served rule is not called paused or bound to another
    // chart when this chart cannot watch it.
    if (served && (otherInstrument || otherTimeframe || !live)) {
        return QStringLiteral("Watched by Quenzar, also with the app closed");
    }
    if (otherInstrument) {
        return QStringLiteral("Watched only while the ") + QString(instrument).replace(QLatin1Char('_'), QLatin1Char('/'))
            + QStringLiteral(" chart is open");
    }
    // Price rules pass here with any timeframe; for them only the instrument has to match.
    if (otherTimeframe && jsonText(models::field(rule, "kind")) != u"price") {
        return QStringLiteral("Watched only while the ") + chartAlertFrame(timeframe) + QStringLiteral(" chart is open");
    }
    if (!live) {
        return QStringLiteral("Paused: the chart is not live");
    }
    const QString id = models::textValue(rule, "id", QString());
    const auto reason = _holdReasons.constFind(id);
    if (reason != _holdReasons.constEnd()) {
        return QStringLiteral("Not watching: ") + *reason;
    }
    if (_watched.contains(id)) {
        return served ? QStringLiteral("Watching now, also with the app closed") : QStringLiteral("Watching now");
    }
    // Reached by an enabled, matching rule on a live chart that is neither held nor watched, for
    // example before its first result.
    return QStringLiteral("Starting…");
}

bool ChartAlertStatus::blocked(const Json& rule, bool live) const
{
    if (!chart_alerts_detail::jsonTrue(models::field(rule, "enabled"))) {
        return false;
    }
    const QString sentence = describe(rule, live);
    // These are the sentences of a working rule; any other one counts as blocked. Rewording one in
    // describe() without changing it here would make a working rule look blocked.
    return sentence != u"Watching now" && sentence != u"Starting…"
        && sentence != u"Watched by Quenzar, also with the app closed"
        && sentence != u"Watching now, also with the app closed";
}

QString chartAlertFrame(const QString& code)
{
    // "D" carries no number and is handled apart. "H4" becomes "4h", "M15" becomes "15m", and a
    // code with another first letter is returned as it is.
    if (code == u"D") {
        return QStringLiteral("1D");
    }
    if (code.startsWith(QLatin1Char('H'))) {
        return code.mid(1) + QLatin1Char('h');
    }
    if (code.startsWith(QLatin1Char('M'))) {
        return code.mid(1) + QLatin1Char('m');
    }
    return code;
}

QString chartAlertBanner(const models::JsonList& fired)
{
    if (fired.empty()) {
        return QString();
    }
    const QString first = models::textValue(fired.front(), "message", QString()).trimmed();
    QString banner = QStringLiteral("Chart alert · ") + first;
    // Three alerts show the first message and then "+ 2 more" on a second line.
    if (fired.size() > 1) {
        banner += QLatin1Char('\n') + QStringLiteral("+ ") + QString::number(qsizetype(fired.size()) - 1)
            + QStringLiteral(" more in Chart alerts › History");
    }
    return banner;
}

std::optional<QString> chartAlertHeldNotice(const QList<ChartAlertHeld>& held)
{
    if (held.isEmpty()) {
        return std::nullopt;
    }
    if (held.size() == 1) {
        // A single held alert can show its own reason; several are only counted, since their
        // reasons may differ.
        return QStringLiteral("1 alert is not being watched: ") + held.first().reason;
    }
    return QString::number(held.size()) + QStringLiteral(" alerts are not being watched. Open Chart alerts to see why.");
}

Json workspaceAfterAlerts(const Json& document, const models::JsonList& fired)
{
    using namespace chart_alerts_detail;
    models::JsonList firedRules;
    models::JsonList firedIds;
    for (const Json& alert : fired) {
        firedRules.push_back(models::field(alert, "ruleId"));
        firedIds.push_back(models::field(alert, "id"));
    }
    // Compares whole JSON values, so the number 7 and the text "7" are different ids.
    const auto among = [](const models::JsonList& values, const Json& value) {
        for (const Json& item : values) {
            if (item == value) {
                return true;
            }
        }
        return false;
    };
    Json next = models::object(document);
    Json rules = Json::array();
    for (Json& rule : models::objects(document, "rules")) {
        // A rule without the repeat flag fires once and is then switched off; a repeating one
        // stays enabled.
        if (among(firedRules, models::field(rule, "id")) && !jsonTrue(models::field(rule, "repeat"))) {
            rule["enabled"] = false;
        }
        rules.push_back(std::move(rule));
    }
    // New alerts go in front, and an old entry with the same id gives way to the new one. Trimming
    // from the back after the merge therefore drops the oldest: 3 new and 49 old entries make 52,
    // and the last two go.
    Json history = Json::array();
    for (const Json& alert : fired) {
        history.push_back(alert);
    }
    for (Json& entry : models::objects(document, "history")) {
        if (!among(firedIds, models::field(entry, "id"))) {
            history.push_back(std::move(entry));
        }
    }
    while (qsizetype(history.size()) > maxAlertHistory) {
        history.erase(history.end() - 1);
    }
    next["rules"] = std::move(rules);
    next["history"] = std::move(history);
    return next;
}

} // namespace velk::workspace
