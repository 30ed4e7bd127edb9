/*
 * Carries a small test order through prepare, review and send, and reads back what became of it.
 * Requests go through the shared control API, and each status read builds a SignalTestState, whose
 * constructor validates the test and its receipt so that the accessors can read fields directly. A
 * SignalTestReview ties one preview to the controls it was checked against and can be consumed
 * once. Sending writes a journal record before the order is posted. That record blocks prepare and
 * review until status() matches it to a finished test, or send() itself drops it before posting.
 */
#include "app/tessary/signal_test_api.h"

#include "app/accounts/readiness.h"
#include "workspace/core/trading_quotes/trading_merge.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace velk::app {

using namespace account_api;

namespace {

// Checks the alphabet and the length of 36, not where the hyphens stand; upper-case digits are
// refused.
bool signalUuid(const Json& value)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[a-f0-9-]{36}")));
    return value.is_string() && pattern.match(models::qText(value.get<std::string>())).hasMatch();
}

bool signalTextIn(const Json& value, std::initializer_list<const char*> allowed)
{
    if (!value.is_string()) {
        return false;
    }
    const std::string& text = value.get_ref<const std::string&>();
    return std::any_of(allowed.begin(), allowed.end(), [&](const char* entry) { return text == entry; });
}

// Exact equality works because JSON 0.01 and the literal parse to the same double; a computed
// value that is merely close is refused.
bool signalIsHundredth(const Json& value)
{
    return value.is_number() && value.get<double>() == 0.01;
}

// A JSON integer of 0 or more, else an empty FormatError.
qint64 signalWhole(const Json& value)
{
    const std::optional<qint64> whole = wholeNumber(value);
    if (!whole || *whole < 0) {
        throw FormatError(QString());
    }
    return *whole;
}

// Integers count as numbers too. Anything else, and a value that is not finite, gives nullopt, so
// callers choose their own failure.
std::optional<double> signalFinite(const Json& value)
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

// The ticket must be text of 1 to 20 digits without a leading zero, so "0" and a bare JSON number
// both fail.
bool signalTicket(const Json& value)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[1-9][0-9]{0,19}")));
    return value.is_string() && pattern.match(models::qText(value.get<std::string>())).hasMatch();
}

// Throws FormatError at the first broken rule. The test's own fields come first, then the
// receipt's, then the rules that join the two, because the later checks read values whose type the
// earlier ones have established.
void signalValidate(const Json& status, const Json& test, const VelkClock& clock)
{
    object(test);
    const QString invalidTest = signalTestInvalid;
    if (!signalUuid(member(test, "id")) || !signalTextIn(member(test, "state"),
                                                         {"checking", "preview", "submitted", "filled", "rejected",
                                                          "expired", "unknown"})
        || !signalTextIn(member(test, "side"), {"buy", "sell"}) || !signalIsHundredth(member(test, "volume"))) {
        throw FormatError(invalidTest);
    }
    const qint64 revision = signalWhole(member(test, "revision"));
    const qint64 createdAt = signalWhole(member(test, "createdAt"));
    const qint64 expiresAt = signalWhole(member(test, "expiresAt"));
    // Times are in milliseconds and a test may live two minutes at most: created at 1,000, it may
    // expire at 121,000 but not at 121,001. Equal times are refused as well.
    if (revision < 1 || createdAt < 1 || createdAt >= expiresAt || expiresAt - createdAt > 120'000) {
        throw FormatError(invalidTest);
    }
    const Json& receipt = object(member(test, "receipt"));
    const Json& state = member(test, "state");
    // An empty receipt is valid while there is no result to show, and it skips every receipt rule
    // below. A preview or filled test must have one, since later code reads prices and the ticket
    // from it.
    if (receipt.empty()) {
        if (state == Json("preview") || state == Json("filled")) {
            throw FormatError(QString());
        }
        return;
    }

    if (member(receipt, "id") != member(test, "id")) {
        throw FormatError(signalReceiptInvalid);
    }
    // Ties the receipt to this revision of the test, so a receipt left from an earlier revision is
    // not accepted.
    if (signalWhole(member(receipt, "revision")) != revision) {
        throw FormatError(signalReceiptInvalid);
    }
    static const QRegularExpression codePattern(QRegularExpression::anchoredPattern(QStringLiteral("[A-Z_]{1,50}")));
    const Json& code = member(receipt, "code");
    if (!signalUuid(member(receipt, "generation")) || !signalTextIn(member(receipt, "phase"), {"check", "send"})
        || !signalTextIn(member(receipt, "status"), {"ready", "filled", "rejected", "unknown"}) || !code.is_string()
        || !codePattern.match(models::qText(code.get<std::string>())).hasMatch()) {
        throw FormatError(signalReceiptInvalid);
    }
    const qint64 checkedAt = signalWhole(member(receipt, "checkedAt"));
    // Allows the service's clock to run up to five seconds ahead of ours. An old check time is not
    // refused here.
    if (checkedAt > clock.nowMillis() + 5'000) {
        throw FormatError(signalReceiptInvalid);
    }
    const Json& currency = member(receipt, "currency");
    // A null currency is accepted; a stated one must equal the currency of the surrounding status.
    if (!currency.is_null()) {
        const QString expected = textValue(member(status, "currency"), 4);
        if (currency != models::jsonText(expected)) {
            throw FormatError(signalReceiptInvalid);
        }
    }
    // Establishes that all seven are finite numbers from 0 to ten billion, which lets the code
    // below and the review read them as doubles without another check. Zero still passes at this
    // point.
    for (const char* key : {"entry", "stop", "target", "volume", "risk", "reward", "margin"}) {
        const std::optional<double> number = signalFinite(member(receipt, key));
        if (!number || *number < 0 || *number > 10'000'000'000.0) {
            throw FormatError(QString());
        }
    }
    const Json& ticket = member(receipt, "ticket");
    if (!ticket.is_null() && !signalTicket(ticket)) {
        throw FormatError(QString());
    }

    // The rules between the test and its receipt.
    const Json& receiptStatus = member(receipt, "status");
    // A ready or filled receipt needs the exact test volume and positive prices, risk and reward.
    // Margin is left out of the list, so it may be zero.
    if (receiptStatus == Json("ready") || receiptStatus == Json("filled")) {
        if (!signalIsHundredth(member(receipt, "volume"))) {
            throw FormatError(QString());
        }
        for (const char* key : {"entry", "stop", "target", "risk", "reward"}) {
            if (member(receipt, key).get<double>() <= 0) {
                throw FormatError(QString());
            }
        }
    }
    if (state == Json("preview")
        && (member(receipt, "phase") != Json("check") || receiptStatus != Json("ready"))) {
        throw FormatError(QString());
    }
    // A null ticket got past the check above, but not for a filled test: verifyFill() finds the
    // position by it.
    if (state == Json("filled")
        && (member(receipt, "phase") != Json("send") || receiptStatus != Json("filled") || !signalTicket(ticket))) {
        throw FormatError(QString());
    }
}

QString signalGeneration(const TessaryControlState& evidence)
{
    return textValue(member(evidence.suite(), "generation"));
}

// This is the revision of the whole status, not the test's own; the review requires the two to be
// equal.
qint64 signalStatusRevision(const TessaryControlState& evidence)
{
    return tessary_api::revisionValue(member(evidence.settings()->status(), "revision"));
}

} // namespace

namespace signal_test {

// Finds the whole number of points that makes a price distance of 5.0, or nullopt if there is
// none. A point of 0.01 gives 500.
std::optional<qint64> stopDistancePoints(double point)
{
    if (!std::isfinite(point) || point <= 0) {
        return std::nullopt;
    }
    // A tiny point can overflow this quotient to infinity, hence the second finiteness check.
    const double exact = 5.0 / point;
    // Also keeps llround away from values it cannot represent.
    if (!std::isfinite(exact) || exact < 0.5 || exact >= 100'000.5) {
        return std::nullopt;
    }
    const qint64 distance = std::llround(exact);
    // Multiplying back rejects a rounded distance that misses 5.0: a point of 0.03 gives 166.67,
    // rounded to 167, and 167 * 0.03 is 5.01.
    if (distance < 1 || distance > 100'000 || std::fabs(double(distance) * point - 5.0) > 1e-7) {
        return std::nullopt;
    }
    return distance;
}

} // namespace signal_test

// A null test is valid and means that none exists. A test that is present must pass validation
// here, because the accessors below read its fields without checking them again.
SignalTestState::SignalTestState(TessarySettingsSnapshot settings, bool hasRecoveryRecord, const VelkClock& clock,
                                 std::optional<Json> brokerPosition, std::optional<QString> brokerIssue)
    : _settings(std::move(settings)), _hasRecoveryRecord(hasRecoveryRecord), _brokerPosition(std::move(brokerPosition)),
      _brokerIssue(std::move(brokerIssue))
{
    if (!_settings) {
        throw FormatError(QString());
    }
    const Json& test = member(_settings->status(), "test");
    if (!test.is_null()) {
        signalValidate(_settings->status(), test, clock);
    }
}

const Json& SignalTestState::test() const
{
    return member(_settings->status(), "test");
}

// Gives "none" without a test, otherwise one of the seven states the validation allows.
QString SignalTestState::phase() const
{
    const Json& value = test();
    return value.is_null() ? QStringLiteral("none") : models::qText(value.at("state").get<std::string>());
}

bool SignalTestState::terminal() const
{
    const QString stage = phase();
    return stage == u"filled" || stage == u"rejected" || stage == u"expired";
}

// Neither terminal() nor pending() holds for "preview" or "none", so callers must test for a
// preview separately.
bool SignalTestState::pending() const
{
    const QString stage = phase();
    return stage == u"checking" || stage == u"submitted" || stage == u"unknown";
}

std::optional<QString> SignalTestState::id() const
{
    const Json& value = test();
    if (value.is_null()) {
        return std::nullopt;
    }
    return models::qText(value.at("id").get<std::string>());
}

// Without a test this is a null value, not an empty object; with one it can still be an empty
// object.
const Json& SignalTestState::receipt() const
{
    const Json& value = test();
    return value.is_null() ? value : value.at("receipt");
}

QString SignalTestState::side() const
{
    const Json& value = test();
    return value.is_null() ? QString() : models::qText(value.at("side").get<std::string>());
}

// Zero can only mean that there is no test, since validation demands a revision of at least 1. The
// dereference relies on that validation too.
qint64 SignalTestState::revision() const
{
    const Json& value = test();
    return value.is_null() ? 0 : *wholeNumber(value.at("revision"));
}

qint64 SignalTestState::expiresAt() const
{
    const Json& value = test();
    return value.is_null() ? 0 : *wholeNumber(value.at("expiresAt"));
}

// Keeps five seconds in hand for the request to travel: a preview that expires at 100,000 is in
// time up to 94,999.
bool SignalTestState::inTime(const VelkClock& clock) const
{
    return phase() == u"preview" && clock.nowMillis() + 5'000 < expiresAt();
}

// The settings stay the same, so nothing is validated again. The broker position and issue are
// both replaced, so an earlier verdict does not carry over.
SignalTestState SignalTestState::with(bool hasRecoveryRecord, std::optional<Json> brokerPosition,
                                      std::optional<QString> brokerIssue) const
{
    SignalTestState copy = *this;
    copy._hasRecoveryRecord = hasRecoveryRecord;
    copy._brokerPosition = std::move(brokerPosition);
    copy._brokerIssue = std::move(brokerIssue);
    return copy;
}

// Construction is the check: a review object exists only if the preview is in time, has no
// recovery record, and agrees with the given controls. Every failed rule throws the same
// AuthFailure.
SignalTestReview::SignalTestReview(SignalTestState test, TessaryControlSnapshot controls, const VelkClock& clock)
    : _test(std::move(test)), _controls(std::move(controls))
{
    const auto fail = []() { throw AuthFailure(signalTestReviewFailed); };
    if (!_controls || _test.phase() != u"preview" || _test.hasRecoveryRecord() || !_test.inTime(clock)) {
        fail();
    }
    if (_test.revision() != signalStatusRevision(*_controls)) {
        fail();
    }
    const Json& receipt = _test.receipt();
    // The receipt must come from the generation the controls report now, otherwise its prices were
    // checked under another one.
    if (member(receipt, "generation") != models::jsonText(signalGeneration(*_controls))) {
        fail();
    }
    const double entry = receipt.at("entry").get<double>();
    const double stop = receipt.at("stop").get<double>();
    const double target = receipt.at("target").get<double>();
    // For a buy the stop lies below the entry and the target above it; for a sell it is the
    // reverse. The strict comparisons also keep the ratio below from dividing by zero.
    const bool sides = _test.side() == u"buy" ? (stop < entry && entry < target) : (target < entry && entry < stop);
    if (!sides) {
        fail();
    }
    const std::optional<double> rr = signalFinite(member(_controls->liveRules(), "rr"));
    // With entry 2000, stop 1995 and target 2010 the ratio is 10 / 5 = 2, which passes if the live
    // rule is within 0.001 of 2.
    const double ratio = std::fabs(target - entry) / std::fabs(entry - stop);
    if (!rr || std::fabs(ratio - *rr) > 0.001) {
        fail();
    }
    // The smaller limit wins: with a risk amount of 50 and an allowance of 30, a risk of 31 is
    // refused. The tiny margin absorbs rounding.
    const double limit = std::min(_controls->riskAmount(), _controls->allowance());
    if (receipt.at("risk").get<double>() > limit + 1e-7) {
        fail();
    }
}

// Succeeds once at most. A call that comes too late returns false without marking the review as
// consumed.
bool SignalTestReview::consume(const VelkClock& clock)
{
    if (_consumed || !inTime(clock)) {
        return false;
    }
    _consumed = true;
    return true;
}

// Called again after awaits and before posting, because the owner may have changed while the
// coroutine was suspended.
void VelkSignalTestApi::owner() const
{
    _controlApi->checkOwner(_session, _catalog, _account);
}

// Demands positive evidence that trading is idle and paused before a test may go ahead; prepare()
// and review() both pass through here.
void VelkSignalTestApi::ready(const TessaryControlState& evidence) const
{
    const VelkClock& now = clock();
    const auto fail = []() { throw AuthFailure(signalTestNotReady); };
    if (!evidence.fresh(now.device()) || !evidence.selected(now)) {
        fail();
    }
    const Json& status = evidence.settings()->status();
    TessaryReadiness readiness;
    try {
        readiness = TessaryReadiness::parse(status, now);
    } catch (const FormatError&) {
        // A status past its service-time window confirms nothing.
        fail();
    }
    if (!readiness.current || !readiness.paused) {
        fail();
    }
    // The first two flags must have exactly these values, so a null refuses the test, whereas
    // strategyChanged blocks only when it is true.
    if (member(status, "enabled") != Json(false) || member(status, "testReady") != Json(true)
        || member(status, "strategyChanged") == Json(true) || evidence.pendingStart() || !evidence.bookClear()
        || !evidence.riskManagerOff()) {
        fail();
    }
}

// The response is discarded. Callers learn the outcome from a new status() read, which validates
// it.
QCoro::Task<void> VelkSignalTestApi::post(Json body) const
{
    TransportRequest request;
    request.method = QStringLiteral("POST");
    request.path = QStringLiteral("/api/tessary");
    request.query.insert(QStringLiteral("accountId"), _account.id());
    request.credential = _session.credential();
    request.body = std::move(body);
    auto sendTask = _controlApi->transport().request(std::move(request));
    co_await std::move(sendTask);
}

// Loads the settings before the journal entry, so the state joins the service's view with the
// local record. It may change the journal by clearing a settled record.
QCoro::Task<SignalTestState> VelkSignalTestApi::status() const
{
    owner();
    auto loadTask = _controlApi->load(_session, _catalog, _account);
    const TessarySettingsSnapshot settings = co_await std::move(loadTask);
    const QString memberId = _session.identity().id;
    auto pendingTask = journal().pending(memberId, _account.id());
    const std::optional<Json> entry = co_await std::move(pendingTask);
    SignalTestState state(settings, entry.has_value(), clock());

    // The record must name this very test and revision. Send stored the status revision, which the
    // review had found equal to the test's, so a mismatch means the record belongs to something
    // else and must stay.
    if (entry && state.terminal() && state.id() && member(*entry, "requestId") == models::jsonText(*state.id())
        && member(*entry, "revision") == Json(state.revision())) {
        // An expired test may have an empty receipt, so its generation is not compared; a filled
        // or rejected one must show the recorded generation.
        if (state.phase() == u"expired" || member(state.receipt(), "generation") == member(*entry, "generation")) {
            auto clearTask = journal().clear(memberId, _account.id());
            // The flag is dropped only after the clear has succeeded. If it throws, the whole
            // status read fails and the record still counts.
            co_await std::move(clearTask);
            state = state.with(false);
        }
    }
    // A filled test whose record did not match is returned without a broker check, with its
    // recovery flag still set.
    if (state.phase() != u"filled" || state.hasRecoveryRecord()) {
        co_return state;
    }
    auto verifyTask = verifyFill(state);
    SignalTestState verified = co_await std::move(verifyTask);
    co_return verified;
}

// Compares the filled receipt with the account's open positions. It reports its verdict in the
// state instead of throwing: the matching position, or an issue saying that none was found, that
// it differs, or that it could not be verified.
QCoro::Task<SignalTestState> VelkSignalTestApi::verifyFill(SignalTestState state) const
{
    std::optional<SignalTestState> verdict;
    try {
        auto controlsTask = _controlApi->controls(_session, _catalog, _account);
        const TessaryControlSnapshot evidence = co_await std::move(controlsTask);
        const Json& trading = evidence->trading();
        const Json& ticket = state.receipt().at("ticket");
        std::vector<Json> matches;
        for (const Json& position : objects(member(trading, "positions"))) {
            const Json& own = member(position, "ticket");
            // The position's id stands in only when its ticket is null.
            if ((own.is_null() ? member(position, "id") : own) == ticket) {
                matches.push_back(position);
            }
        }
        // Two positions with the same ticket are as inconclusive as none, so exactly one match is
        // required.
        if (matches.size() != 1) {
            verdict = state.with(false, std::nullopt, signalFillNoPosition);
        } else {
            const Json& terms = object(member(trading, velk::trading::symbolTermsKey));
            const std::optional<double> point = signalFinite(member(terms, "point"));
            // Allows half a point for price rounding: a point of 0.01 gives about 0.005. Without a
            // usable point only 1e-8 remains.
            const double tolerance = (point && *point > 0 ? *point / 2 : 0) + 1e-8;
            const Json& position = matches.front();
            QString side;
            // A side that is present decides alone. If it is not text, the side stays empty and
            // matches neither buy nor sell; the type is consulted only for a null side.
            const Json& ownSide = member(position, "side");
            if (!ownSide.is_null()) {
                side = ownSide.is_string() ? models::qText(ownSide.get<std::string>()) : QString();
            } else if (member(position, "type") == Json("POSITION_TYPE_BUY")) {
                side = QStringLiteral("buy");
            } else if (member(position, "type") == Json("POSITION_TYPE_SELL")) {
                side = QStringLiteral("sell");
            }
            const Json& receipt = state.receipt();
            const auto near = [&](const char* key, double expected, double within) {
                const std::optional<double> value = signalFinite(member(position, key));
                return value && std::fabs(*value - expected) <= within;
            };
            const std::optional<double> openPrice = signalFinite(member(position, "openPrice"));
            // The open price need only be positive and is not compared with the receipt's entry.
            // Volume, stop and target must match the test.
            const bool holds =
                models::jsonText(signalGeneration(*evidence)) == member(receipt, "generation")
                && member(trading, "bookReady") == Json(true) && member(trading, "positionControls") == Json(1)
                && member(position, "symbol") == member(state.settings()->configuration(), "symbol")
                && side == state.side() && near("volume", 0.01, 1e-8)
                && near("stopLoss", receipt.at("stop").get<double>(), tolerance)
                && near("takeProfit", receipt.at("target").get<double>(), tolerance) && openPrice && *openPrice > 0;
            verdict = holds ? state.with(false, position) : state.with(false, std::nullopt, signalFillMismatch);
        }
    } catch (...) {
    }
    // An empty verdict means that an exception ended the check, which says nothing about the fill
    // itself.
    if (!verdict) {
        co_return state.with(false, std::nullopt, signalFillUnverified);
    }
    co_return *verdict;
}

QCoro::Task<SignalTestState> VelkSignalTestApi::prepare(QString side) const
{
    if (side != u"buy" && side != u"sell") {
        throw AuthFailure(signalTestChooseSide);
    }
    auto statusTask = status();
    const SignalTestState current = co_await std::move(statusTask);
    // A finished test or none at all may be followed by a new one. An open preview blocks too, so
    // it has to finish or expire first.
    if (current.hasRecoveryRecord() || current.pending() || current.phase() == u"preview") {
        throw AuthFailure(signalTestFollowExisting);
    }
    auto controlsTask = _controlApi->controls(_session, _catalog, _account);
    const TessaryControlSnapshot evidence = co_await std::move(controlsTask);
    ready(*evidence);
    const Json& terms = object(member(evidence->trading(), velk::trading::symbolTermsKey));
    const std::optional<double> point = signalFinite(member(terms, "point"));
    if (!point || *point <= 0) {
        throw AuthFailure(signalTestPointUnverified);
    }
    const std::optional<qint64> distance = signal_test::stopDistancePoints(*point);
    if (!distance) {
        throw AuthFailure(signalTestStopUnrepresentable);
    }
    // Taken from the same evidence that ready() accepted, so the request names the revision that
    // was checked.
    const qint64 revision = signalStatusRevision(*evidence);

    owner();
    Json body = Json::object();
    body["action"] = "test-prepare";
    body["login"] = models::jsonText(_account.login());
    body["server"] = models::jsonText(_account.server());
    body["revision"] = revision;
    // Each attempt gets a new id, which is how later reads tell this test from an earlier one.
    body["testId"] = models::jsonText(_controlApi->requestId());
    body["side"] = models::jsonText(side);
    body["volume"] = 0.01;
    body["distancePoints"] = *distance;
    auto postTask = post(std::move(body));
    co_await std::move(postTask);
    auto afterTask = status();
    SignalTestState after = co_await std::move(afterTask);
    co_return after;
}

// Reads the test again instead of relying on the one passed in, which serves only for its id. The
// returned review holds the newly read state and controls.
QCoro::Task<SignalTestReviewHandle> VelkSignalTestApi::review(SignalTestState test) const
{
    auto statusTask = status();
    SignalTestState current = co_await std::move(statusTask);
    if (current.id() != test.id() || current.phase() != u"preview" || current.hasRecoveryRecord()) {
        throw AuthFailure(signalTestChanged);
    }
    auto controlsTask = _controlApi->controls(_session, _catalog, _account);
    TessaryControlSnapshot evidence = co_await std::move(controlsTask);
    ready(*evidence);
    co_return std::make_shared<SignalTestReview>(std::move(current), std::move(evidence), clock());
}

QCoro::Task<SignalTestState> VelkSignalTestApi::send(SignalTestReviewHandle confirmed) const
{
    owner();
    // The review is spent before anything is awaited, so a second send with the same handle fails
    // even if this one stops early. Trying again takes a new review.
    if (!confirmed || !confirmed->consume(clock())) {
        throw AuthFailure(signalTestReviewSpent);
    }
    // Repeats the whole review on new data; the comparison below then shows whether anything moved
    // since the user confirmed.
    auto reviewTask = review(confirmed->test());
    const SignalTestReviewHandle fresh = co_await std::move(reviewTask);

    const TessaryControlState& before = *confirmed->controls();
    const TessaryControlState& now = *fresh->controls();
    // Everything the confirmation rested on must be unchanged, down to the exact balance.
    // Configuration and receipt are compared as encoded text, and the time check uses the
    // confirmed review because that is the one being sent.
    const bool same = signalGeneration(now) == signalGeneration(before) && now.engineId() == before.engineId()
                      && now.balance() == before.balance()
                      && signalStatusRevision(now) == signalStatusRevision(before)
                      && now.settings()->strategyRevision() == before.settings()->strategyRevision()
                      && models::encodeJson(now.settings()->configuration())
                             == models::encodeJson(before.settings()->configuration())
                      && models::encodeJson(fresh->test().receipt()) == models::encodeJson(confirmed->test().receipt())
                      && confirmed->inTime(clock());
    if (!same) {
        throw AuthFailure(signalTestStateChanged);
    }

    const QString memberId = _session.identity().id;
    const QString testId = confirmed->test().id().value_or(QString());
    bool recorded = false;
    try {
        // The record must be in the journal before the order can leave, so that a lost answer
        // still blocks another test. If it cannot be written, nothing is sent.
        auto recordTask = journal().record(memberId, _account.id(), Json(signalStatusRevision(before)),
                                           models::jsonText(signalGeneration(before)), testId);
        co_await std::move(recordTask);
        recorded = true;
    } catch (...) {
    }
    if (!recorded) {
        throw AuthFailure(signalTestNotRecorded);
    }

    // Writing the record took time, so the preview and the session are checked once more right
    // before posting.
    if (!confirmed->inTime(clock()) || !_session.valid(clock()) || !_controlApi->sessionCurrent(_session)) {
        // Nothing left the device: the record must not block later tests.
        try {
            // If this clear fails, the record remains; status() can still remove it once the
            // service reports the same test and revision as expired.
            auto clearTask = journal().clear(memberId, _account.id());
            co_await std::move(clearTask);
        } catch (...) {
        }
        throw AuthFailure(signalTestExpired);
    }

    // From here the order may have left: whatever fails, the record stays and
    // nothing is sent again.
    std::optional<SignalTestState> result;
    try {
        auto sendTask = sendReviewed(confirmed);
        result = co_await std::move(sendTask);
    } catch (...) {
    }
    // This also covers a post that succeeded but whose status read failed, so the caller is told
    // the outcome is unknown, not that the order failed.
    if (!result) {
        throw AuthFailure(signalTestUnknown, signalTestUnknownCode);
    }
    co_return *result;
}

// Runs only after send() has written the record. The closing status() read may clear that record
// if the test has already finished.
QCoro::Task<SignalTestState> VelkSignalTestApi::sendReviewed(SignalTestReviewHandle confirmed) const
{
    owner();
    const SignalTestState& test = confirmed->test();
    Json body = Json::object();
    body["action"] = "test-send";
    body["login"] = models::jsonText(_account.login());
    body["server"] = models::jsonText(_account.server());
    body["revision"] = signalStatusRevision(*confirmed->controls());
    body["testId"] = models::jsonText(test.id().value_or(QString()));
    body["confirm"] = true;
    // Returns the whole confirmed receipt to the service, so the request carries the exact terms
    // that were reviewed.
    body["receipt"] = test.receipt();
    auto postTask = post(std::move(body));
    co_await std::move(postTask);
    auto statusTask = status();
    SignalTestState after = co_await std::move(statusTask);
    co_return after;
}

// Pausing comes before status(), which also reads the journal: an unreadable journal makes this
// call fail, but only after the pause was requested.
QCoro::Task<SignalTestState> VelkSignalTestApi::pause() const
{
    owner();
    auto loadTask = _controlApi->load(_session, _catalog, _account);
    const TessarySettingsSnapshot settings = co_await std::move(loadTask);
    if (member(settings->status(), "enabled") == Json(true)) {
        auto pauseTask = _controlApi->pauseEntries(_session, _catalog, settings);
        co_await std::move(pauseTask);
    }
    auto statusTask = status();
    SignalTestState after = co_await std::move(statusTask);
    co_return after;
}

} // namespace velk::app
