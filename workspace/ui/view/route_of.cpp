#include "workspace/ui/view/route_of.h"

#include "workspace/ui/view/navigator.h"

namespace velk::ui {

Route* routeOf(const QWidget* widget)
{
    if (!widget)
        return nullptr;
    // Inner navigators first: the widget's own route is the nearest one.
    for (Navigator* navigator = Navigator::of(widget); navigator;
         navigator = navigator->parentWidget() ? Navigator::of(navigator->parentWidget()) : nullptr) {
        for (Route* route : navigator->routes()) {
            const QWidget* holder = route->frame() ? route->frame() : route->page();
            if (holder && (holder == widget || holder->isAncestorOf(widget)))
                return route;
        }
    }
    return nullptr;
}

} // namespace velk::ui
