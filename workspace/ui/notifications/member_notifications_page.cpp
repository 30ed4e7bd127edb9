/*
 * Shows the member's notification inbox and lets its updates be filtered, marked read and opened.
 * The constructor builds the fixed widgets once, and from then on rebuild() copies the activity's
 * state into them. Most actions only call the activity, whose change brings rebuild() back through
 * the binding. The filter and the open state of the preferences card are the page's own, so
 * changing them calls rebuild() directly. Preference rows and update cards are replaced only when
 * the data behind them differs; otherwise the existing widgets stay.
 */
#include "workspace/ui/notifications/member_notifications_page.h"

#include "workspace/core/activity/member_activity.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/controls/toggle_switch.h"
#include "workspace/ui/member/native_tools.h"
#include "workspace/ui/notifications/notification_controls.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/view/change_binding.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace velk::ui {

namespace {

using workspace::NotificationFilter;

QLabel* notificationsText(const QString& text, QWidget* parent, TextRole role)
{
    QLabel* label = plainLabel(text, parent);
    label->setWordWrap(true);
    setTextRole(label, role);
    return label;
}

QToolButton* notificationsIconButton(char32_t glyph, int size, const QString& tip, const QString& key, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(key);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setAutoRaise(true);
    button->setIconSize(QSize(size, size));
    // The glyph is kept as a property, not as an icon, because its colour depends on the theme.
    // applyTheme() reads it back and renders the icon each time the theme is applied.
    button->setProperty("velkGlyph", uint(glyph));
    return button;
}

// A running save comes first, so a message left from an earlier change stays hidden until the new
// save ends. The standing hint appears only when there is neither a save nor a message.
QString notificationsPreferenceNotice(const workspace::MemberActivity& activity)
{
    if (activity.preferenceBusy()) {
        return QStringLiteral("Saving…");
    }
    if (!activity.preferenceMessage().isEmpty()) {
        return activity.preferenceMessage();
    }
    return QStringLiteral("Saves automatically. Trade results are off by default.");
}

// Loading is tested before enabled, so an activity that is enabled but still reading does not
// claim that the member is caught up.
QString notificationsEmptyHeadline(const workspace::MemberActivity& activity)
{
    if (activity.loading()) {
        return QStringLiteral("Loading updates…");
    }
    if (activity.enabled()) {
        return QStringLiteral("You’re all caught up");
    }
    return QStringLiteral("Notifications are getting ready");
}

} // namespace

// The order of the addWidget calls is the order on screen. The theme is applied last because that
// also runs the first rebuild(), which uses the widgets created here without testing them.
MemberNotificationsPage::MemberNotificationsPage(workspace::MemberActivity& activity, workspace::VelkStore& store,
                                                 bool embedded, QWidget* parent)
    : ThemedWidget(parent), _activity(&activity), _store(&store), _embedded(embedded)
{
    setObjectName(QStringLiteral("member-notifications"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(makeTitleBar());

    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("notifications-list"));
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    auto* content = new QWidget(_scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 8, 16, 28);
    column->setSpacing(0);

    _preferencesCard = makePreferencesCard(content);
    column->addWidget(_preferencesCard);
    // The gap is a widget and not layout spacing so that rebuild() can hide it together with the
    // card. Fixed spacing would leave 12 empty pixels above the alerts card.
    _preferencesGap = SizedBox::gap(12, content);
    column->addWidget(_preferencesGap);
    column->addWidget(makeAlertsCard(content));
    column->addSpacing(12);
    column->addWidget(makeChips(content));
    column->addSpacing(12);
    _errorCard = makeErrorCard(content);
    column->addWidget(_errorCard);
    _empty = makeEmptyBlock(content);
    column->addWidget(_empty);
    // The cards get a nested layout of their own. rebuildCards() can then simply append to it, and
    // the cards still land between the empty block and the button for older updates.
    _cardColumn = new QVBoxLayout;
    _cardColumn->setContentsMargins(0, 0, 0, 0);
    _cardColumn->setSpacing(10);
    column->addLayout(_cardColumn);
    _older = new QPushButton(QStringLiteral("Older updates"), content);
    _older->setObjectName(QStringLiteral("notifications-older"));
    setButtonKind(_older, ButtonKind::text);
    connect(_older, &QPushButton::clicked, this, [this] {
        if (_activity) {
            auto older = _activity->refresh(true);
            Q_UNUSED(older);
            // Shows at once whatever the call has already changed in the activity, such as its
            // loading state. The result of the read arrives later through the binding.
            rebuild();
        }
    });
    column->addWidget(_older, 0, Qt::AlignHCenter);
    column->addStretch(1);
    _scroll->setWidget(content);
    page->addWidget(_scroll, 1);
    // Needs no member to hold it: it makes itself a child of the list's viewport and goes away
    // with it.
    new PullToRefresh(_scroll, [this] { pullToRefresh(); });

    // Rebuilt after the turn in which the activity changed, so that a control
    // whose own signal changed it is never replaced while it is being handled.
    ChangeBinding* binding = bindRebuild(this, &activity, [this] { rebuild(); });
    binding->setCoalesced(true);
    applyTheme();
}

// Both buttons sit at the right edge, behind the stretch. They have no icon until applyTheme()
// gives them one.
QWidget* MemberNotificationsPage::makeTitleBar()
{
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("notifications-title-bar"));
    bar->setFixedHeight(44);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(4);
    row->addStretch(1);
    _preferencesButton = notificationsIconButton(icons::slidersHorizontal, 20, QStringLiteral("Notification preferences"),
                                                 QStringLiteral("notification-preferences"), bar);
    _preferencesButton->setCheckable(true);
    connect(_preferencesButton, &QToolButton::clicked, this, [this] {
        // The flag decides, not the button's own check mark. rebuild() sets the mark from the
        // flag, so the two agree even though the click has already toggled the button.
        _preferencesShown = !_preferencesShown;
        rebuild();
    });
    row->addWidget(_preferencesButton);
    _markReadButton = notificationsIconButton(icons::checkCheck, 21, QStringLiteral("Mark visible notifications read"),
                                              QStringLiteral("notification-mark-read"), bar);
    connect(_markReadButton, &QToolButton::clicked, this, [this] {
        // Takes the updates that pass the current filter, not the whole inbox. With a narrower
        // filter chosen, updates it hides are not sent to be marked.
        const models::JsonList visible = visibleItems();
        if (_activity && !visible.empty()) {
            auto marking = _activity->markRead(visible);
            Q_UNUSED(marking);
        }
    });
    row->addWidget(_markReadButton);
    return bar;
}

// The rows for the categories are not made here. _choiceRows stays empty until rebuildChoices()
// first runs with the card open.
GlassCard* MemberNotificationsPage::makePreferencesCard(QWidget* parent)
{
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* heading = notificationsText(QStringLiteral("Choose your notifications"), body, TextRole::titleSmall);
    heading->setContentsMargins(16, 0, 16, 0);
    column->addWidget(heading);
    column->addSpacing(6);
    auto* intro = notificationsText(
        QStringLiteral("Applies to your inbox and alerts on all devices. Trade history stays in Terminal and History."),
        body, TextRole::bodyMedium);
    intro->setContentsMargins(16, 0, 16, 0);
    column->addWidget(intro);
    _choiceRows = new QVBoxLayout;
    _choiceRows->setContentsMargins(0, 8, 0, 8);
    _choiceRows->setSpacing(0);
    column->addLayout(_choiceRows);
    _preferenceNotice = notificationsText(QString(), body, TextRole::bodySmall);
    _preferenceNotice->setObjectName(QStringLiteral("notification-preference-notice"));
    _preferenceNotice->setContentsMargins(16, 0, 16, 0);
    column->addWidget(_preferenceNotice);
    GlassCardOptions options;
    options.key = QStringLiteral("notification-category-settings");
    // The card pads only above and below. The texts and the choice rows each bring their own 16
    // pixels at the sides, so a new child of this card needs them too.
    options.padding = QMargins(0, 12, 0, 12);
    return new GlassCard(body, options, parent);
}

GlassCard* MemberNotificationsPage::makeAlertsCard(QWidget* parent)
{
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* headingRow = new QHBoxLayout;
    headingRow->setSpacing(8);
    headingRow->addWidget(new IconGlyph(icons::bell, 18, themeOf(parent).ink(), body));
    headingRow->addWidget(notificationsText(QStringLiteral("Background alerts"), body, TextRole::titleSmall), 1);
    column->addLayout(headingRow);
    column->addSpacing(7);
    column->addWidget(
        notificationsText(QStringLiteral("Your selected notifications, even outside Velk."), body, TextRole::bodyMedium));
    column->addSpacing(10);
    _pushButton = new QPushButton(QStringLiteral("Enable background alerts"), body);
    _pushButton->setObjectName(QStringLiteral("notification-enable-alerts"));
    _pushButton->setIconSize(QSize(17, 17));
    setButtonKind(_pushButton, ButtonKind::filled);
    // No rebuild() follows here. Whatever the activity reports back is shown through pushMessage()
    // on the next rebuild.
    connect(_pushButton, &QPushButton::clicked, this, [this] {
        if (_activity) {
            auto enabling = _activity->enablePush();
            Q_UNUSED(enabling);
        }
    });
    column->addWidget(_pushButton, 0, Qt::AlignLeft);
    // Hidden together with the notice, so a card without a message ends right below the button.
    _pushNoticeGap = SizedBox::gap(7, body);
    column->addWidget(_pushNoticeGap);
    _pushNotice = notificationsText(QString(), body, TextRole::bodySmall);
    _pushNotice->setObjectName(QStringLiteral("notification-push-notice"));
    column->addWidget(_pushNotice);
    GlassCardOptions options;
    options.key = QStringLiteral("notification-alert-settings");
    options.padding = QMargins(14, 14, 14, 14);
    return new GlassCard(body, options, parent);
}

// A chip's index is cast straight to NotificationFilter, so the labels must come in the order of
// the enum's values. The same index is the chip's key in _chips and the end of its object name.
QWidget* MemberNotificationsPage::makeChips(QWidget* parent)
{
    auto* chips = new QWidget(parent);
    chips->setObjectName(QStringLiteral("notification-filters"));
    auto* row = new QHBoxLayout(chips);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    const QStringList labels = workspace::notificationFilterLabels();
    for (int index = 0; index < labels.size(); ++index) {
        auto* chip = new QPushButton(labels.at(index), chips);
        chip->setObjectName(QStringLiteral("notification-filter-") + QString::number(index));
        chip->setCheckable(true);
        setButtonKind(chip, ButtonKind::chip);
        connect(chip, &QPushButton::clicked, this, [this, index] { setFilter(NotificationFilter(index)); });
        _chips.insert(index, chip);
        row->addWidget(chip);
    }
    row->addStretch(1);
    return chips;
}

// Holds the error text that rebuild() fills in, and is hidden while the activity reports no error.
// Retry runs the same plain read as pulling the list.
GlassCard* MemberNotificationsPage::makeErrorCard(QWidget* parent)
{
    auto* body = new QWidget;
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    _errorText = notificationsText(QString(), body, TextRole::bodyMedium);
    _errorText->setObjectName(QStringLiteral("notification-error-text"));
    row->addWidget(_errorText, 1);
    auto* retry = new QPushButton(QStringLiteral("Retry"), body);
    retry->setObjectName(QStringLiteral("notification-retry"));
    setButtonKind(retry, ButtonKind::text);
    connect(retry, &QPushButton::clicked, this, [this] { pullToRefresh(); });
    row->addWidget(retry);
    GlassCardOptions options;
    options.key = QStringLiteral("notification-error");
    auto* card = new GlassCard(body, options, parent);
    return card;
}

// Shown whenever the filter lets nothing through, so it can appear while the inbox still holds
// updates of another kind. Only the headline varies with the activity's state; the line below it
// is fixed.
QWidget* MemberNotificationsPage::makeEmptyBlock(QWidget* parent)
{
    auto* block = new QWidget(parent);
    block->setObjectName(QStringLiteral("notifications-empty"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(20, 44, 20, 44);
    column->setSpacing(0);
    column->addWidget(new IconGlyph(icons::bell, 32, themeOf(parent).muted(), block), 0, Qt::AlignHCenter);
    column->addSpacing(14);
    _emptyHeadline = notificationsText(QString(), block, TextRole::titleMedium);
    _emptyHeadline->setAlignment(Qt::AlignHCenter);
    column->addWidget(_emptyHeadline);
    column->addSpacing(8);
    auto* text = notificationsText(QStringLiteral("Updates from your selected notification categories appear here."),
                                   block, TextRole::bodyMedium);
    text->setAlignment(Qt::AlignHCenter);
    column->addWidget(text);
    return block;
}

// The flag is set before the read starts, so hiding and showing the page again, or a show event
// during the call, does not start a second first read.
void MemberNotificationsPage::showEvent(QShowEvent* event)
{
    ThemedWidget::showEvent(event);
    if (!_refreshedOnce && _activity) {
        _refreshedOnce = true;
        auto first = _activity->refresh();
        Q_UNUSED(first);
        rebuild();
    }
}

void MemberNotificationsPage::applyTheme()
{
    // The push button is made after the two title bar buttons, so this one test covers all three
    // buttons used below.
    if (!_pushButton) {
        return; // still being built
    }
    const VelkTheme& theme = themeOf(this);
    // A theme need not set an app bar icon colour; an invalid one falls back to the ink colour.
    const QColor icon = theme.appBar.iconColor.isValid() ? theme.appBar.iconColor : theme.ink();
    for (QToolButton* button : {_preferencesButton, _markReadButton}) {
        button->setIcon(glyphIcon(char32_t(button->property("velkGlyph").toUInt()), icon));
    }
    _pushButton->setIcon(glyphIcon(icons::bell, theme.scheme.onSecondaryContainer));
    // The tonal form of the filled button.
    _pushButton->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; }")
                                   .arg(theme.scheme.secondaryContainer.name(QColor::HexArgb),
                                        theme.scheme.onSecondaryContainer.name(QColor::HexArgb)));
    if (_activity) {
        rebuild();
    }
}

// Filtered afresh on each call and never cached, so the result follows both the activity and the
// filter. It is empty once the activity is gone.
models::JsonList MemberNotificationsPage::visibleItems() const
{
    if (!_activity) {
        return {};
    }
    return workspace::visibleNotifications(_activity->items(), _filter);
}

void MemberNotificationsPage::setFilter(NotificationFilter filter)
{
    // The same filter is not skipped. Clicking the chip that is already chosen unchecks it before
    // this runs, and only the rebuild checks it again.
    _filter = filter;
    rebuild();
}

void MemberNotificationsPage::pullToRefresh()
{
    if (_activity) {
        auto reading = _activity->refresh();
        Q_UNUSED(reading);
        // The activity announces the end of a read, not its start.
        rebuild();
    }
}

// Tries the targets in turn and stops at the first that opens: a conversation, then the feed
// opener, then the workspace route, after an account switch if the update names one. The update is
// marked read first, whichever target follows.
void MemberNotificationsPage::openItem(const Json& item)
{
    if (!_activity || !_store) {
        return;
    }
    // The calls below can lead to this page being destroyed. The guard lives on the stack, so it
    // can still be asked afterwards; it must be tested before _activity or _store, which are
    // members of the page.
    QPointer<MemberNotificationsPage> self(this);
    auto marking = _activity->markRead({item});
    Q_UNUSED(marking);
    if (!self || !_activity || !_store) {
        return;
    }
    if (_activity->openConversation(models::object(item, "data"))) {
        return;
    }
    // An unset opener counts as having opened nothing, and so does one that returns false. Both
    // fall through to the workspace route.
    if (!self || !_store || (_feedOpener && _feedOpener(this, *_store, item))) {
        return;
    }
    // Tested again because the opener has just run and may have closed the page even though it
    // returned false.
    if (!self || !_store) {
        return;
    }
    // The account comes from the update together with the store's billing data. Without one the
    // store keeps its current account and the route opens there.
    if (const std::optional<QString> account = workspace::notificationAccount(item, _store->resource(QStringLiteral("billing"))->data)) {
        // The hosted workspace's store hands a different id to its host,
        // which may replace this page while it switches.
        _store->setAccount(*account);
        if (!self || !_store) {
            return;
        }
    }
    // Comes after the account switch so that the route opens with the update's account already
    // set.
    auto opening = openWorkspace(this, *_store, QStringLiteral("Account update"), workspace::notificationRoute(item));
    Q_UNUSED(opening);
}

// Works in two steps: the rows are remade only when the offered keys change, then every switch is
// set from the activity. It uses _activity without a test, so it may only be called after
// rebuild() has made its own.
void MemberNotificationsPage::rebuildChoices()
{
    QStringList keys;
    const QList<workspace::ActivityCategory> choices = _activity->offeredChoices();
    for (const workspace::ActivityCategory& choice : choices) {
        keys << choice.key;
    }
    // Keys and their order are compared. Going from a, b to b, a remakes the rows, while the same
    // list again keeps the switches, including one that has just been clicked.
    if (keys != _choiceKeys) {
        _choiceKeys = keys;
        // Cleared before the rows go, since it holds plain pointers to switches that are deleted
        // with them.
        _switches.clear();
        // takeAt() hands over the layout item but not the widget in it, so each needs its own
        // removal. The widget is hidden at once because deleteLater() leaves it alive until the
        // event loop gets to it.
        while (QLayoutItem* row = _choiceRows->takeAt(0)) {
            if (QWidget* widget = row->widget()) {
                widget->hide();
                widget->deleteLater();
            }
            delete row;
        }
        for (const workspace::ActivityCategory& choice : choices) {
            auto* row = new QWidget(_preferencesCard);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(16, 8, 16, 8);
            line->setSpacing(12);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(2);
            texts->addWidget(notificationsText(choice.title, row, TextRole::bodyLarge));
            texts->addWidget(notificationsText(choice.description, row, TextRole::bodySmall));
            line->addLayout(texts, 1);
            auto* toggle = new ToggleSwitch({40, 22}, row);
            toggle->setObjectName(QStringLiteral("notification-choice-") + choice.key);
            toggle->setAccessibleName(choice.title);
            // The handler outlives this loop and the local list of choices, so it captures a copy
            // of the key.
            const QString key = choice.key;
            connect(toggle, &ToggleSwitch::clicked, this, [this, key](bool on) {
                if (_activity) {
                    auto saving = _activity->setNotificationPreference(key, on);
                    Q_UNUSED(saving);
                }
            });
            line->addWidget(toggle, 0, Qt::AlignVCenter);
            _switches.insert(choice.key, toggle);
            _choiceRows->addWidget(row);
        }
    }
    for (auto found = _switches.cbegin(); found != _switches.cend(); ++found) {
        // Setting a switch from stored state must not be announced as a change made by the member.
        const QSignalBlocker quiet(found.value());
        // A category with no stored preference reads as off.
        found.value()->setChecked(_activity->preferences().value(found.key(), false));
        // One running save locks all the switches, not just the one that was clicked.
        found.value()->setEnabled(!_activity->preferenceBusy());
    }
}

// Safe to call at any time and as often as needed, since it derives everything from the activity
// and the page's own flags. Without an activity it leaves the page as it was and emits nothing.
void MemberNotificationsPage::rebuild()
{
    if (!_activity) {
        return;
    }
    const workspace::MemberActivity& activity = *_activity;
    _preferencesButton->setChecked(_preferencesShown);
    _preferencesCard->setVisible(_preferencesShown);
    _preferencesGap->setVisible(_preferencesShown);
    // While the card is closed its rows and notice may lag behind the activity. Opening it runs
    // rebuild(), which brings them up to date.
    if (_preferencesShown) {
        rebuildChoices();
        _preferenceNotice->setText(notificationsPreferenceNotice(activity));
    }
    const bool pushNotice = !activity.pushMessage().isEmpty();
    _pushNotice->setText(activity.pushMessage());
    _pushNotice->setVisible(pushNotice);
    _pushNoticeGap->setVisible(pushNotice);
    for (auto chip = _chips.cbegin(); chip != _chips.cend(); ++chip) {
        // Exactly the chip whose index equals the filter ends up checked. The buttons do not
        // exclude one another, so this loop is what keeps the choice single.
        chip.value()->setChecked(chip.key() == int(_filter));
    }
    const std::optional<QString> error = activity.error();
    _errorCard->setVisible(error.has_value());
    _errorText->setText(error.value_or(QString()));

    const models::JsonList visible = visibleItems();
    _empty->setVisible(visible.empty());
    _emptyHeadline->setText(notificationsEmptyHeadline(activity));
    // A card reads its update only when it is built, including whether it is unread, so a changed
    // update needs a new card. Equal lists keep the old ones. The flag makes the first pass count
    // even if the list is empty and so equals the initial _shownItems.
    if (!_cardsBuilt || visible != _shownItems) {
        rebuildCards(visible);
    }
    _markReadButton->setEnabled(!visible.empty());
    // A value here means the activity has a point from which to read further back; without it
    // there is nothing for the button to ask for.
    _older->setVisible(activity.nextBefore().has_value());
    // Sent last, so a listener finds the whole page already up to date.
    Q_EMIT rebuilt();
}

// Replaces all the cards, even if a single update differs, and records the list they were built
// from for the next comparison in rebuild().
void MemberNotificationsPage::rebuildCards(const models::JsonList& visible)
{
    for (NotificationItemCard* card : std::as_const(_cards)) {
        _cardColumn->removeWidget(card);
        card->hide();
        // Deletion waits for the event loop, so a card that is still handling its own click is not
        // destroyed under its handler.
        card->deleteLater();
    }
    _cards.clear();
    QWidget* content = _scroll->widget();
    for (const Json& item : visible) {
        auto* card = new NotificationItemCard(item, content);
        // The update is captured by value, because the list passed in may be gone by the time the
        // card is tapped.
        connect(card, &NotificationItemCard::opened, this, [this, item] { openItem(item); });
        _cardColumn->addWidget(card);
        _cards.append(card);
    }
    _shownItems = visible;
    _cardsBuilt = true;
}

} // namespace velk::ui

#include "moc_member_notifications_page.cpp"
