/*
 * Shows a month as text with buttons for its neighbours, and asks for another month instead of
 * changing its own. A click goes through step(), which emits monthSelected; the label moves once
 * the owner answers with setMonth(). The month is kept at its first day, so months compare as
 * plain dates. refresh() derives the label and the next button's state from that month and the
 * clock.
 */
#include "workspace/ui/components/controls/month_picker.h"

#include "workspace/core/platform/clock.h"
#include "workspace/ui/theme/icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QToolButton>

namespace velk::ui {

namespace {

// 17 March 2026 becomes 1 March 2026; an invalid date passes through unchanged.
QDate firstOf(const QDate& date) { return date.isValid() ? QDate(date.year(), date.month(), 1) : date; }

} // namespace

MonthPicker::MonthPicker(const QDate& month, const platform::Clock& clock, QWidget* parent)
    : ThemedWidget(parent), _month(firstOf(month)), _clock(clock)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    _label = new QLabel(this);
    row->addWidget(_label, 1);
    _previous = new QToolButton(this);
    _previous->setToolTip(QStringLiteral("Previous month"));
    _previous->setAccessibleName(QStringLiteral("Previous month"));
    row->addWidget(_previous);
    _next = new QToolButton(this);
    _next->setToolTip(QStringLiteral("Next month"));
    _next->setAccessibleName(QStringLiteral("Next month"));
    row->addWidget(_next);
    connect(_previous, &QToolButton::clicked, this, [this] { step(-1); });
    connect(_next, &QToolButton::clicked, this, [this] { step(1); });
    // Comes last because it styles the label and both buttons, and through refresh() fills in the
    // text.
    applyTheme();
}

QString MonthPicker::monthText(const QDate& month) { return QLocale().toString(month, QStringLiteral("MMMM yyyy")); }

void MonthPicker::setMonth(const QDate& month)
{
    _month = firstOf(month);
    refresh();
}

void MonthPicker::step(int months)
{
    // The previous button stays enabled without a valid month, so its click has to end here.
    if (!_month.isValid())
        return;
    Q_EMIT monthSelected(_month.addMonths(months));
}

void MonthPicker::refresh()
{
    _label->setText(monthText(_month));
    const QDate today = _clock.now().toLocalTime().date();
    // With today at 9 May 2026, April enables the button and May disables it.
    _next->setEnabled(_month.isValid() && _month < firstOf(today));
}

void MonthPicker::applyTheme()
{
    const VelkTheme& theme = themeOf(this);
    const TextStyle& title = theme.text.titleMedium;
    _label->setFont(velkFont(theme, int(title.size), title.weight));
    setTextColour(_label, title.color);
    _previous->setIcon(glyphIcon(icons::chevronLeft, theme.ink()));
    _next->setIcon(glyphIcon(icons::chevronRight, theme.ink()));
    _previous->setIconSize(QSize(20, 20));
    _next->setIconSize(QSize(20, 20));
    refresh();
}

void MonthPicker::showEvent(QShowEvent* event)
{
    // The current month may have moved on while the picker was hidden.
    refresh();
    ThemedWidget::showEvent(event);
}

} // namespace velk::ui

#include "moc_month_picker.cpp"
