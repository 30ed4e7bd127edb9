#pragma once

// Following and unfollowing from the screens. Every follow and unfollow the
// member makes goes through `setTraderFollowing`, which reports a failure in
// the window it was made in; `FollowButton` shows one trader's follow state
// as the store's shared cache holds it, so every view of that trader changes
// together.

#include "workspace/core/models/json.h"

#include <QCoroTask>
#include <QAbstractButton>
#include <QString>

#include <functional>
#include <optional>

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

// Follows (or unfollows) the trader through the store's follow cache. On a
// failure it replaces the message showing in the window of `context` with
// the service's sentence, or with a sentence saying what still holds, and
// gives none.
QCoro::Task<std::optional<Json>> setTraderFollowing(QWidget* context, workspace::VelkStore& store, QString traderId,
                                                    bool following);

// "Follow" (filled) or "Following" (outlined) for one trader; disabled while
// a request for that trader runs. Unfollowing asks first.
class FollowButton final : public QAbstractButton {
    Q_OBJECT
public:
    // `following` shows while the cache knows nothing of the trader;
    // `onChanged` receives the service's answer of a change made here.
    FollowButton(workspace::VelkStore& store, QString traderId, QString name, bool following, bool compact,
                 std::function<void(const Json&)> onChanged = {}, QWidget* parent = nullptr);

    // The state shown now.
    bool following() const;
    QSize sizeHint() const override { return minimumSize(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void press();
    QCoro::Task<void> change(bool following);

    workspace::VelkStore* _store;
    QString _traderId;
    QString _name;
    bool _fallback;
    bool _compact;
    std::function<void(const Json&)> _onChanged;
};

} // namespace velk::ui
