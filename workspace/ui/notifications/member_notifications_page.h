#pragma once

// The workspace's inbox of account and workspace updates over the member's
// activity: three filters, marking the visible updates read, opening what an
// update points at, and the cards of the notification categories and of the
// background alerts. Reads once when first shown, then follows the activity.

#include "workspace/core/models/json.h"
#include "workspace/core/notifications/notification_item.h"
#include "workspace/ui/components/support/component_support.h"

#include <QHash>
#include <QList>
#include <QPointer>

#include <functional>

class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace velk::workspace {
class MemberActivity;
class VelkStore;
} // namespace velk::workspace

namespace velk::ui {

class GlassCard;
class NotificationItemCard;
class ToggleSwitch;

class MemberNotificationsPage final : public ThemedWidget {
    Q_OBJECT
public:
    // Opens the feed target of an update (a post, a trader, a conversation);
    // true when it opened something.
    using FeedOpener = std::function<bool(QWidget* context, workspace::VelkStore& store, const Json& item)>;

    // `activity` and `store` belong to the workspace host and outlive the
    // page. The page has one layout, so `embedded` changes nothing visible.
    MemberNotificationsPage(workspace::MemberActivity& activity, workspace::VelkStore& store, bool embedded = false,
                            QWidget* parent = nullptr);

    // The workspace's page table gives it openFeedNotice.
    void setFeedOpener(FeedOpener opener) { _feedOpener = std::move(opener); }

    workspace::NotificationFilter filter() const { return _filter; }
    void setFilter(workspace::NotificationFilter filter);
    bool preferencesShown() const { return _preferencesShown; }
    bool embedded() const { return _embedded; }
    // The updates the filter lets through now.
    models::JsonList visibleItems() const;

    QToolButton* preferencesButton() const { return _preferencesButton; }
    QToolButton* markReadButton() const { return _markReadButton; }
    QScrollArea* list() const { return _scroll; }
    GlassCard* preferencesCard() const { return _preferencesCard; }
    QLabel* preferenceNotice() const { return _preferenceNotice; }
    ToggleSwitch* choiceSwitch(const QString& key) const { return _switches.value(key); }
    QPushButton* pushButton() const { return _pushButton; }
    QLabel* pushNotice() const { return _pushNotice; }
    QPushButton* chip(workspace::NotificationFilter filter) const { return _chips.value(int(filter)); }
    GlassCard* errorCard() const { return _errorCard; }
    QLabel* errorText() const { return _errorText; }
    QWidget* emptyBlock() const { return _empty; }
    QLabel* emptyHeadline() const { return _emptyHeadline; }
    QList<NotificationItemCard*> itemCards() const { return _cards; }
    QPushButton* olderButton() const { return _older; }

    // What a tap on an update's card does.
    void openItem(const Json& item);
    // What pulling the list does: a plain read.
    void pullToRefresh();

Q_SIGNALS:
    // The page showed the activity's state again.
    void rebuilt();

protected:
    void showEvent(QShowEvent* event) override;
    void applyTheme() override;

private:
    QWidget* makeTitleBar();
    GlassCard* makePreferencesCard(QWidget* parent);
    GlassCard* makeAlertsCard(QWidget* parent);
    QWidget* makeChips(QWidget* parent);
    GlassCard* makeErrorCard(QWidget* parent);
    QWidget* makeEmptyBlock(QWidget* parent);
    void rebuildChoices();
    void rebuild();
    void rebuildCards(const models::JsonList& visible);

    QPointer<workspace::MemberActivity> _activity;
    QPointer<workspace::VelkStore> _store;
    bool _embedded;
    FeedOpener _feedOpener;
    workspace::NotificationFilter _filter = workspace::NotificationFilter::all;
    bool _preferencesShown = false;
    bool _refreshedOnce = false;

    QToolButton* _preferencesButton = nullptr;
    QToolButton* _markReadButton = nullptr;
    QScrollArea* _scroll = nullptr;
    GlassCard* _preferencesCard = nullptr;
    QWidget* _preferencesGap = nullptr;
    QVBoxLayout* _choiceRows = nullptr;
    QStringList _choiceKeys;
    QHash<QString, ToggleSwitch*> _switches;
    QLabel* _preferenceNotice = nullptr;
    QPushButton* _pushButton = nullptr;
    QLabel* _pushNotice = nullptr;
    QWidget* _pushNoticeGap = nullptr;
    QHash<int, QPushButton*> _chips;
    GlassCard* _errorCard = nullptr;
    QLabel* _errorText = nullptr;
    QWidget* _empty = nullptr;
    QLabel* _emptyHeadline = nullptr;
    QVBoxLayout* _cardColumn = nullptr;
    QList<NotificationItemCard*> _cards;
    models::JsonList _shownItems;
    bool _cardsBuilt = false;
    QPushButton* _older = nullptr;
};

} // namespace velk::ui
