#pragma once

// Painting the maker's indicators on the interactive chart's price plot: the
// shaded background bands, then (after the member's drawings) the EMA 200
// line, every other overlay, the overlay labels with their connectors and the
// order zones. Everything here is stateless and runs inside the chart view's
// paint, in plot coordinates, with the view's projections as callbacks.
// Unusable input is skipped; nothing reports and nothing throws out of a
// paint.

#include "workspace/core/models/models.h"
#include "workspace/core/native_chart/documents/appearance.h"
#include "workspace/ui/native_company_overlays/native_company_chart_data.h"
#include "workspace/ui/native_company_overlays/native_company_geometry.h"

#include <QDateTime>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

class QPainter;

namespace velk::ui {

// A key or text as the painters compare it: a non-empty text itself, a finite
// number as its decimal text, anything else the empty text.
QString nativeCompanyKeyText(const Json& value);

// The overlays the member's switches let through, in input order. "structure:",
// "sessions:" and "levels:" keys follow `structure`, `sessions` and
// `priorDay`; a "gaps:" overlay follows `eventHorizon` when it or its label
// companion (same key plus "label") is an event-horizon gap (a text starting
// with the words "event horizon" in any case), else `openingGaps`; any other
// key always shows. A "levels:" text starting with the word "PDH" or "PDL"
// (as written) reads "Previous Day High" or "Previous Day Low" in the copy
// returned; the input is left as it is.
models::JsonList visibleNativeCompanyOverlays(const models::JsonList& overlays,
                                              const workspace::NativeCompanyVisibility& visibility);

// The part of the segment a → b inside `rect` (Liang–Barsky), as its start and
// end (equal when it only touches the rectangle at one point); none when
// nothing of it is inside or a coordinate is not finite.
std::optional<std::pair<QPointF, QPointF>> clipNativeCompanySegment(QPointF a, QPointF b, const QRectF& rect);

// The text of a countdown to `countdownAt` (seconds since the epoch) at `now`:
// "HH:MM:SS" for 1 to 86,400 whole seconds left (rounded up), else (also
// without a time) the empty text.
QString nativeCompanyCountdown(double countdownAt, const std::optional<QDateTime>& now);

// The shaded vertical bands: every overlay whose `background` property is true
// and that has exactly two points, between the x of its first and its last
// point, clamped to the plot and over its whole height, in `backgroundColor`
// (default "#787b86", through the theme's colour map) at alpha
// 1 − transparency / 100 (default transparency 90). A band wholly outside the
// plot is skipped; the display switches do not apply.
void paintNativeCompanyBackgrounds(QPainter& painter, const NativeCompanyChartData& data, bool dark,
                                   const std::function<double(double)>& timeToX, double plotHeight, double plotWidth);

// The EMA 200 line over the visible bars, the visible overlays that are not
// background bands (with their countdowns at `now`), acceleration markers in
// place of their arrows, caret icons for arrows without their own glyph, the
// labels with their connectors when `showLabels`, and the order zones, whose
// labels keep clear of (and join) `occupied`, the frame's list of label
// rectangles.
void paintNativeCompanyData(QPainter& painter, const NativeCompanyChartData& data,
                            const NativeCompanyGeometry& geometry, bool dark, const std::optional<QDateTime>& now,
                            QList<QRectF>& occupied, bool showLabels,
                            const workspace::NativeCompanyVisibility& visibility);

} // namespace velk::ui
