#pragma once

// The rules that decide what the chart shows, apart from painting it: where
// price-axis badges go without overlapping, what the last-value badge says,
// the title, a candle's change, the high and low of the visible candles, the
// last-price line colour, the watermark lines, the visible price bounds with
// their margins, the right margin in candle slots and whether the chart's
// navigation buttons show. Painters call them on every frame: each is a pure
// function of its arguments, linear in its input, and does no JSON work.

#include "workspace/core/native_chart/series/chart.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <span>

namespace velk::workspace {

class NativeChartAppearance;

// A badge that asks for a place on the price axis.
struct NativeChartAxisLabel {
    // Chosen by the caller, handed back in the placement.
    int id = 0;
    // Centre, in pixels from the axis top.
    double y = 0;
    double height = 0;
    // Higher wins when not every badge fits.
    int priority = 0;
};

struct NativeChartAxisLabelPlacement {
    int id = 0;
    // Pixels from the axis top.
    double top = 0;
    double height = 0;

    friend bool operator==(const NativeChartAxisLabelPlacement&, const NativeChartAxisLabelPlacement&) = default;
};

// The placements of the badges that fit an axis of `axisHeight` pixels. With
// `noOverlappingLabels` the badges are chosen by priority (ties by input
// order) while they and 2-pixel gaps fit, then stacked in y order without
// overlap, in the result's order; without it, each is centred on its y and
// only pushed inside the axis, in input order. A badge with a y that is not
// finite or a height outside (0, axis height] never shows. Never fails.
QList<NativeChartAxisLabelPlacement> nativeChartPlaceAxisLabels(std::span<const NativeChartAxisLabel> labels,
                                                                bool noOverlappingLabels, double axisHeight);

// The text of the last-value badge.
class NativeChartLastValueText {
public:
    NativeChartLastValueText(QString text, std::optional<QString> secondLine)
        : _text(std::move(text))
        , _secondLine(std::move(secondLine))
    {
    }

    const QString& text() const { return _text; }
    const std::optional<QString>& secondLine() const { return _secondLine; }
    // The text, then the second line when there is one.
    QStringList lines() const;

private:
    QString _text;
    std::optional<QString> _secondLine;
};

// The last-value badge by `symbolValueMode`: `scale` shows `scaleText` (the
// axis text of the current scale) alone; `priceAndPercentage` shows the price
// in the precision setting and, against a finite non-zero `reference`, the
// change in percent with two decimals ("+1.25%", "-0.40%", "0.00%"). Throws
// ChartFormatError "Review the last-value display format." for decimals
// outside 0 to 16 or another mode, and the price formatter's failure for an
// unknown precision, in either mode.
NativeChartLastValueText nativeChartLastValueText(const QString& scaleText, QStringView symbolValueMode,
                                                  int decimals, QStringView pricePrecision,
                                                  std::optional<double> reference, double price);

// The status-line title by `showTitle` and `titleFormat`; the symbol when the
// trimmed name is absent or empty. Never fails.
QString nativeChartTitle(const NativeChartAppearance& appearance, const std::optional<QString>& name,
                         const QString& symbol);

struct NativeChartBarChange {
    double change = 0;
    // Absent when the base is 0.
    std::optional<double> percent;
};

// The change of the candle at `index` against the previous close (its own
// open for the first candle); absent outside the candles or for a close or
// base that is not finite.
std::optional<NativeChartBarChange> nativeChartBarChange(const BarList& bars, qsizetype index);

// The two ends of a run of candles, as their own types so that a call cannot
// swap them: nativeChartVisiblePrices(bars, NativeChartFirstBar(3),
// NativeChartEndBar(10)).
struct NativeChartFirstBar {
    explicit NativeChartFirstBar(qsizetype index)
        : index(index)
    {
    }
    // Inclusive; below 0 counts as 0.
    qsizetype index;
};

struct NativeChartEndBar {
    explicit NativeChartEndBar(qsizetype index)
        : index(index)
    {
    }
    // Exclusive; beyond the candles counts as their count.
    qsizetype index;
};

struct NativeChartVisiblePrices {
    double low = 0;
    double high = 0;
};

// The least low and greatest high over the candles of the run whose low, high
// and close are finite; absent when none is.
std::optional<NativeChartVisiblePrices> nativeChartVisiblePrices(const BarList& bars, NativeChartFirstBar first,
                                                                 NativeChartEndBar end);

// The colour of the last-price line: the set `symbolLineColor`; else, for
// version 2, `bullColor` when the last candle rose (closed at or above its
// open) and `bearColor` otherwise; for version 1 the ink at 55 % of its own
// opacity. Never fails.
QString nativeChartSymbolLineColor(const NativeChartAppearance& appearance, bool darkMode, bool lastCandleRose);

// What the watermark shows: the switches and texts it is built from.
struct NativeChartWatermarkContent {
    bool ticker = false;
    bool interval = false;
    bool description = false;
    QString symbol;
    QString timeframe;
    std::optional<QString> name;
};

// Up to two lines: the symbol and the timeframe joined with ", ", then the
// instrument name, each trimmed, left out when empty and cut to 299
// characters and "…" when longer than 300. Never fails.
QStringList nativeChartWatermarkLines(const NativeChartWatermarkContent& content);

struct NativeChartPriceBounds {
    double min = 0;
    double max = 0;
};

// The price bounds of the plot around the visible low and high (in the units
// of the values passed in): locked to `priceToBarRatio` when the lock is on
// and the geometry is usable, padded as older layouts did for version 1 with
// its 3/31 margins, otherwise with `marginTop` and `marginBottom` around a
// span of at least 1e-9. Throws ChartFormatError "Invalid visible price
// range." for bounds that are not finite or a low above the high.
NativeChartPriceBounds nativeChartPriceBounds(const NativeChartAppearance& appearance, double low, double high,
                                              double candleSpacing, double plotHeight);

// The right margin in candle slots by `rightMarginMode`. Throws
// ChartArgumentError "Percentage margin requires the visible bar count or
// plot width." in `percentage` mode for a slot count that is not finite or
// negative.
double nativeChartRightMarginBars(const NativeChartAppearance& appearance, double candleSpacing,
                                  double visibleSlots);

// Whether controls of a visibility setting show: `always`, `hover` while
// `hovered`, `never`. Throws ChartFormatError "Unknown chart control
// visibility.".
bool nativeChartControlsVisible(QStringView visibility, bool hovered);

} // namespace velk::workspace
