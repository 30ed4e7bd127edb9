/*
 * Reads one decoded JSON value as three different replies of the account page and checks that each
 * reader stays within its bounds whatever the shape. The readers do not depend on each other, so
 * one input can test all of them; bytes that are no JSON are skipped.
 */
#include "fuzz/targets/targets.h"

#include "workspace/core/models/json.h"
#include "workspace/core/models/models.h"
#include "workspace/core/onboarding/account_reads.h"

namespace velk::fuzz {

int accountOverview(const std::uint8_t* data, std::size_t size)
{
    Json reply;
    try {
        reply = models::decodeJson(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const models::JsonDecodeError&) {
        return 0;
    }
    // The same bytes as a posts read, a trader read and a slots summary.
    const workspace::OwnPostsRead posts = workspace::readOwnPosts(reply);
    require(posts.posts.size() <= models::objects(reply, "items").size(), "more own posts than items");
    for (const Json& post : posts.posts)
        require(post.is_object() && models::isTrue(post, "mine"), "a post that is not the member's own");
    require(workspace::ownPostLikes(posts.posts) >= 0, "a negative like count");
    // One direction only: the feature may be on with nothing worn.
    require(!posts.wear || posts.decorations, "worn decorations without the decorations feature");

    const workspace::TraderCounts counts = workspace::readTraderCounts(reply);
    require(!counts.followers || *counts.followers >= 0, "a negative follower count");
    require(!counts.following || *counts.following >= 0, "a negative following count");
    // Counts may be absent for a known trader, but must not appear without one.
    require(counts.trader || (!counts.followers && !counts.following), "counts without a trader");

    const workspace::AccountSlotsGlance glance = workspace::accountSlotsGlance(reply);
    // The text has two forms. For "3 available" the part before the first space is read as 3; text
    // that is no number leaves the flag false and fails.
    if (glance.detail != QLatin1String("All slots in use")) {
        require(glance.detail.endsWith(QLatin1String(" available")), "a slots detail of another form");
        bool number = false;
        const int free = glance.detail.section(QLatin1Char(' '), 0, 0).toInt(&number);
        require(number && free >= 1 && free <= 1000, "a free slot count outside 1..1000");
    }
    require(!workspace::tradingAccountsTitle(reply).isEmpty(), "an empty accounts title");
    return 0;
}

} // namespace velk::fuzz
