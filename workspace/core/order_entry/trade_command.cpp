/*
 * Builds the JSON bodies of trading commands and posts them to a single path. A quick order is
 * sent in one go, while a preview is followed by a submit that carries the reviewed id. Builders
 * that name an account copy its keys from the snapshot or from the position concerned.
 * sendTradingCommand posts the finished body, times order commands, and asks a guard, which noted
 * account and generation when it was made, whether the reply still belongs to the panel.
 */
#include "workspace/core/order_entry/trade_command.h"

#include "workspace/core/bots/bot_state.h"
#include "workspace/core/models/models.h"
#include "workspace/core/order_entry/trading_snapshot_read.h"
#include "workspace/core/platform/http_client.h"
#include "workspace/core/service/request_rules.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/service/velk_api_error.h"

#include <QUrl>

namespace velk::order_entry {

namespace {

const QString tradeCommandPath = QStringLiteral("/api/trading");

// For commands that start something new; the submit builders send back the id they are given
// instead.
Json tradeCommandId()
{
    return models::jsonText(workspace::commandId());
}

// The account keys go out as the snapshot has them, never retyped.
void putTradeAccount(Json& command, const TradingSnapshot& snapshot)
{
    command["login"] = snapshot.value("login");
    command["server"] = snapshot.value("server");
}

// None becomes an explicit null, so the key is still sent; a value of 0 stays 0 and is not taken
// for none.
Json tradeNumberOrNull(std::optional<double> value)
{
    return value ? Json(*value) : Json();
}

} // namespace

// The id and account keys go out only when the snapshot has its own trade engine. A preview
// carries no "confirm" key at all, unlike dockOrderCommand, which sends it as false.
Json ticketOrderCommand(const TradingSnapshot& snapshot, bool quick, Json input)
{
    Json command = Json::object();
    command["action"] = quick ? "quick" : "preview";
    if (ownTradeEngine(snapshot)) {
        command["id"] = tradeCommandId();
        putTradeAccount(command, snapshot);
    }
    if (quick) {
        command["confirm"] = true;
    }
    command["input"] = models::object(std::move(input));
    return command;
}

Json dockOrderCommand(const TradingSnapshot& snapshot, const QString& instrument, bool quick, Json input)
{
    Json command = Json::object();
    command["action"] = quick ? "quick" : "preview";
    command["id"] = tradeCommandId();
    command["instrument"] = models::jsonText(instrument);
    putTradeAccount(command, snapshot);
    command["confirm"] = quick;
    command["input"] = models::object(std::move(input));
    return command;
}

// The shortest submit form, naming nothing but the reviewed id; the ticket form adds the account
// keys, and the dock form the account keys and the instrument.
Json submitCommand(const QString& reviewedId)
{
    Json command = Json::object();
    command["action"] = "submit";
    command["id"] = models::jsonText(reviewedId);
    command["confirm"] = true;
    return command;
}

Json ticketSubmitCommand(const TradingSnapshot& snapshot, const QString& reviewedId)
{
    Json command = Json::object();
    command["action"] = "submit";
    putTradeAccount(command, snapshot);
    command["id"] = models::jsonText(reviewedId);
    command["confirm"] = true;
    return command;
}

Json dockSubmitCommand(const TradingSnapshot& snapshot, const QString& instrument, const QString& reviewedId)
{
    Json command = Json::object();
    command["action"] = "submit";
    command["id"] = models::jsonText(reviewedId);
    command["instrument"] = models::jsonText(instrument);
    putTradeAccount(command, snapshot);
    command["confirm"] = true;
    return command;
}

// Login and server come from the position itself, not from a snapshot, so the command names the
// account that the position carries.
Json positionConfirmCommand(const QString& draftId, const QString& instrument, const Json& position, Json input)
{
    Json command = Json::object();
    command["action"] = "position-confirm";
    command["id"] = models::jsonText(draftId);
    command["instrument"] = models::jsonText(instrument);
    command["login"] = models::field(position, "login");
    command["server"] = models::field(position, "server");
    command["confirm"] = true;
    command["input"] = models::object(std::move(input));
    return command;
}

Json oneTapCommand(bool enabled)
{
    Json command = Json::object();
    command["action"] = "one-tap";
    command["enabled"] = enabled;
    // Switching on is sent as confirmed; switching off sends false, here and in
    // riskConfigureCommand.
    command["confirm"] = enabled;
    return command;
}

Json manualAccessCommand(const TradingSnapshot& snapshot, bool enabled)
{
    Json command = Json::object();
    command["action"] = "manual-access";
    command["enabled"] = enabled;
    putTradeAccount(command, snapshot);
    return command;
}

Json riskConfigureCommand(const TradingSnapshot& snapshot, const QString& instrument, qint64 revision,
                          Json policy, bool enabled)
{
    Json command = Json::object();
    command["action"] = "risk-configure";
    command["instrument"] = models::jsonText(instrument);
    putTradeAccount(command, snapshot);
    command["revision"] = revision;
    command["policy"] = models::object(std::move(policy));
    command["enabled"] = enabled;
    command["confirm"] = enabled;
    return command;
}

Json basketPreviewCommand(const TradingSnapshot& snapshot, const QString& kind, const QString& symbol,
                          std::optional<double> stop, std::optional<double> target)
{
    Json command = Json::object();
    putTradeAccount(command, snapshot);
    command["action"] = "basket-preview";
    command["id"] = tradeCommandId();
    Json request = Json::object();
    request["kind"] = models::jsonText(kind);
    request["symbol"] = models::jsonText(symbol);
    request["stop"] = tradeNumberOrNull(stop);
    request["target"] = tradeNumberOrNull(target);
    command["request"] = std::move(request);
    return command;
}

Json basketSubmitCommand(const TradingSnapshot& snapshot, const QString& basketId)
{
    Json command = Json::object();
    putTradeAccount(command, snapshot);
    command["action"] = "basket-submit";
    command["id"] = models::jsonText(basketId);
    command["confirm"] = true;
    return command;
}

Json basketTargetsCommand(const TradingSnapshot& snapshot, const QString& mode, std::optional<double> target,
                          std::optional<double> loss)
{
    const Json& account = snapshot.value("account");
    Json command = Json::object();
    putTradeAccount(command, snapshot);
    command["action"] = "basket-targets";
    command["mode"] = models::jsonText(mode);
    command["target"] = tradeNumberOrNull(target);
    command["loss"] = tradeNumberOrNull(loss);
    // A missing balance is sent as 0 and a missing currency as empty text, so both basis keys are
    // present in the command.
    command["basisBalance"] = models::number(account, "balance").value_or(0.0);
    command["basisCurrency"] = models::jsonText(models::textValue(account, "currency", QString()));
    // The revision goes back as the service sent it (a whole number), so that
    // a changed policy is told apart; none reads as 0.
    const Json& revision = models::field(snapshot.value("riskManager"), "revision");
    // The number 7 goes back as 7, but the text "7" is not a number and goes back as 0.
    command["revision"] = revision.is_number() && models::number(revision) ? revision : Json(0);
    command["confirm"] = true;
    return command;
}

// The actions of changesPositions plus "preview", which is timed as an order but changes no
// position. A new order action has to be considered for both lists.
bool isOrderCommand(const Json& command)
{
    const Json& action = models::field(command, "action");
    return models::isText(action, "preview") || models::isText(action, "quick") || models::isText(action, "submit")
        || models::isText(action, "position-confirm");
}

bool changesPositions(const Json& command)
{
    const Json& action = models::field(command, "action");
    return models::isText(action, "quick") || models::isText(action, "submit")
        || models::isText(action, "position-confirm");
}

QString outcomeUnknownSentence()
{
    return QStringLiteral("Outcome needs verification. Check MT5 before another order.");
}

// True means that the service answered with a refusal: status 422 gives true. Status 503, or an
// exception of another type, gives false, because the command may still have been carried out.
// `failure` must hold an exception; rethrowing a null pointer is undefined.
bool commandRefused(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const workspace::VelkApiError& error) {
        return error.status() >= 400 && error.status() <= 499;
    } catch (...) {
    }
    return false;
}

// Build the guard before sending, since it notes the account and generation of that moment. The
// body reads the members because the parameters have been moved from.
TradingReplyGuard::TradingReplyGuard(QPointer<QObject> panel, std::function<quint64()> generation,
                                     QPointer<workspace::VelkApi> api)
    : _panel(std::move(panel)), _generation(std::move(generation)), _api(std::move(api))
{
    if (_panel && _generation) {
        _startGeneration = _generation();
    }
    if (_api) {
        _account = _api->accountId();
    }
}

// False once the panel or the client is gone, the account differs or the generation has moved on,
// for example from 4 to 5. The panel is tested before _generation is called; without a generation
// function the other checks decide.
bool TradingReplyGuard::current() const
{
    if (!_panel || !_api || _api->accountId() != _account) {
        return false;
    }
    return !_generation || _generation() == _startGeneration;
}

// The parameters are taken by value so that they live in the coroutine while it is suspended. A
// failed post leaves as an exception, so a result means that a reply arrived.
QCoro::Task<TradingSendResult> sendTradingCommand(trading::WorkspaceTrading client, TradingReplyGuard guard,
                                                  Json command)
{
    const QPointer<workspace::VelkApi> api = client.api;
    if (!api || !client.streams.clock || !client.streams.lifecycle) {
        throw workspace::requestFailure(
            std::make_exception_ptr(platform::HttpError(platform::HttpError::Kind::closed,
                                                        QStringLiteral("The client is gone."), QUrl(tradeCommandPath))),
            tradeCommandPath);
    }
    TradingSendResult result;
    // Must run before the post, which moves the command away; the clock is thus created before the
    // request starts.
    if (isOrderCommand(command)) {
        result.clock = std::make_shared<trading::ExecutionClock>(*client.streams.clock, *client.streams.lifecycle);
    }
    QCoro::Task<Json> posting = api->post(tradeCommandPath, std::move(command));
    Json reply = co_await std::move(posting);
    result.reply = std::move(reply);
    // Asked after the wait, because the panel or account may have changed meanwhile. An outdated
    // reply is still returned, marked as not current, and the caller decides what to do with it.
    result.current = guard.current();
    co_return result;
}

TradingEndSignal::TradingEndSignal()
{
    _future = _promise.future();
    _promise.start();
}

// Ends the signal with its owner, so that nobody waiting on the future is left hanging.
TradingEndSignal::~TradingEndSignal()
{
    end();
}

void TradingEndSignal::end()
{
    if (_ended) {
        return;
    }
    // Set before finish(), so that a waiter that calls end() again in response returns at once.
    _ended = true;
    _promise.finish();
}

} // namespace velk::order_entry
