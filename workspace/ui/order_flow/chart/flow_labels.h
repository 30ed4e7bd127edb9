#pragma once

// The laid-out labels of every order-flow painter: a cache a thread of the
// 4,000 most recently used, keyed by text, size, colour and weight, so a
// frame lays out only the texts it has not drawn lately. Each thread reads
// and fills its own (the UI thread's, or the pool thread's a frame is painted
// on), since a label ends with the thread that laid it out; holds(), count()
// and reset() speak of the calling thread's.

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPointF>
#include <QSizeF>
#include <QStaticText>
#include <QString>

#include <cstddef>
#include <memory>
#include <optional>


namespace velk::order_flow {

class FlowLabels {
public:
    static constexpr std::size_t capacity = 4000;
    // Every label is set in this family, one line, line height 1.0.
    static inline const QString family = QStringLiteral("DejaVu Sans Mono");

    struct Label {
        QStaticText text;
        // A static text draws in the painter's font: the one it was laid out in.
        QFont font;
        QSizeF size; // width as laid out, height the font size
    };
    using LabelPtr = std::shared_ptr<const Label>;

    // "47.0|9.0|4286611584|600": text, size as a real, ARGB in decimal, weight.
    static QString keyOf(const QString& text, QColor colour, double size, int weight);
    // The cached label, laid out on a miss; a hit becomes the newest.
    static LabelPtr get(const QString& text, QColor colour, double size, int weight = 400);
    static bool holds(const QString& key);
    static std::size_t count();
    static void reset();
};

// Draws a cached label with its top-left corner at `at` (its top-right with
// `right`). Nothing when `maxWidth` is given and the label is wider. Returns
// the label's width, or none when nothing was drawn.
std::optional<double> flowText(QPainter& painter, const QString& text, QPointF at, QColor colour, double size,
                               std::optional<double> maxWidth = std::nullopt, bool right = false, int weight = 400);
// Draws a label had from the cache with its top-left corner at `at`, in the
// colour it was had in: for a caller that measured it first.
void flowDrawLabel(QPainter& painter, const FlowLabels::Label& label, QPointF at, QColor colour);
// Runs one paint with the painter's state kept around it; nothing it throws
// leaves it (the frame then shows what was drawn before the failure).
template <typename Paint>
void flowGuardedPaint(QPainter& painter, Paint&& paint)
{
    painter.save();
    try {
        paint();
    } catch (...) {
    }
    painter.restore();
}

// A dashed straight line of hand-made pieces: every dash starts a whole
// period after the last, whatever the pen's width.
void flowDashed(QPainter& painter, QPointF from, QPointF to, double dash, double gap);

} // namespace velk::order_flow
