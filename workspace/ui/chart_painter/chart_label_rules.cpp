#include "workspace/ui/chart_painter/chart_label_rules.h"

#include "workspace/ui/chart_painter/overlay_record.h"

#include <algorithm>
#include <cmath>

namespace velk::ui::chart_terminal {

bool overlayIsArrow(const Json& record)
{
    return overlayTypeIs(record, "arrow_up") || overlayTypeIs(record, "arrow_down");
}

bool overlayIsLabel(const Json& record)
{
    return overlayTypeIs(record, "text") || overlayIsArrow(record);
}

bool overlayIsArea(const Json& record)
{
    return overlayTypeIs(record, "rectangle") || overlayTypeIs(record, "trend_line")
        || overlayTypeIs(record, "horizontal_line") || overlayTypeIs(record, "polyline");
}

bool overlayIsGlyph(const Json& record)
{
    return overlayTypeIs(record, "icon");
}

QString arrowGlyphKey(const QString& labelKey)
{
    return labelKey + QStringLiteral("triangle");
}

const Json* OverlayKeyIndex::first(const QString& key)
{
    if (!_built) {
        // insert() replaces: walking backwards leaves the first of each key.
        if (_overlays) {
            for (auto it = _overlays->crbegin(); it != _overlays->crend(); ++it)
                _first.insert(overlayText(*it, "key"), &*it);
        } else {
            for (auto it = _pointers.rbegin(); it != _pointers.rend(); ++it)
                _first.insert(overlayText(**it, "key"), *it);
        }
        _built = true;
    }
    return _first.value(key);
}

// Cells of about 96 px, at most 64 across and down whatever the plot.
LabelRoom::LabelRoom(double width, double height)
    : _cellWidth(std::max(width / 64, 96.0))
    , _cellHeight(std::max(height / 64, 96.0))
    , _columns(std::clamp(int(std::ceil(width / _cellWidth)), 1, 64))
    , _rows(std::clamp(int(std::ceil(height / _cellHeight)), 1, 64))
    , _cells(std::size_t(_columns) * std::size_t(_rows), -1)
{
}

void LabelRoom::add(const QRectF& box)
{
    const QRectF grown = box.adjusted(-spacing, -spacing, spacing, spacing);
    const int index = int(_boxes.size());
    _boxes.push_back(grown);
    forCells(grown, [this, index](int& head) {
        _entries.push_back(Entry { index, head });
        head = int(_entries.size()) - 1;
        return true;
    });
}

bool LabelRoom::free(const QRectF& box)
{
    return forCells(box, [this, &box](const int& head) {
        for (int entry = head; entry >= 0; entry = _entries[std::size_t(entry)].next) {
            const QRectF& taken = _boxes[std::size_t(_entries[std::size_t(entry)].box)];
            if (box.left() < taken.right() && box.right() > taken.left() && box.top() < taken.bottom()
                && box.bottom() > taken.top())
                return false;
        }
        return true;
    });
}

// Boxes beyond the grid fall into its edge cells, and so do queries: the
// bucketing is monotone, so two boxes that overlap always share a cell. A
// coordinate that is not a number falls into the first cell; it overlaps
// nothing anyway.
int LabelRoom::bucket(double position, double cell, int count)
{
    const double index = position / cell;
    if (index >= count)
        return count - 1;
    return index > 0 ? int(index) : 0;
}

template <typename Visit>
bool LabelRoom::forCells(const QRectF& box, Visit visit)
{
    for (int r = row(box.top()); r <= row(box.bottom()); ++r) {
        for (int c = column(box.left()); c <= column(box.right()); ++c) {
            if (!visit(_cells[std::size_t(r) * std::size_t(_columns) + std::size_t(c)]))
                return false;
        }
    }
    return true;
}

bool cardHasRoom(std::span<const double> placed, double y)
{
    return std::none_of(placed.begin(), placed.end(), [y](double other) { return std::abs(other - y) < cardSpacing; });
}

} // namespace velk::ui::chart_terminal
