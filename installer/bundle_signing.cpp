/*
 * Makes signing keys and seals a bundle with one. `signBundle` takes the identifier and executable
 * name from the bundle's own Info.json, scans the contents, completes the manifest, then signs its
 * bytes and writes both results into the bundle. Nothing is kept between calls, and failures are
 * thrown as FileError.
 */
#include "installer/bundle_signing.h"

#include "installer/application_identity.h"
#include "installer/bundle_manifest.h"
#include "installer/install_failure.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <sodium.h>

namespace velk::installer {

namespace {

// QSaveFile writes to a temporary file and puts it in place on commit, so a failure leaves an
// earlier file as it was. A short write counts as a failure.
void write(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw FileError(QStringLiteral("Could not write \"") + path + QStringLiteral("\": ") + file.errorString());
}

} // namespace

SigningKeys generateSigningKeys()
{
    // sodium_init returns 1 when the library is already running, so only a negative result is an
    // error.
    if (sodium_init() < 0)
        throw FileError(QStringLiteral("The signing library could not start."));
    SigningKeys keys{QByteArray(crypto_sign_PUBLICKEYBYTES, Qt::Uninitialized),
                     QByteArray(crypto_sign_SECRETKEYBYTES, Qt::Uninitialized)};
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(keys.publicKey.data()),
                        reinterpret_cast<unsigned char*>(keys.secretKey.data()));
    return keys;
}

QString executablePath(const QString& architecture, const QString& executable)
{
    return QStringLiteral("Contents/Linux/") + architecture + QLatin1Char('/') + executable;
}

QString libraryFolder(const QString& architecture)
{
    return QStringLiteral("Contents/Linux/") + architecture + QStringLiteral("/lib");
}

void signBundle(const QString& bundle, const QByteArray& secretKey, const QString& team)
{
    // The signing call reads a fixed number of bytes through a bare pointer, so a shorter key
    // would be read past its end.
    if (sodium_init() < 0 || secretKey.size() != crypto_sign_SECRETKEYBYTES)
        throw FileError(QStringLiteral("The signing key is not an Ed25519 secret key."));
    const std::optional<BundleInfo> info = BundleInfo::open(bundle);
    const std::optional<QString> identifier = info ? info->identifier() : std::nullopt;
    const std::optional<QString> executable = info ? info->text(QStringLiteral("CFBundleExecutable")) : std::nullopt;
    if (!identifier || !executable)
        throw FileError(QStringLiteral("\"") + bundle + QStringLiteral("\" has no readable Contents/Info.json."));
    // The writes at the end need this folder. The scan does not record folders, so making it first
    // does not change the manifest.
    QDir(bundle).mkpath(QStringLiteral("Contents/_CodeSignature"));
    std::optional<BundleManifest> manifest = scanBundle(bundle);
    if (!manifest)
        throw FileError(QStringLiteral("\"") + bundle + QStringLiteral("\" could not be read whole."));
    // The scan fills only files and links; the identifier, team and executables are added here.
    manifest->identifier = *identifier;
    manifest->team = team;
    for (const QString& architecture : architectures()) {
        const QString path = executablePath(architecture, *executable);
        // An architecture that is not there is left out, so a bundle with only x86_64 gets one
        // entry.
        if (manifest->files.contains(path))
            manifest->executables.insert(architecture, path);
    }
    if (manifest->executables.isEmpty())
        throw FileError(QStringLiteral("\"") + bundle + QStringLiteral("\" holds no main executable."));
    // The same bytes are signed and written, because `sealedManifest` verifies the file's raw
    // bytes before it parses them.
    const QByteArray bytes = manifest->toJson();
    QByteArray signature(crypto_sign_BYTES, Qt::Uninitialized);
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(bytes.constData()), quint64(bytes.size()),
                         reinterpret_cast<const unsigned char*>(secretKey.constData()));
    // When a bundle is sealed again with changed contents, the old signature does not fit the new
    // manifest until the second write is done, so a stop in between leaves a bundle that fails its
    // check.
    write(bundle + QLatin1Char('/') + manifestPath, bytes);
    write(bundle + QLatin1Char('/') + signaturePath, signature);
}

} // namespace velk::installer
