#pragma once

// The feed's ways into a single post and into the target of a notice. The
// post page has not landed in this build: opening a post opens nothing and no
// notice is handled here, so callers fall back to their own routing.

#include "workspace/core/models/json.h"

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

// Opens what a tapped notification or push message points at (its map's
// "data"); true when the message was handled.
bool openFeedNotice(QWidget* context, workspace::VelkStore& store, const Json& message);

} // namespace velk::ui
