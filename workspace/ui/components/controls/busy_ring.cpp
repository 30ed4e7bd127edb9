/*
 * Draws a three-quarter arc that an endless animation turns: each step stores the new angle and
 * asks for a repaint, which reads that angle and the colour afresh.
 */
#include "workspace/ui/components/controls/busy_ring.h"

#include "workspace/ui/theme/theme.h"

#include <QPainter>
#include <QVariantAnimation>

namespace velk::ui {

BusyRing::BusyRing(int size, qreal stroke, QColor colour, QWidget* parent)
    : QWidget(parent), _stroke(stroke), _colour(std::move(colour))
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TranslucentBackground);
    auto* turn = new QVariantAnimation(this);
    turn->setStartValue(0.0);
    turn->setEndValue(360.0);
    turn->setDuration(900);
    turn->setLoopCount(-1);
    connect(turn, &QVariantAnimation::valueChanged, this, [this](const QVariant& angle) {
        _angle = angle.toDouble();
        update();
    });
    turn->start();
}

void BusyRing::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = _colour.isValid() ? _colour : themeOf(this).scheme.primary;
    painter.setPen(QPen(ink, _stroke, Qt::SolidLine, Qt::RoundCap));
    // The pen straddles its path, so half the stroke falls outside it; a stroke of 3 gives an
    // inset of 2.
    const qreal inset = _stroke / 2 + 0.5;
    // Qt counts sixteenths of a degree counter-clockwise, so the minus sign turns the ring
    // clockwise.
    painter.drawArc(QRectF(rect()).adjusted(inset, inset, -inset, -inset), int(-_angle * 16), 270 * 16);
}

} // namespace velk::ui

#include "moc_busy_ring.cpp"
