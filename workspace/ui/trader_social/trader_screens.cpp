/*
 * Passes requests for a trader screen on to the functions held by the nearest TraderScreens above
 * the calling view. Each request first checks the store, the scope and the one opener it needs,
 * and returns quietly when one of them fails. Otherwise it awaits the opener, so the caller
 * resumes when that finishes. Where links are taken, they are completed from the context just
 * before the call.
 */
#include "workspace/ui/trader_social/trader_screens.h"

#include "workspace/core/feed/feed_chat_hooks.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/view/scope.h"

#include <QWidget>

namespace velk::ui {

// The host becomes the QObject parent, so the scope and its openers are deleted with it.
TraderScreens::TraderScreens(QWidget* host, TraderScreenOpeners openers) : QObject(host), _openers(std::move(openers))
{
}

TraderScreens* TraderScreens::of(const QWidget* widget) { return widget ? scopeOf<TraderScreens>(widget) : nullptr; }

bool traderScreensOpen(const workspace::VelkStore& store) { return store.signedIn() && !store.preview(); }

QCoro::Task<void> openTraderProfile(QWidget* context, workspace::VelkStore& store, QString traderId)
{
    TraderLinks links;
    // The hook is read now: chat may connect or go while the profile is open,
    // and the profile offers what held when it opened.
    if (const workspace::ChatMemberMessenger& hook = workspace::messageMemberHook()) {
        links.message = [hook](QWidget* where, const QString& member) { hook(where, member); };
    }
    co_await openTraderProfileWith(context, store, std::move(traderId), std::move(links));
}

// The id and links are taken by value because the coroutine keeps its own copies while suspended;
// the store is only referenced and must outlive the await.
QCoro::Task<void> openTraderProfileWith(QWidget* context, workspace::VelkStore& store, QString traderId,
                                        TraderLinks links)
{
    TraderScreens* screens = TraderScreens::of(context);
    // The scope is tested before its openers are read, and an unset opener counts as no screen,
    // since calling it would throw.
    if (traderId.isEmpty() || !traderScreensOpen(store) || !screens || !screens->openers().profile)
        co_return;
    co_await screens->openers().profile(context, store, std::move(traderId), TraderLinks::from(std::move(links), context));
}

QCoro::Task<void> openTraderProfilePreview(QWidget* context, workspace::VelkStore& store)
{
    TraderScreens* screens = TraderScreens::of(context);
    // No id is passed here, so the store's own member id must be present instead.
    if (store.owner().isEmpty() || !traderScreensOpen(store) || !screens || !screens->openers().preview)
        co_return;
    co_await screens->openers().preview(context, store);
}

QCoro::Task<void> openTraderSearch(QWidget* context, workspace::VelkStore& store, TraderLinks links)
{
    TraderScreens* screens = TraderScreens::of(context);
    if (!traderScreensOpen(store) || !screens || !screens->openers().search)
        co_return;
    co_await screens->openers().search(context, store, TraderLinks::from(std::move(links), context));
}

QCoro::Task<void> openTraderList(QWidget* context, workspace::VelkStore& store, bool followers, QString traderId,
                                 TraderLinks links)
{
    TraderScreens* screens = TraderScreens::of(context);
    if (traderId.isEmpty() || !traderScreensOpen(store) || !screens || !screens->openers().list)
        co_return;
    co_await screens->openers().list(context, store, followers, std::move(traderId),
                                     TraderLinks::from(std::move(links), context));
}

} // namespace velk::ui

#include "moc_trader_screens.cpp"
