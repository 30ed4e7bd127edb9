#include "workspace/ui/native_plot_painter/plain_glyph_canvas.h"
#include "workspace/ui/native_plot_painter/direct_image_pixels.h"

#include "workspace/ui/native_plot_painter/premultiplied_pixel.h"

#include <QColor>
#include <QGlyphRun>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <QRgba64>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <cmath>

namespace velk::ui {

namespace {

// The engine keeps a glyph's mask for each quarter pixel its position may
// fall on, and one more for a position a 64th short of the next pixel.
constexpr int glyphPhases = 5;
// Empty pixels around each glyph's box on the capture strip.
constexpr int glyphMargin = 4;
// Mask rows are kept whole lanes of this many bytes long, the bytes past a
// row's end none, so a row is blended a lane at a time.
constexpr int glyphLane = 8;

// A position as the engine's 26.6 fixed point takes it: cut towards zero.
Q_ALWAYS_INLINE int glyphFixed(double value)
{
    return int(value * 64);
}

// The quarter pixel the engine picks a glyph's mask by, from the fixed
// point position's fraction.
Q_ALWAYS_INLINE int glyphPhase(int fixed)
{
    return ((fixed & 63) + 1) >> 4;
}

// The fraction a mask of `phase` is drawn at for its capture.
double glyphPhaseOffset(int phase)
{
    return phase == glyphPhases - 1 ? 63.0 / 64 : phase / 4.0;
}

void glyphPrefetch(const unsigned char* address)
{
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(address, 1);
#else
    Q_UNUSED(address);
#endif
}

#ifdef VELK_PIXEL_WIDE
// A glyph's `rows` of coverage, `pitch` bytes each, blended in `colour`
// (premultiplied) over the pixels from `pixels` on, eight at a time, as
// PlainGlyphInk blends them one at a time: a lane of no coverage leaves its
// pixel as it was.
__attribute__((target("avx2"))) void plainGlyphBlendWide(
    uint32_t* pixels, qsizetype stride, const unsigned char* coverage, int pitch, int rows, uint32_t colour)
{
    const __m256i lowChannels = _mm256_set1_epi32(0x00ff00ff);
    const __m256i colourLow = _mm256_set1_epi32(int(colour & 0x00ff00ffu));
    const __m256i colourHigh = _mm256_set1_epi32(int((colour >> 8) & 0x00ff00ffu));
    const __m256i full = _mm256_set1_epi32(0x00ff00ff);
    for (int row = 0; row < rows; ++row) {
        uint32_t* line = reinterpret_cast<uint32_t*>(reinterpret_cast<unsigned char*>(pixels) + row * stride);
        const unsigned char* covered = coverage + row * pitch;
        for (int x = 0; x < pitch; x += glyphLane) {
            const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(covered + x));
            if (_mm_cvtsi128_si64(bytes) == 0)
                continue;
            __m256i spread = _mm256_cvtepu8_epi32(bytes);
            spread = _mm256_or_si256(spread, _mm256_slli_epi32(spread, 16));
            const __m256i sourceLow = pixelTimes16Wide(colourLow, spread);
            const __m256i sourceHigh = pixelTimes16Wide(colourHigh, spread);
            // 255 less the source's alpha, in both lanes of each pixel.
            __m256i rest = _mm256_srli_epi32(sourceHigh, 16);
            rest = _mm256_sub_epi16(full, _mm256_or_si256(rest, _mm256_slli_epi32(rest, 16)));
            __m256i* at = reinterpret_cast<__m256i*>(line + x);
            const __m256i target = _mm256_loadu_si256(at);
            const __m256i low = _mm256_add_epi16(sourceLow, pixelTimes16Wide(_mm256_and_si256(target, lowChannels), rest));
            const __m256i high = _mm256_add_epi16(sourceHigh, pixelTimes16Wide(_mm256_srli_epi16(target, 8), rest));
            _mm256_storeu_si256(at, _mm256_or_si256(low, _mm256_slli_epi16(high, 8)));
        }
    }
}
#endif

} // namespace

// A pen's premultiplied colour at each coverage, as the engine blends a
// solid pen through a glyph mask: the colour times the coverage, over the
// pixel. A byte product by 255 is exact, so full coverage needs no case of
// its own. Glyph pixels are few and mostly partly covered: one at a time
// with the product looked up beats four at a time with it worked out, but
// a whole row of a glyph eight at a time (plainGlyphBlendWide) beats both.
struct PlainGlyphInk {
    uint32_t colour = 0;
    std::array<uint32_t, 256> covered {};

    explicit PlainGlyphInk(uint32_t premultiplied) : colour(premultiplied)
    {
        for (uint32_t coverage = 0; coverage < 256; ++coverage)
            covered[coverage] = pixelTimes(premultiplied, coverage);
    }

    Q_ALWAYS_INLINE void blend(uint32_t& pixel, unsigned char coverage) const
    {
        const uint32_t source = covered[coverage];
        pixel = source + pixelTimes(pixel, 255 - (source >> 24));
    }
};

// A glyph's coverage at one phase: `width` by `height` bytes, rows `pitch`
// apart, from `offset` in the face's pool, its top-left corner `left` and
// `top` pixels from the glyph's floored position and rounded baseline.
struct PlainGlyphMasks::Mask {
    enum State : unsigned char { unknown, noted, ready, refused };
    State state = unknown;
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int offset = 0;
    int pitch = 0;
};

struct PlainGlyphMasks::Face {
    QRawFont font;
    // Each glyph's masks by glyph index: an entry of `masks`, or -1.
    std::vector<int> slots;
    std::vector<std::array<Mask, glyphPhases>> masks;
    std::vector<std::pair<int, int>> noted; // slot and phase, not yet captured
    std::vector<unsigned char> pool;

    Mask& mask(quint32 glyph, int phase)
    {
        if (glyph >= slots.size())
            slots.resize(std::size_t(glyph) + 1, -1);
        int& slot = slots[glyph];
        if (slot < 0) {
            slot = int(masks.size());
            masks.emplace_back();
        }
        return masks[std::size_t(slot)][std::size_t(phase)];
    }
};

PlainGlyphMasks::PlainGlyphMasks() = default;
PlainGlyphMasks::~PlainGlyphMasks() = default;

PlainGlyphMasks::Face& PlainGlyphMasks::face(const QRawFont& font)
{
    for (Face& known : _faces) {
        if (known.font == font)
            return known;
    }
    _faces.push_back(Face { font, {}, {}, {}, {} });
    return _faces.back();
}

void PlainGlyphMasks::bound()
{
    // A few label fonts of a few hundred glyphs each need well under this;
    // more means the fonts or colours keep changing, and what was kept for
    // them is not drawn again.
    constexpr std::size_t mostFaces = 16;
    constexpr std::size_t mostInks = 64;
    constexpr std::size_t mostPool = std::size_t(4) << 20;
    std::size_t pool = 0;
    for (const Face& known : _faces)
        pool += known.pool.size();
    if (_faces.size() > mostFaces || pool > mostPool)
        _faces.clear();
    if (_inks.size() > mostInks)
        _inks.clear();
}

PlainGlyphCanvas::PlainGlyphCanvas(QPainter& canvas)
    : _own(std::make_unique<PlainGlyphMasks>())
    , _masks(*_own)
{
    open(canvas);
}

PlainGlyphCanvas::PlainGlyphCanvas(QPainter& canvas, PlainGlyphMasks& masks)
    : _masks(masks)
{
    _masks.bound();
    open(canvas);
}

void PlainGlyphCanvas::open(QPainter& canvas)
{
#ifdef VELK_PIXEL_WIDE
    _wide = __builtin_cpu_supports("avx2");
#endif
    if (!canvas.testRenderHint(QPainter::TextAntialiasing)
        || canvas.testRenderHint(QPainter::VerticalSubpixelPositioning))
        return;
    const std::optional<DirectImagePixels> pixels = directImagePixels(canvas);
    if (!pixels)
        return;
    pixelBaselineLanes();
    _bits = pixels->bits;
    _stride = pixels->stride;
    _dx = pixels->dx;
    _dy = pixels->dy;
    _clip = pixels->clip;
}

PlainGlyphCanvas::~PlainGlyphCanvas() = default;

bool PlainGlyphCanvas::place(const PlainGlyphRun& run, QPointF origin, Placed* placed) const
{
    for (int i = 0; i < run.count; ++i) {
        // The painter adds the glyph's position to the run's, then moves it
        // to the device.
        const QPointF at = origin + run.positions[std::size_t(i)];
        const double x = at.x() + _dx;
        const double y = at.y() + _dy;
        if (!(std::abs(x) < 1e6 && std::abs(y) < 1e6))
            return false;
        const int fx = glyphFixed(x);
        const int fy = glyphFixed(y);
        placed[i] = Placed { fx >> 6, (fy + 32) >> 6, int(run.glyphs[std::size_t(i)]), glyphPhase(fx) };
    }
    return true;
}

void PlainGlyphCanvas::note(const QRawFont& font, const PlainGlyphRun& run, QPointF origin)
{
    if (!_bits || run.count <= 0)
        return;
    Face& known = _masks.face(font);
    QVarLengthArray<Placed, PlainGlyphRun::most> placed(run.count);
    if (!place(run, origin, placed.data()))
        return;
    for (const Placed& glyph : placed) {
        Mask& mask = known.mask(quint32(glyph.glyph), glyph.phase);
        if (mask.state != Mask::unknown)
            continue;
        mask.state = Mask::noted;
        known.noted.emplace_back(known.slots[std::size_t(glyph.glyph)], glyph.phase);
    }
}

void PlainGlyphCanvas::fetch(const QRectF& box) const
{
    if (!_bits || !(box.width() < 4096 && box.height() < 256))
        return;
    // A glyph's mask may reach a pixel or two past the box.
    const int top = std::max(int(std::floor(box.top() + _dy)) - 2, _clip.top());
    const int bottom = std::min(int(std::ceil(box.bottom() + _dy)) + 2, _clip.bottom());
    const int left = std::max(int(std::floor(box.left() + _dx)) - 2, _clip.left());
    const int right = std::min(int(std::ceil(box.right() + _dx)) + 2, _clip.right());
    if (left > right)
        return;
    for (int row = top; row <= bottom; ++row) {
        const unsigned char* line = _bits + row * _stride;
        for (int x = left & ~15; x <= right; x += 16)
            glyphPrefetch(line + x * 4);
    }
}

void PlainGlyphCanvas::capture(Face& face)
{
    if (face.noted.empty())
        return;
    const int count = int(face.noted.size());
    // The glyph index of each slot, for the run.
    std::vector<quint32> glyphOf(face.masks.size());
    for (std::size_t glyph = 0; glyph < face.slots.size(); ++glyph) {
        if (face.slots[glyph] >= 0)
            glyphOf[std::size_t(face.slots[glyph])] = quint32(glyph);
    }
    // Each glyph in a cell of its own along one strip, its box as the font
    // gives it and a margin around; a mask reaching its cell's edge may be
    // cut off, so it is refused.
    struct Cell {
        int x = 0;
        int width = 0;
        int origin = 0;
    };
    std::vector<Cell> cells(static_cast<std::size_t>(count));
    QList<quint32> glyphs(count);
    double above = 0;
    double below = 0;
    int stripWidth = 0;
    for (int i = 0; i < count; ++i) {
        const quint32 glyph = glyphOf[std::size_t(face.noted[std::size_t(i)].first)];
        glyphs[i] = glyph;
        QRectF box = face.font.boundingRect(glyph);
        if (!(box.width() >= 0 && box.width() < 512 && box.height() >= 0 && box.height() < 512
              && std::abs(box.left()) < 512 && std::abs(box.top()) < 512))
            box = QRectF();
        const int left = int(std::floor(box.left())) - glyphMargin;
        // A mask of a later phase sits up to a pixel further right.
        const int right = int(std::ceil(box.right())) + 1 + glyphMargin;
        cells[std::size_t(i)] = Cell { stripWidth, right - left, -left };
        stripWidth += right - left;
        above = std::max(above, -box.top());
        below = std::max(below, box.bottom());
    }
    const int baseline = int(std::ceil(above)) + glyphMargin;
    const int height = baseline + int(std::ceil(below)) + 1 + glyphMargin;
    QImage sheet(stripWidth, height, QImage::Format_ARGB32_Premultiplied);
    if (sheet.isNull()) {
        for (const auto& [slot, phase] : face.noted)
            face.masks[std::size_t(slot)][std::size_t(phase)].state = Mask::refused;
        face.noted.clear();
        return;
    }
    sheet.fill(0);
    QList<QPointF> positions(count);
    for (int i = 0; i < count; ++i) {
        const Cell& cell = cells[std::size_t(i)];
        positions[i] = QPointF(cell.x + cell.origin + glyphPhaseOffset(face.noted[std::size_t(i)].second), baseline);
    }
    {
        // Drawn in white over nothing, each pixel's alpha is its coverage.
        QPainter painter(&sheet);
        painter.setPen(QColor(Qt::white));
        QGlyphRun run;
        run.setRawFont(face.font);
        run.setGlyphIndexes(glyphs);
        run.setPositions(positions);
        painter.drawGlyphRun(QPointF(0, 0), run);
    }

    const auto* bits = reinterpret_cast<const uint32_t*>(sheet.constBits());
    const qsizetype stride = sheet.bytesPerLine() / qsizetype(sizeof(uint32_t));
    for (int i = 0; i < count; ++i) {
        const auto [slot, phase] = face.noted[std::size_t(i)];
        Mask& mask = face.masks[std::size_t(slot)][std::size_t(phase)];
        const Cell& cell = cells[std::size_t(i)];
        // Drawn in white, a pixel is inked wherever any of its bytes is.
        const auto line = [&](int y) { return bits + y * stride + cell.x; };
        int top = height;
        int bottom = -1;
        int left = cell.width;
        int right = -1;
        for (int y = 0; y < height; ++y) {
            const uint32_t* pixels = line(y);
            for (int x = 0; x < cell.width; ++x) {
                if (pixels[x] == 0)
                    continue;
                top = std::min(top, y);
                bottom = y;
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
        if (right < 0) {
            // A glyph without ink, such as a space.
            mask = Mask { Mask::ready, 0, 0, 0, 0, 0, 0 };
            continue;
        }
        if (left == 0 || top == 0 || right == cell.width - 1 || bottom == height - 1) {
            mask.state = Mask::refused;
            continue;
        }
        const int width = right - left + 1;
        const int rows = bottom - top + 1;
        const int pitch = (width + glyphLane - 1) / glyphLane * glyphLane;
        mask = Mask { Mask::ready, left - cell.origin, top - baseline, width, rows, int(face.pool.size()), pitch };
        face.pool.resize(face.pool.size() + std::size_t(pitch * rows));
        unsigned char* out = face.pool.data() + mask.offset;
        for (int y = top; y <= bottom; ++y, out += pitch) {
            const uint32_t* pixels = line(y) + left;
            for (int x = 0; x < width; ++x)
                out[x] = static_cast<unsigned char>(qAlpha(pixels[x]));
        }
    }
    face.noted.clear();
}

const PlainGlyphInk& PlainGlyphCanvas::ink(const QColor& colour)
{
    const uint32_t premultiplied = colour.rgba64().premultiplied().toArgb32();
    std::vector<std::unique_ptr<PlainGlyphInk>>& inks = _masks._inks;
    for (const std::unique_ptr<PlainGlyphInk>& known : inks) {
        if (known->colour == premultiplied)
            return *known;
    }
    inks.push_back(std::make_unique<PlainGlyphInk>(premultiplied));
    return *inks.back();
}

bool PlainGlyphCanvas::draw(const QRawFont& font, const PlainGlyphRun& run, QPointF origin, const QColor& colour)
{
    if (!_bits || !font.isValid())
        return false;
    if (run.count <= 0)
        return true;
    Face& known = _masks.face(font);
    QVarLengthArray<Placed, PlainGlyphRun::most> placed(run.count);
    if (!place(run, origin, placed.data()))
        return false;
    // Every mask first, so a refused one leaves the run to the painter
    // before anything is drawn. A glyph met for the first time adds to the
    // face's masks, which may move them: they are found by their slot once
    // all are there.
    QVarLengthArray<int, PlainGlyphRun::most> slots(run.count);
    for (int i = 0; i < run.count; ++i) {
        Mask& mask = known.mask(quint32(placed[i].glyph), placed[i].phase);
        const int slot = known.slots[std::size_t(placed[i].glyph)];
        if (mask.state == Mask::unknown) {
            mask.state = Mask::noted;
            known.noted.emplace_back(slot, placed[i].phase);
        }
        slots[i] = slot;
    }
    capture(known);
    QVarLengthArray<const Mask*, PlainGlyphRun::most> masks(run.count);
    for (int i = 0; i < run.count; ++i) {
        const Mask& mask = known.masks[std::size_t(slots[i])][std::size_t(placed[i].phase)];
        if (mask.state != Mask::ready)
            return false;
        masks[i] = &mask;
    }

    const PlainGlyphInk& pen = ink(colour);

    const unsigned char* pool = known.pool.data();
    for (int i = 0; i < run.count; ++i) {
        const Mask& mask = *masks[i];
        const int x = placed[i].x + mask.left;
        const int y = placed[i].y + mask.top;
        const int firstRow = std::max(0, _clip.top() - y);
        const int lastRow = std::min(mask.height, _clip.bottom() + 1 - y);
        const int firstColumn = std::max(0, _clip.left() - x);
        const int lastColumn = std::min(mask.width, _clip.right() + 1 - x);
        if (firstRow >= lastRow || firstColumn >= lastColumn)
            continue;
        const unsigned char* coverage = pool + mask.offset;
#ifdef VELK_PIXEL_WIDE
        // Whole lanes write the pixels past the glyph as they were: only
        // inside the clip.
        if (_wide && firstColumn == 0 && x + mask.pitch <= _clip.right() + 1) {
            plainGlyphBlendWide(reinterpret_cast<uint32_t*>(_bits + (y + firstRow) * _stride) + x, _stride,
                coverage + firstRow * mask.pitch, mask.pitch, lastRow - firstRow, pen.colour);
            continue;
        }
#endif
        for (int row = firstRow; row < lastRow; ++row) {
            uint32_t* pixels = reinterpret_cast<uint32_t*>(_bits + (y + row) * _stride) + x;
            const unsigned char* line = coverage + row * mask.pitch;
            for (int column = firstColumn; column < lastColumn; ++column) {
                if (const unsigned char covered = line[column])
                    pen.blend(pixels[column], covered);
            }
        }
    }
    return true;
}

} // namespace velk::ui
