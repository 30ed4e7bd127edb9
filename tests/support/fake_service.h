#pragma once

// A loopback stand-in for the trading service that client tests talk to over
// real sockets: a raw HTTP/1.1 responder and a WebSocket endpoint sharing one
// random port on 127.0.0.1. Each test scripts the replies it needs (status,
// repeated headers, body pieces, delays, truncation) and reads back every
// request the client made.
//
// HTTP connections are persistent: several requests may follow each other on
// one connection (pipelined ones are answered in order). A connection is
// closed after a reply when the request asked for it (`Connection: close`, or
// HTTP/1.0 without keep-alive), when the reply carries its own
// `Connection: close` header, after a 400 for a malformed request, and
// whenever a reply is cut short (closeAfterHead, closeAfterBytes, or a
// contentLength larger than the body sent).

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrlQuery>

#include <functional>
#include <optional>

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

namespace velk::testing {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;  // in order, repeats allowed

struct RecordedRequest {
    QByteArray method;
    QString path;       // percent-decoded, without the query
    QString rawQuery;   // as received, still encoded
    QUrlQuery query;    // parsed from rawQuery
    HeaderList headers; // in order, names as sent
    QByteArray body;    // de-chunked when the request was chunked

    // First value of the header (name compared case-insensitively), empty if none.
    QByteArray header(QByteArrayView name) const;
    QList<QByteArray> headerValues(QByteArrayView name) const;
    bool hasHeader(QByteArrayView name) const;
    // Decoded value of a query item, empty if absent.
    QString queryValue(const QString& key) const;
};

struct ScriptedReply {
    int status = 200;
    QByteArray reason;           // defaults from the status
    HeaderList headers;          // sent exactly in this order
    QList<QByteArray> chunks;    // body pieces, written one by one
    int headDelayMs = 0;         // real ms before the head is written
    int chunkDelayMs = 0;        // real ms between body pieces
    bool chunked = false;        // Transfer-Encoding: chunked framing, one chunk per piece
    std::optional<qint64> contentLength;  // sent as Content-Length; larger than the body => truncated reply
    bool closeAfterHead = false; // close the connection right after the head
    int closeAfterBytes = -1;    // close after this many bytes following the head (framing included)
    bool neverAnswer = false;    // hold the connection open and send nothing
    // After the pieces, this many bytes of a repeating pattern, written as the
    // socket drains: a body too large to script is never held whole. It
    // counts in the framing as the pieces do.
    qint64 streamedBytes = 0;

    // Framing headers are added after `headers` unless already there (compared
    // case-insensitively): Transfer-Encoding when chunked, otherwise
    // Content-Length (contentLength if set, else the body size; none for
    // 1xx/204/304 without a body), and `Connection: close` when the connection
    // is going to be closed after this reply.

    // Content-Type application/json; Content-Length follows from the framing rule above.
    static ScriptedReply json(int status, const QByteArray& body, HeaderList extra = {});
    static ScriptedReply text(int status, const QByteArray& body, const QByteArray& contentType = "text/plain");

    QByteArray body() const;     // all pieces joined
    // Appends a header (a braced pair of literals is ambiguous for QList::append).
    ScriptedReply& addHeader(const QByteArray& name, const QByteArray& value);
};

struct SocketScript {
    int rejectStatus = 0;        // >0: refuse the upgrade with this HTTP status
    bool holdHandshake = false;  // keep the upgrade pending until releaseHandshakes()
    QStringList sendOnOpen;      // text frames sent right after the handshake
};

// One accepted WebSocket connection, owned by the FakeService.
class FakeSocket : public QObject {
    Q_OBJECT
public:
    FakeSocket(QWebSocket* socket, RecordedRequest handshake, QObject* parent);

    RecordedRequest handshake() const;  // method GET, path, query and headers of the upgrade
    QStringList textFrames() const;
    QList<QByteArray> binaryFrames() const;
    void sendText(const QString& text);
    void sendBinary(const QByteArray& data);
    void close(int code = 1000, const QString& reason = {});
    void abort();                        // drop the TCP connection without a close frame
    bool isOpen() const;
    bool waitForText(int count, int timeoutMs = 5000);  // until textFrames().size() >= count
    bool waitForBinary(int count, int timeoutMs = 5000);
    bool waitForClosed(int timeoutMs = 5000);
    // Close code and reason the peer sent, once closed (1005/empty when none was sent).
    int closeCode() const;
    QString closeReason() const;

Q_SIGNALS:
    void textReceived(const QString& text);
    void binaryReceived(const QByteArray& data);
    void closed();

private:
    QPointer<QWebSocket> _socket;
    RecordedRequest _handshake;
    QStringList _text;
    QList<QByteArray> _binary;
    bool _closed = false;
    int _closeCode = 1005;
    QString _closeReason;
};

class FakeService : public QObject {
    Q_OBJECT
public:
    explicit FakeService(QObject* parent = nullptr);
    ~FakeService() override;

    bool start();                        // listen on 127.0.0.1, random port
    quint16 port() const;
    QString origin() const;              // "http://127.0.0.1:<port>"
    QString socketOrigin() const;        // "ws://127.0.0.1:<port>"

    // Replies for method+path (exact decoded path, query ignored). Several calls
    // queue replies used in order; the last one repeats.
    void on(const QByteArray& method, const QString& path, ScriptedReply reply);
    void on(const QByteArray& method, const char* path, ScriptedReply reply);  // UTF-8 path
    // Full control: the handler sees each request first and returns its reply;
    // nullopt falls back to on() and then to 404. A later call replaces it.
    void onRequest(std::function<std::optional<ScriptedReply>(const RecordedRequest&)> handler);
    void clearReplies();                 // drops on() replies and the handler

    QList<RecordedRequest> requests() const;  // HTTP requests only, in arrival order
    int requestCount() const;
    void clearRequests();
    QList<RecordedRequest> requestsTo(const QString& path) const;
    QList<RecordedRequest> requestsTo(const char* path) const;
    bool waitForRequests(int count, int timeoutMs = 5000);  // until requestCount() >= count

    // WebSockets. Paths not scripted are accepted with an empty script.
    void onSocket(const QString& path, SocketScript script);
    void onSocket(const char* path, SocketScript script);
    QList<FakeSocket*> sockets() const;               // every accepted socket, in order
    QList<RecordedRequest> socketHandshakes() const;  // every upgrade attempt, also refused/held ones
    // index -1: the first socket not yet handed out by an earlier waitForSocket(-1)
    // (so a socket accepted before the call is not missed). nullptr on time-out.
    FakeSocket* waitForSocket(int index = -1, int timeoutMs = 5000);
    void releaseHandshakes();
    int heldHandshakeCount() const;
    // Decides per upgrade attempt, after the path's script: a status above 0
    // refuses that attempt with it. A later call replaces the decision.
    void refuseUpgrades(std::function<int(const RecordedRequest&)> status);

Q_SIGNALS:
    void requestReceived(const velk::testing::RecordedRequest& request);
    void socketOpened(velk::testing::FakeSocket* socket);

private:
    friend class HttpConnection;
    void acceptConnection();
    void acceptSocket();
    // Called by a connection with a complete request: records it and picks the reply.
    ScriptedReply replyFor(const RecordedRequest& request);
    void recordRequest(const RecordedRequest& request);
    // Called by a connection whose first request head asks for an upgrade.
    void upgrade(QTcpSocket* socket, const RecordedRequest& handshake);
    void handOver(QTcpSocket* socket);

    QTcpServer* _server = nullptr;
    QWebSocketServer* _socketServer = nullptr;
    QHash<QByteArray, QList<ScriptedReply>> _replies;  // key: method + ' ' + path
    std::function<std::optional<ScriptedReply>(const RecordedRequest&)> _handler;
    QList<RecordedRequest> _requests;
    QHash<QString, SocketScript> _socketScripts;
    std::function<int(const RecordedRequest&)> _upgradeRefusal;
    QList<RecordedRequest> _socketHandshakes;
    QHash<quint16, RecordedRequest> _upgrading;  // by client port, until the socket is accepted
    QList<QPointer<QTcpSocket>> _held;
    QList<FakeSocket*> _sockets;
    int _socketCursor = 0;
};

}  // namespace velk::testing
