/*
 * Checks the equity curve painter and the overview that shows a report's figures. Equity lists go
 * through the same report reader as in the overview, so points it rejects are gone before the
 * painter sees them. The painter is tested in three ways: by the positions it computes, by the
 * pixels it leaves on a white image and by its answer on whether to repaint. The last test builds
 * a whole overview from a report full of gaps and reads its labels by object name.
 */
#include "tests/support/test_main.h"
#include "tests/workspace/ui/research/research_view_fixture.h"
#include "workspace/ui/research/research_overview.h"
#include "workspace/ui/theme/theme.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QtTest>

using velk::Json;
using velk::ui::ResearchEquityPainter;
using velk::ui::ResearchOverview;
using velk::workspace::ResearchEquityPoint;
namespace fixture = velk::testing::research;

namespace {

// The painter of an equity list as the overview reads it.
ResearchEquityPainter equityPainter(const char* list)
{
    Json result = Json::object();
    result["report"] = Json{{"equity", fixture::json(list)}};
    // The list is shared and const. The painter compares this pointer when asked to repaint, so
    // each call of this helper makes a list that counts as new.
    auto points = std::make_shared<const std::vector<ResearchEquityPoint>>(velk::workspace::researchReport(result).equity);
    return ResearchEquityPainter(points, Qt::black);
}

// The painter's picture on white.
QImage painted(const ResearchEquityPainter& painter, QSize size = QSize(300, 120))
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter on(&image);
    painter.paint(on, size);
    return image;
}

// Whether the row holds a pixel of the line's blue (strong enough not to be the fill).
bool lineOnRow(const QImage& image, int y)
{
    // Asking for strong blue with little red and green rules out the white ground, the grey grid
    // and the pale fill at once.
    for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        if (c.blue() > 180 && c.red() < 120 && c.green() < 150)
            return true;
    }
    return false;
}

} // namespace

class TestResearchOverview : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fewerThanTwoPointsDrawOnlyTheGrid_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::newRow("none") << QByteArray("[]");
        QTest::newRow("one") << QByteArray("[{'time': 1, 'value': 10}]");
        // The second value is text and is dropped, which leaves one point and so no line.
        QTest::newRow("one valid of two") << QByteArray("[{'time': 1, 'value': 10}, {'time': 2, 'value': '11'}]");
    }

    void fewerThanTwoPointsDrawOnlyTheGrid()
    {
        QFETCH(QByteArray, list);
        const QImage image = painted(equityPainter(list.constData()));
        for (int y = 0; y < image.height(); ++y)
            QVERIFY2(!lineOnRow(image, y), qPrintable(QString::number(y)));
        // The four grid lines, grey at 40 %.
        QVERIFY(image.pixelColor(150, 40).red() < 255);
        // Row 40 lies on a grid line and row 20 between two, so the grid is there without anything
        // filling the space.
        QCOMPARE(image.pixelColor(150, 20), QColor(Qt::white));
    }

    void pointsScaleBetweenTheListsEnds()
    {
        // Equal times: both at the left edge.
        std::vector<QPointF> placed =
            equityPainter("[{'time': 5, 'value': 10}, {'time': 5, 'value': 20}]").positions(QSizeF(300, 120));
        QCOMPARE(placed.size(), std::size_t(2));
        // At a height of 120 the curve keeps 10 px free above and below: the lowest value sits at
        // 110, the highest at 10. With no time span to divide by, x stays 0.
        QCOMPARE(placed[0], QPointF(0, 110));
        QCOMPARE(placed[1], QPointF(0, 10));
        // Equal values: a flat line 10 px above the bottom.
        placed = equityPainter("[{'time': 0, 'value': 7}, {'time': 10, 'value': 7}, {'time': 20, 'value': 7}]")
                     .positions(QSizeF(300, 120));
        for (const QPointF& point : placed)
            QCOMPARE(point.y(), 110.0);
        // The times still spread a flat line over the full width: 20 of 20 is 300.
        QCOMPARE(placed[2].x(), 300.0);
        const QImage flat =
            painted(equityPainter("[{'time': 0, 'value': 7}, {'time': 10, 'value': 7}, {'time': 20, 'value': 7}]"));
        QVERIFY(lineOnRow(flat, 110));
        QVERIFY(!lineOnRow(flat, 60));
        // Unsorted times: the first and last points of the list set the span;
        // a point with a text value is skipped.
        placed = equityPainter("[{'time': 10, 'value': 1}, {'time': 0, 'value': 'x'}, {'time': 30, 'value': 3}, "
                               "{'time': 20, 'value': 2}]")
                     .positions(QSizeF(100, 120));
        QCOMPARE(placed.size(), std::size_t(3));
        // The span runs from the first time, 10, to the last, 20. Time 30 thus lands at (30 − 10)
        // / 10 × 100 = 200, outside the 100 px width, and is not clamped.
        QCOMPARE(placed[1].x(), 200.0);
        // Time 20 ends the list and so marks the right edge, at 100. The points keep the list's
        // order and are not sorted.
        QCOMPARE(placed[2].x(), 100.0);
        // Unlike the times, the values are scaled by their true extremes: 3 is the highest though
        // it is not last.
        QCOMPARE(placed[1].y(), 10.0);
    }

    void repaintsOnlyForNewPointsOrGrid()
    {
        const ResearchEquityPainter first = equityPainter("[{'time': 0, 'value': 1}, {'time': 1, 'value': 2}]");
        // Same list object and same grid colour, so a new painter alone is no reason to repaint.
        QVERIFY(!ResearchEquityPainter(first.points(), first.grid()).shouldRepaint(first));
        QVERIFY(ResearchEquityPainter(first.points(), Qt::red).shouldRepaint(first));
        // An equal list that is another list object.
        QVERIFY(equityPainter("[{'time': 0, 'value': 1}, {'time': 1, 'value': 2}]").shouldRepaint(first));
    }

    void overviewShowsMissingValuesAsDashes()
    {
        // Each gap has a purpose: an infinite profit factor next to a number, a short side that is
        // no map, a text as win rate, a month without a value, one with both pnl and net, and a
        // bare 7 among the months.
        const Json result = fixture::json(
            "{'report': {'net': -80.25, 'profitFactor': 1.5, 'profitFactorInfinite': true, 'short': 4,"
            " 'long': {'count': 3, 'winRate': 'x', 'net': 12}},"
            " 'months': [{'month': '2024-05', 'pnl': 12.5}, {'month': '2024-06'},"
            " {'month': '2024-07', 'pnl': 5, 'net': -3}, 7]}");
        QWidget host;
        auto* overview = new ResearchOverview(result, &host);
        host.resize(1200, 1400);
        overview->resize(1200, 1400);
        host.show();
        // Gathers the texts of the labels that share an object name, in the order of the child
        // tree, so one comparison covers a whole row of figures.
        const auto texts = [&](const QString& key) {
            QStringList shown;
            for (const QLabel* label : overview->findChildren<QLabel*>(key))
                shown << label->text();
            return shown;
        };
        // The infinite flag wins over the 1.5 given beside it, and the two figures missing from
        // the report become dashes.
        QCOMPARE(texts(QStringLiteral("research-headline-value")),
                 (QStringList{QStringLiteral("-$80.25"), QStringLiteral("\u2014"), QStringLiteral("\u221e"),
                              QStringLiteral("\u2014")}));
        // Net is preferred to pnl where a month has both, giving −3 and not 5. The 7 gets no
        // label.
        QCOMPARE(texts(QStringLiteral("research-month-value")),
                 (QStringList{QStringLiteral("$12.50"), QStringLiteral("\u2014"), QStringLiteral("-$3.00")}));
        const QList<QLabel*> months = overview->findChildren<QLabel*>(QStringLiteral("research-month-value"));
        // A month without a value shows its dash in green, as red is kept for a negative one.
        QCOMPARE(months[1]->palette().color(QPalette::WindowText), velk::ui::accent::green);
        QCOMPARE(months[2]->palette().color(QPalette::WindowText), velk::ui::accent::red);
        // A short side that is no map still has its card, with dashes.
        const QWidget* shortCard = overview->findChild<QWidget*>(QStringLiteral("research-short"));
        QVERIFY(shortCard);
        QStringList values;
        for (const QLabel* label : shortCard->findChildren<QLabel*>(QStringLiteral("research-detail-value")))
            values << label->text();
        // One dash for each of the three rows that the long card below also has.
        QCOMPARE(values, QStringList(3, QStringLiteral("\u2014")));
        values.clear();
        for (const QLabel* label : overview->findChild<QWidget*>(QStringLiteral("research-long"))
                                       ->findChildren<QLabel*>(QStringLiteral("research-detail-value")))
            values << label->text();
        // The text win rate turns into a dash on its own, and the valid count and net beside it
        // are still shown.
        QCOMPARE(values, (QStringList{QStringLiteral("3"), QStringLiteral("\u2014"), QStringLiteral("$12.00")}));
    }
};

VELK_TEST_MAIN(TestResearchOverview)
#include "test_research_overview.moc"
