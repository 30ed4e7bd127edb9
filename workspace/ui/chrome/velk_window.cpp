/*
 * Keeps the window's custom and zoomed flags in step with the desktop program and passes the
 * user's window requests back to it. `start` asks for the first values and `handleCall` takes
 * later reports; both go through setters that emit only on a real change, so views can rebuild on
 * each signal.
 */
#include "workspace/ui/chrome/velk_window.h"

namespace velk::ui {

using platform::MethodCall;
using platform::MethodReply;

VelkWindow::VelkWindow(platform::MethodChannel* channel, QObject* parent) : QObject(parent), _channel(channel) {}

QCoro::Task<void> VelkWindow::start()
{
    if (_started) {
        co_return;
    }
    // Set before the first wait, so a second call made meanwhile returns at once, possibly before
    // `startFinished`.
    _started = true;
    // The object may be deleted while a reply is pending, so `self` is checked after each wait
    // before any member is touched.
    QPointer<VelkWindow> self(this);
    if (_channel) {
        _channel->setHandler([self](const MethodCall& call) {
            return self ? self->handleCall(call) : MethodReply::success();
        });
        const MethodReply frame = co_await _channel->invoke(QStringLiteral("frame"));
        if (!self) {
            co_return;
        }
        if (frame.isSuccess()) {
            setCustom(frame.isTrue());
            // The channel is tested again because it may have gone during the wait.
            if (_custom && _channel) {
                const MethodReply zoomed = co_await _channel->invoke(QStringLiteral("isMaximized"));
                if (!self) {
                    co_return;
                }
                if (zoomed.isSuccess()) {
                    setMaximized(zoomed.isTrue());
                }
            }
        }
    }
    _startFinished = true;
    Q_EMIT startFinished();
}

MethodReply VelkWindow::handleCall(const MethodCall& call)
{
    if (call.method == QLatin1String("maximized")) {
        // Only the boolean true means zoomed; anything else reads as not zoomed.
        setMaximized(call.argument.typeId() == QMetaType::Bool && call.argument.toBool());
    }
    return MethodReply::success();
}

void VelkWindow::setCustom(bool custom)
{
    if (custom == _custom) {
        return;
    }
    _custom = custom;
    Q_EMIT customChanged(custom);
}

void VelkWindow::setMaximized(bool maximized)
{
    if (maximized == _maximized) {
        return;
    }
    _maximized = maximized;
    Q_EMIT maximizedChanged(maximized);
}

void VelkWindow::drag()
{
    _send(QStringLiteral("drag"));
}

void VelkWindow::minimize()
{
    _send(QStringLiteral("minimize"));
}

void VelkWindow::toggleMaximize()
{
    _send(QStringLiteral("toggleMaximize"));
}

void VelkWindow::close()
{
    _send(QStringLiteral("close"));
}

void VelkWindow::_send(const QString& method)
{
    if (!_custom || !_channel) {
        return;
    }
    _channel->send(method);
}

} // namespace velk::ui

#include "moc_velk_window.cpp"
