/*
 * Checks a frame that runs a paint callback on a pool thread, keeps the result as an image and
 * draws it onto another painter. render() can start from a kept frame of the same size and scale,
 * and it returns only once the callback is done, so the tests read captured variables straight
 * after it. A callback that throws, or a size or scale that is refused, leaves the frame without
 * an image.
 */
#include "workspace/ui/native_plot_painter/inline_frame.h"
#include "tests/support/image_checks.h"
#include "tests/support/test_main.h"

#include <QImage>
#include <QPainter>
#include <QThreadPool>
#include <QtTest>

#include <cmath>
#include <stdexcept>

using velk::ui::InlineFrame;

class TestInlineFrame : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startsFromAKeptFrameOfItsOwnSizeAndScale()
    {
        InlineFrame still;
        QVERIFY(still.render(QSizeF(40, 30), 1, [](QPainter& painter) { painter.fillRect(0, 0, 10, 30, Qt::red); }));
        InlineFrame frame;
        bool onPool = false;
        QVERIFY(frame.render(
            QSizeF(40, 30), 1,
            [&](QPainter& painter) {
                // Written on the pool thread and read by the test after render() returns, so it
                // needs no lock.
                onPool = QThreadPool::globalInstance()->contains(QThread::currentThread());
                painter.fillRect(30, 0, 10, 30, Qt::blue);
            },
            &still));
        QVERIFY(onPool);
        QCOMPARE(frame.image().pixel(5, 5), QColor(Qt::red).rgba());
        QCOMPARE(frame.image().pixel(35, 5), QColor(Qt::blue).rgba());
        // Between the red columns 0 to 9 and the blue ones 30 to 39 neither paint reached.
        QCOMPARE(qAlpha(frame.image().pixel(20, 5)), 0);
        // The still frame is only read.
        QCOMPARE(qAlpha(still.image().pixel(35, 5)), 0);

        // A next frame starts from the still one again, not from itself.
        QVERIFY(frame.render(QSizeF(40, 30), 1, [](QPainter&) {}, &still));
        QCOMPARE(qAlpha(frame.image().pixel(35, 5)), 0);
        QCOMPARE(frame.image().pixel(5, 5), QColor(Qt::red).rgba());

        // Kept at another scale (the window moved to another screen) or size,
        // the still frame does not fit: the frame starts clear.
        QVERIFY(frame.render(QSizeF(40, 30), 2, [](QPainter&) {}, &still));
        QCOMPARE(frame.image().size(), QSize(80, 60));
        QCOMPARE(velk::testing::solidBounds(frame.image()), QRect());
        QVERIFY(frame.render(QSizeF(41, 30), 1, [](QPainter&) {}, &still));
        QCOMPARE(velk::testing::solidBounds(frame.image()), QRect());
    }

    void drawsOneToOneAtTheDeviceResolution()
    {
        // A fractional size keeps its last, partly covered device pixels.
        InlineFrame frame;
        // One device pixel wider than the frame's 60, which leaves room for the shift below.
        QImage target(QSize(61, 41), QImage::Format_ARGB32_Premultiplied);
        target.setDevicePixelRatio(2);
        target.fill(Qt::transparent);
        QPainter painter(&target);
        // Half a unit at scale 2 is one whole device pixel, so the frame lands from column 1 on
        // without any resampling and can be compared exactly.
        painter.translate(0.5, 0);
        QCOMPARE(InlineFrame::scaleOf(painter), 2.0);
        QVERIFY(frame.render(QSizeF(30, 20.25), InlineFrame::scaleOf(painter), [](QPainter& on) {
            on.setRenderHint(QPainter::Antialiasing);
            on.setPen(Qt::NoPen);
            on.setBrush(QColor(20, 200, 90, 180));
            on.drawEllipse(QRectF(2.3, 1.1, 25, 19));
        }));
        // 20.25 * 2 = 40.5 rows, rounded up to 41 so that the half covered row is kept.
        QCOMPARE(frame.image().size(), QSize(60, 41));
        frame.draw(painter);
        painter.end();
        QCOMPARE(target.copy(1, 0, 60, 41), frame.image().copy());
        QCOMPARE(qAlpha(target.pixel(0, 20)), 0);
    }

    void aFailedPaintIsThrownToTheCaller()
    {
        // Thrown on the pool thread it would end the program; the caller's
        // paint handler catches it instead.
        InlineFrame frame;
        // A good frame first, so that the null image at the end shows the old picture was dropped
        // and not shown in place of the failed one.
        QVERIFY(frame.render(QSizeF(20, 20), 1, [](QPainter&) {}));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 frame.render(QSizeF(20, 20), 1, [](QPainter&) { throw std::runtime_error("lost"); }));
        QVERIFY(frame.image().isNull());
    }

    void refusesWhatItCannotKeep_data()
    {
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<qreal>("scale");
        // Each row breaks one condition alone: sides must be positive, finite and small enough for
        // an image, and the scale above 0 and at most 8.
        QTest::newRow("no width") << QSizeF(0, 20) << 1.0;
        QTest::newRow("negative") << QSizeF(20, -3) << 1.0;
        QTest::newRow("not a number") << QSizeF(std::nan(""), 20) << 1.0;
        QTest::newRow("endless") << QSizeF(HUGE_VAL, 20) << 1.0;
        QTest::newRow("past an image's side") << QSizeF(20, 2e10) << 1.0;
        QTest::newRow("no scale") << QSizeF(20, 20) << 0.0;
        QTest::newRow("scale past 8") << QSizeF(20, 20) << 9.0;
    }

    void refusesWhatItCannotKeep()
    {
        QFETCH(QSizeF, size);
        QFETCH(qreal, scale);
        InlineFrame frame;
        QVERIFY(frame.render(QSizeF(20, 20), 1, [](QPainter&) {}));
        bool painted = false;
        // Refused before the callback runs; the good frame rendered above is dropped as well, so a
        // stale picture cannot be drawn.
        QVERIFY(!frame.render(size, scale, [&](QPainter&) { painted = true; }));
        QVERIFY(!painted);
        QVERIFY(frame.image().isNull());
    }
};

VELK_TEST_MAIN(TestInlineFrame)

#include "test_inline_frame.moc"
