#pragma once

// The money that moved between the member and the programme, as the
// dashboard and the ended screen list it: payouts to the bank, the member's
// transfers, corrections and other entries, and the bank QR payouts go to.
// Nothing here talks to the service: pictures come from the page's one read
// per id, so rows built again never fetch a picture twice.

#include "workspace/core/private_fund/fund_records.h"
#include "workspace/ui/components/support/component_support.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QPushButton;

namespace velk::ui {

class FundRow;
class PrivateFundPage;

// "Paid " and the day of `paidAt` for a paid payout ("Paid —" without
// one), else "To be paid".
QString fundPaidLabel(const workspace::FundPayout& payout);

// The entries shown beside the payouts: corrections, money taken out and
// returns, in their order; other kinds stay off the screens.
std::vector<workspace::FundEntry> fundOtherEntries(const workspace::FundView& view);

// A titled box across the width: the heading with an optional view at its
// right, a divider, then the child.
class FundSection final : public QWidget {
    Q_OBJECT
public:
    FundSection(const QString& title, QWidget* child, QWidget* trailing = nullptr, QWidget* parent = nullptr);
};

// "Show all <count> <noun>", a left-aligned text button.
QPushButton* fundShowAll(int count, const QString& noun, std::function<void()> action);

// The payouts section (key "fund-payouts"): the first three, or all of them
// once `expanded`, which the page keeps while the view keeps its place.
QWidget* fundPayouts(PrivateFundPage& page, const std::vector<workspace::FundPayout>& payouts, bool& expanded,
                     const QString& title = {});
// One payout (key "fund-payout-<id>"); only a paid one with a proof opens it.
FundRow* fundPayoutRow(PrivateFundPage& page, const workspace::FundPayout& payout);
// One transfer (key "fund-deposit-<id>"); `today` is the view's day.
FundRow* fundDepositRow(PrivateFundPage& page, const workspace::FundDeposit& deposit, const QString& today);
// "Money in and out" (key "fund-entries").
QWidget* fundEntries(PrivateFundPage& page, const std::vector<workspace::FundEntry>& entries);
// The saved bank QR (key "fund-bank"), or the prompt to save one.
QWidget* fundBankCard(PrivateFundPage& page, const std::optional<workspace::FundBank>& bank);

} // namespace velk::ui
