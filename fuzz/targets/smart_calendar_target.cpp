/*
 * Decodes the input as JSON, reads it as a calendar and throws on the first broken rule. The caps
 * come first, then the event list's own rules, then those that events and saved notes share. Input
 * that is not JSON ends the run quietly, while an exception of another type leaves the function.
 */
#include "fuzz/targets/targets.h"

#include "workspace/core/models/models.h"
#include "workspace/core/smart_calendar/smart_calendar.h"

#include <QTimeZone>

namespace velk::fuzz {

int smartCalendar(const std::uint8_t* data, std::size_t size)
{
    using namespace workspace;
    Json value;
    try {
        value = models::decodeJson(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const models::JsonDecodeError&) {
        return 0;
    }
    const SmartCalendarData calendar = SmartCalendarData::fromJson(value);
    require(calendar.events.size() <= SmartCalendarData::maxEvents, "more than 100 events");
    require(calendar.recentAnalyses.size() <= SmartCalendarData::maxRecentAnalyses, "more than six saved notes");
    const QDateTime epoch = QDateTime::fromMSecsSinceEpoch(0, QTimeZone::utc());
    for (qsizetype i = 0; i < calendar.events.size(); ++i) {
        const SmartCalendarEvent& event = calendar.events[i];
        require(!event.id.isEmpty() && !event.title.isEmpty(), "an event without an id or a title");
        // Strictly later than the epoch, so a time of exactly 0 ms fails like an earlier one.
        require(event.at > epoch, "an event without a valid time");
        // Equal neighbours pass: times 10:00, 10:00, 10:30 are in order, 10:30, 10:00 are not. The
        // i == 0 test keeps the index from reaching -1.
        require(i == 0 || calendar.events[i - 1].at <= event.at, "events out of time order");
    }
    for (const SmartCalendarEvent& note : calendar.recentAnalyses)
        require(note.hasAnalysis(), "a saved note without a finished analysis");
    for (const QList<SmartCalendarEvent>* list : {&calendar.events, &calendar.recentAnalyses}) {
        for (const SmartCalendarEvent& event : *list) {
            require(event.impact == QLatin1String("High") || event.impact == QLatin1String("Medium"),
                    "an impact other than High or Medium");
            for (const std::optional<QString>& figure : {event.forecast, event.previous, event.actual})
                require(!figure || (!figure->isEmpty() && *figure == figure->trimmed()), "an untrimmed or empty figure");
            const Json breakdown = event.breakdown();
            if (!breakdown.empty()) {
                require(models::objects(breakdown, "sections").size() == 8, "a breakdown without eight sections");
                // Without an actual figure nothing is confirmed, so the longer-term bias has to
                // read neutral even when a full breakdown exists.
                if (event.reactionOnly() || !event.actual)
                    require(models::isText(models::field(models::field(breakdown, "longTerm"), "bias"), "neutral"),
                            "an unconfirmed note with a longer-term direction");
            }
        }
    }
    return 0;
}

} // namespace velk::fuzz
