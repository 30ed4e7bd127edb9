#pragma once

// The plots of one study calculation. Each plot's values sit in a shared
// read-only array, so a result passes from the worker task into the result
// cache and onto the screen without its series being copied.

#include "workspace/core/models/json.h"
#include "workspace/core/native_chart/series/named_values.h"
#include "workspace/core/native_chart/series/series.h"

#include <QString>

#include <memory>

namespace velk::workspace {

// One plot's values, one per bar in bar order; NaN where there is none.
using NativePlotSeries = std::shared_ptr<const Series>;

// What a calculation says besides its plots.
struct NativeStudyResultDetails {
    // The inputs that the calculation used: an object of key to value.
    Json inputSnapshot = Json::object();
    // Whole bars by which the chart view shifts a plot; a plot without an
    // entry is not shifted.
    NativeNamedValues<int> offsets;
    // The values derive from bar volume.
    bool volumeDerived = false;
};

// Immutable. There is no value equality: results are told apart by the keys
// under which they are calculated.
class NativeStudyResult {
public:
    // Takes the plots' arrays over (pass them with std::move to avoid a copy)
    // and wraps each read-only. A non-object input snapshot is kept as an
    // empty object.
    NativeStudyResult(QString name, NativeNamedValues<Series> plots, bool overlay,
                      NativeStudyResultDetails details = {});

    // The study name that was calculated.
    const QString& name() const { return _name; }
    // Plot name to values, in the order the plots were made.
    const NativeNamedValues<NativePlotSeries>& plots() const { return _plots; }
    // The plots draw over the price pane.
    bool overlay() const { return _overlay; }
    bool volumeDerived() const { return _details.volumeDerived; }
    const NativeNamedValues<int>& offsets() const { return _details.offsets; }
    const Json& inputSnapshot() const { return _details.inputSnapshot; }

    // What the result weighs in the display and cache budgets: 8 bytes a
    // plot value.
    qint64 byteSize() const;

private:
    QString _name;
    NativeNamedValues<NativePlotSeries> _plots;
    bool _overlay;
    NativeStudyResultDetails _details;
};

} // namespace velk::workspace
