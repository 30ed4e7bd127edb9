/*
 * Holds the state behind a research page: the inputs, the running request, the report and what is
 * selected in it, with changed() emitted so that a view can follow. open() fills the inputs from
 * the saved view and the preferences, then restoreReport() looks for a cached report. run() sends
 * the inputs to the API and hands a finished report to saveResult() for the cache. The page can be
 * closed, destroyed or given to another member while a coroutine waits, so after a wait the code
 * checks a QPointer, _closed, the owner or _runGeneration before it touches the page. The store
 * holds the saved view, in which the two strategies have separate places.
 */
#include "workspace/core/research/page/research_page_state.h"

#include "workspace/core/models/broker_time.h"
#include "workspace/core/models/models.h"
#include "workspace/core/research/research_cache.h"
#include "workspace/core/service/velk_api.h"
#include "workspace/core/service/velk_api_error.h"
#include "workspace/core/store/velk_store.h"

#include <QDateTime>
#include <QtConcurrent>

#include <QCoroFuture>

#include <algorithm>
#include <cmath>

namespace velk::workspace {

namespace {

const QString preferencesName = QStringLiteral("preferences");

// A remembered date: "yyyy-MM-dd", or any ISO-8601 date-time; none otherwise.
std::optional<QDate> parsedDate(const Json& value)
{
    // Both forms occur in a saved view: saveView() writes start and end as plain dates but
    // calendarMonth as a date-time at midnight. A JSON null, as written for no month, gives none
    // here.
    if (!value.is_string()) {
        return std::nullopt;
    }
    const QString text = models::qText(value.get_ref<const std::string&>());
    QDate date = QDate::fromString(text, Qt::ISODate);
    if (!date.isValid()) {
        const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
        date = time.isValid() ? time.date() : QDate();
    }
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

// The failure's own sentence; a failure without one (no head in time, a
// dropped connection, a closed client) reads as an unreachable service.
QString failureText(std::exception_ptr failure)
{
    // Rethrowing is the way to get at the type of a stored exception. The pointer must not be
    // null; run() calls this only when no report arrived, which means its catch block has set it.
    try {
        std::rethrow_exception(failure);
    } catch (const VelkApiError& error) {
        return error.message();
    } catch (const FormatError& error) {
        return error.message();
    } catch (...) {
        return ResearchPageState::unreachableError();
    }
}

} // namespace

QString ResearchPageState::unreachableError()
{
    return VelkApi::researchUnreachableMessage();
}

// _premium is worked out from the member _companyStrategy, because the parameter of nearly the
// same name has already been moved from. This relies on _companyStrategy being declared before
// _premium. The store is held by reference and is used again by close().
ResearchPageState::ResearchPageState(VelkStore& store, QString companyStrategy, QObject* parent)
    : QObject(parent), _store(store), _companyStrategy(std::move(companyStrategy)),
      _premium(_companyStrategy == premiumStrategy())
{
    // Starting range of the last twelve months; open() replaces either end for which the saved
    // view has a readable date.
    _inputs.end = today();
    _inputs.start = monthsAgo(12);
}

ResearchPageState::~ResearchPageState()
{
    close();
}

AbortTrigger* ResearchPageState::cancelSignal() const
{
    // run() schedules its trigger for deletion when it ends, so a caller should ask again for each
    // run instead of keeping the pointer.
    return _cancelSignal.data();
}

QString ResearchPageState::strategyKey() const
{
    // The same key names the rules in the store's configuration and the member's changes in the
    // preferences; effectiveRules() looks it up in both.
    return _premium ? QStringLiteral("premiumStrategy") : QStringLiteral("strategy");
}

QString ResearchPageState::reportMarket() const
{
    // Market part of the cache key. The suffix keeps a Premium report for an instrument such as
    // XAU_USD apart from the other strategy's report for the same instrument and timeframe.
    return _premium ? _inputs.instrument + QLatin1Char(':') + premiumStrategy() : _inputs.instrument;
}

QString ResearchPageState::strategyName(const QString& companyStrategy)
{
    return companyStrategy == premiumStrategy() ? QStringLiteral("Quenzar Premium Strategy")
                                                : QStringLiteral("Quenzar Tessary For Life");
}

// --- Dates ---------------------------------------------------------------------------

QDate ResearchPageState::today() const
{
    // The date in Cambodia, which can differ from the device's own date around midnight.
    return models::cambodiaNow(_store.clock()).date();
}

QDate ResearchPageState::monthsAgo(int months) const
{
    const QDate now = today();
    // Counts from the first of the month so that the day cannot disturb the month arithmetic, then
    // limits the day to the length of the target month. One month before 31 March 2025 goes
    // through 1 February and gives 28 February 2025.
    const QDate first = QDate(now.year(), now.month(), 1).addMonths(-months);
    return QDate(first.year(), first.month(), std::min(now.day(), first.daysInMonth()));
}

QString ResearchPageState::day(const QDate& date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

// --- View ----------------------------------------------------------------------------

Json ResearchPageState::savedView() const
{
    // The Premium view is nested under "premiumView" inside the other strategy's view, so both
    // share one stored object.
    Json research = _store.researchView();
    return _premium ? models::object(research, "premiumView") : research;
}

void ResearchPageState::saveView()
{
    Json view = Json::object();
    view["instrument"] = models::jsonText(_inputs.instrument);
    view["timeframe"] = models::jsonText(_inputs.timeframe);
    view["start"] = models::jsonText(day(_inputs.start));
    view["end"] = models::jsonText(day(_inputs.end));
    view["section"] = _section;
    view["filter"] = models::jsonText(_filter);
    view["calendarMonth"] = _calendarMonth
                                ? models::jsonText(QDateTime(*_calendarMonth, QTime(0, 0)).toString(Qt::ISODateWithMs))
                                : Json();
    Json research = _store.researchView();
    // Premium replaces only its nested part and writes the rest back as it was read.
    if (_premium) {
        research["premiumView"] = std::move(view);
        _store.saveResearchView(research);
        return;
    }
    // The other strategy writes a new top-level object, so the nested Premium view has to be
    // carried over or this save would erase it.
    const Json& premiumView = models::field(research, "premiumView");
    if (!premiumView.is_null()) {
        view["premiumView"] = premiumView;
    }
    _store.saveResearchView(view);
}

// --- Opening and the cached report ----------------------------------------------------

QCoro::Task<void> ResearchPageState::open()
{
    QPointer<ResearchPageState> self(this);
    try {
        QCoro::Task<void> loading = _store.loadDocument(preferencesName);
        co_await std::move(loading);
    } catch (...) {
        // A failure the store did not keep as the resource's error: the page
        // opens with what the store holds.
    }
    // self must be tested first: reading _closed through a destroyed page would be invalid.
    if (!self || _closed) {
        co_return;
    }
    _inputs.preferences = _store.document(preferencesName);
    const Json view = savedView();
    // Looks in the saved view, then the preferences, then takes the fallback; an empty string
    // counts as missing at both steps.
    const auto text = [&](std::string_view key, const QString& fallback) {
        QString value = models::textValue(view, key, QString());
        if (value.isEmpty()) {
            value = models::textValue(_inputs.preferences, key, QString());
        }
        return value.isEmpty() ? fallback : value;
    };
    _inputs.instrument = text("instrument", QStringLiteral("XAU_USD"));
    _inputs.timeframe = text("timeframe", QStringLiteral("M5"));
    // An absent or unreadable date leaves the constructor's default in place.
    _inputs.start = parsedDate(models::field(view, "start")).value_or(_inputs.start);
    _inputs.end = parsedDate(models::field(view, "end")).value_or(_inputs.end);
    const double section = models::number(view, "section").value_or(0);
    // Limited while still a double, because converting an out-of-range double to int is undefined.
    // A stored 2.7 becomes 2 (if there are that many sections) and -1 becomes 0.
    _section = int(std::clamp(std::trunc(section), 0.0, double(sectionCount - 1)));
    const Json& filter = models::field(view, "filter");
    _filter = filter.is_string() && !filter.get_ref<const std::string&>().empty()
                  ? models::qText(filter.get_ref<const std::string&>())
                  : QStringLiteral("All");
    _calendarMonth = parsedDate(models::field(view, "calendarMonth"));
    // Announced before the cache is read, so the inputs can be shown without waiting for the
    // report.
    Q_EMIT changed();

    const std::shared_ptr<Resource> document = _store.resource(QStringLiteral("doc:") + preferencesName);
    // The Premium staleness check in restoreReport() compares against the preferences, so no
    // report is restored when they failed to load.
    if (!document->error) {
        co_await restoreReport();
    }
}

QCoro::Task<void> ResearchPageState::restoreReport()
{
    if (!_store.signedIn() || _closed) {
        co_return;
    }
    QPointer<ResearchPageState> self(this);
    // What the read is for is noted now and compared after the wait, since the member, the inputs
    // or the run may change meanwhile.
    const QString owner = _store.owner();
    const QString instrument = _inputs.instrument;
    const QString frame = _inputs.timeframe;
    const quint64 generation = _runGeneration;
    // Holding the shared pointer keeps the cache alive for the whole read.
    const std::shared_ptr<ResearchCache> cache = _store.researchCache();
    std::optional<Json> entry;
    try {
        QCoro::Task<std::optional<Json>> reading = cache->read(owner, reportMarket(), frame);
        entry = co_await std::move(reading);
    } catch (...) {
        if (self && !_closed) {
            _notice = restoreFailedNotice();
            Q_EMIT changed();
        }
        co_return;
    }
    // A run started meanwhile owns the result now: an older report from the
    // device must not replace what it shows.
    if (!self || !stillFor(owner) || _inputs.instrument != instrument || _inputs.timeframe != frame || !entry
        || _runGeneration != generation) {
        // Also the way out when the cache has no entry: the page stays as it is, without a notice.
        co_return;
    }
    Json& stored = *entry;
    const Json inputs = models::object(stored, "inputs");
    _result = std::make_shared<const Json>(models::object(std::move(stored["result"])));
    // The report is still shown when its range differs from the page's, but marked stale: one run
    // up to 1 May is stale on a page whose end is 2 May.
    _stale = !models::isText(models::field(inputs, "start"), day(_inputs.start).toStdString())
             || !models::isText(models::field(inputs, "end"), day(_inputs.end).toStdString());
    if (_premium) {
        // The exits decide every result of the Premium strategy: a report of
        // other exits no longer says what the rules would do.
        const Json& ran = models::field(inputs, "strategy");
        const Json rules = effectiveRules(QStringLiteral("premiumStrategy"), _inputs.preferences);
        _stale = _stale || !models::sameJson(models::field(ran, "rr"), models::field(rules, "rr"))
                 || !models::sameJson(models::field(ran, "partialEnabled"), models::field(rules, "partialEnabled"))
                 || models::encodeJson(models::field(ran, "partialLevels"))
                        != models::encodeJson(models::field(rules, "partialLevels"));
    }
    _notice = restoredNotice();
    Q_EMIT changed();
}

// --- Run -----------------------------------------------------------------------------

Json ResearchPageState::effectiveRules(const QString& key, const Json& preferences) const
{
    // The configuration gives the defaults and the member's entries replace them one by one.
    // Defaults {"rr":2,"partialEnabled":false} with own {"rr":3} give
    // {"rr":3,"partialEnabled":false}. A nested value is replaced whole, not merged.
    const std::string name = key.toStdString();
    Json rules = models::object(_store.config(), name);
    const Json& own = models::field(preferences, name);
    if (!own.is_object()) {
        return rules;
    }
    for (const auto& [entry, value] : own.items()) {
        rules[entry] = value;
    }
    return rules;
}

Json ResearchPageState::requestBody() const
{
    // Starts from the store's current preferences, not the copy taken in open(). The fields set
    // below must come afterwards, as they override preferences of the same name.
    Json body = _store.document(preferencesName);
    body["companyStrategy"] = models::jsonText(_companyStrategy);
    // The rules go out under "strategy" for both strategies, and restoreReport() reads them back
    // under that name. The right side is complete before the assignment, so the member's own
    // entries are read before they are overwritten.
    body["strategy"] = effectiveRules(strategyKey(), body);
    body["instrument"] = models::jsonText(_inputs.instrument);
    body["timeframe"] = models::jsonText(_inputs.timeframe);
    body["start"] = models::jsonText(day(_inputs.start));
    body["end"] = models::jsonText(day(_inputs.end));
    return body;
}

QCoro::Task<void> ResearchPageState::run()
{
    if (_closed) {
        co_return;
    }
    if (_store.preview()) {
        _error = sampleError();
        Q_EMIT changed();
        co_return;
    }
    QPointer<ResearchPageState> self(this);
    // Only one research runs for a page: one still running is abandoned.
    if (_cancelSignal && !_cancelSignal->isAborted()) {
        _cancelSignal->abort();
    }
    // From here an earlier run that resumes finds current() false and leaves the page's state to
    // this one.
    const quint64 generation = ++_runGeneration;
    const QString owner = _store.owner();
    // The page is the parent, so the trigger can be destroyed along with it during the request;
    // hence the QPointer.
    QPointer<AbortTrigger> trigger = new AbortTrigger(this);
    _cancelSignal = trigger;
    _running = true;
    _error.reset();
    _progress = Json::object();
    Q_EMIT changed();

    // A copy before the request: the body also goes to the cache with the result.
    const Json body = requestBody();
    // False once the page is gone or closed, or after a newer run() or a cancel(), as each of
    // these raises the generation. Progress events that arrive late are dropped by the same test.
    const auto current = [self, generation] { return self && !self->_closed && self->_runGeneration == generation; };
    const auto onProgress = [self, current](const Json& event) {
        if (current()) {
            self->_progress = event;
            Q_EMIT self->changed();
        }
    };
    std::optional<Json> researched;
    std::exception_ptr failure;
    try {
        QCoro::Task<Json> research = _store.api().research(body, onProgress, trigger);
        researched = co_await std::move(research);
    } catch (...) {
        failure = std::current_exception();
    }
    // Nothing below may run without the page, since the store too is reached through it.
    if (!self) {
        co_return;
    }
    std::shared_ptr<const Json> result;
    if (current()) {
        if (!researched) {
            _error = failureText(failure);
        } else if (_store.signedIn() && stillFor(owner)) {
            result = std::make_shared<const Json>(std::move(*researched));
            _result = result;
            _stale = false;
            _notice.reset();
            _tradePage = 0;
            // The calendar opens on the first month of the range: a start of 17 May 2024 shows May
            // 2024.
            _calendarMonth = QDate(_inputs.start.year(), _inputs.start.month(), 1);
        }
        // A result of another member, or of one who signed out, is dropped without a word.
        _running = false;
        Q_EMIT changed();
    }
    // Uses this run's own pointer, because _cancelSignal may already belong to a newer run. An
    // overtaken run cleans up its trigger here as well.
    if (trigger) {
        if (!trigger->isAborted()) {
            trigger->abort();
        }
        trigger->deleteLater();
    }
    // Set only for a report that was accepted above, so a failed, cancelled or overtaken run
    // writes nothing.
    if (result) {
        saveView();
        co_await saveResult(std::move(result), reportMarket(), _inputs.timeframe, body, owner);
    }
}

QCoro::Task<void> ResearchPageState::saveResult(std::shared_ptr<const Json> result, QString market, QString frame,
                                                Json body, QString owner)
{
    // The page and the store are watched separately: saving needs only the store, while the page
    // is needed just to show a failure. The arguments are taken by value so that they live as long
    // as the coroutine.
    QPointer<ResearchPageState> self(this);
    QPointer<VelkStore> store(&_store);
    // A copy for the cache, made on a worker: a report can run to millions of
    // characters, and the page keeps showing its own. A result that arrived
    // is kept even when the page closes meanwhile; one of a member who is
    // gone is not.
    QFuture<Json> copying = QtConcurrent::run([result] { return Json(*result); });
    // The worker's shared pointer keeps the report alive even if the page drops it, and the report
    // is const, so the page can read it during the copy.
    Json copy = co_await copying;
    if (!store || store->owner() != owner) {
        co_return;
    }
    try {
        QCoro::Task<void> saving = store->saveResearch(std::move(market), std::move(frame), std::move(body),
                                                       std::move(copy));
        co_await std::move(saving);
    } catch (...) {
        // A failed save costs only the cached copy; the report on the page stays, with a notice.
        if (self && !self->_closed) {
            self->_notice = notSavedNotice();
            Q_EMIT self->changed();
        }
    }
}

void ResearchPageState::cancel()
{
    if (_closed) {
        return;
    }
    // Raised before the abort, so that the waiting run, when it resumes with a failure, cannot
    // replace the cancelled message set below. An earlier report stays in _result.
    ++_runGeneration;
    if (_cancelSignal && !_cancelSignal->isAborted()) {
        _cancelSignal->abort();
    }
    _running = false;
    _progress = Json::object();
    _error = cancelledError();
    Q_EMIT changed();
}

void ResearchPageState::changeInputs(const std::function<void(ResearchInputs&)>& mutation)
{
    if (_closed) {
        return;
    }
    mutation(_inputs);
    // With a report on the page any call marks it stale, even if the mutation changed nothing;
    // without one there is nothing to mark.
    _stale = _result != nullptr;
    _error.reset();
    _tradePage = 0;
    Q_EMIT changed();
    saveView();
}

void ResearchPageState::close()
{
    if (_closed) {
        return;
    }
    // Later calls return above, so once the page is closed the destructor no longer touches the
    // store.
    saveView();
    _closed = true;
    ++_runGeneration;
    if (_cancelSignal && !_cancelSignal->isAborted()) {
        _cancelSignal->abort();
    }
}

bool ResearchPageState::stillFor(const QString& owner) const
{
    return !_closed && _store.owner() == owner;
}

// --- Selections ------------------------------------------------------------------------

void ResearchPageState::setSection(int section)
{
    if (_closed) {
        return;
    }
    _section = std::clamp(section, 0, sectionCount - 1);
    Q_EMIT changed();
    saveView();
}

void ResearchPageState::setTradePage(int page)
{
    // Only the lower bound is enforced here. The page number is not part of the saved view.
    _tradePage = std::max(page, 0);
    Q_EMIT changed();
}

void ResearchPageState::setFilter(const QString& filter)
{
    // Not saved at once: the filter reaches the store with the next saveView(), at the latest in
    // close(). The same holds for the calendar month below.
    _filter = filter;
    // Another list: its first page.
    _tradePage = 0;
    Q_EMIT changed();
}

void ResearchPageState::setCalendarMonth(std::optional<QDate> month)
{
    _calendarMonth = month;
    Q_EMIT changed();
}

void ResearchPageState::setOpeningTrade(std::optional<Json> trade)
{
    _openingTrade = std::move(trade);
    Q_EMIT changed();
}

void ResearchPageState::setError(std::optional<QString> error)
{
    _error = std::move(error);
    Q_EMIT changed();
}

} // namespace velk::workspace

#include "moc_research_page_state.cpp"
