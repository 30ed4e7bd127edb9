/*
 * Turns the account service's JSON replies into one verdict on whether an account may trade and
 * run its bots. Readiness::parse ties the replies to the account, works out the installation and
 * connector state from the bots reply, then adds the results of TessaryReadiness::parse and
 * AccountBalanceSnapshot::read. A malformed or outdated reply ends in a FormatError, whereas
 * unusable balance figures are simply left out. The finished verdict carries its read time and a
 * recheck delay, which fresh, passed and pilotVerified compare with the device clock, so it lapses
 * by ageing alone.
 */
#include "app/accounts/readiness.h"

#include <QRegularExpression>
#include <QSet>
#include <QtNumeric>

#include <cmath>

namespace velk::app {

using namespace account_api;

namespace {

// optionalObject returns a reference, so the empty object it falls back on has to outlive the
// call; a local one would dangle.
const Json emptyObject = Json::object();

// An optional object member: absent or null gives the empty object, any other
// value that is not an object fails.
const Json& optionalObject(const Json& owner, const char* key)
{
    const Json& value = member(owner, key);
    if (value.is_null()) {
        return emptyObject;
    }
    return object(value);
}

// A negative number throws just like a value that is not whole, so callers can subtract times and
// compare revisions without a sign check of their own.
qint64 requiredWhole(const Json& value)
{
    const std::optional<qint64> number = wholeNumber(value);
    if (!number || *number < 0) {
        throw FormatError(QString());
    }
    return *number;
}

// Demands a real JSON boolean: null, 0 or a quoted "true" throws instead of quietly counting as
// false.
bool requiredBool(const Json& owner, const char* key)
{
    const Json& value = member(owner, key);
    if (!value.is_boolean()) {
        throw FormatError(QString());
    }
    return value.get<bool>();
}

// The lenient counterpart of requiredBool: whatever is not a literal true reads as false, so an
// absent flag does not fail the whole parse.
bool isTrue(const Json& value)
{
    return value.is_boolean() && value.get<bool>();
}

// A serverTime of the MT5, bots and Tessary replies.
qint64 currentServerTime(const Json& reply, const VelkClock& clock)
{
    // requiredWhole has ruled out negative times, so the subtraction cannot overflow with a clock
    // past the epoch. The window works both ways and includes its ends: a gap of 30,000 ms passes,
    // 30,001 throws.
    const qint64 serverTime = requiredWhole(member(reply, "serverTime"));
    if (std::abs(clock.nowMillis() - serverTime) > 30'000) {
        throw FormatError(QStringLiteral("Account response is not current"));
    }
    return serverTime;
}

// A value that is not an array holds nothing, so a missing module list makes modules unavailable
// rather than raising an error.
bool listHolds(const Json& list, const char* id)
{
    return list.is_array() && std::find(list.begin(), list.end(), Json(id)) != list.end();
}

// The typographic apostrophe, kept as a QString so that % can join it between the u"" literals of
// the messages below.
const QString apostrophe = QString(QChar(0x2019));

} // namespace

// Reads the fields strictly before judging them, so one bad field throws even when another, such
// as blocked, would have settled the title. Two steps follow: current weighs the engine's
// confirmation, then the chain of cases names the first obstacle.
TessaryReadiness TessaryReadiness::parse(const Json& reply, const VelkClock& clock)
{
    object(reply);
    // Called only for its check. The age below is measured from the clock and lastSeen, not from
    // this serverTime.
    currentServerTime(reply, clock);
    const bool enabled = requiredBool(reply, "enabled");
    const bool blocked = requiredBool(reply, "blocked");
    const bool engineInstalled = requiredBool(reply, "engineInstalled");
    const bool pending = requiredBool(reply, "pending");
    const bool ready = requiredBool(reply, "ready");
    const bool releaseApproved = requiredBool(reply, "releaseApproved");
    const bool runtimeUpdateRequired = requiredBool(reply, "runtimeUpdateRequired");
    const bool supportedCurrency = requiredBool(reply, "supportedCurrency");
    const Json& configurationValue = member(reply, "configuration");
    // Null means that no settings are saved, and any other value must be an object. Only its
    // presence counts here; its contents are not examined.
    if (!configurationValue.is_null()) {
        object(configurationValue);
    }
    const bool configured = !configurationValue.is_null();
    const Json& status = object(member(reply, "status"));
    // at() throws the JSON library's own exception for an absent key, so both keys are checked
    // first and a missing one becomes a FormatError like other format errors.
    if (!status.contains("revision") || !status.contains("entriesEnabled")) {
        throw FormatError(QString());
    }
    const qint64 revision = requiredWhole(member(reply, "revision"));
    const qint64 nativeProtocol = requiredWhole(member(reply, "nativeProtocol"));
    const qint64 requiredProtocol = requiredWhole(member(reply, "requiredProtocol"));
    const Json& lastSeenValue = member(reply, "lastSeen");
    // A null lastSeen becomes 0, the epoch. The age is then the whole clock reading, far beyond
    // the 45,000 ms limit, so an engine that was never seen cannot be current.
    const qint64 lastSeen = lastSeenValue.is_null() ? 0 : requiredWhole(lastSeenValue);

    const qint64 age = clock.nowMillis() - lastSeen;
    // The engine must report the very revision and entry setting that are saved: with revision 7
    // saved, a status revision of 6 is not current, and revision 0 never is. A lastSeen even 1 ms
    // ahead of the clock gives a negative age and fails. releaseApproved is left out on purpose of
    // the chain below, so current alone does not mean confirmed.
    const bool current = configured && engineInstalled && ready && !pending && !blocked && !runtimeUpdateRequired
                         && supportedCurrency && revision > 0 && requiredProtocol >= 2
                         && nativeProtocol >= requiredProtocol && status.at("revision") == Json(revision)
                         && status.at("entriesEnabled") == Json(enabled) && age >= 0 && age < 45'000;

    TessaryReadiness state;
    state.enabled = enabled;
    state.current = current;
    // An enabled or blocked strategy is not paused. Without a configuration it counts as paused
    // outright; with one, only while the engine's confirmation is current.
    state.paused = (enabled || blocked) ? false : (configured ? current : true);
    // The state holds until the confirmation turns 45,000 ms old: an age of 12,000 leaves 33,000.
    // Since current requires an age below 45,000, at least 1 ms remains.
    state.recheckAfterMs = current ? 45'000 - age : 30'000;
    const auto set = [&](const char* title, const QString& message) {
        state.title = QString::fromUtf8(title);
        state.message = message;
    };
    // The first match wins, so the order decides which obstacle is shown: a blocked account
    // without an engine reads "Needs review", not "Needs setup". A pending or unready engine has
    // no case of its own and ends under "Confirming" through current. The last two cases are
    // reached only with an approved release and a current confirmation, which is why they alone
    // set confirmed.
    if (blocked) {
        set("Needs review", QStringLiteral("A previous broker result needs review. New entries stay blocked until it "
                                           "is reconciled."));
    } else if (!engineInstalled) {
        set("Needs setup", u"Set up this account" % apostrophe
                               % u"s shared trading engine before configuring Tessary For Life.");
    } else if (runtimeUpdateRequired || nativeProtocol < requiredProtocol) {
        set("Update needed",
            QStringLiteral("The installed engine needs the Tessary runtime update before this strategy can be used."));
    } else if (!configured) {
        set("Needs settings", u"The engine is installed. Save this account" % apostrophe
                                  % u"s Tessary rules, risk and daily limit to continue.");
    } else if (!releaseApproved) {
        set("Awaiting approval", QStringLiteral("The saved strategy is waiting for its account-specific release "
                                                "checks. It has not been enabled."));
    } else if (!supportedCurrency) {
        set("Needs review", u"This account" % apostrophe % u"s currency needs verification before Tessary can be used.");
    } else if (!current) {
        set("Confirming", u"Waiting for fresh engine confirmation of this account" % apostrophe
                              % u"s exact saved strategy revision and entry setting.");
    } else if (!enabled) {
        set("Paused", QStringLiteral("The engine confirmed the saved strategy and paused entries. Starting it requires "
                                     "a separate risk review."));
        state.confirmed = true;
    } else {
        set("Active", u"The engine confirmed automatic entries for this account" % apostrophe
                          % u"s saved Tessary strategy.");
        state.confirmed = true;
    }
    return state;
}

// Each failed check returns nothing, so Readiness::parse loses only its balance and keeps the rest
// of the verdict.
std::optional<AccountBalanceSnapshot> AccountBalanceSnapshot::read(const VelkAccount& account,
                                                                   const std::optional<Json>& connection,
                                                                   const VelkClock& clock)
{
    // Compiled once and reused by later calls. The anchoring makes the whole string count: "USD"
    // fits, "USD1" and "usd" do not.
    static const QRegularExpression currencyPattern(QRegularExpression::anchoredPattern(QStringLiteral("[A-Z]{2,12}")));
    if (!connection || !connection->is_object() || member(*connection, "state") != Json("connected")) {
        return std::nullopt;
    }
    const Json& info = member(*connection, "info");
    const std::optional<qint64> checkedAt = wholeNumber(member(*connection, "checkedAt"));
    if (!info.is_object() || !checkedAt) {
        return std::nullopt;
    }
    // The service's checkedAt may be any 64-bit integer: an age that does not
    // fit is out of range like any other.
    qint64 age = 0;
    // qSubOverflow returns true on overflow, and the range tests are then skipped. A checkedAt up
    // to 5,000 ms ahead of the clock is tolerated, and one exactly 60,000 ms old still passes.
    if (qSubOverflow(clock.nowMillis(), *checkedAt, &age) || age < -5'000 || age > 60'000) {
        return std::nullopt;
    }
    const Json& login = member(info, "login");
    // An absent login is accepted, but one that is present must match. It may come as text or as a
    // number: 5012345 and "5012345" both compare as the text 5012345.
    if (!login.is_null()) {
        QString text;
        if (login.is_string()) {
            text = models::qText(login.get<std::string>());
        } else if (const std::optional<qint64> number = wholeNumber(login)) {
            text = QString::number(*number);
        } else {
            return std::nullopt;
        }
        if (text != account.login()) {
            return std::nullopt;
        }
    }
    const Json& server = member(info, "server");
    if (!server.is_null() && server != models::jsonText(account.server())) {
        return std::nullopt;
    }
    const auto figure = [&](const char* key) -> std::optional<double> {
        const Json& value = member(info, key);
        if (!value.is_number()) {
            return std::nullopt;
        }
        const double number = value.get<double>();
        // At the limit of 1e12 an amount is 1e14 cents, which a double still holds exactly, so the
        // balance card can split it into whole units and cents.
        if (!std::isfinite(number) || std::abs(number) > 1e12) {
            return std::nullopt;
        }
        return number;
    };
    const std::optional<double> balance = figure("balance");
    const std::optional<double> equity = figure("equity");
    const std::optional<double> freeMargin = figure("freeMargin");
    const Json& currency = member(info, "currency");
    if (!balance || !equity || !freeMargin || !currency.is_string()) {
        return std::nullopt;
    }
    AccountBalanceSnapshot snapshot;
    snapshot.currency = models::qText(currency.get<std::string>());
    if (!currencyPattern.match(snapshot.currency).hasMatch()) {
        return std::nullopt;
    }
    snapshot.balance = *balance;
    snapshot.equity = *equity;
    snapshot.freeMargin = *freeMargin;
    const std::optional<qint64> leverage = wholeNumber(member(info, "leverage"));
    // Leverage is optional: when it is missing or below 1 the field stays empty and the snapshot
    // is still valid.
    if (leverage && *leverage >= 1) {
        snapshot.leverage = leverage;
    }
    return snapshot;
}

// Keeps two kinds of bad news apart. A reply that is malformed, foreign or outdated throws and no
// Readiness is made; a well-formed reply that reports something unready only leaves flags false.
Readiness Readiness::parse(const VelkAccount& account, const Json& setup, const Json& mt5, const Json& bots,
                           const Json& tessaryReply, const AccountCatalog& catalog, const VelkClock& clock)
{
    const Json accountId = models::jsonText(account.id());
    // 1. Every reply names this account.
    exactAccount(object(setup), account);
    exactAccount(object(mt5), account);
    exactAccount(object(tessaryReply), account);
    // This reply covers several accounts, so only its type is checked here; step 2 ties it to this
    // one.
    object(bots);

    // 2. The bots reply lists it exactly once.
    int listed = 0;
    for (const Json& entry : objects(member(bots, "accounts"), 100)) {
        if (member(entry, "id") == accountId) {
            exactAccount(entry, account);
            ++listed;
        }
    }
    if (listed != 1) {
        throw FormatError(QString());
    }

    // 3. The account's bot records, one per bot.
    Json engine = Json::object();
    QSet<QString> botIds;
    // Without an engine record, engine stays an empty object and the lookups below find null,
    // which leaves the engine's flags false instead of throwing.
    for (const Json& record : objects(member(bots, "licenses"), 400)) {
        if (member(record, "accountId") != accountId) {
            continue;
        }
        const QString botId = textValue(member(record, "botId"));
        // Two records for one bot would leave open which of them holds, so a repeat throws.
        // Records of other accounts were skipped above and do not count as repeats.
        if (botIds.contains(botId)) {
            throw FormatError(QString());
        }
        botIds.insert(botId);
        if (botId == QLatin1String("velk-trade-engine")) {
            engine = record;
        }
    }

    // 4. Installations of the account.
    std::vector<Json> installations;
    // Several installations do not throw, unlike repeated bot records. They leave
    // installationReady false, and their number is passed on as the installation count.
    for (const Json& installation : objects(member(bots, "accountInstallations"), 400)) {
        if (member(installation, "accountId") == accountId) {
            installations.push_back(installation);
        }
    }
    // An engine without an id must not pass for the installation's engine.
    const bool installationReady = installations.size() == 1 && !member(engine, "id").is_null()
                                   && member(installations[0], "phase") == Json("ready")
                                   && member(installations[0], "product") == Json("velk-trade-engine")
                                   && member(installations[0], "botId") == member(engine, "id");

    // 5. Connector and suite.
    const Json& remote = optionalObject(engine, "remote");
    // A missing remote is the shared empty object here, so the chain from engine to remote to
    // suite ends in empty objects for an account without a connector. These references can point
    // into engine, which must not be changed from here on.
    const Json& suite = optionalObject(remote, "suite");
    const Json& manualEngine = optionalObject(engine, "manualEngine");

    // 6. Every dated reply is current.
    const qint64 now = clock.nowMillis();
    currentServerTime(mt5, clock);
    // Only this serverTime is kept, because the suite's lastSeen comes from the same reply and
    // step 7 measures one against the other.
    const qint64 botsTime = currentServerTime(bots, clock);
    currentServerTime(tessaryReply, clock);

    // 7. Connector age.
    qint64 age = 30'000;
    // Without a lastSeen the age stays at 30,000, which step 8 just rejects. Otherwise the reply's
    // own age is added to the connector's age at the server: a reply 2,000 ms old with a lastSeen
    // 5,000 ms before its serverTime gives 7,000. A lastSeen after serverTime can make the sum
    // negative, and step 8 rejects that too.
    if (const std::optional<qint64> lastSeen = wholeNumber(member(suite, "lastSeen"))) {
        if (*lastSeen < 0) {
            throw FormatError(QString());
        }
        age = std::clamp<qint64>(now - botsTime, 0, 30'000) + (botsTime - *lastSeen);
    }

    // 8. The connector and its suite are healthy, current and matching.
    const Json& generation = member(suite, "generation");
    // pending must be a literal false, so an absent one fails, while disabled merely must not be
    // true. The generation has to be non-empty text before it is compared, since two absent or
    // blank generations would otherwise match; the is_string test also has to precede get_ref,
    // which throws for other types.
    const bool connectorVerified =
        installationReady && isTrue(member(remote, "paired")) && isTrue(member(remote, "connected"))
        && !isTrue(member(remote, "disabled")) && member(suite, "protocol") == Json(1)
        && isTrue(member(suite, "installed")) && isTrue(member(suite, "ready")) && isTrue(member(suite, "healthy"))
        && isTrue(member(suite, "connected")) && member(suite, "pending") == Json(false)
        && generation.is_string() && !generation.get_ref<const std::string&>().empty()
        && generation == member(remote, "generation") && age >= 0 && age < 30'000;

    // 9-11.
    const Json& moduleList = member(suite, "modules");
    // Kept as a named vector because step 12 collects pointers to its elements.
    const std::vector<Json> eligibility = objects(member(bots, "eligibility"), 400);
    Readiness readiness(account);
    // Has to be filled before step 12, which reads its confirmed flag.
    readiness._tessary = TessaryReadiness::parse(tessaryReply, clock);
    const bool mt5Access = isTrue(member(mt5, "accessAllowed"));

    // 12. Availability of each product.
    bool allAllowedAvailable = true;
    // The order of suiteBotNames matters: the engine comes first, so its result is already in
    // _modules when Tessary asks moduleAvailable for it. With Tessary ahead of it, that lookup
    // would find nothing and return false.
    for (const SuiteBot& bot : suiteBotNames) {
        std::vector<const Json*> entries;
        for (const Json& entry : eligibility) {
            if (member(entry, "accountId") == accountId && member(entry, "botId") == Json(bot.id)) {
                entries.push_back(&entry);
            }
        }
        if (entries.size() > 1) {
            throw FormatError(QString());
        }
        const QString id = QString::fromLatin1(bot.id);
        bool available = false;
        if (id == QLatin1String("tessary")) {
            // Tessary is judged by its own confirmation, the engine module, the account's approval
            // and MT5 access; its eligibility entry has no say. It also leaves allAllowedAvailable
            // untouched.
            available = readiness._tessary.confirmed && connectorVerified && listHolds(moduleList, bot.id)
                        && readiness.moduleAvailable(QStringLiteral("velk-trade-engine")) && account.approved()
                        && mt5Access;
        } else {
            const bool allowed = entries.size() == 1 && isTrue(member(*entries[0], "allowed"));
            available = allowed && connectorVerified && listHolds(moduleList, bot.id);
            // The returned text is dropped: the call is made for textValue's checks on the reason
            // given for a refusal.
            if (!allowed && entries.size() == 1) {
                textValue(member(*entries[0], "reason"), 1'000);
            }
            // A refused product may be unavailable without consequence, but one that is allowed
            // and still unavailable rules out _verifiedPaused in step 22.
            if (allowed && !available) {
                allAllowedAvailable = false;
            }
        }
        readiness._modules.append({id, available});
    }

    // 13-16.
    const bool engineOnline =
        installationReady && isTrue(member(manualEngine, "ready")) && isTrue(member(remote, "connected"));
    const Json& connectionValue = member(mt5, "connection");
    std::optional<Json> connection;
    if (!connectionValue.is_null()) {
        connection = object(connectionValue);
    }
    // Approval is taken from the catalogue entry with this id, whereas _accessAllowed below asks
    // the account passed in. _verifiedPaused needs both.
    const bool catalogApproved = std::any_of(catalog.accounts().begin(), catalog.accounts().end(), [&](const auto& a) {
        return a.id() == account.id() && a.approved();
    });
    const bool mt5Connected = mt5Access && connection && member(*connection, "state") == Json("connected")
                              && member(setup, "state") == Json("complete") && catalogApproved;
    const bool suitePaused = connectorVerified && member(suite, "mode") == Json("paused") && readiness._tessary.paused;

    // 17. One line on the automation.
    const Json& mode = member(suite, "mode");
    // Tessary's own flag comes first, whatever mode the suite reports. The other named states need
    // a verified connector, so an unverified one ends at "needs verification" even if its mode
    // reads active.
    if (readiness._tessary.enabled) {
        readiness._automationStatus = QStringLiteral("Tessary automation is enabled");
    } else if (connectorVerified && mode == Json("active")) {
        QString name = QStringLiteral("Selected Bot");
        for (const SuiteBot& bot : suiteBotNames) {
            if (member(suite, "selected") == Json(bot.id)) {
                name = QString::fromUtf8(bot.name);
            }
        }
        readiness._automationStatus = name + QStringLiteral(" is active");
    } else if (connectorVerified && mode == Json("protect")) {
        readiness._automationStatus = QStringLiteral("Protection mode");
    } else if (suitePaused) {
        readiness._automationStatus = QStringLiteral("Automation paused");
    } else {
        readiness._automationStatus = QStringLiteral("Automation status needs verification");
    }

    // 18-21.
    readiness._accessAllowed = account.approved() && mt5Access;
    // A verified connector's verdict must not outlast the 30,000 ms limit of step 8: an age of
    // 7,000 leaves 23,000. If Tessary's state lasts 33,000, the smaller 23,000 becomes the recheck
    // delay.
    const qint64 base = connectorVerified ? std::clamp<qint64>(30'000 - age, 1, 30'000) : 30'000;
    readiness._recheckAfterMs = std::min(base, readiness._tessary.recheckAfterMs);
    // The title is only checked; the detail is the text that is kept.
    textValue(member(setup, "title"), 300);
    readiness._detail = textValue(member(setup, "detail"), 2'000);
    readiness._installationCount = static_cast<int>(installations.size());
    // Taken from the device clock because fresh is later given that clock, and a reading from
    // clock itself could differ from it.
    readiness._readAt = clock.device().nowMillis();
    readiness._connectorVerified = connectorVerified;
    readiness._engineOnline = engineOnline;
    readiness._mt5Connected = mt5Connected;

    // 22.
    bool allModulesListed = true;
    // Being listed is separate from being available: even a product that eligibility refuses must
    // appear in the suite's list.
    for (const SuiteBot& bot : suiteBotNames) {
        allModulesListed = allModulesListed && listHolds(moduleList, bot.id);
    }
    // Tessary need not be confirmed here. Without a saved configuration it counts as paused, and
    // that is enough for suitePaused.
    readiness._verifiedPaused = readiness._accessAllowed && mt5Connected && engineOnline && connectorVerified
                                && suitePaused && readiness.moduleAvailable(QStringLiteral("velk-trade-engine"))
                                && allAllowedAvailable && allModulesListed;

    // 23.
    readiness._balance = AccountBalanceSnapshot::read(account, connection, clock);
    return readiness;
}

bool Readiness::moduleAvailable(const QString& productId) const
{
    for (const auto& [id, available] : _modules) {
        if (id == productId) {
            return available;
        }
    }
    return false;
}

// The end is exclusive: with a delay of 23,000 the verdict is fresh at 22,999 ms and no longer at
// 23,000.
bool Readiness::fresh(const platform::Clock& device) const
{
    return device.nowMillis() - _readAt < _recheckAfterMs;
}

// The paused route is tried first because a paused account would fail below, where Tessary's
// entries must be on.
bool Readiness::pilotVerified(const platform::Clock& device) const
{
    if (passed(device)) {
        return true;
    }
    // Stricter than allAllowedAvailable in parse: every product has to be available, including any
    // that eligibility refuses.
    bool allModules = true;
    for (const auto& entry : _modules) {
        allModules = allModules && entry.second;
    }
    if (fresh(device) && _accessAllowed && _mt5Connected && _engineOnline && _connectorVerified
        && _installationCount == 1 && allModules && _tessary.confirmed) {
        return _tessary.enabled;
    }
    return false;
}

} // namespace velk::app
