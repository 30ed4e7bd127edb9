#include "workspace/ui/academy_page_turn/page_turn_painter.h"

#include "workspace/ui/native_plot_painter/inline_raster.h"
#include "workspace/ui/theme/liquid_glass.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace velk::ui::academy {

namespace {

// Fills `parts` with the painter's brush, by the odd-even rule where there
// are several. Qt's antialiasing rasterizer sweeps a shape in bands of a few
// rows, walking the whole outline again for each band, so a polygon as tall
// as a page costs it more than a millisecond; cut into slabs of 32 device
// rows the same shape costs a tenth of that. Each slab's top and bottom lie
// on pixel rows, where antialiasing adds nothing, so the slabs meet without
// a seam.
void fillInSlabs(QPainter& painter, std::initializer_list<QPolygonF> parts)
{
    const auto fill = [&painter](const QPolygonF* polygons, std::size_t count) {
        if (count == 1) {
            painter.drawPolygon(polygons[0]);
            return;
        }
        QPainterPath path;
        path.setFillRule(Qt::OddEvenFill);
        for (std::size_t i = 0; i < count; ++i) {
            path.addPolygon(polygons[i]);
            path.closeSubpath();
        }
        painter.drawPath(path);
    };
    painter.save();
    painter.setPen(Qt::NoPen);
    QRectF bounds;
    for (const QPolygonF& part : parts)
        bounds |= part.boundingRect();
    const QTransform device = painter.deviceTransform();
    const QPaintEngine* engine = painter.paintEngine();
    constexpr int slab = 32;
    const double top = std::floor(device.map(bounds.topLeft()).y());
    const double bottom = std::ceil(device.map(bounds.bottomLeft()).y());
    if (!engine || engine->type() != QPaintEngine::Raster || device.type() > QTransform::TxScale
        || !(device.m22() > 0) || !std::isfinite(top) || !std::isfinite(bottom) || bottom - top <= slab) {
        const std::vector<QPolygonF> all(parts);
        fill(all.data(), all.size());
        painter.restore();
        return;
    }
    const auto logical = [&device](double row) { return (row - device.dy()) / device.m22(); };
    std::vector<QPolygonF> cut;
    for (double row = top; row < bottom; row += slab) {
        const QPointF upper(0, logical(row));
        const QPointF lower(0, logical(std::min(row + slab, bottom)));
        cut.clear();
        for (const QPolygonF& part : parts) {
            QPolygonF piece = PageFold::cut(PageFold::cut(part, upper, QPointF(0, 1), 1), lower, QPointF(0, 1), -1);
            if (!piece.isEmpty())
                cut.push_back(std::move(piece));
        }
        if (!cut.empty())
            fill(cut.data(), cut.size());
    }
    painter.restore();
}

// `subject` cut to where `convex` would be with each of its edges moved
// outwards by `by` (inwards when negative).
QPolygonF cutAlong(QPolygonF subject, const QPolygonF& convex, double by)
{
    // The turning sense tells which side of each edge is outside.
    double turning = 0;
    for (qsizetype i = 0; i < convex.size(); ++i) {
        const QPointF a = convex.at(i);
        const QPointF b = convex.at((i + 1) % convex.size());
        turning += a.x() * b.y() - b.x() * a.y();
    }
    for (qsizetype i = 0; i < convex.size() && !subject.isEmpty() && turning != 0; ++i) {
        const QPointF a = convex.at(i);
        const QPointF along = convex.at((i + 1) % convex.size()) - a;
        const double length = std::hypot(along.x(), along.y());
        if (!(length > 0))
            continue;
        // Outwards, in page coordinates (y down).
        const QPointF out = (turning > 0 ? QPointF(along.y(), -along.x()) : QPointF(-along.y(), along.x())) / length;
        subject = PageFold::cut(subject, a + out * by, out, -1);
    }
    return subject;
}

// The soft shadow of the turned-over part on the part still lying: `shape`
// rendered offscreen with three sigmas of empty margin and blurred there. A
// shadow this soft loses nothing when blurred at a fraction of the
// resolution, which keeps a frame of a large page within the animation's
// budget: it is blurred where its sigma is √2 pixels, which the blur's three
// boxes of three pixels give exactly, and drawn back smoothly scaled. The
// turned-over part `flap` is drawn opaque over it next, so the shadow is laid
// only where it shows: on `lying` outside `flap`, within three sigmas of it.
void paintFlapShadow(QPainter& painter, const QPolygonF& shape, const QPolygonF& lying, const QPolygonF& flap,
                     const QColor& colour, double sigma)
{
    const QRectF bounds = shape.boundingRect();
    if (bounds.isEmpty())
        return;
    const double ratio = std::sqrt(std::abs(painter.deviceTransform().determinant()));
    const double device = ratio > 0 && std::isfinite(ratio) ? ratio : 1.0;
    const double scale = device / std::max(1.0, sigma / std::sqrt(2.0));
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
    // The part of the lying sheet the blurred picture spans, cut to the
    // shadow's reach beyond each edge of the moved shape (past three sigmas
    // it is clear), with the covered part of the flap taken out of it by the
    // odd-even rule. Where the flap stands beyond the lying sheet it is off
    // the page, which the caller's clip leaves out.
    QPolygonF within = PageFold::cut(
        PageFold::cut(PageFold::cut(PageFold::cut(lying, area.topLeft(), QPointF(1, 0), 1), area.topLeft(), QPointF(0, 1), 1),
                      area.bottomRight(), QPointF(1, 0), -1),
        area.bottomRight(), QPointF(0, 1), -1);
    within = cutAlong(within, shape, margin);
    if (within.isEmpty())
        return;
    // Under the flap but its antialiased rim the shadow is covered: it is
    // laid up to two device pixels inside the flap's edges, as far as the
    // rim's partly covered pixels reach.
    const QPolygonF covered = cutAlong(flap, flap, -2 / device);
    QBrush shadow(blurred);
    // One blurred pixel is 1 / scale page pixels across: the picture's size
    // was rounded up, so it is not stretched to the area.
    shadow.setTransform(QTransform::fromScale(1 / scale, 1 / scale) * QTransform::fromTranslate(area.left(), area.top()));
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.setBrush(shadow);
    if (covered.isEmpty())
        fillInSlabs(painter, {within});
    else
        fillInSlabs(painter, {within, covered});
    painter.restore();
}

// The one-pixel outline of `rect`. Thin antialiased lines are laid by the
// raster engine's own line rasterizer, span by span: cheap on a pool thread
// (paintLayer()), where nothing goes across the engine's threads.
void stroke(QPainter& painter, const QRectF& rect, const QColor& colour)
{
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(colour, 1));
    painter.drawRect(rect);
    painter.restore();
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

void PageTurnPainter::sheet(QPainter& painter, const QPolygonF& part, const QRectF& page,
                            const std::shared_ptr<const QImage>& image) const
{
    painter.save();
    if (!image || image->isNull() || image->hasAlphaChannel()) {
        painter.setBrush(paper);
        fillInSlabs(painter, {part});
    }
    if (image && !image->isNull()) {
        // The picture as a brush laid over the page: a picture of the
        // page's size in device pixels fills each span as a plain copy.
        QBrush picture(*image);
        picture.setTransform(QTransform::fromScale(page.width() / image->width(), page.height() / image->height())
                             * QTransform::fromTranslate(page.left(), page.top()));
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.setBrush(picture);
        fillInSlabs(painter, {part});
    }
    painter.restore();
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
    stroke(painter, page, edge);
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
        painter.setBrush(paper);
        fillInSlabs(painter, {QRectF(QPointF(w, beneath.top()), beneath.bottomRight())});
        fillInSlabs(painter, {QRectF(QPointF(beneath.left(), h), QPointF(w, beneath.bottom()))});
        stroke(painter, beneath, edge);
    }

    // 2: a page at rest.
    if (!fold || fold->flat()) {
        sheet(painter, page, front);
        binding(painter, page);
        outline(painter, page);
        painter.restore();
        return;
    }

    // Each part of the sheet is filled as its own polygon, in slabs
    // (fillInSlabs()), rather than through a clip to it: the raster engine
    // builds a clip to a slanted polygon as tall as the page in one sweep,
    // which costs more than the fills through it.
    const PageFold& f = *fold;
    const double r = f.reach();
    // 3, 4: the page beneath.
    painter.save();
    painter.setClipRect(page);
    sheet(painter, page, under);

    // 5: the shadow of the lifting sheet on the page beneath, darkest at the fold.
    if (!f.lifted().isEmpty()) {
        // Where 0.16 W falls below 8 (pages under 50 px) the lower limit wins.
        const double s = std::max(8.0, std::min(0.55 * r, 0.16 * w));
        QLinearGradient shadow(f.middle(), f.middle() + f.normal() * s);
        shadow.setSpread(QGradient::PadSpread);
        shadow.setColorAt(0, QColor::fromRgba(0x52000000));
        shadow.setColorAt(1, Qt::transparent);
        // Beyond its length the shadow is clear: only the band it darkens is filled.
        const QPolygonF band = PageFold::cut(f.lifted(), f.middle() + f.normal() * s, f.normal(), -1);
        painter.setBrush(shadow);
        fillInSlabs(painter, {band.isEmpty() ? f.lifted() : band});
    }

    // 6, 7: the part of the sheet still lying, then the binding over both
    // parts at once (it shades the page beneath where the sheet has lifted,
    // the sheet where it lies), then the turned-over part's shadow.
    if (!f.lying().isEmpty())
        sheet(painter, f.lying(), page, front);
    binding(painter, page);
    if (!f.lying().isEmpty() && !f.flap().isEmpty()) {
        const double d = std::clamp(0.04 * r, 1.0, 5.0);
        const double sigma = std::clamp(0.09 * r, 3.0, 16.0);
        paintFlapShadow(painter, f.flap().translated(-f.normal() * d), f.lying(), f.flap(),
                        QColor::fromRgba(0x47000000), sigma);
    }

    // 8: back to the whole page; its outline.
    painter.restore();
    outline(painter, page);

    // 9 to 14: the turned-over part, never left of the spine.
    if (!f.flap().isEmpty()) {
        painter.save();
        painter.setClipRect(QRectF(QPointF(0, -h), QPointF(w + 1, 2 * h)));
        painter.setBrush(QColor::fromRgba(backOfPaper));
        fillInSlabs(painter, {f.flap()});
        if (front && !front->isNull()) {
            // The print showing through the paper, mirrored.
            QBrush print(*front);
            print.setTransform(QTransform::fromScale(w / front->width(), h / front->height()) * f.turnedOverTransform());
            painter.save();
            painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
            painter.setOpacity(double(0x17) / 0xFF);
            painter.setBrush(print);
            fillInSlabs(painter, {f.flap()});
            painter.restore();
        }
        QLinearGradient light(f.middle(), f.middle() - f.normal() * std::max(r, 1.0));
        light.setSpread(QGradient::PadSpread);
        light.setColorAt(0, QColor::fromRgba(0x38FFFFFF));
        light.setColorAt(0.07, QColor::fromRgba(0x2E000000));
        light.setColorAt(0.42, QColor::fromRgba(0x0A000000));
        light.setColorAt(1, Qt::transparent);
        painter.setBrush(light);
        fillInSlabs(painter, {f.flap()});
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor::fromRgba(0x2B000000), 0.8));
        painter.drawPolygon(f.flap());
        painter.restore();
    }
    painter.restore();
}

void PageTurnPainter::paintLayer(QImage& layer, QPointF origin, QSizeF size) const
{
    layer.fill(Qt::transparent);
    paintInline([&] {
        QPainter painter(&layer);
        painter.translate(origin);
        paint(painter, size);
    });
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
