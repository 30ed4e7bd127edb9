#pragma once

#include "app/auth_ui/challenge_web_view.h"
#include "workspace/core/platform/lifecycle.h"

#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace velk::app {

// What the challenge shows instead of the page when it failed: the sentence,
// an optional technical detail and "Retry verification".
class ChallengeErrorView final : public QWidget {
    Q_OBJECT
public:
    ChallengeErrorView(const QString& message, const std::optional<QString>& detail, std::function<void()> onRetry,
                       QWidget* parent = nullptr);

    QLabel* messageLabel() const { return _message; }
    QLabel* detailLabel() const { return _detail; } // null without a detail
    QPushButton* retryButton() const { return _retry; }

private:
    QLabel* _message;
    QLabel* _detail = nullptr;
    QPushButton* _retry;
};

// The sign-in card's security check: the service's verification page in a web
// view that hands every accepted token to the card. A crashed web process is
// reloaded silently up to twice in a row (in the background only once the app
// is back); any other failure is shown with a retry button. Every failure
// first withdraws the token, so the card cannot submit a stale one.
//
// Each load is an attempt; callbacks and late results of an older attempt are
// ignored. The card replaces the whole view whenever it wants a fresh page.
class SecurityChallenge final : public QWidget {
    Q_OBJECT
public:
    static inline const QString couldNotStart = QStringLiteral("Security verification could not start. Please retry.");
    static inline const QString stoppedUnexpectedly =
        QStringLiteral("Security verification stopped unexpectedly. Please retry.");
    static inline const QString couldNotLoad =
        QStringLiteral("Security verification could not load. Check your connection and retry.");
    static constexpr int maxAutoReloads = 2;
    static constexpr int pageHeight = 96;

    using TokenCallback = std::function<void(const QString& token)>;

    // `lifecycle` may be null (always in the foreground); it must outlive the view.
    SecurityChallenge(ChallengeOpener opener, platform::AppLifecycle* lifecycle, TokenCallback onToken,
                      QWidget* parent = nullptr);
    ~SecurityChallenge() override;

    // The web view on screen; null while loading, waiting or failed.
    ChallengeWebView* webView() const { return _view; }
    std::optional<QString> error() const { return _error; }
    std::optional<QString> detail() const { return _detail; }
    quint64 attempt() const { return _attempt; }
    int autoReloads() const { return _autoReloads; }
    bool inBackground() const { return _inBackground; }
    bool reloadOnResume() const { return _reloadOnResume; }
    // The failure view while one is shown, else null.
    ChallengeErrorView* errorView() const { return _errorView; }
    // The progress indicator shown while there is no web view.
    QWidget* progressIndicator() const { return _progress; }

private:
    void initialize();
    QCoro::Task<void> open(quint64 attempt, ChallengeEvents events);
    void failed(const ChallengeFailure& failure);
    void reload();
    void retry();
    void lifecycleChanged(platform::AppLifecycle::State state);
    void rebuild();
    bool current(quint64 attempt) const { return _attempt == attempt; }

    ChallengeOpener _opener;
    QPointer<platform::AppLifecycle> _lifecycle;
    TokenCallback _onToken;

    QPointer<ChallengeWebView> _view;
    std::optional<QString> _error;
    std::optional<QString> _detail;
    quint64 _attempt = 0;
    int _autoReloads = 0;
    bool _inBackground = false;
    bool _reloadOnResume = false;

    QVBoxLayout* _layout;
    QWidget* _box;        // holds the web view or the progress indicator
    QVBoxLayout* _boxLayout;
    QWidget* _progress;
    QPointer<ChallengeErrorView> _errorView;
};

} // namespace velk::app
