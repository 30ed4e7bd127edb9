#include "workspace/ui/native_position_drawing/native_position_kept.h"

#include <QCache>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QRegion>
#include <QThread>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velk::ui::position_kept {

namespace {

// In KiB; a label or outline seen once counts one.
constexpr int keptLabelBudget = 16 * 1'024;
constexpr int keptOutlineBudget = 8 * 1'024;
// Glyph images reach a little past the glyphs' bounding boxes.
constexpr int keptLabelMargin = 3;
constexpr double keptOutlineLargest = 16'384;

bool keptOnUiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

// The image the painter paints on, when it paints straight onto a 32-bit
// image and blends plainly, so that its pixels can be read and copied.
QImage* keptDeviceImage(const QPainter& painter)
{
    if (!keptOnUiThread() || painter.opacity() != 1
        || painter.compositionMode() != QPainter::CompositionMode_SourceOver) {
        return nullptr;
    }
    QPaintDevice* device = painter.device();
    if (!device || device->devType() != QInternal::Image) {
        return nullptr;
    }
    auto* image = static_cast<QImage*>(device);
    return image->depth() == 32 ? image : nullptr;
}

// Whether `area` (device pixels) lies inside the painter's clip, if any, so
// that the clip cannot change what is painted there.
bool keptInsideClip(const QPainter& painter, const QTransform& toDevice, const QRect& area)
{
    if (!painter.hasClipping()) {
        return true;
    }
    const QRegion clip = painter.clipRegion();
    if (clip.rectCount() != 1) {
        return false;
    }
    // A region rounds a fractional clip; a pixel of slack covers that.
    const QRectF bounds = toDevice.mapRect(QRectF(clip.boundingRect())).adjusted(1, 1, -1, -1);
    return bounds.contains(QRectF(area));
}

bool keptSamePixels(const QImage& device, const QRect& area, const QImage& kept)
{
    const std::size_t bytes = std::size_t(area.width()) * 4;
    for (int y = 0; y < area.height(); ++y) {
        const uchar* now = device.constScanLine(area.top() + y) + std::size_t(area.left()) * 4;
        if (std::memcmp(now, kept.constScanLine(y), bytes) != 0) {
            return false;
        }
    }
    return true;
}

QImage keptCopy(const QImage& device, const QRect& area)
{
    QImage copy = device.copy(area);
    copy.setDevicePixelRatio(1);
    return copy;
}

int keptCost(const QImage& image)
{
    return std::max(1, int(image.sizeInBytes() / 1'024));
}

struct KeptLabelKey {
    LabelIdentity identity;
    QRgb colour = 0;
    // The origin and scale in device pixels, and the render hints.
    double x = 0;
    double y = 0;
    double scale = 1;
    int hints = 0;
    // Worked out once: the cache's table hashes its keys again whenever an
    // eviction moves them, and a moving chart evicts on every label.
    size_t hash = 0;

    friend bool operator==(const KeptLabelKey&, const KeptLabelKey&) = default;
};

size_t qHash(const KeptLabelKey& key, size_t seed = 0)
{
    return key.hash ^ seed;
}

// The pixels under a label before and after its glyphs were blended, for the
// last two pictures the label met (a chart often alternates between two, as
// when a line is shown and hidden beside it); none until the label is seen a
// second time.
struct KeptLabel {
    struct Met {
        QImage before;
        QImage after;
    };
    QRect area;
    Met recent;
    Met earlier;
};

struct KeptOutlineKey {
    QRgb colour = 0;
    double width = 0;
    // Where the outline starts relative to its whole pixel, and its size.
    double x = 0;
    double y = 0;
    double across = 0;
    double down = 0;

    friend bool operator==(const KeptOutlineKey&, const KeptOutlineKey&) = default;
};

size_t qHash(const KeptOutlineKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.colour, key.width, key.x, key.y, key.across, key.down);
}

// An outline's pixels as up to four bands (top, bottom, left, right) placed
// relative to the outline's whole pixel; none until it is seen a second time.
struct KeptOutline {
    struct Band {
        QPoint offset;
        QImage image;
    };
    QList<Band> bands;
    bool made = false;
};

bool keptWholeShift(const QTransform& transform)
{
    return transform.type() <= QTransform::TxTranslate && transform.dx() == std::floor(transform.dx())
        && transform.dy() == std::floor(transform.dy());
}

// Whether shapes painted into a kept image and copied here equal the shapes
// painted here: plot pixels are device pixels shifted by whole pixels, and
// a copy blends as the painter would.
bool keptCopiesApply(const QPainter& painter)
{
    return keptDeviceImage(painter) && keptWholeShift(painter.deviceTransform())
        && keptWholeShift(painter.worldTransform()) && painter.device()->devicePixelRatio() == 1
        && painter.testRenderHint(QPainter::Antialiasing);
}

struct KeptHandleKey {
    QRgb fill = 0;
    QRgb ring = 0;
    double ringWidth = 0;
    double radius = 0;
    // The centre relative to its whole pixel.
    double x = 0;
    double y = 0;

    friend bool operator==(const KeptHandleKey&, const KeptHandleKey&) = default;
};

size_t qHash(const KeptHandleKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.fill, key.ring, key.ringWidth, key.radius, key.x, key.y);
}

// A handle's disc and ring, each blended on its own as the painter blends
// them one after the other; null until the handle is seen a second time.
struct KeptHandle {
    QPoint offset;
    QImage disc;
    QImage ring;
};

} // namespace

QImage trimmedToInk(const QImage& image, QPoint& offset)
{
    int top = image.height();
    int bottom = -1;
    int left = image.width();
    int right = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (row[x] != 0) {
                top = std::min(top, y);
                bottom = y;
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    if (bottom < 0) {
        offset = {};
        return {};
    }
    const QRect ink(QPoint(left, top), QPoint(right, bottom));
    if (ink == image.rect()) {
        return image;
    }
    offset += ink.topLeft();
    return image.copy(ink);
}

void paintLabel(QPainter& painter, const LabelIdentity& identity, QPointF origin, const QRectF& ink,
                const std::function<void()>& paint)
{
    QImage* device = keptDeviceImage(painter);
    const QTransform toDevice = painter.combinedTransform();
    if (!device || ink.isEmpty() || toDevice.type() > QTransform::TxScale || !(toDevice.m11() > 0)
        || toDevice.m11() != toDevice.m22()) {
        paint();
        return;
    }
    const QRectF inkOnDevice = toDevice.mapRect(ink.translated(origin));
    if (!(std::abs(inkOnDevice.left()) < 1e6 && std::abs(inkOnDevice.top()) < 1e6
          && inkOnDevice.width() < 1e4 && inkOnDevice.height() < 1e4)) {
        paint();
        return;
    }
    const QRect area = inkOnDevice.toAlignedRect().adjusted(-keptLabelMargin, -keptLabelMargin, keptLabelMargin,
                                                            keptLabelMargin);
    if (!device->rect().contains(area) || !keptInsideClip(painter, toDevice, area)) {
        paint();
        return;
    }
    static QCache<KeptLabelKey, KeptLabel> labels(keptLabelBudget);
    const QPointF at = toDevice.map(origin);
    KeptLabelKey key{identity, painter.pen().color().rgba(), at.x(), at.y(), toDevice.m11(),
                     int(painter.renderHints())};
    key.hash = qHashMulti(0, key.identity.text, key.identity.pixelSize, key.identity.weight, key.identity.room,
        key.colour, key.x, key.y, key.scale, key.hints);
    KeptLabel* kept = labels.object(key);
    if (!kept) {
        labels.insert(std::move(key), new KeptLabel, 1);
        paint();
        return;
    }
    if (kept->area == area) {
        for (KeptLabel::Met* met : {&kept->recent, &kept->earlier}) {
            if (met->after.isNull() || !keptSamePixels(*device, area, met->before)) {
                continue;
            }
            // Blending is a function of the glyphs and the pixels beneath
            // them alone, so the same pixels beneath give the same pixels
            // after.
            const QTransform world = painter.worldTransform();
            painter.setWorldTransform(painter.deviceTransform().inverted());
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(area.topLeft(), met->after);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            painter.setWorldTransform(world);
            return;
        }
    }
    auto* made = new KeptLabel{area, {keptCopy(*device, area), {}}, {}};
    if (kept->area == area) {
        made->earlier = std::move(kept->recent);
    }
    paint();
    made->recent.after = keptCopy(*device, area);
    int cost = keptCost(made->recent.before) + keptCost(made->recent.after);
    if (!made->earlier.after.isNull()) {
        cost += keptCost(made->earlier.before) + keptCost(made->earlier.after);
    }
    labels.insert(std::move(key), made, cost);
}

bool paintOutline(QPainter& painter, const QRectF& rect, const QPen& pen)
{
    if (!keptCopiesApply(painter) || pen.style() != Qt::SolidLine
        || pen.brush().style() != Qt::SolidPattern || pen.capStyle() != Qt::FlatCap
        || pen.joinStyle() != Qt::MiterJoin) {
        return false;
    }
    const double width = pen.widthF();
    const double left = rect.left();
    const double top = rect.top();
    if (!(width > 0 && width < 64) || !(std::abs(left) < 1e6 && std::abs(top) < 1e6)
        || !(rect.width() > 0 && rect.width() < keptOutlineLargest)
        || !(rect.height() > 0 && rect.height() < keptOutlineLargest)) {
        return false;
    }
    const double wholeLeft = std::floor(left);
    const double wholeTop = std::floor(top);
    KeptOutlineKey key{pen.color().rgba(), width, left - wholeLeft, top - wholeTop, rect.width(), rect.height()};
    static QCache<KeptOutlineKey, KeptOutline> outlines(keptOutlineBudget);
    const KeptOutline* kept = outlines.object(key);
    if (!kept) {
        outlines.insert(std::move(key), new KeptOutline, 1);
        return false;
    }
    if (!kept->made) {
        // Bands reach the pen's half width and two pixels more past each
        // edge, so that every pixel the stroke touches is in one band.
        const int margin = int(std::ceil(width / 2)) + 2;
        const QPointF start(key.x, key.y);
        const QPointF end = start + QPointF(key.across, key.down);
        const int across = int(std::ceil(end.x())) + 2 * margin;
        const int down = int(std::ceil(end.y())) + 2 * margin;
        const int topRows = int(std::ceil(start.y())) + 2 * margin;
        const int bottomFrom = int(std::floor(end.y()));
        const int leftColumns = int(std::ceil(start.x())) + 2 * margin;
        const int rightFrom = int(std::floor(end.x()));
        QList<QRect> pieces;
        if (bottomFrom <= topRows || rightFrom <= leftColumns) {
            pieces = {QRect(0, 0, across, down)};
        } else {
            pieces = {QRect(0, 0, across, topRows), QRect(0, bottomFrom, across, down - bottomFrom),
                      QRect(0, topRows, leftColumns, bottomFrom - topRows),
                      QRect(rightFrom, topRows, across - rightFrom, bottomFrom - topRows)};
        }
        // In band pixels the outline's whole pixel is (margin, margin).
        const QPointF shifted = start + QPointF(margin, margin);
        const QPointF outline[5] = {shifted,
                                    {shifted.x() + key.across, shifted.y()},
                                    {shifted.x() + key.across, shifted.y() + key.down},
                                    {shifted.x(), shifted.y() + key.down},
                                    shifted};
        auto* made = new KeptOutline;
        made->made = true;
        int cost = 1;
        for (const QRect& piece : pieces) {
            KeptOutline::Band band{piece.topLeft() - QPoint(margin, margin),
                                   QImage(piece.size(), QImage::Format_ARGB32_Premultiplied)};
            band.image.fill(Qt::transparent);
            QPainter bandPainter(&band.image);
            bandPainter.setRenderHint(QPainter::Antialiasing, true);
            bandPainter.setPen(pen);
            bandPainter.setBrush(Qt::NoBrush);
            bandPainter.translate(-QPointF(piece.topLeft()));
            bandPainter.drawPolyline(outline, 5);
            bandPainter.end();
            band.image = trimmedToInk(band.image, band.offset);
            if (band.image.isNull()) {
                continue;
            }
            cost += keptCost(band.image);
            made->bands.append(std::move(band));
        }
        kept = made;
        if (!outlines.insert(std::move(key), made, cost)) {
            return false;
        }
    }
    // The bands do not overlap and blank pixels leave the picture as it is,
    // so the copies blend each stroked pixel once, as the stroke does.
    const QPointF whole(wholeLeft, wholeTop);
    for (const KeptOutline::Band& band : kept->bands) {
        painter.drawImage(whole + QPointF(band.offset), band.image);
    }
    return true;
}

bool paintHandle(QPainter& painter, QPointF centre, double radius, const QColor& fill, const QPen& ring)
{
    const double ringWidth = ring.widthF();
    if (!keptCopiesApply(painter) || ring.style() != Qt::SolidLine || ring.brush().style() != Qt::SolidPattern
        || !(radius > 0 && radius < 64) || !(ringWidth > 0 && ringWidth < 64)
        || !(std::abs(centre.x()) < 1e6 && std::abs(centre.y()) < 1e6)) {
        return false;
    }
    const QPointF whole(std::floor(centre.x()), std::floor(centre.y()));
    KeptHandleKey key{fill.rgba(), ring.color().rgba(), ringWidth, radius, centre.x() - whole.x(),
                      centre.y() - whole.y()};
    static QCache<KeptHandleKey, KeptHandle> handles(64);
    const KeptHandle* kept = handles.object(key);
    if (!kept) {
        handles.insert(std::move(key), new KeptHandle);
        return false;
    }
    if (kept->disc.isNull()) {
        const int reach = int(std::ceil(radius + ringWidth / 2)) + 2;
        const int side = 2 * reach + 1;
        const QPointF at(key.x + reach, key.y + reach);
        auto* made = new KeptHandle{QPoint(-reach, -reach), QImage(side, side, QImage::Format_ARGB32_Premultiplied),
                                    QImage(side, side, QImage::Format_ARGB32_Premultiplied)};
        made->disc.fill(Qt::transparent);
        made->ring.fill(Qt::transparent);
        QPainter discPainter(&made->disc);
        discPainter.setRenderHint(QPainter::Antialiasing, true);
        discPainter.setPen(Qt::NoPen);
        discPainter.setBrush(fill);
        discPainter.drawEllipse(at, radius, radius);
        discPainter.end();
        QPainter ringPainter(&made->ring);
        ringPainter.setRenderHint(QPainter::Antialiasing, true);
        ringPainter.setPen(ring);
        ringPainter.setBrush(Qt::NoBrush);
        ringPainter.drawEllipse(at, radius, radius);
        ringPainter.end();
        kept = made;
        handles.insert(std::move(key), made);
    }
    painter.drawImage(whole + QPointF(kept->offset), kept->disc);
    painter.drawImage(whole + QPointF(kept->offset), kept->ring);
    return true;
}

} // namespace velk::ui::position_kept
