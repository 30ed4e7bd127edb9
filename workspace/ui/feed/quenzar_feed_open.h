#pragma once

// The feed's ways into a single post, into the posts on one market and into
// the target of a notice. The market page has not landed in this build:
// opening a market opens nothing.

#include "workspace/core/models/json.h"
#include "workspace/ui/feed/quenzar_feed_thread.h"
#include "workspace/ui/trader_social/trader_links.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <optional>

namespace velk::workspace {
class FeedPostBook;
class VelkStore;
}

namespace velk::ui {

// One post by id with its reply thread, reading it through a book of its own:
// the gone note ("feed-post-gone") for a post the member may not see, the
// failure with "Try again", or the thread in place. Blocking the post's
// author from its options closes the page.
class FeedPostPage final : public QWidget {
    Q_OBJECT
public:
    FeedPostPage(workspace::VelkStore& store, QString postId, TraderLinks links, QWidget* parent = nullptr);
    ~FeedPostPage() override;

    workspace::FeedPostBook& book() const { return *_book; }
    FeedThread* thread() const { return _thread; }

private:
    std::optional<Json> post() const;
    void rebuild();

    QPointer<workspace::VelkStore> _store;
    QString _postId;
    TraderLinks _links;
    workspace::FeedPostBook* _book;
    QPointer<QWidget> _content;
    QPointer<FeedThread> _thread;
};

// Opens the post of `postId` over the view of `context` (nothing for an empty
// id, a signed-out store or the sample workspace); completes when its page is
// closed, or at once when nothing opened.
QCoro::Task<void> openFeedPost(QWidget* context, workspace::VelkStore& store, QString postId, TraderLinks links = {});

// Opens the posts that name `symbol`; nothing for an empty symbol, a store
// that is not signed in or the sample workspace. Completes when the page is
// closed, or at once when nothing opened.
QCoro::Task<void> openFeedSymbol(QWidget* context, workspace::VelkStore& store, QString symbol, TraderLinks links = {});

// Opens what a tapped notification or push message points at (its map's
// "data": a post, else a trader, else a room or peer while chat is connected);
// true when the message was handled.
bool openFeedNotice(QWidget* context, workspace::VelkStore& store, const Json& message);

} // namespace velk::ui
