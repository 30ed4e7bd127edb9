#pragma once

// One line of plain text laid out straight from a font's glyphs and advances.
// Printable ASCII and a few neutral punctuation marks need no shaping, no
// bidirectional reordering and no fallback font, so one line of them is their
// glyphs side by side; shaping such a text costs far more than drawing it.

#include <QGlyphRun>
#include <QPointF>
#include <QRawFont>
#include <QStringView>

#include <array>

namespace velk::ui {

struct PlainGlyphRun {
    static constexpr int most = 64;
    // Only the first `count` are written: a run made with `new
    // PlainGlyphRun` (rather than value-initialised) skips clearing the rest.
    std::array<quint32, most> glyphs;
    // Pen positions relative to the line's left end at the baseline.
    std::array<QPointF, most> positions;
    int count = 0;
    double width = 0;

    // A run that points at this object's glyphs and positions: it must not
    // outlive them.
    QGlyphRun borrowed(const QRawFont& font) const;
    // A run that owns copies of the glyphs and positions, placed `baseline`
    // below the origin.
    QGlyphRun owned(const QRawFont& font, double baseline) const;
};

// Lays `text` out into `run`; false, leaving the text to a shaping layout,
// when it holds anything but plain characters, is empty or longer than
// PlainGlyphRun::most, or the font lacks a glyph for it.
bool layOutPlainGlyphs(const QRawFont& font, QStringView text, PlainGlyphRun& run);

// Cuts a laid-out run wider than `room` to its longest start that fits with a
// trailing "…", as a right-elided text is cut; the number of characters kept
// before the "…", or -1 when not even the "…" fits.
int elidePlainGlyphs(const QRawFont& font, PlainGlyphRun& run, double room);

} // namespace velk::ui
