#pragma once

// The handle through which a host screen drives the one chart view mounted
// with it: the host creates it empty and hands it to every chart view it
// builds; the mounted chart binds its operations, and while none is bound
// every operation does nothing or answers its neutral value.

#include "workspace/core/native_chart/documents/appearance.h"
#include "workspace/core/native_chart/studies/configuration.h"

#include <QList>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace velk::ui {

// The bound operations of one mounted chart.
struct NativeChartCandidateOperations {
    std::function<QCoro::Task<bool>()> flush;
    std::function<QCoro::Task<void>()> showSettings;
    std::function<void()> fit;
    std::function<std::optional<workspace::NativeChartAppearance>()> appearance;
    std::function<QList<workspace::NativeStudyConfiguration>()> studies;
    std::function<void(qint64)> drawingsRevision;
};

class NativeChartCandidateController {
public:
    NativeChartCandidateController() = default;
    NativeChartCandidateController(const NativeChartCandidateController&) = delete;
    NativeChartCandidateController& operator=(const NativeChartCandidateController&) = delete;

    // Binds a mounted chart (any object identifying its state). Binding the
    // same chart again replaces its operations; another chart while one is
    // bound fails with ChartStateError.
    void _attach(const void* chart, NativeChartCandidateOperations operations);
    // Unbinds `chart` when it is the bound one.
    void _detach(const void* chart);
    bool attached() const { return _chart != nullptr; }

    // Waits for the chart's pending document writes; true when they all
    // succeeded or no chart is bound.
    QCoro::Task<bool> flush();
    // Opens the chart's settings and completes when they close; at once
    // without a chart.
    QCoro::Task<void> showSettings();
    void fit();
    std::optional<workspace::NativeChartAppearance> appearance() const;
    QList<workspace::NativeStudyConfiguration> studies() const;
    // Hands the service's drawings revision to the chart.
    void drawingsRevision(qint64 revision);

private:
    const void* _chart = nullptr;
    NativeChartCandidateOperations _operations;
};

} // namespace velk::ui
