/*
 * Holds the toolbar's rules as plain functions over the tool catalogue and the palette, with no
 * widget state. A section name leads through the table to group names, and these lead to catalogue
 * tools; a search text bypasses the sections. A star press goes the other way, producing a changed
 * favourites list and a new palette around it, while the one passed in stays as it was.
 */
#include "workspace/ui/chart_panels/drawing_tools/native_drawing_sections.h"

#include <algorithm>

namespace velk::ui {

using workspace::NativeDrawingTool;

// The group texts are lookup keys compared exactly, case included, with the catalogue's group
// names; one that matches no group adds no tools.
const std::array<NativeDrawingSection, 8> nativeDrawingSections{{
    {u"Lines & Channels", {u"Lines", u"Channels & pitchforks"}},
    {u"Volume & VWAP", {u"Volume & VWAP", {}}},
    {u"Fibonacci & Gann", {u"Fibonacci & Gann", {}}},
    {u"Patterns & Cycles", {u"Patterns & Elliott waves", {}}},
    {u"Forecasting & Measurement", {u"Measure & plan", {}}},
    {u"Arrows, Shapes & Paths", {u"Shapes & paths", {}}},
    {u"Text & Notes", {u"Text & markers", {}}},
    {u"Icons & Symbols", {u"Icons & symbols", {}}},
}};

QList<const NativeDrawingTool*> nativeDrawingSectionTools(QStringView section)
{
    QList<const NativeDrawingTool*> tools;
    const auto found = std::find_if(nativeDrawingSections.begin(), nativeDrawingSections.end(),
                                    [section](const NativeDrawingSection& entry) { return entry.name == section; });
    if (found == nativeDrawingSections.end()) {
        return tools;
    }
    for (const QStringView groupName : found->groups) {
        // An empty slot means no second group; it must not be compared, or it would match a
        // catalogue group without a name.
        if (groupName.isEmpty()) {
            continue;
        }
        for (const auto& group : workspace::nativeDrawingToolGroups) {
            if (group.name == groupName) {
                for (const NativeDrawingTool& tool : group.tools) {
                    // The list points at the catalogue's own entries, so it is usable only as long
                    // as they stay in place.
                    tools.append(&tool);
                }
            }
        }
    }
    return tools;
}

QList<const NativeDrawingTool*> nativeDrawingToolbarTools(QStringView section, QStringView search)
{
    const QStringView needle = search.trimmed();
    // Only a blank search keeps to the section; any other text looks through all groups.
    if (needle.isEmpty()) {
        return nativeDrawingSectionTools(section);
    }
    QList<const NativeDrawingTool*> tools;
    for (const auto& group : workspace::nativeDrawingToolGroups) {
        for (const NativeDrawingTool& tool : group.tools) {
            if (tool.label.contains(needle, Qt::CaseInsensitive)) {
                tools.append(&tool);
            }
        }
    }
    return tools;
}

QList<QString> nativeToggledDrawingFavorites(const QList<QString>& favorites, QStringView toolId)
{
    QList<QString> changed = favorites;
    // The count removed tells whether the tool was pinned, and duplicates go together. Unpinning
    // comes before the limit check, so it also works on a full list.
    if (changed.removeAll(toolId.toString()) > 0) {
        return changed;
    }
    if (changed.size() < nativeDrawingFavoriteLimit) {
        changed.append(toolId.toString());
    }
    return changed;
}

workspace::NativeDrawingPalette nativeDrawingPaletteWithStar(const workspace::NativeDrawingPalette& palette,
                                                             QStringView toolId)
{
    workspace::NativeDrawingPaletteChanges changes;
    changes.favorites = nativeToggledDrawingFavorites(palette.favorites(), toolId);
    return palette.copyWith(changes);
}

std::optional<QRect> nativeDrawingFlyoutGeometry(QSize area, bool showDrawings, bool sectionOpen)
{
    if (!showDrawings || !sectionOpen || area.width() <= 220 || area.height() <= 120) {
        return std::nullopt;
    }
    // The 70 is the left offset of 58 plus a right margin of 12. An area 300 wide gives 230; from
    // 404 on the width stays at 334.
    const int width = std::min(area.width() - 70, 334);
    return QRect(58, 12, width, area.height() - 24);
}

} // namespace velk::ui
