/*
 * Turns a volume profile into row boxes in plot coordinates, then paints those boxes with the
 * level lines and labels over them. The profile's times are mapped to a horizontal span first; row
 * widths are scaled to a fraction of that span, and the level lines cross it, cut to the plot.
 * Rows without volume get no box, so each box carries its row's index, which the painting uses to
 * find the value area and the row's volumes. Positions come from the caller's mapping functions,
 * and nothing is kept between calls.
 */
#include "workspace/ui/native_profile_painter/native_profile_painter.h"

#include "workspace/core/native_chart/profiles/profile_settings.h"
#include "workspace/core/native_chart/profiles/volume_profile.h"
#include "workspace/ui/native_chart_appearance_painter/native_chart_appearance_painter.h"
#include "workspace/ui/native_drawing_style/native_drawing_style.h"

#include <QFontMetricsF>
#include <QLineF>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace velk::ui {

namespace profile_painter_detail {

using workspace::NativeProfileDisplay;
using workspace::NativeProfileLineStyle;
using workspace::NativeProfilePlacement;
using workspace::NativeProfileRow;

// Multiplies the opacity of rows outside the value area, and of every row when the area is absent
// or switched off: opacity 0.5 becomes 0.3.
constexpr double outsideValueArea = 0.6;
constexpr double minimumRowHeight = 0.5;
constexpr double dashGap = 4;
constexpr double labelSize = 11;
constexpr double labelInset = 4;
constexpr double labelRise = 15;
// Twice labelInset, so a label elided to the remaining width still keeps its inset at both ends.
constexpr double labelPadding = 8;
constexpr double labelMinimumSpan = 70;
constexpr double labelMinimumDistance = 15;

// An unset colour and one that fails to parse both end at the fallback, so a bad setting cannot
// throw out of a paint.
QColor ownOr(const std::optional<QString>& own, QColor fallback)
{
    if (own) {
        try {
            return nativeChartColor(*own);
        } catch (...) {
            // The appearance admits "#RRGGBB" only; anything else keeps the theme's.
        }
    }
    return fallback;
}

// For delta the sign is dropped: 30 up with 50 down measures 20, as does 50 with 30. The painting
// recovers the side from the row's own volumes.
double rowSize(const NativeProfileRow& row, NativeProfileDisplay display)
{
    return display == NativeProfileDisplay::delta ? std::abs(row.upVolume - row.downVolume) : row.volume();
}

// Replaces the colour's alpha rather than scaling it.
QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
    return color;
}

struct Level {
    double price = 0;
    const char16_t* text = u"";
    bool emphasised = false;
};

} // namespace profile_painter_detail

std::pair<double, double> nativeProfileSpan(const workspace::NativeVolumeProfile& profile,
                                            const std::function<double(double)>& timeToX, double barSpacing)
{
    const double start = timeToX(double(profile.start()));
    const double end = timeToX(double(profile.end()));
    // A profile that starts and ends at the same time would have no width, so it takes half a bar
    // either side: x 100 with spacing 8 gives 96 to 104.
    if (profile.start() == profile.end()) {
        return {start - barSpacing / 2, end + barSpacing / 2};
    }
    return {start, end};
}

QList<NativeProfileRowGeometry> nativeProfileGeometry(const workspace::NativeProfileAppearance& appearance,
                                                      const workspace::NativeVolumeProfile& profile,
                                                      const std::function<double(double)>& timeToX,
                                                      const std::function<double(double)>& priceToY,
                                                      double barSpacing, double plotWidth)
{
    using namespace profile_painter_detail;
    QList<NativeProfileRowGeometry> geometry;
    const QList<NativeProfileRow>& rows = profile.rows();
    // The negated comparisons also turn away NaN, which a plain `<= 0` would let through.
    if (!(profile.total() > 0) || !(plotWidth > 0) || rows.isEmpty()) {
        return geometry;
    }
    const auto [left, right] = nativeProfileSpan(profile, timeToX, barSpacing);
    // Only a span wholly outside the plot is dropped; one partly outside keeps its full width, so
    // rows do not change size as the chart scrolls.
    if (!std::isfinite(left) || !std::isfinite(right) || !(left <= right) || right < 0 || left > plotWidth) {
        return geometry;
    }
    const double maximumWidth = (right - left) * appearance.widthFraction();
    if (!(maximumWidth > 0)) {
        return geometry;
    }
    double largest = 0;
    for (const NativeProfileRow& row : rows) {
        largest = std::max(largest, rowSize(row, appearance.display()));
    }
    // Reached in delta display when up and down volumes balance in every row; going on would
    // divide by zero.
    if (!(largest > 0)) {
        return geometry;
    }
    geometry.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const NativeProfileRow& row = rows[i];
        const double volume = row.volume();
        // Also guards the division by `volume` for the up share below.
        if (!(volume > 0)) {
            continue;
        }
        // With a span of 100 to 300 and a fraction of 0.5, the largest row is 100 wide. A row half
        // its size is 50 wide, at 100 to 150 when placed left, otherwise at 250 to 300.
        const double width = rowSize(row, appearance.display()) * maximumWidth / largest;
        const double x0 = appearance.placement() == NativeProfilePlacement::left ? left : right - width;
        const double high = priceToY(row.high);
        const double low = priceToY(row.low);
        // Taking the smaller y and the absolute difference keeps the box upright whichever way the
        // price scale runs.
        const double top = std::min(high, low);
        const double height = std::max(std::abs(low - high), minimumRowHeight);
        geometry.append({int(i), QRectF(x0, top, width, height), row.upVolume / volume});
    }
    return geometry;
}

QColor nativeProfileUpColor(const workspace::NativeProfileAppearance& appearance, bool dark)
{
    return profile_painter_detail::ownOr(appearance.upColor(),
                                         dark ? QColor(0x36, 0xDC, 0xC0) : QColor(0x00, 0x7F, 0x73));
}

QColor nativeProfileDownColor(const workspace::NativeProfileAppearance& appearance, bool dark)
{
    return profile_painter_detail::ownOr(appearance.downColor(),
                                         dark ? QColor(0xFF, 0x83, 0x98) : QColor(0xBD, 0x34, 0x53));
}

QColor nativeProfileLevelColor(const workspace::NativeProfileAppearance& appearance, bool dark)
{
    return profile_painter_detail::ownOr(appearance.levelColor(),
                                         dark ? QColor(0xF2, 0xC4, 0x6D) : QColor(0x97, 0x62, 0x00));
}

void paintNativeProfile(const workspace::NativeProfileAppearance& appearance, QPainter& painter, bool dark,
                        bool showLabels, const workspace::NativeVolumeProfile& profile,
                        const std::function<double(double)>& timeToX, double barSpacing, double plotHeight,
                        double plotWidth, const std::function<double(double)>& priceToY)
{
    using namespace profile_painter_detail;
    const QColor up = nativeProfileUpColor(appearance, dark);
    const QColor down = nativeProfileDownColor(appearance, dark);
    const QColor level = nativeProfileLevelColor(appearance, dark);
    const QList<NativeProfileRowGeometry> geometry =
        nativeProfileGeometry(appearance, profile, timeToX, priceToY, barSpacing, plotWidth);
    if (!(profile.total() > 0)) {
        return;
    }
    painter.save();
    const QList<NativeProfileRow>& rows = profile.rows();
    const bool hasValueArea = profile.valueAreaLow() && profile.valueAreaHigh();
    for (const NativeProfileRowGeometry& row : geometry) {
        // Both bounds are row indexes and belong to the area.
        const bool inValueArea =
            hasValueArea && *profile.valueAreaLow() <= row.rowIndex && row.rowIndex <= *profile.valueAreaHigh();
        const double alpha = appearance.opacity() * (inValueArea && appearance.showValueArea() ? 1 : outsideValueArea);
        const QRectF& box = row.bounds;
        switch (appearance.display()) {
        case NativeProfileDisplay::upDown: {
            // A box 80 wide with an up share of 0.25 is split into 20 up and 60 down.
            const double split = box.width() * row.upShare;
            painter.fillRect(QRectF(box.left(), box.top(), split, box.height()), withAlpha(up, alpha));
            painter.fillRect(QRectF(box.left() + split, box.top(), box.width() - split, box.height()),
                             withAlpha(down, alpha));
            break;
        }
        case NativeProfileDisplay::total:
        case NativeProfileDisplay::delta: {
            const NativeProfileRow& source = rows[row.rowIndex];
            // Total display uses the up colour throughout; in delta display a tie counts as up.
            const bool upSide =
                appearance.display() == NativeProfileDisplay::total || source.upVolume >= source.downVolume;
            painter.fillRect(box, withAlpha(upSide ? up : down, alpha));
            break;
        }
        }
    }

    const auto [spanLeft, spanRight] = nativeProfileSpan(profile, timeToX, barSpacing);
    const double left = std::clamp(spanLeft, 0.0, std::max(plotWidth, 0.0));
    const double right = std::clamp(spanRight, 0.0, std::max(plotWidth, 0.0));
    // Also false when either end is NaN. The painter's state is saved by now, so this exit must
    // restore it.
    if (!(right > left)) {
        painter.restore();
        return;
    }

    // Order sets priority: an earlier level keeps its label when a later one falls too close, so
    // POC comes first.
    QList<Level> levels;
    if (appearance.showPoc() && profile.poc()) {
        const NativeProfileRow& row = rows[*profile.poc()];
        levels.append({(row.high + row.low) / 2, u"POC", true});
    }
    if (appearance.showValueArea() && hasValueArea) {
        levels.append({rows[*profile.valueAreaHigh()].high, u"VAH", false});
        levels.append({rows[*profile.valueAreaLow()].low, u"VAL", false});
    }

    const bool labels = appearance.showLabels() && showLabels && right - left > labelMinimumSpan;
    QList<double> labelled;
    // Flat caps keep each dash at its computed length; caps reaching past the ends would eat into
    // the gaps.
    QPen pen(level, appearance.lineWidth());
    pen.setCapStyle(Qt::FlatCap);
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (const Level& line : levels) {
        const double y = priceToY(line.price);
        if (!std::isfinite(y) || y < 0 || y > plotHeight) {
            continue;
        }
        // Set again for each level, because drawing a label leaves the painter with a plain pen.
        painter.setPen(pen);
        const NativeProfileLineStyle style = appearance.lineStyle();
        if (style == NativeProfileLineStyle::solid) {
            painter.drawLine(QLineF(left, y, right, y));
        } else {
            const double dash = style == NativeProfileLineStyle::dashed ? 7 : 2;
            QList<QLineF> pieces;
            // From 0 to 25, dashes of 7 run 0–7, 11–18 and 22–25, the last cut at the span's end.
            for (double x = left; x < right; x += dash + dashGap) {
                pieces.append(QLineF(x, y, std::min(x + dash, right), y));
            }
            painter.drawLines(pieces);
        }
        if (!labels) {
            continue;
        }
        const QFont font = nativeChartFont(labelSize, line.emphasised ? QFont::Bold : QFont::Medium);
        const QFontMetricsF metrics(font);
        const double height = metrics.height();
        const double top = std::clamp(y - labelRise, 0.0, std::max(plotHeight - height, 0.0));
        // Compared after clamping, so levels pushed against the same plot edge collide here. Tops
        // of 40 and 55 are exactly 15 apart, which is still too close; the line stays and only its
        // label is dropped.
        const bool clear = std::all_of(labelled.cbegin(), labelled.cend(),
                                       [&](double other) { return std::abs(other - top) > labelMinimumDistance; });
        if (!clear) {
            continue;
        }
        const QString shown = metrics.elidedText(QString::fromUtf16(line.text), Qt::ElideRight,
                                                 std::max(right - left - labelPadding, 0.0));
        const double width = metrics.horizontalAdvance(shown);
        const double x = appearance.placement() == workspace::NativeProfilePlacement::left ? left + labelInset
                                                                                           : right - width - labelInset;
        painter.setFont(font);
        painter.setPen(level);
        // Text is placed by its baseline, hence the ascent added to the top.
        painter.drawText(QPointF(x, top + metrics.ascent()), shown);
        labelled.append(top);
    }
    painter.restore();
}

} // namespace velk::ui
