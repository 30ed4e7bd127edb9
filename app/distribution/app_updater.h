#pragma once

#include "app/distribution/update_feed.h"
#include "workspace/core/models/json.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/http_client.h"
#include "workspace/core/platform/service_origin.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <memory>
#include <optional>
#include <stdexcept>

namespace velk::platform {
class UrlOpener;
} // namespace velk::platform

namespace velk::app {

// Version and build number of the running program.
struct PackageVersion {
    QString version;
    QString buildNumber;
    // The values this program was built with.
    static PackageVersion build();
};

// A download asked for in a state that cannot have one, or a kept installer
// that no longer matches its release.
class UpdateStateError : public std::runtime_error {
public:
    explicit UpdateStateError(const QString& reason) : std::runtime_error(reason.toStdString()) {}
    QString reason() const { return QString::fromUtf8(what()); }
};

// Build settings of the updater; tests hand in their own.
struct AppUpdaterSettings {
    platform::ServiceOrigin origin = platform::ServiceOrigin::build();
    FeedKey feedKey = FeedKey::build();
    PackageVersion package = PackageVersion::build();
    // The feed's key for this program: the desktop build installs from the
    // browser download like the "mac" entry describes.
    QString platformKey = QStringLiteral("mac");
    QString betaStoreHost;
    QString betaStorePath;
};

// What the updater needs from the program; all of it outlives the updater.
struct AppUpdaterEnvironment {
    platform::Clock& clock;
    platform::TimerFactory& timers;
    platform::UrlOpener& urlOpener;
    // The application-support folder; the updater keeps its files in "updates" below it.
    QString applicationSupportFolder;
};

// The program's one updater: fetches the signed update feed, keeps the verified
// release that is newer than the running build, stores the verified feed as
// "checked-release.json" and opens the release for installation.
class AppUpdater : public QObject {
    Q_OBJECT
public:
    enum class Status { idle, checking, current, available, offline, downloading, verifying, ready, error };
    Q_ENUM(Status)

    static constexpr qint64 checkIntervalMs = 900'000;
    static constexpr qint64 checkTimeoutMs = 12'000;
    static constexpr qint64 feedReplyBytes = 100'000;
    static constexpr qint64 downloadHeadTimeoutMs = 20'000;
    static constexpr qint64 downloadChunkTimeoutMs = 30'000;
    static constexpr qint64 progressIntervalMs = 100;

    // `client` defaults to the program's HTTP client; the updater owns it and
    // sends it nothing but the feed and download requests.
    AppUpdater(AppUpdaterEnvironment environment, AppUpdaterSettings settings = {},
               std::unique_ptr<platform::HttpClient> client = nullptr, QObject* parent = nullptr);
    ~AppUpdater() override;

    QString installedVersion() const { return _installedVersion; }
    QString platformKey() const { return _platform; }
    QString message() const { return _message; }
    Status status() const { return _status; }
    qint64 installedBuild() const { return _installedBuild; }
    qint64 receivedBytes() const { return _receivedBytes; }
    qint64 revision() const { return _revision; }
    const std::optional<Json>& release() const { return _release; }
    bool hasRelease() const { return _release.has_value(); }
    // Path of the verified local installer, when one is kept.
    const std::optional<QString>& installer() const { return _installer; }
    // Wall-clock start (ms since 1970) of the last check attempt.
    std::optional<qint64> lastCheck() const { return _lastCheck; }
    bool isDisposed() const { return _disposed; }
    bool isBusy() const { return _busy; }
    // Received bytes as a fraction of the release's size; none without a size.
    // Not clamped.
    std::optional<double> progress() const;
    const platform::ServiceOrigin& origin() const { return _settings.origin; }
    // The link opener the updater installs with; the pages open a verified local installer with it.
    platform::UrlOpener& urlOpener() const { return _urlOpener; }
    QString updatesFolder() const;
    // True for platform keys whose installer is downloaded and opened as a local
    // file; the others ("mac", "ios", "android…") open the release link itself.
    bool installsFromLocalFile() const;

    // Reads the installed version, adopts the stored verified feed, runs a forced
    // check and arms the periodic check. Never fails.
    QCoro::Task<void> start();
    // One feed check; never fails. Unforced checks do nothing within 900 s of the
    // last attempt.
    QCoro::Task<void> check(bool force = false);
    // Downloads and verifies the release's installer file (platforms that install
    // from a local file); returns its path. Throws UpdateStateError,
    // UpdateFeedError or platform::HttpError.
    QCoro::Task<QString> download();
    // The kept installer's link after checking its size and digest again.
    // Throws UpdateStateError.
    QCoro::Task<QUrl> verifiedInstallerUri();
    // Opens the held release for installation; never fails, a failure becomes
    // the message.
    QCoro::Task<void> openAppUpdate();
    // Ends the timer and the client; running work finishes without notifying.
    void dispose();

Q_SIGNALS:
    void changed();

private:
    void notify();
    void setStatus(Status status);
    void ensureUpdatesFolder() const;
    void adoptStoredFeed();
    void storeEnvelope(const Json& envelope) const;
    QCoro::Task<QString> fileDigest(const QString& path) const;
    QCoro::Task<void> runCheck();
    QCoro::Task<QString> runDownload(QString target, QString partial, qint64 size, QUrl link);
    QString checkFailureMessage() const;
    QString storedFeedPath() const;

    platform::Clock& _clock;
    platform::TimerFactory& _timers;
    platform::UrlOpener& _urlOpener;
    QString _applicationSupportFolder;
    AppUpdaterSettings _settings;
    // Shared with running requests so that a reply in flight never outlives it.
    std::shared_ptr<platform::HttpClient> _client;

    QString _installedVersion;
    QString _platform;
    QString _message;
    Status _status = Status::idle;
    qint64 _installedBuild = 0;
    qint64 _receivedBytes = 0;
    qint64 _revision = 0;
    std::optional<Json> _release;
    std::optional<QString> _installer;
    std::optional<qint64> _lastCheck;
    qint64 _lastCheckElapsed = 0;
    bool _disposed = false;
    bool _busy = false;
    std::unique_ptr<platform::Timer> _timer;
};

// Status texts as the feed's documents name them ("idle", "checking", ...).
QString statusText(AppUpdater::Status status);

} // namespace velk::app
