#pragma once

// The desktop frame's permanent navigation down the left edge: grouped entries
// for the eight sections and the pages that open over them, "Getting started",
// and at its foot the trading-account selector and five small buttons. It is
// 232 px wide, or a 64 px rail of icons when collapsed. It keeps no state of
// its own: every build shows the shell's place and the store as they are, and
// every tap calls back into the shell, the store or the workspace navigation.

#include "workspace/core/models/json.h"

#include <QList>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QScrollArea;
class QToolButton;
class QVariantAnimation;

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

// One entry: a section (`page`) or a workspace path (`route`), never both.
struct SidebarEntry {
    QString label;
    char32_t icon = 0; // 0: the Material graphic_eq glyph
    std::optional<int> page;
    std::optional<QString> route;
    bool locked = false;

    bool operator==(const SidebarEntry&) const = default;
};

struct SidebarGroup {
    QString title;
    QList<SidebarEntry> entries;
};

// The groups for the store: the feed, the academy and the private fund only
// while the store is signed in and is not the sample workspace; the fund
// locked until the member's noted fund state is "active".
QList<SidebarGroup> desktopSidebarGroups(workspace::VelkStore& store);
// The entry in the foot area.
SidebarEntry gettingStartedEntry();
// A section entry while its section is shown with no extra page; a route
// entry while the extra page's path before the first "?" is its route.
bool sidebarEntrySelected(const SidebarEntry& entry, int selectedSection, const std::optional<QString>& extraPath);
// "<short label> · <digit>" for a section, the label for a route.
QString sidebarEntryTooltip(const SidebarEntry& entry, const QStringList& shortLabels);

// An account value (id, login, broker, server) as text: a non-empty text as
// it is, a finite number in decimals, anything else "—".
QString accountValueText(const Json& value);
// Whether an account id may reach the store: 1 to 200 letters, digits and "-".
bool switchableAccountId(const QString& id);

// What the frame gives the sidebar at every build.
struct DesktopSidebarFields {
    bool collapsed = false;
    std::function<void()> toggle;
    QPointer<workspace::VelkStore> store;
    int selectedSection = 0;
    std::function<void(int section)> select;
    QStringList shortLabels;
    std::optional<QString> extraPath;
    std::function<void(const QString& title, const QString& path)> open;
};

// The trading-account selector. Keyed "desktop-account-selector"; its menu
// "desktop-account-menu", each choice's action carrying its value (the id
// text, or "manage") as data.
class DesktopAccountSelector final : public QWidget {
    Q_OBJECT
public:
    static constexpr int menuMinWidth = 320;
    static constexpr int menuMaxWidth = 440;
    static constexpr int itemHeight = 48;

    DesktopAccountSelector(workspace::VelkStore& store, bool collapsed, QWidget* parent = nullptr);

    bool connected() const { return _connected; }
    // The face's label (expanded face only; empty when collapsed).
    QString label() const { return _label; }

    // Opens the menu over the face and returns it (it lives until the next opening).
    QMenu* openMenu();
    QMenu* menu() const { return _menu; }
    // Where a menu of this size opens: over the face, or upwards from its
    // foot when the window ends below it, inside the window (global).
    QPoint menuPosition(const QSize& menuSize) const;
    // What choosing a value does: "manage" opens the accounts page, a
    // switchable id goes to the store, anything else is ignored.
    void choose(const QString& value);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<workspace::VelkStore> _store;
    bool _collapsed;
    bool _connected = false;
    QString _label;
    QPointer<QMenu> _menu;
};

// The foot of the sidebar: the selector and the five buttons. Keyed
// "desktop-sidebar-footer"; the buttons "sidebar-updates", "sidebar-refresh",
// "sidebar-appearance", "sidebar-account" and "sidebar-collapse".
class DesktopSidebarFooter final : public QWidget {
    Q_OBJECT
public:
    static constexpr int buttonSize = 36;

    DesktopSidebarFooter(workspace::VelkStore& store, bool collapsed, std::function<void()> toggle,
                         QWidget* parent = nullptr);

    QList<QToolButton*> buttons() const { return _buttons; }
    DesktopAccountSelector* selector() const { return _selector; }

private:
    QList<QToolButton*> _buttons;
    DesktopAccountSelector* _selector;
};

// One entry row. Keyed "sidebar-entry-" followed by the label.
class SidebarEntryRow final : public QWidget {
    Q_OBJECT
public:
    SidebarEntryRow(SidebarEntry entry, bool selected, bool collapsed, std::function<void()> onTap,
                    QWidget* parent = nullptr);

    const SidebarEntry& entry() const { return _entry; }
    bool selected() const { return _selected; }
    bool hovered() const { return _hover; }
    // Takes the hover from where the pointer is now: a row moved under a
    // still pointer (a list scrolled by the program) gets no enter or leave.
    void followPointer();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    // Enter and Space open the entry; the arrow keys, Home and End move
    // the focus through the sidebar's entries.
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void tap();

    SidebarEntry _entry;
    bool _selected;
    bool _collapsed;
    std::function<void()> _onTap;
    bool _hover = false;
    bool _pressed = false;
};

// Keyed "desktop-sidebar".
class DesktopSidebar final : public QWidget {
    Q_OBJECT
public:
    static constexpr int expandedWidth = 232;
    static constexpr int collapsedWidth = 64;
    static constexpr int animationMs = 180;

    explicit DesktopSidebar(QWidget* parent = nullptr);

    // Shows the fields: the content is built anew (at the target width at
    // once) and the width moves to the target, animated unless the platform
    // asks for reduced motion.
    void setFields(DesktopSidebarFields fields);
    const DesktopSidebarFields& fields() const { return _fields; }

    int targetWidth() const;
    // The content in force (laid out at the target width, clipped by the sidebar).
    QWidget* content() const { return _content; }
    QList<SidebarEntryRow*> entries() const;
    DesktopSidebarFooter* footer() const;
    bool animating() const;
    // The scrolling list of entries (the foot's entry and buttons stay below
    // it), keyed "desktop-sidebar-list", and its selected entry, if any.
    QScrollArea* list() const;
    SidebarEntryRow* selectedListEntry() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void moveTo(int width);
    // Scrolls the list as far as it takes to show the selected entry.
    void revealSelected();

    DesktopSidebarFields _fields;
    QString _signature;
    bool _built = false;
    QPointer<QWidget> _content;
    QPointer<QScrollArea> _list;
    QPointer<QVariantAnimation> _animation;
};

} // namespace velk::ui
