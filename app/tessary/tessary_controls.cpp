/*
 * Turns the bots and trading replies into one TessaryControlState and answers from it whether
 * Tessary may be selected or started. TessaryControlState::parse makes its checks in a fixed order
 * and stops at the first failure, so later steps lean on what earlier ones proved. The accessors
 * derive balance, risk, allowance and book state from the stored JSON, and startBlocker and
 * selectionBlocker combine them into the first reason to refuse, or nullopt. Service stamps are
 * judged on the corrected clock, the snapshot's own age on the device's elapsed reading.
 */
#include "app/tessary/tessary_controls.h"

#include "app/accounts/readiness.h"
#include "workspace/core/trading_quotes/trading_merge.h"

#include <QRegularExpression>

#include <cmath>

namespace velk::app {

using namespace account_api;

namespace tessary_controls {

bool recent(const Json& value, qint64 windowMs, const VelkClock& clock)
{
    // A real number is refused even when its value is whole, as is a time given as text.
    if (!value.is_number_integer()) {
        return false;
    }
    const std::optional<qint64> stamp = wholeNumber(value);
    if (!stamp) {
        return false;
    }
    // Compared without subtracting the stamp, which may be anywhere in the 64-bit range.
    const qint64 now = clock.nowMillis();
    // The lower bound is exclusive, the upper one inclusive. With now at 100,000 and a window of
    // 30,000, stamps from 70,001 to 105,000 pass and 70,000 fails.
    return *stamp <= now + 5'000 && *stamp > now - windowMs;
}

// Returns a copy. parse() passes in references to rows held in its own local vectors, which end
// with the call, so the snapshot needs JSON of its own.
Json immutable(const Json& value)
{
    return value;
}

} // namespace tessary_controls

using namespace tessary_controls;

namespace {

// Shared by several connector steps of parse, which therefore look alike to the member.
const QString evidenceWaitingForConnector =
    QStringLiteral("Waiting for the installed connector and its applied settings to be confirmed.");

// For evidence that can be read but does not allow going on; controls() passes the sentence to the
// member.
[[noreturn]] void evidenceFail(const QString& sentence)
{
    throw ControlEvidenceFailure(sentence);
}

// For a value of the wrong shape. The text is empty, so the caller has to supply the wording.
[[noreturn]] void evidenceShape()
{
    throw FormatError(QString());
}

// JSON types count: the number 1 is not equal to true, and null equals neither true nor false.
// Whether a check asks for true or for false thus decides how a null is treated.
bool evidenceIs(const Json& object, const char* key, const Json& expected)
{
    return member(object, key) == expected;
}

// A finite JSON number, integer or real.
std::optional<double> evidenceNumber(const Json& value)
{
    if (!value.is_number()) {
        return std::nullopt;
    }
    const double number = value.get<double>();
    if (!std::isfinite(number)) {
        return std::nullopt;
    }
    return number;
}

double evidenceRequiredNumber(const Json& value)
{
    const std::optional<double> number = evidenceNumber(value);
    // evidenceShape() does not return, so the dereference below is reached only with a value.
    if (!number) {
        evidenceShape();
    }
    return *number;
}

// The planned risk of one trade setup as the live rules state it.
const Json& evidencePlannedRisk(const Json& rules)
{
    // Every riskMode other than "percent" is read as an amount. riskAmount() makes the same choice
    // and must change together with this.
    return member(rules, evidenceIs(rules, "riskMode", Json("percent")) ? "riskPercent" : "riskAmount");
}

std::optional<qint64> evidenceQuoteMillis(const Json& quote)
{
    const QString text = textValue(member(quote, "time"), 50);
    const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    // An unreadable date is reported as no value instead of a failure, which leaves parse to
    // choose when to complain.
    if (!time.isValid()) {
        return std::nullopt;
    }
    return time.toMSecsSinceEpoch();
}

} // namespace

std::shared_ptr<const TessaryControlState> TessaryControlState::parse(TessarySettingsSnapshot settings,
                                                                      const Json& bots, const Json& trading,
                                                                      bool pendingStart, const VelkClock& clock)
{
    if (!settings) {
        evidenceShape();
    }
    object(bots);
    object(trading);
    const VelkAccount& account = settings->account();
    const Json accountId = models::jsonText(account.id());

    // 1. The bots read names this account exactly once.
    std::vector<Json> rows;
    for (const Json& row : objects(member(bots, "accounts"))) {
        if (member(row, "id") == accountId) {
            rows.push_back(row);
        }
    }
    // No row and a duplicated row both fail, since neither says which data belongs to the account.
    if (rows.size() != 1) {
        evidenceFail(QStringLiteral("Refresh the selected account in your Bot workspace before continuing."));
    }
    // 2.
    try {
        // A mismatch surfaces as FormatError, which controls() would show as the general waiting
        // sentence. Catching it here tells the member that the accounts differ.
        exactAccount(rows.front(), account);
        exactAccount(trading, account);
    } catch (const FormatError&) {
        evidenceFail(QStringLiteral(
            "The account book does not match this selected broker account. No selection or Start was sent."));
    }
    // 3.
    if (!recent(member(bots, "serverTime"), 30'000, clock) || !recent(member(trading, "serverTime"), 30'000, clock)) {
        // Each reply has to be recent by itself; a new trading reply does not make up for an old
        // bots reply.
        evidenceFail(QStringLiteral("The account response is no longer fresh. Refresh before continuing."));
    }
    // 4. One verified shared-engine installation.
    std::vector<Json> installations;
    for (const Json& row : objects(member(bots, "accountInstallations"))) {
        if (member(row, "accountId") == accountId) {
            installations.push_back(row);
        }
    }
    std::vector<Json> engines;
    for (const Json& row : objects(member(bots, "licenses"))) {
        if (member(row, "accountId") == accountId && evidenceIs(row, "botId", Json("velk-trade-engine"))) {
            engines.push_back(row);
        }
    }
    // The two botId fields differ in meaning: in a license row it names the engine product, in an
    // installation row it holds the id of that license row. The counts are tested first because
    // front() on an empty vector is undefined.
    if (installations.size() != 1 || engines.size() != 1
        || !evidenceIs(installations.front(), "phase", Json("ready"))
        || member(installations.front(), "botId") != member(engines.front(), "id")) {
        evidenceFail(QStringLiteral("This account needs one verified shared-engine installation before selecting a "
                                    "Bot."));
    }
    // Refers into the local vector, as do remote, draft and suite below, so none of them may
    // outlive this call.
    const Json& engine = engines.front();
    // 5.
    const Json& remote = member(engine, "remote");
    const Json& draft = member(engine, "draft");
    if (!remote.is_object() || !draft.is_object()) {
        evidenceFail(QStringLiteral(
            "The installed engine needs its saved connector settings confirmed before selecting a Bot."));
    }
    const Json& suite = object(member(remote, "suite"));
    // 6.
    static const QRegularExpression profilePattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[a-fA-F0-9-]{36}")));
    // The pattern must cover the whole id: 36 characters, each a hex digit or a hyphen, with no
    // rule on where the hyphens stand.
    if (!profilePattern.match(textValue(member(engine, "id"))).hasMatch()) {
        evidenceFail(evidenceWaitingForConnector);
    }
    const std::optional<qint64> draftRevision = wholeNumber(member(draft, "revision"));
    // A missing or negative revision is a shape error. Zero gets past this line and fails the
    // proof below, which gives the connector sentence instead.
    if (!draftRevision || *draftRevision < 0) {
        evidenceShape();
    }
    // 7. The connector proof, in order.
    const auto proof = [&]() {
        // In this lambda an unmet condition returns false and leads to the waiting sentence, while
        // a part that is not an object throws from object().
        if (*draftRevision <= 0) {
            return false;
        }
        if (!evidenceIs(object(member(engine, "manualEngine")), "ready", Json(true))) {
            return false;
        }
        // paired and connected must be an explicit true, but disabled stops the proof only when it
        // is true; null lets it go on.
        if (!evidenceIs(remote, "paired", Json(true)) || !evidenceIs(remote, "connected", Json(true))
            || evidenceIs(remote, "disabled", Json(true))) {
            return false;
        }
        const Json& command = object(member(remote, "command"));
        if (!evidenceIs(command, "mode", Json("paused")) || !evidenceIs(command, "status", Json("applied"))) {
            return false;
        }
        // The suite must report the same connector generation as the remote and have been seen
        // within 30 s. The test for a saved configuration belongs here because the steps after the
        // proof read from it.
        return evidenceIs(suite, "protocol", Json(1)) && member(suite, "generation") == member(remote, "generation")
               && recent(member(suite, "lastSeen"), 30'000, clock) && !settings->configuration().is_null();
    };
    if (!proof()) {
        evidenceFail(evidenceWaitingForConnector);
    }
    const Json& configuration = settings->configuration();
    // 8.
    if (!member(configuration, "customVelk").is_null()) {
        evidenceFail(evidenceWaitingForConnector);
    }
    // 9.
    if (member(trading, "generation") != member(remote, "generation")) {
        // The proof has already matched suite and remote, so this puts the trading book in the
        // same generation as both.
        evidenceFail(QStringLiteral("The account book belongs to a different connector generation. Refresh the "
                                    "account before continuing."));
    }
    // 10.
    const Json& quote = member(trading, "quote");
    const Json& terms = member(trading, trading::symbolTermsKey);
    if (!quote.is_object() || !terms.is_object()) {
        const Json& manual = member(trading, "manual");
        if (!manual.is_null()) {
            object(manual);
        }
        // Both ways out of this block fail; the manual flag only picks the sentence. A quote
        // service paused with manual trading is named as the cause, otherwise the data is called
        // not yet available.
        if (evidenceIs(manual, "enabled", Json(false))) {
            evidenceFail(QStringLiteral("This account’s quote service is paused with manual trading. No selection "
                                        "or Start was sent."));
        }
        evidenceFail(
            QStringLiteral("The broker quote and specification are not available yet. Refresh before continuing."));
    }
    // 11.
    const Json& money = object(member(trading, "account"));
    // Read here but judged only in step 14, so a problem with money or symbol is reported before
    // an invalid quote date.
    const std::optional<qint64> quoteMillis = evidenceQuoteMillis(quote);
    // 12.
    const std::optional<double> balance = evidenceNumber(member(money, "balance"));
    // The account's currency must equal the one in the Tessary status. The balance must be above
    // zero, which the percentage limits in startBlocker build on, and both permission flags must
    // be explicit booleans.
    const bool moneyHolds = member(money, "currency") == models::jsonText(textValue(member(settings->status(), "currency"), 4))
                            && balance && *balance > 0 && evidenceIs(money, "tradeAllowed", Json(true))
                            && evidenceIs(money, "investorMode", Json(false));
    if (!moneyHolds) {
        evidenceFail(QStringLiteral("Verify this account’s balance, currency and MT5 trading permission before "
                                    "continuing."));
    }
    // 13.
    if (member(quote, "symbol") != member(configuration, "symbol") || member(terms, "symbol") != member(quote, "symbol")) {
        // Configuration, quote and terms must all name one symbol; otherwise price and
        // specification could describe different instruments.
        evidenceFail(QStringLiteral("Waiting for the broker quote and specification for this account’s saved symbol."));
    }
    // 14.
    if (!quoteMillis || !recent(Json(std::int64_t(*quoteMillis)), 15'000, clock)) {
        // The bounds equal those of the quote wait in controls(): under 15 s old, up to 5 s ahead.
        // A quote that ended the wait can still age out before it gets here.
        evidenceFail(QStringLiteral("Waiting for a fresh broker quote. No selection or Start was sent."));
    }
    // 15.
    const Json& command = member(suite, "command");
    // Null is allowed and means that no command is present. selectionBlocker accepts that, while
    // selectionMatches does not.
    if (!command.is_null() && !command.is_object()) {
        evidenceShape();
    }
    // 16.
    if (!member(trading, "riskManager").is_object()) {
        // Only the presence of the status is required. Whether the Risk Manager is off is left to
        // riskManagerOff(), so a snapshot can exist while it is on.
        evidenceFail(QStringLiteral("Waiting for this account’s Risk Manager status before selecting a Bot."));
    }
    // 17.
    const char* books[] = {"positions", "pendingOrders", "history", "baskets"};
    for (const char* key : books) {
        const Json& list = member(trading, key);
        // A list of 400 entries passes and one of 401 is treated as incomplete.
        if (!list.is_array() || list.size() > 400) {
            evidenceFail(QStringLiteral("The account book is incomplete. Refresh before selecting or starting a Bot."));
        }
    }
    // A second loop, so that a missing or oversized list gets its own sentence before a malformed
    // row in another list can throw a shape error.
    for (const char* key : books) {
        objects(member(trading, key));
    }
    // 18.
    const Json& rules = object(member(object(member(configuration, "preferences")), "strategy"));
    const double planned = evidenceRequiredNumber(evidencePlannedRisk(rules));
    const double dailyLoss = evidenceRequiredNumber(member(configuration, "dailyLoss"));
    // Only the signs are tested, because each value may be a percentage or an amount. The two are
    // compared in startBlocker, after riskAmount() and allowance() have converted them.
    if (planned <= 0 || dailyLoss <= 0) {
        evidenceShape();
    }
    // 19.
    const platform::Clock& device = clock.device();
    // The 30 s of fresh() start here, when the checks are done, not when the requests left.
    // settings is moved away, so nothing after this may use it.
    return std::shared_ptr<const TessaryControlState>(new TessaryControlState(
        std::move(settings), immutable(engine), immutable(suite), immutable(trading), pendingStart, device.now(),
        device.elapsedMillis()));
}

double TessaryControlState::balance() const
{
    return evidenceRequiredNumber(member(object(member(_trading, "account")), "balance"));
}

const Json& TessaryControlState::liveRules() const
{
    // Returns a reference into the settings held by this snapshot, so it must not be kept longer
    // than the snapshot.
    return object(member(object(member(object(_settings->configuration()), "preferences")), "strategy"));
}

double TessaryControlState::riskAmount() const
{
    const Json& rules = liveRules();
    const double planned = evidenceRequiredNumber(evidencePlannedRisk(rules));
    // With a balance of 5,000, a riskPercent of 2 gives 100, while a riskAmount of 100 is taken as
    // it stands.
    return evidenceIs(rules, "riskMode", Json("percent")) ? balance() * planned / 100 : planned;
}

double TessaryControlState::allowance() const
{
    const Json& configuration = object(_settings->configuration());
    const double loss = evidenceRequiredNumber(member(configuration, "dailyLoss"));
    // dailyLossMode is separate from riskMode, so one may be a percentage and the other an amount.
    // With a balance of 5,000, a dailyLoss of 3 percent gives 150.
    return evidenceIs(configuration, "dailyLossMode", Json("percent")) ? balance() * loss / 100 : loss;
}

bool TessaryControlState::riskManagerOff() const
{
    const Json& manager = object(member(_trading, "riskManager"));
    // Anything but an explicit false counts as on.
    if (!evidenceIs(manager, "enabled", Json(false))) {
        return false;
    }
    const Json& state = member(manager, "status");
    if (state.is_null()) {
        return true;
    }
    // Even with enabled false, a status marked unknown does not count as off. Without any status,
    // the flag alone decides.
    return !evidenceIs(object(state), "unknown", Json(true));
}

bool TessaryControlState::bookClear() const
{
    const auto empty = [&](const char* key) {
        const Json& list = member(_trading, key);
        return list.is_array() && list.empty();
    };
    // An empty list proves nothing while the book is incomplete, so bookReady and both control
    // fields, which must be the number 1, are required along with the two empty lists.
    if (!evidenceIs(_trading, "bookReady", Json(true)) || !empty("positions") || !empty("pendingOrders")
        || !evidenceIs(_trading, "pendingControls", Json(1)) || !evidenceIs(_trading, "positionControls", Json(1))) {
        return false;
    }
    for (const Json& row : objects(member(_trading, "history"))) {
        const Json& state = member(row, "status");
        // These three states mark a broker request without a final result, so the account does not
        // count as clear although no position is listed.
        if (state == Json("checking") || state == Json("submitted") || state == Json("unknown")) {
            return false;
        }
    }
    for (const Json& row : objects(member(_trading, "baskets"))) {
        if (evidenceIs(row, "status", Json("running"))) {
            return false;
        }
    }
    return true;
}

QString TessaryControlState::engineId() const
{
    return textValue(member(_engine, "id"));
}

qint64 TessaryControlState::profileRevision() const
{
    const std::optional<qint64> revision = wholeNumber(member(object(member(_engine, "draft")), "revision"));
    // parse() has already required a revision above zero, so a snapshot it built is not expected
    // to fail here.
    if (!revision || *revision < 0) {
        evidenceShape();
    }
    return *revision;
}

bool TessaryControlState::selectionMatches() const
{
    const Json& command = member(_suite, "command");
    if (!evidenceIs(_suite, "selected", Json("tessary")) || !command.is_object()) {
        return false;
    }
    // The applied command must name this engine and the draft as it is now. If the draft has moved
    // to revision 5 and the command carries 4, Tessary no longer counts as selected and has to be
    // selected again.
    return evidenceIs(command, "status", Json("applied"))
           && member(command, "profileId") == models::jsonText(engineId())
           && member(command, "revision") == Json(profileRevision()) && evidenceIs(command, "product", Json("tessary"));
}

bool TessaryControlState::selected(const VelkClock& clock) const
{
    // lastSeen is measured against the present, not the time of loading. A suite seen 25 s before
    // loading fails 6 s later, at 31 s, although fresh() still holds.
    return selectionMatches() && evidenceIs(_suite, "connected", Json(true))
           && evidenceIs(_suite, "installed", Json(true)) && evidenceIs(_suite, "healthy", Json(true))
           && evidenceIs(_suite, "ready", Json(true)) && evidenceIs(_suite, "mode", Json("paused"))
           && evidenceIs(_suite, "pending", Json(false)) && recent(member(_suite, "lastSeen"), 30'000, clock);
}

bool TessaryControlState::fresh(const platform::Clock& device) const
{
    return device.elapsedMillis() - _loadedElapsed < 30'000;
}

// Gives the first reason only, in this order, so a member may meet another after fixing one. Age
// comes first because the later answers all describe the moment of loading.
std::optional<QString> TessaryControlState::startBlocker(const VelkClock& clock) const
{
    if (!fresh(clock.device())) {
        return QStringLiteral("Refresh this account before reviewing Start.");
    }
    // Fixed when the snapshot was made. A record written later shows only in a new snapshot, which
    // is one reason confirmStart reads again.
    if (_pendingStart) {
        return QStringLiteral(
            "A previous Start has no confirmed result. Pause new entries and verify before starting again.");
    }
    if (evidenceIs(status(), "enabled", Json(true))) {
        return QStringLiteral("Automatic entries are already enabled. Follow the current engine confirmation.");
    }
    if (!bookClear()) {
        return QStringLiteral("The account must be flat with no pending orders or unresolved broker requests.");
    }
    if (!riskManagerOff()) {
        return QStringLiteral("Turn off the separate Risk Manager before starting Tessary.");
    }
    const Json& test = member(status(), "test");
    // A test value that is not an object is treated as no test; an object blocks only in the four
    // unsettled states below.
    if (test.is_object()) {
        const Json& stage = member(test, "state");
        if (stage == Json("checking") || stage == Json("preview") || stage == Json("submitted")
            || stage == Json("unknown")) {
            return QStringLiteral(
                "Resolve the existing signal-test review or broker result before starting automatic entries.");
        }
    }
    if (!selected(clock)) {
        return QStringLiteral("Select Tessary with entries paused and wait for its engine confirmation.");
    }
    if (evidenceIs(status(), "strategyChanged", Json(true))) {
        return QStringLiteral("Save the latest research rules to this account before starting.");
    }
    // Declared outside the try so that its result can still be read after the handler.
    TessaryReadiness readiness;
    try {
        readiness = TessaryReadiness::parse(status(), clock);
    } catch (const FormatError&) {
        // The status read has aged past its service-time window: only a new read helps.
        return QStringLiteral("Refresh this account before reviewing Start.");
    }
    if (!readiness.current) {
        // Readiness brings its own explanation, which is passed on unchanged.
        return readiness.message;
    }
    const double risk = riskAmount();
    // With a balance of 1,000 the limit is 100. The tiny margin absorbs floating-point rounding,
    // so a risk of exactly 10 percent is not refused for its last digit.
    if (risk <= 0 || risk > balance() * 0.1 + 0.0000001) {
        return QStringLiteral("Live risk must be within 10% of this account’s current balance.");
    }
    // Equal values pass: a risk of 100 against an allowance of 100 goes on, against 80 it is
    // refused.
    if (risk > allowance() + 0.0000001) {
        return QStringLiteral(
            "The daily loss allowance is smaller than the planned risk of a single trade setup.");
    }
    return std::nullopt;
}

std::optional<QString> TessaryControlState::selectionBlocker(const VelkClock& clock) const
{
    if (!fresh(clock.device())) {
        return QStringLiteral("Refresh this account before selecting Tessary.");
    }
    if (_pendingStart) {
        return QStringLiteral("A previous Start needs its confirmed engine result before switching.");
    }
    // Stricter than the same field in startBlocker: entries must be explicitly off, so a null also
    // blocks the switch.
    if (!evidenceIs(status(), "enabled", Json(false))) {
        return QStringLiteral("Pause Tessary entries before changing the selection.");
    }
    if (!evidenceIs(status(), "blocked", Json(false))) {
        return QStringLiteral("Resolve this account’s outstanding broker result before switching.");
    }
    // Completeness is tested ahead of emptiness, since an empty list from an incomplete book could
    // hide open positions.
    if (!evidenceIs(_trading, "pendingControls", Json(1)) || !evidenceIs(_trading, "positionControls", Json(1))
        || !evidenceIs(_trading, "bookReady", Json(true))) {
        return QStringLiteral("Wait for the native engine to confirm a complete position and pending-order book.");
    }
    const auto empty = [&](const char* key) {
        const Json& list = member(_trading, key);
        return list.is_array() && list.empty();
    };
    if (!empty("positions") || !empty("pendingOrders")) {
        return QStringLiteral(
            "This account has open positions or pending orders. Finish managing them before switching Bots.");
    }
    // Book readiness, positions, pending orders and both control fields have passed by now, so
    // what can still fail here is an unsettled history row or a running basket.
    if (!bookClear()) {
        return QStringLiteral("Resolve the outstanding broker request before switching Bots.");
    }
    if (!riskManagerOff()) {
        return QStringLiteral("Turn off the separate Risk Manager before selecting Tessary.");
    }
    if (!evidenceIs(_suite, "mode", Json("paused"))) {
        return QStringLiteral("Pause the current automated Bot before selecting Tessary.");
    }
    const QString unconfirmed = QStringLiteral("Wait for the current Bot selection to be confirmed by the engine.");
    if (!evidenceIs(_suite, "pending", Json(false))) {
        return unconfirmed;
    }
    const Json& command = member(_suite, "command");
    // Having no command at all is fine, as on a first selection; one that is present must have
    // been applied before another is sent.
    if (!command.is_null() && !evidenceIs(object(command), "status", Json("applied"))) {
        return unconfirmed;
    }
    // selectionMatches() is left out on purpose of the check: a different Bot may be selected now,
    // and replacing it is what the selection is for.
    if (!evidenceIs(_suite, "ready", Json(true)) || !evidenceIs(_suite, "healthy", Json(true))
        || !evidenceIs(_suite, "connected", Json(true))) {
        return QStringLiteral("Wait for the shared engine’s fresh ready confirmation before switching.");
    }
    return std::nullopt;
}

} // namespace velk::app
