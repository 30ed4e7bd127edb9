/*
 * Reads one decoded JSON value through the chat record readers and checks the shape of what they
 * return. chatReaders drops input that does not decode, and readAll then takes the value as a
 * whole home state and as single messages, items, rooms and groups. Each checked result goes to
 * the check function for its type, and checkItem and readAll both hand profiles to checkProfile.
 * Apart from decode errors and a std::runtime_error out of adopt, nothing is caught here, so a
 * reader that throws on odd input ends the run.
 */
#include "fuzz/targets/targets.h"

#include "workspace/core/chat/chat_controller.h"
#include "workspace/core/chat/chat_records.h"
#include "workspace/core/models/models.h"

#include <QRegularExpression>

#include <stdexcept>

namespace velk::fuzz {

namespace {

void checkProfile(const chat::ChatProfile& profile)
{
    const QString initials = profile.initials();
    require(!initials.isEmpty() && initials.isValidUtf16(), "initials that are empty or split a character");
}

void checkMessage(const chat::ChatMessage& message)
{
    using namespace chat;
    // This holds one way only: a message of kind "fund" may come without an application.
    require(!message.fundApplication || (message.kind == u"fund" && !message.fundApplication->isEmpty()),
            "a fund application on a message that is no fund message");
    for (const ChatMention& mention : message.mentions)
        require(!mention.id.isEmpty() && !mention.name.isEmpty(), "a mention without its id or name");
    require(!message.reply || message.reply->replyTo > 0, "a reply to no message");
    require(!message.share || !message.share->postId.isEmpty(), "a share of no post");
    // The preview limit counts UTF-16 units, so a cut at 80 can fall between the halves of a
    // surrogate pair; isValidUtf16 catches that even when the length is right.
    const ChatReply quote = ChatReply::of(message, QStringLiteral("Member"));
    require(quote.preview.size() <= 80 && quote.preview.isValidUtf16(), "a quote preview too long or split");
    require(!quote.line().isEmpty(), "an empty quote line");
    const ChatMessage gone = message.copyWith(true);
    require(gone.body.isEmpty() && !gone.media && !gone.share && gone.reactions.isEmpty(), "a deleted message with content");
    // Both directions are tried for every emoji on the message: taking back the last reaction must
    // remove its entry, not keep it at 0.
    for (const ChatReaction& reaction : message.reactions) {
        for (bool on : {true, false}) {
            for (const ChatReaction& after : message.reacted(reaction.emoji, on, true).reactions)
                require(after.count > 0, "a reaction left at a count of 0 or less");
        }
    }
    if (message.media)
        require(message.media->sizeLabel().endsWith(QLatin1String("B")), "a size label without its unit");
}

void checkItem(const chat::ChatInboxItem& item)
{
    const QString key = item.key();
    require(key.startsWith(QLatin1String(item.direct() ? "peer:" : "room:")), "an inbox key of the wrong kind");
    if (item.peer)
        checkProfile(*item.peer);
}

void checkRoom(const chat::ChatRoom& room)
{
    // Anchoring makes the whole name count, so 15 or 17 hex digits fail as well as a wrong prefix.
    // A room without a topic is accepted.
    static const QRegularExpression topic(QRegularExpression::anchoredPattern(QStringLiteral("chat-room-[0-9a-f]{16}")));
    if (const std::optional<QString> name = chat::chatPushTopic(room))
        require(topic.match(*name).hasMatch(), "a push topic of another form");
}

void checkGroup(const std::optional<chat::ChatGroup>& group)
{
    if (!group)
        return;
    QStringList rooms;
    for (const chat::ChatTopic& topic : group->topics) {
        require(!topic.room.isEmpty() && !rooms.contains(topic.room), "a topic without a room, or a room twice");
        rooms.append(topic.room);
        // The top byte is the alpha: 0xFF112233 shifts down to 0xFF and passes, 0x80112233 gives
        // 0x80 and fails.
        require(!topic.color || (*topic.color >> 24) == 0xFF, "a topic colour that is not opaque");
    }
}

// The same value as a home reply, a history page and a hub or lobby event.
void readAll(const Json& value)
{
    using namespace chat;
    ChatHome home;
    try {
        home.adopt(value);
    } catch (const std::runtime_error&) {
        // A list key of the wrong kind: the read stops there, as documented.
    }
    // These checks also run after adopt threw, so a home that was only partly filled has to keep
    // the same rules.
    require(home.bodyLimit >= 1 && home.bodyLimit <= ChatHome::longestBodyLimit, "a body limit outside 1..20000");
    if (home.me)
        checkProfile(home.me->profile);
    for (const ChatInboxItem& item : home.items)
        checkItem(item);
    for (const ChatRoom& room : home.rooms)
        checkRoom(room);
    checkGroup(home.chatroom);

    for (const Json& entry : models::objects(value, "messages"))
        checkMessage(ChatMessage::from(entry));

    checkMessage(ChatMessage::from(value));
    checkMessage(ChatMessage::from(models::object(value, "message")));
    checkItem(ChatInboxItem::from(models::object(value, "item")));
    checkRoom(ChatRoom::from(models::object(value, "room")));
    checkGroup(ChatGroup::from(value));
    // The results are dropped; these three calls only have to return without throwing.
    ChatMention::listFrom(value);
    ChatReply::from(value);
    ChatShare::from(value);
}

} // namespace

int chatReaders(const std::uint8_t* data, std::size_t size)
{
    Json value;
    try {
        value = models::decodeJson(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const models::JsonDecodeError&) {
        return 0;
    }
    readAll(value);
    return 0;
}

} // namespace velk::fuzz
