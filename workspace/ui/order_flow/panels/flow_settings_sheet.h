#pragma once

// The workspace settings sheet of the order-flow screen: every display and
// stream setting of the main pane in one scrolling bottom sheet with a drag
// handle, at most 85 % of the window high. It keeps nothing of its own: each
// edit stores the value, tells the controller (asking for a new view only for
// what the service computes) and fills the sheet again from the settings.

#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

class QWidget;

namespace velk::ui {
class VelkBottomSheet;
}

namespace velk::order_flow {

class OrderFlowController;

// The buy/sell palettes the sheet offers, (buy, sell) in ARGB.
inline constexpr QPair<qint64, qint64> flowPalettes[] = {
    {0xFF26B9A4, 0xFFEE7286}, {0xFF75B6EE, 0xFFEBA45B}, {0xFF0C7A67, 0xFFB84762}};

// The entries of a choice with `current` first when it is none of `offered`.
QList<QPair<QVariant, QString>> flowChoiceEntries(const QList<QPair<QVariant, QString>>& offered,
                                                  const QVariant& current, const QString& currentLabel);
// Where a slider stands for a stored value: clamped into its range.
double flowSliderPosition(double value, double minimum, double maximum);
// "Heat intensity · 1.0".
QString flowSliderTitle(const QString& title, double value);

// Builds the sheet's content for the controller's settings now.
QWidget* buildFlowSettings(ui::VelkBottomSheet* sheet, OrderFlowController* controller);
// Opens the sheet over the window of `context`.
ui::VelkBottomSheet* openFlowSettingsSheet(QWidget* context, OrderFlowController* controller);
QCoro::Task<> showFlowSettingsSheet(QWidget* context, OrderFlowController* controller);

} // namespace velk::order_flow
