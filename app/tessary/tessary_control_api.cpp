/*
 * Carries out the account-changing Tessary operations as coroutines over the transport: collecting
 * evidence, selecting while paused, starting from a review, and pausing. Evidence runs from the
 * settings load and the bots and trading reads through controls() into one snapshot, whose
 * blockers decide whether prepareStart, confirmStart and selectPaused go on. A Start has a fixed
 * order: prepareStart opens the review, confirmStart spends it, reads the evidence again and
 * writes the journal record, and only then does sendStart post. That record links separate calls:
 * while it stays, resolveStart reports the Start as pending. The two pauses consult neither
 * blockers nor journal.
 */
#include "app/tessary/tessary_control_api.h"

#include "app/accounts/readiness.h"

#include <optional>

namespace velk::app {

using namespace account_api;

namespace {

// The quote wait's own test: a quote time under 15 s old (up to 5 s ahead) on
// the corrected clock, and a complete book. Anything else waits once more.
bool controlQuoteFresh(const Json& trading, const VelkClock& clock)
{
    // Only a JSON true counts as ready; the number 1 or the text "true" does not.
    if (!trading.is_object() || member(trading, "bookReady") != Json(true)) {
        return false;
    }
    const Json& quote = member(trading, "quote");
    if (!quote.is_object() || !member(quote, "time").is_string()) {
        return false;
    }
    const QString text = models::qText(member(quote, "time").get<std::string>());
    // The length is checked before the date parse, so an oversized text is never parsed; 50
    // characters still pass.
    if (text.size() > 50) {
        return false;
    }
    const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid()) {
        return false;
    }
    // With a quote stamped 12:00:00.000, a clock at 12:00:14.999 gives 14,999 and passes, and
    // 12:00:15.000 fails. A stamp exactly five seconds ahead gives -5,000 and passes.
    const qint64 age = clock.nowMillis() - time.toMSecsSinceEpoch();
    return age >= -5'000 && age < 15'000;
}

// Fills in only method, path and credential. Callers add the account query and the body
// themselves, since /api/bots is read without either.
TransportRequest controlRequest(const AuthSession& session, const QString& method, const QString& path)
{
    TransportRequest request;
    request.method = method;
    request.path = path;
    request.credential = session.credential();
    return request;
}

// Step 2 of a pause from an account: the status of exactly this account, read
// within the last 30 s of the corrected clock. Gives the status revision.
qint64 controlPauseStatus(const Json& reply, const VelkAccount& account, const VelkClock& clock)
{
    object(reply);
    exactAccount(reply, account);
    const qint64 revision = tessary_api::revisionValue(member(reply, "revision"));
    // pauseAccount decides from enabled whether to post at all, so a value that is not a boolean
    // must fail here instead of passing for "already paused".
    if (!member(reply, "enabled").is_boolean() || !member(reply, "pending").is_boolean()) {
        throw FormatError(QString());
    }
    // An old reply gets a sentence asking for a refresh, unlike a malformed one. pauseAccount runs
    // this on the pause reply too, so the confirmation must meet the same time window as the first
    // read.
    if (!tessary_controls::recent(member(reply, "serverTime"), 30'000, clock)) {
        throw AuthFailure(tessaryPauseStatusStale);
    }
    return revision;
}

// Used by both pauses. The revision must come from the status the caller last read, not from an
// earlier snapshot that has since been refreshed.
Json controlPauseBody(const VelkAccount& account, qint64 revision)
{
    Json body = Json::object();
    body["action"] = "pause";
    body["login"] = models::jsonText(account.login());
    body["server"] = models::jsonText(account.server());
    body["revision"] = revision;
    return body;
}

} // namespace

// A plain function, not a coroutine: the reference parameters are read before the task is
// returned, so a configuration of the wrong shape throws at the call and not at the await.
QCoro::Task<VelkResponse> VelkTessaryControlApi::tradingRead(const AuthSession& session, const VelkAccount& account,
                                                             const TessarySettings& settings) const
{
    const Json& configuration = object(settings.configuration());
    TransportRequest request = controlRequest(session, QStringLiteral("GET"), QStringLiteral("/api/trading"));
    request.query.insert(QStringLiteral("accountId"), account.id());
    request.query.insert(QStringLiteral("instrument"),
                         textValue(member(object(member(configuration, "preferences")), "instrument"), 40));
    // The saved symbol is requested because TessaryControlState::parse later refuses a quote whose
    // symbol differs from the configuration's.
    request.query.insert(QStringLiteral("symbol"), textValue(member(configuration, "symbol"), 40));
    return transport().request(std::move(request));
}

// Leans towards "still pending": false is returned only when there is no record, or when the
// status settles it and the clear has completed. An exception from the journal passes to the
// caller.
QCoro::Task<bool> VelkTessaryControlApi::resolveStart(AuthSession session, TessarySettingsSnapshot settings) const
{
    const QString memberId = session.identity().id;
    const QString accountId = settings->account().id();
    auto pendingTask = _activationJournal->pending(memberId, accountId);
    const std::optional<Json> entry = co_await std::move(pendingTask);
    if (!entry) {
        co_return false;
    }
    const TessaryReadiness readiness = TessaryReadiness::parse(settings->status(), clock());
    // A status that is not current proves nothing about the Start, so the record is kept.
    if (!readiness.current) {
        co_return true;
    }
    // The Start took effect, or a newer change was confirmed with entries
    // paused and so superseded it.
    bool resolved = readiness.enabled;
    if (!resolved) {
        const qint64 revision = tessary_api::revisionValue(member(settings->status(), "revision"));
        const std::optional<qint64> recorded = wholeNumber(member(*entry, "revision"));
        // The record holds the revision from before the Start. With 7 recorded, a paused status at
        // 7 may simply predate the Start and stays pending, while a paused status at 8 settles it.
        // A record without a whole revision cannot be settled this way.
        resolved = recorded && revision > *recorded && readiness.paused;
    }
    if (!resolved) {
        co_return true;
    }
    auto clearTask = _activationJournal->clear(memberId, accountId);
    co_await std::move(clearTask);
    co_return false;
}

QCoro::Task<TessaryControlSnapshot> VelkTessaryControlApi::controls(AuthSession session, AccountCatalog catalog,
                                                                    VelkAccount account) const
{
    checkOwner(session, catalog, account);
    auto loadTask = load(session, catalog, account);
    const TessarySettingsSnapshot settings = co_await std::move(loadTask);
    // Checked before the reads leave, because tradingRead takes instrument and symbol from this
    // configuration.
    if (settings->configuration().is_null()) {
        throw AuthFailure(tessaryNeedsPausedSettings);
    }
    object(member(settings->configuration(), "preferences"));

    // Both reads leave before either is awaited.
    auto botsTask = transport().request(controlRequest(session, QStringLiteral("GET"), QStringLiteral("/api/bots")));
    auto tradingTask = tradingRead(session, account, *settings);
    const VelkResponse bots = co_await std::move(botsTask);
    VelkResponse trading = co_await std::move(tradingTask);

    // At most three rereads, each after 800 ms, so a slow quote adds 2.4 s of waiting plus the
    // reads. After that the last reply goes on to parse, which refuses an old quote itself; an
    // incomplete book still yields a snapshot, and the blockers turn it down.
    for (int reread = 0; reread < 3 && !controlQuoteFresh(trading.data, clock()); ++reread) {
        auto waitTask = platform::delay(*_timers, 800);
        co_await std::move(waitTask);
        // The session or account may have changed during the delay, so ownership is checked before
        // another request goes out.
        checkOwner(session, catalog, account);
        auto againTask = tradingRead(session, account, *settings);
        trading = co_await std::move(againTask);
    }
    checkOwner(session, catalog, account);

    // This may clear the journal record, so controls() is more than a read. It judges by the
    // status loaded at the top, before the quote wait.
    auto resolveTask = resolveStart(session, settings);
    const bool pendingStart = co_await std::move(resolveTask);

    // Evidence failures keep their own sentence. Shape errors raised by parse carry an empty text,
    // so they are given the general waiting sentence instead.
    try {
        TessaryControlSnapshot state =
            TessaryControlState::parse(settings, bots.data, trading.data, pendingStart, clock());
        co_return state;
    } catch (const ControlEvidenceFailure& failure) {
        throw AuthFailure(QString::fromStdString(failure.what()));
    } catch (const FormatError&) {
        throw AuthFailure(tessaryEvidenceWaiting);
    } catch (const nlohmann::json::exception&) {
        throw AuthFailure(tessaryEvidenceWaiting);
    }
}

QCoro::Task<Json> VelkTessaryControlApi::brokerSymbols(AuthSession session, AccountCatalog catalog,
                                                       VelkAccount account, QString instrument) const
{
    checkOwner(session, catalog, account);
    TransportRequest request =
        controlRequest(session, QStringLiteral("GET"), QStringLiteral("/api/broker-symbols"));
    request.query.insert(QStringLiteral("accountId"), account.id());
    request.query.insert(QStringLiteral("instrument"), instrument);
    auto readTask = transport().request(std::move(request));
    const VelkResponse reply = co_await std::move(readTask);
    checkOwner(session, catalog, account);
    // Seven hours: the broker's symbol list changes rarely, but a list from an
    // older connection may name symbols the broker no longer offers.
    if (member(reply.data, "stale") != Json(false)
        || !tessary_controls::recent(member(reply.data, "checkedAt"), 25'200'000, clock())) {
        // Any value of stale other than an explicit false ends here, as does a checkedAt that is
        // missing or too old.
        throw AuthFailure(tessaryBrokerSymbolsStale);
    }
    // Both calls are made for their checks alone. Their results are dropped and the reply is
    // returned as it came.
    objects(member(reply.data, "candidates"), 100);
    objects(member(reply.data, "symbols"), 5'000);
    co_return reply.data;
}

QCoro::Task<TessaryStartReviewHandle> VelkTessaryControlApi::prepareStart(AuthSession session, AccountCatalog catalog,
                                                                          VelkAccount account) const
{
    auto controlsTask = controls(session, catalog, account);
    const TessaryControlSnapshot state = co_await std::move(controlsTask);
    // The blocker's sentence becomes the failure text, and no review handle exists for an account
    // that cannot start.
    if (const std::optional<QString> blocker = state->startBlocker(clock())) {
        throw AuthFailure(*blocker);
    }
    // The review's time starts here, after the reads, so a slow quote wait does not use it up. The
    // state kept in it is the baseline confirmStart compares against.
    co_return std::make_shared<TessaryStartReview>(state, clock().device());
}

QCoro::Task<TessarySettingsSnapshot> VelkTessaryControlApi::confirmStart(AuthSession session, AccountCatalog catalog,
                                                                         TessaryStartReviewHandle review) const
{
    const platform::Clock& device = clock().device();
    const TessaryControlSnapshot reviewed = review->state();
    checkOwner(session, catalog, reviewed->settings()->account());
    // Spent before the first await: a second confirmation of the same handle fails even while the
    // first is still reading. Any later failure therefore needs a new review, whereas an owner
    // failure on the line before leaves this one unspent.
    if (!review->consume(device)) {
        throw AuthFailure(tessaryStartReviewSpent);
    }

    auto controlsTask = controls(session, catalog, reviewed->settings()->account());
    const TessaryControlSnapshot current = co_await std::move(controlsTask);
    const auto generation = [](const TessaryControlState& state) {
        return textValue(member(state.suite(), "generation"));
    };
    const auto statusRevision = [](const TessaryControlState& state) {
        return tessary_api::revisionValue(member(state.settings()->status(), "revision"));
    };
    // Equality is exact, so a balance moving from 1,000.00 to 1,000.01 stops the Start. Time is
    // tested again because the reads take a while: confirmed at 118 s with reads lasting 3 s, the
    // review is at 121 s and refused.
    const bool same = review->inTime(device) && !current->startBlocker(clock())
                      && current->engineId() == reviewed->engineId() && generation(*current) == generation(*reviewed)
                      && statusRevision(*current) == statusRevision(*reviewed)
                      && current->settings()->strategyRevision() == reviewed->settings()->strategyRevision()
                      && current->balance() == reviewed->balance()
                      && models::encodeJson(current->settings()->configuration())
                             == models::encodeJson(reviewed->settings()->configuration());
    if (!same) {
        throw AuthFailure(tessaryStartReviewChanged);
    }

    const VelkAccount account = current->settings()->account();
    checkOwner(session, catalog, account);
    const QString memberId = session.identity().id;
    bool recorded = false;
    try {
        // Written before the send, so that a lost reply or a closed app still leaves a trace for
        // resolveStart. The revision stored is the one read before the Start, which is what its
        // "newer than recorded" test needs.
        auto recordTask = _activationJournal->record(memberId, account.id(), Json(statusRevision(*current)),
                                                     models::jsonText(generation(*current)));
        co_await std::move(recordTask);
        recorded = true;
    } catch (...) {
    }
    if (!recorded) {
        throw AuthFailure(tessaryStartNotRecorded);
    }

    // Saving the record was awaited, so both the time limit and the session may have lapsed since
    // the comparison above.
    if (!review->inTime(device) || !sessionCurrent(session)) {
        // Nothing left the device: the record must not block later Starts.
        try {
            auto clearTask = _activationJournal->clear(memberId, account.id());
            co_await std::move(clearTask);
        } catch (...) {
        }
        throw AuthFailure(tessaryStartExpired);
    }

    // From the send on the outcome may be unknown: whatever fails, the record
    // stays and nothing is sent again.
    bool confirmed = false;
    TessarySettingsSnapshot result;
    // A failure of the status read after the POST also ends as an unknown result, even if the
    // Start itself was accepted. The record left behind lets a later status read settle it.
    try {
        auto sendTask = sendStart(session, catalog, review, current);
        result = co_await std::move(sendTask);
        confirmed = true;
    } catch (...) {
    }
    // The separate code lets callers tell an unknown outcome from the failures that say no Start
    // was sent.
    if (!confirmed) {
        throw AuthFailure(tessaryStartUnknown, tessaryStartUnknownCode);
    }
    co_return result;
}

QCoro::Task<TessarySettingsSnapshot> VelkTessaryControlApi::sendStart(AuthSession session, AccountCatalog catalog,
                                                                      TessaryStartReviewHandle review,
                                                                      TessaryControlSnapshot current) const
{
    const VelkAccount account = current->settings()->account();
    checkOwner(session, catalog, account);
    if (!review->inTime(clock().device())) {
        throw AuthFailure(tessaryStartExpired);
    }
    TransportRequest request = controlRequest(session, QStringLiteral("POST"), QStringLiteral("/api/tessary"));
    request.query.insert(QStringLiteral("accountId"), account.id());
    Json body = Json::object();
    body["action"] = "start";
    body["login"] = models::jsonText(account.login());
    body["server"] = models::jsonText(account.server());
    // Read from the same snapshot as the journal record, so the revision sent and the revision
    // recorded are equal.
    body["revision"] = tessary_api::revisionValue(member(current->settings()->status(), "revision"));
    body["confirm"] = true;
    const Json& advanced = member(current->liveRules(), "advancedRules");
    // The version is added only when advanced rules are switched on with a JSON true; otherwise
    // the key is absent from the body.
    if (advanced.is_object() && member(advanced, "enabled") == Json(true)) {
        body["advancedRulesVersion"] = 1;
    }
    request.body = std::move(body);
    auto sendTask = transport().request(std::move(request));
    // The reply's content is not used. The result comes from the status read that follows, which
    // may also clear the journal record; a returned snapshot does not by itself mean that entries
    // are enabled.
    co_await std::move(sendTask);
    auto refreshTask = refreshStatus(session, catalog, current->settings());
    TessarySettingsSnapshot refreshed = co_await std::move(refreshTask);
    co_return refreshed;
}

QCoro::Task<TessarySettingsSnapshot> VelkTessaryControlApi::refreshStatus(AuthSession session, AccountCatalog catalog,
                                                                          TessarySettingsSnapshot settings) const
{
    const VelkAccount account = settings->account();
    checkOwner(session, catalog, account);
    TransportRequest request = controlRequest(session, QStringLiteral("GET"), QStringLiteral("/api/tessary"));
    request.query.insert(QStringLiteral("accountId"), account.id());
    auto readTask = transport().request(std::move(request));
    const VelkResponse reply = co_await std::move(readTask);
    checkOwner(session, catalog, account);
    // Only the status is read again, so the preferences are carried over from the snapshot passed
    // in.
    TessarySettingsSnapshot refreshed = TessarySettings::parse(account, reply.data, settings->preferences(), clock());
    // Run for its effect on the journal. The pending flag is dropped, so a caller that needs it
    // has to go through controls().
    auto resolveTask = resolveStart(session, refreshed);
    co_await std::move(resolveTask);
    co_return refreshed;
}

QCoro::Task<TessaryControlSnapshot> VelkTessaryControlApi::selectPaused(AuthSession session, AccountCatalog catalog,
                                                                        TessaryControlSnapshot reviewed) const
{
    // Tests the snapshot the member looked at before any request is made; the same blocker runs
    // again below on evidence read now.
    if (reviewed->selectionBlocker(clock())) {
        throw AuthFailure(tessarySelectionNotReviewed);
    }
    const VelkAccount account = reviewed->settings()->account();
    auto controlsTask = controls(session, catalog, account);
    const TessaryControlSnapshot current = co_await std::move(controlsTask);
    const auto generation = [](const TessaryControlState& state) {
        return textValue(member(state.suite(), "generation"));
    };
    // The new evidence must permit the selection and also describe the same engine, connector
    // generation and draft revision as the reviewed one. A draft saved in between, say revision 4
    // to 5, asks for another review.
    if (current->selectionBlocker(clock()) || current->engineId() != reviewed->engineId()
        || generation(*current) != generation(*reviewed) || current->profileRevision() != reviewed->profileRevision()) {
        throw AuthFailure(tessarySelectionChanged);
    }
    if (tessary_api::revisionValue(member(current->settings()->status(), "revision"))
        != tessary_api::revisionValue(member(reviewed->settings()->status(), "revision"))) {
        throw AuthFailure(tessarySelectionChanged);
    }

    TransportRequest request = controlRequest(session, QStringLiteral("POST"), QStringLiteral("/api/bots/suite"));
    Json body = Json::object();
    body["id"] = models::jsonText(current->engineId());
    body["action"] = "select";
    body["product"] = "tessary";
    body["profileId"] = models::jsonText(current->engineId());
    // selectionMatches() later looks for this same engine id and draft revision in the applied
    // command.
    body["revision"] = current->profileRevision();
    body["requestId"] = models::jsonText(requestId());
    body["confirm"] = true;
    // Rests on selectionBlocker having just found no positions and no pending orders in the new
    // read.
    body["flatConfirmed"] = true;
    request.body = std::move(body);
    auto selectTask = transport().request(std::move(request));
    co_await std::move(selectTask);

    // The selection has already been sent, so a failure in this read does not mean it was refused.
    // The snapshot is returned without testing selected(), which is left to the caller.
    auto afterTask = controls(session, catalog, account);
    TessaryControlSnapshot after = co_await std::move(afterTask);
    co_return after;
}

QCoro::Task<TessarySettingsSnapshot> VelkTessaryControlApi::pauseEntries(AuthSession session, AccountCatalog catalog,
                                                                         TessarySettingsSnapshot settings) const
{
    const VelkAccount account = settings->account();
    checkOwner(session, catalog, account);
    // Refreshing an aged snapshot gives the pause a recent revision. It must happen before the
    // body is built below, which reads the revision from settings.
    if (!settings->fresh(clock().device())) {
        auto refreshTask = refreshStatus(session, catalog, settings);
        settings = co_await std::move(refreshTask);
    }
    TransportRequest request = controlRequest(session, QStringLiteral("POST"), QStringLiteral("/api/tessary"));
    request.query.insert(QStringLiteral("accountId"), account.id());
    request.body = controlPauseBody(account, tessary_api::revisionValue(member(settings->status(), "revision")));
    auto pauseTask = transport().request(std::move(request));
    const VelkResponse reply = co_await std::move(pauseTask);
    checkOwner(session, catalog, account);
    co_return TessarySettings::parse(account, reply.data, settings->preferences(), clock());
}

QCoro::Task<Json> VelkTessaryControlApi::pauseAccount(AuthSession session, AccountCatalog catalog,
                                                      VelkAccount account) const
{
    checkOwner(session, catalog, account);
    TransportRequest read = controlRequest(session, QStringLiteral("GET"), QStringLiteral("/api/tessary"));
    read.query.insert(QStringLiteral("accountId"), account.id());
    auto readTask = transport().request(std::move(read));
    const VelkResponse status = co_await std::move(readTask);
    checkOwner(session, catalog, account);
    const qint64 revision = controlPauseStatus(status.data, account, clock());
    // controlPauseStatus has proved that enabled is a boolean, so this means exactly false.
    // Entries are already off and no POST is sent.
    if (member(status.data, "enabled") != Json(true)) {
        co_return status.data;
    }

    TransportRequest pause = controlRequest(session, QStringLiteral("POST"), QStringLiteral("/api/tessary"));
    pause.query.insert(QStringLiteral("accountId"), account.id());
    pause.body = controlPauseBody(account, revision);
    auto pauseTask = transport().request(std::move(pause));
    const VelkResponse paused = co_await std::move(pauseTask);
    checkOwner(session, catalog, account);
    // Only a higher revision confirms the pause: after a read at 12, a reply at 12 fails and one
    // at 13 passes.
    if (controlPauseStatus(paused.data, account, clock()) <= revision) {
        throw AuthFailure(tessaryPauseNotConfirmed);
    }
    co_return paused.data;
}

} // namespace velk::app
