#pragma once

// The sizes of a chart pane's axes, from its size and sample axis texts
// measured in Roboto at the appearance's text size: how wide the price axis
// column is, how tall the time axis row is, and how many grid rows and
// columns fit the plot.

#include <QSizeF>
#include <QStringList>

namespace velk::workspace {
class NativeChartAppearance;
}

namespace velk::ui {

struct NativeChartAxisMetrics {
    double priceAxisWidth = 0;
    double timeAxisHeight = 0;
    // One axis text line plus 6 px.
    double labelHeight = 0;
    // The widest a price label may be: the axis width less 12, at least 1.
    double priceLabelWidth = 0;
    // The widest measured time or date text.
    double timeLabelWidth = 0;
    // 1 to 13.
    int priceTicks = 1;
    // 1 to 11.
    int timeTicks = 1;

    friend bool operator==(const NativeChartAxisMetrics&, const NativeChartAxisMetrics&) = default;
};

// Measures at most the first 32 price and 32 time texts ("0.00" and "00:00"
// when none gives a width). The price axis is the widest price text plus 12,
// at least 78 px, at most 45 % of the pane and always leaving the plot at
// least min(40 %, 80 px); the time axis a text line plus 12, at least 36 px,
// always leaving the plot at least min(40 %, 48 px). Throws
// ChartArgumentError "Finite chart dimensions and axis fraction required."
// for a width or height that is not finite and positive.
NativeChartAxisMetrics nativeChartAxisMetrics(const workspace::NativeChartAppearance& appearance,
                                              const QStringList& priceTexts, QSizeF size,
                                              const QStringList& timeTexts);

} // namespace velk::ui
