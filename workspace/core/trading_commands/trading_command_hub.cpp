/*
 * Keeps one command channel open for the current account and matches each command with its result.
 * A connection becomes usable only after a matching ready frame; from then on pings watch for
 * silence and grants are renewed before the lifetime runs out. Losing the channel fails all open
 * commands as uncertain and schedules a reconnect with growing waits. Epoch counters let timers,
 * slots and resumed coroutines recognise that the connection or lifetime they started with has
 * been replaced.
 */
#include "workspace/core/trading_commands/trading_command_hub.h"

#include "workspace/core/models/models.h"
#include "workspace/core/trading_commands/channel_support.h"
#include "workspace/core/trading_commands/command_errors.h"

#include <QCoroSignal>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace velk::trading {

// The settled outcome of one command, shared by the hub's pending table and
// the caller's task. It settles once; the task resumes through the event loop,
// never inside the hub's frame processing.
class CommandReply : public QObject {
    Q_OBJECT
public:
    bool done() const { return _done; }
    void complete(Json value)
    {
        if (_done) {
            return;
        }
        _done = true;
        _value = std::move(value);
        Q_EMIT settled();
    }
    void fail(std::exception_ptr error)
    {
        if (_done) {
            return;
        }
        _done = true;
        _error = std::move(error);
        Q_EMIT settled();
    }
    // Moves the value out, so it may be called only once, after the reply has settled. A failure
    // is rethrown in the caller's coroutine.
    Json take()
    {
        if (_error) {
            std::rethrow_exception(_error);
        }
        return std::move(_value);
    }

Q_SIGNALS:
    void settled();

private:
    bool _done = false;
    Json _value;
    std::exception_ptr _error;
};

namespace {

// The coroutine owns a share of the reply, which therefore outlives its entry in the pending
// table. The check matters when the send failed: that reply is settled before anyone awaits it.
QCoro::Task<Json> awaitReply(std::shared_ptr<CommandReply> reply)
{
    if (!reply->done()) {
        co_await qCoro(reply.get(), &CommandReply::settled);
    }
    co_return reply->take();
}

const std::string commandActions[] = {"preview", "submit", "quick", "position-confirm"};

bool isCommandAction(const Json& action)
{
    if (!action.is_string()) {
        return false;
    }
    const auto& text = action.get_ref<const std::string&>();
    return std::find(std::begin(commandActions), std::end(commandActions), text) != std::end(commandActions);
}

int resultStatus(const Json& frame)
{
    const std::optional<double> status = models::number(frame, "status");
    if (!status) {
        return CommandFailure::defaultStatus;
    }
    // Truncated before the range test: 422.9 gives 422, while 1e12 does not fit an int and gives
    // 503, as a missing status does.
    const double whole = std::trunc(*status);
    if (whole < double(std::numeric_limits<int>::min()) || whole > double(std::numeric_limits<int>::max())) {
        return CommandFailure::defaultStatus;
    }
    return int(whole);
}

void discard(std::unique_ptr<platform::Timer>& timer)
{
    if (!timer) {
        return;
    }
    timer->stop();
    // It may be the sender of the signal being handled right now.
    timer.release()->deleteLater();
}

} // namespace

// The full default build. The constructor also takes single functions from it for those a caller
// left empty.
CommandHubBuild CommandHubBuild::workspace()
{
    CommandHubBuild build;
    build.requestId = [] { return QUuid::createUuid().toString(QUuid::WithoutBraces); };
    build.keepsLastExecution = true;
    build.uncertain = [] { return std::make_exception_ptr(CommandUncertain()); };
    build.refused = [](const QString& message, int status) {
        return std::make_exception_ptr(CommandFailure(message, status));
    };
    return build;
}

TradingCommandHub::TradingCommandHub(Opener opener, CurrentAccount currentAccount, GrantFetcher fetchGrant,
                                     platform::AppLifecycle& lifecycle, platform::Clock& clock,
                                     platform::TimerFactory& timers, CommandHubBuild build, Jitter jitter,
                                     QObject* parent)
    : QObject(parent),
      _opener(std::move(opener)),
      _currentAccount(std::move(currentAccount)),
      _fetchGrant(std::move(fetchGrant)),
      _lifecycle(&lifecycle),
      _clock(clock),
      _timers(timers),
      _build(std::move(build)),
      _jitter(std::move(jitter))
{
    // Only empty functions are filled in; `keepsLastExecution` stays as the caller set it, since
    // false is a valid choice.
    const CommandHubBuild defaults = CommandHubBuild::workspace();
    if (!_build.requestId) {
        _build.requestId = defaults.requestId;
    }
    if (!_build.uncertain) {
        _build.uncertain = defaults.uncertain;
    }
    if (!_build.refused) {
        _build.refused = defaults.refused;
    }
    if (!_jitter) {
        _jitter = randomJitter();
    }

    _reconnectTimer = makeTimer(true);
    _pingTimer = makeTimer(false);
    _readyTimer = makeTimer(true);
    _renewTimer = makeTimer(true);
    _expiryTimer = makeTimer(true);
    connect(_reconnectTimer.get(), &platform::Timer::timeout, this, [this] { (void)open(); });
    connect(_pingTimer.get(), &platform::Timer::timeout, this, &TradingCommandHub::pingTick);
    // Covers a socket that opened but whose service did not send an acceptable ready frame in
    // time; it is dropped and tried again.
    connect(_readyTimer.get(), &platform::Timer::timeout, this, [this] {
        if (!_ready) {
            lost(_connectionEpoch);
        }
    });
    connect(_renewTimer.get(), &platform::Timer::timeout, this, [this] { (void)renew(); });
    connect(_expiryTimer.get(), &platform::Timer::timeout, this, [this] { lost(_connectionEpoch); });
    connect(&lifecycle, &platform::AppLifecycle::stateChanged, this, &TradingCommandHub::lifecycleChanged);
}

TradingCommandHub::~TradingCommandHub()
{
    dispose();
}

std::unique_ptr<platform::Timer> TradingCommandHub::makeTimer(bool singleShot)
{
    std::unique_ptr<platform::Timer> timer = _timers.createTimer();
    timer->setSingleShot(singleShot);
    return timer;
}

// Asks for the current account on every call, so an account switch blocks opening and sending at
// once, even before the hub is warmed for the new account.
bool TradingCommandHub::enabled() const
{
    if (_disposed || _accountId.isEmpty()) {
        return false;
    }
    return _currentAccount && _currentAccount() == _accountId;
}

void TradingCommandHub::warm(const QString& accountId, const QString& login, const QString& server)
{
    if (_disposed) {
        return;
    }
    // The same identity keeps a working channel. For a different one the old channel is stopped
    // before the fields change, so no open command or ready state carries over to the new account.
    if (accountId != _accountId || login != _login || server != _server) {
        stop();
        _accountId = accountId;
        _login = login;
        _server = server;
    }
    (void)open();
}

void TradingCommandHub::dispose()
{
    if (_disposed) {
        return;
    }
    // Set before stopping, so that `enabled` is already false and nothing called from here on can
    // open or schedule again.
    _disposed = true;
    if (_lifecycle) {
        disconnect(_lifecycle, nullptr, this, nullptr);
    }
    stop();
}

void TradingCommandHub::lifecycleChanged(platform::AppLifecycle::State state)
{
    if (_disposed) {
        return;
    }
    if (state == platform::AppLifecycle::State::resumed) {
        _paused = false;
        (void)open();
    } else {
        // Every state other than resumed closes the channel and fails open commands. The flag also
        // makes an open still in flight discard its connection when it returns.
        _paused = true;
        stop();
    }
}

QCoro::Task<void> TradingCommandHub::open()
{
    // At most one attempt runs at a time: `_opening` covers the wait for the opener, `_connection`
    // the time after it.
    if (!enabled() || _paused || _connection || _opening) {
        co_return;
    }
    _opening = true;
    const QString accountId = _accountId;
    const QPointer<TradingCommandHub> self(this);
    std::unique_ptr<CommandConnection> connection;
    bool failed = false;
    try {
        connection = co_await _opener(accountId);
    } catch (...) {
        failed = true;
    }
    // The hub may have been destroyed during the wait. Only locals may be used here, and the new
    // connection is closed rather than leaked.
    if (!self) {
        if (connection) {
            connection->close();
        }
        co_return;
    }
    if (!connection) {
        failed = true;
    }
    // Everything is checked again because the account, the pause state or the hub itself may have
    // changed during the wait. A connection opened for the earlier account is closed, and the
    // check at the end schedules an attempt for the present one.
    if (connection && !failed && enabled() && !_paused && _accountId == accountId && !_connection) {
        take(std::move(connection));
    } else if (connection) {
        connection->close();
        connection.release()->deleteLater();
    }
    if (failed) {
        schedule();
    }
    _opening = false;
    // Also reached when early frames lost the connection inside `take`. A reconnect already
    // scheduled there or above is left alone, because `schedule` returns while its timer runs.
    if (enabled() && !_paused && !_connection) {
        schedule();
    }
}

void TradingCommandHub::take(std::unique_ptr<CommandConnection> connection)
{
    _connection = std::move(connection);
    // Each connection gets a new number, which its slots carry along. A signal from a replaced
    // connection then no longer matches and is ignored.
    const quint64 epoch = ++_connectionEpoch;
    _sequence = 0;
    // Started before reading begins, because the ready frame may be among the early ones and has
    // to find the timer running in order to stop it.
    _readyTimer->start(readyLimitMs);
    CommandConnection* raw = _connection.get();
    connect(raw, &CommandConnection::textReceived, this, [this, epoch](const QString& text) { received(epoch, text); });
    // Binary frames are not part of the protocol; they are dropped unread.
    connect(raw, &CommandConnection::ended, this, [this, epoch] { lost(epoch); });
    // Frames the service sent before this point come now; they may already
    // lose the connection.
    raw->startReading();
}

void TradingCommandHub::schedule()
{
    if (!enabled() || _paused || _reconnectTimer->isActive()) {
        return;
    }
    // The old count sets the wait, so the first retry comes after about 1 s and the second after
    // about 2 s. Only a ready frame resets the count; a service that accepts sockets but never
    // gets ready is therefore still tried more and more slowly.
    const int n = _failures;
    _failures = std::min(_failures + 1, 1'000);
    _reconnectTimer->start(reconnectDelayMs(n, jitterBoundMs, _jitter));
}

void TradingCommandHub::lost(quint64 connectionEpoch)
{
    // After a stop there is no connection, so a second report of the same loss neither stops nor
    // schedules again.
    if (!_connection || connectionEpoch != _connectionEpoch) {
        return;
    }
    stop();
    schedule();
}

void TradingCommandHub::stop()
{
    // Clears all that belongs to one connection. The identity and the failure count stay, so a
    // reconnect can follow with the right wait.
    _ready = false;
    _generation.clear();
    _lastExecution.reset();
    _readyTimer->stop();
    _renewTimer->stop();
    _expiryTimer->stop();
    _pingTimer->stop();
    _reconnectTimer->stop();
    _silenceSince.reset();
    if (_connection) {
        // Taken out of the member before closing, so that calls made during the close already see
        // no connection.
        CommandConnection* connection = _connection.release();
        disconnect(connection, nullptr, this, nullptr);
        connection->close();
        // Stopping may run inside one of the connection's own signals.
        connection->deleteLater();
    }
    // Swapped into a local first, so the loop does not depend on the member table while replies
    // are being failed. The commands were handed to the socket, so their outcome is unknown rather
    // than refused.
    std::map<QString, Pending> pending;
    pending.swap(_pending);
    for (auto& [id, command] : pending) {
        discard(command.timer);
        command.reply->fail(_build.uncertain());
    }
}

void TradingCommandHub::received(quint64 connectionEpoch, const QString& text)
{
    // Counted in UTF-16 units and checked before any decoding.
    if (!_connection || connectionEpoch != _connectionEpoch || text.size() > maxFrameChars) {
        return;
    }
    // A frame that does not decode or does not fit is dropped without a trace;
    // nothing may leave this slot as an exception.
    try {
        handle(connectionEpoch, models::object(models::decodeJson(text.toUtf8())));
    } catch (...) {
    }
}

void TradingCommandHub::handle(quint64 connectionEpoch, const Json& frame)
{
    const Json& type = models::field(frame, "type");
    if (!type.is_string()) {
        return;
    }
    const auto& kind = type.get_ref<const std::string&>();
    if (kind == "command-ready") {
        acceptReady(connectionEpoch, frame);
    } else if (kind == "command-renewed") {
        // A frame for another generation is ignored rather than treated as a loss. Only ready,
        // renewed and pong frames reset the silence clock; executions and results do not.
        if (_ready && models::sameJson(models::field(frame, "generation"), models::jsonText(_generation))) {
            if (!armLifetime(frame)) {
                lost(connectionEpoch);
                return;
            }
            _silenceSince = _clock.elapsedMillis();
        }
    } else if (kind == "command-pong") {
        if (_ready && models::sameJson(models::field(frame, "generation"), models::jsonText(_generation))) {
            _silenceSince = _clock.elapsedMillis();
        }
    } else if (kind == "execution") {
        acceptExecution(frame);
    } else if (kind == "command-result") {
        settle(frame);
    }
}

void TradingCommandHub::acceptReady(quint64 connectionEpoch, const Json& frame)
{
    const Json& generation = models::field(frame, "generation");
    const bool matches = models::sameJson(models::field(frame, "login"), models::jsonText(_login))
        && models::sameJson(models::field(frame, "server"), models::jsonText(_server)) && generation.is_string();
    // The lifetime is armed only for a frame that matches the identity. A wrong login or server,
    // or an unusable lifetime, drops the connection, since no command may go out on it.
    if (!matches || !armLifetime(frame)) {
        lost(connectionEpoch);
        return;
    }
    _generation = models::qText(generation.get_ref<const std::string&>());
    _readyTimer->stop();
    _silenceSince = _clock.elapsedMillis();
    _ready = true;
    _failures = 0;
    _pingTimer->start(pingIntervalMs);
}

bool TradingCommandHub::armLifetime(const Json& frame)
{
    const std::optional<double> expiresAt = models::number(frame, "expiresAt");
    const std::optional<double> serverTime = models::number(frame, "serverTime");
    if (!expiresAt || !serverTime) {
        return false;
    }
    // The lifetime is the difference of two service times, so an incorrect local clock does not
    // matter: expiresAt 1,060,000 and serverTime 1,000,000 give 60,000 ms.
    const double lifetime = std::trunc(*expiresAt - *serverTime);
    // Written as a negation so that NaN is refused too. A difference of 0.9 has been cut to 0 and
    // also fails.
    if (!(lifetime >= 1 && lifetime <= double(maxLifetimeMs))) {
        return false;
    }
    const auto ms = qint64(lifetime);
    _expiryTimer->stop();
    // Tells a renewal still in flight that a new lifetime has begun, so it leaves the renew timer
    // alone.
    ++_lifetimeEpoch;
    _expiryTimer->start(ms);
    _renewTimer->start(std::max(ms - renewLeadMs, renewFloorMs));
    return true;
}

bool TradingCommandHub::sameIdentity(const Json& frame) const
{
    return models::sameJson(models::field(frame, "login"), models::jsonText(_login))
        && models::sameJson(models::field(frame, "server"), models::jsonText(_server))
        && models::sameJson(models::field(frame, "generation"), models::jsonText(_generation));
}

void TradingCommandHub::acceptExecution(const Json& frame)
{
    if (!_ready || !sameIdentity(frame)) {
        return;
    }
    const Json& sequence = models::field(frame, "sequence");
    const std::optional<qint64> number = wholeNumber(sequence);
    // Numbers must rise but may skip. After 7, another 7 or a 5 is dropped without an
    // acknowledgement, while 9 is taken.
    if (!number || *number <= _sequence) {
        return;
    }
    // Checked before the number is stored, so a malformed frame does not use up its sequence.
    if (!models::field(models::field(frame, "execution"), "history").is_array()) {
        return;
    }
    _sequence = *number;
    // A failed acknowledgement is not retried: the socket is going and its end
    // will lose the channel.
    _connection->sendText(QString::fromUtf8(models::encodeJson(Json{{"type", "ack"}, {"sequence", sequence}})));
    if (_build.keepsLastExecution) {
        _lastExecution = frame;
    }
    // Listeners run now and may stop or dispose the hub; nothing follows.
    Q_EMIT execution(frame);
}

void TradingCommandHub::settle(const Json& frame)
{
    const Json& requestId = models::field(frame, "requestId");
    if (!requestId.is_string()) {
        return;
    }
    // A result for a command that has expired or was failed by a stop finds no entry and is
    // dropped.
    const auto found = _pending.find(models::qText(requestId.get_ref<const std::string&>()));
    if (found == _pending.end()) {
        return;
    }
    // Taken out of the table before the reply settles, so a repeated result cannot settle it again
    // and the id is free.
    Pending command = std::move(found->second);
    _pending.erase(found);
    discard(command.timer);
    if (models::isTrue(frame, "ok")) {
        command.reply->complete(Json{{"order", models::field(frame, "value")}, {"_timing", models::field(frame, "_timing")}});
        return;
    }
    const QString message = models::textValue(frame, "error", CommandFailure::defaultMessage());
    command.reply->fail(_build.refused(message, resultStatus(frame)));
}

void TradingCommandHub::pingTick()
{
    if (!_connection || !_silenceSince) {
        return;
    }
    const quint64 epoch = _connectionEpoch;
    // Silence is tested first; past the limit no further ping is sent. A ping that cannot go out
    // counts as a loss as well.
    if (_clock.elapsedMillis() - *_silenceSince > silenceLimitMs
        || !_connection->sendText(QStringLiteral(R"({"type":"ping"})"))) {
        lost(epoch);
    }
}

QCoro::Task<void> TradingCommandHub::renew()
{
    const QPointer<TradingCommandHub> self(this);
    // Remembered before the fetch, to tell afterwards whether the connection, account or lifetime
    // has changed in the meantime.
    const quint64 lifetimeEpoch = _lifetimeEpoch;
    const quint64 connectionEpoch = _connectionEpoch;
    const QString accountId = _accountId;
    // g++ 12 destroys the captures of a lambda written inside a co_await
    // expression twice, so the fetch and its task are named locals.
    std::function<QCoro::Task<QString>()> fetchOnce = [fetch = _fetchGrant, accountId]() -> QCoro::Task<QString> {
        if (!fetch) {
            throw std::runtime_error("no grant fetcher");
        }
        return fetch(accountId);
    };
    auto fetching = fetchGrantWithin(std::move(fetchOnce), _timers, grantLimitMs);
    const std::optional<QString> grant = co_await std::move(fetching);
    if (!self) {
        co_return;
    }
    const auto stillCurrent = [&] {
        return enabled() && _ready && _connection && _connectionEpoch == connectionEpoch && _accountId == accountId;
    };
    if (grant && stillCurrent()) {
        // A renewal that does not go out is retried below like a failed fetch.
        _connection->sendText(
            QString::fromUtf8(models::encodeJson(Json{{"type", "renew"}, {"grant", models::jsonText(*grant)}})));
    }
    // Asked again because sending may have lost the channel. The retry is armed even after a
    // successful send: a renewed frame restarts this same timer with the new lifetime, and without
    // one the renewal is tried again.
    if (stillCurrent() && _lifetimeEpoch == lifetimeEpoch) {
        _renewTimer->start(renewRetryMs);
    }
}

// An empty result means that nothing was sent. Once a task is returned, the outcome comes through
// it, including a failed send, which is reported as uncertain.
std::optional<QCoro::Task<Json>> TradingCommandHub::send(const Json& request)
{
    if (!enabled() || !_ready || !_connection || !request.is_object()) {
        return std::nullopt;
    }
    if (!isCommandAction(models::field(request, "action"))) {
        return std::nullopt;
    }
    const Json& login = models::field(request, "login");
    // A request without a login takes the hub's login and server, and a server it names is
    // overwritten below. One with a login must match both, so a command meant for another account
    // is not redirected.
    if (!login.is_null()
        && (!models::sameJson(login, models::jsonText(_login))
            || !models::sameJson(models::field(request, "server"), models::jsonText(_server)))) {
        return std::nullopt;
    }
    const QString requestId = _build.requestId();
    // A repeated id would orphan the open command; nothing was sent yet, so
    // the caller can still take the HTTPS road.
    if (requestId.isEmpty() || _pending.count(requestId) > 0) {
        return std::nullopt;
    }

    auto reply = std::make_shared<CommandReply>();
    // Entered before sending, so that a result or a stop arriving during the send already finds
    // the command.
    Pending& command = _pending[requestId];
    command.reply = reply;
    command.timer = makeTimer(true);
    connect(command.timer.get(), &platform::Timer::timeout, this, [this, requestId] { expire(requestId); });
    command.timer->start(resultLimitMs);

    Json copy = request;
    copy["login"] = models::jsonText(_login);
    copy["server"] = models::jsonText(_server);
    const Json frame{{"type", "command"}, {"requestId", models::jsonText(requestId)}, {"request", std::move(copy)}};
    if (!_connection->sendText(QString::fromUtf8(models::encodeJson(frame)))) {
        // Looked up again because a stop during the send may have emptied the table, which would
        // leave `command` dangling. In that case the reply has already failed and the second
        // failure below has no effect.
        const auto found = _pending.find(requestId);
        if (found != _pending.end()) {
            discard(found->second.timer);
            _pending.erase(found);
        }
        reply->fail(_build.uncertain());
    }
    return awaitReply(std::move(reply));
}

// Only this command fails; the channel and the other commands carry on.
void TradingCommandHub::expire(const QString& requestId)
{
    const auto found = _pending.find(requestId);
    if (found == _pending.end()) {
        return;
    }
    Pending command = std::move(found->second);
    _pending.erase(found);
    discard(command.timer);
    command.reply->fail(_build.uncertain());
}

} // namespace velk::trading

#include "trading_command_hub.moc"

#include "moc_trading_command_hub.cpp"
