/*
 * Runs a verification page in a Qt WebEngine view with its own in-memory profile and passes its
 * tokens and failures to the form's callbacks. A script injected into the page offers a post
 * function whose messages cross a web channel to the view, which checks them against the form's
 * rules before reporting a token. Page requests for permissions, files, dialogs, downloads or
 * windows are refused. Opening is a coroutine: it starts the load, waits for the first loading
 * report or a time limit, and then hands over the view or throws.
 */
#include "workspace/ui/web_challenge_engine/challenge_web_engine.h"

#include <QFile>
#include <QWebEngineDownloadRequest>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineQuotaRequest>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <QCoroSignal>

namespace velk::ui {

namespace {

// Installs window.VelkCaptcha.postMessage at once and forwards what the page
// posts before the channel is connected, in order.
QString channelShim()
{
    // Qt ships the channel's client library as a resource. It goes ahead of the shim, which calls
    // its QWebChannel constructor.
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QString library;
    if (file.open(QIODevice::ReadOnly)) {
        library = QString::fromUtf8(file.readAll());
    }
    const QString name = challengeChannelName;
    // Messages posted before the connection wait in the queue. If the page posts "a" and "b"
    // early, the connect callback sets the target and then sends "a" and "b"; a later "c" goes
    // straight through. Messages are turned into text first, and the frozen object keeps page
    // scripts from swapping its post function.
    return library + QStringLiteral("\n(function () {\n"
                                    "  var queue = [];\n"
                                    "  var target = null;\n"
                                    "  window.")
        + name
        + QStringLiteral(" = Object.freeze({ postMessage: function (message) {\n"
                         "    var text = String(message);\n"
                         "    if (target) { target.postMessage(text); } else { queue.push(text); }\n"
                         "  } });\n"
                         "  new QWebChannel(qt.webChannelTransport, function (channel) {\n"
                         "    target = channel.objects.")
        + name
        + QStringLiteral(";\n"
                         "    queue.forEach(function (text) { target.postMessage(text); });\n"
                         "    queue = [];\n"
                         "  });\n"
                         "})();\n");
}

QString domainName(QWebEngineLoadingInfo::ErrorDomain domain)
{
    switch (domain) {
    case QWebEngineLoadingInfo::NoErrorDomain: return QStringLiteral("NoErrorDomain");
    case QWebEngineLoadingInfo::InternalErrorDomain: return QStringLiteral("InternalErrorDomain");
    case QWebEngineLoadingInfo::ConnectionErrorDomain: return QStringLiteral("ConnectionErrorDomain");
    case QWebEngineLoadingInfo::CertificateErrorDomain: return QStringLiteral("CertificateErrorDomain");
    case QWebEngineLoadingInfo::HttpErrorDomain: return QStringLiteral("HttpErrorDomain");
    case QWebEngineLoadingInfo::FtpErrorDomain: return QStringLiteral("FtpErrorDomain");
    case QWebEngineLoadingInfo::DnsErrorDomain: return QStringLiteral("DnsErrorDomain");
    case QWebEngineLoadingInfo::HttpStatusCodeDomain: return QStringLiteral("HttpStatusCodeDomain");
    }
    // Reached for a value outside the list; the failure's type then holds an empty text rather
    // than being absent.
    return QString();
}

QString terminationName(QWebEnginePage::RenderProcessTerminationStatus status)
{
    switch (status) {
    case QWebEnginePage::NormalTerminationStatus: return QStringLiteral("NormalTerminationStatus");
    case QWebEnginePage::AbnormalTerminationStatus: return QStringLiteral("AbnormalTerminationStatus");
    case QWebEnginePage::CrashedTerminationStatus: return QStringLiteral("CrashedTerminationStatus");
    case QWebEnginePage::KilledTerminationStatus: return QStringLiteral("KilledTerminationStatus");
    }
    return QString();
}

// Settles once: the request is under way, or the limit ran out.
class StartWatch final : public QObject {
    Q_OBJECT
public:
    bool settled = false;
    bool started = false;

    // The first call wins: if the load starts and the limit fires afterwards, the result stays a
    // success. Both fields are set before the signal, because the waiting coroutine reads them
    // once it resumes.
    void settle(bool success)
    {
        if (settled) {
            return;
        }
        settled = true;
        started = success;
        Q_EMIT done();
    }

Q_SIGNALS:
    void done();
};

} // namespace

namespace detail {

ChallengePage::ChallengePage(std::function<bool(const QUrl&, bool)> navigation, QWebEngineProfile* profile,
                             QObject* parent)
    : QWebEnginePage(profile, parent), _navigation(std::move(navigation))
{
    // Camera, microphone, location and the like: refused without asking.
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl& origin, QWebEnginePage::Feature feature) {
                setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
            });
    connect(this, &QWebEnginePage::fullScreenRequested, this,
            [](QWebEngineFullScreenRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
            [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
            [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::quotaRequested, this, [](QWebEngineQuotaRequest request) { request.reject(); });
}

// Asked before a navigation goes ahead, for the main frame and subframes alike. The file check
// comes first, so a form's rule cannot permit a local file, and an empty rule refuses every
// address.
bool ChallengePage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame)
{
    // No frame of the page may read the device's files, whatever a form's rule says.
    if (url.isLocalFile() || url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) == 0) {
        return false;
    }
    return _navigation && _navigation(url, isMainFrame);
}

// Covers links that ask for a new window as well as scripts; with no page returned, the request
// comes to nothing.
QWebEnginePage* ChallengePage::createWindow(WebWindowType)
{
    return nullptr;
}

// Script dialogs do not open: an alert returns at once, while confirm and prompt below answer as
// if cancelled, so the page's script is not held up by a modal window.
void ChallengePage::javaScriptAlert(const QUrl&, const QString&) {}

bool ChallengePage::javaScriptConfirm(const QUrl&, const QString&)
{
    return false;
}

bool ChallengePage::javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*)
{
    return false;
}

// An empty list tells the engine that no file was chosen.
QStringList ChallengePage::chooseFiles(FileSelectionMode, const QStringList&, const QStringList&)
{
    return {};
}

// The page's console may carry what it posts; it is never written anywhere.
void ChallengePage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) {}

} // namespace detail

// Sets up the profile, page, script, channel and visible view, in that order, but loads nothing.
// This lets the opener connect to the view and arm its limit before the request begins.
WebEngineChallengeView::WebEngineChallengeView(ChallengeRules rules, ChallengeEvents events, QWidget* parent)
    : ChallengeWebView(parent), _rules(std::move(rules)), _events(std::move(events))
{
    setObjectName(QStringLiteral("challenge-web-view"));
    // Each view has its own profile, so cookies and cache are not shared between attempts and
    // vanish with the view.
    _profile = new QWebEngineProfile(this); // off the record: no name, no storage
    _profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    _profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    _profile->setSpellCheckEnabled(false);
    connect(_profile, &QWebEngineProfile::downloadRequested, this,
            [](QWebEngineDownloadRequest* download) { download->cancel(); });
    // The rule is copied, not moved: the view keeps the full set of rules for loading and for
    // checking messages.
    _page = new detail::ChallengePage(_rules.navigation, _profile, this);
    QWebEngineSettings* settings = _page->settings();
    // Scripting stays on because the injected shim and the channel depend on it; the settings
    // after it narrow what scripts and content can do.
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
    settings->setAttribute(QWebEngineSettings::AllowWindowActivationFromJavaScript, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    settings->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
    settings->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    settings->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);

    QWebEngineScript shim;
    shim.setName(QStringLiteral("velk-captcha-channel"));
    // The shim must exist before the page's own scripts run, or an early post would find no
    // function to call.
    shim.setInjectionPoint(QWebEngineScript::DocumentCreation);
    // Page scripts live in the main world, so the shim has to be there to be visible to them. The
    // channel is attached to the same world below, which is where the shim looks for its
    // transport.
    shim.setWorldId(QWebEngineScript::MainWorld);
    shim.setRunsOnSubFrames(false);
    shim.setSourceCode(channelShim());
    _page->scripts().insert(shim);

    _channelObject = new detail::ChallengeChannelObject(this);
    _channel = new QWebChannel(this);
    // The shim looks the object up under this same name, so both sides must use the one constant.
    _channel->registerObject(challengeChannelName, _channelObject);
    _page->setWebChannel(_channel, QWebEngineScript::MainWorld);
    connect(_channelObject, &detail::ChallengeChannelObject::messageArrived, this, &WebEngineChallengeView::received);

    connect(_page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        // The first report of any kind counts as started. A load that fails afterwards, or in that
        // very report, reaches the form through its failure callback and not as an exception from
        // the opener.
        if (!_started) {
            _started = true;
            Q_EMIT requestStarted();
        }
        if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus && _events.onFailure) {
            _events.onFailure(ChallengeFailure{info.errorCode(), domainName(info.errorDomain()), false});
        }
    });
    connect(_page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                if (_events.onFailure) {
                    // The exit code takes the place of a load error code. A killed process with
                    // exit code 9 arrives as code 9, type "KilledTerminationStatus" and the
                    // terminated flag set.
                    _events.onFailure(ChallengeFailure{exitCode, terminationName(status), true});
                }
            });

    _view = new QWebEngineView(this);
    // The page remains a child of this widget and not of the inner view, so the destructor deletes
    // it separately.
    _view->setPage(_page);
    _view->setContextMenuPolicy(Qt::NoContextMenu);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_view);
}

WebEngineChallengeView::~WebEngineChallengeView()
{
    // The callbacks are dropped first, so nothing that happens during teardown can call into a
    // form that may itself be going away.
    _events = {};
    disconnect(_page, nullptr, this, nullptr);
    // The page must go before its profile.
    _view->setPage(nullptr);
    // Explicit deletion fixes the order. Left to Qt, the children would go in the order they were
    // created, the profile ahead of the page that uses it.
    delete _view;
    delete _page;
    delete _profile;
}

QUrl WebEngineChallengeView::currentUrl() const
{
    return _page->url();
}

QWebEnginePage* WebEngineChallengeView::page() const
{
    return _page;
}

void WebEngineChallengeView::load()
{
    _page->load(_rules.pageUrl);
}

// Every message is announced by signal, but only one that passes both rules reaches the token
// callback. The address is read on arrival, so a message is ignored once the main frame has moved
// off the verification page. A missing rule also blocks it.
void WebEngineChallengeView::received(const QString& message)
{
    Q_EMIT messageReceived(message);
    if (!_rules.verificationPage || !_rules.token || !_rules.verificationPage(currentUrl())
        || !_rules.token(message)) {
        return;
    }
    if (_events.onToken) {
        _events.onToken(message);
    }
}

// The timer factory is held by reference across the wait and must outlive it. The coroutine owns
// the view until it returns, so a timeout destroys the view along with the exception.
QCoro::Task<std::unique_ptr<ChallengeWebView>> openChallengeWebView(ChallengeRules rules, ChallengeEvents events,
                                                                     platform::TimerFactory& timers, int startLimitMs)
{
    auto view = std::make_unique<WebEngineChallengeView>(std::move(rules), std::move(events));
    QPointer<WebEngineChallengeView> guard(view.get());
    StartWatch watch;
    QObject::connect(view.get(), &WebEngineChallengeView::requestStarted, &watch, [&watch] { watch.settle(true); });
    std::unique_ptr<platform::Timer> limit = timers.createTimer(&watch);
    limit->setSingleShot(true);
    QObject::connect(limit.get(), &platform::Timer::timeout, &watch, [&watch] { watch.settle(false); });
    limit->start(startLimitMs);
    view->load();
    // Loading may report its start before load() returns. Waiting for a signal that has already
    // fired would never end, so the flag is checked first.
    if (!watch.settled) {
        auto settled = qCoro(&watch, &StartWatch::done);
        co_await std::move(settled);
    }
    limit->stop();
    if (!watch.started || !guard) {
        throw std::runtime_error("the verification page could not be requested");
    }
    co_return std::unique_ptr<ChallengeWebView>(std::move(view));
}

ChallengeEngine webEngineChallengeEngine(platform::TimerFactory& timers)
{
    // Only the address is captured, so the factory must outlive the returned engine and its
    // copies. The lambda is no coroutine itself: it passes everything on to one, so a running open
    // does not depend on the lambda staying alive.
    platform::TimerFactory* source = &timers;
    return [source](ChallengeRules rules, ChallengeEvents events) {
        return openChallengeWebView(std::move(rules), std::move(events), *source);
    };
}

} // namespace velk::ui

#include "challenge_web_engine.moc"

#include "moc_challenge_web_engine.cpp"
