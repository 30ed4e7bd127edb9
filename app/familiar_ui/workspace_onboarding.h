#pragma once

// The set-up path: while the chosen trading account is not set up, the
// classic workspace host shows this view in place of the workspace. It reads
// the account's set-up state from the service, shows the onboarding journey
// with the pages already open to the member, opens one page at a time over
// itself and offers the trading-server change after a refused sign-in. The
// only write it makes is that change, which the member confirms on its page.

#include "app/familiar/workspace_onboarding.h"
#include "workspace/core/models/json.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velk::platform {
class AppLifecycle;
class Timer;
class TimerFactory;
} // namespace velk::platform

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {
class VelkWindow;
} // namespace velk::ui

namespace velk::app {

namespace workspace_onboarding_keys {
inline constexpr const char* error = "setup-path-error";
inline constexpr const char* retry = "setup-path-retry";
inline constexpr const char* openAccounts = "setup-path-open-accounts";
inline constexpr const char* signOut = "setup-path-sign-out";
} // namespace workspace_onboarding_keys

// The program's long-lived parts that the view uses; they must outlive it.
struct WorkspaceOnboardingServices {
    // The poll timer.
    platform::TimerFactory& timers;
    // Reads run only while resumed; none counts as always resumed.
    platform::AppLifecycle* lifecycle = nullptr;
    // The window whose title bar the start-up splash keeps; may be null.
    ui::VelkWindow* window = nullptr;
};

class WorkspaceOnboarding final : public QWidget {
    Q_OBJECT
public:
    static inline const QString errorLead = QStringLiteral("Your setup status could not be read. ");

    // The store must outlive the view or go through its QObject life (the
    // view then reads nothing more). The view names itself setupPathKey of
    // the store's account, the key the host gives it.
    WorkspaceOnboarding(workspace::VelkStore& store, QString memberName, std::optional<QString> login,
                        std::optional<QString> server, std::function<void()> onEnterWorkspace,
                        std::vector<SetupPathPage> pages, std::function<void()> onChat,
                        std::function<void()> onSignOut, WorkspaceOnboardingServices services,
                        QWidget* parent = nullptr);
    ~WorkspaceOnboarding() override;

    // What the view holds and shows.
    const std::optional<Json>& setup() const { return _setup; }
    const std::optional<QString>& error() const { return _error; }
    bool refused() const { return _refused; }
    bool loading() const { return _loading; }
    bool active() const { return _active; }
    bool pageOpen() const { return _pageOpen; }
    // The running poll's delay in milliseconds; none without a poll.
    std::optional<qint64> pollDelayMs() const;
    // The store resource of the set-up read, and the journey shown.
    QString key() const;
    Json journey() const;
    // The widget shown now: the splash, the error column or the journey.
    QWidget* content() const { return _content; }

    // Reads the set-up state and arms the next read.
    QCoro::Task<void> refresh();
    // Opens a link of the path: one of the three titled pages over the path,
    // else the workspace.
    QCoro::Task<void> open(QString path);
    // Opens a page of the list.
    QCoro::Task<void> openPage(SetupPathPage page);
    // The trading-server change; `signInRefused` makes its page say that the
    // broker refused the sign-in on this server.
    QCoro::Task<void> changeServer(bool signInRefused);

protected:
    void showEvent(QShowEvent* event) override;

private:
    using Opening = std::function<QCoro::Task<void>(QWidget* context)>;

    QCoro::Task<void> over(Opening action);
    void lifecycleChanged();
    void arm();
    void rebuild();
    QWidget* errorView();
    QWidget* journeyView();
    static QCoro::Task<void> openOn(QWidget* context, QPointer<workspace::VelkStore> store, QString title,
                                    QString path);
    static QCoro::Task<void> showServerChange(QWidget* context, QPointer<workspace::VelkStore> store,
                                              std::shared_ptr<bool> changed, std::shared_ptr<bool> openAccounts,
                                              bool signInRefused);
    // Runs a coroutine from a callback; its failure ends there.
    static void launch(QCoro::Task<void> task);

    QPointer<workspace::VelkStore> _store;
    QString _memberName;
    std::optional<QString> _login;
    std::optional<QString> _serverName;
    std::function<void()> _onEnterWorkspace;
    std::vector<SetupPathPage> _pages;
    std::function<void()> _onChat;
    std::function<void()> _onSignOut;
    WorkspaceOnboardingServices _services;

    std::optional<Json> _setup;
    std::optional<QString> _error;
    bool _refused = false;
    std::unique_ptr<platform::Timer> _timer;
    std::optional<qint64> _pollDelayMs;
    // What the content shows, so that a poll with the same answer keeps the
    // member's focus and scroll position.
    std::optional<Json> _shownSetup;
    std::optional<QString> _shownError;
    bool _shownRefused = false;
    bool _built = false;
    bool _loading = false;
    bool _active = true;
    bool _pageOpen = false;
    bool _started = false;
    // The page stack a page was opened on, as an object: see the destructor.
    QPointer<QObject> _navigator;
    QWidget* _content = nullptr;
};

} // namespace velk::app
