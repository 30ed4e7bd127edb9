#include "workspace/ui/native_plot_painter/inline_frame.h"

#include "workspace/ui/native_plot_painter/inline_raster.h"

#include <QPainter>

#include <cmath>
#include <cstring>
#include <exception>

namespace velk::ui {

namespace {

// Beyond this the kept image would cost more memory than a frame is worth.
constexpr qreal inlineFrameMostScale = 8;
// The raster engine paints images of at most this many pixels a side.
constexpr qreal inlineFrameMostSide = 32767;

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
        || !(size.width() * scale <= inlineFrameMostSide) || !(size.height() * scale <= inlineFrameMostSide)) {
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
    // A failure thrown on the pool thread would end the program there: it is
    // handed back to the caller's thread, whose paint handler catches it.
    std::exception_ptr failure;
    paintInline([this, &paint, &failure] {
        try {
            // The image's device pixel ratio maps logical pixels onto it.
            QPainter painter(&_image);
            paint(painter);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    if (failure) {
        _image = QImage();
        std::rethrow_exception(failure);
    }
    return true;
}

void InlineFrame::draw(QPainter& painter) const
{
    if (!_image.isNull())
        painter.drawImage(QPointF(0, 0), _image);
}

} // namespace velk::ui
