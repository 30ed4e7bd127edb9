/*
 * Arranges the page's widgets in three columns and keeps them in step with each new set of inputs.
 * The columns, the caption and the blotter are built once. After that, setInputs swaps the page's
 * widgets through placeInput, passes the blotter its share and ends in present, which settles
 * widths and visibility. The order column depends on the window's width, so present also runs on
 * show and when the window is resized.
 */
#include "workspace/ui/desktop_terminal/desktop_terminal.h"

#include "workspace/ui/desktop_terminal/desktop_position_blotter.h"
#include "workspace/ui/desktop_terminal/window_watch.h"
#include "workspace/ui/theme/focus_mark.h"
#include "workspace/ui/theme/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace velk::ui::chart_terminal {

namespace {

// A column of the split with a divider line along one side.
class SplitColumn final : public QWidget {
public:
    SplitColumn(const QString& key, bool lineOnRight, QWidget* parent) : QWidget(parent), _lineOnRight(lineOnRight)
    {
        setObjectName(key);
    }

protected:
    // The line takes the outermost pixel column, x = 43 for a rail 44 wide. The column's layout
    // keeps a 1 px margin on that side, or its children would cover the line.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRectF(_lineOnRight ? width() - 1 : 0, 0, 1, height()), themeOf(this).hairline());
    }

private:
    bool _lineOnRight;
};

// Filled by position, so the order must match the struct's fields. The third and fourth are both
// bool and would still compile if swapped; nativeChart decides whether the blotter starts
// collapsed.
DesktopPositionBlotterInputs splitBlotterInputs(const DesktopTerminalInputs& inputs)
{
    return DesktopPositionBlotterInputs{inputs.positions, inputs.tradeHistory, inputs.sample, inputs.nativeChart,
                                        inputs.positionAction};
}

} // namespace

DesktopTerminal::DesktopTerminal(DesktopTerminalInputs inputs, QWidget* parent)
    : ThemedWidget(parent), _inputs(std::move(inputs))
{
    setObjectName(QStringLiteral("desktop-terminal"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    _railColumn = new SplitColumn(QStringLiteral("desktop-drawing-rail"), true, this);
    _railColumn->setFixedWidth(railWidth);
    _railLayout = new QVBoxLayout(_railColumn);
    _railLayout->setContentsMargins(0, 0, 1, 0);
    _railLayout->setSpacing(0);
    row->addWidget(_railColumn);

    auto* centre = new QWidget(this);
    centre->setObjectName(QStringLiteral("desktop-terminal-centre"));
    _centreLayout = new QVBoxLayout(centre);
    _centreLayout->setContentsMargins(0, 0, 0, 0);
    _centreLayout->setSpacing(0);
    _blotter = new DesktopPositionBlotter(splitBlotterInputs(_inputs), centre);
    _centreLayout->addWidget(_blotter);
    row->addWidget(centre, 1);

    _orderColumn = new SplitColumn(QStringLiteral("desktop-order-dock"), false, this);
    _orderLayout = new QVBoxLayout(_orderColumn);
    _orderLayout->setContentsMargins(1, 0, 0, 0);
    _orderLayout->setSpacing(0);
    _caption = new QLabel(QStringLiteral("ORDER TICKET"), _orderColumn);
    _caption->setObjectName(QStringLiteral("desktop-order-caption"));
    _caption->setContentsMargins(12, 10, 12, 8);
    _orderLayout->addWidget(_caption);
    _orderLayout->addWidget(makeDivider(_orderColumn));
    row->addWidget(_orderColumn);

    // Needs the three layouts and the blotter, so it runs only after they are built.
    setInputs(_inputs);
    applyTheme();
}

void DesktopTerminal::setInputs(DesktopTerminalInputs inputs)
{
    _inputs = std::move(inputs);
    placeInput(_railLayout, 0, _placedRail, _inputs.rail, 1);
    placeInput(_centreLayout, 0, _placedChart, _inputs.chart, 1);
    // Index 2 puts the dock below the caption and its divider.
    placeInput(_orderLayout, 2, _placedDock, _inputs.dock, 1);
    _blotter->setInputs(splitBlotterInputs(_inputs));
    // Tab reads the split as it is laid out: the rail, then the chart over
    // its blotter, then the order column, whichever was built last.
    QWidget* centre = _blotter->parentWidget();
    setTabParts(this, {_railColumn, centre, _orderColumn});
    setTabParts(centre, {_placedChart.data(), _blotter});
    present();
}

// A widget already in the layout stays where it is, and a null one just empties the slot. The
// QPointer turns null when its widget is deleted, so a dead one is not touched. A replaced widget
// that has since moved to another layout is neither removed nor hidden here.
void DesktopTerminal::placeInput(QVBoxLayout* layout, int index, QPointer<QWidget>& placed, QWidget* widget,
                                 int stretch)
{
    if (placed && placed != widget && layout->indexOf(placed.data()) >= 0) {
        // The page owns what it hands in; a replaced part only leaves the split.
        layout->removeWidget(placed);
        placed->hide();
    }
    placed = widget;
    if (widget && layout->indexOf(widget) < 0) {
        // New, or back from another placement.
        layout->insertWidget(std::min(index, layout->count()), widget, stretch);
        widget->show();
    }
}

void DesktopTerminal::present()
{
    // Measured on the whole window, not on this widget: a window 1150 wide gives a column of 296,
    // one of 1149 gives 264.
    const int screenWidth = window()->width();
    _orderColumn->setFixedWidth(screenWidth >= wideScreen ? wideColumn : narrowColumn);
    _orderColumn->setVisible(_inputs.tradeControls && !_inputs.fullChart);
    _railColumn->setVisible(_inputs.canvasChart);
    _blotter->setVisible(!_inputs.fullChart);
}

void DesktopTerminal::applyTheme()
{
    if (!_caption) {
        return;
    }
    const VelkTheme& theme = themeOf(this);
    _caption->setFont(velkFont(theme, 11, 700, 0.8));
    setTextColour(_caption, theme.muted());
}

// The window may have changed since construction, when present first measured it, so the width is
// settled again here.
void DesktopTerminal::showEvent(QShowEvent* event)
{
    ThemedWidget::showEvent(event);
    // The order column's width follows the window's.
    followWindow(this, _watchedWindow);
    present();
}

void DesktopTerminal::resizeEvent(QResizeEvent* event)
{
    ThemedWidget::resizeEvent(event);
    // Inside another window the event filter does this work; only a terminal that is its own
    // window handles it here.
    if (window() == this) {
        present();
    }
}

bool DesktopTerminal::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _watchedWindow && event->type() == QEvent::Resize) {
        present();
    }
    return ThemedWidget::eventFilter(watched, event);
}

} // namespace velk::ui::chart_terminal

#include "moc_desktop_terminal.cpp"
