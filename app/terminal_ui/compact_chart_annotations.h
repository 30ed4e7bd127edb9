#pragma once

// The compact chart's labels for one paint: which of the service's text and
// arrow overlays are shown, at what size, where they stand so that they keep
// clear of each other, and how the labels of order zones fit inside their
// zones. Pure: nothing is kept between paints.

#include "app/terminal_ui/compact_chart_geometry.h"
#include "workspace/core/models/models.h"

#include <QColor>
#include <QPointF>
#include <QRectF>

#include <memory>
#include <span>
#include <vector>

class QPainter;
class QTextLayout;

namespace velk::app {

struct ChartAnnotation {
    Json overlay;                        // the label overlay it was made from
    std::shared_ptr<QTextLayout> layout; // the text, laid out from (0, 0)
    QPointF anchor;                      // the plot point the label belongs to
    QRectF rect;                         // where the text is drawn
    QColor colour;
    double fontSize = 10;                // the size the text was laid out at

    // The text with its top-left corner at the rectangle's.
    void paint(QPainter& canvas) const;
};

// The labels among `overlays` ("text", "arrow_up", "arrow_down") in placement
// order: order-book labels first, then level labels, then the others, each
// group in list order. None without bars.
std::vector<ChartAnnotation> chartAnnotations(const ChartGeometry& geometry, const models::JsonList& overlays);
// The same over records held elsewhere, in list order.
std::vector<ChartAnnotation> chartAnnotations(const ChartGeometry& geometry, std::span<const Json* const> overlays);

// The label priority of an overlay key: 0 "orders:", 1 "levels:", else 2.
int annotationPriority(const QString& key);

} // namespace velk::app
