#pragma once

// The pixels of the image a raster painter paints on, for shapes written
// straight into them rather than through the engine. Handed out only where
// such writes land as the engine's own would: a premultiplied (or opaque
// 32-bit) image of its own, shifted by whole pixels, clipped to nothing or to
// one whole-pixel rectangle, painted source over at full opacity. Render
// hints are the caller's to check: each writer follows other ones.

#include <QPoint>
#include <QRect>
#include <QRgb>
#include <QtGlobal>

#include <cstdint>
#include <optional>
#include <vector>

class QColor;
class QImage;
class QPainter;

namespace velk::ui {

struct DirectImagePixels {
    unsigned char* bits = nullptr;
    qsizetype stride = 0;
    // The whole-pixel shift from painter to device pixels.
    double dx = 0;
    double dy = 0;
    // The device pixels that may be written: the image cut by the clip.
    QRect clip;
};

std::optional<DirectImagePixels> directImagePixels(QPainter& canvas);

// Lays a premultiplied ARGB32 `layer` source over the pixels, its top-left
// pixel on the device pixel `at`, cut by the clip, rounded as the engine
// blends: a layer of mostly clear pixels costs little more than reading it,
// and the work stays on the calling thread (the engine hands blends of more
// than a few dozen rows to its pooled threads, whose waking costs more than
// the blend).
void layPremultipliedOver(const DirectImagePixels& pixels, const QImage& layer, QPoint at);

// A premultiplied ARGB32 image packed for laying source over many times:
// only its pixels that are not clear, in runs along its rows, a long run of
// one pixel (a fill) held as that pixel and the others' pixels side by side.
// Laying it reads a few bytes beside the target's pixels where laying the
// image reads all of its own, which a frame has long pushed out of the cache.
class PackedPremultipliedImage {
public:
    PackedPremultipliedImage() = default;
    explicit PackedPremultipliedImage(const QImage& image);

    bool isNull() const { return _size.isEmpty(); }
    QSize size() const { return _size; }

    // layPremultipliedOver of the image: the same pixels.
    void layOver(const DirectImagePixels& pixels, QPoint at) const;

private:
    struct Run {
        int row = 0;
        int left = 0;
        int width = 0;
        // The pixel of a fill, or where the run's pixels start in _pixels.
        uint32_t pixel = 0;
        bool fill = false;
    };
    QSize _size;
    std::vector<Run> _runs;
    std::vector<uint32_t> _pixels;
};

// `count` premultiplied pixels of `source` over those of `target`, source
// over, rounded as the engine blends; clear and opaque groups of pixels are
// taken without a blend.
void layPremultipliedPixels(const uint32_t* source, uint32_t* target, int count);

// The pixel the engine fills a solid `colour` with: premultiplied from its
// 16 bits a channel, which for a see-through colour can round a level apart
// from premultiplying its 8-bit value.
QRgb solidImagePixel(const QColor& colour);

// Fills the device pixels of `rect`, cut by the clip, with the premultiplied
// `pixel` source over, as the engine's aliased fill of those pixels blends.
void fillSolidPixels(const DirectImagePixels& pixels, const QRect& rect, QRgb pixel);

// `count` pixels of `target` with the premultiplied `pixel` laid source over.
void fillSolidPixels(uint32_t pixel, uint32_t* target, int count);

} // namespace velk::ui
