#pragma once

// The sums of one broker day that the day review shows: its net, wins and
// losses, win rate and volume, and the title, message and review hint chosen
// by the day's outcome. Pure: built from the day's trades and the history's
// complete flag.

#include "workspace/core/models/trades.h"

#include <QList>
#include <QString>

#include <optional>

namespace velk::workspace {

class DayReview {
public:
    DayReview(QList<models::Trade> trades, bool historyComplete);

    const QList<models::Trade>& trades() const { return _trades; }
    // The history is complete and every trade of the day has a net.
    bool complete() const { return _complete; }
    // The sum of the nets when complete (0 without trades); none otherwise.
    std::optional<double> net() const { return _net; }
    bool winning() const;
    bool losing() const;
    // Counts when complete; 0 otherwise.
    int wins() const { return _wins; }
    int losses() const { return _losses; }
    int flat() const { return _flat; }
    // wins ÷ trades × 100 when complete and there are trades.
    std::optional<double> winRate() const;
    // The sum of the lot sizes when every trade has one.
    std::optional<double> volume() const { return _volume; }

    QString title() const;
    QString message() const;
    // The trade or habit to study first; empty when incomplete or without trades.
    QString focus() const;

private:
    QList<models::Trade> _trades;
    bool _complete = false;
    std::optional<double> _net;
    int _wins = 0;
    int _losses = 0;
    int _flat = 0;
    std::optional<double> _volume;
};

} // namespace velk::workspace
