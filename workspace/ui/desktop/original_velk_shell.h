#pragma once

// The classic workspace shell as a view: it owns the shell's page model and
// shows it in the desktop frame: the sidebar down the left, the header across
// the top (in the window's top overlay while the custom frame is on), and the
// content area holding the eight section pages, the extra page and, beside the
// terminal, the resizable studio pane. The frame also owns the workspace's key
// bindings, focus mode and the scopes through which pages learn about it.
//
// The frame is built anew on every change of the page model and of the store;
// section pages once built are held with their state (frozen while hidden) until
// the account changes.

#include "workspace/core/shell/original_velk_shell_model.h"
#include "workspace/ui/chrome/velk_window.h"
#include "workspace/ui/shell/desktop_workspace_scope.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace velk::platform {
class AppLifecycle;
class Clock;
class TimerFactory;
} // namespace velk::platform

namespace velk::ui {

class DesktopSidebar;
class DesktopTopStrip;
class WorkspaceNavigation;
class WorkspacePageBack;
class WorkspacePages;
class WorkspaceExit;
class ChatDesktopLayer;
class DesktopContentArea;
class DesktopContentColumn;

// What the shell works with besides the store and the host's inputs.
struct OriginalVelkShellServices {
    platform::TimerFactory* timers = nullptr;
    platform::AppLifecycle* lifecycle = nullptr;
    // The header's clock; none shows no clock.
    platform::Clock* clock = nullptr;
    // The window channel's client; none (or no custom frame) puts the header
    // at the head of the shell's own column.
    QPointer<VelkWindow> window;
};

// The eight short section labels of the tooltips, "Home" … "More".
const QStringList& desktopShortLabels();

// The studio pane's width in a content area W wide: share × W within
// 340 … W − 420.
int studioPaneWidth(double share, int contentWidth);

// One held section page: built the first time, built once more when it turns
// inactive, then frozen until it is active again. Keyed "desktop-held-<index>".
class HeldPage final : public QWidget {
    Q_OBJECT
public:
    // (active, the page built before or none) → the page to show.
    using Builder = std::function<QWidget*(bool active, QWidget* built)>;

    HeldPage(int index, Builder builder, QWidget* parent = nullptr);

    void build(bool active);
    QWidget* page() const { return _page; }
    bool lastActive() const { return _lastActive; }

private:
    Builder _builder;
    QPointer<QWidget> _page;
    bool _lastActive = false;
};

class OriginalVelkShell final : public QWidget {
    Q_OBJECT
public:
    static constexpr int maxContentWidth = 1480;
    static constexpr int studioMinContentWidth = 760;
    static constexpr int studioMinWidth = 340;
    static constexpr int studioReservedWidth = 420;
    static constexpr int dividerWidth = 10;
    static constexpr double minStudioShare = 0.25;
    static constexpr double maxStudioShare = 0.65;

    // `exitAction`: the host's way out ("Leave preview"); none leaves signing
    // out as the way out.
    OriginalVelkShell(workspace::VelkStore& store, workspace::ShellInputs inputs, std::function<void()> exitAction,
                      OriginalVelkShellServices services, QWidget* parent = nullptr);
    ~OriginalVelkShell() override;

    // The host rebuilt the shell with other inputs.
    void updateInputs(workspace::ShellInputs inputs);

    workspace::OriginalVelkShellModel& model() { return *_model; }
    workspace::VelkStore& store() const;

    // --- The frame's flags, as of the last build ---------------------------------
    struct Flags {
        bool extraShown = false;
        bool terminalShown = false;
        bool focusCapable = false;
        bool focusMode = false;
        bool collapsed = false;
        int sidebarWidth = 0;
        bool studioVisible = false;
        bool studioOffered = false;
    };
    Flags flags() const;
    bool focusFlag() const { return _focus; }
    std::optional<double> liveStudioShare() const { return _liveShare; }
    // The key (object name) that marks the member menu's voice row.
    QString voiceRowKey() const { return _voiceRowKey; }

    // --- The frame's actions --------------------------------------------------------
    void toggleFocus();
    void toggleSidebar();
    void toggleStudio();
    void openJump();
    void openMenu();
    // A drag of the studio divider: one update moved it by `dx` pixels; the end.
    void dragStudio(qreal dx);
    void endStudioDrag();

    // --- Parts of the frame ------------------------------------------------------------
    DesktopSidebar* sidebar() const { return _sidebar; }
    DesktopTopStrip* header() const;
    DesktopWorkspaceScope* desktopScope() const { return _scope; }
    // The content area (slots and studio) and its parts.
    QWidget* contentArea() const;
    // The chat over the content area.
    ChatDesktopLayer* chatLayer() const { return _chatLayer; }
    QWidget* slotStack() const;
    QWidget* slot(int index) const;
    HeldPage* heldPage(int section) const;
    QWidget* extraPage() const { return _extraPage; }
    QWidget* studioDivider() const;
    QWidget* studioPane() const;
    // The page table in use (the nearest one above the shell, or the shell's own).
    WorkspacePages* pages() const;

    // Builds the whole frame from the model and the store.
    void _desktopShell();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool handleKey(const QKeyEvent& event);
    void placeHeader();
    void themeHeader();
    void updateScope(const Flags& flags);
    void buildSlots(const Flags& flags);
    void buildExtra();
    QWidget* buildSectionPage(int section, bool active, QWidget* built, QWidget* parent);
    QWidget* hostPage(const QString& path, QWidget* parent) const;
    QWidget* _desktopExtra(QWidget* built, QWidget* parent);
    QWidget* buildStudioPage(QWidget* built, QWidget* parent);
    void syncStudio(const Flags& flags);
    void scheduleJump();
    workspace::ShellInputs withPopper(workspace::ShellInputs inputs);

    QPointer<workspace::VelkStore> _store;
    OriginalVelkShellServices _services;
    std::unique_ptr<workspace::OriginalVelkShellModel> _model;
    std::function<void()> _exitAction;

    // The frame's own state.
    bool _focus = false;
    std::optional<double> _liveShare;
    QString _voiceRowKey;
    bool _mounted = false;

    QWidget* _root = nullptr;
    DesktopWorkspaceScope* _scope = nullptr;
    WorkspaceNavigation* _navigation = nullptr;
    WorkspacePageBack* _back = nullptr;
    WorkspaceExit* _exit = nullptr;
    WorkspacePages* _ownPages = nullptr;
    QPointer<DesktopTopStrip> _strip;
    DesktopSidebar* _sidebar = nullptr;
    DesktopContentColumn* _column = nullptr;
    DesktopContentArea* _area = nullptr;
    ChatDesktopLayer* _chatLayer = nullptr;
    QString _accountKey;
    QPointer<QWidget> _accountBox;
    std::array<QPointer<QWidget>, 9> _slots;
    std::array<QPointer<HeldPage>, 8> _held;
    QPointer<QWidget> _extraPage;
    QString _extraKey;
    bool _extraFromHost = false;
    QPointer<QWidget> _studioPage;
    bool _studioFromHost = false;
};

} // namespace velk::ui
