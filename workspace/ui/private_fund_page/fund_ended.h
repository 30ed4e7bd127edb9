#pragma once

// The screen of a programme that has ended: why and with what balance, the
// whole contract in three figures, the money returned at the end, the
// nightly reports, payouts, transfers and entries, the terms, the chat and
// the way to apply again. One column; it keeps no state of its own.

#include "workspace/core/private_fund/fund_records.h"

#include <QList>
#include <QString>

#include <optional>

class QWidget;

namespace velk::ui {

class PrivateFundPage;

// "Private fund · 3 Feb 2025 to 9 Jun 2025", with the days that are known.
QString fundEndedPeriod(const workspace::FundContract& contract);
// Why the contract ended, in a sentence.
QString fundEndReason(const workspace::FundContract& contract);
// The payout that returned the money at the end, if any.
std::optional<workspace::FundPayout> fundReturnedPayout(const workspace::FundView& view);

// The screen's views after the leading ones, top to bottom.
QList<QWidget*> fundEndedViews(PrivateFundPage& page, const workspace::FundView& view);

} // namespace velk::ui
