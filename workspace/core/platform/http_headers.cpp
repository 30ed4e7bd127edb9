/*
 * Keeps HTTP header fields in an ordered list and reads dates and cookies out of header text.
 * Lookups compare names through sameName, and value() and toLowerCaseMap() build on values(). Both
 * date readers reduce their text to numbers and leave the calendar check to utcDateTime. Text that
 * value() has joined from Set-Cookie fields can be cut up by splitSetCookies, and each piece then
 * goes to parseSetCookie, which hands an Expires text to parseCookieDate.
 */
#include "workspace/core/platform/http_headers.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace velk::platform {

namespace {

bool sameName(QByteArrayView a, QByteArrayView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Compares the whole name, so "Nov" gives 11 but "November" gives 0; a longer word has to be cut
// to three letters first. Zero means no such month, and callers must test for it.
int monthNumber(QStringView name)
{
    static const char* const months[]
        = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
    for (int i = 0; i < 12; ++i) {
        if (name.compare(QLatin1String(months[i]), Qt::CaseInsensitive) == 0) {
            return i + 1;
        }
    }
    return 0;
}

std::optional<QDateTime> utcDateTime(int year, int month, int day, int hour, int minute, int second)
{
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    // QDate rejects days the month does not have, such as 30 February, and QTime rejects hour 24
    // or second 60, so callers may pass numbers they have matched only as digits.
    if (!date.isValid() || !time.isValid()) {
        return std::nullopt;
    }
    return QDateTime(date, time, QTimeZone::utc());
}

} // namespace

HttpHeaders::HttpHeaders(std::initializer_list<Field> fields) : _fields(fields) {}

void HttpHeaders::append(const QByteArray& name, const QByteArray& value)
{
    _fields.append({name, value});
}

void HttpHeaders::set(const QByteArray& name, const QByteArray& value)
{
    // append does not look for an existing field, so removal comes first. The new field lands at
    // the end of the list, not in the old one's place.
    remove(name);
    append(name, value);
}

void HttpHeaders::remove(QByteArrayView name)
{
    _fields.removeIf([name](const Field& field) { return sameName(field.first, name); });
}

bool HttpHeaders::contains(QByteArrayView name) const
{
    return std::any_of(_fields.begin(), _fields.end(), [name](const Field& field) { return sameName(field.first, name); });
}

QList<QByteArray> HttpHeaders::values(QByteArrayView name) const
{
    QList<QByteArray> result;
    for (const Field& field : _fields) {
        if (sameName(field.first, name)) {
            result.append(field.second);
        }
    }
    return result;
}

std::optional<QByteArray> HttpHeaders::value(QByteArrayView name) const
{
    const QList<QByteArray> all = values(name);
    if (all.isEmpty()) {
        return std::nullopt;
    }
    return all.join(sameName(name, "set-cookie") ? QByteArrayView("\n") : QByteArrayView(", "));
}

QMap<QString, QString> HttpHeaders::toLowerCaseMap() const
{
    QMap<QString, QString> result;
    for (const Field& field : _fields) {
        const QString name = QString::fromLatin1(field.first).toLower();
        // The first field of a name brings in the values of its repeats through value(), so later
        // repeats are skipped. The name comes from the list itself, so value() cannot be
        // empty-handed here and is dereferenced without a test.
        if (!result.contains(name)) {
            result.insert(name, QString::fromUtf8(*value(field.first)));
        }
    }
    return result;
}

std::optional<QDateTime> parseHttpDate(QStringView text)
{
    // IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT"
    static const QRegularExpression fixdate(QRegularExpression::anchoredPattern(
        QStringLiteral("(Mon|Tue|Wed|Thu|Fri|Sat|Sun), (\\d{2}) ([A-Za-z]{3}) (\\d{4}) (\\d{2}):(\\d{2}):(\\d{2}) GMT")));
    // RFC 850: "Sunday, 06-Nov-94 08:49:37 GMT"
    static const QRegularExpression rfc850(QRegularExpression::anchoredPattern(
        QStringLiteral("(Monday|Tuesday|Wednesday|Thursday|Friday|Saturday|Sunday), (\\d{2})-([A-Za-z]{3})-(\\d{2}) "
                       "(\\d{2}):(\\d{2}):(\\d{2}) GMT")));
    // asctime: "Sun Nov  6 08:49:37 1994"
    static const QRegularExpression asctime(QRegularExpression::anchoredPattern(
        QStringLiteral("(Mon|Tue|Wed|Thu|Fri|Sat|Sun) ([A-Za-z]{3}) ([ \\d]\\d) (\\d{2}):(\\d{2}):(\\d{2}) (\\d{4})")));

    const QString trimmed = text.trimmed().toString();
    // The patterns exclude each other: a comma after a short day name, a comma after a full one,
    // or no comma. Once one matches, a bad month or date ends the parse and the other forms are
    // not tried.
    if (const auto m = fixdate.match(trimmed); m.hasMatch()) {
        const int month = monthNumber(m.capturedView(3));
        if (month == 0) {
            return std::nullopt;
        }
        return utcDateTime(m.captured(4).toInt(), month, m.captured(2).toInt(), m.captured(5).toInt(),
                           m.captured(6).toInt(), m.captured(7).toInt());
    }
    if (const auto m = rfc850.match(trimmed); m.hasMatch()) {
        const int month = monthNumber(m.capturedView(3));
        if (month == 0) {
            return std::nullopt;
        }
        // Two-digit years: the century that puts the date nearest to the present.
        int year = m.captured(4).toInt();
        const int currentYear = QDate::currentDate().year();
        // With 2025 as the current year, "94" first becomes 2094, which is past 2075, so it drops
        // to 1994; "70" becomes 2070 and stays.
        year += (currentYear / 100) * 100;
        if (year > currentYear + 50) {
            year -= 100;
        }
        return utcDateTime(year, month, m.captured(2).toInt(), m.captured(5).toInt(), m.captured(6).toInt(),
                           m.captured(7).toInt());
    }
    if (const auto m = asctime.match(trimmed); m.hasMatch()) {
        const int month = monthNumber(m.capturedView(2));
        if (month == 0) {
            return std::nullopt;
        }
        return utcDateTime(m.captured(7).toInt(), month, m.captured(3).trimmed().toInt(), m.captured(4).toInt(),
                           m.captured(5).toInt(), m.captured(6).toInt());
    }
    return std::nullopt;
}

std::optional<QDateTime> parseCookieDate(QStringView text)
{
    // The cookie-date algorithm: split at delimiters, then take the first token
    // that looks like a time, a day of month, a month and a year, in any order.
    auto isDelimiter = [](QChar c) {
        const char16_t u = c.unicode();
        // The colon (0x3A) lies between two ranges and is no delimiter, so "08:49:37" stays one
        // token. The hyphen is one, so "06-Nov-94" falls apart into day, month and year.
        return u == 0x09 || (u >= 0x20 && u <= 0x2F) || (u >= 0x3B && u <= 0x40) || (u >= 0x5B && u <= 0x60)
            || (u >= 0x7B && u <= 0x7E);
    };
    static const QRegularExpression timePattern(QStringLiteral("^(\\d{1,2}):(\\d{1,2}):(\\d{1,2})(?:[^\\d]|$)"));
    static const QRegularExpression dayPattern(QStringLiteral("^(\\d{1,2})(?:[^\\d]|$)"));
    static const QRegularExpression yearPattern(QStringLiteral("^(\\d{2,4})(?:[^\\d]|$)"));

    std::optional<int> hour, minute, second, day, month, year;
    qsizetype i = 0;
    while (i < text.size()) {
        while (i < text.size() && isDelimiter(text[i])) {
            ++i;
        }
        qsizetype end = i;
        while (end < text.size() && !isDelimiter(text[end])) {
            ++end;
        }
        if (end == i) {
            break;
        }
        const QString token = text.mid(i, end - i).toString();
        i = end;
        // A token fills one part, and a part once found is not overwritten. Hour, minute and
        // second are set together, so testing the hour covers all three. The order of the tests
        // matters: in "06 Nov 94" the day test takes "06", and only then can "94" reach the year
        // test. "1994" cannot pass as a day, since its third character is a digit.
        if (!hour) {
            if (const auto m = timePattern.match(token); m.hasMatch()) {
                hour = m.captured(1).toInt();
                minute = m.captured(2).toInt();
                second = m.captured(3).toInt();
                continue;
            }
        }
        if (!day) {
            if (const auto m = dayPattern.match(token); m.hasMatch()) {
                day = m.captured(1).toInt();
                continue;
            }
        }
        if (!month && token.size() >= 3) {
            if (const int number = monthNumber(QStringView(token).left(3)); number != 0) {
                month = number;
                continue;
            }
        }
        if (!year) {
            if (const auto m = yearPattern.match(token); m.hasMatch()) {
                year = m.captured(1).toInt();
                continue;
            }
        }
    }
    if (!hour || !day || !month || !year) {
        return std::nullopt;
    }
    int fullYear = *year;
    // 94 becomes 1994 and 69 becomes 2069. A three-digit year is left as it is and then fails the
    // 1601 limit below.
    if (fullYear >= 70 && fullYear <= 99) {
        fullYear += 1900;
    } else if (fullYear >= 0 && fullYear <= 69) {
        fullYear += 2000;
    }
    // The patterns accept any one or two digits, so an hour of 99 gets this far. A day such as 31
    // April passes here and is turned down by utcDateTime.
    if (*day < 1 || *day > 31 || fullYear < 1601 || *hour > 23 || *minute > 59 || *second > 59) {
        return std::nullopt;
    }
    return utcDateTime(fullYear, *month, *day, *hour, *minute, *second);
}

namespace {

bool isTokenChar(QChar c)
{
    const char16_t u = c.unicode();
    if (u <= 0x20 || u >= 0x7F) {
        return false;
    }
    static const QString separators = QStringLiteral("()<>@,;:\\\"/[]?={}");
    return !separators.contains(c);
}

bool isCookieOctet(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x21 || (u >= 0x23 && u <= 0x2B) || (u >= 0x2D && u <= 0x3A) || (u >= 0x3C && u <= 0x5B)
        || (u >= 0x5D && u <= 0x7E);
}

} // namespace

QStringList splitSetCookies(QStringView text)
{
    // After optional white space the lookahead must reach "=" without meeting another space, comma
    // or semicolon. In "a=1; Expires=Sun, 06 Nov 1994 08:49:37 GMT, b=2" the comma after "Sun"
    // meets the space behind "06" and stays, while the one before "b=2" splits.
    static const QRegularExpression separator(QStringLiteral(",(?=\\s*[^;,\\s]+=)|\\n"));
    QStringList pieces;
    for (const QStringView piece : text.split(separator)) {
        const QStringView trimmed = piece.trimmed();
        if (!trimmed.isEmpty()) {
            pieces.append(trimmed.toString());
        }
    }
    return pieces;
}

SetCookie parseSetCookie(QStringView text)
{
    const QList<QStringView> parts = text.split(u';');
    const QStringView pair = parts.first().trimmed();
    const qsizetype equals = pair.indexOf(u'=');
    // Covers both a missing "=" (-1) and one at the very start (0). The first "=" ends the name,
    // so "a=b=c" has the value "b=c".
    if (equals <= 0) {
        throw HttpFormatError("Set-Cookie value without a cookie name");
    }
    SetCookie cookie;
    cookie.name = pair.left(equals).trimmed().toString();
    QStringView value = pair.mid(equals + 1).trimmed();
    if (cookie.name.isEmpty() || !std::all_of(cookie.name.begin(), cookie.name.end(), isTokenChar)) {
        throw HttpFormatError("Set-Cookie value with an invalid cookie name");
    }
    // Enclosing quotes come off before the character check, which would reject them. The size test
    // keeps a lone quote from counting as both ends.
    if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"')) {
        value = value.mid(1, value.size() - 2);
    }
    if (!std::all_of(value.begin(), value.end(), isCookieOctet)) {
        throw HttpFormatError("Set-Cookie value with characters a cookie may not hold");
    }
    cookie.value = value.toString();

    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QStringView attribute = parts[i].trimmed();
        if (attribute.isEmpty()) {
            continue;
        }
        const qsizetype eq = attribute.indexOf(u'=');
        // An attribute without "=" is all name and gets a null value. Names are lowered here so
        // that the comparisons below can be exact.
        const QString name = (eq < 0 ? attribute : attribute.left(eq)).trimmed().toString().toLower();
        const QString attributeValue = eq < 0 ? QString() : attribute.mid(eq + 1).trimmed().toString();
        if (name == QLatin1String("expires")) {
            cookie.expires = parseCookieDate(attributeValue);
            if (!cookie.expires) {
                throw HttpFormatError("Set-Cookie value with an unreadable Expires date");
            }
        } else if (name == QLatin1String("max-age")) {
            // Eighteen digits always fit a qint64, whose largest value has nineteen, so toLongLong
            // cannot overflow. A negative number is accepted and stored as it is.
            static const QRegularExpression number(QRegularExpression::anchoredPattern(QStringLiteral("-?\\d{1,18}")));
            if (!number.match(attributeValue).hasMatch()) {
                throw HttpFormatError("Set-Cookie value with an unreadable Max-Age");
            }
            cookie.maxAge = attributeValue.toLongLong();
        } else if (name == QLatin1String("domain")) {
            cookie.domain = attributeValue;
        } else if (name == QLatin1String("path")) {
            cookie.path = attributeValue;
        } else if (name == QLatin1String("secure")) {
            cookie.secure = true;
        } else if (name == QLatin1String("httponly")) {
            cookie.httpOnly = true;
        } else if (name == QLatin1String("samesite")) {
            cookie.sameSite = attributeValue;
        }
    }
    return cookie;
}

} // namespace velk::platform
