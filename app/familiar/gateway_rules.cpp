/*
 * Matches a request's method, path and JSON body against hand-written rules and names the first
 * rule that holds, or none. gatewayBodyRule picks the candidate rules by method and path, and
 * firstHolding tries them in order. The rules are plain predicates over a GatewayBodyInput: they
 * compare the body with the account, member and flags of the input and change nothing, so they can
 * be read and altered one at a time. Many of them end in keysWithin or fundFields, which turn down
 * a body with a key the rule does not list. The helpers in the gateway namespace do the type,
 * length and pattern checks on single values.
 */
#include "app/familiar/gateway_rules.h"

#include "app/accounts/account_api.h"
#include "workspace/core/feed_media/feed_reply_media.h"
#include "workspace/core/models/models.h"

#include <QRegularExpression>

#include <algorithm>

namespace velk::app {

namespace gateway {

namespace {

QRegularExpression wholeValue(const char* pattern)
{
    // anchoredPattern ties the expression to the very start and end of the text. Without it a
    // match anywhere inside a longer text would count, and a hand-written "$" would still let a
    // trailing newline through.
    return QRegularExpression(QRegularExpression::anchoredPattern(QLatin1String(pattern)));
}

const QRegularExpression& uuidPattern()
{
    // Built once on first use and then shared, so the expression is not compiled anew for each
    // check; being static, it also outlives the reference handed out.
    static const QRegularExpression pattern
        = wholeValue("[a-fA-F0-9]{8}-[a-fA-F0-9]{4}-[a-fA-F0-9]{4}-[a-fA-F0-9]{4}-[a-fA-F0-9]{12}");
    return pattern;
}

} // namespace

bool isUuid(const QString& text)
{
    return uuidPattern().match(text).hasMatch();
}

// An account key is either a UUID or "primary-" followed by 1 to 88 letters, digits, underscores
// or hyphens. The longest primary key is therefore 8 + 88 = 96 characters, and "primary-" alone
// fails.
bool isAccountKey(const QString& text)
{
    static const QRegularExpression primary = wholeValue("primary-[A-Za-z0-9_-]{1,88}");
    return isUuid(text) || primary.match(text).hasMatch();
}

// Accepts 6 to 64 characters from letters, digits, underscore and hyphen, so "ab_12" with five
// characters fails and "ab_123" passes.
bool isMemberHandle(const QString& text)
{
    static const QRegularExpression pattern = wholeValue("[A-Za-z0-9_-]{6,64}");
    return pattern.match(text).hasMatch();
}

// A NUL character counts as a break too, besides carriage return and line feed.
bool hasLineBreak(const QString& text)
{
    return text.contains(u'\r') || text.contains(u'\n') || text.contains(QChar(0));
}

QString textForm(const Json& value)
{
    // Strings must be handled before the final encodeJson step, which would put JSON quotes around
    // them and make a UUID or login fail its comparison.
    if (value.is_string()) {
        return models::qText(value.get_ref<const std::string&>());
    }
    if (value.is_boolean()) {
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    }
    if (value.is_null()) {
        return QStringLiteral("null");
    }
    // A number takes the form numberText gives it, which lets a numeric login be compared with the
    // account's text. What has no such form, like an object or array, falls through to its JSON
    // encoding.
    if (const std::optional<QString> number = models::numberText(value)) {
        return *number;
    }
    return QString::fromUtf8(models::encodeJson(value));
}

// Unlike textForm this converts nothing: a number or boolean gives no value, so callers can insist
// that the field was sent as a string.
std::optional<QString> text(const Json& value)
{
    if (!value.is_string()) {
        return std::nullopt;
    }
    // get_ref throws when the value is of another type, so the is_string check has to come first;
    // the other helpers that use get_ref keep the same order.
    return models::qText(value.get_ref<const std::string&>());
}

bool textOfLength(const Json& value, qsizetype minimum, qsizetype maximum)
{
    if (!value.is_string()) {
        return false;
    }
    // The length is that of the QString, in UTF-16 units and not in bytes. An emoji outside the
    // basic plane counts as 2, and an accented letter in one code point counts as 1 although UTF-8
    // needs two bytes for it.
    const qsizetype length = models::qText(value.get_ref<const std::string&>()).size();
    return length >= minimum && length <= maximum;
}

bool sameText(const Json& value, const QString& expected)
{
    return value.is_string() && models::qText(value.get_ref<const std::string&>()) == expected;
}

bool wholeNumber(const Json& value, qint64 minimum, qint64 maximum)
{
    const std::optional<qint64> number = account_api::wholeNumber(value);
    // Both bounds are inclusive. A value that account_api::wholeNumber does not take as a whole
    // number is refused whatever the bounds are.
    return number && *number >= minimum && *number <= maximum;
}

// Checks for surplus keys, not for missing ones: an empty object passes. A rule must therefore
// test its required fields separately. A listed key may be left out, and a key with a null value
// still counts as present.
bool keysWithin(const Json& object, std::initializer_list<std::string_view> keys)
{
    if (!object.is_object()) {
        return false;
    }
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (std::find(keys.begin(), keys.end(), std::string_view(it.key())) == keys.end()) {
            return false;
        }
    }
    return true;
}

bool absentOrNull(const Json& object, std::string_view key)
{
    // Relies on field giving a null value for a key that is not there, which makes a missing key
    // and an explicit null look the same. Where that difference matters, the rules ask
    // body.contains instead.
    return models::field(object, key).is_null();
}

} // namespace gateway

namespace {

using gateway::absentOrNull;
using gateway::keysWithin;
using gateway::sameText;
using gateway::textForm;
using gateway::textOfLength;
using gateway::wholeNumber;
using models::field;
using models::isText;
using models::isTrue;

// Upper bound for the amounts in fund bodies: 10,000,000,000 cents are 100,000,000 whole units.
constexpr qint64 maxFundCents = 10'000'000'000;

bool oneOf(const Json& value, std::initializer_list<std::string_view> texts)
{
    // The comparison is exact and case-sensitive, and a value that is not a string matches
    // nothing. A true result thus also proves that the value is a string, which botSuiteAction
    // relies on.
    return value.is_string()
        && std::find(texts.begin(), texts.end(), std::string_view(value.get_ref<const std::string&>())) != texts.end();
}

bool uuidText(const Json& value)
{
    const std::optional<QString> text = gateway::text(value);
    return text && gateway::isUuid(*text);
}

bool uuidTextForm(const Json& value)
{
    // Goes through textForm, so a missing field becomes the text "null" and fails the pattern; no
    // separate check for absence is needed.
    return gateway::isUuid(textForm(value));
}

bool accountKey(const Json& value)
{
    return gateway::isAccountKey(textForm(value));
}

// A non-empty text of at most `maximum` units without a line break.
bool secret(const Json& value, qsizetype maximum)
{
    const std::optional<QString> text = gateway::text(value);
    return text && !text->isEmpty() && text->size() <= maximum && !gateway::hasLineBreak(*text);
}

bool boolOrAbsent(const Json& object, std::string_view key)
{
    const Json& value = field(object, key);
    return value.is_null() || value.is_boolean();
}

// The listed values hold no two equal entries.
bool distinct(const Json& list)
{
    // Compares each pair once and so grows with the square of the length. The calls for mentions,
    // stories and media check the size first, which keeps this small: 20 stories mean at most 190
    // comparisons.
    for (auto a = list.begin(); a != list.end(); ++a) {
        for (auto b = std::next(a); b != list.end(); ++b) {
            if (*a == *b) {
                return false;
            }
        }
    }
    return true;
}

bool hasAccount(const GatewayBodyInput& input)
{
    return input.account != nullptr;
}

bool approvedAccount(const GatewayBodyInput& input)
{
    return input.account != nullptr && input.account->approved();
}

bool accountIdOf(const GatewayBodyInput& input, const Json& value)
{
    // Without an account nothing matches, so a body that names an account id fails here rather
    // than reading through a null pointer.
    return input.account != nullptr && sameText(value, input.account->id());
}

bool isMember(const GatewayBodyInput& input, const Json& value)
{
    return sameText(value, input.memberId);
}

// --- Trading account and bots -------------------------------------------------

bool mt5Guard(const GatewayBodyInput& input)
{
    // The conditions shared by both trading account rules: an approved account, no enrollment-only
    // state, no query and a service origin. Since approvedAccount also tests for null, a caller
    // may dereference input.account once this holds.
    return approvedAccount(input) && !input.enrollmentOnly && !input.hasQuery && input.serviceOrigin;
}

bool mt5Connect(const GatewayBodyInput& input)
{
    const Json& body = input.body;
    // mt5Guard has to succeed before the account is dereferenced below; moving that line up would
    // read a null pointer when the input has no account.
    if (!isText(field(body, "action"), "connect") || !mt5Guard(input)) {
        return false;
    }
    const VelkAccount& account = *input.account;
    // Broker, login and server must repeat the account's own values as strings, so a body can't
    // name one account while the input holds another. The password may have 1 to 128 units and no
    // line break.
    return isTrue(body, "consent") && sameText(field(body, "broker"), account.broker())
        && sameText(field(body, "login"), account.login()) && sameText(field(body, "server"), account.server())
        && isText(field(body, "instrument"), "XAUUSD") && uuidText(field(body, "requestId"))
        && secret(field(body, "password"), 128)
        && keysWithin(body, {"action", "broker", "login", "server", "password", "requestId", "instrument", "consent"});
}

bool mt5ServerChange(const GatewayBodyInput& input)
{
    const Json& body = input.body;
    if (!isText(field(body, "action"), "change_server") || !mt5Guard(input)) {
        return false;
    }
    const VelkAccount& account = *input.account;
    // previousServer must be the server the account has now, and the new one must differ from it.
    // With the account on "A", a change from "A" to "B" passes, while "A" to "A" and "B" to "C"
    // fail.
    return isTrue(body, "confirm") && sameText(field(body, "login"), account.login())
        && sameText(field(body, "previousServer"), account.server()) && secret(field(body, "server"), 100)
        && !sameText(field(body, "server"), account.server())
        && keysWithin(body, {"action", "login", "previousServer", "server", "confirm"});
}

bool botSuiteAction(const GatewayBodyInput& input)
{
    const Json& body = input.body;
    const Json& product = field(body, "product");
    const Json& action = field(body, "action");
    if (!hasAccount(input)
        || !oneOf(product, {"velk-trade-engine", "orvane-quick-scalp", "orvane-semi-auto", "tessary"})
        || !oneOf(action,
                  {"start", "resume", "stop", "stop-only", "stop-review", "stop-confirm", "select", "settings"})) {
        return false;
    }
    // get_ref is fine here because oneOf above has already established that the action is a
    // string.
    const std::string& name = action.get_ref<const std::string&>();
    const bool review = name == "stop-review" || name == "stop-confirm";
    // The two products that may be started, resumed and stopped by these actions. The other two
    // products get past the checks below with "select" and "settings" alone.
    const bool manual = product == "orvane-quick-scalp" || product == "orvane-semi-auto";
    if (!uuidTextForm(field(body, "id")) || !uuidTextForm(field(body, "profileId"))
        || !uuidTextForm(field(body, "requestId")) || !wholeNumber(field(body, "revision"), 1)) {
        return false;
    }
    // "stop-review" is the one action that goes without a confirmation; the "stop-confirm" that
    // belongs to the same pair needs it like the rest.
    if (name != "stop-review" && !isTrue(body, "confirm")) {
        return false;
    }
    // Starting, selecting and changing settings need flatConfirmed on top of confirm. Resuming and
    // the stop actions may carry the key but don't depend on it.
    if ((name == "start" || name == "select" || name == "settings") && !isTrue(body, "flatConfirmed")) {
        return false;
    }
    if (name != "select" && name != "settings" && !manual) {
        return false;
    }
    // The two direct stops are tied to one product each: "stop-only" to orvane-semi-auto and
    // "stop" to orvane-quick-scalp. "stop-review" and "stop-confirm" serve both.
    if ((name == "stop-only" && product != "orvane-semi-auto") || (name == "stop" && product != "orvane-quick-scalp")) {
        return false;
    }
    if (name == "settings" && !field(body, "configuration").is_object()) {
        return false;
    }
    const Json& scope = field(body, "scope");
    // The semi-auto product must state its scope in a review, whereas quick-scalp may leave it
    // out. The two texts are not interchangeable: "account-after-pause" fails for semi-auto.
    if (review) {
        const bool scoped = product == "orvane-semi-auto" ? isText(scope, "account-positions-after-pause")
                                                          : scope.is_null() || isText(scope, "account-after-pause");
        if (!scoped) {
            return false;
        }
    } else if (!scope.is_null()) {
        // Outside a review the scope must be empty. A "scope" key with null gets past this test
        // but still fails below, as the key lists for those actions don't contain it.
        return false;
    }
    if (review) {
        return keysWithin(body, {"id", "profileId", "product", "revision", "action", "requestId", "confirm",
                                 "flatConfirmed", "scope"});
    }
    // "configuration" is a known key for this action alone, so a "start" that carries one is
    // refused by the last list.
    if (name == "settings") {
        return keysWithin(body, {"id", "profileId", "product", "revision", "action", "requestId", "confirm",
                                 "flatConfirmed", "configuration"});
    }
    return keysWithin(body,
                      {"id", "profileId", "product", "revision", "action", "requestId", "confirm", "flatConfirmed"});
}

bool botConfiguration(const GatewayBodyInput& input)
{
    const Json& body = input.body;
    const Json& action = field(body, "action");
    if (!oneOf(action, {"configure", "configure-suite"})) {
        return false;
    }
    const bool suite = action == "configure-suite";
    // With an account the body must name exactly that one. Without an account the key itself must
    // be missing; even "accountId": null is refused, because contains looks at the key and not at
    // its value.
    const bool accountMatches = input.account ? accountIdOf(input, field(body, "accountId")) : !body.contains("accountId");
    if (!accountMatches || !oneOf(field(body, "botId"), {"velk-trade-engine", "orvane-quick-scalp", "orvane-semi-auto"})
        || !wholeNumber(field(body, "revision"), 0) || !field(body, "symbol").is_string()
        || !field(body, "timeframe").is_string() || !field(body, "settings").is_object()) {
        return false;
    }
    // "configure-suite" needs a request id in UUID form; plain "configure" does not.
    if (suite && !uuidTextForm(field(body, "requestId"))) {
        return false;
    }
    // exitsReviewed is optional, but when the key is there it must be a boolean and the action
    // must be "configure-suite". A null value fails.
    if (body.contains("exitsReviewed") && !(field(body, "exitsReviewed").is_boolean() && suite)) {
        return false;
    }
    return keysWithin(body, {"accountId", "botId", "product", "revision", "symbol", "timeframe", "settings", "action",
                             "requestId", "exitsReviewed"});
}

bool botPresetSave(const GatewayBodyInput& input)
{
    const Json& body = input.body;
    // Revision 0 is accepted here, in contrast to botSuiteAction, which starts at 1.
    return oneOf(field(body, "product"), {"orvane-quick-scalp", "orvane-semi-auto"}) && isTrue(body, "confirm")
        && wholeNumber(field(body, "revision"), 0) && field(body, "preset").is_object()
        && keysWithin(body, {"product", "preset", "revision", "confirm"});
}

bool tessaryAccount(const GatewayBodyInput& input)
{
    // hasAccount comes first because the two comparisons dereference the account. Login and server
    // must both be strings here; the configure rule is the one that also takes a numeric login.
    return hasAccount(input) && sameText(field(input.body, "login"), input.account->login())
        && sameText(field(input.body, "server"), input.account->server());
}

bool tessaryConfigure(const GatewayBodyInput& input)
{
    const Json& body = input.body;
    // The configure read hands the login back as a number at times: its digits count.
    return isText(field(body, "action"), "configure") && hasAccount(input)
        && textForm(field(body, "login")) == input.account->login()
        && sameText(field(body, "server"), input.account->server()) && wholeNumber(field(body, "revision"), 0)
        && field(body, "config").is_object()
        && keysWithin(body, {"action", "login", "server", "revision", "confirm", "strategyRevision", "config"});
}

bool tessaryPause(const GatewayBodyInput& input)
{
    const Json& body = input.body;
    return isText(field(body, "action"), "pause") && tessaryAccount(input) && wholeNumber(field(body, "revision"), 0)
        && keysWithin(body, {"action", "login", "server", "revision"});
}

bool tessaryConfirmationRetry(const GatewayBodyInput& input)
{
    const Json& body = input.body;
    const Json& confirm = field(body, "confirm");
    const Json& strategyRevision = field(body, "strategyRevision");
    // A retry must not carry a confirmation: confirm may be missing, null or false, and true is
    // refused. It also needs a revision of at least 1, where configure and pause accept 0.
    return isText(field(body, "action"), "retry-confirmation") && tessaryAccount(input)
        && wholeNumber(field(body, "revision"), 1) && (confirm.is_null() || confirm == false)
        && (strategyRevision.is_null() || wholeNumber(strategyRevision, 0))
        && keysWithin(body, {"action", "login", "server", "revision", "confirm", "strategyRevision"});
}

bool accountReplacement(const GatewayBodyInput& input)
{
    const Json& body = input.body;
    // The member must be the owner, and the old and new account must differ. Comparing their text
    // forms uses the same reading of the values as accountKey does.
    return isMember(input, field(body, "ownerId")) && isTrue(body, "confirm") && accountKey(field(body, "oldAccountId"))
        && accountKey(field(body, "accountId")) && uuidTextForm(field(body, "serverId"))
        && uuidTextForm(field(body, "requestId"))
        && textForm(field(body, "oldAccountId")) != textForm(field(body, "accountId"))
        && isText(field(body, "instrument"), "XAUUSD") && textOfLength(field(body, "review"), 1, 6'000)
        && secret(field(body, "password"), 128)
        && keysWithin(body, {"ownerId", "oldAccountId", "accountId", "serverId", "requestId", "instrument", "confirm",
                             "review", "password"});
}

bool accountRemoval(const GatewayBodyInput& input)
{
    const Json& body = input.body;
    // The review text is required and may have up to 6,000 units; an empty one fails, as does a
    // body for another owner.
    return isMember(input, field(body, "ownerId")) && isTrue(body, "confirm") && accountKey(field(body, "accountId"))
        && uuidTextForm(field(body, "requestId")) && textOfLength(field(body, "review"), 1, 6'000)
        && keysWithin(body, {"ownerId", "accountId", "requestId", "confirm", "review"});
}

bool memberDeletionRequest(const GatewayBodyInput& input)
{
    const Json& body = input.body;
    // The acknowledgement has to be the exact word "DELETE" in capitals, in addition to confirm
    // being true.
    return isText(field(body, "action"), "request") && isMember(input, field(body, "ownerId"))
        && isTrue(body, "confirm") && isText(field(body, "acknowledgement"), "DELETE")
        && uuidTextForm(field(body, "requestId"))
        && keysWithin(body, {"action", "ownerId", "confirm", "acknowledgement", "requestId"});
}

// --- Private fund -------------------------------------------------------------

// Besides "action", exactly these keys.
bool fundFields(const Json& body, std::initializer_list<std::string_view> keys)
{
    // Equal size plus the presence of each listed key leaves no room for an extra one. For the
    // keys "phone", "telegram" and "amountCents" with an action, the body must have exactly 3 + 1
    // = 4 entries. The list must hold no duplicates and not "action" itself, or the count would be
    // off.
    const std::size_t expected = keys.size() + (body.contains("action") ? 1 : 0);
    if (body.size() != expected) {
        return false;
    }
    for (std::string_view key : keys) {
        if (!body.contains(key)) {
            return false;
        }
    }
    return true;
}

bool fundCents(const Json& value, qint64 minimum = 1)
{
    // The lower bound is 1 cent unless the caller raises it, so zero and negative amounts fail.
    return wholeNumber(value, minimum, maxFundCents);
}

bool fundPicture(const Json& value)
{
    static const QRegularExpression base64 = QRegularExpression(
        QRegularExpression::anchoredPattern(QLatin1String("[A-Za-z0-9+/]+={0,2}")));
    const std::optional<QString> text = gateway::text(value);
    // The size is tested before the pattern, so an overlong text is never run through the
    // expression. As base64 packs three bytes into four characters, 800,000 characters stand for
    // at most 600,000 bytes.
    return text && text->size() >= 60 && text->size() <= 800'000 && base64.match(*text).hasMatch();
}

bool fund(const GatewayBodyInput& input)
{
    const Json& body = input.body;
    if (input.hasQuery) {
        return false;
    }
    // The branches below test the action as a string, so a missing action or one of another type
    // reaches the final return and fails.
    const Json& action = field(body, "action");
    if (isText(action, "apply")) {
        return field(body, "phone").is_string() && field(body, "telegram").is_string()
            && fundCents(field(body, "amountCents")) && fundFields(body, {"phone", "telegram", "amountCents"});
    }
    if (oneOf(action, {"withdraw-application", "take-out-cancel"})) {
        return uuidText(field(body, "id")) && fundFields(body, {"id"});
    }
    if (isText(action, "agree")) {
        // The version just has to be a whole number; no range is set and it is not compared with a
        // current version here.
        return account_api::wholeNumber(field(body, "version")).has_value() && isTrue(body, "agree")
            && fundFields(body, {"version", "agree"});
    }
    if (isText(action, "bank")) {
        return field(body, "name").is_string() && fundPicture(field(body, "picture"))
            && fundFields(body, {"name", "picture"});
    }
    // A first deposit may start at 1 cent, while an added one needs at least 100 cents and restart
    // set to true. A first deposit that carries "restart" fails, because fundFields allows no
    // extra key.
    if (isText(action, "deposit")) {
        const Json& kind = field(body, "kind");
        if (isText(kind, "first")) {
            return fundCents(field(body, "amountCents")) && fundPicture(field(body, "picture"))
                && fundFields(body, {"kind", "amountCents", "picture"});
        }
        if (isText(kind, "add")) {
            return isTrue(body, "restart") && fundCents(field(body, "amountCents"), 100)
                && fundPicture(field(body, "picture")) && fundFields(body, {"kind", "amountCents", "picture", "restart"});
        }
        return false;
    }
    if (isText(action, "take-out")) {
        const Json& everything = field(body, "everything");
        // Taking out everything must not name an amount, and a partial take-out must. Comparing
        // with true and false keeps other types out: a missing value, the number 1 or the text
        // "true" match neither branch and end in the final false.
        if (everything == true) {
            return fundFields(body, {"everything"});
        }
        if (everything == false) {
            return fundCents(field(body, "amountCents")) && fundFields(body, {"everything", "amountCents"});
        }
    }
    return false;
}

// --- Push, profile, academy ---------------------------------------------------

bool pushRegistration(const GatewayBodyInput& input)
{
    const Json& body = input.body;
    // The token may have 1 to 4,096 units, and the id is the one field that pushDeregistration
    // asks for later.
    return uuidTextForm(field(body, "id")) && oneOf(field(body, "platform"), {"ios", "android"})
        && textOfLength(field(body, "token"), 1, 4'096) && keysWithin(body, {"id", "platform", "token"});
}

bool pushDeregistration(const GatewayBodyInput& input)
{
    return uuidTextForm(field(input.body, "id")) && keysWithin(input.body, {"id"});
}

bool publicProfile(const GatewayBodyInput& input)
{
    const Json& body = input.body;
    const Json& action = field(body, "action");
    if (isText(action, "profile")) {
        const Json& links = field(body, "links");
        // The array test must precede all_of: iterating over a lone JSON string yields that string
        // itself, which would otherwise pass as a list of links. An empty array is accepted.
        return field(body, "name").is_string() && field(body, "handle").is_string() && field(body, "bio").is_string()
            && field(body, "avatar").is_string() && links.is_array()
            && std::all_of(links.begin(), links.end(), [](const Json& link) { return link.is_string(); })
            && keysWithin(body, {"action", "name", "handle", "bio", "avatar", "links"});
    }
    if (isText(action, "profile-image")) {
        return oneOf(field(body, "kind"), {"photo", "cover"}) && field(body, "data").is_string()
            && isTrue(body, "publicConsent") && keysWithin(body, {"action", "kind", "data", "publicConsent"});
    }
    return false;
}

bool academyProgress(const GatewayBodyInput& input)
{
    const Json& body = input.body;
    // Pages count from 1, so page 0 fails and 14,400 is the last one accepted.
    return !input.hasQuery && isText(field(body, "action"), "progress") && uuidText(field(body, "book"))
        && wholeNumber(field(body, "page"), 1, 14'400) && keysWithin(body, {"action", "book", "page"});
}

// --- Chat and feed media ------------------------------------------------------

bool chat(const GatewayBodyInput& input)
{
    // Chat bodies must not be tied to a trading account, hence the test on accountId; a null value
    // counts as none.
    return !input.hasQuery && absentOrNull(input.body, "accountId")
        && oneOf(field(input.body, "action"),
                 {"send", "read", "typing", "react", "delete", "profile", "block", "unblock", "report", "join", "leave",
                  "mute", "hide", "room-create", "room-update", "moderate"});
}

bool chatMedia(const GatewayBodyInput& input)
{
    return !input.hasQuery && absentOrNull(input.body, "accountId")
        && oneOf(field(input.body, "action"), {"begin", "complete"});
}

bool feedMedia(const GatewayBodyInput& input)
{
    const Json& body = input.body;
    if (input.hasQuery || !absentOrNull(body, "accountId")) {
        return false;
    }
    const Json& action = field(body, "action");
    if (isText(action, "begin")) {
        const Json& use = field(body, "use");
        const Json& kind = field(body, "kind");
        // Posts and stories take images and videos. A reply takes a voice recording or an image
        // whose mime is exactly "image/gif", and it must not have a "thumb" key, even a null one.
        if (oneOf(use, {"post", "story"})) {
            return oneOf(kind, {"image", "video"});
        }
        return isText(use, "reply") && !body.contains("thumb")
            && (isText(kind, "voice") || (isText(kind, "image") && isText(field(body, "mime"), "image/gif")));
    }
    if (isText(action, "complete")) {
        // "parts" is optional and its content is not examined here; the upload must be a string.
        return field(body, "upload").is_string() && keysWithin(body, {"action", "upload", "parts"});
    }
    return false;
}

// --- Feed ---------------------------------------------------------------------

// The key of an uploaded media file.
bool feedHeld(const Json& value)
{
    return textOfLength(value, 1, 4'096);
}

bool feedStoryId(const Json& value)
{
    return uuidText(value);
}

bool mention(const GatewayBodyInput& input, const Json& value)
{
    const std::optional<QString> handle = gateway::text(value);
    // A member can't mention their own handle: the text must have the form of a handle and differ
    // from memberId.
    return handle && gateway::isMemberHandle(*handle) && *handle != input.memberId;
}

bool optionalText(const Json& value, qsizetype maximum)
{
    // The minimum of 0 lets an empty string pass just like a missing or null value.
    return value.is_null() || textOfLength(value, 0, maximum);
}

bool feedStory(const GatewayBodyInput& input)
{
    const Json& body = input.body;
    const Json& kind = field(body, "kind");
    if (!feedStoryId(field(body, "id")) || !oneOf(kind, {"image", "video", "text"})) {
        return false;
    }
    // Text stories and media stories exclude each other's fields. A text story needs a style and a
    // text that is not blank after trimming, and has no "media" key; an image or video needs media
    // and has no "style" key.
    if (isText(kind, "text")) {
        const std::optional<QString> text = gateway::text(field(body, "text"));
        if (body.contains("media") || !text || text->trimmed().isEmpty()
            || !oneOf(field(body, "style"), {"night", "dawn", "ember", "mint", "gold", "ink"})) {
            return false;
        }
    } else if (!feedHeld(field(body, "media")) || body.contains("style")) {
        return false;
    }
    const Json& mood = field(body, "mood");
    // These limits hold for all three kinds: for a media story the text is an optional caption,
    // and for a text story this adds the 1,200 unit limit to the checks above.
    return optionalText(field(body, "text"), 1'200) && optionalText(field(body, "symbol"), 20)
        && (mood.is_null() || oneOf(mood, {"bull", "bear"}))
        && keysWithin(body, {"action", "id", "kind", "media", "text", "symbol", "mood", "style"});
}

bool feedCardSettings(const GatewayBodyInput& input)
{
    const Json& body = input.body;
    const Json& published = field(body, "published");
    if (!published.is_boolean()) {
        return false;
    }
    // Unpublishing works without an account, so {"published": false, "show": []} passes even when
    // the input has none. Publishing, or unpublishing with a named account, needs the id of the
    // input's account.
    const bool unpublished = published == false && absentOrNull(body, "account");
    if (!unpublished && !accountIdOf(input, field(body, "account"))) {
        return false;
    }
    const Json& show = field(body, "show");
    // As the entries must be distinct and come from six names, a valid list has at most six of
    // them; an empty list is fine.
    return show.is_array()
        && std::all_of(show.begin(), show.end(),
                       [](const Json& item) {
                           return oneOf(item, {"pnl", "balance", "curve", "activity", "markets", "broker"});
                       })
        && distinct(show) && keysWithin(body, {"action", "published", "account", "show"});
}

bool feedAction(const GatewayBodyInput& input, std::string_view action)
{
    const Json& body = input.body;
    static constexpr std::string_view free[]
        = {"post", "comment", "like", "vote", "delete", "block", "unblock", "report"};
    // These actions pass here without a key check; feedAttachments afterwards examines the
    // attachments they may carry. A traderId takes an action out of this group, which matters for
    // "block".
    if (std::find(std::begin(free), std::end(free), action) != std::end(free) && absentOrNull(body, "traderId")) {
        return true;
    }
    // "block" gets here when it has a traderId, and is then held to the same form as follow: a
    // valid handle other than the member's own, and no further keys.
    if (action == "follow" || action == "unfollow" || action == "block") {
        const std::optional<QString> trader = gateway::text(field(body, "traderId"));
        return trader && gateway::isMemberHandle(*trader) && *trader != input.memberId
            && keysWithin(body, {"action", "traderId"});
    }
    if (action == "repost") {
        return uuidText(field(body, "postId")) && field(body, "reposted").is_boolean()
            && keysWithin(body, {"action", "postId", "reposted"});
    }
    if (action == "story") {
        return feedStory(input);
    }
    if (action == "story-seen") {
        const Json& stories = field(body, "stories");
        // The limit of 1 to 20 entries comes before the checks that walk the list, so their cost
        // stays bounded.
        return stories.is_array() && !stories.empty() && stories.size() <= 20
            && std::all_of(stories.begin(), stories.end(), feedStoryId) && distinct(stories)
            && keysWithin(body, {"action", "stories"});
    }
    if (action == "story-like") {
        return feedStoryId(field(body, "story")) && field(body, "on").is_boolean()
            && keysWithin(body, {"action", "story", "on"});
    }
    if (action == "story-remove") {
        return feedStoryId(field(body, "story")) && keysWithin(body, {"action", "story"});
    }
    if (action == "story-report") {
        return feedStoryId(field(body, "story")) && oneOf(field(body, "reason"), {"spam", "harassment", "privacy", "other"})
            && keysWithin(body, {"action", "story", "reason"});
    }
    if (action == "card-settings") {
        return feedCardSettings(input);
    }
    return false;
}

// A trade or profit card attached to a post names the hosted account only.
bool feedCard(const GatewayBodyInput& input, const Json& card, std::initializer_list<std::string_view> keys)
{
    return card.is_object() && accountIdOf(input, field(card, "accountId")) && boolOrAbsent(card, "showAmount")
        && keysWithin(card, keys);
}

// Second half of the feed rule, run after feedAction for whatever action it let through. Each
// optional attachment is tied to the actions that may carry it. A null trade or pnl counts as
// absent, while quoteOf, mentions, media and gif count as soon as the key exists.
bool feedAttachments(const GatewayBodyInput& input, std::string_view action)
{
    const Json& body = input.body;
    const bool post = action == "post";
    const bool comment = action == "comment";
    if (!absentOrNull(body, "accountId")) {
        return false;
    }
    const Json& trade = field(body, "trade");
    if (!trade.is_null()
        && !(post && feedCard(input, trade, {"accountId", "ticket", "showAmount"})
             && field(trade, "ticket").is_string())) {
        return false;
    }
    const Json& pnl = field(body, "pnl");
    // A post carries a trade card or a profit card but not both, which is why the trade must be
    // null here.
    if (!pnl.is_null()
        && !(post && trade.is_null() && feedCard(input, pnl, {"accountId", "period", "showAmount"})
             && oneOf(field(pnl, "period"), {"day", "month", "all"}))) {
        return false;
    }
    if (body.contains("quoteOf") && !(post && uuidText(field(body, "quoteOf")))) {
        return false;
    }
    if (body.contains("mentions")) {
        const Json& mentions = field(body, "mentions");
        // Up to five mentions, in posts and comments. The array and size tests stand before
        // distinct, which would otherwise compare the pairs of a list of arbitrary length.
        if (!(post || comment) || !mentions.is_array() || mentions.size() > 5 || !distinct(mentions)
            || !std::all_of(mentions.begin(), mentions.end(),
                            [&input](const Json& item) { return mention(input, item); })) {
            return false;
        }
    }
    if (body.contains("media")) {
        const Json& media = field(body, "media");
        // A post has an array of one to four different media keys, whereas a comment has a single
        // key as plain text.
        const bool postMedia = post && media.is_array() && !media.empty() && media.size() <= 4
            && std::all_of(media.begin(), media.end(), feedHeld) && distinct(media);
        // Story media is let through because feedStory has already checked it as a single key;
        // without this exception no image or video story could pass.
        if (!postMedia && !(comment && feedHeld(media)) && action != "story") {
            return false;
        }
    }
    if (body.contains("gif")) {
        const Json& gif = field(body, "gif");
        // A GIF belongs to a comment without other media. keysWithin also fails for a value that
        // is not an object, so it doubles as the type check before the fields are read.
        if (!comment || body.contains("media") || !keysWithin(gif, {"url", "preview", "width", "height"})
            || !workspace::feedGifAddress(field(gif, "url"), false, input.gifHosts)
            || !workspace::feedGifAddress(field(gif, "preview"), true, input.gifHosts)
            || !wholeNumber(field(gif, "width"), 1) || !wholeNumber(field(gif, "height"), 1)) {
            return false;
        }
    }
    return true;
}

bool feed(const GatewayBodyInput& input)
{
    const Json& action = field(input.body, "action");
    if (input.hasQuery || !action.is_string()) {
        return false;
    }
    // The view points into the string held by input.body, which stays in place for the whole call.
    // Both checks must hold: the first judges the action, the second what is attached to it.
    const std::string_view name = action.get_ref<const std::string&>();
    return feedAction(input, name) && feedAttachments(input, name);
}

using Rule = bool (*)(const GatewayBodyInput&);

// The first of a path's rules that holds.
GatewayBodyRule firstHolding(const GatewayBodyInput& input,
                             std::initializer_list<std::pair<GatewayBodyRule, Rule>> rules)
{
    // The order of the list decides when more than one rule could hold, so a broader rule should
    // stand after a narrower one.
    for (const auto& [rule, holds] : rules) {
        if (holds(input)) {
            return rule;
        }
    }
    return GatewayBodyRule::none;
}

} // namespace

// Entry point of the rules. Method and path are compared exactly, so "post" in lower case or a
// path with a trailing slash gives none. A new rule needs a value in GatewayBodyRule, a predicate
// of the Rule type and an entry under its path here.
GatewayBodyRule gatewayBodyRule(const GatewayBodyInput& input)
{
    using R = GatewayBodyRule;
    const QStringView path = input.path;
    if (input.method == QByteArrayView("DELETE")) {
        // The push path is used with two methods: DELETE is matched against the deregistration
        // rule here, and POST against the registration rule further down. A DELETE on another path
        // ends here with none.
        return path == u"/api/activity/push" ? firstHolding(input, {{R::pushDeregistration, pushDeregistration}})
                                             : R::none;
    }
    if (input.method != QByteArrayView("POST")) {
        return R::none;
    }
    if (path == u"/api/mt5") {
        return firstHolding(input, {{R::mt5Connect, mt5Connect}, {R::mt5ServerChange, mt5ServerChange}});
    }
    if (path == u"/api/bots/suite") {
        return firstHolding(input, {{R::botSuiteAction, botSuiteAction}});
    }
    if (path == u"/api/bots") {
        return firstHolding(input, {{R::botConfiguration, botConfiguration}});
    }
    if (path == u"/api/bots/presets") {
        return firstHolding(input, {{R::botPresetSave, botPresetSave}});
    }
    if (path == u"/api/tessary") {
        // The three rules each ask for a different action text, so at most one of them can hold
        // for a body and their order has no effect on the result.
        return firstHolding(input, {{R::tessaryConfigure, tessaryConfigure},
                                    {R::tessaryPause, tessaryPause},
                                    {R::tessaryConfirmationRetry, tessaryConfirmationRetry}});
    }
    if (path == u"/api/accounts/replacement") {
        return firstHolding(input, {{R::accountReplacement, accountReplacement}});
    }
    if (path == u"/api/accounts/removal") {
        return firstHolding(input, {{R::accountRemoval, accountRemoval}});
    }
    if (path == u"/api/account/deletion") {
        return firstHolding(input, {{R::memberDeletionRequest, memberDeletionRequest}});
    }
    if (path == u"/api/fund") {
        return firstHolding(input, {{R::fund, fund}});
    }
    if (path == u"/api/custom-velk") {
        return firstHolding(input, {{R::publicProfile, publicProfile}});
    }
    if (path == u"/api/quenzar-feed") {
        return firstHolding(input, {{R::feed, feed}});
    }
    if (path == u"/api/quenzar-feed/media") {
        return firstHolding(input, {{R::feedMedia, feedMedia}});
    }
    if (path == u"/api/chat") {
        return firstHolding(input, {{R::chat, chat}});
    }
    if (path == u"/api/chat/media") {
        return firstHolding(input, {{R::chatMedia, chatMedia}});
    }
    if (path == u"/api/activity/push") {
        return firstHolding(input, {{R::pushRegistration, pushRegistration}});
    }
    if (path == u"/api/academy") {
        return firstHolding(input, {{R::academyProgress, academyProgress}});
    }
    return R::none;
}

} // namespace velk::app
