/*
 * Checks the chart paper grid by painting it over black and reading back which pixels became
 * brighter. The paper helper makes the picture, and litColumns and litRows each scan one line of
 * it, so the tests can compare plain lists of positions. Lines lie 38 px apart, counted from the
 * right edge for columns and from the top for rows.
 */
#include "workspace/ui/feature_icon/chart_paper.h"
#include "tests/support/test_main.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

using namespace velk::ui;

namespace {

// The grid painted over black: a line's pixels get 0.055 × 255 ≈ 14.
QImage paper(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    ChartPaperPainter::instance().paint(painter, QSizeF(width, height));
    return image;
}

QList<int> litColumns(const QImage& image, int row)
{
    // Scanned from the right, so the list comes out in the order the columns are counted: 82, 44,
    // 6 for a width of 120.
    QList<int> columns;
    for (int x = image.width() - 1; x >= 0; --x)
        if (qRed(image.pixel(x, row)) > 0)
            columns << x;
    return columns;
}

QList<int> litRows(const QImage& image, int column)
{
    QList<int> rows;
    for (int y = 0; y < image.height(); ++y)
        if (qRed(image.pixel(column, y)) > 0)
            rows << y;
    return rows;
}

} // namespace

class TestChartPaper : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void linesAnchoredRightAndTop_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QList<int>>("columns");
        QTest::addColumn<QList<int>>("rows");
        QTest::newRow("120x80") << QSize(120, 80) << QList<int>{82, 44, 6} << QList<int>{38, 76};
        QTest::newRow("100x100") << QSize(100, 100) << QList<int>{62, 24} << QList<int>{38, 76};
        // 190 is five steps of 38, yet the fifth line, at 190 - 190 = 0, is not expected: a line
        // on the left edge is left out.
        QTest::newRow("190 wide") << QSize(190, 20) << QList<int>{152, 114, 76, 38} << QList<int>{};
        QTest::newRow("38x38") << QSize(38, 38) << QList<int>{} << QList<int>{};
        // One pixel more than a step is enough for a line: 39 - 38 = 1 for the column and 38 for
        // the row, the last one inside.
        QTest::newRow("39x39") << QSize(39, 39) << QList<int>{1} << QList<int>{38};
    }

    void linesAnchoredRightAndTop()
    {
        QFETCH(QSize, size);
        QFETCH(QList<int>, columns);
        QFETCH(QList<int>, rows);
        const QImage image = paper(size.width(), size.height());
        // A row and a column that no line of the other direction crosses.
        const int freeRow = rows.contains(3) ? 4 : 3;
        const int freeColumn = columns.contains(3) ? 4 : 3;
        QCOMPARE(litColumns(image, freeRow), columns);
        QCOMPARE(litRows(image, freeColumn), rows);
        // Where lines cross, the second coat acts on what the first left: 14 + 0.055 × (255 - 14)
        // ≈ 27, not 28.
        for (int x : columns) {
            QCOMPARE(qRed(image.pixel(x, freeRow)), 14);
            // Spans the whole height (twice as bright where lines cross).
            for (int y = 0; y < size.height(); ++y)
                QCOMPARE(qBlue(image.pixel(x, y)), rows.contains(y) ? 27 : 14);
        }
    }

    void anySizeAndNeverRepaints()
    {
        QImage image(4, 4, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        // No pixels are compared; the calls only have to return. With an infinite width, a loop
        // that steps 38 at a time would never reach the edge.
        for (const QSizeF size : {QSizeF(0, 0), QSizeF(-10, 80), QSizeF(qInf(), 10), QSizeF(76.5, 0.5)})
            ChartPaperPainter::instance().paint(painter, size);
        painter.end();
        QCOMPARE(&ChartPaperPainter::instance(), &ChartPaperPainter::instance());
        // A separate instance against the shared one: the painter has no inputs, so a new one
        // gives no reason to repaint.
        QVERIFY(!ChartPaperPainter().shouldRepaint(ChartPaperPainter::instance()));
    }
};

VELK_TEST_MAIN(TestChartPaper)
#include "test_chart_paper.moc"
