/*
 * Defers view work to a later turn of the event loop, straight away or after a widget's first
 * show. Both ways end in a call queued on a context object; the show path first parks it in an
 * event filter owned by the widget, so destroying the widget drops it.
 */
#include "workspace/ui/view/post_frame.h"

#include <QEvent>
#include <QWidget>

namespace velk::ui {

namespace {

// Waits for the first show event of its parent, then hands the call over.
class FirstShowWatch final : public QObject {
public:
    FirstShowWatch(QWidget* widget, std::function<void()> call)
        : QObject(widget), _call(std::move(call))
    {
        widget->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parent() && event->type() == QEvent::Show) {
            // Deletion is deferred, so the filter comes off now: another show before then must not
            // reach it.
            watched->removeEventFilter(this);
            postFrame(watched, std::move(_call));
            deleteLater();
        }
        return false;
    }

private:
    std::function<void()> _call;
};

} // namespace

void postFrame(QObject* context, std::function<void()> call)
{
    if (!context || !call)
        return;
    QMetaObject::invokeMethod(context, [call = std::move(call)] {
        // Exceptions must not escape into Qt's event dispatch; a failure is logged and the loop
        // goes on.
        try {
            call();
        } catch (const std::exception& error) {
            qWarning("Deferred view work failed: %s", error.what());
        } catch (...) {
            qWarning("Deferred view work failed");
        }
    }, Qt::QueuedConnection);
}

void afterFirstShow(QWidget* widget, std::function<void()> call)
{
    if (!widget || !call)
        return;
    if (widget->isVisible()) {
        postFrame(widget, std::move(call));
        return;
    }
    new FirstShowWatch(widget, std::move(call));
}

} // namespace velk::ui
