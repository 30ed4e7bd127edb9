#pragma once

// A host drawn in a theme of its own below the root navigator (the hosted
// workspace in the member's light or dark theme) lends that theme to the
// pages pushed on the root navigator above it. Those pages sit outside the
// host, so they would take the theme above the root navigator instead: light
// pages in a dark workspace. Ordinary pages stay unwrapped (the builder's
// page is the route's page); the theme goes on their route frames.

#include <QObject>
#include <QPointer>

class QWidget;

namespace velk::ui {

class Navigator;

class HostedPageLooks final : public QObject {
    Q_OBJECT
public:
    // Lives as long as the host.
    explicit HostedPageLooks(QWidget* host);

    // Carries a new theme of the host, or its new place in the tree, to the
    // routes above it.
    void follow();

private:
    // The index of the root navigator's route that holds the host, or -1.
    int hostRoute() const;
    void lendAbove(int from) const;

    QPointer<QWidget> _host;
    QPointer<Navigator> _root;
};

} // namespace velk::ui
