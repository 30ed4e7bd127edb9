#pragma once

// Closed broker trades and the statistics that the member pages, history,
// journal, equity curve, trader cards and balance card show. Pure values:
// nothing here fetches or stores anything.

#include "workspace/core/models/json.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>

#include <compare>
#include <cstddef>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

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

// A read-only list of some of a performance's trades, in chronological
// order. It refers to the trades instead of copying them and keeps them alive,
// so copies of it are cheap and stay valid after the performance is gone.
class TradeRefs {
public:
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = Trade;
        using difference_type = std::ptrdiff_t;
        using pointer = const Trade*;
        using reference = const Trade&;

        const_iterator() = default;
        reference operator*() const { return **_at; }
        pointer operator->() const { return *_at; }
        reference operator[](difference_type n) const { return *_at[n]; }
        const_iterator& operator++() { ++_at; return *this; }
        const_iterator operator++(int) { auto old = *this; ++_at; return old; }
        const_iterator& operator--() { --_at; return *this; }
        const_iterator operator--(int) { auto old = *this; --_at; return old; }
        const_iterator& operator+=(difference_type n) { _at += n; return *this; }
        const_iterator& operator-=(difference_type n) { _at -= n; return *this; }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const_iterator a, const_iterator b) { return a._at - b._at; }
        friend bool operator==(const_iterator a, const_iterator b) { return a._at == b._at; }
        friend auto operator<=>(const_iterator a, const_iterator b) { return a._at <=> b._at; }

    private:
        friend class TradeRefs;
        explicit const_iterator(const Trade* const* at) : _at(at) {}
        const Trade* const* _at = nullptr;
    };
    using iterator = const_iterator;
    using value_type = Trade;
    using size_type = qsizetype;

    TradeRefs() = default;

    qsizetype size() const { return qsizetype(_items.size()); }
    bool isEmpty() const { return _items.empty(); }
    const Trade& operator[](qsizetype i) const { return *_items[std::size_t(i)]; }
    const Trade& at(qsizetype i) const { return *_items.at(std::size_t(i)); }
    const Trade& first() const { return *_items.front(); }
    const Trade& last() const { return *_items.back(); }
    const_iterator begin() const { return const_iterator(_items.data()); }
    const_iterator end() const { return const_iterator(_items.data() + _items.size()); }
    // A list of copies, for a caller that must keep or change trades.
    QList<Trade> toList() const;

private:
    friend class Performance;
    std::shared_ptr<const void> _owner;
    std::vector<const Trade*> _items;
};

// The trades of one broker day, in chronological order.
struct TradeDay {
    QString day;
    TradeRefs trades;
};

// Statistics over the trades of one reply. Every derived value is computed on
// first use and kept; copies share those results, and reading them from
// several threads at once is safe.
class Performance {
public:
    // No trades, not complete, currency "USD".
    Performance();
    // `trades` are put in chronological order (pass an rvalue to spare the
    // copy).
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
    const TradeRefs& winners() const;
    const TradeRefs& losers() const;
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
    TradeRefs tradesOn(const QString& day) const;

private:
    struct Data;
    struct Statistics;
    const Statistics& statistics() const;
    std::vector<const Trade*>& refs(TradeRefs& list) const;
    std::shared_ptr<Data> _data;
};

// A new list ordered by `closedAt` (code unit by code unit; an empty close
// time first); equal close times keep their input order.
QList<Trade> chronologicalTrades(QList<Trade> trades);

// The realised equity curve: 0.0 followed by the running sum of net results
// in chronological order, one point more than there are trades; none as soon
// as one trade lacks profit, commission or swap.
std::optional<QList<double>> realizedCurve(const QList<Trade>& trades);

// Whether a server notice says the broker history is still being loaded.
bool isHistorySyncNotice(const QString& notice);

// Whether `day` reads as four digits, "-", two digits, "-", two digits.
bool isBrokerDay(QStringView day);

} // namespace velk::models
