#pragma once

// The chat's three ways in for the feed and the trader profiles, set by the
// workspace host whose chat is connected and cleared when it disconnects. The
// feed offers "Send in chat" and the profiles a message action only while a
// hook is set. Only one host owns them at a time: a newer host takes them
// over, and an older host clears them only while they are still its own, so
// a host that goes away never removes a newer host's hooks.
//
// They are process-wide because the feed's and the profiles' views are
// reached from many places that know nothing of the host; tests reset them.

#include "workspace/core/models/json.h"

#include <QString>
#include <QtGlobal>

#include <functional>

class QObject;

namespace velk::workspace {

// Opens the share-to-chat dialog for a post map, from a view of the tree.
using ChatPostSharer = std::function<void(QObject* context, const Json& post)>;
// Opens or starts the direct chat with a member id.
using ChatMemberMessenger = std::function<void(QObject* context, const QString& memberId)>;
// Opens a room or a direct conversation (either may be empty).
using ChatConversationOpener = std::function<void(QObject* context, const QString& room, const QString& peer)>;

struct FeedChatHooks {
    ChatPostSharer shareToChat;
    ChatMemberMessenger messageMember;
    ChatConversationOpener openConversation;
};

// The hooks now; each empty while no host with a connected chat set it.
const ChatPostSharer& shareToChatHook();
const ChatMemberMessenger& messageMemberHook();
const ChatConversationOpener& openConversationHook();

// Sets all three, replacing whatever another owner had set, and gives the
// owner's mark (never 0) by which it clears them.
quint64 setFeedChatHooks(FeedChatHooks hooks);
// Clears the hooks while `mark` still owns them; a newer owner's hooks stay.
// Gives whether they were cleared.
bool clearFeedChatHooks(quint64 mark);
// Whether `mark` owns the hooks now.
bool ownsFeedChatHooks(quint64 mark);

// Back to no hooks and no owner, between tests.
void resetFeedChatHooks();

} // namespace velk::workspace
