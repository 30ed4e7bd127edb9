#include "installer/installer_trust.h"

// Written by the build: the key of a release build's setting, or the
// throw-away key made for this build folder.
#include "installer_trust_key.h"

namespace velk::installer {

InstallerTrust InstallerTrust::build()
{
    return InstallerTrust{QStringLiteral(VELK_INSTALLER_TEAM_ID),
                          QByteArray::fromBase64(QByteArray(installerTrustKey))};
}

} // namespace velk::installer
