/*
 * Checks how a bundle or a running process is proved to be the genuine application: by identifier
 * and build, by a seal over files, modes and links, and by the hashes of the installed programs.
 * Most tests have the fixture build and sign a bundle, spoil one thing before or after the
 * signing, and compare the sentence that the proof gives. What is placed before the signing is
 * covered by the seal, what comes later is not, so the order of steps decides which fault is
 * tested. The last test starts real programs and swaps the bundle beneath them.
 */
#include "installer/application_identity.h"
#include "installer/code_signature.h"
#include "tests/installer/bundle_fixture.h"
#include "tests/support/test_main.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QtTest>

#include <memory>

using namespace velk;
using namespace velk::installer;
using velk::testing::BundleOptions;

namespace {

// Turns both outcomes into text so that one comparison covers them. An exception of another type
// is not caught and fails the test.
QString failureOf(const ApplicationIdentity& identity, const QString& bundle)
{
    try {
        identity.verifyApplication(bundle);
    } catch (const InstallFailure& failure) {
        return failure.description();
    }
    return QStringLiteral("accepted");
}

// A file under a name of any bytes, which QFile cannot name.
void writeRawName(const QByteArray& path, const QByteArray& bytes, mode_t mode)
{
    // O_EXCL refuses a name that is already there, so the helper cannot overwrite a sealed file by
    // mistake.
    const int file = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, mode);
    QVERIFY(file >= 0);
    QCOMPARE(::write(file, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
    ::close(file);
    // The umask may have taken bits away when the file was created. Modes are part of what is
    // checked, so the exact one is set again.
    QCOMPARE(::chmod(path.constData(), mode), 0);
}

QString slicePath(const QString& bundle, const QString& arch = QStringLiteral("x86_64"))
{
    return bundle + QLatin1Char('/') + executablePath(arch, QStringLiteral("quenzar-velk"));
}

} // namespace

class TestInstallerProofs : public QObject {
    Q_OBJECT

    std::unique_ptr<testing::BundleFixture> b;

    QString standIn() const { return qEnvironmentVariable("VELK_INSTALLER_STANDIN"); }

private Q_SLOTS:
    // A new fixture for each test, so a changed team or a spoiled bundle does not carry over.
    void init() { b = std::make_unique<testing::BundleFixture>(); }

    void requirementTexts()
    {
        QCOMPARE(requirementText(QStringLiteral("com.example.other"), QStringLiteral("QV12345678")),
                 QStringLiteral("anchor apple generic and identifier \"com.example.other\" and certificate "
                                "leaf[subject.OU] = \"QV12345678\""));
        BundleOptions both;
        // Listed with x86_64 first, while the requirement checked below names the arm64 hash
        // first: its text does not follow the order of the options.
        both.architectures = {QStringLiteral("x86_64"), QStringLiteral("arm64")};
        const QString bundle = b->make(QStringLiteral("Quenzar Velk.app"), both);
        const ApplicationIdentity identity(b->trust());
        const std::optional<CodeRequirement> requirement =
            identity.installedCodeRequirement(bundle, productID, b->team);
        QVERIFY(requirement);
        // In this requirement a cdhash is the SHA-256 of the whole program file, one for each
        // architecture.
        const QByteArray arm = *fileSha256(slicePath(bundle, QStringLiteral("arm64")));
        const QByteArray intel = *fileSha256(slicePath(bundle));
        QVERIFY(requirement->text().endsWith(QStringLiteral(" and (cdhash H\"") + QString::fromLatin1(arm.toHex())
                                             + QStringLiteral("\" or cdhash H\"") + QString::fromLatin1(intel.toHex())
                                             + QStringLiteral("\")")));
        // The hashes are added behind the general requirement, so they narrow it and replace none
        // of it.
        QVERIFY(requirement->text().startsWith(requirementText(productID, b->team)));

        const QString one = b->make(QStringLiteral("One.app"));
        // The default options build one program, hence one hash.
        QCOMPARE(identity.installedCodeRequirement(one, productID, b->team)->hashes.size(), 1);
    }

    void identityIsCheckedBeforeTheSignature_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QByteArray>("version");
        // Differs from the product's identifier in the capital D alone, so the comparison has to
        // respect letter case.
        QTest::newRow("identifier in other letter case") << "com.quenzarholm.velk.Desktop" << QByteArray("\"1.4.2\"");
        QTest::newRow("another product") << "com.example.other" << QByteArray("\"1.4.2\"");
        // Without quotes the manifest holds a number, which is refused even though its digits
        // would make a valid build.
        QTest::newRow("numeric build number") << "com.quenzarholm.velk.desktop" << QByteArray("142");
        QTest::newRow("no build number") << "com.quenzarholm.velk.desktop" << QByteArray();
    }
    void identityIsCheckedBeforeTheSignature()
    {
        QFETCH(QString, identifier);
        QFETCH(QByteArray, version);
        BundleOptions options;
        options.identifier = identifier;
        options.version = version;
        // The bundle is signed with the fixture's own key after these values are set, so the
        // refusal comes from the identity and not from the seal.
        const QString bundle = b->make(QStringLiteral("Quenzar Velk.app"), options);
        QCOMPARE(failureOf(ApplicationIdentity(b->trust()), bundle), identitySentence);
        // A bundle that does not exist gets the same sentence as one with the wrong identity.
        QCOMPARE(failureOf(ApplicationIdentity(b->trust()), b->dir.filePath(QStringLiteral("missing.app"))),
                 identitySentence);
    }

    void signatureFaults_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("intact") << "";
        QTest::newRow("another key") << "key";
        QTest::newRow("another team") << "team";
        QTest::newRow("no signature") << "unsigned";
        QTest::newRow("extra file") << "extra";
        QTest::newRow("changed byte") << "byte";
        QTest::newRow("changed mode") << "mode";
        QTest::newRow("link leaving the bundle") << "escape";
        QTest::newRow("link inside the bundle") << "inside";
        QTest::newRow("link leaving through another link") << "through";
        QTest::newRow("loop of links") << "loop";
        QTest::newRow("name not UTF-8 in place of a sealed file") << "encoding";
        QTest::newRow("missing file") << "missing";
        QTest::newRow("malformed manifest") << "manifest";
        QTest::newRow("special file") << "fifo";
    }
    void signatureFaults()
    {
        QFETCH(QString, fault);
        const QString bundle = b->dir.filePath(QStringLiteral("Quenzar Velk.app"));
        QByteArray key;
        if (fault == QLatin1String("key"))
            key = generateSigningKeys().secretKey;
        // The target is read from the link's own folder, so it leads to notes.txt beside it and
        // stays in the bundle. This is the one link that is accepted.
        if (fault == QLatin1String("inside")) {
            QDir().mkpath(bundle + QStringLiteral("/Contents/Resources"));
            QVERIFY(QFile::link(QStringLiteral("notes.txt"), bundle + QStringLiteral("/Contents/Resources/latest.txt")));
        }
        if (fault == QLatin1String("escape")) {
            QDir().mkpath(bundle + QStringLiteral("/Contents/Resources"));
            // From Resources the first step up gives Contents, the second the bundle and the third
            // the folder around it, so the target lies outside.
            QVERIFY(QFile::link(QStringLiteral("../../../outside"), bundle + QStringLiteral("/Contents/Resources/out")));
        }
        if (fault == QLatin1String("through")) {
            // Read as text, "b/.." is the bundle itself; followed, it is the
            // folder that holds the bundle.
            QDir().mkpath(bundle);
            QVERIFY(QFile::link(QStringLiteral("."), bundle + QStringLiteral("/b")));
            QVERIFY(QFile::link(QStringLiteral("b/.."), bundle + QStringLiteral("/a")));
        }
        if (fault == QLatin1String("loop")) {
            QDir().mkpath(bundle + QStringLiteral("/Contents/Resources"));
            // Each link names the other, so following them never reaches a file.
            QVERIFY(QFile::link(QStringLiteral("d"), bundle + QStringLiteral("/Contents/Resources/c")));
            QVERIFY(QFile::link(QStringLiteral("c"), bundle + QStringLiteral("/Contents/Resources/d")));
        }
        // A sealed name holding U+FFFD, which is what an invalid byte decodes to.
        const QByteArray resources = QFile::encodeName(bundle) + "/Contents/Resources/";
        if (fault == QLatin1String("encoding"))
            testing::BundleFixture::writeFile(bundle + QStringLiteral("/Contents/Resources/n\uFFFD.txt"), "sealed",
                                              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // The bundle is signed for this team, and the expected one is put back before trust() is
        // called below.
        if (fault == QLatin1String("team"))
            b->team = QStringLiteral("QV00000000");
        // Seals what is on disk at this moment. The links made above are therefore part of the
        // seal, and those that leave the bundle or loop are refused in spite of it; the changes
        // below break the seal itself.
        b->make(bundle, {}, key);
        b->team = QStringLiteral("QV12345678");
        const QString notes = bundle + QStringLiteral("/Contents/Resources/notes.txt");
        if (fault == QLatin1String("unsigned"))
            QVERIFY(QFile::remove(bundle + QLatin1Char('/') + signaturePath));
        if (fault == QLatin1String("extra"))
            testing::BundleFixture::writeFile(bundle + QStringLiteral("/Contents/Resources/extra.txt"), "x");
        // ReadWrite does not truncate, so the first byte is replaced and the size stays the same.
        // A check of sizes alone would miss it.
        if (fault == QLatin1String("byte")) {
            QFile file(notes);
            QVERIFY(file.open(QIODevice::ReadWrite));
            file.write("R");
        }
        // The bytes stay as they were and only the permissions differ.
        if (fault == QLatin1String("mode"))
            QVERIFY(QFile::setPermissions(notes, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        if (fault == QLatin1String("missing"))
            QVERIFY(QFile::remove(notes));
        // The manifest breaks off inside its first entry, so it cannot be parsed.
        if (fault == QLatin1String("manifest"))
            testing::BundleFixture::writeFile(bundle + QLatin1Char('/') + manifestPath, "{\"identifier\":");
        if (fault == QLatin1String("encoding")) {
            // A sealed file gone, and one of the same size and mode under a
            // name that is not UTF-8 in its place.
            QVERIFY(QFile::remove(notes));
            // The byte 0xff decodes to U+FFFD, so this name reads like the sealed one. Both files
            // hold six bytes with mode 0600, and with notes.txt gone the number of files is right
            // as well: the raw name is what gives it away.
            writeRawName(resources + "n\xff.txt", "forged", 0600);
        }
        // A plain open for reading blocks on a pipe without a writer, so this row would hang if
        // the proof tried to read it like a file.
        if (fault == QLatin1String("fifo"))
            QCOMPARE(mkfifo(QFile::encodeName(bundle + QStringLiteral("/Contents/pipe")).constData(), 0600), 0);
        // Two rows pass, the intact bundle and the link that stays inside; the others share one
        // sentence that does not tell which fault was found.
        QCOMPARE(failureOf(ApplicationIdentity(b->trust()), bundle),
                 fault.isEmpty() || fault == QLatin1String("inside") ? QStringLiteral("accepted") : signatureSentence);
    }

    void aNameThatIsNotUtf8IsNeverSealed()
    {
        // The manifest could not name it.
        const QString bundle = b->make(QStringLiteral("Quenzar Velk.app"));
        writeRawName(QFile::encodeName(bundle) + "/Contents/Resources/n\xff.txt", "x", 0644);
        // The bundle was already signed by make(); signing it again with the new file in place has
        // to throw instead of leaving the file out.
        QVERIFY_THROWS_EXCEPTION(FileError, signBundle(bundle, b->keys.secretKey, b->team));
    }

    void aKeyInsideTheBundleIsNeverTrusted()
    {
        // A bundle sealed with another key that carries that key's public
        // half beside its seal is still refused.
        const SigningKeys other = generateSigningKeys();
        const QString bundle = b->make(QStringLiteral("Quenzar Velk.app"), {}, other.secretKey);
        testing::BundleFixture::writeFile(bundle + QStringLiteral("/Contents/_CodeSignature/key.pub"), other.publicKey);
        // The seal and the key beside it agree with each other, so the refusal rests on the keys
        // given to ApplicationIdentity from outside.
        QCOMPARE(failureOf(ApplicationIdentity(b->trust()), bundle), signatureSentence);
    }

    void runningCopiesMatchOnlyTheInstalledCode()
    {
        QVERIFY(!standIn().isEmpty());
        BundleOptions options;
        options.program = standIn();
        const QString installed = b->make(QStringLiteral("Applications/Quenzar Velk.app"), options);
        const QString elsewhere = b->make(QStringLiteral("Downloads/Quenzar Velk.app"), options);
        const ApplicationIdentity identity(b->trust());

        const testing::RunningProgram here(slicePath(installed));
        QVERIFY(here.pid() > 0);
        QVERIFY(identity.processMatchesInstalledCode(here.pid(), installed, productID, b->team));
        // Same process and same bundle: the team alone makes the difference.
        QVERIFY(!identity.processMatchesInstalledCode(here.pid(), installed, productID, QStringLiteral("QV00000000")));

        // The same build from another folder: the location alone refuses it.
        int asked = 0;
        // Counts its calls, to show that the location is judged first and the code is asked about
        // only when the location fits.
        const auto signedCode = [&] {
            ++asked;
            return true;
        };
        QVERIFY(!ApplicationIdentity::installedApplicationLaunchMatches(elsewhere, installed, signedCode));
        // A process whose bundle is unknown is refused in the same way, without asking.
        QVERIFY(!ApplicationIdentity::installedApplicationLaunchMatches(std::nullopt, installed, signedCode));
        QCOMPARE(asked, 0);
        // Through a link to the installed bundle, the location is the same.
        const QString link = b->dir.filePath(QStringLiteral("Linked.app"));
        QVERIFY(QFile::link(installed, link));
        QVERIFY(ApplicationIdentity::installedApplicationLaunchMatches(link, installed, signedCode));
        QCOMPARE(asked, 1);
        // A translocated run of a bundle of the same name.
        const QString translocated =
            b->dir.filePath(QStringLiteral("private/var/AppTranslocation/ABC/d/Quenzar Velk.app"));
        // macOS may run a downloaded application from such a random folder, so its path cannot
        // equal the installed one. The folder and the bundle's name let it through to the question
        // about its code.
        QVERIFY(ApplicationIdentity::installedApplicationLaunchMatches(translocated, installed, signedCode));
        QCOMPARE(asked, 2);

        // Another build installed in its place: the old process no longer matches.
        QVERIFY(QDir(installed).removeRecursively());
        // Changes the program's bytes and so its hash, while path, identifier and team stay the
        // same.
        options.extraBytes = "next build";
        b->make(installed, options);
        // The first program still runs although its file was deleted. It is compared with the
        // hashes of the bundle now at that path and no longer fits.
        QVERIFY(!identity.processMatchesInstalledCode(here.pid(), installed, productID, b->team));
        const testing::RunningProgram next(slicePath(installed));
        QVERIFY(identity.processMatchesInstalledCode(next.pid(), installed, productID, b->team));
        // Linux process ids stay below 4194304, so no process has this one, and the answer is a
        // plain no.
        QVERIFY(!identity.processMatchesInstalledCode(999'999'999, installed, productID, b->team));
    }
};

// The moc code follows the class because it needs the full declaration.
VELK_TEST_MAIN(TestInstallerProofs)
#include "test_installer_proofs.moc"
