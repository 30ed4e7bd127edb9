/*
 * Tests voice recording in the chat composer without a microphone, sound output or real time. A
 * scripted recorder and a scripted clip player write their calls into one shared list, so the
 * tests can check order across both, and a manual clock moves the recording along. A counting
 * sound player shows whether the app's sounds are silenced while recording and audible again after
 * every way out: sent, failed, discarded or view closed. The scripted parts are installed as
 * process-wide hooks before each test and removed after it.
 */
#include "tests/support/chat_views.h"
#include "tests/support/screen_lookups.h"
#include "tests/support/scripted_connection.h"
#include "tests/support/test_main.h"
#include "workspace/core/chat/chat_thread.h"
#include "workspace/core/chat/chat_voice.h"
#include "workspace/core/sounds/velk_sounds.h"
#include "workspace/ui/chat/thread/chat_composer.h"
#include "workspace/ui/chat/thread/chat_thread_view.h"
#include "workspace/ui/chat/thread/chat_voice_recording.h"
#include "workspace/ui/components/overlays/snack_bar.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QtTest>

#include <QCoroFuture>

using namespace velk;
using namespace velk::chat;
using namespace velk::testing;

namespace {

// What the recorder and the shared player were asked, in order, and how the
// recorder answers.
struct VoiceScript {
    // Read at the moment of each recorder call, so a test can change an answer between two
    // recordings with the same recorder.
    bool allowed = true;
    bool startFails = false;
    bool stopFails = false;
    // False makes `stop` end without a clip and without an error, which is how the recorder
    // reports a recording that is too short.
    bool clip = true;
    // The recorder's start waits for the gate while set.
    bool holdStart = false;
    ScriptedGate startGate;
    QStringList calls;
};

// Keeps its state in the shared script and not in itself, so calls made while the view is being
// destroyed, `dispose` included, can still be read afterwards.
class ScriptedRecorder final : public ChatVoiceRecorder {
public:
    explicit ScriptedRecorder(std::shared_ptr<VoiceScript> script) : _script(std::move(script)) {}
    QCoro::Task<bool> allowed() override
    {
        _script->calls << QStringLiteral("allowed");
        co_return _script->allowed;
    }
    QCoro::Task<void> start() override
    {
        // A local copy of the pointer lives in the coroutine's frame. The code after the wait can
        // then read the script without going through `this`, even if the recorder is gone by then.
        const std::shared_ptr<VoiceScript> script = _script;
        script->calls << QStringLiteral("start");
        if (script->holdStart) {
            co_await script->startGate.wait();
        }
        if (script->startFails) {
            // Thrown inside a coroutine, the error reaches whoever awaits the task, not the plain
            // caller of `start`.
            throw std::runtime_error("no microphone");
        }
    }
    // Has three endings the composer must tell apart: an error, no clip, and a finished note. The
    // call is recorded before any of them, so failed stops are counted too.
    QCoro::Task<std::optional<ChatOutgoing>> stop() override
    {
        _script->calls << QStringLiteral("stop");
        if (_script->stopFails) {
            throw std::runtime_error("encoder failed");
        }
        if (!_script->clip) {
            co_return std::nullopt;
        }
        ChatOutgoing note;
        note.kind = QStringLiteral("voice");
        note.name = QStringLiteral("voice.m4a");
        note.mime = QStringLiteral("audio/mp4");
        note.bytes = QByteArray(2'000, 'v');
        // A fixed length that does not depend on how far the test moved the clock.
        note.durationMs = 9'500;
        co_return note;
    }
    QCoro::Task<void> cancel() override
    {
        _script->calls << QStringLiteral("cancel");
        co_return;
    }
    void dispose() override { _script->calls << QStringLiteral("dispose"); }

private:
    std::shared_ptr<VoiceScript> _script;
};

// The shared player: only its stop matters here.
class StopCountingPlayer final : public ChatVoicePlayer {
public:
    explicit StopCountingPlayer(std::shared_ptr<VoiceScript> script) : _script(std::move(script)) {}
    ChatVoiceState state() const override { return {}; }
    QCoro::Task<void> toggle(QString, QUrl) override { co_return; }
    // Writes to the same list as the recorder, which lets a test prove that playback stopped
    // before recording started.
    QCoro::Task<void> stop() override
    {
        _script->calls << QStringLiteral("player stop");
        co_return;
    }
    QCoro::Task<void> seek(qint64) override { co_return; }

private:
    std::shared_ptr<VoiceScript> _script;
};

// Counts plays through a reference, so the counter has to outlive the player.
class CountingSoundPlayer final : public workspace::VelkSoundPlayer {
public:
    explicit CountingSoundPlayer(int& plays) : _plays(plays) {}
    QFuture<void> play(workspace::VelkSound) override
    {
        ++_plays;
        return QtFuture::makeReadyFuture();
    }

private:
    int& _plays;
};

} // namespace

class ChatVoiceRecordingTest : public QObject {
    Q_OBJECT

    // The sounds outlive every store the fixture makes.
    platform::ManualClock soundClock;
    // Members are built in order and destroyed in reverse: the counter comes before the sounds
    // whose player refers to it, and both come before the fixture whose stores use them.
    int plays = 0;
    workspace::VelkSounds sounds{soundClock, soundClock, std::make_unique<CountingSoundPlayer>(plays)};
    StoreFixture f;
    ChatViewRig rig;
    std::shared_ptr<VoiceScript> voice;

    // Loads a home with voice notes enabled and a limit of 10,000 ms, then opens the direct chat.
    // Its one message, number 3, is there to be replied to.
    ChatThread* open()
    {
        rig.script->home["items"] = Json::array({chatDirectItem("p1")});
        rig.script->home["media"] = Json{{"enabled", true}, {"voiceMs", 10'000}};
        rig.script->pages = {ScriptedReply::json(200, R"({"messages":[{"seq":3,"id":"m3","sender":"p1","body":"say it"}]})")};
        awaitTask(rig.controller->start());
        ChatThread* thread = rig.controller->openItem(rig.controller->items().constFirst());
        (void)QTest::qWaitFor([thread] { return !thread->loading(); });
        return thread;
    }

    // Whether a sound plays now: the hold silences even the `always` ones.
    bool soundPlays()
    {
        // Clears the minimum gaps between sounds, so a play from an earlier call cannot make this
        // one look silenced.
        sounds.resetVelkSoundGaps();
        const int before = plays;
        // The last argument asks for the sound whatever the usual settings say, so silence here
        // can come only from the hold.
        sounds.playVelkSound(workspace::VelkSound::orderFilled, true);
        return plays > before;
    }

    static QToolButton* button(const QWidget& view, const char* key)
    {
        return view.findChild<QToolButton*>(QString::fromLatin1(key));
    }
    static QString timer(const QWidget& view)
    {
        return view.findChild<QLabel*>(QStringLiteral("chat-voice-timer"))->text();
    }
    static QString notice(const QWidget& view)
    {
        return testing::shownSnack(&view);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void init()
    {
        rig.reset(f, QSize(420, 480));
        // The rig's store again, with these sounds.
        rig.controller.reset();
        // The controller went first because it works on the store. The new store must then exist
        // and be signed in before a new controller is made from the fixture.
        f.store.reset();
        workspace::VelkStoreOptions options = f.storeOptions();
        options.sounds = &sounds;
        f.store = std::make_unique<workspace::VelkStore>(f.makeApi(), f.preferences, f.research, std::move(options));
        f.signIn();
        rig.controller = chatController(f, rig.dialer.get());
        voice = std::make_shared<VoiceScript>();
        // The factory and the player share this test's script, so each view that makes a recorder
        // reports to the same list. They must be set before a view is built.
        setChatVoiceRecorder([script = voice] { return std::make_unique<ScriptedRecorder>(script); });
        setChatVoicePlayer(std::make_shared<StopCountingPlayer>(voice));
    }
    void cleanup()
    {
        rig.clear();
        resetChatVoiceRecorder();
        resetChatVoicePlayer();
        // A failed check leaves the test function early, possibly in the middle of a recording.
        // Releasing the hold here keeps that from silencing the next test, since the sounds
        // outlive the store.
        sounds.setVelkSoundsHeld(false);
    }

    void aRecordingLeftRunningSendsItselfJustBeforeTheLimit()
    {
        ChatThread* thread = open();
        ui::ChatThreadView view(*thread, rig.host.get());
        view.resize(rig.host->size());
        view.show();
        ui::ChatComposer* composer = view.composer();
        // Set before recording so the finished note can be checked to carry it.
        composer->setReplyTarget(thread->messageAt(3));

        QTest::mouseClick(button(view, "chat-voice"), Qt::LeftButton);
        QTRY_VERIFY(composer->recording()->recording());
        // A clip that plays stops before the microphone opens.
        QCOMPARE(voice->calls, (QStringList{QStringLiteral("allowed"), QStringLiteral("player stop"), QStringLiteral("start")}));
        QVERIFY(button(view, "chat-voice-cancel")->isVisible());
        QVERIFY(button(view, "chat-voice-send")->isVisible());
        QVERIFY(!composer->field()->isVisible());
        QCOMPARE(timer(view), QStringLiteral("Recording 0:00"));
        QVERIFY(!soundPlays());
        // Text that reaches the field meanwhile (an emoji from the panel) stays.
        composer->insert(QStringLiteral("later"));

        // The limit is 10,000 ms and the note goes out 500 ms earlier. At 9,250 the timer reads
        // 0:09 and nothing has stopped; another 250 reaches 9,500 and sends.
        f.clock->advance(9'250);
        QCOMPARE(timer(view), QStringLiteral("Recording 0:09"));
        QVERIFY(!voice->calls.contains(QStringLiteral("stop")));
        f.clock->advance(250);
        QTRY_COMPARE(thread->pending().size(), 1);
        QCOMPARE(voice->calls.count(QStringLiteral("stop")), 1);
        const ChatPending& sent = thread->pending().constFirst();
        QCOMPARE(sent.outgoing->kind, QStringLiteral("voice"));
        QCOMPARE(sent.body, QString());
        // The reply travels with the note and is then cleared from the composer, while the text
        // inserted meanwhile is neither sent nor lost.
        QVERIFY(sent.reply && sent.reply->replyTo == 3);
        QVERIFY(!composer->replyTarget());
        QCOMPARE(composer->field()->toPlainText(), QStringLiteral("later"));
        QVERIFY(!composer->recording()->recording());
        QVERIFY(composer->field()->isVisible());
        QVERIFY(soundPlays());
        // Moves past the limit itself, to 10,500 ms, to show that the timer ended with the
        // recording and does not stop it twice.
        f.clock->advance(1'000);
        QCOMPARE(voice->calls.count(QStringLiteral("stop")), 1);
    }

    void everyFailureEndsInItsOneNotice_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("microphone refused") << QStringLiteral("refused") << ui::ChatVoiceRecording::microphoneRefused;
        QTest::newRow("start fails") << QStringLiteral("start fails") << ui::ChatVoiceRecording::startFailed;
        QTest::newRow("stopped after 0.6 s") << QStringLiteral("too short") << ui::ChatVoiceRecording::tooShort;
        QTest::newRow("stop fails") << QStringLiteral("stop fails") << ui::ChatVoiceRecording::saveFailed;
        // Mended: the thread would have dropped the clip without a word.
        QTest::newRow("blocked meanwhile") << QStringLiteral("blocked") << ui::ChatVoiceRecording::saveFailed;
        QTest::newRow("media off meanwhile") << QStringLiteral("media off") << ui::ChatVoiceRecording::saveFailed;
    }
    void everyFailureEndsInItsOneNotice()
    {
        QFETCH(QString, change);
        QFETCH(QString, sentence);
        // Each row turns one answer bad and leaves the others good. The two "meanwhile" rows
        // change nothing here, because their trouble starts after the recording does.
        voice->allowed = change != QLatin1String("refused");
        voice->startFails = change == QLatin1String("start fails");
        voice->stopFails = change == QLatin1String("stop fails");
        voice->clip = change != QLatin1String("too short");
        ChatThread* thread = open();
        ui::ChatThreadView view(*thread, rig.host.get());
        view.show();
        ui::ChatComposer* composer = view.composer();
        composer->setReplyTarget(thread->messageAt(3));
        ui::ChatVoiceRecording* recording = composer->recording();

        QTest::mouseClick(button(view, "chat-voice"), Qt::LeftButton);
        // These two fail before anything is recorded, so there is no send step, and the send
        // button must not have stayed on screen.
        if (!voice->allowed || voice->startFails) {
            QTRY_COMPARE(notice(view), sentence);
            QVERIFY(!recording->recording());
            QVERIFY(!button(view, "chat-voice-send")->isVisible());
        } else {
            QTRY_VERIFY(recording->recording());
            f.clock->advance(600);
            if (change == QLatin1String("blocked")) {
                QCOMPARE(awaitTask(thread->block(true)), std::nullopt);
            } else if (change == QLatin1String("media off")) {
                // Turning media off takes a new home read, since the controller goes by the home
                // it has loaded.
                rig.script->home["media"] = Json{{"enabled", false}};
                rig.load();
            }
            if (thread->canWrite() && rig.controller->mediaEnabled()) {
                QTest::mouseClick(button(view, "chat-voice-send"), Qt::LeftButton);
            } else {
                // When the thread is closed to writing or media is off, the test sends directly
                // instead of relying on a button that may no longer be shown.
                awaitTask(recording->send());
            }
            QTRY_COMPARE(notice(view), sentence);
            // The recorder is stopped once even when the clip cannot be sent, so the microphone
            // does not stay open.
            QCOMPARE(voice->calls.count(QStringLiteral("stop")), 1);
        }
        QVERIFY(soundPlays());
        // A failed note keeps the reply target, so the member can try again without choosing the
        // message a second time.
        QVERIFY(composer->replyTarget());
        // Leaves time for a late send, then checks that nothing is pending and that no upload was
        // begun.
        QTest::qWait(20);
        QCOMPARE(thread->pending().size(), 0);
        QCOMPARE(rig.script->posts("begin").size(), 0);
    }

    void discardingOrClosingTheViewLetsTheSoundsPlay()
    {
        ChatThread* thread = open();
        auto view = std::make_unique<ui::ChatThreadView>(*thread, rig.host.get());
        view->show();
        ui::ChatVoiceRecording* recording = view->composer()->recording();
        QTest::mouseClick(button(*view, "chat-voice"), Qt::LeftButton);
        QTRY_VERIFY(recording->recording());
        QTest::mouseClick(button(*view, "chat-voice-cancel"), Qt::LeftButton);
        QTRY_COMPARE(voice->calls.count(QStringLiteral("cancel")), 1);
        QVERIFY(!recording->recording());
        QVERIFY(soundPlays());
        QVERIFY(!voice->calls.contains(QStringLiteral("stop")));

        // One recorder for the view's life, disposed with it.
        QTest::mouseClick(button(*view, "chat-voice"), Qt::LeftButton);
        QTRY_VERIFY(recording->recording());
        QVERIFY(!soundPlays());
        // Destroying the view in mid-recording must release the sounds at once, which is checked
        // directly, while the recorder's cancel and dispose may finish a little later and are
        // waited for.
        view.reset();
        QVERIFY(soundPlays());
        QTRY_COMPARE(voice->calls.count(QStringLiteral("cancel")), 2);
        QTRY_COMPARE(voice->calls.count(QStringLiteral("dispose")), 1);
        // Permission is asked again for each recording, even though the recorder itself is reused.
        QCOMPARE(voice->calls.count(QStringLiteral("allowed")), 2);
        QCOMPARE(thread->pending().size(), 0);

        // A view that goes while the microphone opens cancels what started.
        voice->calls.clear();
        // With the gate closed, `start` is recorded but does not finish, which holds the composer
        // between asking for the microphone and recording.
        voice->holdStart = true;
        view = std::make_unique<ui::ChatThreadView>(*thread, rig.host.get());
        view->show();
        QTest::mouseClick(button(*view, "chat-voice"), Qt::LeftButton);
        QTRY_VERIFY(voice->calls.contains(QStringLiteral("start")));
        // The view goes first and the gate opens second. The start then completes with no view
        // left, and the expected list shows it is still cancelled and only then disposed.
        view.reset();
        voice->startGate.release();
        QTRY_COMPARE(voice->calls, (QStringList{QStringLiteral("allowed"), QStringLiteral("player stop"), QStringLiteral("start"), QStringLiteral("cancel"), QStringLiteral("dispose")}));
        QVERIFY(soundPlays());
    }

    void theClockReadsWholeSeconds_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        // A negative number stands for an unknown length in this table, since the column holds
        // plain integers; the test turns it into an empty optional.
        QTest::newRow("none") << qint64(-1) << QStringLiteral("0:00");
        QTest::newRow("59.4 s") << qint64(59'400) << QStringLiteral("0:59");
        // Rounds to the nearest second before splitting into minutes: 59,400 gives 59 and 0:59,
        // while 59,500 gives 60 and carries over to 1:00 rather than 0:60.
        QTest::newRow("59.5 s") << qint64(59'500) << QStringLiteral("1:00");
        QTest::newRow("10 minutes") << qint64(600'000) << QStringLiteral("10:00");
    }
    void theClockReadsWholeSeconds()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(ui::ChatVoiceRecording::length(ms < 0 ? std::nullopt : std::optional<qint64>(ms)), text);
    }
};

VELK_TEST_MAIN(ChatVoiceRecordingTest)

#include "test_chat_voice_recording.moc"
