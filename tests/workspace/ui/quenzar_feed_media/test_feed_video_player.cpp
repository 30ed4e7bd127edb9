/*
 * Makes a one-second test clip with ffmpeg and plays it through the real player, from opening to
 * the first frame to the end. The clip must be open before play is called, and the waits run the
 * event loop so that frames can arrive.
 */
#include "tests/support/await_task.h"
#include "tests/support/test_main.h"
#include "workspace/ui/quenzar_feed_media/feed_video_stage.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace velk;
using namespace velk::ui;

// The real player, in a process of its own: Qt Multimedia's GStreamer
// pipeline is torn down on threads of its own.
class FeedVideoPlayerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void qtMultimediaPlaysAGeneratedClip()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()) {
            QSKIP("ffmpeg is not installed, so no clip can be made");
        }
        // Declared before the player, so the player is destroyed first and the clip is not deleted
        // while it is still open.
        QTemporaryDir folder;
        const QString clip = folder.filePath(QStringLiteral("clip.mp4"));
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                      QStringLiteral("-i"), QStringLiteral("testsrc=size=160x90:rate=25:duration=1"),
                      QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-pix_fmt"),
                      QStringLiteral("yuv420p"), clip});
        QVERIFY(ffmpeg.waitForFinished(30'000) && ffmpeg.exitCode() == 0);
        std::unique_ptr<FeedVideoPlayer> player = makeFeedVideoPlayer();
        testing::awaitTask(player->open(clip), 15'000);
        player->play();
        QVERIFY(QTest::qWaitFor([&] { return !player->frame().isNull(); }, 10'000));
        QCOMPARE(player->frame().size(), QSize(160, 90));
        // The clip lasts 1,000 ms; the bound leaves room for a container that reports slightly
        // less.
        QVERIFY(player->duration() > 900);
        QVERIFY(QTest::qWaitFor([&] { return player->completed(); }, 10'000));
    }
};

VELK_TEST_MAIN(FeedVideoPlayerTest)
#include "test_feed_video_player.moc"
