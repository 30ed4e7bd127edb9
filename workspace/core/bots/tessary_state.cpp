/*
 * Decides which of two copies of the bot's state to keep, whether a pause has really taken hold,
 * and which words describe the state to the member. An incoming push is laid over a copy of the
 * current object by applyTessaryPush and then handed to mergeTessaryProgress, so pushes and fresh
 * replies obey the same ranking of signal tests. The functions share no mutable state: they work
 * on the JSON passed in, and the pause check also reads the clock. Values of an unexpected JSON
 * type lead to a fallback answer.
 */
#include "workspace/core/bots/tessary_state.h"

#include "workspace/core/models/models.h"
#include "workspace/core/platform/clock.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

namespace velk::workspace {

namespace {

// a < b for two JSON integers of either kind (the decoder makes non-negative
// integers unsigned and negative ones signed).
bool tessaryLowerInteger(const Json& a, const Json& b)
{
    // Both arguments must already be integers, as the merge checks before it calls. An unsigned
    // value counts as non-negative by its kind alone, because a signed read would turn one above
    // the int64 range negative.
    const bool aNegative = a.is_number_unsigned() ? false : a.get<std::int64_t>() < 0;
    const bool bNegative = b.is_number_unsigned() ? false : b.get<std::int64_t>() < 0;
    // Differing signs settle the order at once: a = -1 and b = 3 give true, a = 3 and b = -1 give
    // false.
    if (aNegative != bNegative) {
        return aNegative;
    }
    if (aNegative) {
        return a.get<std::int64_t>() < b.get<std::int64_t>();
    }
    // Both values are non-negative here, so the unsigned read is exact even when one of them is
    // stored as signed.
    return a.get<std::uint64_t>() < b.get<std::uint64_t>();
}

// The integer value of a JSON integer of either kind, clamped into qint64.
std::optional<qint64> tessaryInteger(const Json& value)
{
    // is_number_integer() is true for the unsigned kind as well, so this kind has to be handled
    // first; the signed read below would wrap large values.
    if (value.is_number_unsigned()) {
        const std::uint64_t unsignedValue = value.get<std::uint64_t>();
        // The bound is compared in unsigned arithmetic: 2^63 and above become 2^63 - 1 instead of
        // turning negative.
        return qint64(std::min<std::uint64_t>(unsignedValue, std::uint64_t(std::numeric_limits<qint64>::max())));
    }
    if (value.is_number_integer()) {
        return qint64(value.get<std::int64_t>());
    }
    // A real number gives no value even when it is whole, so 3.0 is not taken as revision 3.
    return std::nullopt;
}

// True just for a JSON false. Null, 0 or a missing field does not count, so a payload that leaves
// a flag out cannot confirm a pause.
bool tessaryIsFalse(const Json& value)
{
    return value.is_boolean() && !value.get<bool>();
}

} // namespace

// The numbers matter only in comparison with each other. The -1 of an unrecognised state puts it
// below the recognised ones, so a cached "checking" test is kept against it.
int tessaryTestRank(const Json& state)
{
    if (!state.is_string()) {
        return -1;
    }
    const std::string& name = state.get_ref<const std::string&>();
    if (name == "checking") {
        return 0;
    }
    if (name == "preview") {
        return 1;
    }
    if (name == "submitted") {
        return 2;
    }
    if (name == "expired" || name == "unknown") {
        return 3;
    }
    if (name == "filled" || name == "rejected") {
        return 4;
    }
    return -1;
}

// Works in three steps: revision order, then identity of terminal and revision, then test rank. On
// the same terminal, cached revision 7 against fresh 6 keeps the cached object whole, 7 against 8
// takes the fresh one whole, and only 7 against 7 goes on to compare the tests.
Json mergeTessaryProgress(const Json& cached, const Json& fresh)
{
    using models::field;
    using models::sameJson;
    const bool sameTerminal = sameJson(field(cached, "login"), field(fresh, "login"))
                              && sameJson(field(cached, "server"), field(fresh, "server"));
    const Json& cachedRevision = field(cached, "revision");
    const Json& freshRevision = field(fresh, "revision");
    // The type checks must come before tessaryLowerInteger, which reads both values as integers
    // without testing them. Revisions of another type skip the ordering and are only compared for
    // equality below.
    if (sameTerminal && cachedRevision.is_number_integer() && freshRevision.is_number_integer()
        && tessaryLowerInteger(freshRevision, cachedRevision)) {
        return cached;
    }
    if (!sameTerminal || !sameJson(cachedRevision, freshRevision)) {
        return fresh;
    }
    const Json& cachedTest = field(cached, "test");
    const Json& freshTest = field(fresh, "test");
    // Terminal and revision match from here on. Without a cached test, or with a different id,
    // there is no progress worth protecting.
    if (!cachedTest.is_object() || cachedTest.empty() || !sameJson(field(cachedTest, "id"), field(freshTest, "id"))) {
        return fresh;
    }
    const Json& cachedState = field(cachedTest, "state");
    const int cachedRank = tessaryTestRank(cachedState);
    // An ended test also wins at equal rank: cached "filled" against fresh "rejected" is 4 against
    // 4, and the cached result stays.
    const bool ended = cachedState == "filled" || cachedState == "rejected";
    // Equal ranks take the fresh object, so new details of a test come through while its state
    // stands still.
    if (!ended && cachedRank <= tessaryTestRank(field(freshTest, "state"))) {
        return fresh;
    }
    // Only the test is carried over; the flags, the status and the rest still move on to the fresh
    // values.
    Json merged = fresh;
    merged["test"] = cachedTest;
    return merged;
}

// Each check can only refuse, so a payload with missing or mistyped fields counts as not paused
// yet.
bool tessaryPauseConfirmed(const Json& payload, qint64 minRevision, const platform::Clock& clock)
{
    using models::field;
    const std::optional<qint64> revision = tessaryInteger(field(payload, "revision"));
    // A pause saved as revision 12 is not confirmed by a payload of revision 11, even if that one
    // also reads as paused.
    if (!revision || *revision < minRevision) {
        return false;
    }
    if (!tessaryIsFalse(field(payload, "enabled")) || !tessaryIsFalse(field(payload, "pending"))) {
        return false;
    }
    // The payload carries the wanted mode and its status what the Bot reported. Equal revisions
    // tie the report to these very settings; a report about earlier ones proves nothing.
    const Json& status = field(payload, "status");
    if (!models::sameJson(field(status, "revision"), field(payload, "revision"))
        || !tessaryIsFalse(field(status, "entriesEnabled"))) {
        return false;
    }
    const std::optional<double> lastSeen = models::number(payload, "lastSeen");
    if (!lastSeen) {
        return false;
    }
    // A positive age lies in the past. With the clock at 100000, a lastSeen of 60000 gives 40000
    // and passes, 55000 gives 45000 and fails, and 105000 gives -5000 and just passes.
    const double age = double(clock.nowMillis()) - *lastSeen;
    return age >= -5'000 && age < 45'000;
}

// The first matching condition wins, so the order of the checks is the priority: a payload that is
// both blocked and pending reads "NEEDS ATTENTION".
QString tessaryEntryLabel(const Json& payload)
{
    using models::field;
    using models::isTrue;
    if (!payload.is_object() || payload.empty()) {
        return QStringLiteral("CHECKING");
    }
    if (isTrue(payload, "blocked")) {
        return QStringLiteral("NEEDS ATTENTION");
    }
    if (isTrue(payload, "pending")) {
        return QStringLiteral("CONFIRMING");
    }
    const Json& configuration = field(payload, "configuration");
    if (!configuration.is_object() || configuration.empty()) {
        return QStringLiteral("SET UP");
    }
    if (!isTrue(payload, "ready")) {
        return QStringLiteral("CONNECTING");
    }
    const Json& status = field(payload, "status");
    // The switch position is shown only once the Bot's status repeats it for the same revision.
    // Until then the label stays at confirming, even if the pending flag is already off.
    if (!models::sameJson(field(status, "revision"), field(payload, "revision"))
        || !models::sameJson(field(status, "entriesEnabled"), field(payload, "enabled"))) {
        return QStringLiteral("CONFIRMING");
    }
    return isTrue(payload, "enabled") ? QStringLiteral("AUTO ON") : QStringLiteral("PAUSED");
}

// Only "review-symbol" can take its sentence from the payload; the other states use the fixed
// table, and an unknown state gives an empty string.
QString tessaryConnectionHelp(const Json& payload)
{
    const Json& state = models::field(payload, "connectionState");
    if (!state.is_string()) {
        return {};
    }
    const std::string& name = state.get_ref<const std::string&>();
    if (name == "review-symbol") {
        const Json& issue = models::field(payload, "configurationIssue");
        if (issue.is_string() && !issue.get_ref<const std::string&>().empty()) {
            return models::qText(issue.get_ref<const std::string&>());
        }
        return QStringLiteral("Review the exact broker symbol and save the paused snapshot.");
    }
    static const std::pair<const char*, const char*> help[] = {
        {"needs-review", "Review the unresolved broker result in MT5 before continuing. Do not resend the trade."},
        {"install-engine", "Install Velk Trade Engine paused for this account, then save the setup."},
        {"save-setup", "Save a paused snapshot with this account’s risk and daily limit first."},
        {"save-current-connection",
         "This account’s connection changed. Save the paused setup again for the current connection."},
        {"update-engine",
         "Update this account’s Trade Engine in MT5 Connection, then return to confirm its saved settings."},
        {"reconnect",
         "The Bot has stopped confirming its status. Open MT5 Connection to restore this account’s connection."},
        {"confirming", "The Bot has not confirmed its saved revision and entry mode yet."},
        {"release-checks",
         "The saved settings are confirmed. Final account release checks are pending; live Start remains unavailable."},
    };
    for (const auto& [key, text] : help) {
        if (name == key) {
            // The texts contain typographic apostrophes, so they have to be read as UTF-8; a
            // Latin-1 reading would garble them.
            return QString::fromUtf8(text);
        }
    }
    return {};
}

// Codes match exactly, including case. A non-string and a code without a row both fall through to
// the general sentence, so the result is never empty.
QString tessaryStatusText(const Json& code)
{
    static const std::pair<const char*, const char*> sentences[] = {
        {"RULE_EXIT_CLOSED", "Strategy exit filled. Waiting for the next setup."},
        {"RULE_EXIT_REQUIRES_REVIEW", "The exit result is uncertain or partial. Further sends stay locked; review it in MT5."},
        {"STRATEGY_BINDING_CHANGED", "This position belongs to another saved strategy version. No close was sent."},
        {"PAUSED", "New entries are paused."},
        {"WAITING_SETUP", "Watching completed candles for the next qualifying setup."},
        {"WAITING_AUTHORITY", "Waiting for the Bot connection to recover."},
        {"POSITION_OPEN", "Position open. The Bot is following its saved exit plan."},
        {"PARTIAL_CLOSED", "Partial target filled. The remaining position stays managed."},
        {"EA_UPDATE_REQUIRED", "This account needs the Tessary Bot update."},
        {"ACCOUNT_NOT_FLAT", "Waiting until the account has no open positions or pending orders."},
        {"WAITING_BROKER_QUOTE", "Waiting for a fresh broker quote."},
        {"SPREAD_LIMIT", "Setup skipped while the spread exceeds your saved limit."},
        {"SIGNAL_PRICE_DRIFT", "The broker entry moved beyond your saved signal allowance."},
        {"INVALID_STRATEGY_STOP", "The strategy stop does not satisfy the broker’s current minimum distance."},
        {"RISK_BELOW_MINIMUM_LOT", "This setup is too small for the broker’s minimum lot or the selected partial closes."},
        {"DAILY_LOSS_LIMIT", "New entries are blocked by your daily loss allowance."},
        {"BROKER_CHECK_REJECTED", "The broker declined its preflight check. No order was sent."},
        {"BROKER_RESULT_REQUIRES_REVIEW", "A broker result needs review in MT5. Automatic retries are blocked."},
        {"CHECKPOINT_UNAVAILABLE", "The Bot stopped because its recovery record could not be saved."},
        {"POSITION_CHANGED", "The managed position changed. Review it in MT5 before restarting."},
        {"ENTRY_REQUIRES_REVIEW", "The entry result needs review in MT5. It will not be sent again."},
        {"PARTIAL_VOLUME_REQUIRES_REVIEW", "The filled volume needs review in MT5. It will not be resent."},
        {"RESTART_REQUIRES_START", "The Bot restarted. Review the account and choose Start again."},
        {"TRADING_PERMISSION_REQUIRED", "MT5 or the broker has not enabled trading for this Bot."},
        {"PAUSE_RISK_MANAGER_FIRST", "Turn off the separate Risk Manager before starting Tessary."},
        {"UNRESOLVED_BROKER_REQUEST", "Waiting for the previous broker result to be reconciled."},
        {"NOT_CONFIGURED", "Save this account’s strategy snapshot to begin."},
        {"MAINTENANCE_RESET", "Save a new paused strategy snapshot for this account after maintenance."},
    };
    if (code.is_string()) {
        const std::string& name = code.get_ref<const std::string&>();
        for (const auto& [key, text] : sentences) {
            if (name == key) {
                return QString::fromUtf8(text);
            }
        }
    }
    return QStringLiteral("Checking the account’s Bot status.");
}

// Changes at most status, pending and test, and does so on a copy. Revision, wanted mode and
// configuration stay as `current` has them.
Json applyTessaryPush(const Json& current, const Json& push)
{
    using models::field;
    if (!current.is_object() || current.empty() || !push.is_object() || push.empty()) {
        return current;
    }
    const Json& revision = field(current, "revision");
    const Json& pushStatus = field(push, "status");
    // A status for revision 8 is refused while `current` holds revision 9, since it describes
    // settings that were replaced.
    const bool accepted
        = pushStatus.is_object() && !pushStatus.empty() && models::sameJson(field(pushStatus, "revision"), revision);

    Json result = current;
    result["status"] = accepted ? pushStatus : models::object(current, "status");
    if (models::isText(field(current, "connectionState"), "review-symbol")) {
        result["pending"] = false;
    } else if (accepted) {
        // Pending lasts until the Bot's mode equals the wanted one: entriesEnabled false with
        // enabled true gives pending true.
        result["pending"] = !models::sameJson(field(pushStatus, "entriesEnabled"), field(current, "enabled"));
    }

    const Json& receipt = field(push, "testReceipt");
    // The receipt is judged apart from the status, so a push without an acceptable status can
    // still move the test on.
    if (receipt.is_object() && !receipt.empty() && models::sameJson(field(receipt, "revision"), revision)
        && models::sameJson(field(receipt, "id"), field(field(current, "test"), "id"))) {
        Json test = models::object(current, "test");
        const Json& state = field(receipt, "status");
        // "ready" is not a state that tessaryTestRank knows. Left untranslated it would rank -1,
        // and the merge would keep the older test instead.
        test["state"] = models::isText(state, "ready") ? Json("preview") : state;
        test["receipt"] = receipt;
        result["test"] = std::move(test);
    }
    // Login, server and revision are unchanged here, so the merge only weighs the tests: a receipt
    // with an earlier state loses, while the new status and pending flag stay.
    return mergeTessaryProgress(current, result);
}

} // namespace velk::workspace
