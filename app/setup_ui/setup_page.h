#pragma once

// The connector set-up page "Set up all Bots" of one approved account, and the
// frame it shares with the replay and bot suite pages. The page follows a
// set-up the service works through, takes the MT5 trading password and the
// member's consent when the service can take a set-up, and sends exactly one
// request per press. Setting up never starts or stops trading.

#include "app/setup/setup_api.h"
#include "workspace/core/platform/lifecycle.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QBoxLayout;
class QCheckBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace velk::platform {
class Timer;
class TimerFactory;
} // namespace velk::platform

namespace velk::ui {
class GlassCard;
class VelkExpansionTile;
} // namespace velk::ui

namespace velk::app {

inline const QString setupRecovered =
    QStringLiteral("Your saved setup was recovered. Following the same request; no second setup was submitted.");
inline const QString setupPasswordAgain = QStringLiteral(" Enter your MT5 password again in the secure form below.");
inline const QString setupRefreshExisting = QStringLiteral(" Refresh this account’s existing setup before submitting again.");

// Object names of the page's controls.
namespace setup_page_keys {
inline constexpr const char* password = "setup-password";
inline constexpr const char* consent = "setup-consent";
inline constexpr const char* submit = "setup-submit";
inline constexpr const char* refresh = "setup-refresh";
inline constexpr const char* openConnection = "setup-open-connection";
inline constexpr const char* backToAccount = "setup-back-to-account";
inline constexpr const char* back = "setup-back";
inline constexpr const char* error = "setup-error";
inline constexpr const char* notice = "setup-notice";
inline constexpr const char* attention = "setup-attention";
inline constexpr const char* following = "setup-following";
inline constexpr const char* unavailable = "setup-unavailable";
inline constexpr const char* availabilityNote = "setup-availability-note";
inline constexpr const char* modules = "setup-modules";
inline constexpr const char* details = "setup-details";
inline constexpr const char* pill = "setup-pill";
inline constexpr const char* heading = "setup-heading";
inline constexpr const char* progressTitle = "setup-progress-title";
inline constexpr const char* progressCard = "setup-progress-card";
inline constexpr const char* mainCard = "setup-main-card";
} // namespace setup_page_keys

namespace setup_page {
// The sentence for a set-up operation in "attention" with reason `code`.
QString setupReason(const QString& code);
} // namespace setup_page

// The frame of the set-up, replay and bot suite pages: the desktop variant of
// the workspace theme over the page background, a top bar with the back
// button and the title, and a scrolling column at most 1120 wide that holds
// the account card and the children, as they are (`bare`) or in one card.
class SetupScaffold final : public QWidget {
    Q_OBJECT
public:
    static constexpr int maximumColumnWidth = 1120;

    SetupScaffold(bool bare, const QString& title, const VelkAccount& account, std::function<void()> onBack,
                  QList<QWidget*> children, QWidget* parent = nullptr);

    // Shows another account in the account card.
    void setAccount(const VelkAccount& account);

    QToolButton* backButton() const { return _back; }
    QLabel* titleLabel() const { return _title; }
    // The width-limited column of the account card and the children.
    QWidget* column() const { return _column; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void followBrightness();

    QToolButton* _back = nullptr;
    QLabel* _title = nullptr;
    QWidget* _column = nullptr;
    QHBoxLayout* _accountRow = nullptr;
    QWidget* _accountMark = nullptr;
    QLabel* _accountTitle = nullptr;
    QLabel* _accountServer = nullptr;
    std::optional<bool> _dark;
};

class NativeSetupPage final : public QWidget {
    Q_OBJECT
public:
    // `onOpenConnection` may be empty (no button). The API, timers and
    // lifecycle must outlive the page.
    NativeSetupPage(const VelkNativeSetupApi& api, AuthSession session, AccountCatalog catalog, VelkAccount account,
                    std::function<void()> onBack, std::function<void()> onOpenConnection,
                    platform::TimerFactory& timers, platform::AppLifecycle& lifecycle, QWidget* parent = nullptr);
    ~NativeSetupPage() override;

    // The host's rebuild: another session or another account (id, login or
    // server) starts over and empties the password; otherwise only the
    // inputs are taken over.
    void setConfiguration(AuthSession session, AccountCatalog catalog, VelkAccount account);

    // One read of the progress; nothing while busy or in the background.
    // Throws what is not an AuthFailure, after clearing busy and arming the
    // next read.
    QCoro::Task<void> load();
    // One set-up request from the form.
    QCoro::Task<void> setup();

    const std::optional<NativeSetupProgress>& progress() const { return _progress; }
    const std::optional<QString>& error() const { return _error; }
    const std::optional<QString>& notice() const { return _notice; }
    const std::optional<QString>& requestId() const { return _requestId; }
    bool busy() const { return _busy; }
    bool consent() const { return _consent; }
    bool foreground() const { return _foreground; }
    qint64 polls() const { return _polls; }
    bool ready() const;
    bool running() const;
    // 0 to 4; 4 once ready.
    int currentStep() const;
    // Whether the progress card stands beside the main card.
    bool sideBySide() const { return _sideBySide; }
    SetupScaffold* scaffold() const { return _scaffold; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    QWidget* buildProgressCard();
    QWidget* buildMainCard();
    void render();
    void renderSteps();
    void arrange(int width);
    void scheduleRefresh();
    void arm(qint64 delayMs);
    void cancelTimer();
    void lifecycleChanged(platform::AppLifecycle::State state);
    bool current(quint64 generation) const { return generation == _generation; }
    void announce(QLabel* label, const std::optional<QString>& text);

    const VelkNativeSetupApi* _api;
    AuthSession _session;
    AccountCatalog _catalog;
    VelkAccount _account;
    std::function<void()> _onBack;
    std::function<void()> _onOpenConnection;
    QPointer<platform::AppLifecycle> _lifecycle;

    std::optional<NativeSetupProgress> _progress;
    std::optional<QString> _error;
    std::optional<QString> _notice;
    std::optional<QString> _requestId;
    bool _busy = false;
    bool _consent = false;
    bool _foreground = true;
    quint64 _generation = 0;
    qint64 _polls = 0;
    std::unique_ptr<platform::Timer> _timer;
    bool _sideBySide = false;

    SetupScaffold* _scaffold = nullptr;
    QWidget* _cards = nullptr;
    QBoxLayout* _cardsLayout = nullptr;
    ui::GlassCard* _progressCard = nullptr;
    QLabel* _progressTitle = nullptr;
    QProgressBar* _progressBar = nullptr;
    QList<QWidget*> _stepBadges;
    QList<QLabel*> _stepTitles;
    QList<QLabel*> _stepDescriptions;
    QWidget* _pillHolder = nullptr;
    QVBoxLayout* _pillLayout = nullptr;
    int _pillKind = -1;
    QLabel* _heading = nullptr;
    QLabel* _lead = nullptr;
    QLabel* _noticeLabel = nullptr;
    QLabel* _followingNote = nullptr;
    QLabel* _attention = nullptr;
    QWidget* _modules = nullptr;
    QPushButton* _backToAccount = nullptr;
    QWidget* _unavailable = nullptr;
    QLabel* _availabilityMessage = nullptr;
    QLabel* _availabilityNote = nullptr;
    QPushButton* _openConnection = nullptr;
    QWidget* _form = nullptr;
    QWidget* _passwordBox = nullptr;
    QLineEdit* _password = nullptr;
    QCheckBox* _consentBox = nullptr;
    QPushButton* _submit = nullptr;
    QLabel* _errorLabel = nullptr;
    QPushButton* _refresh = nullptr;
    ui::VelkExpansionTile* _details = nullptr;
    QLabel* _detailsLine = nullptr;
};

} // namespace velk::app
