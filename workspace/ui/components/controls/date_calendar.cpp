#include "workspace/ui/components/controls/date_calendar.h"

#include "workspace/ui/theme/icons.h"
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
    // Room for a day to sit in its round mark.
    setMinimumSize(336, 288);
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
    // The day cells are painted below; the weekday formats reach only the
    // heading row, where the weekend reads as every other day.
    for (const Qt::DayOfWeek day : {Qt::Saturday, Qt::Sunday}) {
        setWeekdayTextFormat(day, header);
    }
    // The month and year above the grid, and its arrows, in the ink on the
    // dialog's surface (the toolkit paints the bar in the selection colour).
    setStyleSheet(QStringLiteral("QWidget#qt_calendar_navigationbar { background: %1; }"
                                 "QWidget#qt_calendar_navigationbar QToolButton { color: %2; background: transparent; "
                                 "border: none; border-radius: 6px; padding: 4px 8px; font-weight: 600; }"
                                 "QWidget#qt_calendar_navigationbar QToolButton:hover { background: %3; }"
                                 "QWidget#qt_calendar_navigationbar QToolButton::menu-indicator { image: none; }")
                      .arg(theme.dialog.color.name(QColor::HexArgb), theme.ink().name(QColor::HexArgb),
                           withAlpha(theme.scheme.primary, 0.08).name(QColor::HexArgb)));
    if (auto* previous = findChild<QToolButton*>(QStringLiteral("qt_calendar_prevmonth")))
        previous->setIcon(glyphIcon(icons::chevronLeft, theme.ink()));
    if (auto* next = findChild<QToolButton*>(QStringLiteral("qt_calendar_nextmonth")))
        next->setIcon(glyphIcon(icons::chevronRight, theme.ink()));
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
