/*
 * Sums one day's trades once, on construction, and then picks the wording from the stored results.
 * Two conclusions are kept apart: the net and the counts need a complete history and a net on
 * every trade, while the volume needs only a lot size on every trade. The texts test completeness
 * first, then an empty day, then the sign of the net, so an unfinished day is never described as
 * quiet, won or lost.
 */
#include "workspace/core/member/day_review.h"

namespace velk::workspace {

DayReview::DayReview(QList<models::Trade> trades, bool historyComplete) : _trades(std::move(trades))
{
    bool everyNet = true;
    bool everyLot = true;
    double sum = 0;
    double lots = 0;
    for (const models::Trade& trade : _trades) {
        const std::optional<double> net = trade.netResult();
        if (net) {
            sum += *net;
        } else {
            everyNet = false;
        }
        if (trade.lots) {
            lots += *trade.lots;
        } else {
            everyLot = false;
        }
    }
    // A single trade without a net makes the day incomplete, and the partial `sum` is then
    // discarded.
    _complete = historyComplete && everyNet;
    if (_complete) {
        _net = sum;
        for (const models::Trade& trade : _trades) {
            // Dereferenced without a test because `_complete` means the first pass found a net on
            // every trade.
            const double net = *trade.netResult();
            if (net > 0) {
                ++_wins;
            } else if (net < 0) {
                ++_losses;
            }
        }
        // The rest are flat: 5 trades with 3 wins and 1 loss leave 1.
        _flat = int(_trades.size()) - _wins - _losses;
    }
    // Independent of `_complete`, so volume can be known while the net is not. A day without
    // trades gives 0, not none.
    if (everyLot) {
        _volume = lots;
    }
}

// An incomplete day has no net and counts as 0 here, so it is neither winning nor losing.
bool DayReview::winning() const { return !_trades.isEmpty() && _net.value_or(0) > 0; }

bool DayReview::losing() const { return !_trades.isEmpty() && _net.value_or(0) < 0; }

std::optional<double> DayReview::winRate() const
{
    if (!_complete || _trades.isEmpty()) {
        return std::nullopt;
    }
    // Flat trades stay in the divisor: 2 wins, 1 loss and 1 flat trade give 50. The early return
    // also prevents a division by zero.
    return double(_wins) / double(_trades.size()) * 100.0;
}

QString DayReview::title() const
{
    if (!_complete) {
        return QStringLiteral("Review pending");
    }
    if (_trades.isEmpty()) {
        return QStringLiteral("A quiet day");
    }
    if (winning()) {
        return QStringLiteral("Winning Day");
    }
    if (losing()) {
        return QStringLiteral("A day to reflect");
    }
    return QStringLiteral("A balanced day");
}

QString DayReview::message() const
{
    // The branches follow the same order as in `title`; change both together or heading and
    // message will disagree.
    if (!_complete) {
        return QStringLiteral("Your review will appear when all trades and fees are available.");
    }
    if (_trades.isEmpty()) {
        return QStringLiteral("No closed trades on this broker day. Time away can be part of your process.");
    }
    if (winning()) {
        return QStringLiteral("Enjoy the progress. Record what worked and keep following your trading plan.");
    }
    if (losing()) {
        return QStringLiteral(
            "One losing day does not define your progress. Take a breath and review your process with kindness.");
    }
    return QStringLiteral("You finished near even. Review execution and costs alongside your trading plan.");
}

QString DayReview::focus() const
{
    // Besides leaving the hint empty, this return is what allows the loop below to dereference
    // every net.
    if (!_complete || _trades.isEmpty()) {
        return QString();
    }
    int winners = 0;
    int losers = 0;
    double won = 0;
    double lost = 0;
    const models::Trade* largestLoss = nullptr;
    for (const models::Trade& trade : _trades) {
        const double net = *trade.netResult();
        if (net > 0) {
            ++winners;
            won += net;
        } else if (net < 0) {
            ++losers;
            lost += -net;
            // The strict comparison keeps the earlier of two equal losses.
            if (!largestLoss || net < *largestLoss->netResult()) {
                largestLoss = &trade;
            }
        }
    }
    // Compares average sizes, not totals. Wins of 50 and 30 against one loss of 200 average 40 to
    // 200, so this hint applies. One win of 100 against three losses of 60 also loses the day, but
    // 100 exceeds 60 and the hint below names the first loss.
    if (losing() && winners > 0 && losers > 0 && won / winners < lost / losers) {
        return QStringLiteral("Average losses exceeded average winners today. Compare planned risk with the losses "
                              "you actually accepted, and journal any difference.");
    }
    if (losing() && largestLoss) {
        return QStringLiteral("Start with your largest loss: ") + largestLoss->symbol + QStringLiteral(", ticket #")
            + largestLoss->ticket + QStringLiteral(". Compare its entry, exit and position size with your plan.");
    }
    if (winning()) {
        return QStringLiteral(
            "Journal the entries and exits that worked, and check how closely your execution matched your plan.");
    }
    return QStringLiteral(
        "Compare your entries and exits with your checklist, then note one process change to test in your next review.");
}

} // namespace velk::workspace
