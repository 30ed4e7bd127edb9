/*
 * Checks the widgets that show media on a feed reply and those that attach it to a draft. Each
 * test starts from a reset, signed-in store with a new scripted player installed as the shared
 * one. Voice lines are tested in both directions: a test sets a player state and reads the lines,
 * or clicks a line and reads the key that reached the player. The attach tests build the buttons
 * or the row over a FeedReplyAttach, change it, and check that the widgets follow. Tests that play
 * or attach call limits() first, so the store knows its media limits.
 */
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "tests/support/voice_note_recorder.h"
#include "workspace/core/chat/chat_voice.h"
#include "workspace/core/feed_media/feed_media_book.h"
#include "workspace/core/feed_media/feed_reply_attach.h"
#include "workspace/ui/quenzar_feed_reply_media/feed_reply_attach_views.h"
#include "workspace/ui/quenzar_feed_reply_media/feed_reply_media_view.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using namespace velk;
using namespace velk::ui;
using velk::testing::awaitTask;
using velk::workspace::FeedReplyAttach;
using velk::workspace::FeedReplyMedia;

// The shared player, whose state the test sets.
class ScriptedPlayer final : public chat::ChatVoicePlayer {
public:
    chat::ChatVoiceState now;
    // Holds the keys in the order toggle() got them, including a key whose playback then fails.
    QList<QString> toggled;
    bool fails = false;
    chat::ChatVoiceState state() const override { return now; }
    // The signal carries no state, so listeners have to read state() back; the new value must
    // therefore be stored before the emit.
    void set(chat::ChatVoiceState state)
    {
        now = std::move(state);
        Q_EMIT changed();
    }
    // A toggle here starts the key at position 0 and does not pause one that is already playing.
    // The states a real pause or progress would bring are set by the test through set().
    QCoro::Task<void> toggle(QString key, QUrl) override
    {
        toggled.append(key);
        if (fails) {
            // Thrown inside a coroutine, this reaches the caller when it awaits the task, not at
            // the call itself.
            throw std::runtime_error("no audio");
        }
        set(chat::ChatVoiceState{key, true, 0, 0});
        co_return;
    }
    QCoro::Task<void> stop() override
    {
        set(chat::ChatVoiceState{});
        co_return;
    }
    QCoro::Task<void> seek(qint64) override { co_return; }
};

// Answers as if the user had closed the chooser without a file, so a test can count the questions
// without anything being attached.
class ReplyGifPicker final : public workspace::FeedGifFilePicker {
public:
    int asked = 0;
    QCoro::Task<std::optional<QString>> gif() override
    {
        ++asked;
        co_return std::nullopt;
    }
};

// The row's line of `name` that is on show (a replaced one waits hidden for deletion).
QWidget* shownLine(QWidget* row, const QString& name)
{
    // isVisibleTo(row) ignores whether the row's own window is shown; it asks only whether the
    // line would appear along with the row. That sorts out hidden leftovers that findChildren
    // still returns.
    for (QWidget* line : row->findChildren<QWidget*>(name)) {
        if (line->isVisibleTo(row)) {
            return line;
        }
    }
    return nullptr;
}

class FeedReplyViewsTest : public QObject {
    Q_OBJECT

    testing::StoreFixture f;
    std::shared_ptr<ScriptedPlayer> player;

    // Teaches the store's media book the given limits plus a pass. The argument is a copy, so
    // {"voiceMs": 60000} arrives as {"media": {"voiceMs": 60000, "pass": "p1"}} and the caller's
    // object stays as it was.
    void limits(Json media)
    {
        media["pass"] = "p1";
        workspace::FeedMediaBook::of(*f.store).learn(Json{{"media", media}});
    }
    // The optional is dereferenced unchecked, so these fields must stay a form that
    // FeedReplyMedia::of accepts. The key "v1" comes back in the player as "feed:v1".
    static FeedReplyMedia voice(qint64 ms)
    {
        return *FeedReplyMedia::of(Json{{"kind", "voice"}, {"key", "v1"}, {"durationMs", ms}});
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void init()
    {
        f.reset();
        f.signIn();
        // A new player for each test means no toggled keys and no failure flag carry over from the
        // one before.
        player = std::make_shared<ScriptedPlayer>();
        chat::setChatVoicePlayer(player);
    }
    // The player and the picker are set process-wide, and QtTest runs this after a failed test
    // too, so the next test starts from the defaults.
    void cleanup()
    {
        chat::resetChatVoicePlayer();
        workspace::resetFeedGifFilePicker();
    }

    void gifBoxes_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QSize>("box");
        // Scaled to fit 240 × 180: the width limits this one, 240 / 400 = 0.6, so the height is
        // 200 × 0.6 = 120.
        QTest::newRow("400 × 200") << 400 << 200 << QSize(240, 120);
        // Here the height limits: 180 / 450 = 0.4, so the width is 300 × 0.4 = 120.
        QTest::newRow("300 × 450") << 300 << 450 << QSize(120, 180);
        // Fitting the width alone would give 100 × 0.24 = 24 pixels of height; a very flat picture
        // gets 80 instead.
        QTest::newRow("1000 × 100") << 1000 << 100 << QSize(240, 80);
        // The same at the other extreme: 180 / 1000 would leave 18 pixels of width, and the box
        // gets 90.
        QTest::newRow("a tall one") << 100 << 1000 << QSize(90, 180);
        // Without a size there is no ratio to keep, so the whole 240 × 180 is used and nothing is
        // divided by zero.
        QTest::newRow("no size") << 0 << 0 << QSize(240, 180);
    }
    void gifBoxes()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QTEST(feedReplyGifBox(width, height), "box");
        // The same numbers now go through the stored form and the view, which has to agree with
        // the bare function. The 0 × 0 row also shows that a GIF without a size is still accepted.
        const std::optional<FeedReplyMedia> stored =
            FeedReplyMedia::of(Json{{"kind", "gif"}, {"key", "g1"}, {"width", width}, {"height", height}});
        FeedReplyMediaView view(*f.store, *stored);
        QTEST(view.box(), "box");
        QCOMPARE(view.picture()->accessibleName(), QStringLiteral("GIF"));
    }

    void aStoredGifWithoutAPassIsUnshown()
    {
        // limits() is not called here, so this test gives the store no pass, and showing the view
        // must not change the picture's state.
        FeedReplyMediaView view(*f.store, *FeedReplyMedia::of(Json{{"kind", "gif"}, {"key", "g1"}}));
        view.show();
        QCOMPARE(view.picture()->shows(), FeedGifPicture::Shows::unshown);
    }

    void voiceLinesFollowTheSharedPlayer()
    {
        limits(Json{{"voiceMs", 60'000}, {"gifBytes", 1}});
        // 95,000 ms is longer than the 60,000 ms limit just learned; a stored note still shows its
        // full length, 1:35.
        FeedReplyMediaView reply(*f.store, voice(95'000));
        FeedVoiceLine draft(FeedReplyAttach::draftClip, 12'000, [] {});
        reply.show();
        QCOMPARE(reply.voiceLine()->timeText(), QStringLiteral("1:35"));
        QCOMPARE(reply.voiceLine()->button()->toolTip(), QStringLiteral("Play the voice note"));

        // The state names the draft's key, so only the draft line moves: 4,000 of 12,000 ms reads
        // 0:04 and a third of the way. The reply's line keeps its total.
        player->set(chat::ChatVoiceState{FeedReplyAttach::draftClip, true, 4'000, 12'000});
        QCOMPARE(draft.timeText(), QStringLiteral("0:04"));
        QCOMPARE(draft.progress(), 4'000.0 / 12'000.0);
        QCOMPARE(draft.button()->toolTip(), QStringLiteral("Pause"));
        QCOMPARE(reply.voiceLine()->timeText(), QStringLiteral("1:35"));

        reply.voiceLine()->button()->click();
        // The click starts a coroutine, so the key is waited for rather than compared at once.
        QTRY_COMPARE(player->toggled, QList<QString>{QStringLiteral("feed:v1")});
        QVERIFY(reply.voiceLine()->playing());
        // The player now holds another key, so the draft line falls back to its own length, 12,000
        // ms or 0:12, with no progress.
        QCOMPARE(draft.timeText(), QStringLiteral("0:12"));
        QCOMPARE(draft.progress(), 0.0);
        QCOMPARE(draft.button()->toolTip(), QStringLiteral("Play the voice note"));
        QCOMPARE(reply.playError(), QString());
    }

    void aNoteThatCannotPlaySaysSo()
    {
        limits(Json{{"voiceMs", 60'000}, {"gifBytes", 1}});
        player->fails = true;
        FeedReplyMediaView reply(*f.store, voice(5'000));
        reply.show();
        // The player throws in toggle(), and play() has to turn that into the error text and its
        // visible label.
        awaitTask(reply.play());
        QCOMPARE(reply.playError(), FeedReplyMediaView::playFailed);
        QVERIFY(reply.findChild<QLabel*>(QStringLiteral("feed-reply-media-error"))->isVisibleTo(&reply));
    }

    void theButtonsFollowTheHolder()
    {
        limits(Json{{"voiceMs", 60'000}, {"gifBytes", 1}});
        FeedReplyAttach attach(*f.store);
        int gifs = 0;
        FeedReplyAttachButtons buttons(attach, true, [&] { ++gifs; });
        QVERIFY(buttons.gifButton()->isEnabled() && buttons.voiceButton()->isEnabled());
        QCOMPARE(buttons.gifButton()->objectName(), QStringLiteral("feed-reply-gif"));
        QCOMPARE(buttons.voiceButton()->toolTip(), QStringLiteral("Record a voice note"));
        buttons.gifButton()->click();
        QCOMPARE(gifs, 1);
        // The limits still allow both kinds; the flag alone is enough to disable the two buttons.
        buttons.setFlag(false);
        QVERIFY(!buttons.gifButton()->isEnabled() && !buttons.voiceButton()->isEnabled());
    }

    void theRowFollowsTheRecording()
    {
        limits(Json{{"voiceMs", 60'000}, {"gifBytes", 1}});
        chat::setChatVoiceRecorder([] { return std::make_unique<testing::NoteRecorder>(); });
        // Declared before the frame, so it is destroyed after the row and the buttons that refer
        // to it, which the frame deletes as its children.
        FeedReplyAttach attach(*f.store);
        QWidget frame;
        auto* row = new FeedReplyAttachRow(attach, true, &frame);
        auto* buttons = new FeedReplyAttachButtons(attach, true, [] {}, &frame);
        frame.show();
        awaitTask(attach.record());
        QWidget* recording = shownLine(row, QStringLiteral("feed-reply-recording"));
        QVERIFY(recording);
        // The second time is the learned limit: 60,000 ms reads 1:00.
        QCOMPARE(recording->findChild<QLabel*>(QStringLiteral("feed-reply-recording-time"))->text(), QStringLiteral("0:00 / 1:00"));
        QVERIFY(!buttons->gifButton()->isEnabled() && !buttons->voiceButton()->isEnabled());
        auto* stop = recording->findChild<QPushButton*>(QStringLiteral("feed-reply-voice-stop"));
        QVERIFY(stop->isEnabled());
        // The row has rebuilt by the time a later listener hears the change.
        bool preparingShown = false;
        // Preparing may be over before the test could look, so each change is checked as it
        // happens and a single sighting is kept. With the row as context the connection ends when
        // the row does.
        connect(&attach, &FeedReplyAttach::changed, row, [&] {
            preparingShown = preparingShown || (attach.preparing() && shownLine(row, QStringLiteral("feed-reply-preparing")));
        });
        stop->click();
        QTRY_VERIFY(!attach.preparing());
        QVERIFY(preparingShown);
        QTRY_VERIFY(shownLine(row, QStringLiteral("feed-reply-attached")));
        QCOMPARE(row->findChild<QToolButton*>(QStringLiteral("feed-reply-attached-remove"))->toolTip(),
                 QStringLiteral("Remove the voice note"));
        QVERIFY(shownLine(row, QStringLiteral("feed-reply-attached"))->findChild<FeedVoiceLine*>());
        QVERIFY(buttons->gifButton()->isEnabled());
        // cleanup() does not cover the recorder, so it is put back here.
        chat::resetChatVoiceRecorder();
    }

    void theRowShowsOnlyWhatThereIs()
    {
        limits(Json{{"voiceMs", 60'000}, {"gifBytes", 1}});
        FeedReplyAttach attach(*f.store);
        QWidget frame;
        auto* row = new FeedReplyAttachRow(attach, true, &frame);
        frame.show();
        QVERIFY(!row->isVisible());

        attach.choose(workspace::FeedGifPick{QStringLiteral("https://media.example.net/g/a.gif"),
                                             QStringLiteral("https://media.example.net/g/a.jpg"),
                                             QStringLiteral("https://media.example.net/g/a.webp"), QString(), 400, 200});
        QTRY_VERIFY(row->findChild<QWidget*>(QStringLiteral("feed-reply-attached")));
        QVERIFY(row->isVisible());
        auto* remove = row->findChild<QToolButton*>(QStringLiteral("feed-reply-attached-remove"));
        QCOMPARE(remove->toolTip(), QStringLiteral("Remove the GIF"));
        // In the row the picture has a fixed height of 76, not the 120 that a 400 × 200 GIF gets
        // in a reply.
        QCOMPARE(row->findChild<FeedGifPicture*>()->height(), 76);
        remove->click();
        QVERIFY(!attach.draft());
        // The draft is gone at once, but findChild still sees a hidden line until its deletion
        // runs, so this one has to wait.
        QTRY_VERIFY(!row->findChild<QWidget*>(QStringLiteral("feed-reply-attached")));
        QVERIFY(!row->isVisible());

        // Without a KLIPY library the GIF action goes straight to the disk.
        auto picker = std::make_shared<ReplyGifPicker>();
        workspace::setFeedGifFilePicker(picker);
        awaitTask(attachFeedGif(&frame, attach));
        // The picker returned no file, so the count is the only trace that the disk was asked.
        QCOMPARE(picker->asked, 1);
    }
};

// The test class is declared with Q_OBJECT in a source file, so its moc output has to be included
// below the class.
VELK_TEST_MAIN(FeedReplyViewsTest)
#include "test_feed_reply_views.moc"
