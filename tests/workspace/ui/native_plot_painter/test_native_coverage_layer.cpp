#include "tests/support/image_checks.h"
#include "tests/support/test_main.h"
#include "workspace/ui/native_plot_painter/coverage_circle_rows.h"
#include "workspace/ui/native_plot_painter/coverage_strip_rows.h"
#include "workspace/ui/native_plot_painter/coverage_sweep_columns.h"
#include "workspace/ui/native_plot_painter/coverage_sweep_samples.h"
#include "workspace/ui/native_plot_painter/native_coverage_layer.h"
#include "workspace/ui/native_plot_painter/premultiplied_pixel.h"

#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

using namespace velk::ui;

namespace {

// A checked background that is not opaque everywhere, so blending shows.
QImage coverageLayerBackground(QImage::Format format)
{
    QImage image(160, 100, format);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const bool dark = ((x / 8) + (y / 8)) % 2 == 0;
            image.setPixel(x, y, dark ? qRgba(20, 30, 40, 255) : qPremultiply(qRgba(200, 180, 90, 160)));
        }
    }
    if (format == QImage::Format_RGB32)
        image = image.convertToFormat(QImage::Format_RGB32);
    return image;
}

// Every kind of shape, in three runs of colours with and without alpha.
void coverageLayerShapes(NativeCoverageLayer& cover)
{
    std::vector<QPointF> wave;
    for (int i = 0; i < 140; ++i)
        wave.emplace_back(4 + i * 0.77, 50 + 30 * std::sin(i * 0.21));
    const QPointF area[] = {{10, 90}, {60, 20}, {110, 70}, {150, 15}, {150, 90}};
    cover.polygon(area, qsizetype(std::size(area)));
    cover.flush(QColor(0x29, 0x62, 0xff, 0x80));
    for (int i = 0; i < 30; ++i)
        cover.column(QRectF(5 + i * 5.1, 60 - i, 2.6, 20 + i));
    cover.flush(QColor(0x26, 0xa6, 0x9a));
    cover.polyline(wave.data(), qsizetype(wave.size()), 1.5);
    for (int i = 0; i < 12; ++i)
        cover.circle(QPointF(12.3 + i * 11.4, 30.6), 2.5);
    cover.flush(QColor(0xff, 0x52, 0x52, 0xc0));
}

enum class CoverageLayerMode { layer, straight };

// What a run laid at once holds: a dense line, a histogram's columns (several
// to a pixel column), polygons alone or overlapping circles.
enum class CoverageLayerRun { line, columns, polygons, circles };

// The layer covers `clip`; the painter may be clipped tighter.
QImage coverageLayerPaint(QImage::Format format, CoverageLayerMode mode, const QTransform& transform,
                          const QRectF& clip, const QRectF& painterClip = {})
{
    QImage image = coverageLayerBackground(format);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setTransform(transform);
    painter.setClipRect(painterClip.isNull() ? clip : painterClip);
    std::optional<NativeCoverageLayer> cover = mode == CoverageLayerMode::layer
        ? NativeCoverageLayer::over(painter, clip)
        : NativeCoverageLayer::onto(painter, clip);
    if (!cover)
        return {};
    coverageLayerShapes(*cover);
    cover->paint(painter);
    return image;
}

// A line through `points` as coverage (alpha only), or stroked by the painter
// itself with the same round joins and flat ends.
QImage coverageLayerLine(const std::vector<QPointF>& points, double width, bool covered)
{
    QImage image(160, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    if (covered) {
        std::optional<NativeCoverageLayer> cover = NativeCoverageLayer::onto(painter, QRectF(image.rect()));
        if (!cover)
            return {};
        cover->polyline(points.data(), qsizetype(points.size()), width);
        cover->flush(Qt::black);
    } else {
        painter.setPen(QPen(Qt::black, width, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
        painter.drawPolyline(points.data(), int(points.size()));
    }
    return image;
}

// The checked background with `draw` laid through a layer onto it (or over
// it with a layer of its own), the painter moved by `transform` and clipped
// to `painterClip`; the layer covers the image, or the clip when moved.
QImage coverageLayerLaidOnto(CoverageLayerMode mode, const QTransform& transform, const QRectF& painterClip,
    const std::function<void(NativeCoverageLayer&)>& draw,
    QImage::Format format = QImage::Format_ARGB32_Premultiplied)
{
    QImage image = coverageLayerBackground(format);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setTransform(transform);
    painter.setClipRect(painterClip);
    const QRectF clip = transform.isIdentity() ? QRectF(0, 0, 160, 100) : painterClip;
    std::optional<NativeCoverageLayer> cover
        = mode == CoverageLayerMode::layer ? NativeCoverageLayer::over(painter, clip) : NativeCoverageLayer::onto(painter, clip);
    if (!cover)
        return {};
    draw(*cover);
    cover->paint(painter);
    painter.end();
    return image;
}

double coverageLayerInk(const QImage& image)
{
    double sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            sum += qAlpha(image.pixel(x, y));
    }
    return sum / 255;
}

// A strip's scratch, four columns a row: single-row shares of every kind
// (none, faint, partial, over 1, negative, quads repeating down the strip,
// stretches without any, rows whose own share cancels the spans above a
// stretch that shows them) and runs of rows as +/- span pairs, all drawn from
// `seed`.
struct CoverageLayerStrip {
    std::vector<float> shares;
    std::vector<float> spans;
};

CoverageLayerStrip coverageLayerStrip(int height, quint32 seed)
{
    QRandomGenerator random(seed);
    CoverageLayerStrip strip { std::vector<float>(std::size_t(4 * (height + 1)), 0.0f), {} };
    strip.spans = strip.shares;
    for (int pair = 0; pair < 12; ++pair) {
        const int column = int(random.bounded(4));
        // Ending on the last row at the latest, which is laid.
        const int first = int(random.bounded(height - 1));
        const int last = first + int(random.bounded(height - 1 - first));
        const float share = float(random.generateDouble());
        strip.spans[std::size_t(4 * first + column)] += share;
        strip.spans[std::size_t(4 * (last + 1) + column)] -= share;
    }
    const float kinds[] = { 0.0f, 0.001f, 0.25f, 0.5f, 0.999f, 1.0f, 1.3f, -0.4f };
    float whole[4] = {};
    for (int row = 0; row < height; ++row) {
        for (int i = 0; i < 4; ++i) {
            whole[i] += strip.spans[std::size_t(4 * row + i)];
            const float fresh = random.bounded(3) == 0 ? kinds[random.bounded(8)] : float(random.generateDouble());
            const float own = row % 32 == 7 ? -whole[i]
                : row % 3 == 2              ? strip.shares[std::size_t(4 * (row - 1) + i)]
                                            : fresh;
            strip.shares[std::size_t(4 * row + i)] = (row / 8) % 2 == 1 ? 0.0f : own;
        }
    }
    return strip;
}

// `strip` laid over `image` (4 pixels wide) with `lanes`; whether its
// scratch was left all zero.
bool coverageLayerLayStrip(QImage& image, CoverageLayerStrip strip, CoverageStripLanes lanes, CoverageStripRows rows)
{
    rows.shares = strip.shares.data();
    rows.spans = strip.spans.data();
    rows.line = reinterpret_cast<QRgb*>(image.bits()) + qsizetype(rows.top) * image.width();
    rows.stride = image.width();
    layCoverageStripRows(rows, lanes);
    const auto zero = [](const std::vector<float>& values) {
        return std::all_of(values.begin(), values.end(), [](float v) { return v == 0; });
    };
    return zero(strip.shares) && zero(strip.spans);
}

// The same through layCoverageStripMarkedRows(), each row holding a share
// or a span marked, and a few holding neither; whether strip and marks were
// left all zero.
bool coverageLayerLayMarkedStrip(
    QImage& image, CoverageLayerStrip strip, CoverageStripLanes lanes, CoverageStripRows rows)
{
    std::vector<quint64> marks(std::size_t((image.height() + 2 + 63) / 64), 0);
    for (int row = 0; row <= image.height(); ++row) {
        bool held = row % 29 == 3;
        for (std::size_t i = std::size_t(4 * row); i < std::size_t(4 * row + 4); ++i)
            held = held || strip.shares[i] != 0 || strip.spans[i] != 0;
        if (held)
            marks[std::size_t(row / 64)] |= quint64(1) << (row % 64);
    }
    rows.shares = strip.shares.data();
    rows.spans = strip.spans.data();
    rows.line = reinterpret_cast<QRgb*>(image.bits()) + qsizetype(rows.top) * image.width();
    rows.stride = image.width();
    layCoverageStripMarkedRows(rows, marks.data(), lanes);
    const auto zero
        = [](const auto& values) { return std::all_of(values.begin(), values.end(), [](auto v) { return v == 0; }); };
    return zero(strip.shares) && zero(strip.spans) && zero(marks);
}

// The same one pixel at a time: each row's share the sum of its column's
// spans down to it and its own, rounded as the raster engine blends.
QImage coverageLayerLaidOneByOne(QImage image, const CoverageLayerStrip& strip, const CoverageStripRows& rows)
{
    float whole[4] = {};
    for (int row = rows.top; row <= rows.bottom; ++row) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(row));
        for (int i = 0; i < 4; ++i) {
            whole[i] += strip.spans[std::size_t(4 * row + i)];
            const float share = std::min(std::abs(whole[i] + strip.shares[std::size_t(4 * row + i)]), 1.0f);
            if (!(share > 0.5f / 255.0f) || row < rows.layFrom || row > rows.layTo || i < rows.from || i > rows.to)
                continue;
            const uint cover = share >= 1 ? 255u : uint(share * 255.0f + 0.5f);
            const QRgb laid = cover == 255 ? rows.source : pixelTimes(rows.source, cover);
            line[i] = (laid + pixelTimes(line[i], 255u - qAlpha(laid))) | rows.opaque;
        }
    }
    return image;
}

// A swept line's columns laid as the layer lays them from differences: each
// sample's interval added to the rows it overlaps as differences, summed
// down the column, one pixel at a time; a column reaching above the third
// row is left alone and noted in `handedBack`.
QImage coverageSweepLaidOneByOne(QImage image, CoverageSweepColumns& columns, std::vector<int>& handedBack)
{
    std::vector<float> steps(std::size_t(columns.height) + 4, 0.0f);
    for (int column = columns.firstColumn; column <= columns.lastColumn; ++column) {
        const std::size_t base = std::size_t(column - columns.firstColumn) * 4;
        float top = std::numeric_limits<float>::infinity();
        float bottom = -std::numeric_limits<float>::infinity();
        for (int j = 0; j < 4; ++j) {
            const float t = std::max(columns.tops[base + j], 0.0f);
            const float u = std::min(columns.bottoms[base + j], float(columns.height));
            if (t < u) {
                top = std::min(top, t);
                bottom = std::max(bottom, u);
            }
        }
        if (top < 2) {
            handedBack.push_back(column);
            continue;
        }
        if (!(top < bottom))
            continue;
        for (int j = 0; j < 4; ++j) {
            const float t = std::max(columns.tops[base + j], 0.0f);
            const float u = std::min(columns.bottoms[base + j], float(columns.height));
            if (!(t < u))
                continue;
            const int tr = int(t);
            const int ur = int(u);
            steps[std::size_t(tr)] += 0.25f * (1 - (t - float(tr)));
            steps[std::size_t(tr) + 1] += 0.25f * (t - float(tr));
            steps[std::size_t(ur)] -= 0.25f * (1 - (u - float(ur)));
            steps[std::size_t(ur) + 1] -= 0.25f * (u - float(ur));
        }
        const int lastRow = std::min(int(bottom), columns.height - 1);
        float sum = 0;
        for (int row = 0; row < columns.height; ++row) {
            sum += steps[std::size_t(row)];
            if (!(sum > 0.5f / 255.0f) || !columns.clip.contains(column, row))
                continue;
            QRgb& pixel = reinterpret_cast<QRgb*>(image.scanLine(row))[column];
            const uint cover = sum >= 1 ? 255u : uint(sum * 255.0f + 0.5f);
            const QRgb laid = cover == 255 ? columns.source : pixelTimes(columns.source, cover);
            pixel = (laid + pixelTimes(pixel, 255u - qAlpha(laid))) | columns.opaque;
        }
        std::fill(steps.begin(), steps.end(), 0.0f);
        columns.runTop = std::min(columns.runTop, int(top));
        columns.runBottom = std::max(columns.runBottom, lastRow);
        columns.runLeft = std::min(columns.runLeft, column);
        columns.runRight = std::max(columns.runRight, column);
    }
    return image;
}

#ifdef VELK_PIXEL_WIDE
// Every channel times every alpha through the wide product, against
// pixelTimes; the mismatches.
__attribute__((target("avx2"))) int coverageLayerSpreadMismatches()
{
    int mismatches = 0;
    alignas(32) quint16 channels[16];
    alignas(32) quint16 products[16];
    for (uint alpha = 0; alpha < 256; ++alpha) {
        const __m256i spread = _mm256_set1_epi16(short(alpha * 257));
        for (uint first = 0; first < 256; first += 16) {
            for (uint i = 0; i < 16; ++i)
                channels[i] = quint16(first + i);
            _mm256_store_si256(reinterpret_cast<__m256i*>(products),
                pixelTimes16Spread(_mm256_load_si256(reinterpret_cast<const __m256i*>(channels)), spread));
            for (uint i = 0; i < 16; ++i)
                mismatches += int(products[i] != pixelTimes(first + i, alpha));
        }
    }
    return mismatches;
}
#endif

// A swept line's samples one at a time: each segment's rectangle and each
// inner point's disc met by the upright through the sample, in double,
// widening the sample's interval in float.
std::pair<std::vector<float>, std::vector<float>> coverageSweepOneByOne(
    const std::vector<QPointF>& line, double half, int firstColumn, int columns)
{
    const float far = std::numeric_limits<float>::infinity();
    std::vector<float> tops(std::size_t(columns) * 4, far);
    std::vector<float> bottoms(tops.size(), -far);
    const auto take = [&](std::size_t k, double top, double bottom) {
        if (top < bottom) {
            tops[k] = std::min(tops[k], float(top));
            bottoms[k] = std::max(bottoms[k], float(bottom));
        }
    };
    for (std::size_t k = 0; k < tops.size(); ++k) {
        const double x = firstColumn + (double(k) + 0.5) / 4;
        for (std::size_t i = 0; i + 1 < line.size(); ++i) {
            const QPointF a = line[i];
            const QPointF b = line[i + 1];
            const double dx = b.x() - a.x();
            const double dy = b.y() - a.y();
            const double length = std::sqrt(dx * dx + dy * dy);
            if (!(length > 0))
                continue;
            const double ux = dx / length;
            const double uy = dy / length;
            if (dx == 0) {
                if (std::abs(x - a.x()) <= half)
                    take(k, std::min(a.y(), b.y()), std::max(a.y(), b.y()));
                continue;
            }
            const double spread = half * std::abs(uy);
            if (x < a.x() - spread || x > b.x() + spread)
                continue;
            const double across = half / ux;
            if (std::abs(uy) < 1e-12) {
                if (x >= a.x() && x <= b.x())
                    take(k, a.y() - across, a.y() + across);
                continue;
            }
            const double offset = x - a.x();
            const double middle = a.y() + offset * (dy / dx);
            const double start = a.y() - offset * ux * (1 / uy);
            const double end = start + length * (1 / uy);
            take(k, std::max(middle - across, std::min(start, end)), std::min(middle + across, std::max(start, end)));
        }
        for (std::size_t i = 1; i + 1 < line.size(); ++i) {
            const double d = x - line[i].x();
            const double reach = std::sqrt(std::max(0.0, half * half - d * d));
            take(k, line[i].y() - reach, line[i].y() + reach);
        }
    }
    return { tops, bottoms };
}

// An image of random premultiplied pixels, opaque ones where asked.
QImage randomPremultiplied(QSize size, QRandomGenerator& random, bool opaque)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = opaque ? 255 : int(random.bounded(256));
            image.setPixel(x, y,
                qPremultiply(
                    qRgba(int(random.bounded(256)), int(random.bounded(256)), int(random.bounded(256)), alpha)));
        }
    }
    return image;
}

} // namespace

class TestNativeCoverageLayer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Laid straight into the painter's image, the runs look as when the
    // layer is drawn over it, and nothing lands outside the clip.
    void layingStraightIntoTheImageMatchesTheLayer_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QTransform>("transform");
        QTest::addColumn<QRectF>("clip");
        QTest::addColumn<QRectF>("painterClip");
        const QRectF whole(0, 0, 160, 100);
        QTest::newRow("premultiplied") << int(QImage::Format_ARGB32_Premultiplied) << QTransform() << whole << whole;
        QTest::newRow("opaque") << int(QImage::Format_RGB32) << QTransform() << whole << whole;
        QTest::newRow("moved, clipped") << int(QImage::Format_ARGB32_Premultiplied)
                                        << QTransform::fromTranslate(7, -3) << QRectF(20, 18, 90, 60)
                                        << QRectF(20, 18, 90, 60);
        QTest::newRow("painter clipped tighter than the layer")
            << int(QImage::Format_ARGB32_Premultiplied) << QTransform::fromTranslate(3, 2) << whole
            << QRectF(31, 22, 70, 41);
        QTest::newRow("doubled") << int(QImage::Format_ARGB32_Premultiplied) << QTransform::fromScale(2, 2)
                                 << QRectF(10, 5, 60, 40) << QRectF(10, 5, 60, 40);
    }
    void layingStraightIntoTheImageMatchesTheLayer()
    {
        QFETCH(int, format);
        QFETCH(QTransform, transform);
        QFETCH(QRectF, clip);
        QFETCH(QRectF, painterClip);
        const auto imageFormat = QImage::Format(format);
        const QImage layered = coverageLayerPaint(imageFormat, CoverageLayerMode::layer, transform, clip, painterClip);
        const QImage straight =
            coverageLayerPaint(imageFormat, CoverageLayerMode::straight, transform, clip, painterClip);
        QVERIFY(!layered.isNull() && !straight.isNull());
        QVERIFY(velk::testing::largestChannelDifference(layered, straight) <= 3);
        QVERIFY(velk::testing::largestChannelDifference(straight, coverageLayerBackground(imageFormat)) > 100);
        const QRect inside = transform.mapRect(clip & painterClip).toAlignedRect();
        const QImage background = coverageLayerBackground(imageFormat);
        for (int y = 0; y < straight.height(); ++y) {
            for (int x = 0; x < straight.width(); ++x) {
                if (!inside.contains(x, y) && straight.pixel(x, y) != background.pixel(x, y))
                    QFAIL(qPrintable(QStringLiteral("painted outside the clip at %1, %2").arg(x).arg(y)));
            }
        }
    }

    // Circles of more radii than a layer keeps stamps for, in turn and over
    // two layers (the second takes the first one's stamps), each look as the
    // painter draws it: no radius is given another's stamps.
    void circlesOfManyRadiiInTurnKeepTheirOwnStamps()
    {
        std::vector<std::pair<QPointF, double>> circles;
        for (int i = 0; i < 150; ++i) {
            // Centres on quarter pixels, where stamps lie exactly; radii
            // cycling over 70 sizes, apart enough not to meet.
            const double radius = 1.05 + (i * 29 % 70) * 0.0237;
            circles.push_back({ QPointF(6 + (i % 15) * 10.25, 6 + (i / 15) * 9.5), radius });
        }
        const QColor colour(0x26, 0xa6, 0x9a, 0xb0);
        const auto paint = [&](bool covered) {
            QImage image(160, 100, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
            for (int layer = 0; layer < 2; ++layer) {
                if (!covered) {
                    for (std::size_t i = std::size_t(layer); i < circles.size(); i += 2)
                        painter.drawEllipse(circles[i].first, circles[i].second, circles[i].second);
                    continue;
                }
                std::optional<NativeCoverageLayer> cover = NativeCoverageLayer::onto(painter, QRectF(image.rect()));
                if (!cover)
                    return QImage();
                for (std::size_t i = std::size_t(layer); i < circles.size(); i += 2)
                    cover->circle(circles[i].first, circles[i].second);
                cover->flush(colour);
                cover->paint(painter);
            }
            return image;
        };
        const QImage covered = paint(true);
        QVERIFY(!covered.isNull());
        QVERIFY(velk::testing::largestChannelDifference(covered, paint(false)) <= 2);
        QImage blank(160, 100, QImage::Format_ARGB32_Premultiplied);
        blank.fill(Qt::white);
        QVERIFY(velk::testing::largestChannelDifference(covered, blank) > 100);
    }

    // Circles of ever other radii and colours, overlapping one another and
    // reaching past the clip, each laid over the ones before it: as the
    // painter draws them within a few levels along their curves, the same
    // whether laid at once or through the mask, straight into the image or
    // through a layer of its own, on a scaled painter too.
    void aTinyDiscCoversThePixelAtItsCentre()
    {
        // Under a pixel and a half across, the pixel the disc is centred on
        // has no tangent to work its share from; it is wholly inside.
        for (const bool masked : {false, true}) {
            QImage image(20, 20, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            std::optional<NativeCoverageLayer> cover = NativeCoverageLayer::onto(painter, QRectF(0, 0, 20, 20));
            QVERIFY(cover);
            if (masked) {
                cover->disc(QPointF(10.5, 10.5), 0.6);
                cover->flush(Qt::black);
            } else {
                cover->disc(QPointF(10.5, 10.5), 0.6, Qt::black);
            }
            cover->paint(painter);
            painter.end();
            QCOMPARE(image.pixelColor(10, 10), QColor(Qt::black));
        }
    }

    void discsMatchThePaintersCircles_data()
    {
        QTest::addColumn<bool>("straight");
        QTest::addColumn<double>("scale");
        QTest::newRow("straight into the image") << true << 1.0;
        QTest::newRow("through a layer") << false << 1.0;
        QTest::newRow("doubled") << true << 2.0;
    }
    void discsMatchThePaintersCircles()
    {
        QFETCH(bool, straight);
        QFETCH(double, scale);
        struct Disc {
            QPointF centre;
            double radius;
            QColor colour;
        };
        std::vector<Disc> discs;
        for (int i = 0; i < 90; ++i) {
            discs.push_back({ QPointF(-4 + (i * 37 % 170) * 0.97 + i * 0.013, -3 + (i * 53 % 107) * 0.99),
                              2 + (i * 17 % 40) * 0.37,
                              QColor(40 + i * 2, 200 - i * 2, 120, 60 + i % 5 * 40) });
        }
        const QRectF clip(2, 3, 150, 90);
        // 0: the painter's; 1: laid at once; 2: through the mask.
        const auto paint = [&](int how) {
            QImage image(QSize(160, 100) * scale, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(scale);
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setClipRect(clip);
            painter.setPen(Qt::NoPen);
            if (how == 0) {
                for (const Disc& d : discs) {
                    painter.setBrush(d.colour);
                    painter.drawEllipse(d.centre, d.radius, d.radius);
                }
                return image;
            }
            std::optional<NativeCoverageLayer> cover =
                straight ? NativeCoverageLayer::onto(painter, clip) : NativeCoverageLayer::over(painter, clip);
            if (!cover || cover->direct() != straight)
                return QImage();
            for (const Disc& d : discs) {
                if (how == 1) {
                    cover->disc(d.centre, d.radius, d.colour);
                } else {
                    cover->disc(d.centre, d.radius);
                    cover->flush(d.colour);
                }
            }
            cover->paint(painter);
            return image;
        };
        const QImage painted = paint(0);
        const QImage atOnce = paint(1);
        const QImage masked = paint(2);
        QVERIFY(!atOnce.isNull() && !masked.isNull());
        QVERIFY(velk::testing::largestChannelDifference(atOnce, masked) <= 1);
        const int apart = velk::testing::largestChannelDifference(atOnce, painted);
        QVERIFY2(apart <= 20, qPrintable(QString::number(apart)));
        QImage blank(painted.size(), QImage::Format_ARGB32_Premultiplied);
        blank.fill(Qt::white);
        QVERIFY(velk::testing::largestChannelDifference(atOnce, blank) > 100);
    }

    // Dense lines (many points to a pixel column, either way across) are
    // laid a column at a time: they must keep the painter's own width and
    // place, shallow or steep, at any fraction of a pixel.
    void denseLinesMatchThePaintersStroke_data()
    {
        QTest::addColumn<double>("step");
        QTest::addColumn<double>("amplitude");
        QTest::addColumn<double>("width");
        // Dense both ways, the line turning back `back` pixels lower.
        QTest::addColumn<double>("back");
        QTest::newRow("shallow") << 0.77 << 8.0 << 1.5 << 0.0;
        QTest::newRow("steep") << 0.61 << 40.0 << 1.5 << 0.0;
        QTest::newRow("right to left, thin") << -0.83 << 20.0 << 0.8 << 0.0;
        QTest::newRow("wide") << 0.5 << 25.0 << 4.0 << 0.0;
        QTest::newRow("turning back") << 0.77 << 8.0 << 1.5 << 24.0;
        QTest::newRow("turning back at the last point") << 0.77 << 8.0 << 1.5 << -1.0;
    }
    void denseLinesMatchThePaintersStroke()
    {
        QFETCH(double, step);
        QFETCH(double, amplitude);
        QFETCH(double, width);
        QFETCH(double, back);
        std::vector<QPointF> points;
        const double start = step > 0 ? 6.3 : 153.7;
        for (int i = 0; start + i * step > 5 && start + i * step < 155; ++i)
            points.emplace_back(start + i * step, 50.4 + amplitude * std::sin(i * 0.09));
        if (back > 0) {
            for (std::size_t i = points.size(); i-- > 0;)
                points.emplace_back(points[i].x(), points[i].y() + back);
        } else if (back < 0) {
            points.emplace_back(points.back().x() + back, points.back().y() + 6);
        }
        const QImage covered = coverageLayerLine(points, width, true);
        const QImage stroked = coverageLayerLine(points, width, false);
        QVERIFY(!covered.isNull());
        // The ink of a band `width` wide along the line (the painter draws
        // pens under a pixel as hairlines, thinner on a slant).
        double length = 0;
        for (std::size_t i = 1; i < points.size(); ++i)
            length += std::hypot(points[i].x() - points[i - 1].x(), points[i].y() - points[i - 1].y());
        const double ink = coverageLayerInk(covered);
        QVERIFY2(std::abs(ink - width * length) < 0.04 * width * length,
            qPrintable(QStringLiteral("%1 vs %2").arg(ink).arg(width * length)));
        if (width < 1)
            return;
        int apart = 0;
        for (int y = 0; y < covered.height(); ++y) {
            for (int x = 0; x < covered.width(); ++x)
                apart += std::abs(qAlpha(covered.pixel(x, y)) - qAlpha(stroked.pixel(x, y))) > 64 ? 1 : 0;
        }
        QVERIFY2(apart < 0.02 * ink, qPrintable(QString::number(apart)));
    }

    // A dense line with one point far out or undefined is not swept: the
    // segments to that point are left out, and nothing is laid away from the
    // rest of the line.
    void aDenseLineWithAPointFarOutKeepsToItsBand_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::newRow("far below") << 80.0 << 1e7;
        QTest::newRow("far above") << 80.0 << -1e7;
        QTest::newRow("far right") << 1e7 << 50.0;
        QTest::newRow("undefined") << 80.0 << std::nan("");
    }
    void aDenseLineWithAPointFarOutKeepsToItsBand()
    {
        QFETCH(double, x);
        QFETCH(double, y);
        std::vector<QPointF> points;
        for (int i = 0; i < 180; ++i)
            points.emplace_back(6.3 + i * 0.8, 50.4 + 4 * std::sin(i * 0.09));
        points[93] = QPointF(x, y);
        const QImage covered = coverageLayerLine(points, 1.5, true);
        QVERIFY(!covered.isNull());
        QVERIFY(coverageLayerInk(covered) > 100);
        for (int row = 0; row < covered.height(); ++row) {
            if (row >= 44 && row <= 56)
                continue;
            for (int column = 0; column < covered.width(); ++column)
                QCOMPARE(qAlpha(covered.pixel(column, row)), 0);
        }
    }

    // Strokes handed over together along one line lay the very pixels of
    // each laid on its own in turn: where two share a point, the pixel
    // columns around it take the first and then the second over it. Among
    // them a gap, a transparent stroke, one running back, one through an
    // undefined point and one too sparse to sweep.
    void strokesLaidTogetherMatchEachLaidInTurn_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QRectF>("painterClip");
        QTest::addColumn<bool>("pending");
        QTest::addColumn<bool>("odd");
        QTest::addColumn<QTransform>("transform");
        const QRectF whole(0, 0, 160, 100);
        const int straight = int(CoverageLayerMode::straight);
        const QTransform none;
        QTest::newRow("straight") << straight << whole << false << false << none;
        QTest::newRow("straight, odd strokes") << straight << whole << false << true << none;
        QTest::newRow("straight, clipped") << straight << QRectF(31, 22, 70, 41) << false << true << none;
        QTest::newRow("moved, doubled") << straight << QRectF(12.5, 21.5, 60, 40) << false << true
                                        << QTransform(2, 0, 0, 2, -17, -33);
        QTest::newRow("after a pending run") << straight << whole << true << true << none;
        QTest::newRow("layer") << int(CoverageLayerMode::layer) << whole << false << true << none;
    }
    void strokesLaidTogetherMatchEachLaidInTurn()
    {
        QFETCH(int, mode);
        QFETCH(QRectF, painterClip);
        QFETCH(bool, pending);
        QFETCH(bool, odd);
        QFETCH(QTransform, transform);
        std::vector<QPointF> points;
        for (int i = 0; i < 200; ++i)
            points.emplace_back(4.2 + i * 0.73, 50.3 + 30 * std::sin(i * 0.11));
        const QColor colours[] = { QColor(0x26, 0xa6, 0x9a), QColor(0xff, 0x52, 0x52, 0xc0), QColor(0xf0, 0xe0, 0x40),
            QColor(0x29, 0x62, 0xff, 0x80) };
        std::vector<NativeCoverageLayer::Stroke> strokes;
        for (qsizetype first = 0; first + 1 < 200; first += 7)
            strokes.push_back({ first, std::min<qsizetype>(8, 200 - first), colours[strokes.size() % 4] });
        if (odd) {
            // Stroke 7 ends before the gap at point 50, stroke 8 starts after it.
            points[50].ry() = std::nan("");
            strokes[7].count = 2;
            strokes[8] = { 51, 6, colours[0] };
            strokes[3].colour = Qt::transparent;
            points[93].ry() = std::nan("");
            const qsizetype back = qsizetype(points.size());
            for (int i = 0; i < 12; ++i)
                points.emplace_back(150.2 - i * 0.6, 80.4 + 5 * std::sin(i * 0.5));
            strokes.push_back({ back, 12, colours[1] });
            const qsizetype sparse = qsizetype(points.size());
            for (int i = 0; i < 4; ++i)
                points.emplace_back(20.3 + i * 30.1, 12.6 + 7 * (i % 2));
            strokes.push_back({ sparse, 4, colours[2] });
        }
        const auto paint = [&](bool together) {
            return coverageLayerLaidOnto(CoverageLayerMode(mode), transform, painterClip, [&](NativeCoverageLayer& cover) {
                if (pending)
                    cover.column(QRectF(40.3, 30.2, 12.5, 40.6));
                if (together) {
                    cover.polylines(
                        points.data(), qsizetype(points.size()), strokes.data(), qsizetype(strokes.size()), 1.5);
                } else {
                    for (const NativeCoverageLayer::Stroke& stroke : strokes)
                        cover.polyline(points.data() + stroke.first, stroke.count, 1.5, stroke.colour);
                }
            });
        };
        const QImage together = paint(true);
        QVERIFY(!together.isNull());
        QVERIFY(velk::testing::largestChannelDifference(
                    together, coverageLayerBackground(QImage::Format_ARGB32_Premultiplied))
            > 100);
        QCOMPARE(together, paint(false));
    }

    // A line given with its colour, a histogram's columns, and polygons
    // alone in their run are laid at once, in the image or in the layer,
    // exactly as the same shapes summed in the mask first; a run still
    // pending is laid with them as one union.
    void aRunLaidAtOnceMatchesItsMaskedRun_data()
    {
        QTest::addColumn<int>("run");
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QRectF>("painterClip");
        QTest::addColumn<bool>("pending");
        QTest::addColumn<QColor>("colour");
        const QRectF whole(0, 0, 160, 100);
        const QRectF clipped(31, 22, 70, 41);
        const int straight = int(CoverageLayerMode::straight);
        const int layer = int(CoverageLayerMode::layer);
        const int premultiplied = int(QImage::Format_ARGB32_Premultiplied);
        const int opaque = int(QImage::Format_RGB32);
        const QColor faded(0xff, 0x52, 0x52, 0xc0);
        const QColor solid(0xf0, 0xe0, 0x40);
        for (const auto& [run, name] :
            { std::pair { CoverageLayerRun::line, "line" }, std::pair { CoverageLayerRun::columns, "columns" },
                std::pair { CoverageLayerRun::polygons, "polygons" },
                std::pair { CoverageLayerRun::circles, "circles" } }) {
            const auto row = [name](const char* what) -> QTestData& { return QTest::addRow("%s, %s", name, what); };
            row("straight") << int(run) << premultiplied << straight << whole << false << faded;
            row("straight, solid") << int(run) << premultiplied << straight << whole << false << solid;
            row("straight, opaque") << int(run) << opaque << straight << whole << false << faded;
            row("straight, clipped") << int(run) << premultiplied << straight << clipped << false << faded;
            row("layer") << int(run) << premultiplied << layer << whole << false << faded;
            if (run != CoverageLayerRun::polygons)
                row("after a pending run") << int(run) << premultiplied << straight << whole << true << faded;
        }
    }
    void aRunLaidAtOnceMatchesItsMaskedRun()
    {
        QFETCH(int, run);
        QFETCH(int, format);
        QFETCH(int, mode);
        QFETCH(QRectF, painterClip);
        QFETCH(bool, pending);
        QFETCH(QColor, colour);
        std::vector<QPointF> wave;
        for (int i = 0; i < 300; ++i)
            wave.emplace_back(3.2 + i * 0.51, 50.3 + 35 * std::sin(i * 0.07));
        // Columns 0.45 wide every 0.77: most pixel columns take two.
        std::vector<QRectF> columns;
        for (int i = 0; i < 190; ++i) {
            const double top = 50.3 + 35 * std::sin(i * 0.05);
            columns.emplace_back(QRectF(
                QPointF(5.1 + i * 0.77, std::min(top, 60.0)), QPointF(5.55 + i * 0.77, std::max(top, 60.0) + 0.5)));
        }
        // One whose top row is the last of a 64-row word and its inside
        // starts on the next.
        columns.emplace_back(QRectF(QPointF(153.2, 63.4), QPointF(153.7, 90.5)));
        // Two runs along a wave down to a base, and a shape winding twice.
        std::vector<QPointF> area;
        for (int i = 0; i < 120; ++i)
            area.emplace_back(4.4 + i * 0.61, 40.3 + 30 * std::sin(i * 0.3));
        area.emplace_back(area.back().x(), 80.5);
        area.emplace_back(area.front().x(), 80.5);
        const QPointF star[] = { { 120, 10 }, { 150, 90 }, { 90, 40 }, { 155, 40 }, { 95, 90 } };
        // Overlapping circles along a steep wave, some reaching past the
        // layer's edges.
        std::vector<QPointF> dots;
        for (int i = 0; i < 220; ++i)
            dots.emplace_back(-1.3 + i * 0.74, 50.3 + 52 * std::sin(i * 0.11));
        const auto laid = [&](bool atOnce) {
            QImage image = coverageLayerBackground(QImage::Format(format));
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setClipRect(painterClip);
            const QRectF clip(0, 0, 160, 100);
            std::optional<NativeCoverageLayer> cover = CoverageLayerMode(mode) == CoverageLayerMode::layer
                ? NativeCoverageLayer::over(painter, clip)
                : NativeCoverageLayer::onto(painter, clip);
            if (!cover)
                return QImage();
            if (pending)
                cover->circle(QPointF(40.2, 50.6), 6);
            switch (CoverageLayerRun(run)) {
            case CoverageLayerRun::line:
                if (atOnce) {
                    cover->polyline(wave.data(), qsizetype(wave.size()), 1.5, colour);
                } else {
                    cover->polyline(wave.data(), qsizetype(wave.size()), 1.5);
                    cover->flush(colour);
                }
                break;
            case CoverageLayerRun::columns:
                if (atOnce) {
                    cover->columns(columns.data(), qsizetype(columns.size()), colour);
                } else {
                    for (const QRectF& column : columns)
                        cover->column(column);
                    cover->flush(colour);
                }
                break;
            case CoverageLayerRun::polygons:
                cover->polygon(area.data(), qsizetype(area.size()));
                cover->polygon(star, qsizetype(std::size(star)));
                // A share too faint to show puts the run in the mask.
                if (!atOnce)
                    cover->column(QRectF(0.2, 0.2, 1e-3, 1e-3));
                cover->flush(colour);
                break;
            case CoverageLayerRun::circles:
                if (atOnce) {
                    cover->circles(dots.data(), qsizetype(dots.size()), 2.3, colour);
                } else {
                    for (const QPointF& dot : dots)
                        cover->circle(dot, 2.3);
                    cover->flush(colour);
                }
                break;
            }
            cover->paint(painter);
            return image;
        };
        const QImage atOnce = laid(true);
        QVERIFY(!atOnce.isNull());
        QCOMPARE(atOnce, laid(false));
        QVERIFY(velk::testing::largestChannelDifference(atOnce, coverageLayerBackground(QImage::Format(format))) > 100);
    }

    // A line laid a band of rows at a time lays the pixels of the same line
    // in the mask (with circles at its ends for a freehand stroke) laid at
    // once, within a level of rounding: a scribble doubling back over itself
    // (translucent, where a seam would show), a sparse line with flat ends,
    // one through an undefined point, in the image or a layer, clipped or
    // scaled; a dense line the sweep takes and a line behind a pending run
    // go their usual ways.
    void linesLaidInBandsMatchTheirRunInTheMask_data()
    {
        QTest::addColumn<int>("shape");
        QTest::addColumn<bool>("roundEnds");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QRectF>("painterClip");
        QTest::addColumn<QTransform>("transform");
        QTest::addColumn<bool>("pending");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<double>("width");
        const QRectF whole(0, 0, 160, 100);
        const QRectF clipped(31, 22, 70, 41);
        const int straight = int(CoverageLayerMode::straight);
        const int layer = int(CoverageLayerMode::layer);
        const QTransform none;
        const QTransform doubled(2, 0, 0, 2, -17, -33);
        const QColor faded(0xff, 0x52, 0x52, 0x80);
        const QColor solid(0x56, 0x79, 0xef);
        enum { scribble, sparse, gap, dense };
        QTest::newRow("scribble, translucent") << int(scribble) << true << straight << whole << none << false << faded << 3.0;
        QTest::newRow("scribble, solid, thin") << int(scribble) << true << straight << whole << none << false << solid << 1.5;
        QTest::newRow("scribble, layer") << int(scribble) << true << layer << whole << none << false << faded << 3.0;
        QTest::newRow("scribble, clipped") << int(scribble) << true << straight << clipped << none << false << faded << 3.0;
        QTest::newRow("scribble, doubled") << int(scribble) << true << straight << QRectF(12.5, 21.5, 60, 40) << doubled
                                           << false << solid << 3.0;
        QTest::newRow("scribble, wide") << int(scribble) << true << straight << whole << none << false << faded << 9.0;
        QTest::newRow("sparse line") << int(sparse) << false << straight << whole << none << false << faded << 1.5;
        QTest::newRow("sparse line, layer") << int(sparse) << false << layer << clipped << none << false << solid << 1.5;
        QTest::newRow("line through a gap") << int(gap) << false << straight << whole << none << false << faded << 1.5;
        QTest::newRow("dense line") << int(dense) << false << straight << whole << none << false << faded << 1.5;
        QTest::newRow("dense stroke") << int(dense) << true << straight << whole << none << false << faded << 3.0;
        QTest::newRow("after a pending run") << int(sparse) << false << straight << whole << none << true << faded << 1.5;
        QTest::newRow("stroke after a pending run") << int(scribble) << true << straight << whole << none << true << faded
                                                    << 3.0;
    }
    void linesLaidInBandsMatchTheirRunInTheMask()
    {
        QFETCH(int, shape);
        QFETCH(bool, roundEnds);
        QFETCH(int, mode);
        QFETCH(QRectF, painterClip);
        QFETCH(QTransform, transform);
        QFETCH(bool, pending);
        QFETCH(QColor, colour);
        QFETCH(double, width);
        std::vector<QPointF> points;
        if (shape == 0) {
            // Seven passes of a steep wave across, each back to the left.
            for (int k = 0; k < 140; ++k)
                points.emplace_back(6.3 + (k % 20) * 7.4, 50.4 + 38 * std::sin(k / 3.1));
        } else if (shape == 3) {
            for (int i = 0; i < 200; ++i)
                points.emplace_back(4.2 + i * 0.73, 50.3 + 30 * std::sin(i * 0.11));
        } else {
            for (int i = 0; i < 31; ++i)
                points.emplace_back(3.7 + i * 5.02, 50.2 + 40 * std::sin(i * 0.4));
            if (shape == 2)
                points[12].ry() = std::nan("");
        }
        const auto paint = [&](bool inBands) {
            return coverageLayerLaidOnto(CoverageLayerMode(mode), transform, painterClip, [&](NativeCoverageLayer& cover) {
                if (pending)
                    cover.circle(QPointF(40.2, 50.6), 6);
                const qsizetype count = qsizetype(points.size());
                if (inBands) {
                    cover.polylineInBands(points.data(), count, width, colour, roundEnds);
                } else if (roundEnds) {
                    cover.polyline(points.data(), count, width);
                    cover.circle(points.front(), width / 2);
                    cover.circle(points.back(), width / 2);
                    cover.flush(colour);
                } else {
                    cover.polyline(points.data(), count, width, colour);
                }
                // Nothing of the run is left behind for the next one.
                cover.flush(Qt::black);
            });
        };
        const QImage inBands = paint(true);
        const QImage inMask = paint(false);
        QVERIFY(!inBands.isNull() && !inMask.isNull());
        QVERIFY(velk::testing::largestChannelDifference(
                    inBands, coverageLayerBackground(QImage::Format_ARGB32_Premultiplied))
            > 60);
        const int apart = velk::testing::largestChannelDifference(inBands, inMask);
        QVERIFY2(apart <= 1, qPrintable(QString::number(apart)));
    }

    // A stroke whose end lies on the layer's left edge or wholly left of it
    // (a drawing crossing the clip's left side) is laid within its rows: as
    // its run in the mask, with nothing outside the clip, into each kind of
    // target and on a moved or doubled painter.
    void strokesReachingPastTheLeftEdgeStayInTheirRows_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QTransform>("transform");
        QTest::addColumn<QRectF>("painterClip");
        QTest::addColumn<double>("outside");
        QTest::addColumn<bool>("atStart");
        const int premultiplied = int(QImage::Format_ARGB32_Premultiplied);
        const int opaque = int(QImage::Format_RGB32);
        const int straight = int(CoverageLayerMode::straight);
        const int layer = int(CoverageLayerMode::layer);
        const QRectF whole(0, 0, 160, 100);
        // Moved, the layer covers the clip only, the target's pixels
        // reaching on to the left of it.
        const QTransform moved = QTransform::fromTranslate(7, -3);
        const QRectF movedClip(20, 18, 90, 60);
        const QTransform none;
        const QTransform doubled(2, 0, 0, 2, -17, -33);
        const QRectF doubledClip(12.5, 21.5, 60, 40);
        struct Target {
            const char* name;
            int format;
            int mode;
        };
        const Target targets[] = { { "premultiplied", premultiplied, straight }, { "opaque", opaque, straight },
            { "own layer", premultiplied, layer } };
        for (const Target& target : targets) {
            QTest::addRow("%s, starting at x 0", target.name) << target.format << target.mode << none << whole << 0.0 << true;
            QTest::addRow("%s, starting left of 0", target.name)
                << target.format << target.mode << none << whole << -12.0 << true;
            QTest::addRow("%s, ending left of 0", target.name) << target.format << target.mode << none << whole << -12.0 << false;
            QTest::addRow("%s, moved, starting left of the clip", target.name)
                << target.format << target.mode << moved << movedClip << movedClip.left() - 12 << true;
            QTest::addRow("%s, doubled, starting left of the clip", target.name)
                << target.format << target.mode << doubled << doubledClip << doubledClip.left() - 9 << true;
        }
    }
    void strokesReachingPastTheLeftEdgeStayInTheirRows()
    {
        QFETCH(int, format);
        QFETCH(int, mode);
        QFETCH(QTransform, transform);
        QFETCH(QRectF, painterClip);
        QFETCH(double, outside);
        QFETCH(bool, atStart);
        // A scribble the sweep cannot take, its first row at the layer's top.
        std::vector<QPointF> points;
        for (int k = 0; k < 60; ++k)
            points.emplace_back(painterClip.left() + 4.3 + (k % 12) * 4.1, painterClip.top() + 0.4 + (k % 7) * 5.3);
        const QPointF beyond(outside, painterClip.top() + 1.2);
        if (atStart)
            points.insert(points.begin(), beyond);
        else
            points.push_back(beyond);
        const QColor colour(0xff, 0x52, 0x52, 0x80);
        const double width = 3;
        const auto imageFormat = QImage::Format(format);
        const auto paint = [&](bool inBands) {
            return coverageLayerLaidOnto(
                CoverageLayerMode(mode), transform, painterClip,
                [&](NativeCoverageLayer& cover) {
                    const qsizetype count = qsizetype(points.size());
                    if (inBands) {
                        cover.polylineInBands(points.data(), count, width, colour, true);
                    } else {
                        cover.polyline(points.data(), count, width);
                        cover.circle(points.front(), width / 2);
                        cover.circle(points.back(), width / 2);
                        cover.flush(colour);
                    }
                    cover.flush(Qt::black);
                },
                imageFormat);
        };
        const QImage inBands = paint(true);
        const QImage inMask = paint(false);
        QVERIFY(!inBands.isNull() && !inMask.isNull());
        const QImage background = coverageLayerBackground(imageFormat);
        QVERIFY(velk::testing::largestChannelDifference(inBands, background) > 60);
        const int apart = velk::testing::largestChannelDifference(inBands, inMask);
        QVERIFY2(apart <= 1, qPrintable(QString::number(apart)));
        const QRect inside = transform.mapRect(painterClip).toAlignedRect();
        for (int y = 0; y < inBands.height(); ++y) {
            for (int x = 0; x < inBands.width(); ++x) {
                if (!inside.contains(x, y) && inBands.pixel(x, y) != background.pixel(x, y))
                    QFAIL(qPrintable(QStringLiteral("painted outside the clip at %1, %2").arg(x).arg(y)));
            }
        }
    }

    // The shape between two lines (an area down to its base, a fill between
    // two plots that cross) is laid at once as the painter fills the same
    // stretches, gaps, crossings and clip included, on any device scale.
    void theShapeBetweenTwoLinesMatchesThePaintersFill_data()
    {
        QTest::addColumn<bool>("crossing");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QTransform>("transform");
        QTest::addColumn<QRectF>("painterClip");
        const QRectF whole(0, 0, 160, 100);
        const int straight = int(CoverageLayerMode::straight);
        QTest::newRow("area") << false << straight << QTransform() << whole;
        QTest::newRow("crossing lines") << true << straight << QTransform() << whole;
        QTest::newRow("crossing lines, clipped")
            << true << straight << QTransform::fromTranslate(0.3, -0.4) << QRectF(31, 22, 70, 41);
        QTest::newRow("crossing lines, doubled")
            << true << straight << QTransform::fromScale(2, 2) << QRectF(0, 0, 80, 50);
        QTest::newRow("crossing lines, layer") << true << int(CoverageLayerMode::layer) << QTransform() << whole;
    }
    void theShapeBetweenTwoLinesMatchesThePaintersFill()
    {
        QFETCH(bool, crossing);
        QFETCH(int, mode);
        QFETCH(QTransform, transform);
        QFETCH(QRectF, painterClip);
        const double scale = transform.m11();
        std::vector<QPointF> upper;
        std::vector<QPointF> lower;
        for (int i = 0; i < 200; ++i) {
            const double x = (2.3 + i * 0.77) / scale;
            const double y = (50.3 + 35 * std::sin(i * 0.09)) / scale;
            upper.emplace_back(x, i % 61 == 30 ? std::numeric_limits<double>::quiet_NaN() : y);
            lower.emplace_back(x, (crossing ? 48.7 + 30 * std::sin(i * 0.05 + 1) : 90.5) / scale);
        }
        const QColor colour(0x29, 0x62, 0xff, 0xc0);
        const auto fill = [&](bool covered) {
            QImage image = coverageLayerBackground(QImage::Format_ARGB32_Premultiplied);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setTransform(transform);
            painter.setClipRect(painterClip);
            if (covered) {
                std::optional<NativeCoverageLayer> cover = CoverageLayerMode(mode) == CoverageLayerMode::layer
                    ? NativeCoverageLayer::over(painter, painterClip)
                    : NativeCoverageLayer::onto(painter, painterClip);
                if (!cover)
                    return QImage();
                cover->between(upper.data(), lower.data(), qsizetype(upper.size()), colour);
                cover->paint(painter);
                return image;
            }
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
            std::size_t first = 0;
            for (std::size_t i = 0; i <= upper.size(); ++i) {
                if (i < upper.size() && std::isfinite(upper[i].y()))
                    continue;
                QPolygonF stretch;
                for (std::size_t k = first; k < i; ++k)
                    stretch.append(upper[k]);
                for (std::size_t k = i; k-- > first;)
                    stretch.append(lower[k]);
                painter.drawPolygon(stretch, Qt::WindingFill);
                first = i + 1;
            }
            return image;
        };
        const QImage covered = fill(true);
        const QImage painted = fill(false);
        QVERIFY(!covered.isNull());
        QVERIFY(velk::testing::largestChannelDifference(covered, coverageLayerBackground(covered.format())) > 100);
        int apart = 0;
        for (int y = 0; y < covered.height(); ++y) {
            for (int x = 0; x < covered.width(); ++x)
                apart += velk::testing::nearColour(covered.pixel(x, y), painted.pixel(x, y), 4) ? 0 : 1;
        }
        // Where the lines cross inside a pixel the painter sums the two
        // wedges' signed areas, which cancel; here each is covered.
        QVERIFY2(apart < 20, qPrintable(QString::number(apart)));
        if (!crossing)
            QVERIFY(velk::testing::largestChannelDifference(covered, painted) <= 4);
    }

    // An area that does not cross its base has one exact share per pixel,
    // whichever way it is summed: between() and the same outline as a polygon
    // differ by rounding alone, steep or shallow, clipped or not.
    void anAreaMatchesItsOutline_data()
    {
        QTest::addColumn<double>("amplitude");
        QTest::addColumn<double>("step");
        QTest::addColumn<QRectF>("painterClip");
        const QRectF whole(0, 0, 160, 100);
        QTest::newRow("steep") << 40.0 << 0.23 << whole;
        QTest::newRow("shallow") << 6.0 << 0.05 << whole;
        QTest::newRow("steep, clipped") << 40.0 << 0.23 << QRectF(31, 22, 70, 41);
    }
    void anAreaMatchesItsOutline()
    {
        QFETCH(double, amplitude);
        QFETCH(double, step);
        QFETCH(QRectF, painterClip);
        std::vector<QPointF> upper;
        std::vector<QPointF> base;
        for (int i = 0; i < 200; ++i) {
            const double x = 2.3 + i * 0.77;
            upper.emplace_back(x, 47.3 + amplitude * std::sin(i * step));
            base.emplace_back(x, 91.5);
        }
        const QColor colour(0x29, 0x62, 0xff, 0xc0);
        const auto fill = [&](bool atOnce) {
            QImage image = coverageLayerBackground(QImage::Format_ARGB32_Premultiplied);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setClipRect(painterClip);
            std::optional<NativeCoverageLayer> cover = NativeCoverageLayer::onto(painter, QRectF(0, 0, 160, 100));
            if (!cover)
                return QImage();
            if (atOnce) {
                cover->between(upper.data(), base.data(), qsizetype(upper.size()), colour);
            } else {
                std::vector<QPointF> outline = upper;
                outline.insert(outline.end(), base.rbegin(), base.rend());
                cover->polygon(outline.data(), qsizetype(outline.size()));
                cover->flush(colour);
            }
            return image;
        };
        const QImage atOnce = fill(true);
        QVERIFY(!atOnce.isNull());
        QVERIFY(velk::testing::largestChannelDifference(atOnce, fill(false)) <= 1);
    }

    // Columns and the shape between two lines are laid a few pixel columns at
    // a time, from scratch that each run must leave empty: runs laid one after
    // another in one layer give what each laid in a layer of its own gives,
    // the clip cutting rows and columns of them or not. Columns too thin to
    // show, two to a pixel column, still add up to something in between.
    void runsLaidAtOnceLeaveNothingBehind_data()
    {
        QTest::addColumn<QRectF>("painterClip");
        QTest::newRow("whole") << QRectF(0, 0, 160, 100);
        QTest::newRow("clipped") << QRectF(31, 22, 70, 41);
        QTest::newRow("clipped above the columns' base") << QRectF(29, 22, 70, 33);
    }
    void runsLaidAtOnceLeaveNothingBehind()
    {
        QFETCH(QRectF, painterClip);
        // An area down to a base on a pixel edge, and a fill between lines.
        std::vector<QPointF> upper;
        std::vector<QPointF> lower;
        std::vector<QPointF> base;
        for (int i = 0; i < 200; ++i) {
            const double x = 2.3 + i * 0.77;
            upper.emplace_back(x, 50.3 + 45 * std::sin(i * 0.19));
            lower.emplace_back(x, 48.7 + 30 * std::sin(i * 0.05 + 1));
            base.emplace_back(x, 70);
        }
        std::vector<QRectF> faint;
        for (int i = 0; i < 250; ++i)
            faint.emplace_back(QRectF(2.1 + i * 0.6, 4.2, 8e-4, 91.3));
        // Most pixel columns under one column.
        std::vector<QRectF> columns;
        for (int i = 0; i < 115; ++i) {
            const double top = 50.3 + 40 * std::sin(i * 0.11);
            columns.emplace_back(
                QRectF(QPointF(2.1 + i * 1.3, std::min(top, 60.0)), QPointF(2.6 + i * 1.3, std::max(top, 60.0) + 0.5)));
        }
        const QColor colour(0x29, 0x62, 0xff, 0xc0);
        const std::function<void(NativeCoverageLayer&)> runs[] = {
            [&](NativeCoverageLayer& cover) { cover.between(upper.data(), base.data(), 200, colour); },
            [&](NativeCoverageLayer& cover) { cover.columns(faint.data(), qsizetype(faint.size()), colour); },
            [&](NativeCoverageLayer& cover) { cover.columns(columns.data(), qsizetype(columns.size()), colour); },
            [&](NativeCoverageLayer& cover) {
                cover.between(lower.data(), upper.data(), 200, QColor(0xf0, 0xe0, 0x40));
            },
        };
        const auto paint = [&](bool oneLayer) {
            QImage image = coverageLayerBackground(QImage::Format_ARGB32_Premultiplied);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setClipRect(painterClip);
            std::optional<NativeCoverageLayer> cover;
            for (const auto& run : runs) {
                if (!cover || !oneLayer) {
                    cover.reset();
                    cover = NativeCoverageLayer::onto(painter, QRectF(0, 0, 160, 100));
                }
                if (!cover)
                    return QImage();
                run(*cover);
            }
            return image;
        };
        const QImage together = paint(true);
        QVERIFY(!together.isNull());
        QCOMPARE(together, paint(false));
    }

    // Layers hand their buffers on: shapes a layer was given but never laid
    // down, or laid down and not drawn, must not show in the next one.
    void aLayerLeavesNothingBehind()
    {
        const QRectF whole(0, 0, 160, 100);
        const QImage expected = coverageLayerPaint(QImage::Format_ARGB32_Premultiplied, CoverageLayerMode::straight,
                                                   QTransform(), whole);
        {
            QImage scratch(160, 100, QImage::Format_ARGB32_Premultiplied);
            scratch.fill(Qt::transparent);
            QPainter painter(&scratch);
            painter.setRenderHint(QPainter::Antialiasing);
            std::optional<NativeCoverageLayer> unlaid = NativeCoverageLayer::over(painter, whole);
            QVERIFY(unlaid);
            coverageLayerShapes(*unlaid);
            const QPointF pending[] = {{0, 0}, {160, 0}, {80, 100}};
            unlaid->polygon(pending, 3);
            unlaid->column(QRectF(3, 3, 100, 50));
        }
        QCOMPARE(coverageLayerPaint(QImage::Format_ARGB32_Premultiplied, CoverageLayerMode::straight, QTransform(),
                                    whole),
                 expected);
        {
            QImage scratch(160, 100, QImage::Format_ARGB32_Premultiplied);
            QPainter painter(&scratch);
            painter.setRenderHint(QPainter::Antialiasing);
            std::optional<NativeCoverageLayer> undrawn = NativeCoverageLayer::over(painter, whole);
            QVERIFY(undrawn);
            coverageLayerShapes(*undrawn);
        }
        QCOMPARE(coverageLayerPaint(QImage::Format_ARGB32_Premultiplied, CoverageLayerMode::straight, QTransform(),
                                    whole),
                 expected);
        QCOMPARE(coverageLayerPaint(QImage::Format_ARGB32_Premultiplied, CoverageLayerMode::layer, QTransform(), whole),
                 coverageLayerPaint(QImage::Format_ARGB32_Premultiplied, CoverageLayerMode::layer, QTransform(), whole));
    }
    // Both strip lanes lay each row at its column's spans summed down to it
    // plus its own share, as one pixel at a time would, inside the target or
    // clipped to part of the strip, over translucent and opaque images, and
    // leave the strip's scratch empty; so do they when told which rows hold
    // anything.
    void stripLanesLayEachRowsSum_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<QRgb>("source");
        QTest::addColumn<bool>("opaque");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("layFrom");
        QTest::addColumn<int>("layTo");
        QTest::newRow("inside, translucent")
            << 1u << qPremultiply(qRgba(41, 98, 255, 128)) << false << 0 << 3 << 0 << 63;
        QTest::newRow("inside, solid, opaque image") << 2u << qRgb(38, 166, 154) << true << 0 << 3 << 0 << 63;
        QTest::newRow("faint source") << 3u << qPremultiply(qRgba(255, 82, 82, 3)) << false << 0 << 3 << 0 << 63;
        QTest::newRow("columns clipped") << 4u << qPremultiply(qRgba(200, 100, 50, 200)) << false << 1 << 2 << 0 << 63;
        QTest::newRow("left of the clip") << 5u << qPremultiply(qRgba(200, 100, 50, 200)) << true << -2 << 1 << 0 << 63;
        QTest::newRow("rows clipped") << 6u << qPremultiply(qRgba(10, 220, 90, 230)) << false << 0 << 3 << 9 << 40;
        QTest::newRow("odd number of rows laid")
            << 7u << qPremultiply(qRgba(120, 60, 240, 180)) << true << 0 << 3 << 4 << 46;
    }
    void stripLanesLayEachRowsSum()
    {
        QFETCH(quint32, seed);
        QFETCH(QRgb, source);
        QFETCH(bool, opaque);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, layFrom);
        QFETCH(int, layTo);
        QRandomGenerator random(seed + 100);
        QImage under = randomPremultiplied(QSize(4, 64), random, opaque);
        CoverageStripRows rows;
        rows.top = 0;
        rows.bottom = under.height() - 1;
        rows.layFrom = layFrom;
        rows.layTo = layTo;
        rows.from = from;
        rows.to = to;
        rows.source = source;
        rows.opaque = opaque ? 0xff000000u : 0u;
        const CoverageLayerStrip strip = coverageLayerStrip(under.height(), seed);
        const QImage expected = coverageLayerLaidOneByOne(under, strip, rows);
        QVERIFY(expected != under);
        QImage narrow = under.copy();
        QVERIFY(coverageLayerLayStrip(narrow, strip, CoverageStripLanes::Narrow, rows));
        QCOMPARE(narrow, expected);
        QImage narrowMarked = under.copy();
        QVERIFY(coverageLayerLayMarkedStrip(narrowMarked, strip, CoverageStripLanes::Narrow, rows));
        QCOMPARE(narrowMarked, expected);
        if (coverageStripBestLanes() != CoverageStripLanes::Wide)
            return;
        QImage wide = under.copy();
        QVERIFY(coverageLayerLayStrip(wide, strip, CoverageStripLanes::Wide, rows));
        QCOMPARE(wide, expected);
        QImage wideMarked = under.copy();
        QVERIFY(coverageLayerLayMarkedStrip(wideMarked, strip, CoverageStripLanes::Wide, rows));
        QCOMPARE(wideMarked, expected);
    }

    // Both circle lanes lay each pixel of the rows named for its stretch at
    // its cover, as one pixel at a time would, across whole stretches, a
    // short last one and clips cutting stretches and rows, over translucent
    // and opaque images, and leave covers and row bits empty.
    void circleLanesLayTheNamedRowsCovers_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<QRgb>("source");
        QTest::addColumn<bool>("opaque");
        QTest::addColumn<QRect>("clip");
        const QRect whole(0, 0, 40, 70);
        QTest::newRow("whole, translucent") << 1u << qPremultiply(qRgba(41, 98, 255, 128)) << false << whole;
        QTest::newRow("whole, solid, opaque image") << 2u << qRgb(38, 166, 154) << true << whole;
        QTest::newRow("faint source") << 3u << qPremultiply(qRgba(255, 82, 82, 3)) << false << whole;
        QTest::newRow("clip cutting stretches and rows")
            << 4u << qPremultiply(qRgba(200, 100, 50, 200)) << false << QRect(5, 9, 29, 50);
    }
    void circleLanesLayTheNamedRowsCovers()
    {
        QFETCH(quint32, seed);
        QFETCH(QRgb, source);
        QFETCH(bool, opaque);
        QFETCH(QRect, clip);
        QRandomGenerator random(seed);
        QImage under = randomPremultiplied(QSize(40, 70), random, opaque);
        // Three stretches, the last eight pixels wide, over two words of
        // rows; a named row may hold no cover at all in its stretch.
        const int width = under.width();
        const int words = 2;
        std::vector<quint8> covers(std::size_t(width * under.height()), 0);
        std::vector<quint64> bits(std::size_t(3 * words), 0);
        for (int stretch = 0; stretch < 3; ++stretch) {
            for (int y = 0; y < under.height(); ++y) {
                if (random.bounded(3) == 0)
                    continue;
                bits[std::size_t(stretch * words + y / 64)] |= quint64(1) << (y % 64);
                for (int x = stretch * 16; x < std::min(width, stretch * 16 + 16); ++x) {
                    const uint kind = random.bounded(4);
                    covers[std::size_t(y * width + x)] = kind == 0 ? 0 : kind == 1 ? 255 : quint8(random.bounded(256));
                }
            }
        }
        QImage expected = under.copy();
        for (int y = clip.top(); y <= clip.bottom(); ++y) {
            for (int x = clip.left(); x <= clip.right(); ++x) {
                const uint cover = covers[std::size_t(y * width + x)];
                if (!cover)
                    continue;
                QRgb* pixel = reinterpret_cast<QRgb*>(expected.scanLine(y)) + x;
                const QRgb laid = cover == 255 ? source : pixelTimes(source, cover);
                *pixel = (laid + pixelTimes(*pixel, 255u - qAlpha(laid))) | (opaque ? 0xff000000u : 0u);
            }
        }
        QVERIFY(expected != under);
        const auto lay = [&](CoverageStripLanes lanes) {
            std::vector<quint8> held = covers;
            std::vector<quint64> named = bits;
            QImage image = under.copy();
            CoverageCircleRows rows;
            rows.covers = held.data();
            rows.width = width;
            rows.height = image.height();
            rows.rows = named.data();
            rows.words = words;
            rows.firstStretch = 0;
            rows.lastStretch = 2;
            rows.first = reinterpret_cast<QRgb*>(image.bits());
            rows.stride = image.width();
            rows.clip = clip;
            rows.source = source;
            rows.opaque = opaque ? 0xff000000u : 0u;
            layCoverageCircleRows(rows, lanes);
            const bool empty = std::all_of(held.begin(), held.end(), [](quint8 c) { return c == 0; })
                && std::all_of(named.begin(), named.end(), [](quint64 b) { return b == 0; });
            return empty ? image : QImage();
        };
        QCOMPARE(lay(CoverageStripLanes::Narrow), expected);
        if (coverageStripBestLanes() == CoverageStripLanes::Wide)
            QCOMPARE(lay(CoverageStripLanes::Wide), expected);
    }

    // Both lanes lay a swept line's columns at the shares their samples'
    // differences sum to, as one pixel at a time would, over translucent and
    // opaque images, through clips, with samples crossing nothing or reaching
    // past the bottom; a column reaching above the third row is handed back
    // untouched and the next one carries on.
    void sweptColumnLanesLayTheSummedDifferences_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<QRgb>("source");
        QTest::addColumn<bool>("opaque");
        QTest::addColumn<QRect>("clip");
        const QRect whole(0, 0, 40, 70);
        QTest::newRow("translucent") << 1u << qPremultiply(qRgba(41, 98, 255, 192)) << false << whole;
        QTest::newRow("solid, opaque image") << 2u << qRgb(38, 166, 154) << true << whole;
        QTest::newRow("faint source") << 3u << qPremultiply(qRgba(255, 82, 82, 3)) << false << whole;
        QTest::newRow("clipped") << 4u << qPremultiply(qRgba(200, 100, 50, 200)) << false << QRect(5, 9, 29, 50);
    }
    void sweptColumnLanesLayTheSummedDifferences()
    {
        QFETCH(quint32, seed);
        QFETCH(QRgb, source);
        QFETCH(bool, opaque);
        QFETCH(QRect, clip);
        QRandomGenerator random(seed);
        QImage under = randomPremultiplied(QSize(40, 70), random, opaque);
        // Columns 3 to 38; every seventh reaches the top rows, and some
        // samples cross nothing or reach past the last row.
        const int firstColumn = 3;
        const int lastColumn = 38;
        std::vector<float> tops;
        std::vector<float> bottoms;
        for (int column = firstColumn; column <= lastColumn; ++column) {
            const double middle = column % 7 == 2 ? 4 : 2 + random.bounded(66.0);
            for (int j = 0; j < 4; ++j) {
                const double reach = random.bounded(12.0);
                const bool crossing = random.bounded(5) != 0;
                tops.push_back(float(middle - reach + random.bounded(1.5)));
                bottoms.push_back(crossing ? float(middle + reach + random.bounded(1.5)) : tops.back() - 0.25f);
            }
        }
        CoverageSweepColumns columns { tops.data(), bottoms.data(), firstColumn, lastColumn, under.height(), nullptr,
            under.bytesPerLine() / qsizetype(sizeof(QRgb)), clip, source, opaque ? 0xff000000u : 0u, under.height(), -1,
            under.width(), -1 };
        CoverageSweepColumns expectedRun = columns;
        std::vector<int> expectedBack;
        const QImage expected = coverageSweepLaidOneByOne(under, expectedRun, expectedBack);
        QVERIFY(expected != under);
        QVERIFY(!expectedBack.empty());
        for (const CoverageStripLanes lanes : { CoverageStripLanes::Narrow, CoverageStripLanes::Wide }) {
            if (lanes == CoverageStripLanes::Wide && coverageStripBestLanes() != CoverageStripLanes::Wide)
                continue;
            QImage laid = under.copy();
            CoverageSweepColumns run = columns;
            run.pixels = reinterpret_cast<QRgb*>(laid.bits());
            std::vector<int> back;
            for (int column = firstColumn; (column = layCoverageSweepColumns(run, column, lanes)) <= lastColumn;
                 ++column)
                back.push_back(column);
            QCOMPARE(laid, expected);
            QCOMPARE(back, expectedBack);
            QCOMPARE(QRect(QPoint(run.runLeft, run.runTop), QPoint(run.runRight, run.runBottom)),
                QRect(QPoint(expectedRun.runLeft, expectedRun.runTop),
                    QPoint(expectedRun.runRight, expectedRun.runBottom)));
        }
    }

    // Both instruction sets take a swept line's samples as one sample at a
    // time would: steep and shallow legs, upright and level ones, sharp turns,
    // a point repeated, and a line reaching past the columns taken.
    void sweepSamplesMatchOneByOne_data()
    {
        QTest::addColumn<std::vector<QPointF>>("line");
        QTest::addColumn<double>("half");
        QTest::addColumn<int>("firstColumn");
        QTest::addColumn<int>("columns");
        std::vector<QPointF> dense;
        for (int i = 0; i < 300; ++i)
            dense.emplace_back(3.2 + i * 0.77, 50 + 40 * std::sin(i * 0.13) + (i % 7 == 3 ? 9.5 : 0));
        QTest::newRow("dense") << dense << 0.75 << 2 << 236;
        QTest::newRow("clipped") << dense << 1.25 << 40 << 60;
        // Sharp turns past both ends of the columns taken; every fifth point
        // a half width past a sample, so that its disc reaches seven samples
        // rather than six.
        std::vector<QPointF> turning;
        for (int i = 0; i < 60; ++i) {
            const double x = -2.3 + i * 0.77;
            turning.emplace_back(
                i % 5 == 0 ? 0.875 + 0.25 * std::round((x - 0.875) * 4) : x, 30 + 25 * std::sin(i * 0.9));
        }
        QTest::newRow("narrow joins past both ends") << turning << 0.75 << 0 << 40;
        // Every point a peak or a trough, more than a pixel apart: a disc's
        // last samples stick out past both its legs.
        std::vector<QPointF> zigzag;
        for (int i = 0; i < 60; ++i)
            zigzag.emplace_back(0.3 + i * 1.07, i % 2 ? 40 : 20);
        QTest::newRow("zigzag") << zigzag << 0.75 << 0 << 64;
        QTest::newRow("upright, level, repeated") << std::vector<QPointF> { { 1.3, 5 }, { 1.3, 20 }, { 2.1, 20 },
            { 2.1, 20 }, { 4.9, 20.0000001 }, { 5.4, 3 }, { 5.4, 3 }, { 8.6, 30 } }
                                                  << 0.75 << 0 << 12;
        QTest::newRow("sharp turns") << std::vector<QPointF> { { 0.5, 2 }, { 1.0, 60 }, { 1.5, 1 }, { 2.25, 61 },
            { 3.0, 0.5 } } << 3.0 << 0
                                     << 8;
    }

    void sweepSamplesMatchOneByOne()
    {
        QFETCH(std::vector<QPointF>, line);
        QFETCH(double, half);
        QFETCH(int, firstColumn);
        QFETCH(int, columns);
        const auto expected = coverageSweepOneByOne(line, half, firstColumn, columns);
        QVERIFY(
            std::any_of(expected.first.begin(), expected.first.end(), [](float top) { return std::isfinite(top); }));
        for (const CoverageStripLanes lanes : { CoverageStripLanes::Narrow, CoverageStripLanes::Wide }) {
            if (lanes == CoverageStripLanes::Wide && coverageStripBestLanes() != CoverageStripLanes::Wide)
                continue;
            std::vector<float> tops(expected.first.size(), std::numeric_limits<float>::infinity());
            std::vector<float> bottoms(tops.size(), -std::numeric_limits<float>::infinity());
            takeCoverageSweepSamples(
                { line.data(), qsizetype(line.size()), half, firstColumn, columns, tops.data(), bottoms.data() },
                lanes);
            QCOMPARE(tops, expected.first);
            QCOMPARE(bottoms, expected.second);
        }
    }

    // The wide lanes' product is pixelTimes for every channel and alpha.
    void wideProductIsTheRoundedProduct()
    {
#ifdef VELK_PIXEL_WIDE
        if (coverageStripBestLanes() != CoverageStripLanes::Wide)
            QSKIP("this processor has no AVX2");
        QCOMPARE(coverageLayerSpreadMismatches(), 0);
#else
        QSKIP("built without the wide lanes");
#endif
    }
};

VELK_TEST_MAIN(TestNativeCoverageLayer)

#include "test_native_coverage_layer.moc"
