#pragma once

// How workspace pages move: inside the shell through the scopes found above
// them, or by pushing pages of their own.
//
// WorkspaceNavigation tells a page that it runs inside the workspace shell and
// carries the shell's open operation. The shell's frame makes one with the
// widget above its pages as the QObject parent; a page finds it by walking up
// its parent chain. A page pushed over the shell on the root navigator finds
// none and opens its own pages instead.
//
// WorkspacePageBack carries the shell's back step for the extra page shown
// below it.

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

    // Replaces the operation without telling anyone: it is the same shell
    // operation for the shell's whole life, so pages never rebuild for it
    // (the scope has no change signal on purpose).
    void setOpenDesktop(OpenDesktop openDesktop) { _openDesktop = std::move(openDesktop); }

    // The navigation attached to the widget or its nearest ancestor, or none.
    static WorkspaceNavigation* maybeOf(const QWidget* widget);

private:
    OpenDesktop _openDesktop;
};

class WorkspacePageBack final : public QObject {
    Q_OBJECT
public:
    using Back = std::function<void()>;

    WorkspacePageBack(QWidget* host, Back back);

    // Goes back one step in the shell.
    void back() const;
    void setBack(Back back);

    // The nearest back scope above the widget, or none.
    static WorkspacePageBack* maybeOf(const QWidget* widget);

Q_SIGNALS:
    void changed();

private:
    Back _back;
};

// Whether the workspace lays its pages out for a desktop: always here.
constexpr bool nativeDesktop() { return true; }

} // namespace velk::ui
