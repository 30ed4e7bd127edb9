/*
 * Tells whether something lies over a page: a route that has taken its place on top, or an open
 * dialog, sheet or tool window belonging to its window.
 */
#include "workspace/ui/view/page_cover.h"

#include "workspace/ui/view/navigator.h"
#include "workspace/ui/view/route_of.h"

#include <QApplication>
#include <QWidget>

namespace velk::ui {

bool pageCovered(const QWidget* page)
{
    if (!page) {
        return false;
    }
    // A page whose route has been popped counts as covered even while its exit still plays.
    if (const Route* route = routeOf(page); route && !route->isCurrent()) {
        return true;
    }
    const QWidget* window = page->window();
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top == window || !top->isVisible()) {
            continue;
        }
        const Qt::WindowType type = top->windowType();
        if (type != Qt::Dialog && type != Qt::Sheet && type != Qt::Tool) {
            continue;
        }
        // Owned by the page's window, directly or through another open dialog.
        for (const QWidget* owner = top->parentWidget(); owner;
             owner = owner->window()->parentWidget()) {
            // For a dialog opened from another dialog, the first owner is in that dialog's window
            // and the next step up reaches the page's window.
            if (owner->window() == window) {
                return true;
            }
        }
    }
    return false;
}

} // namespace velk::ui
