#pragma once

// The installer's code-signature layer: what the system's code-signing
// services do for a signed application, over the bundle's sealed manifest.
// A bundle's code is valid when its manifest's detached Ed25519 signature
// verifies with the pinned key, the manifest names the demanded identifier
// and team, and the bundle on disk is exactly what the manifest seals. A
// slice is one architecture's main executable; its code hash is that file's
// SHA-256.
//
// Requirements are checked in their structured form; their text is written
// out only for logs and tests.

#include "installer/bundle_manifest.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace velk::installer {

// "anchor apple generic and identifier "<identifier>" and certificate
// leaf[subject.OU] = "<team>"".
QString requirementText(const QString& identifier, const QString& team);
// The requirement text, then " and (", the clauses `cdhash H"<hex>"` joined
// by " or ", and ")".
QString processRequirementText(const QString& identifier, const QString& team, const QList<QByteArray>& hashes);

struct CodeRequirement {
    QString identifier;
    QString team;
    // For running code: the accepted code hashes; empty for static code.
    QList<QByteArray> hashes;
    // For running code: per code hash, the slice's sealed libraries (paths
    // in the installed bundle), each of which the process must have loaded
    // from that very file.
    QMap<QByteArray, QStringList> libraries;

    QString text() const;
};

// A bundle, or one architecture's slice of it.
struct StaticCode {
    QString bundle;
    QString architecture; // empty: the whole bundle
};

class CodeSignatures {
public:
    // Check flags, as the system names them.
    static constexpr unsigned checkAllArchitectures = 1;
    static constexpr unsigned strictValidate = 16;

    explicit CodeSignatures(QByteArray publicKey);

    // The code of a bundle folder; none when there is no folder.
    std::optional<StaticCode> staticCode(const QString& bundle) const;
    // One architecture's slice; none when the bundle's sealed manifest has
    // no executable of that architecture (or no valid seal at all).
    std::optional<StaticCode> sliceCode(const QString& bundle, const QString& architecture) const;
    // Flags 17 check every file of the bundle; 16 with a slice checks that
    // slice's executable. Either way the seal and the requirement must hold.
    bool checkValidity(const StaticCode& code, const CodeRequirement& requirement, unsigned flags) const;
    // A slice's code hash, or none.
    std::optional<QByteArray> uniqueHash(const StaticCode& slice) const;
    // The paths of the libraries a slice seals (the files of its library
    // folder), or none.
    std::optional<QStringList> sliceLibraries(const StaticCode& slice) const;
    // Whether a running process of this user executes code whose hash the
    // requirement accepts: the image actually running, read through
    // /proc/<pid>/exe, even when its file was replaced since it started;
    // and whether the process maps each library the requirement names for
    // that code from the named file, and no file of the same name from
    // anywhere else.
    bool checkProcess(qint64 pid, const CodeRequirement& requirement) const;

    // The bundle's manifest when its signature verifies with the pinned key.
    std::optional<BundleManifest> sealedManifest(const QString& bundle) const;

private:
    QByteArray _publicKey;
};

} // namespace velk::installer
