/*
 * Checks how typed text is read as a number, with readDecimal() for doubles and readWhole() for
 * 64-bit integers. Each has a table whose rows give the text, whether it is read at all, and the
 * value. The slots compare presence first and the value only when there is one, so the zeros in
 * refused rows are just fillers.
 */
#include "workspace/core/models/number_input.h"
#include "tests/support/test_main.h"

#include <QtTest>

#include <cmath>
#include <limits>

using velk::models::readDecimal;
using velk::models::readWhole;

namespace {

class TestNumberInput : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void decimals_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("read");
        QTest::addColumn<double>("value");
        // Qt Test turns these plain literals into QString, which is why they fit the QString
        // column.
        QTest::newRow("whole") << "12" << true << 12.0;
        QTest::newRow("fraction") << " 12.5 " << true << 12.5;
        QTest::newRow("trailing point") << "12." << true << 12.0;
        QTest::newRow("fraction alone") << ".5" << true << 0.5;
        QTest::newRow("signs") << "-0.25" << true << -0.25;
        QTest::newRow("plus") << "+3" << true << 3.0;
        QTest::newRow("exponent") << "2.5E-4" << true << 0.00025;
        // Too large a number is still read, as infinity, so callers that need a finite value must
        // check for it. The next row shows that the whole value counts and not the exponent alone:
        // -123.4e307 is -1.234e309.
        QTest::newRow("too large") << "1e400" << true << std::numeric_limits<double>::infinity();
        QTest::newRow("too large, negative") << "-123.4e307" << true << -std::numeric_limits<double>::infinity();
        QTest::newRow("too small") << "0.001e-400" << true << 0.0;
        // Infinity is accepted only in this spelling; the lower-case form at the end of the table
        // is refused.
        QTest::newRow("infinity") << "-Infinity" << true << -std::numeric_limits<double>::infinity();
        QTest::newRow("empty") << "  " << false << 0.0;
        QTest::newRow("point alone") << "." << false << 0.0;
        QTest::newRow("comma") << "1,5" << false << 0.0;
        QTest::newRow("words") << "12 lots" << false << 0.0;
        QTest::newRow("hex") << "0x10" << false << 0.0;
        QTest::newRow("bare exponent") << "e5" << false << 0.0;
        QTest::newRow("two signs") << "+-1" << false << 0.0;
        QTest::newRow("lower-case infinity") << "infinity" << false << 0.0;
    }

    void decimals()
    {
        QFETCH(QString, text);
        QFETCH(bool, read);
        QFETCH(double, value);
        const std::optional<double> result = readDecimal(text);
        QCOMPARE(result.has_value(), read);
        if (read) {
            QCOMPARE(*result, value);
        }
    }

    // NaN is not equal to itself, so it is checked with isnan() outside the table. value() throws
    // when nothing was read, which fails the test.
    void notANumberReadsAsItself()
    {
        QVERIFY(std::isnan(readDecimal(u"NaN").value()));
        QVERIFY(std::isnan(readDecimal(u" +NaN").value()));
    }

    void wholes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("read");
        QTest::addColumn<qint64>("value");
        QTest::newRow("digits") << "500" << true << qint64(500);
        QTest::newRow("blanks and sign") << " -12 " << true << qint64(-12);
        QTest::newRow("plus") << "+7" << true << qint64(7);
        QTest::newRow("largest") << "9223372036854775807" << true << std::numeric_limits<qint64>::max();
        // One past the largest value is refused, not clamped to it.
        QTest::newRow("beyond 64 bits") << "9223372036854775808" << false << qint64(0);
        QTest::newRow("fraction") << "12.5" << false << qint64(0);
        // A point is refused even when the value is whole, and so is an exponent in the next row.
        QTest::newRow("whole with point") << "300.0" << false << qint64(0);
        QTest::newRow("exponent") << "1e3" << false << qint64(0);
        QTest::newRow("empty") << "" << false << qint64(0);
    }

    void wholes()
    {
        QFETCH(QString, text);
        QFETCH(bool, read);
        QFETCH(qint64, value);
        const std::optional<qint64> result = readWhole(text);
        QCOMPARE(result.has_value(), read);
        if (read) {
            QCOMPARE(*result, value);
        }
    }
};

} // namespace

VELK_TEST_GUILESS_MAIN(TestNumberInput)
#include "test_number_input.moc"
