#pragma once

// The chat's two list dialogs opened from the inbox's menu: the open reports
// for moderators, with the three ways to settle each, and the members the
// member has blocked. Both open without a nested event loop and complete when
// they close.

#include <QCoroTask>
#include <QString>

#include <exception>

class QWidget;

namespace velk::chat {
class ChatController;
}

namespace velk::ui {

// What a failed list read shows: the service's sentence, or the sentence a
// format error of our own carries; any other failure, whose text is a
// library's, the connection sentence.
QString chatLoadFailureText(std::exception_ptr failure);

// The label of a report reason; a reason without one shows as itself.
QString chatReportReasonLabel(const QString& reason);

QCoro::Task<void> showChatReportsDialog(QWidget* context, chat::ChatController& controller);
QCoro::Task<void> showChatBlockedDialog(QWidget* context, chat::ChatController& controller);

} // namespace velk::ui
