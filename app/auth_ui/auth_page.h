#pragma once

#include "app/auth/auth_controller.h"
#include "app/auth/shipped_config.h"
#include "app/auth_ui/challenge_web_view.h"
#include "app/auth_ui/credential_autofill.h"
#include "app/auth_ui/security_challenge.h"
#include "workspace/core/models/json.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/lifecycle.h"

#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QToolButton;
class QAction;
class QHBoxLayout;
class QVBoxLayout;

namespace velk::ui {
class GlassCard;
}

namespace velk::app {


// What the sign-in page needs besides the controller; handed down by the gate.
struct AuthPageServices {
    // Opens the verification page of the security check.
    ChallengeOpener challengeOpener;
    // The application's lifecycle, for the security check; may be null.
    platform::AppLifecycle* lifecycle = nullptr;
    // Timers for the page's transient message; must be set.
    platform::TimerFactory* timers = nullptr;
    // The platform's credential autofill; none: no autofill.
    std::shared_ptr<CredentialAutofill> autofill;
    // Builds the offline sample workspace from the sample configuration, with
    // the action that leaves it. Without one the page offers no sample.
    std::function<QWidget*(const Json& config, std::function<void()> exit, QWidget* parent)> sampleWorkspace;
    // Builds the privacy policy page pushed on the page stack.
    std::function<QWidget*(QWidget* parent)> privacyPolicy;
    // The shipped sample configuration.
    QString sampleConfigPath = mobileConfigResource;
};

// The text of the welcome panel beside the card on wide windows.
class AuthWelcome final : public QWidget {
    Q_OBJECT
public:
    explicit AuthWelcome(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The account app's sign-in screen: one card that signs in, creates an
// account, resends the verification e-mail, asks for a recovery e-mail or
// offers a reconnect when the saved session cannot be checked; beside it, on
// wide windows, the welcome panel. Every rule about the input's acceptance and
// every sentence about the outcome is the controller's; the page checks only
// the visible fields before it hands them over, and empties the password and
// asks for a fresh security check after every attempt.
class AuthPage final : public QWidget {
    Q_OBJECT
public:
    enum class Mode { reconnect, verification, recovery, createAccount, signIn };

    static constexpr int wideMinWidth = 1080;
    static constexpr int wideMinHeight = 650;
    static constexpr int bodyMaxWidth = 1180;
    static constexpr int wideCardWidth = 480;
    static constexpr int narrowCardMaxWidth = 500;
    static constexpr int sampleMessageMs = 4000;
    static inline const QString sampleFailedMessage =
        QStringLiteral("Sample assets could not load. Please try again.");
    static inline const QString offlineMessage = QStringLiteral("Secure sign-in needs an internet connection.");

    // `controller` and the services' pointees must outlive the page.
    AuthPage(AuthController& controller, AuthPageServices services, QWidget* parent = nullptr);
    ~AuthPage() override;

    Mode mode() const;
    bool wide() const { return _wide; }
    QString token() const { return _token; }
    int challengeGeneration() const { return _challengeGeneration; }
    bool openingSample() const { return _openingSample; }
    const std::optional<Json>& sampleConfig() const { return _sampleConfig; }

    // The parts tests and tools look at.
    QLabel* titleLabel() const { return _title; }
    QLabel* subtitleLabel() const { return _subtitle; }
    QLabel* messageLabel() const { return _message; }
    QLineEdit* nameField() const { return _name; }
    QLineEdit* emailField() const { return _email; }
    QLineEdit* passwordField() const { return _password; }
    QAction* passwordToggle() const { return _passwordToggle; }
    // The sentence under a field, "" when none.
    QString fieldError(const QLineEdit* field) const;
    QPushButton* mainButton() const { return _main; }
    QWidget* mainProgress() const { return _mainProgress; }
    QPushButton* signOutButton() const { return _signOut; }
    QToolButton* refreshChallengeButton() const { return _refreshChallenge; }
    SecurityChallenge* challenge() const { return _challenge; }
    QLabel* offlineLabel() const { return _offline; }
    QPushButton* retryConnectionButton() const { return _retryConnection; }
    QPushButton* forgotLink() const { return _forgot; }
    QPushButton* switchLink() const { return _switch; }
    QPushButton* backLink() const { return _back; }
    QPushButton* privacyButton() const { return _privacy; }
    QPushButton* sampleButton() const { return _sample; }
    QLabel* sampleMessageLabel() const { return _sampleMessage; }
    QWidget* welcomePanel() const { return _welcome; }
    ui::GlassCard* card() const { return _card; }
    QWidget* sampleView() const { return _sampleView; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildTopBar();
    QWidget* buildCard();
    QWidget* fieldRow(const QString& label, QLineEdit* field, QLabel** error);
    void refresh();
    void updateLayout();
    void updateChallenge(bool wanted);
    void receiveToken(const QString& token);
    void resetChallenge();
    bool validate();
    QLabel* errorLabel(const QLineEdit* field) const;
    void clearFieldErrors();
    void setFieldError(QLineEdit* field, const QString& text);
    bool shown() const;
    void dropFocus();
    void backToSignIn();
    void forgotPassword();
    void switchSignUp();
    // Another form on the same card: nothing typed or checked for the old one carries over.
    void restartForm();
    void openPrivacyPolicy();
    void showSample(const Json& config);
    void closeSample();
    void showSampleMessage();
    QCoro::Task<void> submit();
    QCoro::Task<void> openSample();
    QCoro::Task<void> runInitialize();

    QPointer<AuthController> _controller;
    AuthPageServices _services;

    bool _signUp = false;
    bool _recovery = false;
    bool _obscurePassword = true;
    QString _token;
    std::optional<Json> _sampleConfig;
    bool _openingSample = false;
    int _challengeGeneration = 0;
    bool _wide = false;
    QString _shownMessage;

    QStackedLayout* _pages = nullptr;
    QWidget* _signInView = nullptr;
    QWidget* _sampleView = nullptr;
    QScrollArea* _scroll = nullptr;
    QHBoxLayout* _row = nullptr;
    QWidget* _welcome = nullptr;
    ui::GlassCard* _card = nullptr;
    QLabel* _title = nullptr;
    QLabel* _subtitle = nullptr;
    QLabel* _message = nullptr;
    QWidget* _reconnect = nullptr;
    QPushButton* _retrySecure = nullptr;
    QPushButton* _signOut = nullptr;
    QWidget* _nameRow = nullptr;
    QWidget* _emailRow = nullptr;
    QWidget* _passwordRow = nullptr;
    QLineEdit* _name = nullptr;
    QLineEdit* _email = nullptr;
    QLineEdit* _password = nullptr;
    QLabel* _nameError = nullptr;
    QLabel* _emailError = nullptr;
    QLabel* _passwordError = nullptr;
    QAction* _passwordToggle = nullptr;
    QWidget* _securityRow = nullptr;
    QToolButton* _refreshChallenge = nullptr;
    QVBoxLayout* _challengeSlot = nullptr;
    QPointer<SecurityChallenge> _challenge;
    QWidget* _offlineBox = nullptr;
    QLabel* _offline = nullptr;
    QPushButton* _retryConnection = nullptr;
    QPushButton* _main = nullptr;
    QWidget* _mainProgress = nullptr;
    QPushButton* _forgot = nullptr;
    QPushButton* _switch = nullptr;
    QPushButton* _back = nullptr;
    QPushButton* _privacy = nullptr;
    QPushButton* _sample = nullptr;
    QLabel* _sampleMessage = nullptr;
    std::unique_ptr<platform::Timer> _sampleMessageTimer;
};

} // namespace velk::app
