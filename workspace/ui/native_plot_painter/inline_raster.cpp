/*
 * Runs a job in place or on a pool thread while the caller blocks, which is what lets the job
 * capture the caller's locals by reference.
 */
#include "workspace/ui/native_plot_painter/inline_raster.h"

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

namespace velk::ui {

void paintInline(const std::function<void()>& paint)
{
    QThreadPool* pool = QThreadPool::globalInstance();
    if (!pool || pool->contains(QThread::currentThread())) {
        paint();
        return;
    }
    QSemaphore ended;
    const bool started = pool->tryStart([&paint, &ended] {
        paint();
        ended.release();
    });
    if (!started) {
        paint();
        return;
    }
    ended.acquire();
}

} // namespace velk::ui
