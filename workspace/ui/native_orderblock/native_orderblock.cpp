/*
 * Places and paints one zone at a time on a price chart: a tinted box, a faint band behind it, and
 * a small label with the two shares and the delta. The painter maps times and prices to pixels,
 * lets the layout choose a label place, then draws the fills, the border with a gap for the label,
 * and the texts with their bars. Zones of one frame share the occupied list, so the caller must
 * pass the same list throughout, and paint order decides who gets the better place. Percentages
 * come from one rounded figure, while the bars use the unrounded share.
 */
#include "workspace/ui/native_orderblock/native_orderblock.h"

#include "workspace/core/native_chart/series/chart_errors.h"
#include "workspace/ui/chart_painter/chart_pixel_fill.h"
#include "workspace/ui/feature_icon/painted_shadow.h"
#include "workspace/ui/theme/theme.h"

#include <QFontMetricsF>
#include <QLineF>
#include <QPainter>
#include <QPainterPath>
#include <QVarLengthArray>
#include <algorithm>
#include <cmath>
#include <optional>

namespace velk::ui {

namespace {

// Strict overlap on all four sides: rectangles that only touch do not meet.
bool orderBlockRectsOverlap(const QRectF& a, const QRectF& b)
{
    return a.left() < b.right() && a.right() > b.left() && a.top() < b.bottom() && a.bottom() > b.top();
}

QFont orderBlockLabelFont(qreal pixelSize)
{
    QFont font(QStringLiteral("Roboto"));
    font.setPixelSize(int(pixelSize));
    font.setBold(true);
    // Roboto's figures are tabular by default: the label keeps its width as
    // the percentages change.
    return font;
}

// One row of the label: a rounded track over the bar area in the row's
// colour, and the share filled from the left (over a soft glow on a dark
// chart).
void paintOrderBlockShareBar(QPainter& painter, const QRectF& area, double share, const QColor& colour, bool dark)
{
    // The test is negated so that NaN is refused along with zero and negative widths. A negative
    // width arises when the text column reaches past the label's right edge.
    if (!(area.width() > 0))
        return;
    QPainterPath track;
    track.addRoundedRect(area, 4, 4);
    painter.fillPath(track, withAlpha(colour, dark ? 0.16 : 0.1));
    if (!(share > 0))
        return;
    QPainterPath fill;
    fill.addRoundedRect(QRectF(area.left(), area.top(), area.width() * std::min(share, 1.0), area.height()), 4, 4);
    // The glow goes down first so that the solid fill covers its middle and leaves just the soft
    // rim.
    if (dark)
        paintBlurredShape(painter, fill, withAlpha(colour, 0.22), 3);
    painter.fillPath(fill, colour);
}

} // namespace

NativeOrderBlock::NativeOrderBlock(double start, double end, double bottom, double top, double buyers)
    : _start(start)
    , _end(end)
    , _bottom(bottom)
    , _top(top)
    , _buyers(buyers)
{
    const bool finite = std::isfinite(start) && std::isfinite(end) && std::isfinite(bottom) && std::isfinite(top)
        && std::isfinite(buyers);
    // Finiteness needs its own test because an infinite end would still pass end > start. Later
    // code relies on these checks: a share from 0 to 1 keeps both percentages within 0 to 100 and
    // the delta within −100 to 100.
    if (!finite || !(end > start) || !(top > bottom) || !(buyers >= 0 && buyers <= 1))
        throw workspace::ChartArgumentError(QStringLiteral("Finite ordered company zone and proportions required"));
}

NativeOrderBlockFigures::NativeOrderBlockFigures(const NativeOrderBlock& zone)
    // std::round rounds halves away from zero.
    : buyers(int(std::round(zone.buyers() * 100)))
    , sellers(100 - buyers)
    , delta(2 * buyers - 100)
{
}

QString NativeOrderBlockFigures::deltaText() const
{
    // The sign is joined to the absolute value because QString::number would write a plain hyphen.
    // Zero counts as positive and reads "+0%".
    const QString sign = delta < 0 ? QStringLiteral("\u2212") : QStringLiteral("+");
    return sign + QString::number(std::abs(delta)) + QLatin1Char('%');
}

QColor nativeOrderBlockBuyersColor(bool dark)
{
    return QColor::fromRgb(dark ? 0x36DCC0 : 0x007F73);
}

QColor nativeOrderBlockSellersColor(bool dark)
{
    return QColor::fromRgb(dark ? 0xFF8398 : 0xBD3453);
}

QColor nativeOrderBlockMainColor(const NativeOrderBlock& zone, bool dark)
{
    // The unrounded share decides: 0.496 takes the sellers colour although its buyers figure
    // rounds to 50.
    return zone.buyers() >= 0.5 ? nativeOrderBlockBuyersColor(dark) : nativeOrderBlockSellersColor(dark);
}

NativeOrderBlockLayout NativeOrderBlockLayout::project(const QRectF& rawBox, const QRectF& plot,
                                                       const QList<QRectF>& occupied)
{
    const QRectF box = rawBox.normalized();
    NativeOrderBlockLayout layout;
    const qreal bandHeight = std::max(box.height(), 46.0);
    const QRectF band(box.left(), box.center().y() - bandHeight / 2, box.width(), bandHeight);
    // Set before the early returns, so a zone without room for a label still gets its band. A box
    // 20 high centred at y = 100 gives a band from 77 to 123.
    layout.band = band.intersected(plot);

    // The height limit also protects the clamp below: std::clamp needs its lower bound not above
    // its upper one, and top + 20 would pass bottom − 20 in a plot under 40 high.
    if (!orderBlockRectsOverlap(box, plot) || plot.height() < 42)
        return layout;
    const QRectF visible = box.intersected(plot);
    if (visible.width() < 104)
        return layout;

    // Up to 262 visible pixels the label fills all but the 6 pixel margins and the three
    // candidates coincide. Beyond that they part: a visible part from 0 to 400 gives width 250 and
    // centres 200, 131 and 269.
    const qreal width = std::min(visible.width() - 12, 250.0);
    const qreal centreY = std::clamp(visible.center().y(), plot.top() + 20, plot.bottom() - 20);
    const qreal candidates[] = {visible.center().x(), visible.left() + width / 2 + 6,
                                visible.right() - width / 2 - 6};
    for (const qreal centreX : candidates) {
        const QRectF label(centreX - width / 2, centreY - 20, width, 40);
        const bool collides = std::any_of(occupied.begin(), occupied.end(), [&](const QRectF& taken) {
            // A gap of exactly 6 pixels is accepted, since touching is not overlap. If all three
            // places collide, the label stays empty and the zone is painted without one.
            return orderBlockRectsOverlap(label, taken.adjusted(-6, -6, 6, 6));
        });
        if (!collides) {
            layout.label = label;
            break;
        }
    }
    return layout;
}

NativeOrderBlockTexts::NativeOrderBlockTexts(const NativeOrderBlock& zone, const NativeOrderBlockLayout& layout)
{
    const NativeOrderBlockFigures figures(zone);
    // The two limits are independent: a label 200 wide keeps "Buyers 83%" but already shortens the
    // delta to "≈Δ +66%".
    const bool shortNames = layout.abbreviated();
    buyers = (shortNames ? QStringLiteral("B ") : QStringLiteral("Buyers ")) + QString::number(figures.buyers)
        + QLatin1Char('%');
    sellers = (shortNames ? QStringLiteral("S ") : QStringLiteral("Sellers ")) + QString::number(figures.sellers)
        + QLatin1Char('%');
    delta = (layout.compact() ? QStringLiteral("\u2248") : QStringLiteral("EST. ")) + QStringLiteral("\u0394 ")
        + figures.deltaText();
}

void paintNativeOrderBlock(QPainter& painter, const NativeOrderBlock& zone, const QRectF& plot, bool dark,
                           QList<QRectF>& occupied, bool showLabels, const std::function<double(double)>& timeToX,
                           const std::function<double(double)>& priceToY)
{
    if (!timeToX || !priceToY)
        return;
    const QPointF corner1(timeToX(zone.start()), priceToY(zone.top()));
    const QPointF corner2(timeToX(zone.end()), priceToY(zone.bottom()));
    if (!std::isfinite(corner1.x()) || !std::isfinite(corner1.y()) || !std::isfinite(corner2.x())
        || !std::isfinite(corner2.y()))
        return;
    // An inverted price scale puts the bottom price above the top one; the overlap test needs the
    // corners back in order.
    const QRectF box = QRectF(corner1, corner2).normalized();
    if (!orderBlockRectsOverlap(box, plot))
        return;

    NativeOrderBlockLayout layout = NativeOrderBlockLayout::project(box, plot, occupied);
    // Dropping the label here, not at the drawing step, also closes the border and keeps the
    // rectangle out of occupied, so a hidden label blocks no other zone.
    if (!showLabels)
        layout.label.reset();
    const QColor main = nativeOrderBlockMainColor(zone, dark);

    painter.save();
    painter.setClipRect(plot);
    painter.setRenderHint(QPainter::Antialiasing);
    // The band and the box are tall fills: written straight into the image
    // rather than through the engine, which hands tall spans to its thread
    // pool and waits for them.
    chart_terminal::ChartPixelFill pixels(painter);
    pixels.fillRect(layout.band, withAlpha(main, dark ? 0.07 : 0.035));
    pixels.fillRect(box, withAlpha(main, dark ? 0.15 : 0.09));

    const QColor border = withAlpha(main, 0.8);
    // Six is the most there can be: two sides, plus two pieces each for the top and the bottom.
    QVarLengthArray<QLineF, 6> edges;
    const std::optional<QRectF>& slot = layout.label;
    if (!slot) {
        edges = { QLineF(box.topLeft(), box.topRight()), QLineF(box.topRight(), box.bottomRight()),
            QLineF(box.bottomRight(), box.bottomLeft()), QLineF(box.bottomLeft(), box.topLeft()) };
    } else {
        occupied.append(*slot);
        edges = { QLineF(box.topLeft(), box.bottomLeft()), QLineF(box.topRight(), box.bottomRight()) };
        for (const qreal y : {box.top(), box.bottom()}) {
            // An edge within 2 pixels of the label's height range is cut, leaving 4 pixels free on
            // either side. For a fully visible box from (0, 100) to (400, 130) with a centred
            // label at x 75 to 325 and y 95 to 135, both edges become 0 to 71 and 329 to 400.
            if (y < slot->top() - 2 || y > slot->bottom() + 2) {
                edges.append(QLineF(box.left(), y, box.right(), y));
                continue;
            }
            if (box.left() < slot->left() - 4)
                edges.append(QLineF(box.left(), y, slot->left() - 4, y));
            if (box.right() > slot->right() + 4)
                edges.append(QLineF(slot->right() + 4, y, box.right(), y));
        }
    }
    // Each edge is a line of its own, corners blended by both, as the
    // painter's thin pen strokes a box.
    if (!pixels.lines(edges, border, 1)) {
        QPen pen(border);
        pen.setWidthF(1);
        // QPen's default square cap would run half a pixel past each end and narrow the gap around
        // the label.
        pen.setCapStyle(Qt::FlatCap);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        if (!slot)
            painter.drawRect(box);
        else
            painter.drawLines(edges.data(), int(edges.size()));
    }
    if (slot) {
        const QRectF label = *slot;
        const NativeOrderBlockTexts texts(zone, layout);
        const bool compact = layout.compact();
        const QColor buyersColour = nativeOrderBlockBuyersColor(dark);
        const QColor sellersColour = nativeOrderBlockSellersColor(dark);
        const QFont rowFont = orderBlockLabelFont(layout.fontSize());
        const QFontMetricsF rowMetrics(rowFont);
        const qreal lineHeight = rowMetrics.height();
        // The wider of the two texts sets the column, so both bars start at the same x.
        const qreal textWidth =
            std::max(rowMetrics.horizontalAdvance(texts.buyers), rowMetrics.horizontalAdvance(texts.sellers));

        painter.setFont(rowFont);
        const QRectF buyersLine(label.left(), label.top(), label.width(), lineHeight);
        // The rows sit at fixed offsets of 0, 14 and 28 in the 40 pixel label, whatever the font
        // height, so a larger font needs new offsets as well.
        const QRectF sellersLine(label.left(), label.top() + 14, label.width(), lineHeight);
        painter.setPen(buyersColour);
        painter.drawText(buyersLine, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, texts.buyers);
        painter.setPen(sellersColour);
        painter.drawText(sellersLine, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, texts.sellers);

        const qreal barLeft = label.left() + textWidth + (compact ? 6 : 10);
        const qreal barHeight = compact ? 5 : 6;
        const auto barArea = [&](const QRectF& line) {
            return QRectF(barLeft, line.center().y() - barHeight / 2, label.right() - barLeft, barHeight);
        };
        paintOrderBlockShareBar(painter, barArea(buyersLine), zone.buyers(), buyersColour, dark);
        paintOrderBlockShareBar(painter, barArea(sellersLine), 1 - zone.buyers(), sellersColour, dark);

        const QFont deltaFont = orderBlockLabelFont(compact ? 9 : 10);
        painter.setFont(deltaFont);
        painter.setPen(main);
        const qreal deltaHeight = QFontMetricsF(deltaFont).height();
        // A rectangle wider than the label keeps the line on one line, centred.
        const QRectF deltaLine(label.center().x() - label.width(), label.top() + 28, 2 * label.width(), deltaHeight);
        painter.drawText(deltaLine, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, texts.delta);
    }
    painter.restore();
}

} // namespace velk::ui
