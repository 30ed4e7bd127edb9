#pragma once

// How the chart's drawing operations open the drawing settings and the
// drawing menu. Both are awaited; the chart checks after the wait whether the
// answer still applies. The chart area hands the state the panel form over
// itself; tests answer through their own.

#include "workspace/core/native_chart/drawings/drawings.h"
#include "workspace/ui/view/popup_menu.h"

#include <QCoroTask>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace velk::ui {

class NativeDrawingDialogs {
public:
    virtual ~NativeDrawingDialogs() = default;

    // The drawing settings of `drawing`: the applied drawing, or null when
    // dismissed.
    virtual QCoro::Task<workspace::NativeDrawingRef>
    editDrawing(workspace::NativeDrawingRef drawing, std::optional<double> barIntervalSeconds,
                std::function<double(double)> barIndexAtTime) = 0;
    // A menu at a global position: the chosen item's value, or none.
    virtual QCoro::Task<std::optional<QString>> chooseFromMenu(QPoint globalPosition, QList<PopupMenuItem> items) = 0;
};

// The program's form: the settings in the workspace's adaptive panel and the
// shared pop-up menu, both over the window of `context`. While the context is
// gone every answer is none.
class NativeDrawingPanelDialogs final : public NativeDrawingDialogs {
public:
    explicit NativeDrawingPanelDialogs(QWidget* context);

    QCoro::Task<workspace::NativeDrawingRef> editDrawing(workspace::NativeDrawingRef drawing,
                                                         std::optional<double> barIntervalSeconds,
                                                         std::function<double(double)> barIndexAtTime) override;
    QCoro::Task<std::optional<QString>> chooseFromMenu(QPoint globalPosition, QList<PopupMenuItem> items) override;

private:
    QPointer<QWidget> _context;
};

} // namespace velk::ui
