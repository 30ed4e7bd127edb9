/*
 * Checks what FeedSelf gathers about the signed-in member from the feed's answers: name, badge,
 * photo, features, and whether posts carry mentions and repost counts. Each learn() adds to what
 * was known before, so the answers within a test build on each other and their order matters.
 * FeedSelf::of ties one such object to a store and to the member who owns it.
 */
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/feed_media/feed_self.h"

#include <QtTest>

using namespace velk;
using namespace velk::workspace;
using velk::testing::awaitTask;

class FeedSelfTest : public QObject {
    Q_OBJECT

    velk::testing::StoreFixture f;

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void init() { f.reset(); }

    void learnsOnlyWhatAnAnswerTells()
    {
        FeedSelf self(QStringLiteral("member-1"));
        self.learn(models::decodeJson(R"({"author":"Ann","authorBadge":"owner","authorPhoto":"/api/creators/media/a.jpg",
            "features":{"votes":true,"media":true},"post":{"id":"p1","mentions":[]}})"));
        QCOMPARE(self.author(), QStringLiteral("Ann"));
        QVERIFY(self.ownerBadge());
        QCOMPARE(self.photo(), QStringLiteral("/api/creators/media/a.jpg"));
        // An empty list of mentions is enough, since the presence of the field is what counts.
        // Reposts need a number, and the 0 further down will do.
        QVERIFY(self.mentions());
        QVERIFY(!self.reposts());

        // A number for a name, a list for the features and posts without
        // mentions keep what was learnt; a numeric text is no repost count.
        self.learn(models::decodeJson(R"({"author":7,"features":["votes"],"items":[{"id":"p2","repostCount":"3"},5]})"));
        QCOMPARE(self.author(), QStringLiteral("Ann"));
        QVERIFY(self.ownerBadge());
        QCOMPARE(models::encodeJson(self.features()), QByteArray(R"({"votes":true,"media":true})"));
        QVERIFY(self.mentions());
        QVERIFY(!self.reposts());

        // An empty name is still a text, so it replaces "Ann", and as no badge comes with it the
        // owner badge goes too. The previous answer had no badge either but a number for a name,
        // and there the badge stayed. A photo under another path than the creators' media is
        // cleared, not kept.
        self.learn(models::decodeJson(R"({"author":"","authorPhoto":"/api/chat/media/b.jpg","items":[{"id":"p3","repostCount":0}]})"));
        QCOMPARE(self.author(), QString());
        QVERIFY(!self.ownerBadge());
        QCOMPARE(self.photo(), QString());
        QVERIFY(self.reposts());

        // A list in place of a map changes nothing.
        self.learn(Json::array());
        QVERIFY(self.reposts());
        QVERIFY(self.mentions());
    }

    void belongsToItsStoreAndStartsOverForAnotherMember()
    {
        f.signIn();
        FeedSelf& first = FeedSelf::of(*f.store);
        QCOMPARE(first.memberId(), f.memberId);
        first.learn(models::decodeJson(R"({"author":"Ann","features":{"votes":true},"items":[{"id":"p","mentions":[],"repostCount":1}]})"));
        QCOMPARE(&FeedSelf::of(*f.store), &first);
        QCOMPARE(FeedSelf::of(*f.store).author(), QStringLiteral("Ann"));

        // The first account's replies have to go, or the second session could be answered as the
        // first member.
        f.fake.clearReplies();
        f.scriptAccount(QStringLiteral("member-2"), QStringLiteral("other@example.com"));
        awaitTask(f.store->acceptSession(f.session(QStringLiteral("token-2")), QStringLiteral("other@example.com")));
        QCOMPARE(f.store->owner(), QStringLiteral("member-2"));
        // Asked for again instead of using `first`, which belongs to the member who left and may
        // no longer exist.
        FeedSelf& again = FeedSelf::of(*f.store);
        QCOMPARE(again.memberId(), QStringLiteral("member-2"));
        QCOMPARE(again.author(), QString());
        QVERIFY(again.features().empty());
        QVERIFY(!again.reposts());
        QVERIFY(!again.mentions());

        // QPointer turns null when its object is destroyed, so this shows that the record does not
        // outlive its store.
        const QPointer<FeedSelf> held(&again);
        f.store.reset();
        QVERIFY(held.isNull());
    }
};

VELK_TEST_MAIN(FeedSelfTest)
#include "test_feed_self.moc"
