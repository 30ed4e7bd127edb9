/*
 * Exercises an on-disk archive of chart history, where each page is a JSON file named after its
 * first candle's time and an index file lists the pages, the gaps between them and whether the
 * history is complete. Tests build replies with generated candles, queue them through add or seed,
 * and then compare what at and before return with the files in the folder. The rig gives each test
 * its own temporary folder. Archive instances are shared per folder, so a test that wants to see
 * what was really stored must forget the instance and open the folder again.
 */
#include "tests/support/await_task.h"
#include "tests/support/test_main.h"
#include "workspace/core/models/json.h"
#include "workspace/core/models/models.h"
#include "workspace/core/native_chart/series/chart_archive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <optional>

using velk::Json;
using velk::testing::awaitTask;
using velk::workspace::ChartArchive;
using velk::workspace::ChartArchiveFull;
using velk::workspace::ChartArchiveGap;
using velk::workspace::ChartError;

namespace {

Json archiveCandle(double time)
{
    // The values leave room on both sides (9 to 12 around 10 and 11), so lowering the high to 1 is
    // enough to make a candle invalid.
    return Json{{"time", time}, {"open", 10.0}, {"high", 12.0}, {"low", 9.0}, {"close", 11.0}, {"volume", 3}};
}

// A reply of one-minute candles at `times`, with an e200 series per candle
// (its value the candle's time) and one other key.
Json archiveReply(const QList<double>& times)
{
    Json candles = Json::array();
    Json e200 = Json::array();
    for (const double time : times) {
        candles.push_back(archiveCandle(time));
        // Because the value equals the candle's time, a series entry that slipped out of line with
        // its candle shows up at once.
        e200.push_back(time);
    }
    return Json{{"timeframe", "M1"}, {"candles", std::move(candles)}, {"e200", std::move(e200)}, {"theme", "dark"}};
}

QList<double> archiveRange(double first, int count, double step = 60)
{
    QList<double> times;
    for (int i = 0; i < count; ++i) {
        times.append(first + step * i);
    }
    return times;
}

// A missing page gives an empty list, the same as a page without candles, so tests that care about
// the difference check the optional itself.
QList<double> archivePageTimes(const std::optional<Json>& page)
{
    QList<double> times;
    if (page) {
        for (const Json& candle : velk::models::objects(*page, "candles")) {
            times.append(*velk::models::number(candle, "time"));
        }
    }
    return times;
}

// Runs the task to its end and gives the error's message, or an empty string when it succeeded. An
// exception that is not a ChartError passes through and fails the test.
QString archiveFailure(QCoro::Task<int> task)
{
    try {
        awaitTask(std::move(task));
    } catch (const ChartError& error) {
        return error.message();
    }
    return QString();
}

// Returns nothing because QVERIFY leaves the function with a plain return on failure. That ends
// this helper, not the calling test, though the failure is still recorded.
void writeArchiveFile(const QString& path, const QByteArray& text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// A file that cannot be opened reads as empty bytes, just like an empty file.
QByteArray readArchiveFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Two equal numbers mean that the name still leads to the same file, and 0 means that stat failed,
// so callers must rule out 0 before comparing.
qulonglong archiveInode(const QString& path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? qulonglong(status.st_ino) : 0;
}

// The permission bits of a file or folder, as in 0600.
int archiveMode(const QString& path)
{
    struct stat status {};
    // The mask removes the file type bits that st_mode also carries. On failure -1 is returned,
    // which no permission value can equal.
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 0777) : -1;
}

// The folder's page files, sorted.
QStringList archivePageFiles(const QString& folder)
{
    // The pattern ends in a wildcard so that leftovers such as 100.json.tmp are listed too, and
    // directories are included for the same reason. The filter on a leading digit then leaves out
    // index.json.
    return QDir(folder).entryList({QStringLiteral("*.json*")}, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                                  QDir::Name)
        .filter(QRegularExpression(QStringLiteral("^\\d")));
}

// One archive folder in a temporary directory, forgotten again at the end so
// that every test starts from the files alone.
class ArchiveRig {
public:
    ArchiveRig() : folder(dir.filePath(QStringLiteral("velk-chart-history/key"))) {}
    // Runs before the members are destroyed, so the instance is forgotten while the temporary
    // directory still exists.
    ~ArchiveRig() { ChartArchive::forget(folder); }

    std::shared_ptr<ChartArchive> open(qint64 limit = ChartArchive::defaultSizeLimit)
    {
        return awaitTask(ChartArchive::acquire(folder, limit));
    }
    // Forgets the instance and opens the folder afresh.
    std::shared_ptr<ChartArchive> reopen()
    {
        // Without this the next acquire would hand back the shared instance with its state in
        // memory, and nothing would be learned about the files. Pointers already held by a test
        // keep the old instance alive.
        ChartArchive::forget(folder);
        return open();
    }
    QString file(const QString& name) const { return QDir(folder).filePath(name); }
    // Reads the file again on every call and returns a new value, so callers see the index as it
    // is on disk at that moment.
    Json index() const { return velk::models::decodeJson(readArchiveFile(file(QStringLiteral("index.json")))); }

    // Must be declared before the folder: members are initialized in this order, and the folder's
    // path is made from this directory.
    QTemporaryDir dir;
    QString folder;
};

// Puts each gap down as two numbers, upper end first: a gap from 720 up to 6,000 becomes 6000,
// 720.
QList<double> archiveGapList(const ChartArchive& archive)
{
    QList<double> flat;
    for (const ChartArchiveGap& gap : archive.gaps()) {
        flat << gap.before << gap.until;
    }
    return flat;
}

class TestChartArchive : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void acquireSharesOneInstancePerFolder()
    {
        ArchiveRig rig;
        const std::shared_ptr<ChartArchive> archive = rig.open();
        // The path climbs out of the folder and back in and ends in a slash, yet must give the
        // same instance. If it did not, two instances would write to one index.
        QCOMPARE(awaitTask(ChartArchive::acquire(rig.folder + QStringLiteral("/../key/"))).get(), archive.get());
        QVERIFY(QFileInfo(rig.folder).isDir());
        QCOMPARE(archiveMode(rig.folder), 0700);
        // The parent did not exist either, so it was created along with the folder and has to be
        // just as private.
        QCOMPARE(archiveMode(QFileInfo(rig.folder).absolutePath()), 0700);
        QVERIFY(!archive->complete());
        QVERIFY(!archive->oldest() && !archive->newest());
        QCOMPARE(archive->bytes(), qint64(0));
    }

    void aFolderThatCannotBeMadeFailsEveryAcquire()
    {
        ArchiveRig rig;
        QVERIFY(QDir().mkpath(QFileInfo(rig.folder).absolutePath()));
        writeArchiveFile(rig.folder, "a file where the folder belongs");
        QVERIFY(velk::testing::failureOf<velk::workspace::ChartStateError>(ChartArchive::acquire(rig.folder)));
        QVERIFY(QFile::remove(rig.folder));
        // The obstacle is gone, but the failure is remembered with the instance, so acquiring
        // again still fails until that instance is forgotten.
        QVERIFY(velk::testing::failureOf<velk::workspace::ChartStateError>(ChartArchive::acquire(rig.folder)));
        // Removing the instance lets the next acquire try again.
        ChartArchive::forget(rig.folder);
        QVERIFY(rig.open());
    }

    // A link planted where the archive folder belongs is refused: the pages
    // never reach the folder it points at.
    void aLinkedArchiveFolderIsRefused()
    {
        ArchiveRig rig;
        QVERIFY(QDir().mkpath(QFileInfo(rig.folder).absolutePath()));
        const QString elsewhere = QFileInfo(rig.folder).absolutePath() + QStringLiteral("/elsewhere");
        QVERIFY(QDir().mkpath(elsewhere));
        // The link leads to a real, writable directory, so a check that follows links would see
        // nothing wrong with it.
        QVERIFY(QFile::link(elsewhere, rig.folder));
        QVERIFY(velk::testing::failureOf<velk::workspace::ChartStateError>(ChartArchive::acquire(rig.folder)));
        QVERIFY(QDir(elsewhere).isEmpty());
    }

    void addsPagesAndReadsThemBack()
    {
        ArchiveRig rig;
        std::shared_ptr<ChartArchive> archive = rig.open();
        // Candles must rise in time: 200 comes after 300 and is dropped, while 400 is still later
        // than 300 and stays. The result counts the stored candles, here 3.
        QCOMPARE(awaitTask(archive->add(archiveReply({100, 300, 200, 400}))), 3);
        QCOMPARE(archive->oldest().value_or(-1), 100.0);
        QCOMPARE(archive->newest().value_or(-1), 400.0);
        const std::optional<Json> page = awaitTask(archive->at(300));
        QCOMPARE(archivePageTimes(page), (QList<double>{100, 300, 400}));
        // The series follow their candles; other keys are kept.
        QCOMPARE(velk::models::field(*page, "e200"), (Json{100.0, 300.0, 400.0}));
        QCOMPARE(velk::models::field(*page, "theme"), Json("dark"));

        const Json entry = rig.index()["pages"][0];
        QCOMPARE(entry["file"], Json("100.json"));
        // The JSON types matter as well as the values: times are written as reals and counts as
        // integers. An entry whose count is a real is refused on opening, as the index table below
        // shows.
        QVERIFY(entry["first"].is_number_float() && entry["count"].is_number_integer());
        QCOMPARE(entry["bytes"].get<qint64>(), QFileInfo(rig.file(QStringLiteral("100.json"))).size());
        QCOMPARE(archive->bytes(), entry["bytes"].get<qint64>());
        QCOMPARE(archiveMode(rig.file(QStringLiteral("100.json"))), 0600);
        QCOMPARE(archiveMode(rig.file(QStringLiteral("index.json"))), 0600);

        // The same reply again stores nothing and rewrites only the index.
        QVERIFY(QFile::remove(rig.file(QStringLiteral("index.json"))));
        QCOMPARE(awaitTask(archive->add(archiveReply({100, 300, 200, 400}))), 0);
        QVERIFY(QFileInfo::exists(rig.file(QStringLiteral("index.json"))));
        QCOMPARE(archivePageFiles(rig.folder), QStringList{QStringLiteral("100.json")});

        // Newest first: only the first candle is kept.
        QCOMPARE(awaitTask(archive->add(archiveReply({900, 800, 700}))), 1);
        QCOMPARE(archivePageTimes(awaitTask(archive->at(900))), QList<double>{900});
    }

    void seriesShorterThanTheCandlesGiveNull()
    {
        ArchiveRig rig;
        std::shared_ptr<ChartArchive> archive = rig.open();
        Json reply = archiveReply({100, 200, 300});
        // One value for three candles: the missing two become null, so positions still match the
        // candles. A value that is no list, such as e69 here, is kept as it is.
        reply["e200"] = Json{1.0};
        reply["rsi"] = Json{4.0, 5.0, 6.0};
        reply["e69"] = "not a list";
        QCOMPARE(awaitTask(archive->add(reply)), 3);
        const std::optional<Json> page = awaitTask(archive->at(100));
        QCOMPARE((*page)["e200"], (Json{1.0, nullptr, nullptr}));
        QCOMPARE((*page)["rsi"], (Json{4.0, 5.0, 6.0}));
        QCOMPARE((*page)["e69"], Json("not a list"));
    }

    void refusesInvalidPages_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("brokenCandle");
        QTest::addColumn<bool>("accepted");
        // The limit includes 10,000 itself; one candle more refuses the whole page and does not
        // cut it.
        QTest::newRow("10,000 candles") << 10'000 << false << true;
        QTest::newRow("10,001 candles") << 10'001 << false << false;
        QTest::newRow("one invalid candle") << 20 << true << false;
    }

    void refusesInvalidPages()
    {
        QFETCH(int, count);
        QFETCH(bool, brokenCandle);
        QFETCH(bool, accepted);
        ArchiveRig rig;
        std::shared_ptr<ChartArchive> archive = rig.open();
        Json reply = archiveReply(archiveRange(60, count));
        if (brokenCandle) {
            // A high of 1 lies below the low of 9. One such candle among 20 refuses the page as a
            // whole, whereas chartBars just skips candles that it cannot read.
            reply["candles"][7]["high"] = 1.0;
        }
        const QString failure = archiveFailure(archive->add(reply));
        if (accepted) {
            QCOMPARE(failure, QString());
            QCOMPARE(archivePageFiles(rig.folder), QStringList{QStringLiteral("60.json")});
            return;
        }
        QCOMPARE(failure, QStringLiteral("The chart history page is invalid."));
        // The refusal comes before anything is written: there is no page, no temporary file and
        // not even an index.
        QVERIFY(QDir(rig.folder).isEmpty());
        QVERIFY(!archive->newest());
    }

    void aFullArchiveWritesNothing()
    {
        ArchiveRig rig;
        // The limit of 2,000 bytes has room for the two small seeded pages but not for the 40
        // candles added later.
        std::shared_ptr<ChartArchive> archive = rig.open(2'000);
        awaitTask(archive->seed(archiveReply(archiveRange(6'000, 3))));
        awaitTask(archive->seed(archiveReply(archiveRange(60'000, 3))));
        const QList<double> gaps = archiveGapList(*archive);
        const qint64 before = archive->bytes();
        // The reply covers 7,000 to 9,340, inside the gap that ends at 60,000, so storing it would
        // have moved that gap. After the refusal the size, the gaps and the files must all be as
        // before.
        QCOMPARE(archiveFailure(archive->add(archiveReply(archiveRange(7'000, 40)), 60'000)),
                 ChartArchiveFull().message());
        QCOMPARE(archive->bytes(), before);
        QCOMPARE(archiveGapList(*archive), gaps);
        QCOMPARE(archivePageFiles(rig.folder).size(), 2);
        QCOMPARE(archivePageTimes(awaitTask(archive->at(6'000))).size(), 3);
    }

    void failedWritesFailOnlyTheirOwnWork_data()
    {
        QTest::addColumn<QString>("blocked");
        // A directory under the page's final name lets the temporary file be written but makes the
        // rename fail. In the second row the directory has the temporary name, so the write cannot
        // even start.
        QTest::newRow("rename over a directory") << "100.json";
        QTest::newRow("temporary file is a directory") << "100.json.tmp";
    }

    void failedWritesFailOnlyTheirOwnWork()
    {
        QFETCH(QString, blocked);
        ArchiveRig rig;
        std::shared_ptr<ChartArchive> archive = rig.open();
        QVERIFY(QDir().mkpath(rig.file(blocked)));
        // Queued together: the failure of the first does not stop the second.
        QCoro::Task<int> failing = archive->add(archiveReply({100, 160}));
        QCoro::Task<int> next = archive->add(archiveReply({500, 560}));
        QCOMPARE(archiveFailure(std::move(failing)), QStringLiteral("The chart history page could not be saved."));
        QCOMPARE(awaitTask(std::move(next)), 2);
        // Asks for a regular file and not for mere existence, because in the second row the
        // blocking directory itself has this name.
        QVERIFY(!QFileInfo(rig.file(QStringLiteral("100.json.tmp"))).isFile());
        // The failed page must not be listed either: the oldest time is 500, not 100.
        QCOMPARE(archive->oldest().value_or(-1), 500.0);
        QCOMPARE(int(rig.index()["pages"].size()), 1);
    }

    void anIndexThatCannotBeReplacedFailsTheWorkAndKeepsThePage()
    {
        ArchiveRig rig;
        std::shared_ptr<ChartArchive> archive = rig.open();
        // A directory in the place of the index makes its replacement fail after the page file has
        // been written.
        QVERIFY(QDir().mkpath(rig.file(QStringLiteral("index.json"))));
        QCOMPARE(archiveFailure(archive->add(archiveReply({100}))),
                 QStringLiteral("The chart history index could not be saved."));
        QVERIFY(QFileInfo(rig.file(QStringLiteral("index.json"))).isDir());
        // The failed attempt has to leave the obstacle untouched and clean up its own temporary
        // file.
        QVERIFY(QDir(rig.file(QStringLiteral("index.json"))).isEmpty());
        QVERIFY(QDir(rig.folder).entryList({QStringLiteral("index.json.*")}, QDir::Files).isEmpty());
        QVERIFY(QDir().rmdir(rig.file(QStringLiteral("index.json"))));
        // Writes the index again, now that the name is free. The page saved earlier is still known
        // in memory, so it enters the index and can be found after reopening.
        awaitTask(archive->finish());
        QCOMPARE(archivePageTimes(awaitTask(rig.reopen()->at(100))), QList<double>{100});
    }

    void theIndexIsReplacedByARename()
    {
        ArchiveRig rig;
        std::shared_ptr<ChartArchive> archive = rig.open();
        awaitTask(archive->add(archiveReply({100})));
        const QString index = rig.file(QStringLiteral("index.json"));
        const qulonglong first = archiveInode(index);
        // Held open, the old file keeps its inode while the new one takes the name.
        QFile held(index);
        QVERIFY(held.open(QIODevice::ReadOnly));
        awaitTask(archive->add(archiveReply({500})));
        QVERIFY(first != 0 && archiveInode(index) != first);
        QCOMPARE(int(velk::models::decodeJson(held.readAll())["pages"].size()), 1);
        QCOMPARE(int(rig.index()["pages"].size()), 2);
    }

    void pagesStartingWithinOneSecondKeepApartNames()
    {
        ArchiveRig rig;
        std::shared_ptr<ChartArchive> archive = rig.open();
        QCOMPARE(awaitTask(archive->add(archiveReply({100.5, 101.5}))), 2);
        // The index does not know this file, so it does not reserve the name. 101.json ends up
        // listed as a page, which means that this text was overwritten.
        writeArchiveFile(rig.file(QStringLiteral("101.json")), "an unlisted file");
        // Starts in the same second as 100.json, so it needs another name. The number in a file
        // name is therefore no reliable start time; the index entry is.
        QCOMPARE(awaitTask(archive->add(archiveReply({100.25}))), 1);
        // Both times lie between 100.5 and 101.5, the span of a stored page, so there is nothing
        // new to store.
        QCOMPARE(awaitTask(archive->add(archiveReply({100.75, 100.9}))), 0);
        QCOMPARE(awaitTask(archive->add(archiveReply({100.0}))), 1);
        std::shared_ptr<ChartArchive> reopened = rig.reopen();
        QCOMPARE(archivePageTimes(awaitTask(reopened->at(100.5))), (QList<double>{100.5, 101.5}));
        QCOMPARE(archivePageTimes(awaitTask(reopened->at(100.25))), QList<double>{100.25});
        QCOMPARE(archivePageTimes(awaitTask(reopened->at(100.0))), QList<double>{100.0});
        QStringList names;
        // Kept in a variable because the loop refers to a part of it; looping over
        // rig.index()["pages"] directly could leave that reference without its owner.
        const Json index = rig.index();
        for (const Json& entry : index["pages"]) {
            names.append(QString::fromStdString(entry["file"].get<std::string>()));
        }
        names.sort();
        QCOMPARE(names, (QStringList{QStringLiteral("100.json"), QStringLiteral("101.json"),
                                     QStringLiteral("102.json")}));
    }

    void findsPagesByTime_data()
    {
        QTest::addColumn<bool>("at");
        // The archive holds 100 to 220 and 1,000 to 1,120. In the last column -1 stands for no
        // page.
        QTest::addColumn<double>("time");
        QTest::addColumn<double>("pageFirst");
        QTest::newRow("at a page's first") << true << 1'000.0 << 1'000.0;
        QTest::newRow("at a page's last") << true << 1'120.0 << 1'000.0;
        QTest::newRow("at inside the older page") << true << 160.0 << 100.0;
        // 500 lies between the two pages, and at does not fall back to a neighbor.
        QTest::newRow("at between pages") << true << 500.0 << -1.0;
        QTest::newRow("before a page's first") << false << 1'000.0 << 100.0;
        // before looks at a page's first time alone and needs it to be strictly smaller. At
        // 1,000.5 it gives the page that starts at 1,000, although that page runs on to 1,120; at
        // exactly 1,000 it gives the older page.
        QTest::newRow("before just after a first") << false << 1'000.5 << 1'000.0;
        QTest::newRow("before the oldest first") << false << 100.0 << -1.0;
    }

    void findsPagesByTime()
    {
        QFETCH(bool, at);
        QFETCH(double, time);
        QFETCH(double, pageFirst);
        ArchiveRig rig;
        std::shared_ptr<ChartArchive> archive = rig.open();
        awaitTask(archive->add(archiveReply(archiveRange(100, 3))));
        awaitTask(archive->add(archiveReply(archiveRange(1'000, 3))));
        const std::optional<Json> page = awaitTask(at ? archive->at(time) : archive->before(time));
        QCOMPARE(page.has_value(), pageFirst >= 0);
        if (page) {
            QCOMPARE(archivePageTimes(page).first(), pageFirst);
        }
    }

    // A damaged page and a deleted one both give an empty result and no error, although the index
    // still lists them.
    void anUnreadablePageReadsAsNothing()
    {
        ArchiveRig rig;
        std::shared_ptr<ChartArchive> archive = rig.open();
        awaitTask(archive->add(archiveReply({100})));
        writeArchiveFile(rig.file(QStringLiteral("100.json")), "{broken");
        QVERIFY(!awaitTask(archive->at(100)));
        QVERIFY(QFile::remove(rig.file(QStringLiteral("100.json"))));
        QVERIFY(!awaitTask(archive->before(200)));
    }

    void gapsFollowTheDownload_data()
    {
        QTest::addColumn<double>("requestedBefore");
        QTest::addColumn<double>("replyStart");
        QTest::addColumn<QList<double>>("gaps");
        // Archived: 600-720 and, after a seed, 6,000-6,120: the gap (6,000, 720).
        QTest::newRow("reply inside the hole") << 6'000.0 << 3'000.0 << QList<double>{3'000, 720};
        QTest::newRow("reply reaching the archive") << 6'000.0 << 600.0 << QList<double>{};
        // The reply covers 60 to 240, all below 720, so it crosses the whole gap and closes it.
        QTest::newRow("reply below the archive") << 6'000.0 << 60.0 << QList<double>{};
        // A reply that gets no further back than the time asked for also closes the gap. Nothing
        // older was delivered, so there is no smaller gap to continue with.
        QTest::newRow("reply no further back") << 6'000.0 << 6'000.0 << QList<double>{};
        QTest::newRow("reply above the gap") << 6'000.0 << 7'000.0 << QList<double>{};
        // No gap ends at 5,000, so the reply belongs to none of them and the gap stays as it was.
        QTest::newRow("another target") << 5'000.0 << 3'000.0 << QList<double>{6'000, 720};
    }

    void gapsFollowTheDownload()
    {
        QFETCH(double, requestedBefore);
        QFETCH(double, replyStart);
        QFETCH(QList<double>, gaps);
        ArchiveRig rig;
        std::shared_ptr<ChartArchive> archive = rig.open();
        awaitTask(archive->seed(archiveReply(archiveRange(600, 3))));
        QVERIFY(archive->gaps().isEmpty());
        // A seed newer than the archive leaves a gap between the last stored candle (720) and its
        // own first (6,000). The first seed made none because there was nothing to connect to.
        awaitTask(archive->seed(archiveReply(archiveRange(6'000, 3))));
        QCOMPARE(archiveGapList(*archive), (QList<double>{6'000, 720}));
        const int written = awaitTask(archive->add(archiveReply(archiveRange(replyStart, 4)), requestedBefore));
        QCOMPARE(archiveGapList(*archive), gaps);
        // Opening the folder afresh shows that the change was written to the index and is not held
        // in memory alone.
        QCOMPARE(archiveGapList(*rig.reopen()), gaps);
        if (requestedBefore == 6'000.0 && replyStart == 60.0) {
            // Only candles after the gap's `until` are stored.
            QCOMPARE(written, 0);
        }
    }

    void finishMarksTheEnd()
    {
        ArchiveRig rig;
        std::shared_ptr<ChartArchive> archive = rig.open();
        awaitTask(archive->seed(archiveReply({600})));
        awaitTask(archive->seed(archiveReply({6'000})));
        awaitTask(archive->seed(archiveReply({60'000})));
        // Three single-candle seeds leave two gaps, listed from the newest down.
        QCOMPARE(archiveGapList(*archive), (QList<double>{60'000, 6'000, 6'000, 600}));
        // Another time than the first gap's: the start is reached, but gaps remain.
        awaitTask(archive->finish(6'000));
        QVERIFY(!archive->complete());
        QCOMPARE(archive->gaps().size(), 2);
        // Names the first gap, which is then closed. The gap from 600 to 6,000 remains, so the
        // archive is still not complete; closing that one too finally makes it so.
        awaitTask(archive->finish(60'000));
        QVERIFY(!archive->complete());
        awaitTask(archive->finish(6'000));
        QVERIFY(archive->complete());
        QVERIFY(rig.reopen()->complete());
        QCOMPARE(rig.index()["complete"], Json(true));
    }

    void finishWaitsForQueuedWork()
    {
        ArchiveRig rig;
        std::shared_ptr<ChartArchive> archive = rig.open();
        // 500 candles make this the slow piece of work, and finish is queued right behind it.
        // Awaiting finish alone must therefore be enough for the page to be in the index.
        QCoro::Task<int> adding = archive->add(archiveReply(archiveRange(100, 500)));
        QCoro::Task<void> finishing = archive->finish();
        QCoro::Task<int> later = archive->add(archiveReply({90'000}));
        awaitTask(std::move(finishing));
        // The index that finish wrote already lists the page queued before it.
        const Json index = rig.index();
        QCOMPARE(index["complete"], Json(true));
        QVERIFY(std::any_of(index["pages"].begin(), index["pages"].end(),
                            [](const Json& entry) { return entry["file"] == "100.json"; }));
        QCOMPARE(awaitTask(std::move(adding)), 500);
        // The later page may or may not have been written when finish returned, so the number of
        // pages is checked only after this one has been awaited.
        QCOMPARE(awaitTask(std::move(later)), 1);
        QCOMPARE(int(rig.index()["pages"].size()), 2);
    }

    void opensWhatTheIndexHolds_data()
    {
        QTest::addColumn<QByteArray>("index");
        QTest::addColumn<QStringList>("pages");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<QList<double>>("gaps");
        // The "note" key means nothing to the archive and is there to show that unknown keys
        // survive when the index is written again.
        const QByteArray pageA = R"({"file":"100.json","first":100.0,"last":160.0,"count":2,"bytes":10,"note":"kept"})";
        const QByteArray pageB = R"({"file":"500.json","first":500.0,"last":560.0,"count":2,"bytes":10})";
        const auto index = [](const QByteArray& pages, const QByteArray& gaps,
                              const QByteArray& format = "1") -> QByteArray {
            return QByteArray(R"({"format":)") + format + R"(,"complete":true,"pages":[)" + pages + R"(],"gaps":[)"
                + gaps + "]}";
        };
        // The index claims to be complete, but a gap remains, so the archive does not count as
        // complete. Pages come out newest first even though the index lists 100.json first.
        QTest::newRow("whole") << index(pageA + "," + pageB, R"({"before":500.0,"until":160.0})")
                               << QStringList{QStringLiteral("500.json"), QStringLiteral("100.json")} << false << QList<double>{500, 160};
        QTest::newRow("complete") << index(pageA, "") << QStringList{QStringLiteral("100.json")} << true << QList<double>{};
        // There is no 900.json on disk, so its entry is dropped. With a page missing, the stored
        // claim of completeness no longer holds.
        QTest::newRow("a page file is gone") << index(pageA + R"(,{"file":"900.json","first":900.0,"last":960.0,"count":1,"bytes":5})", "")
                                             << QStringList{QStringLiteral("100.json")} << false << QList<double>{};
        // Refused in turn: a file name that leads out of the folder, a count of 0, a count written
        // as a real, a start time given as text, and an element that is no map.
        QTest::newRow("bad entries") << index(pageA + R"(,{"file":"../500.json","first":500,"last":560,"count":2,"bytes":1},)"
                                                      R"({"file":"500.json","first":500,"last":560,"count":0,"bytes":1},)"
                                                      R"({"file":"500.json","first":500,"last":560,"count":2.0,"bytes":1},)"
                                                      R"({"file":"500.json","first":"500","last":560,"count":2,"bytes":1},7)",
                                              "")
                                     << QStringList{QStringLiteral("100.json")} << false << QList<double>{};
        // Each page file holds 14 bytes: a count beyond them, or below 0, is no count of it.
        QTest::newRow("counts the page cannot hold")
            << index(pageA + R"(,{"file":"500.json","first":500,"last":560,"count":2,"bytes":-1},)"
                             R"({"file":"500.json","first":500,"last":560,"count":2,"bytes":15},)"
                             R"({"file":"500.json","first":500,"last":560,"count":2,"bytes":18446744073709551615},)"
                             R"({"file":"500.json","first":500,"last":560,"count":2,"bytes":9223372036854775807})",
                     "")
            << QStringList{QStringLiteral("100.json")} << false << QList<double>{};
        // A gap needs numbers on both ends, a lower end above 0 and an upper end beyond it. 160 to
        // 160 is empty, so of the five elements only 50 to 90 is kept.
        QTest::newRow("bad gaps") << index(pageA, R"({"before":160.0,"until":160.0},{"before":100.0,"until":0},)"
                                                  R"({"before":"9","until":1},3,{"before":90.0,"until":50.0})")
                                  << QStringList{QStringLiteral("100.json")} << false << QList<double>{90, 50};
        // An unknown format number discards the entire index, even though its page entry is one
        // that format 1 would accept.
        QTest::newRow("foreign format") << index(pageA, "", "2") << QStringList{} << false << QList<double>{};
        QTest::newRow("damaged") << QByteArray(R"({"format":1,"pages":[)") << QStringList{} << false
                                 << QList<double>{};
        QTest::newRow("not an object") << QByteArray("[1]") << QStringList{} << false << QList<double>{};
    }

    void opensWhatTheIndexHolds()
    {
        QFETCH(QByteArray, index);
        QFETCH(QStringList, pages);
        QFETCH(bool, complete);
        QFETCH(QList<double>, gaps);
        ArchiveRig rig;
        QVERIFY(QDir().mkpath(rig.folder));
        writeArchiveFile(rig.file(QStringLiteral("index.json")), index);
        // Both pages exist in every row, so an entry for them is judged by what it says and not by
        // a missing file.
        writeArchiveFile(rig.file(QStringLiteral("100.json")), R"({"candles":[]})");
        writeArchiveFile(rig.file(QStringLiteral("500.json")), R"({"candles":[]})");
        std::shared_ptr<ChartArchive> archive = rig.open();
        QCOMPARE(archive->complete(), complete);
        QCOMPARE(archiveGapList(*archive), gaps);
        // The total adds up the sizes given in the index, 10 per page, and not the 14 bytes that
        // each file really has.
        QCOMPARE(archive->bytes(), qint64(10 * pages.size()));
        // Entries are written back as they were read.
        awaitTask(archive->finish(1));
        QStringList written;
        const Json stored = rig.index();
        for (const Json& entry : stored["pages"]) {
            written.append(QString::fromStdString(entry["file"].get<std::string>()));
            // The row count of the table includes cases without any page, so the note is checked
            // only where the entry is present.
            if (entry["file"] == "100.json") {
                QCOMPARE(entry["note"], Json("kept"));
            }
        }
        QCOMPARE(written, pages);
    }
};

} // namespace

// As in the other test program, the moc output is included after the class because the class is
// declared in this source file.
VELK_TEST_GUILESS_MAIN(TestChartArchive)
#include "test_chart_archive.moc"
