/*
 * Turns typed money, contact and day texts into checked values, formats rates and moments, and
 * computes the contract's loss-limit and take-out amounts. Parsing answers with an empty optional
 * or false when the input does not fit its pattern. The moment functions pass through one UTC+7
 * clock helper, so an absent or non-positive moment is recognised in a single place. Day texts
 * pass through fundDate before formatting or calendar steps, and _iso writes the results back as
 * text. The contract arithmetic runs on unbounded integers and is held to 64 bits only at the end.
 */
#include "workspace/core/private_fund/fund_rules.h"

#include "workspace/core/models/broker_time.h"
#include "workspace/core/models/models.h"

#include <QDateTime>
#include <QRegularExpression>

#include <boost/multiprecision/cpp_int.hpp>

#include <array>
#include <limits>

namespace velk::workspace {

namespace {

using boost::multiprecision::cpp_int;

// The name tables start at index 0 while QDate counts from 1, so lookups subtract 1: month 3 reads
// entry 2, "Mar".
constexpr std::array<const char*, 12> fundShortMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<const char*, 12> fundFullMonths = {"January", "February", "March",     "April",
                                                        "May",     "June",     "July",      "August",
                                                        "September", "October", "November", "December"};
// Monday comes first because QDate::dayOfWeek gives 1 for Monday and 7 for Sunday.
constexpr std::array<const char*, 7> fundWeekdays = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

// The month must be 1 to 12, since `at` throws outside the table. Callers take it from a QDate
// already known to be valid.
QString fundShortMonth(int month)
{
    return QLatin1String(fundShortMonths.at(std::size_t(month - 1)));
}

// The UTC+7 wall clock of a moment above 0; invalid otherwise.
QDateTime fundClock(std::optional<qint64> moment)
{
    if (!moment || *moment <= 0)
        return {};
    return models::cambodiaFromMillis(double(*moment));
}

// Saturates instead of wrapping: a value past either end of the 64-bit range becomes that end.
qint64 heldToRange(const cpp_int& value)
{
    constexpr qint64 most = std::numeric_limits<qint64>::max();
    constexpr qint64 least = std::numeric_limits<qint64>::min();
    if (value > most)
        return most;
    if (value < least)
        return least;
    return value.convert_to<qint64>();
}

// Division rounded toward negative infinity (cpp_int truncates).
cpp_int floorDivided(const cpp_int& numerator, const cpp_int& denominator)
{
    cpp_int quotient = numerator / denominator;
    // Truncation and floor differ only when a remainder is left and the signs differ. For -7 / 2
    // the quotient is -3 with remainder -1, so it steps down to -4.
    if ((numerator % denominator != 0) && ((numerator < 0) != (denominator < 0)))
        --quotient;
    return quotient;
}

// The digits of the magnitude of `value`, the most negative value included.
quint64 magnitude(qint64 value)
{
    // The subtraction is unsigned, where wrapping is defined. Negating the lowest qint64 as a
    // signed number would overflow; here it gives 9223372036854775808.
    return value < 0 ? quint64(0) - quint64(value) : quint64(value);
}

} // namespace

std::optional<qint64> fundCentsOf(const QString& text)
{
    // Eleven digits at most keep whole * 100 + 99 far inside 64 bits, so the sum at the end needs
    // no overflow check.
    static const QRegularExpression amount(
        QRegularExpression::anchoredPattern(QStringLiteral("\\$?(\\d{1,11})(?:\\.(\\d{1,2}))?")));
    QString compact;
    for (QChar character : text.trimmed()) {
        // Separators are dropped wherever they stand and their grouping is not checked, so "1 250"
        // and "12,50" both read as 1250.
        if (!character.isSpace() && character != u',')
            compact.append(character);
    }
    const QRegularExpressionMatch match = amount.match(compact);
    if (!match.hasMatch())
        return std::nullopt;
    const qint64 whole = match.captured(1).toLongLong();
    // Padding on the right makes a single decimal mean tens of cents: "5" becomes "50", so
    // "1250.5" gives 1250 * 100 + 50 = 125050. No decimals become "00".
    const QString fraction = match.captured(2).leftJustified(2, u'0');
    return whole * 100 + fraction.toLongLong();
}

bool fundPhoneValid(const QString& text)
{
    static const QRegularExpression phone(
        QRegularExpression::anchoredPattern(QStringLiteral("\\+?[0-9][0-9 ()-]{5,22}")));
    const QString trimmed = text.trimmed();
    if (trimmed.size() < 6 || trimmed.size() > 24 || !phone.match(trimmed).hasMatch())
        return false;
    // The pattern alone would accept "1-----", which has the length but one digit, so the digits
    // are counted separately.
    qsizetype digits = 0;
    for (QChar character : trimmed)
        digits += character >= u'0' && character <= u'9' ? 1 : 0;
    return digits > 5;
}

bool fundTelegramValid(const QString& text)
{
    static const QRegularExpression userName(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z][A-Za-z0-9_]{4,31}")));
    const QString trimmed = text.trimmed();
    if (trimmed.size() < 5 || trimmed.size() > 33)
        return false;
    // One leading "@" comes off for the name pattern, which is why the length limit is 33 and not
    // 32. The phone check gets the text with its "@", so "@012345" passes as neither.
    const QString name = trimmed.startsWith(u'@') ? trimmed.mid(1) : trimmed;
    return userName.match(name).hasMatch() || fundPhoneValid(trimmed);
}

QString fundPercent(qint64 bps)
{
    // Splitting the magnitude and writing the sign apart keeps the minus when the whole part is 0:
    // -5 splits into 0 and 05, and 0 alone could not carry a sign.
    const quint64 whole = magnitude(bps);
    const QString sign = bps > 0 ? QStringLiteral("+") : bps < 0 ? QString(QChar(fundMinus)) : QString();
    return sign + QString::number(whole / 100) + u'.' + QStringLiteral("%1").arg(whole % 100, 2, 10, QChar(u'0'))
        + u'%';
}

QString fundShare(qint64 bps)
{
    const quint64 whole = magnitude(bps);
    QString text = bps < 0 ? QString(QChar(fundMinus)) : QString();
    text += QString::number(whole / 100);
    if (const quint64 rest = whole % 100; rest != 0) {
        // The tens digit is written even when it is 0, because it holds the place: 1205 leaves 5,
        // written as "0" then "5". For 1250 the rest is 50, and its final 0 is dropped.
        text += u'.' + QString::number(rest / 10);
        if (rest % 10 != 0)
            text += QString::number(rest % 10);
    }
    return text + u'%';
}

QString fundMoment(std::optional<qint64> moment)
{
    const QDateTime clock = fundClock(moment);
    if (!clock.isValid())
        return models::noText;
    const QDate day = clock.date();
    return QString::number(day.day()) + u' ' + fundShortMonth(day.month()) + u' ' + QString::number(day.year())
        + u", " + models::_two(clock.time().hour()) + u':' + models::_two(clock.time().minute());
}

QString fundMomentDay(std::optional<qint64> moment, bool year)
{
    const QDateTime clock = fundClock(moment);
    if (!clock.isValid())
        return models::noText;
    const QDate day = clock.date();
    QString text = QString::number(day.day()) + u' ' + fundShortMonth(day.month());
    if (year)
        text += u' ' + QString::number(day.year());
    return text;
}

QString fundDateOf(qint64 moment)
{
    const QDateTime clock = fundClock(moment);
    return clock.isValid() ? _iso(clock.date()) : QString();
}

std::optional<QDate> fundDate(const std::optional<QString>& text)
{
    static const QRegularExpression dayText(
        QRegularExpression::anchoredPattern(QStringLiteral("(\\d{4})-(\\d{2})-(\\d{2})")));
    // An absent text is matched as an empty one, which the pattern refuses.
    const QRegularExpressionMatch match = dayText.match(text.value_or(QString()));
    if (!match.hasMatch())
        return std::nullopt;
    const int year = match.captured(1).toInt();
    const int month = match.captured(2).toInt();
    const int day = match.captured(3).toInt();
    // QDate refuses what does not exist (February 30, month 13) instead of
    // rolling it over, so a valid date gives back the same three numbers.
    const QDate date(year, month, day);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

QString fundDay(const std::optional<QString>& text, bool weekday, bool year)
{
    const std::optional<QDate> date = fundDate(text);
    if (!date) {
        const QString given = text.value_or(QString());
        return given.isEmpty() ? models::noText : given;
    }
    QStringList parts;
    if (weekday)
        parts.push_back(QLatin1String(fundWeekdays.at(std::size_t(date->dayOfWeek() - 1))));
    parts.push_back(QString::number(date->day()));
    parts.push_back(fundShortMonth(date->month()));
    if (year)
        parts.push_back(QString::number(date->year()));
    return parts.join(u' ');
}

QString fundLongDay(const QString& text)
{
    return fundDay(text, false, true);
}

QString fundMonthName(const QString& text)
{
    // Only the length and the two characters at positions 5 and 6 are examined; the year and the
    // hyphen are not checked.
    if (text.size() < 7)
        return text;
    auto ascii = [](QChar character) { return character >= u'0' && character <= u'9'; };
    if (!ascii(text.at(5)) || !ascii(text.at(6)))
        return text;
    const int month = text.mid(5, 2).toInt();
    if (month < 1 || month > 12)
        return text;
    return QLatin1String(fundFullMonths.at(std::size_t(month - 1)));
}

QString _iso(const QDate& date)
{
    const int year = date.year();
    // The year is padded without its sign, since a minus would otherwise use up one of the four
    // places.
    const QString yearText = QStringLiteral("%1").arg(qAbs(year), 4, 10, QChar(u'0'));
    return (year < 0 ? QStringLiteral("-") : QString()) + yearText + u'-' + models::_two(date.month()) + u'-'
        + models::_two(date.day());
}

QString fundAddMonths(const QString& text, int months)
{
    const std::optional<QDate> date = fundDate(text);
    if (!date)
        return text;
    // Months counted from January of year 0, so that rolling across years is
    // one floor division; the day-text years all lie after year 0.
    const qint64 index = qint64(date->year()) * 12 + (date->month() - 1) + months;
    // Integer division truncates, so negative indexes need the second form to round down: index -1
    // gives year -1 and month 12. For "2025-01-31" plus 1 the index is 24301, giving year 2025 and
    // month 2.
    const qint64 year = index >= 0 ? index / 12 : -((-index + 11) / 12);
    const int month = int(index - year * 12) + 1;
    const QDate first(int(year), month, 1);
    // QDate has no year 0, so a step landing there returns the original text.
    if (!first.isValid())
        return text;
    // January 31 plus one month becomes February 28 in 2025. The original day is not remembered,
    // so stepping back gives January 28.
    return _iso(QDate(first.year(), first.month(), qMin(date->day(), first.daysInMonth())));
}

QString fundAddDays(const QString& text, qint64 days)
{
    const std::optional<QDate> date = fundDate(text);
    if (!date)
        return text;
    const QDate moved = date->addDays(days);
    return moved.isValid() ? _iso(moved) : text;
}

// The product of amount and rate can exceed 64 bits, hence the wide integers. With 1001 cents and
// 1250 bps the share is 1251250 / 10000 = 125, leaving 876.
qint64 fundEndsUnder(qint64 investedCents, qint64 lossLimitBps)
{
    const cpp_int invested = investedCents;
    // cpp_int division truncates toward zero, as the rule asks.
    return heldToRange(invested - invested * cpp_int(lossLimitBps) / 10'000);
}

qint64 fundStaysInvested(qint64 amountCents, qint64 balanceCents, qint64 investedCents)
{
    // Besides leaving the invested amount as it is, this keeps a zero balance from becoming the
    // divisor below.
    if (balanceCents <= 0)
        return investedCents;
    const cpp_int invested = investedCents;
    const cpp_int amount = amountCents;
    const cpp_int balance = balanceCents;
    // The amount taken off is capped at the invested sum: 110000 out of a balance of 120000 with
    // 100000 invested leaves 0, not -10000.
    if (balanceCents >= investedCents)
        return heldToRange(invested - (amount < invested ? amount : invested));
    // Doubling both sides adds one half before the floor without using fractions. Taking 1 from a
    // balance of 40 with 100 invested is a share of 2.5: (200 + 40) / 80 = 3, leaving 97.
    return heldToRange(invested - floorDivided(2 * invested * amount + balance, 2 * balance));
}

} // namespace velk::workspace
