#include "workspace/ui/components/controls/date_calendar.h"

#include "workspace/ui/theme/theme.h"

#include <QEvent>
#include <QPainter>
#include <QTableView>
#include <QTextCharFormat>
#include <QToolButton>

#include <algorithm>

namespace velk::ui {

DateCalendar::DateCalendar(QWidget* parent) : QCalendarWidget(parent)
{
    setGridVisible(false);
    setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    applyTheme();
}

bool DateCalendar::event(QEvent* event)
{
    const bool handled = QCalendarWidget::event(event);
    // A theme applied above, or a new place under another one.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::StyleChange
        || event->type() == QEvent::Show) {
        if (&themeOf(this) != _theme)
            applyTheme();
    }
    return handled;
}

void DateCalendar::applyTheme()
{
    const VelkTheme& theme = themeOf(this);
    _theme = &theme;
    // The gaps between the cells and the weekday row lie on the dialog's surface.
    if (auto* view = findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"))) {
        view->setStyleSheet(QStringLiteral("QTableView { background: %1; border: none; outline: 0px; }")
                                .arg(theme.dialog.color.name(QColor::HexArgb)));
    }
    QTextCharFormat header;
    header.setForeground(theme.muted());
    header.setBackground(theme.dialog.color);
    header.setFontWeight(QFont::DemiBold);
    setHeaderTextFormat(header);
    // Weekends read as every other day; the toolkit would paint them red.
    QTextCharFormat plain;
    plain.setForeground(theme.ink());
    for (const Qt::DayOfWeek day : {Qt::Saturday, Qt::Sunday}) {
        setWeekdayTextFormat(day, plain);
    }
    // The month and year above the grid, and its arrows, in the ink.
    for (QToolButton* button : findChildren<QToolButton*>()) {
        QPalette palette = button->palette();
        palette.setColor(QPalette::ButtonText, theme.ink());
        palette.setColor(QPalette::WindowText, theme.ink());
        button->setPalette(palette);
        button->setStyleSheet(QStringLiteral("QToolButton { color: %1; }").arg(theme.ink().name()));
    }
    if (QWidget* bar = findChild<QWidget*>(QStringLiteral("qt_calendar_navigationbar"))) {
        bar->setAutoFillBackground(true);
        QPalette palette = bar->palette();
        palette.setColor(QPalette::Window, theme.dialog.color);
        bar->setPalette(palette);
    }
    update();
}

void DateCalendar::paintCell(QPainter* painter, const QRect& rect, QDate date) const
{
    const VelkTheme& theme = _theme ? *_theme : themeOf(this);
    const ColorScheme& s = theme.scheme;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillRect(rect, theme.dialog.color);
    const bool allowed = date >= minimumDate() && date <= maximumDate();
    const bool shownMonth = date.month() == monthShown() && date.year() == yearShown();
    const bool selected = date == selectedDate();
    const int side = std::max(0, std::min(rect.width(), rect.height()) - 4);
    QRect mark(0, 0, side, side);
    mark.moveCenter(rect.center());
    QColor text = shownMonth ? theme.ink() : theme.muted();
    if (!allowed)
        text = withAlpha(s.onSurface, 0.38);
    if (selected && allowed) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(s.primary);
        painter->drawEllipse(mark);
        text = s.onPrimary;
    } else if (date == QDate::currentDate()) {
        painter->setPen(QPen(s.primary, 1.5));
        painter->setBrush(Qt::NoBrush);
        painter->drawEllipse(QRectF(mark).adjusted(0.75, 0.75, -0.75, -0.75));
    }
    painter->setPen(text);
    painter->setFont(font());
    painter->drawText(rect, Qt::AlignCenter, QString::number(date.day()));
    painter->restore();
}

} // namespace velk::ui

#include "moc_date_calendar.cpp"
