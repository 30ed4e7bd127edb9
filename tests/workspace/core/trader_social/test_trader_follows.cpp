/*
 * Checks the follow state that the workspace keeps per trader and store, against a fake service
 * scripted by each test. A set shows its result at once, posts the change, then takes the answer
 * or, on failure, puts back what was shown before. Reads arrive through learn and learnAuthors
 * with the version at which they began, and an outdated one is refused if that trader has changed
 * locally since. The tests watch three things together: the state with its fallback, the version
 * counter and the number of changed signals. Lenient reading of a trader brief is checked
 * separately, without the service.
 */
#include "tests/support/await_task.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/trader_social/trader_follows.h"

#include <QSignalSpy>
#include <QtTest>

using namespace velk;
using namespace Qt::StringLiterals;
using namespace velk::workspace;
using velk::testing::awaitTask;
using velk::testing::RecordedRequest;
using velk::testing::ScriptedReply;
using velk::testing::started;


class TraderFollowsTest : public QObject {
    Q_OBJECT

    velk::testing::StoreFixture f;

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    // Runs before each test and each data row. The rows reuse trader t1 and count request bodies,
    // so they depend on starting without earlier state or requests.
    void init()
    {
        f.reset();
        f.signIn();
    }

    // Although it stands among the slots, Qt Test does not run this as a test, because it runs
    // only slots that return void.
    QList<QByteArray> followBodies() const
    {
        QList<QByteArray> bodies;
        for (const RecordedRequest& request : f.fake.requestsTo("/api/quenzar-feed"))
            bodies << request.body;
        return bodies;
    }

    void setShowsAtOnceAndTheAnswerWins_data()
    {
        QTest::addColumn<bool>("following");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("follow") << true << QByteArray(R"({"following":true,"followers":8})") << true
                                << QByteArray(R"({"action":"follow","traderId":"t1"})");
        // The service has the last word: follow is requested and shown, but the answer says false,
        // so the final state is false.
        QTest::newRow("answer overrules") << true << QByteArray(R"({"following":false})") << false
                                          << QByteArray(R"({"action":"follow","traderId":"t1"})");
        // "yes" is not a JSON boolean, so the answer decides nothing and the requested false
        // stays.
        QTest::newRow("no bool keeps the request") << false << QByteArray(R"({"following":"yes"})") << false
                                                   << QByteArray(R"({"action":"unfollow","traderId":"t1"})");
    }

    void setShowsAtOnceAndTheAnswerWins()
    {
        QFETCH(bool, following);
        QFETCH(QByteArray, answer);
        QFETCH(bool, shown);
        QFETCH(QByteArray, body);
        ScriptedReply reply = ScriptedReply::json(200, answer);
        // Holds the answer back long enough for the checks of the running state below to come
        // before it.
        reply.headDelayMs = 200;
        f.fake.on("POST", "/api/quenzar-feed", reply);
        TraderFollows& follows = TraderFollows::of(*f.store);
        // Starts from the opposite state, so the set has something to change in each row.
        follows.learn(QStringLiteral("t1"), !following, follows.version());
        const qint64 before = follows.version();
        const auto setting = started(follows.set(QStringLiteral("t1"), following));
        // The second argument is the fallback for an unknown trader. Passing the opposite of the
        // expected value makes the check fail if no state is stored.
        QCOMPARE(follows.following(QStringLiteral("t1"), !following), following);
        QVERIFY(follows.busy(QStringLiteral("t1")));
        // While it runs: reads of that trader and a second set change nothing.
        follows.learn(QStringLiteral("t1"), !following, follows.version());
        QCOMPARE(follows.following(QStringLiteral("t1"), !following), following);
        // A second set for a busy trader, and a set for an empty id, complete with an empty object
        // instead of throwing. The single request body checked below shows that neither was
        // posted.
        QCOMPARE(models::encodeJson(awaitTask(follows.set(QStringLiteral("t1"), !following))), QByteArray("{}"));
        QCOMPARE(models::encodeJson(awaitTask(follows.set(QString(), true))), QByteArray("{}"));
        QVERIFY(QTest::qWaitFor([&] { return setting->done; }));
        QVERIFY(!setting->failure);
        QCOMPARE(models::encodeJson(*setting->value), answer);
        QCOMPARE(followBodies(), QList<QByteArray>{body});
        QCOMPARE(follows.following(QStringLiteral("t1"), !shown), shown);
        QVERIFY(!follows.busy(QStringLiteral("t1")));
        // Stamped at the start and again at the end.
        QCOMPARE(follows.version(), before + 2);
        // A read begun before the answer cannot undo it; one begun after can.
        follows.learn(QStringLiteral("t1"), !shown, before + 1);
        QCOMPARE(follows.following(QStringLiteral("t1"), shown), shown);
        // With before at 5, the set stamps 6 and 7: the read from 6 is refused, while this one
        // from 7 is accepted.
        follows.learn(QStringLiteral("t1"), !shown, follows.version());
        QCOMPARE(follows.following(QStringLiteral("t1"), shown), !shown);
    }

    void aFailedSetRestoresWhatWasShown_data()
    {
        QTest::addColumn<bool>("known");
        QTest::newRow("no state") << false;
        QTest::newRow("not followed") << true;
    }

    void aFailedSetRestoresWhatWasShown()
    {
        QFETCH(bool, known);
        f.fake.on("POST", "/api/quenzar-feed", ScriptedReply::json(503, R"({"error":"Follows are paused."})"));
        TraderFollows& follows = TraderFollows::of(*f.store);
        // With no earlier state the restore must remove the entry, not store false; the two rows
        // tell these apart.
        if (known)
            follows.learn(QStringLiteral("t1"), false, follows.version());
        QSignalSpy changes(&follows, &TraderFollows::changed);
        const qint64 before = follows.version();
        QVERIFY_THROWS_EXCEPTION(std::exception, awaitTask(follows.set(QStringLiteral("t1"), true)));
        // An absent state stays absent: the fallback shows through.
        QVERIFY(!follows.following(QStringLiteral("t1"), false));
        // Fallback true returns true for an absent state but false for a stored "not followed".
        QCOMPARE(follows.following(QStringLiteral("t1"), true), !known);
        QVERIFY(!follows.busy(QStringLiteral("t1")));
        QCOMPARE(follows.version(), before + 2);
        // One signal for the state shown at once and one for its restoration.
        QCOMPARE(changes.size(), 2);
    }

    void briefsReadLeniently_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("read");
        QTest::newRow("full") << QByteArray(R"({"id":"t1","name":"Kai","handle":"kai","avatar":"teal",)"
                                            R"("photo":"/api/creators/media/a.png","badge":"owner","team":true,)"
                                            R"("following":true,"followsYou":true,"mine":false})")
                              << u"t1|Kai|kai|teal|/api/creators/media/a.png|owner|1111"_s;
        // An empty name becomes "Trader", a numeric handle and an absolute photo address become
        // empty, and 1 or "true" do not count as boolean true.
        QTest::newRow("fallbacks") << QByteArray(R"({"id":"t2","name":"","handle":5,"photo":"https://x.example/a.png",)"
                                                 R"("team":1,"following":"true"})")
                                   << u"t2|Trader|||||0000"_s;
        QTest::newRow("numeric id") << QByteArray(R"({"id":7,"name":"Kai"})") << QString();
        QTest::newRow("empty id") << QByteArray(R"({"id":"","name":"Kai"})") << QString();
        QTest::newRow("not a map") << QByteArray(R"(["t1"])") << QString();
    }

    void briefsReadLeniently()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, read);
        const std::optional<TraderBrief> brief = TraderBrief::of(models::decodeJson(json));
        // An empty expected text stands for "no brief": without a non-empty text id nothing is
        // read.
        QCOMPARE(brief.has_value(), !read.isEmpty());
        if (!brief)
            return;
        const auto flag = [](bool on) { return on ? u"1"_s : u"0"_s; };
        // The four digits are team, following, followsYou and owner(), in that order, so 1111
        // means all four hold.
        QCOMPARE(QStringList({brief->id, brief->name, brief->handle, brief->avatar, brief->photo, brief->badge,
                              flag(brief->team) + flag(brief->following) + flag(brief->followsYou)
                                  + flag(brief->owner())})
                     .join(u'|'),
                 read);
    }

    void readsNeverUndoALaterLocalChange()
    {
        TraderFollows& follows = TraderFollows::of(*f.store);
        QCOMPARE(&TraderFollows::of(*f.store), &follows);
        QSignalSpy changes(&follows, &TraderFollows::changed);

        const qint64 before = follows.version();
        // Blocking counts as a local change: it takes a version, raises the block count and leaves
        // the trader not followed.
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
        // The whole list gives one signal, although it holds a refused, an accepted and a skipped
        // entry. The numeric authorId is the skipped one.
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

        // Without an id the block count and the signal still move, but no trader's follow state is
        // touched.
        follows.blocked();
        QCOMPARE(follows.blocks(), qint64(2));
        QVERIFY(follows.following(QStringLiteral("t1"), false));
        QCOMPARE(changes.size(), 4);
    }
};

VELK_TEST_MAIN(TraderFollowsTest)
#include "test_trader_follows.moc"
