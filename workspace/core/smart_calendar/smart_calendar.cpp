/*
 * Turns the news calendar's JSON reply into typed values, falling back where a field is malformed,
 * and formats the time left until a release. SmartCalendarData::fromJson filters the events, reads
 * them through SmartCalendarEvent::fromJson and sorts them, then sends the recent notes through
 * the same event reader. The note stays raw JSON in the event, and hasAnalysis, reactionOnly and
 * breakdown interpret it when asked.
 */
#include "workspace/core/smart_calendar/smart_calendar.h"

#include "workspace/core/models/models.h"

#include <QStringList>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace velk::workspace {

namespace {

constexpr double lastInstantMillis = 8.64e15;

bool oneOf(const Json& value, std::initializer_list<std::string_view> texts)
{
    return std::any_of(texts.begin(), texts.end(), [&](std::string_view text) { return models::isText(value, text); });
}

// A direction view of a breakdown: a known bias, the expected horizon and
// the conditional flag.
bool validView(const Json& view, std::string_view horizon)
{
    return oneOf(models::field(view, "bias"), {"bullish", "bearish", "neutral"})
        && models::isText(models::field(view, "horizon"), horizon) && models::isTrue(view, "conditional");
}

} // namespace

std::optional<QDateTime> calendarDate(const Json& value)
{
    const std::optional<double> x = models::number(value);
    // Written as !(x > 0) so that NaN is refused too. The upper bound keeps the conversion to
    // qint64 below in range.
    if (!x || !(*x > 0) || *x > lastInstantMillis)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(std::trunc(*x)), QTimeZone::utc());
}

QString smartCalendarCountdown(std::chrono::milliseconds untilRelease)
{
    if (untilRelease.count() <= 0)
        return QStringLiteral("Released");
    // Part seconds are dropped, so 999 ms left shows "00:00:00" and not yet "Released".
    const qint64 s = untilRelease.count() / 1000;
    const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    const QString clock = two((s / 3600) % 24) + QLatin1Char(':') + two((s / 60) % 60) + QLatin1Char(':') + two(s % 60);
    // The clock holds only the hours within a day: 93,784 seconds give "1d 02:03:04".
    if (s >= 86'400)
        return QString::number(s / 86'400) + QStringLiteral("d ") + clock;
    return clock;
}

bool smartCalendarReadable(const Json& reply)
{
    return reply.is_object() && models::number(reply, "schemaVersion") == 1.0;
}

std::optional<QString> SmartCalendarEvent::value(const Json& figure)
{
    QString text;
    if (const std::optional<QString> number = models::numberText(figure))
        text = *number;
    else
        text = models::textValue(figure, QString());
    text = text.trimmed();
    // Compared after trimming and with case, so " N/A " counts as not supplied while "n/a" stays
    // as text. A figure of 0 is kept.
    static const QStringList none = {QString(), QStringLiteral("null"), QStringLiteral("N/A"), QStringLiteral("—"),
                                     QStringLiteral("pending")};
    if (none.contains(text))
        return std::nullopt;
    return text;
}

SmartCalendarEvent SmartCalendarEvent::fromJson(const Json& event)
{
    SmartCalendarEvent e;
    e.id = models::textValue(event, "id");
    e.title = models::textValue(event, "title");
    e.impact = models::isText(models::field(event, "impact"), "High")
        ? QStringLiteral("High")
        : QStringLiteral("Medium");
    // The events list refuses entries without a valid time beforehand; recent notes are not
    // checked for one and can carry the epoch.
    e.at = calendarDate(models::field(event, "at")).value_or(QDateTime::fromMSecsSinceEpoch(0, QTimeZone::utc()));
    for (auto [field, key] : {std::pair{&e.forecast, "forecast"}, std::pair{&e.previous, "previous"},
                              std::pair{&e.actual, "actual"}})
        *field = value(models::field(event, key));
    e.analysis = models::object(event, "analysis");
    return e;
}

bool SmartCalendarEvent::hasAnalysis() const
{
    return models::isText(models::field(analysis, "state"), "ready")
        && !models::textValue(analysis, "summary", QString()).isEmpty();
}

bool SmartCalendarEvent::reactionOnly() const
{
    return models::isText(models::field(analysis, "basis"), "reaction_only");
}

Json SmartCalendarEvent::breakdown() const
{
    Json b = models::object(analysis, "breakdown");
    // All or nothing: seven sections, or one view with an unknown bias, make the whole breakdown
    // empty.
    const bool valid = models::number(b, "schemaVersion") == 1.0 && models::objects(b, "sections").size() == 8
        && validView(models::object(b, "shortTerm"), "Next few hours")
        && validView(models::object(b, "longTerm"), "Days to weeks");
    if (!valid)
        return Json::object();
    // Changes a copy, so the stored note keeps the service's own view. The short-term view is
    // passed on as it came.
    if (reactionOnly() || !actual) {
        Json longTerm = models::object(b, "longTerm");
        longTerm["bias"] = "neutral";
        longTerm["reason"] = unconfirmedReason.toStdString();
        b["longTerm"] = std::move(longTerm);
    }
    return b;
}

SmartCalendarData SmartCalendarData::fromJson(const Json& reply)
{
    SmartCalendarData data;
    const auto field = [&](std::string_view key) -> const Json& { return models::field(reply, key); };
    data.enabled = models::isTrue(field("enabled"));
    data.alertsEnabled = models::isTrue(field("alertsEnabled"));
    // Only a boolean false means fresh; a missing field, null or the text "false" all count as
    // stale.
    data.stale = !(field("stale").is_boolean() && !field("stale").get<bool>());
    data.warning = models::textValue(field("warning"), QString());
    data.fetchedAt = calendarDate(field("fetchedAt"));

    for (const Json& event : models::objects(field("events"))) {
        // Counts accepted events, so skipped ones use up no room. The cap applies before the sort:
        // an early release placed after the hundredth accepted one is left out.
        if (data.events.size() >= maxEvents)
            break;
        // The empty defaults matter: with the usual "—" for a missing text, an event without an id
        // or title would pass.
        if (models::textValue(event, "id", QString()).isEmpty() || models::textValue(event, "title", QString()).isEmpty()
            || !models::isText(models::field(event, "currency"), "USD") || !calendarDate(models::field(event, "at")))
            continue;
        data.events.append(SmartCalendarEvent::fromJson(event));
    }
    // Stable, so that releases at the same time keep the reply's order.
    std::stable_sort(data.events.begin(), data.events.end(),
                     [](const SmartCalendarEvent& a, const SmartCalendarEvent& b) { return a.at < b.at; });

    for (const Json& item : models::objects(field("recentAnalyses"))) {
        if (data.recentAnalyses.size() >= maxRecentAnalyses)
            break;
        Json event = models::object(item, "event");
        // The note sits beside its event in the reply, so it is put into a copy of the event,
        // replacing any note there, to suit the shared reader.
        event["analysis"] = models::field(item, "analysis");
        SmartCalendarEvent read = SmartCalendarEvent::fromJson(event);
        // Entries without a finished note are skipped and do not count towards the six.
        if (read.hasAnalysis())
            data.recentAnalyses.append(std::move(read));
    }
    return data;
}

} // namespace velk::workspace
