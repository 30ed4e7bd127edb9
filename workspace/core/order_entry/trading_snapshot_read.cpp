/*
 * Reads single entries out of a trading snapshot and settles, entry by entry, what a missing or
 * mistyped value means. Most readers are one lookup followed by a coercion to text, number, map or
 * list, and none of them changes the snapshot. The defaults differ on purpose of the entry:
 * account permission needs an explicit true, while the service-wide permission is lost only by an
 * explicit false. The terms readers take the map that tradingSymbolTerms() returns, so a panel
 * fetches it once and asks it several times.
 */
#include "workspace/core/order_entry/trading_snapshot_read.h"

#include "workspace/core/trading_quotes/trading_merge.h"

#include <cmath>

namespace velk::order_entry {

const TradingSnapshot& snapshotOf(const trading::TradingSnapshotPtr& snapshot)
{
    // One shared empty snapshot gives the returned reference something to point at for a null
    // pointer. Otherwise the reference points into the caller's snapshot, so the caller has to
    // keep its shared pointer while using it.
    static const TradingSnapshot none;
    return snapshot ? *snapshot : none;
}

std::optional<bool> tradingFlag(const Json& map, std::string_view key)
{
    const Json& value = models::field(map, key);
    // The number 1 and the text "true" are not booleans and read as none.
    if (!value.is_boolean()) {
        return std::nullopt;
    }
    return value.get<bool>();
}

bool flagIsTrue(const Json& map, std::string_view key)
{
    // An empty optional equals neither true nor false, so a missing flag fails this test and the
    // one in flagIsFalse() alike.
    return tradingFlag(map, key) == true;
}

bool flagIsFalse(const Json& map, std::string_view key)
{
    return tradingFlag(map, key) == false;
}

QString tradingProvider(const TradingSnapshot& snapshot)
{
    return models::textValue(snapshot.value("provider"), QString());
}

bool ownTradeEngine(const TradingSnapshot& snapshot)
{
    return models::isText(snapshot.value("provider"), "velk");
}

QString tradingLogin(const TradingSnapshot& snapshot)
{
    return models::textValue(snapshot.value("login"), QString());
}

QString tradingServer(const TradingSnapshot& snapshot)
{
    return models::textValue(snapshot.value("server"), QString());
}

QString tradingBroker(const TradingSnapshot& snapshot)
{
    return models::textValue(snapshot.value("broker"), QString());
}

Json tradingAccount(const TradingSnapshot& snapshot)
{
    return models::object(snapshot.value("account"));
}

QString accountCurrency(const TradingSnapshot& snapshot)
{
    return models::textValue(snapshot.value("account"), "currency", QStringLiteral("USD"));
}

bool accountTradeAllowed(const TradingSnapshot& snapshot)
{
    return flagIsTrue(snapshot.value("account"), "tradeAllowed");
}

bool accountInvestorMode(const TradingSnapshot& snapshot)
{
    return flagIsTrue(snapshot.value("account"), "investorMode");
}

Json tradingSymbolTerms(const TradingSnapshot& snapshot)
{
    // The key is the trading module's own constant, so this reader and the code there name the
    // same entry.
    return models::object(snapshot.value(trading::symbolTermsKey));
}

int termsDigits(const Json& terms)
{
    const std::optional<double> digits = models::number(terms, "digits");
    // The range is tested before the conversion to int. 5 stays 5, while -1, 2.5 and 16 all give
    // 2.
    if (!digits || *digits < 0 || *digits > 15 || std::floor(*digits) != *digits) {
        return 2;
    }
    return int(*digits);
}

double termsVolumeStep(const Json& terms)
{
    const std::optional<double> step = models::number(terms, "volumeStep");
    // A step of 0 would make roundToStep() and floorToStep() return volumes unrounded, hence the
    // positive fallback.
    return step && *step > 0 ? *step : 0.01;
}

std::optional<double> termsPoint(const Json& terms)
{
    // There is no fallback here, nor for the tick size and stops level: the caller must decide
    // what to do without the value.
    return models::number(terms, "point");
}

std::optional<double> termsTickSize(const Json& terms)
{
    return models::number(terms, "tickSize");
}

std::optional<double> termsStopsLevel(const Json& terms)
{
    return models::number(terms, "stopsLevel");
}

Json tradingQuote(const TradingSnapshot& snapshot)
{
    return models::object(snapshot.value("quote"));
}

Json manualTrading(const TradingSnapshot& snapshot)
{
    return models::object(snapshot.value("manual"));
}

std::optional<bool> manualFlag(const TradingSnapshot& snapshot, std::string_view key)
{
    return tradingFlag(snapshot.value("manual"), key);
}

bool tradingNotRefused(const TradingSnapshot& snapshot)
{
    const Json& allowed = snapshot.value("tradingAllowed");
    // Missing, null and non-boolean values all count as not refused, the opposite default of
    // accountTradeAllowed().
    return !(allowed.is_boolean() && !allowed.get<bool>());
}

models::JsonList tradingPositions(const TradingSnapshot& snapshot)
{
    return models::objects(snapshot.value("positions"));
}

models::JsonList tradingHistory(const TradingSnapshot& snapshot)
{
    return models::objects(snapshot.value("history"));
}

models::JsonList tradingPendingOrders(const TradingSnapshot& snapshot)
{
    return models::objects(snapshot.value("pendingOrders"));
}

models::JsonList tradingBaskets(const TradingSnapshot& snapshot)
{
    return models::objects(snapshot.value("baskets"));
}

models::JsonList tradingClosedTrades(const TradingSnapshot& snapshot)
{
    return models::objects(snapshot.value("closedTrades"));
}

Json tradingRiskManager(const TradingSnapshot& snapshot)
{
    return models::object(snapshot.value("riskManager"));
}

bool pendingControlsOffered(const TradingSnapshot& snapshot)
{
    // The optional is compared as a whole, so a missing number is simply unequal to 1 and a value
    // such as 2 does not count either.
    return models::number(snapshot.value("pendingControls")) == 1.0;
}

bool positionControlsOffered(const TradingSnapshot& snapshot)
{
    return models::number(snapshot.value("positionControls")) == 1.0;
}

bool isUnresolvedTradingStatus(const Json& status)
{
    return models::isText(status, "submitted") || models::isText(status, "checking")
        || models::isText(status, "unknown");
}

bool hasUnresolvedOrder(const TradingSnapshot& snapshot)
{
    const Json& history = snapshot.value("history");
    // A snapshot without a history list reports no unresolved order.
    if (!history.is_array()) {
        return false;
    }
    // Walks the stored list in place instead of building the one tradingHistory() returns, and
    // stops at the first match.
    for (const Json& order : history) {
        if (isUnresolvedTradingStatus(models::field(order, "status"))) {
            return true;
        }
    }
    return false;
}

} // namespace velk::order_entry
