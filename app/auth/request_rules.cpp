/*
 * Decides whether a request may be sent by comparing its path, method, query and JSON body with
 * fixed lists; what is not listed is refused. actionShapeOf() turns a body into a shape number, 0
 * when it fits none, and requestAllowed() takes that number together with the request. On account
 * paths a body passes only with a shape other than 0. The shape predicates rest on small helpers
 * that treat a missing or wrongly typed member as a mismatch, and they refuse members outside
 * their own key list. The compiled patterns are the only thing kept between calls.
 */
#include "app/auth/request_rules.h"

#include <QRegularExpression>

#include <cmath>
#include <initializer_list>

namespace velk::app {

namespace {

// Points into `body`, so the result is good only while the body lives unchanged; null when the
// member is absent.
const Json* field(const Json& body, const char* key)
{
    const auto found = body.find(key);
    return found == body.end() ? nullptr : &*found;
}

// Sets an upper bound only: an empty object passes. Members that are required must be tested
// separately by the caller.
bool keysWithin(const Json& body, std::initializer_list<const char*> keys)
{
    for (const auto& [key, value] : body.items()) {
        bool listed = false;
        for (const char* allowed : keys) {
            listed = listed || key == allowed;
        }
        if (!listed) {
            return false;
        }
    }
    return true;
}

// Nothing is converted: the number 5 is not the text "5".
std::optional<QString> textOf(const Json* value)
{
    if (!value || !value->is_string()) {
        return std::nullopt;
    }
    return models::qText(value->get<std::string>());
}

bool textIs(const Json& body, const char* key, std::initializer_list<const char*> choices)
{
    const std::optional<QString> text = textOf(field(body, key));
    if (!text) {
        return false;
    }
    for (const char* choice : choices) {
        if (*text == QLatin1String(choice)) {
            return true;
        }
    }
    return false;
}

bool isTrue(const Json& body, const char* key)
{
    const Json* value = field(body, key);
    return value && value->is_boolean() && value->get<bool>();
}

bool isBoolean(const Json& body, const char* key)
{
    const Json* value = field(body, key);
    return value && value->is_boolean();
}

// Takes only numbers stored as integers, so 3.0 is refused although its value is whole.
std::optional<qint64> integerOf(const Json* value)
{
    if (!value || !value->is_number_integer()) {
        return std::nullopt;
    }
    // is_number_integer() is true for unsigned values as well. Without this branch
    // 9223372036854775808, one above the qint64 range, would turn into a negative number.
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        if (number > std::uint64_t(std::numeric_limits<qint64>::max())) {
            return std::nullopt;
        }
        return qint64(number);
    }
    return value->get<qint64>();
}

bool integerIn(const Json& body, const char* key, qint64 low, qint64 high = std::numeric_limits<qint64>::max())
{
    const std::optional<qint64> number = integerOf(field(body, key));
    return number && *number >= low && *number <= high;
}

bool numberEquals(const Json* value, double expected)
{
    // The exact comparison works for 0.01 because the JSON text and the literal become the same
    // double; 0.010001 fails. An integer 0 equals 0.0 here.
    return value && value->is_number() && value->get<double>() == expected;
}

// Equal JSON values, numbers compared by value (3 equals 3.0).
bool sameValue(const Json* a, const Json* b)
{
    // Two missing values are not equal, so a comparison cannot succeed by both sides leaving the
    // member out.
    if (!a || !b) {
        return false;
    }
    if (a->is_number() && b->is_number()) {
        if (a->is_number_integer() && b->is_number_integer()) {
            // integerOf() gives nothing above the qint64 range; the library's own comparison then
            // decides, without going through a double that would lose digits.
            return integerOf(a) && integerOf(b) ? *integerOf(a) == *integerOf(b) : *a == *b;
        }
        return a->get<double>() == b->get<double>();
    }
    return *a == *b;
}

bool matches(const QString& text, const QRegularExpression& pattern)
{
    return pattern.match(text).hasMatch();
}

// Makes a pattern cover the whole text. Without it "[0-9]{3,20}" would accept "x123y", because
// hasMatch() is content with a part.
QRegularExpression anchored(const char* pattern)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(QLatin1String(pattern)));
}

// Checks length and characters, not the places of the dashes. Like the patterns below, it is
// compiled on first use and then shared.
const QRegularExpression& idPattern()
{
    static const QRegularExpression pattern = anchored("[a-fA-F0-9-]{36}");
    return pattern;
}
const QRegularExpression& loginPattern()
{
    static const QRegularExpression pattern = anchored("[0-9]{3,20}");
    return pattern;
}
const QRegularExpression& accountIdPattern()
{
    static const QRegularExpression pattern = anchored("[-A-Za-z0-9]{1,200}");
    return pattern;
}
const QRegularExpression& symbolPattern()
{
    static const QRegularExpression pattern = anchored("[-A-Za-z0-9._#]{2,40}");
    return pattern;
}
const QRegularExpression& instrumentPattern()
{
    static const QRegularExpression pattern = anchored("[A-Z0-9_]{2,40}");
    return pattern;
}

// The id pattern on the value's text form; a missing value never matches.
bool idMatches(const Json* value)
{
    if (!value) {
        return false;
    }
    // A value that is not a string is judged by its JSON text. Numbers, true and null are shorter
    // than 36 characters, and arrays and objects carry brackets, so none of them match.
    const QString text = value->is_string() ? models::qText(value->get<std::string>())
                                            : QString::fromStdString(value->dump());
    return matches(text, idPattern());
}

bool textMatches(const Json* value, const QRegularExpression& pattern)
{
    const std::optional<QString> text = textOf(value);
    return text && matches(*text, pattern);
}

// Counts UTF-16 units, so a character outside the basic plane counts as two. A low bound of 0
// still requires the member to be a string.
bool textLengthIn(const Json* value, qsizetype low, qsizetype high)
{
    const std::optional<QString> text = textOf(value);
    return text && text->size() >= low && text->size() <= high;
}

bool hasLineBreakOrNul(const QString& text)
{
    return text.contains(u'\r') || text.contains(u'\n') || text.contains(QChar(0));
}

// The part common to several bodies. The server may be empty but must be present, and revision 0
// is accepted; callers that need an existing revision add their own test from 1. The key list is
// left to them too.
bool accountTarget(const Json& body)
{
    return textMatches(field(body, "login"), loginPattern()) && textLengthIn(field(body, "server"), 0, 100)
        && integerIn(body, "revision", 0);
}

const std::initializer_list<const char*> timeframes = {"M1", "M5", "M15", "M30", "H1", "H4", "D", "D1"};

// Tests one member of a bot's settings: a plain name and a flat value. Null, arrays and objects
// fall through to the refusal at the end.
bool settingAllowed(const std::string& key, const Json& value)
{
    static const QRegularExpression keyPattern = anchored("[A-Za-z][A-Za-z0-9_]{0,63}");
    const QString name = models::qText(key);
    if (!matches(name, keyPattern)) {
        return false;
    }
    // The words are looked for anywhere in the name and in either case, so "apiToken" is refused,
    // and so is "curlDepth" because it contains "url". Keep this in mind when naming a new
    // setting.
    for (const char* word : {"license", "token", "password", "url"}) {
        if (name.contains(QLatin1String(word), Qt::CaseInsensitive)) {
            return false;
        }
    }
    if (value.is_boolean()) {
        return true;
    }
    if (value.is_number()) {
        // A Json value built in code can hold infinity or NaN, which JSON text cannot express.
        return std::isfinite(value.get<double>());
    }
    if (value.is_string()) {
        const QString text = models::qText(value.get<std::string>());
        return text.size() <= 80 && !hasLineBreakOrNul(text);
    }
    return false;
}

bool nativeSetup(const Json& b)
{
    const Json* password = field(b, "password");
    // The password may be absent or null, but an empty one is refused. Dereferencing textOf() is
    // valid because the length test before it has already shown that the value is a string.
    const bool passwordFits = !password || password->is_null()
        || (textLengthIn(password, 1, 128) && !hasLineBreakOrNul(*textOf(password)));
    return textIs(b, "action", {"setup"}) && isTrue(b, "confirm") && textMatches(field(b, "login"), loginPattern())
        && textLengthIn(field(b, "server"), 1, 100) && idMatches(field(b, "requestId")) && passwordFits
        && keysWithin(b, {"action", "confirm", "login", "server", "requestId", "password"});
}

bool tessaryStart(const Json& b)
{
    // Narrows accountTarget()'s revision from 0 to at least 1. "advancedRulesVersion" may be
    // present; its value is not looked at.
    return accountTarget(b) && textIs(b, "action", {"start"}) && isTrue(b, "confirm") && integerIn(b, "revision", 1)
        && keysWithin(b, {"action", "login", "server", "revision", "confirm", "advancedRulesVersion"});
}

bool tessaryPause(const Json& b)
{
    // Needs no confirmation, and a "confirm" member would even make the body fail the key list.
    // Revision 0 is enough, unlike for a start.
    return accountTarget(b) && textIs(b, "action", {"pause"}) && keysWithin(b, {"action", "login", "server", "revision"});
}

bool suiteSelection(const Json& b)
{
    if (!textIs(b, "action", {"select"})
        || !textIs(b, "product", {"velk-trade-engine", "tessary", "orvane-quick-scalp", "orvane-semi-auto"})
        || !isTrue(b, "confirm") || !isTrue(b, "flatConfirmed") || !idMatches(field(b, "id"))
        || !idMatches(field(b, "profileId")) || !idMatches(field(b, "requestId")) || !integerIn(b, "revision", 1)) {
        return false;
    }
    // For these two products the profile must be the same as the id; the other two may name a
    // different one. Both members were shown to exist above, so dereferencing them is valid.
    if (textIs(b, "product", {"tessary", "velk-trade-engine"}) && *field(b, "profileId") != *field(b, "id")) {
        return false;
    }
    return keysWithin(b, {"id", "action", "product", "profileId", "revision", "requestId", "confirm", "flatConfirmed"});
}

bool botConfiguration(const Json& b)
{
    if (!textIs(b, "action", {"configure"}) || !textIs(b, "botId", {"orvane-quick-scalp", "orvane-semi-auto"})) {
        return false;
    }
    const Json* product = field(b, "product");
    // An absent or null product is accepted; a given one must repeat the botId. The botId was
    // tested first, so its pointer is not null here.
    if (product && !product->is_null() && *product != *field(b, "botId")) {
        return false;
    }
    const Json* settings = field(b, "settings");
    // Between 1 and 70 settings are accepted; an empty object is refused.
    if (!settings || !settings->is_object() || settings->empty() || settings->size() > 70) {
        return false;
    }
    for (const auto& [key, value] : settings->items()) {
        if (!settingAllowed(key, value)) {
            return false;
        }
    }
    return textMatches(field(b, "accountId"), accountIdPattern()) && integerIn(b, "revision", 0)
        && textMatches(field(b, "symbol"), symbolPattern()) && textIs(b, "timeframe", timeframes)
        && keysWithin(b, {"action", "accountId", "botId", "product", "symbol", "timeframe", "settings", "revision",
                          "requestId"});
}

bool tessaryConfiguration(const Json& b)
{
    // Looser than its neighbours: only the action and the names of the members count, not their
    // values or presence.
    return textIs(b, "action", {"configure"})
        && keysWithin(b, {"action", "login", "server", "revision", "strategyRevision", "config", "advancedRulesVersion"});
}

bool signalTestPreparation(const Json& b)
{
    // The volume must be exactly 0.01 and the distance a whole number from 1 to 100,000, both ends
    // included. The revision must be at least 1, although accountTarget() alone would accept 0.
    return accountTarget(b) && idMatches(field(b, "testId")) && integerIn(b, "revision", 1)
        && textIs(b, "action", {"test-prepare"}) && numberEquals(field(b, "volume"), 0.01)
        && textIs(b, "side", {"buy", "sell"}) && integerIn(b, "distancePoints", 1, 100000)
        && keysWithin(b, {"action", "login", "server", "revision", "testId", "volume", "side", "distancePoints"});
}

bool signalTestSend(const Json& b)
{
    if (!accountTarget(b) || !idMatches(field(b, "testId")) || !integerIn(b, "revision", 1)
        || !textIs(b, "action", {"test-send"}) || !isTrue(b, "confirm")) {
        return false;
    }
    const Json* receipt = field(b, "receipt");
    if (!receipt || !receipt->is_object()) {
        return false;
    }
    const Json* id = field(*receipt, "id");
    // Ties the receipt to this very test: same id, same revision, and the phase and status of a
    // finished check. sameValue() lets a receipt's 3.0 match a revision of 3. The receipt itself
    // may carry further members, since the key list covers only the outer body.
    return id && *id == *field(b, "testId") && sameValue(field(*receipt, "revision"), field(b, "revision"))
        && numberEquals(field(*receipt, "volume"), 0.01) && textIs(*receipt, "phase", {"check"})
        && textIs(*receipt, "status", {"ready"})
        && keysWithin(b, {"action", "login", "server", "revision", "testId", "confirm", "receipt"});
}

bool workspacePreferences(const Json& b)
{
    const Json* value = field(b, "value");
    // Only revision 0 is accepted, and the value may be any object, even an empty one.
    return numberEquals(field(b, "revision"), 0) && value && value->is_object() && keysWithin(b, {"revision", "value"});
}

bool chart(const Json& b)
{
    // Both switches must be real booleans. The last three listed members are optional and are
    // passed on without a look at their content.
    return textIs(b, "instrument", {"XAU_USD", "EUR_USD", "GBP_USD", "USD_JPY"}) && textIs(b, "timeframe", timeframes)
        && textIs(b, "theme", {"light"}) && isBoolean(b, "quenzarEnabled") && isBoolean(b, "tolvernEnabled")
        && keysWithin(b, {"instrument", "timeframe", "theme", "quenzarEnabled", "tolvernEnabled", "quenzar", "tolvern",
                          "strategy"});
}

// Accepts the two steps of a trade, which exclude each other. A preview carries the input and may
// not confirm; a submit must confirm and may not carry an input, so it refers to the trade by its
// id and account alone.
bool trade(const Json& b)
{
    if (!idMatches(field(b, "id")) || !textMatches(field(b, "login"), loginPattern())
        || !textLengthIn(field(b, "server"), 0, 100)) {
        return false;
    }
    if (textIs(b, "action", {"preview"})) {
        const Json* input = field(b, "input");
        return input && input->is_object() && keysWithin(b, {"action", "id", "login", "server", "input"});
    }
    if (textIs(b, "action", {"submit"})) {
        return isTrue(b, "confirm") && keysWithin(b, {"action", "id", "login", "server", "confirm"});
    }
    return false;
}

bool queryIsExactly(const QMap<QString, QString>& query, const QString& key, const QRegularExpression& pattern)
{
    // With a single entry that has this key, no other parameter can be present.
    return query.size() == 1 && query.contains(key) && matches(query.value(key), pattern);
}

// Gives each path its own rule for the query. The rules match by exact path, and several depend on
// the method as well.
bool queryAllowed(const QString& path, const QString& method, const QMap<QString, QString>& query,
                  PathClass pathClass)
{
    auto keysWithinList = [&query](std::initializer_list<const char*> keys) {
        for (const QString& key : query.keys()) {
            bool listed = false;
            for (const char* allowed : keys) {
                listed = listed || key == QLatin1String(allowed);
            }
            if (!listed) {
                return false;
            }
        }
        return true;
    };
    auto has = [&query](const char* key, const QRegularExpression& pattern) {
        const QString name = QLatin1String(key);
        return query.contains(name) && matches(query.value(name), pattern);
    };
    const bool get = method == QLatin1String("GET");
    static const QRegularExpression one = anchored("1");
    static const QRegularExpression preferences = anchored("preferences");

    if (pathClass == PathClass::authentication || path == QLatin1String("/api/accounts/summary")
        || path == QLatin1String("/api/bots") || path == QLatin1String("/api/billing")
        || path == QLatin1String("/api/mobile/chart")) {
        return query.isEmpty();
    }
    if (path == QLatin1String("/api/accounts/setup") || path == QLatin1String("/api/mt5")
        || path == QLatin1String("/api/tessary") || path == QLatin1String("/api/accounts/native-setup")
        || path == QLatin1String("/api/tessary/replay")) {
        return queryIsExactly(query, QStringLiteral("accountId"), accountIdPattern());
    }
    if (path == QLatin1String("/api/workspace")) {
        return queryIsExactly(query, QStringLiteral("key"), preferences);
    }
    if (path == QLatin1String("/api/bots/suite")) {
        // Reading names the id in the query, while the other methods must leave the query empty;
        // suiteSelection() expects the id in the body.
        return get ? queryIsExactly(query, QStringLiteral("id"), idPattern()) : query.isEmpty();
    }
    if (path == QLatin1String("/api/trading")) {
        if (!keysWithinList({"accountId", "instrument", "symbol", "mode"}) || !has("accountId", accountIdPattern())
            || !has("instrument", instrumentPattern())) {
            return false;
        }
        // With a mode, its value must be "execution" and the symbol may be left out. Without one,
        // a well-formed symbol is required.
        if (query.contains(QStringLiteral("mode"))) {
            return query.value(QStringLiteral("mode")) == QLatin1String("execution");
        }
        return has("symbol", symbolPattern());
    }
    if (path == QLatin1String("/api/broker-symbols")) {
        return keysWithinList({"accountId", "instrument"}) && has("accountId", accountIdPattern())
            && has("instrument", instrumentPattern());
    }
    if (path == QLatin1String("/api/trading/commands")) {
        // Two entries and two required keys together mean exactly these keys. Only "renew=1" is
        // accepted.
        return get && query.size() == 2 && has("renew", one) && has("accountId", accountIdPattern());
    }
    if (path == QLatin1String("/api/trading/stream")) {
        // The instrument, symbol and events are optional here, and their values are not tested.
        return get && keysWithinList({"renew", "accountId", "instrument", "symbol", "events"}) && has("renew", one)
            && has("accountId", accountIdPattern());
    }
    // A path newly added to the account list needs a branch above too; otherwise all requests to
    // it end here and are refused.
    return false;
}

} // namespace

// Compares whole paths with case, so a trailing slash or a longer path is refused.
PathClass pathClassOf(const QString& path)
{
    static const QStringList authentication = {
        QStringLiteral("/api/mobile/auth-settings"),        QStringLiteral("/api/auth/sign-in/email"),
        QStringLiteral("/api/auth/sign-up/email"),          QStringLiteral("/api/auth/get-session"),
        QStringLiteral("/api/auth/send-verification-email"), QStringLiteral("/api/auth/request-password-reset"),
        QStringLiteral("/api/auth/sign-out"),
    };
    static const QStringList account = {
        QStringLiteral("/api/accounts/summary"),  QStringLiteral("/api/accounts/setup"),
        QStringLiteral("/api/mt5"),               QStringLiteral("/api/bots"),
        QStringLiteral("/api/billing"),           QStringLiteral("/api/tessary"),
        QStringLiteral("/api/broker-symbols"),    QStringLiteral("/api/trading"),
        QStringLiteral("/api/bots/suite"),        QStringLiteral("/api/accounts/native-setup"),
        QStringLiteral("/api/tessary/replay"),    QStringLiteral("/api/mobile/chart"),
        QStringLiteral("/api/trading/commands"),  QStringLiteral("/api/trading/stream"),
        QStringLiteral("/api/workspace"),
    };
    if (authentication.contains(path)) {
        return PathClass::authentication;
    }
    if (account.contains(path)) {
        return PathClass::account;
    }
    return PathClass::refused;
}

// The numbers are a contract with isServiceTextAction(), isSettingsAction() and requestAllowed();
// a new shape must be considered in all three. A body that is not an object has shape 0, as does
// one sent with the wrong method or path.
int actionShapeOf(const QString& method, const QString& path, const Json& body)
{
    if (!body.is_object()) {
        return 0;
    }
    const bool post = method == QLatin1String("POST");
    if (post && path == QLatin1String("/api/accounts/native-setup") && nativeSetup(body)) {
        return 1;
    }
    if (post && path == QLatin1String("/api/tessary")) {
        // These five tests require different action texts, so at most one can succeed and their
        // order does not affect the result.
        if (tessaryStart(body)) {
            return 2;
        }
        if (tessaryPause(body)) {
            return 3;
        }
        if (tessaryConfiguration(body)) {
            return 6;
        }
        if (signalTestPreparation(body)) {
            return 7;
        }
        if (signalTestSend(body)) {
            return 8;
        }
    }
    if (post && path == QLatin1String("/api/bots/suite") && suiteSelection(body)) {
        return 4;
    }
    if (post && path == QLatin1String("/api/bots") && botConfiguration(body)) {
        return 5;
    }
    if (method == QLatin1String("PUT") && path == QLatin1String("/api/workspace") && workspacePreferences(body)) {
        return 9;
    }
    if (post && path == QLatin1String("/api/mobile/chart") && chart(body)) {
        return 10;
    }
    if (post && path == QLatin1String("/api/trading") && trade(body)) {
        return 11;
    }
    return 0;
}

bool isServiceTextAction(int shape)
{
    // Native set-up, suite selection, bot configuration, chart and trade.
    return shape == 1 || shape == 4 || shape == 5 || shape == 10 || shape == 11;
}

bool isSettingsAction(int shape)
{
    // Every shape but native set-up, which is 1; the lower bound also keeps out 0.
    return shape >= 2 && shape <= 11;
}

// Relies on `shape` being actionShapeOf() of this same request, since it is not worked out again
// here. Each test can only refuse, and the request passes when none does.
bool requestAllowed(const TransportRequest& request, int shape)
{
    const PathClass pathClass = pathClassOf(request.path);
    if (pathClass == PathClass::refused) {
        return false;
    }
    if (request.body && !request.body->is_object()) {
        return false;
    }
    const QString& method = request.method;
    if (method != QLatin1String("GET") && method != QLatin1String("POST") && method != QLatin1String("PUT")) {
        return false;
    }
    if (pathClass == PathClass::account) {
        if (!request.credential) {
            return false;
        }
        // Without a shape only a plain GET goes through. A POST whose body failed its predicate
        // has shape 0 and stops here, as does a GET with a body, since no shape is given for GET.
        if (shape == 0 && (method != QLatin1String("GET") || request.body)) {
            return false;
        }
    } else if (method == QLatin1String("PUT")) {
        // Authentication paths take GET and POST. Their bodies need only be objects, because the
        // shape is not consulted for them.
        return false;
    }
    if (!queryAllowed(request.path, method, request.query, pathClass)) {
        return false;
    }
    // Authentication paths may come without a credential, but one that is given must be valid on
    // any path.
    if (request.credential && !request.credential->valid()) {
        return false;
    }
    // An empty captcha passes, so requests that carry none need no special case.
    return request.captcha.size() <= 2048 && !request.captcha.contains(u'\r') && !request.captcha.contains(u'\n');
}

} // namespace velk::app
