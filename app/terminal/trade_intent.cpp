/*
 * Checks an order request received as JSON against a terminal state, then answers questions about
 * it from the frozen request. parse settles identity first, then times, market, plan and result,
 * and stops at the first failure. The accessors read the JSON again at each call and rely on the
 * shapes that parse has already proved.
 */
#include "app/terminal/trade_intent.h"

#include "app/accounts/account_api.h"
#include "app/terminal/terminal_state.h"
#include "app/terminal/terminal_values.h"

#include <cmath>
#include <string_view>

namespace velk::app {

using account_api::member;
using account_api::object;
using account_api::textValue;
using namespace terminal_api;

namespace {

const QString identityChanged = QStringLiteral("The broker request identity changed.");
const QString otherMarket = QStringLiteral("The request belongs to another market.");
const QString invalidReview = QStringLiteral("Invalid broker review.");

bool oneOf(const Json& value, std::initializer_list<std::string_view> texts)
{
    for (const std::string_view text : texts) {
        if (textIs(value, text)) {
            return true;
        }
    }
    return false;
}

bool knownStatus(const Json& status)
{
    return oneOf(status, {"checking", "preview", "submitted", "filled", "partial", "placed", "applied", "rejected",
                          "unknown"});
}

bool finalStatus(const Json& status)
{
    // Left out are checking, preview, submitted and unknown, so a request in one of these still
    // counts as open.
    return oneOf(status, {"filled", "partial", "placed", "applied", "rejected"});
}

} // namespace

TradeIntent TradeIntent::parse(const Json& request, const TerminalState& state, const QString& expectedId)
{
    const Json& id = member(request, "id");
    require(uuid(id) && id == models::jsonText(expectedId)
                && member(request, "generation") == models::jsonText(state.generation())
                && knownStatus(member(request, "status"))
                && oneOf(member(request, "phase"), {"quote", "check", "send"}),
            identityChanged);

    for (const char* key : {"createdAt", "updatedAt", "expiresAt"}) {
        nonNegativeInteger(member(request, key));
    }
    const Json& input = object(member(request, "input"));

    const Json& instrument = member(input, "instrument");
    // The symbol must match, while an instrument may be missing or null; one that is given must
    // match too.
    require(member(input, "symbol") == models::jsonText(state.symbol())
                && (!present(instrument) || instrument == models::jsonText(state.instrument())),
            otherMarket);

    const Json& plan = member(request, "plan");
    require(plan.is_object(), invalidReview);
    // Only numbers are tested here; texts, flags and nested values of the plan pass as they are.
    for (const Json& value : plan) {
        require(!value.is_number() || std::isfinite(value.get<double>()), invalidReview);
    }

    if (textIs(member(request, "status"), "preview")) {
        for (const char* key :
             {"entry", "volume", "stop", "target", "risk", "reward", "spread", "slippage", "commission", "margin"}) {
            finite(member(plan, key));
        }
        // finite accepts 0 by default, so entry and volume need this stricter test. It runs after
        // the loop, which has proved both to be numbers.
        require(member(plan, "entry").get<double>() > 0 && member(plan, "volume").get<double>() > 0);
    }

    object(member(request, "result"));
    return TradeIntent(chart_models::frozen(request));
}

QString TradeIntent::id() const
{
    return textValue(member(request(), "id"));
}

QString TradeIntent::status() const
{
    return textValue(member(request(), "status"));
}

QString TradeIntent::generation() const
{
    return textValue(member(request(), "generation"));
}

qint64 TradeIntent::expiresAt() const
{
    return nonNegativeInteger(member(request(), "expiresAt"));
}

bool TradeIntent::expired(const VelkClock& clock) const
{
    // The moment expiresAt itself counts as expired, in step with the strict comparison in
    // reviewed: with 5,000 stored, 4,999 is in time and 5,000 is not.
    return clock.nowMillis() >= expiresAt();
}

bool TradeIntent::reviewed(const VelkClock& clock) const
{
    return textIs(member(request(), "status"), "preview") && textIs(member(request(), "phase"), "check")
           && clock.nowMillis() < expiresAt();
}

bool TradeIntent::terminal() const
{
    return finalStatus(member(request(), "status"));
}

const Json& TradeIntent::input() const
{
    return object(member(request(), "input"));
}

const Json& TradeIntent::plan() const
{
    return object(member(request(), "plan"));
}

QString TradeIntent::message() const
{
    const Json& text = member(object(member(request(), "result")), "message");
    if (!text.is_string()) {
        // parse checks only that result is an object, so a message may be missing or not a text.
        return followRequest;
    }
    return textValue(text, 600);
}

QByteArray TradeIntent::signature() const
{
    // Called for its check alone: it throws unless the time is a non-negative integer, while the
    // array below takes the stored JSON value.
    expiresAt();
    const Json terms = Json::array(
        {models::jsonText(id()), models::jsonText(generation()), member(request(), "expiresAt"), input(), plan()});
    return models::encodeJson(terms);
}

} // namespace velk::app
