/*
 * Judges the age of a cached read and counts the views showing it.
 */
#include "workspace/core/store/resource.h"

namespace velk::workspace {

bool Resource::needsRefresh(std::chrono::milliseconds maxAge, const QDateTime& now) const
{
    if (stale || !fetchedAt || !fetchedAt->isValid())
        return true;
    // Reaching the limit counts as old: with 30000 ms, an age of 29999 is still fresh.
    return fetchedAt->msecsTo(now) >= maxAge.count();
}

int Resource::retainView() { return retainedViews++; }

void Resource::releaseView()
{
    if (retainedViews > 0)
        --retainedViews;
}

} // namespace velk::workspace
