/*
 * Runs the chart archive's folder handling against real temporary directories: the default
 * location, the permissions a prepared root ends up with, the roots it refuses, the names that
 * count as archives, and what pruning removes. Small helpers build folder names, read modes and
 * back-date folders; the tests then call ChartArchive and inspect the disk. Pruning goes by folder
 * modification time and by whether an acquired archive is still alive, so a folder must be aged
 * after the last write into it.
 */
#include "tests/support/await_task.h"
#include "tests/support/test_main.h"
#include "workspace/core/native_chart/series/chart_archive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <utime.h>

#include <memory>

using velk::testing::awaitTask;
using velk::workspace::ChartArchive;

namespace {

QString rootKey(char digit)
{
    // Lower-case hex digits give a valid archive name, while 'A' or 'B' gives one of the right
    // length that is not an archive.
    return QString(64, QLatin1Char(digit));
}

mode_t rootMode(const QString& path)
{
    // lstat reads a link itself instead of its target. The zeroed struct turns a failed call into
    // mode 0, which cannot pass for 0700.
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 0777;
}

// Can be called again on an existing folder, as mkpath succeeds there, to restore an age that a
// later write has changed.
void rootFolderAged(const QString& path, qint64 secondsAgo)
{
    QVERIFY(QDir().mkpath(path));
    const time_t at = time(nullptr) - time_t(secondsAgo);
    utimbuf times{at, at};
    QCOMPARE(::utime(QFile::encodeName(path).constData(), &times), 0);
}

void rootWriteFile(const QString& path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("kept");
}

} // namespace

class TestChartArchiveRoot : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theDefaultRootIsTheUsersCacheFolder()
    {
        // Must come before both lookups, so that the expected path and defaultRoot() resolve to
        // Qt's test location and not the user's real cache.
        QStandardPaths::setTestModeEnabled(true);
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        QCOMPARE(ChartArchive::defaultRoot(), QDir(cache).filePath(QStringLiteral("velk-chart-history")));
    }

    void theRootIsMadePrivateAndAForeignOneRefused()
    {
        QTemporaryDir temp;
        // Missing with its parents: made, the root itself owner-only.
        const QString made = temp.filePath(QStringLiteral("cache/app/velk-chart-history"));
        QVERIFY(ChartArchive::prepareRoot(made));
        QCOMPARE(rootMode(made), mode_t(0700));

        // Our own root left open by an older build is closed again.
        const QString open = temp.filePath(QStringLiteral("open"));
        QVERIFY(QDir().mkpath(open));
        // The mode is set explicitly because what mkpath leaves depends on the umask.
        QVERIFY(::chmod(QFile::encodeName(open).constData(), 0755) == 0);
        QVERIFY(ChartArchive::prepareRoot(open));
        QCOMPARE(rootMode(open), mode_t(0700));

        // A link planted where the root belongs is refused and nothing is made
        // where it points.
        const QString target = temp.filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(target));
        const QString link = temp.filePath(QStringLiteral("linked"));
        QVERIFY(QFile::link(target, link));
        QVERIFY(!ChartArchive::prepareRoot(link));
        QVERIFY(QDir(target).isEmpty());

        // A file in its place and no place at all.
        const QString file = temp.filePath(QStringLiteral("plain"));
        rootWriteFile(file);
        QVERIFY(!ChartArchive::prepareRoot(file));
        QVERIFY(!ChartArchive::prepareRoot(QString()));
    }

    void archiveNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("archive");
        QTest::newRow("key") << rootKey('a') << true;
        QTest::newRow("digits") << QStringLiteral("0123456789abcdef").repeated(4) << true;
        QTest::newRow("upper case") << rootKey('A') << false;
        QTest::newRow("short") << QString(63, QLatin1Char('a')) << false;
        QTest::newRow("long") << QString(65, QLatin1Char('a')) << false;
        // 63 valid characters plus 'g' make the length right, so only the character check can
        // refuse it.
        QTest::newRow("not hex") << QString(63, QLatin1Char('a')) + QLatin1Char('g') << false;
        QTest::newRow("empty") << QString() << false;
    }
    void archiveNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, archive);
        QCOMPARE(ChartArchive::isArchiveName(name), archive);
    }

    void pruningDeletesOnlyUnheldArchiveFoldersBeyondTheNewestOther()
    {
        QTemporaryDir temp;
        const QString root = temp.filePath(QStringLiteral("root"));
        QVERIFY(ChartArchive::prepareRoot(root));
        const QDir dir(root);
        const QString current = rootKey('0');
        // The oldest folder of all, so it survives by being passed as current, not by its age.
        rootFolderAged(dir.filePath(current), 5000);
        rootFolderAged(dir.filePath(rootKey('1')), 100);  // the newest other: kept
        rootFolderAged(dir.filePath(rootKey('2')), 200);  // deleted
        rootFolderAged(dir.filePath(rootKey('3')), 300);  // held by a live page: kept
        // This and the upper-case name below are older than the deleted folder; only their names
        // keep them.
        rootFolderAged(dir.filePath(QStringLiteral("notes")), 900);
        rootFolderAged(dir.filePath(rootKey('B')), 900);

        // What links point at survives, links inside a deleted folder too.
        const QString outside = temp.filePath(QStringLiteral("outside"));
        QVERIFY(QDir().mkpath(outside));
        rootWriteFile(QDir(outside).filePath(QStringLiteral("mine.txt")));
        QVERIFY(QFile::link(outside, dir.filePath(rootKey('4'))));
        QVERIFY(QFile::link(outside, QDir(dir.filePath(rootKey('2'))).filePath(QStringLiteral("inner"))));
        // Adding the link renewed the folder's modification time. Without ageing it again it would
        // rank newer than '1'.
        rootFolderAged(dir.filePath(rootKey('2')), 200);

        std::shared_ptr<ChartArchive> holder = awaitTask(ChartArchive::acquire(dir.filePath(rootKey('3'))));
        // Aged once more, as acquiring may write into the folder; being held must be its only
        // protection.
        rootFolderAged(dir.filePath(rootKey('3')), 300);
        QVERIFY(ChartArchive::held(dir.filePath(rootKey('3'))));

        // Of the others, '1' at 100 seconds is the newest and '3' is held, which leaves '2'.
        QCOMPARE(ChartArchive::prune(root, current), QStringList{rootKey('2')});
        for (const QString& kept : {current, rootKey('1'), rootKey('3'), rootKey('4'), QStringLiteral("notes"), rootKey('B')}) {
            QVERIFY2(QFileInfo(dir.filePath(kept)).exists(), qPrintable(kept));
        }
        QVERIFY(QFileInfo(dir.filePath(rootKey('4'))).isSymLink());
        QVERIFY(QFile::exists(QDir(outside).filePath(QStringLiteral("mine.txt"))));

        // Let go, the held folder goes with the next preparation.
        holder.reset();
        QVERIFY(!ChartArchive::held(dir.filePath(rootKey('3'))));
        // '1' still takes the place of the newest other, so '3' at 300 seconds now goes.
        QCOMPARE(ChartArchive::prune(root, current), QStringList{rootKey('3')});
        QVERIFY(QFileInfo(dir.filePath(rootKey('1'))).isDir());
    }

    void aPrunedFolderOpensAfreshWhenAcquiredAgain()
    {
        QTemporaryDir temp;
        const QDir dir(temp.path());
        const QString gone = dir.filePath(rootKey('c'));
        {
            // The inner scope drops the only reference, so the folder is no longer held when
            // pruning runs.
            std::shared_ptr<ChartArchive> archive = awaitTask(ChartArchive::acquire(gone));
            awaitTask(archive->finish());
            QVERIFY(archive->complete());
        }
        rootFolderAged(gone, 300);
        rootFolderAged(dir.filePath(rootKey('d')), 100);
        // 'd' is newer and takes the one kept place. 'e' has no folder, so the current key need
        // not exist on disk.
        QCOMPARE(ChartArchive::prune(temp.path(), rootKey('e')), QStringList{rootKey('c')});
        std::shared_ptr<ChartArchive> again = awaitTask(ChartArchive::acquire(gone));
        // Completion went with the deleted folder and is not remembered for the path.
        QVERIFY(!again->complete());
        QVERIFY(QFileInfo(gone).isDir());
    }
};

VELK_TEST_GUILESS_MAIN(TestChartArchiveRoot)
#include "test_chart_archive_root.moc"
