/*
 * Checks how DayReview turns a list of trades, plus a flag saying whether the reply was complete,
 * into a title, a net, counts, a win rate, a volume and a focus sentence. Small builders make the
 * trades, so a test states little more than the nets it cares about. A table covers ordinary days,
 * and separate tests cover a single loss and a day with gaps in its data.
 */
#include "tests/support/test_main.h"
#include "workspace/core/member/day_review.h"

#include <QtTest>

using velk::models::Trade;
using velk::workspace::DayReview;

namespace {

// A trade with the given net as profit, no costs, and 0.1 lots.
Trade dayReviewTrade(std::optional<double> net, const QString& symbol = QStringLiteral("XAUUSD"),
                     const QString& ticket = QStringLiteral("1"))
{
    Trade trade;
    trade.symbol = symbol;
    trade.ticket = ticket;
    trade.day = QStringLiteral("2026-03-06");
    trade.profit = net;
    // Costs are set to zero rather than left unset, because a missing swap is enough to make the
    // whole day incomplete.
    trade.commission = 0.0;
    trade.swap = 0.0;
    trade.lots = 0.1;
    return trade;
}

QList<Trade> dayReviewTrades(const QList<double>& nets)
{
    QList<Trade> trades;
    // Raised before use, so the first trade gets ticket 101 and the second 102. The expected focus
    // texts rely on this.
    int ticket = 100;
    for (double net : nets)
        trades << dayReviewTrade(net, QStringLiteral("EURUSD"), QString::number(++ticket));
    return trades;
}

} // namespace

class TestDayReview : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sumsTheDay_data()
    {
        QTest::addColumn<QList<double>>("nets");
        QTest::addColumn<QString>("title");
        QTest::addColumn<double>("net");
        QTest::addColumn<int>("wins");
        QTest::addColumn<int>("losses");
        QTest::addColumn<int>("flat");
        QTest::addColumn<QString>("focusStart");
        QTest::newRow("winning") << QList<double>{20, 5, -5} << "Winning Day" << 20.0 << 2 << 1 << 0
                                 << "Journal the entries";
        QTest::newRow("balanced") << QList<double>{5, -5, 0} << "A balanced day" << 0.0 << 1 << 1 << 1
                                  << "Compare your entries";
        // The net is 1 - 10 + 2 = -7. The winners average 1.5 against a loss of 10, so the focus
        // speaks of average losses, not of one trade.
        QTest::newRow("losing, small winners") << QList<double>{1, -10, 2} << "A day to reflect" << -7.0 << 2 << 1
                                               << 0 << "Average losses exceeded";
        // The net is 30 - 20 - 15 = -5. The losses average 17.5, below the winner of 30, so the
        // focus names the largest loss instead: -20, the second trade.
        QTest::newRow("losing, large winner") << QList<double>{30, -20, -15} << "A day to reflect" << -5.0 << 1
                                              << 2 << 0 << "Start with your largest loss: EURUSD, ticket #102.";
        QTest::newRow("quiet") << QList<double>{} << "A quiet day" << 0.0 << 0 << 0 << 0 << "";
    }

    void sumsTheDay()
    {
        QFETCH(QList<double>, nets);
        QFETCH(QString, title);
        QFETCH(double, net);
        QFETCH(int, wins);
        QFETCH(int, losses);
        QFETCH(int, flat);
        QFETCH(QString, focusStart);
        const DayReview review(dayReviewTrades(nets), true);
        QVERIFY(review.complete());
        QCOMPARE(review.title(), title);
        QCOMPARE(*review.net(), net);
        QCOMPARE(review.wins(), wins);
        QCOMPARE(review.losses(), losses);
        QCOMPARE(review.flat(), flat);
        // An empty expectation needs its own check, since startsWith is true for an empty prefix
        // whatever the focus says.
        QVERIFY2(focusStart.isEmpty() ? review.focus().isEmpty() : review.focus().startsWith(focusStart),
                 qPrintable(review.focus()));
        // A day without trades has no win rate at all, rather than a rate of zero.
        QCOMPARE(review.winRate().has_value(), !nets.isEmpty());
    }

    void oneLossNamesItsTrade()
    {
        const DayReview review({dayReviewTrade(-5, QStringLiteral("EURUSD"), QStringLiteral("777"))}, true);
        QVERIFY(review.losing());
        QCOMPARE(review.focus(), QStringLiteral("Start with your largest loss: EURUSD, ticket #777. Compare its "
                                                "entry, exit and position size with your plan."));
        QCOMPARE(*review.winRate(), 0.0);
    }

    void anIncompleteDayInventsNothing()
    {
        QList<Trade> trades = dayReviewTrades({10, 4});
        // With replyComplete true, this one unknown swap must by itself hold back the results.
        trades[1].swap.reset();
        for (const bool replyComplete : {true, false}) {
            const DayReview review(trades, replyComplete);
            QVERIFY(!review.complete());
            QVERIFY(!review.net());
            QVERIFY(!review.winRate());
            // Judged singly, the first trade would be a win of 10, but no trade is counted while
            // the day is incomplete.
            QCOMPARE(review.wins() + review.losses() + review.flat(), 0);
            QCOMPARE(review.title(), QStringLiteral("Review pending"));
            QVERIFY(review.focus().isEmpty());
            QVERIFY(!review.winning());
            // The volume does not depend on the history being complete.
            QCOMPARE(*review.volume(), 0.2);
        }
        // The volume has its own rule for gaps: one trade without lots leaves the sum unknown.
        trades[0].lots.reset();
        QVERIFY(!DayReview(trades, true).volume());
    }
};

VELK_TEST_GUILESS_MAIN(TestDayReview)
#include "test_day_review.moc"
