#pragma once

// The screen a signed-in member lands on behind the enrolment gate. It owns
// the member's account list and decides on every change of it what fills the
// window: a full-window page of one account (compact terminal, bot suite,
// connector set-up or replay, Tessary settings), the start-up splash while
// the first list loads, the accounts overview, or else the hosted classic
// workspace of the selected account. Every in-app route ("/app/…") of those
// pages is applied here, the selected account is switched here, and the
// per-account hosted stores are obtained and released through one store
// lease, which keeps those of up to three accounts.

#include "app/accounts/account_controller.h"
#include "app/auth/auth_controller.h"
#include "app/familiar/familiar_store.h"
#include "app/familiar/familiar_store_lease.h"
#include "app/familiar_ui/familiar_workspace.h"
#include "app/frame/velk_section.h"
#include "workspace/ui/chrome/velk_window.h"

#include <QPointer>
#include <QString>
#include <QToolButton>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace velk::platform {
class AppLifecycle;
}

namespace velk::app {

class SecureAccountSelectionStore;
class SelectedBotPanel;
class VelkBotSuiteApi;
class VelkNativeSetupApi;
class VelkTerminalApi;
class VelkTessaryControlApi;
class VelkWorkspaceNavigation;

inline const QString workspaceGone = QStringLiteral("Reopen your signed-in workspace.");
inline const QString workspaceSignInChanged = QStringLiteral("Your sign-in changed. Reopen your signed-in workspace.");
inline const QString defaultInitialBot = QStringLiteral("velk-trade-engine");

// The section the hosted workspace opens for a requested one: the private
// fund always; without an account, or with one not approved, only the
// sections that need no trading account (accounts, profile, Smart Calendar,
// notifications, updates), every other one becoming accounts; with an
// approved account the requested section.
VelkSection accountWorkspaceDestination(const std::optional<VelkAccount>& selected, VelkSection requested);

namespace account_workspace_keys {
inline constexpr const char* overview = "accounts-overview";
inline constexpr const char* picker = "accounts-picker";
inline constexpr const char* refresh = "accounts-refresh";
inline constexpr const char* accountMenu = "accounts-account-menu";
inline constexpr const char* skeleton = "accounts-skeleton";
inline constexpr const char* verifyCard = "accounts-verify-card";
inline constexpr const char* verifyText = "accounts-verify-text";
inline constexpr const char* checkAgain = "accounts-check-again";
inline constexpr const char* statusLine = "accounts-status-line";
inline constexpr const char* statusCard = "accounts-status-card";
inline constexpr const char* balanceArea = "accounts-balance-area";
inline constexpr const char* openTerminal = "accounts-open-terminal";
inline constexpr const char* openBots = "accounts-open-bots";
inline constexpr const char* suite = "accounts-suite";
inline constexpr const char* suiteToggle = "accounts-suite-toggle";
// Each suite entry: this prefix and the product id.
inline constexpr const char* suiteEntryPrefix = "accounts-suite-";
inline constexpr const char* setupCard = "accounts-setup-card";
inline constexpr const char* setupAll = "accounts-setup-all";
inline constexpr const char* checks = "accounts-checks";
inline constexpr const char* checksToggle = "accounts-checks-toggle";
inline constexpr const char* replay = "accounts-replay";
inline constexpr const char* pill = "accounts-pill";
inline constexpr const char* continueCheck = "accounts-continue-check";
} // namespace account_workspace_keys

// The account picker of the overview's app bar: the selected account (or a
// placeholder) by the button's own width, and a menu of the list.
class AccountPicker final : public QToolButton {
    Q_OBJECT
public:
    enum class Look { icon, login, full };
    static constexpr int loginFrom = 80;
    static constexpr int fullFrom = 160;
    static inline const QString placeholderBroker = QStringLiteral("Trading account");
    static inline const QString placeholderLogin = QStringLiteral("Select account");

    // `accounts` are the menu's entries; choosing one calls `onChoose` with its index.
    AccountPicker(QString broker, QString login, const QList<VelkAccount>& accounts,
                  std::function<void(int)> onChoose, QWidget* parent = nullptr);

    static Look lookFor(int width);
    Look look() const { return _look; }
    // The line shown beside the icon before it is cut to fit ("" in the
    // icon-only look).
    QString line() const { return _line; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setLook(Look look);

    QString _broker;
    QString _login;
    Look _look = Look::icon;
    QString _line;
};

// The full-window pages the screen opens for one account.
enum class AccountPageKind { terminal, botSuite, setup, replay, tessary };

// What a page of one account is made with.
struct AccountPageRequest {
    AccountPageKind kind = AccountPageKind::terminal;
    std::shared_ptr<const AuthSession> session;
    AccountCatalog catalog{QString(), {}};
    VelkAccount account{QString(), QString(), QString(), QString(), false};
    std::function<void()> onBack;
    // Terminal: opens the bot suite page of its account.
    std::function<void()> onOpenBots;
    // Bot suite page: the product preselected.
    QString initialBot;
    // Bot suite page: the selected-bot control at the top of its content.
    std::function<QWidget*(bool locked)> selectedBotControl;
    // Set-up page: the MT5 connection route; empty unless the page's account
    // is the selected one.
    std::function<void()> onOpenConnection;
};

// The seven parts the entry hands the screen. The APIs are the signed-in
// build's own and live as long as the screen; the others outlive it.
struct AccountWorkspaceConfig {
    AuthController* auth = nullptr;
    std::shared_ptr<VelkAccountApi> accountApi;
    std::shared_ptr<VelkTessaryControlApi> tessaryControlApi;
    std::shared_ptr<VelkNativeSetupApi> setupApi;
    std::shared_ptr<VelkBotSuiteApi> botSuiteApi;
    std::shared_ptr<VelkTerminalApi> terminalApi;
    SecureAccountSelectionStore* selectionStore = nullptr;
};

// The program's long-lived parts the screen and its pages run on.
struct AccountWorkspaceServices {
    // What the hosted stores are made with (its clock and timers drive the
    // controller and the pages too).
    FamiliarStoreServices store;
    platform::AppLifecycle* lifecycle = nullptr;
    QPointer<ui::VelkWindow> window;
    // Builds a page of one account; none: the real pages.
    std::function<QWidget*(const AccountPageRequest&, QWidget* parent)> page;
    // Builds the hosted workspace, or gives `existing` (the one built for the
    // same session and account) its new inputs and returns it; none: the
    // real FamiliarWorkspace.
    std::function<QWidget*(QWidget* existing, FamiliarWorkspaceInputs, QWidget* parent)> hosted;
};

class AccountWorkspace final : public QWidget {
    Q_OBJECT
public:
    enum class Showing { nothing, page, splash, overview, hosted };
    static inline const QString title = QStringLiteral("Quenzar Velk");
    static inline const QString accountsTitle = QStringLiteral("Your accounts");
    static constexpr int wideFrom = 1000;
    static constexpr int bodyLimit = 1320;

    // The controller is made and its first refresh started here, so the
    // splash shows first. `config.auth` must hold a session.
    AccountWorkspace(AccountWorkspaceConfig config, AccountWorkspaceServices services, QWidget* parent = nullptr);
    // The lease's stores go first, then the controller.
    ~AccountWorkspace() override;

    // --- The state's operations ---------------------------------------------
    void _openRoute(const QString& path);
    void _openSection(VelkSection section);
    QCoro::Task<void> _refreshAndOpen(QString path);
    void _selectFamiliarAccount(const QString& id);
    QCoro::Task<void> _refreshAndSelect(QString id);
    QCoro::Task<std::shared_ptr<FamiliarStore>> _storeFor(std::optional<VelkAccount> account);
    SelectedBotPanel* _selectedBotControl(const VelkAccount& account, bool locked, QWidget* parent);

    // --- What it holds --------------------------------------------------------
    AccountController& accounts() const { return *_accounts; }
    FamiliarStoreLease& stores() { return _stores; }
    const AccountWorkspaceConfig& config() const { return _config; }
    VelkWorkspaceNavigation* navigation() const { return _navigation; }
    VelkSection section() const { return _section; }
    int openCount() const { return _openCount; }
    bool accountsView() const { return _accountsView; }
    bool showReplay() const { return _showReplay; }
    QString initialBot() const { return _initialBot; }
    const std::optional<VelkAccount>& terminalAccount() const { return _terminalAccount; }
    const std::optional<VelkAccount>& botAccount() const { return _botAccount; }
    const std::optional<VelkAccount>& setupAccount() const { return _setupAccount; }
    const std::optional<VelkAccount>& tessaryAccount() const { return _tessaryAccount; }

    // --- What it shows --------------------------------------------------------
    Showing showing() const { return _showing; }
    // The widget filling the screen: a page, the splash, the overview or the hosted workspace.
    QWidget* view() const { return _view; }
    std::optional<AccountPageKind> pageKind() const { return _pageKind; }
    AccountPicker* picker() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Open {
        bool suite = false;
        bool checks = false;
    };

    static bool alive(const QPointer<AccountWorkspace>& self);
    std::optional<VelkAccount> selected() const;
    bool sameMember() const;
    bool sessionIs(const std::shared_ptr<const AuthSession>& session) const;
    void authChanged();
    void rebuild();
    void place(QWidget* widget, Showing showing, QVariant key);
    QWidget* buildPage(const AccountPageRequest& request);
    FamiliarWorkspaceInputs hostedInputs();
    QWidget* buildHosted(QWidget* existing, QWidget* parent);
    QWidget* buildOverview();
    QWidget* buildDetail(bool wide);
    QWidget* buildSuite(const Readiness& readiness, bool fresh);
    QWidget* buildChecks(const Readiness& readiness, bool fresh, bool online);
    QWidget* actionCard(const QString& heading, const QString& text, const QString& button, const char* key,
                        std::function<void()> onPress);
    void refreshAccounts(std::optional<int> index = std::nullopt);
    void backToAccounts();
    Open& openFor(bool accountsView) { return accountsView ? _openAccounts : _openHome; }

    AccountWorkspaceConfig _config;
    AccountWorkspaceServices _services;
    QPointer<AuthController> _auth;
    std::unique_ptr<AccountController> _accounts;
    std::optional<VelkAccount> _terminalAccount;
    std::optional<VelkAccount> _botAccount;
    QString _initialBot = defaultInitialBot;
    std::optional<VelkAccount> _setupAccount;
    bool _showReplay = false;
    std::optional<VelkAccount> _tessaryAccount;
    bool _accountsView = false;
    VelkSection _section = VelkSection::home;
    int _openCount = 0;
    FamiliarStoreLease _stores;
    // The open state of the two collapsible sections, per view.
    Open _openHome{false, false};
    Open _openAccounts{true, true};
    // Set once the screen is going: every late continuation stops.
    bool _closing = false;
    // Stands in for the application's lifecycle when none was given.
    std::unique_ptr<platform::AppLifecycle> _ownLifecycle;

    VelkWorkspaceNavigation* _navigation = nullptr;
    QVBoxLayout* _layout = nullptr;
    Showing _showing = Showing::nothing;
    std::optional<AccountPageKind> _pageKind;
    QPointer<QWidget> _view;
    QVariant _viewKey;
    bool _wide = false;
};

} // namespace velk::app
