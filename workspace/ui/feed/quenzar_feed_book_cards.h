#pragma once

// The post cards of a post book outside the feed page (profiles, market and
// post pages): each card's actions go to the book, whose busy marks keep one
// action per post and kind in flight, and to the feed's ways into threads,
// options, shares and profiles.

#include "workspace/core/feed/post_book/feed_post_book.h"
#include "workspace/core/models/json.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/feed/quenzar_feed_share.h"
#include "workspace/ui/feed/quenzar_feed_thread.h"
#include "workspace/ui/trader_social/trader_links.h"

#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <functional>

class QWidget;

namespace velk::ui {

class FeedPostCard;

struct FeedBookCards {
    // Opens a trader's profile from the view of `context`.
    using TraderOpener = std::function<void(QWidget* context, const QString& traderId)>;

    // Guarded: actions run long after the cards were made, when either may
    // be gone.
    QPointer<workspace::VelkStore> store;
    QPointer<workspace::FeedPostBook> book;
    // The trader whose page shows the list: tapping them does nothing.
    QString shownTrader;
    // Handed to the profiles and pages opened from a card.
    TraderLinks links;
    // How a trader's profile opens; the trader profile with `links` when none.
    TraderOpener openTrader;
    // After the member blocked a post's author from its options.
    std::function<void()> onBlocked;
    // How quoting opens; the quote composer when none.
    FeedQuoteOpener quote;

    // The card of `post`, keyed by its id; `reply` replaces opening the thread.
    FeedPostCard* card(QWidget* context, const Json& post, bool flat = false, bool full = false,
                       std::function<void()> reply = {}) const;
    // The thread of `post` over the whole workspace; completes when it closes.
    QCoro::Task<void> thread(QWidget* context, Json post) const;
    // The thread of `post` as the whole body of a page.
    FeedThread* page(QWidget* context, const Json& post) const;

private:
    FeedThreadInputs threadInputs(QWidget* context, const Json& post) const;
    void trader(QWidget* context, const QString& id) const;
    QCoro::Task<void> share(QWidget* context, Json post, QString value) const;
    QCoro::Task<void> options(QWidget* context, Json post) const;
};

// Shows a non-empty sentence in a snack bar over `context`, replacing the one
// showing.
QCoro::Task<void> feedSay(QPointer<QWidget> context, QCoro::Task<std::optional<QString>> outcome);

} // namespace velk::ui
