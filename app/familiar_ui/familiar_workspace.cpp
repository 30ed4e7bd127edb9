/*
 * Hosts the classic workspace for one session and account: it opens a store behind a splash and
 * then shows either the set-up path or the shell. open() passes the store to adopt(), which builds
 * the activity and the chat around it and calls buildContent(); a failure leads to showError() and
 * its retry button. From then on refresh() chooses the page, and changes of the store, the
 * platform settings and the inputs all run it. Code that waits checks afterwards that the host
 * still exists. The two reviews share one busy flag, so only one runs at a time.
 */
#include "app/familiar_ui/familiar_workspace.h"

#include "app/distribution_ui/app_updates_page.h"
#include "app/familiar/workspace_onboarding.h"
#include "app/familiar_ui/familiar_pages.h"
#include "app/familiar_ui/selected_bot_panel.h"
#include "app/familiar_ui/workspace_onboarding.h"
#include "app/tessary/tessary_control_api.h"
#include "app/tessary_ui/control_panel.h"
#include "workspace/core/activity/member_activity.h"
#include "workspace/core/activity/member_activity_scope.h"
#include "workspace/core/activity/store_activity_source.h"
#include "workspace/core/chat/chat_controller.h"
#include "workspace/core/feed/feed_chat_hooks.h"
#include "workspace/core/feed/feed_text.h"
#include "workspace/core/models/models.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/lifecycle.h"
#include "workspace/core/shell/original_velk_shell_model.h"
#include "workspace/core/shell/velk_page.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/chat/desktop/chat_desktop_layer.h"
#include "workspace/ui/chat/chat_scope.h"
#include "workspace/ui/chat/desktop/chat_share.h"
#include "workspace/ui/chrome/startup_splash.h"
#include "workspace/ui/components/overlays/action_dialog.h"
#include "workspace/ui/components/overlays/snack_bar.h"
#include "workspace/ui/desktop/original_velk_shell.h"
#include "workspace/ui/feed/quenzar_feed_open.h"
#include "workspace/ui/member/native_tools.h"
#include "workspace/ui/shell/hosted_page_looks.h"
#include "workspace/ui/shell/original_flow_actions.h"
#include "workspace/ui/shell/workspace_pages.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/liquid_glass.h"
#include "workspace/ui/theme/platform_settings.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/trader_social/trader_screens.h"
#include "workspace/ui/view/navigator.h"
#include "workspace/ui/view/scope.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>
#include <exception>

namespace velk::app {

namespace {

// The host's own account tools page, by the table's title.
const QString familiarAccountTitle = QStringLiteral("My Account");
constexpr int tessaryDialogWidth = 640;
constexpr int stopDialogWidth = 560;

// The shell around a view of its pages, or none.
ui::OriginalVelkShell* enclosingShell(QObject* place)
{
    // The walk starts at `place` itself and follows QObject parents, so it also climbs out of a
    // dialog to the shell that owns it. A null `place` gives none.
    for (QObject* at = place; at; at = at->parent()) {
        if (auto* shell = qobject_cast<ui::OriginalVelkShell*>(at)) {
            return shell;
        }
    }
    return nullptr;
}

// Cuts `text` to its first `units` UTF-16 units without splitting a
// character: a cut that would end on the first half of a pair steps back.
QString familiarCut(const QString& text, qsizetype units)
{
    // With "a" followed by an emoji (three units) and a cut at 2, unit 1 is the first half of the
    // pair, so only "a" remains. A cut beyond the end skips the test, and left() then gives the
    // whole text.
    if (units > 0 && units <= text.size() && text.at(units - 1).isHighSurrogate()) {
        --units;
    }
    return text.left(units);
}

} // namespace

FamiliarWorkspace::FamiliarWorkspace(FamiliarWorkspaceInputs inputs, FamiliarWorkspaceServices services,
                                     QWidget* parent)
    : QWidget(parent), _inputs(std::move(inputs)), _services(std::move(services))
{
    // _lifecycle is what the rest of the class uses; it points either at the caller's object,
    // which must then outlive this host, or at the one owned here.
    if (_services.lifecycle) {
        _lifecycle = _services.lifecycle;
    } else {
        _ownLifecycle = std::make_unique<platform::AppLifecycle>();
        _lifecycle = _ownLifecycle.get();
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    showSplash();
    // The coroutine runs at once up to its first wait. With a ready store in the inputs there is
    // no wait, so the content is already built when the constructor returns. Nobody awaits the
    // task, because open() shows its own failures.
    auto opening = open();
    Q_UNUSED(opening);
}

FamiliarWorkspace::~FamiliarWorkspace()
{
    // The views go first (they point at the activity), then the activity;
    // the store stays with the lease. The shell's header hands the side
    // panel back when it goes.
    delete _content;
    // refresh() returns early without content, so a late change signal during the teardown cannot
    // touch deleted views.
    _content = nullptr;
    delete _sidePanel.data();
    // The token is given back while the controller still exists, so that the process-wide feed
    // hooks do not keep pointing at a chat that is gone.
    if (_chatHooks) {
        workspace::clearFeedChatHooks(_chatHooks);
        _chatHooks = 0;
    }
    if (_chat) {
        _chat->dispose();
        _chat.reset();
    }
    if (_activity) {
        _activity->dispose();
        delete _activity;
        _activity = nullptr;
    }
}

bool FamiliarWorkspace::sameHost(const FamiliarWorkspaceInputs& inputs) const
{
    // The session is compared by pointer, so a new session object means another host even for the
    // same member. Presence of the account is compared here too, which is what allows the last
    // line to dereference both accounts.
    if (inputs.session != _inputs.session || inputs.account.has_value() != _inputs.account.has_value()) {
        return false;
    }
    return !inputs.account || inputs.account->sameAccount(*_inputs.account);
}

void FamiliarWorkspace::setInputs(FamiliarWorkspaceInputs inputs)
{
    // Store, chat and views were built for the first session and account. Inputs for any other are
    // dropped whole, since mixing them would show one account's data under another's session.
    if (!sameHost(inputs)) {
        return;
    }
    // The host's store is its own from the opening on; a ready store given
    // later is the same lease entry.
    _inputs = std::move(inputs);
    // refresh() comes first because it can replace the shell by the set-up path or build a new
    // one; _shell is tested only afterwards, so the inputs go to the shell that is really
    // standing.
    refresh();
    if (_shell) {
        _shell->updateInputs(shellInputs());
    }
}

bool FamiliarWorkspace::current() const
{
    // A host without an isCurrent callback counts as current.
    return !_inputs.isCurrent || _inputs.isCurrent();
}

// --- Opening -----------------------------------------------------------------------

QCoro::Task<void> FamiliarWorkspace::open()
{
    QPointer<FamiliarWorkspace> self(this);
    // Each opening takes a number. After the wait only the latest one may go on, so a slow earlier
    // attempt cannot adopt its store over a newer one.
    const quint64 opening = ++_opening;
    std::shared_ptr<FamiliarStore> store = _inputs.store;
    bool failed = false;
    if (!store) {
        try {
            if (!_inputs.openStore) {
                throw std::runtime_error("The workspace has no store to open.");
            }
            // After this wait the host may be deleted, so members are reached through `self` only
            // once it has been tested. Local values such as `store` and `failed` live in the
            // coroutine and stay usable.
            store = co_await _inputs.openStore();
            if (!store) {
                throw std::runtime_error("The workspace was given no store.");
            }
        } catch (...) {
            failed = true;
        }
    }
    if (!self || self->_opening != opening) {
        co_return;
    }
    if (!failed && !self->current()) {
        // The account workspace is about to replace this host: keep the splash.
        co_return;
    }
    if (!failed) {
        // An exception while the views are being built ends on the same error page as a store that
        // would not open.
        try {
            self->adopt(std::move(store));
            co_return;
        } catch (...) {
            failed = true;
        }
    }
    self->_error = familiarOpenFailure;
    self->showError();
}

void FamiliarWorkspace::adopt(std::shared_ptr<FamiliarStore> store)
{
    // The order matters: the activity source refers to the store, the activity to that source, and
    // the chat to the store. The content needs both activity and chat, so buildContent() comes
    // after them.
    _store = std::move(store);
    platform::Clock& clock = _services.store.clock;
    platform::TimerFactory& timers = _services.store.timers;
    _activitySource = std::make_unique<workspace::StoreActivitySource>(*_store);
    _activity = new workspace::MemberActivity(*_activitySource, *_lifecycle, clock, timers);
    QPointer<FamiliarWorkspace> self(this);
    _activity->setOnOpenNotifications([self] {
        if (self && self->_inputs.openRoute) {
            self->_inputs.openRoute(QStringLiteral("/app/notifications"));
        }
    });
    _activity->setOnOpenNotice([self](const Json& data) { return self && self->openNotice(data); });
    // Connected before the content exists; refresh() ignores changes until _content is set.
    connect(_store.get(), &workspace::VelkStore::changed, this, &FamiliarWorkspace::refresh);
    _chat = std::make_unique<chat::ChatController>(*_store);
    // The change handlers are connected before the chat starts, so the first change it reports,
    // such as becoming enabled, already reaches _chatChanged().
    _connect();
    buildContent();
    auto chatStart = _chat->start();
    Q_UNUSED(chatStart);

    if (_inputs.account) {
        workspace::LoadOptions billing;
        billing.maxAge = std::chrono::seconds(15);
        billing.background = true;
        // setupStands() reads the same "billing" key. The set-up path can therefore replace a
        // shell that was shown before this data came in.
        auto billingRead = _store->load(QStringLiteral("billing"), QStringLiteral("/api/billing"), billing);
        // The key carries the account id, so each account's state is kept apart. reviewTessary()
        // writes changed settings back under the same key.
        auto tessaryRead
            = _store->load(QStringLiteral("tessary:") + _inputs.account->id(), QStringLiteral("/api/tessary"));
        Q_UNUSED(billingRead);
        Q_UNUSED(tessaryRead);
    }
}

// --- What it shows -----------------------------------------------------------------

void FamiliarWorkspace::show(QWidget* page)
{
    // The cast holds because the constructor installs a QVBoxLayout; another layout type there
    // would break this line.
    auto* column = static_cast<QVBoxLayout*>(layout());
    column->addWidget(page);
    page->show();
}

void FamiliarWorkspace::showSplash()
{
    // Called from the retry button's own click: the page goes once that is over.
    if (_errorPage) {
        _errorPage->hide();
        _errorPage->deleteLater();
    }
    // The pointer is cleared at once although the page is deleted later. A retry that fails
    // without waiting calls showError() inside the button's click, and the `delete _errorPage`
    // there must not hit the button that is still being handled.
    _errorPage = nullptr;
    _retry = nullptr;
    _splash = new ui::VelkStartupSplash(ui::VelkStartupSplash::openingMessage, _services.window.data(), this);
    show(_splash);
}

void FamiliarWorkspace::showError()
{
    delete _splash;
    _splash = nullptr;
    delete _errorPage;
    _errorPage = new QWidget(this);
    _errorPage->setObjectName(QLatin1String(familiar_keys::error));
    // The first argument is the dark setting, which buildContent() takes from the store. There may
    // be no store on this page, so it is fixed to false.
    ui::applyVelkTheme(_errorPage, ui::velkTheme(false, true));
    auto* column = new QVBoxLayout(_errorPage);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(16);
    column->addStretch(1);
    auto* text = new QLabel(_error.value_or(familiarOpenFailure), _errorPage);
    text->setObjectName(QLatin1String(familiar_keys::errorText));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    ui::setTextRole(text, ui::TextRole::bodyLarge);
    column->addWidget(text);
    _retry = new QPushButton(familiarRetryLabel, _errorPage);
    _retry->setObjectName(QLatin1String(familiar_keys::retry));
    ui::setButtonKind(_retry, ui::ButtonKind::outlined);
    _retry->setIcon(ui::glyphIcon(ui::icons::refreshCw, ui::themeOf(_errorPage).ink()));
    column->addWidget(_retry, 0, Qt::AlignHCenter);
    column->addStretch(1);
    QPointer<FamiliarWorkspace> self(this);
    connect(_retry, &QPushButton::clicked, this, [self] {
        if (!self) {
            return;
        }
        // The old error is dropped and the splash put back before open() runs, since open() may
        // fail before it returns and show a new error page.
        self->_error.reset();
        self->showSplash();
        auto opening = self->open();
        Q_UNUSED(opening);
    });
    show(_errorPage);
    _retry->setFocus(Qt::OtherFocusReason);
}

void FamiliarWorkspace::buildContent()
{
    // Does nothing when the splash is already gone. The scopes for activity, glass and chat are
    // attached to _content before the final refresh() creates the pages below it, so that those
    // pages can find them.
    delete _splash;
    _splash = nullptr;
    _content = new QWidget(this);
    _content->setObjectName(QLatin1String(familiar_keys::content));
    _dark = _store->dark();
    // Linux stands in for the desktop platforms here.
    ui::applyVelkTheme(_content, ui::velkTheme(_dark, true));
    // The workspace's pages pushed on the program's route stack are drawn in
    // its theme too.
    _pageLooks = new ui::HostedPageLooks(_content);
    new workspace::MemberActivityScope(_activity, _content);
    // Must run before the glass scope is made, because the next line reads the increased contrast
    // from _platform.
    watchPlatform();
    _glass = new ui::LiquidGlassScope(_content, _store->glassLevel(), _platform && _platform->increasedContrast());
    auto* column = new QVBoxLayout(_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    new ui::ChatScope(_chat.get(), _content);
    _workspaceBox = new QWidget;
    auto* box = new QVBoxLayout(_workspaceBox);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    column->addWidget(new ui::ChatPhoneBubbles(_workspaceBox, _content));
    show(_content);
    // Last on purpose: refresh() uses _pageLooks, _glass and _workspaceBox without testing them.
    refresh();
}

void FamiliarWorkspace::watchPlatform()
{
    ui::PlatformSettings* settings = ui::PlatformSettings::of(this);
    // An unchanged settings object returns here, so repeated calls never connect refresh() twice.
    // Without any settings object the contrast counts as normal.
    if (settings == _platform) {
        return;
    }
    if (_platform) {
        disconnect(_platform, nullptr, this, nullptr);
    }
    _platform = settings;
    if (_platform) {
        connect(_platform, &ui::PlatformSettings::changed, this, &FamiliarWorkspace::refresh);
    }
}

void FamiliarWorkspace::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The exemption and the desktop's settings are found above the host,
    // which may have been placed since the last build.
    if (_content) {
        watchPlatform();
        refresh();
    }
}

bool FamiliarWorkspace::setupStands() const
{
    // Stays empty while the resource is missing or has no data yet, which setupPathStands() takes
    // as not known rather than as not connected. The caller must have checked _store.
    std::optional<Json> billing;
    if (const std::shared_ptr<workspace::Resource> resource = _store->resource(QStringLiteral("billing"));
        resource && resource->data) {
        billing = *resource->data;
    }
    return setupPathStands(billing, _setupLeft, _store->preview(), _setupShown, ui::OnboardingExempt::of(this));
}

void FamiliarWorkspace::refresh()
{
    // Runs on every store change, so it has to be cheap when nothing differs: the theme is applied
    // only when the dark setting changes, and showSetupPath() and showShell() return at once when
    // their page already stands.
    if (!_content || !_store) {
        return;
    }
    if (_store->dark() != _dark) {
        _dark = _store->dark();
        ui::applyVelkTheme(_content, ui::velkTheme(_dark, true));
    }
    _pageLooks->follow();
    _glass->set(_store->glassLevel(), _platform && _platform->increasedContrast());
    if (setupStands()) {
        showSetupPath();
    } else {
        showShell();
    }
}

void FamiliarWorkspace::showSetupPath()
{
    // From here on setupPathStands() answers yes even when a later billing reply lists a connected
    // account; only leaving, a preview store or an exemption ends it.
    _setupShown = true;
    if (_setupPage) {
        return;
    }
    // The navigator and the flow actions are children of this host and go with it, so their
    // pointers are cleared below. A stale _shell would make showShell() believe that its page
    // still stands.
    delete _shellHost;
    _shellHost = nullptr;
    // The shell may have taken the side panel out of the shell host, so it is deleted by itself.
    // If it went with the host, the guarded pointer is null and this does nothing.
    delete _sidePanel.data();
    _navigator = nullptr;
    _shell = nullptr;
    _flows = nullptr;
    QPointer<FamiliarWorkspace> self(this);
    const std::optional<VelkAccount>& account = _inputs.account;
    WorkspaceOnboardingServices services{.timers = _services.store.timers,
                                         .lifecycle = _lifecycle,
                                         .window = _services.window.data()};
    _setupPage = new WorkspaceOnboarding(
        *_store, _inputs.session ? _inputs.session->identity().name : QString(),
        account ? std::optional<QString>(account->login()) : std::nullopt,
        account ? std::optional<QString>(account->server()) : std::nullopt,
        [self] {
            if (self) {
                self->enterWorkspace();
            }
        },
        setupPathPages(),
        [self] {
            // setupPathPages() is called without an opener, so its list ends at Feed; the member
            // reaches the chat through this callback instead.
            if (self && self->_setupPage)
                ui::openChatList(self->_setupPage);
        },
        [self] {
            if (self && self->_inputs.onSignOut) {
                self->_inputs.onSignOut();
            }
        },
        services, _workspaceBox);
    // The path has its own chat panel and windows over it.
    new ui::ChatDesktopLayer(_setupPage);
    _workspaceBox->layout()->addWidget(_setupPage);
    _setupPage->show();
}

void FamiliarWorkspace::enterWorkspace()
{
    // A second call finds no page and does nothing, so the overview is opened once.
    if (!_setupPage) {
        return;
    }
    // Set before refresh(), which would otherwise keep the path because _setupShown is true. With
    // the flag set it builds the shell, and only then is the overview route asked for.
    _setupLeft = true;
    refresh();
    if (_inputs.refreshAndOpen) {
        _inputs.refreshAndOpen(QStringLiteral("/app/overview"));
    }
}

void FamiliarWorkspace::showShell()
{
    // The shell is built once and kept, together with the pages the member has opened in it; later
    // inputs reach it through updateInputs() in setInputs().
    if (_shell) {
        return;
    }
    if (_setupPage) {
        // This can run inside a callback of the page itself, by way of enterWorkspace(), so the
        // page must outlive the current call. It is hidden at once so that it does not stand
        // beside the shell meanwhile.
        _setupPage->deleteLater();
        _setupPage->hide();
        _setupPage = nullptr;
    }
    _shellHost = new QWidget(_workspaceBox);
    _shellHost->setObjectName(QLatin1String(familiar_keys::shellHost));
    auto* column = new QVBoxLayout(_shellHost);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    QPointer<FamiliarWorkspace> self(this);
    ui::OriginalFlowActions::Actions actions;
    actions.openSetup = [self] {
        if (self && self->_inputs.openRoute) {
            self->_inputs.openRoute(QStringLiteral("/app/setup"));
        }
    };
    actions.reviewTessaryStart = [self]() -> QCoro::Task<void> {
        if (self) {
            co_await self->reviewTessary();
        }
    };
    // The flow's parameter is the id of the account whose bot is reviewed.
    actions.reviewBotReplacement = [self](const QString& accountId) -> QCoro::Task<void> {
        // Unlike the Tessary review, which ends quietly, this one throws when the host is gone:
        // the caller must not take a review that never opened for one that took place.
        if (!self) {
            throw AuthFailure(familiarReviewRefused);
        }
        co_await self->reviewReplacementBot(accountId);
    };
    _flows = new ui::OriginalFlowActions(_shellHost, std::move(actions));

    // Without an account there is no panel, and shellInputs() then passes a null side panel.
    if (_inputs.account) {
        const VelkAccount account = *_inputs.account;
        SelectedBotPanelServices panelServices{.clock = _services.store.clock,
                                               .timers = _services.store.timers,
                                               .lifecycle = _lifecycle};
        _sidePanel = new SelectedBotPanel(
            _inputs.session, account, _inputs.catalog, [self] { return self && self->current(); },
            [self](const QString& path) {
                if (self && self->_inputs.openRoute) {
                    self->_inputs.openRoute(path);
                }
            },
            _inputs.tessaryApi, _store, {}, false, true, false, panelServices, _shellHost);
        _sidePanel->setObjectName(QLatin1String(familiar_keys::sidePanel));
    }

    _navigator = new ui::Navigator(_shellHost);
    column->addWidget(_navigator);
    ui::OriginalVelkShellServices shellServices;
    shellServices.timers = &_services.store.timers;
    shellServices.lifecycle = _lifecycle;
    shellServices.clock = &_services.store.clock;
    shellServices.window = _services.window;
    // shellInputs() reads _sidePanel, so the panel has to exist before this line; made later, the
    // shell would be built without it.
    _shell = new ui::OriginalVelkShell(*_store, shellInputs(), {}, shellServices);
    _navigator->setHome(_shell);
    _workspaceBox->layout()->addWidget(_shellHost);
    _shellHost->show();
}

workspace::ShellInputs FamiliarWorkspace::shellInputs()
{
    // The callbacks look up _inputs when they are called, not when they are made, so a shell keeps
    // working with the callbacks that setInputs() brought in later. Once the host is gone they do
    // nothing.
    QPointer<FamiliarWorkspace> self(this);
    workspace::ShellInputs inputs;
    // A section without a row in the page table starts at "/app/overview".
    inputs.initialPath = familiarPath(_inputs.section);
    inputs.routeRevision = _inputs.routeGeneration;
    inputs.openAccountRoute = [self](const QString& path) {
        if (self && self->_inputs.openRoute) {
            self->_inputs.openRoute(path);
        }
    };
    inputs.onPathChanged = [self](const QString& path) {
        if (self && self->_inputs.onPathChanged) {
            self->_inputs.onPathChanged(path);
        }
    };
    inputs.sidePanel = _sidePanel.data();
    inputs.extraPageBuilder = [self](QObject* context, const QString& path) -> QObject* {
        return self ? self->extraPage(context, path) : nullptr;
    };
    return inputs;
}

// --- Chat ---------------------------------------------------------------------------

void FamiliarWorkspace::_connect()
{
    QPointer<FamiliarWorkspace> self(this);
    _chat->openProfile = [self](QObject* context, const QString& memberId) {
        // The context comes as a QObject. One that is not a widget gives null, and the request is
        // ignored, because the opened page needs a place on the screen.
        auto* place = qobject_cast<QWidget*>(context);
        if (self && self->_store && place) {
            auto opening = ui::openTraderProfile(place, *self->_store, memberId);
            Q_UNUSED(opening);
        }
    };
    _chat->openPost = [self](QObject* context, const QString& postId) {
        auto* place = qobject_cast<QWidget*>(context);
        if (self && self->_store && place) {
            auto opening = ui::openFeedPost(place, *self->_store, postId);
            Q_UNUSED(opening);
        }
    };
    // The notification callbacks need only the controller, so they hold that weakly and not the
    // host.
    const QPointer<chat::ChatController> chat(_chat.get());
    _activity->setOnOpenPeer([chat](const QString& memberId) {
        if (chat) {
            auto opening = chat->openFromNotification(memberId);
            Q_UNUSED(opening);
        }
    });
    _activity->setOnOpenRoom([chat](const QString& roomId) {
        if (chat) {
            auto opening = chat->openRoomFromNotification(roomId);
            Q_UNUSED(opening);
        }
    });
    connect(_chat.get(), &chat::ChatController::changed, this, &FamiliarWorkspace::_chatChanged);
    connect(_activity, &workspace::MemberActivity::changed, this, &FamiliarWorkspace::_notificationsChanged);
    // Called once by hand, since a push token that was there before the connection would otherwise
    // wait for the next change.
    _notificationsChanged();
}

void FamiliarWorkspace::_chatChanged()
{
    if (!_chat || _chat->disposed()) {
        return;
    }
    // Another host may have taken the hooks over meanwhile.
    if (_chatHooks && !workspace::ownsFeedChatHooks(_chatHooks)) {
        // A token lost to another host is forgotten. If the chat is disabled, the other host's
        // hooks are then left alone; if it is enabled, this host installs its own again below.
        _chatHooks = 0;
    }
    const bool enabled = _chat->enabled();
    // A token other than 0 means that the hooks are installed. Enabled with a token, or disabled
    // without one, needs no work, so frequent chat changes do not install the hooks again.
    if (enabled == (_chatHooks != 0)) {
        return;
    }
    if (!enabled) {
        workspace::clearFeedChatHooks(_chatHooks);
        _chatHooks = 0;
        return;
    }
    // The hooks are process-wide and may outlive this host: they hold the
    // controller weakly and nothing of the widgets.
    const QPointer<chat::ChatController> chat(_chat.get());
    workspace::FeedChatHooks hooks;
    hooks.shareToChat = [chat](QObject* context, const Json& post) {
        auto* place = qobject_cast<QWidget*>(context);
        if (!chat || !place) {
            return;
        }
        auto sharing = ui::showShareToChat(place, chat, workspace::feedText(post, "id"),
                                           FamiliarWorkspace::_postTitle(post));
        Q_UNUSED(sharing);
    };
    hooks.messageMember = [chat](QObject* context, const QString& memberId) {
        auto* place = qobject_cast<QWidget*>(context);
        if (chat && place) {
            auto opening = ui::openChatWithMember(place, chat, memberId);
            Q_UNUSED(opening);
        }
    };
    hooks.openConversation = [chat](QObject*, const QString& room, const QString& peer) {
        if (!chat) {
            return;
        }
        // The room wins when both are given, and the peer is used only without a room. With both
        // empty nothing opens.
        if (!room.isEmpty()) {
            auto opening = chat->openRoomFromNotification(room);
            Q_UNUSED(opening);
        } else if (!peer.isEmpty()) {
            auto opening = chat->openFromNotification(peer);
            Q_UNUSED(opening);
        }
    };
    _chatHooks = workspace::setFeedChatHooks(std::move(hooks));
}

void FamiliarWorkspace::_notificationsChanged()
{
    if (!_chat || !_activity) {
        return;
    }
    // Token and switch are passed on together at each change of the activity, so the chat does not
    // pair a new token with an old setting.
    _chat->setPhoneToken(_activity->pushToken());
    _chat->setPhoneNotifications(_activity->pushEnabled());
}

// --- What it gives others ----------------------------------------------------------

QObject* FamiliarWorkspace::extraPage(QObject* context, const QString& path) const
{
    // The new page becomes a child of the context, so the context must be a widget. Null is
    // returned for that case and for every path not handled below.
    auto* parent = qobject_cast<QWidget*>(context);
    if (!_store || !parent) {
        return nullptr;
    }
    const QString part = workspace::workspacePathPart(path);
    // The calendar and the inbox come from the program's table, as they do in
    // the account workspace: the calendar reads the event to focus from the
    // whole path, the inbox opens feed notices at their post.
    const std::optional<ui::WorkspacePageId> tablePage
        = part == QLatin1String("/app/smart-calendar")    ? std::optional(ui::WorkspacePageId::smartCalendar)
          : part == QLatin1String("/app/notifications") ? std::optional(ui::WorkspacePageId::notifications)
                                                         : std::nullopt;
    if (tablePage) {
        // The page table of the shell around the context is preferred. Only a context outside any
        // shell, such as one on the set-up path, looks for a table from its own place.
        ui::OriginalVelkShell* shell = enclosingShell(context);
        ui::WorkspacePages* pages = shell ? shell->pages() : ui::WorkspacePages::of(parent);
        if (!pages) {
            return nullptr;
        }
        ui::WorkspacePageRequest request;
        request.store = _store.get();
        request.parent = parent;
        request.path = path;
        request.title = ui::workspacePageTitle(*tablePage);
        return pages->build(*tablePage, request, nullptr);
    }
    if (part == QLatin1String("/app/updates")) {
        return new AppUpdatesPage(true, parent);
    }
    if (part == QLatin1String("/app/account")) {
        ui::NativeToolsOptions options;
        options.embedded = true;
        QPointer<const FamiliarWorkspace> self(this);
        // The page may outlive the host on a route stack, so it signs out through a weak pointer
        // and the callback set at that moment.
        options.onSignOut = [self] {
            if (self && self->_inputs.onSignOut) {
                self->_inputs.onSignOut();
            }
        };
        return new ui::NativeTools(_store.get(), familiarAccountTitle, path, std::move(options), parent);
    }
    return nullptr;
}

bool FamiliarWorkspace::openNotice(const Json& data)
{
    // False says that the notice was not opened here. That is the answer during the splash, on the
    // error page and while the host is hidden, when an opened post would not be seen.
    if (!_content || !_store || !_content->isVisible()) {
        return false;
    }
    // openFeedNotice() is given a whole message, so the notice's data is wrapped under "data".
    Json message = Json::object();
    message["data"] = data;
    return ui::openFeedNotice(_content, *_store, message);
}

QString FamiliarWorkspace::_postTitle(const Json& post)
{
    // The first text that is not blank wins: title, then body, then author. A title of spaces only
    // falls through to the body; without title and body, the author "Ann" gives "Post by Ann" and
    // no author gives "Post".
    const QString title = workspace::feedText(post, "title").trimmed();
    if (!title.isEmpty()) {
        return title;
    }
    // Runs of white space become one blank, so a post of several lines gives a one-line title and
    // line breaks do not count toward the length twice.
    const QString body = workspace::feedText(post, "body").simplified();
    if (body.isEmpty()) {
        const QString author = workspace::feedText(post, "author").trimmed();
        return author.isEmpty() ? QStringLiteral("Post") : QStringLiteral("Post by ") + author;
    }
    constexpr qsizetype longest = 80;
    constexpr qsizetype blankAfter = 40;
    if (body.size() <= longest) {
        return body;
    }
    QString cut = familiarCut(body, longest);
    // The cut goes back to the last blank only when that leaves more than 40 units. For a long
    // body with its last blank at 74, the first 74 units stay; with it at 30, all 80 stay and the
    // word is split. The ellipsis comes on top, so the title has at most 81 units.
    if (const qsizetype blank = cut.lastIndexOf(QLatin1Char(' ')); blank > blankAfter) {
        cut = familiarCut(cut, blank);
    }
    while (!cut.isEmpty() && cut.back().isSpace()) {
        cut.chop(1);
    }
    return cut + QStringLiteral("\u2026");
}

// --- Reviews -----------------------------------------------------------------------

QCoro::Task<void> FamiliarWorkspace::reviewTessary()
{
    // A missing part, a review already under way or a host that is no longer current ends this
    // without a message.
    if (_reviewBusy || !_inputs.tessaryApi || !_inputs.account || !_inputs.session || !_store || !current()) {
        co_return;
    }
    QPointer<FamiliarWorkspace> self(this);
    // Shared with reviewReplacementBot(), and set before the first wait so that a second click
    // cannot start another review.
    _reviewBusy = true;
    const VelkTessaryControlApi& api = *_inputs.tessaryApi;
    // Session, catalogue and account are copied, because setInputs() can replace _inputs while the
    // read or the dialog is waiting.
    const std::shared_ptr<const AuthSession> session = _inputs.session;
    const AccountCatalog catalog = _inputs.catalog;
    const VelkAccount account = *_inputs.account;
    platform::TimerFactory& timers = _services.store.timers;
    bool failed = false;
    try {
        const TessaryControlSnapshot controls = co_await api.controls(*session, catalog, account);
        // The read took time, so host and account are checked again before a dialog is put up. An
        // answer without settings opens no dialog and shows no message.
        if (self && self->current() && controls && controls->settings()) {
            const TessarySettingsSnapshot settings = controls->settings();
            const QString key = QStringLiteral("tessary:") + account.id();
            QPointer<FamiliarStore> store(self->_store.get());
            auto* dialog = new ui::ActionDialog(self.data(), QStringLiteral("Tessary For Life"), tessaryDialogWidth);
            dialog->setObjectName(QLatin1String(familiar_keys::tessaryDialog));
            auto* panel = new TessaryControlPanel(
                api, TessaryControlPanelInputs{*session, catalog, settings},
                [store, key](TessarySettingsSnapshot changed) {
                    // The dialog can stay open while the store goes, so the store is held weakly.
                    // A change without a snapshot leaves the stored state as it is.
                    if (store && changed) {
                        store->updateResource(key, changed->status());
                    }
                },
                !models::isTrue(settings->status(), "enabled"), timers, *self->_lifecycle, dialog);
            dialog->body()->addWidget(panel);
            dialog->addAction(QStringLiteral("Close"), QLatin1String(familiar_keys::tessaryClose), 1, true);
            co_await ui::awaitActionDialog(dialog);
        }
    } catch (...) {
        // Only noted here, so that success and failure both pass the lines below that release the
        // busy flag.
        failed = true;
    }
    // With the host gone there is neither a flag to release nor a widget to show the message on.
    if (!self) {
        co_return;
    }
    self->_reviewBusy = false;
    if (failed) {
        ui::VelkSnackBar::show(self.data(), familiarTessaryRefresh, ui::VelkSnackBar::showMs, &timers);
    }
}

std::optional<VelkAccount> FamiliarWorkspace::catalogAccount(const QString& id) const
{
    // Reads the current catalogue and returns a copy, which stays valid when setInputs() brings in
    // a new list.
    for (const VelkAccount& account : _inputs.catalog.accounts()) {
        if (account.id() == id) {
            return account;
        }
    }
    return std::nullopt;
}

bool FamiliarWorkspace::reviewCurrent(const VelkAccount& account) const
{
    // The store must belong to the member who is signed in, so a store left from another member
    // fails the review.
    if (!current() || !_store || !_inputs.session || _store->owner() != _inputs.session->identity().id) {
        return false;
    }
    // An equal id is not enough: the listed account must also pass sameAccount(). An account that
    // was removed, or replaced under its id, is refused.
    const std::optional<VelkAccount> listed = catalogAccount(account.id());
    return listed && listed->sameAccount(account);
}

QCoro::Task<void> FamiliarWorkspace::reviewReplacementBot(QString accountId)
{
    // `accountId` is taken by value because a coroutine's reference parameters may be gone after
    // its first wait.
    const std::optional<VelkAccount> found = catalogAccount(accountId);
    // `found` is tested before it is dereferenced. Every refusal throws, so that the caller can
    // tell it from a review that was closed normally.
    if (_reviewBusy || !found || !reviewCurrent(*found)) {
        throw AuthFailure(familiarReviewRefused);
    }
    QPointer<FamiliarWorkspace> self(this);
    _reviewBusy = true;
    const VelkAccount account = *found;
    // Asks the host afresh on each call, so it turns false as soon as the host goes, the session
    // ends or the account changes in the catalogue. Store, session check and panel all use this
    // one function.
    const std::function<bool()> check = [self, account] { return self && self->reviewCurrent(account); };
    FamiliarStoreOptions options;
    options.isSessionCurrent = check;
    // The review shows this one account: a selection asks for nothing.
    std::function<void(const QString&)> selectNothing = [](const QString&) {};
    std::shared_ptr<FamiliarStore> reviewStore;
    std::exception_ptr failure;
    try {
        // The review gets its own store for the reviewed account, which may differ from the
        // account this host shows; _store is not touched.
        reviewStore = co_await createFamiliarStore(account, check, std::move(selectNothing), _inputs.session,
                                                   std::move(options), _services.store);
        // Checked again after the wait. If the account is no longer current, no dialog opens and
        // the review ends without an exception.
        if (check()) {
            // On the window, above whatever page the review came from.
            auto* dialog = new ui::ActionDialog(self->window(), QStringLiteral("Stop review \u00b7 #") + account.login(),
                                                stopDialogWidth);
            dialog->setObjectName(QLatin1String(familiar_keys::stopDialog));
            dialog->addText(account.login() + QStringLiteral(" \u00b7 ") + account.server(),
                            QLatin1String(familiar_keys::stopAccount));
            SelectedBotPanelServices panelServices{.clock = self->_services.store.clock,
                                                   .timers = self->_services.store.timers,
                                                   .lifecycle = self->_lifecycle};
            auto* panel = new SelectedBotPanel(self->_inputs.session, account, self->_inputs.catalog, check,
                                               [](const QString&) {}, self->_inputs.tessaryApi, reviewStore, {},
                                               false, false, true, panelServices, dialog);
            dialog->body()->addWidget(panel);
            dialog->addText(familiarStopReviewNote, QLatin1String(familiar_keys::stopNote));
            dialog->addAction(QStringLiteral("Return to replacement"), QLatin1String(familiar_keys::stopReturn), 1,
                              true);
            // A host that goes away ends its review.
            connect(self.data(), &QObject::destroyed, dialog, &QDialog::reject);
            co_await ui::awaitActionDialog(dialog);
        }
    } catch (...) {
        // Kept until the clean-up below is done, then thrown again to the caller.
        failure = std::current_exception();
    }
    // Outside the test of `self`, because the review's store belongs to this call and must be
    // disposed even when the host has gone. It comes after the dialog has ended, since the panel
    // in it works on this store.
    if (reviewStore) {
        reviewStore->dispose();
    }
    if (self) {
        self->_reviewBusy = false;
    }
    if (failure) {
        // The caller receives the original exception, with the store already disposed and the busy
        // flag free for another try.
        std::rethrow_exception(failure);
    }
}

} // namespace velk::app

#include "moc_familiar_workspace.cpp"
