// Proving a sealed bundle of 2,000 files and 200 MB, as the installer does
// for each copy it touches (goal: under 1.5 s).

#include "installer/application_identity.h"
#include "installer/bundle_signing.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <random>

namespace {

using namespace velk::installer;

// Builds the signed bundle on disk once, in its constructor. Member order matters: `dir` must
// exist before `bundle` derives its path from it, and `keys` before the constructor body signs
// with them. The tree is deleted with `dir`.
struct SealedBundle {
    QTemporaryDir dir;
    SigningKeys keys = generateSigningKeys();
    QString bundle = dir.filePath(QStringLiteral("Quenzar Velk.app"));

    SealedBundle()
    {
        QDir().mkpath(bundle + QStringLiteral("/Contents/Linux/x86_64"));
        QFile info(bundle + QStringLiteral("/Contents/Info.json"));
        info.open(QIODevice::WriteOnly);
        info.write(R"({"CFBundleIdentifier":"com.quenzarholm.velk.desktop","CFBundleVersion":"1",)"
                   R"("CFBundleExecutable":"quenzar-velk"})");
        info.close();
        // A fixed seed gives the same file contents on every run, so timings stay comparable.
        std::mt19937 random(7);
        QByteArray block(100 * 1024, Qt::Uninitialized);
        for (char& byte : block)
            byte = char(random());
        // 1,999 files of 100 KiB in 40 folders, and a 5 MB executable: 200 MB.
        for (int i = 0; i < 1999; ++i) {
            const QString folder = bundle + QStringLiteral("/Contents/Resources/part-%1").arg(i % 40);
            QDir().mkpath(folder);
            QFile file(folder + QStringLiteral("/file-%1.bin").arg(i));
            file.open(QIODevice::WriteOnly);
            // Only the low byte of `i` goes in, so contents repeat every 256 files: file-0 and
            // file-256 are identical.
            block[0] = char(i);
            file.write(block);
        }
        QFile executable(bundle + QLatin1Char('/') + executablePath(QStringLiteral("x86_64"), QStringLiteral("quenzar-velk")));
        executable.open(QIODevice::WriteOnly);
        for (int i = 0; i < 50; ++i)
            executable.write(block);
        // Closing flushes buffered bytes to disk, which has to happen before the bundle is signed
        // below.
        executable.close();
        executable.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        signBundle(bundle, keys.secretKey, QStringLiteral("QV12345678"));
    }
};

void verifyBundle(benchmark::State& state)
{
    // Static because the library may call this function several times while settling the iteration
    // count; the bundle is then written and signed only once, outside the timed loop.
    static SealedBundle sealed;
    const ApplicationIdentity identity(InstallerTrust{QStringLiteral("QV12345678"), sealed.keys.publicKey});
    for (auto _ : state)
        identity.verifyApplication(sealed.bundle);
}
BENCHMARK(verifyBundle)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

} // namespace

BENCHMARK_MAIN();
