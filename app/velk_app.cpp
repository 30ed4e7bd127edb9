/*
 * Puts the account application together from what the desktop program supplies, with a default for
 * each part it leaves out. The root widget settles clock, timers, link opener and lifecycle first,
 * then starts the window chrome. Whichever comes first, the chrome's answer or the time limit,
 * leads to one step that creates the startup context, the journals and the selection store, and
 * only then the views that point at them. The signed-in builder made there runs later: each call
 * makes a new set of API clients over the same shared transport, journals and store. Teardown goes
 * the other way, views before services.
 */
#include "app/velk_app.h"

#include "app/accounts/account_api.h"
#include "app/accounts/account_selection_store.h"
#include "app/accounts_ui/account_workspace.h"
#include "app/auth/auth_controller.h"
#include "app/auth/secure_session_vault.h"
#include "app/auth_ui/credential_autofill.h"
#include "app/auth_ui/session_gate.h"
#include "app/auth_web/account_challenge.h"
#include "app/auth/early_reads.h"
#include "app/bots/bot_suite_api.h"
#include "app/distribution_ui/native_distribution_services.h"
#include "app/enrollment/member_enrollment_gate.h"
#include "app/sample/sample_workspace.h"
#include "app/setup/setup_api.h"
#include "app/tessary/action_journal.h"
#include "app/tessary/tessary_control_api.h"
#include "app/terminal/terminal_api.h"
#include "app/velk_native_app.h"
#include "app/velk_startup.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/lifecycle.h"
#include "workspace/core/platform/platform_plugins.h"
#include "workspace/core/platform/secure_store.h"
#include "workspace/core/platform/window_channel.h"
#include "workspace/core/sounds/velk_sounds.h"
#include "workspace/ui/chrome/velk_window.h"
#include "workspace/ui/privacy/privacy_policy_page.h"
#include "workspace/ui/quenzar_feed_media/feed_device_pickers.h"
#include "workspace/ui/theme/platform_settings.h"
#include "workspace/ui/view/url_opener_scope.h"

#include <QApplication>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace velk::app {

namespace {

// The service the desktop program registered for `kind`; none without a
// registry or when the kind is unavailable.
template <class Service>
std::shared_ptr<Service> hostService(const AppHost& host, platform::PluginKind kind)
{
    // Null is an ordinary answer here: callers test it and put their own default in place.
    return host.plugins ? host.plugins->service<Service>(kind) : nullptr;
}

// The library's root: owns the program's long-lived parts and the views, shows
// the first screen once the chrome has started or the wait for it has run out.
class ApplicationRoot final : public QWidget {
public:
    // The host struct is copied because showFirstScreen() may read it long after this constructor
    // has returned. The copy still holds plain pointers, so the objects behind them must live on.
    explicit ApplicationRoot(const AppHost& host)
        : _window(new ui::VelkWindow(host.windowChannel, this)), _host(host)
    {
        setObjectName(QStringLiteral("velk-root"));
        new ui::LinuxPlatformSettings(this);
        // A sound clip that cannot play falls back to the desktop's own alert;
        // every store of the program plays through this one state.
        workspace::processVelkSounds().setSystemAlert([] { QApplication::beep(); });
        // The feed picks photos, videos and GIF files through the desktop's file dialogs.
        ui::installDeviceFeedPickers();
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);

        _timers = host.timers;
        _clock = host.clock;
        // Clock and timers are filled separately, yet one SystemClock can serve as both. A host
        // that gives only timers keeps them and gets the system clock beside them; with both
        // given, no SystemClock is made.
        if (_timers == nullptr || _clock == nullptr) {
            _systemClock = std::make_unique<platform::SystemClock>();
            if (_timers == nullptr) {
                _timers = _systemClock.get();
            }
            if (_clock == nullptr) {
                _clock = _systemClock.get();
            }
        }
        _urlOpener = hostService<platform::UrlOpener>(host, platform::PluginKind::urlOpener);
        if (!_urlOpener) {
            _urlOpener = std::make_shared<DesktopUrlOpener>();
        }
        // Pages below hand links to the desktop through it.
        new ui::UrlOpenerScope(this, _urlOpener);
        _lifecycle = host.lifecycle;
        if (_lifecycle == nullptr) {
            _ownLifecycle = std::make_unique<platform::AppLifecycle>();
            _lifecycle = _ownLifecycle.get();
        }

        // The start goes on after the wait: the chrome appears when the host answers.
        _window->start();
        // start() may finish before it returns. The signal is connected only below, so an answer
        // given inside start() would be missed without this check.
        if (_window->isStartFinished()) {
            showFirstScreen();
            return;
        }
        // The signal and the timer lead to the same slot and the first one wins. An answer after
        // 120 ms stops the 800 ms timer; one after 900 ms finds the screen already built and
        // changes nothing.
        connect(_window, &ui::VelkWindow::startFinished, this, &ApplicationRoot::showFirstScreen);
        _startLimit = _timers->createTimer(this);
        _startLimit->setSingleShot(true);
        connect(_startLimit.get(), &platform::Timer::timeout, this, &ApplicationRoot::showFirstScreen);
        _startLimit->start(windowStartLimitMs);
    }

    // Left to itself, Qt would delete the child widgets in the QWidget base destructor, which runs
    // after this class's members, the startup context among them, are gone. If the first screen
    // was never built, the pointer is null and the delete does nothing.
    ~ApplicationRoot() override
    {
        // The views go before the controller and clients they point at.
        delete _root;
        _root = nullptr;
    }

private:
    void showFirstScreen()
    {
        // The startup context doubles as the mark that this step has run, so a late signal or
        // timeout cannot build a second set of services and views.
        if (_startup) {
            return;
        }
        // There is no timer when the chrome finished within start().
        if (_startLimit) {
            _startLimit->stop();
        }

        StartupServices services;
        services.clock = _clock;
        services.timers = _timers;
        services.origin = _host.origin;
        services.secureStore = _host.secureStore;
        // The host's explicit store wins, then the registered plugin, and the keychain is opened
        // only when both are absent.
        if (!services.secureStore) {
            services.secureStore = hostService<platform::SecureStore>(_host, platform::PluginKind::secureStorage);
        }
        if (!services.secureStore) {
            services.secureStore = std::make_shared<platform::KeychainSecureStore>(authKeychainService);
        }
        services.applicationSupport = _host.applicationSupport.isEmpty()
                                          ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                                          : _host.applicationSupport;
        // The services are moved into the context, so the local variable must not be read after
        // this. Everything below takes its values from the context's own copy.
        _startup = std::make_unique<StartupContext>(std::move(services));
        _startup->begin();

        const StartupServices& held = _startup->services();
        // Made once: every signed-in build's Tessary controls share them, and
        // every account controller remembers its choice through the one store.
        _activationJournal = std::make_unique<FileTessaryJournal>(held.applicationSupport);
        _signalTestJournal
            = std::make_unique<FileTessaryJournal>(FileTessaryJournal::signalTests(held.applicationSupport));
        _selections = std::make_unique<SecureAccountSelectionStore>(*held.secureStore);
        // The closures below capture this string by value, so they don't depend on the context's
        // copy.
        const QString folder = held.applicationSupport;
        SampleWorkspaceServices sample;
        sample.clock = _clock;
        sample.timers = _timers;
        sample.lifecycle = _lifecycle;
        sample.window = _window;
        sample.applicationSupport = [folder] { return folder; };

        SessionGateServices gate;
        // The verification page has three sources, tried in this order: the host's ready opener, a
        // maker registered as the web view plugin, then the browser engine. The last two are given
        // the same timers and the service origin.
        if (_host.challengeOpener) {
            gate.page.challengeOpener = _host.challengeOpener;
        } else {
            ChallengeSites sites;
            sites.origin = held.origin;
            const std::shared_ptr<ChallengeOpenerMaker> maker =
                hostService<ChallengeOpenerMaker>(_host, platform::PluginKind::webView);
            gate.page.challengeOpener = maker ? (*maker)(*_timers, sites) : webEngineChallengeOpener(*_timers, sites);
        }
        gate.page.lifecycle = _lifecycle;
        gate.page.timers = _timers;
        gate.page.autofill = std::make_shared<NoCredentialAutofill>();
        gate.page.sampleWorkspace = [sample](const Json& config, std::function<void()> exit,
                                             QWidget* parent) -> QWidget* {
            return new SampleWorkspace(config, std::move(exit), sample, parent);
        };
        gate.page.privacyPolicy = [](QWidget* parent) -> QWidget* { return new ui::PrivacyPolicyPage(parent); };
        gate.lifecycle = _lifecycle;
        gate.clock = _clock;

        // signedInBuilder() copies plain pointers to the journals and the selection store, so it
        // has to be called after they are made above; earlier it would capture nulls. Both helper
        // calls also dereference the startup context.
        auto* app = new VelkNativeApp(startupController(), signedInBuilder(), std::move(gate), _window);

        AppUpdaterSettings updates;
        // Settings from the host are taken whole, their origin included. Only the default ones are
        // pointed at the program's service origin.
        if (_host.updates) {
            updates = *_host.updates;
        } else {
            updates.origin = held.origin;
        }
        AppUpdaterEnvironment environment{*_clock, *_timers, *_urlOpener, folder};
        _root = new NativeDistributionServices(app, *_lifecycle, environment, std::move(updates), nullptr, this);
        layout()->addWidget(_root);
    }

    // Valid only once showFirstScreen() has created the startup context.
    AuthController& startupController() const { return _startup->controller(); }

    // A verified session shows the enrolment gate around the account workspace.
    SessionGate::SignedInBuilder signedInBuilder() const
    {
        // This body runs once, while the first screen is built; the closure it returns runs for
        // each signed-in build. The closure captures copies and plain pointers but not this
        // object, and those pointers hold because the destructor deletes the views first.
        const StartupServices& held = _startup->services();
        EarlyReads* early = &_startup->earlyReads();
        const QString folder = held.applicationSupport;
        FamiliarStoreServices store{.clock = *_clock, .timers = *_timers, .velkClock = _startup->velkClock()};
        store.secureStore = held.secureStore;
        store.applicationSupport = [folder] { return folder; };
        store.lend = [early] { return early->lend(); };
        store.origin = held.origin;
        store.lifecycle = _lifecycle;
        EnrollmentServices services{.store = std::move(store)};
        services.lifecycle = _lifecycle;
        services.window = _window;
        // The store settings were moved into the enrolment services above, so the workspace copies
        // them from there and not from the emptied local.
        AccountWorkspaceServices workspace{.store = services.store};
        workspace.lifecycle = _lifecycle;
        workspace.window = _window;
        SignedInParts parts;
        parts.transport = &_startup->transport();
        parts.sessionCurrent = _startup->sessionCurrent();
        parts.activationJournal = _activationJournal.get();
        parts.signalTestJournal = _signalTestJournal.get();
        parts.selections = _selections.get();
        parts.lifecycle = _lifecycle;
        parts.clock = _clock;
        parts.timers = _timers;
        parts.applicationSupport = folder;
        // The configuration is made here and not inside the child builder, so each workspace this
        // gate creates uses the same API clients. The next signed-in build gets new ones.
        return [services, workspace, parts](QWidget* parent, AuthController& controller) -> QWidget* {
            AccountWorkspaceConfig config = signedInConfig(parts, controller);
            auto child = [config, workspace](QWidget* host) -> QWidget* {
                return new AccountWorkspace(config, workspace, host);
            };
            return new MemberEnrollmentGate(controller, std::move(child), services, parent);
        };
    }

    // Declaration order matters, since members are destroyed in reverse: the selection store and
    // journals go before the startup context, whose secure store the selections use, and the
    // fallback lifecycle and clock go after it.
    ui::VelkWindow* _window;
    AppHost _host;
    std::unique_ptr<platform::SystemClock> _systemClock;
    // This points either at the host's clock or at the fallback above and never owns it; the
    // timers and lifecycle pointers work the same way.
    platform::Clock* _clock = nullptr;
    platform::TimerFactory* _timers = nullptr;
    std::unique_ptr<platform::AppLifecycle> _ownLifecycle;
    platform::AppLifecycle* _lifecycle = nullptr;
    std::unique_ptr<platform::Timer> _startLimit;
    // The desktop program's URL opener, or the library's own without one.
    std::shared_ptr<platform::UrlOpener> _urlOpener;
    std::unique_ptr<StartupContext> _startup;
    std::unique_ptr<FileTessaryJournal> _activationJournal;
    std::unique_ptr<FileTessaryJournal> _signalTestJournal;
    std::unique_ptr<SecureAccountSelectionStore> _selections;
    QWidget* _root = nullptr;
};

} // namespace

// All the pointers in `parts` are dereferenced here except `selections`, which is passed on as it
// is, so they must be set before the call. The configuration keeps the address of `auth`, which
// therefore has to outlive it.
AccountWorkspaceConfig signedInConfig(const SignedInParts& parts, AuthController& auth)
{
    AccountWorkspaceConfig config;
    config.auth = &auth;
    config.accountApi = std::make_shared<VelkAccountApi>(*parts.transport);
    // The trade journal is a new object on each call over the same folder, whereas the Tessary
    // journals below are shared by reference between builds.
    config.terminalApi
        = std::make_shared<VelkTerminalApi>(*parts.transport, FileTradeJournal(parts.applicationSupport),
                                            parts.sessionCurrent, *parts.lifecycle, *parts.clock, *parts.timers);
    config.botSuiteApi = std::make_shared<VelkBotSuiteApi>(*parts.transport, parts.sessionCurrent, *parts.timers);
    config.setupApi = std::make_shared<VelkNativeSetupApi>(*parts.transport, parts.sessionCurrent);
    config.tessaryControlApi
        = std::make_shared<VelkTessaryControlApi>(*parts.transport, parts.sessionCurrent, *parts.activationJournal,
                                                  *parts.signalTestJournal, *parts.timers);
    config.selectionStore = parts.selections;
    return config;
}

// If the chrome finishes at once, the returned widget already contains the first screen. Otherwise
// it comes back without one, and the screen is added later from the event loop, so the caller must
// keep that running.
std::unique_ptr<QWidget> startApplication(const AppHost& host)
{
    return std::make_unique<ApplicationRoot>(host);
}

} // namespace velk::app
