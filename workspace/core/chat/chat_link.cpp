/*
 * Keeps one socket alive through a cycle: open() starts a dial, a successful dial is installed by
 * take(), and from then on timers and incoming frames drive the link. A lost socket goes through
 * dropped(), which releases it and schedules the retry that calls open() again. The generation
 * counter ties these steps together: starting a dial or releasing raises it, and each callback
 * compares its own copy before acting. Coroutines also check that the link still exists after each
 * wait.
 */
#include "workspace/core/chat/chat_link.h"

#include "workspace/core/chat/chat_connection.h"
#include "workspace/core/chat/chat_controller.h"
#include "workspace/core/models/models.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/http_client.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/service/velk_api_error.h"
#include "workspace/core/store/velk_store.h"

#include <QPointer>

#include <algorithm>

namespace velk::chat {

ChatLink::ChatLink(ChatController& controller, QString path, QueryItems query, Handler onMessage,
                   std::function<void()> onOpen, QObject* parent)
    : QObject(parent),
      _controller(controller),
      _path(std::move(path)),
      _query(std::move(query)),
      _onMessage(std::move(onMessage)),
      _onOpen(std::move(onOpen))
{
    _address = _path;
    if (!_query.isEmpty()) {
        // Encoded item by item: a room id can neither add a query item nor
        // leave the colon of "room:" bare.
        _address += QLatin1Char('?') + platform::encodedQuery(_query).toString(QUrl::FullyEncoded);
    }
    platform::TimerFactory& timers = _controller.store().api().timers();
    _retryTimer = timers.createTimer();
    _retryTimer->setSingleShot(true);
    connect(_retryTimer.get(), &platform::Timer::timeout, this, [this] { open(); });
    // These two have no handler yet; they exist so that release() can stop them before any
    // connect. take() replaces both.
    _pingTimer = timers.createTimer();
    _renewTimer = timers.createTimer();
}

ChatLink::~ChatLink()
{
    _closed = true;
    release();
}

bool ChatLink::waiting() const
{
    return _retryTimer->isActive();
}

// The clamp bounds the shift, and the cap applies before the jitter. Three attempts with jitter
// 250 give 8,250 ms; five give 32,000, cut to 30,000, plus jitter.
qint64 ChatLink::backoffMs(int attempts, quint32 jitter)
{
    const qint64 seconds = qint64(1) << std::clamp(attempts, 0, 5);
    return std::min<qint64>(seconds * 1000, longestBackoffMs) + jitter;
}

void ChatLink::open()
{
    if (_closed || _opening || _connection) {
        return;
    }
    // No retry is scheduled here, so someone has to call open() again once connecting is allowed.
    if (!_controller.mayConnect()) {
        return;
    }
    // Set before the call, because a dial that finishes without suspending clears the flag before
    // dial() returns.
    _opening = true;
    (void)dial(++_generation);
}

QCoro::Task<void> ChatLink::dial(quint64 generation)
{
    // The link may be destroyed during the wait, so no member is touched after it until this
    // pointer has been checked.
    const QPointer<ChatLink> self(this);
    std::unique_ptr<ChatConnection> connection;
    try {
        QCoro::Task<std::unique_ptr<ChatConnection>> dialling = _controller.dial(_address);
        connection = co_await std::move(dialling);
    } catch (...) {
        // A refused session, a refused path, the time-out or the network:
        // only a later dial can help, and the member is told nothing.
        connection.reset();
    }
    if (!self) {
        if (connection) {
            connection->close();
        }
        co_return;
    }
    // After a release() and a new open() during the wait, the flag belongs to the newer dial and
    // must stay set.
    if (generation == _generation) {
        _opening = false;
    }
    if (!connection) {
        if (generation == _generation) {
            later();
        }
        co_return;
    }
    if (_closed || generation != _generation || !_controller.mayConnect()) {
        // Nobody wants this socket any more; it is not retried either.
        connection->close();
        connection.release()->deleteLater();
        co_return;
    }
    take(std::move(connection), generation);
}

// Installs a dialled socket. Handlers and timers are bound to this generation before reading
// starts, since startReading() may deliver frames, or the end, at once. Resetting the attempts
// makes the next loss wait about one second again.
void ChatLink::take(std::unique_ptr<ChatConnection> connection, quint64 generation)
{
    _connection = std::move(connection);
    _attempts = 0;
    _lastHeard = _controller.now();
    ChatConnection* raw = _connection.get();
    connect(raw, &ChatConnection::textReceived, this, [this, generation](const QString& text) {
        if (generation == _generation) {
            hear(text);
        }
    });
    // Binary frames mean nothing to the chat but show that the socket lives.
    connect(raw, &ChatConnection::binaryReceived, this, [this, generation] {
        if (generation == _generation) {
            _lastHeard = _controller.now();
        }
    });
    connect(raw, &ChatConnection::ended, this, [this, generation] { dropped(generation); });

    platform::TimerFactory& timers = _controller.store().api().timers();
    _pingTimer = timers.createTimer();
    connect(_pingTimer.get(), &platform::Timer::timeout, this, [this, generation] { beat(generation); });
    _renewTimer = timers.createTimer();
    connect(_renewTimer.get(), &platform::Timer::timeout, this, [this, generation] { (void)fresh(generation); });

    raw->startReading();
    // A frame that arrived with the handshake may have ended the socket already.
    if (generation != _generation) {
        return;
    }
    _pingTimer->start(pingMs);
    _renewTimer->start(renewMs);
    // Runs with the socket in place, so the owner can already send from this callback.
    if (_onOpen) {
        _onOpen();
    }
    _controller.notifyChanged();
}

bool ChatLink::send(const Json& frame)
{
    if (!_connection) {
        return false;
    }
    return _connection->send(QString::fromUtf8(models::encodeJson(frame)));
}

void ChatLink::close()
{
    _closed = true;
    release();
}

void ChatLink::release()
{
    // Raised first, so a dial or renewal still in flight finds itself outdated. Such a dial no
    // longer clears _opening, which is why the next line does.
    ++_generation;
    _opening = false;
    _retryTimer->stop();
    _pingTimer->stop();
    _renewTimer->stop();
    if (_connection) {
        // Disconnected before closing, so that this close does not come back through dropped() and
        // schedule a retry.
        _connection->disconnect(this);
        _connection->close();
        // Possibly inside one of its own signals: it goes once they are done.
        _connection.release()->deleteLater();
    }
}

void ChatLink::later()
{
    if (_closed || !_controller.mayConnect()) {
        return;
    }
    _retryTimer->stop();
    // The delay uses the count before it is raised: the first retry after a success waits 1,000 ms
    // plus jitter, the second 2,000.
    const qint64 delay = backoffMs(_attempts, _controller.random(jitterBoundMs));
    ++_attempts;
    _retryTimer->start(delay);
}

// Reads the channel's path again with renew=1 added and passes the returned grant on over the open
// socket. A 401 or 403 drops the socket; other failures leave it running, and a reply without a
// string grant sends nothing.
QCoro::Task<void> ChatLink::fresh(quint64 generation)
{
    const QPointer<ChatLink> self(this);
    workspace::Query query;
    for (const auto& [key, value] : std::as_const(_query)) {
        query.insert(key, value);
    }
    query.insert(QStringLiteral("renew"), QStringLiteral("1"));
    Json reply;
    try {
        QCoro::Task<Json> reading = _controller.store().api().get(_path, query);
        reply = co_await std::move(reading);
    } catch (const workspace::VelkApiError& error) {
        if (self && (error.status() == 401 || error.status() == 403)) {
            dropped(generation);
        }
        co_return;
    } catch (...) {
        co_return;
    }
    if (!self || generation != _generation) {
        co_return;
    }
    const Json& grant = models::field(reply, "grant");
    if (grant.is_string()) {
        send(Json{{"t", "renew"}, {"grant", grant}});
    }
}

void ChatLink::dropped(quint64 generation)
{
    if (generation != _generation) {
        return;
    }
    // release() must precede later(), because it stops the retry timer that later() starts.
    release();
    _controller.notifyChanged();
    later();
}

void ChatLink::beat(quint64 generation)
{
    if (generation != _generation || !_connection) {
        return;
    }
    // With nothing heard since the connect, the checks at 25,000 and 50,000 ms pass and the one at
    // 75,000 drops the link.
    if (_controller.now() - _lastHeard > silenceMs) {
        dropped(generation);
        return;
    }
    send(Json{{"t", "ping"}});
}

void ChatLink::hear(const QString& text)
{
    // Noted before any check, so an oversized or undecodable frame still counts as a sign of life
    // though it is discarded.
    _lastHeard = _controller.now();
    if (text.size() > longestFrame) {
        return;
    }
    Json frame;
    try {
        frame = models::decodeJson(text.toUtf8());
    } catch (...) {
        return;
    }
    if (!frame.is_object() || !_onMessage) {
        return;
    }
    _onMessage(frame);
}

} // namespace velk::chat

#include "moc_chat_link.cpp"
