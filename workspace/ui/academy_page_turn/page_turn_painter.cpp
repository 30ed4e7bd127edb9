#include "workspace/ui/academy_page_turn/page_turn_painter.h"

#include "workspace/ui/native_plot_painter/native_coverage_layer.h"
#include "workspace/ui/theme/liquid_glass.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velk::ui::academy {

namespace {

QPainterPath polygonPath(const QPolygonF& polygon)
{
    QPainterPath path;
    path.addPolygon(polygon);
    path.closeSubpath();
    return path;
}

// The soft shadow of the turned-over part: the shape rendered offscreen with
// three sigmas of empty margin and blurred there. A shadow this soft loses
// nothing when blurred at a fraction of the resolution, which keeps a frame
// of a large page within the animation's budget.
void paintFlapShadow(QPainter& painter, const QPolygonF& shape, const QColor& colour, double sigma)
{
    const QRectF bounds = shape.boundingRect();
    if (bounds.isEmpty())
        return;
    const double device = std::sqrt(std::abs(painter.deviceTransform().determinant()));
    const double scale = (device > 0 && std::isfinite(device) ? device : 1.0) / std::max(1.0, sigma / 3);
    const double margin = 3 * sigma;
    const QRectF area = bounds.adjusted(-margin, -margin, margin, margin);
    const QSize size(int(std::ceil(area.width() * scale)), int(std::ceil(area.height() * scale)));
    if (size.isEmpty())
        return;
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter offscreen(&image);
        offscreen.setRenderHint(QPainter::Antialiasing);
        offscreen.scale(scale, scale);
        offscreen.translate(-area.topLeft());
        offscreen.setPen(Qt::NoPen);
        offscreen.setBrush(colour);
        offscreen.drawPolygon(shape);
    }
    const QImage blurred = gaussianBlur(image, sigma * scale);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(area, blurred, QRectF(blurred.rect()));
    painter.restore();
}

// The one-pixel outline of `rect`, as a stroke of the painter's pen draws it.
// Through the painter, a translucent stroke as tall as a page is split
// across the raster engine's threads, whose waking costs many times the
// stroke itself; the coverage layer lays the same ring straight in.
void strokeRect(QPainter& painter, const QRectF& rect, const QColor& colour)
{
    const QRectF outer = rect.adjusted(-0.5, -0.5, 0.5, 0.5);
    const QRectF inner = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    if (inner.isValid()) {
        if (std::optional<NativeCoverageLayer> cover = NativeCoverageLayer::onto(painter, outer)) {
            // The pen's bevel joins cut the outer corners.
            const QPointF ring[] = {
                {outer.left(), rect.top()}, {rect.left(), outer.top()}, {rect.right(), outer.top()},
                {outer.right(), rect.top()}, {outer.right(), rect.bottom()}, {rect.right(), outer.bottom()},
                {rect.left(), outer.bottom()}, {outer.left(), rect.bottom()}};
            const QPointF hole[] = {inner.topLeft(), inner.bottomLeft(), inner.bottomRight(), inner.topRight()};
            cover->polygon(ring, 8);
            cover->polygon(hole, 4);
            cover->flush(colour);
            cover->paint(painter);
            return;
        }
    }
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(colour, 1));
    painter.drawRect(rect);
    painter.restore();
}

// The turned-over part's outline, 0.8 wide, inside `clip`: laid through the
// coverage layer for the reason strokeRect() gives.
void strokeFlap(QPainter& painter, const QPolygonF& flap, const QRectF& clip)
{
    const QColor colour = QColor::fromRgba(0x2B000000);
    const QRectF bounds = flap.boundingRect().adjusted(-1, -1, 1, 1).intersected(clip);
    if (std::optional<NativeCoverageLayer> cover = NativeCoverageLayer::onto(painter, bounds)) {
        // Round the whole way: the line's own ends are cut flat, so it runs
        // on past its start.
        QPolygonF around = flap;
        around << flap.at(0) << flap.at(1);
        cover->polyline(around.constData(), around.size(), 0.8, colour);
        cover->paint(painter);
        return;
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(colour, 0.8));
    QPainterPath path;
    path.addPolygon(flap);
    path.closeSubpath();
    painter.drawPath(path);
}

} // namespace

void PageTurnPainter::sheet(QPainter& painter, const QRectF& page, const std::shared_ptr<const QImage>& image) const
{
    // An opaque picture covers the paper entirely: no need to fill under it.
    if (!image || image->isNull() || image->hasAlphaChannel())
        painter.fillRect(page, paper);
    if (image && !image->isNull()) {
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(page, *image, QRectF(image->rect()));
        painter.restore();
    }
}

void PageTurnPainter::binding(QPainter& painter, const QRectF& page)
{
    const double b = std::clamp(0.035 * page.width(), 6.0, 26.0);
    QLinearGradient shade(QPointF(0, 0), QPointF(b, 0));
    shade.setSpread(QGradient::PadSpread);
    shade.setColorAt(0, QColor::fromRgba(0x30000000));
    shade.setColorAt(0.45, QColor::fromRgba(0x0D000000));
    shade.setColorAt(1, Qt::transparent);
    const QRectF strip(0, 0, b, page.height());
    // The shade changes across the strip only: one row of it is painted and
    // copied down, and the strip is laid as a picture of the device's
    // pixels. A gradient fill as tall as a page goes across the raster
    // engine's threads, whose waking costs more than the fill.
    const QTransform device = painter.deviceTransform();
    const double s = device.m11();
    const QRectF pixels = device.mapRect(strip);
    QImage picture;
    if (device.type() <= QTransform::TxScale && s > 0 && device.m22() == s && pixels.left() == std::round(pixels.left())
        && pixels.top() == std::round(pixels.top()) && pixels.height() == std::round(pixels.height()))
        picture = QImage(QSize(int(std::ceil(pixels.width())), int(pixels.height())), QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull()) {
        painter.fillRect(strip, shade);
        return;
    }
    picture.fill(Qt::transparent);
    {
        QPainter row(&picture);
        row.setRenderHint(QPainter::Antialiasing, painter.testRenderHint(QPainter::Antialiasing));
        row.scale(s, s);
        row.fillRect(QRectF(0, 0, b, 1 / s), shade);
    }
    const qsizetype bytes = qsizetype(picture.width()) * qsizetype(sizeof(QRgb));
    for (int y = 1; y < picture.height(); ++y)
        std::memcpy(picture.scanLine(y), picture.constScanLine(0), std::size_t(bytes));
    picture.setDevicePixelRatio(s);
    painter.drawImage(QPointF(0, 0), picture);
}

void PageTurnPainter::outline(QPainter& painter, const QRectF& page) const
{
    strokeRect(painter, page, edge);
}

void PageTurnPainter::paint(QPainter& painter, QSizeF size) const
{
    const QRectF page(QPointF(0, 0), size);
    const double w = size.width();
    const double h = size.height();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);

    // 1: the sheets beneath, farthest first.
    for (int n = std::min(std::max(depth, 0), 3); n >= 1; --n) {
        const QRectF beneath = page.translated(2.5 * n, 2.5 * n);
        // The page itself covers the rest of each sheet: only its strips
        // right of and below the page show.
        painter.fillRect(QRectF(QPointF(w, beneath.top()), beneath.bottomRight()), paper);
        painter.fillRect(QRectF(QPointF(beneath.left(), h), QPointF(w, beneath.bottom())), paper);
        strokeRect(painter, beneath, edge);
    }

    // 2: a page at rest.
    if (!fold || fold->flat()) {
        sheet(painter, page, front);
        binding(painter, page);
        outline(painter, page);
        painter.restore();
        return;
    }

    const PageFold& f = *fold;
    const double r = f.reach();
    // 3, 4: the page beneath.
    painter.save();
    painter.setClipRect(page);
    sheet(painter, page, under);

    // 5: the shadow of the lifting sheet on the page beneath, darkest at the fold.
    if (!f.lifted().isEmpty()) {
        painter.save();
        painter.setClipPath(polygonPath(f.lifted()), Qt::IntersectClip);
        // Where 0.16 W falls below 8 (pages under 50 px) the lower limit wins.
        const double s = std::max(8.0, std::min(0.55 * r, 0.16 * w));
        QLinearGradient shadow(f.middle(), f.middle() + f.normal() * s);
        shadow.setSpread(QGradient::PadSpread);
        shadow.setColorAt(0, QColor::fromRgba(0x52000000));
        shadow.setColorAt(1, Qt::transparent);
        // Beyond its length the shadow is clear: only the band it darkens is filled.
        const QPolygonF band = PageFold::cut(f.lifted(), f.middle() + f.normal() * s, f.normal(), -1);
        painter.fillRect((band.isEmpty() ? f.lifted() : band).boundingRect(), shadow);
        painter.restore();
    }

    // 6: the binding over the page beneath.
    binding(painter, page);

    // 7: the part of the sheet still lying, with the turned-over part's shadow.
    if (!f.lying().isEmpty()) {
        painter.save();
        painter.setClipPath(polygonPath(f.lying()), Qt::IntersectClip);
        sheet(painter, page, front);
        binding(painter, page);
        if (!f.flap().isEmpty()) {
            const double d = std::clamp(0.04 * r, 1.0, 5.0);
            const double sigma = std::clamp(0.09 * r, 3.0, 16.0);
            paintFlapShadow(painter, f.flap().translated(-f.normal() * d), QColor::fromRgba(0x47000000), sigma);
        }
        painter.restore();
    }

    // 8: back to the whole page; its outline.
    painter.restore();
    outline(painter, page);

    // 9 to 14: the turned-over part, never left of the spine.
    if (!f.flap().isEmpty()) {
        painter.save();
        painter.setClipRect(QRectF(QPointF(0, -h), QPointF(w + 1, 2 * h)));
        painter.save();
        const QPainterPath flap = polygonPath(f.flap());
        painter.setClipPath(flap, Qt::IntersectClip);
        // The clip leaves only the flap: filling its bounds fills the clip.
        const QRectF whole = f.flap().boundingRect().intersected(QRectF(QPointF(0, -h), QPointF(w + 1, 2 * h)));
        painter.fillRect(whole, QColor::fromRgba(backOfPaper));
        if (front && !front->isNull()) {
            painter.save();
            painter.setTransform(f.turnedOverTransform(), true);
            painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
            painter.setOpacity(double(0x17) / 0xFF);
            painter.drawImage(page, *front, QRectF(front->rect()));
            painter.restore();
        }
        QLinearGradient light(f.middle(), f.middle() - f.normal() * std::max(r, 1.0));
        light.setSpread(QGradient::PadSpread);
        light.setColorAt(0, QColor::fromRgba(0x38FFFFFF));
        light.setColorAt(0.07, QColor::fromRgba(0x2E000000));
        light.setColorAt(0.42, QColor::fromRgba(0x0A000000));
        light.setColorAt(1, Qt::transparent);
        painter.fillRect(whole, light);
        painter.restore();
        strokeFlap(painter, f.flap(), QRectF(QPointF(0, -h), QPointF(w + 1, 2 * h)));
        painter.restore();
    }
    painter.restore();
}

bool PageTurnPainter::shouldRepaint(const PageTurnPainter& old) const
{
    if (front != old.front || under != old.under || paper != old.paper || depth != old.depth || edge != old.edge)
        return true;
    if (fold.has_value() != old.fold.has_value())
        return true;
    if (!fold)
        return false;
    return fold->tip() != old.fold->tip() || fold->corner() != old.fold->corner() || fold->size() != old.fold->size();
}

} // namespace velk::ui::academy
