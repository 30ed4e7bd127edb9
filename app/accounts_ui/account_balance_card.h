#pragma once

// The balance card of the account workspace: the selected MT5 account's
// balance, equity, floating profit and free margin from its verified balance
// snapshot, or placeholders while none exists. A pure view of its inputs.

#include "app/accounts/readiness.h"
#include "workspace/ui/components/support/component_support.h"

#include <QString>

#include <optional>

namespace velk::ui {
class FittedText;
}

namespace velk::app {

// The card's money text: "—" for none, else the sign (U+2212 for a negative
// value, nothing for zero or negative zero), "$" for "USD" or the currency
// code and a space, and the magnitude grouped in threes with two decimals.
QString amount(std::optional<double> value, const QString& currency);

// The card's six figure tiles, in three columns when there is room for them
// and two otherwise.
class BalanceTiles final : public ui::AdaptiveWidget {
    Q_OBJECT
public:
    static constexpr int tileGap = 12;
    static constexpr int rowGap = 18;

    explicit BalanceTiles(QList<QWidget*> tiles, QWidget* parent = nullptr);

    // Three from 260 points with a text scale below 1.5, else two.
    static int columnsFor(int width, qreal textScale);
    int columns() const { return arrangement(); }
    const QList<QWidget*>& tiles() const { return _tiles; }

protected:
    int arrangementFor(int width) const override;
    void arrange(int columns) override;

private:
    QList<QWidget*> _tiles;
};

class AccountBalanceCard final : public ui::ThemedWidget {
    Q_OBJECT
public:
    AccountBalanceCard(const QString& login, const QString& server, std::optional<AccountBalanceSnapshot> snapshot,
                       bool connected, QWidget* parent = nullptr);

    BalanceTiles* tiles() const { return _tiles; }
    ui::FittedText* balanceText() const { return _balance; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BalanceTiles* _tiles;
    ui::FittedText* _balance;
};

} // namespace velk::app
