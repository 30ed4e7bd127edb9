/*
 * Works out one month's trading statistics from either of two sources: the trades of an own card,
 * or the map of a published one. The accessors ask which source the card has, so callers read both
 * kinds the same way. The costlier results are computed on first use and stored in the shared
 * cache, and some build on others: the streaks walk the day grid, the busiest hour reads the hour
 * counts, and the trading style follows from the automated share. The const accessors fill that
 * cache without a lock, so a card and its copies must stay on one thread.
 */
#include "workspace/core/trader_card/trader_card.h"

#include "workspace/core/models/models.h"
#include "workspace/core/platform/clock.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

namespace velk::workspace {

// What the card has computed so far. Held by pointer so that copies of one
// card share it and nothing is computed twice.
struct TraderCard::Cache {
    std::optional<QList<TraderDay>> days;
    std::optional<DayCounts> dayCounts;
    std::optional<QList<TraderMarket>> markets;
    std::optional<std::array<qint64, 24>> hours;
    // From here on the outer optional says whether the value was computed and the inner one
    // whether there is a value. With a single layer, a card without a busiest hour would be
    // counted again on each call.
    std::optional<std::optional<int>> busiestHour;
    std::optional<std::optional<QList<double>>> curve;
    std::optional<std::optional<double>> automatedShare;
    std::optional<std::optional<double>> buyShare;
    std::optional<std::optional<TraderCardBalance>> balance;
    std::optional<std::optional<TraderCardPnl>> pnl;
};

namespace {

// Times that a calendar can hold: 100,000,000 days either side of the epoch.
constexpr double cardTimeLimitMillis = 8'640'000'000'000'000.0;

// A missing share stays missing instead of becoming 0, while 1.7 becomes 1 and -0.2 becomes 0.
std::optional<double> clampedShare(std::optional<double> value)
{
    if (!value)
        return std::nullopt;
    return std::clamp(*value, 0.0, 1.0);
}

// An integer read the way a member would write it; none for anything else.
std::optional<qint64> wholeText(const QString& text)
{
    bool ok = false;
    // Blanks around the number are accepted and "03" reads as 3, but an empty text or "3.5" sets
    // ok to false and gives none.
    const qint64 value = text.trimmed().toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace

// The public constructor and published() both end here, which gives a new card its own empty
// cache. The accessors dereference _cache without a check, so it must be set.
TraderCard::TraderCard(std::optional<models::Performance> performance, Json map, QDate month)
    : _performance(std::move(performance)), _map(std::move(map)), _month(month), _cache(std::make_shared<Cache>())
{
}

// An own card carries an empty map, so the parts that exist in the map alone, such as the broker
// name, the balance and the P&L, come out as absent.
TraderCard::TraderCard(models::Performance performance, const QDateTime& time)
    : TraderCard(std::move(performance), Json::object(), QDate(time.date().year(), time.date().month(), 1))
{
}

TraderCard TraderCard::published(const Json& map)
{
    Json copy = models::object(map);
    // The month has to be read before the map is moved from. Folding both into the constructor
    // call would leave their order open, and the month might then be read from an emptied map.
    const QDate month = _monthOf(models::field(copy, "month"));
    return TraderCard(std::nullopt, std::move(copy), month);
}

bool TraderCard::readable(const Json& value)
{
    // This is stricter than _monthOf(): "2026-03" passes, while "2026-3" and "2026-14" are refused
    // here although _monthOf() would turn both into a date.
    static const QRegularExpression month(
        QRegularExpression::anchoredPattern(QStringLiteral("20[0-9]{2}-(0[1-9]|1[0-2])")));
    if (!value.is_object())
        return false;
    const Json& text = models::field(value, "month");
    if (!text.is_string() || !month.match(QString::fromStdString(text.get<std::string>())).hasMatch())
        return false;
    return models::field(value, "trades").is_number();
}

QString TraderCard::_key(const QDate& date)
{
    return QStringLiteral("%1-%2-%3")
        .arg(date.year())
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

QDate TraderCard::_monthOf(const Json& value)
{
    const QStringList pieces = models::textValue(value, QString()).split(QLatin1Char('-'));
    // A year that does not parse becomes 2000 and a month that does not parse becomes January.
    // Pieces after the second are ignored, so "2026-03-15" gives March 2026.
    qint64 year = wholeText(pieces.value(0)).value_or(2000);
    qint64 month = pieces.size() > 1 ? wholeText(pieces[1]).value_or(1) : 1;
    // Beyond these the calendar holds no date; the written year is kept as
    // far as it can be.
    year = std::clamp<qint64>(year, -1'000'000, 1'000'000);
    // With both values bounded, the month total stays below 24 million, so the sum cannot overflow
    // and the year still fits the int it is cast to at the end.
    month = std::clamp<qint64>(month, -12'000'000, 12'000'000);
    // Counting months from zero lets a month outside 1 to 12 roll over by plain division.
    // "2026-14" gives 24312 + 13 = 24325, which is year 2027 with remainder 1, so February 2027;
    // "2026-00" gives 24311, so December 2025.
    const qint64 total = year * 12 + (month - 1);
    qint64 y = total / 12;
    qint64 m = total % 12;
    // Division truncates toward zero, so a negative total leaves a negative remainder. For "0-0"
    // the total is -1, giving year 0 and remainder -1; the correction makes that December of the
    // year before.
    if (m < 0) {
        m += 12;
        y -= 1;
    }
    // The written years count through a year 0; the calendar has none and
    // calls the year before 1 the year -1.
    if (y <= 0)
        y -= 1;
    return QDate(int(y), int(m) + 1, 1);
}

qint64 TraderCard::_count(const char* key) const
{
    // A count that is missing or cannot be read as a whole number shows as 0, so callers cannot
    // tell it from a real zero.
    return models::whole(_map, key).value_or(0);
}

std::optional<double> TraderCard::_share(const char* key) const
{
    return clampedShare(models::number(_map, key));
}

// ---- Values read on each call ---------------------------------------------

qint64 TraderCard::trades() const
{
    // The figures of a published card are taken as sent and are not checked against each other, so
    // wins, losses and the day grid need not add up to this count.
    return _performance ? _performance->trades().size() : _count("trades");
}

qint64 TraderCard::winners() const
{
    return _performance ? _performance->winners().size() : _count("wins");
}

qint64 TraderCard::losers() const
{
    return _performance ? _performance->losers().size() : _count("losses");
}

std::optional<double> TraderCard::winRate() const
{
    // This is a percentage, as the threshold of 60 in badges() expects, and a published value is
    // passed on without the clamping that the shares get.
    return _performance ? _performance->winRate() : models::number(_map, "winRate");
}

std::optional<double> TraderCard::profitFactor() const
{
    return _performance ? _performance->profitFactor() : models::number(_map, "profitFactor");
}

std::optional<double> TraderCard::payoff() const
{
    return _performance ? _performance->payoff() : models::number(_map, "payoff");
}

QString TraderCard::broker() const
{
    return models::textValue(_map, "broker", QString());
}

bool TraderCard::real() const
{
    return models::isText(models::field(_map, "account"), "real");
}

std::optional<QDateTime> TraderCard::checkedAt() const
{
    const std::optional<double> millis = models::number(_map, "checkedAt");
    // The range is checked before the cast, because converting a double that qint64 cannot hold is
    // undefined. A zero or negative time counts as not checked at all.
    if (!millis || *millis <= 0 || *millis > cardTimeLimitMillis)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(std::trunc(*millis))).toLocalTime();
}

std::optional<QString> TraderCard::style() const
{
    // The upper limit belongs to the bots and the lower one to manual trading: 4 automated trades
    // of 5 give 0.8 and "Bot trader", 1 of 5 gives 0.2 and "Manual trader".
    const std::optional<double> share = automatedShare();
    if (!share)
        return std::nullopt;
    if (*share >= 0.8)
        return QStringLiteral("Bot trader");
    if (*share > 0.2)
        return QStringLiteral("Bot and manual");
    return QStringLiteral("Manual trader");
}

bool TraderCard::showsMarkets() const
{
    // For a published card an empty list is enough to show the section; what counts is that a list
    // was sent.
    return isOwn() || models::field(_map, "markets").is_array();
}

bool TraderCard::showsCurve() const
{
    // The key alone decides here, whatever its value. curve() can still give none, for example for
    // a list with a single point, so a caller has to test both.
    return isOwn() || _map.contains("curve");
}

bool TraderCard::showsActivity() const
{
    return isOwn() || models::field(_map, "days").is_array();
}

// ---- Day grid and streaks ---------------------------------------------------

const QList<TraderDay>& TraderCard::days() const
{
    // The returned reference points into the shared cache and stays valid while some copy of this
    // card is alive.
    if (!_cache->days)
        _cache->days = isOwn() ? _days() : _velkDays();
    return *_cache->days;
}

// The grid has one entry for each day of the month, with or without trades, so the entry at index
// i is day i + 1.
QList<TraderDay> TraderCard::_days() const
{
    QList<TraderDay> grid;
    const int count = _month.daysInMonth();
    grid.reserve(count);
    for (int d = 1; d <= count; ++d) {
        const QDate date(_month.year(), _month.month(), d);
        const models::TradeRefs trades = _performance->tradesOn(_key(date));
        TraderDay day{date, trades.size(), 0};
        // An empty net means the day has no sum to judge. It starts empty without trades and at 0
        // otherwise, so results of 50 and -20 sum to 30 and make the day green.
        std::optional<double> net = trades.isEmpty() ? std::nullopt : std::optional<double>(0.0);
        for (const models::Trade& trade : trades) {
            const std::optional<double> result = trade.netResult();
            if (!result) {
                // One trade without a net result makes the whole day neutral, though its trade
                // count stays. The loop must stop here, since adding to an emptied optional is
                // undefined.
                net.reset();
                break;
            }
            *net += *result;
        }
        if (net)
            day.result = *net > 0 ? 1 : *net < 0 ? -1 : 0;
        grid.append(day);
    }
    return grid;
}

QList<TraderDay> TraderCard::_velkDays() const
{
    const Json& list = models::field(_map, "days");
    if (!list.is_array())
        return {};
    QList<TraderDay> grid;
    const int count = _month.daysInMonth();
    grid.reserve(count);
    for (int d = 1; d <= count; ++d) {
        // Stands in for elements the list does not have, and is static so that the references
        // below can bind to it. With [[3,1],[2,-1]] day 1 has 3 trades and is green, day 2 has 2
        // and is red, and the remaining days are empty.
        static const Json none;
        const Json& element = std::size_t(d - 1) < list.size() ? list[std::size_t(d - 1)] : none;
        const Json entry = element.is_array() ? element : Json::array();
        const Json& first = entry.size() > 0 ? entry[0] : none;
        const Json& second = entry.size() > 1 ? entry[1] : none;
        const qint64 result = models::whole(second).value_or(0);
        // The sent result is reduced to its sign, so 5 counts as 1 and -3 as -1, which the tests
        // for exactly 1 or -1 in dayCounts() and _streak() rely on.
        grid.append(TraderDay{QDate(_month.year(), _month.month(), d), models::whole(first).value_or(0),
                              result >= 1 ? 1 : result < 0 ? -1 : 0});
    }
    return grid;
}

// Days without trades are skipped and neither extend nor break a streak, so a weekend does no
// harm. A traded day that is not green ends it. Green, no trades, green, zero net, green gives a
// best of 2 and a current streak of 1.
void TraderCard::_streak(const QList<TraderDay>& days, qint64& best, qint64& current)
{
    best = 0;
    current = 0;
    for (const TraderDay& day : days) {
        if (day.trades <= 0)
            continue;
        current = day.result == 1 ? current + 1 : 0;
        best = std::max(best, current);
    }
}

const TraderCard::DayCounts& TraderCard::dayCounts() const
{
    if (!_cache->dayCounts) {
        DayCounts counts;
        if (isOwn()) {
            for (const TraderDay& day : days()) {
                counts.trading += day.trades > 0;
                counts.green += day.result == 1;
                counts.red += day.result == -1;
            }
            _streak(days(), counts.best, counts.current);
        } else {
            // The values are assigned by position, so their order must follow the fields of
            // DayCounts. All have the same type, and a swapped pair would still compile.
            counts = {_count("tradingDays"), _count("greenDays"), _count("redDays"), _count("bestStreak"),
                      _count("currentStreak")};
        }
        _cache->dayCounts = counts;
    }
    return *_cache->dayCounts;
}

qint64 TraderCard::tradingDays() const { return dayCounts().trading; }
qint64 TraderCard::greenDays() const { return dayCounts().green; }
qint64 TraderCard::redDays() const { return dayCounts().red; }
qint64 TraderCard::bestStreak() const { return dayCounts().best; }
qint64 TraderCard::currentStreak() const { return dayCounts().current; }

// ---- Markets ----------------------------------------------------------------

const QList<TraderMarket>& TraderCard::markets() const
{
    if (!_cache->markets)
        _cache->markets = isOwn() ? _markets() : _publishedMarkets();
    return *_cache->markets;
}

QList<TraderMarket> TraderCard::_markets() const
{
    struct Group {
        QString symbol;
        qint64 trades = 0;
        qint64 won = 0;
        bool complete = true;
    };
    QList<Group> groups;
    QHash<QString, qsizetype> index;
    const QList<models::Trade>& all = _performance->trades();
    for (const models::Trade& trade : all) {
        // Trades without a symbol form no group but still count in the total the shares are
        // divided by, so the shares can add up to less than 1.
        const QString symbol = trade.symbol.trimmed();
        if (symbol.isEmpty())
            continue;
        auto found = index.constFind(symbol);
        // The index keeps positions and not pointers, because appending may move the groups in
        // memory. The position is taken from the size before the append, which makes it that of
        // the new group.
        if (found == index.constEnd())
            found = index.insert(symbol, groups.size()), groups.append(Group{symbol});
        Group& group = groups[*found];
        ++group.trades;
        const std::optional<double> net = trade.netResult();
        // One trade with an unknown net result leaves the market without a win rate; otherwise
        // that trade would silently count as not won.
        group.complete = group.complete && net.has_value();
        group.won += net && *net > 0;
    }
    // Being stable, the sort keeps markets with equal trade counts in the order of their first
    // trade in the list, so the cut to four gives the same result each time.
    std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.trades > b.trades; });
    QList<TraderMarket> markets;
    for (const Group& group : groups) {
        if (markets.size() == 4)
            break;
        // With 6 of the month's 10 trades, 3 of them won, the share is 0.6 and the win rate 50.
        // Neither divisor can be zero, as a group exists only once a trade was put in it.
        markets.append(TraderMarket{group.symbol, group.trades, double(group.trades) / double(all.size()),
                                    group.complete ? std::optional<double>(double(group.won) / double(group.trades) * 100)
                                                   : std::nullopt});
    }
    return markets;
}

QList<TraderMarket> TraderCard::_publishedMarkets() const
{
    const models::JsonList maps = models::objects(_map, "markets");
    QList<TraderMarket> markets;
    // The limit applies to the entries read, before those without a symbol are dropped, and the
    // order is kept as sent.
    for (std::size_t i = 0; i < std::min<std::size_t>(maps.size(), 4); ++i) {
        const Json& market = maps[i];
        const QString symbol = models::textValue(market, "symbol", QString());
        if (symbol.isEmpty())
            continue;
        markets.append(TraderMarket{symbol, models::whole(market, "trades").value_or(0),
                                    clampedShare(models::number(market, "share")).value_or(0),
                                    models::number(market, "winRate")});
    }
    return markets;
}

// ---- Hours ------------------------------------------------------------------

std::optional<int> closeHour(const QString& closedAt)
{
    // Digits are ASCII only: a close time in other scripts' digits is not a
    // time the service writes.
    static const QRegularExpression clock(QStringLiteral("[T ]([0-9]{2}):[0-9]{2}"));
    // The hour is taken as written, without any time zone conversion: "2026-03-05T14:30:00+07:00"
    // gives 14.
    const QRegularExpressionMatch match = clock.match(closedAt);
    if (!match.hasMatch())
        return std::nullopt;
    const int hour = match.capturedView(1).toInt();
    // The pattern lets 24 to 99 through, and _hours() uses the result as an index into 24
    // counters.
    return hour <= 23 ? std::optional<int>(hour) : std::nullopt;
}

const std::array<qint64, 24>& TraderCard::hours() const
{
    if (!_cache->hours)
        _cache->hours = _hours();
    return *_cache->hours;
}

std::array<qint64, 24> TraderCard::_hours() const
{
    std::array<qint64, 24> counts{};
    if (isOwn()) {
        for (const models::Trade& trade : _performance->trades()) {
            // A trade whose close time has no readable hour is left out, so the counters may add
            // up to less than trades().
            if (const std::optional<int> hour = closeHour(trade.closedAt))
                ++counts[std::size_t(*hour)];
        }
        return counts;
    }
    const Json& list = models::field(_map, "hours");
    if (list.is_array()) {
        // A shorter list leaves the later hours at 0, and elements beyond the 24th are ignored.
        for (std::size_t i = 0; i < std::min<std::size_t>(list.size(), 24); ++i)
            counts[i] = models::whole(list[i]).value_or(0);
    }
    return counts;
}

std::optional<int> TraderCard::busiestHour() const
{
    if (!_cache->busiestHour) {
        const std::array<qint64, 24>& counts = hours();
        int best = 0;
        for (int hour = 1; hour < 24; ++hour) {
            // The strict comparison lets the earliest hour win a tie: with 3 trades each at 9 and
            // 14 the result is 9.
            if (counts[std::size_t(hour)] > counts[std::size_t(best)])
                best = hour;
        }
        // If all hours are 0, best is still 0, so the count is tested to keep midnight from being
        // reported. The expression has the type optional<int>, so even an empty result fills the
        // outer optional; a bare nullopt would clear it, and the dereference below needs it
        // filled.
        _cache->busiestHour = counts[std::size_t(best)] >= 1 ? std::optional<int>(best) : std::nullopt;
    }
    return *_cache->busiestHour;
}

// ---- Curve and shares -------------------------------------------------------

const std::optional<QList<double>>& TraderCard::curve() const
{
    if (!_cache->curve)
        _cache->curve = _curve();
    return *_cache->curve;
}

std::optional<QList<double>> TraderCard::_curve() const
{
    if (isOwn()) {
        std::optional<QList<double>> points = models::realizedCurve(_performance->trades());
        if (!points || points->size() < 2)
            return std::nullopt;
        // Dividing by the largest absolute value keeps the shape of the curve and hides the
        // amounts: 50, -100, 200 becomes 0.25, -0.5, 1.
        double scale = 0;
        for (double point : std::as_const(*points))
            scale = std::max(scale, std::abs(point));
        // A curve that is zero throughout would lead to a division by zero, and an infinite scale
        // would flatten the finite points to 0.
        if (scale == 0 || !std::isfinite(scale))
            return std::nullopt;
        for (double& point : *points)
            point /= scale;
        return points;
    }
    const Json& list = models::field(_map, "curve");
    if (!list.is_array() || list.size() < 2)
        return std::nullopt;
    QList<double> points;
    points.reserve(qsizetype(list.size()));
    // An unreadable element becomes 0 instead of being dropped, so the later points keep their
    // positions: 0.5, null, 3 reads as 0.5, 0, 1.
    for (const Json& element : list)
        points.append(std::clamp(models::number(element).value_or(0.0), -1.0, 1.0));
    return points;
}

std::optional<double> TraderCard::automatedShare() const
{
    if (!_cache->automatedShare) {
        if (isOwn()) {
            qint64 carried = 0, automated = 0;
            for (const models::Trade& trade : _performance->trades()) {
                // Trades without this value are left out of both counts. If 5 of 10 trades carry
                // it and 4 of those are automated, the share is 0.8 and not 0.4.
                if (!trade.magic)
                    continue;
                ++carried;
                automated += trade.automated();
            }
            _cache->automatedShare =
                carried ? std::optional<double>(double(automated) / double(carried)) : std::nullopt;
        } else {
            _cache->automatedShare = _share("automatedShare");
        }
    }
    return *_cache->automatedShare;
}

std::optional<double> TraderCard::buyShare() const
{
    if (!_cache->buyShare) {
        if (isOwn()) {
            qint64 sided = 0, buys = 0;
            for (const models::Trade& trade : _performance->trades()) {
                // The first letter decides, in either case. An empty side gives a null character,
                // which matches neither letter, so buy, BUY, sell and a blank side give 2 of 3.
                const QChar first = trade.side.isEmpty() ? QChar() : trade.side.front().toLower();
                if (first != QLatin1Char('b') && first != QLatin1Char('s'))
                    continue;
                ++sided;
                buys += first == QLatin1Char('b');
            }
            _cache->buyShare = sided ? std::optional<double>(double(buys) / double(sided)) : std::nullopt;
        } else {
            _cache->buyShare = _share("buyShare");
        }
    }
    return *_cache->buyShare;
}

// ---- Published account parts ------------------------------------------------

const std::optional<TraderCardBalance>& TraderCard::balance() const
{
    if (!_cache->balance) {
        const Json& map = models::field(_map, "balance");
        const std::optional<double> amount = models::number(map, "balance");
        // The amount is required and a map with equity alone gives none, while a missing equity
        // just stays empty.
        _cache->balance = map.is_object() && amount
                              ? std::optional<TraderCardBalance>(TraderCardBalance{
                                    *amount, models::number(map, "equity"),
                                    models::textValue(map, "currency", QStringLiteral("USD"))})
                              : std::nullopt;
    }
    return *_cache->balance;
}

const std::optional<TraderCardPnl>& TraderCard::pnl() const
{
    if (!_cache->pnl) {
        const Json& map = models::field(_map, "pnl");
        // Unlike the balance, any map will do here, even one in which both figures are missing, so
        // callers must test each figure.
        _cache->pnl = map.is_object() ? std::optional<TraderCardPnl>(TraderCardPnl{
                                            models::number(map, "month"), models::number(map, "today"),
                                            models::textValue(map, "currency", QStringLiteral("USD"))})
                                      : std::nullopt;
    }
    return *_cache->pnl;
}

// ---- Badges -----------------------------------------------------------------

QList<TraderBadge> TraderCard::badges(const std::optional<QDateTime>& joinedAt, qint64 posts,
                                      const platform::Clock& clock) const
{
    const qint64 count = trades();
    // A rate or factor the card does not have counts as 0 and leaves the badges that depend on it
    // unearned.
    const double rate = winRate().value_or(0);
    const double factor = profitFactor().value_or(0);
    bool veteran = false;
    if (joinedAt && joinedAt->isValid()) {
        // Whole days, truncated toward zero: 181 days and 23 hours is 181.
        const qint64 elapsed = clock.nowMillis() - joinedAt->toMSecsSinceEpoch();
        // A join time ahead of the clock gives a negative age, which leaves the badge unearned.
        veteran = elapsed / 86'400'000 >= 182;
    }
    // The row order is the display order within the earned and the unearned group. Limits are
    // inclusive: 10 trades at a rate of 60 earn "sharp", 9 trades at 90 do not.
    const QList<TraderBadge> table = {
        {QStringLiteral("member"), QStringLiteral("Approved trader"), QStringLiteral("Approved as a Velk member"), true},
        {QStringLiteral("first"), QStringLiteral("On the board"), QStringLiteral("Close a trade this month"), count >= 1},
        {QStringLiteral("active"), QStringLiteral("Active trader"), QStringLiteral("20 closed trades in a month"),
         count >= 20},
        {QStringLiteral("sharp"), QStringLiteral("Sharp shooter"), QStringLiteral("Win 60% or more of 10+ trades"),
         count >= 10 && rate >= 60},
        {QStringLiteral("edge"), QStringLiteral("Edge"), QStringLiteral("Profit factor of 1.5 or more over 10+ trades"),
         count >= 10 && factor >= 1.5},
        {QStringLiteral("streak"), QStringLiteral("Green streak"), QStringLiteral("Three winning days in a row"),
         bestStreak() >= 3},
        {QStringLiteral("steady"), QStringLiteral("Steady hands"), QStringLiteral("Trade on 10 days in a month"),
         tradingDays() >= 10},
        {QStringLiteral("voice"), QStringLiteral("Community voice"), QStringLiteral("Share a post in the Quenzar Feed"),
         posts >= 1},
        {QStringLiteral("veteran"), QStringLiteral("Velk veteran"), QStringLiteral("A member for six months"), veteran},
    };
    QList<TraderBadge> ordered;
    ordered.reserve(table.size());
    // Two passes with opposite tests take each badge exactly once and keep the table order inside
    // both groups.
    std::copy_if(table.begin(), table.end(), std::back_inserter(ordered), [](const TraderBadge& b) { return b.earned; });
    std::copy_if(table.begin(), table.end(), std::back_inserter(ordered), [](const TraderBadge& b) { return !b.earned; });
    return ordered;
}

} // namespace velk::workspace
