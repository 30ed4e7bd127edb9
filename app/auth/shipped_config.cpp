#include "app/auth/shipped_config.h"

#include "app/auth/auth_errors.h"

#include <QFile>

// Resources of a static library are registered only when something refers to them.
static void initShippedConfig()
{
    Q_INIT_RESOURCE(auth_assets);
}

namespace velk::app {

void registerShippedConfig()
{
    static const bool registered = [] {
        initShippedConfig();
        return true;
    }();
    (void)registered;
}

QByteArray shippedMobileConfig()
{
    registerShippedConfig();
    QFile file(mobileConfigResource);
    if (!file.open(QIODevice::ReadOnly)) {
        throw FileError(QStringLiteral("The application configuration %1 is missing.").arg(mobileConfigResource));
    }
    return file.readAll();
}

} // namespace velk::app
