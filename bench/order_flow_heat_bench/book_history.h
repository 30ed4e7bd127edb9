#pragma once

// A full book history for the order-flow benchmarks: one-second heat columns
// of group 2 around 2000.00 and 5 s bars across the same span.

#include "workspace/core/order_flow/series.h"

#include <memory>

namespace velk::bench {

inline constexpr qint64 start = 1'767'225'600'000;
inline constexpr qint64 mid = 200'000; // 2000.00 at a tick of 0.01

// `columns` heat columns of `rows` rows, their depth varying by row and time,
// and one bar per five columns.
inline std::unique_ptr<order_flow::FlowSeries> bookHistory(int columns, int rows)
{
    using order_flow::FlowBar;
    using order_flow::FlowHeatColumn;
    auto series = std::make_unique<order_flow::FlowSeries>();
    series->timeframe = 5000;
    series->group = 1;
    series->heatSpan = 1000;
    series->heatGroup = 2;
    series->protocol = 2;
    for (int c = 0; c < columns; ++c) {
        QByteArray bytes(rows, '\0');
        for (int r = 0; r < rows; ++r) {
            bytes[r] = char((r * 37 + c * 11) % 7 == 0 ? 0 : 40 + (r * 13 + c * 7) % 200);
        }
        const qint64 at = start + qint64(c) * 1000;
        series->heat.emplace(at, FlowHeatColumn{at, mid - rows, bytes});
    }
    for (int b = 0; b < columns / 5; ++b) {
        FlowBar bar;
        bar.at = start + qint64(b) * 5000;
        bar.open = mid;
        bar.high = mid + 40 + b % 30;
        bar.low = mid - 40 - b % 25;
        bar.close = mid + (b % 11) - 5;
        bar.buy = 3000 + (b * 37) % 4000;
        bar.sell = 3000 + (b * 53) % 4000;
        bar.cvdOpen = (b % 40) * 100.0;
        bar.cvd = bar.cvdOpen + bar.buy - bar.sell;
        bar.vwap = mid + (b % 9);
        series->bars.emplace(bar.at, std::make_shared<const FlowBar>(std::move(bar)));
    }
    series->at = start + qint64(columns) * 1000;
    series->heatRevision = 1;
    return series;
}

} // namespace velk::bench
