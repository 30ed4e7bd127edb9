#pragma once

// The chart's appearance painters: the canvas background (flat or a vertical
// gradient), solid, dotted and dashed lines, the centred watermark, and chart
// colour texts as colours. Stateless; positions are in whatever coordinates
// the caller has translated the painter to.
//
// Dashes are cut by hand into pieces along each line or contour: a pen's dash
// pattern scales with the pen width and does not restart where a contour does.

#include <QColor>
#include <QList>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QSizeF>
#include <QStringList>
#include <QStringView>

#include <span>

class QPainter;

namespace velk::workspace {
class NativeChartAppearance;
}

namespace velk::ui {

enum class NativeChartLineStyle { solid, dotted, dashed };

// "solid", "dotted" or "dashed". Throws ChartFormatError "Unknown chart line
// style.".
NativeChartLineStyle nativeChartLineStyle(QStringView style);

// The colour of a chart colour text "#RRGGBB" or "#RRGGBBAA" (sRGB, opaque
// without alpha digits). Throws ChartFormatError "Use #RRGGBB or #RRGGBBAA.".
QColor nativeChartColor(QStringView text);

// Fills `rect` with the canvas: the gradient from "gradientTop" to
// "backgroundBottom" when `gradient` is on and the appearance is version 2 or
// themed "custom", else the flat canvas colour.
void paintNativeChartBackground(QPainter& painter, const QRectF& rect, bool dark,
                                const workspace::NativeChartAppearance& appearance);

// The canvas colour along the chart's bottom edge: the gradient's bottom
// colour, or the plain canvas without a gradient.
QColor nativeChartBottomCanvas(bool dark, const workspace::NativeChartAppearance& appearance);

// A line from `from` to `to`; "dotted" is drawn as pieces 1 × width long
// every 4 × width, "dashed" 5 × width long every 9 × width, from `from`, with
// flat ends. Nothing for a width that is not finite and positive or a point
// that is not finite. Throws ChartFormatError "Unknown chart line style.",
// before drawing anything.
void paintNativeChartLine(QPainter& painter, QPointF from, QPointF to, const QColor& color,
                          QStringView style = u"solid", double width = 1);
void paintNativeChartLine(QPainter& painter, QPointF from, QPointF to, const QColor& color,
                          NativeChartLineStyle style, double width);

// The pieces `on` long every `on + off` along a polyline, measured along it
// from its first point; a piece may bend round a corner. Empty for a contour
// without length or a step that is not positive.
QList<QPolygonF> nativeDashPieces(std::span<const QPointF> contour, double on, double off);

// The watermark's font size in a rectangle for `lines` lines:
// clamp(min(width / 8, height / (2 × lines), 96), 8, 96).
double nativeChartWatermarkFontSize(QSizeF size, qsizetype lines);

// The lines centred on `rect`, clipped to it, in Roboto Medium at
// nativeChartWatermarkFontSize, laid out to 85 % of its width (each line is
// one line, cut with "…" where it does not fit). Nothing without lines, on
// an empty rectangle or in a fully transparent colour.
void paintNativeChartWatermark(QPainter& painter, const QRectF& rect, const QColor& color, const QStringList& lines);

} // namespace velk::ui
