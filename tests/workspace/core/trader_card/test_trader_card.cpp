#include "tests/support/test_main.h"
#include "workspace/core/trader_card/trader_card.h"

#include <QTimeZone>
#include <QtTest>

using namespace velk;
using namespace velk::workspace;

namespace {

// A closed trade on a day of March 2026 with its net result as profit.
Json cardTrade(int day, double net, int index)
{
    return Json{{"ticket", std::to_string(index)},
                {"day", QStringLiteral("2026-03-%1").arg(day, 2, 10, QLatin1Char('0')).toStdString()},
                {"closedAt", QStringLiteral("2026-03-%1 10:%2").arg(day, 2, 10, QLatin1Char('0')).arg(index % 60, 2, 10, QLatin1Char('0')).toStdString()},
                {"profit", net},
                {"commission", 0},
                {"swap", 0}};
}

TraderCard cardOf(const QList<std::pair<int, double>>& trades)
{
    Json list = Json::array();
    int index = 0;
    for (const auto& [day, net] : trades)
        list.push_back(cardTrade(day, net, ++index));
    return TraderCard(models::Performance::fromJson(Json{{"trades", list}, {"complete", true}}),
                      QDateTime(QDate(2026, 3, 17), QTime(9, 0), QTimeZone::utc()));
}

QStringList earned(const QList<TraderBadge>& badges)
{
    QStringList keys;
    for (const TraderBadge& badge : badges) {
        if (badge.earned)
            keys << badge.key;
    }
    return keys;
}

const qint64 cardNow = QDateTime(QDate(2026, 3, 31), QTime(12, 0), QTimeZone::utc()).toMSecsSinceEpoch();

class TestTraderCard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theDayGridCountsRunsOfGreenTradingDays()
    {
        // Green 2, 3 (a quiet day 4 neither breaks nor extends), 5; red 6;
        // green 9 and 10 (two trades summing above 0).
        const TraderCard card = cardOf({{2, 5}, {3, 1}, {5, 2}, {6, -4}, {9, 3}, {10, 4}, {10, -1}});
        QCOMPARE(card.month(), QDate(2026, 3, 1));
        QCOMPARE(card.days().size(), 31);
        QCOMPARE(card.tradingDays(), 6);
        QCOMPARE(card.greenDays(), 5);
        QCOMPARE(card.redDays(), 1);
        QCOMPARE(card.bestStreak(), 3);
        QCOMPARE(card.currentStreak(), 2);
        QCOMPARE(card.days()[9].trades, 2);
        QCOMPARE(card.days()[3].result, 0);
    }

    void badgesFollowTheirRulesEarnedFirst_data()
    {
        QTest::addColumn<int>("winners");
        QTest::addColumn<int>("losers");
        QTest::addColumn<int>("posts");
        QTest::addColumn<int>("daysAgoJoined");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("empty month") << 0 << 0 << 0 << -1 << QStringList{QStringLiteral("member")};
        // 15 of 19 won at 1 each, 4 lost at 0.5 each: win rate 78.9, profit factor 7.5.
        QTest::newRow("19 trades") << 15 << 4 << 1 << 181
                                   << QStringList{QStringLiteral("member"), QStringLiteral("first"), QStringLiteral("sharp"),
                                                  QStringLiteral("edge"), QStringLiteral("streak"), QStringLiteral("steady"),
                                                  QStringLiteral("voice")};
        QTest::newRow("veteran") << 0 << 0 << 0 << 182 << QStringList{QStringLiteral("member"), QStringLiteral("veteran")};
    }

    void badgesFollowTheirRulesEarnedFirst()
    {
        QFETCH(int, winners);
        QFETCH(int, losers);
        QFETCH(int, posts);
        QFETCH(int, daysAgoJoined);
        QFETCH(QStringList, keys);
        QList<std::pair<int, double>> trades;
        for (int i = 0; i < winners; ++i)
            trades.append({1 + i, 1.0});
        for (int i = 0; i < losers; ++i)
            trades.append({1 + i, -0.5});
        const TraderCard card = cardOf(trades);
        std::optional<QDateTime> joined;
        if (daysAgoJoined >= 0)
            joined = QDateTime::fromMSecsSinceEpoch(cardNow - qint64(daysAgoJoined) * 86'400'000, QTimeZone::utc());
        const QList<TraderBadge> badges = card.badges(joined, posts, cardNow);
        QCOMPARE(badges.size(), 9);
        QCOMPARE(earned(badges), keys);
        // The earned ones lead, each group in the table's order.
        for (int i = 0; i < keys.size(); ++i)
            QCOMPARE(badges[i].key, keys[i]);
        QVERIFY(!badges.last().earned || keys.size() == 9);
    }
};

} // namespace

VELK_TEST_GUILESS_MAIN(TestTraderCard)

#include "test_trader_card.moc"
