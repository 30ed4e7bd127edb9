/*
 * Bundles the account app's navigation, page and token checks into one rule set for the shared ui
 * opener; the bound opener goes through the direct one, so both apply the same rules.
 */
#include "app/auth_web/account_challenge.h"

namespace velk::app {

ui::ChallengeRules accountChallengeRules(ChallengeSites sites)
{
    ui::ChallengeRules rules;
    rules.pageUrl = sites.pageUrl();
    // Each closure keeps its own copy of the sites, so the rules outlive this call.
    rules.navigation = [sites](const QUrl& url, bool mainFrame) {
        return allowedChallengeNavigation(url.toString(QUrl::FullyEncoded), mainFrame, sites);
    };
    rules.verificationPage = [sites](const QUrl& url) {
        return isVelkChallengeUrl(url.toString(QUrl::FullyEncoded), sites);
    };
    rules.token = validChallengeToken;
    return rules;
}

QCoro::Task<std::unique_ptr<ChallengeWebView>> openChallengeWebView(ChallengeEvents events,
                                                                     platform::TimerFactory& timers,
                                                                     ChallengeSites sites, int startLimitMs)
{
    return ui::openChallengeWebView(accountChallengeRules(std::move(sites)), std::move(events), timers, startLimitMs);
}

ChallengeOpener webEngineChallengeOpener(platform::TimerFactory& timers, ChallengeSites sites)
{
    // The opener stores only this pointer, so the factory is used anew, and must still exist, at
    // each opening.
    platform::TimerFactory* source = &timers;
    return [source, sites](ChallengeEvents events) { return openChallengeWebView(std::move(events), *source, sites); };
}

} // namespace velk::app
