#pragma once

// The strategy bot card of the desktop bot studio. It has no content of its
// own yet; the studio places it last in its catalog.

#include "workspace/ui/components/cards.h"

namespace velk::workspace {
class VelkStore;
}

namespace velk::ui {

class StrategyBotLibrary final : public GlassCard {
    Q_OBJECT
public:
    // Keyed "desktop-strategy-catalog:" + the store's account id.
    StrategyBotLibrary(workspace::VelkStore& store, bool desktop, QWidget* parent = nullptr);

    static QString keyFor(const QString& accountId);
    bool desktop() const { return _desktop; }

private:
    bool _desktop;
};

} // namespace velk::ui
