/*
 * The wrapper's mere presence among a widget's ancestors is the density mark, so no flag is stored
 * or passed down.
 */
#include "workspace/ui/bots/bot_power_switch.h"

#include "workspace/ui/view/scope.h"

#include <QHBoxLayout>

namespace velk::ui {

BotPowerSwitchDensity::BotPowerSwitchDensity(QWidget* child, QWidget* parent) : QWidget(parent), _child(child)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (_child) {
        layout->addWidget(_child);
        _child->show();
    }
}

QWidget* BotPowerSwitchDensity::takeChild()
{
    QWidget* child = _child;
    // A second call therefore returns null.
    _child = nullptr;
    if (child) {
        layout()->removeWidget(child);
        child->hide();
        // Ends Qt's parent ownership: the wrapper's destructor no longer deletes the child, so the
        // caller must reparent or delete it.
        child->setParent(nullptr);
    }
    return child;
}

bool BotPowerSwitchDensity::slim(const QWidget* place) { return ancestorOf<BotPowerSwitchDensity>(place) != nullptr; }

} // namespace velk::ui

#include "moc_bot_power_switch.cpp"
