/*
 * Checks how the market components turn numbers into text, and a broker's symbol into a mark,
 * name, pair and colour. QtTest calls the slot ending in _data to fill a table, then runs its
 * partner once for each row; the partner fetches the columns by name and compares one call's
 * result with the expected values. The rows pin down rounding, the step from one unit suffix to
 * the next, and what is shown when there is no usable value.
 */
#include "workspace/ui/components/market/formats.h"
#include "tests/support/test_main.h"
#include "workspace/ui/components/market/market_label.h"

#include <QtTest>

#include <limits>

using namespace velk::ui;

namespace {

using OptionalNumber = std::optional<double>;

class TestFormats : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A machine on C.UTF-8: the workspace's amounts keep their own en-US form.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void money_data()
    {
        QTest::addColumn<OptionalNumber>("value");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << OptionalNumber() << "USD" << QString::fromUtf8("—");
        QTest::newRow("not finite") << OptionalNumber(std::numeric_limits<double>::quiet_NaN()) << "USD"
                                    << QString::fromUtf8("—");
        QTest::newRow("zero") << OptionalNumber(0.0) << "USD" << "$0.00";
        QTest::newRow("grouping") << OptionalNumber(1234.5) << "USD" << "$1,234.50";
        QTest::newRow("balance") << OptionalNumber(10844.0) << "USD" << "$10,844.00";
        QTest::newRow("other code") << OptionalNumber(1234.5) << "EUR" << "EUR 1,234.50";
        QTest::newRow("minus first") << OptionalNumber(-12.0) << "USD" << "-$12.00";
        QTest::newRow("minus first, other code") << OptionalNumber(-1234567.891) << "GBP" << "-GBP 1,234,567.89";
        // The double nearest to 1.005 lies just below it, so rounding the stored binary value
        // would give $1.00. The expected $1.01 needs rounding on the decimal digits as written.
        QTest::newRow("half cent away from zero") << OptionalNumber(1.005) << "USD" << "$1.01";
        // -0.001 rounds to zero cents and the minus has to go with it; a sign taken from the raw
        // value would show -$0.00.
        QTest::newRow("tiny loss is no loss") << OptionalNumber(-0.001) << "USD" << "$0.00";
    }

    void money()
    {
        QFETCH(OptionalNumber, value);
        QFETCH(QString, currency);
        QFETCH(QString, expected);
        // The qualified name is needed: inside the class, plain money finds this slot, which takes
        // no arguments and hides the function under test. The other tests do the same.
        QCOMPARE(velk::ui::money(value, currency), expected);
    }

    void percent_data()
    {
        QTest::addColumn<OptionalNumber>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << OptionalNumber() << QString::fromUtf8("—");
        QTest::newRow("one decimal") << OptionalNumber(12.345) << "12.3%";
        QTest::newRow("zero") << OptionalNumber(0.0) << "0.0%";
        // 0.25 is exact in binary, so this is a true tie; half to even would give 0.2%.
        QTest::newRow("half up") << OptionalNumber(0.25) << "0.3%";
        QTest::newRow("half away from zero") << OptionalNumber(-0.25) << "-0.3%";
        QTest::newRow("as written") << OptionalNumber(1.45) << "1.5%";
        QTest::newRow("carry") << OptionalNumber(99.96) << "100.0%";
        QTest::newRow("no grouping") << OptionalNumber(12345.0) << "12345.0%";
    }

    void percent()
    {
        QFETCH(OptionalNumber, value);
        QFETCH(QString, expected);
        QCOMPARE(velk::ui::percent(value), expected);
    }

    // The scaled value is shown to two significant digits: 3300 gives 3.3K, 12345 gives 12K and
    // 0.0123 gives 0.012. Zeros at the end of the decimals are dropped, so 1000 is 1K and not
    // 1.0K.
    void compactNumber_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("thousands, two digits") << 3300.0 << "3.3K";
        QTest::newRow("trailing zero dropped") << 1000.0 << "1K";
        QTest::newRow("two integer digits are whole") << 12345.0 << "12K";
        QTest::newRow("below a thousand") << 300.0 << "300";
        QTest::newRow("negative") << -300.0 << "-300";
        QTest::newRow("negative thousands") << -1540.0 << "-1.5K";
        QTest::newRow("below one") << 0.5 << "0.5";
        QTest::newRow("small fraction") << 0.0123 << "0.012";
        QTest::newRow("one digit") << 7.25 << "7.3";
        QTest::newRow("zero") << 0.0 << "0";
        QTest::newRow("millions") << 2500000.0 << "2.5M";
        // 999700 is 999.7K, which rounds to 1000K, so the unit has to be settled after rounding to
        // reach 1M.
        QTest::newRow("rounds into the next unit") << 999700.0 << "1M";
        QTest::newRow("rounds to ten") << 9960.0 << "10K";
        QTest::newRow("billions") << 4.2e9 << "4.2B";
        QTest::newRow("trillions") << 1.5e12 << "1.5T";
        QTest::newRow("beyond trillions") << 2.5e15 << "2500T";
    }

    void compactNumber()
    {
        QFETCH(double, value);
        QFETCH(QString, expected);
        QCOMPARE(velk::ui::compactNumber(value), expected);
    }

    // Counts below 10,000 are written out with grouping. From there on they take a suffix and
    // three significant digits, so 12345 is 12.3K, where compactNumber gives 12K, and 1234567 is
    // 1.23M.
    void profileCount_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("expected");
        QTest::newRow("0") << qint64(0) << "0";
        QTest::newRow("1,000 grouped") << qint64(1000) << "1,000";
        QTest::newRow("9,999 grouped") << qint64(9999) << "9,999";
        QTest::newRow("10K") << qint64(10000) << "10K";
        QTest::newRow("12.3K") << qint64(12345) << "12.3K";
        QTest::newRow("45.7K") << qint64(45678) << "45.7K";
        QTest::newRow("123K") << qint64(123456) << "123K";
        QTest::newRow("1.23M") << qint64(1234567) << "1.23M";
        QTest::newRow("2.5M") << qint64(2500000) << "2.5M";
        QTest::newRow("into the next unit") << qint64(999950) << "1M";
        // Ties go to the even digit here, unlike in money and percent: 12.25 becomes 12.2, while
        // 12.35 in the next row becomes 12.4.
        QTest::newRow("half to even, down") << qint64(12250) << "12.2K";
        QTest::newRow("half to even, up") << qint64(12350) << "12.4K";
        QTest::newRow("billions") << qint64(4'560'000'000) << "4.56B";
        QTest::newRow("beyond trillions") << qint64(2'500'000'000'000'000) << "2500T";
        QTest::newRow("negative") << qint64(-45678) << "-45.7K";
    }

    void profileCount()
    {
        QFETCH(qint64, count);
        QFETCH(QString, expected);
        QCOMPARE(velk::ui::profileCount(count), expected);
    }

    void marketIdentity_data()
    {
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("mark");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("pair");
        QTest::addColumn<uint>("colour");
        const QString gold = QString::fromUtf8("Gold · US Dollar");
        // Case, separators and a trailing m or .m make no difference: these spellings reach the
        // same gold entry. The symbol doubles as the row name, so a failure shows which spelling
        // broke.
        for (const char* symbol : {"xauusd.m", "XAU_USD", "XAU/USD", "XAUUSDm", "xau usd"})
            QTest::newRow(symbol) << QString::fromLatin1(symbol) << "Au" << gold << "XAU/USD" << 0xFFA67416u;
        QTest::newRow("euro") << "EURUSD.raw" << QString::fromUtf8("€") << QString::fromUtf8("Euro · US Dollar")
                              << "EUR/USD" << 0xFF2768E9u;
        QTest::newRow("pound") << "gbp_usd" << QString::fromUtf8("£") << QString::fromUtf8("Pound · US Dollar")
                               << "GBP/USD" << 0xFF8157C8u;
        QTest::newRow("yen") << "USDJPY" << QString::fromUtf8("¥") << QString::fromUtf8("US Dollar · Yen")
                             << "USD/JPY" << 0xFF087D74u;
        // Order counts: yen against dollar is not taken for USD/JPY turned round. An unknown
        // symbol gets its first character as mark and its own text as pair, with the case left
        // alone, as btcusd in the next row shows.
        QTest::newRow("reversed pair is unknown") << "JPYUSD" << "J" << "Broker contract" << "JPYUSD" << 0xFF65758Bu;
        QTest::newRow("fallback as given") << "btcusd" << "b" << "Broker contract" << "btcusd" << 0xFF65758Bu;
        QTest::newRow("empty") << "" << QString::fromUtf8("·") << "Broker contract" << "" << 0xFF65758Bu;
    }

    void marketIdentity()
    {
        QFETCH(QString, symbol);
        QFETCH(QString, mark);
        QFETCH(QString, name);
        QFETCH(QString, pair);
        QFETCH(uint, colour);
        const MarketIdentity identity = velk::ui::marketIdentity(symbol);
        QCOMPARE(identity.mark, mark);
        QCOMPARE(identity.name, name);
        QCOMPARE(identity.pair, pair);
        QCOMPARE(identity.color.rgba(), QRgb(colour));
    }
};

} // namespace

VELK_TEST_MAIN(TestFormats)
#include "test_formats.moc"
