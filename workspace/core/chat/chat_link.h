#pragma once

// One live chat channel held open: a reconnecting socket that dials through
// the chat controller, pings, notices silence, renews its grant with the
// service and reconnects with backoff. It knows nothing of chat events: every
// decoded JSON object goes to its owner's handler, and its owner hears of
// every successful connect.
//
// Every dial, timer tick, renewal reply and socket event carries the
// generation it began under and does nothing once that is not the current
// one, so a release or a new dial never meets callbacks of the socket before.

#include "workspace/core/models/json.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>

namespace velk::platform {
class Timer;
}

namespace velk::chat {

class ChatConnection;
class ChatController;

class ChatLink final : public QObject {
    Q_OBJECT
public:
    using QueryItems = QList<QPair<QString, QString>>;
    using Handler = std::function<void(const Json& frame)>;

    static constexpr qint64 pingMs = 25'000;
    // A socket silent for longer than this is dead; checked at each ping.
    static constexpr qint64 silenceMs = 55'000;
    static constexpr qint64 renewMs = 480'000;
    static constexpr qint64 longestBackoffMs = 30'000;
    // The random part of a reconnect delay is below this.
    static constexpr quint32 jitterBoundMs = 700;
    static constexpr qsizetype longestFrame = 400'000;

    // Idle until `open`. `query` is the channel's query (none for the hub);
    // the dialled address and the renewal read both carry it.
    ChatLink(ChatController& controller, QString path, QueryItems query, Handler onMessage,
             std::function<void()> onOpen, QObject* parent = nullptr);
    ~ChatLink() override;

    // The path and its encoded query as dialled.
    QString address() const { return _address; }

    // Dials when the link is idle and the controller may connect.
    void open();
    // Sends one frame now; false when there is no socket or it refused the
    // frame. Nothing is queued.
    bool send(const Json& frame);
    // Closed for good: never dials again.
    void close();
    // Drops the socket and every timer but stays usable; the backoff is kept.
    void release();

    bool connected() const { return bool(_connection); }
    bool opening() const { return _opening; }
    bool closed() const { return _closed; }
    bool waiting() const;
    int attempts() const { return _attempts; }

    // The delay before the next dial after `attempts` scheduled ones:
    // 1, 2, 4, 8, 16 and then 30 seconds, plus `jitter`.
    static qint64 backoffMs(int attempts, quint32 jitter);

private:
    QCoro::Task<void> dial(quint64 generation);
    void take(std::unique_ptr<ChatConnection> connection, quint64 generation);
    void later();
    QCoro::Task<void> fresh(quint64 generation);
    void dropped(quint64 generation);
    void beat(quint64 generation);
    void hear(const QString& text);

    ChatController& _controller;
    QString _path;
    QueryItems _query;
    QString _address;
    Handler _onMessage;
    std::function<void()> _onOpen;
    std::unique_ptr<ChatConnection> _connection;
    std::unique_ptr<platform::Timer> _retryTimer;
    std::unique_ptr<platform::Timer> _pingTimer;
    std::unique_ptr<platform::Timer> _renewTimer;
    int _attempts = 0;
    quint64 _generation = 0;
    qint64 _lastHeard = 0;
    bool _closed = false;
    bool _opening = false;
};

} // namespace velk::chat
