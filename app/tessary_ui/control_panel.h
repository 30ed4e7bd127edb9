#pragma once

// The panel through which a member drives Tessary on one trading account:
// the engine's confirmed state of automatic entries, the paused selection
// after a 30 s review, the 120 s Start review, the pause, and background
// status reads. Decisions come from the control API; the panel adds the
// countdowns, the member's consent, one operation at a time and a sentence for
// every outcome. Nothing is retried.

#include "app/accounts/readiness.h"
#include "app/tessary/tessary_control_api.h"
#include "workspace/core/platform/lifecycle.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace velk::platform {
class Timer;
class TimerFactory;
} // namespace velk::platform

namespace velk::app {

inline const QString controlActionFailure =
    QStringLiteral("This result is not confirmed. Refresh before another action. No automatic retry was sent.");
inline const QString controlRefreshFailure =
    QStringLiteral("The engine result could not be verified. Refresh before continuing.");

namespace control_panel_keys {
inline constexpr const char* title = "tessary-panel-title";
inline constexpr const char* message = "tessary-panel-message";
inline constexpr const char* progress = "tessary-panel-progress";
inline constexpr const char* select = "tessary-panel-select";
inline constexpr const char* reviewStart = "tessary-panel-review-start";
inline constexpr const char* pause = "tessary-panel-pause";
inline constexpr const char* refresh = "tessary-panel-refresh";
inline constexpr const char* startReview = "tessary-panel-start-review";
inline constexpr const char* selectionReview = "tessary-panel-selection-review";
inline constexpr const char* validity = "tessary-panel-validity";
inline constexpr const char* consent = "tessary-panel-consent";
inline constexpr const char* expired = "tessary-panel-expired";
inline constexpr const char* confirm = "tessary-panel-confirm";
inline constexpr const char* cancel = "tessary-panel-cancel";
inline constexpr const char* dialog = "tessary-panel-dialog";
} // namespace control_panel_keys

struct TessaryControlPanelInputs {
    AuthSession session;
    AccountCatalog catalog;
    TessarySettingsSnapshot settings;
};

class TessaryControlPanel final : public QWidget {
    Q_OBJECT
public:
    using ChangedCallback = std::function<void(TessarySettingsSnapshot)>;

    // The API, timers and lifecycle must outlive the panel.
    TessaryControlPanel(const VelkTessaryControlApi& api, TessaryControlPanelInputs inputs, ChangedCallback onChanged,
                        bool reviewStart, platform::TimerFactory& timers, platform::AppLifecycle& lifecycle,
                        QWidget* parent = nullptr);
    ~TessaryControlPanel() override;

    // The host's rebuild: the same session object with the very settings the
    // panel holds changes nothing; anything else resets the panel.
    void setInputs(TessaryControlPanelInputs inputs);

    const TessarySettingsSnapshot& settings() const { return _settings; }
    const TessaryControlSnapshot& evidence() const { return _evidence; }
    bool startReviewOpen() const { return _review != nullptr; }
    bool selecting() const { return _selecting; }
    bool busy() const { return _busy; }
    bool consent() const { return _consent; }
    bool expired() const { return _expired; }
    int pendingPolls() const { return _pendingPolls; }
    int secondsLeft() const { return _secondsLeft; }
    std::optional<QString> message() const { return _message; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    enum class PendingMessage { none, start, pause };
    enum class Operation { prepareSelection, select, prepareStart, start, pause };

    TessaryReadiness readiness() const;
    bool statusPending() const;
    bool current(quint64 epoch) const { return _epoch == epoch; }
    void refresh(bool statusOnly = false);
    QCoro::Task<void> runRefresh(bool statusOnly);
    void schedule();
    void action(Operation operation);
    QCoro::Task<void> runAction(Operation operation);
    QCoro::Task<void> perform(Operation operation);
    QCoro::Task<void> outcome(QString title, QString text);
    void acknowledgeControlMessage();
    void armExpiry();
    void stopExpiry();
    void closeReviews();
    void suspend();
    void changed();
    void rebuild();
    QWidget* buildControls(const TessaryReadiness& readiness);
    QWidget* buildStartReview();
    QWidget* buildSelectionReview();

    const VelkTessaryControlApi* _api;
    TessaryControlPanelInputs _inputs;
    ChangedCallback _onChanged;
    bool _reviewStart;
    platform::TimerFactory* _timers;
    QPointer<platform::AppLifecycle> _lifecycle;

    TessarySettingsSnapshot _settings;
    TessaryControlSnapshot _evidence;
    TessaryStartReviewHandle _review;
    bool _busy = false;
    bool _statusRefreshing = false;
    bool _consent = false;
    bool _selecting = false;
    bool _expired = false;
    bool _active = true;
    int _pendingPolls = 0;
    int _secondsLeft = 0;
    int _ticks = 0;
    std::optional<QString> _message;
    PendingMessage _pendingMessage = PendingMessage::none;
    quint64 _epoch = 0;
    bool _autoReviewTried = false;
    bool _started = false;
    std::unique_ptr<platform::Timer> _refreshTimer;
    std::unique_ptr<platform::Timer> _expiryTimer;

    QVBoxLayout* _column = nullptr;
    QWidget* _body = nullptr;
};

} // namespace velk::app
