#pragma once

// The realised profit-and-loss curve of a list of closed trades: the running
// total of each trade's profit, commission and swap, which the member
// inspects trade by trade by holding the pointer down on the chart. Deposits
// and withdrawals are no part of it.

#include "workspace/core/models/trades.h"
#include "workspace/ui/components/support/component_support.h"

#include <QColor>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

class QLabel;
class QPainter;

namespace velk::ui {

// Where the curve's values and points lie in a chart of a given size, and
// the three grid values with their labels.
struct PerformanceCurveScale {
    static constexpr qreal labelMargin = 54;

    QRectF plot;  // left 2, top 8, right W − 54, bottom H − 8
    double lo = 0; // the padded range
    double hi = 0;
    int count = 0; // points

    // None below two points or at a width of 54 or less: nothing is painted.
    static std::optional<PerformanceCurveScale> of(const QList<double>& points, QSizeF size);

    qreal y(double value) const;
    qreal x(qsizetype index) const;
    // hi, the middle and lo, top to bottom.
    std::array<double, 3> gridValues() const;
    QStringList gridLabels() const;
    // The top of a label of `height` centred on `value`'s line, kept inside
    // 0 … chartHeight.
    qreal labelTop(double value, qreal height, qreal chartHeight) const;
};

// The point under a pointer at `x` in a chart `width` wide over `count`
// points (halves away from zero, clamped to the points).
int performanceCurveIndexAt(qreal x, qreal width, int count);

class PerformanceCurvePainter {
public:
    PerformanceCurvePainter() = default;
    PerformanceCurvePainter(QList<double> points, QColor line, QColor grid, QColor text, QString fontFamily,
                            std::optional<int> selected);

    const QList<double>& points() const { return _points; }
    const QColor& lineColour() const { return _line; }
    std::optional<int> selected() const { return _selected; }

    void paint(QPainter& painter, QSizeF size) const;
    // Another list of points (not merely equal values), another colour or
    // another selection.
    bool shouldRepaint(const PerformanceCurvePainter& old) const;

private:
    QList<double> _points;
    QColor _line, _grid, _text;
    QString _fontFamily;
    std::optional<int> _selected;
};

// The chart area: paints its painter and turns presses and drags into
// inspection of a point.
class EquityChartArea final : public QWidget {
    Q_OBJECT
public:
    static constexpr int chartHeight = 200;

    explicit EquityChartArea(QWidget* parent = nullptr);

    const PerformanceCurvePainter& curvePainter() const { return _painter; }
    void setCurvePainter(PerformanceCurvePainter painter);

Q_SIGNALS:
    void inspected(qreal x);
    void released();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    PerformanceCurvePainter _painter;
    bool _pressed = false;
};

class EquityChart final : public ThemedWidget {
    Q_OBJECT
public:
    static inline const QString emptySentence = QStringLiteral("Completed trade results will appear here.");

    EquityChart(QList<models::Trade> trades, QString currency, QString label, QWidget* parent = nullptr);

    // New inputs; the selection stays, clamped to the new points.
    void setInputs(QList<models::Trade> trades, QString currency, QString label);

    // The value as money in `currency`, a magnitude below 0.005 as zero.
    static QString cash(double value, const QString& currency);
    // The broker day as "d MMM" when it reads as a date, else unchanged.
    static QString dateOf(const models::Trade& trade);

    // Selects the point under `x` of the chart area.
    void inspect(qreal x);
    void clearSelection();
    // The clamped selection; none while nothing is inspected.
    std::optional<int> selected() const;
    const std::optional<QList<double>>& curve() const { return _curve; }

    QLabel* headline() const { return _headline; }
    QLabel* caption() const { return _caption; }
    EquityChartArea* area() const { return _area; }
    QLabel* emptyLabel() const { return _empty; }

protected:
    void applyTheme() override;

private:
    void build();
    void refresh();

    QList<models::Trade> _trades; // in time order
    QString _currency;
    QString _label;
    std::optional<QList<double>> _curve;
    std::optional<int> _selected;

    QLabel* _empty = nullptr;
    QLabel* _headline = nullptr;
    QLabel* _caption = nullptr;
    EquityChartArea* _area = nullptr;
    QLabel* _first = nullptr;
    QLabel* _count = nullptr;
    QLabel* _last = nullptr;
};

} // namespace velk::ui
