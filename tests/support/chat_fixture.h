#pragma once

// The chat's side of the loopback fake service and an in-memory chat dialer.
// Header only: only the chat's tests include it.
//
//   StoreFixture f; f.signIn();
//   scriptChatHome(f.fake, chatHome());
//   ChatDialer dialer(*f.clock);                  // or let the controller dial the fake
//   controller.setDialer(dialer.hook());
//   FakeSocket* hub = chatSocket(f.fake, "/api/chat/socket");

#include "tests/support/fake_service.h"
#include "tests/support/scripted_connection.h"
#include "tests/support/store_fixture.h"
#include "tests/support/upload_parts.h"
#include "workspace/core/chat/chat_connection.h"
#include "workspace/core/chat/chat_controller.h"
#include "workspace/core/models/json.h"
#include "workspace/core/platform/clock.h"

#include <QCoroFuture>
#include <QCoroTask>

#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>

namespace velk::testing {

// A home reply of an enabled chat with no conversations; tests add keys.
inline Json chatHome()
{
    return Json{{"enabled", true},
                {"me", Json{{"id", "member-1"}, {"name", "Trader"}}},
                {"reactions", Json::array({"👍", "❤️"})},
                {"reportReasons", Json::array({"Spam"})},
                {"limits", Json{{"body", 4000}}},
                {"items", Json::array()},
                {"rooms", Json::array()}};
}

inline Json chatDirectItem(const char* peer, qint64 unread = 0)
{
    return Json{{"id", std::string("c_") + peer}, {"kind", "direct"}, {"peer", Json{{"id", peer}}}, {"unread", unread}};
}

inline Json chatRoomItem(const char* room, qint64 unread = 0, bool muted = false)
{
    return Json{{"id", std::string("c_") + room}, {"kind", "room"}, {"room", room}, {"unread", unread}, {"muted", muted}};
}

inline Json chatRoom(const char* id, bool joined = true)
{
    return Json{{"id", id}, {"conversation", std::string("r_") + id}, {"title", id}, {"joined", joined}};
}

// The home read's answer from now on. Replaces every scripted reply: the
// fake queues replies of one path rather than replacing them.
inline void scriptChatHome(FakeService& fake, ScriptedReply reply)
{
    fake.clearReplies();
    fake.on("GET", "/api/chat", std::move(reply));
}
inline void scriptChatHome(FakeService& fake, const Json& reply)
{
    scriptChatHome(fake, ScriptedReply::json(200, models::encodeJson(reply)));
}

// The last open socket accepted on `path` whose "name" query item is
// `name` (none for the hub), waiting for it when there is none yet.
inline FakeSocket* chatSocket(FakeService& fake, const QString& path, const QString& name = {}, int timeoutMs = 5000)
{
    FakeSocket* found = nullptr;
    QTest::qWaitFor(
        [&] {
            for (FakeSocket* socket : fake.sockets()) {
                const RecordedRequest handshake = socket->handshake();
                if (socket->isOpen() && handshake.path == path && handshake.queryValue(QStringLiteral("name")) == name) {
                    found = socket;
                }
            }
            return found != nullptr;
        },
        timeoutMs);
    return found;
}

inline int chatHandshakes(const FakeService& fake, const QString& path, const QString& name = {})
{
    int count = 0;
    for (const RecordedRequest& handshake : fake.socketHandshakes()) {
        count += handshake.path == path && handshake.queryValue(QStringLiteral("name")) == name ? 1 : 0;
    }
    return count;
}

// Text frames of one "t" that the client sent on a fake socket.
inline QList<Json> chatFramesOf(const FakeSocket& socket, const std::string& type)
{
    QList<Json> frames;
    for (const QString& text : socket.textFrames()) {
        const Json frame = models::decodeJson(text.toUtf8());
        if (frame.value("t", "") == type) {
            frames.append(frame);
        }
    }
    return frames;
}

// Chat sockets in memory, on the store's manual clock: every dial is recorded
// with its address and time; a dial fails while `fails` is set, and waits for
// the gate while `hold` is set.
class ChatDialer {
public:
    explicit ChatDialer(const platform::ManualClock& clock) : _clock(clock) {}

    chat::ChatController::Dialer hook()
    {
        return [this](QString address) { return dial(std::move(address)); };
    }

    QCoro::Task<std::unique_ptr<chat::ChatConnection>> dial(QString address)
    {
        addresses.append(address);
        times.append(_clock.nowMillis());
        if (hold) {
            const QFuture<void> gate = this->gate.wait();
            auto waiting = qCoro(gate);
            QCoro::Task<void> held = waiting.waitForFinished();
            co_await std::move(held);
        }
        if (fails) {
            throw std::runtime_error("dial failed");
        }
        auto socket = std::make_shared<ScriptedSocket>(&_clock);
        std::unique_ptr<chat::ChatConnection> connection
            = std::make_unique<ScriptedConnection<chat::ChatConnection>>(*socket);
        sockets.append(socket);
        socketAddresses.append(address);
        co_return connection;
    }

    // The socket dialled last for an address, or none.
    ScriptedSocket* socket(const QString& address) const
    {
        for (qsizetype i = sockets.size() - 1; i >= 0; --i) {
            if (socketAddresses.at(i) == address) {
                return sockets.at(i).get();
            }
        }
        return nullptr;
    }
    int dials(const QString& address) const { return int(addresses.count(address)); }
    QList<qint64> timesOf(const QString& address) const
    {
        QList<qint64> at;
        for (qsizetype i = 0; i < addresses.size(); ++i) {
            if (addresses.at(i) == address) {
                at.append(times.at(i));
            }
        }
        return at;
    }
    // Frames of one "t" sent on a socket.
    static QList<Json> framesOf(const ScriptedSocket& socket, const std::string& type)
    {
        QList<Json> frames;
        for (const auto& [at, frame] : socket.sent) {
            if (frame.value("t", "") == type) {
                frames.append(frame);
            }
        }
        return frames;
    }

    bool fails = false;
    bool hold = false;
    ScriptedGate gate;
    QStringList addresses;
    QList<qint64> times;
    QList<std::shared_ptr<ScriptedSocket>> sockets;
    QStringList socketAddresses;

private:
    const platform::ManualClock& _clock;
};

inline Json chatMessage(qint64 seq, const char* body = "hi", const char* sender = "p1", const std::string& id = {})
{
    return Json{{"seq", seq}, {"at", 1'767'225'600'000 + seq}, {"id", id.empty() ? "m" + std::to_string(seq) : id},
                {"sender", sender}, {"body", body}};
}

// The service's chat endpoints beyond the home read, over one request
// handler: history pages, the actions, and the three steps of a media upload,
// each step recorded by the fake as usual.
class ChatScript {
public:
    explicit ChatScript(FakeService& fake) : _fake(fake)
    {
        fake.clearReplies();
        fake.onRequest([this](const RecordedRequest& request) { return answer(request); });
    }

    Json home = chatHome();
    // The answer of a named view read ("reports", "blocks", "members"); the
    // home's when the view has none. Answered after `viewDelayMs` real ms.
    QMap<QString, Json> views;
    int viewDelayMs = 0;
    // History pages in order; the last one repeats. An empty list answers 404.
    QList<ScriptedReply> pages;
    // The send action's answer: the message it names, with the next seq, or this.
    std::optional<ScriptedReply> sendReply;
    int sendDelayMs = 0;
    qint64 nextSeq = 100;
    std::optional<ScriptedReply> actionReply;
    Json plan = Json{{"upload", "u1"}, {"parts", 1}, {"partBytes", 262'144}};
    // How each PUT is answered, in order (the words of uploadPartReply); "ok"
    // once the list is empty.
    QStringList parts;

    QList<RecordedRequest> posts(const char* action) const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest& request : _fake.requests()) {
            if (request.method == "POST" && models::decodeJson(request.body).value("action", "") == action) {
                found.append(request);
            }
        }
        return found;
    }
    QList<RecordedRequest> puts() const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest& request : _fake.requests()) {
            if (request.method == "PUT") {
                found.append(request);
            }
        }
        return found;
    }
    QList<RecordedRequest> historyReads() const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest& request : _fake.requestsTo(QStringLiteral("/api/chat"))) {
            if (request.method == "GET" && request.queryValue(QStringLiteral("view")) == QLatin1String("messages")) {
                found.append(request);
            }
        }
        return found;
    }

private:
    std::optional<ScriptedReply> answer(const RecordedRequest& request)
    {
        if (request.path == QLatin1String("/api/chat") && request.method == "GET") {
            const QString view = request.queryValue(QStringLiteral("view"));
            if (view != QLatin1String("messages")) {
                ScriptedReply reply = ScriptedReply::json(200, models::encodeJson(views.value(view, home)));
                reply.headDelayMs = view.isEmpty() ? 0 : viewDelayMs;
                return reply;
            }
            if (pages.isEmpty()) {
                return ScriptedReply::json(404, "{}");
            }
            return pages.size() > 1 ? pages.takeFirst() : pages.first();
        }
        if (request.path == QLatin1String("/api/chat") && request.method == "POST") {
            const Json body = models::decodeJson(request.body);
            if (body.value("action", "") != "send") {
                return actionReply.value_or(ScriptedReply::json(200, "{}"));
            }
            if (sendReply) {
                return sendReply;
            }
            Json message = chatMessage(nextSeq++, "", "member-1", body.value("id", ""));
            message["body"] = body.value("body", "");
            ScriptedReply reply = ScriptedReply::json(200, models::encodeJson(Json{{"message", message}}));
            reply.headDelayMs = sendDelayMs;
            return reply;
        }
        if (request.path == QLatin1String("/api/chat/media") && request.method == "POST") {
            const Json body = models::decodeJson(request.body);
            if (body.value("action", "") == "begin") {
                return ScriptedReply::json(200, models::encodeJson(plan));
            }
            return ScriptedReply::json(200, R"({"media":"media-key"})");
        }
        if (request.path == QLatin1String("/api/chat/media") && request.method == "PUT") {
            return uploadPartReply(parts.isEmpty() ? QStringLiteral("ok") : parts.takeFirst(), request);
        }
        return std::nullopt;
    }

    FakeService& _fake;
};

// Between tests: the last test's controller gone before its store, then a
// fresh store signed in as the fixture's member.
inline void resetChat(StoreFixture& f, std::unique_ptr<chat::ChatController>& controller)
{
    controller.reset();
    f.reset();
    f.signIn();
}

// A controller over the fixture's store whose reconnects wait no random part;
// its sockets are the dialer's when one is given, else the fake's.
inline std::unique_ptr<chat::ChatController> chatController(StoreFixture& f, ChatDialer* dialer = nullptr)
{
    auto controller = std::make_unique<chat::ChatController>(*f.store);
    controller->setRandom([](quint32) { return 0u; });
    if (dialer) {
        controller->setDialer(dialer->hook());
    }
    return controller;
}

inline const QString chatHubAddress = QStringLiteral("/api/chat/socket");
inline const QString chatLobbyAddress = QStringLiteral("/api/chat/channel?name=lobby");

} // namespace velk::testing
