/*
 * Draws and drives the page where a member edits the automatic protection rules of one trading
 * account. What it shows comes from a shared read-only trading snapshot plus a local draft of the
 * policy and the revision that draft started from. Quote frames, a timed read and save replies put
 * a new snapshot in place, and rebuild() then brings the widgets in line with it. Edits change the
 * draft alone until _save() sends it with its base revision; the page then waits until the status
 * reports that same revision. The page belongs to the account and owner it was opened with and
 * locks when either changes, and its coroutines check after each wait that it still exists.
 */
#include "workspace/ui/risk_manager/native_risk_manager.h"

#include "workspace/core/models/broker_time.h"
#include "workspace/core/models/models.h"
#include "workspace/core/models/number_input.h"
#include "workspace/core/order_entry/trading_snapshot_read.h"
#include "workspace/core/risk_manager_ui/risk_rules.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/service/velk_api_error.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/core/trading_quotes/trading_quote_hub.h"
#include "workspace/core/trading_quotes/trading_streams.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/controls/expansion_tile.h"
#include "workspace/ui/components/controls/toggle_switch.h"
#include "workspace/ui/components/desktop_sections.h"
#include "workspace/ui/components/layouts/pushed_page_frame.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/member/confirm_action.h"
#include "workspace/ui/shell/workspace_routes.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/navigator.h"
#include "workspace/ui/view/route_of.h"

#include <QAccessible>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace velk::ui {

namespace {

// The groups shown while the advanced settings are hidden. They are matched by exact text with the
// group names in the service's field list, so a group spelled differently, or one such as
// "Drawdown" that is absent here, appears in the advanced view alone.
const QStringList riskBasicGroups{QStringLiteral("Initial protection"), QStringLiteral("Break-even"),
                                  QStringLiteral("Trailing stop"),      QStringLiteral("Partial close"),
                                  QStringLiteral("Daily loss"),         QStringLiteral("Basket")};

// Rethrows the stored failure to sort it by type. The service's own error comes first so that its
// message is shown as it was sent; the more general handlers below take what is left.
QString riskFailureSentence(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const workspace::VelkApiError& error) {
        return error.message();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("Unknown failure.");
    }
}

// A definition is read by position; anything else is not one.
struct RiskDefinition {
    QString key;
    // Both the card's title and the key that ties a field to its group, its description and its
    // enabled state.
    QString group;
    QString label;
    // Shown when the draft holds no number for the key. Showing it does not write it to the draft.
    std::optional<double> fallback;
    std::optional<double> minimum;
    std::optional<double> maximum;
    // Present for a drop-down field; buildField() picks the kind of control from this and the two
    // limits.
    std::optional<Json> choices;
};

// Turns one positional entry into a definition. For example ["slPips", "Initial protection",
// "Stop", 20, 1, 500] gives that key, group and label, fallback 20 and the range 1 to 500, without
// choices because there is no seventh element.
RiskDefinition riskDefinition(const Json& entry, const QString& currency)
{
    RiskDefinition definition;
    // Reads a position without risking an index past the end: a short entry or one that is not an
    // array yields the shared null value. That value is static because the lambda returns a
    // reference, which must outlive the call.
    const auto at = [&entry](std::size_t index) -> const Json& {
        static const Json none;
        return entry.is_array() && index < entry.size() ? entry[index] : none;
    };
    definition.key = models::textValue(at(0), QString());
    definition.group = models::textValue(at(1), QString());
    definition.label = models::textValue(at(2), QString());
    // Puts the real currency into the label, so "Limit (account currency)" reads "Limit (USD)" on
    // a USD account. When the currency is unknown, currency() returns the very same words and the
    // label stays as it was.
    definition.label.replace(QStringLiteral("account currency"), currency);
    definition.fallback = models::number(at(3));
    definition.minimum = models::number(at(4));
    definition.maximum = models::number(at(5));
    if (entry.is_array() && entry.size() >= 7 && at(6).is_array()) {
        definition.choices = at(6);
    }
    return definition;
}

// A text button on a row of its own, at the start of the row.
QWidget* riskButtonRow(QWidget* button)
{
    // The row is more than layout: rebuild() shows and hides "load latest" through its parent
    // widget, which is this row, so that no empty line is left behind. A button placed elsewhere
    // would hide the wrong widget.
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(button);
    layout->addStretch(1);
    return row;
}

// A missing limit prints the shared placeholder text, so a range with one open end still has both
// sides.
QString riskNumberText(std::optional<double> value)
{
    return value ? models::numberText(*value) : models::noText;
}

// Raises an accessibility alert on the widget, which lets a screen reader speak a notice without
// the focus moving to it.
void riskAnnounce(QWidget* widget)
{
    QAccessibleEvent event(widget, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
}

} // namespace

// The keys must equal the service's group names. An unknown group gets an empty description, and
// its card is still drawn.
QString riskGroupDescription(const QString& group)
{
    static const QHash<QString, QString> descriptions{
        {QStringLiteral("Initial protection"),
         QStringLiteral("Add missing SL or TP to Velk positions. Existing protection is kept. Choose fixed distance or "
                        "an ATR stop.")},
        {QStringLiteral("Break-even"),
         QStringLiteral("After the profit trigger, move the stop toward entry and optionally lock profit. A fraction "
                        "of 1 reaches entry; 0.5 moves halfway.")},
        {QStringLiteral("Trailing stop"),
         QStringLiteral("Tighten the stop as profit grows. Stops never move farther away. Start with Fixed distance; "
                        "other methods are available in the selector.")},
        {QStringLiteral("Partial close"),
         QStringLiteral("Take profit in up to three stages. R is the original entry-to-stop risk. Percentages refer "
                        "to the original volume and cannot exceed 100% total.")},
        {QStringLiteral("Daily loss"),
         QStringLiteral("Pause new managed entries at your loss limit. Closing Velk positions at the limit is a "
                        "separate option.")},
        {QStringLiteral("Drawdown"),
         QStringLiteral("Limit the drop from peak account equity. Thresholds measure the whole account; close actions "
                        "apply only to Velk trades.")},
        {QStringLiteral("Equity limits"),
         QStringLiteral("Choose whole-account equity thresholds. Review carefully when other Bots or manual positions "
                        "share the account.")},
        {QStringLiteral("Loss streak"),
         QStringLiteral("Pause after consecutive losses and optionally reduce new risk. Cooldown uses minutes.")},
        {QStringLiteral("Basket"),
         QStringLiteral("Manage the combined floating result of Velk positions. Amounts use the account currency, "
                        "including USC on cent accounts.")},
    };
    return descriptions.value(group);
}

// Names a time frame by its minutes: 15 gives "M15", 0.5 gives "M0.5", 240 gives "H4" and 1440
// gives "D1". The day is tested before the hours, since it would otherwise read "H24". Hours are
// rounded down, and a longer frame stays in hours, so 2880 gives "H48".
QString riskMinutesLabel(double minutes)
{
    if (minutes < 60) {
        // A whole number of minutes reads without a fraction, as the service sends it.
        return QStringLiteral("M")
            + (std::floor(minutes) == minutes ? QString::number(qint64(minutes)) : QString::number(minutes));
    }
    if (minutes == 1440) {
        return QStringLiteral("D1");
    }
    return QStringLiteral("H") + QString::number(qint64(std::floor(minutes / 60)));
}

// Remembers which account and owner the page was opened for, builds the fixed widgets once,
// connects the sources of change and draws for the first time. The group cards are the one part
// made later, by rebuildGroups(). The snapshot is held as a pointer to const data, so a change
// means putting a new snapshot in its place.
NativeRiskManager::NativeRiskManager(workspace::VelkStore& store, trading::WorkspaceTrading trading,
                                     QString instrument, Json snapshot, QWidget* parent)
    : QWidget(parent), _store(&store), _trading(std::move(trading)), _instrument(std::move(instrument)),
      _snapshot(std::make_shared<const trading::TradingSnapshot>(models::object(std::move(snapshot)))),
      _openedAccountId(store.accountId()), _openedOwner(store.owner())
{
    setObjectName(QStringLiteral("risk-manager"));
    setAutoFillBackground(true);
    new PageStorageBucket(this);
    // The login and server as they were at opening. _refresh() compares each reply with these and
    // not with the current snapshot, which is replaced as the page runs.
    _openingLogin = _snapshot->value("login");
    _openingServer = _snapshot->value("server");
    const Json opening = risk();
    // The draft is a copy of the saved policy, and _revision is the saved revision it was taken
    // from. The two must change together: _revision is sent as the base of a save and decides
    // whether "load latest" is offered.
    _draft = models::object(opening, "policy");
    _revision = qint64(models::number(opening, "revision").value_or(0.0));

    const PushedPageFrame frame = buildPushedPageFrame(this, QStringLiteral("Risk Manager"), QStringLiteral("risk"));
    _scroll = frame.scroll;
    QVBoxLayout* bodyColumn = frame.column;

    // 1. Status card.
    auto* statusContent = new QWidget;
    auto* statusColumn = new QVBoxLayout(statusContent);
    statusColumn->setContentsMargins(0, 0, 0, 0);
    statusColumn->setSpacing(6);
    _accountLine = pageText(QStringLiteral("risk-account"), int(TextRole::labelLarge));
    _statusLabel = pageText(QStringLiteral("risk-status"), int(TextRole::titleMedium));
    QLabel* explanation = pageText(QStringLiteral("risk-explanation"), int(TextRole::bodyMedium));
    explanation->setText(
        QStringLiteral("Choose the protection you need. Rules stay off until you review and activate them."));
    _managedLine = pageText(QStringLiteral("risk-managed"), int(TextRole::bodyMedium));
    _turnOff = new QPushButton(QStringLiteral("Turn automatic management off"));
    _turnOff->setObjectName(QStringLiteral("risk-turn-off"));
    _turnOff->setAutoDefault(false);
    setButtonKind(_turnOff, ButtonKind::text);
    // Turning management off takes the same path as saving, so the current draft goes with the
    // command, including edits not saved before. No question is asked, because _save() asks only
    // when enabling.
    connect(_turnOff, &QPushButton::clicked, this, [this] { _save(false); });
    for (QWidget* widget : std::initializer_list<QWidget*>{_accountLine, _statusLabel, explanation, _managedLine}) {
        statusColumn->addWidget(widget);
    }
    statusColumn->addWidget(_turnOff, 0, Qt::AlignLeft);
    auto* statusCard = new GlassCard(statusContent, GlassCardOptions{.key = QStringLiteral("risk-status-card")});

    // 2. Load latest.
    _loadLatest = new QPushButton(QStringLiteral("Settings changed · load latest"));
    _loadLatest->setObjectName(QStringLiteral("risk-load-latest"));
    _loadLatest->setAutoDefault(false);
    setButtonKind(_loadLatest, ButtonKind::text);
    connect(_loadLatest, &QPushButton::clicked, this, &NativeRiskManager::loadLatest);

    // 3. Groups.
    _groupSections = new DesktopSections;
    _groupSections->setObjectName(QStringLiteral("risk-groups"));

    // 4. Advanced.
    _advancedButton = new QPushButton;
    _advancedButton->setObjectName(QStringLiteral("risk-advanced"));
    _advancedButton->setAutoDefault(false);
    setButtonKind(_advancedButton, ButtonKind::text);
    connect(_advancedButton, &QPushButton::clicked, this, [this] { setAdvanced(!_advanced); });

    // 5. How protection works.
    QLabel* helpStages = pageText(QStringLiteral("risk-help-stages"), int(TextRole::bodyMedium));
    helpStages->setText(QStringLiteral(
        "Partial stages use original volume and initial stop distance, persisted across restarts. Below-minimum "
        "partial sizes are skipped. Stops only tighten. Pips follow the broker convention or your explicit pip price "
        "size."));
    QLabel* helpLimits = pageText(QStringLiteral("risk-help-limits"), int(TextRole::bodyMedium));
    helpLimits->setText(QStringLiteral(
        "Daily loss uses Velk realised P&L, fees and floating P&L. Equity limits measure the whole account. Automatic "
        "management stops after 10 minutes without renewed authority; existing broker SL/TP remain."));
    QLabel* helpTitle = plainLabel(QStringLiteral("How protection works"));
    setTextRole(helpTitle, TextRole::titleSmall);
    // The key carries the account's id, which keeps this tile's identity separate for each
    // account.
    auto* helpTile = new VelkExpansionTile(
        helpTitle, {helpStages, helpLimits},
        VelkExpansionTileOptions{.key = QStringLiteral("risk-help:") + _openedAccountId});
    helpTile->setObjectName(QStringLiteral("risk-help:") + _openedAccountId);
    auto* helpCard = new GlassCard(helpTile, GlassCardOptions{.key = QStringLiteral("risk-help-card")});

    // 6 to 11. The footer.
    auto* footer = new QWidget;
    auto* footerColumn = new QVBoxLayout(footer);
    footerColumn->setContentsMargins(0, 8, 0, 0);
    footerColumn->setSpacing(8);
    _noticeLabel = pageText(QStringLiteral("risk-notice"), int(TextRole::bodyMedium));
    _noticeLabel->setAccessibleDescription(QStringLiteral("live"));
    _scopeLabel = pageText(QStringLiteral("risk-scope"), int(TextRole::bodyMedium));
    _scopeLabel->setText(QStringLiteral("The selected account changed. Reopen Risk Manager for that account."));
    QLabel* fixed = pageText(QStringLiteral("risk-fixed"), int(TextRole::bodySmall));
    fixed->setText(QStringLiteral("Saving keeps management off and does not create an entry order. Use Quick Trade or "
                                  "Pending orders for entries."));
    _errorLabel = pageText(QStringLiteral("risk-error"), int(TextRole::bodyMedium));
    _saveOff = new QPushButton;
    _saveOff->setObjectName(QStringLiteral("risk-save-off"));
    _saveOff->setAutoDefault(false);
    setButtonKind(_saveOff, ButtonKind::outlined);
    connect(_saveOff, &QPushButton::clicked, this, [this] { _save(false); });
    _activate = new QPushButton;
    _activate->setObjectName(QStringLiteral("risk-activate"));
    _activate->setAutoDefault(false);
    setButtonKind(_activate, ButtonKind::filled);
    connect(_activate, &QPushButton::clicked, this, [this] { _save(true); });
    for (QWidget* widget : std::initializer_list<QWidget*>{_noticeLabel, _scopeLabel, fixed, _errorLabel}) {
        footerColumn->addWidget(widget);
    }
    auto* buttons = new QWidget;
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 4, 0, 0);
    buttonRow->setSpacing(8);
    buttonRow->addWidget(_saveOff);
    buttonRow->addWidget(_activate);
    buttonRow->addStretch(1);
    footerColumn->addWidget(buttons);

    // The order here is the reading order of the page. The group area is still empty at this
    // point; the first rebuild() fills it.
    _sections = new DesktopSections({statusCard, new DesktopFullWidth(riskButtonRow(_loadLatest)), new DesktopFullWidth(_groupSections),
                                     new DesktopFullWidth(riskButtonRow(_advancedButton)), helpCard, new DesktopFullWidth(footer)});
    _sections->setObjectName(QStringLiteral("risk-sections"));
    bodyColumn->addWidget(_sections);
    bodyColumn->addStretch(1);

    connect(&store, &workspace::VelkStore::changed, this, &NativeRiskManager::scopeChanged);
    const QString symbol = models::textValue(_snapshot->value("quote"), "symbol", QString());
    // Live quotes need a symbol, a store that is not in preview and an owner of the streams.
    // Without them the page still works, from the opening snapshot and the timed reads.
    if (!symbol.isEmpty() && !store.preview() && _trading.streams.owner) {
        _quoteSubscription = trading::tradingQuotes(_trading.streams)
                                 .watch(_instrument, order_entry::tradingLogin(*_snapshot),
                                        order_entry::tradingServer(*_snapshot), symbol)
                                 .listen();
        connect(_quoteSubscription.get(), &trading::QuoteSubscription::frameReceived, this,
                &NativeRiskManager::onFrame);
    }
    if (_trading.streams.timers) {
        _refreshTimer = _trading.streams.timers->createTimer(this);
        // Redraws before asking the service, and does so even when _refresh() returns at once.
        // confirmed() depends on the age of the last check, so the page must be able to fall back
        // to "waiting" through time passing alone.
        connect(_refreshTimer.get(), &platform::Timer::timeout, this, [this] {
            if (_disposed) {
                return;
            }
            rebuild();
            _refresh();
        });
        _refreshTimer->start(refreshMs);
    }
    rebuild();
}

NativeRiskManager::~NativeRiskManager()
{
    dispose();
}

// Ends the page's work and may be called more than once; the destructor calls it as well. The flag
// is set first, so that anything set off by the steps below finds the page already disposed and
// returns.
void NativeRiskManager::dispose()
{
    if (_disposed) {
        return;
    }
    _disposed = true;
    if (_refreshTimer) {
        _refreshTimer->stop();
    }
    if (_store) {
        disconnect(_store, nullptr, this, nullptr);
    }
    if (_quoteSubscription) {
        _quoteSubscription->cancel();
        // Ownership passes to the event loop and the subscription is not deleted on the spot,
        // because this can run while the subscription is still delivering a signal.
        _quoteSubscription.release()->deleteLater();
    }
}

// The injected clock when the streams have one, else the shared application clock.
qint64 NativeRiskManager::deviceNow() const
{
    return _trading.streams.clock ? _trading.streams.clock->nowMillis() : models::VelkTime::nowMillis();
}

// --- Derived values ----------------------------------------------------------------------

Json NativeRiskManager::risk() const
{
    return order_entry::tradingRiskManager(*_snapshot);
}

// Both the account and its owner must match the values at opening. A store that is gone counts as
// a different account, which locks the page.
bool NativeRiskManager::sameAccount() const
{
    return _store && _store->accountId() == _openedAccountId && _store->owner() == _openedOwner;
}

Json NativeRiskManager::status() const
{
    return models::object(risk(), "status");
}

// Two things must hold: the engine checked in within confirmedWindowMs, and the revision it
// reports equals the saved one. With saved revision 5 and reported revision 4 the answer is false
// however recent the check is. A missing check time counts as 0 and is therefore too old, and a
// missing revision on either side also gives false.
bool NativeRiskManager::confirmed() const
{
    const Json shown = risk();
    const Json& state = models::field(shown, "status");
    const double checkedAt = models::number(state, "checkedAt").value_or(0.0);
    if (!(double(models::VelkTime::nowMillis()) - checkedAt < double(confirmedWindowMs))) {
        return false;
    }
    const std::optional<double> confirmedRevision = models::number(state, "revision");
    const std::optional<double> savedRevision = models::number(shown, "revision");
    return confirmedRevision && savedRevision && *confirmedRevision == *savedRevision;
}

// Ready by the snapshot's own flag, and the page still stands for the selected account. Activation
// needs this; saving with management off does not.
bool NativeRiskManager::engineReady() const
{
    return models::isTrue(risk(), "ready") && _inScope && sameAccount();
}

// While this is true the controls are disabled and the draft cannot change. It covers a save under
// way and both signs of a changed account: the last reply's login and server, and the store's
// selection.
bool NativeRiskManager::locked() const
{
    return _saving || !_inScope || !sameAccount();
}

QString NativeRiskManager::currency() const
{
    return models::textValue(_snapshot->value("account"), "currency", QStringLiteral("account currency"));
}

// The first matching state wins, and the order matters: without an engine or a saved revision
// there is nothing to confirm, and what the status says about halts or being enabled is used only
// once it is confirmed for the saved revision.
QString NativeRiskManager::statusLine() const
{
    if (!engineReady()) {
        return QStringLiteral("Engine connection needed");
    }
    const Json shown = risk();
    // A missing revision is read as 0, which stands for rules that have not been saved yet.
    if (models::number(shown, "revision").value_or(0.0) == 0) {
        return QStringLiteral("Choose your protection rules");
    }
    if (!confirmed()) {
        return QStringLiteral("Saved · waiting for MT5");
    }
    const Json state = status();
    if (models::isTrue(state, "unknown")) {
        return QStringLiteral("Broker confirmation required");
    }
    const QString halt = models::textValue(state, "halt", QString());
    if (!halt.isEmpty()) {
        // A halt code is shown as words, so "daily_loss" reads "daily loss". It comes before the
        // enabled state, so a halted account does not read as actively protected.
        return QString(halt).replace(QLatin1Char('_'), QLatin1Char(' '));
    }
    return models::isTrue(state, "enabled") ? QStringLiteral("Protection active on MT5")
                                            : QStringLiteral("Management off");
}

// Turns the waiting notice into a confirmation without storing anything. It recognises the notice
// by its opening words, so the text set in _save() must keep starting with "Settings saved.". If
// the check later grows too old, the waiting text comes back.
QString NativeRiskManager::shownNotice() const
{
    if (_notice.startsWith(QStringLiteral("Settings saved.")) && confirmed()) {
        return QStringLiteral("Revision ") + QString::number(_revision) + QStringLiteral(" confirmed by MT5 · management ")
            + (models::isTrue(status(), "enabled") ? QStringLiteral("active") : QStringLiteral("off"))
            + QStringLiteral(". No entry order was placed.");
    }
    return _notice;
}

// True when another route lies above this page, which pauses the timed reads. A page that has no
// route counts as uncovered.
bool NativeRiskManager::covered() const
{
    Route* own = routeOf(this);
    return own && own->navigator() && own->navigator()->top() != own;
}

// --- Actions ---------------------------------------------------------------------------------

QCoro::Task<void> NativeRiskManager::_save(bool enable)
{
    if (_disposed || _saving || !sameAccount()) {
        co_return;
    }
    QPointer<NativeRiskManager> self(this);
    if (enable) {
        const QString message = QStringLiteral("Account #") + order_entry::tradingLogin(*_snapshot)
            + QStringLiteral(" on ") + order_entry::tradingServer(*_snapshot) + QStringLiteral(". ")
            + risk_manager::riskInitialProtectionSummary(_draft, order_entry::tradingSymbolTerms(*_snapshot),
                                                         _instrument)
            + QStringLiteral(" These rules may change stops and partially or fully close trades opened through Velk, "
                             "including while this app is closed. Other Bots are excluded. Review every enabled rule "
                             "before continuing.");
        bool confirmedByMember = false;
        try {
            QCoro::Task<bool> asking = confirmAction(this, QStringLiteral("Activate automatic Risk Manager?"), message,
                                                     QStringLiteral("Activate reviewed rules"));
            confirmedByMember = co_await std::move(asking);
        } catch (...) {
            // A question that fails is treated as a refusal, so rules are not activated without a
            // clear yes.
            confirmedByMember = false;
        }
        if (!confirmedByMember) {
            co_return;
        }
    }
    // The account is checked again after the member answered.
    if (!self || self->_disposed || self->_saving || !self->sameAccount()) {
        co_return;
    }
    // Set before the redraw and before the wait. It disables the controls, makes a second _save()
    // return at the top and holds back the timed read until the reply is in.
    _saving = true;
    _error.clear();
    rebuild();

    // Copied out now, because the reply's risk data takes the place of the old data below and the
    // field list has to be put back into it. Without that list rebuildGroups() would draw no cards
    // and activation would find no enabled group.
    const Json previousFields = models::field(risk(), "fields");
    // Kept apart from _revision so that the command and the fallback after the reply work from the
    // same number.
    const qint64 base = _revision;
    std::exception_ptr failure;
    try {
        Json command = order_entry::riskConfigureCommand(*_snapshot, _instrument, base, _draft, enable);
        QCoro::Task<order_entry::TradingSendResult> sending = order_entry::sendTradingCommand(
            _trading, order_entry::TradingReplyGuard(this, {}, _trading.api), std::move(command));
        order_entry::TradingSendResult sent = co_await std::move(sending);
        // The page may have been destroyed during the wait. No member may be touched before this
        // check, and that is why it goes through the guarded pointer.
        if (!self || self->_disposed) {
            co_return;
        }
        Json saved = models::object(sent.reply, "riskManager");
        saved["fields"] = previousFields;
        const std::optional<double> newRevision = models::number(saved, "revision");
        // The snapshot is shared and read-only, so a copy is changed and then swapped in; any
        // other holder of the old one keeps seeing consistent data.
        auto next = std::make_shared<trading::TradingSnapshot>(*_snapshot);
        next->set("riskManager", std::move(saved));
        _snapshot = std::move(next);
        // Moves the draft's base to the revision just saved, so that the next save builds on it.
        // When the reply names none, the next number is taken: base 4 becomes 5. The new number
        // also makes rebuildGroups() remake the fields.
        _revision = newRevision ? qint64(*newRevision) : base + 1;
        _dirty = false;
        _notice = QStringLiteral("Settings saved. Waiting for MT5 to confirm revision ") + QString::number(_revision)
            + QStringLiteral(". No entry order was placed.");
        riskAnnounce(_noticeLabel);
    } catch (...) {
        // The failure is kept instead of being shown here, because the page may be gone by now.
        // The check below comes first, and only then is the text written to a member.
        failure = std::current_exception();
    }
    if (!self || self->_disposed) {
        co_return;
    }
    if (failure) {
        self->_error = riskFailureSentence(failure);
    }
    self->_saving = false;
    self->rebuild();
}

// The timed read of the execution state. It is skipped while a save or another read is under way,
// when the account differs, under another page, in preview, and unless the application is in the
// foreground. It updates the snapshot and leaves the draft alone, so a newer saved policy shows up
// as "load latest" and does not overwrite edits.
QCoro::Task<void> NativeRiskManager::_refresh()
{
    if (_disposed || _saving || _refreshing || !sameAccount() || covered() || !_store || _store->preview()
        || !_trading.streams.lifecycle
        || _trading.streams.lifecycle->state() != platform::AppLifecycle::State::resumed || !_trading.api) {
        co_return;
    }
    QPointer<NativeRiskManager> self(this);
    _refreshing = true;
    std::optional<Json> reply;
    try {
        QCoro::Task<Json> reading
            = _trading.api->get(QStringLiteral("/api/trading"), {{QStringLiteral("mode"), QStringLiteral("execution")}});
        reply = co_await std::move(reading);
    } catch (...) {
        // Any failure ends up as an empty reply, which shows the interruption notice below and
        // keeps the last snapshot. The timer goes on and tries again.
        reply.reset();
    }
    if (!self) {
        co_return;
    }
    // Cleared before the disposed check and on success and failure alike; a flag left set would
    // stop all later reads.
    self->_refreshing = false;
    if (self->_disposed) {
        co_return;
    }
    if (!reply) {
        self->_notice = QStringLiteral("Connection interrupted. Saved settings remain visible; Velk will check again.");
        riskAnnounce(self->_noticeLabel);
    } else {
        // Decided anew with each reply, by login and server as text. A reply for another account
        // must not be merged, since its figures and rules would then appear under this page's
        // account.
        self->_inScope = models::textValue(models::field(*reply, "login"), QString())
                == models::textValue(self->_openingLogin, QString())
            && models::textValue(models::field(*reply, "server"), QString())
                == models::textValue(self->_openingServer, QString());
        if (self->_inScope) {
            self->_snapshot = trading::mergeTradingExecution(self->_snapshot, *reply, self->deviceNow());
        } else {
            self->_error = QStringLiteral("The selected account changed. Close this page and reopen Risk Manager.");
        }
    }
    self->rebuild();
}

// Merges one streamed execution frame. The merge gives back the same pointer when it made no new
// snapshot, and then the redraw is skipped. The clock is required because the merge is told the
// current time.
void NativeRiskManager::onFrame(const Json& frame)
{
    if (_disposed || !models::isText(models::field(frame, "type"), "execution") || !_trading.streams.clock) {
        return;
    }
    trading::TradingSnapshotPtr merged
        = trading::mergeTradingQuote(_snapshot, frame, trading::TradingNow::current(*_trading.streams.clock));
    if (merged != _snapshot) {
        _snapshot = std::move(merged);
        rebuild();
    }
}

void NativeRiskManager::scopeChanged()
{
    if (_disposed) {
        return;
    }
    // The message is written once, when the scope is first lost. Later store changes still redraw
    // but leave the text alone.
    if (!sameAccount() && _inScope) {
        _inScope = false;
        _error = QStringLiteral("The selected account changed. Reopen Risk Manager for that account.");
    }
    rebuild();
}

// Replaces the draft with the policy in the current snapshot and drops unsaved edits. No request
// is sent; the timed read or a save has already brought the newer data in.
void NativeRiskManager::loadLatest()
{
    if (_disposed || locked()) {
        return;
    }
    const Json latest = risk();
    _draft = models::object(latest, "policy");
    _revision = qint64(models::number(latest, "revision").value_or(0.0));
    _dirty = false;
    rebuild();
}

void NativeRiskManager::setAdvanced(bool advanced)
{
    if (_disposed) {
        return;
    }
    _advanced = advanced;
    rebuild();
}

// The one path by which the fields change the draft. It refuses while locked, since a queued edit
// can arrive after a save has started, and it refuses infinite values and NaN. Marking the draft
// dirty is what enables "Save with management off".
void NativeRiskManager::setDraftValue(const QString& key, double value)
{
    if (_disposed || locked() || !std::isfinite(value)) {
        return;
    }
    _draft[key.toStdString()] = value;
    _dirty = true;
    rebuild();
}

void NativeRiskManager::keyPressEvent(QKeyEvent* event)
{
    // Enter in a field never saves anything.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Accepting the event stops it here, so that it does not travel on to a parent widget that
        // might act on Enter.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// --- Drawing ---------------------------------------------------------------------------------

QLabel* NativeRiskManager::pageText(const QString& key, int role)
{
    QLabel* label = plainLabel(QString());
    label->setObjectName(key);
    label->setWordWrap(true);
    setTextRole(label, TextRole(role));
    return label;
}

// Brings all widgets in line with the snapshot, the draft and the flags. It can be called after
// any change and as often as needed, because the fixed widgets are updated in place and the cards
// are remade only when their signature differs.
void NativeRiskManager::rebuild()
{
    if (_disposed) {
        return;
    }
    const Json shown = risk();
    const bool isLocked = locked();
    const bool isConfirmed = confirmed();
    const Json state = status();
    const QString money = currency();

    _accountLine->setText(QStringLiteral("Velk trades only · #") + order_entry::tradingLogin(*_snapshot));
    _statusLabel->setText(statusLine());
    _managedLine->setVisible(isConfirmed);
    _managedLine->setText(models::textValue(state, "managed") + QStringLiteral(" Velk positions · ")
                          + models::textValue(state, "floating") + QLatin1Char(' ') + money);
    _turnOff->setVisible(models::isTrue(shown, "enabled"));
    _turnOff->setEnabled(!isLocked);

    const qint64 latestRevision = qint64(models::number(shown, "revision").value_or(0.0));
    // A difference means that the saved rules moved on after the draft was taken, for example
    // latest 6 against a draft from 5. The same comparison blocks activation below, until the
    // member has loaded the latest rules.
    _loadLatest->parentWidget()->setVisible(latestRevision != _revision);
    _loadLatest->setEnabled(!isLocked);

    rebuildGroups();
    _advancedButton->setText(_advanced ? QStringLiteral("Hide advanced settings")
                                       : QStringLiteral("Advanced account limits"));

    const QString notice = shownNotice();
    _noticeLabel->setText(notice);
    _noticeLabel->setVisible(!notice.isEmpty());
    _scopeLabel->setVisible(!sameAccount());
    _errorLabel->setText(_error);
    _errorLabel->setVisible(!_error.isEmpty());
    setTextColour(_errorLabel, velkTone(this, accent::red));

    _saveOff->setText(_saving ? QStringLiteral("Saving rules…") : QStringLiteral("Save with management off"));
    // Needs an edited draft, unlike "Turn automatic management off", which sends the policy even
    // when nothing was edited.
    _saveOff->setEnabled(!isLocked && _dirty);
    _activate->setText(_saving ? QStringLiteral("Sending…")
                       : models::isTrue(shown, "enabled") ? QStringLiteral("Apply reviewed rules")
                                                          : QStringLiteral("Activate reviewed rules"));
    bool anyEnabled = false;
    // Looks through the service's field list for one group that the draft enables. A missing list
    // is replaced by an empty array, so no group counts as enabled and activation stays off.
    for (const Json& entry : models::field(shown, "fields").is_array() ? models::field(shown, "fields") : Json::array()) {
        const RiskDefinition definition = riskDefinition(entry, money);
        if (entry.is_array() && risk_manager::riskGroupEnabled(_draft, definition.group)) {
            anyEnabled = true;
            break;
        }
    }
    // Activation needs all of these: an unlocked page, a ready engine, a draft based on the latest
    // revision and at least one enabled rule. It does not need edits, so saved rules can be
    // activated as they stand.
    _activate->setEnabled(!isLocked && engineReady() && _revision == latestRevision && anyEnabled);
}

// Works in two steps: it decides what the cards should contain and remakes them when that has
// changed, then updates the state line of each card every time. Groups keep the order in which
// they first appear in the field list.
void NativeRiskManager::rebuildGroups()
{
    const Json shown = risk();
    const QString money = currency();
    const bool isLocked = locked();
    const Json& fields = models::field(shown, "fields");
    QStringList groups;
    QList<RiskDefinition> definitions;
    QList<Json> entries;
    if (fields.is_array()) {
        for (const Json& entry : fields) {
            if (!entry.is_array()) {
                continue;
            }
            RiskDefinition definition = riskDefinition(entry, money);
            if (!groups.contains(definition.group)) {
                groups.append(definition.group);
            }
            // These two lists are filled side by side, so one index leads to both the definition
            // and its raw entry. An entry skipped above is missing from both.
            definitions.append(definition);
            entries.append(entry);
        }
    }
    if (!_advanced) {
        groups.erase(std::remove_if(groups.begin(), groups.end(),
                                    [](const QString& group) { return !riskBasicGroups.contains(group); }),
                     groups.end());
    }
    // Redrawn only when what the cards hold changes, so that a field being
    // typed into keeps its focus.
    QStringList signature{QString::number(_revision), _advanced ? QStringLiteral("a") : QStringLiteral("b"),
                          isLocked ? QStringLiteral("l") : QStringLiteral("u"),
                          _store ? _store->accountId() : QString(), money};
    // Describes which fields exist and in what state, and leaves their values out on purpose:
    // typing 25 over 20 gives the same signature, so the field with the cursor survives. A value
    // that makes another field visible, a new revision or a lock changes the signature and remakes
    // the cards.
    signature << QString::fromUtf8(models::encodeJson(fields));
    for (const RiskDefinition& definition : definitions) {
        if (risk_manager::riskFieldVisible(_draft, definition.key, _advanced)) {
            signature << definition.key;
        }
    }
    // Joined with a control character that ordinary text does not contain, so that neighbouring
    // parts cannot run together into the same string.
    const QString drawnFor = signature.join(QLatin1Char('\x1f'));
    if (drawnFor != _groupsDrawnFor) {
        _groupsDrawnFor = drawnFor;
        // Emptied before the new cards are made, because the labels in both maps belong to the
        // cards about to be replaced. The loop and buildField() fill them again.
        _groupSubtitles.clear();
        _rangeLabels.clear();
        QList<QWidget*> cards;
        for (const QString& group : std::as_const(groups)) {
            QList<QWidget*> children;
            QLabel* description = pageText(QStringLiteral("risk-description:") + group, int(TextRole::bodySmall));
            description->setText(riskGroupDescription(group));
            children.append(description);
            for (int index = 0; index < definitions.size(); ++index) {
                const RiskDefinition& definition = definitions[index];
                if (definition.group == group && risk_manager::riskFieldVisible(_draft, definition.key, _advanced)) {
                    children.append(buildField(entries[index], isLocked));
                }
            }
            auto* title = new QWidget;
            auto* titleColumn = new QVBoxLayout(title);
            titleColumn->setContentsMargins(0, 0, 0, 0);
            titleColumn->setSpacing(2);
            QLabel* name = plainLabel(group);
            setTextRole(name, TextRole::titleSmall);
            QLabel* subtitle = pageText(QStringLiteral("risk-rule-state:") + group, int(TextRole::bodySmall));
            titleColumn->addWidget(name);
            titleColumn->addWidget(subtitle);
            _groupSubtitles.insert(group, subtitle);
            const QString key = QStringLiteral("risk-rule:") + (_store ? _store->accountId() : QString())
                + QLatin1Char(':') + group;
            auto* tile = new VelkExpansionTile(title, children, VelkExpansionTileOptions{.key = key});
            tile->setObjectName(key);
            cards.append(new GlassCard(tile, GlassCardOptions{.key = QStringLiteral("risk-group:") + group}));
        }
        _groupSections->setChildren(cards);
        // Tab follows the reading order, although the cards are made after the footer.
        QWidget* previous = _loadLatest;
        const QList<QWidget*> inside = _groupSections->findChildren<QWidget*>();
        for (QWidget* next : inside) {
            if (next->focusPolicy() & Qt::TabFocus) {
                setTabOrder(previous, next);
                previous = next;
            }
        }
        // Closes the chain after the last field, so that Tab leaves the cards for the advanced
        // button and then the two footer buttons. With no cards drawn, the chain runs there
        // straight from "load latest".
        for (QWidget* next : std::initializer_list<QWidget*>{_advancedButton, _saveOff, _activate}) {
            setTabOrder(previous, next);
            previous = next;
        }
    }
    // Runs outside the signature check, because switching a rule on or off may leave the set of
    // fields as it was while this line still has to follow the draft.
    for (auto it = _groupSubtitles.cbegin(); it != _groupSubtitles.cend(); ++it) {
        if (it.value()) {
            it.value()->setText(risk_manager::riskGroupEnabled(_draft, it.key()) ? QStringLiteral("Enabled in draft")
                                                                                 : QStringLiteral("Off"));
        }
    }
}

// The permitted range, and for the two stop distances in pips also what the value means in price.
// A distance of 0.002 on a symbol with 5 digits prints as 0.00200. When the distance cannot be
// worked out, the range stands alone.
QString NativeRiskManager::rangeText(const QString& key, const Json& entry, std::optional<double> value) const
{
    const RiskDefinition definition = riskDefinition(entry, currency());
    const QString range = riskNumberText(definition.minimum) + QStringLiteral(" – ") + riskNumberText(definition.maximum);
    if ((key == QLatin1String("slPips") || key == QLatin1String("maxSLPips")) && value) {
        const Json terms = order_entry::tradingSymbolTerms(*_snapshot);
        if (const std::optional<double> distance = risk_manager::riskStopPriceDistance(_draft, terms, *value)) {
            const std::optional<double> digits = models::number(terms, "digits");
            // Three decimals when the symbol gives no digits. The clamp keeps odd data within what
            // makes sense to print: 12 becomes 8 and a negative number becomes 0.
            const int places = std::clamp(digits ? int(*digits) : 3, 0, 8);
            return models::numberText(*value) + QStringLiteral(" pips = ") + QString::number(*distance, 'f', places)
                + QStringLiteral(" price units\n") + range;
        }
    }
    return range;
}

// Makes one of three controls from the definition: a switch, a drop-down or a number field. Each
// hands its value to setDraftValue() through a queued call, because the redraw that follows can
// remove the control that sent the signal.
QWidget* NativeRiskManager::buildField(const Json& entry, bool disabled)
{
    const RiskDefinition definition = riskDefinition(entry, currency());
    const QString key = definition.key;
    const QString objectKey = QStringLiteral("risk-field:") + key;
    const Json& drafted = models::field(_draft, key.toStdString());
    // The draft's number wins over the definition's fallback. With neither, a number field starts
    // empty and a drop-down has nothing selected.
    const std::optional<double> value = models::number(drafted) ? models::number(drafted) : definition.fallback;
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(4);
    QPointer<NativeRiskManager> self(this);

    // A switch.
    if (definition.minimum == 0.0 && definition.maximum == 1.0 && !definition.choices && key != QLatin1String("beFactor")) {
        auto* row = new QWidget;
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        QLabel* label = plainLabel(definition.label);
        label->setWordWrap(true);
        auto* toggle = new ToggleSwitch(QSize(44, 24));
        toggle->setObjectName(objectKey);
        toggle->setCheckable(true);
        // Set before the signal is connected, so that building the switch does not mark the draft
        // as edited. Any value other than exactly 1 shows as off.
        toggle->setChecked(value == 1.0);
        toggle->setEnabled(!disabled);
        toggle->setAccessibleName(definition.label);
        connect(toggle, &QAbstractButton::toggled, this,
                [self, key](bool on) {
                    if (self) {
                        self->setDraftValue(key, on ? 1.0 : 0.0);
                    }
                },
                Qt::QueuedConnection);
        rowLayout->addWidget(label, 1);
        rowLayout->addWidget(toggle);
        column->addWidget(row);
        return box;
    }

    QLabel* label = plainLabel(definition.label);
    label->setWordWrap(true);
    label->setObjectName(objectKey + QStringLiteral("-label"));
    column->addWidget(label);

    // A drop-down of choices.
    if (definition.choices) {
        auto* choice = new QComboBox;
        choice->setObjectName(objectKey);
        label->setBuddy(choice);
        int index = 0;
        int current = -1;
        for (const Json& option : *definition.choices) {
            // The number stored in the draft: a text option stands for its position, while a
            // numeric option stands for its own minutes. The choices 5, 60 and 1440 are listed as
            // M5, H1 and D1 and store 5, 60 and 1440; two text options store 0 and 1.
            double optionValue = index;
            QString optionLabel;
            if (const std::optional<double> minutes = models::number(option)) {
                optionValue = *minutes;
                optionLabel = riskMinutesLabel(*minutes);
            } else {
                optionLabel = models::textValue(option);
            }
            choice->addItem(optionLabel, optionValue);
            // The first match is kept if two options share a value. Without a match the index
            // stays at -1 and the box shows no selection, instead of suggesting a choice the draft
            // does not hold.
            if (value && *value == optionValue && current < 0) {
                current = index;
            }
            ++index;
        }
        choice->setCurrentIndex(current);
        choice->setEnabled(!disabled);
        // Queued: the redraw that follows may replace this very drop-down.
        QPointer<QComboBox> held(choice);
        // Listens to activated, which Qt sends when the member picks an entry and not when the
        // code sets the index, so building the box does not touch the draft.
        connect(
            choice, &QComboBox::activated, this,
            [self, key, held](int picked) {
                if (self && held && picked >= 0) {
                    self->setDraftValue(key, held->itemData(picked).toDouble());
                }
            },
            Qt::QueuedConnection);
        column->addWidget(choice);
        return box;
    }

    // A number field, re-made whenever the base revision changes.
    auto* field = new QLineEdit(value ? models::numberText(*value) : QString());
    field->setObjectName(objectKey);
    // Names the revision and field this editor was made for, such as "5:slPips".
    field->setProperty("identity", QString(QString::number(_revision) + QLatin1Char(':') + key));
    field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    field->setEnabled(!disabled);
    label->setBuddy(field);
    QLabel* range = pageText(QStringLiteral("risk-range:") + key, int(TextRole::bodySmall));
    range->setText(rangeText(key, entry, value));
    _rangeLabels.insert(key, range);
    // Listens to textEdited, which Qt sends for the member's typing and not for text set by code.
    // The entry is captured by value because the list it came from may be gone when the call runs.
    connect(
        field, &QLineEdit::textEdited, this,
        [self, key, entry](const QString& text) {
        if (!self) {
            return;
        }
        const std::optional<double> typed = models::readDecimal(text);
        // Text that does not read as a number yet, such as an empty field or a lone minus sign, is
        // left on screen while the draft keeps its last value.
        if (!typed || !std::isfinite(*typed)) {
            return;
        }
        self->setDraftValue(key, *typed);
        // Looked up after the draft was changed, because that call can remake the cards and
        // replace the label. The text is set here since a redraw with an unchanged signature does
        // not touch it.
        if (QLabel* shown = self->_rangeLabels.value(key)) {
            shown->setText(self->rangeText(key, entry, typed));
        }
        },
        Qt::QueuedConnection);
    column->addWidget(field);
    column->addWidget(range);
    return box;
}

// Opens the page above the context and completes when its route closes. Without a navigator it
// completes at once and opens nothing.
QCoro::Task<void> openRiskManager(QWidget* context, workspace::VelkStore& store, trading::WorkspaceTrading trading,
                                  QString instrument, Json snapshot)
{
    Navigator* navigator = context ? Navigator::of(context) : nullptr;
    if (!navigator) {
        co_return;
    }
    // The page is built by a function handed to the route, so the store is held through a guarded
    // pointer and checked when that function runs. If it is gone, an empty widget takes the page's
    // place, since the route still expects one.
    QPointer<workspace::VelkStore> held(&store);
    Route* route = navigator->push(workspacePageRoute(
        context, [held, trading, instrument, snapshot](QWidget* parent) -> QWidget* {
            if (!held) {
                return new QWidget(parent);
            }
            return new NativeRiskManager(*held, trading, instrument, snapshot, parent);
        }));
    QCoro::Task<QVariant> closing = routeResult(route);
    co_await std::move(closing);
}

} // namespace velk::ui

#include "moc_native_risk_manager.cpp"
