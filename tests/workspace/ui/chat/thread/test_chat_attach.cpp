/*
 * Drives the composer's attach flow from the file dialog to the thread's pending messages, with a
 * scripted chooser and a scripted video preparer in place of the real ones. compose() first fills
 * in text, a mention and a reply target; a pick that succeeds must take all three, and a refused
 * one must leave them and show its sentence. Gates hold the chooser or the preparer half-way, so a
 * test can change the room, switch media off or close the view meanwhile. Such a test keeps the
 * pick's task, releases the gate and then awaits the task.
 */
#include "tests/support/chat_views.h"
#include "tests/support/screen_lookups.h"
#include "tests/support/scripted_connection.h"
#include "tests/support/test_main.h"
#include "tests/support/voice_note_recorder.h"
#include "workspace/core/chat/chat_thread.h"
#include "workspace/core/chat/chat_video.h"
#include "workspace/core/service/velk_api_error.h"
#include "workspace/ui/chat/chat_row_list.h"
#include "workspace/ui/chat/thread/chat_attach.h"
#include "workspace/ui/chat/thread/chat_composer.h"
#include "workspace/ui/chat/thread/chat_thread_view.h"
#include "workspace/ui/chat/thread/chat_voice_recording.h"
#include "workspace/ui/components/overlays/snack_bar.h"
#include "workspace/ui/quenzar_feed_media/feed_device_pickers.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include <QCoroFuture>

#include <sys/stat.h>

using namespace velk;
using namespace velk::chat;
using namespace velk::testing;

namespace {

// The file dialog: answers with the paths it is given, after the gate while
// `hold` is set, and keeps every question.
class ScriptedChooser final : public ui::FeedFileChooser {
public:
    // What the next question gets; a test sets it before it calls pick().
    QStringList answer;
    QList<ui::FeedFileAsk> asks;
    bool hold = false;
    ScriptedGate gate;

    QCoro::Task<QStringList> choose(ui::FeedFileAsk ask) override
    {
        // The question is recorded and the answer copied before any wait, so a test can read the
        // question while the dialog is held, and a later change of the answer does not reach this
        // call.
        asks.append(ask);
        const QStringList files = answer;
        if (hold) {
            co_await gate.wait();
        }
        co_return files;
    }
};

// A video preparer that reports 40 %, waits for the gate, then ends as told.
class ScriptedPreparer final : public ChatVideoPreparer {
public:
    // The two failures differ for the user: a FormatError ends in the sentence about a video that
    // cannot be prepared, any other exception in the general one.
    enum class Ending { prepared, formatFailure, otherFailure };
    Ending ending = Ending::prepared;
    // The default of 800 lies under the video limit of 1,000; one test raises it to 1,001.
    qint64 preparedBytes = 800;
    // Raised before anything waits, so 0 proves that the flow refused a file without asking for
    // its preparation.
    int prepares = 0;
    ScriptedGate gate;

    QCoro::Task<ChatOutgoing> prepare(QString, QString name, std::function<void(double)> onProgress) override
    {
        ++prepares;
        // Reported before the gate, which is why the bar stands at 40% for as long as a test holds
        // it.
        onProgress(0.4);
        co_await gate.wait();
        if (ending == Ending::formatFailure) {
            throw workspace::FormatError(QStringLiteral("This video could not be prepared."));
        }
        if (ending == Ending::otherFailure) {
            throw std::runtime_error("compressor gone");
        }
        // This runs after the gate, so it can come when the view that asked for the video has
        // already been closed.
        onProgress(1.0);
        ChatOutgoing video;
        video.kind = QStringLiteral("video");
        // The name is passed through as given, so a "clip.mov" keeps its ending although the type
        // says mp4.
        video.name = name;
        video.mime = QStringLiteral("video/mp4");
        video.bytes = QByteArray(qsizetype(preparedBytes), 'v');
        video.width = 320;
        video.height = 240;
        video.durationMs = 1'000;
        co_return video;
    }
};

// The limits that open() puts into the home. They are small enough to cross with small files, and
// the notices show them as 1.0 MB, 50 KB and 1 KB.
constexpr qint64 attachImageBytes = 1'048'576;
constexpr qint64 attachFileBytes = 51'200;
constexpr qint64 attachVideoBytes = 1'000;

// Encodes a picture in memory. Noise compresses badly and gives a large file, the plain pattern a
// small one. The seed is fixed, so the pixels are the same in each run. A quality of -1 means Qt's
// default.
QByteArray pictureBytes(int width, int height, const char* format, int quality, bool noise)
{
    QImage image(width, height, QImage::Format_RGB32);
    quint32 state = 12345;
    for (int y = 0; y < height; ++y) {
        // Format_RGB32 stores each pixel in 32 bits, which is what makes this cast valid; another
        // format would need another pixel type.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // Unsigned arithmetic wraps at 32 bits by definition, and the generator relies on
            // that. The shift below drops the low eight bits, the least random ones, and leaves 24
            // bits for red, green and blue.
            state = state * 1'664'525u + 1'013'904'223u;
            line[x] = noise ? QRgb(0xff000000u | (state >> 8)) : qRgb(40 + x % 200, 90, 160);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format has to be named, as a buffer has no file ending from which Qt could tell it.
    image.save(&buffer, format, quality);
    return bytes;
}

} // namespace

class ChatAttachTest : public QObject {
    Q_OBJECT

    StoreFixture f;
    ChatViewRig rig;
    QTemporaryDir files;
    // Shared, so a test can still set answers and release gates after handing these to the view or
    // to the video preparation.
    std::shared_ptr<ScriptedChooser> chooser;
    std::shared_ptr<ScriptedPreparer> preparer;

    // Returns the full path, or an empty one if the file cannot be opened or not all bytes are
    // taken. The directory lasts for the whole run, so files from one test are still there in the
    // next.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = files.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            return {};
        }
        return path;
    }

    // The home and the first page must be in the script before start(), which reads them. The
    // single message has seq 3, and compose() replies to that one.
    ChatThread* open()
    {
        rig.script->home["items"] = Json::array({chatRoomItem("r1")});
        rig.script->home["rooms"] = Json::array({chatRoom("r1")});
        rig.script->home["media"] = Json{{"enabled", true},
                                         {"imageBytes", attachImageBytes},
                                         {"fileBytes", attachFileBytes},
                                         {"videoBytes", attachVideoBytes}};
        rig.script->pages = {ScriptedReply::json(200, R"({"messages":[{"seq":3,"id":"m3","sender":"p1","body":"show me"}]})")};
        awaitTask(rig.controller->start());
        ChatThread* thread = rig.controller->openItem(rig.controller->items().constFirst());
        (void)QTest::qWaitFor([thread] { return !thread->loading(); });
        return thread;
    }

    // The caller owns the view, although the host is its parent, and may destroy it early, as the
    // closing test does.
    std::unique_ptr<ui::ChatThreadView> shownView(ChatThread& thread)
    {
        auto view = std::make_unique<ui::ChatThreadView>(thread, rig.host.get());
        view->resize(rig.host->size());
        view->show();
        // Has to happen before the first pick(), which would otherwise not ask the scripted
        // chooser.
        view->composer()->attach()->setChooser(chooser);
        return view;
    }

    // "see @Mark Lee " in the field, Mark picked from the mention list, and a
    // reply target: what a hand-over takes and a refusal leaves.
    bool compose(ChatThread& thread, ui::ChatComposer& composer)
    {
        // The answer to the member search that typing "@Mar" sets off.
        rig.script->views[QStringLiteral("members")] = Json{{"items", Json::array({Json{{"id", "m1"}, {"name", "Mark Lee"}}})}};
        QTest::keyClicks(composer.field(), QStringLiteral("see @Mar"));
        // The search waits for a pause in the typing. Moving the test clock on by that pause
        // starts it without a real wait.
        f.clock->advance(ui::ChatComposer::searchPauseMs);
        if (!QTest::qWaitFor([&] { return !composer.candidates().isEmpty(); })) {
            return false;
        }
        auto* list = composer.findChild<ui::ChatRowList*>(QStringLiteral("chat-mention-list"));
        // Picking the row replaces "@Mar" with the full name and a space, which is why the
        // expected text ends in one.
        QTest::mouseClick(list->row(QStringLiteral("chat-mention-pick-m1")), Qt::LeftButton, {}, QPoint(30, 10));
        composer.setReplyTarget(thread.messageAt(3));
        return composer.field()->toPlainText() == QLatin1String("see @Mark Lee ") && composer.pickedMentions().size() == 1;
    }

    // A refusal must leave the text, the mention and the reply target alike, so one missing part
    // is enough to fail.
    static bool composedStays(ui::ChatComposer& composer)
    {
        return composer.field()->toPlainText() == QLatin1String("see @Mark Lee ") && composer.pickedMentions().size() == 1
            && composer.replyTarget().has_value();
    }

    // Empty when no notice is showing, which is what the tests compare with after a successful
    // hand-over.
    static QString notice(const QWidget& view)
    {
        return testing::shownSnack(&view);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(f.start());
        QVERIFY(files.isValid());
    }
    void init()
    {
        rig.reset(f, QSize(420, 520));
        chooser = std::make_shared<ScriptedChooser>();
        preparer = std::make_shared<ScriptedPreparer>();
        // The preparer is set through a free function, not on a view, so cleanup() has to put the
        // usual one back or it would outlast the test.
        setChatVideoPreparer(preparer);
    }
    void cleanup()
    {
        rig.clear();
        resetChatVideoPreparer();
    }

    void aPhotoTakesTheCaptionTheReplyAndTheMentions()
    {
        ChatThread* thread = open();
        std::unique_ptr<ui::ChatThreadView> view = shownView(*thread);
        ui::ChatComposer* composer = view->composer();
        QVERIFY(compose(*thread, *composer));
        chooser->answer = {write(QStringLiteral("chart.png"), pictureBytes(64, 48, "PNG", -1, false))};
        QSignalSpy sent(composer, &ui::ChatComposer::sent);

        awaitTask(composer->attach()->pick(QStringLiteral("photo")));
        // One filter of pictures, in both cases of every extension.
        QCOMPARE(chooser->asks.size(), 1);
        QCOMPARE(chooser->asks.first().group, QStringLiteral("Pictures"));
        QVERIFY(chooser->asks.first().extensions.contains(QStringLiteral("jpeg")));
        QVERIFY(chooser->asks.first().extensions.contains(QStringLiteral("WEBP")));
        QCOMPARE(thread->pending().size(), 1);
        // Read at once, before the QTRY below runs the event loop, because the entry can leave the
        // list when it has been sent.
        const ChatPending& pending = thread->pending().constFirst();
        QCOMPARE(pending.outgoing->kind, QStringLiteral("image"));
        // Preparation turns the picture into a JPEG, and the ending of the name changes with it.
        QCOMPARE(pending.outgoing->name, QStringLiteral("chart.jpg"));
        // The space after the mention is trimmed from the caption.
        QCOMPARE(pending.body, QStringLiteral("see @Mark Lee"));
        QCOMPARE(pending.mentions.size(), 1);
        QVERIFY(pending.reply && pending.reply->replyTo == 3);
        QCOMPARE(composer->field()->toPlainText(), QString());
        QVERIFY(composer->pickedMentions().isEmpty());
        QVERIFY(!composer->replyTarget());
        QCOMPARE(sent.size(), 1);
        QVERIFY(!composer->attach()->attaching());
        // The hand-over alone queues the photo; this waits until its upload has begun.
        QTRY_COMPARE(rig.script->posts("begin").size(), 1);

        // A file goes as it is, from a dialog without a filter.
        chooser->answer = {write(QStringLiteral("notes.txt"), "plain words")};
        awaitTask(composer->attach()->pick(QStringLiteral("file")));
        QVERIFY(chooser->asks.last().extensions.isEmpty());
        // The photo may have gone out meanwhile.
        QCOMPARE(thread->pending().last().outgoing->kind, QStringLiteral("file"));
        QCOMPARE(thread->pending().last().outgoing->bytes, QByteArray("plain words"));
        QCOMPARE(notice(*view), QString());
    }

    void refusalsKeepWhatWasComposed_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("sentence");
        // big.jpg has 9,000,000 bytes, more than eight times the image limit (8,388,608), so it is
        // refused by its size before it is decoded.
        QTest::newRow("photo too large before preparation")
            << QStringLiteral("photo") << QStringLiteral("big.jpg") << QStringLiteral("This photo is too large to send. The limit is 1.0 MB.");
        // noise.jpg passes that first check and is still over the limit once prepared, which gives
        // a different sentence.
        QTest::newRow("prepared photo too large") << QStringLiteral("photo") << QStringLiteral("noise.jpg") << QStringLiteral("This is too large to send. The limit is 1.0 MB.");
        QTest::newRow("not a picture") << QStringLiteral("photo") << QStringLiteral("words.txt") << ui::ChatAttach::pictureUnreadable;
        QTest::newRow("file one byte over") << QStringLiteral("file") << QStringLiteral("over.bin") << QStringLiteral("This file is too large to send. The limit is 50 KB.");
        // Mended: a FIFO would hold the reader for ever.
        QTest::newRow("FIFO as a file") << QStringLiteral("file") << QStringLiteral("pipe") << ui::ChatAttach::failed;
        QTest::newRow("FIFO as a photo") << QStringLiteral("photo") << QStringLiteral("pipe") << ui::ChatAttach::failed;
        QTest::newRow("FIFO as a video") << QStringLiteral("video") << QStringLiteral("pipe") << ui::ChatAttach::failed;
        QTest::newRow("missing file") << QStringLiteral("file") << QStringLiteral("gone.bin") << ui::ChatAttach::failed;
        // long.mp4 has 16,001 bytes, one more than sixteen times the video limit. A clip of
        // exactly 16,000 goes on to the preparer in a later test.
        QTest::newRow("video too large before preparation") << QStringLiteral("video") << QStringLiteral("long.mp4") << ui::ChatAttach::videoTooLarge;
    }
    void refusalsKeepWhatWasComposed()
    {
        QFETCH(QString, kind);
        QFETCH(QString, file);
        QFETCH(QString, sentence);
        write(QStringLiteral("big.jpg"), QByteArray(9'000'000, 'j'));
        write(QStringLiteral("words.txt"), "no picture in here");
        write(QStringLiteral("over.bin"), QByteArray(attachFileBytes + 1, 'o'));
        write(QStringLiteral("long.mp4"), QByteArray(16 * attachVideoBytes + 1, 'm'));
        if (file == QLatin1String("noise.jpg")) {
            const QByteArray noise = pictureBytes(1800, 1800, "JPG", 92, true);
            // Within eight times the limit before, and past it after.
            QVERIFY(noise.size() > attachImageBytes && noise.size() < 8 * attachImageBytes);
            write(file, noise);
        }
        const QString pipe = files.filePath(QStringLiteral("pipe"));
        // The directory outlives a data row, so the pipe may already exist. A second mkfifo() on
        // the same path would fail, hence the check first.
        QVERIFY(QFileInfo::exists(pipe) || ::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
        ChatThread* thread = open();
        std::unique_ptr<ui::ChatThreadView> view = shownView(*thread);
        ui::ChatComposer* composer = view->composer();
        QVERIFY(compose(*thread, *composer));
        // For the missing file this path was never written, so the flow meets it only when it
        // tries to read.
        chooser->answer = {files.filePath(file)};

        awaitTask(composer->attach()->pick(kind));
        QCOMPARE(notice(*view), sentence);
        QVERIFY(composedStays(*composer));
        QVERIFY(!composer->attach()->attaching());
        // Holds for the video rows too: both the pipe and the oversized video are turned down
        // before the preparer is called.
        QCOMPARE(preparer->prepares, 0);
        QCOMPARE(thread->pending().size(), 0);
    }

    void aFileOfExactlyTheLimitGoes()
    {
        ChatThread* thread = open();
        std::unique_ptr<ui::ChatThreadView> view = shownView(*thread);
        // 51,200 bytes, the limit itself. Together with the row of 51,201 above, this fixes the
        // limit as inclusive.
        chooser->answer = {write(QStringLiteral("exact.bin"), QByteArray(attachFileBytes, 'e'))};
        awaitTask(view->composer()->attach()->pick(QStringLiteral("file")));
        QCOMPARE(thread->pending().size(), 1);
        QCOMPARE(thread->pending().first().outgoing->size(), attachFileBytes);
    }

    // Mended: the thread would drop the attachment and the composer would
    // already have emptied itself. The room is left while the dialog is open;
    // the photo is still read and prepared, and refused at the hand-over.
    void aThreadThatStopsTakingMediaKeepsTheComposer()
    {
        ChatThread* thread = open();
        std::unique_ptr<ui::ChatThreadView> view = shownView(*thread);
        ui::ChatComposer* composer = view->composer();
        QVERIFY(compose(*thread, *composer));
        chooser->answer = {write(QStringLiteral("chart.png"), pictureBytes(64, 48, "PNG", -1, false))};
        chooser->hold = true;
        // The task is kept, not awaited: the coroutine runs at once up to the held dialog, and the
        // test goes on from there.
        QCoro::Task<void> picking = composer->attach()->pick(QStringLiteral("photo"));
        // The same room, now without the right to write. load() brings it to the thread while the
        // pick is still waiting.
        rig.script->home["rooms"] = Json::array({chatRoom("r1", false)});
        rig.load();
        QVERIFY(!thread->canWrite());
        chooser->gate.release();
        awaitTask(std::move(picking));
        QCOMPARE(notice(*view), ui::ChatAttach::failed);
        QVERIFY(composedStays(*composer));
        QCOMPARE(thread->pending().size(), 0);
    }

    void aVideoShowsItsPreparation_data()
    {
        QTest::addColumn<int>("ending");
        QTest::addColumn<qint64>("preparedBytes");
        QTest::addColumn<bool>("mediaOff");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("sent") << int(ScriptedPreparer::Ending::prepared) << qint64(800) << false << QString();
        // 1,001 bytes from the preparer: the source was small enough, and the result is checked
        // again against the plain limit.
        QTest::newRow("prepared too large") << int(ScriptedPreparer::Ending::prepared) << attachVideoBytes + 1 << false
                                            << QStringLiteral("This video is too large to send. The limit is 1 KB.");
        QTest::newRow("format failure") << int(ScriptedPreparer::Ending::formatFailure) << qint64(800) << false
                                        << ui::ChatAttach::videoUnpreparable;
        QTest::newRow("other failure") << int(ScriptedPreparer::Ending::otherFailure) << qint64(800) << false
                                       << ui::ChatAttach::failed;
        // The preparation itself succeeds here; the refusal comes from the media being off by the
        // time of the hand-over.
        QTest::newRow("media off meanwhile") << int(ScriptedPreparer::Ending::prepared) << qint64(800) << true
                                             << ui::ChatAttach::failed;
    }
    void aVideoShowsItsPreparation()
    {
        QFETCH(int, ending);
        QFETCH(qint64, preparedBytes);
        QFETCH(bool, mediaOff);
        QFETCH(QString, sentence);
        preparer->ending = ScriptedPreparer::Ending(ending);
        preparer->preparedBytes = preparedBytes;
        ChatThread* thread = open();
        std::unique_ptr<ui::ChatThreadView> view = shownView(*thread);
        ui::ChatComposer* composer = view->composer();
        QVERIFY(compose(*thread, *composer));
        // Exactly sixteen times the limit, the largest source that is still prepared.
        chooser->answer = {write(QStringLiteral("clip.mov"), QByteArray(16 * attachVideoBytes, 'm'))};

        QCoro::Task<void> picking = composer->attach()->pick(QStringLiteral("video"));
        // Can be checked without waiting, because pick() has already asked the chooser by the time
        // it returns its task.
        QCOMPARE(chooser->asks.last().group, QStringLiteral("Videos"));
        QVERIFY(chooser->asks.last().extensions.contains(QStringLiteral("M4V")));
        // This one needs the wait, as the file may be read across several turns of the event loop
        // before the preparer is called.
        QTRY_COMPARE(preparer->prepares, 1);
        auto* text = view->findChild<QLabel*>(QStringLiteral("chat-video-preparing"));
        QVERIFY(text && text->isVisible());
        QCOMPARE(text->text(), QStringLiteral("Preparing video… 40%"));
        auto* attachButton = view->findChild<QToolButton*>(QStringLiteral("chat-attach"));
        QVERIFY(!attachButton->isEnabled());
        // No second flow while one prepares.
        awaitTask(composer->attach()->pick(QStringLiteral("file")));
        // Still the one question from the video, so the second pick ended without opening a
        // dialog.
        QCOMPARE(chooser->asks.size(), 1);
        if (mediaOff) {
            rig.script->home["media"] = Json{{"enabled", false}};
            rig.load();
        }
        preparer->gate.release();
        awaitTask(std::move(picking));
        // The same label is read again after the flow: the bar is hidden, not deleted.
        QVERIFY(!text->isVisible());
        QVERIFY(attachButton->isEnabled());
        QCOMPARE(notice(*view), sentence);
        if (sentence.isEmpty()) {
            QCOMPARE(thread->pending().size(), 1);
            QCOMPARE(thread->pending().first().outgoing->name, QStringLiteral("clip.mov"));
            QCOMPARE(thread->pending().first().body, QStringLiteral("see @Mark Lee"));
            QCOMPARE(composer->field()->toPlainText(), QString());
        } else {
            QVERIFY(composedStays(*composer));
            QCOMPARE(thread->pending().size(), 0);
        }
    }

    void closingTheViewWhileAVideoPreparesEndsQuietly()
    {
        ChatThread* thread = open();
        std::unique_ptr<ui::ChatThreadView> view = shownView(*thread);
        // 100 bytes pass the size checks, so the flow gets as far as the preparer's gate.
        chooser->answer = {write(QStringLiteral("clip.mp4"), QByteArray(100, 'm'))};
        QCoro::Task<void> picking = view->composer()->attach()->pick(QStringLiteral("video"));
        QTRY_COMPARE(preparer->prepares, 1);
        // Destroys the composer and its attach part while their coroutine is suspended. After the
        // release the task must still finish, without touching the widgets that are gone.
        view.reset();
        preparer->gate.release();
        awaitTask(std::move(picking));
        // Gives a late notice time to appear; without it the next check could pass too early.
        QTest::qWait(20);
        // Looked for on the host, which outlives the view.
        QVERIFY(!ui::VelkSnackBar::showing(rig.host.get()));
        QCOMPARE(thread->pending().size(), 0);
    }

    // The recording bar and the video preparation bar in both themes, for a
    // person to look at (VELK_SCREENSHOT_DIR, VELK_GALLERY_HOLD_MS).
    void gallery()
    {
        // Replaced for the whole gallery and put back on its last line, since cleanup() resets
        // only the video preparer.
        setChatVoiceRecorder([] { return std::make_unique<NoteRecorder>(); });
        ChatThread* thread = open();
        chooser->answer = {write(QStringLiteral("clip.mp4"), QByteArray(100, 'm'))};
        QList<ui::ChatThreadView*> views;
        for (QVBoxLayout* column : rig.themedColumns(QSize(860, 420))) {
            // The column's parent widget owns this view, so there is no deletion at the end.
            auto* view = new ui::ChatThreadView(*thread, column->parentWidget());
            view->composer()->attach()->setChooser(chooser);
            column->addWidget(view);
            views.append(view);
        }
        // The returned tasks are dropped on purpose: a QCoro coroutine runs on without its handle.
        // The preparer's gate then keeps the preparation bars on screen.
        for (ui::ChatThreadView* view : views) {
            (void)view->composer()->recording()->start();
            (void)view->composer()->attach()->pick(QStringLiteral("video"));
        }
        // Lets the recordings show 7.25 seconds of length without waiting for them.
        f.clock->advance(7'250);
        QVERIFY(rig.showGallery(QStringLiteral("chat-voice-and-video-bars")));
        for (ui::ChatThreadView* view : views) {
            QVERIFY(view->findChild<QWidget*>(QStringLiteral("chat-recording-bar"))->isVisible());
            QVERIFY(view->findChild<QLabel*>(QStringLiteral("chat-video-preparing"))->isVisible());
        }
        // Lets the held preparations go on, so they do not stay suspended past the end of the
        // test.
        preparer->gate.release();
        resetChatVoiceRecorder();
    }
};

VELK_TEST_MAIN(ChatAttachTest)

#include "test_chat_attach.moc"
