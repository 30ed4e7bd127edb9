#pragma once

// The month grid of the date pickers (the research page's "From" and
// "Through", the chart's "Go to chart date"), drawn in the colours of the
// theme it is shown in: the toolkit's own grid takes its colours from a
// palette that the workspace's style sheet empties, which leaves the days
// dark on dark in either theme.

#include <QCalendarWidget>

namespace velk::ui {

struct VelkTheme;

class DateCalendar final : public QCalendarWidget {
    Q_OBJECT
public:
    explicit DateCalendar(QWidget* parent = nullptr);

protected:
    void paintCell(QPainter* painter, const QRect& rect, QDate date) const override;
    bool event(QEvent* event) override;

private:
    // Takes the colours of the theme above the calendar.
    void applyTheme();

    const VelkTheme* _theme = nullptr;
};

} // namespace velk::ui
