#pragma once

// The head of an open conversation: who or what it is, a status line, the
// other member's profile, and the conversation's menu behind "More". Hosts
// (the desktop chat window) append their own buttons.

#include <QCoroTask>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

class QHBoxLayout;

namespace velk::chat {
class ChatThread;
}

namespace velk::ui {

class ChangeBinding;

class ChatThreadHeader final : public QWidget {
    Q_OBJECT
public:
    // `actions` stay at the end of the row; the header becomes their parent.
    explicit ChatThreadHeader(chat::ChatThread& thread, QList<QWidget*> actions = {}, QWidget* parent = nullptr);

    // The status line, empty for none: the Chatroom for a topic, the member
    // count of a room, else typing, blocked, online, team or the alias.
    static QString status(const chat::ChatThread& thread);

protected:
    // The title and marks take the theme's colours when they are built: a
    // theme applied above builds them again.
    void changeEvent(QEvent* event) override;

private:
    void rebuild();

    QPointer<chat::ChatThread> _thread;
    QWidget* _identity = nullptr;
    QHBoxLayout* _row = nullptr;
    QWidget* _more = nullptr;
    ChangeBinding* _binding = nullptr;
};

// The conversation's menu at a global position: a topic's own menu, else
// "View profile", "Mute"/"Unmute", "Block member"/"Unblock member" and
// "Leave room" as they apply. A refusal's sentence shows in the snack bar
// while `context` exists.
QCoro::Task<void> showChatThreadMenu(QWidget* context, chat::ChatThread& thread, QPoint globalPosition);

} // namespace velk::ui
