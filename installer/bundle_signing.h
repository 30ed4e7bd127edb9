#pragma once

// Seals a built bundle: writes its manifest and the manifest's detached
// Ed25519 signature. The release build signs with the maker's secret key
// from its environment; development builds and tests make their own keys.

#include <QByteArray>
#include <QString>

namespace velk::installer {

struct SigningKeys {
    QByteArray publicKey; // 32 bytes
    QByteArray secretKey; // 64 bytes
};

// A fresh key pair.
SigningKeys generateSigningKeys();

// Seals the bundle for the identifier in its Info.json and `team`. Every
// architecture whose main executable (Contents/Linux/<arch>/<executable>) is
// there is named. Throws FileError when the bundle cannot be read or written,
// or has no main executable.
void signBundle(const QString& bundle, const QByteArray& secretKey, const QString& team);

// Where the main executable of an architecture lives in a bundle.
QString executablePath(const QString& architecture, const QString& executable);
// The folder of an architecture's libraries, which the main executable
// loads through a RUNPATH relative to itself ("$ORIGIN/lib").
QString libraryFolder(const QString& architecture);

} // namespace velk::installer
