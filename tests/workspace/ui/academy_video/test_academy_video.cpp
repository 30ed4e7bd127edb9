/*
 * Tests the video page with a player, a link opener and a clock that the test controls, and runs
 * the real Qt player once on a short clip. Most tests call makeLibrary and then makeVideo, whose
 * factory hands the page a ScriptedVideoPlayer and remembers it in players. The page opens the
 * video by itself, seeks to the saved place and starts playing. The test then moves the player
 * with reach, finish or plain field writes, and looks at kept(), the message and the reports sent
 * to the fake server.
 */
#include "tests/support/screenshots.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "tests/workspace/core/academy/academy_items.h"
#include "workspace/core/academy/academy_library.h"
#include "workspace/core/platform/signal_wait.h"
#include "workspace/core/platform/url_opener.h"
#include "workspace/ui/academy_video/academy_video.h"
#include "workspace/ui/components/media/qt_video_player.h"
#include "workspace/ui/view/navigator.h"

#include <QFile>
#include <QLabel>
#include <QSlider>
#include <QToolButton>
#include <QtTest>

using velk::Json;
using velk::testing::academyItem;
using velk::testing::academyReply;
using velk::testing::ScriptedReply;
using velk::ui::VideoPlayer;
using velk::ui::academy::AcademyVideo;
using velk::ui::academy::AcademyVideoOptions;
using velk::workspace::academy::AcademyBook;
using velk::workspace::academy::AcademyLibrary;
using State = velk::platform::AppLifecycle::State;

// A video player whose state the test sets: preparing (held until released,
// or failing), position, duration, completion, errors and buffered ranges.
class ScriptedVideoPlayer final : public VideoPlayer {
    Q_OBJECT
public:
    explicit ScriptedVideoPlayer(QUrl address) : url(std::move(address)) {}


    QUrl url;
    // When set, prepare stays suspended until the test emits released.
    bool holdPrepare = false;
    bool failPrepare = false;
    bool failSeek = false;
    // Successful seeks in order, in ms; a failing seek is not entered.
    QList<qint64> seeks;
    // In ms, like position. makeVideo replaces this default with the item's pages × 1000.
    qint64 duration = 600'000;
    qint64 position = 0;
    bool isPlaying = false;
    bool isCompleted = false;
    bool isFailed = false;
    bool isBuffering = false;
    QList<Range> ranges;
    bool ready = false;

    QCoro::Task<void> prepare() override
    {
        // The page may drop this player while prepare is suspended, so after the wait the code
        // checks self first and goes through it. A player that is gone ends with an error instead
        // of touching freed memory.
        QPointer<ScriptedVideoPlayer> self(this);
        if (holdPrepare)
            co_await velk::platform::SignalWait(this, &ScriptedVideoPlayer::released);
        if (!self)
            throw velk::ui::VideoPlayerError("gone");
        // Checked after the wait, so a held player can still be told to fail before it is
        // released.
        if (self->failPrepare)
            throw velk::ui::VideoPlayerError("refused");
        self->ready = true;
    }
    QCoro::Task<void> seekTo(qint64 ms) override
    {
        // Comes first, so that a failed seek changes neither seeks nor position.
        if (failSeek)
            throw velk::ui::VideoPlayerError("no seek");
        seeks.append(ms);
        position = ms;
        // A seek leaves the end state, which is what lets "Play again" start over from 0. No
        // changed signal is sent here.
        isCompleted = false;
        co_return;
    }
    void play() override
    {
        // Set before the signal, because listeners read the state through playing() while changed
        // is being emitted.
        isPlaying = true;
        Q_EMIT changed();
    }
    void pause() override
    {
        isPlaying = false;
        Q_EMIT changed();
    }
    bool prepared() const override { return ready; }
    bool playing() const override { return isPlaying; }
    bool buffering() const override { return isBuffering; }
    bool completed() const override { return isCompleted; }
    bool failed() const override { return isFailed; }
    qint64 durationMs() const override { return duration; }
    qint64 positionMs() const override { return position; }
    QList<Range> buffered() const override { return ranges; }
    // No size and a null image: the page runs without a picture.
    QSize frameSize() const override { return {}; }
    QImage frame() const override { return {}; }

    // Moves the position (as playing does) and announces it.
    void reach(qint64 ms)
    {
        // Writing position directly sends no signal and leaves the page unaware until it asks,
        // which closingSavesBegunSecond makes use of.
        position = ms;
        Q_EMIT changed();
    }
    void finish()
    {
        // The three fields change before the one signal, so a listener cannot see the end position
        // with the player still playing.
        position = duration;
        isPlaying = false;
        isCompleted = true;
        Q_EMIT changed();
    }

Q_SIGNALS:
    void released();
};


// Records the links it is handed; answers as told, or throws.
class RecordingOpener final : public velk::platform::UrlOpener {
public:
    // raise covers an opener that throws where no would return false.
    enum class Answer { yes, no, raise };
    Answer answer = Answer::yes;
    QList<QUrl> opened;
    bool openUrl(const QUrl& url) override
    {
        // Recorded before the answer, so that a call that throws counts as well.
        opened.append(url);
        if (answer == Answer::raise)
            throw std::runtime_error("no browser");
        return answer == Answer::yes;
    }
};

// The fixture and the opener live for the whole run, while the library and the page are built by
// each test that needs them and dropped in cleanup.
class TestAcademyVideo : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QVERIFY(f.start());
    }
    void init()
    {
        f.reset();
        f.signIn();
        players.clear();
        // The override outlives a page, so it is cleared both before and after a test. With
        // nullopt the build's own default applies.
        velk::ui::academy::setAcademyVideoPlaysHere(std::nullopt);
    }
    void cleanup()
    {
        // The page goes first: it was given the library by reference and still saves its place to
        // it while closing.
        video.reset();
        library.reset();
        velk::ui::academy::setAcademyVideoPlaysHere(std::nullopt);
    }

    void clock_data();
    void clock();
    void thisBuildOffersTheBrowser();
    void browserAnswers_data();
    void browserAnswers();
    void resumeRule_data();
    void resumeRule();
    void closingSavesBegunSecond();
    void endCountsAsWatched();
    void playingHandsOverEveryThirtySeconds();
    void lifecycleSavesAndFlushes();
    void failuresShowTheirSentences();
    void laterOpenWins();
    void keysAndControls();
    void realPlayerPlaysClip();

private:
    // A library holding one video item whose service position is `place`.
    void makeLibrary(int pages = 600, int place = 0)
    {
        // For a video the page count is the length in seconds, and the place is the second to
        // resume at.
        Json item = academyItem(1, pages, true, place);
        f.fake.clearReplies();
        f.fake.on("GET", "/api/academy", ScriptedReply::json(200, velk::models::encodeJson(academyReply(
                                                                      Json::array({item}), f.clock->nowMillis() + 3'600'000))));
        f.fake.on("POST", "/api/academy", ScriptedReply::json(200, "{}"));
        library = std::make_unique<AcademyLibrary>(f.store->api());
        velk::testing::awaitTask(library->load());
        // Keeps the load itself out of the requests that tests count.
        f.fake.clearRequests();
    }
    AcademyVideo* makeVideo(bool playsHere = true)
    {
        // Set before the page is made, since it decides between a player and the browser.
        velk::ui::academy::setAcademyVideoPlaysHere(playsHere);
        AcademyVideoOptions options;
        // Runs again for a later open, so failPrepare and holdPrepare act on the next player and
        // not on one that already exists.
        options.player = [this](const QUrl& url) -> std::unique_ptr<VideoPlayer> {
            auto player = std::make_unique<ScriptedVideoPlayer>(url);
            player->holdPrepare = holdPrepare;
            player->failPrepare = failPrepare;
            player->duration = qint64(library->books()->first().pages) * 1000;
            // The page owns the player. The list holds a QPointer, which turns null when the page
            // drops it.
            players.append(player.get());
            return player;
        };
        // Sends the link to the recording opener, so no real browser starts.
        options.outside = [this](QUrl url) { return velk::ui::academy::academyVideoOutside(&opener, url); };
        video = std::make_unique<AcademyVideo>(*library, library->books()->first(), options);
        video->resize(900, 600);
        video->show();
        return video.get();
    }
    // Null when the page has no player.
    ScriptedVideoPlayer* player() const { return qobject_cast<ScriptedVideoPlayer*>(video->player()); }
    bool waitPrepared() const
    {
        // The player is looked up again at each poll, because an open may replace it. Waiting for
        // playback as well lets the resume seek happen first, and resumeRule reads seeks right
        // after this.
        return QTest::qWaitFor([this] { return player() && player()->prepared() && player()->isPlaying; });
    }
    QList<Json> reports() const { return velk::testing::academyReports(f.fake); }
    // −1 stands for no report yet, so that QTRY_COMPARE can poll this before the first one
    // arrives.
    int reportedPage() const { return reports().isEmpty() ? -1 : reports().last()["page"].get<int>(); }
    // Closes the page and waits for the hand-over that follows it.
    void closeAndFlush()
    {
        video.reset();
        // pending() can be empty before the hand-over has begun, so the event loop first gets a
        // moment to start it.
        QTest::qWait(20);
        QTRY_VERIFY(library->pending().isEmpty());
    }

    velk::testing::StoreFixture f;
    std::unique_ptr<AcademyLibrary> library;
    std::unique_ptr<AcademyVideo> video;
    QList<QPointer<ScriptedVideoPlayer>> players;
    RecordingOpener opener;
    bool holdPrepare = false;
    bool failPrepare = false;
};

void TestAcademyVideo::clock_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    // Hours appear from 3600 seconds on, and the minutes are then padded to two digits: 3599 is
    // 59:59, 3600 is 1:00:00. A negative time shows as 0:00.
    QTest::newRow("61") << qint64(61) << QStringLiteral("1:01");
    QTest::newRow("59") << qint64(59) << QStringLiteral("0:59");
    QTest::newRow("3599") << qint64(3599) << QStringLiteral("59:59");
    QTest::newRow("3600") << qint64(3600) << QStringLiteral("1:00:00");
    QTest::newRow("36000") << qint64(36'000) << QStringLiteral("10:00:00");
    QTest::newRow("negative") << qint64(-4) << QStringLiteral("0:00");
}

void TestAcademyVideo::clock()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    QCOMPARE(velk::ui::academy::academyClock(seconds), text);
}

void TestAcademyVideo::thisBuildOffersTheBrowser()
{
    // init cleared the override, so this asks for the default.
    QVERIFY(!velk::ui::academy::academyVideoPlaysHere());
    // 4000 s are 3600 + 6 × 60 + 40, hence the 1:06:40 in the sentence below.
    makeLibrary(4'000);
    video = std::make_unique<AcademyVideo>(*library, library->books()->first());
    video->resize(900, 600);
    video->show();
    QVERIFY(!video->player());
    auto* words = video->findChild<QLabel*>(QStringLiteral("academy-video-words"));
    QCOMPARE(words->text(), QStringLiteral("This computer plays the video in your browser. 1:06:40 long."));
    QVERIFY(video->findChild<QToolButton*>(QStringLiteral("academy-video-outside"))->isVisible());
    velk::testing::saveScreenshot(video->grab().toImage(), QStringLiteral("academy-video-browser"));
    QVERIFY(!video->findChild<QSlider*>(QStringLiteral("academy-video-seek"))->isVisible());
}

void TestAcademyVideo::browserAnswers_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("message");
    // An empty message means success; a refusal and an exception must look the same to the user.
    // The enum goes through the table as an int.
    QTest::newRow("opened") << int(RecordingOpener::Answer::yes) << QString();
    QTest::newRow("refused") << int(RecordingOpener::Answer::no) << AcademyVideo::notOpened;
    QTest::newRow("throws") << int(RecordingOpener::Answer::raise) << AcademyVideo::notOpened;
}

void TestAcademyVideo::browserAnswers()
{
    QFETCH(int, answer);
    QFETCH(QString, message);
    makeLibrary();
    opener.answer = RecordingOpener::Answer(answer);
    // The opener is shared between rows, so the link of the row before is still in it.
    opener.opened.clear();
    makeVideo(false);
    velk::testing::awaitTask(video->outside());
    QCOMPARE(video->message(), message);
    QCOMPARE(opener.opened.size(), 1);
    QCOMPARE(opener.opened.first(), library->videoUri(library->books()->first()));
    if (!message.isEmpty())
        QCOMPARE(video->findChild<QLabel*>(QStringLiteral("academy-video-words"))->text(), message);
}

void TestAcademyVideo::resumeRule_data()
{
    QTest::addColumn<int>("place");
    QTest::addColumn<int>("start");
    // Resuming takes at least 3 seconds watched and more than 3 left: 596 of 600 leaves 4 and
    // resumes, 597 leaves 3 and starts over.
    QTest::newRow("2 starts over") << 2 << 0;
    QTest::newRow("3 resumes") << 3 << 3;
    QTest::newRow("40 resumes") << 40 << 40;
    QTest::newRow("596 of 600 resumes") << 596 << 596;
    QTest::newRow("597 of 600 starts over") << 597 << 0;
}

void TestAcademyVideo::resumeRule()
{
    QFETCH(int, place);
    QFETCH(int, start);
    makeLibrary(600, place);
    makeVideo();
    QVERIFY(waitPrepared());
    // Starting over makes no seek at all, while a place of 40 makes a single one to 40'000 ms.
    QCOMPARE(player()->seeks, start > 0 ? QList<qint64>{qint64(start) * 1000} : QList<qint64>{});
    QCOMPARE(video->kept(), start);
    // The resumed place is not handed to the library again.
    QVERIFY(library->pending().isEmpty());
    QCOMPARE(player()->url, library->videoUri(library->books()->first()));
}

void TestAcademyVideo::closingSavesBegunSecond()
{
    makeLibrary();
    makeVideo();
    QVERIFY(waitPrepared());
    player()->reach(2'000);
    // Written without a signal, so the page has to ask the player while it closes. 10.4 s is saved
    // as the whole second 10.
    player()->position = 10'400;
    closeAndFlush();
    QCOMPARE(reports().size(), 1);
    QCOMPARE(reportedPage(), 10);

    // Two seconds in do not count as begun.
    f.fake.clearRequests();
    makeVideo();
    QVERIFY(waitPrepared());
    // 2.9 s is still second 2, one short of the 3 from which resumeRule resumes.
    player()->position = 2'900;
    closeAndFlush();
    QCOMPARE(reports().size(), 0);
}

void TestAcademyVideo::endCountsAsWatched()
{
    makeLibrary();
    makeVideo();
    QVERIFY(waitPrepared());
    player()->finish();
    // 600'000 ms is second 600, the full length of the item.
    QCOMPARE(video->kept(), 600);
    auto* play = video->findChild<QToolButton*>(QStringLiteral("academy-video-play"));
    QCOMPARE(play->toolTip(), QStringLiteral("Play again"));
    play->click();
    // The scripted seekTo does not suspend, so both the seek and the play are done when click
    // returns.
    QCOMPARE(player()->seeks.last(), 0);
    QVERIFY(player()->isPlaying);
    player()->finish();
    closeAndFlush();
    // The video ended twice at 600, but that makes one report.
    QCOMPARE(reports().size(), 1);
    QCOMPARE(reportedPage(), 600);
}

void TestAcademyVideo::playingHandsOverEveryThirtySeconds()
{
    makeLibrary();
    makeVideo();
    QVERIFY(waitPrepared());
    // A place is kept once playback is 30 s past the last kept one: 29 s is too early, 30.5 s
    // keeps 30, and 59 s is just 29 s past that.
    player()->reach(29'000);
    QCOMPARE(video->kept(), 0);
    player()->reach(30'500);
    QCOMPARE(video->kept(), 30);
    player()->reach(59'000);
    QCOMPARE(video->kept(), 30);
    // A pause keeps the place whatever the distance, here 15 s after the last kept one.
    player()->reach(45'000);
    player()->pause();
    QCOMPARE(video->kept(), 45);
}

void TestAcademyVideo::lifecycleSavesAndFlushes()
{
    makeLibrary();
    makeVideo();
    QVERIFY(waitPrepared());
    player()->reach(12'000);
    // Inactive saves and sends the place but lets the video play on; hidden, further down, pauses
    // it too.
    f.lifecycle->setState(State::inactive);
    QVERIFY(player()->isPlaying);
    QCOMPARE(video->kept(), 12);
    QTRY_COMPARE(reportedPage(), 12);

    player()->reach(20'000);
    f.lifecycle->setState(State::hidden);
    QVERIFY(!player()->isPlaying);
    QTRY_COMPARE(reportedPage(), 20);
}

void TestAcademyVideo::failuresShowTheirSentences()
{
    makeLibrary(600, 40);
    failPrepare = true;
    makeVideo();
    QTRY_COMPARE(video->message(), AcademyVideo::notPlayed);
    QVERIFY(video->findChild<QToolButton*>(QStringLiteral("academy-video-retry"))->isVisible());

    // The retry asks the factory for a new player, which takes the flag as it is then, so it is
    // cleared before the click.
    failPrepare = false;
    video->findChild<QToolButton*>(QStringLiteral("academy-video-retry"))->click();
    QVERIFY(waitPrepared());
    // The saved place survives the failure.
    QCOMPARE(player()->seeks, QList<qint64>{40'000});
    // Setting the flag sends no signal; reach does, and the page then sees the failure.
    player()->isFailed = true;
    player()->reach(41'000);
    QCOMPARE(video->message(), AcademyVideo::stopped);

    // No fresh pass: the video cannot be opened.
    f.clock->setNowMillis(f.clock->nowMillis() + 3'600'000);
    // The hour added above brings the clock up to the time given in makeLibrary's reply, and the
    // 503 keeps the library from getting a newer one.
    f.fake.clearReplies();
    f.fake.on("GET", "/api/academy", ScriptedReply::json(503, "{}"));
    velk::testing::awaitTask(video->open());
    QCOMPARE(video->message(), AcademyVideo::notOpened);
    QVERIFY(!video->player());
}

void TestAcademyVideo::laterOpenWins()
{
    makeLibrary();
    holdPrepare = true;
    makeVideo();
    QTRY_COMPARE(players.size(), 1);
    // RunningTask lets the test go on while this open is held. awaitTask would wait for a release
    // that the test itself has to give.
    velk::testing::RunningTask second(video->open());
    QTRY_COMPARE(players.size(), 2);
    // The first player is gone with its open; the second one is current.
    QVERIFY(!players.first());
    Q_EMIT players.last()->released();
    QVERIFY(second.wait());
    QVERIFY(player()->prepared());
    QVERIFY(player()->isPlaying);
}

void TestAcademyVideo::keysAndControls()
{
    makeLibrary();
    // Escape closes the page by going back in a navigator, so this test pushes the page onto one.
    // As a local, the navigator is gone before cleanup resets the library.
    velk::ui::Navigator navigator;
    navigator.resize(900, 600);
    navigator.setAnimationsEnabled(false);
    navigator.setHome(new QWidget());
    navigator.show();
    velk::ui::academy::setAcademyVideoPlaysHere(true);
    AcademyVideoOptions options;
    // These players keep their default of 600'000 ms, which matches the 600 pages from
    // makeLibrary.
    options.player = [this](const QUrl& url) -> std::unique_ptr<VideoPlayer> {
        auto made = std::make_unique<ScriptedVideoPlayer>(url);
        players.append(made.get());
        return made;
    };
    navigator.push(AcademyVideo::route(&navigator, library->books()->first(), *library, options));
    auto* page = navigator.findChild<AcademyVideo*>();
    QVERIFY(page);
    QTRY_VERIFY(players.size() == 1 && players.first()->isPlaying);
    ScriptedVideoPlayer* p = players.first();
    // Four seconds in, a step back would pass the start and stops at 0. Likewise a step forward
    // from 595 s stops at the end, 600'000.
    p->reach(4'000);

    QTest::keyClick(page, Qt::Key_Space);
    QVERIFY(!p->isPlaying);
    QTest::keyClick(page, Qt::Key_K);
    QVERIFY(p->isPlaying);
    QTest::keyClick(page, Qt::Key_Left);
    QTRY_COMPARE(p->seeks.last(), 0);
    p->position = 595'000;
    QTest::keyClick(page, Qt::Key_Right);
    QTRY_COMPARE(p->seeks.last(), 600'000);
    // The press did the work; letting go of Space must not toggle playback again.
    QTest::keyRelease(page, Qt::Key_Space);
    QVERIFY(p->isPlaying);

    // Position and ranges are written silently, and reach then makes the page read both.
    p->position = 61'000;
    p->ranges = {{0, 90'000}};
    p->reach(61'000);
    QCOMPARE(page->findChild<QLabel*>(QStringLiteral("academy-video-clock"))->text(), QStringLiteral("1:01 / 10:00"));
    auto* seek = page->findChild<QSlider*>(QStringLiteral("academy-video-seek"));
    // The slider counts in ms, so its range is the player's duration as it stands.
    QCOMPARE(seek->maximum(), 600'000);
    QCOMPARE(seek->accessibleDescription(), QStringLiteral("1:01"));
    QCOMPARE(page->findChild<QToolButton*>(QStringLiteral("academy-video-play"))->toolTip(), QStringLiteral("Pause"));
    velk::testing::saveScreenshot(navigator.grab().toImage(), QStringLiteral("academy-video-controls"));

    QTest::keyClick(page, Qt::Key_Escape);
    QTRY_COMPARE(navigator.depth(), 1);
}

void TestAcademyVideo::realPlayerPlaysClip()
{
    QFile clip(QStringLiteral(":/academy/one_second.mp4"));
    // The clip comes from the Qt resources and goes out through the fake server, so the real
    // player has to read it over HTTP.
    QVERIFY(clip.open(QIODevice::ReadOnly));
    const QByteArray bytes = clip.readAll();
    f.fake.on("GET", "/api/academy/media", ScriptedReply::text(200, bytes, "video/mp4"));
    velk::ui::QtVideoPlayer player(f.store->api().origin().url(QStringLiteral("/api/academy/media")));
    try {
        velk::testing::awaitTask(player.prepare(), 15'000);
    } catch (const velk::ui::VideoPlayerError& error) {
        // The clip is H.264 video in MP4; a machine whose Qt Multimedia
        // backend lacks that demuxer or decoder cannot open it.
        QSKIP("The Qt Multimedia backend here has no decoder for the clip (H.264 video in MP4).");
    }
    QVERIFY(player.prepared());
    // The duration, the first frame and the end turn up later through the event loop, so each is
    // polled with its own time limit. A frame that is not null shows that decoding took place.
    QTRY_VERIFY_WITH_TIMEOUT(player.durationMs() > 900, 10'000);
    player.play();
    QTRY_VERIFY_WITH_TIMEOUT(!player.frame().isNull(), 10'000);
    QTRY_VERIFY_WITH_TIMEOUT(player.completed(), 15'000);
    const auto reads = f.fake.requestsTo("/api/academy/media");
    QVERIFY(!reads.isEmpty());
    // The player's requests must not carry the session cookie.
    QVERIFY(!reads.first().hasHeader("Cookie"));
}

VELK_TEST_MAIN(TestAcademyVideo)

#include "test_academy_video.moc"
