#pragma once

// How the chart's state opens its dialogs: every one is awaited, none runs a
// nested event loop. The program opens them as workspace panels over the
// chart's window; tests answer them through a presenter of their own.

#include "workspace/core/native_chart/documents/appearance.h"
#include "workspace/core/native_chart/studies/configuration.h"
// The settings dialog's header returns its menu through a QPointer.
#include <QMenu>

#include "workspace/ui/chart_panels/native_chart_settings.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

namespace velk::ui {

class NativeChartPresenter {
public:
    virtual ~NativeChartPresenter() = default;

    // The study picker over `names`: the chosen name, or none when dismissed.
    virtual QCoro::Task<std::optional<QString>> pickStudy(QStringList names) = 0;
    // The settings of one study: the applied configuration, or none.
    virtual QCoro::Task<std::optional<workspace::NativeStudyConfiguration>>
    editStudy(workspace::NativeStudyConfiguration configuration) = 0;
    // The chart settings: the applied appearance, or none when cancelled.
    virtual QCoro::Task<std::optional<workspace::NativeChartAppearance>>
    editChartSettings(NativeChartSettingsInputs inputs) = 0;
};

// The program's presenter: panels over the window of `context` (the chart's
// view). While the view is gone every dialog answers none at once.
class NativeChartPanelPresenter final : public NativeChartPresenter {
public:
    explicit NativeChartPanelPresenter(QWidget* context);

    QCoro::Task<std::optional<QString>> pickStudy(QStringList names) override;
    QCoro::Task<std::optional<workspace::NativeStudyConfiguration>>
    editStudy(workspace::NativeStudyConfiguration configuration) override;
    QCoro::Task<std::optional<workspace::NativeChartAppearance>>
    editChartSettings(NativeChartSettingsInputs inputs) override;

private:
    QPointer<QWidget> _context;
};

} // namespace velk::ui
