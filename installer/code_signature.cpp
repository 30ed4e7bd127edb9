#include "installer/code_signature.h"

#include "installer/application_identity.h"
#include "installer/bundle_signing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <sodium.h>

#include <sys/stat.h>
#include <unistd.h>

namespace velk::installer {

namespace {

std::optional<QByteArray> readAll(const QString& path, qint64 limit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > limit)
        return std::nullopt;
    return file.readAll();
}

// A manifest larger than this is not one of ours.
constexpr qint64 manifestLimit = 64 << 20;

// The files a process maps, as the system names them in /proc/<pid>/maps:
// the path the file has now, with " (deleted)" after it once it was
// removed or replaced. None when the list cannot be read.
std::optional<QSet<QString>> mappedFiles(const QByteArray& process)
{
    QFile maps(QFile::decodeName(process + "/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return std::nullopt;
    QSet<QString> files;
    // The list is made as it is read, so it has no size to go by: read to its end.
    const QList<QByteArray> lines = maps.readAll().split('\n');
    // address, permissions, offset, device and inode, then the path.
    for (const QByteArray& line : lines) {
        qsizetype at = 0;
        for (int field = 0; field < 5 && at < line.size(); ++field) {
            while (at < line.size() && line.at(at) != ' ')
                ++at;
            while (at < line.size() && line.at(at) == ' ')
                ++at;
        }
        if (at < line.size() && line.at(at) == '/')
            files.insert(QFile::decodeName(line.mid(at)));
    }
    return files;
}

} // namespace

QString requirementText(const QString& identifier, const QString& team)
{
    return QStringLiteral("anchor apple generic and identifier \"") + identifier
        + QStringLiteral("\" and certificate leaf[subject.OU] = \"") + team + QLatin1Char('"');
}

QString processRequirementText(const QString& identifier, const QString& team, const QList<QByteArray>& hashes)
{
    QStringList clauses;
    for (const QByteArray& hash : hashes)
        clauses << QStringLiteral("cdhash H\"") + QString::fromLatin1(hash.toHex()) + QLatin1Char('"');
    return requirementText(identifier, team) + QStringLiteral(" and (") + clauses.join(QStringLiteral(" or "))
        + QLatin1Char(')');
}

QString CodeRequirement::text() const
{
    return hashes.isEmpty() ? requirementText(identifier, team) : processRequirementText(identifier, team, hashes);
}

CodeSignatures::CodeSignatures(QByteArray publicKey) : _publicKey(std::move(publicKey))
{
    if (sodium_init() < 0)
        _publicKey.clear();
}

std::optional<BundleManifest> CodeSignatures::sealedManifest(const QString& bundle) const
{
    if (_publicKey.size() != crypto_sign_PUBLICKEYBYTES)
        return std::nullopt;
    const QString root = QDir::cleanPath(bundle);
    // The seal itself must be plain files, not links to somewhere else.
    for (const QString& path : {manifestPath, signaturePath})
        if (!QFileInfo(root + QLatin1Char('/') + path).isFile() || QFileInfo(root + QLatin1Char('/') + path).isSymLink())
            return std::nullopt;
    const std::optional<QByteArray> bytes = readAll(root + QLatin1Char('/') + manifestPath, manifestLimit);
    const std::optional<QByteArray> signature = readAll(root + QLatin1Char('/') + signaturePath, 1024);
    if (!bytes || !signature || signature->size() != crypto_sign_BYTES)
        return std::nullopt;
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature->constData()),
                                    reinterpret_cast<const unsigned char*>(bytes->constData()), quint64(bytes->size()),
                                    reinterpret_cast<const unsigned char*>(_publicKey.constData()))
        != 0)
        return std::nullopt;
    return BundleManifest::read(*bytes);
}

std::optional<StaticCode> CodeSignatures::staticCode(const QString& bundle) const
{
    const QFileInfo info(bundle);
    if (!info.isDir())
        return std::nullopt;
    return StaticCode{QDir::cleanPath(bundle), QString()};
}

std::optional<StaticCode> CodeSignatures::sliceCode(const QString& bundle, const QString& architecture) const
{
    const std::optional<BundleManifest> manifest = sealedManifest(bundle);
    if (!manifest || !manifest->executables.contains(architecture))
        return std::nullopt;
    return StaticCode{QDir::cleanPath(bundle), architecture};
}

bool CodeSignatures::checkValidity(const StaticCode& code, const CodeRequirement& requirement, unsigned flags) const
{
    if (!(flags & strictValidate))
        return false;
    const std::optional<BundleManifest> manifest = sealedManifest(code.bundle);
    if (!manifest || manifest->identifier != requirement.identifier || manifest->team != requirement.team
        || manifest->executables.isEmpty())
        return false;
    if (code.architecture.isEmpty()) {
        // The whole bundle is checked file by file, every slice with it.
        return (flags & checkAllArchitectures) && bundleMatches(code.bundle, *manifest);
    }
    const auto executable = manifest->executables.find(code.architecture);
    if (executable == manifest->executables.end())
        return false;
    const ManifestFile& listed = manifest->files.value(*executable);
    const QString path = code.bundle + QLatin1Char('/') + *executable;
    struct stat info {};
    if (lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode)
        || qint64(info.st_size) != listed.size || int(info.st_mode & 07777) != listed.mode)
        return false;
    return fileSha256(path) == listed.sha256;
}

std::optional<QByteArray> CodeSignatures::uniqueHash(const StaticCode& slice) const
{
    const std::optional<BundleManifest> manifest = sealedManifest(slice.bundle);
    if (!manifest || !manifest->executables.contains(slice.architecture))
        return std::nullopt;
    const QByteArray hash = manifest->files.value(manifest->executables.value(slice.architecture)).sha256;
    if (hash.isEmpty())
        return std::nullopt;
    return hash;
}

std::optional<QStringList> CodeSignatures::sliceLibraries(const StaticCode& slice) const
{
    const std::optional<BundleManifest> manifest = sealedManifest(slice.bundle);
    if (!manifest || !manifest->executables.contains(slice.architecture))
        return std::nullopt;
    const QString folder = libraryFolder(slice.architecture) + QLatin1Char('/');
    QStringList libraries;
    for (auto it = manifest->files.begin(); it != manifest->files.end(); ++it)
        if (it.key().startsWith(folder))
            libraries << slice.bundle + QLatin1Char('/') + it.key();
    return libraries;
}

bool CodeSignatures::checkProcess(qint64 pid, const CodeRequirement& requirement) const
{
    if (pid <= 0 || requirement.hashes.isEmpty())
        return false;
    const QByteArray process = "/proc/" + QByteArray::number(pid);
    struct stat owner {};
    if (stat(process.constData(), &owner) != 0 || owner.st_uid != getuid())
        return false;
    // Opening the link reaches the image the process runs, not the file
    // that has the name now.
    const std::optional<QByteArray> running = fileSha256(QFile::decodeName(process + "/exe"));
    if (!running || !requirement.hashes.contains(*running))
        return false;
    // The program's code is also the libraries it loads: a library found
    // somewhere else first (another RUNPATH, LD_LIBRARY_PATH, a preload) or
    // replaced on disk since it was loaded is not the sealed one.
    const QStringList libraries = requirement.libraries.value(*running);
    if (libraries.isEmpty())
        return true;
    const std::optional<QSet<QString>> mapped = mappedFiles(process);
    if (!mapped)
        return false;
    const QString deleted = QStringLiteral(" (deleted)");
    for (const QString& library : libraries) {
        const QString sealed = resolvedPath(library);
        if (!mapped->contains(sealed))
            return false;
        for (const QString& file : *mapped) {
            const bool gone = file.endsWith(deleted);
            const QString path = gone ? file.chopped(deleted.size()) : file;
            if (QFileInfo(path).fileName() == QFileInfo(sealed).fileName() && (gone || path != sealed))
                return false;
        }
    }
    return true;
}

} // namespace velk::installer
