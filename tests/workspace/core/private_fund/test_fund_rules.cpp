// The fund's typed-value checks, rate texts, UTC+7 moment and day texts,
// calendar arithmetic and the exact contract arithmetic.

#include "tests/support/test_main.h"
#include "workspace/core/private_fund/fund_rules.h"

#include <boost/multiprecision/cpp_int.hpp>

#include <limits>

#include <time.h>

using namespace velk::workspace;

// U+2212, the typographic minus that fundPercent puts before negative rates; an ASCII hyphen in
// its place would fail the comparisons.
static const QString minus = QString(QChar(u'\u2212'));
static constexpr qint64 most = std::numeric_limits<qint64>::max();

// Qt Test runs initTestCase before the other slots, then runs each slot once per row of the slot
// with the same name plus "_data". A new case is therefore one more row, and the checking slot
// stays unchanged.
class TestFundRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Far from UTC+7 and with daylight saving: nothing may follow it.
        qputenv("TZ", "America/New_York");
        // The C library reads TZ again only when told to, so a zone picked up earlier could
        // otherwise stay in force.
        tzset();
        // German writes 12,34 with a comma and has its own month names, so the English texts
        // expected below also show that the default locale has no influence.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }

    // Amounts are typed in dollars and come back in cents: "99,999" is 99999 × 100 = 9999900.
    void typedAmounts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("cents"); // -1: none
        QTest::newRow("grouped") << "99,999" << qint64(9999900);
        QTest::newRow("no-break space") << QStringLiteral("5\u00A0000") << qint64(500000);
        // A single decimal counts tenths, not cents: 1250 × 100 + 50 = 125050.
        QTest::newRow("one decimal") << "1,250.5" << qint64(125050);
        QTest::newRow("dollar and blank") << "$ 7" << qint64(700);
        QTest::newRow("two decimals") << "5.05" << qint64(505);
        // Eleven whole digits are still accepted and twelve are refused, which keeps the cents far
        // inside 64 bits.
        QTest::newRow("eleven digits") << "99999999999" << qint64(9999999999900);
        QTest::newRow("twelve digits") << "999999999999" << qint64(-1);
        QTest::newRow("three decimals") << "5.123" << qint64(-1);
        QTest::newRow("point without digits") << "5." << qint64(-1);
        QTest::newRow("leading point") << ".5" << qint64(-1);
        QTest::newRow("two dollars") << "$$5" << qint64(-1);
        QTest::newRow("negative") << "-5" << qint64(-1);
        QTest::newRow("empty") << "" << qint64(-1);
        // Unicode counts these as digits too, so a check built on a general digit test would let
        // them through; only ASCII digits may pass.
        QTest::newRow("full-width digits") << QStringLiteral("\uFF11\uFF12") << qint64(-1);
        QTest::newRow("Arabic-Indic digits") << QStringLiteral("\u0661\u0662") << qint64(-1);
        QTest::newRow("final line break") << "5\n" << qint64(500);
    }
    void typedAmounts()
    {
        QFETCH(QString, text);
        QFETCH(qint64, cents);
        // A refused text has no value and becomes -1 here. That cannot hide a wrong result, since
        // negative input is itself refused.
        QCOMPARE(fundCentsOf(text).value_or(-1), cents);
    }

    // Each text goes through both validators. The rows that are valid phones are valid Telegram
    // contacts as well, while an @name passes only the second check.
    void contacts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("phone");
        QTest::addColumn<bool>("telegram");
        QTest::newRow("grouped international") << "+855 12 345 6789" << true << true;
        QTest::newRow("five digits") << "12345" << false << false;
        QTest::newRow("parenthesis first") << "(12) 345 678" << false << false;
        QTest::newRow("plus then parenthesis") << "+(12) 345 678" << false << false;
        // Separators do not count towards the minimum: six digits pass even when hyphenated,
        // whereas the five of "12345" do not.
        QTest::newRow("hyphenated six digits") << "1-2-3-4-5-6" << true << true;
        QTest::newRow("letters") << "12345a" << false << false;
        QTest::newRow("25 characters") << "1234567890123456789012345" << false << false;
        QTest::newRow("at and five letters") << "@abcde" << false << true;
        QTest::newRow("at and four letters") << "@abcd" << false << false;
        QTest::newRow("underscore first") << "_abcde" << false << false;
        // The limit applies to the letters after the @: 32 of them pass, 33 in the next row fail.
        QTest::newRow("32-letter name") << QStringLiteral("@") + QString(32, u'a') << false << true;
        QTest::newRow("34 characters") << QStringLiteral("@") + QString(33, u'a') << false << false;
        QTest::newRow("trimmed name") << "  @quenzar_01 " << false << true;
    }
    void contacts()
    {
        QFETCH(QString, text);
        QFETCH(bool, phone);
        QFETCH(bool, telegram);
        QCOMPARE(fundPhoneValid(text), phone);
        QCOMPARE(fundTelegramValid(text), telegram);
    }

    // Both functions take hundredths of a percent. fundPercent shows a sign for anything but zero
    // and keeps two decimals; fundShare has no plus and drops trailing zeros, so 1250 gives 12.5%
    // but 1205 keeps its inner zero as 12.05%.
    void rates()
    {
        QCOMPARE(fundPercent(1234), QStringLiteral("+12.34%"));
        QCOMPARE(fundPercent(-1234), minus + QStringLiteral("12.34%"));
        QCOMPARE(fundPercent(-5), minus + QStringLiteral("0.05%"));
        QCOMPARE(fundPercent(0), QStringLiteral("0.00%"));
        // The lowest qint64 has no positive counterpart in 64 bits, so simply negating it to get
        // the digits would overflow.
        QCOMPARE(fundPercent(std::numeric_limits<qint64>::min()), minus + QStringLiteral("92233720368547758.08%"));
        QCOMPARE(fundShare(2000), QStringLiteral("20%"));
        QCOMPARE(fundShare(1250), QStringLiteral("12.5%"));
        QCOMPARE(fundShare(1205), QStringLiteral("12.05%"));
        QCOMPARE(fundShare(1010), QStringLiteral("10.1%"));
        QCOMPARE(fundShare(3001), QStringLiteral("30.01%"));
        QCOMPARE(fundShare(100), QStringLiteral("1%"));
        QCOMPARE(fundShare(25), QStringLiteral("0.25%"));
    }

    void moments()
    {
        // Midnight UTC on 1 March is 07:00 in UTC+7. In the New York zone set above it would still
        // be 29 February.
        QCOMPARE(fundMoment(1709251200000), QStringLiteral("1 Mar 2024, 07:00"));
        // Zero, a missing value and a negative value all count as no moment and give the em dash.
        QCOMPARE(fundMoment(0), QStringLiteral("\u2014"));
        QCOMPARE(fundMoment(std::nullopt), QStringLiteral("\u2014"));
        QCOMPARE(fundMoment(-5), QStringLiteral("\u2014"));
        // The year appears only when asked for with the second argument.
        QCOMPARE(fundMomentDay(1732096800000, true), QStringLiteral("20 Nov 2024"));
        QCOMPARE(fundMomentDay(1732096800000), QStringLiteral("20 Nov"));
        // 17:30 UTC is already the next day in UTC+7.
        QCOMPARE(fundDateOf(1709314200000), QStringLiteral("2024-03-02"));
        // Without a moment the date text is empty rather than a dash, unlike the display texts
        // above.
        QCOMPARE(fundDateOf(0), QString());
    }

    // A real date becomes a weekday form. Text that is no date comes back unchanged, and only the
    // empty text turns into a dash.
    void days_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("day");
        QTest::newRow("leap day") << "2024-02-29" << "Thu 29 Feb";
        QTest::newRow("no leap day") << "2023-02-29" << "2023-02-29";
        QTest::newRow("month 13") << "2024-13-01" << "2024-13-01";
        QTest::newRow("empty") << "" << QStringLiteral("\u2014");
        QTest::newRow("other form") << "5 Mar 2025" << "5 Mar 2025";
        QTest::newRow("full-width digits") << QStringLiteral("\uFF12024-03-05") << QStringLiteral("\uFF12024-03-05");
        QTest::newRow("plain") << "2025-03-05" << "Wed 5 Mar";
    }
    void days()
    {
        QFETCH(QString, text);
        QFETCH(QString, day);
        QCOMPARE(fundDay(text), day);
        // fundDate must agree with fundDay: changed text means a date was read. The empty row
        // needs its own condition, because its dash differs from the input although there is no
        // date.
        QCOMPARE(fundDate(text).has_value(), day != text && !text.isEmpty());
    }

    void dayForms()
    {
        QCOMPARE(fundDay(std::nullopt), QStringLiteral("\u2014"));
        // The two flags together drop the weekday and add the year; the defaults give "Wed 5 Mar"
        // for the same day.
        QCOMPARE(fundDay(QStringLiteral("2025-03-05"), false, true), QStringLiteral("5 Mar 2025"));
        QCOMPARE(fundLongDay(QStringLiteral("2025-03-05")), QStringLiteral("5 Mar 2025"));
        QCOMPARE(fundMonthName(QStringLiteral("2025-03")), QStringLiteral("March"));
        QCOMPARE(fundMonthName(QStringLiteral("2025-12-31")), QStringLiteral("December"));
        // A month outside 1 to 12, a missing month or a month with a stray letter returns the text
        // as it came.
        QCOMPARE(fundMonthName(QStringLiteral("2025-00-01")), QStringLiteral("2025-00-01"));
        QCOMPARE(fundMonthName(QStringLiteral("2025")), QStringLiteral("2025"));
        QCOMPARE(fundMonthName(QStringLiteral("2025-1x")), QStringLiteral("2025-1x"));
    }

    // When the target month is shorter, the day is held to its last one: 30 November plus 3 months
    // would be 30 February, so it becomes 28 February 2025. An invalid start date is returned
    // unchanged.
    void calendarArithmetic_data()
    {
        QTest::addColumn<QString>("day");
        QTest::addColumn<int>("months");
        QTest::addColumn<QString>("moved");
        QTest::newRow("end of March") << "2024-03-31" << 1 << "2024-04-30";
        QTest::newRow("across the year") << "2024-11-30" << 3 << "2025-02-28";
        QTest::newRow("back a month") << "2024-01-15" << -1 << "2023-12-15";
        QTest::newRow("into a leap February") << "2024-01-31" << 1 << "2024-02-29";
        QTest::newRow("back two years") << "2024-02-29" << -24 << "2022-02-28";
        QTest::newRow("invalid") << "2024-02-30" << 1 << "2024-02-30";
    }
    void calendarArithmetic()
    {
        QFETCH(QString, day);
        QFETCH(int, months);
        QFETCH(QString, moved);
        QCOMPARE(fundAddMonths(day, months), moved);
    }

    void dayArithmetic()
    {
        QCOMPARE(fundAddDays(QStringLiteral("2024-12-30"), 3), QStringLiteral("2025-01-02"));
        // This day has only 23 hours in the New York zone set above, so the step has to count
        // calendar days, not hours.
        QCOMPARE(fundAddDays(QStringLiteral("2024-03-10"), 1), QStringLiteral("2024-03-11"));
        QCOMPARE(fundAddDays(QStringLiteral("2024-03-01"), -1), QStringLiteral("2024-02-29"));
        QCOMPARE(fundAddDays(QStringLiteral("soon"), 3), QStringLiteral("soon"));
        // The year is padded to four digits, as the ISO form requires.
        QCOMPARE(_iso(QDate(812, 7, 4)), QStringLiteral("0812-07-04"));
    }

    void contractArithmetic_data()
    {
        QTest::addColumn<qint64>("amount");
        QTest::addColumn<qint64>("balance");
        QTest::addColumn<qint64>("invested");
        // The share taken out is 1 × 3 / 2 = 1.5, rounded to 2, which leaves 1.
        QTest::newRow("half rounds up") << qint64(1) << qint64(2) << qint64(3);
        QTest::newRow("balance below invested") << qint64(100000) << qint64(800000) << qint64(1000000);
        QTest::newRow("balance above invested") << qint64(300000) << qint64(1200000) << qint64(1000000);
        QTest::newRow("more than invested") << qint64(2000000) << qint64(1200000) << qint64(1000000);
        QTest::newRow("no balance") << qint64(5) << qint64(0) << qint64(1000);
        // The product of amount and invested needs about 126 bits here, so 64-bit intermediates
        // would overflow although the result is just 4.
        QTest::newRow("near the maximum") << most - 7 << most - 3 << most;
        // The share is far larger than the invested sum; the result falls below the 64-bit range
        // and has to stop at its minimum.
        QTest::newRow("large amount, small balance") << most << qint64(3) << most;
    }
    void contractArithmetic()
    {
        using boost::multiprecision::cpp_int;
        QFETCH(qint64, amount);
        QFETCH(qint64, balance);
        QFETCH(qint64, invested);
        // The rule written out on unbounded integers, results held to 64 bits.
        cpp_int expected;
        if (balance <= 0)
            expected = invested;
        else if (balance >= invested)
            expected = cpp_int(invested) - std::min(amount, invested);
        else {
            // Adding balance before dividing by twice the balance adds one half, so the truncating
            // division rounds halves up: (2 × 3 × 1 + 2) / 4 = 2.
            const cpp_int numerator = 2 * cpp_int(invested) * amount + balance;
            const cpp_int denominator = 2 * cpp_int(balance);
            expected = cpp_int(invested) - numerator / denominator; // both positive here
        }
        expected = std::max<cpp_int>(std::min<cpp_int>(expected, most), std::numeric_limits<qint64>::min());
        QCOMPARE(fundStaysInvested(amount, balance, invested), expected.convert_to<qint64>());
    }

    // The second argument is in basis points: 1000 takes 10% off 1000000 and leaves 900000. The
    // fixed results for fundStaysInvested guard against a mistake shared with the rule written out
    // in contractArithmetic.
    void endsUnder()
    {
        QCOMPARE(fundEndsUnder(2500001, 1250), qint64(2187501));
        QCOMPARE(fundEndsUnder(1000000, 1000), qint64(900000));
        QCOMPARE(fundStaysInvested(1, 2, 3), qint64(1));
        QCOMPARE(fundStaysInvested(100000, 800000, 1000000), qint64(875000));
        QCOMPARE(fundStaysInvested(300000, 1200000, 1000000), qint64(700000));
        // 2 × invested × bps overflows 64 bits long before the result does.
        using boost::multiprecision::cpp_int;
        // Integer division cuts the share towards zero before it is subtracted, as in the first
        // case above, where 312500.125 counts as 312500.
        const cpp_int exact = cpp_int(most) - cpp_int(most) * 1250 / 10000;
        QCOMPARE(fundEndsUnder(most, 1250), exact.convert_to<qint64>());
        // A negative sum must mirror the positive one, so the cut is towards zero on both sides.
        QCOMPARE(fundEndsUnder(-most, 1250), (-exact).convert_to<qint64>());
    }
};

VELK_TEST_GUILESS_MAIN(TestFundRules)
#include "test_fund_rules.moc"
