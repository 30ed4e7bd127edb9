#pragma once

// Small rules that both chart painters (the workspace's canvas chart and the
// account app's compact chart) apply alike: which overlay records each pass
// draws, how a signal's caption finds its arrow glyph, when a label's box
// collides with those placed before it, and how far apart protection cards
// must stand.

#include "workspace/core/models/models.h"

#include <QHash>
#include <QRectF>
#include <QString>

#include <span>
#include <vector>

namespace velk::ui::chart_terminal {

// Labels: "text", "arrow_up" and "arrow_down"; arrows are the last two.
bool overlayIsLabel(const Json& record);
bool overlayIsArrow(const Json& record);
// The area pass: "rectangle", "trend_line", "horizontal_line", "polyline".
bool overlayIsArea(const Json& record);
// The glyph pass: "icon".
bool overlayIsGlyph(const Json& record);

// The key of the glyph an arrow label hangs on: its own key and "triangle".
QString arrowGlyphKey(const QString& labelKey);

// The first record of each key of an overlay list, built on the first look-up.
class OverlayKeyIndex {
public:
    explicit OverlayKeyIndex(const models::JsonList& overlays) : _overlays(&overlays) {}
    // A list of records held elsewhere, in list order.
    explicit OverlayKeyIndex(std::span<const Json* const> overlays) : _pointers(overlays) {}
    // None when no record has the key.
    const Json* first(const QString& key);

private:
    const models::JsonList* _overlays = nullptr;
    std::span<const Json* const> _pointers;
    QHash<QString, const Json*> _first;
    bool _built = false;
};

// The boxes of the labels placed so far. A box collides with a placed one
// when it overlaps that box grown by `spacing` on every side; boxes that
// only touch do not collide. Placed boxes are bucketed in a coarse grid over
// the plot, so a test compares only with its neighbours.
class LabelRoom {
public:
    static constexpr double spacing = 2;

    LabelRoom(double width, double height);

    void add(const QRectF& box);
    bool free(const QRectF& box);

private:
    static int bucket(double position, double cell, int count);
    int column(double x) const { return bucket(x, _cellWidth, _columns); }
    int row(double y) const { return bucket(y, _cellHeight, _rows); }
    template <typename Visit>
    bool forCells(const QRectF& box, Visit visit);

    double _cellWidth;
    double _cellHeight;
    int _columns;
    int _rows;
    // Each cell's boxes as a list threaded through one array: the newest
    // entry's index (or -1) per cell, and per entry its box and the entry
    // before it. A paint places hundreds of labels; a list per cell would
    // allocate as each grows.
    std::vector<int> _cells;
    struct Entry {
        int box;
        int next;
    };
    std::vector<Entry> _entries;
    std::vector<QRectF> _boxes;
};

// Protection cards stand at least this far apart, centre to centre.
inline constexpr double cardSpacing = 28;
// Whether a card centred at `y` keeps its distance from every card drawn.
bool cardHasRoom(std::span<const double> placed, double y);

} // namespace velk::ui::chart_terminal
