#pragma once

// The nightly reports, one month at a time: each night's rate of return, its
// result in dollars, the fee, the payout, the balance after it and a short
// note on how the result was used. Lines on a narrow column, a table from
// 690 wide. The month the member chose belongs to the page, so a new view
// keeps it while that month still has nights.

#include "workspace/core/private_fund/fund_records.h"
#include "workspace/ui/components/support/component_support.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>
#include <vector>

namespace velk::ui {

class PrivateFundPage;

// How one night's result was used, short for a line and long for the table.
struct FundNightWords {
    QString shortForm;
    QString longForm;
};
FundNightWords fundNightWords(const workspace::FundNight& night);

// "YYYY-MM" of a night's date; empty for a date shorter than that.
QString fundMonthKey(const QString& date);
// The month keys in the order their nights come (newest first).
QStringList fundMonths(const workspace::FundView& view);
// The chosen month while it has nights, else the newest; empty without nights.
QString fundSelectedMonth(const workspace::FundView& view, const std::optional<QString>& chosen);
// The month's name, with its year when that is not the year of `today`.
QString fundMonthLabel(const QString& key, const QString& today);

// Children placed side by side in shares of the width by weight, as tall as
// the tallest; the table's header and rows.
class FundWeightedRow final : public QWidget {
    Q_OBJECT
public:
    FundWeightedRow(const QList<QWidget*>& cells, const QList<int>& weights, int gap, QWidget* parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QList<int> widthsAt(int width) const;

    QList<QWidget*> _cells;
    QList<int> _weights;
    int _gap;
};

// The body under the heading: the month's nights as lines, or as the table
// from 690 wide.
class FundNightsBody final : public AdaptiveWidget {
    Q_OBJECT
public:
    static constexpr int tableWidth = 690;

    FundNightsBody(PrivateFundPage& page, const workspace::FundView& view, std::vector<workspace::FundNight> nights,
                   QWidget* parent = nullptr);

    bool table() const { return arrangement() == 1; }

protected:
    int arrangementFor(int width) const override { return width >= tableWidth ? 1 : 0; }
    void arrange(int arrangement) override;

private:
    QWidget* line(const workspace::FundNight& night);
    QWidget* tableOf();

    PrivateFundPage& _page;
    std::vector<workspace::FundNight> _nights;
    qint64 _feeBps;
    // Report days of profit payouts not paid yet.
    QSet<QString> _toBePaid;
    QWidget* _shown = nullptr;
};

// "Nightly reports" (key "fund-nights") with the month control.
class FundNights final : public QWidget {
    Q_OBJECT
public:
    inline static const QString emptyText =
        QStringLiteral("No report yet. The first one comes after the first night your money takes part.");

    FundNights(PrivateFundPage& page, const workspace::FundView& view, std::optional<QString>& chosen,
               QWidget* parent = nullptr);

    QString selected() const { return fundSelectedMonth(_view, _chosen); }
    // Makes `key` the chosen month and builds this section again.
    void choose(const QString& key);

private:
    void build();
    QWidget* control();
    QCoro::Task<void> pickMonth(QWidget* button);

    PrivateFundPage& _page;
    workspace::FundView _view;
    std::optional<QString>& _chosen;
    QWidget* _section = nullptr;
};

} // namespace velk::ui
