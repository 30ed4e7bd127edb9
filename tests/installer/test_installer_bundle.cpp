#include "installer/application_identity.h"
#include "installer/application_replacement.h"
#include "installer/code_signature.h"
#include "tests/installer/bundle_fixture.h"
#include "tests/support/test_main.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QtTest>

#include <memory>

using namespace velk;
using namespace velk::installer;

// The bundle of this build, made in a temporary folder by the bundle
// target's own recipe, sealed, and installed by the installer's replacement
// into a temporary Applications folder: it must carry the code it runs.
class TestInstallerBundle : public QObject {
    Q_OBJECT

    std::unique_ptr<testing::BundleFixture> b;
    QString installed;
    QString arch;

    QString program() const { return installed + QLatin1Char('/') + executablePath(arch, QStringLiteral("quenzar-velk")); }
    QString library() const
    {
        return installed + QLatin1Char('/') + libraryFolder(arch) + QStringLiteral("/libQuenzarVelkApp.so");
    }
    // The build folder's own copy of the library.
    static QString builtLibrary() { return qEnvironmentVariable("VELK_BUILD_LIBRARY"); }

    static QString runpathOf(const QString& file)
    {
        QProcess readelf;
        readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), file});
        if (!readelf.waitForFinished(30000) || readelf.exitCode() != 0)
            return QStringLiteral("(readelf failed)");
        const QRegularExpression entry(QStringLiteral(R"(\((?:RUNPATH|RPATH)\)\s+Library r(?:un)?path: \[(.*)\])"));
        const QRegularExpressionMatch match = entry.match(QString::fromUtf8(readelf.readAllStandardOutput()));
        return match.hasMatch() ? match.captured(1) : QString();
    }

    // The program run where it is installed, as a member would: no display,
    // a home of its own, no loader settings of the test's.
    QProcessEnvironment programEnvironment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("LD_LIBRARY_PATH"));
        environment.remove(QStringLiteral("LD_PRELOAD"));
        const QString home = b->dir.filePath(QStringLiteral("home"));
        const QString runtime = b->dir.filePath(QStringLiteral("runtime"));
        QDir().mkpath(home);
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                                 "DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY"})
            environment.remove(QLatin1String(name));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return environment;
    }

    static bool maps(qint64 pid, const QString& file)
    {
        QFile list(QStringLiteral("/proc/%1/maps").arg(pid));
        return list.open(QIODevice::ReadOnly) && QString::fromUtf8(list.readAll()).contains(file);
    }

private Q_SLOTS:
    void initTestCase()
    {
        b = std::make_unique<testing::BundleFixture>();
        QVERIFY(QFileInfo(builtLibrary()).isFile());
        const QString built = b->dir.filePath(QStringLiteral("build/Quenzar Velk.app"));
        QProcess make;
        make.setProcessChannelMode(QProcess::ForwardedChannels);
        make.start(qEnvironmentVariable("VELK_CMAKE"), {QStringLiteral("-DBUNDLE=") + built, QStringLiteral("-P"),
                                                        qEnvironmentVariable("VELK_BUNDLE_RECIPE")});
        QVERIFY(make.waitForFinished(300000));
        QCOMPARE(make.exitCode(), 0);
        signBundle(built, b->keys.secretKey, b->team);

        const QString applications = b->dir.filePath(QStringLiteral("Applications"));
        QVERIFY(QDir().mkpath(applications));
        installed = applications + QStringLiteral("/Quenzar Velk.app");
        const ApplicationIdentity identity(b->trust());
        ApplicationReplacement::stage(built, installed, [&](const QString& bundle) { identity.verifyApplication(bundle); });
        const std::optional<BundleManifest> manifest = CodeSignatures(b->keys.publicKey).sealedManifest(installed);
        QVERIFY(manifest);
        QCOMPARE(manifest->executables.size(), 1);
        arch = manifest->executables.firstKey();
    }

    void theSealListsEveryFileOfOurs()
    {
        const std::optional<BundleManifest> manifest = CodeSignatures(b->keys.publicKey).sealedManifest(installed);
        QVERIFY(manifest);
        QCOMPARE(manifest->files.keys(),
                 (QStringList{infoPath, libraryFolder(arch) + QStringLiteral("/libQuenzarVelkApp.so"),
                              executablePath(arch, QStringLiteral("quenzar-velk"))}));
        QCOMPARE(manifest->files.value(libraryFolder(arch) + QStringLiteral("/libQuenzarVelkApp.so")).sha256,
                 *fileSha256(library()));
    }

    void theProgramLoadsTheLibraryInsideTheBundle()
    {
        // Found next to the program wherever the bundle lies, never in the
        // build folder.
        QCOMPARE(runpathOf(program()), QStringLiteral("$ORIGIN/lib"));
        QCOMPARE(runpathOf(library()), QString());
        // The loader's own listing of what the installed program loads.
        QProcess listing;
        QProcessEnvironment environment = programEnvironment();
        environment.insert(QStringLiteral("LD_TRACE_LOADED_OBJECTS"), QStringLiteral("1"));
        listing.setProcessEnvironment(environment);
        listing.start(program(), {});
        QVERIFY(listing.waitForFinished(30000));
        const QString loaded = QString::fromUtf8(listing.readAllStandardOutput());
        const QRegularExpression entry(QStringLiteral(R"(libQuenzarVelkApp\.so => (.*) \(0x)"));
        const QRegularExpressionMatch match = entry.match(loaded);
        QVERIFY2(match.hasMatch(), qPrintable(loaded));
        QCOMPARE(resolvedPath(match.captured(1)), resolvedPath(library()));
        QVERIFY(!loaded.contains(QFileInfo(builtLibrary()).path()));
    }

    void theLaunchCheckCoversTheLibrary()
    {
        const ApplicationIdentity identity(b->trust());
        const testing::RunningProgram here(program(), {QStringLiteral("--new-instance")}, programEnvironment());
        QTRY_VERIFY_WITH_TIMEOUT(maps(here.pid(), resolvedPath(library())), 30000);
        QVERIFY(identity.processMatchesInstalledCode(here.pid(), installed, productID, b->team));

        // The installed program made to load the build folder's library: the
        // same program file, other code.
        QProcessEnvironment environment = programEnvironment();
        environment.insert(QStringLiteral("LD_LIBRARY_PATH"), QFileInfo(builtLibrary()).path());
        const testing::RunningProgram elsewhere(program(), {QStringLiteral("--new-instance")}, environment);
        QTRY_VERIFY_WITH_TIMEOUT(maps(elsewhere.pid(), resolvedPath(builtLibrary())), 30000);
        QVERIFY(!identity.processMatchesInstalledCode(elsewhere.pid(), installed, productID, b->team));

        // One byte of the installed library changed after sealing (written
        // to a new file put in its place, as an update would, so that the
        // running copy keeps its code): the bundle is refused like a changed
        // program, and so is the copy that runs from it.
        QFile original(library());
        QVERIFY(original.open(QIODevice::ReadOnly));
        QByteArray bytes = original.readAll();
        original.close();
        bytes[bytes.size() / 2] = char(bytes.at(bytes.size() / 2) ^ 1);
        QSaveFile changed(library());
        QVERIFY(changed.open(QIODevice::WriteOnly));
        changed.write(bytes);
        QVERIFY(changed.commit());
        QVERIFY(here.process->state() == QProcess::Running);
        QString refusal;
        try {
            identity.verifyApplication(installed);
        } catch (const InstallFailure& failure) {
            refusal = failure.description();
        }
        QCOMPARE(refusal, signatureSentence);
        QVERIFY(!identity.processMatchesInstalledCode(here.pid(), installed, productID, b->team));
    }
};

VELK_TEST_MAIN(TestInstallerBundle)
#include "test_installer_bundle.moc"
