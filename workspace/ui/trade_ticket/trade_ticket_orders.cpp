// Market order review, submission, following and the account's switches.

#include "workspace/ui/trade_ticket/trade_ticket_state.h"

#include "workspace/core/models/models.h"
#include "workspace/core/models/number_input.h"
#include "workspace/core/order_entry/trading_decimal.h"
#include "workspace/core/order_entry/trading_snapshot_read.h"
#include "workspace/core/quick_trade_settings/quick_trade_settings.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/service/velk_api_error.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/core/trading_quotes/order_follow.h"
#include "workspace/ui/trade_ticket/ticket_failure.h"

#include <cmath>

namespace velk::ui {

namespace {

// A typed number as the service takes it: null when the text is not one.
Json ticketNumber(const QString& text)
{
    // JSON has no form for NaN or infinity, so a reading that is not finite becomes null as well.
    const std::optional<double> value = models::readDecimal(text);
    return value && std::isfinite(*value) ? Json(*value) : Json();
}

// A whole number needs no finite test, as qint64 has no NaN or infinity.
Json ticketWhole(const QString& text)
{
    const std::optional<qint64> value = models::readWhole(text);
    return value ? Json(*value) : Json();
}

// A missing value shows as the dash, so a line of the confirmation has no silent gap.
QString ticketShown(const Json& map, std::string_view key)
{
    return models::textValue(map, key);
}

} // namespace

// --- Stop and take profit ----------------------------------------------------------------

std::optional<double> NativeTradeTicketState::_stopFor(const QString& side) const
{
    // The text means two things: a stop price on the full ticket, a distance in points from the
    // current quote on the quick one. An empty result makes _review stop with a message instead of
    // sending.
    const QString text = _stop.text().trimmed();
    std::optional<double> value = text.isEmpty() ? std::nullopt : models::readDecimal(text);
    // The typed price goes back without a range test; _review refuses zero and below for this
    // form.
    if (!_quick) {
        return value;
    }
    // A size given in lots does not depend on the stop, so an empty or zero stop means none and is
    // returned as 0. In the other modes the same text fails the next test.
    if (_riskMode == QLatin1String("lots") && (text.isEmpty() || (value && *value == 0))) {
        return 0.0;
    }
    if (!value || !std::isfinite(*value) || *value <= 0) {
        return std::nullopt;
    }
    const Json terms = order_entry::tradingSymbolTerms(*_trading);
    const std::optional<double> point = order_entry::termsPoint(terms);
    if (!point || *point <= 0) {
        return std::nullopt;
    }
    const bool buy = side == QLatin1String("buy");
    // A buy is filled at the ask and a sell at the bid, so the distance is measured from the price
    // that side would get.
    const std::optional<double> price = models::number(order_entry::tradingQuote(*_trading), buy ? "ask" : "bid");
    if (!price) {
        return std::nullopt;
    }
    // With a point of 0.0001 and a distance of 200, a buy at 1.1000 gets a stop of 1.0800 and a
    // sell at 1.0998 gets 1.1198.
    const double stop = order_entry::offsetPrice(*price, buy ? -*value : *value, *point);
    // A distance as large as the price would put a buy stop at or below zero, which is refused
    // here.
    if (!std::isfinite(stop) || stop <= 0) {
        return std::nullopt;
    }
    return stop;
}

// Both sides are filled in whichever one is traded, in the shape the constructor reads from the
// saved settings, so typed and saved targets go through the same quick_trade reader. A blank
// target is 0.
Json NativeTradeTicketState::directionTargets() const
{
    const auto read = [](const TicketText& text) -> Json {
        if (text.text().trimmed().isEmpty()) {
            return 0.0;
        }
        const std::optional<double> value = models::readDecimal(text.text());
        // NaN cannot travel as JSON; a text makes the target check say so.
        return value && std::isfinite(*value) ? Json(*value) : Json(text.text().toStdString());
    };
    return Json{{"buyTargetPrice", read(_buyTarget)}, {"sellTargetPrice", read(_sellTarget)}};
}

// An empty string means no objection. Outside quick lots the typed targets are not sent, so they
// are not checked either.
QString NativeTradeTicketState::targetError(const QString& side) const
{
    if (!_quick || _riskMode != QLatin1String("lots")) {
        return QString();
    }
    return quick_trade::quickTradeTargetError(directionTargets(), side, order_entry::tradingQuote(*_trading),
                                              order_entry::tradingSymbolTerms(*_trading));
}

// --- Review -------------------------------------------------------------------------------------

QCoro::Task<void> NativeTradeTicketState::_review(std::optional<QString> requestedSide)
{
    // These cases return without a message. _formValid is optional, and a ticket without one
    // counts as valid.
    if (_gone || !fresh() || _busy || (_formValid && !_formValid())) {
        co_return;
    }
    QPointer<NativeTradeTicketState> self(this);
    // Held apart from self, because an expired session has to be cleared even if the ticket is
    // gone by the time the answer arrives.
    QPointer<workspace::VelkStore> store = _inputs.store;
    // The side stays local until the checks have passed, so a refused tap leaves the selected side
    // as it was.
    const QString side = requestedSide.value_or(_side);
    const std::optional<double> stop = _stopFor(side);
    const bool quickLots = _quick && _riskMode == QLatin1String("lots");
    // Zero is accepted in quick lots alone, where _stopFor uses it for "no stop".
    if (!stop || (*stop <= 0 && !quickLots)) {
        _message = noStopSentence();
        rebuild();
        co_return;
    }
    if (const QString refusal = targetError(side); !refusal.isEmpty()) {
        _message = refusal;
        rebuild();
        co_return;
    }
    // Skipping the review takes all three: the account's own engine, the quick form and the
    // one-tap switch of the account.
    const bool oneStep = own() && _quick && models::isTrue(manual(), "instantEnabled");
    const quint64 generation = _generation;
    // Nothing suspends between the _busy test at the top and this line, so a second tap cannot
    // slip in between.
    _busy = true;
    _side = side;
    rebuild();

    std::exception_ptr failure;
    try {
        Json input = Json::object();
        input["instrument"] = models::jsonText(_inputs.instrument);
        input["symbol"] = models::jsonText(_symbol);
        input["side"] = models::jsonText(side);
        input["riskMode"] = models::jsonText(_riskMode);
        // An unreadable number travels as null, not as 0, so it cannot pass for a chosen value.
        // The ratio, the commission and the slippage below follow the same rule.
        input["riskValue"] = ticketNumber(_size.text());
        input["stop"] = *stop;
        // Only quick lots names its own target price; in the other cases the key is left out.
        if (quickLots) {
            input["protection"] = "manual";
            const double target = quick_trade::quickTradeTarget(directionTargets(), side);
            input["target"] = std::isfinite(target) ? Json(target) : Json();
        }
        input["rr"] = ticketNumber(_rr.text());
        input["commission"] = ticketNumber(_commission.text());
        input["slippage"] = ticketWhole(_slippage.text());
        Json command = order_entry::ticketOrderCommand(*_trading, oneStep, std::move(input));

        QCoro::Task<order_entry::TradingSendResult> sending
            = order_entry::sendTradingCommand(_client, replyGuard(), std::move(command));
        order_entry::TradingSendResult sent = co_await std::move(sending);
        if (!self || self->_gone) {
            co_return;
        }
        _clock = sent.clock;
        if (oneStep) {
            // Sent: whatever happened meanwhile, the order is followed, never resent.
            QCoro::Task<void> following = _followExecution(models::object(sent.reply, "order"), generation);
            co_await std::move(following);
        } else if (sent.current) {
            // Unlike a sent order, a preview is worth nothing once the form has changed, so it is
            // taken only while the reply is current.
            QCoro::Task<Json> preparing = _prepared(std::move(sent.reply), generation);
            Json review = co_await std::move(preparing);
            // _prepared can wait on a pending order, and an edit or a pause in that time makes the
            // plan describe an older form.
            if (self && !self->_gone && self->_generation == generation) {
                self->_openReview = std::move(review);
                self->_reviewAt = self->deviceNow();
                self->_message.reset();
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // C++ forbids co_await inside a catch handler, so the exception is carried out of it and
    // handled here, where clearing the session can be awaited.
    if (failure) {
        if (ticketFailureStatus(failure) == 401 && store) {
            QCoro::Task<void> clearing = store->clearSession();
            co_await std::move(clearing);
        }
        // Clearing the session suspended the coroutine again, hence the new test of self.
        if (self && !self->_gone) {
            self->_message = ticketFailureSentence(failure);
        }
    }
    if (!self) {
        co_return;
    }
    self->_busy = false;
    self->rebuild();
}

// Turns the reply to a preview command into the review map. A finished reply gives its order, or
// itself when it has none; a pending one is followed until it settles. Any end other than
// "preview" is thrown, and the caller shows it as the ticket's message.
QCoro::Task<Json> NativeTradeTicketState::_prepared(Json reply, quint64 generation)
{
    if (!models::isTrue(reply, "pending")) {
        const Json& order = models::field(reply, "order");
        co_return order.is_object() ? order : reply;
    }
    QPointer<NativeTradeTicketState> self(this);
    QCoro::Task<Json> observing = _observeOrder(models::object(reply, "order"), generation);
    Json result = co_await std::move(observing);
    if (models::isText(models::field(result, "status"), "preview")) {
        Json review = models::object(std::move(result));
        if (self) {
            // A followed order gets the broker from the current snapshot; a reply that was
            // finished at once is passed on unchanged.
            review["broker"] = self->_trading->value("broker");
        }
        co_return review;
    }
    // The broker's own words come first, and the sentence about an expired review stands in when
    // there are none.
    const QString message = models::textValue(models::field(result, "result"), "message", QString());
    throw workspace::VelkApiError(message.isEmpty() ? reviewExpiredSentence() : message, 0);
}

// --- Following ------------------------------------------------------------------------------------

QCoro::Task<Json> NativeTradeTicketState::_observeOrder(Json order, quint64 generation)
{
    QPointer<NativeTradeTicketState> self(this);
    // This reference points into the snapshot that the callback below replaces, so it is read only
    // while the arguments are built.
    const trading::TradingSnapshot& shot = *_trading;
    // The first lambda tells the follow whether to go on: it turns false when the ticket is gone,
    // the app is paused or _generation has moved. The last one merges each reported execution into
    // the snapshot.
    QCoro::Task<Json> following = trading::followTradingOrder(
        [self, generation] { return self && !self->_gone && self->_resumed && self->_generation == generation; },
        _client, _disposed.future(), _clock, _inputs.instrument, order_entry::tradingLogin(shot),
        order_entry::tradingServer(shot), _symbol, std::move(order), [self, generation](const Json& execution) {
            // An update that arrives for an abandoned follow must not change the snapshot, so the
            // test is repeated at delivery.
            if (!self || self->_gone || self->_generation != generation) {
                return;
            }
            self->_trading = trading::mergeTradingExecution(self->_trading, execution, self->deviceNow());
            // fresh() judges the snapshot together with this reading, so the two are renewed
            // together.
            self->_snapshotReceived = self->receiptReading();
            self->rebuild();
        });
    co_return co_await std::move(following);
}

// Follows an order that has already been sent, from _review in one step or from _submit.
// _unresolved is raised before the wait and falls only when the final status is a settled one.
QCoro::Task<void> NativeTradeTicketState::_followExecution(Json order, quint64 generation)
{
    QPointer<NativeTradeTicketState> self(this);
    if (!_gone) {
        _unresolved = true;
        _openReview = Json::object();
        const QString sent = models::textValue(models::field(order, "result"), "message", QString());
        // Without a text from the broker the old message is cleared, as it belongs to something
        // earlier.
        _message = sent.isEmpty() ? std::nullopt : std::optional<QString>(sent);
        rebuild();
    }
    QCoro::Task<Json> observing = _observeOrder(std::move(order), generation);
    const Json result = co_await std::move(observing);
    if (!self || self->_gone) {
        co_return;
    }
    const QString message = models::textValue(models::field(result, "result"), "message", QString());
    self->_message = message.isEmpty() ? std::nullopt : std::optional<QString>(message);
    // A follow can end while the order is still open. The flag then stays up, and _manage keeps
    // refusing further changes.
    self->_unresolved = order_entry::isUnresolvedTradingStatus(models::field(result, "status"));
    self->rebuild();
}

// --- Submission --------------------------------------------------------------------------------------

QCoro::Task<void> NativeTradeTicketState::_submit(Json plan)
{
    if (_gone || _busy || _openReview.empty()) {
        co_return;
    }
    QPointer<NativeTradeTicketState> self(this);
    QPointer<workspace::VelkStore> store = _inputs.store;
    // Kept to recognise the review after the dialog, since _openReview can be cleared or replaced
    // while the member reads.
    const QString id = models::textValue(_openReview, "id", QString());
    const Json input = models::object(_openReview, "input");
    QString action = models::textValue(input, "action", QString());
    // _review writes no action into its input, while _manage writes "close" or "modify". An empty
    // action therefore marks a market order, and the side takes its place in the text.
    const bool market = action.isEmpty();
    if (market) {
        action = _side;
    }
    const Json position = models::object(input, "position");
    const trading::TradingSnapshot& shot = *_trading;

    QStringList lines;
    const QString symbol = models::textValue(input, "symbol", QString());
    // Gives a first line such as "BUY EURUSD · 0.1 lots"; the ticket's symbol stands in when the
    // review names none.
    lines << action.toUpper() + QLatin1Char(' ') + (symbol.isEmpty() ? _symbol : symbol) + QStringLiteral(" · ")
            + ticketShown(plan, "volume") + QStringLiteral(" lots");
    lines << QStringLiteral("Account #") + models::textValue(shot.value("login")) + QStringLiteral(" · ")
            + models::textValue(shot.value("server"));
    if (!position.empty()) {
        lines << QStringLiteral("Position #") + ticketShown(position, "ticket");
    }
    lines << QStringLiteral("Market price (indicative) ") + ticketShown(plan, "entry");
    // A close has no levels of its own, so its line shows the slippage allowance instead of stop
    // and target.
    if (action == QLatin1String("close")) {
        lines << QStringLiteral("Execution allowance ") + ticketShown(plan, "slippage")
                + QStringLiteral(" broker points");
    } else {
        lines << QStringLiteral("Stop ") + ticketShown(plan, "stop") + QStringLiteral(" · Target ")
                + ticketShown(plan, "target");
    }
    if (market) {
        // Only an explicit false reads as "No stop loss". If riskKnown is absent the amount is
        // shown, or a dash when the risk is not a number.
        lines << QStringLiteral("Planned risk ")
                + (models::field(plan, "riskKnown") == Json(false) ? QStringLiteral("No stop loss")
                                                                    : amount(models::field(plan, "risk")));
        lines << QStringLiteral(
            "Market price may change; SL / TP stay fixed. Risk-based lots can decrease but never increase.");
    }
    QString title = QStringLiteral("Place this order?");
    QString button = QStringLiteral("Place order");
    if (action == QLatin1String("close")) {
        title = QStringLiteral("Close this position?");
        button = QStringLiteral("Close position");
    } else if (action == QLatin1String("modify")) {
        title = QStringLiteral("Change position protection?");
        button = QStringLiteral("Apply protection");
    }

    // Stays false unless the dialog answers yes, so a failing dialog sends nothing.
    bool confirmed = false;
    try {
        QCoro::Task<bool> asking = _presenter.confirm(title, lines.join(QLatin1Char('\n')), button);
        confirmed = co_await std::move(asking);
    } catch (...) {
        confirmed = false;
    }
    // Only the very review the member looked at is sent, once.
    if (!confirmed || !self || self->_gone || self->_busy
        || models::textValue(self->_openReview, "id", QString()) != id) {
        co_return;
    }
    _busy = true;
    rebuild();

    std::exception_ptr failure;
    try {
        // Only the id of the review goes into the command with the account's snapshot; the figures
        // in plan serve the dialog alone.
        QCoro::Task<order_entry::TradingSendResult> sending
            = order_entry::sendTradingCommand(_client, replyGuard(), order_entry::ticketSubmitCommand(*_trading, id));
        order_entry::TradingSendResult sent = co_await std::move(sending);
        if (!self || self->_gone) {
            co_return;
        }
        _clock = sent.clock;
        // The generation is read after the send, so an edit made while the request was under way
        // does not end the follow of a live order.
        QCoro::Task<void> following = _followExecution(models::object(sent.reply, "order"), _generation);
        co_await std::move(following);
        if (self && !self->_gone) {
            self->_openReview = Json::object();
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
            // After a failure it is not known whether the broker acted, so the order counts as
            // unresolved rather than failed. Dropping the review keeps it from being sent a second
            // time, and the next good read sets _unresolved from the service's orders.
            self->_unresolved = true;
            self->_message = outcomeUnknownSentence();
            self->_openReview = Json::object();
        }
    }
    if (!self) {
        co_return;
    }
    self->_busy = false;
    self->rebuild();
}

// --- Switches -----------------------------------------------------------------------------------------

QCoro::Task<void> NativeTradeTicketState::_oneTap()
{
    if (_gone || _busy) {
        co_return;
    }
    QPointer<NativeTradeTicketState> self(this);
    // Only turning one-tap on asks for consent; turning it off goes straight to the service.
    const bool turningOn = !models::isTrue(manual(), "instantEnabled");
    if (turningOn) {
        const trading::TradingSnapshot& shot = *_trading;
        const QString body = QStringLiteral("Account #") + models::textValue(shot.value("login"))
            + QStringLiteral(" · ") + models::textValue(shot.value("server")) + QLatin1Char('\n')
            + QStringLiteral("Buy and Sell will send live orders after automatic broker checks using the visible "
                             "symbol, sizing and protection. Manual lots may have no SL or TP. Turn one-tap off to "
                             "review each order.");
        bool confirmed = false;
        try {
            QCoro::Task<bool> asking = _presenter.confirm(QStringLiteral("Enable one-tap trading?"), body,
                                                          QStringLiteral("Enable one-tap"));
            confirmed = co_await std::move(asking);
        } catch (...) {
            confirmed = false;
        }
        // Another action may have started while the dialog was open, so _busy is tested again.
        if (!confirmed || !self || self->_gone || self->_busy) {
            co_return;
        }
    }
    _busy = true;
    rebuild();
    std::exception_ptr failure;
    try {
        QCoro::Task<order_entry::TradingSendResult> sending
            = order_entry::sendTradingCommand(_client, replyGuard(), order_entry::oneTapCommand(turningOn));
        co_await std::move(sending);
        if (!self || self->_gone) {
            co_return;
        }
        // The reply is not read for the new state. The full read fetches the switch back, so the
        // ticket shows what the service holds.
        QCoro::Task<void> reading = _load();
        co_await std::move(reading);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (failure && !self->_gone) {
        self->_message = ticketFailureSentence(failure);
    }
    self->_busy = false;
    self->rebuild();
}

// Pauses or resumes manual trading for the account, without a dialog in either direction. Unlike
// _oneTap it reads the snapshot after a failure too.
QCoro::Task<void> NativeTradeTicketState::_access()
{
    if (_gone || _busy) {
        co_return;
    }
    QPointer<NativeTradeTicketState> self(this);
    const bool turningOn = !models::isTrue(manual(), "enabled");
    _busy = true;
    rebuild();
    std::exception_ptr failure;
    try {
        QCoro::Task<order_entry::TradingSendResult> sending = order_entry::sendTradingCommand(
            _client, replyGuard(), order_entry::manualAccessCommand(*_trading, turningOn));
        co_await std::move(sending);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || self->_gone) {
        co_return;
    }
    const std::optional<QString> refusal
        = failure ? std::optional<QString>(ticketFailureSentence(failure)) : std::nullopt;
    if (refusal) {
        self->_message = refusal;
    }
    // Released before the read, because _load in the foreground raises and clears _busy itself.
    self->_busy = false;
    self->rebuild();
    // The read shows the service's state, whether the switch went through or not.
    QCoro::Task<void> reading = self->_load();
    co_await std::move(reading);
    // A good read clears the message; the refusal is what the member must see.
    if (refusal && self && !self->_gone) {
        self->_message = refusal;
        self->rebuild();
    }
}

// --- Sizing --------------------------------------------------------------------------------------------

void NativeTradeTicketState::_selectSizing(const QString& mode)
{
    // Choosing the active mode again must not count as an edit, which would void an open review.
    if (_gone || mode == _riskMode) {
        return;
    }
    // The size of the mode being left is kept: 0.05 in lots, then cash, then lots again brings
    // back 0.05.
    _sizeByMode.insert(_riskMode, _size.text());
    _riskMode = mode;
    rebuild();
    QString size = _sizeByMode.value(mode);
    // Tested by presence, not by emptiness, so a field that was cleared on purpose returns empty
    // instead of with the default.
    if (!_sizeByMode.contains(mode)) {
        if (mode == QLatin1String("lots")) {
            size = QStringLiteral("0.01");
        } else if (mode == QLatin1String("cash")) {
            size = QStringLiteral("10");
        } else {
            size = QStringLiteral("1");
        }
    }
    {
        // The one _changed below covers the size as well.
        const QSignalBlocker quiet(&_size);
        _size.setText(size);
    }
    // Called directly because the form changed even when the size text did not: going from "1" to
    // "1" would emit nothing.
    _changed();
}

} // namespace velk::ui
