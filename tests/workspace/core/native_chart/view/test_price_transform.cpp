/*
 * Checks how NativePriceTransform validates its arguments, maps prices to a scale and back,
 * formats them and projects them onto a 0 to 1 axis, and which bounds NativePriceRange accepts.
 * Refusals are compared as sentences: chartError runs a call and gives the error's text, and an
 * empty string means the call went through. Slots ending in _data fill a table, and Qt Test runs
 * the slot of the same name once per row. The slots share no state, so they can run in any order.
 */
#include "tests/support/test_main.h"
#include "tests/workspace/core/native_chart/chart_text_checks.h"
#include "workspace/core/native_chart/series/chart_errors.h"
#include "workspace/core/native_chart/view/price_transform.h"

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace velk::workspace;

namespace {

const QString invalidTransform = QStringLiteral("Invalid chart price transform.");
const QString needsReference = QStringLiteral("This scale requires a nonzero starting visible price.");

// Qt Test compares the type of a streamed value with its column, so the missing reference has to
// be a std::optional<double>. A bare std::nullopt has its own type and would not match.
std::optional<double> none()
{
    return std::nullopt;
}

using velk::testing::nearlyEqual;

template <typename Call>
QString chartError(Call call)
{
    return velk::testing::chartErrorSentence(call);
}

// Q_OBJECT in a source file needs the .moc include at the end, or the class has no meta-object
// code to link and its slots can't be found.
class TestPriceTransform : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void constructionChecksModeRangeAndReference_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<double>("high");
        QTest::addColumn<double>("low");
        QTest::addColumn<std::optional<double>>("reference");
        QTest::addColumn<QString>("error");
        const double nan = std::nan("");
        QTest::newRow("regular") << QStringLiteral("regular") << 2.0 << 1.0 << none() << QString();
        QTest::newRow("unknown mode") << QStringLiteral("percent") << 2.0 << 1.0 << none() << invalidTransform;
        QTest::newRow("high below low") << QStringLiteral("log") << 1.0 << 2.0 << none() << invalidTransform;
        QTest::newRow("NaN low") << QStringLiteral("regular") << 1.0 << nan << none() << invalidTransform;
        QTest::newRow("beyond 1e15") << QStringLiteral("regular") << 1.5e15 << 1.0 << none() << invalidTransform;
        // The limit is inclusive and holds for both signs; the row also shows that log mode
        // accepts a range reaching below zero.
        QTest::newRow("1e15 itself") << QStringLiteral("log") << 1e15 << -1e15 << none() << QString();
        QTest::newRow("percentage without reference") << QStringLiteral("percentage") << 2.0 << 1.0 << none()
                                                      << needsReference;
        // A relative scale divides by the reference, so zero is refused just like a missing one.
        QTest::newRow("indexed on zero") << QStringLiteral("indexed100") << 2.0 << 1.0 << std::optional(0.0)
                                         << needsReference;
        QTest::newRow("percentage on NaN") << QStringLiteral("percentage") << 2.0 << 1.0 << std::optional(nan)
                                           << needsReference;
        // This row breaks two rules, a NaN high and a missing reference. The expected sentence
        // fixes which check speaks first.
        QTest::newRow("range checked first") << QStringLiteral("percentage") << nan << 1.0 << none()
                                             << invalidTransform;
    }

    void constructionChecksModeRangeAndReference()
    {
        QFETCH(QString, mode);
        QFETCH(double, high);
        QFETCH(double, low);
        QFETCH(std::optional<double>, reference);
        QFETCH(QString, error);
        // The constructor takes high before low, the reverse of the column order in
        // logBaseFollowsTheSpan_data. Swapping them here would turn valid rows into refused
        // ranges.
        QCOMPARE(chartError([&] { NativePriceTransform(false, mode, high, low, reference); }), error);
    }

    void logBaseFollowsTheSpan_data()
    {
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        QTest::addColumn<double>("base");
        // The expected bases fit ten to the power of floor(log10(span)) - 4, capped at 1e-4. Span
        // 0.05 gives floor(-1.3) = -2, so 1e-6; span 100 would give 1e-2 and is held at 1e-4.
        QTest::newRow("span 100") << 100.0 << 200.0 << 1e-4;
        QTest::newRow("span 0.05") << 0.95 << 1.0 << 1e-6;
        QTest::newRow("span 1") << 0.0 << 1.0 << 1e-4;
        // A flat range is widened first (see flatRangesAreWidened). Around one the span becomes
        // about 2e-9, whose exponent -9 less 4 gives 1e-13.
        QTest::newRow("flat at one") << 1.0 << 1.0 << 1e-13;
        QTest::newRow("flat at zero") << 0.0 << 0.0 << 1e-13;
        // The rule alone would give 1e-304 for this span; the base stops at 1e-300.
        QTest::newRow("tiny span, clamped") << 1e-300 << 2e-300 << 1e-300;
    }

    void logBaseFollowsTheSpan()
    {
        QFETCH(double, low);
        QFETCH(double, high);
        QFETCH(double, base);
        QCOMPARE(NativePriceTransform(false, QStringLiteral("log"), high, low).logBase(), base);
    }

    void logScaleIsSignedAndInvertible()
    {
        const NativePriceTransform log(false, QStringLiteral("log"), 200, 100);
        QCOMPARE(log.forward(0), 0.0);
        QVERIFY(std::isnan(log.forward(std::numeric_limits<double>::infinity())));
        QVERIFY(std::isnan(log.inverse(std::nan(""))));
        // Through the series near zero, the logarithm and the overflow branch.
        for (const double price : {1e-12, 3e-9, 0.5, 150.0, 1e15, 1e306}) {
            // Negative prices mirror positive ones, which is what lets the log scale pass through
            // zero.
            QCOMPARE(log.forward(-price), -log.forward(price));
            QVERIFY2(nearlyEqual(log.inverse(log.forward(price)), price), qPrintable(QString::number(price)));
            // The scale must keep rising across the switch from one branch to the next. Even the
            // largest price times 1.01 is still a finite double, so the comparison holds there
            // too.
            QVERIFY(log.forward(price) < log.forward(price * 1.01));
        }
        // With base 1e-4 the quotient 1e306 / 1e-4 is 1e310, more than a double can hold.
        // Subtracting the logarithms avoids the division and gives about 306 + 4 = 310.
        QVERIFY(nearlyEqual(log.forward(1e306), (std::log(1e306) - std::log(1e-4)) / std::log(10.0)));
    }

    // format takes the price, not the scaled value. Against reference 200, price 210 is (210 -
    // 200) / 200 = 5% and 210 / 200 * 100 = 105 on the indexed scale. In quarters, 1.3 is rounded
    // to 1.25, one whole and one quarter, written 1'1.
    void percentageAndIndexedScalesShowTwoDecimals()
    {
        const NativePriceTransform percentage(false, QStringLiteral("percentage"), 220, 180, 200.0);
        QCOMPARE(percentage.forward(210), 5.0);
        QCOMPARE(percentage.format(2, u"default", 210), QStringLiteral("5.00%"));
        QCOMPARE(percentage.format(2, u"default", 197), QStringLiteral("-1.50%"));
        QCOMPARE(percentage.inverse(5), 210.0);
        const NativePriceTransform indexed(false, QStringLiteral("indexed100"), 220, 180, 200.0);
        QCOMPARE(indexed.format(2, u"default", 210), QStringLiteral("105.00"));
        QCOMPARE(indexed.inverse(105), 210.0);
        // A negative reference must not flip the direction. From -2 to -1 the price rises by 1,
        // and dividing by the size of the reference gives +50%; dividing by -2 itself would show a
        // fall.
        const NativePriceTransform negative(false, QStringLiteral("percentage"), 1, -3, -2.0);
        QCOMPARE(negative.format(2, u"default", -1), QStringLiteral("50.00%"));
        QCOMPARE(indexed.format(2, u"default", std::nan("")), QStringLiteral("—"));
        // Regular and log scales write prices in the chart's precision.
        QCOMPARE(NativePriceTransform(false, QStringLiteral("log"), 2, 1).format(2, u"1/4", 1.3), QStringLiteral("1'1"));
        // The precision reaches the transform through format, not the constructor, so a bad one is
        // refused when a price is written.
        QCOMPARE(chartError([] { NativePriceTransform(false, QStringLiteral("regular"), 2, 1).format(17, u"default", 1); }),
                 QStringLiteral("Choose a supported display precision."));
    }

    // Equal bounds would leave a domain of zero width, with no position to compute inside it. The
    // margin is 1e-9 of the price, so 100 gets 1e-7, and at zero it is 1e-9 itself. QCOMPARE's
    // relative tolerance of about 1e-12 is fine enough to see both.
    void flatRangesAreWidened()
    {
        const NativePriceTransform flat(false, QStringLiteral("regular"), 100, 100);
        QCOMPARE(flat.domainMin(), 100 - 1e-7);
        QCOMPARE(flat.domainMax(), 100 + 1e-7);
        const NativePriceTransform zero(false, QStringLiteral("regular"), 0, 0);
        QCOMPARE(zero.domainMin(), -1e-9);
        QCOMPARE(zero.domainMax(), 1e-9);
    }

    void projectionPutsHighPricesOnTopUnlessInverted()
    {
        const NativePriceTransform upright(false, QStringLiteral("regular"), 200, 100);
        QCOMPARE(upright.project(200), 0.0);
        QCOMPARE(upright.project(100), 1.0);
        // Position 0 is the top: (200 - 175) / 100 = 0.25. Inverted, the same 0.25 counts up from
        // the low and gives 100 + 25 = 125.
        QCOMPARE(upright.project(175), 0.25);
        QCOMPARE(upright.unproject(0.25), 175.0);
        const NativePriceTransform inverted = upright.withInverted(true);
        QCOMPARE(inverted.project(200), 1.0);
        QCOMPARE(inverted.unproject(0.25), 125.0);
        // withInverted returns a changed copy; the transform it was called on keeps its direction.
        QVERIFY(!upright.invertScale());

        const NativePriceTransform log(true, QStringLiteral("log"), 200, 100);
        QVERIFY(nearlyEqual(log.unproject(log.project(133)), 133));
        // The bounds are in transformed units, hence the forward calls. The copy keeps the log
        // base and the inversion, so values computed with the old transform still fit, and the new
        // high of 180 lands at 1.
        const NativePriceTransform narrowed = log.withDomainBounds(log.forward(120), log.forward(180));
        QCOMPARE(narrowed.logBase(), log.logBase());
        QVERIFY(narrowed.invertScale());
        QVERIFY(nearlyEqual(narrowed.project(180), 1));
    }

    void domainBoundsMustBeFiniteAndOrdered_data()
    {
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        // Equal bounds are an error here, while the constructor widens equal prices.
        QTest::newRow("equal") << 1.0 << 1.0;
        QTest::newRow("reversed") << 2.0 << 1.0;
        QTest::newRow("NaN") << std::nan("") << 1.0;
        QTest::newRow("infinite") << 0.0 << std::numeric_limits<double>::infinity();
    }

    void domainBoundsMustBeFiniteAndOrdered()
    {
        QFETCH(double, min);
        QFETCH(double, max);
        const NativePriceTransform transform(false, QStringLiteral("regular"), 2, 1);
        QCOMPARE(chartError([&] { transform.withDomainBounds(min, max); }),
                 QStringLiteral("Invalid transformed chart range."));
    }

    void priceRangesAreFiniteOrderedAndBounded()
    {
        const NativePriceRange range(-1e15, 1e15);
        QCOMPARE(range.min(), -1e15);
        const QString sentence = QStringLiteral("Invalid finite chart price range");
        QCOMPARE(chartError([] { NativePriceRange(1, 1); }), sentence);
        // Just above the limit that the first range in this test reaches on both sides.
        QCOMPARE(chartError([] { NativePriceRange(0, 1.0000001e15); }), sentence);
        QCOMPARE(chartError([] { NativePriceRange(std::nan(""), 1); }), sentence);
        // The sentences above compare text; this line fixes the exception type that callers can
        // catch.
        QVERIFY_THROWS_EXCEPTION(ChartArgumentError, NativePriceRange(2, 1));
    }
};

} // namespace

VELK_TEST_GUILESS_MAIN(TestPriceTransform)
#include "test_price_transform.moc"
