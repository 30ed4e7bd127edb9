/*
 * Fetches a signed update feed, remembers the newest one it verified, and brings the chosen
 * release to the point where the user can install it. start() first adopts the feed kept on disk,
 * then checks over the network and arms a timer for further checks. A check verifies, stores and
 * only then adopts a feed, setting _release, _revision and _status. openAppUpdate() either opens
 * the release link or goes through download() and verifiedInstallerUri() to a local file. The
 * coroutines share these fields, so after a suspension they look at a QPointer to the updater
 * before touching a member.
 */
#include "app/distribution/app_updater.h"

#include "workspace/core/platform/http_client.h"
#include "workspace/core/platform/url_opener.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QtConcurrent>

#include <QCoroFuture>

#ifndef VELK_APP_VERSION
#define VELK_APP_VERSION "0.0.0"
#endif
#ifndef VELK_BUILD_NUMBER
// Without a number from the build the program counts as build 0, and start() then returns before
// its first check and arms no timer.
#define VELK_BUILD_NUMBER "0"
#endif

namespace velk::app {

namespace {

const QString storedFeedName = QStringLiteral("checked-release.json");
const QString partialSuffix = QStringLiteral(".partial");

namespace reason {
// These reasons travel in UpdateStateError. check() swallows its own and shows one of the messages
// below instead, while download() and verifiedInstallerUri() let theirs reach the caller.
const QString checkUnavailable = QStringLiteral("Update check unavailable");
const QString olderFeed = QStringLiteral("An older update feed was refused");
const QString notStored = QStringLiteral("Could not store the verified update feed");
const QString chooseRelease = QStringLiteral("Choose an available desktop or Android update");
const QString sizeMismatch = QStringLiteral("Installer size did not match release");
const QString oversized = QStringLiteral("Download interrupted or oversized");
const QString integrity = QStringLiteral("Installer integrity check failed");
const QString cachedIntegrity = QStringLiteral("Cached installer integrity check failed");
const QString notOpened = QStringLiteral("Could not open installer");
const QString notWritten = QStringLiteral("Could not write the installer file");
} // namespace reason

const QString noReleaseCheckFailed = QStringLiteral("Could not check updates. Try again when connected.");
const QString releaseCheckFailed =
    QStringLiteral("Could not refresh updates. The verified update is still required. Retry when connected.");
const QString downloadFailed =
    QStringLiteral("The update could not be verified. Nothing was installed. Retry the download.");
const QString installerChanged = QStringLiteral("The downloaded update changed. Download it again before installing.");

constexpr QFileDevice::Permissions ownerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions ownerFolder = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// A build number counts only when it is a whole number.
qint64 wholeBuild(const QString& text)
{
    // Eighteen digits fit in a qint64, so toLongLong() cannot overflow. "0042" gives 42, while
    // "4.2", "-1" and an empty text give 0, which start() and check() treat as no usable build.
    static const QRegularExpression digits(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{1,18}")));
    return digits.match(text).hasMatch() ? text.toLongLong() : 0;
}

// The feed envelope within the check's 12 s, head and body together.
QCoro::Task<QByteArray> fetchFeed(std::shared_ptr<platform::HttpClient> client, platform::Clock& clock, QUrl url)
{
    // Head and body share one budget: if the head takes 5,000 ms, the body may take 7,000 ms. The
    // lower bound of 1 keeps a used-up budget from being passed on as zero or a negative time.
    const qint64 started = clock.elapsedMillis();
    platform::HttpRequest request;
    request.url = url;
    const std::unique_ptr<platform::HttpReply> reply = co_await client->send(request, AppUpdater::checkTimeoutMs);
    if (reply->status() != 200) {
        throw UpdateStateError(reason::checkUnavailable);
    }
    const qint64 remaining = std::max<qint64>(1, AppUpdater::checkTimeoutMs - (clock.elapsedMillis() - started));
    co_return co_await reply->readAll(AppUpdater::feedReplyBytes, remaining);
}

// The hash is fed from the open file, so the installer is not loaded into memory as a whole. A
// file that cannot be opened or read gives an empty text instead of an exception.
QString sha256Of(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file)) {
        return {};
    }
    return QString::fromLatin1(hash.result().toHex());
}

// Two releases are the same installer when digest and build agree; other differences, such as the
// link, do not count. If either one is missing the answer is false, so check() also drops the kept
// installer when the feed no longer offers a release.
bool sameInstallerRelease(const std::optional<Json>& before, const std::optional<Json>& after)
{
    return before && after && releaseText(*before, "sha256") == releaseText(*after, "sha256")
        && releaseNumber(*before, "build") == releaseNumber(*after, "build");
}

} // namespace

PackageVersion PackageVersion::build()
{
    return {QStringLiteral(VELK_APP_VERSION), QStringLiteral(VELK_BUILD_NUMBER)};
}

QString statusText(AppUpdater::Status status)
{
    switch (status) {
    case AppUpdater::Status::idle:
        return QStringLiteral("idle");
    case AppUpdater::Status::checking:
        return QStringLiteral("checking");
    case AppUpdater::Status::current:
        return QStringLiteral("current");
    case AppUpdater::Status::available:
        return QStringLiteral("available");
    case AppUpdater::Status::offline:
        return QStringLiteral("offline");
    case AppUpdater::Status::downloading:
        return QStringLiteral("downloading");
    case AppUpdater::Status::verifying:
        return QStringLiteral("verifying");
    case AppUpdater::Status::ready:
        return QStringLiteral("ready");
    case AppUpdater::Status::error:
        return QStringLiteral("error");
    }
    return {};
}

// Nothing runs until start() is called; construction only keeps the references and settings and
// creates a network client if none was handed in.
AppUpdater::AppUpdater(AppUpdaterEnvironment environment, AppUpdaterSettings settings,
                       std::unique_ptr<platform::HttpClient> client, QObject* parent)
    : QObject(parent)
    , _clock(environment.clock)
    , _timers(environment.timers)
    , _urlOpener(environment.urlOpener)
    , _applicationSupportFolder(environment.applicationSupportFolder)
    , _settings(std::move(settings))
    , _client(client ? std::move(client) : std::make_unique<platform::NetworkHttpClient>(environment.timers))
{
}

AppUpdater::~AppUpdater()
{
    // Requests in flight end with the client; their coroutines find the updater gone.
    _timer.reset();
    // Running downloads hold their own share of the client, so letting go of _client alone would
    // not end their requests.
    _client->close();
}

std::optional<double> AppUpdater::progress() const
{
    // With 200 bytes announced and 50 received this gives 0.25. The negated comparison also turns
    // a NaN size into no progress.
    const double bytes = _release ? releaseNumber(*_release, "bytes") : 0.0;
    if (!(bytes > 0)) {
        return std::nullopt;
    }
    return double(_receivedBytes) / bytes;
}

QString AppUpdater::updatesFolder() const
{
    return QDir(_applicationSupportFolder).filePath(QStringLiteral("updates"));
}

bool AppUpdater::installsFromLocalFile() const
{
    // Any key not listed here counts as a local-file platform, including the empty key held before
    // start() has run.
    return !(_platform == QLatin1String("mac") || _platform == QLatin1String("ios")
             || _platform.startsWith(QLatin1String("android")));
}

QString AppUpdater::storedFeedPath() const
{
    return QDir(updatesFolder()).filePath(storedFeedName);
}

void AppUpdater::ensureUpdatesFolder() const
{
    // Must be read before mkpath(), which creates both levels at once. The support folder is
    // narrowed to its owner only when this call created it; one that was already there keeps its
    // permissions, whereas the updates folder is narrowed on each call.
    const bool supportExisted = QFileInfo::exists(_applicationSupportFolder);
    if (!QDir().mkpath(updatesFolder())) {
        throw UpdateStateError(reason::notStored);
    }
    if (!supportExisted) {
        QFile::setPermissions(_applicationSupportFolder, ownerFolder);
    }
    QFile::setPermissions(updatesFolder(), ownerFolder);
}

void AppUpdater::notify()
{
    if (!_disposed) {
        Q_EMIT changed();
    }
}

void AppUpdater::dispose()
{
    // Set first, so that anything set off by the following steps already finds the updater
    // disposed and notify() stays silent.
    _disposed = true;
    _timer.reset();
    _client->close();
    disconnect(this, &AppUpdater::changed, nullptr, nullptr);
}

QString AppUpdater::checkFailureMessage() const
{
    return _release ? releaseCheckFailed : noReleaseCheckFailed;
}

QCoro::Task<void> AppUpdater::start()
{
    QPointer<AppUpdater> self(this);
    try {
        _installedVersion = _settings.package.version;
        _installedBuild = wholeBuild(_settings.package.buildNumber);
        _platform = _settings.platformKey;
        // Listeners learn the installed version and platform even if reading the stored feed
        // throws on the next line.
        notify();
        adoptStoredFeed();
    } catch (...) {
        // A damaged, expired or foreign stored feed is ignored; the next check replaces it.
    }
    if (_disposed || _platform.isEmpty() || _installedBuild <= 0) {
        co_return;
    }
    // The first check is awaited before the timer exists, so the periodic interval begins after it
    // has ended.
    co_await check(true);
    if (!self || _disposed) {
        co_return;
    }
    _timer = _timers.createTimer(this);
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle, and check() turns its failures into a status.
    connect(_timer.get(), &platform::Timer::timeout, this, [this] { check(false); });
    _timer->start(checkIntervalMs);
}

void AppUpdater::adoptStoredFeed()
{
    QFile file(storedFeedPath());
    if (!file.exists()) {
        return;
    }
    // Far more than any stored feed can hold: the reply it came from had at most 100,000 bytes.
    constexpr qint64 storedLimit = 1'048'576;
    if (!file.open(QIODevice::ReadOnly) || file.size() > storedLimit) {
        return;
    }
    const Json envelope = models::decodeJson(file.read(storedLimit));
    // A stored feed gets the same verification as a fetched one, against the present time, so a
    // changed or outdated file is not adopted.
    const Json payload = verifyUpdateFeed(envelope, _settings.feedKey, _clock.nowMillis());
    // Restores the revision reached in an earlier run, so that check() refuses an older feed after
    // a restart too.
    _revision = feedRevision(payload);
    _release = releaseFor(payload, _platform, _installedBuild,
                          ReleaseRules{_settings.origin, _settings.betaStoreHost, _settings.betaStorePath});
    _status = _release ? Status::available : Status::current;
    notify();
}

QCoro::Task<void> AppUpdater::check(bool force)
{
    // A check rewrites _status and may replace _release and drop _installer, so none is started
    // while a download or its verification is running. _busy turns away a second check while the
    // first waits for its reply.
    if (_disposed || _busy || _status == Status::downloading || _status == Status::verifying || _platform.isEmpty()
        || _installedBuild <= 0) {
        co_return;
    }
    // Ticks that come soon after another attempt are skipped. If a forced check runs 10 minutes
    // after the timer was armed, the tick at 15 minutes finds only 300,000 of 900,000 ms gone and
    // returns; the one at 30 minutes runs.
    if (!force && _lastCheck && _clock.elapsedMillis() - _lastCheckElapsed < checkIntervalMs) {
        co_return;
    }
    _busy = true;
    // Recorded at the start, so a failed attempt also counts towards the interval. The interval is
    // measured with the elapsed time; _lastCheck holds the wall-clock time for display.
    _lastCheck = _clock.nowMillis();
    _lastCheckElapsed = _clock.elapsedMillis();
    _status = Status::checking;
    _message.clear();
    notify();

    QPointer<AppUpdater> self(this);
    bool failed = false;
    QByteArray body;
    try {
        body = co_await fetchFeed(_client, _clock, _settings.origin.url(QStringLiteral("/api/mobile/updates")));
    } catch (...) {
        failed = true;
    }
    // Has to come before any use of a member, on the failure path as well, because the updater may
    // have been destroyed during the request.
    if (!self) {
        co_return;
    }
    if (!failed) {
        try {
            const Json envelope = models::decodeJson(body);
            if (!envelope.is_object()) {
                throw UpdateFeedError(feed_reason::invalidFeed);
            }
            const Json payload = verifyUpdateFeed(envelope, _settings.feedKey, _clock.nowMillis());
            const qint64 newRevision = feedRevision(payload);
            // An equal revision must pass, since the same feed is fetched again until a new one is
            // published. With 7 held, 6 is refused while 7 and 8 are accepted.
            if (newRevision < _revision) {
                throw UpdateStateError(reason::olderFeed);
            }
            std::optional<Json> newRelease =
                releaseFor(payload, _platform, _installedBuild,
                           ReleaseRules{_settings.origin, _settings.betaStoreHost, _settings.betaStorePath});
            // Stored before it is adopted: a feed that cannot be kept changes nothing.
            storeEnvelope(envelope);
            if (!sameInstallerRelease(_release, newRelease)) {
                _installer.reset();
            }
            _revision = newRevision;
            _release = std::move(newRelease);
            // The status returns to available even when a verified installer is still kept.
            // openAppUpdate() therefore goes by _installer and not by Status::ready.
            _status = _release ? Status::available : Status::current;
        } catch (...) {
            failed = true;
        }
    }
    if (failed) {
        // _release, _revision and _installer stay as they were, so an update found earlier remains
        // on offer while offline. The message depends on whether there is one.
        _status = Status::offline;
        _message = checkFailureMessage();
    }
    _busy = false;
    notify();
}

// Keeps the whole signed envelope and not just the payload, because adoptStoredFeed() verifies the
// signature again. QSaveFile writes to a temporary file and replaces the old one on commit(), so a
// failed write leaves the previous feed in place. Permissions are narrowed before the content is
// written.
void AppUpdater::storeEnvelope(const Json& envelope) const
{
    ensureUpdatesFolder();
    QSaveFile file(storedFeedPath());
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(ownerFile)) {
        throw UpdateStateError(reason::notStored);
    }
    const QByteArray bytes = models::encodeJson(envelope);
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        throw UpdateStateError(reason::notStored);
    }
}

QCoro::Task<QString> AppUpdater::fileDigest(const QString& path) const
{
    // Up to 160 MiB: hashed on a worker so the window stays responsive.
    co_return co_await QtConcurrent::run(sha256Of, path);
}

QCoro::Task<QString> AppUpdater::download()
{
    if (!_release || _platform == QLatin1String("ios") || _status == Status::downloading
        || _status == Status::verifying) {
        throw UpdateStateError(reason::chooseRelease);
    }
    const Json release = *_release;
    // The held release is wrapped as a feed with a single platform, {"platforms": {key: release}},
    // so that releaseFor() applies its rules once more right before the download.
    const Json feed{{"platforms", Json{{_platform.toStdString(), release}}}};
    if (!releaseFor(feed, _platform, _installedBuild,
                    ReleaseRules{_settings.origin, _settings.betaStoreHost, _settings.betaStorePath})) {
        throw UpdateStateError(reason::chooseRelease);
    }
    const auto size = qint64(releaseNumber(release, "bytes"));
    const QUrl link(releaseText(release, "url"), QUrl::StrictMode);

    // The file is named by the feed: only a plain name, and only inside the updates folder.
    const QString name = releaseFileName(release);
    if (name.isEmpty()) {
        throw UpdateFeedError(feed_reason::badInstaller);
    }
    ensureUpdatesFolder();
    // canonicalFilePath() resolves links and needs an existing folder, which is why
    // ensureUpdatesFolder() runs first.
    const QDir folder(QFileInfo(updatesFolder()).canonicalFilePath());
    const QString target = folder.filePath(name);
    // absolutePath() is cleaned of dot segments: "../setup.exe" would resolve to the parent of the
    // updates folder, differ from it and be refused.
    if (folder.path().isEmpty() || QFileInfo(target).absolutePath() != folder.path()) {
        throw UpdateFeedError(feed_reason::badInstaller);
    }

    // The link was checked to be on the service's origin; the request is built
    // from that origin so it goes exactly where the feed client goes.
    QUrl source = _settings.origin.url(QString());
    // Only the path is taken from the link; its query and fragment are dropped. Passing it fully
    // encoded in strict mode keeps escapes such as %20 as they are.
    source.setPath(link.path(QUrl::FullyEncoded), QUrl::StrictMode);
    co_return co_await runDownload(target, target + partialSuffix, size, source);
}

// Receives into the partial file, checks size and digest there, and renames it to the target only
// afterwards, so the final name never holds a half-finished download from here. The client, clock
// and expected digest are taken into locals up front, since the coroutine can outlast the updater.
QCoro::Task<QString> AppUpdater::runDownload(QString target, QString partial, qint64 size, QUrl source)
{
    QPointer<AppUpdater> self(this);
    const std::shared_ptr<platform::HttpClient> client = _client;
    platform::Clock& clock = _clock;
    const QString expectedDigest = _release ? releaseText(*_release, "sha256") : QString();

    _status = Status::downloading;
    _receivedBytes = 0;
    // The earlier installer is forgotten at once, so a failed download leaves none on offer.
    _installer.reset();
    _message.clear();
    notify();

    // Declared outside the try block so that the handler can close it before removing the partial
    // file; Windows does not delete a file that is still open.
    QFile file(partial);
    try {
        platform::HttpRequest request;
        request.url = source;
        const std::unique_ptr<platform::HttpReply> reply = co_await client->send(request, downloadHeadTimeoutMs);
        if (!self || _disposed) {
            throw UpdateStateError(reason::oversized);
        }
        // A missing content length is accepted; the bytes are counted as they arrive and compared
        // with the release's size at the end.
        if (reply->status() != 200 || (reply->contentLength() && *reply->contentLength() != size)) {
            throw UpdateStateError(reason::sizeMismatch);
        }
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || !file.setPermissions(ownerFile)) {
            throw UpdateStateError(reason::notWritten);
        }
        qint64 lastNotice = -1;
        while (true) {
            const std::optional<QByteArray> chunk = co_await reply->readChunk(downloadChunkTimeoutMs);
            if (!chunk) {
                break;
            }
            if (!self) {
                throw UpdateStateError(reason::oversized);
            }
            _receivedBytes += chunk->size();
            // Tested before writing, so the partial file never grows beyond the announced size.
            // With 1,000 bytes expected and 900 received, a chunk of 200 brings the count to 1,100
            // and ends the download unwritten.
            if (_receivedBytes > size || _disposed) {
                throw UpdateStateError(reason::oversized);
            }
            if (file.write(*chunk) != chunk->size()) {
                throw UpdateStateError(reason::notWritten);
            }
            // The first chunk notifies at once, later ones at most every 100 ms. Bytes that arrive
            // after the last notice are reported by the change to verifying.
            if (lastNotice < 0 || clock.elapsedMillis() - lastNotice >= progressIntervalMs) {
                lastNotice = clock.elapsedMillis();
                notify();
            }
        }
        if (!self) {
            throw UpdateStateError(reason::oversized);
        }
        // The digest is read through a separate handle opened by path, so buffered bytes must be
        // on file before hashing starts.
        if (!file.flush()) {
            throw UpdateStateError(reason::notWritten);
        }
        file.close();
        _status = Status::verifying;
        notify();
        const QString digest = co_await fileDigest(partial);
        if (!self) {
            throw UpdateStateError(reason::integrity);
        }
        // This is where a download that ended early is caught: too many bytes stop the loop, too
        // few only show here.
        if (_receivedBytes != size || digest != expectedDigest) {
            throw UpdateStateError(reason::integrity);
        }
        // QFile::rename() does not overwrite, so an older file of the same name has to go first.
        if (QFile::exists(target) && !QFile::remove(target)) {
            throw UpdateStateError(reason::notWritten);
        }
        if (!QFile::rename(partial, target)) {
            throw UpdateStateError(reason::notWritten);
        }
        _installer = target;
        _status = Status::ready;
        notify();
        co_return target;
    } catch (...) {
        file.close();
        // Nothing is resumed: a retry starts from zero bytes. The exception is passed on after the
        // status is set, so the caller still learns the reason.
        QFile::remove(partial);
        if (self) {
            _status = Status::error;
            _message = downloadFailed;
            notify();
        }
        throw;
    }
}

QCoro::Task<QUrl> AppUpdater::verifiedInstallerUri()
{
    QPointer<AppUpdater> self(this);
    if (_installer && _release) {
        const QString path = *_installer;
        const QString expectedDigest = releaseText(*_release, "sha256");
        const QFileInfo info(path);
        // The cheap size comparison comes first and spares hashing a file that is plainly
        // different. File sizes in this range are exact as double.
        if (info.isFile() && double(info.size()) == releaseNumber(*_release, "bytes")) {
            const QString digest = co_await fileDigest(path);
            if (!self) {
                throw UpdateStateError(reason::cachedIntegrity);
            }
            // _installer is compared again because it may have been reset or replaced while the
            // hash was running.
            if (digest == expectedDigest && _installer == path) {
                co_return QUrl::fromLocalFile(path);
            }
        }
    }
    // Reached when there is no installer, no release or no match. Forgetting the path makes the
    // next openAppUpdate() download afresh.
    _installer.reset();
    _status = Status::error;
    _message = installerChanged;
    notify();
    throw UpdateStateError(reason::cachedIntegrity);
}

QCoro::Task<void> AppUpdater::openAppUpdate()
{
    if (!_release) {
        co_return;
    }
    QPointer<AppUpdater> self(this);
    try {
        QUrl link;
        if (!installsFromLocalFile()) {
            link = QUrl(releaseText(*_release, "url"), QUrl::StrictMode);
        } else {
            // A kept installer is reused without a new download, but both ways lead through
            // verifiedInstallerUri(), so the file is hashed again right before it is opened.
            if (!_installer) {
                co_await download();
                if (!self) {
                    co_return;
                }
            }
            link = co_await verifiedInstallerUri();
            if (!self) {
                co_return;
            }
        }
        if (!link.isValid() || !_urlOpener.openUrl(link)) {
            throw UpdateStateError(reason::notOpened);
        }
    } catch (...) {
        if (!self) {
            co_return;
        }
        // Replaces the message that download() or verifiedInstallerUri() may have set. The status
        // is left alone: it is error after a failure in those two, and unchanged when only opening
        // the link failed.
        _message = QStringLiteral("Could not open the update. Retry, or download it from ") + _settings.origin.host()
            + QStringLiteral("/download.");
        notify();
    }
}

} // namespace velk::app

#include "moc_app_updater.cpp"
