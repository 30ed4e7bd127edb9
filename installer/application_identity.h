#pragma once

// The installer trusts no bundle and no process by its path or name alone:
// these proofs say that a bundle on disk, or a running process, is the
// desktop program signed by the maker's team.

#include "installer/code_signature.h"
#include "installer/installer_trust.h"

#include <QMap>
#include <QString>

#include <functional>
#include <optional>

namespace velk::installer {

// What a bundle says about itself in Contents/Info.json.
class BundleInfo {
public:
    // None when the file is missing or is not a JSON object.
    static std::optional<BundleInfo> open(const QString& bundle);
    // A text value; none when the key is missing or holds another type.
    std::optional<QString> text(const QString& key) const;
    std::optional<QString> identifier() const { return text(QStringLiteral("CFBundleIdentifier")); }

private:
    QMap<QString, QString> _texts;
};

class ApplicationIdentity {
public:
    explicit ApplicationIdentity(InstallerTrust trust = InstallerTrust::build());

    const InstallerTrust& trust() const { return _trust; }

    // Throws InstallFailure with the identity sentence (no bundle, another
    // identifier, no text build number) or the signature sentence.
    void verifyApplication(const QString& bundle) const;
    // The requirement a running copy of the installed bundle must meet: the
    // product's, with one code hash per slice ("arm64" first) and the
    // slice's sealed libraries. None when the
    // installed bundle fails its own check or has no slice.
    std::optional<CodeRequirement> installedCodeRequirement(const QString& installedBundle, const QString& identifier,
                                                            const QString& team) const;
    // True when the process is signed as demanded and runs exactly the code
    // of one of the installed bundle's slices, its libraries included.
    // Never throws.
    bool processMatchesInstalledCode(qint64 pid, const QString& installedBundle, const QString& identifier,
                                     const QString& team) const;
    // True when the running copy ran from the installed location (or the
    // system's translocated copy of it) and `signedCode` says its code is
    // the installed one. `signedCode` runs at most once, only after the
    // location matched. Never throws.
    static bool installedApplicationLaunchMatches(const std::optional<QString>& reportedBundle,
                                                  const QString& installedBundle,
                                                  const std::function<bool()>& signedCode);

private:
    InstallerTrust _trust;
};

// A path made absolute and clean with its links resolved; a path that does
// not exist yet has its parent resolved and its last name kept.
QString resolvedPath(const QString& path);

} // namespace velk::installer
