#pragma once

// Checks of study results shared by the study engine's tests: a plot by
// name, the index of a series' first value, and value-for-value equality
// within rounding.

#include "workspace/core/native_chart/studies/study_result.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace velk::testing {

// The plot `plot` of `result`; throws when there is none.
inline const workspace::Series& studyPlot(const workspace::NativeStudyResult& result, const QString& plot)
{
    const workspace::NativePlotSeries* values = result.plots().find(plot);
    if (!values) {
        throw std::runtime_error("no plot " + plot.toStdString());
    }
    return **values;
}

// A temporary result's plot is copied out: a reference into it would be gone
// with the result at the end of the statement.
inline workspace::Series studyPlot(workspace::NativeStudyResult&& result, const QString& plot)
{
    return studyPlot(result, plot);
}

// The index of the first finite value, or -1.
inline int firstValueIndex(const workspace::Series& values)
{
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (std::isfinite(values[i])) {
            return int(i);
        }
    }
    return -1;
}

// Value for value, NaN where the other is NaN, within `tolerance` of the
// expected value's magnitude (at least 1); `where` tells the first
// difference.
inline bool sameSeries(const workspace::Series& actual, const workspace::Series& expected, QString& where,
                       double tolerance = 1e-9)
{
    if (actual.size() != expected.size()) {
        where = QStringLiteral("length %1 instead of %2").arg(actual.size()).arg(expected.size());
        return false;
    }
    for (std::size_t i = 0; i < actual.size(); ++i) {
        const bool bothMissing = std::isnan(actual[i]) && std::isnan(expected[i]);
        if (!bothMissing && !(std::abs(actual[i] - expected[i]) <= tolerance * std::max(1.0, std::abs(expected[i])))) {
            where = QStringLiteral("index %1: %2 instead of %3").arg(i).arg(actual[i], 0, 'g', 17).arg(expected[i], 0, 'g', 17);
            return false;
        }
    }
    return true;
}

} // namespace velk::testing
