#pragma once

#include "host/window_control.h"
#include "workspace/core/platform/window_channel.h"

#include <QObject>
#include <QPointer>

#include <optional>

namespace velk::host {

// The desktop program's side of the window channel: answers the library's calls
// on a window and tells the library when the window's zoom changes.
//
// Holds the window only weakly: once the window is gone every call answers not
// implemented. Installs itself as the handler of `channel` (the host's end) and
// removes itself again when destroyed.
class WindowChannelHost : public QObject {
    Q_OBJECT
public:
    WindowChannelHost(WindowControl* window, platform::MethodChannel* channel, QObject* parent = nullptr);
    ~WindowChannelHost() override;

    // Press memory for "drag": a left press that has been neither released nor
    // used for a move yet.
    void notePress() { _dragPress = true; }
    void noteRelease() { _dragPress = false; }
    bool hasDragPress() const { return _dragPress; }

    // The zoom report: sends "maximized" when the zoom differs from the last report,
    // or when nothing has been reported yet. Run on every resize or state change.
    void reportWindowState();
    std::optional<bool> reportedZoom() const { return _reportedZoom; }

    platform::MethodReply handle(const platform::MethodCall& call);

private:
    QPointer<WindowControl> _window;
    QPointer<platform::MethodChannel> _channel;
    bool _dragPress = false;
    std::optional<bool> _reportedZoom;
};

} // namespace velk::host
