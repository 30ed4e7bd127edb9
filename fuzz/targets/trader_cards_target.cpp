/*
 * Builds two cards from one JSON input and holds both to the same rules in readCard. The first is
 * read as a published card, the second is an own card computed from the same value taken as a
 * trade history. What applies to one kind alone, such as the curve key or the trade count, is
 * checked in traderCards after the shared rules.
 */
#include "fuzz/targets/targets.h"

#include "workspace/core/models/models.h"
#include "workspace/core/models/trades.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/trader_card/trader_card.h"

#include <QDateTime>

#include <algorithm>

namespace velk::fuzz {

namespace {

// An absent share passes. NaN fails, because both comparisons with it are false.
bool isShare(std::optional<double> share)
{
    return !share || (*share >= 0 && *share <= 1);
}

// What every card keeps, whichever way it was built.
void readCard(const workspace::TraderCard& card, const platform::ManualClock& clock)
{
    using namespace workspace;
    const QList<TraderDay>& days = card.days();
    // The grid is either empty or complete: a card of April has 0 or 30 days, never a part of the
    // month.
    require(days.isEmpty() || days.size() == card.month().daysInMonth(), "a day grid of another length than its month");
    for (qsizetype i = 0; i < days.size(); ++i) {
        require(days[i].result >= -1 && days[i].result <= 1, "a day result outside -1..1");
        // Day i has to be the month's date plus i days, which rules out gaps and repeated dates as
        // well as a wrong order.
        require(days[i].date == card.month().addDays(i), "a grid day out of date order");
    }
    const QList<TraderMarket>& markets = card.markets();
    require(markets.size() <= 4, "more than four markets");
    for (const TraderMarket& market : markets) {
        // An own card is held to more here: a symbol of blanks fails for it, while a published
        // card needs just a symbol that is not empty.
        require(!market.symbol.trimmed().isEmpty() || !card.isOwn(), "an own market without a symbol");
        require(!market.symbol.isEmpty(), "a market without a symbol");
        require(market.share >= 0 && market.share <= 1, "a market share outside 0..1");
    }
    if (const std::optional<QList<double>>& curve = card.curve()) {
        require(curve->size() >= 2, "a curve of fewer than two points");
        for (double point : *curve)
            require(point >= -1 && point <= 1, "a curve point outside -1..1");
    }
    require(isShare(card.automatedShare()) && isShare(card.buyShare()), "a share outside 0..1");
    require(card.style().has_value() == card.automatedShare().has_value(), "a style without a share, or none with one");
    const std::array<qint64, 24>& hours = card.hours();
    if (const std::optional<int> busiest = card.busiestHour()) {
        // The range has to hold before the next lines use the hour as an index into the 24 counts.
        require(*busiest >= 0 && *busiest <= 23, "a busiest hour outside the day");
        require(hours[std::size_t(*busiest)] >= 1, "a busiest hour without trades");
        // Ties go to the earliest hour: with 5 trades at both 9 and 14, 9 must be the answer,
        // since 14 would find an equal count before it.
        require(std::none_of(hours.begin(), hours.begin() + *busiest,
                             [&](qint64 count) { return count >= hours[std::size_t(*busiest)]; }),
                "an earlier hour as busy as the busiest");
        require(*std::max_element(hours.begin(), hours.end()) == hours[std::size_t(*busiest)],
                "a later hour busier than the busiest");
    } else {
        require(*std::max_element(hours.begin(), hours.end()) < 1, "no busiest hour although one had trades");
    }
    if (const std::optional<QDateTime> checked = card.checkedAt())
        require(checked->isValid(), "an invalid check time");
    if (card.balance())
        require(!card.balance()->currency.isEmpty(), "a balance without a currency");
    if (card.pnl())
        require(!card.pnl()->currency.isEmpty(), "a P&L without a currency");
    // The results are dropped; the calls are made so that an exception in one of these readers
    // surfaces for this input.
    card.trades();
    card.winners();
    card.losers();
    card.broker();
    card.bestStreak();
    card.currentStreak();

    const QList<TraderBadge> badges = card.badges(QDateTime::fromMSecsSinceEpoch(0), card.trades(), clock);
    require(badges.size() == 9, "not nine badges");
    // Earned badges come first as one block; the order within each block is not checked.
    require(std::is_partitioned(badges.begin(), badges.end(), [](const TraderBadge& b) { return b.earned; }),
            "an unearned badge before an earned one");
}

} // namespace

int traderCards(const std::uint8_t* data, std::size_t size)
{
    using namespace workspace;
    static const platform::ManualClock clock;
    Json value;
    try {
        value = models::decodeJson(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const models::JsonDecodeError&) {
        return 0;
    }
    const TraderCard card = TraderCard::published(value);
    readCard(card, clock);
    require(card.showsCurve() == (value.is_object() && value.contains("curve")), "the curve part without its key");
    if (TraderCard::readable(value)) {
        const QString month = models::textValue(value, "month");
        // A month text such as 2026-04 is cut into 2026 and 04 and compared as 1 April 2026, so a
        // readable card cannot silently fall back to another month.
        require(card.month() == QDate(month.left(4).toInt(), month.mid(5).toInt(), 1), "a readable card in another month");
    }
    // The same bytes as a history reply make an own card of the month of its
    // first trade's day.
    const models::Performance performance = models::Performance::fromJson(value);
    const QDate first = performance.trades().isEmpty()
                            ? QDate(2026, 4, 1)
                            : QDate::fromString(performance.trades().first().day, QStringLiteral("yyyy-MM-dd"));
    // A day that does not parse gives an invalid date, so the fixed day used for an empty history
    // steps in here too. The card is always built with a valid time, noon UTC.
    const TraderCard own(performance, QDateTime(first.isValid() ? first : QDate(2026, 4, 1), QTime(12, 0), Qt::UTC));
    readCard(own, clock);
    require(own.trades() == performance.trades().size(), "an own card that lost trades");
    return 0;
}

} // namespace velk::fuzz
