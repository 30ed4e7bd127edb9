/*
 * Turns three service payloads into one frozen snapshot of an account and market, and decides from
 * it whether a manual order may go out. parse settles account, service times, shapes and engine
 * identity before anything is stored, so a state that exists has passed those checks. The
 * accessors read the frozen payloads, with an empty map in place of optional parts that were left
 * out. Freshness is not stored but worked out at each call from the clock passed in, so the same
 * state can be allowed now and blocked seconds later.
 */
#include "app/terminal/terminal_state.h"

#include "app/auth/auth_errors.h"
#include "app/terminal/terminal_values.h"

#include <QRegularExpression>

namespace velk::app {

using account_api::member;
using account_api::object;
using account_api::textValue;
using namespace terminal_api;

namespace {

const QString staleIdentity = QStringLiteral("Refresh this account\u2019s engine identity.");
const QString engineChanged = QStringLiteral("Trading engine identity changed.");
const QString otherSymbol = QStringLiteral("Broker quote belongs to another symbol.");

// One shared object with static lifetime, so the references handed out stay valid. Fields looked
// up in it read as absent, which blocker treats as not permitted.
const Json& emptyMap()
{
    static const Json empty = Json::object();
    return empty;
}

// A map entry that may be left out (absent or null) but is a map when given.
const Json& optionalMap(const Json& owner, const char* key)
{
    const Json& value = member(owner, key);
    return present(value) ? object(value) : emptyMap();
}

void checkTotals(const Json& totals)
{
    static const QRegularExpression currency(QRegularExpression::anchoredPattern(QStringLiteral("[A-Z]{2,12}")));
    // Balance, equity and free margin can be below zero, so the limit lies far down and not at
    // zero.
    finite(member(totals, "balance"), -1e12);
    finite(member(totals, "equity"), -1e12);
    finite(member(totals, "freeMargin"), -1e12);
    // The whole text must be 2 to 12 capital letters: "USD" passes, "usd" and "U" do not.
    require(currency.match(textValue(member(totals, "currency"), 12)).hasMatch());
}

void checkQuote(const Json& quote, const QString& symbol)
{
    // The symbol comes first because it has its own sentence; the checks after it fail without
    // one.
    require(member(quote, "symbol") == models::jsonText(symbol), otherSymbol);
    const double ask = finite(member(quote, "ask"), 1e-10);
    const double bid = finite(member(quote, "bid"), 1e-10);
    // Equal prices are accepted, crossed ones are not: ask 1.1002 with bid 1.1000 passes, the
    // reverse is refused.
    require(ask >= bid);
    // Only that the time can be read is settled here. Its age is judged in freshQuote, as it grows
    // while the state is kept.
    require(dateTime(member(quote, "time")).has_value());
}

void checkSymbolTerms(const Json& terms, const QString& symbol)
{
    require(member(terms, "symbol") == models::jsonText(symbol));
    for (const char* key : {"tickSize", "point", "minVolume", "maxVolume", "volumeStep"}) {
        // These are step sizes and volumes, for which zero makes no sense, so the limit is a tiny
        // positive number. The digits below may be zero.
        finite(member(terms, key), 1e-10);
    }
    nonNegativeInteger(member(terms, "digits"));
    finite(member(terms, "stopsLevel"));
}

// The one licence of the account's manual trade engine.
const Json& engineEntry(const Json& bots, const VelkAccount& account)
{
    const Json accountId = models::jsonText(account.id());
    const Json* found = nullptr;
    for (const Json& licence : mapList(member(bots, "licenses"))) {
        if (member(licence, "accountId") == accountId && textIs(member(licence, "botId"), "velk-trade-engine")) {
            // The loop goes on after a match so that a second licence for the same account is
            // noticed. It would leave open which engine identity counts.
            require(found == nullptr, engineChanged);
            found = &licence;
        }
    }
    require(found != nullptr, engineChanged);
    return *found;
}

} // namespace

TerminalState::TerminalState(VelkAccount account, QString instrument, QString symbol,
                             chart_models::FrozenJson trading, chart_models::FrozenJson tessary,
                             chart_models::FrozenJson engine, qint64 loadedAt)
    : _account(std::move(account)), _instrument(std::move(instrument)), _symbol(std::move(symbol)),
      _trading(std::move(trading)), _tessary(std::move(tessary)), _engine(std::move(engine)), _loadedAt(loadedAt)
{
}

TerminalState TerminalState::parse(const VelkAccount& account, const QString& instrument, const QString& symbol,
                                   const Json& trading, const Json& tessary, const Json& bots,
                                   const VelkClock& clock)
{
    // Trading and Tessary data must both name this account. The bots payload is tied to it further
    // down, through the licence's account id.
    account_api::exactAccount(trading, account);
    account_api::exactAccount(tessary, account);

    // Times are judged before identities are compared, since an old payload could carry the
    // generation of an engine since replaced.
    require(recent(member(trading, "serverTime"), clock) && recent(member(tessary, "serverTime"), clock)
                && recent(member(bots, "serverTime"), clock) && uuid(member(trading, "generation")),
            staleIdentity);

    for (const char* key : {"enabled", "pending", "blocked"}) {
        // A missing flag is refused here and not read as off, which could hide running automation.
        require(member(tessary, key).is_boolean());
    }
    require(member(trading, "bookReady").is_boolean());
    object(member(trading, "manual"));

    // Account totals, quote and symbol terms may be absent, for instance before the first quote
    // arrives. The state is then still built, and blocker gives the reason why no order can go
    // out.
    if (const Json& totals = member(trading, "account"); present(totals)) {
        checkTotals(object(totals));
    }
    if (const Json& quote = member(trading, "quote"); present(quote)) {
        checkQuote(object(quote), symbol);
    }
    if (const Json& terms = member(trading, symbolTermsKey); present(terms)) {
        checkSymbolTerms(object(terms), symbol);
    }
    for (const char* key : {"positions", "pendingOrders", "history", "baskets"}) {
        // Called only for its check, so that blocker can later walk the history and baskets
        // without testing their shape.
        mapList(member(trading, key));
    }

    const Json& engine = engineEntry(bots, account);
    const Json& generation = member(trading, "generation");
    const Json& remote = member(engine, "remote");
    // The generation has to agree in three places: the trading payload, the licence's remote part
    // and its suite. If the first two say A and the suite says B, the payloads describe different
    // engines and are refused.
    require(remote.is_object() && member(remote, "generation") == generation, engineChanged);
    const Json& suite = member(remote, "suite");
    require(suite.is_object() && member(suite, "generation") == generation, engineChanged);

    return TerminalState(account, instrument, symbol, chart_models::frozen(trading), chart_models::frozen(tessary),
                         chart_models::frozen(engine), clock.device().nowMillis());
}

const Json& TerminalState::totals() const
{
    return optionalMap(trading(), "account");
}

const Json& TerminalState::symbolTerms() const
{
    return optionalMap(trading(), symbolTermsKey);
}

const Json& TerminalState::quote() const
{
    return optionalMap(trading(), "quote");
}

const Json& TerminalState::manual() const
{
    return object(member(trading(), "manual"));
}

const Json& TerminalState::remote() const
{
    return object(member(engine(), "remote"));
}

const Json& TerminalState::suite() const
{
    return object(member(remote(), "suite"));
}

QString TerminalState::generation() const
{
    return textValue(member(trading(), "generation"));
}

bool TerminalState::tessaryActive() const
{
    return boolIs(member(tessary(), "enabled"), true);
}

bool TerminalState::fresh(const VelkClock& clock) const
{
    // Two limits, because a payload can be old already when it is loaded. One that was 8,000 ms
    // old then goes stale 12,000 ms later, by the second limit and before the first.
    return clock.device().nowMillis() - _loadedAt < 15'000 && recent(member(trading(), "serverTime"), clock, 20'000);
}

bool TerminalState::freshQuote(const VelkClock& clock) const
{
    if (!fresh(clock)) {
        return false;
    }
    // With no quote in the payload there is no time to read, and the answer is false.
    const std::optional<QDateTime> time = dateTime(member(quote(), "time"));
    if (!time) {
        return false;
    }
    // Positive for a quote in the past. A stamp 3,000 ms ahead gives -3,000 and passes, which
    // allows for clocks that differ a little; one exactly 15,000 ms old fails.
    const qint64 age = clock.nowMillis() - time->toMSecsSinceEpoch();
    return age >= -5'000 && age < 15'000;
}

std::optional<QString> TerminalState::blocker(const VelkClock& clock) const
{
    // The shapes are settled before any answer, so that a malformed engine or
    // risk entry is refused whatever else the state says.
    const Json& remote = this->remote();
    const Json& suite = this->suite();
    const Json& command = object(member(remote, "command"));
    const Json& risk = optionalMap(trading(), "riskManager");
    const Json& manual = this->manual();

    // The two are not opposites. A missing value is neither true nor false, so it fails isTrue and
    // satisfies notFalse, and both ways it blocks the order.
    const auto isTrue = [](const Json& value) { return boolIs(value, true); };
    const auto notFalse = [](const Json& value) { return !boolIs(value, false); };

    // Asked before freshness, so the member hears that automation is running even when the state
    // is old.
    if (tessaryActive()) {
        return terminal_reason::tessaryRunning;
    }
    if (!fresh(clock)) {
        return terminal_reason::refresh;
    }
    if (notFalse(member(tessary(), "pending")) || notFalse(member(tessary(), "blocked"))) {
        return terminal_reason::automationRequest;
    }
    const Json& actualMode = member(suite, "actualMode");
    // Both the wanted mode and the applied command must show the pause. The actual mode may be
    // left out, but when reported it must be "paused" too.
    if (!isTrue(member(remote, "connected")) || !isTrue(member(suite, "connected"))
        || notFalse(member(suite, "pending")) || !textIs(member(suite, "mode"), "paused")
        || !isTrue(member(suite, "healthy")) || !isTrue(member(suite, "ready"))
        || (present(actualMode) && !textIs(actualMode, "paused")) || !textIs(member(command, "status"), "applied")) {
        return terminal_reason::automationPaused;
    }
    const std::optional<qint64> protocol = account_api::wholeNumber(member(manual, "protocol"));
    if (!isTrue(member(manual, "released")) || !isTrue(member(manual, "ready")) || !isTrue(member(manual, "enabled"))
        || !protocol || *protocol <= 1) {
        return terminal_reason::manualNotReady;
    }
    const Json symbol = models::jsonText(_symbol);
    // Quote and symbol terms must both be there and name this market; an absent one has no symbol
    // and blocks.
    if (!freshQuote(clock) || member(quote(), "symbol") != symbol || member(symbolTerms(), "symbol") != symbol) {
        return terminal_reason::quote;
    }
    if (!isTrue(member(trading(), "bookReady")) || !integerIs(member(trading(), "positionControls"), 1)
        || !integerIs(member(trading(), "pendingControls"), 1)) {
        return terminal_reason::book;
    }
    if (!isTrue(member(totals(), "tradeAllowed")) || notFalse(member(totals(), "investorMode"))) {
        return terminal_reason::permission;
    }
    for (const Json& request : member(trading(), "history")) {
        const Json& status = member(request, "status");
        // Status "preview" is not in this list, so a review does not block its own confirmation,
        // which passes through here with that entry in the history.
        if (textIs(status, "checking") || textIs(status, "submitted") || textIs(status, "unknown")) {
            return terminal_reason::openRequest;
        }
    }
    for (const Json& basket : member(trading(), "baskets")) {
        if (textIs(member(basket, "status"), "running")) {
            return terminal_reason::openRequest;
        }
    }
    // Only an explicit true blocks here; an absent risk manager entry means there is none to defer
    // to.
    if (isTrue(member(risk, "enabled"))) {
        return terminal_reason::riskManager;
    }
    return std::nullopt;
}

} // namespace velk::app
