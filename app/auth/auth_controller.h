#pragma once

#include "app/auth/auth_api.h"
#include "app/auth/secure_session_vault.h"
#include "app/auth/session_records.h"
#include "app/auth/velk_clock.h"
#include "workspace/core/platform/clock.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace velk::app {

enum class AuthStage {
    restoring,   // the saved session is being read and verified
    signedOut,   // no session; the sign-in form is offered
    working,     // a sign-in, sign-up, e-mail request or sign-out is running
    verifyEmail, // the member must open the verification link first
    verified,    // a verified session is installed
    unavailable, // secure storage or the service failed; only retry or sign-out
};

namespace detail {
// A one-shot event a coroutine can wait for.
class Latch : public QObject {
    Q_OBJECT
public:
    bool isOpen() const { return _open; }
    void open();

Q_SIGNALS:
    void opened();

private:
    bool _open = false;
};
} // namespace detail

// The account app's one sign-in state holder: restores and re-verifies the
// saved session, signs members in and up, asks for the two e-mails, ends the
// session at its expiry and signs out. Views read the fields after changed().
//
// Operations that change the stage take a new generation; a result that comes
// back after another operation took over is dropped without a trace (a session
// obtained meanwhile is revoked at the service). Secure-storage actions run on
// one queue in the order requested.
class AuthController : public QObject {
    Q_OBJECT
public:
    // Called when a session ends, with the session (none when none was
    // installed) and whether it ended by expiry or refusal. Its failure is ignored.
    using EndedHook = std::function<QCoro::Task<void>(std::optional<AuthSession> session, bool expired)>;
    // Called just before a session is verified with the service; `returning`
    // after an absence, false at start. Its failure is ignored.
    using CheckingHook = std::function<QCoro::Task<void>(AuthSession session, bool returning)>;

    // `api`, `vault`, `clock` and `timers` must outlive the controller.
    AuthController(AuthApi& api, SecureSessionVault& vault, const VelkClock& clock, platform::TimerFactory& timers,
                   QObject* parent = nullptr, qint64 vaultReadLimitMs = 5'000);
    ~AuthController() override;

    AuthStage stage() const { return _stage; }
    // The installed session; a new object at every acceptance, so holders can
    // compare by identity.
    std::shared_ptr<const AuthSession> session() const { return _session; }
    const std::optional<AuthSettings>& settings() const { return _settings; }
    QString error() const { return _error; }   // "" when none
    QString notice() const { return _notice; } // "" when none
    bool revalidating() const { return _revalidating; }
    // An operation runs: the page disables whatever starts another one.
    bool busy() const;

    void setOnEnded(EndedHook hook) { _onEnded = std::move(hook); }
    void setOnChecking(CheckingHook hook) { _onChecking = std::move(hook); }

    // Restores the saved session: `restoring` at once, then read, verify and
    // install it, and fetch the sign-in settings. Refused while busy.
    QCoro::Task<void> initialize();
    // Signs in (`name` none) or up. Refused while busy, with a session
    // installed, or while a failed clear of the storage is pending.
    QCoro::Task<void> submit(QString captcha, QString email, std::optional<QString> name, QString password);
    // Asks for a recovery (`recovery` true) or a verification e-mail.
    QCoro::Task<void> emailAction(QString email, QString captcha, bool recovery);
    // Back to the sign-in form, clearing the messages.
    void showSignIn();
    // Re-verifies the installed session after a long absence.
    QCoro::Task<void> revalidate();
    // Removes the saved session first, then tells the service. Never refused.
    QCoro::Task<void> signOut(bool expired = false);

Q_SIGNALS:
    void changed();

private:
    struct StoreAction {
        std::optional<QString> write;       // text to write; none: clear
        std::optional<quint64> generation;  // write only while still current
    };

    bool current(quint64 generation) const { return _generation == generation; }
    QCoro::Task<void> accept(quint64 generation, AuthSession session, std::optional<QString> storedEncoding);
    // Queues an action on the storage chain; the chain goes on after a
    // failure, which only the caller's wait sees.
    QCoro::Task<void> store(StoreAction action);
    QCoro::Task<void> storeClear();
    QCoro::Task<void> storeWrite(QString text, quint64 generation);
    QCoro::Task<std::optional<QString>> readVault();
    QCoro::Task<void> ended(std::optional<AuthSession> session, bool expired);
    QCoro::Task<void> checking(AuthSession session, bool returning);
    // Throws AuthFailure when the settings are missing or the token does not
    // have the form the service needs.
    void requireChallenge(const QString& captcha) const;
    void armExpiry(const AuthSession& session);
    void cancelExpiry();

    AuthApi* _api;
    SecureSessionVault* _vault;
    const VelkClock* _clock;
    platform::TimerFactory* _timers;
    qint64 _vaultReadLimitMs;

    AuthStage _stage = AuthStage::signedOut;
    std::shared_ptr<const AuthSession> _session;
    std::optional<AuthSettings> _settings;
    QString _error;
    QString _notice;
    bool _revalidating = false;
    quint64 _generation = 0;
    bool _clearPending = false;
    std::shared_ptr<detail::Latch> _storeTail; // opens when the last queued action has finished
    std::unique_ptr<platform::Timer> _expiryTimer;
    EndedHook _onEnded;
    CheckingHook _onChecking;
};

// Signs out through the controller, when it still exists, for a view that has
// nothing to add to the controller's own report of a failure.
QCoro::Task<void> signOutQuietly(QPointer<AuthController> controller);

} // namespace velk::app
