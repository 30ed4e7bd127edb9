/*
 * Runs a scriptable HTTP and WebSocket server on one loopback port, records what clients send and
 * plays back prepared replies. acceptConnection() wraps each TCP socket in an HttpConnection,
 * which parses requests, passes them to recordRequest() and replyFor(), and writes the reply with
 * its scripted delays, cuts or streamed bytes. When the first request on a connection asks for a
 * WebSocket, upgrade() takes the socket and refuses it, holds it or lets handOver() pass it to the
 * QWebSocketServer, after which acceptSocket() wraps it in a FakeSocket. start() must succeed
 * before port() or the origins are of use.
 */
#include "tests/support/fake_service.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>
#include <cctype>
#include <utility>

namespace velk::testing {

namespace {

// A request head larger than this is refused; no client of ours comes near it.
constexpr qsizetype maxHeadSize = 64 * 1024;
// The end of the last header line plus the blank line. The head passed to parseHead() stops before
// these four bytes, and process() removes them from the buffer together with the head.
constexpr QByteArrayView headEnd = "\r\n\r\n";

bool sameName(QByteArrayView a, QByteArrayView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Comma-separated tokens of a header such as Connection or Transfer-Encoding.
QList<QByteArray> tokens(const QList<QByteArray>& values)
{
    // Repeated header lines and comma lists come out as one flat list, in order: "keep-alive,
    // Upgrade" gives "keep-alive" and "upgrade". Tokens are lower-cased, so callers must compare
    // with lower-case text; empty items, as in "a,,b", are dropped.
    QList<QByteArray> result;
    for (const QByteArray& value : values) {
        for (const QByteArray& part : value.split(',')) {
            const QByteArray token = part.trimmed().toLower();
            if (!token.isEmpty())
                result.append(token);
        }
    }
    return result;
}

// The first match wins when a name is repeated. An absent header and one with an empty value both
// come back empty; hasHeader() tells them apart.
QByteArray headerValue(const HeaderList& headers, QByteArrayView name)
{
    for (const auto& [key, value] : headers) {
        if (sameName(key, name))
            return value;
    }
    return {};
}

QList<QByteArray> headerValues(const HeaderList& headers, QByteArrayView name)
{
    QList<QByteArray> result;
    for (const auto& [key, value] : headers) {
        if (sameName(key, name))
            result.append(value);
    }
    return result;
}

bool hasHeader(const HeaderList& headers, QByteArrayView name)
{
    for (const auto& entry : headers) {
        if (sameName(entry.first, name))
            return true;
    }
    return false;
}

// Unlisted codes still need some text in the status line, so 299 becomes "Status 299".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 413: return "Content Too Large";
    case 415: return "Unsupported Media Type";
    case 422: return "Unprocessable Content";
    case 426: return "Upgrade Required";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Status " + QByteArray::number(status);
    }
}

// Accepts the characters HTTP allows in methods and header names. Spaces and colons are not among
// them, so "Name : value" is refused when the part before the colon is checked.
bool isToken(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    for (char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
        if (!ok)
            return false;
    }
    return true;
}

// The version is kept beside the request because startRequest() needs it to decide whether the
// connection persists.
struct ParsedHead {
    RecordedRequest request;
    QByteArray version;
};

// Parses a request head (without the blank line that ends it).
std::optional<ParsedHead> parseHead(QByteArrayView head)
{
    const QList<QByteArray> lines = head.toByteArray().split('\n');
    QList<QByteArray> clean;
    for (const QByteArray& line : lines) {
        // The head stops before its final CRLF, so the last line alone may lack a '\r'. A bare
        // '\n' earlier makes the whole head invalid.
        if (!line.endsWith('\r') && &line != &lines.last())
            return std::nullopt;
        clean.append(line.endsWith('\r') ? line.chopped(1) : line);
    }
    if (clean.isEmpty())
        return std::nullopt;

    // Splitting on single spaces must give exactly three parts. A doubled space yields an empty
    // fourth part, so such a request line is refused rather than repaired.
    const QList<QByteArray> parts = clean.first().split(' ');
    if (parts.size() != 3 || !isToken(parts[0]) || parts[1].isEmpty())
        return std::nullopt;
    ParsedHead parsed;
    parsed.version = parts[2];
    if (parsed.version != "HTTP/1.1" && parsed.version != "HTTP/1.0")
        return std::nullopt;
    RecordedRequest& request = parsed.request;
    request.method = parts[0];

    QByteArray target = parts[1];
    if (target.startsWith("http://") || target.startsWith("https://")) {
        const QUrl url = QUrl::fromEncoded(target, QUrl::StrictMode);
        if (!url.isValid())
            return std::nullopt;
        target = url.path(QUrl::FullyEncoded).toLatin1();
        if (target.isEmpty())
            target = "/";
        if (url.hasQuery())
            target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    } else if (!target.startsWith('/') && target != "*") {
        return std::nullopt;
    }
    const qsizetype fragment = target.indexOf('#');
    if (fragment >= 0)
        target.truncate(fragment);
    // The query is cut off before the path is decoded, so an encoded %3F stays part of the path.
    // For "/a%20b?x=1" the path is "/a b" and rawQuery is "x=1", with rawQuery keeping its
    // percent-encoding.
    const qsizetype question = target.indexOf('?');
    const QByteArray pathPart = question >= 0 ? target.left(question) : target;
    request.path = QUrl::fromPercentEncoding(pathPart);
    if (question >= 0) {
        request.rawQuery = QString::fromLatin1(target.mid(question + 1));
        request.query = QUrlQuery(request.rawQuery);
    }

    for (qsizetype i = 1; i < clean.size(); ++i) {
        const QByteArray& line = clean[i];
        // Folded continuation lines are obsolete and ambiguous; refuse them.
        if (line.isEmpty() || line.startsWith(' ') || line.startsWith('\t'))
            return std::nullopt;
        // The colon may not come first, as the name would be empty. Later colons belong to the
        // value, so "Host: localhost:80" gives "localhost:80" once the space around it is trimmed.
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || !isToken(QByteArrayView(line).first(colon)))
            return std::nullopt;
        request.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }
    return parsed;
}

// Both headers have to agree: Upgrade names websocket and Connection lists upgrade. With one of
// them alone the request is served as ordinary HTTP.
bool asksForUpgrade(const RecordedRequest& request)
{
    return tokens(request.headerValues("Upgrade")).contains("websocket")
        && tokens(request.headerValues("Connection")).contains("upgrade");
}

enum class Parse { NeedMore, Done, Bad };

// Decodes a chunked body from the start of `data`.
Parse dechunk(const QByteArray& data, QByteArray& body, qsizetype& consumed)
{
    // No state is kept between calls: each one decodes from the start of the data again, so a
    // NeedMore result discards the partial body. `consumed` is set on Done only. For
    // "5\r\nhello\r\n0\r\n\r\n" the data starts at 3, the next size line at 10, the trailer part
    // at 13, and consumed ends as 15.
    body.clear();
    qsizetype pos = 0;
    for (;;) {
        const qsizetype eol = data.indexOf("\r\n", pos);
        // A size line is short, so more than 1024 bytes without a line end counts as malformed
        // instead of waiting for more input forever.
        if (eol < 0)
            return data.size() - pos > 1024 ? Parse::Bad : Parse::NeedMore;
        QByteArray sizeText = data.mid(pos, eol - pos);
        // Anything after a semicolon is a chunk extension and is ignored: "5;name=x" is read as 5.
        const qsizetype extension = sizeText.indexOf(';');
        if (extension >= 0)
            sizeText.truncate(extension);
        sizeText = sizeText.trimmed();
        // Fifteen hex digits stay below 2^60, so neither the conversion nor the sum of pos, size
        // and 2 further down can overflow a 64-bit integer.
        if (sizeText.isEmpty() || sizeText.size() > 15)
            return Parse::Bad;
        for (char c : sizeText) {
            if (!std::isxdigit(static_cast<unsigned char>(c)))
                return Parse::Bad;
        }
        const qint64 size = sizeText.toLongLong(nullptr, 16);
        pos = eol + 2;
        if (size == 0) {
            // Trailer fields are skipped; the body ends at the blank line.
            for (;;) {
                const qsizetype end = data.indexOf("\r\n", pos);
                if (end < 0)
                    return data.size() - pos > maxHeadSize ? Parse::Bad : Parse::NeedMore;
                if (end == pos) {
                    consumed = pos + 2;
                    return Parse::Done;
                }
                pos = end + 2;
            }
        }
        // The chunk counts as complete only with its closing CRLF, hence the two extra bytes. If
        // something else stands there, the announced size was wrong and the body is refused.
        if (data.size() < pos + size + 2)
            return Parse::NeedMore;
        if (QByteArrayView(data).sliced(pos + size, 2) != "\r\n")
            return Parse::Bad;
        body.append(data.mid(pos, size));
        pos += size + 2;
    }
}

// Sent whole by badRequest(), without going through writeHead(). Content-Length is the size of the
// "{}" at the end and has to change along with it.
const QByteArray badRequestReply = "HTTP/1.1 400 Bad Request\r\n"
                                   "Content-Type: application/json\r\n"
                                   "Content-Length: 2\r\n"
                                   "Connection: close\r\n\r\n{}";

}  // namespace

// --- RecordedRequest, ScriptedReply ------------------------------------------

QByteArray RecordedRequest::header(QByteArrayView name) const
{
    return headerValue(headers, name);
}

QList<QByteArray> RecordedRequest::headerValues(QByteArrayView name) const
{
    // The qualifier is needed because the member of the same name hides the free function inside
    // this class.
    return testing::headerValues(headers, name);
}

bool RecordedRequest::hasHeader(QByteArrayView name) const
{
    return testing::hasHeader(headers, name);
}

QString RecordedRequest::queryValue(const QString& key) const
{
    return query.queryItemValue(key, QUrl::FullyDecoded);
}

ScriptedReply ScriptedReply::json(int status, const QByteArray& body, HeaderList extra)
{
    ScriptedReply reply;
    reply.status = status;
    // The extra headers are added after Content-Type and do not replace it, so passing another
    // Content-Type sends both. An empty body adds no chunk, and writeHead() then announces a
    // length of 0 for a status that allows a body.
    reply.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    reply.headers.append(extra);
    if (!body.isEmpty())
        reply.chunks.append(body);
    return reply;
}

ScriptedReply ScriptedReply::text(int status, const QByteArray& body, const QByteArray& contentType)
{
    ScriptedReply reply;
    reply.status = status;
    reply.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray(contentType)));
    if (!body.isEmpty())
        reply.chunks.append(body);
    return reply;
}

// Joins the scripted chunks only. Bytes asked for through streamedBytes are not in the result, so
// length calculations add them separately.
QByteArray ScriptedReply::body() const
{
    QByteArray result;
    for (const QByteArray& chunk : chunks)
        result.append(chunk);
    return result;
}

ScriptedReply& ScriptedReply::addHeader(const QByteArray& name, const QByteArray& value)
{
    headers.append(qMakePair(name, value));
    return *this;
}

// --- HttpConnection -----------------------------------------------------------

// One accepted TCP connection speaking HTTP. Requests are answered one at a
// time; bytes that arrive while a reply is being written wait in the buffer.
class HttpConnection : public QObject {
public:
    HttpConnection(QTcpSocket* socket, FakeService* service)
        : QObject(service)
        , _socket(socket)
        , _service(service)
    {
        // The socket belongs to this object, so deleting the connection deletes the socket too. A
        // disconnect triggers that deletion, unless the socket has been given away for an upgrade.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, &HttpConnection::onReadyRead);
        connect(socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
        // Drives streamed bodies: once the socket has taken some bytes, writeBody() checks whether
        // the next piece fits. Outside streaming the signal is ignored, otherwise it would cut
        // short the delay between scripted chunks.
        connect(socket, &QTcpSocket::bytesWritten, this, [this] {
            if (_streaming)
                writeBody();
        });
        // Bytes that arrived before the connect above raised a readyRead nobody heard. The zero
        // timer makes up for it once the constructor has finished.
        if (socket->bytesAvailable() > 0)
            QTimer::singleShot(0, this, &HttpConnection::onReadyRead);
    }

private:
    void onReadyRead()
    {
        if (!_socket)
            return;
        if (_first) {
            // The head of the first request is only peeked at, so that an
            // upgrade can be handed to the WebSocket server with its handshake intact.
            const QByteArray peeked = _socket->peek(_socket->bytesAvailable());
            // Without a complete head nothing is taken from the socket, so the next readyRead
            // peeks at the same bytes again with the new ones behind them.
            const qsizetype end = peeked.indexOf(headEnd);
            if (end < 0) {
                if (peeked.size() > maxHeadSize)
                    badRequest();
                return;
            }
            // Cleared for good here, so only the first request on a connection can become a
            // WebSocket. For ordinary HTTP the parse result is dropped, and process() parses the
            // same head again from the buffer.
            _first = false;
            const auto parsed = parseHead(QByteArrayView(peeked).first(end));
            if (parsed && asksForUpgrade(parsed->request)) {
                QTcpSocket* socket = _socket;
                // Cutting the signals stops this object from reacting to a socket it no longer
                // serves, and the null pointer makes late calls return early. The deletion is
                // deferred so that upgrade() can first take over as the socket's parent; otherwise
                // the socket would be destroyed with this connection.
                socket->disconnect(this);
                _socket = nullptr;
                deleteLater();
                _service->upgrade(socket, parsed->request);
                return;
            }
        }
        _buffer.append(_socket->readAll());
        process();
    }

    // Reads requests from the buffer until bytes run out, a reply is still pending or the
    // connection is closing. A parsed head stays in _head while its body arrives, so later calls
    // skip straight to the body. Bytes after a complete body stay in the buffer as the start of
    // the next request.
    void process()
    {
        while (_socket && !_busy && !_closing) {
            if (!_head) {
                const qsizetype end = _buffer.indexOf(headEnd);
                if (end < 0) {
                    if (_buffer.size() > maxHeadSize)
                        badRequest();
                    return;
                }
                auto parsed = parseHead(QByteArrayView(_buffer).first(end));
                _buffer.remove(0, end + headEnd.size());
                if (!parsed || !startRequest(*parsed)) {
                    badRequest();
                    return;
                }
            }
            QByteArray body;
            if (_chunkedBody) {
                qsizetype consumed = 0;
                const Parse result = dechunk(_buffer, body, consumed);
                if (result == Parse::Bad) {
                    badRequest();
                    return;
                }
                if (result == Parse::NeedMore) {
                    sendContinue();
                    return;
                }
                _buffer.remove(0, consumed);
            } else {
                if (_buffer.size() < _bodyLength) {
                    sendContinue();
                    return;
                }
                body = _buffer.left(_bodyLength);
                _buffer.remove(0, _bodyLength);
            }
            // The request is moved out and _head cleared before answer(), because a reply finished
            // at once calls process() again through finishReply(), and that call must find no head
            // in order to read the next one.
            RecordedRequest request = std::move(_head->request);
            request.body = std::move(body);
            _head.reset();
            answer(request);
        }
    }

    // Works out how the body of the request just parsed is framed.
    bool startRequest(const ParsedHead& parsed)
    {
        // The framing fields are reset for each request, so nothing carries over from the previous
        // one. With neither Transfer-Encoding nor Content-Length the body is empty.
        const RecordedRequest& request = parsed.request;
        const QList<QByteArray> codings = tokens(request.headerValues("Transfer-Encoding"));
        const QList<QByteArray> lengths = request.headerValues("Content-Length");
        _chunkedBody = false;
        _bodyLength = 0;
        _continueSent = false;
        if (!codings.isEmpty()) {
            // Both framings at once is how requests get smuggled; refuse it.
            if (codings.last() != "chunked" || !lengths.isEmpty())
                return false;
            _chunkedBody = true;
        } else if (!lengths.isEmpty()) {
            // Repeated lengths are tolerated when they are identical: 5 and 5 pass, 5 and 6 do
            // not. Plain digits are required, which rules out signs, and at most 15 of them fit a
            // qint64 without overflow.
            for (const QByteArray& length : lengths) {
                if (length != lengths.first() || length.isEmpty() || length.size() > 15)
                    return false;
                for (char c : length) {
                    if (c < '0' || c > '9')
                        return false;
                }
            }
            _bodyLength = lengths.first().toLongLong();
        }
        const QList<QByteArray> connection = tokens(request.headerValues("Connection"));
        // HTTP/1.1 connections stay open unless the client says close, HTTP/1.0 ones close unless
        // it says keep-alive.
        _clientCloses = connection.contains("close")
            || (parsed.version == "HTTP/1.0" && !connection.contains("keep-alive"));
        _head = parsed;
        return true;
    }

    // Called only while the body is incomplete, so a client that sends everything at once gets no
    // interim reply. _continueSent limits it to one per request, however many reads the body
    // takes.
    void sendContinue()
    {
        if (_continueSent || !_head || !sameName(_head->request.header("Expect"), "100-continue"))
            return;
        _continueSent = true;
        _socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    }

    void answer(const RecordedRequest& request)
    {
        // Set before the service is called, so a readyRead handled during those calls only adds to
        // the buffer. With neverAnswer it stays set: the client waits, and further requests on
        // this connection are not processed.
        _busy = true;
        _headOnly = request.method == "HEAD";
        QPointer<HttpConnection> self(this);
        _service->recordRequest(request);
        if (!self || !_socket)
            return;
        _reply = _service->replyFor(request);
        if (!self || !_socket)
            return;
        if (_reply.neverAnswer)
            return;
        const qint64 bodySize = _reply.body().size() + _reply.streamedBytes;
        // Every case in which the connection can't be reused. One is a Content-Length larger than
        // the body: with 100 announced and 40 bytes sent, the client would wait for 60 more, so
        // closing is what ends the reply. HEAD is exempt because no body follows it anyway.
        _closeAfterReply = _clientCloses || _reply.closeAfterHead || _reply.closeAfterBytes >= 0
            || (_reply.contentLength && *_reply.contentLength > bodySize && !_headOnly)
            || tokens(testing::headerValues(_reply.headers, "Connection")).contains("close");
        _nextChunk = 0;
        _bodyWritten = 0;
        _streamLeft = _reply.streamedBytes;
        _streaming = false;
        if (_reply.headDelayMs > 0)
            QTimer::singleShot(_reply.headDelayMs, this, &HttpConnection::writeHead);
        else
            writeHead();
    }

    void writeHead()
    {
        if (!_socket)
            return;
        const ScriptedReply& reply = _reply;
        const QByteArray body = reply.body();
        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' '
            + (reply.reason.isEmpty() ? reasonPhrase(reply.status) : reply.reason) + "\r\n";
        // Scripted headers go out as given and in order; the ones below are added only where the
        // script left them out. Chunked framing takes precedence over a length, then the
        // contentLength override, then the real size including streamed bytes.
        for (const auto& [name, value] : reply.headers) {
            if (reply.contentLength && sameName(name, "Content-Length"))
                continue;  // the override replaces any scripted length
            head += name + ": " + value + "\r\n";
        }
        if (reply.chunked) {
            if (!testing::hasHeader(reply.headers, "Transfer-Encoding"))
                head += "Transfer-Encoding: chunked\r\n";
        } else if (reply.contentLength) {
            head += "Content-Length: " + QByteArray::number(*reply.contentLength) + "\r\n";
        } else if (!testing::hasHeader(reply.headers, "Content-Length")) {
            // Statuses that carry no body get no Content-Length, unless the script gave them a
            // body all the same.
            const bool bodyless = reply.status < 200 || reply.status == 204 || reply.status == 304;
            if (!(bodyless && body.isEmpty()))
                head += "Content-Length: " + QByteArray::number(body.size() + reply.streamedBytes) + "\r\n";
        }
        if (_closeAfterReply && !testing::hasHeader(reply.headers, "Connection"))
            head += "Connection: close\r\n";
        head += "\r\n";
        _socket->write(head);
        if (reply.closeAfterHead) {
            closeNow();
            return;
        }
        // A HEAD reply announces the same length as the full one but ends after the head.
        if (_headOnly) {
            finishReply();
            return;
        }
        writeBody();
    }

    // Sends the scripted chunks first, then the streamed bytes, then the end of the body. It
    // returns early to wait for a timer or for the socket and is called again later, so all
    // progress is kept in _nextChunk, _streamLeft and _bodyWritten.
    void writeBody()
    {
        while (_socket) {
            if (_nextChunk >= _reply.chunks.size() && _streamLeft > 0) {
                // One piece at a time, the next once the socket has taken it.
                _streaming = true;
                // With a whole piece still queued, nothing is added until bytesWritten calls back.
                // This keeps a large body from piling up in memory.
                if (_socket->bytesToWrite() >= streamPiece)
                    return;
                // Built once and shared. Every piece restarts at 'a', so the alphabet jumps at
                // each multiple of 1048576 bytes instead of running on through the body.
                static const QByteArray pattern = [] {
                    QByteArray bytes(streamPiece, Qt::Uninitialized);
                    for (qsizetype i = 0; i < bytes.size(); ++i)
                        bytes[i] = char('a' + i % 26);
                    return bytes;
                }();
                // The last piece takes what is left: 2500000 bytes go out as 1048576, 1048576 and
                // 402848.
                const qsizetype size = qsizetype(std::min<qint64>(_streamLeft, streamPiece));
                _streamLeft -= size;
                const QByteArray piece = pattern.left(size);
                if (!writeLimited(_reply.chunked ? QByteArray::number(size, 16) + "\r\n" + piece + "\r\n" : piece))
                    return;
                continue;
            }
            _streaming = false;
            if (_nextChunk >= _reply.chunks.size()) {
                // The closing zero chunk counts towards closeAfterBytes too, so a cut can fall
                // inside it and leave the chunked body unfinished.
                if (_reply.chunked && !writeLimited("0\r\n\r\n"))
                    return;
                finishReply();
                return;
            }
            const QByteArray& piece = _reply.chunks.at(_nextChunk++);
            // An empty piece would end a chunked body early, so it is left out.
            if (!piece.isEmpty()) {
                const QByteArray data = _reply.chunked
                    ? QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n"
                    : piece;
                if (!writeLimited(data))
                    return;
            }
            // The pause falls between scripted chunks only; after the last one the loop goes
            // straight on to the streamed bytes or the end.
            if (_reply.chunkDelayMs > 0 && _nextChunk < _reply.chunks.size()) {
                QTimer::singleShot(_reply.chunkDelayMs, this, &HttpConnection::writeBody);
                return;
            }
        }
    }

    // Writes body bytes up to closeAfterBytes; false once the connection was cut.
    bool writeLimited(const QByteArray& data)
    {
        // A negative limit means no cut. In chunked mode the size lines and CRLFs count as well.
        // With a limit of 10 and two plain chunks of 6 bytes, the first goes out whole, the second
        // is cut to 4 and the connection closes. Reaching the limit exactly also closes it.
        const int limit = _reply.closeAfterBytes;
        if (limit >= 0 && _bodyWritten + data.size() >= limit) {
            _socket->write(data.left(limit - _bodyWritten));
            _bodyWritten = limit;
            closeNow();
            return false;
        }
        _socket->write(data);
        _bodyWritten += data.size();
        return true;
    }

    void finishReply()
    {
        if (_closeAfterReply) {
            closeNow();
            return;
        }
        // Frees the connection for the next request, then handles whatever arrived during the
        // reply, since no further readyRead may come for bytes already in the buffer.
        _busy = false;
        _reply = {};
        process();
    }

    void badRequest()
    {
        if (!_socket || _closing)
            return;
        _socket->write(badRequestReply);
        closeNow();
    }

    void closeNow()
    {
        // Stops process() from starting another request. The object itself goes away when the
        // socket reports disconnected.
        _closing = true;
        // Pending bytes are still flushed before the FIN goes out.
        _socket->disconnectFromHost();
    }

    QTcpSocket* _socket = nullptr;
    FakeService* _service = nullptr;
    // Bytes taken from the socket but not yet used by a request; it can hold several requests sent
    // back to back.
    QByteArray _buffer;
    bool _first = true;
    bool _busy = false;
    bool _closing = false;
    // The request being read.
    std::optional<ParsedHead> _head;
    bool _chunkedBody = false;
    qint64 _bodyLength = 0;
    bool _continueSent = false;
    bool _clientCloses = false;
    // The reply being written.
    ScriptedReply _reply;
    bool _headOnly = false;
    bool _closeAfterReply = false;
    qsizetype _nextChunk = 0;
    // Counts body bytes handed to the socket, chunk framing included, for comparison with
    // closeAfterBytes.
    qint64 _bodyWritten = 0;
    // The streamed part of the body still to write, a piece at a time.
    static constexpr qsizetype streamPiece = 1 << 20;
    qint64 _streamLeft = 0;
    bool _streaming = false;
};

// --- FakeSocket ---------------------------------------------------------------

FakeSocket::FakeSocket(QWebSocket* socket, RecordedRequest handshake, QObject* parent)
    : QObject(parent)
    , _socket(socket)
    , _handshake(std::move(handshake))
{
    socket->setParent(this);
    // Frames are stored before the signal goes out, so a slot already finds the new one in
    // textFrames().
    connect(socket, &QWebSocket::textMessageReceived, this, [this](const QString& text) {
        _text.append(text);
        Q_EMIT textReceived(text);
    });
    connect(socket, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray& data) {
        _binary.append(data);
        Q_EMIT binaryReceived(data);
    });
    connect(socket, &QWebSocket::disconnected, this, [this] {
        // closed() is emitted once at most. Code and reason are copied first, so they can be read
        // in a slot and remain available afterwards.
        if (_closed)
            return;
        _closed = true;
        if (_socket) {
            _closeCode = _socket->closeCode();
            _closeReason = _socket->closeReason();
        }
        Q_EMIT closed();
    });
}

RecordedRequest FakeSocket::handshake() const
{
    return _handshake;
}

QStringList FakeSocket::textFrames() const
{
    return _text;
}

QList<QByteArray> FakeSocket::binaryFrames() const
{
    return _binary;
}

void FakeSocket::sendText(const QString& text)
{
    if (_socket)
        _socket->sendTextMessage(text);
}

void FakeSocket::sendBinary(const QByteArray& data)
{
    if (_socket)
        _socket->sendBinaryMessage(data);
}

// Starts the closing handshake; _closed changes only when the disconnected signal arrives, so
// waitForClosed() tells when it is over. abort() drops the connection without that exchange.
void FakeSocket::close(int code, const QString& reason)
{
    if (_socket)
        _socket->close(static_cast<QWebSocketProtocol::CloseCode>(code), reason);
}

void FakeSocket::abort()
{
    if (_socket)
        _socket->abort();
}

bool FakeSocket::isOpen() const
{
    return !_closed && _socket && _socket->state() == QAbstractSocket::ConnectedState;
}

// Counts all frames since the socket opened, not just those arriving during the call: to wait for
// a third frame, pass 3. The event loop keeps running meanwhile, which lets the frames come in.
bool FakeSocket::waitForText(int count, int timeoutMs)
{
    return QTest::qWaitFor([&] { return _text.size() >= count; }, timeoutMs);
}

bool FakeSocket::waitForBinary(int count, int timeoutMs)
{
    return QTest::qWaitFor([&] { return _binary.size() >= count; }, timeoutMs);
}

bool FakeSocket::waitForClosed(int timeoutMs)
{
    return QTest::qWaitFor([&] { return _closed; }, timeoutMs);
}

// Filled in when the disconnect is seen, so it says nothing about the peer's close before closed()
// has been emitted.
int FakeSocket::closeCode() const
{
    return _closeCode;
}

QString FakeSocket::closeReason() const
{
    return _closeReason;
}

// --- FakeService --------------------------------------------------------------

FakeService::FakeService(QObject* parent)
    : QObject(parent)
    , _server(new QTcpServer(this))
    , _socketServer(new QWebSocketServer(QStringLiteral("velk-fake-service"),
                                         QWebSocketServer::NonSecureMode, this))
{
    connect(_server, &QTcpServer::newConnection, this, &FakeService::acceptConnection);
    connect(_socketServer, &QWebSocketServer::newConnection, this, &FakeService::acceptSocket);
}

FakeService::~FakeService()
{
    // Sockets go first so that none outlives the servers it came through.
    qDeleteAll(_sockets);
    _sockets.clear();
    for (const auto& socket : std::as_const(_held))
        delete socket.data();
}

// Port 0 lets the system choose a free port, so services can run side by side. Calling it again
// while listening returns true and keeps the port.
bool FakeService::start()
{
    return _server->isListening() || _server->listen(QHostAddress::LocalHost, 0);
}

quint16 FakeService::port() const
{
    return _server->serverPort();
}

QString FakeService::origin() const
{
    return QStringLiteral("http://127.0.0.1:") + QString::number(port());
}

QString FakeService::socketOrigin() const
{
    return QStringLiteral("ws://127.0.0.1:") + QString::number(port());
}

// Replies for the same method and path queue up in the order they were added. The path is compared
// in decoded form and without its query, so register "/a b" rather than "/a%20b". The method is
// case-sensitive.
void FakeService::on(const QByteArray& method, const QString& path, ScriptedReply reply)
{
    _replies[method + ' ' + path.toUtf8()].append(std::move(reply));
}

void FakeService::on(const QByteArray& method, const char* path, ScriptedReply reply)
{
    on(method, QString::fromUtf8(path), std::move(reply));
}

void FakeService::onRequest(std::function<std::optional<ScriptedReply>(const RecordedRequest&)> handler)
{
    _handler = std::move(handler);
}

// Affects HTTP replies only; socket scripts and the refusal callback stay in place.
void FakeService::clearReplies()
{
    _replies.clear();
    _handler = nullptr;
}

QList<RecordedRequest> FakeService::requests() const
{
    return _requests;
}

int FakeService::requestCount() const
{
    return static_cast<int>(_requests.size());
}

void FakeService::clearRequests()
{
    _requests.clear();
}

QList<RecordedRequest> FakeService::requestsTo(const QString& path) const
{
    QList<RecordedRequest> result;
    for (const RecordedRequest& request : _requests) {
        if (request.path == path)
            result.append(request);
    }
    return result;
}

QList<RecordedRequest> FakeService::requestsTo(const char* path) const
{
    return requestsTo(QString::fromUtf8(path));
}

// Counts requests since the last clearRequests(). WebSocket handshakes are listed separately in
// socketHandshakes() and do not count here.
bool FakeService::waitForRequests(int count, int timeoutMs)
{
    return QTest::qWaitFor([&] { return _requests.size() >= count; }, timeoutMs);
}

void FakeService::onSocket(const QString& path, SocketScript script)
{
    _socketScripts.insert(path, std::move(script));
}

void FakeService::onSocket(const char* path, SocketScript script)
{
    onSocket(QString::fromUtf8(path), std::move(script));
}

QList<FakeSocket*> FakeService::sockets() const
{
    return _sockets;
}

QList<RecordedRequest> FakeService::socketHandshakes() const
{
    return _socketHandshakes;
}

// A negative index asks for the next socket not yet returned this way: two such calls give sockets
// 0 and 1. A timeout returns null and leaves the cursor where it was, and an explicit index does
// not move it. Closed sockets stay in the list, so indexes remain stable.
FakeSocket* FakeService::waitForSocket(int index, int timeoutMs)
{
    const int wanted = index < 0 ? _socketCursor : index;
    if (!QTest::qWaitFor([&] { return _sockets.size() > wanted; }, timeoutMs))
        return nullptr;
    if (index < 0)
        ++_socketCursor;
    return _sockets.at(wanted);
}

void FakeService::releaseHandshakes()
{
    // The list is emptied before the loop, so the loop walks a copy that a newly held handshake
    // can't change.
    const auto held = std::exchange(_held, {});
    for (const auto& socket : held) {
        if (socket)
            handOver(socket);
    }
}

void FakeService::refuseUpgrades(std::function<int(const RecordedRequest&)> status)
{
    _upgradeRefusal = std::move(status);
}

// Clients that have given up stay in the list until the release but are not counted.
int FakeService::heldHandshakeCount() const
{
    int count = 0;
    for (const auto& socket : _held) {
        if (socket && socket->state() == QAbstractSocket::ConnectedState)
            ++count;
    }
    return count;
}

void FakeService::acceptConnection()
{
    while (QTcpSocket* socket = _server->nextPendingConnection())
        new HttpConnection(socket, this);
}

void FakeService::recordRequest(const RecordedRequest& request)
{
    _requests.append(request);
    Q_EMIT requestReceived(request);
}

ScriptedReply FakeService::replyFor(const RecordedRequest& request)
{
    // The handler is asked first. If it returns nothing the queue decides, and a reply from the
    // handler uses up no queued one.
    if (_handler) {
        if (auto reply = _handler(request))
            return std::move(*reply);
    }
    auto found = _replies.find(request.method + ' ' + request.path.toUtf8());
    // Replies are used up in order, except that the last one stays: with A and B queued, the first
    // request gets A and all later ones get B.
    if (found != _replies.end() && !found->isEmpty())
        return found->size() > 1 ? found->takeFirst() : found->first();
    return ScriptedReply::json(404, "{}");
}

void FakeService::upgrade(QTcpSocket* socket, const RecordedRequest& handshake)
{
    socket->setParent(this);
    // Frames go out at once, as a real service's do: with Nagle's algorithm a
    // small frame waits for the peer's delayed acknowledgement (40 ms here).
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    _socketHandshakes.append(handshake);
    // A copy, so a status from the refusal callback applies to this handshake only. A positive
    // result overrides the script's own rejectStatus, while zero or less leaves it as it was. The
    // handshake has been recorded by now, even if it is refused.
    SocketScript script = _socketScripts.value(handshake.path);
    if (_upgradeRefusal) {
        if (const int status = _upgradeRefusal(handshake); status > 0)
            script.rejectStatus = status;
    }
    if (script.rejectStatus > 0) {
        socket->write("HTTP/1.1 " + QByteArray::number(script.rejectStatus) + ' '
                      + reasonPhrase(script.rejectStatus)
                      + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        // The handshake was only peeked at and is still unread, so it is discarded here. No
        // HttpConnection looks after the socket any more, which is why it has to delete itself on
        // disconnect.
        socket->readAll();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        socket->disconnectFromHost();
        return;
    }
    // Remembers the parsed request under the client's port, the key by which acceptSocket() finds
    // it again. This has to happen before handOver(), which can lead to the socket being accepted.
    _upgrading.insert(socket->peerPort(), handshake);
    if (script.holdHandshake) {
        _held.append(socket);
        return;
    }
    handOver(socket);
}

void FakeService::handOver(QTcpSocket* socket)
{
    // The client may have left while its handshake was held. Such a socket is discarded instead of
    // being offered to the WebSocket server, which reads the handshake from it.
    if (socket->state() != QAbstractSocket::ConnectedState) {
        _upgrading.remove(socket->peerPort());
        socket->deleteLater();
        return;
    }
    _socketServer->handleConnection(socket);
}

void FakeService::acceptSocket()
{
    while (QWebSocket* socket = _socketServer->nextPendingConnection()) {
        RecordedRequest handshake = _upgrading.take(socket->peerPort());
        if (handshake.method.isEmpty()) {
            // Not expected: every upgrade passes through upgrade() first.
            handshake.method = "GET";
            handshake.path = socket->requestUrl().path();
            handshake.rawQuery = socket->requestUrl().query(QUrl::FullyEncoded);
            handshake.query = QUrlQuery(handshake.rawQuery);
        }
        // Looked up before the handshake is moved into the FakeSocket, as its path is needed here.
        // The script is read afresh, so one replaced while the handshake was held takes effect on
        // release.
        const SocketScript script = _socketScripts.value(handshake.path);
        auto* fake = new FakeSocket(socket, std::move(handshake), this);
        _sockets.append(fake);
        // The opening texts are sent before socketOpened is emitted, so they precede anything a
        // slot sends. They do not show up in textFrames(), which lists received frames only.
        for (const QString& text : script.sendOnOpen)
            socket->sendTextMessage(text);
        Q_EMIT socketOpened(fake);
    }
}

}  // namespace velk::testing

#include "moc_fake_service.cpp"
