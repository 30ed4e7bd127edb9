#pragma once

// Signed test bundles in a temporary folder: made with a key pair of the
// test's own and sealed with the installer's own signing code.

#include "installer/bundle_signing.h"
#include "installer/install_failure.h"
#include "installer/installer_trust.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace velk::testing {

struct BundleOptions {
    QString identifier = installer::productID;
    // The value written as "CFBundleVersion" (JSON text); "" leaves it out.
    QByteArray version = "\"1.4.2\"";
    QStringList architectures{QStringLiteral("x86_64")};
    // The executable's bytes are a copy of this file, or a few bytes.
    QString program;
    QByteArray extraBytes;
};

struct BundleFixture {
    QTemporaryDir dir;
    installer::SigningKeys keys = installer::generateSigningKeys();
    QString team = QStringLiteral("QV12345678");

    installer::InstallerTrust trust() const { return {team, keys.publicKey}; }

    static void writeFile(const QString& path, const QByteArray& bytes, QFileDevice::Permissions mode = {})
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        if (mode)
            QVERIFY(file.setPermissions(mode));
    }

    // A bundle at `path` (relative to the folder unless absolute), sealed
    // with `key` (the fixture's own by default).
    QString make(const QString& path, const BundleOptions& options = {}, QByteArray key = {})
    {
        const QString bundle = QDir::isAbsolutePath(path) ? path : dir.filePath(path);
        QByteArray info = "{\"CFBundleIdentifier\": \"" + options.identifier.toUtf8() + "\"";
        if (!options.version.isEmpty())
            info += ", \"CFBundleVersion\": " + options.version;
        info += ", \"CFBundleShortVersionString\": \"1.4\", \"CFBundleExecutable\": \"quenzar-velk\"}";
        writeFile(bundle + QStringLiteral("/Contents/Info.json"), info);
        QByteArray code = "stand-in code";
        if (!options.program.isEmpty()) {
            QFile program(options.program);
            if (program.open(QIODevice::ReadOnly))
                code = program.readAll();
        }
        for (const QString& architecture : options.architectures)
            writeFile(bundle + QLatin1Char('/') + installer::executablePath(architecture, QStringLiteral("quenzar-velk")),
                      code + architecture.toUtf8() + options.extraBytes,
                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                          | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);
        writeFile(bundle + QStringLiteral("/Contents/Resources/notes.txt"), "release notes");
        installer::signBundle(bundle, key.isEmpty() ? keys.secretKey : key, team);
        return bundle;
    }
};

// A running program, stopped when the test ends.
struct RunningProgram {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    explicit RunningProgram(const QString& program, const QStringList& arguments = {},
                            const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
    {
        process->setProcessEnvironment(environment);
        process->start(program, arguments);
        process->waitForStarted();
    }
    ~RunningProgram()
    {
        process->kill();
        process->waitForFinished();
    }
    qint64 pid() const { return process->processId(); }
};

} // namespace velk::testing
