#pragma once

// The faint square grid, like chart paper, behind the content of the
// workspace's coloured hero cards: white at a very low alpha, so it shows on
// any colour without changing it.

#include <QSizeF>

class QPainter;

namespace velk::ui {

class ChartPaperPainter {
public:
    // The spacing of the grid's lines.
    static constexpr qreal step = 38;

    // The one instance every card uses.
    static const ChartPaperPainter& instance();

    // 1 px lines in white at alpha 0.055 across the whole box: vertical ones
    // at w − 38, w − 76, … while above 0 (anchored at the right edge, so a
    // card that changes width keeps its right-hand column), horizontal ones
    // at 38, 76, … while below h (anchored at the top). None on the edges.
    void paint(QPainter& painter, const QSizeF& size) const;
    // The grid depends on nothing but the size.
    bool shouldRepaint(const ChartPaperPainter&) const { return false; }
};

} // namespace velk::ui
