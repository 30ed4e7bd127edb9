/*
 * Loads the chart, keeps it fresh on a timer and handles refused access. _load shows a remembered
 * view if there is one, requests the data, merges the reply into the held history, updates prices
 * and alerts and then arms the next refresh. Replay and browsing call probeAccess instead, which
 * only checks that access still holds. Each load carries a generation number and the identity it
 * began with, and a reply is applied only while both still match.
 */
#include "workspace/ui/terminal_page/terminal_page_state.h"

#include "workspace/core/models/models.h"
#include "workspace/core/native_chart/alerts/chart_alerts.h"
#include "workspace/core/native_chart/series/chart_archive.h"
#include "workspace/core/native_chart/series/chart_errors.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/service/velk_api_error.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/core/terminal/terminal_chart_keys.h"
#include "workspace/ui/native_chart_candidate/state/native_chart_candidate_controller.h"

#include <algorithm>
#include <cmath>

namespace velk::ui::chart_terminal {

namespace {

// _load posts to this path for data; probeAccess sends it a plain GET.
const QString chartPath = QStringLiteral("/api/mobile/chart");

// Doubles the delay and keeps it between the two limits, so 20 seconds become 40 unless a limit
// cuts in.
int backedOff(int seconds)
{
    return std::min(
        std::max(2 * seconds, TerminalPageState::firstRefreshSeconds), TerminalPageState::longestRefreshSeconds);
}

} // namespace

// Takes a captured exception apart by throwing it again, so the pointer must not be null. The
// fallback serves only for something that is not a std::exception or one of the two chart errors.
QString terminalFailureText(const std::exception_ptr& failure, const QString& fallback)
{
    try {
        std::rethrow_exception(failure);
    } catch (const workspace::VelkApiError& error) {
        return error.message();
    } catch (const workspace::ChartError& error) {
        return error.message();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return fallback;
    }
}

// Gives 401 or 403 as it is and 0 for every other failure: a 500 or a lost connection is worth a
// retry, not a loss of access.
int terminalRefusalStatus(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const workspace::VelkApiError& error) {
        return error.status() == 401 || error.status() == 403 ? error.status() : 0;
    } catch (...) {
        return 0;
    }
}

// With changed set, the load replaces a running one and, unless keepView is set, resets the view
// first. Without it, this is a periodic refresh that gives way to whatever else is going on.
QCoro::Task<void> TerminalPageState::_load(TerminalLoadOptions options)
{
    workspace::VelkStore* owner = store();
    if (_inputs.setupTrade || !_readsAllowed || _removed || !owner) {
        co_return;
    }
    cancelTimer(_refreshTimer);

    // A background history request runs: come back in a second.
    if (_historyRequest && !options.changed) {
        if (shown() && _inputs.active) {
            const bool changed = options.changed;
            _refreshTimer = armTimer(deferralMs, [this, changed] { _load(TerminalLoadOptions{.changed = changed}); });
        }
        co_return;
    }

    // The bars on screen must not be replaced here, but the right to see them is still checked.
    if (_replay || (_browsing && !options.changed)) {
        co_await probeAccess();
        co_return;
    }

    if (!shown() || !_inputs.active || _suspended || (!options.changed && (_loading || _loadingOlder))) {
        // A running load arms the next refresh itself.
        co_return;
    }

    if (options.changed && !options.preserveAlertCursors) {
        // Cursors belong to the former question. The watch mode is carried over so that it does
        // not flicker until the reply comes.
        _alertCursors.clear();
        _alertStatus->setValue(
            workspace::ChartAlertStatus(_instrument, _timeframe, {}, {}, _alertStatus->value().watchMode()));
    }

    // The values below are fixed before the first wait, because the members may change while the
    // request runs. Raising the generation makes every earlier load stale.
    const quint64 generation = ++_viewGeneration;
    const QString instrument = _instrument;
    const QString timeframe = _timeframe;
    const QString key = cacheKey();
    const QString digest = displayCacheInputs();
    const QString member = owner->owner();
    const QString accountId = owner->accountId();
    const QString session = owner->chartSessionGeneration();
    // A deep copy: later edits of the preferences must not reach this load.
    const Json inputs = models::decodeJson(models::encodeJson(chartCalculationInputs()));
    const bool sample = owner->preview();

    QPointer<TerminalPageState> self(this);
    QPointer<workspace::VelkStore> storeRef(owner);
    // Guards against a reply that arrives after a sign-out or a switch of account. A refusal needs
    // only this test, as it concerns the account; chart data must also match the generation.
    const auto sameIdentity = [&] {
        return self && self->shown() && storeRef && storeRef.data() == self->_inputs.store.data() && storeRef->owner() == member
               && storeRef->accountId() == accountId && storeRef->chartSessionGeneration() == session;
    };
    const auto sameGeneration = [&] { return sameIdentity() && self->_viewGeneration == generation; };

    const bool newView = options.changed && !options.keepView;
    std::optional<workspace::TerminalViewSnapshot> remembered;
    if (newView) {
        remembered = owner->terminalViews().readSnapshot(member, accountId, digest);
    }
    const qint64 now = owner->clock().nowMillis();
    // The lower bound matters when the clock was set back: saved at 10000 and read at 9000 gives
    // -1000, which does not count as fresh.
    const bool fresh = remembered && options.reuseFreshDisplay && now - remembered->savedAtMs >= 0
                       && now - remembered->savedAtMs < freshDisplayMs;

    _loading = !fresh;
    if (fresh) {
        _timeframeSwitching = false;
    }
    _error.reset();
    if (newView) {
        ++_archiveGeneration;
        _historySyncing = false;
        _historyStopped = false;
        _browsing = false;
        _historyRetryAt.reset();
        _historyFailures = 0;
        _archive.reset();
        _archiveKey.clear();
        // Drops the held history of all other views. The entry of this view stays and is replaced
        // below if a snapshot exists.
        std::erase_if(_history, [&key](const auto& entry) { return entry.first != key; });
        _liveReady = false;
        cancelTimer(_liveWindow);
        // Marks a remembered display as saved, so _chartIsLive refuses live prices for it until a
        // reply arrives.
        _showingSaved = remembered.has_value();
        // The snapshot was found under the same digest, so the present inputs describe it. An
        // empty chart gets empty inputs, which keeps _hasStudyCalculation truthful.
        _chartInputs = remembered ? inputs : Json::object();
        if (remembered) {
            _chart = remembered->payload;
            std::erase_if(_history, [&key](const auto& entry) { return entry.first == key; });
            _history.emplace_back(key, remembered->payload);
        } else {
            _chart = Json::object();
        }
        _crosshair.reset();
        _barOffset = 0.0;
        _priceRange.reset();
        _crosshairDetail.reset();
        _historyStart = false;
    }
    rebuild();

    if (fresh) {
        // The refresh falls due when the snapshot stops being fresh, counted from when it was
        // saved and not from now.
        _nextRefreshAt = remembered->savedAtMs + freshDisplayMs;
        _scheduleChartRefresh();
        co_return;
    }

    std::exception_ptr failure;
    Json reply;
    if (sample) {
        reply = workspace::sampleChart(timeframe);
    } else {
        Json body = calculationPrefs();
        body["instrument"] = models::jsonText(instrument);
        body["timeframe"] = models::jsonText(timeframe);
        Json rules = alertRules();
        // The request carries an empty list when there are no rules, never null.
        body["rules"] = rules.is_null() ? Json::array() : std::move(rules);
        Json cursors = Json::object();
        for (auto it = _alertCursors.cbegin(); it != _alertCursors.cend(); ++it) {
            cursors[it.key().toStdString()] = it.value();
        }
        body["cursors"] = std::move(cursors);
        body["theme"] = owner->dark() ? "dark" : "light";
        try {
            QCoro::Task<Json> request = owner->api().post(chartPath, std::move(body));
            reply = co_await std::move(request);
        } catch (...) {
            failure = std::current_exception();
        }
        // The test comes before any member is touched, since the page may have been destroyed
        // during the request.
        if (!self) {
            co_return;
        }
    }

    // The digest is compared as well, since display inputs can differ from those sent while the
    // generation is still the same.
    if (!failure && sameGeneration() && displayCacheInputs() == digest) {
        try {
            const workspace::BarList bars = workspace::chartBars(reply);
            if (bars.isEmpty()) {
                // A reply without bars is treated as a failure. Its status of 0 is no refusal, so
                // it leads to an error text and a longer delay.
                throw workspace::VelkApiError(noBarsMessage(), 0);
            }
            // The plain reply is remembered, not the merged history, so a snapshot does not grow
            // with browsing.
            storeRef->terminalViews().remember(member, accountId, digest, reply);

            const auto held = std::find_if(_history.begin(), _history.end(),
                                           [&key](const auto& entry) { return entry.first == key; });
            Json merged = held == _history.end() ? reply : workspace::mergeChartHistory(held->second, reply);

            // Counts the bars later than the last one on screen. If that one has time 300 and the
            // merged list ends with 300, 400 and 500, the result is 2. An empty chart gives 0.
            int newer = 0;
            const workspace::BarList shownBars = workspace::chartBars(_chart);
            if (!shownBars.isEmpty()) {
                const double last = shownBars.last().time();
                const workspace::BarList mergedBars = held == _history.end() ? bars : workspace::chartBars(merged);
                newer = int(std::count_if(mergedBars.cbegin(), mergedBars.cend(),
                                          [last](const workspace::Bar& bar) { return bar.time() > last; }));
            }

            if (held != _history.end()) {
                held->second = merged;
            } else {
                _history.emplace_back(key, merged);
            }
            if (int(_history.size()) > maxHistoryViews) {
                // New entries go to the back, so the first one with another key is the oldest. The
                // view just loaded is never the one removed.
                const auto oldest = std::find_if(_history.begin(), _history.end(),
                                                 [&key](const auto& entry) { return entry.first != key; });
                if (oldest != _history.end()) {
                    _history.erase(oldest);
                }
            }

            if (!sample) {
                Json quote = models::object(reply, "quote");
                quote["type"] = "price";
                const std::optional<workspace::ChartPriceTick> tick = workspace::ChartPriceTick::read(quote, instrument);
                const QString liveKey = instrument + QLatin1Char(':') + timeframe;
                // Same key and rule as in _withLivePrice; setting it here keeps that method from
                // clearing the quote added just below.
                if (_liveKey != liveKey) {
                    _liveKey = liveKey;
                    _livePrice.clear();
                }
                if (tick) {
                    _livePrice.add(*tick);
                } else {
                    _livePrice.rest();
                }
            }

            _chart = std::move(merged);
            if (!sample) {
                _liveReady = true;
                cancelTimer(_liveWindow);
                // Every real reply restarts the window. When it runs out, the timer is cancelled
                // first so that _livePriceWanted sees no active window and the sync can start
                // closing the stream.
                _liveWindow = armTimer(liveWindowMs, [this] {
                    cancelTimer(_liveWindow);
                    _syncLivePrice();
                });
                _accessDenied = false;
            }
            _showingSaved = false;
            // These are the inputs that were sent, not the current ones, because they have to
            // describe the chart now held.
            _chartInputs = inputs;
            // Someone who has scrolled back keeps the same bars in view: an offset of 10 with 2
            // newer bars becomes 12. At 0 the chart stays at the newest bar.
            if (_barOffset > 0) {
                _barOffset += newer;
            }
            rebuild();
            _refreshSeconds = firstRefreshSeconds;

            const workspace::ChartAlertsRead alerts =
                workspace::readChartAlerts(models::objects(reply, "alerts"), _alertCursors, instrument,
                                           storeRef->clock().nowMillis());
            _alertStatus->setValue(workspace::ChartAlertStatus(instrument, timeframe, alerts.watched,
                                                               alerts.holdReasons,
                                                               workspace::chartAlertWatchMode(reply)));
            _announceHeldAlerts();

            if (const std::optional<double> revision = models::number(reply, "drawingsRevision")) {
                _nativeController->drawingsRevision(qint64(std::trunc(*revision)));
            }
            if (!alerts.fired.empty()) {
                _announceAlerts(alerts.fired);
            }
            if (!sample) {
                QCoro::Task<void> archiving = _prepareArchive(reply);
                // The page may be gone after this wait, so the code below touches members only
                // behind sameGeneration or sameIdentity. An exception from here ends up in the
                // same failure handling as one from the reply.
                co_await std::move(archiving);
            }
        } catch (...) {
            failure = std::current_exception();
        }
    }

    if (failure) {
        const int refused = terminalRefusalStatus(failure);
        if (refused) {
            if (sameIdentity()) {
                _denyChartAccess(refused);
                // A 401 also ends the stored session; a 403 leaves the member signed in.
                if (refused == 401) {
                    try {
                        QCoro::Task<void> clearing = storeRef->clearSession();
                        co_await std::move(clearing);
                    } catch (...) {
                        // Only the session vault fails here; the refusal stays shown.
                    }
                    if (!self) {
                        co_return;
                    }
                }
                // Clearing the session can change the identity, and then the error no longer
                // belongs to this page.
                if (sameIdentity()) {
                    _error = terminalFailureText(failure, QStringLiteral("The chart could not be loaded."));
                    _refreshSeconds = backedOff(_refreshSeconds);
                    // _denyChartAccess has raised the generation, so the closing block below does
                    // not run for a refusal. The next attempt has to be planned here.
                    _nextRefreshAt = storeRef->clock().nowMillis() + qint64(_refreshSeconds) * 1000;
                    rebuild();
                    _scheduleChartRefresh();
                }
            }
        } else if (sameGeneration() && displayCacheInputs() == digest) {
            if (!options.preserveAlertCursors) {
                _alertCursors.clear();
            }
            _error = terminalFailureText(failure, QStringLiteral("The chart could not be loaded."));
            _refreshSeconds = backedOff(_refreshSeconds);
            rebuild();
        }
    }

    // Only the newest load clears the flags and plans the next refresh. A stale one leaves both to
    // whoever replaced it.
    if (sameGeneration()) {
        _loading = false;
        _timeframeSwitching = false;
        rebuild();
        if (_readsAllowed && _inputs.active && !_suspended && !sample) {
            _nextRefreshAt = storeRef->clock().nowMillis() + qint64(_refreshSeconds) * 1000;
            _scheduleChartRefresh();
        }
    }
}

// Asks the service whether access still holds without changing the chart, then arms the next
// check. Failures other than a refusal are ignored.
QCoro::Task<void> TerminalPageState::probeAccess()
{
    workspace::VelkStore* owner = store();
    const quint64 generation = _viewGeneration;
    const std::optional<workspace::NativeChartIdentity> identity = nativeIdentity();
    const bool replaying = _replay.has_value();
    QPointer<TerminalPageState> self(this);
    if (!owner->preview()) {
        int refused = 0;
        try {
            QCoro::Task<Json> probe = owner->api().get(chartPath);
            co_await std::move(probe);
        } catch (...) {
            refused = terminalRefusalStatus(std::current_exception());
        }
        if (!self) {
            co_return;
        }
        // During a replay the refusal counts only if the same replay view is still open. Outside a
        // replay it applies whatever view is shown by now.
        if (refused && shown()
            && (!replaying || (_viewGeneration == generation && nativeIdentity() == identity))) {
            _denyChartAccess(refused);
        }
    }
    if (!shown() || !store()) {
        co_return;
    }
    // A replay that was refused or left has a new generation or identity, so the probe timer is
    // not armed for it.
    if (replaying && (_viewGeneration != generation || nativeIdentity() != identity)) {
        co_return;
    }
    if (_inputs.active) {
        cancelTimer(_refreshTimer);
        // The timer goes through _load, which comes back here while replay or browsing lasts and
        // fetches normally once it has ended.
        _refreshTimer = armTimer(probeMs, [this] { _load(); });
    }
}

void TerminalPageState::_scheduleChartRefresh()
{
    cancelTimer(_refreshTimer);
    workspace::VelkStore* owner = store();
    if (!owner || !_readsAllowed || !_inputs.active || _suspended || owner->preview() || _replay || _removed) {
        return;
    }
    const qint64 now = owner->clock().nowMillis();
    // Without a planned time, the first delay is counted from now.
    if (!_nextRefreshAt) {
        _nextRefreshAt = now + qint64(firstRefreshSeconds) * 1000;
    }
    // A due time that has passed runs at once: due at 5000 with now at 7000 gives 0, not -2000.
    _refreshTimer = armTimer(std::max<qint64>(0, *_nextRefreshAt - now), [this] { _load(); });
}

// Empties everything that could still show chart data after a refusal. The caller may afterwards
// replace the notice with the service's own message.
void TerminalPageState::_denyChartAccess(int status)
{
    Q_UNUSED(status);
    if (!shown()) {
        return;
    }
    // Replies still on their way for the chart fail sameGeneration from here on and cannot put
    // data back.
    ++_viewGeneration;
    cancelTimer(_refreshTimer);
    _alertCursors.clear();

    ++_archiveGeneration;
    _historySyncing = false;
    _historyStopped = true;
    _archive.reset();
    _archiveKey.clear();

    if (workspace::VelkStore* owner = store()) {
        // The remembered views go too; otherwise the next new view could show a saved chart
        // despite the refusal.
        owner->terminalViews().clear();
    }

    _accessDenied = true;
    _replay.reset();
    _loading = false;
    _timeframeSwitching = false;
    _chart = Json::object();
    _showingSaved = false;
    _chartInputs = Json::object();
    _nextRefreshAt.reset();
    _history.clear();
    _browsing = false;
    _error = refusalNotice();
    rebuild();
}

} // namespace velk::ui::chart_terminal
