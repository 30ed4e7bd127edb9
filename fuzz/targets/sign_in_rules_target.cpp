/*
 * Holds the account app's sign-in rules against a second statement of them written out here. The
 * raw input is first tried as a page address and as a challenge token. If it decodes as JSON, the
 * same value is read as sign-in settings and as the description of a request, and a JSON string
 * goes through the address check again. Settings are tested both ways, accepted and refused. A
 * request is tested for its action shape first and, if it is allowed, for what that permission
 * must imply.
 */
#include "fuzz/targets/targets.h"

#include "app/auth/auth_api.h"
#include "app/auth/auth_errors.h"
#include "app/auth/challenge_rules.h"
#include "app/auth/request_rules.h"
#include "app/auth/session_records.h"
#include "workspace/core/models/json.h"
#include "workspace/core/models/models.h"
#include "workspace/core/platform/service_origin.h"

#include <QUrl>

#include <algorithm>

namespace velk::fuzz {

namespace {

// A value of another type becomes an empty text, so a malformed request description gives empty
// fields instead of an exception.
QString textOf(const Json& value)
{
    return value.is_string() ? models::qText(value.get_ref<const std::string&>()) : QString();
}

void checkSettings(const Json& value)
{
    // Empty when the key is missing or not a boolean. The conjunction below therefore asks whether
    // each flag was sent, not whether it is true: four flags of false are complete.
    const auto flag = [&value](const char* key) {
        const Json& found = models::field(value, key);
        return found.is_boolean() ? std::optional<bool>(found.get<bool>()) : std::nullopt;
    };
    const bool complete = value.is_object() && flag("verificationRequired") && flag("emailVerificationRequired")
                          && flag("recoveryAvailable") && flag("verificationMailAvailable");
    try {
        const app::AuthSettings settings = app::AuthSettings::fromJson(value);
        require(complete, "sign-in settings read without their four flags");
        require(settings.verificationRequired == *flag("verificationRequired")
                    && settings.recoveryAvailable == *flag("recoveryAvailable")
                    && settings.verificationMailAvailable == *flag("verificationMailAvailable"),
                "sign-in settings read other values than sent");
    } catch (const app::FormatError& error) {
        require(!complete, "complete sign-in settings refused");
        require(QString::fromUtf8(error.what()) == QLatin1String("Invalid authentication settings"), "settings refused in other words");
    }
}

// The page address and the frames it may open, against the rules written out
// on the parsed address.
void checkChallenge(const QString& text)
{
    const app::ChallengeSites sites;
    const QUrl page = sites.pageUrl();
    // Strict mode refuses malformed text where the default mode would try to correct it, so the
    // comparison is with the address as it was given.
    const QUrl url(text, QUrl::StrictMode);
    if (app::isVelkChallengeUrl(text, sites)) {
        // QUrl reports port -1 when none is written, so a missing port and an explicit 443 both
        // count as the https port.
        require(url.isValid() && url.scheme() == QLatin1String("https") && url.host() == page.host()
                    && (url.port() == -1 || url.port() == 443) && url.path() == page.path() && url.userInfo().isEmpty()
                    && !url.hasQuery() && !url.hasFragment(),
                "an address taken for the verification page that is not it");
        require(app::allowedChallengeNavigation(text, true, sites) && app::allowedChallengeNavigation(text, false, sites),
                "the verification page refused as a navigation");
    } else {
        require(!app::allowedChallengeNavigation(text, true, sites), "the main frame goes somewhere else than the page");
    }
    // Only subframe addresses other than the page get here. The two blank documents match as whole
    // texts, so about:blank with a fragment would have to meet the provider rule instead.
    if (app::allowedChallengeNavigation(text, false, sites) && !app::isVelkChallengeUrl(text, sites)) {
        const bool blank = text == QLatin1String("about:blank") || text == QLatin1String("about:srcdoc");
        require(blank
                    || (url.scheme() == QLatin1String("https") && url.host() == sites.providerHost
                        && url.userInfo().isEmpty() && (url.port() == -1 || url.port() == 443)),
                "a frame opens a host other than the provider's");
    }
    // The range excludes the space, which lies just below the exclamation mark. An empty text
    // satisfies all_of, so the token rule is expected to take it.
    const bool visible = text.size() <= app::maxChallengeTokenLength
                         && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'!' && c <= u'~'; });
    require(app::validChallengeToken(text) == visible, "a token taken against its rule");
}

void checkRequest(const Json& value)
{
    app::TransportRequest request;
    request.path = textOf(models::field(value, "path"));
    // Without a string here the method keeps the request's default, whereas a missing path or
    // captcha becomes empty.
    if (const Json& method = models::field(value, "method"); method.is_string()) {
        request.method = textOf(method);
    }
    const Json query = models::object(value, "query");
    for (const auto& [key, item] : query.items()) {
        request.query.insert(models::qText(key), textOf(item));
    }
    // A body of null is set as a body and not left out, so the rule that a body must be a map
    // applies to it.
    if (value.is_object() && value.contains("body")) {
        request.body = value.at("body");
    }
    const Json& cookie = models::field(value, "cookie");
    if (cookie.is_string()) {
        request.credential = app::SessionCredential(QStringLiteral("better-auth.session_token"), textOf(cookie));
    }
    request.captcha = textOf(models::field(value, "captcha"));

    // A missing body is passed as null. Shape 0 stands for no action and is the only shape
    // accepted below without a map as body.
    const int shape = app::actionShapeOf(request.method, request.path, request.body.value_or(Json()));
    require(shape >= 0 && shape <= 11, "an action shape outside 0..11");
    require(shape == 0 || (request.body && request.body->is_object()), "an action read from no body");
    require(!app::isServiceTextAction(0) && !app::isSettingsAction(0), "no action counted as one");
    const app::PathClass pathClass = app::pathClassOf(request.path);
    require(shape == 0 || pathClass == app::PathClass::account, "an action on a path of no account");
    // A refusal ends the check. What follows are conditions an allowed request must meet, not a
    // full list of what makes one allowed.
    if (!app::requestAllowed(request, shape)) {
        return;
    }
    require(pathClass != app::PathClass::refused, "a request allowed to a refused path");
    require(request.method == QLatin1String("GET") || request.method == QLatin1String("POST")
                || request.method == QLatin1String("PUT"),
            "a request allowed with another method");
    require(!request.body || request.body->is_object(), "a request allowed with a body that is no map");
    require(pathClass != app::PathClass::account || (request.credential && request.credential->valid()),
            "an account request allowed without a valid session");
    require(pathClass != app::PathClass::authentication || request.method != QLatin1String("PUT"),
            "a sign-in request allowed as PUT");
    require(request.captcha.size() <= 2048 && !request.captcha.contains(u'\r') && !request.captcha.contains(u'\n'),
            "a request allowed with a captcha that could split a header");
    if (request.credential && request.credential->valid()) {
        // Asks again with a copy that differs only in its session. The shape can be reused because
        // it is computed from method, path and body, so a changed answer comes from the session
        // alone.
        app::TransportRequest withoutSession = request;
        withoutSession.credential.reset();
        require(pathClass != app::PathClass::account || !app::requestAllowed(withoutSession, shape),
                "an account request allowed once its session is taken away");
    }
}

} // namespace

// Sign-in settings, the verification page's addresses and tokens, and the
// account app's rules on what it may send.
int signInRules(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // Comes before the decode, since an address written plainly is not JSON and would return
    // below.
    checkChallenge(QString::fromUtf8(bytes));
    Json value;
    try {
        value = models::decodeJson(bytes);
    } catch (const models::JsonDecodeError&) {
        return 0;
    }
    checkSettings(value);
    checkRequest(value);
    // The first pass saw this text with its quotes and escapes; this one sees the characters they
    // spell, so an address inside a JSON string is tried as well.
    if (value.is_string()) {
        checkChallenge(textOf(value));
    }
    return 0;
}

} // namespace velk::fuzz
