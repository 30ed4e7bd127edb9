#include "workspace/ui/web_challenge/challenge_web_view.h"

#include "workspace/ui/view/scope.h"

namespace velk::ui {

ChallengeEngineScope::ChallengeEngineScope(QWidget* host, ChallengeEngine engine)
    : QObject(host), _engine(std::move(engine))
{
}

ChallengeEngineScope* ChallengeEngineScope::of(const QWidget* widget)
{
    return scopeOf<ChallengeEngineScope>(widget);
}

} // namespace velk::ui

#include "moc_challenge_web_view.cpp"
