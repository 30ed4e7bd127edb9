/*
 * Passes an address to the desktop and returns whether that succeeded.
 */
#include "workspace/ui/components/system_url_opener.h"

#include <QDesktopServices>
#include <QUrl>

namespace velk::ui {

bool SystemUrlOpener::openUrl(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

} // namespace velk::ui
