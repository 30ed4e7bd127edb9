/*
 * Keeps the place a member is in (a section, or an extra page over it) and runs a repeating
 * background read while the shell is mounted. Member moves go through _select or showExtra, which
 * push the old place, change the state, emit changed and then report the new path; updateInputs
 * changes the same state for the host without pushing or reporting. The timer is single shot:
 * timerFired starts runPass, which reads through the store, sets the next delay and arms the timer
 * again. The lifecycle and store slots share _readsAllowed, _readsWerePossible and _refreshDelay
 * with it and restart a refresh that has stopped.
 */
#include "workspace/core/shell/original_velk_shell_model.h"

#include "workspace/core/service/velk_api.h"
#include "workspace/core/store/velk_store.h"

#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <vector>

namespace velk::workspace {

namespace {

using std::chrono::seconds;

const QString kSetupPath = QStringLiteral("/app/setup");
const QString kAutomationPath = QStringLiteral("/app/automation");
const QString kBotsPath = QStringLiteral("/app/bots");
const QString kCalendarPath = QStringLiteral("/app/calendar");

} // namespace

OriginalVelkShellModel::OriginalVelkShellModel(VelkStore* store, ShellInputs inputs, ShellServices services, QObject* parent)
    : QObject(parent), _store(store), _inputs(std::move(inputs)), _services(std::move(services))
{
    Q_ASSERT(_store);
    Q_ASSERT(_services.timers);
    _timer = _services.timers->createTimer();
    // Single shot because runPass arms the next run itself, once its reads have ended and the new
    // delay is known.
    _timer->setSingleShot(true);
    connect(_timer.get(), &platform::Timer::timeout, this, &OriginalVelkShellModel::timerFired);
    // Section 0 is held whatever the start path is; a start at "/app/bots" holds 0 and 4.
    // _backPage relies on this when it falls back to section 0.
    _held.insert(0);
    applyStartPath();
}

OriginalVelkShellModel::~OriginalVelkShellModel() { unmount(); }

// --- Lifetime --------------------------------------------------------------------

void OriginalVelkShellModel::applyStartPath()
{
    // The section is found by the path part; the bot query of a start path
    // never reaches the store (only a member's open does).
    const QString part = workspacePathPart(_inputs.initialPath);
    const std::optional<int> section = sectionIndexOfPath(part);
    // An unknown path leaves section 0 beneath the extra page. The extra path keeps its query
    // although the title ignores it: "/app/journal?x=1" is shown as "Journal".
    _section = section.value_or(0);
    _held.insert(_section);
    if (!section) {
        _extraPath = _inputs.initialPath;
        _extraTitle = extraPageTitle(_inputs.initialPath);
    }
}

void OriginalVelkShellModel::mount()
{
    if (_mounted)
        return;
    _mounted = true;
    if (_services.lifecycle) {
        _lifecycleConnection = connect(_services.lifecycle, &platform::AppLifecycle::stateChanged, this,
                                       &OriginalVelkShellModel::lifecycleChanged);
    }
    // Recorded at mount so that storeChanged treats only a later change to signed in as regained.
    _readsWerePossible = readsPossible();
    _storeConnection = connect(_store, &VelkStore::changed, this, &OriginalVelkShellModel::storeChanged);
    // unmount does not reset this flag, so showing the shell again does not repeat the first
    // reads.
    if (!_wasMounted) {
        _wasMounted = true;
        // Once the first frame is out, and only while still shown: the bots
        // read (it reads only when empty or stale).
        QPointer<OriginalVelkShellModel> self = this;
        // Queued, so it runs after control returns to the event loop. By then the shell may be
        // unmounted or the model destroyed, hence the QPointer and the second look at _mounted.
        QMetaObject::invokeMethod(this, [self] {
            if (!self || !self->_mounted)
                return;
            auto read = self->_store->load(QStringLiteral("bots"), QStringLiteral("/api/bots"));
            Q_UNUSED(read);
            // The sample's account selector names the sample's one account
            // from the first screen on, as every sample page does.
            if (self->_store->preview()) {
                auto accounts = self->_store->load(QStringLiteral("billing"), QStringLiteral("/api/billing"));
                Q_UNUSED(accounts);
            }
        }, Qt::QueuedConnection);
    }
    _refreshDelay = minRefreshDelaySeconds;
    _scheduleRefresh();
}

void OriginalVelkShellModel::unmount()
{
    if (!_mounted)
        return;
    _mounted = false;
    disconnect(_lifecycleConnection);
    disconnect(_storeConnection);
    _timer->stop();
}

void OriginalVelkShellModel::updateInputs(ShellInputs inputs)
{
    // Compared before the move below replaces the old inputs. New callbacks are taken over even
    // when the place is unchanged.
    const bool samePlace = inputs.initialPath == _inputs.initialPath && inputs.routeRevision == _inputs.routeRevision;
    _inputs = std::move(inputs);
    if (samePlace)
        return;
    const QString wanted = _inputs.initialPath;
    if (wanted == shownPath())
        return;
    // The host already knows the path: nothing is remembered or reported.
    if (const std::optional<int> section = sectionIndexOfPath(wanted)) {
        _section = *section;
        _held.insert(_section);
        _extraPath.reset();
        _extraTitle.clear();
    } else {
        _extraPath = wanted;
        _extraTitle = extraPageTitle(wanted);
    }
    Q_EMIT changed();
}

// --- State -----------------------------------------------------------------------

QString OriginalVelkShellModel::shownPath() const { return _extraPath ? *_extraPath : sectionPath(_section); }

std::optional<VelkPage> OriginalVelkShellModel::pageInView() const
{
    if (_extraPath)
        return std::nullopt;
    return sectionPage(_section);
}

bool OriginalVelkShellModel::refreshArmed() const { return _timer->isActive(); }

// --- Operations ------------------------------------------------------------------

void OriginalVelkShellModel::rememberPage()
{
    _backStack.append(ShellPlace{_section, _extraPath, _extraTitle});
    // The oldest place is dropped first: a 31st move forgets where the member started.
    while (_backStack.size() > maxBackStack)
        _backStack.removeFirst();
}

void OriginalVelkShellModel::report(const QString& path)
{
    // Callers change the state before reporting, so a host that answers by passing the same path
    // to updateInputs finds it already shown and nothing moves twice.
    if (_inputs.onPathChanged)
        _inputs.onPathChanged(path);
}

void OriginalVelkShellModel::_select(int index)
{
    if (index < 0 || index >= sectionCount)
        return;
    // With an extra page open, choosing the section beneath it is still a move: it closes the
    // extra page and is remembered.
    if (index == _section && !_extraPath)
        return;
    if (_services.selectionFeedback)
        _services.selectionFeedback();
    // Has to run before the fields below change, since it stores the place being left.
    rememberPage();
    _section = index;
    _extraPath.reset();
    _extraTitle.clear();
    _held.insert(index);
    Q_EMIT changed();
    report(sectionPath(index));
}

void OriginalVelkShellModel::_openDesktop(const QString& title, const QString& path)
{
    const QUrl uri(path);
    const QString part = uri.path();
    // With a host callback these two pages leave the shell's state, back stack and reported path
    // untouched. Without one they open as extra pages.
    if (_inputs.openAccountRoute && (part == kSetupPath || part == kAutomationPath)) {
        _inputs.openAccountRoute(path);
        return;
    }
    if (const std::optional<int> section = sectionIndexOfPath(part)) {
        // "/app/bots?bot=ab-1" passes "ab-1" to selectBot, then shows section 4 and reports
        // "/app/bots" without the query. The bot is chosen even when the bots section is already
        // in view and _select does nothing.
        if (part == kBotsPath) {
            const QString bot = QUrlQuery(uri).queryItemValue(QStringLiteral("bot"), QUrl::FullyDecoded);
            // Only a plain id reaches the store; anything else opens the bots
            // section without touching the selection.
            if (acceptableBotId(bot) && _services.selectBot)
                _services.selectBot(bot);
        }
        _select(*section);
        return;
    }
    showExtra(uri.toString(), title);
}

void OriginalVelkShellModel::showExtra(const QString& target, const QString& title)
{
    // Opening the same path with the same title adds no back entry; another title counts as a new
    // place.
    if (_extraPath && *_extraPath == target && _extraTitle == title)
        return;
    rememberPage();
    _extraPath = target;
    _extraTitle = title;
    Q_EMIT changed();
    report(target);
}

// Accounts, journal and calendar have no section and open by path, leaving pushed pages alone. The
// section kinds first close the pushed pages, which would otherwise cover the selected section.
void OriginalVelkShellModel::_navigate(VelkPage page)
{
    const auto open = [this](const QString& path) { _openDesktop(extraPageTitle(path), path); };
    switch (page) {
    case VelkPage::accounts:
        open(QStringLiteral("/app/accounts"));
        return;
    case VelkPage::journal:
        open(QStringLiteral("/app/journal"));
        return;
    case VelkPage::calendar:
        open(kCalendarPath);
        return;
    default:
        break;
    }
    if (_services.popPushedPages)
        _services.popPushedPages();
    if (const std::optional<int> section = sectionIndexOf(page))
        _select(*section);
}

void OriginalVelkShellModel::_backPage()
{
    // An empty stack leaves the default place, section 0 with no extra page. The place being left
    // is not pushed, so there is no forward move. _held needs no update, because each section that
    // can be remembered was held when it was shown.
    ShellPlace place;
    if (!_backStack.isEmpty())
        place = _backStack.takeLast();
    _section = place.section;
    _extraPath = place.extraPath;
    _extraTitle = place.extraTitle;
    Q_EMIT changed();
    report(shownPath());
}

void OriginalVelkShellModel::_openFeed()
{
    if (_store->preview() || !_store->signedIn())
        return;
    const QString path = QStringLiteral("/app/feed");
    _openDesktop(extraPageTitle(path), path);
}

bool OriginalVelkShellModel::_fundOffered() const { return _store->signedIn() && !_store->preview(); }

// --- Background refresh ----------------------------------------------------------

void OriginalVelkShellModel::_scheduleRefresh()
{
    // Stopping first means that no earlier run stays armed when reads are not allowed. _mounted is
    // not looked at here; the callers in the model run while mounted or check it themselves.
    _timer->stop();
    if (_readsAllowed)
        _timer->start(qint64(_refreshDelay) * 1000);
}

bool OriginalVelkShellModel::readsPossible() const { return _store->preview() || _store->signedIn(); }

void OriginalVelkShellModel::lifecycleChanged(platform::AppLifecycle::State state)
{
    const bool allowed = VelkApi::workspaceReadsAllowed(state);
    // State changes that keep the same permission are ignored, so they neither reset the delay nor
    // cause an extra read.
    if (allowed == _readsAllowed)
        return;
    _readsAllowed = allowed;
    if (!allowed) {
        _timer->stop();
        return;
    }
    // Coming back discards any earlier backoff and, outside the preview, reads live data at once
    // instead of waiting for the timer.
    _refreshDelay = minRefreshDelaySeconds;
    if (!_store->preview()) {
        auto read = _store->loadLive(true, true);
        Q_UNUSED(read);
    }
    _scheduleRefresh();
}

void OriginalVelkShellModel::storeChanged()
{
    // A pass that found the store signed out armed nothing; signing in again
    // while shown brings the refresh back without waiting for a lifecycle
    // change.
    const bool possible = readsPossible();
    // Only the step from impossible to possible counts. Arming on each store change would keep
    // pushing the timer back while the store is busy.
    const bool regained = possible && !_readsWerePossible;
    _readsWerePossible = possible;
    if (regained && _mounted) {
        _refreshDelay = minRefreshDelaySeconds;
        _scheduleRefresh();
    }
}

void OriginalVelkShellModel::timerFired()
{
    auto pass = runPass(this);
    Q_UNUSED(pass);
}

// Static with a QPointer because the model can be destroyed while a read is awaited; a member
// coroutine would then resume on a dangling this.
QCoro::Task<void> OriginalVelkShellModel::runPass(QPointer<OriginalVelkShellModel> self)
{
    if (!self || !self->_mounted)
        co_return;
    VelkStore* store = self->_store;
    // Leaves without arming the timer: storeChanged arms it after a sign-in, lifecycleChanged once
    // reads are allowed again.
    if (!self->readsPossible() || !self->_readsAllowed)
        co_return;
    ++self->_passes;
    if (store->preview()) {
        self->_scheduleRefresh();
        Q_EMIT self->passFinished();
        co_return;
    }

    // Time, account and page are fixed before the first wait, so the whole pass judges one view
    // even if the member moves on meanwhile.
    const QDateTime now = store->clock().now();
    const QString accountId = store->accountId();
    const std::optional<VelkPage> inView = self->pageInView();
    std::vector<QCoro::Task<void>> reads;

    const QString tessaryKey = QStringLiteral("tessary:") + accountId;
    if (store->resource(tessaryKey)->needsRefresh(seconds(30), now)) {
        LoadOptions options;
        options.maxAge = seconds(30);
        options.background = true;
        reads.push_back(store->load(tessaryKey, QStringLiteral("/api/tessary"), options));
    }
    if (inView == VelkPage::dashboard || inView == VelkPage::positions)
        reads.push_back(store->loadLive(true, true));
    if (inView == VelkPage::dashboard && store->resource(store->homeKey())->needsRefresh(seconds(60), now))
        reads.push_back(store->loadHome(true, true));

    const bool analytics = inView == VelkPage::analytics;
    const bool historyInView = inView == VelkPage::history || analytics
                               || (self->_extraPath && *self->_extraPath == kCalendarPath);
    // Analytics has a history key of its own; the history section and the calendar page share the
    // other one.
    const QString historyKey = analytics ? store->analyticsHistoryKey() : store->historyKey();
    if (historyInView) {
        const seconds maxAge = analytics && store->analyticsAllHistory() ? seconds(120) : seconds(20);
        if (store->resource(historyKey)->needsRefresh(maxAge, now))
            reads.push_back(analytics ? store->loadAnalytics(true, true) : store->loadHistory(true, true));
    }
    // Skipped while the bots section is in view.
    if (inView != VelkPage::bots && store->resource(QStringLiteral("bots"))->needsRefresh(seconds(60), now)) {
        LoadOptions options;
        options.maxAge = seconds(60);
        options.background = true;
        reads.push_back(store->load(QStringLiteral("bots"), QStringLiteral("/api/bots"), options));
    }
    // The key whose error decides the next delay: the history shown, otherwise live data, also on
    // pages for which this pass starts no live read.
    const QString watchedKey = historyInView ? historyKey : store->liveKey();

    // Every read runs to its end; a read whose completion fails counts as an
    // error of the watched read, so that the refresh backs off instead of
    // stopping for good.
    bool failed = false;
    // QCoro tasks start when they are created, so the reads already overlap and this loop only
    // collects their ends. Catching inside the loop lets one failure leave the rest awaited.
    for (QCoro::Task<void>& read : reads) {
        try {
            co_await std::move(read);
        } catch (const std::exception& error) {
            failed = true;
            qWarning("A background read of the workspace failed: %s", error.what());
        } catch (...) {
            failed = true;
        }
    }
    // The store is only sure to exist as long as the model does, so it must not be used before
    // this check.
    if (!self)
        co_return;

    const bool watchedError = failed || store->resource(watchedKey)->error.has_value();
    // Repeated errors give 60, 120, 240 and then 300 seconds, as 480 is clamped; one pass without
    // an error returns to 30.
    self->_refreshDelay = watchedError ? std::clamp(self->_refreshDelay * 2, minRefreshDelaySeconds, maxRefreshDelaySeconds)
                                       : minRefreshDelaySeconds;
    // After an unmount during the reads nothing is armed, but passFinished is still emitted.
    if (self->_mounted)
        self->_scheduleRefresh();
    Q_EMIT self->passFinished();
}

} // namespace velk::workspace

#include "moc_original_velk_shell_model.cpp"
