#pragma once

// The screen of the one-time signal test of one trading account. It reads the
// test as soon as it is shown, offers what the test's phase allows, runs one
// action at a time, follows a moving result for a bounded number of reads and
// never sends an order without the ticked acceptance of an in-time review.

#include "app/tessary/signal_test_api.h"
#include "workspace/core/platform/lifecycle.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace velk::platform {
class Timer;
class TimerFactory;
} // namespace velk::platform

namespace velk::app {

// Object names the page's controls carry.
namespace signal_test_keys {
inline constexpr const char* back = "signal-test-back";
inline constexpr const char* progress = "signal-test-progress";
inline constexpr const char* message = "signal-test-message";
inline constexpr const char* reading = "signal-test-reading";
inline constexpr const char* pause = "signal-test-pause";
inline constexpr const char* reviewBlock = "signal-test-review";
inline constexpr const char* countdown = "signal-test-countdown";
inline constexpr const char* accept = "signal-test-accept";
inline constexpr const char* confirm = "signal-test-confirm";
inline constexpr const char* cancel = "signal-test-cancel";
inline constexpr const char* following = "signal-test-following";
inline constexpr const char* checking = "signal-test-checking";
inline constexpr const char* openReview = "signal-test-open-review";
inline constexpr const char* outcome = "signal-test-outcome";
inline constexpr const char* direction = "signal-test-direction";
inline constexpr const char* prepare = "signal-test-prepare";
inline constexpr const char* waiting = "signal-test-waiting";
inline constexpr const char* refresh = "signal-test-refresh";
inline constexpr const char* brokerVerified = "signal-test-broker-verified";
inline constexpr const char* brokerActual = "signal-test-broker-actual";
inline constexpr const char* brokerIssue = "signal-test-broker-issue";
inline constexpr const char* stateLine = "signal-test-state";
inline constexpr const char* dialog = "signal-test-dialog";
} // namespace signal_test_keys

inline const QString signalTestPageFailure =
    QStringLiteral("The test result could not be verified. Refresh the existing result; do not send another test.");

class SignalTestPage final : public QWidget {
    Q_OBJECT
public:
    // `timers` and `lifecycle` are the program's and must outlive the page.
    SignalTestPage(std::shared_ptr<const SignalTestGateway> api, std::function<void()> onBack,
                   platform::TimerFactory& timers, platform::AppLifecycle& lifecycle, QWidget* parent = nullptr);
    ~SignalTestPage() override;

    const std::optional<SignalTestState>& test() const { return _test; }
    bool reviewOpen() const { return _review != nullptr; }
    bool busy() const { return _busy; }
    bool confirmed() const { return _confirmed; }
    std::optional<QString> message() const { return _message; }
    int followCount() const { return _followCount; }

protected:
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Work { refresh, prepare, openReview, pause, send };

    void build();
    void render();
    void renderReview();
    void action(Work work);
    QCoro::Task<void> run(Work work);
    QCoro::Task<void> perform(Work work, quint64 epoch);
    void follow();
    void suspend();
    void resume();
    void tick();
    void systemBack();
    void closeReview();
    bool readyToPrepare() const;
    QCoro::Task<void> showDialog(QString title, QString text);
    bool current(quint64 epoch) const { return _epoch == epoch; }

    std::shared_ptr<const SignalTestGateway> _api;
    std::function<void()> _onBack;
    platform::TimerFactory* _timers;
    QPointer<platform::AppLifecycle> _lifecycle;

    std::optional<SignalTestState> _test;
    SignalTestReviewHandle _review;
    QString _side = QStringLiteral("buy");
    std::optional<QString> _message;
    bool _busy = false;
    bool _confirmed = false;
    bool _visible = true;
    quint64 _epoch = 0;
    int _followCount = 0;
    bool _started = false;
    std::unique_ptr<platform::Timer> _followTimer;
    std::unique_ptr<platform::Timer> _clockTimer;

    QToolButton* _back = nullptr;
    QProgressBar* _progress = nullptr;
    QLabel* _messageLabel = nullptr;
    QLabel* _reading = nullptr;
    QWidget* _enabledBlock = nullptr;
    QPushButton* _pauseButton = nullptr;
    QWidget* _reviewBlock = nullptr;
    QWidget* _facts = nullptr;
    QLabel* _countdown = nullptr;
    QCheckBox* _accept = nullptr;
    QPushButton* _confirm = nullptr;
    QPushButton* _cancel = nullptr;
    QWidget* _followingBlock = nullptr;
    QLabel* _reference = nullptr;
    QLabel* _checking = nullptr;
    QWidget* _previewBlock = nullptr;
    QPushButton* _openReview = nullptr;
    QWidget* _outcomeBlock = nullptr;
    QLabel* _outcomeLine = nullptr;
    QLabel* _outcomeNote = nullptr;
    QWidget* _form = nullptr;
    QComboBox* _direction = nullptr;
    QPushButton* _prepare = nullptr;
    QLabel* _waiting = nullptr;
    QPushButton* _refresh = nullptr;
    QLabel* _brokerVerified = nullptr;
    QLabel* _brokerActual = nullptr;
    QLabel* _brokerIssue = nullptr;
    QLabel* _stateLine = nullptr;
};

// A JSON number written as received: an integer without a fraction, a real in
// its shortest form with ".0" for a whole one; anything else as its JSON text.
QString receivedNumber(const Json& value);

} // namespace velk::app
