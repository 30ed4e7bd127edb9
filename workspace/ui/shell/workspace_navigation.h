#pragma once

// Tells a page that it runs inside the workspace shell and carries the shell's
// open operation. The shell's frame makes one with the widget above its pages
// as the QObject parent; a page finds it by walking up its parent chain. A
// page pushed over the shell in a window of its own finds none and opens its
// own pages instead.

#include <QObject>
#include <QString>

#include <functional>

class QWidget;

namespace velk::ui {

class WorkspaceNavigation final : public QObject {
    Q_OBJECT
public:
    // Shows a workspace path inside the shell: a section, or an extra page
    // that the shell remembers for back.
    using OpenDesktop = std::function<void(const QString& title, const QString& path)>;

    WorkspaceNavigation(QWidget* host, OpenDesktop openDesktop);

    void openDesktop(const QString& title, const QString& path) const;

    // The navigation attached to the widget or its nearest ancestor, or none.
    static WorkspaceNavigation* maybeOf(const QWidget* widget);

private:
    OpenDesktop _openDesktop;
};

} // namespace velk::ui
