#pragma once

#include "workspace/core/platform/service_origin.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace velk::app {

// The service's verification page: it runs the captcha provider's challenge and
// posts the token as the whole text of a message on its script channel.
inline const QString challengePagePath = QStringLiteral("/mobile-verification");
inline constexpr int maxChallengeTokenLength = 2048;

// The captcha provider's challenge host of this build (the VELK_CAPTCHA_HOST
// build setting).
QString buildChallengeProviderHost();

// Where the verification page lives and which host it may embed frames from.
struct ChallengeSites {
    platform::ServiceOrigin origin = platform::ServiceOrigin::build();
    QString providerHost = buildChallengeProviderHost();

    // The verification page on the service's origin.
    QUrl pageUrl() const { return origin.url(challengePagePath); }
};

// True only for exactly the verification page: https, the service's host, no
// port or 443, the exact path, and no user part, query (not even an empty one)
// or fragment. A missing URL counts as empty.
bool isVelkChallengeUrl(const std::optional<QString>& url, const ChallengeSites& sites = {});

// The web view's navigation rule: the verification page anywhere; in sub-frames
// also "about:blank", "about:srcdoc" and the provider's host over https on the
// default port without a user part. Everything else is prevented.
bool allowedChallengeNavigation(const QString& url, bool mainFrame, const ChallengeSites& sites = {});

// At most 2,048 characters, each of them visible ASCII (0x21 to 0x7E). The
// empty text is valid: the page withdraws its token with it.
bool validChallengeToken(const QString& text);

} // namespace velk::app
