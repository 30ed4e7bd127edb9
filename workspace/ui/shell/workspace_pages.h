#pragma once

// The one table through which pages of other areas join the workspace shell.
//
// The program's entry installs a WorkspacePages scope above the shell and puts
// each landed page's builder in it; the shell's frame finds the nearest table
// (a table of stand-ins of its own when there is none). A page that has not
// landed yet is a stand-in showing its title and "Not available in this build
// yet.".
//
// A builder is called each time the frame builds the page: first with no page,
// later with the page it built before. It returns that page (after giving it
// the new request, typically the active flag) to keep it with its state, or a
// new page to replace it; none means "no page here" and lets the frame fall
// back to its own choice.
//
//   pages->setBuilder(WorkspacePageId::terminal,
//       [](const WorkspacePageRequest& request, QWidget* built) -> QWidget* {
//           auto* page = qobject_cast<TerminalPage*>(built);
//           if (!page)
//               page = new TerminalPage(*request.store, request.parent);
//           page->setActive(request.active);
//           return page;
//       });

#include "workspace/core/shell/velk_page.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QWidget>

#include <functional>

namespace velk::workspace {
class VelkStore;
}

namespace velk::chat {
class ChatController;
}

namespace velk::ui {

// The pages the shell shows. The first eight are the sections, in order.
enum class WorkspacePageId {
    dashboard,
    positions,
    history,
    analytics,
    bots,
    terminal,
    strategy,
    more,
    journal,
    calendar,
    affiliates,
    scaleUp,
    feed,
    fund,
    academy,
    orderFlow,
    smartCalendar,
    accountSetup,
    onboardingTour,
    tools,
    // The member's activity inbox ("/app/notifications").
    notifications,
    // The request to delete the member's account, pushed from the member pages.
    accountDeletion,
    // The custom indicator library ("/app/custom-velk").
    customVelk,
};

// The page of a section index 0..7 (dashboard for anything else).
WorkspacePageId sectionPageId(int section);
// The title a page's stand-in shows when the request carries none.
QString workspacePageTitle(WorkspacePageId id);

// What a page is built with. Unused fields stay empty.
struct WorkspacePageRequest {
    workspace::VelkStore* store = nullptr;
    // Where the page is placed; a new page is made with it as parent.
    QWidget* parent = nullptr;
    // The full path (query included) and the title the shell shows it under.
    QString path;
    QString title;
    // Shown with no extra page over it (section pages); extra pages are
    // always active.
    bool active = true;
    // Inside the shell's frame: the page leaves out its own heading.
    bool embedded = true;
    // The member pages' navigation (the shell's `_navigate`).
    std::function<void(workspace::VelkPage)> navigate;
    // Opens a path in the shell under a title.
    std::function<void(const QString& title, const QString& path)> open;
    // The studio's close action (the frame's studio toggle); none elsewhere.
    std::function<void()> close;
    // The workspace's chat, for a page pushed outside the chat's scope (the
    // private fund); none elsewhere, where pages find it in scope.
    chat::ChatController* chat = nullptr;
};

using WorkspacePageBuilder = std::function<QWidget*(const WorkspacePageRequest& request, QWidget* built)>;

class WorkspacePages final : public QObject {
    Q_OBJECT
public:
    // Becomes a child of `host` (when given), seen by every widget at or below it.
    explicit WorkspacePages(QWidget* host = nullptr);

    // Puts a landed page's builder in the table (an empty builder puts the
    // stand-in back).
    void setBuilder(WorkspacePageId id, WorkspacePageBuilder builder);
    bool hasBuilder(WorkspacePageId id) const { return _builders.contains(int(id)); }

    // Builds the page: the entry's builder, else the stand-in.
    QWidget* build(WorkspacePageId id, const WorkspacePageRequest& request, QWidget* built) const;

    // The nearest table at or above the widget, or none.
    static WorkspacePages* of(const QWidget* widget);

private:
    QHash<int, WorkspacePageBuilder> _builders;
};

// The place of a page the table cannot build (no builder for it, or no
// store to build it over): the page's title alone, claiming nothing about
// the page. Every page of the program has its builder, so a workspace never
// shows it. Keyed "workspace-page-stand-in". Counts its builds, which lets
// tests see when the frame builds a page.
class WorkspacePageStandIn final : public QWidget {
    Q_OBJECT
public:
    WorkspacePageStandIn(WorkspacePageId id, const QString& title, QWidget* parent = nullptr);

    // The stand-in builder: keeps a stand-in of the same page and title,
    // counting one more build.
    static QWidget* build(WorkspacePageId id, const WorkspacePageRequest& request, QWidget* built);

    WorkspacePageId id() const { return _id; }
    QString title() const { return _title; }
    bool active() const { return _active; }
    QString path() const { return _path; }
    int builds() const { return _builds; }

private:
    WorkspacePageId _id;
    QString _title;
    QString _path;
    bool _active = false;
    int _builds = 0;
};

} // namespace velk::ui
