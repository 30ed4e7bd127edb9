/*
 * Drives a feed post book against a fake server and checks what it sends, what it keeps and which
 * late answers it ignores. A test scripts replies, builds a book for one query, sometimes from a
 * page already at hand, and compares its posts with the requests the fake recorded. Delayed
 * replies leave time for a second load, a sign-out or another member's session to overtake a
 * request. Feature flags and follow state live in objects looked up by store, so the store is
 * reset and signed in before each test, and reads still in flight are waited for afterwards.
 */
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/feed/feed_requests.h"
#include "workspace/core/feed/post_book/feed_post_book.h"
#include "workspace/core/feed_media/feed_self.h"
#include "workspace/core/trader_social/trader_follows.h"

#include <QSignalSpy>
#include <QtTest>

using namespace velk;
using namespace velk::workspace;
using velk::testing::awaitTask;
using velk::testing::RecordedRequest;
using velk::testing::ScriptedReply;
using velk::testing::started;

// The delay comes before the status, so a failure without a delay is written as 0, 404. A lone
// third number such as 200 is a delay in milliseconds, not a status.
ScriptedReply feedAnswer(const char* json, int delayMs = 0, int status = 200)
{
    ScriptedReply reply = ScriptedReply::json(status, QByteArray(json));
    reply.headDelayMs = delayMs;
    return reply;
}

// The ids of the book's posts in order, joined by commas.
QString postIds(const FeedPostBook& book)
{
    QStringList ids;
    for (const Json& post : book.items()) {
        ids << models::textValue(post, "id", QString());
    }
    return ids.join(u',');
}

class FeedPostBookTest : public QObject {
    Q_OBJECT

    velk::testing::StoreFixture f;

    // Feed reads answered by their `before` (none for the first page).
    void scriptPages(QHash<QString, ScriptedReply> pages)
    {
        // The pages are captured by value because the handler runs long after scriptPages has
        // returned.
        f.fake.onRequest([pages](const RecordedRequest& request) -> std::optional<ScriptedReply> {
            if (request.method != "GET" || request.path != u"/api/quenzar-feed") {
                return std::nullopt;
            }
            // A cursor that was not scripted gets a 500, so a wrong "before" shows up as a failed
            // read and not as an empty page.
            return pages.value(request.queryValue(QStringLiteral("before")), feedAnswer("{}", 0, 500));
        });
    }

    // Bodies of the feed POSTs in recorded order, decoded so that tests can compare them as JSON.
    QList<Json> feedWrites() const
    {
        QList<Json> bodies;
        for (const RecordedRequest& request : f.fake.requestsTo("/api/quenzar-feed")) {
            if (request.method == "POST") {
                bodies << models::decodeJson(request.body);
            }
        }
        return bodies;
    }

    // Counts GETs only, since likes, votes and reposts go to the same path as POSTs.
    int feedReads() const
    {
        int reads = 0;
        for (const RecordedRequest& request : f.fake.requestsTo("/api/quenzar-feed")) {
            reads += request.method == "GET" ? 1 : 0;
        }
        return reads;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void init()
    {
        f.reset();
        f.signIn();
    }
    // A reply that arrives late could otherwise land in the next test, after the store was reset.
    // The store can be null here, so it is checked first.
    void cleanup()
    {
        if (f.store) {
            QVERIFY(QTest::qWaitFor([&] { return f.store->api().readsInFlight() == 0; }));
        }
    }

    // The second page repeats "b" with 99 likes and holds "c" twice. The held "b" keeps its 2
    // likes, and the first "c" wins, which is why it has no likeCount at the end.
    void olderPageAddsOnlyNewPostsAndKeepsTheHeldCopies()
    {
        scriptPages({{QString(), feedAnswer(R"({"items":[{"id":"a","likeCount":1},{"id":"b","likeCount":2}],
                                                "nextCursor":"c1"})")},
                     {QStringLiteral("c1"), feedAnswer(R"({"items":[{"id":"b","likeCount":99},{"id":"c"},
                                                          {"id":"c","likeCount":5}],"nextCursor":""})")}});
        FeedPostBook book(*f.store, feedSymbolQuery(QStringLiteral("XAUUSD")));
        awaitTask(book.load());
        QCOMPARE(book.before(), QStringLiteral("c1"));
        awaitTask(book.load(true));
        QCOMPARE(postIds(book), QStringLiteral("a,b,c"));
        QCOMPARE(models::encodeJson(book.items()[1]), QByteArray(R"({"id":"b","likeCount":2})"));
        QCOMPARE(models::encodeJson(book.items()[2]), QByteArray(R"({"id":"c"})"));
        const auto reads = f.fake.requestsTo("/api/quenzar-feed");
        QCOMPARE(reads.size(), 2);
        // A first page is asked for without "before"; an older page adds the cursor and still
        // carries the symbol of the query.
        QVERIFY(!reads[0].query.hasQueryItem(QStringLiteral("before")));
        QCOMPARE(reads[1].queryValue(QStringLiteral("before")), QStringLiteral("c1"));
        QCOMPARE(reads[1].queryValue(QStringLiteral("symbol")), QStringLiteral("XAUUSD"));

        // The last page had no cursor: asking for an older one sends nothing.
        QVERIFY(book.before().isEmpty());
        awaitTask(book.load(true));
        QCOMPARE(feedReads(), 2);
    }

    // The book starts with cursor "c0", so an older page could be asked for. Only the read in
    // flight, held open for 200 ms, can be the reason that the append sends nothing.
    void appendingWhileReadingSendsNothing()
    {
        scriptPages({{QString(), feedAnswer(R"({"items":[{"id":"a"}],"nextCursor":"c1"})", 200)}});
        FeedPostBook book(*f.store, feedMineQuery(), models::decodeJson(R"({"items":[],"nextCursor":"c0"})"));
        const auto first = started(book.load());
        QVERIFY(book.loading());
        awaitTask(book.load(true));
        QVERIFY(QTest::qWaitFor([&] { return first->done; }));
        QCOMPARE(feedReads(), 1);
        QCOMPARE(postIds(book), QStringLiteral("a"));
    }

    // A first page is sent even while an older page is being read, and the older answer, 400 ms
    // late, must then be dropped. Its post "old" and its cursor "c1" would otherwise join a list
    // they do not continue.
    void aFirstPageOvertakesAnOlderPageInFlight()
    {
        // The older page is answered last.
        scriptPages({{QStringLiteral("c0"), feedAnswer(R"({"items":[{"id":"old"}],"nextCursor":"c1"})", 400)},
                     {QString(), feedAnswer(R"({"items":[{"id":"new"}]})")}});
        FeedPostBook book(*f.store, feedMineQuery(), models::decodeJson(R"({"items":[{"id":"a"}],"nextCursor":"c0"})"));
        const auto older = started(book.load(true));
        // Makes sure the older read has reached the server before the first page is asked for;
        // otherwise the order under test would not be certain.
        QVERIFY(f.fake.waitForRequests(1));
        awaitTask(book.load());
        QVERIFY(QTest::qWaitFor([&] { return older->done; }));
        QCOMPARE(feedReads(), 2);
        QCOMPARE(postIds(book), QStringLiteral("new"));
        // The new first page has no cursor, so the earlier "c0" must be gone as well.
        QVERIFY(book.before().isEmpty());
        QVERIFY(!book.loading());
    }

    // A 404 marks the list as gone; the 500 after it clears that mark and replaces the error
    // sentence. Through both failures the post "a", the cursor "c1" and the loaded flag from the
    // first answer stay.
    void failedReadsKeepThePosts()
    {
        int answered = 0;
        f.fake.onRequest([&answered](const RecordedRequest&) -> std::optional<ScriptedReply> {
            switch (++answered) {
            case 1:
                return feedAnswer(R"({"items":[{"id":"a"}],"nextCursor":"c1"})");
            case 2:
                return feedAnswer(R"({"error":"This list is not yours."})", 0, 404);
            default:
                return feedAnswer(R"({"error":"Velk is busy."})", 0, 500);
            }
        });
        FeedPostBook book(*f.store, feedMineQuery());
        awaitTask(book.load());
        awaitTask(book.load());
        QVERIFY(book.gone());
        QCOMPARE(book.error(), QStringLiteral("This list is not yours."));
        awaitTask(book.load());
        QVERIFY(!book.gone());
        QCOMPARE(book.error(), QStringLiteral("Velk is busy."));
        QVERIFY(book.loaded());
        QCOMPARE(postIds(book), QStringLiteral("a"));
        QCOMPARE(book.before(), QStringLiteral("c1"));
        QVERIFY(!book.loading());
    }

    // The query asks for "p9". A post with another id is refused, and a list is ignored even when
    // it holds the right id, so only a matching "post" object is taken.
    void singlePostTakesOnlyTheAskedPost_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("ids");
        QTest::newRow("the asked post") << QByteArray(R"({"post":{"id":"p9","body":"hi"},"items":[{"id":"x"}]})")
                                        << QStringLiteral("p9");
        QTest::newRow("another post") << QByteArray(R"({"post":{"id":"p8"}})") << QString();
        QTest::newRow("posts in a list only") << QByteArray(R"({"items":[{"id":"p9"}]})") << QString();
    }
    void singlePostTakesOnlyTheAskedPost()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, ids);
        FeedPostBook book(*f.store, feedOneQuery(QStringLiteral("p9")), models::decodeJson(answer));
        // Loaded holds for the refused answers too: an empty book here means answered without the
        // post, not still waiting.
        QVERIFY(book.loaded());
        QCOMPARE(postIds(book), ids);
    }

    // A book with no features of its own uses those of FeedSelf, where votes and levels start on
    // and media and stories start off. The bare array it is built from counts as a loaded, empty
    // page.
    void featuresFallBackToTheFeedSelf()
    {
        FeedPostBook fresh(*f.store, feedMineQuery(), Json::array());
        QVERIFY(fresh.loaded());
        QVERIFY(fresh.items().empty());
        QVERIFY(fresh.can("votes"));
        QVERIFY(fresh.can("levels"));
        QVERIFY(!fresh.can("media"));
        QVERIFY(!fresh.can("stories"));

        int answered = 0;
        f.fake.onRequest([&answered](const RecordedRequest&) -> std::optional<ScriptedReply> {
            // Only a true boolean turns a feature on, so "yes" leaves votes off. The second answer
            // has a list where an object belongs, which must count as no features at all.
            return ++answered == 1 ? feedAnswer(R"({"items":[],"features":{"media":true,"votes":"yes"}})")
                                   : feedAnswer(R"({"items":[],"features":[]})");
        });
        FeedPostBook book(*f.store, feedMineQuery());
        awaitTask(book.load());
        QVERIFY(book.can("media"));
        QVERIFY(!book.can("votes"));
        awaitTask(book.load());
        QCOMPARE(models::encodeJson(book.features()), models::encodeJson(FeedSelf::of(*f.store).features()));
        // The second answer did not name media, so this flag was carried over from the first read
        // and is found in FeedSelf.
        QVERIFY(book.can("media"));
    }

    // The symbol holds characters that mean something in a URL: a raw & would start a second
    // parameter and a raw # would cut the query off. One decoded item shows that they were
    // escaped.
    void symbolQueryTravelsAsOneValue()
    {
        scriptPages({{QString(), feedAnswer(R"({"items":[]})")}});
        const QString symbol = QStringLiteral("EUR/USD & co #1");
        FeedPostBook book(*f.store, feedSymbolQuery(symbol));
        awaitTask(book.load());
        const auto reads = f.fake.requestsTo("/api/quenzar-feed");
        QCOMPARE(reads.size(), 1);
        const auto items = reads[0].query.queryItems(QUrl::FullyDecoded);
        QCOMPARE(items.size(), 1);
        QCOMPARE(items[0].first, QStringLiteral("symbol"));
        QCOMPARE(items[0].second, symbol);
    }

    // Voting for the side the given post already has withdraws the vote by sending null. The side
    // is read from the copy passed in: after the first vote the book holds "bear", but post still
    // says "bull", so the second call sends null and not "bull".
    void votesSendTheSideOrWithdraw()
    {
        f.fake.on("POST", "/api/quenzar-feed", feedAnswer(R"({"myVote":"bear","bearCount":4})"));
        const Json post = models::decodeJson(R"({"id":"p1","myVote":"bull","bullCount":3})");
        FeedPostBook book(*f.store, feedMineQuery(), Json{{"items", Json::array({post})}});
        QCOMPARE(awaitTask(book.vote(post, QStringLiteral("bear"))), std::optional<QString>());
        QCOMPARE(awaitTask(book.vote(post, QStringLiteral("bull"))), std::optional<QString>());
        const QList<Json> bodies = feedWrites();
        QCOMPARE(bodies.size(), 2);
        QCOMPARE(models::encodeJson(bodies[0]), QByteArray(R"({"action":"vote","postId":"p1","side":"bear"})"));
        QCOMPARE(models::encodeJson(bodies[1]), QByteArray(R"({"action":"vote","postId":"p1","side":null})"));
        // The answer is merged field by field: myVote changes, bearCount is added and bullCount
        // stays at 3.
        QCOMPARE(models::encodeJson(book.items()[0]),
                 QByteArray(R"({"id":"p1","myVote":"bear","bullCount":3,"bearCount":4})"));
    }

    // The answer is held for 200 ms, so the second like falls while the first is in flight. It
    // returns at once with no error and sends nothing, and the busy mark covers likes only, not
    // votes on the same post.
    void aSecondLikeInFlightSendsNothing()
    {
        f.fake.on("POST", "/api/quenzar-feed", feedAnswer(R"({"liked":true,"likeCount":5})", 200));
        const Json post = models::decodeJson(R"({"id":"p1","liked":false,"likeCount":4})");
        FeedPostBook book(*f.store, feedMineQuery(), Json{{"items", Json::array({post, Json{{"id", "p2"}}})}});
        QSignalSpy changes(&book, &FeedPostBook::changed);
        const auto first = started(book.like(post));
        QVERIFY(book.liking(QStringLiteral("p1")));
        QVERIFY(!book.voting(QStringLiteral("p1")));
        QCOMPARE(awaitTask(book.like(post)), std::optional<QString>());
        QVERIFY(QTest::qWaitFor([&] { return first->done; }));
        QCOMPARE(*first->value, std::optional<QString>());
        QCOMPARE(feedWrites().size(), 1);
        // The request carries the wanted state, not a toggle: liked was false in the post, so true
        // is sent.
        QCOMPARE(models::encodeJson(feedWrites()[0]), QByteArray(R"({"action":"like","postId":"p1","liked":true})"));
        QVERIFY(!book.liking(QStringLiteral("p1")));
        QCOMPARE(models::encodeJson(book.items()[0]), QByteArray(R"({"id":"p1","liked":true,"likeCount":5})"));
        QCOMPARE(postIds(book), QStringLiteral("p1,p2"));
        // One change is not enough, as listeners must hear both that the like began and that it
        // ended.
        QVERIFY(changes.size() >= 2);
    }

    // An action returns the server's sentence on failure and no value on success. The post was
    // reposted, so false is sent, and after the 503 the held copy must be exactly as before.
    void aFailedActionGivesItsSentence()
    {
        f.fake.on("POST", "/api/quenzar-feed", feedAnswer(R"({"error":"Reposts are paused."})", 0, 503));
        const Json post = models::decodeJson(R"({"id":"p1","reposted":true})");
        FeedPostBook book(*f.store, feedMineQuery(), Json{{"items", Json::array({post})}});
        QCOMPARE(awaitTask(book.repost(post)), std::optional<QString>(QStringLiteral("Reposts are paused.")));
        QVERIFY(!book.reposting(QStringLiteral("p1")));
        QCOMPARE(models::encodeJson(book.items()[0]), models::encodeJson(post));
        QCOMPARE(models::encodeJson(feedWrites()[0]), QByteArray(R"({"action":"repost","postId":"p1","reposted":false})"));
    }

    // The sign-out falls within the 300 ms before the answer. The busy mark must still be cleared,
    // but the 5 likes must not reach the post.
    void aLikeAnsweredAfterSignOutIsNotMerged()
    {
        f.fake.on("POST", "/api/quenzar-feed", feedAnswer(R"({"liked":true,"likeCount":5})", 300));
        const Json post = models::decodeJson(R"({"id":"p1","likeCount":4})");
        FeedPostBook book(*f.store, feedMineQuery(), Json{{"items", Json::array({post})}});
        const auto liking = started(book.like(post));
        // Without this wait the sign-out could come before the like was sent, and the case of a
        // late answer would not be tested.
        QVERIFY(f.fake.waitForRequests(1));
        awaitTask(f.store->clearSession());
        QVERIFY(QTest::qWaitFor([&] { return liking->done; }));
        QVERIFY(!book.liking(QStringLiteral("p1")));
        QCOMPARE(models::encodeJson(book.items()[0]), models::encodeJson(post));
        // Nothing is sent or read any more.
        QCOMPARE(awaitTask(book.like(post)), std::optional<QString>());
        awaitTask(book.load());
        // The one request is the first like; the like and the load after the sign-out sent
        // nothing.
        QCOMPARE(f.fake.requestsTo("/api/quenzar-feed").size(), 1);
    }

    // A read begun by one member must not fill the book or the shared feature flags once another
    // member has signed in. A disposed book is checked separately below.
    void readsAfterAnotherMemberOrDisposalChangeNothing()
    {
        scriptPages({{QString(), feedAnswer(R"({"items":[{"id":"a"}],"features":{"media":true}})", 300)}});
        FeedPostBook book(*f.store, feedMineQuery());
        const auto reading = started(book.load());
        QVERIFY(f.fake.waitForRequests(1));
        f.fake.clearReplies();
        f.scriptAccount(QStringLiteral("member-2"), QStringLiteral("other@example.com"));
        awaitTask(f.store->acceptSession(f.session(QStringLiteral("token-2")), QStringLiteral("other@example.com")));
        QVERIFY(QTest::qWaitFor([&] { return reading->done; }));
        QVERIFY(book.items().empty());
        QVERIFY(!book.loaded());
        QVERIFY(book.loading());
        QVERIFY(FeedSelf::of(*f.store).features().empty());

        FeedPostBook other(*f.store, feedMineQuery(), models::decodeJson(R"({"items":[{"id":"a"}]})"));
        QSignalSpy changes(&other, &FeedPostBook::changed);
        // Still before dispose: patching an id the book does not hold must not report a change.
        other.patch(QStringLiteral("missing"), Json{{"liked", true}});
        // From here patch, insert and remove must neither alter the posts nor send the signal. The
        // ids used would otherwise have an effect, since "a" is held and "b" is new.
        other.dispose();
        other.patch(QStringLiteral("a"), Json{{"liked", true}});
        other.insert(Json{{"id", "b"}});
        other.remove(QStringLiteral("a"));
        QCOMPARE(changes.size(), 0);
        QCOMPARE(models::encodeJson(other.items()[0]), QByteArray(R"({"id":"a"})"));
        QCOMPARE(other.items().size(), std::size_t(1));
    }

    // Inserting an id that is already held replaces that post and moves it to the front, so "a,b"
    // becomes "b,a" with no second "b".
    void insertAndRemove()
    {
        FeedPostBook book(*f.store, feedMineQuery(), models::decodeJson(R"({"items":[{"id":"a"},{"id":"b"}]})"));
        book.insert(models::decodeJson(R"({"id":"b","body":"edited"})"));
        QCOMPARE(postIds(book), QStringLiteral("b,a"));
        QCOMPARE(models::encodeJson(book.items()[0]), QByteArray(R"({"id":"b","body":"edited"})"));
        book.remove(QStringLiteral("b"));
        QCOMPARE(postIds(book), QStringLiteral("a"));
    }

    // The read is on its way when the author "t1" is blocked locally. Its answer still says "t1"
    // is followed, and the newer local change must win over it.
    void aLocalFollowChangeSurvivesARead()
    {
        scriptPages({{QString(), feedAnswer(R"({"items":[{"id":"a","authorId":"t1","authorFollowing":true},
            {"id":"b","authorId":"t2","authorFollowing":true},{"id":"c","authorId":"t3","authorFollowing":"yes"}]})",
                                            300)}});
        TraderFollows& follows = TraderFollows::of(*f.store);
        FeedPostBook book(*f.store, feedAuthorPostsQuery(QStringLiteral("t1")));
        const auto reading = started(book.load());
        QVERIFY(f.fake.waitForRequests(1));
        follows.blocked(QStringLiteral("t1"));
        QVERIFY(QTest::qWaitFor([&] { return reading->done; }));
        QCOMPARE(postIds(book), QStringLiteral("a,b,c"));
        // The second argument is the answer to give when nothing is known, so each check passes
        // the opposite of a known value. "t1" is false from the block and "t2" is true from the
        // read; "t3" came with the text "yes", which is no boolean, so its fallback false is
        // returned.
        QVERIFY(!follows.following(QStringLiteral("t1"), true));
        QVERIFY(follows.following(QStringLiteral("t2"), false));
        QVERIFY(!follows.following(QStringLiteral("t3"), false));
        QCOMPARE(follows.blocks(), qint64(1));
    }
};

VELK_TEST_MAIN(FeedPostBookTest)
#include "test_feed_post_book.moc"
