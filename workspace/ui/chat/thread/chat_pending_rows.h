#pragma once

// The rows of the member's own messages still on their way: the content as
// it will show once delivered, fainter, and under it "Sending…" (with the
// upload's percentage for an attachment) or, after a failure, the thread's
// sentence with "Try again" and "Discard".

#include "workspace/core/chat/chat_records.h"
#include "workspace/ui/chat/thread/chat_message_row.h"

#include <QString>
#include <QWidget>

namespace velk::ui {

// The status line of a pending message that has not failed: "Sending…", or
// "Sending… N%" with the upload's progress for an attachment.
QString chatPendingStatus(const chat::ChatPending& pending);

// The content of a pending message with an attachment, aligned right: the
// quote frame of its reply, the thumbnail (with a 3-px bar while sending) or
// the file row, and the caption bubble 3 px below.
QWidget* chatOutgoing(const ChatRowContext& context, const chat::ChatPending& pending, QWidget* parent = nullptr);

class ChatPendingRow final : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal contentOpacity = 0.6;

    ChatPendingRow(const ChatRowContext& context, chat::ChatPending pending, QWidget* parent = nullptr);

    const chat::ChatPending& pending() const { return _pending; }
    QWidget* content() const { return _content; }

private:
    chat::ChatPending _pending;
    QWidget* _content = nullptr;
};

// The thread view's list entry of a pending message, keyed
// "chat-pending-<id>", rebuilt when anything it shows changes.
ChatMessageEntry chatPendingEntry(const ChatRowContext& context, const chat::ChatPending& pending);

} // namespace velk::ui
