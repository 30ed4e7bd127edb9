/*
 * Turns the plots of a calculation into shared read-only arrays by moving each one, and afterwards
 * weighs the result by those arrays alone.
 */
#include "workspace/core/native_chart/studies/study_result.h"

namespace velk::workspace {

NativeStudyResult::NativeStudyResult(QString name, NativeNamedValues<Series> plots, bool overlay,
                                     NativeStudyResultDetails details)
    : _name(std::move(name))
    , _overlay(overlay)
    , _details(std::move(details))
{
    for (auto& [plot, values] : std::move(plots).release()) {
        _plots.insert(plot, std::make_shared<const Series>(std::move(values)));
    }
    if (!_details.inputSnapshot.is_object()) {
        _details.inputSnapshot = Json::object();
    }
}

qint64 NativeStudyResult::byteSize() const
{
    qint64 bytes = 0;
    for (const auto& entry : _plots) {
        // Counts elements in use, so names, offsets and the input snapshot add nothing to the
        // weight.
        bytes += qint64(entry.second->size() * sizeof(double));
    }
    return bytes;
}

} // namespace velk::workspace
