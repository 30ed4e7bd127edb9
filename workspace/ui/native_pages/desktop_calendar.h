#pragma once

// The desktop P&L calendar of one month of one trading account: the month's
// closed-trade result, a grid of broker days with each day's net and trade
// count, the details of one chosen day and the month's cash movements; and
// the month title with its pager that the history page places above it.
//
// Broker days are the `day` texts of the trades (yyyy-MM-dd), never the
// device's dates. A figure that cannot be computed reads "—".

#include "workspace/core/models/json.h"
#include "workspace/core/models/models.h"
#include "workspace/core/models/trades.h"
#include "workspace/ui/components/support/component_support.h"

#include <QAbstractButton>
#include <QDate>
#include <QPointer>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QVariantAnimation;

namespace velk::ui {

class DesktopSplitPane;
class DesktopSummary;
class StudioCardGrid;
class TradeTile;

// One day of the month grid: a button keyed "calendar-day-<yyyy-MM-dd>".
class DesktopCalendarDayCell final : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int baseHeight = 66;

    DesktopCalendarDayCell(int dayNumber, const QString& key, int trades, std::optional<double> net, bool chosen,
                           QWidget* parent = nullptr);

    QString key() const { return _key; }
    int trades() const { return _trades; }
    std::optional<double> net() const { return _net; }
    // "+7.25", "-0.50" or "—"; empty without trades.
    QString netText() const;
    QString countText() const;
    // Green for zero, more or none, red below zero (toned).
    QColor tone() const;
    // What the cell settles on; the drawn colours animate towards them.
    QColor targetFill() const;
    QColor targetBorder() const;
    QColor drawnFill() const;
    QColor drawnBorder() const;

    void setChosen(bool chosen);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    qreal textScale() const;
    void settle(bool animate);

    int _day;
    QString _key;
    int _trades;
    std::optional<double> _net;
    QColor _fromFill, _fromBorder, _fill, _border;
    qreal _progress = 1;
    QPointer<QVariantAnimation> _animation;
};

class DesktopPnlCalendar final : public ThemedWidget {
    Q_OBJECT
public:
    using DayAction = std::function<void(const QString& day)>;

    static constexpr int sidePaneWidth = 300;
    static constexpr int dayCardTrades = 4;

    DesktopPnlCalendar(models::Performance performance, QDate month, DayAction dayAction, QString accountId,
                       models::JsonList transactions, bool cashFlowsComplete, QWidget* parent = nullptr);

    // New inputs from the host: another account or month forgets the chosen day.
    void setInputs(models::Performance performance, QDate month, QString accountId, models::JsonList transactions,
                   bool cashFlowsComplete);

    // The weekday of the month's first day from Sunday as 0, and the cells of
    // its grid (leading spaces and days, rounded up to whole weeks).
    static int leadOf(QDate month);
    static int cellCount(QDate month);
    // A day's net: the sum when the history is complete, else none.
    static std::optional<double> dayNet(const models::Performance& performance, const models::TradeRefs& trades);

    // The chosen day: the tapped one, else the latest day with trades.
    std::optional<QString> chosenDay() const;
    void choose(const QString& day);
    int winningDays() const;
    int losingDays() const;

    QList<DesktopCalendarDayCell*> cells() const { return _cells; }
    // Cells of the grid, the empty ones included.
    int gridCells() const { return _gridCells; }
    DesktopCalendarDayCell* cell(const QString& key) const;
    QList<DesktopSummary*> summaries() const { return _summaries; }
    StudioCardGrid* summaryGrid() const { return _summaryGrid; }
    QLabel* incompleteLabel() const { return _incomplete; }
    DesktopSplitPane* splitPane() const { return _split; }
    QLabel* dayTitle() const { return _dayTitle; }
    QLabel* dayLine() const { return _dayLine; }
    QList<TradeTile*> dayTiles() const { return _dayTiles; }
    QPushButton* reviewButton() const { return _review; }
    QWidget* cashCard() const { return _cashCard; }
    // Deposits, withdrawals and net deposits as shown.
    QStringList cashTexts() const;

private:
    void rebuild();
    QWidget* buildMonthCard();
    QWidget* buildDayCard();
    QWidget* buildCashCard();
    void refreshChosen();

    models::Performance _performance;
    QDate _month;
    DayAction _dayAction;
    QString _accountId;
    models::JsonList _transactions;
    bool _cashFlowsComplete;
    std::optional<QString> _tapped;

    QWidget* _content = nullptr;
    QList<DesktopCalendarDayCell*> _cells;
    int _gridCells = 0;
    QList<DesktopSummary*> _summaries;
    StudioCardGrid* _summaryGrid = nullptr;
    QLabel* _incomplete = nullptr;
    DesktopSplitPane* _split = nullptr;
    QWidget* _dayHolder = nullptr;
    QLabel* _dayTitle = nullptr;
    QLabel* _dayLine = nullptr;
    QList<TradeTile*> _dayTiles;
    QPushButton* _review = nullptr;
    QWidget* _cashCard = nullptr;
    QList<QLabel*> _cashValues;
};

// The month title ("MMMM yyyy" in the default locale) and its pager. The
// buttons are never disabled and roll over the year.
class DesktopCalendarMonthToolbar final : public ThemedWidget {
    Q_OBJECT
public:
    DesktopCalendarMonthToolbar(QDate month, std::function<void(QDate)> setMonth, QWidget* parent = nullptr);

    QLabel* title() const { return _title; }
    QPushButton* previousButton() const { return _previous; }
    QPushButton* nextButton() const { return _next; }

protected:
    void applyTheme() override;

private:
    QLabel* _title = nullptr;
    QPushButton* _previous = nullptr;
    QPushButton* _next = nullptr;
};

} // namespace velk::ui
