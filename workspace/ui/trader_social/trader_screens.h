#pragma once

// The ways into the trader screens: a trader's profile, the member's own
// profile as others see it, the trader search and the follower and following
// lists. They open from views far below the screens' own libraries (feed
// cards, chat, the rows of these very screens), so callers go through the
// openers here; the openers reach the screens through the TraderScreens scope
// above the calling view, which the program's entry attaches to its top
// widget. Without a scope nothing opens.

#include "workspace/ui/trader_social/trader_links.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>

class QWidget;

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

struct TraderScreenOpeners {
    // A trader's profile; the own id is taken to the own account page.
    std::function<QCoro::Task<void>(QWidget* context, workspace::VelkStore& store, QString traderId,
                                    TraderLinks links)>
        profile;
    // The member's own profile as other members see it.
    std::function<QCoro::Task<void>(QWidget* context, workspace::VelkStore& store)> preview;
    std::function<QCoro::Task<void>(QWidget* context, workspace::VelkStore& store, TraderLinks links)> search;
    // Who follows the trader (`followers`), or whom the trader follows.
    std::function<QCoro::Task<void>(QWidget* context, workspace::VelkStore& store, bool followers, QString traderId,
                                    TraderLinks links)>
        list;
};

// The trader screens of every view at or below `host`.
class TraderScreens final : public QObject {
    Q_OBJECT
public:
    TraderScreens(QWidget* host, TraderScreenOpeners openers);

    const TraderScreenOpeners& openers() const { return _openers; }

    // The nearest scope at or above the widget, or none.
    static TraderScreens* of(const QWidget* widget);

private:
    TraderScreenOpeners _openers;
};

// Each completes when the screen it opened closes, or at once when nothing
// opened: nothing opens for an empty trader id, outside a signed-in store
// (the sample workspace included) or without screens above `context`. The
// links are completed from `context` (TraderLinks::from).

// A trader's profile, with the chat's message-member hook as its message link.
QCoro::Task<void> openTraderProfile(QWidget* context, workspace::VelkStore& store, QString traderId);
QCoro::Task<void> openTraderProfileWith(QWidget* context, workspace::VelkStore& store, QString traderId,
                                        TraderLinks links);
QCoro::Task<void> openTraderProfilePreview(QWidget* context, workspace::VelkStore& store);
QCoro::Task<void> openTraderSearch(QWidget* context, workspace::VelkStore& store, TraderLinks links = {});
QCoro::Task<void> openTraderList(QWidget* context, workspace::VelkStore& store, bool followers, QString traderId,
                                 TraderLinks links = {});

// Whether trader screens may open over the store: signed in, not the sample.
bool traderScreensOpen(const workspace::VelkStore& store);

} // namespace velk::ui
