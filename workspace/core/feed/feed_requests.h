#pragma once

// The feed's requests: every read and write goes to one endpoint. Queries are
// maps of plain values, which the service client encodes when it builds the
// address; write bodies keep their keys in the order the service documents.
// In the hosted workspace the gateway checks each write again: no body here
// names an account or a trader.

#include "workspace/core/models/json.h"
#include "workspace/core/service/velk_api.h"

#include <QString>

#include <optional>

namespace velk::workspace {

inline const QString feedPath = QStringLiteral("/api/quenzar-feed");

// --- Reads ----------------------------------------------------------------------

// The timeline: all topics for an empty `topic`, the member's own posts, the
// traders the member follows.
Query feedTimelineQuery(const QString& topic = {}, bool mine = false, bool following = false);
Query feedBlocksQuery();
// The replies to a post.
Query feedThreadQuery(const QString& postId);
Query feedOneQuery(const QString& postId);
// The posts that name a market, the text exactly as tapped.
Query feedSymbolQuery(const QString& symbol);
Query feedMineQuery();
Query feedAuthorIdeasQuery(const QString& traderId);
Query feedAuthorPostsQuery(const QString& traderId);
Query feedSearchQuery(const QString& text);
// The query of one page: the older page asks with `before` = the cursor, but
// only when there is a cursor; the first page never does.
Query feedPageQuery(Query query, bool append, const QString& cursor);

// --- Writes -----------------------------------------------------------------------

Json feedLikeBody(const QString& postId, bool liked);
// A vote for the side the member already chose withdraws it (`side` null).
Json feedVoteBody(const QString& postId, const QString& side, const QString& currentVote);
Json feedRepostBody(const QString& postId, bool reposted);
// A report of a post, or of one of its replies with `commentId`.
Json feedReportBody(const QString& postId, const std::optional<QString>& commentId, const QString& reason);
Json feedDeleteBody(const QString& postId, const std::optional<QString>& commentId = std::nullopt);
// Blocks the author of the post (or of the reply).
Json feedBlockBody(const QString& postId, const std::optional<QString>& commentId = std::nullopt);
Json feedUnblockBody(const QString& blockId);

} // namespace velk::workspace
