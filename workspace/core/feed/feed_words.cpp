/*
 * Finds the parts of a post's text that name a mentioned member or link to a post, and returns
 * them as sorted ranges that do not overlap. feedMentions filters the service's list, and its
 * result feeds both feedHasLinks, a quick substring test, and feedWordRuns, the full search. In
 * that search mentions claim their ranges first and links take only what is left.
 */
#include "workspace/core/feed/feed_words.h"

#include "workspace/core/feed/feed_post_link.h"
#include "workspace/core/models/models.h"

#include <QRegularExpression>

#include <algorithm>
#include <map>

namespace velk::workspace {

namespace {

// The ranges already claimed, by start. They never overlap, so only the last
// one starting before `to` can reach into [from, to): one look-up per
// occurrence, however many runs a long text holds.
bool wordsRangeFree(const std::map<int, int>& taken, int from, int to)
{
    auto after = taken.lower_bound(to);
    if (after == taken.begin())
        return true;
    // Ranges are half-open, so touching ones are both allowed: with [0, 5) taken, [5, 9) is free
    // because 5 <= 5.
    return std::prev(after)->second <= from;
}

} // namespace

QList<FeedMention> feedMentions(const Json& map)
{
    QList<FeedMention> mentions;
    const Json& list = models::field(map, "mentions");
    if (!list.is_array())
        return mentions;
    for (const Json& element : list) {
        if (!element.is_object())
            continue;
        const Json& id = models::field(element, "id");
        const Json& name = models::field(element, "name");
        if (!id.is_string() || !name.is_string())
            continue;
        FeedMention mention{QString::fromStdString(id.get<std::string>()),
                            QString::fromStdString(name.get<std::string>())};
        // An empty name would make the searched text a bare "@", which matches at every at sign.
        if (!mention.id.isEmpty() && !mention.name.isEmpty())
            mentions.append(std::move(mention));
    }
    return mentions;
}

bool feedHasLinks(const QString& text, const QList<FeedMention>& mentions, const platform::ServiceOrigin& origin)
{
    // Only the prefix is looked for, not the full link pattern, so a true answer does not by
    // itself promise that feedWordRuns finds a run.
    if (text.contains(feedPostLinkPrefix(origin)))
        return true;
    return std::any_of(mentions.begin(), mentions.end(),
                       [&](const FeedMention& mention) { return text.contains(u'@' + mention.name); });
}

std::vector<FeedWordRun> feedWordRuns(const QString& text, const QList<FeedMention>& mentions,
                                      const platform::ServiceOrigin& origin)
{
    std::vector<FeedWordRun> runs;
    std::map<int, int> taken;
    // A longer name that begins with a shorter one is claimed first.
    QList<FeedMention> longestFirst = mentions;
    // For "@Ann Lee" with members "Ann" and "Ann Lee", the longer name takes [0, 8) and the later
    // try at [0, 4) is refused. The stable sort lets the earlier of two equal names win.
    std::stable_sort(longestFirst.begin(), longestFirst.end(),
                     [](const FeedMention& a, const FeedMention& b) { return a.name.size() > b.name.size(); });
    for (const FeedMention& mention : longestFirst) {
        const QString written = u'@' + mention.name;
        // The search resumes after the whole occurrence, whether or not its range was free.
        for (qsizetype at = text.indexOf(written); at >= 0; at = text.indexOf(written, at + written.size())) {
            const int from = int(at);
            const int to = int(at + written.size());
            if (wordsRangeFree(taken, from, to)) {
                taken.emplace(from, to);
                runs.push_back({from, to, {}, mention.id});
            }
        }
    }
    // Links give way to mentions only: the pattern's own matches never overlap.
    QRegularExpressionMatchIterator links = feedPostLinkPattern(origin).globalMatch(text);
    while (links.hasNext()) {
        const QRegularExpressionMatch link = links.next();
        const int from = int(link.capturedStart());
        const int to = int(link.capturedEnd());
        if (wordsRangeFree(taken, from, to))
            runs.push_back({from, to, link.captured(1), {}});
    }
    // Runs were added name by name and then link by link, so they need sorting into text order.
    std::stable_sort(runs.begin(), runs.end(), [](const FeedWordRun& a, const FeedWordRun& b) { return a.from < b.from; });
    return runs;
}

} // namespace velk::workspace
