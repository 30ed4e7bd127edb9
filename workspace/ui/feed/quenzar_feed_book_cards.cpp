/*
 * Builds feed cards from post maps and runs the actions behind their taps. Likes, votes and
 * reposts go to the post book, and the sentence each one yields is shown by feedSay; replies,
 * options, shares and profile taps go through a copy of the struct to its other methods. The
 * overlay thread and the page thread both take their inputs from threadInputs, whose head card is
 * made by card() again. Store, book and widget are captured as QPointer, and callbacks and resumed
 * coroutines test them before use.
 */
#include "workspace/ui/feed/quenzar_feed_book_cards.h"

#include "workspace/core/feed/feed_post_record.h"
#include "workspace/core/feed/feed_text.h"
#include "workspace/core/feed/post_book/feed_post_book.h"
#include "workspace/core/feed_media/feed_self.h"
#include "workspace/core/models/models.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/core/trader_social/trader_follows.h"
#include "workspace/ui/components/overlays/snack_bar.h"
#include "workspace/ui/feed/quenzar_feed_open.h"
#include "workspace/ui/feed/quenzar_feed_page.h"
#include "workspace/ui/feed/quenzar_feed_posts.h"
#include "workspace/ui/feed/quenzar_feed_share.h"
#include "workspace/ui/trader_social/trader_screens.h"

namespace velk::ui {

namespace {

// The author of an item: the member for their own, else its author id.
QString bookAuthorOf(const workspace::VelkStore& store, const Json& item)
{
    return workspace::feedFlag(item, "mine") ? store.owner() : workspace::feedAuthorId(item);
}

void bookNotice(QWidget* context, const QString& text, int durationMs = VelkSnackBar::showMs)
{
    // A null context covers a widget destroyed while the caller was waiting. Returning here also
    // leaves the bar that is showing in place when there is nothing to say.
    if (!context || text.isEmpty())
        return;
    if (VelkSnackBar* showing = VelkSnackBar::showing(context))
        showing->dismiss();
    VelkSnackBar::show(context, text, durationMs, nullptr);
}

} // namespace

// QCoro tasks start running when called, so the card callbacks can drop the returned task. The
// parameters are taken by value and so live in the coroutine's frame until it ends.
QCoro::Task<void> feedSay(QPointer<QWidget> context, QCoro::Task<std::optional<QString>> outcome)
{
    const std::optional<QString> sentence = co_await std::move(outcome);
    // The context is tested after the await, since its widget may have been destroyed in the
    // meantime.
    if (sentence && context)
        bookNotice(context, *sentence);
}

FeedPostCard* FeedBookCards::card(QWidget* context, const Json& post, bool flat, bool full,
                                  std::function<void()> reply) const
{
    using workspace::FeedPostBook;
    FeedPostCardInputs inputs;
    inputs.post = post;
    inputs.store = store;
    inputs.flat = flat;
    inputs.full = full;
    QPointer<FeedPostBook> held = book;
    // Without a book these flags keep the defaults of FeedPostCardInputs, and the like, vote and
    // repost handlers below stay unset.
    if (held) {
        inputs.votes = held->can("votes");
        inputs.trades = held->can("trades");
        inputs.badges = held->can("badges");
        inputs.pnl = held->can("pnl");
        inputs.decorations = held->can("decorations");
    }
    const QString id = workspace::feedPostId(post);
    QPointer<QWidget> where = context;
    // The callbacks hold a copy of the whole struct, so the FeedBookCards that made the card need
    // not outlive it.
    const FeedBookCards self = *this;
    // The busy mark is read when the card is made, not when it is tapped: a card built while a
    // like of this post is under way gets no like handler. Votes and reposts below follow the same
    // rule.
    if (held && !held->liking(id))
        inputs.onLike = [held, post, where] {
            if (held)
                feedSay(where, held->like(post));
        };
    // The thread coroutine takes its post by value, so it owns a copy even if the card and this
    // callback go away while the thread is open.
    inputs.onReply = reply ? std::move(reply) : std::function<void()>([self, where, post] {
        if (where)
            self.thread(where, post);
    });
    inputs.onOptions = [self, where, post] {
        if (where)
            self.options(where, post);
    };
    if (held && !held->voting(id))
        inputs.onVote = [held, post, where](const QString& side) {
            if (held)
                feedSay(where, held->vote(post, side));
        };
    if (store) {
        const QString author = bookAuthorOf(*store, post);
        // On the shown trader's own page the author gets no handler, so there is no tap to ignore
        // later.
        if (!author.isEmpty() && author != shownTrader)
            inputs.onAuthor = [self, where, author] { self.trader(where, author); };
    }
    if (held && !workspace::feedFlag(post, "mine") && !held->reposting(id))
        inputs.onRepost = [held, post, where] {
            if (held)
                feedSay(where, held->repost(post));
        };
    inputs.onShare = [self, where, post](const QString& value) {
        if (where)
            self.share(where, post, value);
    };
    QPointer<workspace::VelkStore> owned = store;
    inputs.onOpenPost = [owned, where, links = links](const QString& postId) {
        if (owned && where)
            openFeedPost(where, *owned, postId, links);
    };
    // No filter is needed here: trader() itself drops an empty id, a vanished widget and the shown
    // trader.
    inputs.onTrader = [self, where](const QString& traderId) { self.trader(where, traderId); };
    const Json& repostedBy = models::field(post, "repostedBy");
    // A repostedBy that is not an object gives an empty id, and the card then gets no reposter
    // handler.
    const QString reposter = repostedBy.is_object() ? workspace::feedText(repostedBy, "id") : QString();
    if (!reposter.isEmpty() && reposter != shownTrader)
        inputs.onReposter = [self, where, reposter] { self.trader(where, reposter); };
    auto* made = new FeedPostCard(std::move(inputs));
    made->setObjectName(QStringLiteral("feed-book-card-") + id);
    return made;
}

void FeedBookCards::trader(QWidget* context, const QString& id) const
{
    if (!context || id.isEmpty() || id == shownTrader)
        return;
    // A custom opener works without a store; only the default profile needs one.
    if (openTrader)
        openTrader(context, id);
    else if (store)
        openTraderProfileWith(context, *store, id, links);
}

QCoro::Task<void> FeedBookCards::share(QWidget* context, Json post, QString value) const
{
    QPointer<QWidget> where = context;
    QPointer<workspace::FeedPostBook> held = book;
    if (!store || !held)
        co_return;
    // The book's query tells whether this list holds the member's own posts. Only there is a new
    // quote inserted at once; in another list it would not belong, so a notice shown for 4000 ms
    // reports it instead.
    const bool ownList = held->query().value(QStringLiteral("mine")) == u"1";
    // Reposts from a book's card go through the book, which keeps one in
    // flight per post.
    FeedRepostHandler repost = [held, where](Json shared) -> QCoro::Task<std::optional<Json>> {
        if (held) {
            QCoro::Task<std::optional<QString>> sending = held->repost(std::move(shared));
            const std::optional<QString> sentence = co_await std::move(sending);
            if (sentence && where)
                bookNotice(where, *sentence);
        }
        // Nothing is handed back whatever the outcome: the book has done the repost and its
        // sentence, if there was one, has been shown here.
        co_return std::nullopt;
    };
    FeedQuoted quoted = [held, where, ownList](const Json& made) {
        if (ownList) {
            if (held)
                held->insert(made);
        } else if (where) {
            bookNotice(where, QStringLiteral("Your post is in the Feed"), 4000);
        }
    };
    QCoro::Task<std::optional<Json>> choosing =
        feedShareChosen(context, *store, std::move(post), std::move(value), held->features(), quoted, repost, quote);
    // Awaiting keeps this frame, and with it the two local handlers, alive until the share has
    // finished.
    co_await std::move(choosing);
}

QCoro::Task<void> FeedBookCards::options(QWidget* context, Json post) const
{
    QPointer<workspace::FeedPostBook> held = book;
    QPointer<workspace::VelkStore> owned = store;
    if (!owned)
        co_return;
    const QString author = bookAuthorOf(*owned, post);
    // Copied before the await: `this` may be the copy held by a card's callback, which can be gone
    // when the coroutine resumes. For the same reason the author is worked out beforehand.
    const std::function<void()> afterBlock = onBlocked;
    QCoro::Task<std::optional<Json>> asking = showFeedPostOptions(context, *owned, post);
    const std::optional<Json> answer = co_await std::move(asking);
    if (!answer || !owned)
        co_return;
    // A block ends here, so the post is not removed from the book by this method; refreshing the
    // list is left to the onBlocked callback.
    if (workspace::feedFlag(*answer, "blocked")) {
        workspace::TraderFollows::of(*owned).blocked(author);
        if (afterBlock)
            afterBlock();
        co_return;
    }
    // Any other answer about the member's own post takes it out of the book. For someone else's
    // post nothing more happens.
    if (workspace::feedFlag(post, "mine") && held)
        held->remove(workspace::feedPostId(post));
}

FeedThreadInputs FeedBookCards::threadInputs(QWidget* context, const Json& post) const
{
    QPointer<QWidget> where = context;
    FeedThreadInputs inputs;
    inputs.store = store;
    // Without a store the owner, and with it selfId, is empty.
    inputs.owner = store ? store->owner() : QString();
    inputs.selfId = inputs.owner;
    inputs.post = post;
    inputs.headSource = book;
    QPointer<workspace::FeedPostBook> held = book;
    if (held) {
        const Json& features = held->features();
        inputs.mediaOn = workspace::feedCan(features, "media");
        inputs.badges = workspace::feedCan(features, "badges");
        inputs.decorations = workspace::feedCan(features, "decorations");
    }
    if (store)
        inputs.mentionsOn = workspace::FeedSelf::of(*store).mentions();
    const FeedBookCards self = *this;
    const QString id = workspace::feedPostId(post);
    // The head is looked up by id among the book's current items at each call, so it shows the
    // post as the book has it now, not as it was when the thread opened. Passing `focus` as the
    // reply action keeps the head's reply from opening the same thread again. A post that has left
    // the book gives no card.
    inputs.headCard = [self, held, id, where](std::function<void()> focus) -> QWidget* {
        if (!held)
            return nullptr;
        for (const Json& item : held->items()) {
            if (workspace::feedPostId(item) == id)
                return self.card(where, item, false, true, std::move(focus));
        }
        return nullptr;
    };
    QPointer<workspace::VelkStore> owned = store;
    const QString postAuthor = store ? bookAuthorOf(*store, post) : QString();
    inputs.onAuthor = [self, owned, postAuthor, where](const Json& reply) {
        if (!owned || !where)
            return;
        const QString tapped = bookAuthorOf(*owned, reply);
        // The comparison is with the author of the thread's post, not with shownTrader, so a reply
        // by the shown trader under someone else's post still opens their profile.
        if (!tapped.isEmpty() && tapped != postAuthor) {
            if (self.openTrader)
                self.openTrader(where, tapped);
            else
                openTraderProfileWith(where, *owned, tapped, self.links);
        }
    };
    inputs.onBlocked = [owned] {
        if (owned)
            workspace::TraderFollows::of(*owned).blocked();
    };
    // The thread reports its comment count back to the book, which patches only that key of the
    // post.
    inputs.onCount = [held, id](qint64 count) {
        if (held)
            held->patch(id, Json{{"commentCount", count}});
    };
    return inputs;
}

QCoro::Task<void> FeedBookCards::thread(QWidget* context, Json post) const
{
    // The inputs are built before the first suspension, while `this` and the context still exist.
    QCoro::Task<void> shown = showFeedThread(context, threadInputs(context, post));
    co_await std::move(shown);
}

FeedThread* FeedBookCards::page(QWidget* context, const Json& post) const
{
    return feedThreadPage(threadInputs(context, post), context);
}

} // namespace velk::ui
