/*
 * Checks that makePrivateFolder creates a folder open to its owner alone, accepts an existing one
 * unchanged, and refuses a link or file at the final path. A table row names what to plant in a
 * fresh temporary folder; the test then makes the call, compares the returned error number and
 * looks at what is on disk. A link higher up in the path is followed instead, which has its own
 * test.
 */
#include "workspace/core/platform/private_folder.h"
#include "tests/support/test_main.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

#include <sys/stat.h>

namespace {

// Uses lstat, so a link would report its own mode and not its target's.
mode_t privateFolderMode(const QString& path)
{
    // Zeroed first: if lstat fails, the result is 0, which matches neither mode expected below.
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 0777;
}

} // namespace

class PrivateFolderTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // What stands at the folder's place decides: nothing (made, with its
    // parents, owner-only), a folder (kept as it is), or anything else,
    // a link to a folder included, refused without making anything.
    void thePlaceMustHoldARealFolder_data()
    {
        QTest::addColumn<QString>("planted");
        // 0 means success; other values are errno codes.
        QTest::addColumn<int>("error");
        QTest::newRow("nothing, parents missing too") << "" << 0;
        QTest::newRow("an open folder") << "folder" << 0;
        QTest::newRow("a link to a folder") << "link" << ELOOP;
        QTest::newRow("a dangling link") << "dangling" << ELOOP;
        QTest::newRow("a file") << "file" << ENOTDIR;
    }
    void thePlaceMustHoldARealFolder()
    {
        QFETCH(QString, planted);
        QFETCH(int, error);
        QTemporaryDir temp;
        const QString elsewhere = temp.filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(elsewhere));
        // With nothing planted, the path is three levels deep and none of them exists yet.
        const QString path = temp.filePath(planted.isEmpty() ? QStringLiteral("cache/app/pages") : QStringLiteral("pages"));
        if (planted == u"folder") {
            QVERIFY(QDir().mkpath(path));
            // mkpath is subject to the umask, so the mode is set explicitly; otherwise the 0755
            // check at the end would depend on the environment.
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0755), 0);
        } else if (planted == u"link") {
            QVERIFY(QFile::link(elsewhere, path));
        } else if (planted == u"dangling") {
            QVERIFY(QFile::link(temp.filePath(QStringLiteral("nowhere")), path));
        } else if (planted == u"file") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }

        QCOMPARE(velk::platform::makePrivateFolder(path), error);
        // A folder made through a link would show up here, or as "nowhere" for the dangling one.
        QVERIFY(QDir(elsewhere).isEmpty());
        QVERIFY(!QFileInfo::exists(temp.filePath(QStringLiteral("nowhere"))));
        if (planted.isEmpty()) {
            // Parents must be 0700 as well, not just the last folder.
            for (const char* made : {"cache", "cache/app", "cache/app/pages"}) {
                QCOMPARE(privateFolderMode(temp.filePath(QString::fromLatin1(made))), mode_t(0700));
            }
        } else if (planted == u"folder") {
            QCOMPARE(privateFolderMode(path), mode_t(0755));
        }
    }

    // A folder above the place may be a link (a home or cache folder often
    // is): the folder is made where it leads.
    void aLinkedParentIsFollowed()
    {
        QTemporaryDir temp;
        const QString real = temp.filePath(QStringLiteral("real"));
        QVERIFY(QDir().mkpath(real));
        const QString linked = temp.filePath(QStringLiteral("linked"));
        QVERIFY(QFile::link(real, linked));
        QCOMPARE(velk::platform::makePrivateFolder(linked + QStringLiteral("/pages")), 0);
        QVERIFY(QFileInfo(real + QStringLiteral("/pages")).isDir());
        QCOMPARE(privateFolderMode(real + QStringLiteral("/pages")), mode_t(0700));
    }
};

VELK_TEST_GUILESS_MAIN(PrivateFolderTest)

#include "test_private_folder.moc"
