#pragma once

// Cards and grids that several member pages lay out alike.

#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/support/component_support.h"

#include <QList>
#include <QString>

#include <functional>

namespace velk::ui {

// A card that opens something: an icon chip, a title (with a line under it
// when `subtitle` is not empty) and a chevron. A click anywhere on it, or
// Space or Enter while it has focus, runs `open`. Its accessible name is the
// title.
class NativeLinkCard final : public GlassCard {
public:
    NativeLinkCard(char32_t icon, const QString& title, const QString& subtitle, std::function<void()> open,
                   const GlassCardOptions& options, int chevronSize);
};

// Tiles in a grid of `columns(width, text scale)` equal columns, decided
// again as the width changes; the grid's "columns" property says how many.
class NativeTileGrid final : public AdaptiveWidget {
public:
    using Columns = std::function<int(int width, qreal textScale)>;
    NativeTileGrid(QList<QWidget*> tiles, const QString& key, int spacing, Columns columns);

protected:
    int arrangementFor(int width) const override;
    void arrange(int columns) override;

private:
    QList<QWidget*> _tiles;
    int _spacing;
    Columns _columns;
};

} // namespace velk::ui
