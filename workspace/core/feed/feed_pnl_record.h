#pragma once

// A profit-and-loss summary of a post author's broker account over one
// period, in its checked form with the texts its card shows, and the three
// formats of those texts.

#include "workspace/core/models/json.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace velk::platform {
class Clock;
}

namespace velk::workspace {

// Each period with its label, in the order the picker offers them.
const std::vector<std::pair<QString, QString>>& feedPnlPeriods();

struct FeedPnl {
    QString period; // "day", "month" or "all"
    QString fromDay;
    QString throughDay; // YYYY-MM-DD or empty
    qint64 trades = 0;
    qint64 wins = 0;
    qint64 losses = 0;
    std::optional<double> winRate;
    std::optional<double> profitFactor;
    QString result; // "profit", "loss" or "even"
    std::optional<double> net;
    QString currency;
    std::optional<bool> real;
    QString broker;
    qint64 checkedAt = 0;

    // None unless `value` is a map with a known period and either a known
    // result or a net amount. `broker` stands in when the map names none.
    static std::optional<FeedPnl> of(const Json& value, const QString& broker = {});

    // Itself, or a copy without the amount and its currency.
    FeedPnl withAmount(bool shown) const;
    // The percent of winning trades: the service's, else wins over trades.
    std::optional<double> winShare() const;
    // "+12.00 USD · 3 trades · 33.3% won".
    QString summary() const;
    // The band's figure: the amount, else "PROFIT", "LOSS" or "FLAT".
    QString standing() const;
    // "Today, 9 Jan", "9 Jan 2024", "January 2024", "All time"; today is the
    // broker day of the clock.
    QString headline(const platform::Clock& clock) const;
    // "through 9 Jan 2024", "through 20 Feb" or empty.
    QString through() const;
    // "As of 14:05", "As of 9 Jan, 14:05", "As of 9 Jan 2024, 14:05" or empty.
    QString asOf(const platform::Clock& clock) const;
    QString seal() const;
};

// 58.333 → "58.3%", 50 → "50%", held to 0..100.
QString feedPnlShare(double percent);
// "+1,234.50 USD": en_US grouping whatever the machine's language.
QString feedPnlAmount(double amount, const QString& currency);
// 1.456 → "1.46", 12.34 → "12.3", 150 → "150".
QString feedPnlFactor(double factor);

} // namespace velk::workspace
