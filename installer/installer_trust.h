#pragma once

// Whom the installer trusts: the maker's signing team and the public key that
// signs the maker's bundles. Both are settings of the build; tests pass their
// own.

#include <QByteArray>
#include <QString>

namespace velk::installer {

struct InstallerTrust {
    // 10 characters.
    QString teamID;
    // The Ed25519 public key (32 bytes) that every accepted bundle's manifest
    // is signed with. A key found in a bundle is never used.
    QByteArray publicKey;

    // The build's settings (VELK_INSTALLER_TEAM_ID and the build's key).
    static InstallerTrust build();
};

} // namespace velk::installer
