#pragma once

// The help sheet of the order-flow screen: a bottom sheet whose column, at
// most 640 px wide, tells how to read the chart, gives the history line when
// the service names one and ends with "Back to the chart".

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace velk::ui {
class VelkBottomSheet;
}

namespace velk::order_flow {

class FlowSettings;

// The sheet's content; `onBack` closes the sheet.
QWidget* flowHelpContent(const FlowSettings& settings, const std::optional<QString>& historyLine,
                         std::function<void()> onBack, QWidget* parent = nullptr);

// Opens the sheet over the window of `context`, at most 88 % of its height.
ui::VelkBottomSheet* openFlowHelpSheet(QWidget* context, const FlowSettings& settings,
                                       const std::optional<QString>& historyLine);

} // namespace velk::order_flow
