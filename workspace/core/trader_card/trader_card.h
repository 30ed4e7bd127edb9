#pragma once

// One calendar month of a member's closed broker trades summed up as counts
// and ratios, never amounts (except the balance and P&L an owner chose to
// publish). An own card is computed here from the month's trades; a published
// card is read from the "card" map the service sends with a profile, every
// value coerced so that no reply can make it fail.

#include "workspace/core/models/json.h"
#include "workspace/core/models/trades.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <array>
#include <memory>
#include <optional>

namespace velk::platform {
class Clock;
}

namespace velk::workspace {

// One day of the activity grid.
struct TraderDay {
    QDate date;
    qint64 trades = 0;
    // +1 green, -1 red, 0 neither (no trade, a zero net, or a net that
    // cannot be summed).
    int result = 0;
};

struct TraderMarket {
    QString symbol;
    qint64 trades = 0;
    double share = 0; // of all the month's trades, 0 to 1
    std::optional<double> winRate; // percent
};

struct TraderBadge {
    QString key;
    QString title;
    QString hint;
    bool earned = false;
};

struct TraderCardBalance {
    double balance = 0;
    std::optional<double> equity;
    QString currency;
};

struct TraderCardPnl {
    std::optional<double> month;
    std::optional<double> today;
    QString currency;
};

// Immutable once built. Every derived value is computed on first use and
// kept; copies share what was computed. Built and read on the UI thread.
class TraderCard {
public:
    // An own card. The month is the year and month of `time` as its own
    // fields read, so a broker-clock time (cambodiaNow) gives the broker month.
    // The caller passes the month's trades only: trades of other days count
    // in every statistic but the grid.
    TraderCard(models::Performance performance, const QDateTime& time);
    // A published card from the service's card map (anything else reads as
    // an empty map).
    static TraderCard published(const Json& map);
    // Whether a profile reply's card value is worth showing.
    static bool readable(const Json& value);

    bool isOwn() const { return _performance.has_value(); }
    // The first day of the card's month.
    QDate month() const { return _month; }

    // Read on each call.
    qint64 trades() const;
    qint64 winners() const;
    qint64 losers() const;
    std::optional<double> winRate() const;
    std::optional<double> profitFactor() const;
    std::optional<double> payoff() const;
    QString broker() const;
    bool real() const;
    std::optional<QDateTime> checkedAt() const;
    std::optional<QString> style() const;
    bool showsMarkets() const;
    bool showsCurve() const;
    bool showsActivity() const;

    // Computed once.
    const QList<TraderDay>& days() const;
    qint64 tradingDays() const;
    qint64 greenDays() const;
    qint64 redDays() const;
    qint64 bestStreak() const;
    qint64 currentStreak() const;
    const QList<TraderMarket>& markets() const;
    const std::array<qint64, 24>& hours() const;
    std::optional<int> busiestHour() const;
    const std::optional<QList<double>>& curve() const;
    std::optional<double> automatedShare() const;
    std::optional<double> buyShare() const;
    const std::optional<TraderCardBalance>& balance() const;
    const std::optional<TraderCardPnl>& pnl() const;

    // The nine badges, earned ones first, each group in the table's order.
    // `clock` gives "now" for the membership age.
    QList<TraderBadge> badges(const std::optional<QDateTime>& joinedAt, qint64 posts,
                              const platform::Clock& clock) const;

    // The broker-day text of a date: the year unpadded, month and day with
    // two digits (2026-03-05).
    static QString _key(const QDate& date);
    // The first day of the month that a "year-month" text names; a month out
    // of range rolls into the next or previous year.
    static QDate _monthOf(const Json& value);

private:
    struct Cache;
    struct DayCounts {
        qint64 trading = 0, green = 0, red = 0, best = 0, current = 0;
    };

    TraderCard(std::optional<models::Performance> performance, Json map, QDate month);

    QList<TraderDay> _days() const;
    QList<TraderDay> _velkDays() const;
    qint64 _count(const char* key) const;
    std::optional<double> _share(const char* key) const;
    static void _streak(const QList<TraderDay>& days, qint64& best, qint64& current);
    QList<TraderMarket> _markets() const;
    QList<TraderMarket> _publishedMarkets() const;
    std::array<qint64, 24> _hours() const;
    std::optional<QList<double>> _curve() const;
    const DayCounts& dayCounts() const;

    std::optional<models::Performance> _performance;
    Json _map;
    QDate _month;
    std::shared_ptr<Cache> _cache;
};

// The hour written in a close-time text: the first "T" or space followed by
// two digits, a colon and two digits; none without such a match or for an
// hour above 23.
std::optional<int> closeHour(const QString& closedAt);

} // namespace velk::workspace
