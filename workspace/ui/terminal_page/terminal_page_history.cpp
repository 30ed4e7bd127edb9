// The candle archive of the view on screen (named, prepared, pruned, seeded
// and filled in the background one page at a time), older candles on demand,
// jumps to a date or a time inside the archive, and bar replay: its start,
// its end and the maker's indicators for the replayed bars.

#include "workspace/ui/terminal_page/terminal_page_state.h"

#include "workspace/core/models/models.h"
#include "workspace/core/native_chart/profiles/profile_settings.h"
#include "workspace/core/native_chart/replay/replay.h"
#include "workspace/core/native_chart/series/chart_archive.h"
#include "workspace/core/native_chart/series/chart_errors.h"
#include "workspace/core/native_chart/series/chart_time.h"
#include "workspace/core/native_chart/studies/chart_studies.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/service/async_step.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/service/velk_api_error.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/chart_painter/chart_geometry.h"
#include "workspace/ui/components/controls/date_calendar.h"
#include "workspace/ui/components/overlays/action_dialog.h"
#include "workspace/ui/components/overlays/snack_bar.h"
#include "workspace/ui/native_chart_candidate/state/native_chart_candidate_controller.h"
#include "workspace/ui/native_company_overlays/native_company_chart_data.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <map>

namespace velk::ui::chart_terminal {

namespace {

// Every candle download in this file, whether background fill, older candles or replay indicators,
// goes to this path through historyPage.
const QString historyChartPath = QStringLiteral("/api/mobile/chart");

// The preferences that shape the archived payloads, in the key's order.
constexpr const char* historyArchiveInputKeys[] = {
    "quenzar",          "tolvern",           "strategy",          "premium",        "premiumOnChart",
    "premiumEnabled",   "toolkit",           "toolkitOnChart",    "toolkitEnabled", "oscillator",
    "oscillatorOnChart", "oscillatorEnabled", "sideway",          "sidewayOnChart", "sidewayEnabled",
    "quenzarEnabled",   "tolvernEnabled",
};

// Sorts failures by rethrowing the stored exception, so `failure` must not be null. _syncHistory
// stops for good on a full archive but retries later on other failures.
bool historyArchiveFull(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const workspace::ChartArchiveFull&) {
        return true;
    } catch (...) {
        return false;
    }
}

// The pause after the failure that follows `failures` earlier ones:
// 30, 60, 120, 240, then 300 s.
qint64 historyBackoffMs(int failures)
{
    // The exponent is capped at 4, so a long run of failures cannot overflow the shift. With 3
    // earlier failures this gives 30 * 8 = 240 s, and with 4 or more it gives 30 * 16 = 480, cut
    // to 300.
    const qint64 seconds = std::min<qint64>(std::max<qint64>(30 * (qint64(1) << std::min(failures, 4)), 30), 300);
    return seconds * 1000;
}

// The POST of candles older than `before` (whole epoch seconds).
QCoro::Task<Json> historyPage(QPointer<workspace::VelkStore> store, Json body, QString instrument, QString timeframe,
                              qint64 before)
{
    // `body` arrives as the caller's own copy of the preferences, and the request fields are
    // written over it. The store is dereferenced without a test, so callers check that it is alive
    // first.
    body["instrument"] = models::jsonText(instrument);
    body["timeframe"] = models::jsonText(timeframe);
    body["historical"] = true;
    body["before"] = before;
    body["theme"] = store->dark() ? "dark" : "light";
    QCoro::Task<Json> request = store->api().post(historyChartPath, std::move(body));
    Json reply = co_await std::move(request);
    co_return reply;
}

// Where the download goes next: the newest gap's end, else the oldest candle.
std::optional<double> historyTarget(const workspace::ChartArchive& archive)
{
    // A hole between archived stretches is filled before the archive grows backwards. With a gap
    // ending at 5000 and the oldest candle at 1000, the next page is asked for before 5000.
    // Without gaps or candles the result is empty.
    if (!archive.gaps().isEmpty()) {
        return archive.gaps().first().before;
    }
    return archive.oldest();
}

qint64 historyLocalMidnight(QDate date)
{
    // Interpreted in the local time zone, matching historyLocalDate, so a picked date and the
    // dates offered in the calendar mean the same days.
    return QDateTime(date, QTime(0, 0)).toSecsSinceEpoch();
}

QDate historyLocalDate(double time)
{
    // Rounds down rather than towards zero, so a fractional time before the epoch stays in its own
    // second: -0.5 becomes -1, not 0.
    return QDateTime::fromSecsSinceEpoch(qint64(std::floor(time))).toLocalTime().date();
}

// The calendar in a panel; the picked local date, none when dismissed.
QCoro::Task<std::optional<QDate>> historyPickDate(QPointer<QWidget> context, QDate first, QDate last)
{
    auto* dialog = new ActionDialog(context, QStringLiteral("Go to chart date"));
    dialog->setObjectName(QStringLiteral("chart-date-dialog"));
    auto* calendar = new DateCalendar(dialog);
    calendar->setObjectName(QStringLiteral("chart-date-calendar"));
    calendar->setMinimumDate(first);
    calendar->setMaximumDate(last);
    calendar->setSelectedDate(last);
    dialog->body()->addWidget(calendar);
    dialog->addAction(QStringLiteral("Cancel"), QStringLiteral("chart-date-cancel"), 0);
    dialog->addAction(QStringLiteral("Go"), QStringLiteral("chart-date-go"), 1, true);
    QPointer<QCalendarWidget> picked(calendar);
    // Read before the dialog is deleted with its answer.
    QDate chosen;
    // The handler writes into a local of this coroutine, which stays alive because the coroutine
    // is still waiting for the answer when the dialog finishes.
    QObject::connect(dialog, &QDialog::finished, dialog, [picked, &chosen] {
        if (picked) {
            chosen = picked->selectedDate();
        }
    });
    const int answer = co_await awaitActionDialog(dialog);
    // Only 1, the number given to the Go action, counts as a choice. Other answers, or an invalid
    // date, give no date.
    if (answer != 1 || !chosen.isValid()) {
        co_return std::nullopt;
    }
    co_return chosen;
}

} // namespace

// --- The archive ----------------------------------------------------------------------

QString TerminalPageState::defaultArchiveRoot()
{
    return workspace::ChartArchive::defaultRoot();
}

// Names the archive directory with a hash over the store's owner, the cache key, the listed
// preferences and the theme. A change in one of them leads to another directory, so payloads
// calculated under different settings are not mixed.
QString TerminalPageState::archiveKey() const
{
    Json inputs = Json::object();
    for (const char* key : historyArchiveInputKeys) {
        // An absent preference is written as null, so it gives the same key as one stored
        // explicitly as null.
        inputs[key] = _prefs.is_object() && _prefs.contains(key) ? _prefs[key] : Json(nullptr);
    }
    const workspace::VelkStore* owner = store();
    inputs["theme"] = owner && owner->dark() ? "dark" : "light";
    const QByteArray text = (owner ? owner->owner() : QString()).toUtf8() + ':' + cacheKey().toUtf8() + ':'
                            + models::encodeJson(inputs);
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
}

// Brings _archive in line with the current key, then starts the background download if it is due.
// When the key has not changed, acquiring and seeding are skipped and the payload is unused, so
// repeated calls mainly serve to restart a download that ended.
QCoro::Task<void> TerminalPageState::_prepareArchive(Json payload)
{
    workspace::VelkStore* owner = store();
    if (_replay || !owner || owner->preview() || !shown()) {
        co_return;
    }
    QPointer<TerminalPageState> self(this);
    const QString key = archiveKey();
    if (!_archive || _archiveKey != key) {
        // The new number makes a running _syncHistory outdated. Such a loop no longer clears
        // _historySyncing itself, so the flag is cleared here; otherwise the new archive's
        // download would never start.
        const quint64 generation = ++_archiveGeneration;
        _historySyncing = false;
        // The page lets go of its earlier archive, so that pruning may take it.
        _archive.reset();
        _archiveKey.clear();
        const QString root = _archiveRoot;
        // A root another account prepared, or none: the chart works on unarchived.
        if (!workspace::ChartArchive::prepareRoot(root)) {
            co_return;
        }
        std::shared_ptr<workspace::ChartArchive> archive;
        try {
            QCoro::Task<std::shared_ptr<workspace::ChartArchive>> acquiring =
                workspace::ChartArchive::acquire(QDir(root).filePath(key));
            archive = co_await std::move(acquiring);
        } catch (...) {
            co_return;
        }
        // The page may be gone, hidden or inactive after the wait, or a later call may have begun
        // preparing another key. `self` is tested first because the members can only be read while
        // the page exists.
        if (!self || !shown() || _archiveGeneration != generation || !_inputs.active) {
            co_return;
        }
        workspace::ChartArchive::prune(root, key);
        bool full = false;
        try {
            QCoro::Task<void> seeding = archive->seed(std::move(payload));
            co_await std::move(seeding);
        } catch (const workspace::ChartArchiveFull&) {
            // What is archived stays readable; nothing more is downloaded.
            full = true;
        } catch (...) {
            // Unwritten: the next applied reply tries again.
            co_return;
        }
        if (!self || !shown() || _archiveGeneration != generation) {
            co_return;
        }
        // The archive becomes visible to the other methods only after seeding. A seed that fails
        // for another reason than a full archive leaves _archive empty and the key cleared, so a
        // later call goes through the whole preparation again.
        _archive = std::move(archive);
        _archiveKey = key;
        if (full) {
            _historyStopped = true;
            rebuild();
        }
    }
    // _archive is set on every path that gets here: either it already matched the key or it was
    // assigned just above.
    if (_historySyncing || _historyStopped || _archive->complete()) {
        co_return;
    }
    // After a failure, calls made up to and including the retry time do nothing. No timer is armed
    // for the retry, so the download resumes with the first call after that time.
    if (!_historyRetryAt || owner->clock().nowMillis() > *_historyRetryAt) {
        // Started without being awaited, so the caller does not wait for a download that may take
        // many pages.
        static_cast<void>(workspace::AsyncStep::start(_syncHistory()));
    }
}

// Fills the archive one page per round: pick a target, request the candles before it, store them,
// pause. It ends when the archive is complete or full, when the view is left or replaced, or on a
// failure, which sets the time of the next try.
QCoro::Task<void> TerminalPageState::_syncHistory()
{
    workspace::VelkStore* owner = store();
    if (!_archive || _archive->complete() || _historySyncing || !owner || owner->preview()) {
        co_return;
    }
    const quint64 generation = _archiveGeneration;
    // Instrument, timeframe and preferences are fixed here, so all pages of one run ask for the
    // same thing even if the page's fields change during a wait.
    const QString instrument = _instrument;
    const QString timeframe = _timeframe;
    const Json prefs = calculationPrefs();
    QPointer<TerminalPageState> self(this);
    QPointer<workspace::VelkStore> storeRef(owner);
    // Repeated after waits, since each one gives other code the chance to close the page, hide it
    // or prepare another archive. A false result means this loop must not touch the shared history
    // state any more.
    const auto current = [&] { return self && self->shown() && self->_archiveGeneration == generation; };
    _historySyncing = true;
    rebuild();

    std::exception_ptr failure;
    try {
        while (self && shown() && storeRef) {
            if (!_inputs.active || _suspended || _archiveGeneration != generation || _historyStopped || !_archive) {
                break;
            }
            // Foreground loads go first.
            if (_loading || _loadingOlder || _historyRequest) {
                // Also waits while _historyRequest is set, for instance by an outdated loop whose
                // request is still under way, so two background requests do not overlap.
                QCoro::Task<void> waiting = platform::delay(storeRef->timers(), deferralMs);
                co_await std::move(waiting);
                continue;
            }
            // This reference keeps the archive alive across the waits below, even if
            // _prepareArchive lets go of the page's own.
            std::shared_ptr<workspace::ChartArchive> archive = _archive;
            const std::optional<double> target = historyTarget(*archive);
            if (!target) {
                break;
            }
            // No whole second after the epoch lies before such a target, so the archive is marked
            // finished without asking the service.
            if (*target <= 1) {
                QCoro::Task<void> finishing = archive->finish();
                co_await std::move(finishing);
                if (current()) {
                    rebuild();
                }
                break;
            }

            // While this is set, _older reads only the archive and sends no request of its own.
            _historyRequest = true;
            Json reply;
            std::exception_ptr requestFailure;
            try {
                QCoro::Task<Json> request =
                    historyPage(storeRef, prefs, instrument, timeframe, qint64(std::trunc(*target)));
                reply = co_await std::move(request);
            } catch (...) {
                // Kept rather than handled on the spot, because the page must first be known to
                // exist and _historyRequest must be cleared on success and failure alike. Left
                // set, it would block further downloads.
                requestFailure = std::current_exception();
            }
            if (!self) {
                co_return;
            }
            _historyRequest = false;
            if (requestFailure) {
                std::rethrow_exception(requestFailure);
            }
            // The reply is dropped if the view changed or went inactive meanwhile. Nothing was
            // stored, so a later run on the same archive finds the same target.
            if (!current() || !_inputs.active || _suspended) {
                break;
            }

            QCoro::Task<int> adding = archive->add(std::move(reply), *target);
            const int stored = co_await std::move(adding);
            if (!current()) {
                break;
            }
            // Both conditions are needed. If nothing was stored but the target moved, the next
            // round has new work. If the target is still, say, 5000, the same request would repeat
            // endlessly, so that end is closed.
            if (stored == 0 && historyTarget(*archive) == target) {
                // The service has nothing before the target: that end is reached.
                QCoro::Task<void> finishing = archive->finish(*target);
                co_await std::move(finishing);
                if (!current()) {
                    break;
                }
                rebuild();
                // Closing a gap need not complete the archive. The loop then goes on with the next
                // gap or with the oldest candle.
                if (archive->complete()) {
                    break;
                }
            }
            // One good round resets the backoff, so the next failure waits 30 s again, however
            // many came before.
            _historyFailures = 0;
            _historyRetryAt.reset();
            rebuild();
            if (archive->complete()) {
                break;
            }
            // Let go before the pause, so that this loop does not hold on to an archive the page
            // may have replaced in the meantime.
            archive.reset();
            QCoro::Task<void> pausing = platform::delay(storeRef->timers(), historyPageMs);
            co_await std::move(pausing);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }

    if (failure) {
        // A full archive gets no retry time: _historyStopped ends the download, while the archived
        // candles can still be read.
        if (historyArchiveFull(failure)) {
            if (current()) {
                _historyStopped = true;
                rebuild();
            }
        } else {
            // Done outside the current() test, so a refusal reaches the page even when this loop's
            // archive has already been replaced.
            if (const int refused = terminalRefusalStatus(failure)) {
                _denyChartAccess(refused);
            }
            if (current() && storeRef) {
                // The pause is worked out before the counter goes up, so the first failure waits
                // 30 s and the second 60 s.
                _historyRetryAt = storeRef->clock().nowMillis() + historyBackoffMs(_historyFailures);
                ++_historyFailures;
                rebuild();
            }
        }
    }
    // Only the loop of the current generation clears the flag. An outdated one would clear its
    // successor's flag and let a second loop start beside it.
    if (current()) {
        _historySyncing = false;
        rebuild();
    }
}

// --- Older candles and jumps -----------------------------------------------------------

QCoro::Task<void> TerminalPageState::_older()
{
    workspace::VelkStore* owner = store();
    // _loadingOlder, set below, keeps a second call out while this one waits. _historyStart means
    // an earlier call already found nothing older.
    if (_loading || _loadingOlder || _historyStart || !owner || owner->preview() || !_inputs.active || !shown()) {
        co_return;
    }
    const workspace::BarList shownBars = workspace::chartBars(_chart);
    if (shownBars.isEmpty()) {
        co_return;
    }
    cancelTimer(_refreshTimer);
    // Work that remembered the previous number, such as a jump still reading the archive, drops
    // its result. This call compares the number and the cache key again before it changes the
    // chart.
    const quint64 generation = ++_viewGeneration;
    const QString key = cacheKey();
    _loadingOlder = true;
    _error.reset();
    rebuild();

    QPointer<TerminalPageState> self(this);
    QPointer<workspace::VelkStore> storeRef(owner);
    const double first = shownBars.first().time();
    std::exception_ptr failure;
    try {
        std::optional<Json> page;
        // The archive is asked first, and the service only when it has no page before the first
        // candle on screen.
        if (std::shared_ptr<workspace::ChartArchive> archive = _archive) {
            QCoro::Task<std::optional<Json>> reading = archive->before(first);
            page = co_await std::move(reading);
            if (!self) {
                co_return;
            }
        }
        // With a background request under way and nothing archived, no page is fetched and the
        // chart stays as it is. _historyStart is not set by this, so the user can ask again.
        if (!page && !_historyRequest) {
            if (first <= 1) {
                _historyStart = true;
                rebuild();
            } else if (storeRef) {
                QCoro::Task<Json> request =
                    historyPage(storeRef, calculationPrefs(), _instrument, _timeframe, qint64(std::trunc(first)));
                Json reply = co_await std::move(request);
                if (!self) {
                    co_return;
                }
                if (std::shared_ptr<workspace::ChartArchive> archive = _archive) {
                    try {
                        // A copy is archived because the same reply is merged into the chart
                        // below.
                        QCoro::Task<int> adding = archive->add(reply);
                        co_await std::move(adding);
                    } catch (...) {
                        // Archiving is a cache: the candles are shown all the same.
                    }
                    if (!self) {
                        co_return;
                    }
                }
                page = std::move(reply);
            }
        }
        if (page && shown() && _viewGeneration == generation && cacheKey() == key) {
            const workspace::BarList pageBars = workspace::chartBars(*page);
            // Only candles strictly before the first one shown count. A page that merely overlaps
            // the chart gives 0, which marks the start of history.
            const qsizetype older = std::count_if(pageBars.cbegin(), pageBars.cend(),
                                                  [first](const workspace::Bar& bar) { return bar.time() < first; });
            Json merged = workspace::mergeChartHistory(*page, _chart, true);
            // The merge can be shorter than its parts because its length is limited. With 900
            // candles shown, 200 older ones and 1000 after merging, 100 were dropped.
            const qsizetype dropped = workspace::chartBars(_chart).size() + older - workspace::chartBars(merged).size();
            _historyStart = older == 0;
            _chart = merged;
            if (dropped > 0) {
                // The canvas chart leaves the live edge it can no longer hold.
                _browsing = !nativeIdentity().has_value();
                // The offset shrinks by the dropped candles so the view stays on the same bars: an
                // offset of 250 with 100 dropped becomes 150. It never goes below zero.
                _barOffset = std::min(std::max(_barOffset - double(dropped), 0.0), double(workspace::maxMergedCandles));
            }
            // An entry with this key is replaced rather than added again, so this method does not
            // create duplicates.
            const auto held = std::find_if(_history.begin(), _history.end(),
                                           [&key](const auto& entry) { return entry.first == key; });
            if (held != _history.end()) {
                held->second = std::move(merged);
            } else {
                _history.emplace_back(key, std::move(merged));
            }
            rebuild();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    // An error of a view that has since been replaced is not shown over the new one.
    if (failure && shown() && _viewGeneration == generation) {
        _error = terminalFailureText(failure, QStringLiteral("Older candles could not be loaded."));
        rebuild();
    }
    // The flag is cleared even if the view generation moved on, because leaving it set would block
    // later calls and hold the background download in its waiting branch.
    if (shown()) {
        _loadingOlder = false;
        rebuild();
        // The refresh cancelled at the start is armed again only if this is still the current
        // view. A browsed chart gets no refresh, which would otherwise load over the old candles.
        if (_viewGeneration == generation && _inputs.active && !_browsing && store()) {
            cancelTimer(_refreshTimer);
            _refreshTimer = armTimer(qint64(_refreshSeconds) * 1000, [this] { _load(); });
        }
    }
}

// Offers the dates the archive spans, reads the page around the chosen one and focuses a bar of
// that day. If the dialog is cancelled or the day has no bars, the view is left unchanged.
QCoro::Task<void> TerminalPageState::_browseHistory()
{
    if (!_archive || !shown()) {
        co_return;
    }
    const std::optional<double> oldest = _archive->oldest();
    const std::optional<double> newest = _archive->newest();
    if (!oldest || !newest) {
        co_return;
    }
    QPointer<TerminalPageState> self(this);
    QCoro::Task<std::optional<QDate>> picking =
        historyPickDate(_viewContext, historyLocalDate(*oldest), historyLocalDate(*newest));
    const std::optional<QDate> picked = co_await std::move(picking);
    // The dialog can stay open for a long time, so the page and the archive are tested again
    // before use.
    if (!self || !picked || !shown() || !_archive) {
        co_return;
    }
    const qint64 day = historyLocalMidnight(*picked);
    // Aims at local noon, kept within the archive's range. If the newest candle is at 09:00 on the
    // picked day, the target becomes 09:00.
    const double target = std::clamp(double(day + 12 * 3600), *oldest, *newest);
    std::shared_ptr<workspace::ChartArchive> archive = _archive;
    QCoro::Task<std::optional<Json>> reading = archive->at(target);
    const std::optional<Json> page = co_await std::move(reading);
    if (!self || !page || !shown()) {
        co_return;
    }
    const workspace::BarList bars = workspace::chartBars(*page);
    std::optional<workspace::Bar> chosen;
    std::optional<workspace::Bar> lastOfDay;
    for (const workspace::Bar& bar : bars) {
        if (bar.time() < double(day) || bar.time() >= double(day + 86'400)) {
            continue;
        }
        // Takes the day's first bar at or after the target, else its last. With a noon target,
        // bars at 10:00, 11:00 and 14:00 give 14:00; only 10:00 and 11:00 give 11:00.
        if (!chosen && bar.time() >= target) {
            chosen = bar;
        }
        lastOfDay = bar;
    }
    // A day without trading has no bar to focus, so the method leaves before any view state is
    // changed.
    if (!lastOfDay) {
        co_return;
    }
    if (!chosen) {
        chosen = lastOfDay;
    }
    cancelTimer(_refreshTimer);
    ++_viewGeneration;
    _alertCursors.clear();
    _chart = *page;
    _browsing = true;
    _focusBar = chosen;
    _barOffset = ChartGeometry::offsetForTime(bars, QSizeF(_chartSize), chosen->time(), _visibleBars);
    _priceRange.reset();
    _crosshair.reset();
    _crosshairDetail.reset();
    // The new page can come from the middle of the archive, so an earlier finding that nothing
    // older exists no longer applies.
    _historyStart = false;
    rebuild();
}

// Jumps to the archived bar nearest to `time`. False means the jump was not made and the chart was
// left as it was; true is returned only after the page has been replaced.
QCoro::Task<bool> TerminalPageState::_goToNativeChartTime(double time)
{
    const quint64 generation = _viewGeneration;
    const std::optional<workspace::NativeChartIdentity> identity = nativeIdentity();
    if (!_archive || !identity || !std::isfinite(time) || time < 0) {
        co_return false;
    }
    QPointer<TerminalPageState> self(this);
    std::shared_ptr<workspace::ChartArchive> archive = _archive;
    QCoro::Task<std::optional<Json>> reading = archive->at(time);
    const std::optional<Json> page = co_await std::move(reading);
    // The generation and identity were noted before the wait, so a slow archive read cannot
    // overwrite a view the user has moved to since.
    if (!self || !page || !shown() || _viewGeneration != generation || nativeIdentity() != identity) {
        co_return false;
    }
    const double interval = double(workspace::nativeChartIntervalSeconds(_timeframe).value_or(0));
    const workspace::BarList bars = workspace::chartBars(*page);
    // The last bar covers its whole interval: one at 3600 with an interval of 3600 accepts times
    // below 7200. For a timeframe without a known interval the length is 0, so even the last bar's
    // own time is refused.
    if (bars.isEmpty() || time < bars.first().time() || time >= bars.last().time() + interval) {
        co_return false;
    }
    // Bars are in time order: a strictly nearer one is needed to pass an earlier one.
    const workspace::Bar* nearest = &bars.first();
    for (const workspace::Bar& bar : bars) {
        if (std::abs(bar.time() - time) < std::abs(nearest->time() - time)) {
            nearest = &bar;
        }
    }
    const workspace::Bar focus = *nearest;
    cancelTimer(_refreshTimer);
    ++_viewGeneration;
    _alertCursors.clear();
    _chart = *page;
    _browsing = true;
    _focusBar = focus;
    _priceRange.reset();
    _crosshair.reset();
    _crosshairDetail.reset();
    _historyStart = false;
    rebuild();
    co_return true;
}

// --- Bar replay -----------------------------------------------------------------------

bool TerminalPageState::_canStartReplay()
{
    // _startReplay asks this twice, before and after finishing the chart edits, so it only reads
    // state and changes nothing.
    if (_replay || !_inputs.active || !_readsAllowed) {
        return false;
    }
    if (_suspended || _accessDenied || _confirmBusy || _finishingEdits || _loading || _timeframeSwitching
        || _showingSaved || _loadingOlder) {
        return false;
    }
    // The reply of the previous timeframe or instrument may still be on screen.
    return models::textValue(_chart, "timeframe", _timeframe) == _timeframe
           && models::textValue(_chart, "instrument", _instrument) == _instrument;
}

QCoro::Task<void> TerminalPageState::_startReplay()
{
    const std::optional<workspace::NativeChartIdentity> identity = nativeIdentity();
    if (!identity || !_canStartReplay()) {
        co_return;
    }
    QPointer<TerminalPageState> self(this);
    QCoro::Task<bool> finishing = _finishNativeEditing();
    const bool finished = co_await std::move(finishing);
    // Finishing the edits can suspend, and meanwhile the instrument, timeframe or access may have
    // changed. All conditions are therefore tested again before the chart is taken for replay.
    if (!self || !finished || !shown() || nativeIdentity() != identity || !_canStartReplay()) {
        co_return;
    }
    workspace::NativeReplayCandles candles = workspace::nativeReplayCandles(_chart);
    // With fewer than two candles there is nothing to step through, so a notice is shown if there
    // is a widget to show it on, and the live view continues.
    if (candles.candles.size() < 2) {
        if (_viewContext) {
            VelkSnackBarOptions options;
            options.key = QStringLiteral("terminal-replay-notice");
            options.durationMs = replayNoticeMs;
            options.timers = store() ? &store()->timers() : nullptr;
            VelkSnackBar::show(_viewContext, replayNeedsCandlesMessage(), options);
        }
        co_return;
    }
    cancelTimer(_refreshTimer);
    ++_viewGeneration;
    // Ends a running background download at its next check. That loop will then not clear
    // _historySyncing, which is why the flag is cleared below.
    ++_archiveGeneration;
    _alertCursors.clear();
    // The appearance and studies are captured as they are now, with empty values when there is no
    // controller. The shared replay object also serves as this session's identity in
    // _replayIndicators.
    _replay = TerminalReplaySession{
        _nativeController ? _nativeController->appearance() : std::nullopt, *identity,
        std::make_shared<workspace::NativeChartReplay>(std::move(candles.candles), std::move(candles.knownBefore)),
        _nativeController ? _nativeController->studies() : QList<workspace::NativeStudyConfiguration>{}};
    _loading = false;
    _historySyncing = false;
    _positionDraft.reset();
    _draftIdentity.reset();
    rebuild();
    // While replaying the load only probes access.
    QCoro::Task<void> loading = _load();
    co_await std::move(loading);
}

void TerminalPageState::_exitReplay()
{
    if (!_replay) {
        return;
    }
    cancelTimer(_refreshTimer);
    ++_viewGeneration;
    // Must come before the load, which only probes access while a replay is set and would not
    // bring the live chart back.
    _replay.reset();
    rebuild();
    static_cast<void>(workspace::AsyncStep::start(_load(TerminalLoadOptions{.changed = true, .reuseFreshDisplay = true})));
}

// Fetches the indicators known before `before` and lines them up with the replayed bars. The
// result is a null pointer when the request fails, the replay has changed or the reply does not
// fit, so callers must expect one.
QCoro::Task<std::shared_ptr<const NativeCompanyChartData>> TerminalPageState::_replayIndicators(qint64 before,
                                                                                                workspace::BarList bars)
{
    using Data = std::shared_ptr<const NativeCompanyChartData>;
    workspace::VelkStore* owner = store();
    if (!_replay || !owner || owner->preview() || bars.isEmpty()) {
        co_return Data{};
    }
    // The copy shares ownership of the replay object. It cannot be freed during the wait, so a
    // later replay cannot sit at the same address and pass the pointer comparison below.
    const TerminalReplaySession session = *_replay;
    QPointer<TerminalPageState> self(this);
    QPointer<workspace::VelkStore> storeRef(owner);
    // The same replay object, not just an equal one: a reply of an earlier
    // replay never reaches a later one.
    const auto current = [&] {
        return self && self->shown() && self->_replay && self->_replay->replay == session.replay
               && self->nativeIdentity() == session.identity;
    };

    Json reply;
    std::exception_ptr failure;
    try {
        QCoro::Task<Json> request = historyPage(storeRef, calculationPrefs(), session.identity.instrument(),
                                                session.identity.timeframe(), before);
        reply = co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const int refused = terminalRefusalStatus(failure);
        // A refusal for an earlier replay is ignored. Status 401 also clears the store's session;
        // other refusals only deny the chart.
        if (refused && current()) {
            _denyChartAccess(refused);
            if (refused == 401 && storeRef) {
                try {
                    QCoro::Task<void> clearing = storeRef->clearSession();
                    co_await std::move(clearing);
                } catch (...) {
                    // Only the session vault fails here; the refusal stays shown.
                }
            }
        }
        co_return Data{};
    }
    if (!current()) {
        co_return Data{};
    }

    const QString timeframe = session.identity.timeframe();
    // These two refer into `reply`, which is moved away further down, so they must not be read
    // after that. The map holds copies of the values.
    const Json& candles = models::field(reply, "candles");
    const Json& e200 = models::field(reply, "e200");
    std::optional<double> largest;
    std::map<double, Json> e200ByTime;
    if (candles.is_array()) {
        for (std::size_t i = 0; i < candles.size(); ++i) {
            const std::optional<double> raw = models::number(candles[i], "time");
            // Unusable candles are skipped by index, so the remaining ones keep their own e200
            // entry.
            if (!candles[i].is_object() || !raw || !std::isfinite(*raw)) {
                continue;
            }
            const double time = workspace::chartCandleTime(timeframe, *raw);
            largest = largest ? std::max(*largest, time) : time;
            if (e200.is_array() && e200.size() > i) {
                e200ByTime[time] = e200[i];
            }
        }
    }
    // A reply that knows a later candle would reveal the future.
    if (!largest || *largest > bars.last().time()) {
        co_return Data{};
    }

    Json data = workspace::chartStudyVisibility(std::move(reply), Json::object(), _prefs);
    data["timeframe"] = models::jsonText(timeframe);
    // Builds one entry per bar, in the order of `bars`, matched by exactly equal time. For bars at
    // 100, 200 and 300 with values at 100 and 300, the middle entry is null and the lengths still
    // agree.
    Json series = Json::array();
    for (const workspace::Bar& bar : bars) {
        const auto found = e200ByTime.find(bar.time());
        series.push_back(found == e200ByTime.end() ? Json(nullptr) : found->second);
    }
    data["e200"] = std::move(series);
    const Json& quenzar = models::field(_prefs, "quenzar");
    // The two switches count as on unless they are explicitly false, while `ema` must be
    // explicitly true.
    data["nativeShowEma"] = models::field(_prefs, "quenzarEnabled") != Json(false)
                            && models::field(_prefs, "quenzarOnChart") != Json(false)
                            && models::field(quenzar, "ema") == Json(true);
    co_return std::make_shared<const NativeCompanyChartData>(NativeCompanyChartData::read(data, bars));
}

} // namespace velk::ui::chart_terminal
