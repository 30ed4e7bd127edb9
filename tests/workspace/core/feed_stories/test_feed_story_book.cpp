/*
 * Runs a FeedStoryBook against a scripted service and compares its state with the requests the
 * service recorded. The handler set in init() answers the feed path from a script for each HTTP
 * method and the media path from mediaReply, and a test swaps the scripts as it goes. Two kinds of
 * time are in play: the delay before watched stories are told runs on the fixture's clock and
 * moves only by advance(), while answers arrive in real time and have to be waited for.
 */
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/feed_media/feed_media_book.h"
#include "workspace/core/feed_media/feed_media_picks.h"
#include "workspace/core/feed_stories/feed_story_book.h"
#include "workspace/core/models/json.h"
#include "workspace/core/platform/service_origin.h"

#include <QSignalSpy>
#include <QtTest>

using namespace velk;
using namespace velk::workspace;
using velk::testing::RecordedRequest;
using velk::testing::ScriptedReply;
using velk::testing::awaitTask;

namespace {

// A text story with the id and the seen flag given.
QByteArray textStory(QByteArrayView id, bool seen = false)
{
    // The helpers here put ids and names into the JSON without escaping, so callers must not pass
    // quotes or backslashes.
    return QByteArray("{\"id\":\"") + id.toByteArray() + "\",\"kind\":\"text\",\"text\":\"t\",\"seen\":"
        + (seen ? "true" : "false") + "}";
}

// A group of the author `author` holding `stories` (JSON objects joined by commas).
QByteArray group(const char* author, const QByteArray& stories, bool mine = false)
{
    return QByteArray("{\"authorId\":\"") + author + "\",\"author\":\"" + author + "\",\"mine\":"
        + (mine ? "true" : "false") + R"(,"items":[)" + stories + "]}";
}

// `extra` lands behind the closing bracket of the list, so it has to begin with a comma.
QByteArray answer(const QByteArray& groups, const char* extra = "")
{
    return QByteArray(R"({"stories":[)") + groups + "]" + extra + "}";
}

// `count` text stories s0, s1, … of one other member.
QByteArray manyStories(int count)
{
    QByteArrayList stories;
    for (int i = 0; i < count; ++i) {
        stories << textStory(QByteArray("s").append(QByteArray::number(i)));
    }
    return group("kai", stories.join(','));
}

} // namespace

class FeedStoryBookTest : public QObject {
    Q_OBJECT

    testing::StoreFixture f;
    // The replies of the feed path by method, each used in turn and the last
    // one repeated; a new script replaces the method's old one.
    QHash<QByteArray, QList<ScriptedReply>> _scripts;

    void script(const QByteArray& method, QList<ScriptedReply> replies) { _scripts[method] = std::move(replies); }

    // Reads share the feed's path, so the method tells them from posts. The result is in the order
    // sent, which the tests rely on when they take the first or the last.
    QList<RecordedRequest> writes() const
    {
        QList<RecordedRequest> posts;
        for (const RecordedRequest& request : f.fake.requestsTo("/api/quenzar-feed")) {
            if (request.method == "POST") {
                posts << request;
            }
        }
        return posts;
    }
    // The body as the service read it, keys in the order sent.
    static QByteArray sent(const RecordedRequest& request)
    {
        return models::encodeJson(models::decodeJson(request.body));
    }
    // Likes, reports and new stories are posted to the same path, so the action picks out the
    // batches. Each list is returned as encoded text, which makes a comparison cover the order of
    // the ids as well.
    QList<QByteArray> seenBatches() const
    {
        QList<QByteArray> batches;
        for (const RecordedRequest& request : writes()) {
            const Json body = models::decodeJson(request.body);
            if (models::isText(models::field(body, "action"), "story-seen")) {
                batches << models::encodeJson(body.at("stories"));
            }
        }
        return batches;
    }
    // Answers the next read with `body`.
    void loadWith(FeedStoryBook& book, const QByteArray& body)
    {
        // With a single reply in the script that reply is repeated, so later reads in the test get
        // the same body until the script changes.
        script("GET", {ScriptedReply::json(200, body)});
        awaitTask(book.load());
    }
    // Goes through the member's own group too, so that a test can see the book skip it.
    static void watchAll(FeedStoryBook& book)
    {
        for (const FeedStoryGroupRef& group : book.groups()) {
            for (const FeedStoryRef& story : group->items) {
                book.watched(*group, *story);
            }
        }
    }

    // The media path takes any upload in one part and names it "story/k1".
    static ScriptedReply mediaReply(const RecordedRequest& request)
    {
        // An upload takes three steps: a POST with "begin", a PUT for each part, and a last POST
        // that returns the key. The announced part size of 65,536 bytes is well above the 3,000
        // bytes of the test video, so one part is enough.
        if (request.method == "PUT") {
            return ScriptedReply::json(200, R"({"etag":"e1"})");
        }
        if (models::isText(models::field(models::decodeJson(request.body), "action"), "begin")) {
            return ScriptedReply::json(200, R"({"upload":"u1","parts":1,"partBytes":65536})");
        }
        return ScriptedReply::json(200, R"({"media":"story/k1"})");
    }
    // Each upload starts with one "begin", so the size of this list is the number of uploads
    // started.
    QList<RecordedRequest> begins() const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest& request : f.fake.requestsTo("/api/quenzar-feed/media")) {
            if (request.method == "POST" && models::isText(models::field(models::decodeJson(request.body), "action"), "begin")) {
                found << request;
            }
        }
        return found;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void init()
    {
        f.reset();
        f.signIn();
        _scripts.clear();
        f.fake.onRequest([this](const RecordedRequest& request) -> std::optional<ScriptedReply> {
            if (request.path == u"/api/quenzar-feed/media") {
                return mediaReply(request);
            }
            // Held by reference because takeFirst below has to use up the script itself. Looking
            // up a method without a script adds an empty list, which the next check treats as no
            // script.
            QList<ScriptedReply>& replies = _scripts[request.method];
            if (request.path != u"/api/quenzar-feed" || replies.isEmpty()) {
                // No value means this handler does not answer, which leaves requests such as a
                // later sign-in to the replies the fixture scripted.
                return std::nullopt;
            }
            return replies.size() > 1 ? replies.takeFirst() : replies.first();
        });
    }

    void storiesRead_data()
    {
        QTest::addColumn<QByteArray>("story");
        QTest::addColumn<QString>("expect"); // "" for a rejected story, else kind|style|mood|createdAt|likeCount

        // Numbers are accepted loosely where text is not: the id may be a number, 1.7e12 becomes a
        // whole timestamp, and 2.9 likes are cut to 2.
        QTest::newRow("text") << QByteArray(R"({"id":12,"kind":"text","style":"gold","mood":"bull","createdAt":1.7e12,"likeCount":2.9})")
                              << "text|gold|bull|1700000000000|2";
        // An unknown style becomes "night" and an unknown mood becomes empty; neither rejects the
        // story.
        QTest::newRow("style outside the six") << QByteArray(R"({"id":"a","kind":"text","style":"plum","mood":"up"})")
                                              << "text|night||0|0";
        // A time given as text counts as 0, and a story without a style also gets "night".
        QTest::newRow("photo") << QByteArray(R"({"id":"a","kind":"image","media":{"kind":"image","key":"k"},"createdAt":"1"})")
                               << "image|night||0|0";
        QTest::newRow("photo without media") << QByteArray(R"({"id":"a","kind":"image"})") << "";
        // The media has to be of the story's own kind; having some media is not enough.
        QTest::newRow("video with photo media") << QByteArray(R"({"id":"a","kind":"video","media":{"kind":"image","key":"k"}})") << "";
        QTest::newRow("another kind") << QByteArray(R"({"id":"a","kind":"poll"})") << "";
        QTest::newRow("no id") << QByteArray(R"({"id":"","kind":"text"})") << "";
        QTest::newRow("no map") << QByteArray(R"(["id","a"])") << "";
    }
    void storiesRead()
    {
        QFETCH(QByteArray, story);
        QFETCH(QString, expect);
        const FeedStoryRef read = FeedStory::of(models::decodeJson(story));
        QCOMPARE(bool(read), !expect.isEmpty());
        if (read) {
            QCOMPARE(QStringList({read->kind, read->style, read->mood, QString::number(read->createdAt),
                                  QString::number(read->likeCount)})
                         .join(u'|'),
                     expect);
            // take() is true for the text stories and false for the photo, the one accepted row
            // with media.
            QVERIFY(read->take() == !read->media);
        }
    }

    void groupsKeepOnlyWhatReads()
    {
        const platform::ServiceOrigin origin = *platform::ServiceOrigin::parse(f.fake.origin());
        const auto read = [&origin](const char* text) {
            return FeedStoryGroup::of(models::decodeJson(QByteArray(text)), origin);
        };
        // A group whose stories are all rejected is no group at all, and neither is one whose
        // items are not a list.
        QVERIFY(!read(R"({"author":"Kai","items":[{"id":"a","kind":"poll"}]})"));
        QVERIFY(!read(R"({"author":"Kai","items":{"id":"a","kind":"text"}})"));
        // One group with several flaws that do not reject it: the number 7 becomes the id "7", an
        // absent name becomes "Trader", a photo path with ".." is dropped, and "true" as text does
        // not make the group the member's own. Of the three stories the one of unknown kind falls
        // out.
        const FeedStoryGroupRef kai = read(R"({"authorId":7,"authorPhoto":"/api/creators/media/../x.png","authorBadge":"owner",
            "mine":"true","items":[{"id":"a","kind":"text","seen":true},{"id":"b","kind":"?"},{"id":"c","kind":"text"}]})");
        QVERIFY(kai);
        QCOMPARE(kai->authorId, QStringLiteral("7"));
        QCOMPARE(kai->author, QStringLiteral("Trader"));
        QCOMPARE(kai->authorPhoto, QString());
        QVERIFY(kai->owner && !kai->mine);
        QCOMPARE(kai->items.size(), 2);
        QCOMPARE(kai->next()->id, QStringLiteral("c"));
        QVERIFY(!kai->seen());
        // The stories are shared objects, so the group sees the change at once. With everything
        // seen, next() gives the last story, c, and not the first.
        kai->items.last()->seen = true;
        QVERIFY(kai->seen());
        QCOMPARE(kai->next()->id, QStringLiteral("c"));
        const FeedStoryGroupRef photo = read(R"({"authorPhoto":"/api/creators/media/a/b.png","items":[{"id":"a","kind":"text"}]})");
        QCOMPARE(photo->authorPhoto, QStringLiteral("/api/creators/media/a/b.png"));
    }

    void aReadTakesGroupsMediaAndModeration()
    {
        FeedStoryBook book(*f.store);
        QSignalSpy changes(&book, &FeedStoryBook::changed);
        // Four entries go in and two groups come out: the bare 7 and the author without stories
        // are dropped. The pass in the same answer is handed on to the store's FeedMediaBook,
        // which is checked below.
        loadWith(book, answer(group("kai", textStory("a")) + R"(,7,{"author":"empty","items":[]},)"
                                  + group("me", textStory("m"), true),
                              R"(,"canModerate":true,"media":{"pass":"p1","passExpiresAt":1767240000000})"));
        QCOMPARE(f.fake.requestsTo("/api/quenzar-feed").value(0).queryValue(QStringLiteral("stories")), QStringLiteral("1"));
        QCOMPARE(book.groups().size(), 2);
        QVERIFY(book.loaded() && !book.loading() && book.canModerate());
        QCOMPARE(book.mine()->author, QStringLiteral("me"));
        QVERIFY(FeedMediaBook::of(*f.store).holdsPass());
        // One read raises `changed` exactly twice; a further signal anywhere on the way would show
        // up here.
        QCOMPARE(changes.count(), 2);

        // A failed read keeps the groups and what the last good read said.
        script("GET", {ScriptedReply::json(500, R"({"error":"down"})")});
        awaitTask(book.load());
        QCOMPARE(book.groups().size(), 2);
        QVERIFY(book.loaded() && !book.loading() && book.canModerate());
    }

    void aStoryWatchedHereStaysSeenAfterAReload()
    {
        FeedStoryBook book(*f.store);
        loadWith(book, answer(group("kai", textStory("a") + ',' + textStory("b")) + ',' + group("me", textStory("m"), true)));
        watchAll(book);
        // The member's own stories are never marked or reported.
        QVERIFY(!book.mine()->items.first()->seen);
        QCOMPARE(book.seenHere(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        // The clock has not moved, so the service has not been told and still sends a and b as
        // unseen. The book has to lay its own record over the answer; only c, which is new, stays
        // unseen.
        loadWith(book, answer(group("kai", textStory("a") + ',' + textStory("b") + ',' + textStory("c"))));
        const FeedStoryGroupRef kai = book.groups().first();
        QVERIFY(kai->items.at(0)->seen && kai->items.at(1)->seen && !kai->items.at(2)->seen);
        QCOMPARE(kai->next()->id, QStringLiteral("c"));
    }

    // The two rows cover both orders in which overlapping reads can end. The newer one has to win
    // each time, although in the first row the older answer arrives last and would overwrite it if
    // the book took answers as they come.
    void onlyTheNewestReadCounts_data()
    {
        QTest::addColumn<int>("firstDelay");
        QTest::addColumn<int>("secondDelay");
        QTest::newRow("the first ends last") << 500 << 50;
        QTest::newRow("the first ends first") << 50 << 500;
    }
    void onlyTheNewestReadCounts()
    {
        QFETCH(int, firstDelay);
        QFETCH(int, secondDelay);
        int asked = 0;
        // Replaces the handler from init(), because here the answer and its delay depend on which
        // read is asking. Both reads are the same GET, so counting them is the only way to tell
        // them apart.
        f.fake.onRequest([&](const RecordedRequest& request) -> std::optional<ScriptedReply> {
            if (request.path != u"/api/quenzar-feed") {
                return std::nullopt;
            }
            ++asked;
            ScriptedReply reply = ScriptedReply::json(200, answer(group(asked == 1 ? "first" : "second", textStory("s"))));
            reply.headDelayMs = asked == 1 ? firstDelay : secondDelay;
            return reply;
        });
        FeedStoryBook book(*f.store);
        testing::RunningTask first(book.load());
        // The first request has to have arrived before the second read starts, or the count would
        // not say which is which.
        QTRY_COMPARE(asked, 1);
        // Equal reads in flight are shared within one session: a new session
        // of the same member makes the second read a request of its own.
        awaitTask(f.store->clearSession());
        f.scriptAccount();
        awaitTask(f.store->acceptSession(f.session(QStringLiteral("token-2")), f.memberEmail));
        testing::RunningTask second(book.load());
        QTRY_COMPARE(asked, 2);
        const bool olderEndsFirst = firstDelay < secondDelay;
        // Waits for the read with the shorter delay, so the next check looks at the book while the
        // other is still on its way. With delays of 50 and 500 the older has ended and the book
        // must still be loading; with 500 and 50 the newer has ended and loading is over.
        QVERIFY((olderEndsFirst ? first : second).wait());
        // Only the newest read ends the loading.
        QCOMPARE(book.loading(), olderEndsFirst);
        QVERIFY(first.wait() && second.wait());
        QVERIFY(!book.loading());
        QCOMPARE(book.groups().size(), 1);
        QCOMPARE(book.groups().first()->author, QStringLiteral("second"));
        // Counts the reads started, not the answers taken.
        QCOMPARE(book.generation(), quint64(2));
    }

    void lateAnswersChangeNothing_data()
    {
        QTest::addColumn<QString>("after");
        QTest::newRow("sign-out") << "sign-out";
        QTest::newRow("dispose") << "dispose";
    }
    void lateAnswersChangeNothing()
    {
        QFETCH(QString, after);
        FeedStoryBook book(*f.store);
        loadWith(book, answer(group("kai", textStory("a"))));
        const FeedStoryRef story = book.groups().first()->items.first();
        // Both answers differ visibly from the state before, by another author and by 40 likes, so
        // taking either of them by mistake would show.
        ScriptedReply slow = ScriptedReply::json(200, answer(group("late", textStory("l"))));
        slow.headDelayMs = 200;
        script("GET", {slow});
        ScriptedReply slowLike = ScriptedReply::json(200, R"({"liked":false,"likeCount":40})");
        slowLike.headDelayMs = 200;
        script("POST", {slowLike});
        QSignalSpy changes(&book, &FeedStoryBook::changed);
        testing::RunningTask reading(book.load());
        testing::RunningTask liking(book.like(story));
        QVERIFY(f.fake.waitForRequests(2));
        // Starting the read and the like has raised signals of its own; from here on only those
        // after the sign-out or dispose are counted.
        changes.clear();
        if (after == u"dispose") {
            book.dispose();
        } else {
            awaitTask(f.store->clearSession());
        }
        // Both tasks still have to finish: a late answer is ignored, but it must not leave its
        // caller waiting.
        QVERIFY(reading.wait() && liking.wait());
        QCOMPARE(book.groups().first()->author, QStringLiteral("kai"));
        // The late read does not even end the loading. The like likewise stays as it was set
        // before the request went out, liked with a count of 1, and is neither confirmed nor taken
        // back.
        QVERIFY(book.loading());
        QVERIFY(story->liked);
        QCOMPARE(story->likeCount, 1);
        // Nothing new starts either.
        const int asked = f.fake.requestCount();
        awaitTask(book.load());
        awaitTask(book.like(story));
        QCOMPARE(f.fake.requestCount(), asked);
        // Sign-out raises one signal of its own; a disposed book stays silent.
        QCOMPARE(changes.count(), after == u"dispose" ? 0 : 1);
    }

    void watchedStoriesGoOutInBatchesOfTwenty()
    {
        FeedStoryBook book(*f.store);
        loadWith(book, answer(manyStories(23)));
        script("POST", {ScriptedReply::json(200, "{}")});
        watchAll(book);
        QVERIFY(book.tellPending());
        // The delay is 2,000 ms: one millisecond earlier nothing may have been sent.
        f.clock->advance(1999);
        QVERIFY(writes().isEmpty());
        f.clock->advance(1);
        // The first of the two requests is the read that loaded the stories, the second is the
        // batch. Of the 23 stories s0 to s19 go out now and three are left.
        QVERIFY(f.fake.waitForRequests(2));
        QCOMPARE(seenBatches().size(), 1);
        QCOMPARE(models::decodeJson(seenBatches().first()).size(), 20u);
        QVERIFY(seenBatches().first().startsWith(R"(["s0","s1",)"));
        QVERIFY(sent(writes().first()).startsWith("{\"action\":\"story-seen\",\"stories\":[\"s0\""));
        // The rest is scheduled again only after the first batch has been answered, which happens
        // in real time. Moving the clock before that would pass no timer, and the second batch
        // would not go out.
        QTRY_VERIFY(book.tellPending());
        f.clock->advance(2000);
        QVERIFY(f.fake.waitForRequests(3));
        QCOMPARE(seenBatches().value(1), QByteArray(R"(["s20","s21","s22"])"));
        // Gives the answer real time to arrive; after it nothing may be left to tell.
        QTest::qWait(50);
        QVERIFY(!book.tellPending());
        // Watching again sends nothing new.
        watchAll(book);
        QVERIFY(!book.tellPending());
    }

    void aFailedBatchGoesOutAgain()
    {
        FeedStoryBook book(*f.store);
        loadWith(book, answer(manyStories(2)));
        // The first post fails and the next succeeds. The failed ids have to go back into the
        // queue, as the service has not recorded them.
        script("POST", {ScriptedReply::json(500, R"({"error":"busy"})"), ScriptedReply::json(200, "{}")});
        watchAll(book);
        f.clock->advance(2000);
        QVERIFY(f.fake.waitForRequests(2));
        // The wait is for the failure to come in and start the delay anew; only then does
        // advancing the clock have a timer to reach.
        QTRY_VERIFY(book.tellPending());
        f.clock->advance(2000);
        QVERIFY(f.fake.waitForRequests(3));
        QCOMPARE(seenBatches(), (QList<QByteArray>{R"(["s0","s1"])", R"(["s0","s1"])"}));
        QTest::qWait(50);
        QVERIFY(!book.tellPending());
    }

    void disposeSendsOneLastBatch()
    {
        FeedStoryBook book(*f.store);
        loadWith(book, answer(manyStories(3)));
        script("POST", {ScriptedReply::json(200, "{}")});
        watchAll(book);
        // The clock is not moved in this test: dispose sends what is waiting at once, because the
        // delay could not run out on a book that is being closed.
        book.dispose();
        QVERIFY(!book.tellPending());
        QVERIFY(f.fake.waitForRequests(2));
        QCOMPARE(seenBatches(), (QList<QByteArray>{R"(["s0","s1","s2"])"}));
        QTest::qWait(50);
        QVERIFY(!book.tellPending());
        // A timer left running would later call into a disposed book.
        QCOMPARE(f.clock->activeTimers(), 0);
    }

    void afterSignOutNothingIsTold()
    {
        FeedStoryBook book(*f.store);
        loadWith(book, answer(manyStories(3)));
        watchAll(book);
        awaitTask(f.store->clearSession());
        // Forgets the read and the sign-out, so that whatever writes() finds was sent after the
        // member had left.
        f.fake.clearRequests();
        f.clock->advance(2000);
        QTest::qWait(50);
        QVERIFY(writes().isEmpty());
        QVERIFY(!book.tellPending());
    }

    void likesTakeTheAnswerOrGoBack()
    {
        FeedStoryBook book(*f.store);
        // b starts out liked with a count of 0, so that taking the like back would reach -1 if the
        // count had no floor.
        loadWith(book, answer(group("kai", R"({"id":"a","kind":"text","likeCount":0},{"id":"b","kind":"text","liked":true,"likeCount":0})")));
        const FeedStoryRef a = book.groups().first()->items.at(0);
        const FeedStoryRef b = book.groups().first()->items.at(1);

        // The service contradicts the like on purpose. The book shows liked and 1 straight away,
        // then has to accept the answer's unliked and 7.
        ScriptedReply slow = ScriptedReply::json(200, R"({"liked":false,"likeCount":7})");
        slow.headDelayMs = 100;
        script("POST", {slow});
        testing::RunningTask liking(book.like(a));
        QVERIFY(a->liked && a->likeCount == 1 && book.liking(QStringLiteral("a")));
        // A second tap while the first is under way ends without a request, as the single write
        // below shows.
        awaitTask(book.like(a));
        QVERIFY(liking.wait());
        QCOMPARE(writes().size(), 1);
        QCOMPARE(sent(writes().first()), QByteArray(R"({"action":"story-like","story":"a","on":true})"));
        QVERIFY(!a->liked);
        QCOMPARE(a->likeCount, 7);
        QVERIFY(!book.liking(QStringLiteral("a")));

        // An unlike at 0 stays at 0; an answer without a numeric count keeps it.
        script("POST", {ScriptedReply::json(200, R"({"liked":true,"likeCount":"9"})")});
        // The answer says liked, but its count is a text, so none of it is taken and b stays as
        // the member left it, unliked.
        awaitTask(book.like(b));
        QVERIFY(!b->liked);
        QCOMPARE(b->likeCount, 0);
        // This time the like goes up to liked and 1 first, and the failure has to bring back both
        // values.
        script("POST", {ScriptedReply::json(500, R"({"error":"busy"})")});
        awaitTask(book.like(b));
        QVERIFY(!b->liked);
        QCOMPARE(b->likeCount, 0);
    }

    void reportsAndRemovalsDropTheStoryOrSayWhy()
    {
        FeedStoryBook book(*f.store);
        loadWith(book, answer(group("kai", textStory("a") + ',' + textStory("b")) + ',' + group("mo", textStory("c"))));
        // Held on to separately, because the book drops these stories from its groups while the
        // test still needs to name them.
        const FeedStoryRef a = book.groups().at(0)->items.at(0);
        const FeedStoryRef c = book.groups().at(1)->items.at(0);

        script("POST", {ScriptedReply::json(403, R"({"error":"You cannot report this story."})")});
        // report and remove hand back the message to show, with an empty text for success, and do
        // not raise. A refusal leaves the story in place.
        QCOMPARE(awaitTask(book.report(a, QStringLiteral("harassment"))), QStringLiteral("You cannot report this story."));
        QCOMPARE(book.groups().at(0)->items.size(), 2);
        script("POST", {ScriptedReply::json(200, "{}")});
        QCOMPARE(awaitTask(book.report(a, QStringLiteral("harassment"))), QString());
        QCOMPARE(sent(writes().last()), QByteArray(R"({"action":"story-report","story":"a","reason":"harassment"})"));
        QCOMPARE(book.groups().at(0)->items.size(), 1);
        QCOMPARE(awaitTask(book.remove(c)), QString());
        QCOMPARE(sent(writes().last()), QByteArray(R"({"action":"story-remove","story":"c"})"));
        // c was the only story of its group, so the group goes with it; kai still has b and stays.
        QCOMPARE(book.groups().size(), 1);
        QCOMPARE(book.groups().first()->author, QStringLiteral("kai"));

        // Once another member holds the store, nothing is sent for the one
        // who left: neither a removal nor a new story.
        awaitTask(f.store->clearSession());
        f.fake.clearReplies();
        f.scriptAccount(QStringLiteral("member-2"));
        awaitTask(f.store->acceptSession(f.session(QStringLiteral("token-2")), f.memberEmail));
        QCOMPARE(f.store->owner(), QStringLiteral("member-2"));
        const int asked = int(writes().size());
        QCOMPARE(awaitTask(book.remove(book.groups().first()->items.first())), QStringLiteral("Please sign in to Quenzar Velk."));
        // Unlike remove, publish has no return text for a refusal and raises it, so callers have
        // to catch.
        QVERIFY_THROWS_EXCEPTION(VelkApiError, awaitTask(book.publish({.id = FeedStoryBook::newId(), .kind = QStringLiteral("text"),
                                                                       .style = QStringLiteral("night"), .text = QStringLiteral("x")})));
        QCOMPARE(int(writes().size()), asked);
        // The refused removal has not touched the group still shown.
        QCOMPARE(book.groups().size(), 1);
    }

    void publishPostsTheStoryThenReads()
    {
        FeedStoryBook book(*f.store);
        script("POST", {ScriptedReply::json(200, "{}")});
        script("GET", {ScriptedReply::json(200, answer(group("me", textStory("x"), true)))});
        const QString id = FeedStoryBook::newId();
        // The words go out trimmed, and a symbol made of blanks alone is left out of the body
        // entirely.
        awaitTask(book.publish({.id = id, .kind = QStringLiteral("text"), .mood = QStringLiteral("bull"),
                                .style = QStringLiteral("gold"), .symbol = QStringLiteral("  "),
                                .text = QStringLiteral("  Breakout  ")}));
        QCOMPARE(sent(writes().first()), QByteArray("{\"action\":\"story\",\"id\":\"") + id.toUtf8()
                                             + "\",\"kind\":\"text\",\"text\":\"Breakout\",\"mood\":\"bull\",\"style\":\"gold\"}");
        // publish can end before the read it starts has been answered, so the result is waited
        // for.
        QTRY_VERIFY(book.loaded());
        QVERIFY(book.mine());

        // A conflict is a story the service holds already; a symbol is trimmed
        // and upper-cased, and an empty mood is not sent.
        f.fake.clearRequests();
        script("POST", {ScriptedReply::json(409, R"({"error":"Already shared."})")});
        // The 409 is not raised, and a read follows as after a success. This is what makes a retry
        // with the same id harmless when the first answer was lost.
        awaitTask(book.publish({.id = id, .kind = QStringLiteral("text"), .style = QStringLiteral("ink"),
                                .symbol = QStringLiteral(" xauusd "), .text = QStringLiteral("x")}));
        QCOMPARE(sent(writes().first()), QByteArray("{\"action\":\"story\",\"id\":\"") + id.toUtf8()
                                             + "\",\"kind\":\"text\",\"text\":\"x\",\"symbol\":\"XAUUSD\",\"style\":\"ink\"}");
        QVERIFY(f.fake.waitForRequests(2));
    }

    void aRefusedPublishIsRaisedAndNoReadFollows()
    {
        FeedStoryBook book(*f.store);
        script("POST", {ScriptedReply::json(422, R"({"error":"Stories need some words."})")});
        try {
            awaitTask(book.publish({.id = FeedStoryBook::newId(), .kind = QStringLiteral("text"),
                                    .style = QStringLiteral("night"), .text = QStringLiteral("x")}));
            // Reached only if publish did not raise; without it the test would pass with nothing
            // checked.
            QFAIL("the refusal was not raised");
        } catch (const VelkApiError& error) {
            QCOMPARE(error.message(), QStringLiteral("Stories need some words."));
            QCOMPARE(error.status(), 422);
        }
        // A read started by mistake would come a moment later, so the count is taken after some
        // real time has passed.
        QTest::qWait(50);
        QCOMPARE(f.fake.requestCount(), 1);
        QVERIFY(!book.loading());
    }

    void aVideoStoryUploadsOnceAndKeepsItsKey()
    {
        FeedStoryBook book(*f.store);
        // Shared with the draft, so the key that the first publish writes into `uploaded` is there
        // when the same draft is published again.
        auto picked = std::make_shared<FeedPicked>();
        picked->outgoing.kind = QStringLiteral("video");
        picked->outgoing.mime = QStringLiteral("video/mp4");
        picked->outgoing.bytes = QByteArray(3000, 'v');
        picked->outgoing.width = 720;
        picked->outgoing.height = 1280;
        picked->outgoing.durationMs = 9000;
        // The upload succeeds and only the story is refused, then the second post goes through. In
        // between the uploaded key must not be lost.
        script("POST", {ScriptedReply::json(422, R"({"error":"Stories need a market."})"), ScriptedReply::json(200, "{}")});
        script("GET", {ScriptedReply::json(200, answer(""))});
        QList<double> progress;
        const FeedStoryDraft draft{.id = QStringLiteral("0b7e1c2a-0000-4000-8000-000000000001"),
                                   .kind = QStringLiteral("video"),
                                   .onProgress = [&progress](double value) { progress << value; },
                                   .picked = picked,
                                   .style = QStringLiteral("gold"),
                                   .text = QStringLiteral("  ")};
        try {
            awaitTask(book.publish(draft));
            QFAIL("the refusal was not raised");
        } catch (const VelkApiError& error) {
            QCOMPARE(error.message(), QStringLiteral("Stories need a market."));
            QCOMPARE(error.status(), 422);
        }
        QCOMPARE(picked->uploaded, std::optional<QString>(QStringLiteral("story/k1")));
        QCOMPARE(begins().size(), 1);
        QCOMPARE(models::textValue(models::decodeJson(begins().first().body), "use", QString()), QStringLiteral("story"));
        QCOMPARE(progress.last(), 1.0);
        // The upload went to the media path, so the refused post is the only request here and no
        // read has followed it.
        QVERIFY(f.fake.requestsTo("/api/quenzar-feed").size() == 1);

        // The retry posts the stored key without uploading again.
        awaitTask(book.publish(draft));
        QCOMPARE(begins().size(), 1);
        // The body names the stored key, and two things are absent from it: the text, which was
        // blank, and the style, although the draft had "gold", since this story is a video.
        QCOMPARE(sent(writes().last()),
                 QByteArray(R"({"action":"story","id":"0b7e1c2a-0000-4000-8000-000000000001","kind":"video","media":"story/k1"})"));
    }

    void newIdsAreLowerCaseUuids()
    {
        // The pattern pins a random UUID: the third block begins with 4 for its version and the
        // fourth with 8, 9, a or b for its variant. It is anchored, so braces around the id would
        // fail, and so would capitals.
        static const QRegularExpression uuid(QRegularExpression::anchoredPattern(
            QStringLiteral("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
        const QString id = FeedStoryBook::newId();
        QVERIFY2(uuid.match(id).hasMatch(), qPrintable(id));
        QVERIFY(id != FeedStoryBook::newId());
    }
};

VELK_TEST_MAIN(FeedStoryBookTest)

#include "test_feed_story_book.moc"
