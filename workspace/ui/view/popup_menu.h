#pragma once

// Small pop-up menus (a drawing's actions, the price scale's options, the
// terminal's row menus): a QMenu opened with popup() at a global position and
// awaited until it closes. Nothing runs a nested event loop, so the chart
// keeps painting and tests answer the menu by triggering one of its actions.

#include <QCoroTask>
#include <QList>
#include <QPoint>
#include <QString>

#include <optional>

class QAction;
class QMenu;
class QWidget;

namespace velk::ui {

struct PopupMenuItem {
    // What the menu answers when this item is chosen.
    QString value;
    QString text;
    bool checkable = false;
    bool checked = false;
    bool enabled = true;
    // A thin line between groups of items; the other fields are ignored.
    bool divider = false;
    // A second, smaller line under the text (a choice that needs a word of
    // explanation); the item is still one 48 px row.
    QString description;

    static PopupMenuItem separator() { return PopupMenuItem{.divider = true}; }
};

// Every item of a pop-up menu is this high, for pointer and touch alike.
inline constexpr int popupMenuItemHeight = 48;

// The menu's object name, by which tests find the open menu among the
// top-level widgets.
inline constexpr char popupMenuObjectName[] = "velk-popup-menu";

// Builds the menu (a child of `context`'s window, deleted once it closes),
// without opening it; each action carries its item's value as data.
QMenu* buildPopupMenu(QWidget* context, const QList<PopupMenuItem>& items);

// Opens the menu at `globalPosition` and completes when it has closed: the
// chosen item's value, or none when it was dismissed or `context` went away.
// With `current` naming an item, the menu opens at that entry: it lies at
// `globalPosition` (scrolled into view in a long menu) and is highlighted, so
// the pointer that opened the menu rests on the value in force.
QCoro::Task<std::optional<QString>> showPopupMenu(QWidget* context, QPoint globalPosition, QList<PopupMenuItem> items,
                                                  QString current = {});

// Opens a menu built by the caller (buildPopupMenu and actions of its own) at
// `globalPosition` and completes once it has closed, as showPopupMenu does:
// the data of the triggered action as text, or none. The menu is deleted
// afterwards.
QCoro::Task<std::optional<QString>> awaitPopupMenu(QMenu* menu, QPoint globalPosition, QAction* at = nullptr);

// The action of the item whose value is `value`, if the menu has one.
QAction* popupMenuAction(QMenu* menu, const QString& value);

} // namespace velk::ui
