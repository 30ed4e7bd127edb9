// The chart's view-and-time commands: going to a date and time, the 12/24-hour
// time format, the chart's time zone, the price scale and the zoom buttons.

#include "workspace/ui/native_chart_candidate/state/native_chart_candidate_state.h"

#include "workspace/core/native_chart/profiles/profile_settings.h"
#include "workspace/core/native_chart/series/chart_errors.h"
#include "workspace/core/native_chart/series/chart_time.h"
#include "workspace/core/native_chart/view/chart_display.h"
#include "workspace/ui/native_chart_candidate/dialogs/native_chart_command_presenter.h"
#include "workspace/ui/view/post_frame.h"

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>

#include <algorithm>
#include <cmath>

namespace velk::ui {

using workspace::ChartError;
using workspace::NativeChartAppearance;
using workspace::NativeChartSetting;
using workspace::NativeChartTimeZone;

namespace {

const QString chartTimeOutsideSentence
    = QStringLiteral("That date is outside downloaded chart history. Load available history and try again.");

// Needed after every wait in these commands: the chart may have been destroyed, unmounted or moved
// to another generation meanwhile. The pointer is tested first because the other two checks read
// through it.
bool chartTimeShown(const QPointer<NativeChartCandidateState>& self, int generation)
{
    return self && self->mounted && self->generation == generation;
}

// A copy of `appearance` with the given settings changed; every other setting,
// the maker-indicator visibility included, stays. Throws the reader's
// ChartFormatError for a value the appearance refuses.
NativeChartAppearance chartTimeAppearanceWith(const NativeChartAppearance& appearance,
                                              std::initializer_list<std::pair<NativeChartSetting, Json>> changes)
{
    // The change goes through JSON so that the reader checks the new value. The source is never
    // modified, so a caller whose value is refused still has its old appearance.
    Json json = appearance.toJson();
    for (const auto& [setting, value] : changes) {
        json[workspace::nativeChartSettingKey(setting).toStdString()] = value;
    }
    return NativeChartAppearance::read(json, appearance.companyVisibility());
}

// Whether `time` lies outside the loaded bars: before the first open, or at
// or after the end of the last bar's interval.
bool chartTimeOutside(const NativeChartCandidateState& state, double time)
{
    const workspace::BarList& bars = state.configuration().bars();
    if (bars.isEmpty()) {
        return true;
    }
    // With hourly bars and a last open at 7200, the end is 10800: 10799 is inside and 10800 is
    // outside. An unknown timeframe adds 0, so even the last open time itself then counts as
    // outside.
    const std::optional<qint64> interval = workspace::nativeChartIntervalSeconds(state.configuration().timeframe());
    const double end = bars.last().time() + double(interval.value_or(0));
    return time < bars.first().time() || time >= end;
}

// The bar nearest to `time`; a tie goes to the earlier bar.
qsizetype chartTimeNearestBar(const workspace::BarList& bars, double time)
{
    // The bars must be in ascending time order and not empty. This finds the first bar at or after
    // the time; when there is none, the last bar is used.
    const auto later = std::lower_bound(bars.begin(), bars.end(), time,
                                        [](const workspace::Bar& bar, double value) { return bar.time() < value; });
    qsizetype index = later == bars.end() ? bars.size() - 1 : qsizetype(later - bars.begin());
    // With bars at 0, 60 and 120, a time of 90 first finds 120. Both neighbours are 30 away, so
    // the index steps back to 60.
    if (index > 0 && std::abs(time - bars.at(index - 1).time()) <= std::abs(bars.at(index).time() - time)) {
        --index;
    }
    return index;
}

// Completes once the current frame is over, so that a host's new bars are in place.
QCoro::Task<void> chartTimeNextFrame(QObject* context)
{
    // A QPromise can be moved but not copied, so the posted callback captures a shared pointer to
    // it.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> frame = promise->future();
    // When the context goes first the promise is dropped unfinished, which
    // cancels (and so ends) the wait.
    postFrame(context, [promise] { promise->finish(); });
    co_await frame;
}

// Callers must first check that the time lies inside the loaded bars, which also rules out an
// empty list.
void chartTimeCentre(NativeChartCandidateState& state, double time, const NativeChartTimeZone& zone)
{
    const workspace::BarList& bars = state.configuration().bars();
    const qsizetype index = chartTimeNearestBar(bars, time);
    // A drawing in progress is ended before the camera moves away from it.
    state.cancelDrawingInteraction();
    const double count = double(bars.size());
    const double visible = state.view->visibleBars();
    // Puts the middle of the bar at the middle of the plot. With 500 bars, 100 visible and index
    // 200, the offset is 500 - 50 - 200 - 0.5 = 249.5. The range then starts at 150.5 and its
    // middle is 200.5, halfway through bar 200.
    state.view->update(bars.size(), visible, count - visible / 2 - double(index) - 0.5, false);
    state.view->resetPrice();
    state.reportVisibleRange();
    try {
        // The message names the time that was asked for, not the open time of the nearest bar. If
        // the zone cannot convert it, the error text replaces the message, but the camera has
        // already moved.
        const workspace::NativeZonedDateTime shown = zone.atSeconds(time);
        state.statusMessage
            = QStringLiteral("Showing ") + workspace::nativeChartFormatDate(shown, false, u"isoLong")
              + u' ' + workspace::nativeChartFormatTime(shown, state.appearance.text(NativeChartSetting::timeHours))
              + QStringLiteral(" \u00b7 ") + zone.offsetLabel(shown.microsSinceEpoch());
    } catch (const ChartError& error) {
        state.statusMessage = error.message();
    }
    state.rebuild();
}

} // namespace

bool NativeChartCandidateState::canGoToChartTime() const
{
    return !_configuration.bars().isEmpty();
}

// Asks for a time, lets the host load older or newer bars if that time is outside the loaded ones,
// then centres the chart on it. Each wait is followed by a check that this is still the same live
// chart.
QCoro::Task<void> NativeChartCandidateState::goToChartTime()
{
    if (!mounted || !commandPresenter || !canGoToChartTime()) {
        co_return;
    }
    const int opened = generation;
    QPointer<NativeChartCandidateState> self(this);
    const std::shared_ptr<NativeChartCommandPresenter> presenter = commandPresenter;
    std::optional<NativeChartTimeZone> zone;
    try {
        // Resolved once and kept for the whole command, so the dialog and the final status message
        // use the same zone even if the setting changes in between.
        zone = workspace::nativeChartResolveTimeZone(appearance.text(NativeChartSetting::timezone));
    } catch (const ChartError& error) {
        showStatus(error.message());
        co_return;
    }
    // The last open time, whole milliseconds, as the dialog's first value.
    const qint64 initialMicros = qint64(std::llround(_configuration.bars().last().time() * 1000)) * 1000;
    const std::optional<double> chosen = co_await presenter->pickChartTime(*zone, initialMicros);
    if (!chosen || !std::isfinite(*chosen) || !chartTimeShown(self, opened)) {
        co_return;
    }
    const double time = *chosen;
    if (chartTimeOutside(*self, time)) {
        // Copied, because the configuration that holds the callback may be replaced while its task
        // is still running.
        const std::function<QCoro::Task<bool>(double)> onGoToTime = self->_configuration.options().onGoToTime;
        if (onGoToTime) {
            QCoro::Task<bool> asking = onGoToTime(time);
            const bool loaded = co_await std::move(asking);
            if (!chartTimeShown(self, opened)) {
                co_return;
            }
            // Only a host that reports success is worth waiting a frame for. Otherwise the bars
            // are tested again straight away.
            if (loaded) {
                co_await chartTimeNextFrame(self);
                if (!chartTimeShown(self, opened)) {
                    co_return;
                }
            }
        }
    }
    // Tested again because a host's success does not prove that its new bars reach this time. A
    // missing host callback and a refusal from the host end here as well.
    if (chartTimeOutside(*self, time)) {
        self->showStatus(chartTimeOutsideSentence);
        co_return;
    }
    chartTimeCentre(*self, time, *zone);
}

// Any stored value other than "24" switches to "24".
void NativeChartCandidateState::toggleChartTimeFormat()
{
    noteUserEdit();
    const bool twentyFour = appearance.text(NativeChartSetting::timeHours) == u"24";
    try {
        // A refused value throws before the assignment, so the appearance stays as it was and
        // nothing is redrawn or saved.
        appearance = chartTimeAppearanceWith(
            appearance, {{NativeChartSetting::timeHours, Json(twentyFour ? std::string("12") : std::string("24"))}});
    } catch (const ChartError& error) {
        showStatus(error.message());
        return;
    }
    ++paintRevision;
    rebuild();
    persistDocument();
}

QCoro::Task<void> NativeChartCandidateState::chooseChartTimezone()
{
    if (!mounted || !commandPresenter) {
        co_return;
    }
    const int opened = generation;
    QPointer<NativeChartCandidateState> self(this);
    const std::shared_ptr<NativeChartCommandPresenter> presenter = commandPresenter;
    const std::optional<QString> chosen = co_await presenter->pickTimezone(appearance.text(NativeChartSetting::timezone));
    if (!chosen || !chartTimeShown(self, opened)) {
        co_return;
    }
    // Noted only after a choice has been made, so closing the dialog does not count as an edit.
    self->noteUserEdit();
    try {
        // Built from the appearance as it is now, not as it was before the dialog, so settings
        // changed during the wait survive.
        self->appearance = chartTimeAppearanceWith(self->appearance,
                                                   {{NativeChartSetting::timezone, Json(chosen->toStdString())}});
    } catch (const ChartError& error) {
        self->showStatus(error.message());
        co_return;
    }
    ++self->paintRevision;
    self->rebuild();
    self->persistDocument();
}

// The mode and orientation live in two places, the saved appearance and the view, and this keeps
// both in step. The appearance goes first: if it refuses the mode, the view is not touched and
// nothing is saved.
void NativeChartCandidateState::changePriceScale(const QString& mode, std::optional<bool> inverted)
{
    // Without an explicit orientation, the view's current one is written to the appearance, so
    // changing the mode never flips the chart.
    const bool flipped = inverted.value_or(view->inverted());
    try {
        appearance = chartTimeAppearanceWith(appearance, {{NativeChartSetting::priceScaleMode, Json(mode.toStdString())},
                                                          {NativeChartSetting::invertScale, Json(flipped)}});
    } catch (const ChartError& error) {
        showStatus(error.message());
        return;
    }
    ++paintRevision;
    rebuild();
    try {
        view->setScaleMode(mode);
        if (inverted) {
            view->setInverted(*inverted);
        }
    } catch (const ChartError& error) {
        showStatus(error.message());
    }
    // The save marks the layout as edited by itself.
    persistDocument();
}

// The label names what a tap will switch to, not the current mode, so it must agree with
// toggleLogScale.
QString NativeChartCandidateState::logScaleTileLabel() const
{
    return view->scaleMode() == u"log" ? QStringLiteral("Regular price scale")
                                       : QStringLiteral("Logarithmic price scale");
}

void NativeChartCandidateState::toggleLogScale()
{
    // Every mode but log goes to log. From percentage, two taps therefore end on regular, not back
    // on percentage.
    changePriceScale(view->scaleMode() == u"log" ? QStringLiteral("regular") : QStringLiteral("log"));
}

void NativeChartCandidateState::zoomChart(double factor)
{
    // Zero, negative, infinite and NaN factors are ignored without a message.
    if (!std::isfinite(factor) || factor <= 0) {
        return;
    }
    // Anchored at the middle of the plot, since a button press has no pointer position in it.
    // Unlike wheel zooming, the new range is reported at once.
    view->zoomTime(_configuration.bars().size(), factor, 0.5);
    reportVisibleRange();
}

void NativeChartCandidateState::autoPriceScale()
{
    view->resetPrice();
}

// The setting decides together with whether the pointer is over the chart, so the answer can
// change without any edit.
bool NativeChartCandidateState::navigationButtonsShown() const
{
    return workspace::nativeChartControlsVisible(appearance.text(NativeChartSetting::navigationButtonsVisibility),
                                                 hovered);
}

QString NativeChartCandidateState::chartTimezoneLabel() const
{
    try {
        const NativeChartTimeZone zone
            = workspace::nativeChartResolveTimeZone(appearance.text(NativeChartSetting::timezone));
        // The offset is worked out for the present moment, so in a zone with daylight saving the
        // label changes with the season. The clock gives milliseconds and the zone takes
        // microseconds.
        return zone.offsetLabel(now->now().toMSecsSinceEpoch() * 1000);
    } catch (const ChartError&) {
        // A stored zone this system does not know reads as its setting.
        return appearance.text(NativeChartSetting::timezone);
    }
}

QString NativeChartCandidateState::timeFormatLabel() const
{
    // Reads as "24h" or "12h".
    return appearance.text(NativeChartSetting::timeHours) + u'h';
}

} // namespace velk::ui
