#include "workspace/ui/chat/chat_inbox_rows.h"

#include "workspace/core/platform/clock.h"

#include <QDateTime>

#include <array>

namespace velk::ui {

ChatListTimes::ChatListTimes(const platform::Clock& clock)
    : _today(QDateTime::fromMSecsSinceEpoch(clock.nowMillis()).toLocalTime().date())
{
}

QDateTime ChatListTimes::local(qint64 millis) const
{
    // The system's time-zone look-up is slow; most rows share a few days, and
    // within a UTC day whose two ends have the same offset every instant has
    // it too.
    constexpr qint64 dayMs = 24 * 60 * 60 * 1000;
    const qint64 day = millis >= 0 ? millis / dayMs : (millis - dayMs + 1) / dayMs;
    auto it = _dayOffsets.constFind(day);
    if (it == _dayOffsets.cend()) {
        const int start = QDateTime::fromMSecsSinceEpoch(day * dayMs).toLocalTime().offsetFromUtc();
        const int end = QDateTime::fromMSecsSinceEpoch(day * dayMs + dayMs - 1).toLocalTime().offsetFromUtc();
        it = _dayOffsets.insert(day, start == end ? std::optional<int>(start) : std::nullopt);
    }
    if (!*it) {
        return QDateTime::fromMSecsSinceEpoch(millis).toLocalTime();
    }
    return QDateTime::fromMSecsSinceEpoch(millis, Qt::OffsetFromUTC, **it);
}

QString ChatListTimes::label(qint64 millis) const
{
    // Written out by hand in United States English: the same on every system,
    // and a thousand rows cost no locale look-ups.
    static const std::array<const char*, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDateTime at = local(millis);
    if (at.date() == _today) {
        const int hour = at.time().hour();
        const int twelve = hour % 12 == 0 ? 12 : hour % 12;
        return QString::number(twelve) + QLatin1Char(':') + QStringLiteral("%1").arg(at.time().minute(), 2, 10, QLatin1Char('0'))
            + (hour < 12 ? QStringLiteral(" AM") : QStringLiteral(" PM"));
    }
    return QLatin1String(months.at(at.date().month() - 1)) + QLatin1Char(' ') + QString::number(at.date().day());
}

namespace {

bool sameProfile(const std::optional<chat::ChatProfile>& a, const std::optional<chat::ChatProfile>& b)
{
    if (a.has_value() != b.has_value()) {
        return false;
    }
    return !a
        || (a->id == b->id && a->name == b->name && a->alias == b->alias && a->avatar == b->avatar
            && a->photo == b->photo && a->team == b->team);
}

} // namespace

bool ChatInboxRow::operator==(const ChatInboxRow& other) const
{
    return key == other.key && title == other.title && lastLine == other.lastLine && time == other.time
        && count == other.count && muted == other.muted && bold == other.bold && room == other.room
        && announce == other.announce && team == other.team && sameProfile(peer, other.peer);
}

const chat::ChatRoom* chatRoomOf(const QList<chat::ChatRoom>& rooms, const chat::ChatInboxItem& item)
{
    if (item.direct() || !item.room) {
        return nullptr;
    }
    for (const chat::ChatRoom& room : rooms) {
        if (room.id == *item.room) {
            return &room;
        }
    }
    return nullptr;
}

QString chatInboxLastLine(const QList<chat::ChatRoom>& rooms, const QString& meId, const chat::ChatInboxItem& item)
{
    if (!item.lastPreview.isEmpty()) {
        if (item.direct()) {
            return !meId.isEmpty() && item.lastSender == meId ? QStringLiteral("You: ") + item.lastPreview
                                                                : item.lastPreview;
        }
        return item.lastSender + QStringLiteral(": ") + item.lastPreview;
    }
    if (item.direct()) {
        return {};
    }
    const chat::ChatRoom* room = chatRoomOf(rooms, item);
    return QStringLiteral("Room · ") + QString::number(room ? room->members : 0) + QStringLiteral(" members");
}

ChatInboxRow chatInboxRow(const QList<chat::ChatRoom>& rooms, const QString& meId, const chat::ChatInboxItem& item,
                          const ChatListTimes& times)
{
    ChatInboxRow row;
    row.key = item.key();
    row.title = item.title;
    row.lastLine = chatInboxLastLine(rooms, meId, item);
    if (item.lastAt > 0) {
        row.time = times.label(item.lastAt);
    }
    row.muted = item.muted;
    row.count = item.muted ? 0 : std::max<qint64>(0, item.unread);
    row.bold = item.unread >= 1;
    row.room = !item.direct();
    const chat::ChatRoom* room = row.room ? chatRoomOf(rooms, item) : nullptr;
    row.announce = room && room->announce();
    row.team = item.peer && item.peer->team;
    row.peer = item.peer;
    return row;
}

QList<ChatInboxRow> chatInboxRows(const QList<chat::ChatInboxItem>& items, const QList<chat::ChatRoom>& rooms,
                                  const QString& meId, const ChatListTimes& times)
{
    QList<ChatInboxRow> rows;
    rows.reserve(items.size());
    for (const chat::ChatInboxItem& item : items) {
        rows.append(chatInboxRow(rooms, meId, item, times));
    }
    return rows;
}

QString chatTopicLastLine(const QString& meId, const chat::ChatInboxItem& item)
{
    if (item.lastPreview.isEmpty()) {
        return {};
    }
    const QString sender = !meId.isEmpty() && item.lastSender == meId ? QStringLiteral("You") : item.lastSender;
    return sender.isEmpty() ? item.lastPreview : sender + QStringLiteral(": ") + item.lastPreview;
}

} // namespace velk::ui
