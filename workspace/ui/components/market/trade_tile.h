#pragma once

// The closed-trade row: the market's badge and pair, the trade's symbol,
// side and lots, its net result and its broker day.

#include "workspace/core/models/trades.h"
#include "workspace/ui/components/support/component_support.h"

class QLabel;

namespace velk::ui {

class MarketBadge;

class TradeTile final : public ThemedWidget {
    Q_OBJECT
public:
    TradeTile(const models::Trade& trade, const QString& currency = QStringLiteral("USD"),
              QWidget* parent = nullptr);

    const models::Trade& trade() const { return _trade; }
    MarketBadge* badge() const { return _badge; }
    QLabel* pairLabel() const { return _pair; }
    QLabel* detailLabel() const { return _detail; }
    QLabel* netLabel() const { return _net; }
    QLabel* dayLabel() const { return _day; }

    // "XAUUSD · buy · 0.25 lots"; "—" in place of missing lots.
    static QString detailText(const models::Trade& trade);
    // The colour the net result is painted in now.
    QColor netColour() const;

protected:
    void applyTheme() override;

private:
    models::Trade _trade;
    MarketBadge* _badge;
    QLabel* _pair;
    QLabel* _detail;
    QLabel* _net;
    QLabel* _day;
};

} // namespace velk::ui
