/*
 * Takes a manual order from review to confirmation, dismissal or recovery, with one journal record
 * per member and account to follow it by. The guarded entries, prepare and confirm, take the
 * program-wide busy flag and pass to review and submit, which load a fresh terminal state, test it
 * and end in journalled. There the record is written, the command sent, the reply parsed and the
 * record cleared once the request is terminal. The record's stage, "preview" and then "submit",
 * decides what may still be done with it. Dismissing and recovering do not take the flag, but look
 * at it right before they clear the record.
 */
#include "app/terminal/terminal_api.h"

#include "app/accounts/account_api.h"
#include "app/auth/auth_errors.h"
#include "app/tessary/control_request_id.h"
#include "app/terminal/command_channel.h"
#include "app/terminal/terminal_values.h"
#include "workspace/core/models/models.h"

#include <vector>

namespace velk::app {

namespace {

// One review or confirmation at a time in the whole program: the entry makes
// a terminal interface per signed-in build, and two of them must not both
// have a request under way.
bool terminalOrderBusy = false;

// The entries of the state's history that carry the request id `id`.
std::vector<const Json*> ordersWithId(const TerminalState& state, const QString& id)
{
    // The id is compared as a JSON value, so an entry whose id is a number or null does not match
    // and is passed over without a failure. Duplicates are kept, since callers must tell one copy
    // from two. The pointers lead into the state's history, so the state must outlive them.
    const Json wanted = models::jsonText(id);
    std::vector<const Json*> found;
    for (const Json& entry : terminal_api::mapList(account_api::member(state.trading(), "history"))) {
        if (account_api::member(entry, "id") == wanted) {
            found.push_back(&entry);
        }
    }
    return found;
}

// The head of a review or confirmation body: action, request id, login, server.
Json orderCommand(const char* action, const QString& id, const VelkAccount& account)
{
    Json body = Json::object();
    body["action"] = action;
    body["id"] = models::jsonText(id);
    body["login"] = models::jsonText(account.login());
    body["server"] = models::jsonText(account.server());
    return body;
}

// Gives a command channel's refusal the failure type that callers of prepare and confirm handle,
// keeping its message and status.
AuthFailure refusedCommand(const trading::CommandFailure& failure)
{
    return AuthFailure(failure.message(), QString(), failure.status());
}

// Exact comparison with JSON text: a value of another type counts as different instead of being
// converted.
bool recordIs(const Json& record, const char* key, const QString& expected)
{
    return account_api::member(record, key) == models::jsonText(expected);
}

} // namespace

// Holds the busy flag for the guarded part of an operation and gives it back
// on every way out, failures and abandoned coroutines included. Outside the
// anonymous namespace, since it lives in coroutine frames.
class TerminalOrderHold {
public:
    // The old value is not looked at, so the caller must test the flag first, with no wait between
    // the test and this line.
    TerminalOrderHold() { terminalOrderBusy = true; }
    // Clears the flag without counting holds. Two living at once would break the guard, as the
    // first to end would free it for both.
    ~TerminalOrderHold() { terminalOrderBusy = false; }
    TerminalOrderHold(const TerminalOrderHold&) = delete;
    TerminalOrderHold& operator=(const TerminalOrderHold&) = delete;
};

bool VelkTerminalApi::busy()
{
    return terminalOrderBusy;
}

// Clears the flag even while a hold is alive, so it belongs only where no review or confirmation
// is running.
void VelkTerminalApi::resetBusy()
{
    terminalOrderBusy = false;
}

// A record counts whatever its stage or engine generation, so an old review is as pending as a
// sent order.
QCoro::Task<bool> VelkTerminalApi::hasPending(AuthSession session, VelkAccount account) const
{
    QCoro::Task<std::optional<Json>> reading = _journal.read(session.identity().id, account.id());
    const std::optional<Json> record = co_await std::move(reading);
    co_return record.has_value();
}

// Sends one command body and returns the reply's data. The command hub goes first, but only when
// it serves the same engine generation as the state; with no hub, another generation or no task
// from the hub, the body goes out as a POST.
QCoro::Task<Json> VelkTerminalApi::send(AuthSession session, TerminalState state, Json body)
{
    std::optional<QCoro::Task<Json>> overChannel;
    if (_commandHub && _commandHub->generation() == state.generation()) {
        // The body is not moved here, because the POST below still needs it when the hub gives no
        // task.
        overChannel = _commandHub->send(body);
    }
    // Once the hub has given a task, its failure goes to the caller and the POST is not tried. The
    // command may already have left, and a second way out could send it twice.
    if (overChannel) {
        QCoro::Task<Json> commanding = std::move(*overChannel);
        Json reply = co_await std::move(commanding);
        co_return reply;
    }
    TransportRequest request = read(session, QStringLiteral("/api/trading"),
                                    {{QStringLiteral("accountId"), state.account().id()},
                                     {QStringLiteral("instrument"), state.instrument()},
                                     {QStringLiteral("symbol"), state.symbol()}});
    // The request is built by the same helper as a read, with account and market in the query, and
    // becomes a command through this method and the body.
    request.method = QStringLiteral("POST");
    request.body = std::move(body);
    QCoro::Task<VelkResponse> posting = _transport->request(std::move(request));
    VelkResponse reply = co_await std::move(posting);
    Json data = std::move(reply.data);
    co_return data;
}

// Turns the state's first blocking reason into a failure. A FormatError from a malformed state
// passes through; prepare turns it into an AuthFailure, while confirm lets it pass.
void VelkTerminalApi::allowed(const TerminalState& state) const
{
    const std::optional<QString> reason = state.blocker(_transport->clock());
    if (reason) {
        throw AuthFailure(*reason);
    }
}

QCoro::Task<TradeIntent> VelkTerminalApi::prepare(AuthSession session, AccountCatalog catalog, TerminalState state,
                                                  Json input)
{
    check(session, catalog, state.account());
    // Nothing waits between this test and the hold, so two calls on one thread cannot both get
    // past it.
    if (terminalOrderBusy) {
        throw AuthFailure(order_sentence::followCurrentRequest);
    }
    const TerminalOrderHold hold;
    try {
        QCoro::Task<TradeIntent> reviewing
            = review(std::move(session), std::move(catalog), std::move(state), std::move(input));
        TradeIntent reviewed = co_await std::move(reviewing);
        co_return reviewed;
    } catch (const trading::CommandFailure& failure) {
        throw refusedCommand(failure);
    } catch (const FormatError& error) {
        // A failed shape check may carry no sentence of its own; the member then gets the general
        // one instead of an empty message.
        const QString message = QString::fromStdString(error.what());
        throw AuthFailure(message.isEmpty() ? order_sentence::invalidReviewFollow : message);
    }
}

// From the given state only the account, market and engine generation are used. What the order is
// judged by comes from a state loaded here, so a screen left open for long cannot decide it.
QCoro::Task<TradeIntent> VelkTerminalApi::review(AuthSession session, AccountCatalog catalog, TerminalState given,
                                                 Json input)
{
    // Taken before the first wait, because the interface may be destroyed while the coroutine is
    // suspended. stillHere(life) has to come after a wait and before the next use of a member.
    const std::weak_ptr<const bool> life = _lifetime;
    const VelkAccount account = given.account();
    QCoro::Task<bool> looking = hasPending(session, account);
    const bool pending = co_await std::move(looking);
    stillHere(life);
    // The journal is addressed by member and account alone, so a second review would write over
    // the record of the first and lose track of it.
    if (pending) {
        throw AuthFailure(order_sentence::refreshBeforeReview);
    }
    QCoro::Task<TerminalState> loading = state(session, catalog, account, given.instrument(), given.symbol());
    const TerminalState fresh = co_await std::move(loading);
    stillHere(life);
    allowed(fresh);
    // A changed generation means that the caller was looking at another engine than the one that
    // would receive the order.
    if (fresh.generation() != given.generation()) {
        throw AuthFailure(order_sentence::engineChanged);
    }
    const Json& instrument = account_api::member(input, "instrument");
    const Json& action = account_api::member(input, "action");
    // The symbol must be given and match, while instrument and action may be left out. On a EURUSD
    // state, symbol "EURUSD" with action "close" passes; the same symbol with action "modify" is
    // refused, and so is input without a symbol.
    if (account_api::member(input, "symbol") != models::jsonText(fresh.symbol())
        || (terminal_api::present(instrument) && instrument != models::jsonText(fresh.instrument()))
        || (terminal_api::present(action) && !terminal_api::textIs(action, "close"))) {
        throw AuthFailure(order_sentence::reviewExactMarket);
    }

    // One id goes into both the record and the command. It later ties the journal to the reply and
    // to the entry in the service's history.
    const QString requestId = controlRequestId();
    Json record = Json::object();
    record["id"] = models::jsonText(requestId);
    record["generation"] = models::jsonText(fresh.generation());
    record["createdAt"] = _clock->nowMillis();
    record["stage"] = "preview";
    Json body = orderCommand("preview", requestId, account);
    // The instrument and action references above point into the input, so they must not be read
    // after this move.
    body["input"] = std::move(input);
    QCoro::Task<TradeIntent> commanding
        = journalled(std::move(session), std::move(catalog), fresh, std::move(record), std::move(body));
    TradeIntent reviewed = co_await std::move(commanding);
    co_return reviewed;
}

QCoro::Task<TradeIntent> VelkTerminalApi::confirm(AuthSession session, AccountCatalog catalog, TerminalState state,
                                                  TradeIntent intent, bool accepted)
{
    check(session, catalog, state.account());
    // The member's consent, the age of the review and its engine generation are tested before the
    // flag is taken, so a refusal here leaves the journal and the service untouched.
    if (terminalOrderBusy || !accepted || !intent.reviewed(_transport->clock())
        || intent.generation() != state.generation()) {
        throw AuthFailure(order_sentence::confirmFreshTerms);
    }
    const TerminalOrderHold hold;
    try {
        QCoro::Task<TradeIntent> submitting
            = submit(std::move(session), std::move(catalog), std::move(state), std::move(intent));
        TradeIntent submitted = co_await std::move(submitting);
        co_return submitted;
    } catch (const trading::CommandFailure& failure) {
        throw refusedCommand(failure);
    }
}

// Sends the confirmation only if the journal still holds this review and the service still holds
// the same terms. Both are read anew, because the intent handed in may be older than either.
QCoro::Task<TradeIntent> VelkTerminalApi::submit(AuthSession session, AccountCatalog catalog, TerminalState given,
                                                 TradeIntent intent)
{
    const VelkAccount account = given.account();
    const QString memberId = session.identity().id;
    const QString requestId = intent.id();
    const std::weak_ptr<const bool> life = _lifetime;
    QCoro::Task<std::optional<Json>> reading = _journal.read(memberId, account.id());
    const std::optional<Json> record = co_await std::move(reading);
    stillHere(life);
    // The stage must still be "preview". journalled writes "submit" before sending, so a second
    // confirmation of the same request stops here, also after a restart.
    if (!record || !recordIs(*record, "id", requestId) || !recordIs(*record, "generation", given.generation())
        || !terminal_api::textIs(account_api::member(*record, "stage"), "preview")) {
        throw AuthFailure(order_sentence::alreadyConfirmed);
    }

    QCoro::Task<TerminalState> loading = state(session, catalog, account, given.instrument(), given.symbol());
    const TerminalState fresh = co_await std::move(loading);
    stillHere(life);
    allowed(fresh);
    const std::vector<const Json*> copies = ordersWithId(fresh, requestId);
    // Exactly one copy may carry the id. With none there is nothing to confirm, and with two it is
    // open which one the service would act on.
    bool unchanged = copies.size() == 1 && fresh.generation() == intent.generation();
    if (unchanged) {
        // A copy that no longer reads as a request of this market is not the
        // reviewed one either.
        try {
            // The signature of the service's copy is compared with that of the reviewed intent, so
            // terms that changed after the member saw them are refused.
            unchanged = TradeIntent::parse(*copies.front(), fresh, requestId).signature() == intent.signature();
        } catch (const FormatError&) {
            unchanged = false;
        }
    }
    // The clock is asked a second time, since the reads above took time and the review may have
    // run out meanwhile.
    if (!unchanged || !intent.reviewed(_transport->clock())) {
        throw AuthFailure(order_sentence::reviewChanged);
    }

    // A copy with only the stage changed, so id, generation and creation time stay those of the
    // review.
    Json submitted = *record;
    submitted["stage"] = "submit";
    Json body = orderCommand("submit", requestId, account);
    // The body names the request and the consent but not the terms. The service acts on its own
    // copy, which is why that copy had to match above.
    body["confirm"] = true;
    QCoro::Task<TradeIntent> commanding
        = journalled(std::move(session), std::move(catalog), fresh, std::move(submitted), std::move(body));
    TradeIntent sent = co_await std::move(commanding);
    co_return sent;
}

QCoro::Task<TradeIntent> VelkTerminalApi::journalled(AuthSession session, AccountCatalog catalog, TerminalState fresh,
                                                     Json record, Json body)
{
    // The record is on disk before anything goes out, so no lost reply or
    // crash can make the program forget a request that may reach the broker.
    const VelkAccount account = fresh.account();
    const QString memberId = session.identity().id;
    // Read before the body is moved into send; the reply is parsed against this id.
    const QString requestId = account_api::textValue(account_api::member(body, "id"));
    const std::weak_ptr<const bool> life = _lifetime;
    QCoro::Task<void> journalling = _journal.write(memberId, account.id(), std::move(record));
    co_await std::move(journalling);
    stillHere(life);
    // The write was a wait, in which the member may have signed out or changed account, so both
    // are tested again before the command leaves.
    check(session, catalog, account);

    QCoro::Task<Json> sending = send(session, fresh, std::move(body));
    const Json reply = co_await std::move(sending);
    stillHere(life);
    // A reply that arrives after a change of session or account is not handed on. The record
    // stays, and recover can pick the request up from it.
    check(session, catalog, account);

    const Json& order = account_api::member(reply, "order");
    terminal_api::require(order.is_object());
    TradeIntent request = TradeIntent::parse(order, fresh, requestId);
    // Only a finished request gives up its record. Any other, such as a review awaiting
    // confirmation, keeps it, because submit, dismiss and recover start from it.
    if (request.terminal()) {
        stillHere(life);
        QCoro::Task<void> clearing = _journal.clear(memberId, account.id());
        co_await std::move(clearing);
    }
    co_return request;
}

// Drops a review that was not confirmed. It clears the local record only and sends no command to
// the service.
QCoro::Task<void> VelkTerminalApi::dismiss(AuthSession session, AccountCatalog catalog, TerminalState given,
                                           TradeIntent intent)
{
    const VelkAccount account = given.account();
    check(session, catalog, account);
    if (terminalOrderBusy) {
        throw AuthFailure(order_sentence::followCurrentRequest);
    }
    const QString memberId = session.identity().id;
    const QString requestId = intent.id();
    const std::weak_ptr<const bool> life = _lifetime;
    QCoro::Task<std::optional<Json>> reading = _journal.read(memberId, account.id());
    const std::optional<Json> record = co_await std::move(reading);
    stillHere(life);
    // Nothing is recorded, so there is nothing to drop and a repeated dismissal ends quietly.
    if (!record) {
        co_return;
    }
    if (!terminal_api::textIs(account_api::member(*record, "stage"), "preview") || !recordIs(*record, "id", requestId)
        || !recordIs(*record, "generation", given.generation())) {
        throw AuthFailure(order_sentence::sentCannotDismiss);
    }

    // The state is loaded but not put through allowed: a review can be dismissed even while new
    // orders are blocked.
    QCoro::Task<TerminalState> loading = state(session, catalog, account, given.instrument(), given.symbol());
    const TerminalState fresh = co_await std::move(loading);
    stillHere(life);
    const std::vector<const Json*> copies = ordersWithId(fresh, requestId);
    // The service must agree that the request is still a review. One copy with status "preview"
    // and phase "check" passes; a copy with status "submitted" has to be followed instead.
    if (copies.size() != 1 || !terminal_api::textIs(account_api::member(*copies.front(), "status"), "preview")
        || !terminal_api::textIs(account_api::member(*copies.front(), "phase"), "check")) {
        throw AuthFailure(order_sentence::followBrokerRequest);
    }

    // A confirmation may have started, or even ended, while the state was
    // loading: its "submit" record must not be cleared, so the record is read
    // again and, with no wait in between, the busy flag looked at before the
    // clearing is queued behind it.
    QCoro::Task<std::optional<Json>> rereading = _journal.read(memberId, account.id());
    const std::optional<Json> now = co_await std::move(rereading);
    stillHere(life);
    if (terminalOrderBusy) {
        throw AuthFailure(order_sentence::followCurrentRequest);
    }
    // The whole record is compared, so a newer review under another id is kept just as a "submit"
    // record is.
    if (!now || *now != *record) {
        throw AuthFailure(order_sentence::sentCannotDismiss);
    }
    QCoro::Task<void> clearing = _journal.clear(memberId, account.id());
    co_await std::move(clearing);
}

// Finds the journalled request in the given state's history, without loading a new state. An empty
// result means either no record or no copy of it in the history.
QCoro::Task<std::optional<TradeIntent>> VelkTerminalApi::recover(AuthSession session, TerminalState state)
{
    if (!_sessionCurrent || !_sessionCurrent(session)) {
        throw AuthFailure(signInAgain);
    }
    const QString memberId = session.identity().id;
    const QString accountId = state.account().id();
    const std::weak_ptr<const bool> life = _lifetime;
    QCoro::Task<std::optional<Json>> reading = _journal.read(memberId, accountId);
    const std::optional<Json> record = co_await std::move(reading);
    stillHere(life);
    if (!record) {
        co_return std::nullopt;
    }
    // The history belongs to the present engine, so a record from another generation cannot be
    // looked up in it. It is kept.
    if (!recordIs(*record, "generation", state.generation())) {
        throw AuthFailure(order_sentence::previousEngine);
    }
    const QString requestId = account_api::textValue(account_api::member(*record, "id"));
    const std::vector<const Json*> copies = ordersWithId(state, requestId);
    // The history does not say how this request ended, so the record is left in place.
    if (copies.empty()) {
        co_return std::nullopt;
    }
    // Two copies of one request id: the service's book cannot tell which is
    // the request, so the record stays and the member follows it.
    if (copies.size() > 1) {
        throw AuthFailure(followRequest);
    }
    TradeIntent found = TradeIntent::parse(*copies.front(), state, requestId);
    // Record and copy must both still be at "preview" and the time must have run out. With a
    // "submit" record the request is kept, even if the service's copy still reads "preview".
    const bool expiredReview = terminal_api::textIs(account_api::member(*record, "stage"), "preview")
        && found.status() == u"preview" && found.expired(_transport->clock());
    // A confirmation under way may have written its "submit" record since
    // the read above, with the clearing queued behind it: the record is left
    // for the next follow once nothing runs.
    if ((found.terminal() || expiredReview) && !terminalOrderBusy) {
        QCoro::Task<void> clearing = _journal.clear(memberId, accountId);
        co_await std::move(clearing);
    }
    std::optional<TradeIntent> result = std::move(found);
    co_return result;
}

} // namespace velk::app
