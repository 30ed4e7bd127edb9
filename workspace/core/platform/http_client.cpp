/*
 * Sends HTTP requests through Qt's network stack and turns its signals into replies that
 * coroutines can wait on. send() wraps each QNetworkReply in a NetworkReply, which passes head,
 * body and end on to the HttpReply base through setHead(), appendBody(), completeBody() and
 * fail(). Those update the shared state first and then emit progressed(), which wakes awaitHead()
 * or nextChunk() to look at the state again. Completion and failure are both final: whichever
 * comes first stands, and later changes are ignored. Closing the client sets a flag shared with
 * waiting sends and aborts the transfers still running.
 */
#include "workspace/core/platform/http_client.h"

#include "workspace/core/platform/signal_wait.h"

#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace velk::platform {

namespace {

std::unique_ptr<Timer> startDeadline(TimerFactory& timers, qint64 timeoutMs)
{
    // No timer at all stands for no limit, while 0 gives a timer that is due at once.
    if (timeoutMs < 0) {
        return nullptr;
    }
    std::unique_ptr<Timer> timer = timers.createTimer();
    timer->setSingleShot(true);
    timer->start(timeoutMs);
    return timer;
}

// Neither keeps nor hands out cookies, so the stack can never add one on its own.
class DiscardingCookieJar final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
    bool insertCookie(const QNetworkCookie&) override { return false; }
    bool updateCookie(const QNetworkCookie&) override { return false; }
};

// Error codes Qt raises for a status it received; the reply itself is fine.
bool isStatusError(QNetworkReply::NetworkError error)
{
    const int code = int(error);
    // A 404, for instance, is raised as ContentNotFoundError, which lies in the first range, and a
    // 503 falls in the last one. ProtocolInvalidOperationError stands apart from both ranges and
    // is what Qt raises for a 400.
    return (code >= QNetworkReply::ContentAccessDenied && code <= QNetworkReply::UnknownContentError)
        || error == QNetworkReply::ProtocolInvalidOperationError
        || (code >= QNetworkReply::InternalServerError && code <= QNetworkReply::UnknownServerError);
}

// Proxy troubles count as failed connections, even a proxy's time-out. Codes not listed, such as
// RemoteHostClosedError or the OperationCanceledError of an abort, become interrupted.
HttpError::Kind kindOf(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::TimeoutError:
        return HttpError::Kind::timeout;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::UnknownProxyError:
        return HttpError::Kind::connect;
    case QNetworkReply::SslHandshakeFailedError:
        return HttpError::Kind::tls;
    default:
        return HttpError::Kind::interrupted;
    }
}

// Feeds an HttpReply from Qt's reply. It disposes of that reply itself, but the manager may delete
// it earlier, so the pointer is checked before use.
class NetworkReply final : public HttpReply {
public:
    NetworkReply(HttpRequest request, QNetworkReply* reply, TimerFactory& timers)
        : HttpReply(std::move(request), timers), _reply(reply)
    {
        connect(reply, &QNetworkReply::metaDataChanged, this, [this] { takeHead(); });
        connect(reply, &QNetworkReply::readyRead, this, [this] { takeBody(); });
        connect(reply, &QNetworkReply::finished, this, [this] { takeEnd(); });
        // The manager deletes its replies when the client goes away.
        connect(reply, &QObject::destroyed, this, [this] { fail(clientClosed(this->request().url)); });
    }
    ~NetworkReply() override
    {
        if (_reply) {
            // Disconnecting comes first because abort() emits finished, which would otherwise call
            // takeEnd() on an object being destroyed. Deletion is deferred since this destructor
            // may run inside one of the reply's own signals.
            _reply->disconnect(this);
            _reply->abort();
            _reply->deleteLater();
        }
    }

    // The client was closed: the abort that follows reports that, not an interruption.
    void closeTransfer()
    {
        // The flag must be set before the abort, as takeEnd() runs during it and reads the flag to
        // choose the error. A transfer that has already finished is left alone, and its unread
        // body can still be read.
        _closing = true;
        stopTransfer();
    }

protected:
    void stopTransfer() override
    {
        if (_reply && _reply->isRunning()) {
            _reply->abort();
        }
    }

private:
    // Called from all three signal paths, so it may run several times; the first call that finds a
    // status takes the head and the rest return early.
    void takeHead()
    {
        if (hasHead() || !_reply) {
            return;
        }
        const QVariant status = _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid()) {
            return;
        }
        HttpHeaders headers;
        for (const auto& [name, value] : _reply->rawHeaderPairs()) {
            // Qt joins repeated Set-Cookie lines with line feeds: keep them apart.
            if (name.compare("set-cookie", Qt::CaseInsensitive) == 0) {
                // For example, "a=1\nb=2" becomes two set-cookie fields, a=1 and b=2.
                for (const QByteArray& line : value.split('\n')) {
                    headers.append(name, line);
                }
            } else {
                headers.append(name, value);
            }
        }
        // Stays empty when the server announces no length, as with a chunked body.
        std::optional<qint64> length;
        const QVariant lengthHeader = _reply->header(QNetworkRequest::ContentLengthHeader);
        if (lengthHeader.isValid()) {
            length = lengthHeader.toLongLong();
        }
        setHead(status.toInt(), _reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray(),
                std::move(headers), length);
    }

    void takeBody()
    {
        // The head goes first so that no body bytes are passed on without a status. Until there is
        // one, the bytes stay in Qt's reply.
        takeHead();
        if (_reply && hasHead()) {
            const QByteArray bytes = _reply->readAll();
            if (!bytes.isEmpty()) {
                appendBody(bytes);
            }
        }
    }

    void takeEnd()
    {
        if (!_reply) {
            return;
        }
        takeHead();
        const QNetworkReply::NetworkError error = _reply->error();
        // An error status with a head is a complete reply, and the caller judges the status. A
        // connection that breaks in mid-body has a head too, but its error is not a status error,
        // so it fails below.
        if (hasHead() && (error == QNetworkReply::NoError || isStatusError(error))) {
            // Whatever is left must be drained before completeBody(), because appendBody() ignores
            // bytes once the body is complete.
            takeBody();
            completeBody();
            return;
        }
        const QUrl url = request().url;
        if (_closing) {
            fail(clientClosed(url));
        } else if (error == QNetworkReply::NoError) {
            fail(HttpError(HttpError::Kind::interrupted, QStringLiteral("The reply ended without a status."), url));
        } else {
            fail(HttpError(kindOf(error), _reply->errorString(), url));
        }
    }

    QPointer<QNetworkReply> _reply;
    bool _closing = false;
};

} // namespace

QUrlQuery encodedQuery(const QList<std::pair<QString, QString>>& items)
{
    QStringList pairs;
    for (const auto& [key, value] : items) {
        // The key "q" with the value "a+b&c" gives "q=a%2Bb%26c". The encoded text is pure ASCII,
        // so reading it as Latin-1 loses nothing.
        pairs << QString::fromLatin1(QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value));
    }
    return QUrlQuery(pairs.join(u'&'));
}

HttpError::HttpError(Kind kind, const QString& message, const QUrl& url)
    : std::runtime_error(message.toStdString()), _kind(kind), _url(url)
{
}

HttpError clientClosed(const QUrl& url)
{
    return HttpError(HttpError::Kind::closed, QStringLiteral("Client is closed."), url);
}

HttpReply::HttpReply(HttpRequest request, TimerFactory& timers) : _request(std::move(request)), _timers(&timers) {}

HttpReply::HttpReply(HttpRequest request, int status, QByteArray reasonPhrase, HttpHeaders headers, QByteArray body,
                     TimerFactory& timers)
    : _request(std::move(request)), _timers(&timers)
{
    // The size is taken from the body itself, whatever the headers say. completeBody() has to come
    // last, or the body would be dropped.
    const qint64 size = body.size();
    setHead(status, std::move(reasonPhrase), std::move(headers), size);
    appendBody(body);
    completeBody();
}

HttpReply::~HttpReply() = default;

void HttpReply::setHead(int status, QByteArray reasonPhrase, HttpHeaders headers, std::optional<qint64> contentLength)
{
    if (_hasHead || _failure) {
        return;
    }
    _status = status;
    _reasonPhrase = std::move(reasonPhrase);
    _headers = std::move(headers);
    _contentLength = contentLength;
    _hasHead = true;
    Q_EMIT progressed();
}

void HttpReply::appendBody(const QByteArray& bytes)
{
    if (_complete || _failure) {
        return;
    }
    _pending.append(bytes);
    Q_EMIT progressed();
}

void HttpReply::completeBody()
{
    if (_complete || _failure) {
        return;
    }
    _complete = true;
    Q_EMIT progressed();
}

void HttpReply::fail(HttpError error)
{
    fail(std::make_exception_ptr(std::move(error)));
}

void HttpReply::fail(std::exception_ptr failure)
{
    // A complete reply can no longer fail, so the manager deleting a finished transfer does no
    // harm. An empty exception pointer is ignored, since readers could not rethrow it.
    if (_complete || _failure || !failure) {
        return;
    }
    _failure = std::move(failure);
    // Unread bytes are dropped, so the next read throws instead of handing out part of a broken
    // body.
    _pending.clear();
    Q_EMIT progressed();
}

void HttpReply::abort()
{
    if (_complete || _failure) {
        return;
    }
    // The subclass may report its own failure during this call, and that one then stands. The line
    // below ends replies whose stopTransfer() does nothing.
    stopTransfer();
    fail(HttpError(HttpError::Kind::interrupted, QStringLiteral("The transfer was aborted."), _request.url));
}

// Yields waiting bytes before looking at failure or completion, so the last piece is delivered
// before the empty result that marks the end. Pieces that arrived between reads are joined: "ab"
// and "cd" come out as one "abcd".
QCoro::Task<std::optional<QByteArray>> HttpReply::nextChunk(Timer* deadline)
{
    for (;;) {
        if (!_pending.isEmpty()) {
            co_return std::exchange(_pending, {});
        }
        if (_failure) {
            std::rethrow_exception(_failure);
        }
        if (_complete) {
            co_return std::nullopt;
        }
        // Awaited results go to a variable first: GCC 12 mishandles the
        // temporaries of a co_await inside a condition.
        const WaitResult waited = co_await SignalWait(this, &HttpReply::progressed, deadline);
        // Anything that arrived by the time the coroutine resumes wins over the time-out, and the
        // loop goes round to deliver it.
        if (waited == WaitResult::timedOut && _pending.isEmpty() && !_complete && !_failure) {
            // This read throws timeout, while later reads rethrow the failure that abort() stored.
            abort();
            throw HttpError(HttpError::Kind::timeout, QStringLiteral("The reply's body did not arrive in time."),
                            _request.url);
        }
    }
}

QCoro::Task<std::optional<QByteArray>> HttpReply::readChunk(qint64 timeoutMs)
{
    // A timer is made just when the read really has to wait. It covers this one chunk, unlike the
    // single timer in readAll().
    const std::unique_ptr<Timer> deadline = (_pending.isEmpty() && !_complete && !_failure)
        ? startDeadline(*_timers, timeoutMs)
        : nullptr;
    std::optional<QByteArray> chunk = co_await nextChunk(deadline.get());
    co_return chunk;
}

QCoro::Task<QByteArray> HttpReply::readAll(qint64 maxBytes, qint64 timeoutMs)
{
    // One timer spans the whole loop, so a body that trickles in cannot extend the limit with each
    // piece.
    const std::unique_ptr<Timer> deadline = startDeadline(*_timers, timeoutMs);
    QByteArray body;
    for (;;) {
        std::optional<QByteArray> chunk = co_await nextChunk(deadline.get());
        if (!chunk) {
            break;
        }
        // Checked before appending. With a cap of 10, pieces of 6 and 4 bytes pass, and one more
        // byte aborts the transfer.
        if (body.size() + chunk->size() > maxBytes) {
            abort();
            throw HttpError(HttpError::Kind::tooLarge, QStringLiteral("The reply's body is larger than allowed."),
                            _request.url);
        }
        body.append(*chunk);
    }
    co_return body;
}

// Owns the reply while it waits, so leaving by an exception destroys it and thereby stops the
// transfer.
QCoro::Task<std::unique_ptr<HttpReply>> awaitHead(std::unique_ptr<HttpReply> reply, TimerFactory& timers,
                                                  qint64 headTimeoutMs)
{
    const std::unique_ptr<Timer> deadline = reply->_hasHead || reply->_failure ? nullptr : startDeadline(timers, headTimeoutMs);
    for (;;) {
        // The head is checked before the failure: a reply that broke after its head is still
        // handed out, and its reader meets the failure.
        if (reply->_hasHead) {
            co_return std::move(reply);
        }
        if (reply->_failure) {
            std::rethrow_exception(reply->_failure);
        }
        const WaitResult waited = co_await SignalWait(reply.get(), &HttpReply::progressed, deadline.get());
        if (waited == WaitResult::timedOut && !reply->_hasHead && !reply->_failure) {
            reply->abort();
            throw HttpError(HttpError::Kind::timeout, QStringLiteral("The reply did not arrive in time."),
                            reply->request().url);
        }
    }
}

std::unique_ptr<QNetworkAccessManager> createNetworkAccessManager(QObject* parent)
{
    auto manager = std::make_unique<QNetworkAccessManager>(parent);
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // The manager takes ownership of the jar.
    manager->setCookieJar(new DiscardingCookieJar(manager.get()));
    manager->setCache(nullptr);
    // Time-outs belong to the callers, on their own timers.
    manager->setTransferTimeout(0);
    return manager;
}

NetworkHttpClient::NetworkHttpClient(TimerFactory& timers) : _timers(timers), _manager(createNetworkAccessManager()) {}

NetworkHttpClient::~NetworkHttpClient()
{
    // Closing while the manager still exists lets the running transfers fail as closed through
    // their own abort.
    close();
}

QCoro::Task<std::unique_ptr<HttpReply>> NetworkHttpClient::send(HttpRequest request, qint64 headTimeoutMs)
{
    // Everything that touches the client happens before the first suspension;
    // the wait below only holds the reply, the timer factory and the closed flag.
    if (*_closed) {
        throw clientClosed(request.url);
    }
    QNetworkRequest networkRequest(request.url);
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    networkRequest.setTransferTimeout(0);
    for (const auto& [name, value] : request.headers.fields()) {
        networkRequest.setRawHeader(name, value);
    }
    // A body that is present but empty still takes the first form; the second is for requests
    // without one.
    QNetworkReply* networkReply = request.body
        ? _manager->sendCustomRequest(networkRequest, request.method, *request.body)
        : _manager->sendCustomRequest(networkRequest, request.method);
    // The request is moved away here, so its URL, headers, method and body must have been used
    // before.
    auto reply = std::make_unique<NetworkReply>(std::move(request), networkReply, _timers);
    // Entries of destroyed replies are cleared at each send, which keeps the list from growing for
    // the client's lifetime.
    _inFlight.removeIf([](const QPointer<HttpReply>& pointer) { return pointer.isNull(); });
    _inFlight.append(reply.get());
    // Local copies, because the client may be destroyed during the wait and its members must not
    // be touched after it.
    TimerFactory& timers = _timers;
    const std::shared_ptr<const bool> closed = _closed;
    const QUrl url = reply->request().url;
    std::unique_ptr<HttpReply> headed = co_await awaitHead(std::move(reply), timers, headTimeoutMs);
    if (*closed) {
        throw clientClosed(url);
    }
    co_return headed;
}

void NetworkHttpClient::close()
{
    *_closed = true;
    // The list is emptied before aborting, since an abort emits signals whose handlers may come
    // back to this client or destroy other replies; the pointer check covers those. Replies whose
    // head was already handed out are in the list too, so their bodies stop as well.
    const QList<QPointer<HttpReply>> inFlight = std::exchange(_inFlight, {});
    for (const QPointer<HttpReply>& reply : inFlight) {
        if (reply) {
            // The cast holds because send() alone fills the list, and it adds nothing but
            // NetworkReply objects.
            static_cast<NetworkReply*>(reply.data())->closeTransfer();
        }
    }
}

} // namespace velk::platform

#include "moc_http_client.cpp"
