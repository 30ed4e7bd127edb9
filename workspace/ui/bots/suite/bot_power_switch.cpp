/*
 * Draws a pill-shaped switch whose knob and colour slide between states, and passes a press on to
 * a callback. setState stores what the caller decided and lets moveTo either jump to the new look
 * or start the move; each tick updates the knob and the colour, which paintEvent then reads. A
 * second, endless animation turns the arc shown while busy. A press does not change the state by
 * itself: the caller has to answer with another setState. A density wrapper above the switch picks
 * its size, which is settled again when the parent changes.
 */
#include "workspace/ui/bots/suite/bot_power_switch.h"

#include "workspace/ui/theme/platform_settings.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/scope.h"

#include <QAccessible>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <cmath>

namespace velk::ui {

namespace {

// Straight blend of all four channels, alpha included: t = 0 gives from, t = 1 gives to, and a
// channel at 0.2 mixed 0.55 toward 1.0 becomes 0.64.
QColor powerSwitchMix(const QColor& from, const QColor& to, qreal t)
{
    return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * t,
                            from.greenF() + (to.greenF() - from.greenF()) * t,
                            from.blueF() + (to.blueF() - from.blueF()) * t,
                            from.alphaF() + (to.alphaF() - from.alphaF()) * t);
}

// The power mark: a ring open at the top and a stroke down into it.
void powerSwitchGlyph(QPainter& painter, const QRectF& box, const QColor& colour)
{
    const qreal pen = qMax<qreal>(1.6, box.width() * 0.12);
    painter.setPen(QPen(colour, pen, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    const QRectF ring = box.adjusted(pen, pen * 1.4, -pen, -pen * 0.6);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
    // Starting at 130 degrees and running 280 leaves an 80 degree gap centred on the top.
    painter.drawArc(ring, (90 + 40) * 16, (360 - 80) * 16);
    painter.drawLine(QPointF(box.center().x(), box.top() + pen * 0.5), QPointF(box.center().x(), box.center().y()));
}

} // namespace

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

// The pointer is cleared first, so a second call returns null. With its parent gone the child is
// no longer deleted with this wrapper; the caller has to own it.
QWidget* BotPowerSwitchDensity::takeChild()
{
    QWidget* child = _child;
    _child = nullptr;
    if (child) {
        layout()->removeWidget(child);
        child->hide();
        child->setParent(nullptr);
    }
    return child;
}

bool BotPowerSwitchDensity::slim(const QWidget* place) { return ancestorOf<BotPowerSwitchDensity>(place) != nullptr; }

BotPowerSwitch::BotPowerSwitch(bool on, bool busy, const QString& label, const QString& caption,
                               std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), _on(on), _busy(busy), _label(label), _caption(caption), _action(std::move(action)),
      _motion(new QVariantAnimation(this)), _spinner(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("bot-power-switch"));
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // Must come before setFixedSize, because sizeHint depends on it.
    _dense = BotPowerSwitchDensity::slim(this);
    setFixedSize(sizeHint());
    _motion->setDuration(animationMs);
    _motion->setEasingCurve(QEasingCurve::OutCubic);
    _motion->setStartValue(0.0);
    _motion->setEndValue(1.0);
    // The value is the eased progress from 0 to 1, not the position. Target and tone are read on
    // every tick, so a theme change during a move still ends on the current tone.
    connect(_motion, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const qreal t = value.toReal();
        const qreal target = _on ? 1.0 : 0.0;
        _knob = _knobFrom + (target - _knobFrom) * t;
        _colour = powerSwitchMix(_colourFrom, toneColor(), t);
        update();
    });
    _spinner->setDuration(900);
    _spinner->setStartValue(0.0);
    _spinner->setEndValue(360.0);
    _spinner->setLoopCount(-1);
    connect(_spinner, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _spin = value.toReal();
        update();
    });
    connect(this, &QAbstractButton::clicked, this, &BotPowerSwitch::press);
    _knob = _on ? 1.0 : 0.0;
    _colour = toneColor();
    setState(on, busy, label, caption, _action);
}

BotPowerSwitch::~BotPowerSwitch() = default;

void BotPowerSwitch::setState(bool on, bool busy, const QString& label, const QString& caption,
                              std::function<void()> action)
{
    // Compared before the fields are overwritten; a new label, caption or action alone does not
    // count as a move.
    const bool moved = on != _on || busy != _busy;
    _on = on;
    _busy = busy;
    _label = label;
    _caption = caption;
    _action = std::move(action);
    setChecked(on);
    // Only a missing action disables the switch; a busy one with an action still takes presses.
    setEnabled(bool(_action));
    setText(label);
    setAccessibleName(label);
    setAccessibleDescription(caption);
    setToolTip(caption);
    if (_busy) {
        if (_spinner->state() != QAbstractAnimation::Running)
            _spinner->start();
        // A busy switch is a live region: its name is read again as it changes.
        QAccessibleEvent changed(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&changed);
    } else {
        _spinner->stop();
    }
    moveTo(moved);
    update();
}

bool BotPowerSwitch::dense() const { return _dense; }

QColor BotPowerSwitch::toneColor() const
{
    const QColor base = _busy ? accent::orange : _on ? accent::green : accent::blue;
    return velkTone(this, base);
}

QColor BotPowerSwitch::labelColor() const
{
    const QColor tone = _colour.isValid() ? _colour : toneColor();
    return themeOf(this).dark ? powerSwitchMix(tone, Qt::white, 0.55) : tone;
}

QSize BotPowerSwitch::sizeHint() const { return _dense ? QSize(128, 30) : QSize(134, 46); }

// The knob is inset equally at the top, bottom and both ends. Regular form: pad (46 - 36) / 2 = 5
// and travel 134 - 10 - 36 = 88, so its left edge runs from 5 to 93; dense, from 4 to 102.
QRect BotPowerSwitch::knobRect() const
{
    const int knob = _dense ? 22 : 36;
    const int pad = (height() - knob) / 2;
    const int travel = width() - 2 * pad - knob;
    return QRect(pad + int(std::lround(_knob * travel)), pad, knob, knob);
}

bool BotPowerSwitch::animating() const { return _motion->state() == QAbstractAnimation::Running; }

bool BotPowerSwitch::reducedMotion() const
{
    const PlatformSettings* settings = PlatformSettings::of(this);
    return settings && settings->reducedMotion();
}

// At rest and without a change the look is set at once. A call that comes during a move restarts
// it from the knob's present place and colour over the full duration, even when nothing changed.
void BotPowerSwitch::moveTo(bool animate)
{
    const qreal target = _on ? 1.0 : 0.0;
    const QColor tone = toneColor();
    if (!animate && !animating()) {
        _knob = target;
        _colour = tone;
        return;
    }
    _motion->stop();
    // A hidden switch jumps too, so it does not appear halfway through a move.
    if (reducedMotion() || !isVisible()) {
        _knob = target;
        _colour = tone;
        return;
    }
    _knobFrom = _knob;
    _colourFrom = _colour;
    _motion->start();
}

void BotPowerSwitch::press()
{
    if (!_action)
        return;
    // The action may rebuild or remove this switch.
    const std::function<void()> action = _action;
    action();
}

bool BotPowerSwitch::event(QEvent* event)
{
    if (event->type() == QEvent::ParentChange) {
        _dense = BotPowerSwitchDensity::slim(this);
        setFixedSize(sizeHint());
    } else if (event->type() == QEvent::PaletteChange) {
        if (!animating())
            _colour = toneColor();
    }
    return QAbstractButton::event(event);
}

void BotPowerSwitch::keyPressEvent(QKeyEvent* event)
{
    // The base class already presses on Space; Return and keypad Enter are added here. Nothing
    // after click() may touch the switch, since the action can remove it.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && isEnabled()) {
        click();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void BotPowerSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tone = _colour.isValid() ? _colour : toneColor();
    const qreal opacity = isEnabled() ? 1.0 : 0.55;
    painter.setOpacity(opacity);
    // The bottom keeps 2 px free so that the shadow, shifted down by 1.5, still fits inside the
    // widget.
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -2);
    const qreal radius = track.height() / 2;

    QColor shadow = tone;
    shadow.setAlphaF(0.16);
    painter.setPen(Qt::NoPen);
    painter.setBrush(shadow);
    painter.drawRoundedRect(track.translated(0, 1.5), radius, radius);

    QLinearGradient fill(track.topLeft(), track.bottomRight());
    QColor soft = tone;
    soft.setAlphaF(0.12);
    QColor deeper = tone;
    deeper.setAlphaF(0.26);
    fill.setColorAt(0, soft);
    fill.setColorAt(1, deeper);
    painter.setBrush(fill);
    QColor border = tone;
    border.setAlphaF(0.7);
    painter.setPen(QPen(border, 1));
    painter.drawRoundedRect(track, radius, radius);

    const QRect knob = knobRect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(tone);
    painter.drawEllipse(knob);
    const int glyph = _dense ? 13 : 19;
    const QRectF mark(knob.center().x() - glyph / 2.0 + 0.5, knob.center().y() - glyph / 2.0 + 0.5, glyph, glyph);
    if (_busy) {
        painter.setPen(QPen(Qt::white, _dense ? 2 : 2.4, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
        // Negative angles turn clockwise; the 90 degrees left open make the turning visible.
        painter.drawArc(mark.adjusted(1, 1, -1, -1), int(-_spin * 16), 270 * 16);
    } else {
        powerSwitchGlyph(painter, mark, Qt::white);
    }

    // The label fills the side the knob leaves free, on one line.
    const int gap = _dense ? 6 : 10;
    // The label changes sides when the knob passes the middle. At rest in the regular form it gets
    // 74 px from x = 14 when on, and 70 px from x = 50 when off.
    const bool knobRight = _knob >= 0.5;
    QRect text = knobRight ? QRect(gap + 4, 0, knob.left() - gap - 4 - gap / 2, height())
                           : QRect(knob.right() + gap, 0, width() - knob.right() - gap - gap - 4, height());
    QFont font = themeOf(this).font;
    font.setPixelSize(12);
    font.setBold(true);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const int wide = metrics.horizontalAdvance(_label);
    if (wide <= text.width() || text.width() <= 0) {
        painter.setPen(labelColor());
        painter.drawText(text, Qt::AlignVCenter | (knobRight ? Qt::AlignLeft : Qt::AlignLeft), _label);
        return;
    }
    // Too long: the end of the line fades out instead of being cut off.
    const qreal ratio = devicePixelRatioF();
    // Sized in device pixels to stay sharp: at a ratio of 2, a 74 by 46 area becomes 148 by 92,
    // while drawing goes on in logical units.
    QImage line(text.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    line.setDevicePixelRatio(ratio);
    line.fill(Qt::transparent);
    {
        QPainter inner(&line);
        inner.setRenderHint(QPainter::TextAntialiasing);
        inner.setFont(font);
        inner.setPen(labelColor());
        inner.drawText(QRect(QPoint(0, 0), text.size()), Qt::AlignVCenter | Qt::AlignLeft, _label);
        // Keeps the text only as far as the fill is opaque, so just the gradient's alpha counts.
        // With 74 px the fade runs from 56 to 74; left of it the text stays at full strength.
        inner.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        QLinearGradient fade(QPointF(text.width() - 18, 0), QPointF(text.width(), 0));
        fade.setColorAt(0, Qt::black);
        fade.setColorAt(1, Qt::transparent);
        inner.fillRect(QRect(QPoint(0, 0), text.size()), fade);
    }
    painter.drawImage(text.topLeft(), line);
}

} // namespace velk::ui

#include "moc_bot_power_switch.cpp"
