/*
 * Decides which addresses the captcha web view may load and which texts count as a well-formed
 * token. Both address checks share one strict parser and one port rule; the navigation check tries
 * the verification page first and then the wider allowances for sub-frames. Nothing here keeps
 * state.
 */
#include "app/auth/challenge_rules.h"

#ifndef VELK_CAPTCHA_HOST
#define VELK_CAPTCHA_HOST "challenges.cloudflare.com"
#endif

namespace velk::app {

namespace {

// QUrl's tolerant mode would repair what the rule must refuse.
std::optional<QUrl> strictUrl(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) {
        return std::nullopt;
    }
    return url;
}

bool defaultHttpsPort(const QUrl& url)
{
    const int port = url.port(-1);
    return port == -1 || port == 443;
}

} // namespace

QString buildChallengeProviderHost()
{
    return QStringLiteral(VELK_CAPTCHA_HOST);
}

bool isVelkChallengeUrl(const std::optional<QString>& url, const ChallengeSites& sites)
{
    const std::optional<QUrl> parsed = strictUrl(url.value_or(QString()));
    return parsed && parsed->scheme() == QLatin1String("https") && !parsed->host().isEmpty()
        && parsed->host() == sites.origin.host() && defaultHttpsPort(*parsed)
        && parsed->path(QUrl::FullyEncoded) == challengePagePath && parsed->userInfo().isEmpty()
        && !parsed->hasQuery() && !parsed->hasFragment();
}

bool allowedChallengeNavigation(const QString& url, bool mainFrame, const ChallengeSites& sites)
{
    if (isVelkChallengeUrl(url, sites)) {
        return true;
    }
    if (mainFrame) {
        return false;
    }
    if (url == QLatin1String("about:blank") || url == QLatin1String("about:srcdoc")) {
        return true;
    }
    const std::optional<QUrl> parsed = strictUrl(url);
    // An empty provider host switches this allowance off, instead of equalling the empty host of
    // an address without one.
    return parsed && parsed->scheme() == QLatin1String("https") && !sites.providerHost.isEmpty()
        && parsed->host() == sites.providerHost && parsed->userInfo().isEmpty() && defaultHttpsPort(*parsed);
}

bool validChallengeToken(const QString& text)
{
    if (text.size() > maxChallengeTokenLength) {
        return false;
    }
    // all_of() is true over no characters, which is what lets the empty text through.
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x21 && c.unicode() <= 0x7E; });
}

} // namespace velk::app
