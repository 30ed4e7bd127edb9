#include "workspace/core/chat/chat_controller.h"

#include "workspace/core/chat/chat_connection.h"
#include "workspace/core/chat/chat_link.h"
#include "workspace/core/models/models.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/service/velk_api_error.h"
#include "workspace/core/store/velk_store.h"

#include <QPointer>
#include <QRandomGenerator>

#include <QCoroSignal>

#include <algorithm>
#include <stdexcept>

namespace velk::chat {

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
        texts.append(entry.is_string() ? models::qText(entry.get_ref<const Json::string_t&>())
                                       : QString::fromUtf8(models::encodeJson(entry)));
    }
    return texts;
}

} // namespace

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
        bodyLimit = std::clamp<qint64>(*body, 1, longestBodyLimit);
    }
    const Json& media = models::field(reply, "media");
    mediaEnabled = models::isTrue(media, "enabled");
    if (mediaEnabled) {
        imageBytes = models::whole(media, "imageBytes").value_or(imageBytes);
        fileBytes = models::whole(media, "fileBytes").value_or(fileBytes);
        videoBytes = models::whole(media, "videoBytes").value_or(videoBytes);
        voiceMs = models::whole(media, "voiceMs").value_or(voiceMs);
    }
    total = models::whole(reply, "total").value_or(0);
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

ChatController::ChatController(workspace::VelkStore& store, QObject* parent)
    : QObject(parent),
      _store(store),
      _random([](quint32 bound) { return QRandomGenerator::global()->bounded(bound); }),
      _owner(store.owner()),
      _panelOpen(std::make_unique<ChatFlag>())
{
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

ChatController::~ChatController()
{
    dispose();
}

// --- The controller's own checks -------------------------------------------------------

bool ChatController::current() const
{
    return !_disposed && _store.signedIn() && !_store.preview() && _store.owner() == _owner;
}

bool ChatController::mayConnect() const
{
    return current() && _home.enabled && _active;
}

qint64 ChatController::now() const
{
    return _store.clock().nowMillis();
}

void ChatController::notifyChanged()
{
    if (!_disposed) {
        Q_EMIT changed();
    }
}

quint32 ChatController::random(quint32 bound) const
{
    return _random ? _random(bound) : 0;
}

QCoro::Task<std::unique_ptr<ChatConnection>> ChatController::dial(QString pathAndQuery)
{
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
    if (_started || !current()) {
        co_return;
    }
    _started = true;
    co_await refresh();
}

QCoro::Task<void> ChatController::refresh()
{
    if (!current() || _loading) {
        co_return;
    }
    co_await readHome();
}

QCoro::Task<void> ChatController::homeRead()
{
    if (!_loading) {
        co_return;
    }
    co_await qCoro(this, &ChatController::homeReadEnded);
}

QCoro::Task<void> ChatController::readHome()
{
    const QPointer<ChatController> self(this);
    _loading = true;
    try {
        QCoro::Task<Json> reading
            = _store.api().get(QStringLiteral("/api/chat"), workspace::Query{{QStringLiteral("chatroom"), QStringLiteral("1")}});
        const Json reply = co_await std::move(reading);
        if (!self) {
            co_return;
        }
        if (current()) {
            _home.adopt(reply);
            takeRooms();
            _error.clear();
            _homeLoaded = true;
            _hub->open();
            _lobby->open();
        }
    } catch (const workspace::VelkApiError& error) {
        if (self && current()) {
            if (error.status() == 404) {
                // Chat is simply not offered to this member.
                _home.enabled = false;
                _error.clear();
            } else {
                _error = error.message();
            }
        }
    } catch (...) {
        if (self && current()) {
            _error = loadFailedMessage;
        }
    }
    if (!self) {
        co_return;
    }
    _loading = false;
    notifyChanged();
    Q_EMIT homeReadEnded();
}

// --- Derived --------------------------------------------------------------------------------

QList<ChatInboxItem> ChatController::conversations() const
{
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
    qint64 sum = 0;
    for (const ChatOpenTopic& topic : topics()) {
        if (!topic.item.muted) {
            sum += topic.item.unread;
        }
    }
    return sum;
}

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

// --- Lifecycle ------------------------------------------------------------------------------

void ChatController::lifecycleChanged(platform::AppLifecycle::State state)
{
    if (_disposed) {
        return;
    }
    const bool allowed = workspace::VelkApi::workspaceReadsAllowed(state);
    if (allowed == _active) {
        return;
    }
    _active = allowed;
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
    _disposed = true;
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
    disconnect(this, nullptr, nullptr, nullptr);
}

// --- Threads and live events ------------------------------------------------------------------

void ChatController::takeRooms()
{
}

void ChatController::releaseThreads()
{
}

void ChatController::openThreads()
{
}

void ChatController::disposeThreads()
{
}

void ChatController::hearHub(const Json& event)
{
    Q_UNUSED(event);
}

void ChatController::caughtUp()
{
}

void ChatController::hearLobby(const Json& event)
{
    Q_UNUSED(event);
}

void ChatController::lobbyOpened()
{
}

} // namespace velk::chat

#include "moc_chat_controller.cpp"
