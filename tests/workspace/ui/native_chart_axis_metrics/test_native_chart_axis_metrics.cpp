/*
 * Checks how nativeChartAxisMetrics divides a pane between the plot and its axes, given the label
 * texts and the pane size. Expected widths are built from measuredWidth, which lays text out with
 * nativeDrawingText, so they follow whatever font the machine has. The remaining tests cover the
 * fallback texts, the limit on how many texts are measured, the bounds on tick counts and the
 * error for unusable sizes.
 */
#include "tests/support/test_main.h"
#include "workspace/core/native_chart/documents/appearance.h"
#include "workspace/core/native_chart/series/chart_errors.h"
#include "workspace/ui/native_chart_axis_metrics/native_chart_axis_metrics.h"
#include "workspace/ui/native_drawing_style/native_drawing_style.h"

#include <QtTest>

#include <cmath>

using namespace velk::ui;
using velk::Json;
using velk::workspace::ChartArgumentError;
using velk::workspace::NativeChartAppearance;

namespace {

// The default size of 12 has to agree with the text size of a default NativeChartAppearance, which
// most of the tests pass in.
double measuredWidth(const QString& text, double size = 12)
{
    return nativeDrawingText(text, Qt::black, size).size().width();
}

class TestNativeChartAxisMetrics : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void priceAxisWidth_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<QString>("text");
        QTest::newRow("narrow pane, wide text") << 100.0 << QStringLiteral("-123,456,789.12345");
        QTest::newRow("wide pane, short text") << 1000.0 << QStringLiteral("12.34");
        QTest::newRow("wide pane, wide text") << 1000.0 << QStringLiteral("-123,456,789.12345678");
        QTest::newRow("small pane") << 120.0 << QStringLiteral("1.1");
    }

    void priceAxisWidth()
    {
        QFETCH(double, width);
        QFETCH(QString, text);
        const NativeChartAxisMetrics metrics =
            nativeChartAxisMetrics(NativeChartAppearance(), {text}, QSizeF(width, 400), {QStringLiteral("12:00")});
        // The text asks for its width plus 12, at least 78, but the pane caps it. At width 100 the
        // cap is the smaller of 45 and 100 - 40 = 60, so the axis gets 45; at width 1000 it is
        // 450.
        const double expected = std::min(std::max(0.0, std::min(0.45 * width, width - std::min(0.4 * width, 80.0))),
                                         std::max(78.0, measuredWidth(text) + 12));
        QCOMPARE(metrics.priceAxisWidth, expected);
        // The label loses the same 12 px of padding but never drops below 1.
        QCOMPARE(metrics.priceLabelWidth, std::max(expected - 12, 1.0));
        if (width == 100) {
            QCOMPARE(metrics.priceAxisWidth, 45.0);
        }
        if (text == u"12.34") {
            // Confirms the premise first: 40 + 12 is under 78, so the minimum decides the width.
            QVERIFY(measuredWidth(text) <= 40);
            QCOMPARE(metrics.priceAxisWidth, 78.0);
        }
    }

    void lowPaneKeepsItsPlot()
    {
        const NativeChartAxisMetrics metrics = nativeChartAxisMetrics(NativeChartAppearance(Json{{"textSize", 12}}),
                                                                      {QStringLiteral("1.5")}, QSizeF(500, 60),
                                                                      {QStringLiteral("12:00")});
        // A pane 60 px high keeps 24 px for the plot once the time axis has its 36, and one price
        // tick remains.
        QCOMPARE(metrics.timeAxisHeight, 36.0);
        QCOMPARE(metrics.priceTicks, 1);
        // 14.4 is 1.2 × the text size of 12, and 6 is the room added around it.
        QVERIFY(metrics.labelHeight >= 14.4 + 6);
    }

    void fallbackTexts()
    {
        const NativeChartAxisMetrics metrics =
            nativeChartAxisMetrics(NativeChartAppearance(), {}, QSizeF(800, 600), {});
        // Empty lists are measured as if they held "00:00" for time and "0.00" for price.
        QCOMPARE(metrics.timeLabelWidth, measuredWidth(QStringLiteral("00:00")));
        QCOMPARE(metrics.priceAxisWidth, std::max(78.0, measuredWidth(QStringLiteral("0.00")) + 12));
    }

    void onlyTheFirst32TextsCount()
    {
        QStringList texts(32, QStringLiteral("1.0"));
        // This is the 33rd text and far wider than the others, so measuring it would change both
        // widths. The same list serves as price and as time texts.
        texts.append(QStringLiteral("-123,456,789,012.123456"));
        const NativeChartAxisMetrics metrics = nativeChartAxisMetrics(NativeChartAppearance(), texts, QSizeF(1000, 600),
                                                                      texts);
        QCOMPARE(metrics.priceAxisWidth, 78.0);
        QCOMPARE(metrics.timeLabelWidth, measuredWidth(QStringLiteral("1.0")));
    }

    void ticksAreBounded()
    {
        const NativeChartAxisMetrics big =
            nativeChartAxisMetrics(NativeChartAppearance(), {}, QSizeF(10'000, 10'000), {});
        // Tick counts stop at 13 for price and 11 for time however large the pane is, and never
        // fall below 1.
        QCOMPARE(big.priceTicks, 13);
        QCOMPARE(big.timeTicks, 11);
        const NativeChartAxisMetrics tiny = nativeChartAxisMetrics(NativeChartAppearance(), {}, QSizeF(2, 2), {});
        QCOMPARE(tiny.priceTicks, 1);
        QCOMPARE(tiny.timeTicks, 1);
    }

    void unusableSizesAreRefused_data()
    {
        QTest::addColumn<QSizeF>("size");
        QTest::newRow("not a number") << QSizeF(qQNaN(), 100);
        QTest::newRow("infinite") << QSizeF(100, qInf());
        QTest::newRow("zero") << QSizeF(0, 100);
        QTest::newRow("negative") << QSizeF(100, -1);
    }

    void unusableSizesAreRefused()
    {
        QFETCH(QSizeF, size);
        // Stays empty if nothing is thrown, so a size that is accepted fails the comparison below.
        QString message;
        try {
            nativeChartAxisMetrics(NativeChartAppearance(), {}, size, {});
        } catch (const ChartArgumentError& error) {
            message = QString::fromUtf8(error.what());
        }
        QCOMPARE(message, QStringLiteral("Finite chart dimensions and axis fraction required."));
    }
};

} // namespace

VELK_TEST_MAIN(TestNativeChartAxisMetrics)
#include "test_native_chart_axis_metrics.moc"
