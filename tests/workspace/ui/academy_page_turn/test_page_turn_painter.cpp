#include "tests/support/image_checks.h"
#include "tests/support/test_main.h"
#include "workspace/ui/academy_page_turn/page_turn_painter.h"

#include <QImage>
#include <QPainter>
#include <QPicture>
#include <QtTest>

using velk::ui::academy::PageFold;
using velk::ui::academy::PageTurnPainter;

class TestPageTurnPainter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sheetEdges_data();
    void sheetEdges();
    void restingPageHasBindingAndOutline();
    void midTurnLayers();
    void flapWithoutFrontShowsTheBack();
    void repaintRule();
    void sameAsThroughThePainter_data();
    void sameAsThroughThePainter();

private:
    static constexpr int pageWidth = 300;
    static constexpr int pageHeight = 500;
    static std::shared_ptr<const QImage> picture(QRgb colour)
    {
        QImage image(60, 100, QImage::Format_ARGB32_Premultiplied);
        image.fill(colour);
        return std::make_shared<const QImage>(image);
    }
    // The frame on a transparent canvas 12 px larger than the page.
    static QImage frame(const PageTurnPainter& painter)
    {
        QImage canvas(pageWidth + 12, pageHeight + 12, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        QPainter target(&canvas);
        painter.paint(target, QSizeF(pageWidth, pageHeight));
        return canvas;
    }
    static bool near(QRgb a, QRgb b, int levels)
    {
        return std::abs(qRed(a) - qRed(b)) <= levels && std::abs(qGreen(a) - qGreen(b)) <= levels
            && std::abs(qBlue(a) - qBlue(b)) <= levels && std::abs(qAlpha(a) - qAlpha(b)) <= levels;
    }
};

void TestPageTurnPainter::sheetEdges_data()
{
    QTest::addColumn<int>("depth");
    QTest::addColumn<int>("edges");
    QTest::newRow("none") << 0 << 0;
    QTest::newRow("below 0") << -2 << 0;
    QTest::newRow("one") << 1 << 1;
    QTest::newRow("two") << 2 << 2;
    QTest::newRow("seven draws three") << 7 << 3;
}

void TestPageTurnPainter::sheetEdges()
{
    QFETCH(int, depth);
    QFETCH(int, edges);
    PageTurnPainter painter;
    painter.depth = depth;
    painter.edge = QColor(0, 0, 0, 36);
    const QImage canvas = frame(painter);
    // Sheet n reaches 2.5 n past the page's right edge, in paper colour.
    int drawn = 0;
    for (int n = 1; n <= 3; ++n) {
        const QRgb probe = canvas.pixel(pageWidth + int(2.5 * n) - 1, pageHeight / 2);
        if (qAlpha(probe) == 255)
            ++drawn;
    }
    QCOMPARE(drawn, edges);
}

void TestPageTurnPainter::restingPageHasBindingAndOutline()
{
    PageTurnPainter painter;
    painter.front = picture(0xFF00FF00);
    painter.fold = PageFold(QSizeF(pageWidth, pageHeight), true, QPointF(299.8, 0.3));
    const QImage canvas = frame(painter);
    QCOMPARE(canvas.pixel(150, 250), 0xFF00FF00u);
    // The binding darkens the page next to the spine.
    QVERIFY(qGreen(canvas.pixel(1, 250)) < 0xF0);
}

void TestPageTurnPainter::midTurnLayers()
{
    PageTurnPainter painter;
    painter.front = picture(0xFF00FF00);
    painter.under = picture(0xFFFF0000);
    painter.fold = PageFold(QSizeF(pageWidth, pageHeight), true, QPointF(150, 250));
    const QImage canvas = frame(painter);
    // Where the sheet has lifted, the page beneath shows.
    QCOMPARE(canvas.pixel(pageWidth - 3, 3), 0xFFFF0000u);
    // Where it still lies, the front page.
    QCOMPARE(canvas.pixel(100, 480), 0xFF00FF00u);
}

void TestPageTurnPainter::flapWithoutFrontShowsTheBack()
{
    PageTurnPainter painter;
    painter.fold = PageFold(QSizeF(pageWidth, pageHeight), true, QPointF(150, 250));
    const PageFold& fold = *painter.fold;
    const QImage canvas = frame(painter);
    QPointF centroid;
    for (const QPointF& p : fold.flap())
        centroid += p / double(fold.flap().size());
    const QPointF probe = fold.tip() + (centroid - fold.tip()) * 0.05;
    QVERIFY2(near(canvas.pixel(probe.toPoint()), PageTurnPainter::backOfPaper, 4),
             qPrintable(QString::number(canvas.pixel(probe.toPoint()), 16)));
}

void TestPageTurnPainter::repaintRule()
{
    PageTurnPainter a;
    a.front = picture(0xFF00FF00);
    a.under = picture(0xFFFF0000);
    a.depth = 2;
    a.edge = Qt::gray;
    PageTurnPainter b = a;
    QVERIFY(!b.shouldRepaint(a));
    b.fold = PageFold(QSizeF(pageWidth, pageHeight), false, QPointF(200, 400));
    QVERIFY(b.shouldRepaint(a));
    QVERIFY(a.shouldRepaint(b));
    PageTurnPainter c = b;
    QVERIFY(!c.shouldRepaint(b));
    c.fold = PageFold(QSizeF(pageWidth, pageHeight), false, QPointF(190, 400));
    QVERIFY(c.shouldRepaint(b));
    PageTurnPainter d = a;
    d.front = picture(0xFF00FF00); // equal pixels, another picture
    QVERIFY(d.shouldRepaint(a));
    d = a;
    d.depth = 3;
    QVERIFY(d.shouldRepaint(a));
}

// Frames drawn straight into an image take faster routes than the
// painter's own calls; the same frame recorded into a picture and played
// back goes through the painter alone, and must look the same but for
// antialiasing on the edges.
void TestPageTurnPainter::sameAsThroughThePainter_data()
{
    QTest::addColumn<bool>("folded");
    QTest::addColumn<bool>("top");
    QTest::addColumn<QPointF>("touch");
    QTest::addColumn<int>("depth");
    QTest::addColumn<qreal>("ratio");
    QTest::newRow("at rest") << false << false << QPointF() << 3 << 1.0;
    QTest::newRow("mid-turn") << true << false << QPointF(0, 450) << 3 << 1.0;
    QTest::newRow("top corner") << true << true << QPointF(120, 60) << 1 << 1.0;
    QTest::newRow("barely lifted") << true << false << QPointF(280, 470) << 0 << 1.0;
    QTest::newRow("twice the pixels") << true << false << QPointF(40, 380) << 2 << 2.0;
}

void TestPageTurnPainter::sameAsThroughThePainter()
{
    QFETCH(bool, folded);
    QFETCH(bool, top);
    QFETCH(QPointF, touch);
    QFETCH(int, depth);
    QFETCH(qreal, ratio);
    const auto printed = [ratio](QRgb colour) {
        QImage image((QSizeF(pageWidth, pageHeight) * ratio).toSize(), QImage::Format_RGB32);
        image.fill(colour);
        QPainter lines(&image);
        lines.setPen(QPen(Qt::black, 3));
        for (int y = 20; y < image.height(); y += 37)
            lines.drawLine(10, y, image.width() - 10, y + 9);
        return std::make_shared<const QImage>(image);
    };
    PageTurnPainter painter;
    painter.front = printed(0xFFFFFFFF);
    painter.under = printed(0xFFE8F0F4);
    if (folded)
        painter.fold = PageFold(QSizeF(pageWidth, pageHeight), top, touch);
    painter.depth = depth;
    painter.edge = QColor(0, 0, 0, 36);

    const QSize canvasSize = (QSizeF(pageWidth + 12, pageHeight + 12) * ratio).toSize();
    const auto blank = [&] {
        QImage canvas(canvasSize, QImage::Format_ARGB32_Premultiplied);
        canvas.setDevicePixelRatio(ratio);
        canvas.fill(Qt::transparent);
        return canvas;
    };
    QImage fast = blank();
    {
        QPainter target(&fast);
        painter.paint(target, QSizeF(pageWidth, pageHeight));
    }
    QPicture recorded;
    {
        QPainter target(&recorded);
        painter.paint(target, QSizeF(pageWidth, pageHeight));
    }
    QImage played = blank();
    {
        QPainter target(&played);
        recorded.play(&target);
    }
    // Antialiasing differs a little along the edges, and more in the few
    // pixels at the corners of a thin outline, where one route bevels the
    // join and the other rounds it.
    const int worst = velk::testing::largestChannelDifference(fast, played);
    const int apart = velk::testing::pixelsApart(fast, played, 6);
    QVERIFY2(worst <= 24 && apart <= 16,
             qPrintable(QStringLiteral("%1 pixels more than 6 levels apart, the most %2").arg(apart).arg(worst)));
}

VELK_TEST_MAIN(TestPageTurnPainter)

#include "test_page_turn_painter.moc"
