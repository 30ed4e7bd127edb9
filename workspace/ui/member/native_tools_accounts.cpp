/*
 * Shows the member's trading accounts as cards with their slot, setup progress and actions, plus a
 * form for requesting another one. The fixed frame is built once; sync then switches between a
 * waiting view and the full page and rebuilds the summaries and cards only when a signature of
 * their data changes. Two sources are joined by account id: the page's record with accounts and
 * slots, and the slots summary with progress rows. Actions are coroutines that ask for
 * confirmation where needed, send through the page, and check after each wait that what they use
 * still exists.
 */
#include "workspace/ui/member/native_tools_sections.h"

#include "workspace/core/models/connection_state.h"
#include "workspace/core/models/models.h"
#include "workspace/core/store/resource.h"
#include "workspace/core/store/selected_trading_account.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/account/account_removal.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/controls/expansion_tile.h"
#include "workspace/ui/components/desktop_sections.h"
#include "workspace/ui/components/overlays/snack_bar.h"
#include "workspace/ui/components/resource_view.h"
#include "workspace/ui/components/support/role_label.h"
#include "workspace/ui/member/confirm_action.h"
#include "workspace/ui/member/native_tools.h"
#include "workspace/ui/shell/original_flow_actions.h"
#include "workspace/ui/studio_layout/studio_card_grid.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velk::ui {

namespace {

const QString accountsApi = QStringLiteral("/api/accounts");
const QString accountsSlotsKey = QStringLiteral("account-slots");
const QString accountsSlotsPath = QStringLiteral("/api/accounts/summary");
// The service's six set-up steps, in short.
const QString accountsStepNames =
    QStringLiteral("Approved → Slot → Sign-in → Terminal → Account data → Bot ready");

QString accountsText(const Json& value, std::string_view key) { return models::textValue(value, key, QString()); }

// Drops the fraction towards zero, so 3.9 becomes 3 and -0.5 becomes 0. A value that is missing or
// not a number also gives 0, which callers cannot tell from a real zero.
qint64 accountsWhole(const Json& value, std::string_view key)
{
    const std::optional<double> number = models::number(value, key);
    return number ? qint64(std::trunc(*number)) : 0;
}


// The first slot of the record that holds the account, or an empty map.
Json accountsSlotOf(const Json& account, const Json& record)
{
    const QString id = accountsText(account, "id");
    for (const Json& slot : models::objects(record, "slots")) {
        // Without the test for an empty id, an account with no id would match the first slot that
        // has no account_id, as both read as empty text.
        if (!id.isEmpty() && accountsText(slot, "account_id") == id)
            return slot;
    }
    return Json::object();
}

// Both rules need an approved account in an included slot with a row whose
// terminal is not at work.
bool accountsSlotFree(const Json& account, const Json& record, const Json& row)
{
    // The slot comes from the member's record while the row comes from the slots summary, so both
    // reads have to know the account before either rule can pass.
    const Json slot = accountsSlotOf(account, record);
    return models::isText(models::field(account, "status"), "approved") && !slot.empty()
           && models::isText(models::field(slot, "kind"), "included") && !row.empty() && !models::isTrue(row, "working");
}

} // namespace

// Creates everything that stays for the life of the section. The form sits outside the parts that
// sync replaces, so what is typed there survives new data. sync is called last because it uses the
// widgets made here.
TradingAccountsSection::TradingAccountsSection(NativeTools* page) : QWidget(page), _page(page)
{
    setObjectName(QStringLiteral("trading-accounts"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    // Before the slots read has data.
    _checking = new QWidget;
    auto* checkingColumn = new QVBoxLayout(_checking);
    checkingColumn->setContentsMargins(0, 0, 0, 0);
    checkingColumn->addWidget(new DesktopPageIntro(QStringLiteral("Your trading accounts."),
                                                   QStringLiteral("Checking your saved account capacity and setup progress.")));
    if (workspace::VelkStore* store = _page->store()) {
        QPointer<workspace::VelkStore> storeRef(store);
        // The content builder returns an empty widget because there is nothing to show here once
        // data exists: sync then hides this whole holder and shows the full page instead.
        auto* view = new ResourceView(
            store->resource(accountsSlotsKey),
            [storeRef] {
                if (storeRef) {
                    // Force asks for a new read even when the store already has a resource under
                    // this key.
                    workspace::LoadOptions forced;
                    forced.force = true;
                    auto reading = storeRef->load(accountsSlotsKey, accountsSlotsPath, forced);
                    Q_UNUSED(reading);
                }
            },
            [](const Json&) -> QWidget* { return new QWidget; });
        view->setObjectName(QStringLiteral("trading-accounts-slots-view"));
        // The resource is fetched by key on every change, so the view would also follow a resource
        // object that was replaced in the store. With the view as context, the connection ends
        // when the view does.
        connect(store, &workspace::VelkStore::changed, view, [view, storeRef] {
            if (storeRef) {
                view->setResource(storeRef->resource(accountsSlotsKey));
                view->refresh();
            }
        });
        checkingColumn->addWidget(view);
    }
    column->addWidget(_checking);

    _full = new QWidget;
    auto* fullColumn = new QVBoxLayout(_full);
    fullColumn->setContentsMargins(0, 0, 0, 0);
    fullColumn->setSpacing(12);
    // Made before the page intro, which takes the button as its trailing widget.
    _toggle = keyedButton(QStringLiteral("Add account"), ButtonKind::filled, QStringLiteral("trading-accounts-toggle"));
    _toggle->setIcon(glyphIcon(icons::wallet, Qt::white));
    connect(_toggle, &QPushButton::clicked, this, [this] { setFormOpen(!_formOpen); });
    fullColumn->addWidget(new DesktopPageIntro(QStringLiteral("Your trading accounts."),
                                               QStringLiteral("Each account keeps its own slot, connection, positions "
                                                              "and Bot settings."),
                                               _toggle));
    // An empty layout that keeps the place of the summaries above the form. sync puts each new
    // grid in here, and the cards have a holder of the same kind at the bottom, so replacing
    // either one leaves the order of the page alone.
    _summaryHolder = new QVBoxLayout;
    _summaryHolder->setContentsMargins(0, 0, 0, 0);
    fullColumn->addLayout(_summaryHolder);

    auto* form = new QWidget;
    auto* formColumn = new QVBoxLayout(form);
    formColumn->setContentsMargins(0, 0, 0, 0);
    formColumn->setSpacing(10);
    formColumn->addWidget(roleLabel(QStringLiteral("Add an account for approval"), TextRole::titleMedium));
    formColumn->addWidget(roleLabel(
        QStringLiteral("Use the exact account number and full server. Approval comes first; slot activation and the "
                       "secure MT5 sign-in follow separately."),
        TextRole::bodySmall));
    formColumn->addWidget(new DesktopFormGrid(_page->accountFields(false)));
    _submit = keyedButton(QStringLiteral("Submit for approval"), ButtonKind::filled,
                          QStringLiteral("trading-accounts-submit"));
    connect(_submit, &QPushButton::clicked, this, &TradingAccountsSection::submitRequest);
    formColumn->addWidget(_submit, 0, Qt::AlignLeft);
    GlassCardOptions formOptions;
    formOptions.key = QStringLiteral("desktop-add-account");
    _formCard = new GlassCard(form, formOptions);
    fullColumn->addWidget(_formCard);

    fullColumn->addWidget(new Eyebrow(QStringLiteral("Account workspace")));
    GlassCardOptions emptyOptions;
    emptyOptions.key = QStringLiteral("trading-accounts-empty");
    _empty = new GlassCard(roleLabel(QStringLiteral("No accounts yet. Add your broker account to begin referral "
                                     "approval."),
                                         TextRole::bodyMedium),
                           emptyOptions);
    fullColumn->addWidget(_empty);
    _cardHolder = new QVBoxLayout;
    _cardHolder->setContentsMargins(0, 0, 0, 0);
    fullColumn->addLayout(_cardHolder);
    column->addWidget(_full);

    connect(_page, &NativeTools::stateChanged, this, &TradingAccountsSection::sync);
    if (_page->store())
        connect(_page->store(), &workspace::VelkStore::changed, this, &TradingAccountsSection::sync);
    sync();
}

// Gives an empty object without a store or before data arrives, which sync then reads as a member
// with no accounts.
Json TradingAccountsSection::record() const
{
    workspace::VelkStore* store = _page->store();
    if (!store)
        return Json::object();
    const std::shared_ptr<workspace::Resource> resource = store->resource(_page->readKey());
    return resource->data ? models::object(*resource->data) : Json::object();
}

// A resource that exists but holds no data yet, such as one whose first read is still running,
// counts as not loaded. The full page stays hidden until this turns true.
bool TradingAccountsSection::slotsLoaded() const
{
    workspace::VelkStore* store = _page->store();
    return store && store->holdsResource(accountsSlotsKey) && store->resource(accountsSlotsKey)->data.has_value();
}

Json TradingAccountsSection::slotsData() const
{
    if (!slotsLoaded())
        return Json::object();
    // The data is dereferenced without another test, which holds only because slotsLoaded has just
    // confirmed both the store and the value.
    return models::object(*_page->store()->resource(accountsSlotsKey)->data);
}

// An account id set in the store wins; otherwise the row picked by the shared selection helper is
// used. The result can be empty, and accountCard then marks no card as selected.
QString TradingAccountsSection::selectedId() const
{
    workspace::VelkStore* store = _page->store();
    if (!store)
        return {};
    if (!store->accountId().isEmpty())
        return store->accountId();
    return accountsText(workspace::selectedTradingAccountRow(*store), "id");
}

// Finds the account's row in the slots summary, where the key is "id". accountsSlotOf looks in the
// member's record instead, where a slot names its account as "account_id". The empty object for no
// match is what the callers test for.
Json TradingAccountsSection::slotRow(const Json& account, const Json& slots)
{
    const QString id = accountsText(account, "id");
    for (const Json& row : models::objects(slots, "accounts")) {
        if (!id.isEmpty() && accountsText(row, "id") == id)
            return row;
    }
    return Json::object();
}

// Release and removal exclude each other through the observer state. Missing or "suspended" allows
// a release, "active" allows a removal, and any other value allows neither. A missing row also
// reads as no observer, but accountsSlotFree turns that case down because it needs a row.
bool TradingAccountsSection::canReleaseSlot(const Json& account, const Json& record, const Json& slots)
{
    const Json row = slotRow(account, slots);
    const Json& observer = models::field(row, "observer_state");
    return accountsSlotFree(account, record, row) && (observer.is_null() || models::isText(observer, "suspended"));
}

bool TradingAccountsSection::canRemoveAccount(const Json& account, const Json& record, const Json& slots)
{
    const Json row = slotRow(account, slots);
    return accountsSlotFree(account, record, row) && models::isText(models::field(row, "observer_state"), "active");
}

// Lists the evidence shown inside the card's expansion tile, or nothing when the slots summary has
// no row for the account. The scale is fixed at the six steps named in accountsStepNames, unlike
// the bar on the card itself, which uses the total sent with the row.
QList<QWidget*> TradingAccountsSection::slotProgress(const Json& account, const Json& slots)
{
    const Json row = slotRow(account, slots);
    if (row.empty())
        return {};
    QList<QWidget*> views;
    const QString title = accountsText(row, "title");
    views.append(roleLabel(title.isEmpty() ? models::noText : title, TextRole::titleSmall,
                           QStringLiteral("evidence-title")));
    const qint64 completed = accountsWhole(models::field(row, "progress"), "completed");
    auto* bar = new QProgressBar;
    bar->setObjectName(QStringLiteral("evidence-bar"));
    bar->setRange(0, 6);
    // QProgressBar ignores a value outside its range, so a count of 8 would leave the bar empty.
    // Clamping it to 6 shows a full bar.
    bar->setValue(int(std::clamp<qint64>(completed, 0, 6)));
    bar->setTextVisible(false);
    bar->setFixedHeight(6);
    views.append(bar);
    views.append(roleLabel(QString::number(completed) + QStringLiteral(" of 6 steps · ") + accountsStepNames,
                           TextRole::bodySmall, QStringLiteral("evidence-steps")));
    const QString detail = accountsText(row, "detail");
    views.append(roleLabel(detail.isEmpty() ? models::noText : detail, TextRole::bodySmall,
                           QStringLiteral("evidence-detail")));
    const QString email = accountsText(row, "email_status");
    // A status that is present but empty still gets its line, while a missing one gets none.
    if (models::field(row, "email_status").is_string() || !email.isEmpty())
        views.append(roleLabel(QStringLiteral("Setup email: ") + email, TextRole::bodySmall,
                               QStringLiteral("evidence-email")));
    return views;
}

void TradingAccountsSection::setFormOpen(bool open)
{
    _formOpen = open;
    sync();
}

// Runs on every change of page or store, in two stages. The form, its buttons and the empty notice
// are set each time because that is cheap; the summaries and cards are replaced only if their
// signature has changed.
void TradingAccountsSection::sync()
{
    const bool loaded = slotsLoaded();
    _checking->setVisible(!loaded);
    _full->setVisible(loaded);
    // Stops before any card is touched. Cards built earlier stay hidden in the page and are
    // compared with the new data when it arrives.
    if (!loaded)
        return;
    const bool busy = _page->busy();
    const Json data = record();
    const Json slots = slotsData();
    const models::JsonList accounts = models::objects(data, "accounts");

    _toggle->setText(_formOpen ? QStringLiteral("Close account form") : QStringLiteral("Add account"));
    _toggle->setEnabled(!busy);
    _formCard->setVisible(_formOpen);
    _submit->setText(busy ? QStringLiteral("Submitting…") : QStringLiteral("Submit for approval"));
    // The same three conditions are tested again in submitRequest and must be kept in step with
    // it.
    _submit->setEnabled(!busy && !_page->loginField()->text().trimmed().isEmpty() && _page->hasSelectedServer());
    _empty->setVisible(accounts.empty());

    const QString selected = selectedId();
    // Holds everything the cards are drawn from. The busy digit is needed because the buttons on a
    // card get their enabled state only when the card is built. The open state of the form is left
    // out on purpose, so opening it does not rebuild the cards.
    const QString signature = QString::fromUtf8(models::encodeJson(data)) + QString::fromUtf8(models::encodeJson(slots))
                              + selected + (busy ? u'1' : u'0');
    if (signature == _cardsSignature && _cards)
        return;
    _cardsSignature = signature;

    const qint64 capacity = accountsWhole(slots, "capacity");
    const qint64 occupied = accountsWhole(slots, "occupied");
    // With 3 slots and 1 in use this gives 2. With 4 in use out of 3 the difference of -1 becomes
    // 0, so a negative number is never shown as available; the upper limit is 100.
    const qint64 free = std::clamp<qint64>(capacity - occupied, 0, 100);
    qint64 approved = 0;
    for (const Json& account : accounts) {
        if (models::isText(models::field(account, "status"), "approved"))
            ++approved;
    }
    // Removing the parent takes the old grid out of the layout at once, while its deletion waits
    // for the event loop. Hiding comes first, since a widget without a parent would be a window of
    // its own.
    if (_summaries) {
        _summaries->hide();
        _summaries->setParent(nullptr);
        _summaries->deleteLater();
    }
    auto* slotSummary = new DesktopSummary(QStringLiteral("Account slots"),
                                           QString::number(occupied) + QStringLiteral(" / ") + QString::number(capacity),
                                           QString::number(free) + QStringLiteral(" available"));
    slotSummary->setObjectName(QStringLiteral("trading-accounts-slots"));
    auto* approvedSummary = new DesktopSummary(QStringLiteral("Approved accounts"), QString::number(approved),
                                               QStringLiteral("Approval is separate from connection"));
    approvedSummary->setObjectName(QStringLiteral("trading-accounts-approved"));
    _summaries = new StudioCardGrid({slotSummary, approvedSummary}, 200, 3);
    _summaryHolder->addWidget(_summaries);

    // The delay in deleting matters most here. A click on a card can change the store and so lead
    // back into sync, and the clicked button must still exist when its signal returns.
    if (_cards) {
        _cards->hide();
        _cards->setParent(nullptr);
        _cards->deleteLater();
    }
    QList<QWidget*> cards;
    for (const Json& account : accounts)
        cards.append(accountCard(account, data, slots, selected));
    _cards = new StudioCardGrid(cards, 340, 2);
    _cards->setObjectName(QStringLiteral("trading-accounts-cards"));
    _cardHolder->addWidget(_cards);
}

// Builds one card from scratch and keeps no reference to it. Whatever should outlast a rebuild has
// to live in the section, as the open state of the evidence tile does.
QWidget* TradingAccountsSection::accountCard(const Json& account, const Json& record, const Json& slots,
                                             const QString& selected)
{
    const QString id = accountsText(account, "id");
    const Json row = slotRow(account, slots);
    const Json slot = accountsSlotOf(account, record);
    const bool isSelected = !id.isEmpty() && id == selected;
    const bool approved = models::isText(models::field(account, "status"), "approved");
    const bool busy = _page->busy();
    // Without a usable next action the card falls back to "review". An account with no row in the
    // slots summary therefore shows the note about the referral review at the bottom of the card.
    const QString nextAction = row.contains("nextAction") && models::field(row, "nextAction").is_string()
                                   ? accountsText(row, "nextAction")
                                   : QStringLiteral("review");
    // Handlers and coroutines started from the card reach the section through this guarded
    // pointer, since either of them may still be pending when the section goes away.
    QPointer<TradingAccountsSection> self(this);

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* head = new QHBoxLayout;
    head->addWidget(roleLabel(accountsText(account, "broker") + QStringLiteral(" · #") + accountsText(account, "login"),
                              TextRole::titleMedium, QStringLiteral("account-card-head")),
                    1);
    const QString status = accountsText(account, "status");
    // Being selected takes the place of the status on the pill. The status can still appear as the
    // card's title, but only when the row has no title of its own.
    auto* pill = new Pill(isSelected ? QStringLiteral("Selected") : (status.isEmpty() ? models::noText : status),
                          accent::blue);
    pill->setObjectName(QStringLiteral("account-card-pill"));
    head->addWidget(pill, 0, Qt::AlignTop);
    column->addLayout(head);
    const QString server = accountsText(account, "server");
    QLabel* serverLabel = roleLabel(server.isEmpty() ? models::noText : server, TextRole::bodyMedium,
                                    QStringLiteral("account-card-server"));
    serverLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(serverLabel);
    QString title = accountsText(row, "title");
    if (title.isEmpty())
        title = status.isEmpty() ? models::noText : status;
    column->addWidget(roleLabel(title, TextRole::titleSmall, QStringLiteral("account-card-title")));
    QString detail = accountsText(row, "detail");
    if (detail.isEmpty())
        detail = accountsText(account, "note");
    column->addWidget(roleLabel(detail, TextRole::bodySmall, QStringLiteral("account-card-detail")));
    const Json progress = models::object(row, "progress");
    const qint64 total = accountsWhole(progress, "total");
    // A total of 0 leaves the bar out altogether: a QProgressBar with the range 0 to 0 would show
    // an endless busy animation instead of no progress.
    if (total > 0) {
        const qint64 completed = std::clamp<qint64>(accountsWhole(progress, "completed"), 0, total);
        auto* bar = new QProgressBar;
        // The bar takes int while the counts are 64-bit, so both are limited before they are
        // narrowed. The label below uses the counts without this limit.
        bar->setRange(0, int(std::min<qint64>(total, 1'000'000)));
        bar->setValue(int(std::min<qint64>(completed, 1'000'000)));
        bar->setTextVisible(false);
        bar->setFixedHeight(6);
        column->addWidget(bar);
        column->addWidget(roleLabel(QString::number(completed) + QStringLiteral(" of ") + QString::number(total)
                                    + QStringLiteral(" setup steps confirmed"),
                                        TextRole::bodySmall, QStringLiteral("account-card-progress")));
    }
    column->addWidget(roleLabel(models::accountSlotDetails(account, record), TextRole::bodySmall,
                                QStringLiteral("account-card-slot")));
    if (models::number(row, "last_seen"))
        column->addWidget(roleLabel(QStringLiteral("Data received ")
                                    + models::brokerEvidenceTime(models::field(row, "last_seen")),
                                        TextRole::bodySmall, QStringLiteral("account-card-seen")));

    auto* actions = new QHBoxLayout;
    actions->setSpacing(6);
    if (approved) {
        auto* use = keyedButton(isSelected ? QStringLiteral("Selected") : QStringLiteral("Use account"),
                                ButtonKind::outlined, QStringLiteral("account-card-use"));
        use->setIcon(glyphIcon(isSelected ? icons::check : icons::arrowRight, themeOf(this).muted()));
        // The account already in use cannot be chosen again, and nothing can be chosen while a
        // request is running.
        use->setEnabled(!busy && !isSelected);
        connect(use, &QPushButton::clicked, this, [self, id] {
            if (self && self->_page->store())
                self->_page->store()->setAccount(id);
        });
        actions->addWidget(use);
    }
    // Activation is offered only while the account has no slot, and the next group of conditions
    // needs one, so a card never shows both buttons. An approved account without a slot whose next
    // action is "review" gets neither.
    if (approved && slot.empty() && nextAction == QLatin1String("activate")) {
        auto* activate = keyedButton(QStringLiteral("Activate slot"), ButtonKind::filled,
                                     QStringLiteral("account-card-activate"));
        activate->setEnabled(!busy);
        connect(activate, &QPushButton::clicked, this, [self, account] {
            if (self) {
                auto activating = self->activateSlot(account);
                Q_UNUSED(activating);
            }
        });
        actions->addWidget(activate);
    }
    if (approved && !slot.empty()) {
        // The label follows the next action, but the click does the same thing in all four cases.
        // Any action not listed here reads as "Connect account".
        const QString label = nextAction == QLatin1String("credentials") ? QStringLiteral("Review sign-in")
                              : nextAction == QLatin1String("progress") ? QStringLiteral("View setup progress")
                              : nextAction == QLatin1String("terminal") ? QStringLiteral("Connection details")
                                                                        : QStringLiteral("Connect account");
        auto* connection = keyedButton(label, ButtonKind::text, QStringLiteral("account-card-connection"));
        connection->setEnabled(!busy);
        connect(connection, &QPushButton::clicked, this, [self, id] {
            if (!self || !self->_page->store())
                return;
            // The account is selected before the setup route opens, so that the setup starts with
            // this account as the store's current one and not with the one chosen earlier.
            self->_page->store()->setAccount(id);
            self->_page->setupAction(QStringLiteral("/app/automation"));
        });
        actions->addWidget(connection);
    }
    if (canReleaseSlot(account, record, slots)) {
        auto* release = keyedButton(QStringLiteral("Release slot"), ButtonKind::text, QStringLiteral("account-card-release"));
        release->setEnabled(!busy);
        // The handler keeps its own copy of the account, because the reference passed to this
        // method is valid only while sync is building the cards.
        connect(release, &QPushButton::clicked, this, [self, account] {
            if (self) {
                auto releasing = self->releaseSlot(account);
                Q_UNUSED(releasing);
            }
        });
        actions->addWidget(release);
    }
    if (canRemoveAccount(account, record, slots)) {
        auto* remove = keyedButton(QStringLiteral("Remove account"), ButtonKind::text, QStringLiteral("account-card-remove"));
        remove->setEnabled(!busy);
        connect(remove, &QPushButton::clicked, this, [self, account] {
            if (self) {
                auto removing = self->removeAccount(account);
                Q_UNUSED(removing);
            }
        });
        actions->addWidget(remove);
    }
    actions->addStretch(1);
    column->addLayout(actions);
    if (nextAction == QLatin1String("review"))
        column->addWidget(roleLabel(QStringLiteral("Referral review updates automatically. Your submitted account "
                                    "details stay saved."),
                                        TextRole::bodySmall, QStringLiteral("account-card-review-note")));

    // The key contains the account id, so each card finds its own state again after a rebuild,
    // even when the order of the accounts has changed.
    const QString evidenceKey = QStringLiteral("account-evidence:") + id;
    VelkExpansionTileOptions tileOptions;
    tileOptions.key = evidenceKey;
    tileOptions.initiallyExpanded = _evidenceOpen.value(evidenceKey, false);
    tileOptions.dense = true;
    auto* tile = new VelkExpansionTile(roleLabel(QStringLiteral("Setup evidence"), TextRole::labelLarge),
                                       slotProgress(account, slots), tileOptions);
    // Opening the tile only records the state. It does not call sync, so the card is not replaced
    // under the pointer.
    connect(tile, &VelkExpansionTile::expansionChanged, this, [self, evidenceKey](bool open) {
        if (self)
            self->_evidenceOpen.insert(evidenceKey, open);
    });
    column->addWidget(tile);

    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("desktop-account-") + id);
    frame->setProperty("selected", isSelected);
    auto* frameColumn = new QVBoxLayout(frame);
    // The margin equals the width of the selection border and is there for every card, so
    // selecting one does not shift its content.
    frameColumn->setContentsMargins(2, 2, 2, 2);
    frameColumn->addWidget(new GlassCard(body));
    // The selector names this one frame. QLabel is also a QFrame, so a plain QFrame rule would
    // draw the border around each label inside the card as well.
    if (isSelected)
        frame->setStyleSheet(QStringLiteral("QFrame#%1 { border: 2px solid %2; border-radius: 10px; }")
                                 .arg(frame->objectName(), velkTone(this, accent::blue).name()));
    return frame;
}

// Does nothing when the page is busy or the form is incomplete. The body reads the page's fields
// at the time of the click, and the request runs on after this method returns.
void TradingAccountsSection::submitRequest()
{
    if (_page->busy() || _page->loginField()->text().trimmed().isEmpty() || !_page->hasSelectedServer())
        return;
    Json body = Json::object();
    body["action"] = "request";
    body["broker"] = _page->broker().toStdString();
    body["login"] = _page->loginField()->text().trimmed().toStdString();
    body["server"] = _page->serverField()->text().trimmed().toStdString();
    body["note"] = _page->referralField()->text().trimmed().toStdString();
    auto requesting = _page->action(accountsApi, std::move(body));
    Q_UNUSED(requesting);
}

// Takes the account by value so the copy lives in the coroutine. The card whose click started it
// may be rebuilt, and its handler destroyed, while the confirmation is open.
QCoro::Task<void> TradingAccountsSection::activateSlot(Json account)
{
    QPointer<NativeTools> page(_page);
    const QString login = accountsText(account, "login");
    const QString title = QStringLiteral("Activate slot?");
    const QString text = QStringLiteral("Account #") + login
                         + QStringLiteral(" will use one of your available slots. Activating a slot does not start "
                                          "any Bot.");
    const bool confirmed = co_await confirmAction(this, title, text);
    // The page may have closed while the question was on screen, so a yes alone is not enough to
    // go on.
    if (!confirmed || !page)
        co_return;
    Json body = Json::object();
    body["action"] = "activate";
    // The id is passed on as the JSON value it came as, so a number stays a number, whereas
    // accountsText would turn it into text.
    body["id"] = models::field(account, "id");
    co_await page->action(accountsApi, std::move(body));
}

// Works like activateSlot but also reports the outcome. It stops after either wait if the page is
// no longer visible, so nobody gets a notice about a page they have left; a request already sent
// is not taken back by that.
QCoro::Task<void> TradingAccountsSection::releaseSlot(Json account)
{
    QPointer<NativeTools> page(_page);
    const QString login = accountsText(account, "login");
    const QString title = QStringLiteral("Release this slot?");
    const QString text = QStringLiteral("Account #") + login
                         + QStringLiteral(" stays approved and its saved history is kept. The slot becomes available "
                                          "for another approved account. Trades at your broker are not closed.");
    const QString button = QStringLiteral("Release slot");
    const bool confirmed = co_await confirmAction(this, title, text, button);
    if (!confirmed || !page || !page->isVisible())
        co_return;
    Json body = Json::object();
    body["action"] = "release";
    body["id"] = models::field(account, "id");
    const std::optional<Json> reply = co_await page->action(accountsApi, std::move(body));
    if (!page || !page->isVisible())
        co_return;
    // The success text is set only when there is a reply. Without one, whatever message the page
    // holds is left alone and becomes the notice shown next, which is why the message is read
    // after this step.
    if (reply)
        page->setMessage(QStringLiteral("Slot released. Account #") + login + QStringLiteral(" stays approved."));
    if (const std::optional<QString> message = page->message())
        VelkSnackBar::show(page, *message);
}

QCoro::Task<void> TradingAccountsSection::removeAccount(Json account)
{
    QPointer<NativeTools> page(_page);
    QPointer<workspace::VelkStore> store = _page->store();
    if (!store)
        co_return;
    // Remembers who was signed in and in which session before the dialog opens, to be compared
    // once it has closed.
    const QString owner = store->owner();
    const quint64 session = store->sessionGeneration();
    // Stays empty when no flow actions are found for the page, and the dialog then gets no way to
    // open the Bot review.
    ReviewBot reviewBot;
    if (OriginalFlowActions* flows = OriginalFlowActions::of(_page)) {
        QPointer<OriginalFlowActions> flowsRef(flows);
        const QString id = accountsText(account, "id");
        reviewBot = [flowsRef, id]() -> QCoro::Task<void> {
            if (!flowsRef)
                throw std::runtime_error("The Bot review is not available here.");
            co_await flowsRef->reviewBotReplacement(id);
        };
    }
    co_await showAccountRemoval(_page, *store, account, std::move(reviewBot), _page->secureStore());
    // If the member signed out or another one signed in while the dialog was open, the reads below
    // would be made for the wrong session, so they are skipped. A page that is hidden or gone ends
    // the work here too.
    if (!page || !page->isVisible() || !store || store->owner() != owner || store->sessionGeneration() != session)
        co_return;
    // The dialog returns no result, so both reads follow however it ended. They are forced because
    // the cached billing and slots data may be from before the removal.
    workspace::LoadOptions forced;
    forced.force = true;
    const QString billingKey = QStringLiteral("tools:/api/billing");
    const QString billingPath = QStringLiteral("/api/billing");
    // Both loads start here, before either is awaited, so they run side by side. Awaiting each
    // call directly would hold back the slots read until billing had finished.
    QCoro::Task<void> billing = store->load(billingKey, billingPath, forced);
    QCoro::Task<void> slotsRead = store->load(accountsSlotsKey, accountsSlotsPath, forced);
    co_await std::move(billing);
    co_await std::move(slotsRead);
}

} // namespace velk::ui
