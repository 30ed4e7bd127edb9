#pragma once

// Plain glyph runs written straight into the image a painting draws on.
// The raster engine draws a glyph run glyph by glyph: a look-up in its glyph
// cache, a clip test and a blit call for each, and the blit blends one pixel
// at a time. Hundreds of short labels a frame spend more in that than in
// their pixels. Here each glyph's coverage mask is the engine's own: the
// masks a paint needs are drawn once by the engine in white onto a scratch
// image, where each pixel's alpha is the glyph's coverage, and then blended
// as the engine blends a solid pen through a glyph mask, so the pixels stay
// the engine's.
//
// A glyph lands where the engine puts it: its position in 26.6 fixed point,
// the mask picked by the quarter pixel the position falls on, its left
// column the position's floor and its baseline row the position rounded.
//
// Only a raster painter on a premultiplied (or opaque 32-bit) image, shifted
// by whole pixels, clipped to nothing or to one whole-pixel rectangle, with
// source-over at full opacity and antialiased text, is written directly;
// anything else is left to the painter. The painter's state is read once: it
// must not change while the canvas lives.
//
// The masks and pen tables may outlive the canvas (`PlainGlyphMasks`), so a
// view that paints the same labels again does not have the engine draw their
// masks again.

#include "workspace/ui/native_plot_painter/plain_glyph_run.h"

#include <QRawFont>
#include <QRect>
#include <QRectF>

#include <cstdint>
#include <memory>
#include <vector>

class QColor;
class QPainter;

namespace velk::ui {

struct PlainGlyphInk;

// The glyph masks and pen tables canvases have made, kept for later ones:
// whoever paints the same texts again keeps one of these across its paints.
// Only one canvas uses it at a time. It stays small: a paint that finds it
// grown past its bounds starts it afresh.
class PlainGlyphMasks {
public:
    PlainGlyphMasks();
    ~PlainGlyphMasks();
    PlainGlyphMasks(const PlainGlyphMasks&) = delete;
    PlainGlyphMasks& operator=(const PlainGlyphMasks&) = delete;

private:
    friend class PlainGlyphCanvas;
    struct Mask;
    struct Face;

    Face& face(const QRawFont& font);
    // Empties it when it holds more than a paint of labels would need.
    void bound();

    std::vector<Face> _faces;
    std::vector<std::unique_ptr<PlainGlyphInk>> _inks;
};

class PlainGlyphCanvas {
public:
    // With masks of its own, made for this canvas only.
    explicit PlainGlyphCanvas(QPainter& canvas);
    // With `masks`, which must outlive the canvas.
    PlainGlyphCanvas(QPainter& canvas, PlainGlyphMasks& masks);
    ~PlainGlyphCanvas();
    PlainGlyphCanvas(const PlainGlyphCanvas&) = delete;
    PlainGlyphCanvas& operator=(const PlainGlyphCanvas&) = delete;

    // Whether runs are written directly rather than left to the painter.
    bool direct() const { return _bits != nullptr; }
    // Notes that `run` in `font` is to be drawn from `origin`: the masks of
    // all runs noted are drawn by the engine together, on the first `draw`
    // that needs one of them. Runs drawn without a note still draw.
    void note(const QRawFont& font, const PlainGlyphRun& run, QPointF origin);
    // Asks for the image rows of `box` (painter coordinates), so they are
    // on their way while something else is drawn.
    void fetch(const QRectF& box) const;
    // Draws `run` in `font` as `QPainter::drawGlyphRun(origin,
    // run.borrowed(font))` draws it in a solid `colour` pen. False, drawing
    // nothing, when the writes are not direct or a glyph's mask could not be
    // had whole.
    bool draw(const QRawFont& font, const PlainGlyphRun& run, QPointF origin, const QColor& colour);
    // Whether a glyph's rows are blended eight pixels at a time where the
    // processor can (its choice by default) rather than one at a time; both
    // lay the same pixels.
    void setWideLanes(bool wide) { _wide = wide; }

private:
    using Mask = PlainGlyphMasks::Mask;
    using Face = PlainGlyphMasks::Face;
    struct Placed {
        int x = 0;
        int y = 0;
        int glyph = 0;
        int phase = 0;
    };

    // Reads the painter's state.
    void open(QPainter& canvas);
    // Where the engine places each glyph of `run` drawn from `origin`, in
    // device pixels; false when a position is beyond the engine's fixed point.
    bool place(const PlainGlyphRun& run, QPointF origin, Placed* placed) const;
    void capture(Face& face);
    // The pen's blend table, made once per colour.
    const PlainGlyphInk& ink(const QColor& colour);

    unsigned char* _bits = nullptr;
    qsizetype _stride = 0;
    double _dx = 0;
    double _dy = 0;
    QRect _clip; // in device pixels
    bool _wide = false;
    std::unique_ptr<PlainGlyphMasks> _own;
    PlainGlyphMasks& _masks;
};

} // namespace velk::ui
