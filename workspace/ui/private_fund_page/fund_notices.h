#pragma once

// Three notices about transfers and the bank QR that several fund screens
// show: the sent screenshot waiting for confirmation, the refused
// screenshot, and the missing bank QR with its way to the bank QR sheet.

#include "workspace/core/private_fund/fund_records.h"
#include "workspace/ui/private_fund_page/fund_page_state.h"
#include "workspace/ui/private_fund_widgets/fund_kit.h"

#include <functional>

namespace velk::ui {

// A card with the screenshot (key "fund-sent-screenshot"; a tap runs
// `open`), the waiting pill, "Screenshot sent" and when it was sent.
QWidget* fundSentScreenshot(FundPageState& state, const workspace::FundDeposit& deposit, std::function<void()> open);
// The alert (key "fund-rejected") that the last screenshot was not confirmed.
FundAlert* fundRejected(const workspace::FundDeposit& deposit);
// The caution that no bank QR is saved, with "Add bank QR" (key
// "fund-bank-change", inert while busy) opening the bank QR sheet, which
// returns to `after`. Keyed "fund-bank-missing".
QWidget* fundBankPrompt(FundPageState& state, FundStep after);

} // namespace velk::ui
