/*
 * Runs attachment downloads against a fake HTTP service and checks the files, errors and progress
 * that come out. Each test queues replies, builds an address and an attachment, and lets fetch run
 * until it yields a path or fails. The body grows in a ".part" file beside the target, so the
 * tests look for leftovers as well as for results. One service serves the whole class, while the
 * clock, the base folder and the object under test are renewed before every test. Time-outs run on
 * the manual clock, which moves only when a test advances it.
 */
#include "tests/support/await_task.h"
#include "tests/support/fake_service.h"
#include "tests/support/test_main.h"
#include "workspace/core/chat/chat_media_error.h"
#include "workspace/core/chat/chat_media_files.h"
#include "workspace/core/platform/http_client.h"
#include "workspace/core/service/velk_api_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace velk;
using namespace velk::chat;
using velk::testing::ScriptedReply;

namespace {

// A byte count of 0 stands for an unknown length: nothing can then be checked against it, and no
// progress is reported.
ChatAttachment mediaAttachment(const QString& key, const QString& mime, qint64 bytes)
{
    ChatAttachment attachment;
    attachment.key = key;
    attachment.mime = mime;
    attachment.bytes = bytes;
    return attachment;
}

// The delay falls between pieces, not before the first one. The time-out test relies on this: with
// 60 seconds between "ab" and "cd", the first two bytes still arrive at once.
ScriptedReply bodyInPieces(QList<QByteArray> pieces, int delayMs = 0)
{
    ScriptedReply reply;
    reply.chunks = std::move(pieces);
    reply.chunked = true;
    reply.chunkDelayMs = delayMs;
    return reply;
}

// A file that is missing or can't be opened reads as empty. The tests compare with non-empty
// contents, so a missing file fails the comparison instead of slipping through.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class ChatMediaFilesTest : public QObject {
    Q_OBJECT

    testing::FakeService _fake;
    // The object under test refers to the clock and works below the base folder, so both must be
    // made before it and outlive it. The declaration order gives the same result on destruction,
    // as members go in reverse.
    std::unique_ptr<QTemporaryDir> _base;
    std::unique_ptr<platform::ManualClock> _clock;
    std::unique_ptr<TemporaryChatMediaFiles> _files;

    // The t value holds the text that the time-out and broken-connection tests look for in errors.
    // If it changes here, their searches must change too, or they would pass without checking
    // anything.
    QUrl media(const QString& path) const
    {
        // The address carries the media pass, as the thread builds it.
        return QUrl(_fake.origin() + path + QStringLiteral("?k=x&t=pass-secret-7"));
    }
    // Naming the folder doesn't create it. A test that places files before the first fetch has to
    // call mkpath itself.
    QString folder() const { return _files->folder(); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(_fake.start()); }

    // Clearing the recorded requests lets each test count from 0, and clearing the replies keeps
    // an unused one from answering the next test. The 30'000 is the time-out in milliseconds that
    // aSilentBodyTimesOutOnTheClock steps up to. The clock is passed twice because it fills two
    // constructor parameters.
    void init()
    {
        _fake.clearReplies();
        _fake.clearRequests();
        _base = std::make_unique<QTemporaryDir>();
        _clock = std::make_unique<platform::ManualClock>();
        _files = std::make_unique<TemporaryChatMediaFiles>(*_clock, *_clock, 30'000, _base->path());
    }

    // The files go first because they still refer to the clock. The base folder stays until the
    // next init replaces it, or until the test object itself goes.
    void cleanup()
    {
        _files.reset();
        _clock.reset();
    }

    // The name is the part of the key after its last slash, reduced to ASCII letters, digits and
    // hyphens, and the MIME type alone picks the extension. So "9f2c_a1.mp4" becomes "9f2ca1mp4"
    // and then gains ".mp4"; the dot inside the key never acts as an extension.
    void fileNamesComeFromTheKeyOnly_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("mime");
        QTest::addColumn<QString>("file");
        QTest::newRow("dot and underscore removed") << QStringLiteral("chat/ab/9f2c_a1.mp4") << QStringLiteral("video/mp4")
                                                    << QStringLiteral("9f2ca1mp4.mp4");
        QTest::newRow("quicktime") << QStringLiteral("v-1") << QStringLiteral("video/quicktime") << QStringLiteral("v-1.mov");
        QTest::newRow("voice") << QStringLiteral("x/clip") << QStringLiteral("audio/mp4") << QStringLiteral("clip.m4a");
        QTest::newRow("m4a") << QStringLiteral("clip") << QStringLiteral("audio/m4a") << QStringLiteral("clip.m4a");
        QTest::newRow("x-m4a") << QStringLiteral("clip") << QStringLiteral("audio/x-m4a") << QStringLiteral("clip.m4a");
        QTest::newRow("aac") << QStringLiteral("clip") << QStringLiteral("audio/aac") << QStringLiteral("clip.aac");
        QTest::newRow("mime compared exactly") << QStringLiteral("clip") << QStringLiteral("audio/AAC")
                                               << QStringLiteral("clip.bin");
        // Only "..%2Fetc" is left after the last slash. The percent sign is dropped rather than
        // decoded, so "2F" stays as plain letters and no separator can appear. An empty MIME type
        // gives ".bin", as an unknown one does.
        QTest::newRow("no way out of the folder") << QStringLiteral("../../..%2Fetc") << QStringLiteral("")
                                                  << QStringLiteral("2Fetc.bin");
        QTest::newRow("non-ASCII letters removed") << QStringLiteral("é-1") << QStringLiteral("video/mp4")
                                                   << QStringLiteral("-1.mp4");
    }
    void fileNamesComeFromTheKeyOnly()
    {
        QFETCH(QString, key);
        QFETCH(QString, mime);
        QFETCH(QString, file);
        // The three bytes of "abc" match the count of 3 given to the attachment; any other length
        // would fail the fetch before a name could be compared.
        _fake.on("GET", "/media", ScriptedReply::text(200, "abc"));
        const QString path = testing::awaitTask(_files->fetch(media(QStringLiteral("/media")), mediaAttachment(key, mime, 3)));
        QCOMPARE(path, folder() + u'/' + file);
        QCOMPARE(fileBytes(path), QByteArray("abc"));
    }

    // Nothing follows the last slash of this key, so there is no name to build. The failure has to
    // come before any side effect: no request is sent and the folder isn't even created.
    void aKeyWithoutANameFails()
    {
        const auto failure = testing::failureOf<workspace::FormatError>(
            _files->fetch(media(QStringLiteral("/media")), mediaAttachment(QStringLiteral("chat/abc/"), {}, 3)));
        QVERIFY(failure);
        QCOMPARE(failure->message(), QStringLiteral("This attachment has no name."));
        QCOMPARE(_fake.requestCount(), 0);
        QVERIFY(!QFileInfo::exists(folder()));
    }

    void theDownloadIsPlainAndPrivate()
    {
        _fake.on("GET", "/media", ScriptedReply::text(200, "12345"));
        const QString path = testing::awaitTask(
            _files->fetch(media(QStringLiteral("/media")), mediaAttachment(QStringLiteral("k1"), QStringLiteral("video/mp4"), 5)));
        const testing::RecordedRequest request = _fake.requests().value(0);
        QCOMPARE(request.queryValue(QStringLiteral("t")), QStringLiteral("pass-secret-7"));
        QVERIFY(!request.hasHeader("Cookie"));
        // Qt's "user" bits are the owner's as this process sees them: 0700 and 0600.
        QCOMPARE(int(QFileInfo(folder()).permissions() & 0x0FFF), 0x0700);
        // The mask drops Qt's separate owner bits (0x7000) and keeps user, group and other. An
        // exact 0x0600 therefore means read and write for the user and nothing for anyone else.
        QCOMPARE(int(QFileInfo(path).permissions() & 0x0FFF), 0x0600);
        QVERIFY(!QFileInfo::exists(path + QStringLiteral(".part")));
    }

    // The second fetch joins the download that is already running for the same attachment. Both
    // end with the same path after one request.
    void overlappingFetchesShareOneDownload()
    {
        _fake.on("GET", "/media", bodyInPieces({"aaaa", "bbbb", "cccc", "dddd"}, 150));
        const ChatAttachment attachment = mediaAttachment(QStringLiteral("k2"), QStringLiteral("audio/mp4"), 16);
        QList<double> first;
        QList<double> second;
        auto a = testing::started(_files->fetch(media(QStringLiteral("/media")), attachment,
                                                [&](double p) { first << p; }));
        QVERIFY(QTest::qWaitFor([&] { return !first.isEmpty(); }));
        // Taken right before the second fetch, with no event loop running in between, so it marks
        // exactly where the second listener joins. That listener gets only later values; what the
        // first one had already heard isn't replayed.
        const qsizetype heardBefore = first.size();
        auto b = testing::started(_files->fetch(media(QStringLiteral("/media")), attachment,
                                                [&](double p) { second << p; }));
        QVERIFY(QTest::qWaitFor([&] { return a->done && b->done; }));
        QVERIFY(!a->failure && !b->failure);
        QCOMPARE(*a->value, *b->value);
        QCOMPARE(_fake.requestCount(), 1);
        QCOMPARE(first.last(), 1.0);
        QCOMPARE(second, first.mid(heardBefore));
        QCOMPARE(fileBytes(*a->value), QByteArray("aaaabbbbccccdddd"));
        QCOMPARE(_files->inFlight(), 0);

        // Complete and of the right length: reused without a request.
        QCOMPARE(testing::awaitTask(_files->fetch(media(QStringLiteral("/media")), attachment)), *a->value);
        QCOMPARE(_fake.requestCount(), 1);
    }

    // Without a byte count a file on disk can't be recognised as whole, so the second fetch asks
    // again and replaces the contents under the same path. The two replies are used up in the
    // order they were queued.
    void anUnknownCountDownloadsAgainAndReportsNothing()
    {
        _fake.on("GET", "/media", ScriptedReply::text(200, "first"));
        _fake.on("GET", "/media", ScriptedReply::text(200, "second body"));
        const ChatAttachment attachment = mediaAttachment(QStringLiteral("k3"), QStringLiteral("video/mp4"), 0);
        QList<double> progress;
        const auto listen = [&](double p) { progress << p; };
        const QString path = testing::awaitTask(_files->fetch(media(QStringLiteral("/media")), attachment, listen));
        QCOMPARE(fileBytes(path), QByteArray("first"));
        QCOMPARE(testing::awaitTask(_files->fetch(media(QStringLiteral("/media")), attachment, listen)), path);
        QCOMPARE(fileBytes(path), QByteArray("second body"));
        QCOMPARE(_fake.requestCount(), 2);
        QVERIFY(progress.isEmpty());
    }

    // A fetch also clears old files out of the folder, unfinished ".part" files included. The age
    // limit is 24 hours since the last modification: one second more is swept, 23 hours is kept,
    // and a subfolder is left alone.
    void oldFilesAreSwept()
    {
        QVERIFY(QDir().mkpath(folder()));
        const QDateTime now = _clock->now();
        const auto place = [&](const QString& name, qint64 ageSeconds) {
            QFile file(folder() + u'/' + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("old");
            // The write has to reach the file before its time is set. Otherwise the buffered bytes
            // would go out when the file closes and would renew the modification time.
            QVERIFY(file.flush());
            QVERIFY(file.setFileTime(now.addSecs(-ageSeconds), QFileDevice::FileModificationTime));
        };
        place(QStringLiteral("stale.mp4"), 24 * 3600 + 1);
        place(QStringLiteral("stale.mp4.part"), 2 * 24 * 3600);
        place(QStringLiteral("recent.m4a"), 23 * 3600);
        QVERIFY(QDir(folder()).mkdir(QStringLiteral("kept-folder")));
        _fake.on("GET", "/media", ScriptedReply::text(200, "new"));
        testing::awaitTask(_files->fetch(media(QStringLiteral("/media")), mediaAttachment(QStringLiteral("k4"), {}, 3)));
        QVERIFY(!QFileInfo::exists(folder() + QStringLiteral("/stale.mp4")));
        QVERIFY(!QFileInfo::exists(folder() + QStringLiteral("/stale.mp4.part")));
        QVERIFY(QFileInfo::exists(folder() + QStringLiteral("/recent.m4a")));
        QVERIFY(QFileInfo::exists(folder() + QStringLiteral("/kept-folder")));
    }

    void aRefusalNamesItsStatus()
    {
        // The body "no" has the 2 bytes the attachment announces, so the length can't be what
        // fails here; the status alone decides.
        _fake.on("GET", "/media", ScriptedReply::text(403, "no"));
        const auto failure = testing::failureOf<ChatMediaError>(
            _files->fetch(media(QStringLiteral("/media")), mediaAttachment(QStringLiteral("k5"), QStringLiteral("video/mp4"), 2)));
        QVERIFY(failure);
        QCOMPARE(failure->kind(), ChatMediaError::Kind::http);
        QCOMPARE(failure->message(), QStringLiteral("The attachment answered 403."));
        QVERIFY(!QFileInfo::exists(folder() + QStringLiteral("/k5.mp4.part")));
        QCOMPARE(_files->inFlight(), 0);
    }

    void aBodyOfTheWrongLengthFailsAndKeepsTheOlderFile_data()
    {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<int>("delayMs");
        // The pieces add up to 5 + 4 = 9 bytes where 10 are expected, which shows only once the
        // body ends. In the next row the first piece already holds 11 bytes.
        QTest::newRow("one byte short") << QList<QByteArray>{"12345", "6789"} << 0;
        // The rest would take seconds to arrive: the failure must not wait for it.
        QTest::newRow("one byte over, stops at once") << QList<QByteArray>{"0123456789X", "more", "more"} << 3000;
    }
    void aBodyOfTheWrongLengthFailsAndKeepsTheOlderFile()
    {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(int, delayMs);
        QVERIFY(QDir().mkpath(folder()));
        const QString target = folder() + QStringLiteral("/k6.m4a");
        {
            // The inner scope closes the file before the fetch starts. Its 5 bytes don't match the
            // expected 10, so it isn't reused and a request goes out.
            QFile older(target);
            QVERIFY(older.open(QIODevice::WriteOnly));
            older.write("older");
        }
        _fake.on("GET", "/media", bodyInPieces(pieces, delayMs));
        QList<double> progress;
        // The limit of 2000 ms is shorter than the 3000 ms between pieces, so the row that is one
        // byte over passes only if the first piece ends the download.
        const auto failure = testing::failureOf<ChatMediaError>(
            _files->fetch(media(QStringLiteral("/media")), mediaAttachment(QStringLiteral("k6"), QStringLiteral("audio/mp4"), 10),
                          [&](double p) { progress << p; }),
            2000);
        QVERIFY(failure);
        QCOMPARE(failure->message(), QStringLiteral("The attachment did not arrive whole."));
        QVERIFY(!QFileInfo::exists(target + QStringLiteral(".part")));
        QCOMPARE(fileBytes(target), QByteArray("older"));
        // Progress stays within 0 and 1 even when 11 of 10 bytes have come in.
        for (double p : progress) {
            QVERIFY(p >= 0 && p <= 1);
        }
    }

    // The limit is the larger of the 256 MiB floor and the video limit. With 64 MiB set, the floor
    // applies and the 300 MiB body is cut off; with 320 MiB set, it fits.
    void aBodyOfUnknownSizeStopsAtTheLimit_data()
    {
        QTest::addColumn<qint64>("videoBytes");
        QTest::addColumn<bool>("whole");
        // 300 MiB: past the 256 MiB floor, under a video limit of 320 MiB.
        QTest::newRow("a smaller video limit") << qint64(67'108'864) << false;
        QTest::newRow("a larger video limit") << qint64(335'544'320) << true;
    }
    void aBodyOfUnknownSizeStopsAtTheLimit()
    {
        QFETCH(qint64, videoBytes);
        QFETCH(bool, whole);
        constexpr qint64 body = 314'572'800;
        _files->setVideoBytes(videoBytes);
        ScriptedReply endless;
        endless.chunked = true;
        endless.streamedBytes = body;
        _fake.on("GET", "/media", endless);
        const auto fetch = testing::started(
            _files->fetch(media(QStringLiteral("/media")), mediaAttachment(QStringLiteral("k9"), QStringLiteral("video/mp4"), 0)));
        QVERIFY(QTest::qWaitFor([&] { return fetch->done; }, 120'000));
        const QString target = folder() + QStringLiteral("/k9.mp4");
        if (whole) {
            QVERIFY(!fetch->failure);
            QCOMPARE(QFileInfo(target).size(), body);
            // Removing the finished file lets the check below demand an empty folder in both
            // cases, so a leftover ".part" file would show after success as well as after failure.
            QVERIFY(QFile::remove(target));
        } else {
            QVERIFY(fetch->failure);
            try {
                std::rethrow_exception(fetch->failure);
            } catch (const ChatMediaError& error) {
                QCOMPARE(error.message(), QStringLiteral("The attachment did not arrive whole."));
            } catch (...) {
                QFAIL("another failure than a body cut short");
            }
        }
        QCOMPARE(QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList());
        QCOMPARE(_files->inFlight(), 0);
    }

    void aSilentBodyTimesOutOnTheClock()
    {
        // The head comes at once, the body only much later (in real time).
        ScriptedReply held = bodyInPieces({"ab", "cd"}, 60'000);
        _fake.on("GET", "/media", held);
        auto fetch = testing::started(
            _files->fetch(media(QStringLiteral("/media")), mediaAttachment(QStringLiteral("k7"), QStringLiteral("video/mp4"), 4)));
        const QString part = folder() + QStringLiteral("/k7.mp4.part");
        // Two bytes on disk prove that the head and the first piece were handled, so the wait that
        // follows is for the rest of the body.
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo::exists(part) && QFileInfo(part).size() == 2; }));
        _clock->advance(29'999);
        // Gives the event loop a chance to deliver a time-out that fired too early; without it the
        // next check would pass before anything could run. At 29'999 ms the fetch must still be
        // open, and one more millisecond makes the 30'000.
        QTest::qWait(20);
        QVERIFY(!fetch->done);
        _clock->advance(1);
        QVERIFY(QTest::qWaitFor([&] { return fetch->done; }));
        try {
            std::rethrow_exception(fetch->failure);
        } catch (const platform::HttpError& error) {
            QCOMPARE(error.kind(), platform::HttpError::Kind::timeout);
            // The address carries the pass in its query, so neither the error text nor the URL
            // kept in the error may repeat it.
            QVERIFY(!QString::fromUtf8(error.what()).contains(QStringLiteral("pass-secret")));
            QVERIFY(!error.url().toString().contains(QStringLiteral("pass-secret")));
        } catch (...) {
            QFAIL("another failure than a time-out");
        }
        QVERIFY(!QFileInfo::exists(part));
    }

    // The connection drops after 3 of 10 bytes. That surfaces as an HttpError, unlike a body that
    // ends normally at the wrong length, which gives a ChatMediaError. The error's URL has to be
    // empty here, not merely free of the pass.
    void aBrokenConnectionKeepsTheAddressOut()
    {
        ScriptedReply cut = ScriptedReply::text(200, "0123456789");
        cut.closeAfterBytes = 3;
        _fake.on("GET", "/media", cut);
        QUrl address = media(QStringLiteral("/media"));
        const auto failure = testing::failureOf<platform::HttpError>(
            _files->fetch(address, mediaAttachment(QStringLiteral("k8"), QStringLiteral("video/mp4"), 10)));
        QVERIFY(failure);
        QVERIFY(!QString::fromUtf8(failure->what()).contains(QStringLiteral("pass-secret")));
        QVERIFY(failure->url().isEmpty());
        QVERIFY(!QFileInfo::exists(folder() + QStringLiteral("/k8.mp4.part")));
    }
};

VELK_TEST_MAIN(ChatMediaFilesTest)
#include "test_chat_media_files.moc"
