#pragma once

// The own profile's posts panel: the member's own recent posts, a stateless
// view built from its inputs. The month's trader card is TraderCardView
// (trader_card_view.h).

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
