/*
 * Drives the feed's video stage and media viewer through a fake server and a player that moves
 * only when told to. Before each test a media pass and a canned reply are put in place; the stage
 * then downloads the item, makes a player through the factory and starts it. Tests reach that
 * player through _players, change its state, emit changed() and watch how the stage reacts. One
 * test swaps in the real player with a real clip, and the last one mainly produces pictures of the
 * viewer.
 */
#include "tests/support/screenshots.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/chat/chat_media_files.h"
#include "workspace/ui/quenzar_feed_media/feed_media_viewer.h"
#include "workspace/ui/quenzar_feed_media/feed_video_stage.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/navigator.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QLabel>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWheelEvent>
#include <QtTest>

using namespace velk;
using namespace velk::ui;
using velk::testing::ScriptedReply;
using velk::workspace::FeedMedia;

namespace {

// The player as the stage sees it; the test moves it.
class ScriptedVideoPlayer final : public VideoPlayer {
public:
    explicit ScriptedVideoPlayer(QUrl address) : opened(address.toLocalFile()) {}

    QString opened;
    bool isPlaying = false;
    qint64 at = 0;
    // Ten seconds, so a position of 2'500 is a progress of 0.25.
    qint64 length = 10'000;
    bool done = false;
    // Each seek in order, so tests can check both the target and that no extra seek took place.
    QList<qint64> seeks;

    QCoro::Task<void> prepare() override { co_return; }
    QCoro::Task<void> seekTo(qint64 positionMs) override
    {
        seeks << positionMs;
        at = positionMs;
        // Seeking leaves the completed state, so a replay after the end isn't taken for another
        // end.
        done = false;
        Q_EMIT changed();
        co_return;
    }
    void play() override
    {
        isPlaying = true;
        Q_EMIT changed();
    }
    void pause() override
    {
        isPlaying = false;
        Q_EMIT changed();
    }
    bool prepared() const override { return true; }
    bool playing() const override { return isPlaying; }
    bool buffering() const override { return false; }
    bool completed() const override { return done; }
    bool failed() const override { return false; }
    qint64 durationMs() const override { return length; }
    qint64 positionMs() const override { return at; }
    QList<Range> buffered() const override { return {}; }
    QSize frameSize() const override { return {}; }
    // A null frame means there is never a picture to paint; only the test with the real clip can
    // check that.
    QImage frame() const override { return {}; }

    // All three values are set before the signal, so listeners never see a finished player that is
    // still playing.
    void reachEnd()
    {
        at = length;
        done = true;
        isPlaying = false;
        Q_EMIT changed();
    }
};

FeedMedia viewerItem(const char* kind, const char* key)
{
    FeedMedia media;
    media.kind = QString::fromLatin1(kind);
    media.key = QString::fromLatin1(key);
    // Asked after the kind is set, as the answer decides the type. The type also shows up later in
    // the name of the downloaded file, v1.mp4.
    media.mime = media.video() ? QStringLiteral("video/mp4") : QStringLiteral("image/png");
    // The length of the canned reply "video...!". A test that serves other video bytes sets its
    // own size.
    media.bytes = 9;
    return media;
}

} // namespace

class FeedMediaViewerTest : public QObject {
    Q_OBJECT

    testing::StoreFixture f;
    std::unique_ptr<QTemporaryDir> _cache;
    // The players belong to whoever called the factory. QPointer turns null when one is deleted,
    // so this list never holds a dangling pointer, and an empty list proves that no player was
    // made.
    QList<QPointer<ScriptedVideoPlayer>> _players;

    VideoPlayerFactory scriptedPlayers()
    {
        return [this](const QUrl& address) -> std::unique_ptr<VideoPlayer> {
            auto player = std::make_unique<ScriptedVideoPlayer>(address);
            // Recorded before ownership moves to the caller, the last moment the raw pointer is at
            // hand.
            _players << player.get();
            return player;
        };
    }

    FeedVideoStageOptions stageOptions(bool controls = true)
    {
        FeedVideoStageOptions options;
        options.controls = controls;
        options.makePlayer = scriptedPlayers();
        return options;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void init()
    {
        // The order counts: the store is reset and signed in first, then old replies are dropped,
        // and the media reply is added last so that it stays.
        f.reset();
        f.signIn();
        f.fake.clearReplies();
        f.fake.on("GET", "/api/quenzar-feed/media", ScriptedReply::text(200, "video...!", "video/mp4"));
        // A new folder for each test, so no video downloaded by an earlier test can stand in for a
        // request.
        _cache = std::make_unique<QTemporaryDir>();
        chat::setChatMediaFiles(std::make_shared<chat::TemporaryChatMediaFiles>(*f.clock, *f.clock, 30'000, _cache->path()));
        // Teaches the store a media pass up front. Without it the stage can't load the video, as
        // withoutAPassTheStageFails() shows.
        workspace::FeedMediaBook::of(*f.store).learn(models::decodeJson(R"({"media":{"pass":"p"}})"));
        _players.clear();
    }
    // The media files are set globally, so they are put back before the next test replaces the
    // folder they use.
    void cleanup() { chat::resetChatMediaFiles(); }

    void theEndIsReportedOnce()
    {
        // The callbacks hold references to these two, so they are declared before the stage and
        // outlive it.
        int ends = 0;
        QList<double> progress;
        FeedVideoStageOptions options = stageOptions(false);
        options.onEnd = [&] { ++ends; };
        options.onProgress = [&](double p) { progress << p; };
        FeedVideoStage stage(*f.store, viewerItem("video", "v1"), std::move(options));
        QVERIFY(QTest::qWaitFor([&] { return stage.player() != nullptr; }));
        auto* player = _players.last().data();
        QVERIFY(player->isPlaying);
        QVERIFY(player->opened.endsWith(QStringLiteral("/v1.mp4")));
        player->at = 2'500;
        Q_EMIT player->changed();
        // The second call repeats the signal with the player already at its end, as a backend may
        // do; onEnd must still run only once.
        player->reachEnd();
        player->reachEnd();
        QCOMPARE(ends, 1);
        QVERIFY(stage.ended());
        QVERIFY(progress.contains(0.25));
        QCOMPARE(progress.last(), 1.0);
    }

    void releasingTheBarOfAPausedVideoSeeksAndStaysPaused()
    {
        FeedVideoStage stage(*f.store, viewerItem("video", "v1"), stageOptions());
        stage.resize(320, 200);
        stage.show();
        QVERIFY(QTest::qWaitFor([&] { return stage.player() != nullptr; }));
        auto* player = _players.last().data();
        auto* toggle = stage.findChild<QAbstractButton*>(QStringLiteral("feed-video-toggle"));
        // The stage started the video by itself, so this click pauses it. That pause counts as the
        // member's own, a state the stage must keep through the seek below.
        QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->rect().center());
        QVERIFY(stage.pausedByMember());
        QVERIFY(!player->isPlaying);
        auto* bar = stage.findChild<QSlider*>(QStringLiteral("feed-video-bar"));
        QVERIFY(bar && bar->isVisible());
        // Follows a real drag: press, move, release. Moving the handle must not seek, and letting
        // go seeks exactly once. The bar counts milliseconds, so position 6'000 becomes seek
        // 6'000.
        bar->setSliderDown(true);
        bar->setSliderPosition(6'000);
        QVERIFY(player->seeks.isEmpty());
        bar->setSliderDown(false);
        QCOMPARE(player->seeks, (QList<qint64>{6'000}));
        // Resuming after the seek would be right for a playing video but not for one the member
        // paused.
        QVERIFY(!player->isPlaying);
        QVERIFY(stage.pausedByMember());
    }

    void tappingAnEndedVideoStartsItAgain()
    {
        FeedVideoStage stage(*f.store, viewerItem("video", "v1"), stageOptions());
        stage.resize(320, 200);
        stage.show();
        QVERIFY(QTest::qWaitFor([&] { return stage.player() != nullptr; }));
        auto* player = _players.last().data();
        player->reachEnd();
        auto* toggle = stage.findChild<QAbstractButton*>(QStringLiteral("feed-video-toggle"));
        QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->rect().center());
        // The replay first seeks to 0 and then plays, and the seek is also what clears the ended
        // state.
        QCOMPARE(player->seeks.last(), 0);
        QVERIFY(player->isPlaying && !stage.ended());
    }

    // Qt Multimedia plays a real clip in the stage from its downloaded file,
    // to its end, and plays it again from the start when tapped.
    void aRealClipPlaysInTheStage()
    {
        QFile clip(QStringLiteral(":/feed/one_second.mp4"));
        QVERIFY(clip.open(QIODevice::ReadOnly));
        const QByteArray bytes = clip.readAll();
        f.fake.clearReplies();
        f.fake.on("GET", "/api/quenzar-feed/media", ScriptedReply::text(200, bytes, "video/mp4"));
        FeedMedia media = viewerItem("video", "clip");
        // The real size replaces the 9 bytes that viewerItem() sets for the canned reply.
        media.bytes = bytes.size();
        // No factory is given here, so the stage makes its own Qt Multimedia player.
        FeedVideoStageOptions options;
        options.controls = true;
        FeedVideoStage stage(*f.store, media, options);
        stage.resize(320, 200);
        stage.show();
        // Waiting for a failure as well ends the wait early, and the next check can then print the
        // reason instead of a bare timeout.
        QVERIFY(QTest::qWaitFor([&] { return stage.player() != nullptr || !stage.failure().isEmpty(); }, 15'000));
        QVERIFY2(stage.failure().isEmpty(), qPrintable(stage.failure()));
        QVERIFY(QTest::qWaitFor([&] { return !stage.player()->frame().isNull(); }, 10'000));
        QCOMPARE(stage.player()->frame().size(), QSize(32, 32));
        // The first frame is painted in place of the poster at once.
        QVERIFY(!stage.findChild<FeedMediaImage*>()->isVisible());
        testing::saveScreenshot(stage.grab().toImage(), QStringLiteral("feed-video-stage-clip"));
        // The end may be seen in the position a moment before the backend stops.
        QVERIFY(QTest::qWaitFor([&] { return stage.ended() && !stage.player()->playing(); }, 15'000));
        auto* toggle = stage.findChild<QAbstractButton*>(QStringLiteral("feed-video-toggle"));
        QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->rect().center());
        QVERIFY(QTest::qWaitFor([&] { return stage.player()->playing() && !stage.ended(); }, 10'000));
        // Reaching the end a second time shows that the replay really runs and that the ended
        // state can be set again.
        QVERIFY(QTest::qWaitFor([&] { return stage.ended(); }, 15'000));
    }

    void withoutAPassTheStageFails()
    {
        // The reset drops the pass learned in init(), and the feed answers 500, so no new one can
        // be had from there.
        f.reset();
        f.signIn();
        f.fake.on("GET", "/api/quenzar-feed", ScriptedReply::json(500, "{}"));
        FeedVideoStage stage(*f.store, viewerItem("video", "v1"), stageOptions());
        QVERIFY(QTest::qWaitFor([&] { return !stage.failure().isEmpty(); }));
        QCOMPARE(stage.failure(), QStringLiteral("This video could not be played. Try again."));
        QVERIFY(_players.isEmpty());
    }

    void aStageRemovedWhileItLoadsLeavesNothingBehind()
    {
        ScriptedReply slow = ScriptedReply::text(200, "video...!", "video/mp4");
        // Holds the reply back long enough to delete the stage between the request and the answer.
        slow.headDelayMs = 200;
        f.fake.clearReplies();
        f.fake.on("GET", "/api/quenzar-feed/media", slow);
        auto* stage = new FeedVideoStage(*f.store, viewerItem("video", "v7"), stageOptions());
        QVERIFY(f.fake.waitForRequests(1));
        delete stage;
        // Twice the reply delay, so the answer has time to arrive. If the load went on without its
        // stage, a player would be in the list by now.
        QTest::qWait(400);
        QVERIFY(_players.isEmpty());
    }

    void theViewerCountsStepsAndCloses()
    {
        FeedMediaViewer viewer(*f.store, {viewerItem("image", "p1"), viewerItem("image", "p2")}, 0, scriptedPlayers());
        viewer.resize(800, 600);
        viewer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewer));
        QCOMPARE(viewer.findChild<QLabel*>(QStringLiteral("feed-media-counter"))->text(), QStringLiteral("1 / 2"));
        QVERIFY(viewer.findChild<QToolButton*>(QStringLiteral("feed-media-next"))->isVisible());
        // On the first page the button exists but is hidden, unlike in the single-item viewer
        // below, which has neither counter nor next button.
        QVERIFY(!viewer.findChild<QToolButton*>(QStringLiteral("feed-media-previous"))->isVisible());
        QVERIFY(viewer.hasFocus());
        QTest::keyClick(&viewer, Qt::Key_Left);
        // Stepping stops at both ends and doesn't wrap around: Left on the first page stays at 0,
        // Right on the last stays at 1.
        QCOMPARE(viewer.at(), 0);
        QTest::keyClick(&viewer, Qt::Key_Right);
        QCOMPARE(viewer.at(), 1);
        QCOMPARE(viewer.findChild<QLabel*>(QStringLiteral("feed-media-counter"))->text(), QStringLiteral("2 / 2"));
        QTest::keyClick(&viewer, Qt::Key_Right);
        QCOMPARE(viewer.at(), 1);
        // Escape only asks to be closed; the viewer leaves the removal to whoever opened it.
        QSignalSpy closing(&viewer, &FeedMediaViewer::closeRequested);
        QTest::keyClick(&viewer, Qt::Key_Escape);
        QCOMPARE(closing.count(), 1);

        FeedMediaViewer single(*f.store, {viewerItem("image", "p1")}, 0, scriptedPlayers());
        QVERIFY(!single.findChild<QLabel*>(QStringLiteral("feed-media-counter")));
        QVERIFY(!single.findChild<QToolButton*>(QStringLiteral("feed-media-next")));
    }

    void photosZoomWithCtrlUpToFiveTimes()
    {
        FeedMediaViewer viewer(*f.store, {viewerItem("image", "p1")}, 0, scriptedPlayers());
        viewer.resize(400, 300);
        viewer.show();
        QWidget* area = viewer.findChild<QWidget*>(QStringLiteral("feed-media-zoom"));
        auto* image = area->findChild<FeedMediaImage*>();
        // One wheel notch is 120. The event sits at (200, 150), the middle of the 400 × 300 area,
        // so zooming keeps the picture centred.
        const auto wheel = [&](int delta, Qt::KeyboardModifiers modifiers) {
            QWheelEvent event(QPointF(200, 150), area->mapToGlobal(QPointF(200, 150)), {}, QPoint(0, delta),
                              Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(area, &event);
        };
        wheel(120, Qt::NoModifier);
        QCOMPARE(image->size(), QSize(400, 300));
        wheel(120 * 20, Qt::ControlModifier);
        // Twenty notches would go much further, but the zoom stops at five times: 400 × 5 = 2000
        // and 300 × 5 = 1500.
        QCOMPARE(image->size(), QSize(2000, 1500));
        // Dragging pans, but never past the picture's edge.
        QTest::mousePress(area, Qt::LeftButton, {}, QPoint(200, 150));
        QTest::mouseMove(area, QPoint(390, 150));
        QTest::mouseRelease(area, Qt::LeftButton, {}, QPoint(390, 150));
        // Centred, the left edge is at −(2000 − 400) / 2 = −800. Dragging from x = 200 to 390 adds
        // 190, giving −610.
        QCOMPARE(image->geometry().left(), -800 + 190);
        for (int drag = 0; drag < 3; ++drag) {
            QTest::mousePress(area, Qt::LeftButton, {}, QPoint(0, 150));
            QTest::mouseMove(area, QPoint(399, 150));
            QTest::mouseRelease(area, Qt::LeftButton, {}, QPoint(399, 150));
        }
        // Three drags of 399 add 1197, more than the 610 still hidden on the left, so the edge is
        // held at 0.
        QCOMPARE(image->geometry().left(), 0);
        wheel(-120 * 20, Qt::ControlModifier);
        // Zooming all the way out must also drop the offset left by the drags, or the picture
        // would sit off its place.
        QCOMPARE(image->geometry(), QRect(0, 0, 400, 300));
    }

    void pagingAwayPausesAndComingBackPlaysFromTheStart()
    {
        FeedMediaViewer viewer(*f.store, {viewerItem("video", "v1"), viewerItem("image", "p2")}, 0, scriptedPlayers());
        viewer.resize(800, 600);
        viewer.show();
        QVERIFY(QTest::qWaitFor([&] { return !_players.isEmpty() && _players.last()->isPlaying; }));
        auto* player = _players.last().data();
        // Moved away from the start, so that returning has something to rewind.
        player->at = 4'000;
        viewer._step(1);
        QVERIFY(!player->isPlaying);
        viewer._step(-1);
        QVERIFY(player->isPlaying);
        QCOMPARE(player->seeks.last(), 0);
        // Paging keeps the stage: the same player runs on and the video is fetched only once. The
        // photo is served from the same path, so the requests are told apart by their k value.
        QCOMPARE(_players.size(), 1);
        const auto asked = f.fake.requestsTo("/api/quenzar-feed/media");
        QCOMPARE(std::count_if(asked.begin(), asked.end(),
                               [](const testing::RecordedRequest& r) { return r.queryValue(QStringLiteral("k")) == u"v1"; }),
                 1);
    }

    void openingPushesTheViewerOverTheWindowAndEscapeLeaves()
    {
        QWidget window;
        applyVelkTheme(&window, velkTheme(false, true));
        auto* root = new Navigator(&window);
        // Without animations the depth changes at once and can be checked right after opening.
        root->setAnimationsEnabled(false);
        root->resize(800, 500);
        auto* home = new QWidget;
        root->setHome(home);
        window.show();
        openFeedMedia(home, *f.store, {viewerItem("image", "p1"), viewerItem("image", "p2")}, 1);
        // The home page counts as one, the viewer is the second.
        QCOMPARE(root->depth(), 2);
        auto* viewer = qobject_cast<FeedMediaViewer*>(root->top()->page());
        QVERIFY(viewer);
        QCOMPARE(viewer->at(), 1);
        QVERIFY(QTest::qWaitFor([&] { return viewer->hasFocus(); }));
        QTest::keyClick(viewer, Qt::Key_Escape);
        QVERIFY(QTest::qWaitFor([&] { return root->depth() == 1; }));
    }

    // The open viewer to look at (VELK_SCREENSHOT_DIR): a photo page, then the
    // video page paused by the member.
    void openViewerPicture()
    {
        f.fake.clearReplies();
        f.fake.onRequest([](const testing::RecordedRequest& request) -> std::optional<ScriptedReply> {
            if (request.path != u"/api/quenzar-feed/media")
                return std::nullopt;
            if (!request.queryValue(QStringLiteral("k")).startsWith(u'p'))
                return ScriptedReply::text(200, "video...!", "video/mp4");
            QImage picture(640, 420, QImage::Format_RGB32);
            QPainter painter(&picture);
            QLinearGradient sky(0, 0, 0, 420);
            sky.setColorAt(0, QColor(0x3A, 0x7B, 0xD5));
            sky.setColorAt(1, QColor(0xF2, 0xB8, 0x6B));
            painter.fillRect(picture.rect(), sky);
            // The painter has to let go of the image before it is saved.
            painter.end();
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            picture.save(&buffer, "PNG");
            return ScriptedReply::text(200, bytes, "image/png");
        });
        QWidget root;
        applyVelkTheme(&root, velkTheme(true, true));
        root.resize(900, 560);
        auto* viewer = new FeedMediaViewer(*f.store,
                                           {viewerItem("image", "p1"), viewerItem("video", "v2"), viewerItem("image", "p3")},
                                           0, scriptedPlayers(), &root);
        viewer->setGeometry(root.rect());
        root.show();
        QVERIFY(QTest::qWaitFor([&] {
            auto* image = viewer->findChild<FeedMediaImage*>();
            // The widget exists before its download is done, so the wait asks for the shown
            // picture itself.
            return image && image->showsPicture();
        }));
        testing::saveScreenshot(root.grab().toImage(), QStringLiteral("feed-viewer-photo"));
        viewer->_step(1);
        QVERIFY(QTest::qWaitFor([&] { return !_players.isEmpty() && _players.last()->isPlaying; }));
        auto* stage = viewer->findChild<FeedVideoStage*>();
        auto* toggle = stage->findChild<QAbstractButton*>(QStringLiteral("feed-video-toggle"));
        // Written without a signal. The click that follows pauses the player, and pause() emits
        // changed(), which lets the stage read the 3 seconds before the picture is taken.
        _players.last()->at = 3'000;
        QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->rect().center());
        QTest::qWait(400);
        testing::saveScreenshot(root.grab().toImage(), QStringLiteral("feed-viewer-video"));
    }
};

VELK_TEST_MAIN(FeedMediaViewerTest)
#include "test_feed_media_viewer.moc"
