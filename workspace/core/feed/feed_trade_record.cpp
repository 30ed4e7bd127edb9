/*
 * Turns a post's raw trade object into a checked FeedTrade and formats its figures as short texts.
 * FeedTrade::of is the gate: it refuses an object without a known state, a known side and a
 * positive entry price, and leaves other unusable values absent or at their defaults. The format
 * functions are independent of the record and of each other's state. Fixed-point figures go
 * through feedFixed, so they share one rounding rule and one text for values that are not finite.
 */
#include "workspace/core/feed/feed_trade_record.h"

#include "workspace/core/models/models.h"
#include "workspace/core/models/rounding.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace velk::workspace {

namespace {

// A price is kept only when it is a number above 0.
std::optional<double> tradePrice(const Json& map, std::string_view key)
{
    const std::optional<double> value = models::number(map, key);
    // NaN fails this comparison too, so it counts as absent like zero and negative prices.
    return value && *value > 0 ? value : std::nullopt;
}

QString tradeText(const Json& map, std::string_view key)
{
    return models::textValue(map, key, QString());
}

// The sign of a signed figure: none when its text reads back as zero.
QString signOf(double value, double rounded)
{
    // `rounded` must use the same number of decimals as the printed text. For -0.001 at two
    // decimals it is 0, so the text is "0.00" without a minus.
    if (rounded == 0)
        return {};
    return value > 0 ? QStringLiteral("+") : QStringLiteral("-");
}

} // namespace

QString feedFixed(double value, int decimals)
{
    if (!std::isfinite(value))
        return models::noText;
    return QString::number(models::roundHalfAwayFromZero(value, decimals), 'f', decimals);
}

// ---- FeedTrade ---------------------------------------------------------------

std::optional<FeedTrade> FeedTrade::of(const Json& value)
{
    if (!value.is_object())
        return std::nullopt;
    const Json map = models::object(value);
    const QString state = tradeText(map, "state");
    const QString side = tradeText(map, "side");
    // Both words must match exactly, because the two booleans below would otherwise read any
    // unknown state as closed and any unknown side as a sell.
    if ((state != u"open" && state != u"closed") || (side != u"buy" && side != u"sell"))
        return std::nullopt;
    const std::optional<double> entry = tradePrice(map, "open");
    // shownMove divides by the entry, so a record without one above 0 is never made.
    if (!entry)
        return std::nullopt;
    FeedTrade trade;
    trade.open = state == u"open";
    trade.linked = models::isTrue(map, "linked");
    trade.buy = side == u"buy";
    trade.symbol = tradeText(map, "symbol");
    trade.entry = *entry;
    trade.stop = tradePrice(map, "stop");
    trade.target = tradePrice(map, "target");
    trade.price = tradePrice(map, "price");
    trade.close = tradePrice(map, "close");
    const QString result = tradeText(map, "result");
    // An unknown result word leaves the field empty but does not reject the trade.
    if (result == u"win" || result == u"loss" || result == u"even")
        trade.result = result;
    trade.move = models::number(map, "move");
    trade.r = models::number(map, "r");
    trade.heldSeconds = models::whole(map, "heldSeconds");
    trade.net = models::number(map, "net");
    trade.currency = tradeText(map, "currency");
    trade.real = tradeText(map, "account") != u"demo";
    trade.broker = tradeText(map, "broker");
    trade.checkedAt = models::whole(map, "checkedAt").value_or(0);
    trade.stale = models::isTrue(map, "stale");
    return trade;
}

std::optional<double> FeedTrade::shownMove() const
{
    if (move)
        return move;
    // Only the price that fits the state is used: an open trade ignores `close`, a closed one
    // ignores `price`.
    const std::optional<double> reference = open ? price : close;
    if (!reference)
        return std::nullopt;
    // A sell gains when the price falls: entry 200 and reference 190 give a change of 10, which is
    // 5 percent.
    const double change = buy ? *reference - entry : entry - *reference;
    return change / entry * 100;
}

QString FeedTrade::seal() const
{
    QStringList parts{QStringLiteral("Verified by Quenzar Velk")};
    if (!broker.isEmpty())
        parts << broker;
    parts << (real ? QStringLiteral("Real account") : QStringLiteral("Demo account"));
    return parts.join(feedDot);
}

// ---- Formats -----------------------------------------------------------------

QString feedMove(double percent)
{
    const double size = std::abs(percent);
    // The decimals follow the size before rounding, so 9.996 keeps two and reads "+10.00%", while
    // 10 reads "+10.0%".
    const int decimals = size >= 10 ? 1 : 2;
    return signOf(percent, models::roundHalfAwayFromZero(size, decimals)) + feedFixed(size, decimals) + u'%';
}

QString feedMarketOf(const QString& symbol)
{
    // Case-sensitive and ASCII only: "xauusd" has no match and is upper-cased whole.
    static const QRegularExpression market(QStringLiteral("^[A-Z0-9]{3,12}"));
    // The match needs at least three characters and stops at the first one outside the set:
    // "US30.cash" gives "US30", but "EU" is too short and comes back whole. A run longer than 12
    // is cut there.
    const QRegularExpressionMatch match = market.match(symbol);
    return match.hasMatch() ? match.captured(0) : symbol.toUpper();
}

QString feedAmount(double amount, const QString& currency)
{
    // The sign comes from the raw amount and the digits from its absolute value, so a negative
    // amount does not get two minus signs. Unlike signOf, this keeps the sign of an amount that
    // rounds to zero.
    QString text = (amount > 0 ? QStringLiteral("+") : amount < 0 ? QStringLiteral("-") : QString())
        + feedFixed(std::abs(amount), 2);
    if (!currency.isEmpty())
        text += u' ' + currency;
    return text;
}

QString feedPrice(double price)
{
    const double size = std::abs(price);
    const int decimals = size >= 1000 ? 2 : size >= 10 ? 3 : 5;
    QString text = feedFixed(price, decimals);
    // Without a point there are no decimals to trim, as in the text for a value that is not
    // finite. The loop halts at the point, so zeros of the whole part survive: "150.000" becomes
    // "150." and then "150".
    if (text.contains(u'.')) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    return text;
}

QString feedHeld(qint64 seconds)
{
    if (seconds < 60)
        return QString::number(std::max<qint64>(seconds, 0)) + u's';
    const qint64 minutes = seconds / 60;
    if (minutes < 60)
        return QString::number(minutes) + u'm';
    const qint64 hours = seconds / 3600;
    if (hours < 24) {
        // `minutes` counts the whole duration, so the remainder is taken: 3660 seconds are 61
        // minutes, giving "1h 1m".
        const qint64 rest = minutes % 60;
        if (rest == 0)
            return QString::number(hours) + u'h';
        return QString::number(hours) + QStringLiteral("h ") + QString::number(rest) + u'm';
    }
    const qint64 days = seconds / 86400;
    // Minutes are dropped from one day on: 90000 seconds are 25 hours, giving "1d 1h".
    const qint64 rest = hours % 24;
    if (rest == 0)
        return QString::number(days) + u'd';
    return QString::number(days) + QStringLiteral("d ") + QString::number(rest) + u'h';
}

QString feedMultiple(double r)
{
    const double size = std::abs(r);
    // Chosen before rounding, so 9.96 keeps one decimal and reads "+10.0R", while 10 reads "+10R".
    const int decimals = size < 10 ? 1 : 0;
    return signOf(r, models::roundHalfAwayFromZero(size, decimals)) + feedFixed(size, decimals) + u'R';
}

QString feedSince(qint64 checkedAt, qint64 nowMillis)
{
    const QString unknown = QStringLiteral("a while ago");
    if (checkedAt <= 0)
        return unknown;
    const qint64 age = nowMillis - checkedAt;
    if (age < 0)
        return unknown;
    // The first step ends at 90 seconds, not 60. From there the division by a minute gives at
    // least 1, so "0 min ago" cannot appear.
    if (age < 90'000)
        return QStringLiteral("a moment ago");
    if (age < 3'600'000)
        return QString::number(age / 60'000) + QStringLiteral(" min ago");
    if (age < 86'400'000)
        return QString::number(age / 3'600'000) + QStringLiteral(" h ago");
    return QString::number(age / 86'400'000) + QStringLiteral(" d ago");
}

} // namespace velk::workspace
