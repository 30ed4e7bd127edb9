#pragma once

#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/http_headers.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QUrlQuery>

#include <QCoroTask>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

class QNetworkAccessManager;

namespace velk::platform {

// A query whose keys and values are percent-encoded except for the unreserved
// characters, so that a "+" is never read as a space, nor "&", "=", ";" or "#"
// as structure. QUrlQuery on its own leaves "+" and ";" as they are.
QUrlQuery encodedQuery(const QList<std::pair<QString, QString>>& items);

// One request as a client sends it. Headers go out in this order (the network
// stack adds its own framing and connection fields).
struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    HttpHeaders headers;
    std::optional<QByteArray> body;
};

// Why a request did not yield a complete reply.
class HttpError : public std::runtime_error {
public:
    enum class Kind {
        timeout,     // the head or the body did not arrive in time
        connect,     // no connection could be made (refused, unknown host, no network)
        tls,         // the secure handshake failed
        interrupted, // the connection broke off or the transfer was aborted
        closed,      // the client was closed before or during the request
        tooLarge,    // the body passed the reader's size cap
    };

    HttpError(Kind kind, const QString& message, const QUrl& url = {});
    Kind kind() const { return _kind; }
    QUrl url() const { return _url; }

private:
    Kind _kind;
    QUrl _url;
};

// The failure of a request whose client was closed, or went away, before the
// request was done: kind `closed`, "Client is closed.".
HttpError clientClosed(const QUrl& url = {});

// A reply whose status and headers have arrived; its body is read as a stream.
// Only one read may wait at a time. Destroying the reply stops the transfer.
class HttpReply : public QObject {
    Q_OBJECT
public:
    // A complete reply whose body is already in memory (one chunk). `timers`
    // serves later reads, which never wait for such a reply.
    HttpReply(HttpRequest request, int status, QByteArray reasonPhrase, HttpHeaders headers, QByteArray body,
              TimerFactory& timers);
    ~HttpReply() override;

    const HttpRequest& request() const { return _request; }
    int status() const { return _status; }
    QByteArray reasonPhrase() const { return _reasonPhrase; }
    const HttpHeaders& headers() const { return _headers; }
    std::optional<qint64> contentLength() const { return _contentLength; }

    // The body that has arrived since the last read, or nothing once the body is
    // complete. Waits at most `timeoutMs` (negative: without limit) for more.
    // Throws HttpError: timeout (the transfer is then aborted) or the failure of
    // the connection.
    QCoro::Task<std::optional<QByteArray>> readChunk(qint64 timeoutMs);
    // The whole body within `timeoutMs` altogether (negative: without limit). The
    // piece that takes it past `maxBytes` aborts the transfer and throws
    // HttpError::Kind::tooLarge, so an oversized body is never held whole.
    QCoro::Task<QByteArray> readAll(qint64 maxBytes, qint64 timeoutMs);
    // Stops the transfer; a waiting or later read fails with `interrupted`.
    void abort();

    bool hasHead() const { return _hasHead; }
    bool bodyComplete() const { return _complete; }

Q_SIGNALS:
    // Something changed: head, body, completion or failure. For waiting readers.
    void progressed();

protected:
    HttpReply(HttpRequest request, TimerFactory& timers);
    void setHead(int status, QByteArray reasonPhrase, HttpHeaders headers, std::optional<qint64> contentLength);
    void appendBody(const QByteArray& bytes);
    void completeBody();
    void fail(HttpError error);
    // Ends the reply with any failure: wrappers that check a transfer (the
    // session gateway) end it with their own error type, which the waiting and
    // later reads rethrow unchanged.
    void fail(std::exception_ptr failure);
    std::exception_ptr failure() const { return _failure; }
    // Stops the underlying transfer; the subclass then reports the failure.
    virtual void stopTransfer() {}

private:
    friend QCoro::Task<std::unique_ptr<HttpReply>> awaitHead(std::unique_ptr<HttpReply>, TimerFactory&, qint64);
    QCoro::Task<std::optional<QByteArray>> nextChunk(Timer* deadline);

    HttpRequest _request;
    TimerFactory* _timers;
    int _status = 0;
    QByteArray _reasonPhrase;
    HttpHeaders _headers;
    std::optional<qint64> _contentLength;
    QByteArray _pending;
    std::exception_ptr _failure;
    bool _hasHead = false;
    bool _complete = false;
};

// A client that sends requests and hands back their replies. Every network
// client of the program sits on one of these; wrappers (prefetching, checking
// gateways, test doubles) implement it too.
class HttpClient {
public:
    virtual ~HttpClient() = default;
    // Sends the request and completes once the reply's status and headers have
    // arrived, within `headTimeoutMs` (negative: without limit). Throws HttpError.
    // Redirects are never followed: a 3xx is handed back like any other status.
    virtual QCoro::Task<std::unique_ptr<HttpReply>> send(HttpRequest request, qint64 headTimeoutMs) = 0;
    // Every later send fails with HttpError::Kind::closed ("Client is closed.");
    // transfers in flight are aborted with the same failure.
    virtual void close() = 0;
};

// The one place where network access managers are made: redirects are not
// followed, no cookie is stored or sent by the stack (callers send the session
// cookie themselves), and nothing is cached.
std::unique_ptr<QNetworkAccessManager> createNetworkAccessManager(QObject* parent = nullptr);

// The program's HTTP client over a network access manager from the factory above.
// Time-outs run on `timers`, which must outlive the client and its replies.
class NetworkHttpClient final : public HttpClient {
public:
    explicit NetworkHttpClient(TimerFactory& timers);
    ~NetworkHttpClient() override;

    QCoro::Task<std::unique_ptr<HttpReply>> send(HttpRequest request, qint64 headTimeoutMs) override;
    void close() override;
    bool isClosed() const { return *_closed; }

private:
    TimerFactory& _timers;
    std::unique_ptr<QNetworkAccessManager> _manager;
    QList<QPointer<HttpReply>> _inFlight;
    // Shared with the sends in flight: a head that arrived just before the
    // client closed resumes its send only afterwards, and must not be handed out.
    std::shared_ptr<bool> _closed = std::make_shared<bool>(false);
};

// Completes when `reply` has its head, or throws its failure or a time-out.
// For clients that implement HttpClient over their own kind of reply.
QCoro::Task<std::unique_ptr<HttpReply>> awaitHead(std::unique_ptr<HttpReply> reply, TimerFactory& timers,
                                                  qint64 headTimeoutMs);

} // namespace velk::platform
