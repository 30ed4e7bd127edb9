#pragma once

// What the member's own account overview takes from the service's replies:
// the own posts of a feed read, the follower counts of a trader read, and the
// slots summary's glance and title. Never-failing: a missing or malformed
// field falls back to empty text, 0, none or an empty list.

#include "workspace/core/feed_decorations/feed_wear.h"
#include "workspace/core/models/json.h"

#include <QString>

#include <optional>
#include <vector>

namespace velk::workspace {

// A finite number truncated toward zero; none for anything else (and for
// numbers too large to count).
std::optional<qint64> accountWholeNumber(const Json& value);

struct OwnPostsRead {
    // The maps of `items` whose `mine` is true, in order.
    std::vector<Json> posts;
    // `nextCursor` is a non-empty text.
    bool more = false;
    // `authorBadge` when it is a text, else empty.
    QString authorBadge;
    // `features.decorations` is true.
    bool decorations = false;
    // The reply's `wear`, only with decorations.
    std::optional<FeedWear> wear;
    QString authorId;
};
OwnPostsRead readOwnPosts(const Json& reply);

// The sum of the posts' whole-number `likeCount`, a missing one counting as
// 0; kept within 0 and the int range.
int ownPostLikes(const std::vector<Json>& posts);

struct TraderCounts {
    // The reply's `trader` map; none when it is not a map.
    std::optional<Json> trader;
    std::optional<int> followers;
    std::optional<int> following;
};
TraderCounts readTraderCounts(const Json& reply);

// The slots glance: "—" / "Checking your slots" without a summary; else
// "<occupied> / <capacity>" with "<free> available" or "All slots in use",
// the free count kept within 0..1000.
struct AccountSlotsGlance {
    QString value;
    QString detail;
};
AccountSlotsGlance accountSlotsGlance(const std::optional<Json>& summary);

// The trading-accounts card's title by the summary's number of accounts.
QString tradingAccountsTitle(const std::optional<Json>& summary);

} // namespace velk::workspace
