#pragma once

// The sealed contents of a bundle: what its signature covers. The manifest
// lists the identifier and team it was signed for, each architecture's main
// executable, every other file with its SHA-256, size and mode, and every
// symbolic link with its target. Until its signature has verified it is
// untrusted input: reading never throws and refuses anything malformed.

#include <QByteArray>
#include <QMap>
#include <QStringList>
#include <QString>

#include <optional>

namespace velk::installer {

// Where the bundle keeps what the installer reads.
inline const QString infoPath = QStringLiteral("Contents/Info.json");
inline const QString manifestPath = QStringLiteral("Contents/_CodeSignature/CodeResources.json");
inline const QString signaturePath = QStringLiteral("Contents/_CodeSignature/CodeResources.sig");
// The architectures whose code is accepted, in this order.
inline const QStringList& architectures()
{
    static const QStringList names{QStringLiteral("arm64"), QStringLiteral("x86_64")};
    return names;
}

struct ManifestFile {
    QByteArray sha256; // 32 bytes
    qint64 size = 0;
    int mode = 0; // permission bits, 0 to 07777

    bool operator==(const ManifestFile&) const = default;
};

struct BundleManifest {
    QString identifier;
    QString team;
    // Architecture → path of its main executable (also listed in `files`).
    QMap<QString, QString> executables;
    QMap<QString, ManifestFile> files;
    QMap<QString, QString> links;

    // The bytes that are signed: keys in a fixed order, so that the same
    // contents always give the same bytes.
    QByteArray toJson() const;
    // None for anything that is not a well-formed manifest: paths must be
    // relative, without "." or ".." parts; hashes 64 lower-case hex digits;
    // sizes and modes in range; executables listed among the files.
    static std::optional<BundleManifest> read(const QByteArray& bytes);

    bool operator==(const BundleManifest&) const = default;
};

// A relative path inside a bundle: not empty, no leading "/", no empty, "."
// or ".." part.
bool isBundlePath(const QString& path);
// Whether a link at `path` whose target is `target` resolves inside the
// bundle, each step followed through the bundle's `links` (path → target):
// an absolute target never does, nor a loop of links.
bool linkStaysInside(const QString& path, const QString& target, const QMap<QString, QString>& links);

// The SHA-256 of a file's bytes, or none when it cannot be read.
std::optional<QByteArray> fileSha256(const QString& path);

// The manifest of a bundle as it is on disk now, for signing: every file and
// link but the two signature files. None when the folder holds a special
// file, a name or link target that is not UTF-8, or cannot be read.
std::optional<BundleManifest> scanBundle(const QString& root);

// Whether the bundle on disk is exactly what the manifest seals: every entry
// listed and matching, nothing unlisted besides the signature files, no link
// leaving the bundle, no special files, no name that is not UTF-8.
bool bundleMatches(const QString& root, const BundleManifest& manifest);

} // namespace velk::installer
