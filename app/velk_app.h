#pragma once

#include "app/auth_ui/challenge_web_view.h"
#include "app/distribution/app_updater.h"
#include "workspace/core/platform/service_origin.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace velk::platform {
class AppLifecycle;
class Clock;
class MethodChannel;
class PluginRegistry;
class SecureStore;
class TimerFactory;
} // namespace velk::platform

namespace velk::app {

class AuthController;
class AuthSession;
class FileTessaryJournal;
class SecureAccountSelectionStore;
class VelkTransport;
struct AccountWorkspaceConfig;

// What the desktop program hands the application library when it starts it.
// Everything stays owned by the program and outlives the library's root. What
// is left empty takes the build's or the system's value; tests start the real
// library through these same fields.
struct AppHost {
    // The window that the library fills.
    QWidget* window = nullptr;
    // The library's end of the window channel; none without a desktop program.
    platform::MethodChannel* windowChannel = nullptr;
    // The application's lifecycle as the window reports it; none: the
    // library keeps its own, always resumed.
    platform::AppLifecycle* lifecycle = nullptr;
    // The platform services, one per kind, in registration order.
    const platform::PluginRegistry* plugins = nullptr;
    // Timers of the entry's waits and of everything below; the system's when none.
    platform::TimerFactory* timers = nullptr;
    // The device clock; the system's when none.
    platform::Clock* clock = nullptr;
    // The service every request of the program goes to, the update feed's included.
    platform::ServiceOrigin origin = platform::ServiceOrigin::build();
    // The secure store of the session and the device's settings; none: the
    // system keychain (without an insecure fallback).
    std::shared_ptr<platform::SecureStore> secureStore;
    // The application-support folder; empty: the system's for this program.
    QString applicationSupport;
    // The update feed's settings; none: the build's, on `origin`.
    std::optional<AppUpdaterSettings> updates;
    // Opens the security check's verification page; none: the browser
    // engine's page on `origin`.
    ChallengeOpener challengeOpener;
};

// How long the entry waits for the window chrome to learn the host's frame
// before it shows the first screen anyway.
inline constexpr int windowStartLimitMs = 800;

// The application library's entry: builds the root of the views for the host's
// window and returns it; the caller places it in the window and owns it. The
// root starts the window chrome, waits for it at most `windowStartLimitMs`,
// then creates the program's service clients and sign-in state, starts the
// session restore without waiting for it and shows the update services, the
// required-update gate and the session gate.
std::unique_ptr<QWidget> startApplication(const AppHost& host);

// What every signed-in build shares: the program's transport and session
// check, the two Tessary journals and the one store of account selections,
// made once at start; all outlive every build.
struct SignedInParts {
    VelkTransport* transport = nullptr;
    std::function<bool(const AuthSession&)> sessionCurrent;
    FileTessaryJournal* activationJournal = nullptr;
    FileTessaryJournal* signalTestJournal = nullptr;
    SecureAccountSelectionStore* selections = nullptr;
    platform::AppLifecycle* lifecycle = nullptr;
    platform::Clock* clock = nullptr;
    platform::TimerFactory* timers = nullptr;
    QString applicationSupport;
};

// The account workspace's configuration of one signed-in build: a new account
// API, quick-trade journal, terminal, bot suite, set-up and Tessary control
// API on every call, over the shared parts.
AccountWorkspaceConfig signedInConfig(const SignedInParts& parts, AuthController& auth);

} // namespace velk::app
