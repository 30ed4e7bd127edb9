#pragma once

// The workspace sign-in form's security check: the service's verification page
// in an embedded web view, opened through the browser engine that the program
// hands down the widget tree (ChallengeEngineScope), under the workspace's own
// rules below.

#include "workspace/core/platform/service_origin.h"
#include "workspace/ui/web_challenge/challenge_web_view.h"

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class QPushButton;
class QVBoxLayout;

namespace velk::ui {

class TonedText;

inline const QString verificationPath = QStringLiteral("/mobile-verification");
inline constexpr int maxVerificationTokenLength = 4096;

// The verification page: the address parses, has the service's origin and
// exactly the path "/mobile-verification".
bool isVerificationPage(const QUrl& url, const platform::ServiceOrigin& origin);
// Sub-frames (the captcha provider's) go anywhere; the main frame only to the
// verification page.
bool allowedVerificationNavigation(const QUrl& url, bool mainFrame, const platform::ServiceOrigin& origin);
// At most 4,096 characters and no control character: the token travels as a
// request header, where a line break or another control character could split
// or end it.
bool acceptedVerificationToken(const QString& message);
// The three rules and the page for the service's origin.
ChallengeRules workspaceChallengeRules(const platform::ServiceOrigin& origin);

// A box 90 high with a progress indicator until the page is set up, then the
// page; on a failure the sentence (announced) with "Retry verification". Every
// failure and every retry first withdraws the token (the callback gets "").
// Each set-up is an attempt; events of an older attempt are ignored.
class SecurityChallenge final : public QWidget {
    Q_OBJECT
public:
    static inline const QString couldNotStart = QStringLiteral("Security verification could not start. Please retry.");
    static inline const QString couldNotLoad =
        QStringLiteral("Verification could not load. Check your connection and retry.");
    static constexpr int boxHeight = 90;

    using TokenCallback = std::function<void(const QString& token)>;

    SecurityChallenge(platform::ServiceOrigin origin, TokenCallback onToken, QWidget* parent = nullptr);
    ~SecurityChallenge() override;

    // The web view on screen; null while setting up or failed.
    ChallengeWebView* webView() const { return _view; }
    std::optional<QString> error() const { return _error; }
    quint64 attempt() const { return _attempt; }
    QWidget* box() const { return _box; }
    QWidget* progressIndicator() const { return _progress; }
    TonedText* errorText() const { return _errorText; }
    QPushButton* retryButton() const { return _retry; }

private:
    void initialize();
    QCoro::Task<void> open(quint64 attempt, ChallengeEngine engine, ChallengeEvents events);
    void fail(const QString& sentence);
    void retry();
    void rebuild();
    bool current(quint64 attempt) const { return _attempt == attempt; }

    platform::ServiceOrigin _origin;
    TokenCallback _onToken;
    QPointer<ChallengeWebView> _view;
    std::optional<QString> _error;
    quint64 _attempt = 0;

    QWidget* _box;
    QVBoxLayout* _boxLayout;
    QWidget* _progress;
    QWidget* _errorBox;
    TonedText* _errorText;
    QPushButton* _retry;
};

} // namespace velk::ui
