#pragma once

// The chat's value records, read from the service's JSON (home reads, history
// pages, live events and action replies). No reader ever throws: a missing key
// or a value of the wrong kind gives the field's default, and list entries
// that are not objects are skipped. None of these is written back as JSON.
//
// Everything here is a value except `ChatInboxItem` (the controller updates
// its rows in place) and `ChatPending` (the thread updates its entry while the
// message is on its way).

#include "workspace/core/models/json.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>
#include <string_view>

namespace velk::chat {

// --- Attachments ------------------------------------------------------------------

// The media of a message as the service stores it.
struct ChatAttachment {
    QString key;
    QString name = QStringLiteral("file");
    QString mime;
    qint64 bytes = 0;
    std::optional<qint64> width;
    std::optional<qint64> height;
    std::optional<qint64> durationMs;
    // The service holds a thumbnail of it.
    bool thumb = false;

    // From an object (callers pass `models::object` of the value).
    static ChatAttachment from(const Json& map);
    QString sizeLabel() const;
};

// A prepared upload, made by the media preparation or the voice recorder and
// uploaded by a thread. Whoever receives it owns it; nobody changes it.
struct ChatOutgoing {
    // "image", "video", "voice" or "file".
    QString kind;
    // The file name that is sent and shown.
    QString name;
    // The MIME type of `bytes`.
    QString mime;
    QByteArray bytes;
    // Pixels in display orientation.
    std::optional<int> width;
    std::optional<int> height;
    std::optional<qint64> durationMs;
    // A JPEG whose longest side is at most 360 pixels.
    std::optional<QByteArray> thumbnail;

    qint64 size() const { return bytes.size(); }
    // What a media upload's begin request tells of it: "kind", "mime",
    // "bytes", then "width", "height" and "durationMs" where known, and
    // "thumb" true when a thumbnail goes with it.
    Json uploadFacts() const;
};

// --- Members ------------------------------------------------------------------------

struct ChatProfile {
    QString id;
    QString name = QStringLiteral("Member");
    // A second name, shown under the name in member lists.
    QString alias;
    // The avatar colour word.
    QString avatar = QStringLiteral("blue");
    // A photo path of the service.
    std::optional<QString> photo;
    // A member of the service's own team.
    bool team = false;

    static ChatProfile from(const Json& map);
    // The first character of each of the first two words, upper-cased; "?"
    // for a name without words. A character outside the basic plane (an
    // emoji) is taken whole, never half of it.
    QString initials() const;
};

// The member's own chat identity from the home read.
struct ChatMe {
    ChatProfile profile;
    bool canSend = true;

    // The profile keys of the same object; only a JSON false for "canSend"
    // takes sending away.
    static ChatMe from(const Json& map);
};

// --- Messages -------------------------------------------------------------------------

struct ChatMention {
    QString id;
    QString name;

    // The objects of a list whose "id" and "name" are both non-empty texts.
    static QList<ChatMention> listFrom(const Json& value);
};

struct ChatReaction {
    QString emoji;
    qint64 count = 0;
    // The member's own reaction is among them.
    bool mine = false;
};

struct ChatMessage;

// The summary of a quoted message, shown above a reply.
struct ChatReply {
    qint64 replyTo = 0;
    QString sender;
    QString name;
    QString kind;
    QString preview;
    bool deleted = false;

    // None unless `value` is an object whose "seq" is above 0.
    static std::optional<ChatReply> from(const Json& value);
    // The quote of a loaded message by an author of that display name.
    static ChatReply of(const ChatMessage& message, const QString& name);
    QString line() const;
};

// A feed post shared into a message.
struct ChatShare {
    QString postId;
    QString authorId;
    QString author;
    QString authorAvatar;
    std::optional<QString> authorPhoto;
    QString topic;
    QString symbol;
    QString title;
    QString text;
    QString direction;
    QString entry;
    QString stop;
    QString target;
    QString timeframe;
    bool verified = false;

    // None unless `value` is an object with a non-empty "postId".
    static std::optional<ChatShare> from(const Json& value);
    // The body a share message carries when its sender wrote nothing.
    QString filler() const;
    ChatProfile authorProfile() const;
};

struct ChatMessage {
    qint64 seq = 0;
    // Milliseconds since the epoch.
    qint64 at = 0;
    QString id;
    QString sender;
    QString kind = QStringLiteral("text");
    QString body;
    std::optional<ChatAttachment> media;
    std::optional<qint64> replyTo;
    std::optional<ChatReply> reply;
    std::optional<ChatShare> share;
    std::optional<QString> fundApplication;
    QList<ChatMention> mentions;
    bool deleted = false;
    QList<ChatReaction> reactions;

    static ChatMessage from(const Json& map);
    // The message's own words: empty for a share whose body is the filler.
    QString words() const;
    // A copy with `deleted` and `reactions` replaced where given. A deleted
    // copy keeps only its identity, time, kind and quote.
    ChatMessage copyWith(std::optional<bool> deleted, std::optional<QList<ChatReaction>> reactions = {}) const;
    // The message after a reaction with `emoji` was added (`on`) or
    // withdrawn, by the member (`mine`) or someone else. A member holds one
    // reaction per message: adding one withdraws the member's previous one.
    ChatMessage reacted(const QString& emoji, bool on, bool mine) const;
};

// --- Rooms and the Chatroom -----------------------------------------------------------

struct ChatRoom {
    QString id;
    // The room's conversation id.
    QString conversation;
    QString title = QStringLiteral("Room");
    QString description;
    // "announce" marks a room in which only team members write.
    QString policy = QStringLiteral("open");
    QString lastPreview;
    QString lastSender;
    qint64 members = 0;
    qint64 lastSeq = 0;
    qint64 lastAt = 0;
    bool joined = false;

    static ChatRoom from(const Json& map);
    bool announce() const;
    ChatRoom summary(qint64 seq, qint64 at, const QString& preview, const QString& sender) const;
};

struct ChatTopic {
    QString key;
    // The id of the room behind the topic.
    QString room;
    QString title = QStringLiteral("Topic");
    QString line;
    QString policy = QStringLiteral("open");
    // The topic icon's name.
    QString icon;
    // Opaque ARGB, only from "#" and exactly six hexadecimal digits.
    std::optional<quint32> color;

    static ChatTopic from(const Json& map);
};

// The Chatroom: the group of topic rooms.
struct ChatGroup {
    QString title = QStringLiteral("Quenzar Chatroom");
    QString line;
    // One topic per room, the first one of a room kept.
    QList<ChatTopic> topics;

    // None unless `value` is an object.
    static std::optional<ChatGroup> from(const Json& value);
};

// One inbox row: a direct chat or a room. Mutable: the controller owns the
// inbox and updates its rows in place.
struct ChatInboxItem {
    // The conversation id; hub events name their conversation by it.
    QString id;
    // "direct" for a chat with one member; anything else is a room.
    QString kind = QStringLiteral("direct");
    QString title;
    std::optional<ChatProfile> peer;
    std::optional<QString> room;
    qint64 lastSeq = 0;
    qint64 lastAt = 0;
    // The highest seq the member has read.
    qint64 readSeq = 0;
    qint64 unread = 0;
    QString lastPreview;
    QString lastSender;
    bool muted = false;

    static ChatInboxItem from(const Json& map);
    bool direct() const { return kind == QLatin1String("direct"); }
    // "peer:" and the peer's id for a direct chat, else "room:" and the room.
    QString key() const;
};

// A Chatroom topic that can be opened: its inbox row and its room both exist.
struct ChatOpenTopic {
    ChatTopic topic;
    ChatInboxItem item;
    ChatRoom room;
};

// A message of this client being sent, or one that failed to send. Mutable:
// the thread's pending list owns it and keeps its text and attachment until
// it is delivered or discarded, so nothing the member wrote is lost.
struct ChatPending {
    // A fresh UUID version 4, also sent as the message's "id".
    QString id;
    // The trimmed text or caption.
    QString body;
    QList<ChatMention> mentions;
    std::optional<ChatOutgoing> outgoing;
    std::optional<ChatReply> reply;
    bool failed = false;
    // Why the last attempt failed.
    QString error;
    // Upload progress of the attachment, 0 to 1.
    double progress = 0;
    // The media key of the finished upload, and when it was obtained.
    std::optional<QString> media;
    qint64 uploadedAt = 0;
};

// --- Merging -------------------------------------------------------------------------------

// Merges messages into a conversation's list, held ascending by seq with one
// message per seq: each incoming message first removes the pending entries of
// its id (a sent message meeting its echo), then replaces the held message of
// its seq or takes its place in order. Nothing held is ever removed.
void chatMerge(QList<ChatMessage>& messages, QList<ChatPending>& pending, const QList<ChatMessage>& incoming);

// --- Labels and names ---------------------------------------------------------------------

// "Photo", "Video", "Voice message", "File", "Shared a post", "Private fund
// application" for the known kinds; empty for any other.
QString chatKindLabel(const QString& kind);
// Mebibytes with one decimal from 1,048,576 bytes up ("1.5 MB"), kibibytes
// rounded up below that ("1 KB" for one byte).
QString chatSizeLabel(qint64 bytes);
// The push topic of a room, "chat-room-" and its 16 lowercase hexadecimal
// digits, from its conversation ("r_" and the digits) or else its id; none
// when neither has that form.
std::optional<QString> chatPushTopic(const ChatRoom& room);

// The reading rules every record uses, for the controller's and thread's own
// readers of replies and events.
// "text, default D": D for a missing key or null; a text unchanged (an empty
// one too); a number in decimal; a boolean as "true" or "false".
QString chatText(const Json& map, std::string_view key, const QString& fallback = QString());
// "string or number": a text unchanged, a number in decimal, else empty.
QString chatStringOrNumber(const Json& map, std::string_view key);
// "string or none".
std::optional<QString> chatStringOrNone(const Json& map, std::string_view key);
// "whole number": a JSON number truncated toward zero and held to 64 bits;
// anything else 0.
qint64 chatWhole(const Json& map, std::string_view key);
std::optional<qint64> chatWholeOrNone(const Json& map, std::string_view key);

} // namespace velk::chat
