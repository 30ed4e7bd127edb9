#pragma once

// The two money sheets of a running programme. Adding money: the amount,
// what the investment and the loss limit become, and the note that the lock
// period starts again; continuing only hands the amount to the payment step.
// Taking money out: a part (as long as enough stays invested) or all of it,
// when it is asked and paid, and the request itself. The page rebuilds its
// content on every change, so what the member typed or chose lives in the
// page while the sheet's step shows; typing updates the rows and the button
// in place, so the field keeps its focus.

#include "workspace/core/private_fund/fund_records.h"

#include <QString>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace velk::ui {

class FundButton;
class FundField;
class FundTick;
class PrivateFundPage;

struct FundAddChoice {
    bool started = false;
    QString amount;
    bool understood = false;
};

struct FundTakeChoice {
    bool everything = false;
    QString amount;
};

// "1500" for 150,000 cents, "1500.05" for 150,005: as a member types it.
QString fundTyped(qint64 cents);

class FundAddMoney final : public QWidget {
    Q_OBJECT
public:
    inline static const QString wrongAmount = QStringLiteral("Enter the amount you are adding.");

    FundAddMoney(PrivateFundPage& page, const workspace::FundView& view, FundAddChoice& choice,
                 QWidget* parent = nullptr);

    // "Continue to payment" and the small print, for the frame's bottom.
    QWidget* bottom() const { return _bottom; }
    // The amount in cents when it may be added, else none.
    std::optional<qint64> acceptable() const;

private:
    void follow();

    PrivateFundPage& _page;
    workspace::FundContract _contract;
    workspace::FundRules _rules;
    FundAddChoice& _choice;
    FundField* _amount;
    FundTick* _tick = nullptr;
    QWidget* _rows;
    QVBoxLayout* _rowsColumn;
    QWidget* _bottom;
    FundButton* _continue = nullptr;
};

class FundTakeOut final : public QWidget {
    Q_OBJECT
public:
    FundTakeOut(PrivateFundPage& page, const workspace::FundView& view, FundTakeChoice& choice,
                QWidget* parent = nullptr);

    // "Send request", for the frame's bottom.
    QWidget* bottom() const { return _bottom; }
    // The part's amount in cents when that much may be taken out, else none.
    std::optional<qint64> acceptablePart() const;
    bool canSend() const;

private:
    void follow();
    QWidget* chooser();

    PrivateFundPage& _page;
    workspace::FundContract _contract;
    QString _today;
    FundTakeChoice& _choice;
    FundField* _amount = nullptr;
    QWidget* _rows;
    QVBoxLayout* _rowsColumn;
    QWidget* _bottom;
    FundButton* _send = nullptr;
};

} // namespace velk::ui
