/*
 * Shows one account's Tessary state and settings and sends its pause, start, configure and retry
 * commands. Reads, pushes and command replies are merged into one payload, from which rebuild()
 * draws the status card and updates the form. The form is filled from the first read and from a
 * saved configuration, so polling does not overwrite typed values. Timer, reads and stream run
 * only while the page is active and the program is in the foreground. A requested pause stays open
 * until a payload confirms its revision. The outer page replaces this widget when the store moves
 * to another account, so per-account state is not carried over.
 */
#include "workspace/ui/bots/tessary/tessary_workspace.h"

#include "workspace/core/bots/strategy_rules.h"
#include "workspace/core/bots/tessary_state.h"
#include "workspace/core/models/broker_time.h"
#include "workspace/core/models/models.h"
#include "workspace/core/models/number_input.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/service/velk_api_error.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/bots/suite/bot_suite_card.h"
#include "workspace/ui/bots/tessary/tessary_events.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/controls/expansion_tile.h"
#include "workspace/ui/components/desktop_sections.h"
#include "workspace/ui/components/layouts/refresh_list.h"
#include "workspace/ui/components/support/role_label.h"
#include "workspace/ui/execution_timing/execution_timing.h"
#include "workspace/ui/member/confirm_action.h"
#include "workspace/ui/member/member_failures.h"
#include "workspace/ui/member/native_tools.h"
#include "workspace/ui/shell/original_flow_actions.h"
#include "workspace/ui/theme/platform_settings.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/navigator.h"
#include "workspace/ui/view/page_cover.h"
#include "workspace/ui/view/route_of.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velk::ui {

namespace {

constexpr int tessaryPageMaxWidth = 1600;
constexpr int tessaryPageScrollMs = 250;

const QString tessaryPagePath = QStringLiteral("/api/tessary");
const QString tessaryPageNotConfirmed = QStringLiteral("The account result could not be confirmed. Refresh its status.");
const QString tessaryPagePaused = QStringLiteral("New entries paused. Existing positions remain managed.");

// Must stay equal to the key the power pill builds, since both write the same store resource.
QString tessaryPageKey(const QString& accountId)
{
    return QStringLiteral("tessary:") + accountId;
}

// Tells an explicit false from a missing value. For a payload without the key this returns false,
// so a service that does not send the flag blocks nothing.
bool tessaryPageFalse(const Json& payload, std::string_view key)
{
    const Json& value = models::field(payload, key);
    return value.is_boolean() && !value.get<bool>();
}

QString tessaryPageText(const Json& value, std::string_view key)
{
    return models::textValue(value, key, QString());
}

// A value of the payload as it prints, for a form field.
QString tessaryPagePrinted(const Json& value)
{
    // Text goes in without quotation marks and numbers in their text form. Anything else, such as
    // a list, appears as JSON rather than being dropped.
    if (value.is_boolean())
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (std::optional<QString> number = models::numberText(value))
        return *number;
    return QString::fromUtf8(models::encodeJson(value));
}

// A typed number as the service takes it: whole values without a fraction.
Json tessaryPageNumber(std::optional<double> value)
{
    // 20.0 is sent as 20, 0.25 stays 0.25, and an absent, infinite or NaN value becomes null. The
    // bound of 9e15 lies just below 2^53, up to which a double holds whole numbers exactly, and
    // keeps the conversion to qint64 in range.
    if (!value || !std::isfinite(*value))
        return nullptr;
    if (std::trunc(*value) == *value && std::fabs(*value) < 9e15)
        return Json(qint64(*value));
    return Json(*value);
}

// The payload's own currency wins over the one saved with the configuration. USD is also the
// answer before the first read, so labels and checks have a currency from the start.
QString tessaryPageCurrency(const Json& payload)
{
    QString currency = tessaryPageText(payload, "currency");
    if (currency.isEmpty())
        currency = tessaryPageText(models::object(payload, "configuration"), "accountCurrency");
    return currency.isEmpty() ? QStringLiteral("USD") : currency;
}

QString tessaryPageStrategyName(const Json& payload)
{
    const QString name = tessaryPageText(models::object(payload, "strategy"), "name");
    return name.isEmpty() ? QStringLiteral("Tessary For Life") : name;
}

QString tessaryPageRiskBasis(const Json& payload)
{
    const QString basis = tessaryPageText(
        models::object(models::object(payload, "configuration"), "customVelk"), "riskBasis");
    return basis.isEmpty() ? QStringLiteral("balance") : basis;
}

// These names are the object names of the inputs, and the label and error names are derived from
// them. The two essential fields are built with the same texts written out in buildForm(), so a
// change here has to be made there too.
QString tessaryPageFieldKey(TessaryAccountWorkspace::Field field)
{
    using Field = TessaryAccountWorkspace::Field;
    switch (field) {
    case Field::risk: return QStringLiteral("tessary-risk");
    case Field::dailyLoss: return QStringLiteral("tessary-daily");
    case Field::symbol: return QStringLiteral("tessary-symbol");
    case Field::maxSpread: return QStringLiteral("tessary-max-spread");
    case Field::deviation: return QStringLiteral("tessary-deviation");
    case Field::maxDrift: return QStringLiteral("tessary-max-drift");
    case Field::commission: return QStringLiteral("tessary-commission");
    }
    return {};
}

// The keys under which the configuration holds each value. settingsPayload() and
// fillConfiguration() share them, so a value is saved and read back under the same name.
const char* tessaryPagePayloadKey(TessaryAccountWorkspace::Field field)
{
    using Field = TessaryAccountWorkspace::Field;
    switch (field) {
    case Field::risk: return "liveRiskValue";
    case Field::dailyLoss: return "dailyLoss";
    case Field::symbol: return "symbol";
    case Field::maxSpread: return "maxSpreadPoints";
    case Field::deviation: return "deviationPoints";
    case Field::maxDrift: return "maxDriftR";
    case Field::commission: return "commissionPerLot";
    }
    return "";
}

// Empties a layout, deleting its widgets once any click they run returned.
void tessaryPageClear(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            // A rebuild can be started by the click of a button that is being removed, so deletion
            // waits for the event loop. Hiding and unparenting take effect at once, which keeps
            // the old widget off the screen and out of the later findChildren() calls.
            old->hide();
            old->setParent(nullptr);
            old->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            tessaryPageClear(inner);
        }
        // For a widget this frees only the layout's wrapper around it. For a nested layout the
        // item is the layout itself, so it has to be emptied first.
        delete item;
    }
}

QWidget* tessaryPageRow(const QString& label, const QString& value, const QString& key, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    line->addWidget(roleLabel(label, TextRole::bodySmall, {}, row), 0);
    line->addStretch(1);
    QLabel* shown = roleLabel(value, TextRole::labelLarge, key, row);
    shown->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    line->addWidget(shown, 1);
    return row;
}

// A free coroutine with the page as a parameter, so that the guarded pointer lives in the
// coroutine's frame and not in the refresh callback's closure.
QCoro::Task<void> tessaryPageRefresh(QPointer<TessaryAccountWorkspace> page)
{
    if (page) {
        QCoro::Task<void> reading = page->load();
        co_await std::move(reading);
    }
}

} // namespace

// The list sets the order on screen and which fields advancedError() checks when saving. Risk and
// daily loss are left out because they have their own rows with a unit choice and their own range
// checks.
const QList<TessaryAccountWorkspace::Field>& TessaryAccountWorkspace::advancedFields()
{
    static const QList<Field> fields{Field::symbol, Field::maxSpread, Field::deviation, Field::maxDrift,
                                     Field::commission};
    return fields;
}

// The commission label contains the currency, which is known only after a read, so
// rebuildSettings() sets that label again.
QString TessaryAccountWorkspace::fieldLabel(Field field) const
{
    switch (field) {
    case Field::risk: return QStringLiteral("Risk per trade");
    case Field::dailyLoss: return QStringLiteral("Daily loss limit");
    case Field::symbol: return QStringLiteral("Broker symbol");
    case Field::maxSpread: return QStringLiteral("Maximum spread · points");
    case Field::deviation: return QStringLiteral("Slippage allowance · points");
    case Field::maxDrift: return QStringLiteral("Maximum entry drift · × stop distance");
    case Field::commission: return QStringLiteral("Commission per lot (round trip) · ") + currency();
    }
    return {};
}

// The account id is fixed here for the widget's whole life. The order of the steps matters: the
// form and both cards exist before the first rebuild(), and the events exist before the first
// load(), which uses them without a check.
TessaryAccountWorkspace::TessaryAccountWorkspace(workspace::VelkStore& store, bool embedded, bool active,
                                                 QWidget* parent)
    : ThemedWidget(parent), _store(&store), _accountId(store.accountId()), _embedded(embedded), _active(active),
      _lifecycle(&store.api().lifecycle())
{
    setObjectName(QStringLiteral("tessary-workspace"));
    _foreground = _lifecycle->state() == platform::AppLifecycle::State::resumed;

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    _titleBar = new QWidget(this);
    auto* bar = new QHBoxLayout(_titleBar);
    bar->setContentsMargins(18, 12, 18, 4);
    bar->setSpacing(12);
    _back = button(QStringLiteral("Back"), int(ButtonKind::text), QStringLiteral("tessary-back"), _titleBar);
    QPushButton* back = _back;
    connect(back, &QPushButton::clicked, this, [this] {
        // Pops only when the page really sits in a route; otherwise the navigator above it would
        // close something that is not this page.
        if (Navigator* navigator = Navigator::of(this); navigator && routeOf(this))
            navigator->pop();
    });
    bar->addWidget(back);
    _title = roleLabel(QStringLiteral("Tessary For Life"), TextRole::appBarTitle, QStringLiteral("tessary-title"),
                       _titleBar);
    bar->addWidget(_title, 1);
    root->addWidget(_titleBar);

    auto* content = new QWidget;
    auto* centre = new QHBoxLayout(content);
    centre->setContentsMargins(18, 18, 18, 18);
    auto* column = new QWidget(content);
    column->setMaximumWidth(tessaryPageMaxWidth);
    centre->addStretch(0);
    centre->addWidget(column, 1);
    centre->addStretch(0);
    auto* list = new QVBoxLayout(column);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(16);

    _selector = new TessarySuiteSelector(store, _accountId, _lifecycle.data(), column);
    list->addWidget(_selector);

    auto* status = new QWidget;
    auto* statusColumn = new QVBoxLayout(status);
    statusColumn->setContentsMargins(0, 0, 0, 0);
    statusColumn->setSpacing(10);
    _statusTop = new QWidget(status);
    new QVBoxLayout(_statusTop);
    _statusTop->layout()->setContentsMargins(0, 0, 0, 0);
    statusColumn->addWidget(_statusTop);
    // This container is created once and only its layout is refilled. The tile around it therefore
    // keeps its open or closed state over the rebuilds that each poll causes.
    _technicalLines = new QWidget;
    _technicalLayout = new QVBoxLayout(_technicalLines);
    _technicalLayout->setContentsMargins(0, 0, 0, 0);
    _technicalLayout->setSpacing(8);
    _technical = new VelkExpansionTile(roleLabel(QStringLiteral("Technical details"), TextRole::titleSmall),
                                       {_technicalLines},
                                       VelkExpansionTileOptions{.maintainState = true,
                                                                .dense = true,
                                                                .key = QStringLiteral("tessary-technical-details")},
                                       status);
    statusColumn->addWidget(_technical);
    _statusBottom = new QWidget(status);
    new QVBoxLayout(_statusBottom);
    _statusBottom->layout()->setContentsMargins(0, 0, 0, 0);
    statusColumn->addWidget(_statusBottom);
    _statusCard = new GlassCard(status, GlassCardOptions{.key = QStringLiteral("tessary-status")});

    // Creates the settings card, which the sections below take over, and must therefore run first.
    buildForm();

    auto* sections = new DesktopSections({_statusCard, _settingsCard}, column);
    list->addWidget(sections);
    list->addStretch(1);

    const QPointer<TessaryAccountWorkspace> self(this);
    auto* refresh = new RefreshList(content, [self] { return tessaryPageRefresh(self); }, this);
    _scroll = refresh;
    root->addWidget(refresh, 1);

    _events = new TessaryEvents(
        store, *_lifecycle, const_cast<platform::Clock&>(store.clock()), store.timers(),
        [self] {
            if (self)
                auto reading = self->load();
        },
        [self](const Json& push) {
            // Before the first read there is nothing to apply a push to. The push is dropped,
            // since the read that is due brings the whole state.
            if (!self || !self->_payload)
                return;
            self->_payload = workspace::applyTessaryPush(*self->_payload, push);
            self->_acknowledgePause();
            self->rebuild();
            self->_store->updateResource(tessaryPageKey(self->_store->accountId()), *self->_payload);
        },
        this);
    connect(_lifecycle.data(), &platform::AppLifecycle::stateChanged, this,
            &TessaryAccountWorkspace::lifecycleChanged);

    // applyTheme() does nothing before this point, because a rebuild needs all the widgets created
    // above.
    _built = true;
    rebuild();
    auto reading = load();
    _schedule();
}

TessaryAccountWorkspace::~TessaryAccountWorkspace()
{
    // Members go before child objects do. Ending the stream here keeps a late frame from reaching
    // a page that is half destroyed.
    cancelTimer();
    if (_events)
        _events->dispose();
}

void TessaryAccountWorkspace::setActive(bool active)
{
    // TessaryWorkspace::rebuild() calls this on each change of the store. Without this check each
    // of those calls would start another read and restart the poll.
    if (active == _active)
        return;
    _active = active;
    if (!active) {
        stopFollowing();
        return;
    }
    auto reading = load();
    _schedule();
}

void TessaryAccountWorkspace::setEmbedded(bool embedded)
{
    if (embedded == _embedded)
        return;
    _embedded = embedded;
    rebuild();
}

std::optional<qint64> TessaryAccountWorkspace::scheduledDelay() const
{
    if (_timer && _timer->isActive())
        return _timerDelay;
    return std::nullopt;
}

QString TessaryAccountWorkspace::currency() const
{
    return tessaryPageCurrency(_payload ? *_payload : Json::object());
}

// The list is indexed by the enum's value. QList::value() gives null for an index outside the
// list, so a call before buildForm() does not crash here.
QLineEdit* TessaryAccountWorkspace::field(Field which) const
{
    return _fields.value(int(which));
}

bool TessaryAccountWorkspace::advancedOpen() const
{
    return _advanced && _advanced->isExpanded();
}

void TessaryAccountWorkspace::setRiskMode(const QString& mode)
{
    // The typed number stays when the unit changes: "1" for 1% becomes an amount of 1 in the
    // account's currency. editedSettings() redraws only when a saved message was showing, so the
    // settings are rebuilt here in any case to change the unit and the checks.
    _riskMode = mode;
    editedSettings();
    rebuildSettings();
}

void TessaryAccountWorkspace::setDailyLossMode(const QString& mode)
{
    _dailyLossMode = mode;
    editedSettings();
    rebuildSettings();
}

// --- Reading -------------------------------------------------------------------

std::optional<QString> TessaryAccountWorkspace::sessionValue() const
{
    const std::optional<workspace::VelkSession>& session = _store->api().session();
    return session ? std::optional<QString>(session->value()) : std::nullopt;
}

bool TessaryAccountWorkspace::sameAsker(const QString& accountId, const QString& owner,
                                        const std::optional<QString>& session) const
{
    // Besides the store's account, the account this page was built for must match. During a switch
    // the old page can live on for a moment, and its replies must not be applied to either
    // account.
    return _store->accountId() == accountId && _accountId == accountId && _store->owner() == owner
           && sessionValue() == session;
}

// Reads the payload and applies it, one read at a time. A hidden page, a program in the background
// and the sample workspace read nothing.
QCoro::Task<void> TessaryAccountWorkspace::load()
{
    workspace::VelkStore* store = _store;
    if (store->preview() || !_active || !_foreground)
        co_return;
    // One flag is enough for any number of calls that arrive meanwhile: the running read is
    // followed by a single further one.
    if (_loading) {
        _reload = true;
        co_return;
    }
    const QPointer<TessaryAccountWorkspace> self(this);
    _loading = true;
    const QString accountId = store->accountId();
    const QString owner = store->owner();
    const std::optional<QString> session = sessionValue();
    std::optional<Json> fresh;
    std::exception_ptr failure;
    try {
        QCoro::Task<Json> reading = store->api().get(tessaryPagePath);
        fresh = co_await std::move(reading);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (sameAsker(accountId, owner, session)) {
        // The page may have been deactivated while the read was under way. Applying it then would
        // let update() open a stream that stopFollowing() has just closed.
        if (fresh && _active && _foreground) {
            _events->update(*fresh);
            // Only the first payload fills the form; the polls after it would otherwise replace
            // what the user is typing. A successful save fills it again from act().
            if (!_formFilled) {
                fillConfiguration(*fresh);
                _formFilled = true;
            }
            _payload = workspace::mergeTessaryProgress(_payload ? *_payload : Json::object(), *fresh);
            _acknowledgePause();
            // A read that succeeds clears the error line, including one left by a failed command.
            _error.reset();
            rebuild();
            store->updateResource(tessaryPageKey(accountId), *_payload);
        } else if (failure) {
            // The last payload stays on screen; the next poll tries again.
            _error = failureSentence(failure);
            rebuild();
        }
    }
    // Released for a changed account or session as well; otherwise each later load() would only
    // set `_reload` and return.
    _loading = false;
    if (_reload) {
        _reload = false;
        QCoro::Task<void> again = load();
        co_await std::move(again);
    }
}

void TessaryAccountWorkspace::cancelTimer()
{
    if (_timer) {
        _timer->stop();
        _timer.reset();
    }
}

// Does not cancel a read that is under way; load() drops its result because the page is no longer
// active or in the foreground. Clearing `_reload` keeps that read from starting another.
void TessaryAccountWorkspace::stopFollowing()
{
    cancelTimer();
    if (_events)
        _events->dispose();
    _reload = false;
}

// Single shot: the next delay starts after the read has finished, so slow replies do not pile up.
// Each call first drops the armed timer, which makes it fine to call this after any action to
// change the rhythm.
void TessaryAccountWorkspace::_schedule()
{
    cancelTimer();
    if (!_active || !_foreground || _store->preview())
        return;
    _timerDelay = tessaryNextReadDelay(_awaitedPause.has_value(), _fastPolls);
    _timer = _store->timers().createTimer(this);
    _timer->setSingleShot(true);
    const QPointer<TessaryAccountWorkspace> self(this);
    connect(_timer.get(), &platform::Timer::timeout, this, [self] {
        // The lambda captures nothing and takes the page as a parameter. _schedule() destroys the
        // timer and with it the connection's closure, while this coroutine may still be running.
        auto tick = [](QPointer<TessaryAccountWorkspace> page) -> QCoro::Task<void> {
            // A page under another route or a dialog keeps its timer but skips the read.
            if (page && !pageCovered(page)) {
                QCoro::Task<void> reading = page->load();
                co_await std::move(reading);
            }
            // Checked again, because the page can be deleted while its read is awaited.
            if (page)
                page->_schedule();
        };
        auto running = tick(self);
    });
    _timer->start(_timerDelay);
}

void TessaryAccountWorkspace::lifecycleChanged(platform::AppLifecycle::State state)
{
    _foreground = state == platform::AppLifecycle::State::resumed;
    // Returning to the foreground restarts only an active page. An inactive one waits for
    // setActive(true), which does its own read.
    if (_foreground && _active) {
        auto reading = load();
        _schedule();
    } else {
        stopFollowing();
    }
}

void TessaryAccountWorkspace::_acknowledgePause()
{
    // A status that merely says paused is not enough: the payload must confirm the awaited
    // revision. `_pauseMessage` then replaces the text about waiting, and the callers rebuild the
    // screen.
    if (_awaitedPause && _payload && workspace::tessaryPauseConfirmed(*_payload, *_awaitedPause, _store->clock())) {
        _awaitedPause.reset();
        _pauseMessage = tessaryPagePaused;
    }
}

// --- Form ----------------------------------------------------------------------

void TessaryAccountWorkspace::fillConfiguration(const Json& payload)
{
    // Writes a payload's saved settings into the form. Values that the payload lacks keep what the
    // field already shows, which on the first fill are the defaults from buildForm().
    // QLineEdit::setText() does not emit textEdited, so filling does not count as an edit by the
    // user.
    const Json configuration = models::object(payload, "configuration");
    const Json savedStrategy = models::object(payload, "savedStrategy");
    // The rules approved for this account come first; the workspace's saved strategy serves only
    // while the account has none.
    Json strategy = models::object(models::object(configuration, "preferences"), "strategy");
    if (strategy.empty())
        strategy = models::object(savedStrategy, "strategy");
    const bool usd = tessaryPageCurrency(payload) == QLatin1String("USD");

    // An account in another currency without a configuration starts in percent. A fixed amount
    // from the workspace strategy, say 50, would otherwise appear as 50 of that other currency.
    _riskMode = !configuration.empty() || usd ? models::textValue(strategy, "riskMode", QStringLiteral("percent"))
                                              : QStringLiteral("percent");
    _dailyLossMode = models::textValue(configuration, "dailyLossMode",
                                       usd ? QStringLiteral("amount") : QStringLiteral("percent"));
    // In this case the limit is in percent as well. The form's initial 30 would then read as 30%,
    // so it is replaced by 5.
    if (configuration.empty() && !usd)
        field(Field::dailyLoss)->setText(QStringLiteral("5"));
    // The strategy keeps the percentage and the amount under separate keys, and the mode chosen
    // above decides which one belongs in the field. With neither saved the field shows 1.
    field(Field::risk)->setText(models::textValue(
        strategy, _riskMode == QLatin1String("percent") ? "riskPercent" : "riskAmount", QStringLiteral("1")));
    // Without a saved symbol the strategy's instrument is used with its underscore removed:
    // XAU_USD becomes XAUUSD. Brokers may name it differently, which is why the field can be
    // edited.
    QString symbol = tessaryPageText(configuration, "symbol");
    if (symbol.isEmpty())
        symbol = models::textValue(savedStrategy, "instrument", QStringLiteral("XAU_USD")).remove(QLatin1Char('_'));
    field(Field::symbol)->setText(symbol);
    for (const Field each : {Field::dailyLoss, Field::maxSpread, Field::deviation, Field::maxDrift, Field::commission}) {
        const Json& value = models::field(configuration, tessaryPagePayloadKey(each));
        // A key that is absent or null leaves the field alone. An account without a saved spread
        // limit, for example, keeps the initial 500.
        if (configuration.contains(tessaryPagePayloadKey(each)) && !value.is_null())
            field(each)->setText(tessaryPagePrinted(value));
    }
    rebuildSettings();
}

void TessaryAccountWorkspace::editedSettings()
{
    // The note about saved settings no longer holds once something was changed. Without such a
    // note nothing is redrawn, so ordinary typing costs no rebuild.
    if (_savedMessage) {
        _savedMessage.reset();
        rebuildSettings();
    }
}

std::optional<QString> TessaryAccountWorkspace::riskError(const QString& text) const
{
    // The lower limit of 0.01 holds in both modes, the upper limit of 10 only for percentages. So
    // 0.005 is refused in both, and 12 is refused as a percentage but accepted as an amount.
    const std::optional<double> value = models::readDecimal(text);
    if (!value || !std::isfinite(*value) || *value < 0.01
        || (_riskMode == QLatin1String("percent") && *value > 10))
        return QStringLiteral("Enter 0.01–10% or a positive ") + currency() + QStringLiteral(" amount");
    return std::nullopt;
}

std::optional<QString> TessaryAccountWorkspace::dailyError(const QString& text) const
{
    // Same pattern as riskError() with a higher ceiling: 100 is the largest percentage, while an
    // amount has no upper limit here.
    const std::optional<double> value = models::readDecimal(text);
    if (!value || !std::isfinite(*value) || *value < 0.01
        || (_dailyLossMode == QLatin1String("percent") && *value > 100))
        return QStringLiteral("Enter a positive limit, up to 100%");
    return std::nullopt;
}

std::optional<QString> TessaryAccountWorkspace::advancedError(Field which, const QString& text) const
{
    // The symbol only has to contain something other than spaces. The other fields need a finite
    // number; their range is not checked here, so 0 is accepted, which is the initial commission.
    const QString trimmed = text.trimmed();
    bool valid = !trimmed.isEmpty();
    if (valid && which != Field::symbol) {
        const std::optional<double> value = models::readDecimal(trimmed);
        valid = value && std::isfinite(*value);
    }
    if (!valid)
        return QStringLiteral("Enter a valid value");
    return std::nullopt;
}

// Checks the whole form before sending anything. `_showErrors` stays set afterwards, so later
// calls of rebuildSettings() keep showing the messages for fields that are still wrong.
QCoro::Task<void> TessaryAccountWorkspace::saveSettings(Json payload)
{
    _showErrors = true;
    bool valid = !riskError(field(Field::risk)->text()) && !dailyError(field(Field::dailyLoss)->text());
    bool advancedFails = false;
    for (const Field each : advancedFields())
        advancedFails = advancedFails || advancedError(each, field(each)->text()).has_value();
    valid = valid && !advancedFails;
    showValidation();
    if (!valid) {
        // Its messages would stay hidden in a closed section.
        if (advancedFails)
            _advanced->setExpanded(true);
        co_return;
    }
    QCoro::Task<void> acting = act(QStringLiteral("configure"), settingsPayload(payload));
    co_await std::move(acting);
}

Json TessaryAccountWorkspace::settingsPayload(const Json& payload) const
{
    // Expects fields that saveSettings() has checked; a number that cannot be read would go out as
    // null. Login and server come from the payload and not from the form, so the settings are tied
    // to the connection the page displays.
    Json config = Json::object();
    config["accountCurrency"] = currency().toStdString();
    config["login"] = models::field(payload, "login");
    config["server"] = models::field(payload, "server");
    config["symbol"] = field(Field::symbol)->text().trimmed().toStdString();
    config["liveRiskMode"] = _riskMode.toStdString();
    config["liveRiskValue"] = tessaryPageNumber(models::readDecimal(field(Field::risk)->text()));
    config["dailyLoss"] = tessaryPageNumber(models::readDecimal(field(Field::dailyLoss)->text()));
    config["dailyLossMode"] = _dailyLossMode.toStdString();
    for (const Field each : {Field::maxSpread, Field::deviation, Field::maxDrift, Field::commission})
        config[tessaryPagePayloadKey(each)] = tessaryPageNumber(models::readDecimal(field(each)->text()));
    return config;
}

// Builds the configuration for taking over newer strategy rules. The account's own limits and
// broker values are kept as they were saved, not as the form shows them; only the risk is chosen
// anew.
Json TessaryAccountWorkspace::latestConfiguration(const Json& configuration, const Json& savedStrategy) const
{
    Json config = Json::object();
    for (const char* key : {"login", "server", "symbol", "dailyLoss", "maxSpreadPoints", "deviationPoints",
                            "maxDriftR", "commissionPerLot"})
        config[key] = models::field(configuration, key);
    const QString currencyText = currency();
    const QString accountCurrency = tessaryPageText(configuration, "accountCurrency");
    config["accountCurrency"] = (accountCurrency.isEmpty() ? currencyText : accountCurrency).toStdString();
    const QString lossMode = tessaryPageText(configuration, "dailyLossMode");
    config["dailyLossMode"] = (lossMode.isEmpty() ? QStringLiteral("amount") : lossMode).toStdString();
    // In USD the risk follows the saved strategy, with the key picked by its mode: "percent" sends
    // riskPercent, anything else riskAmount. For other currencies the form's mode and value are
    // sent, because the strategy's amount says nothing about that currency.
    if (currencyText == QLatin1String("USD")) {
        const Json& mode = models::field(savedStrategy, "riskMode");
        config["liveRiskMode"] = mode;
        config["liveRiskValue"] =
            models::field(savedStrategy, models::isText(mode, "percent") ? "riskPercent" : "riskAmount");
    } else {
        config["liveRiskMode"] = _riskMode.toStdString();
        config["liveRiskValue"] = tessaryPageNumber(models::readDecimal(field(Field::risk)->text()));
    }
    return config;
}

QCoro::Task<void> TessaryAccountWorkspace::applyLatestRules()
{
    if (!_payload)
        co_return;
    const Json payload = *_payload;
    const Json config = latestConfiguration(models::object(payload, "configuration"),
                                            models::object(models::object(payload, "savedStrategy"), "strategy"));
    // A live risk is never sent unchecked: the form's own check for a typed
    // value, and a finite number for the saved one.
    const bool usd = currency() == QLatin1String("USD");
    // In USD the form's risk field is not sent, so an invalid text in it does not stop the update.
    // In other currencies that field is the source and has to pass its range check.
    const bool refused = usd ? !models::number(config, "liveRiskValue").has_value()
                             : riskError(field(Field::risk)->text()).has_value();
    if (refused) {
        _error = QStringLiteral("Enter 0.01–10% or a positive ") + currency() + QStringLiteral(" amount");
        rebuild();
        co_return;
    }
    // A QCoro task runs at once up to its first wait, and for "configure" act() copies `_payload`
    // before that. The revision it sends therefore belongs to the same payload as this
    // configuration.
    QCoro::Task<void> acting = act(QStringLiteral("configure"), config);
    co_await std::move(acting);
}

// --- Actions -------------------------------------------------------------------

QCoro::Task<void> TessaryAccountWorkspace::act(QString action, std::optional<Json> config)
{
    // Runs one command from review to result. The steps are: let the start be reviewed, mark the
    // page busy, post the command with the captured login, server and revision, then merge the
    // reply or show the failure. After each wait the page may be gone and the account may have
    // changed, so both are checked before anything is applied.
    const QPointer<TessaryAccountWorkspace> self(this);
    workspace::VelkStore* store = _store;
    if (action == QLatin1String("start")) {
        // Where flow actions surround the page, they do the review and the start. The page then
        // only reads again to show the outcome, without becoming busy itself.
        if (const OriginalFlowActions* flows = OriginalFlowActions::of(this)) {
            QCoro::Task<void> reviewing = flows->reviewTessaryStart();
            co_await std::move(reviewing);
            if (self) {
                QCoro::Task<void> reading = self->load();
                co_await std::move(reading);
            }
            co_return;
        }
    }
    if (_busy || !_payload || store->preview())
        co_return;
    // What the user reviews, what is sent and what the reply is compared with must be one and the
    // same state. Polls and pushes go on replacing `_payload` while the dialog is open or the
    // request runs.
    const Json captured = *_payload;
    const QString accountId = store->accountId();

    if (action == QLatin1String("start")) {
        const Json configuration = models::object(captured, "configuration");
        const Json preferences = models::object(configuration, "preferences");
        const Json strategy = models::object(preferences, "strategy");
        const Json strategyProduct = models::object(captured, "strategy");
        const QString currencyText = currency();
        const QString login = models::textValue(captured, "login");
        // A strategy without a risk mode counts as percent. With riskPercent 1 and no risk basis
        // the review reads "1% of live balance"; with mode "amount" and riskAmount 50 it reads "50
        // USD".
        const bool percentRisk = models::textValue(strategy, "riskMode", QStringLiteral("percent"))
                                 == QLatin1String("percent");
        const QString risk = percentRisk ? QString(models::textValue(strategy, "riskPercent") + QStringLiteral("% of live ")
                                                   + tessaryPageRiskBasis(captured))
                                         : QString(models::textValue(strategy, "riskAmount") + QLatin1Char(' ') + currencyText);
        const bool percentLoss = models::isText(models::field(configuration, "dailyLossMode"), "percent");
        const QString dailyUnit = percentLoss ? QStringLiteral("% of UTC+7 day-start balance")
                                              : QString(QLatin1Char(' ') + currencyText);
        QStringList lines;
        lines << tessaryPageStrategyName(captured) + QStringLiteral(" · v") + models::textValue(strategyProduct, "version")
              << login + QStringLiteral(" · ") + models::textValue(captured, "server")
              << QStringLiteral("Revision ") + models::textValue(captured, "revision") + QStringLiteral(" · ")
                     + models::textValue(preferences, "instrument") + QLatin1Char(' ')
                     + models::textValue(preferences, "timeframe")
              << QStringLiteral("Risk ") + risk + QStringLiteral(" · final TP ") + models::textValue(strategy, "rr")
                     + QStringLiteral("R.")
              << QString()
              << QStringLiteral("Daily loss limit ") + models::textValue(configuration, "dailyLoss") + dailyUnit
                     + QLatin1Char('.')
              << QString();
        lines << workspace::strategyRuleSummary(models::field(strategy, "advancedRules"));
        lines << QString()
              << QStringLiteral("This Bot may place real Buy or Sell orders whenever your saved strategy qualifies, "
                                "without another confirmation. Pausing stops new entries; existing strategy trades "
                                "retain management and broker SL/TP. Rule exits close only this strategy’s recorded "
                                "position. Gaps can exceed planned risk.");
        QCoro::Task<bool> reviewing = confirmAction(this, QStringLiteral("Review automatic trading"),
                                                    lines.join(QLatin1Char('\n')),
                                                    QStringLiteral("Enable on ") + login);
        const bool confirmed = co_await std::move(reviewing);
        // The dialog can stay open for long. The page is checked before its own members are read,
        // and another account or a command started meanwhile ends this one without sending
        // anything.
        if (!confirmed || !self || store->accountId() != accountId || _accountId != accountId || _busy)
            co_return;
    }

    // Taken after the dialog, so a session renewed during the review does not invalidate the
    // request; only a change while the request runs does.
    const QString owner = store->owner();
    const std::optional<QString> session = sessionValue();
    const bool pause = action == QLatin1String("pause");
    // From here on the buttons and inputs are disabled. The messages of earlier commands are
    // cleared, so that those shown later belong to this one.
    _busy = true;
    _error.reset();
    _retryMessage.reset();
    _savedMessage.reset();
    if (pause) {
        // The pause counts as done at the next revision: at revision 12 the page waits for 13.
        // Setting the counter to 0 gives this pause its own 20 fast reads, even if an earlier one
        // used them up.
        const double revision = models::number(captured, "revision").value_or(0);
        _awaitedPause = qint64(std::trunc(revision)) + 1;
        _fastPolls = 0;
        _pauseMessage = QStringLiteral("Requesting pause… Existing positions remain managed.");
    }
    rebuild();

    Json body = Json::object();
    body["action"] = action.toStdString();
    body["login"] = models::field(captured, "login");
    body["server"] = models::field(captured, "server");
    body["revision"] = models::field(captured, "revision");
    // A pause goes out with as little as possible and does not depend on the strategy's revision.
    // `confirm` is true for a start and false for "configure" and "retry-confirmation", so neither
    // of these can pass for an approval to trade.
    if (!pause) {
        body["confirm"] = action == QLatin1String("start");
        body["strategyRevision"] = models::field(captured, "strategyRevision");
        if (config)
            body["config"] = *config;
    }
    std::optional<Json> reply;
    std::exception_ptr failure;
    try {
        QCoro::Task<Json> sending = store->api().post(tessaryPagePath, std::move(body));
        reply = co_await std::move(sending);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (sameAsker(accountId, owner, session)) {
        // A reply that names another login or server is treated as a failure. Merging it would
        // show another connection's state on this page.
        if (reply
            && (tessaryPageText(*reply, "login") != tessaryPageText(captured, "login")
                || tessaryPageText(*reply, "server") != tessaryPageText(captured, "server"))) {
            failure = std::make_exception_ptr(workspace::VelkApiError(tessaryPageNotConfirmed));
            reply.reset();
        }
        if (reply) {
            _payload = workspace::mergeTessaryProgress(_payload ? *_payload : Json::object(), *reply);
            if (pause) {
                _pauseMessage = QStringLiteral("Pause requested · waiting for engine confirmation.");
                // The reply may already confirm the pause; then this replaces the waiting text
                // just set. Otherwise the text stays until a poll or push confirms it.
                _acknowledgePause();
            } else if (action == QLatin1String("configure")) {
                // The form takes over what the service saved, which may differ from what was
                // typed. The message is set afterwards and shown by the rebuild() below.
                fillConfiguration(*reply);
                _savedMessage = QStringLiteral("Settings saved. Start Tessary when you are ready.");
            } else if (action == QLatin1String("retry-confirmation")) {
                _retryMessage = QStringLiteral(
                    "Confirmation retry requested. Waiting for this account’s Bot acknowledgement.");
            }
            rebuild();
            store->updateResource(tessaryPageKey(accountId), *_payload);
        } else if (failure) {
            _error = failureSentence(failure);
            if (pause) {
                // Only a refusal settles the pause; any other outcome is
                // unknown and the polls keep checking whether it took effect.
                const std::optional<workspace::VelkApiError> error = apiErrorOf(failure);
                if (error && error->status() >= 400 && error->status() <= 499) {
                    _awaitedPause.reset();
                    _pauseMessage = QStringLiteral("Pause is not confirmed. Refresh status; no automatic retry was sent.");
                }
            }
        }
    }
    // Runs whatever the outcome, also after a change of session, as the page would otherwise stay
    // disabled. The new schedule switches to the 1 s rhythm at once if a pause is awaited.
    _busy = false;
    rebuild();
    _schedule();
}

// --- Screen ----------------------------------------------------------------------

QString TessaryAccountWorkspace::_connectionHelp(const Json& payload)
{
    // Handles the states that can be settled on this page or by installing the engine, and leaves
    // the others to the shared helper. For a symbol problem the service's own description is
    // preferred to the general advice.
    const QString state = tessaryPageText(payload, "connectionState");
    if (state == QLatin1String("review-symbol")) {
        const QString issue = tessaryPageText(payload, "configurationIssue");
        return issue.isEmpty() ? QStringLiteral("Check the broker symbol under Settings, Advanced, then save settings.")
                               : issue;
    }
    if (state == QLatin1String("install-engine"))
        return QStringLiteral("Install Velk Trade Engine paused for this account, then save settings.");
    if (state == QLatin1String("save-setup"))
        return QStringLiteral("Save this account’s settings first.");
    if (state == QLatin1String("save-current-connection"))
        return QStringLiteral("This account’s connection changed. Save settings again.");
    return workspace::tessaryConnectionHelp(payload);
}

// The first match wins, so a lost connection hides everything else. While a change is pending,
// `enabled` tells its direction: true reads "Starting…", false reads "Pausing…". Enabled, not
// pending and not ready means that trading was approved but the Bot is not connected.
QString TessaryAccountWorkspace::headline() const
{
    if (!_payload)
        return QStringLiteral("Checking strategy status…");
    const Json& p = *_payload;
    if (models::isText(models::field(p, "connectionState"), "reconnect"))
        return QStringLiteral("Connection needed");
    const bool enabled = models::isTrue(p, "enabled");
    if (models::isTrue(p, "pending"))
        return enabled ? QStringLiteral("Starting…") : QStringLiteral("Pausing…");
    if (!enabled)
        return QStringLiteral("Paused");
    if (models::isTrue(p, "ready"))
        return QStringLiteral("Auto trading on");
    return QStringLiteral("Waiting for connection");
}

// Goes from the most pressing state to the least. A missing engine is reported last, after the
// installed one was checked for a required update and for a saved configuration.
QString TessaryAccountWorkspace::botConnection() const
{
    if (!_payload)
        return QStringLiteral("Checking connection…");
    const Json& p = *_payload;
    if (models::isTrue(p, "blocked"))
        return QStringLiteral("Needs review");
    if (models::isText(models::field(p, "connectionState"), "reconnect"))
        return QStringLiteral("Reconnect Bot");
    if (models::isTrue(p, "pending"))
        return QStringLiteral("Awaiting Bot confirmation");
    if (models::isTrue(p, "ready"))
        return QStringLiteral("Ready");
    const bool installed = models::isTrue(p, "engineInstalled");
    if (installed && models::isTrue(p, "runtimeUpdateRequired"))
        return QStringLiteral("Bot update required");
    // Only the presence of the key matters here, not its content: an empty configuration object
    // already moves on to waiting for the Bot.
    if (installed && !(p.is_object() && p.contains("configuration")))
        return QStringLiteral("Save settings");
    if (installed)
        return QStringLiteral("Awaiting Bot confirmation");
    return QStringLiteral("Install Trade Engine");
}

QString TessaryAccountWorkspace::mainButtonLabel() const
{
    if (_busy)
        return _awaitedPause ? QStringLiteral("Pausing new entries…") : QStringLiteral("Updating…");
    return _payload && models::isTrue(*_payload, "enabled") ? QStringLiteral("Pause new entries")
                                                            : QStringLiteral("Review & start");
}

// Pausing stays possible whenever trading is on, even if the Bot is not ready or a start is still
// pending. Starting needs every condition in the last expression, and no change may be pending.
bool TessaryAccountWorkspace::mainButtonEnabled() const
{
    if (!_payload || _busy || _awaitedPause || _store->preview())
        return false;
    const Json& p = *_payload;
    const bool enabled = models::isTrue(p, "enabled");
    if (models::isTrue(p, "pending") && !enabled)
        return false;
    if (enabled)
        return true;
    // `liveReleaseEnabled` blocks only when it is explicitly false. The other flags must be
    // present and true, so an incomplete payload cannot offer a start.
    return models::isTrue(p, "ready") && models::isTrue(p, "releaseApproved") && !tessaryPageFalse(p, "liveReleaseEnabled")
           && !models::object(p, "configuration").empty() && !models::isTrue(p, "strategyChanged");
}

void TessaryAccountWorkspace::editSettings()
{
    QScrollBar* bar = _scroll->verticalScrollBar();
    // The position is measured in the scrolled content and not in the window, so it does not
    // depend on how far the page is scrolled now. With the card at 900 and a viewport 600 high the
    // target is 870, which leaves a small gap above the card, limited to the bar's range.
    const int top = _settingsCard->mapTo(_scroll->widget(), QPoint(0, 0)).y();
    const int target = std::clamp(top - int(_scroll->viewport()->height() * 0.05), bar->minimum(), bar->maximum());
    const PlatformSettings* settings = PlatformSettings::of(this);
    // An animation would go against the reduced motion setting, and on a hidden page nobody would
    // see it, so the bar jumps to the target.
    if ((settings && settings->reducedMotion()) || !isVisible()) {
        bar->setValue(target);
        return;
    }
    auto* animation = new QPropertyAnimation(bar, "value", this);
    animation->setDuration(tessaryPageScrollMs);
    animation->setEasingCurve(QEasingCurve::InOutCubic);
    animation->setStartValue(bar->value());
    animation->setEndValue(target);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void TessaryAccountWorkspace::openRoute(const QString& title, const QString& path)
{
    auto opening = openWorkspace(this, *_store, title, path);
    Q_UNUSED(opening);
}

// The page's buttons are made here so that each gets keyboard focus and the event filter below. A
// button created elsewhere would not react to Enter in the same way.
QPushButton* TessaryAccountWorkspace::button(const QString& text, int kind, const QString& key, QWidget* parent)
{
    QPushButton* made = keyedButton(text, ButtonKind(kind), key);
    made->setParent(parent);
    made->setFocusPolicy(Qt::StrongFocus);
    made->installEventFilter(this);
    return made;
}

bool TessaryAccountWorkspace::eventFilter(QObject* watched, QEvent* event)
{
    // Enter acts like Space on the page's buttons.
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        auto* pressed = qobject_cast<QAbstractButton*>(watched);
        if (pressed && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier) {
            if (pressed->isEnabled())
                pressed->click();
            return true;
        }
    }
    return ThemedWidget::eventFilter(watched, event);
}

void TessaryAccountWorkspace::updateBack()
{
    // Only a page that was pushed over another one has somewhere to go back to.
    const Route* route = routeOf(this);
    const Navigator* navigator = Navigator::of(this);
    _back->setVisible(route && route->isCurrent() && navigator && navigator->canPop());
}

void TessaryAccountWorkspace::showEvent(QShowEvent* event)
{
    // When the constructor ran, the page may not have been placed in its route yet. By the time it
    // is shown the route can be found, so the Back button is decided again.
    ThemedWidget::showEvent(event);
    updateBack();
}

void TessaryAccountWorkspace::applyTheme()
{
    // Colours are set on the labels while they are built, so a new theme needs a full rebuild and
    // not just a repaint.
    if (_built)
        rebuild();
}

// Redraws everything from the current members and can be called at any time after construction.
// The status labels and buttons are created anew, while the form's inputs are only updated, which
// keeps typed text and the cursor.
void TessaryAccountWorkspace::rebuild()
{
    const Json payload = _payload ? *_payload : Json::object();
    _title->setText(tessaryPageStrategyName(payload));
    _titleBar->setVisible(!_embedded);
    updateBack();
    rebuildStatus();
    rebuildSettings();
}

// Fills the status card from the payload, or from an empty one before the first read. The areas
// above and below the technical details are emptied and built again. The details tile between them
// stays in place, and its timing panel is reused as long as the login and server do not change.
void TessaryAccountWorkspace::rebuildStatus()
{
    const Json p = _payload ? *_payload : Json::object();
    const bool enabled = models::isTrue(p, "enabled");
    const Json configuration = models::object(p, "configuration");
    const QString currencyText = currency();
    const QString login = tessaryPageText(p, "login");
    const QString server = models::textValue(p, "server");

    // Items above the technical details.
    QLayout* top = _statusTop->layout();
    tessaryPageClear(top);
    static_cast<QVBoxLayout*>(top)->setSpacing(8);
    if (_embedded)
        top->addWidget(roleLabel(tessaryPageStrategyName(p), TextRole::titleLarge, QStringLiteral("tessary-heading"),
                                 _statusTop));
    top->addWidget(roleLabel((login.isEmpty() ? QStringLiteral("Selected account") : login) + QStringLiteral(" · ")
                                 + server,
                             TextRole::bodySmall, QStringLiteral("tessary-account"), _statusTop));
    QLabel* headlineLabel = roleLabel(headline(), TextRole::titleMedium, QStringLiteral("tessary-headline"), _statusTop);
    QFont bold = headlineLabel->font();
    bold.setBold(true);
    headlineLabel->setFont(bold);
    setTextColour(headlineLabel, velkTone(this, enabled ? accent::green : accent::orange));
    top->addWidget(headlineLabel);
    top->addWidget(roleLabel(QStringLiteral("Confirmed strategy signals go straight to this account’s Bot."),
                             TextRole::bodySmall, {}, _statusTop));
    if (models::isTrue(p, "runtimeUpdateRequired"))
        top->addWidget(roleLabel(QStringLiteral("This account’s Bot needs an update before it can start. You can still "
                                                "save settings."),
                                 TextRole::bodySmall, QStringLiteral("tessary-update-required"), _statusTop));

    // The technical details keep their timing panel while the connection stays.
    if (_timingPanel)
        _technicalLayout->removeWidget(_timingPanel);
    // tessaryPageClear() deletes each widget that is still in the layout, so the panel had to be
    // taken out before this call.
    tessaryPageClear(_technicalLayout);
    const Json status = models::object(p, "status");
    const Json& timing = models::field(status, "executionTiming");
    if (timing.is_object())
        _technicalLayout->addWidget(roleLabel(QStringLiteral("Last execution · connector → native result ")
                                                  + models::textValue(timing, "connectorMs") + QStringLiteral(" ms."),
                                              TextRole::bodySmall, QStringLiteral("tessary-last-execution")));
    const Json customVelk = models::object(configuration, "customVelk");
    // number() gives no value for a missing version, and an empty optional does not equal 2.0, so
    // the line about source inputs is left out then.
    if (models::number(customVelk, "engineVersion") == 2.0) {
        QStringList sources;
        const Json& list = models::field(customVelk, "sourceTimeframes");
        if (list.is_array()) {
            for (const Json& entry : list)
                sources << models::textValue(entry, QString());
        }
        _technicalLayout->addWidget(roleLabel(QStringLiteral("Engine 2 · completed source inputs: ")
                                                  + sources.join(QStringLiteral(", "))
                                                  + QStringLiteral(". Native spread and risk checks apply before every "
                                                                   "entry."),
                                              TextRole::bodySmall, QStringLiteral("tessary-engine-sources")));
    }
    const QString timingKey = executionTimingKey(login, tessaryPageText(p, "server"));
    // A panel belongs to one login and server. When either changes the old one is removed and a
    // new one is built; otherwise the same panel goes back into the layout with what it has
    // loaded.
    if (!_timingPanel || _timingKey != timingKey) {
        if (_timingPanel) {
            _timingPanel->hide();
            _timingPanel->setParent(nullptr);
            _timingPanel->deleteLater();
        }
        _timingPanel = new ExecutionTimingPanel(_store->api(), login, tessaryPageText(p, "server"));
        _timingPanel->setObjectName(QStringLiteral("tessary-execution-timing"));
        _timingKey = timingKey;
    }
    // Added again after the lines; the layout does not own it between builds.
    _technicalLayout->addWidget(_timingPanel);
    _timingPanel->show();

    // Items below the technical details.
    QLayout* bottom = _statusBottom->layout();
    tessaryPageClear(bottom);
    static_cast<QVBoxLayout*>(bottom)->setSpacing(8);
    const Json preferences = models::object(configuration, "preferences");
    // Shows the rules this account trades by, and the workspace's saved strategy only while the
    // account has none. The heading below tells the reader which of the two is displayed.
    const Json source = preferences.empty() ? models::object(p, "savedStrategy") : preferences;
    const Json strategy = models::object(source, "strategy");
    bottom->addWidget(roleLabel(configuration.empty() ? QStringLiteral("Workspace rules · review before use")
                                                      : QStringLiteral("Saved rules for this account"),
                                TextRole::titleSmall, QStringLiteral("tessary-rules-heading"), _statusBottom));
    QString partials = QStringLiteral("Off");
    // Each level becomes one part of the text: 50 percent at rr 1 and 25 percent at rr 2 read "50%
    // at 1R · 25% at 2R". When partial closes are off the saved levels are not shown.
    if (models::isTrue(strategy, "partialEnabled")) {
        QStringList levels;
        for (const Json& level : models::objects(strategy, "partialLevels"))
            levels << models::textValue(level, "percent") + QStringLiteral("% at ") + models::textValue(level, "rr")
                          + QLatin1Char('R');
        partials = levels.join(QStringLiteral(" · "));
    }
    const bool amountRisk = models::isText(models::field(strategy, "riskMode"), "amount");
    const QList<std::pair<QString, QString>> rows{
        {QStringLiteral("Market"), models::textValue(source, "instrument") + QStringLiteral(" · ")
                                       + models::textValue(source, "timeframe")},
        {QStringLiteral("Near order block"), models::textValue(strategy, "nearATR") + QStringLiteral(" × ATR(14)")},
        {QStringLiteral("Risk per setup"),
         amountRisk ? QString(models::textValue(strategy, "riskAmount") + QLatin1Char(' ') + currencyText)
                    : QString(models::textValue(strategy, "riskPercent") + QStringLiteral("% of live ")
                              + tessaryPageRiskBasis(p))},
        {QStringLiteral("Final target"), models::textValue(strategy, "rr") + QLatin1Char('R')},
        {QStringLiteral("Partial closes"), partials},
        {QStringLiteral("Daily loss limit"),
         configuration.empty() ? QStringLiteral("Review in setup")
         : models::isText(models::field(configuration, "dailyLossMode"), "percent")
             ? QString(models::textValue(configuration, "dailyLoss") + QStringLiteral("% of day-start balance"))
             : QString(models::textValue(configuration, "dailyLoss") + QLatin1Char(' ') + currencyText)},
        {QStringLiteral("Break-even"), models::isTrue(strategy, "breakevenEnabled")
                                           ? QString(models::textValue(strategy, "breakevenRR") + QLatin1Char('R'))
                                           : QStringLiteral("Off")},
        {QStringLiteral("Bot connection"), botConnection()},
    };
    // Matched with `rows` by position. A row that is added, removed or moved needs the same change
    // here; with fewer keys than rows the loop would read past the end of this list.
    static const QStringList rowKeys{
        QStringLiteral("tessary-rule-market"),   QStringLiteral("tessary-rule-near"),
        QStringLiteral("tessary-rule-risk"),     QStringLiteral("tessary-rule-target"),
        QStringLiteral("tessary-rule-partials"), QStringLiteral("tessary-rule-daily"),
        QStringLiteral("tessary-rule-breakeven"), QStringLiteral("tessary-bot-connection")};
    for (qsizetype i = 0; i < rows.size(); ++i)
        bottom->addWidget(tessaryPageRow(rows[i].first, rows[i].second, rowKeys[i], _statusBottom));

    if (models::isTrue(p, "strategyChanged")) {
        bottom->addWidget(roleLabel(QStringLiteral("Quenzar Strategy Velk has newer rules"), TextRole::titleSmall,
                                    QStringLiteral("tessary-strategy-changed"), _statusBottom));
        bottom->addWidget(roleLabel(QStringLiteral("Your workspace edits are saved. This account keeps its approved "
                                                   "rules until you review and apply the changes while paused."),
                                    TextRole::bodySmall, {}, _statusBottom));
        const Json& changes = models::field(p, "strategyChanges");
        if (changes.is_array()) {
            for (const Json& change : changes)
                bottom->addWidget(roleLabel(models::textValue(change, QString()), TextRole::bodySmall,
                                            QStringLiteral("tessary-strategy-change"), _statusBottom));
        }
        QPushButton* apply = button(enabled ? QStringLiteral("Pause before updating")
                                            : QStringLiteral("Apply latest rules to this account"),
                                    int(ButtonKind::outlined), QStringLiteral("tessary-apply-latest"), _statusBottom);
        // New rules can be applied only while trading is off, so an enabled account gets a
        // disabled button whose text says to pause first.
        apply->setEnabled(!enabled && !_busy);
        connect(apply, &QPushButton::clicked, this, [this] { auto applying = applyLatestRules(); });
        bottom->addWidget(apply);
    }

    bottom->addWidget(roleLabel(tessaryPageText(p, "signalError").isEmpty()
                                    ? workspace::tessaryStatusText(models::field(status, "code"))
                                    : QStringLiteral("Signal history is unavailable. New entries wait automatically."),
                                TextRole::bodyMedium, QStringLiteral("tessary-status-text"), _statusBottom));
    if (const std::optional<double> checked = models::number(p, "signalCheckedAt")) {
        const QDateTime at = models::cambodiaFromMillis(*checked);
        bottom->addWidget(roleLabel(QStringLiteral("Latest signal check · ")
                                        + QLocale::system().toString(at.time(), QLocale::ShortFormat),
                                    TextRole::bodySmall, QStringLiteral("tessary-signal-check"), _statusBottom));
    }
    if (_retryMessage)
        bottom->addWidget(roleLabel(*_retryMessage, TextRole::bodySmall, QStringLiteral("tessary-retry-status"),
                                    _statusBottom));
    const QString help = _connectionHelp(p);
    const QString state = tessaryPageText(p, "connectionState");
    // The connection button depends on the help text: a state without help shows neither. Only
    // "reconnect" and "update-engine" are settled on the MT5 page, so the other states get the
    // text alone.
    if (!help.isEmpty()) {
        bottom->addWidget(roleLabel(help, TextRole::bodySmall, QStringLiteral("tessary-connection-help"), _statusBottom));
        if (state == QLatin1String("reconnect") || state == QLatin1String("update-engine")) {
            QPushButton* open = button(QStringLiteral("Open MT5 Connection"), int(ButtonKind::outlined),
                                       QStringLiteral("tessary-open-connection"), _statusBottom);
            connect(open, &QPushButton::clicked, this,
                    [this] { openRoute(QStringLiteral("MT5 Connection"), QStringLiteral("/app/automation")); });
            bottom->addWidget(open);
        }
    }
    // A retry is offered only where a confirmation can still arrive: trading is off, settings are
    // saved, and the engine is installed, not blocked and up to date. The state must also be one
    // that waits for the Bot.
    if (!enabled && !configuration.empty() && models::isTrue(p, "engineInstalled") && !models::isTrue(p, "blocked")
        && !models::isTrue(p, "runtimeUpdateRequired")
        && (state == QLatin1String("confirming") || state == QLatin1String("reconnect"))) {
        QPushButton* retry = button(QStringLiteral("Retry confirmation"), int(ButtonKind::outlined),
                                    QStringLiteral("tessary-retry-confirmation"), _statusBottom);
        retry->setEnabled(!_busy);
        connect(retry, &QPushButton::clicked, this,
                [this] { auto acting = act(QStringLiteral("retry-confirmation")); });
        bottom->addWidget(retry);
    }
    if (models::isTrue(p, "ready") && !models::isTrue(p, "releaseApproved"))
        bottom->addWidget(roleLabel(QStringLiteral("The account update is awaiting its final release checks. Live "
                                                   "orders stay off."),
                                    TextRole::bodySmall, QStringLiteral("tessary-release-checks"), _statusBottom));
    if (_pauseMessage)
        bottom->addWidget(roleLabel(*_pauseMessage, TextRole::bodyMedium, QStringLiteral("tessary-pause-status"),
                                    _statusBottom));
    if (_error) {
        QLabel* error = roleLabel(*_error, TextRole::bodyMedium, QStringLiteral("tessary-error"), _statusBottom);
        setTextColour(error, velkTone(this, accent::red));
        error->setAccessibleDescription(QStringLiteral("live"));
        bottom->addWidget(error);
    }

    // "&" would mark a shortcut letter in a button's text.
    _mainButton = button(QString(mainButtonLabel()).replace(QLatin1Char('&'), QStringLiteral("&&")),
                         int(ButtonKind::filled), QStringLiteral("tessary-main-button"), _statusBottom);
    // The button is created again in each rebuild, so its text and its enabled state come from the
    // same payload.
    _mainButton->setEnabled(mainButtonEnabled());
    connect(_mainButton, &QPushButton::clicked, this, [this] {
        // Decided at the moment of the click from the current payload. act() then checks for a
        // running command itself, so a second click is ignored once the first has made the page
        // busy.
        const bool on = _payload && models::isTrue(*_payload, "enabled");
        auto acting = act(on ? QStringLiteral("pause") : QStringLiteral("start"));
    });
    bottom->addWidget(_mainButton);
    if (!enabled) {
        QPushButton* edit = button(QStringLiteral("Edit settings"), int(ButtonKind::text),
                                   QStringLiteral("tessary-edit-settings"), _statusBottom);
        connect(edit, &QPushButton::clicked, this, [this] { editSettings(); });
        bottom->addWidget(edit);
    }
    QPushButton* rules = button(QStringLiteral("Review strategy rules"), int(ButtonKind::text),
                                QStringLiteral("tessary-review-rules"), _statusBottom);
    connect(rules, &QPushButton::clicked, this,
            [this] { openRoute(QStringLiteral("Quenzar Strategy Velk"), QStringLiteral("/app/strategy")); });
    bottom->addWidget(rules);
    if (!models::isTrue(p, "engineInstalled")) {
        QPushButton* setup = button(QStringLiteral("Set up Velk Trade Engine"), int(ButtonKind::text),
                                    QStringLiteral("tessary-setup-engine"), _statusBottom);
        connect(setup, &QPushButton::clicked, this,
                [this] { openRoute(QStringLiteral("Trading Bots"), QStringLiteral("/app/bots")); });
        bottom->addWidget(setup);
    }
    if (!models::isTrue(p, "ready"))
        bottom->addWidget(roleLabel(QStringLiteral("Live orders stay off until this account’s Bot update passes its "
                                                   "checks."),
                                    TextRole::bodySmall, QStringLiteral("tessary-live-off"), _statusBottom));
    // Qt does not show a widget by itself when it is added to a parent that is already visible.
    // Without these loops the new labels and buttons would stay hidden after each rebuild but the
    // first; their own children follow them.
    for (QWidget* child : _statusBottom->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        child->show();
    for (QWidget* child : _statusTop->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        child->show();
    for (QWidget* child : _technicalLines->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        child->show();
}

// Builds a row with an input, its unit and a percent or amount choice, and enters the widgets in
// the lists by field. buildForm() must have sized those lists before. Unit, hint and button texts
// stay empty here because they depend on the payload; rebuildSettings() sets them.
QWidget* TessaryAccountWorkspace::essentialSetting(Field which, const QString& key)
{
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(roleLabel(fieldLabel(which), TextRole::labelLarge, {}, box));
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    auto* edit = new QLineEdit(box);
    edit->setObjectName(key);
    edit->setAccessibleName(fieldLabel(which));
    line->addWidget(edit, 1);
    QLabel* unit = roleLabel(QString(), TextRole::bodySmall, key + QStringLiteral("-suffix"), box);
    line->addWidget(unit);
    auto* choice = new QWidget(box);
    choice->setObjectName(key + QStringLiteral("-unit"));
    auto* choiceLine = new QHBoxLayout(choice);
    choiceLine->setContentsMargins(0, 0, 0, 0);
    choiceLine->setSpacing(0);
    // Two exclusive buttons in one parent: the arrow keys move the choice.
    for (const QString& mode : {QStringLiteral("percent"), QStringLiteral("amount")}) {
        // The name, such as "tessary-risk-percent", is more than a label for tests:
        // rebuildSettings() recognises the risk buttons by the start of it and reads the mode from
        // the property below.
        QPushButton* option = button(QString(), int(ButtonKind::segmented), key + QStringLiteral("-") + mode, choice);
        option->setCheckable(true);
        option->setAutoExclusive(true);
        option->setProperty("tessaryMode", mode);
        connect(option, &QPushButton::toggled, this, [this, which, mode](bool checked) {
            // Changing an exclusive pair emits the signal twice, once for the button that is
            // released. Only the one that becomes checked sets the mode.
            if (!checked)
                return;
            const QString& current = which == Field::risk ? _riskMode : _dailyLossMode;
            if (current == mode)
                return;
            if (which == Field::risk)
                setRiskMode(mode);
            else
                setDailyLossMode(mode);
        });
        choiceLine->addWidget(option);
        _modeButtons << option;
    }
    line->addWidget(choice);
    column->addLayout(line);
    QLabel* error = roleLabel(QString(), TextRole::bodySmall, key + QStringLiteral("-error"), box);
    error->hide();
    column->addWidget(error);
    QLabel* hint = roleLabel(QString(), TextRole::bodySmall, key + QStringLiteral("-hint"), box);
    column->addWidget(hint);
    _fields[int(which)] = edit;
    _fieldErrors[int(which)] = error;
    _units[int(which)] = unit;
    _hints[int(which)] = hint;
    // textEdited comes only from the user's typing, not from setText(). Filling the form after a
    // save therefore does not remove the saved message.
    connect(edit, &QLineEdit::textEdited, this, [this] { editedSettings(); });
    return box;
}

void TessaryAccountWorkspace::buildForm()
{
    // Counts on commission being the last enum value and on the values starting at 0 without gaps.
    // showValidation() uses each entry of the field and error lists without a null check, so a new
    // field also needs a row below.
    constexpr int count = int(Field::commission) + 1;
    _fields = QList<QLineEdit*>(count, nullptr);
    _fieldErrors = QList<QLabel*>(count, nullptr);
    _units = QList<QLabel*>(count, nullptr);
    _hints = QList<QLabel*>(count, nullptr);

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(roleLabel(QStringLiteral("Settings"), TextRole::titleMedium, QStringLiteral("tessary-settings-title"),
                                body));
    _locked = new QWidget(body);
    _locked->setObjectName(QStringLiteral("tessary-settings-locked"));
    new QVBoxLayout(_locked);
    _locked->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_locked);

    _form = new QWidget(body);
    _form->setObjectName(QStringLiteral("tessary-settings-form"));
    auto* form = new QVBoxLayout(_form);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(12);
    _formIntro = roleLabel(QString(), TextRole::bodySmall, QStringLiteral("tessary-settings-intro"), _form);
    form->addWidget(_formIntro);
    form->addWidget(essentialSetting(Field::risk, QStringLiteral("tessary-risk")));
    form->addWidget(essentialSetting(Field::dailyLoss, QStringLiteral("tessary-daily")));

    auto* advancedBody = new QWidget;
    auto* advancedColumn = new QVBoxLayout(advancedBody);
    advancedColumn->setContentsMargins(0, 0, 0, 0);
    advancedColumn->setSpacing(10);
    // Advanced rows have a label above the input instead of a unit beside it, and no hint. Their
    // entries in `_hints` stay null, so only the two essential fields may be looked up there.
    for (const Field each : advancedFields()) {
        auto* row = new QWidget(advancedBody);
        auto* rowColumn = new QVBoxLayout(row);
        rowColumn->setContentsMargins(0, 0, 0, 0);
        rowColumn->setSpacing(4);
        QLabel* label = roleLabel(fieldLabel(each), TextRole::labelLarge, tessaryPageFieldKey(each) + QStringLiteral("-label"),
                                  row);
        rowColumn->addWidget(label);
        auto* edit = new QLineEdit(row);
        edit->setObjectName(tessaryPageFieldKey(each));
        edit->setAccessibleName(fieldLabel(each));
        rowColumn->addWidget(edit);
        QLabel* error = roleLabel(QString(), TextRole::bodySmall, tessaryPageFieldKey(each) + QStringLiteral("-error"), row);
        error->hide();
        rowColumn->addWidget(error);
        _fields[int(each)] = edit;
        _fieldErrors[int(each)] = error;
        // For these fields the unit list holds the row's label. That is how rebuildSettings()
        // reaches the commission label when the currency becomes known.
        _units[int(each)] = label;
        connect(edit, &QLineEdit::textEdited, this, [this] { editedSettings(); });
        advancedColumn->addWidget(row);
    }
    _advanced = new VelkExpansionTile(
        roleLabel(QStringLiteral("Advanced"), TextRole::titleSmall), {advancedBody},
        VelkExpansionTileOptions{.subtitle = roleLabel(QStringLiteral("Broker symbol, spread, slippage and more"),
                                                       TextRole::bodySmall),
                                 .maintainState = true,
                                 .key = QStringLiteral("tessary-advanced")},
        _form);
    form->addWidget(_advanced);

    _saveButton = button(QStringLiteral("Save settings"), int(ButtonKind::filled), QStringLiteral("tessary-save-settings"),
                         _form);
    connect(_saveButton, &QPushButton::clicked, this, [this] {
        // Before the first read there is no login, server or revision to save for, so the click
        // does nothing.
        if (_payload)
            auto saving = saveSettings(*_payload);
    });
    form->addWidget(_saveButton);
    _savedLabel = roleLabel(QString(), TextRole::bodySmall, QStringLiteral("tessary-settings-saved"), _form);
    _savedLabel->hide();
    form->addWidget(_savedLabel);
    column->addWidget(_form);
    column->addStretch(1);

    // Starting values for an account without saved settings. The first read replaces those that
    // its configuration contains and leaves the rest; the symbol is filled from the strategy's
    // instrument if none was saved.
    field(Field::risk)->setText(QStringLiteral("1"));
    field(Field::symbol)->setText(QString());
    field(Field::dailyLoss)->setText(QStringLiteral("30"));
    field(Field::maxSpread)->setText(QStringLiteral("500"));
    field(Field::deviation)->setText(QStringLiteral("20"));
    field(Field::maxDrift)->setText(QStringLiteral("0.25"));
    field(Field::commission)->setText(QStringLiteral("0"));

    _settingsCard = new GlassCard(body, GlassCardOptions{.key = QStringLiteral("tessary-settings")});
}

// Before the first attempt to save, the messages are emptied and hidden, so an untouched form
// shows no errors. The position in the list is turned back into the enum value to choose the right
// check.
void TessaryAccountWorkspace::showValidation()
{
    for (int i = 0; i < _fields.size(); ++i) {
        const auto which = Field(i);
        std::optional<QString> error;
        if (_showErrors) {
            const QString text = _fields[i]->text();
            error = which == Field::risk        ? riskError(text)
                    : which == Field::dailyLoss ? dailyError(text)
                                                : advancedError(which, text);
        }
        QLabel* label = _fieldErrors[i];
        label->setText(error.value_or(QString()));
        setTextColour(label, velkTone(this, accent::red));
        // Up to three lines of the message.
        label->setMaximumHeight(label->fontMetrics().lineSpacing() * 3 + 2);
        label->setVisible(error.has_value());
    }
}

// While trading is on the form is hidden and a read-only summary takes its place. The summary is
// built anew each time, but the form is updated in place and keeps its text, so unsaved input is
// still there after a pause.
void TessaryAccountWorkspace::rebuildSettings()
{
    const Json p = _payload ? *_payload : Json::object();
    const bool enabled = models::isTrue(p, "enabled");
    const QString currencyText = currency();
    const Json configuration = models::object(p, "configuration");

    tessaryPageClear(_locked->layout());
    _locked->setVisible(enabled);
    _form->setVisible(!enabled);
    if (enabled) {
        const Json strategy = models::object(models::object(configuration, "preferences"), "strategy");
        const bool amountRisk = models::isText(models::field(strategy, "riskMode"), "amount");
        const bool percentLoss = models::isText(models::field(configuration, "dailyLossMode"), "percent");
        // Without a configuration there is nothing approved to show, so a placeholder text is used
        // instead of a bare unit. Otherwise the mode decides between, for example, "50 USD" and
        // "1%".
        const QString risk = configuration.empty() ? models::noText
                             : amountRisk ? QString(models::textValue(strategy, "riskAmount") + QLatin1Char(' ') + currencyText)
                                          : QString(models::textValue(strategy, "riskPercent") + QLatin1Char('%'));
        const QString daily = configuration.empty() ? models::noText
                              : percentLoss ? QString(models::textValue(configuration, "dailyLoss") + QLatin1Char('%'))
                                            : QString(models::textValue(configuration, "dailyLoss") + QLatin1Char(' ') + currencyText);
        QLayout* locked = _locked->layout();
        static_cast<QVBoxLayout*>(locked)->setSpacing(8);
        auto lockedRow = [&](const QString& label, const QString& hint, const QString& value, const QString& key) {
            auto* row = new QWidget(_locked);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            auto* texts = new QVBoxLayout;
            texts->addWidget(roleLabel(label, TextRole::labelLarge, {}, row));
            texts->addWidget(roleLabel(hint, TextRole::bodySmall, {}, row));
            line->addLayout(texts, 1);
            line->addWidget(roleLabel(value, TextRole::titleSmall, key, row));
            locked->addWidget(row);
            // The locked area may already be on screen, where Qt leaves newly added children
            // hidden until they are shown.
            row->show();
        };
        lockedRow(QStringLiteral("Risk per trade"),
                  amountRisk ? QStringLiteral("Fixed amount") : QString(QStringLiteral("Of your live ") + tessaryPageRiskBasis(p)),
                  risk, QStringLiteral("tessary-locked-risk"));
        lockedRow(QStringLiteral("Daily loss limit"),
                  percentLoss ? QStringLiteral("Of the day-start balance · stops new trades for the day")
                              : QStringLiteral("Stops new trades for the day"),
                  daily, QStringLiteral("tessary-locked-daily"));
        QLabel* note = roleLabel(QStringLiteral("Pause Tessary to change its settings."), TextRole::bodySmall, {}, _locked);
        locked->addWidget(note);
        note->show();
    }

    QString intro = QStringLiteral("Real orders use your live account, never the backtest balance. Amounts are in ")
                    + currencyText + QLatin1Char('.');
    if (currencyText == QLatin1String("USC"))
        intro += QStringLiteral(" 100 USC equals 1 USD.");
    else if (currencyText == QLatin1String("USDC"))
        intro += QStringLiteral(" USDC is not converted to USD.");
    _formIntro->setText(intro);

    // The form's own modes are used here and not those in the payload, so that the unit and the
    // hint follow a choice that is not saved yet.
    const bool riskPercent = _riskMode == QLatin1String("percent");
    const bool lossPercent = _dailyLossMode == QLatin1String("percent");
    _units[int(Field::risk)]->setText(riskPercent ? QStringLiteral("%") : currencyText);
    _units[int(Field::dailyLoss)]->setText(lossPercent ? QStringLiteral("%") : currencyText);
    _hints[int(Field::risk)]->setText(riskPercent ? QString(QStringLiteral("Of your live ") + tessaryPageRiskBasis(p)
                                                            + QStringLiteral(", up to 10%"))
                                                  : QStringLiteral("Fixed amount"));
    _hints[int(Field::dailyLoss)]->setText(
        (lossPercent ? QStringLiteral("Of the day-start balance · stops new trades for the day")
                     : QStringLiteral("Stops new trades for the day"))
        + QStringLiteral("\nResets at midnight Cambodia time; closed and floating losses both count."));
    // The payload may have brought another currency than the one this label was built with.
    _units[int(Field::commission)]->setText(fieldLabel(Field::commission));
    for (QAbstractButton* option : _modeButtons) {
        const QString mode = option->property("tessaryMode").toString();
        const bool risk = option->objectName().startsWith(QStringLiteral("tessary-risk"));
        option->setText(mode == QLatin1String("percent") ? QStringLiteral("%") : currencyText);
        const QString& current = risk ? _riskMode : _dailyLossMode;
        if (option->isChecked() != (mode == current)) {
            // Only a choice by the user should reach setRiskMode() or setDailyLossMode(), so the
            // correction is made silently. Going from percent to amount, the first button is
            // unchecked and the second one checked in its own pass of the loop.
            const QSignalBlocker quiet(option);
            // Exclusive buttons cannot be unchecked directly.
            option->setAutoExclusive(false);
            option->setChecked(mode == current);
            option->setAutoExclusive(true);
        }
        option->setEnabled(!_busy);
    }
    for (QLineEdit* edit : _fields)
        edit->setEnabled(!_busy);
    // Saving needs an installed engine and no explicit refusal of the currency. Readiness is not
    // required, so an account whose Bot still needs an update can save its settings.
    _saveButton->setEnabled(!_busy && models::isTrue(p, "engineInstalled") && !tessaryPageFalse(p, "supportedCurrency"));
    _savedLabel->setText(_savedMessage.value_or(QString()));
    setTextColour(_savedLabel, velkTone(this, accent::green));
    _savedLabel->setVisible(_savedMessage.has_value());
    // Last, because the allowed range depends on the modes, and the messages name the currency.
    showValidation();
}

// --- The page --------------------------------------------------------------------

TessaryWorkspace::TessaryWorkspace(workspace::VelkStore& store, bool embedded, bool active, QWidget* parent)
    : QWidget(parent), _store(&store), _embedded(embedded), _active(active)
{
    setObjectName(QStringLiteral("tessary-page"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // An account switch reaches the page through this signal. It also comes for other changes of
    // the store, which rebuild() has to take without disturbing a page that still fits.
    connect(&store, &workspace::VelkStore::changed, this, &TessaryWorkspace::rebuild);
    rebuild();
}

void TessaryWorkspace::setActive(bool active)
{
    _active = active;
    rebuild();
}

void TessaryWorkspace::rebuild()
{
    if (!_store)
        return;
    // The same account keeps its widget, and with it typed settings, scroll position and an
    // awaited pause. Both setters return at once when nothing changed, so frequent calls cost
    // little.
    if (_page && _page->accountId() == _store->accountId()) {
        _page->setEmbedded(_embedded);
        _page->setActive(_active);
        return;
    }
    // Another account: the old page's state goes with it.
    if (_page) {
        // Stops the old page's timer and stream now, while its deletion waits for the event loop.
        // Without this it could go on reading for the new account in between.
        _page->setActive(false);
        _page->hide();
        _page->setParent(nullptr);
        _page->deleteLater();
    }
    _page = new TessaryAccountWorkspace(*_store, _embedded, _active, this);
    layout()->addWidget(_page);
}

// Out of line: the type is complete only here.
workspace::VelkStore* TessaryWorkspace::store() const
{
    return _store;
}

} // namespace velk::ui

#include "moc_tessary_workspace.cpp"
