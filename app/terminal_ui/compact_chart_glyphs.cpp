/*
 * Paints the chart's small triangles, either directly as polygons or from sheets of ready-made
 * stamps. The expected count given at construction fixes which way is open for the object's whole
 * life. Each draw then checks the painter and position, finds or makes the sheet for its colour
 * and direction, and places a stamp. Both ways take their corners from the same function, so they
 * agree in shape.
 */
#include "app/terminal_ui/compact_chart_glyphs.h"

#include "workspace/ui/native_plot_painter/native_stamp_sheet.h"

#include <QPainter>

namespace velk::app {

namespace {

constexpr qsizetype glyphStampLeast = 24;
// The corners reach 5 px from the anchor; one more pixel for the offset.
constexpr int glyphStampHalf = 6;

void glyphFill(QPainter& canvas, QPointF at, bool up, const QColor& ink)
{
    const std::array<QPointF, 3> points = CompactGlyphStamps::corners(at, up);
    canvas.setPen(Qt::NoPen);
    canvas.setBrush(ink);
    canvas.drawPolygon(points.data(), int(points.size()));
    canvas.setBrush(Qt::NoBrush);
}

} // namespace

// The triangles of one colour and direction, each painted exactly as the
// painter paints it at its offset.
struct CompactGlyphStamps::Sheet {
    QRgb ink;
    bool up;
    ui::NativeStampSheet stamps;

    Sheet(const QColor& colour, bool pointsUp)
        : ink(colour.rgba())
        , up(pointsUp)
        , stamps(glyphStampHalf, [&](QPainter& painter, QPointF at) { glyphFill(painter, at, pointsUp, colour); })
    {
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
    // Anything the stamps cannot reproduce is filled directly. A sheet is told apart by ink and
    // direction alone, so an opacity other than 1 has no place in it.
    if (!_enabled || canvas.opacity() != 1.0 || !ui::NativeStampSheet::fits(canvas, at)) {
        glyphFill(canvas, at, up, ink);
        return;
    }
    const QRgb rgba = ink.rgba();
    Sheet* sheet = nullptr;
    // A linear search is enough because a painting needs one sheet for each pair of ink and
    // direction, however many glyphs it draws.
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
    sheet->stamps.place(canvas, at);
}

} // namespace velk::app
