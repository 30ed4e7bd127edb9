#pragma once

// The desktop workspace's 40 px header: the mark that opens the member menu,
// back, the title, the search box that opens the jump list, the shell's side
// panel, the broker-day clock, chat, notifications, "Open Terminal" and the
// window's caption buttons, all over the window's drag area.
//
// The header reads its own width and shows less as it narrows; the limits are
// wider when the side panel takes room in it.

#include "workspace/ui/chrome/velk_window.h"

#include <QAbstractButton>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QHBoxLayout;
class QLabel;

namespace velk::platform {
class Clock;
class Timer;
class TimerFactory;
} // namespace velk::platform

namespace velk::workspace {
class MemberActivity;
class OriginalVelkShellModel;
} // namespace velk::workspace

namespace velk::ui {

class BotPowerSwitchDensity;
class ElidedText;
class WindowDragArea;

// What the shell gives the header. An absent action removes its control.
struct DesktopHeaderFields {
    QString title;
    // The shell's side panel; the shell keeps owning it.
    QPointer<QWidget> sidePanel;
    std::function<void()> onBack;
    std::function<void()> onJump;
    std::function<void()> onTerminal;
    std::function<void()> onNotifications;
    std::function<void()> onMenu;
};

// What the header needs besides its fields: the window it moves and the
// device clock with its timers (no clock is shown without them).
struct DesktopHeaderServices {
    QPointer<VelkWindow> window;
    platform::Clock* clock = nullptr;
    platform::TimerFactory* timers = nullptr;
    // The view above which the header finds the workspace's activity and chat
    // (the shell's own root): the window frame may carry the header outside
    // the workspace. The header itself when none.
    QPointer<QWidget> scopes;
};

// The shell frame's own actions that the header reaches.
struct DesktopHeaderActions {
    std::function<void()> openJump;
    std::function<void()> openMenu;
};

// The header's title for a section index ("Dashboard" … "All features").
QString desktopSectionTitle(int section);
// The header's fields for the shell's current state.
DesktopHeaderFields desktopHeaderFields(workspace::OriginalVelkShellModel& shell, const DesktopHeaderActions& actions);
// A badge's label: the count below 100, "99+" from 100.
QString unreadBadgeLabel(int count);

// Which controls a width allows.
struct HeaderArrangement {
    bool productName = false;
    bool wideSearch = false;
    bool clock = false;
    bool labelledTerminal = false;

    bool operator==(const HeaderArrangement&) const = default;

    static HeaderArrangement at(int width, bool sidePanel);
};

// The search box: a click anywhere runs its action; it never takes text.
// Keyed "desktop-search".
class HeaderSearch final : public QWidget {
    Q_OBJECT
public:
    static constexpr int boxHeight = 32;
    static constexpr int maxWidth = 360;
    static constexpr int wideFrom = 860;
    static constexpr int narrowWidth = 40;

    HeaderSearch(std::function<void()> onTap, bool wide, QWidget* parent = nullptr);

    bool wide() const { return _wide; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> _onTap;
    bool _wide;
    bool _pressed = false;
};

// The broker day's time of day, renewed every 20 s while shown. Keyed
// "desktop-clock"; takes no pointer input.
class HeaderClock final : public QWidget {
    Q_OBJECT
public:
    static constexpr int tickMs = 20'000;

    HeaderClock(platform::Clock& clock, platform::TimerFactory& timers, QWidget* parent = nullptr);
    ~HeaderClock() override;

    // "HH:MM UTC+7".
    QString text() const;
    // Stops the tick at once (the clock is leaving).
    void stop();

private:
    void refresh();

    platform::Clock& _clock;
    std::unique_ptr<platform::Timer> _timer;
    QLabel* _label;
};

// An icon button of the header with an optional count badge on its top right.
class HeaderIconButton final : public QAbstractButton {
    Q_OBJECT
public:
    HeaderIconButton(char32_t glyph, const QString& tooltip, int glyphSize = 18, QWidget* parent = nullptr);

    // The badge's label; empty hides it.
    void setBadge(const QString& label);
    QString badge() const { return _badge; }
    char32_t glyph() const { return _glyph; }

    QSize sizeHint() const override { return {34, 34}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    char32_t _glyph;
    int _glyphSize;
    QString _badge;
    bool _hover = false;
};

class DesktopWorkspaceHeader final : public QWidget {
    Q_OBJECT
public:
    static constexpr int headerHeight = 40;

    DesktopWorkspaceHeader(DesktopHeaderFields fields, DesktopHeaderServices services, QWidget* parent = nullptr);
    ~DesktopWorkspaceHeader() override;

    void setFields(DesktopHeaderFields fields);
    const DesktopHeaderFields& fields() const { return _fields; }
    HeaderArrangement arrangement() const { return _arrangement; }
    int unread() const;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void findActivity();
    // Where the workspace's scopes are looked up.
    QWidget* scopePlace();
    void showUnread();
    void fitTitle();

    DesktopHeaderFields _fields;
    DesktopHeaderServices _services;
    HeaderArrangement _arrangement;
    QHBoxLayout* _row;
    WindowDragArea* _dragArea;
    QPointer<BotPowerSwitchDensity> _density;
    QPointer<ElidedText> _title;
    QPointer<HeaderIconButton> _notifications;
    QPointer<workspace::MemberActivity> _activity;
    QMetaObject::Connection _activityConnection;
};

// The strip across the shell's top: 40 px in the surface colour with a
// hairline along the bottom, holding the header made from the shell's state
// and following it. Keyed "desktop-top-strip".
class DesktopTopStrip final : public QWidget {
    Q_OBJECT
public:
    DesktopTopStrip(workspace::OriginalVelkShellModel& shell, DesktopHeaderActions actions,
                    DesktopHeaderServices services, QWidget* parent = nullptr);

    DesktopWorkspaceHeader* header() const { return _header; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<workspace::OriginalVelkShellModel> _shell;
    DesktopHeaderActions _actions;
    DesktopWorkspaceHeader* _header;
};

// The top strip for the shell (the frame places it).
DesktopTopStrip* topBar(workspace::OriginalVelkShellModel& shell, DesktopHeaderActions actions,
                        DesktopHeaderServices services, QWidget* parent = nullptr);

} // namespace velk::ui
