/*
 * Paints value badges on a price axis in two passes. The first keeps the badges that can be shown
 * and turns each into a placement request measured from `clearTop`; the second moves the returned
 * placements back to plot coordinates and draws box, text and connector. An index into the kept
 * badges links the passes.
 */
#include "workspace/ui/native_chart_axis_badges/native_chart_axis_badges.h"

#include "workspace/core/native_chart/view/chart_display.h"
#include "workspace/ui/native_drawing_style/native_drawing_style.h"

#include <QList>
#include <QPainter>
#include <QRectF>

#include <algorithm>
#include <cmath>
#include <vector>

namespace velk::ui {

QColor nativeChartAxisBadgeFill(const QColor& color)
{
    // The result is opaque, so the text colour can be judged from the fill alone. Red 255 at alpha
    // 128 becomes 128 + 0.498 × 32, rounded to 144.
    const QColor rgb = color.toRgb();
    const double a = rgb.alphaF();
    const auto over = [a](int channel) { return int(std::lround(a * channel + (1 - a) * 0x20)); };
    return QColor(over(rgb.red()), over(rgb.green()), over(rgb.blue()));
}

QColor nativeChartAxisBadgeText(const QColor& fill)
{
    const double lifted = nativeRelativeLuminance(fill) + 0.05;
    // The switch falls at a luminance of about 0.337: 0.5 gives 0.3025 and dark text, 0.2 gives
    // 0.0625 and white.
    return lifted * lifted > 0.15 ? QColor(0x0F, 0x0F, 0x0F) : QColor(Qt::white);
}

void paintNativeChartAxisBadges(QPainter& painter, std::span<const NativeChartAxisBadge> badges,
                                bool noOverlappingLabels, double textSize, double axisHeight, double axisWidth,
                                double axisX, double clearTop)
{
    // The inner maximum keeps the upper bound from falling below the lower one, which std::clamp
    // requires.
    clearTop = std::clamp(clearTop, 0.0, std::max(axisHeight, 0.0));
    std::vector<const NativeChartAxisBadge*> kept;
    std::vector<workspace::NativeChartAxisLabel> requests;
    const double step = 1.3 * textSize;
    for (const NativeChartAxisBadge& badge : badges) {
        if (badge.lines.isEmpty() || !(badge.y >= 0) || !(badge.y <= axisHeight)) {
            continue;
        }
        // A placement names the first kept badge with its id.
        int id = int(kept.size());
        for (std::size_t k = 0; k < kept.size(); ++k) {
            if (kept[k]->id == badge.id) {
                id = int(k);
                break;
            }
        }
        // With `clearTop` 30, a value at 50 is requested at 20 and one at 10 at 0. The extra 4 is
        // the 2 px above and below the text.
        requests.push_back({id, std::max(badge.y, clearTop) - clearTop, double(badge.lines.size()) * step + 4,
                            badge.priority});
        kept.push_back(&badge);
    }
    if (requests.empty()) {
        return;
    }
    const QList<workspace::NativeChartAxisLabelPlacement> placements =
        workspace::nativeChartPlaceAxisLabels(requests, noOverlappingLabels, axisHeight - clearTop);
    const double boxWidth = std::max(axisWidth - 4, 1.0);
    const double textWidth = std::max(axisWidth - 12, 1.0);

    painter.save();
    for (const workspace::NativeChartAxisLabelPlacement& placement : placements) {
        if (placement.id < 0 || std::size_t(placement.id) >= kept.size()) {
            continue;
        }
        const NativeChartAxisBadge& badge = *kept[std::size_t(placement.id)];
        const double top = placement.top + clearTop;
        const QColor fill = nativeChartAxisBadgeFill(badge.color);
        // Set again for each badge, since the connector of the one before may have left a pen that
        // would outline this box.
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(axisX + 2, top, boxWidth, placement.height), 2, 2);
        const QColor ink = nativeChartAxisBadgeText(fill);
        for (qsizetype j = 0; j < badge.lines.size(); ++j) {
            nativeDrawingText(badge.lines[j], ink, textSize, textWidth)
                .paint(painter, QPointF(axisX + 6, top + 2 + double(j) * step));
        }
        const double centre = top + placement.height / 2;
        // Measured from the true value, not the one held at `clearTop`, so a badge pushed down
        // from there gets its connector too.
        if (std::abs(centre - badge.y) > 1) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(fill, 0));
            painter.drawLine(QPointF(axisX, badge.y), QPointF(axisX + 3, centre));
        }
    }
    painter.restore();
}

} // namespace velk::ui
