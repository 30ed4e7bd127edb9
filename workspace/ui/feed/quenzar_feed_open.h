#pragma once

// The feed's ways into a single post, into the posts on one market and into
// the target of a notice. The post and market pages have not landed in this
// build: opening a post or a market opens nothing and no notice is handled
// here, so callers fall back to their own routing.

#include "workspace/core/models/json.h"
#include "workspace/ui/trader_social/trader_links.h"

#include <QString>

#include <QCoroTask>

class QWidget;

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

// Opens the post of `postId` over the view of `context`; completes when its
// page is closed, or at once when nothing opened.
QCoro::Task<void> openFeedPost(QWidget* context, workspace::VelkStore& store, QString postId);

// Opens the posts that name `symbol`; nothing for an empty symbol, a store
// that is not signed in or the sample workspace. Completes when the page is
// closed, or at once when nothing opened.
QCoro::Task<void> openFeedSymbol(QWidget* context, workspace::VelkStore& store, QString symbol, TraderLinks links = {});

// Opens what a tapped notification or push message points at (its map's
// "data"); true when the message was handled.
bool openFeedNotice(QWidget* context, workspace::VelkStore& store, const Json& message);

} // namespace velk::ui
