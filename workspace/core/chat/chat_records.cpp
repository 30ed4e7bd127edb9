/*
 * Turns the chat's JSON into value records and derives the texts and lists built from them. The
 * from() functions read mostly through the small helpers at the top, which replace a missing or
 * mistyped value with a default instead of failing; a quote without a seq or a share without a
 * post id comes back as none. Larger records such as ChatMessage build their parts through the
 * parts' own from(). Changes such as copyWith(), reacted() and summary() return altered copies,
 * while chatMerge() rewrites the caller's message and pending lists in place.
 */
#include "workspace/core/chat/chat_records.h"

#include "workspace/core/models/models.h"

#include <QRegularExpression>

#include <algorithm>
#include <iterator>

namespace velk::chat {

// Strings, booleans and numbers become text: true gives "true". The fallback serves for null,
// lists, objects and a number that numberText() cannot express, but an empty string is a value and
// comes back empty.
QString chatText(const Json& map, std::string_view key, const QString& fallback)
{
    const Json& value = models::field(map, key);
    if (value.is_string()) {
        return models::qText(value.get_ref<const Json::string_t&>());
    }
    if (value.is_boolean()) {
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    }
    if (value.is_number()) {
        return models::numberText(value).value_or(fallback);
    }
    return fallback;
}

// Unlike chatText(), a boolean counts as no value, and a missing one is an empty string, which
// callers can test to put in their own default.
QString chatStringOrNumber(const Json& map, std::string_view key)
{
    const Json& value = models::field(map, key);
    if (value.is_string()) {
        return models::qText(value.get_ref<const Json::string_t&>());
    }
    if (value.is_number()) {
        return models::numberText(value).value_or(QString());
    }
    return QString();
}

std::optional<QString> chatStringOrNone(const Json& map, std::string_view key)
{
    const Json& value = models::field(map, key);
    if (value.is_string()) {
        return models::qText(value.get_ref<const Json::string_t&>());
    }
    return std::nullopt;
}

qint64 chatWhole(const Json& map, std::string_view key)
{
    return models::whole(map, key).value_or(0);
}

// Keeps a missing number apart from 0, which chatWhole() does not.
std::optional<qint64> chatWholeOrNone(const Json& map, std::string_view key)
{
    return models::whole(map, key);
}

// --- Attachments ---------------------------------------------------------------------

ChatAttachment ChatAttachment::from(const Json& map)
{
    ChatAttachment attachment;
    attachment.key = chatText(map, "key");
    attachment.name = chatText(map, "name", QStringLiteral("file"));
    attachment.mime = chatText(map, "mime");
    // A missing count becomes 0, which the download cache takes as unknown: it then reuses no held
    // file and reports no progress.
    attachment.bytes = chatWhole(map, "bytes");
    attachment.width = chatWholeOrNone(map, "width");
    attachment.height = chatWholeOrNone(map, "height");
    attachment.durationMs = chatWholeOrNone(map, "durationMs");
    attachment.thumb = models::isTrue(map, "thumb");
    return attachment;
}

QString ChatAttachment::sizeLabel() const
{
    return chatSizeLabel(bytes);
}

// --- Members -------------------------------------------------------------------------

ChatProfile ChatProfile::from(const Json& map)
{
    ChatProfile profile;
    profile.id = chatText(map, "id");
    profile.name = chatText(map, "name", QStringLiteral("Member"));
    profile.alias = chatText(map, "alias");
    profile.avatar = chatText(map, "avatar", QStringLiteral("blue"));
    profile.photo = chatStringOrNone(map, "photo");
    profile.team = models::isTrue(map, "team");
    return profile;
}

QString ChatProfile::initials() const
{
    // Collapsing the white space first keeps tabs and double spaces from making empty words. "
    // anna  maria lee" gives "AM", and a name of spaces gives "?".
    const QStringList words = name.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QString initials;
    for (qsizetype i = 0; i < words.size() && i < 2; ++i) {
        const QString& word = words.at(i);
        // Half of a surrogate pair is not a character: an emoji initial is
        // taken with both of its units.
        const bool pair = word.size() > 1 && word.at(0).isHighSurrogate() && word.at(1).isLowSurrogate();
        initials += word.left(pair ? 2 : 1);
    }
    return initials.isEmpty() ? QStringLiteral("?") : initials.toUpper();
}

ChatMe ChatMe::from(const Json& map)
{
    ChatMe me;
    me.profile = ChatProfile::from(map);
    const Json& canSend = models::field(map, "canSend");
    // Only an explicit false forbids sending; a missing value, 0 or the string "false" leaves it
    // allowed.
    me.canSend = !(canSend.is_boolean() && !canSend.get<bool>());
    return me;
}

// --- Messages --------------------------------------------------------------------------

QList<ChatMention> ChatMention::listFrom(const Json& value)
{
    QList<ChatMention> mentions;
    for (const Json& entry : models::objects(value)) {
        const std::optional<QString> id = chatStringOrNone(entry, "id");
        const std::optional<QString> name = chatStringOrNone(entry, "name");
        if (id && name && !id->isEmpty() && !name->isEmpty()) {
            mentions.append(ChatMention{*id, *name});
        }
    }
    return mentions;
}

std::optional<ChatReply> ChatReply::from(const Json& value)
{
    if (!value.is_object()) {
        return std::nullopt;
    }
    const qint64 seq = chatWhole(value, "seq");
    // A missing field reads as 0, so without a positive seq there is no message to point to.
    if (seq <= 0) {
        return std::nullopt;
    }
    ChatReply reply;
    reply.replyTo = seq;
    reply.kind = chatText(value, "kind", QStringLiteral("text"));
    reply.preview = chatText(value, "preview");
    reply.sender = chatText(value, "sender");
    reply.name = chatText(value, "name", QStringLiteral("Member"));
    // A quoted text with an empty preview counts as removed. Other kinds may lack a preview, since
    // line() then shows their label.
    reply.deleted = models::isTrue(value, "deleted") || (reply.kind == QLatin1String("text") && reply.preview.isEmpty());
    return reply;
}

// Builds the quote from a message already held. Unlike from(), it takes the deleted flag as it is
// and reads nothing into an empty preview.
ChatReply ChatReply::of(const ChatMessage& message, const QString& name)
{
    // Counted in UTF-16 units: a preview of 100 is cut to 80, or to 79 when the unit at index 79
    // opens a surrogate pair.
    constexpr qsizetype longest = 80;
    ChatReply reply;
    reply.replyTo = message.seq;
    reply.sender = message.sender;
    reply.name = name;
    reply.kind = message.kind;
    reply.deleted = message.deleted;
    reply.preview = message.body.simplified();
    if (reply.preview.size() > longest) {
        // A cut between the two halves of a surrogate pair would leave an
        // invalid string on screen: the whole character goes instead.
        const qsizetype cut = reply.preview.at(longest - 1).isHighSurrogate() ? longest - 1 : longest;
        reply.preview.truncate(cut);
    }
    return reply;
}

// Removal comes first, so a preview that is still filled does not show. Text has no label in
// chatKindLabel(), and an empty text quote that is not deleted ends as "Message".
QString ChatReply::line() const
{
    if (deleted) {
        return QStringLiteral("Message removed");
    }
    if (!preview.isEmpty()) {
        return preview;
    }
    const QString label = chatKindLabel(kind);
    return label.isEmpty() ? QStringLiteral("Message") : label;
}

std::optional<ChatShare> ChatShare::from(const Json& value)
{
    if (!value.is_object()) {
        return std::nullopt;
    }
    ChatShare share;
    // Accepts a numeric id as well as text; a share without either has nothing to point to and is
    // dropped.
    share.postId = chatStringOrNumber(value, "postId");
    if (share.postId.isEmpty()) {
        return std::nullopt;
    }
    share.authorId = chatStringOrNumber(value, "authorId");
    share.author = chatStringOrNumber(value, "author");
    // An empty string gets the default too, which chatText() with a fallback would let through.
    if (share.author.isEmpty()) {
        share.author = QStringLiteral("Member");
    }
    share.authorPhoto = chatStringOrNone(value, "authorPhoto");
    share.authorAvatar = chatStringOrNumber(value, "authorAvatar");
    if (share.authorAvatar.isEmpty()) {
        share.authorAvatar = QStringLiteral("blue");
    }
    share.topic = chatStringOrNumber(value, "topic");
    share.symbol = chatStringOrNumber(value, "symbol");
    share.title = chatStringOrNumber(value, "title");
    share.text = chatStringOrNumber(value, "text");
    share.direction = chatStringOrNumber(value, "direction");
    share.entry = chatStringOrNumber(value, "entry");
    share.stop = chatStringOrNumber(value, "stop");
    share.target = chatStringOrNumber(value, "target");
    share.timeframe = chatStringOrNumber(value, "timeframe");
    share.verified = models::isTrue(value, "verified");
    return share;
}

// words() compares a body with this sentence exactly, so after a change of wording, bodies sent
// with the earlier one count as the sender's words.
QString ChatShare::filler() const
{
    return QStringLiteral("Shared a post from ") + author;
}

ChatProfile ChatShare::authorProfile() const
{
    ChatProfile profile;
    profile.id = authorId;
    profile.name = author;
    profile.avatar = authorAvatar;
    profile.photo = authorPhoto;
    profile.team = false;
    return profile;
}

ChatMessage ChatMessage::from(const Json& map)
{
    ChatMessage message;
    message.seq = chatWhole(map, "seq");
    message.at = chatWhole(map, "at");
    message.id = chatText(map, "id");
    message.sender = chatText(map, "sender");
    message.kind = chatText(map, "kind", QStringLiteral("text"));
    message.body = chatText(map, "body");
    const Json& media = models::field(map, "media");
    if (media.is_object()) {
        message.media = ChatAttachment::from(media);
    }
    message.replyTo = chatWholeOrNone(map, "replyTo");
    message.reply = ChatReply::from(models::field(map, "reply"));
    message.share = ChatShare::from(models::field(map, "share"));
    // _fundApplication: only a fund message carries an application id.
    if (models::isText(models::field(map, "kind"), "fund")) {
        const Json& fund = models::field(map, "fund");
        if (fund.is_object()) {
            std::optional<QString> application = chatStringOrNone(fund, "application");
            if (application && !application->isEmpty()) {
                message.fundApplication = std::move(application);
            }
        }
    }
    message.mentions = ChatMention::listFrom(models::field(map, "mentions"));
    message.deleted = models::isTrue(map, "deleted");
    for (const Json& entry : models::objects(map, "reactions")) {
        message.reactions.append(
            ChatReaction{chatText(entry, "emoji"), chatWhole(entry, "count"), models::isTrue(entry, "mine")});
    }
    return message;
}

QString ChatMessage::words() const
{
    // With the author Anna, the body "Shared a post from Anna" gives nothing, while "Shared a post
    // from Anna!" is returned whole.
    if (share && body == share->filler()) {
        return QString();
    }
    return body;
}

ChatMessage ChatMessage::copyWith(std::optional<bool> deleted, std::optional<QList<ChatReaction>> reactions) const
{
    ChatMessage copy = *this;
    if (deleted) {
        copy.deleted = *deleted;
    }
    if (reactions) {
        copy.reactions = *std::move(reactions);
    }
    // Holds for a message that was already deleted as well: reactions handed in for it are cleared
    // again. The reply fields, seq, sender and kind stay, so the message keeps its place in the
    // list.
    if (copy.deleted) {
        copy.body.clear();
        copy.media.reset();
        copy.share.reset();
        copy.fundApplication.reset();
        copy.mentions.clear();
        copy.reactions.clear();
    }
    return copy;
}

// Applies one change of a reaction, by this member when `mine` is set. This member keeps one
// reaction at most: choosing B while an own A stands at 3 leaves A at 2 and not mine, and a new B
// at 1. The count moves on every call, whatever the entry's own `mine` says, so a change is to be
// applied once.
ChatMessage ChatMessage::reacted(const QString& emoji, bool on, bool mine) const
{
    QList<ChatReaction> next;
    next.reserve(reactions.size() + 1);
    bool found = false;
    for (const ChatReaction& entry : reactions) {
        if (entry.emoji == emoji) {
            found = true;
            const qint64 count = on ? entry.count + 1 : entry.count - 1;
            if (count > 0) {
                next.append(ChatReaction{entry.emoji, count, mine ? on : entry.mine});
            }
        } else if (mine && on && entry.mine) {
            next.append(ChatReaction{entry.emoji, entry.count - 1, false});
        } else {
            next.append(entry);
        }
    }
    if (!found && on) {
        next.append(ChatReaction{emoji, 1, mine});
    }
    // Moving the own reaction away may have left an entry at 0, and the list as received may hold
    // some too.
    next.removeIf([](const ChatReaction& entry) { return entry.count <= 0; });
    return copyWith(std::nullopt, std::move(next));
}

// --- Rooms and the Chatroom -------------------------------------------------------------

ChatRoom ChatRoom::from(const Json& map)
{
    ChatRoom room;
    room.id = chatText(map, "id");
    room.conversation = chatText(map, "conversation");
    room.title = chatText(map, "title", QStringLiteral("Room"));
    room.description = chatText(map, "description");
    room.policy = chatText(map, "policy", QStringLiteral("open"));
    room.lastPreview = chatText(map, "lastPreview");
    room.lastSender = chatText(map, "lastSender");
    room.members = chatWhole(map, "members");
    room.lastSeq = chatWhole(map, "lastSeq");
    room.lastAt = chatWhole(map, "lastAt");
    room.joined = models::isTrue(map, "joined");
    return room;
}

bool ChatRoom::announce() const
{
    return policy == QLatin1String("announce");
}

// The given values replace the held ones without comparing seq, so the caller decides whether they
// are newer. Title, members and joined stay.
ChatRoom ChatRoom::summary(qint64 seq, qint64 at, const QString& preview, const QString& sender) const
{
    ChatRoom copy = *this;
    copy.lastSeq = seq;
    copy.lastAt = at;
    copy.lastPreview = preview;
    copy.lastSender = sender;
    return copy;
}

ChatTopic ChatTopic::from(const Json& map)
{
    static const QRegularExpression colorPattern(QRegularExpression::anchoredPattern(QStringLiteral("#[0-9A-Fa-f]{6}")));
    ChatTopic topic;
    topic.key = chatText(map, "key");
    topic.room = chatText(map, "room");
    topic.title = chatText(map, "title", QStringLiteral("Topic"));
    topic.line = chatText(map, "line");
    topic.policy = chatText(map, "policy", QStringLiteral("open"));
    topic.icon = chatText(map, "icon");
    const QString color = chatText(map, "color");
    if (colorPattern.match(color).hasMatch()) {
        // The top byte makes the colour opaque: "#1E90FF" becomes 0xFF1E90FF. Any other form, such
        // as "#FFF", leaves the record's default.
        topic.color = 0xFF000000u | color.mid(1).toUInt(nullptr, 16);
    }
    return topic;
}

std::optional<ChatGroup> ChatGroup::from(const Json& value)
{
    if (!value.is_object()) {
        return std::nullopt;
    }
    ChatGroup group;
    group.title = chatText(value, "title", QStringLiteral("Quenzar Chatroom"));
    group.line = chatText(value, "line");
    for (const Json& entry : models::objects(value, "topics")) {
        ChatTopic topic = ChatTopic::from(entry);
        if (topic.room.isEmpty()) {
            continue;
        }
        // Of two topics with the same room the first is kept, in the order received.
        const bool held = std::any_of(group.topics.cbegin(), group.topics.cend(),
            [&](const ChatTopic& kept) { return kept.room == topic.room; });
        if (!held) {
            group.topics.append(std::move(topic));
        }
    }
    return group;
}

ChatInboxItem ChatInboxItem::from(const Json& map)
{
    ChatInboxItem item;
    item.id = chatText(map, "id");
    item.kind = chatText(map, "kind", QStringLiteral("direct"));
    item.title = chatText(map, "title");
    const Json& peer = models::field(map, "peer");
    if (peer.is_object()) {
        item.peer = ChatProfile::from(peer);
    }
    item.room = chatStringOrNone(map, "room");
    item.lastSeq = chatWhole(map, "lastSeq");
    item.lastAt = chatWhole(map, "lastAt");
    item.readSeq = chatWhole(map, "readSeq");
    item.unread = chatWhole(map, "unread");
    item.lastPreview = chatText(map, "lastPreview");
    item.lastSender = chatText(map, "lastSender");
    item.muted = models::isTrue(map, "muted");
    return item;
}

// The prefixes keep a peer and a room with the same id apart: "peer:42" and "room:42". A missing
// peer or room leaves the bare prefix.
QString ChatInboxItem::key() const
{
    if (direct()) {
        return QStringLiteral("peer:") + (peer ? peer->id : QString());
    }
    return QStringLiteral("room:") + room.value_or(QString());
}

// --- Merging ------------------------------------------------------------------------------

void chatMerge(QList<ChatMessage>& messages, QList<ChatPending>& pending, const QList<ChatMessage>& incoming)
{
    // The held list must come in ascending by seq, without doubles, and leaves that way; the
    // incoming messages may have any order. Known seqs are overwritten where they stand, and new
    // ones are gathered, sorted and put in.
    const auto bySeq = [](const ChatMessage& a, const ChatMessage& b) { return a.seq < b.seq; };
    QList<ChatMessage> fresh;
    for (const ChatMessage& message : incoming) {
        if (!message.id.isEmpty()) {
            // The incoming message with the same id takes over from the pending entry, which would
            // otherwise stand beside it.
            pending.removeIf([&](const ChatPending& entry) { return entry.id == message.id; });
        }
        // Held ascending by seq: a held seq is found by halving.
        const auto place = std::lower_bound(messages.begin(), messages.end(), message, bySeq);
        if (place != messages.end() && place->seq == message.seq) {
            *place = message;
        } else {
            fresh.append(message);
        }
    }
    if (fresh.isEmpty()) {
        return;
    }
    // A later copy of a seq within the batch wins, as it would one by one.
    std::stable_sort(fresh.begin(), fresh.end(), bySeq);
    // Stable sorting keeps equal seqs in arrival order, so 7a, 5, 7b becomes 5, 7b.
    QList<ChatMessage> unique;
    unique.reserve(fresh.size());
    for (ChatMessage& message : fresh) {
        if (!unique.isEmpty() && unique.last().seq == message.seq) {
            unique.last() = std::move(message);
        } else {
            unique.append(std::move(message));
        }
    }
    // When the batch starts after the held end, such as 41 after 40, appending is enough.
    if (messages.isEmpty() || messages.last().seq < unique.first().seq) {
        messages.append(std::move(unique));
        return;
    }
    // One pass over the held list, however many messages the page brings.
    QList<ChatMessage> merged;
    merged.reserve(messages.size() + unique.size());
    // Held 1, 2, 5 and new 3, 4 give 1 to 5. No seq is in both lists, since known ones were
    // replaced above. The elements are moved out, so the held list is not to be read until it is
    // assigned.
    std::merge(std::make_move_iterator(messages.begin()), std::make_move_iterator(messages.end()),
               std::make_move_iterator(unique.begin()), std::make_move_iterator(unique.end()), std::back_inserter(merged),
               bySeq);
    messages = std::move(merged);
}

// --- Labels and names ----------------------------------------------------------------------

QString chatKindLabel(const QString& kind)
{
    // Compared exactly. Text and unknown kinds fall through to the empty string, which
    // ChatReply::line() turns into its own word.
    if (kind == QLatin1String("image")) {
        return QStringLiteral("Photo");
    }
    if (kind == QLatin1String("video")) {
        return QStringLiteral("Video");
    }
    if (kind == QLatin1String("voice")) {
        return QStringLiteral("Voice message");
    }
    if (kind == QLatin1String("file")) {
        return QStringLiteral("File");
    }
    if (kind == QLatin1String("post")) {
        return QStringLiteral("Shared a post");
    }
    if (kind == QLatin1String("fund")) {
        return QStringLiteral("Private fund application");
    }
    return QString();
}

Json ChatOutgoing::uploadFacts() const
{
    // Optional facts are left out when unset rather than sent as 0 or null, and the thumbnail is
    // announced by a flag, without its bytes.
    Json facts = Json{{"kind", models::jsonText(kind)}, {"mime", models::jsonText(mime)}, {"bytes", size()}};
    if (width) {
        facts["width"] = *width;
    }
    if (height) {
        facts["height"] = *height;
    }
    if (durationMs) {
        facts["durationMs"] = *durationMs;
    }
    if (thumbnail) {
        facts["thumb"] = true;
    }
    return facts;
}

QString chatSizeLabel(qint64 bytes)
{
    constexpr qint64 mebibyte = 1048576;
    // 1,572,864 bytes give "1.5 MB". Below one mebibyte the count is rounded up to whole
    // kibibytes: 1 byte gives "1 KB" and 1,048,575 bytes give "1024 KB".
    if (bytes >= mebibyte) {
        return QString::number(double(bytes) / double(mebibyte), 'f', 1) + QStringLiteral(" MB");
    }
    // A negative count is no size at all.
    const qint64 kibibytes = bytes <= 0 ? 0 : (bytes + 1023) / 1024;
    return QString::number(kibibytes) + QStringLiteral(" KB");
}

std::optional<QString> chatPushTopic(const ChatRoom& room)
{
    static const QRegularExpression roomId(QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-f]{16}")));
    // A conversation of "r_" and 16 lowercase hex digits supplies the topic: "r_0123456789abcdef"
    // gives "chat-room-0123456789abcdef". Otherwise the room's own id is tried under the same
    // pattern, and a room where neither fits has no topic.
    QString candidate = room.conversation.startsWith(QLatin1String("r_")) ? room.conversation.mid(2) : QString();
    if (!roomId.match(candidate).hasMatch()) {
        candidate = room.id;
    }
    if (!roomId.match(candidate).hasMatch()) {
        return std::nullopt;
    }
    return QStringLiteral("chat-room-") + candidate;
}

} // namespace velk::chat
