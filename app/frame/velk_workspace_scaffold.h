#pragma once

// The page frame of the account app's own full-window pages: an app bar with
// the title, a menu or back button, the account picker or status line and the
// page's actions; on the desktop a sidebar of sections beside the page, on a
// phone-sized window a bottom bar. The frame does not navigate by itself:
// every entry runs either the action the page gave for it or the section
// opener of the enclosing VelkWorkspaceNavigation.

#include "app/frame/velk_section.h"
#include "app/frame/velk_workspace_navigation.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/theme/theme.h"

#include <QList>
#include <QMenu>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <vector>


namespace velk::ui {
class ChangeBinding;
}

namespace velk::app {

// The frame's layout class for a window width and platform. Linux takes the
// macOS branch.
struct ScaffoldLayout {
    bool desktop = false;
    bool compactRail = false;
    bool phone() const { return !desktop; }
    bool operator==(const ScaffoldLayout&) const = default;
};
ScaffoldLayout scaffoldLayoutFor(int width, ui::TargetPlatform platform);
// The platform the frame branches on when the theme names none.
ui::TargetPlatform hostPlatform();

// One navigation entry of the frame.
struct SectionItem {
    VelkSection section;
    QString label;
    char32_t icon = 0;
    std::function<void()> action; // none: the entry is inert
};

struct VelkWorkspaceScaffoldOptions {
    QString title;
    VelkSection section = VelkSection::home;
    QWidget* body = nullptr;
    std::optional<QString> status;
    QWidget* accountSelector = nullptr;
    std::function<void()> onBack;
    // The back button is shown but refuses presses while this is off.
    bool backEnabled = true;
    std::function<void()> onHome;
    std::function<void()> onTrade;
    std::function<void()> onTerminal;
    std::function<void()> onAccounts;
    QList<QWidget*> actions;
    bool useNavigation = false;
    bool navigationLocked = false;
};

// The entries in frame order with their actions; `opener` is the section
// opener in force (empty without one).
std::vector<SectionItem> sectionItems(const VelkWorkspaceScaffoldOptions& options, const VelkSectionOpener& opener,
                                      bool desktop);
// The entries the frame lists: the current section, entries with an action,
// and every entry when an opener exists and the navigation is locked.
std::vector<SectionItem> visibleSectionItems(const VelkWorkspaceScaffoldOptions& options,
                                             const VelkSectionOpener& opener, bool desktop);
// The phone bar's entries: every visible one without an opener; with one,
// home, trade, terminal, history and analytics in this order.
std::vector<SectionItem> primarySectionItems(const VelkWorkspaceScaffoldOptions& options,
                                             const VelkSectionOpener& opener, bool desktop);

// Widgets of the frame carry these keys as their objectName.
namespace scaffold_keys {
inline constexpr const char* appBar = "velk-scaffold-app-bar";
inline constexpr const char* menuButton = "velk-scaffold-menu-button";
inline constexpr const char* menu = "velk-scaffold-menu";
inline constexpr const char* backButton = "velk-scaffold-back-button";
inline constexpr const char* title = "velk-scaffold-title";
inline constexpr const char* selectorBox = "velk-scaffold-selector-box";
inline constexpr const char* statusText = "velk-scaffold-status-text";
inline constexpr const char* statusIcon = "velk-scaffold-status-icon";
inline constexpr const char* statusStrip = "velk-scaffold-status-strip";
inline constexpr const char* sidebar = "velk-scaffold-sidebar";
inline constexpr const char* sidebarName = "velk-scaffold-sidebar-name";
inline constexpr const char* sidebarCaption = "velk-scaffold-sidebar-caption";
inline constexpr const char* sidebarFooter = "velk-scaffold-sidebar-footer";
inline constexpr const char* bottomBar = "velk-scaffold-bottom-bar";
inline constexpr const char* page = "velk-scaffold-page";
// Each entry: this prefix and the section's name ("velk-nav-terminal").
inline constexpr const char* entryPrefix = "velk-nav-";
} // namespace scaffold_keys

class VelkWorkspaceScaffold final : public ui::ThemedWidget {
    Q_OBJECT
public:
    static constexpr int appBarHeight = 56;
    static constexpr int sidebarWidth = 218;
    static constexpr int railWidth = 74;
    static constexpr int frameInset = 14;
    static constexpr int pageRadius = 18;
    static constexpr int menuItemHeight = 48;
    static inline const QColor desktopGround = QColor(0xED, 0xF0, 0xF6);

    explicit VelkWorkspaceScaffold(VelkWorkspaceScaffoldOptions options, QWidget* parent = nullptr);
    ~VelkWorkspaceScaffold() override;

    const VelkWorkspaceScaffoldOptions& options() const { return _options; }
    // The layout class at the current width and platform. The frame fills its
    // window, so its own width stands for the window's.
    ScaffoldLayout layoutClass() const;
    // The section opener in force: the enclosing navigation's when the frame
    // uses it, else none.
    VelkSectionOpener opener() const;
    std::vector<SectionItem> items() const;
    std::vector<SectionItem> visibleItems() const;
    std::vector<SectionItem> primaryItems() const;

    // A page whose actions depend on its own state changes them here: the
    // back button's enabled state at once, the Home and Trade replacements
    // with a new build of the frame when one of them comes or goes.
    void setBackEnabled(bool enabled);
    void setNavigationActions(std::function<void()> onHome, std::function<void()> onTrade);

    // The app bar's menu while it is open (or was last opened), else none.
    QMenu* menu() const { return _menu; }

protected:
    void applyTheme() override;
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Everything the built frame depends on; a change rebuilds it.
    struct BuildKey {
        ScaffoldLayout layout;
        bool statusAsText = false;
        int selectorWidth = 0;
        bool operator==(const BuildKey&) const = default;
    };
    BuildKey buildKey() const;
    ui::TargetPlatform platform() const;
    void bindNavigation();
    void rebuildIfNeeded();
    void rebuild();
    void releaseContent();
    QWidget* buildAppBar(const BuildKey& key, const std::vector<SectionItem>& visible);
    QWidget* buildSidebar(const BuildKey& key, const std::vector<SectionItem>& visible);
    QWidget* buildBottomBar(const std::vector<SectionItem>& primary);
    QWidget* buildStatusStrip();
    void openMenu(QWidget* anchor, const std::vector<SectionItem>& visible);

    VelkWorkspaceScaffoldOptions _options;
    QPointer<VelkWorkspaceNavigation> _navigation;
    ui::ChangeBinding* _navigationBinding;
    std::optional<BuildKey> _built;
    QPointer<QWidget> _frame;
    QPointer<QMenu> _menu;
    QSet<QWidget*> _hiddenByFrame;
    bool _rebuilding = false;
};

} // namespace velk::app
