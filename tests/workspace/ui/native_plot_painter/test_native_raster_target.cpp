/*
 * Sets up a painter on a 40 × 30 image in one state per row and asks NativeRasterTarget::of
 * whether pixels may be written directly. Where a target is expected, its allowed rectangle and
 * its shift are checked as well; elsewhere of must return nothing. The painter has to be fully set
 * up before of is called, since the answer depends on its state.
 */
#include "tests/support/test_main.h"
#include "workspace/ui/native_plot_painter/native_raster_target.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

using velk::ui::NativeRasterTarget;

class TestNativeRasterTarget : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A target exists only where a pixel blended by hand is the pixel the
    // painter would paint, and it allows exactly the pixels the painter may
    // touch. Clips are given in device pixels.
    void targetOnlyWhereBlendingByHandMatches_data()
    {
        QTest::addColumn<QImage::Format>("format");
        QTest::addColumn<QTransform>("transform");
        QTest::addColumn<QRectF>("clip");
        QTest::addColumn<bool>("twoRects");
        QTest::addColumn<double>("opacity");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QRect>("allowed");
        const auto premultiplied = QImage::Format_ARGB32_Premultiplied;
        const auto over = int(QPainter::CompositionMode_SourceOver);
        const QTransform shifted = QTransform::fromTranslate(2.5, -1.25);
        // With no clip the whole image is allowed. A fractional shift is accepted too, as the next
        // row shows with (2.5, -1.25).
        QTest::newRow("whole image") << premultiplied << QTransform() << QRectF() << false << 1.0 << over << true
                                     << QRect(0, 0, 40, 30);
        // The clip reaches from x 5 to 105 but the image ends at 40, so 35 columns remain.
        QTest::newRow("opaque, shifted and clipped") << QImage::Format_RGB32 << shifted << QRectF(5, 4, 100, 10)
                                                     << false << 1.0 << over << true << QRect(5, 4, 35, 10);
        // A clip wholly beyond the image still yields a target, one that allows no pixels. That
        // differs from a refusal, where the caller has to leave the work to the painter.
        QTest::newRow("clip off the image")
            << premultiplied << shifted << QRectF(50, 4, 10, 10) << false << 1.0 << over << true << QRect();
        // A clip edge at 5.5 cuts through a pixel, so a rectangle of whole pixels cannot describe
        // it.
        QTest::newRow("clip off the pixel grid")
            << premultiplied << QTransform() << QRectF(5.5, 4, 10, 10) << false << 1.0 << over << false << QRect();
        QTest::newRow("clip of two rectangles")
            << premultiplied << QTransform() << QRectF(5, 4, 10, 10) << true << 1.0 << over << false << QRect();
        QTest::newRow("scaled") << premultiplied << QTransform::fromScale(2, 2) << QRectF() << false << 1.0 << over
                                << false << QRect();
        QTest::newRow("translucent painter")
            << premultiplied << QTransform() << QRectF() << false << 0.5 << over << false << QRect();
        QTest::newRow("other composition") << premultiplied << QTransform() << QRectF() << false << 1.0
                                           << int(QPainter::CompositionMode_Plus) << false << QRect();
        QTest::newRow("not premultiplied")
            << QImage::Format_ARGB32 << QTransform() << QRectF() << false << 1.0 << over << false << QRect();
    }

    void targetOnlyWhereBlendingByHandMatches()
    {
        QFETCH(QImage::Format, format);
        QFETCH(QTransform, transform);
        QFETCH(QRectF, clip);
        QFETCH(bool, twoRects);
        QFETCH(double, opacity);
        QFETCH(int, mode);
        QFETCH(bool, taken);
        QFETCH(QRect, allowed);
        QImage image(40, 30, format);
        image.fill(Qt::white);
        QPainter painter(&image);
        if (twoRects) {
            // The second rectangle lies clear of the first, so the region cannot merge into one.
            // Its bounding box would take in pixels the painter must not touch.
            painter.setClipRegion(QRegion(clip.toRect()) + QRegion(20, 20, 2, 2));
        } else if (!clip.isNull()) {
            painter.setClipRect(clip);
        }
        // Set after the clip, which therefore stays in device pixels and does not move with the
        // translation or scale.
        painter.setTransform(transform);
        painter.setOpacity(opacity);
        painter.setCompositionMode(QPainter::CompositionMode(mode));
        const std::optional<NativeRasterTarget> target = NativeRasterTarget::of(painter);
        QCOMPARE(target.has_value(), taken);
        if (target) {
            // Empty rectangles can hold different coordinates and then compare unequal, so any
            // empty result is turned into QRect() first.
            QCOMPARE(target->allowed().isEmpty() ? QRect() : target->allowed(), allowed);
            QCOMPARE(target->shift(), QPointF(transform.dx(), transform.dy()));
        }
    }
};

VELK_TEST_MAIN(TestNativeRasterTarget)
#include "test_native_raster_target.moc"
