#pragma once

// The service's overlay drawings on a chart: zones, trend and level lines,
// volume-profile rows, polylines and signal glyphs, each with points in time
// and price, plus the markers of accelerated momentum signals. The painters
// call these over their own `ChartGeometry`, so the same records line up on
// the canvas chart and, through a subclassed geometry, on the interactive one.
//
// An overlay record is a JSON map: "key" (text; prefixes and suffixes select
// special handling), "type", "points" (maps with "time" and "price"),
// "properties" ("color", "linecolor", "backgroundColor", "linewidth",
// "linestyle", "transparency", "fontsize"), "text" and "icon". Values of the
// wrong kind count as absent; nothing here throws or reports.

#include "workspace/core/models/models.h"
#include "workspace/ui/chart_painter/overlay_record.h"

#include <QColor>
#include <QLineF>
#include <QPointF>
#include <QString>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

class QPainter;

namespace velk::ui::chart_terminal {

class ChartGeometry;
class ChartPixelFill;

// The colour of an overlay colour text: the first "rgb(…)" or "rgba(…)" list
// with at least three parts (each trimmed and read as a real, anything else
// as 0; red, green and blue rounded and reduced to their lowest 8 bits; alpha
// the fourth part clamped to 0..1, or 1), otherwise the text read as
// hexadecimal with its first "#" replaced by "ff", whose lowest 32 bits are
// ARGB ("#RRGGBB" is opaque, "#AARRGGBB" keeps its alpha). Anything else is
// #0a84ff.
QColor overlayColor(const QString& text);

// The colour text passed through the theme's ink table (exact,
// case-sensitive matches; other texts unchanged), then `overlayColor`.
QColor overlayInk(const QString& text, bool dark);

// The colours of the colour texts one painting meets, each text read once: a
// painting over thousands of overlays sees the same few texts again and
// again. Made afresh for every painting; nothing outlives it.
class OverlayInks {
public:
    explicit OverlayInks(bool dark)
        : _dark(dark)
    {
    }

    struct Ink {
        QColor colour; // overlayColor of the text
        QColor ink; // overlayInk of the text in the painting's theme
        bool plainHex = false; // the text is exactly "#RRGGBB"
    };
    // The colours of a text value by the `textValue` rule, or of `fallback`
    // when it has no text.
    const Ink& of(const Json& value, std::string_view fallback);
    const Ink& of(const QString& text);
    // The colours of a UTF-8 text.
    const Ink& ofText(std::string_view text);
    bool dark() const { return _dark; }

private:
    bool _dark;
    std::map<std::string, Ink, std::less<>> _known;
};

// Whether a record value has a text by the `textValue` rule.
bool overlayHasText(const Json& value);

// A record value's text by the `textValue` rule: a view of a text value, or
// of a number's text kept in `kept` (addresses stay put in a deque); empty
// for anything else.
std::string_view overlayTextOf(const Json& value, std::deque<std::string>& kept);

// What `overlay` reads of one record. Hosts that keep their records read
// once hand this over instead of the map; the map's points and texts then
// stay unread while painting.
struct OverlayDrawing {
    OverlayKind kind = OverlayKind::other;
    OverlayPlace first; // the first point
    OverlayPlace last; // the last point
    std::span<const OverlayPlace> path; // every point; polylines draw it
    double lineWidth = 1; // "linewidth"
    std::optional<double> transparency;
    bool dashed = false; // "linestyle" 2
    bool profile = false; // a "profile:" key
    bool upward = false; // "icon" is the upward glyph
    // The colour texts of "color", "linecolor" and "backgroundColor" by the
    // `textValue` rule, empty for none. Held by the caller.
    std::string_view colour;
    std::string_view lineColour;
    std::string_view backgroundColour;
};

// Where a record's colour texts are held when they are numbers' texts.
struct OverlayColourTexts {
    std::string colour;
    std::string lineColour;
    std::string backgroundColour;
};

// The stroke colour text: "linecolor" when given, else "color", else the
// default blue.
std::string_view overlayStrokeText(const OverlayDrawing& record);

// The record's kind, key and properties as `overlay` reads them; the points
// are left to the caller. Text colours are views of the record's own texts,
// number colours of their texts in `texts`.
OverlayDrawing overlayDrawingOf(const Json& record, OverlayColourTexts& texts);

// Draws one record of type "rectangle", "trend_line", "horizontal_line",
// "polyline" or "icon" through the geometry; other types and records without
// a numeric first time and price draw nothing. Rows of a "profile:" key grow
// leftwards from the plot's right edge and show only while the newest bar is
// in view. Dashed lines ("linestyle" 2) are cut into dashes only inside the
// plot, so a far-away point costs no more than a near one.
void overlay(QPainter& painter, const ChartGeometry& geometry, const Json& record, bool dark);
// The same with the colours of a whole painting.
void overlay(QPainter& painter, const ChartGeometry& geometry, const Json& record, OverlayInks& inks);

// The same from a record read beforehand.
void overlay(QPainter& painter, const ChartGeometry& geometry, const OverlayDrawing& record, OverlayInks& inks);
// The same through a writer the caller keeps for many overlays, made on
// `painter` while antialiased, whose state stays as it was made: a writer
// reads the painter's clip, device and transform, which costs more than
// many an overlay's pixels.
void overlay(QPainter& painter, const ChartGeometry& geometry, const OverlayDrawing& record, OverlayInks& inks,
    ChartPixelFill& pixels);

// A dashed line as `overlay` draws one: 4 px drawn and 4 px left out from
// `a` towards `b`, antialiased in a solid flat-capped pen of `colour` and
// `width`, only the dashes that reach the plot. The painter's state is left
// as it was.
void paintOverlayDashedLine(
    QPainter& painter, const ChartGeometry& geometry, QPointF a, QPointF b, const QColor& colour, double width);
// The same through a writer kept as for `overlay`.
void paintOverlayDashedLine(QPainter& painter, const ChartGeometry& geometry, QPointF a, QPointF b,
    const QColor& colour, double width, ChartPixelFill& pixels);

// The icon pass: every "icon" record in list order through `overlay`, except
// the "…triangle" glyph of a signal whose record carries an accelerator
// caption (that signal shows its marker and card instead).
void paintChartIcons(QPainter& painter, const ChartGeometry& geometry, const models::JsonList& overlays, bool dark);
// The same over records held elsewhere, in list order.
void paintChartIcons(QPainter& painter, const ChartGeometry& geometry, std::span<const Json* const> overlays, bool dark);

// The marker of an accelerated signal at its first point, pointing at it
// from below for a bullish signal and from above for a bearish one (flipped
// on an inverted price axis). Nothing for records without a caption or whose
// point lies within 4 px of the plot's edge or outside it.
void paintChartAcceleratorMarker(QPainter& painter, const ChartGeometry& geometry, const Json& record, bool dark);

// Whether the geometry draws higher prices lower down at `price`.
bool chartPriceAxisInverted(const ChartGeometry& geometry, double price);

} // namespace velk::ui::chart_terminal
