#pragma once

// What a store carries over to the store that replaces it when the host
// renews an equivalent session: the recent review views and the terminal's
// cached chart views, for one member and account.

#include "workspace/core/read_views/saved_read_views.h"
#include "workspace/core/terminal/terminal_view_cache.h"

#include <QString>

#include <memory>

namespace velk::workspace {

struct ReadPresentationSnapshot {
    QString owner;
    QString account;
    // Fetch time and JSON text of each view's restricted data, most recently used first.
    ReadViewTexts views;
    // The terminal view cache's entries of that member and account.
    std::shared_ptr<const TerminalViewCache> terminalViews;
};

} // namespace velk::workspace
