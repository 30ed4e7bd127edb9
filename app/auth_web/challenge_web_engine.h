#pragma once

#include "app/auth/challenge_rules.h"
#include "app/auth_ui/challenge_web_view.h"
#include "workspace/core/platform/clock.h"

#include <QPointer>
#include <QWebEnginePage>

#include <QCoroTask>

#include <memory>

class QWebChannel;
class QWebEngineProfile;
class QWebEngineView;

namespace velk::app {

// How long the verification page may take until its request is under way.
inline constexpr int challengeStartLimitMs = 15'000;

// Opens the verification page in Qt WebEngine: every permission request of the
// page is denied, script dialogs and file choosers are refused, only
// navigations that allowedChallengeNavigation allows happen, and the page's
// "VelkCaptcha" channel hands a message to onToken only while the page is
// exactly the verification page and the message is a valid token. Every load
// failure and every end of the web content process reaches onFailure.
// Fails when the request is not under way within `startLimitMs`.
QCoro::Task<std::unique_ptr<ChallengeWebView>> openChallengeWebView(ChallengeEvents events,
                                                                     platform::TimerFactory& timers,
                                                                     ChallengeSites sites = {},
                                                                     int startLimitMs = challengeStartLimitMs);

// openChallengeWebView bound to the timers and sites, as the sign-in card
// takes it. `timers` must outlive the opener.
ChallengeOpener webEngineChallengeOpener(platform::TimerFactory& timers, ChallengeSites sites = {});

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
    ChallengePage(ChallengeSites sites, QWebEngineProfile* profile, QObject* parent = nullptr);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    void javaScriptAlert(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptPrompt(const QUrl& securityOrigin, const QString& msg, const QString& defaultValue,
                          QString* result) override;
    QStringList chooseFiles(FileSelectionMode mode, const QStringList& oldFiles,
                            const QStringList& acceptedMimeTypes) override;

private:
    ChallengeSites _sites;
};

} // namespace detail

// The verification page in a WebEngine view, with its own off-the-record
// profile (nothing of it is kept on disk).
class WebEngineChallengeView final : public ChallengeWebView {
    Q_OBJECT
public:
    WebEngineChallengeView(ChallengeEvents events, ChallengeSites sites, QWidget* parent = nullptr);
    ~WebEngineChallengeView() override;

    QUrl currentUrl() const override;
    QWebEnginePage* page() const;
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

    ChallengeEvents _events;
    ChallengeSites _sites;
    QWebEngineProfile* _profile;
    detail::ChallengePage* _page;
    QWebEngineView* _view;
    QWebChannel* _channel;
    detail::ChallengeChannelObject* _channelObject;
    bool _started = false;
};

} // namespace velk::app
