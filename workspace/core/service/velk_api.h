#pragma once

#include "workspace/core/models/json.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/http_client.h"
#include "workspace/core/platform/lifecycle.h"
#include "workspace/core/platform/service_origin.h"
#include "workspace/core/service/service_io.h"
#include "workspace/core/service/session_vault.h"
#include "workspace/core/service/velk_api_error.h"
#include "workspace/core/service/velk_session.h"
#include "workspace/core/trading_commands/native_command_connection.h"
#include "workspace/core/trading_commands/trading_command_hub.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QWebSocket;

namespace velk::workspace {

// The query of a request: keys and values as plain text (they are encoded when
// the address is built).
using Query = QMap<QString, QString>;

// Completes a research request early: the owner of the research screen calls
// abort() when the member cancels.
class AbortTrigger : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool isAborted() const { return _aborted; }
    void abort();

Q_SIGNALS:
    void aborted();

private:
    bool _aborted = false;
};

// An open WebSocket of the service, handed to the pipe that reads it, with the
// frames that arrived together with the handshake, before the pipe could listen.
struct OpenSocket {
    std::unique_ptr<QWebSocket> socket;
    // In arrival order: text frames as QString, binary frames as QByteArray.
    QList<std::variant<QString, QByteArray>> early;
};

// The identifier under which the service publishes the order-flow stream of
// its one order-flow instrument, spot gold; shared with the service. The
// order-flow controller tests every message against it.
inline const QString defaultOrderFlowInstrument = QStringLiteral("of_7e3140c9");

// Construction settings beyond the client and the session vault.
struct VelkApiOptions {
    // Pending trading commands; supplied by the code that builds the client.
    std::shared_ptr<SessionVault> tradingVault;
    // Whether risky actions are allowed now; none or no callback counts as allowed.
    std::function<std::optional<bool>()> actionAllowed;
    platform::ServiceOrigin origin = platform::ServiceOrigin::build();
    // Observed by the trading command channel; the client keeps its own
    // (always resumed) when none is given. Must outlive the client.
    platform::AppLifecycle* lifecycle = nullptr;
    QString orderFlowInstrument = defaultOrderFlowInstrument;
};

// The workspace's client of the hosted service. One instance belongs to one
// workspace store, and so to one member and one selected trading account.
// Every operation fails with VelkApiError unless stated otherwise. All calls
// come from the UI thread.
class VelkApi : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 headLimitMs = 25'000;
    static constexpr qint64 slowHeadLimitMs = 60'000;
    static constexpr qint64 bodyLimitMs = 25'000;
    static constexpr qint64 maxBodyBytes = 4'000'000;
    static constexpr qint64 workerDecodeBytes = 400'000;
    static constexpr qint64 quoteSocketLimitMs = 10'000;
    static constexpr qint64 lateSocketLimitMs = 12'000;
    // A socket that missed its limit is given this much longer to connect (and be closed).
    static constexpr qint64 lateSocketGraceMs = 60'000;
    static constexpr qint64 researchIdleLimitMs = 360'000;
    static constexpr qsizetype maxResearchChars = 16'000'000;
    static constexpr qint64 uploadHeadLimitMs = 120'000;
    // The largest order-flow message and frame the socket buffers. A frame
    // may hold 2,000,000 characters, and UTF-8 text longer than this always
    // holds more; the library refuses anything larger (close code 1009)
    // before it is all in memory.
    static constexpr qint64 orderFlowMaxIncomingBytes = 6'000'000;
    // The same bound for a chat socket, whose frames the chat reads up to
    // 400,000 characters: four UTF-8 bytes a character at most.
    static constexpr qint64 chatMaxIncomingBytes = 1'600'000;

    // `client` sends every request (the checking gateway of the hosted
    // workspace, the plain HTTP client, or the sample's blocked client); `vault`
    // keeps the encoded session after a cookie renewal. `clock` and `timers`
    // must outlive the client and every operation started on it.
    VelkApi(std::shared_ptr<platform::HttpClient> client, std::shared_ptr<SessionVault> vault,
            platform::Clock& clock, platform::TimerFactory& timers, VelkApiOptions options = {},
            QObject* parent = nullptr);
    ~VelkApi() override;

    // --- Requests -----------------------------------------------------------

    // The one place where requests are made. Refused before sending: a method
    // and path outside the allow-list, a missing or invalid session (except
    // sign-in requests), and risky bodies that fail their check. Gives the
    // reply's JSON object.
    QCoro::Task<Json> request(QString method, QString path, std::optional<Json> body = std::nullopt,
                              Query query = {}, std::optional<QString> challenge = std::nullopt);
    // A read. Equal reads in flight (same write generation, cookie, account,
    // path and query) are sent once and all callers get the same outcome.
    QCoro::Task<Json> get(QString path, Query query = {});
    QCoro::Task<Json> post(QString path, Json body);
    QCoro::Task<Json> put(Json body, Query query = {});
    QCoro::Task<Json> patch(QString path, Json body);
    // Sign-in, sign-up and the other sign-in requests; sign-in and sign-up first
    // drop the session and wait until the vault has forgotten it.
    QCoro::Task<Json> authenticate(QString path, Json body, std::optional<QString> challenge);

    // Ends the client: requests made afterwards fail as interrupted.
    void close();

    // False only while the application is detached: the desktop keeps reading
    // in the background.
    static bool workspaceReadsAllowed(platform::AppLifecycle::State state);

    // --- State --------------------------------------------------------------

    const std::optional<VelkSession>& session() const { return _session; }
    void setSession(std::optional<VelkSession> session);
    QString accountId() const { return _accountId; }
    // A different account bumps the write generation, resets the trading
    // command channel and forgets the trading refusal before it is stored.
    void setAccountId(const QString& accountId);
    bool actionsAllowed() const;
    quint64 writeGeneration() const { return _writeGeneration; }
    // Run after each successful write that changes the member's data.
    void setOnWrite(std::function<void()> onWrite) { _onWrite = std::move(onWrite); }
    std::optional<QString> pushDeviceId() const { return _pushDeviceId; }
    void setPushDeviceId(std::optional<QString> id) { _pushDeviceId = std::move(id); }
    const std::shared_ptr<SessionVault>& vault() const { return _vault; }
    const std::shared_ptr<SessionVault>& tradingVault() const { return _tradingVault; }
    const platform::ServiceOrigin& origin() const { return _origin; }
    // The timers every delayed step of this client uses, and the lifecycle it
    // observes (its own, always resumed, when none was given). Both outlive it.
    platform::TimerFactory& timers() const { return _timers; }
    // The device clock this client reads; it outlives the client.
    platform::Clock& clock() const { return _clock; }
    platform::AppLifecycle& lifecycle() const { return *_lifecycle; }
    int readsInFlight() const { return int(_inFlightReads.size()); }

    // --- Trading -------------------------------------------------------------

    static constexpr qint64 tradingRefusalMemoryMs = 60'000;
    static constexpr qint64 commandDeadlineMs = 12'000;
    static constexpr qint64 commandOpenLimitMs = 10'000;

    // Forgets the remembered refusal of the trading read.
    void forgetTradingRefusal();
    // Disposes the trading command channel, if any, and forgets it.
    void resetCommandChannel();
    // Learns from a trading reply (or execution event) of `accountId` (the
    // selected account when empty): service clock offset, trading generation,
    // the life of the command channel, and the settlement of a pending command.
    void observeTradingExecution(const Json& reply, const QString& accountId = {});
    // The trading command socket of the selected account, for the command hub.
    // "Sign in to the selected account." (401) without a valid session or for
    // another account; trading::CommandChannelError when the socket fails or is
    // not open within 10 s.
    QCoro::Task<std::unique_ptr<trading::NativeCommandConnection>> openCommands(QString accountId);
    // The command channel of the selected account, or none.
    trading::TradingCommandHub* commandHub() const { return _commandHub.get(); }
    qint64 serverOffsetMs() const { return _serverOffsetMs; }
    QString tradingGeneration(const QString& accountId) const { return _tradingGenerations.value(accountId); }
    // The commands whose outcome is not known yet, by account (as loaded so far).
    const QMap<QString, Json>& pendingTrades() const { return _pendingTrades; }

    // --- Streams, research and uploads --------------------------------------

    // Quotes and executions of one broker symbol. Throws VelkApiError for a bad
    // instrument or symbol; platform::HttpError when the socket fails or is not
    // open within 10 s.
    QCoro::Task<OpenSocket> openQuoteStream(QString instrument, QString symbol, bool executionOnly = false);
    QCoro::Task<OpenSocket> openChartPriceStream(QString instrument);
    // `pathAndQuery` is relative to the origin: "/api/chat/socket?…" or "/api/chat/channel?…".
    QCoro::Task<OpenSocket> openChatStream(QString pathAndQuery);
    // The gold order-flow stream. Without a valid session, and when the
    // service refuses the upgrade with 401 or 403, VelkApiError with that
    // status; platform::HttpError when the socket fails otherwise or is not
    // open within 12 s.
    QCoro::Task<OpenSocket> openOrderFlowStream();

    // Runs server research: streamed JSON lines of progress, error and result
    // events; `onProgress` gets each progress event. Gives the last result's
    // report. A line that is not a JSON object fails with FormatError; an
    // abort fails with platform::HttpError; a time-out before the head or a
    // failed or dropped connection with `researchUnreachableMessage` (status 0).
    QCoro::Task<Json> research(Json body, std::function<void(const Json&)> onProgress,
                               QPointer<AbortTrigger> abort = {});
    static QString researchUnreachableMessage()
    {
        return QStringLiteral("Research could not reach Velk. Check your connection and try again.");
    }

    // One part of a chunked media upload ("1", "2", … or "thumb") to one of the
    // two media paths; gives the reply's object (its "etag").
    QCoro::Task<Json> uploadPart(QString path, QString uploadId, QString partName, QByteArray bytes);
    QCoro::Task<Json> uploadFeedPart(QString uploadId, QString partName, QByteArray bytes);
    QCoro::Task<Json> uploadChatPart(QString uploadId, QString partName, QByteArray bytes);

Q_SIGNALS:
    // The execution frames of the present command channel (none without one).
    void commandEvents(const velk::Json& frame);

private:
    struct SharedRead;
    struct TradingRefusal {
        qint64 at = 0;
        VelkApiError error = VelkApiError(QString());
        QString key;
    };
    struct PendingLoad;

    QCoro::Task<Json> readTrading(Query query);
    QCoro::Task<Json> postTrading(Json body);
    static QCoro::Task<void> runSharedRead(QPointer<VelkApi> self, QString key, std::shared_ptr<SharedRead> shared,
                                           QString path, Query query);
    static QCoro::Task<Json> awaitSharedRead(std::shared_ptr<SharedRead> shared);
    QString readKey(const QString& path, const Query& query) const;
    // The session when it exists and is valid, else "Please sign in to Quenzar Velk." (401).
    const VelkSession& requireSession() const;
    QCoro::Task<OpenSocket> openSocket(QUrl url, qint64 limitMs);
    QCoro::Task<void> loadPendingTrading();
    static QCoro::Task<void> readPendingTrading(QPointer<VelkApi> self, std::shared_ptr<PendingLoad> load);
    QCoro::Task<void> savePendingTrading();
    static QCoro::Task<void> writeAfter(std::shared_ptr<Completion> previous, std::shared_ptr<Completion> done,
                                        std::shared_ptr<SessionVault> vault, QString text,
                                        std::shared_ptr<std::exception_ptr> failure);
    void clearPendingTrade(const QString& accountId);
    QCoro::Task<std::unique_ptr<trading::CommandConnection>> openCommandConnection(QString accountId);
    QCoro::Task<QString> renewCommandGrant(QString accountId);

    std::shared_ptr<platform::HttpClient> _client;
    std::shared_ptr<SessionVault> _vault;
    std::shared_ptr<SessionVault> _tradingVault;
    platform::Clock& _clock;
    platform::TimerFactory& _timers;
    std::function<std::optional<bool>()> _actionAllowed;
    platform::ServiceOrigin _origin;
    QString _orderFlowInstrument;

    std::optional<VelkSession> _session;
    // Moves whenever the session is replaced, so that a request can tell
    // whether the session it started with is still the current one.
    quint64 _sessionSerial = 0;
    QString _accountId;
    std::function<void()> _onWrite;
    std::optional<QString> _pushDeviceId;
    quint64 _writeGeneration = 0;
    QHash<QString, std::shared_ptr<SharedRead>> _inFlightReads;

    std::unique_ptr<platform::AppLifecycle> _ownLifecycle;
    platform::AppLifecycle* _lifecycle = nullptr;
    std::optional<TradingRefusal> _tradingRefusal;
    QHash<QString, QString> _tradingGenerations;
    std::unique_ptr<trading::TradingCommandHub> _commandHub;
    QMap<QString, Json> _pendingTrades;
    bool _pendingLoaded = false;
    std::shared_ptr<PendingLoad> _pendingLoad;
    std::shared_ptr<Completion> _pendingSave;
    qint64 _serverOffsetMs = 0;
};

} // namespace velk::workspace
