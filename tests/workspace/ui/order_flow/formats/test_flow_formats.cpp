/*
 * Checks the text that flow_formats.h produces for times, cells, prices, quantities, sizes,
 * durations and ratios. Prices and quantities go in as counts of ticks or steps, and the functions
 * under test take the tick or step from an instrument message that a small helper builds. The
 * table-driven cases get their rows from a matching data slot, while the others compare fixed
 * inputs with fixed texts. No state passes between the tests, so they can run in any order.
 */
#include "tests/support/test_main.h"
#include "workspace/ui/order_flow/formats/flow_formats.h"

#include <QtTest>

using velk::Json;

namespace {

// The last second of a leap day, so a zone ahead of UTC already shows the next day. The local
// texts expected below hold only where local time is seven hours ahead of UTC.
constexpr qint64 t2 = 1'709'251'199'000; // 2024-02-29 23:59:59 UTC

// A null argument leaves its key out altogether, which is how a test asks for the fallback. The
// instrument object itself is still there, empty if both arguments are null.
Json instrument(Json tick, Json step)
{
    Json fields = Json::object();
    if (!tick.is_null()) {
        fields["tickSize"] = std::move(tick);
    }
    if (!step.is_null()) {
        fields["quantityStep"] = std::move(step);
    }
    return Json{{"instrument", fields}};
}

class TestFlowFormats : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void writesTimesAndDays()
    {
        QCOMPARE(velk::order_flow::flowTime(t2, QStringLiteral("UTC")), QStringLiteral("23:59:59"));
        QCOMPARE(velk::order_flow::flowTime(t2, QStringLiteral("local")), QStringLiteral("06:59:59"));
        QCOMPARE(velk::order_flow::flowTime(t2, QStringLiteral("local"), false), QStringLiteral("06:59"));
        // A fraction of a second is cut off: rounding 999.9 ms up would give 00:00:00.
        QCOMPARE(velk::order_flow::flowTime(t2 + 999.9, QStringLiteral("UTC")), QStringLiteral("23:59:59"));
        QCOMPARE(velk::order_flow::flowDay(t2, QStringLiteral("UTC")), QStringLiteral("29 Feb"));
        QCOMPARE(velk::order_flow::flowDay(t2, QStringLiteral("local")), QStringLiteral("1 Mar"));
        QCOMPARE(velk::order_flow::flowTime(std::nan(""), QStringLiteral("UTC")), QString());
    }

    void writesCells_data()
    {
        QTest::addColumn<double>("quantity");
        QTest::addColumn<QString>("text");
        QTest::newRow("thousands") << 2'500'000.0 << "2.5k";
        QTest::newRow("negative below one") << -125.0 << "-0.125";
        QTest::newRow("tens") << 47'000.0 << "47.0";
        QTest::newRow("below one") << 150.0 << "0.150";
        QTest::newRow("units") << 1234.0 << "1.23";
        QTest::newRow("hundreds") << 250'000.0 << "250";
        QTest::newRow("negative units") << -2500.0 << "-2.50";
        QTest::newRow("zero") << 0.0 << "0";
    }
    // The quantity counts steps of 0.001, so 47,000 is 47 and reads 47.0, while 2,500,000 is 2,500
    // and reads 2.5k.
    void writesCells()
    {
        QFETCH(double, quantity);
        QFETCH(QString, text);
        QCOMPARE(velk::order_flow::flowCell(quantity, 0.001), text);
    }

    // The price counts ticks: 53001 × 0.05 = 2650.05. A trailing zero in the tick adds no decimal,
    // so 0.50 gives 2650.5. A missing, unreadable or zero tick falls back to 0.01.
    void writesPricesAtTheirTick_data()
    {
        QTest::addColumn<QString>("tick"); // empty: no tick size
        QTest::addColumn<double>("price");
        QTest::addColumn<QString>("text");
        QTest::newRow("0.05") << "0.05" << 53001.0 << "2650.05";
        QTest::newRow("0.001") << "0.001" << 2650123.0 << "2650.123";
        QTest::newRow("trailing zero") << "0.50" << 5301.0 << "2650.5";
        QTest::newRow("whole tick") << "1" << 2650.0 << "2650";
        QTest::newRow("missing") << "" << 265012.0 << "2650.12";
        QTest::newRow("unreadable") << "tick" << 265012.0 << "2650.12";
        QTest::newRow("zero") << "0" << 265012.0 << "2650.12";
    }
    void writesPricesAtTheirTick()
    {
        QFETCH(QString, tick);
        QFETCH(double, price);
        QFETCH(QString, text);
        const Json message = instrument(tick.isEmpty() ? Json() : Json(tick.toStdString()), nullptr);
        QCOMPARE(velk::order_flow::flowPrice(price, &message), text);
        // A tick written as a number reads as its shortest text.
        const Json number = instrument(0.1, nullptr);
        QCOMPARE(velk::order_flow::flowPrice(26501, &number), QStringLiteral("2650.1"));
    }

    void writesQuantitiesAtTheirStep()
    {
        const Json thousandth = instrument(nullptr, "0.001");
        QCOMPARE(velk::order_flow::flowQuantity(2250, &thousandth), QStringLiteral("2.250"));
        // From a hundred up one decimal stays, where flowCell writes plain 250 for the same
        // amount.
        QCOMPARE(velk::order_flow::flowQuantity(250'000, &thousandth), QStringLiteral("250.0"));
        QCOMPARE(velk::order_flow::flowQuantity(1'500'000, &thousandth), QStringLiteral("1.5k"));
        const Json hundredth = instrument(nullptr, "0.01");
        QCOMPARE(velk::order_flow::flowQuantity(567, &hundredth), QStringLiteral("5.67"));
        QCOMPARE(velk::order_flow::flowQuantity(500, nullptr), QStringLiteral("0.500"));
        QCOMPARE(velk::order_flow::flowStep(nullptr), 0.001);
        // This message has a quantity step but no tick size, so the 0.01 is the tick's fallback
        // and not the step.
        QCOMPARE(velk::order_flow::flowTick(&hundredth), 0.01);
    }

    void writesSizesDurationsAndRatios()
    {
        QCOMPARE(velk::order_flow::xau(45.67), QStringLiteral("45.7"));
        QCOMPARE(velk::order_flow::xau(3.456), QStringLiteral("3.46"));
        QCOMPARE(velk::order_flow::xau(150), QStringLiteral("150"));
        QCOMPARE(velk::order_flow::xau(0.5), QStringLiteral("0.50"));
        QCOMPARE(velk::order_flow::_lasted(17, 5000), QStringLiteral("85 s"));
        // 19 bars of 5 s last 95 s, which rounds to 2 min, while 85 s above still reads in
        // seconds.
        QCOMPARE(velk::order_flow::_lasted(19, 5000), QStringLiteral("2 min"));
        QCOMPARE(velk::order_flow::_lasted(3, 5000), QStringLiteral("15 s"));
        QCOMPARE(velk::order_flow::_lasted(12, 60000), QStringLiteral("12 min"));
        // The double nearest 3.05 lies just below it, so printing it straight to one decimal would
        // give 3.0.
        QCOMPARE(velk::order_flow::_times(3.05), QStringLiteral("3.1\u00D7"));
        QCOMPARE(velk::order_flow::_times(15.5), QStringLiteral("16\u00D7"));
        QCOMPARE(velk::order_flow::_times(2.34), QStringLiteral("2.3\u00D7"));
        QCOMPARE(velk::order_flow::_distance(37, nullptr), QStringLiteral("0.37"));
        QCOMPARE(velk::order_flow::_distance(150, nullptr), QStringLiteral("1.50"));
    }
};

} // namespace

VELK_TEST_GUILESS_MAIN(TestFlowFormats)

#include "test_flow_formats.moc"
