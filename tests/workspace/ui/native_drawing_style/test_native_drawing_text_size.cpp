/*
 * Whether a drawing offers a text size depends on its tool, its number of anchors and its geometry
 * version, and a table of such combinations is checked against the expected answer. Each row is
 * turned into a real drawing first, so the rule is tested on the same type the program passes
 * around.
 */
#include "tests/support/test_main.h"
#include "workspace/core/native_chart/drawings/drawings.h"
#include "workspace/ui/native_drawing_style/native_drawing_text_size.h"

#include <QtTest>

using namespace velk::ui;
using velk::workspace::NativeAnchor;
using velk::workspace::NativeDrawing;
using velk::workspace::NativeDrawingOptions;

class TestNativeDrawingTextSize : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void legacyDrawingsOfferItOnlyForSomeTools_data();
    void legacyDrawingsOfferItOnlyForSomeTools();
};

void TestNativeDrawingTextSize::legacyDrawingsOfferItOnlyForSomeTools_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<int>("anchors");
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("supported");
    // Compare this row with "current gannbox": tool and anchors are equal, and the version alone
    // turns the answer from false to true.
    QTest::newRow("legacy gannbox") << "gannbox" << 2 << 1 << false;
    QTest::newRow("legacy fib_speed_resist_fan") << "fib_speed_resist_fan" << 2 << 1 << false;
    QTest::newRow("legacy fib_trend_ext") << "fib_trend_ext" << 3 << 1 << true;
    QTest::newRow("legacy fib_timezone") << "fib_timezone" << 2 << 1 << true;
    QTest::newRow("legacy projection") << "projection" << 2 << 1 << true;
    // Here the anchor count decides: at version 1 two anchors give false and three give true.
    QTest::newRow("legacy two-anchor pitchfan") << "pitchfan" << 2 << 1 << false;
    // Three anchors need no upgrade: a current pitchfan.
    QTest::newRow("three-anchor pitchfan") << "pitchfan" << 3 << 1 << true;
    QTest::newRow("current gannbox") << "gannbox" << 2 << 2 << true;
    QTest::newRow("trend line of version 1") << "trend_line" << 2 << 1 << true;
}

void TestNativeDrawingTextSize::legacyDrawingsOfferItOnlyForSomeTools()
{
    QFETCH(QString, tool);
    QFETCH(int, anchors);
    QFETCH(int, version);
    QFETCH(bool, supported);
    QList<NativeAnchor> points;
    for (int i = 0; i < anchors; ++i) {
        // The anchors get different times and prices, 300 seconds and 1 apart, so no two of them
        // coincide.
        points.append(NativeAnchor(1'700'000'000 + i * 300, 100 + i));
    }
    NativeDrawingOptions options;
    options.geometryVersion = version;
    const NativeDrawing drawing(QStringLiteral("d1"), tool, points, options);
    QCOMPARE(nativeDrawingSupportsTextSize(drawing), supported);
}

VELK_TEST_GUILESS_MAIN(TestNativeDrawingTextSize)

#include "test_native_drawing_text_size.moc"
