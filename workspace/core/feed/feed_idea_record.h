#pragma once

// A post's trade idea (direction, entry, stop, target and timeframe, plain
// members of the post map) in its checked form, and the short map of a
// quoted post.

#include "workspace/core/models/json.h"

#include <QString>

#include <optional>

namespace velk::workspace {

struct FeedIdea {
    bool isLong = true;
    double entry = 0;
    double stop = 0;
    double target = 0;
    QString timeframe;

    // None unless the direction is "long" or "short", the three levels are
    // finite numbers, and the stop and the target lie strictly on their sides
    // of the entry.
    static std::optional<FeedIdea> of(const Json& post);

    // The reward in multiples of the risk.
    double ratio() const;
    // The risk's share of risk and reward, held to 0.08..0.92 for the bar.
    double riskShare() const;
    // "Risk 1 : Reward 2.5"; no decimals from 10 up.
    QString ratioText() const;
};

// The map of a quoted post as the quote card shows it; every key is always
// there. Levels come from the post's valid trade, else from its idea.
Json feedCardOf(const Json& post);

} // namespace velk::workspace
