/*
 * Builds the query maps and JSON bodies for reading and writing the feed; nothing is sent from
 * here. Reads start from one of the query functions, and `feedPageQuery` then adds the cursor for
 * an older page. Writes share two helpers that put in the action name and the ids before each
 * function adds its own keys.
 */
#include "workspace/core/feed/feed_requests.h"

namespace velk::workspace {

namespace {

const QString flagOn = QStringLiteral("1");

Json action(const char* name)
{
    Json body = Json::object();
    // Set first, and the callers append after it, which gives the bodies their key order.
    body["action"] = name;
    return body;
}

Json postAction(const char* name, const QString& postId, const std::optional<QString>& commentId)
{
    Json body = action(name);
    body["postId"] = models::jsonText(postId);
    // Without a reply the key is left out altogether, not sent as null; its presence is what makes
    // the request concern a reply.
    if (commentId) {
        body["commentId"] = models::jsonText(*commentId);
    }
    return body;
}

} // namespace

Query feedTimelineQuery(const QString& topic, bool mine, bool following)
{
    Query query;
    // Filters that are off add no key, so the default arguments give an empty query, and several
    // filters can be combined.
    if (!topic.isEmpty()) {
        query.insert(QStringLiteral("topic"), topic);
    }
    if (mine) {
        query.insert(QStringLiteral("mine"), flagOn);
    }
    if (following) {
        query.insert(QStringLiteral("following"), flagOn);
    }
    return query;
}

Query feedBlocksQuery()
{
    return {{QStringLiteral("blocks"), flagOn}};
}

Query feedThreadQuery(const QString& postId)
{
    return {{QStringLiteral("post"), postId}};
}

Query feedOneQuery(const QString& postId)
{
    return {{QStringLiteral("one"), postId}};
}

Query feedSymbolQuery(const QString& symbol)
{
    return {{QStringLiteral("symbol"), symbol}};
}

Query feedMineQuery()
{
    return {{QStringLiteral("mine"), flagOn}};
}

Query feedAuthorIdeasQuery(const QString& traderId)
{
    // The topic key is the same "idea" that `feedTopicStyle` recognises.
    return {{QStringLiteral("author"), traderId}, {QStringLiteral("topic"), QStringLiteral("idea")}};
}

Query feedAuthorPostsQuery(const QString& traderId)
{
    return {{QStringLiteral("author"), traderId}, {QStringLiteral("reposts"), flagOn}};
}

Query feedSearchQuery(const QString& text)
{
    return {{QStringLiteral("search"), text}};
}

Query feedPageQuery(Query query, bool append, const QString& cursor)
{
    // An append without a cursor returns the query unchanged, which asks for the first page again;
    // callers that must not repeat it have to check the cursor first.
    if (append && !cursor.isEmpty()) {
        query.insert(QStringLiteral("before"), cursor);
    }
    return query;
}

Json feedLikeBody(const QString& postId, bool liked)
{
    Json body = postAction("like", postId, std::nullopt);
    // Carries the wanted state, not a toggle, so sending the same body twice asks for the same
    // outcome.
    body["liked"] = liked;
    return body;
}

Json feedVoteBody(const QString& postId, const QString& side, const QString& currentVote)
{
    Json body = postAction("vote", postId, std::nullopt);
    // With a current vote of "long", choosing "long" sends null and choosing "short" sends
    // "short". The caller must therefore pass the vote as it stood before the tap.
    body["side"] = side == currentVote ? Json() : models::jsonText(side);
    return body;
}

Json feedRepostBody(const QString& postId, bool reposted)
{
    Json body = postAction("repost", postId, std::nullopt);
    body["reposted"] = reposted;
    return body;
}

Json feedReportBody(const QString& postId, const std::optional<QString>& commentId, const QString& reason)
{
    Json body = postAction("report", postId, commentId);
    body["reason"] = models::jsonText(reason);
    return body;
}

Json feedDeleteBody(const QString& postId, const std::optional<QString>& commentId)
{
    return postAction("delete", postId, commentId);
}

Json feedBlockBody(const QString& postId, const std::optional<QString>& commentId)
{
    return postAction("block", postId, commentId);
}

Json feedUnblockBody(const QString& blockId)
{
    // Starts from `action`, not `postAction`, because a block is lifted by its own id and no post
    // is involved.
    Json body = action("unblock");
    body["blockId"] = models::jsonText(blockId);
    return body;
}

} // namespace velk::workspace
