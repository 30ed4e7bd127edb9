#pragma once

// The own profile's panels: the month's trader card with its badges, and the
// member's own recent posts. Both are stateless views built from their inputs.

#include "workspace/core/models/json.h"
#include "workspace/core/trader_card/trader_card.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;

namespace velk::ui {

struct TraderCardViewInputs {
    // None while the month is unread.
    std::shared_ptr<const workspace::TraderCard> card;
    QList<workspace::TraderBadge> badges;
    std::function<void(const QString& route)> openRoute;
    QString monthError;
    std::function<void()> loadMonth;
    // The card-sharing summary above the card; none without one.
    QWidget* top = nullptr;
};

// The month's trader card panel of the member's own account: counts and
// ratios only, never an amount.
class TraderCardView final : public QWidget {
    Q_OBJECT
public:
    inline static const QString reading = QStringLiteral("Reading this month's trades\u2026");
    inline static const QString emptyMonth = QStringLiteral("No closed trades this month yet");

    explicit TraderCardView(TraderCardViewInputs inputs, QWidget* parent = nullptr);
    QLabel* stateLabel() const { return _state; }

private:
    TraderCardViewInputs _inputs;
    QLabel* _state = nullptr;
};

struct TraderPostsViewInputs {
    // None while unread.
    std::optional<std::vector<Json>> posts;
    bool more = false;
    std::function<void()> openFeed;
    // The posts carry the profile's name and picture.
    bool carriesProfile = false;
    QString error;
    std::function<void()> retry;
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

} // namespace velk::ui
