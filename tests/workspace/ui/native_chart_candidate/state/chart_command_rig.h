/*
 * Turns each chart question into a promise that the test completes by hand. An overridden method
 * records what it was asked, opens a fresh promise in the matching slot and suspends on its
 * future; answer() later takes that promise out, stores the result and finishes it, which lets the
 * waiting coroutine go on. The test therefore has to trigger the question first and answer it
 * second. The small widget at the end feeds wheel events straight into a chart state.
 */
#pragma once

// A command presenter whose questions wait until the test answers them, and
// a widget that hands its wheel events to a chart state as the chart area does.

#include "workspace/ui/native_chart_candidate/dialogs/native_chart_command_presenter.h"
#include "workspace/ui/native_chart_candidate/state/native_chart_candidate_state.h"

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QWheelEvent>
#include <QWidget>

#include <memory>

namespace velk::testing {

class ChartCommandTestPresenter final : public ui::NativeChartCommandPresenter {
public:
    template <typename T>
    using Answer = std::shared_ptr<QPromise<T>>;

    int timeJumps = 0;
    std::optional<QString> timeJumpZone;
    qint64 timeJumpInitial = 0;
    Answer<std::optional<double>> time;
    std::optional<QString> zoneShown;
    Answer<std::optional<QString>> zone;
    int removals = 0;
    Answer<bool> remove;
    std::optional<ui::NativeChartObjectsInputs> objectsShown;
    Answer<std::optional<QString>> objects;
    std::optional<ui::NativeMobileDrawingSheetInputs> sheetShown;
    Answer<std::optional<QString>> sheet;
    QList<ui::NativeChartMenuItem> menuShown;
    Answer<std::optional<QString>> menu;

    template <typename T>
    static void answer(Answer<T>& pending, T value)
    {
        // The slot is emptied before the result is delivered, so a question that is asked again as
        // a consequence keeps its own new promise. Answering a slot with nothing open does
        // nothing.
        if (Answer<T> promise = std::exchange(pending, nullptr)) {
            promise->addResult(std::move(value));
            promise->finish();
        }
    }

    // The arguments are recorded before the coroutine suspends, so a test can check them while the
    // question is still unanswered.
    QCoro::Task<std::optional<double>> pickChartTime(workspace::NativeChartTimeZone shownZone,
                                                     qint64 initialMicros) override
    {
        ++timeJumps;
        timeJumpZone = shownZone.id();
        timeJumpInitial = initialMicros;
        co_return co_await open(time);
    }
    QCoro::Task<std::optional<QString>> pickTimezone(QString setting) override
    {
        zoneShown = setting;
        co_return co_await open(zone);
    }
    QCoro::Task<bool> confirmRemoveDrawings() override
    {
        ++removals;
        co_return co_await open(remove);
    }
    QCoro::Task<std::optional<QString>> showObjects(ui::NativeChartObjectsInputs inputs) override
    {
        objectsShown = std::move(inputs);
        co_return co_await open(objects);
    }
    QCoro::Task<std::optional<QString>> showDrawingSheet(ui::NativeMobileDrawingSheetInputs inputs) override
    {
        sheetShown = std::move(inputs);
        co_return co_await open(sheet);
    }
    QCoro::Task<std::optional<QString>> chooseFromMenu(QPoint, QList<ui::NativeChartMenuItem> items) override
    {
        menuShown = std::move(items);
        co_return co_await open(menu);
    }

private:
    template <typename T>
    static QFuture<T> open(Answer<T>& slot)
    {
        // A second question on the same slot replaces the promise, and from then on answer()
        // reaches only the newer one.
        slot = std::make_shared<QPromise<T>>();
        slot->start();
        return slot->future();
    }
};

// The chart area's wheel handling: every wheel event goes to the state.
class ChartWheelArea final : public QWidget {
public:
    ChartWheelArea(ui::NativeChartCandidateState* state, QWidget* parent)
        : QWidget(parent)
        , _state(state)
    {
    }

protected:
    void wheelEvent(QWheelEvent* event) override { _state->scrollChart(event); }

private:
    // Not owned; the state has to outlive the wheel events sent to this widget.
    ui::NativeChartCandidateState* _state;
};

} // namespace velk::testing
