/*
 * Decides whether an application bundle, or a running process, is the expected signed application.
 * The bundle's info file gives the claimed identifier and version, and the signature checks then
 * have to confirm the identifier and team. For an installed copy the result is a requirement
 * listing the hash and libraries of each architecture slice, against which a process is checked.
 * Verifying a bundle reports failure by throwing, while the questions about installed copies
 * answer with nothing or false.
 */
#include "installer/application_identity.h"

#include "installer/install_failure.h"
#include "workspace/core/models/json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace velk::installer {

std::optional<BundleInfo> BundleInfo::open(const QString& bundle)
{
    QFile file(bundle + QLatin1Char('/') + infoPath);
    // The size is checked before reading, so a file over 1,048,576 bytes is never loaded.
    if (!file.open(QIODevice::ReadOnly) || file.size() > (1 << 20))
        return std::nullopt;
    Json root;
    try {
        root = models::decodeJson(file.readAll());
    } catch (const models::JsonDecodeError&) {
        return std::nullopt;
    }
    if (!root.is_object())
        return std::nullopt;
    BundleInfo info;
    // Only string values are kept. A key holding a number or a list therefore looks absent to
    // text().
    for (const auto& [key, value] : root.items())
        if (value.is_string())
            info._texts.insert(QString::fromStdString(key), QString::fromStdString(value.get<std::string>()));
    return info;
}

std::optional<QString> BundleInfo::text(const QString& key) const
{
    const auto found = _texts.find(key);
    if (found == _texts.end())
        return std::nullopt;
    return *found;
}

ApplicationIdentity::ApplicationIdentity(InstallerTrust trust) : _trust(std::move(trust)) {}

// Returning normally is the only sign of success. The info file is checked first, so a wrong
// identifier or a missing version gives the identity message, and a bundle that passes this but
// fails its signature gives the signature message.
void ApplicationIdentity::verifyApplication(const QString& bundle) const
{
    const std::optional<BundleInfo> info = BundleInfo::open(bundle);
    if (!info || info->identifier() != productID || !info->text(QStringLiteral("CFBundleVersion")))
        throw InstallFailure::invalid(identitySentence);
    const CodeRequirement requirement{productID, _trust.teamID, {}};
    const CodeSignatures signatures(_trust.publicKey);
    const std::optional<StaticCode> code = signatures.staticCode(bundle);
    if (!code || !signatures.checkValidity(*code, requirement,
                                           CodeSignatures::checkAllArchitectures | CodeSignatures::strictValidate))
        throw InstallFailure::invalid(signatureSentence);
}

// The bundle as a whole has to pass before its slices are read one by one.
std::optional<CodeRequirement> ApplicationIdentity::installedCodeRequirement(const QString& installedBundle,
                                                                             const QString& identifier,
                                                                             const QString& team) const
{
    CodeRequirement requirement{identifier, team, {}};
    const CodeSignatures signatures(_trust.publicKey);
    const std::optional<StaticCode> code = signatures.staticCode(installedBundle);
    if (!code
        || !signatures.checkValidity(*code, requirement,
                                     CodeSignatures::checkAllArchitectures | CodeSignatures::strictValidate))
        return std::nullopt;
    for (const QString& architecture : architectures()) {
        const std::optional<StaticCode> slice = signatures.sliceCode(installedBundle, architecture);
        // An architecture the bundle doesn't contain is skipped, but a slice that is present and
        // fails a step voids the whole result. A bundle with one of two architectures gives one
        // hash.
        if (!slice)
            continue;
        if (!signatures.checkValidity(*slice, requirement, CodeSignatures::strictValidate))
            return std::nullopt;
        const std::optional<QByteArray> hash = signatures.uniqueHash(*slice);
        const std::optional<QStringList> libraries = signatures.sliceLibraries(*slice);
        if (!hash || hash->isEmpty() || !libraries)
            return std::nullopt;
        requirement.hashes << *hash;
        // Libraries are stored under their slice's hash, so each list stays tied to the code it
        // was read from.
        requirement.libraries.insert(*hash, *libraries);
    }
    // A requirement without hashes would not tie a process to any installed slice, so none is
    // returned.
    if (requirement.hashes.isEmpty())
        return std::nullopt;
    return requirement;
}

bool ApplicationIdentity::processMatchesInstalledCode(qint64 pid, const QString& installedBundle,
                                                      const QString& identifier, const QString& team) const
{
    // The requirement is read from the installed bundle anew on each call, so it follows an update
    // on disk. Any exception counts as no match.
    try {
        const std::optional<CodeRequirement> requirement = installedCodeRequirement(installedBundle, identifier, team);
        return requirement && CodeSignatures(_trust.publicKey).checkProcess(pid, *requirement);
    } catch (...) {
        return false;
    }
}

// Makes two spellings of one place comparable by resolving links and relative parts, the latter
// against the current folder.
QString resolvedPath(const QString& path)
{
    const QString clean = QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
    const QString canonical = QFileInfo(clean).canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    // canonicalFilePath() is empty for a path that doesn't exist, so only the parent is resolved
    // and the name put back. With /opt/link pointing to /srv/real, a missing /opt/link/app becomes
    // /srv/real/app; if the parent is missing too, the cleaned path is returned.
    const QFileInfo info(clean);
    const QString parent = QFileInfo(info.path()).canonicalFilePath();
    return parent.isEmpty() ? clean : QDir::cleanPath(parent + QLatin1Char('/') + info.fileName());
}

bool ApplicationIdentity::installedApplicationLaunchMatches(const std::optional<QString>& reportedBundle,
                                                            const QString& installedBundle,
                                                            const std::function<bool()>& signedCode)
{
    try {
        if (!reportedBundle || reportedBundle->isEmpty())
            return false;
        const QString reported = resolvedPath(*reportedBundle);
        const QString installed = resolvedPath(installedBundle);
        const bool here = reported == installed;
        // A copy the system runs from a translocated place keeps its name.
        const bool translocated = reported.split(QLatin1Char('/')).contains(QStringLiteral("AppTranslocation"))
            && QFileInfo(reported).fileName() == QFileInfo(installed).fileName();
        // The folder name has to match a whole path component, so /x/AppTranslocation/y/A.app
        // matches an installed /Applications/A.app, but /x/MyAppTranslocation/A.app does not.
        if (!here && !translocated)
            return false;
        // The location alone is never enough. The signature question is asked last, only for a
        // matching place, and an empty function counts as no.
        return signedCode && signedCode();
    } catch (...) {
        return false;
    }
}

} // namespace velk::installer
