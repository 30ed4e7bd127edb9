#pragma once

// The long and short position drawings on the chart: a profit zone and a loss
// zone either side of the entry line, three price labels, and handles while
// selected. The chart offers every visible drawing to this painter first;
// whatever it refuses goes through the general drawing projection.
//
// Stateless. Coordinates are plot pixels, as the drawing viewport projects.

#include "workspace/core/native_chart/drawings/position_plan.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>
#include <span>
#include <utility>

class QPainter;

namespace velk::workspace {
class NativeDrawingViewport;
} // namespace velk::workspace

namespace velk::ui {

// Where a position drawing lies on the plot.
struct NativePositionGeometry {
    double left = 0;
    // Never left of left + 1.
    double right = 0;
    double entryY = 0;
    double stopY = 0;
    double targetY = 0;
    // The four handles on screen: entry, then stop, target and entry at the
    // right edge.
    QList<QPointF> handles;
};

// The plan of a position drawing, or none when the drawing is not a position
// drawing or its prices do not form a valid plan.
std::optional<workspace::NativePositionPlan> nativePositionDrawingPlan(const workspace::NativeDrawing& drawing);

// The screen geometry of a position drawing (which must have three anchors).
NativePositionGeometry nativePositionGeometry(const workspace::NativeDrawing& drawing,
                                              const workspace::NativeDrawingViewport& viewport);

// Below this visible width the labels take their compact form.
inline constexpr double nativePositionCompactWidth = 260;

// Whether the labels are compact: min(plot width, right) − max(left, 0) < 260.
bool nativePositionLabelsCompact(double left, double right, double plotWidth);

struct NativePositionLabelTexts {
    QString target;
    QString entry;
    QString stop;
};

// The three label texts, prices at `precision` decimals and percentages and
// ratios at 2; `text` (trimmed) leads the entry label when it is not empty.
NativePositionLabelTexts nativePositionLabelTexts(const workspace::NativePositionPlan& plan, const QString& text,
                                                  int precision, bool compact);

// The horizontal room of a label, L = max(left, 2) to R = min(right, plot
// width − 2); none below 36 px.
std::optional<std::pair<double, double>> nativePositionLabelSpan(double left, double right, double plotWidth);

// The top-left corner of a label of `size` centred in its span, 4 px below or
// above its line.
QPointF nativePositionLabelOrigin(std::pair<double, double> span, QSizeF size, double lineY, bool below);

// The pieces of a polyline cut `on` px long every `on + off` px from its first
// point (one piece per run when `on` is infinite), keeping only what lies in
// `clip`. A piece keeps the phase it has on the whole polyline, so inside the
// clip the pieces are those of the uncut polyline; a piece may bend round a
// corner. The work is bounded by the length inside the clip, however far the
// polyline reaches outside it.
QList<QPolygonF> nativeClippedDashPieces(std::span<const QPointF> contour, const QRectF& clip, double on,
                                         double off);

// Paints the drawing and answers true; answers false, painting nothing, when
// the drawing is not a position drawing or its plan is refused.
// `canvas` is the chart's background colour, `precision` the price decimals,
// `showLabels` the chart's own label switch.
bool paintNativePositionDrawing(QPainter& painter, const workspace::NativeDrawing& drawing,
                                const workspace::NativeDrawingViewport& viewport, const QColor& canvas, bool dark,
                                int precision, bool selected, bool showLabels);

} // namespace velk::ui
