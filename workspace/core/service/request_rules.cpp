/*
 * Decides which pairs of method and path the client may send, how some of them are treated and
 * which risky bodies are refused, and turns a failed request into a sentence to show. Path rules
 * mostly look the path up in fixed sets, each built at its first use. Body rules read JSON fields
 * strictly and give a refusal text or nothing. Only those sets and one compiled pattern are kept
 * between calls, so the functions can be called in any order.
 */
#include "workspace/core/service/request_rules.h"

#include "workspace/core/models/models.h"
#include "workspace/core/platform/http_client.h"

#include <QRegularExpression>
#include <QSet>

namespace velk::workspace {

namespace {

using Paths = QSet<QString>;

Paths paths(std::initializer_list<const char*> list)
{
    Paths set;
    for (const char* path : list) {
        set.insert(QString::fromLatin1(path));
    }
    return set;
}

// Lookups compare the whole path, so a trailing slash or a query string would not match. An
// endpoint has to be listed under each method it is used with.
const Paths& getPaths()
{
    static const Paths set = paths({
        "/api/scale-up", "/api/affiliates", "/api/affiliates/payout-details", "/api/order-flow",
        "/api/smart-calendar", "/api/bots/presets", "/api/account", "/api/account/deletion", "/api/billing",
        "/api/accounts/setup", "/api/accounts/summary", "/api/accounts/provision", "/api/accounts/replacement",
        "/api/accounts/removal", "/api/account-insights", "/api/bots", "/api/bots/remote", "/api/bots/suite",
        "/api/assistant", "/api/tessary", "/api/broker-symbols", "/api/journal", "/api/mt5", "/api/workspace",
        "/api/trading", "/api/trading/stream", "/api/market", "/api/mobile/chart", "/api/mobile/review",
        "/api/account/notifications", "/api/activity", "/api/activity/push", "/api/activity/preferences",
        "/api/custom-velk", "/api/quenzar-feed", "/api/chat", "/api/chat/socket", "/api/chat/channel", "/api/fund",
        "/api/academy", "/api/mobile/auth-settings",
    });
    return set;
}

// A path may stand in several method sets: "/api/activity" is here, among the reads and among the
// patches, while "/api/auth/sign-out" is listed for POST only.
const Paths& postPaths()
{
    static const Paths set = paths({
        "/api/scale-up", "/api/affiliates", "/api/affiliates/payout-details", "/api/bots/presets",
        "/api/assistant/attachments", "/api/accounts/provision", "/api/accounts/replacement", "/api/accounts/removal",
        "/api/journal", "/api/auth/sign-out", "/api/account", "/api/account/deletion", "/api/accounts", "/api/mt5",
        "/api/bots", "/api/bots/remote", "/api/bots/suite", "/api/assistant", "/api/tessary", "/api/trading",
        "/api/mobile/chart", "/api/mobile/research", "/api/custom-velk", "/api/account/notifications",
        "/api/activity", "/api/activity/push", "/api/activity/preferences", "/api/quenzar-feed",
        "/api/quenzar-feed/media", "/api/chat", "/api/chat/media", "/api/fund", "/api/academy",
        "/api/auth/sign-in/email", "/api/auth/sign-up/email", "/api/auth/request-password-reset",
        "/api/auth/send-verification-email",
    });
    return set;
}

const Paths& putPaths()
{
    static const Paths set = paths({"/api/workspace"});
    return set;
}

const Paths& patchPaths()
{
    static const Paths set
        = paths({"/api/account", "/api/account/notifications", "/api/activity", "/api/activity/preferences"});
    return set;
}

const Paths& deletePaths()
{
    static const Paths set = paths({"/api/activity/push"});
    return set;
}

// These paths are in the POST set as well, and that set decides whether they may be sent. A path
// added only here would be recognized as a sign-in but still refused by allowedRequest.
const Paths& signInPosts()
{
    static const Paths set = paths({"/api/auth/sign-in/email", "/api/auth/sign-up/email",
                                    "/api/auth/request-password-reset", "/api/auth/send-verification-email"});
    return set;
}

// Being listed here gives no permission to send, which is up to the method sets. The method plays
// no part, so "/api/trading" is scoped for reads and writes alike.
const Paths& scopedPaths()
{
    static const Paths set = paths({"/api/custom-velk", "/api/assistant", "/api/tessary", "/api/trading",
                                    "/api/trading/stream", "/api/trading/commands", "/api/mt5",
                                    "/api/accounts/setup", "/api/account-insights", "/api/mobile/review",
                                    "/api/broker-symbols"});
    return set;
}

// Body readers for the risky-action rules. "True" is the JSON value true only,
// an integer is a JSON integer (never 3.0), a text any JSON string.
bool isTrue(const Json& body, const char* key)
{
    return models::isTrue(body, key);
}

bool isText(const Json& body, const char* key)
{
    return models::field(body, key).is_string();
}

bool isInteger(const Json& body, const char* key)
{
    return models::field(body, key).is_number_integer();
}

// The sign of a JSON integer (unsigned values beyond the signed range stay positive).
int integerSign(const Json& body, const char* key)
{
    // Callers test isInteger first, because reading a text as a number throws.
    const Json& value = models::field(body, key);
    // Large unsigned values are read in their own type, since 2^63 converted to the signed type
    // could come out negative.
    if (value.is_number_unsigned()) {
        return value.get<std::uint64_t>() > 0 ? 1 : 0;
    }
    const std::int64_t number = value.get<std::int64_t>();
    return number > 0 ? 1 : (number < 0 ? -1 : 0);
}

// Gives an empty text both for a missing field and for one of another kind. A rule that must tell
// these from a real empty text asks isText as well.
QString text(const Json& body, const char* key)
{
    const Json& value = models::field(body, key);
    return value.is_string() ? models::qText(value.get<std::string>()) : QString();
}

bool isRequestId(const Json& body, const char* key)
{
    // Takes exactly 36 characters out of the digits, a to f and the hyphen. The anchors make the
    // pattern cover the whole text, so a longer text with a matching piece fails, as does an
    // upper-case letter. The static keeps the pattern compiled between calls.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[a-f0-9-]{36}")));
    return isText(body, key) && pattern.match(text(body, key)).hasMatch();
}

bool allTexts(const Json& body, std::initializer_list<const char*> keys)
{
    return std::all_of(keys.begin(), keys.end(), [&](const char* key) { return isText(body, key); });
}

bool oneOf(const QString& value, std::initializer_list<const char*> options)
{
    return std::any_of(options.begin(), options.end(),
                       [&](const char* option) { return value == QLatin1String(option); });
}

// Matches by prefix, so "/api/assistant/attachments" counts too. The answer only picks the advice
// that requestFailure gives.
bool conversationPath(const QString& path)
{
    return path.startsWith(QLatin1String("/api/assistant")) || path.startsWith(QLatin1String("/api/custom-velk"));
}

} // namespace

// Refuses by default: a method other than the five below, or a path missing from its method's set,
// gives false. Method names are compared exactly, so "get" is refused.
bool allowedRequest(const QString& method, const QString& path)
{
    if (method == QLatin1String("GET")) {
        return getPaths().contains(path);
    }
    if (method == QLatin1String("POST")) {
        return postPaths().contains(path);
    }
    if (method == QLatin1String("PUT")) {
        return putPaths().contains(path);
    }
    if (method == QLatin1String("PATCH")) {
        return patchPaths().contains(path);
    }
    if (method == QLatin1String("DELETE")) {
        return deletePaths().contains(path);
    }
    return false;
}

bool signInRequest(const QString& method, const QString& path)
{
    if (method == QLatin1String("GET")) {
        return path == QLatin1String("/api/mobile/auth-settings");
    }
    return method == QLatin1String("POST") && signInPosts().contains(path);
}

bool accountScopedPath(const QString& path)
{
    return scopedPaths().contains(path);
}

// Only reads count: a POST to "/api/mt5" is not slow by this rule, although a GET of the same path
// is.
bool slowRead(const QString& method, const QString& path)
{
    return method == QLatin1String("GET")
        && (path == QLatin1String("/api/account-insights") || path == QLatin1String("/api/mobile/review")
            || path == QLatin1String("/api/mt5"));
}

bool quietWrite(const QString& method, const QString& path, const Json& body)
{
    if (method == QLatin1String("GET")) {
        return false;
    }
    // The chat prefix takes in "/api/chat/media" as well, while the other two paths must match
    // whole.
    if (path.startsWith(QLatin1String("/api/chat")) || path == QLatin1String("/api/academy")
        || path == QLatin1String("/api/quenzar-feed/media")) {
        return true;
    }
    // On the feed path the body decides: "story-like" is quiet, and a missing or different action
    // is not.
    return path == QLatin1String("/api/quenzar-feed") && oneOf(text(body, "action"), {"story-seen", "story-like"});
}

bool writeSkipsActivityRefresh(const QString& path)
{
    // The prefix also covers "/api/activity/push" and "/api/activity/preferences".
    return path.startsWith(QLatin1String("/api/activity")) || path == QLatin1String("/api/fund");
}

// Gives the sentence to show when a body lacks what its action requires, or nothing when no rule
// objects. Each path has its own branch, so at most one set of rules applies, and a path without a
// branch passes. The body is read and never changed.
std::optional<QString> riskyBodyRefusal(const QString& method, const QString& path, const Json& body,
                                        bool actionsAllowed)
{
    if (method != QLatin1String("POST")) {
        return std::nullopt;
    }
    // Read once for the branches below; a missing or non-text action becomes an empty text, which
    // matches none of the options.
    const QString action = text(body, "action");
    if (path == QLatin1String("/api/accounts/removal")) {
        // The caller's `actionsAllowed` counts only for removal and replacement; the other
        // branches do not look at it.
        if (!actionsAllowed || !isTrue(body, "confirm") || !allTexts(body, {"accountId", "review", "requestId"})
            || !isRequestId(body, "requestId")) {
            return QStringLiteral("Review the exact account before removing it.");
        }
    } else if (path == QLatin1String("/api/accounts/replacement")) {
        if (!actionsAllowed || !isTrue(body, "confirm")
            || !allTexts(body, {"oldAccountId", "accountId", "serverId", "review", "password", "requestId"})
            || !isRequestId(body, "requestId")) {
            return QStringLiteral("Review the exact old account, replacement and paid slot before confirming.");
        }
    } else if (path == QLatin1String("/api/tessary")) {
        // The conditions gather in `ok`, so the later steps run only on a body whose action is
        // listed and whose revision is an integer. integerSign relies on that.
        bool ok = isText(body, "action") && oneOf(action, {"configure", "start", "pause", "retry-confirmation"})
            && allTexts(body, {"login", "server"}) && isInteger(body, "revision");
        // Starting needs a "confirm" of true, while "configure" and "pause" pass without one.
        if (ok && action == QLatin1String("start")) {
            ok = isTrue(body, "confirm");
        }
        // A retry needs a revision above 0 and must carry neither a true "confirm" nor a "config"
        // key. The key's mere presence is enough to refuse, even with a null value.
        if (ok && action == QLatin1String("retry-confirmation")) {
            ok = integerSign(body, "revision") > 0 && !isTrue(body, "confirm") && !body.contains("config");
        }
        if (!ok) {
            return QStringLiteral("Review this account\u2019s Tessary settings first.");
        }
    } else if (path == QLatin1String("/api/bots/remote")) {
        // Each remote action, stopping and pausing included, needs a true "confirm" and two ids of
        // the request id form.
        if (!isTrue(body, "confirm") || !isRequestId(body, "id") || !isText(body, "action")
            || !oneOf(action, {"install", "changeover", "start", "stop", "pause", "resume", "apply", "revoke"})
            || !isInteger(body, "revision") || !isRequestId(body, "requestId")) {
            return QStringLiteral("Review the account-bound bot request first.");
        }
    } else if (path == QLatin1String("/api/bots")) {
        // The refusals run from general to specific, so the member first hears about the choice of
        // bot and account, then about the configuration and confirmation, and last about the
        // revision.
        if (!allTexts(body, {"accountId", "botId"})) {
            return QStringLiteral("Choose a bot and account first.");
        }
        // An action other than these two, or none at all, passes this branch once both ids are
        // texts.
        const bool terminal = isText(body, "action") && oneOf(action, {"start", "stop"});
        if (terminal && (!isTrue(body, "confirm") || !isText(body, "configuration"))) {
            return QStringLiteral("Review the saved configuration and confirm the terminal action.");
        }
        // Only a start needs the revision. Here 0 is accepted and -1 is not, unlike the Tessary
        // retry, which needs a value above 0.
        if (isText(body, "action") && action == QLatin1String("start")
            && (!isInteger(body, "revision") || integerSign(body, "revision") < 0)) {
            return QStringLiteral("Review the saved draft revision.");
        }
    } else if (path == QLatin1String("/api/mt5")) {
        if (isText(body, "action") && oneOf(action, {"connect", "reconnect"})) {
            bool ok = isTrue(body, "consent") && allTexts(body, {"broker", "login", "server"});
            // Only "connect" needs a password, and a missing one reads as empty and fails the same
            // way. A "reconnect" passes without it.
            if (ok && action == QLatin1String("connect")) {
                ok = !text(body, "password").isEmpty();
            }
            if (!ok) {
                return QStringLiteral("Review your approved account and authorize its secure connection.");
            }
        }
    } else if (path == QLatin1String("/api/trading")) {
        // Only "submit" is held to the confirmation and the id; other trading actions pass this
        // check.
        if (isText(body, "action") && action == QLatin1String("submit")
            && (!isTrue(body, "confirm") || !isRequestId(body, "id"))) {
            return QStringLiteral("Review and confirm a fresh order first.");
        }
    }
    return std::nullopt;
}

// Rethrows the stored failure to sort it by type. A service error already has its sentence and
// comes back as it is, a transport error gets one by its kind, and anything else gets a general
// one. `failure` must not be null, because std::rethrow_exception requires an exception to throw.
VelkApiError requestFailure(std::exception_ptr failure, const QString& path)
{
    const bool conversation = conversationPath(path);
    try {
        std::rethrow_exception(failure);
    } catch (const VelkApiError& error) {
        return error;
    } catch (const platform::HttpError& error) {
        switch (error.kind()) {
        case platform::HttpError::Kind::timeout:
            return VelkApiError(QStringLiteral("Velk is taking longer to respond. Pull down to retry."));
        case platform::HttpError::Kind::connect:
            return VelkApiError(QStringLiteral("Connect to the internet to load your Velk account."));
        case platform::HttpError::Kind::tls:
            return VelkApiError(QStringLiteral(
                "A secure connection to Velk could not be established. Try again on a trusted network."));
        case platform::HttpError::Kind::tooLarge:
            return VelkApiError(QStringLiteral("This response is too large. Open the full workspace."));
        // Both kinds leave the switch for the sentence below it. The request may have reached the
        // service before the connection broke, so the member is told to look for a result before
        // repeating it.
        case platform::HttpError::Kind::interrupted:
        case platform::HttpError::Kind::closed:
            break;
        }
        return VelkApiError(conversation
                                ? QStringLiteral("The connection was interrupted. Check conversation history for a "
                                                 "saved result before sending again.")
                                : QStringLiteral("The connection was interrupted. Refresh this view to check the "
                                                 "latest status before repeating any action."));
    } catch (...) {
        // The outcome is just as uncertain here, so the advice again points to the place where a
        // result would show: the history for conversations, a refreshed view for the rest.
        return VelkApiError(conversation
                                ? QStringLiteral("Velk could not complete this view. Check conversation history for "
                                                 "your result before sending again.")
                                : QStringLiteral("Velk could not complete this view. Refresh to check the latest "
                                                 "status before repeating any action."));
    }
}

} // namespace velk::workspace
