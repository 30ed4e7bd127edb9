/*
 * Reads server data into the store's keyed resources and builds the keys, queries and views around
 * them. A loader makes a key and a query and calls load; startRead joins an identical running read
 * or starts _load, which fetches and passes the reply to storeReply and from there to followReply.
 * A VelkApiError ends up in the resource or ends the session instead of reaching the caller, while
 * other exceptions are rethrown. The session and account generations decide whether a late reply
 * may still be stored, and loadTicket decides which read ends the loading state.
 */
#include "workspace/core/store/velk_store.h"

#include "workspace/core/bots/tessary_state.h"
#include "workspace/core/models/models.h"
#include "workspace/core/models/preview_data.h"
#include "workspace/core/service/request_rules.h"

#include <vector>

namespace velk::workspace {

namespace {

const QString accountInsightsPath = QStringLiteral("/api/account-insights");
const QString reviewPath = QStringLiteral("/api/mobile/review");
const QString updatingHistory = QStringLiteral("Updating broker history. Last complete results remain visible.");
const QString lastVerifiedSnapshot = QStringLiteral("Showing the last verified broker snapshot.");

// A missing query gives "null" and an empty one gives "{}", so startRead treats the two as
// different reads.
QString queryText(const std::optional<Query>& query)
{
    if (!query) {
        return QStringLiteral("null");
    }
    Json object = Json::object();
    for (auto at = query->cbegin(); at != query->cend(); ++at) {
        object[at.key().toStdString()] = models::jsonText(at.value());
    }
    return QString::fromUtf8(models::encodeJson(object));
}

// A missing or non-boolean field does not count as false, so storeReply takes a history reply as
// partial just when it says so outright.
bool isFalse(const Json& value)
{
    return value.is_boolean() && !value.get<bool>();
}

bool sameData(const std::optional<Json>& a, const std::optional<Json>& b)
{
    if (a.has_value() != b.has_value()) {
        return false;
    }
    return !a || models::sameJson(*a, *b);
}

bool sameError(const std::optional<VelkApiError>& a, const std::optional<VelkApiError>& b)
{
    if (a.has_value() != b.has_value()) {
        return false;
    }
    return !a || (a->status() == b->status() && a->message() == b->message());
}

QString monthQuery(const QDate& month)
{
    return month.toString(QStringLiteral("yyyy-MM"));
}

} // namespace

// --- load ----------------------------------------------------------------------

QCoro::Task<void> VelkStore::load(QString key, QString path, LoadOptions options)
{
    // A null step means there is nothing to wait for: the store is disposed or signed out, or the
    // cached data will do.
    std::shared_ptr<AsyncStep> step = startRead(key, path, options);
    if (step) {
        QCoro::Task<void> waiting = AsyncStep::wait(std::move(step));
        co_await std::move(waiting);
    }
}

// Returns the running read to join, a newly started one, or null. The search for a running read
// comes before the freshness test and force is not part of the key, so a forced call joins an
// identical read that is still under way instead of sending a second request.
std::shared_ptr<AsyncStep> VelkStore::startRead(const QString& key, const QString& path, const LoadOptions& options)
{
    if (_disposed || (!_signedIn && !_preview)) {
        return nullptr;
    }
    // Paths that do not depend on the account use 0, so an account switch does not split their
    // reads. For session 3, account generation 5, key k, path p and no query, the text is
    // "3:5:k:p:null" if p is account-scoped and "3:0:k:p:null" if not.
    const quint64 account = accountScopedPath(path) ? _accountGeneration : 0;
    const QString dedupKey = QString::number(_sessionGeneration) + QLatin1Char(':') + QString::number(account)
                             + QLatin1Char(':') + key + QLatin1Char(':') + path + QLatin1Char(':')
                             + queryText(options.query);
    // A read that has ended stays listed until its forgetting step resumes,
    // which can be a later turn of the event loop; joining it then would
    // answer a forced read with the old reply and send nothing.
    if (auto running = _loadsInFlight.constFind(dedupKey);
        running != _loadsInFlight.cend() && !running.value()->isDone()) {
        return running.value();
    }
    std::shared_ptr<Resource> target = resource(key);
    // Without a maxAge, data that is present and not marked stale is good enough whatever its age.
    const bool needed = options.force || target->stale || !target->data
                        || (options.maxAge && target->needsRefresh(*options.maxAge, _clock->now()));
    if (!needed) {
        return nullptr;
    }
    std::shared_ptr<AsyncStep> step = AsyncStep::start(_load(key, path, options.background, options.query));
    // A read that finished without suspending has nothing left to join, so it is not listed.
    if (!step->isDone()) {
        _loadsInFlight.insert(dedupKey, step);
        forgetRead(this, dedupKey, step);
    }
    return step;
}

QCoro::Task<void> VelkStore::forgetRead(QPointer<VelkStore> self, QString dedupKey, std::shared_ptr<AsyncStep> step)
{
    QCoro::Task<void> ending = AsyncStep::settle(step);
    co_await std::move(ending);
    // Once the step is done, startRead may put a newer read under the same key before this
    // coroutine resumes. Comparing the steps keeps that newer entry listed.
    if (self && self->_loadsInFlight.value(dedupKey) == step) {
        self->_loadsInFlight.remove(dedupKey);
    }
}

QCoro::Task<void> VelkStore::_load(QString key, QString path, bool background, std::optional<Query> query)
{
    if (_disposed) {
        co_return;
    }
    QPointer<VelkStore> self(this);
    std::shared_ptr<Resource> target = resource(key);
    const quint64 session = _sessionGeneration;
    const quint64 account = _accountGeneration;
    const bool scoped = accountScopedPath(path);
    // Numbers the reads of this resource. If read 2 starts while read 1 is out, read 1 may still
    // store its reply, but it then finds 1 != 2 and leaves loading set. Read 2 compares against
    // oldData from its own start, so it also reports what read 1 stored in between.
    const qint64 ticket = ++target->loadTicket;
    const std::optional<Json> oldData = target->data;
    const std::optional<VelkApiError> oldError = target->error;

    // A background read stays silent at its start if there is data to show; without data the
    // listeners hear about the loading state anyway.
    const bool notice = !(background && target->data);
    target->loading = true;
    // An error next to existing data stays until the reply settles it, so it does not flicker away
    // during a refresh.
    if (!target->data) {
        target->error.reset();
    }
    if (notice) {
        notifyListeners();
    }

    // Tells whether the outcome still belongs to the present session and, for account-scoped
    // paths, the present account. It is asked again after each wait, since both can change while
    // the coroutine is suspended.
    const auto current = [&] {
        return self && _sessionGeneration == session && (!scoped || _accountGeneration == account);
    };
    std::optional<VelkApiError> apiFailure;
    std::exception_ptr otherFailure;
    try {
        Json reply;
        if (_preview) {
            reply = previewReply(key, path, query);
        } else {
            QCoro::Task<Json> reading = _api->get(path, query.value_or(Query{}));
            reply = co_await std::move(reading);
        }
        if (current()) {
            storeReply(key, path, *target, std::move(reply));
        }
    } catch (const VelkApiError& error) {
        // The handlers just keep the failure, because C++ forbids co_await inside a handler and a
        // 401 has to await clearSession further down.
        apiFailure = error;
    } catch (...) {
        otherFailure = std::current_exception();
    }
    if (!self) {
        if (otherFailure) {
            std::rethrow_exception(otherFailure);
        }
        co_return;
    }

    if (apiFailure && current()) {
        const int status = apiFailure->status();
        if (status == 401) {
            QCoro::Task<void> clearing = clearSession();
            try {
                co_await std::move(clearing);
            } catch (...) {
                // The read has nothing to add to a failed vault clear; the
                // session is gone from memory either way.
            }
            if (!self) {
                co_return;
            }
        } else if (status == 402 || status == 403 || status == 409) {
            // These refusals take the cached data away, so readView throws the error instead of
            // returning old rows. Other failures, such as a 500, keep the data and put the error
            // beside it.
            target->data.reset();
            target->fetchedAt.reset();
            target->error = *apiFailure;
        } else {
            target->error = *apiFailure;
        }
    }

    // Only the newest read of the key ends its loading state. A read cut off
    // by a session change, or an account-scoped one by an account change,
    // tells nobody: the change itself has notified.
    if (target->loadTicket == ticket) {
        target->loading = false;
        if (current()) {
            const bool dataChanged = !sameData(oldData, target->data);
            if (dataChanged) {
                _readChanged(key);
            }
            // A silent background read speaks up when its outcome differs from what was there
            // before: other data, or an error with another status or message.
            if (notice || dataChanged || !sameError(oldError, target->error)) {
                notifyListeners();
            }
        }
    }
    if (otherFailure) {
        std::rethrow_exception(otherFailure);
    }
}

Json VelkStore::previewReply(const QString& key, const QString& path, const std::optional<Query>& query) const
{
    QString samplePath = path;
    // Live and history reads can share one path, so the key prefix picks the live sample.
    if (key.startsWith(QLatin1String("live:"))) {
        samplePath += QStringLiteral("/live");
    }
    QDate month = _month.date();
    if (query && query->contains(QStringLiteral("month"))) {
        // A month such as "2024-03" becomes "2024-03-01" for parsing; text that gives no valid
        // date leaves the store's own month in place.
        const QDate asked =
            QDate::fromString(query->value(QStringLiteral("month")) + QStringLiteral("-01"), QStringLiteral("yyyy-MM-dd"));
        if (asked.isValid()) {
            month = asked;
        }
    }
    return models::previewData(samplePath, month, *_clock);
}

// Decides how a reply meets the data already cached, then updates the freshness fields. Returns
// false when the reply is dropped, in which case fetchedAt, stale and error stay as they were.
bool VelkStore::storeReply(const QString& key, const QString& path, Resource& target, Json reply)
{
    if (key.startsWith(QLatin1String("doc:"))) {
        const double fresh = models::number(reply, "revision").value_or(0);
        const double cached = target.data ? models::number(*target.data, "revision").value_or(0) : 0;
        // With revision 7 cached, a reply with revision 6 is dropped and another 7 is accepted. A
        // missing revision counts as 0.
        if (fresh < cached) {
            return false;
        }
    }
    // A partial history reply must not replace a complete one. The complete data stays, marked
    // stale and with a readError text that becomes the resource's error below; if there is no
    // complete data, the partial reply is stored as it is.
    const bool historyKey = key.startsWith(QLatin1String("history:")) || key.startsWith(QLatin1String("home:"));
    if (historyKey && isFalse(models::field(reply, "complete")) && target.data
        && models::isTrue(*target.data, "complete")) {
        Json kept = *target.data;
        kept["stale"] = true;
        kept["readError"] = models::jsonText(updatingHistory);
        target.data = std::move(kept);
    } else if (path == QLatin1String("/api/tessary")) {
        target.data = mergeTessaryProgress(target.data.value_or(Json::object()), reply);
    } else {
        target.data = reply;
    }

    // Gets the raw reply, not the merged or kept data, so its effects also happen when an older
    // history stays in place.
    followReply(key, path, reply);

    target.fetchedAt = _clock->now().toLocalTime();
    target.stale = false;
    target.error.reset();
    // The "stale" field in the data is turned into an error with status 0 for display. The
    // resource's own stale flag is already false, so this alone does not cause another read.
    if (models::isTrue(*target.data, "stale")) {
        target.error = VelkApiError(models::textValue(*target.data, "readError", lastVerifiedSnapshot), 0);
    }
    return true;
}

// Applies what a reply means for the rest of the store: positions, the member record and the
// selected account. It runs before storeReply sets fetchedAt and clears the error.
void VelkStore::followReply(const QString& key, const QString& path, const Json& reply)
{
    if (key.startsWith(QLatin1String("live:")) && !_preview && models::field(reply, "positions").is_array()) {
        _hearPositions(models::objects(reply, "positions"), QStringLiteral("summary"), _accountId);
    }

    if (path == QLatin1String("/api/account") && _signedIn) {
        Json next = models::object(reply, "member");
        // If the reply names no member, the record is rebuilt from the known owner id, and the
        // email and name already held are carried over.
        if (next.empty()) {
            next["id"] = models::jsonText(owner());
            if (_member) {
                for (const char* name : {"email", "name"}) {
                    if (_member->is_object() && _member->contains(name)) {
                        next[name] = (*_member)[name];
                    }
                }
            }
        }
        _member = std::move(next);
    }

    if (path == QLatin1String("/api/accounts/summary") && !_accountId.isEmpty()) {
        for (const Json& replacement : models::objects(reply, "selectionReplacements")) {
            if (models::textValue(replacement, "previousId", QString()) != _accountId) {
                continue;
            }
            // An empty replacement id would unselect the account rather than replace it.
            const QString next = models::textValue(replacement, "accountId", QString());
            if (!next.isEmpty()) {
                setAccount(next);
            }
            // The first entry for the selected account settles the matter, even if its replacement
            // id was empty.
            break;
        }
    }

    // Picks an account from the billing reply when none is selected yet. Login and server must
    // both match the reply's selection and the account must be approved, since the same login may
    // exist on several servers.
    if (path == QLatin1String("/api/billing") && _accountId.isEmpty()) {
        const Json selected = models::object(reply, "selected");
        const QString login = models::textValue(selected, "login", QString());
        const QString server = models::textValue(selected, "server", QString());
        if (login.isEmpty()) {
            return;
        }
        for (const Json& account : models::objects(reply, "accounts")) {
            if (models::textValue(account, "status", QString()) == QLatin1String("approved")
                && models::textValue(account, "login", QString()) == login
                && models::textValue(account, "server", QString()) == server) {
                const QString id = models::textValue(account, "id", QString());
                if (!id.isEmpty()) {
                    _accountId = id;
                    _api->setAccountId(id);
                    _persistAppearance();
                }
                break;
            }
        }
    }
}

// --- refresh ---------------------------------------------------------------------

QCoro::Task<void> VelkStore::refresh()
{
    _api->forgetTradingRefusal();
    // QCoro tasks start running when they are created, so the reads are under way together by the
    // time the first one is awaited.
    std::vector<QCoro::Task<void>> reads;
    reads.push_back(load(QStringLiteral("billing"), QStringLiteral("/api/billing"), LoadOptions{.force = true}));
    reads.push_back(
        load(QStringLiteral("account-slots"), QStringLiteral("/api/accounts/summary"), LoadOptions{.force = true}));
    reads.push_back(loadLive(true));
    reads.push_back(loadHistory(true));
    // Without the all-history view, loadAnalytics would just repeat the loadHistory call above.
    if (_analyticsAllHistory) {
        reads.push_back(loadAnalytics(true));
    }
    reads.push_back(loadHome(true));
    reads.push_back(load(QStringLiteral("bots"), QStringLiteral("/api/bots"), LoadOptions{.force = true}));
    reads.push_back(load(QStringLiteral("journal"), QStringLiteral("/api/journal"), LoadOptions{.force = true}));
    // The member tools keep reads of their own ("tools:" and the path; Trading
    // Accounts shows its approved accounts from one): those on screen are
    // read again too, so that one refresh never leaves a page half old.
    // The keys first: a read that starts reorders the cache.
    const QString toolsPrefix = QStringLiteral("tools:");
    QStringList shownTools;
    for (const ResourceEntry& entry : _resources) {
        if (entry.first.startsWith(toolsPrefix) && entry.second->retainedViews > 0) {
            shownTools.append(entry.first);
        }
    }
    for (const QString& key : shownTools) {
        // The path is the key without its prefix, so "tools:/api/x" is read from "/api/x".
        reads.push_back(load(key, key.mid(toolsPrefix.size()), LoadOptions{.force = true}));
    }

    std::exception_ptr first;
    for (QCoro::Task<void>& read : reads) {
        try {
            co_await std::move(read);
        } catch (...) {
            // Keeps the first failure and goes on waiting, so the remaining reads finish before
            // the caller sees the exception.
            if (!first) {
                first = std::current_exception();
            }
        }
    }
    if (first) {
        std::rethrow_exception(first);
    }
}

// --- keys --------------------------------------------------------------------------

QString VelkStore::liveKey() const
{
    return QStringLiteral("live:") + _accountId;
}

QString VelkStore::monthHistoryKey(const QDate& month) const
{
    // The month has no leading zero here: March 2024 for account a1 gives "history:2024-3:a1",
    // while monthQuery sends "2024-03" to the server. Code that builds or compares such keys has
    // to use this form.
    return QStringLiteral("history:") + QString::number(month.year()) + QLatin1Char('-')
           + QString::number(month.month()) + QLatin1Char(':') + _accountId;
}

QString VelkStore::historyKey() const
{
    return monthHistoryKey(_month.date());
}

QString VelkStore::analyticsHistoryKey() const
{
    return _analyticsAllHistory ? QStringLiteral("history:all:") + _accountId : historyKey();
}

QString VelkStore::homeKey() const
{
    return reviewPeriodKey(_homePeriod);
}

// The key holds the last day of the range, so a period gets a fresh resource when that day moves
// on. A caller that has already fixed a time passes it as now, so that key and range agree.
QString VelkStore::reviewPeriodKey(ReviewPeriod period, std::optional<QDateTime> now) const
{
    const ReviewRange range(period, now.value_or(_clock->now()));
    // The month period shares its key with the history view, so both show the same resource and
    // one read serves them.
    if (period == ReviewPeriod::month) {
        return monthHistoryKey(range.through());
    }
    return QStringLiteral("home:") + reviewPeriodName(period) + QLatin1Char(':') + range.throughDay()
           + QLatin1Char(':') + _accountId;
}

// --- loaders -------------------------------------------------------------------------

Query VelkStore::accountQuery(Query query) const
{
    // Without a selected account the parameter is left out rather than sent empty.
    if (!_accountId.isEmpty()) {
        query.insert(QStringLiteral("accountId"), _accountId);
    }
    return query;
}

QCoro::Task<void> VelkStore::loadLive(bool force, bool background)
{
    LoadOptions options{.query = accountQuery({{QStringLiteral("mode"), QStringLiteral("live")}}),
                        .force = force,
                        .background = background};
    return load(liveKey(), accountInsightsPath, std::move(options));
}

QCoro::Task<void> VelkStore::loadHome(bool force, bool background)
{
    return loadReviewPeriod(_homePeriod, force, background);
}

QCoro::Task<void> VelkStore::loadHistory(bool force, bool background)
{
    return loadHistoryMonth(_month.date(), force, background);
}

QCoro::Task<void> VelkStore::loadHistoryMonth(QDate month, bool force, bool background)
{
    LoadOptions options{.query = accountQuery({{QStringLiteral("mode"), QStringLiteral("history")},
                                               {QStringLiteral("month"), monthQuery(month)}}),
                        .force = force,
                        .background = background};
    return load(monthHistoryKey(month), reviewPath, std::move(options));
}

QCoro::Task<void> VelkStore::loadAnalytics(bool force, bool background)
{
    // The month view uses the same key, path and query as loadHistory, so the two can share a
    // running read.
    if (!_analyticsAllHistory) {
        return loadHistory(force, background);
    }
    LoadOptions options{.query = accountQuery({{QStringLiteral("mode"), QStringLiteral("history")},
                                               {QStringLiteral("period"), QStringLiteral("all")}}),
                        .force = force,
                        .background = background};
    return load(analyticsHistoryKey(), reviewPath, std::move(options));
}

QCoro::Task<void> VelkStore::loadReviewPeriod(ReviewPeriod period, bool force, bool background,
                                              std::optional<QDateTime> now)
{
    // The time is taken once and used for both the range and the key; two clock readings around
    // midnight could name different days.
    const QDateTime at = now.value_or(_clock->now());
    const ReviewRange range(period, at);
    if (period == ReviewPeriod::month) {
        return loadHistoryMonth(range.through(), force, background);
    }
    const QString key = reviewPeriodKey(period, at);
    // Preview data is cut to the range and stored on the spot, without going through load, so
    // neither the loading flag nor the ticket changes. The caller still gets a task to await,
    // built on a finished step.
    if (_preview) {
        if (!_disposed) {
            const Json sample = models::previewData(reviewPath, range.through(), *_clock);
            resource(key)->data = reviewHistoryView(sample, range);
            notifyListeners();
        }
        return AsyncStep::wait(AsyncStep::finished());
    }
    LoadOptions options{.query = accountQuery({{QStringLiteral("mode"), QStringLiteral("history")},
                                               {QStringLiteral("period"), reviewPeriodName(period)},
                                               {QStringLiteral("selectedBot"), _selectedBot}}),
                        .force = force,
                        .background = background};
    return load(key, accountInsightsPath, std::move(options));
}

// --- views and setters -------------------------------------------------------------------

Json VelkStore::reviewHistoryView(const Json& reply, const ReviewRange& range)
{
    Json view = models::object(reply);
    for (const char* list : {"trades", "transactions"}) {
        Json kept = Json::array();
        for (Json& item : models::objects(reply, list)) {
            if (range.contains(models::textValue(item, "day", QString()))) {
                kept.push_back(std::move(item));
            }
        }
        view[list] = std::move(kept);
    }
    view["fromDay"] = models::jsonText(range.fromDay());
    view["throughDay"] = models::jsonText(range.throughDay());
    return view;
}

Json VelkStore::homeHistoryView(const Json& reply) const
{
    // Uses the clock at the time of the call, so the same reply can give a different view on the
    // next day.
    return reviewHistoryView(reply, ReviewRange(_homePeriod, _clock->now()));
}

void VelkStore::setMonth(const QDate& month)
{
    // Stores the result of monthStart, so different days of one month lead to the same history
    // key. Like the setters below, this starts no read itself; loading the new month is up to the
    // caller.
    _month = monthStart(month);
    _persistAppearance();
    notifyListeners();
}

void VelkStore::setHomePeriod(ReviewPeriod period)
{
    _homePeriod = period;
    _persistAppearance();
    notifyListeners();
}

void VelkStore::setAnalyticsAllHistory(bool all)
{
    // An unchanged value returns early and spares the listeners a needless notification.
    if (_analyticsAllHistory == all) {
        return;
    }
    _analyticsAllHistory = all;
    notifyListeners();
}

} // namespace velk::workspace
