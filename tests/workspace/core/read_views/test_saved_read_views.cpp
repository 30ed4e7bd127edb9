/*
 * Exercises the store that keeps read views on disk as one gzip file per owner and account: its
 * file names, the JSON inside, the age and size limits, the pruning of files and the clearing of
 * the folder. Expected files are packed and unpacked with zlib directly, so a mistake in the
 * store's own packing cannot hide itself. Each test gets a new support folder, a manual clock and
 * a store from init, and waits for the store's tasks through awaitTask. The clear generation is
 * static and carries over from test to test, so tests read its current value and never assume a
 * number.
 */
#include "workspace/core/read_views/saved_read_views.h"
#include "tests/support/test_main.h"

#include "tests/support/await_task.h"
#include "workspace/core/models/json.h"
#include "workspace/core/platform/clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <zlib.h>

#include <cstring>

using namespace velk;
using namespace velk::workspace;
using velk::testing::awaitTask;

namespace {

constexpr qint64 hourMs = 3'600'000;

// Inflates a gzip file with zlib directly, independently of the code under test.
QByteArray gunzip(const QByteArray& bytes)
{
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    // Adding 16 to MAX_WBITS makes zlib expect a gzip header and trailer instead of its own zlib
    // wrapper.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) {
        return {};
    }
    QByteArray out;
    char buffer[65536];
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    int result = Z_OK;
    // A full output buffer still returns Z_OK, so the loop goes on until the stream ends or
    // inflate reports an error. Input that is cut short ends it as well, because inflate then
    // cannot make progress.
    do {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
    } while (result == Z_OK);
    inflateEnd(&stream);
    // Half-unpacked text is thrown away, so a comparison with the expected text cannot pass on a
    // damaged file.
    return result == Z_STREAM_END ? out : QByteArray();
}

// Level 6 gzip written by zlib directly, for files the test puts in place.
QByteArray gzip(const QByteArray& text)
{
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    deflateInit2(&stream, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the largest size the packed text can take, which lets a single deflate
    // call with Z_FINISH complete; the unused rest is cut off below.
    QByteArray out(qsizetype(deflateBound(&stream, uLong(text.size()))), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.constData()));
    stream.avail_in = uInt(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.truncate(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

QString viewText(const char* json)
{
    // Decoding and encoding again gives the text the project's own encoder writes, which can then
    // be compared character by character.
    return QString::fromUtf8(models::encodeJson(models::decodeJson(QByteArray(json))));
}

// Text that deflate can hardly shrink, from a fixed seed.
QString noise(qsizetype length, quint32 seed)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString text(length, Qt::Uninitialized);
    quint32 state = seed;
    for (qsizetype i = 0; i < length; ++i) {
        // The unsigned state wraps at 32 bits by design. The letter is picked from the top eight
        // bits because the low bits of such a generator repeat after short cycles.
        state = state * 1'664'525u + 1'013'904'223u;
        text[i] = QLatin1Char(alphabet[(state >> 24) % 62]);
    }
    return text;
}

class TestSavedReadViews : public QObject {
    Q_OBJECT

private:
    QTemporaryDir _dir;
    QString _support;
    // Declared before _views and therefore destroyed after it, since the store is constructed with
    // a reference to this clock.
    std::unique_ptr<platform::ManualClock> _clock;
    std::unique_ptr<SavedReadViews> _views;

    QString folder() const { return _support + QStringLiteral("/velk-read-views-v1"); }
    QString fileOf(const QString& owner, const QString& account) const
    {
        return folder() + QLatin1Char('/') + SavedReadViews::_name(owner, account) + QStringLiteral(".gz");
    }
    // Counts back from the manual clock and not from system time, because the store judges ages by
    // the clock it was given.
    QDateTime ago(qint64 ms) const { return QDateTime::fromMSecsSinceEpoch(_clock->nowMillis() - ms); }

    void put(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    void putJson(const QString& owner, const QString& account, const QByteArray& json)
    {
        put(fileOf(owner, account), gzip(json));
    }
    void setModified(const QString& path, const QDateTime& time)
    {
        // ReadWrite keeps the content, where WriteOnly alone would truncate it. The time has to be
        // set after the last write, since writing moves it forward again.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(time, QFileDevice::FileModificationTime));
    }
    SavedReadViewSet read(const QString& owner = QStringLiteral("m1"), const QString& account = QStringLiteral("A"))
    {
        return awaitTask(_views->read(owner, account));
    }
    void write(const ReadViewTexts& views, const QString& owner = QStringLiteral("m1"),
               const QString& account = QStringLiteral("A"))
    {
        // The current generation is passed so that the store accepts the write even after an
        // earlier test has called clear.
        awaitTask(_views->write(owner, account, views, SavedReadViews::clearGeneration()));
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(_dir.isValid());
        _support = _dir.filePath(QStringLiteral("support-%1").arg(QDateTime::currentMSecsSinceEpoch()));
        // Two tests starting in the same millisecond would get the same name, so leftovers are
        // removed. The folder is deliberately not created: some tests check that the store leaves
        // it absent.
        QDir(_support).removeRecursively();
        _clock = std::make_unique<platform::ManualClock>();
        _views = std::make_unique<SavedReadViews>([this] { return _support; }, *_clock);
    }

    void namesAreUnpaddedBase64UrlOfOwnerAndAccount()
    {
        // The encoded bytes are "m1", a line feed and "A". Four bytes give six characters, bTEKQQ,
        // and the two padding signs are dropped.
        QCOMPARE(SavedReadViews::_name(QStringLiteral("m1"), QStringLiteral("A")), QStringLiteral("bTEKQQ"));
        const QString stem = SavedReadViews::_name(QStringLiteral("mémbre/?"), QStringLiteral("acc>1"));
        QVERIFY(!stem.contains(QLatin1Char('=')) && !stem.contains(QLatin1Char('/')) && !stem.contains(QLatin1Char('+')));
        const auto named = SavedReadViews::_named(stem);
        QVERIFY(named);
        QCOMPARE(named->first, QStringLiteral("mémbre/?"));
        QCOMPARE(named->second, QStringLiteral("acc>1"));
    }

    void namesThatDoNotDecode_data()
    {
        QTest::addColumn<QString>("stem");
        // A name needs exactly one line feed between owner and account; with none or with two the
        // split would be missing or ambiguous.
        QTest::newRow("one line, no account") << QString::fromLatin1(QByteArray("m1").toBase64(
            QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        QTest::newRow("two line feeds") << QString::fromLatin1(QByteArray("m1\nA\nB").toBase64(
            QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        QTest::newRow("standard alphabet") << QStringLiteral("bT+KQQ");
        // Five characters leave one over after a group of four, and its 6 bits cannot make a byte.
        QTest::newRow("impossible length") << QStringLiteral("bTEKQ");
        QTest::newRow("not base64") << QStringLiteral("not valid!");
        // The last two characters carry 12 bits for one byte. In bTEKQQ the 4 spare bits are zero;
        // here they are 1100, which no encoder writes, so the name is refused.
        QTest::newRow("bits after the last byte") << QStringLiteral("bTEKQM");
        QTest::newRow("not UTF-8") << QString::fromLatin1(QByteArray("\xff\nA").toBase64(
            QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    }

    void namesThatDoNotDecode()
    {
        QFETCH(QString, stem);
        QVERIFY(!SavedReadViews::_named(stem));
    }

    void holds_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("account");
        QTest::addColumn<bool>("expected");
        QTest::newRow("month history of A") << "history:2024-6:A" << "A" << true;
        // Comparing the end of the key with the account alone would let "A" match a key of "BA".
        // The colon before the account has to be part of the match.
        QTest::newRow("month history of A for BA") << "history:2024-6:A" << "BA" << false;
        QTest::newRow("month history of BA for A") << "history:2024-6:BA" << "A" << false;
        QTest::newRow("all-time history") << "history:all:A" << "A" << true;
        QTest::newRow("review period") << "home:week:2024-06-05:A" << "A" << true;
        QTest::newRow("live key") << "live:A" << "A" << false;
        // This key does end in a colon and the empty account, so the refusal needs a check of its
        // own.
        QTest::newRow("empty account") << "history:2024-6:" << "" << false;
    }

    void holds()
    {
        QFETCH(QString, key);
        QFETCH(QString, account);
        QFETCH(bool, expected);
        QCOMPARE(SavedReadViews::holds(key, account), expected);
    }

    void restrictionKeepsTheSavedFieldsInTheirOrder()
    {
        const Json data = models::decodeJson(
            "{\"zeta\":1,\"behavior\":{\"b\":[1,2.5]},\"trades\":[{\"t\":\"\u00e9\\n\"}],\"month\":\"2026-01\","
            "\"stale\":null}");
        // "zeta" is not a saved field and disappears. The rest follows the order of the saved
        // fields and not that of the input, a null value is kept, and nested values pass through
        // unchanged.
        const Json restricted = restrictSavedView(data);
        QCOMPARE(models::encodeJson(restricted),
                 QByteArray("{\"month\":\"2026-01\",\"trades\":[{\"t\":\"\u00e9\\n\"}],\"stale\":null,"
                            "\"behavior\":{\"b\":[1,2.5]}}"));
        // The text form has to equal the encoded object exactly, since the two are separate ways
        // to the same result.
        QCOMPARE(restrictedSavedViewText(data), QString::fromUtf8(models::encodeJson(restricted)));
        QCOMPARE(restrictedSavedViewText(Json::array()), QStringLiteral("{}"));
        QCOMPARE(savedViewFields().size(), 23);
    }

    void writeStoresOneGzipOfTheJoinedTextWithAtMostThreeViews()
    {
        const QDateTime at1 = QDateTime::fromMSecsSinceEpoch(1'767'220'000'000);
        const QDateTime at2 = QDateTime::fromMSecsSinceEpoch(1'767'210'000'000);
        // Of the five views the live one is not kept, and the last is a fourth that would qualify,
        // beyond the limit of three. The remaining ones stay in the order given; they are not
        // sorted by time.
        write({{QStringLiteral("history:2024-6:A"), at1, viewText("{\"month\":\"2024-06\",\"net\":12.5}")},
               {QStringLiteral("live:A"), at1, viewText("{\"net\":1}")},
               {QStringLiteral("home:week:2024-06-05:A"), at2, viewText("{\"trades\":[],\"stale\":false}")},
               {QStringLiteral("history:all:A"), at2, viewText("{\"complete\":true}")},
               {QStringLiteral("history:2024-5:A"), at2, viewText("{\"complete\":false}")}});

        QCOMPARE(QDir(folder()).entryList(QDir::Files), QStringList{QStringLiteral("bTEKQQ.gz")});
        QFile file(fileOf(QStringLiteral("m1"), QStringLiteral("A")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The two gzip magic bytes, followed by 8 for the deflate method.
        QCOMPARE(bytes.left(3), QByteArray("\x1f\x8b\x08"));
        QCOMPARE(gunzip(bytes),
                 QByteArray("{\"version\":1,\"owner\":\"m1\",\"account\":\"A\",\"views\":["
                            "{\"key\":\"history:2024-6:A\",\"at\":1767220000000,\"data\":{\"month\":\"2024-06\",\"net\":12.5}},"
                            "{\"key\":\"home:week:2024-06-05:A\",\"at\":1767210000000,\"data\":{\"trades\":[],\"stale\":false}},"
                            "{\"key\":\"history:all:A\",\"at\":1767210000000,\"data\":{\"complete\":true}}]}"));
        // The file holds a member's data, so other users of the machine must not be able to read
        // it.
        QVERIFY(file.permissions().testFlag(QFileDevice::ReadOwner));
        QVERIFY(!file.permissions().testFlag(QFileDevice::ReadOther));
    }

    void writtenViewsReadBackRestrictedAndInOrder()
    {
        // "secret" is not a saved field and must be gone after the round trip, while the nested
        // "coach" object comes back whole.
        write({{QStringLiteral("history:2024-6:A"), ago(1000),
                viewText("{\"secret\":\"x\",\"net\":3,\"month\":\"2024-06\",\"coach\":{\"tip\":\"é\"}}")},
               {QStringLiteral("history:all:A"), ago(2000), viewText("{\"complete\":true}")}});
        const SavedReadViewSet set = read();
        QCOMPARE(set.owner, QStringLiteral("m1"));
        QCOMPARE(set.views.size(), 2);
        QCOMPARE(set.views[0].key, QStringLiteral("history:2024-6:A"));
        QCOMPARE(set.views[0].at, ago(1000));
        QCOMPARE(set.views[0].data, models::decodeJson("{\"month\":\"2024-06\",\"net\":3,\"coach\":{\"tip\":\"é\"}}"));
        QCOMPARE(set.views[1].key, QStringLiteral("history:all:A"));
    }

    void viewAges_data()
    {
        QTest::addColumn<qint64>("ageMs");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("just saved") << qint64(0) << true;
        // The limit of 72 h is inclusive: 259,200,000 ms is accepted and one more is not. A time
        // ahead of the clock is refused, even by 1 ms.
        QTest::newRow("exactly 72 h") << 72 * hourMs << true;
        QTest::newRow("72 h and 1 ms") << 72 * hourMs + 1 << false;
        QTest::newRow("1 ms in the future") << qint64(-1) << false;
    }

    void viewAges()
    {
        QFETCH(qint64, ageMs);
        QFETCH(bool, accepted);
        const qint64 at = _clock->nowMillis() - ageMs;
        // The file is put in place by hand, so the outcome depends on how read judges the age and
        // not on anything write does.
        putJson(QStringLiteral("m1"), QStringLiteral("A"),
                QByteArray("{\"version\":1,\"owner\":\"m1\",\"account\":\"A\",\"views\":[{\"key\":\"history:2024-6:A\",\"at\":")
                    + QByteArray::number(at) + ",\"data\":{\"net\":1}}]}");
        QCOMPARE(read().views.size(), accepted ? 1 : 0);
    }

    void unusableFilesGiveEmptyViews_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const auto file = [](const char* json) { return gzip(QByteArray(json)); };
        QTest::newRow("not gzip") << QByteArray("{\"version\":1,\"owner\":\"m1\",\"account\":\"A\",\"views\":[]}");
        // Overwrites bytes from offset 20 on, behind the ten-byte header, so the file still starts
        // like valid gzip and fails later.
        QTest::newRow("damaged gzip") << gzip(QByteArray(400, 'x')).replace(20, 8, "\xff\xff\xff\xff\xff\xff\xff\xff");
        QTest::newRow("cut short") << gzip(QByteArray("{\"version\":1,\"owner\":\"m1\",\"account\":\"A\",\"views\":[]}")).left(30);
        QTest::newRow("not JSON") << file("{\"version\":1,");
        // The times in these rows must lie within the 72 h before the manual clock's starting
        // time. Otherwise the views would be dropped for their age, and a row would pass without
        // testing what its name says.
        const QByteArray good = file("{\"version\":1,\"owner\":\"m1\",\"account\":\"A\",\"views\":["
                                     "{\"key\":\"history:all:A\",\"at\":1767225500000,\"data\":{}}]}");
        // The gzip format allows several members in a row, but a saved file must be exactly one.
        QTest::newRow("second gzip member") << good + file("{}");
        QTest::newRow("garbage after the member") << good + QByteArray("junk");
        QTest::newRow("not an object") << file("[1,2]");
        QTest::newRow("version 2") << file(
            "{\"version\":2,\"owner\":\"m1\",\"account\":\"A\",\"views\":[{\"key\":\"history:all:A\",\"at\":1767225500000,\"data\":{}}]}");
        QTest::newRow("foreign owner") << file(
            "{\"version\":1,\"owner\":\"m2\",\"account\":\"A\",\"views\":[{\"key\":\"history:all:A\",\"at\":1767225500000,\"data\":{}}]}");
        QTest::newRow("other account") << file(
            "{\"version\":1,\"owner\":\"m1\",\"account\":\"B\",\"views\":[{\"key\":\"history:all:A\",\"at\":1767225500000,\"data\":{}}]}");
        // The first view is fine by itself. A time that cannot be a date spoils the whole file,
        // unlike a view that is not an object, which is just passed over.
        QTest::newRow("time beyond range") << file(
            "{\"version\":1,\"owner\":\"m1\",\"account\":\"A\",\"views\":[{\"key\":\"history:all:A\",\"at\":1767225500000,\"data\":{}},"
            "{\"key\":\"history:2024-6:A\",\"at\":9000000000000000000,\"data\":{}}]}");
        QByteArray lying = file("{\"version\":1,\"owner\":\"m1\",\"account\":\"A\",\"views\":[]}");
        // The last four bytes of a gzip file state the unpacked size. Here a tiny file claims
        // about 16 MB, and the claim alone is enough to reject it.
        const quint32 claimed = 16'065'537;
        std::memcpy(lying.data() + lying.size() - 4, &claimed, 4);
        QTest::newRow("trailer above the limit") << lying;
    }

    void unusableFilesGiveEmptyViews()
    {
        QFETCH(QByteArray, bytes);
        put(fileOf(QStringLiteral("m1"), QStringLiteral("A")), bytes);
        const SavedReadViewSet set = read();
        // The set names the owner and account that were asked for, even when the file itself names
        // others.
        QCOMPARE(set.owner, QStringLiteral("m1"));
        QCOMPARE(set.account, QStringLiteral("A"));
        QVERIFY(set.views.isEmpty());
    }

    void readTakesTheFirstThreeObjectViewsThatHold()
    {
        // The 7 is not an object and does not count, so the first three objects are those with net
        // 1, 2 and 3. The live view among them is then dropped, and of the two with the same key
        // the later one stays, although its time is older. Net 4 is cut off before keys are
        // checked, so it does not move up.
        putJson(QStringLiteral("m1"), QStringLiteral("A"),
                "{\"version\":1,\"owner\":\"m1\",\"account\":\"A\",\"views\":[7,"
                "{\"key\":\"history:2024-6:A\",\"at\":1767225500000,\"data\":{\"net\":1}},"
                "{\"key\":\"live:A\",\"at\":1767225500000,\"data\":{\"net\":2}},"
                "{\"key\":\"history:2024-6:A\",\"at\":1767225400000,\"data\":{\"net\":3}},"
                "{\"key\":\"history:all:A\",\"at\":1767225500000,\"data\":{\"net\":4}}]}");
        const SavedReadViewSet set = read();
        QCOMPARE(set.views.size(), 1);
        QCOMPARE(set.views[0].data, models::decodeJson("{\"net\":3}"));
        QCOMPARE(set.views[0].at.toMSecsSinceEpoch(), 1'767'225'400'000);
    }

    void emptyOwnerOrAccountTouchesNothing()
    {
        QVERIFY(read(QString(), QStringLiteral("A")).views.isEmpty());
        write({{QStringLiteral("history:all:A"), ago(0), viewText("{}")}}, QString());
        write({{QStringLiteral("history:all:A"), ago(0), viewText("{}")}}, QStringLiteral("m1"), QString());
        // Retaining accounts in a folder that does not exist must not create it.
        awaitTask(_views->retain(QStringLiteral("m1"), {QStringLiteral("A")}));
        QVERIFY(!QFileInfo::exists(_support));
    }

    void oversizedFileIsNotRead()
    {
        const QString path = fileOf(QStringLiteral("m1"), QStringLiteral("A"));
        put(path, gzip("{\"version\":1,\"owner\":\"m1\",\"account\":\"A\",\"views\":[]}"));
        QFile file(path);
        // Extends the valid file with zeros. A file of this size would go to a worker task if it
        // were unpacked, so a count of 0 shows that it was turned away by its size first.
        QVERIFY(file.resize(16'065'537));
        QVERIFY(read().views.isEmpty());
        QCOMPARE(_views->workerTasks(), 0);
    }

    // The file size decides between unpacking in place and on a worker task.
    void unpackThreshold_data()
    {
        QTest::addColumn<qint64>("fileBytes");
        QTest::addColumn<int>("workerTasks");
        QTest::newRow("20,000 bytes in place") << qint64(20'000) << 0;
        QTest::newRow("20,001 bytes on a worker") << qint64(20'001) << 1;
    }

    void unpackThreshold()
    {
        QFETCH(qint64, fileBytes);
        QFETCH(int, workerTasks);
        const QByteArray head = "{\"version\":1,\"owner\":\"m1\",\"account\":\"A\",\"views\":[{\"key\":\"history:all:A\",\"at\":"
            + QByteArray::number(_clock->nowMillis()) + ",\"data\":{\"warning\":\"";
        // The shortest filler whose file reaches the size, found by halving; deflate
        // grows by about one byte per character here, so a seed or two hits it exactly.
        QByteArray packed;
        for (quint32 seed = 1; seed < 20 && packed.size() != fileBytes; ++seed) {
            const auto pack = [&](qsizetype length) { return gzip(head + noise(length, seed).toLatin1() + "\"}}]}"); };
            qsizetype low = 1;
            // Random letters from a set of 62 take close to 6 bits each, so twice as many
            // characters as bytes always pack to more than the wanted size and the answer lies
            // below this bound.
            qsizetype high = fileBytes * 2;
            while (low < high) {
                const qsizetype middle = (low + high) / 2;
                if (pack(middle).size() < fileBytes) {
                    low = middle + 1;
                } else {
                    high = middle;
                }
            }
            packed = pack(low);
        }
        // Guards the test itself: if no seed gives the exact size, it fails here and not with a
        // misleading task count.
        QCOMPARE(qint64(packed.size()), fileBytes);
        put(fileOf(QStringLiteral("m1"), QStringLiteral("A")), packed);
        QCOMPARE(read().views.size(), 1);
        QCOMPARE(_views->workerTasks(), workerTasks);
    }

    // The length of the file's text decides between packing in place and on a worker task.
    void packThreshold_data()
    {
        QTest::addColumn<qsizetype>("textChars");
        QTest::addColumn<int>("workerTasks");
        QTest::newRow("200,000 characters in place") << qsizetype(200'000) << 0;
        QTest::newRow("200,001 characters on a worker") << qsizetype(200'001) << 1;
    }

    void packThreshold()
    {
        QFETCH(qsizetype, textChars);
        QFETCH(int, workerTasks);
        const QDateTime at = ago(5000);
        const QString head = QStringLiteral("{\"version\":1,\"owner\":\"m1\",\"account\":\"A\",\"views\":[{\"key\":\"history:all:A\",\"at\":")
            + QString::number(at.toMSecsSinceEpoch()) + QStringLiteral(",\"data\":");
        const QString tail = QStringLiteral("}]}");
        // "€" takes three bytes in UTF-8 but one character: the limit counts characters.
        const QString filler = QStringLiteral("€") + noise(textChars - head.size() - tail.size() - 15, 3);
        const QString data = QStringLiteral("{\"warning\":\"") + filler + QStringLiteral("\"}");
        const QString expected = head + data + tail;
        QCOMPARE(expected.size(), textChars);
        write({{QStringLiteral("history:all:A"), at, data}});
        QCOMPARE(_views->workerTasks(), workerTasks);
        QFile file(fileOf(QStringLiteral("m1"), QStringLiteral("A")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(gunzip(file.readAll()), expected.toUtf8());
    }

    void fitting()
    {
        const QDateTime at = ago(0);
        const QString big = QString(12'000'000, QLatin1Char('x'));
        // A view that does not fit is skipped and the search goes on. The first is too long by
        // itself; the second brings the total to 12,000,000; the third would make it 16,000,001;
        // the fifth brings it to exactly 16,000,000. The empty sixth adds nothing and is the third
        // one taken, so the seventh is left out by the count.
        const ReadViewTexts views = {
            {QStringLiteral("history:1:A"), at, big + QLatin1Char('x')}, // above 12,000,000: skipped
            {QStringLiteral("history:2:A"), at, big},
            {QStringLiteral("history:3:A"), at, QString(4'000'001, QLatin1Char('y'))}, // total above 16,000,000
            {QStringLiteral("history:4:B"), at, QStringLiteral("{}")},                // another account
            {QStringLiteral("history:5:A"), at, QString(4'000'000, QLatin1Char('z'))}, // exactly 16,000,000
            {QStringLiteral("history:6:A"), at, QString()},
            {QStringLiteral("history:7:A"), at, QString()}};
        QStringList keys;
        for (const ReadViewText& view : SavedReadViews::fitting(QStringLiteral("A"), views)) {
            keys.append(view.key);
        }
        QCOMPARE(keys, (QStringList{QStringLiteral("history:2:A"), QStringLiteral("history:5:A"),
                                    QStringLiteral("history:6:A")}));
    }

    void aSaveWithoutFittingViewsDeletesTheFile()
    {
        write({{QStringLiteral("history:all:A"), ago(0), viewText("{}")}});
        QVERIFY(QFileInfo::exists(fileOf(QStringLiteral("m1"), QStringLiteral("A"))));
        // A live view is not kept, so nothing remains to be saved and the file of the earlier save
        // has to go instead of staying with old content.
        write({{QStringLiteral("live:A"), ago(0), viewText("{}")}});
        QVERIFY(!QFileInfo::exists(fileOf(QStringLiteral("m1"), QStringLiteral("A"))));
    }

    void writesKeepTheSixNewestFiles()
    {
        // File times come from the file system and not from the manual clock. Setting these a day
        // back makes sure the file written last is the newest.
        const QDateTime base = QDateTime::currentDateTime().addDays(-1);
        for (int i = 0; i < 6; ++i) {
            const QString account = QStringLiteral("acc-%1").arg(i);
            write({{QStringLiteral("history:all:") + account, ago(0), viewText("{}")}}, QStringLiteral("m1"), account);
            // acc-3 is the oldest by modification time, whatever the order of writing.
            setModified(fileOf(QStringLiteral("m1"), account), base.addSecs(i == 3 ? -600 : i * 60));
        }
        QFile::copy(fileOf(QStringLiteral("m1"), QStringLiteral("acc-0")), folder() + QStringLiteral("/left.tmp"));
        // The seventh .gz file goes over the limit of six, and the one with the oldest
        // modification time makes room for it.
        write({{QStringLiteral("history:all:A"), ago(0), viewText("{}")}});

        QStringList gz = QDir(folder()).entryList({QStringLiteral("*.gz")}, QDir::Files);
        QCOMPARE(gz.size(), 6);
        QVERIFY(!QFileInfo::exists(fileOf(QStringLiteral("m1"), QStringLiteral("acc-3"))));
        QVERIFY(QFileInfo::exists(fileOf(QStringLiteral("m1"), QStringLiteral("A"))));
        QVERIFY(QFileInfo::exists(folder() + QStringLiteral("/left.tmp")));
    }

    void retainKeepsOnlyTheOwnersListedAccounts()
    {
        using Pair = std::pair<const char*, const char*>;
        for (const auto& [owner, account] : {Pair{"m1", "A"}, Pair{"m1", "B"}, Pair{"m1", "C"}, Pair{"m2", "A"}}) {
            write({{QStringLiteral("history:all:") + QLatin1String(account), ago(0), viewText("{}")}},
                  QLatin1String(owner), QLatin1String(account));
        }
        // A .gz file whose name does not decode belongs to nobody and is removed as well.
        put(folder() + QStringLiteral("/not valid!.gz"), "x");
        // Decodes to m1 and A as well, but is not the name `read` opens.
        put(folder() + QStringLiteral("/bTEKQM.gz"), "x");
        put(folder() + QStringLiteral("/bTEKQQ.tmp"), "x");
        put(folder() + QStringLiteral("/notes.txt"), "x");
        // A folder with a matching ending must survive, because retain deletes files alone.
        QDir(folder()).mkdir(QStringLiteral("inner.gz"));

        // Removes B, which is not listed, and also the file of m2, although its account A is on
        // the list: the list applies to the owner m1 and files of other owners go.
        awaitTask(_views->retain(QStringLiteral("m1"), {QStringLiteral("A"), QStringLiteral("C")}));

        QStringList left = QDir(folder()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        QStringList expected = {SavedReadViews::_name(QStringLiteral("m1"), QStringLiteral("A")) + QStringLiteral(".gz"),
                                SavedReadViews::_name(QStringLiteral("m1"), QStringLiteral("C")) + QStringLiteral(".gz"),
                                QStringLiteral("bTEKQQ.tmp"), QStringLiteral("inner.gz"), QStringLiteral("notes.txt")};
        expected.sort();
        QCOMPARE(left, expected);
    }

    void clearStopsWritesOfEarlierStores()
    {
        const int before = SavedReadViews::clearGeneration();
        write({{QStringLiteral("history:all:A"), ago(0), viewText("{}")}});
        awaitTask(_views->clear());
        QVERIFY(!QFileInfo::exists(folder()));
        QCOMPARE(SavedReadViews::clearGeneration(), before + 1);

        // A write started before the clear still carries the old generation and must not bring the
        // folder back.
        awaitTask(_views->write(QStringLiteral("m1"), QStringLiteral("A"),
                                {{QStringLiteral("history:all:A"), ago(0), viewText("{}")}}, before));
        QVERIFY(!QFileInfo::exists(folder()));

        awaitTask(_views->write(QStringLiteral("m1"), QStringLiteral("A"),
                                {{QStringLiteral("history:all:A"), ago(0), viewText("{}")}}, before + 1));
        QCOMPARE(read().views.size(), 1);
    }

    void clearWhilePackingLeavesNoFile()
    {
        // 250,000 characters are above the packing limit of 200,000, so the write goes to a worker
        // task and is still under way when control returns here.
        const QString data = QStringLiteral("{\"warning\":\"") + noise(250'000, 9) + QStringLiteral("\"}");
        const ReadViewTexts views = {{QStringLiteral("history:all:A"), ago(0), data}};
        auto outcome = std::make_shared<velk::testing::detail::TaskOutcome<void>>();
        velk::testing::detail::capture(
            _views->write(QStringLiteral("m1"), QStringLiteral("A"), views, SavedReadViews::clearGeneration()), outcome);
        QVERIFY(!outcome->done); // packing on a worker task
        awaitTask(_views->clear());
        // The overtaken write has to finish normally: it drops its packed result without an error
        // and without creating the folder again.
        QVERIFY(QTest::qWaitFor([&] { return outcome->done; }));
        QVERIFY(!outcome->failure);
        QVERIFY(!QFileInfo::exists(folder()));
    }
};

} // namespace

VELK_TEST_GUILESS_MAIN(TestSavedReadViews)
#include "test_saved_read_views.moc"
