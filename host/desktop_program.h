#pragma once

#include "app/velk_app.h"
#include "host/host_window.h"
#include "host/single_instance.h"
#include "workspace/core/platform/lifecycle.h"
#include "workspace/core/platform/platform_plugins.h"
#include "workspace/core/platform/window_channel.h"

#include <QObject>

#include <memory>

class QSystemTrayIcon;
class QMenu;

namespace velk::host {

// The desktop program around its window: the window channel, the lifecycle the
// window feeds, the platform plug-ins, the application library's root in the
// window, the answer to later launches and the ways to quit.
class DesktopProgram : public QObject {
    Q_OBJECT
public:
    // `base` is what the library is started with besides the window, its
    // channel, the lifecycle and the plug-ins, which the program sets itself:
    // left empty, the build's service and the system's clock, keychain and
    // folders; a test hands in its own through the same path.
    explicit DesktopProgram(app::AppHost base = {}, QObject* parent = nullptr);
    ~DesktopProgram() override;

    HostWindow* window() const { return _window.get(); }
    platform::AppLifecycle& lifecycle() { return _lifecycle; }
    const platform::PluginRegistry& plugins() const { return _plugins; }

    // Shows the window for the first time.
    void show();
    // Lets later launches bring the window back through `instance`.
    void answerLaterLaunches(SingleInstance* instance);
    // Ends the program: the lifecycle turns detached and the event loop ends.
    void quit();

private:
    void createTrayIcon();

    platform::WindowChannel _channel;
    platform::AppLifecycle _lifecycle;
    platform::PluginRegistry _plugins;
    std::unique_ptr<HostWindow> _window;
    std::unique_ptr<QMenu> _trayMenu;
    std::unique_ptr<QSystemTrayIcon> _tray;
};

} // namespace velk::host
