// Closing, partly closing and protecting an open position from the ticket.

#include "workspace/ui/trade_ticket/trade_ticket_state.h"

#include "workspace/core/bots/bot_state.h"
#include "workspace/core/models/models.h"
#include "workspace/core/models/number_input.h"
#include "workspace/core/order_entry/trading_decimal.h"
#include "workspace/core/order_entry/trading_snapshot_read.h"
#include "workspace/core/service/velk_api_error.h"
#include "workspace/ui/trade_ticket/ticket_failure.h"

#include <cmath>

namespace velk::ui {

namespace {

// A start value of a dialog field: the value as text, empty when missing.
QString manageStartText(const Json& value)
{
    // The fallback is an empty string rather than the dash shown elsewhere, so a missing level
    // opens as an empty field, which manageLevel later reads as 0.
    return models::textValue(value, QString());
}

// A stop or target as sent: blank is 0 (none), text that is not a number is null.
Json manageLevel(const QString& text)
{
    // Blank and unreadable stay apart: "" gives 0, "1.25" gives 1.25 and "abc" gives null, so a
    // slip of the keyboard is not sent as a wish for no stop.
    if (text.trimmed().isEmpty()) {
        return 0;
    }
    const std::optional<double> value = models::readDecimal(text);
    return value && std::isfinite(*value) ? Json(*value) : Json();
}

// An action other than the three tested here gets the protection title.
QString manageTitle(const QString& action)
{
    if (action == QLatin1String("partial")) {
        return QStringLiteral("Review partial close");
    }
    if (action == QLatin1String("breakeven")) {
        return QStringLiteral("Review break-even");
    }
    if (action == QLatin1String("close")) {
        return QStringLiteral("Review position close");
    }
    return QStringLiteral("Change SL / TP");
}

} // namespace

// Asks the broker for a preview of a close or a change and leaves the answer in _openReview; the
// change itself goes out later through _submit. With prepared set the dialog is skipped and the
// start values are used as they are.
QCoro::Task<void> NativeTradeTicketState::_manage(Json position, QString action, bool prepared,
                                                  std::optional<Json> protection)
{
    if (_gone) {
        co_return;
    }
    // The dialog and the request both suspend this coroutine, and the ticket can be destroyed
    // meanwhile. The pointer then turns null, so it is tested after each wait before a member is
    // touched.
    QPointer<NativeTradeTicketState> self(this);
    // Step 1.
    const bool manualOn = models::isTrue(manual(), "enabled");
    // The order of the messages matters when several reasons hold: with manual trading off and a
    // stale quote, the member is told to resume manual trading, not to wait for a quote.
    if (!fresh() || _busy || _unresolved || !manualOn) {
        if (_busy) {
            _message = QStringLiteral("A broker review is already in progress.");
        } else if (_unresolved) {
            _message = QStringLiteral("Check the pending broker result before another change.");
        } else if (manualOn) {
            _message = QStringLiteral("Refreshing the broker quote. Try again when it is live.");
        } else {
            _message = QStringLiteral("Resume manual trading for this account first.");
        }
        rebuild();
        co_return;
    }

    // Step 2.
    const bool proposalStop = protection && !models::field(*protection, "stop").is_null();
    // A proposal may carry just one of the two levels. The other keeps the position's present
    // value, because a change sends both.
    const bool proposalTarget = protection && !models::field(*protection, "target").is_null();
    PositionChangeAnswer values;
    // The stop comes from the proposal, else from the open price for break-even, else from the
    // position. A break-even on a position opened at 1.1000 starts with a stop of 1.1000.
    values.stopText = manageStartText(
        proposalStop ? models::field(*protection, "stop")
                     : models::field(position, action == QLatin1String("breakeven") ? "openPrice" : "stopLoss"));
    values.targetText = manageStartText(proposalTarget ? models::field(*protection, "target")
                                                       : models::field(position, "takeProfit"));
    values.percentText = QStringLiteral("50");
    values.allowance = 20;

    // Step 3.
    bool confirmed = prepared;
    if (!prepared) {
        PositionChangeQuestion question;
        question.title = manageTitle(action);
        question.heading = QLatin1Char('#') + models::textValue(_trading->value("login")) + QStringLiteral(" · ")
            + models::textValue(position, "symbol") + QStringLiteral(" · ") + models::textValue(position, "volume")
            + QStringLiteral(" lots\nPosition #") + models::textValue(position, "ticket");
        question.action = action;
        question.stopText = values.stopText;
        question.targetText = values.targetText;
        question.percentText = values.percentText;
        question.allowance = values.allowance;
        std::optional<PositionChangeAnswer> answer;
        try {
            QCoro::Task<std::optional<PositionChangeAnswer>> asking = _presenter.positionChange(std::move(question));
            answer = co_await std::move(asking);
        } catch (...) {
            // A dialog that fails counts as cancelled, so no request follows.
            answer.reset();
        }
        confirmed = answer.has_value();
        if (answer) {
            values = *answer;
        }
    }

    // Steps 4 and 5.
    const Json stop = manageLevel(values.stopText);
    const Json target = manageLevel(values.targetText);
    const std::optional<double> percent = models::readDecimal(values.percentText);
    // Since the dialog only coroutine locals were used; members may be touched only after this
    // test.
    if (!confirmed || !self || self->_gone) {
        co_return;
    }
    // An edit, a pause or an account change raises _generation, and a review prepared for an older
    // number is dropped below.
    const quint64 generation = _generation;
    _busy = true;
    _openReview = Json::object();
    _message.reset();
    Q_EMIT scrollToTopRequested(scrollToTopMs);
    rebuild();

    std::exception_ptr failure;
    try {
        // Steps 6 and 7.
        const bool closing = action == QLatin1String("close") || action == QLatin1String("partial");
        Json input = Json::object();
        input["action"] = closing ? "close" : "modify";
        if (closing) {
            input["slippage"] = values.allowance;
        }
        if (action == QLatin1String("partial")) {
            const std::optional<double> volume = models::number(position, "volume");
            if (!volume) {
                // Thrown inside the try, so the sentence reaches _message and the busy flag is
                // released on the common way out.
                throw workspace::VelkApiError(QStringLiteral("The position volume is not known. Refresh the broker positions."), 0);
            }
            const double step = order_entry::termsVolumeStep(order_entry::tradingSymbolTerms(*_trading));
            const double share = percent && std::isfinite(*percent) ? *percent : 0.0;
            // Half of 0.30 lots is 0.15 with a step of 0.01, but 0.1 with a step of 0.1. An
            // unreadable percent counts as 0.
            input["closeVolume"] = order_entry::floorToStep(*volume * share / 100.0, step);
        }
        input["symbol"] = models::field(position, "symbol");
        input["position"] = position;
        // For a close the typed levels are ignored and both go out as 0.
        input["stop"] = closing ? Json(0) : stop;
        input["target"] = closing ? Json(0) : target;

        Json command = Json::object();
        command["action"] = "preview";
        command["id"] = models::jsonText(workspace::commandId());
        command["login"] = _trading->value("login");
        command["server"] = _trading->value("server");
        command["input"] = std::move(input);
        QCoro::Task<order_entry::TradingSendResult> sending
            = order_entry::sendTradingCommand(_client, replyGuard(), std::move(command));
        order_entry::TradingSendResult sent = co_await std::move(sending);
        if (!self || self->_gone) {
            co_return;
        }
        _clock = sent.clock;
        // Step 8.
        if (sent.current) {
            QCoro::Task<Json> preparing = _prepared(std::move(sent.reply), generation);
            Json review = co_await std::move(preparing);
            // _prepared may have followed the order for a while, so the generation is compared
            // again after it.
            if (self && !self->_gone && self->_generation == generation) {
                self->_openReview = std::move(review);
                self->_reviewAt = self->deviceNow();
                self->_message.reset();
                self->_watchQuotes();
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    // Step 9: the session is not touched here.
    if (failure && !self->_gone) {
        self->_message = ticketFailureSentence(failure);
    }
    // Success, an outdated reply and a failure all come through here, which frees the ticket for
    // the next action.
    self->_busy = false;
    self->rebuild();
}

} // namespace velk::ui
