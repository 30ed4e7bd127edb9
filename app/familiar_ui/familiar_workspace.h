#pragma once

// The classic workspace of the selected trading account inside the account
// app. The host takes the account's hosted store from the account workspace
// (ready, or on its way from the store lease), makes the account's member
// activity, and shows the set-up path while the account is not set up, else
// the classic shell with the selected bot's control in its header. Through
// the flow actions it gives the shell three of the account app's own flows:
// the set-up route, the Tessary start review and the stop review of a bot
// whose account is about to be replaced.
//
// A host belongs to one session object and one account (id, login and
// server): the account workspace makes a new host when any of them changes
// and hands every other change to `setInputs`. The store belongs to the
// lease; the host never disposes it.

#include "app/accounts/account_api.h"
#include "app/auth/session_records.h"
#include "app/familiar/familiar_store.h"
#include "app/familiar_ui/selected_bot_panel.h"
#include "app/frame/velk_section.h"
#include "workspace/core/models/json.h"
#include "workspace/ui/chrome/velk_window.h"
#include "workspace/ui/theme/platform_settings.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QPushButton;

namespace velk::platform {
class AppLifecycle;
}

namespace velk::chat {
class ChatController;
}

namespace velk::workspace {
class ActivityStore;
class MemberActivity;
struct ShellInputs;
} // namespace velk::workspace

namespace velk::ui {
class LiquidGlassScope;
class HostedPageLooks;
class Navigator;
class OriginalFlowActions;
class OriginalVelkShell;
} // namespace velk::ui

namespace velk::app {

class VelkTessaryControlApi;
class WorkspaceOnboarding;

inline const QString familiarOpenFailure = QStringLiteral("This workspace could not open. Return Home and try again.");
inline const QString familiarRetryLabel = QStringLiteral("Retry opening workspace");
inline const QString familiarReviewRefused = QStringLiteral("Reopen this account\u2019s current Bot review.");
inline const QString familiarTessaryRefresh =
    QStringLiteral("Refresh the saved Tessary account status before trying again.");
inline const QString familiarStopReviewNote =
    QStringLiteral("Only Stop/Pause is available in this review. Confirm any close or cancellation in its own "
                   "review. Returning refreshes replacement eligibility.");

namespace familiar_keys {
inline constexpr const char* content = "familiar-content";
inline constexpr const char* error = "familiar-error";
inline constexpr const char* errorText = "familiar-error-text";
inline constexpr const char* retry = "familiar-retry";
inline constexpr const char* shellHost = "familiar-shell";
inline constexpr const char* sidePanel = "familiar-side-panel";
inline constexpr const char* tessaryDialog = "familiar-tessary-review";
inline constexpr const char* tessaryClose = "familiar-tessary-close";
inline constexpr const char* stopDialog = "familiar-stop-review";
inline constexpr const char* stopAccount = "familiar-stop-review-account";
inline constexpr const char* stopNote = "familiar-stop-review-note";
inline constexpr const char* stopReturn = "familiar-stop-review-return";
} // namespace familiar_keys

// What the account workspace hands its host.
struct FamiliarWorkspaceInputs {
    // The signed-in session (the very object the account workspace holds).
    std::shared_ptr<const AuthSession> session;
    // The selected trading account; none shows the workspace without one.
    std::optional<VelkAccount> account;
    // The member's accounts.
    AccountCatalog catalog{QString(), {}};
    // For the Tessary start review and the side panel; none disables both.
    const VelkTessaryControlApi* tessaryApi = nullptr;
    // The section to show; its path is the shell's first path.
    VelkSection section = VelkSection::home;
    // Raised each time the account workspace opens a route: the shell goes
    // to the section's path again.
    int routeGeneration = 0;
    // True while the account workspace still holds this session, is not
    // signing out and still shows this account.
    std::function<bool()> isCurrent;
    // The account workspace's route opener ("/app/setup", …).
    std::function<void(const QString& path)> openRoute;
    // Told every path the shell shows.
    std::function<void(const QString& path)> onPathChanged;
    // Refreshes the account list, then opens the path.
    std::function<void(const QString& path)> refreshAndOpen;
    // The account's store when the lease holds it ready.
    std::shared_ptr<FamiliarStore> store;
    // The account workspace's store factory (through the lease).
    std::function<QCoro::Task<std::shared_ptr<FamiliarStore>>()> openStore;
    // Signs the member out of the account app.
    std::function<void()> onSignOut;
};

// The program's parts the host works with.
struct FamiliarWorkspaceServices {
    // What the review's own store is made with; its clock and timers also
    // drive the activity, the panels and the messages.
    FamiliarStoreServices store;
    // The application's lifecycle; none: always in the foreground.
    platform::AppLifecycle* lifecycle = nullptr;
    // The window chrome's client, for the splash and the shell's header.
    QPointer<ui::VelkWindow> window;
};

class FamiliarWorkspace final : public QWidget {
    Q_OBJECT
public:
    FamiliarWorkspace(FamiliarWorkspaceInputs inputs, FamiliarWorkspaceServices services, QWidget* parent = nullptr);
    // Ends the activity and the views; the store stays with the lease.
    ~FamiliarWorkspace() override;

    // Whether the inputs belong to this host: the same session object and an
    // account with the same id, login and server (or none for both).
    bool sameHost(const FamiliarWorkspaceInputs& inputs) const;
    // Another build of the same host (a new route generation, section,
    // catalog, …). Inputs of another host are ignored: it needs a new host.
    void setInputs(FamiliarWorkspaceInputs inputs);
    const FamiliarWorkspaceInputs& inputs() const { return _inputs; }

    // --- State ---------------------------------------------------------------
    FamiliarStore* store() const { return _store.get(); }
    workspace::MemberActivity* activity() const { return _activity; }
    // The workspace's chat, made with the store; none before it.
    chat::ChatController* chat() const { return _chat.get(); }
    // Whether the feed's chat hooks are this host's now.
    bool chatHooksInstalled() const { return _chatHooks != 0; }
    const std::optional<QString>& error() const { return _error; }
    bool setupShown() const { return _setupShown; }
    bool setupLeft() const { return _setupLeft; }
    bool reviewBusy() const { return _reviewBusy; }

    // --- What it shows -------------------------------------------------------
    // The start-up splash while the store is on its way; else none.
    QWidget* splash() const { return _splash; }
    // The error page and its retry button after a failed opening; else none.
    QWidget* errorPage() const { return _errorPage; }
    QPushButton* retryButton() const { return _retry; }
    // The content (theme, activity and glass scopes) once the store is there.
    QWidget* content() const { return _content; }
    // The set-up path or the shell inside the content; none while the other shows.
    WorkspaceOnboarding* setupPath() const { return _setupPage; }
    ui::OriginalVelkShell* shell() const { return _shell; }
    SelectedBotPanel* sidePanel() const { return _sidePanel; }
    ui::OriginalFlowActions* flowActions() const { return _flows; }

    // --- What it gives others ------------------------------------------------
    // The shell's own pages of the host, by the path part: the Smart
    // Calendar, the notifications, the app updates and the account tools;
    // none for every other path.
    QObject* extraPage(QObject* context, const QString& path) const;
    // The flow actions' two reviews.
    QCoro::Task<void> reviewTessary();
    // Fails with familiarReviewRefused when it cannot start, or with the
    // failure of making the review's store.
    QCoro::Task<void> reviewReplacementBot(QString accountId);
    // The activity's notice opener: the feed's, from the content; false
    // while the content is not shown.
    bool openNotice(const Json& data);

    // The title under which a feed post is shared into chat: the trimmed
    // title; else the body with its white space made single, cut to at most
    // 80 UTF-16 units (at the last blank after the 40th when there is one)
    // with "…"; else "Post by " and the author; else "Post".
    static QString _postTitle(const Json& post);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<void> open();
    void adopt(std::shared_ptr<FamiliarStore> store);
    bool current() const;
    bool reviewCurrent(const VelkAccount& account) const;
    std::optional<VelkAccount> catalogAccount(const QString& id) const;

    void show(QWidget* page);
    void showSplash();
    void showError();
    void buildContent();
    void refresh();
    bool setupStands() const;
    void showSetupPath();
    void showShell();
    // The set-up path's way into the workspace: the shell stays for the life
    // of the host, and the account workspace refreshes and opens the home path.
    void enterWorkspace();
    workspace::ShellInputs shellInputs();
    void watchPlatform();
    // Wires the chat to the feed, the profiles and the activity.
    void _connect();
    // Publishes the feed's chat hooks while chat is enabled, withdraws them otherwise.
    void _chatChanged();
    // The activity's push token and flag, for the chat's push topics.
    void _notificationsChanged();

    FamiliarWorkspaceInputs _inputs;
    FamiliarWorkspaceServices _services;
    // Stands in for the application's lifecycle when none was given.
    std::unique_ptr<platform::AppLifecycle> _ownLifecycle;
    platform::AppLifecycle* _lifecycle = nullptr;

    std::shared_ptr<FamiliarStore> _store;
    // The store as the activity sees it; outlives the activity.
    std::unique_ptr<workspace::ActivityStore> _activitySource;
    workspace::MemberActivity* _activity = nullptr;
    std::unique_ptr<chat::ChatController> _chat;
    // The mark of the feed's chat hooks while this host owns them, else 0.
    quint64 _chatHooks = 0;
    std::optional<QString> _error;
    bool _setupShown = false;
    bool _setupLeft = false;
    bool _reviewBusy = false;
    // Raised by every opening, so that an older one's late result is dropped.
    quint64 _opening = 0;

    QWidget* _splash = nullptr;
    QWidget* _errorPage = nullptr;
    QPushButton* _retry = nullptr;
    QWidget* _content = nullptr;
    // Inside the chat scope: holds the set-up path or the shell.
    QWidget* _workspaceBox = nullptr;
    ui::LiquidGlassScope* _glass = nullptr;
    ui::HostedPageLooks* _pageLooks = nullptr;
    bool _dark = false;
    WorkspaceOnboarding* _setupPage = nullptr;
    QWidget* _shellHost = nullptr;
    ui::Navigator* _navigator = nullptr;
    ui::OriginalVelkShell* _shell = nullptr;
    ui::OriginalFlowActions* _flows = nullptr;
    // Shown in the shell's header, which may sit in the window's frame
    // outside this host: the host deletes it itself.
    QPointer<SelectedBotPanel> _sidePanel;
    QPointer<ui::PlatformSettings> _platform;
};

} // namespace velk::app
