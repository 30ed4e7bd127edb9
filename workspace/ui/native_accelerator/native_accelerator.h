#pragma once

// Acceleration markers of the order-flow indicator: its bullish and bearish
// acceleration signals arrive among a chart's overlay labels as arrow labels
// whose text carries the signal, a delta and optional ratios. This turns such
// a label into a compact caption, gives the colours of its card and paints the
// card and the small triangle that ties it to its candle. Where the card goes
// and what it says around the caption are the chart's.

#include "workspace/core/models/json.h"

#include <QColor>
#include <QString>
#include <optional>
#include <string_view>

class QPainter;
class QPointF;
class QRectF;
class QTextLayout;

namespace velk::ui {

struct NativeAcceleratorCaption {
    bool bullish = false;
    QString sign; // "+" or "-"
    QString text; // "Δ <delta>", then "R <ratio>×" and "Δr <ratio>×" when given

    bool operator==(const NativeAcceleratorCaption&) const = default;

    // The caption of an overlay label, or none for anything that is not an
    // acceleration label in every rule: a `key` starting "tolvernBullZel:" or
    // "tolvernBearZel:", a `type` of "arrow_up" (bullish) or "arrow_down", a
    // `text` of two or three lines: "BuZel" (bullish) or "BeZel" and a sign;
    // "D:" or "Δ" and blanks, then a delta with an optional sign, fraction and
    // K or M; optionally "R:<ratio>x" with " D:<ratio>x". Nothing is trimmed
    // or repaired. Never throws, whatever the JSON holds; ordinary labels cost
    // one prefix test.
    static std::optional<NativeAcceleratorCaption> read(const Json& label);
    // The same with the label's `key` text read beforehand: a host that
    // keeps its keys read asks the map nothing for an ordinary label.
    static std::optional<NativeAcceleratorCaption> read(const Json& label, std::string_view key);
};

// The colours of a card: ink (the title line and the sign), muted (the
// details), fill, border (outline and connector), accent (the marker and,
// at alpha 0.14, the sign's badge).
struct NativeAcceleratorPalette {
    NativeAcceleratorPalette(bool bullish, bool dark);

    QColor ink, muted, fill, border, accent;
};

// Paints one card: its rounded shape (radius 6) over a soft shadow, filled and
// outlined; a connector from the marker's far end (anchor y + 9 × direction)
// to the card's top edge (direction +1) or bottom edge (−1) at the anchor's
// x; the laid-out text with its top-left corner 9 right of and 6 below the
// card's; and the sign in a small badge at the card's upper right. A
// direction below 0 counts as −1, any other as +1.
void paintAcceleratorCard(QPainter& painter, const QRectF& card, const QPointF& anchor, int direction,
                          const NativeAcceleratorPalette& palette, const QTextLayout& text, const QString& sign);

// Paints the marker: a triangle in the accent colour, 8 wide and 6 high, its
// tip 3 from the anchor and its base 9 from it, below the anchor for
// direction +1 (pointing up at it), above for −1.
void paintAcceleratorMarker(QPainter& painter, const QPointF& anchor, int direction,
                            const NativeAcceleratorPalette& palette);

} // namespace velk::ui
