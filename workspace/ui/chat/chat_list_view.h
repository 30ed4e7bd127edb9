#pragma once

// The member's chat inbox in the chat panel: the header with the member's own
// chat menu, the member search, the Chatroom's row, one row per direct chat
// or joined room, and the rooms that can still be joined. Everything is read
// from the controller at each rebuild; every change goes through its actions.

#include "workspace/core/chat/chat_records.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QStackedLayout;

namespace velk::chat {
class ChatController;
class ChatThread;
} // namespace velk::chat

namespace velk::ui {

class ChangeBinding;
class ChatMemberSearch;
class ChatRowList;
class ChatTopicsView;

class ChatListView final : public QWidget {
    Q_OBJECT
public:
    ChatListView(chat::ChatController& controller, std::function<void(chat::ChatThread*)> onOpen,
                 QWidget* parent = nullptr);
    ~ChatListView() override;

    QLineEdit* searchField() const { return _search; }
    ChatRowList* list() const { return _list; }
    ChatRowList* results() const { return _results; }
    // The Chatroom's topics while they stand in place of the list.
    ChatTopicsView* topicsView() const { return _topics; }
    bool topicsShown() const { return _topicsShown; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    void rebuildHeader();
    void rebuildList();
    void rebuildResults();
    void showTopics(bool shown);
    QCoro::Task<void> itemMenu(chat::ChatInboxItem item, QPoint globalPosition);
    QCoro::Task<void> profileMenu();
    QCoro::Task<void> join(chat::ChatRoom room);
    QCoro::Task<void> newRoom();
    void openItem(const chat::ChatInboxItem& item);
    void openResult(const chat::ChatProfile& profile);

    QPointer<chat::ChatController> _controller;
    std::function<void(chat::ChatThread*)> _onOpen;
    QStackedLayout* _pages = nullptr;
    QWidget* _main = nullptr;
    QWidget* _header = nullptr;
    QLineEdit* _search = nullptr;
    QStackedLayout* _body = nullptr;
    ChatRowList* _list = nullptr;
    QWidget* _resultsPage = nullptr;
    QWidget* _searchWaiting = nullptr;
    QLabel* _searchNoteText = nullptr;
    ChatRowList* _results = nullptr;
    ChatTopicsView* _topics = nullptr;
    ChangeBinding* _binding = nullptr;
    ChatMemberSearch* _members = nullptr;
    QString _headerStamp;
    // The theme the header was built in.
    const void* _headerTheme = nullptr;

    bool _topicsShown = false;
};

} // namespace velk::ui
