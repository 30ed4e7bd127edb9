#pragma once

// The program's update state as the workspace sees it. The workspace cannot
// reach the account app's updater, so the program's root installs this scope
// above the workspace and keeps it current: whether a verified newer release
// is held, and how to build the "App updates" page. Without the scope the
// workspace offers no update page and shows no update as held.

#include <QObject>

#include <functional>

class QWidget;

namespace velk::ui {

class WorkspaceUpdateScope final : public QObject {
    Q_OBJECT
public:
    // Builds the "App updates" page as a page of its own (not embedded).
    using PageBuilder = std::function<QWidget*(QWidget* parent)>;

    // Becomes a child of `host`, seen by every widget at or below it.
    WorkspaceUpdateScope(QWidget* host, PageBuilder pageBuilder, bool releaseHeld = false);

    // A release newer than the installed program was verified and is held.
    bool releaseHeld() const { return _releaseHeld; }
    // Announces only a real change.
    void setReleaseHeld(bool held);

    bool hasPage() const { return static_cast<bool>(_pageBuilder); }
    // The page, or none when the host gave no builder.
    QWidget* buildPage(QWidget* parent) const;

    // The nearest scope at or above the widget, or none.
    static WorkspaceUpdateScope* of(const QWidget* widget);

Q_SIGNALS:
    void changed();

private:
    PageBuilder _pageBuilder;
    bool _releaseHeld;
};

} // namespace velk::ui
