/*
 * Gives section openers made from plain functions their identity, and lets a navigation scope
 * replace its opener, announcing only a real change.
 */
#include "app/frame/velk_workspace_navigation.h"

#include "workspace/ui/view/scope.h"

#include <QWidget>

#include <atomic>

namespace velk::app {

VelkSectionOpener::VelkSectionOpener(std::function<void(VelkSection)> open) : _open(std::move(open))
{
    if (!_open)
        return;
    // The counter makes every opener built here unequal to the others ("f:1", "f:2"), while copies
    // keep the number. A null function returns above and so equals the empty opener.
    static std::atomic<quint64> next{0};
    _identity = QByteArray("f:") + QByteArray::number(++next);
}

VelkWorkspaceNavigation::VelkWorkspaceNavigation(QWidget* host, VelkSectionOpener onOpenSection)
    : QObject(host), _onOpenSection(std::move(onOpenSection))
{
}

void VelkWorkspaceNavigation::setOnOpenSection(VelkSectionOpener onOpenSection)
{
    if (onOpenSection == _onOpenSection)
        return;
    _onOpenSection = std::move(onOpenSection);
    Q_EMIT changed();
}

VelkWorkspaceNavigation* VelkWorkspaceNavigation::of(const QWidget* widget)
{
    return ui::scopeOf<VelkWorkspaceNavigation>(widget);
}

} // namespace velk::app

#include "moc_velk_workspace_navigation.cpp"
