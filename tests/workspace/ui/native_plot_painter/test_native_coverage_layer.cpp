#include "workspace/ui/native_plot_painter/native_coverage_layer.h"
#include "tests/support/image_checks.h"
#include "tests/support/test_main.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

#include <cmath>
#include <optional>
#include <vector>

using namespace velk::ui;

namespace {

// A checked background that is not opaque everywhere, so blending shows.
QImage coverageLayerBackground(QImage::Format format)
{
    QImage image(160, 100, format);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const bool dark = ((x / 8) + (y / 8)) % 2 == 0;
            image.setPixel(x, y, dark ? qRgba(20, 30, 40, 255) : qPremultiply(qRgba(200, 180, 90, 160)));
        }
    }
    if (format == QImage::Format_RGB32)
        image = image.convertToFormat(QImage::Format_RGB32);
    return image;
}

// Every kind of shape, in three runs of colours with and without alpha.
void coverageLayerShapes(NativeCoverageLayer& cover)
{
    std::vector<QPointF> wave;
    for (int i = 0; i < 140; ++i)
        wave.emplace_back(4 + i * 0.77, 50 + 30 * std::sin(i * 0.21));
    const QPointF area[] = {{10, 90}, {60, 20}, {110, 70}, {150, 15}, {150, 90}};
    cover.polygon(area, qsizetype(std::size(area)));
    cover.flush(QColor(0x29, 0x62, 0xff, 0x80));
    for (int i = 0; i < 30; ++i)
        cover.column(QRectF(5 + i * 5.1, 60 - i, 2.6, 20 + i));
    cover.flush(QColor(0x26, 0xa6, 0x9a));
    cover.polyline(wave.data(), qsizetype(wave.size()), 1.5);
    for (int i = 0; i < 12; ++i)
        cover.circle(QPointF(12.3 + i * 11.4, 30.6), 2.5);
    cover.flush(QColor(0xff, 0x52, 0x52, 0xc0));
}

enum class CoverageLayerMode { layer, straight };

// The layer covers `clip`; the painter may be clipped tighter.
QImage coverageLayerPaint(QImage::Format format, CoverageLayerMode mode, const QTransform& transform,
                          const QRectF& clip, const QRectF& painterClip = {})
{
    QImage image = coverageLayerBackground(format);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setTransform(transform);
    painter.setClipRect(painterClip.isNull() ? clip : painterClip);
    std::optional<NativeCoverageLayer> cover = mode == CoverageLayerMode::layer
        ? NativeCoverageLayer::over(painter, clip)
        : NativeCoverageLayer::onto(painter, clip);
    if (!cover)
        return {};
    coverageLayerShapes(*cover);
    cover->paint(painter);
    return image;
}

} // namespace

class TestNativeCoverageLayer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Laid straight into the painter's image, the runs look as when the
    // layer is drawn over it, and nothing lands outside the clip.
    void layingStraightIntoTheImageMatchesTheLayer_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QTransform>("transform");
        QTest::addColumn<QRectF>("clip");
        QTest::addColumn<QRectF>("painterClip");
        const QRectF whole(0, 0, 160, 100);
        QTest::newRow("premultiplied") << int(QImage::Format_ARGB32_Premultiplied) << QTransform() << whole << whole;
        QTest::newRow("opaque") << int(QImage::Format_RGB32) << QTransform() << whole << whole;
        QTest::newRow("moved, clipped") << int(QImage::Format_ARGB32_Premultiplied)
                                        << QTransform::fromTranslate(7, -3) << QRectF(20, 18, 90, 60)
                                        << QRectF(20, 18, 90, 60);
        QTest::newRow("painter clipped tighter than the layer")
            << int(QImage::Format_ARGB32_Premultiplied) << QTransform::fromTranslate(3, 2) << whole
            << QRectF(31, 22, 70, 41);
        QTest::newRow("doubled") << int(QImage::Format_ARGB32_Premultiplied) << QTransform::fromScale(2, 2)
                                 << QRectF(10, 5, 60, 40) << QRectF(10, 5, 60, 40);
    }
    void layingStraightIntoTheImageMatchesTheLayer()
    {
        QFETCH(int, format);
        QFETCH(QTransform, transform);
        QFETCH(QRectF, clip);
        QFETCH(QRectF, painterClip);
        const auto imageFormat = QImage::Format(format);
        const QImage layered = coverageLayerPaint(imageFormat, CoverageLayerMode::layer, transform, clip, painterClip);
        const QImage straight =
            coverageLayerPaint(imageFormat, CoverageLayerMode::straight, transform, clip, painterClip);
        QVERIFY(!layered.isNull() && !straight.isNull());
        QVERIFY(velk::testing::largestChannelDifference(layered, straight) <= 3);
        QVERIFY(velk::testing::largestChannelDifference(straight, coverageLayerBackground(imageFormat)) > 100);
        const QRect inside = transform.mapRect(clip & painterClip).toAlignedRect();
        const QImage background = coverageLayerBackground(imageFormat);
        for (int y = 0; y < straight.height(); ++y) {
            for (int x = 0; x < straight.width(); ++x) {
                if (!inside.contains(x, y) && straight.pixel(x, y) != background.pixel(x, y))
                    QFAIL(qPrintable(QStringLiteral("painted outside the clip at %1, %2").arg(x).arg(y)));
            }
        }
    }

    // Layers hand their buffers on: shapes a layer was given but never laid
    // down, or laid down and not drawn, must not show in the next one.
    void aLayerLeavesNothingBehind()
    {
        const QRectF whole(0, 0, 160, 100);
        const QImage expected = coverageLayerPaint(QImage::Format_ARGB32_Premultiplied, CoverageLayerMode::straight,
                                                   QTransform(), whole);
        {
            QImage scratch(160, 100, QImage::Format_ARGB32_Premultiplied);
            scratch.fill(Qt::transparent);
            QPainter painter(&scratch);
            painter.setRenderHint(QPainter::Antialiasing);
            std::optional<NativeCoverageLayer> unlaid = NativeCoverageLayer::over(painter, whole);
            QVERIFY(unlaid);
            coverageLayerShapes(*unlaid);
            const QPointF pending[] = {{0, 0}, {160, 0}, {80, 100}};
            unlaid->polygon(pending, 3);
            unlaid->column(QRectF(3, 3, 100, 50));
        }
        QCOMPARE(coverageLayerPaint(QImage::Format_ARGB32_Premultiplied, CoverageLayerMode::straight, QTransform(),
                                    whole),
                 expected);
        {
            QImage scratch(160, 100, QImage::Format_ARGB32_Premultiplied);
            QPainter painter(&scratch);
            painter.setRenderHint(QPainter::Antialiasing);
            std::optional<NativeCoverageLayer> undrawn = NativeCoverageLayer::over(painter, whole);
            QVERIFY(undrawn);
            coverageLayerShapes(*undrawn);
        }
        QCOMPARE(coverageLayerPaint(QImage::Format_ARGB32_Premultiplied, CoverageLayerMode::straight, QTransform(),
                                    whole),
                 expected);
        QCOMPARE(coverageLayerPaint(QImage::Format_ARGB32_Premultiplied, CoverageLayerMode::layer, QTransform(), whole),
                 coverageLayerPaint(QImage::Format_ARGB32_Premultiplied, CoverageLayerMode::layer, QTransform(), whole));
    }
};

VELK_TEST_MAIN(TestNativeCoverageLayer)

#include "test_native_coverage_layer.moc"
