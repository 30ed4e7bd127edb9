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

Json result(int count)
{
    return Json{{"report", Json{{"summary", "ok"}}}, {"count", count}};
}

class TestResearchCache : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _root;
    std::unique_ptr<ResearchCache> _cache;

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
        QCOMPARE(utime(QFile::encodeName(path).constData(), &times), 0);
    }

private Q_SLOTS:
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
        QCOMPARE(reportFiles(), QStringList({QStringLiteral("bTpYQVVfVVNEOk01.json")}));
        QCOMPARE(QFileInfo(_cache->folder()).permissions() & 0x7077, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(QFileInfo(QDir(_cache->folder()).filePath(reportFiles().first())).permissions() & 0x7077,
                 QFile::ReadOwner | QFile::WriteOwner);
        QVERIFY(!awaitTask(_cache->read(QStringLiteral("m"), QStringLiteral("XAU_USD"), QStringLiteral("H1"))));
    }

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
        QFETCH(QByteArray, result);
        awaitTask(_cache->write(owner, QStringLiteral("XAU"), QStringLiteral("M5"), Json::object(),
                                velk::models::decodeJson(result)));
        QVERIFY(!QDir(_cache->folder()).exists());
    }

    void keepsTheFourNewestReports()
    {
        for (int i = 0; i < 5; ++i) {
            const QString market = QStringLiteral("market-%1").arg(i);
            awaitTask(_cache->write(QStringLiteral("m"), market, QStringLiteral("M5"), Json::object(), result(i)));
            age(market, 100 - i);
        }
        awaitTask(_cache->write(QStringLiteral("m"), QStringLiteral("market-5"), QStringLiteral("M5"), Json::object(),
                                result(5)));
        QCOMPARE(reportFiles().size(), 4);
        QVERIFY(!awaitTask(_cache->read(QStringLiteral("m"), QStringLiteral("market-1"), QStringLiteral("M5"))));
        QVERIFY(awaitTask(_cache->read(QStringLiteral("m"), QStringLiteral("market-2"), QStringLiteral("M5"))));
        QVERIFY(awaitTask(_cache->read(QStringLiteral("m"), QStringLiteral("market-5"), QStringLiteral("M5"))));
    }

    void clearRemovesTheFolderAndFailuresReachTheCaller()
    {
        awaitTask(_cache->write(QStringLiteral("m"), QStringLiteral("XAU"), QStringLiteral("M5"), Json::object(),
                                result(1)));
        awaitTask(_cache->clear());
        QVERIFY(!QDir(_cache->folder()).exists());
        awaitTask(_cache->clear());

        // A file where the folder should be.
        QFile blocker(_cache->folder());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const auto failure = failureOf<VelkApiError>(
            _cache->write(QStringLiteral("m"), QStringLiteral("XAU"), QStringLiteral("M5"), Json::object(), result(1)));
        QVERIFY(failure);
        QCOMPARE(failure->status(), 0);
    }
};

} // namespace

VELK_TEST_GUILESS_MAIN(TestResearchCache)
#include "test_research_cache.moc"
