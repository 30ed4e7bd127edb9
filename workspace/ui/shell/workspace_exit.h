#pragma once

// The shell's way out, as the pages below it find it: the host's exit action
// ("Leave preview" in the sample workspace) when it gave one, else signing out
// of the store ("Sign out").

#include <QObject>
#include <QString>

#include <functional>

class QWidget;

namespace velk::ui {

class WorkspaceExit final : public QObject {
    Q_OBJECT
public:
    // `hostExit`: the host's exit action, or none; `signOut`: the store's.
    WorkspaceExit(QWidget* host, std::function<void()> hostExit, std::function<void()> signOut);

    // Whether the host's own exit action is the way out.
    bool hostGiven() const { return static_cast<bool>(_hostExit); }
    // "Leave preview" for the host's action, else "Sign out".
    QString label() const;
    void leave() const;

    // The nearest way out at or above the widget, or none.
    static WorkspaceExit* of(const QWidget* widget);

private:
    std::function<void()> _hostExit;
    std::function<void()> _signOut;
};

} // namespace velk::ui
