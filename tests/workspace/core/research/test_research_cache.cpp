/*
 * Tests ResearchCache against a real temporary folder: reports go in and out through awaitTask, or
 * are planted on disk by hand to see what the cache makes of them. A read ends in a hit, a miss
 * (an empty optional) or a failure (a VelkApiError with status 0, caught by failureOf), and much
 * of the code pins down which input leads to which. init() gives each test and data row a fresh
 * folder, so cases share no files. Planted files get their names from ResearchCache::reportKey, so
 * they lie where the cache looks.
 */
#include "tests/support/await_task.h"
#include "tests/support/test_main.h"
#include "workspace/core/research/research_cache.h"
#include "workspace/core/service/velk_api_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <utime.h>

using velk::Json;
using velk::testing::awaitTask;
using velk::testing::failureOf;
using velk::workspace::ResearchCache;
using velk::workspace::VelkApiError;

namespace {

// Has just what write() asks of a result: report is an object and count a number. Varying the
// count gives each report different content.
Json result(int count)
{
    return Json{{"report", Json{{"summary", "ok"}}}, {"count", count}};
}

class TestResearchCache : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _root;
    // The cache holds a copy of the path, not of _root, so the directory exists only while _root
    // does.
    std::unique_ptr<ResearchCache> _cache;

    // The filter wants .json at the very end, so a name such as x.json.a1B2c3 is not listed.
    QStringList reportFiles() const
    {
        return QDir(_cache->folder()).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    }

    // Dates a report back, so that the newest-first order does not hang on
    // the file system's time resolution.
    void age(const QString& market, int secondsAgo)
    {
        const QString path = QDir(_cache->folder())
                                 .filePath(ResearchCache::reportKey(QStringLiteral("m"), market, QStringLiteral("M5"))
                                           + QStringLiteral(".json"));
        const qint64 when = QDateTime::currentSecsSinceEpoch() - secondsAgo;
        struct utimbuf times {when, when};
        // utime() returns 0 on success only, so a report that is missing or already pruned fails
        // here. A failing QCOMPARE leaves just this helper; the calling test runs on, marked as
        // failed.
        QCOMPARE(utime(QFile::encodeName(path).constData(), &times), 0);
    }

private Q_SLOTS:
    // QtTest runs this before each test function and each data row. _root must be set first
    // because the lambda captures its path; replacing it also deletes the directory of the
    // previous case.
    void init()
    {
        _root = std::make_unique<QTemporaryDir>();
        _cache = std::make_unique<ResearchCache>([path = _root->path()] { return path; });
    }

    void writesAndReadsAPrivateReport()
    {
        awaitTask(_cache->write(QStringLiteral("m"), QStringLiteral("XAU_USD"), QStringLiteral("M5"),
                                Json{{"risk", 1}}, result(3)));
        const auto stored = awaitTask(_cache->read(QStringLiteral("m"), QStringLiteral("XAU_USD"), QStringLiteral("M5")));
        QVERIFY(stored);
        QCOMPARE(*stored, Json({{"owner", "m"}, {"market", "XAU_USD"}, {"frame", "M5"}, {"inputs", {{"risk", 1}}},
                                {"result", result(3)}}));
        // Pins the file name for this owner, market and frame. If reportKey changed, reports
        // already on disk would no longer be found.
        QCOMPARE(reportFiles(), QStringList({QStringLiteral("bTpYQVVfVVNEOk01.json")}));
        // The mask keeps the owner, group and other bits and drops Qt's separate bits for the
        // current user (0x0700). The folder must come out as 0x7000 and the report as 0x6000, so
        // one bit for group or others fails the test.
        QCOMPARE(QFileInfo(_cache->folder()).permissions() & 0x7077, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(QFileInfo(QDir(_cache->folder()).filePath(reportFiles().first())).permissions() & 0x7077,
                 QFile::ReadOwner | QFile::WriteOwner);
        // The frame is part of the key: the M5 report does not answer for H1, which is a miss and
        // not a failure.
        QVERIFY(!awaitTask(_cache->read(QStringLiteral("m"), QStringLiteral("XAU_USD"), QStringLiteral("H1"))));
    }

    // Each row breaks one condition and keeps the rest valid, so a row shows that its condition
    // alone stops the write.
    void skipsReportsWithoutOwnerOrResult_data()
    {
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QByteArray>("result");
        QTest::newRow("no owner") << QString() << QByteArray(R"({"report":{},"count":1})");
        QTest::newRow("report not an object") << QStringLiteral("m") << QByteArray(R"({"report":[],"count":1})");
        QTest::newRow("count not a number") << QStringLiteral("m") << QByteArray(R"({"report":{},"count":"1"})");
    }

    void skipsReportsWithoutOwnerOrResult()
    {
        QFETCH(QString, owner);
        // QFETCH finds the column by the variable's name, so the two must match. Here the local
        // also hides the result() helper.
        QFETCH(QByteArray, result);
        awaitTask(_cache->write(owner, QStringLiteral("XAU"), QStringLiteral("M5"), Json::object(),
                                velk::models::decodeJson(result)));
        // A skipped write leaves no trace: not even the folder is made.
        QVERIFY(!QDir(_cache->folder()).exists());
    }

    // Ages run from 100 seconds for market-0 down to 96 for market-4. The fifth write pushes out
    // market-0, the sixth market-1, which leaves market-2 to market-5.
    void keepsTheFourNewestReports()
    {
        for (int i = 0; i < 5; ++i) {
            const QString market = QStringLiteral("market-%1").arg(i);
            awaitTask(_cache->write(QStringLiteral("m"), market, QStringLiteral("M5"), Json::object(), result(i)));
            // Must follow the write, since the file has to exist and writing would set a new time.
            age(market, 100 - i);
        }
        awaitTask(_cache->write(QStringLiteral("m"), QStringLiteral("market-5"), QStringLiteral("M5"), Json::object(),
                                result(5)));
        QCOMPARE(reportFiles().size(), 4);
        QVERIFY(!awaitTask(_cache->read(QStringLiteral("m"), QStringLiteral("market-1"), QStringLiteral("M5"))));
        QVERIFY(awaitTask(_cache->read(QStringLiteral("m"), QStringLiteral("market-2"), QStringLiteral("M5"))));
        QVERIFY(awaitTask(_cache->read(QStringLiteral("m"), QStringLiteral("market-5"), QStringLiteral("M5"))));
    }

    // Stands among the private slots, but QtTest runs only those that return void and take no
    // parameters, so this and writeFile() are not taken for tests.
    QString entryPath(const QString& market, const QString& suffix = QStringLiteral(".json")) const
    {
        return QDir(_cache->folder())
            .filePath(ResearchCache::reportKey(QStringLiteral("m"), market, QStringLiteral("M5")) + suffix);
    }

    // Plants bytes without going through write(), so the folder may not exist yet and is made
    // first. Leaving the function closes the file, which flushes it before the cache reads.
    void writeFile(const QString& path, const QByteArray& bytes)
    {
        QVERIFY(QDir().mkpath(_cache->folder()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    }

    void readsOnlyAValidEntryOfTheAskedReport_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("found");
        // replace() changes the array in place, so the rows below work on copies. The quotes in
        // the patterns matter: "m" with both quotes matches the owner's value but not the start of
        // "market".
        const QByteArray valid = R"({"owner":"m","market":"XAU","frame":"M5","inputs":{},"result":{"count":2.5,"report":{}}})";
        QTest::newRow("valid") << valid << true;
        // The file keeps its M5 name while its text says H1, so the stored fields must be checked
        // against the request as well as the name.
        QTest::newRow("hand-edited frame") << QByteArray(valid).replace(R"("M5")", R"("H1")") << false;
        QTest::newRow("other owner") << QByteArray(valid).replace(R"("m")", R"("n")") << false;
        QTest::newRow("market as number") << QByteArray(valid).replace(R"("XAU")", "1") << false;
        QTest::newRow("count as text") << QByteArray(valid).replace("2.5", R"("2")") << false;
        QTest::newRow("no count") << QByteArray(valid).replace(R"("count":2.5,)", "") << false;
        QTest::newRow("report not an object") << QByteArray(valid).replace(R"("report":{})", R"("report":[])") << false;
        QTest::newRow("not an object") << QByteArray("[1,2]") << false;
    }

    void readsOnlyAValidEntryOfTheAskedReport()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, found);
        writeFile(entryPath(QStringLiteral("XAU")), text);
        const auto entry = awaitTask(_cache->read(QStringLiteral("m"), QStringLiteral("XAU"), QStringLiteral("M5")));
        QCOMPARE(entry.has_value(), found);
        if (found) {
            QCOMPARE(*entry, velk::models::decodeJson(text));
        }
    }

    // Text that cannot be decoded is a failure, unlike well-formed JSON of the wrong shape, which
    // is a miss. An empty file counts as damaged, not as absent.
    void damagedEntriesFail_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("invalid JSON") << QByteArray(R"({"owner":"m",)");
        QTest::newRow("invalid UTF-8") << QByteArray("{\"owner\":\"\xff\"}");
        QTest::newRow("empty file") << QByteArray();
    }

    void damagedEntriesFail()
    {
        QFETCH(QByteArray, text);
        writeFile(entryPath(QStringLiteral("XAU")), text);
        const auto failure = failureOf<VelkApiError>(
            _cache->read(QStringLiteral("m"), QStringLiteral("XAU"), QStringLiteral("M5")));
        QVERIFY(failure);
        QCOMPARE(failure->status(), 0);
    }

    // Without an owner read() gives up before it touches the disk; with one, even a miss leaves
    // the folder behind.
    void readMakesTheFolderExceptWithoutOwner()
    {
        QVERIFY(!awaitTask(_cache->read(QString(), QStringLiteral("XAU"), QStringLiteral("M5"))));
        QVERIFY(!QDir(_cache->folder()).exists());
        QVERIFY(!awaitTask(_cache->read(QStringLiteral("m"), QStringLiteral("XAU"), QStringLiteral("M5"))));
        QVERIFY(QDir(_cache->folder()).exists());
    }

    void sizeIsTestedBeforeReading()
    {
        // Sparse files of zeros: one byte over the limit is never opened, at
        // the limit it is read and found damaged.
        const QString path = entryPath(QStringLiteral("XAU"));
        writeFile(path, QByteArray());
        QVERIFY(QFile::resize(path, ResearchCache::maxReportBytes + 1));
        // A miss proves the size check came first: had the zeros been decoded, the read would have
        // failed, as it does one byte smaller.
        QVERIFY(!awaitTask(_cache->read(QStringLiteral("m"), QStringLiteral("XAU"), QStringLiteral("M5"))));
        QVERIFY(QFile::resize(path, ResearchCache::maxReportBytes));
        QVERIFY(failureOf<VelkApiError>(_cache->read(QStringLiteral("m"), QStringLiteral("XAU"), QStringLiteral("M5"))));
    }

    void strayTemporaryFilesAreNeitherReadNorCounted()
    {
        // The entry is valid for the market asked for, so nothing but the file names keeps it from
        // being found.
        const QByteArray entry = R"({"owner":"m","market":"stray","frame":"M5","inputs":{},"result":{"count":1,"report":{}}})";
        writeFile(entryPath(QStringLiteral("stray"), QStringLiteral(".tmp")), entry);
        writeFile(entryPath(QStringLiteral("stray"), QStringLiteral(".json.a1B2c3")), entry);
        QVERIFY(!awaitTask(_cache->read(QStringLiteral("m"), QStringLiteral("stray"), QStringLiteral("M5"))));
        for (int i = 0; i < 5; ++i) {
            awaitTask(_cache->write(QStringLiteral("m"), QStringLiteral("market-%1").arg(i), QStringLiteral("M5"),
                                    Json::object(), result(i)));
            age(QStringLiteral("market-%1").arg(i), 100 - i);
        }
        // The strays are newer than the aged reports. If they counted towards the four, the fifth
        // write would keep them with market-4 and market-3, and market-1 would be gone.
        QCOMPARE(reportFiles().size(), 4);
        QVERIFY(QFile::exists(entryPath(QStringLiteral("stray"), QStringLiteral(".tmp"))));
        QVERIFY(awaitTask(_cache->read(QStringLiteral("m"), QStringLiteral("market-1"), QStringLiteral("M5"))));
    }

    void clearRemovesTheFolderAndFailuresReachTheCaller()
    {
        awaitTask(_cache->write(QStringLiteral("m"), QStringLiteral("XAU"), QStringLiteral("M5"), Json::object(),
                                result(1)));
        awaitTask(_cache->clear());
        QVERIFY(!QDir(_cache->folder()).exists());
        // Clearing when the folder is already gone must work too.
        awaitTask(_cache->clear());

        // A file where the folder should be.
        QFile blocker(_cache->folder());
        // Opening for writing creates the file, which needs the folder's path to be free, hence
        // the clear() before. write() can then neither make nor use the folder.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const auto failure = failureOf<VelkApiError>(
            _cache->write(QStringLiteral("m"), QStringLiteral("XAU"), QStringLiteral("M5"), Json::object(), result(1)));
        QVERIFY(failure);
        QCOMPARE(failure->status(), 0);
    }
};

} // namespace

// Q_OBJECT in a .cpp file needs the .moc include that follows; without it the class does not link.
VELK_TEST_GUILESS_MAIN(TestResearchCache)
#include "test_research_cache.moc"
