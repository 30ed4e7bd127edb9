#pragma once

// What the member can do with a delivered message of the thread on screen:
// the menu that a long press or a secondary click opens (quick reactions,
// reply, copy, removal, report) and the dialog that reports another member's
// message. Neither runs a nested event loop; every step after a wait checks
// that the view is still there.

#include "workspace/core/chat/chat_records.h"

#include <QCoroTask>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <optional>

class QMenu;
class QWidget;

namespace velk::chat {
class ChatController;
class ChatThread;
} // namespace velk::chat

namespace velk::ui {

class ChatComposer;

// The entries the menu of a message offers.
struct ChatMenuOffer {
    // The quick reactions row and "Reply", while the member may write.
    bool reactions = false;
    bool reply = false;
    // "Copy text", when the message has words of its own.
    bool copy = false;
    // "Remove message": the member's own, or any in a room for a team member.
    bool remove = false;
    // "Report": anyone else's.
    bool report = false;

    bool any() const { return reactions || reply || copy || remove || report; }
};
// Nothing for a removed message. Without a known own profile no message is
// the member's own.
ChatMenuOffer chatMenuOffer(const chat::ChatThread& thread, const chat::ChatMessage& message);

// The reasons a report offers: the service's, in its order, else "other".
QStringList chatReportReasons(const chat::ChatController& controller);

class ChatMessageMenu final : public QObject {
    Q_OBJECT
public:
    static constexpr int quickReactions = 6;
    static constexpr int reactionsRowHeight = 44;
    static constexpr int reactionPx = 20;
    static constexpr int reportWidth = 360;
    static constexpr int noteLimit = 500;
    static constexpr int noteLines = 2;
    inline static const QString reportTitle = QStringLiteral("Report this message");
    inline static const QString reportSentence = QStringLiteral(
        "The Quenzar team sees this message and a few around it. The member is not told who reported it.");
    inline static const QString noteLabel = QStringLiteral("Anything to add (optional)");
    inline static const QString reportSent = QStringLiteral("Report sent to the Quenzar team.");

    // `view` shows the menu, the dialog and their sentences, and its going
    // away ends every step quietly; the composer takes replies.
    ChatMessageMenu(QWidget* view, ChatComposer* composer, QObject* parent = nullptr);
    ~ChatMessageMenu() override;

    void setThread(chat::ChatThread* thread);

    // Opens the menu at the pointer and carries out the chosen entry.
    QCoro::Task<void> menu(chat::ChatMessage message, QPoint globalPosition);
    // The report dialog; sends the report when "Send report" closes it.
    QCoro::Task<void> report(chat::ChatMessage message);

private:
    bool mounted() const;
    static bool still(const QPointer<ChatMessageMenu>& self);
    void say(const std::optional<QString>& sentence);
    QMenu* build(const chat::ChatThread& thread, const ChatMenuOffer& offer);

    QPointer<QWidget> _view;
    QPointer<ChatComposer> _composer;
    QPointer<chat::ChatThread> _thread;
};

} // namespace velk::ui
