#pragma once

// "Send in chat" for a feed post: a dialog listing the member's recent
// conversations and the Chatroom topics they may post in, with a member
// search, one chosen target and an optional message.

#include "workspace/core/chat/chat_records.h"

#include <QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace velk::chat {
class ChatController;
}

namespace velk::ui {

class ChatMemberSearch;

// Sends the post `postId` into one conversation the member picks. False and
// nothing shown without an enabled chat; "Chat is paused for your account."
// when the member may not send. True when a send went through ("Sent" shows),
// false however else the dialog closed.
QCoro::Task<bool> showShareToChat(QWidget* context, chat::ChatController* controller, QString postId, QString title);

// One place a post can go: a member, a room or a Chatroom topic.
struct ChatShareTarget {
    std::optional<chat::ChatProfile> profile;
    std::optional<chat::ChatRoom> room;
    std::optional<chat::ChatTopic> topic;

    QString key() const;
    QString name() const;
    QString subtitle() const;
};

// The dialog's content; closes its dialog with 1 after a send went through.
class ChatShareView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int mostRecent = 8;
    static constexpr int mostWords = 500;
    inline static const QString pausedSentence = QStringLiteral("Chat is paused for your account.");

    ChatShareView(chat::ChatController& controller, QString postId, QString title, QDialog* dialog);
    ~ChatShareView() override;

    // The places offered without a search, from the controller now. The
    // keys of `kept` come first, in that order, as long as they are still
    // offered; newer places fill what is left.
    static QList<ChatShareTarget> recentTargets(const chat::ChatController& controller, const QStringList& kept = {});
    static QList<ChatShareTarget> chatroomTargets(const chat::ChatController& controller);

    const std::optional<ChatShareTarget>& chosen() const { return _chosen; }
    QString requestId() const { return _requestId; }
    bool sending() const { return _sending; }
    QLineEdit* searchField() const { return _search; }
    QPlainTextEdit* wordsField() const { return _words; }
    QPushButton* sendButton() const { return _send; }

private:
    void rebuild();
    void rebuildBody();
    QWidget* row(const ChatShareTarget& target, QWidget* parent);
    void choose(const ChatShareTarget& target);
    QCoro::Task<void> send();

    QPointer<chat::ChatController> _controller;
    QPointer<QDialog> _dialog;
    QString _postId;
    ChatMemberSearch* _members = nullptr;
    bool _sending = false;
    QString _error;
    std::optional<ChatShareTarget> _chosen;
    QString _requestId;
    // The order the recent places were first shown in: a later read of the
    // inbox must not move a row under the pointer.
    QStringList _recentOrder;

    QLineEdit* _search = nullptr;
    QToolButton* _clear = nullptr;
    QWidget* _bodyHost = nullptr;
    QVBoxLayout* _bodyColumn = nullptr;
    QWidget* _body = nullptr;
    QLabel* _errorLabel = nullptr;
    QPlainTextEdit* _words = nullptr;
    QPushButton* _send = nullptr;
    QWidget* _spinner = nullptr;
};

} // namespace velk::ui
