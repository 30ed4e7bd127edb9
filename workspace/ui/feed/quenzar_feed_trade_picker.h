#pragma once
// What the trade and P&L pickers say about the trading account they read.
#include <QString>

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

struct FeedOpenAccount {
    // Broker and shortened login, else "the trading account you have open".
    QString label;
    // The member has more than one trading account.
    bool several = false;
};

// The selected trading account as the accounts summary describes it.
FeedOpenAccount _openAccount(workspace::VelkStore& store);

// A closing time as "5 Mar 07:30" in the zone the text carries (UTC for "Z"
// or an offset); "" when the text is no ISO 8601 date-time.
QString _when(const QString& iso);

} // namespace velk::ui
