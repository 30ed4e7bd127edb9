/*
 * Works out which calendar days a review covers and converts periods to and from text. The
 * constructor first reduces `now` to a broker date and then derives the start day from that date,
 * so both ends come from one reading of the clock. The text forms build on each other: parsing and
 * the debug-style form both go through reviewPeriodName, and contains() goes through the two day
 * texts.
 */
#include "workspace/core/member/review_period.h"

#include "workspace/core/models/broker_time.h"

namespace velk::workspace {

namespace {

QString isoDay(const QDate& date)
{
    // Zero-padded fields with the year first make text order equal date order, which contains()
    // relies on; an invalid date gives empty text.
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace

QString reviewPeriodName(ReviewPeriod period)
{
    switch (period) {
    case ReviewPeriod::today:
        return QStringLiteral("today");
    case ReviewPeriod::week:
        return QStringLiteral("week");
    case ReviewPeriod::month:
        return QStringLiteral("month");
    case ReviewPeriod::year:
        return QStringLiteral("year");
    }
    return QStringLiteral("month");
}

std::optional<ReviewPeriod> reviewPeriodNamed(const QString& name)
{
    // Tries each period's own name, so the spelling lives in one place; a new enumerator must be
    // added to this list too, or its name yields none. Matching is case-sensitive.
    for (ReviewPeriod period : {ReviewPeriod::today, ReviewPeriod::week, ReviewPeriod::month, ReviewPeriod::year}) {
        if (reviewPeriodName(period) == name) {
            return period;
        }
    }
    return std::nullopt;
}

QString reviewPeriodLabel(ReviewPeriod period)
{
    switch (period) {
    case ReviewPeriod::today:
        return QStringLiteral("Today");
    case ReviewPeriod::week:
        return QStringLiteral("Week");
    case ReviewPeriod::month:
        return QStringLiteral("Month");
    case ReviewPeriod::year:
        return QStringLiteral("Year");
    }
    return QStringLiteral("Month");
}

QString reviewPeriodText(ReviewPeriod period)
{
    return QStringLiteral("ReviewPeriod.") + reviewPeriodName(period);
}

ReviewRange::ReviewRange(ReviewPeriod period, const QDateTime& now)
    : _period(period), _through(models::cambodiaTime(now).date())
{
    switch (period) {
    case ReviewPeriod::today:
        _from = _through;
        break;
    case ReviewPeriod::week:
        // dayOfWeek() is 1 for Monday to 7 for Sunday: a Wednesday (3) moves back 2 days, a Monday
        // stays put.
        _from = _through.addDays(1 - _through.dayOfWeek());
        break;
    case ReviewPeriod::month:
        _from = QDate(_through.year(), _through.month(), 1);
        break;
    case ReviewPeriod::year:
        _from = QDate(_through.year(), 1, 1);
        break;
    }
}

QString ReviewRange::fromDay() const
{
    return isoDay(_from);
}

QString ReviewRange::throughDay() const
{
    return isoDay(_through);
}

bool ReviewRange::contains(const QString& day) const
{
    // For an invalid `now` both bounds are empty, so only an empty text matches.
    return day >= fromDay() && day <= throughDay();
}

} // namespace velk::workspace
