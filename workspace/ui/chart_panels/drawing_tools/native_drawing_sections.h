#pragma once

// What the drawing toolbar and the drawing sheet decide without widgets: the
// toolbar's sections, the tools a section or a search lists, the star's
// change to the favourites and where the toolbar's flyout goes.

#include "workspace/core/native_chart/drawings/drawing_palette.h"
#include "workspace/core/native_chart/drawings/drawing_tools.h"

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace velk::ui {

struct NativeDrawingSection {
    // The rail button's tooltip and the flyout's title.
    QStringView name;
    // Catalogue groups shown, in this order; the second may be empty.
    std::array<QStringView, 2> groups;
};

// The eight sections of the toolbar, in rail order.
extern const std::array<NativeDrawingSection, 8> nativeDrawingSections;

// The most favourites a member may pin.
inline constexpr qsizetype nativeDrawingFavoriteLimit = 48;

// The tools of `section`, catalogue order; empty for an unknown section.
QList<const workspace::NativeDrawingTool*> nativeDrawingSectionTools(QStringView section);

// The tools whose label holds `search` (blank-trimmed, any case), catalogue
// order; the section's tools when the trimmed search is empty.
QList<const workspace::NativeDrawingTool*> nativeDrawingToolbarTools(QStringView section, QStringView search);

// The favourites after pressing the star of `toolId`: without it when pinned,
// with it appended when there is room, else unchanged.
QList<QString> nativeToggledDrawingFavorites(const QList<QString>& favorites, QStringView toolId);

// The preferences copy a star press passes on (also when nothing changed).
workspace::NativeDrawingPalette nativeDrawingPaletteWithStar(const workspace::NativeDrawingPalette& palette,
                                                             QStringView toolId);

// The flyout's place in a toolbar area of `area`, or none when it does not
// show: drawings hidden, no section open, or an area of 220 wide or 120 high
// or less.
std::optional<QRect> nativeDrawingFlyoutGeometry(QSize area, bool showDrawings, bool sectionOpen);

} // namespace velk::ui
