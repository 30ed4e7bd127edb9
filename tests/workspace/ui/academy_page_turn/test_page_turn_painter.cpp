#include "tests/support/image_checks.h"
#include "tests/support/test_main.h"
#include "workspace/ui/academy_page_turn/page_turn_painter.h"
#include "workspace/ui/theme/liquid_glass.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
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
    void sameAsThroughClips_data();
    void sameAsThroughClips();

private:
    static constexpr int pageWidth = 300;
    static constexpr int pageHeight = 500;
    static std::shared_ptr<const QImage> picture(QRgb colour)
    {
        QImage image(60, 100, QImage::Format_ARGB32_Premultiplied);
        image.fill(colour);
        return std::make_shared<const QImage>(image);
    }
    // An opaque page picture, as decoded page scans are, with slanting lines
    // of dark print, at `ratio` pixels per page pixel.
    static std::shared_ptr<const QImage> printed(QRgb colour, qreal ratio)
    {
        QImage image((QSizeF(pageWidth, pageHeight) * ratio).toSize(), QImage::Format_RGB32);
        image.fill(colour);
        QPainter lines(&image);
        lines.setPen(QPen(Qt::black, 3));
        for (int y = 20; y < image.height(); y += 37)
            lines.drawLine(10, y, image.width() - 10, y + 9);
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
    PageTurnPainter painter;
    painter.front = printed(0xFFFFFFFF, ratio);
    painter.under = printed(0xFFE8F0F4, ratio);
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

namespace {

QPainterPath closedPath(const QPolygonF& polygon)
{
    QPainterPath path;
    path.addPolygon(polygon);
    path.closeSubpath();
    return path;
}

// The frame drawn the plain way, each layer as it is described: every part
// filled through a clip to its polygon, and the flap's shadow blurred at the
// device's full resolution.
void paintThroughClips(const PageTurnPainter& p, QPainter& painter, QSizeF size)
{
    const QRectF page(QPointF(0, 0), size);
    const double w = size.width();
    const double h = size.height();
    const auto sheet = [&](const std::shared_ptr<const QImage>& image) {
        painter.fillRect(page, p.paper);
        if (image) {
            painter.save();
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(page, *image, QRectF(image->rect()));
            painter.restore();
        }
    };
    const auto binding = [&] {
        const double b = std::clamp(0.035 * w, 6.0, 26.0);
        QLinearGradient shade(QPointF(0, 0), QPointF(b, 0));
        shade.setColorAt(0, QColor::fromRgba(0x30000000));
        shade.setColorAt(0.45, QColor::fromRgba(0x0D000000));
        shade.setColorAt(1, Qt::transparent);
        painter.fillRect(QRectF(0, 0, b, h), shade);
    };
    const auto stroke = [&](const QPainterPath& path, const QColor& colour, double width) {
        painter.save();
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(colour, width));
        painter.drawPath(path);
        painter.restore();
    };
    QPainterPath whole;
    whole.addRect(page);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (int n = std::min(std::max(p.depth, 0), 3); n >= 1; --n) {
        painter.fillRect(page.translated(2.5 * n, 2.5 * n), p.paper);
        QPainterPath beneath;
        beneath.addRect(page.translated(2.5 * n, 2.5 * n));
        stroke(beneath, p.edge, 1);
    }
    const PageFold& f = *p.fold;
    const double r = f.reach();
    painter.save();
    painter.setClipRect(page);
    sheet(p.under);
    painter.save();
    painter.setClipPath(closedPath(f.lifted()), Qt::IntersectClip);
    const double s = std::max(8.0, std::min(0.55 * r, 0.16 * w));
    QLinearGradient shadow(f.middle(), f.middle() + f.normal() * s);
    shadow.setColorAt(0, QColor::fromRgba(0x52000000));
    shadow.setColorAt(1, Qt::transparent);
    painter.fillRect(page, shadow);
    painter.restore();
    binding();
    if (!f.lying().isEmpty()) {
        painter.save();
        painter.setClipPath(closedPath(f.lying()), Qt::IntersectClip);
        sheet(p.front);
        binding();
        const double d = std::clamp(0.04 * r, 1.0, 5.0);
        const double sigma = std::clamp(0.09 * r, 3.0, 16.0);
        const QTransform device = painter.deviceTransform();
        const double scale = device.m11();
        const QRectF area = f.flap().translated(-f.normal() * d).boundingRect().adjusted(-3 * sigma, -3 * sigma,
                                                                                        3 * sigma, 3 * sigma);
        QImage moved((area.size() * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
        moved.fill(Qt::transparent);
        {
            QPainter offscreen(&moved);
            offscreen.setRenderHint(QPainter::Antialiasing);
            offscreen.scale(scale, scale);
            offscreen.translate(-area.topLeft());
            offscreen.fillPath(closedPath(f.flap().translated(-f.normal() * d)), QColor::fromRgba(0x47000000));
        }
        QImage blurred = velk::ui::gaussianBlur(moved, sigma * scale);
        blurred.setDevicePixelRatio(scale);
        painter.drawImage(area.topLeft(), blurred);
        painter.restore();
    }
    painter.restore();
    stroke(whole, p.edge, 1);
    painter.save();
    painter.setClipRect(QRectF(QPointF(0, -h), QPointF(w + 1, 2 * h)));
    painter.save();
    painter.setClipPath(closedPath(f.flap()), Qt::IntersectClip);
    painter.fillRect(QRectF(QPointF(0, -h), QPointF(w + 1, 2 * h)), QColor::fromRgba(PageTurnPainter::backOfPaper));
    if (p.front) {
        painter.save();
        painter.setTransform(f.turnedOverTransform(), true);
        painter.setOpacity(double(0x17) / 0xFF);
        painter.drawImage(page, *p.front, QRectF(p.front->rect()));
        painter.restore();
    }
    QLinearGradient light(f.middle(), f.middle() - f.normal() * std::max(r, 1.0));
    light.setColorAt(0, QColor::fromRgba(0x38FFFFFF));
    light.setColorAt(0.07, QColor::fromRgba(0x2E000000));
    light.setColorAt(0.42, QColor::fromRgba(0x0A000000));
    light.setColorAt(1, Qt::transparent);
    painter.fillRect(QRectF(QPointF(0, -h), QPointF(w + 1, 2 * h)), light);
    painter.restore();
    stroke(closedPath(f.flap()), QColor::fromRgba(0x2B000000), 0.8);
    painter.restore();
    painter.restore();
}

} // namespace

// The painter fills each part as a polygon of its own, in slabs, and blurs
// the flap's shadow at a fraction of the resolution; its layer must look as
// the frame drawn the plain way, but for antialiasing along the edges and a
// level or two in the shadow.
void TestPageTurnPainter::sameAsThroughClips_data()
{
    QTest::addColumn<bool>("top");
    QTest::addColumn<QPointF>("touch");
    QTest::addColumn<bool>("withFront");
    QTest::addColumn<qreal>("ratio");
    QTest::newRow("mid-turn") << false << QPointF(0, 450) << true << 1.0;
    QTest::newRow("top corner") << true << QPointF(120, 60) << true << 1.0;
    QTest::newRow("barely lifted") << false << QPointF(280, 470) << true << 1.0;
    QTest::newRow("nearly over") << false << QPointF(-250, 420) << true << 1.0;
    QTest::newRow("no front picture") << true << QPointF(150, 250) << false << 1.0;
    QTest::newRow("twice the pixels") << false << QPointF(40, 380) << true << 2.0;
}

void TestPageTurnPainter::sameAsThroughClips()
{
    QFETCH(bool, top);
    QFETCH(QPointF, touch);
    QFETCH(bool, withFront);
    QFETCH(qreal, ratio);
    PageTurnPainter painter;
    if (withFront)
        painter.front = printed(0xFFFFFFFF, ratio);
    painter.under = printed(0xFFE8F0F4, ratio);
    painter.fold = PageFold(QSizeF(pageWidth, pageHeight), top, touch);
    painter.depth = 2;
    painter.edge = QColor(0, 0, 0, 36);

    // Room above and below for a flap standing off the page.
    const QSize canvasSize = (QSizeF(pageWidth + 12, 2 * pageHeight) * ratio).toSize();
    const QPointF origin(0, pageHeight / 2.0);
    QImage layer(canvasSize, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    painter.paintLayer(layer, origin, QSizeF(pageWidth, pageHeight));
    QImage plain(canvasSize, QImage::Format_ARGB32_Premultiplied);
    plain.setDevicePixelRatio(ratio);
    plain.fill(Qt::transparent);
    {
        QPainter target(&plain);
        target.translate(origin);
        paintThroughClips(painter, target, QSizeF(pageWidth, pageHeight));
    }
    const int worst = velk::testing::largestChannelDifference(layer, plain);
    const int apart = velk::testing::pixelsApart(layer, plain, 4);
    // Antialiased rims differ along the fold and the flap's edges, by up to
    // a few dozen levels where a line of print meets them; a part out of
    // place or a shadow moved differs over thousands of pixels.
    QVERIFY2(worst <= 40 && apart <= 400 * ratio,
             qPrintable(QStringLiteral("%1 pixels more than 4 levels apart, the most %2").arg(apart).arg(worst)));
}

VELK_TEST_MAIN(TestPageTurnPainter)

#include "test_page_turn_painter.moc"
