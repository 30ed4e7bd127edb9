/*
 * Keeps one order-flow WebSocket running and turns its frames into the bar series, the held
 * message and the figures derived from them. start() restores the settings and calls connect(),
 * which hands an opened socket to _adopt(); from there frames pass through _frame(), acceptText()
 * and accept() to the handler of their protocol, and _accepted() acknowledges them and emits
 * changed(). Lost connections come back through _retryLater(), while an ended session leads to
 * _stop(), after which connect() refuses to run. Setting changes go through markChanged(), which
 * delays both the view request and the save. The series and the message must advance together, and
 * dispose() ends the work and saves the layout.
 */
#include "workspace/core/order_flow/controller.h"

#include "workspace/core/models/models.h"
#include "workspace/core/order_flow/coercions.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/platform/signal_wait.h"
#include "workspace/core/service/service_io.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/service/velk_api_error.h"

#include <QWebSocket>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <map>

namespace velk::order_flow {

namespace {

using workspace::OpenSocket;
using workspace::VelkApi;
using workspace::VelkApiError;

// Returns a reference to the argument when it is an object, so a temporary object must not be
// passed in. A temporary null is fine, because the shared empty object is returned for it.
const Json& objectOrEmpty(const Json& value)
{
    static const Json empty = Json::object();
    return value.is_object() ? value : empty;
}

QString typeOf(const Json& envelope)
{
    const Json& type = models::field(envelope, "type");
    return type.is_string() ? models::qText(type.get_ref<const std::string&>()) : QString();
}

// n rounded up to a multiple of `step`.
qint64 roundedUp(qint64 n, qint64 step)
{
    // Integer division cuts toward zero, which already is rounding up for negative numbers: -30
    // with step 20 gives -20.
    if (n <= 0) {
        return flowMul(n / step, step);
    }
    // 47 with step 20 gives 2 whole steps plus 1, so 60, while 40 stays 40. The step must not be
    // 0. The saturating helpers keep huge requests from overflowing.
    return flowMul(flowAdd(n / step, n % step != 0 ? 1 : 0), step);
}

// The socket leaves the controller: it closes on its own and is deleted when
// it ends, or after a grace period when its peer never answers the close.
void retire(std::unique_ptr<QWebSocket> owned, platform::TimerFactory& timers, QObject* listener, int code = 1000)
{
    // From here the socket is owned by its own deleteLater() calls. The listener is disconnected
    // before the close, so closing a retired socket cannot come back into _closed().
    QWebSocket* socket = owned.release();
    QObject::disconnect(socket, nullptr, listener, nullptr);
    // A socket that is already down will not emit disconnected again, so it is deleted directly.
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        socket->deleteLater();
        return;
    }
    QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    // The timer is created for the socket and released to it. The socket is also the context of
    // the connection, so the timeout cannot run on a deleted socket.
    platform::Timer* grace = timers.createTimer(socket).release();
    grace->setSingleShot(true);
    QObject::connect(grace, &platform::Timer::timeout, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    grace->start(OrderFlowController::closeGraceMs);
    socket->close(QWebSocketProtocol::CloseCode(code));
}

QCoro::Task<OpenSocket> openMemberStream(QPointer<VelkApi> api)
{
    // A client that is gone is reported as status 401, which connect() takes as the end of the
    // session rather than as a reason to retry.
    if (!api) {
        throw VelkApiError(QStringLiteral("Please sign in to Quenzar Velk."), 401);
    }
    OpenSocket opened = co_await api->openOrderFlowStream();
    co_return opened;
}

// A failure of the stored layout that may pass (a file error, a failed
// pending write) rather than a layout that cannot be read at all.
bool passingFailure(const std::exception_ptr& failure)
{
    // An exception_ptr does not reveal its type, so it is thrown again here just to be sorted by
    // the catch clauses.
    try {
        std::rethrow_exception(failure);
    } catch (const VelkApiError&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

void FlowViewportHolder::setValue(std::optional<FlowViewport> value)
{
    // An equal value emits nothing, so a listener that writes the same viewport back does not
    // start a loop.
    if (value == _value) {
        return;
    }
    _value = std::move(value);
    Q_EMIT changed();
}

// The clock and the timer factory are passed by reference and not owned. connect() may still use
// the factory after the controller is gone, so it has to outlive the controller. The large-bubble
// limit starts at infinity, which no finite size reaches, until _updateLargeBubble() sets it.
OrderFlowController::OrderFlowController(StreamOpener openStream, std::shared_ptr<FlowPreferences> preferences,
                                         SessionCheck sessionCurrent, platform::Clock& clock,
                                         platform::TimerFactory& timers, QObject* parent)
    : QObject(parent),
      _openStream(std::move(openStream)),
      _preferences(std::move(preferences)),
      _sessionCurrent(std::move(sessionCurrent)),
      _clock(clock),
      _timers(timers),
      _viewport(new FlowViewportHolder(this)),
      _largeBubble(std::numeric_limits<double>::infinity())
{
    const auto oneShot = [this](std::unique_ptr<platform::Timer>& timer, auto run) {
        timer = _timers.createTimer(this);
        timer->setSingleShot(true);
        QObject::connect(timer.get(), &platform::Timer::timeout, this, run);
    };
    // The returned task is dropped and the coroutine carries on by itself, which is why connect()
    // checks through a QPointer whether the controller still exists after it has waited.
    oneShot(_retryTimer, [this] { connect(); });
    oneShot(_viewTimer, [this] { _sendView(); });
    oneShot(_saveTimer, [this] { _saveLater(); });
    _tickTimer = _timers.createTimer(this);
    _tickTimer->setSingleShot(false);
    QObject::connect(_tickTimer.get(), &platform::Timer::timeout, this, [this] { _tick(); });
}

// Covers a controller destroyed without dispose(): the socket is closed properly, but the layout
// is not saved here.
OrderFlowController::~OrderFlowController()
{
    if (_socket) {
        retire(std::move(_socket), _timers, this);
    }
}

std::unique_ptr<OrderFlowController> OrderFlowController::member(VelkApi& api, QString owner,
                                                                 std::function<QString()> applicationSupport,
                                                                 QObject* parent)
{
    // The session is remembered as it was at creation. If the client later holds a different one,
    // even a valid one, the check below fails and the controller stops. Without a session at
    // creation the check cannot succeed.
    const std::optional<QString> remembered
        = api.session() ? std::optional<QString>(api.session()->value()) : std::nullopt;
    QPointer<VelkApi> client(&api);
    auto sessionCurrent = [client, remembered] {
        if (!client || !remembered || !client->session()) {
            return false;
        }
        const workspace::VelkSession& session = *client->session();
        return session.value() == *remembered && session.valid(client->clock());
    };
    return std::make_unique<OrderFlowController>(
        [client] { return openMemberStream(client); },
        std::make_shared<FileFlowPreferences>(std::move(owner), std::move(applicationSupport)), sessionCurrent,
        api.clock(), api.timers(), parent);
}

// The new controller shares the way to open a stream and the session check, but has its own
// socket, series and settings, and keeps its layout in the preferences given here.
std::unique_ptr<OrderFlowController> OrderFlowController::sibling(std::shared_ptr<FlowPreferences> preferences,
                                                                  QObject* parent) const
{
    return std::make_unique<OrderFlowController>(_openStream, std::move(preferences), _sessionCurrent, _clock,
                                                 _timers, parent);
}

// --- Start, tick and connection ---------------------------------------------

QCoro::Task<void> OrderFlowController::start()
{
    // The controller can be deleted during any co_await, so members are touched again only after
    // this pointer has been checked. The local copy of the preferences keeps the store alive
    // during the read.
    QPointer<OrderFlowController> self(this);
    std::shared_ptr<FlowPreferences> preferences = _preferences;
    std::optional<Json> stored;
    try {
        Json read = co_await preferences->read();
        stored = std::move(read);
    } catch (...) {
        if (!self) {
            co_return;
        }
        _notice = restoreNotice;
        // A file error may pass, so the stored layout is protected from being overwritten by
        // dispose(). Any other failure leaves the layout open to replacement.
        _keepStoredLayout = passingFailure(std::current_exception());
    }
    if (!self) {
        co_return;
    }
    if (stored) {
        try {
            // A layout that was read but cannot be restored brings up the notice; the start still
            // goes on.
            settings.restore(*stored);
        } catch (...) {
            _notice = restoreNotice;
        }
    }
    // dispose() may have run during the read, and starting the timer then would bring a closed
    // controller back to work.
    if (_disposed) {
        co_return;
    }
    // The tick starts before the connection, so the session is watched while the opening is still
    // pending.
    _tickTimer->start(tickMs);
    co_await connect();
}

// Notifies on each tick even without a new frame, because dataState() depends on elapsed time and
// can turn from live to stale during silence. Exceptions are caught here since they must not leave
// a Qt slot.
void OrderFlowController::_tick()
{
    try {
        if (!_disposed && !_stopped && !_sessionCurrent()) {
            _stop();
        }
        checkQuiet();
    } catch (...) {
    }
    _notify();
}

QCoro::Task<void> OrderFlowController::connect()
{
    // Start, the retry timer and other callers may overlap; _connecting lets one attempt run at a
    // time.
    if (_disposed || _stopped || _connecting) {
        co_return;
    }
    _connecting = true;
    // With a message still held there is something to show, so the state says reconnecting rather
    // than loading.
    _state = _message ? QStringLiteral("reconnecting") : QStringLiteral("loading");
    _notify();
    _retryTimer->stop();
    _dropSocket();

    QPointer<OrderFlowController> self(this);
    platform::TimerFactory& timers = _timers;
    std::optional<OpenSocket> opened;
    std::exception_ptr failure;
    try {
        OpenSocket socket = co_await _openStream();
        opened.emplace(std::move(socket));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        // The controller is gone but the socket did open. It is retired with the factory reference
        // taken before the wait, since members can no longer be read.
        if (opened && opened->socket) {
            retire(std::move(opened->socket), timers, nullptr, closeSessionEnded);
        }
        co_return;
    }
    if (failure) {
        bool stop = false;
        try {
            // The session is asked first: once it has ended, a failure of any kind stops the
            // controller. With a current session only the statuses 401 and 403 do, and the rest
            // are retried.
            stop = !_sessionCurrent();
            std::rethrow_exception(failure);
        } catch (const VelkApiError& error) {
            stop = stop || error.status() == 401 || error.status() == 403;
        } catch (...) {
        }
        if (stop) {
            _stop();
        } else {
            _state = QStringLiteral("reconnecting");
            _notice = reconnectingNotice;
            _retryLater();
        }
        // Cleared on each way out where the controller still exists, or the next connect() would
        // return at once.
        _connecting = false;
        if (!_disposed) {
            _notify();
        }
        co_return;
    }
    if (_disposed || !_sessionCurrent()) {
        // Given up at once: the session this socket was opened with has ended.
        std::unique_ptr<QWebSocket> socket = std::move(opened->socket);
        // The timer belongs to this coroutine and not to the controller, because the controller
        // may be deleted while the close is awaited.
        std::unique_ptr<platform::Timer> deadline = timers.createTimer();
        deadline->setSingleShot(true);
        deadline->start(closeGraceMs);
        socket->close(QWebSocketProtocol::CloseCode(closeSessionEnded));
        // If close() has already finished, the disconnected signal is in the past and waiting for
        // it would last until the deadline.
        if (socket->state() != QAbstractSocket::UnconnectedState) {
            co_await platform::SignalWait(socket.get(), &QWebSocket::disconnected, deadline.get());
        }
        socket->abort();
        if (!self) {
            co_return;
        }
        // No retry is scheduled here. With an ended session the next _tick() calls _stop(), and a
        // disposed controller needs nothing more.
        _connecting = false;
        if (!_disposed) {
            _notify();
        }
        co_return;
    }
    _adopt(std::move(*opened));
}

void OrderFlowController::_adopt(OpenSocket opened)
{
    // State that belongs to a single connection starts afresh: the sequence, the ping mark, the
    // closing mark and the moment from which silence is counted.
    _socket = std::move(opened.socket);
    _socketClosing = false;
    _sequence = 0;
    _pinged = false;
    _sinceFrame = _clock.elapsedMillis();
    QWebSocket* socket = _socket.get();
    // The handlers carry the socket they were made for, and _frame() and _closed() compare it with
    // the current one, so a late signal of a replaced socket has no effect.
    QObject::connect(socket, &QWebSocket::textMessageReceived, this,
                     [this, socket](const QString& text) { _frame(socket, Frame(text)); });
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, this,
                     [this, socket](const QByteArray& data) { _frame(socket, Frame(data)); });
    // A broken connection may emit both error and disconnected. The first call moves the socket
    // out of the controller, so the second finds no match and returns.
    QObject::connect(socket, &QWebSocket::disconnected, this, [this, socket] { _closed(socket); });
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                     [this, socket](QAbstractSocket::SocketError) { _closed(socket); });
    // Starts a delay only, so the early frames below are handled before the view request goes out.
    requestView();
    _connecting = false;
    if (!_disposed) {
        _notify();
    }
    // The frames that came with the handshake go first, in order.
    for (const Frame& frame : opened.early) {
        // Handling a frame can end the session and drop the socket; the remaining frames then
        // belong to no current connection.
        if (_socket.get() != socket) {
            break;
        }
        _frame(socket, frame);
    }
}

// --- Frames -------------------------------------------------------------------

void OrderFlowController::_frame(QWebSocket* socket, const Frame& frame)
{
    if (socket != _socket.get() || _socketClosing || _disposed || _stopped) {
        return;
    }
    // A frame of any kind, a pong or an unreadable one included, proves that the connection is
    // alive and allows a new ping.
    _pinged = false;
    _sinceFrame = _clock.elapsedMillis();
    try {
        const QString* text = std::get_if<QString>(&frame);
        if (!text) {
            // The protocol is text, so a binary frame is treated like one that cannot be decoded.
            _unreadable();
            return;
        }
        acceptText(*text);
    } catch (...) {
        _unreadable();
    }
}

// Throws for text that is too long or cannot be decoded; _frame() turns that into the error state
// and closes the socket. The limit counts UTF-16 units, not bytes.
void OrderFlowController::acceptText(const QString& text)
{
    if (text.size() > maxFrameChars) {
        throw workspace::FormatError(QStringLiteral("The order-flow frame is too long."));
    }
    Json envelope = models::decodeJson(text.toUtf8());
    // Anything but an object is an empty envelope, which no rule handles.
    if (!envelope.is_object()) {
        envelope = Json::object();
    }
    accept(std::move(envelope));
}

void OrderFlowController::_unreadable()
{
    // The closing mark makes _frame() ignore what still arrives. The retry is scheduled when the
    // close completes and _closed() runs.
    _closeCurrent(closeUnreadable);
    _state = QStringLiteral("error");
    _notice = unreadableNotice;
    _notify();
}

void OrderFlowController::accept(Json envelope)
{
    if (_disposed || _stopped) {
        return;
    }
    // Asked before the frame is applied, so data that arrives after the session has ended does not
    // reach the series.
    if (!_sessionCurrent()) {
        _stop();
        _notify();
        return;
    }
    // A pong has done its work already, when _frame() restarted the silence count.
    if (typeOf(envelope) == QLatin1String("pong")) {
        return;
    }
    // Exactly 2 selects the second protocol; a missing or different number goes to the first.
    if (models::number(models::field(envelope, "protocol")) == 2.0) {
        _acceptV2(envelope);
    } else {
        _acceptV1(envelope);
    }
}

void OrderFlowController::_acceptV1(Json& envelope)
{
    const qint64 sequence = flowInt(models::field(envelope, "sequence"));
    const QString type = typeOf(envelope);
    const Json& data = objectOrEmpty(models::field(envelope, "data"));
    // The held message is replaced only once the series took the new one: a
    // refused frame leaves it as it was.
    Json next;
    if (type == QLatin1String("update")) {
        // An update fits only on the message it was made from. With sequence 41 held, base 41 is
        // merged, while base 40 or a missing base asks for a new snapshot.
        if (!_message || models::number(models::field(envelope, "base")) != std::optional<double>(double(_sequence))) {
            _send(QStringLiteral(R"({"type":"resync"})"));
            return;
        }
        // The merge reads the bars inside the message, which a protocol 2 frame may have left out
        // of date.
        _settleBars();
        next = _mergedV1(*_message, data);
    } else if (type == QLatin1String("snapshot")) {
        next = data;
    } else {
        return;
    }
    // Checked on the merged message, so an update that does not repeat the instrument is judged by
    // the held one.
    if (!_instrumentAllowed(models::field(next, "instrument"))) {
        return;
    }
    series.applyV1(next, settings.heatGroup);
    _setMessage(std::move(next));
    _accepted(envelope, sequence);
}

Json OrderFlowController::_mergedV1(const Json& held, Json update)
{
    // Bars by their "at": the message's first, the update's over them.
    std::map<qint64, Json> byTime;
    const auto collectBars = [&byTime](Json list) {
        if (list.is_array()) {
            for (Json& bar : list) {
                Json object = bar.is_object() ? std::move(bar) : Json::object();
                const qint64 at = flowInt(models::field(object, "at"));
                // A later bar replaces an earlier one of the same time, which is why the held bars
                // are collected before those of the update.
                byTime[at] = std::move(object);
            }
        }
    };
    collectBars(models::field(held, "bars"));
    collectBars(std::move(update["bars"]));
    const double heatFrom = flowNum(models::field(update, "heatFrom"));
    Json kept = Json::array();
    const auto keepHeat = [&kept, heatFrom](Json list) {
        if (list.is_array()) {
            for (Json& row : list) {
                Json object = row.is_object() ? std::move(row) : Json::object();
                // The cut applies to held and new rows alike. Without heatFrom it lies at 0.
                if (flowNum(models::field(object, "at")) >= heatFrom) {
                    kept.push_back(std::move(object));
                }
            }
        }
    };
    keepHeat(models::field(held, "heat"));
    keepHeat(std::move(update["heat"]));
    // The held keys in their order, the update's over them; the bars and
    // heat are laid in after.
    Json merged = Json::object();
    for (const auto& [key, value] : held.items()) {
        merged[key] = key == "bars" || key == "heat" ? Json() : value;
    }
    // Copied before the loop below moves the values out of the update.
    const Json barTimes = models::field(update, "barTimes");
    for (auto& [key, value] : update.items()) {
        if (key != "bars" && key != "heat") {
            merged[key] = std::move(value);
        }
    }
    Json bars = Json::array();
    // The list of times decides which bars remain and in what order. Held bars that are not listed
    // drop out, listed times without a bar are skipped, and without a list no bars remain.
    if (barTimes.is_array()) {
        std::map<qint64, std::size_t> placed;
        for (const Json& time : barTimes) {
            const qint64 at = flowInt(time);
            // A bar is moved out of the map at its first use, so a repeated time must copy the one
            // already placed. For the times 10, 20, 10 the third entry is a copy of the first.
            if (auto done = placed.find(at); done != placed.end()) {
                bars.push_back(bars[done->second]);
            } else if (auto found = byTime.find(at); found != byTime.end()) {
                placed[at] = bars.size();
                bars.push_back(std::move(found->second));
            }
        }
    }
    merged["bars"] = std::move(bars);
    // Held rows stand before new ones, so cutting at the front removes the rows that have been
    // held longest.
    if (kept.size() > std::size_t(keptHeatRows)) {
        kept.erase(kept.begin(), kept.end() - keptHeatRows);
    }
    merged["heat"] = std::move(kept);
    return merged;
}

void OrderFlowController::_acceptV2(Json& envelope)
{
    const qint64 sequence = flowInt(models::field(envelope, "sequence"));
    const QString type = typeOf(envelope);
    const bool snapshot = type == QLatin1String("snapshot");
    if (type == QLatin1String("update")) {
        // Besides the matching base, the series must already be in protocol 2, since an update
        // carries changes to that form and cannot be laid over a series filled by protocol 1.
        if (!_message || models::number(models::field(envelope, "base")) != std::optional<double>(double(_sequence))
            || series.protocol != 2) {
            _send(QStringLiteral(R"({"type":"resync"})"));
            return;
        }
    } else if (!snapshot) {
        return;
    }
    Json data = envelope.contains("data") && envelope["data"].is_object() ? std::move(envelope["data"]) : Json::object();
    // The tape, the plain fields and the bar times are taken out before the data is moved into the
    // series; afterwards they could no longer be read from it.
    Json tape = flowTapeRows(models::field(data, "tape"));
    // The message takes the frame only once the series did, so a refused
    // frame leaves it as it was; it changes in place then, as an update
    // carries a few keys and the message a whole window of bars.
    Json fields = Json::object();
    for (const auto& [key, value] : data.items()) {
        if (key != "heat" && key != "tape" && key != "bars") {
            fields[key] = value;
        }
    }
    const Json* instrument = &objectOrEmpty(Json());
    if (const auto sent = fields.find("instrument"); sent != fields.end()) {
        instrument = &*sent;
    } else if (!snapshot) {
        // Points into the held message, which is safe to use until the message changes further
        // down.
        instrument = &models::field(*_message, "instrument");
    }
    if (!_instrumentAllowed(*instrument)) {
        return;
    }
    std::vector<qint64> sentBarTimes;
    if (const Json& sent = models::field(data, "bars"); sent.is_array()) {
        for (const Json& bar : sent) {
            sentBarTimes.push_back(flowInt(models::field(objectOrEmpty(bar), "at")));
        }
    }
    series.applyV2(std::move(data), snapshot);

    if (snapshot) {
        // A snapshot begins with an empty message, so keys it does not send disappear. An update
        // writes over the existing keys instead.
        _setMessage(Json::object());
    }
    // A message exists in both cases: a snapshot has just set one, and an update without one was
    // turned away above.
    Json& merged = *_message;
    for (auto& [key, value] : fields.items()) {
        merged[key] = std::move(value);
    }
    // New rows stand first and held rows follow until the limit is reached, so the oldest ones
    // fall off the end.
    if (!snapshot) {
        Json older = std::move(merged["tape"]);
        if (older.is_array()) {
            for (Json& row : older) {
                if (tape.size() >= std::size_t(keptTapeRows)) {
                    break;
                }
                tape.push_back(row.is_object() ? std::move(row) : Json::object());
            }
        }
        // The new rows alone can exceed the limit, and the loop above does not shorten them.
        if (tape.size() > std::size_t(keptTapeRows)) {
            tape.erase(tape.begin() + keptTapeRows, tape.end());
        }
    }
    merged["tape"] = std::move(tape);
    merged.erase("heat");
    _changedBarTimes.insert(_changedBarTimes.end(), sentBarTimes.begin(), sentBarTimes.end());
    // Nobody read the message for a long while: rebuild it whole when someone does.
    if (_changedBarTimes.size() > FlowSeries::maxBars) {
        // With the list of placed times empty, _settleBars() finds no match with the window and
        // takes its rebuilding branch.
        _changedBarTimes.clear();
        _messageBarTimes.clear();
    }
    if (!merged.contains("bars")) {
        merged["bars"] = Json::array();
    }
    // The bars are not copied into the message for each frame, only marked; _settleBars() does
    // that when they are needed.
    _barsStale = true;
    _accepted(envelope, sequence);
}

// Brings the bars up to date before handing the message out. The reference shows the controller's
// own message, which later frames change.
const std::optional<Json>& OrderFlowController::message() const
{
    _settleBars();
    return _message;
}

// The message given here counts as complete, so the marks for pending bars are cleared. A protocol
// 2 snapshot sets the stale mark again after its call.
void OrderFlowController::_setMessage(std::optional<Json> message)
{
    _message = std::move(message);
    ++_messageRevision;
    _barsStale = false;
    _changedBarTimes.clear();
    _messageBarTimes.clear();
}

void OrderFlowController::_settleBars() const
{
    if (!_barsStale || !_message) {
        return;
    }
    _barsStale = false;
    const std::vector<FlowBarPtr> window = series.window();
    std::vector<qint64> times;
    times.reserve(window.size());
    for (const FlowBarPtr& bar : window) {
        times.push_back(bar->at);
    }
    Json& bars = (*_message)["bars"];
    // While the window covers the same times, only the changed bars are replaced: with 10, 20 and
    // 30 in place and 30 changed, one entry is written. A new or dropped bar shifts the places, so
    // everything is copied again.
    if (times == _messageBarTimes && bars.is_array() && bars.size() == times.size()) {
        for (const qint64 at : _changedBarTimes) {
            // The binary search relies on the window being in ascending time. A changed bar that
            // has left the window is not found and is skipped.
            const auto place = std::lower_bound(times.begin(), times.end(), at);
            if (place != times.end() && *place == at) {
                const std::size_t index = std::size_t(place - times.begin());
                bars[index] = window[index]->raw;
            }
        }
    } else {
        bars = Json::array();
        for (const FlowBarPtr& bar : window) {
            bars.push_back(bar->raw);
        }
        _messageBarTimes = std::move(times);
    }
    _changedBarTimes.clear();
}

bool OrderFlowController::_instrumentAllowed(const Json& instrument)
{
    const Json& id = models::field(instrument, "id");
    if (id.is_string() && models::qText(id.get_ref<const std::string&>()) == workspace::defaultOrderFlowInstrument) {
        return true;
    }
    // The held message goes too, so nothing of a refused stream stays on display, and the next
    // connect() reports loading instead of reconnecting.
    _setMessage(std::nullopt);
    _state = QStringLiteral("error");
    _notice = instrumentNotice;
    _closeCurrent(closeUnreadable);
    _notify();
    return false;
}

void OrderFlowController::_accepted(const Json& envelope, qint64 sequence)
{
    _sinceMessage = _clock.elapsedMillis();
    // This is the base the next update has to name, and the number that the acknowledgement below
    // sends back.
    _sequence = sequence;
    ++_messageRevision;
    // The retry count starts again after an accepted message, not after a mere connection. A
    // service that opens and closes at once therefore still meets growing delays.
    _attempts = 0;
    _streamMode = models::isText(models::field(envelope, "mode"), "simulated") ? QStringLiteral("simulated")
                                                                               : QStringLiteral("live");
    _state = QStringLiteral("ready");
    _notice.reset();
    // The zones, large trades and bubble limit are refreshed before changed() goes out, so
    // listeners read figures that match the new message.
    _rememberZones();
    _scanLargeTrades();
    _updateLargeBubble();
    _send(QString::fromUtf8(models::encodeJson(Json{{"type", "ack"}, {"sequence", sequence}})));
    _notify();
}

void OrderFlowController::_closed(QWebSocket* socket)
{
    try {
        if (socket != _socket.get() || _disposed) {
            return;
        }
        // Read before retire(), which takes the socket away from the controller.
        const int code = socket->closeCode();
        retire(std::move(_socket), _timers, this);
        _socketClosing = false;
        _viewTimer->stop();
        // The service says that the session is over, so trying again would be pointless.
        if (code == closeSessionEnded) {
            _stop();
            _notify();
            return;
        }
        if (_stopped) {
            return;
        }
        if (code == closeTooMuchData) {
            // The library refused a frame larger than it may buffer: the same
            // as a frame over the character limit.
            _state = QStringLiteral("error");
            _notice = unreadableNotice;
        } else {
            _state = QStringLiteral("reconnecting");
        }
        _retryLater();
        _notify();
    } catch (...) {
    }
}

void OrderFlowController::checkQuiet()
{
    // A simulated stream may stay silent once it has sent a message, so it is neither pinged nor
    // dropped.
    if (_disposed || _stopped || !_socket || (_message && _streamMode == QLatin1String("simulated"))) {
        return;
    }
    const qint64 quiet = _elapsedSince(_sinceFrame);
    // The longer silence is tested first. In between, one ping goes out, and _pinged holds back
    // further ones until a frame arrives.
    if (quiet >= dropAfterMs) {
        _dropSocket();
        _state = QStringLiteral("reconnecting");
        _notice = reconnectingNotice;
        _retryLater();
    } else if (quiet >= pingAfterMs && !_pinged) {
        _pinged = true;
        _send(QStringLiteral(R"({"type":"ping"})"));
    }
}

void OrderFlowController::_retryLater()
{
    _retryTimer->stop();
    const int n = _attempts++;
    // The delay doubles from 1 second: 1, 2, 4, 8, 16, then 32 cut to 30. Limiting the shift to 5
    // keeps it from overflowing after many attempts.
    const qint64 delay = std::clamp<qint64>(qint64(1000) << std::min(n, 5), 1000, 30000);
    _retryTimer->start(delay);
}

// Final for this controller: nothing in these methods clears _stopped, and connect() returns early
// while it is set. Callers emit changed() themselves.
void OrderFlowController::_stop()
{
    _stopped = true;
    _retryTimer->stop();
    _dropSocket();
}

void OrderFlowController::_dropSocket()
{
    _viewTimer->stop();
    _socketClosing = false;
    if (_socket) {
        retire(std::move(_socket), _timers, this);
    }
}

// Starts the closing handshake but keeps the socket until _closed() runs. Meanwhile the mark
// blocks sending, incoming frames and a second close.
void OrderFlowController::_closeCurrent(int code)
{
    if (_socket && !_socketClosing) {
        _socketClosing = true;
        _viewTimer->stop();
        _socket->close(QWebSocketProtocol::CloseCode(code));
    }
}

void OrderFlowController::_send(const QString& text)
{
    // Text that cannot be sent now is dropped, not queued. After a reconnect _adopt() asks for the
    // view again, so a lost view request is made good.
    if (_socket && !_socketClosing && _socket->state() == QAbstractSocket::ConnectedState && !_stopped) {
        _socket->sendTextMessage(text);
    }
}

// --- View requests and settings ---------------------------------------------

void OrderFlowController::requestView()
{
    if (_disposed || !_socket) {
        return;
    }
    // The request is built when the delay ends, from the settings as they stand then.
    _viewTimer->start(viewDelayMs);
}

void OrderFlowController::_sendView()
{
    try {
        if (_disposed || !_socket) {
            return;
        }
        Json options = settings.serverOptions();
        // Sizes are rounded up so that small changes of the panel ask for the same data: 101 and
        // 115 bars both request 120.
        if (requestedBars) {
            options["barCount"] = roundedUp(*requestedBars, 20);
        }
        if (requestedPriceRows) {
            options["priceRows"] = roundedUp(*requestedPriceRows, 20);
        }
        // The end of a past view is moved up to a bar boundary: with 5000 ms bars, 1003000 becomes
        // 1005000. Without a viewed time the key is left out. The test for a positive timeframe
        // also prevents a division by zero.
        if (viewedAt && settings.timeframe > 0) {
            options["to"] = roundedUp(*viewedAt, settings.timeframe);
        }
        options["rows"] = requestedRows;
        options["heatColumns"] = roundedUp(requestedHeatColumns, 60);
        Json view = Json::object();
        view["type"] = "view";
        view["options"] = std::move(options);
        _send(QString::fromUtf8(models::encodeJson(view)));
    } catch (...) {
    }
}

void OrderFlowController::markChanged(bool query)
{
    // After a deliberate change the settings are the member's own and may replace the stored
    // layout, even if the restore had failed.
    _keepStoredLayout = false;
    if (query) {
        requestView();
    }
    if (!_disposed) {
        _saveTimer->start(saveDelayMs);
    }
    _notify();
}

void OrderFlowController::_saveLater()
{
    // The lambda captures nothing and takes what it needs as parameters, because the coroutine
    // keeps its parameters but not the captures of a temporary lambda. The save itself begins
    // while the arguments are evaluated.
    [](QPointer<OrderFlowController> self, QCoro::Task<void> saving) -> QCoro::Task<void> {
        try {
            co_await std::move(saving);
        } catch (...) {
            if (self && !self->_disposed) {
                self->_notice = saveNotice;
                self->_notify();
            }
        }
    }(QPointer<OrderFlowController>(this), save());
}

QCoro::Task<void> OrderFlowController::save()
{
    // The layout is taken before the first wait, so a save writes the settings as they were when
    // it was asked for. After that only local values are used, and the write can finish without
    // the controller.
    const Json layout = settings.toStored();
    std::shared_ptr<FlowPreferences> preferences = _preferences;
    std::shared_ptr<workspace::Completion> previous = _saving;
    auto mine = std::make_shared<workspace::Completion>();
    // Each save waits for the one before it, so writes reach the store in the order of the calls
    // and the newest layout is the last one written.
    _saving = mine;
    if (previous) {
        co_await workspace::awaitCompletion(previous);
    }
    std::exception_ptr failure;
    try {
        co_await preferences->write(layout);
    } catch (...) {
        failure = std::current_exception();
    }
    // Finished after a failure too, or the following save would wait forever. The failure then
    // goes on to the caller.
    mine->finish();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// --- Service time and data state --------------------------------------------

qint64 OrderFlowController::_elapsedSince(const std::optional<qint64>& start) const
{
    return start ? flowSub(_clock.elapsedMillis(), *start) : 0;
}

qint64 OrderFlowController::_serverNow() const
{
    if (!_message) {
        return _clock.nowMillis();
    }
    // The message's own time plus the monotonic time since it was accepted: at 1000000 and
    // accepted 2500 ms ago gives 1002500. A wrong or changed device clock does not matter once a
    // message is held.
    return flowAdd(flowInt(models::field(*_message, "at")), _elapsedSince(_sinceMessage));
}

qint64 OrderFlowController::_sinceServer(const Json& time) const
{
    return flowSub(_serverNow(), flowInt(time));
}

// The first matching reason wins: connection state, simulation, trade feed, age of the message,
// order book. A missing trade state is not "live" and reads as reconnecting. A missing book time
// reads as 0 and so as stale.
QString OrderFlowController::dataState() const
{
    if (_state != QLatin1String("ready")) {
        return _state;
    }
    if (_streamMode == QLatin1String("simulated")) {
        return QStringLiteral("simulated");
    }
    const Json& message = _message ? *_message : objectOrEmpty(Json());
    const Json& tradeState = models::field(message, "tradeState");
    const QString trade = tradeState.is_null() ? QStringLiteral("null") : models::textValue(tradeState, QString());
    if (trade == QLatin1String("region_unavailable")) {
        return QStringLiteral("region");
    }
    if (trade != QLatin1String("live")) {
        return QStringLiteral("reconnecting");
    }
    if (_elapsedSince(_sinceMessage) > 5000) {
        return QStringLiteral("stale");
    }
    if (!models::isTrue(message, "bookReady")) {
        return QStringLiteral("synchronizing");
    }
    if (_sinceServer(models::field(message, "lastBookReceivedAt")) <= 5000) {
        return viewedAt ? QStringLiteral("recorded") : QStringLiteral("live");
    }
    return QStringLiteral("stale");
}

bool OrderFlowController::isRecent(qint64 ms) const
{
    // A time ahead of the service time gives a negative difference and counts as recent.
    return _message && flowSub(_serverNow(), ms) <= 8000;
}

// --- View state ---------------------------------------------------------------

Json OrderFlowController::tape() const
{
    if (_tapePaused) {
        return _frozenTape;
    }
    return _message ? flowRows(models::field(*_message, "tape")) : Json::array();
}

void OrderFlowController::toggleTape()
{
    _tapePaused = !_tapePaused;
    if (_tapePaused) {
        // The rows are copied at the moment of pausing, since the message goes on changing
        // underneath.
        _frozenTape = _message ? flowRows(models::field(*_message, "tape")) : Json::array();
    }
    _notify();
}

void OrderFlowController::live()
{
    viewedAt.reset();
    _selectedTrade.reset();
    ++_viewportRevision;
    markChanged();
}

void OrderFlowController::showTrade(const FlowBigTrade& trade)
{
    const qint64 timeframe = settings.timeframe;
    qint64 span = flowMul(40, timeframe);
    if (const std::optional<FlowViewport>& shown = _viewport->value()) {
        // The visible width in bars times the timeframe gives the span in ms, so the jump keeps
        // the zoom. Without a viewport 40 bars are assumed: 200000 ms at 5000 ms a bar.
        span = flowTruncate(std::round((shown->right - shown->left) / shown->barWidth * double(timeframe)));
    }
    // The view ends a third of the span after the trade, which puts the trade about two thirds of
    // the way across with some of what followed visible.
    const qint64 target = flowAdd(trade.time, span / 3);
    // A target within one bar of the present, or beyond it, returns to the live view instead of
    // fixing a past end.
    if (target < flowSub(_serverNow(), timeframe)) {
        viewedAt = target;
    } else {
        viewedAt.reset();
    }
    _selectedTrade = trade;
    ++_viewportRevision;
    markChanged();
}

void OrderFlowController::showPrice(double price)
{
    _shownPrice = price;
    ++_priceRevision;
    _notify();
}

void OrderFlowController::setTimeframe(qint64 ms)
{
    settings.timeframe = ms;
    viewedAt.reset();
    // The marked trade and the past end belong to the view being left, so both are dropped with
    // the old timeframe.
    _selectedTrade.reset();
    ++_viewportRevision;
    markChanged();
}

void OrderFlowController::recenterChart()
{
    ++_viewportRevision;
    markChanged(false);
}

void OrderFlowController::reset()
{
    settings.restore(Json::object());
    viewedAt.reset();
    _selectedTrade.reset();
    ++_viewportRevision;
    markChanged();
}

void OrderFlowController::applyView(const QString& name)
{
    settings.applyView(name);
    ++_viewportRevision;
    markChanged();
}

void OrderFlowController::preset(const QString& name)
{
    _selectedTrade.reset();
    settings.preset = name;
    // "Intraday" gives 1 minute bars with 5 and 15 minute companions and levels from 15 minutes
    // and 1 hour. Any other name gives 5 seconds with 15 seconds and 1 minute, and levels from 5
    // and 15 minutes.
    const bool intraday = name == QLatin1String("Intraday");
    settings.timeframe = intraday ? 60000 : 5000;
    settings.secondaryA = intraday ? 300000 : 15000;
    settings.secondaryB = intraday ? 900000 : 60000;
    settings.levelTimeframes = intraday ? QList<qint64>{900000, 3600000} : QList<qint64>{300000, 900000};
    settings.fitStrongLevels = false;
    viewedAt.reset();
    ++_viewportRevision;
    markChanged();
}

void OrderFlowController::setBubbleLarge(double xau)
{
    // NaN is caught first because std::clamp would pass it through. The limit is worked out before
    // markChanged(), so listeners see the new one, and no view is requested since the stream data
    // stays the same.
    settings.bubbleLarge = std::isnan(xau) ? 0 : std::clamp(xau, 0.0, 1000.0);
    _updateLargeBubble();
    markChanged(false);
}

void OrderFlowController::_updateLargeBubble()
{
    _largeBubble = flowLargeBubble(series.window(), settings.bubbleLarge,
                                   flowQuantityUnits(_message ? &*_message : nullptr));
}

// --- Analytics of the accepted messages ---------------------------------------

std::shared_ptr<const std::vector<FlowWall>> OrderFlowController::walls() const
{
    WallsKey key{series.heatRevision, series.barRevision, viewedAt};
    // The walls are computed again only when the heat, the bars or the viewed time change. A
    // caller keeps its shared list even after a newer one has replaced it here.
    if (_walls && _wallsKey == key) {
        return _walls;
    }
    _wallsKey = key;
    const qint64 t = viewedAt.value_or(series.at);
    std::optional<double> reference;
    if (!viewedAt) {
        if (const FlowBarPtr priced = series.newestPriced()) {
            reference = priced->close;
        }
    } else if (auto before = series.bars.lower_bound(t); before != series.bars.begin()) {
        // lower_bound() finds the first bar at or after the viewed time, so the one before it is
        // the last that had begun by then. If there is none, no reference price is given.
        reference = std::prev(before)->second->close;
    }
    _walls = std::make_shared<const std::vector<FlowWall>>(flowWalls(series, t, reference));
    return _walls;
}

void OrderFlowController::setLargeTrade(double xau)
{
    settings.largeTrade = std::isnan(xau) ? 0 : std::clamp(xau, 0.0, 1000.0);
    // Trades found with the old threshold may not meet the new one, so the list is rebuilt from
    // the tape. The scan is silent: changing a setting must not raise alerts.
    _largeTrades.clear();
    _scanLargeTrades(true);
    markChanged(false);
}

void OrderFlowController::_scanLargeTrades(bool silent)
{
    if (!_message) {
        return;
    }
    const Json& rows = models::field(*_message, "tape");
    if (!rows.is_array() || rows.empty()) {
        return;
    }
    qint64 newest = -1;
    for (const Json& row : rows) {
        newest = std::max(newest, flowInt(models::field(objectOrEmpty(row), "id")));
    }
    // No alerts for the first tape, which is history, nor when the newest id is below the last one
    // seen, as the ids have then started over.
    const bool counting = !silent && _lastTapeId >= 0 && newest >= _lastTapeId;
    const std::vector<FlowLargeTrade> found
        = flowLargeTrades(rows, settings.largeTrade, flowQuantityUnits(&*_message));
    if (!found.empty()) {
        const auto keyOf = [](const FlowLargeTrade& trade) -> QString {
            // Time and side identify a large trade. When it grows in a later frame, the new entry
            // replaces the old one.
            return QString::number(trade.at) + QLatin1Char(':') + trade.side;
        };
        std::map<QString, FlowLargeTrade> index;
        for (FlowLargeTrade& trade : _largeTrades) {
            QString key = keyOf(trade);
            index.emplace(std::move(key), std::move(trade));
        }
        for (const FlowLargeTrade& trade : found) {
            QString key = keyOf(trade);
            // An alert needs both a new key and an id above the last seen. After id 100, a buy
            // with id 103 counts once; if it returns grown with id 105, it is already in the index
            // and does not count again.
            if (counting && !index.contains(key) && trade.id > _lastTapeId) {
                ++_alertCount;
            }
            index.insert_or_assign(std::move(key), trade);
        }
        _largeTrades.clear();
        for (auto& [key, trade] : index) {
            _largeTrades.push_back(std::move(trade));
        }
        // The map is ordered by text, not by time, so the list is sorted newest first before the
        // cut, which then removes the oldest.
        std::sort(_largeTrades.begin(), _largeTrades.end(), [](const FlowLargeTrade& a, const FlowLargeTrade& b) {
            return a.at != b.at ? a.at > b.at : a.id > b.id;
        });
        if (_largeTrades.size() > keptLargeTrades) {
            _largeTrades.resize(keptLargeTrades);
        }
    }
    // Recorded even when nothing large was found or the ids went back, so the next frame is
    // compared with this one.
    _lastTapeId = newest;
}

void OrderFlowController::_rememberZones()
{
    if (!_message) {
        return;
    }
    const FlowStrongContext context = FlowStrongContext::read(*_message);
    if (context.levels.empty()) {
        return;
    }
    const qint64 at = flowInt(models::field(*_message, "at"));
    for (const FlowStrongLevel& level : context.levels) {
        auto held = std::find_if(_zoneAreas.begin(), _zoneAreas.end(),
                                 [&](const auto& entry) { return entry.first == level.id; });
        // A known zone takes the new edges and the new last time but keeps its original start. A
        // new zone starts when its level was confirmed.
        FlowZoneArea area{level.top,
                          level.bottom,
                          level.bull,
                          level.timeframeSeconds,
                          held != _zoneAreas.end() ? held->second.first : flowTruncate(std::round(level.confirmedAt)),
                          at};
        if (held != _zoneAreas.end()) {
            held->second = area;
        } else {
            _zoneAreas.emplace_back(level.id, area);
        }
    }
    if (_zoneAreas.size() > keptZoneAreas) {
        // Updated zones keep their place in the list, so the front holds those learnt first, and
        // they are the ones removed.
        _zoneAreas.erase(_zoneAreas.begin(), _zoneAreas.end() - std::ptrdiff_t(keptZoneAreas));
    }
}

FlowHuntStudyPtr OrderFlowController::hunt() const
{
    const qint64 timeframe = series.timeframe > 0 ? series.timeframe : settings.timeframe;
    std::optional<qint64> bucket;
    if (viewedAt) {
        // Views that end within the same bar share one study: with 5000 ms bars, 10001 to 15000
        // all give 2 and 15001 gives 3. Taking off 1 matches the loop below, which leaves out a
        // bar starting exactly at the viewed time.
        bucket = flowSub(*viewedAt, 1) / std::max<qint64>(timeframe, 1);
    }
    HuntKey key{series.barRevision, bucket, _largeBubble, settings.setups, _zoneAreas.size()};
    if (_huntKey == key) {
        return _hunt;
    }
    _huntKey = key;
    std::vector<FlowBarPtr> bars;
    for (const auto& [at, bar] : series.bars) {
        // The bars are ordered by time, so the first one at or past the viewed end finishes the
        // loop. A past view is studied without knowledge of what came later.
        if (viewedAt && at >= *viewedAt) {
            break;
        }
        if (bar->hasPrice() && bar->close) {
            bars.push_back(bar);
        }
    }
    constexpr std::size_t studied = 600;
    // Keeps the newest 600 bars, which bounds the cost of a study.
    if (bars.size() > studied) {
        bars.erase(bars.begin(), bars.end() - std::ptrdiff_t(studied));
    }
    std::vector<FlowZoneArea> areas;
    if (settings.setups) {
        for (const auto& [id, area] : _zoneAreas) {
            areas.push_back(area);
        }
    }
    _hunt = flowHuntStudy(bars, areas, std::max<qint64>(series.group, 1), timeframe, _largeBubble);
    return _hunt;
}

// A zone not yet taken has no area. The study must be the one the zone came from, because it turns
// the zone's takenAt into a time. When several areas fit, the one learnt first is returned.
std::optional<FlowZoneArea> OrderFlowController::zoneAreaOf(const FlowStopZone& zone, const FlowHuntStudy& study) const
{
    if (!zone.takenAt) {
        return std::nullopt;
    }
    const qint64 t = study.timeOf(*zone.takenAt);
    for (const auto& [id, area] : _zoneAreas) {
        if (area.aliveAt(t) && flowHuntInArea(zone, area)) {
            return area;
        }
    }
    return std::nullopt;
}

// Asks and claims in one step: a true answer starts a new gap of alertGapMs, so the caller should
// play the sound when it gets one.
bool OrderFlowController::takeAlertSound()
{
    // The monotonic clock: setting the device clock back must not silence the sound.
    const qint64 now = _clock.elapsedMillis();
    if (_lastAlertSound && now - *_lastAlertSound < alertGapMs) {
        return false;
    }
    _lastAlertSound = now;
    return true;
}

void OrderFlowController::dispose()
{
    if (_disposed) {
        return;
    }
    // Set before anything else, so that callbacks and resumed coroutines that check it find the
    // controller closed. A second call returns above.
    _disposed = true;
    _retryTimer->stop();
    _viewTimer->stop();
    _tickTimer->stop();
    _saveTimer->stop();
    // After a restore that failed for a passing reason, with nothing changed
    // since, these are constructor values: writing them would replace the
    // member's stored layout.
    if (!_keepStoredLayout) {
        // Nobody waits for this last save. It took its layout at the call and holds the store
        // itself, so it can finish after the controller is deleted, and a failure is dropped
        // because no panel is left to show it.
        [](QCoro::Task<void> saving) -> QCoro::Task<void> {
            try {
                co_await std::move(saving);
            } catch (...) {
            }
        }(save());
    }
    if (_socket) {
        retire(std::move(_socket), _timers, this);
    }
    // Listeners are removed before the value is cleared, so the final change of the viewport
    // reaches no panel that is itself closing.
    QObject::disconnect(_viewport, nullptr, nullptr, nullptr);
    _viewport->setValue(std::nullopt);
    QObject::disconnect(this, &OrderFlowController::changed, nullptr, nullptr);
}

void OrderFlowController::_notify()
{
    Q_EMIT changed();
}

} // namespace velk::order_flow

#include "moc_controller.cpp"
