/*
 * Runs the staged replacement of an installed bundle against real files in a temporary folder and
 * checks what lies on disk after success, refusal, failure and rollback. A fresh signed bundle is
 * the source for each test; a test that needs a previous installation makes one at the destination
 * before calling stage(). The bundles pass through a validator that records their names and
 * through file operations that can be told to throw. Folder listings and byte-for-byte snapshots
 * taken before and after then show which bundle is in place and whether a hidden copy remains.
 */
#include "installer/application_identity.h"
#include "installer/application_replacement.h"
#include "tests/installer/bundle_fixture.h"
#include "tests/support/test_main.h"

#include <QDirIterator>
#include <QSet>
#include <QtTest>

#include <cstring>
#include <memory>

using namespace velk;
using namespace velk::installer;

namespace {

// The default operations, with chosen ones failing.
class FaultyFiles final : public PosixFileOps {
public:
    // Names of the operations that throw: "copy", "move", "trash" or "exchange". The check comes
    // before the real operation, so an injected failure leaves the disk as it was at that moment.
    QSet<QString> failing;
    bool writable = true;

    // With the flag set, the real permission check still decides; clearing it makes every folder
    // count as read-only without changing modes on disk.
    bool isWritable(const QString& folder) override { return writable && PosixFileOps::isWritable(folder); }
    void copy(const QString& from, const QString& to) override
    {
        check(QStringLiteral("copy"));
        PosixFileOps::copy(from, to);
    }
    void move(const QString& from, const QString& to) override
    {
        check(QStringLiteral("move"));
        PosixFileOps::move(from, to);
    }
    void trash(const QString& path) override
    {
        check(QStringLiteral("trash"));
        PosixFileOps::trash(path);
    }

protected:
    bool exchange(const QString& a, const QString& b) override
    {
        check(QStringLiteral("exchange"));
        return PosixFileOps::exchange(a, b);
    }

private:
    void check(const QString& operation) const
    {
        if (failing.contains(operation))
            throw FileError(QStringLiteral("Injected failure of ") + operation);
    }
};

// Every file below a folder with its bytes, to prove it unchanged.
QMap<QString, QByteArray> snapshot(const QString& root)
{
    // Keys are paths relative to the root, so bundles in different places can be compared:
    // "/t/a.app/Contents/Info.json" under "/t/a.app" becomes "/Contents/Info.json". Modes and
    // empty folders are not part of the result, and a root that does not exist gives an empty map.
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        files.insert(path.mid(root.size()), file.readAll());
    }
    return files;
}

// Hidden names are included because the staging copy and the backup start with a dot; without them
// a leftover would go unnoticed. The names come sorted, so tests can compare whole lists.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

// The members are shared by all tests and set up again by init() before each one, data rows
// included. A replacement goes on using `files` after stage() returns, so a fault added later
// still reaches its finish().
class TestApplicationReplacement : public QObject {
    Q_OBJECT

    std::unique_ptr<testing::BundleFixture> b;
    std::unique_ptr<QTemporaryDir> data;
    FaultyFiles files;
    QString applications;
    QString destination;
    QString source;
    // File names of the bundles in the order they were checked, including one that was then
    // refused.
    QStringList validated;

    // Builds the check that stage() runs on each bundle. A bundle whose name starts with
    // `refusing` is turned down whatever its contents; the others must pass the real identity
    // check against the fixture's keys. The empty case is tested apart because every name starts
    // with an empty string. `refusing` is captured by value since the lambda outlives the
    // argument.
    ApplicationReplacement::Validate validator(const QString& refusing = {})
    {
        return [this, refusing](const QString& bundle) {
            validated << QFileInfo(bundle).fileName();
            if (!refusing.isEmpty() && QFileInfo(bundle).fileName().startsWith(refusing))
                throw InstallFailure::invalid(signatureSentence);
            ApplicationIdentity(b->trust()).verifyApplication(bundle);
        };
    }

    // Files sent to the Trash land under XDG_DATA_HOME, which init() points at this folder.
    QString trashed() const { return data->filePath(QStringLiteral("Trash/files")); }

private Q_SLOTS:
    void init()
    {
        b = std::make_unique<testing::BundleFixture>();
        // The Trash of the test, never the member's.
        data = std::make_unique<QTemporaryDir>();
        qputenv("XDG_DATA_HOME", data->path().toUtf8());
        // Drops the faults the previous test injected.
        files = FaultyFiles();
        validated.clear();
        applications = b->dir.filePath(QStringLiteral("Applications"));
        QDir().mkpath(applications);
        // Only the path is set here. Nothing is installed until a test calls make() on it, which
        // is what separates a first install from a replacement.
        destination = applications + QStringLiteral("/Quenzar Velk.app");
        testing::BundleOptions next;
        // Makes the carried program differ from one built with default options: its bytes end in
        // "x86_64new" instead of "x86_64". Without this a snapshot could not tell the new bundle
        // from the previous one.
        next.extraBytes = "new";
        source = b->make(QStringLiteral("carried/Quenzar Velk.app"), next);
    }

    void firstInstallMovesIntoPlaceAndRollbackRemovesIt()
    {
        const ApplicationReplacement replacement =
            ApplicationReplacement::stage(source, destination, files, validator());
        // Nothing was there to keep, so there is no backup and rollback() has only the new bundle
        // to remove.
        QVERIFY(!replacement.backup);
        QCOMPARE(entries(applications), QStringList{QStringLiteral("Quenzar Velk.app")});
        // The source is still whole after staging, so it was copied and not moved away.
        QCOMPARE(snapshot(destination), snapshot(source));
        replacement.rollback();
        QVERIFY(entries(applications).isEmpty());
    }

    void replacingKeepsAHiddenBackupUntilFinished()
    {
        b->make(destination);
        // Taken before stage(), since afterwards these bytes live under the backup's name.
        const QMap<QString, QByteArray> previous = snapshot(destination);
        const ApplicationReplacement replacement =
            ApplicationReplacement::stage(source, destination, files, validator());
        QVERIFY(replacement.backup);
        const QString backup = QFileInfo(*replacement.backup).fileName();
        QVERIFY(backup.startsWith(QStringLiteral(".Quenzar-Velk-previous-")));
        // The UUID: 36 upper-case characters between the prefix and ".app".
        const QString uuid = backup.mid(23, 36);
        QCOMPARE(uuid, uuid.toUpper());
        // mid() returns fewer characters when the name is too short, so the length needs its own
        // check. The prefix takes 23 characters, which is where the UUID starts.
        QCOMPARE(uuid.size(), 36);
        // The dot sorts before "Q", so the backup comes first.
        QCOMPARE(entries(applications), (QStringList{backup, QStringLiteral("Quenzar Velk.app")}));
        QCOMPARE(snapshot(destination), snapshot(source));
        QCOMPARE(snapshot(*replacement.backup), previous);
        // The source, the installed copy, the staging copy and the result.
        QCOMPARE(validated.size(), 4);
        // Index 2 is the third check, the staging copy. It carries the same UUID as the backup,
        // which ties both hidden names to one run.
        QVERIFY(validated.at(2).startsWith(QStringLiteral(".Quenzar-Velk-install-") + uuid));

        replacement.finish();
        QCOMPARE(entries(applications), QStringList{QStringLiteral("Quenzar Velk.app")});
        // finish() moves the backup to the Trash under its own name and does not delete it.
        QCOMPARE(entries(trashed()), QStringList{backup});
    }

    void rollbackPutsThePreviousBundleBack()
    {
        b->make(destination);
        const QMap<QString, QByteArray> previous = snapshot(destination);
        const ApplicationReplacement replacement =
            ApplicationReplacement::stage(source, destination, files, validator());
        replacement.rollback();
        QCOMPARE(entries(applications), QStringList{QStringLiteral("Quenzar Velk.app")});
        QCOMPARE(snapshot(destination), previous);
    }

    void refusalsLeaveTheInstalledBundleAlone_data()
    {
        // `fault` selects what the test breaks, and `error` is the exact description that stage()
        // must throw.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("error");
        QTest::newRow("not writable") << QStringLiteral("writable") << ApplicationReplacement::notWritableSentence;
        QTest::newRow("destination through a link") << QStringLiteral("link") << ApplicationReplacement::notWritableSentence;
        QTest::newRow("carried copy refused") << QStringLiteral("source") << signatureSentence;
        QTest::newRow("installed copy refused") << QStringLiteral("installed") << signatureSentence;
        QTest::newRow("staged copy refused") << QStringLiteral("staged") << signatureSentence;
        QTest::newRow("copy fails") << QStringLiteral("copy") << QStringLiteral("Injected failure of copy");
        QTest::newRow("exchange fails") << QStringLiteral("exchange") << QStringLiteral("Injected failure of exchange");
    }
    void refusalsLeaveTheInstalledBundleAlone()
    {
        QFETCH(QString, fault);
        QFETCH(QString, error);
        b->make(destination);
        QString target = destination;
        // The linked path leads to the same installed bundle, so only the way to it differs. The
        // later comparisons still use the real path.
        if (fault == QLatin1String("link")) {
            QVERIFY(QFile::link(applications, b->dir.filePath(QStringLiteral("Apps"))));
            target = b->dir.filePath(QStringLiteral("Apps/Quenzar Velk.app"));
        }
        files.writable = fault != QLatin1String("writable");
        if (fault == QLatin1String("copy") || fault == QLatin1String("exchange"))
            files.failing.insert(fault);
        // A file added after sealing is not covered by the signature, which is enough for the
        // check to refuse the bundle.
        if (fault == QLatin1String("installed"))
            testing::BundleFixture::writeFile(destination + QStringLiteral("/Contents/Resources/extra.txt"), "x");
        if (fault == QLatin1String("source"))
            testing::BundleFixture::writeFile(source + QStringLiteral("/Contents/Resources/extra.txt"), "x");
        // Taken after the tampering above, so the added file must survive the refusal too.
        const QMap<QString, QByteArray> before = snapshot(destination);
        QString caught;
        // Refusals arrive as InstallFailure and failed file operations as FileError. If stage()
        // throws neither, `caught` stays empty and the comparison below fails.
        try {
            ApplicationReplacement::stage(source, target, files,
                                          validator(fault == QLatin1String("staged") ? QStringLiteral(".Quenzar-Velk-install-")
                                                                                      : QString()));
        } catch (const InstallFailure& failure) {
            caught = failure.description();
        } catch (const FileError& failure) {
            caught = failure.description();
        }
        QCOMPARE(caught, error);
        QCOMPARE(snapshot(destination), before);
        // No staging copy or backup may remain beside the installed bundle.
        QCOMPARE(entries(applications), QStringList{QStringLiteral("Quenzar Velk.app")});
        // The folder is judged before any bundle is checked.
        if (error == ApplicationReplacement::notWritableSentence)
            QVERIFY(validated.isEmpty());
    }

    void aFailedFinalCheckRollsBack()
    {
        b->make(destination);
        const QMap<QString, QByteArray> previous = snapshot(destination);
        int checks = 0;
        QString caught;
        try {
            // By the fourth check the new bundle has already taken the destination. As stage()
            // throws, the caller gets no replacement to roll back, so stage() has to restore the
            // previous bundle itself.
            ApplicationReplacement::stage(source, destination, files, [&](const QString&) {
                // The fourth check is of the bundle now in place.
                if (++checks == 4)
                    throw InstallFailure::invalid(identitySentence);
            });
        } catch (const InstallFailure& failure) {
            caught = failure.description();
        }
        QCOMPARE(caught, identitySentence);
        QCOMPARE(snapshot(destination), previous);
        QCOMPARE(entries(applications), QStringList{QStringLiteral("Quenzar Velk.app")});
    }

    void leftoversOfAnInterruptedRunAreLeftAlone()
    {
        b->make(destination);
        const QString stale = QStringLiteral("00000000-0000-0000-0000-000000000000");
        b->make(applications + QLatin1Char('/') + ApplicationReplacement::stagingName(stale));
        b->make(applications + QLatin1Char('/') + ApplicationReplacement::backupName(stale));
        const ApplicationReplacement replacement =
            ApplicationReplacement::stage(source, destination, files, validator());
        QVERIFY(!replacement.backup->contains(stale));
        // Two stale bundles, the new backup and the installed bundle make four; this run's own
        // staging name is gone.
        QCOMPARE(entries(applications).size(), 4);
        QVERIFY(entries(applications).contains(ApplicationReplacement::stagingName(stale)));
        QVERIFY(entries(applications).contains(ApplicationReplacement::backupName(stale)));
    }

    void rollbackWithoutItsBackupSaysSo()
    {
        b->make(destination);
        const ApplicationReplacement replacement =
            ApplicationReplacement::stage(source, destination, files, validator());
        // Takes the backup away behind the replacement's back, leaving rollback() nothing to
        // restore.
        QVERIFY(QDir(*replacement.backup).removeRecursively());
        QString caught;
        try {
            replacement.rollback();
        } catch (const InstallFailure& failure) {
            caught = failure.description();
        }
        QCOMPARE(caught, ApplicationReplacement::backupMissingSentence);
        // The new bundle stays in place, so a failed rollback does not leave the member without a
        // program.
        QCOMPARE(snapshot(destination), snapshot(source));
    }

    void finishFailureCarriesItsDescription()
    {
        b->make(destination);
        const ApplicationReplacement replacement =
            ApplicationReplacement::stage(source, destination, files, validator());
        // Added only after staging, so that finish() is the step that fails.
        files.failing.insert(QStringLiteral("trash"));
        QVERIFY_THROWS_EXCEPTION(FileError, replacement.finish());
        // The previous bundle is still there when it could not be moved to the Trash.
        QVERIFY(QFileInfo::exists(*replacement.backup));
    }

    void theDefaultOperationsCarryTheSystemsDescription()
    {
        PosixFileOps ops;
        try {
            ops.move(b->dir.filePath(QStringLiteral("nothing")), b->dir.filePath(QStringLiteral("else")));
            QFAIL("moved nothing");
        } catch (const FileError& failure) {
            // The description ends with the system's own text for a missing file, whatever comes
            // before it.
            QVERIFY(failure.description().endsWith(QString::fromLocal8Bit(std::strerror(ENOENT))));
        }
        // A copy keeps modes and links, and refuses an existing target.
        const QString copy = b->dir.filePath(QStringLiteral("copy.app"));
        // The target is relative, so the link leads to the notes.txt of whichever bundle holds it.
        QVERIFY(QFile::link(QStringLiteral("notes.txt"), source + QStringLiteral("/Contents/Resources/link.txt")));
        ops.copy(source, copy);
        QCOMPARE(snapshot(copy), snapshot(source));
        // symLinkTarget() gives an absolute path, so the expected one is the source's with its
        // root replaced by the copy's. A link still leading into the source would fail here.
        QCOMPARE(QFileInfo(copy + QStringLiteral("/Contents/Resources/link.txt")).symLinkTarget(),
                 QFileInfo(source + QStringLiteral("/Contents/Resources/notes.txt")).absoluteFilePath().replace(source, copy));
        const QString slice = QStringLiteral("/Contents/Linux/x86_64/quenzar-velk");
        // The fixture gives this file execute permission, which a copy of the bytes alone would
        // lose.
        QCOMPARE(QFileInfo(copy + slice).permissions(), QFileInfo(source + slice).permissions());
        QVERIFY_THROWS_EXCEPTION(FileError, ops.copy(source, copy));
        // Removal does not follow a link out of the tree.
        QVERIFY(QFile::link(source, copy + QStringLiteral("/Contents/out")));
        ops.remove(copy);
        QVERIFY(!QFileInfo::exists(copy));
        // The link led to the source bundle; removing the copy must take the link itself and leave
        // what it points to.
        QVERIFY(QFileInfo::exists(source + QStringLiteral("/Contents/Info.json")));
    }
};

VELK_TEST_MAIN(TestApplicationReplacement)
#include "test_application_replacement.moc"
