/*
 * Builds post links and the pattern that finds them from one shared prefix, so the two can't drift
 * apart for the same origin.
 */
#include "workspace/core/feed/feed_post_link.h"

#include <QHash>

#include <mutex>

namespace velk::workspace {

QString feedPostLinkPrefix(const platform::ServiceOrigin& origin)
{
    return origin.header() + QStringLiteral("/feed/p/");
}

QString feedPostLink(const QString& id, const platform::ServiceOrigin& origin)
{
    return feedPostLinkPrefix(origin) + id;
}

QRegularExpression feedPostLinkPattern(const platform::ServiceOrigin& origin)
{
    // A program talks to one origin, tests to a handful: the few compiled
    // patterns are kept for good.
    static std::mutex guard;
    static QHash<QString, QRegularExpression> compiled;
    const QString prefix = feedPostLinkPrefix(origin);
    // Held across both lookup and insert, because the table is shared by all callers; they receive
    // a copy and need no lock afterwards.
    const std::lock_guard lock(guard);
    auto found = compiled.constFind(prefix);
    if (found != compiled.constEnd())
        return *found;
    // Escaping keeps the dots of a host name from matching any character.
    QRegularExpression pattern(
        QRegularExpression::escape(prefix)
        + QStringLiteral("([a-f0-9]{8}-[a-f0-9]{4}-4[a-f0-9]{3}-[89ab][a-f0-9]{3}-[a-f0-9]{12})(?![A-Za-z0-9-])"));
    pattern.optimize();
    compiled.insert(prefix, pattern);
    return pattern;
}

} // namespace velk::workspace
