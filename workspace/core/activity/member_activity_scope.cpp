/*
 * Finds the member activity for a place in the object tree by climbing its parent chain, and ties
 * a view's rebuild to that activity's change signal.
 */
#include "workspace/core/activity/member_activity_scope.h"

namespace velk::workspace {

MemberActivityScope::MemberActivityScope(MemberActivity* activity, QObject* host)
    : QObject(host), _activity(activity)
{
}

MemberActivity* MemberActivityScope::of(const QObject* place)
{
    for (const QObject* node = place; node; node = node->parent()) {
        const auto* scope = node->findChild<MemberActivityScope*>(QString(), Qt::FindDirectChildrenOnly);
        // A scope whose activity was destroyed reads as null here, so the climb goes on outward.
        if (scope && scope->_activity) {
            return scope->_activity;
        }
    }
    return nullptr;
}

MemberActivity* MemberActivityScope::watch(QObject* view, std::function<void()> rebuild)
{
    MemberActivity* activity = of(view);
    if (activity) {
        connect(activity, &MemberActivity::changed, view, std::move(rebuild));
    }
    return activity;
}

} // namespace velk::workspace

#include "moc_member_activity_scope.cpp"
