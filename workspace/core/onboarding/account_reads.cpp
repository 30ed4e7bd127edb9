/*
 * Turns account replies, held as JSON, into typed counts, flags and short texts. Whole numbers
 * pass through accountWholeNumber(), whose "none" each caller either keeps, as the trader counts
 * do, or replaces with 0, as the like and slot sums do. An absent summary means the read has not
 * arrived and gets its own wording, distinct from an empty one.
 */
#include "workspace/core/onboarding/account_reads.h"

#include "workspace/core/feed/feed_text.h"
#include "workspace/core/models/models.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace velk::workspace {

namespace {

// A missing or unusable count stays absent, so it can be told from a real 0; negative counts
// become 0 and large ones stop at INT_MAX.
std::optional<int> accountCount(const Json& value)
{
    const std::optional<qint64> whole = accountWholeNumber(value);
    if (!whole)
        return std::nullopt;
    return int(std::clamp<qint64>(*whole, 0, INT_MAX));
}

} // namespace

// Fractions are cut toward zero: 3.9 gives 3 and -2.7 gives -2. The size limit also keeps the
// final conversion within qint64.
std::optional<qint64> accountWholeNumber(const Json& value)
{
    const std::optional<double> number = models::number(value);
    // Beyond 2^53 a double no longer counts in ones.
    if (!number || std::abs(*number) > 9.0e15)
        return std::nullopt;
    return qint64(std::trunc(*number));
}

OwnPostsRead readOwnPosts(const Json& reply)
{
    OwnPostsRead read;
    for (Json& post : models::objects(reply, "items")) {
        if (models::isTrue(post, "mine"))
            read.posts.push_back(std::move(post));
    }
    const Json& cursor = models::field(reply, "nextCursor");
    // Another page exists only when the cursor is non-empty text; a null or numeric cursor ends
    // the list.
    read.more = cursor.is_string() && !cursor.get_ref<const std::string&>().empty();
    const Json& badge = models::field(reply, "authorBadge");
    if (badge.is_string())
        read.authorBadge = QString::fromStdString(badge.get<std::string>());
    read.decorations = models::isTrue(models::field(reply, "features"), "decorations");
    // With the feature off, any `wear` in the reply is ignored and the field keeps its default.
    if (read.decorations)
        read.wear = FeedWear::of(models::field(reply, "wear"));
    read.authorId = feedAuthorId(reply);
    return read;
}

// The clamp runs after every post, so the sum cannot overflow and the order matters: likes of -5
// then 3 give 3, while 3 then -5 give 0.
int ownPostLikes(const std::vector<Json>& posts)
{
    qint64 sum = 0;
    for (const Json& post : posts)
        sum = std::clamp<qint64>(sum + accountWholeNumber(models::field(post, "likeCount")).value_or(0), 0, INT_MAX);
    return int(sum);
}

TraderCounts readTraderCounts(const Json& reply)
{
    TraderCounts counts;
    const Json& trader = models::field(reply, "trader");
    // Without a trader object the counts go back in their default state.
    if (!trader.is_object())
        return counts;
    counts.trader = trader;
    counts.followers = accountCount(models::field(trader, "followers"));
    counts.following = accountCount(models::field(trader, "following"));
    return counts;
}

// With 3 of 5 occupied the lines are "3 / 5" and "2 available". With 7 of 5 the difference of -2
// is raised to 0, so the second line says all are in use. The 1000 cap limits the available
// figure, not the numbers in the first line.
AccountSlotsGlance accountSlotsGlance(const std::optional<Json>& summary)
{
    if (!summary)
        return {models::noText, QStringLiteral("Checking your slots")};
    const qint64 occupied = accountWholeNumber(models::field(*summary, "occupied")).value_or(0);
    const qint64 capacity = accountWholeNumber(models::field(*summary, "capacity")).value_or(0);
    const qint64 free = std::clamp<qint64>(capacity - occupied, 0, 1000);
    // A capacity of 0 follows the same rule: nothing is free, so "0 / 0" with
    // "All slots in use".
    return {QString::number(occupied) + QStringLiteral(" / ") + QString::number(capacity),
            free > 0 ? QString::number(free) + QStringLiteral(" available") : QStringLiteral("All slots in use")};
}

// Counts the entries under `accounts`, independent of the `occupied` figure used for the slots.
QString tradingAccountsTitle(const std::optional<Json>& summary)
{
    if (!summary)
        return QStringLiteral("Reading your accounts\u2026");
    const std::size_t count = models::objects(*summary, "accounts").size();
    if (count == 0)
        return QStringLiteral("No trading account yet");
    if (count == 1)
        return QStringLiteral("1 account");
    return QString::number(count) + QStringLiteral(" accounts");
}

} // namespace velk::workspace
