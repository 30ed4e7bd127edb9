#include "app/terminal/trade_draft.h"

#include "app/accounts/account_api.h"
#include "app/auth/auth_errors.h"
#include "app/terminal/terminal_values.h"
#include "workspace/core/models/models.h"

#include <cmath>

namespace velk::app {

namespace {

constexpr double draftMarketFloor = 1e-10;
constexpr double draftVolumeSlack = 1e-9;
constexpr double draftGridSlack = 1e-7;
constexpr qint64 draftMaxDigits = 10;

QString draftVolumeSentence(double minimum, double maximum, double step)
{
    return QStringLiteral("Use ") + models::numberText(minimum) + QChar(0x2013) + models::numberText(maximum)
        + QStringLiteral(" lots in steps of ") + models::numberText(step) + u'.';
}

} // namespace

Json TradeDraft::input(const TerminalState& state) const
{
    using account_api::member;
    using terminal_api::finite;

    const bool buy = side == u"buy";
    terminal_api::require(buy || side == u"sell", chooseSide);

    // The form's own values first, so a bad entry is named before the market
    // is looked at. A NaN or infinite commission would otherwise reach the
    // service as a non-number (or make the body unencodable).
    finite(Json(lots), 1e-8, 1e6);
    finite(Json(stopPoints), 1, 1e8);
    finite(Json(rr), 0.1, 20);
    finite(Json(slippage), 0, 1'000);
    finite(Json(commission), 0, 1'000);

    const Json& terms = state.symbolTerms();
    const Json& quote = state.quote();
    const double point = finite(member(terms, "point"), draftMarketFloor);
    const double tick = finite(member(terms, "tickSize"), draftMarketFloor);
    const double price = finite(member(quote, buy ? "ask" : "bid"), draftMarketFloor);
    const double minVolume = finite(member(terms, "minVolume"), draftMarketFloor);
    const double maxVolume = finite(member(terms, "maxVolume"), minVolume);
    const double step = finite(member(terms, "volumeStep"), draftMarketFloor);
    const qint64 digits = terminal_api::nonNegativeInteger(member(terms, "digits"));

    // The grid test allows for the binary error of values such as 0.3 − 0.1.
    const double k = (lots - minVolume) / step;
    const bool onGrid = std::abs(k - std::round(k)) <= draftGridSlack;
    terminal_api::require(digits <= draftMaxDigits && lots >= minVolume - draftVolumeSlack
                              && lots <= maxVolume + draftVolumeSlack && onGrid,
                          draftVolumeSentence(minVolume, maxVolume, step));

    const double raw = buy ? price - stopPoints * point : price + stopPoints * point;
    const double onTick = std::round(raw / tick) * tick;
    // Written with the market's decimals and read back, so the stop is the
    // very price the broker shows.
    const double stop = QString::number(onTick, 'f', int(digits)).toDouble();
    terminal_api::require(stop > 0, stopOutsideMarket);

    Json made = Json::object();
    made["instrument"] = models::jsonText(state.instrument());
    made["symbol"] = models::jsonText(state.symbol());
    made["side"] = models::jsonText(side);
    made["riskMode"] = "lots";
    made["riskValue"] = lots;
    made["stop"] = stop;
    made["rr"] = rr;
    made["commission"] = commission;
    made["slippage"] = slippage;
    return made;
}

} // namespace velk::app
