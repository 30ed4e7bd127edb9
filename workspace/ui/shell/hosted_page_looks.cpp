/*
 * Finds the root navigator's route that holds the host and applies the host's theme to the route
 * frames above it. follow() does so at construction and on request, and the navigator's changed
 * signal repeats it in between.
 */
#include "workspace/ui/shell/hosted_page_looks.h"

#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/navigator.h"

#include <QWidget>

namespace velk::ui {

HostedPageLooks::HostedPageLooks(QWidget* host) : QObject(host), _host(host) { follow(); }

void HostedPageLooks::follow()
{
    Navigator* root = _host ? Navigator::rootOf(_host) : nullptr;
    // Connecting only when the navigator differs keeps repeated follow() calls from stacking up
    // connections.
    if (root != _root) {
        if (_root)
            disconnect(_root, nullptr, this, nullptr);
        _root = root;
        // A push is announced before the page is first shown, so it never
        // paints in the program's theme.
        if (_root)
            connect(_root, &Navigator::changed, this, [this] { lendAbove(hostRoute()); });
    }
    lendAbove(hostRoute());
}

int HostedPageLooks::hostRoute() const
{
    if (!_root || !_host)
        return -1;
    const QList<Route*>& routes = _root->routes();
    // With the host in route 0 of three, this returns 0 and lendAbove goes through routes 1 and 2.
    for (int i = 0; i < routes.size(); ++i) {
        const QWidget* frame = routes.at(i)->frame();
        if (frame && frame->isAncestorOf(_host))
            return i;
    }
    return -1;
}

void HostedPageLooks::lendAbove(int from) const
{
    if (from < 0)
        return;
    const VelkTheme& theme = themeOf(_host);
    const QList<Route*>& routes = _root->routes();
    for (int i = from + 1; i < routes.size(); ++i) {
        QWidget* frame = routes.at(i)->frame();
        // Addresses are compared, so a frame that already resolves to the host's theme object is
        // not themed again.
        if (frame && &themeOf(frame) != &theme)
            applyVelkTheme(frame, theme);
    }
}

} // namespace velk::ui

#include "moc_hosted_page_looks.cpp"
