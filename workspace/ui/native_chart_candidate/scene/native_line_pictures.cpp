#include "workspace/ui/native_chart_candidate/scene/native_line_pictures.h"

#include "workspace/ui/native_plot_painter/direct_image_pixels.h"

#include <QPainter>
#include <QRectF>

#include <algorithm>
#include <cmath>

namespace velk::ui {

namespace {

// Pictures larger than this are not worth their memory: a grid line is a
// few thousand pixels.
constexpr qint64 linePictureMostPixels = 256 * 1024;

} // namespace

void NativeLinePictures::paint(QPainter& painter, QPointF from, QPointF to, const QColor& color,
                               NativeChartLineStyle style, double width)
{
    // Only a painter at the image's own origin: the picture's painter then
    // works out every coordinate as the target's less a whole number no
    // larger than it, which is exact. Strokes narrower than a pixel may
    // share an edge pixel with the next one.
    const std::optional<DirectImagePixels> direct =
        style == NativeChartLineStyle::solid || !(width >= 1) ? std::nullopt : directImagePixels(painter);
    if (!direct || direct->dx != 0 || direct->dy != 0 || !std::isfinite(width) || !std::isfinite(from.x())
        || !std::isfinite(from.y()) || !std::isfinite(to.x()) || !std::isfinite(to.y())) {
        paintNativeChartLine(painter, from, to, color, style, width);
        return;
    }
    const QRgba64 rgba = color.rgba64();
    const int hints = int(painter.renderHints());
    auto found = std::find_if(_pictures.begin(), _pictures.end(), [&](const Picture& p) {
        return p.from == from && p.to == to && p.color == rgba && p.style == style && p.width == width
            && p.hints == hints && p.clip == direct->clip;
    });
    // A line met the first time is painted straight and remembered: a frame
    // nothing follows (a new chart, a resize) pays nothing for the picture.
    if (found == _pictures.end()) {
        _pictures.push_back(Picture{from, to, rgba, style, width, hints, direct->clip, {}, {}, true});
        paintNativeChartLine(painter, from, to, color, style, width);
        return;
    }
    if (found->image.isNull()) {
        // Room for the flat ends and the antialiased edge around the strokes.
        const double margin = width + 2;
        const QRect box = QRectF(from, to).normalized().adjusted(-margin, -margin, margin, margin).toAlignedRect()
            & direct->clip;
        // A line the target cuts is painted straight: the engine steps
        // along a cut line from where the cut falls.
        const QRectF inside(direct->clip.topLeft(), QSizeF(direct->clip.size()));
        if (box.isEmpty() || !inside.contains(from) || !inside.contains(to)
            || qint64(box.width()) * box.height() > linePictureMostPixels) {
            found->laid = true;
            paintNativeChartLine(painter, from, to, color, style, width);
            return;
        }
        found->at = box.topLeft();
        found->image = QImage(box.size(), QImage::Format_ARGB32_Premultiplied);
        found->image.fill(Qt::transparent);
        {
            QPainter own(&found->image);
            own.setRenderHints(painter.renderHints());
            own.setRenderHints(~painter.renderHints(), false);
            // Moved back by whole pixels no further than the line's nearest
            // point: the strokes fall on the picture's pixels exactly as on
            // the target's.
            own.translate(-QPointF(box.topLeft()));
            paintNativeChartLine(own, from, to, color, style, width);
        }
    }
    layPremultipliedOver(*direct, found->image, found->at);
    found->laid = true;
}

void NativeLinePictures::sweep()
{
    std::erase_if(_pictures, [](const Picture& p) { return !p.laid; });
    for (Picture& p : _pictures) {
        p.laid = false;
    }
}

} // namespace velk::ui
