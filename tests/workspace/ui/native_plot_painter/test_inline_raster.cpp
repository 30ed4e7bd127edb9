#include "workspace/ui/native_plot_painter/inline_raster.h"
#include "tests/support/test_main.h"

#include <QImage>
#include <QPainter>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QtTest>

#include <atomic>

using velk::ui::paintInline;

namespace {

QImage inlineRasterFrame()
{
    // Tall antialiased shapes and a translucent full fill: the raster engine
    // would hand these to its pool threads.
    QImage image(600, 700, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 6; ++i) {
        painter.setBrush(QColor(40 * i, 90, 200 - 30 * i, 140));
        painter.drawEllipse(QRectF(10 + 13.3 * i, 20 + 7.7 * i, 420, 560));
    }
    painter.fillRect(image.rect(), QColor(0, 0, 0, 40));
    return image;
}

} // namespace

class TestInlineRaster : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void paintsOnAPoolThreadAndWaits()
    {
        QImage here = inlineRasterFrame();
        // The raster engine's own pool jobs can still count as active for a
        // moment after their fill; with every thread busy the job would run
        // here instead.
        QThreadPool::globalInstance()->waitForDone();
        QImage there;
        QThread* ranOn = nullptr;
        paintInline([&] {
            ranOn = QThread::currentThread();
            there = inlineRasterFrame();
        });
        // Returned only after the job ended, and the pixels are the same as
        // those the raster engine paints with its own threads.
        QVERIFY(ranOn != nullptr);
        QVERIFY(QThreadPool::globalInstance()->contains(ranOn));
        QCOMPARE(there, here);
    }

    void runsHereOnAPoolThreadOrAFullPool()
    {
        // Inside a pool job a second job would wait for a thread the caller
        // holds, so it runs on the spot.
        std::atomic<bool> nestedHere = false;
        paintInline([&] {
            QThread* outer = QThread::currentThread();
            paintInline([&] { nestedHere = QThread::currentThread() == outer; });
        });
        QVERIFY(nestedHere);

        QThreadPool* pool = QThreadPool::globalInstance();
        const int threads = pool->maxThreadCount();
        pool->setMaxThreadCount(1);
        QSemaphore release;
        QSemaphore started;
        pool->start([&] {
            started.release();
            release.acquire();
        });
        started.acquire();
        QThread* ranOn = nullptr;
        paintInline([&] { ranOn = QThread::currentThread(); });
        release.release();
        pool->waitForDone();
        pool->setMaxThreadCount(threads);
        QCOMPARE(ranOn, QThread::currentThread());
    }
};

VELK_TEST_MAIN(TestInlineRaster)
#include "test_inline_raster.moc"
