#pragma once

// The bot power switch's surroundings. A switch draws its dense form (128 by
// 30, a 22 px knob) inside a BotPowerSwitchDensity, the regular one elsewhere.

#include <QWidget>

namespace velk::ui {

// Wraps one child and marks the region below it as dense; draws nothing and
// adds no margins. Its own changes never rebuild the switches below: a switch
// reads the mark when it is built.
class BotPowerSwitchDensity final : public QWidget {
    Q_OBJECT
public:
    explicit BotPowerSwitchDensity(QWidget* child, QWidget* parent = nullptr);

    QWidget* child() const { return _child; }
    // Gives the child back to the caller (parentless, hidden) and forgets it.
    QWidget* takeChild();

    // Whether a density mark lies at `place` or above it.
    static bool slim(const QWidget* place);

private:
    QWidget* _child;
};

} // namespace velk::ui
