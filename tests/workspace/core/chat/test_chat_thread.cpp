/*
 * Runs chat threads against a scripted service, scripted sockets and a clock moved by hand, and
 * checks what they send, keep and show. A test that needs a thread first fills the script with
 * replies, then calls start() to bring up the controller, then open() to get an expanded thread
 * with its first page read. From there it calls the thread directly or feeds events into a socket,
 * and compares the thread's state with the requests and frames recorded on the other side. The
 * service fixture is shared by all tests, while script, dialer and controller are made anew for
 * each.
 */
#include "tests/support/chat_fixture.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/chat/chat_controller.h"
#include "workspace/core/chat/chat_link.h"
#include "workspace/core/chat/chat_thread.h"

#include <QSignalSpy>
#include <QtTest>

using namespace velk;
using namespace velk::chat;
using namespace velk::testing;

namespace {

// The name is percent-encoded, so %3A stands for the colon in room:r_r1. Tests find the room's
// socket by this exact text.
const QString roomChannel = QStringLiteral("/api/chat/channel?name=room%3Ar_r1");

// Takes the extra fields by value, so adding the messages leaves the caller's object alone. A
// "messages" field in extra would be overwritten.
ScriptedReply page(const Json& messages, Json extra = Json::object())
{
    extra["messages"] = messages;
    return ScriptedReply::json(200, models::encodeJson(extra));
}

} // namespace

class ChatThreadTest : public QObject {
    Q_OBJECT

    StoreFixture f;
    std::unique_ptr<ChatScript> script;
    std::unique_ptr<ChatDialer> dialer;
    // Declared last and so destroyed first: it was given the dialer as a raw pointer, which has to
    // stay valid for as long as the controller lives.
    std::unique_ptr<ChatController> controller;

    // Lists one direct chat and one room on the home reply, which must be complete before
    // controller->start() runs. Replies for the pages and uploads are set by the test before it
    // calls this.
    void start(bool media = true)
    {
        script->home["items"] = Json::array({chatDirectItem("p1"), chatRoomItem("r1")});
        script->home["rooms"] = Json::array({chatRoom("r1")});
        if (media) {
            script->home["media"] = Json{{"enabled", true}};
        }
        controller = chatController(f, dialer.get());
        awaitTask(controller->start());
        QVERIFY(controller->enabled());
    }

    // The expanded thread of an inbox key, its first page read.
    ChatThread* open(const QString& key)
    {
        // Only keys the home reply listed can be opened, here peer:p1 and room:r1. Any other key
        // gives null.
        for (const ChatInboxItem& item : controller->items()) {
            if (item.key() == key) {
                ChatThread* thread = controller->peek(item, false);
                // Passing false expands the thread. That matters to the tests, because a minimized
                // thread sends no read marks.
                controller->minimize(thread, false);
                QTest::qWaitFor([thread] { return !thread->loading(); });
                return thread;
            }
        }
        return nullptr;
    }

    // A hub event of the direct chat with p1.
    void hub(Json event)
    {
        // The event is a copy, so the conversation can be added here. A message event also needs
        // the peer it belongs to, while typing, seen, reaction and deleted events go out with the
        // conversation alone.
        event["conversation"] = "c_p1";
        if (event.value("t", "") == "message") {
            event["peer"] = Json{{"id", "p1"}, {"name", "Pia"}};
        }
        dialer->socket(chatHubAddress)->receive(event);
    }

    static QByteArray outgoingBytes(qsizetype size)
    {
        // The loop below writes every byte, so the buffer need not be cleared first. The pattern
        // repeats every 251 bytes, which doesn't divide the 262,144-byte part size: part one
        // starts with 0 and part two with 88, so parts joined in the wrong order would not match
        // the source.
        QByteArray bytes(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i) {
            bytes[i] = char(i * 31 % 251);
        }
        return bytes;
    }

    static ChatOutgoing file(qsizetype size)
    {
        // Leaves thumbnail, width and height unset, which is why chunkedUpload expects neither a
        // thumbnail part nor those fields in the begin request.
        ChatOutgoing outgoing;
        outgoing.kind = QStringLiteral("file");
        outgoing.name = QStringLiteral("notes.pdf");
        outgoing.mime = QStringLiteral("application/pdf");
        outgoing.bytes = outgoingBytes(size);
        return outgoing;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void init()
    {
        // Clears what the previous test left on the shared fixture before a new script is attached
        // to the same fake service.
        resetChat(f, controller);
        script = std::make_unique<ChatScript>(f.fake);
        dialer = std::make_unique<ChatDialer>(*f.clock);
    }
    void cleanup() { controller.reset(); }

    void pagesFillMergeAndFail()
    {
        // Replies are used in order: the newest page, an older page that overlaps it, then a
        // refusal for the reload at the end.
        script->pages = {
            page(Json::array({chatMessage(5), chatMessage(6), chatMessage(7)}),
                 Json{{"more", true}, {"conversation", "c_r1"}, {"mediaPass", "pass-1"}, {"readSeq", 4},
                      {"room", Json{{"id", "r1"}, {"title", "Gold desk"}, {"joined", true}, {"conversation", "r_r1"}}}}),
            page(Json::array({chatMessage(3), chatMessage(6, "edited"), chatMessage(4)}), Json{{"more", false}}),
            ScriptedReply::json(403, R"({"message":"This room is closed."})")};
        start();
        ChatAttachment attachment;
        attachment.key = QStringLiteral("k1");
        attachment.thumb = true;
        // threadFor only looks up threads that exist, so it gives null until open() has made one.
        ChatThread* thread = controller->threadFor(QStringLiteral("room:r1"));
        QVERIFY(!thread);
        thread = open(QStringLiteral("room:r1"));
        QVERIFY(thread->loaded());
        QVERIFY(thread->more());
        QCOMPARE(thread->title(), QStringLiteral("Gold desk"));
        // The page said 4, but expanding marks everything up to its newest message, 7, as read.
        QCOMPARE(thread->readSeq(), 7); // marked read on expanding
        QCOMPARE(script->historyReads().first().queryValue(QStringLiteral("room")), QStringLiteral("r1"));

        awaitTask(thread->load(true));
        // An older page is asked for by the lowest number held, which is 5 after the first page.
        QCOMPARE(script->historyReads().last().queryValue(QStringLiteral("before")), QStringLiteral("5"));
        QList<qint64> seqs;
        for (const ChatMessage& message : thread->messages()) {
            seqs.append(message.seq);
        }
        // The second page arrives as 3, 6, 4. Merging sorts by seq and keeps one entry per number,
        // and for the repeated 6 the later copy wins, hence the edited body below.
        QCOMPARE(seqs, (QList<qint64>{3, 4, 5, 6, 7}));
        QCOMPARE(thread->messageAt(6)->body, QStringLiteral("edited"));
        QVERIFY(!thread->more());
        // No older page without `more`.
        QSignalSpy changed(thread, &ChatThread::changed);
        awaitTask(thread->load(true));
        // Silence here shows that the call did nothing. Had it read a page, it would also have
        // used up the refusal meant for the reload below.
        QCOMPARE(changed.size(), 0);

        // The pass came with the first page and the second page carried none, so a page without a
        // pass must not clear the one already held.
        const QUrl full = *thread->mediaUri(attachment);
        const QUrl small = *thread->mediaUri(attachment, true);
        QCOMPARE(full.path(), QStringLiteral("/api/chat/media"));
        QCOMPARE(QUrlQuery(full).queryItemValue(QStringLiteral("t")), QStringLiteral("pass-1"));
        QVERIFY(!QUrlQuery(full).hasQueryItem(QStringLiteral("thumb")));
        QCOMPARE(QUrlQuery(small).queryItemValue(QStringLiteral("thumb")), QStringLiteral("1"));

        // A failed newest page keeps everything and tells why.
        awaitTask(thread->load());
        // The text comes from the message field of the 403 reply. The five messages 3 to 7 and the
        // media pass outlive the failure.
        QCOMPARE(thread->error(), QStringLiteral("This room is closed."));
        QCOMPARE(thread->messages().size(), 5);
        QVERIFY(thread->mediaUri(attachment));
    }

    void echoBeforeTheSendReplyLeavesOneMessage()
    {
        script->pages = {page(Json::array())};
        // Holds the send reply back long enough for the echo to arrive on the socket first.
        script->sendDelayMs = 300;
        start();
        ChatThread* thread = open(QStringLiteral("room:r1"));
        QVERIFY(dialer->socket(roomChannel));
        // Started without waiting, so the test can look at the thread while the request is under
        // way. Ann is given twice and Bo isn't in the text, so the posted mentions come down to a1
        // alone. The outer spaces of the text are trimmed.
        RunningTask sending(thread->send(QStringLiteral("  hello @Ann and @Ann  "),
                                         {ChatMention{QStringLiteral("a1"), QStringLiteral("Ann")},
                                          ChatMention{QStringLiteral("a1"), QStringLiteral("Ann")},
                                          ChatMention{QStringLiteral("b1"), QStringLiteral("Bo")}}));
        // The pending entry is there as soon as the call has started, before any reply.
        QCOMPARE(thread->pending().size(), 1);
        const QString id = thread->pending().first().id;
        // The id is made on this side and travels with the message, so its form is fixed: a random
        // UUID in lower case, 36 characters and so without braces.
        QCOMPARE(QUuid::fromString(id).version(), QUuid::Random);
        QCOMPARE(id, id.toLower());
        QCOMPARE(id.size(), 36);
        QTRY_COMPARE(script->posts("send").size(), 1);
        const Json body = models::decodeJson(script->posts("send").first().body);
        QCOMPARE(body.value("body", ""), "hello @Ann and @Ann");
        QCOMPARE(body.value("room", ""), "r1");
        QCOMPARE(body["mentions"], Json::array({"a1"}));

        // The echo carries the pending entry's id. That id is what ties the two together: the
        // entry goes and one real message takes its place.
        Json echo = chatMessage(100, "hello @Ann and @Ann", "member-1", id.toStdString());
        dialer->socket(roomChannel)->receive(Json{{"t", "message"}, {"message", echo}});
        QVERIFY(thread->pending().isEmpty());
        QCOMPARE(thread->messages().size(), 1);
        QVERIFY(sending.wait());
        // The late reply brings the same message again and must find it by id instead of adding a
        // second one.
        QCOMPARE(thread->messages().size(), 1);
        QCOMPARE(thread->messages().first().id, id);
    }

    // At most five mentions are kept, in the order given: all of N1 to N6 occur in the text, yet
    // the last one kept is id5.
    void namedMentions()
    {
        QList<ChatMention> six;
        QString text;
        for (int i = 1; i <= 6; ++i) {
            six.append(ChatMention{QStringLiteral("id%1").arg(i), QStringLiteral("N%1").arg(i)});
            text += QStringLiteral(" @N%1").arg(i);
        }
        QCOMPARE(ChatThread::named(text, six).size(), 5);
        QCOMPARE(ChatThread::named(text, six).last().id, QStringLiteral("id5"));
        // A name without its "@" is not a mention.
        QVERIFY(ChatThread::named(QStringLiteral("N1 and N2"), six).isEmpty());
    }

    // A plan is accepted when its part count is the size divided by the part size, rounded up, and
    // at least one. 1,000,000 bytes in parts of 262,144 need four, the last holding 213,568; three
    // or five are turned down. An empty file still takes one part, with an empty body.
    void chunkedUpload_data()
    {
        QTest::addColumn<qint64>("parts");
        QTest::addColumn<qint64>("partBytes");
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("four parts") << qint64(4) << qint64(262'144) << qsizetype(1'000'000) << true;
        QTest::newRow("one part") << qint64(1) << qint64(262'144) << qsizetype(10) << true;
        QTest::newRow("empty file") << qint64(1) << qint64(4) << qsizetype(0) << true;
        QTest::newRow("too few parts") << qint64(3) << qint64(262'144) << qsizetype(1'000'000) << false;
        QTest::newRow("too many parts") << qint64(5) << qint64(262'144) << qsizetype(1'000'000) << false;
        QTest::newRow("no parts") << qint64(0) << qint64(262'144) << qsizetype(10) << false;
        // A part size of zero has to be turned down before anything is divided by it.
        QTest::newRow("no part size") << qint64(1) << qint64(0) << qsizetype(10) << false;
        // With the largest 64-bit part size, rounding up by first adding the part size to the file
        // size would overflow. Ten bytes still make one part.
        QTest::newRow("huge part size") << qint64(1) << std::numeric_limits<qint64>::max() << qsizetype(10) << true;
    }
    void chunkedUpload()
    {
        QFETCH(qint64, parts);
        QFETCH(qint64, partBytes);
        QFETCH(qsizetype, size);
        QFETCH(bool, accepted);
        script->pages = {page(Json::array())};
        // The plan offers room for a thumbnail although the file has none, so the number of puts
        // below must equal the plain parts.
        script->plan = Json{{"upload", 77}, {"parts", parts}, {"partBytes", partBytes}, {"thumb", true}};
        start();
        ChatThread* thread = open(QStringLiteral("peer:p1"));
        const ChatOutgoing outgoing = file(size);
        awaitTask(thread->sendAttachment(outgoing, std::nullopt, QStringLiteral(" a caption ")));

        const Json begin = models::decodeJson(script->posts("begin").first().body);
        QCOMPARE(begin.value("peer", ""), "p1");
        // The default of -1 tells a missing field from the real 0 of an empty file.
        QCOMPARE(begin.value("bytes", qint64(-1)), qint64(size));
        QVERIFY(!begin.contains("thumb") && !begin.contains("width"));
        if (!accepted) {
            // A plan that doesn't fit is found before any byte is sent. The entry stays as failed
            // and still holds the file's bytes.
            QCOMPARE(thread->pending().size(), 1);
            QVERIFY(thread->pending().first().failed);
            QCOMPARE(thread->pending().first().error, ChatThread::attachAgainMessage);
            QCOMPARE(thread->pending().first().outgoing->bytes, outgoing.bytes);
            QVERIFY(script->puts().isEmpty());
            QVERIFY(script->posts("complete").isEmpty());
            return;
        }
        QVERIFY(thread->pending().isEmpty());
        QByteArray joined;
        const QList<RecordedRequest> puts = script->puts();
        QCOMPARE(puts.size(), parts); // no thumbnail part without thumbnail bytes
        for (qsizetype i = 0; i < puts.size(); ++i) {
            // Parts are numbered from 1, not 0, and go out in that order.
            QCOMPARE(puts.at(i).queryValue(QStringLiteral("part")), QString::number(i + 1));
            QCOMPARE(puts.at(i).queryValue(QStringLiteral("upload")), QStringLiteral("77"));
            joined += puts.at(i).body;
        }
        QCOMPARE(joined, outgoing.bytes);
        const Json complete = models::decodeJson(script->posts("complete").first().body);
        // The part list with its etags is sent only for an upload of several parts. "four parts"
        // is the one accepted row of that kind, so the expected list can be written out.
        if (parts > 1) {
            QCOMPARE(complete["parts"], Json::array({Json{{"part", 1}, {"etag", "e1"}}, Json{{"part", 2}, {"etag", "e2"}},
                                                     Json{{"part", 3}, {"etag", "e3"}}, Json{{"part", 4}, {"etag", "e4"}}}));
        } else {
            QVERIFY(!complete.contains("parts"));
        }
        const Json send = models::decodeJson(script->posts("send").first().body);
        QCOMPARE(send.value("media", ""), "media-key");
        QCOMPARE(send.value("kind", ""), "file");
        QCOMPARE(send.value("body", ""), "a caption");
    }

    // The expected number of puts includes the first try, so a part gets three tries in all. A
    // dropped or timed-out part is tried again, while an answer with an HTTP status ends the
    // upload at once with the service's message.
    void partsRetryOnlyWithoutAnHttpStatus_data()
    {
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<int>("puts");
        QTest::addColumn<QString>("error");
        QTest::newRow("two drops then ok") << QStringList{QStringLiteral("drop"), QStringLiteral("drop")} << 3 << QString();
        QTest::newRow("three drops") << QStringList{QStringLiteral("drop"), QStringLiteral("drop"), QStringLiteral("drop")}
                                     << 3 << QStringLiteral("The upload was interrupted. Check your connection.");
        QTest::newRow("three time-outs") << QStringList{QStringLiteral("hold"), QStringLiteral("hold"), QStringLiteral("hold")}
                                         << 3 << QStringLiteral("The upload is taking too long. Check your connection.");
        QTest::newRow("refused") << QStringList{QStringLiteral("refuse")} << 1 << QStringLiteral("The file is too big.");
    }
    void partsRetryOnlyWithoutAnHttpStatus()
    {
        QFETCH(QStringList, answers);
        QFETCH(QString, error);
        script->pages = {page(Json::array())};
        script->parts = answers;
        start();
        ChatThread* thread = open(QStringLiteral("peer:p1"));
        // Has to run in the background: a held part ends only when the test moves the clock.
        RunningTask sending(thread->sendAttachment(file(100)));
        // Each held part waits for the client's 120 s limit.
        for (int i = 0; i < 3 && !sending.done(); ++i) {
            // Waits for the next put before the clock moves, since time advanced too early
            // wouldn't count against that try. It also stops waiting if the upload has already
            // ended, as it does after one refused part.
            QTest::qWaitFor([&] { return sending.done() || script->puts().size() > i; });
            // value() gives an empty string past the end of the list, so rows with fewer answers
            // simply skip the clock step.
            if (answers.value(i) == QLatin1String("hold")) {
                f.clock->advance(120'000);
            }
        }
        QVERIFY(sending.wait());
        QTEST(int(script->puts().size()), "puts");
        if (error.isEmpty()) {
            QVERIFY(thread->pending().isEmpty());
        } else {
            QCOMPARE(thread->pending().first().error, error);
            QVERIFY(script->posts("complete").isEmpty());
        }
    }

    void disposingDuringAPartSendsNothingMore()
    {
        script->pages = {page(Json::array())};
        // 100 bytes in two parts of 50 leave a second part due when the thread is closed. The
        // upload id is a string here and a number in chunkedUpload, and both must work.
        script->plan = Json{{"upload", "u1"}, {"parts", 2}, {"partBytes", 50}};
        script->parts = {QStringLiteral("slow")};
        start();
        ChatThread* thread = open(QStringLiteral("peer:p1"));
        QSignalSpy changed(thread, &ChatThread::changed);
        RunningTask sending(thread->sendAttachment(file(100)));
        QTRY_COMPARE(script->puts().size(), 1);
        controller->close(thread);
        // Closing lets the running task finish instead of leaving it waiting for good. The checks
        // after this read the script and the spy, no longer the thread.
        QVERIFY(sending.wait());
        // Gives the slow reply and anything it might set off real time to show up before the
        // counts are read.
        QTest::qWait(100);
        QCOMPARE(script->puts().size(), 1);
        QVERIFY(script->posts("complete").isEmpty() && script->posts("send").isEmpty());
        QCOMPARE(changed.size(), 1); // the pending entry appearing, before the close
    }

    void failedSendKeepsItsEntryAndReusesItsUpload()
    {
        script->pages = {page(Json::array())};
        script->sendReply = ScriptedReply::json(503, R"({"message":"Chat is busy."})");
        start();
        ChatThread* thread = open(QStringLiteral("peer:p1"));
        awaitTask(thread->sendAttachment(file(10)));
        QCOMPARE(thread->pending().size(), 1);
        // A copy, because retrying changes the list while the id is still needed for the second
        // retry.
        const ChatPending failed = thread->pending().first();
        QVERIFY(failed.failed);
        QCOMPARE(failed.error, QStringLiteral("Chat is busy."));
        QCOMPARE(failed.media, std::optional<QString>(QStringLiteral("media-key")));

        // Within 480 s the finished upload goes again as it is.
        f.clock->advance(479'000);
        // The service still answers 503, so this retry fails too, but it sends the message a
        // second time without a new begin.
        awaitTask(thread->retry(failed.id));
        QCOMPARE(script->posts("begin").size(), 1);
        QCOMPARE(script->posts("send").size(), 2);
        // Now exactly 480 s have passed since the upload, which already counts as too old, so the
        // file is uploaded again. The age runs from the upload: had the failed retry at 479 s
        // restarted it, no second begin would follow.
        f.clock->advance(1'000);
        script->sendReply.reset();
        awaitTask(thread->retry(failed.id));
        QCOMPARE(script->posts("begin").size(), 2);
        QVERIFY(thread->pending().isEmpty());
        QCOMPARE(thread->messages().size(), 1);

        script->sendReply = ScriptedReply::json(503, R"({"message":"Chat is busy."})");
        // A failed text message keeps its words in the pending entry until it is sent again or
        // discarded.
        awaitTask(thread->send(QStringLiteral("words"), {}));
        QCOMPARE(thread->pending().first().body, QStringLiteral("words"));
        thread->discard(thread->pending().first().id);
        QVERIFY(thread->pending().isEmpty());
    }

    void readMarksAndTyping()
    {
        script->pages = {page(Json::array({chatMessage(3)}))};
        start();
        ChatThread* thread = open(QStringLiteral("peer:p1"));
        ScriptedSocket* hub = dialer->socket(chatHubAddress);
        QVERIFY(hub);
        QCOMPARE(ChatDialer::framesOf(*hub, "read").size(), 1);
        QCOMPARE(ChatDialer::framesOf(*hub, "read").first(), (Json{{"t", "read"}, {"peer", "p1"}, {"seq", 3}}));

        // Minimized: nothing goes out.
        controller->minimize(thread);
        // The local variable hub hides the helper of the same name, hence this->.
        this->hub(Json{{"t", "message"}, {"message", chatMessage(4)}});
        // Even a direct call sends nothing while minimized, although the thread has taken in
        // message 4.
        thread->markRead();
        QCOMPARE(thread->lastSeq(), 4);
        QCOMPARE(ChatDialer::framesOf(*hub, "read").size(), 1);
        QVERIFY(script->posts("read").isEmpty());

        // With the hub down the mark is posted.
        controller->minimize(thread, false);
        // Set after the thread was expanded again, so only the mark for message 5 meets the
        // failing socket and is posted.
        hub->sendFails = true;
        this->hub(Json{{"t", "message"}, {"message", chatMessage(5)}});
        QTRY_COMPARE(script->posts("read").size(), 1);
        QCOMPARE(models::decodeJson(script->posts("read").first().body), (Json{{"action", "read"}, {"peer", "p1"}, {"seq", 5}}));

        hub->sendFails = false;
        // Seven calls at 0 to 6 s give three frames, which fits one frame per 3 s: at 0, 3 and 6.
        for (int i = 0; i < 7; ++i) {
            thread->typing();
            f.clock->advance(1'000);
        }
        QCOMPARE(ChatDialer::framesOf(*hub, "typing").size(), 3);
        ChatThread* room = open(QStringLiteral("room:r1"));
        // Typing in a room adds no frame to the hub, so the count stays at three.
        room->typing();
        QCOMPARE(ChatDialer::framesOf(*hub, "typing").size(), 3);
    }

    void peerTypingLastsFourSecondsAfterTheLastSignal()
    {
        script->pages = {page(Json::array())};
        start();
        ChatThread* thread = open(QStringLiteral("peer:p1"));
        hub(Json{{"t", "typing"}});
        f.clock->advance(3'000);
        hub(Json{{"t", "typing"}});
        // The second signal came at 3 s and restarts the four seconds. At 6.999 s the peer still
        // counts as typing, and one millisecond later no longer.
        f.clock->advance(3'999);
        QVERIFY(thread->peerTyping());
        f.clock->advance(1);
        QVERIFY(!thread->peerTyping());

        hub(Json{{"t", "typing"}});
        QVERIFY(thread->peerTyping());
        // A message from the peer ends the typing state at once, and its sender becomes known as
        // an author.
        hub(Json{{"t", "message"}, {"message", chatMessage(9)}, {"sender", Json{{"id", "p1"}, {"name", "Pia"}}}});
        QVERIFY(!thread->peerTyping());
        QCOMPARE(thread->author(QStringLiteral("p1"))->name, QStringLiteral("Pia"));

        QSignalSpy changed(thread, &ChatThread::changed);
        // member-1 is the user's own side, so its mark must not count as the peer having seen 9.
        // The peer's mark then moves to 8, and the late 2 doesn't take it back.
        hub(Json{{"t", "seen"}, {"member", "member-1"}, {"seq", 9}});
        hub(Json{{"t", "seen"}, {"member", "p1"}, {"seq", 8}});
        hub(Json{{"t", "seen"}, {"member", "p1"}, {"seq", 2}});
        QCOMPARE(thread->seenSeq(), 8);
        hub(Json{{"t", "reaction"}, {"seq", 9}, {"emoji", "👍"}, {"on", true}, {"member", "member-1"}});
        QVERIFY(thread->messageAt(9)->reactions.first().mine);
        // A deleted message keeps its place in the list and is only flagged, so messageAt(9) still
        // finds it.
        hub(Json{{"t", "deleted"}, {"seq", 9}});
        QVERIFY(thread->messageAt(9)->deleted);
        const int before = int(changed.size());
        // An event that means nothing to the thread must not report a change.
        hub(Json{{"t", "poll"}});
        QCOMPARE(int(changed.size()), before);
    }

    void actionsAndBlocks()
    {
        script->pages = {page(Json::array({chatMessage(3)}))};
        start();
        ChatThread* thread = open(QStringLiteral("peer:p1"));
        const ChatMessage message = *thread->messageAt(3);
        // Actions return no value on success and the text to show on failure.
        QCOMPARE(awaitTask(thread->react(message, QStringLiteral("👍"), true)), std::nullopt);
        QCOMPARE(models::decodeJson(script->posts("react").first().body),
                 (Json{{"peer", "p1"}, {"action", "react"}, {"seq", 3}, {"emoji", "👍"}, {"on", true}}));
        // The reply alone adds no reaction.
        QVERIFY(thread->messageAt(3)->reactions.isEmpty());

        script->actionReply = ScriptedReply::json(403, R"({"message":"You cannot block this member."})");
        QCOMPARE(awaitTask(thread->block(true)), std::optional<QString>(QStringLiteral("You cannot block this member.")));
        // The block takes effect only once the service has accepted it, so a refusal leaves the
        // thread as it was.
        QVERIFY(!thread->blockedByMe());
        script->actionReply.reset();
        const int homeReads = int(f.fake.requestsTo(QStringLiteral("/api/chat")).size());
        QCOMPARE(awaitTask(thread->block(true)), std::nullopt);
        QVERIFY(thread->blockedByMe());
        QVERIFY(!thread->canWrite());
        // After the block at least two more requests must reach /api/chat; a single one doesn't
        // pass.
        QTRY_VERIFY(f.fake.requestsTo(QStringLiteral("/api/chat")).size() > homeReads + 1);
    }
};

// The .moc file is included below because the Q_OBJECT class is defined in a .cpp file, so its
// generated code has to be compiled together with it.
VELK_TEST_GUILESS_MAIN(ChatThreadTest)
#include "test_chat_thread.moc"
