/*
 * Keeps one process-wide set of chat hooks with the mark of its current owner. Setting replaces
 * the whole set and issues a new mark, and clearing succeeds only with the mark that still owns
 * it. The getters return references into that slot, so later changes show through them.
 */
#include "workspace/core/feed/feed_chat_hooks.h"

namespace velk::workspace {

namespace {

struct FeedChatHookSlot {
    FeedChatHooks hooks;
    quint64 owner = 0;
    // Survives clearing and resetting, so marks are not reused: after mark 1 is cleared, the next
    // is 2.
    quint64 lastMark = 0;
};

FeedChatHookSlot& feedChatHookSlot()
{
    static FeedChatHookSlot slot;
    return slot;
}

} // namespace

const ChatPostSharer& shareToChatHook()
{
    return feedChatHookSlot().hooks.shareToChat;
}

const ChatMemberMessenger& messageMemberHook()
{
    return feedChatHookSlot().hooks.messageMember;
}

const ChatConversationOpener& openConversationHook()
{
    return feedChatHookSlot().hooks.openConversation;
}

quint64 setFeedChatHooks(FeedChatHooks hooks)
{
    FeedChatHookSlot& slot = feedChatHookSlot();
    slot.hooks = std::move(hooks);
    slot.owner = ++slot.lastMark;
    return slot.owner;
}

bool clearFeedChatHooks(quint64 mark)
{
    FeedChatHookSlot& slot = feedChatHookSlot();
    if (mark == 0 || slot.owner != mark) {
        return false;
    }
    slot.hooks = {};
    slot.owner = 0;
    return true;
}

bool ownsFeedChatHooks(quint64 mark)
{
    return mark != 0 && feedChatHookSlot().owner == mark;
}

void resetFeedChatHooks()
{
    FeedChatHookSlot& slot = feedChatHookSlot();
    slot.hooks = {};
    slot.owner = 0;
}

} // namespace velk::workspace
