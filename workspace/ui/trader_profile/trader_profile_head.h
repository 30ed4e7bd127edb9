#pragma once

// The profile head of the member's own account section: name, handle, join
// date, the edit-profile and public-profile buttons, the bio and the numbers
// (posts, likes, followers, following).

#include "workspace/core/feed_decorations/feed_wear.h"
#include "workspace/core/models/json.h"
#include "workspace/ui/components/cards.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;

namespace velk::workspace {
class TraderCard;
}

namespace velk::ui {

struct TraderProfileHeaderInputs {
    Json profile = Json::object();
    bool profileLoaded = false;
    Json member = Json::object();
    bool own = true;
    std::shared_ptr<const workspace::TraderCard> card;
    // None while unread.
    std::optional<int> posts;
    bool morePosts = false;
    std::optional<int> likes;
    std::function<void()> onEdit;
    std::function<void()> onPublic;
    QString authorBadge;
    std::optional<workspace::FeedWear> wear;
    std::optional<int> followers;
    std::optional<int> following;
    std::function<void()> openFollowers;
    std::function<void()> openFollowing;
};

class TraderProfileHeader final : public GlassCard {
    Q_OBJECT
public:
    explicit TraderProfileHeader(TraderProfileHeaderInputs inputs, QWidget* parent = nullptr);
    void setInputs(TraderProfileHeaderInputs inputs);

    QLabel* nameLabel() const { return _name; }
    QLabel* handleLabel() const { return _handle; }
    QPushButton* editButton() const { return _edit; }
    QPushButton* publicButton() const { return _public; }
    // The value of a number ("posts", "likes", "followers", "following"); none
    // when that number is not shown.
    QLabel* number(const QString& key) const;

private:
    void sync();

    TraderProfileHeaderInputs _inputs;
    QLabel* _name;
    QLabel* _handle;
    QLabel* _joined;
    QLabel* _bio;
    QPushButton* _edit;
    QPushButton* _public;
    QWidget* _numbers[4];
    QLabel* _values[4];
};

} // namespace velk::ui
