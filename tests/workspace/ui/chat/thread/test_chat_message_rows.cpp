/*
 * Checks the rows of a chat thread: their text spans, day and time marks, reactions, media,
 * worked-out heights and the video player. A test opens a scripted thread, which also points the
 * shared row context and the attachments at it, and then builds rows from the loaded messages and
 * their neighbours. Voice playback and downloads go to fakes that are installed globally before
 * each test and removed afterwards. Hints, long presses and highlights run on the fake clock,
 * while downloads, fades and scrolling take real time and are polled.
 */
#include "tests/support/chat_views.h"
#include "tests/support/recording_url_opener.h"
#include "tests/support/test_main.h"
#include "workspace/core/chat/chat_media_files.h"
#include "workspace/core/chat/chat_thread.h"
#include "workspace/core/chat/chat_voice.h"
#include "workspace/core/feed/feed_post_link.h"
#include "workspace/ui/chat/thread/chat_attachment_views.h"
#include "workspace/ui/chat/thread/chat_message_row.h"
#include "workspace/ui/chat/chat_row_list.h"
#include "workspace/ui/chat/thread/chat_message_list.h"
#include "workspace/ui/chat/thread/chat_thread_view.h"
#include "workspace/ui/chat/thread/chat_video_player.h"
#include "workspace/ui/components/media/network_pictures.h"
#include "workspace/ui/view/navigator.h"
#include "workspace/ui/view/url_opener_scope.h"

#include <QCoroTimer>

#include <QBuffer>
#include <QDateTime>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QLabel>
#include <QSlider>
#include <QTimeZone>
#include <QToolButton>
#include <QToolTip>

#include <ctime>

using namespace velk;
using namespace velk::chat;
using namespace velk::testing;

namespace {

// The shared player as the rows see it; seeks wait for `landSeek` while held.
class FakeVoicePlayer final : public ChatVoicePlayer {
    Q_OBJECT
public:
    // Tests write to this state directly and then emit changed() themselves, as the player would
    // after a change of its own.
    ChatVoiceState now;
    int toggles = 0;
    QList<qint64> seeks;
    bool holdSeeks = false;

    ChatVoiceState state() const override { return now; }
    QCoro::Task<void> toggle(QString key, QUrl) override
    {
        // The one play flag is flipped without comparing keys, so the fake stands for a player
        // with a single clip.
        ++toggles;
        now.key = key;
        now.playing = !now.playing;
        Q_EMIT changed();
        co_return;
    }
    QCoro::Task<void> stop() override
    {
        now = {};
        Q_EMIT changed();
        co_return;
    }
    QCoro::Task<void> seek(qint64 positionMs) override
    {
        // Recorded before any waiting, so a test can see which position was asked for while the
        // seek is still on its way.
        seeks.append(positionMs);
        if (holdSeeks) {
            // Suspends until the signal is next emitted. The position and the change notice follow
            // only then, which leaves a gap for a newer drag.
            co_await qCoro(this, &FakeVoicePlayer::landSeek);
        }
        now.position = positionMs;
        Q_EMIT changed();
    }
Q_SIGNALS:
    void landSeek();
};

// Downloads that take a little real time and count themselves.
class FakeMediaFiles final : public ChatMediaFiles {
public:
    int fetches = 0;
    // Only the path is handed out; nothing is written there.
    QString file = QStringLiteral("/tmp/clip.m4a");
    // Real time between the progress report and the end.
    int afterProgressMs = 0;
    // The arguments are taken by value, so the progress callback lives on in the coroutine across
    // the waits.
    QCoro::Task<QString> fetch(QUrl, ChatAttachment, std::function<void(double)> onProgress) override
    {
        ++fetches;
        // The wait is in real time and comes after the count. It keeps the download open long
        // enough for a second press to arrive, and advancing the fake clock does not shorten it.
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        if (onProgress) {
            onProgress(0.5);
        }
        // Keeps the download at one half for a while, so a test can look at a row that shows
        // progress.
        if (afterProgressMs > 0) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(afterProgressMs));
        }
        co_return file;
    }
};

// A video the test moves by hand.
class ScriptedVideo final : public ui::VideoPlayer {
public:
    bool fails = false;
    bool isPlaying = false;
    bool isPrepared = false;
    qint64 at = 0;
    qint64 length = 60'000;
    QList<qint64> seeks;

    QCoro::Task<void> prepare() override
    {
        // Throws before the video counts as prepared. The exception reaches whoever awaits the
        // task, as with a file that cannot be decoded.
        if (fails) {
            throw ui::VideoPlayerError("no codec");
        }
        isPrepared = true;
        Q_EMIT changed();
        co_return;
    }
    QCoro::Task<void> seekTo(qint64 ms) override
    {
        seeks.append(ms);
        // The position jumps at once and without bounds, so keeping a seek within the length is up
        // to the caller.
        at = ms;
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
        // Clears the flag before it emits, so a listener already sees the paused state. The check
        // that closing stops playback depends on this order.
        isPlaying = false;
        Q_EMIT changed();
    }
    bool prepared() const override { return isPrepared; }
    bool playing() const override { return isPlaying; }
    bool buffering() const override { return false; }
    // Stays false even at the end. The player view must tell the end from the position and the
    // length.
    bool completed() const override { return false; }
    bool failed() const override { return false; }
    qint64 durationMs() const override { return length; }
    qint64 positionMs() const override { return at; }
    QList<Range> buffered() const override { return {}; }
    QSize frameSize() const override { return {}; }
    QImage frame() const override { return {}; }
};

// The time comes second and is in milliseconds. The id follows from the sequence number, so
// message 3 is "m3".
Json message(qint64 seq, qint64 at, const char* sender, const char* body = "hi")
{
    return Json{{"seq", seq}, {"at", at}, {"id", "m" + std::to_string(seq)}, {"sender", sender}, {"body", body}};
}

// Reads the time in the process's zone, so its results hold only once initTestCase has set that
// zone.
qint64 localMillis(int year, int month, int day, int hour, int minute)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::LocalTime).toMSecsSinceEpoch();
}

QString labelText(const QWidget* row, const char* name)
{
    const auto* label = row->findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<none>");
}

} // namespace

class ChatMessageRowsTest : public QObject {
    Q_OBJECT

    StoreFixture f;
    ChatViewRig rig;
    std::shared_ptr<RecordingUrlOpener> opener;
    std::shared_ptr<FakeVoicePlayer> voice;
    std::shared_ptr<FakeMediaFiles> files;
    std::unique_ptr<ui::ChatAttachments> attachments;
    // What a row needs from its surroundings. A test sets the callbacks it wants here before it
    // builds the row.
    ui::ChatRowContext context;
    // Sentences from the rows and from the attachments end up in this one list, so an empty list
    // means that neither complained.
    QStringList notices;
    QStringList profiles;

    // The page is given whole, so a test decides whether the thread has a media pass or profiles.
    // Returns null when no inbox item has the key.
    ChatThread* open(const QString& key, Json page)
    {
        rig.script->home["items"] = Json::array({chatDirectItem("p1"), chatRoomItem("r1")});
        rig.script->home["rooms"] = Json::array({chatRoom("r1")});
        rig.script->pages = {ScriptedReply::json(200, models::encodeJson(page))};
        awaitTask(rig.controller->start());
        for (const ChatInboxItem& item : rig.controller->items()) {
            if (item.key() == key) {
                ChatThread* thread = rig.controller->openItem(item);
                (void)QTest::qWaitFor([thread] { return thread->loaded() && !thread->loading(); });
                // Rows read the thread from the context, and media addresses are worked out
                // through the attachments. Both must point at the same thread before a row is
                // built.
                attachments->setThread(thread);
                context.thread = thread;
                return thread;
            }
        }
        return nullptr;
    }

    // The room r1 with a media pass, its members Mara Quist (of the team) and Ode Lind.
    ChatThread* openRoom(Json messages)
    {
        // Supplies names for p1 and p2 only; a message from anyone else has an author without a
        // profile.
        return open(
            QStringLiteral("room:r1"),
            Json{{"messages", std::move(messages)},
                 {"conversation", "r_r1"},
                 {"mediaPass", "pass"},
                 {"profiles", Json{{"p1", Json{{"id", "p1"}, {"name", "Mara Quist"}, {"avatar", "green"}, {"team", true}}},
                                   {"p2", Json{{"id", "p2"}, {"name", "Ode Lind"}, {"avatar", "orange"}}}}}});
    }

    // The row of the thread's message at `index`, with its delivered neighbours.
    std::unique_ptr<ui::ChatMessageRow> row(const ChatThread& thread, int index)
    {
        const QList<ChatMessage>& messages = thread.messages();
        // The row works out its marks from its neighbours: whether a day, an author line or a time
        // line belongs to it. The ends of the list have none on one side.
        std::optional<ChatMessage> older = index > 0 ? std::optional(messages.at(index - 1)) : std::nullopt;
        std::optional<ChatMessage> newer
            = index + 1 < messages.size() ? std::optional(messages.at(index + 1)) : std::nullopt;
        const ChatMessage& it = messages.at(index);
        auto made = std::make_unique<ui::ChatMessageRow>(context, it, older, newer, it.sender == context.me,
                                                         rig.host.get());
        // 328 is also the width the heights are measured for in the height test. Showing the row
        // completes its layout, which the tests that click on words rely on.
        made->resize(328, made->sizeHint().height());
        made->show();
        return made;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A zone with daylight saving: days of 23 and 25 hours.
        qputenv("TZ", "America/New_York");
        // Makes the C library read the zone just set. It has to happen before any local time is
        // worked out, as the day tests count on the change to summer time on March 8, 2026.
        tzset();
        QVERIFY(f.start());
    }

    void init()
    {
        // The rig comes first because the attachments and the opener scope below are built on its
        // host.
        rig.reset(f, QSize(420, 600));
        voice = std::make_shared<FakeVoicePlayer>();
        files = std::make_shared<FakeMediaFiles>();
        // The rows reach the player and the downloads through these global hooks. Fresh fakes in
        // each test start their counters at zero.
        setChatVoicePlayer(voice);
        setChatMediaFiles(files);
        notices.clear();
        profiles.clear();
        opener = std::make_shared<RecordingUrlOpener>();
        new ui::UrlOpenerScope(rig.host.get(), opener);
        attachments = std::make_unique<ui::ChatAttachments>(
            rig.host.get(), [this](const QString& sentence) { notices.append(sentence); });
        // Clears callbacks left by the test before. Some of them capture that test's local
        // variables by reference and must not be called any more.
        context = {};
        context.me = QStringLiteral("member-1");
        context.clock = f.clock.get();
        // Clock and timers are the same fake, so one advance moves the time of day and fires the
        // hints and long presses that have come due.
        context.timers = f.clock.get();
        context.attachments = attachments.get();
        context.notice = [this](const QString& sentence) { notices.append(sentence); };
        context.openProfile = [this](const QString& id) { profiles.append(id); };
        // Only links to this origin count as posts, and the fake service's origin is known only
        // once it has started.
        context.postLinks = workspace::feedPostLinkPattern(f.store->api().origin());
    }

    void cleanup()
    {
        // The attachments were built on the rig's host, so they go before it. The global hooks are
        // put back last, when no row is left to use them.
        attachments.reset();
        rig.clear();
        resetChatVoicePlayer();
        resetChatMediaFiles();
    }

    void sizesAndClocks_data()
    {
        QTest::addColumn<qint64>("width");
        QTest::addColumn<qint64>("height");
        QTest::addColumn<QSizeF>("box");
        // The picture shrinks to fit 210 by 280 with its shape kept. For 300 by 600 the height
        // decides: 280 / 600 gives a width of 140.
        QTest::newRow("tall") << qint64(300) << qint64(600) << QSizeF(140, 280);
        // The scale of 0.21 would leave a height of 21, so the height is raised to the least
        // allowed, 70, and the shape is given up.
        QTest::newRow("flat") << qint64(1000) << qint64(100) << QSizeF(210, 70);
        // A small picture is not blown up to fill the box; its sides are only raised to the
        // smallest ones, 90 and 70.
        QTest::newRow("tiny") << qint64(20) << qint64(20) << QSizeF(90, 70);
        // At 210 / 4000 the height comes to 157.5. The result keeps the fraction and is not
        // rounded to whole pixels.
        QTest::newRow("wide") << qint64(4000) << qint64(3000) << QSizeF(210, 157.5);
        // 280 / 4000 would give a width of 70, which is raised to 90.
        QTest::newRow("narrow") << qint64(1000) << qint64(4000) << QSizeF(90, 280);
        QTest::newRow("unknown") << qint64(0) << qint64(0) << QSizeF(90, 70);
    }
    void sizesAndClocks()
    {
        QFETCH(qint64, width);
        QFETCH(qint64, height);
        QFETCH(QSizeF, box);
        // Zero in the table stands for a side the message does not give, and it is passed on as no
        // value.
        const auto side = [](qint64 v) { return v > 0 ? std::optional<qint64>(v) : std::nullopt; };
        QCOMPARE(ui::chatPictureSize(side(width), side(height)), box);
        // The voice clock rounds, the player's clock truncates.
        QCOMPARE(ui::chatLength(65'000), QStringLiteral("1:05"));
        QCOMPARE(ui::chatLength(59'400), QStringLiteral("0:59"));
        // 59.5 seconds round up to 60, which has to carry into the minutes and not read "0:60".
        QCOMPARE(ui::chatLength(59'500), QStringLiteral("1:00"));
        // A clip without a known length reads as zero.
        QCOMPARE(ui::chatLength(std::nullopt), QStringLiteral("0:00"));
        QCOMPARE(ui::ChatVideoPlayer::clock(59'999), QStringLiteral("0:59"));
        QCOMPARE(ui::ChatVideoPlayer::clock(61'000), QStringLiteral("1:01"));
    }

    void spans_data()
    {
        const QString link = workspace::feedPostLink(QStringLiteral("0b8f6c1e-3d2a-4c5b-9a7e-1f2e3d4c5b6a"),
                                                     f.store->api().origin());
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("posts");
        QTest::addColumn<QList<int>>("spans"); // from, to pairs
        // "Jo" would match here too, but "@Jo Park" wins with 8 characters. The letters after it
        // do not prevent the match, so no word boundary is asked for.
        QTest::newRow("longest name first") << QStringLiteral("@Jo Parkinson") << true << QList<int>{0, 8};
        QTest::newRow("no match stays plain") << QStringLiteral("mail @nobody") << true << QList<int>{};
        // "@Jo Park " is 9 characters long and the link begins with "http", so the third name
        // matches up to 13. The link has lost its beginning to the mention and forms no span of
        // its own.
        QTest::newRow("link inside a mention") << QStringLiteral("@Jo Park ") + link << true
                                                << QList<int>{0, 9 + int(QStringLiteral("http").size())};
        QTest::newRow("link after text") << QStringLiteral("see ") + link << true << QList<int>{4, 4 + int(link.size())};
        // Without a pattern the same link stays plain text, as in a place that cannot open posts.
        QTest::newRow("no links without openPost") << QStringLiteral("see ") + link << false << QList<int>{};
        QTest::newRow("link on another origin")
            << QStringLiteral("see https://elsewhere.test/feed/p/0b8f6c1e-3d2a-4c5b-9a7e-1f2e3d4c5b6a") << true
            << QList<int>{};
    }
    void spans()
    {
        QFETCH(QString, body);
        QFETCH(bool, posts);
        QFETCH(QList<int>, spans);
        // The names run from shortest to longest, so taking the first that matches would give
        // "Jo". The longest has to be picked on purpose.
        const QList<ChatMention> mentions{{QStringLiteral("u1"), QStringLiteral("Jo")},
                                          {QStringLiteral("u2"), QStringLiteral("Jo Park")},
                                          {QStringLiteral("u3"), QStringLiteral("Jo Park http")}};
        // Without a mention named "Jo Park" in the text, "@nobody" is never matched.
        const QRegularExpression pattern = workspace::feedPostLinkPattern(f.store->api().origin());
        const std::vector<ui::ChatSpan> found = ui::chatSpans(body, mentions, posts ? &pattern : nullptr);
        QList<int> bounds;
        for (const ui::ChatSpan& span : found) {
            // The spans are flattened into one list of numbers, so "4, 20" would be a single span
            // from 4 up to 20.
            bounds << span.from << span.to;
        }
        QCOMPARE(bounds, spans);
        if (QByteArray(QTest::currentDataTag()) == "longest name first") {
            // The bounds alone do not say who was meant. The member behind the span must belong to
            // the longer name too.
            QCOMPARE(found.front().member, QStringLiteral("u2"));
        }
    }

    // A line break the member wrote starts a new line: "\n" and "\r\n" alike,
    // with nothing drawn for the break itself.
    void lineBreaksStartNewLines()
    {
        const ui::ChatWords one(QStringLiteral("rate decision."), {}, false, {}, {});
        const ui::ChatWords two(QStringLiteral("rate decision.\nSecond"), {}, false, {}, {});
        const ui::ChatWords windows(QStringLiteral("rate decision.\r\nSecond"), {}, false, {}, {});
        // The control: the same letters without a break. Its greater width shows that a swallowed
        // break would be noticed below.
        const ui::ChatWords joined(QStringLiteral("rate decision.Second"), {}, false, {}, {});
        QVERIFY(two.heightForWidth(1000) > one.heightForWidth(1000));
        // The natural width is that of the widest line. "Second" is shorter than the first line,
        // so the break adds height and no width.
        QCOMPARE(two.naturalWidth(), one.naturalWidth());
        QCOMPARE(windows.heightForWidth(1000), two.heightForWidth(1000));
        QCOMPARE(windows.naturalWidth(), one.naturalWidth());
        QVERIFY(joined.naturalWidth() > one.naturalWidth());
        // The text keeps the break as it was written; only the drawing leaves it out.
        QCOMPARE(two.text(), QStringLiteral("rate decision.\nSecond"));
    }

    void aNameTapOpensTheProfile()
    {
        ChatThread* thread = open(QStringLiteral("peer:p1"),
                                  Json{{"messages", Json::array({Json{{"seq", 1}, {"at", 1'767'225'600'000}, {"id", "m1"},
                                                                      {"sender", "p1"}, {"body", "hey @Jo Park!"},
                                                                      {"mentions", Json::array({Json{{"id", "u2"}, {"name", "Jo Park"}}})}}})}});
        QVERIFY(thread);
        auto shown = row(*thread, 0);
        auto* words = shown->findChild<ui::ChatWords*>();
        QVERIFY(words);
        QCOMPARE(words->spans().size(), std::size_t(1));
        // The rectangle comes from the laid-out text. Its centre is used for the tap on the name,
        // and its height again for the tap on "hey" in the same line.
        const QRectF span = words->spanRect(0);
        QVERIFY(!span.isEmpty());
        QTest::mouseClick(words, Qt::LeftButton, {}, span.center().toPoint());
        QCOMPARE(profiles, QStringList{QStringLiteral("u2")});
        // A tap beside the span opens nothing.
        QTest::mouseClick(words, Qt::LeftButton, {}, QPoint(2, int(span.center().y())));
        QCOMPARE(profiles.size(), 1);
    }

    void runsShowOneAuthorLineAndOneTimeLine()
    {
        // A room: three messages of p1 hours apart on one day, then p1 again
        // the next day, then the member.
        const qint64 day = localMillis(2026, 3, 7, 9, 0);
        // The times are 9:00, 12:00 and 15:00, then 26 and 27 hours after the first. The last two
        // fall on the next day even though that day is an hour short.
        ChatThread* thread = open(QStringLiteral("room:r1"),
                                  Json{{"messages", Json::array({message(1, day, "p1"), message(2, day + 3 * 3'600'000, "p1"),
                                                                 message(3, day + 6 * 3'600'000, "p1"),
                                                                 message(4, day + 26 * 3'600'000, "p1"),
                                                                 message(5, day + 27 * 3'600'000, "member-1")})}});
        QVERIFY(thread);
        QCOMPARE(thread->messages().size(), 5);
        // The fourth row has all three marks: its date is new, the new day names the author again,
        // and the next message has another sender. The third has no time, because p1 goes on after
        // midnight. The fifth is the member's own and so has no author line.
        struct Expect {
            bool day, author, time;
        };
        // The last message of a day ends no run when the same sender goes on.
        const QList<Expect> expected{{true, true, false}, {false, false, false}, {false, false, false},
                                     {true, true, true}, {false, false, true}};
        for (int i = 0; i < 5; ++i) {
            auto shown = row(*thread, i);
            QCOMPARE(shown->findChild<QLabel*>(QStringLiteral("chat-day")) != nullptr, expected[i].day);
            QCOMPARE(shown->findChild<QLabel*>(QStringLiteral("chat-author")) != nullptr, expected[i].author);
            QCOMPARE(shown->findChild<QLabel*>(QStringLiteral("chat-time")) != nullptr, expected[i].time);
        }
        // An unknown sender reads "Member", tappable while openProfile is set.
        auto first = row(*thread, 0);
        // The page brings no profiles, so there is no name to show for p1.
        QCOMPARE(labelText(first.get(), "chat-author"), QStringLiteral("Member"));
        QVERIFY(first->findChild<QWidget*>(QStringLiteral("chat-sender-1")));
        // With nowhere to lead, the author must not be offered as something to tap.
        context.openProfile = {};
        QVERIFY(!row(*thread, 0)->findChild<QWidget*>(QStringLiteral("chat-sender-1")));
        // Before a pending message (a neighbour of none), a run ends.
        ui::ChatMessageRow beforePending(context, thread->messages().at(1), thread->messages().at(0), std::nullopt,
                                         false, rig.host.get());
        // The next message is from the same sender, so only the missing neighbour can have ended
        // this run.
        QVERIFY(beforePending.marks().runEnd);
        QVERIFY(beforePending.findChild<QLabel*>(QStringLiteral("chat-time")));
    }

    void dayMarksFollowTheLocalCalendar()
    {
        // 23:50 on the day before the spring change, read at 23:55.
        const qint64 at = localMillis(2026, 3, 7, 23, 50);
        ChatThread* thread = open(QStringLiteral("peer:p1"), Json{{"messages", Json::array({message(1, at, "p1")})}});
        QVERIFY(thread);
        f.clock->setNowMillis(localMillis(2026, 3, 7, 23, 55));
        QCOMPARE(labelText(row(*thread, 0).get(), "chat-day"), QStringLiteral("Today"));
        // Past local midnight, on a day of 23 hours.
        f.clock->setNowMillis(localMillis(2026, 3, 8, 23, 30));
        // Only 22 hours and 40 minutes have passed, because the clocks went forward in between.
        // The label has to compare calendar dates, not elapsed hours.
        QCOMPARE(labelText(row(*thread, 0).get(), "chat-day"), QStringLiteral("Yesterday"));
        // Now 23 hours and 40 minutes have passed, still less than a day, and yet two midnights
        // lie between. That makes it a date and no longer "Yesterday".
        f.clock->setNowMillis(localMillis(2026, 3, 9, 0, 30));
        QCOMPARE(labelText(row(*thread, 0).get(), "chat-day"), QStringLiteral("Sat, Mar 7"));
        // A day later than today gets its date as well; there is no special word for it.
        QCOMPARE(ui::chatDayLabel(QDate(2026, 3, 10), QDate(2026, 3, 9)), QStringLiteral("Tue, Mar 10"));
    }

    void ownLastMessageReadsSentThenSeen()
    {
        const qint64 at = localMillis(2026, 3, 7, 15, 7);
        ChatThread* thread = open(QStringLiteral("peer:p1"),
                                  Json{{"messages", Json::array({message(1, at, "p1"), message(2, at, "member-1")})}});
        QVERIFY(thread);
        QCOMPARE(labelText(row(*thread, 1).get(), "chat-time"), QStringLiteral("Sent · 3:07 PM"));
        // The other side's reading mark comes through the live socket, not through a request. It
        // names the last message seen, and 2 covers the member's message.
        rig.dialer->socket(chatHubAddress)
            ->receive(Json{{"t", "seen"}, {"conversation", "c_p1"}, {"member", "p1"}, {"seq", 2}});
        QTRY_COMPARE(thread->seenSeq(), qint64(2));
        QCOMPARE(labelText(row(*thread, 1).get(), "chat-time"), QStringLiteral("Seen · 3:07 PM"));
        // With a message of the member's on its way, only the time shows.
        rig.script->sendDelayMs = 5'000;
        (void)thread->send(QStringLiteral("next"), {});
        // The scripted delay keeps the new message on its way while the row is built. "Sent" and
        // "Seen" belong to the last message of one's own, so the older one has to give them up.
        QTRY_COMPARE(thread->pending().size(), 1);
        QCOMPARE(labelText(row(*thread, 1).get(), "chat-time"), QStringLiteral("3:07 PM"));
    }

    void contentHintsTheTimeAndOpensTheMenu()
    {
        // Half past midnight, which on a twelve-hour clock must read 12:30 and not 0:30.
        const qint64 at = localMillis(2026, 3, 7, 0, 30);
        ChatThread* thread = open(QStringLiteral("peer:p1"), Json{{"messages", Json::array({message(1, at, "p1")})}});
        QVERIFY(thread);
        QList<qint64> menus;
        context.openMenu = [&menus](const ChatMessage& it, QPoint) { menus.append(it.seq); };
        auto shown = row(*thread, 0);
        QWidget* content = shown->content();
        // The event is sent by hand, so the hint does not depend on where the real pointer is.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(content, &enter);
        // The hint is due after 600 ms: nothing yet at 599, and one more brings it.
        f.clock->advance(599);
        QVERIFY(!QToolTip::isVisible());
        f.clock->advance(1);
        QTRY_COMPARE(QToolTip::text(), QStringLiteral("12:30 AM"));
        // Takes the hint away, so that a later one can only come from the second entering.
        QToolTip::hideText();
        // A press stops a hint on its way.
        QCoreApplication::sendEvent(content, &enter);
        // The press comes before the second hint is due and has to cancel it, or the hint would
        // come up over the menu.
        QTest::mousePress(content, Qt::LeftButton, {}, QPoint(5, 5));
        f.clock->advance(499);
        QVERIFY(menus.isEmpty());
        // Held for 500 ms: the menu; no hint came.
        f.clock->advance(1);
        QCOMPARE(menus, QList<qint64>{1});
        QTest::mouseRelease(content, Qt::LeftButton, {}, QPoint(5, 5));
        // Past the 600 ms the cancelled hint would have needed. The check below looks for this
        // hint's own text, so another tool tip on screen does not matter.
        f.clock->advance(700);
        QVERIFY(!QToolTip::isVisible() || QToolTip::text() != QStringLiteral("12:30 AM"));
        // A secondary click opens it at once, also over the words.
        QTest::mouseClick(shown->findChild<ui::ChatWords*>(), Qt::RightButton, {}, QPoint(3, 3));
        // The words are a widget of their own on top of the content, so the click there has to be
        // passed on to the same menu.
        QCOMPARE(menus, (QList<qint64>{1, 1}));
        // The highlight fades in over 250 ms.
        shown->setHighlighted(true);
        // A tenth of 255 is 25.5, which rounds to 26. The value is polled because the fade runs in
        // real time.
        QTRY_COMPARE(shown->background().alpha(), qRound(255 * 0.10));
    }

    void aQuoteTapGlidesToTheQuotedMessageAndFlashesIt()
    {
        Json page = Json::array();
        // Enough messages that the first lies far outside a view 452 pixels high. Only the last
        // one quotes it.
        for (int seq = 1; seq <= 40; ++seq) {
            Json it = message(seq, 1'767'225'600'000 + seq, seq % 2 ? "p1" : "member-1");
            it["body"] = "message number " + std::to_string(seq);
            if (seq == 40) {
                it["replyTo"] = 1;
            }
            page.push_back(it);
        }
        ChatThread* thread = open(QStringLiteral("peer:p1"), Json{{"messages", page}});
        QVERIFY(thread);
        ui::ChatThreadView view(*thread, rig.host.get());
        view.resize(328, 452);
        view.show();
        QTRY_VERIFY(view.list()->row(QStringLiteral("chat-message-40")));
        QWidget* quote = view.list()->row(QStringLiteral("chat-message-40"))->findChild<QWidget*>(QStringLiteral("chat-quote-40"));
        QVERIFY(quote);
        // Rows out of sight are not built. The jump has to make the first row before it can
        // highlight it.
        QVERIFY(!view.list()->row(QStringLiteral("chat-message-1")));
        QTest::mouseClick(quote, Qt::LeftButton);
        QTRY_COMPARE(view.highlighted(), std::optional<qint64>(1));
        auto* first = qobject_cast<ui::ChatMessageRow*>(view.list()->row(QStringLiteral("chat-message-1")));
        QVERIFY(first);
        QVERIFY(first->highlighted());
        const QPoint centre = first->mapTo(view.list()->viewport(), first->rect().center());
        // The row should stop in the middle, give or take half its height. At the very top the
        // list cannot scroll further, so a scroll value of zero is accepted too.
        QVERIFY(qAbs(centre.y() - view.list()->viewport()->height() / 2) <= first->height() / 2 + 1
                || view.list()->verticalScrollBar()->value() == 0);
        // A second jump 1,000 ms on starts the 1,400 ms over.
        f.clock->advance(1'000);
        view.showMessage(1);
        // The glide runs in real time and has to finish before the fake clock moves on, because
        // the highlight counts on that clock.
        QTest::qWait(ui::ChatThreadView::jumpMs + 80);
        f.clock->advance(1'000);
        // 2,000 ms have passed since the first jump but only 1,000 since the second. Had the
        // second not restarted the count, the highlight would be gone.
        QCOMPARE(view.highlighted(), std::optional<qint64>(1));
        f.clock->advance(400);
        QCOMPARE(view.highlighted(), std::nullopt);
        QVERIFY(!first->highlighted());
        // A message that is not loaded does nothing.
        view.showMessage(999);
        QTest::qWait(ui::ChatThreadView::jumpMs + 40);
        QCOMPARE(view.highlighted(), std::nullopt);
    }

    void reactionChipsCountAndToggle()
    {
        Json reacted = message(1, 1'767'225'600'000, "p1");
        reacted["reactions"] = Json::array({Json{{"emoji", "👍"}, {"count", 1}, {"mine", true}},
                                            Json{{"emoji", "❤️"}, {"count", 2}, {"mine", false}}});
        ChatThread* thread = open(QStringLiteral("peer:p1"), Json{{"messages", Json::array({reacted})}});
        QVERIFY(thread);
        auto shown = row(*thread, 0);
        auto* mine = shown->findChild<QAbstractButton*>(QStringLiteral("chat-reaction-👍"));
        auto* theirs = shown->findChild<QAbstractButton*>(QStringLiteral("chat-reaction-❤️"));
        QVERIFY(mine && theirs);
        // A single reaction shows the emoji alone; the number appears from two on.
        QCOMPARE(mine->text(), QStringLiteral("👍"));
        QCOMPARE(theirs->text(), QStringLiteral("❤️ 2"));
        QCOMPARE(mine->isEnabled(), thread->canWrite());
        // A refused toggle shows the service's sentence.
        rig.script->actionReply = ScriptedReply::json(403, R"({"message":"Reactions are off here."})");
        QTest::mouseClick(mine, Qt::LeftButton);
        QTRY_COMPARE(notices, QStringList{QStringLiteral("Reactions are off here.")});
        const QList<RecordedRequest> reacts = rig.script->posts("react");
        QCOMPARE(reacts.size(), 1);
        // Pressing a reaction of one's own withdraws it, so "on" is false. The fallback of true
        // makes a missing field fail the check.
        QCOMPARE(models::decodeJson(reacts.first().body).value("on", true), false);
    }

    void voiceClipPlaysOnceAndSeeksWithoutLosingANewerDrag()
    {
        Json clip = message(1, 1'767'225'600'000, "p1", "");
        clip["kind"] = "voice";
        clip["media"] = Json{{"key", "chat/v1"}, {"mime", "audio/mp4"}, {"bytes", 900}, {"durationMs", 65'000}};
        ChatThread* thread = open(QStringLiteral("peer:p1"), Json{{"messages", Json::array({clip})},
                                                                  {"conversation", "c_p1"}, {"mediaPass", "pass"}});
        QVERIFY(thread);
        auto shown = row(*thread, 0);
        auto* voiceRow = shown->findChild<ui::ChatVoiceRow*>();
        QVERIFY(voiceRow);
        // Nothing is loaded yet, so the clock shows the 65 seconds given in the message.
        QCOMPARE(voiceRow->clock(), QStringLiteral("1:05"));
        // A seek needs the length the player reports, and the player does not have this clip yet.
        QVERIFY(!voiceRow->slider()->isEnabled());
        QCOMPARE(voiceRow->slider()->objectName(), QStringLiteral("chat-voice-seek-chat/v1"));

        // Two quick presses: one download, one playback.
        QTest::mouseClick(voiceRow->playButton(), Qt::LeftButton);
        // The download takes a moment, and the ring has to be there at once. The second press
        // falls into that time and must not start another download, nor pause what the first one
        // started.
        QVERIFY(shown->findChild<QWidget*>(QStringLiteral("chat-voice-fetching-chat/v1"))->isVisible());
        QTest::mouseClick(voiceRow->playButton(), Qt::LeftButton);
        QTRY_COMPARE(voice->toggles, 1);
        QCOMPARE(files->fetches, 1);
        QCOMPARE(voiceRow->playButton()->toolTip(), QStringLiteral("Pause"));

        // Loaded with 40 s: a drag to one half seeks to 20 s, and a newer drag
        // made before that seek lands keeps its thumb.
        voice->now.duration = 40'000;
        voice->holdSeeks = true;
        // The player now reports 40 seconds, and that length replaces the message's 65 for
        // everything below.
        Q_EMIT voice->changed();
        QVERIFY(voiceRow->slider()->isEnabled());
        attachments->dragVoice(QStringLiteral("chat/v1"), 0.5);
        (void)attachments->seekVoice(QStringLiteral("chat/v1"), 40'000, 0.5);
        // Half of 40,000 ms. The request is out, but the player has not moved yet because the fake
        // holds it.
        QCOMPARE(voice->seeks, QList<qint64>{20'000});
        attachments->dragVoice(QStringLiteral("chat/v1"), 0.8);
        Q_EMIT voice->landSeek();
        // Lets the resumed seek run to its end. It must find that the thumb has been dragged on
        // and leave the newer drag alone.
        QTest::qWait(0);
        QVERIFY(attachments->draggedVoice());
        QCOMPARE(attachments->draggedVoice()->second, 0.8);
        // 0.8 of 40 seconds is 32. The clock follows the thumb, although the player itself stands
        // at 20 seconds.
        QCOMPARE(voiceRow->clock(), QStringLiteral("0:32"));
        // The seek of the newest drag clears it.
        (void)attachments->seekVoice(QStringLiteral("chat/v1"), 40'000, 0.8);
        Q_EMIT voice->landSeek();
        QTRY_VERIFY(!attachments->draggedVoice());

        // A press on the track takes the thumb there, and letting go seeks.
        voice->holdSeeks = false;
        QSlider* slider = voiceRow->slider();
        QCOMPARE(slider->width(), 96);
        // The middle of the track is half of 40 seconds. The last seek before this went to 32,000,
        // so 20,000 at the end of the list must come from this press.
        QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(slider->width() / 2, slider->height() / 2));
        QTRY_COMPARE(voice->seeks.last(), qint64(20'000));
    }

    // Every kind of row, measured without building it, stands as tall as
    // the row built from it.
    void heightsWorkedOutMatchTheBuiltRows()
    {
        const qint64 day = localMillis(2026, 3, 7, 9, 0);
        const QString post = workspace::feedPostLink(QStringLiteral("0b8f6c1e-3d2a-4c5b-9a7e-1f2e3d4c5b6a"),
                                                     f.store->api().origin());
        Json page = Json::array();
        // Numbers each message by its place and sets it a minute after the one before unless it
        // brings its own time. The returned reference points into the array and is good only until
        // the next call.
        const auto add = [&page, day](Json it) -> Json& {
            it["seq"] = qint64(page.size() + 1);
            it["id"] = "m" + std::to_string(page.size() + 1);
            if (!it.contains("at")) {
                it["at"] = day + qint64(page.size()) * 60'000;
            }
            page.push_back(std::move(it));
            return page.back();
        };
        add(Json{{"sender", "p1"}, {"body", "Morning"}});
        add(Json{{"sender", "p1"},
                 {"body", "Gold held the shelf again at the open; the wick under it was bought within a minute, so "
                          "the stop stays where it was.\nThe target is the range top."}});
        // The reactions are added through this reference, which is why no other message may be
        // added before they are set.
        Json& reacted = add(Json{{"sender", "p2"}, {"body", "@Jo Park look: " + post.toStdString()},
                                 {"mentions", Json::array({Json{{"id", "u2"}, {"name", "Jo Park"}}})}});
        Json chips = Json::array();
        for (const char* emoji : {"👍", "❤️", "😂", "🔥", "👀", "🙏", "💯", "🚀"}) {
            chips.push_back(Json{{"emoji", emoji}, {"count", 12}, {"mine", false}});
        }
        reacted["reactions"] = chips;
        add(Json{{"sender", "member-1"}, {"body", "Thanks, watching it."}, {"replyTo", 2}});
        // A removed message that still carries a body and a quote, to see that both ways of
        // measuring treat these leftovers alike.
        add(Json{{"sender", "member-1"}, {"body", "gone"}, {"deleted", true}, {"replyTo", 1}});
        add(Json{{"sender", "p1"}, {"body", "The chart"}, {"kind", "image"},
                 {"media", Json{{"key", "chat/pic"}, {"mime", "image/png"}, {"width", 300}, {"height", 200}, {"thumb", true}}}});
        // A very narrow video, whose tile falls back on the least width.
        add(Json{{"sender", "p1"}, {"body", ""}, {"kind", "video"},
                 {"media", Json{{"key", "chat/film"}, {"mime", "video/mp4"}, {"width", 1000}, {"height", 4000},
                                {"durationMs", 12'000}, {"thumb", true}}}});
        // No size and no thumbnail, so this one is shown as a file row and not as a tile. It is
        // message 7 counting from zero, and the progress check below uses it.
        add(Json{{"sender", "p1"}, {"body", ""}, {"kind", "video"},
                 {"media", Json{{"key", "chat/film2"}, {"mime", "video/mp4"}, {"bytes", 4'400'000}, {"durationMs", 12'000}}}});
        add(Json{{"sender", "p2"}, {"body", ""}, {"kind", "voice"},
                 {"media", Json{{"key", "chat/voice"}, {"mime", "audio/mp4"}, {"durationMs", 65'000}}}});
        add(Json{{"sender", "p2"}, {"body", "the report, see page 2"}, {"kind", "file"}, {"replyTo", 3},
                 {"media", Json{{"key", "chat/f1"}, {"name", "q1.pdf"}, {"mime", "application/pdf"}, {"bytes", 4'400'000}}}});
        add(Json{{"sender", "p2"}, {"kind", "fund"}, {"body", "applied"}, {"fund", Json{{"application", "a1"}}}});
        add(Json{{"sender", "p3"}, {"kind", "post"}, {"body", "worth a read"},
                 {"share", Json{{"postId", "0b8f6c1e-3d2a-4c5b-9a7e-1f2e3d4c5b6a"}, {"title", "Gold"}}}});
        add(Json{{"sender", "p3"}, {"body", "a\nb\nc"}, {"at", day + 30 * 3'600'000}});
        // No words and no media: the row that is most easily measured wrongly.
        add(Json{{"sender", "member-1"}, {"body", ""}, {"at", day + 31 * 3'600'000}});
        ChatThread* thread = openRoom(page);
        QVERIFY(thread);
        // Makes the post link a span, as it is in a real thread; without it the words would be
        // measured as plain text.
        context.openPost = [](const QString&) {};
        context.view = rig.host.get();
        const QList<ChatMessage>& messages = thread->messages();
        // All kinds must come through the thread, or the index used further down would point at
        // another message.
        QCOMPARE(messages.size(), qsizetype(page.size()));
        for (int i = 0; i < messages.size(); ++i) {
            const ChatMessage* older = i > 0 ? &messages.at(i - 1) : nullptr;
            const ChatMessage* newer = i + 1 < messages.size() ? &messages.at(i + 1) : nullptr;
            const bool mine = messages.at(i).sender == context.me;
            const int worked = ui::chatMessageRowHeight(context, messages.at(i), older, newer, mine);
            // Three results have to agree: the height worked out from the message, the built row,
            // and what the list's entry measures. Otherwise the list would place its rows by
            // heights they do not have.
            QCOMPARE(row(*thread, i)->sizeHint().height(), worked);
            QCOMPARE(ui::chatMessageEntry(context, *thread, messages, i).measure(328), worked);
        }

        // A video row's bar, once its opening reports progress, is in its height.
        const int plain = ui::chatMessageEntry(context, *thread, messages, 7).measure(328);
        files->afterProgressMs = 300;
        (void)attachments->playVideo(*messages.at(7).media);
        // Waits for a value inside the opening. The entry may be there before the first progress
        // report, and only a reported progress is to show as a bar.
        QTRY_VERIFY(attachments->videoOpenings().value(QStringLiteral("chat/film2")).has_value());
        auto opening = row(*thread, 7);
        QCOMPARE(opening->findChild<ui::ChatFileRow*>()->progress(), std::optional<double>(0.5));
        // The bar adds 7 pixels, and both the measuring and the built row must know it.
        QCOMPARE(ui::chatMessageEntry(context, *thread, messages, 7).measure(328), plain + 7);
        QCOMPARE(opening->sizeHint().height(), plain + 7);
        // Waits for the download to end, so it does not run on into the next test.
        QTRY_VERIFY(attachments->videoOpenings().isEmpty());
    }

    void aVideoTileBuiltAnewWhileOpeningStillOpensTheMenu()
    {
        Json film = message(1, 1'767'225'600'000, "p1", "");
        film["kind"] = "video";
        film["media"] = Json{{"key", "chat/film"}, {"mime", "video/mp4"}, {"width", 320}, {"height", 180},
                             {"durationMs", 12'000}, {"thumb", true}};
        ChatThread* thread = open(QStringLiteral("peer:p1"), Json{{"messages", Json::array({film})},
                                                                  {"conversation", "c_p1"}, {"mediaPass", "pass"}});
        QVERIFY(thread);
        QList<qint64> menus;
        context.openMenu = [&menus](const ChatMessage& it, QPoint) { menus.append(it.seq); };
        auto shown = row(*thread, 0);
        // The guarded pointer turns null when the tile is destroyed, which is how the test sees
        // that it was made anew.
        QPointer<QWidget> before = shown->findChild<QWidget*>(QStringLiteral("chat-video-1"));
        QVERIFY(before);
        files->afterProgressMs = 300;
        (void)attachments->playVideo(*thread->messages().at(0).media);
        // The tile is made again with its opening ring.
        QTRY_VERIFY(!before);
        // The new tile has the old one's name. Presses must reach the row from it too, so the row
        // has to connect itself to each tile it makes.
        QWidget* tile = shown->findChild<QWidget*>(QStringLiteral("chat-video-1"));
        QVERIFY(tile && tile->findChild<QWidget*>(QStringLiteral("chat-video-opening")));
        QTest::mousePress(tile, Qt::LeftButton, {}, QPoint(5, 5));
        // Reaches the long press on the fake clock, so the video's opening does not advance with
        // it.
        f.clock->advance(ui::ChatMessageRow::longPressMs);
        QCOMPARE(menus, QList<qint64>{1});
        QTest::mouseRelease(tile, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseClick(tile, Qt::RightButton, {}, QPoint(5, 5));
        QCOMPARE(menus, (QList<qint64>{1, 1}));
        // The opening has to finish while the thread and its row still exist.
        QTRY_VERIFY(attachments->videoOpenings().isEmpty());
    }

    void fileRowOpensOutside()
    {
        Json file = message(1, 1'767'225'600'000, "p1", "the report");
        file["kind"] = "file";
        file["media"] = Json{{"key", "chat/f1"}, {"name", "q1.pdf"}, {"mime", "application/pdf"}, {"bytes", 4'400'000}};
        ChatThread* thread = open(QStringLiteral("peer:p1"), Json{{"messages", Json::array({file})},
                                                                  {"conversation", "c_p1"}, {"mediaPass", "pass"}});
        QVERIFY(thread);
        auto shown = row(*thread, 0);
        auto* fileRow = shown->findChild<ui::ChatFileRow*>();
        QVERIFY(fileRow);
        QCOMPARE(fileRow->title(), QStringLiteral("q1.pdf"));
        // 4,400,000 bytes divided by 1,048,576 is just under 4.2. Counting in thousands would read
        // 4.4.
        QCOMPARE(fileRow->subtitle(), QStringLiteral("4.2 MB"));
        // The caption shows in its own bubble below.
        QCOMPARE(shown->findChild<ui::ChatWords*>()->text(), QStringLiteral("the report"));
        QTest::mouseClick(fileRow, Qt::LeftButton);
        QCOMPARE(opener->opened.size(), 1);
        QCOMPARE(opener->opened.first().path(), QStringLiteral("/api/chat/media"));
        QVERIFY(notices.isEmpty());
        // The opener now refuses, and only then does the member read a sentence.
        opener->answer = false;
        QTest::mouseClick(fileRow, Qt::LeftButton);
        QCOMPARE(notices, QStringList{ui::ChatAttachments::openFailed});
    }

    void pictureViewerOpensOverTheWindowAndClosesOnEscape()
    {
        Json picture = message(1, 1'767'225'600'000, "p1", "");
        picture["kind"] = "image";
        picture["media"] = Json{{"key", "chat/p1"}, {"mime", "image/png"}, {"bytes", 90}, {"width", 40}, {"height", 40}};
        ChatThread* thread = open(QStringLiteral("peer:p1"), Json{{"messages", Json::array({picture})},
                                                                  {"conversation", "c_p1"}, {"mediaPass", "pass"}});
        QVERIFY(thread);
        auto* navigator = new ui::Navigator(rig.host.get());
        // Without animations the depth is right straight after a click and needs no waiting.
        navigator->setAnimationsEnabled(false);
        navigator->resize(rig.host->size());
        navigator->show();
        auto* home = new QWidget;
        navigator->setHome(home);
        // The view that shows the rows lies under the navigator.
        ui::ChatAttachments inView(home, [this](const QString& sentence) { notices.append(sentence); });
        inView.setThread(thread);
        context.attachments = &inView;
        auto* shown = new ui::ChatMessageRow(context, thread->messages().at(0), std::nullopt, std::nullopt, false, home);
        shown->resize(328, shown->sizeHint().height());
        shown->show();
        QTest::mouseClick(shown->findChild<ui::ChatMediaTile*>(QStringLiteral("chat-photo-1")), Qt::LeftButton);
        // The home page and the viewer over it.
        QCOMPARE(navigator->depth(), 2);
        QCOMPARE(navigator->top()->barrierColor(), QColor(0, 0, 0, 222));
        QWidget* viewer = navigator->top()->page();
        // "Save or open" hands the full picture's address to the opener.
        QTest::mouseClick(viewer->findChild<QToolButton*>(QStringLiteral("chat-photo-open")), Qt::LeftButton);
        QCOMPARE(opener->opened.size(), 1);
        // The tile may show a small version, but what is saved has to be the full picture.
        QVERIFY(!opener->opened.first().query().contains(QStringLiteral("thumb")));
        QTest::keyClick(viewer, Qt::Key_Escape);
        QTRY_COMPARE(navigator->depth(), 1);
        delete navigator;
    }

    void mediaWithoutAPassOpensNothing()
    {
        Json picture = message(1, 1'767'225'600'000, "p1", "");
        picture["kind"] = "image";
        picture["media"] = Json{{"key", "chat/p1"}, {"mime", "image/png"}, {"bytes", 90}, {"width", 300}, {"height", 600}};
        Json clip = message(2, 1'767'225'600'000, "p1", "");
        clip["kind"] = "voice";
        clip["media"] = Json{{"key", "chat/v1"}, {"mime", "audio/mp4"}, {"bytes", 900}};
        ChatThread* thread = open(QStringLiteral("peer:p1"), Json{{"messages", Json::array({picture, clip})}});
        QVERIFY(thread);
        // The page had no media pass, and without one there is no address for any of its media.
        QVERIFY(!thread->mediaUri(*thread->messages().at(0).media));
        auto* navigator = new ui::Navigator(rig.host.get());
        navigator->setHome(new QWidget);
        auto shownPicture = std::make_unique<ui::ChatMessageRow>(context, thread->messages().at(0), std::nullopt,
                                                                 std::nullopt, false, navigator);
        shownPicture->show();
        auto* tile = shownPicture->findChild<ui::ChatMediaTile*>(QStringLiteral("chat-photo-1"));
        QVERIFY(tile);
        // The box comes from the message's 300 by 600 alone, so the row does not change height
        // whether or not the picture can be loaded.
        QCOMPARE(tile->sizeHint(), QSize(140, 280));
        QVERIFY(!tile->showsPicture());
        QTest::mouseClick(tile, Qt::LeftButton);
        QCOMPARE(navigator->depth(), 1);
        // A clip without an address tells so, and a second touch tries again.
        (void)attachments->playVoice(*thread->messages().at(1).media);
        (void)attachments->playVoice(*thread->messages().at(1).media);
        // Each touch gives its own sentence. A failed start must not leave the clip marked as
        // busy, or the second touch would be ignored.
        QCOMPARE(notices, QStringList(2, ui::ChatAttachments::voiceFailed));
        QCOMPARE(files->fetches, 0);
        // The row has two owners, this pointer and its parent, the navigator. It has to go first,
        // or both would delete it.
        shownPicture.reset();
        delete navigator;
    }

    // The rows of a room and of a direct chat, in a 328 × 452 column per
    // theme, for the screenshots: day marks, an author line with the team
    // mark, a quote, reactions, a mention, a post link, a picture, a voice
    // row and a video tile.
    void gallery()
    {
        QImage art(300, 200, QImage::Format_RGB32);
        art.fill(QColor(0x2864ED));
        {
            // The painter's scope ends before the image is saved, since painting must be finished
            // by then.
            QPainter painter(&art);
            painter.fillRect(QRect(0, 120, 300, 80), QColor(0x087D74));
            painter.setBrush(QColor(0xF0A35C));
            painter.drawEllipse(QPoint(220, 60), 30, 30);
        }
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        art.save(&buffer, "PNG");
        f.fake.on("GET", "/api/chat/media", ScriptedReply::text(200, png, "image/png"));
        for (int i = 0; i < 8; ++i) {
            f.fake.on("GET", "/api/chat/media", ScriptedReply::text(200, png, "image/png"));
        }

        const QString post = workspace::feedPostLink(QStringLiteral("0b8f6c1e-3d2a-4c5b-9a7e-1f2e3d4c5b6a"),
                                                     f.store->api().origin());
        const qint64 day = localMillis(2025, 12, 31, 9, 12);
        // The first message is from the evening's previous day at 9:12 and the second is 25 hours
        // later, so the day marks read "Yesterday" and "Today" across the turn of the year.
        f.clock->setNowMillis(localMillis(2026, 1, 1, 18, 0));
        Json first = message(1, day, "p1", "Morning all, EURUSD is testing the range top.");
        Json second = message(2, day + 25 * 3'600'000, "p2", "");
        second["body"] = "@Trader have a look: " + post.toStdString();
        second["mentions"] = Json::array({Json{{"id", "member-1"}, {"name", "Trader"}}});
        second["reactions"] = Json::array({Json{{"emoji", "👍"}, {"count", 3}, {"mine", true}},
                                           Json{{"emoji", "❤️"}, {"count", 1}, {"mine", false}}});
        Json third = message(3, day + 26 * 3'600'000, "member-1", "Thanks, watching it.");
        third["replyTo"] = 2;
        Json picture = message(4, day + 26 * 3'600'000 + 60'000, "member-1", "");
        picture["kind"] = "image";
        picture["media"] = Json{{"key", "chat/pic"}, {"mime", "image/png"}, {"bytes", 9000}, {"width", 300},
                                {"height", 200}, {"thumb", true}};
        Json clip = message(5, day + 27 * 3'600'000, "p1", "");
        clip["kind"] = "voice";
        clip["media"] = Json{{"key", "chat/voice"}, {"mime", "audio/mp4"}, {"bytes", 900}, {"durationMs", 65'000}};
        Json film = message(6, day + 27 * 3'600'000 + 60'000, "p1", "The open, from my screen.");
        film["kind"] = "video";
        film["media"] = Json{{"key", "chat/film"}, {"mime", "video/mp4"}, {"bytes", 4'400'000}, {"width", 320},
                             {"height", 180}, {"durationMs", 12'000}, {"thumb", true}};
        ChatThread* thread = openRoom(Json::array({first, second, third, picture, clip, film}));
        QVERIFY(thread);
        // Does nothing when tapped; it is set so that the post link is drawn as a link.
        context.openPost = [](const QString&) {};
        QList<QWidget*> rows;
        for (QVBoxLayout* column : rig.themedColumns(QSize(656, 452))) {
            auto* scroll = new QScrollArea;
            scroll->setFixedSize(328, 452);
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setWidgetResizable(true);
            scroll->viewport()->setAutoFillBackground(false);
            auto* list = new QWidget;
            QPalette ground = list->palette();
            ground.setColor(QPalette::Window, ui::themeOf(column->parentWidget()).scaffoldBackground);
            list->setPalette(ground);
            list->setAutoFillBackground(true);
            auto* stack = new QVBoxLayout(list);
            stack->setContentsMargins(10, 10, 10, 10);
            stack->setSpacing(0);
            const QList<ChatMessage>& messages = thread->messages();
            // Builds the rows as the row helper does, but inside the column's own list, so they
            // take on that column's theme.
            for (int i = 0; i < messages.size(); ++i) {
                std::optional<ChatMessage> older = i > 0 ? std::optional(messages.at(i - 1)) : std::nullopt;
                std::optional<ChatMessage> newer
                    = i + 1 < messages.size() ? std::optional(messages.at(i + 1)) : std::nullopt;
                auto* made = new ui::ChatMessageRow(context, messages.at(i), older, newer,
                                                    messages.at(i).sender == context.me, list);
                stack->addWidget(made);
                rows.append(made);
            }
            // Takes up any height left over, so the rows are not stretched.
            stack->addStretch(1);
            scroll->setWidget(list);
            column->addWidget(scroll);
        }
        // The picture arrives through the network, so the screenshot has to wait for it.
        QTRY_VERIFY(rig.host->findChild<ui::ChatMediaTile*>(QStringLiteral("chat-photo-4"))->showsPicture());
        QVERIFY(rig.host->findChild<QWidget*>(QStringLiteral("chat-quote-3")));
        QVERIFY(rig.host->findChild<QWidget*>(QStringLiteral("chat-video-6")));
        // Cached by media key: the thumbnail under its own name, never the address.
        QVERIFY(ui::NetworkPictures::of(*f.store).state(QStringLiteral("chat/pic.t")) == ui::NetworkPictures::State::ready);
        QVERIFY(rig.host->findChild<QWidget*>(QStringLiteral("chat-reaction-❤️"))->isVisible());
        QVERIFY(rig.showGallery(QStringLiteral("chat-message-rows")));
        // The rows are taller than the column. The second picture is taken from the bottom, where
        // the media lie.
        for (QScrollArea* scroll : rig.host->findChildren<QScrollArea*>()) {
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        }
        QVERIFY(rig.showGallery(QStringLiteral("chat-message-rows-media")));

        // A quote tap asks for the quoted message.
        QList<qint64> shown;
        context.showMessage = [&shown](qint64 seq) { shown.append(seq); };
        // The message at index 2 has the sequence number 3 and quotes message 2, which is the
        // number the callback must get.
        ui::ChatMessageRow reply(context, thread->messages().at(2), std::nullopt, std::nullopt, true, rig.host.get());
        reply.show();
        QTest::mouseClick(reply.findChild<QWidget*>(QStringLiteral("chat-quote-3")), Qt::LeftButton);
        QCOMPARE(shown, QList<qint64>{2});
    }

    void videoPlayerGallery()
    {
        const auto make = [](const QUrl&) -> std::unique_ptr<ui::VideoPlayer> {
            auto made = std::make_unique<ScriptedVideo>();
            // Some way into the minute, so the picture shows the track partly filled.
            made->at = 23'000;
            return made;
        };
        auto* frame = new QWidget(rig.host.get());
        frame->setAutoFillBackground(true);
        QPalette dark = frame->palette();
        dark.setColor(QPalette::Window, QColor(0, 0, 0, 222));
        frame->setPalette(dark);
        frame->setGeometry(0, 0, 656, 452);
        auto* player = new ui::ChatVideoPlayer(QStringLiteral("/tmp/v.mp4"), [] {}, make, frame);
        player->setGeometry(frame->rect());
        frame->show();
        // The player prepares and starts the video by itself once it is shown.
        QTRY_VERIFY(player->player()->playing());
        rig.host->resize(656, 452);
        QVERIFY(rig.showGallery(QStringLiteral("chat-video-player")));
    }

    void videoPlayerJumpsEndsFailsAndStops()
    {
        // The player owns the video. The guarded pointer lets the test steer it and goes null with
        // it.
        QPointer<ScriptedVideo> video;
        const auto make = [&video](const QUrl&) -> std::unique_ptr<ui::VideoPlayer> {
            auto made = std::make_unique<ScriptedVideo>();
            video = made.get();
            return made;
        };
        auto player = std::make_unique<ui::ChatVideoPlayer>(QStringLiteral("/tmp/v.mp4"), [] {}, make, rig.host.get());
        player->resize(400, 300);
        player->show();
        QTRY_VERIFY(video && video->isPlaying);
        auto* controls = player->findChild<QWidget*>(QStringLiteral("chat-video-controls"));
        QVERIFY(controls->isVisible());

        // Set without a signal, so the button has to ask for the position at the time of the
        // click.
        video->at = 4'000;
        QTest::mouseClick(player->findChild<QToolButton*>(QStringLiteral("chat-video-back")), Qt::LeftButton);
        // The step back is longer than these 4 seconds and must stop at zero. The fallback of -1
        // stands for a seek that has not been made yet.
        QTRY_COMPARE(video->seeks.value(0, -1), qint64(0));
        video->at = 55'000;
        QTest::mouseClick(player->findChild<QToolButton*>(QStringLiteral("chat-video-forward")), Qt::LeftButton);
        // Likewise at the other end: from 55 seconds the step would pass the end, so it stops at
        // the full 60.
        QTRY_COMPARE(video->seeks.value(1, -1), qint64(60'000));
        QCOMPARE(player->timeText(), QStringLiteral("1:00 / 1:00"));
        // At the end: "Play again" starts over from 0.
        video->isPlaying = false;
        // The flag was changed by hand, so the notice has to be given by hand too. Standing at the
        // full length without playing is what makes the button offer a new start.
        Q_EMIT video->changed();
        auto* play = player->findChild<QToolButton*>(QStringLiteral("chat-video-play"));
        QCOMPARE(play->toolTip(), QStringLiteral("Play again"));
        QTest::mouseClick(play, Qt::LeftButton);
        QTRY_VERIFY(video->isPlaying);
        // The start from zero is a seek of its own. Playing on from the end would leave the video
        // where it is.
        QCOMPARE(video->seeks.last(), qint64(0));
        QCOMPARE(play->toolTip(), QStringLiteral("Pause"));
        // Closing stops playback.
        ScriptedVideo* playing = video;
        // Lives outside the video, so it can still be read when the video is gone. Each change
        // overwrites it, and the last one before the end counts.
        bool stoppedBeforeGone = false;
        QObject::connect(playing, &ui::VideoPlayer::changed, playing,
                         [playing, &stoppedBeforeGone] { stoppedBeforeGone = !playing->isPlaying; });
        // Closing must pause first and delete afterwards. Deleting alone would send no notice and
        // leave the flag false.
        player.reset();
        QVERIFY(stoppedBeforeGone);

        // A file that cannot play: the sentence, "Open outside the app", no controls.
        int outside = 0;
        const auto failing = [](const QUrl&) -> std::unique_ptr<ui::VideoPlayer> {
            auto made = std::make_unique<ScriptedVideo>();
            // Preparing will throw, which the player has to turn into a sentence on screen.
            made->fails = true;
            return made;
        };
        ui::ChatVideoPlayer broken(QStringLiteral("/tmp/v.mp4"), [&outside] { ++outside; }, failing, rig.host.get());
        broken.resize(400, 300);
        broken.show();
        QTRY_COMPARE(broken.error(), ui::ChatVideoPlayer::failedSentence);
        QVERIFY(!broken.findChild<QWidget*>(QStringLiteral("chat-video-controls"))->isVisible());
        auto* open = broken.findChild<QAbstractButton*>(QStringLiteral("chat-video-outside"));
        QVERIFY(open->isVisible());
        QTest::mouseClick(open, Qt::LeftButton);
        // The player does not open the file itself; it calls back once and leaves the rest to its
        // owner.
        QCOMPARE(outside, 1);
    }
};

// The fake voice player declares a signal and the test class has slots, both in this source file,
// so the moc file has to be included after them.
VELK_TEST_MAIN(ChatMessageRowsTest)

#include "test_chat_message_rows.moc"
