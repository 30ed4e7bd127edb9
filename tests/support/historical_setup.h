#pragma once

// A historical Tessary trade as a strategy test hands it to the setup
// screens: candles, the trade's prices and the focus span.

#include "workspace/core/models/json.h"

#include <algorithm>

namespace velk::testing {

inline constexpr double historicalSetupFirstTime = 1'700'000'100;

// `count` candles of `step` seconds rising gently around 2,320, the trade in
// the middle and a focus over candles [first, last].
inline Json historicalSetup(int count, int first, int last, double step = 300)
{
    Json candles = Json::array();
    for (int i = 0; i < count; ++i) {
        const double open = 2'300 + i * 0.8 + (i % 3) * 1.5;
        const double close = open + ((i % 2) ? 2.2 : -1.7);
        candles.push_back(Json{{"time", historicalSetupFirstTime + i * step}, {"open", open},
                               {"high", std::max(open, close) + 1.2}, {"low", std::min(open, close) - 1.1},
                               {"close", close}, {"volume", 100 + i}});
    }
    return Json{{"name", "Tessary Gold"}, {"instrument", "XAU_USD"}, {"timeframe", "M5"}, {"candles", candles},
                {"trade", Json{{"entry", 1987.25}, {"target", 1990}}},
                {"focus", Json{{"from", historicalSetupFirstTime + first * step},
                               {"to", historicalSetupFirstTime + last * step}}}};
}

} // namespace velk::testing
