/*
 * Draws the sign-in page's small feedback pieces: accent text that is recoloured for its theme, an
 * accessibility alert, and a busy arc. The arc's animation stores an angle and requests a repaint,
 * and the show and hide events start and stop it.
 */
#include "workspace/ui/auth_pages/auth_support.h"

#include <QAccessible>
#include <QLabel>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <QVBoxLayout>

namespace velk::ui {

void announce(QWidget* widget)
{
    QAccessibleEvent event(widget, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
}

TonedText::TonedText(const QColor& colour, QWidget* parent) : ThemedWidget(parent), _colour(colour)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _label = plainLabel(QString(), this);
    _label->setWordWrap(true);
    layout->addWidget(_label);
    // Must come last: it colours _label, which has to exist by then.
    applyTheme();
}

QString TonedText::text() const
{
    return _label->text();
}

void TonedText::setText(const QString& text)
{
    _label->setText(text);
    // Keeps the accessible name equal to the visible text, so both change together.
    _label->setAccessibleName(text);
}

QColor TonedText::shownColour() const
{
    return _label->palette().color(QPalette::WindowText);
}

void TonedText::applyTheme()
{
    setTextColour(_label, velkTone(this, _colour));
}

Spinner::Spinner(int size, QWidget* parent) : QWidget(parent), _turn(new QVariantAnimation(this))
{
    setFixedSize(size, size);
    _turn->setStartValue(0.0);
    _turn->setEndValue(360.0);
    _turn->setDuration(900);
    // -1 loops until stop(); 360 degrees looks the same as 0, so the wrap doesn't jump.
    _turn->setLoopCount(-1);
    connect(_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _angle = value.toReal();
        update();
    });
}

void Spinner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    _turn->start();
}

void Spinner::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    _turn->stop();
}

void Spinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(palette().color(QPalette::ButtonText), 2);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // Insetting by half the 2-wide pen keeps the stroke inside the widget: size 20 gives an
    // 18-wide box. Negating _angle turns the arc clockwise: 90 starts it at -1440, six o'clock.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    // Angles in sixteenths of a degree, counter-clockwise from three o'clock.
    painter.drawArc(box, int(-_angle * 16), 270 * 16);
}

} // namespace velk::ui

#include "moc_auth_support.cpp"
