/*
 * Checks how a picked video becomes an outgoing attachment and how a received one is handed to the
 * system's player. Most tests put a scripted compressor under PluginChatVideo, choose its result,
 * progress or failure, and compare the prepared video, the error and the number of cache
 * clean-ups. Two tests use the real ffmpeg tools instead and are skipped where these are not
 * installed. The opener test downloads from a local fake service, and the test of the global
 * objects swaps one and puts the default back.
 */
#include "tests/support/await_task.h"
#include "tests/support/fake_service.h"
#include "tests/support/test_main.h"
#include "workspace/core/chat/chat_ffmpeg.h"
#include "workspace/core/chat/chat_media_error.h"
#include "workspace/core/chat/chat_media_files.h"
#include "workspace/core/chat/chat_video.h"
#include "workspace/core/platform/url_opener.h"
#include "workspace/core/service/velk_api_error.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>

using namespace velk;
using namespace velk::chat;

namespace {

// A real, decodable JPEG is needed, because the thumbnail is checked by decoding it. Its 64 by 36
// pixels differ from the video's size, so the two can't be mixed up.
QByteArray stillJpeg()
{
    QImage frame(64, 36, QImage::Format_RGB32);
    frame.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "JPEG").write(frame);
    return bytes;
}

// Stands in for the platform's compressor: a chosen result, reports and
// still frame, and a record of the emptying.
class ScriptedCompressor final : public ChatVideoCompressor {
public:
    explicit ScriptedCompressor(QString folder) : _folder(std::move(folder)) {}

    // No value stands for a compressor that gave nothing back.
    std::optional<ChatVideoCompression> result;
    // When false, the result is returned with no path and no file on disk.
    bool writeFile = true;
    std::optional<QByteArray> still;
    QList<double> reports;
    std::optional<ChatMediaError> failure;
    int emptied = 0;
    QList<ChatVideoSettings> asked;

    // Works in a fixed order: note the settings, send the progress reports, throw if a failure is
    // set, then write the file. A scripted failure therefore comes after the reports and leaves no
    // file behind.
    QCoro::Task<std::optional<ChatVideoCompression>> compress(QString, ChatVideoSettings settings) override
    {
        asked << settings;
        for (double percent : reports) {
            Q_EMIT progressed(percent);
        }
        if (failure) {
            throw *failure;
        }
        if (result && writeFile) {
            result->path = _folder + QStringLiteral("/out.mp4");
            QFile file(result->path);
            file.open(QIODevice::WriteOnly);
            // Puts ftyp at byte 4, where an MP4 file names its first box.
            file.write("....ftypmp42 video");
        }
        co_return result;
    }
    QCoro::Task<std::optional<QByteArray>> stillFrame(QString, int quality) override
    {
        stillQuality = quality;
        co_return still;
    }
    // Counts the call and really removes the file, so a test can check both that the clean-up ran
    // and that nothing is left.
    QCoro::Task<void> emptyCache() override
    {
        ++emptied;
        QFile::remove(_folder + QStringLiteral("/out.mp4"));
        co_return;
    }

    int stillQuality = 0;

private:
    QString _folder;
};

class RecordingOpener final : public platform::UrlOpener {
public:
    // Setting this to false plays a system on which nothing opens the file. The address is
    // recorded either way.
    bool answer = true;
    QList<QUrl> opened;
    bool openUrl(const QUrl& url) override
    {
        opened << url;
        return answer;
    }
};

// Width and height are those before turning; the orientation is passed along for the preparer to
// apply. Path and cancelled keep their defaults.
ChatVideoCompression compressed(int width, int height, int orientation, std::optional<double> durationMs)
{
    ChatVideoCompression compression;
    compression.width = width;
    compression.height = height;
    compression.orientation = orientation;
    compression.durationMs = durationMs;
    return compression;
}

// A one-second clip of ffmpeg's test picture and tone, 320 × 240, its track
// marked to be shown turned by 90° (the display matrix of its track header).
bool makeTurnedClip(const QString& path)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                  QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("testsrc=size=320x240:rate=25:duration=1"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                  QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=1"), QStringLiteral("-c:v"),
                  QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"), QStringLiteral("-c:a"),
                  QStringLiteral("aac"), QStringLiteral("-shortest"), path});
    // A missing ffmpeg, a run over 30 s or an error exit all come back as false, so the calling
    // test fails at its check.
    if (!ffmpeg.waitForFinished(30'000) || ffmpeg.exitCode() != 0) {
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) {
        return false;
    }
    QByteArray bytes = file.readAll();
    // Finds the first track header in the file. The patch counts on that being the picture's
    // track, not the tone's.
    const qsizetype header = bytes.indexOf("tkhd");
    if (header < 0) {
        return false;
    }
    // a b u / c d v: (0, 1, 0 / -1, 0, 0) in 16.16 fixed point.
    const QByteArray turned("\0\0\0\0\0\x01\0\0\0\0\0\0\xFF\xFF\0\0\0\0\0\0", 20);
    // Skips the 4 bytes of the box name and the 40 bytes of fields ahead of the matrix in a
    // version 0 header. The new bytes replace as many old ones, so the box sizes and offsets in
    // the file stay right. The length of 20 is given explicitly because the text contains zero
    // bytes.
    bytes.replace(header + 4 + 40, turned.size(), turned);
    // Reading everything left the position at the end, so without this the patched copy would be
    // added after the old one.
    file.seek(0);
    return file.write(bytes) == bytes.size();
}

} // namespace

// Each test gets its own folder and compressor, so counts, recorded settings and files don't carry
// over.
class ChatVideoTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _dir;
    std::unique_ptr<ScriptedCompressor> _compressor;

    ChatOutgoing prepared(const QString& name, std::function<void(double)> onProgress = {})
    {
        // The preparer lives only for this call. The picked.mov path need not exist, since the
        // scripted compressor ignores it.
        PluginChatVideo preparer(_compressor.get());
        return testing::awaitTask(preparer.prepare(_dir->filePath(QStringLiteral("picked.mov")), name, onProgress));
    }

private Q_SLOTS:
    void init()
    {
        _dir = std::make_unique<QTemporaryDir>();
        _compressor = std::make_unique<ScriptedCompressor>(_dir->path());
    }

    // A turn of 90 or 270 swaps 1280 by 720 into 720 by 1280, while 0 and 180 keep it. Lengths are
    // rounded to whole milliseconds with halves going up: 2000.5 gives 2001 and 999.4 gives 999.
    void sizesLengthAndName_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<double>("durationMs");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<QString>("sent");
        QTest::newRow("turned 90") << 90 << 2000.5 << QStringLiteral("holiday.m4v") << QSize(720, 1280) << qint64(2001)
                                   << QStringLiteral("holiday.mp4");
        QTest::newRow("turned 270") << 270 << 12345.5 << QStringLiteral("clip") << QSize(720, 1280) << qint64(12346)
                                    << QStringLiteral("clip.mp4");
        QTest::newRow("upside down keeps") << 180 << 999.4 << QStringLiteral("clip.mov") << QSize(1280, 720)
                                           << qint64(999) << QStringLiteral("clip.mp4");
        // A name that is only a dot and letters counts as having no extension, so .mp4 is added
        // instead of replacing it. A length of zero is kept as a real value, not treated as
        // missing.
        QTest::newRow("upright") << 0 << 0.0 << QStringLiteral(".mov") << QSize(1280, 720) << qint64(0)
                                 << QStringLiteral(".mov.mp4");
    }
    void sizesLengthAndName()
    {
        QFETCH(int, orientation);
        QFETCH(double, durationMs);
        QFETCH(QString, name);
        QFETCH(QSize, size);
        QFETCH(qint64, length);
        QFETCH(QString, sent);
        _compressor->result = compressed(1280, 720, orientation, durationMs);
        _compressor->still = stillJpeg();
        const ChatOutgoing video = prepared(name);
        QCOMPARE(video.kind, QStringLiteral("video"));
        QCOMPARE(video.mime, QStringLiteral("video/mp4"));
        QCOMPARE(video.name, sent);
        QCOMPARE(QSize(*video.width, *video.height), size);
        QCOMPARE(video.durationMs, std::optional<qint64>(length));
        // The bytes were read into memory before the clean-up, so they are still here although the
        // compressor's file is gone.
        QCOMPARE(video.bytes, QByteArray("....ftypmp42 video"));
        QVERIFY(video.thumbnail);
        QCOMPARE(QImage::fromData(*video.thumbnail, "JPEG").size(), QSize(64, 36));
        QCOMPARE(_compressor->stillQuality, 70);
        QCOMPARE(_compressor->asked.value(0).preset, 6);
        QCOMPARE(_compressor->asked.value(0).frameRate, 30);
        // The source belongs to the user, so the compressor must not be asked to delete it.
        QVERIFY(_compressor->asked.value(0).includeAudio && !_compressor->asked.value(0).deleteSource);
        // The cache is emptied on success too, exactly once.
        QCOMPARE(_compressor->emptied, 1);
    }

    void missingFactsStayAbsent()
    {
        ChatVideoCompression bare;
        _compressor->result = bare;
        // A still that can't be decoded costs only the thumbnail; the video is prepared all the
        // same.
        _compressor->still = QByteArray("not a picture");
        const ChatOutgoing video = prepared(QStringLiteral("a.mp4"));
        QVERIFY(!video.width && !video.height && !video.durationMs && !video.thumbnail);
    }

    void progressIsAFractionOnlyWhilePreparing()
    {
        _compressor->result = compressed(10, 10, 0, 10);
        // Percentages are held within 0 to 100 and then divided by 100, so -5 becomes 0, 42
        // becomes 0.42 and 250 becomes 1.
        _compressor->reports = {-5, 0, 42, 100, 250};
        QList<double> heard;
        prepared(QStringLiteral("a.mp4"), [&](double p) { heard << p; });
        QCOMPARE(heard, (QList<double>{0, 0, 0.42, 1, 1}));
        // A report after the preparing has ended must reach no one, since the caller's callback
        // may refer to things that are gone by then.
        Q_EMIT _compressor->progressed(50);
        QCOMPARE(heard.size(), 5);
    }

    // Three causes lead to one message: no result at all, a result without a file, and a result
    // marked as cancelled. In the last case a file was written, yet it must not be used.
    void nothingPreparedIsAFormatFailure_data()
    {
        QTest::addColumn<bool>("result");
        QTest::addColumn<bool>("file");
        QTest::addColumn<bool>("cancelled");
        QTest::newRow("no result") << false << false << false;
        QTest::newRow("no file") << true << false << false;
        QTest::newRow("cancelled") << true << true << true;
    }
    void nothingPreparedIsAFormatFailure()
    {
        QFETCH(bool, result);
        QFETCH(bool, file);
        QFETCH(bool, cancelled);
        if (result) {
            _compressor->result = compressed(10, 10, 0, 10);
            _compressor->result->cancelled = cancelled;
        }
        _compressor->writeFile = file;
        PluginChatVideo preparer(_compressor.get());
        const auto failure = testing::failureOf<workspace::FormatError>(
            preparer.prepare(QStringLiteral("/x.mov"), QStringLiteral("x.mov"), {}));
        QVERIFY(failure);
        QCOMPARE(failure->message(), QStringLiteral("This video could not be prepared."));
        // The clean-up runs for each of these failures as well, even where there was no file to
        // remove.
        QCOMPARE(_compressor->emptied, 1);
    }

    void compressorFailuresPassAfterTheCleanUp()
    {
        // Unlike the cases above, the compressor's own error reaches the caller with its type and
        // text unchanged.
        _compressor->failure = ChatMediaError(ChatMediaError::Kind::compressor, QStringLiteral("Busy."));
        PluginChatVideo preparer(_compressor.get());
        const auto failure =
            testing::failureOf<ChatMediaError>(preparer.prepare(QStringLiteral("/x.mov"), QStringLiteral("x.mov"), {}));
        QVERIFY(failure);
        QCOMPARE(failure->message(), QStringLiteral("Busy."));
        QCOMPARE(_compressor->emptied, 1);

        _compressor->failure.reset();
        // A length that is not a number can't be rounded to milliseconds, so preparing has to
        // fail. Here the file has already been written, which makes this the case that shows a
        // late failure still removes it.
        _compressor->result = compressed(10, 10, 0, std::numeric_limits<double>::quiet_NaN());
        QVERIFY(testing::failureOf<ChatMediaError>(preparer.prepare(QStringLiteral("/x.mov"), QStringLiteral("x"), {})));
        // Two in total: one clean-up for each failed attempt.
        QCOMPARE(_compressor->emptied, 2);
        QVERIFY(!QFile::exists(_dir->filePath(QStringLiteral("out.mp4"))));
    }

    void theOpenerHandsTheDownloadedFileToTheSystem()
    {
        testing::FakeService fake;
        QVERIFY(fake.start());
        // The body has four bytes, matching the size the attachment states below.
        fake.on("GET", "/video", testing::ScriptedReply::text(200, "mp4!"));
        platform::ManualClock clock;
        // Puts downloads into the test's own folder by replacing the global object, which
        // resetChatMediaFiles() undoes at the end.
        setChatMediaFiles(std::make_shared<TemporaryChatMediaFiles>(clock, clock, 30'000, _dir->path()));
        ChatAttachment attachment;
        // The file name is taken from the part of the key after the slash, and its extension
        // follows from the mime type: v/k9 becomes k9.mp4.
        attachment.key = QStringLiteral("v/k9");
        attachment.mime = QStringLiteral("video/mp4");
        attachment.bytes = 4;
        // Shared with the player, so the test can read the recorded addresses and change the
        // answer between the two calls.
        auto opener = std::make_shared<RecordingOpener>();
        SystemPlayerChatVideo player(opener);
        testing::awaitTask(player.open(QUrl(fake.origin() + QStringLiteral("/video")), attachment));
        QCOMPARE(opener->opened.size(), 1);
        QVERIFY(opener->opened[0].isLocalFile());
        QCOMPARE(QFileInfo(opener->opened[0].toLocalFile()).fileName(), QStringLiteral("k9.mp4"));

        // The file can still be fetched, but the system declines to open it, and that has to
        // surface as an error instead of passing silently.
        opener->answer = false;
        const auto failure = testing::failureOf<ChatMediaError>(
            player.open(QUrl(fake.origin() + QStringLiteral("/video")), attachment));
        QVERIFY(failure);
        QCOMPARE(failure->kind(), ChatMediaError::Kind::fileSystem);
        QCOMPARE(failure->message(), QStringLiteral("No player opened the video."));
        resetChatMediaFiles();
    }

    void theGlobalsStartWithTheirDefaultsAndCanBeReplaced()
    {
        // A cast to a pointer gives null when the object has another type, so each line checks
        // which class is behind the global.
        QVERIFY(dynamic_cast<PluginChatVideo*>(&chatVideoPreparer()));
        QVERIFY(dynamic_cast<SystemPlayerChatVideo*>(&chatVideoOpener()));
        QVERIFY(dynamic_cast<TemporaryChatMediaFiles*>(&chatMediaFiles()));
        auto own = std::make_shared<PluginChatVideo>(_compressor.get());
        setChatVideoPreparer(own);
        QCOMPARE(&chatVideoPreparer(), own.get());
        resetChatVideoPreparer();
        // The test still holds its own object here, so the default can't have been created at the
        // same address and the comparison means something.
        QVERIFY(&chatVideoPreparer() != own.get());
    }

    void ffmpegPreparesARealClip()
    {
        if (!chatToolFound(QStringLiteral("ffmpeg")) || !chatToolFound(QStringLiteral("ffprobe"))) {
            QSKIP("ffmpeg and ffprobe are not installed");
        }
        // The space in the name checks that the path reaches the tools as one argument.
        const QString source = _dir->filePath(QStringLiteral("turned source.mp4"));
        QVERIFY(makeTurnedClip(source));
        FfmpegChatVideoCompressor compressor(_dir->filePath(QStringLiteral("cache")));
        PluginChatVideo preparer(&compressor);
        QList<double> heard;
        // Only started, not awaited, so the next call meets a compression that is still running.
        auto first = testing::started(preparer.prepare(source, QStringLiteral("turned.mov"), [&](double p) { heard << p; }));
        // The compressor runs one compression at a time.
        const auto busy = testing::failureOf<ChatMediaError>(compressor.compress(source, ChatVideoSettings{}));
        QVERIFY(busy);
        QCOMPARE(busy->message(), QStringLiteral("Another video is being prepared."));
        // A real encoding takes real time, so the limit is a generous minute. The refused second
        // call must not have disturbed this first one.
        QVERIFY(QTest::qWaitFor([&] { return first->done; }, 60'000));
        QVERIFY(!first->failure);
        const ChatOutgoing& video = *first->value;
        QCOMPARE(video.name, QStringLiteral("turned.mp4"));
        // The clip is stored as 320 by 240 and marked as turned by 90°, so it has to come out
        // upright as 240 by 320. The still frame below must be turned in the same way.
        QCOMPARE(QSize(*video.width, *video.height), QSize(240, 320));
        // Picture frames and sound blocks don't end exactly at one second, so a difference of up
        // to 100 ms is allowed.
        QVERIFY2(std::abs(*video.durationMs - 1000) <= 100, qPrintable(QString::number(*video.durationMs)));
        QCOMPARE(video.bytes.mid(4, 4), QByteArray("ftyp"));
        QVERIFY(video.thumbnail);
        QCOMPARE(QImage::fromData(*video.thumbnail, "JPEG").size(), QSize(240, 320));
        QVERIFY(!heard.isEmpty());
        QCOMPARE(heard.last(), 1.0);
        // Progress may repeat a value but must not go back, and it ends at 1.
        QVERIFY(std::is_sorted(heard.begin(), heard.end()));
        // The folder may be emptied a little after the result is there, so this waits instead of
        // checking once.
        QVERIFY(QTest::qWaitFor([&] { return QDir(compressor.folder()).isEmpty(); }));
    }

    void ffmpegReadsOnlyAnMp4()
    {
        if (!chatToolFound(QStringLiteral("ffmpeg")) || !chatToolFound(QStringLiteral("ffprobe"))) {
            QSKIP("ffmpeg and ffprobe are not installed");
        }
        // A playlist under a video's name, listing another file of the disk:
        // read as a playlist, it would send that file instead.
        const QString other = _dir->filePath(QStringLiteral("private.ts"));
        // The listed file is a real, playable clip. With a broken one, preparing would fail even
        // if the playlist were followed, and the test would show nothing.
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                      QStringLiteral("-i"), QStringLiteral("testsrc=size=64x48:rate=25:duration=1"), QStringLiteral("-c:v"),
                      QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
                      QStringLiteral("-f"), QStringLiteral("mpegts"), other});
        QVERIFY(ffmpeg.waitForFinished(30'000) && ffmpeg.exitCode() == 0);
        const QString playlist = _dir->filePath(QStringLiteral("playlist.mp4"));
        QFile file(playlist);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n" + other.toUtf8() + "\n#EXT-X-ENDLIST\n");
        // Closing writes the buffered text out, so ffmpeg sees the whole playlist.
        file.close();
        FfmpegChatVideoCompressor compressor(_dir->filePath(QStringLiteral("cache")));
        PluginChatVideo preparer(&compressor);
        // The content decides, not the .mp4 name: the playlist must end in the same format error
        // as a video that can't be prepared.
        const auto failure = testing::failureOf<workspace::FormatError>(
            preparer.prepare(playlist, QStringLiteral("playlist.mp4"), {}), 30'000);
        QVERIFY(failure);
        QCOMPARE(failure->message(), QStringLiteral("This video could not be prepared."));
    }
};

VELK_TEST_MAIN(ChatVideoTest)
#include "test_chat_video.moc"
