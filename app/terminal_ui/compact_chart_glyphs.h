#pragma once

// The compact chart's glyph triangles. A chart can carry hundreds of them,
// and rasterising each small polygon costs more than blending its pixels; so
// once a painting has enough of them they are stamped from triangles painted
// beforehand at quarter-pixel offsets, one small blit each. A tip is then at
// most an eighth of a pixel off, which cannot be seen.

#include <QColor>
#include <QPointF>

#include <array>
#include <memory>
#include <vector>

class QPainter;

namespace velk::app {

class CompactGlyphStamps {
public:
    // `expected` is about how many glyphs this painting draws: below a few
    // dozen, painting the stamps would cost more than they save.
    explicit CompactGlyphStamps(qsizetype expected);
    ~CompactGlyphStamps();
    CompactGlyphStamps(const CompactGlyphStamps&) = delete;
    CompactGlyphStamps& operator=(const CompactGlyphStamps&) = delete;

    // The triangle of a glyph at `at` in `ink`, pointing up or down, as the
    // painter fills it without a pen.
    void draw(QPainter& canvas, QPointF at, bool up, const QColor& ink);

    // The glyph's corners, which the stamps and the direct fill share.
    static std::array<QPointF, 3> corners(QPointF at, bool up);

private:
    struct Sheet;
    bool _enabled;
    std::vector<std::unique_ptr<Sheet>> _sheets;
};

} // namespace velk::app
