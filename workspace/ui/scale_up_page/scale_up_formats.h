#pragma once

// The planner's number texts, in the default locale.

#include <QString>

namespace velk::ui::scale_up {

// USD with its symbol and two decimals; "—" for a value that is not finite.
QString scaleUpMoney(double value);
// At most one decimal and "%": 12 gives "12%", 12.34 "12.3%"; "—" when not finite.
QString scaleUpPercent(double value);
// Two to three decimals: 0.1 gives "0.10", 0.125 "0.125".
QString scaleUpLots(double value);
// The chart axis's short USD text: "$12K", "$1.5M", "-$300" in en_US. Qt has
// no compact currency format; other locales get the whole-dollar currency text.
QString scaleUpAxisMoney(double value);

} // namespace velk::ui::scale_up
