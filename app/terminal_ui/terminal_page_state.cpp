/*
 * Holds what the terminal screen shows for one account and runs the requests that change it,
 * emitting changed() so that the view can follow. boot() reads the seed; after that the chart and
 * the book load independently, each re-arming its own one-shot timer, and a book load opens the
 * quote stream when there is none. A trade request goes through prepare(), then review() and
 * confirm(), or dismiss(), while _busy and _pending hold back further orders. Loads compare a
 * generation counter after each wait, so an answer that arrives after a change of market, account
 * or lifecycle is dropped. TerminalReview works on its own copy of the request and state.
 */
#include "app/terminal_ui/terminal_page_state.h"

#include "app/auth/auth_errors.h"
#include "app/terminal/trade_draft.h"
#include "workspace/core/models/models.h"
#include "workspace/core/models/number_input.h"
#include "workspace/core/trading_quotes/trading_quote_hub.h"

#include <QPointer>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

namespace velk::app {

namespace {

const QString bookUnverified = unverifiedAccount;

// The preset of `key` with the member's saved entries written over it. The
// reader has already made sure the presets are maps; a saved entry that is
// present must be one too.
Json mergedSettings(const Json& presets, const Json& saved, const char* key)
{
    const Json& preset = account_api::member(presets, key);
    if (!preset.is_object()) {
        throw FormatError(QString());
    }
    Json merged = preset;
    if (saved.is_object() && saved.contains(key)) {
        const Json& own = saved.at(key);
        if (!own.is_object()) {
            throw FormatError(QString());
        }
        // The merge is one level deep: a preset of {"a":1,"b":2} with saved {"b":3} gives
        // {"a":1,"b":3}, but a nested object in the saved entries replaces the preset's nested
        // object whole.
        for (auto item = own.begin(); item != own.end(); ++item) {
            merged[item.key()] = item.value();
        }
    }
    return merged;
}

// The type is tested first because get_ref throws on a value that is not a string; a missing or
// mistyped field of a stream frame therefore simply compares unequal.
bool textEquals(const Json& value, const QString& text)
{
    return value.is_string() && models::qText(value.get_ref<const std::string&>()) == text;
}

// Checks only that the text reads as a number, not its range. The label ends up in the sentence
// that prepare() shows on the book line, so the member learns which field to correct.
double ticketDecimal(const QString& text, const QString& label)
{
    const std::optional<double> value = models::readDecimal(text);
    if (!value) {
        throw FormatError(u"Enter a valid number for " + label + u'.');
    }
    return *value;
}

qint64 ticketWhole(const QString& text, const QString& label)
{
    const std::optional<qint64> value = models::readWhole(text);
    if (!value) {
        throw FormatError(u"Enter a valid whole number for " + label + u'.');
    }
    return *value;
}

// A position's identifier as text: a JSON text as it is, a whole number in
// its digits; anything else gives a text no identity matches.
QString identifierText(const Json& value)
{
    if (value.is_string()) {
        return models::qText(value.get_ref<const std::string&>());
    }
    // The unsigned case has to come before the integer case: is_number_integer() is true for
    // unsigned values too, and an identifier above 9223372036854775807 would turn negative if read
    // as qint64.
    if (value.is_number_unsigned()) {
        return QString::number(value.get<quint64>());
    }
    if (value.is_number_integer()) {
        return QString::number(value.get<qint64>());
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // A whole float such as 12.0 becomes "12", while 12.5 falls through to the empty text.
        // Format 'f' with no decimals keeps large values out of exponent notation, which the digit
        // check in closeInput() would reject.
        if (std::isfinite(number) && number == std::floor(number)) {
            return QString::number(number, 'f', 0);
        }
    }
    return QString();
}

} // namespace

// Number of decimals for a market's prices. The comparison binds tighter than the conditional, so
// both named markets get 3 and EUR_USD, for example, gets 5.
int terminalPrecision(const QString& market)
{
    return market == u"XAU_USD" || market == u"USD_JPY" ? 3 : 5;
}

// A lifecycle or timer factory passed in is borrowed through a plain pointer and has to stay alive
// as long as this object; one that is not passed in is created and owned here. The api is borrowed
// in the same way, and is still called from the destructor by way of end().
TerminalPageState::TerminalPageState(VelkTerminalApi& api, TerminalPageInputs inputs, TerminalPageServices services,
                                     QObject* parent)
    : QObject(parent), _api(&api), _inputs(std::move(inputs))
{
    if (services.lifecycle) {
        _lifecycle = services.lifecycle;
    } else {
        _ownLifecycle = std::make_unique<platform::AppLifecycle>();
        _lifecycle = _ownLifecycle.get();
    }
    if (services.timers) {
        _timers = services.timers;
    } else {
        _ownTimers = std::make_unique<platform::SystemClock>();
        _timers = _ownTimers.get();
    }
    // The timers must exist before boot() is called: a QCoro task starts running at once, and its
    // path leads to loadChart() and loadBook(), which stop and start them. The refresh and chart
    // timers are single-shot because each load arms the next one when it finishes, so a slow
    // answer never has a second poll queued behind it.
    _refreshTimer = _timers->createTimer();
    _refreshTimer->setSingleShot(true);
    connect(_refreshTimer.get(), &platform::Timer::timeout, this, [this] { startBook(); });
    _chartTimer = _timers->createTimer();
    _chartTimer->setSingleShot(true);
    connect(_chartTimer.get(), &platform::Timer::timeout, this, [this] { startChart(); });
    _ticker = _timers->createTimer();
    connect(_ticker.get(), &platform::Timer::timeout, this, [this] { tick(); });

    _lifecycleConnection = connect(_lifecycle, &platform::AppLifecycle::stateChanged, this,
                                   [this](platform::AppLifecycle::State state) { lifecycleChanged(state); });
    (void)boot();
    _ticker->start(tickMs);
}

TerminalPageState::~TerminalPageState()
{
    end();
}

// Raising both generations first makes loads that are still waiting discard their answers. A
// second call returns at the _ended check, so the destructor can follow an earlier explicit end().
void TerminalPageState::end()
{
    if (_ended) {
        return;
    }
    ++_bookGeneration;
    ++_chartGeneration;
    stopStreams();
    _ended = true;
    _ticker->stop();
    disconnect(_lifecycleConnection);
}

// Turns a caught exception into the sentence shown on the book or chart line. The pointer must
// hold an exception, since rethrowing a null one is undefined behaviour. An exception of an
// unlisted type is reported as an interrupted connection, and the line argument matters only when
// the resulting sentence is blank.
QString TerminalPageState::message(std::exception_ptr failure, FailureLine line)
{
    const QString fallback = line == FailureLine::book ? bookUnverified : chartUnavailable;
    QString sentence;
    try {
        std::rethrow_exception(failure);
    } catch (const ConnectionFailure&) {
        // The transport's own sentence would read as a refusal; whether the
        // service acted is not known.
        sentence = connectionInterrupted;
    } catch (const AuthFailure& auth) {
        sentence = auth.error();
    } catch (const FormatError& format) {
        sentence = QString::fromStdString(format.what());
    } catch (...) {
        sentence = connectionInterrupted;
    }
    // Some readers fail without a sentence; the line is never left blank.
    return sentence.trimmed().isEmpty() ? fallback : sentence;
}

void TerminalPageState::returnToAccounts() const
{
    if (_inputs.returnToAccounts) {
        _inputs.returnToAccounts();
    }
}

void TerminalPageState::openBots() const
{
    if (_inputs.openBots) {
        _inputs.openBots();
    }
}

// Runs at construction and again from restart(). It adopts the current _bookGeneration instead of
// raising it, so whoever wants an earlier boot() dropped must raise the counter before calling. A
// failed seed costs only the chart: its sentence goes to _chartError and the book is loaded all
// the same.
QCoro::Task<void> TerminalPageState::boot()
{
    const quint64 generation = _bookGeneration;
    const QPointer<TerminalPageState> self(this);
    std::exception_ptr failure;
    try {
        QCoro::Task<TerminalSeed> reading = _api->seed(_inputs.session, _inputs.catalog, _inputs.account);
        TerminalSeed seed = co_await std::move(reading);
        // The object may have been destroyed during the wait, so the guarded pointer is tested
        // before sameBook() touches a member. The checks after the other waits keep this order for
        // the same reason.
        if (!self || !sameBook(generation)) {
            co_return;
        }
        // The seed is kept only with its settings: a chart is never asked for
        // with a half-merged set of the member's settings.
        Json quenzar = mergedSettings(seed.chart(), seed.preferences(), "quenzar");
        Json tolvern = mergedSettings(seed.chart(), seed.preferences(), "tolvern");
        Json strategy = mergedSettings(seed.chart(), seed.preferences(), "strategy");
        _seed = std::move(seed);
        _quenzar = std::move(quenzar);
        _tolvern = std::move(tolvern);
        _strategy = std::move(strategy);
        Q_EMIT changed();
        startChart();
    } catch (...) {
        // The failure is carried out of the handler because C++ does not allow co_await inside a
        // catch block, and the book still has to be awaited below.
        failure = std::current_exception();
    }
    if (!self || !sameBook(generation)) {
        co_return;
    }
    if (failure) {
        _chartError = message(failure, FailureLine::chart);
        Q_EMIT changed();
    }
    QCoro::Task<void> loading = loadBook();
    co_await std::move(loading);
}

Json TerminalPageState::chartBody() const
{
    Json body = Json::object();
    body["instrument"] = models::jsonText(_market);
    body["timeframe"] = models::jsonText(_timeframe);
    body["theme"] = "light";
    // An indicator is asked for only when it is both added and shown; added but hidden sends
    // false. Its settings are sent either way.
    body["quenzarEnabled"] = _quenzarShown && _quenzarAdded;
    body["tolvernEnabled"] = _tolvernShown && _tolvernAdded;
    body["quenzar"] = _quenzar;
    body["tolvern"] = _tolvern;
    body["strategy"] = _strategy;
    return body;
}

// Does nothing while another chart load runs, while the page is inactive or before the seed has
// arrived. _frame is replaced only on success, so a failed reload leaves the last chart in place
// beside the error.
QCoro::Task<void> TerminalPageState::loadChart()
{
    if (_ended || !_active || _chartLoading || !_seed) {
        co_return;
    }
    const quint64 generation = ++_chartGeneration;
    _chartLoading = true;
    _chartError.reset();
    Q_EMIT changed();
    const QPointer<TerminalPageState> self(this);
    std::exception_ptr failure;
    try {
        QCoro::Task<ChartFrame> reading = _api->chart(_inputs.session, _inputs.catalog, _inputs.account, chartBody());
        ChartFrame frame = co_await std::move(reading);
        if (self && sameChart(generation)) {
            _frame = std::move(frame);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // A stale load leaves _chartLoading alone. changeMarket(), restart() and lifecycleChanged()
    // clear the flag when they raise the generation, and by now it may belong to a newer load,
    // which clearing it here would open to an overlapping one.
    if (!self || !sameChart(generation)) {
        co_return;
    }
    if (failure) {
        _chartError = message(failure, FailureLine::chart);
    }
    _chartLoading = false;
    // Stopping and arming again gives the next reload a full interval from now, also when this
    // load was started by hand and not by the timer.
    _chartTimer->stop();
    if (_active) {
        armChart(chartReloadMs);
    }
    Q_EMIT changed();
}

// Reads the account state, then the recovered request, then the pending flag, and stores none of
// them until all three have arrived. A failure or a change of generation part-way therefore leaves
// the earlier book whole instead of mixing two rounds.
QCoro::Task<void> TerminalPageState::loadBook()
{
    if (_ended || !_active || _bookLoading) {
        co_return;
    }
    const quint64 generation = ++_bookGeneration;
    _bookLoading = true;
    Q_EMIT changed();
    const QPointer<TerminalPageState> self(this);
    std::exception_ptr failure;
    try {
        std::optional<QString> symbol;
        if (_terminalState) {
            symbol = _terminalState->symbol();
        }
        QCoro::Task<TerminalState> reading
            = _api->state(_inputs.session, _inputs.catalog, _inputs.account, _market, symbol);
        TerminalState fresh = co_await std::move(reading);
        if (!self || !sameBook(generation)) {
            co_return;
        }
        QCoro::Task<std::optional<TradeIntent>> recovering = _api->recover(_inputs.session, fresh);
        std::optional<TradeIntent> recovered = co_await std::move(recovering);
        if (!self || !sameBook(generation)) {
            co_return;
        }
        QCoro::Task<bool> checking = _api->hasPending(_inputs.session, _inputs.account);
        const bool pending = co_await std::move(checking);
        if (!self || !sameBook(generation)) {
            co_return;
        }

        // On the first load of XAU_USD, with the stop field still at its initial text, the
        // distance is set to ten price units expressed in points: a point of 0.01 gives 1000, one
        // of 0.001 gives 10000. A point of 0 divides to infinity and is rejected by isfinite(),
        // and the 1e15 limit keeps the cast to qint64 in range. An entry the member has changed is
        // left alone.
        if (!_terminalState && _stopDistance == initialStopDistance && _market == u"XAU_USD") {
            const Json& point = account_api::member(fresh.symbolTerms(), "point");
            if (point.is_number()) {
                const double distance = std::round(10.0 / point.get<double>());
                if (std::isfinite(distance) && std::abs(distance) < 1e15) {
                    _stopDistance = QString::number(static_cast<qint64>(distance));
                }
            }
        }
        _terminalState = fresh;
        _pending = pending;
        // A final result stays on the ticket until something replaces it
        // there; the journal's copy of a new request does not.
        if (recovered && (!_intent || !_intent->terminal())) {
            _intent = std::move(recovered);
        }
        _bookError.reset();
        _refused = false;
        // Later polls keep the open stream. stopStreams() clears _subscription, so the first
        // successful load after it opens a new one for the fresh state.
        if (!_subscription) {
            listen(fresh);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !sameBook(generation)) {
        co_return;
    }
    if (failure) {
        _bookError = message(failure, FailureLine::book);
        bool refused = false;
        // The exception is thrown once more just to read its status: a 403 sets _refused, which
        // makes schedule() use the interval for refused accounts. Other failures clear the flag.
        try {
            std::rethrow_exception(failure);
        } catch (const AuthFailure& auth) {
            refused = auth.status() == 403;
        } catch (...) {
        }
        _refused = refused;
    }
    _bookLoading = false;
    schedule();
    Q_EMIT changed();
}

// Opens the quote stream for one account state. The handlers capture the new live generation
// together with the state's own generation and symbol, so signals from an earlier subscription, or
// frames about another generation or symbol, can be told apart in event().
void TerminalPageState::listen(const TerminalState& state)
{
    const quint64 liveGeneration = ++_liveGeneration;
    _subscription.reset();
    trading::QuoteStream stream = _api->watch(_inputs.session, state);
    _subscription = stream.listen();
    const QString generation = state.generation();
    const QString symbol = state.symbol();
    connect(_subscription.get(), &trading::QuoteSubscription::frameReceived, this,
            [this, liveGeneration, generation, symbol](const Json& frame) {
                // Nothing may leave a slot as an exception: a failure here
                // is a dropped event.
                try {
                    event(frame, liveGeneration, generation, symbol);
                } catch (...) {
                }
            });
    // Only the connected mark changes here. A refresh timer that is already running keeps its
    // interval; the disconnected one applies from the next schedule().
    connect(_subscription.get(), &trading::QuoteSubscription::ended, this, [this, liveGeneration] {
        if (!_ended && liveGeneration == _liveGeneration && _connected) {
            _connected = false;
            Q_EMIT changed();
        }
    });
}

// Sorts a stream frame by its type and ignores whatever does not have the expected shape. Quotes
// update the page directly, stream frames set the connected mark, and execution frames are used
// merely as a hint to reload the book.
void TerminalPageState::event(const Json& frame, quint64 liveGeneration, const QString& generation,
                              const QString& symbol)
{
    if (_ended || !_active || liveGeneration != _liveGeneration || !frame.is_object()) {
        return;
    }
    const Json& type = account_api::member(frame, "type");
    if (textEquals(type, QStringLiteral("quote"))) {
        if (!textEquals(account_api::member(frame, "generation"), generation)) {
            return;
        }
        const Json& market = account_api::member(frame, "market");
        if (!market.is_object()) {
            return;
        }
        const Json& quote = account_api::member(market, "quote");
        if (!quote.is_object()) {
            return;
        }
        if (textEquals(account_api::member(quote, "symbol"), symbol) && account_api::member(quote, "time").is_string()) {
            _liveQuote = quote;
            _connected = true;
            Q_EMIT changed();
        }
    } else if (textEquals(type, QStringLiteral("stream"))) {
        // Only a JSON true counts as connected; a missing field, the text "true" or the number 1
        // does not.
        const bool connected = account_api::member(frame, "connected") == Json(true);
        if (connected != _connected) {
            _connected = connected;
            Q_EMIT changed();
        }
    } else if (textEquals(type, QStringLiteral("execution"))) {
        if (!textEquals(account_api::member(frame, "generation"), generation)) {
            return;
        }
        const Json& execution = account_api::member(frame, "execution");
        if (!execution.is_object()) {
            return;
        }
        const Json& history = account_api::member(execution, "history");
        if (!history.is_array() || history.size() > 400) {
            return;
        }
        // The entries are checked in a pass of their own, so one malformed entry discards the
        // whole event even if an earlier entry matches the held request.
        for (const Json& entry : history) {
            if (!entry.is_object()) {
                return;
            }
        }
        if (!_intent) {
            return;
        }
        // The id is copied because startBook() begins loading at once and _intent can be replaced
        // by that load. The history itself is not applied: a match starts a book load, whose
        // recover() step brings the request up to date, and the return keeps it to one load per
        // frame.
        const QString id = _intent->id();
        for (const Json& entry : history) {
            if (textEquals(account_api::member(entry, "id"), id)) {
                startBook();
                return;
            }
        }
    }
}

// Picks the pace of the next book poll, the first matching case winning. A request that is neither
// final nor open for review is followed at followRequestMs; otherwise a refused account outranks
// the stream, so _refused with _connected still gives refusedRefreshMs. Nothing is armed while the
// page is ended or inactive.
void TerminalPageState::schedule()
{
    _refreshTimer->stop();
    if (_ended || !_active) {
        return;
    }
    if (_intent && !_intent->terminal() && !_intent->reviewed(clock())) {
        armRefresh(followRequestMs);
        return;
    }
    armRefresh(_refused ? refusedRefreshMs : _connected ? connectedRefreshMs : disconnectedRefreshMs);
}

void TerminalPageState::stopStreams()
{
    // Raised before cancel(), so that a signal the old subscription still sends fails the
    // generation test in its handler.
    ++_liveGeneration;
    if (_subscription) {
        _subscription->cancel();
        _subscription.reset();
    }
    _api->closeView();
    _connected = false;
    // Both polling timers stop here and do not restart by themselves. A caller that wants the page
    // to go on must start the loads again, as changeMarket(), boot() and the resume path do.
    _refreshTimer->stop();
    _chartTimer->stop();
}

void TerminalPageState::armRefresh(qint64 ms)
{
    _refreshInterval = ms;
    _refreshTimer->start(ms);
}

void TerminalPageState::armChart(qint64 ms)
{
    _chartInterval = ms;
    _chartTimer->start(ms);
}

// Gives the interval the timer was armed with, not the time left: armed with 5000 and asked two
// seconds later, it still answers 5000. No value means that no refresh is armed.
std::optional<qint64> TerminalPageState::refreshDelay() const
{
    return _refreshTimer->isActive() ? std::optional<qint64>(_refreshInterval) : std::nullopt;
}

std::optional<qint64> TerminalPageState::chartDelay() const
{
    return _chartTimer->isActive() ? std::optional<qint64>(_chartInterval) : std::nullopt;
}

// The task is discarded on purpose: a QCoro coroutine runs on after its Task object is gone, and
// loadChart() catches the failures of its own request, so nobody has to await it. startBook()
// relies on the same.
void TerminalPageState::startChart()
{
    (void)loadChart();
}

void TerminalPageState::startBook()
{
    (void)loadBook();
}

// Refused while an order is being worked on, may be pending or has no final result, so the held
// request cannot lose the market it belongs to. On a change, the market's data and the request are
// dropped while the ticket entries, the timeframe and the seed stay.
QCoro::Task<void> TerminalPageState::changeMarket(QString market)
{
    if (_ended || _busy || _pending || (_intent && !_intent->terminal()) || market == _market) {
        // The selector shows the current market again.
        Q_EMIT changed();
        co_return;
    }
    ++_bookGeneration;
    ++_chartGeneration;
    stopStreams();
    _market = std::move(market);
    // With no state held, loadBook() passes no symbol, so the old market's symbol is not sent
    // along with the new market.
    _terminalState.reset();
    _frame.reset();
    _liveQuote = Json::object();
    _crosshair.reset();
    _scrollOffset = 0;
    // Both flags may belong to loads made stale above. Left set, they would make startChart() and
    // loadBook() return at once and the new market would stay empty.
    _bookLoading = false;
    _chartLoading = false;
    _intent.reset();
    Q_EMIT changed();
    startChart();
    QCoro::Task<void> loading = loadBook();
    co_await std::move(loading);
}

// Touches the chart alone; the book, the stream and the request go on. A change during a chart
// load is ignored, because loadChart() would refuse to start and the running load was asked for
// with the old timeframe. Crosshair and scroll offset are cleared because they refer to the bars
// just dropped.
QCoro::Task<void> TerminalPageState::changeFrame(QString timeframe)
{
    if (_ended || _chartLoading || timeframe == _timeframe) {
        co_return;
    }
    _timeframe = std::move(timeframe);
    _frame.reset();
    _crosshair.reset();
    _scrollOffset = 0;
    Q_EMIT changed();
    QCoro::Task<void> loading = loadChart();
    co_await std::move(loading);
}

void TerminalPageState::setInputs(TerminalPageInputs inputs)
{
    // Compared before the move empties the argument. With the same session and account id, only
    // the stored inputs change, such as the catalog and the callbacks, and nothing is reloaded.
    const bool same = inputs.session == _inputs.session && inputs.account.id() == _inputs.account.id();
    _inputs = std::move(inputs);
    if (same || _ended) {
        return;
    }
    restart();
}

// Starts over for another session or account. The generations must be raised before boot(), which
// takes the current one as its own, and the loading flags cleared so that its loads are not turned
// away. Clearing _seed keeps loadChart() from asking with the former account's settings. The
// chosen market, the timeframe and the ticket entries are kept.
void TerminalPageState::restart()
{
    ++_bookGeneration;
    ++_chartGeneration;
    stopStreams();
    _terminalState.reset();
    _frame.reset();
    _intent.reset();
    _pending = false;
    _seed.reset();
    _bookError.reset();
    _chartError.reset();
    _refused = false;
    _bookLoading = false;
    _chartLoading = false;
    Q_EMIT changed();
    (void)boot();
}

// Any state other than resumed counts as being away. Leaving drops the running loads, clears their
// flags and closes the stream; coming back starts both loads afresh, and the book load reopens the
// stream.
void TerminalPageState::lifecycleChanged(platform::AppLifecycle::State state)
{
    if (_ended) {
        return;
    }
    const bool resumed = state == platform::AppLifecycle::State::resumed;
    _active = resumed;
    if (resumed) {
        startBook();
        startChart();
        Q_EMIT changed();
        return;
    }
    ++_bookGeneration;
    ++_chartGeneration;
    _bookLoading = false;
    _chartLoading = false;
    stopStreams();
    Q_EMIT changed();
}

// The streamed quote wins over the one in the loaded state; an empty object means there is
// neither. The result is a reference, so use it at once: the next quote frame overwrites the
// object behind it.
const Json& TerminalPageState::quoteInUse() const
{
    static const Json none = Json::object();
    if (!_liveQuote.empty()) {
        return _liveQuote;
    }
    if (_terminalState) {
        try {
            return _terminalState->quote();
        } catch (...) {
        }
    }
    return none;
}

// Builds the order from the raw ticket texts. They are read in the order lots, stop distance, take
// profit, allowance, and the first unreadable one throws, so a ticket with several bad fields
// names them one at a time.
Json TerminalPageState::orderInput(const QString& side, const TerminalState& state) const
{
    TradeDraft draft;
    draft.side = side;
    draft.lots = ticketDecimal(_lots, ticket_label::lots);
    draft.stopPoints = ticketDecimal(_stopDistance, ticket_label::stopDistance);
    draft.rr = ticketDecimal(_takeProfitMultiple, ticket_label::takeProfit);
    // Read as 64 bits and clamped before narrowing: 5000000000 becomes 2147483647, where a plain
    // cast would give 705032704, a number that no longer shows how far off the entry was.
    const qint64 slippage = ticketWhole(_executionAllowance, ticket_label::allowance);
    // Out of int's range is out of the draft's range as well.
    draft.slippage = int(std::clamp<qint64>(slippage, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    draft.commission = 0;
    return draft.input(state);
}

Json TerminalPageState::closeInput(const Json& position, const TerminalState& state) const
{
    // One to twenty digits without a leading zero, which has room for the largest unsigned 64-bit
    // value, 18446744073709551615. "0", "007", "-5" and the empty text of an unusable identifier
    // fail, so a close is not built for a position that cannot be named exactly.
    static const QRegularExpression identity(QRegularExpression::anchoredPattern(QStringLiteral("[1-9][0-9]{0,19}")));
    if (!identity.match(identifierText(account_api::member(position, "identifier"))).hasMatch()) {
        throw FormatError(refreshPositionIdentity);
    }
    const qint64 slippage = ticketWhole(_executionAllowance, ticket_label::allowance);
    // The order's own bound on the allowance holds for a close as well.
    if (slippage < 0 || slippage > 1000) {
        throw FormatError(QStringLiteral("Incomplete broker values."));
    }
    Json held = Json::object();
    // Only these seven fields of the position are passed on, unchanged; whatever else the book
    // entry carries stays out of the request.
    for (const char* key : {"ticket", "identifier", "symbol", "side", "volume", "stopLoss", "takeProfit"}) {
        held[key] = account_api::member(position, key);
    }
    Json input = Json::object();
    input["action"] = "close";
    input["symbol"] = models::jsonText(state.symbol());
    input["position"] = std::move(held);
    input["stop"] = 0;
    input["target"] = 0;
    input["slippage"] = slippage;
    return input;
}

// With a position it prepares a close and ignores the side; without one it prepares an order from
// the ticket. It returns silently when an order is already in hand or no state is loaded.
QCoro::Task<void> TerminalPageState::prepare(QString side, std::optional<Json> position)
{
    if (_ended || !_terminalState || _busy || _pending) {
        co_return;
    }
    _busy = true;
    _bookError.reset();
    Q_EMIT changed();
    const QPointer<TerminalPageState> self(this);
    // Copies, because a book load or setInputs() can replace the members while the request is
    // under way, and the request has to keep the account and state it was started with.
    const TerminalState state = *_terminalState;
    const TerminalPageInputs inputs = _inputs;
    try {
        // The values are checked here, before anything is asked of the service.
        Json input = position ? closeInput(*position, state) : orderInput(side, state);
        QCoro::Task<TradeIntent> preparing = _api->prepare(inputs.session, inputs.catalog, state, std::move(input));
        TradeIntent prepared = co_await std::move(preparing);
        if (self && mounted()) {
            _intent = std::move(prepared);
        }
    } catch (...) {
        if (self && mounted()) {
            _bookError = message(std::current_exception(), FailureLine::book);
        }
    }
    if (!self || !mounted()) {
        co_return;
    }
    Q_EMIT changed();
    QCoro::Task<void> fencing = refreshFence();
    co_await std::move(fencing);
    if (!self || !mounted()) {
        co_return;
    }
    // Released only after refreshFence() has settled _pending. Released earlier, it would let a
    // second order through on the old value of the flag. The fence is read after a failed
    // preparation as well.
    _busy = false;
    schedule();
    Q_EMIT changed();
}

// Drops the held request once the service has accepted the dismissal. If the call fails, the
// request and _pending stay as they were and the sentence goes to the book line.
QCoro::Task<void> TerminalPageState::dismiss()
{
    if (_ended || !_terminalState || !_intent || _busy) {
        co_return;
    }
    _busy = true;
    Q_EMIT changed();
    const QPointer<TerminalPageState> self(this);
    const TerminalPageInputs inputs = _inputs;
    try {
        QCoro::Task<void> dismissing = _api->dismiss(inputs.session, inputs.catalog, *_terminalState, *_intent);
        co_await std::move(dismissing);
        if (self && mounted()) {
            _intent.reset();
            _pending = false;
        }
    } catch (...) {
        if (self && mounted()) {
            _bookError = message(std::current_exception(), FailureLine::book);
        }
    }
    if (!self || !mounted()) {
        co_return;
    }
    // A cancel is final for the page: no fence, no new schedule.
    _busy = false;
    Q_EMIT changed();
}

// Asks again whether an order is pending, for prepare() and confirm(), which keep _busy set
// meanwhile. If the question itself fails, its sentence replaces an error already on the book
// line.
QCoro::Task<void> TerminalPageState::refreshFence()
{
    const QPointer<TerminalPageState> self(this);
    bool pending = true;
    bool failed = false;
    try {
        QCoro::Task<bool> checking = _api->hasPending(_inputs.session, _inputs.account);
        pending = co_await std::move(checking);
    } catch (...) {
        failed = true;
    }
    if (!self || !mounted()) {
        co_return;
    }
    // Unknown counts as pending: no further order until the page knows.
    _pending = failed || pending;
    if (failed) {
        _bookError = pendingUnchecked;
    }
    Q_EMIT changed();
}

// The answer depends on the clock, so it can turn false with no change of state; review() asks
// again for that reason. _pending is not part of it, since the review concerns the request already
// held.
bool TerminalPageState::canReview() const
{
    return mounted() && _active && !_busy && _terminalState && _intent && _intent->reviewed(clock());
}

// Returns null when no review is possible, so the caller must test the result. The review gets its
// own copies of the request, state and session, but refers to this object's lifecycle and timer
// factory, which must outlive it.
std::unique_ptr<TerminalReview> TerminalPageState::review(QObject* parent)
{
    if (!canReview()) {
        return nullptr;
    }
    return std::make_unique<TerminalReview>(*_intent, *_terminalState, _inputs.session, *_lifecycle, *_timers,
                                            clock(), parent);
}

QCoro::Task<void> TerminalPageState::confirm(QPointer<TerminalReview> review)
{
    if (!review || !review->open() || review->submitting() || !review->accepted()) {
        co_return;
    }
    // The session is compared so that a review left open across a change of session cannot send
    // its request under the new one.
    if (!mounted() || !_active || !(_inputs.session == review->session())) {
        co_return;
    }
    // The request may have run out between the tick of the box and this call, so the clock is
    // consulted once more right before sending.
    if (!review->intent().reviewed(clock())) {
        co_return;
    }
    // Set before the first wait: a second confirm() for the same review then stops at the
    // submitting() check above.
    review->setSubmitting(true);
    _busy = true;
    Q_EMIT changed();
    const QPointer<TerminalPageState> self(this);
    // What was reviewed is what is confirmed, whatever loaded meanwhile.
    const TradeIntent intent = review->intent();
    const TerminalState state = review->state();
    const AuthSession session = review->session();
    const AccountCatalog catalog = _inputs.catalog;
    try {
        QCoro::Task<TradeIntent> confirming = _api->confirm(session, catalog, state, intent, true);
        TradeIntent sent = co_await std::move(confirming);
        if (self && mounted()) {
            _intent = std::move(sent);
        }
        // The review can be closed or destroyed during the wait, independently of the page, so the
        // two are tested separately before each use.
        if (review && review->open()) {
            review->requestClose();
        }
    } catch (...) {
        const QString sentence = message(std::current_exception(), FailureLine::book);
        if (review && review->open()) {
            review->fail(sentence);
        }
        if (self && mounted()) {
            _bookError = sentence;
        }
    }
    if (self && mounted()) {
        Q_EMIT changed();
        QCoro::Task<void> fencing = refreshFence();
        co_await std::move(fencing);
        if (self && mounted()) {
            _busy = false;
            schedule();
            Q_EMIT changed();
        }
    }
    // The review stays marked as submitting until the fence has been read, which keeps a repeat
    // confirmation out while the pending state is being settled.
    if (review && review->open()) {
        review->setSubmitting(false);
    }
}

TerminalReview::TerminalReview(TradeIntent intent, TerminalState state, AuthSession session,
                               platform::AppLifecycle& lifecycle, platform::TimerFactory& timers,
                               const VelkClock& clock, QObject* parent)
    : QObject(parent), _intent(std::move(intent)), _state(std::move(state)), _session(std::move(session)),
      _clock(&clock), _ticker(timers.createTimer())
{
    connect(_ticker.get(), &platform::Timer::timeout, this, [this] { Q_EMIT changed(); });
    _ticker->start(TerminalPageState::tickMs);
    // The repeating ticker moves the countdown; this one-shot timer reports the expiry at its own
    // moment instead of at the next tick. It is not started for a request that has already run
    // out.
    _expiry = timers.createTimer();
    _expiry->setSingleShot(true);
    connect(_expiry.get(), &platform::Timer::timeout, this, [this] { Q_EMIT changed(); });
    if (remainingMs() > 0) {
        _expiry->start(remainingMs());
    }
    _lifecycleConnection = connect(&lifecycle, &platform::AppLifecycle::stateChanged, this,
                                   [this](platform::AppLifecycle::State state) {
                                       _active = state == platform::AppLifecycle::State::resumed;
                                       // Back in front, the member ticks the box again.
                                       if (!_active) {
                                           _accepted = false;
                                       }
                                       Q_EMIT changed();
                                   });
}

TerminalReview::~TerminalReview()
{
    finish();
}

// A request whose expiry cannot be read counts as expired, in line with remainingMs(), which then
// gives 0.
bool TerminalReview::expired() const
{
    try {
        return _intent.expired(*_clock);
    } catch (...) {
        return true;
    }
}

qint64 TerminalReview::remainingMs() const
{
    try {
        // Never negative: an expiry at 10000 leaves 2500 at time 7500 and 0 at time 12000.
        return std::max<qint64>(0, _intent.expiresAt() - _clock->nowMillis());
    } catch (...) {
        return 0;
    }
}

// Ticking the box needs acceptable(), while clearing it works for as long as the review is open. A
// refused or repeated value emits nothing.
void TerminalReview::setAccepted(bool accepted)
{
    if (!_open || (accepted && !acceptable()) || accepted == _accepted) {
        return;
    }
    _accepted = accepted;
    Q_EMIT changed();
}

void TerminalReview::setSubmitting(bool submitting)
{
    _submitting = submitting;
    Q_EMIT changed();
}

// Clearing the tick means the member must accept again before confirm() will take another attempt.
// _submitting is left to confirm(), which clears it at the end.
void TerminalReview::fail(const QString& sentence)
{
    _error = sentence;
    _accepted = false;
    Q_EMIT changed();
}

// Only asks for the close. The review counts as open until finish() runs, so confirm() may still
// update it after this call.
void TerminalReview::requestClose()
{
    Q_EMIT closeRequested();
}

// Also called by the destructor, hence the early return the second time. Once _open is false,
// confirm() no longer writes to the review when its answer arrives.
void TerminalReview::finish()
{
    if (!_open) {
        return;
    }
    _open = false;
    _ticker->stop();
    _expiry->stop();
    disconnect(_lifecycleConnection);
}

void TerminalPageState::tick()
{
    // Only what depends on the time needs a rebuild: blockers, countdowns.
    if (!_ended && _active && (_intent || _terminalState)) {
        Q_EMIT changed();
    }
}

// The text is kept as typed, even half-finished or invalid, and is read as a number only in
// orderInput(). An equal text emits nothing, as in the other field setters.
void TerminalPageState::setLots(const QString& text)
{
    if (text != _lots) {
        _lots = text;
        Q_EMIT changed();
    }
}

void TerminalPageState::setStopDistance(const QString& text)
{
    if (text != _stopDistance) {
        _stopDistance = text;
        Q_EMIT changed();
    }
}

void TerminalPageState::setTakeProfitMultiple(const QString& text)
{
    if (text != _takeProfitMultiple) {
        _takeProfitMultiple = text;
        Q_EMIT changed();
    }
}

void TerminalPageState::setExecutionAllowance(const QString& text)
{
    if (text != _executionAllowance) {
        _executionAllowance = text;
        Q_EMIT changed();
    }
}

void TerminalPageState::setTabIndex(int index)
{
    if (index != _tabIndex) {
        _tabIndex = index;
        Q_EMIT changed();
    }
}

void TerminalPageState::setBusy(bool busy)
{
    _busy = busy;
    Q_EMIT changed();
}

void TerminalPageState::setPending(bool pending)
{
    _pending = pending;
    Q_EMIT changed();
}

// Stores and announces the request without calling schedule(), so a running refresh timer keeps
// its pace until the next load or order step sets it anew.
void TerminalPageState::setIntent(std::optional<TradeIntent> intent)
{
    _intent = std::move(intent);
    Q_EMIT changed();
}

void TerminalPageState::setBookError(std::optional<QString> error)
{
    _bookError = std::move(error);
    Q_EMIT changed();
}

// True selects quenzar, false tolvern, here and in the two setters below. None of them requests a
// chart; chartBody() picks the new values up at the next loadChart().
void TerminalPageState::setIndicatorShown(bool quenzar, bool shown)
{
    (quenzar ? _quenzarShown : _tolvernShown) = shown;
    Q_EMIT changed();
}

void TerminalPageState::setIndicatorAdded(bool quenzar, bool added)
{
    (quenzar ? _quenzarAdded : _tolvernAdded) = added;
    Q_EMIT changed();
}

void TerminalPageState::setIndicatorSettings(bool quenzar, Json settings)
{
    (quenzar ? _quenzar : _tolvern) = std::move(settings);
    Q_EMIT changed();
}

// The three values are stored together under one signal, so a listener does not see a new zoom
// with an old offset. They are taken as given, without limits.
void TerminalPageState::setView(double visibleBars, double scrollOffset, double pinchBase)
{
    _visibleBars = visibleBars;
    _scrollOffset = scrollOffset;
    _pinchBase = pinchBase;
    Q_EMIT changed();
}

void TerminalPageState::setCrosshair(std::optional<QPointF> point)
{
    _crosshair = point;
    Q_EMIT changed();
}

} // namespace velk::app

#include "moc_terminal_page_state.cpp"
