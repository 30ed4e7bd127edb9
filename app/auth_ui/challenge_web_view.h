#pragma once

#include "workspace/ui/web_challenge/challenge_web_view.h"

#include <QCoroTask>

#include <functional>
#include <memory>

namespace velk::app {

using ui::ChallengeEvents;
using ui::ChallengeFailure;
using ui::ChallengeWebView;

// Opens the verification page under the account app's own rules (the real
// one binds the browser engine to them, see app/auth_web). Fails (throws)
// when the page cannot be requested; tests hand in their own through the same
// parameter.
using ChallengeOpener = std::function<QCoro::Task<std::unique_ptr<ChallengeWebView>>(ChallengeEvents events)>;

} // namespace velk::app
