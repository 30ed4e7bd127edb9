// What the inbox shows of 1,000 conversations after one notification of the
// chat controller: last line, time label, count or muted mark and the bold
// rule of every row. Goal: under 2 ms (median), so a live event while the
// member scrolls never stalls the panel.

#include "workspace/core/chat/chat_records.h"
#include "workspace/core/platform/clock.h"
#include "workspace/ui/chat/chat_inbox_rows.h"

#include <benchmark/benchmark.h>

namespace {

using velk::chat::ChatInboxItem;
using velk::chat::ChatProfile;
using velk::chat::ChatRoom;

struct Inbox {
    QList<ChatInboxItem> items;
    QList<ChatRoom> rooms;
};

// Direct chats and rooms mixed, a third muted, half unread, times over the
// last two weeks.
Inbox inbox(const velk::platform::Clock& clock)
{
    Inbox inbox;
    for (int i = 0; i < 40; ++i) {
        ChatRoom room;
        room.id = QStringLiteral("room-%1").arg(i);
        room.title = QStringLiteral("Room %1").arg(i);
        room.members = 10 + i;
        room.policy = i % 5 == 0 ? QStringLiteral("announce") : QStringLiteral("open");
        room.joined = true;
        inbox.rooms.append(room);
    }
    for (int i = 0; i < 1000; ++i) {
        ChatInboxItem item;
        item.id = QStringLiteral("c%1").arg(i);
        if (i % 4 == 0) {
            item.kind = QStringLiteral("room");
            item.room = QStringLiteral("room-%1").arg(i % 50);
            item.lastSender = QStringLiteral("Member %1").arg(i % 13);
        } else {
            ChatProfile peer;
            peer.id = QStringLiteral("member-%1").arg(i);
            peer.name = QStringLiteral("Member %1").arg(i);
            peer.team = i % 17 == 0;
            item.peer = peer;
            item.lastSender = i % 3 == 0 ? QStringLiteral("me") : peer.id;
        }
        item.title = QStringLiteral("Conversation %1").arg(i);
        item.lastPreview = i % 7 == 0 ? QString() : QStringLiteral("A message of an ordinary length about gold at the open");
        item.lastAt = i % 9 == 0 ? 0 : clock.nowMillis() - qint64(i) * 20 * 60 * 1000;
        item.unread = i % 2 ? i % 5 : 0;
        item.muted = i % 3 == 0;
        inbox.items.append(item);
    }
    return inbox;
}

void inboxRows(benchmark::State& state)
{
    const velk::platform::ManualClock clock;
    const Inbox held = inbox(clock);
    for (auto _ : state) {
        const velk::ui::ChatListTimes times(clock);
        const QList<velk::ui::ChatInboxRow> rows = velk::ui::chatInboxRows(held.items, held.rooms, QStringLiteral("me"), times);
        benchmark::DoNotOptimize(rows.constData());
    }
}
BENCHMARK(inboxRows)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
