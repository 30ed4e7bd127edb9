/*
 * Tests how closed trades are read from JSON, put in order and turned into performance figures.
 * Rows built with closed() and reply() go through Trade::fromJson or Performance::fromJson, and
 * the results are checked as values, as lists of tickets or, for cached lists, by address. Two
 * rules run through the tests: a figure that can't be worked out is an empty optional and not 0,
 * and close times are ordered as text, with ties left in input order.
 */
#include "workspace/core/models/json.h"
#include "tests/support/test_main.h"
#include "workspace/core/models/trades.h"

#include <QtConcurrent>
#include <QtTest>

using velk::Json;
namespace models = velk::models;
using models::Performance;
using models::Trade;

namespace {

// What symbol and side read as when the source has no usable value. Ticket and day become an empty
// string instead.
const QString dash = QStringLiteral("\u2014");

// A closed trade with all three money values, so that its net is `net`.
Json closed(double net, const char* closedAt, const char* day = "2025-03-03")
{
    // closed(30, ...) stores 32.5, -2.5 and 0.0, which add up to 30 again. The close time doubles
    // as the ticket, so a list of tickets also shows the order of closing.
    return Json{{"ticket", closedAt}, {"day", day}, {"closedAt", closedAt},
                {"profit", net + 2.5}, {"commission", -2.5}, {"swap", 0.0}};
}

// Wraps trades as a reply for Performance::fromJson. A null for complete leaves the key out
// altogether; another value, text included, is stored as given.
Json reply(Json trades, Json complete = true)
{
    Json value = {{"trades", std::move(trades)}};
    if (!complete.is_null()) {
        value["complete"] = std::move(complete);
    }
    return value;
}

// A template because it takes both a plain QList of trades and the TradeRefs that Performance
// hands out.
template <typename Trades>
QStringList tickets(const Trades& trades)
{
    QStringList list;
    for (const Trade& trade : trades) {
        list << trade.ticket;
    }
    return list;
}

using Optional = std::optional<double>;

// Compares with a tolerance, where QCOMPARE on optionals would use plain equality, since ratios
// such as 17.5 / 15 may differ in the last digit. QVERIFY2 returns from this function alone, so
// after a failure the caller goes on to its next figure, and the text in what tells which one
// failed.
void compareOptional(const Optional& actual, const Optional& expected, const char* what)
{
    // Leaves when just one side has a value, so the dereferences below are reached only with both
    // set.
    QVERIFY2(actual.has_value() == expected.has_value(), what);
    if (expected) {
        // The tolerance scales with the smaller of the two values, so an expected 0.0 needs an
        // actual of exactly 0.
        QVERIFY2(qFuzzyCompare(*actual, *expected), qPrintable(QStringLiteral("%1: %2 vs %3").arg(QLatin1String(what)).arg(*actual).arg(*expected)));
    }
}

} // namespace

// Table columns need a declared metatype, and the macro has to stand outside any namespace.
// Optional is an alias of the second type, so it is covered too.
Q_DECLARE_METATYPE(velk::Json)
Q_DECLARE_METATYPE(std::optional<double>)

class TradesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row gives one source and the five fields it must yield. A value of an unusable kind
    // counts as missing and does not make the reading fail.
    void readsFields_data()
    {
        QTest::addColumn<Json>("source");
        QTest::addColumn<QString>("ticket");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("side");
        QTest::addColumn<QString>("day");
        QTest::addColumn<Optional>("lots");
        QTest::newRow("full") << Json{{"ticket", "T-1"}, {"symbol", "XAUUSD"}, {"side", "Buy"}, {"day", "2025-03-03"}, {"lots", 0.1}}
                              << QStringLiteral("T-1") << QStringLiteral("XAUUSD") << QStringLiteral("Buy")
                              << QStringLiteral("2025-03-03") << Optional(0.1);
        QTest::newRow("empty map") << Json::object() << QString() << dash << dash << QString() << Optional();
        QTest::newRow("not a map") << Json::array({1, 2}) << QString() << dash << dash << QString() << Optional();
        QTest::newRow("integer ticket") << Json{{"ticket", 123456}} << QStringLiteral("123456") << dash << dash << QString() << Optional();
        // A whole-numbered float keeps its decimal point as text, so 12.0 and 12 give different
        // tickets.
        QTest::newRow("float ticket") << Json{{"ticket", 12.0}} << QStringLiteral("12.0") << dash << dash << QString() << Optional();
        // Numbers become text in text fields, as with symbol 5 and the day, but not the other way
        // round: lots given as text has no value. A bool or an object is not turned into text.
        QTest::newRow("wrong kinds") << Json{{"ticket", true}, {"symbol", 5}, {"side", Json::object()}, {"day", 20250303}, {"lots", "0.1"}}
                                     << QString() << QStringLiteral("5") << dash << QStringLiteral("20250303") << Optional();
        QTest::newRow("list ticket") << Json{{"ticket", Json::array({1})}} << QString() << dash << dash << QString() << Optional();
    }
    void readsFields()
    {
        QFETCH(Json, source);
        const Trade trade = Trade::fromJson(source);
        QTEST(trade.ticket, "ticket");
        QTEST(trade.symbol, "symbol");
        QTEST(trade.side, "side");
        QTEST(trade.day, "day");
        QTEST(trade.lots, "lots");
    }

    // A net needs profit, commission and swap all present as numbers, as in 10 - 1.5 - 0.5 = 8.
    // The last two columns follow magic.
    void netAndSource_data()
    {
        QTest::addColumn<Json>("source");
        QTest::addColumn<Optional>("net");
        QTest::addColumn<bool>("automated");
        QTest::addColumn<QString>("origin");
        QTest::newRow("all money values, magic 0") << Json{{"profit", 10}, {"commission", -1.5}, {"swap", -0.5}, {"magic", 0}}
                                                   << Optional(8.0) << false << QStringLiteral("Manual");
        // A missing swap is not taken as 0, and a missing magic is not taken as the 0 of a manual
        // trade.
        QTest::newRow("no swap, no magic") << Json{{"profit", 10}, {"commission", -1}} << Optional() << false << QStringLiteral("Unclassified");
        QTest::newRow("text profit, magic 123456") << Json{{"profit", "10"}, {"commission", 0}, {"swap", 0}, {"magic", 123456}}
                                                   << Optional() << true << QStringLiteral("Automated");
        // Text is not parsed as a number. automated() is false here just as it is for a manual
        // trade, and only source() tells the two apart.
        QTest::newRow("text magic") << Json{{"magic", "7"}} << Optional() << false << QStringLiteral("Unclassified");
        // The sign plays no part: -1 is as automated as 123456.
        QTest::newRow("negative magic") << Json{{"magic", -1}} << Optional() << true << QStringLiteral("Automated");
    }
    void netAndSource()
    {
        QFETCH(Json, source);
        const Trade trade = Trade::fromJson(source);
        QTEST(trade.netResult(), "net");
        QTEST(trade.automated(), "automated");
        QTEST(trade.source(), "origin");
    }

    // Losses keep their minus sign in averageLoss, while payoff, profit factor and drawdown work
    // with the size of the loss.
    void statistics_data()
    {
        QTest::addColumn<Json>("source");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<Optional>("net");
        QTest::addColumn<Optional>("winRate");
        QTest::addColumn<Optional>("averageWinner");
        QTest::addColumn<Optional>("averageLoss");
        QTest::addColumn<Optional>("payoff");
        QTest::addColumn<Optional>("breakEven");
        QTest::addColumn<Optional>("profitFactor");
        QTest::addColumn<Optional>("drawdown");
        // The running total goes 0, 30, 20, 0, 5, so the deepest fall is 30. Two winners make 35
        // and two losers -30, which gives averages of 17.5 and -15 and a profit factor of 35 / 30.
        const Json mixed = Json::array({closed(30, "2025-03-03T01"), closed(-10, "2025-03-03T02"),
                                        closed(-20, "2025-03-03T03"), closed(5, "2025-03-03T04")});
        // Break-even is 100 / (payoff + 1), here about 46.2: the win rate in percent at which wins
        // and losses of these average sizes cancel out.
        QTest::newRow("+30 -10 -20 +5") << reply(mixed) << true << Optional(5.0) << Optional(50.0) << Optional(17.5)
                                        << Optional(-15.0) << Optional(17.5 / 15) << Optional(100 / (17.5 / 15 + 1))
                                        << Optional(35.0 / 30) << Optional(30.0);
        // Sound trades are not enough. Without the flag each figure is empty, net among them.
        QTest::newRow("without complete") << reply(mixed, nullptr) << false << Optional() << Optional() << Optional()
                                          << Optional() << Optional() << Optional() << Optional() << Optional();
        // Only a JSON true counts, so the same word as text is treated like a missing flag.
        QTest::newRow("complete as text") << reply(mixed, "true") << false << Optional() << Optional() << Optional()
                                          << Optional() << Optional() << Optional() << Optional() << Optional();
        // Net and drawdown are a real 0 with nothing to add up, but the averages and rates would
        // divide by zero trades and stay empty.
        QTest::newRow("complete, no trades") << reply(Json::array()) << true << Optional(0.0) << Optional() << Optional()
                                             << Optional() << Optional() << Optional() << Optional() << Optional(0.0);
        QTest::newRow("no trades key") << Json{{"complete", true}} << true << Optional(0.0) << Optional() << Optional()
                                       << Optional() << Optional() << Optional() << Optional() << Optional(0.0);
        // The reply says it is complete, yet one trade without a net overrules it: complete()
        // turns false and the figures go with it.
        QTest::newRow("one trade without swap")
            << reply(Json::array({Json{{"profit", 10}, {"commission", -1}, {"day", "2025-03-03"}}})) << false << Optional()
            << Optional() << Optional() << Optional() << Optional() << Optional() << Optional() << Optional();
        // The curve starts at 0, so a first loss already makes a drawdown of 50. Profit factor is
        // 0 / 50 = 0, while payoff has no average winner to work with and is empty.
        QTest::newRow("first trade -50") << reply(Json::array({closed(-50, "a")})) << true << Optional(-50.0) << Optional(0.0)
                                         << Optional() << Optional(-50.0) << Optional() << Optional() << Optional(0.0)
                                         << Optional(50.0);
        // Without losses there is nothing to divide by, so payoff, break-even and profit factor
        // are empty and not infinite.
        QTest::newRow("winners only") << reply(Json::array({closed(4, "a"), closed(6, "b")})) << true << Optional(10.0)
                                      << Optional(100.0) << Optional(5.0) << Optional() << Optional() << Optional()
                                      << Optional() << Optional(0.0);
        // A net of 0 is neither winner nor loser but still counts as a trade. One winner in four
        // is 25 percent; leaving out the zeros would give 50.
        QTest::newRow("break-even counts in win rate")
            << reply(Json::array({closed(10, "a"), closed(0, "b"), closed(-5, "c"), closed(0, "d")})) << true << Optional(5.0)
            << Optional(25.0) << Optional(10.0) << Optional(-5.0) << Optional(2.0) << Optional(100.0 / 3) << Optional(2.0)
            << Optional(5.0);
        // The total runs 0, -5, 15, 7, 3, 33. The first dip is 5 and the fall from 15 to 3 is 12,
        // and the larger one counts even though the curve ends at a new high.
        QTest::newRow("drawdown after recovery") << reply(Json::array({closed(-5, "a"), closed(20, "b"), closed(-8, "c"), closed(-4, "d"), closed(30, "e")}))
                                                 << true << Optional(33.0) << Optional(40.0) << Optional(25.0) << Optional(-17.0 / 3)
                                                 << Optional(25.0 / (17.0 / 3)) << Optional(100 / (25.0 / (17.0 / 3) + 1))
                                                 << Optional(50.0 / 17) << Optional(12.0);
    }
    void statistics()
    {
        QFETCH(Json, source);
        const Performance performance = Performance::fromJson(source);
        QTEST(performance.complete(), "complete");
        // Fetched into locals for compareOptional, because QTEST would compare the optionals
        // exactly.
        QFETCH(Optional, net);
        QFETCH(Optional, winRate);
        QFETCH(Optional, averageWinner);
        QFETCH(Optional, averageLoss);
        QFETCH(Optional, payoff);
        QFETCH(Optional, breakEven);
        QFETCH(Optional, profitFactor);
        QFETCH(Optional, drawdown);
        compareOptional(performance.net(), net, "net");
        compareOptional(performance.winRate(), winRate, "winRate");
        compareOptional(performance.averageWinner(), averageWinner, "averageWinner");
        compareOptional(performance.averageLoss(), averageLoss, "averageLoss");
        compareOptional(performance.payoff(), payoff, "payoff");
        compareOptional(performance.breakEven(), breakEven, "breakEven");
        compareOptional(performance.profitFactor(), profitFactor, "profitFactor");
        compareOptional(performance.drawdown(), drawdown, "drawdown");
    }

    void incompleteReplyStillSortsTrades()
    {
        // The third trade has no commission or swap, so it has no net and is neither winner nor
        // loser. The last has a one-digit month in its day, so it is a winner that belongs to no
        // day.
        const Json trades = Json::array({closed(30, "2025-03-03T01", "2025-03-03"), closed(-10, "2025-03-03T02", "2025-03-03"),
                                         Json{{"ticket", "open"}, {"day", "2025-03-04"}, {"closedAt", "2025-03-04T01"}, {"profit", 3}},
                                         closed(-20, "2025-03-04T03", "2025-03-04"), closed(5, "2025-03-05T04", "2025-3-05")});
        const Performance performance = Performance::fromJson(reply(trades, nullptr));
        QVERIFY(!performance.complete());
        QVERIFY(!performance.net());
        QCOMPARE(tickets(performance.winners()), (QStringList{QStringLiteral("2025-03-03T01"), QStringLiteral("2025-03-05T04")}));
        QCOMPARE(tickets(performance.losers()), (QStringList{QStringLiteral("2025-03-03T02"), QStringLiteral("2025-03-04T03")}));
        QCOMPARE(performance.days().size(), 2);
        QCOMPARE(performance.days()[0].day, QStringLiteral("2025-03-03"));
        QCOMPARE(performance.days()[0].trades.size(), 2);
        // A trade without a net still shows on its day, placed by its close time.
        QCOMPARE(tickets(performance.tradesOn(QStringLiteral("2025-03-04"))), (QStringList{QStringLiteral("open"), QStringLiteral("2025-03-04T03")}));
        // Asking for the malformed text finds nothing, though one trade carries exactly that day.
        QVERIFY(performance.tradesOn(QStringLiteral("2025-3-05")).isEmpty());
        QCOMPARE(performance.trades().size(), 5);
    }

    void readsCurrencyAndWarning()
    {
        // An absent currency falls back to USD and an absent warning to an empty string. A
        // default-built Performance has the same currency.
        const Performance plain = Performance::fromJson(Json::object());
        QCOMPARE(plain.currency(), QStringLiteral("USD"));
        QCOMPARE(plain.warning(), QString());
        QVERIFY(!plain.complete());
        const Performance other = Performance::fromJson(Json{{"currency", "EUR"}, {"warning", "Waiting for broker history"}});
        QCOMPARE(other.currency(), QStringLiteral("EUR"));
        QCOMPARE(other.warning(), QStringLiteral("Waiting for broker history"));
        QCOMPARE(Performance().currency(), QStringLiteral("USD"));
    }

    // A kept day is four, two and two ASCII digits joined by hyphens, with nothing after them.
    void daysKeepWellFormedDaysInFirstTradeOrder_data()
    {
        QTest::addColumn<QString>("day");
        QTest::addColumn<bool>("kept");
        QTest::newRow("well formed") << QStringLiteral("2025-02-06") << true;
        QTest::newRow("one-digit month") << QStringLiteral("2025-2-06") << false;
        QTest::newRow("one-digit day") << QStringLiteral("2025-02-6") << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("with time") << QStringLiteral("2025-02-06T10") << false;
        QTest::newRow("slashes") << QStringLiteral("2025/02/06") << false;
        // A regular expression ending in $ would accept this, since $ also matches just before a
        // final line feed.
        QTest::newRow("trailing line feed") << QStringLiteral("2025-02-06\n") << false;
        // Unicode-aware tests count these characters as digits too, so the check has to be limited
        // to 0 to 9.
        QTest::newRow("non-ASCII digits") << QStringLiteral(u"٢٠٢٥-02-06") << false;
    }
    void daysKeepWellFormedDaysInFirstTradeOrder()
    {
        QFETCH(QString, day);
        QFETCH(bool, kept);
        // The trade with the row's day is second in the input but closes first, so a kept day
        // leads the list. 2025-01-09 closes before 2025-01-08, which shows that days follow their
        // first trade and not the calendar.
        const Json trades = Json::array({closed(1, "2", "2025-01-09"), closed(2, "1", day.toStdString().c_str()),
                                         closed(3, "3", "2025-01-08")});
        const Performance performance = Performance::fromJson(reply(trades));
        // A rejected day costs the trade its day entry, not its place in trades().
        QCOMPARE(performance.trades().size(), 3);
        QStringList days;
        for (const auto& entry : performance.days()) {
            days << entry.day;
        }
        QStringList expected{QStringLiteral("2025-01-09"), QStringLiteral("2025-01-08")};
        if (kept) {
            expected.prepend(day);
        }
        QCOMPARE(days, expected);
    }

    void chronologicalOrder()
    {
        QList<Trade> trades;
        // Times compare as text: the empty one comes first, and 09:59:59Z goes before 10:00:00 on
        // its digits, whatever the Z means. b1, b2 and b3 tie and must keep their input order.
        for (const auto& [ticket, closedAt] : std::initializer_list<std::pair<const char*, const char*>>{
                 {"b1", "2025-03-02T10:00:00"}, {"a", "2025-03-01T23:00:00"}, {"b2", "2025-03-02T10:00:00"},
                 {"none", ""}, {"b3", "2025-03-02T10:00:00"}, {"z", "2025-03-02T09:59:59Z"}}) {
            trades.append(Trade::fromJson(Json{{"ticket", ticket}, {"closedAt", closedAt}}));
        }
        const QStringList expected{QStringLiteral("none"), QStringLiteral("a"), QStringLiteral("z"),
                                   QStringLiteral("b1"), QStringLiteral("b2"), QStringLiteral("b3")};
        QCOMPARE(tickets(models::chronologicalTrades(trades)), expected);
        QCOMPARE(tickets(trades).first(), QStringLiteral("b1")); // the input is left alone
        // The constructor sorts as well, so its caller may pass trades in any order.
        QCOMPARE(tickets(Performance(trades, true, QStringLiteral("USD"), QString()).trades()), expected);
    }

    void chronologicalOrderMatchesAStableSort()
    {
        // Many equal close times and long cycles in the permutation.
        QRandomGenerator random(20250301);
        // Tickets are input positions, so two equal close times that changed places would show. At
        // most 299 trades draw on 40 close times, and the fixed seed gives the same lists on each
        // run.
        for (int round = 0; round < 20; ++round) {
            QList<Trade> trades;
            const int count = random.bounded(1, 300);
            for (int i = 0; i < count; ++i) {
                Trade trade;
                trade.ticket = QString::number(i);
                // As text, 10 comes before 2. The reference sort below compares the same way.
                trade.closedAt = QString::number(random.bounded(0, 40));
                trades.append(trade);
            }
            QList<Trade> expected = trades;
            std::stable_sort(expected.begin(), expected.end(),
                             [](const Trade& a, const Trade& b) { return a.closedAt < b.closedAt; });
            QCOMPARE(tickets(models::chronologicalTrades(trades)), tickets(expected));
        }
    }

    void realizedCurve()
    {
        const Performance empty = Performance::fromJson(reply(Json::array()));
        // The curve begins with a 0 ahead of the first trade, so it has one point more than there
        // are trades, and no trades give a single 0.
        QCOMPARE(models::realizedCurve(empty.trades()), std::optional<QList<double>>(QList<double>{0.0}));

        QList<Trade> trades;
        // Sorted by close time the nets are 30, -10 and 5, so the running total is 0, 30, 20, 25.
        // Input order would have begun with 5.
        for (const Json& row : {closed(5, "3"), closed(30, "1"), closed(-10, "2")}) {
            trades.append(Trade::fromJson(row));
        }
        QCOMPARE(models::realizedCurve(trades), std::optional<QList<double>>(QList<double>{0.0, 30.0, 20.0, 25.0}));

        // Without a swap this trade has no net, and the whole curve is then withheld; it is not
        // cut short, nor is the trade skipped. The sound trade added after it makes no difference.
        trades.append(Trade::fromJson(Json{{"closedAt", "4"}, {"profit", 10}, {"commission", -1}}));
        trades.append(Trade::fromJson(closed(1, "5")));
        QCOMPARE(models::realizedCurve(trades), std::nullopt);
    }

    void derivedValuesAreComputedOnceAndShared()
    {
        const Json trades = Json::array({closed(30, "1"), closed(-10, "2")});
        const Performance performance = Performance::fromJson(reply(trades));
        // Copied before any list has been asked for. Lists worked out later must still be the same
        // in both, so copies share the place where results are kept and not just finished results.
        const Performance copy = performance;
        // Addresses are compared, not contents, so an equal list built a second time would fail.
        QCOMPARE(&performance.winners(), &performance.winners());
        QCOMPARE(&copy.losers(), &performance.losers());
        QCOMPARE(&copy.days(), &performance.days());

        // First use from several threads at once yields one result.
        const Performance fresh = Performance::fromJson(reply(trades));
        // The lambda holds its own copy of fresh. The pointers it returns stay good after that
        // copy is gone because fresh still holds the shared lists. blockingMapped returns once all
        // eight calls are done.
        const QList<const models::TradeRefs*> seen = QtConcurrent::blockingMapped(
            QList<int>{0, 1, 2, 3, 4, 5, 6, 7}, [fresh](int) { return &fresh.winners(); });
        for (const auto* list : seen) {
            QCOMPARE(list, &fresh.winners());
        }
        QCOMPARE(fresh.winners().size(), 1);
    }

    void derivedListsOutliveThePerformance()
    {
        // Declared outside the block so that they remain when the Performance is destroyed. A
        // TradeRefs must therefore keep the trades it refers to alive.
        models::TradeRefs losers;
        models::TradeRefs day;
        {
            const Performance performance = Performance::fromJson(reply(Json::array({closed(30, "1"), closed(-10, "2"), closed(-4, "3")})));
            losers = performance.losers();
            day = performance.tradesOn(QStringLiteral("2025-03-03"));
        }
        QCOMPARE(tickets(losers), (QStringList{QStringLiteral("2"), QStringLiteral("3")}));
        QCOMPARE(losers.last().netResult(), std::optional<double>(-4.0));
        QCOMPARE(day.size(), 3);
        QCOMPARE(tickets(day.toList()), (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
        // An empty optional also compares as less than 0.0, so this would count trades without a
        // net; here all three have one.
        QCOMPARE(std::count_if(day.begin(), day.end(), [](const Trade& t) { return t.netResult() < 0.0; }), 2);
    }

    // Matching ignores case. Loading history counts only at the start of a notice, while the
    // phrases about complete trading history and updating may come later in it.
    void historySyncNotice_data()
    {
        QTest::addColumn<QString>("notice");
        QTest::addColumn<bool>("sync");
        QTest::newRow("starts with loading history") << QStringLiteral("LOADING HISTORY from the broker") << true;
        QTest::newRow("mixed case start") << QStringLiteral("Loading History…") << true;
        QTest::newRow("loading history later") << QStringLiteral("Still loading history") << false;
        QTest::newRow("complete trading history") << QStringLiteral("We are Loading complete trading history, please wait") << true;
        QTest::newRow("waiting") << QStringLiteral("Waiting for broker history.") << true;
        QTest::newRow("updating") << QStringLiteral("Now updating broker history") << true;
        QTest::newRow("loaded") << QStringLiteral("History loaded") << false;
        QTest::newRow("empty") << QString() << false;
    }
    void historySyncNotice()
    {
        QFETCH(QString, notice);
        QTEST(models::isHistorySyncNotice(notice), "sync");
    }
};

VELK_TEST_GUILESS_MAIN(TradesTest)
#include "test_trades.moc"
