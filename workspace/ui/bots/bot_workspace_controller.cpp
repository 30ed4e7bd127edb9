/*
 * Keeps the state behind one bot's page for one account: the bots payload, the chosen contract and
 * timeframe, and the message shown. A cached payload seeds _bots, then _load() or the lighter read
 * in _poll() replaces it, emits changed and hands it to the store; record, suite, revision and
 * settings are worked out from _bots on demand. A single-shot timer set by _schedule() drives the
 * polling, and _busy holds it off while a command or save runs. Coroutines copy what they need
 * before a wait, then recheck the page, account, owner or generation.
 */
#include "workspace/ui/bots/bot_workspace_controller.h"

#include "workspace/core/bots/bot_activation_review.h"
#include "workspace/core/bots/bot_settings.h"
#include "workspace/core/bots/bot_state.h"
#include "workspace/core/bots/setting_labels.h"
#include "workspace/core/models/models.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/service/velk_api_error.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/bots/bot_controls.h"
#include "workspace/ui/bots/settings/bot_settings_confirmation.h"
#include "workspace/ui/bots/suite/bot_sheets.h"
#include "workspace/ui/member/confirm_action.h"
#include "workspace/ui/shell/original_flow_actions.h"
#include "workspace/ui/view/page_cover.h"
#include "workspace/ui/view/post_frame.h"

#include <QWidget>

#include <cmath>
#include <exception>

namespace velk::ui {

namespace {

const QString controllerQuickScalp = QStringLiteral("orvane-quick-scalp");
const QString controllerSemiAuto = QStringLiteral("orvane-semi-auto");

// The sentence of a failure: the service's own for a VelkApiError.
QString controllerFailureText(const std::exception_ptr& failure)
{
    // An exception_ptr can only be inspected by rethrowing it, and it must not be null. The
    // VelkApiError handler stands first so that the service's own sentence is preferred over
    // what().
    try {
        std::rethrow_exception(failure);
    } catch (const workspace::VelkApiError& error) {
        return error.message();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("Something went wrong.");
    }
}

// Gives 0 for anything but a VelkApiError, so the test for 401 in _load() cannot match a failure
// that carries no service status.
int controllerFailureStatus(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const workspace::VelkApiError& error) {
        return error.status();
    } catch (...) {
        return 0;
    }
}

// Passes an empty string as the fallback, so callers here test isEmpty() instead of handling a
// missing field separately.
QString controllerText(const Json& value, std::string_view key)
{
    return models::textValue(value, key, QString());
}

// Removal counts as well as installation: in all three phases the record is about to change by
// itself, so _schedule() polls sooner and _poll() reads the full payload.
bool installingPhase(const Json& phase)
{
    return models::isText(phase, "queued") || models::isText(phase, "installing") || models::isText(phase, "removing");
}

// A command is in flight from the request until its status leaves "requested" and "delivered".
// _schedule() uses this to poll each second while the answer is awaited.
bool commandInFlight(const Json& record)
{
    const Json& status = models::field(models::field(models::field(record, "remote"), "command"), "status");
    return models::isText(status, "requested") || models::isText(status, "delivered");
}

// Truncates toward zero, so 7.9 gives 7. A missing number gives 0, which callers treat as nothing
// saved yet: settingsValues() then applies the company defaults and _replaceInstalledBot() stops.
qint64 wholeRevision(const Json& value)
{
    const std::optional<double> number = models::number(value);
    return number ? qint64(std::trunc(*number)) : 0;
}

bool payloadHasAccount(const Json& payload, const QString& id)
{
    // An account without an id reads as an empty string below, so an empty id would match it if it
    // were not refused here.
    if (id.isEmpty()) {
        return false;
    }
    for (const Json& account : models::objects(payload, "accounts")) {
        if (controllerText(account, "id") == id) {
            return true;
        }
    }
    return false;
}

// The match is exact and case-sensitive: "M5" passes, "m5" and "W1" do not, and
// _syncConfiguration() then falls back to M1.
bool validTimeframe(const QString& timeframe)
{
    static const QStringList allowed = {QStringLiteral("M1"),  QStringLiteral("M5"), QStringLiteral("M15"),
                                        QStringLiteral("M30"), QStringLiteral("H1"), QStringLiteral("H4"),
                                        QStringLiteral("D1")};
    return allowed.contains(timeframe);
}

// The order of the tests decides the group. A key such as "GridTP" goes to the grid group because
// the prefix is tested before "TP"; the same letters without the prefix would go to basket
// protection. Keys that match nothing land in the last group.
QString settingsGroup(const QString& key)
{
    if (key.startsWith(QLatin1String("Grid")) || key == QLatin1String("EnableMartingale")) {
        return QStringLiteral("Optional grid");
    }
    if (key.contains(QLatin1String("TP")) || key.contains(QLatin1String("SL"))
        || key.contains(QLatin1String("Basket"))) {
        return QStringLiteral("Basket protection");
    }
    static const QStringList display = {QStringLiteral("ShowPanel"), QStringLiteral("ShowLines"),
                                        QStringLiteral("PanelX"),    QStringLiteral("PanelY"),
                                        QStringLiteral("AlertsPopup"), QStringLiteral("AlertsPush")};
    if (display.contains(key)) {
        return QStringLiteral("Display & alerts");
    }
    return QStringLiteral("Account & calculation");
}

// A shallow merge: a nested object in the source replaces the whole one in the target. Merging {b:
// 3} into {a: 1, b: 2} gives {a: 1, b: 3}. A source that is not an object changes nothing, so
// callers may pass a missing field.
void overwriteKeys(Json& target, const Json& source)
{
    if (!source.is_object()) {
        return;
    }
    for (auto it = source.begin(); it != source.end(); ++it) {
        target[it.key()] = it.value();
    }
}

} // namespace

BotWorkspaceController::BotWorkspaceController(QWidget* page, workspace::VelkStore& store, Inputs inputs)
    : QObject(page),
      _page(page),
      _store(&store),
      _botId(std::move(inputs.botId)),
      _embedded(inputs.embedded),
      _active(inputs.active),
      _onOpenCatalog(std::move(inputs.onOpenCatalog)),
      _lifecycle(inputs.lifecycle)
{
    // The cached payload lets the page draw before its first read, but only when both lists it
    // depends on are arrays. _loadedAt is left unset here, so cached data does not count as recent
    // in _poll().
    const std::optional<Json> cached = store.resource(QStringLiteral("bots"))->data;
    if (cached && models::field(*cached, "accounts").is_array() && models::field(*cached, "licenses").is_array()) {
        _bots = *cached;
        const QString storeAccount = store.accountId();
        // The store's account is taken only if the payload lists it; otherwise the first listed
        // account is used, or an empty id when there is none. The account must be settled before
        // _syncConfiguration(), which looks up the record by it.
        if (payloadHasAccount(_bots, storeAccount)) {
            _accountId = storeAccount;
        } else {
            const models::JsonList accounts = models::objects(_bots, "accounts");
            _accountId = accounts.empty() ? QString() : controllerText(accounts.front(), "id");
        }
        _syncConfiguration();
    }
    if (_lifecycle) {
        _foreground = _lifecycle->state() == platform::AppLifecycle::State::resumed;
        connect(_lifecycle.data(), &platform::AppLifecycle::stateChanged, this,
                [this](platform::AppLifecycle::State state) { setForeground(state); });
    }
    connect(&store, &workspace::VelkStore::changed, this, [this] { resourceChanged(); });
    if (page) {
        // The first read waits until the page has been shown, and shown() is asked again because
        // the page may have been disposed in between. A QCoro task starts at once and goes on
        // after its handle is dropped, so the local variable need not outlive the lambda.
        afterFirstShow(page, [this] {
            if (shown()) {
                auto loading = _load();
            }
        });
    }
}

BotWorkspaceController::~BotWorkspaceController() = default;

// May be called more than once. Setting _disposed makes shown() false, so coroutines still waiting
// for a reply stop at their next check; the timer and the signals are cut so that neither starts
// new work.
void BotWorkspaceController::dispose()
{
    if (_disposed) {
        return;
    }
    _disposed = true;
    cancelTimer();
    disconnect(_store, nullptr, this, nullptr);
    if (_lifecycle) {
        disconnect(_lifecycle.data(), nullptr, this, nullptr);
    }
}

// The base condition of the other guards. It must hold before a coroutine that has waited changes
// what the page shows.
bool BotWorkspaceController::shown() const
{
    return !_disposed && _page && !_store->disposed();
}

// The guard after a question or a command: the same account must be selected and the same owner
// signed in to the store, so an answer given for one account is not applied to another.
bool BotWorkspaceController::stillAsking(const QString& accountId, const QString& owner) const
{
    return shown() && _accountId == accountId && _store->owner() == owner;
}

// Compares the generation where stillAsking() compares the owner. Switching from account A to B
// and back to A raises the generation by two, so a reply asked for before the switch is refused
// although the account id matches again.
bool BotWorkspaceController::stillReading(const QString& accountId, int generation) const
{
    return shown() && _accountId == accountId && _generation == generation;
}

void BotWorkspaceController::setActive(bool active)
{
    const bool wasActive = _active;
    _active = active;
    if (!active) {
        // Only the change from inactive to active polls at once; repeating setActive(true) does
        // nothing. _active is already set at this point because _poll() and _schedule() both read
        // it.
        cancelTimer();
    } else if (!wasActive && shown()) {
        auto polling = _poll();
    }
}

void BotWorkspaceController::setForeground(platform::AppLifecycle::State state)
{
    if (!shown()) {
        return;
    }
    _foreground = state == platform::AppLifecycle::State::resumed;
    // The timer is dropped in both directions. On return to the foreground _poll() runs at once
    // and sets the next timer itself; in the background _schedule() refuses to set one.
    cancelTimer();
    if (_foreground) {
        auto polling = _poll();
    }
}

void BotWorkspaceController::cancelTimer()
{
    if (_timer) {
        _timer->stop();
        _timer.reset();
    }
}

// Gives the full delay the waiting timer was started with, not the time left. There is none once
// the single-shot timer has fired or been cancelled.
std::optional<qint64> BotWorkspaceController::scheduledDelay() const
{
    if (_timer && _timer->isActive()) {
        return _timerDelay;
    }
    return std::nullopt;
}

// Marks the page as edited, which stops _load() from putting the saved symbol and timeframe back
// over the user's choice. The mark goes when the account changes or a save succeeds. The symbol is
// not checked here; _apply() compares it with the contract list.
void BotWorkspaceController::chooseSymbol(const QString& symbol)
{
    _symbol = symbol;
    _edited = true;
    Q_EMIT changed();
}

void BotWorkspaceController::chooseTimeframe(const QString& timeframe)
{
    _timeframe = timeframe;
    _edited = true;
    Q_EMIT changed();
}

// --- Derived values ------------------------------------------------------------------

Json BotWorkspaceController::suite() const
{
    // Gives the first suite of the selected account. An empty object stands for no suite, and
    // callers test it with empty().
    for (const Json& entry : models::objects(_bots, "suites")) {
        if (controllerText(entry, "accountId") == _accountId) {
            return entry;
        }
    }
    return Json::object();
}

std::optional<Json> BotWorkspaceController::botRecord() const
{
    // A record must match both the account and the bot. The caller gets a copy, so it stays valid
    // when _bots is replaced during a wait.
    for (const Json& entry : models::objects(_bots, "licenses")) {
        if (controllerText(entry, "accountId") == _accountId && controllerText(entry, "botId") == _botId) {
            return entry;
        }
    }
    return std::nullopt;
}

Json BotWorkspaceController::configuration() const
{
    const std::optional<Json> record = botRecord();
    return record ? models::object(*record, "draft") : Json::object();
}

qint64 BotWorkspaceController::revision() const
{
    // Is 0 when there is no record, no draft or no number. Callers note this value before a
    // question or a save and compare it afterwards to find out whether the saved settings have
    // moved on.
    return wholeRevision(models::field(configuration(), "revision"));
}

Json BotWorkspaceController::companyDefaults() const
{
    const Json& entry = models::field(models::field(_bots, "companyDefaults"), _botId.toStdString());
    return models::object(entry, "preset");
}

// Builds the values in layers, each overwriting the one before: the configured defaults, then the
// draft's settings, or the record's own when the draft has none, and last the company defaults
// while nothing is saved. With defaults {a: 1, b: 2}, draft {b: 3} and company {b: 5}, b is 5 at
// revision 0 and 3 at revision 4; a stays 1 in both.
Json BotWorkspaceController::settingsValues() const
{
    Json values = Json::object();
    const char* defaultsKey = _botId == controllerSemiAuto ? "semi" : "orvane";
    overwriteKeys(values, models::field(_store->config(), defaultsKey));
    const Json draft = configuration();
    const Json& draftSettings = models::field(draft, "settings");
    if (draftSettings.is_object()) {
        overwriteKeys(values, draftSettings);
    } else if (const std::optional<Json> record = botRecord()) {
        overwriteKeys(values, models::field(*record, "settings"));
    }
    if (revision() == 0) {
        overwriteKeys(values, models::field(companyDefaults(), "settings"));
    }
    return values;
}

Json BotWorkspaceController::settingsSchema() const
{
    // The semi-auto bot takes its field list from the store's configuration, or an empty list when
    // that is not an array. For other bots the list is derived from the current values, so a key
    // without a value in any layer gets no field.
    if (_botId == controllerSemiAuto) {
        const Json& fields = models::field(_store->config(), "semiFields");
        return fields.is_array() ? fields : Json::array();
    }
    Json fields = Json::array();
    const Json values = settingsValues();
    for (auto it = values.begin(); it != values.end(); ++it) {
        const QString key = models::qText(it.key());
        fields.push_back(Json{{"name", it.key()},
                              {"label", workspace::settingLabel(key).toStdString()},
                              {"group", settingsGroup(key).toStdString()}});
    }
    return fields;
}

std::optional<QString> BotWorkspaceController::displayedMessage() const
{
    // A message about a command hides a read error. The error is kept and shows again once
    // _message is cleared, unless a successful read has removed it by then.
    return _message ? _message : _error;
}

QString BotWorkspaceController::title() const
{
    if (_botId == QLatin1String("velk-trade-engine")) {
        return QStringLiteral("Velk Trade Engine");
    }
    if (_botId == controllerSemiAuto) {
        return QStringLiteral("ORVANE Semi Auto");
    }
    return QStringLiteral("ORVANE Quick Scalp");
}

Json BotWorkspaceController::account() const
{
    // An empty object means the selected account is not in the payload. accountLine() joins the
    // login and server, so login 1001 on server Demo gives "#1001 · Demo".
    for (const Json& entry : models::objects(_bots, "accounts")) {
        if (controllerText(entry, "id") == _accountId) {
            return entry;
        }
    }
    return Json::object();
}

QString BotWorkspaceController::accountLine() const
{
    const Json entry = account();
    return QLatin1Char('#') + models::textValue(entry, "login") + QStringLiteral(" \u00b7 ")
           + models::textValue(entry, "server");
}

// --- Store and configuration -------------------------------------------------------

void BotWorkspaceController::resourceChanged()
{
    const QString storeAccount = _store->accountId();
    // A new account in the store is adopted first, with updateStore false because the store
    // already holds it. An empty store account is ignored, and while _loading is set _load() does
    // the choosing instead.
    if (!storeAccount.isEmpty() && storeAccount != _accountId && !_loading) {
        _selectAccount(storeAccount, false);
        return;
    }
    if (!shown() || _loading) {
        return;
    }
    const std::optional<Json> data = _store->resource(QStringLiteral("bots"))->data;
    if (!data) {
        return;
    }
    _bots = *data;
    Q_EMIT changed();
    // The new payload may have started or ended a command or an installation, so the delay is
    // worked out again.
    _schedule();
}

void BotWorkspaceController::_syncConfiguration()
{
    const std::optional<Json> record = botRecord();
    const Json draft = configuration();
    const Json recordValue = record ? *record : Json::object();
    // The draft's symbol wins over the record's. When both are empty _symbol is left as it is,
    // which is why _selectAccount() clears it first: otherwise the previous account's contract
    // would carry over.
    QString symbol = controllerText(draft, "symbol");
    if (symbol.isEmpty()) {
        symbol = controllerText(recordValue, "symbol");
    }
    if (!symbol.isEmpty()) {
        _symbol = symbol;
    }
    const Json defaults = companyDefaults();
    QString source;
    // The draft's timeframe wins; this picks the fallback. At revision 0 with a company default of
    // H1 and a record of M5, an empty draft gives H1; at revision 3 it gives M5. A value outside
    // the allowed list ends as M1.
    if (revision() == 0 && defaults.contains("timeframe")) {
        source = controllerText(defaults, "timeframe");
    } else {
        source = controllerText(recordValue, "timeframe");
    }
    QString timeframe = controllerText(draft, "timeframe");
    if (timeframe.isEmpty()) {
        timeframe = source;
    }
    _timeframe = validTimeframe(timeframe) ? timeframe : QStringLiteral("M1");
}

void BotWorkspaceController::_selectAccount(const QString& accountId, bool updateStore)
{
    if (!shown() || accountId == _accountId) {
        return;
    }
    // The id changes before anything else because the derived values look up by it, and because a
    // store signal raised by setAccount() below then finds the same id in resourceChanged() and
    // does not select again. Raising the generation makes replies for the previous account stale.
    _accountId = accountId;
    ++_generation;
    _contracts.clear();
    _symbol.clear();
    _contractsNotice.reset();
    _contractsReady = false;
    _contractsLoading = false;
    _edited = false;
    _message.reset();
    _error.reset();
    _syncConfiguration();
    Q_EMIT changed();
    // The calls into the store can run other code that deletes this controller, so self is tested
    // after each one before a member is used.
    QPointer<BotWorkspaceController> self(this);
    if (updateStore) {
        // The hosted classic workspace's store hands the account to its host instead.
        _store->setAccount(accountId);
        if (!self) {
            return;
        }
        _store->selectBot(_botId);
        if (!self) {
            return;
        }
    }
    // The task runs up to its first wait inside this call and emits changed on the way, hence the
    // test of self before the timer is set.
    auto reading = _symbols();
    if (self) {
        _schedule();
    }
}

// --- Reads and polls ---------------------------------------------------------------

QCoro::Task<void> BotWorkspaceController::_load()
{
    // After a wait the controller may be gone. The store and owner are therefore held in locals,
    // and members are read only once self has been tested.
    QPointer<BotWorkspaceController> self(this);
    workspace::VelkStore* store = _store;
    const QString owner = store->owner();
    const int generation = _generation;
    std::exception_ptr failure;
    try {
        Json payload = Json::object();
        if (store->preview()) {
            // A preview shows what the store already holds and makes no request.
            payload = store->resource(QStringLiteral("bots"))->data.value_or(Json::object());
        } else {
            QCoro::Task<Json> reading = store->api().get(QStringLiteral("/api/bots"));
            payload = co_await std::move(reading);
        }
        // A reply for another owner or an earlier account is dropped whole, before anything is
        // written. After a change of account the timer has already been set by _selectAccount(),
        // so skipping the _schedule() at the end loses nothing.
        if (!self || !shown() || store->owner() != owner || _generation != generation) {
            co_return;
        }
        QString preferred = store->accountId();
        if (preferred.isEmpty()) {
            preferred = controllerText(selectedTradingAccount(*store), "id");
        }
        _bots = payload;
        _error.reset();
        // Starts the 60-second window in which _poll() may use the lighter read. The lighter read
        // does not renew it.
        _loadedAt = store->clock().nowMillis();
        _loading = false;
        // The selected account is kept as long as the payload lists it. Otherwise the preferred
        // account is taken, then the first one, then an empty id.
        if (!payloadHasAccount(_bots, _accountId)) {
            if (payloadHasAccount(_bots, preferred)) {
                _accountId = preferred;
            } else {
                const models::JsonList accounts = models::objects(_bots, "accounts");
                _accountId = accounts.empty() ? QString() : controllerText(accounts.front(), "id");
            }
        }
        if (!_edited) {
            _syncConfiguration();
        }
        Q_EMIT changed();
        if (!self) {
            co_return;
        }
        store->updateResource(QStringLiteral("bots"), payload);
        if (!self) {
            co_return;
        }
        // A list that is ready is not read again here, while one that was stale, empty or failed
        // is tried again on each later load. An empty account id has no contracts to ask for.
        if (!_contractsReady && !_contractsLoading && !_accountId.isEmpty()) {
            QCoro::Task<void> reading = _symbols();
            co_await std::move(reading);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Handled outside the catch block because C++ does not allow co_await inside a handler.
    if (failure) {
        // The owner is compared so that a late 401 for an earlier session does not end the present
        // one. This runs before self is tested: the session belongs to the store and is cleared
        // even if the page has gone.
        if (controllerFailureStatus(failure) == 401 && !store->disposed() && store->owner() == owner) {
            try {
                QCoro::Task<void> clearing = store->clearSession();
                co_await std::move(clearing);
            } catch (...) {
                // Only the session vault fails here; the failure stays shown.
            }
        }
        if (!self) {
            co_return;
        }
        if (shown() && store->owner() == owner && _generation == generation) {
            _error = controllerFailureText(failure);
            _loading = false;
            Q_EMIT changed();
        }
    }
    if (self) {
        _schedule();
    }
}

void BotWorkspaceController::_schedule()
{
    // Dropping the earlier timer first keeps at most one waiting, so several callers can ask for a
    // new schedule in a row.
    cancelTimer();
    if (!shown() || !_foreground || !_active || _store->preview() || _botId == QLatin1String("tessary")) {
        return;
    }
    const std::optional<Json> record = botRecord();
    const Json recordValue = record ? *record : Json::object();
    qint64 delay = 15'000;
    // A command in flight is tested before an installation, so when both apply the delay is 1
    // second, not 5. With neither it stays at 15 seconds.
    if (commandInFlight(recordValue) || models::isTrue(suite(), "pending")) {
        delay = 1'000;
    } else if (installingPhase(models::field(models::field(recordValue, "installation"), "phase"))) {
        delay = 5'000;
    }
    _timer = _store->timers().createTimer(this);
    _timer->setSingleShot(true);
    _timerDelay = delay;
    connect(_timer.get(), &platform::Timer::timeout, this, [this] { auto polling = _poll(); });
    _timer->start(delay);
}

QCoro::Task<void> BotWorkspaceController::_poll()
{
    // _polling keeps two polls from overlapping and _busy keeps one from replacing the payload in
    // the middle of a command. A refused poll still asks for the next timer; otherwise polling
    // would end here.
    if (!shown() || !_foreground || _store->preview() || !_active || _busy || _polling) {
        _schedule();
        co_return;
    }
    if (pageCovered(_page)) {
        _schedule();
        co_return;
    }
    QPointer<BotWorkspaceController> self(this);
    workspace::VelkStore* store = _store;
    const std::optional<Json> record = botRecord();
    const QString id = record ? controllerText(*record, "id") : QString();
    _polling = true;
    std::exception_ptr failure;
    try {
        // An installation of any bot on this account counts, not only this bot's record, because
        // such a change shows in the full payload and not in one record's remote state.
        bool installing = record && installingPhase(models::field(models::field(*record, "installation"), "phase"));
        for (const Json& entry : models::objects(_bots, "accountInstallations")) {
            if (controllerText(entry, "accountId") == _accountId && installingPhase(models::field(entry, "phase"))) {
                installing = true;
            }
        }
        // An age of 59,999 ms is recent and 60,000 ms is not. At the usual 15-second pace about
        // three lighter reads therefore run between full loads. Before the first successful load
        // _loadedAt is unset, which leads to a full one.
        const bool recent = _loadedAt && (store->clock().nowMillis() - *_loadedAt) / 1000 < 60;
        // The lighter read fetches only the remote state of one record. It needs a record id and
        // is used only without a suite, since suite data would not be refreshed by it.
        if (suite().empty() && recent && !id.isEmpty() && !installing) {
            QCoro::Task<Json> reading =
                store->api().get(QStringLiteral("/api/bots/remote"), {{QStringLiteral("id"), id}});
            Json remote = co_await std::move(reading);
            if (self && shown()) {
                const std::optional<Json> current = botRecord();
                // The account or the payload may have changed during the wait, so the reply is
                // used only if the current record is still the one asked about.
                if (current && controllerText(*current, "id") == id) {
                    // A copy with one record's remote replaced: the stored JSON is never changed in place.
                    Json next = _bots;
                    Json licenses = Json::array();
                    for (const Json& entry : models::objects(_bots, "licenses")) {
                        Json copy = entry;
                        if (controllerText(entry, "id") == id) {
                            copy["remote"] = remote;
                        }
                        licenses.push_back(std::move(copy));
                    }
                    next["licenses"] = std::move(licenses);
                    _error.reset();
                    _bots = std::move(next);
                    Q_EMIT changed();
                    if (self) {
                        store->updateResource(QStringLiteral("bots"), _bots);
                    }
                }
            }
        } else {
            // _load() catches what its own read throws and sets the error itself, so the sentence
            // added below serves a failed lighter read.
            QCoro::Task<void> loading = _load();
            co_await std::move(loading);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (failure && shown()) {
        _error = QStringLiteral("Bot confirmation could not be refreshed: ") + controllerFailureText(failure);
        Q_EMIT changed();
    }
    _polling = false;
    _schedule();
}

QCoro::Task<void> BotWorkspaceController::_symbols()
{
    if (_store->preview()) {
        co_return;
    }
    QPointer<BotWorkspaceController> self(this);
    workspace::VelkStore* store = _store;
    // Both are noted before the wait; together they tell whether the reply still belongs to the
    // selected account.
    const QString accountId = _accountId;
    const int generation = _generation;
    _contractsLoading = true;
    _contractsNotice.reset();
    // Cleared before the request, so _apply() refuses to save against the old list while a new one
    // is on its way.
    _contractsReady = false;
    Q_EMIT changed();
    const bool quickScalp = _botId == controllerQuickScalp;
    try {
        workspace::Query query{{QStringLiteral("accountId"), accountId}};
        if (quickScalp) {
            query.insert(QStringLiteral("product"), controllerQuickScalp);
        }
        QCoro::Task<Json> reading = store->api().get(QStringLiteral("/api/broker-symbols"), query);
        const Json reply = co_await std::move(reading);
        if (self && stillReading(accountId, generation)) {
            std::vector<Json> contracts;
            const bool goldOnly = models::isTrue(reply, "quickScalpGoldOnly");
            const QString mapped = controllerText(reply, "mapped");
            for (Json& contract : models::objects(reply, "symbols")) {
                const std::optional<double> mode = models::number(contract, "tradeMode");
                // Only an explicit 0 removes a contract; one without a number for its trade mode
                // stays.
                if (mode && *mode == 0) {
                    continue;
                }
                // Quick Scalp may use only the contract the service has mapped, and only when the
                // reply says so. With XAUUSD and EURUSD offered and XAUUSD mapped, one contract
                // stays; without the flag none does, and the notice below asks for a check of the
                // connection.
                if (quickScalp && (!goldOnly || controllerText(contract, "name") != mapped)) {
                    continue;
                }
                contracts.push_back(std::move(contract));
            }
            const bool stale = models::isTrue(reply, "stale");
            _contracts = std::move(contracts);
            // A stale list is still kept for display, but it does not count as ready and _apply()
            // will not save with it.
            _contractsReady = !stale && !_contracts.empty();
            if (!_contractsReady) {
                if (stale) {
                    _contractsNotice = QStringLiteral("The broker contract list is out of date. Refresh before saving.");
                } else if (quickScalp) {
                    _contractsNotice = QStringLiteral("The account\u2019s approved Gold/USD contract could not be "
                                                      "verified. Check its MT5 connection and refresh.");
                } else {
                    _contractsNotice =
                        QStringLiteral("No tradable contracts are available. Check this account\u2019s MT5 connection.");
                }
            } else {
                bool listed = false;
                QStringList gold;
                for (const Json& contract : _contracts) {
                    const QString name = controllerText(contract, "name");
                    listed = listed || name == _symbol;
                    if (models::isText(models::field(contract, "base"), "XAU")
                        && models::isText(models::field(contract, "quote"), "USD")) {
                        gold.append(name);
                    }
                }
                // A symbol the broker still lists is kept. Otherwise the single XAU/USD contract
                // is chosen; with two, such as XAUUSD and XAUUSD.m, or with none, the symbol is
                // emptied and the user must choose.
                if (!listed) {
                    _symbol = gold.size() == 1 ? gold.front() : QString();
                }
            }
        }
    } catch (...) {
        if (self && _accountId == accountId && _generation == generation) {
            _contractsNotice = QStringLiteral("Broker contracts are unavailable: ")
                               + controllerFailureText(std::current_exception());
        }
    }
    // A read that has been overtaken leaves the flag alone, because it now belongs to the read
    // started for the newer selection.
    if (self && stillReading(accountId, generation)) {
        _contractsLoading = false;
        Q_EMIT changed();
    }
}

// --- Commands ----------------------------------------------------------------------

QCoro::Task<void> BotWorkspaceController::_send(QString action)
{
    // Where the page's host offers its own setup flow, installing and removing are handed to it.
    // This comes before the record is required, so it also works for a bot that has none yet.
    if (action == QLatin1String("install") || action == QLatin1String("revoke")) {
        if (OriginalFlowActions* flows = OriginalFlowActions::of(_page)) {
            flows->openSetup();
            co_return;
        }
    }
    const std::optional<Json> record = botRecord();
    if (!shown() || _busy || _store->preview() || !record) {
        co_return;
    }
    QPointer<BotWorkspaceController> self(this);
    workspace::VelkStore* store = _store;
    // Noted before the question is asked. The request is built from these values, and the state
    // after the answer is compared with them, so what is sent is what the user confirmed.
    const QString accountId = _accountId;
    const QString recordId = controllerText(*record, "id");
    const qint64 savedRevision = revision();
    const QString owner = store->owner();

    // Stopping and pausing are sent at once, without a question. Any action not named in the
    // branches below gets the wording of a paused installation.
    if (action != QLatin1String("stop") && action != QLatin1String("pause")) {
        QString heading;
        QString body;
        QString button;
        const Json entry = account();
        if (action == QLatin1String("start") || action == QLatin1String("resume")) {
            // The text shows the saved draft and not _symbol and _timeframe, so choices not yet
            // saved do not appear as if the bot would start with them.
            const Json draft = configuration();
            heading = QStringLiteral("Start ") + title() + QLatin1Char('?');
            body = QLatin1Char('#') + models::textValue(entry, "login") + QStringLiteral(" \u00b7 ")
                   + models::textValue(entry, "server") + QStringLiteral(" \u00b7 ") + models::textValue(draft, "symbol")
                   + QLatin1Char(' ') + models::textValue(draft, "timeframe") + QStringLiteral(" \u00b7 settings ")
                   + QString::number(savedRevision) + QStringLiteral("\n\n")
                   + workspace::botActivationReview(_botId, models::field(draft, "settings"))
                         .join(QStringLiteral("\n\n"))
                   + QStringLiteral("\n\nConfirm only when this account is flat and these saved risk settings are "
                                    "correct.");
            button = QStringLiteral("Start bot");
        } else if (action == QLatin1String("revoke")) {
            heading = QStringLiteral("Remove this bot?");
            body = QStringLiteral("Remove this bot\u2019s hosted installation and control access. Broker positions "
                                  "and orders stay unchanged.");
            button = QStringLiteral("Remove bot");
        } else {
            heading = QStringLiteral("Install with trading paused?");
            body = QStringLiteral("Install your confirmed setup on #") + models::textValue(entry, "login")
                   + QStringLiteral(" \u00b7 ") + models::textValue(entry, "server")
                   + QStringLiteral(". The account must be flat. The Bot begins paused; Start is separate.");
            button = QStringLiteral("Install paused");
        }
        QCoro::Task<bool> asking = confirmAction(_page, heading, body, button);
        const bool confirmed = co_await std::move(asking);
        if (!confirmed || !(self && stillAsking(accountId, owner))) {
            co_return;
        }
        const std::optional<Json> now = botRecord();
        // _busy is not set while the question is open, so the payload can change meanwhile. If
        // revision 7 was shown and 8 is now saved, nothing is sent and the user is asked to look
        // again.
        if (revision() != savedRevision || !now || controllerText(*now, "id") != recordId) {
            _message = QStringLiteral("Settings changed. Review the current account again.");
            Q_EMIT changed();
            co_return;
        }
        // Another command may have begun while the question was open.
        if (_busy) {
            co_return;
        }
    }

    _busy = true;
    _message.reset();
    Q_EMIT changed();
    Json body = Json::object();
    body["id"] = recordId.toStdString();
    body["revision"] = savedRevision;
    body["action"] = action.toStdString();
    body["confirm"] = true;
    body["requestId"] = workspace::commandId().toStdString();
    std::exception_ptr failure;
    try {
        QCoro::Task<Json> posting = store->api().post(QStringLiteral("/api/bots/remote"), std::move(body));
        const Json reply = co_await std::move(posting);
        if (self && stillAsking(accountId, owner)) {
            const QString sentence = controllerText(reply, "message");
            _message = sentence.isEmpty() ? QStringLiteral("Request sent. Waiting for Bot confirmation.") : sentence;
            Q_EMIT changed();
            // The full load brings in the command's new status, from which _schedule() picks the
            // pace for awaiting the bot's confirmation.
            QCoro::Task<void> loading = _load();
            co_await std::move(loading);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The payload is read again after a failure too, since a failed request does not tell whether
    // the service acted on it.
    if (failure && (self && stillAsking(accountId, owner))) {
        _message = controllerFailureText(failure);
        Q_EMIT changed();
        QCoro::Task<void> loading = _load();
        co_await std::move(loading);
    }
    // Asks only shown(), not stillAsking(): if the account was changed during the request, _busy
    // must still be cleared or commands and polls would stay blocked.
    if (self && shown()) {
        _busy = false;
        Q_EMIT changed();
        _schedule();
    }
}

// --- Settings apply and change-over -------------------------------------------------

QCoro::Task<bool> BotWorkspaceController::reviewExits(QString sentence, Json settings, Json before, Json suite,
                                                      qint64 baseRevision, QString accountId, QString owner)
{
    if (!shown()) {
        co_return false;
    }
    // The arguments are taken by value because the coroutine outlives the call that passed them.
    // After the answer self is tested before any member, and the changes are accepted only if
    // account, owner and revision are those the review was opened for.
    QPointer<BotWorkspaceController> self(this);
    workspace::VelkStore* store = _store;
    const Json entry = account();
    QCoro::Task<bool> reviewing = confirmLiveExitChanges(
        _page, std::move(settings), std::move(before), controllerText(entry, "login"), std::move(sentence),
        workspace::suiteOwnBook(suite), _botId, controllerText(entry, "server"));
    const bool accepted = co_await std::move(reviewing);
    co_return accepted && self && shown() && _accountId == accountId && store->owner() == owner
        && revision() == baseRevision;
}

QCoro::Task<bool> BotWorkspaceController::_apply(Json settings, qint64 baseRevision)
{
    if (!shown() || _busy || _store->preview()) {
        co_return false;
    }
    // baseRevision is the revision the edits started from. If a poll has brought in another,
    // saving would overwrite settings the user has not seen, so the call stops and leaves the
    // edits in place.
    if (revision() != baseRevision) {
        _message = QStringLiteral(
            "Saved settings changed. Your edits are kept; review the latest settings before applying.");
        Q_EMIT changed();
        co_return false;
    }
    bool listed = false;
    for (const Json& contract : _contracts) {
        listed = listed || controllerText(contract, "name") == _symbol;
    }
    // The symbol must equal a listed name exactly, and the list must be fresh.
    if (!_contractsReady || !listed) {
        _message = QStringLiteral("Choose an exact broker contract before saving.");
        Q_EMIT changed();
        co_return false;
    }
    QPointer<BotWorkspaceController> self(this);
    workspace::VelkStore* store = _store;
    const QString accountId = _accountId;
    const QString owner = store->owner();
    const std::optional<Json> record = botRecord();
    const Json remote = record ? models::field(*record, "remote") : Json();
    // Without a suite, a paired bot that is not disabled gets the settings applied as part of the
    // save, so the user must first confirm that the account is flat. In other cases no such
    // question is asked.
    const bool applyNow = suite().empty() && models::isTrue(remote, "paired") && !models::isTrue(remote, "disabled");
    if (applyNow) {
        const Json entry = account();
        QCoro::Task<bool> asking = confirmFlatBotSettings(_page, models::textValue(entry, "login"),
                                                          models::textValue(entry, "server"));
        const bool confirmed = co_await std::move(asking);
        if (!confirmed) {
            co_return false;
        }
        // The account, owner or revision may have changed while the question was open. The message
        // is set only if the page still exists.
        if (!(self && stillAsking(accountId, owner)) || revision() != baseRevision) {
            if (self && shown()) {
                _message = QStringLiteral("Account or settings changed. Review again.");
                Q_EMIT changed();
            }
            co_return false;
        }
        if (_busy) {
            co_return false;
        }
    }
    const Json suiteNow = suite();
    const bool liveSuite = models::isTrue(suiteNow, "settingsUpdateReady")
                           && models::isText(models::field(suiteNow, "selected"), _botId.toStdString());
    // Taken before the save, while _bots still holds the old settings, so that the exit review can
    // compare new values with previous ones.
    const Json before = settingsValues();

    _busy = true;
    _message.reset();
    Q_EMIT changed();

    Json fields = Json::object();
    fields["accountId"] = accountId.toStdString();
    fields["botId"] = _botId.toStdString();
    fields["revision"] = baseRevision;
    fields["symbol"] = _symbol.toStdString();
    fields["timeframe"] = _timeframe.toStdString();
    fields["settings"] = settings;
    if (_botId != controllerQuickScalp) {
        fields["product"] = _botId.toStdString();
    }
    workspace::BotExitReview review;
    // The review stays empty unless the suite has this bot selected and reports itself ready for
    // live settings, and the bot is one of the two named here.
    if (liveSuite && models::isTrue(suiteNow, "liveSettingsReady")
        && (_botId == controllerQuickScalp || _botId == controllerSemiAuto)) {
        // Everything is captured by copy because the callback runs later, during the submission.
        // If the controller has gone by then it answers false, which refuses the changes.
        review = [self, settings, before, suiteNow, baseRevision, accountId, owner](QString sentence)
            -> QCoro::Task<bool> {
            if (!self) {
                return []() -> QCoro::Task<bool> { co_return false; }();
            }
            return self->reviewExits(std::move(sentence), settings, before, suiteNow, baseRevision, accountId, owner);
        };
    }
    bool answer = false;
    std::exception_ptr failure;
    try {
        QCoro::Task<Json> submitting =
            workspace::submitBotSettings(store->api(), std::move(fields), applyNow, liveSuite, applyNow, review);
        const Json result = co_await std::move(submitting);
        if (self && stillAsking(accountId, owner)) {
            const Json current = suite();
            // Must come before the load below: _load() takes over the saved symbol and timeframe
            // only when the page is not marked as edited. After a failed save the mark stays and
            // so do the choices.
            _edited = false;
            if (!current.empty() && !models::isText(models::field(current, "selected"), _botId.toStdString())) {
                _message = QStringLiteral("Settings saved for this Bot. Select it when you want to use it.");
            } else {
                _message = controllerText(result, "message");
            }
            Q_EMIT changed();
        }
        if (self && shown()) {
            QCoro::Task<void> loading = _load();
            co_await std::move(loading);
        }
        const std::optional<double> stored = models::number(result, "revision");
        // Success means that the payload read back holds the revision the service reported: a
        // reply of 8 with 8 read back gives true, while 9 read back or a reply without a number
        // gives false.
        answer = (self && stillAsking(accountId, owner)) && stored && double(revision()) == *stored;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && (self && stillAsking(accountId, owner))) {
        _message = controllerFailureText(failure);
        Q_EMIT changed();
        QCoro::Task<void> loading = _load();
        co_await std::move(loading);
    }
    if (self && shown()) {
        // Cleared even if the account has changed since, for the same reason as in _send().
        _busy = false;
        Q_EMIT changed();
        _schedule();
    }
    co_return answer && !failure;
}

QCoro::Task<void> BotWorkspaceController::_replaceInstalledBot(Json installation)
{
    if (OriginalFlowActions* flows = OriginalFlowActions::of(_page)) {
        flows->openSetup();
        co_return;
    }
    // Also refuses while loading, because the old bot's revision is about to be looked up in
    // _bots.
    if (!shown() || _busy || _loading || _store->preview()) {
        co_return;
    }
    QPointer<BotWorkspaceController> self(this);
    workspace::VelkStore* store = _store;
    const QString accountId = _accountId;
    const QString owner = store->owner();
    const QString oldId = controllerText(installation, "botId");
    qint64 oldRevision = 0;
    for (const Json& entry : models::objects(_bots, "licenses")) {
        // The installation's "botId" is matched against the record's "id", not its "botId"; the
        // same value is later sent as the id of the request.
        if (controllerText(entry, "id") == oldId) {
            oldRevision = wholeRevision(models::field(models::field(entry, "draft"), "revision"));
            break;
        }
    }
    // The request must name the saved revision of the bot being removed. Without one, or if the
    // record is not found, the call ends before the user is asked anything.
    if (oldRevision <= 0) {
        co_return;
    }
    const QString body = accountLine() + QStringLiteral("\n\nRemove ") + models::textValue(installation, "name")
                         + QStringLiteral(" first, then review ") + title()
                         + QStringLiteral(" settings and install it paused. Confirm this account is paused with no "
                                          "open positions or pending orders. MT5 verifies the account before "
                                          "removal. Manual trading is briefly unavailable; saved settings and "
                                          "broker history stay available.");
    QCoro::Task<bool> asking = confirmAction(_page, QStringLiteral("Switch to ") + title() + QLatin1Char('?'), body,
                                             QStringLiteral("Remove current Bot & continue"));
    const bool confirmed = co_await std::move(asking);
    // Checked again after the question, since the account, the owner or _busy may have changed
    // while it was open.
    if (!confirmed || !(self && stillAsking(accountId, owner)) || _busy) {
        co_return;
    }
    _busy = true;
    _message.reset();
    Q_EMIT changed();
    Json request = Json::object();
    request["action"] = "changeover";
    // The request names the installed bot by id and revision, and this page's bot as the target
    // that is to follow it.
    request["id"] = oldId.toStdString();
    request["revision"] = oldRevision;
    request["targetProduct"] = _botId.toStdString();
    request["requestId"] = workspace::commandId().toStdString();
    request["confirm"] = true;
    request["flatConfirmed"] = true;
    try {
        QCoro::Task<Json> posting = store->api().post(QStringLiteral("/api/bots/remote"), std::move(request));
        const Json reply = co_await std::move(posting);
        if (self && stillAsking(accountId, owner)) {
            _message = models::textValue(reply, "message");
            Q_EMIT changed();
            QCoro::Task<void> loading = _load();
            co_await std::move(loading);
        }
    } catch (...) {
        // A failure here only sets the message; the payload is refreshed by the poll that
        // _schedule() arranges below.
        if (self && stillAsking(accountId, owner)) {
            _message = controllerFailureText(std::current_exception());
            Q_EMIT changed();
        }
    }
    if (self && shown()) {
        _busy = false;
        Q_EMIT changed();
        _schedule();
    }
}

} // namespace velk::ui

#include "moc_bot_workspace_controller.cpp"
