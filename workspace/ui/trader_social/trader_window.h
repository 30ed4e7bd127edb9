#pragma once

// The dialog windows of the trader screens: sized from the program's window
// they open over, shown without a nested event loop.

#include <QCoroTask>
#include <QSize>

class QDialog;
class QWidget;

namespace velk::ui {

// The room the windows size themselves by: the program's window around
// `context` (also from inside another of these windows), else the screen's
// free area.
QSize traderWindowRoom(const QWidget* context);

// The content box of a window: the room less `less`, each side held to its
// bounds.
QSize traderWindowSize(QSize room, QSize less, QSize smallest, QSize largest);

// Shows the dialog centred over the program's window, and completes once it
// closed (or was deleted); the dialog is deleted afterwards. With
// `closeOnOutside` a press outside the dialog closes it.
QCoro::Task<void> showTraderWindow(QDialog* dialog, bool closeOnOutside);

} // namespace velk::ui
