#include "workspace/ui/feature_icon/chart_paper.h"

#include "workspace/ui/theme/theme.h"

#include <QPainter>

#include <cmath>

namespace velk::ui {

const ChartPaperPainter& ChartPaperPainter::instance()
{
    static const ChartPaperPainter paper;
    return paper;
}

void ChartPaperPainter::paint(QPainter& painter, const QSizeF& size) const
{
    const qreal w = size.width();
    const qreal h = size.height();
    if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h))
        return;
    painter.save();
    // A line at x fills the pixel column x, crisp, instead of being smeared
    // over two columns at half the (already faint) alpha.
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QColor ink = withAlpha(Qt::white, 0.055);
    for (qreal x = w - step; x > 0; x -= step)
        painter.fillRect(QRectF(x, 0, 1, h), ink);
    for (qreal y = step; y < h; y += step)
        painter.fillRect(QRectF(0, y, w, 1), ink);
    painter.restore();
}

} // namespace velk::ui
