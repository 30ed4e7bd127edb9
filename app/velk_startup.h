#pragma once

// The parts of the program that live as long as the process: the HTTP client,
// the prefetching client in front of it, the account app's service client,
// the authentication API and controller with its two hooks.

#include "app/auth/session_records.h"
#include "workspace/core/platform/service_origin.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace velk::platform {
class Clock;
class NetworkHttpClient;
class SecureStore;
class TimerFactory;
} // namespace velk::platform

namespace velk::app {

class AuthController;
class EarlyReads;
class SecureSessionVault;
class VelkAuthApi;
class VelkClock;
class VelkTransport;

// The account app's service client gives up on a request after this long.
inline constexpr qint64 transportTimeoutMs = 20'000;

// What the prefetch asks for when a session is about to be verified: the
// account, the account summary and the billing reads for a session restored
// at start, the billing read alone for a member who returns after an absence.
QStringList prefetchedPaths(bool returning);

// True exactly when the controller is not re-verifying and `session` is the
// session it holds now (that object or a copy of it).
bool isSessionCurrent(const AuthController& controller, const AuthSession& session);

struct StartupServices {
    // Both outlive the context.
    platform::Clock* clock = nullptr;
    platform::TimerFactory* timers = nullptr;
    platform::ServiceOrigin origin = platform::ServiceOrigin::build();
    std::shared_ptr<platform::SecureStore> secureStore;
    QString applicationSupport;
};

// Creates, in this order, the HTTP client, the EarlyReads over it (the
// program's one prefetching client, from which the classic workspace host
// borrows clients), the transport over that, the authentication API and the
// controller, and sets the controller's hooks: before a session is verified
// the prefetch of `prefetchedPaths`; when a session ends the prefetched
// replies are forgotten, the saved read views are cleared (not awaited,
// failure ignored) and the push clean-up of the session is returned.
class StartupContext {
public:
    explicit StartupContext(StartupServices services);
    ~StartupContext();

    // Starts the phone sign-out clean-up and the session restore, awaiting
    // neither.
    void begin();

    const StartupServices& services() const { return _services; }
    EarlyReads& earlyReads() const { return *_early; }
    VelkTransport& transport() const { return *_transport; }
    AuthController& controller() const { return *_controller; }
    // The transport's service-corrected clock.
    const VelkClock& velkClock() const { return *_velkClock; }
    // The session-current check handed to the account app's APIs.
    std::function<bool(const AuthSession&)> sessionCurrent() const;

private:
    StartupServices _services;
    std::unique_ptr<platform::NetworkHttpClient> _http;
    std::unique_ptr<EarlyReads> _early;
    std::unique_ptr<VelkClock> _velkClock;
    std::unique_ptr<VelkTransport> _transport;
    std::unique_ptr<VelkAuthApi> _api;
    std::unique_ptr<SecureSessionVault> _vault;
    std::unique_ptr<AuthController> _controller;
};

} // namespace velk::app
