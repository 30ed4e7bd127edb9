#pragma once

// The Chatroom in the chat panel: its one row in the inbox, the list of its
// open topics, the pieces their rows share with the inbox rows, and the two
// menus that mute and unmute topics.

#include "workspace/core/chat/chat_records.h"

#include <QCoroTask>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QVBoxLayout;

namespace velk::chat {
class ChatController;
class ChatThread;
} // namespace velk::chat

namespace velk::ui {

class ChangeBinding;
class ChatRowList;
class ElidedText;

// The end of a row, top to bottom: the time label when there is one, a small
// gap, then the muted mark ("Muted") or the unread count.
class ChatRowEnd final : public QWidget {
    Q_OBJECT
public:
    ChatRowEnd(const QString& time, qint64 unread, bool muted, QWidget* parent = nullptr);
};

// "Team only": the chip before the line of a topic only the team posts in.
class ChatTeamOnly final : public QWidget {
    Q_OBJECT
public:
    explicit ChatTeamOnly(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A square icon button of the chat panel, keyed and with its tooltip.
QWidget* chatIconButton(char32_t glyph, const QString& tooltip, const QString& key, std::function<void()> onPress,
                        QWidget* context);

// The two lines of a row: the title (bold or of medium weight), an optional
// mark after it, the subtitle in the text or the secondary colour.
struct ChatRowText {
    QString title;
    bool bold = false;
    QWidget* afterTitle = nullptr;
    QWidget* beforeLine = nullptr;
    QString line;
    bool strongLine = false;
};
QWidget* chatRowLines(const ChatRowText& text, QWidget* context);

// The Chatroom's row in the inbox; empty without a Chatroom.
class ChatGroupRow final : public QWidget {
    Q_OBJECT
public:
    ChatGroupRow(chat::ChatController& controller, std::function<void()> onTap, QWidget* parent = nullptr);

    // What the row shows, for rebuilding it only when that changed.
    static QString stampOf(const chat::ChatController& controller);

private:
    QPointer<chat::ChatController> _controller;
};

// The open topics of the Chatroom under its header.
class ChatTopicsView final : public QWidget {
    Q_OBJECT
public:
    ChatTopicsView(chat::ChatController& controller, std::function<void(chat::ChatThread*)> onOpen,
                   std::function<void()> onBack = {}, QWidget* parent = nullptr);

    ChatRowList* list() const { return _list; }

private:
    void rebuild();

    QPointer<chat::ChatController> _controller;
    std::function<void(chat::ChatThread*)> _onOpen;
    std::function<void()> _onBack;
    QLabel* _title = nullptr;
    QLabel* _summary = nullptr;
    QLabel* _line = nullptr;
    QLabel* _empty = nullptr;
    ChatRowList* _list = nullptr;
    ChangeBinding* _binding = nullptr;
};

// "Mute"/"Unmute" for one topic's room at a global position; a refusal's
// sentence shows in the snack bar while `context` exists.
QCoro::Task<void> showChatTopicMenu(QWidget* context, chat::ChatController& controller, chat::ChatInboxItem item,
                                    QPoint globalPosition);
// "Mute the whole Chatroom" and "Unmute the whole Chatroom", as they apply.
QCoro::Task<void> showChatroomMenu(QWidget* context, chat::ChatController& controller, QPoint globalPosition);

// A returned sentence in the snack bar above `context`, while it exists.
void chatSay(const QPointer<QWidget>& context, const std::optional<QString>& sentence);

} // namespace velk::ui
