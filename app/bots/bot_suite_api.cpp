/*
 * Turns the service's replies on Bots, trading and Tessary into one checked snapshot of an
 * account, and changes the selected product or its saved settings only on the basis of such a
 * snapshot. Parsing refuses replies that do not belong together, and the snapshot then names the
 * first reason that forbids a change. Both ways of writing first load again and compare with the
 * state the member reviewed, then post, then load once more to read the outcome back. Saving the
 * product that is currently selected also selects it again. The settings schema supplies defaults
 * and checks and types the values a member entered.
 */
#include "app/bots/bot_suite_api.h"

#include "app/accounts/readiness.h"
#include "app/tessary/control_request_id.h"
#include "app/tessary/tessary_api.h"
#include "workspace/core/models/number_input.h"
#include "workspace/core/platform/clock.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cmath>

// Resources of a static library are registered only when something refers to them.
static void initBotSuiteResources()
{
    // The macro declares an external function, so it has to be expanded at global scope, outside
    // velk::app.
    Q_INIT_RESOURCE(bot_suite_assets);
}

namespace velk::app {

using namespace account_api;

namespace {

const QString botSuiteEngine = QStringLiteral("velk-trade-engine");

// Checks length and alphabet only, not where the hyphens stand. The pattern is built once, on
// first use.
const QRegularExpression& botSuiteProfileId()
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[a-fA-F0-9-]{36}")));
    return pattern;
}

Json botSuiteText(const QString& text)
{
    return models::jsonText(text);
}

// The rows of a list whose `key` is the account's id.
std::vector<Json> botSuiteRowsOf(const Json& list, const char* key, const VelkAccount& account)
{
    // Rows of other accounts are dropped without an error, so the caller has to judge the number
    // of rows that remain.
    std::vector<Json> rows;
    for (const Json& row : objects(list, 400)) {
        if (member(row, key) == botSuiteText(account.id())) {
            rows.push_back(row);
        }
    }
    return rows;
}

// All three marks are needed. The two control fields must be the number 1; a JSON true does not
// equal it.
bool botSuiteBookComplete(const Json& trading)
{
    return member(trading, "bookReady") == Json(true) && member(trading, "pendingControls") == Json(1)
           && member(trading, "positionControls") == Json(1);
}

// A text for a sentence: the text itself, or the JSON of anything else.
QString botSuiteWords(const Json& value)
{
    if (value.is_string()) {
        return models::qText(value.get<std::string>());
    }
    return value.is_null() ? QString() : models::qText(value.dump());
}

// The text of a schema value as a member typed it: the text itself, the JSON
// of a number or boolean, the empty text for null.
QString botSettingText(const Json& value)
{
    if (value.is_null()) {
        return QString();
    }
    return botSuiteWords(value);
}

bool botSuiteSemi(const QString& product)
{
    return product == u"orvane-semi-auto";
}

// The product "tessary" has no profile under its own name: its lookups go to the profile of
// "velk-trade-engine". Every other product is its own key.
QString botSuiteUnderlying(const QString& product)
{
    return product == u"tessary" ? botSuiteEngine : product;
}

} // namespace

bool isSuiteProduct(const QString& product)
{
    return std::any_of(std::begin(suiteBotNames), std::end(suiteBotNames),
                       [&](const SuiteBot& bot) { return product == QLatin1String(bot.id); });
}

// An id that is not in the table comes back unchanged, so the result can always be shown.
QString suiteProductName(const QString& product)
{
    for (const SuiteBot& bot : suiteBotNames) {
        if (product == QLatin1String(bot.id)) {
            return QString::fromUtf8(bot.name);
        }
    }
    return product;
}

// The result holds a Json of its own, so later changes to the argument do not reach it.
FrozenJson frozenMap(const Json& value)
{
    return std::make_shared<const Json>(object(value));
}

bool recent(const Json& value, const VelkClock& clock)
{
    const std::optional<qint64> stamp = wholeNumber(value);
    if (!stamp) {
        return false;
    }
    // Compared without subtracting the stamp, which may be anywhere in the 64-bit range.
    const qint64 now = clock.nowMillis();
    // With now at 100'000, stamps from 70'001 to 105'000 pass: up to 5 s ahead for clocks that
    // disagree, and less than 30 s behind.
    return *stamp <= now + 5'000 && *stamp > now - 30'000;
}

// Works down through nested values. Only the members of objects are put in order; array elements
// keep their places, so [1,2] and [2,1] remain different.
Json sortedJson(const Json& value)
{
    if (value.is_object()) {
        struct Entry {
            QString order;
            const std::string* key;
            const Json* value;
        };
        // The entries only point into `value`, which outlives the sort, so no subtree is copied
        // before it is written out.
        QList<Entry> entries;
        for (auto it = value.begin(); it != value.end(); ++it) {
            entries.append({models::qText(it.key()), &it.key(), &it.value()});
        }
        // QString compares UTF-16 code units, which orders characters above
        // U+FFFF as the service's own sort does (UTF-8 bytes would not). Each
        // key is written back as it came: two keys never become one.
        std::sort(entries.begin(), entries.end(),
                  [](const Entry& left, const Entry& right) { return left.order < right.order; });
        Json sorted = Json::object();
        for (const Entry& entry : entries) {
            sorted[*entry.key] = sortedJson(*entry.value);
        }
        return sorted;
    }
    if (value.is_array()) {
        Json list = Json::array();
        for (const Json& entry : value) {
            list.push_back(sortedJson(entry));
        }
        return list;
    }
    return value;
}

// A text to compare two values by: objects with the same members give the same text whatever order
// they arrived in. Numbers are compared as written, so 5 and 5.0 differ.
QString stableJson(const Json& value)
{
    return models::qText(sortedJson(value).dump());
}

// ---------------------------------------------------------------------------
// BotSuiteState

std::shared_ptr<const BotSuiteState> BotSuiteState::parse(const VelkAccount& account, const Json& bots,
                                                          const Json& trading, const Json& tessary,
                                                          const VelkClock& clock)
{
    // These calls stand for their checks alone, their results are unused. Each reply is tied to
    // the account before anything is taken from it.
    object(tessary);
    exactAccount(tessary, account);
    object(trading);
    exactAccount(trading, account);

    object(bots);
    const std::vector<Json> rows = botSuiteRowsOf(member(bots, "accounts"), "id", account);
    // No row means the account is not listed, and two would leave open which one counts, so both
    // fail.
    if (rows.size() != 1) {
        throw FormatError(QStringLiteral("Account changed."));
    }
    exactAccount(rows.front(), account);

    // Each reply carries its own stamp, and one old reply is enough to refuse the whole set.
    if (!recent(member(bots, "serverTime"), clock) || !recent(member(trading, "serverTime"), clock)) {
        throw FormatError(QStringLiteral("Status is stale."));
    }

    const std::vector<Json> installations = botSuiteRowsOf(member(bots, "accountInstallations"), "accountId", account);

    QMap<QString, Json> profiles;
    for (const Json& row : botSuiteRowsOf(member(bots, "licenses"), "accountId", account)) {
        const QString botId = textValue(member(row, "botId"), 200);
        // One profile per Bot. A second row for the same Bot fails here instead of overwriting the
        // first, which would silently choose between two drafts.
        if (!isSuiteProduct(botId) || profiles.contains(botId)) {
            throw FormatError(QStringLiteral("Duplicate or unknown Bot profile."));
        }
        if (!botSuiteProfileId().match(textValue(member(row, "id"), 200)).hasMatch()) {
            throw FormatError(QStringLiteral("Invalid Bot profile."));
        }
        const Json& draft = member(row, "draft");
        // A profile may lack a draft, but a draft must have a revision of at least 1. That keeps 0
        // free for revision() to mean that nothing has been saved.
        if (!draft.is_null()) {
            object(draft);
            const std::optional<qint64> revision = wholeNumber(member(draft, "revision"));
            if (!revision || *revision < 1) {
                throw FormatError(QString());
            }
            textValue(member(draft, "symbol"), 200);
            textValue(member(draft, "timeframe"), 200);
            object(member(draft, "settings"));
        }
        profiles.insert(botId, *frozenMap(row));
    }

    // A copy, because `profiles` is moved into the state below while references into the engine
    // are still in use. value() gives a null Json when the engine has no profile, which the next
    // test looks for first.
    const Json engine = profiles.value(botSuiteEngine);
    // The installation's "botId" is compared with the id of the engine's profile, not with the
    // product name under which the profile is stored.
    const bool installed = !engine.is_null() && installations.size() == 1
                           && member(installations.front(), "phase") == Json("ready")
                           && member(installations.front(), "botId") == member(engine, "id")
                           && !member(engine, "draft").is_null();
    if (!installed) {
        throw FormatError(QStringLiteral("Verify the shared installation first."));
    }

    const Json& remote = object(member(engine, "remote"));
    const Json& suite = object(member(remote, "suite"));
    const Json& manual = object(member(engine, "manualEngine"));
    const Json& remoteCommand = object(member(remote, "command"));
    const Json& selected = member(suite, "selected");
    const bool selectedKnown = selected.is_string() && isSuiteProduct(models::qText(selected.get<std::string>()));
    // The generation of the suite, of the remote and of the trading reply must agree, so that one
    // snapshot never mixes several of them. selectedKnown has to stand before the last term:
    // get<std::string>() throws on a value that is not text, and && stops before reaching it.
    const bool proven = member(remote, "paired") == Json(true) && member(remote, "connected") == Json(true)
                        && member(remote, "disabled") != Json(true) && wholeNumber(member(suite, "protocol")) == 1
                        && member(suite, "generation") == member(remote, "generation")
                        && member(trading, "generation") == member(remote, "generation")
                        && member(manual, "ready") == Json(true) && member(remoteCommand, "mode") == Json("paused")
                        && member(remoteCommand, "status") == Json("applied") && selectedKnown
                        && profiles.contains(botSuiteUnderlying(models::qText(selected.get<std::string>())));
    if (!proven) {
        throw FormatError(QStringLiteral("Wait for the native connector proof."));
    }

    // blocker() walks through these lists and asks whether they are empty without checking them
    // again, so they have to be checked here.
    for (const char* key : {"positions", "pendingOrders", "history", "baskets"}) {
        objects(member(trading, key), 400);
    }
    object(member(trading, "riskManager"));

    const platform::Clock& device = clock.device();
    // The elapsed reading stored here is the point from which fresh() counts the age of the
    // snapshot.
    return std::shared_ptr<const BotSuiteState>(new BotSuiteState(account, engine, std::move(profiles),
                                                                  *frozenMap(trading), *frozenMap(tessary),
                                                                  device.now(), device.elapsedMillis()));
}

// The reference points into this snapshot and is good only while the snapshot lives. The accessors
// below that return references share this rule.
const Json& BotSuiteState::suite() const
{
    return object(member(object(member(_engine, "remote")), "suite"));
}

const Json& BotSuiteState::command() const
{
    const Json& value = member(suite(), "command");
    // Null is a permitted answer and means there is no last command; callers test for it before
    // they read fields.
    if (!value.is_null()) {
        object(value);
    }
    return value;
}

QString BotSuiteState::engineId() const
{
    return textValue(member(_engine, "id"));
}

QString BotSuiteState::generation() const
{
    return textValue(member(suite(), "generation"));
}

QString BotSuiteState::selected() const
{
    return textValue(member(suite(), "selected"));
}

const Json& BotSuiteState::profile(const QString& product) const
{
    // Gives the function something to refer to when the product has no profile, so callers get a
    // null Json instead of a dangling reference.
    static const Json none;
    const auto found = _profiles.constFind(botSuiteUnderlying(product));
    return found == _profiles.constEnd() ? none : *found;
}

const Json& BotSuiteState::draft(const QString& product) const
{
    const Json& value = member(profile(product), "draft");
    if (!value.is_null()) {
        object(value);
    }
    return value;
}

// Gives 0 when there is no draft. sendSave() counts on this: a first save sends revision 0 and
// expects 1 to be acknowledged.
qint64 BotSuiteState::revision(const QString& product) const
{
    const Json& saved = draft(product);
    if (saved.is_null()) {
        return 0;
    }
    const std::optional<qint64> value = wholeNumber(member(saved, "revision"));
    if (!value || *value < 0) {
        throw FormatError(QString());
    }
    return *value;
}

// True when the last command applied exactly what is saved now. If revision 4 was applied and
// revision 5 is then saved, this turns false until a command for revision 5 is applied.
bool BotSuiteState::matches(const QString& product) const
{
    const Json& last = command();
    if (!saved(product) || last.is_null() || selected() != product) {
        return false;
    }
    return member(last, "product") == botSuiteText(product)
           && member(last, "profileId") == member(profile(product), "id")
           && wholeNumber(member(last, "revision")) == revision(product) && member(last, "status") == Json("applied")
           && member(suite(), "mode") == Json("paused");
}

bool BotSuiteState::fresh(const VelkClock& clock) const
{
    // Two ages are checked: that of the snapshot on this device and that of the suite's last sign
    // of life. The division drops the remainder, so 24'999 ms still counts as 24 and passes, while
    // 25'000 ms fails.
    return (clock.device().elapsedMillis() - _loadedElapsed) / 1'000 <= 24 && recent(member(suite(), "lastSeen"), clock);
}

// Gives the sentence for the first obstacle found, or nothing when a change may be sent. Freshness
// comes first because the later tests say little about the present if the snapshot is old.
std::optional<QString> BotSuiteState::blocker(const VelkClock& clock) const
{
    if (!fresh(clock)) {
        return QStringLiteral("Refresh the connector status before continuing.");
    }
    // Both flags must be exactly false. A null or a value of another type blocks as well, so an
    // unclear answer counts as an obstacle.
    if (member(_tessary, "enabled") != Json(false) || member(_tessary, "blocked") != Json(false)) {
        return QStringLiteral("Pause Tessary and resolve its outstanding result first.");
    }
    const Json& current = suite();
    if (member(current, "mode") != Json("paused")) {
        return QStringLiteral("Keep automatic trading paused before changing this pilot.");
    }
    if (member(current, "pending") != Json(false)) {
        return QStringLiteral("Follow the existing settings or selection acknowledgement.");
    }
    const Json& last = command();
    // Having no earlier command is fine; an earlier one must have been applied. With status
    // "failed" and reason "timeout" the member reads "The previous command was failed: timeout.
    // Refresh its result before another change."
    if (!last.is_null() && member(last, "status") != Json("applied")) {
        return QStringLiteral("The previous command was ") + botSuiteWords(member(last, "status"))
               + QStringLiteral(": ") + botSuiteWords(member(last, "reason"))
               + QStringLiteral(". Refresh its result before another change.");
    }
    if (member(current, "healthy") != Json(true) || member(current, "ready") != Json(true)
        || member(current, "connected") != Json(true)) {
        return QStringLiteral("Wait for a healthy, connected native Bot suite.");
    }
    // Must come before the test for positions: an empty list shows that the account is flat only
    // when the book is complete.
    if (!botSuiteBookComplete(_trading)) {
        return QStringLiteral("Waiting for the complete native account book.");
    }
    if (!member(_trading, "positions").empty() || !member(_trading, "pendingOrders").empty()) {
        return QStringLiteral("This account has positions or pending orders. No settings or switch will be sent.");
    }
    // True as soon as one row has one of the given statuses; an empty list gives false.
    const auto statusIn = [](const Json& list, std::initializer_list<const char*> statuses) {
        for (const Json& row : list) {
            for (const char* status : statuses) {
                if (member(row, "status") == Json(status)) {
                    return true;
                }
            }
        }
        return false;
    };
    if (statusIn(member(_trading, "history"), {"checking", "submitted", "unknown"})
        || statusIn(member(_trading, "baskets"), {"running"})) {
        return QStringLiteral("Resolve the outstanding broker request before switching.");
    }
    const Json& risk = member(_trading, "riskManager");
    const Json& riskStatus = member(risk, "status");
    if (!riskStatus.is_null()) {
        object(riskStatus);
    }
    // The two tests lean opposite ways: "enabled" must be exactly false, while "unknown" blocks
    // only when it is exactly true, so a missing status object alone does not block.
    if (member(risk, "enabled") != Json(false) || member(riskStatus, "unknown") == Json(true)) {
        return QStringLiteral("Verify that the separate Risk Manager is off.");
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// BotSettingsSchema

QByteArray BotSettingsSchema::bundledAsset()
{
    // Has to run before the file is opened, or the ":/" path may not be registered yet. A file
    // that cannot be opened gives empty bytes, which are left for load() to decode.
    initBotSuiteResources();
    QFile file(QStringLiteral(":/bots/assets/bot-settings.json"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QCoro::Task<BotSettingsSchema> BotSettingsSchema::load(Loader loader)
{
    // A loader passed by the caller replaces the bundled resource. Since this is a coroutine, a
    // failure below is kept in the task and thrown to whoever awaits it.
    const QByteArray bytes = loader ? loader() : bundledAsset();
    Json document;
    try {
        document = models::decodeJson(bytes);
    } catch (const std::exception&) {
        // Decoding errors of any standard type leave as a FormatError, so callers need not know
        // the JSON library's exceptions.
        throw FormatError(QString());
    }
    object(document);
    co_return BotSettingsSchema(std::move(document));
}

// Every product except "orvane-semi-auto" gets the orvane list, even one without settings of its
// own here; savePaused() is what limits saving to the two products that have them.
std::vector<Json> BotSettingsSchema::fields(const QString& product) const
{
    return objects(member(_document, botSuiteSemi(product) ? "semiFields" : "orvaneFields"), 400);
}

Json BotSettingsSchema::defaults(const QString& product) const
{
    return object(member(_document, botSuiteSemi(product) ? "semi" : "orvane"));
}

// Lays the draft's settings over the defaults: defaults {A:1, B:2} with a draft of {B:5} give
// {A:1, B:5}. A null draft gives the plain defaults.
Json BotSettingsSchema::values(const QString& product, const Json& draft) const
{
    Json result = defaults(product);
    if (!draft.is_null()) {
        for (const auto& [key, value] : object(member(draft, "settings")).items()) {
            result[key] = value;
        }
    }
    QSet<QString> names;
    for (const Json& field : fields(product)) {
        names.insert(textValue(member(field, "name")));
    }
    // parse() writes only the fields that the schema lists, so a setting unknown to it would
    // vanish at the next save. It stops the member here instead.
    for (const auto& [key, value] : result.items()) {
        if (!names.contains(models::qText(key))) {
            throw AuthFailure(botSettingsNewerField);
        }
    }
    return result;
}

// Gives nothing when the value fits, otherwise the sentence to show. Numbers may come as JSON
// numbers or as typed text, since both are read through their text; a boolean must be a JSON
// boolean.
std::optional<QString> BotSettingsSchema::validate(const Json& field, const Json& value)
{
    const Json& type = member(field, "type");
    if (type == Json("bool")) {
        return value.is_boolean() ? std::nullopt : std::optional<QString>(QStringLiteral("Choose on or off."));
    }
    const QString text = botSettingText(value);
    if (type == Json("string")) {
        // Only a JSON text: the text of a number, object, list or boolean is no session time.
        const bool fits = value.is_string() && !text.isEmpty() && text.size() <= 80 && !text.contains(u'\r')
                          && !text.contains(u'\n') && !text.contains(QChar(0));
        return fits ? std::nullopt : std::optional<QString>(QStringLiteral("Enter a valid session time."));
    }
    const bool whole = type == Json("int");
    const QString numberMessage = whole ? QStringLiteral("Enter a whole number.") : QStringLiteral("Enter a number.");
    const std::optional<double> number = models::readDecimal(text);
    // The finite test comes before the fraction test. For an "int" field 2.5 is refused, while a
    // number whose fraction is zero passes.
    if (!number || !std::isfinite(*number) || (whole && std::trunc(*number) != *number)) {
        return numberMessage;
    }
    const Json& minimum = member(field, "min");
    const Json& maximum = member(field, "max");
    // Both limits are inclusive, and a limit that is not a number is not applied. With a minimum
    // of 1 and no maximum, 0 gives "Range: 1 to any."
    if ((minimum.is_number() && *number < minimum.get<double>())
        || (maximum.is_number() && *number > maximum.get<double>())) {
        return QStringLiteral("Range: ") + (minimum.is_number() ? botSuiteWords(minimum) : QStringLiteral("any"))
               + QStringLiteral(" to ") + (maximum.is_number() ? botSuiteWords(maximum) : QStringLiteral("any"))
               + u'.';
    }
    return std::nullopt;
}

// Builds a new object with exactly the schema's fields, so other keys in `values` are left out.
// The first field that does not fit ends the work, with its label in front of the message.
Json BotSettingsSchema::parse(const QString& product, const Json& values) const
{
    Json typed = Json::object();
    for (const Json& field : fields(product)) {
        const std::string name = textValue(member(field, "name")).toStdString();
        const Json& value = member(values, name.c_str());
        if (const std::optional<QString> message = validate(field, value)) {
            throw AuthFailure(textValue(member(field, "label")) + QStringLiteral(": ") + *message);
        }
        const Json& type = member(field, "type");
        if (type == Json("bool") || type == Json("string")) {
            typed[name] = value;
            continue;
        }
        const QString text = botSettingText(value).trimmed();
        if (type == Json("int")) {
            typed[name] = static_cast<std::int64_t>(std::trunc(*models::readDecimal(text)));
        } else if (const std::optional<qint64> whole = models::readWhole(text)) {
            // A decimal field entered without a fraction is kept as an integer: "5" becomes 5, not
            // 5.0. The two have different texts in stableJson(), by which sendSave() compares the
            // saved draft.
            typed[name] = static_cast<std::int64_t>(*whole);
        } else {
            typed[name] = *models::readDecimal(text);
        }
    }
    // Rules that span several fields, which validate() cannot see one field at a time. They run on
    // the typed values, so a 7 typed as text equals a 7 given as a number.
    if (product == u"orvane-quick-scalp") {
        if (member(typed, "EnableBasketSL") != Json(true) || member(typed, "AutoCloseAtSL") != Json(true)) {
            throw AuthFailure(QStringLiteral("Automatic basket stop loss must remain on."));
        }
        if (member(typed, "GridMagicNumber") == member(typed, "MagicNumber")) {
            throw AuthFailure(QStringLiteral("Grid and managed-position magic numbers must differ."));
        }
        const Json& mode = member(typed, "SL_Mode");
        const Json& limit = member(typed, "SL_Value");
        // The cap applies only when SL_Mode is 3: an SL_Value of 100 passes and 100.5 is refused.
        // In other modes only the field's own range counts.
        if (mode == Json(3) && limit.is_number() && limit.get<double>() > 100) {
            throw AuthFailure(QStringLiteral("Basket stop loss is limited to 100% of balance."));
        }
    }
    return typed;
}

// ---------------------------------------------------------------------------
// VelkBotSuiteApi

void VelkBotSuiteApi::owner(const AuthSession& session, const AccountCatalog& catalog,
                            const VelkAccount& account) const
{
    // An unset _isSessionCurrent counts as not being the owner. The session, the catalog and the
    // account must all belong together, and the account must be approved.
    const bool owned = session.valid(clock()) && _isSessionCurrent && _isSessionCurrent(session)
                       && session.identity().id == catalog.ownerId() && catalog.holdsRecord(account)
                       && account.approved();
    if (!owned) {
        throw AuthFailure(tessaryOwnerFailure);
    }
}

QCoro::Task<BotSuiteSnapshot> VelkBotSuiteApi::load(AuthSession session, AccountCatalog catalog,
                                                     VelkAccount account) const
{
    // Checked before a request carries the credential, and again after waiting, because the
    // session can end while a reply is under way.
    owner(session, catalog, account);
    // This lambda is no coroutine itself: it has finished with its captured references by the time
    // it returns the task.
    const auto read = [&](const QString& path, QMap<QString, QString> query) {
        TransportRequest request;
        request.path = path;
        request.query = std::move(query);
        request.credential = session.credential();
        return _transport->request(std::move(request));
    };
    const QMap<QString, QString> accountQuery{{QStringLiteral("accountId"), account.id()}};
    const QMap<QString, QString> tradingQuery{{QStringLiteral("accountId"), account.id()},
                                              {QStringLiteral("instrument"), QStringLiteral("XAU_USD")},
                                              {QStringLiteral("symbol"), QStringLiteral("XAUUSD")}};
    // All three are sent before the first is awaited: the transport's tasks start at once.
    auto botsTask = read(QStringLiteral("/api/bots"), {});
    auto tessaryTask = read(QStringLiteral("/api/tessary"), accountQuery);
    auto tradingTask = read(QStringLiteral("/api/trading"), tradingQuery);
    const VelkResponse bots = co_await std::move(botsTask);
    const VelkResponse tessary = co_await std::move(tessaryTask);
    VelkResponse trading = co_await std::move(tradingTask);

    // Asks for the trading data up to two more times, 500 ms apart, so at most three times in all.
    // A book that is still incomplete is no error here; blocker() reports it later.
    for (int repeat = 0; repeat < 2 && !botSuiteBookComplete(trading.data); ++repeat) {
        co_await platform::delay(*_timers, 500);
        owner(session, catalog, account);
        auto again = read(QStringLiteral("/api/trading"), tradingQuery);
        trading = co_await std::move(again);
    }
    owner(session, catalog, account);

    // Filled only by a FormatError, whose words are meant to be shown. A JSON library exception
    // leaves it empty, and the member sees just the general sentence.
    QString message;
    try {
        co_return BotSuiteState::parse(account, bots.data, trading.data, tessary.data, clock());
    } catch (const FormatError& failure) {
        message = QString::fromStdString(failure.what());
    } catch (const nlohmann::json::exception&) {
    }
    throw AuthFailure(botSuiteConnectorWaiting + message);
}

// Confirms that the account still is as the member saw it in `state`. The result is the newly
// loaded snapshot, and callers continue with that one, not with `state`.
QCoro::Task<BotSuiteSnapshot> VelkBotSuiteApi::reviewed(AuthSession session, AccountCatalog catalog,
                                                         BotSuiteSnapshot state, QString product) const
{
    if (!isSuiteProduct(product)) {
        throw AuthFailure(botSuiteChooseInstalled);
    }
    auto loadTask = load(session, catalog, state->account());
    BotSuiteSnapshot current = co_await std::move(loadTask);
    if (const std::optional<QString> blocked = current->blocker(clock())) {
        throw AuthFailure(*blocked);
    }
    // The draft is compared as well as its revision, so a changed content under an unchanged
    // number is noticed too. If the member reviewed revision 4 and 5 has been saved meanwhile,
    // this fails.
    const bool same = current->engineId() == state->engineId() && current->generation() == state->generation()
                      && current->selected() == state->selected()
                      && current->revision(product) == state->revision(product)
                      && stableJson(current->draft(product)) == stableJson(state->draft(product));
    if (!same) {
        throw AuthFailure(botSuiteChanged);
    }
    co_return current;
}

QCoro::Task<BotSuiteSnapshot> VelkBotSuiteApi::selectPaused(AuthSession session, AccountCatalog catalog,
                                                             BotSuiteSnapshot state, QString product) const
{
    auto reviewTask = reviewed(session, catalog, state, product);
    BotSuiteSnapshot checked = co_await std::move(reviewTask);
    if (!checked->saved(product) || checked->revision(product) <= 0) {
        throw AuthFailure(botSuiteSaveFirst);
    }
    // The saved revision is already applied, so nothing is sent and repeating the call does no
    // harm.
    if (checked->matches(product)) {
        co_return checked;
    }
    // Once the request may have gone out, a failure does not tell whether the service acted on it,
    // so every failure from here on is reported as not confirmed. Failures of the review above
    // keep their own message.
    QString inner;
    try {
        auto sendTask = sendSelect(session, catalog, checked, product);
        BotSuiteSnapshot result = co_await std::move(sendTask);
        co_return result;
    } catch (const AuthFailure& failure) {
        inner = failure.error();
    } catch (...) {
    }
    throw AuthFailure(botSuiteSelectNotConfirmed + inner);
}

QCoro::Task<BotSuiteSnapshot> VelkBotSuiteApi::sendSelect(AuthSession session, AccountCatalog catalog,
                                                           BotSuiteSnapshot checked, QString product) const
{
    Json body = Json::object();
    body["id"] = botSuiteText(checked->engineId());
    body["action"] = "select";
    body["product"] = botSuiteText(product);
    body["profileId"] = member(checked->profile(product), "id");
    // Names the revision that was reviewed, so the request stands for those settings and not for
    // whatever is newest.
    body["revision"] = checked->revision(product);
    body["requestId"] = botSuiteText(controlRequestId());
    body["confirm"] = true;
    // Rests on reviewed(): its blocker test has found the book complete, with no positions and no
    // pending orders.
    body["flatConfirmed"] = true;
    TransportRequest request;
    request.path = QStringLiteral("/api/bots/suite");
    request.method = QStringLiteral("POST");
    request.credential = session.credential();
    request.body = std::move(body);
    auto sendTask = _transport->request(std::move(request));
    co_await std::move(sendTask);
    owner(session, catalog, checked->account());
    auto loadTask = load(session, catalog, checked->account());
    BotSuiteSnapshot loaded = co_await std::move(loadTask);
    // Not tested with matches(): the command may still be waiting for its result. In that case
    // blocker() holds back the next change.
    co_return loaded;
}

QCoro::Task<BotSuiteSnapshot> VelkBotSuiteApi::savePaused(AuthSession session, AccountCatalog catalog,
                                                           BotSuiteSnapshot state, QString product, Json payload) const
{
    if (product != u"orvane-quick-scalp" && product != u"orvane-semi-auto") {
        throw AuthFailure(botSuiteSeparateSettings);
    }
    auto reviewTask = reviewed(session, catalog, state, product);
    BotSuiteSnapshot checked = co_await std::move(reviewTask);
    // The chart belongs to the shared engine, so a product's settings may not move it to another
    // symbol or timeframe. Parsing has made sure that the engine has a draft.
    const Json& chart = object(checked->draft(botSuiteEngine));
    if (member(payload, "symbol") != member(chart, "symbol") || member(payload, "timeframe") != member(chart, "timeframe")) {
        throw AuthFailure(botSuiteKeepChart);
    }
    // Settled before the save, because the save raises the revision and matches() then turns
    // false. sendSave() needs to know whether the product has to be selected again.
    const bool selected = checked->selected() == product;
    if (selected && !checked->matches(product)) {
        throw AuthFailure(botSuiteWaitSelected);
    }
    // Serves twice: as the core of the request and as the yardstick for the draft that is read
    // back. Only the semi-automatic product carries its name inside the draft.
    Json expected = Json::object();
    if (botSuiteSemi(product)) {
        expected["product"] = botSuiteText(product);
    }
    expected["symbol"] = member(payload, "symbol");
    expected["timeframe"] = member(payload, "timeframe");
    expected["settings"] = object(member(payload, "settings"));

    QString inner;
    try {
        auto saveTask = sendSave(session, catalog, checked, product, expected, selected);
        BotSuiteSnapshot saved = co_await std::move(saveTask);
        co_return saved;
    } catch (const AuthFailure& failure) {
        inner = failure.error();
    } catch (...) {
    }
    throw AuthFailure(botSuiteSaveNotConfirmed + inner);
}

QCoro::Task<BotSuiteSnapshot> VelkBotSuiteApi::sendSave(AuthSession session, AccountCatalog catalog,
                                                         BotSuiteSnapshot checked, QString product, Json expected,
                                                         bool selected) const
{
    const VelkAccount account = checked->account();
    const qint64 current = checked->revision(product);
    // Refers into `checked`, which this coroutine holds as its own parameter, so it stays valid
    // across the waits below.
    const Json& known = member(checked->profile(product), "id");

    Json body = expected;
    body["accountId"] = botSuiteText(account.id());
    body["botId"] = botSuiteText(product);
    body["action"] = "configure";
    body["revision"] = current;
    TransportRequest request;
    request.path = QStringLiteral("/api/bots");
    request.method = QStringLiteral("POST");
    request.credential = session.credential();
    request.body = std::move(body);
    auto sendTask = _transport->request(std::move(request));
    const VelkResponse reply = co_await std::move(sendTask);

    const Json& acknowledged = member(reply.data, "id");
    // A first save has no known id, so any well-formed one is accepted. Later saves must be
    // acknowledged under the same id.
    const bool idMatches = known.is_null()
                               ? acknowledged.is_string()
                                     && botSuiteProfileId().match(models::qText(acknowledged.get<std::string>())).hasMatch()
                               : acknowledged == known;
    // Exactly one step up is expected: 0 becomes 1 at the first save, 4 becomes 5. Any other
    // number means the reply is not the result of this save alone.
    if (!idMatches || wholeNumber(member(reply.data, "revision")) != current + 1) {
        throw FormatError(QStringLiteral("Settings acknowledgement did not match."));
    }

    owner(session, catalog, account);
    auto loadTask = load(session, catalog, account);
    BotSuiteSnapshot saved = co_await std::move(loadTask);
    // A copy to edit. An empty object replaces a missing draft because erase() by key throws on
    // null; the comparison below then fails in the ordinary way.
    Json savedDraft = saved->draft(product).is_null() ? Json::object() : saved->draft(product);
    // The request's settings object holds neither of these two keys, so they must go before the
    // texts are compared. The revision is checked separately below.
    savedDraft.erase("revision");
    savedDraft.erase("updatedAt");
    const bool confirmed = stableJson(savedDraft) == stableJson(expected)
                           && member(saved->profile(product), "id") == acknowledged
                           && saved->revision(product) == current + 1;
    if (!confirmed) {
        throw FormatError(QStringLiteral("Saved settings differ from the review."));
    }
    // The last command still names the old revision, so the selected product no longer matches its
    // saved settings and is selected anew. If this fails the settings are already saved, and
    // savePaused() puts its own sentence in front of the selection's.
    if (selected) {
        auto selectTask = selectPaused(session, catalog, saved, product);
        saved = co_await std::move(selectTask);
    }
    co_return saved;
}

} // namespace velk::app
