#pragma once

// One calendar month of a member's closed broker trades as counts and ratios:
// trades, wins and losses, win rate, profit factor, the day-by-day grid with
// green and red days and winning streaks, and the nine trader badges. An own
// card is computed on the device from the month's `Performance`; it never
// carries amounts. Immutable: every value is worked out once at creation.

#include "workspace/core/models/trades.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace velk::workspace {

// One day of the activity grid: +1 green, -1 red, 0 neither (no trade, a
// zero result or a result that cannot be summed).
struct TraderDay {
    QDate date;
    int trades = 0;
    int result = 0;
};

struct TraderBadge {
    QString key;
    QString title;
    QString hint;
    bool earned = false;
};

class TraderCard {
public:
    // An own card from the month's trades; `month` is any time within the
    // month, read by its own calendar fields (a broker-clock time gives the
    // broker month).
    TraderCard(models::Performance performance, const QDateTime& month);

    const models::Performance& performance() const { return _performance; }
    // The first day of the card's month.
    QDate month() const { return _month; }

    int trades() const { return int(_performance.trades().size()); }
    int winners() const { return int(_performance.winners().size()); }
    int losers() const { return int(_performance.losers().size()); }
    std::optional<double> winRate() const { return _performance.winRate(); }
    std::optional<double> profitFactor() const { return _performance.profitFactor(); }
    std::optional<double> payoff() const { return _performance.payoff(); }

    const QList<TraderDay>& days() const { return _days; }
    int tradingDays() const { return _tradingDays; }
    int greenDays() const { return _greenDays; }
    int redDays() const { return _redDays; }
    int bestStreak() const { return _bestStreak; }
    int currentStreak() const { return _currentStreak; }

    // The nine badges, earned ones first (each group in the table's order),
    // given when the member joined (none when unknown), their number of feed
    // posts and the device's present in milliseconds since the epoch.
    QList<TraderBadge> badges(const std::optional<QDateTime>& joined, int posts, qint64 nowMillis) const;

private:
    models::Performance _performance;
    QDate _month;
    QList<TraderDay> _days;
    int _tradingDays = 0;
    int _greenDays = 0;
    int _redDays = 0;
    int _bestStreak = 0;
    int _currentStreak = 0;
};

} // namespace velk::workspace
