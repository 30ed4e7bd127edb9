/*
 * Builds one complete payload for a given moment out of arithmetic on time alone, with no
 * randomness and no state kept between calls. The payload builder steps back from the current time
 * and asks the bar and depth helpers for each slot. Both sample the same price curve, so candles,
 * depth columns, quote, ladder and tape agree on where the price is. Prices are whole ticks and
 * times are milliseconds.
 */
#pragma once

// A made-up live gold stream for looking at the order-flow screens: 5 s bars
// with footprint rows, bubbles, VWAP and delta, a one-second depth book that
// drifts with the price, the sessions and a profile of the day.

#include "tests/support/order_flow_payloads.h"

#include <QByteArray>

#include <algorithm>
#include <cmath>

namespace velk::testing::order_flow::sample {

inline constexpr qint64 mid = 200'000; // 2000.00 at a tick of 0.01
// Each row spans 2 price units, so the window is 1000 units high and a base of price minus `rows`
// puts the price in its middle.
inline constexpr int rows = 500;

// Two sine waves keep the price within 165 units of `mid`. The phase restarts at each UTC
// midnight, so the curve can jump there.
inline double priceAt(qint64 t)
{
    const double s = double(t % 86'400'000) / 1000;
    return mid + 120 * std::sin(s / 97) + 45 * std::sin(s / 13);
}

// Resting depth rising toward a few heavy rows, drifting with time.
inline QByteArray book(qint64 t, qint64 base)
{
    QByteArray bytes(rows, '\0');
    const double price = priceAt(t);
    for (int r = 0; r < rows; ++r) {
        const double p = double(base + 2 * r);
        const double near = std::exp(-std::abs(p - price) / 260);
        // One row in 53 is heavy, and the set shifts each minute: when the minute count divides by
        // 53 these are rows 0, 53, 106, and a minute later 15, 68, 121.
        const double wall = (r * 7 + int(t / 60000)) % 53 == 0 ? 0.9 : 0;
        const int value = int(40 + 150 * near + 120 * wall + (r * 31 + int(t / 1000)) % 23);
        // A heavy row at the price can reach 40 + 150 + 108 + 22 = 320, which would wrap in a byte
        // without the clamp to 255.
        bytes[r] = char(std::clamp(value, 0, 255));
    }
    return bytes;
}

inline double cvdAt(qint64 t)
{
    const double s = double(t % 86'400'000) / 1000;
    return std::round(20000 * std::sin(s / 170) + 6000 * std::sin(s / 23));
}

inline Json barAt(qint64 at, qint64 now)
{
    // The bar still forming ends at `now`, so its range and close use no later prices.
    const qint64 end = std::min(at + 5000, now);
    double high = priceAt(at), low = high;
    for (qint64 t = at; t <= end; t += 250) {
        high = std::max(high, priceAt(t));
        low = std::min(low, priceAt(t));
    }
    // A footprint row per price unit, heavier near the middle of the bar.
    Json footprint = Json::array();
    const qint64 bottom = qint64(std::round(low));
    const qint64 top = qint64(std::round(high));
    for (qint64 p = bottom; p <= top; ++p) {
        // Weight counts inward from the nearer end: a bar spanning five prices gets 1, 2, 3, 2, 1.
        const double weight = 1 + double(std::min(p - bottom, top - p));
        const qint64 flags = (p + at / 5000) % 7 == 0 ? 1 : (p + at / 5000) % 11 == 0 ? 2 : 0;
        footprint.push_back(Json::array({p, std::round(40 * weight + (p * 17) % 60),
                                         std::round(45 * weight + (p * 29 + at / 5000) % 70), flags}));
    }
    // `cvd` is taken at the next bar's start, so it equals that bar's `cvdOpen` and the delta line
    // has no gaps.
    return v2Bar(at, Json{{"open", std::round(priceAt(at))},
                          {"kind", "footprint"},
                          {"poc", (bottom + top) / 2},
                          {"rows", footprint},
                          {"high", std::round(high)},
                          {"low", std::round(low)},
                          {"close", std::round(priceAt(end))},
                          {"buy", 4000 + at % 3000},
                          {"sell", 3500 + at % 2500},
                          {"cvdOpen", cvdAt(at)},
                          {"cvd", cvdAt(at + 5000)},
                          {"vwap", std::round(mid + 20 * std::sin(double(at % 86'400'000) / 400'000))},
                          {"vwapSd", 30},
                          {"bubbles", Json::array({v2Bubble(1200, qint64(priceAt(at + 1200)), 800 + at % 2600, 1),
                                                   v2Bubble(3100, qint64(priceAt(at + 3100)), 400 + at % 9100, 0)})}});
}

inline Json payload(qint64 now, int bars, int columns)
{
    const qint64 newest = now / 5000 * 5000;
    Json list = Json::array();
    // Counts down so that the list runs from oldest to newest, as the heat columns below also do.
    for (int i = bars - 1; i >= 0; --i) {
        list.push_back(barAt(newest - i * 5000, now));
    }
    Json heat = Json::array();
    const qint64 second = now / 1000 * 1000;
    for (int i = columns - 1; i >= 0; --i) {
        const qint64 t = second - i * 1000;
        // Rounding to an even price keeps the rows of all columns on one 2-unit grid: price 200037
        // gives base 199536, with row 250 at 200036.
        const qint64 base = qint64(priceAt(t)) / 2 * 2 - rows;
        heat.push_back(column(t, base, book(t, base)));
    }
    const qint64 p = qint64(priceAt(now));
    Json data = v2Data(now, 5000, newest - (bars - 1) * 5000, list,
                       Json{{"tradeState", "live"}, {"bookReady", true}, {"lastBookReceivedAt", now},
                            {"heat", heatObject(1000, 2, heat, Json::array({quote(now, p - 1, p + 1)}))}});
    data["group"] = 1;
    // The prior and the current session, and a profile of the day so far.
    data["sessions"] = Json::array({Json{{"open", mid - 60}, {"high", mid + 150}, {"low", mid - 170}, {"close", mid + 25}},
                                    Json{{"open", mid + 25}, {"high", mid + 130}, {"low", mid - 140}}});
    Json profile = Json::array();
    for (int r = -180; r <= 180; ++r) {
        // A bell curve around `mid`, down to about 37% at 77 units away.
        const double weight = std::exp(-double(r * r) / 6000);
        profile.push_back(Json::array({mid + r, std::round(900 * weight), std::round(700 * weight + (r * 13 + 400) % 90)}));
    }
    data["profile"] = Json{{"poc", mid + 4}, {"vah", mid + 60}, {"val", mid - 55}, {"rows", profile}};
    // The book around the price and the newest prints, for the side panels.
    Json bids = Json::array();
    Json asks = Json::array();
    // Both sides start at the quote's bid and ask and move outward, leaving `p` itself empty.
    for (int level = 0; level < 40; ++level) {
        bids.push_back(Json::array({p - 1 - level, 200 + (level * 37 + now / 1000) % 900}));
        asks.push_back(Json::array({p + 1 + level, 180 + (level * 53 + now / 1000) % 950}));
    }
    data["book"] = Json{{"bids", bids}, {"asks", asks}};
    Json tape = Json::array();
    for (int i = 0; i < 40; ++i) {
        // Newest print first, 700 ms apart, reaching back 27.3 seconds.
        const qint64 t = now - i * 700;
        tape.push_back(v2TapeRow(now / 100 - i, t, qint64(priceAt(t)), 100 + (t / 7) % 4000, (t / 1300) % 2 ? 1 : -1));
    }
    data["tape"] = tape;
    return data;
}


} // namespace velk::testing::order_flow::sample
