#pragma once

#include <QWidget>

#include <memory>

namespace velk::platform {
class AppLifecycle;
class MethodChannel;
class PluginRegistry;
class TimerFactory;
} // namespace velk::platform

namespace velk::app {

// What the desktop program hands the application library when it starts it.
// Everything stays owned by the program and outlives the library's root.
struct AppHost {
    // The window that the library fills.
    QWidget* window = nullptr;
    // The library's end of the window channel; none without a desktop program.
    platform::MethodChannel* windowChannel = nullptr;
    // The application's lifecycle as the window reports it.
    platform::AppLifecycle* lifecycle = nullptr;
    // The platform services, one per kind, in registration order.
    const platform::PluginRegistry* plugins = nullptr;
    // Timers for the entry's waits; the system's when none is given.
    platform::TimerFactory* timers = nullptr;
};

// How long the entry waits for the window chrome to learn the host's frame
// before it shows the first screen anyway.
inline constexpr int windowStartLimitMs = 800;

// The application library's entry: builds the root of the views for the host's
// window and returns it; the caller places it in the window and owns it. The
// root starts the window chrome, waits for it at most `windowStartLimitMs`,
// and then shows the first screen.
std::unique_ptr<QWidget> startApplication(const AppHost& host);

} // namespace velk::app
