/*
 * Compares each reading of an account's open positions with the one stored for the same source and
 * account, and reports tickets that vanished or appeared. The first reading of such a pair only
 * sets the baseline and makes no sound. However many tickets change, one call returns at most one
 * closing sound and one filled sound, the closing one first.
 */
#include "workspace/core/sounds/trade_sound_watcher.h"

#include <cmath>

namespace velk::workspace {

namespace {

// An empty string gives no ticket, and reading() then leaves that position out of the comparison.
std::optional<QString> ticketOf(const Json& position)
{
    const Json& ticket = models::field(position, "ticket");
    if (ticket.is_string()) {
        QString text = models::qText(ticket.get<std::string>());
        if (!text.isEmpty()) {
            return text;
        }
        return std::nullopt;
    }
    return models::numberText(ticket);
}

} // namespace

std::vector<VelkSound> TradeSoundWatcher::reading(const QString& source, const QString& accountId,
                                                  const models::JsonList& positions)
{
    if (accountId.isEmpty()) {
        return {};
    }
    Reading current;
    for (const Json& position : positions) {
        const auto ticket = ticketOf(position);
        if (!ticket) {
            continue;
        }
        current[*ticket] = models::number(position, "profit");
    }

    const QString key = source + QLatin1Char('|') + accountId;
    const auto previousEntry = _readings.constFind(key);
    const bool seenBefore = previousEntry != _readings.constEnd();
    // Copied before the insert below, which replaces the stored reading this iterator points to.
    const Reading previous = seenBefore ? *previousEntry : Reading();
    _readings.insert(key, current);

    if (!seenBefore) {
        // Positions open before watching began were never opened in our sight.
        for (const auto& [ticket, profit] : current) {
            _opened.insert(ticket);
        }
        return {};
    }

    bool anyOpened = false;
    for (const auto& [ticket, profit] : current) {
        if (previous.count(ticket) == 0 && !_opened.contains(ticket)) {
            _opened.insert(ticket);
            anyOpened = true;
        }
    }

    bool anyClosed = false;
    // Adds up the profits last seen before closing: -5 and +3 give -2, a loss. One missing profit
    // empties the sum for good, whatever the others were.
    std::optional<double> sum = 0.0;
    // An empty list of positions is a reading too: every ticket of the previous one then counts as
    // closed.
    for (const auto& [ticket, profit] : previous) {
        if (current.count(ticket) != 0 || _closed.contains(ticket)) {
            continue;
        }
        _closed.insert(ticket);
        anyClosed = true;
        if (sum && profit) {
            *sum += *profit;
        } else {
            sum.reset();
        }
    }

    if (_opened.size() > maxRemembered) {
        _opened.clear();
    }
    if (_closed.size() > maxRemembered) {
        _closed.clear();
    }

    std::vector<VelkSound> sounds;
    if (anyClosed) {
        // A sum that is missing or not a number counts as won.
        const bool lost = sum && !std::isnan(*sum) && *sum < 0;
        sounds.push_back(lost ? VelkSound::tradeLost : VelkSound::tradeWon);
    }
    if (anyOpened) {
        sounds.push_back(VelkSound::orderFilled);
    }
    return sounds;
}

} // namespace velk::workspace
