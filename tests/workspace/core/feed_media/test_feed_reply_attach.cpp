/*
 * Tests FeedReplyAttach, which holds the one attachment of a feed reply: a recorded voice note, a
 * picked GIF or a GIF from the device. The recorder, player and file picker are process-wide hooks
 * that init() replaces with fakes and cleanup() puts back, so no test touches a microphone or a
 * dialog. Time comes from two places that a test moves by itself: the manual clock fires the
 * recording's ticks, and the field reads says how long the recording has lasted. Preparing a draft
 * goes on after stop() returns, so tests wait until preparing() is false before they look at the
 * draft.
 */
#include "tests/support/mp4_writer.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "tests/support/upload_parts.h"
#include "workspace/core/chat/chat_voice.h"
#include "workspace/core/feed_media/feed_media_book.h"
#include "workspace/core/feed_media/feed_reply_attach.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <sys/stat.h>

using namespace velk;
using namespace velk::workspace;
using velk::testing::awaitTask;
using velk::testing::RecordedRequest;
using velk::testing::ScriptedReply;
namespace mp4 = velk::testing::mp4;

// A recorder whose answers the test scripts.
class FakeRecorder final : public chat::ChatVoiceRecorder {
public:
    // Shared between the test and the recorder. The recorder is handed over as a unique_ptr, so
    // the test keeps this part to set answers beforehand and to read the counts even after the
    // recorder is gone.
    struct Script {
        bool allowed = true;
        bool startFails = false;
        // Empty means that stop() yields no recording, which the attachment reports as one that
        // was too short.
        std::optional<chat::ChatOutgoing> recording;
        int starts = 0;
        int stops = 0;
        int cancels = 0;
        int disposals = 0;
    };
    explicit FakeRecorder(std::shared_ptr<Script> script) : _script(std::move(script)) {}
    QCoro::Task<bool> allowed() override { co_return _script->allowed; }
    QCoro::Task<void> start() override
    {
        ++_script->starts;
        if (_script->startFails) {
            // Thrown inside a coroutine, so it reaches the caller when the task is awaited, not at
            // the call itself.
            throw std::runtime_error("no microphone");
        }
        co_return;
    }
    QCoro::Task<std::optional<chat::ChatOutgoing>> stop() override
    {
        ++_script->stops;
        // Copied, so the script keeps the recording for a later stop().
        std::optional<chat::ChatOutgoing> recording = _script->recording;
        co_return recording;
    }
    QCoro::Task<void> cancel() override
    {
        ++_script->cancels;
        co_return;
    }
    void dispose() override { ++_script->disposals; }

private:
    std::shared_ptr<Script> _script;
};

// The shared player, driven by the test.
class FakePlayer final : public chat::ChatVoicePlayer {
public:
    // Open to the test, which overwrites it to pretend that another clip is playing.
    chat::ChatVoiceState now;
    QList<std::pair<QString, QUrl>> toggles;
    int stops = 0;
    chat::ChatVoiceState state() const override { return now; }
    QCoro::Task<void> toggle(QString key, QUrl address) override
    {
        toggles.append({key, address});
        // Set before changed() goes out, so a listener that asks for state() sees the new clip. A
        // second toggle of the same key leaves it playing; this fake never pauses.
        now = chat::ChatVoiceState{key, true, 0, 0};
        Q_EMIT changed();
        co_return;
    }
    QCoro::Task<void> stop() override
    {
        // Counts calls even when nothing plays, so tests compare with an earlier count.
        ++stops;
        now = chat::ChatVoiceState{};
        Q_EMIT changed();
        co_return;
    }
    QCoro::Task<void> seek(qint64) override { co_return; }
};

// An empty path stands for a user who closes the dialog without a choice, while fails makes the
// dialog itself throw.
class FakeGifPicker final : public FeedGifFilePicker {
public:
    std::optional<QString> path;
    bool fails = false;
    QCoro::Task<std::optional<QString>> gif() override
    {
        if (fails) {
            throw std::runtime_error("no dialog");
        }
        std::optional<QString> chosen = path;
        co_return chosen;
    }
};

class FeedReplyAttachTest : public QObject {
    Q_OBJECT

    testing::StoreFixture f;
    // One folder for the whole run, used as the cache home, whereas files is replaced before each
    // test.
    QTemporaryDir cache;
    std::shared_ptr<FakeRecorder::Script> recorder;
    std::shared_ptr<FakePlayer> player;
    std::shared_ptr<FakeGifPicker> gifs;
    std::unique_ptr<QTemporaryDir> files;
    // Milliseconds that the recording's stopwatch is made to show. Moving f.clock does not change
    // it, so a test has to set both.
    qint64 reads = 0;

    // Teaches the store's media book its limits. A later call replaces the earlier values, which
    // gifsFromTheDisk relies on to lower the GIF limit.
    void limits(Json media)
    {
        media["pass"] = "p1";
        FeedMediaBook::of(*f.store).learn(Json{{"media", media}});
    }
    static chat::ChatOutgoing recording(qint64 ms)
    {
        chat::ChatOutgoing out;
        out.kind = QStringLiteral("voice");
        out.name = QStringLiteral("voice-message.m4a");
        out.mime = QStringLiteral("audio/mp4");
        // The movie header gets the same length as durationMs, so the file and its description
        // agree.
        out.bytes = mp4::box("moov", mp4::mvhd(0, 1000, quint64(ms))) + mp4::box("mdat", "aac");
        out.durationMs = ms;
        return out;
    }
    static QByteArray gif(qsizetype size)
    {
        // The length is given because the literal contains zero bytes; without it the array would
        // end after 7 bytes. The last four bytes are the GIF's width 4 and height 3, low byte
        // first. With the padding below the result has exactly size bytes, so size must be at
        // least 10.
        QByteArray bytes("GIF89a\x04\x00\x03\x00", 10);
        return bytes + QByteArray(size - 10, ';');
    }
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = files->filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            // QVERIFY can't be used in a function that returns a value, so a failed write ends the
            // whole run instead.
            qFatal("cannot write %s", qPrintable(path));
        }
        return path;
    }
    // Gives equal content on each call, so a test can work out the expected fields from a second
    // pick().
    static FeedGifPick pick()
    {
        return FeedGifPick{QStringLiteral("https://media.example.net/g/a.gif"), QStringLiteral("https://media.example.net/g/a.jpg"),
                           QStringLiteral("https://media.example.net/g/a.webp"), QString(), 480, 270};
    }
    // Records a voice draft of `ms`.
    void recordVoice(FeedReplyAttach& attach, qint64 ms)
    {
        // Set before stop(), which reads it from the script.
        recorder->recording = recording(ms);
        awaitTask(attach.record());
        QVERIFY(attach.recording());
        awaitTask(attach.stop());
        // stop() hands the recording over, but the draft is ready only when preparing ends.
        QTRY_VERIFY(!attach.preparing());
        QVERIFY(attach.draft() && attach.draft()->voice());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(f.start());
        QVERIFY(cache.isValid());
        // QStandardPaths takes the cache folder from this variable, so it is set before a test
        // writes a voice copy. Otherwise the copies would land in the user's own cache.
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.filePath(QStringLiteral("home-cache"))));
    }
    void init()
    {
        f.reset();
        f.signIn();
        // Comes after reset() and signIn(), as the limits belong to the store's present state.
        limits(Json{{"voiceMs", 10'000}, {"gifBytes", 4'194'304}});
        recorder = std::make_shared<FakeRecorder::Script>();
        // The lambda holds its own pointer to this test's script, so a recorder left from an
        // earlier test can't raise the new counts.
        chat::setChatVoiceRecorder([script = recorder] { return std::make_unique<FakeRecorder>(script); });
        player = std::make_shared<FakePlayer>();
        chat::setChatVoicePlayer(player);
        gifs = std::make_shared<FakeGifPicker>();
        setFeedGifFilePicker(gifs);
        files = std::make_unique<QTemporaryDir>();
        reads = 0;
        // A global hook that reads a field of this object; cleanup() must replace it before the
        // object goes away.
        FeedReplyAttach::reading() = [this](const FeedStopwatch&) { return reads; };
    }
    void cleanup()
    {
        chat::resetChatVoiceRecorder();
        chat::resetChatVoicePlayer();
        resetFeedGifFilePicker();
        // Back to the real stopwatch, so nothing global still points at the fixture.
        FeedReplyAttach::reading() = [](const FeedStopwatch& watch) { return watch.elapsedMillis(); };
    }

    void theRecordingEndsAtItsLastTick()
    {
        FeedReplyAttach attach(*f.store);
        QVERIFY(attach.on());
        // Both the recording and the last reading are 9,800 ms, just under the 10,000 ms limit
        // from init().
        recorder->recording = recording(9'800);
        awaitTask(attach.record());
        QVERIFY(attach.recording());
        QCOMPARE(player->stops, 1); // the shared player is stopped before recording
        // Each round moves the clock by one tick while the stopwatch shows 200 ms more. The loop
        // runs 48 times, up to 9,600, and leaves reads at 9,800 for the tick after it.
        for (reads = 200; reads <= 9'600; reads += 200) {
            f.clock->advance(FeedReplyAttach::tickMs);
            QVERIFY2(attach.recording(), qPrintable(QString::number(reads)));
        }
        QCOMPARE(recorder->stops, 0);
        f.clock->advance(FeedReplyAttach::tickMs); // reads 9,800
        // The last tick calls stop() at once: 9,800 is one step of 200 short of the limit, and
        // waiting for another tick would reach it.
        QCOMPARE(recorder->stops, 1);
        QTRY_VERIFY(!attach.preparing());
        QVERIFY(!attach.recording());
        QCOMPARE(attach.draft()->outgoing->durationMs, std::optional<qint64>(9'800));
        // The recorder called the file voice-message.m4a; the attachment gives it its own name.
        QCOMPARE(attach.draft()->outgoing->name, QStringLiteral("voice-note.m4a"));
        QCOMPARE(attach.notice(), QString());
    }

    void recordingNotices_data()
    {
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<bool>("startFails");
        QTest::addColumn<QString>("notice");
        QTest::newRow("no microphone") << false << false
                                       << "Allow the microphone for Quenzar Velk in your device's settings to record a voice note.";
        QTest::newRow("start fails") << true << true << "Recording could not start on this device.";
    }
    void recordingNotices()
    {
        QFETCH(bool, allowed);
        QFETCH(bool, startFails);
        recorder->allowed = allowed;
        recorder->startFails = startFails;
        FeedReplyAttach attach(*f.store);
        // The draft is there first to show that a recording that can't begin leaves it alone. One
        // that does begin drops it, as shortRecordingsAndCancelling shows.
        attach.choose(pick());
        awaitTask(attach.record());
        QVERIFY(!attach.recording());
        QTEST(attach.notice(), "notice");
        QVERIFY(attach.draft() && attach.draft()->pick); // the draft stays
    }

    void shortRecordingsAndCancelling()
    {
        FeedReplyAttach attach(*f.store);
        // With no recording to return, stop() leads to a notice and no draft.
        recorder->recording.reset();
        awaitTask(attach.record());
        awaitTask(attach.stop());
        QTRY_VERIFY(!attach.preparing());
        QCOMPARE(attach.notice(), QStringLiteral("Hold on a little longer to record a voice note."));
        QVERIFY(!attach.draft());

        // Recording empties the notice; cancelling leaves it as it is then and no draft.
        attach.choose(pick());
        awaitTask(attach.record());
        QVERIFY(!attach.draft() && attach.notice().isEmpty());
        awaitTask(attach.cancel());
        QVERIFY(!attach.recording() && !attach.draft());
        QCOMPARE(attach.notice(), QString());
        QCOMPARE(recorder->cancels, 1);
        f.clock->advance(1'000); // the ticker is gone
        // The one stop belongs to the short recording above; cancelling went to cancel() instead.
        QCOMPARE(recorder->stops, 1);
    }

    void listeningWritesOnePrivateCopy()
    {
        FeedReplyAttach attach(*f.store);
        recordVoice(attach, 3'000);
        awaitTask(attach.hear());
        // Hearing the draft again uses the same file, but both calls go on to the player.
        awaitTask(attach.hear());
        QVERIFY(attach.heardFile());
        const QString path = *attach.heardFile();
        QFileInfo copy(path);
        QVERIFY(copy.fileName().startsWith(QLatin1String("quenzar-voice-note-")) && copy.fileName().endsWith(QLatin1String(".m4a")));
        QVERIFY(path.startsWith(cache.path()));
        QCOMPARE(QDir(copy.path()).entryList(QDir::Files).size(), 1);
        struct stat facts {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &facts), 0);
        // The copy is readable by its owner alone, and the folder around it is closed to others
        // too.
        QCOMPARE(facts.st_mode & 0777, 0600u);
        QCOMPARE(::stat(QFile::encodeName(copy.path()).constData(), &facts), 0);
        QCOMPARE(facts.st_mode & 0777, 0700u);
        QCOMPARE(player->toggles.size(), 2);
        QCOMPARE(player->toggles.first().first, FeedReplyAttach::draftClip);
        QCOMPARE(player->toggles.first().second, QUrl::fromLocalFile(path));

        // A KLIPY picture replaces the draft: its playback stops and its copy goes.
        const int stopsBefore = player->stops;
        // The count is taken just before because recording already stopped the player once. The
        // player still shows the draft's own clip here, which is why replacing the draft stops it.
        attach.choose(pick());
        QCOMPARE(player->stops, stopsBefore + 1);
        QVERIFY(!QFile::exists(path));
        QVERIFY(!attach.heardFile());
        // Another clip playing is left alone when a later copy is forgotten.
        recordVoice(attach, 2'000);
        awaitTask(attach.hear());
        // With another key in the player, clear() must not stop it. The file is deleted all the
        // same.
        player->now = chat::ChatVoiceState{QStringLiteral("feed:other"), true, 0, 0};
        // Kept as a copy, since the attachment forgets the path when the draft goes.
        const QString second = *attach.heardFile();
        const int stopsThen = player->stops;
        attach.clear();
        QCOMPARE(player->stops, stopsThen);
        QVERIFY(!QFile::exists(second));
    }

    void gifsFromTheDisk_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("notice");
        // The name in this column is both the file's name and the case that the test sets up. The
        // limit there is 4,000 bytes, which the notice shows as 4 KB.
        QTest::newRow("a GIF") << "gif" << QString();
        QTest::newRow("over the limit") << "large" << "This GIF is too large. The limit is 4 KB.";
        QTest::newRow("not a GIF") << "text" << "Choose a GIF.";
        QTest::newRow("a FIFO") << "fifo" << "The GIF could not be opened.";
        QTest::newRow("a folder") << "folder" << "The GIF could not be opened.";
        QTest::newRow("the picker fails") << "fails" << "The GIF could not be opened.";
    }
    void gifsFromTheDisk()
    {
        QFETCH(QString, file);
        QFETCH(QString, notice);
        limits(Json{{"voiceMs", 10'000}, {"gifBytes", 4'000}});
        const QString path = files->filePath(file);
        if (file == u"gif") {
            // Exactly at the limit, which is still accepted.
            write(file, gif(4'000));
        } else if (file == u"large") {
            // 4,000,000 bytes would pass the 4,194,304 set by init(), so the refusal also proves
            // that the lower limit is in force.
            write(file, gif(4'000'000));
        } else if (file == u"text") {
            // Five bytes are well within the limit, so this file is refused for its content.
            write(file, "words");
        } else if (file == u"fifo") {
            // A plain blocking open of a FIFO for reading waits for a writer, and none comes here.
            // The test would hang if the attachment opened it that way.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (file == u"folder") {
            QVERIFY(QDir(files->path()).mkdir(file));
        } else {
            gifs->fails = true;
        }
        gifs->path = path;
        FeedReplyAttach attach(*f.store);
        // Gives each row a former draft, which a good GIF replaces and a failure must keep.
        attach.choose(pick());
        awaitTask(attach.gifFromDevice());
        QVERIFY(!attach.preparing());
        QCOMPARE(attach.notice(), notice);
        QVERIFY(attach.draft());
        if (notice.isEmpty()) {
            QCOMPARE(attach.draft()->outgoing->mime, QStringLiteral("image/gif"));
            QCOMPARE(attach.draft()->outgoing->bytes.size(), 4'000);
            // The new draft carries bytes to upload, and the reference to the picked picture is
            // gone.
            QVERIFY(!attach.draft()->pick);
        } else {
            QVERIFY(attach.draft()->pick); // the former draft stays
        }
    }

    void aGivenUpPickChangesNothing()
    {
        FeedReplyAttach attach(*f.store);
        // The picker's path is empty, so the user chose nothing. Not even a brief preparing state
        // may be announced.
        QSignalSpy changed(&attach, &FeedReplyAttach::changed);
        awaitTask(attach.gifFromDevice());
        QCOMPARE(changed.size(), 0);
    }

    void fieldsUploadOnce()
    {
        f.fake.onRequest([](const RecordedRequest& request) -> std::optional<ScriptedReply> {
            if (request.method == "PUT") {
                return testing::uploadPartReply(QStringLiteral("ok"), request);
            }
            if (models::decodeJson(request.body).value("action", "") == "begin") {
                // One part of 1,048,576 bytes is far more than the small test recording needs, so
                // a single PUT carries it.
                return ScriptedReply::json(200, R"({"upload":"u1","parts":1,"partBytes":1048576})");
            }
            return ScriptedReply::json(200, R"({"media":"reply/v1"})");
        });
        FeedReplyAttach attach(*f.store);
        // Without a draft there is nothing to add to the reply, and a picked GIF goes along as
        // plain JSON. Neither needs the service, which the empty request list confirms before the
        // voice note is recorded.
        QCOMPARE(awaitTask(attach.fields(f.store->api())), Json::object());
        attach.choose(pick());
        QCOMPARE(awaitTask(attach.fields(f.store->api())), (Json{{"gif", pick().json()}}));
        QVERIFY(f.fake.requests().isEmpty());

        recordVoice(attach, 3'000);
        const Json first = awaitTask(attach.fields(f.store->api()));
        // The second call must return the key of the first upload, so that sending a reply again
        // does not upload the note twice. The single "begin" below proves it.
        const Json second = awaitTask(attach.fields(f.store->api()));
        QCOMPARE(first, (Json{{"media", "reply/v1"}}));
        QCOMPARE(second, first);
        QList<Json> begins;
        for (const RecordedRequest& request : f.fake.requestsTo("/api/quenzar-feed/media")) {
            if (request.method == "POST" && models::decodeJson(request.body).value("action", "") == "begin") {
                begins.append(models::decodeJson(request.body));
            }
        }
        QCOMPARE(begins.size(), 1);
        QCOMPARE(begins.first().value("use", ""), "reply");
        QCOMPARE(begins.first().value("kind", ""), "voice");
        QVERIFY(!begins.first().contains("thumb"));
    }

    void disposingWhileRecording()
    {
        // Held by pointer so that the test can destroy it at a chosen moment, after dispose().
        auto attach = std::make_unique<FeedReplyAttach>(*f.store);
        recorder->recording = recording(3'000);
        awaitTask(attach->record());
        // Watches from here on, so the signals sent by record() are not counted.
        QSignalSpy changed(attach.get(), &FeedReplyAttach::changed);
        attach->dispose();
        // The cancel runs as a task of its own after dispose() returns, hence the wait.
        QTRY_COMPARE(recorder->cancels, 1);
        QCOMPARE(recorder->disposals, 1);
        // Moves past the 10,000 ms limit, then calls stop() and choose(). After dispose() none of
        // these may send a signal or reach the recorder's stop().
        f.clock->advance(20'000);
        awaitTask(attach->stop());
        attach->choose(pick());
        QCOMPARE(changed.size(), 0);
        QCOMPARE(recorder->stops, 0);
        attach.reset();
        // Destroying the attachment after dispose() must not dispose of the recorder a second
        // time.
        QCOMPARE(recorder->disposals, 1);
    }
};

VELK_TEST_MAIN(FeedReplyAttachTest)
#include "test_feed_reply_attach.moc"
