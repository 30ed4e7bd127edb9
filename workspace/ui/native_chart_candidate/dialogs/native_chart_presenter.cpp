/*
 * Opens the study picker, the study settings and the chart settings over one window and returns
 * their answers through coroutines. The methods share only the weak window pointer, tested before
 * opening. The two study dialogs have helpers that already return the right type, while the chart
 * settings come back from a general panel as a variant that is unpacked here.
 */
#include "workspace/ui/native_chart_candidate/dialogs/native_chart_presenter.h"

#include "workspace/ui/chart_panels/native_study_settings.h"
#include "workspace/ui/components/overlays/adaptive_panel.h"
#include "workspace/ui/native_chart_candidate/dialogs/native_study_picker.h"

namespace velk::ui {

NativeChartPanelPresenter::NativeChartPanelPresenter(QWidget* context)
    : _context(context)
{
}

QCoro::Task<std::optional<QString>> NativeChartPanelPresenter::pickStudy(QStringList names)
{
    if (!_context) {
        co_return std::nullopt;
    }
    co_return co_await showNativeStudyPicker(_context, std::move(names));
}

QCoro::Task<std::optional<workspace::NativeStudyConfiguration>>
NativeChartPanelPresenter::editStudy(workspace::NativeStudyConfiguration configuration)
{
    if (!_context) {
        co_return std::nullopt;
    }
    co_return co_await showNativeStudySettings(_context, std::move(configuration));
}

QCoro::Task<std::optional<workspace::NativeChartAppearance>>
NativeChartPanelPresenter::editChartSettings(NativeChartSettingsInputs inputs)
{
    if (!_context) {
        co_return std::nullopt;
    }
    const std::optional<QVariant> value
        = co_await showVelkPanel(_context, NativeChartSettings::builder(std::move(inputs)), {.isScrollControlled = true});
    // An absent value or one of another type counts as cancelled, so the state gets an appearance
    // only from a matching result.
    if (!value || !value->canConvert<NativeChartSettings::Result>()) {
        co_return std::nullopt;
    }
    co_return value->value<NativeChartSettings::Result>();
}

} // namespace velk::ui
