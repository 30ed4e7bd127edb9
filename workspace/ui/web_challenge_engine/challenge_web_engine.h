#pragma once

#include "workspace/core/platform/clock.h"
#include "workspace/ui/web_challenge/challenge_web_view.h"

#include <QPointer>
#include <QWebEnginePage>

#include <QCoroTask>

#include <memory>

class QWebChannel;
class QWebEngineProfile;
class QWebEngineView;

namespace velk::ui {

// How long the verification page may take until its request is under way.
inline constexpr int challengeStartLimitMs = 15'000;

// The script channel the verification page posts its token on.
inline const QString challengeChannelName = QStringLiteral("VelkCaptcha");

// Opens the verification page in Qt WebEngine, in a profile of its own that
// keeps nothing on disk: every permission request of the page is denied;
// script dialogs, file choosers, new windows, downloads, full screen and
// file URLs are refused; only navigations that the rules allow happen; and
// the page's "VelkCaptcha" channel hands a message to onToken only while the
// main frame shows the verification page and the message passes the token
// rule. Nothing the page posts or writes to its console is logged. Every load
// failure and every end of the web content process reaches onFailure.
// Fails when the request is not under way within `startLimitMs`.
QCoro::Task<std::unique_ptr<ChallengeWebView>> openChallengeWebView(ChallengeRules rules, ChallengeEvents events,
                                                                     platform::TimerFactory& timers,
                                                                     int startLimitMs = challengeStartLimitMs);

// openChallengeWebView bound to the timers, as forms and ChallengeEngineScope
// take it. `timers` must outlive the engine.
ChallengeEngine webEngineChallengeEngine(platform::TimerFactory& timers);

namespace detail {

// The page's end of the script channel.
class ChallengeChannelObject final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

public Q_SLOTS:
    void postMessage(const QString& message) { Q_EMIT messageArrived(message); }

Q_SIGNALS:
    void messageArrived(const QString& message);
};

// The web page with the navigation rule and without any prompt.
class ChallengePage final : public QWebEnginePage {
    Q_OBJECT
public:
    ChallengePage(std::function<bool(const QUrl&, bool)> navigation, QWebEngineProfile* profile,
                  QObject* parent = nullptr);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    void javaScriptAlert(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptPrompt(const QUrl& securityOrigin, const QString& msg, const QString& defaultValue,
                          QString* result) override;
    QStringList chooseFiles(FileSelectionMode mode, const QStringList& oldFiles,
                            const QStringList& acceptedMimeTypes) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                  const QString& sourceID) override;

private:
    std::function<bool(const QUrl&, bool)> _navigation;
};

} // namespace detail

// The verification page in a WebEngine view, with its own off-the-record
// profile (nothing of it is kept on disk).
class WebEngineChallengeView final : public ChallengeWebView {
    Q_OBJECT
public:
    WebEngineChallengeView(ChallengeRules rules, ChallengeEvents events, QWidget* parent = nullptr);
    ~WebEngineChallengeView() override;

    QUrl currentUrl() const override;
    QWebEnginePage* page() const;
    QWebEngineProfile* profile() const { return _profile; }
    QWebEngineView* webView() const { return _view; }

    // Requests the verification page with a plain GET.
    void load();

Q_SIGNALS:
    // The request of the page is under way (or already failed).
    void requestStarted();
    // Every message of the channel, accepted or not.
    void messageReceived(const QString& message);

private:
    void received(const QString& message);

    ChallengeRules _rules;
    ChallengeEvents _events;
    QWebEngineProfile* _profile;
    detail::ChallengePage* _page;
    QWebEngineView* _view;
    QWebChannel* _channel;
    detail::ChallengeChannelObject* _channelObject;
    bool _started = false;
};

} // namespace velk::ui
