#pragma once

// The own profile's posts panel: the note on how the member's posts are
// signed in the Feed, then their latest posts as cards, a reading or failure
// card, or the empty state. Stateless: the account overview reads the posts
// and hands them in. The month's trader card is TraderCardView
// (trader_card_view.h).

#include "workspace/core/models/json.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QLocale;
class QPushButton;

namespace velk::ui {

struct TraderPostsViewInputs {
    // None until a read succeeded.
    std::optional<std::vector<Json>> posts;
    // The service holds older posts than these.
    bool more = false;
    std::function<void()> openFeed;
    // The posts carry the profile's name and picture (else the private alias).
    bool carriesProfile = false;
    QString error;
    std::function<void()> retry;
};

// How the member's posts are signed in the Feed, with "Open Quenzar Feed".
class TraderPostsNote final : public QWidget {
    Q_OBJECT
public:
    TraderPostsNote(std::function<void()> openFeed, bool carriesProfile, QWidget* parent = nullptr);

    QString text() const;

private:
    QLabel* _text;
};

// The member's own recent posts.
class TraderPostsView final : public QWidget {
    Q_OBJECT
public:
    inline static const QString reading = QStringLiteral("Reading your posts\u2026");
    inline static const QString failed = QStringLiteral("Your posts could not be read. ");
    inline static const QString none = QStringLiteral("You have not posted yet");

    explicit TraderPostsView(TraderPostsViewInputs inputs, QWidget* parent = nullptr);
    QLabel* stateLabel() const { return _state; }
    QPushButton* retryButton() const { return _retry; }

private:
    TraderPostsViewInputs _inputs;
    QLabel* _state = nullptr;
    QPushButton* _retry = nullptr;
};

// The topic label of a post: "Trade idea", "Trade journal", "Question", else "Post".
QString traderPostTopic(const Json& post);
// The date line of a post ("d MMM · HH:mm" on the broker's UTC+7 clock in the
// locale), empty without a creation time above 0.
QString traderPostDate(const Json& post, const QLocale& locale);

} // namespace velk::ui
