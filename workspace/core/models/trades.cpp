/*
 * Turns a broker reply into trades ordered by close time and derives statistics, day groups and an
 * equity curve from them. Performance::fromJson parses the trade objects, and the constructor
 * sorts them before anything is derived. Copies of a Performance share one Data block, where the
 * statistics and the day groups are each built once, on first request, behind their own once_flag.
 * The derived lists are pointers into the sorted list, so that list must not change after
 * construction.
 */
#include "workspace/core/models/trades.h"

#include "workspace/core/models/models.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numeric>
#include <utility>
#include <vector>

namespace velk::models {

Trade Trade::fromJson(const Json& value)
{
    Trade trade;
    const Json& ticket = field(value, "ticket");
    if (ticket.is_string()) {
        trade.ticket = textValue(ticket, QString());
    } else if (ticket.is_number()) {
        trade.ticket = numberText(ticket).value_or(QString());
    }
    trade.symbol = textValue(value, "symbol");
    trade.side = textValue(value, "side");
    trade.day = textValue(value, "day", QString());
    trade.closedAt = textValue(value, "closedAt", QString());
    trade.lots = number(value, "lots");
    trade.profit = number(value, "profit");
    trade.commission = number(value, "commission");
    trade.swap = number(value, "swap");
    trade.magic = number(value, "magic");
    return trade;
}

std::optional<double> Trade::netResult() const
{
    if (!profit || !commission || !swap) {
        return std::nullopt;
    }
    return *profit + *commission + *swap;
}

bool Trade::automated() const
{
    return magic && *magic != 0;
}

QString Trade::source() const
{
    // The missing number is split off first because automated() answers false both for no number
    // and for zero, and only zero means Manual.
    if (!magic) {
        return QStringLiteral("Unclassified");
    }
    return automated() ? QStringLiteral("Automated") : QStringLiteral("Manual");
}

QList<Trade> TradeRefs::toList() const
{
    QList<Trade> list;
    list.reserve(size());
    for (const Trade* trade : _items) {
        list.append(*trade);
    }
    return list;
}

// What the single pass in statistics() leaves behind. The optionals start empty, so the early
// return for incomplete data has nothing to reset.
struct Performance::Statistics {
    bool complete = false;
    std::optional<double> net;
    TradeRefs winners;
    TradeRefs losers;
    std::optional<double> winRate;
    std::optional<double> averageWinner;
    std::optional<double> averageLoss;
    std::optional<double> payoff;
    std::optional<double> breakEven;
    std::optional<double> profitFactor;
    std::optional<double> drawdown;
};

// The state that copies of a Performance share. `statistics` may be read only after its once_flag
// has run, and so may the pair `days` and `dayIndex`, so go through statistics() or days() to
// reach them.
struct Performance::Data {
    // Held apart so that the derived lists can keep the trades alive without
    // keeping this (which holds them) alive.
    std::shared_ptr<QList<Trade>> owner = std::make_shared<QList<Trade>>();
    // Bound to *owner, so `owner` has to stay declared above: members are initialised in
    // declaration order.
    QList<Trade>& trades = *owner;
    bool replyComplete = false;
    QString currency;
    QString warning;

    std::once_flag statisticsOnce;
    Statistics statistics;
    std::once_flag daysOnce;
    QList<TradeDay> days;
    QHash<QString, qsizetype> dayIndex;
};

// The derived lists refer into the trades and share ownership of them.
std::vector<const Trade*>& Performance::refs(TradeRefs& list) const
{
    // Handing out the item vector and setting the owner happen together, so a list cannot gain
    // pointers without keeping their trades alive. days() calls this for each trade it files,
    // which just sets the same owner again.
    list._owner = _data->owner;
    return list._items;
}

const Performance::Statistics& Performance::statistics() const
{
    Data& d = *_data;
    // Threads that arrive during the first call wait for it to finish, then read the stored result
    // without running the pass again.
    std::call_once(d.statisticsOnce, [&] {
        Statistics& s = d.statistics;
        std::vector<const Trade*>& winners = refs(s.winners);
        std::vector<const Trade*>& losers = refs(s.losers);
        bool complete = d.replyComplete;
        double total = 0.0;
        double peak = 0.0;
        double deepest = 0.0;
        double winnerSum = 0.0;
        double loserSum = 0.0;
        // Reading through as_const keeps the QList from detaching. A detach would give the trades
        // new addresses, while lists built earlier would still point at the old ones.
        for (const Trade& trade : std::as_const(d.trades)) {
            const std::optional<double> result = trade.netResult();
            if (!result) {
                complete = false;
            }
            const double net = result.value_or(0.0);
            if (net > 0) {
                winners.push_back(&trade);
                winnerSum += net;
            } else if (net < 0) {
                losers.push_back(&trade);
                loserSum += net;
            }
            total += net;
            // Results of +100, -30, -50 and +20 run through the totals 100, 70, 20 and 40: the
            // peak stays at 100 and the deepest fall is 80. A first result of -40 is a fall of 40,
            // since the peak starts at 0.
            peak = std::max(peak, total);
            deepest = std::max(deepest, peak - total);
        }
        s.complete = complete;
        if (!complete) {
            return;
        }
        s.net = total;
        s.drawdown = deepest;
        // Trades that net exactly 0 are in neither list but do count in the divisor: two winners,
        // one loser and one zero give 50.
        if (!d.trades.isEmpty()) {
            s.winRate = double(winners.size()) / double(d.trades.size()) * 100.0;
        }
        if (!winners.empty()) {
            s.averageWinner = winnerSum / double(winners.size());
        }
        // loserSum is below zero here, so the division is sound. With losers but no winners the
        // profit factor is 0, while the average winner and the payoff stay empty.
        if (!losers.empty()) {
            s.averageLoss = loserSum / double(losers.size());
            s.profitFactor = winnerSum / std::abs(loserSum);
        }
        if (s.averageWinner && s.averageLoss) {
            s.payoff = *s.averageWinner / std::abs(*s.averageLoss);
            // The win rate at which gains and losses cancel out: an average winner of 60 and an
            // average loss of -30 give a payoff of 2 and so 100 / 3, about 33.3 percent.
            s.breakEven = 100.0 / (*s.payoff + 1.0);
        }
    });
    return d.statistics;
}

const QList<TradeDay>& Performance::days() const
{
    Data& d = *_data;
    std::call_once(d.daysOnce, [&] {
        for (const Trade& trade : std::as_const(d.trades)) {
            // A trade with a malformed day is left out of the day groups but still counts in the
            // statistics.
            if (!isBrokerDay(trade.day)) {
                continue;
            }
            auto found = d.dayIndex.constFind(trade.day);
            if (found == d.dayIndex.constEnd()) {
                // The size before the append is the position the new day will get. A position is
                // kept instead of a pointer because growing `days` can move its elements.
                found = d.dayIndex.insert(trade.day, d.days.size());
                d.days.append(TradeDay{trade.day, {}});
            }
            refs(d.days[*found].trades).push_back(&trade);
        }
    });
    return d.days;
}

Performance::Performance() : Performance({}, false, QStringLiteral("USD"), QString()) {}

Performance::Performance(QList<Trade> trades, bool replyComplete, QString currency, QString warning)
    : _data(std::make_shared<Data>())
{
    // Sorting must come before the first statistics() or days() call: both walk this order and
    // keep the addresses of these elements.
    _data->trades = chronologicalTrades(std::move(trades));
    _data->replyComplete = replyComplete;
    _data->currency = std::move(currency);
    _data->warning = std::move(warning);
}

Performance Performance::fromJson(const Json& reply)
{
    QList<Trade> trades;
    const Json& list = field(reply, "trades");
    if (list.is_array()) {
        trades.reserve(qsizetype(list.size()));
        for (const Json& element : list) {
            // Other elements are dropped without making the result incomplete, which depends on
            // the kept trades and the reply's own flag.
            if (element.is_object()) {
                trades.append(Trade::fromJson(element));
            }
        }
    }
    return Performance(std::move(trades), isTrue(reply, "complete"), textValue(reply, "currency", QStringLiteral("USD")),
                       textValue(reply, "warning", QString()));
}

const QList<Trade>& Performance::trades() const { return _data->trades; }
bool Performance::replyComplete() const { return _data->replyComplete; }
const QString& Performance::currency() const { return _data->currency; }
const QString& Performance::warning() const { return _data->warning; }
bool Performance::complete() const { return statistics().complete; }
std::optional<double> Performance::net() const { return statistics().net; }
const TradeRefs& Performance::winners() const { return statistics().winners; }
const TradeRefs& Performance::losers() const { return statistics().losers; }
std::optional<double> Performance::winRate() const { return statistics().winRate; }
std::optional<double> Performance::averageWinner() const { return statistics().averageWinner; }
std::optional<double> Performance::averageLoss() const { return statistics().averageLoss; }
std::optional<double> Performance::payoff() const { return statistics().payoff; }
std::optional<double> Performance::breakEven() const { return statistics().breakEven; }
std::optional<double> Performance::profitFactor() const { return statistics().profitFactor; }
std::optional<double> Performance::drawdown() const { return statistics().drawdown; }

TradeRefs Performance::tradesOn(const QString& day) const
{
    // This call has to come first, because it is what fills dayIndex. A malformed or unknown day
    // then finds nothing and gives an empty list.
    const QList<TradeDay>& all = days();
    const auto found = _data->dayIndex.constFind(day);
    return found == _data->dayIndex.constEnd() ? TradeRefs() : all[*found].trades;
}

QList<Trade> chronologicalTrades(QList<Trade> trades)
{
    // Positions are sorted, so equal close times keep their input order; the
    // trades are then moved into place along the permutation's cycles, without
    // a second list.
    const std::size_t count = std::size_t(trades.size());
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return trades.at(qsizetype(a)).closedAt < trades.at(qsizetype(b)).closedAt;
    });
    // order[i] is the position of the trade that belongs at i. With order {2, 0, 1} the trade at 0
    // is held, the one at 2 moves to 0, the one at 1 moves to 2, and the held one lands at 1.
    for (std::size_t start = 0; start < count; ++start) {
        if (order[start] == start) {
            continue;
        }
        Trade held = std::move(trades[qsizetype(start)]);
        std::size_t at = start;
        while (order[at] != start) {
            const std::size_t from = order[at];
            trades[qsizetype(at)] = std::move(trades[qsizetype(from)]);
            // Marks the place as settled, so the outer loop does not walk the same cycle again.
            order[at] = at;
            at = from;
        }
        trades[qsizetype(at)] = std::move(held);
        order[at] = at;
    }
    return trades;
}

std::optional<QList<double>> realizedCurve(const QList<Trade>& trades)
{
    const QList<Trade> ordered = chronologicalTrades(trades);
    QList<double> curve;
    curve.reserve(ordered.size() + 1);
    curve.append(0.0);
    for (const Trade& trade : ordered) {
        const std::optional<double> net = trade.netResult();
        if (!net) {
            // One unknown result drops the whole curve, since each later point would be built on a
            // wrong sum.
            return std::nullopt;
        }
        curve.append(curve.last() + *net);
    }
    return curve;
}

bool isHistorySyncNotice(const QString& notice)
{
    // The first three phrases may stand anywhere in the notice, the last only at its start, so a
    // notice that merely mentions "loading history" further on does not count.
    const QString lower = notice.toLower();
    return lower.contains(QLatin1String("loading complete trading history"))
        || lower.contains(QLatin1String("waiting for broker history"))
        || lower.contains(QLatin1String("updating broker history"))
        || lower.startsWith(QLatin1String("loading history"));
}

bool isBrokerDay(QStringView day)
{
    // Checks the shape and not the calendar: "2024-13-99" passes, "2024-1-05" fails on its length.
    // Only the ASCII digits are accepted.
    if (day.size() != 10) {
        return false;
    }
    for (qsizetype i = 0; i < day.size(); ++i) {
        const char16_t c = day[i].unicode();
        if (i == 4 || i == 7) {
            if (c != u'-') {
                return false;
            }
        } else if (c < u'0' || c > u'9') {
            return false;
        }
    }
    return true;
}

} // namespace velk::models
