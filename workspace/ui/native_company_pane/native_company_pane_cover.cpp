/*
 * Gathers antialiased columns and circles as per-pixel coverage and blends them into an image that
 * is drawn in one go. column() and circle() write shares from 0 upwards into a float mask, flush()
 * colours that mask into the layer, and paint() draws the layer and empties it. Shapes of one
 * colour form a run, so flush() has to come before the colour changes and before paint(), which
 * does not draw what is still in the mask. Two rectangles, `_run` for the mask and `_drawn` for
 * the layer, limit the work to touched pixels.
 */
#include "workspace/ui/native_company_pane/native_company_pane_cover.h"

#include <QPaintEngine>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace velk::ui {

namespace {

// Circle centres snap to a quarter device pixel: at most an eighth of a pixel
// off, which cannot be seen, and sixteen stamps cover every position.
constexpr int paneCoverSteps = 4;
// A layer larger than this (device pixels) is left to the painter.
constexpr qint64 paneCoverLargest = 16 * 1024 * 1024;
// In device pixels, after scaling. It bounds the stamps: at 32 each is 68 pixels square, and there
// are sixteen of them. circle() draws nothing for a larger radius.
constexpr double paneCoverLargestRadius = 32;

// Scales a channel by a cover of 0 to 255, rounding to nearest: 200 at cover 128 is (25600 + 127)
// / 255 = 100. Cover 255 returns the value unchanged.
int paneCoverChannel(uint value, uint cover)
{
    return int((value * cover + 127) / 255);
}

} // namespace

// Gives none when the layer could not stand in for direct painting; the caller then has to draw
// the shapes itself.
std::optional<NativeCompanyPaneCover> NativeCompanyPaneCover::over(QPainter& painter, const QRectF& clip)
{
    const QPaintEngine* engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || !painter.testRenderHint(QPainter::Antialiasing))
        return std::nullopt;
    const QTransform device = painter.deviceTransform();
    // Columns stay axis-aligned and circles stay round only under a shift and one equal, positive
    // scale, so rotation, shear, mirroring and uneven scaling are refused. Written as a negation,
    // the test also refuses a NaN scale.
    if (device.type() > QTransform::TxScale || !(device.m11() > 0) || device.m11() != device.m22())
        return std::nullopt;
    const QRect bounds = device.mapRect(clip).toAlignedRect();
    // Widening before the multiplication keeps the pixel count from overflowing int. A layer of
    // 4096 × 4096 is exactly at the limit and still accepted.
    if (bounds.isEmpty() || qint64(bounds.width()) * bounds.height() > paneCoverLargest)
        return std::nullopt;
    return NativeCompanyPaneCover(bounds, device.m11(), QPointF(device.dx(), device.dy()));
}

NativeCompanyPaneCover::NativeCompanyPaneCover(QRect bounds, double scale, QPointF shift)
    : _bounds(bounds)
    , _scale(scale)
    , _shift(shift)
    , _mask(std::size_t(bounds.width()) * std::size_t(bounds.height()), 0.0f)
    , _layer(bounds.size(), QImage::Format_ARGB32_Premultiplied)
    , _run(0, 0, -1, -1)
    , _drawn(0, 0, -1, -1)
{
    _layer.fill(Qt::transparent);
    // With the painter's scale as its pixel ratio, the layer is drawn one image pixel to one
    // device pixel instead of being enlarged.
    _layer.setDevicePixelRatio(scale);
}

// Grows the run's rectangle, all four edges inclusive. Every write to the mask must be reported
// here: flush() visits nothing outside, so a missed pixel would stay and leak into a later run.
void NativeCompanyPaneCover::touch(int left, int top, int right, int bottom)
{
    const QRect touched(QPoint(left, top), QPoint(right, bottom));
    _run = _run.isEmpty() ? touched : _run.united(touched);
}

// Adds the rectangle's coverage to the mask. Adding lets neighbours that meet inside a pixel fill
// it together: edges meeting at 2.5 give 0.5 + 0.5 = 1, with no seam. Sums above 1 are capped in
// flush().
void NativeCompanyPaneCover::column(const QRectF& rect)
{
    const double width = _bounds.width();
    const double height = _bounds.height();
    const QRectF r = rect.normalized();
    // Logical coordinates become device pixels by scale and shift, then layer pixels by
    // subtracting the bounds' origin. Clamping cuts the rectangle to the layer, so the pixel
    // indexes below stay inside the mask.
    const double x0 = std::clamp(r.left() * _scale + _shift.x() - _bounds.left(), 0.0, width);
    const double x1 = std::clamp(r.right() * _scale + _shift.x() - _bounds.left(), 0.0, width);
    const double y0 = std::clamp(r.top() * _scale + _shift.y() - _bounds.top(), 0.0, height);
    const double y1 = std::clamp(r.bottom() * _scale + _shift.y() - _bounds.top(), 0.0, height);
    // Rejects what is empty or wholly outside after clamping, and NaN edges as well, before
    // anything is converted to int.
    if (!(x1 > x0) || !(y1 > y0))
        return;
    const int left = int(std::floor(x0));
    // The last pixel touched, inclusive: an edge exactly at 5.0 ends in pixel 4. From 1.25 to 3.5
    // the pixels are 1 to 3, with shares 0.75, 1 and 0.5.
    const int right = std::min(int(std::ceil(x1)) - 1, _bounds.width() - 1);
    const int top = int(std::floor(y0));
    const int bottom = std::min(int(std::ceil(y1)) - 1, _bounds.height() - 1);
    // A pixel's share of an axis-aligned rectangle is its share across times
    // its share down.
    float across[8];
    const int columns = right - left + 1;
    // Up to eight pixels wide, the shares across are worked out once and reused for each row;
    // wider rectangles do not fit the small array and compute them in place. Both branches add the
    // same coverage.
    if (columns > int(std::size(across))) {
        for (int y = top; y <= bottom; ++y) {
            const float down = float(std::min(y + 1.0, y1) - std::max(double(y), y0));
            float* row = _mask.data() + std::size_t(y) * std::size_t(_bounds.width());
            for (int x = left; x <= right; ++x)
                row[x] += float(std::min(x + 1.0, x1) - std::max(double(x), x0)) * down;
        }
    } else {
        for (int x = left; x <= right; ++x)
            across[x - left] = float(std::min(x + 1.0, x1) - std::max(double(x), x0));
        for (int y = top; y <= bottom; ++y) {
            const float down = float(std::min(y + 1.0, y1) - std::max(double(y), y0));
            float* row = _mask.data() + std::size_t(y) * std::size_t(_bounds.width()) + left;
            for (int i = 0; i < columns; ++i)
                row[i] += across[i] * down;
        }
    }
    touch(left, top, right, bottom);
}

// Returns the sixteen stamps for a radius in device pixels. Only the latest radius is kept, so
// alternating between two radii redraws all the stamps each time. It also sets `_stampHalf`, which
// circle() must read only after this call.
const std::array<std::vector<float>, 16>& NativeCompanyPaneCover::stampsFor(double radius)
{
    if (radius == _stampRadius)
        return _stamps;
    _stampRadius = radius;
    _stampHalf = int(std::ceil(radius)) + 1;
    // Leaves room for the edge and for the shift of up to three quarters of a pixel: radius 2.5
    // gives a half of 4 and a side of 10, and the circle reaches at most 4.75 + 2.5 = 7.25.
    const int side = 2 * _stampHalf + 2;
    // Each stamp is the circle as the painter itself would cover it at that
    // offset.
    QImage sheet(side, side, QImage::Format_ARGB32_Premultiplied);
    for (int sy = 0; sy < paneCoverSteps; ++sy) {
        for (int sx = 0; sx < paneCoverSteps; ++sx) {
            sheet.fill(Qt::transparent);
            {
                // Scoped so that painting on the sheet has ended before its pixels are read. The
                // brush is opaque white, so each pixel's alpha is the coverage itself.
                QPainter painter(&sheet);
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setPen(Qt::NoPen);
                painter.setBrush(Qt::white);
                painter.drawEllipse(QPointF(_stampHalf + double(sx) / paneCoverSteps,
                                            _stampHalf + double(sy) / paneCoverSteps),
                                    radius, radius);
            }
            std::vector<float>& stamp = _stamps[std::size_t(sy * paneCoverSteps + sx)];
            stamp.assign(std::size_t(side) * std::size_t(side), 0.0f);
            for (int y = 0; y < side; ++y) {
                const QRgb* line = reinterpret_cast<const QRgb*>(sheet.constScanLine(y));
                for (int x = 0; x < side; ++x)
                    stamp[std::size_t(y * side + x)] = float(qAlpha(line[x])) / 255.0f;
            }
        }
    }
    return _stamps;
}

void NativeCompanyPaneCover::circle(QPointF centre, double radius)
{
    const double r = radius * _scale;
    const double x = centre.x() * _scale + _shift.x() - _bounds.left();
    const double y = centre.y() * _scale + _shift.y() - _bounds.top();
    // Skips empty or oversized circles and centres that are NaN, infinite or far away. Besides
    // saving work, this keeps the conversions to int below within range.
    if (!(r > 0) || r > paneCoverLargestRadius || !(std::abs(x) < 1e6) || !(std::abs(y) < 1e6))
        return;
    const std::array<std::vector<float>, 16>& stamps = stampsFor(r);
    double ix = std::floor(x);
    double iy = std::floor(y);
    int sx = int(std::lround((x - ix) * paneCoverSteps));
    int sy = int(std::lround((y - iy) * paneCoverSteps));
    // Rounding can reach the next whole pixel: at x = 10.9 the fraction gives 3.6, rounded to 4,
    // so the stamp becomes 0 at pixel 11. At 10.3 it gives 1.2, so stamp 1 at pixel 10.
    if (sx == paneCoverSteps) {
        sx = 0;
        ix += 1;
    }
    if (sy == paneCoverSteps) {
        sy = 0;
        iy += 1;
    }
    const std::vector<float>& stamp = stamps[std::size_t(sy * paneCoverSteps + sx)];
    const int side = 2 * _stampHalf + 2;
    const int originX = int(ix) - _stampHalf;
    const int originY = int(iy) - _stampHalf;
    // Only the part of the stamp inside the layer is visited; subtracting the unclipped origin
    // below keeps the stamp aligned when its left or top is cut off.
    const int left = std::max(originX, 0);
    const int right = std::min(originX + side - 1, _bounds.width() - 1);
    const int top = std::max(originY, 0);
    const int bottom = std::min(originY + side - 1, _bounds.height() - 1);
    if (left > right || top > bottom)
        return;
    // Overlapping circles of one run are one shape: each pixel keeps the
    // larger share rather than blending twice.
    for (int py = top; py <= bottom; ++py) {
        float* row = _mask.data() + std::size_t(py) * std::size_t(_bounds.width());
        const float* from = stamp.data() + std::size_t((py - originY) * side);
        for (int px = left; px <= right; ++px)
            row[px] = std::max(row[px], from[px - originX]);
    }
    touch(left, top, right, bottom);
}

// Blends the run into the layer in one colour and leaves the mask at zero for the next run.
void NativeCompanyPaneCover::flush(const QColor& colour)
{
    if (_run.isEmpty())
        return;
    const QRgb source = qPremultiply(colour.rgba());
    const uint alpha = qAlpha(source);
    for (int y = _run.top(); y <= _run.bottom(); ++y) {
        float* row = _mask.data() + std::size_t(y) * std::size_t(_bounds.width());
        QRgb* line = reinterpret_cast<QRgb*>(_layer.scanLine(y));
        for (int x = _run.left(); x <= _run.right(); ++x) {
            const float share = row[x];
            if (!(share > 0))
                continue;
            // Cleared before the skips below, so a transparent colour or a share too faint to show
            // still leaves no coverage behind.
            row[x] = 0;
            if (alpha == 0)
                continue;
            // Caps summed shares at full cover; a share of 0.5 becomes 128.
            const uint cover = share >= 1 ? 255 : uint(share * 255.0f + 0.5f);
            if (cover == 0)
                continue;
            // Source-over on premultiplied channels. Opaque red at cover 128 on an empty pixel
            // gives a = 128 and keep = 127, so red and alpha both end at 128.
            const int a = paneCoverChannel(alpha, cover);
            const int keep = 255 - a;
            const QRgb under = line[x];
            line[x] = qRgba(paneCoverChannel(qRed(source), cover) + paneCoverChannel(qRed(under), uint(keep)),
                            paneCoverChannel(qGreen(source), cover) + paneCoverChannel(qGreen(under), uint(keep)),
                            paneCoverChannel(qBlue(source), cover) + paneCoverChannel(qBlue(under), uint(keep)),
                            a + paneCoverChannel(qAlpha(under), uint(keep)));
        }
    }
    _drawn = _drawn.isEmpty() ? _run : _drawn.united(_run);
    _run = QRect(0, 0, -1, -1);
}

// The painter must have the transform it had in over(), because the stored scale and shift are
// undone here to find the logical target.
void NativeCompanyPaneCover::paint(QPainter& painter)
{
    if (_drawn.isEmpty())
        return;
    const QPointF target((_bounds.left() + _drawn.left() - _shift.x()) / _scale,
                         (_bounds.top() + _drawn.top() - _shift.y()) / _scale);
    painter.drawImage(target, _layer, QRectF(_drawn));
    // Clearing just the drawn part readies the layer for more runs; without it, a second paint()
    // would blend these pixels again.
    for (int y = _drawn.top(); y <= _drawn.bottom(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(_layer.scanLine(y));
        std::fill(line + _drawn.left(), line + _drawn.right() + 1, QRgb(0));
    }
    _drawn = QRect(0, 0, -1, -1);
}

} // namespace velk::ui
