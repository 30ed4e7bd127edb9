/*
 * Tests the updater end to end against a fake HTTP service: signed feeds are served, checked,
 * stored and adopted, and installers are downloaded, hashed and opened. Each test builds a
 * Harness, whose updater runs on a manual clock, a temporary folder and an opener that records
 * links. The fake service and the signing key are shared by the whole class, so replies and
 * recorded requests are wiped before each test and data row. A typical test scripts its replies,
 * calls start, then acts. Results are read from the updater's state, the files on disk and the
 * requests the service counted.
 */
#include "app/distribution/app_updater.h"
#include "tests/app/distribution/feed_signer.h"
#include "tests/app/distribution/finish_task.h"
#include "tests/support/fake_service.h"
#include "tests/support/recording_url_opener.h"
#include "tests/support/test_main.h"
#include "workspace/core/platform/clock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <QCoroTask>

#include <sys/stat.h>

using velk::Json;
using velk::app::AppUpdater;
using velk::app::AppUpdaterEnvironment;
using velk::app::AppUpdaterSettings;
using velk::platform::ManualClock;
using velk::testing::FakeService;
using velk::testing::FeedSigner;
using velk::testing::RecordingUrlOpener;
using velk::testing::ScriptedReply;
using Status = AppUpdater::Status;

namespace {

const QString feedPath = QStringLiteral("/api/mobile/updates");
// A failed check has two texts: this one when no release is held, and the next when one is,
// because a verified release stays required through the failure.
const QString noReleaseFailure = QStringLiteral("Could not check updates. Try again when connected.");
const QString releaseFailure =
    QStringLiteral("Could not refresh updates. The verified update is still required. Retry when connected.");

// One updater with its own clock, folder and link opener, talking to the fake.
struct Harness {
    // The installed build defaults to 10, so a feed with build 11 offers a release and one with
    // build 10 does not. The service must be running already, since its origin is read here. Files
    // a test puts into the folder after construction but before start are still picked up, which
    // the stored-feed test depends on.
    Harness(const FakeService& service, const FeedSigner& signer, const QString& build = QStringLiteral("10"),
            const QString& platformKey = QStringLiteral("mac"))
    {
        AppUpdaterSettings settings;
        settings.origin = *velk::platform::ServiceOrigin::parse(service.origin());
        settings.feedKey = signer.key();
        settings.package = {QStringLiteral("1.4.0"), build};
        settings.platformKey = platformKey;
        // The same manual clock fills the first two members, so a single advance moves both
        // together and no test waits for real time.
        updater = std::make_unique<AppUpdater>(AppUpdaterEnvironment{clock, clock, opener, dir.path()}, settings);
    }

    QString file(const QString& name) const { return dir.filePath(QStringLiteral("updates/") + name); }
    // Gives an empty array when the file cannot be opened, just as for an empty file. A test that
    // compares two results therefore has to see first that the earlier one is not empty.
    QByteArray stored() const
    {
        QFile file(this->file(QStringLiteral("checked-release.json")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Installs version, build and platform and runs the first check.
    void start() { QCoro::waitFor(updater->start()); }
    // Forced, so it runs even shortly after the last attempt. A check reports failure through
    // status and message; waitFor is enough here, while tasks that throw go through finish.
    void check() { QCoro::waitFor(updater->check(true)); }

    ManualClock clock;
    RecordingUrlOpener opener;
    QTemporaryDir dir;
    // Declared last so that it is destroyed first: the updater was built from the clock, the
    // opener and the folder above, and they must outlive it.
    std::unique_ptr<AppUpdater> updater;
};

// Keeps only the nine permission bits, so a regular file and a folder compare alike, as in 0600 or
// 0700. A path that cannot be read gives -1, which equals no mode.
int mode(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

// Gives 64 lower-case hex digits, the form in which a release entry states its digest; upper case
// would be refused.
QByteArray sha256Hex(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// The envelope's JSON grown to exactly `size` bytes by a key the reader ignores.
QByteArray bodyOfSize(Json envelope, qsizetype size)
{
    // The key goes in empty first, so that its name, quotes and comma are already part of the
    // measured size.
    envelope["pad"] = "";
    const qsizetype base = velk::models::encodeJson(envelope).size();
    // An 'x' needs no escaping, so each adds exactly one byte: with a base of 900 bytes, a size of
    // 100,000 takes 99,100 of them. The size must not be below the base, or the unsigned cast
    // would ask for an enormous string. The padding sits beside the signed payload, not in it, so
    // the signature still holds.
    envelope["pad"] = std::string(size_t(size - base), 'x');
    return velk::models::encodeJson(envelope);
}

} // namespace

class AppUpdaterTest : public QObject {
    Q_OBJECT
private:
    FakeService _service;
    // One key pair for the whole run. Tests that need a feed signed by someone else make a
    // temporary FeedSigner, which draws a new pair.
    FeedSigner _signer;

    // https on the fake's host and port: what a release link of the service looks like.
    QString linkOrigin() const { return QStringLiteral("https://127.0.0.1:%1").arg(_service.port()); }

    Json release(qint64 build, const QString& version = QStringLiteral("2.0.0")) const
    {
        return velk::testing::macRelease(linkOrigin(), build, version);
    }

    // The default time is that of a fresh ManualClock, which matches a harness whose clock has not
    // been advanced. Without a release the feed is still valid and signed but has no platforms.
    // Only the "mac" key is written here; tests for other platforms build their envelope
    // themselves.
    Json envelope(qint64 revision, const std::optional<Json>& release, qint64 now = ManualClock().nowMillis()) const
    {
        const Json platforms = release ? Json{{"mac", *release}} : Json::object();
        return _signer.envelope(velk::testing::feedPayload(now, revision, platforms));
    }

    // Replaces whatever was scripted before, for every path and not just the feed's. A test that
    // also serves an installer therefore registers both replies itself instead of calling this.
    void serve(const QByteArray& body, int status = 200)
    {
        _service.clearReplies();
        _service.on("GET", feedPath, ScriptedReply::json(status, body));
    }
    void serveFeed(const Json& envelope) { serve(velk::models::encodeJson(envelope)); }

private Q_SLOTS:
    // Runs once, before any data row is made, because the links and the harness need the service's
    // port.
    void initTestCase() { QVERIFY(_service.start()); }

    // Runs before every row, so each test counts its requests from zero and no reply is left from
    // the row before.
    void init()
    {
        _service.clearReplies();
        _service.clearRequests();
    }

    // The revision may stay equal but the build must exceed the installed 10. Build 10 under
    // revision 6 is thus adopted as a feed and yet offers nothing, which also drops the build 11
    // held before.
    void checkAdopts_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("revision");
        QTest::newRow("newer revision and build") << "newer" << int(Status::available) << qint64(6);
        QTest::newRow("equal revision") << "equal" << int(Status::available) << qint64(5);
        QTest::newRow("release not newer than the installed build") << "same build" << int(Status::current) << qint64(6);
        QTest::newRow("no entry for this platform") << "none" << int(Status::current) << qint64(6);
        QTest::newRow("reply of exactly 100,000 bytes") << "largest" << int(Status::available) << qint64(6);
    }

    // Starting from an adopted revision 5, a good feed is stored, then adopted.
    void checkAdopts()
    {
        QFETCH(QString, kind);
        QFETCH(int, status);
        QFETCH(qint64, revision);
        Harness harness(_service, _signer);
        serveFeed(envelope(5, release(11)));
        harness.start();
        QCOMPARE(harness.updater->status(), Status::available);

        // The "equal" row keeps revision 5 but changes the release to build 12, so adopting it
        // shows in the version, 2.1.0 instead of 2.0.0.
        const Json next = kind == QLatin1String("equal")        ? envelope(5, release(12, QStringLiteral("2.1.0")))
                        : kind == QLatin1String("same build") ? envelope(6, release(10))
                        : kind == QLatin1String("none")       ? envelope(6, std::nullopt)
                                                              : envelope(6, release(12, QStringLiteral("2.1.0")));
        const QByteArray body = kind == QLatin1String("largest") ? bodyOfSize(next, 100'000) : velk::models::encodeJson(next);
        serve(body);
        // Attached after the first check, so that only the signals of the second one are counted.
        QSignalSpy changes(harness.updater.get(), &AppUpdater::changed);
        harness.check();

        QCOMPARE(int(harness.updater->status()), status);
        QCOMPARE(harness.updater->revision(), revision);
        QCOMPARE(harness.updater->message(), QString());
        QCOMPARE(harness.updater->isBusy(), false);
        QCOMPARE(changes.size(), 2); // "checking", then the outcome
        if (status == int(Status::available)) {
            QCOMPARE(velk::app::releaseText(*harness.updater->release(), "version"), QStringLiteral("2.1.0"));
        } else {
            QVERIFY(!harness.updater->hasRelease());
        }
        // Stored as received, keys the reader ignores included.
        QCOMPARE(velk::models::decodeJson(harness.stored()), velk::models::decodeJson(body));
        // Only the owner may read or write the feed, and only the owner may enter its folder.
        QCOMPARE(mode(harness.file(QStringLiteral("checked-release.json"))), 0600);
        QCOMPARE(mode(harness.dir.filePath(QStringLiteral("updates"))), 0700);
        // Nothing else may remain in the folder, such as a temporary file used while writing.
        QCOMPARE(QDir(harness.dir.filePath(QStringLiteral("updates"))).entryList(QDir::Files),
                 QStringList{QStringLiteral("checked-release.json")});
        // The request carries nothing of a session.
        const auto request = _service.requestsTo(feedPath).constLast();
        QVERIFY(!request.hasHeader("Cookie"));
        QVERIFY(!request.hasHeader("Origin"));
    }

    void failedCheckChangesNothing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("held");
        // Fourteen kinds, each with and without a held release, make 28 rows; the two halves
        // differ in the message and in what must survive.
        for (const bool held : {true, false}) {
            const char* suffix = held ? " (release held)" : " (nothing held)";
            for (const char* kind : {"status 503", "reply of 100,001 bytes", "not JSON", "JSON list", "other key",
                                     "expired", "lower revision", "link with query", "link with fragment",
                                     "link with user info", "link to another origin", "link outside /downloads/",
                                     "link to a .pkg", "storage fails"}) {
                QTest::newRow(QByteArray(QByteArray(kind) + suffix).constData()) << QString::fromUtf8(kind) << held;
            }
        }
    }

    void failedCheckChangesNothing()
    {
        QFETCH(QString, kind);
        QFETCH(bool, held);
        Harness harness(_service, _signer);
        // Revision 5 is adopted and stored in both halves, even when it offers nothing, so there
        // is always an earlier state to compare with.
        serveFeed(envelope(5, held ? std::optional<Json>(release(11)) : std::nullopt));
        harness.start();
        const std::optional<Json> releaseBefore = harness.updater->release();
        const QByteArray storedBefore = harness.stored();
        QVERIFY(!storedBefore.isEmpty());

        // A good successor: higher revision, higher build, right key. Each branch below spoils one
        // thing about it, or its delivery, so that nothing else explains the failure.
        Json next = envelope(6, release(12));
        const auto withLink = [&](const QString& url) {
            Json entry = release(12);
            entry["url"] = url.toStdString();
            return envelope(6, entry);
        };
        const QString downloads = linkOrigin() + QStringLiteral("/downloads/");
        if (kind == QLatin1String("status 503")) {
            serve(velk::models::encodeJson(next), 503);
        } else if (kind == QLatin1String("reply of 100,001 bytes")) {
            // One byte over the largest reply that checkAdopts sees accepted.
            serve(bodyOfSize(next, 100'001));
        } else if (kind == QLatin1String("not JSON")) {
            serve("<html>Bad gateway</html>");
        } else if (kind == QLatin1String("JSON list")) {
            serve("[]");
        } else if (kind == QLatin1String("other key")) {
            // Signed correctly, but by a key pair made on the spot that the harness knows nothing
            // of.
            serveFeed(FeedSigner().envelope(velk::testing::feedPayload(harness.clock.nowMillis(), 6)));
        } else if (kind == QLatin1String("expired")) {
            // feedPayload gives a feed one day on each side of its time. Moved back two days, it
            // was issued three days ago and expired one day ago.
            serveFeed(envelope(6, release(12), harness.clock.nowMillis() - 2 * velk::testing::dayMillis));
        } else if (kind == QLatin1String("lower revision")) {
            // Properly signed and offering a newer build, yet older than the adopted revision 5.
            // Without this rule an old feed could be served again to undo a newer one.
            serveFeed(envelope(4, release(12)));
        } else if (kind == QLatin1String("link with query")) {
            serveFeed(withLink(downloads + QStringLiteral("a.dmg?x=1")));
        } else if (kind == QLatin1String("link with fragment")) {
            serveFeed(withLink(downloads + QStringLiteral("a.dmg#top")));
        } else if (kind == QLatin1String("link with user info")) {
            serveFeed(withLink(QStringLiteral("https://me@127.0.0.1:%1/downloads/a.dmg").arg(_service.port())));
        } else if (kind == QLatin1String("link to another origin")) {
            serveFeed(withLink(QStringLiteral("https://downloads.example/downloads/a.dmg")));
        } else if (kind == QLatin1String("link outside /downloads/")) {
            serveFeed(withLink(linkOrigin() + QStringLiteral("/files/a.dmg")));
        } else if (kind == QLatin1String("link to a .pkg")) {
            serveFeed(withLink(downloads + QStringLiteral("a.pkg")));
        } else if (kind == QLatin1String("storage fails")) {
            // A folder where the file must go: the rename into place fails.
            QVERIFY(QFile::rename(harness.file(QStringLiteral("checked-release.json")), harness.file(QStringLiteral("kept.json"))));
            // The stored feed now lies under another name, so stored() can no longer read it; the
            // last comparison of the test leaves this kind out.
            QVERIFY(QDir().mkpath(harness.file(QStringLiteral("checked-release.json"))));
            serveFeed(next);
        }
        harness.check();

        QCOMPARE(harness.updater->status(), Status::offline);
        QCOMPARE(harness.updater->message(), held ? releaseFailure : noReleaseFailure);
        QCOMPARE(harness.updater->release(), releaseBefore);
        // Revision 6 was valid in the storage row as well, so staying at 5 shows that a feed is
        // adopted only once its file is in place.
        QCOMPARE(harness.updater->revision(), qint64(5));
        QCOMPARE(harness.updater->isBusy(), false);
        if (kind != QLatin1String("storage fails")) {
            QCOMPARE(harness.stored(), storedBefore);
        }
    }

    void checkThatDoesNotFinishIn12SecondsFails_data()
    {
        QTest::addColumn<bool>("headArrives");
        QTest::newRow("no head") << false;
        QTest::newRow("head, then the body stalls") << true;
    }

    // The limit covers the whole exchange: a reply that has begun gets no more time than one that
    // never starts.
    void checkThatDoesNotFinishIn12SecondsFails()
    {
        QFETCH(bool, headArrives);
        Harness harness(_service, _signer);
        // The first check fails on purpose, so nothing is held and the later message is the one
        // without a release.
        serve("{}", 503);
        harness.start();
        _service.clearRequests();
        _service.clearReplies();
        ScriptedReply reply = ScriptedReply::json(200, "{\"schema\":1");
        if (headArrives) {
            // The body is 11 bytes long but 10,000 are announced, so the client keeps waiting for
            // the other 9,989.
            reply.contentLength = 10'000;
        } else {
            reply.neverAnswer = true;
        }
        _service.on("GET", feedPath, reply);
        // Kept without waiting, so that the clock can be moved while the check is under way. The
        // request must have reached the service before the clock moves.
        auto running = harness.updater->check(true);
        QVERIFY(_service.waitForRequests(1));
        QCOMPARE(harness.updater->status(), Status::checking);
        // Busy: neither a forced nor an unforced check starts a second request.
        QCoro::waitFor(harness.updater->check(true));
        // At 11,999 ms the check must still run, and one more millisecond ends it, which fixes the
        // limit at exactly 12,000 ms.
        harness.clock.advance(11'999);
        QCOMPARE(harness.updater->status(), Status::checking);
        harness.clock.advance(1);
        QCoro::waitFor(running);
        QCOMPARE(harness.updater->status(), Status::offline);
        QCOMPARE(harness.updater->message(), noReleaseFailure);
        QCOMPARE(_service.requestCount(), 1);
    }

    void startAdoptsStoredFeedThenChecks_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("adopted");
        QTest::newRow("stored feed offers build 11") << "valid" << true;
        QTest::newRow("stored feed expired") << "expired" << false;
        QTest::newRow("stored feed of another key") << "other key" << false;
        QTest::newRow("stored file damaged") << "damaged" << false;
    }

    // Offline at launch: a verified stored feed keeps the release required.
    void startAdoptsStoredFeedThenChecks()
    {
        QFETCH(QString, stored);
        QFETCH(bool, adopted);
        Harness harness(_service, _signer);
        const qint64 now = harness.clock.nowMillis();
        // The same release as in the valid row, so that the foreign key is the only difference.
        const Json platforms{{"mac", release(11)}};
        const QByteArray bytes = stored == QLatin1String("valid")
            ? velk::models::encodeJson(envelope(7, release(11)))
            : stored == QLatin1String("expired")
            ? velk::models::encodeJson(envelope(7, release(11), now - 2 * velk::testing::dayMillis))
            : stored == QLatin1String("other key")
            ? velk::models::encodeJson(FeedSigner().envelope(velk::testing::feedPayload(now, 7, platforms)))
            : QByteArray("{\"schema\":1,\"payload\":");
        // An empty name gives the folder itself. It has to be made here, because the updater has
        // not run yet and QFile does not create folders.
        QVERIFY(QDir().mkpath(harness.file(QString())));
        QFile file(harness.file(QStringLiteral("checked-release.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // Closing writes out buffered bytes; start must find the complete file.
        file.close();

        serve("{}", 503);
        QCoro::waitFor(harness.updater->start());
        QCOMPARE(harness.updater->installedVersion(), QStringLiteral("1.4.0"));
        QCOMPARE(harness.updater->installedBuild(), qint64(10));
        QCOMPARE(harness.updater->platformKey(), QStringLiteral("mac"));
        // An adopted stored feed does not replace the check at launch: the request goes out in
        // each row.
        QCOMPARE(_service.requestsTo(feedPath).size(), 1);
        QCOMPARE(harness.updater->status(), Status::offline);
        QCOMPARE(harness.updater->hasRelease(), adopted);
        // A refused file leaves the revision at 0, as if nothing had been stored.
        QCOMPARE(harness.updater->revision(), adopted ? qint64(7) : qint64(0));
        QCOMPARE(harness.updater->message(), adopted ? releaseFailure : noReleaseFailure);
        // Neither refusing the stored file nor the failed check rewrites or deletes it.
        QCOMPARE(harness.stored(), bytes);
    }

    void timerChecksEvery900SecondsSinceTheLastAttempt()
    {
        Harness harness(_service, _signer);
        serveFeed(envelope(5, std::nullopt));
        QCoro::waitFor(harness.updater->start());
        QCOMPARE(_service.requestCount(), 1);
        QCOMPARE(harness.updater->status(), Status::current);

        // A forced check (a return to the foreground) at 600 s makes the tick at 900 s do nothing.
        harness.clock.advance(600'000);
        harness.check();
        QCOMPARE(_service.requestCount(), 2);
        harness.clock.advance(300'000);
        // Lets pending events run, so that a check wrongly started by the tick has a chance to
        // show before the count.
        QTest::qWait(0);
        QCOMPARE(_service.requestCount(), 2);
        // The clock now stands at 1,800 s, which is 1,200 s after the attempt at 600 s, so a check
        // is due again.
        harness.clock.advance(900'000);
        QVERIFY(_service.waitForRequests(3));
        // The third check has to end first, so that dispose is tried on an idle updater.
        QTRY_VERIFY(!harness.updater->isBusy());

        harness.updater->dispose();
        QCOMPARE(harness.clock.activeTimers(), 0);
        // Twice the interval passes and a forced check follows, but after dispose neither sends a
        // request.
        harness.clock.advance(1'800'000);
        QCoro::waitFor(harness.updater->check(true));
        QCOMPARE(_service.requestCount(), 3);
    }

    void buildNumberThatIsNotWholeRunsNoCheck_data()
    {
        QTest::addColumn<QString>("build");
        QTest::newRow("decimal") << "10.5";
        QTest::newRow("letters") << "10a";
        QTest::newRow("empty") << "";
        QTest::newRow("negative") << "-3";
    }

    void buildNumberThatIsNotWholeRunsNoCheck()
    {
        QFETCH(QString, build);
        Harness harness(_service, _signer, build);
        // This feed would be adopted and would offer a release, so only the installed build number
        // can hold the check back.
        serveFeed(envelope(5, release(11)));
        QCoro::waitFor(harness.updater->start());
        QCoro::waitFor(harness.updater->check(true));
        QCOMPARE(harness.updater->installedBuild(), qint64(0));
        QCOMPARE(harness.updater->status(), Status::idle);
        QCOMPARE(_service.requestCount(), 0);
        // No timer may be left either, or a later tick would start the check that was refused at
        // launch.
        QCOMPARE(harness.clock.activeTimers(), 0);
    }

    void openAppUpdateHandsTheReleaseLinkToTheOpener()
    {
        Harness harness(_service, _signer);
        QCoro::waitFor(harness.updater->openAppUpdate()); // nothing held: nothing opened
        QVERIFY(harness.opener.opened.isEmpty());
        QCOMPARE(harness.updater->message(), QString());

        const Json offered = release(11);
        serveFeed(envelope(5, offered));
        harness.start();
        QCoro::waitFor(harness.updater->openAppUpdate());
        QCOMPARE(harness.opener.opened, QList<QUrl>{QUrl(velk::app::releaseText(offered, "url"))});
        // QUrl equality could hide a change of spelling, so the text is compared as well.
        QCOMPARE(harness.opener.opened.constFirst().toString(), velk::app::releaseText(offered, "url"));
        QCOMPARE(harness.updater->message(), QString());

        harness.opener.answer = false;
        QCoro::waitFor(harness.updater->openAppUpdate());
        QCOMPARE(harness.updater->message(),
                 QStringLiteral("Could not open the update. Retry, or download it from 127.0.0.1/download."));
        // A failed opening leaves the release on offer, so the member can try again.
        QCOMPARE(harness.updater->status(), Status::available);
        QCOMPARE(_service.requestCount(), 1); // the "mac" key never downloads
    }

    // Platform keys that install from a local file download and verify it first.
    void downloadKeepsOnlyAVerifiedInstaller()
    {
        Harness harness(_service, _signer, QStringLiteral("10"), QStringLiteral("windows"));
        // The content is arbitrary: only its length and digest matter, and both go into the signed
        // entry below.
        const QByteArray installer(300'000, 'i');
        Json entry = release(11);
        entry["url"] = QString(linkOrigin() + QStringLiteral("/downloads/QuenzarVelk-2.0.0.exe")).toStdString();
        entry["sha256"] = sha256Hex(installer).toStdString();
        entry["bytes"] = installer.size();
        // Built by hand because envelope() writes the "mac" key only, and both replies have to
        // stay registered side by side.
        _service.on("GET", feedPath, ScriptedReply::json(200, velk::models::encodeJson(
            _signer.envelope(velk::testing::feedPayload(harness.clock.nowMillis(), 5, Json{{"windows", entry}})))));
        ScriptedReply file = ScriptedReply::text(200, installer.left(100'000), "application/octet-stream");
        // The body is scripted as two chunks of 100,000 and 200,000 bytes, which together give the
        // announced size and digest.
        file.chunks.append(installer.mid(100'000));
        _service.on("GET", QStringLiteral("/downloads/QuenzarVelk-2.0.0.exe"), file);
        harness.start();
        QCOMPARE(harness.updater->status(), Status::available);

        QSignalSpy changes(harness.updater.get(), &AppUpdater::changed);
        QCoro::waitFor(harness.updater->openAppUpdate());
        const QString target = harness.file(QStringLiteral("QuenzarVelk-2.0.0.exe"));
        QCOMPARE(harness.updater->status(), Status::ready);
        // The canonical path has symbolic links resolved, which matters where the temporary folder
        // itself is reached through one.
        QCOMPARE(harness.updater->installer(), std::optional<QString>(QFileInfo(target).canonicalFilePath()));
        QCOMPARE(harness.updater->progress(), std::optional<double>(1.0));
        QCOMPARE(harness.opener.opened, QList<QUrl>{QUrl::fromLocalFile(*harness.updater->installer())});
        QVERIFY(!QFile::exists(target + QStringLiteral(".partial")));
        QVERIFY(changes.size() >= 3); // downloading, verifying, ready

        // A check that offers the same installer keeps it.
        harness.check();
        QVERIFY(harness.updater->installer().has_value());

        // The kept file changed on disk: it is dropped, and the member is told.
        QFile tampered(target);
        // ReadWrite does not truncate, so the "x" replaces the first byte and the file keeps its
        // 300,000 bytes. Comparing sizes would miss this; the digest does not.
        QVERIFY(tampered.open(QIODevice::ReadWrite));
        tampered.write("x");
        tampered.close();
        bool failed = false;
        try {
            // Run through finish because this task is expected to throw. Any other exception type
            // leaves the test and fails it.
            velk::testing::finish(harness.updater->verifiedInstallerUri());
        } catch (const velk::app::UpdateStateError&) {
            failed = true;
        }
        QVERIFY(failed);
        QCOMPARE(harness.updater->status(), Status::error);
        QCOMPARE(harness.updater->installer(), std::optional<QString>());
        QCOMPARE(harness.updater->message(),
                 QStringLiteral("The downloaded update changed. Download it again before installing."));
    }

    void failedDownloadLeavesNoPartialFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("digest differs") << "digest";
        QTest::newRow("more bytes than the release") << "oversized";
        QTest::newRow("content length differs") << "length";
        QTest::newRow("connection cut mid-body") << "cut";
        QTest::newRow("status 404") << "404";
    }

    void failedDownloadLeavesNoPartialFile()
    {
        QFETCH(QString, kind);
        Harness harness(_service, _signer, QStringLiteral("10"), QStringLiteral("android"));
        const QByteArray installer(50'000, 'a');
        Json entry = release(11);
        entry["url"] = QString(linkOrigin() + QStringLiteral("/downloads/velk.apk")).toStdString();
        // For "digest" the entry carries the hash of a text one byte longer, while the size stays
        // right, so only the hash can reveal the difference.
        entry["sha256"] = sha256Hex(kind == QLatin1String("digest") ? installer + "!" : installer).toStdString();
        entry["bytes"] = installer.size();
        _service.on("GET", feedPath, ScriptedReply::json(200, velk::models::encodeJson(
            _signer.envelope(velk::testing::feedPayload(harness.clock.nowMillis(), 5, Json{{"android", entry}})))));
        ScriptedReply file = ScriptedReply::text(kind == QLatin1String("404") ? 404 : 200, installer, "application/octet-stream");
        if (kind == QLatin1String("oversized")) {
            // Sends 50,004 bytes for a release of 50,000. A chunked reply announces no total, so
            // the surplus appears only while reading.
            file.chunks = {installer, "more"};
            file.chunked = true;
        } else if (kind == QLatin1String("length")) {
            // Announces 50,001 bytes where the release says 50,000. Closing after 10 keeps the
            // client from waiting for a byte that is never sent.
            file.contentLength = installer.size() + 1;
            file.closeAfterBytes = 10;
        } else if (kind == QLatin1String("cut")) {
            file.chunks = {installer.left(20'000), installer.mid(20'000)};
            file.chunked = true;
            // The cut falls inside the second chunk, after the first 20,000 bytes, so part of the
            // file has already arrived.
            file.closeAfterBytes = 25'000;
        }
        _service.on("GET", QStringLiteral("/downloads/velk.apk"), file);
        harness.start();

        bool failed = false;
        try {
            velk::testing::finish(harness.updater->download());
        } catch (const std::exception&) {
            failed = true;
        }
        QVERIFY(failed);
        QCOMPARE(harness.updater->status(), Status::error);
        QCOMPARE(harness.updater->message(),
                 QStringLiteral("The update could not be verified. Nothing was installed. Retry the download."));
        QCOMPARE(harness.updater->installer(), std::optional<QString>());
        // Neither a partial file nor an installer remains, while the stored feed is untouched.
        QCOMPARE(QDir(harness.file(QString())).entryList(QDir::Files), QStringList{QStringLiteral("checked-release.json")});
    }

    void feedNamedFileMustStayInTheUpdatesFolder()
    {
        Harness harness(_service, _signer, QStringLiteral("10"), QStringLiteral("android"));
        Json entry = release(11);
        // Decoded, the last part reads ../../velk.apk, which would lead out of the updates folder
        // if used as a file name.
        entry["url"] = QString(linkOrigin() + QStringLiteral("/downloads/..%2F..%2Fvelk.apk")).toStdString();
        _service.on("GET", feedPath, ScriptedReply::json(200, velk::models::encodeJson(
            _signer.envelope(velk::testing::feedPayload(harness.clock.nowMillis(), 5, Json{{"android", entry}})))));
        harness.start();
        // The check itself accepts this link; it is the download that refuses the name.
        QCOMPARE(harness.updater->status(), Status::available);
        QString failure;
        try {
            velk::testing::finish(harness.updater->download());
        } catch (const velk::app::UpdateFeedError& error) {
            failure = error.reason();
        }
        QCOMPARE(failure, QStringLiteral("Invalid installer metadata"));
        QCOMPARE(_service.requestCount(), 1); // nothing was fetched
        // The refusal comes before any transfer starts, so the status does not turn to error as it
        // does after a failed download.
        QCOMPARE(harness.updater->status(), Status::available);
    }
};

// The class has Q_OBJECT inside a .cpp file, so the moc output must be included after it; without
// that include the test does not link.
VELK_TEST_GUILESS_MAIN(AppUpdaterTest)
#include "test_app_updater.moc"
