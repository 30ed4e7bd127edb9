#pragma once

// How the chart's commands ask the member: the time jump, the zone picker,
// the removal question, the object list, the compact drawing sheet and the
// price-scale menu. Every one is awaited and none runs a nested event loop.
// The program opens them over the chart's window; tests answer them through
// a presenter of their own.

#include "workspace/core/native_chart/series/chart_time.h"
#include "workspace/ui/chart_panels/drawing_tools/native_mobile_drawing_sheet.h"

#include <QCoroTask>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace velk::ui {

// One row of "Chart objects".
struct NativeChartObjectRow {
    QString id;
    QString title;
    QString status;
    bool visible = true;
    bool locked = false;
    friend bool operator==(const NativeChartObjectRow&, const NativeChartObjectRow&) = default;
};

// What the object list reads and does while it stays open.
struct NativeChartObjectsInputs {
    // The rows as they are now; read again after every toggle.
    std::function<QList<NativeChartObjectRow>()> rows;
    std::function<void(const QString& id)> toggleVisible;
    std::function<void(const QString& id)> toggleLocked;
};

// One entry of a chart menu; an entry with `divider` set is a separator.
struct NativeChartMenuItem {
    QString value;
    QString text;
    bool checkable = false;
    bool checked = false;
    bool divider = false;
};

class NativeChartCommandPresenter {
public:
    virtual ~NativeChartCommandPresenter() = default;

    // "Go to date and time" in `zone`, starting at `initialMicros`: the chosen
    // instant in seconds since the epoch, or none.
    virtual QCoro::Task<std::optional<double>> pickChartTime(workspace::NativeChartTimeZone zone,
                                                             qint64 initialMicros) = 0;
    // The zone picker over the current setting: the chosen setting, or none.
    virtual QCoro::Task<std::optional<QString>> pickTimezone(QString setting) = 0;
    // "Remove drawings?": true only for "Remove drawings".
    virtual QCoro::Task<bool> confirmRemoveDrawings() = 0;
    // "Chart objects": the id of the tapped row, or none when closed.
    virtual QCoro::Task<std::optional<QString>> showObjects(NativeChartObjectsInputs inputs) = 0;
    // The compact drawing sheet: the picked tool id, or none.
    virtual QCoro::Task<std::optional<QString>> showDrawingSheet(NativeMobileDrawingSheetInputs inputs) = 0;
    // A menu at a global position: the chosen item's value, or none when dismissed.
    virtual QCoro::Task<std::optional<QString>> chooseFromMenu(QPoint globalPosition,
                                                               QList<NativeChartMenuItem> items) = 0;
};

// The program's presenter: panels, dialogs and menus over the window of
// `context` (the chart's view). While the view is gone every question
// answers none at once.
class NativeChartCommandPanelPresenter final : public NativeChartCommandPresenter {
public:
    explicit NativeChartCommandPanelPresenter(QWidget* context);

    QCoro::Task<std::optional<double>> pickChartTime(workspace::NativeChartTimeZone zone,
                                                     qint64 initialMicros) override;
    QCoro::Task<std::optional<QString>> pickTimezone(QString setting) override;
    QCoro::Task<bool> confirmRemoveDrawings() override;
    QCoro::Task<std::optional<QString>> showObjects(NativeChartObjectsInputs inputs) override;
    QCoro::Task<std::optional<QString>> showDrawingSheet(NativeMobileDrawingSheetInputs inputs) override;
    QCoro::Task<std::optional<QString>> chooseFromMenu(QPoint globalPosition,
                                                       QList<NativeChartMenuItem> items) override;

private:
    QPointer<QWidget> _context;
};

} // namespace velk::ui
