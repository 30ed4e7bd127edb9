/*
 * Checks the book that keeps a store's media pass, its expiry and the upload limits, and the media
 * records whose addresses need that pass. Answers reach the book through learn, or through ensure,
 * which asks the service first; the changed signal reports a new pass. Nothing has an address
 * before a pass is held, and a change of member empties the book. The fixture is shared by the
 * tests, so init resets it and signs in again before each one.
 */
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/feed_media/feed_media_book.h"
#include "workspace/core/models/json.h"

#include <QSignalSpy>
#include <QUrlQuery>
#include <QtTest>

using namespace velk;
using namespace velk::workspace;
using velk::testing::ScriptedReply;

Q_DECLARE_METATYPE(velk::Json)

namespace {

// The fragment is spliced in as it stands, so a test can pass a map, a list or any other JSON
// value as the media.
Json mediaAnswer(const char* media)
{
    return models::decodeJson(QByteArray(QByteArray(R"({"items":[],"media":)") + media + '}'));
}

// The pass is placed between quotes without escaping, so it must not contain a quote or a
// backslash. The expiry is in milliseconds.
ScriptedReply passReply(const char* pass, qint64 expiresAt)
{
    return ScriptedReply::json(200, QByteArray(QByteArray(R"({"media":{"pass":")") + pass + R"(","passExpiresAt":)"
                                               + QByteArray::number(expiresAt) + "}}"));
}

} // namespace

class FeedMediaBookTest : public QObject {
    Q_OBJECT

    testing::StoreFixture f;

    // Looked up on each call and not kept, since the store that owns the book can be replaced
    // between tests.
    FeedMediaBook& book() { return FeedMediaBook::of(*f.store); }
    // Time of the fixture's clock, not of the machine, so expiry checks are exact to the
    // millisecond.
    qint64 now() const { return f.clock->nowMillis(); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    // The reset must also bring back a usable store, since one of the tests destroys it.
    void init()
    {
        f.reset();
        f.signIn();
    }

    void oneBookPerStoreLivingWithIt()
    {
        FeedMediaBook* first = &book();
        QCOMPARE(&book(), first);
        QCOMPARE(first->parent(), f.store.get());
        // A QPointer turns null when its object is deleted, which shows that the book goes with
        // its parent, the store.
        QPointer<FeedMediaBook> held(first);
        f.store.reset();
        QVERIFY(!held);
    }

    void learningTakesThePassAndNotifiesOnlyOnANewOne()
    {
        QSignalSpy changes(&book(), &FeedMediaBook::changed);
        book().learn(mediaAnswer(R"({"pass":"p1","passExpiresAt":1767230000000,"photos":2.9})"));
        QCOMPARE(changes.count(), 1);
        QCOMPARE(book().passExpiresAt(), 1767230000000);
        // Fractions are cut off, not rounded: 2.9 photos are 2.
        QCOMPARE(book().photos(), 2);
        // The same pass with a later expiry is taken over without a signal. The limit given as the
        // text "6" is no number, so the default of 4 replaces the earlier 2.
        book().learn(mediaAnswer(R"({"pass":"p1","passExpiresAt":1767239999000,"photos":"6"})"));
        QCOMPARE(changes.count(), 1);
        QCOMPARE(book().passExpiresAt(), 1767239999000);
        QCOMPARE(book().photos(), 4);
        // No pass, no change: not even the limits.
        book().learn(mediaAnswer(R"({"pass":"","videoMs":-1})"));
        book().learn(mediaAnswer(R"(["pass","p9"])"));
        book().learn(models::decodeJson("[1]"));
        // Still the default of five minutes: the -1 that came with an empty pass was not taken.
        QCOMPARE(book().videoMs(), 300'000);
        QCOMPARE(changes.count(), 1);
        // With a new pass the values do count. An unreadable expiry becomes now plus the default
        // life, -1 is kept as it is, and 1e300 is held at the largest qint64.
        book().learn(mediaAnswer(R"({"pass":"p2","passExpiresAt":"soon","videoMs":-1,"storyVideoMs":1e300})"));
        QCOMPARE(changes.count(), 2);
        QCOMPARE(book().passExpiresAt(), now() + FeedMediaBook::defaultPassMs);
        QCOMPARE(book().videoMs(), -1);
        QCOMPARE(book().storyVideoMs(), std::numeric_limits<qint64>::max());
        // A limit missing from the answer has its default, here 40 MiB (40 × 1,048,576).
        QCOMPARE(book().storyVideoBytes(), 41'943'040);
    }

    void readyNeedsMoreThanFiveMinutes()
    {
        // One millisecond more than five minutes. After the clock moves by one, exactly 300,000 ms
        // remain, and that is no longer enough.
        const QByteArray media = QByteArray(R"({"pass":"p","passExpiresAt":)") + QByteArray::number(now() + 300'001) + "}";
        book().learn(mediaAnswer(media.constData()));
        QVERIFY(book().ready());
        f.clock->setNowMillis(now() + 1);
        QVERIFY(!book().ready());
    }

    void ensureSharesOneRefreshAndSwallowsFailures()
    {
        f.fake.on("GET", "/api/quenzar-feed", ScriptedReply::json(500, R"({"error":"down"})"));
        // The task ends normally although the service answered 500; the missing pass is the only
        // sign of the failure.
        testing::awaitTask(book().ensure());
        QVERIFY(!book().holdsPass());
        QCOMPARE(f.fake.requestsTo("/api/quenzar-feed").size(), 1);
        const testing::RecordedRequest asked = f.fake.requestsTo("/api/quenzar-feed").value(0);
        QCOMPARE(asked.query.queryItems(), (QList<std::pair<QString, QString>>{{QStringLiteral("mediaPass"), QStringLiteral("1")}}));

        f.fake.clearReplies();
        ScriptedReply slow = passReply("p1", now() + 3'600'000);
        // The delay keeps the first refresh open while the second ensure starts, so the two have
        // one request to share.
        slow.headDelayMs = 100;
        f.fake.on("GET", "/api/quenzar-feed", slow);
        testing::RunningTask first(book().ensure());
        testing::RunningTask second(book().ensure());
        QVERIFY(first.wait() && second.wait());
        // One request from the failed attempt and one for both tasks together.
        QCOMPARE(f.fake.requestsTo("/api/quenzar-feed").size(), 2);
        QVERIFY(book().ready());
        // The pass is good for an hour, so this call returns without asking and the count stays at
        // 2.
        testing::awaitTask(book().ensure());
        QCOMPARE(f.fake.requestsTo("/api/quenzar-feed").size(), 2);
    }

    void ensureEndsWhenTheRefreshFailsAtOnce()
    {
        // Signed out, the read fails before it waits for anything.
        testing::awaitTask(f.store->clearSession());
        testing::RunningTask refresh(book().ensure());
        // The time limit turns an ensure that never ends into a failed check.
        QVERIFY(refresh.wait(2000));
        QVERIFY(!book().holdsPass());
    }

    void aLateAnswerForAnotherMemberIsDropped()
    {
        ScriptedReply slow = passReply("p1", now() + 3'600'000);
        // Long enough for the session to be cleared while the answer is still on its way.
        slow.headDelayMs = 150;
        f.fake.on("GET", "/api/quenzar-feed", slow);
        QSignalSpy changes(&book(), &FeedMediaBook::changed);
        testing::RunningTask refresh(book().ensure());
        testing::awaitTask(f.store->clearSession());
        // The refresh still has to finish for whoever waits on it, even though its answer is
        // thrown away.
        QVERIFY(refresh.wait());
        QVERIFY(!book().holdsPass());
        QCOMPARE(changes.count(), 0);
        // The book now belongs to the store's present owner, not to the one who asked.
        QCOMPARE(book().owner(), f.store->owner());
    }

    void anotherMemberStartsWithAnEmptyBook()
    {
        book().learn(mediaAnswer(R"({"pass":"p1","photos":1})"));
        QVERIFY(book().holdsPass());
        testing::awaitTask(f.store->clearSession());
        QVERIFY(!book().holdsPass());
        // The limits go with the pass: the 1 learned before is replaced by the default of 4.
        QCOMPARE(book().photos(), 4);
    }

    void addressesCarryTheKeyExactly_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("thumbAsked");
        QTest::addColumn<bool>("thumbHeld");
        // Unescaped, "&" and "=" would split this key into further parameters, and "#" would cut
        // off the rest of the address.
        QTest::newRow("key with structure") << QStringLiteral("x&t=z#y") << false << false;
        QTest::newRow("plus and equals") << QStringLiteral("a+b=c") << true << true;
        QTest::newRow("thumb asked, none held") << QStringLiteral("k") << true << false;
    }
    void addressesCarryTheKeyExactly()
    {
        QFETCH(QString, key);
        QFETCH(bool, thumbAsked);
        QFETCH(bool, thumbHeld);
        FeedMedia media;
        media.kind = QStringLiteral("image");
        media.key = key;
        media.thumb = thumbHeld;
        // Without a pass there is no address, not one with an empty t.
        QVERIFY(!book().uri(media));
        book().learn(mediaAnswer(R"({"pass":"pa+ss&1"})"));
        const QUrl address = *book().uri(media, thumbAsked);
        QCOMPARE(address.path(), QStringLiteral("/api/quenzar-feed/media"));
        QCOMPARE(address.host(), QUrl(f.fake.origin()).host());
        const QUrlQuery query(address);
        QList<std::pair<QString, QString>> expected{{QStringLiteral("k"), key}, {QStringLiteral("t"), QStringLiteral("pa+ss&1")}};
        // The thumb parameter needs both: it has to be asked for, and the record must say that a
        // thumbnail exists.
        if (thumbAsked && thumbHeld) {
            expected.append({QStringLiteral("thumb"), QStringLiteral("1")});
        }
        QCOMPARE(query.queryItems(QUrl::FullyDecoded), expected);
    }

    void mediaRecordsNeverFail_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<qint64>("width");
        QTest::addColumn<QString>("length");
        QTest::newRow("photo") << QByteArray(R"({"kind":"image","key":"k","width":1200.9,"height":1000})") << true
                               << qint64(1200) << QString();
        // A numeric key is accepted. The length is cut to whole seconds, so 59,999 ms shows as
        // 0:59 and not 1:00.
        QTest::newRow("video") << QByteArray(R"({"kind":"video","key":12,"durationMs":59999,"thumb":true})") << true
                               << qint64(0) << QStringLiteral("0:59");
        QTest::newRow("half a second") << QByteArray(R"({"kind":"video","key":"v","durationMs":500})") << true
                                       << qint64(0) << QStringLiteral("0:00");
        // Minutes run past the hour: 3,725,999 ms are 3,725 whole seconds, or 62 minutes and 5
        // seconds.
        QTest::newRow("long video") << QByteArray(R"({"kind":"video","key":"v","durationMs":3725999})") << true
                                    << qint64(0) << QStringLiteral("62:05");
        // Numbers beyond the range are held at its ends, so the width becomes the smallest qint64
        // and the record is still accepted.
        QTest::newRow("huge length") << QByteArray(R"({"kind":"video","key":"v","durationMs":1e300,"width":-1e300})")
                                     << true << std::numeric_limits<qint64>::min() << QString();
        QTest::newRow("negative length") << QByteArray(R"({"kind":"video","key":"v","durationMs":-61000})") << true
                                         << qint64(0) << QStringLiteral("0:00");
        QTest::newRow("another kind") << QByteArray(R"({"kind":"voice","key":"k"})") << false << qint64(0) << QString();
        QTest::newRow("no key") << QByteArray(R"({"kind":"image","key":null})") << false << qint64(0) << QString();
        QTest::newRow("not a map") << QByteArray(R"(["image","k"])") << false << qint64(0) << QString();
    }
    void mediaRecordsNeverFail()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, accepted);
        QFETCH(qint64, width);
        QFETCH(QString, length);
        const std::optional<FeedMedia> media = FeedMedia::of(models::decodeJson(json));
        QCOMPARE(media.has_value(), accepted);
        if (media) {
            QCOMPARE(media->width, width);
            // An empty expected length means that the row leaves the length unchecked.
            if (!length.isEmpty()) {
                QCOMPARE(media->length(), length);
            }
        }
    }

    void listsSkipWhatTheyCannotRead()
    {
        // The unknown kind and the bare number are skipped without spoiling their neighbours, so
        // "c" moves up to index 1.
        const QList<FeedMedia> list = FeedMedia::listOf(models::decodeJson(
            R"([{"kind":"image","key":"a"},{"kind":"gif","key":"b"},7,{"kind":"video","key":"c","mime":"video/mp4","bytes":20}])"));
        QCOMPARE(list.size(), 2);
        QCOMPARE(list[1].key, QStringLiteral("c"));
        // A single record that is not in a list gives an empty list, not a list of one.
        QVERIFY(FeedMedia::listOf(models::decodeJson(R"({"kind":"image","key":"a"})")).isEmpty());

        const chat::ChatAttachment video = list[1].attachment();
        QCOMPARE(video.name, QStringLiteral("video.mp4"));
        QCOMPARE(video.mime, QStringLiteral("video/mp4"));
        QCOMPARE(video.bytes, 20);
        // The record names no mime type, yet a photo still gets a usable file name.
        QCOMPARE(list[0].attachment().name, QStringLiteral("photo.jpg"));
    }
};

VELK_TEST_MAIN(FeedMediaBookTest)
#include "test_feed_media_book.moc"
