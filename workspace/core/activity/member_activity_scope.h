#pragma once

// Carries one member activity for every view below a node of the widget tree
// (the workspace host makes one with the widget above its pages as parent).
// A view finds it by walking up its parent chain; logic only, so it is built
// on QObject and works for widgets and plain objects alike.

#include "workspace/core/activity/member_activity.h"

#include <QObject>
#include <QPointer>

#include <functional>

namespace velk::workspace {

class MemberActivityScope final : public QObject {
    Q_OBJECT
public:
    // Becomes a child of `host`; the activity is not owned.
    MemberActivityScope(MemberActivity* activity, QObject* host);

    MemberActivity* activity() const { return _activity; }

    // The activity of the nearest scope at `place` or above it, or null.
    static MemberActivity* of(const QObject* place);
    // Like `of`, and calls `rebuild` in `view`'s context whenever that activity
    // notifies, until `view` is destroyed. Null (and no connection) without a scope.
    static MemberActivity* watch(QObject* view, std::function<void()> rebuild);

private:
    QPointer<MemberActivity> _activity;
};

} // namespace velk::workspace
