#pragma once

// A volume profile: the price span of a run of bars cut into rows, each bar's
// volume shared out over the rows its range covers (up side for bars that
// closed at or above their open, down side otherwise), with the point of
// control and the value area around it.
//
// The calculation is a pure function that holds no state and may run on any
// thread; a profile is immutable and cheap to copy.

#include "workspace/core/native_chart/series/chart.h"

#include <QList>
#include <QtGlobal>

#include <optional>

namespace velk::workspace {

// Where a profile's volume came from.
enum class NativeVolumeKind {
    // The chart's own candles (volume drawings).
    chart,
    // The one-minute lower-timeframe bars read by the profile controller.
    tick,
};

// One price row, lowest price first in a profile.
struct NativeProfileRow {
    double low = 0;
    double high = 0;
    // Volume of bars with close ≥ open that fell into the row.
    double upVolume = 0;
    // Volume of bars with close < open.
    double downVolume = 0;

    double volume() const { return upVolume + downVolume; }
};

class NativeVolumeProfile {
public:
    static constexpr qsizetype maximumBars = 120'000;
    static constexpr int maximumRows = 500;

    // The profile of the bars whose time t satisfies start ≤ t ≤ end, in
    // `rowCount` rows, or in rows of `rowSize` (snapped outwards to its grid)
    // when given; `valueArea` is the share of the volume the value area holds.
    // Every bar is checked, also those outside the range. Throws
    // ChartArgumentError "Bounded ordered profile range and rows required"
    // (arguments, more than 120,000 bars), "Finite unique ordered OHLCV bars
    // required" (a bar), "Use a larger row price increment; maximum 500 rows."
    // (a span of fewer than 1 or more than 500 rows of `rowSize`) or "Volume
    // exceeds numeric range".
    static NativeVolumeProfile calculate(const BarList& bars, qint64 start, qint64 end, int rowCount,
                                         double valueArea, NativeVolumeKind kind,
                                         std::optional<double> rowSize = std::nullopt);

    // Lowest price first; empty when no bar fell into the range.
    const QList<NativeProfileRow>& rows() const { return _rows; }
    // Point of control; absent without rows or with a total of 0.
    std::optional<int> poc() const { return _poc; }
    // Lowest and highest rows of the value area; absent exactly when poc is.
    std::optional<int> valueAreaLow() const { return _valueAreaLow; }
    std::optional<int> valueAreaHigh() const { return _valueAreaHigh; }
    NativeVolumeKind kind() const { return _kind; }
    // First and last second of the range, UTC seconds, both inclusive.
    qint64 start() const { return _start; }
    qint64 end() const { return _end; }
    // Up plus down volume of each row, summed from the lowest row up.
    double total() const { return _total; }

private:
    NativeVolumeProfile(QList<NativeProfileRow> rows, std::optional<int> poc, std::optional<int> valueAreaLow,
                        std::optional<int> valueAreaHigh, NativeVolumeKind kind, qint64 start, qint64 end);

    QList<NativeProfileRow> _rows;
    std::optional<int> _poc;
    std::optional<int> _valueAreaLow;
    std::optional<int> _valueAreaHigh;
    NativeVolumeKind _kind;
    qint64 _start;
    qint64 _end;
    double _total;
};

} // namespace velk::workspace
