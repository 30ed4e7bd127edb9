/*
 * Lays out and paints a menu row, with a leading widget, a title over a subtitle and a trailing
 * widget in one horizontal layout. Mouse events keep two flags, hover and down, and paintEvent
 * turns them into a wash over the row's tint. A left press followed by a release inside the row
 * ends in tapped().
 */
#include "workspace/ui/desktop/menu_controls.h"

#include "workspace/ui/theme/theme.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace velk::ui {

// --------------------------------------------------------------------- MenuRow

MenuRow::MenuRow(QWidget* leading, const QString& title, const QString& subtitle, QWidget* trailing, QWidget* parent)
    : QWidget(parent)
{
    setMinimumHeight(52);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _row = new QHBoxLayout(this);
    _row->setContentsMargins(12, 8, 12, 8);
    _row->setSpacing(14);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    _title = new QLabel(title, this);
    _title->setTextFormat(Qt::PlainText);
    setTextRole(_title, TextRole::titleSmall);
    _subtitle = new QLabel(subtitle, this);
    _subtitle->setTextFormat(Qt::PlainText);
    _subtitle->setWordWrap(true);
    setTextRole(_subtitle, TextRole::bodySmall);
    _subtitle->setVisible(!subtitle.isEmpty());
    texts->addWidget(_title);
    texts->addWidget(_subtitle);
    _row->addLayout(texts, 1);
    // Comes after the texts are in the layout: setLeading inserts before them and setTrailing
    // appends behind them.
    setLeading(leading);
    setTrailing(trailing);
    setCursor(Qt::PointingHandCursor);
}

void MenuRow::setTitle(const QString& title) { _title->setText(title); }

void MenuRow::setSubtitle(const QString& subtitle)
{
    _subtitle->setText(subtitle);
    _subtitle->setVisible(!subtitle.isEmpty());
}

QString MenuRow::title() const { return _title->text(); }
// Asks whether the label would show within the row, so the answer is right even while the row
// itself is not on screen yet.
QString MenuRow::subtitle() const { return _subtitle->isVisibleTo(this) ? _subtitle->text() : QString(); }

void MenuRow::setLeading(QWidget* leading)
{
    // The row owns its leading widget and deletes the old one at once, so never pass in the widget
    // that is already set.
    if (_leading)
        delete _leading;
    _leading = leading;
    if (leading)
        _row->insertWidget(0, leading, 0, Qt::AlignVCenter);
}

void MenuRow::setTrailing(QWidget* trailing)
{
    if (_trailing)
        delete _trailing;
    _trailing = trailing;
    if (trailing)
        _row->addWidget(trailing, 0, Qt::AlignVCenter);
}

void MenuRow::setTint(const QColor& tint)
{
    _tint = tint;
    update();
}

void MenuRow::setPressable(bool on)
{
    _pressable = on;
    setCursor(on ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void MenuRow::paintEvent(QPaintEvent*)
{
    const VelkTheme& theme = themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // One pixel is left free above and below, so the fills of neighbouring rows do not touch: a 52
    // px row gets a 50 px box.
    const QRectF box = QRectF(rect()).adjusted(0, 1, 0, -1);
    if (_tint.alpha() > 0) {
        painter.setBrush(_tint);
        painter.drawRoundedRect(box, 12, 12);
    }
    if (_pressable && (_hover || _down)) {
        painter.setBrush(withAlpha(theme.ink(), _down ? 0.10 : 0.05));
        painter.drawRoundedRect(box, 12, 12);
    }
}

void MenuRow::mousePressEvent(QMouseEvent* event)
{
    if (!_pressable || event->button() != Qt::LeftButton) {
        // An ignored press travels on to the parent widget instead of ending at this row.
        event->ignore();
        return;
    }
    _down = true;
    update();
}

void MenuRow::mouseReleaseEvent(QMouseEvent* event)
{
    if (!_pressable || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const bool inside = _down && rect().contains(event->position().toPoint());
    _down = false;
    update();
    // Emitted last, after the flags are reset: a handler may close the menu, and nothing here
    // touches the row afterwards.
    if (inside)
        Q_EMIT tapped();
}

void MenuRow::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    _hover = true;
    update();
}

void MenuRow::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    _hover = false;
    _down = false;
    update();
}

} // namespace velk::ui

#include "moc_menu_controls.cpp"
