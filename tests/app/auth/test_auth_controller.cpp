/*
 * Drives an AuthController through restoring, signing in, signing out, expiry, revalidation and
 * email requests, with a scripted API, an in-memory keychain and a manual clock. A test seeds the
 * store and the automatic replies, runs a controller coroutine, then compares the stage, messages,
 * stored text and recorded calls. Where the order of events matters, the API call is left
 * unanswered so the test can look at the controller midway and reply later. API calls and
 * controller hooks append to one shared log, which is how order across the two is checked. The
 * controller, vault and clock refer to objects the fixture owns, so they are built from the device
 * clock upwards and torn down in reverse.
 */
#include "app/auth/auth_controller.h"
#include "tests/support/await_task.h"
#include "tests/support/test_main.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/secure_store.h"

#include <QTemporaryDir>
#include <QtTest>

#include <QCoroSignal>

using velk::app::AuthApi;
using velk::app::AuthController;
using velk::app::AuthFailure;
using velk::app::AuthIdentity;
using velk::app::AuthSession;
using velk::app::AuthSettings;
using velk::app::AuthStage;
using velk::app::FormatError;
using velk::app::SecureSessionVault;
using velk::app::SessionCredential;
using velk::app::VelkClock;
using velk::platform::ManualClock;
using velk::platform::MemorySecureStore;
using velk::testing::awaitTask;
using Op = velk::platform::MemorySecureStore::Operation;

namespace {

// Paired with a token in makeSession. The tests tell sessions apart by the token, which is what
// credential().value() yields, as in the log entry "ended:tok:1".
const QString secureName = QStringLiteral("__Secure-better-auth.session_token");
// Used both by the vault and by tests that reach into the store directly. If the two differed, a
// seeded session would never be found by the controller.
const QString key = QStringLiteral("quenzar.native.preview.session.v1");
// Milliseconds: 24 × 60 × 60 × 1000 = 86,400,000, the unit of ManualClock and of makeSession's
// expiry.
const qint64 day = 86'400'000;

// The expiry is an absolute time in milliseconds since the epoch, not a duration. The default
// e-mail has capitals on purpose for the tests: sign-ins submit it in other letter case and must
// match, while a revalidation that returns it in lower case must not.
AuthSession makeSession(const QString& token, qint64 expiresAt, const QString& id = QStringLiteral("user-1"),
                        const QString& email = QStringLiteral("Ann@Example.com"))
{
    return AuthSession(SessionCredential(secureName, token), AuthIdentity{id, email, QStringLiteral("Ann")},
                       QDateTime::fromMSecsSinceEpoch(expiresAt, Qt::UTC));
}

// One reply type serves all API methods, and the method decides which field is read. An empty
// Reply means success for revoke, sendVerification and recover, and "no session" for authenticate.
// For settings and verify the matching field must be filled unless failure is set, because it is
// dereferenced.
struct Reply {
    std::optional<AuthSession> session;
    std::optional<AuthSettings> settings;
    std::exception_ptr failure;

    // Wraps an AuthFailure only. Tests that need another exception type fill the failure field
    // themselves, since the type thrown decides which message the controller shows.
    static Reply fail(const AuthFailure& failure) { return {std::nullopt, std::nullopt, std::make_exception_ptr(failure)}; }
};

// One call of the scripted API, answered by the test (or at once when the API
// has an automatic reply for its method).
class Call : public QObject {
    Q_OBJECT
public:
    QString method;
    QStringList arguments;
    // Empty while the call is pending. ScriptedApi::call waits only in that case.
    std::optional<Reply> reply;

    // The answer has to be stored before the signal goes out, because the waiting coroutine
    // resumes on the signal and reads it from here.
    void finish(Reply answer)
    {
        reply = std::move(answer);
        Q_EMIT finished();
    }

Q_SIGNALS:
    void finished();
};

// Every override packs its arguments into strings and goes through call(), which records, waits
// and throws in one place. The overrides then pick the reply field that fits their return type.
class ScriptedApi final : public AuthApi {
public:
    // Keeps a pointer to the caller's list, so the list must outlive this object. The fixture's
    // _log does, being a plain member that init merely clears.
    explicit ScriptedApi(QStringList& log) : _log(&log) {}

    QMap<QString, Reply> automatic; // method → reply given at once
    // Held by pointer so that a Call keeps its address when the vector grows; pending coroutines
    // and tests hold raw pointers to it. Entries are not removed while the API lives, so finished
    // calls can still be inspected.
    std::vector<std::unique_ptr<Call>> calls;

    // Searches from the newest call back, so a repeated method gives its latest call. Null means
    // the method has not been called yet, which the tests poll for.
    Call* last(const QString& method) const
    {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
            if ((*it)->method == method) {
                return it->get();
            }
        }
        return nullptr;
    }
    // Counts attempts, not successes: pending and failed calls are included, because call()
    // records before it answers.
    int count(const QString& method) const
    {
        return int(std::count_if(calls.begin(), calls.end(), [&](const auto& c) { return c->method == method; }));
    }

    QCoro::Task<AuthSettings> settings() override
    {
        const Reply reply = co_await call(QString::fromLatin1("settings"), QStringList());
        co_return *reply.settings;
    }
    QCoro::Task<std::optional<AuthSession>> authenticate(QString captcha, QString email, std::optional<QString> name,
                                                         QString password) override
    {
        QStringList arguments;
        arguments << captcha << email << name.value_or(QString::fromLatin1("<none>")) << password;
        const Reply reply = co_await call(QString::fromLatin1("authenticate"), arguments);
        // An empty session is passed on as it is. It stands for a sign-up that still waits for
        // e-mail verification, unlike verify, which must have one.
        co_return reply.session;
    }
    QCoro::Task<AuthSession> verify(AuthSession session) override
    {
        // A list with the token as its single element; the rest of the session is not recorded.
        const QStringList arguments(session.credential().value());
        const Reply reply = co_await call(QString::fromLatin1("verify"), arguments);
        co_return *reply.session;
    }
    QCoro::Task<void> revoke(AuthSession session) override
    {
        // Recording the token lets a test prove which session was revoked, such as "late" in
        // lateSignInIsDroppedAndRevoked.
        const QStringList arguments(session.credential().value());
        // The reply itself is dropped. A failure still reaches the controller, because call()
        // throws it here.
        co_await call(QString::fromLatin1("revoke"), arguments);
    }
    QCoro::Task<void> sendVerification(QString email, QString captcha) override
    {
        QStringList arguments;
        // E-mail first and captcha second, the reverse of authenticate. emailActions compares the
        // list in this order.
        arguments << email << captcha;
        co_await call(QString::fromLatin1("sendVerification"), arguments);
    }
    QCoro::Task<void> recover(QString email, QString captcha) override
    {
        QStringList arguments;
        arguments << email << captcha;
        co_await call(QString::fromLatin1("recover"), arguments);
    }

private:
    // Method and arguments are taken by value so that the coroutine frame owns them while it is
    // suspended.
    QCoro::Task<Reply> call(QString method, QStringList arguments)
    {
        *_log << method;
        // The call is recorded before any answer is looked up, so a test can find a pending one
        // through last() and finish it.
        calls.push_back(std::make_unique<Call>());
        // Fetched now rather than after the wait, since another call may have been appended by
        // then and calls.back() would be the wrong one.
        Call* call = calls.back().get();
        call->method = method;
        call->arguments = arguments;
        // Looked up once, when the call is made. Adding an automatic reply later does not release
        // a call that is already waiting; that takes finish().
        if (automatic.contains(method)) {
            call->reply = automatic.value(method);
        }
        // With a reply already present there must be no wait, as nothing would emit finished() for
        // this call.
        if (!call->reply) {
            co_await qCoro(call, &Call::finished);
        }
        // Rethrown inside the coroutine, so the failure surfaces at the controller's co_await, as
        // that of a real request would.
        if (call->reply->failure) {
            std::rethrow_exception(call->reply->failure);
        }
        co_return *call->reply;
    }

    QStringList* _log;
};

// Completes only once a test has moved the manual clock on by 60 × 60 × 1000 = 3,600,000 ms. No
// test that uses it goes that far, so for them it stays pending.
QCoro::Task<void> never(ManualClock* clock)
{
    co_await velk::platform::delay(*clock, 3'600'000);
}

// A keychain whose read does not answer for an hour.
class SlowStore final : public velk::platform::SecureStore {
public:
    explicit SlowStore(ManualClock& clock) : _clock(&clock) {}
    QCoro::Task<std::optional<QString>> read(QString) override
    {
        co_await never(_clock);
        co_return std::nullopt;
    }
    // Writing and removing finish at once, which leaves the read as the sole cause of a timeout.
    QCoro::Task<void> write(QString, QString) override { co_return; }
    QCoro::Task<void> remove(QString) override { co_return; }

private:
    ManualClock* _clock;
};

// The first flag demands the security verification token, so with these settings an empty captcha
// is accepted. The other two say whether the email services are offered, as emailActions shows by
// switching them.
const AuthSettings openSettings{false, true, true};
const AuthSettings guardedSettings{true, true, true};

} // namespace

// Qt Test runs the private slots as tests, calling init and cleanup around each test function and
// each data row. A slot ending in _data supplies the rows for the slot of the same name. Helpers
// therefore stay outside the slot section, or they would be run as tests themselves.
class AuthControllerTest : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    // Declared in order of dependency, each object after those it refers to. Destroying the
    // members in reverse order is then valid too.
    std::unique_ptr<ManualClock> _device;
    std::unique_ptr<VelkClock> _clock;
    std::unique_ptr<MemorySecureStore> _store;
    std::unique_ptr<SecureSessionVault> _vault;
    // Written by both the scripted API and the hooks set in init, so one comparison can check
    // their relative order.
    QStringList _log;
    std::unique_ptr<ScriptedApi> _api;
    std::unique_ptr<AuthController> _controller;

    qint64 now() const { return _device->nowMillis(); }
    // The expiry is counted from the manual clock's present time: with the default of 7 days the
    // session ends 604,800,000 ms from now. Two calls with the same arguments give equal sessions
    // as long as the clock stands still.
    AuthSession session(const QString& token = QStringLiteral("tok"), qint64 ahead = 7 * day)
    {
        return makeSession(token, now() + ahead);
    }
    void run(QCoro::Task<void> task) { awaitTask(std::move(task)); }
    // Signs in with an automatic reply and open settings.
    void signIn(const AuthSession& obtained)
    {
        _controller->showSignIn();
        // Open settings need no captcha, which is why the empty token passed to submit below is
        // accepted.
        _api->automatic.insert(QStringLiteral("settings"), {std::nullopt, openSettings, nullptr});
        run(_controller->initialize());
        _api->automatic.insert(QStringLiteral("authenticate"), {obtained, std::nullopt, nullptr});
        run(_controller->submit(QString(), QStringLiteral("ann@example.com"), std::nullopt, QStringLiteral("password")));
        QCOMPARE(_controller->stage(), AuthStage::verified);
        // Drops the entries of the sign-in itself, so a test can compare the whole log against
        // what it triggers afterwards.
        _log.clear();
    }

private Q_SLOTS:
    // Builds everything anew, so stored text, planned failures, recorded calls and clock time do
    // not leak from one data row into the next. Only the temporary directory is shared.
    void init()
    {
        _device = std::make_unique<ManualClock>();
        _clock = std::make_unique<VelkClock>(*_device);
        _store = std::make_unique<MemorySecureStore>();
        _vault = std::make_unique<SecureSessionVault>(*_store, key, _dir.path());
        _log.clear();
        _api = std::make_unique<ScriptedApi>(_log);
        _controller = std::make_unique<AuthController>(*_api, *_vault, *_clock, *_device);
        // Logs "checking:0" while a saved session is restored and "checking:1" when a signed-in
        // member is verified again.
        _controller->setOnChecking([this](AuthSession, bool returning) -> QCoro::Task<void> {
            _log << QStringLiteral("checking:%1").arg(returning);
            // The hook itself is not a coroutine: it logs during the call and returns the task of
            // an inner lambda without captures. That task's frame thus does not depend on the
            // closure holding "this", which could be gone once a coroutine has been suspended.
            return [] () -> QCoro::Task<void> { co_return; }();
        });
        // Logs the token, or "none" without a session, then the expired flag. A session "tok" that
        // ran out gives "ended:tok:1", and one the user signed out of gives "ended:tok:0".
        _controller->setOnEnded([this](std::optional<AuthSession> ended, bool expired) -> QCoro::Task<void> {
            _log << QStringLiteral("ended:%1:%2").arg(ended ? ended->credential().value() : QStringLiteral("none")).arg(expired);
            return [] () -> QCoro::Task<void> { co_return; }();
        });
    }

    void cleanup()
    {
        // Users go before the things they use: the controller refers to the API, vault and clocks,
        // the vault to the store, and the clock to the device.
        _controller.reset();
        _api.reset();
        _vault.reset();
        _store.reset();
        _clock.reset();
        _device.reset();
        // The directory outlives the single test, so a file left here would be seen by the next
        // one. The result is ignored, since often there is nothing to remove.
        QFile::remove(_dir.filePath(key + QStringLiteral(".signed-out")));
    }

    // With an empty store there is nothing to verify, so the exact log comparison also proves that
    // neither verify nor the checking hook ran.
    void withoutSavedSessionTheSettingsAreFetched()
    {
        _api->automatic.insert(QStringLiteral("settings"), {std::nullopt, guardedSettings, nullptr});
        run(_controller->initialize());
        QCOMPARE(_controller->stage(), AuthStage::signedOut);
        QCOMPARE(_log, QStringList{QStringLiteral("settings")});
        QCOMPARE(_controller->settings(), std::optional<AuthSettings>(guardedSettings));
        QCOMPARE(_controller->error(), QString());
    }

    // Text that cannot be decoded counts as no saved session: it is deleted and the restore goes
    // on to the settings. The error seen at the end comes from the failing settings request, not
    // from the bad text.
    void unreadableSavedTextIsRemoved()
    {
        _store->setValue(key, QStringLiteral("{not a session"));
        _api->automatic.insert(QStringLiteral("settings"), Reply::fail(AuthFailure(QStringLiteral("offline"))));
        run(_controller->initialize());
        QCOMPARE(_controller->stage(), AuthStage::signedOut);
        QCOMPARE(_store->value(key), std::nullopt);
        QCOMPARE(_log, QStringList{QStringLiteral("settings")});
        QCOMPARE(_controller->error(), QStringLiteral("Connect to the internet to prepare secure sign-in."));
    }

    // The renewed row has the service return a different session, which must replace the stored
    // one. The failing hook row shows that an exception from the hook does not stop the
    // verification.
    void savedSessionIsVerifiedBeforeTheSettings_data()
    {
        QTest::addColumn<bool>("renewed");
        QTest::addColumn<bool>("hooksFail");
        QTest::newRow("same cookie") << false << false;
        QTest::newRow("renewed cookie") << true << false;
        QTest::newRow("failing hook") << false << true;
    }

    // Verify gets no automatic reply at first, so the restore stops halfway and its state can be
    // checked before the test answers.
    void savedSessionIsVerifiedBeforeTheSettings()
    {
        QFETCH(bool, renewed);
        QFETCH(bool, hooksFail);
        if (hooksFail) {
            // Having no co_await or co_return, this lambda is an ordinary function, so the
            // exception leaves the call itself instead of sitting in a returned task.
            _controller->setOnChecking([](AuthSession, bool) -> QCoro::Task<void> { throw std::runtime_error("hook"); });
        }
        const AuthSession saved = session();
        _store->setValue(key, saved.encode());
        _api->automatic.insert(QStringLiteral("settings"), {std::nullopt, openSettings, nullptr});
        QSignalSpy changes(_controller.get(), &AuthController::changed);

        auto task = _controller->initialize();
        // Checked without running the event loop: initialize must enter the restoring stage before
        // it first suspends.
        QCOMPARE(_controller->stage(), AuthStage::restoring);
        QVERIFY(_controller->busy());
        QVERIFY(QTest::qWaitFor([&] { return _api->last(QStringLiteral("verify")) != nullptr; }));
        // The hook comes before the request. With the failing hook there is no "checking" entry,
        // because it replaced the one that logs.
        QCOMPARE(_log, hooksFail ? QStringList{QStringLiteral("verify")}
                                 : (QStringList{QStringLiteral("checking:0"), QStringLiteral("verify")}));
        // Token and expiry both differ from the saved session, which ends in 7 days, so the
        // encoded text differs too and must be written back.
        const AuthSession fresh = renewed ? session(QStringLiteral("renewed"), 6 * day) : saved;
        _api->last(QStringLiteral("verify"))->finish({fresh, std::nullopt, nullptr});
        run(std::move(task));

        QCOMPARE(_controller->stage(), AuthStage::verified);
        QVERIFY(_controller->session());
        QCOMPARE(*_controller->session(), fresh);
        QCOMPARE(_log.last(), QStringLiteral("settings"));
        QCOMPARE(_controller->settings(), std::optional<AuthSettings>(openSettings));
        QCOMPARE(_store->value(key), fresh.encode());
        // Seeding through setValue does not count as a write. An unchanged session is therefore
        // expected to cause none, and a renewed one exactly one.
        QCOMPARE(_store->calls(Op::write), renewed ? 1 : 0);
        QVERIFY(changes.count() >= 2);

        // Re-verification of the same member installs a new session object.
        const auto before = _controller->session();
        _api->automatic.insert(QStringLiteral("verify"), {fresh, std::nullopt, nullptr});
        _log.clear();
        run(_controller->revalidate());
        QCOMPARE(_controller->stage(), AuthStage::verified);
        QVERIFY(!_controller->revalidating());
        // A new object with equal content: identity differs here, while the next comparison shows
        // that the values are the same.
        QVERIFY(_controller->session() != before);
        QCOMPARE(*_controller->session(), *before);
        QCOMPARE(_log, hooksFail ? QStringList{QStringLiteral("verify")}
                                 : (QStringList{QStringLiteral("checking:1"), QStringLiteral("verify")}));
    }

    // A refusal (401 or 403) ends the session and clears the store. Other failures say nothing
    // about the session, so the text is kept and the stage becomes unavailable, from where the
    // user can retry.
    void failedRestore_data()
    {
        QTest::addColumn<int>("status");         // -1: not an AuthFailure
        QTest::addColumn<bool>("clearFails");
        QTest::addColumn<int>("stage");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("kept");          // the saved text is still there
        const QString refused = QStringLiteral("Your session expired. Sign in again.");
        QTest::newRow("401") << 401 << false << int(AuthStage::signedOut) << refused << false;
        QTest::newRow("403") << 403 << false << int(AuthStage::signedOut) << refused << false;
        // The refusal is final, but the text could not be removed, so it is still stored and the
        // storage message takes the place of the expiry message.
        QTest::newRow("401, storage locked")
            << 401 << true << int(AuthStage::unavailable)
            << QStringLiteral("Secure storage could not be cleared. Unlock this device and retry sign-out.") << true;
        QTest::newRow("no reply") << 0 << false << int(AuthStage::unavailable)
                                  << QStringLiteral("Your saved session could not be checked. Reconnect and retry, or "
                                                    "sign out on this device.")
                                  << true;
        QTest::newRow("500") << 500 << false << int(AuthStage::unavailable)
                             << QStringLiteral("Your saved session could not be checked. Reconnect and retry, or "
                                               "sign out on this device.")
                             << true;
        QTest::newRow("malformed reply")
            << -1 << false << int(AuthStage::unavailable)
            << QStringLiteral("Secure sign-in storage could not be opened. Retry after unlocking this device.") << true;
    }

    void failedRestore()
    {
        QFETCH(int, status);
        QFETCH(bool, clearFails);
        QFETCH(int, stage);
        QFETCH(QString, error);
        QFETCH(bool, kept);
        // A hook that never finishes: the restore must not wait for it.
        _controller->setOnEnded([this](std::optional<AuthSession> ended, bool expired) -> QCoro::Task<void> {
            _log << QStringLiteral("ended:%1:%2").arg(ended ? ended->credential().value() : QString()).arg(expired);
            return never(_device.get());
        });
        const AuthSession saved = session();
        _store->setValue(key, saved.encode());
        if (clearFails) {
            // Affects the next removal only. That lets the second initialize further down clear
            // the storage.
            _store->failNext(Op::remove, QStringLiteral("locked"));
        }
        // All AuthFailure rows carry the same text, even 500 and 0. Their expected messages
        // differ, so the controller must go by the status and not by the text.
        _api->automatic.insert(QStringLiteral("verify"),
                               status < 0 ? Reply{std::nullopt, std::nullopt,
                                                  std::make_exception_ptr(FormatError(QStringLiteral("bad")))}
                                          : Reply::fail(AuthFailure(QStringLiteral("Your session expired. Sign in again."),
                                                                    {}, status)));
        run(_controller->initialize());

        QCOMPARE(int(_controller->stage()), stage);
        QCOMPARE(_controller->error(), error);
        QVERIFY(!_controller->session());
        // A failed restore stops before the settings, even after a refusal that leads back to the
        // sign-in stage.
        QCOMPARE(_api->count(QStringLiteral("settings")), 0);
        QCOMPARE(_store->value(key).has_value(), kept);
        // Only a refusal by the service tells the ended hook that the session expired. This
        // includes the row where the storage could not be cleared.
        const bool ends = status == 401 || status == 403;
        QCOMPARE(_log.contains(QStringLiteral("ended:tok:1")), ends);

        if (clearFails) {
            // Sign-in stays refused until a later restore has cleared the storage.
            _controller->showSignIn();
            run(_controller->submit(QString(), QStringLiteral("ann@example.com"), std::nullopt, QStringLiteral("pw")));
            QCOMPARE(_api->count(QStringLiteral("authenticate")), 0);
            _api->automatic.insert(QStringLiteral("settings"), {std::nullopt, openSettings, nullptr});
            // Verify still answers 401, and this time the removal succeeds, so the restore ends
            // signed out with an empty store.
            run(_controller->initialize());
            QCOMPARE(_controller->stage(), AuthStage::signedOut);
            QCOMPARE(_store->value(key), std::nullopt);
            _api->automatic.insert(QStringLiteral("authenticate"), {std::nullopt, std::nullopt, nullptr});
            run(_controller->submit(QString(), QStringLiteral("ann@example.com"), std::nullopt, QStringLiteral("pw")));
            // A total of one for the whole test: the earlier submit added nothing, and this one
            // reached the service.
            QCOMPARE(_api->count(QStringLiteral("authenticate")), 1);
        }
    }

    // Uses its own vault and controller, because those of the fixture are tied to the in-memory
    // store, which does not wait on the clock.
    void slowStorageEndsTheRestoreAfterFiveSeconds()
    {
        SlowStore slow(*_device);
        SecureSessionVault vault(slow, key, _dir.path());
        AuthController controller(*_api, vault, *_clock, *_device);
        auto task = controller.initialize();
        // Tests both sides of the limit: after 4,999 ms the restore is still running, and one more
        // millisecond makes 5,000 and ends it, although the read itself needs an hour.
        _device->advance(4'999);
        QCOMPARE(controller.stage(), AuthStage::restoring);
        _device->advance(1);
        run(std::move(task));
        QCOMPARE(controller.stage(), AuthStage::unavailable);
        QCOMPARE(controller.error(),
                 QStringLiteral("Secure sign-in storage could not be opened. Retry after unlocking this device."));
    }

    // Rows come in pairs around a limit, one just inside and one just outside. A row expecting an
    // empty error must reach the service; the others must be stopped before it.
    void submitInput_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QVariant>("name"); // null for a sign-in
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("settings"); // 0 none loaded, 1 verification required, 2 not required
        QTest::addColumn<QString>("captcha");
        QTest::addColumn<QString>("error"); // "" when the request is sent
        const QString input = QStringLiteral("Enter a valid email and password. New passwords need 12–128 characters.");
        const QString challenge = QStringLiteral("Complete the security verification before continuing.");
        const QString mail = QStringLiteral("ann@example.com");
        const QVariant signIn;
        const QString token = QStringLiteral("token");
        // A sign-in password needs 1 to 128 characters. The minimum of 12 applies to sign-ups
        // only, which is why "pw" is good enough in the sign-in rows.
        QTest::newRow("128-character password") << mail << signIn << QString(128, u'p') << 1 << token << QString();
        QTest::newRow("129-character password") << mail << signIn << QString(129, u'p') << 1 << token << input;
        QTest::newRow("empty password") << mail << signIn << QString() << 1 << token << input;
        QTest::newRow("e-mail with blanks around") << QStringLiteral("  ann@example.com ") << signIn
                                                   << QStringLiteral("pw") << 1 << token << QString();
        QTest::newRow("invalid e-mail") << QStringLiteral("ann@example") << signIn << QStringLiteral("pw") << 1 << token
                                        << input;
        QTest::newRow("sign-up, 11-character password")
            << mail << QVariant(QStringLiteral("Ann")) << QString(11, u'p') << 1 << token << input;
        QTest::newRow("sign-up, 12-character password")
            << mail << QVariant(QStringLiteral("Ann")) << QString(12, u'p') << 1 << token << QString();
        QTest::newRow("sign-up, 80-character name") << mail << QVariant(QString(80, u'n')) << QString(12, u'p') << 1
                                                    << token << QString();
        QTest::newRow("sign-up, 81-character name") << mail << QVariant(QString(81, u'n')) << QString(12, u'p') << 1
                                                    << token << input;
        // The limit applies to the name as typed: one blank plus 80 letters makes 81 and is
        // refused, although trimming would bring it down to 80.
        QTest::newRow("sign-up, 81 characters as typed with blanks")
            << mail << QVariant(QStringLiteral(" ") + QString(80, u'n')) << QString(12, u'p') << 1 << token << input;
        QTest::newRow("sign-up, blank name") << mail << QVariant(QStringLiteral("   ")) << QString(12, u'p') << 1
                                             << token << input;
        QTest::newRow("no settings loaded")
            << mail << signIn << QStringLiteral("pw") << 0 << token
            << QStringLiteral("Connect to the internet and retry preparing secure sign-in.");
        QTest::newRow("empty token") << mail << signIn << QStringLiteral("pw") << 1 << QString() << challenge;
        // The token may have up to 2,048 characters and no line breaks, but that is checked only
        // when the settings demand verification.
        QTest::newRow("2,048-character token") << mail << signIn << QStringLiteral("pw") << 1 << QString(2048, u't')
                                               << QString();
        QTest::newRow("2,049-character token") << mail << signIn << QStringLiteral("pw") << 1 << QString(2049, u't')
                                               << challenge;
        QTest::newRow("token with a line feed") << mail << signIn << QStringLiteral("pw") << 1
                                                << QStringLiteral("to\nken") << challenge;
        QTest::newRow("token with a carriage return") << mail << signIn << QStringLiteral("pw") << 1
                                                      << QStringLiteral("to\rken") << challenge;
        QTest::newRow("token not examined when not required")
            << mail << signIn << QStringLiteral("pw") << 2 << QStringLiteral("to\nken") << QString();
    }

    // Authenticate has no automatic reply here, so an accepted submit stays in the working stage
    // and can be examined there.
    void submitInput()
    {
        QFETCH(QString, email);
        QFETCH(QVariant, name);
        QFETCH(QString, password);
        QFETCH(int, settings);
        QFETCH(QString, captcha);
        QFETCH(QString, error);
        _api->automatic.insert(QStringLiteral("settings"),
                               settings == 0 ? Reply::fail(AuthFailure(QStringLiteral("offline")))
                                             : Reply{std::nullopt, settings == 1 ? guardedSettings : openSettings, nullptr});
        run(_controller->initialize());
        _controller->showSignIn();
        QSignalSpy changes(_controller.get(), &AuthController::changed);

        // A null variant means sign-in. A blank name is not null, so it still counts as a sign-up
        // and is refused as such.
        auto task = _controller->submit(captcha, email, name.isNull() ? std::nullopt : std::optional(name.toString()),
                                        password);
        // Compared straight after the call, without an event loop pass: validation and the request
        // must both happen before submit first suspends.
        QCOMPARE(_controller->error(), error);
        // One notification either way, for the move to working or for the error.
        QCOMPARE(changes.count(), 1);
        QCOMPARE(_api->count(QStringLiteral("authenticate")), error.isEmpty() ? 1 : 0);
        if (error.isEmpty()) {
            QCOMPARE(_controller->stage(), AuthStage::working);
            const QStringList arguments = _api->last(QStringLiteral("authenticate"))->arguments;
            // The e-mail is sent trimmed, but the name goes out exactly as typed.
            QCOMPARE(arguments.value(1), email.trimmed());
            QCOMPARE(arguments.value(2), name.isNull() ? QStringLiteral("<none>") : name.toString());
        } else {
            QCOMPARE(_controller->stage(), AuthStage::signedOut);
        }
    }

    // The last three rows share a rule: once the service has issued a session that the controller
    // will not keep, it must be revoked there, or it would stay valid with no one holding it.
    void submitOutcomes_data()
    {
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("stage");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<bool>("revoked");
        QTest::newRow("signed in") << 0 << int(AuthStage::verified) << QString() << QString() << false;
        QTest::newRow("sign-up waits for verification")
            << 1 << int(AuthStage::verifyEmail) << QString()
            << QStringLiteral("If this address can be registered, a verification email is on its way. Open its link, "
                              "then return to sign in.")
            << false;
        QTest::newRow("e-mail not verified") << 2 << int(AuthStage::verifyEmail) << QStringLiteral("Verify first.")
                                             << QString() << false;
        QTest::newRow("wrong password") << 3 << int(AuthStage::signedOut) << QStringLiteral("Wrong password.")
                                        << QString() << false;
        QTest::newRow("another account returned")
            << 4 << int(AuthStage::signedOut) << QStringLiteral("The returned account did not match your sign-in.")
            << QString() << true;
        QTest::newRow("storage refuses the session")
            << 5 << int(AuthStage::signedOut)
            << QStringLiteral("Your sign-in could not be saved securely. Retry after unlocking this device.") << QString()
            << true;
        QTest::newRow("storage refuses and cannot be cleared")
            << 6 << int(AuthStage::unavailable)
            << QStringLiteral("Your sign-in could not be saved securely. Retry after unlocking this device.") << QString()
            << true;
    }

    void submitOutcomes()
    {
        QFETCH(int, outcome);
        QFETCH(int, stage);
        QFETCH(QString, error);
        QFETCH(QString, notice);
        QFETCH(bool, revoked);
        _api->automatic.insert(QStringLiteral("settings"), {std::nullopt, openSettings, nullptr});
        run(_controller->initialize());
        Reply reply{session(), std::nullopt, nullptr};
        // No session and no failure: the account waits for its verification email.
        if (outcome == 1) {
            reply.session.reset();
        } else if (outcome == 2) {
            // The status is 403, yet this must lead to the verifyEmail stage and not be taken for
            // an ordinary refusal as in the next case.
            reply = Reply::fail(AuthFailure(QStringLiteral("Verify first."), QStringLiteral("EMAIL_NOT_VERIFIED"), 403));
        } else if (outcome == 3) {
            reply = Reply::fail(AuthFailure(QStringLiteral("Wrong password."), QStringLiteral("INVALID_EMAIL_OR_PASSWORD"), 401));
        } else if (outcome == 4) {
            reply.session = makeSession(QStringLiteral("tok"), now() + day, QStringLiteral("user-2"),
                                        QStringLiteral("bob@example.com"));
        } else if (outcome >= 5) {
            // The write fails once in both storage cases. In case 6 the removal that follows fails
            // too, so the controller cannot be sure the store is empty and ends unavailable.
            _store->failNext(Op::write, QStringLiteral("locked"));
            if (outcome == 6) {
                _store->failNext(Op::remove, QStringLiteral("locked"));
            }
        }
        _api->automatic.insert(QStringLiteral("authenticate"), reply);
        _api->automatic.insert(QStringLiteral("revoke"), {});
        run(_controller->submit(QString(), QStringLiteral(" ANN@example.com"), std::nullopt, QStringLiteral("pw")));

        QCOMPARE(int(_controller->stage()), stage);
        QCOMPARE(_controller->error(), error);
        QCOMPARE(_controller->notice(), notice);
        QCOMPARE(_controller->session() != nullptr, stage == int(AuthStage::verified));
        QCOMPARE(_api->count(QStringLiteral("revoke")), revoked ? 1 : 0);
        // A fresh sign-in does not announce itself as a restore, since the service has only just
        // issued the session.
        QVERIFY(!_log.contains(QStringLiteral("checking:0")));
        if (outcome == 0) {
            QCOMPARE(_store->value(key), reply.session->encode());
        }
        if (outcome >= 5) {
            // The failed write did not block the clear queued after it.
            QCOMPARE(_store->calls(Op::remove), 1);
        }
    }

    // Signing out while a sign-in is pending makes its answer obsolete. The late session must
    // change nothing on the device, but it does exist on the server and has to be revoked.
    void lateSignInIsDroppedAndRevoked()
    {
        _api->automatic.insert(QStringLiteral("settings"), {std::nullopt, openSettings, nullptr});
        _api->automatic.insert(QStringLiteral("revoke"), {});
        run(_controller->initialize());
        auto task = _controller->submit(QString(), QStringLiteral("ann@example.com"), std::nullopt, QStringLiteral("pw"));
        QCOMPARE(_controller->stage(), AuthStage::working);
        _controller->showSignIn(); // refused while the sign-in runs
        QCOMPARE(_controller->stage(), AuthStage::working);

        run(_controller->signOut());
        QCOMPARE(_controller->stage(), AuthStage::signedOut);
        // Created after the sign-out, so it counts only what the late answer causes, which must be
        // nothing.
        QSignalSpy changes(_controller.get(), &AuthController::changed);
        _api->last(QStringLiteral("authenticate"))->finish({session(QStringLiteral("late")), std::nullopt, nullptr});
        run(std::move(task));

        QCOMPARE(changes.count(), 0);
        QCOMPARE(_controller->stage(), AuthStage::signedOut);
        QCOMPARE(_controller->notice(), QStringLiteral("Signed out on this device."));
        QVERIFY(!_controller->session());
        QCOMPARE(_store->value(key), std::nullopt);
        QCOMPARE(_api->last(QStringLiteral("revoke"))->arguments, QStringList{QStringLiteral("late")});
    }

    // The same rule for a restore: a verification that succeeds after the sign-out must neither
    // bring the session back, nor write it to the store again, nor go on to the settings.
    void lateRestoreIsDropped()
    {
        _store->setValue(key, session().encode());
        auto task = _controller->initialize();
        QVERIFY(QTest::qWaitFor([&] { return _api->last(QStringLiteral("verify")) != nullptr; }));
        run(_controller->signOut());
        _api->last(QStringLiteral("verify"))->finish({session(), std::nullopt, nullptr});
        run(std::move(task));
        QCOMPARE(_controller->stage(), AuthStage::signedOut);
        QVERIFY(!_controller->session());
        QCOMPARE(_store->value(key), std::nullopt);
        QCOMPARE(_api->count(QStringLiteral("settings")), 0);
    }

    // Clearing this device decides the stage. A failed revoke only changes the notice, whereas a
    // locked store makes the stage unavailable, and its error then replaces any notice about the
    // server.
    void signOut_data()
    {
        QTest::addColumn<bool>("revokeFails");
        QTest::addColumn<bool>("clearFails");
        QTest::addColumn<int>("stage");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("error");
        QTest::newRow("confirmed") << false << false << int(AuthStage::signedOut)
                                   << QStringLiteral("Signed out on this device.") << QString();
        QTest::newRow("revoke fails") << true << false << int(AuthStage::signedOut)
                                      << QStringLiteral("Signed out on this device. Server sign-out could not be "
                                                        "confirmed; the saved session was removed.")
                                      << QString();
        QTest::newRow("storage locked")
            << true << true << int(AuthStage::unavailable) << QString()
            << QStringLiteral("Secure storage could not be cleared. Unlock this device and retry sign-out.");
    }

    void signOut()
    {
        QFETCH(bool, revokeFails);
        QFETCH(bool, clearFails);
        QFETCH(int, stage);
        QFETCH(QString, notice);
        QFETCH(QString, error);
        signIn(session());
        // Stays at -1 if the hook is not called, which sets that apart from a hook called before
        // any removal.
        int removalsWhenEnded = -1;
        // Throws after logging, to show that a broken hook does not keep the sign-out from going
        // on to revoke. It captures a local by reference, so it must not be called once the test
        // has returned.
        _controller->setOnEnded([&](std::optional<AuthSession>, bool expired) -> QCoro::Task<void> {
            _log << QStringLiteral("ended:%1").arg(expired);
            removalsWhenEnded = _store->calls(Op::remove);
            throw std::runtime_error("hook failed");
        });
        if (clearFails) {
            _store->failNext(Op::remove, QStringLiteral("locked"));
        }
        _api->automatic.insert(QStringLiteral("revoke"),
                               revokeFails ? Reply::fail(AuthFailure(QStringLiteral("offline"))) : Reply{});
        run(_controller->signOut());

        QCOMPARE(int(_controller->stage()), stage);
        QCOMPARE(_controller->notice(), notice);
        QCOMPARE(_controller->error(), error);
        QVERIFY(!_controller->session());
        // An exact comparison is possible because signIn cleared the log. The 0 marks an end
        // chosen by the user, not an expiry.
        QCOMPARE(_log, (QStringList{QStringLiteral("ended:0"), QStringLiteral("revoke")}));
        QCOMPARE(removalsWhenEnded, 1); // storage first, then the hook, then the service
        // With the store locked the text remains, although the controller has already dropped its
        // session and tried the revoke.
        QCOMPARE(_store->value(key).has_value(), clearFails);
    }

    // The session lasts exactly one day. One millisecond before that it is still verified, and the
    // last millisecond ends it without any call by the test.
    void sessionEndsAtItsExpiry()
    {
        signIn(session(QStringLiteral("tok"), day));
        _api->automatic.insert(QStringLiteral("revoke"), {});
        _device->advance(day - 1);
        QCOMPARE(_controller->stage(), AuthStage::verified);
        _device->advance(1);
        // Advancing the clock only starts the ending; clearing the store and calling the service
        // need the event loop.
        QVERIFY(QTest::qWaitFor([&] { return _controller->stage() == AuthStage::signedOut; }));
        QCOMPARE(_controller->notice(), QStringLiteral("Your session expired. Sign in again."));
        QCOMPARE(_store->value(key), std::nullopt);
        // Waited for separately, because the stage may change before the revoke is sent.
        QVERIFY(QTest::qWaitFor([&] { return _api->count(QStringLiteral("revoke")) == 1; }));
        QVERIFY(_log.contains(QStringLiteral("ended:tok:1")));
    }

    // Another member and a 401 both end the session with the expiry notice. With the other two the
    // answer is unknown, so the member must retry before continuing.
    void revalidationFailures_data()
    {
        QTest::addColumn<int>("outcome"); // 0 another member, 1 refused 401, 2 no reply, 3 other failure
        QTest::addColumn<int>("stage");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("notice");
        const QString expired = QStringLiteral("Your session expired. Sign in again.");
        QTest::newRow("another member") << 0 << int(AuthStage::signedOut) << QString() << expired;
        QTest::newRow("refused") << 1 << int(AuthStage::signedOut) << QString() << expired;
        QTest::newRow("no reply")
            << 2 << int(AuthStage::unavailable)
            << QStringLiteral("Your session could not be verified. Reconnect and retry before continuing.") << QString();
        QTest::newRow("other failure")
            << 3 << int(AuthStage::unavailable)
            << QStringLiteral("Secure session verification could not finish. Retry after unlocking this device.")
            << QString();
    }

    void revalidationFailures()
    {
        QFETCH(int, outcome);
        QFETCH(int, stage);
        QFETCH(QString, error);
        QFETCH(QString, notice);
        signIn(session());
        _api->automatic.insert(QStringLiteral("revoke"), {});
        Reply reply;
        if (outcome == 0) {
            reply.session = makeSession(QStringLiteral("tok"), now() + day, QStringLiteral("user-1"),
                                        QStringLiteral("ann@example.com")); // the e-mail must match exactly
        } else if (outcome == 1) {
            // The text "Gone." must not appear; the expected notice is the controller's own.
            reply = Reply::fail(AuthFailure(QStringLiteral("Gone."), {}, 401));
        } else if (outcome == 2) {
            reply = Reply::fail(AuthFailure(QStringLiteral("offline")));
        } else {
            // Not an AuthFailure, so it leads to the "could not finish" message instead of the one
            // about reconnecting.
            reply.failure = std::make_exception_ptr(FormatError(QStringLiteral("Invalid session cookie")));
        }
        _api->automatic.insert(QStringLiteral("verify"), reply);
        run(_controller->revalidate());

        QCOMPARE(int(_controller->stage()), stage);
        QCOMPARE(_controller->error(), error);
        QCOMPARE(_controller->notice(), notice);
        QVERIFY(!_controller->session());
        QVERIFY(!_controller->revalidating());
        // The saved text survives only when the outcome is unknown, so that a later retry still
        // has something to check. An ended session leaves nothing behind.
        QCOMPARE(_store->value(key).has_value(), stage == int(AuthStage::unavailable));
    }

    // Only a verification request that was sent moves to verifyEmail; a recovery stays at the
    // sign-in stage. Both success notices are worded so that they do not reveal whether the
    // address has an account.
    void emailActions_data()
    {
        QTest::addColumn<bool>("recovery");
        QTest::addColumn<QString>("email");
        QTest::addColumn<int>("reply"); // 0 success, 1 service refusal, 2 other failure
        QTest::addColumn<bool>("offered");
        QTest::addColumn<int>("stage");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("notice");
        const QString mail = QStringLiteral(" ann@example.com ");
        QTest::newRow("recovery sent") << true << mail << 0 << true << int(AuthStage::signedOut) << QString()
                                       << QStringLiteral("If this account is eligible, a recovery email is on its way. "
                                                         "Follow its link, then return to sign in.");
        QTest::newRow("verification sent") << false << mail << 0 << true << int(AuthStage::verifyEmail) << QString()
                                           << QStringLiteral("If this address needs verification, an email is on its "
                                                             "way. Open its link, then return to sign in.");
        QTest::newRow("service refusal") << true << mail << 1 << true << int(AuthStage::signedOut)
                                         << QStringLiteral("Too many requests.") << QString();
        QTest::newRow("other failure") << false << mail << 2 << true << int(AuthStage::signedOut)
                                       << QStringLiteral("Velk could not complete the email request. Please try again.")
                                       << QString();
        QTest::newRow("not offered") << true << mail << 0 << false << int(AuthStage::signedOut)
                                     << QStringLiteral("This email service is temporarily unavailable.") << QString();
        QTest::newRow("invalid address") << false << QStringLiteral("ann") << 0 << true << int(AuthStage::signedOut)
                                         << QStringLiteral("Enter a valid email address.") << QString();
    }

    void emailActions()
    {
        QFETCH(bool, recovery);
        QFETCH(QString, email);
        QFETCH(int, reply);
        QFETCH(bool, offered);
        QFETCH(int, stage);
        QFETCH(QString, error);
        QFETCH(QString, notice);
        // Both email services are switched together, so one column covers recovery and
        // verification. The first flag is set, which makes the token mandatory.
        _api->automatic.insert(QStringLiteral("settings"), {std::nullopt, AuthSettings{true, offered, offered}, nullptr});
        run(_controller->initialize());
        const QString method = recovery ? QStringLiteral("recover") : QStringLiteral("sendVerification");
        // The text of an AuthFailure is shown to the user as it is, while any other exception
        // gives a general message.
        _api->automatic.insert(method, reply == 0   ? Reply{}
                                       : reply == 1 ? Reply::fail(AuthFailure(QStringLiteral("Too many requests."), {}, 429))
                                                    : Reply{std::nullopt, std::nullopt,
                                                            std::make_exception_ptr(std::runtime_error("broken"))});
        run(_controller->emailAction(email, QStringLiteral("token"), recovery));

        QCOMPARE(int(_controller->stage()), stage);
        QCOMPARE(_controller->error(), error);
        QCOMPARE(_controller->notice(), notice);
        const bool sent = offered && validEmail(email.trimmed());
        QCOMPARE(_api->count(method), sent ? 1 : 0);
        if (sent) {
            QCOMPARE(_api->last(method)->arguments,
                     (QStringList{QStringLiteral("ann@example.com"), QStringLiteral("token")}));
        }
    }

    // The same token rule as for submit: with guarded settings an empty token stops the request
    // before it reaches the service.
    void emailActionNeedsAToken()
    {
        _api->automatic.insert(QStringLiteral("settings"), {std::nullopt, guardedSettings, nullptr});
        run(_controller->initialize());
        run(_controller->emailAction(QStringLiteral("ann@example.com"), QString(), true));
        QCOMPARE(_controller->error(), QStringLiteral("Complete the security verification before continuing."));
        QCOMPARE(_api->count(QStringLiteral("recover")), 0);
    }

private:
    // The qualified name is needed, as an unqualified call would find this member and recurse. It
    // stands outside the slots so that Qt Test does not take it for a test.
    static bool validEmail(const QString& text) { return velk::app::validEmail(text); }
};

// The include after this line brings in the moc output for the Q_OBJECT classes defined here, Call
// and AuthControllerTest. Without it their signals and meta-objects would be missing at link time.
VELK_TEST_GUILESS_MAIN(AuthControllerTest)
#include "test_auth_controller.moc"
