#pragma once

// The on/off switch through which the power pills start and stop a bot, and
// its surroundings. The switch only draws the state it is given and reports a
// press; the caller decides what the state is and what a press does. A switch
// draws its dense form (128 by 30, a 22 px knob) inside a
// BotPowerSwitchDensity, the regular one (134 by 46, a 36 px knob) elsewhere.

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>

class QVariantAnimation;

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

// For assistive technology one checkable button: checked while on, enabled
// only with an action, named by its label and described by its caption; a
// busy switch announces its name again on every change. Space and Enter press
// it when it has focus.
class BotPowerSwitch final : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int animationMs = 320;

    BotPowerSwitch(bool on, bool busy, const QString& label, const QString& caption,
                   std::function<void()> action = {}, QWidget* parent = nullptr);
    ~BotPowerSwitch() override;

    // The caller's rebuild: a change of on, busy or colour moves there over
    // 320 ms (at once under reduced motion).
    void setState(bool on, bool busy, const QString& label, const QString& caption, std::function<void()> action);

    bool on() const { return _on; }
    bool busy() const { return _busy; }
    QString label() const { return _label; }
    QString caption() const { return _caption; }
    bool hasAction() const { return bool(_action); }
    bool dense() const;
    // The colour the switch moves to: amber while busy, green on, blue off.
    QColor toneColor() const;
    // The colour of the label: the tone, mixed 55 % toward white on a dark theme.
    QColor labelColor() const;
    // Where the knob is drawn now: 0 at the left end, 1 at the right.
    qreal knobPosition() const { return _knob; }
    QRect knobRect() const;
    bool animating() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void nextCheckState() override {}
    bool event(QEvent* event) override;

private:
    void moveTo(bool animate);
    void press();
    bool reducedMotion() const;

    bool _on;
    bool _busy;
    QString _label;
    QString _caption;
    std::function<void()> _action;
    bool _dense = false;
    qreal _knob = 0;
    qreal _knobFrom = 0;
    QColor _colour;
    QColor _colourFrom;
    qreal _spin = 0;
    QVariantAnimation* _motion;
    QVariantAnimation* _spinner;
};

} // namespace velk::ui
