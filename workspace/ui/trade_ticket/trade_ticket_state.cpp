/*
 * Keeps a ticket's view of one broker account current and decides when it is good enough to trade
 * on. _load reads a full snapshot, applySnapshot puts it into _trading, and _watchQuotes then
 * merges live frames into it, while a display timer repaints and rereads at intervals. _generation
 * ties slow replies to the form they were asked for: an edit, a pause or an account change raises
 * it and voids the open review. Reads and quotes start only while the ticket is active and the app
 * resumed, and dispose sets _gone, which ends further work.
 */
#include "workspace/ui/trade_ticket/trade_ticket_state.h"

#include "workspace/core/models/broker_time.h"
#include "workspace/core/models/models.h"
#include "workspace/core/native_chart/series/chart.h"
#include "workspace/core/order_entry/trading_snapshot_read.h"
#include "workspace/core/quick_trade_settings/quick_trade_settings.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/service/velk_api_error.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/core/trading_quotes/trading_quote_hub.h"
#include "workspace/core/trading_quotes/trading_streams.h"
#include "workspace/ui/trade_ticket/ticket_failure.h"

#include <QDateTime>
#include <QTimer>

#include <cmath>

namespace velk::ui {

namespace {

const QString ticketTradingPath = QStringLiteral("/api/trading");

// A target price as the form shows it: at least one decimal, empty for none.
QString ticketTargetText(double value)
{
    // Zero stands for "no target" in the settings. It shows as an empty field, which
    // directionTargets turns back into 0.
    if (value == 0) {
        return QString();
    }
    return models::numberText(value);
}

} // namespace

// The order of the steps matters: the texts are filled before their signals are connected, so
// start values do not count as edits, and the first read comes last because it needs the symbol
// and the lifecycle state. _trading starts as an empty snapshot, not as null, so the derived
// values can be asked before any read.
NativeTradeTicketState::NativeTradeTicketState(NativeTradeTicketInputs inputs, trading::WorkspaceTrading trading,
                                               TicketPresenter& presenter, QObject* parent)
    : QObject(parent), _trading(std::make_shared<const trading::TradingSnapshot>()), _inputs(std::move(inputs)),
      _client(std::move(trading)), _presenter(presenter)
{
    // Start, step 1.
    _quick = _inputs.quick;
    _side = QStringLiteral("buy");
    _riskMode = QStringLiteral("lots");
    _symbol = _inputs.symbol;
    if (_client.streams.lifecycle) {
        _resumed = _client.streams.lifecycle->state() == platform::AppLifecycle::State::resumed;
    }

    // Step 2: the account's quick-trade targets, else the older shared map.
    if (_inputs.store) {
        const Json preferences = _inputs.store->document(QStringLiteral("preferences"));
        Json settings = models::object(models::field(models::field(preferences, "manualAccounts"),
                                                     _inputs.store->accountId().toStdString()));
        // The account's own map wins as a whole. Once it has any entry, the shared one is not
        // asked, even for a target the first lacks.
        if (settings.empty()) {
            settings = models::object(preferences, "manual");
        }
        _buyTarget.setText(ticketTargetText(quick_trade::quickTradeTarget(settings, QStringLiteral("buy"))));
        _sellTarget.setText(ticketTargetText(quick_trade::quickTradeTarget(settings, QStringLiteral("sell"))));
    }

    // A ticket opened from another panel starts on that panel's size, not on 1 lot.
    if (const std::optional<TicketSizing>& sizing = _inputs.sizing; sizing && !sizing->size.trimmed().isEmpty()) {
        _riskMode = sizing->riskMode == QLatin1String("percent") ? QStringLiteral("percent") : QStringLiteral("lots");
        _size.setText(sizing->size);
        _stop.setText(sizing->stopDistance);
    }

    // Step 3.
    _protectionOpen = !_stop.text().trimmed().isEmpty() || !_buyTarget.text().isEmpty()
        || !_sellTarget.text().isEmpty();

    // Step 4.
    if (_client.streams.lifecycle) {
        connect(_client.streams.lifecycle, &platform::AppLifecycle::stateChanged, this,
                &NativeTradeTicketState::lifecycleChanged);
    }
    for (TicketText* text : texts()) {
        connect(text, &TicketText::textChanged, this, &NativeTradeTicketState::_changed);
    }

    // Step 5.
    _load();
    // QCoro tasks start at once and run on when the returned task is dropped, so the read above is
    // already under way.
    _scheduleDisplay();
}

NativeTradeTicketState::~NativeTradeTicketState()
{
    dispose();
}

// The constructor connects this list and dispose disconnects it. A new editable text has to be
// added here, or editing it would leave an outdated review open.
QList<TicketText*> NativeTradeTicketState::texts()
{
    return {&_size, &_stop, &_rr, &_buyTarget, &_sellTarget, &_commission, &_slippage};
}

void NativeTradeTicketState::dispose()
{
    if (_gone) {
        return;
    }
    // Set before anything is ended, so that code woken by the steps below already sees the ticket
    // as gone.
    _gone = true;
    _disposed.end();
    if (_displayTimer) {
        _displayTimer->stop();
        _displayTimer.reset();
    }
    if (_quotes) {
        // It may be delivering the frame that led here: it stops at once and
        // goes once that delivery has unwound.
        _quotes->cancel();
        _quotes.release()->deleteLater();
    }
    _quoteKey.clear();
    if (_client.streams.lifecycle) {
        disconnect(_client.streams.lifecycle, nullptr, this, nullptr);
    }
    for (TicketText* text : texts()) {
        disconnect(text, nullptr, this, nullptr);
    }
}

void NativeTradeTicketState::rebuild()
{
    // After disposal nothing is announced, so callers can use this without a test of their own.
    if (!_gone) {
        Q_EMIT changed();
    }
}

qint64 NativeTradeTicketState::deviceNow() const
{
    return _client.streams.clock ? _client.streams.clock->nowMillis() : QDateTime::currentMSecsSinceEpoch();
}

std::optional<qint64> NativeTradeTicketState::receiptReading() const
{
    if (!_client.streams.clock) {
        // Without a clock there is no reading, and fresh() then stays false.
        return std::nullopt;
    }
    return _client.streams.clock->elapsedMillis();
}

workspace::VelkApi* NativeTradeTicketState::api() const
{
    return _client.api.data();
}

bool NativeTradeTicketState::samplePreview() const
{
    // A ticket without a store counts as a sample too, so it neither reads the account nor watches
    // quotes.
    return !_inputs.store || _inputs.store->preview();
}

order_entry::TradingReplyGuard NativeTradeTicketState::replyGuard()
{
    // The lambda reads _generation at the time it is called, which lets the guard notice a change
    // between sending and reply.
    return order_entry::TradingReplyGuard(this, [this] { return _generation; }, _client.api);
}

// --- Derived values -----------------------------------------------------------------

bool NativeTradeTicketState::own() const
{
    return order_entry::ownTradeEngine(*_trading);
}

Json NativeTradeTicketState::manual() const
{
    return order_entry::manualTrading(*_trading);
}

QString NativeTradeTicketState::currency() const
{
    return order_entry::accountCurrency(*_trading);
}

QString NativeTradeTicketState::amount(const Json& value) const
{
    const std::optional<double> number = models::number(value);
    if (!number) {
        return models::noText;
    }
    // The amount has two fixed decimals: 12.5 on a USD account reads "12.50 USD".
    return QString::number(*number, 'f', 2) + QLatin1Char(' ') + currency();
}

bool NativeTradeTicketState::fresh() const
{
    // Once another account has been seen, a live quote does not make this ticket fresh again.
    if (_accountChanged) {
        return false;
    }
    const trading::TradingSnapshot& shot = *_trading;
    // An empty login or server means that the ticket is not bound to one, and whatever the
    // snapshot holds is accepted.
    if (!_inputs.login.isEmpty() && order_entry::tradingLogin(shot) != _inputs.login) {
        return false;
    }
    if (!_inputs.server.isEmpty() && order_entry::tradingServer(shot) != _inputs.server) {
        return false;
    }
    if (!_snapshotReceived || !_client.streams.clock) {
        return false;
    }
    // Only the keys the quote check reads, not the whole history.
    const Json quoteView{{"quote", shot.value("quote")},
                         {"serverTime", shot.value("serverTime")},
                         {"bookReady", shot.value("bookReady")},
                         {"tradingAllowed", shot.value("tradingAllowed")}};
    if (!workspace::freshBrokerQuote(quoteView, *_snapshotReceived, *_client.streams.clock)) {
        return false;
    }
    // A live quote is not enough: the account must also permit trading and not be in investor
    // mode.
    return order_entry::accountTradeAllowed(shot) && !order_entry::accountInvestorMode(shot);
}

qint64 NativeTradeTicketState::reviewSecondsLeft() const
{
    if (_openReview.empty()) {
        return 0;
    }
    if (const std::optional<double> expiresAt = models::number(_openReview, "expiresAt")) {
        // Rounding goes down: 1,500 ms left gives 1, 500 ms gives 0, and 200 ms past the end gives
        // -1. Zero or less therefore means that no full second is left.
        return qint64(std::floor((*expiresAt - double(models::VelkTime::nowMillis())) / 1'000.0));
    }
    if (!_reviewAt) {
        return 0;
    }
    // Used when the review names no expiry. Its age counts in full seconds, so after 2,900 ms two
    // are taken off.
    return reviewFallbackSeconds - qint64(std::floor(double(deviceNow() - *_reviewAt) / 1'000.0));
}

// --- Life ------------------------------------------------------------------------------

void NativeTradeTicketState::setActive(bool active)
{
    if (_gone || active == _inputs.active) {
        return;
    }
    _inputs.active = active;
    if (!active) {
        _suspendDisplay();
        rebuild();
        return;
    }
    // While the app is paused nothing starts here; lifecycleChanged does it on return, as it tests
    // the active flag.
    if (_resumed) {
        if (workspace::VelkApi* client = api()) {
            client->forgetTradingRefusal();
        }
        // Read in the background, so _busy is not raised and the form stays usable.
        _load(true);
        _scheduleDisplay();
    }
}

void NativeTradeTicketState::lifecycleChanged(platform::AppLifecycle::State state)
{
    if (_gone) {
        return;
    }
    if (state != platform::AppLifecycle::State::resumed) {
        // Discards an open review and ends every follow of the ticket.
        _resumed = false;
        _generation += 1;
        _suspendDisplay();
        rebuild();
        return;
    }
    // A repeated signal for the same state must not start another read and timer.
    if (_resumed) {
        return;
    }
    _resumed = true;
    if (_inputs.active) {
        if (workspace::VelkApi* client = api()) {
            client->forgetTradingRefusal();
        }
        // A running command or read is left alone; the display timer started below rereads later.
        if (!_busy && !_loading) {
            _load(true);
        }
        _scheduleDisplay();
    }
    rebuild();
}

// An edit makes the open review describe another order, so it is dropped. The raised generation
// also turns away a review that is still on its way.
void NativeTradeTicketState::_changed()
{
    if (_gone) {
        return;
    }
    _generation += 1;
    _openReview = Json::object();
    rebuild();
}

void NativeTradeTicketState::_scheduleDisplay()
{
    if (_displayTimer) {
        // The old timer goes first, so that two never tick side by side.
        _displayTimer->stop();
        _displayTimer.reset();
    }
    if (_gone || !_inputs.active || !_resumed || !_client.streams.timers) {
        return;
    }
    _displayTimer = _client.streams.timers->createTimer(this);
    connect(_displayTimer.get(), &platform::Timer::timeout, this, [this] {
        if (_gone || !_resumed || !_inputs.active) {
            return;
        }
        // Time alone changes what is shown, such as the seconds left on a review, so each tick
        // announces a change.
        rebuild();
        _ticks += 1;
        const int period = own() ? (_streamConnected ? connectedReadTicks : unconnectedReadTicks)
                                 : otherProviderReadTicks;
        // With a period of 5, ticks 5, 10 and 15 read. A turn that falls into a running command or
        // read is skipped, not made up.
        if (_ticks % period == 0 && !_busy && !_loading && !samplePreview()) {
            _load(true);
        }
    });
    _displayTimer->start(displayTickMs);
}

void NativeTradeTicketState::_suspendDisplay()
{
    if (_displayTimer) {
        _displayTimer->stop();
        _displayTimer.reset();
    }
    if (_quotes) {
        _quotes->cancel();
        _quotes.release()->deleteLater();
    }
    // Clearing the key makes onFrame refuse a late frame of the old watch and lets _watchQuotes
    // open a new one on return.
    _quoteKey.clear();
    _streamConnected = false;
    _openReview = Json::object();
}

// --- Reading ---------------------------------------------------------------------------

QCoro::Task<Json> NativeTradeTicketState::_snapshot()
{
    workspace::Query query{{QStringLiteral("instrument"), _inputs.instrument}};
    // Left out until a symbol is known; applySnapshot then picks one from the reply.
    if (!_symbol.isEmpty()) {
        query.insert(QStringLiteral("symbol"), _symbol);
    }
    QPointer<workspace::VelkApi> client = _client.api;
    if (!client) {
        throw workspace::VelkApiError(QStringLiteral("The connection to Velk closed."), 0);
    }
    QCoro::Task<Json> reading = client->get(ticketTradingPath, std::move(query));
    co_return co_await std::move(reading);
}

// One read runs at a time, guarded by _loading. A foreground read also raises _busy and forgets an
// earlier refusal, while a background one leaves the form as it is.
QCoro::Task<void> NativeTradeTicketState::_load(bool background)
{
    if (_gone || !_inputs.active || !_resumed || samplePreview() || _loading) {
        co_return;
    }
    QPointer<NativeTradeTicketState> self(this);
    QPointer<workspace::VelkStore> store = _inputs.store;
    if (!background) {
        if (workspace::VelkApi* client = api()) {
            client->forgetTradingRefusal();
        }
    }
    const QString symbol = _symbol;
    _loading = true;
    if (!background) {
        _busy = true;
        rebuild();
    }

    std::exception_ptr failure;
    try {
        QCoro::Task<Json> reading = _snapshot();
        Json data = co_await std::move(reading);
        if (!self || self->_gone) {
            co_return;
        }
        // A reply for a symbol the ticket no longer shows is dropped.
        if (_symbol == symbol) {
            const trading::TradingSnapshot read(data);
            // The service reports another account than the one this ticket was opened for. The
            // reading, the book and the review are voided, and the throw brings the sentence to
            // the handler below, which shows it like any failed read.
            if ((!_inputs.login.isEmpty() && order_entry::tradingLogin(read) != _inputs.login)
                || (!_inputs.server.isEmpty() && order_entry::tradingServer(read) != _inputs.server)) {
                _accountChanged = true;
                _snapshotReceived.reset();
                _bookAt.reset();
                _bookProblem = accountChangedProblem();
                _openReview = Json::object();
                _generation += 1;
                rebuild();
                throw workspace::VelkApiError(accountChangedSentence(), 409);
            }
            applySnapshot(std::move(data));
            rebuild();
            // Comes after applySnapshot, because the watch is keyed by the login, server and
            // symbol that it has just set.
            _watchQuotes();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (ticketFailureStatus(failure) == 401 && store) {
            QCoro::Task<void> clearing = store->clearSession();
            co_await std::move(clearing);
        }
        if (self && !self->_gone) {
            const QString sentence = ticketFailureSentence(failure);
            // Putting one sentence in both fields is also a mark: applySnapshot and onFrame take
            // equal texts for a read failure and clear the message when good data arrives.
            self->_message = sentence;
            self->_bookProblem = sentence;
        }
    }
    if (!self) {
        co_return;
    }
    self->_loading = false;
    // A background read did not raise _busy, so it must not clear it: the flag may belong to a
    // command.
    if (!background) {
        self->_busy = false;
    }
    self->rebuild();
    // Runs once the flags are down, as the action it schedules does nothing while _busy is set.
    self->startPositionAction();
}

void NativeTradeTicketState::applySnapshot(Json data)
{
    // This refers into the snapshot that _trading still holds. It must not be read after _trading
    // is replaced further down.
    const trading::TradingSnapshot& previous = *_trading;
    const bool wasUnresolved = _unresolved;
    // A failed read shows its sentence in both places; a good read ends it.
    const bool readFailureShown = _message && _bookProblem && *_message == *_bookProblem;
    const Json& previousLogin = previous.value("login");
    const Json& login = models::field(data, "login");
    const Json& server = models::field(data, "server");
    const bool sameAccount = models::sameJson(previousLogin, login) && models::sameJson(previous.value("server"), server);
    // Step 1: another account's snapshot voids what belongs to the old one.
    if (!previousLogin.is_null() && !sameAccount) {
        // The empty start snapshot has a null login, so the first read does not count as a change
        // of account.
        _generation += 1;
        _openReview = Json::object();
        _bookAt.reset();
    }
    // Steps 2 and 3.
    const Json& bookReady = models::field(data, "bookReady");
    // A missing bookReady counts as ready; an explicit false, or positions that are not an array,
    // makes the read incomplete.
    const bool complete = models::field(data, "positions").is_array()
        && !(bookReady.is_boolean() && !bookReady.get<bool>());
    // Copied, not moved, because login, server and bookReady refer into data, and data is read
    // again below.
    auto next = std::make_shared<trading::TradingSnapshot>(data);
    // While the broker's book is not ready, the last known positions of the same account stay
    // instead of vanishing. _bookAt is not renewed, so it keeps the time of the last complete
    // book.
    if (!complete && sameAccount && previous.contains("positions")) {
        next->set("positions", previous.value("positions"));
    }
    // Step 4.
    if (complete) {
        _bookAt = deviceNow();
        _bookProblem.reset();
    } else {
        const QString problem = models::textValue(data, "bookError", QString());
        _bookProblem = problem.isEmpty() ? booklessProblem() : problem;
    }
    // Step 5: the instrument's own symbol, else the only one offered.
    if (_symbol.isEmpty()) {
        QStringList offered;
        const Json& symbols = models::field(data, "symbols");
        if (symbols.is_array()) {
            for (const Json& entry : symbols) {
                if (entry.is_string()) {
                    offered.append(QString::fromStdString(entry.get<std::string>()));
                }
            }
        }
        // EUR_USD is looked up as EURUSD. If that is not offered, a single offered symbol is
        // taken; with several the symbol stays empty and no quote watch starts.
        const QString plain = QString(_inputs.instrument).remove(QLatin1Char('_'));
        if (offered.contains(plain)) {
            _symbol = plain;
        } else if (offered.size() == 1) {
            _symbol = offered.front();
        }
    }
    // Steps 6 and 7.
    _unresolved = order_entry::hasUnresolvedOrder(*next);
    _trading = std::move(next);
    _snapshotReceived = receiptReading();
    // While the read still shows the order open, the sentence that says what
    // to do about it ("Outcome needs verification…", the broker's "checking")
    // stays: without it the ticket would sit locked with no word of why.
    if (!(wasUnresolved && _unresolved && !readFailureShown)) {
        _message.reset();
    }
}

void NativeTradeTicketState::startPositionAction()
{
    // Starts the action the ticket was opened with once the account is fresh. _load calls this at
    // its end, so an attempt that comes too early is repeated after the next read.
    if (_gone || !_inputs.position || _positionActionStarted || !fresh()) {
        return;
    }
    const Json manualMap = manual();
    if (!models::isTrue(manualMap, "enabled") || !models::isTrue(manualMap, "ready")) {
        return;
    }
    QPointer<NativeTradeTicketState> self(this);
    // After the next frame, so that the screen shows the fresh ticket first.
    QTimer::singleShot(0, this, [self] {
        // The state is tested again, since the ticket may have gone or become busy before the
        // event loop got here.
        if (!self || self->_gone || self->_busy || self->_positionActionStarted) {
            return;
        }
        // Set before the call, so the action is started once per ticket even if _manage turns it
        // down.
        self->_positionActionStarted = true;
        const NativeTradeTicketInputs& inputs = self->_inputs;
        // A proposal or a plain close needs no further input, so _manage skips its dialog. Other
        // actions ask first.
        const bool prepared = inputs.protection.has_value() || inputs.action == QLatin1String("close");
        self->_manage(*inputs.position, inputs.action, prepared, inputs.protection);
    });
}

// --- The quote watch ------------------------------------------------------------------------

void NativeTradeTicketState::_watchQuotes()
{
    if (_gone || !_inputs.active || !own() || !_resumed || samplePreview() || _symbol.isEmpty()
        || !_client.streams.owner) {
        return;
    }
    const QString login = order_entry::tradingLogin(*_trading);
    const QString server = order_entry::tradingServer(*_trading);
    // A key looks like "1001|Demo|EUR_USD|EURUSD". As long as it stays the same the running watch
    // is kept, so calling this after each read does not break the stream.
    const QString key = QStringList{login, server, _inputs.instrument, _symbol}.join(QLatin1Char('|'));
    if (key == _quoteKey && _quotes) {
        return;
    }
    if (_quotes) {
        _quotes->cancel();
        _quotes.release()->deleteLater();
    }
    _quoteKey = key;
    _quotes = trading::tradingQuotes(_client.streams).watch(_inputs.instrument, login, server, _symbol).listen();
    // The key is captured by value, so a frame from a replaced watch still carries the old one and
    // onFrame refuses it.
    connect(_quotes.get(), &trading::QuoteSubscription::frameReceived, this,
            [this, key](const Json& frame) { onFrame(key, frame); });
}

void NativeTradeTicketState::onFrame(const QString& key, const Json& frame)
{
    if (_gone || _quoteKey != key || !_client.streams.clock) {
        return;
    }
    const Json& type = models::field(frame, "type");
    if (models::isText(type, "stream")) {
        // The display timer picks its read period by this flag.
        _streamConnected = models::isTrue(frame, "connected");
        rebuild();
        return;
    }
    const trading::TradingNow now = trading::TradingNow::current(*_client.streams.clock);
    if (models::isText(type, "execution")) {
        _trading = trading::mergeTradingQuote(_trading, frame, now);
        _snapshotReceived = receiptReading();
        rebuild();
        return;
    }
    const Json& market = models::field(frame, "market");
    if (models::textValue(models::field(market, "quote"), "symbol", QString()) != _symbol) {
        return;
    }
    trading::TradingSnapshotPtr merged = trading::mergeTradingQuote(_trading, frame, now);
    // A frame the merge refused (a stale quote, another contract) must not
    // make the old quote look newly received.
    if (merged != _trading) {
        // Positions in a frame complete the book as a good read does, so a shown read failure ends
        // here too.
        if (models::field(market, "positions").is_array()) {
            if (_message && _bookProblem && *_message == *_bookProblem) {
                _message.reset();
            }
            _bookAt = deviceNow();
            _bookProblem.reset();
        }
        _trading = std::move(merged);
        _snapshotReceived = receiptReading();
        rebuild();
    }
    // The waiting position action is started at the end of _load, so a frame asks for a background
    // read. _loading keeps several frames from piling up reads.
    if (_inputs.position && !_positionActionStarted) {
        _load(true);
    }
}

} // namespace velk::ui

#include "moc_trade_ticket_state.cpp"
