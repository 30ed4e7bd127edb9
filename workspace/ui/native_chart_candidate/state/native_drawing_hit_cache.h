#pragma once

// Hit-test speed: the drawings' hit shapes for the chart as it stands, kept
// while only the pointer moves. Every pointer move asks which drawing is
// under it; projecting every drawing each time (labels formatted and
// measured, levels laid out) costs more than a frame's budget with a
// thousand drawings.

#include "workspace/core/native_chart/drawings/drawing_edit.h"
#include "workspace/core/native_chart/drawings/drawing_projection.h"
#include "workspace/core/native_chart/series/chart.h"

#include <QHash>
#include <QString>

#include <memory>
#include <optional>

namespace velk::ui {

// What a drawing viewport is built from, besides the clock: equal keys give
// equal projections of every drawing that does not read the clock.
struct NativeDrawingHitKey {
    workspace::NativeChartLayoutKey layout;
    workspace::BarList bars;
    QString dataRevision;
    QString timeframe;
    int precision = 0;

    bool sameAs(const NativeDrawingHitKey& other) const;
};

class NativeDrawingHitCache {
public:
    // The hit shape of the drawing in the viewport (null when it cannot be
    // projected there), from the cache when the key is the one the cache
    // holds. A key that differs empties it.
    std::shared_ptr<const workspace::NativeDrawingHitShape> shape(const workspace::NativeDrawingRef& drawing,
                                                                   const workspace::NativeDrawingViewport& viewport,
                                                                   const NativeDrawingHitKey& key);
    // Drops entries of drawings no longer shown once they outnumber the shown.
    void trim(qsizetype shown);
    qsizetype size() const { return _entries.size(); }

private:
    struct Entry {
        // Held so the address stays this drawing's.
        workspace::NativeDrawingRef drawing;
        std::shared_ptr<const workspace::NativeDrawingHitShape> shape;
    };
    std::optional<NativeDrawingHitKey> _key;
    QHash<const workspace::NativeDrawing*, Entry> _entries;
};

} // namespace velk::ui
