/*
 * Builds a pressable card and a grid of tiles out of parts the caller passes in. The card sets its
 * press handler, focus policy and accessible name on itself, not on the content inside it. The
 * grid becomes the parent of its tiles and keeps them in a list, so each arrangement puts the same
 * widgets into a fresh layout, with the column count taken from the caller's function.
 */
#include "workspace/ui/native_pages/native_page_cards.h"

#include "workspace/ui/components/support/press_activation.h"
#include "workspace/ui/components/support/role_label.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace velk::ui {

NativeLinkCard::NativeLinkCard(char32_t icon, const QString& title, const QString& subtitle,
                               std::function<void()> open, const GlassCardOptions& options, int chevronSize)
    : GlassCard(nullptr, options)
{
    activateOnPress(this, std::move(open));
    auto* body = new QWidget;
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(new IconChip(icon, 18, 9, 10, accent::blue, 0.1));
    if (subtitle.isEmpty()) {
        // The stretch of 1 gives the text all spare width, which keeps the chevron at the far
        // edge.
        row->addWidget(roleLabel(title, TextRole::titleSmall), 1);
    } else {
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(roleLabel(title, TextRole::titleSmall));
        texts->addWidget(roleLabel(subtitle, TextRole::bodySmall));
        row->addLayout(texts, 1);
    }
    row->addWidget(new IconGlyph(icons::chevronRight, chevronSize, themeOf(this).muted()));
    setChild(body);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(title);
}

NativeTileGrid::NativeTileGrid(QList<QWidget*> tiles, const QString& key, int spacing, Columns columns)
    : _tiles(std::move(tiles)), _spacing(spacing), _columns(std::move(columns))
{
    setObjectName(key);
    for (QWidget* tile : std::as_const(_tiles))
        tile->setParent(this);
    rearrange(true);
}

int NativeTileGrid::arrangementFor(int width) const
{
    return _columns(width, textScale());
}

void NativeTileGrid::arrange(int columns)
{
    setProperty("columns", columns);
    // Qt installs this layout only if the widget has none, so an earlier one must be gone by now.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(_spacing);
    // Fills row by row: with 3 columns, tile 4 lands in row 1, column 1. `columns` must be at
    // least 1, as it divides here.
    for (int i = 0; i < _tiles.size(); ++i)
        grid->addWidget(_tiles[i], i / columns, i % columns);
    for (int c = 0; c < columns; ++c)
        grid->setColumnStretch(c, 1);
}

} // namespace velk::ui
