/*
 * Checks the profit curve from its arithmetic up to the finished widget. PerformanceCurveScale
 * turns points into a padded value range and a plot rectangle, performanceCurveIndexAt maps a
 * pointer position to a point, and PerformanceCurvePainter draws with them, tested by reading
 * pixels from an image. EquityChart joins these parts: it orders the trades, sums them into points
 * and shows the total or the inspected trade in its headline and caption. A curve starts at zero,
 * so n trades give n + 1 points, and point i is the sum after trade i.
 */
#include "tests/support/image_checks.h"
#include "tests/support/screenshots.h"
#include "tests/support/test_main.h"
#include "workspace/ui/native_pages/performance_curve.h"
#include "workspace/ui/theme/theme.h"

#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QtTest>

using namespace velk;
using namespace velk::ui;

namespace {

QStringList curveTexts(std::initializer_list<const char*> items)
{
    QStringList texts;
    for (const char* item : items)
        texts << QString::fromUtf8(item);
    return texts;
}

// Closed trades "<yyyy-MM-dd>|<closedAt>|<ticket>|<net>"; a net of "x" leaves
// the swap out.
QList<models::Trade> curveTrades(const QStringList& entries)
{
    QList<models::Trade> trades;
    for (const QString& entry : entries) {
        // An entry must have all four fields, since they are read by index. The day is kept as
        // plain text, so a value that is no date can be tested too.
        const QStringList parts = entry.split(u'|');
        models::Trade trade;
        trade.day = parts[0];
        trade.closedAt = parts[1];
        trade.ticket = parts[2];
        // Commission and swap are zero in a complete trade, so the profit alone is its net. For
        // "x" the profit is a filler, because the unset swap leaves the net unknown.
        trade.profit = parts[3] == QLatin1String("x") ? 1.0 : parts[3].toDouble();
        trade.commission = 0.0;
        if (parts[3] != QLatin1String("x"))
            trade.swap = 0.0;
        trades << trade;
    }
    return trades;
}

QImage curveImage(const PerformanceCurvePainter& painter, QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // Starting from full transparency means that any solid pixel found later was put there by the
    // painter.
    image.fill(Qt::transparent);
    QPainter p(&image);
    painter.paint(p, QSizeF(size));
    return image;
}

// Fixes the line to blue, the colour the pixel checks look for, and leaves only points and
// selection to vary.
PerformanceCurvePainter curvePainterOf(QList<double> points, std::optional<int> selected = std::nullopt)
{
    return PerformanceCurvePainter(std::move(points), accent::blue, Qt::gray, Qt::darkGray, QString(), selected);
}

} // namespace

class TestPerformanceCurve : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // The padding is a tenth of the range but at least 0.5. For 0 to 3000 it is 300, giving -300
    // to 3300. A flat curve has no range and gets 0.5, which keeps the scale from collapsing. For
    // -1 to 0 a tenth is only 0.1, so 0.5 applies again. The labels are top, middle and bottom,
    // with thousands shortened to K.
    void scalesTheRangeAndLabelsTheGrid_data()
    {
        QTest::addColumn<QList<double>>("points");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<double>("lo");
        QTest::addColumn<double>("hi");
        QTest::newRow("a rising curve pads by a tenth") << QList<double>{0, 3000} << curveTexts({"3.3K", "1.5K", "-300"})
                                                         << -300.0 << 3300.0;
        QTest::newRow("a flat curve pads by half a unit") << QList<double>{0, 0, 0} << curveTexts({"0.5", "0", "-0.5"})
                                                           << -0.5 << 0.5;
        QTest::newRow("a small range still pads by half") << QList<double>{0, -1} << curveTexts({"0.5", "-0.5", "-1.5"})
                                                           << -1.5 << 0.5;
    }

    void scalesTheRangeAndLabelsTheGrid()
    {
        QFETCH(QList<double>, points);
        QFETCH(QStringList, labels);
        QFETCH(double, lo);
        QFETCH(double, hi);
        const auto scale = PerformanceCurveScale::of(points, QSizeF(400, 200));
        QVERIFY(scale);
        QCOMPARE(scale->gridLabels(), labels);
        QCOMPARE(scale->lo, lo);
        QCOMPARE(scale->hi, hi);
        // For a 400 x 200 chart the plot keeps 2 px free on the left, 54 on the right and 8 above
        // and below, so it ends at 400 - 54 = 346 and 200 - 8 = 192.
        QCOMPARE(scale->plot, QRectF(QPointF(2, 8), QPointF(346, 192)));
        // Pixel rows grow downwards, so the highest value lands on the plot's top edge and the
        // lowest on its bottom edge.
        QCOMPARE(scale->y(hi), 8.0);
        QCOMPARE(scale->y(lo), 192.0);
        // Labels at the edges stay inside the chart.
        QCOMPARE(scale->labelTop(hi, 20, 200), 0.0);
        // Centred on row 192, a label 20 px high would start at 182 and reach 202, so it is moved
        // up to 200 - 20 = 180. At the top the same centring gives -2, which becomes 0.
        QCOMPARE(scale->labelTop(lo, 20, 200), 180.0);
    }

    // A curve needs at least two points and a chart wider than 54 px: 54 gives no scale, 55 does.
    void paintsNothingWithoutACurveOrRoom()
    {
        QVERIFY(!PerformanceCurveScale::of({0}, QSizeF(400, 200)));
        QVERIFY(!PerformanceCurveScale::of({0, 5}, QSizeF(54, 200)));
        QVERIFY(PerformanceCurveScale::of({0, 5}, QSizeF(55, 200)));
        // Makes sure the image really exists, so the empty bounds checked next mean that nothing
        // was drawn and not that there was no image.
        QVERIFY(curveImage(curvePainterOf({0, 5}), QSize(54, 200)).isNull() == false);
        QVERIFY(!testing::solidBounds(curveImage(curvePainterOf({0, 5}), QSize(54, 200))).isValid());
        QVERIFY(!testing::solidBounds(curveImage(curvePainterOf({4}), QSize(300, 200))).isValid());
    }

    // The index is the distance from the plot's left edge at 2, divided by the span and multiplied
    // by count - 1, then rounded and clamped. With a 200 px span and 21 points, x = 102 gives 100
    // / 200 * 20 = 10.
    void picksThePointUnderThePointer_data()
    {
        QTest::addColumn<qreal>("x");
        QTest::addColumn<qreal>("width");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("index");
        QTest::newRow("middle") << 102.0 << 254.0 << 21 << 10;
        QTest::newRow("right of the plot") << 300.0 << 254.0 << 21 << 20;
        QTest::newRow("left of the plot") << -40.0 << 254.0 << 21 << 0;
        // (7 - 2) / 200 * 20 is exactly 0.5, which rounds up to 1.
        QTest::newRow("a half rounds away from zero") << 7.0 << 254.0 << 21 << 1;
        // At 40 px no span would be left, so one pixel is used: (2.6 - 2) / 1 * 2 = 1.2, which
        // rounds to 1.
        QTest::newRow("a narrow chart spans one pixel") << 2.6 << 40.0 << 3 << 1;
    }

    void picksThePointUnderThePointer()
    {
        QFETCH(qreal, x);
        QFETCH(qreal, width);
        QFETCH(int, count);
        QFETCH(int, index);
        QCOMPARE(performanceCurveIndexAt(x, width, count), index);
    }

    void oneTradeDrawsOneSegmentAcrossThePlot()
    {
        const QImage image = curveImage(curvePainterOf({0, 10}), QSize(300, 200));
        // Built from the same points and size as the image, so its coordinates match the painted
        // ones. The range is -1 to 11, as a tenth of 10 is added at each end.
        const auto scale = *PerformanceCurveScale::of({0, 10}, QSizeF(300, 200));
        // The line meets both edges of the plot at its two values.
        QVERIFY(testing::nearColour(image.pixel(3, qRound(scale.y(0))), accent::blue.rgba(), 60));
        // One pixel inside the right edge at 246, with a colour tolerance because the edge of a
        // line may be blended with what lies beneath.
        QVERIFY(testing::nearColour(image.pixel(int(scale.plot.right()) - 1, qRound(scale.y(10))),
                                    accent::blue.rgba(), 60));
        // Nothing of the line beyond the clip's margin.
        QCOMPARE(qAlpha(image.pixel(int(scale.plot.right()) + 20, qRound(scale.y(5)))), 0);
    }

    void thinnedCurveKeepsEveryPeak()
    {
        // A single spike among 20,000 flat points must still reach its height.
        QList<double> points(20001, 0.0);
        // The plot is 1144 px wide, so about 17 points share each pixel column. Thinning that kept
        // only every so many points could lose a lone spike or dip.
        points[12345] = 100;
        points[7000] = -100;
        const QSize size(1200, 320);
        const QImage image = curveImage(curvePainterOf(points), size);
        const auto scale = *PerformanceCurveScale::of(points, QSizeF(size));
        const int spikeX = qRound(scale.x(12345));
        const int dipX = qRound(scale.x(7000));
        bool peak = false;
        bool dip = false;
        // Five columns are searched because thinning and rounding can shift a peak slightly
        // sideways. The row is one pixel inside the extreme: below the spike and above the dip.
        for (int dx = -2; dx <= 2; ++dx) {
            peak = peak || testing::nearColour(image.pixel(spikeX + dx, qRound(scale.y(100)) + 1), accent::blue.rgba(), 90);
            dip = dip || testing::nearColour(image.pixel(dipX + dx, qRound(scale.y(-100)) - 1), accent::blue.rgba(), 90);
        }
        QVERIFY(peak);
        QVERIFY(dip);
    }

    void repaintsOnlyForAnotherListColourOrSelection()
    {
        // The painters compared as equal must be built from this one list, whose copies share
        // their data. A separately built list counts as another list even when its values are the
        // same, as the second check shows.
        const QList<double> points{0, 1, 2};
        const PerformanceCurvePainter base(points, accent::blue, Qt::gray, Qt::black, QString(), std::nullopt);
        QVERIFY(!PerformanceCurvePainter(points, accent::blue, Qt::gray, Qt::black, QString(), std::nullopt)
                     .shouldRepaint(base));
        QVERIFY(PerformanceCurvePainter(QList<double>{0, 1, 2}, accent::blue, Qt::gray, Qt::black, QString(),
                                        std::nullopt)
                    .shouldRepaint(base));
        QVERIFY(PerformanceCurvePainter(points, accent::red, Qt::gray, Qt::black, QString(), std::nullopt)
                    .shouldRepaint(base));
        QVERIFY(PerformanceCurvePainter(points, accent::blue, Qt::gray, Qt::white, QString(), std::nullopt)
                    .shouldRepaint(base));
        // The selection alone is enough for a repaint, since inspecting changes neither the points
        // nor the colours.
        QVERIFY(PerformanceCurvePainter(points, accent::blue, Qt::gray, Qt::black, QString(), 1).shouldRepaint(base));
    }

    void showsThePlaceholderWithoutACompleteCurve_data()
    {
        QTest::addColumn<QStringList>("trades");
        QTest::newRow("no trades") << QStringList();
        // One trade with an unknown net withholds the whole curve, even though the trade before it
        // is complete, because every later sum would be wrong.
        QTest::newRow("a trade without swap") << curveTexts({"2025-11-02|2025-11-02T18:40:00Z|1|5", "2025-11-03|2025-11-03T10:00:00Z|2|x"});
    }

    void showsThePlaceholderWithoutACompleteCurve()
    {
        QFETCH(QStringList, trades);
        EquityChart chart(curveTrades(trades), QStringLiteral("USD"), QStringLiteral("Selected month"));
        // Placeholder and curve exclude each other: when the label exists, area and headline are
        // null, so callers must check before using them.
        QVERIFY(chart.emptyLabel());
        QCOMPARE(chart.emptyLabel()->text(), EquityChart::emptySentence);
        QVERIFY(!chart.area());
        QVERIFY(!chart.headline());
    }

    void inspectsWhileThePointerIsDown()
    {
        // 20 trades give 21 points; a 254 px chart has a 200 px span.
        QStringList entries;
        // Trade i closes on day i with ticket 900 + i and a net of 1, so point i has the value i
        // and belongs to ticket #90i, or #9ii for two digits. The padding keeps days below ten in
        // yyyy-MM-dd form.
        for (int i = 1; i <= 20; ++i) {
            const QString day = QStringLiteral("2025-11-%1").arg(i, 2, 10, QLatin1Char('0'));
            entries << day + QStringLiteral("|") + day + QStringLiteral("T18:40:00Z|") + QString::number(900 + i)
                           + QStringLiteral("|1");
        }
        // Listed out of order: the chart orders by close time.
        entries.move(1, 15);
        // The second trade now stands at position 15 of the list. Without sorting, point 10 would
        // be the trade of 11 November, so the #910 expected below proves the order.
        EquityChart chart(curveTrades(entries), QStringLiteral("USD"), QStringLiteral("All history"));
        chart.resize(254, 400);
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        QCOMPARE(chart.area()->width(), 254);
        QCOMPARE(chart.headline()->text(), QStringLiteral("$20.00"));
        QCOMPARE(chart.caption()->text(), QStringLiteral("Cumulative net P&L · All history"));
        QVERIFY(chart.caption()->accessibleDescription().isEmpty());
        QCOMPARE(chart.area()->accessibleName(),
                 QStringLiteral("Realized P&L $20.00 from 20 closed trades. Drag to inspect individual results."));

        // x = 102 picks point 10, as in the index table above, and the headline shows the sum up
        // to there, ten trades of 1.
        QTest::mousePress(chart.area(), Qt::LeftButton, {}, QPoint(102, 50));
        QCOMPARE(chart.selected(), 10);
        QCOMPARE(chart.headline()->text(), QStringLiteral("$10.00"));
        QCOMPARE(chart.caption()->text(), QStringLiteral("10 Nov · 18:40 · #910"));
        // The description reads "live" only while inspecting. It is empty before the press.
        QCOMPARE(chart.caption()->accessibleDescription(), QStringLiteral("live"));
        QCOMPARE(chart.area()->curvePainter().selected(), 10);

        // Dragging past the left edge clamps to point 0, which lies before the first trade, so the
        // caption has no day or ticket to show.
        QTest::mouseMove(chart.area(), QPoint(-20, 50));
        QCOMPARE(chart.selected(), 0);
        QCOMPARE(chart.caption()->text(), QStringLiteral("Period starting point"));
        QCOMPARE(chart.headline()->text(), QStringLiteral("$0.00"));

        QTest::mouseMove(chart.area(), QPoint(300, 50));
        QCOMPARE(chart.selected(), 20);

        QTest::mouseRelease(chart.area(), Qt::LeftButton, {}, QPoint(300, 50));
        // Releasing clears the selection in both the chart and its painter, and the full total and
        // caption return.
        QCOMPARE(chart.selected(), std::nullopt);
        QCOMPARE(chart.caption()->text(), QStringLiteral("Cumulative net P&L · All history"));
        QCOMPARE(chart.area()->curvePainter().selected(), std::nullopt);

        // A move without a press inspects nothing.
        QTest::mouseMove(chart.area(), QPoint(102, 50));
        QCOMPARE(chart.selected(), std::nullopt);
    }

    void captionsATradeByItsDayTimeAndTicket_data()
    {
        QTest::addColumn<QString>("trade");
        QTest::addColumn<QString>("caption");
        QTest::newRow("full close time") << "2025-11-02|2025-11-02T18:40:00Z|901|5" << "2 Nov · 18:40 · #901";
        // A close time without a time part leaves the middle of the caption empty but keeps both
        // separators.
        QTest::newRow("short close time") << "2025-11-02|2025-11-02|901|5" << "2 Nov ·  · #901";
        // A day that cannot be read as a date is shown as it was given, while the time still comes
        // from the close time.
        QTest::newRow("day that is no date") << "7 March|2025-03-07T09:05:00Z|12|5" << "7 March · 09:05 · #12";
    }

    void captionsATradeByItsDayTimeAndTicket()
    {
        QFETCH(QString, trade);
        QFETCH(QString, caption);
        EquityChart chart(curveTrades({trade}), QStringLiteral("USD"), QStringLiteral("Selected month"));
        chart.resize(254, 400);
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        // 300 lies to the right of the 254 px chart, so it clamps to the last point, which is the
        // only trade.
        chart.inspect(300);
        QCOMPARE(chart.caption()->text(), caption);
    }

    void colourFollowsTheSignOfTheTotal_data()
    {
        QTest::addColumn<QStringList>("nets");
        QTest::addColumn<QString>("headline");
        QTest::addColumn<bool>("red");
        QTest::newRow("a loss of five") << curveTexts({"3", "-8"}) << "-$5.00" << true;
        // The colour follows the unrounded sum: -0.004 is shown as $0.00 without a minus but is
        // still negative, so it stays red.
        QTest::newRow("a tiny loss shows as zero, still red") << curveTexts({"-0.004"}) << "$0.00" << true;
        QTest::newRow("a gain") << curveTexts({"2.5"}) << "$2.50" << false;
        // A total of exactly zero counts as not negative and takes the colours of a gain.
        QTest::newRow("exactly zero") << curveTexts({"4", "-4"}) << "$0.00" << false;
    }

    void colourFollowsTheSignOfTheTotal()
    {
        QFETCH(QStringList, nets);
        QFETCH(QString, headline);
        QFETCH(bool, red);
        QStringList entries;
        // The first arg call replaces both uses of %1 with the day, and the second fills %2 with
        // the ticket. The fixed zero before %1 limits this to nine trades.
        for (int i = 0; i < nets.size(); ++i)
            entries << QStringLiteral("2025-11-0%1|2025-11-0%1T10:00:00Z|%2|").arg(i + 1).arg(i + 1) + nets[i];
        EquityChart chart(curveTrades(entries), QStringLiteral("USD"), QStringLiteral("Week"));
        QCOMPARE(chart.headline()->text(), headline);
        // Line and headline share red for a loss but differ otherwise: the line is blue, the
        // headline green.
        QCOMPARE(chart.area()->curvePainter().lineColour(), red ? accent::red : accent::blue);
        const QString style = chart.headline()->palette().color(QPalette::WindowText).name();
        QCOMPARE(style, (red ? accent::red : accent::green).name());
    }

    void aNarrowChartPaintsNothingButKeepsItsTexts()
    {
        EquityChart chart(curveTrades(curveTexts({"2025-11-01|2025-11-01T10:00:00Z|1|5", "2025-11-03|2025-11-03T10:00:00Z|2|7"})),
                          QStringLiteral("EUR"), QStringLiteral("Selected month"));
        chart.resize(54, 400);
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        QCOMPARE(chart.area()->width(), 54);
        QImage image(chart.area()->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // Rendering only the children leaves out the window background, which would otherwise fill
        // the transparent image and hide that no curve was painted.
        chart.area()->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        QVERIFY(!testing::solidBounds(image).isValid());
        // The total of 5 + 7 and the labels below come from the trades alone, so they do not
        // depend on there being room for a curve.
        QCOMPARE(chart.headline()->text(), QStringLiteral("EUR 12.00"));
        QCOMPARE(chart.findChild<QLabel*>(QStringLiteral("equity-chart-first"))->text(), QStringLiteral("1 Nov"));
        QCOMPARE(chart.findChild<QLabel*>(QStringLiteral("equity-chart-count"))->text(),
                 QStringLiteral("2 closed trades"));
        QCOMPARE(chart.findChild<QLabel*>(QStringLiteral("equity-chart-last"))->text(), QStringLiteral("3 Nov"));
    }

    // The selection is an index, so replacing the trades must keep it within the new points: 3 of
    // three trades becomes 1 when one trade is left.
    void selectionSurvivesNewTradesClamped()
    {
        const QStringList three = curveTexts({"2025-11-01|2025-11-01T10:00:00Z|1|5", "2025-11-02|2025-11-02T10:00:00Z|2|5",
                                "2025-11-03|2025-11-03T10:00:00Z|3|5"});
        EquityChart chart(curveTrades(three), QStringLiteral("USD"), QStringLiteral("Selected month"));
        chart.resize(400, 400);
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        // Far beyond the right edge, so the last point is selected whatever the exact plot width
        // is.
        chart.inspect(1000);
        QCOMPARE(chart.selected(), 3);
        chart.setInputs(curveTrades(three.mid(0, 1)), QStringLiteral("USD"), QStringLiteral("Selected month"));
        QCOMPARE(chart.selected(), 1);
        // The caption is rebuilt from the new trades, so it names the trade at the clamped index
        // and not the one selected before.
        QCOMPARE(chart.caption()->text(), QStringLiteral("1 Nov · 10:00 · #1"));
    }
};

VELK_TEST_MAIN(TestPerformanceCurve)

#include "test_performance_curve.moc"
