#include "app/terminal_ui/compact_chart_glyphs.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QTransform>

#include <cmath>

namespace velk::app {

namespace {

constexpr int glyphStampSteps = 4;
constexpr qsizetype glyphStampLeast = 24;
// The corners reach 5 px from the anchor; one more pixel for the offset.
constexpr int glyphStampHalf = 6;
constexpr int glyphStampSide = 2 * glyphStampHalf + 2;
// Stamp positions are whole device pixels kept in int.
constexpr double glyphStampFarthest = 1e6;

bool glyphStampable(const QPainter& canvas)
{
    const QPaintEngine* engine = canvas.paintEngine();
    return engine && engine->type() == QPaintEngine::Raster && canvas.testRenderHint(QPainter::Antialiasing)
        && canvas.deviceTransform().type() <= QTransform::TxTranslate
        && canvas.compositionMode() == QPainter::CompositionMode_SourceOver && canvas.opacity() == 1.0;
}

void glyphFill(QPainter& canvas, QPointF at, bool up, const QColor& ink)
{
    const std::array<QPointF, 3> points = CompactGlyphStamps::corners(at, up);
    canvas.setPen(Qt::NoPen);
    canvas.setBrush(ink);
    canvas.drawPolygon(points.data(), int(points.size()));
    canvas.setBrush(Qt::NoBrush);
}

} // namespace

// The triangles of one colour and direction, one per quarter-pixel offset of
// the anchor, each painted exactly as the painter paints it at that offset.
struct CompactGlyphStamps::Sheet {
    QRgb ink;
    bool up;
    std::array<QImage, glyphStampSteps * glyphStampSteps> stamps;

    Sheet(const QColor& colour, bool pointsUp)
        : ink(colour.rgba())
        , up(pointsUp)
    {
        QImage sheet(glyphStampSide * glyphStampSteps, glyphStampSide * glyphStampSteps,
                     QImage::Format_ARGB32_Premultiplied);
        sheet.fill(Qt::transparent);
        {
            QPainter painter(&sheet);
            painter.setRenderHint(QPainter::Antialiasing);
            for (int sy = 0; sy < glyphStampSteps; ++sy) {
                for (int sx = 0; sx < glyphStampSteps; ++sx) {
                    glyphFill(painter,
                              QPointF(sx * glyphStampSide + glyphStampHalf + double(sx) / glyphStampSteps,
                                      sy * glyphStampSide + glyphStampHalf + double(sy) / glyphStampSteps),
                              up, colour);
                }
            }
        }
        for (int sy = 0; sy < glyphStampSteps; ++sy) {
            for (int sx = 0; sx < glyphStampSteps; ++sx) {
                stamps[size_t(sy * glyphStampSteps + sx)]
                    = sheet.copy(sx * glyphStampSide, sy * glyphStampSide, glyphStampSide, glyphStampSide);
            }
        }
    }
};

CompactGlyphStamps::CompactGlyphStamps(qsizetype expected)
    : _enabled(expected >= glyphStampLeast)
{
}

CompactGlyphStamps::~CompactGlyphStamps() = default;

std::array<QPointF, 3> CompactGlyphStamps::corners(QPointF at, bool up)
{
    if (up) {
        return {QPointF(at.x(), at.y() - 5), QPointF(at.x() - 5, at.y() + 4), QPointF(at.x() + 5, at.y() + 4)};
    }
    return {QPointF(at.x(), at.y() + 5), QPointF(at.x() - 5, at.y() - 4), QPointF(at.x() + 5, at.y() - 4)};
}

void CompactGlyphStamps::draw(QPainter& canvas, QPointF at, bool up, const QColor& ink)
{
    const QTransform device = canvas.deviceTransform();
    const double x = at.x() + device.dx();
    const double y = at.y() + device.dy();
    if (!_enabled || !(std::abs(x) < glyphStampFarthest && std::abs(y) < glyphStampFarthest)
        || !glyphStampable(canvas)) {
        glyphFill(canvas, at, up, ink);
        return;
    }
    const QRgb rgba = ink.rgba();
    Sheet* sheet = nullptr;
    for (const auto& known : _sheets) {
        if (known->ink == rgba && known->up == up) {
            sheet = known.get();
            break;
        }
    }
    if (!sheet) {
        _sheets.push_back(std::make_unique<Sheet>(ink, up));
        sheet = _sheets.back().get();
    }
    double ix = std::floor(x);
    double iy = std::floor(y);
    int sx = int(std::lround((x - ix) * glyphStampSteps));
    int sy = int(std::lround((y - iy) * glyphStampSteps));
    if (sx == glyphStampSteps) {
        sx = 0;
        ix += 1;
    }
    if (sy == glyphStampSteps) {
        sy = 0;
        iy += 1;
    }
    // Whole device pixels, so the raster engine blends the stamp as it is.
    canvas.drawImage(QPointF(ix - glyphStampHalf - device.dx(), iy - glyphStampHalf - device.dy()),
                     sheet->stamps[size_t(sy * glyphStampSteps + sx)]);
}

} // namespace velk::app
