#pragma once

// The desktop terminal's split, left to right: the canvas chart's drawing
// rail, the chart with the position blotter under it, and the order-ticket
// column with the docked trade dock. The chart, the rail and the dock are
// made by the terminal page and only placed here. Parts that the full chart
// or the trade control hide stay made, so the dock and the blotter keep their
// state while hidden.

#include "workspace/core/models/json.h"
#include "workspace/core/models/models.h"
#include "workspace/ui/components/support/component_support.h"

#include <QPointer>

#include <functional>

class QLabel;
class QVBoxLayout;

namespace velk::ui::chart_terminal {

class DesktopPositionBlotter;

struct DesktopTerminalInputs {
    // The page's chart column.
    QPointer<QWidget> chart;
    // The canvas chart's drawing rail; shown only with the canvas chart.
    QPointer<QWidget> rail;
    // The trade dock, built docked.
    QPointer<QWidget> dock;
    // The trade control: the order column shows.
    bool tradeControls = true;
    bool fullChart = false;
    bool sample = false;
    bool canvasChart = false;
    bool nativeChart = false;
    models::JsonList positions;
    models::JsonList tradeHistory;
    std::function<void(const Json& position, const QString& action)> positionAction;
};

class DesktopTerminal final : public ThemedWidget {
    Q_OBJECT
public:
    static constexpr int railWidth = 44;
    static constexpr int wideColumn = 296;
    static constexpr int narrowColumn = 264;
    // A window at least this wide gets the wide order column.
    static constexpr int wideScreen = 1150;

    explicit DesktopTerminal(DesktopTerminalInputs inputs, QWidget* parent = nullptr);

    void setInputs(DesktopTerminalInputs inputs);

    DesktopPositionBlotter* blotter() const { return _blotter; }
    QWidget* railColumn() const { return _railColumn; }
    QWidget* orderColumn() const { return _orderColumn; }

protected:
    void applyTheme() override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void present();
    // Puts `widget` into `layout` (at `index`) in place of `placed`.
    static void placeInput(QVBoxLayout* layout, int index, QPointer<QWidget>& placed, QWidget* widget, int stretch);

    DesktopTerminalInputs _inputs;
    QPointer<QWidget> _watchedWindow;
    QWidget* _railColumn = nullptr;
    QVBoxLayout* _railLayout = nullptr;
    QVBoxLayout* _centreLayout = nullptr;
    QWidget* _orderColumn = nullptr;
    QVBoxLayout* _orderLayout = nullptr;
    QLabel* _caption = nullptr;
    DesktopPositionBlotter* _blotter = nullptr;
    QPointer<QWidget> _placedChart;
    QPointer<QWidget> _placedRail;
    QPointer<QWidget> _placedDock;
};

} // namespace velk::ui::chart_terminal
