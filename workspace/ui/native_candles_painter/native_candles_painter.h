#pragma once

// The candles of the visible bars, with the appearance's colours and
// switches, into a painter already translated to plot coordinates.

#include "workspace/core/native_chart/series/chart.h"

#include <QColor>
#include <QHash>

#include <functional>

class QPainter;

namespace velk::workspace {
class NativeChartAppearance;
}

namespace velk::ui {

// Colours that replace a candle's body, wick and border, by bar index.
using NativeBarColors = QHash<qsizetype, QColor>;

// Paints bars start .. end − 1 (within the list): wicks (one line through
// the body for appearance version 1, two lines that leave the body out
// later), then bodies 60 % of the slot wide and at least 1 px high, then
// borders. A bar rises when its close is at or above its open, or above the
// previous close under `colorByPreviousClose`. Bars with a price or position
// that is not finite are skipped; nothing for a bar width that is not finite
// and positive. Throws ChartFormatError for an invalid colour text, which a
// validated appearance never carries.
void paintNativeCandles(QPainter& painter, const workspace::BarList& bars,
                        const workspace::NativeChartAppearance& appearance, const NativeBarColors& barColors,
                        qsizetype start, qsizetype end, double barWidth, const std::function<double(double)>& xIndex,
                        const std::function<double(double)>& y);

} // namespace velk::ui
