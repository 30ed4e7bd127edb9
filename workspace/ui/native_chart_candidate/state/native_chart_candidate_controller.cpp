/*
 * Forwards a host's calls to the operations that one mounted chart has bound. A chart attaches
 * with its own address as the key and detaches with the same key; in between, each call checks
 * both the binding and the single operation before using it. Unbound, flush answers true, the
 * queries answer empty values and the rest do nothing.
 */
#include "workspace/ui/native_chart_candidate/state/native_chart_candidate_controller.h"

#include "workspace/core/native_chart/series/chart_errors.h"

namespace velk::ui {

void NativeChartCandidateController::_attach(const void* chart, NativeChartCandidateOperations operations)
{
    // Throws before anything is stored, so a refused chart leaves the present binding intact.
    if (_chart && _chart != chart) {
        throw workspace::ChartStateError(QStringLiteral("A native chart controller belongs to one mounted chart"));
    }
    _chart = chart;
    _operations = std::move(operations);
}

void NativeChartCandidateController::_detach(const void* chart)
{
    // A late detach from a chart that is not bound must not clear another chart's operations.
    if (_chart && _chart == chart) {
        _chart = nullptr;
        _operations = {};
    }
}

QCoro::Task<bool> NativeChartCandidateController::flush()
{
    if (!_chart || !_operations.flush) {
        co_return true;
    }
    // Copied: the chart may detach while the flush runs.
    const std::function<QCoro::Task<bool>()> operation = _operations.flush;
    co_return co_await operation();
}

QCoro::Task<void> NativeChartCandidateController::showSettings()
{
    if (!_chart || !_operations.showSettings) {
        co_return;
    }
    // Copied for the same reason as in flush: _detach empties the stored function while this one
    // is suspended.
    const std::function<QCoro::Task<void>()> operation = _operations.showSettings;
    co_await operation();
}

void NativeChartCandidateController::fit()
{
    if (_chart && _operations.fit) {
        _operations.fit();
    }
}

std::optional<workspace::NativeChartAppearance> NativeChartCandidateController::appearance() const
{
    if (!_chart || !_operations.appearance) {
        return std::nullopt;
    }
    return _operations.appearance();
}

QList<workspace::NativeStudyConfiguration> NativeChartCandidateController::studies() const
{
    if (!_chart || !_operations.studies) {
        return {};
    }
    return _operations.studies();
}

void NativeChartCandidateController::drawingsRevision(qint64 revision)
{
    if (_chart && _operations.drawingsRevision) {
        _operations.drawingsRevision(revision);
    }
}

} // namespace velk::ui
