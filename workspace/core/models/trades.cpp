#include "workspace/core/models/trades.h"

#include "workspace/core/models/models.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numeric>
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
    if (!magic) {
        return QStringLiteral("Unclassified");
    }
    return automated() ? QStringLiteral("Automated") : QStringLiteral("Manual");
}

namespace {

struct Statistics {
    bool complete = false;
    std::optional<double> net;
    QList<Trade> winners;
    QList<Trade> losers;
    std::optional<double> winRate;
    std::optional<double> averageWinner;
    std::optional<double> averageLoss;
    std::optional<double> payoff;
    std::optional<double> breakEven;
    std::optional<double> profitFactor;
    std::optional<double> drawdown;
};

Statistics computeStatistics(const QList<Trade>& trades, bool replyComplete)
{
    Statistics s;
    bool complete = replyComplete;
    double total = 0.0;
    double peak = 0.0;
    double deepest = 0.0;
    double winnerSum = 0.0;
    double loserSum = 0.0;
    // One exact allocation per list: trades are large enough that growing
    // copies would dominate.
    qsizetype winnerCount = 0;
    qsizetype loserCount = 0;
    for (const Trade& trade : trades) {
        const double net = trade.netResult().value_or(0.0);
        winnerCount += net > 0 ? 1 : 0;
        loserCount += net < 0 ? 1 : 0;
    }
    s.winners.reserve(winnerCount);
    s.losers.reserve(loserCount);
    for (const Trade& trade : trades) {
        const std::optional<double> result = trade.netResult();
        if (!result) {
            complete = false;
        }
        const double net = result.value_or(0.0);
        if (net > 0) {
            s.winners.append(trade);
            winnerSum += net;
        } else if (net < 0) {
            s.losers.append(trade);
            loserSum += net;
        }
        total += net;
        peak = std::max(peak, total);
        deepest = std::max(deepest, peak - total);
    }
    s.complete = complete;
    if (!complete) {
        return s;
    }
    s.net = total;
    s.drawdown = deepest;
    if (!trades.isEmpty()) {
        s.winRate = double(s.winners.size()) / double(trades.size()) * 100.0;
    }
    if (!s.winners.isEmpty()) {
        s.averageWinner = winnerSum / double(s.winners.size());
    }
    if (!s.losers.isEmpty()) {
        s.averageLoss = loserSum / double(s.losers.size());
        s.profitFactor = winnerSum / std::abs(loserSum);
    }
    if (s.averageWinner && s.averageLoss) {
        s.payoff = *s.averageWinner / std::abs(*s.averageLoss);
        s.breakEven = 100.0 / (*s.payoff + 1.0);
    }
    return s;
}

} // namespace

struct Performance::Data {
    QList<Trade> trades;
    bool replyComplete = false;
    QString currency;
    QString warning;

    std::once_flag statisticsOnce;
    Statistics statistics;
    std::once_flag daysOnce;
    QList<TradeDay> days;
    QHash<QString, qsizetype> dayIndex;

    const Statistics& stats()
    {
        std::call_once(statisticsOnce, [this] { statistics = computeStatistics(trades, replyComplete); });
        return statistics;
    }

    const QList<TradeDay>& tradeDays()
    {
        std::call_once(daysOnce, [this] {
            // Count first so that every day's list is allocated once.
            QList<qsizetype> counts;
            for (const Trade& trade : trades) {
                if (!isBrokerDay(trade.day)) {
                    continue;
                }
                auto found = dayIndex.constFind(trade.day);
                if (found == dayIndex.constEnd()) {
                    found = dayIndex.insert(trade.day, days.size());
                    days.append(TradeDay{trade.day, {}});
                    counts.append(0);
                }
                ++counts[*found];
            }
            for (qsizetype i = 0; i < days.size(); ++i) {
                days[i].trades.reserve(counts[i]);
            }
            for (const Trade& trade : trades) {
                const auto found = dayIndex.constFind(trade.day);
                if (found != dayIndex.constEnd()) {
                    days[*found].trades.append(trade);
                }
            }
        });
        return days;
    }
};

Performance::Performance() : Performance({}, false, QStringLiteral("USD"), QString()) {}

Performance::Performance(QList<Trade> trades, bool replyComplete, QString currency, QString warning)
    : _data(std::make_shared<Data>())
{
    _data->trades = chronologicalTrades(trades);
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
bool Performance::complete() const { return _data->stats().complete; }
std::optional<double> Performance::net() const { return _data->stats().net; }
const QList<Trade>& Performance::winners() const { return _data->stats().winners; }
const QList<Trade>& Performance::losers() const { return _data->stats().losers; }
std::optional<double> Performance::winRate() const { return _data->stats().winRate; }
std::optional<double> Performance::averageWinner() const { return _data->stats().averageWinner; }
std::optional<double> Performance::averageLoss() const { return _data->stats().averageLoss; }
std::optional<double> Performance::payoff() const { return _data->stats().payoff; }
std::optional<double> Performance::breakEven() const { return _data->stats().breakEven; }
std::optional<double> Performance::profitFactor() const { return _data->stats().profitFactor; }
std::optional<double> Performance::drawdown() const { return _data->stats().drawdown; }
const QList<TradeDay>& Performance::days() const { return _data->tradeDays(); }

QList<Trade> Performance::tradesOn(const QString& day) const
{
    const QList<TradeDay>& all = _data->tradeDays();
    const auto found = _data->dayIndex.constFind(day);
    return found == _data->dayIndex.constEnd() ? QList<Trade>() : all[*found].trades;
}

QList<Trade> chronologicalTrades(const QList<Trade>& trades)
{
    // Sorting positions keeps equal close times in input order and moves no
    // trade until the order is known.
    std::vector<qsizetype> order(std::size_t(trades.size()));
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return trades[a].closedAt < trades[b].closedAt; });
    QList<Trade> sorted;
    sorted.reserve(trades.size());
    for (qsizetype index : order) {
        sorted.append(trades[index]);
    }
    return sorted;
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
            return std::nullopt;
        }
        curve.append(curve.last() + *net);
    }
    return curve;
}

bool isHistorySyncNotice(const QString& notice)
{
    const QString lower = notice.toLower();
    return lower.contains(QLatin1String("loading complete trading history"))
        || lower.contains(QLatin1String("waiting for broker history"))
        || lower.contains(QLatin1String("updating broker history"))
        || lower.startsWith(QLatin1String("loading history"));
}

bool isBrokerDay(QStringView day)
{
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
