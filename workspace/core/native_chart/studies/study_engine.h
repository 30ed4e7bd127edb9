#pragma once

// The study engine: one chart study calculated over a chart's bars. Every
// calculation passes through one frame: the bars are checked, the price
// source chosen, `length` read, the median and typical series formed; the
// study is found by its exact name; and a final step adds the smoothing line,
// the display offset and the input snapshot.
//
// The engine is pure and keeps nothing between calculations: it runs on a
// worker task over copies that the study cache makes for it.

#include "workspace/core/models/json.h"
#include "workspace/core/native_chart/series/chart.h"
#include "workspace/core/native_chart/series/chart_errors.h"
#include "workspace/core/native_chart/series/named_values.h"
#include "workspace/core/native_chart/series/series.h"
#include "workspace/core/native_chart/studies/study_result.h"

#include <QString>

#include <string_view>

namespace velk::workspace {

// The most bars that one calculation takes.
inline constexpr qsizetype maxStudyBars = 120'000;

// A study that cannot be calculated as asked. Its message is the sentence the
// chart shows in place of the study; any other failure of a calculation is
// shown as a generic sentence instead.
class NativeStudyUnavailable : public ChartError {
public:
    using ChartError::ChartError;
};

// What a study family hands to the result step: its plots in order, and the
// flags the chart view draws them by.
struct NativeStudyPlots {
    NativeNamedValues<Series> plots;
    // Drawn over the price pane instead of in a pane of its own.
    bool overlay = false;
    // The values derive from bar volume.
    bool volumeDerived = false;
    // Whole bars by which a plot is shifted for display.
    NativeNamedValues<int> offsets;
};

// The checked bars of one calculation and the steps that studies share. Built
// once per calculation; studies read it and never change it.
class NativeStudyFrame {
public:
    // Checks the bars, chooses the source and reads `length` (14 when absent),
    // in this order. Throws ChartArgumentError "Study history exceeds the
    // bounded chart cache" (more than maxStudyBars) or "Ordered finite OHLCV
    // bars required"; NativeStudyUnavailable "Selected source is not supported
    // by this study yet" (a source other than "close" for a study that takes
    // only close) or "Unknown price source"; then the errors of period().
    NativeStudyFrame(const QString& name, const BarList& bars, const Json& numericInputs, const Json& options);

    const QString& name() const { return _name; }
    const BarList& bars() const { return _bars; }
    const Json& numericInputs() const { return _numericInputs; }
    const Json& options() const { return _options; }

    const Series& open() const { return _open; }
    const Series& high() const { return _high; }
    const Series& low() const { return _low; }
    const Series& close() const { return _close; }
    const Series& volume() const { return _volume; }
    // The series the `source` option names (close by default).
    const Series& source() const { return _sourceIsClose ? _close : _source; }
    // (high + low)/2 and (high + low + close)/3 per bar.
    const Series& median() const { return _median; }
    const Series& typical() const { return _typical; }
    // The resolved `length`.
    int length() const { return _length; }

    // The whole-number input `key`, or `fallback` when absent. A value that is
    // not a finite whole number throws ChartArgumentValueError naming the key;
    // then the period must pass series::checkPeriod.
    int period(std::string_view key, int fallback) const;
    // The real input `key`, or `fallback` when absent; it must be finite and
    // at most 10000 in magnitude (ChartArgumentValueError naming the key).
    // Cheap enough to call per element: an input that a study reads inside a
    // mapped function is checked only where a present element reaches it.
    double scalar(std::string_view key, double fallback) const;
    // The text option `key`, or `fallback` when absent; a value that is not a
    // text reads as the empty text.
    QString option(std::string_view key, const QString& fallback) const;

    // "SMA", "EMA" or "WMA" of `values`; the WMA loses its first value (at the
    // first present element's index + period − 1). Any other type throws
    // NativeStudyUnavailable "Unknown moving-average type".
    Series movingAverage(const Series& values, int period, const QString& type) const;
    // (source[i]/source[i−n] − 1)·100 where source[i−n] is not 0.
    Series roc(int n) const;
    // 3·e1 − 3·e2 + e3 of the source's triple exponential average.
    Series tema(int n) const;

    // a − b per bar.
    static Series sub(const Series& a, const Series& b);
    // scale·a/b per bar; NaN where b is 0.
    static Series ratio(const Series& a, const Series& b, double scale = 1);

private:
    // Its own copies, so that a frame never outlives what it reads: the bar
    // list is shared, not copied, and the input maps are small.
    QString _name;
    BarList _bars;
    Json _numericInputs;
    Json _options;
    Series _open;
    Series _high;
    Series _low;
    Series _close;
    Series _volume;
    bool _sourceIsClose = true;
    Series _source;
    Series _median;
    Series _typical;
    int _length = 14;
};

class NativeStudyEngine {
public:
    // The plots of study `name` over `bars`. `numericInputs` and `options` are
    // JSON objects of the configuration's numeric and text inputs;
    // `auxiliaryPlots` lets the five smoothing studies add "Smoothed MA".
    // The study is the catalogue's row of that exact name; a name it lacks
    // throws NativeStudyUnavailable "<name> has not passed native
    // implementation and equivalence checks". Throws the frame's errors, the
    // studies' own, and ChartArgumentError "Invalid display offset". Never
    // returns a partial result.
    NativeStudyResult calculate(const QString& name, const BarList& bars, bool auxiliaryPlots,
                                const Json& numericInputs, const Json& options) const;
};

} // namespace velk::workspace
