/*
 * Carries a chart terminal's state from first show to removal. Preparation merges stored
 * preferences with the configuration, puts a remembered view on screen when there is one, then
 * loads the chart. Later changes of inputs or lifecycle either start a load or end the current
 * view's work, and rebuild() tells listeners. These paths share the _removed flag, which makes
 * them return early after removal. firstShow() has to run before _prepare() for a remembered view
 * to appear, since shown() needs the attached flag.
 */
#include "workspace/ui/terminal_page/terminal_page_state.h"

#include "workspace/core/models/models.h"
#include "workspace/core/native_chart/documents/chart_layout_cache.h"
#include "workspace/core/native_chart/documents/layout_repository.h"
#include "workspace/core/native_chart/series/chart_archive.h"
#include "workspace/core/native_chart/series/chart_errors.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/core/terminal/terminal_chart_keys.h"
#include "workspace/ui/native_chart_candidate/state/native_chart_candidate_controller.h"
#include "workspace/ui/view/post_frame.h"

#include <algorithm>

namespace velk::ui::chart_terminal {

namespace {

// The text under `key`, or `fallback` when it is missing, empty or no text.
QString preferenceText(const Json& prefs, std::string_view key, const QString& fallback)
{
    const Json& value = models::field(prefs, key);
    // The type is tested first because get_ref throws on a value that is not a string.
    if (!value.is_string() || value.get_ref<const std::string&>().empty()) {
        return fallback;
    }
    return models::qText(value.get<std::string>());
}

} // namespace

TerminalPageState::TerminalPageState(TerminalPageInputs inputs, platform::AppLifecycle* lifecycle, QObject* parent)
    : QObject(parent)
    , _alertStatus(std::make_unique<ChartAlertStatusNotifier>())
    , _layoutCache(std::make_unique<workspace::ChartLayoutCache>())
    , _nativeController(std::make_unique<NativeChartCandidateController>())
    , _layoutRepository(std::make_unique<workspace::NativeLayoutRepository>())
    , _inputs(std::move(inputs))
    , _lifecycle(lifecycle)
{
}

TerminalPageState::~TerminalPageState()
{
    // Does nothing after an explicit removal. Members are still alive in the destructor's body, so
    // unsaved drawings can still be handed over.
    remove();
}

// Out of line: the store's type is complete only here.
workspace::VelkStore* TerminalPageState::store() const
{
    return _inputs.store.data();
}

void TerminalPageState::firstShow()
{
    if (_firstShown || _removed) {
        return;
    }
    _firstShown = true;
    _attached = true;
    // Every platform this program runs on is a desktop one.
    _visibleBars = 100.0;
    if (nativeIdentity()) {
        _indicatorLabels = false;
    }
    if (_lifecycle) {
        connect(_lifecycle, &platform::AppLifecycle::stateChanged, this,
                [this](platform::AppLifecycle::State state) { lifecycleChanged(state); });
    }
}

QCoro::Task<void> TerminalPageState::_prepare()
{
    if (_inputs.setupTrade || _removed) {
        co_return;
    }
    // The page can be destroyed while a read is awaited, so this guard lives in the coroutine's
    // own frame and is tested before a member is touched again.
    QPointer<TerminalPageState> self(this);
    QPointer<workspace::VelkStore> store = _inputs.store;
    if (!store) {
        co_return;
    }
    // Both documents load at once; a failed read leaves its document empty.
    QCoro::Task<void> preferences = store->loadDocument(QStringLiteral("preferences"));
    QCoro::Task<void> workspaceDocument = store->loadDocument(QStringLiteral("workspace"));
    try {
        co_await std::move(preferences);
    } catch (...) {
    }
    // Awaited in its own try block, so a failure of the first read does not skip the wait for this
    // one.
    try {
        co_await std::move(workspaceDocument);
    } catch (...) {
    }
    if (!self || _removed || !store) {
        co_return;
    }

    _prefs = store->document(QStringLiteral("preferences"));
    if (!_prefs.is_object()) {
        _prefs = Json::object();
    }
    if (!store->preview()) {
        // Not awaited, so the chart load below does not wait for the layout. The generation is
        // passed as it stands now.
        _restoreAdvancedLayout(store->owner(), store->accountId(), store->chartSessionGeneration(),
                               _layoutRestoreGeneration);
    }

    Json manual = models::object(models::field(_prefs, "manualAccounts"), store->accountId().toStdString());
    // An account without settings of its own starts from the shared ones, with their "symbols"
    // entry emptied.
    if (manual.empty()) {
        manual = models::object(_prefs, "manual");
        manual["symbols"] = Json::object();
    }
    _prefs["manual"] = std::move(manual);

    _tradeControls = store->desktopOrderDockVisible();
    _instrument = preferenceText(_prefs, "instrument", QStringLiteral("XAU_USD"));
    _timeframe = preferenceText(_prefs, "timeframe", QStringLiteral("M5"));
    // Has to precede the cache reads below: displayCacheInputs() and cacheKey() are made from
    // _prefs and would otherwise describe a different view.
    mergeIndicatorGroups(_prefs);
    _nativeDrawings = models::objects(models::field(_prefs, "chart"), "nativeDrawings");

    std::optional<Json> remembered =
        store->terminalViews().read(store->owner(), store->accountId(), displayCacheInputs());
    if (remembered && shown()) {
        const QString key = cacheKey();
        _chart = *remembered;
        _showingSaved = true;
        // An entry under the same key goes first, so the key stays unique and the view re-enters
        // at the newest end.
        std::erase_if(_history, [&key](const auto& entry) { return entry.first == key; });
        _history.emplace_back(key, std::move(*remembered));
        rebuild();
    }
    // Runs whether or not a remembered view was put on screen.
    co_await _load();
}

void TerminalPageState::mergeIndicatorGroups(const Json& source)
{
    const workspace::VelkStore* owner = store();
    for (const std::string_view group : workspace::terminal_chart::indicatorGroups) {
        // Preferences overwrite the configuration key by key: {a: 1, b: 2} with the preference {b:
        // 3} gives {a: 1, b: 3}. A group missing from the preferences keeps the configuration's
        // values. The result is built apart because source may be _prefs itself, as in _prepare(),
        // and is written back once the group has been read.
        Json merged = owner ? models::object(owner->config(), group) : Json::object();
        const Json& preferred = models::field(source, group);
        if (preferred.is_object()) {
            for (auto it = preferred.begin(); it != preferred.end(); ++it) {
                merged[it.key()] = it.value();
            }
        }
        _prefs[std::string(group)] = std::move(merged);
    }
}

void TerminalPageState::setInputs(TerminalPageInputs inputs)
{
    // Read before the assignment, since the steps below compare the old state with the new one.
    const bool wasActive = _inputs.active;
    _inputs = std::move(inputs);
    if (_inputs.setupTrade || _removed) {
        return;
    }
    if (!wasActive && _inputs.active) {
        if (workspace::VelkStore* owner = store()) {
            // Coming to the front rereads the stored choices. The current instrument and timeframe
            // stand in where the document has none.
            const Json document = owner->document(QStringLiteral("preferences"));
            _instrument = preferenceText(document, "instrument", _instrument);
            _timeframe = preferenceText(document, "timeframe", _timeframe);
            mergeIndicatorGroups(document);
        }
        _load();
    }
    if (wasActive && !_inputs.active) {
        _saveUnsavedDrawings();
    }
    // Applies to each call with inactive inputs, not just the one that turns the page inactive.
    if (!_inputs.active) {
        _replay.reset();
        endViewWork();
        _alertCursors.clear();
        rebuild();
    }
}

void TerminalPageState::endViewWork()
{
    // The counters let work begun for the earlier view be told from newer work. The busy flags are
    // reset here too, so the page does not stay marked as loading once that work is given up.
    ++_viewGeneration;
    ++_archiveGeneration;
    _historySyncing = false;
    _loading = false;
    cancelTimer(_refreshTimer);
}

void TerminalPageState::lifecycleChanged(platform::AppLifecycle::State state)
{
    if (_removed) {
        return;
    }
    const bool allowed = workspace::VelkApi::workspaceReadsAllowed(state);
    // A state that gives the same answer as the last one changes nothing, so moving between two
    // allowed states does not reload the chart.
    if (allowed == _readsAllowed) {
        return;
    }
    _readsAllowed = allowed;
    // Comes after _readsAllowed is updated, and runs for an inactive page too, which gets no load
    // below.
    _syncLivePrice();
    if (allowed && _inputs.active) {
        _load();
    } else if (!allowed) {
        endViewWork();
        rebuild();
    }
}

void TerminalPageState::remove()
{
    if (_removed) {
        return;
    }
    // Written while the page still knows its store, before it lets go.
    _saveUnsavedDrawings();
    // Set before the teardown, so a rebuild or lifecycle change arriving from here on returns at
    // once.
    _removed = true;
    ++_viewGeneration;
    ++_archiveGeneration;
    cancelTimer(_refreshTimer);
    cancelTimer(_liveWindow);
    cancelTimer(_priceCloseTimer);
    cancelTimer(_dockSaveTimer);
    if (_priceSubscription) {
        _priceSubscription->cancel();
        _priceSubscription.reset();
    }
    _priceInstrument.clear();
    _alertStatus->dispose();
    if (_lifecycle) {
        disconnect(_lifecycle, nullptr, this, nullptr);
    }
}

void TerminalPageState::rebuild()
{
    if (_removed) {
        return;
    }
    Q_EMIT changed();
    // The flag folds repeated requests into one: three rebuilds before the posted call runs lead
    // to a single sync. It is cleared before that sync starts, so a rebuild made during it can
    // post another.
    if (!_syncPosted && shown() && wantedPriceInstrument() != _priceInstrument) {
        _syncPosted = true;
        QPointer<TerminalPageState> self(this);
        postFrame(this, [self] {
            if (self) {
                self->_syncPosted = false;
                self->_syncLivePrice();
            }
        });
    }
}

std::unique_ptr<platform::Timer> TerminalPageState::armTimer(qint64 ms, std::function<void()> fire)
{
    // Needs a live store. The caller owns the returned timer and must keep it, because dropping
    // the pointer destroys the timer before it fires.
    std::unique_ptr<platform::Timer> timer = store()->timers().createTimer();
    timer->setSingleShot(true);
    connect(timer.get(), &platform::Timer::timeout, this, [fire = std::move(fire)] {
        // No failure may leave a timer's signal.
        try {
            fire();
        } catch (const std::exception& error) {
            qWarning("Terminal timer work failed: %s", error.what());
        } catch (...) {
            qWarning("Terminal timer work failed");
        }
    });
    // A deadline already past gives a negative delay, so -250 becomes 0.
    timer->start(std::max<qint64>(0, ms));
    return timer;
}

// Leaves the field null, so a second cancel does nothing and the field can be armed again.
void TerminalPageState::cancelTimer(std::unique_ptr<platform::Timer>& timer)
{
    if (!timer) {
        return;
    }
    timer->stop();
    // It may be the very timer whose timeout runs now.
    timer.release()->deleteLater();
}

// --- Identities --------------------------------------------------------------

std::optional<workspace::NativeChartIdentity> TerminalPageState::nativeIdentity()
{
    workspace::VelkStore* owner = store();
    if (!owner || owner->preview() || !owner->signedIn() || owner->owner().isEmpty()) {
        return std::nullopt;
    }
    // Called for its effect on _brokerBindings; the result is dropped. During replay the bindings
    // stay as they were.
    if (!_replay) {
        nativeBrokerIdentity();
    }
    // A refused identity arrives as an exception and is turned into none, which lets
    // useNativeChart() answer false.
    try {
        return workspace::NativeChartIdentity::analysis(owner->owner(), _instrument, _timeframe, owner->accountId(),
                                                        owner->chartSessionGeneration());
    } catch (const workspace::ChartError&) {
        return std::nullopt;
    }
}

std::optional<workspace::NativeChartIdentity> TerminalPageState::nativeBrokerIdentity()
{
    workspace::VelkStore* owner = store();
    if (!owner) {
        return std::nullopt;
    }
    const QString member = owner->owner();
    const QString accountId = owner->accountId();
    if (member.isEmpty() || accountId.isEmpty() || !owner->holdsResource(QStringLiteral("billing"))) {
        return std::nullopt;
    }
    // Held locally because row points into this resource's data until the identity is built.
    const std::shared_ptr<workspace::Resource> billing = owner->resource(QStringLiteral("billing"));
    if (!billing->data) {
        return std::nullopt;
    }
    const Json* row = nullptr;
    const Json& accounts = models::field(*billing->data, "accounts");
    if (accounts.is_array()) {
        for (const Json& account : accounts) {
            // An account without an id reads as empty and cannot match, since accountId was found
            // non-empty above.
            if (account.is_object() && models::textValue(account, "id", QString()) == accountId) {
                row = &account;
                break;
            }
        }
    }
    if (!row) {
        return std::nullopt;
    }
    std::optional<workspace::NativeChartIdentity> identity;
    try {
        identity.emplace(member, accountId, _instrument, _timeframe, owner->chartSessionGeneration(),
                         models::textValue(*row, "login", QString()), models::textValue(*row, "server", QString()));
    } catch (const workspace::ChartError&) {
        return std::nullopt;
    }
    if (!identity->hasLiveScope()) {
        return std::nullopt;
    }
    // There is one binding per member and account. A known pair gets its new login and server in
    // place and keeps its position, so the order is that of first insertion, not of last use.
    const auto bound = std::find_if(_brokerBindings.begin(), _brokerBindings.end(), [&](const auto& binding) {
        return binding.owner == member && binding.accountId == accountId;
    });
    if (bound != _brokerBindings.end()) {
        bound->login = identity->login();
        bound->server = identity->server();
    } else {
        _brokerBindings.push_back(TerminalBrokerBinding{member, accountId, identity->login(), identity->server()});
    }
    // With 12 bindings held, a new pair makes 13 and the front one, the oldest, is dropped.
    while (int(_brokerBindings.size()) > maxBrokerBindings) {
        _brokerBindings.erase(_brokerBindings.begin());
    }
    return identity;
}

// --- Keys -----------------------------------------------------------------------

Json TerminalPageState::calculationPrefs() const
{
    return workspace::terminal_chart::calculationPrefs(_prefs);
}

Json TerminalPageState::chartCalculationInputs() const
{
    return workspace::terminal_chart::chartCalculationInputs(_prefs);
}

Json TerminalPageState::alertRules() const
{
    workspace::VelkStore* owner = store();
    return owner ? owner->documentEntry(QStringLiteral("workspace"), "rules") : Json(nullptr);
}

QString TerminalPageState::displayCacheInputs() const
{
    const workspace::VelkStore* owner = store();
    // Alert rules and the store's dark flag take part beside the preferences; without a store the
    // flag counts as false. The memo is mutable so that this const method can update it.
    return workspace::terminal_chart::displayCacheInputs(_instrument, _timeframe, _prefs, alertRules(),
                                                         owner && owner->dark(), &_digestMemo);
}

QString TerminalPageState::cacheKey() const
{
    return workspace::terminal_chart::chartCacheKey(_instrument, _timeframe, displayCacheInputs());
}

} // namespace velk::ui::chart_terminal

#include "moc_terminal_page_state.cpp"
