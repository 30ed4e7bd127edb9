/*
 * Checks a trader card built in two ways. An own card is calculated from closed trades and a
 * broker-time moment that picks the month; a published card is read from a JSON map, with unusable
 * values clamped, defaulted or left absent. Both then answer through the same accessors for days,
 * markets, curve, shares, style and badges. The helpers near the top build trades and cards, so a
 * test states just the values it is about. Badges also depend on a join date, a post count and a
 * clock passed in by the caller.
 */
#include "tests/support/test_main.h"
#include "workspace/core/models/broker_time.h"
#include "workspace/core/models/models.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/trader_card/trader_card.h"

#include <QtTest>

using namespace velk;
using namespace velk::workspace;

namespace {

QStringList cardStrings(std::initializer_list<const char*> items)
{
    QStringList list;
    for (const char* item : items)
        list << QString::fromUtf8(item);
    return list;
}

// One closed trade of a history reply: the net as profit with zero fees.
Json closedTrade(const char* day, double net, const char* symbol = "EURUSD")
{
    return Json{{"symbol", symbol}, {"side", "buy"}, {"day", day}, {"closedAt", std::string(day) + " 10:00:00"},
                {"profit", net}, {"commission", 0}, {"swap", 0}};
}

// The moment is noon on the 15th, well away from both ends of the month, so the card's month is
// exactly the year and month passed in.
TraderCard ownCard(Json trades, int year = 2026, int month = 4)
{
    const Json reply{{"trades", std::move(trades)}, {"complete", true}};
    return TraderCard(models::Performance::fromJson(reply), QDateTime(QDate(year, month, 15), QTime(12, 0), Qt::UTC));
}

// Keeps the order in which the card lists its badges, so the result can be compared for order as
// well as content.
QStringList keysOf(const QList<TraderBadge>& badges, bool earned)
{
    QStringList keys;
    for (const TraderBadge& badge : badges) {
        if (badge.earned == earned)
            keys << badge.key;
    }
    return keys;
}

QList<double> curveOf(const TraderCard& card)
{
    return card.curve().value_or(QList<double>{-99});
}

} // namespace

class TraderCardTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void ownCardHasOneDayPerDayOfItsMonth_data()
    {
        QTest::addColumn<int>("year");
        QTest::addColumn<int>("month");
        QTest::addColumn<int>("days");
        QTest::newRow("April") << 2026 << 4 << 30;
        QTest::newRow("March") << 2026 << 3 << 31;
        QTest::newRow("February") << 2026 << 2 << 28;
        QTest::newRow("leap February") << 2028 << 2 << 29;
    }

    void ownCardHasOneDayPerDayOfItsMonth()
    {
        QFETCH(int, year);
        QFETCH(int, month);
        QFETCH(int, days);
        const TraderCard card = ownCard(Json::array(), year, month);
        QCOMPARE(card.days().size(), days);
        QCOMPARE(card.days().first().date, QDate(year, month, 1));
        QCOMPARE(card.days().last().date, QDate(year, month, days));
    }

    void ownCardTakesTheMonthOfTheBrokerClock()
    {
        // 20:00 UTC on 31 March is 03:00 on 1 April on the broker's clock.
        const QDateTime broker = models::cambodiaFromMillis(double(QDateTime(QDate(2026, 3, 31), QTime(20, 0), Qt::UTC)
                                                                       .toMSecsSinceEpoch()));
        // An empty performance is enough, because the month comes from the moment passed in and
        // not from the trades.
        QCOMPARE(TraderCard(models::Performance(), broker).month(), QDate(2026, 4, 1));
    }

    void emptyOwnCardIsAllZeroAndEarnsOnlyMembership()
    {
        const TraderCard card = ownCard(Json::array());
        QCOMPARE(card.trades(), 0);
        for (const TraderDay& day : card.days()) {
            QCOMPARE(day.trades, 0);
            QCOMPARE(day.result, 0);
        }
        QCOMPARE(card.tradingDays() + card.greenDays() + card.redDays() + card.bestStreak() + card.currentStreak(), 0);
        QVERIFY(card.markets().isEmpty());
        QCOMPARE(card.hours(), (std::array<qint64, 24>{}));
        // Counts are 0 for an empty card, but figures that would need at least one trade to mean
        // something are absent. A win rate of 0 would read as having lost every trade.
        QVERIFY(!card.busiestHour() && !card.curve() && !card.automatedShare() && !card.buyShare() && !card.style());
        QVERIFY(!card.winRate() && !card.profitFactor() && !card.payoff());
        QVERIFY(!card.balance() && !card.pnl() && card.broker().isEmpty() && !card.checkedAt());
        // An own card shows its sections even when they are empty, unlike a published card, where
        // the sections depend on what the map contains.
        QVERIFY(card.showsActivity() && card.showsMarkets() && card.showsCurve());

        const platform::ManualClock clock;
        const QList<TraderBadge> badges = card.badges(std::nullopt, 0, clock);
        // Unearned badges are listed too, so the size stays nine whatever has been earned.
        QCOMPARE(badges.size(), 9);
        QCOMPARE(keysOf(badges, true), QStringList{QStringLiteral("member")});
        // A post earns the voice badge, which then comes straight after membership.
        QCOMPARE(card.badges(std::nullopt, 1, clock)[1].key, QStringLiteral("voice"));
    }

    void marketsGroupTrimmedSymbolsOverAllTrades()
    {
        // The ten trades are four GBPUSD once the leading blanks are trimmed, three EURUSD, two
        // XAUUSD and one blank symbol. The blank one forms no market but still counts in the
        // total, so the shares are 4/10, 3/10 and 2/10 and add up to 0.9.
        Json trades = Json::array();
        for (const char* symbol : {"GBPUSD", "EURUSD", " GBPUSD", "XAUUSD", "EURUSD", " GBPUSD", " ", "XAUUSD",
                                   "EURUSD", " GBPUSD"})
            trades.push_back(closedTrade("2026-04-02", 1, symbol));
        const QList<TraderMarket> markets = ownCard(trades).markets();
        QCOMPARE(markets.size(), 3);
        QCOMPARE(markets[0].symbol, QStringLiteral("GBPUSD"));
        QCOMPARE(markets[0].trades, 4);
        QCOMPARE(markets[0].share, 0.4);
        QCOMPARE(markets[1].symbol, QStringLiteral("EURUSD"));
        QCOMPARE(markets[1].share, 0.3);
        QCOMPARE(markets[2].symbol, QStringLiteral("XAUUSD"));
        QCOMPARE(markets[2].share, 0.2);
        QCOMPARE(markets[0].winRate, std::optional<double>(100));
    }

    void marketsKeepTheFirstFourOfEqualSizeAndAnUnnamedOne()
    {
        // Five symbols with two trades each compete for four places. The second half runs
        // backwards, so the expected A to D shows that ties go by first appearance and not by the
        // latest one, which would favour A last of all and keep E.
        Json trades = Json::array();
        for (const char* symbol : {"A", "B", "C", "D", "E", "E", "D", "C", "B", "A"})
            trades.push_back(closedTrade("2026-04-02", 1, symbol));
        QStringList symbols;
        const TraderCard card = ownCard(trades);
        for (const TraderMarket& market : card.markets())
            symbols << market.symbol;
        QCOMPARE(symbols, cardStrings({"A", "B", "C", "D"}));

        // A trade without a symbol is read as "—" and forms a market; one
        // without a swap leaves its market without a win rate.
        Json unnamed = closedTrade("2026-04-02", 1);
        unnamed.erase("symbol");
        unnamed.erase("swap");
        const QList<TraderMarket> markets = ownCard(Json::array({unnamed})).markets();
        QCOMPARE(markets.size(), 1);
        QCOMPARE(markets[0].symbol, QStringLiteral("—"));
        QVERIFY(!markets[0].winRate);
    }

    void curveIsNormalisedByTheLargestSwing_data()
    {
        QTest::addColumn<QList<double>>("nets");
        QTest::addColumn<QList<double>>("curve");
        // The curve is the running sum, starting at 0, divided by its largest absolute value. For
        // the rise the sums are 0, 4, 8, 6 and the divisor is 8. For the fall they are 0, 10, -20,
        // -15 and the divisor is 20, so the low point becomes -1.
        QTest::newRow("rise") << QList<double>{4, 4, -2} << QList<double>{0, 0.5, 1, 0.75};
        QTest::newRow("fall") << QList<double>{10, -30, 5} << QList<double>{0, 0.5, -1, -0.75};
    }

    void curveIsNormalisedByTheLargestSwing()
    {
        QFETCH(QList<double>, nets);
        QFETCH(QList<double>, curve);
        Json trades = Json::array();
        for (double net : nets)
            trades.push_back(closedTrade("2026-04-02", net));
        QCOMPARE(curveOf(ownCard(trades)), curve);
        // Nets that sum to nothing at every step draw no curve.
        QVERIFY(!ownCard(Json::array({closedTrade("2026-04-02", 0)})).curve());
    }

    void streaksWalkTradingDaysOnly_data()
    {
        QTest::addColumn<QList<int>>("days"); // per day of April: the net, 0 for no trade
        QTest::addColumn<int>("best");
        QTest::addColumn<int>("current");
        QTest::newRow("green red green green") << QList<int>{1, -1, 1, 1} << 2 << 2;
        // The third day has no trade and is skipped, so days one, two and four form a run of 3.
        // The red fifth day ends it, and the sixth starts a new run of 1.
        QTest::newRow("a gap neither extends nor breaks") << QList<int>{1, 1, 0, 1, -1, 1} << 3 << 1;
    }

    void streaksWalkTradingDaysOnly()
    {
        QFETCH(QList<int>, days);
        QFETCH(int, best);
        QFETCH(int, current);
        Json trades = Json::array();
        for (int i = 0; i < days.size(); ++i) {
            // The index becomes a padded day of April, so 0 gives 2026-04-01. The text from
            // qPrintable lives only until the end of this statement, which is long enough because
            // closedTrade copies it into the JSON value.
            if (days[i] != 0)
                trades.push_back(closedTrade(qPrintable(QStringLiteral("2026-04-%1").arg(i + 1, 2, 10, QLatin1Char('0'))),
                                             days[i]));
        }
        const TraderCard card = ownCard(trades);
        QCOMPARE(card.bestStreak(), best);
        QCOMPARE(card.currentStreak(), current);
        // Zeros in the row stand for days without a trade, so they are taken off the number of
        // listed days.
        QCOMPARE(card.tradingDays(), days.size() - days.count(0));
        QCOMPARE(card.redDays(), days.count(-1));
    }

    void aTradeWithoutItsSwapBlanksItsDayAndTheCurve()
    {
        Json missing = closedTrade("2026-04-02", 5);
        missing.erase("swap");
        // Two green days around it: the blank day breaks the run.
        const TraderCard card = ownCard(Json::array({closedTrade("2026-04-01", 3), missing, closedTrade("2026-04-03", 2)}));
        // The trade still counts for its day, but the unknown net gives the day no colour. It is
        // therefore a trading day that is neither green nor a gap: a gap would be skipped and join
        // its neighbours into a run of 2. One unknown net also removes the whole curve, since no
        // running sum past it would be right.
        QCOMPARE(card.days()[1].trades, 1);
        QCOMPARE(card.days()[1].result, 0);
        QCOMPARE(card.tradingDays(), 3);
        QCOMPARE(card.greenDays(), 2);
        QCOMPARE(card.bestStreak(), 1);
        QVERIFY(!card.curve());
        // A day outside the month counts nowhere in the grid, but in the trades.
        const TraderCard outside = ownCard(Json::array({closedTrade("2026-05-01", 3)}));
        QCOMPARE(outside.trades(), 1);
        QCOMPARE(outside.tradingDays(), 0);
    }

    void closeHourIsTheFirstTwoDigitClock_data()
    {
        QTest::addColumn<QString>("closedAt");
        QTest::addColumn<int>("hour"); // -1: counts nowhere
        QTest::newRow("midnight with T") << QStringLiteral("2026-04-02T00:00:00") << 0;
        // The hour needs two digits, so 7:05 is not read as 07:05, and the minutes are not
        // mistaken for an hour.
        QTest::newRow("one-digit hour") << QStringLiteral("2026-04-02 7:05") << -1;
        QTest::newRow("seconds") << QStringLiteral("2026-03-05 23:59:10") << 23;
        QTest::newRow("T without seconds") << QStringLiteral("2026-03-05T07:05") << 7;
        // The same clock text counts after a date but not on its own, so something has to stand in
        // front of it.
        QTest::newRow("bare clock") << QStringLiteral("23:59") << -1;
        QTest::newRow("hour 24") << QStringLiteral("2026-03-05 24:00") << -1;
        // These are the Arabic-Indic digits for 07. They are digits to a Unicode-aware check, so
        // the row makes sure that just 0 to 9 are accepted.
        QTest::newRow("other digits") << QStringLiteral("2026-03-05 \u0660\u0667:05") << -1;
    }

    void closeHourIsTheFirstTwoDigitClock()
    {
        QFETCH(QString, closedAt);
        QFETCH(int, hour);
        QCOMPARE(closeHour(closedAt).value_or(-1), hour);
    }

    void busiestHourIsTheEarliestMaximum()
    {
        Json trades = Json::array();
        // Hours 15 and 3 both get two trades, and 15 comes first in the list. Expecting 3 shows
        // that a tie goes to the earlier hour of the day, not to the one met first.
        for (const char* at : {"2026-04-02 15:10", "2026-04-02 03:10", "2026-04-03 15:20", "2026-04-03 03:20",
                               "2026-04-03 09:20"}) {
            Json trade = closedTrade("2026-04-02", 1);
            trade["closedAt"] = at;
            trades.push_back(trade);
        }
        const TraderCard card = ownCard(trades);
        QCOMPARE(card.hours()[3], 2);
        QCOMPARE(card.hours()[15], 2);
        QCOMPARE(card.busiestHour(), std::optional<int>(3));
    }

    void sharesAndStyle()
    {
        Json trades = Json::array();
        // Four rows carry a magic number and 0 means placed by hand, so the automated share is
        // 3/4. The row without one is left out of the division. For the buy share, "Buy", "BUY"
        // and "b" count as buys and "sell" as a sell, while "—" is neither, which again gives 3/4.
        const std::vector<std::pair<std::optional<int>, const char*>> rows = {
            {7, "Buy"}, {7, "sell"}, {0, "BUY"}, {std::nullopt, "—"}, {9, "b"}};
        for (const auto& [magic, side] : rows) {
            Json trade = closedTrade("2026-04-02", 1);
            trade["side"] = side;
            if (magic)
                trade["magic"] = *magic;
            trades.push_back(trade);
        }
        const TraderCard card = ownCard(trades);
        // Three of the four trades with a magic number were placed by a bot.
        QCOMPARE(card.automatedShare(), std::optional<double>(0.75));
        QCOMPARE(card.style(), std::optional<QString>(QStringLiteral("Bot and manual")));
        QCOMPARE(card.buyShare(), std::optional<double>(0.75));
    }

    void styleFollowsTheAutomatedShare_data()
    {
        QTest::addColumn<double>("share");
        QTest::addColumn<QString>("style");
        // The limits belong to the outer styles: 0.8 is already a bot trader and 0.2 is still a
        // manual one, with the mixed style strictly between them. A published 3.0 is cut to 1
        // before the style is chosen.
        QTest::newRow("0.8") << 0.8 << QStringLiteral("Bot trader");
        QTest::newRow("0.2") << 0.2 << QStringLiteral("Manual trader");
        QTest::newRow("0.21") << 0.21 << QStringLiteral("Bot and manual");
        QTest::newRow("above 1") << 3.0 << QStringLiteral("Bot trader");
    }

    void styleFollowsTheAutomatedShare()
    {
        QFETCH(double, share);
        QFETCH(QString, style);
        const TraderCard card = TraderCard::published(Json{{"automatedShare", share}});
        QCOMPARE(card.style(), std::optional<QString>(style));
        QVERIFY(*card.automatedShare() <= 1);
    }

    void publishedBadgesListEarnedOnesFirst()
    {
        // No join date is passed, so veteran cannot be earned, and the one post earns voice. With
        // the win rate of 50 and the profit factor of 1.2, sharp and edge stay unearned as well,
        // which leaves the first six of the nine.
        const TraderCard card = TraderCard::published(models::decodeJson(
            R"({"month":"2026-04","trades":22,"winRate":50,"profitFactor":1.2,"bestStreak":3,"tradingDays":12})"));
        const QList<TraderBadge> badges = card.badges(std::nullopt, 1, platform::ManualClock());
        QStringList keys;
        for (const TraderBadge& badge : badges)
            keys << badge.key;
        QCOMPARE(keys, cardStrings({"member", "first", "active", "streak", "steady", "voice", "sharp", "edge", "veteran"}));
        QCOMPARE(keysOf(badges, true).size(), 6);
        QCOMPARE(badges[0].title, QStringLiteral("Approved trader"));

        // The published streak and trading days are absent here and there is no post, so those
        // badges fall behind. Sharp and edge move up right after first, which shows that earned
        // badges keep their relative order when the unearned ones between them drop out.
        const TraderCard sharp = TraderCard::published(Json{{"trades", 19}, {"winRate", 75}, {"profitFactor", 2}});
        QCOMPARE(keysOf(sharp.badges(std::nullopt, 0, platform::ManualClock()), true),
                 cardStrings({"member", "first", "sharp", "edge"}));
    }

    void veteranTakes182WholeDays_data()
    {
        QTest::addColumn<qint64>("agoMillis");
        QTest::addColumn<bool>("earned");
        const qint64 day = 86'400'000;
        // One hour short of 182 days, so an age rounded to the nearest day would wrongly pass.
        QTest::newRow("181 days 23 hours") << 181 * day + 23 * 3'600'000 << false;
        QTest::newRow("182 days") << 182 * day << true;
        // The negative offset puts the join date 400 days ahead of the clock. The age has to stay
        // signed, because its absolute value would be well over 182 days.
        QTest::newRow("in the future") << -400 * day << false;
    }

    void veteranTakes182WholeDays()
    {
        QFETCH(qint64, agoMillis);
        QFETCH(bool, earned);
        const platform::ManualClock clock;
        const QDateTime joined = QDateTime::fromMSecsSinceEpoch(clock.nowMillis() - agoMillis);
        // An empty map will do, since veteran is decided by the join date and the clock alone and
        // not by the card's figures.
        QCOMPARE(keysOf(TraderCard::published(Json::object()).badges(joined, 0, clock), true)
                     .contains(QStringLiteral("veteran")),
                 earned);
    }

    void readableNeedsATwentiesMonthAndNumericTrades_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("readable");
        // The trades need only be a number: fractions and, in the next row, zero are accepted. The
        // month is held to a strict form, a year from 2000 to 2099 and a two-digit month from 01
        // to 12.
        QTest::newRow("far month, fractional trades") << QByteArray(R"({"month":"2099-12","trades":3.5})") << true;
        QTest::newRow("zero trades") << QByteArray(R"({"month":"2026-03","trades":0})") << true;
        QTest::newRow("month 00") << QByteArray(R"({"month":"2026-00","trades":1})") << false;
        QTest::newRow("leading blank") << QByteArray(R"({"month":" 2026-03","trades":1})") << false;
        // In a regular expression, a plain $ also matches just before a final newline, so a check
        // built that way would let this value through.
        QTest::newRow("final newline") << QByteArray(R"({"month":"2026-03\n","trades":1})") << false;
        QTest::newRow("one-digit month") << QByteArray(R"({"month":"2026-3","trades":1})") << false;
        QTest::newRow("last century") << QByteArray(R"({"month":"1999-12","trades":1})") << false;
        QTest::newRow("month 13") << QByteArray(R"({"month":"2026-13","trades":1})") << false;
        QTest::newRow("numeric month") << QByteArray(R"({"month":202603,"trades":1})") << false;
        QTest::newRow("no trades") << QByteArray(R"({"month":"2026-03"})") << false;
        QTest::newRow("text trades") << QByteArray(R"({"month":"2026-03","trades":"3"})") << false;
        QTest::newRow("a list") << QByteArray(R"([{"month":"2026-03","trades":3}])") << false;
    }

    void readableNeedsATwentiesMonthAndNumericTrades()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, readable);
        QCOMPARE(TraderCard::readable(models::decodeJson(value)), readable);
    }

    void publishedMonthRollsOver_data()
    {
        QTest::addColumn<QByteArray>("month");
        QTest::addColumn<QDate>("date");
        QTest::newRow("plain") << QByteArray(R"("2026-03")") << QDate(2026, 3, 1);
        // Reading is more lenient than the readable check, which refuses these values. Month 13
        // carries into January of the next year, and month 0 goes back to December of the year
        // before.
        QTest::newRow("13") << QByteArray(R"("2026-13")") << QDate(2027, 1, 1);
        QTest::newRow("0") << QByteArray(R"("2026-0")") << QDate(2025, 12, 1);
        QTest::newRow("no month") << QByteArray(R"("2026")") << QDate(2026, 1, 1);
        // Each part falls back separately: a year that is not a number becomes 2000 while month 5
        // stands, and a missing month becomes January.
        QTest::newRow("no year") << QByteArray(R"("x-05")") << QDate(2000, 5, 1);
        QTest::newRow("absent") << QByteArray("null") << QDate(2000, 1, 1);
        // The number is too large to convert, so it is treated as missing and gives January
        // instead of rolling over.
        QTest::newRow("huge month") << QByteArray(R"("2026-99999999999999999999")") << QDate(2026, 1, 1);
    }

    void publishedMonthRollsOver()
    {
        QFETCH(QByteArray, month);
        QFETCH(QDate, date);
        Json map = Json::object();
        // The "absent" row stores an explicit null under the key, and that reads as year 2000,
        // month 1.
        map["month"] = models::decodeJson(month);
        QCOMPARE(TraderCard::published(map).month(), date);
    }

    void publishedValuesFallBack()
    {
        const TraderCard card = TraderCard::published(models::decodeJson(R"({
            "month":"2026-04","trades":1e300,"wins":"4","losses":-2.7,"winRate":"50",
            "curve":[0.2,5,"x"],"checkedAt":1e300,"broker":12,"account":"Real",
            "balance":{"balance":"100"},"pnl":{"month":12.5,"currency":""},
            "hours":[1,2.9,"3",-1,null],"buyShare":-0.5,"automatedShare":"0.5",
            "markets":[{"symbol":"A","trades":3,"share":2},{"symbol":""},{"symbol":7,"share":0.25,"winRate":60},
                       {"symbol":"D","trades":"x"},{"symbol":"E"},{"symbol":"F"}]})"));
        // A number too large for the 64-bit count stops at its maximum. Converting 1e300 directly
        // would be undefined behaviour in C++.
        QCOMPARE(card.trades(), std::numeric_limits<qint64>::max());
        // Text is not converted to a number, so "4" wins count as 0, and the win rate "50" is
        // absent. Real numbers are cut towards zero, which makes -2.7 losses -2, and negative
        // counts are not raised to 0.
        QCOMPARE(card.winners(), 0);
        QCOMPARE(card.losers(), -2);
        QVERIFY(!card.winRate());
        // Points are clamped to the range, so 5 becomes 1, and the text becomes 0 instead of being
        // left out, which keeps the number of points.
        QCOMPARE(curveOf(card), (QList<double>{0.2, 1, 0}));
        QVERIFY(!card.checkedAt());
        QCOMPARE(card.broker(), QStringLiteral("12"));
        // The account type is compared exactly, so "Real" with a capital is not taken as real.
        QVERIFY(!card.real());
        // A balance whose main amount is not a number is dropped as a whole, while the profit part
        // below survives with one usable value and gets USD for its empty currency.
        QVERIFY(!card.balance());
        QCOMPARE(card.pnl()->month, std::optional<double>(12.5));
        QVERIFY(!card.pnl()->today);
        QCOMPARE(card.pnl()->currency, QStringLiteral("USD"));
        // Hours are read by position: 2.9 is cut to 2, text and null become 0, and positions past
        // the end of the list, such as 23, are 0 as well.
        QCOMPARE(card.hours()[1], 2);
        QCOMPARE(card.hours()[2] + card.hours()[4] + card.hours()[23], 0);
        QCOMPARE(card.hours()[3], -1);
        QCOMPARE(card.buyShare(), std::optional<double>(0));
        QVERIFY(!card.automatedShare() && !card.style());
        // The first four maps, less the one without a symbol; the service's order stands.
        const QList<TraderMarket> markets = card.markets();
        // The cut to four comes before the nameless market is dropped, so E does not move up to
        // fill its place and three remain. The share of 2 is clamped to 1, and the numeric symbol
        // 7 becomes text.
        QCOMPARE(markets.size(), 3);
        QCOMPARE(markets[0].share, 1.0);
        QCOMPARE(markets[1].symbol, QStringLiteral("7"));
        QCOMPARE(markets[1].winRate, std::optional<double>(60));
        QCOMPARE(markets[2].symbol, QStringLiteral("D"));
        QCOMPARE(markets[2].trades, 0);
        // The map does have hours, but they do not turn the activity section on by themselves.
        QVERIFY(card.showsMarkets() && card.showsCurve() && !card.showsActivity());
        QVERIFY(card.days().isEmpty());
    }

    void publishedOptionalParts()
    {
        const TraderCard bare = TraderCard::published(Json{{"month", "2026-03"}, {"trades", 12}});
        QVERIFY(!bare.showsActivity() && !bare.showsMarkets() && !bare.showsCurve());
        QVERIFY(!bare.balance() && !bare.pnl() && bare.broker().isEmpty() && bare.days().isEmpty());

        const TraderCard nullCurve = TraderCard::published(models::decodeJson(R"({"curve":null,"checkedAt":-5})"));
        // The curve key is present with a null value, so the section is shown although there is
        // nothing to draw. In the bare card above the key is missing and the section is hidden.
        QVERIFY(nullCurve.showsCurve() && !nullCurve.curve() && !nullCurve.checkedAt());
        // One point makes no line, so the curve is absent.
        QVERIFY(!TraderCard::published(models::decodeJson(R"({"curve":[0.5]})")).curve());
        QCOMPARE(curveOf(TraderCard::published(models::decodeJson(R"({"curve":[2,"t",-3]})"))), (QList<double>{1, 0, -1}));

        const TraderCard full = TraderCard::published(models::decodeJson(R"({
            "account":"real","checkedAt":1775000000123.9,"balance":{"balance":2500,"equity":2400.5,"currency":"EUR"}})"));
        QVERIFY(full.real());
        // The fraction of a millisecond is cut off, not rounded up to 124. Times of zero or below,
        // as in the rows with 0 and -5, count as not checked.
        QCOMPARE(full.checkedAt()->toMSecsSinceEpoch(), qint64(1775000000123));
        QCOMPARE(full.balance()->balance, 2500.0);
        QCOMPARE(full.balance()->equity, std::optional<double>(2400.5));
        QCOMPARE(full.balance()->currency, QStringLiteral("EUR"));
        QVERIFY(!TraderCard::published(models::decodeJson(R"({"checkedAt":0})")).checkedAt());
    }

    void publishedDayGrid()
    {
        // February 2026 has 28 days: the extra elements are ignored.
        Json days = Json::array({Json::array({3, 1}), Json::array({2, -0.5}), Json::array({1, 0.9}), "x",
                                 Json::array({1e300, 7})});
        for (int i = 0; i < 30; ++i)
            days.push_back(Json::array({1, -1}));
        const TraderCard card = TraderCard::published(Json{{"month", "2026-02"}, {"days", days}, {"tradingDays", 4}});
        QCOMPARE(card.days().size(), 28);
        QCOMPARE(card.days()[0].result, 1);
        QCOMPARE(card.days()[1].result, 0); // -0.5 truncates to 0
        // The result is cut towards zero first and then limited to one step either way, so 0.9
        // gives 0 and the 7 further down gives 1. The element "x" is not a pair and leaves an
        // empty day without shifting the days after it.
        QCOMPARE(card.days()[2].result, 0);
        QCOMPARE(card.days()[3].trades, 0);
        QCOMPARE(card.days()[4].trades, std::numeric_limits<qint64>::max());
        QCOMPARE(card.days()[4].result, 1);
        // The published counts stand; they are not derived from the grid.
        QCOMPARE(card.tradingDays(), 4);
        // The grid has green days, but the map has no greenDays value, so the count is 0.
        QCOMPARE(card.greenDays(), 0);
        QVERIFY(card.showsActivity());

        // An empty list still gives a full month of days, each without trades, so the grid's size
        // depends on the month alone.
        const TraderCard shortList = TraderCard::published(Json{{"month", "2026-02"}, {"days", Json::array()}});
        QCOMPARE(shortList.days().size(), 28);
        QCOMPARE(shortList.days().last().trades, 0);
    }

    void copiesShareWhatWasComputed()
    {
        const TraderCard card = ownCard(Json::array({closedTrade("2026-04-02", 1)}));
        const TraderCard copy = card;
        // Compares addresses, not contents: both cards must return a reference to the same stored
        // list. The copy is made before any figure is read, so sharing has to hold for lists first
        // asked for after copying too.
        QCOMPARE(&copy.days(), &card.days());
        QCOMPARE(&copy.markets(), &card.markets());
    }
};

VELK_TEST_GUILESS_MAIN(TraderCardTest)

#include "test_trader_card.moc"
