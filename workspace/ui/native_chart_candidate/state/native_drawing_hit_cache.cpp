/*
 * Makes hit shapes and keeps them, failed projections included, for as long as the chart key stays
 * equal. A lookup first sends clock-reading drawings past the cache, then empties the cache if the
 * key differs, and only then searches by drawing address.
 */
#include "workspace/ui/native_chart_candidate/state/native_drawing_hit_cache.h"

namespace velk::ui {

namespace drawing_hit_cache_detail {

// The forecast's label reads the clock (pending until its time has come), so
// its shape may change while nothing else does.
bool drawingHitReadsClock(const workspace::NativeDrawing& drawing)
{
    return drawing.tool() == u"forecast";
}

std::shared_ptr<const workspace::NativeDrawingHitShape>
drawingHitShapeNow(const workspace::NativeDrawing& drawing, const workspace::NativeDrawingViewport& viewport)
{
    std::optional<workspace::NativeDrawingHitShape> shape = workspace::nativeDrawingHitShape(drawing, viewport);
    if (!shape) {
        return nullptr;
    }
    return std::make_shared<const workspace::NativeDrawingHitShape>(std::move(*shape));
}

} // namespace drawing_hit_cache_detail

bool NativeDrawingHitKey::sameAs(const NativeDrawingHitKey& other) const
{
    // The empty states are compared on their own, so a list with bars never equals one without,
    // whatever sameBarList reports.
    return layout == other.layout && workspace::sameBarList(bars, other.bars)
        && bars.isEmpty() == other.bars.isEmpty() && dataRevision == other.dataRevision
        && timeframe == other.timeframe && precision == other.precision;
}

std::shared_ptr<const workspace::NativeDrawingHitShape>
NativeDrawingHitCache::shape(const workspace::NativeDrawingRef& drawing,
                             const workspace::NativeDrawingViewport& viewport, const NativeDrawingHitKey& key)
{
    using namespace drawing_hit_cache_detail;
    // This stands before the key check, so a forecast neither empties the cache nor adds to it.
    if (drawingHitReadsClock(*drawing)) {
        return drawingHitShapeNow(*drawing, viewport);
    }
    if (!_key || !_key->sameAs(key)) {
        _entries.clear();
        _key = key;
    }
    const auto found = _entries.constFind(drawing.get());
    // A stored null counts as found, so an unprojectable drawing is not projected again under the
    // same key.
    if (found != _entries.cend()) {
        return found->shape;
    }
    // A failure that passes through is not kept: the next move tries again.
    std::shared_ptr<const workspace::NativeDrawingHitShape> made = drawingHitShapeNow(*drawing, viewport);
    _entries.insert(drawing.get(), Entry{drawing, made});
    return made;
}

void NativeDrawingHitCache::trim(qsizetype shown)
{
    // With 10 drawings shown, the 85th entry empties the whole cache.
    if (_entries.size() > 2 * shown + 64) {
        _entries.clear();
    }
}

} // namespace velk::ui
