#pragma once

// Where the screen places the order-flow panels: the depth ladder, the side
// panel, the phone tabs and their bodies, the "Strong levels" button and the
// settings sheet. Each takes the main controller and the screen's callbacks.

#include <QList>
#include <QString>

#include <functional>

class QWidget;

namespace velk::order_flow {

class OrderFlowController;

// The phone layout's tab captions: "Chart", "Hunt" (with the hunt view),
// "Levels", "Trades", "Depth", "Profile", "Tape".
QList<QString> flowMobileTabs(bool hunt);

QWidget* flowTabs(const QList<QString>& tabs, int selected, std::function<void(int)> onChanged, QWidget* parent);
QWidget* flowDepthLadder(OrderFlowController* controller, QWidget* parent);
// `tab` reads the screen's side-panel tab; `onTab` stores a tapped one.
QWidget* flowSidePanel(OrderFlowController* controller, std::function<int()> tab, std::function<void(int)> onTab,
                       QWidget* parent);
// The body of a phone tab other than "Chart".
QWidget* flowPhonePanel(const QString& caption, OrderFlowController* controller, QWidget* parent);
// None while there is no such button.
QWidget* flowLevelsButton(OrderFlowController* controller, QWidget* parent);
void openFlowSettingsSheet(QWidget* context, OrderFlowController* controller);

} // namespace velk::order_flow
