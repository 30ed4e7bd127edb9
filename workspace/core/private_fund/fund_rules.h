#pragma once

// The fund's rules for typed amounts and contact fields, rates, the
// programme's UTC+7 moments and days, calendar arithmetic and the contract's
// loss-limit and take-out arithmetic. Pure free functions: none throws, none
// reads the machine's time zone or locale (month and weekday names are fixed
// English tables).

#include <QDate>
#include <QString>

#include <optional>

namespace velk::workspace {

// The minus sign of every fund text.
inline constexpr char16_t fundMinus = u'\u2212';

// Cents of a typed amount: blanks (every kind, a no-break space too) and ","
// removed, then an optional "$", 1 to 11 ASCII digits and optionally a point
// with 1 or 2 digits. "1,250.5" gives 125050; "1.234", "-5", ".5" and "" none.
std::optional<qint64> fundCentsOf(const QString& text);
// A phone number of 6 to 24 characters: an optional "+", a digit, then digits,
// blanks, parentheses or hyphens, more than five digits in all.
bool fundPhoneValid(const QString& text);
// A Telegram user name (one optional leading "@", a letter, then 4 to 31
// letters, digits or underscores), or else a phone number; 5 to 33 characters.
bool fundTelegramValid(const QString& text);

// Signed percent of basis points with two decimals: 1234 → "+12.34%",
// -5 → "−0.05%", 0 → "0.00%".
QString fundPercent(qint64 bps);
// A share of basis points without trailing zeros: 2000 → "20%", 1250 →
// "12.5%", 1205 → "12.05%".
QString fundShare(qint64 bps);

// Moments (ms since the epoch) in the programme's UTC+7; "—" for none or a
// moment not above 0. "5 Mar 2025, 09:07".
QString fundMoment(std::optional<qint64> moment);
// "5 Mar", or "5 Mar 2025" with `year`.
QString fundMomentDay(std::optional<qint64> moment, bool year = false);
// The UTC+7 day text ("2025-03-05"); "" for a moment not above 0.
QString fundDateOf(qint64 moment);

// The calendar date of a day text "YYYY-MM-DD" that names a real date; none
// otherwise (February 30, month 13, other forms).
std::optional<QDate> fundDate(const std::optional<QString>& text);
// "Wed 5 Mar" (weekday and year by the flags) for a valid day; the text
// itself for an invalid one, "—" for an empty one.
QString fundDay(const std::optional<QString>& text, bool weekday = true, bool year = false);
// "5 Mar 2025".
QString fundLongDay(const QString& text);
// The full month name of the two digits after "YYYY-" ("2025-03…" →
// "March"); the text itself when it is shorter or names no month.
QString fundMonthName(const QString& text);
// The day text of a date: the year with at least four digits.
QString _iso(const QDate& date);
// The same day `months` later (earlier when negative), held to the last day of
// the target month; an invalid day text comes back as it came.
QString fundAddMonths(const QString& text, int months);
// The day `days` later; an invalid day text comes back as it came.
QString fundAddDays(const QString& text, qint64 days);

// The balance under which the contract ends: invested less the loss limit's
// share of it (truncated toward zero). Exact; a result beyond 64 bits is held
// to the range.
qint64 fundEndsUnder(qint64 investedCents, qint64 lossLimitBps);
// The invested amount left after taking `amountCents` out of the balance: the
// whole amount comes off while the balance covers the invested amount, else a
// proportional share, halves rounded up. Exact; held to the 64-bit range.
qint64 fundStaysInvested(qint64 amountCents, qint64 balanceCents, qint64 investedCents);

} // namespace velk::workspace
