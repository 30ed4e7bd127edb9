/*
 * Turns named calls from the library into operations on the window, and sends zoom changes the
 * other way. Both directions meet in the last reported zoom, which keeps a change from being sent
 * twice when a resize, a state change and a toggle all notice it. Moves depend on the press memory
 * that the window fills from its mouse events.
 */
#include "host/window_channel_host.h"

namespace velk::host {

using platform::MethodCall;
using platform::MethodReply;

WindowChannelHost::WindowChannelHost(WindowControl* window, platform::MethodChannel* channel, QObject* parent)
    : QObject(parent), _window(window), _channel(channel)
{
    if (_channel) {
        // The handler is stored in the channel, so it holds this object weakly and answers not
        // implemented should it be called after the object is gone.
        _channel->setHandler([self = QPointer<WindowChannelHost>(this)](const MethodCall& call) {
            return self ? self->handle(call) : MethodReply::notImplemented();
        });
    }
}

WindowChannelHost::~WindowChannelHost()
{
    if (_channel) {
        _channel->setHandler({});
    }
}

void WindowChannelHost::reportWindowState()
{
    if (!_window) {
        return;
    }
    const bool zoomed = _window->isZoomed();
    // An empty optional equals neither true nor false, so the first report is sent even for a
    // window that isn't zoomed.
    if (_reportedZoom == zoomed) {
        return;
    }
    // Stored before sending, so a report that the send itself sets off finds it.
    _reportedZoom = zoomed;
    if (_channel) {
        _channel->send(QStringLiteral("maximized"), zoomed);
    }
}

MethodReply WindowChannelHost::handle(const MethodCall& call)
{
    if (!_window) {
        return MethodReply::notImplemented();
    }
    const QString& method = call.method;
    if (method == QLatin1String("frame")) {
        // This window never has a system title bar, shown or not.
        return MethodReply::success(true);
    }
    if (method == QLatin1String("isMaximized")) {
        return MethodReply::success(_window->isZoomed());
    }
    if (method == QLatin1String("drag")) {
        // Without a remembered press the call still succeeds but moves nothing, for example when
        // the button was released before the call arrived.
        if (_dragPress) {
            // One press starts at most one move.
            _dragPress = false;
            _window->startMove();
        }
        return MethodReply::success();
    }
    if (method == QLatin1String("minimize")) {
        _window->minimize();
        return MethodReply::success();
    }
    if (method == QLatin1String("toggleMaximize")) {
        _window->toggleZoom();
        // Toggling can run event handlers, so the weak pointer is tested again. If a resize event
        // has already reported the new zoom, this report sends nothing.
        if (_window) {
            reportWindowState();
        }
        return MethodReply::success();
    }
    if (method == QLatin1String("close")) {
        _window->hideWindow();
        return MethodReply::success();
    }
    return MethodReply::notImplemented();
}

} // namespace velk::host

#include "moc_window_channel_host.cpp"
