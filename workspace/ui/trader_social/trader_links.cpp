/*
 * Fills in only the navigate link, so links handed from screen to screen keep the shell they first
 * found, even where a later context has none above it; the message link passes through unchanged.
 */
#include "workspace/ui/trader_social/trader_links.h"

#include "workspace/ui/shell/workspace_navigation.h"

#include <QPointer>

namespace velk::ui {

TraderLinks TraderLinks::from(TraderLinks links, const QWidget* context)
{
    if (links.navigate)
        return links;
    if (WorkspaceNavigation* navigation = context ? WorkspaceNavigation::maybeOf(context) : nullptr) {
        // The shell may go before the screens opened from it.
        QPointer<WorkspaceNavigation> shell(navigation);
        links.navigate = [shell](const QString& title, const QString& path) {
            if (shell)
                shell->openDesktop(title, path);
        };
    }
    return links;
}

} // namespace velk::ui
