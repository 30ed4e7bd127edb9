#pragma once

// The shared confirmation of the member pages: a title, a scrolling message,
// "Cancel" and a filled button that names the action. Pages that send
// something on the member's behalf ask through it first.

#include <QCoroTask>
#include <QString>

class QWidget;

namespace velk::ui {

// Completes with true only when the member pressed the filled button; Cancel,
// Escape, closing the window or the dialog being deleted all answer false.
// The dialog is opened (never exec) over the window of `context`. `cancel`
// names the button that answers false; `key` is the filled button's
// objectName, by which screens and tests find it.
QCoro::Task<bool> confirmAction(QWidget* context, QString title, QString message,
                                QString button = QStringLiteral("Confirm"), QString cancel = QStringLiteral("Cancel"),
                                QString key = QStringLiteral("confirm-action-confirm"));

} // namespace velk::ui
