#pragma once

// One month's closed trades on the member's history page as a table that
// scrolls sideways: market and ticket, side, lots, close time, profit,
// commission, swap and the net result. It shows what it is given.

#include "workspace/core/models/trades.h"
#include "workspace/ui/components/support/component_support.h"

#include <QList>

class QGridLayout;
class QLabel;
class QScrollArea;

namespace velk::ui::chart_terminal {

class DesktopTradeHistory final : public ThemedWidget {
    Q_OBJECT
public:
    static constexpr int headingHeight = 38;
    static constexpr int shortestRow = 46;
    static constexpr int tallestRow = 56;
    static constexpr int columnGap = 24;
    static constexpr int sideMargin = 8;

    explicit DesktopTradeHistory(QList<models::Trade> trades, QString currency = QStringLiteral("USD"),
                                 QWidget* parent = nullptr);

    void setTrades(QList<models::Trade> trades, QString currency);
    QScrollArea* scroll() const { return _scroll; }

    // The close time, else the broker day.
    static QString closedText(const models::Trade& trade);

protected:
    void applyTheme() override;

private:
    void rebuild();

    QList<models::Trade> _trades;
    QString _currency;
    QScrollArea* _scroll = nullptr;
    QWidget* _table = nullptr;
};

} // namespace velk::ui::chart_terminal
