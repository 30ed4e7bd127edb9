/*
 * Keeps a picture of the layers that follow the camera and reuses it during a pan.
 * nativeCameraMove() tells whether two geometries differ by a sideways move alone; with that
 * distance, update() shifts the kept pixels, repaints the tiles touched by new or damaged columns,
 * and lays the image over the target. Without a distance it repaints the whole clip. The pixel
 * code relies on the four-byte premultiplied format that image() sets up.
 */
#include "workspace/ui/native_chart_candidate/scene/native_camera_image.h"

#include "workspace/ui/native_chart_candidate/scene/native_chart_geometry.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace velk::ui {

QImage& NativeCameraImage::image(QSize pixels, qreal ratio)
{
    // The old pixels survive only while size and format stay the same; otherwise the image starts
    // out transparent.
    if (_image.size() != pixels || _image.format() != QImage::Format_ARGB32_Premultiplied) {
        _image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        _image.fill(Qt::transparent);
    }
    _image.setDevicePixelRatio(ratio);
    return _image;
}

void NativeCameraImage::clear()
{
    if (!_image.isNull()) {
        _image.fill(Qt::transparent);
    }
}

// Pass a dx only when the image already holds the previous picture at this size, since a newly
// made image has nothing to shift. The paint callback must keep within the piece it is given: no
// clip is set here, and ink outside would blend over kept pixels.
void NativeCameraImage::update(QSize pixels, const QRect& clip, double pixelOffset, std::optional<int> dx,
                               QList<QRect> dirty, const QPainter& hints,
                               const std::function<void(QPainter&, const QRect&)>& paint,
                               const DirectImagePixels& target, QPoint offset)
{
    image(pixels, 1);
    if (dx) {
        dirty.append(shift(QRectF(clip), *dx));
    } else {
        clear();
        dirty = {clip};
    }
    const QList<QRect> pieces = nativeCameraTiles(clip & _image.rect(), pixelOffset, dirty);
    // A tile usually reaches beyond the dirty columns into kept ones, so it is emptied whole;
    // painting over old pixels would make translucent and smoothed edges heavier.
    for (const QRect& piece : pieces) {
        clear(piece);
    }
    {
        QPainter camera(&_image);
        camera.setRenderHints(hints.renderHints());
        // setRenderHints() only switches on the hints it is given, so the remaining ones are
        // switched off to match the target painter exactly.
        camera.setRenderHints(~hints.renderHints(), false);
        try {
            for (const QRect& piece : pieces) {
                paint(camera, piece);
            }
        } catch (...) {
            // What was painted before the failure shows, as it would have
            // without the image.
            camera.end();
            layPremultipliedOver(target, _image, offset);
            throw;
        }
    }
    layPremultipliedOver(target, _image, offset);
}

void NativeCameraImage::clear(const QRect& area)
{
    const QRect cut = area & _image.rect();
    if (cut.isEmpty()) {
        return;
    }
    for (int row = cut.top(); row <= cut.bottom(); ++row) {
        std::memset(_image.scanLine(row) + 4 * cut.left(), 0, std::size_t(4 * cut.width()));
    }
}

// Columns that lie fully inside the plot, while rows are rounded outwards. A plot from 0.4 to
// 100.6 gives columns 1 to 99; the partly covered edge columns are left out because their pixels
// cannot be moved along.
QRect nativeCameraWholeColumns(const QRectF& plot)
{
    const int left = int(std::ceil(plot.left()));
    const int right = int(std::floor(plot.right()));
    return QRect(QPoint(left, int(std::floor(plot.top()))), QPoint(right - 1, int(std::ceil(plot.bottom())) - 1));
}

QRect nativeCameraClip(const QRectF& plot)
{
    return QRect(QPoint(qRound(plot.left()), qRound(plot.top())), QPoint(qRound(plot.right()) - 1, qRound(plot.bottom()) - 1));
}

// Moves the kept columns by dx and returns the emptied areas to paint again. With whole columns 0
// to 99 and dx -10, columns 10 to 99 land on 0 to 89, and 90 to 99 are returned. Partly covered
// edge columns are returned even for dx 0.
QList<QRect> NativeCameraImage::shift(const QRectF& plot, int dx)
{
    const QRect bounds = plot.toAlignedRect() & _image.rect();
    if (bounds.isEmpty()) {
        return {};
    }
    const QRect whole = nativeCameraWholeColumns(plot) & bounds;
    // New columns that take a kept pixel: inside the whole columns both
    // before and after the move.
    const int keptLeft = whole.isEmpty() ? 0 : std::max(whole.left(), whole.left() + dx);
    const int keptRight = whole.isEmpty() ? -1 : std::min(whole.right(), whole.right() + dx);
    const auto clearColumns = [this, &bounds](int from, int to) {
        for (int row = bounds.top(); row <= bounds.bottom(); ++row) {
            std::memset(_image.scanLine(row) + 4 * from, 0, std::size_t(4 * (to - from + 1)));
        }
    };
    QList<QRect> again;
    // The move leaves no column to keep, or the plot has no whole column.
    if (keptLeft > keptRight) {
        clearColumns(bounds.left(), bounds.right());
        again.append(bounds);
        return again;
    }
    if (dx != 0) {
        const std::size_t bytes = std::size_t(4 * (keptRight - keptLeft + 1));
        for (int row = bounds.top(); row <= bounds.bottom(); ++row) {
            uchar* line = _image.scanLine(row);
            // Source and destination overlap within the row, so this must be memmove, not memcpy.
            std::memmove(line + 4 * keptLeft, line + 4 * (keptLeft - dx), bytes);
        }
    }
    if (keptLeft > bounds.left()) {
        clearColumns(bounds.left(), keptLeft - 1);
        again.append(QRect(QPoint(bounds.left(), bounds.top()), QPoint(keptLeft - 1, bounds.bottom())));
    }
    if (keptRight < bounds.right()) {
        clearColumns(keptRight + 1, bounds.right());
        again.append(QRect(QPoint(keptRight + 1, bounds.top()), QPoint(bounds.right(), bounds.bottom())));
    }
    return again;
}

// Returns the first bar and the end, one past the last. With bars 8 wide, offset 800 and an area
// from 0 to 256, that is 97 - 27 = 70 and 135 + 27 = 162.
std::pair<qsizetype, qsizetype> nativeCameraBars(const NativeChartGeometry& g, const QRectF& area)
{
    // Wider than any line, mitre, dot or candle body a layer paints, and at
    // least as many bars on each side as the plot painters count before they
    // pick how to paint (24): a paint of a few columns then picks what a
    // paint of the whole plot picks for the bars that reach those columns.
    constexpr double margin = 24;
    constexpr double bars = 27;
    const double barWidth = g.barWidth();
    const double left = (area.left() - margin + g.pixelOffset()) / barWidth - bars;
    const double right = (area.right() + margin + g.pixelOffset()) / barWidth + bars;
    const double count = double(g.bars().size());
    // A zero bar width ends here; converting a NaN to an integer would be undefined.
    if (!std::isfinite(left) || !std::isfinite(right)) {
        return {0, qsizetype(count)};
    }
    return {qsizetype(std::clamp(std::floor(left), 0.0, count)), qsizetype(std::clamp(std::ceil(right), 0.0, count))};
}

// Tiles are fixed to the chart's content, not the screen, so their borders travel with a pan. With
// offset 300, clip columns 0 to 599 and dirty columns 590 to 599, tile 3 covers columns 468 to 723
// and is cut to 468 to 599.
QList<QRect> nativeCameraTiles(const QRect& clip, double pixelOffset, const QList<QRect>& dirty)
{
    // Narrow enough that a pan's new columns cost a little, wide enough that
    // a whole plot takes a few pieces.
    constexpr qint64 tile = 256;
    const qint64 offset = qint64(pixelOffset);
    const auto tileOf = [offset](int column) {
        const qint64 at = qint64(column) + offset;
        // Rounds down for negative positions too: -1 and -256 give tile -1, -257 gives -2. Plain
        // division would put -1 into tile 0.
        return at >= 0 ? at / tile : -((-at + tile - 1) / tile);
    };
    std::vector<qint64> tiles;
    for (const QRect& columns : dirty) {
        const QRect cut = columns & clip;
        if (cut.isEmpty()) {
            continue;
        }
        for (qint64 k = tileOf(cut.left()); k <= tileOf(cut.right()); ++k) {
            tiles.push_back(k);
        }
    }
    std::sort(tiles.begin(), tiles.end());
    // Dirty areas that share a tile must yield one piece, or it would be painted twice.
    tiles.erase(std::unique(tiles.begin(), tiles.end()), tiles.end());
    QList<QRect> pieces;
    for (const qint64 k : tiles) {
        const QRect piece = QRect(QPoint(int(k * tile - offset), clip.top()), QPoint(int((k + 1) * tile - offset - 1), clip.bottom())) & clip;
        if (!piece.isEmpty()) {
            pieces.append(piece);
        }
    }
    return pieces;
}

std::optional<int> nativeCameraMove(const NativeChartGeometry& before, const NativeChartGeometry& after)
{
    workspace::NativeChartLayoutKey was = before.layoutKey();
    const workspace::NativeChartLayoutKey now = after.layoutKey();
    // A pan changes the first index, so it is made equal before the keys are compared; any other
    // difference rules out a move.
    was.firstIndex = now.firstIndex;
    // The reference price (the first visible bar's close) places prices
    // only on a percentage or indexed scale.
    constexpr int percentage = 2;
    if (now.scaleMode < percentage) {
        was.referencePrice = now.referencePrice;
    }
    // Negative when the camera goes right: offsets 500 then 510 give -10, moving the picture left.
    // The negated comparison below also rejects a NaN.
    const double dx = before.pixelOffset() - after.pixelOffset();
    if (!(was == now) || before.plotLeft() != after.plotLeft() || before.size() != after.size()
        || !(std::abs(dx) < after.plotWidth())) {
        return std::nullopt;
    }
    return int(dx);
}

bool nativeSameAppearance(const std::shared_ptr<const workspace::NativeChartAppearance>& a,
                          const std::shared_ptr<const workspace::NativeChartAppearance>& b)
{
    // The same object needs no deep comparison; one missing appearance differs from a present one,
    // and two missing ones are equal.
    return a == b || (a && b && *a == *b);
}

} // namespace velk::ui
