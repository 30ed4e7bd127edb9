#pragma once

// The application configuration shipped with the program (the bots'
// defaults). The sample workspace and every hosted store read this one file.

#include <QByteArray>
#include <QString>

namespace velk::app {

inline const QString mobileConfigResource = QStringLiteral(":/assets/mobile-config.json");

// Makes the resource readable; idempotent. Needed before the path is opened
// directly (on any thread).
void registerShippedConfig();

// The text of the shipped configuration. Throws FileError when the resource is
// missing.
QByteArray shippedMobileConfig();

} // namespace velk::app
