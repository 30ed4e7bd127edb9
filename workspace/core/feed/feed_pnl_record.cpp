/*
 * Turns the decoded map of a trading result into a checked `FeedPnl` and builds the card's texts
 * from it. `FeedPnl::of` is the gate: it refuses a map without a known period or an outcome, so
 * the text methods test `period` and `result` against fixed words without an error path. Optional
 * values stay empty when the map lacks them, and the texts then leave that part out or use a word
 * instead. Texts that depend on today take the clock as a parameter, so one record can read
 * differently on another day.
 */
#include "workspace/core/feed/feed_pnl_record.h"

#include "workspace/core/feed/feed_trade_record.h"
#include "workspace/core/models/broker_time.h"
#include "workspace/core/models/models.h"
#include "workspace/core/models/rounding.h"
#include "workspace/core/platform/clock.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace velk::workspace {

namespace {

// Month names and day patterns are English, as every other text of the feed.
const QLocale& pnlEnglish()
{
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    return english;
}

// A day of the form YYYY-MM-DD, else "".
QString pnlDay(const Json& map, std::string_view key)
{
    // Anchoring makes the whole text match, so a day followed by a time is refused. Only the shape
    // is tested here; `pnlDate` finds out whether the date exists.
    static const QRegularExpression day(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{4}-[0-9]{2}-[0-9]{2}")));
    const QString text = models::textValue(map, key, QString());
    return day.match(text).hasMatch() ? text : QString();
}

// The date of a kept day; an impossible one (2024-02-30) counts as none.
QDate pnlDate(const QString& day)
{
    return day.isEmpty() ? QDate() : QDate::fromString(day, u"yyyy-MM-dd");
}

// A count that can't be read becomes 0 and a negative one is raised to 0, so -3 trades reads as 0
// and `winShare` never divides by it.
qint64 pnlCount(const Json& map, std::string_view key)
{
    return std::max<qint64>(0, models::whole(map, key).value_or(0));
}

} // namespace

const std::vector<std::pair<QString, QString>>& feedPnlPeriods()
{
    static const std::vector<std::pair<QString, QString>> periods{
        {QStringLiteral("day"), QStringLiteral("Today")},
        {QStringLiteral("month"), QStringLiteral("This month")},
        {QStringLiteral("all"), QStringLiteral("All time")},
    };
    return periods;
}

// ---- FeedPnl -------------------------------------------------------------------

std::optional<FeedPnl> FeedPnl::of(const Json& value, const QString& broker)
{
    if (!value.is_object())
        return std::nullopt;
    const Json map = models::object(value);
    FeedPnl pnl;
    pnl.period = models::textValue(map, "period", QString());
    const auto& periods = feedPnlPeriods();
    if (std::none_of(periods.begin(), periods.end(), [&](const auto& entry) { return entry.first == pnl.period; }))
        return std::nullopt;
    // Read before the result, because the sign of the amount stands in for a missing or unknown
    // result.
    pnl.net = models::number(map, "net");
    const QString result = models::textValue(map, "result", QString());
    // A known result word wins over the sign of `net`; the two are not compared.
    if (result == u"profit" || result == u"loss" || result == u"even") {
        pnl.result = result;
    } else if (pnl.net) {
        // For example, a net of -12.5 without a result word gives "loss", and exactly 0 gives
        // "even".
        pnl.result = *pnl.net > 0 ? QStringLiteral("profit") : *pnl.net < 0 ? QStringLiteral("loss") : QStringLiteral("even");
    } else {
        return std::nullopt;
    }
    pnl.fromDay = pnlDay(map, "fromDay");
    pnl.throughDay = pnlDay(map, "throughDay");
    pnl.trades = pnlCount(map, "trades");
    pnl.wins = pnlCount(map, "wins");
    pnl.losses = pnlCount(map, "losses");
    pnl.winRate = models::number(map, "winRate");
    pnl.profitFactor = models::number(map, "profitFactor");
    pnl.currency = models::textValue(map, "currency", QString());
    const QString account = models::textValue(map, "account", QString());
    // Any other account word leaves `real` empty, which `seal` shows by naming no account kind.
    if (account == u"real")
        pnl.real = true;
    else if (account == u"demo")
        pnl.real = false;
    // The key's presence decides, not its content: a map that holds `broker` with an empty text
    // keeps it empty, and the argument is not used.
    pnl.broker = map.contains("broker") ? models::textValue(map, "broker", QString()) : broker;
    pnl.checkedAt = models::whole(map, "checkedAt").value_or(0);
    return pnl;
}

FeedPnl FeedPnl::withAmount(bool shown) const
{
    if (shown)
        return *this;
    // `result` stays in the copy, so `summary` and `standing` still tell profit from loss in words
    // once the figure is gone.
    FeedPnl copy = *this;
    copy.net.reset();
    copy.currency.clear();
    return copy;
}

std::optional<double> FeedPnl::winShare() const
{
    // Passed on as received, even outside 0 to 100; `feedPnlShare` does the clamping when the text
    // is made.
    if (winRate)
        return winRate;
    // Guards the division: without trades there is no share, rather than 0%. With 1 win in 3
    // trades the result is 33.33.
    if (trades >= 1)
        return double(wins) / double(trades) * 100;
    return std::nullopt;
}

QString FeedPnl::summary() const
{
    QStringList parts;
    if (net) {
        parts << feedPnlAmount(*net, currency);
    } else {
        parts << (result == u"profit" ? QStringLiteral("Profit") : result == u"loss" ? QStringLiteral("Loss") : QStringLiteral("Flat"));
    }
    parts << (trades == 1 ? QStringLiteral("1 trade") : QString(QString::number(trades) + QStringLiteral(" trades")));
    if (const std::optional<double> share = winShare())
        parts << feedPnlShare(*share) + QStringLiteral(" won");
    return parts.join(feedDot);
}

QString FeedPnl::standing() const
{
    if (net)
        return feedPnlAmount(*net, currency);
    return result == u"profit" ? QStringLiteral("PROFIT") : result == u"loss" ? QStringLiteral("LOSS") : QStringLiteral("FLAT");
}

QString FeedPnl::headline(const platform::Clock& clock) const
{
    // The start day names the period; the end day is used only when the start is empty. A start
    // day that is well formed but impossible does not fall back to it.
    const QString dayText = fromDay.isEmpty() ? throughDay : fromDay;
    const QDate day = pnlDate(dayText);
    if (period == u"day") {
        if (!day.isValid())
            return QStringLiteral("One day");
        // Both sides are compared as text, so this relies on the clock's broker day being written
        // as YYYY-MM-DD too.
        if (dayText == models::cambodiaDate(clock.now()))
            return QStringLiteral("Today, ") + pnlEnglish().toString(day, u"d MMM");
        return pnlEnglish().toString(day, u"d MMM yyyy");
    }
    if (period == u"month")
        return day.isValid() ? pnlEnglish().toString(day, u"MMMM yyyy") : QStringLiteral("One month");
    return QStringLiteral("All time");
}

QString FeedPnl::through() const
{
    // A single day needs no end, since `headline` already names it.
    const QDate day = pnlDate(throughDay);
    if (!day.isValid() || period == u"day")
        return {};
    if (period == u"all")
        return QStringLiteral("through ") + pnlEnglish().toString(day, u"d MMM yyyy");
    // A month that has reached its last day is complete and gets no end date: 29 Feb 2024 gives
    // nothing, while 28 Feb 2024 gives "through 28 Feb".
    if (day.day() >= day.daysInMonth())
        return {};
    return QStringLiteral("through ") + pnlEnglish().toString(day, u"d MMM");
}

QString FeedPnl::asOf(const platform::Clock& clock) const
{
    // `of` stores 0 when the time is missing, so 0 and below mean that no reading time is known.
    if (checkedAt < 1)
        return {};
    const QDateTime reading = models::cambodiaFromMillis(double(checkedAt));
    if (!reading.isValid())
        return {};
    const QDateTime now = models::cambodiaNow(clock);
    const QString time = pnlEnglish().toString(reading.time(), u"HH:mm");
    if (reading.date() == now.date())
        return QStringLiteral("As of ") + time;
    // The year appears only when it differs from the clock's current year, both taken in broker
    // time.
    const QString date = pnlEnglish().toString(reading.date(), reading.date().year() == now.date().year() ? u"d MMM" : u"d MMM yyyy");
    return QStringLiteral("As of ") + date + QStringLiteral(", ") + time;
}

QString FeedPnl::seal() const
{
    QStringList parts{QStringLiteral("Verified by Quenzar Velk")};
    if (!broker.isEmpty())
        parts << broker;
    if (real)
        parts << (*real ? QStringLiteral("Real account") : QStringLiteral("Demo account"));
    return parts.join(feedDot);
}

// ---- Formats -------------------------------------------------------------------

QString feedPnlShare(double percent)
{
    // Rounding comes before the ending is tested, so 49.97 becomes "50.0" and then "50%". A share
    // of 120 is held to "100%".
    QString text = feedFixed(std::clamp(percent, 0.0, 100.0), 1);
    if (text.endsWith(QStringLiteral(".0")))
        text.chop(2);
    return text + u'%';
}

QString feedPnlAmount(double amount, const QString& currency)
{
    // The sign is written by hand because the number is formatted from its absolute value: -1234.5
    // with USD gives "-1,234.50 USD", and zero carries no sign.
    const QString sign = amount > 0 ? QStringLiteral("+") : amount < 0 ? QStringLiteral("-") : QString();
    QString text = sign + pnlEnglish().toString(models::roundHalfAwayFromZero(std::abs(amount), 2), 'f', 2);
    if (!currency.isEmpty())
        text += u' ' + currency;
    return text;
}

QString feedPnlFactor(double factor)
{
    // The magnitude picks the number of decimals, so -12.34 gets one decimal just as 12.34 does.
    const double size = std::abs(factor);
    return feedFixed(factor, size >= 100 ? 0 : size >= 10 ? 1 : 2);
}

} // namespace velk::workspace
