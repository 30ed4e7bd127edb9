#pragma once

// The research page's calendar section: one month of broker days coloured by
// their realized result, the arrows between the tested months, every month's
// totals, and the panel with the trades of one day.

#include "workspace/core/models/json.h"

#include <QColor>
#include <QDate>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

namespace velk::workspace {
class ResearchPageState;
}

namespace velk::ui {

class ResearchSetupOpener;

class ResearchCalendarLayout {
public:
    ResearchCalendarLayout() = delete;

    static constexpr int cellHeight = 66;
    static constexpr int cellGap = 4;
    static constexpr int rowGap = 5;

    // Blank cells before the first day: its weekday counted from Sunday = 0.
    static int leadingBlanks(const QDate& month);
    // Whole weeks that hold every day of the month.
    static int cellCount(const QDate& month);
    // The day's net rounded to a whole number, "+" before a positive one.
    static QString netText(std::optional<double> net);
    // Blue without an entry; with one green above 0, red below, purple at 0
    // or without a number (light forms).
    static QColor dayColour(bool hasEntry, std::optional<double> net);
};

// One day of the grid; only a day with an entry is pressable.
class ResearchDayCell final : public QWidget {
    Q_OBJECT
public:
    ResearchDayCell(int day, std::optional<Json> entry, QWidget* parent = nullptr);

    int day() const { return _day; }
    bool hasEntry() const { return bool(_entry); }
    QColor colour() const { return _colour; }
    // The rounded net shown at the bottom (empty without an entry).
    QString netText() const { return _net; }

Q_SIGNALS:
    void pressed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int _day;
    std::optional<Json> _entry;
    QString _net;
    QColor _colour;
};

// The calendar card of the state's result.
class ResearchCalendarCard final : public QWidget {
    Q_OBJECT
public:
    ResearchCalendarCard(workspace::ResearchPageState& state, ResearchSetupOpener* opener, QWidget* parent = nullptr);

    // The grid's cells in order, blanks included (null for a blank).
    const QList<QWidget*>& cells() const { return _cells; }

private:
    QList<QWidget*> _cells;
};

// The report's trades, in list order, whose exit or a partial fill falls on
// `day` (its broker day in UTC+7).
std::vector<const Json*> researchTradesOfDay(const Json& result, const QDate& day);

// Opens the day panel over `context`.
void openResearchDayDetail(QWidget* context, const QDate& day, const Json& entry,
                           std::shared_ptr<const Json> result, QPointer<ResearchSetupOpener> opener);

} // namespace velk::ui
