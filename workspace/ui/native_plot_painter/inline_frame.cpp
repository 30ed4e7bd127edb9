#include "workspace/ui/native_plot_painter/inline_frame.h"

#include "workspace/ui/native_plot_painter/inline_raster.h"

#include <QPainter>

#include <cmath>
#include <cstring>

namespace velk::ui {

namespace {

// Beyond this the kept image would cost more memory than a frame is worth.
constexpr qreal inlineFrameMostScale = 8;

} // namespace

qreal InlineFrame::scaleOf(const QPainter& painter)
{
    const qreal determinant = std::abs(painter.deviceTransform().determinant());
    return determinant > 0 && std::isfinite(determinant) ? std::sqrt(determinant) : 1.0;
}

bool InlineFrame::render(const QSizeF& size, qreal scale, const std::function<void(QPainter&)>& paint,
                         const InlineFrame* start)
{
    if (!(size.width() > 0) || !(size.height() > 0) || !(scale > 0) || scale > inlineFrameMostScale
        || !std::isfinite(size.width() * size.height())) {
        _image = QImage();
        return false;
    }
    const QSize pixels(int(std::ceil(size.width() * scale)), int(std::ceil(size.height() * scale)));
    if (_image.size() != pixels || _image.devicePixelRatio() != scale) {
        _image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        if (_image.isNull())
            return false;
        _image.setDevicePixelRatio(scale);
    }
    // Only this frame's own pixels are touched on the pool thread: the image
    // is detached here, on the calling thread, before the job starts.
    const QImage* from = start && start != this ? &start->_image : nullptr;
    if (from && from->size() == _image.size() && from->format() == _image.format()
        && from->devicePixelRatio() == scale && from->bytesPerLine() == _image.bytesPerLine())
        std::memcpy(_image.bits(), from->constBits(), std::size_t(_image.sizeInBytes()));
    else
        _image.fill(Qt::transparent);
    paintInline([this, &paint] {
        // The image's device pixel ratio maps logical pixels onto it.
        QPainter painter(&_image);
        paint(painter);
    });
    return true;
}

void InlineFrame::draw(QPainter& painter) const
{
    if (!_image.isNull())
        painter.drawImage(QPointF(0, 0), _image);
}

} // namespace velk::ui
