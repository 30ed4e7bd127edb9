/*
 * Paints a switch whose state, clicks and keyboard handling come from QAbstractButton. The colours
 * are read from the theme at each paint, and the knob's place follows from the checked state
 * without animation.
 */
#include "workspace/ui/components/controls/toggle_switch.h"

#include "workspace/ui/theme/theme.h"

#include <QPainter>

namespace velk::ui {

ToggleSwitch::ToggleSwitch(QSize size, QWidget* parent)
    : QAbstractButton(parent)
    , _size(size)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(_size);
}

void ToggleSwitch::paintEvent(QPaintEvent*)
{
    const VelkTheme& theme = themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset of 1 px leaves room for the outline, which is drawn centred on the track's edge.
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    QColor fill = isChecked() ? theme.scheme.primary : theme.scheme.surfaceContainerHighest;
    QColor knob = isChecked() ? theme.scheme.onPrimary : theme.scheme.outline;
    if (!isEnabled()) {
        fill = withAlpha(fill, 0.38);
        knob = withAlpha(knob, 0.6);
    }
    painter.setPen(isChecked() ? Qt::NoPen : QPen(theme.scheme.outline, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // The knob keeps 3 px from the track on each side. At 44 by 24 the track is 42 by 22 and the
    // knob 16 wide, at x 4 when off and 24 when on.
    const qreal diameter = track.height() - 6;
    const qreal x = isChecked() ? track.right() - 3 - diameter : track.left() + 3;
    painter.setPen(Qt::NoPen);
    painter.setBrush(knob);
    painter.drawEllipse(QRectF(x, track.top() + 3, diameter, diameter));
}

} // namespace velk::ui

#include "moc_toggle_switch.cpp"
