#pragma once

// The SELECTED BOT panel of one trading account: which module the account's
// bot suite has selected, a one-line status of it and the one control that
// fits it (the Tessary start review or pause, the bot power pill, or the way
// to set the bots up). It polls the bot reads lightly while the Tessary bot is
// selected or the suite is not loaded yet, follows a pause request until the
// engine confirms it, and reads nothing while the application is in the
// background. Nothing is retried: the polls only read.

#include "app/accounts/account_api.h"
#include "app/auth/session_records.h"
#include "app/familiar/familiar_store.h"
#include "workspace/core/models/json.h"
#include "workspace/ui/components/support/component_support.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QBoxLayout;
class QLabel;
class QPushButton;

namespace velk::platform {
class AppLifecycle;
class Clock;
class Timer;
class TimerFactory;
} // namespace velk::platform

namespace velk::ui {
class GlassCard;
}

namespace velk::app {

class VelkTessaryControlApi;

namespace selected_bot_panel_keys {
inline constexpr const char* card = "selected-bot-panel";
inline constexpr const char* title = "selected-bot-title";
inline constexpr const char* status = "selected-bot-status";
inline constexpr const char* control = "selected-bot-control";
inline constexpr const char* tessary = "selected-bot-tessary";
inline constexpr const char* setUp = "selected-bot-set-up";
inline constexpr const char* message = "selected-bot-message";
inline constexpr const char* locked = "selected-bot-locked";
inline constexpr const char* settings = "selected-bot-settings";
inline constexpr const char* dialog = "selected-bot-dialog";
inline constexpr const char* dialogClose = "selected-bot-dialog-close";
} // namespace selected_bot_panel_keys

// The notes under the panel's header.
namespace selected_bot_notes {
inline const QString storeFailed = QStringLiteral("Refresh to verify the selected Bot.");
inline const QString refreshFailed = QStringLiteral("The last Bot status needs a refresh.");
inline const QString lastConfirmed
    = QStringLiteral("Showing the last confirmed Bot status. Refresh account data to check again.");
inline const QString pauseWaiting = QStringLiteral("Pause requested · waiting for engine confirmation.");
inline const QString paused = QStringLiteral("New entries paused. Existing positions remain managed.");
inline const QString controlsFailed
    = QStringLiteral("Could not prepare these controls. Refresh the saved account status before trying again.");
inline const QString locked = QStringLiteral("Finish or cancel your edits before using Bot controls.");
} // namespace selected_bot_notes

// Gives a store to use, or none.
using SelectedBotStoreFactory = std::function<QCoro::Task<std::shared_ptr<FamiliarStore>>()>;

// The program's long-lived parts that the panel uses; they must outlive it.
struct SelectedBotPanelServices {
    // Judges the engine's reports and runs the polls.
    const platform::Clock& clock;
    platform::TimerFactory& timers;
    // Reads run only while resumed; none counts as always resumed.
    platform::AppLifecycle* lifecycle = nullptr;
    // How the panel makes its own store when it is given no store and no
    // factory, or the factory gives none; without them it cannot make one.
    std::optional<FamiliarStoreServices> storeServices;
};

class SelectedBotPanel final : public ui::AdaptiveWidget {
    Q_OBJECT
public:
    // Below this width (or from a text scale of 1.4) the card's control sits
    // under the header instead of at its end.
    static constexpr int rowFrom = 520;
    static constexpr qint64 pollMs = 15'000;
    static constexpr qint64 followMs = 1'000;
    static constexpr int followPolls = 20;

    // `isCurrent` tells whether this session and account are still the
    // current ones; it is asked after every wait. `controlApi` may be null
    // (the Tessary control is then disabled) and must otherwise outlive the
    // panel. A given `store` is used and never disposed; a store the panel
    // makes itself it disposes when it goes.
    SelectedBotPanel(std::shared_ptr<const AuthSession> session, VelkAccount account, AccountCatalog catalog,
                     std::function<bool()> isCurrent, std::function<void(const QString&)> openRoute,
                     const VelkTessaryControlApi* controlApi, std::shared_ptr<FamiliarStore> store,
                     SelectedBotStoreFactory storeFactory, bool locked, bool compact, bool stopPauseOnly,
                     SelectedBotPanelServices services, QWidget* parent = nullptr);
    ~SelectedBotPanel() override;

    // Finds the store (run once, after the panel is first shown), then refreshes.
    QCoro::Task<void> open();
    // Reads the bots and, when Tessary is selected, its status; arms the next poll.
    QCoro::Task<void> refresh(bool force = false);
    // The Tessary action: the pause, or the start review in a dialog.
    QCoro::Task<void> tessaryReview();

    // The account's suite row, the selected bot id ("" when none), its
    // profile row and the Tessary status (an empty object when none).
    std::optional<Json> suite() const;
    QString selected() const;
    std::optional<Json> profile() const;
    Json tessaryStatus() const;

    const std::shared_ptr<FamiliarStore>& panelStore() const { return _panelStore; }
    bool ownsStore() const { return _ownsStore; }
    bool refreshing() const { return _refreshing; }
    bool reviewing() const { return _reviewing; }
    bool active() const { return _active; }
    const std::optional<QString>& message() const { return _message; }
    std::optional<qint64> pauseRevision() const { return _pauseRevision; }
    int pausePolls() const { return _pausePolls; }
    // The running poll's delay in milliseconds and whether it reads forced;
    // none without a poll.
    std::optional<qint64> pollDelayMs() const;
    bool pollForced() const { return _pollForced; }
    // The texts shown now.
    QString title() const;
    QString statusLine() const;
    // The control shown now; in the card it sits in the header row or under it.
    QWidget* control() const { return _control; }
    bool controlInRow() const { return _controlInRow; }
    // The start-review dialog while it is open.
    QWidget* dialog() const { return _dialog; }

protected:
    void showEvent(QShowEvent* event) override;
    int arrangementFor(int width) const override;
    void arrange(int arrangement) override;
    void applyTheme() override;

private:
    enum class ControlKind { none, tessaryButton, tessarySwitch, setUp, pill };

    bool current() const;
    void hold(std::shared_ptr<FamiliarStore> store, bool own);
    void lifecycleChanged();
    void schedule();
    void arm(qint64 ms, bool forced);
    void cancel();
    void setNote();
    void buildParts();
    void rebuild();
    QCoro::Task<void> pause();
    QCoro::Task<void> startReview();
    void launch(QCoro::Task<void> task);

    std::shared_ptr<const AuthSession> _session;
    VelkAccount _account;
    AccountCatalog _catalog;
    std::function<bool()> _isCurrent;
    std::function<void(const QString&)> _openRoute;
    const VelkTessaryControlApi* _controlApi;
    std::shared_ptr<FamiliarStore> _givenStore;
    SelectedBotStoreFactory _storeFactory;
    bool _locked;
    bool _compact;
    bool _stopPauseOnly;
    SelectedBotPanelServices _services;

    std::shared_ptr<FamiliarStore> _panelStore;
    bool _ownsStore = false;
    QMetaObject::Connection _storeConnection;
    std::unique_ptr<platform::Timer> _timer;
    std::optional<qint64> _pollDelayMs;
    bool _pollForced = false;
    bool _refreshing = false;
    bool _reviewing = false;
    bool _active = true;
    bool _started = false;
    bool _disposed = false;
    std::optional<QString> _message;
    std::optional<qint64> _pauseRevision;
    int _pausePolls = 0;

    ui::GlassCard* _card = nullptr;
    QBoxLayout* _headerRow = nullptr;
    QBoxLayout* _underRow = nullptr;
    QLabel* _titleLabel = nullptr;
    QLabel* _statusLabel = nullptr;
    QLabel* _messageLabel = nullptr;
    QLabel* _lockedLabel = nullptr;
    QPushButton* _settingsButton = nullptr;
    // Holds the control; sits in the header row or under it.
    QWidget* _controlSlot = nullptr;
    QWidget* _control = nullptr;
    ControlKind _controlKind = ControlKind::none;
    // What the power pill was made for: the selected id and the profile row's id.
    Json _controlIdentity;
    bool _controlInRow = true;
    QPointer<QWidget> _dialog;
    std::unique_ptr<platform::AppLifecycle> _ownLifecycle;
};

} // namespace velk::app
