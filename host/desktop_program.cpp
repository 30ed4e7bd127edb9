/*
 * Puts the desktop program together: it creates the window, starts the application with pointers
 * to the window, channel, lifecycle and plugins, and places the resulting content in the window.
 * Construction does not show the window; show() does that, and the tray or a later launch can
 * reopen it.
 */
#include "host/desktop_program.h"

#include "app/velk_app.h"
#include "host/plugin_registration.h"
#include "workspace/ui/chrome/velk_logo.h"

#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

namespace velk::host {

DesktopProgram::DesktopProgram(app::AppHost base, QObject* parent)
    : QObject(parent), _lifecycle(platform::AppLifecycle::State::hidden)
{
    // The plugins are registered before the application receives the registry.
    registerPlatformPlugins(_plugins);
    _window = std::make_unique<HostWindow>(_channel.hostEnd(), &_lifecycle);
    _window->setWindowIcon(QIcon(QPixmap::fromImage(ui::velkLogoImage())));
    app::AppHost host = std::move(base);
    host.window = _window.get();
    host.windowChannel = _channel.appEnd();
    host.lifecycle = &_lifecycle;
    host.plugins = &_plugins;
    // release() hands the content over to the window, so no second owner remains here.
    _window->setContent(app::startApplication(host).release());

    connect(_window.get(), &HostWindow::quitRequested, this, &DesktopProgram::quit);
    // Covers exits that do not pass through quit().
    connect(qApp, &QCoreApplication::aboutToQuit, this,
            [this] { _lifecycle.setState(platform::AppLifecycle::State::detached); });
    createTrayIcon();
}

DesktopProgram::~DesktopProgram()
{
    // The library's views go before the channel and lifecycle they hold.
    _window.reset();
}

void DesktopProgram::show()
{
    _window->show();
    _window->raise();
    _window->activateWindow();
}

// The window is the receiver, so the connection ends with it; the instance stays the caller's.
void DesktopProgram::answerLaterLaunches(SingleInstance* instance)
{
    connect(instance, &SingleInstance::reopenRequested, _window.get(), &HostWindow::reopen);
}

void DesktopProgram::quit()
{
    // Detached is set while the event loop still runs, and not set again on a repeated quit.
    if (_lifecycle.state() != platform::AppLifecycle::State::detached) {
        _lifecycle.setState(platform::AppLifecycle::State::detached);
    }
    QCoreApplication::quit();
}

void DesktopProgram::createTrayIcon()
{
    // The hidden window's way back and the program's way out, where the desktop
    // has a tray; elsewhere a second launch brings the window back.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        return;
    }
    _trayMenu = std::make_unique<QMenu>();
    _trayMenu->addAction(QStringLiteral("Show Quenzar Velk"), _window.get(), &HostWindow::reopen);
    _trayMenu->addSeparator();
    _trayMenu->addAction(QStringLiteral("Quit Quenzar Velk"), this, &DesktopProgram::quit);
    _tray = std::make_unique<QSystemTrayIcon>(_window->windowIcon());
    _tray->setToolTip(QStringLiteral("Quenzar Velk"));
    // The tray icon does not take ownership of the menu, which is why a member keeps it.
    _tray->setContextMenu(_trayMenu.get());
    connect(_tray.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Only a plain click reopens the window; other activations, such as asking for the menu,
        // do not.
        if (reason == QSystemTrayIcon::Trigger) {
            _window->reopen();
        }
    });
    _tray->show();
}

} // namespace velk::host

#include "moc_desktop_program.cpp"
