/*
 * Holds the state behind the chart's trade dock: the form's fields, the latest trading snapshot, a
 * held review and the status line. A read replaces the snapshot and then opens the quote watch,
 * whose frames are merged into the same snapshot; both paths repaint and hand the chart its
 * positions. Sample mode hands over the store's book instead and leaves the snapshot alone. Orders
 * run through one coroutine that sends a command and follows it to a result. A generation counter
 * ties that work to the instrument and account it began with, so raising it makes late results
 * drop.
 */
#include "workspace/ui/chart_trading/chart_trade_dock_state.h"

#include "workspace/core/models/broker_time.h"
#include "workspace/core/models/number_input.h"
#include "workspace/core/order_entry/trading_snapshot_read.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/quick_trade_settings/quick_trade_settings.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/service/velk_api_error.h"
#include "workspace/core/sounds/velk_sounds.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/core/trading_quotes/order_follow.h"
#include "workspace/core/trading_quotes/trading_quote_hub.h"
#include "workspace/core/trading_quotes/trading_streams.h"

#include <QDateTime>
#include <QTimer>

#include <cmath>

namespace velk::ui::chart_trading {

namespace {

const QString dockTradingPath = QStringLiteral("/api/trading");

// A number a member typed; 0 for an empty or unreadable field.
double dockFieldNumber(const QString& text)
{
    const std::optional<double> value = models::readDecimal(text);
    // canTrade and statusText test for a value above zero, which turns away blank, unreadable,
    // infinite and negative text in one check.
    return value && std::isfinite(*value) ? *value : 0.0;
}

// A take-profit field: 0 when blank, NaN when it does not read as a number.
double dockTargetNumber(const QString& text)
{
    if (text.trimmed().isEmpty()) {
        return 0.0;
    }
    const std::optional<double> value = models::readDecimal(text);
    // NaN keeps a mistyped target apart from a blank one, which is 0: _save stores a blank target
    // but refuses an unreadable one.
    return value ? *value : std::numeric_limits<double>::quiet_NaN();
}

// How a layout number shows in its field; empty for none.
QString dockLayoutText(const Json& value)
{
    return models::numberText(value).value_or(QString());
}

// Turns a caught exception into the sentence for the status line by throwing it again and choosing
// by type. The API error is tried first so that its own message is used; whatever is no standard
// exception gets the general sentence at the end.
QString dockFailureSentence(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const workspace::VelkApiError& error) {
        return error.message();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
    }
    return QStringLiteral("Check broker result");
}

} // namespace

// The dock starts on an empty snapshot rather than a null pointer, because the derived values
// dereference it without a check.
ChartTradeDockState::ChartTradeDockState(NativeChartTradeDockInputs inputs, QObject* parent)
    : QObject(parent), _inputs(std::move(inputs)), _snapshot(std::make_shared<const trading::TradingSnapshot>())
{
    // Creation, steps 1 to 4.
    const Json& layout = _inputs.layout;
    // Whatever is not "percent" in the layout, a missing key included, is read as lots, so the
    // mode is one of two words from the start.
    riskMode = models::isText(models::field(layout, "riskMode"), "percent") ? QStringLiteral("percent")
                                                                            : QStringLiteral("lots");
    const QString riskValue = dockLayoutText(models::field(layout, "riskValue"));
    // Without a stored size the default depends on the mode: 1 percent of risk, or 0.01 lots.
    sizeText = !riskValue.isEmpty() ? riskValue
                                    : (riskMode == QLatin1String("percent") ? QStringLiteral("1")
                                                                            : QStringLiteral("0.01"));
    stopDistanceText = dockLayoutText(models::field(layout, "stopDistance"));
    for (const QString& side : {QStringLiteral("buy"), QStringLiteral("sell")}) {
        // A target of zero, or one that is not finite, means no target and leaves the field blank
        // instead of showing "0".
        const double target = quick_trade::quickTradeTarget(layout, side);
        const QString text = std::isfinite(target) && target != 0 ? models::numberText(target) : QString();
        (side == QLatin1String("buy") ? buyTargetText : sellTargetText) = text;
    }
    // Steps 5, 6 and 8; step 7 waits for the first frame (setShown).
    if (platform::TimerFactory* timers = _inputs.trading.streams.timers) {
        _tickTimer = timers->createTimer(this);
        // The age of the quote and the countdown of a review change with the clock alone, so a
        // shown dock repaints on each tick even when no data arrives.
        connect(_tickTimer.get(), &platform::Timer::timeout, this, [this] {
            if (_shown) {
                repaint();
            }
        });
        _tickTimer->start(tickMs);
        _pollTimer = timers->createTimer(this);
        // This timer runs on while the dock is hidden or inactive; _load itself turns such calls
        // away.
        connect(_pollTimer.get(), &platform::Timer::timeout, this, [this] { _load(); });
        _pollTimer->start(pollMs);
    }
    if (_inputs.trading.api) {
        _inputs.trading.api->forgetTradingRefusal();
    }
}

ChartTradeDockState::~ChartTradeDockState()
{
    dispose();
}

void ChartTradeDockState::dispose()
{
    // The destructor calls this again after an explicit dispose, so the second call must find
    // nothing left to do.
    if (_gone) {
        return;
    }
    _gone = true;
    // The follow of a running order was given this signal's future. Ending it, together with the
    // raised generation below, keeps an order still under way from writing to the dock.
    _stopSignal.end();
    generation += 1;
    for (std::unique_ptr<platform::Timer>* timer : {&_tickTimer, &_pollTimer, &_saveTimer}) {
        if (*timer) {
            (*timer)->stop();
            timer->reset();
        }
    }
    cancelSubscription();
}

void ChartTradeDockState::repaint()
{
    // Callers need not test _gone before they ask for a repaint, since no signal goes out after
    // dispose.
    if (!_gone) {
        Q_EMIT changed();
    }
}

qint64 ChartTradeDockState::deviceNow() const
{
    // lastRead is both taken and compared through this method, so a clock from the inputs governs
    // both ends of the gap between reads.
    const platform::Clock* clock = _inputs.trading.streams.clock;
    return clock ? clock->nowMillis() : QDateTime::currentMSecsSinceEpoch();
}

void ChartTradeDockState::afterNextFrame(std::function<void()> work)
{
    QPointer<ChartTradeDockState> self(this);
    // A zero timer runs the work once control is back in the event loop. Whether the dock is shown
    // is tested at that moment, so work asked for just before hiding is dropped.
    QTimer::singleShot(0, this, [self, work = std::move(work)] {
        if (self && !self->_gone && self->_shown) {
            work();
        }
    });
}

void ChartTradeDockState::setShown(bool shown)
{
    if (_gone || shown == _shown) {
        return;
    }
    _shown = shown;
    // The first read is asked for once only. If the dock is hidden again before it runs, the poll
    // timer makes up for it later.
    if (shown && !_firstRead) {
        _firstRead = true;
        afterNextFrame([this] { _load(); });
    }
}

void ChartTradeDockState::setInputs(NativeChartTradeDockInputs inputs)
{
    if (_gone) {
        return;
    }
    // Both comparisons need the old inputs, so they come before the move that replaces them.
    const bool wasActive = _inputs.active;
    const bool otherInstrument = inputs.instrument != _inputs.instrument;
    _inputs = std::move(inputs);
    // A new instrument takes precedence over a change of the active flag: the reset has already
    // ended the watch, and _load checks the flag itself.
    if (otherInstrument) {
        resetForInstrument();
        afterNextFrame([this] {
            // The empty list takes the old market's positions off the chart before the read for
            // the new one has answered.
            handPositions({});
            _load();
        });
    } else if (!_inputs.active && wasActive) {
        cancelSubscription();
    } else if (_inputs.active && !wasActive) {
        if (_inputs.trading.api) {
            _inputs.trading.api->forgetTradingRefusal();
        }
        // Becoming active again reopens the watch from the symbol and snapshot still held, without
        // waiting for a read.
        _watch();
    }
    repaint();
}

void ChartTradeDockState::resetForInstrument()
{
    // An order or sample read begun for the old instrument finds another generation and drops its
    // result. Such an order returns before it clears busy, which is why busy is cleared here.
    generation += 1;
    review = Json::object();
    busy = false;
    // The progress line of an abandoned order is not the new market's.
    setTradeMessage({});
    lastRead.reset();
    cancelSubscription();
    _snapshot = std::make_shared<const trading::TradingSnapshot>();
    // With no symbol held, the next read chooses one from what it is offered. Forgetting the
    // sample book as well makes the next one count as changed, so that it is handed over.
    symbol.clear();
    _sampleBook = Json();
}

void ChartTradeDockState::cancelSubscription()
{
    if (_quotes) {
        // It may be delivering the frame that led here: it stops at once and
        // goes once that delivery has unwound.
        _quotes->cancel();
        _quotes.release()->deleteLater();
    }
    // A watch key contains separators and is never empty, so once this is cleared onFrame turns
    // away a late frame of the old watch.
    watchKey.clear();
    streamConnected = false;
}

void ChartTradeDockState::handPositions(const models::JsonList& positions)
{
    // A copy: the host may hand the dock new inputs while it runs.
    const auto onPositions = _inputs.onPositions;
    if (onPositions) {
        onPositions(positions);
    }
}

// --- Derived values ----------------------------------------------------------------------

Json ChartTradeDockState::quote() const
{
    return models::object(_snapshot->value("quote"));
}

Json ChartTradeDockState::manual() const
{
    return models::object(_snapshot->value("manual"));
}

bool ChartTradeDockState::samplePreview() const
{
    return _inputs.store && _inputs.store->preview();
}

bool ChartTradeDockState::quoteFresh() const
{
    const Json current = quote();
    const QDateTime time = QDateTime::fromString(models::textValue(current, "time", QString()), Qt::ISODateWithMs);
    if (!time.isValid() || symbol.isEmpty() || models::textValue(current, "symbol", QString()) != symbol) {
        return false;
    }
    // The division drops part of a second, so an age of 2999 ms counts as 2. A quote stamped ahead
    // of this clock gives a negative age, which is tolerated up to the same bound.
    const qint64 seconds = (models::VelkTime::nowMillis() - time.toMSecsSinceEpoch()) / 1000;
    return seconds >= -freshQuoteSeconds && seconds <= freshQuoteSeconds;
}

bool ChartTradeDockState::orderInFlight() const
{
    return order_entry::hasUnresolvedOrder(*_snapshot);
}

double ChartTradeDockState::size() const
{
    return dockFieldNumber(sizeText);
}

double ChartTradeDockState::stopDistance() const
{
    return dockFieldNumber(stopDistanceText);
}

bool ChartTradeDockState::canTrade() const
{
    const Json access = manual();
    if (busy || orderInFlight() || !models::isTrue(access, "ready") || !models::isTrue(access, "enabled")
        || !quoteFresh() || size() <= 0) {
        return false;
    }
    // A size in lots stands on its own. A percentage also needs a stop distance above zero, and it
    // may not exceed the limit.
    return riskMode != QLatin1String("percent") || (size() <= maxRiskPercent && stopDistance() > 0);
}

Json ChartTradeDockState::targetSettings() const
{
    // Puts the typed targets under the layout's own key names, so the helpers that read a stored
    // layout can read the form as it is now. An unreadable field passes through as NaN.
    return Json{{"buyTargetPrice", dockTargetNumber(buyTargetText)},
                {"sellTargetPrice", dockTargetNumber(sellTargetText)}};
}

QString ChartTradeDockState::targetError(const QString& side) const
{
    // Only an order in lots carries the typed target, so there is nothing to check in percent
    // mode. Without a fresh quote there is no current price to hold the target against.
    if (riskMode != QLatin1String("lots") || !quoteFresh()) {
        return {};
    }
    return quick_trade::quickTradeTargetError(targetSettings(), side, quote(),
                                              models::object(_snapshot->value(trading::symbolTermsKey)));
}

QString ChartTradeDockState::statusText() const
{
    // The first condition that holds supplies the line, so the order of the checks is their
    // priority: a trade message hides a loading message, and the live line appears only when
    // nothing above it applied.
    if (samplePreview()) {
        return QStringLiteral("Sample mode · Sign in to trade");
    }
    if (!tradeMessage.isEmpty()) {
        return tradeMessage;
    }
    if (!loadMessage.isEmpty()) {
        return loadMessage;
    }
    if (!quoteFresh()) {
        return QStringLiteral("Waiting for broker quote");
    }
    if (orderInFlight()) {
        return QStringLiteral("Check pending broker result");
    }
    const Json access = manual();
    if (!models::isTrue(access, "ready")) {
        return QStringLiteral("Install and connect your Trade Engine");
    }
    if (!models::isTrue(access, "enabled")) {
        return QStringLiteral("Review account access to enable trading");
    }
    const bool percent = riskMode == QLatin1String("percent");
    if (percent && stopDistance() <= 0) {
        return QStringLiteral("Enter stop distance for risk sizing");
    }
    if (size() <= 0) {
        return QStringLiteral("Enter a valid trade size");
    }
    if (percent && size() > maxRiskPercent) {
        return QStringLiteral("Maximum balance risk is 5%");
    }
    return symbol + QStringLiteral(" · live · ")
           + (models::isTrue(access, "instantEnabled") ? QStringLiteral("one-tap on") : QStringLiteral("review on"));
}

qint64 ChartTradeDockState::reviewSecondsLeft() const
{
    const std::optional<double> expiresAt = models::number(review, "expiresAt");
    if (!expiresAt) {
        return 0;
    }
    const double left = *expiresAt - double(models::VelkTime::nowMillis());
    // Milliseconds are rounded up to whole seconds: 4200 ms left shows as 5, and 0 is reached only
    // when the time is up.
    return left > 0 ? qint64(std::ceil(left / 1000.0)) : 0;
}

bool ChartTradeDockState::reviewExpired() const
{
    const std::optional<double> expiresAt = models::number(review, "expiresAt");
    // A review without an expiry time counts as expired, so canConfirm refuses it.
    return !expiresAt || *expiresAt <= double(models::VelkTime::nowMillis());
}

bool ChartTradeDockState::canConfirm() const
{
    // A review held from before another order went unresolved must not be
    // confirmed: the account first owes that order's result.
    return !review.empty() && !busy && !reviewExpired() && !orderInFlight();
}

Json ChartTradeDockState::chartPosition(const Json& position) const
{
    // The position is copied and given the account, currency and tick data that the snapshot holds
    // beside it, so that the chart can use each record on its own.
    Json decorated = models::object(position);
    decorated["login"] = _snapshot->value("login");
    decorated["server"] = _snapshot->value("server");
    decorated["currency"] = models::field(_snapshot->value("account"), "currency");
    decorated["tickSize"] = models::field(_snapshot->value(trading::symbolTermsKey), "tickSize");
    decorated["chartInstrument"] = models::jsonText(_inputs.instrument);
    const Json& observed = _snapshot->value("chartBookObservedAt");
    // A missing time becomes 0, the same value that applyRead stores for a reply without a usable
    // book.
    decorated["chartBookObservedAt"] = observed.is_null() ? Json(0) : observed;
    const Json& quoteMap = _snapshot->value("quote");
    // These keys are written in either case; without a quote they hold null.
    for (const char* key : {"lossTickValue", "profitTickValue", "tickValueCurrency"}) {
        decorated[key] = quoteMap.is_object() ? models::field(quoteMap, key) : Json();
    }
    return decorated;
}

models::JsonList ChartTradeDockState::chartPositions() const
{
    models::JsonList positions;
    for (const Json& position : models::objects(_snapshot->value("positions"))) {
        // The test for an empty symbol matters: a position without a symbol reads as empty text
        // and would otherwise match a dock that has not settled on one.
        if (models::textValue(position, "symbol", QString()) == symbol && !symbol.isEmpty()
            && models::number(position, "openPrice")) {
            positions.push_back(chartPosition(position));
        }
    }
    return positions;
}

// --- Form ----------------------------------------------------------------------------------

void ChartTradeDockState::setRiskMode(const QString& mode)
{
    if (busy) {
        return;
    }
    riskMode = mode == QLatin1String("percent") ? QStringLiteral("percent") : QStringLiteral("lots");
    // The old number cannot be carried over, because its unit changes with the mode: a 1 is one
    // percent of risk in one mode and a whole lot in the other.
    sizeText = riskMode == QLatin1String("percent") ? QStringLiteral("1") : QStringLiteral(".01");
    formEdited();
    repaint();
    _save();
}

void ChartTradeDockState::setSizeText(const QString& text)
{
    // The text is kept exactly as typed, so half-finished input stays in the field; size() judges
    // it each time it is needed.
    sizeText = text;
    formEdited();
    repaint();
    _save();
}

void ChartTradeDockState::setStopDistanceText(const QString& text)
{
    stopDistanceText = text;
    formEdited();
    repaint();
    _save();
}

void ChartTradeDockState::setTargetText(const QString& side, const QString& text)
{
    (side == QLatin1String("buy") ? buyTargetText : sellTargetText) = text;
    formEdited();
    repaint();
    _save();
}

void ChartTradeDockState::setSettingsOpen(bool open)
{
    settingsOpen = open;
    repaint();
}

void ChartTradeDockState::setTradeMessage(QString message, bool open, QString order)
{
    tradeMessage = std::move(message);
    tradeMessageOpen = open;
    // followTradeMessage finds the result of an open message by this order id. A closed message
    // has nothing left to follow, so it keeps no id.
    tradeMessageOrder = open ? std::move(order) : QString();
}

void ChartTradeDockState::formEdited()
{
    // Editing the form clears a finished message, but one about an order still being sent or still
    // unresolved stays until its result is known.
    if (!busy && !tradeMessageOpen) {
        tradeMessage.clear();
    }
}

void ChartTradeDockState::followTradeMessage()
{
    // Runs after each read and each merged quote frame, and looks in the snapshot's history for
    // the order that the open message speaks of.
    if (busy || !tradeMessageOpen || tradeMessageOrder.isEmpty()) {
        return;
    }
    for (const Json& entry : models::objects(_snapshot->value("history"))) {
        if (models::textValue(entry, "id", QString()) != tradeMessageOrder) {
            continue;
        }
        const Json& status = models::field(entry, "status");
        if (models::isText(status, "preview") || order_entry::isUnresolvedTradingStatus(status)) {
            // The order is not decided yet, so the message stays open and a later snapshot is
            // searched again.
            return;
        }
        // Settled at the broker: its own word, or the live line once it has none.
        const Json& message = models::field(models::field(entry, "result"), "message");
        setTradeMessage(message.is_string() || models::number(message) ? models::textValue(message, QString())
                                                                        : QString());
        return;
    }
}

void ChartTradeDockState::cancelReview()
{
    // Only the dock's own copy is dropped; nothing is sent for it.
    review = Json::object();
    repaint();
}

void ChartTradeDockState::setLayoutSwitch(const QString& key, bool on)
{
    // The switch is set in a copy. The layout in the inputs stays as it is until the host passes a
    // new one through setInputs.
    Json layout = models::object(_inputs.layout);
    layout[key.toStdString()] = on;
    const auto onLayout = _inputs.onLayout;
    if (onLayout) {
        onLayout(layout);
    }
}

void ChartTradeDockState::_save()
{
    // The pending save is dropped before the targets are checked. Each edit therefore restarts the
    // delay, and an edit that leaves an invalid target also cancels the save that an earlier edit
    // had asked for.
    if (_saveTimer) {
        _saveTimer->stop();
        _saveTimer.reset();
    }
    const Json targets = targetSettings();
    for (const char* key : {"buyTargetPrice", "sellTargetPrice"}) {
        const double value = targets[key].get<double>();
        // One target that is unreadable, negative or above the limit holds back the whole record,
        // size and stop distance included. A blank target is 0 and passes.
        if (!std::isfinite(value) || value < 0 || value > maxTargetPrice) {
            return;
        }
    }
    platform::TimerFactory* timers = _inputs.trading.streams.timers;
    if (_gone || !timers) {
        return;
    }
    _saveTimer = timers->createTimer(this);
    _saveTimer->setSingleShot(true);
    connect(_saveTimer.get(), &platform::Timer::timeout, this, [this, targets] {
        // The timer is stopped but not destroyed here, because this code runs inside the timer's
        // own signal.
        if (_saveTimer) {
            _saveTimer->stop();
        }
        if (_gone || !_shown || !_inputs.onLayout) {
            return;
        }
        // Starting from the layout as it is when the timer fires keeps a switch that the host has
        // changed during the delay.
        Json layout = models::object(_inputs.layout);
        layout["riskMode"] = models::jsonText(riskMode);
        layout["riskValue"] = size();
        layout["stopDistance"] = stopDistance();
        layout["buyTargetPrice"] = targets["buyTargetPrice"];
        layout["sellTargetPrice"] = targets["sellTargetPrice"];
        const auto onLayout = _inputs.onLayout;
        onLayout(layout);
    });
    _saveTimer->start(saveDelayMs);
}

// --- Reading and the quote watch -----------------------------------------------------------

QCoro::Task<void> ChartTradeDockState::_load()
{
    // The timer, the first frame and an instrument change all call this without checks of their
    // own. The loading flag keeps two reads from overlapping.
    if (_gone || !_shown || !_inputs.active || loading || !_inputs.store) {
        co_return;
    }
    if (samplePreview()) {
        QCoro::Task<void> sample = _loadSampleBook();
        co_await std::move(sample);
        co_return;
    }
    // While the stream is connected its frames keep the snapshot current, so polls are skipped
    // until the last read is old enough. Without a stream each poll reads.
    if (streamConnected && lastRead && (deviceNow() - *lastRead) / 1000 < streamReadGapSeconds) {
        co_return;
    }
    QPointer<workspace::VelkApi> client = _inputs.trading.api;
    if (!client) {
        co_return;
    }
    QPointer<ChartTradeDockState> self(this);
    loading = true;
    // The instrument is copied because the inputs may change during the read; a reply for a market
    // the dock has left is not applied.
    const QString instrument = _inputs.instrument;
    workspace::Query query{{QStringLiteral("instrument"), instrument}};
    if (!symbol.isEmpty()) {
        query.insert(QStringLiteral("symbol"), symbol);
    }
    bool failed = false;
    try {
        QCoro::Task<Json> reading = client->get(dockTradingPath, std::move(query));
        Json reply = co_await std::move(reading);
        if (self && !self->_gone && self->_shown && self->_inputs.instrument == instrument) {
            self->applyRead(std::move(reply));
        }
    } catch (...) {
        // The failure is only noted here, since the dock may be gone by now and its members must
        // not be touched before the check below.
        failed = true;
    }
    if (!self || self->_gone) {
        co_return;
    }
    // A failed read is not reported while the stream is connected, because quotes still arrive
    // that way.
    if (failed && self->_shown && !self->streamConnected) {
        self->loadMessage = reconnectingSentence();
    }
    // Cleared even when the reply was dropped; otherwise no further read could start.
    self->loading = false;
    self->repaint();
}

QCoro::Task<void> ChartTradeDockState::_loadSampleBook()
{
    QPointer<ChartTradeDockState> self(this);
    QPointer<workspace::VelkStore> store = _inputs.store;
    // Compared again after both loads, so a book requested before an instrument change is not
    // handed over for the new one.
    const quint64 started = generation;
    loading = true;
    try {
        // In sample mode the store answers these from its canned data and
        // sends nothing.
        QCoro::Task<void> live = store->loadLive(false);
        co_await std::move(live);
        // The store is held by a weak pointer and can disappear during the first load.
        if (store) {
            QCoro::Task<void> history = store->loadHistory(false);
            co_await std::move(history);
        }
    } catch (...) {
        // What the store kept is handed all the same: the pages show no more.
    }
    if (!self || self->_gone) {
        co_return;
    }
    self->loading = false;
    if (store && self->_shown && self->generation == started) {
        self->handSampleBook(*store);
    }
}

void ChartTradeDockState::handSampleBook(workspace::VelkStore& store)
{
    const Json live = store.resource(store.liveKey())->data.value_or(Json::object());
    const Json history = store.resource(store.historyKey())->data.value_or(Json::object());
    // As a read hands them: the open positions of the dock's market and every
    // closed trade, each in the account currency.
    const QString compact = QString(_inputs.instrument).remove(QLatin1Char('_'));
    const Json& liveCurrency = models::field(models::field(live, "info"), "currency");
    Json positions = Json::array();
    for (Json position : models::objects(models::field(live, "positions"))) {
        // Positions name their market without the underscore, so the instrument EUR_USD is matched
        // as EURUSD.
        if (models::textValue(position, "symbol", QString()) == compact) {
            position["currency"] = liveCurrency;
            position["chartInstrument"] = models::jsonText(_inputs.instrument);
            positions.push_back(std::move(position));
        }
    }
    const Json& historyCurrency = models::field(history, "currency");
    Json trades = Json::array();
    for (Json trade : models::objects(models::field(history, "trades"))) {
        // A trade that names its own currency keeps it; the others take the currency of the whole
        // history.
        if (!trade.contains("currency")) {
            trade["currency"] = historyCurrency;
        }
        trades.push_back(std::move(trade));
    }
    Json book{{"positions", std::move(positions)}, {"trades", std::move(trades)}};
    // Each poll in sample mode comes through here, so an unchanged book is not handed to the host
    // again.
    if (models::sameJson(book, _sampleBook)) {
        return;
    }
    _sampleBook = std::move(book);
    // Copies: the host may hand the dock new inputs while it takes them.
    const models::JsonList handedTrades = models::objects(_sampleBook, "trades");
    const models::JsonList handedPositions = models::objects(_sampleBook, "positions");
    const auto onClosedTrades = _inputs.onClosedTrades;
    if (onClosedTrades) {
        onClosedTrades(handedTrades);
    }
    handPositions(handedPositions);
}

void ChartTradeDockState::applyRead(Json reply)
{
    // Step 5: another provider's book is not the dock's to draw.
    if (!models::isText(models::field(reply, "provider"), "velk")) {
        _snapshot = std::make_shared<const trading::TradingSnapshot>();
        repaint();
        handPositions({});
        return;
    }
    // Step 6.
    QStringList offered;
    const Json& symbols = models::field(reply, "symbols");
    if (symbols.is_array()) {
        for (const Json& entry : symbols) {
            if (entry.is_string()) {
                offered.append(QString::fromStdString(entry.get<std::string>()));
            }
        }
    }
    // Brokers' symbols are compared without the underscore: EUR_USD becomes EURUSD.
    const QString compact = QString(_inputs.instrument).remove(QLatin1Char('_'));
    // Step 7: another account behind the snapshot voids the review and any follow.
    if (!_snapshot->entries().empty()
        && (!models::sameJson(_snapshot->value("login"), models::field(reply, "login"))
            || !models::sameJson(_snapshot->value("server"), models::field(reply, "server")))) {
        // The first read after a start or a reset finds an empty snapshot and does not count as a
        // change of account. Otherwise a running order now fails its generation check and leaves
        // without clearing busy, so that happens here.
        generation += 1;
        review = Json::object();
        busy = false;
        setTradeMessage({});
    }
    // Step 8.
    const Json& closed = models::field(reply, "closedTrades");
    const auto onClosedTrades = _inputs.onClosedTrades;
    if (closed.is_array() && onClosedTrades) {
        onClosedTrades(models::objects(closed));
    }
    // Step 9.
    const bool bookSeen = models::isTrue(reply, "bookReady") && models::field(reply, "positions").is_array();
    reply["chartBookObservedAt"] = bookSeen ? deviceNow() : qint64(0);
    // The positions are copied out now because the reply is moved into the snapshot on the next
    // line.
    const models::JsonList heard = bookSeen ? models::objects(models::field(reply, "positions")) : models::JsonList();
    _snapshot = std::make_shared<const trading::TradingSnapshot>(std::move(reply));
    loadMessage.clear();
    followTradeMessage();
    if (symbol.isEmpty()) {
        // An exact match wins; failing that, a single offer is taken, such as EURUSD.x for
        // EUR_USD. With several offers and no match the symbol stays empty, which leaves the dock
        // without a watch and unable to trade. A symbol once chosen is kept until the instrument
        // changes.
        if (offered.contains(compact)) {
            symbol = compact;
        } else if (offered.size() == 1) {
            symbol = offered.front();
        }
    }
    repaint();
    // Steps 10 to 13.
    lastRead = deviceNow();
    // The sounds receive the account's whole position list, not just this market's. A reply
    // without a usable book is left out, because its empty list would look as if everything had
    // been closed.
    if (bookSeen && !samplePreview() && _inputs.store) {
        _inputs.store->velkSounds().hearPositions(QStringLiteral("terminal"), _inputs.store->accountId(), heard);
    }
    _watch();
    handPositions(chartPositions());
}

void ChartTradeDockState::_watch()
{
    if (_gone || !_shown || !_inputs.active || samplePreview() || symbol.isEmpty()
        || !order_entry::ownTradeEngine(*_snapshot) || !_inputs.trading.streams.owner) {
        return;
    }
    const QString login = models::textValue(_snapshot->value("login"), QString());
    const QString server = models::textValue(_snapshot->value("server"), QString());
    // The key names account, instrument and symbol, for example 1001|Demo|EUR_USD|EURUSD. Each
    // read calls this method, and an equal key keeps the running subscription instead of opening
    // it anew.
    const QString key = QStringList{login, server, _inputs.instrument, symbol}.join(QLatin1Char('|'));
    if (key == watchKey && _quotes) {
        return;
    }
    cancelSubscription();
    watchKey = key;
    _quotes = trading::tradingQuotes(_inputs.trading.streams).watch(_inputs.instrument, login, server, symbol).listen();
    connect(_quotes.get(), &trading::QuoteSubscription::frameReceived, this,
            [this, key](const Json& frame) { onFrame(key, frame); });
}

void ChartTradeDockState::onFrame(const QString& key, const Json& frame)
{
    // The key was captured when the watch was opened, so a frame that belongs to a replaced watch
    // no longer matches.
    if (_gone || !_shown || watchKey != key) {
        return;
    }
    // A stream frame reports only whether the connection stands. It leaves the snapshot alone, but
    // it decides whether _load may skip a poll.
    if (models::isText(models::field(frame, "type"), "stream")) {
        streamConnected = models::isTrue(frame, "connected");
        repaint();
        return;
    }
    const platform::Clock* clock = _inputs.trading.streams.clock;
    if (!clock) {
        return;
    }
    // The pointer is replaced rather than its contents changed, so an order under way keeps the
    // snapshot it started from.
    _snapshot = trading::mergeTradingQuote(_snapshot, frame, trading::TradingNow::current(*clock));
    loadMessage.clear();
    followTradeMessage();
    repaint();
    handPositions(chartPositions());
}

// --- The chart review ----------------------------------------------------------------------

QCoro::Task<void> ChartTradeDockState::_trade(std::optional<QString> side)
{
    // With a side this starts a new order; without one it confirms the held review. Nothing
    // suspends between this test and the line that sets busy, so two quick taps cannot both get
    // through.
    if (_gone || busy) {
        co_return;
    }
    // A held review waits while another order of the account is unresolved.
    if (!side && orderInFlight()) {
        co_return;
    }
    if (side && riskMode == QLatin1String("lots")) {
        const QString error = targetError(*side);
        if (!error.isEmpty()) {
            setTradeMessage(error);
            repaint();
            co_return;
        }
    }
    QPointer<ChartTradeDockState> self(this);
    const quint64 started = generation;
    // The review is copied because the member is emptied below, before sending, so that one review
    // cannot be confirmed twice.
    const Json held = review;
    const trading::TradingSnapshotPtr shot = _snapshot;
    // Account and server are fixed here and given to the follow later, so the result is looked up
    // where the order was placed even if the snapshot changes in between.
    const QString login = models::textValue(shot->value("login"), QString());
    const QString server = models::textValue(shot->value("server"), QString());
    const bool quick = side && models::isTrue(manual(), "instantEnabled");
    busy = true;
    review = Json::object();
    setTradeMessage(side ? QStringLiteral("Checking broker…") : QStringLiteral("Sending once…"));
    repaint();

    // Hiding the dock (the column closed, the full chart) keeps it: the
    // order is still followed to its result, and `busy` is cleared with it.
    const auto current = [self, started] { return self && !self->_gone && self->generation == started; };
    std::exception_ptr failure;
    std::optional<Json> outcome;
    // Set once a command that may change money has gone out: from then on a
    // failure leaves the broker's outcome open.
    bool moneySent = false;
    QString sentOrder;
    try {
        Json command;
        if (!side) {
            if (held.empty()) {
                throw workspace::VelkApiError(QStringLiteral("Review expired"), 0);
            }
            command = order_entry::dockSubmitCommand(*shot, _inputs.instrument, models::textValue(held, "id", QString()));
        } else {
            const bool buy = *side == QLatin1String("buy");
            // A buy is priced at the ask and a sell at the bid, and the stop distance is measured
            // from that price.
            const std::optional<double> price = models::number(quote(), buy ? "ask" : "bid");
            if (!price) {
                throw workspace::VelkApiError(QStringLiteral("Waiting for broker quote"), 0);
            }
            const Json terms = models::object(shot->value(trading::symbolTermsKey));
            const double point = models::number(terms, "point").value_or(0.0);
            const int digits = int(models::number(terms, "digits").value_or(2.0));
            const double distance = stopDistance();
            double stop = 0;
            if (distance > 0) {
                // The distance counts points. A buy at 1.10000 with a distance of 100 and a point
                // of 0.00001 gives 1.09900, and a sell at that price gives 1.10100. Rounding to
                // the symbol's digits removes floating-point residue; without a distance the stop
                // stays 0.
                const double raw = buy ? *price - distance * point : *price + distance * point;
                stop = QString::number(raw, 'f', std::max(digits, 0)).toDouble();
            }
            const Json layout = _inputs.layout;
            const auto setting = [&layout](const char* key, double fallback) {
                return models::number(layout, key).value_or(fallback);
            };
            Json input = Json::object();
            input["instrument"] = models::jsonText(_inputs.instrument);
            input["symbol"] = models::jsonText(symbol);
            input["side"] = models::jsonText(*side);
            input["riskMode"] = models::jsonText(riskMode);
            input["riskValue"] = size();
            input["stop"] = stop;
            input["rr"] = setting("rr", 2);
            input["commission"] = setting("commission", 0);
            input["slippage"] = setting("slippage", 20);
            if (riskMode == QLatin1String("lots")) {
                // Only a lot-sized order takes the target from the form, and a blank field sends
                // 0. A percent order goes out without these two keys.
                input["protection"] = "manual";
                const double target = quick_trade::quickTradeTarget(targetSettings(), *side);
                input["target"] = std::isfinite(target) ? target : 0.0;
            }
            command = order_entry::dockOrderCommand(*shot, _inputs.instrument, quick, std::move(input));
        }
        order_entry::TradingReplyGuard guard(this, [this] { return generation; }, _inputs.trading.api);
        // This and the order id are read before the command is moved into the send. They are set
        // before the wait, so that an exception thrown during it already counts as coming after
        // the send.
        moneySent = order_entry::changesPositions(command);
        sentOrder = models::textValue(command, "id", QString());
        QCoro::Task<order_entry::TradingSendResult> sending
            = order_entry::sendTradingCommand(_inputs.trading, guard, std::move(command));
        order_entry::TradingSendResult sent = co_await std::move(sending);
        if (sent.current && current()) {
            const Json order = models::object(models::field(sent.reply, "order"));
            if (const QString id = models::textValue(order, "id", QString()); !id.isEmpty()) {
                // The id in the broker's reply replaces the command's own, since the history is
                // searched by it later.
                sentOrder = id;
            }
            const auto onExecution = [self, started](const Json& execution) {
                // The follow calls this while it waits, so the dock may be gone or may have moved
                // to another market by then.
                if (!self || self->_gone || self->generation != started) {
                    return;
                }
                const platform::Clock* clock = self->_inputs.trading.streams.clock;
                self->_snapshot = trading::mergeTradingExecution(self->_snapshot, execution,
                                                                 clock ? clock->nowMillis() : 0);
                self->repaint();
            };
            QCoro::Task<Json> following = trading::followTradingOrder(
                current, _inputs.trading, _stopSignal.future(), sent.clock, _inputs.instrument, login, server,
                symbol, order, onExecution);
            outcome = co_await std::move(following);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // busy is left alone here: whoever raised the generation has already cleared it, and a newer
    // order may have set it since.
    if (!current()) {
        co_return;
    }
    // Three outcomes are told apart: a failure after sending that was no refusal leaves the result
    // open, other failures show their own sentence, and an outcome is either a preview or a
    // result.
    if (failure && moneySent && !order_entry::commandRefused(failure)) {
        // The order may be live: the member is told so, never shown a plain error.
        setTradeMessage(order_entry::outcomeUnknownSentence(), true, sentOrder);
    } else if (failure) {
        setTradeMessage(dockFailureSentence(failure));
    } else if (outcome) {
        const Json& status = models::field(*outcome, "status");
        if (models::isText(status, "preview")) {
            // A preview is not an executed order. It is held until the member confirms it, which
            // calls this method again without a side.
            review = *outcome;
            setTradeMessage({});
        } else {
            const Json& message = models::field(models::field(*outcome, "result"), "message");
            const QString text = message.is_string() || models::number(message) ? models::textValue(message, QString())
                                                                                 : QString();
            const QString id = models::textValue(*outcome, "id", sentOrder);
            // An unresolved status keeps the message open under its order id, so
            // followTradeMessage can replace it once the history shows a result. A settled one is
            // closed and goes with the next edit of the form.
            setTradeMessage(text.isEmpty() ? QStringLiteral("Check broker result") : text,
                            order_entry::isUnresolvedTradingStatus(status), id);
        }
    }
    busy = false;
    repaint();
}

} // namespace velk::ui::chart_trading

#include "moc_chart_trade_dock_state.cpp"
