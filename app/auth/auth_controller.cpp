/*
 * Drives the sign-in state of the app: restoring a saved session, signing in or up, requesting
 * mails, rechecking and signing out. Operations are coroutines that take a new generation number,
 * and after a suspension they check that the controller still exists and the number is still
 * current before they touch the stage or the session. accept() is the one place that installs a
 * session, saving it first if needed and arming the expiry timer afterwards. Vault writes and
 * clears pass through the queue in store(), so they run in call order. Observers learn of changes
 * through changed().
 */
#include "app/auth/auth_controller.h"

#include "app/auth/auth_errors.h"

#include <QPointer>

#include <QCoroSignal>

#include <algorithm>
#include <exception>

namespace velk::app {

namespace {

const QString invalidInput = QStringLiteral("Enter a valid email and password. New passwords need 12–128 characters.");
const QString invalidEmail = QStringLiteral("Enter a valid email address.");
const QString noSettings = QStringLiteral("Connect to the internet and retry preparing secure sign-in.");
const QString challengeMissing = QStringLiteral("Complete the security verification before continuing.");
const QString mailUnavailable = QStringLiteral("This email service is temporarily unavailable.");
const QString accountMismatch = QStringLiteral("The returned account did not match your sign-in.");
const QString sessionExpired = QStringLiteral("Your session expired. Sign in again.");
const QString notSaved = QStringLiteral("Your sign-in could not be saved securely. Retry after unlocking this device.");
const QString mailFailed = QStringLiteral("Velk could not complete the email request. Please try again.");
const QString restoreUnreachable =
    QStringLiteral("Your saved session could not be checked. Reconnect and retry, or sign out on this device.");
const QString restoreStorage = QStringLiteral("Secure sign-in storage could not be opened. Retry after unlocking this device.");
const QString settingsMissing = QStringLiteral("Connect to the internet to prepare secure sign-in.");
const QString clearFailed = QStringLiteral("Secure storage could not be cleared. Unlock this device and retry sign-out.");
const QString identityChanged = QStringLiteral("The signed-in identity changed. Sign in again.");
const QString revalidateUnreachable =
    QStringLiteral("Your session could not be verified. Reconnect and retry before continuing.");
const QString revalidateOther =
    QStringLiteral("Secure session verification could not finish. Retry after unlocking this device.");
const QString signUpWaiting = QStringLiteral(
    "If this address can be registered, a verification email is on its way. Open its link, then return to sign in.");
const QString verificationSent = QStringLiteral(
    "If this address needs verification, an email is on its way. Open its link, then return to sign in.");
const QString recoverySent = QStringLiteral(
    "If this account is eligible, a recovery email is on its way. Follow its link, then return to sign in.");
const QString signedOutNotice = QStringLiteral("Signed out on this device.");
const QString revokeUnconfirmed = QStringLiteral(
    "Signed out on this device. Server sign-out could not be confirmed; the saved session was removed.");

constexpr qsizetype maxPassword = 128;
// Applies to sign-up only, so that members with shorter existing passwords can still sign in.
constexpr qsizetype minNewPassword = 12;
constexpr qsizetype maxName = 80;
constexpr qsizetype maxCaptcha = 2048;

// Only these statuses count as the service refusing the session. Other failures, such as a lost
// connection, leave the saved copy in the vault for a later retry.
bool endsSession(const AuthFailure& failure)
{
    return failure.status() == 401 || failure.status() == 403;
}

// A session this device cannot keep is signed out at the service; whether that
// worked changes nothing here.
QCoro::Task<void> quietRevoke(AuthApi* api, AuthSession session)
{
    try {
        // Works on the API pointer alone and not on the controller, so it can run on after the
        // controller is gone.
        co_await api->revoke(std::move(session));
    } catch (...) {
    }
}

// Shared by the vault read and its time limit in readVault(); whichever opens `settled` first
// decides the outcome. Shared ownership keeps it alive for a read that answers after the waiter
// has given up.
struct VaultRead {
    std::shared_ptr<detail::Latch> settled = std::make_shared<detail::Latch>();
    std::optional<QString> text;
    std::exception_ptr failure;
    bool timedOut = false;
};

QCoro::Task<void> readInto(const SecureSessionVault* vault, std::shared_ptr<VaultRead> out)
{
    std::optional<QString> text;
    std::exception_ptr failure;
    try {
        text = co_await vault->read();
    } catch (...) {
        failure = std::current_exception();
    }
    // An answer that comes after the time limit is dropped. The results are stored before open(),
    // because the waiter may resume from within that call.
    if (!out->settled->isOpen()) {
        out->text = std::move(text);
        out->failure = failure;
        out->settled->open();
    }
}

} // namespace

void detail::Latch::open()
{
    if (_open) {
        return;
    }
    // Set before the signal so that whoever it wakes already sees isOpen() as true. A latch opens
    // once and stays open; later calls emit nothing.
    _open = true;
    Q_EMIT opened();
}

AuthController::AuthController(AuthApi& api, SecureSessionVault& vault, const VelkClock& clock,
                               platform::TimerFactory& timers, QObject* parent, qint64 vaultReadLimitMs)
    : QObject(parent), _api(&api), _vault(&vault), _clock(&clock), _timers(&timers), _vaultReadLimitMs(vaultReadLimitMs)
{
}

AuthController::~AuthController() = default;

// A recheck keeps the stage at `verified`, so it needs its own flag to count as busy.
bool AuthController::busy() const
{
    return _revalidating || _stage == AuthStage::working || _stage == AuthStage::restoring;
}

// Finishes a pending clear, reads and decodes the vault, lets the service confirm the session and
// finally loads the public settings. It can be called again as the retry after `unavailable`,
// because it starts by resetting the session, the error and the timer.
QCoro::Task<void> AuthController::initialize()
{
    if (busy()) {
        co_return;
    }
    const quint64 generation = ++_generation;
    const QPointer<AuthController> self(this);
    _stage = AuthStage::restoring;
    _session.reset();
    _error.clear();
    cancelExpiry();
    Q_EMIT changed();

    std::optional<AuthSession> decoded;
    // C++ does not allow co_await in a catch handler, and the recovery below has to clear the
    // vault. The exception is therefore kept and handled after the block.
    std::exception_ptr failure;
    try {
        // Must come before the read, or a session whose removal failed earlier would be restored.
        // If the clear throws again, the flag stays set for the next attempt.
        if (_clearPending) {
            co_await storeClear();
            if (!self || !current(generation)) {
                co_return;
            }
            _clearPending = false;
        }
        const std::optional<QString> text = co_await readVault();
        if (!self || !current(generation)) {
            co_return;
        }
        decoded = AuthSession::decode(text, *_clock);
        // Stored text that does not decode to a session is removed, so the next start does not
        // meet it again. An empty vault needs no clearing.
        if (text && !decoded) {
            co_await storeClear();
            if (!self || !current(generation)) {
                co_return;
            }
        }
        if (!decoded) {
            _stage = AuthStage::signedOut;
            Q_EMIT changed();
        } else {
            co_await checking(*decoded, false);
            if (!self || !current(generation)) {
                co_return;
            }
            const AuthSession verified = co_await _api->verify(*decoded);
            if (!self || !current(generation)) {
                co_return;
            }
            // `text` tells accept() what the vault already holds, so a session that encodes to the
            // same string is not written again.
            co_await accept(generation, verified, text);
            if (!self || !current(generation)) {
                co_return;
            }
            Q_EMIT changed();
        }
    } catch (...) {
        failure = std::current_exception();
    }

    if (failure) {
        if (!self || !current(generation)) {
            co_return;
        }
        // Rethrown only to sort it: an AuthFailure is copied out with its status and message, and
        // anything else leaves `refusal` empty.
        std::optional<AuthFailure> refusal;
        try {
            std::rethrow_exception(failure);
        } catch (const AuthFailure& authFailure) {
            refusal = authFailure;
        } catch (...) {
        }
        if (refusal && endsSession(*refusal)) {
            ended(decoded, true); // not awaited: a slow hook must not hold the sign-in form back
            bool cleared = true;
            try {
                co_await storeClear();
            } catch (...) {
                cleared = false;
            }
            if (!self || !current(generation)) {
                co_return;
            }
            if (cleared) {
                _stage = AuthStage::signedOut;
                _error = refusal->error();
            } else {
                // Until a clear succeeds, submit() refuses to start; initialize() and signOut()
                // both try the clear again.
                _clearPending = true;
                _stage = AuthStage::unavailable;
                _error = clearFailed;
            }
        } else {
            // The vault is left as it is here, so another initialize() can restore the same
            // session. The public settings are not requested on this path.
            _stage = AuthStage::unavailable;
            _error = refusal ? restoreUnreachable : restoreStorage;
        }
        Q_EMIT changed();
        co_return;
    }

    // The settings are the service's public ones and do not belong to any
    // operation: they are kept even when another operation took over meanwhile.
    std::optional<AuthSettings> settings;
    try {
        settings = co_await _api->settings();
    } catch (...) {
    }
    if (!self) {
        co_return;
    }
    if (settings) {
        // Stored without a generation check, but the error below needs one: it may only appear if
        // no other operation has started and no session is installed, since a signed-in member
        // does not need the form.
        _settings = settings;
    } else if (current(generation) && !_session) {
        _error = settingsMissing;
    }
    if (settings || current(generation)) {
        Q_EMIT changed();
    }
}

// Does nothing while another operation runs, a session is installed or an old one still waits to
// be cleared. Bad input and a missing captcha only set the error; the stage and generation change
// once a request is really going out.
QCoro::Task<void> AuthController::submit(QString captcha, QString email, std::optional<QString> name, QString password)
{
    if (busy() || _session || _clearPending) {
        co_return;
    }
    const QString trimmed = email.trimmed();
    // A sign-in takes 1 to 128 characters, a sign-up 12 to 128. An 8-character password therefore
    // passes without a name and fails with one. The name limit of 80 applies before trimming.
    const bool acceptable =
        validEmail(trimmed) && !password.isEmpty() && password.size() <= maxPassword
        && (!name || (!name->trimmed().isEmpty() && name->size() <= maxName && password.size() >= minNewPassword));
    if (!acceptable) {
        _error = invalidInput;
        Q_EMIT changed();
        co_return;
    }
    try {
        requireChallenge(captcha);
    } catch (const AuthFailure& failure) {
        _error = failure.error();
        Q_EMIT changed();
        co_return;
    }

    const quint64 generation = ++_generation;
    const QPointer<AuthController> self(this);
    // Copied to a local because a session may still have to be revoked after the controller has
    // been destroyed, when `_api` can no longer be read.
    AuthApi* const api = _api;
    _stage = AuthStage::working;
    _notice.clear();
    _error.clear();
    Q_EMIT changed();

    std::optional<AuthSession> obtained;
    std::optional<AuthFailure> refusal;
    bool otherFailure = false;
    try {
        obtained = co_await api->authenticate(captcha, trimmed, name, password);
        // The request may succeed after another operation took over. Nobody would then hold the
        // new session, so it is revoked instead of being left open at the service.
        if (!self || !current(generation)) {
            if (obtained) {
                quietRevoke(api, *obtained);
            }
            co_return;
        }
        // The sign-up was taken but the address must be verified first; there is no session to
        // install or revoke.
        if (!obtained) {
            _stage = AuthStage::verifyEmail;
            _notice = signUpWaiting;
            Q_EMIT changed();
            co_return;
        }
        if (obtained->identity().email.compare(trimmed, Qt::CaseInsensitive) != 0) {
            throw AuthFailure(accountMismatch, {}, 401);
        }
        co_await accept(generation, *obtained, std::nullopt);
        // accept() returns without an error when it has been overtaken, so its caller must check
        // again to learn whether the session was installed.
        if (!self || !current(generation)) {
            quietRevoke(api, *obtained);
            co_return;
        }
        Q_EMIT changed();
        co_return;
    } catch (const AuthFailure& failure) {
        refusal = failure;
    } catch (...) {
        otherFailure = true;
    }

    // Reached only through one of the handlers above. If authenticate() itself failed, `obtained`
    // is empty; if a later step failed, the service has opened a session that this device will not
    // use.
    if (obtained) {
        quietRevoke(api, *obtained);
    }
    if (!self || !current(generation)) {
        co_return;
    }
    if (refusal) {
        // This one refusal leads to the verification page; the others return to the sign-in form.
        _stage = refusal->code() == QLatin1String("EMAIL_NOT_VERIFIED") ? AuthStage::verifyEmail : AuthStage::signedOut;
        _error = refusal->error();
    } else if (otherFailure) {
        // Part of the session may have reached the storage before it failed.
        bool cleared = true;
        try {
            co_await storeClear();
        } catch (...) {
            cleared = false;
        }
        if (!self) {
            co_return;
        }
        // Recorded before the generation check because it describes the vault and not this
        // operation: whoever took over must know that old data may remain.
        if (!cleared) {
            _clearPending = true;
        }
        if (!current(generation)) {
            co_return;
        }
        _session.reset();
        _stage = _clearPending ? AuthStage::unavailable : AuthStage::signedOut;
        _error = notSaved;
    }
    Q_EMIT changed();
}

// Serves both mail requests. They differ in the setting that allows them, the call made and the
// stage afterwards: recovery returns to `signedOut`, a verification mail leads to `verifyEmail`.
QCoro::Task<void> AuthController::emailAction(QString email, QString captcha, bool recovery)
{
    if (busy() || _session) {
        co_return;
    }
    const QString trimmed = email.trimmed();
    if (!validEmail(trimmed)) {
        _error = invalidEmail;
        Q_EMIT changed();
        co_return;
    }
    try {
        // Must run before the next line, since it throws when `_settings` is empty and so makes
        // the dereference there valid.
        requireChallenge(captcha);
        if (!(recovery ? _settings->recoveryAvailable : _settings->verificationMailAvailable)) {
            throw AuthFailure(mailUnavailable);
        }
    } catch (const AuthFailure& failure) {
        _error = failure.error();
        Q_EMIT changed();
        co_return;
    }

    const quint64 generation = ++_generation;
    const QPointer<AuthController> self(this);
    _stage = AuthStage::working;
    _notice.clear();
    _error.clear();
    Q_EMIT changed();

    std::optional<AuthFailure> refusal;
    bool otherFailure = false;
    try {
        if (recovery) {
            co_await _api->recover(trimmed, captcha);
        } else {
            co_await _api->sendVerification(trimmed, captcha);
        }
    } catch (const AuthFailure& failure) {
        refusal = failure;
    } catch (...) {
        otherFailure = true;
    }
    if (!self || !current(generation)) {
        co_return;
    }
    if (refusal) {
        _stage = AuthStage::signedOut;
        _error = refusal->error();
    } else if (otherFailure) {
        _stage = AuthStage::signedOut;
        _error = mailFailed;
    } else if (recovery) {
        _stage = AuthStage::signedOut;
        _notice = recoverySent;
    } else {
        _stage = AuthStage::verifyEmail;
        _notice = verificationSent;
    }
    Q_EMIT changed();
}

void AuthController::showSignIn()
{
    // With a session installed the sign-in form is not on screen; leaving
    // `verified` here would strand the session.
    if (busy() || _session) {
        return;
    }
    // initialize() no longer counts as busy while it waits for the public settings. The new number
    // keeps its late "settings missing" error off the form cleared here.
    ++_generation;
    _notice.clear();
    _error.clear();
    _stage = AuthStage::signedOut;
    Q_EMIT changed();
}

// Checks the installed session with the service while it stays in place and the stage stays
// `verified`. The outcome is a refreshed session, a sign-out on 401 or 403, or `unavailable` after
// any other failure.
QCoro::Task<void> AuthController::revalidate()
{
    if (busy() || !_session || _stage != AuthStage::verified) {
        co_return;
    }
    const quint64 generation = ++_generation;
    const QPointer<AuthController> self(this);
    // A copy, because signOut() may reset `_session` during the waits below.
    const AuthSession installed = *_session;
    _revalidating = true;
    Q_EMIT changed();

    std::optional<AuthFailure> refusal;
    bool otherFailure = false;
    try {
        co_await checking(installed, true);
        // Leaving `_revalidating` alone is right here: the other operations refuse to start while
        // it is set, except signOut(), which lowers it itself.
        if (!self || !current(generation)) {
            co_return;
        }
        const AuthSession verified = co_await _api->verify(installed);
        if (!self || !current(generation)) {
            co_return;
        }
        if (verified.identity().id != installed.identity().id
            || verified.identity().email != installed.identity().email) {
            throw AuthFailure(identityChanged, {}, 401);
        }
        // No stored text is passed, so accept() decides by comparing with the installed session:
        // an unchanged one is not written, a renewed cookie is.
        co_await accept(generation, verified, std::nullopt);
        if (!self || !current(generation)) {
            co_return;
        }
    } catch (const AuthFailure& failure) {
        refusal = failure;
    } catch (...) {
        otherFailure = true;
    }
    if (!self || !current(generation)) {
        co_return;
    }

    if (refusal && endsSession(*refusal)) {
        std::exception_ptr signOutFailure;
        try {
            // signOut() takes a generation number of its own and sets the final stage, so nothing
            // is left to do here after it succeeds.
            co_await signOut(true);
        } catch (...) {
            signOutFailure = std::current_exception();
        }
        if (signOutFailure) {
            if (self && _revalidating) {
                _revalidating = false;
                Q_EMIT changed();
            }
            std::rethrow_exception(signOutFailure);
        }
        co_return;
    }
    if (refusal || otherFailure) {
        // Only the copy in memory is dropped. The vault is not cleared, so initialize() can check
        // the stored session again once the service can be reached.
        _session.reset();
        _stage = AuthStage::unavailable;
        _error = refusal ? revalidateUnreachable : revalidateOther;
    }
    _revalidating = false;
    Q_EMIT changed();
}

// Does not test busy(), so it can interrupt any operation; the new generation number makes the
// interrupted one stop. The session first leaves memory, then the vault, then the hook is told,
// and only then is the service asked to revoke it. An unreachable service thus cannot hold up the
// sign-out on this device.
QCoro::Task<void> AuthController::signOut(bool expired)
{
    // Shares ownership so that the session outlives the reset below; the hook and the revocation
    // still need it. It is null when nothing was installed.
    const std::shared_ptr<const AuthSession> remembered = _session;
    const quint64 generation = ++_generation;
    const QPointer<AuthController> self(this);
    AuthApi* const api = _api;
    cancelExpiry();
    _session.reset();
    _revalidating = false;
    _stage = AuthStage::working;
    _notice.clear();
    _error.clear();
    Q_EMIT changed();

    bool cleared = true;
    try {
        co_await storeClear();
    } catch (...) {
        cleared = false;
    }
    if (!self || !current(generation)) {
        // Whoever took over did not see this session: it must still end at the
        // service, or it would stay usable until it expires.
        if (remembered) {
            quietRevoke(api, *remembered);
        }
        co_return;
    }
    if (cleared) {
        _clearPending = false;
        _stage = AuthStage::signedOut;
        _notice = expired ? sessionExpired : signedOutNotice;
    } else {
        _clearPending = true;
        _stage = AuthStage::unavailable;
        _error = clearFailed;
    }
    Q_EMIT changed();

    std::optional<AuthSession> endedSession;
    if (remembered) {
        endedSession = *remembered;
    }
    // Awaited before the revocation, so the hook gets a session that this call has not yet ended
    // at the service.
    co_await ended(endedSession, expired);
    if (!remembered) {
        co_return;
    }
    bool revoked = true;
    try {
        co_await api->revoke(*remembered);
    } catch (...) {
        revoked = false;
    }
    // The notice says that the saved session was removed, so it must not appear while a clear is
    // pending; in that case the storage error stays.
    if (!revoked && self && current(generation) && !_clearPending) {
        _notice = revokeUnconfirmed;
        Q_EMIT changed();
    }
}

// Installs a session if it is valid and the generation is current. An overtaken call returns
// silently, an expired session throws 401, and a failed vault write passes on to the caller before
// anything is installed.
QCoro::Task<void> AuthController::accept(quint64 generation, AuthSession session, std::optional<QString> storedEncoding)
{
    if (!current(generation)) {
        co_return;
    }
    if (!session.valid(*_clock)) {
        throw AuthFailure(sessionExpired, {}, 401);
    }
    const QString encoding = session.encode();
    const bool needsSaving = !_session || !_session->valid(*_clock) || _session->encode() != encoding
                             || _session->identity().name != session.identity().name;
    // At startup no session is installed, so `needsSaving` is true and only the match with the
    // stored text avoids the write. An empty `storedEncoding` never equals the encoding.
    if (needsSaving && storedEncoding != encoding) {
        const QPointer<AuthController> self(this);
        co_await storeWrite(encoding, generation);
        if (!self) {
            co_return;
        }
    }
    if (!current(generation)) {
        co_return;
    }
    // Checked a second time because the write may have waited in the queue long enough for the
    // session to expire.
    if (!session.valid(*_clock)) {
        throw AuthFailure(sessionExpired, {}, 401);
    }
    // A new object replaces the old one, so code that still holds the former pointer keeps an
    // unchanged session.
    _session = std::make_shared<const AuthSession>(std::move(session));
    _stage = AuthStage::verified;
    _notice.clear();
    _error.clear();
    armExpiry(*_session);
}

// An action without text means a clear. It carries no generation, so it runs even if its caller
// has been overtaken.
QCoro::Task<void> AuthController::storeClear()
{
    return store(StoreAction{});
}

QCoro::Task<void> AuthController::storeWrite(QString text, quint64 generation)
{
    return store(StoreAction{std::move(text), generation});
}

// Each call waits for the latch of the one before and opens its own when done. If a write is still
// running when a sign-out asks for a clear, the clear waits for it and the vault ends up empty.
QCoro::Task<void> AuthController::store(StoreAction action)
{
    const QPointer<AuthController> self(this);
    SecureSessionVault* const vault = _vault;
    // The exchange comes before any suspension, so places in the queue follow the order of the
    // calls. The first call finds no predecessor, and one whose latch is already open needs no
    // wait.
    const std::shared_ptr<detail::Latch> previous = std::exchange(_storeTail, std::make_shared<detail::Latch>());
    const std::shared_ptr<detail::Latch> mine = _storeTail;
    if (previous && !previous->isOpen()) {
        co_await qCoro(previous.get(), &detail::Latch::opened);
    }
    std::exception_ptr failure;
    try {
        if (!action.write) {
            co_await vault->clear();
        } else if (!action.generation || (self && self->current(*action.generation))) {
            // The generation is tested when the write's turn comes, not when it was queued. A
            // write overtaken in the meantime is skipped without an error, so it cannot bring back
            // a session that was signed out.
            co_await vault->write(*action.write);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The queue moves on whatever happened; only this caller sees the failure.
    mine->open();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// Reads the vault but waits no longer than `_vaultReadLimitMs`; without that limit a storage that
// never answers would leave the controller in `restoring`.
QCoro::Task<std::optional<QString>> AuthController::readVault()
{
    auto read = std::make_shared<VaultRead>();
    const std::unique_ptr<platform::Timer> limit = _timers->createTimer();
    limit->setSingleShot(true);
    QObject::connect(limit.get(), &platform::Timer::timeout, read->settled.get(), [read] {
        read->timedOut = true;
        read->settled->open();
    });
    limit->start(_vaultReadLimitMs);
    // Not awaited, so that it runs beside the timer. It may finish at once, and then the signal
    // has already been emitted and waiting for it would never end; hence the isOpen() test.
    readInto(_vault, read);
    if (!read->settled->isOpen()) {
        co_await qCoro(read->settled.get(), &detail::Latch::opened);
    }
    limit->stop();
    if (read->timedOut) {
        throw StateError(QStringLiteral("Secure storage did not answer in time"));
    }
    if (read->failure) {
        std::rethrow_exception(read->failure);
    }
    co_return read->text;
}

QCoro::Task<void> AuthController::ended(std::optional<AuthSession> session, bool expired)
{
    // A copy, so that the hook lives until it has finished.
    const EndedHook hook = _onEnded;
    if (!hook) {
        co_return;
    }
    try {
        co_await hook(std::move(session), expired);
    } catch (...) {
    }
}

QCoro::Task<void> AuthController::checking(AuthSession session, bool returning)
{
    const CheckingHook hook = _onChecking;
    if (!hook) {
        co_return;
    }
    // Callers wait for this hook before they ask the service, so it can delay a check, but an
    // exception from it does not stop one.
    try {
        co_await hook(std::move(session), returning);
    } catch (...) {
    }
}

// Fails when the settings were never loaded, since it is then unknown whether a captcha is needed.
// If one is required, the token must have 1 to 2048 characters and no line breaks; otherwise its
// content is not looked at.
void AuthController::requireChallenge(const QString& captcha) const
{
    if (!_settings) {
        throw AuthFailure(noSettings);
    }
    if (_settings->verificationRequired
        && (captcha.isEmpty() || captcha.size() > maxCaptcha || captcha.contains(u'\r') || captcha.contains(u'\n'))) {
        throw AuthFailure(challengeMissing);
    }
}

void AuthController::armExpiry(const AuthSession& session)
{
    cancelExpiry();
    _expiryTimer = _timers->createTimer();
    _expiryTimer->setSingleShot(true);
    connect(_expiryTimer.get(), &platform::Timer::timeout, this, [this] { signOut(true); });
    // With an expiry at 10 000 and the clock at 4 000 the timer runs 6 000 ms. At 10 500 the
    // difference is negative and becomes 0, so the sign-out follows as soon as the event loop
    // runs.
    _expiryTimer->start(std::max<qint64>(0, session.expiresAt().toMSecsSinceEpoch() - _clock->nowMillis()));
}

void AuthController::cancelExpiry()
{
    if (!_expiryTimer) {
        return;
    }
    _expiryTimer->stop();
    // The timer may be the one whose timeout is running right now.
    _expiryTimer.release()->deleteLater();
}

// Accepts a controller that is already gone and swallows failures, so a caller can start it
// without handling the result.
QCoro::Task<void> signOutQuietly(QPointer<AuthController> controller)
{
    if (!controller) {
        co_return;
    }
    try {
        auto task = controller->signOut();
        co_await std::move(task);
    } catch (...) {
    }
}

} // namespace velk::app

#include "moc_auth_controller.cpp"
