/*
 * Checks the small functions that read feed posts, format them for display and build feed
 * requests. The readers take loosely typed JSON and must turn a wrong type into an empty or zero
 * result. The formatters are compared with exact texts, with time and locale fixed by the test.
 * Request bodies are compared as encoded bytes, and the last test changes a post list in place by
 * patching and appending.
 */
#include "tests/support/test_main.h"
#include "workspace/core/feed/feed_post_record.h"
#include "workspace/core/feed/feed_requests.h"
#include "workspace/core/feed/feed_text.h"
#include "workspace/core/models/icon_points.h"
#include "workspace/core/platform/clock.h"

#include <QTimeZone>
#include <QtTest>

#include <limits>

using namespace velk;
using namespace velk::workspace;

// Needed for the Json columns of the data tables, which Qt Test holds in a QVariant.
Q_DECLARE_METATYPE(velk::Json)

class FeedReadersTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void counts_data()
    {
        QTest::addColumn<Json>("value");
        QTest::addColumn<qint64>("count");
        // Fractions are cut towards zero, so -3.7 gives -3 and not -4.
        QTest::newRow("-3.7") << Json(-3.7) << qint64(-3);
        QTest::newRow("12.9") << Json(12.9) << qint64(12);
        // Text is not parsed: "7" counts as zero, just like a boolean or null.
        QTest::newRow("text 7") << Json("7") << qint64(0);
        QTest::newRow("true") << Json(true) << qint64(0);
        QTest::newRow("null") << Json() << qint64(0);
        // Converting a double this large straight to qint64 is undefined in C++, so the reader
        // must clamp to the limits of the type first.
        QTest::newRow("1e300") << Json(1e300) << std::numeric_limits<qint64>::max();
        QTest::newRow("-1e300") << Json(-1e300) << std::numeric_limits<qint64>::min();
    }
    void counts()
    {
        QFETCH(Json, value);
        QFETCH(qint64, count);
        QCOMPARE(feedCount(Json{{"likeCount", value}}, "likeCount"), count);
    }

    void texts_data()
    {
        QTest::addColumn<Json>("value");
        QTest::addColumn<QString>("text");
        // The "text" column is for feedText, which also writes numbers out; the "string" column is
        // for the author id and avatar readers, which accept strings alone. That is why 0.5 gives
        // "0.5" in one and nothing in the other.
        QTest::addColumn<QString>("string");
        QTest::newRow("0.5") << Json(0.5) << QStringLiteral("0.5") << QString();
        QTest::newRow("3") << Json(3) << QStringLiteral("3") << QString();
        QTest::newRow("empty text") << Json("") << QString() << QString();
        QTest::newRow("text") << Json(" hi ") << QStringLiteral(" hi ") << QStringLiteral(" hi ");
        QTest::newRow("false") << Json(false) << QString() << QString();
        QTest::newRow("true") << Json(true) << QString() << QString();
        QTest::newRow("map") << Json::object() << QString() << QString();
    }
    void texts()
    {
        QFETCH(Json, value);
        QFETCH(QString, text);
        QFETCH(QString, string);
        // One value goes under three keys, so each row tests all three readers on the same input.
        const Json post{{"title", value}, {"authorId", value}, {"authorAvatar", value}};
        QCOMPARE(feedText(post, "title"), text);
        QCOMPARE(feedText(post, "missing"), QString());
        QCOMPARE(feedAuthorId(post), string);
        QCOMPARE(feedAvatarWord(post), string);
    }

    void authorPhotoAndBadge_data()
    {
        QTest::addColumn<Json>("photo");
        QTest::addColumn<QString>("shown");
        QTest::newRow("creator media") << Json("/api/creators/media/a1.jpg") << QStringLiteral("/api/creators/media/a1.jpg");
        // The prefix must match including its last slash, and it must stand at the very start,
        // which rules out the full URL below.
        QTest::newRow("without the final slash") << Json("/api/creators/media") << QString();
        QTest::newRow("another path") << Json("/api/chat/media/a1.jpg") << QString();
        QTest::newRow("another host") << Json("https://example.com/api/creators/media/a1.jpg") << QString();
        QTest::newRow("a number") << Json(5) << QString();
    }
    void authorPhotoAndBadge()
    {
        QFETCH(Json, photo);
        QFETCH(QString, shown);
        QCOMPARE(feedPhoto(Json{{"authorPhoto", photo}}), shown);
        // The badge is matched by exact case, and a value that is no map has no owner badge. These
        // checks do not depend on the row.
        QVERIFY(feedOwner(Json{{"authorBadge", "owner"}}));
        QVERIFY(!feedOwner(Json{{"authorBadge", "Owner"}}));
        QVERIFY(!feedOwner(Json::array()));
    }

    void topicStyles_data()
    {
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QString>("label");
        QTest::addColumn<quint32>("argb");
        QTest::addColumn<uint>("icon");
        QTest::newRow("idea") << "idea" << "Trade idea" << quint32(0xFF2864ED) << uint(0xE1C2);
        QTest::newRow("journal") << "journal" << "Trade journal" << quint32(0xFF1495A0) << uint(0xE596);
        QTest::newRow("question") << "question" << "Question" << quint32(0xFFBF8A39) << uint(0xE082);
        // Topics are matched by exact case, so "IDEA" gets the same fallback style as an empty
        // topic.
        QTest::newRow("IDEA") << "IDEA" << "Post" << quint32(0xFF8157C8) << uint(0xE116);
        QTest::newRow("empty") << "" << "Post" << quint32(0xFF8157C8) << uint(0xE116);
    }
    void topicStyles()
    {
        QFETCH(QString, topic);
        QFETCH(QString, label);
        QFETCH(quint32, argb);
        QFETCH(uint, icon);
        const FeedTopicStyle style = feedTopicStyle(topic);
        QCOMPARE(style.label, label);
        QCOMPARE(style.argb, argb);
        // The cast gives both sides the same type, which QCOMPARE requires.
        QCOMPARE(uint(style.icon), icon);
    }

    void ages_data()
    {
        QTest::addColumn<qint64>("ago");
        QTest::addColumn<QString>("text");
        constexpr qint64 hour = 3'600'000;
        // Ages are rounded down to the largest full unit: 59,999 ms is still "now" and 90 s is
        // "1m". A post dated in the future also reads "now".
        QTest::newRow("59,999 ms") << qint64(59'999) << "now";
        QTest::newRow("in the future") << qint64(-5'000) << "now";
        QTest::newRow("90 s") << qint64(90'000) << "1m";
        QTest::newRow("59 min 59 s") << hour - 1'000 << "59m";
        QTest::newRow("one hour") << hour << "1h";
        QTest::newRow("25 hours") << 25 * hour << "1d";
        // The last age given in days; from seven full days on the date is shown instead.
        QTest::newRow("6 days 23 hours") << 6 * 24 * hour + 23 * hour << "6d";
        // 2026-03-04 18:30 UTC is already 5 March in broker time.
        QTest::newRow("7 days, after 17:00 UTC") << 7 * 24 * hour << "5 Mar";
    }
    void ages()
    {
        QFETCH(qint64, ago);
        QFETCH(QString, text);
        const qint64 then = QDateTime(QDate(2026, 3, 4), QTime(18, 30), QTimeZone::utc()).toMSecsSinceEpoch();
        // The post's time stays fixed and the clock is moved, so the calendar date in the last row
        // does not depend on the day of the run.
        const platform::ManualClock clock(then + ago);
        // The machine's language must not change the month's name.
        const QLocale machine;
        QLocale::setDefault(QLocale(QLocale::German));
        QCOMPARE(feedAgo(then, clock), text);
        QLocale::setDefault(machine);
        // A time of zero means there is none, so no age is shown.
        QCOMPARE(feedAgo(0, clock), QString());
    }

    void initials_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initials");
        // Two initials at most, taken from the first two words.
        QTest::newRow("three words") << "Mary Jo Smith" << "MJ";
        QTest::newRow("lower case, extra blanks") << "  mary   jo  " << "MJ";
        QTest::newRow("no-break space") << QStringLiteral("ana\u00A0lee") << "AL";
        // An alias of this form takes the first two characters of its code instead, because the
        // word "trader" would give many members the same first letter.
        QTest::newRow("alias") << "trader 00FF12" << "00";
        // Lower-case hex is not recognised as an alias, so the usual rule applies: T from the
        // first word and 0 from the second.
        QTest::newRow("alias in lower case") << "trader 00ff12" << "T0";
        // Full-width digits count as digits in Unicode, but not for the alias form, so this name
        // too is read as two plain words.
        QTest::newRow("alias of full-width digits") << QStringLiteral("trader \uFF10\uFF10FF12") << QStringLiteral("T\uFF10");
        QTest::newRow("one word") << "zoe" << "ZO";
        QTest::newRow("one letter") << "x" << "X";
        QTest::newRow("blank") << "   " << "";
        QTest::newRow("empty") << "" << "";
        // A letter and its combining accent are one visible character made of two code points;
        // cutting by QChar would lose the accent.
        QTest::newRow("combining accent") << QStringLiteral("e\u0301mile zola") << QStringLiteral("E\u0301Z");
        QTest::newRow("combining accent, one word") << QStringLiteral("e\u0301va") << QStringLiteral("E\u0301V");
        // A flag is two regional indicators, each a surrogate pair, so four QChars have to stay
        // together as one initial.
        QTest::newRow("leading flag") << QStringLiteral("\U0001F1F9\U0001F1ED somchai") << QStringLiteral("\U0001F1F9\U0001F1EDS");
        QTest::newRow("leading flag, one word") << QStringLiteral("\U0001F1F9\U0001F1EDabc") << QStringLiteral("\U0001F1F9\U0001F1EDA");
    }
    void initials()
    {
        QFETCH(QString, name);
        QFETCH(QString, initials);
        QCOMPARE(feedInitials(name), initials);
    }

    void pageQueries()
    {
        const Query symbol = feedSymbolQuery(QStringLiteral("EURUSD"));
        // A cursor is added just when an older page is asked for and the cursor is not empty;
        // otherwise the query stays as it was.
        QCOMPARE(feedPageQuery(symbol, false, QStringLiteral("c1")), symbol);
        QCOMPARE(feedPageQuery(symbol, true, QString()), symbol);
        Query older = symbol;
        older.insert(QStringLiteral("before"), QStringLiteral("c1"));
        QCOMPARE(feedPageQuery(symbol, true, QStringLiteral("c1")), older);
        QCOMPARE(feedTimelineQuery(), Query());
        // Flags that are set travel as the text "1"; the call without arguments above yields an
        // empty query.
        QCOMPARE(feedTimelineQuery(QStringLiteral("idea"), true, true),
                 (Query{{QStringLiteral("topic"), QStringLiteral("idea")},
                        {QStringLiteral("mine"), QStringLiteral("1")},
                        {QStringLiteral("following"), QStringLiteral("1")}}));
    }

    void writeBodies_data()
    {
        QTest::addColumn<Json>("body");
        QTest::addColumn<QByteArray>("sent");
        const QString post = QStringLiteral("p1");
        QTest::newRow("like") << feedLikeBody(post, true) << QByteArray(R"({"action":"like","postId":"p1","liked":true})");
        QTest::newRow("vote") << feedVoteBody(post, QStringLiteral("bear"), QStringLiteral("bull"))
                              << QByteArray(R"({"action":"vote","postId":"p1","side":"bear"})");
        // Choosing the side already held writes an explicit null, so the key stays in the body.
        QTest::newRow("vote again withdraws") << feedVoteBody(post, QStringLiteral("bull"), QStringLiteral("bull"))
                                              << QByteArray(R"({"action":"vote","postId":"p1","side":null})");
        QTest::newRow("repost") << feedRepostBody(post, false)
                                << QByteArray(R"({"action":"repost","postId":"p1","reposted":false})");
        QTest::newRow("report of a reply") << feedReportBody(post, QStringLiteral("c1"), QStringLiteral("spam"))
                                           << QByteArray(R"({"action":"report","postId":"p1","commentId":"c1","reason":"spam"})");
        // Here the absent reply id leaves the whole key out, unlike the null side of a withdrawn
        // vote.
        QTest::newRow("report of a post") << feedReportBody(post, std::nullopt, QStringLiteral("spam"))
                                          << QByteArray(R"({"action":"report","postId":"p1","reason":"spam"})");
        QTest::newRow("delete") << feedDeleteBody(post) << QByteArray(R"({"action":"delete","postId":"p1"})");
        QTest::newRow("block from a reply") << feedBlockBody(post, QStringLiteral("c1"))
                                            << QByteArray(R"({"action":"block","postId":"p1","commentId":"c1"})");
        QTest::newRow("unblock") << feedUnblockBody(QStringLiteral("b1")) << QByteArray(R"({"action":"unblock","blockId":"b1"})");
    }
    void writeBodies()
    {
        QFETCH(Json, body);
        QFETCH(QByteArray, sent);
        // Comparing bytes also fixes the order of the keys and the spelling of the values.
        QCOMPARE(models::encodeJson(body), sent);
    }

    void patchAndAppend()
    {
        models::JsonList posts{Json{{"id", "a"}, {"likeCount", 1}, {"body", "x"}}, Json{{"id", "b"}}};
        // An unknown id returns false, and the list stays unchanged.
        QVERIFY(!feedPatch(posts, QStringLiteral("z"), Json{{"likeCount", 9}}));
        QVERIFY(feedPatch(posts, QStringLiteral("a"), Json{{"likeCount", 2}, {"liked", true}}));
        // The patch merges: likeCount is replaced in its old place, body is kept and the new key
        // liked goes to the end.
        QCOMPARE(models::encodeJson(posts[0]), QByteArray(R"({"id":"a","likeCount":2,"body":"x","liked":true})"));
        // Posts whose id is already in the list are skipped, also when the repeat is within the
        // page. The old "b" stays without a body and the first "c" wins, so the list ends as a, b,
        // c.
        feedAppendPage(posts, {Json{{"id", "b"}, {"body", "new"}}, Json{{"id", "c"}}, Json{{"id", "c"}, {"body", "again"}}});
        QCOMPARE(posts.size(), std::size_t(3));
        QCOMPARE(models::encodeJson(posts[1]), QByteArray(R"({"id":"b"})"));
        QCOMPARE(models::encodeJson(posts[2]), QByteArray(R"({"id":"c"})"));
    }
};

VELK_TEST_GUILESS_MAIN(FeedReadersTest)
#include "test_feed_readers.moc"
