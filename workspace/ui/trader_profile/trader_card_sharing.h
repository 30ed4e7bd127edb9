#pragma once

// The visibility summary of the member's own trader card, shown above the
// card: published or private, and which optional parts a published card shows.

#include "workspace/core/models/json.h"
#include "workspace/ui/components/cards.h"

#include <functional>

class QLabel;

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

class TraderCardSharing final : public ThemedWidget {
    Q_OBJECT
public:
    // `card` is the card read of the own profile: `published` and the card's
    // JSON under `card`. `onChanged` runs after a change of the settings,
    // `onPreview` shows the card as other members see it.
    TraderCardSharing(workspace::VelkStore* store, Json card, std::function<void()> onChanged,
                      std::function<void()> onPreview, QWidget* parent = nullptr);

    // The sentence shown under the title (or alone without a publishing offer).
    QString sentence() const;

private:
    Json _card;
    std::function<void()> _onChanged;
    std::function<void()> _onPreview;
    QLabel* _sentence;
};

} // namespace velk::ui
