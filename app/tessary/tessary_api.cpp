/*
 * Turns the service's replies about an account into a checked, immutable snapshot, and saves a
 * reviewed draft by writing it and reading the result back. load fetches the status and the
 * research preferences together and hands both to parse, which rejects replies that disagree.
 * savePaused starts from such a snapshot, loads a second one to see that nothing moved, then lets
 * confirmSave write. Replies to writes are not examined: success is judged by a further load. The
 * owner check is repeated after waits, because a session can end during one.
 */
#include "app/tessary/tessary_api.h"

#include "workspace/core/bots/strategy_rules.h"

#include <QRegularExpression>

#include <cmath>
#include <cstdlib>

namespace velk::app {

using namespace account_api;

namespace tessary_api {

double number(const Json& value, double minimum, double maximum)
{
    // Tested first because reading a double from another JSON type would throw the library's own
    // exception instead of a FormatError.
    if (!value.is_number()) {
        throw FormatError(tessaryInvalidSetting);
    }
    const double result = value.get<double>();
    // NaN compares false with both bounds, so the range test alone would let it through. Both
    // bounds are inclusive.
    if (!std::isfinite(result) || result < minimum || result > maximum) {
        throw FormatError(tessaryInvalidSetting);
    }
    return result;
}

qint64 revisionValue(const Json& value)
{
    const std::optional<qint64> whole = wholeNumber(value);
    if (!whole || *whole < 0) {
        throw FormatError(QString());
    }
    return *whole;
}

} // namespace tessary_api

using namespace tessary_api;

namespace {

// Covers both a reply whose server time is too far from the clock and two replies with different
// strategy revisions.
const QString tessaryRulesChanged = QStringLiteral("Saved rules changed. Refresh first.");

// Takes JSON so that one test serves the status field and the draft's text. The match is exact:
// "usd" or null is unknown.
bool tessaryCurrencyKnown(const Json& value)
{
    return value == Json("USD") || value == Json("USC") || value == Json("USDC");
}

bool tessaryBoolean(const Json& object, const char* key)
{
    const Json& value = member(object, key);
    if (!value.is_boolean()) {
        throw FormatError(QString());
    }
    return value.get<bool>();
}

QString tessaryShortText(const Json& value, int maximum)
{
    return textValue(value, maximum);
}

// Two numbers equal by value (1 equals 1.0); anything else exactly.
bool tessarySameValue(const Json& left, const Json& right)
{
    if (left.is_number() && right.is_number()) {
        // One real is enough to compare as doubles, so a draft's 500.0 matches a saved 500. Two
        // integers are compared as integers below, which avoids rounding large values.
        if (left.is_number_float() || right.is_number_float()) {
            return left.get<double>() == right.get<double>();
        }
        return left == right;
    }
    return left == right;
}

} // namespace

// Checks everything the accessors rely on before a snapshot exists, so a holder never sees a
// half-valid one. The first fault throws and no snapshot is made.
std::shared_ptr<const TessarySettings> TessarySettings::parse(const VelkAccount& account, const Json& status,
                                                              const Json& preferences, const VelkClock& clock)
{
    object(status);
    object(preferences);
    exactAccount(status, account);

    const qint64 serverTime = revisionValue(member(status, "serverTime"));
    // The gap is measured in either direction and exactly 30,000 ms still passes. A larger one
    // means a stale reply or a clock that is off.
    if (std::llabs(serverTime - clock.nowMillis()) > 30'000) {
        throw FormatError(tessaryRulesChanged);
    }
    const qint64 strategyRevision = revisionValue(member(status, "strategyRevision"));
    const qint64 preferencesRevision = revisionValue(member(preferences, "revision"));
    // The two documents come from separate requests, so the preferences may change between them.
    // Equal revisions prove that both describe the same saved rules.
    if (strategyRevision != preferencesRevision) {
        throw FormatError(tessaryRulesChanged);
    }
    // The values are dropped here, only their type matters: a missing or non-boolean flag rejects
    // the reply instead of merely making it look uneditable later.
    for (const char* key : {"enabled", "blocked", "engineInstalled", "pending", "runtimeUpdateRequired",
                            "supportedCurrency"}) {
        tessaryBoolean(status, key);
    }
    revisionValue(member(status, "revision"));
    if (!tessaryCurrencyKnown(member(status, "currency"))) {
        throw FormatError(QStringLiteral("Verify the account currency first."));
    }
    const Json& saved = object(member(status, "savedStrategy"));
    tessaryShortText(member(saved, "instrument"), 40);
    const QString timeframe = tessaryShortText(member(saved, "timeframe"), 10);
    const Json& rules = object(member(saved, "strategy"));

    // Null means there are no advanced rules and passes. Otherwise they are judged together with
    // the timeframe, and the first error found becomes the message.
    const Json& advanced = member(rules, "advancedRules");
    if (!advanced.is_null()) {
        object(advanced);
        if (const std::optional<QString> error = workspace::strategyRulesError(advanced, timeframe)) {
            throw FormatError(*error);
        }
    }
    number(member(rules, "rr"), 2, 20);

    const Json& value = member(preferences, "value");
    // Revision 0 and a null value must come together. Null at revision 3, or an object at revision
    // 0, is rejected, so needsResearchDefaults can rely on the value alone.
    const bool noDocument = value.is_null() && preferencesRevision == 0;
    const bool document = value.is_object() && preferencesRevision != 0;
    if (!noDocument && !document) {
        throw FormatError(QString());
    }

    const Json& configuration = member(status, "configuration");
    if (!configuration.is_null()) {
        object(configuration);
        exactAccount(configuration, account);
        const Json& units = member(configuration, "accountCurrency");
        // Null units count as USD: such a configuration passes on a USD account and fails on a USC
        // one, where its amounts would be read in the wrong unit.
        const Json savedUnits = units.is_null() ? Json("USD") : units;
        if (savedUnits != member(status, "currency")) {
            throw FormatError(QStringLiteral("The saved currency units changed."));
        }
    }

    const platform::Clock& device = clock.device();
    // The constructor is private, so std::make_shared could not call it.
    return std::shared_ptr<const TessarySettings>(
        new TessarySettings(account, status, preferences, device.now(), device.elapsedMillis()));
}

const Json& TessarySettings::configuration() const
{
    const Json& value = member(_status, "configuration");
    if (!value.is_null()) {
        object(value);
    }
    return value;
}

// The whole saved strategy with its instrument and timeframe; rules() returns the object nested
// inside it under the same name.
const Json& TessarySettings::strategy() const
{
    return object(member(_status, "savedStrategy"));
}

const Json& TessarySettings::rules() const
{
    return object(member(strategy(), "strategy"));
}

// The revision of the research preferences, equal to the one in preferences() because parse
// compared them. It moves separately from revision(), which confirmSave expects to rise by one
// with each configure request.
qint64 TessarySettings::strategyRevision() const
{
    return revisionValue(member(_status, "strategyRevision"));
}

qint64 TessarySettings::revision() const
{
    return revisionValue(member(_status, "revision"));
}

// One flag out of place is enough to refuse. The rules must also be enabled, and a saved
// configuration must have a null customVelk; having no configuration at all is fine, as before a
// first save.
bool TessarySettings::editable() const
{
    const auto is = [&](const char* key, bool expected) { return member(_status, key) == Json(expected); };
    const Json& saved = configuration();
    return is("engineInstalled", true) && is("enabled", false) && is("blocked", false) && is("pending", false)
           && is("runtimeUpdateRequired", false) && is("supportedCurrency", true)
           && member(rules(), "enabled") == Json(true) && (saved.is_null() || member(saved, "customVelk").is_null());
}

bool TessarySettings::fresh(const platform::Clock& device) const
{
    // Strictly less: 29,999 ms is fresh, 30,000 ms is not.
    return device.elapsedMillis() - _loadedElapsed < 30'000;
}

bool TessarySettings::needsResearchDefaults() const
{
    return member(_preferences, "value").is_null();
}

Json TessarySettings::bootstrapRules() const
{
    Json rules = Json::object();
    rules["instrument"] = member(strategy(), "instrument");
    rules["timeframe"] = member(strategy(), "timeframe");
    // The local variable hides the method of the same name, hence the explicit this.
    rules["strategy"] = this->rules();
    return rules;
}

Json TessaryDraft::payload(const VelkAccount& account, const QString& currency) const
{
    // Anchored, so the whole symbol must match: "EURUSD.m" passes, while a single letter or a name
    // with a space fails.
    static const QRegularExpression symbolPattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[-A-Za-z0-9._#]{2,40}")));
    const auto mode = [](const QString& value) {
        return value == QLatin1String("percent") || value == QLatin1String("amount");
    };
    if (!symbolPattern.match(symbol).hasMatch() || !tessaryCurrencyKnown(models::jsonText(currency))
        || !mode(liveRiskMode) || !mode(dailyLossMode)) {
        throw FormatError(QStringLiteral("Check the broker symbol and risk units."));
    }
    const bool riskPercent = liveRiskMode == QLatin1String("percent");
    const bool lossPercent = dailyLossMode == QLatin1String("percent");
    // The upper limit follows the unit: 12 is refused as a percentage, where 10 is the most, but
    // accepted as an amount.
    const double risk = number(Json(liveRiskValue), 0.01, riskPercent ? 10 : 100'000'000);
    const double loss = number(Json(dailyLoss), 0.01, lossPercent ? 100 : 100'000'000);
    const double spread = number(Json(maxSpreadPoints), 1, 100'000);
    // Checked for range only. The result is dropped because the field is sent as an integer, not
    // as the double returned here.
    number(Json(deviationPoints), 0, 1'000);
    const double drift = number(Json(maxDriftR), 0.01, 1);
    const double commission = number(Json(commissionPerLot), 0, 1'000);

    Json body = Json::object();
    body["login"] = models::jsonText(account.login());
    body["server"] = models::jsonText(account.server());
    body["symbol"] = models::jsonText(symbol);
    body["accountCurrency"] = models::jsonText(currency);
    body["liveRiskMode"] = models::jsonText(liveRiskMode);
    body["liveRiskValue"] = Json(double(risk));
    body["dailyLossMode"] = models::jsonText(dailyLossMode);
    body["dailyLoss"] = Json(double(loss));
    body["maxSpreadPoints"] = Json(double(spread));
    body["deviationPoints"] = Json(std::int64_t(deviationPoints));
    body["maxDriftR"] = Json(double(drift));
    body["commissionPerLot"] = Json(double(commission));
    return body;
}

// Walks the keys of the draft's own payload, so extra fields in the saved configuration are
// ignored. An invalid draft throws from payload before anything is compared.
bool TessaryDraft::matches(const Json& configuration, const VelkAccount& account, const QString& currency) const
{
    const Json& strategy = object(member(object(member(configuration, "preferences")), "strategy"));
    const Json body = payload(account, currency);
    Json expected = Json::object();
    for (const auto& [key, value] : body.items()) {
        expected[key] = member(configuration, key.c_str());
    }
    // The saved risk is taken from the nested strategy, replacing what the loop copied from the
    // top level. With a saved mode of "percent", a draft of 1 percent is compared with
    // riskPercent; with any other mode riskAmount is read, and the differing mode fails the match
    // anyway.
    const Json& savedMode = member(strategy, "riskMode");
    expected["liveRiskMode"] = savedMode;
    expected["liveRiskValue"] =
        member(strategy, savedMode == Json("percent") ? "riskPercent" : "riskAmount");
    for (const auto& [key, value] : body.items()) {
        if (!tessarySameValue(value, expected.at(key))) {
            return false;
        }
    }
    return true;
}

void VelkTessaryApi::checkOwner(const AuthSession& session, const AccountCatalog& catalog,
                                const VelkAccount& account) const
{
    // An absent callback fails the check rather than passing it. The callback is asked only once
    // the session is valid by the clock.
    const bool owned = session.valid(clock()) && _isSessionCurrent && _isSessionCurrent(session)
                       && session.identity().id == catalog.ownerId() && catalog.holdsRecord(account)
                       && account.approved();
    if (!owned) {
        throw AuthFailure(tessaryOwnerFailure);
    }
}

QCoro::Task<TessarySettingsSnapshot> VelkTessaryApi::load(AuthSession session, AccountCatalog catalog,
                                                          VelkAccount account) const
{
    checkOwner(session, catalog, account);
    TransportRequest statusRequest;
    statusRequest.path = QStringLiteral("/api/tessary");
    statusRequest.query.insert(QStringLiteral("accountId"), account.id());
    statusRequest.credential = session.credential();
    TransportRequest preferencesRequest;
    preferencesRequest.path = QStringLiteral("/api/workspace");
    preferencesRequest.query.insert(QStringLiteral("key"), QStringLiteral("preferences"));
    preferencesRequest.credential = session.credential();
    // Both are sent before the first is awaited: the transport's tasks start at once.
    auto statusTask = _transport->request(std::move(statusRequest));
    auto preferencesTask = _transport->request(std::move(preferencesRequest));
    const VelkResponse status = co_await std::move(statusTask);
    const VelkResponse preferences = co_await std::move(preferencesTask);
    // The session may have ended or changed while the replies were on their way; they are then
    // discarded unread.
    checkOwner(session, catalog, account);
    // The specific messages from parse stop here and become one load failure. Transport errors
    // arise before this block and reach the caller unchanged.
    try {
        TessarySettingsSnapshot parsed = TessarySettings::parse(account, status.data, preferences.data, clock());
        co_return parsed;
    } catch (const FormatError&) {
        throw AuthFailure(tessaryLoadFailure);
    } catch (const nlohmann::json::exception&) {
        throw AuthFailure(tessaryLoadFailure);
    }
}

QCoro::Task<TessarySettingsSnapshot> VelkTessaryApi::savePaused(AuthSession session, AccountCatalog catalog,
                                                                TessarySettingsSnapshot settings, TessaryDraft draft,
                                                                bool createResearchDefaults) const
{
    const VelkAccount account = settings->account();
    checkOwner(session, catalog, account);
    if (!settings->fresh(clock().device()) || !settings->editable()) {
        throw AuthFailure(tessarySaveNotEditable);
    }
    const QString currency = textValue(member(settings->status(), "currency"), 4);
    // Built before any request, so an invalid draft throws its FormatError with nothing sent.
    Json payload = draft.payload(account, currency);

    auto freshTask = load(session, catalog, account);
    const TessarySettingsSnapshot fresh = co_await std::move(freshTask);
    // The second snapshot must equal the reviewed one in revisions, currency, strategy and
    // configuration. Any difference means the member approved something that is no longer current.
    const bool same = fresh->fresh(clock().device()) && fresh->editable()
                      && fresh->revision() == settings->revision()
                      && fresh->strategyRevision() == settings->strategyRevision()
                      && member(fresh->status(), "currency") == member(settings->status(), "currency")
                      && models::encodeJson(fresh->strategy()) == models::encodeJson(settings->strategy())
                      && models::encodeJson(fresh->configuration()) == models::encodeJson(settings->configuration());
    if (!same) {
        throw AuthFailure(tessaryReviewChanged);
    }
    // The first save also creates the shared preferences document, so it needs separate consent.
    // The flag has no effect when the document already exists.
    if (fresh->needsResearchDefaults() && !createResearchDefaults) {
        throw AuthFailure(tessaryDefaultsNotReviewed);
    }

    // From here on the service may have taken a write: whatever fails, the
    // outcome is unknown and nothing is sent again.
    try {
        auto confirmTask = confirmSave(session, catalog, settings, fresh, draft, payload);
        TessarySettingsSnapshot saved = co_await std::move(confirmTask);
        co_return saved;
    } catch (...) {
    }
    // Reached by every failure in confirmSave, even one before its first write, so the caller is
    // always told to refresh rather than to retry.
    throw AuthFailure(tessarySaveNotConfirmed);
}

// Sends up to two writes in a fixed order: the preferences document if there is none, then the
// configuration bound to its revision. Each is followed by a load that must show the expected
// result.
QCoro::Task<TessarySettingsSnapshot> VelkTessaryApi::confirmSave(AuthSession session, AccountCatalog catalog,
                                                                 TessarySettingsSnapshot reviewed,
                                                                 TessarySettingsSnapshot fresh, TessaryDraft draft,
                                                                 Json payload) const
{
    const VelkAccount account = reviewed->account();
    qint64 strategyRevision = fresh->strategyRevision();

    if (fresh->needsResearchDefaults()) {
        TransportRequest create;
        create.path = QStringLiteral("/api/workspace");
        create.method = QStringLiteral("PUT");
        create.query.insert(QStringLiteral("key"), QStringLiteral("preferences"));
        create.credential = session.credential();
        Json body = Json::object();
        // Matches the state parse accepted: no document at revision 0.
        body["revision"] = 0;
        body["value"] = fresh->bootstrapRules();
        create.body = std::move(body);
        auto createTask = _transport->request(std::move(create));
        co_await std::move(createTask);
        auto createdTask = load(session, catalog, account);
        const TessarySettingsSnapshot created = co_await std::move(createdTask);
        // The new document must be at revision 1, with the account's own revision and the strategy
        // unchanged. Otherwise the configure request would bind the draft to rules nobody
        // reviewed.
        const bool bound = created->strategyRevision() == 1 && member(created->preferences(), "value").is_object()
                           && created->revision() == fresh->revision()
                           && models::encodeJson(created->strategy()) == models::encodeJson(fresh->strategy());
        if (!bound) {
            throw AuthFailure(tessarySaveNotConfirmed);
        }
        strategyRevision = 1;
    }

    checkOwner(session, catalog, account);
    TransportRequest configure;
    configure.path = QStringLiteral("/api/tessary");
    configure.method = QStringLiteral("POST");
    configure.query.insert(QStringLiteral("accountId"), account.id());
    configure.credential = session.credential();
    Json body = Json::object();
    body["action"] = "configure";
    body["login"] = models::jsonText(account.login());
    body["server"] = models::jsonText(account.server());
    body["revision"] = reviewed->revision();
    body["strategyRevision"] = strategyRevision;
    // The version is sent only when the advanced rules are an object that is switched on; for null
    // or disabled rules the key is left out.
    const Json& advanced = member(fresh->rules(), "advancedRules");
    if (advanced.is_object() && member(advanced, "enabled") == Json(true)) {
        body["advancedRulesVersion"] = 1;
    }
    body["config"] = std::move(payload);
    configure.body = std::move(body);
    auto configureTask = _transport->request(std::move(configure));
    co_await std::move(configureTask);

    auto savedTask = load(session, catalog, account);
    TessarySettingsSnapshot saved = co_await std::move(savedTask);
    const QString currency = textValue(member(reviewed->status(), "currency"), 4);
    // Exactly one step is accepted: from a reviewed revision of 7 only 8 confirms, since 9 would
    // mean another change came in as well. Entries must still be paused and the saved values must
    // equal the draft.
    const bool confirmed = saved->revision() == reviewed->revision() + 1
                           && member(saved->status(), "enabled") == Json(false)
                           && saved->strategyRevision() == strategyRevision && !saved->configuration().is_null()
                           && draft.matches(saved->configuration(), account, currency);
    if (!confirmed) {
        throw AuthFailure(tessarySaveNotConfirmed);
    }
    co_return saved;
}

} // namespace velk::app
