#pragma once

// The workspace's own sign-in page for a store whose session ended: sign in,
// create an account or ask for a password-reset link through the store's
// service client, with the service's security check when it asks for one.

#include "workspace/core/models/json.h"

#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <QCoroTask>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QAction;

namespace velk::platform {
class Clock;
class TimerFactory;
} // namespace velk::platform

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

class Eyebrow;
class IconGlyph;
class KeyedSlot;
class OnboardingScene;
class SecurityChallenge;
class Spinner;
class TonedText;

struct AuthPageOptions {
    // Drive the welcome scene's animation; the system's when none. They must
    // outlive the page.
    const platform::Clock* clock = nullptr;
    platform::TimerFactory* timers = nullptr;
};

// The whole trimmed text is one address: text, "@", text, ".", text, without
// spaces or a second "@".
bool validSignInEmail(const QString& text);

class AuthPage final : public QWidget {
    Q_OBJECT
public:
    static constexpr int wideMinWidth = 980;
    static constexpr int wideMinHeight = 600;
    static constexpr int wideRowMaxWidth = 1120;
    static constexpr int formColumnWidth = 470;
    static constexpr int narrowMaxWidth = 500;

    static inline const QString settingsPath = QStringLiteral("/api/mobile/auth-settings");
    static inline const QString signInPath = QStringLiteral("/api/auth/sign-in/email");
    static inline const QString signUpPath = QStringLiteral("/api/auth/sign-up/email");
    static inline const QString resetPath = QStringLiteral("/api/auth/request-password-reset");
    static inline const QString resetPagePath = QStringLiteral("/reset-password");
    static inline const QString offlineMessage = QStringLiteral("Connect to the internet to prepare secure sign-in.");
    static inline const QString verifyFirstMessage = QStringLiteral("Complete the security verification below.");
    static inline const QString noSessionMessage =
        QStringLiteral("Your account is ready. Please verify your email, then sign in.");

    explicit AuthPage(workspace::VelkStore& store, AuthPageOptions options = {}, QWidget* parent = nullptr);
    ~AuthPage() override;

    // Sign-in, unless one of these.
    bool signUp() const { return _signUp; }
    bool reset() const { return _reset; }
    bool sent() const { return _sent; }
    bool busy() const { return _busy; }
    std::optional<QString> message() const { return _message; }
    // Held in memory only, until the next submission or mode switch.
    QString token() const { return _token; }
    quint64 challengeGeneration() const { return _generation; }
    const std::optional<Json>& settings() const { return _settings; }
    bool verificationRequired() const;
    bool wide() const { return _wide; }

    QToolButton* backButton() const { return _back; }
    QLabel* titleLabel() const { return _title; }
    QToolButton* appearanceButton() const { return _appearance; }
    QWidget* welcomeColumn() const { return _welcome; }
    QWidget* formColumn() const { return _formColumn; }
    OnboardingScene* scene() const { return _scene; }
    QWidget* pills() const { return _pills; }
    QString eyebrowText() const;
    QLabel* headlineLabel() const { return _headline; }
    QLabel* bodyLabel() const { return _body; }
    QPushButton* returnButton() const { return _return; }
    QWidget* formCard() const { return _card; }
    QLineEdit* nameField() const { return _name; }
    QLineEdit* emailField() const { return _email; }
    QLineEdit* passwordField() const { return _password; }
    QAction* passwordToggle() const { return _passwordToggle; }
    QLabel* passwordHint() const { return _passwordHint; }
    QPushButton* forgotButton() const { return _forgot; }
    // The verification box of the current generation, when one is shown.
    SecurityChallenge* challenge() const;
    TonedText* messageText() const { return _messageText; }
    QPushButton* primaryButton() const { return _primary; }
    Spinner* spinner() const { return _spinner; }
    QPushButton* modeButton() const { return _modeButton; }
    // The field's validation sentence, empty when it passed or was not checked.
    QString fieldError(const QLineEdit* field) const;

    // Runs the primary action (the buttons and the done keys call it).
    QCoro::Task<void> submit();

Q_SIGNALS:
    // The page wants to close: true after a sign-in, no value for back.
    void closeRequested(const QVariant& result);
    // Something the page shows changed.
    void stateChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildTitleBar();
    QWidget* buildWelcome(const AuthPageOptions& options);
    QWidget* buildFormColumn();
    QWidget* buildFormCard();
    QWidget* fieldRow(const QString& caption, QLineEdit* field, TonedText** error, QWidget* parent);
    QCoro::Task<void> loadSettings();
    bool validate();
    void setFieldError(QLineEdit* field, const QString& sentence);
    void updateLayout();
    void followStore();
    void refresh();
    void switchMode();
    void forgotPassword();
    void returnToSignIn();

    QPointer<workspace::VelkStore> _store;

    bool _signUp = false;
    bool _reset = false;
    bool _sent = false;
    bool _busy = false;
    bool _passwordHidden = true;
    std::optional<QString> _message;
    QString _token;
    quint64 _generation = 0;
    std::optional<Json> _settings;
    bool _wide = false;
    bool _laidOut = false;
    std::optional<bool> _shownDark;

    QToolButton* _back;
    QLabel* _title;
    QToolButton* _appearance;
    QWidget* _bodyArea;
    QWidget* _row;
    QScrollArea* _welcome;
    OnboardingScene* _scene = nullptr;
    QScrollArea* _formColumn;
    QLabel* _logo;
    QWidget* _pills;
    Eyebrow* _eyebrow;
    QLabel* _headline;
    QLabel* _body;
    QPushButton* _return;
    QWidget* _card;
    QWidget* _nameRow;
    QLineEdit* _name;
    TonedText* _nameError;
    QLineEdit* _email;
    TonedText* _emailError;
    QWidget* _passwordRow;
    QLineEdit* _password;
    QAction* _passwordToggle;
    QLabel* _passwordHint;
    TonedText* _passwordError;
    QPushButton* _forgot;
    KeyedSlot* _challengeSlot;
    QWidget* _messageRow;
    TonedText* _messageText;
    QPushButton* _primary;
    Spinner* _spinner;
    QPushButton* _modeButton;
    IconGlyph* _assuranceIcon;
};

// Pushes the sign-in page for the store on the navigator above `context` and
// completes when it closes: true after a sign-in, no value when the member
// left it another way (or there is no navigator).
QCoro::Task<std::optional<bool>> showVelkSignIn(const QWidget* context, workspace::VelkStore& store,
                                                AuthPageOptions options = {});

} // namespace velk::ui
