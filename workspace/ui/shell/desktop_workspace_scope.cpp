/*
 * Keeps one State value that the frame replaces whole through setState, while pages below read its
 * flags and use changed as the cue to read again. The toggles run the stored callbacks, so a
 * request travels from page to frame.
 */
#include "workspace/ui/shell/desktop_workspace_scope.h"

#include "workspace/ui/view/scope.h"

#include <QWidget>

namespace velk::ui {

DesktopWorkspaceScope::DesktopWorkspaceScope(QWidget* host) : QObject(host) {}

DesktopWorkspaceScope::DesktopWorkspaceScope(QWidget* host, State state) : QObject(host), _state(std::move(state)) {}

void DesktopWorkspaceScope::toggleFocus() const
{
    if (_state.toggleFocus)
        _state.toggleFocus();
}

void DesktopWorkspaceScope::toggleStudio() const
{
    if (_state.toggleStudio)
        _state.toggleStudio();
}

void DesktopWorkspaceScope::setState(State state)
{
    // Worked out before the move below overwrites the old state. std::function objects cannot be
    // compared with each other, so only the presence of toggleStudio counts.
    const bool announce = state.focusMode != _state.focusMode || state.studioVisible != _state.studioVisible
                          || static_cast<bool>(state.toggleStudio) != static_cast<bool>(_state.toggleStudio);
    _state = std::move(state);
    if (announce)
        Q_EMIT changed();
}

DesktopWorkspaceScope* DesktopWorkspaceScope::maybeOf(const QWidget* widget)
{
    return scopeOf<DesktopWorkspaceScope>(widget);
}

} // namespace velk::ui

#include "moc_desktop_workspace_scope.cpp"
