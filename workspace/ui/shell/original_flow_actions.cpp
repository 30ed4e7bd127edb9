/*
 * Forwards page requests to callbacks supplied by the host, doing nothing where a callback is
 * empty. The two reviews are coroutines that finish when the host's task does, so each keeps what
 * it needs in its own frame rather than in this object.
 */
#include "workspace/ui/shell/original_flow_actions.h"

#include "workspace/ui/view/scope.h"

#include <QWidget>

namespace velk::ui {

OriginalFlowActions::OriginalFlowActions(QWidget* host, Actions actions)
    : QObject(host), _actions(std::move(actions))
{
}

void OriginalFlowActions::setActions(Actions actions)
{
    _actions = std::move(actions);
    Q_EMIT changed();
}

void OriginalFlowActions::openSetup() const
{
    if (_actions.openSetup)
        _actions.openSetup();
}

QCoro::Task<void> OriginalFlowActions::reviewTessaryStart() const
{
    // Copied first: the scope may be replaced while the review runs.
    const auto action = _actions.reviewTessaryStart;
    if (!action)
        co_return;
    auto review = action();
    co_await std::move(review);
}

QCoro::Task<void> OriginalFlowActions::reviewBotReplacement(const QString& botId) const
{
    const auto action = _actions.reviewBotReplacement;
    // botId is a reference and the caller's string may be gone once the coroutine suspends; this
    // copy lives until the review ends.
    const QString id = botId;
    if (!action)
        co_return;
    auto review = action(id);
    co_await std::move(review);
}

OriginalFlowActions* OriginalFlowActions::of(const QWidget* widget)
{
    return scopeOf<OriginalFlowActions>(widget);
}

} // namespace velk::ui

#include "moc_original_flow_actions.cpp"
