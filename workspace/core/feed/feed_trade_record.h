#pragma once

// A broker trade that the service read from a post author's account, in its
// checked form, and the text formats that every feed view uses for prices,
// moves, amounts, held times and R multiples.
//
// Views parse the post's `trade` object with FeedTrade::of each time they
// build and show nothing when it gives none; none of them reads the raw
// object.

#include "workspace/core/models/json.h"

#include <QString>

#include <optional>

namespace velk::workspace {

// The separator of the parts of a seal or summary line.
inline const QString feedDot = QStringLiteral(" \u00B7 ");

struct FeedTrade {
    bool open = false;   // "open"; false for "closed"
    bool linked = false; // posted while the trade was still open
    bool buy = false;
    QString symbol; // as the broker names it
    double entry = 0;
    std::optional<double> stop;
    std::optional<double> target;
    std::optional<double> price; // the latest price of an open trade
    std::optional<double> close; // the close price of a closed one
    QString result;              // "win", "loss", "even" or ""
    std::optional<double> move;  // percent, as the service worked it out
    std::optional<double> r;     // result in multiples of the initial risk
    std::optional<qint64> heldSeconds;
    std::optional<double> net;
    QString currency;
    bool real = true; // false only for an account the service calls "demo"
    QString broker;
    qint64 checkedAt = 0; // ms since the epoch of the service's last reading
    bool stale = false;   // that reading is out of date

    // None unless `value` is a map with a known state and side and an open
    // price above 0. Prices that are not above 0 count as absent.
    static std::optional<FeedTrade> of(const Json& value);

    // The service's move when it sent one, else the move from the entry to
    // the price that fits the state; none without such a price.
    std::optional<double> shownMove() const;
    // "Verified by Quenzar Velk · <broker> · Real account".
    QString seal() const;
};

// Fixed-point texts round halves away from zero on the number's shortest
// decimal form and never group thousands.

// `value` with `decimals` digits after the point, halves away from zero on
// its shortest decimal form, no grouping; "—" for a value that is not finite.
QString feedFixed(double value, int decimals);
// 12.34 → "+12.3%", -0.456 → "-0.46%"; no sign when the text reads as zero.
QString feedMove(double percent);
// The leading run of 3 to 12 upper-case ASCII letters and digits
// ("XAUUSD.m" → "XAUUSD"), else the whole symbol upper-cased.
QString feedMarketOf(const QString& symbol);
// Two decimals, signed by the raw value, then the currency: "-0.00 USD".
QString feedAmount(double amount, const QString& currency);
// 2, 3 or 5 decimals by size, trailing zeros dropped: 2345.5, 1.085, 150.
QString feedPrice(double price);
// "59s", "45m", "1h 1m", "1d 1h"; a negative count reads "0s".
QString feedHeld(qint64 seconds);
// 2.345 → "+2.3R", 12.6 → "+13R"; no sign when the text reads as zero.
QString feedMultiple(double r);
// The age of a reading (ms since the epoch) at `nowMillis`: "a moment ago",
// "5 min ago", "3 h ago", "2 d ago"; "a while ago" for no reading or one
// from the future. The trade card's own wording.
QString feedSince(qint64 checkedAt, qint64 nowMillis);

} // namespace velk::workspace
