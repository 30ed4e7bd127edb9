/*
 * Turns the time text of a quote into microseconds since the epoch and decides whether that moment
 * lies close enough to now. A small cursor walks the text once from left to right, handing out
 * fixed-width digit groups and optional separators, and a missing group ends the parse with no
 * value. The fields are range-checked on the way and become seconds only after the whole text is
 * used up, by plain calendar arithmetic when an offset is given and through QDateTime otherwise.
 * No state is kept between calls.
 */
#include "workspace/core/trading_quotes/quote_time.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <cstdlib>

namespace velk::trading {

namespace {

class Reader {
public:
    explicit Reader(std::string_view text) : _text(text) {}

    bool atEnd() const { return _at == _text.size(); }
    char peek() const { return atEnd() ? '\0' : _text[_at]; }
    bool take(char c)
    {
        // At the end peek() gives '\0', so the atEnd() test keeps a request for '\0' from matching
        // there and moving past the text.
        if (peek() != c || atEnd()) {
            return false;
        }
        ++_at;
        return true;
    }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    // Exactly `count` digits.
    std::optional<int> digits(int count)
    {
        // The length is checked before any character is read, and a failed call leaves the
        // position where it was.
        if (_at + std::size_t(count) > _text.size()) {
            return std::nullopt;
        }
        int value = 0;
        for (int i = 0; i < count; ++i) {
            const char c = _text[_at + std::size_t(i)];
            if (!isDigit(c)) {
                return std::nullopt;
            }
            value = value * 10 + (c - '0');
        }
        _at += std::size_t(count);
        return value;
    }
    // One or more digits read as a fraction of a second, in microseconds.
    std::optional<int> fractionMicros()
    {
        int micros = 0;
        int seen = 0;
        while (isDigit(peek())) {
            // Digits after the sixth are consumed but not counted in, so "1234567" gives 123456
            // and the text can still end cleanly.
            if (seen < 6) {
                micros = micros * 10 + (peek() - '0');
            }
            ++seen;
            ++_at;
        }
        if (seen == 0) {
            return std::nullopt;
        }
        // Pads short fractions to six places: "5" is read as 5 and becomes 500000.
        for (int i = seen; i < 6; ++i) {
            micros *= 10;
        }
        return micros;
    }

private:
    std::string_view _text;
    std::size_t _at = 0;
};

// Days from 1970-01-01 to a proleptic Gregorian date.
qint64 daysFromCivil(qint64 year, unsigned month, unsigned day)
{
    // The year is counted from March, which puts a leap day at its end, so January and February
    // belong to the year before. For 1970-01-01 this gives year 1969, era 4, year of era 369 and
    // day of year 306; the day of era is 135080, and 584388 + 135080 - 719468 is 0.
    year -= month <= 2 ? 1 : 0;
    const qint64 era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = unsigned(year - era * 400);
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146'097 + qint64(dayOfEra) - 719'468;
}

} // namespace

std::optional<qint64> parseQuoteTimeMicros(std::string_view text)
{
    Reader in(text);
    const std::optional<int> year = in.digits(4);
    if (!year) {
        return std::nullopt;
    }
    // The first separator fixes the form: "2026-01-01" must have the second dash too, and
    // "20260101" must have none.
    const bool extended = in.take('-');
    const std::optional<int> month = in.digits(2);
    if (!month || (extended && !in.take('-'))) {
        return std::nullopt;
    }
    const std::optional<int> day = in.digits(2);
    if (!day || !QDate::isValid(*year, *month, *day)) {
        return std::nullopt;
    }

    int hour = 0;
    int minute = 0;
    int second = 0;
    int micros = 0;
    bool hasTime = false;
    if (in.take('T') || in.take('t') || in.take(' ')) {
        const std::optional<int> h = in.digits(2);
        if (!h) {
            return std::nullopt;
        }
        hour = *h;
        // Minutes and seconds may each be left out, but a colon promises two digits, so "09:" is
        // refused while "09" is nine o'clock.
        if (in.take(':') || Reader::isDigit(in.peek())) {
            const std::optional<int> m = in.digits(2);
            if (!m) {
                return std::nullopt;
            }
            minute = *m;
            if (in.take(':') || Reader::isDigit(in.peek())) {
                const std::optional<int> s = in.digits(2);
                if (!s) {
                    return std::nullopt;
                }
                second = *s;
                if (in.take('.') || in.take(',')) {
                    const std::optional<int> fraction = in.fractionMicros();
                    if (!fraction) {
                        return std::nullopt;
                    }
                    micros = *fraction;
                }
            }
        }
        // 24:00 and a leap second such as 23:59:60 are refused.
        if (hour > 23 || minute > 59 || second > 59) {
            return std::nullopt;
        }
        hasTime = true;
    }

    // An offset belongs to a time of day and may follow it after one space.
    std::optional<qint64> offsetSeconds;
    if (hasTime) {
        const bool spaced = in.take(' ');
        if (in.take('Z') || in.take('z')) {
            offsetSeconds = 0;
        } else if (in.peek() == '+' || in.peek() == '-') {
            const int sign = in.peek() == '-' ? -1 : 1;
            in.take(in.peek());
            const std::optional<int> h = in.digits(2);
            if (!h) {
                return std::nullopt;
            }
            int m = 0;
            if (in.take(':') || Reader::isDigit(in.peek())) {
                const std::optional<int> minutes = in.digits(2);
                if (!minutes) {
                    return std::nullopt;
                }
                m = *minutes;
            }
            if (*h > 23 || m > 59) {
                return std::nullopt;
            }
            offsetSeconds = sign * (qint64(*h) * 3'600 + m * 60);
        } else if (spaced) {
            // A space after the time is only good before an offset; trailing blanks make the text
            // invalid.
            return std::nullopt;
        }
    }
    // Also refuses an offset after a date alone, which was not read above.
    if (!in.atEnd()) {
        return std::nullopt;
    }

    qint64 seconds = 0;
    // "Z" stores an offset of zero, which is still a value, so it does not fall into the
    // local-time branch. The offset is subtracted to reach UTC: 09:30+02:00 has 7200 seconds and
    // becomes 07:30.
    if (offsetSeconds) {
        seconds = daysFromCivil(*year, unsigned(*month), unsigned(*day)) * 86'400 + hour * 3'600 + minute * 60
            + second - *offsetSeconds;
    } else {
        const QDateTime local(QDate(*year, *month, *day), QTime(hour, minute, second), Qt::LocalTime);
        if (!local.isValid()) {
            return std::nullopt;
        }
        seconds = local.toSecsSinceEpoch();
    }
    return seconds * 1'000'000 + micros;
}

bool quoteIsFresh(qint64 quoteMicros, qint64 nowMillis)
{
    // A quote 15,000,999 microseconds old counts as 15,000 ms and is still fresh; one microsecond
    // more makes 15,001 and it is not.
    const qint64 differenceMs = (nowMillis * 1'000 - quoteMicros) / 1'000; // truncates toward zero
    return std::llabs(differenceMs) <= quoteFreshnessMs;
}

} // namespace velk::trading
