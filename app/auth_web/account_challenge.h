#pragma once

#include "app/auth/challenge_rules.h"
#include "app/auth_ui/challenge_web_view.h"
#include "workspace/core/platform/clock.h"
#include "workspace/ui/web_challenge_engine/challenge_web_engine.h"

#include <QCoroTask>

#include <functional>
#include <memory>

namespace velk::app {

// The account app's rules for its verification page: its navigation rule, the
// exact page on which the channel is heard, and its token rule.
ui::ChallengeRules accountChallengeRules(ChallengeSites sites = {});

// The browser engine's verification page under the account app's rules.
QCoro::Task<std::unique_ptr<ChallengeWebView>> openChallengeWebView(ChallengeEvents events,
                                                                     platform::TimerFactory& timers,
                                                                     ChallengeSites sites = {},
                                                                     int startLimitMs = ui::challengeStartLimitMs);

// openChallengeWebView bound to the timers and sites, as the sign-in card
// takes it. `timers` must outlive the opener.
ChallengeOpener webEngineChallengeOpener(platform::TimerFactory& timers, ChallengeSites sites = {});

// What the platform's web view plug-in hands out: the maker of verification
// page openers, bound by the library to its own timers and sites.
using ChallengeOpenerMaker = std::function<ChallengeOpener(platform::TimerFactory& timers, ChallengeSites sites)>;

} // namespace velk::app
