/*
 * Turns set-up and replay replies of the account service into checked value objects, and sends the
 * requests that fetch them. Each request coroutine passes `check`, sends through the transport,
 * passes `check` again once the reply is in, and only then parses it. The parsers validate field
 * by field and throw FormatError at the first mismatch, so a caller gets either a whole result or
 * none. At the API boundary that error and JSON library exceptions become one AuthFailure with a
 * fixed text. Service times are judged on the corrected clock, while the age of a progress is
 * measured on the device's monotonic reading.
 */
#include "app/setup/setup_api.h"

#include "app/accounts/readiness.h"

#include <QRegularExpression>
#include <QSet>

#include <cmath>
#include <cstdlib>

namespace velk::app {

using namespace account_api;

namespace {

// The phases that an operation in a reply may carry. "idle" is absent on purpose: it is the value
// a progress keeps when the reply has no operation, so a reply that sends it is refused.
const QStringList setupPhases = {QStringLiteral("checking"), QStringLiteral("credentials"),
                                 QStringLiteral("terminal"), QStringLiteral("bots"),
                                 QStringLiteral("verifying"), QStringLiteral("ready"),
                                 QStringLiteral("attention")};
// Only "ready" may come with a true `ready` flag in the admission; the other values must come with
// a false one.
const QStringList setupAvailabilities = {QStringLiteral("ready"), QStringLiteral("load"), QStringLiteral("full"),
                                         QStringLiteral("offline"), QStringLiteral("unsupported")};

// Accepts a JSON boolean and nothing else: null, 0 or the text "true" is refused. Testing the type
// before `get` keeps the failure a FormatError with the caller's reason, not a JSON library
// exception.
bool setupFlag(const Json& object, const char* key, const char* reason)
{
    const Json& value = member(object, key);
    if (!value.is_boolean()) {
        throw FormatError(QString::fromLatin1(reason));
    }
    return value.get<bool>();
}

// Zero passes, so a caller that needs at least 1 has to test that itself, as the replay parser
// does for its revision and closes.
qint64 setupWhole(const Json& value, const QString& reason = QString())
{
    const std::optional<qint64> whole = wholeNumber(value);
    if (!whole || *whole < 0) {
        throw FormatError(reason);
    }
    return *whole;
}

// An optional id: absent or null gives nothing; anything else must be a
// set-up UUID text.
std::optional<QString> setupOptionalId(const Json& object, const char* key, const QString& reason)
{
    const Json& value = member(object, key);
    if (value.is_null()) {
        return std::nullopt;
    }
    if (!value.is_string()) {
        throw FormatError(reason);
    }
    const QString text = textValue(value, 200);
    if (!isSetupUuid(text)) {
        throw FormatError(reason);
    }
    return text;
}

// The service time of a reply: a whole number within 30 s of the corrected clock.
void setupServerTime(const Json& reply, const VelkClock& clock, const QString& reason)
{
    const qint64 serverTime = setupWhole(member(reply, "serverTime"), reason);
    // The limit holds in both directions and includes its end: with the clock at 1'000'000, a
    // service time of 1'030'000 passes and 1'030'001 is refused.
    if (std::llabs(serverTime - clock.nowMillis()) > 30'000) {
        throw FormatError(reason);
    }
}

// A price of a replay signal: a finite JSON number above 0.
double replayPrice(const Json& signal, const char* key)
{
    const Json& value = member(signal, key);
    if (!value.is_number()) {
        throw FormatError(QString());
    }
    const double price = value.get<double>();
    if (!std::isfinite(price) || price <= 0) {
        throw FormatError(QString());
    }
    return price;
}

} // namespace

const QRegularExpression& setupUuid()
{
    // Compiled on the first call and kept until the program ends, so the returned reference stays
    // valid for callers.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("[a-f0-9]{8}-[a-f0-9]{4}-[a-f0-9]{4}-[a-f0-9]{4}-[a-f0-9]{12}")));
    return pattern;
}

bool isSetupUuid(const QString& text)
{
    return setupUuid().match(text).hasMatch();
}

NativeSetupProgress NativeSetupProgress::parse(const VelkAccount& account, const Json& reply, const VelkClock& clock)
{
    NativeSetupProgress progress(account);
    object(reply);
    exactAccount(reply, account);

    const QString notCurrent = QStringLiteral("Setup status is not current.");
    // An empty optional never equals 1, so a protocol that is not a whole number is refused by the
    // same test as a wrong version.
    if (wholeNumber(member(reply, "protocol")) != 1) {
        throw FormatError(notCurrent);
    }
    setupServerTime(reply, clock, notCurrent);

    const Json& operation = member(reply, "operation");
    // Without an operation the phase stays "idle" and the ids stay empty. Such a progress can
    // still be valid, but not a ready one, because readiness below requires the phase "ready".
    if (!operation.is_null()) {
        const QString invalid = QStringLiteral("Invalid setup operation.");
        object(operation);
        const Json& id = member(operation, "id");
        if (!id.is_string()) {
            throw FormatError(invalid);
        }
        progress._operationId = textValue(id, 200);
        if (!isSetupUuid(*progress._operationId)) {
            throw FormatError(invalid);
        }
        const Json& phase = member(operation, "phase");
        // The type is tested first, so `textValue` and the list lookup only see a string.
        if (!phase.is_string() || !setupPhases.contains(textValue(phase, 20))) {
            throw FormatError(invalid);
        }
        progress._phase = textValue(phase, 20);
        static const QRegularExpression codePattern(QRegularExpression::anchoredPattern(QStringLiteral("[A-Z_]{1,80}")));
        const Json& code = member(operation, "code");
        if (!code.is_string()) {
            throw FormatError(invalid);
        }
        progress._code = textValue(code, 200);
        if (!codePattern.match(progress._code).hasMatch()) {
            throw FormatError(invalid);
        }
        progress._verifiedAt = setupWhole(member(operation, "verifiedAt"), invalid);
        progress._validUntil = setupWhole(member(operation, "validUntil"), invalid);
        // These two ids are checked for their form and then dropped; a malformed one still refuses
        // the whole reply.
        setupOptionalId(operation, "provisionId", invalid);
        setupOptionalId(operation, "installationId", invalid);
        progress._generation = setupOptionalId(operation, "generation", invalid);
        progress._completedGeneration =
            setupOptionalId(operation, "completedGeneration", QStringLiteral("Invalid completed setup generation."));
    }

    progress._needsPassword = setupFlag(reply, "needsPassword", "");

    const Json& admission = member(reply, "admission");
    // With no admission the defaults stand: admitted, with an empty message. The password conflict
    // below is therefore tested only when the service sent an admission.
    if (!admission.is_null()) {
        const QString invalid = QStringLiteral("Invalid setup availability.");
        if (!admission.is_object()) {
            throw FormatError(invalid);
        }
        const Json& availability = member(admission, "availability");
        if (!availability.is_string() || !setupAvailabilities.contains(textValue(availability, 20))) {
            throw FormatError(invalid);
        }
        const Json& ready = member(admission, "ready");
        const Json& message = member(admission, "message");
        // The flag and the availability state the same fact twice and must agree: `ready` true
        // with "full" is refused, and so is `ready` false with "ready".
        if (!ready.is_boolean() || !message.is_string()
            || ready.get<bool>() != (availability == Json("ready"))) {
            throw FormatError(invalid);
        }
        progress._admitted = ready.get<bool>();
        progress._message = textValue(message, 600);
        if (!progress._admitted && progress._needsPassword) {
            throw FormatError(QStringLiteral("Unavailable host cannot request a password."));
        }
    }

    // The list must hold exactly four modules with distinct ids, and each id in `suiteBotNames`
    // must be among them. A repeated id is refused at once, so it cannot fill the place of a
    // missing one.
    const std::vector<Json> modules = objects(member(reply, "modules"), 4);
    if (modules.size() != 4) {
        throw FormatError(QString());
    }
    QSet<QString> seen;
    for (const Json& module : modules) {
        const QString id = textValue(member(module, "id"), 200);
        const bool installed = setupFlag(module, "installed", "");
        if (seen.contains(id)) {
            throw FormatError(QString());
        }
        seen.insert(id);
        progress._installed.append({id, installed});
    }
    for (const SuiteBot& bot : suiteBotNames) {
        if (!seen.contains(QString::fromLatin1(bot.id))) {
            throw FormatError(QString());
        }
    }

    progress._ready = setupFlag(reply, "ready", "");
    progress._paused = setupFlag(reply, "paused", "");
    const Json& active = member(reply, "active");
    if (!active.is_null() && !active.is_boolean()) {
        throw FormatError(QString());
    }
    // A null `active` counts as not active. For a ready reply it therefore has to come with
    // `paused` true.
    progress._active = active == Json(true);

    if (progress._ready) {
        const QString missing = QStringLiteral("Native acknowledgement is missing.");
        const qint64 now = clock.nowMillis();
        // A ready reply needs proof: exactly one of paused and active, a generation, and, when
        // active, a completed generation equal to it. Testing `has_value` first stops two empty
        // generations from passing as equal. With now at 100'000, a `verifiedAt` of 70'001 and a
        // `validUntil` of 130'000 pass; a `verifiedAt` of 70'000 fails, being a full 30 s old, and
        // so does one later than now.
        bool complete = progress._phase == u"ready" && progress._paused != progress._active
                        && progress._generation.has_value()
                        && (!progress._active || progress._completedGeneration == progress._generation)
                        && progress._validUntil > now && progress._validUntil - now <= 30'000
                        && now - progress._verifiedAt >= 0 && now - progress._verifiedAt < 30'000;
        // One module that is not installed is enough to refuse a ready reply.
        for (const auto& [id, installed] : progress._installed) {
            complete = complete && installed;
        }
        if (!complete) {
            throw FormatError(missing);
        }
    }
    // Closes the contradictions the block above does not reach: phase "ready" without the ready
    // flag, and a paused or active state claimed before the set-up is ready. For example,
    // "verifying" with `paused` true is refused.
    if ((progress._phase == u"ready" && !progress._ready)
        || (!progress._ready && (progress._paused || progress._active))) {
        throw FormatError(QString());
    }

    // Stamped only after every check has passed, and from the device's own clock. `fresh` later
    // subtracts the elapsed reading, so both must come from the same device clock.
    const platform::Clock& device = clock.device();
    progress._checkedAt = device.now();
    progress._checkedElapsed = device.elapsedMillis();
    return progress;
}

// "credentials" and "attention" count as stops along with "ready", and without an operation there
// is nothing to follow.
bool NativeSetupProgress::following() const
{
    return _operationId.has_value() && _phase != u"ready" && _phase != u"attention" && _phase != u"credentials";
}

bool NativeSetupProgress::fresh(const VelkClock& clock) const
{
    // A progress stamped at 100'000 is fresh up to 124'999 and stale from 125'000. Until it is
    // ready, this age is the only test.
    if (clock.device().elapsedMillis() - _checkedElapsed >= 25'000) {
        return false;
    }
    if (!_ready) {
        return true;
    }
    const qint64 now = clock.nowMillis();
    return now - _verifiedAt < 30'000 && now < _validUntil;
}

TessaryReplayReport TessaryReplayReport::parse(const VelkAccount& account, const Json& reply, const VelkClock& clock)
{
    TessaryReplayReport report;
    object(reply);
    exactAccount(reply, account);

    // These fields must match exactly. The last two assert that each signal used only the bars
    // before it and that no live orders were involved, so a reply that says otherwise never
    // becomes a report.
    const bool fixed = wholeNumber(member(reply, "protocol")) == 1
                       && member(reply, "kind") == Json("historical-signal-replay")
                       && member(reply, "calculation") == Json("original-company-engine")
                       && member(reply, "prefixOnly") == Json(true) && member(reply, "liveOrders") == Json(false);
    if (!fixed) {
        throw FormatError(QString());
    }

    report._revision = setupWhole(member(reply, "revision"));
    report._closes = setupWhole(member(reply, "replayedCloses"));
    report._bars = setupWhole(member(reply, "barCount"));
    report._warmup = setupWhole(member(reply, "warmupBars"));
    // Every bar is either warm-up or a replayed close: 436 warm-up bars and 64 closes make 500
    // bars. With at least 100 bars and at most 64 closes, the warm-up is never shorter than 36.
    if (report._revision < 1 || report._closes < 1 || report._closes > 64 || report._bars < 100
        || report._bars > 5'000 || report._warmup + report._closes != report._bars) {
        throw FormatError(QString());
    }

    report._instrument = textValue(member(reply, "instrument"), 40);
    report._timeframe = textValue(member(reply, "timeframe"), 10);

    report._from = setupWhole(member(reply, "from"));
    report._to = setupWhole(member(reply, "to"));
    // The range is in seconds while the clock gives milliseconds, hence the division; the end may
    // lie up to 5 s ahead of the clock.
    if (report._from >= report._to || report._to > clock.nowMillis() / 1'000 + 5) {
        throw FormatError(QString());
    }

    setupServerTime(reply, clock, QString());

    std::vector<Json> signalRecords = objects(member(reply, "signals"), 64);
    QSet<qint64> times;
    for (const Json& signal : signalRecords) {
        const qint64 time = setupWhole(member(signal, "time"));
        const qint64 closedAt = setupWhole(member(signal, "closedAt"));
        if (time < report._from || closedAt <= time || closedAt > report._to) {
            throw FormatError(QString());
        }
        const Json& side = member(signal, "side");
        const double entry = replayPrice(signal, "entry");
        const double stop = replayPrice(signal, "stop");
        const double target = replayPrice(signal, "target");
        // A buy needs stop < entry < target and a sell the reverse, so 95, 100, 110 fits only a
        // buy. Equal prices, or any other side, leave `ordered` false.
        const bool ordered = (side == Json("buy") && stop < entry && entry < target)
                             || (side == Json("sell") && target < entry && entry < stop);
        if (!ordered) {
            throw FormatError(QString());
        }
        times.insert(time);
    }

    const qint64 qualifying = setupWhole(member(reply, "qualifyingSignals"));
    // The set drops repeated times, so its size reveals duplicates: three signals of which two
    // share a time leave two entries, and the report is refused.
    if (qualifying != static_cast<qint64>(signalRecords.size()) || times.size() != qsizetype(signalRecords.size())) {
        throw FormatError(QString());
    }
    report._signals = std::make_shared<const std::vector<Json>>(std::move(signalRecords));
    return report;
}

void VelkNativeSetupApi::check(const AuthSession& session, const AccountCatalog& catalog,
                               const VelkAccount& account) const
{
    // An empty `_isSessionCurrent` refuses every session, so an API built without that callback
    // sends nothing.
    if (!session.valid(clock()) || !_isSessionCurrent || !_isSessionCurrent(session)) {
        throw AuthFailure(setupSignInAgain, QString(), 401);
    }
    if (session.identity().id != catalog.ownerId() || !catalog.holdsRecord(account) || !account.approved()) {
        throw AuthFailure(setupChooseAccount);
    }
}

NativeSetupProgress VelkNativeSetupApi::parse(const VelkAccount& account, const Json& reply) const
{
    // Both handlers are empty on purpose: control falls through to the one AuthFailure, and the
    // parser's detailed reason is dropped.
    try {
        return NativeSetupProgress::parse(account, reply, clock());
    } catch (const FormatError&) {
    } catch (const nlohmann::json::exception&) {
    }
    throw AuthFailure(setupResultUnverified);
}

// The arguments are taken by value so that the coroutine owns them across the suspension;
// references could dangle before the second `check` uses them.
QCoro::Task<NativeSetupProgress> VelkNativeSetupApi::status(AuthSession session, AccountCatalog catalog,
                                                            VelkAccount account) const
{
    check(session, catalog, account);
    TransportRequest request;
    request.path = QStringLiteral("/api/accounts/native-setup");
    request.query.insert(QStringLiteral("accountId"), account.id());
    request.credential = session.credential();
    auto task = _transport->request(std::move(request));
    const VelkResponse response = co_await std::move(task);
    // The session may have ended or been replaced during the wait. Its reply is then discarded
    // unread.
    check(session, catalog, account);
    co_return parse(account, response.data);
}

QCoro::Task<NativeSetupProgress> VelkNativeSetupApi::setup(AuthSession session, AccountCatalog catalog,
                                                           VelkAccount account, QString requestId, bool confirm,
                                                           std::optional<QString> password) const
{
    check(session, catalog, account);
    // No password at all is acceptable. One that is given must have 1 to 128 UTF-16 units and
    // contain no line break or null character.
    const bool passwordFits = !password
                              || (!password->isEmpty() && password->size() <= 128
                                  && !password->contains(u'\r') && !password->contains(u'\n')
                                  && !password->contains(QChar(0)));
    if (!confirm || !isSetupUuid(requestId) || !passwordFits) {
        throw AuthFailure(setupRequestRefused);
    }
    TransportRequest request;
    request.path = QStringLiteral("/api/accounts/native-setup");
    request.method = QStringLiteral("POST");
    request.query.insert(QStringLiteral("accountId"), account.id());
    request.credential = session.credential();
    Json body = Json::object();
    body["action"] = "setup";
    body["confirm"] = true;
    // Login and server come from the account record that `check` has just matched to the catalog,
    // not from separate input.
    body["login"] = models::jsonText(account.login());
    body["server"] = models::jsonText(account.server());
    body["requestId"] = models::jsonText(requestId);
    if (password) {
        body["password"] = models::jsonText(*password);
    }
    request.body = std::move(body);
    // The body has its own copy by now, so the optional is emptied before the coroutine suspends
    // and does not hold the password during the wait.
    password.reset();
    auto task = _transport->request(std::move(request));
    const VelkResponse response = co_await std::move(task);
    check(session, catalog, account);
    co_return parse(account, response.data);
}

QCoro::Task<TessaryReplayReport> VelkNativeSetupApi::replay(AuthSession session, AccountCatalog catalog,
                                                            VelkAccount account) const
{
    check(session, catalog, account);
    TransportRequest request;
    request.path = QStringLiteral("/api/tessary/replay");
    request.query.insert(QStringLiteral("accountId"), account.id());
    request.credential = session.credential();
    auto task = _transport->request(std::move(request));
    const VelkResponse response = co_await std::move(task);
    check(session, catalog, account);
    // The same conversion as in `parse`, but with the replay's own message.
    try {
        co_return TessaryReplayReport::parse(account, response.data, clock());
    } catch (const FormatError&) {
    } catch (const nlohmann::json::exception&) {
    }
    throw AuthFailure(replayReportUnverified);
}

} // namespace velk::app
