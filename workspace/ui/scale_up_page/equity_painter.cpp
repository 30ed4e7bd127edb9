/*
 * Draws the equity chart: a money axis with four grid lines, a dashed target line and up to three
 * balance paths on one common scale. paint() first finds the range of the paths it is going to
 * draw, then places the target and the paths through yOf and xOf, so they agree with the axis
 * texts. It only reads the model and gives the painter back as it found it. EquityChart is a thin
 * widget that passes its own size to the painter.
 */
#include "workspace/ui/scale_up_page/equity_painter.h"

#include "workspace/ui/scale_up_page/scale_up_formats.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace velk::ui::scale_up {

namespace {

// `index` picks the list in EquityModel::series: 0 recorded, 1 all wins, 2 all losses.
struct DrawnPath {
    int index;
    QRgb colour;
    qreal width;
};

} // namespace

void EquityPainter::paint(QPainter& painter, QSizeF size) const
{
    if (!_model.series || _model.series->isEmpty())
        return;
    const QList<QList<double>>& all = *_model.series;
    const qreal right = size.width() - rightInset;
    const qreal bottom = size.height() - bottomInset;
    const qreal plotWidth = right - left;
    const qreal plotHeight = bottom - top;
    if (plotWidth <= 0 || plotHeight <= 0)
        return;

    QList<int> drawn{0};
    if (_model.compare)
        drawn = {0, 1, 2};
    // Starting from the target keeps its line inside the plot even when no balance comes near it.
    double minimum = _model.target;
    double maximum = _model.target;
    for (int index : drawn)
        if (index < all.size())
            for (double value : all[index]) {
                minimum = std::min(minimum, value);
                maximum = std::max(maximum, value);
            }
    // At least 1, so that a flat path lying on the target does not divide by zero. With a plot 140
    // high and a range of 10000 to 11000, the value 10500 lands at 500 * 140 / 1000 + 10 = 80.
    const double span = std::max(maximum - minimum, 1.0);
    auto yOf = [&](double value) { return qreal((maximum - value) * plotHeight / span + top); };
    // A single point sits at the left edge, as n - 1 would be zero.
    auto xOf = [&](int j, qsizetype n) { return n > 1 ? left + j * plotWidth / qreal(n - 1) : left; };

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = painter.font();
    font.setPixelSize(10);
    painter.setFont(font);
    QColor grid = _model.muted;
    grid.setAlphaF(0.22f);
    const QFontMetricsF metrics(font);
    for (int k = 0; k <= 3; ++k) {
        const qreal y = top + plotHeight * k / 3;
        painter.setPen(QPen(grid, 1));
        painter.drawLine(QPointF(left, y), QPointF(right, y));
        painter.setPen(_model.muted);
        painter.drawText(QPointF(0, y - 6 + metrics.ascent()), scaleUpAxisMoney(maximum - k * span / 3));
    }
    const qsizetype recordedPoints = all[0].size();
    painter.setPen(_model.muted);
    const qreal labelBaseline = bottom + 8 + metrics.ascent();
    painter.drawText(QPointF(left, labelBaseline), QStringLiteral("Open"));
    // The first point is the opening balance, so six points end at "Trade 5".
    painter.drawText(QPointF(right - 48, labelBaseline), QStringLiteral("Trade ") + QString::number(recordedPoints - 1));

    const qreal targetY = yOf(_model.target);
    painter.setPen(QPen(QColor::fromRgba(targetColour), 1));
    for (qreal x = left; x < right; x += 9)
        painter.drawLine(QPointF(x, targetY), QPointF(std::min(x + 5, right), targetY));

    // The recorded path comes last, so that it lies over the comparison paths.
    const DrawnPath paths[] = {{1, winsColour, 1.5}, {2, lossesColour, 1.5}, {0, recordedColour, 3}};
    for (const DrawnPath& path : paths) {
        if (!drawn.contains(path.index) || path.index >= all.size() || all[path.index].isEmpty())
            continue;
        const QList<double>& values = all[path.index];
        QPainterPath line;
        line.moveTo(xOf(0, values.size()), yOf(values[0]));
        for (int j = 1; j < values.size(); ++j)
            line.lineTo(xOf(j, values.size()), yOf(values[j]));
        QPen pen(QColor::fromRgba(path.colour), path.width);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(line);
        if (path.index == 0) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor::fromRgba(path.colour));
            for (int j = 0; j < values.size(); ++j)
                painter.drawEllipse(QPointF(xOf(j, values.size()), yOf(values[j])), 3, 3);
        }
    }
    painter.restore();
}

bool EquityPainter::shouldRepaint(const EquityPainter& previous) const
{
    // Compares the series by pointer: a new list with equal values counts as a change.
    return _model.series != previous._model.series || _model.compare != previous._model.compare
        || _model.target != previous._model.target || _model.muted != previous._model.muted;
}

EquityChart::EquityChart(EquityModel model, QWidget* parent) : QWidget(parent), _painter(std::move(model))
{
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void EquityChart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    _painter.paint(painter, size());
}

} // namespace velk::ui::scale_up

#include "moc_equity_painter.cpp"
