#pragma once

// What the inbox and the Chatroom rows show, worked out from the chat's
// records alone: the last line, the time label, the count or the muted mark
// and the bold rule. The views compare these values to rebuild only the rows
// whose look changed.

#include "workspace/core/chat/chat_records.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace velk::platform {
class Clock;
}

namespace velk::ui {

// The time labels of one build: today is looked up once, not per row.
class ChatListTimes {
public:
    explicit ChatListTimes(const platform::Clock& clock);
    // "h:mm AM" for a time of today's local calendar day, else "MMM d".
    QString label(qint64 millis) const;

private:
    QDateTime local(qint64 millis) const;

    QDate _today;
    // The offset from UTC of each UTC day asked for, none for a day in which
    // it changes.
    mutable QHash<qint64, std::optional<int>> _dayOffsets;
};

struct ChatInboxRow {
    QString key;
    QString title;
    QString lastLine;
    // Empty while the item has no last time.
    QString time;
    // The unread count shown; 0 when muted or read.
    qint64 count = 0;
    bool muted = false;
    // Unread: a bold title and the subtitle in the text colour.
    bool bold = false;
    bool room = false;
    bool announce = false;
    bool team = false;
    std::optional<chat::ChatProfile> peer;

    bool operator==(const ChatInboxRow& other) const;
};

// The room of a room item, none for a direct item or a room not in `rooms`.
const chat::ChatRoom* chatRoomOf(const QList<chat::ChatRoom>& rooms, const chat::ChatInboxItem& item);

// The inbox row's last line: "You: " and the preview for the member's own
// direct message, the sender and the preview for a room, and for a room
// without a preview "Room · <members> members".
QString chatInboxLastLine(const QList<chat::ChatRoom>& rooms, const QString& meId, const chat::ChatInboxItem& item);

ChatInboxRow chatInboxRow(const QList<chat::ChatRoom>& rooms, const QString& meId, const chat::ChatInboxItem& item,
                          const ChatListTimes& times);
QList<ChatInboxRow> chatInboxRows(const QList<chat::ChatInboxItem>& items, const QList<chat::ChatRoom>& rooms,
                                  const QString& meId, const ChatListTimes& times);

// A topic's last line: empty without a preview, else the sender ("You" for
// the member) and ": " before it, or the preview alone without a sender.
QString chatTopicLastLine(const QString& meId, const chat::ChatInboxItem& item);

} // namespace velk::ui
