#pragma once

// The research page's overview section: the headline metrics, the equity
// curve beside the performance details, the long and short results and the
// month-by-month results.

#include "workspace/core/models/json.h"
#include "workspace/core/research/research_record.h"

#include <QColor>
#include <QWidget>

#include <memory>
#include <vector>

class QPainter;

namespace velk::ui {

// Paints the equity curve: four grid lines always, and with two or more
// points the gradient-filled line, scaled between the list's first and last
// times (the list is not sorted) and its lowest and highest values, 10 px
// inside the top and bottom.
class ResearchEquityPainter {
public:
    using Points = std::shared_ptr<const std::vector<workspace::ResearchEquityPoint>>;

    ResearchEquityPainter() = default;
    ResearchEquityPainter(Points points, QColor grid) : _points(std::move(points)), _grid(grid) {}

    const Points& points() const { return _points; }
    QColor grid() const { return _grid; }
    void paint(QPainter& painter, const QSizeF& size) const;
    // Only another points list or another grid colour paints differently.
    bool shouldRepaint(const ResearchEquityPainter& old) const
    {
        return _points != old._points || _grid != old._grid;
    }
    // Where each point sits on a canvas of `size`, in list order (none with
    // fewer than two points).
    std::vector<QPointF> positions(const QSizeF& size) const;

private:
    Points _points;
    QColor _grid;
};

// The curve's view: paints its painter at its full size.
class ResearchEquityCurve final : public QWidget {
    Q_OBJECT
public:
    static constexpr int curveHeight = 270;

    explicit ResearchEquityCurve(ResearchEquityPainter::Points points, QWidget* parent = nullptr);

    const ResearchEquityPainter& painter() const { return _painter; }
    // Repaints only when the new painter would paint differently.
    void setPainter(ResearchEquityPainter painter);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QColor gridColour() const;
    ResearchEquityPainter _painter;
};

// The overview of a result (its report and months).
class ResearchOverview final : public QWidget {
    Q_OBJECT
public:
    explicit ResearchOverview(const Json& result, QWidget* parent = nullptr);
};

} // namespace velk::ui
