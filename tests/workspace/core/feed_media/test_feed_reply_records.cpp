/*
 * Checks the records behind media replies: reading a voice note or GIF from JSON, the limits and
 * library settings the service sends, and preparing a file for sending. Most tests are tables over
 * plain functions, with an empty form or filter meaning that nothing is read and an empty failure
 * meaning success. The limits are learnt through the FeedMediaBook of a store and the voice notes
 * are prepared by a task, so these two need more than a call and a comparison.
 */
#include "tests/support/await_task.h"
#include "tests/support/mp4_writer.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/feed_media/feed_reply_media.h"
#include "workspace/core/service/velk_api_error.h"

#include <QtTest>

// The data tables keep their cells as QVariant, so addColumn<Json> and QFETCH(Json, …) need this
// declaration. It has to stand at global scope and before its first use.
Q_DECLARE_METATYPE(velk::Json)

using namespace velk;
using namespace velk::workspace;
using velk::testing::awaitTask;
namespace mp4 = velk::testing::mp4;

// One fixture serves the whole run. Only replyLimits resets it and signs in; the other tests leave
// the store alone.
class FeedReplyRecordsTest : public QObject {
    Q_OBJECT

    testing::StoreFixture f;
    // Passed to each read in this class, so the results do not depend on the hosts the build was
    // configured with.
    const QStringList hosts{QStringLiteral("media.example.net")};

    // Gives the message of a FormatError, or an empty text if the work ends without one, which
    // lets a table hold successes and refusals in one column. Exceptions of other types are not
    // caught here and fail the test.
    static QString formatFailure(const std::function<void()>& work)
    {
        try {
            work();
        } catch (const FormatError& error) {
            return error.message();
        }
        return QString();
    }
    // Writes the six header characters, then width and height as 16-bit numbers with the low byte
    // first, then filler up to `size`. A 4 by 3 picture has the bytes 04 00 03 00 after its
    // header. Below ten bytes there is no filler and the final cut shortens the screen itself: at
    // nine, the high byte of the height is gone.
    static QByteArray gif(const char* header, quint16 width, quint16 height, qsizetype size)
    {
        QByteArray bytes(header, 6);
        bytes += char(width & 0xFF);
        bytes += char(width >> 8);
        bytes += char(height & 0xFF);
        bytes += char(height >> 8);
        bytes += QByteArray(std::max<qsizetype>(size - 10, 0), '\x3b');
        return bytes.left(size);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }

    // The key decides between the two forms of a GIF. A text key that is not empty makes it
    // "stored", even with addresses beside it; with an empty key or a number for a key the
    // addresses are used, and without them nothing is read.
    void readingReplyMedia_data()
    {
        QTest::addColumn<Json>("value");
        QTest::addColumn<QString>("form"); // "", "voice", "stored" or "library"
        const std::string url = "https://media.example.net/g/a.gif";
        const std::string still = "https://media.example.net/g/a.jpg";
        QTest::newRow("voice note") << Json{{"kind", "voice"}, {"key", "v1"}, {"durationMs", 1500}, {"bytes", 900}} << "voice";
        // Half a millisecond does not count as a length, so the note is refused although its key
        // is good.
        QTest::newRow("voice of half a millisecond") << Json{{"kind", "voice"}, {"key", "v1"}, {"durationMs", 0.5}} << "";
        QTest::newRow("voice without a key") << Json{{"kind", "voice"}, {"key", ""}, {"durationMs", 1500}} << "";
        QTest::newRow("voice with a number key") << Json{{"kind", "voice"}, {"key", 12}, {"durationMs", 1500}} << "";
        QTest::newRow("klipy picture") << Json{{"kind", "gif"}, {"key", ""}, {"url", url}, {"preview", still}} << "library";
        QTest::newRow("the same map with a key") << Json{{"kind", "gif"}, {"key", "k1"}, {"url", url}, {"preview", still}} << "stored";
        QTest::newRow("number key, addresses") << Json{{"kind", "gif"}, {"key", 7}, {"url", url}, {"preview", still}} << "library";
        QTest::newRow("number key, no addresses") << Json{{"kind", "gif"}, {"key", 7}} << "";
        // Each address is checked for its own part, `url` as the animation and `preview` as the
        // still. If either one fails, the whole picture is refused: there is no fallback to the
        // other.
        QTest::newRow("jpg as the animation") << Json{{"kind", "gif"}, {"url", still}, {"preview", still}} << "";
        QTest::newRow("foreign preview")
            << Json{{"kind", "gif"}, {"url", url}, {"preview", "https://other.example.net/g/a.jpg"}} << "";
        QTest::newRow("a photo") << Json{{"kind", "image"}, {"key", "k1"}} << "";
        QTest::newRow("a list") << Json::array({Json{{"kind", "voice"}}}) << "";
        QTest::newRow("null") << Json() << "";
    }
    void readingReplyMedia()
    {
        QFETCH(Json, value);
        QFETCH(QString, form);
        const std::optional<FeedReplyMedia> media = FeedReplyMedia::of(value, hosts);
        QCOMPARE(media.has_value(), !form.isEmpty());
        // The refused rows end here, since everything below dereferences the value.
        if (!media) {
            return;
        }
        QCOMPARE(media->voice, form == u"voice");
        QCOMPARE(media->library(), form == u"library");
        QCOMPARE(media->key.isEmpty(), form == u"library");
        if (form == u"voice") {
            // The voice row holds 1,500 ms; 1.5 seconds are rounded up to 2.
            QCOMPARE(media->length(), QStringLiteral("0:02"));
            QCOMPARE(media->bytes, 900);
        }
        // Library pictures are known by their addresses alone. The voice and stored rows take the
        // other branch: they are reached by key, and an address that came along in the JSON is
        // dropped.
        if (form == u"library") {
            QCOMPARE(media->preview, QStringLiteral("https://media.example.net/g/a.jpg"));
            QCOMPARE(media->mime, QString());
        } else {
            QCOMPARE(media->url, QString());
            QCOMPARE(media->stored().key, media->key);
            QCOMPARE(media->stored().kind, QStringLiteral("image"));
        }
    }

    // An odd size never refuses the picture, it is only bent into range: 400.9 is cut to 400, -3
    // becomes 0, and 1e300 becomes the largest qint64. The last needs a check before the
    // conversion, because casting a double that does not fit is undefined in C++. A number given
    // as the mime type is read as its text.
    void sizesAreWholeAndPositive()
    {
        const std::optional<FeedReplyMedia> media = FeedReplyMedia::of(
            Json{{"kind", "gif"}, {"key", "k"}, {"width", 400.9}, {"height", -3}, {"bytes", 1e300}, {"mime", 5}}, hosts);
        QVERIFY(media);
        QCOMPARE(media->width, 400);
        QCOMPARE(media->height, 0);
        QCOMPARE(media->bytes, std::numeric_limits<qint64>::max());
        QCOMPARE(media->mime, QStringLiteral("5"));
    }

    // The length is rounded to whole seconds before it is split into minutes. That is why 59,500
    // ms gives 1:00 and not 0:60, and 119,500 ms gives 2:00. Minutes are not carried into hours,
    // so 3,600,000 ms reads 60:00, and a negative length counts as zero.
    void voiceLengths_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0:00";
        QTest::newRow("2,499") << qint64(2'499) << "0:02";
        QTest::newRow("2,500") << qint64(2'500) << "0:03";
        QTest::newRow("59,499") << qint64(59'499) << "0:59";
        QTest::newRow("59,500") << qint64(59'500) << "1:00";
        QTest::newRow("65,400") << qint64(65'400) << "1:05";
        QTest::newRow("119,500") << qint64(119'500) << "2:00";
        QTest::newRow("an hour") << qint64(3'600'000) << "60:00";
        QTest::newRow("negative") << qint64(-5'000) << "0:00";
    }
    void voiceLengths()
    {
        QFETCH(qint64, ms);
        QTEST(feedVoiceLength(ms), "text");
    }

    // Replies are on only in the row that has both limits as numbers. A limit that is absent or
    // given as text takes its default, 60,000 ms or 4,194,304 bytes, whereas a gifBytes of 0 is a
    // real value and stays 0.
    void replyLimits_data()
    {
        QTest::addColumn<Json>("media");
        QTest::addColumn<bool>("replies");
        QTest::addColumn<qint64>("voiceMs");
        QTest::addColumn<qint64>("gifBytes");
        QTest::newRow("none") << Json::object() << false << qint64(60'000) << qint64(4'194'304);
        QTest::newRow("only gifBytes 0") << Json{{"gifBytes", 0}} << false << qint64(60'000) << qint64(0);
        QTest::newRow("only voiceMs") << Json{{"voiceMs", 30'000}} << false << qint64(30'000) << qint64(4'194'304);
        QTest::newRow("both, truncated") << Json{{"voiceMs", 30'000.7}, {"gifBytes", 1}} << true << qint64(30'000) << qint64(1);
        QTest::newRow("text values") << Json{{"voiceMs", "30000"}, {"gifBytes", 1}} << false << qint64(60'000) << qint64(1);
    }
    void replyLimits()
    {
        QFETCH(Json, media);
        // Each row needs a fresh store, or the limits learnt in the row before would stand in for
        // the defaults expected here.
        f.reset();
        f.signIn();
        FeedMediaBook& book = FeedMediaBook::of(*f.store);
        media["pass"] = "p";
        book.learn(Json{{"media", media}});
        QTEST(FeedReplyLimits::replies(book), "replies");
        QTEST(FeedReplyLimits::voiceMs(book), "voiceMs");
        QTEST(FeedReplyLimits::gifBytes(book), "gifBytes");
        // The rows set only voiceMs, gifBytes and the pass, so the byte limit of voice notes stays
        // at 2 × 1,048,576 and gifs() stays off in all of them.
        QCOMPARE(FeedReplyLimits::voiceBytes(book), 2'097'152);
        QVERIFY(!FeedReplyLimits::gifs(book));
    }

    // Each row changes one thing in a good value, so a refusal has a single cause. An unknown
    // filter is not such a cause: "Medium" with a capital falls back to "high". The source, in
    // contrast, has to match in its exact case.
    void libraries_data()
    {
        QTest::addColumn<Json>("value");
        QTest::addColumn<QString>("filter"); // empty: no library
        const Json good{{"source", "klipy"}, {"key", "abcDEF12_-"}, {"customer", "member-0001"}};
        QTest::newRow("plain") << good << "high";
        Json medium = good;
        medium["filter"] = "medium";
        QTest::newRow("medium filter") << medium << "medium";
        // Reusing `medium` does not alter the row above, because a row copies the value when it is
        // streamed in.
        medium["filter"] = "Medium";
        QTest::newRow("other filter") << medium << "high";
        Json capitals = good;
        capitals["source"] = "KLIPY";
        QTest::newRow("source in capitals") << capitals << "";
        Json shortKey = good;
        shortKey["key"] = "abcdefg";
        QTest::newRow("key of 7") << shortKey << "";
        Json spaced = good;
        spaced["key"] = "abcd efgh";
        QTest::newRow("key with a space") << spaced << "";
        Json numberCustomer = good;
        numberCustomer["customer"] = 123456789;
        QTest::newRow("customer as a number") << numberCustomer << "";
        Json trailing = good;
        // Same trap as with the addresses: an end anchor that also matches before a final line
        // feed could let this key pass.
        trailing["key"] = "abcdefgh\n";
        QTest::newRow("key with a line feed") << trailing << "";
        QTest::newRow("not a map") << Json("klipy") << "";
    }
    void libraries()
    {
        QFETCH(Json, value);
        QFETCH(QString, filter);
        const std::optional<FeedGifLibrary> library = FeedGifLibrary::of(value);
        QCOMPARE(library.has_value(), !filter.isEmpty());
        if (library) {
            QCOMPARE(library->filter, filter);
            QCOMPARE(library->key, QStringLiteral("abcDEF12_-"));
            QCOMPARE(library->customer, QStringLiteral("member-0001"));
        }
    }

    // A pick has two ways to become reply media: directly through media(), and through the JSON
    // that is sent and read again. Both have to agree on addresses and size, or the picture would
    // change between picking it and seeing it in the feed.
    void picksTravelAsKlipyPictures()
    {
        const FeedGifPick pick{QStringLiteral("https://media.example.net/g/a.gif"),
                               QStringLiteral("https://media.example.net/g/a.jpg"),
                               QStringLiteral("https://media.example.net/g/a-sm.webp"), QStringLiteral("Moon"), 480, 270};
        // Only these four fields travel; the smaller webp address and the title stay behind.
        QCOMPARE(pick.json(), (Json{{"url", "https://media.example.net/g/a.gif"},
                                    {"preview", "https://media.example.net/g/a.jpg"}, {"width", 480}, {"height", 270}}));
        Json body = pick.json();
        // json() leaves the kind out, and FeedReplyMedia::of reads nothing without it.
        body["kind"] = "gif";
        const std::optional<FeedReplyMedia> read = FeedReplyMedia::of(body, hosts);
        QVERIFY(read && read->library());
        const FeedReplyMedia media = pick.media();
        QCOMPARE(media.url, read->url);
        QCOMPARE(media.preview, read->preview);
        QCOMPARE(media.width, read->width);
        QCOMPARE(media.height, read->height);
    }

    // The checks run in the order header, size, screen, and the last two rows pin that down:
    // 5,000,000 bytes of noise are called no GIF rather than too large, and a 0 by 0 screen over
    // the limit is called too large. In the messages megabytes are cut, so 1,572,864 bytes (1.5
    // MB) read "1 MB", while 700,000 bytes, 683.6 KB, read "684 KB".
    void gifFiles_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QString>("failure");
        QTest::newRow("GIF87a of width 0") << gif("GIF87a", 0, 10, 40) << qint64(4'194'304) << "Choose a GIF.";
        QTest::newRow("nine bytes") << gif("GIF89a", 1, 1, 9) << qint64(4'194'304) << "Choose a GIF.";
        // The length is given because the bytes hold zeros, at which a plain C string would end.
        QTest::newRow("a PNG") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\0", 12) << qint64(4'194'304) << "Choose a GIF.";
        // The limit itself is still allowed; one byte more is refused.
        QTest::newRow("exactly at the limit") << gif("GIF89a", 4, 3, 3'145'728) << qint64(3'145'728) << "";
        QTest::newRow("a byte over") << gif("GIF89a", 4, 3, 3'145'729) << qint64(3'145'728)
                                     << "This GIF is too large. The limit is 3 MB.";
        QTest::newRow("1.5 MiB limit") << gif("GIF89a", 4, 3, 2'000'000) << qint64(1'572'864)
                                       << "This GIF is too large. The limit is 1 MB.";
        QTest::newRow("limit of 700,000") << gif("GIF89a", 4, 3, 700'001) << qint64(700'000)
                                          << "This GIF is too large. The limit is 684 KB.";
        QTest::newRow("header before size") << QByteArray(5'000'000, 'x') << qint64(4'194'304) << "Choose a GIF.";
        QTest::newRow("size before the screen") << gif("GIF89a", 0, 0, 5'000) << qint64(4'000)
                                                << "This GIF is too large. The limit is 4 KB.";
    }
    void gifFiles()
    {
        QFETCH(QByteArray, file);
        QFETCH(qint64, limit);
        QFETCH(QString, failure);
        chat::ChatOutgoing out;
        QCOMPARE(formatFailure([&] { out = prepareFeedGif(file, limit); }), failure);
        if (failure.isEmpty()) {
            // The size is read from the screen in the header, here 4 by 3, and the bytes go out
            // untouched, so an animation keeps all its frames.
            QCOMPARE(out.kind, QStringLiteral("image"));
            QCOMPARE(out.name, QStringLiteral("reply.gif"));
            QCOMPARE(out.mime, QStringLiteral("image/gif"));
            QCOMPARE(out.bytes, file);
            QCOMPARE(out.width, std::optional<int>(4));
            QCOMPARE(out.height, std::optional<int>(3));
            QVERIFY(!out.durationMs && !out.thumbnail);
        }
    }

    void voiceNotes_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<qint64>("recorded");
        QTest::addColumn<qint64>("byteLimit");
        QTest::addColumn<qint64>("sent"); // 0: refused
        QTest::addColumn<QString>("failure");
        // The text "phone" in the track's user data is a marker: voiceNotes looks for it
        // afterwards to see that such metadata does not leave the device.
        const QByteArray audio = mp4::trak(mp4::tkhd(0, 0, 0) + mp4::box("udta", "phone"));
        const QByteArray long45 = mp4::box("moov", mp4::mvhd(0, 1000, 45'000) + audio) + mp4::box("mdat", "aac");
        // Without a movie header the file does not tell its length, which leaves only the
        // recorder's value.
        const QByteArray timeless = mp4::box("moov", audio) + mp4::box("mdat", "aac");
        // The file says 45,000 units at 1,000 a second, which is 45 seconds, and the recorder says
        // 44. Both are above the 30,000 ms that voiceNotes passes as the limit, so 30,000 is what
        // gets sent.
        QTest::newRow("held to the limit") << long45 << qint64(44'000) << qint64(2'097'152) << qint64(30'000) << "";
        const QByteArray short20 = mp4::box("moov", mp4::mvhd(0, 1000, 20'000) + audio) + mp4::box("mdat", "aac");
        QTest::newRow("the file's duration wins") << short20 << qint64(19'000) << qint64(2'097'152) << qint64(20'000) << "";
        QTest::newRow("the recorder's duration") << timeless << qint64(12'345) << qint64(2'097'152) << qint64(12'345) << "";
        QTest::newRow("no duration at all") << timeless << qint64(0) << qint64(2'097'152) << qint64(0)
                                            << "This voice note could not be prepared.";
        QTest::newRow("not an MP4") << QByteArray("noise") << qint64(5'000) << qint64(2'097'152) << qint64(0)
                                    << "This voice note could not be prepared.";
        QTest::newRow("over the bytes") << long45 << qint64(44'000) << qint64(10) << qint64(0)
                                        << "This voice note is too large to send.";
    }
    void voiceNotes()
    {
        QFETCH(QByteArray, file);
        QFETCH(qint64, recorded);
        QFETCH(qint64, byteLimit);
        QFETCH(qint64, sent);
        QFETCH(QString, failure);
        chat::ChatOutgoing note;
        note.kind = QStringLiteral("voice");
        note.name = QStringLiteral("voice-message.m4a");
        note.bytes = file;
        // A 0 in the table stands for a recorder that gave no duration, so the field is left
        // unset.
        if (recorded > 0) {
            note.durationMs = recorded;
        }
        // Preparing runs as a task; the outcome collects its value or its exception, and neither
        // may be read before `done` is set.
        const auto outcome = testing::started(prepareFeedVoice(note, byteLimit, 30'000));
        QTRY_VERIFY(outcome->done);
        if (!failure.isEmpty()) {
            // The task's exception was kept as a pointer and is raised again here, so that
            // formatFailure can read its message.
            QCOMPARE(formatFailure([&] { std::rethrow_exception(outcome->failure); }), failure);
            return;
        }
        QVERIFY(!outcome->failure);
        const chat::ChatOutgoing& voice = *outcome->value;
        QCOMPARE(voice.kind, QStringLiteral("voice"));
        QCOMPARE(voice.name, QStringLiteral("voice-note.m4a"));
        QCOMPARE(voice.mime, QStringLiteral("audio/mp4"));
        QCOMPARE(voice.durationMs, std::optional<qint64>(sent));
        // The size is the same and yet the marker is gone: the metadata is overwritten in place
        // and not cut out, so nothing behind it in the file moves.
        QCOMPARE(voice.bytes.size(), file.size());
        QVERIFY(!voice.bytes.contains("phone"));
    }
};

VELK_TEST_MAIN(FeedReplyRecordsTest)
#include "test_feed_reply_records.moc"
