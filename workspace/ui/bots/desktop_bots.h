#pragma once

// The bots section of the desktop workspace shell: the bot library, or the
// selected bot's page beside a compact list of the bots. Which one shows is
// the store's bot selection; every store notification redraws.

#include "workspace/core/models/json.h"
#include "workspace/core/platform/lifecycle.h"
#include "workspace/ui/bots/bot_catalog.h"
#include "workspace/ui/bots/bot_workspace.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class QScrollArea;
class QVBoxLayout;

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

class DesktopBotStudio final : public QWidget {
    Q_OBJECT
public:
    static constexpr int wideWidth = 980;
    static constexpr int listWidth = 236;
    static constexpr int listGap = 16;
    static constexpr int compactListHeight = 340;

    // The store must outlive the studio. `active`: the bots section is the
    // shell's current page (handed to the bot page).
    DesktopBotStudio(workspace::VelkStore& store, bool active = true, platform::AppLifecycle* lifecycle = nullptr,
                     QWidget* parent = nullptr);

    void setActive(bool active);
    bool active() const { return _active; }
    workspace::VelkStore* store() const;

    // Known bot ids of the payload once the account's suite is installed or
    // ready, else the account's bot records.
    static int installedCount(const Json& payload, const QString& accountId);

    BotCatalog* library() const { return _library; }
    BotWorkspace* botPage() const { return _page; }
    // Whether the list stands beside the bot page (not collapsed above it).
    bool wide() const { return _wide; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void scheduleRebuild();
    void rebuild();
    QWidget* buildList(const Json& payload, const QString& accountId, const QString& login);

    QPointer<workspace::VelkStore> _store;
    bool _active;
    QPointer<platform::AppLifecycle> _lifecycle;
    QVBoxLayout* _layout = nullptr;
    QPointer<QWidget> _shown;
    QPointer<QScrollArea> _libraryScroll;
    QPointer<BotCatalog> _library;
    QPointer<BotWorkspace> _page;
    QString _pageKey;
    QPointer<QWidget> _strategy;
    QString _strategyKey;
    bool _wide = true;
    bool _rebuilding = false;
    bool _scheduled = false;
};

} // namespace velk::ui
