/*
 * Keeps the member's chat state: the home reply with its rows and rooms, the open threads, and two
 * live links. start() leads to readHome(), which adopts the reply and then opens the hub, for
 * direct conversations, and the lobby, for rooms and feed events. Their events change the same
 * lists in place and end in notifyChanged(); an event about an unknown room triggers a new home
 * read instead. Losing the active state releases the links, and dispose() ends the work for good.
 * A home read that resumes after its wait must first check that the controller still exists and
 * still belongs to the signed-in member.
 */
#include "workspace/core/chat/chat_controller.h"

#include "workspace/core/chat/chat_connection.h"
#include "workspace/core/chat/chat_link.h"
#include "workspace/core/chat/chat_media_files.h"
#include "workspace/core/chat/chat_thread.h"
#include "workspace/core/models/models.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/service/velk_api_error.h"
#include "workspace/core/store/velk_store.h"

#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <QCoroSignal>

#include <algorithm>
#include <utility>
#include <stdexcept>

namespace velk::chat {

// Setting the same value again emits nothing, so a listener may write the flag back without
// causing a loop.
void ChatFlag::set(bool value)
{
    if (_disposed || value == _value) {
        return;
    }
    _value = value;
    Q_EMIT changed(value);
}

namespace {

// A "reactions" or "reportReasons" value that is neither a list nor absent:
// the home read stops there, keeping what it adopted before.
QStringList homeTexts(const Json& value)
{
    if (value.is_null()) {
        return {};
    }
    if (!value.is_array()) {
        throw std::runtime_error("chat home list");
    }
    QStringList texts;
    for (const Json& entry : value) {
        // An entry that is not text is kept as its JSON encoding, so the list keeps its length and
        // order.
        texts.append(entry.is_string() ? models::qText(entry.get_ref<const Json::string_t&>())
                                       : QString::fromUtf8(models::encodeJson(entry)));
    }
    return texts;
}

} // namespace

// Fields are taken over one after the other, and homeTexts may throw in between. A malformed
// "reactions" value therefore leaves a new `enabled`, `me` and `canModerate` beside the old items
// and rooms; readHome() reports it as a failed load.
void ChatHome::adopt(const Json& reply)
{
    enabled = models::isTrue(reply, "enabled");
    me = ChatMe::from(models::object(reply, "me"));
    canModerate = models::isTrue(reply, "canModerate");
    reactions = homeTexts(models::field(reply, "reactions"));
    reportReasons = homeTexts(models::field(reply, "reportReasons"));
    // A limit the reply leaves out keeps its value: one missing key must not
    // cut every message to a character or stop every voice clip at once.
    if (const std::optional<qint64> body = models::whole(models::field(reply, "limits"), "body")) {
        // A limit of 0 or less becomes 1, and one above longestBodyLimit is cut down to it.
        bodyLimit = std::clamp<qint64>(*body, 1, longestBodyLimit);
    }
    const Json& media = models::field(reply, "media");
    mediaEnabled = models::isTrue(media, "enabled");
    // With media switched off, the size and length limits keep their earlier values.
    if (mediaEnabled) {
        imageBytes = models::whole(media, "imageBytes").value_or(imageBytes);
        fileBytes = models::whole(media, "fileBytes").value_or(fileBytes);
        videoBytes = models::whole(media, "videoBytes").value_or(videoBytes);
        voiceMs = models::whole(media, "voiceMs").value_or(voiceMs);
    }
    // Unlike the limits, a missing total counts as 0 and does not keep its old value.
    total = models::whole(reply, "total").value_or(0);
    // The rows are replaced, not merged, so a pointer that item() gave out earlier must not be
    // used after this.
    items.clear();
    for (const Json& entry : models::objects(reply, "items")) {
        items.append(ChatInboxItem::from(entry));
    }
    rooms.clear();
    for (const Json& entry : models::objects(reply, "rooms")) {
        rooms.append(ChatRoom::from(entry));
    }
    chatroom = ChatGroup::from(models::field(reply, "chatroom"));
}

// The owner is fixed here. Once the store names another owner, current() turns false and this
// controller starts no further home reads.
ChatController::ChatController(workspace::VelkStore& store, QObject* parent)
    : QObject(parent),
      _store(store),
      _random([](quint32 bound) { return QRandomGenerator::global()->bounded(bound); }),
      _owner(store.owner()),
      _panelOpen(std::make_unique<ChatFlag>())
{
    // The links are opened later, by a successful home read or by a return to the active state.
    _hub = std::make_unique<ChatLink>(
        *this, QStringLiteral("/api/chat/socket"), ChatLink::QueryItems{},
        [this](const Json& event) { hearHub(event); }, [this] { caughtUp(); });
    _lobby = std::make_unique<ChatLink>(
        *this, QStringLiteral("/api/chat/channel"),
        ChatLink::QueryItems{{QStringLiteral("name"), QStringLiteral("lobby")}},
        [this](const Json& event) { hearLobby(event); }, [this] { lobbyOpened(); });
    connect(&_store.api().lifecycle(), &platform::AppLifecycle::stateChanged, this,
            [this](platform::AppLifecycle::State state) { lifecycleChanged(state); });
}

// dispose() does nothing the second time, so an explicit call before destruction does no harm.
ChatController::~ChatController()
{
    dispose();
}

// --- The controller's own checks -------------------------------------------------------

bool ChatController::current() const
{
    // Asked again after a wait, because the member may have signed out or changed while the
    // request was running.
    return !_disposed && _store.signedIn() && !_store.preview() && _store.owner() == _owner;
}

bool ChatController::mayConnect() const
{
    // Reads the adopted home and the lifecycle state, so both must be up to date before a link is
    // told to open.
    return current() && _home.enabled && _active;
}

qint64 ChatController::now() const
{
    return _store.clock().nowMillis();
}

void ChatController::notifyChanged()
{
    if (_disposed) {
        return;
    }
    // Whether the feed is live follows from the lobby link and is not stored by itself. Its change
    // is noticed by comparing with the previous call, and is announced before the general signal.
    const bool live = feedLive();
    if (live != _feedLiveWas) {
        _feedLiveWas = live;
        Q_EMIT feedLiveChanged(live);
    }
    Q_EMIT changed();
}

quint32 ChatController::random(quint32 bound) const
{
    return _random ? _random(bound) : 0;
}

QCoro::Task<std::unique_ptr<ChatConnection>> ChatController::dial(QString pathAndQuery)
{
    // An installed hook takes the place of the service's own socket; callers get a ChatConnection
    // either way.
    if (_dialer) {
        // Copied: the hook may be replaced while this dial waits.
        const Dialer dialer = _dialer;
        std::unique_ptr<ChatConnection> connection = co_await dialer(std::move(pathAndQuery));
        co_return connection;
    }
    QCoro::Task<workspace::OpenSocket> opening = _store.api().openChatStream(std::move(pathAndQuery));
    workspace::OpenSocket open = co_await std::move(opening);
    co_return std::make_unique<NativeChatConnection>(std::move(open));
}

// --- Reads --------------------------------------------------------------------------------

QCoro::Task<void> ChatController::start()
{
    // Takes effect once. The flag is set before the wait, so a second call during the first read
    // returns at once.
    if (_started || !current()) {
        co_return;
    }
    _started = true;
    co_await refresh();
}

QCoro::Task<void> ChatController::refresh()
{
    // A refresh asked for during a running read is dropped, not queued; homeRead() is the way to
    // wait for the running one.
    if (!current() || _loading) {
        co_return;
    }
    co_await readHome();
}

QCoro::Task<void> ChatController::homeRead()
{
    // Without this check the caller would wait for the signal of some later read, which may not
    // come.
    if (!_loading) {
        co_return;
    }
    co_await qCoro(this, &ChatController::homeReadEnded);
}

QCoro::Task<void> ChatController::readHome()
{
    // The controller may be deleted during the wait. The guarded pointer is then null, and it is
    // tested before a member is touched, in the handlers too.
    const QPointer<ChatController> self(this);
    _loading = true;
    try {
        QCoro::Task<Json> reading
            = _store.api().get(QStringLiteral("/api/chat"), workspace::Query{{QStringLiteral("chatroom"), QStringLiteral("1")}});
        const Json reply = co_await std::move(reading);
        if (!self) {
            co_return;
        }
        // A reply that arrives after the member changed is dropped, but the loading flag is still
        // cleared below.
        if (current()) {
            _home.adopt(reply);
            chatMediaFiles().setVideoBytes(_home.videoBytes);
            takeRooms();
            _error.clear();
            _homeLoaded = true;
            // The links come after adopt(), because mayConnect() depends on the `enabled` value it
            // stores.
            _hub->open();
            _lobby->open();
            if (_phoneNotifications) {
                followTopics();
            }
        }
    } catch (const workspace::VelkApiError& error) {
        if (self && current()) {
            if (error.status() == 404) {
                // Chat is simply not offered to this member.
                _home.enabled = false;
                _error.clear();
            } else {
                // The rows of the last good read stay in place; only the message is new.
                _error = error.message();
            }
        }
    } catch (...) {
        // Also catches the malformed list that homeTexts() throws for.
        if (self && current()) {
            _error = loadFailedMessage;
        }
    }
    if (!self) {
        co_return;
    }
    // Cleared before the signals, so a listener that answers them with refresh() starts a new read
    // instead of being turned away.
    _loading = false;
    notifyChanged();
    Q_EMIT homeReadEnded();
}

// --- Derived --------------------------------------------------------------------------------

QList<ChatInboxItem> ChatController::conversations() const
{
    // Rows of the chatroom's topics are left out, because topics() lists them and unread() would
    // otherwise count them twice.
    QList<ChatInboxItem> shown;
    for (const ChatInboxItem& item : _home.items) {
        const bool topicRoom = !item.direct() && item.room && _home.chatroom
            && std::any_of(_home.chatroom->topics.cbegin(), _home.chatroom->topics.cend(),
                           [&](const ChatTopic& topic) { return topic.room == *item.room; });
        if (!topicRoom) {
            shown.append(item);
        }
    }
    return shown;
}

QList<ChatOpenTopic> ChatController::topics() const
{
    // A topic is listed only when both its inbox row and its room are in the home reply; the order
    // is that of the chatroom.
    QList<ChatOpenTopic> open;
    if (!_home.chatroom) {
        return open;
    }
    for (const ChatTopic& topic : _home.chatroom->topics) {
        const QString key = QStringLiteral("room:") + topic.room;
        const auto item = std::find_if(_home.items.cbegin(), _home.items.cend(), [&](const ChatInboxItem& i) { return i.key() == key; });
        const auto room = std::find_if(_home.rooms.cbegin(), _home.rooms.cend(), [&](const ChatRoom& r) { return r.id == topic.room; });
        if (item != _home.items.cend() && room != _home.rooms.cend()) {
            open.append(ChatOpenTopic{topic, *item, *room});
        }
    }
    return open;
}

std::optional<ChatTopic> ChatController::topicOf(const QString& roomId) const
{
    if (!_home.chatroom || roomId.isEmpty()) {
        return std::nullopt;
    }
    for (const ChatTopic& topic : _home.chatroom->topics) {
        if (topic.room == roomId) {
            return topic;
        }
    }
    return std::nullopt;
}

qint64 ChatController::chatroomUnread() const
{
    // Counts messages, not topics, and passes over muted ones: topics with 5 and 2 unread give 7.
    qint64 sum = 0;
    for (const ChatOpenTopic& topic : topics()) {
        if (!topic.item.muted) {
            sum += topic.item.unread;
        }
    }
    return sum;
}

// The home total covers direct messages. On top of it an unmuted room with unread messages adds
// one, however many it has, and the chatroom as a whole adds one. A total of 3, two such rooms and
// topics with 5 and 2 unread give 3 + 2 + 1 = 6.
qint64 ChatController::unread() const
{
    qint64 count = _home.total;
    for (const ChatInboxItem& item : conversations()) {
        if (!item.direct() && !item.muted && item.unread > 0) {
            ++count;
        }
    }
    if (chatroomUnread() > 0) {
        ++count;
    }
    return count;
}

qint64 ChatController::unreadOf(const QString& key) const
{
    for (const ChatInboxItem& item : _home.items) {
        if (item.key() == key) {
            return item.unread;
        }
    }
    return 0;
}

qint64 ChatController::unreadOf(const ChatThread& thread) const
{
    return unreadOf(thread.key());
}

// --- Lifecycle ------------------------------------------------------------------------------

void ChatController::lifecycleChanged(platform::AppLifecycle::State state)
{
    if (_disposed) {
        return;
    }
    const bool allowed = workspace::VelkApi::workspaceReadsAllowed(state);
    // Different lifecycle states can give the same answer, and only a change of the answer opens
    // or releases links.
    if (allowed == _active) {
        return;
    }
    // Set before the links are touched, because mayConnect() reads it.
    _active = allowed;
    // The threads stay in the list while their links are released, so the return to the active
    // state can open them again.
    if (!allowed) {
        _hub->release();
        _lobby->release();
        releaseThreads();
    } else if (_home.enabled) {
        _hub->open();
        _lobby->open();
        openThreads();
    }
    notifyChanged();
}

void ChatController::dispose()
{
    if (_disposed) {
        return;
    }
    // Set first, so that calls coming back while links and threads shut down find a disposed
    // controller and return.
    _disposed = true;
    // Subscriptions outlive the controller: the next one aligns them.
    _phoneNotifications = false;
    disconnect(&_store.api().lifecycle(), nullptr, this, nullptr);
    _hub->close();
    _lobby->close();
    disposeThreads();
    _panelOpen->dispose();
    // Whoever waits for the running home read resumes and finds it disposed.
    if (_loading) {
        Q_EMIT homeReadEnded();
    }
    // Has to follow the signal above: cutting the connections earlier would leave callers of
    // homeRead() suspended.
    disconnect(this, nullptr, nullptr, nullptr);
}

// --- Threads and live events ------------------------------------------------------------------

void ChatController::takeRooms()
{
    // A thread holds its own copy of its room, which a home read does not touch by itself. A room
    // missing from the reply leaves the old copy in place, and direct threads have none to
    // replace.
    for (ChatThread* thread : std::as_const(_threads)) {
        if (!thread->_room) {
            continue;
        }
        for (const ChatRoom& room : std::as_const(_home.rooms)) {
            if (room.id == thread->_room->id) {
                thread->_room = room;
                break;
            }
        }
    }
}

void ChatController::releaseThreads()
{
    for (ChatThread* thread : std::as_const(_threads)) {
        if (thread->_link) {
            thread->_link->release();
        }
    }
}

void ChatController::openThreads()
{
    for (ChatThread* thread : std::as_const(_threads)) {
        if (thread->_link) {
            thread->_link->open();
        }
    }
}

void ChatController::disposeThreads()
{
    // The list is emptied before the first thread is disposed, so a lookup made meanwhile finds no
    // dying thread. deleteLater() keeps the objects alive for calls that are still running.
    const QList<ChatThread*> threads = std::exchange(_threads, {});
    for (ChatThread* thread : threads) {
        thread->dispose();
        thread->deleteLater();
    }
}

bool ChatController::feedLive() const
{
    return _home.enabled && _lobby->connected();
}

// The pointer leads into the list itself. After an append, a sort() or a new home read it may be
// stale or point at another row, so look the row up again by its key.
ChatInboxItem* ChatController::item(const QString& key)
{
    for (ChatInboxItem& entry : _home.items) {
        if (entry.key() == key) {
            return &entry;
        }
    }
    return nullptr;
}

ChatThread* ChatController::threadFor(const QString& key) const
{
    for (ChatThread* thread : _threads) {
        if (thread->key() == key) {
            return thread;
        }
    }
    return nullptr;
}

// Gives the open thread of the row, or creates one in minimized form so that it takes no place
// among the expanded ones. Null when the controller is disposed or the row's room is not in the
// home.
ChatThread* ChatController::peek(const ChatInboxItem& entry, bool load)
{
    if (_disposed) {
        return nullptr;
    }
    if (ChatThread* open = threadFor(entry.key())) {
        return open;
    }
    ChatThread* thread = nullptr;
    if (entry.direct() && entry.peer) {
        thread = new ChatThread(*this, entry.peer, std::nullopt);
    } else {
        const ChatRoom* found = nullptr;
        for (const ChatRoom& room : std::as_const(_home.rooms)) {
            if (entry.room && room.id == *entry.room) {
                found = &room;
            }
        }
        if (!found) {
            return nullptr;
        }
        thread = new ChatThread(*this, std::nullopt, *found);
    }
    // Parent ownership ensures the thread is deleted with the controller even if nobody closes it.
    thread->setParent(this);
    thread->_minimized = true;
    // Listed before loading starts, so events that arrive meanwhile already find the thread.
    _threads.append(thread);
    if (load) {
        (void)thread->load();
        thread->follow();
    }
    notifyChanged();
    return thread;
}

void ChatController::minimize(ChatThread* thread, bool minimized)
{
    // A thread that was closed in the meantime is no longer listed and is left alone.
    if (!thread || !_threads.contains(thread)) {
        return;
    }
    // Expanding goes through open(), which also enforces the limit and marks the thread read.
    if (!minimized) {
        open(thread);
        return;
    }
    thread->_minimized = true;
    thread->notifyChanged();
    notifyChanged();
}

void ChatController::close(ChatThread* thread)
{
    // Removing nothing means the thread is not held here, so a second close does not dispose it
    // again.
    if (!thread || _threads.removeAll(thread) == 0) {
        return;
    }
    thread->dispose();
    thread->deleteLater();
    notifyChanged();
}

ChatThread* ChatController::open(ChatThread* thread)
{
    // Moving the thread to the end keeps the list in order of opening, with the longest untouched
    // at the front, where the loop below starts folding. With a limit of 2 and A and B expanded,
    // opening C gives A, B, C with three expanded, and A is minimized.
    _threads.removeAll(thread);
    _threads.append(thread);
    thread->_minimized = false;
    qsizetype expanded = std::count_if(_threads.cbegin(), _threads.cend(), [](const ChatThread* t) { return !t->_minimized; });
    // At least 1, so the thread being opened has its place even with a limit of 0 or less.
    const qsizetype limit = std::max(_expandedLimit, 1);
    for (ChatThread* other : std::as_const(_threads)) {
        if (expanded <= limit) {
            break;
        }
        if (other != thread && !other->_minimized) {
            other->_minimized = true;
            --expanded;
            other->notifyChanged();
        }
    }
    // A thread not yet loaded is marked read after its load has finished.
    if (thread->_loaded || thread->_loading) {
        thread->markRead();
    } else {
        (void)loadThenRead(thread);
    }
    thread->follow();
    thread->notifyChanged();
    notifyChanged();
    return thread;
}

QCoro::Task<void> ChatController::loadThenRead(QPointer<ChatThread> thread)
{
    co_await thread->load();
    // The thread may have been closed or deleted during the load, so the pointer and the flag are
    // both checked again.
    if (thread && !thread->_disposed) {
        thread->markRead();
    }
}

void ChatController::read(ChatThread* thread, qint64 seq)
{
    ChatInboxItem* entry = item(thread->key());
    // An unknown row, or one already read up to `seq` with nothing unread, changes nothing and
    // sends no signal.
    if (!entry || (entry->unread == 0 && entry->readSeq >= seq)) {
        return;
    }
    // The total counts direct messages only, so reading a room leaves it alone. The floor guards
    // against counts that disagree: total 2 less unread 3 gives 0, not -1.
    if (entry->direct()) {
        _home.total = std::max<qint64>(0, _home.total - entry->unread);
    }
    entry->unread = 0;
    // The read mark does not move back when an older `seq` arrives late.
    entry->readSeq = std::max(entry->readSeq, seq);
    notifyChanged();
}

void ChatController::sent(ChatThread* thread, const ChatMessage& message)
{
    if (_disposed) {
        return;
    }
    ChatInboxItem* entry = item(thread->key());
    if (!entry) {
        // The hub brings the new row itself while it is connected.
        if (!_hub->connected()) {
            (void)refresh();
        }
        return;
    }
    // A late answer must not overwrite a newer row: with lastSeq 12, message 11 is ignored, while
    // 12 itself is applied again.
    if (message.seq < entry->lastSeq) {
        return;
    }
    entry->lastSeq = message.seq;
    entry->readSeq = message.seq;
    entry->lastAt = message.at;
    entry->lastPreview = preview(message);
    entry->lastSender = message.sender;
    entry->unread = 0;
    sort();
    notifyChanged();
}

void ChatController::sort()
{
    // Stable, so rows of the same time keep their order.
    std::stable_sort(_home.items.begin(), _home.items.end(),
                     [](const ChatInboxItem& a, const ChatInboxItem& b) { return a.lastAt > b.lastAt; });
}

QString ChatController::preview(const ChatMessage& message)
{
    if (message.deleted) {
        return QStringLiteral("Message removed");
    }
    // A kind without a label falls through and shows its body like a text.
    if (message.kind != QLatin1String("text")) {
        const QString label = chatKindLabel(message.kind);
        if (!label.isEmpty()) {
            return label;
        }
    }
    // Runs of white space become one space; the ends stay as they are.
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // Keeps the preview on one line: two blanks or a line break between words both become a single
    // blank.
    return QString(message.body).replace(blanks, QStringLiteral(" "));
}

bool ChatController::wroteLast(const ChatRoom& room, const ChatThread* thread) const
{
    // The room's last sender may match the member by id or by name, so both are compared.
    if (_home.me && (room.lastSender == _home.me->profile.id || room.lastSender == _home.me->profile.name)) {
        return true;
    }
    // While a message is still on its way, the lobby may report it before the send has returned.
    // It then counts as the member's own and raises no notice; a failed one does not.
    return thread
        && std::any_of(thread->_pending.cbegin(), thread->_pending.cend(), [](const ChatPending& p) { return !p.failed; });
}

void ChatController::hearHub(const Json& event)
{
    if (_disposed) {
        return;
    }
    const QString type = chatText(event, "t");
    const QString conversation = chatText(event, "conversation");
    if (type == QLatin1String("hello")) {
        _home.total = chatWhole(event, "total");
    } else if (type == QLatin1String("message")) {
        hearHubMessage(event);
        // hearHubMessage() sends the change signal itself, so falling through would send it twice.
        return;
    } else if (type == QLatin1String("read")) {
        for (ChatInboxItem& entry : _home.items) {
            if (entry.id == conversation) {
                entry.unread = chatWhole(event, "unread");
                // Takes the larger mark, so a read event that arrives late cannot reopen messages
                // already read.
                entry.readSeq = std::max(entry.readSeq, chatWhole(event, "seq"));
            }
        }
        _home.total = chatWhole(event, "total");
    } else if (type == QLatin1String("seen") || type == QLatin1String("typing") || type == QLatin1String("reaction")
               || type == QLatin1String("deleted")) {
        // Loops over a copy, because a thread's reaction to the event could change the list of
        // threads.
        const QList<ChatThread*> threads = _threads;
        for (ChatThread* thread : threads) {
            const ChatInboxItem* entry = item(thread->key());
            if (entry && entry->id == conversation) {
                thread->hear(event);
            }
        }
    } else if (type == QLatin1String("inbox")) {
        (void)refresh();
    } else {
        // An unknown event type changes nothing, so no signal is sent.
        return;
    }
    notifyChanged();
}

void ChatController::hearHubMessage(const Json& event)
{
    const QString conversation = chatText(event, "conversation");
    const ChatMessage message = ChatMessage::from(models::object(event, "message"));
    const ChatProfile peer = ChatProfile::from(models::object(event, "peer"));
    // Row and thread are found by the peer, not by the conversation id, so a thread opened before
    // the first message is met here too.
    const QString key = QStringLiteral("peer:") + peer.id;
    ChatInboxItem* entry = item(key);
    if (!entry) {
        ChatInboxItem fresh;
        fresh.id = conversation;
        fresh.kind = QStringLiteral("direct");
        _home.items.append(fresh);
        entry = &_home.items.last();
    }
    const bool own = _home.me && message.sender == _home.me->profile.id;
    // The peer has to be set before the row is looked up by key further down, which matters most
    // for a row just appended.
    entry->peer = peer;
    entry->title = peer.name;
    entry->lastSeq = std::max(entry->lastSeq, message.seq);
    entry->lastAt = message.at;
    entry->lastPreview = preview(message);
    entry->lastSender = message.sender;
    entry->unread = chatWhole(event, "unread");
    _home.total = chatWhole(event, "total");
    sort();
    // Looked up again because sort() may have moved another row to where `entry` points, and
    // copied so that the callback gets a row later changes cannot touch.
    const ChatInboxItem shown = *item(key);
    ChatThread* thread = threadFor(key);
    if (thread) {
        thread->hear(event);
    }
    // An expanded thread in an active app counts as being looked at, so the message is marked
    // read. Otherwise a notice goes out, except for the member's own messages and muted rows.
    if (thread && !thread->_minimized && _active) {
        thread->markRead();
    } else if (!own && !shown.muted && onDirectMessage) {
        onDirectMessage(shown, message);
    }
    notifyChanged();
}

void ChatController::caughtUp()
{
    // A running home read already fetches the rows, so no second one is begun next to it.
    if (!_started || _loading) {
        return;
    }
    (void)refresh();
    // A home read does not fetch messages, so threads that were already loaded are read again as
    // well.
    const QList<ChatThread*> threads = _threads;
    for (ChatThread* thread : threads) {
        if (thread->_loaded) {
            (void)thread->load();
        }
    }
}

void ChatController::hearLobby(const Json& event)
{
    if (_disposed) {
        return;
    }
    const QString type = chatText(event, "t");
    if (type == QLatin1String("feed")) {
        Q_EMIT feedEvent(event);
    } else if (type == QLatin1String("room")) {
        hearLobbyRoom(event);
    }
}

void ChatController::hearLobbyRoom(const Json& event)
{
    const QString roomId = chatText(event, "room");
    const auto found = std::find_if(_home.rooms.begin(), _home.rooms.end(), [&](const ChatRoom& r) { return r.id == roomId; });
    if (found == _home.rooms.end()) {
        // A room this controller does not know: the home read tells what it is.
        (void)refresh();
        return;
    }
    *found = found->summary(chatWhole(event, "lastSeq"), chatWhole(event, "lastAt"), chatText(event, "lastPreview"),
                            chatText(event, "lastSender"));
    const ChatRoom room = *found;
    const QString key = QStringLiteral("room:") + roomId;
    if (ChatInboxItem* entry = item(key)) {
        ChatThread* thread = threadFor(key);
        const bool looking = thread && !thread->_minimized && _active;
        // Kept from before the update, to tell a new message from an event that repeats the known
        // state.
        const qint64 before = entry->lastSeq;
        entry->lastSeq = room.lastSeq;
        entry->lastAt = room.lastAt;
        entry->lastPreview = room.lastPreview;
        entry->lastSender = room.lastSender;
        if (looking) {
            entry->readSeq = room.lastSeq;
            entry->unread = 0;
        } else {
            // Derived from the sequence numbers: lastSeq 40 and readSeq 37 give 3. A read mark
            // that is ahead gives 0, and large gaps stop at 999.
            entry->unread = std::clamp<qint64>(room.lastSeq - entry->readSeq, 0, 999);
        }
        sort();
        const ChatInboxItem shown = *item(key);
        // A notice needs a higher sequence number, a room that is not on screen or muted, and a
        // last message that is not the member's own.
        if (room.lastSeq > before && !looking && !shown.muted && !wroteLast(room, thread) && onRoomMessage) {
            onRoomMessage(shown);
        }
    }
    notifyChanged();
}

void ChatController::lobbyOpened()
{
    // The first opening has nothing to make up for. A later one may follow a gap in which feed
    // events were missed, so listeners get one general "changed" event instead.
    if (_lobbyOpenedBefore && !_disposed) {
        Q_EMIT feedEvent(Json{{"t", "feed"}, {"kind", "changed"}});
    }
    _lobbyOpenedBefore = true;
}

} // namespace velk::chat

#include "moc_chat_controller.cpp"
