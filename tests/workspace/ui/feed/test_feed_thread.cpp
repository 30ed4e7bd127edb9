/*
 * Runs a reply thread against a fake server and checks what it shows, what it sends and what it
 * reports back through its callbacks. The helper named thread builds one with default inputs that
 * a test may adjust; posted then reads back the sent bodies. Reading and sending share one path
 * and differ by method, so replies are scripted per method, and before the thread is made because
 * its first read starts unasked. Most steps wait for loading or sending to end before the next
 * begins, since a thread that is busy or has older pages treats live events differently.
 */
#include "tests/support/screenshots.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/chat/chat_controller.h"
#include "workspace/core/feed_media/feed_media_book.h"
#include "workspace/core/feed_media/feed_reply_attach.h"
#include "workspace/core/models/models.h"
#include "workspace/ui/chat/chat_scope.h"
#include "workspace/ui/feed/compose/quenzar_feed_full.h"
#include "workspace/ui/feed/quenzar_feed_page.h"
#include "workspace/ui/feed/quenzar_feed_posts.h"
#include "workspace/ui/feed/quenzar_feed_thread.h"
#include "workspace/ui/quenzar_feed_reply_media/feed_reply_attach_views.h"
#include "workspace/ui/quenzar_feed_reply_media/feed_reply_media_view.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using velk::Json;
using velk::testing::ScriptedReply;
using velk::ui::FeedThread;
using namespace Qt::StringLiterals;

namespace {

// Four items but three replies: r2 comes twice and must be shown once. The cursor says that older
// replies follow. Only r2 is marked as one's own, which the removal test relies on.
const QByteArray threadPage = R"({"items":[{"id":"r3","body":"three","author":"Cy"},{"id":"r2","body":"two",
    "author":"Bo","mine":true},{"id":"r2","body":"again"},{"id":"r1","body":"one","author":"Ana"}],"nextCursor":"c1"})";

Json threadJson(const QByteArray& json)
{
    return velk::models::decodeJson(json);
}

} // namespace

// The reply thread: pages of replies, sending with a stable identity, the
// options of a reply and live counts, each applied only while it is current.
class TestFeedThread : public QObject {
    Q_OBJECT

private:
    velk::testing::StoreFixture f;
    QList<qint64> _counts;
    int _blocks = 0;
    bool _gone = false;

    QList<Json> _authors;

    // The service offers voice notes and GIFs in replies.
    void replyMediaOn()
    {
        // The book belongs to the store and not to a thread, so this works before a thread is made
        // as well as while one is showing.
        velk::workspace::FeedMediaBook::of(*f.store)
            .learn(Json{{"media", Json{{"pass", "m1"}, {"voiceMs", 60'000}, {"gifBytes", 4'194'304}}}});
    }

    // The name goes into both addresses, so picks with different names differ in the JSON that is
    // sent: "nod" gives nod.gif and nod.jpg.
    static velk::workspace::FeedGifPick gif(const QString& name)
    {
        return velk::workspace::FeedGifPick{u"https://static.klipy.com/"_s + name + u".gif"_s,
                                            u"https://static.klipy.com/"_s + name + u".jpg"_s, QString(), name, 320, 240};
    }

    // Returns a thread that is already showing and reading its first page. The adjust function
    // runs after the defaults are set, so it can replace any of them. The callbacks refer to this
    // test object, which outlives the thread.
    std::unique_ptr<FeedThread> thread(std::function<void(velk::ui::FeedThreadInputs&)> adjust = {})
    {
        velk::ui::FeedThreadInputs inputs;
        inputs.store = f.store.get();
        inputs.owner = f.store->owner();
        inputs.post = Json{{"id", "p1"}, {"author", "Dee"}};
        inputs.onCount = [this](qint64 count) { _counts << count; };
        inputs.onBlocked = [this] { ++_blocks; };
        // Builds the post's card without a parent, so the thread has to take it over.
        inputs.headCard = [this, store = f.store.get()](std::function<void()> focus) -> QWidget* {
            if (_gone)
                return nullptr;
            velk::ui::FeedPostCardInputs card;
            card.post = Json{{"id", "p1"}, {"author", "Dee"}, {"body", "Gold holds the level."}, {"repostCount", 0}};
            card.store = store;
            card.full = true;
            // Connects the card's reply chip to the thread's reply box: pressing the chip calls
            // the focus function the thread passed in.
            card.onReply = std::move(focus);
            return new velk::ui::FeedPostCard(card);
        };
        if (adjust)
            adjust(inputs);
        auto made = std::make_unique<FeedThread>(inputs);
        made->resize(700, 900);
        made->show();
        return made;
    }

    // Gives the sent bodies in the order they were recorded. The filter on the method is needed
    // because page reads go to the same path.
    QList<Json> posted() const
    {
        QList<Json> bodies;
        for (const velk::testing::RecordedRequest& request : f.fake.requestsTo("/api/quenzar-feed")) {
            if (request.method == "POST")
                bodies << velk::models::decodeJson(request.body);
        }
        return bodies;
    }

    // Three sends: a retry of the first with the same id, then a changed reply
    // with its own.
    static bool retriedThenChanged(const QList<Json>& bodies)
    {
        // The size is tested first, so the indexes after it are valid whatever was sent.
        return bodies.size() == 3 && bodies[0]["id"] == bodies[1]["id"] && bodies[2]["id"] != bodies[1]["id"];
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }

    void init()
    {
        f.reset();
        f.signIn();
        // One test object serves all the tests, so what earlier callbacks left in these members
        // has to be cleared here.
        _counts.clear();
        _blocks = 0;
        _authors.clear();
    }

    void pagesAddEachReplyOnce()
    {
        f.fake.on("GET", "/api/quenzar-feed", ScriptedReply::json(200, threadPage));
        // The two scripted pages answer the reads in turn. The second repeats r1, as happens when
        // pages overlap, and brings no cursor.
        f.fake.on("GET", "/api/quenzar-feed", ScriptedReply::json(200, R"({"items":[{"id":"r1"},{"id":"r0"}]})"));
        auto shown = thread();
        QTRY_VERIFY(!shown->loading());
        QCOMPARE(shown->replies().size(), 3);
        // The plus sign stands for replies not yet loaded: three are shown and the cursor promises
        // more.
        QCOMPARE(shown->findChild<QLabel*>(u"feed-thread-count"_s)->text(), u"3+"_s);
        auto* older = shown->findChild<QPushButton*>(u"feed-thread-older"_s);
        QVERIFY(older && older->isEnabled());
        QTest::mouseClick(older, Qt::LeftButton);
        QTRY_VERIFY(!shown->loading());
        QCOMPARE(f.fake.requestsTo("/api/quenzar-feed").value(1).query.queryItemValue(u"before"_s), u"c1"_s);
        // Three replies plus r0 make four; the repeated r1 adds nothing.
        QCOMPARE(shown->replies().size(), 4);
        QVERIFY(shown->appended());
        // Without a further cursor the count is final, so the plus sign goes, and so does the
        // button for older replies.
        QCOMPARE(shown->findChild<QLabel*>(u"feed-thread-count"_s)->text(), u"4"_s);
        QVERIFY(!shown->findChild<QPushButton*>(u"feed-thread-older"_s));
        // The Discussion chip of the head card focuses the reply box.
        QTest::mouseClick(shown->findChild<QWidget*>(u"feed-comments-p1"_s), Qt::LeftButton);
        // Waits, because focus may arrive only after the window system has handled the click.
        QTRY_VERIFY(shown->findChild<QPlainTextEdit*>(u"feed-reply-field"_s)->hasFocus());
        velk::testing::saveScreenshot(shown->grab().toImage(), u"feed-thread"_s);
        QVERIFY(!shown->findChild<QWidget*>(u"feed-thread-gone"_s));
    }

    void aReplyKeepsItsIdentityUntilItChanges()
    {
        f.fake.on("GET", "/api/quenzar-feed", ScriptedReply::json(200, R"({"items":[]})"));
        f.fake.on("POST", "/api/quenzar-feed", ScriptedReply::json(503, R"({"error":"Replies are paused."})"));
        auto shown = thread();
        QTRY_VERIFY(!shown->loading());
        auto* field = shown->findChild<QPlainTextEdit*>(u"feed-reply-field"_s);
        auto* send = shown->findChild<QPushButton*>(u"feed-reply-send"_s);
        // Spaces alone do not make a reply, so the button stays off.
        field->setPlainText(u"   "_s);
        QVERIFY(!send->isEnabled());
        field->setPlainText(u" agreed "_s);
        QVERIFY(send->isEnabled());
        QTest::mouseClick(send, Qt::LeftButton);
        QTRY_VERIFY(!shown->sending());
        QCOMPARE(shown->error(), u"Replies are paused."_s);
        // A failed send leaves the text in the box with its outer spaces, so it can be sent again
        // as it was.
        QCOMPARE(field->toPlainText(), u" agreed "_s);
        // The text has not changed, so this second attempt must carry the first one's id. That
        // lets a reply that did arrive be recognised instead of being added twice.
        QTest::mouseClick(send, Qt::LeftButton);
        QTRY_VERIFY(!shown->sending());
        field->setPlainText(u" agreed!"_s);
        // Clears the scripted failure so that the third send is accepted.
        f.fake.clearReplies();
        f.fake.on("POST", "/api/quenzar-feed",
                  ScriptedReply::json(200, R"({"comment":{"id":"r9","body":" agreed!","mine":true},"commentCount":4})"));
        QTest::mouseClick(send, Qt::LeftButton);
        QTRY_VERIFY(!shown->sending());
        const QList<Json> bodies = posted();
        QVERIFY(retriedThenChanged(bodies));
        // The id is made at run time, so it is taken from the sent body itself; the check above
        // has already compared the ids with each other. The leading space in the body shows that
        // the text is sent untrimmed.
        Json expected = Json{{"action", "comment"}, {"id", bodies[2]["id"]}, {"postId", "p1"}, {"body", " agreed!"}};
        QCOMPARE(bodies[2], expected);
        QCOMPARE(shown->replies().value(0)["id"], Json("r9"));
        QVERIFY(field->toPlainText().isEmpty());
        // One count from three sends: the two that failed reported nothing.
        QCOMPARE(_counts, QList<qint64>{4});
    }

    void aReplyAnsweredAfterTheThreadClosedChangesNothing()
    {
        f.fake.on("GET", "/api/quenzar-feed", ScriptedReply::json(200, R"({"items":[]})"));
        ScriptedReply slow = ScriptedReply::json(200, R"({"comment":{"id":"r9"},"commentCount":1})");
        // Long enough for the thread to be destroyed while its request is still open.
        slow.headDelayMs = 150;
        f.fake.on("POST", "/api/quenzar-feed", slow);
        auto shown = thread();
        QTRY_VERIFY(!shown->loading());
        shown->findChild<QPlainTextEdit*>(u"feed-reply-field"_s)->setPlainText(u"hi"_s);
        shown->reply();
        // Both flags are read right after the call, so the thread must mark itself as busy before
        // the answer comes.
        QVERIFY(shown->sending());
        QVERIFY(shown->page()->busy());
        shown.reset();
        // Twice the reply's delay, so the answer has had time to arrive and find the thread gone.
        QTest::qWait(300);
        QVERIFY(_counts.isEmpty());
    }

    void liveCountsReloadOnlyTheFirstPageWhenIdle()
    {
        f.fake.on("GET", "/api/quenzar-feed", ScriptedReply::json(200, threadPage));
        auto shown = thread();
        QTRY_VERIFY(!shown->loading());
        // Asks for a further page. It holds the same ids, so no reply is added, but the thread now
        // counts as having older pages.
        shown->load(true);
        QTRY_VERIFY(!shown->loading());
        const int reads = f.fake.requestsTo("/api/quenzar-feed").size();
        shown->handleEvent(Json{{"kind", "comments"}, {"post", "p1"}, {"commentCount", 9}});
        // An event that would otherwise reload is ignored here, since reading the first page again
        // would disturb the older pages already loaded.
        QCOMPARE(f.fake.requestsTo("/api/quenzar-feed").size(), reads);
        // Retry reads the first page; then events reload again.
        f.fake.clearReplies();
        f.fake.on("GET", "/api/quenzar-feed", ScriptedReply::json(500, R"({"error":"Down."})"));
        // A failing first page is what brings up the retry button pressed below.
        shown->load(false);
        QTRY_VERIFY(!shown->loading());
        f.fake.clearReplies();
        f.fake.on("GET", "/api/quenzar-feed", ScriptedReply::json(200, threadPage));
        QTest::mouseClick(shown->findChild<QPushButton*>(u"feed-thread-retry"_s), Qt::LeftButton);
        QTRY_VERIFY(!shown->loading());
        // Reading the first page again clears the mark left by older pages, which is what makes
        // the thread open to live reloads.
        QVERIFY(!shown->appended());
        const int before = f.fake.requestsTo("/api/quenzar-feed").size();
        shown->handleEvent(Json{{"kind", "comments"}, {"post", "other"}, {"commentCount", 9}});
        // Neither event may cause a read: the one before is for another post, and this one gives
        // the count of 3 that the thread already shows.
        shown->handleEvent(Json{{"kind", "comments"}, {"post", "p1"}, {"commentCount", 3}});
        QCOMPARE(f.fake.requestsTo("/api/quenzar-feed").size(), before);
        // Nine differs from the three replies shown, so exactly one read follows.
        shown->handleEvent(Json{{"kind", "comments"}, {"post", "p1"}, {"commentCount", 9}});
        QTRY_COMPARE(f.fake.requestsTo("/api/quenzar-feed").size(), before + 1);
    }

    void removingAnOwnReplyTakesTheAnswersCount()
    {
        f.fake.on("GET", "/api/quenzar-feed", ScriptedReply::json(200, threadPage));
        f.fake.on("POST", "/api/quenzar-feed", ScriptedReply::json(200, R"({"deleted":true})"));
        auto shown = thread();
        QTRY_VERIFY(!shown->loading());
        // r2 is marked as one's own, so its options include the remove button used below.
        QTest::mouseClick(shown->findChild<QToolButton*>(u"feed-reply-options-r2"_s), Qt::LeftButton);
        velk::ui::FeedItemDialog* dialog = nullptr;
        // The assignment sits inside the waiting check so that the search is repeated until the
        // dialog exists. Afterwards the pointer is set for the next line.
        QTRY_VERIFY((dialog = shown->findChild<velk::ui::FeedItemDialog*>()) && dialog->isVisible());
        QTest::mouseClick(dialog->findChild<QPushButton*>(u"feed-item-remove"_s), Qt::LeftButton);
        QTRY_COMPARE(shown->replies().size(), 2);
        // The answer carries no commentCount and the count is reported as 0. It is taken from the
        // answer and not worked out from the replies, which would give 3 - 1 = 2.
        QCOMPARE(_counts, QList<qint64>{0});
        QCOMPARE(posted().value(0), threadJson(R"({"action":"delete","postId":"p1","commentId":"r2"})"));
    }
    void aGifAloneIsAReplyAndARetryKeepsItsIdentity()
    {
        // Turned on before the thread is made, so the attachment buttons are there from the start.
        replyMediaOn();
        f.fake.on("GET", "/api/quenzar-feed", ScriptedReply::json(200, R"({"items":[]})"));
        f.fake.on("POST", "/api/quenzar-feed", ScriptedReply::json(503, R"({"error":"Replies are paused."})"));
        auto shown = thread();
        QTRY_VERIFY(!shown->loading());
        auto* send = shown->findChild<QPushButton*>(u"feed-reply-send"_s);
        auto* buttons = shown->findChild<velk::ui::FeedReplyAttachButtons*>(u"feed-reply-attach-buttons"_s);
        QVERIFY(buttons && buttons->isVisible() && buttons->gifButton()->isEnabled());
        // With neither text nor attachment there is nothing to send.
        QVERIFY(!send->isEnabled());
        shown->attachment()->choose(gif(u"nod"_s));
        QVERIFY(shown->findChild<QWidget*>(u"feed-reply-attach-row"_s)->isVisible());
        QVERIFY(send->isEnabled());
        QTest::mouseClick(send, Qt::LeftButton);
        QTRY_VERIFY(!shown->sending());
        QCOMPARE(shown->error(), u"Replies are paused."_s);
        // As with text, a failed send keeps the attachment, so the next press repeats the same
        // reply under the same id.
        QVERIFY(shown->attachment()->draft());
        QTest::mouseClick(send, Qt::LeftButton);
        QTRY_VERIFY(!shown->sending());
        // Another GIF is another reply.
        shown->attachment()->choose(gif(u"wave"_s));
        f.fake.clearReplies();
        f.fake.on("POST", "/api/quenzar-feed",
                  ScriptedReply::json(200, R"({"comment":{"id":"r9","body":"","mine":true,
                      "media":{"kind":"gif","key":"g9","width":320,"height":240}},
                      "commentCount":1})"));
        QTest::mouseClick(send, Qt::LeftButton);
        QTRY_VERIFY(!shown->sending());
        const QList<Json> bodies = posted();
        QVERIFY(retriedThenChanged(bodies));
        // The body is sent as empty text and not left out, and the GIF goes along in the form its
        // own json() gives.
        const Json expected{{"action", "comment"},
                            {"id", bodies[0]["id"]},
                            {"postId", "p1"},
                            {"body", ""},
                            {"gif", gif(u"nod"_s).json()}};
        QCOMPARE(bodies[0], expected);
        QCOMPARE(bodies[2]["gif"], gif(u"wave"_s).json());
        // Sent: the attachment is dropped and the reply shows its picture.
        QVERIFY(!shown->attachment()->draft());
        QVERIFY(!send->isEnabled());
        // The picture is built from the media in the server's answer, not from the pick that was
        // sent.
        QTRY_VERIFY(shown->findChild<velk::ui::FeedReplyMediaView*>(u"feed-reply-media-r9"_s));
    }

    void attachmentControlsOnlyWithReplyMedia()
    {
        f.fake.on("GET", "/api/quenzar-feed",
                  ScriptedReply::json(200, R"({"items":[{"id":"r1","author":"Ana","media":{"kind":"voice","key":"v1",
                      "durationMs":4000}},{"id":"r2","author":"Bo","body":"plain"}]})"));
        auto shown = thread();
        QTRY_VERIFY(!shown->loading());
        // The lookup also finds hidden widgets. The controls exist from the start and are merely
        // hidden, so these calls do not meet a null pointer.
        QVERIFY(!shown->findChild<QWidget*>(u"feed-reply-attach-buttons"_s)->isVisible());
        QVERIFY(!shown->findChild<QWidget*>(u"feed-reply-attach"_s)->isVisible());
        // Media under a reply show whatever the box offers.
        auto* voice = shown->findChild<velk::ui::FeedReplyMediaView*>(u"feed-reply-media-r1"_s);
        QVERIFY(voice && voice->voiceLine());
        QVERIFY(!shown->findChild<QWidget*>(u"feed-reply-media-r2"_s));
        // Learned while the thread is already showing, so the thread must react to the change
        // without being made again.
        replyMediaOn();
        QTRY_VERIFY(shown->findChild<QWidget*>(u"feed-reply-attach-buttons"_s)->isVisible());
        QVERIFY(shown->findChild<QWidget*>(u"feed-reply-attach"_s)->isVisible());
    }

    void theAuthorsFaceAndNameOpenTheProfile()
    {
        f.fake.on("GET", "/api/quenzar-feed",
                  ScriptedReply::json(200, R"({"items":[{"id":"r1","author":"Ana","authorId":"t-ana"},
                      {"id":"r2","author":"Bo"}]})"));
        auto shown = thread([this](velk::ui::FeedThreadInputs& inputs) {
            inputs.onAuthor = [this](const Json& reply) { _authors << reply; };
        });
        QTRY_VERIFY(!shown->loading());
        QTest::mouseClick(shown->findChild<QAbstractButton*>(u"feed-reply-face-r1"_s), Qt::LeftButton);
        QTest::mouseClick(shown->findChild<QAbstractButton*>(u"feed-reply-author-r1"_s), Qt::LeftButton);
        // One entry from the face and one from the name: both lead to the same handler, which
        // receives the whole reply.
        QCOMPARE(_authors.size(), 2);
        QCOMPARE(_authors[0]["authorId"], Json("t-ana"));
        // Without an author id nothing is tappable.
        QVERIFY(!shown->findChild<QAbstractButton*>(u"feed-reply-face-r2"_s));
        // The lookup asks for a button, so the name may still be shown as plain text under r2.
        QVERIFY(!shown->findChild<QAbstractButton*>(u"feed-reply-author-r2"_s));
    }

    void liveEventsComeFromTheChatInScope()
    {
        f.fake.on("GET", "/api/quenzar-feed", ScriptedReply::json(200, R"({"items":[{"id":"r1"}]})"));
        // Declared before the host and the thread, so it outlives both.
        velk::chat::ChatController chat(*f.store);
        QWidget host;
        // The host owns the scope. The thread is given no chat of its own and has to find this one
        // through the host it is made under.
        new velk::ui::ChatScope(&chat, &host);
        velk::ui::FeedThreadInputs inputs;
        inputs.store = f.store.get();
        inputs.owner = f.store->owner();
        inputs.post = Json{{"id", "p1"}};
        // Declared after the host, so the thread is destroyed first and is no longer among the
        // host's children when the host goes.
        std::unique_ptr<FeedThread> shown(velk::ui::feedThreadPage(inputs, &host));
        QTRY_VERIFY(!shown->loading());
        const int reads = f.fake.requestsTo("/api/quenzar-feed").size();
        Q_EMIT chat.feedEvent(Json{{"t", "feed"}, {"kind", "comments"}, {"post", "p1"}, {"commentCount", 1}});
        Q_EMIT chat.feedEvent(Json{{"t", "feed"}, {"kind", "likes"}, {"post", "p1"}, {"likeCount", 4}});
        // No read so far: the first event's count equals the one reply shown, and the second is
        // about likes.
        QCOMPARE(f.fake.requestsTo("/api/quenzar-feed").size(), reads);
        Q_EMIT chat.feedEvent(Json{{"t", "feed"}, {"kind", "comments"}, {"post", "p1"}, {"commentCount", 2}});
        QTRY_COMPARE(f.fake.requestsTo("/api/quenzar-feed").size(), reads + 1);
        QTRY_VERIFY(!shown->loading());
        // Once the thread is gone the chat's events reach nothing.
        shown.reset();
        // A count of 5 would have caused a read while the thread was open, so the unchanged total
        // shows that it no longer listens.
        Q_EMIT chat.feedEvent(Json{{"t", "feed"}, {"kind", "comments"}, {"post", "p1"}, {"commentCount", 5}});
        QTest::qWait(50);
        QCOMPARE(f.fake.requestsTo("/api/quenzar-feed").size(), reads + 1);
    }
};

VELK_TEST_MAIN(TestFeedThread)

#include "test_feed_thread.moc"
