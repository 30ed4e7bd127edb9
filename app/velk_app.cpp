#include "app/velk_app.h"

#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/window_channel.h"
#include "workspace/core/sounds/velk_sounds.h"
#include "workspace/ui/chrome/startup_splash.h"
#include "workspace/ui/chrome/velk_window.h"
#include "workspace/ui/chrome/window_frame.h"
#include "workspace/ui/theme/platform_settings.h"

#include <QApplication>
#include <QVBoxLayout>

namespace velk::app {

namespace {

// The library's root: owns the window chrome's client and the platform settings
// for everything below it, and shows the first screen once the chrome has
// started or the wait for it has run out.
class ApplicationRoot final : public QWidget {
public:
    explicit ApplicationRoot(const AppHost& host)
        : _window(new ui::VelkWindow(host.windowChannel, this))
    {
        setObjectName(QStringLiteral("velk-root"));
        new ui::LinuxPlatformSettings(this);
        // A sound clip that cannot play falls back to the desktop's own alert.
        workspace::processVelkSounds().setSystemAlert([] { QApplication::beep(); });
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);

        platform::TimerFactory* timers = host.timers;
        if (timers == nullptr) {
            _systemClock = std::make_unique<platform::SystemClock>();
            timers = _systemClock.get();
        }
        // The start goes on after the wait: the chrome appears when the host answers.
        _window->start();
        if (_window->isStartFinished()) {
            showFirstScreen();
            return;
        }
        connect(_window, &ui::VelkWindow::startFinished, this, &ApplicationRoot::showFirstScreen);
        _startLimit = timers->createTimer(this);
        _startLimit->setSingleShot(true);
        connect(_startLimit.get(), &platform::Timer::timeout, this, &ApplicationRoot::showFirstScreen);
        _startLimit->start(windowStartLimitMs);
    }

private:
    void showFirstScreen()
    {
        if (_frame != nullptr) {
            return;
        }
        if (_startLimit) {
            _startLimit->stop();
        }
        // Until the account app's gates exist, the opening splash is the first screen.
        auto* splash = new ui::VelkStartupSplash(ui::VelkStartupSplash::openingMessage, _window);
        _frame = new ui::WindowFrame(_window, splash, this);
        layout()->addWidget(_frame);
    }

    ui::VelkWindow* _window;
    std::unique_ptr<platform::SystemClock> _systemClock;
    std::unique_ptr<platform::Timer> _startLimit;
    ui::WindowFrame* _frame = nullptr;
};

} // namespace

std::unique_ptr<QWidget> startApplication(const AppHost& host)
{
    return std::make_unique<ApplicationRoot>(host);
}

} // namespace velk::app
