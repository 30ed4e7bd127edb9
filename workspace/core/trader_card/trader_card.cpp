#include "workspace/core/trader_card/trader_card.h"

#include "workspace/core/models/broker_time.h"

namespace velk::workspace {

TraderCard::TraderCard(models::Performance performance, const QDateTime& month)
    : _performance(std::move(performance)), _month(month.date().year(), month.date().month(), 1)
{
    const int length = _month.daysInMonth();
    int streak = 0;
    for (int d = 1; d <= length; ++d) {
        TraderDay day;
        day.date = QDate(_month.year(), _month.month(), d);
        const QString key = QString::number(day.date.year()) + QLatin1Char('-') + models::_two(day.date.month())
                            + QLatin1Char('-') + models::_two(d);
        const models::TradeRefs trades = _performance.tradesOn(key);
        day.trades = int(trades.size());
        if (day.trades > 0) {
            std::optional<double> net = 0.0;
            for (const models::Trade& trade : trades) {
                const std::optional<double> result = trade.netResult();
                if (!result) {
                    net.reset();
                    break;
                }
                *net += *result;
            }
            day.result = !net ? 0 : *net > 0 ? 1 : *net < 0 ? -1 : 0;
            ++_tradingDays;
            if (day.result > 0)
                ++_greenDays;
            if (day.result < 0)
                ++_redDays;
            // Days without trades neither extend nor break a run.
            streak = day.result > 0 ? streak + 1 : 0;
            _bestStreak = std::max(_bestStreak, streak);
        }
        _days.append(day);
    }
    _currentStreak = streak;
}

QList<TraderBadge> TraderCard::badges(const std::optional<QDateTime>& joined, int posts, qint64 nowMillis) const
{
    const int count = trades();
    const double rate = winRate().value_or(0);
    const double factor = profitFactor().value_or(0);
    bool veteran = false;
    if (joined && joined->isValid()) {
        const qint64 elapsedMs = nowMillis - joined->toMSecsSinceEpoch();
        veteran = elapsedMs / 86'400'000 >= 182;
    }
    const QList<TraderBadge> table{
        {QStringLiteral("member"), QStringLiteral("Approved trader"), QStringLiteral("Approved as a Velk member"), true},
        {QStringLiteral("first"), QStringLiteral("On the board"), QStringLiteral("Close a trade this month"), count >= 1},
        {QStringLiteral("active"), QStringLiteral("Active trader"), QStringLiteral("20 closed trades in a month"),
         count >= 20},
        {QStringLiteral("sharp"), QStringLiteral("Sharp shooter"), QStringLiteral("Win 60% or more of 10+ trades"),
         count >= 10 && rate >= 60},
        {QStringLiteral("edge"), QStringLiteral("Edge"), QStringLiteral("Profit factor of 1.5 or more over 10+ trades"),
         count >= 10 && factor >= 1.5},
        {QStringLiteral("streak"), QStringLiteral("Green streak"), QStringLiteral("Three winning days in a row"),
         _bestStreak >= 3},
        {QStringLiteral("steady"), QStringLiteral("Steady hands"), QStringLiteral("Trade on 10 days in a month"),
         _tradingDays >= 10},
        {QStringLiteral("voice"), QStringLiteral("Community voice"), QStringLiteral("Share a post in the Quenzar Feed"),
         posts >= 1},
        {QStringLiteral("veteran"), QStringLiteral("Velk veteran"), QStringLiteral("A member for six months"), veteran},
    };
    QList<TraderBadge> ordered;
    for (const TraderBadge& badge : table) {
        if (badge.earned)
            ordered.append(badge);
    }
    for (const TraderBadge& badge : table) {
        if (!badge.earned)
            ordered.append(badge);
    }
    return ordered;
}

} // namespace velk::workspace
