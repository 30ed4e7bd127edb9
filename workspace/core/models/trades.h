#pragma once

// Closed broker trades and the statistics that the member pages, history,
// journal, equity curve, trader cards and balance card show. Pure values:
// nothing here fetches or stores anything.

#include "workspace/core/models/json.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>

#include <memory>
#include <optional>

namespace velk::models {

// One closed trade, read leniently: a reply can never make it fail.
struct Trade {
    QString ticket;   // "" when absent; a number becomes its text
    QString symbol;   // "—" when absent
    QString side;     // "—" when absent
    QString day;      // broker day, expected as yyyy-MM-dd; "" when absent
    QString closedAt; // close time, compared as text; "" when absent
    std::optional<double> lots;
    std::optional<double> profit;
    std::optional<double> commission;
    std::optional<double> swap;
    std::optional<double> magic; // the magic number of the order that made it

    static Trade fromJson(const Json& value);

    // profit + commission + swap; none unless all three are present (an
    // incomplete trade).
    std::optional<double> netResult() const;
    // Placed by a bot: a magic number that is present and not zero.
    bool automated() const;
    // "Unclassified" without a magic number, "Automated" or "Manual".
    QString source() const;
};

} // namespace velk::models

// QString and std::optional<double> move by plain memory copy, so lists of
// trades grow by reallocation instead of element-wise moves.
Q_DECLARE_TYPEINFO(velk::models::Trade, Q_RELOCATABLE_TYPE);

namespace velk::models {

// The trades of one broker day, in chronological order.
struct TradeDay {
    QString day;
    QList<Trade> trades;
};

} // namespace velk::models

Q_DECLARE_TYPEINFO(velk::models::TradeDay, Q_RELOCATABLE_TYPE);

namespace velk::models {

// Statistics over the trades of one reply. Every derived value is computed on
// first use and kept; copies share those results, and reading them from
// several threads at once is safe.
class Performance {
public:
    // No trades, not complete, currency "USD".
    Performance();
    // `trades` are put in chronological order.
    Performance(QList<Trade> trades, bool replyComplete, QString currency, QString warning);

    // Reads "trades", "complete" (only the boolean true counts), "currency"
    // (fallback "USD") and "warning" (fallback "").
    static Performance fromJson(const Json& reply);

    const QList<Trade>& trades() const;
    bool replyComplete() const;
    const QString& currency() const;
    const QString& warning() const;

    // The reply said it was complete and every trade has a net result.
    bool complete() const;
    // Sum of the net results; none unless complete.
    std::optional<double> net() const;
    // Trades whose net result (a missing one counting as 0) is above / below
    // zero, in chronological order; filled whether complete or not.
    const QList<Trade>& winners() const;
    const QList<Trade>& losers() const;
    // Percentages (0–100) and money values; none unless complete and the
    // rule has something to divide by.
    std::optional<double> winRate() const;
    std::optional<double> averageWinner() const;
    std::optional<double> averageLoss() const;
    std::optional<double> payoff() const;
    std::optional<double> breakEven() const;
    std::optional<double> profitFactor() const;
    // Largest fall of the running net total below its peak, the peak starting
    // at 0 (losses before the first gain count from the starting balance).
    std::optional<double> drawdown() const;
    // The trades of each well-formed broker day (yyyy-MM-dd), days in the
    // order of their first trade; filled whether complete or not.
    const QList<TradeDay>& days() const;
    // The trades of one broker day; empty when there are none.
    QList<Trade> tradesOn(const QString& day) const;

private:
    struct Data;
    std::shared_ptr<Data> _data;
};

// A new list ordered by `closedAt` (code unit by code unit; an empty close
// time first); equal close times keep their input order.
QList<Trade> chronologicalTrades(const QList<Trade>& trades);

// The realised equity curve: 0.0 followed by the running sum of net results
// in chronological order, one point more than there are trades; none as soon
// as one trade lacks profit, commission or swap.
std::optional<QList<double>> realizedCurve(const QList<Trade>& trades);

// Whether a server notice says the broker history is still being loaded.
bool isHistorySyncNotice(const QString& notice);

// Whether `day` reads as four digits, "-", two digits, "-", two digits.
bool isBrokerDay(QStringView day);

} // namespace velk::models
