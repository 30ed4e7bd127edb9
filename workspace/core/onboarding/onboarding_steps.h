#pragma once

// What the service says about a member, turned into the onboarding journey:
// which of the five stations are behind the member, which one is current and
// in what state, and what its step card says and offers. Pure functions; the
// hosts call them on every rebuild.

#include "workspace/core/models/json.h"
#include "workspace/core/onboarding/journey.h"

#include <QString>

#include <functional>

namespace velk::onboarding {

// The journey of the account set-up read. `journey` is the read's journey
// object; `login` and `server` the account being set up; every opened path
// goes through `openRoute`. Only workspace paths ("/app/…") are opened: any
// other action link counts as no link.
OnboardingJourneyData setupJourney(const Json& journey, const QString& login, const QString& server,
                                   const QString& memberName, JourneyAction onChangeServer, JourneyAction onOpenApp,
                                   std::function<void(const QString&)> openRoute);

// The journey of a broker-account registration under review. `registration`
// holds "status", "trading_account", "trading_server" and "broker"; `review`
// holds "reason" and "canResubmit". Without `check` its button is disabled.
OnboardingJourneyData registrationJourney(const Json& registration, const QString& name, JourneyAction check,
                                          JourneyAction form, const Json& review);

// Whether a link from the service is a workspace path that may be opened:
// it starts with "/app/" and has no scheme, host, user part, backslash or
// control character. Anything else would take the member somewhere unrelated.
bool isWorkspacePath(const QString& href);

// True when the set-up read reports that MT5 refused the sign-in.
bool signInRefused(const Json& journey);

// The first word of the trimmed name; empty for a blank name.
QString onboardingName(const QString& name);

} // namespace velk::onboarding
