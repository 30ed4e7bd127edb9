#pragma once

// The private fund of a member whose programme runs: the balance with the
// latest night and a chart of recent nights, the two money actions, notices
// about requests in progress, the last night's report, the nightly reports,
// the money that moved and the contract's key facts. It keeps no state of
// its own (the page builds it again for every view and busy change) and
// talks to the service only through the page.

#include "workspace/core/private_fund/fund_records.h"
#include "workspace/ui/components/support/component_support.h"

#include <QList>
#include <QString>

#include <vector>

namespace velk::ui {

class FundCard;
class PrivateFundPage;

// "Last night +0.42% · +$21.00" of the latest night.
QString fundLastNight(const workspace::FundNight& night);
// The rates of the first `count` nights (newest first in the view), oldest first.
std::vector<qint64> fundBars(const workspace::FundView& view, int count);

// Two views pushed to the two ends of a line while both fit with `gap`
// between them, else the second under the first, `lineGap` below it.
class FundWrapEnds final : public QWidget {
    Q_OBJECT
public:
    FundWrapEnds(QWidget* leading, QWidget* trailing, int gap, int lineGap, QWidget* parent = nullptr);

    bool wrapped() const { return wrappedAt(width()); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    bool wrappedAt(int width) const;

    QWidget* _leading;
    QWidget* _trailing;
    int _gap;
    int _lineGap;
};

// The hero card (key "fund-hero"): header and money buttons, the balance
// beside the chart of recent nights, and the contract's figures; wide from
// 560.
class FundWideHero final : public AdaptiveWidget {
    Q_OBJECT
public:
    static constexpr int wideWidth = 560;

    FundWideHero(PrivateFundPage& page, const workspace::FundView& view, QWidget* parent = nullptr);

    bool wide() const { return arrangement() == 1; }
    // The figure cells row by row; an empty cell is none.
    QList<QList<QWidget*>> figureRows() const { return _figureRows; }

protected:
    int arrangementFor(int width) const override { return width >= wideWidth ? 1 : 0; }
    void arrange(int arrangement) override;

private:
    QWidget* balanceBlock();
    QWidget* chartBlock();
    QWidget* figures(bool wide);

    PrivateFundPage& _page;
    workspace::FundView _view;
    FundCard* _card = nullptr;
    QList<QList<QWidget*>> _figureRows;
};

// The dashboard: two columns from 980 wide, one below.
class FundDashboard final : public AdaptiveWidget {
    Q_OBJECT
public:
    static constexpr int twoColumns = 980;
    static constexpr int sideWidth = 372;
    static constexpr int gap = 14;

    FundDashboard(PrivateFundPage& page, const workspace::FundView& view, const QList<QWidget*>& leading,
                  QWidget* parent = nullptr);

    bool twoColumned() const { return arrangement() == 1; }

protected:
    int arrangementFor(int width) const override { return width >= twoColumns ? 1 : 0; }
    void arrange(int arrangement) override;

private:
    QList<QWidget*> notices();
    QWidget* lastNightCard();
    QWidget* contractCard();
    QWidget* depositsCard();

    PrivateFundPage& _page;
    workspace::FundView _view;
    QList<QWidget*> _leading;
    FundWideHero* _hero;
    QList<QWidget*> _notices;
    QWidget* _lastNight;
    QWidget* _nights;
    QList<QWidget*> _side;
};

} // namespace velk::ui
