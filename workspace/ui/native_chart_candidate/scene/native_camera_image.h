#pragma once

// What follows the camera in a pane (candles, plots, drawings), kept as a
// premultiplied image between frames. A pan that moves only the camera moves
// every bar by the same whole number of pixels (the geometry lays the camera
// at whole pixels), so the kept image moved by that many pixels holds the
// very pixels a new paint would give, except in the columns the pan brings
// in: only those are painted again.

#include "workspace/ui/native_plot_painter/direct_image_pixels.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QRectF>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QPainter;

namespace velk::workspace {
class NativeChartAppearance;
}

namespace velk::ui {

class NativeChartGeometry;

class NativeCameraImage {
public:

    // Brings the image of `pixels` up to a frame and lays it on `target` at
    // `offset`: moved by `dx` where given (else cleared), then the columns of
    // `dirty` and those the move brings in painted again by `paint`, in the
    // pieces of nativeCameraTiles() over `clip` (device pixels); `paint`
    // gets a painter on the image with `hints`'s render hints and the piece.
    // After a failure what was painted is laid and the failure passes.
    void update(QSize pixels, const QRect& clip, double pixelOffset, std::optional<int> dx, QList<QRect> dirty,
                const QPainter& hints, const std::function<void(QPainter&, const QRect&)>& paint,
                const DirectImagePixels& target, QPoint offset);

    // Moves the pixels of `plot` (the plot in device pixels, as painted) by
    // `dx` device pixels. Only whole columns inside the plot were painted
    // without its edge, so what comes from a partly covered column or from
    // outside the plot is cleared with the rest of the plot's columns that
    // the move leaves without kept pixels; those columns (one rectangle per
    // side, in device pixels) are what must be painted again.
    QList<QRect> shift(const QRectF& plot, int dx);

private:
    // The image of `pixels` device pixels, cleared when it is new or of
    // another size, else as it was left.
    QImage& image(QSize pixels, qreal ratio);
    void clear();
    // Clears the pixels of `area` (device pixels).
    void clear(const QRect& area);

    QImage _image;
};

// The columns of `plot` (device pixels) a paint covers whole.
QRect nativeCameraWholeColumns(const QRectF& plot);

// The whole pixels the camera's layers are clipped to for a plot of `plot`
// (canvas pixels): its edges rounded. A clip of whole pixels lets the
// painters write straight into the image, for a paint of the whole plot and
// for one of a few columns alike.
QRect nativeCameraClip(const QRectF& plot);

// The bars a paint over `area` (plot coordinates) takes: those within a
// margin of it, so that no plot or candle the paint cuts short (a line's end
// cap where a join would be) shows inside it, and every painter picks its way
// of painting as for the whole plot. Any pixel of the area then takes what a
// paint of every bar gives it.
std::pair<qsizetype, qsizetype> nativeCameraBars(const NativeChartGeometry& geometry, const QRectF& area);

// The pieces a paint of the camera's layers over `clip` (device pixels)
// goes in to paint the columns of `dirty`: columns in tiles that stay at the
// same bars however the camera moves (`pixelOffset` is the geometry's), each
// cut to the clip. Every painter then meets the edges of its clip at the
// same place of the chart in every paint, whatever it works out from them.
QList<QRect> nativeCameraTiles(const QRect& clip, double pixelOffset, const QList<QRect>& dirty);

// The whole pixels the bars moved from `before` to `after` (right is
// positive), where the two map times and prices alike but for the camera's
// offset (the same bars, bar width, price range and plot) and the move
// leaves some of the plot in view; else none.
std::optional<int> nativeCameraMove(const NativeChartGeometry& before, const NativeChartGeometry& after);

// Appearances that paint alike: the same object or equal settings.
bool nativeSameAppearance(const std::shared_ptr<const workspace::NativeChartAppearance>& a,
                          const std::shared_ptr<const workspace::NativeChartAppearance>& b);

} // namespace velk::ui
