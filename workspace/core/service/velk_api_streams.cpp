// The workspace client's WebSockets, streamed research and media upload parts.

#include "workspace/core/models/models.h"
#include "workspace/core/platform/signal_wait.h"
#include "workspace/core/service/service_io.h"
#include "workspace/core/service/velk_api.h"

#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUtf8StringView>
#include <QWebSocket>
#include <QtConcurrent>

#include <QCoroFuture>

namespace velk::workspace {

namespace {

using platform::HttpError;

bool matches(const QString& pattern, const QString& text)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(text).hasMatch();
}

bool exactInstrument(const QString& instrument)
{
    return matches(QStringLiteral("[A-Z]{3}_[A-Z]{3}"), instrument);
}

// The HTTP status of an upgrade the service refused, as the socket library
// reports it ("… Unhandled http status code: 403 (Forbidden)."), or 0.
int refusedUpgradeStatus(const HttpError& error)
{
    static const QRegularExpression pattern(QStringLiteral("http status code: (\\d{3})\\b"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(QString::fromStdString(error.what()));
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

HttpError::Kind socketFailureKind(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
    case QAbstractSocket::HostNotFoundError:
    case QAbstractSocket::NetworkError:
    case QAbstractSocket::ProxyConnectionRefusedError:
    case QAbstractSocket::ProxyNotFoundError:
    case QAbstractSocket::ProxyConnectionTimeoutError:
        return HttpError::Kind::connect;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return HttpError::Kind::tls;
    default:
        return HttpError::Kind::interrupted;
    }
}

// How the opening of one socket ended, with the frames that came with it.
class SocketGate : public QObject {
    Q_OBJECT
public:
    enum class Outcome { pending, opened, failed, timedOut };
    Outcome outcome = Outcome::pending;
    HttpError::Kind failureKind = HttpError::Kind::interrupted;
    QString failureText;
    QList<std::variant<QString, QByteArray>> early;

    void finish(Outcome value)
    {
        if (outcome == Outcome::pending) {
            outcome = value;
            Q_EMIT settled();
        }
    }

Q_SIGNALS:
    void settled();
};

// A socket that missed its limit is closed as soon as it connects, and dropped
// when it fails or still has not connected after a grace period.
void closeWhenLate(QWebSocket* socket, platform::TimerFactory& timers)
{
    QObject::connect(socket, &QWebSocket::connected, socket, [socket] { socket->close(); });
    QObject::connect(socket, &QWebSocket::disconnected, socket, [socket] { socket->deleteLater(); });
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), socket,
                     [socket] { socket->deleteLater(); });
    platform::Timer* grace = timers.createTimer(socket).release();
    grace->setSingleShot(true);
    QObject::connect(grace, &platform::Timer::timeout, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    grace->start(VelkApi::lateSocketGraceMs);
}

// `maxIncomingBytes` (when above 0) bounds what the socket buffers of one
// incoming message and one frame; larger ones close it with code 1009.
QCoro::Task<OpenSocket> connectSocket(QUrl url, QString origin, QString cookie, platform::TimerFactory& timers,
                                      qint64 limitMs, qint64 maxIncomingBytes = 0)
{
    QNetworkRequest request(url);
    request.setRawHeader("Cookie", cookie.toLatin1());
    auto socket = std::make_unique<QWebSocket>(origin);
    if (maxIncomingBytes > 0) {
        socket->setMaxAllowedIncomingMessageSize(quint64(maxIncomingBytes));
        socket->setMaxAllowedIncomingFrameSize(quint64(maxIncomingBytes));
    }
    QWebSocket* raw = socket.get();
    auto gate = std::make_shared<SocketGate>();
    SocketGate* rawGate = gate.get();
    using Outcome = SocketGate::Outcome;
    QObject::connect(raw, &QWebSocket::connected, rawGate, [rawGate] { rawGate->finish(Outcome::opened); });
    QObject::connect(raw, &QWebSocket::disconnected, rawGate, [rawGate, raw] {
        rawGate->failureText = raw->errorString();
        rawGate->finish(Outcome::failed);
    });
    QObject::connect(raw, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), rawGate,
                     [rawGate, raw](QAbstractSocket::SocketError error) {
                         rawGate->failureKind = socketFailureKind(error);
                         rawGate->failureText = raw->errorString();
                         rawGate->finish(Outcome::failed);
                     });
    // Frames may arrive in the same read as the handshake, before the caller listens.
    QObject::connect(raw, &QWebSocket::textMessageReceived, rawGate,
                     [rawGate](const QString& text) { rawGate->early.append(text); });
    QObject::connect(raw, &QWebSocket::binaryMessageReceived, rawGate,
                     [rawGate](const QByteArray& data) { rawGate->early.append(data); });
    std::unique_ptr<platform::Timer> limit = timers.createTimer();
    limit->setSingleShot(true);
    QObject::connect(limit.get(), &platform::Timer::timeout, rawGate, [rawGate] { rawGate->finish(Outcome::timedOut); });
    limit->start(limitMs);
    raw->open(request);

    while (gate->outcome == Outcome::pending) {
        co_await platform::SignalWait(rawGate, &SocketGate::settled);
    }
    limit.reset();
    raw->disconnect(rawGate);
    if (gate->outcome == Outcome::timedOut) {
        closeWhenLate(socket.release(), timers);
        throw HttpError(HttpError::Kind::timeout, QStringLiteral("The stream did not open in time."), url);
    }
    if (gate->outcome != Outcome::opened || raw->state() != QAbstractSocket::ConnectedState) {
        raw->abort();
        const QString text = gate->failureText.isEmpty() ? QStringLiteral("The stream could not be opened.")
                                                         : gate->failureText;
        throw HttpError(gate->failureKind, text, url);
    }
    OpenSocket open;
    open.socket = std::move(socket);
    open.early = std::move(gate->early);
    co_return open;
}

// --- Research --------------------------------------------------------------

// The head of a request that an abort trigger may overtake. The sending task
// keeps this alive; a reply that arrives after the abort is dropped at once.
struct HeadRace {
    std::shared_ptr<Completion> completion = std::make_shared<Completion>();
    std::unique_ptr<platform::HttpReply> reply;
    std::exception_ptr failure;
    bool aborted = false;
};

QCoro::Task<void> deliverHead(std::shared_ptr<platform::HttpClient> client, platform::HttpRequest request,
                              qint64 headLimitMs, std::shared_ptr<HeadRace> race)
{
    try {
        std::unique_ptr<platform::HttpReply> reply = co_await client->send(std::move(request), headLimitMs);
        if (!race->aborted) {
            race->reply = std::move(reply);
        }
    } catch (...) {
        race->failure = std::current_exception();
    }
    race->completion->finish();
}

HttpError abortedFailure(const QUrl& url)
{
    return HttpError(HttpError::Kind::interrupted, QStringLiteral("The request was aborted."), url);
}

QCoro::Task<std::unique_ptr<platform::HttpReply>> sendAbortable(std::shared_ptr<platform::HttpClient> client,
                                                                platform::HttpRequest request, qint64 headLimitMs,
                                                                QPointer<AbortTrigger> abort)
{
    const QUrl url = request.url;
    if (!abort) {
        std::unique_ptr<platform::HttpReply> reply = co_await client->send(std::move(request), headLimitMs);
        co_return reply;
    }
    if (abort->isAborted()) {
        throw abortedFailure(url);
    }
    auto race = std::make_shared<HeadRace>();
    std::shared_ptr<Completion> completion = race->completion;
    // The completion can outlive the race (its waiter lets go of it last),
    // and an abort after the head arrived must find no race rather than a
    // freed one.
    QObject::connect(abort.data(), &AbortTrigger::aborted, completion.get(),
                     [weak = std::weak_ptr<HeadRace>(race)] {
                         if (const std::shared_ptr<HeadRace> race = weak.lock()) {
                             race->aborted = true;
                             race->completion->finish();
                         }
                     });
    deliverHead(std::move(client), std::move(request), headLimitMs, race);
    co_await awaitCompletion(completion);
    if (race->aborted) {
        race->reply.reset();
        throw abortedFailure(url);
    }
    if (race->failure) {
        std::rethrow_exception(race->failure);
    }
    co_return std::move(race->reply);
}

// UTF-16 code units of UTF-8 bytes: a QString's length for the same text.
qsizetype utf16Length(const char* bytes, qsizetype size)
{
    qsizetype units = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if ((byte & 0xC0) != 0x80) {
            units += byte >= 0xF0 ? 2 : 1;
        }
    }
    return units;
}

struct Line {
    QByteArray bytes;
    qsizetype chars = 0;
};

// Splits a byte stream into lines at line feed, carriage return or both,
// keeping the unfinished line and its length in characters.
class LineSplitter {
public:
    // The lines that this chunk completes.
    QList<Line> append(const QByteArray& chunk)
    {
        QList<Line> lines;
        const char* data = chunk.constData();
        const qsizetype size = chunk.size();
        qsizetype start = 0;
        if (_afterCarriageReturn && size > 0) {
            _afterCarriageReturn = false;
            if (data[0] == '\n') {
                start = 1;
            }
        }
        for (qsizetype i = start; i < size; ++i) {
            const char c = data[i];
            if (c != '\n' && c != '\r') {
                continue;
            }
            take(data + start, i - start);
            lines.append(Line{std::exchange(_current, {}), std::exchange(_currentChars, 0)});
            if (c == '\r') {
                if (i + 1 < size) {
                    if (data[i + 1] == '\n') {
                        ++i;
                    }
                } else {
                    _afterCarriageReturn = true;
                }
            }
            start = i + 1;
        }
        take(data + start, size - start);
        return lines;
    }

    qsizetype unfinishedChars() const { return _currentChars; }
    // The unfinished last line, when the stream ends without a line break.
    std::optional<Line> finish()
    {
        if (_current.isEmpty()) {
            return std::nullopt;
        }
        return Line{std::exchange(_current, {}), std::exchange(_currentChars, 0)};
    }

private:
    void take(const char* bytes, qsizetype size)
    {
        if (size > 0) {
            _current.append(bytes, size);
            _currentChars += utf16Length(bytes, size);
        }
    }

    QByteArray _current;
    qsizetype _currentChars = 0;
    bool _afterCarriageReturn = false;
};

struct DecodedEvent {
    std::optional<Json> event; // an object, or none on failure
    bool badText = false;
};

DecodedEvent decodeEvent(const QByteArray& line)
{
    if (!QUtf8StringView(line).isValidUtf8()) {
        return {std::nullopt, true};
    }
    try {
        Json value = models::decodeJson(line);
        if (value.is_object()) {
            return {std::move(value), false};
        }
    } catch (const models::JsonDecodeError&) {
    }
    return {std::nullopt, false};
}

struct ResearchRun {
    std::function<void(const Json&)> onProgress;
    std::optional<Json> report;
    qsizetype totalChars = 0;
};

VelkApiError researchTooLarge()
{
    return VelkApiError(QStringLiteral("This research report is too large. Choose a shorter period."), 0);
}

// One line of the research stream: counted, skipped when empty, decoded on a
// worker task and acted on before the next line is read.
QCoro::Task<void> takeResearchLine(Line line, ResearchRun& run)
{
    run.totalChars += line.chars;
    if (run.totalChars > VelkApi::maxResearchChars) {
        throw researchTooLarge();
    }
    if (line.bytes.isEmpty()) {
        co_return;
    }
    QFuture<DecodedEvent> future = QtConcurrent::run(&decodeEvent, line.bytes);
    DecodedEvent decoded = co_await future;
    if (decoded.badText) {
        throw FormatError(QStringLiteral("Research data is not valid UTF-8."));
    }
    if (!decoded.event) {
        throw FormatError(QStringLiteral("Invalid research event."));
    }
    // Moved, never copied: a result line can hold millions of characters, and
    // this runs on the UI thread.
    Json& event = *decoded.event;
    const Json& type = models::field(event, "type");
    if (type == "progress") {
        if (run.onProgress) {
            run.onProgress(event);
        }
    } else if (type == "error") {
        throw VelkApiError(models::textValue(event, "message", QStringLiteral("Research did not complete.")), 0);
    } else if (type == "result" && models::field(event, "result").is_object()) {
        run.report = std::move(event["result"]);
    } else {
        throw VelkApiError(QStringLiteral("Invalid research response. Please try again."), 0);
    }
}

QCoro::Task<Json> readResearchStream(std::unique_ptr<platform::HttpReply> reply,
                                     std::function<void(const Json&)> onProgress)
{
    ResearchRun run{std::move(onProgress)};
    LineSplitter splitter;
    try {
        for (;;) {
            std::optional<QByteArray> chunk = co_await reply->readChunk(VelkApi::researchIdleLimitMs);
            if (!chunk) {
                break;
            }
            QList<Line> lines = splitter.append(*chunk);
            for (Line& line : lines) {
                co_await takeResearchLine(std::move(line), run);
            }
            // The unfinished line counts too, so a stream without line breaks cannot grow without bound.
            if (run.totalChars + splitter.unfinishedChars() > VelkApi::maxResearchChars) {
                throw researchTooLarge();
            }
        }
        if (std::optional<Line> last = splitter.finish()) {
            co_await takeResearchLine(std::move(*last), run);
        }
    } catch (const HttpError& error) {
        reply->abort();
        if (error.kind() == HttpError::Kind::timeout) {
            throw VelkApiError(
                QStringLiteral("Research stopped receiving data. Please retry when the connection recovers."), 0);
        }
        throw;
    } catch (...) {
        reply->abort();
        throw;
    }
    if (!run.report) {
        throw VelkApiError(QStringLiteral("Research ended before the complete result arrived. Please try again."),
                           0);
    }
    co_return std::move(*run.report);
}

// The failure of a reply with a status other than 200: the "error" text of its
// JSON body, else "Research is unavailable.", with the reply's status. A body
// that is not a JSON object, or not readable within the limits, has no text.
QCoro::Task<VelkApiError> refusedResearch(std::unique_ptr<platform::HttpReply> reply)
{
    const int status = reply->status();
    QString message;
    try {
        const QByteArray bytes = co_await reply->readAll(VelkApi::maxBodyBytes, VelkApi::bodyLimitMs);
        message = models::textValue(models::decodeJson(bytes), "error", QString());
    } catch (const HttpError&) {
    } catch (const models::JsonDecodeError&) {
    }
    co_return VelkApiError(message.isEmpty() ? QStringLiteral("Research is unavailable.") : message, status);
}

} // namespace

// --- WebSockets --------------------------------------------------------------

QCoro::Task<OpenSocket> VelkApi::openQuoteStream(QString instrument, QString symbol, bool executionOnly)
{
    const VelkSession& session = requireSession();
    if (!exactInstrument(instrument) || !matches(QStringLiteral("[-A-Za-z0-9._#]{2,40}"), symbol)) {
        throw VelkApiError(QStringLiteral("Select an exact broker symbol."), 0);
    }
    QueryItems query{{QStringLiteral("instrument"), instrument},
                     {QStringLiteral("symbol"), symbol},
                     {QStringLiteral("events"), QStringLiteral("1")}};
    if (executionOnly) {
        query.append({QStringLiteral("channel"), QStringLiteral("execution")});
    }
    if (!_accountId.isEmpty()) {
        query.append({QStringLiteral("accountId"), _accountId});
    }
    const QUrl url = _origin.socketUrl(QStringLiteral("/api/trading/stream"), encodedQuery(query));
    OpenSocket socket = co_await connectSocket(url, _origin.header(), session.header(), _timers, quoteSocketLimitMs);
    co_return socket;
}

QCoro::Task<OpenSocket> VelkApi::openChartPriceStream(QString instrument)
{
    const VelkSession& session = requireSession();
    if (!exactInstrument(instrument)) {
        throw VelkApiError(QStringLiteral("Choose a supported market."), 0);
    }
    const QUrl url
        = _origin.socketUrl(QStringLiteral("/api/market/stream"), encodedQuery({{QStringLiteral("instrument"), instrument}}));
    OpenSocket socket = co_await connectSocket(url, _origin.header(), session.header(), _timers, quoteSocketLimitMs);
    co_return socket;
}

QCoro::Task<OpenSocket> VelkApi::openChatStream(QString pathAndQuery)
{
    const VelkSession& session = requireSession();
    // The caller's text is read as an address on the origin and checked before
    // the cookie goes anywhere: it must not be able to name another host or port.
    QUrl url(_origin.header() + pathAndQuery, QUrl::StrictMode);
    const QString path = url.path();
    if (!url.isValid() || !_origin.sameOrigin(url) || !url.userInfo().isEmpty() || url.hasFragment()
        || (path != QLatin1String("/api/chat/socket") && path != QLatin1String("/api/chat/channel"))) {
        throw VelkApiError(QStringLiteral("Unsupported mobile request."), 0);
    }
    url.setScheme(_origin.secure() ? QStringLiteral("wss") : QStringLiteral("ws"));
    OpenSocket socket = co_await connectSocket(url, _origin.header(), session.header(), _timers, lateSocketLimitMs,
                                               chatMaxIncomingBytes);
    co_return socket;
}

QCoro::Task<OpenSocket> VelkApi::openOrderFlowStream()
{
    const VelkSession& session = requireSession();
    const QUrl url = _origin.socketUrl(QStringLiteral("/api/order-flow/stream"),
                                       encodedQuery({{QStringLiteral("instrument"), _orderFlowInstrument}}));
    try {
        OpenSocket socket = co_await connectSocket(url, _origin.header(), session.header(), _timers,
                                                   lateSocketLimitMs, orderFlowMaxIncomingBytes);
        co_return socket;
    } catch (const HttpError& error) {
        // The socket library names a refused upgrade's status only in its text.
        const int status = refusedUpgradeStatus(error);
        if (status == 401 || status == 403) {
            throw VelkApiError(QStringLiteral("Please sign in to Quenzar Velk."), status);
        }
        throw;
    }
}

// --- Research ------------------------------------------------------------------

QCoro::Task<Json> VelkApi::research(Json body, std::function<void(const Json&)> onProgress,
                                    QPointer<AbortTrigger> abort)
{
    const VelkSession& session = requireSession();
    platform::HttpRequest http;
    http.method = "POST";
    http.url = _origin.url(QStringLiteral("/api/mobile/research"));
    http.headers.append("Accept", "application/x-ndjson");
    http.headers.append("Content-Type", "application/json");
    http.headers.append("Origin", _origin.header().toUtf8());
    http.headers.append("Cookie", session.header().toLatin1());
    http.body = models::encodeJson(body);

    // Nothing below touches this client: the reply, the timers it runs on and
    // the caller's callback are all that the research needs.
    std::unique_ptr<platform::HttpReply> reply;
    std::optional<Json> report;
    std::exception_ptr transferFailure;
    try {
        reply = co_await sendAbortable(_client, std::move(http), headLimitMs, abort);
        if (abort) {
            QObject::connect(abort.data(), &AbortTrigger::aborted, reply.get(), [raw = reply.get()] { raw->abort(); });
            if (abort->isAborted()) {
                reply->abort();
            }
        }
        if (reply->status() == 200) {
            report = co_await readResearchStream(std::move(reply), std::move(onProgress));
        }
    } catch (const HttpError&) {
        transferFailure = std::current_exception();
    }
    if (transferFailure) {
        // An abort is the caller's own doing and stays what it is; every other
        // transfer failure (no head in time, a refused or dropped connection)
        // has no sentence of its own.
        if (abort && abort->isAborted()) {
            std::rethrow_exception(transferFailure);
        }
        throw VelkApiError(researchUnreachableMessage(), 0);
    }
    if (!report) {
        // Awaited before the throw: g++ 12 frees an exception thrown straight
        // from a co_await expression twice.
        VelkApiError refused = co_await refusedResearch(std::move(reply));
        throw refused;
    }
    co_return std::move(*report);
}

// --- Uploads -------------------------------------------------------------------

QCoro::Task<Json> VelkApi::uploadPart(QString path, QString uploadId, QString partName, QByteArray bytes)
{
    const VelkSession& session = requireSession();
    // Only the two media paths take parts: nothing else may receive raw bytes this way.
    if (path != QLatin1String("/api/quenzar-feed/media") && path != QLatin1String("/api/chat/media")) {
        throw VelkApiError(QStringLiteral("Unsupported mobile request."), 0);
    }
    platform::HttpRequest http;
    http.method = "PUT";
    http.url = _origin.url(path, encodedQuery({{QStringLiteral("upload"), uploadId}, {QStringLiteral("part"), partName}}));
    http.headers.append("Accept", "application/json");
    http.headers.append("Origin", _origin.header().toUtf8());
    http.headers.append("Cookie", session.header().toLatin1());
    http.headers.append("Content-Type", "application/octet-stream");
    http.body = std::move(bytes);
    std::shared_ptr<platform::HttpClient> client = _client;

    try {
        std::unique_ptr<platform::HttpReply> reply = co_await client->send(std::move(http), uploadHeadLimitMs);
        const int status = reply->status();
        const QByteArray body = co_await reply->readAll(maxBodyBytes, bodyLimitMs);
        Json answer = Json::object();
        if (QUtf8StringView(body).isValidUtf8()) {
            try {
                answer = models::object(models::decodeJson(body));
            } catch (const models::JsonDecodeError&) {
            }
        }
        if (status < 200 || status > 299) {
            throw VelkApiError(models::textValue(answer, "error", QStringLiteral("This attachment could not be sent.")),
                               status);
        }
        co_return answer;
    } catch (const VelkApiError&) {
        throw;
    } catch (const HttpError& error) {
        if (error.kind() == HttpError::Kind::timeout) {
            throw VelkApiError(QStringLiteral("The upload is taking too long. Check your connection."), 0);
        }
        throw VelkApiError(QStringLiteral("The upload was interrupted. Check your connection."), 0);
    } catch (...) {
        throw VelkApiError(QStringLiteral("The upload was interrupted. Check your connection."), 0);
    }
}

QCoro::Task<Json> VelkApi::uploadFeedPart(QString uploadId, QString partName, QByteArray bytes)
{
    Json reply = co_await uploadPart(QStringLiteral("/api/quenzar-feed/media"), std::move(uploadId),
                                     std::move(partName), std::move(bytes));
    co_return reply;
}

QCoro::Task<Json> VelkApi::uploadChatPart(QString uploadId, QString partName, QByteArray bytes)
{
    Json reply = co_await uploadPart(QStringLiteral("/api/chat/media"), std::move(uploadId), std::move(partName),
                                     std::move(bytes));
    co_return reply;
}

} // namespace velk::workspace

#include "velk_api_streams.moc"
