// The member's own requests on the chat: actions, reads, opening
// conversations, and the device's push topics.

#include "workspace/core/activity/phone_push.h"
#include "workspace/core/chat/chat_controller.h"
#include "workspace/core/chat/chat_link.h"
#include "workspace/core/chat/chat_thread.h"
#include "workspace/core/models/models.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/service/velk_api_error.h"
#include "workspace/core/store/velk_store.h"

#include <QCoroSignal>

#include <algorithm>
#include <utility>

namespace velk::chat {

namespace {

// Turns what the member does in the chat into requests to one service path, and keeps the device's
// push topics in step with the joined rooms. Most actions build a small JSON body and pass it to
// act(), which posts it and then re-reads the home, so the lists change through that read and not
// through the action. Opening a conversation reuses the thread that has its key or adds a new one
// to the shared thread list. Push-topic work goes through a queue that runs one job at a time, so
// two jobs never edit the saved topic set together. The coroutines can outlast the controller, so
// members are touched after a wait only once a QPointer has shown it still exists.
const QString chatPath = QStringLiteral("/api/chat");

// Keeps the order of the reply's "items"; search() and blocked() both read their replies through
// it.
QList<ChatProfile> profilesOf(const Json& reply)
{
    QList<ChatProfile> profiles;
    for (const Json& entry : models::objects(reply, "items")) {
        profiles.append(ChatProfile::from(entry));
    }
    return profiles;
}

} // namespace

// --- Actions ---------------------------------------------------------------------------

QCoro::Task<std::optional<QString>> ChatController::act(Json body)
{
    const QPointer<ChatController> self(this);
    try {
        QCoro::Task<Json> posting = _store.api().post(chatPath, std::move(body));
        co_await std::move(posting);
    } catch (const workspace::VelkApiError& error) {
        co_return error.message();
    } catch (...) {
        co_return ChatThread::actionFailedMessage;
    }
    // The post may end after the controller was destroyed. The action still succeeded, so the
    // result stays none, but refresh() would run on a dead object.
    if (self) {
        co_await refresh();
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> ChatController::joinRoom(ChatRoom room, bool join)
{
    const QPointer<ChatController> self(this);
    Json body;
    body["action"] = join ? "join" : "leave";
    body["room"] = models::jsonText(room.id);
    const std::optional<QString> failure = co_await act(std::move(body));
    // A left room's thread is closed only after act() has succeeded, so a refused leave keeps the
    // conversation open. The test of self has to come first, because _disposed is itself a member
    // of the controller.
    if (!failure && !join && self && !_disposed) {
        close(threadFor(QStringLiteral("room:") + room.id));
    }
    co_return failure;
}

QCoro::Task<std::optional<QString>> ChatController::hide(ChatInboxItem item)
{
    Json body;
    body["action"] = "hide";
    body["peer"] = models::jsonText(item.peer ? item.peer->id : QString());
    co_return co_await act(std::move(body));
}

QCoro::Task<std::optional<QString>> ChatController::mute(ChatInboxItem item, bool muted)
{
    Json body;
    body["action"] = "mute";
    body["muted"] = muted;
    // The service is told the target under one of two fields: "peer" with the member's id for a
    // direct row, "room" with the room's id for any other.
    if (item.direct()) {
        body["peer"] = models::jsonText(item.peer ? item.peer->id : QString());
    } else {
        body["room"] = models::jsonText(item.room.value_or(QString()));
    }
    co_return co_await act(std::move(body));
}

QCoro::Task<std::optional<QString>> ChatController::muteChatroom(bool muted)
{
    Json body;
    body["action"] = "mute";
    // This flag takes the place of a peer or room id, so one request covers the whole Chatroom
    // instead of one per topic.
    body["chatroom"] = true;
    body["muted"] = muted;
    co_return co_await act(std::move(body));
}

QCoro::Task<std::optional<QString>> ChatController::createRoom(QString title, QString description, bool announce)
{
    Json body;
    body["action"] = "room-create";
    body["title"] = models::jsonText(title);
    body["description"] = models::jsonText(description);
    body["policy"] = announce ? "announce" : "open";
    co_return co_await act(std::move(body));
}

QCoro::Task<std::optional<QString>> ChatController::unblock(ChatProfile profile)
{
    Json body;
    body["action"] = "unblock";
    body["peer"] = models::jsonText(profile.id);
    co_return co_await act(std::move(body));
}

QCoro::Task<std::optional<QString>> ChatController::moderate(QString report, QString resolution, std::optional<qint64> days)
{
    Json body;
    body["action"] = "moderate";
    body["report"] = models::jsonText(report);
    body["resolution"] = models::jsonText(resolution);
    // Without a number of days the field is left out altogether, which keeps "not given" distinct
    // from a given 0.
    if (days) {
        body["days"] = *days;
    }
    co_return co_await act(std::move(body));
}

// Does not go through act(), because it needs the reply's message to put into an open thread and
// must not wait for a home read. If both a peer and a room were given, the peer would win.
QCoro::Task<std::optional<QString>> ChatController::sharePost(QString id, std::optional<ChatProfile> peer,
                                                              std::optional<ChatRoom> room, QString postId, QString text)
{
    const QPointer<ChatController> self(this);
    Json body;
    body["action"] = "send";
    body["id"] = models::jsonText(id);
    body["kind"] = "post";
    body["postId"] = models::jsonText(postId);
    body["body"] = models::jsonText(text.trimmed());
    // Built in the same "peer:" or "room:" form that threadFor() looks up, so the reply can be
    // matched to an open thread after the wait.
    QString key;
    if (peer) {
        body["peer"] = models::jsonText(peer->id);
        key = QStringLiteral("peer:") + peer->id;
    } else {
        body["room"] = models::jsonText(room ? room->id : QString());
        key = QStringLiteral("room:") + (room ? room->id : QString());
    }
    Json reply;
    try {
        QCoro::Task<Json> posting = _store.api().post(chatPath, std::move(body));
        reply = co_await std::move(posting);
    } catch (const workspace::VelkApiError& error) {
        co_return error.message();
    } catch (...) {
        co_return ChatThread::actionFailedMessage;
    }
    // The post was accepted by now, so a controller that has gone or been disposed still reports
    // success; only the local update is dropped.
    if (!self || _disposed) {
        co_return std::nullopt;
    }
    const ChatMessage message = ChatMessage::from(models::object(reply, "message"));
    ChatThread* thread = threadFor(key);
    // With an open thread and a message numbered 1 or higher, the message is merged at once and
    // sent() is told of it. With no such thread, or a reply without a usable number, a home read
    // is started but not awaited.
    if (thread && message.seq >= 1) {
        thread->merge({message});
        thread->notifyChanged();
        sent(thread, message);
    } else {
        (void)refresh();
    }
    co_return std::nullopt;
}

// --- Reads -------------------------------------------------------------------------------

QCoro::Task<QList<ChatProfile>> ChatController::search(QString query)
{
    workspace::Query items{{QStringLiteral("view"), QStringLiteral("members")}};
    // A blank or all-space query sends no "q" at all; " ann " is sent as "ann".
    if (const QString trimmed = query.trimmed(); !trimmed.isEmpty()) {
        items.insert(QStringLiteral("q"), trimmed);
    }
    QCoro::Task<Json> reading = _store.api().get(chatPath, std::move(items));
    const Json reply = co_await std::move(reading);
    co_return profilesOf(reply);
}

QCoro::Task<QList<Json>> ChatController::reports()
{
    QCoro::Task<Json> reading = _store.api().get(chatPath, workspace::Query{{QStringLiteral("view"), QStringLiteral("reports")}});
    const Json reply = co_await std::move(reading);
    QList<Json> found;
    for (const Json& entry : models::objects(reply, "items")) {
        found.append(entry);
    }
    co_return found;
}

QCoro::Task<QList<ChatProfile>> ChatController::blocked()
{
    QCoro::Task<Json> reading = _store.api().get(chatPath, workspace::Query{{QStringLiteral("view"), QStringLiteral("blocks")}});
    const Json reply = co_await std::move(reading);
    co_return profilesOf(reply);
}

// --- Views -------------------------------------------------------------------------------

QList<ChatRoom> ChatController::otherRooms() const
{
    QList<ChatRoom> found;
    for (const ChatRoom& room : _home.rooms) {
        // Without a Chatroom group no room counts as a topic's, so each room that is not joined is
        // listed.
        const bool topicRoom = _home.chatroom
            && std::any_of(_home.chatroom->topics.cbegin(), _home.chatroom->topics.cend(),
                           [&](const ChatTopic& topic) { return topic.room == room.id; });
        if (!room.joined && !topicRoom) {
            found.append(room);
        }
    }
    return found;
}

bool ChatController::chatroomMuted() const
{
    const QList<ChatOpenTopic> open = topics();
    // The test for empty is needed because all_of is true for an empty list, which would show a
    // Chatroom without open topics as muted.
    return !open.isEmpty() && std::all_of(open.cbegin(), open.cend(), [](const ChatOpenTopic& t) { return t.item.muted; });
}

// Also true when all topics are muted, so chatroomMuted() has to be asked as well to tell "some"
// from "all". With one of two topics muted this gives true and chatroomMuted() false.
bool ChatController::chatroomPartlyMuted() const
{
    const QList<ChatOpenTopic> open = topics();
    return std::any_of(open.cbegin(), open.cend(), [](const ChatOpenTopic& t) { return t.item.muted; });
}

std::optional<ChatOpenTopic> ChatController::chatroomLatest() const
{
    std::optional<ChatOpenTopic> latest;
    for (const ChatOpenTopic& topic : topics()) {
        // Starting from 0 leaves out topics without activity, and the strict comparison lets the
        // earlier topic win a tie. For lastAt values 0, 50, 50 the second topic is returned.
        if (topic.item.lastAt > (latest ? latest->item.lastAt : 0)) {
            latest = topic;
        }
    }
    return latest;
}

// Speaks for the hub link alone; the lobby's state does not count here.
bool ChatController::connected() const
{
    return _hub->connected();
}

// Returns a copy, so the caller's row stays usable after a later home read replaces the list.
std::optional<ChatInboxItem> ChatController::itemOf(const ChatThread& thread) const
{
    for (const ChatInboxItem& entry : _home.items) {
        if (entry.key() == thread.key()) {
            return entry;
        }
    }
    return std::nullopt;
}

// --- Opening conversations ---------------------------------------------------------------

ChatThread* ChatController::openPeer(const ChatProfile& peer)
{
    if (_disposed) {
        return nullptr;
    }
    ChatThread* thread = threadFor(QStringLiteral("peer:") + peer.id);
    if (!thread) {
        thread = new ChatThread(*this, peer, std::nullopt);
        thread->setParent(this);
        _threads.append(thread);
    }
    return open(thread);
}

ChatThread* ChatController::openRoom(const ChatRoom& room)
{
    if (_disposed) {
        return nullptr;
    }
    ChatThread* thread = threadFor(QStringLiteral("room:") + room.id);
    if (!thread) {
        thread = new ChatThread(*this, std::nullopt, room);
        thread->setParent(this);
        _threads.append(thread);
    }
    return open(thread);
}

ChatThread* ChatController::openItem(const ChatInboxItem& entry)
{
    if (entry.direct()) {
        return entry.peer ? openPeer(*entry.peer) : nullptr;
    }
    // A room row carries only an id, while openRoom() needs the full record, so the record is
    // looked up in the last home read.
    for (const ChatRoom& room : std::as_const(_home.rooms)) {
        if (entry.room && room.id == *entry.room) {
            return openRoom(room);
        }
    }
    return nullptr;
}

// Tries the cheap ways first: an open thread, then an inbox row that has a peer, and only then a
// read from the service. An empty id, the member's own id or a controller that is not current
// gives an empty result, with neither a thread nor a sentence.
QCoro::Task<ChatController::MemberOpened> ChatController::openMember(QString memberId)
{
    if (memberId.isEmpty() || !current() || (_home.me && _home.me->profile.id == memberId)) {
        co_return MemberOpened{};
    }
    if (!_home.enabled) {
        co_return MemberOpened{unavailableMessage, nullptr};
    }
    const QString key = QStringLiteral("peer:") + memberId;
    if (ChatThread* thread = threadFor(key)) {
        co_return MemberOpened{std::nullopt, open(thread)};
    }
    if (ChatInboxItem* entry = item(key); entry && entry->peer) {
        co_return MemberOpened{std::nullopt, openPeer(*entry->peer)};
    }
    // Until its first page names them, the member is only an id.
    ChatProfile placeholder;
    placeholder.id = memberId;
    const QPointer<ChatController> self(this);
    // The trial thread stays out of _threads while it loads, so threadFor() cannot find it and a
    // failed read leaves no trace in the list. The parent set next ties its life to the
    // controller, and the QPointer shows if it was deleted during the wait.
    const QPointer<ChatThread> trial = new ChatThread(*this, placeholder, std::nullopt);
    trial->setParent(this);
    co_await trial->load();
    if (!self) {
        co_return MemberOpened{};
    }
    if (!trial) {
        co_return MemberOpened{_disposed ? std::nullopt : std::optional<QString>(openFailedMessage), nullptr};
    }
    if (_disposed || !trial->loaded()) {
        // Copied before the trial is disposed, preferring the thread's own error to the general
        // sentence. After disposal of the controller the sentence is dropped and nothing is
        // reported.
        const QString sentence = trial->error().isEmpty() ? openFailedMessage : trial->error();
        trial->dispose();
        trial->deleteLater();
        co_return MemberOpened{_disposed ? std::nullopt : std::optional<QString>(sentence), nullptr};
    }
    if (ChatThread* opened = threadFor(key)) {
        // Another call opened this chat while the trial read ran.
        trial->dispose();
        trial->deleteLater();
        co_return MemberOpened{std::nullopt, open(opened)};
    }
    // Only a loaded trial whose key is still free gets here, which keeps one thread per key in the
    // list.
    _threads.append(trial);
    co_return MemberOpened{std::nullopt, open(trial)};
}

// Picks the way to a fresh home: the first read if none was started, the end of a running read, or
// else a new one. Waiting for the running read matters because refresh() does nothing while one is
// in progress.
QCoro::Task<void> ChatController::latestHome()
{
    if (!_started) {
        co_await start();
    } else if (_loading) {
        co_await homeRead();
    } else {
        co_await refresh();
    }
}

QCoro::Task<void> ChatController::openFromNotification(QString memberId)
{
    const QPointer<ChatController> self(this);
    co_await latestHome();
    if (!self || _disposed || !_home.enabled) {
        co_return;
    }
    // Looked up only after the wait, since the home read may have replaced the rows. A member
    // without an inbox row opens nothing.
    if (ChatInboxItem* entry = item(QStringLiteral("peer:") + memberId)) {
        openItem(*entry);
    }
}

QCoro::Task<void> ChatController::openRoomFromNotification(QString roomId)
{
    const QPointer<ChatController> self(this);
    co_await latestHome();
    if (!self || _disposed || !_home.enabled) {
        co_return;
    }
    for (const ChatRoom& room : std::as_const(_home.rooms)) {
        if (room.id == roomId) {
            // The search ends at the matching room whether or not it is joined, so a notification
            // for a room the member has left opens nothing.
            if (room.joined) {
                openRoom(room);
            }
            co_return;
        }
    }
}

// --- Push topics -------------------------------------------------------------------------

QString ChatController::markOf(const QString& token)
{
    quint32 hash = 2166136261u;
    for (const QChar unit : token) {
        hash ^= unit.unicode();
        hash *= 16777619u;
    }
    return QStringLiteral("%1").arg(hash, 8, 16, QLatin1Char('0'));
}

void ChatController::setPhoneNotifications(bool on)
{
    if (on == _phoneNotifications || _disposed) {
        return;
    }
    _phoneNotifications = on;
    if (!on) {
        dropTopics();
    } else if (_homeLoaded) {
        followTopics();
    }
}

void ChatController::setPhoneToken(const QString& token)
{
    if (token.isEmpty()) {
        return;
    }
    const QString mark = markOf(token);
    // The same token given again queues no work. A new one is remembered even while notifications
    // are off, since later jobs take their mark from here.
    if (mark == _tokenMark) {
        return;
    }
    _tokenMark = mark;
    if (_phoneNotifications && _homeLoaded) {
        followTopics();
    }
}

QStringList ChatController::wantedTopics() const
{
    QStringList wanted;
    for (const ChatInboxItem& entry : _home.items) {
        if (entry.direct() || entry.muted || !entry.room) {
            continue;
        }
        for (const ChatRoom& room : _home.rooms) {
            if (room.id == *entry.room) {
                if (room.joined) {
                    // A room may have no push topic, and a topic already in the list is not added
                    // again, so each appears once, at its first place in the inbox order.
                    if (const std::optional<QString> topic = chatPushTopic(room); topic && !wanted.contains(*topic)) {
                        wanted.append(*topic);
                    }
                }
                break;
            }
        }
    }
    return wanted;
}

// Jobs run in the order they were asked for. A running loop picks up the new job by itself;
// starting a second loop would let two jobs interleave at their waits.
void ChatController::afterTopics(std::function<QCoro::Task<void>()> job)
{
    _topicJobs.append(std::move(job));
    if (!_topicsRunning) {
        (void)runTopicJobs();
    }
}

QCoro::Task<void> ChatController::runTopicJobs()
{
    const QPointer<ChatController> self(this);
    // Set before the first job starts, so that a job asked for while one is waiting is only
    // appended.
    _topicsRunning = true;
    while (!_topicJobs.isEmpty()) {
        const std::function<QCoro::Task<void>()> job = _topicJobs.takeFirst();
        try {
            QCoro::Task<void> running = job();
            co_await std::move(running);
        } catch (...) {
            // One job's failure must not stop the ones asked for after it.
        }
        // The controller may have been destroyed during the job, and the loop's next test would
        // read its queue.
        if (!self) {
            co_return;
        }
    }
    // Cleared before the signal, so a listener that asks for another job starts a new run instead
    // of leaving it in a queue nobody empties.
    _topicsRunning = false;
    Q_EMIT topicJobsEnded();
}

QCoro::Task<void> ChatController::topicJobsDone()
{
    // Jobs added while the loop runs belong to the same run, so they are waited for too. With no
    // run in progress there is no signal to wait for and this completes at once.
    if (_topicsRunning) {
        co_await qCoro(this, &ChatController::topicJobsEnded);
    }
}

// Turns any failure of the push calls into false, so that callers change the saved set only for a
// topic whose call succeeded.
QCoro::Task<bool> ChatController::tell(bool subscribe, QString topic)
{
    try {
        workspace::PhonePush& push = workspace::phonePush();
        QCoro::Task<void> call = subscribe ? push.subscribe(std::move(topic)) : push.unsubscribe(std::move(topic));
        co_await std::move(call);
    } catch (...) {
        co_return false;
    }
    co_return true;
}

void ChatController::followTopics()
{
    // The wanted topics and the mark are captured now, not when the job's turn comes, so a token
    // that changes meanwhile does not redirect a queued job to another saved set.
    afterTopics([this, wanted = wantedTopics(), mark = _tokenMark] { return alignTopics(wanted, mark); });
}

void ChatController::dropTopics()
{
    afterTopics([this, mark = _tokenMark] { return dropSaved(mark); });
}

// Compares the wanted topics with those saved under the mark and makes only the calls that differ.
// With a and b saved and b and c wanted, it subscribes c, unsubscribes a and saves b and c. If
// unsubscribing a fails, a stays saved and the next alignment tries again.
QCoro::Task<void> ChatController::alignTopics(QStringList wanted, QString mark)
{
    const QPointer<ChatController> self(this);
    if (!_phoneNotifications) {
        co_return;
    }
    QSet<QString> saved = _store.chatPushTopics(mark);
    QStringList adding;
    for (const QString& topic : std::as_const(wanted)) {
        if (!saved.contains(topic)) {
            adding.append(topic);
        }
    }
    QStringList removing;
    for (const QString& topic : std::as_const(saved)) {
        if (!wanted.contains(topic)) {
            removing.append(topic);
        }
    }
    // A QSet has no fixed order; sorting makes the order of the unsubscribe calls predictable.
    removing.sort();
    if (adding.isEmpty() && removing.isEmpty()) {
        co_return;
    }
    for (const QString& topic : std::as_const(adding)) {
        // Notifications can go off during a wait. Leaving the loop rather than the method still
        // saves the topics subscribed so far, so the drop job queued by the switch finds them and
        // unsubscribes them.
        if (!_phoneNotifications) {
            break;
        }
        const bool told = co_await tell(true, topic);
        if (!self) {
            co_return;
        }
        if (told) {
            saved.insert(topic);
        }
    }
    co_await dropAndSave(removing, std::move(saved), mark, true);
}

// Works from the set saved under the mark instead of the current rooms, so topics of rooms the
// member has since left are dropped too.
QCoro::Task<void> ChatController::dropSaved(QString mark)
{
    QSet<QString> saved = _store.chatPushTopics(mark);
    if (saved.isEmpty()) {
        co_return;
    }
    QStringList dropping(saved.cbegin(), saved.cend());
    dropping.sort();
    co_await dropAndSave(dropping, std::move(saved), mark, false);
}

QCoro::Task<void> ChatController::dropAndSave(QStringList dropping, QSet<QString> saved, QString mark, bool whileOn)
{
    const QPointer<ChatController> self(this);
    for (const QString& topic : std::as_const(dropping)) {
        // Only an alignment stops here when notifications go off. dropSaved() passes false because
        // it runs for that very reason and would otherwise end before its first call.
        if (whileOn && !_phoneNotifications) {
            break;
        }
        const bool told = co_await tell(false, topic);
        if (!self) {
            co_return;
        }
        if (told) {
            saved.remove(topic);
        }
    }
    // Saves once, after the loop, also when the loop stopped early: the set then still holds the
    // topics that failed or were not reached, ready for a later job.
    if (!_disposed) {
        QCoro::Task<void> saving = _store.saveChatPushTopics(saved, mark);
        co_await std::move(saving);
    }
}

} // namespace velk::chat
