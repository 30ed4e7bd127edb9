#pragma once

// The profile card at the top of the member's own account page, and in a
// reduced form (not own) of a creator's public profile: the cover, the
// picture with its frame and mark, the name with worn tags, the handle and
// join date, the edit and public-profile buttons, the bio or an invitation to
// write one, the link, role and trading-style chips and the counters. It
// reads nothing itself: the page hands in what it shows and hears the taps.

#include "workspace/core/feed_decorations/feed_wear.h"
#include "workspace/core/models/json.h"
#include "workspace/ui/components/cards.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;

namespace velk::workspace {
class TraderCard;
class VelkStore;
}

namespace velk::ui {

struct TraderProfileHeaderInputs {
    // Fetches the photo and the cover; without one the initials and the
    // generated art show.
    workspace::VelkStore* store = nullptr;
    Json profile = Json::object();
    bool profileLoaded = false;
    // The read ended in a failure the page shows; the head then claims no
    // read under way, so that only one state shows at a time.
    bool profileFailed = false;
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
    // From this width on the header lays itself out wide.
    static constexpr int wideFrom = 720;

    explicit TraderProfileHeader(TraderProfileHeaderInputs inputs, QWidget* parent = nullptr);
    void setInputs(TraderProfileHeaderInputs inputs);

    bool wide() const;
    QLabel* nameLabel() const;
    QLabel* handleLabel() const;
    QPushButton* editButton() const;
    QPushButton* publicButton() const;
    // The value of a counter ("trades", "winRate", "days", "posts", "likes",
    // "followers", "following"); none when that counter is not shown.
    QLabel* number(const QString& key) const;
    // The chips' labels in order.
    QStringList chips() const;
    // How often the content was built, for checks that it is built only when
    // its inputs or its layout change.
    int builds() const;

private:
    class Body;
    Body* _body;
};

} // namespace velk::ui
