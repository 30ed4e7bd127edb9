#pragma once

// The review periods of the member pages and their date ranges in the broker day.

#include <QDate>
#include <QDateTime>
#include <QString>

#include <optional>

namespace velk::workspace {

// In this order; the names appear in store keys and service queries.
enum class ReviewPeriod { today, week, month, year };

// "today", "week", "month" or "year".
QString reviewPeriodName(ReviewPeriod period);
// The period of that exact name, or none.
std::optional<ReviewPeriod> reviewPeriodNamed(const QString& name);
// What the period bar and the dashboard's curve show: "Today", "Week",
// "Month" or "Year".
QString reviewPeriodLabel(ReviewPeriod period);
// The period's text form, "ReviewPeriod." and its name ("ReviewPeriod.week").
QString reviewPeriodText(ReviewPeriod period);

// The days a review period covers at one moment, in the broker day (UTC+7):
// `through` is the broker date of `now`; `from` is that date for today, the
// Monday of its week, the first of its month, or 1 January of its year.
class ReviewRange {
public:
    ReviewRange(ReviewPeriod period, const QDateTime& now);

    ReviewPeriod period() const { return _period; }
    QDate from() const { return _from; }
    QDate through() const { return _through; }
    // "yyyy-mm-dd".
    QString fromDay() const;
    QString throughDay() const;
    // The text lies between fromDay and throughDay inclusive, compared as
    // plain text: only "yyyy-mm-dd" texts match meaningfully.
    bool contains(const QString& day) const;

private:
    ReviewPeriod _period;
    QDate _from;
    QDate _through;
};

} // namespace velk::workspace
