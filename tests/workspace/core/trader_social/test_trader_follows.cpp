#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/trader_social/trader_follows.h"

#include <QSignalSpy>
#include <QtTest>

using namespace velk;
using namespace velk::workspace;

class TraderFollowsTest : public QObject {
    Q_OBJECT

    velk::testing::StoreFixture f;

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void init() { f.reset(); }

    void readsNeverUndoALaterLocalChange()
    {
        TraderFollows& follows = TraderFollows::of(*f.store);
        QCOMPARE(&TraderFollows::of(*f.store), &follows);
        QSignalSpy changes(&follows, &TraderFollows::changed);

        const qint64 before = follows.version();
        follows.blocked(QStringLiteral("t1"));
        QCOMPARE(follows.version(), before + 1);
        QCOMPARE(follows.blocks(), qint64(1));
        QCOMPARE(changes.size(), 1);

        // A read begun before the block is refused for that trader only.
        follows.learnAuthors({models::decodeJson(R"({"authorId":"t1","authorFollowing":true})"),
                              models::decodeJson(R"({"authorId":"t2","authorFollowing":true})"),
                              models::decodeJson(R"({"authorId":7,"authorFollowing":true})")},
                             before);
        QVERIFY(!follows.following(QStringLiteral("t1"), true));
        QVERIFY(follows.following(QStringLiteral("t2"), false));
        QCOMPARE(changes.size(), 2);

        // A read begun at the block's version may report it.
        follows.learn(QStringLiteral("t1"), true, follows.version());
        QVERIFY(follows.following(QStringLiteral("t1"), false));
        QCOMPARE(changes.size(), 3);

        // The same state again, an empty id: nothing changes, nobody hears.
        follows.learn(QStringLiteral("t1"), true, follows.version());
        follows.learn(QString(), true, follows.version());
        QCOMPARE(changes.size(), 3);
        QVERIFY(!follows.busy(QStringLiteral("t1")));

        follows.blocked();
        QCOMPARE(follows.blocks(), qint64(2));
        QVERIFY(follows.following(QStringLiteral("t1"), false));
        QCOMPARE(changes.size(), 4);
    }
};

VELK_TEST_MAIN(TraderFollowsTest)
#include "test_trader_follows.moc"
