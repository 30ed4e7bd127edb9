#include "fuzz/targets/targets.h"

#include "fuzz/targets/event_loop.h"
#include "host/control_socket.h"
#include "host/single_instance.h"

#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <functional>

namespace velk::fuzz {

namespace {

// Both sockets take one line of at most 64 bytes; a longer request is not
// theirs and is dropped, and so is a line they do not know.
constexpr qsizetype requestLimit = 64;

struct Answer {
    bool closed = false;
    QByteArray bytes;
};

// Sends `message` in one piece to the listener at `path` and waits until the
// listener answered and hung up, or holds the connection open with the whole
// message read and unanswered (`waiting` says so).
Answer exchange(const QString& path, const QByteArray& message, const std::function<bool()>& waiting)
{
    QLocalSocket client;
    client.connectToServer(path);
    require(client.waitForConnected(2000), "the listener took no connection");
    client.write(message);
    client.flush();
    Answer answer;
    const QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        answer.bytes += client.readAll();
        if (client.state() == QLocalSocket::UnconnectedState) {
            answer.closed = true;
            break;
        }
        if (waiting()) {
            break;
        }
    }
    answer.bytes += client.readAll();
    require(answer.closed || waiting(), "the listener neither answered nor waited for the rest of a line");
    client.abort();
    return answer;
}

// The connections a listener holds open: its children sockets.
bool holdsUnanswered(const QObject& listener, qsizetype bytes)
{
    for (const QLocalSocket* socket : listener.findChildren<QLocalSocket*>()) {
        if (socket->state() == QLocalSocket::ConnectedState && socket->bytesAvailable() == bytes) {
            return true;
        }
    }
    return false;
}

// What the listener is to do with `message`: the answer to its first line, or
// nothing (a dropped connection) for one that is too long or unknown; none
// while no line is complete.
std::optional<QByteArray> expectedAnswer(const QByteArray& message, const QList<QPair<QByteArray, QByteArray>>& lines)
{
    if (message.size() > requestLimit) {
        return QByteArray();
    }
    const qsizetype end = message.indexOf('\n');
    if (end < 0) {
        return std::nullopt;
    }
    const QByteArray line = message.left(end + 1);
    for (const auto& [request, answer] : lines) {
        if (line == request) {
            return answer;
        }
    }
    return QByteArray();
}

void checkListener(QObject& listener, const QString& path, const QByteArray& message,
                   const QList<QPair<QByteArray, QByteArray>>& lines, const QByteArray& signalling, const int& raised)
{
    const std::optional<QByteArray> expected = expectedAnswer(message, lines);
    // A repeated message is answered alike each time.
    for (int round = 0; round < 2; ++round) {
        const int before = raised;
        const Answer answer = exchange(path, message, [&] { return holdsUnanswered(listener, message.size()); });
        if (!expected) {
            require(!answer.closed && answer.bytes.isEmpty(), "a part of a line answered or dropped");
        } else {
            require(answer.closed, "a whole line left open");
            require(answer.bytes == *expected, "a line answered against the protocol");
        }
        const bool signals = expected && !expected->isEmpty() && message.left(message.indexOf('\n') + 1) == signalling;
        require(raised == before + (signals ? 1 : 0), "a request acted on that is not the one line that asks for it");
        // The listener is left as it was: nothing of this connection stays.
        const QDeadlineTimer deadline(2000);
        while (!listener.findChildren<QLocalSocket*>().isEmpty() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            // Outside a running event loop the sockets' deleteLater waits for this.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        require(listener.findChildren<QLocalSocket*>().isEmpty(), "a connection kept after its client went");
    }
}

} // namespace

// The local sockets another process of the member can write to: the
// installer's control socket and the single-instance hand-over. Each takes
// exactly its protocol's lines; anything else is dropped unanswered and
// changes nothing.
int hostSockets(const std::uint8_t* data, std::size_t size)
{
    ensureApplication();
    if (size > 1024) {
        return 0;
    }
    const QByteArray message(reinterpret_cast<const char*>(data), qsizetype(size));
    if (message.isEmpty()) {
        return 0;
    }
    static QTemporaryDir folder;
    static host::ControlSocket control(folder.filePath(QStringLiteral("control")));
    static host::SingleInstance single(folder.filePath(QStringLiteral("instance")));
    static int quits = 0;
    static int reopens = 0;
    static const bool listening = [] {
        QObject::connect(&control, &host::ControlSocket::quitRequested, [] { ++quits; });
        QObject::connect(&single, &host::SingleInstance::reopenRequested, [] { ++reopens; });
        return control.listen() && single.listen();
    }();
    require(listening, "a host socket could not listen");

    checkListener(control, control.socketPath(), message,
                  {{"quit\n", "accepted\n"}, {"ready?\n", "starting\n"}}, "quit\n", quits);
    checkListener(single, single.socketPath(), message, {{"reopen\n", "ok\n"}}, "reopen\n", reopens);
    // Once launched, the installer's question is answered so.
    static host::ControlSocket launched(folder.filePath(QStringLiteral("launched")));
    static const bool launchedListening = [] {
        launched.setLaunched();
        return launched.listen();
    }();
    require(launchedListening, "the launched control socket could not listen");
    int ignored = 0;
    if (!message.startsWith("quit\n")) {
        checkListener(launched, launched.socketPath(), message, {{"quit\n", "accepted\n"}, {"ready?\n", "ready\n"}},
                      "quit\n", ignored);
    }
    return 0;
}

} // namespace velk::fuzz
