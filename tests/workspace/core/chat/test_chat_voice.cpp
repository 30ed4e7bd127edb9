/*
 * Checks voice clip playback and recording against scripted devices, then against Qt Multimedia
 * and ffmpeg where the machine has them. The player under test builds its device through a maker,
 * and the fixture keeps a raw pointer to that device; tests send duration, position and end
 * reports through it and compare the player's state with the recorded calls. The recorder under
 * test is given a platform part, a clock and a folder, so a manual clock decides how long a
 * recording lasts and the folder shows whether a file was left behind. The fixture is rebuilt
 * before each test, and its device pointer stays null until a first toggle makes the device.
 */
#include "tests/support/await_task.h"
#include "tests/support/test_main.h"
#include "workspace/core/chat/chat_ffmpeg.h"
#include "workspace/core/chat/chat_media_error.h"
#include "workspace/core/chat/chat_voice.h"

#include <QAudioDevice>
#include <QDir>
#include <QFile>
#include <QMediaDevices>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace velk;
using namespace velk::chat;

namespace {

// The audio device as the shared player sees it: calls are recorded, reports
// are sent by the test.
class ScriptedVoiceAudio final : public ChatVoiceAudio {
public:
    QStringList calls;
    // Runs after the call is recorded but before the refusal or the playing report, so a test can
    // look at the player in the middle of a switch.
    std::function<void(const QUrl&)> onPlay;
    // Makes play fail after its call is recorded, so the attempt still shows in the list.
    bool refuse = false;

    QCoro::Task<void> play(QUrl source) override
    {
        calls << QStringLiteral("play ") + source.toString();
        if (onPlay) {
            onPlay(source);
        }
        if (refuse) {
            // Thrown inside a coroutine, so it reaches the player when it awaits the task, not out
            // of the plain call.
            throw ChatMediaError(ChatMediaError::Kind::audio, QStringLiteral("The voice clip could not be played."));
        }
        // The report goes out before the task finishes, so a listening player has it by the time
        // its await returns.
        Q_EMIT playingChanged(true);
        co_return;
    }
    void pause() override
    {
        calls << QStringLiteral("pause");
        Q_EMIT playingChanged(false);
    }
    void resume() override
    {
        calls << QStringLiteral("resume");
        Q_EMIT playingChanged(true);
    }
    QCoro::Task<void> stop() override
    {
        // Recorded and reported even when nothing is playing, which is why the first toggle of a
        // test shows a stop ahead of its play.
        calls << QStringLiteral("stop");
        Q_EMIT playingChanged(false);
        co_return;
    }
    QCoro::Task<void> seek(qint64 positionMs) override
    {
        calls << QStringLiteral("seek %1").arg(positionMs);
        co_return;
    }
};

// The platform recorder: writes a file of a chosen size where it is told to,
// and hands back the path it is told to.
class ScriptedAudioRecorder final : public ChatAudioRecorder {
public:
    qsizetype bytes = 10;
    // When false, stop still writes the file but returns no path.
    bool yieldsPath = true;
    // When set, start throws before it notes the path, so a later stop has no file to write.
    std::optional<ChatMediaError> startFailure;
    QString started;
    int cancelled = 0;
    int released = 0;

    QCoro::Task<bool> allowed() override { co_return true; }
    QCoro::Task<void> start(QString path) override
    {
        if (startFailure) {
            throw *startFailure;
        }
        started = path;
        co_return;
    }
    QCoro::Task<std::optional<QString>> stop() override
    {
        if (started.isEmpty()) {
            co_return std::nullopt;
        }
        // The file appears only now, not at start. With bytes at 0 it exists but is empty, which
        // is a different case from having no recording.
        QFile file(started);
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray(bytes, 'a'));
        file.close();
        co_return yieldsPath ? std::optional<QString>(started) : std::nullopt;
    }
    QCoro::Task<void> cancel() override
    {
        ++cancelled;
        co_return;
    }
    void release() override { ++released; }
};

// Compares the four fields at once, so a check pins what must have stayed the same as well as what
// changed. Times are in milliseconds.
bool sameState(const ChatVoiceState& state, const std::optional<QString>& key, bool playing, qint64 position,
               qint64 duration)
{
    return state.key == key && state.playing == playing && state.position == position && state.duration == duration;
}

} // namespace

// QtTest runs the private slots as tests, except init, which runs before each of them, and the
// slots ending in _data, which supply rows to the test of the same name.
class ChatVoiceTest : public QObject {
    Q_OBJECT

    ScriptedVoiceAudio* _audio = nullptr;
    // Devices made since init. It shows that the player makes one on first need and keeps it for
    // later toggles.
    int _made = 0;
    std::unique_ptr<NativeChatVoicePlayer> _player;
    std::unique_ptr<QTemporaryDir> _dir;
    std::unique_ptr<platform::ManualClock> _clock;

    // The device belongs to the player; _audio only points at it and is valid only while the
    // player holds it. The maker captures this, so it must not be called after the fixture is
    // gone.
    NativeChatVoicePlayer::AudioMaker scriptedAudio()
    {
        return [this] {
            ++_made;
            auto audio = std::make_unique<ScriptedVoiceAudio>();
            _audio = audio.get();
            return audio;
        };
    }

    void toggle(const QString& key)
    {
        testing::awaitTask(_player->toggle(key, QUrl::fromLocalFile(QStringLiteral("/clips/") + key + QStringLiteral(".m4a"))));
    }

private Q_SLOTS:
    // Runs again for each data row. The old device goes away with the old player, so its pointer
    // is cleared too, and replacing the temporary folder deletes the old one with its contents.
    void init()
    {
        _made = 0;
        _audio = nullptr;
        _player = std::make_unique<NativeChatVoicePlayer>(scriptedAudio());
        _dir = std::make_unique<QTemporaryDir>();
        _clock = std::make_unique<platform::ManualClock>();
    }

    // Three toggles of one key play, pause and resume. The position of 1,500 and the length of
    // 60,000 come from device reports and must survive both later toggles.
    void aPausedClipResumesFromItsPosition()
    {
        toggle(QStringLiteral("a"));
        QVERIFY(sameState(_player->state(), QStringLiteral("a"), true, 0, 0));
        Q_EMIT _audio->durationChanged(60'000);
        Q_EMIT _audio->positionChanged(1'500);
        toggle(QStringLiteral("a"));
        QVERIFY(sameState(_player->state(), QStringLiteral("a"), false, 1'500, 60'000));
        toggle(QStringLiteral("a"));
        QVERIFY(sameState(_player->state(), QStringLiteral("a"), true, 1'500, 60'000));
        // The single play call shows that the third toggle continued the clip instead of loading
        // it again.
        QCOMPARE(_audio->calls, (QStringList{QStringLiteral("stop"), QStringLiteral("play file:///clips/a.m4a"),
                                            QStringLiteral("pause"), QStringLiteral("resume")}));
        QCOMPARE(_made, 1);
    }

    void anotherClipStopsTheFirstAndStartsFromZero()
    {
        toggle(QStringLiteral("a"));
        Q_EMIT _audio->positionChanged(4'000);
        std::optional<ChatVoiceState> whenPlayed;
        // Takes the state from inside the play call. It must already name "b", at 0 and not yet
        // playing; with a later reset, the 4,000 ms of the first clip would show under the second
        // clip's key.
        _audio->onPlay = [&](const QUrl&) { whenPlayed = _player->state(); };
        toggle(QStringLiteral("b"));
        QVERIFY(whenPlayed);
        QVERIFY(sameState(*whenPlayed, QStringLiteral("b"), false, 0, 0));
        // The first two entries are the stop and play of the first toggle.
        QCOMPARE(_audio->calls.mid(2), (QStringList{QStringLiteral("stop"), QStringLiteral("play file:///clips/b.m4a")}));
        QVERIFY(sameState(_player->state(), QStringLiteral("b"), true, 0, 0));
    }

    // A clip can end through the device's own report or through stop. Both must leave the player
    // idle, and after the first the same key must be playable again.
    void theEndAndStopReturnToIdle()
    {
        QSignalSpy changes(_player.get(), &ChatVoicePlayer::changed);
        toggle(QStringLiteral("a"));
        Q_EMIT _audio->completed();
        QVERIFY(_player->state().idle());
        toggle(QStringLiteral("a"));
        QVERIFY(_player->state().playing);
        testing::awaitTask(_player->stop());
        QVERIFY(_player->state().idle());
        QVERIFY(changes.count() > 0);
    }

    // The first clip is playing when the second is refused, so an idle state means that neither
    // key is left behind.
    void aClipThatCannotStartLeavesThePlayerIdle()
    {
        toggle(QStringLiteral("a"));
        _audio->refuse = true;
        const auto failure = testing::failureOf<ChatMediaError>(
            _player->toggle(QStringLiteral("b"), QUrl(QStringLiteral("https://media.example/b.m4a"))));
        QVERIFY(failure);
        QCOMPARE(failure->message(), QStringLiteral("The voice clip could not be played."));
        QVERIFY(_player->state().idle());
        QCOMPARE(_audio->calls.last(), QStringLiteral("play https://media.example/b.m4a"));
    }

    // A seek is held between 0 and the duration: 95,000 in a clip of 60,000 gives 60,000, and -10
    // gives 0. A duration of 0 means the length is not known yet, so there is no upper limit and
    // 95,000 passes unchanged.
    void seekingIsHeldToTheClip_data()
    {
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<qint64>("asked");
        QTest::addColumn<qint64>("position");
        QTest::newRow("past the end") << qint64(60'000) << qint64(95'000) << qint64(60'000);
        QTest::newRow("no length yet") << qint64(0) << qint64(95'000) << qint64(95'000);
        QTest::newRow("before the start") << qint64(60'000) << qint64(-10) << qint64(0);
        QTest::newRow("inside") << qint64(60'000) << qint64(12'345) << qint64(12'345);
    }
    void seekingIsHeldToTheClip()
    {
        QFETCH(qint64, duration);
        QFETCH(qint64, asked);
        QFETCH(qint64, position);
        toggle(QStringLiteral("a"));
        Q_EMIT _audio->durationChanged(duration);
        testing::awaitTask(_player->seek(asked));
        // The device call and the state must both carry the limited value, not the one asked for.
        QCOMPARE(_audio->calls.last(), QStringLiteral("seek %1").arg(position));
        QCOMPARE(_player->state().position, position);
    }

    // Two cases have no clip: before a device exists, when a seek must not make one, and after a
    // stop, when the device exists but must not be called.
    void seekingWithoutAClipDoesNothing()
    {
        testing::awaitTask(_player->seek(5'000));
        QCOMPARE(_made, 0);
        toggle(QStringLiteral("a"));
        testing::awaitTask(_player->stop());
        const QStringList calls = _audio->calls;
        testing::awaitTask(_player->seek(5'000));
        QCOMPARE(_audio->calls, calls);
        QVERIFY(_player->state().idle());
    }

    // The shortest recording kept is 700 ms, so 699 is dropped. An empty file gives no clip
    // however long it ran. With no path from the platform, the recorder falls back on the path it
    // passed to start.
    void recordingsBecomeClipsOnlyWhenLongAndNotEmpty_data()
    {
        QTest::addColumn<qint64>("elapsed");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<bool>("yieldsPath");
        QTest::addColumn<bool>("clip");
        QTest::newRow("699 ms") << qint64(699) << 10 << true << false;
        QTest::newRow("700 ms") << qint64(700) << 10 << true << true;
        QTest::newRow("empty file") << qint64(5'000) << 0 << true << false;
        QTest::newRow("no path from the platform") << qint64(1'200) << 10 << false << true;
    }
    void recordingsBecomeClipsOnlyWhenLongAndNotEmpty()
    {
        QFETCH(qint64, elapsed);
        QFETCH(int, bytes);
        QFETCH(bool, yieldsPath);
        QFETCH(bool, clip);
        auto platformRecorder = std::make_unique<ScriptedAudioRecorder>();
        // Taken before the move below, which leaves platformRecorder null. It stays usable because
        // the recorder outlives the checks.
        ScriptedAudioRecorder* audio = platformRecorder.get();
        audio->bytes = bytes;
        audio->yieldsPath = yieldsPath;
        NativeChatVoiceRecorder recorder(std::move(platformRecorder), *_clock, _dir->path());
        testing::awaitTask(recorder.start());
        // The name carries the clock's milliseconds times 1000, so a clock at 5 would give 5000.
        // This check must come before advance, or the clock would no longer read the start time.
        QCOMPARE(audio->started, _dir->path() + QStringLiteral("/quenzar-voice-")
                                     + QString::number(_clock->nowMillis() * 1000) + QStringLiteral(".m4a"));
        _clock->advance(elapsed);
        const std::optional<ChatOutgoing> voice = testing::awaitTask(recorder.stop());
        QCOMPARE(voice.has_value(), clip);
        if (voice) {
            QCOMPARE(voice->kind, QStringLiteral("voice"));
            QCOMPARE(voice->name, QStringLiteral("voice-message.m4a"));
            QCOMPARE(voice->mime, QStringLiteral("audio/mp4"));
            QCOMPARE(voice->bytes, QByteArray(bytes, 'a'));
            // The duration is the clock time between start and stop; the file holds only letters
            // and has no length to read.
            QCOMPARE(voice->durationMs, std::optional<qint64>(elapsed));
            QVERIFY(!voice->width && !voice->height && !voice->thumbnail);
        }
        // Applies to dropped recordings as well as kept ones, so the file must be removed on both
        // paths.
        QVERIFY2(QDir(_dir->path()).isEmpty(), "the recording outlived stop");
    }

    // Without a start, stop gives no clip, yet cancel is still passed on to the platform recorder,
    // and dispose releases it once.
    void aRecorderThatNeverStartedGivesNothing()
    {
        auto platformRecorder = std::make_unique<ScriptedAudioRecorder>();
        ScriptedAudioRecorder* audio = platformRecorder.get();
        NativeChatVoiceRecorder recorder(std::move(platformRecorder), *_clock, _dir->path());
        QVERIFY(!testing::awaitTask(recorder.stop()));
        testing::awaitTask(recorder.cancel());
        QCOMPARE(audio->cancelled, 1);
        recorder.dispose();
        QCOMPARE(audio->released, 1);
    }

    // An error from the platform must come out of start with its type and message intact.
    void platformFailuresReachTheCaller()
    {
        auto platformRecorder = std::make_unique<ScriptedAudioRecorder>();
        platformRecorder->startFailure =
            ChatMediaError(ChatMediaError::Kind::audio, QStringLiteral("The microphone could not be started."));
        NativeChatVoiceRecorder recorder(std::move(platformRecorder), *_clock, _dir->path());
        const auto failure = testing::failureOf<ChatMediaError>(recorder.start());
        QVERIFY(failure);
        QCOMPARE(failure->message(), QStringLiteral("The microphone could not be started."));
    }

    // The player is one shared object, the same on each call, while a recorder is made anew for
    // each call. That is why a player is replaced by an instance and a recorder by a maker.
    void theGlobalsStartWithTheirDefaultsAndCanBeReplaced()
    {
        QVERIFY(dynamic_cast<NativeChatVoicePlayer*>(&chatVoicePlayer()));
        QCOMPARE(&chatVoicePlayer(), &chatVoicePlayer());
        auto own = std::make_shared<NativeChatVoicePlayer>(scriptedAudio());
        setChatVoicePlayer(own);
        QCOMPARE(&chatVoicePlayer(), own.get());
        resetChatVoicePlayer();

        QVERIFY(dynamic_cast<NativeChatVoiceRecorder*>(chatVoiceRecorder().get()));
        int made = 0;
        setChatVoiceRecorder([&] {
            ++made;
            return std::make_unique<NativeChatVoiceRecorder>(std::make_unique<ScriptedAudioRecorder>(), *_clock);
        });
        // Both results live until the end of this expression, so equal addresses could not come
        // from reused memory.
        QVERIFY(chatVoiceRecorder() != chatVoiceRecorder());
        QCOMPARE(made, 2);
        // The maker holds made by reference, so it must be taken out before this function returns.
        resetChatVoiceRecorder();
    }

    void aGeneratedClipPlaysThroughQtMultimedia()
    {
        if (!chatToolFound(QStringLiteral("ffmpeg"))) {
            QSKIP("ffmpeg is not installed, so no clip can be made");
        }
        const QString clip = _dir->filePath(QStringLiteral("tone.m4a"));
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                      QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=1"), QStringLiteral("-c:a"),
                      QStringLiteral("aac"), clip});
        QVERIFY(ffmpeg.waitForFinished(30'000) && ffmpeg.exitCode() == 0);
        NativeChatVoicePlayer player;
        testing::awaitTask(player.toggle(QStringLiteral("tone"), QUrl::fromLocalFile(clip)), 15'000);
        // The length can arrive after playback has started, so it is polled for. The one-second
        // tone must then end by itself, with no stop call, for the player to become idle.
        QVERIFY(QTest::qWaitFor([&] { return player.state().duration > 0; }, 10'000));
        QVERIFY(QTest::qWaitFor([&] { return player.state().idle(); }, 10'000));
    }

    void aShortRealRecording()
    {
        if (!chatToolFound(QStringLiteral("ffmpeg"))) {
            QSKIP("ffmpeg is not installed, so no clip can be encoded");
        }
        if (QMediaDevices::audioInputs().isEmpty()) {
            QSKIP("this machine has no audio input device");
        }
        platform::SystemClock clock;
        NativeChatVoiceRecorder recorder(makeChatAudioRecorder(), clock, _dir->path());
        QVERIFY(testing::awaitTask(recorder.allowed()));
        testing::awaitTask(recorder.start());
        // Well above the 700 ms that a recording needs to be kept.
        QTest::qWait(1'200);
        const std::optional<ChatOutgoing> voice = testing::awaitTask(recorder.stop(), 15'000);
        QVERIFY(voice);
        // An MP4 file opens with a four-byte box size followed by the box type, so bytes 4 to 7
        // read "ftyp".
        QCOMPARE(voice->bytes.mid(4, 4), QByteArray("ftyp"));
        // A real clock also counts the time spent around the wait, so only a lower bound can be
        // checked.
        QVERIFY(*voice->durationMs >= 1'200);
        QVERIFY(QDir(_dir->path()).isEmpty());
    }
};

// Q_OBJECT in a source file needs its generated moc file included after the class, so the include
// below has to stay.
VELK_TEST_MAIN(ChatVoiceTest)
#include "test_chat_voice.moc"
