#pragma once

// The three volume drawings: "anchored_vwap" (a volume-weighted average price
// from an anchor onwards, with up to three bands), "fixed_range_volume_profile"
// (the volume profile of the candles between two anchors) and
// "anchored_volume_profile" (from an anchor to the newest candle). They are
// computed from the chart's own candles, up to 120,000 of them, on the UI
// thread while painting, so each chart keeps their data in a
// NativeVolumeDrawingCache.

#include "workspace/core/native_chart/drawings/drawing_projection.h"
#include "workspace/core/native_chart/profiles/volume_profile.h"
#include "workspace/core/native_chart/series/chart.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace velk::workspace {

struct NativeAnchoredVwapPoint {
    // The candle's time.
    double time = 0;
    // The volume-weighted mean price from the start up to this candle.
    double vwap = 0;
    // Distance of a band of multiplier 1: the volume-weighted standard
    // deviation, or 1 % of `vwap` in percent mode.
    double bandUnit = 0;
};

// What one volume drawing computed from the candles. Immutable once made.
struct NativeVolumeDrawingData {
    // Present when nothing could be computed: shown instead of the drawing.
    std::optional<QString> message;
    // Epoch seconds; 0 with a message.
    double start = 0;
    double end = 0;
    // The VWAP line of "anchored_vwap".
    QList<NativeAnchoredVwapPoint> vwap;
    // The profile of the two profile tools.
    std::optional<NativeVolumeProfile> profile;
};

using NativeVolumeDrawingDataRef = std::shared_ptr<const NativeVolumeDrawingData>;

// One chart's computed volume drawing data, owned by its chart view and used
// on the UI thread only. Entries belong to one bar list object and one data
// key; another of either forgets them all.
class NativeVolumeDrawingCache {
public:
    static constexpr qsizetype maximumEntries = 32;

    // The data of `drawing` over `bars`, from the cache when its key (tool,
    // anchor times, extendRight, style; not the anchor prices or the id) was
    // computed before, else computed and kept, the oldest entry leaving when
    // 32 are held. A hit does not make an entry younger. Failures of the
    // computation pass through and store nothing.
    NativeVolumeDrawingDataRef resolve(const NativeDrawing& drawing, const BarList& bars, const QString& dataKey);

    qsizetype size() const { return qsizetype(_entries.size()); }

    // The compact JSON text of [tool, [anchor times], extendRight, style].
    static QByteArray key(const NativeDrawing& drawing);

private:
    // A copy of the list the entries came from. Holding it keeps its buffer
    // alive, so a later list can never take over its address and pass for it.
    std::optional<BarList> _bars;
    QString _dataKey;
    // Oldest first.
    std::vector<std::pair<QByteArray, NativeVolumeDrawingDataRef>> _entries;
};

// The data of one volume drawing. Every missing-data condition becomes a
// message. Throws ChartArgumentError "Two range anchors required" for a fixed
// range with fewer than 2 anchors.
NativeVolumeDrawingData nativeVolumeDrawingData(const NativeDrawing& drawing, const BarList& bars);

// The price of one candle by a VWAP source ("open", "high", "low", "close",
// "volume", "hl2", "hlcc4", "ohlc4"; anything else is "hlc3").
double nativeVwapSource(const Bar& bar, QStringView source);

// The VWAP from `start` on: a running volume-weighted mean and spread. A
// candle adds a point once some volume has been seen. Throws
// ChartArgumentError "Valid volume required" or "Finite source required".
QList<NativeAnchoredVwapPoint> nativeAnchoredVwap(const BarList& bars, const NativeVolumeDrawingSettings& settings,
                                                  double start);

// The chart-volume profile of `bars` between `start` and `end` (rounded to
// whole seconds) in the rows the style asks for. Throws the profile's
// ChartArgumentErrors.
NativeVolumeProfile nativeDrawingVolumeProfile(const BarList& bars, const NativeVolumeDrawingSettings& settings,
                                               double start, double end);

// A volume figure for a label: "1.2M", "1.5K", "12", "12.5".
QString nativeVolumeNumber(double value);

// The primitives of a volume drawing, through the viewport's cache when it
// has one.
NativePrimitives projectNativeVolumeDrawing(const NativeDrawing& drawing, const NativeDrawingViewport& viewport);

} // namespace velk::workspace
