#pragma once

// The news calendar's reply (GET /api/smart-calendar) as the page reads it:
// the USD releases that move gold, their figures, and the service's note on
// gold's reaction after a release. Reading never fails: malformed values fall
// back, malformed events are left out, and the caps keep a rebuild cheap
// whatever the reply holds.

#include "workspace/core/models/json.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

namespace velk::workspace {

struct SmartCalendarEvent {
    QString id;     // never empty ("—" when not supplied)
    QString title;  // never empty ("—" when not supplied)
    QString impact; // "High" or "Medium"
    QDateTime at;   // UTC; the epoch when the reply gave no valid time
    std::optional<QString> forecast;
    std::optional<QString> previous;
    std::optional<QString> actual;
    Json analysis = Json::object(); // the note, kept whole; empty when absent

    static SmartCalendarEvent fromJson(const Json& event);

    // The structured note when it is complete and well formed, else an empty
    // object. Without a confirmed figure (or when the note rests on the price
    // reaction alone) its longer-term view is made neutral with the fixed
    // reason, since a short reaction cannot set a direction for weeks.
    Json breakdown() const;
    // The note exists: state "ready" with a summary.
    bool hasAnalysis() const;
    // The note rests on gold's observed reaction only.
    bool reactionOnly() const;

    // A release figure as text, or none when not supplied ("null", "N/A",
    // "—", "pending" or blank). Numbers keep the form the service wrote.
    static std::optional<QString> value(const Json& figure);

    inline static const QString unconfirmedReason = QStringLiteral(
        "The release figure is unconfirmed. A short price reaction cannot establish a longer-term gold direction.");
};

struct SmartCalendarData {
    static constexpr int maxEvents = 100;
    static constexpr int maxRecentAnalyses = 6;

    bool enabled = false;
    bool alertsEnabled = false;
    bool stale = true;
    QString warning;
    std::optional<QDateTime> fetchedAt;
    // USD releases with an id, a title and a valid time: the first 100 of the
    // reply, earliest first.
    QList<SmartCalendarEvent> events;
    // Finished notes in reply order, at most 6.
    QList<SmartCalendarEvent> recentAnalyses;

    // The caller checks the reply's schemaVersion first.
    static SmartCalendarData fromJson(const Json& reply);
};

// A service timestamp (milliseconds since the epoch, greater than 0 and at
// most 8.64e15) as a UTC time truncated to whole milliseconds; none otherwise.
std::optional<QDateTime> calendarDate(const Json& value);

// "Released" for zero or less, else "HH:MM:SS", with "<days>d " before it
// from one day on.
QString smartCalendarCountdown(std::chrono::milliseconds untilRelease);

// The reply is readable only when its schemaVersion is the number 1.
bool smartCalendarReadable(const Json& reply);

} // namespace velk::workspace
