#pragma once

// The read-only card that review screens show before a start: the exact
// pinned advanced rules, one summary line each, in a collapsed section.

#include "workspace/core/models/json.h"

#include <QWidget>

namespace velk::ui {

class VelkExpansionTile;

class StrategyRulesReview final : public QWidget {
    Q_OBJECT
public:
    explicit StrategyRulesReview(const Json& rules, QWidget* parent = nullptr);

    // The section, or none when the rules' workflow is off (the card then
    // takes no space).
    VelkExpansionTile* tile() const { return _tile; }

private:
    VelkExpansionTile* _tile = nullptr;
};

} // namespace velk::ui
