/*
 * Pins down how chart prices are written as text and how a precision setting is named, labelled
 * and stored. A price is formatted from the instrument's decimals and a precision key, which may
 * be the default, a number of places or a fraction such as 1/32. Rounding works on the shortest
 * decimal text of the number, with halves away from zero. The same keys convert to a minimum-tick
 * text and back, and unknown keys raise ChartFormatError on formatting or give no value on
 * reading.
 */
#include "tests/support/test_main.h"
#include "tests/workspace/core/native_chart/chart_text_checks.h"
#include "workspace/core/models/json.h"
#include "workspace/core/native_chart/series/chart_errors.h"
#include "workspace/core/native_chart/series/chart_price_format.h"

#include <QtTest>

#include <cmath>
#include <limits>

using velk::Json;
using namespace velk::workspace;

namespace {

// The exact sentence is compared, so a change of wording in the formatter has to be made here as
// well.
const QString unsupported = QStringLiteral("Choose a supported display precision.");

class TestChartPriceFormat : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // With the default key the decimals column sets the number of places; a numeric key replaces
    // it, as in the row that prints three places from key 3 despite 2 decimals.
    void pricesRoundExactlyInDecimal_data()
    {
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("precision");
        QTest::addColumn<double>("price");
        QTest::addColumn<QString>("text");
        const QString byDefault = QStringLiteral("default");
        // The double nearest to 1.005 is slightly below it, so rounding the binary value would
        // give 1.00. Rounding its decimal text gives 1.01.
        QTest::newRow("decimal half rounds up") << 2 << byDefault << 1.005 << QStringLiteral("1.01");
        QTest::newRow("instrument decimals") << 5 << byDefault << 1.23456789 << QStringLiteral("1.23457");
        QTest::newRow("no decimals, half up") << 0 << byDefault << 2.5 << QStringLiteral("3");
        QTest::newRow("half away from zero") << 0 << byDefault << -2.5 << QStringLiteral("-3");
        QTest::newRow("integer key ignores decimals") << 7 << QStringLiteral("integer") << 1234.5
                                                       << QStringLiteral("1235");
        // A result made up of zeros must lose its minus sign, whether the price was rounded to
        // zero or was negative zero from the start.
        QTest::newRow("negative rounding to zero") << 2 << QStringLiteral("3") << -0.0004 << QStringLiteral("0.000");
        QTest::newRow("negative zero") << 2 << QStringLiteral("2") << -0.0 << QStringLiteral("0.00");
        QTest::newRow("tiny exponent form") << 2 << QStringLiteral("2") << 0.5e-7 << QStringLiteral("0.00");
        // 1.5e-7 needs exactly eight places, so the exponent has to be unfolded without losing the
        // final 5.
        QTest::newRow("exponent form kept") << 2 << QStringLiteral("8") << 1.5e-7 << QStringLiteral("0.00000015");
        QTest::newRow("large exponent form") << 2 << QStringLiteral("2") << 1e21
                                             << QStringLiteral("1000000000000000000000.00");
        // The value is above 2^64, about 1.8e19, so scaling through a 64-bit integer would
        // overflow.
        QTest::newRow("plain form beyond 64 bits") << 2 << QStringLiteral("1") << 123456789012345680000.0
                                                   << QStringLiteral("123456789012345680000.0");
        // The double stored for 1e300 is not exactly that power of ten. The expected text is a 1
        // and 300 zeros, not the digits of the stored value.
        QTest::newRow("shortest text, not the binary value")
            << 16 << byDefault << 1e300 << QStringLiteral("1") + QString(300, u'0') + u'.' + QString(16, u'0');
        QTest::newRow("smallest subnormal") << 16 << byDefault << 5e-324 << QStringLiteral("0.0000000000000000");
        // The significant digits are 405, so the zero after the point has to be put back before
        // rounding: 0.0405 is a half at three places and becomes 0.041.
        QTest::newRow("leading zeros of the digits") << 3 << byDefault << 0.0405 << QStringLiteral("0.041");
        // The part after the apostrophe counts fractions of the whole: 0.5 * 32 = 16.
        QTest::newRow("32nds") << 2 << QStringLiteral("1/32") << 101.5 << QStringLiteral("101'16");
        // 0.00156 * 320 is about 0.499 and rounds to 0, written with three digits because
        // numerators go up to 319.
        QTest::newRow("320ths pad to three") << 2 << QStringLiteral("1/320") << 0.00156 << QStringLiteral("0'000");
        // 3.875 * 4 = 15.5 rounds away from zero to 16 quarters, which is 4 wholes and nothing
        // left, so the carry must reach the whole part.
        QTest::newRow("quarters carry into the whole") << 2 << QStringLiteral("1/4") << -3.875 << QStringLiteral("-4'0");
        QTest::newRow("eighths of a whole") << 2 << QStringLiteral("1/8") << 7.0 << QStringLiteral("7'0");
        // 0.03125 * 64 = 2, padded to two digits.
        QTest::newRow("64ths") << 2 << QStringLiteral("1/64") << 99.03125 << QStringLiteral("99'02");
        // 0.2 * 2 = 0.4 rounds to no halves, and the sign goes as it does for decimal output.
        QTest::newRow("fraction rounding to zero") << 2 << QStringLiteral("1/2") << -0.2 << QStringLiteral("0'0");
        // Values that are not finite have no digits to show and give a dash, for fraction and
        // decimal keys alike.
        QTest::newRow("NaN") << 2 << QStringLiteral("1/32") << std::nan("") << QStringLiteral("—");
        QTest::newRow("infinity") << 16 << byDefault << -std::numeric_limits<double>::infinity()
                                  << QStringLiteral("—");
    }

    void pricesRoundExactlyInDecimal()
    {
        QFETCH(int, decimals);
        QFETCH(QString, precision);
        QFETCH(double, price);
        QFETCH(QString, text);
        QCOMPARE(nativeChartFormatPrice(decimals, precision, price), text);
    }

    void unsupportedPrecisionsFailWhateverThePrice_data()
    {
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("precision");
        // 16 is the highest count accepted, as the rows above use it; 17 is the first one refused.
        QTest::newRow("17 decimals") << 17 << QStringLiteral("default");
        // Key 2 sets the places itself, yet the decimals are still checked.
        QTest::newRow("negative decimals") << -1 << QStringLiteral("2");
        // The limit for keys is lower than for the instrument's decimals: 15 is the last numeric
        // key.
        QTest::newRow("16 places is no key") << 2 << QStringLiteral("16");
        QTest::newRow("leading zero") << 2 << QStringLiteral("02");
        QTest::newRow("thirds") << 2 << QStringLiteral("1/3");
        QTest::newRow("label, not key") << 2 << QStringLiteral("Default");
    }

    void unsupportedPrecisionsFailWhateverThePrice()
    {
        QFETCH(int, decimals);
        QFETCH(QString, precision);
        // NaN is tried too because a valid precision would turn it into a dash; the precision must
        // be checked before that shortcut.
        for (const double price : {1.5, std::nan("")}) {
            QCOMPARE(velk::testing::chartErrorSentence<ChartFormatError>(
                         [&] { nativeChartFormatPrice(decimals, precision, price); }),
                     unsupported);
        }
    }

    void everyKeyHasALabelAndSurvivesItsMinimumTick()
    {
        const QStringList& keys = nativeChartPrecisionKeys();
        // Adding or removing a key means updating this count.
        QCOMPARE(keys.size(), 25);
        for (const QString& key : keys) {
            QVERIFY(nativeChartPrecisionLabel(key));
            // The round trip guards saved settings: the minimum tick written for a key must be
            // read back as that same key.
            QCOMPARE(nativeChartPrecisionFromMinTick(velk::models::jsonText(nativeChartPrecisionMinTick(key))),
                     std::optional<QString>(key));
        }
        QCOMPARE(nativeChartPrecisionLabel(u"1"), std::optional<QString>(QStringLiteral("1 decimal")));
        QCOMPARE(nativeChartPrecisionLabel(u"15"), std::optional<QString>(QStringLiteral("15 decimals")));
        QCOMPARE(nativeChartPrecisionLabel(u"1/320"), std::optional<QString>(QStringLiteral("1/320")));
        // The first part is the number of steps in a whole, 32 for 1/32 and 10^15 for key 15; the
        // last part is true for fractions.
        QCOMPARE(nativeChartPrecisionMinTick(u"1/32"), QStringLiteral("32,1,true"));
        QCOMPARE(nativeChartPrecisionMinTick(u"integer"), QStringLiteral("1,1,false"));
        QCOMPARE(nativeChartPrecisionMinTick(u"15"), QStringLiteral("1000000000000000,1,false"));
        QVERIFY_THROWS_EXCEPTION(ChartFormatError, nativeChartPrecisionMinTick(u"16"));
    }

    void minimumTicksReadBack_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("precision"); // empty for none
        QTest::newRow("default") << QByteArray(R"("default")") << QStringLiteral("default");
        QTest::newRow("320ths") << QByteArray(R"("320,1,true")") << QStringLiteral("1/320");
        QTest::newRow("hundredths") << QByteArray(R"("100,1,false")") << QStringLiteral("2");
        QTest::newRow("integer") << QByteArray(R"("1,1,false")") << QStringLiteral("integer");
        QTest::newRow("15 places") << QByteArray(R"("1000000000000000,1,false")") << QStringLiteral("15");
        // 10^16 would stand for 16 places, for which no key exists.
        QTest::newRow("16 places") << QByteArray(R"("10000000000000000,1,false")") << QString();
        QTest::newRow("no such fraction") << QByteArray(R"("3,1,true")") << QString();
        // Only the exact spelling that is written gets read; 0100 is not taken for 100.
        QTest::newRow("leading zero") << QByteArray(R"("0100,1,false")") << QString();
        QTest::newRow("second part not 1") << QByteArray(R"("100,2,false")") << QString();
        QTest::newRow("four parts") << QByteArray(R"("100,1,false,x")") << QString();
        QTest::newRow("other flag") << QByteArray(R"("100,1,False")") << QString();
        // A bare JSON number is refused even though 100 is a valid first part.
        QTest::newRow("number") << QByteArray("100") << QString();
        QTest::newRow("null") << QByteArray("null") << QString();
    }

    void minimumTicksReadBack()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, precision);
        const std::optional<QString> read = nativeChartPrecisionFromMinTick(velk::models::decodeJson(json));
        // An empty column means that no precision is expected, since a table cell of type QString
        // cannot hold nullopt.
        QCOMPARE(read, precision.isEmpty() ? std::nullopt : std::optional<QString>(precision));
    }
};

} // namespace

VELK_TEST_GUILESS_MAIN(TestChartPriceFormat)
#include "test_chart_price_format.moc"
