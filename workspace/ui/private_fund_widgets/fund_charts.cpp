/*
 * Draws a row of signed bars around a baseline and a dark rounded panel with a faint white grid
 * that carries other content. In both cases the widget hands its painter object a QPainter and its
 * own size, and the shapes are worked out afresh from that size on each paint. The bar model is
 * replaced as a whole, and a comparison with the previous one decides whether a repaint is
 * scheduled.
 */
#include "workspace/ui/private_fund_widgets/fund_charts.h"

#include "workspace/ui/private_fund_widgets/fund_format.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace velk::ui {

std::vector<QRectF> BarsPainter::bars(QSizeF size) const
{
    std::vector<QRectF> shapes;
    const std::vector<qint64>* values = _model.values.get();
    if (!values || values->empty())
        return shapes;
    const qreal base = baselineShare * size.height();
    // Magnitudes as doubles: |most negative| has no qint64 form.
    auto magnitude = [](qint64 value) { return std::abs(double(value)); };
    double most = 0;
    for (qint64 value : *values)
        most = qMax(most, magnitude(value));
    const qreal count = qreal(values->size());
    // With 10 values, a width of 100 and a gap of 2, each bar is (100 - 18) / 10 = 8.2 wide. Once
    // the floor of 1 applies, the row can run past the right edge.
    const qreal width = qMax<qreal>(1, (size.width() - gap * (count - 1)) / count);
    for (std::size_t i = 0; i < values->size(); ++i) {
        const qint64 value = (*values)[i];
        const qreal room = value >= 0 ? base : size.height() - base;
        // Both signs share one maximum but fill their own side of the baseline. With the baseline
        // at 60 of 100 and a maximum of 100, 50 rises 0.5 * 58 = 29 and -100 drops 38. An all-zero
        // series takes the least height, which also avoids dividing by zero.
        const qreal height = most == 0 ? least : qMax<qreal>(least, magnitude(value) / most * (room - 2));
        const qreal x = qreal(i) * (gap + width);
        shapes.push_back(value >= 0 ? QRectF(x, base - height, width, height) : QRectF(x, base, width, height));
    }
    return shapes;
}

void BarsPainter::paint(QPainter& painter, QSizeF size) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal base = baselineShare * size.height();
    painter.fillRect(QRectF(0, base - 0.5, size.width(), 1), _model.baseline);
    painter.setPen(Qt::NoPen);
    const std::vector<QRectF> shapes = bars(size);
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        // Shapes and values share their index, and a null series gives no shapes, so the pointer
        // is not dereferenced then. Zero counts as positive.
        painter.setBrush((*_model.values)[i] >= 0 ? _model.positive : _model.negative);
        painter.drawRoundedRect(shapes[i], radius, radius);
    }
    painter.restore();
}

bool BarsPainter::shouldRepaint(const BarsPainter& previous) const
{
    const FundBarsModel& before = previous._model;
    // The series is compared by pointer, not by content, so changed values must arrive in a new
    // vector to be noticed.
    return before.values != _model.values || before.positive != _model.positive
        || before.negative != _model.negative || before.baseline != _model.baseline;
}

FundBars::FundBars(FundBarsModel model, int height, QWidget* parent) : QWidget(parent), _painter(std::move(model))
{
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Sets the accessible name; the model equals the one already held, so no update is requested.
    setModel(_painter.model());
}

void FundBars::setModel(FundBarsModel model)
{
    BarsPainter next(std::move(model));
    // Must come before the move below, while the old model is still held.
    const bool repaint = next.shouldRepaint(_painter);
    _painter = std::move(next);
    const std::size_t count = _painter.model().values ? _painter.model().values->size() : 0;
    setAccessibleName(QStringLiteral("The result of each of the last ") + QString::number(count)
                      + QStringLiteral(" nights"));
    if (repaint)
        update();
}

void FundBars::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    _painter.paint(painter, QSizeF(size()));
}

void HeroGrid::paint(QPainter& painter, QSizeF size) const
{
    painter.save();
    painter.fillRect(QRectF(QPointF(0, 0), size), _fill);
    QColor line = Qt::white;
    line.setAlphaF(lineAlpha);
    painter.setPen(QPen(line, 1));
    // The half-pixel start centres each one-wide line on a pixel, keeping it sharp under
    // antialiasing.
    for (qreal x = 0.5; x < size.width(); x += spacing)
        painter.drawLine(QPointF(x, 0), QPointF(x, size.height()));
    for (qreal y = 0.5; y < size.height(); y += spacing)
        painter.drawLine(QPointF(0, y), QPointF(size.width(), y));
    painter.restore();
}

FundHero::FundHero(QWidget* content, bool ended, QWidget* parent) : QWidget(parent), _ended(ended)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 18);
    column->setSpacing(0);
    QPalette white = palette();
    white.setColor(QPalette::WindowText, Qt::white);
    white.setColor(QPalette::Text, Qt::white);
    // Child widgets inherit these white text roles unless they set their own.
    setPalette(white);
    if (content)
        column->addWidget(content);
}

QColor FundHero::fillFor(bool ended, bool dark)
{
    if (ended)
        return QColor::fromRgba(0xFF2A2F3D);
    return QColor::fromRgba(dark ? 0xFF16275F : 0xFF14296B);
}

QColor FundHero::fill() const
{
    return fillFor(_ended, _dark(this));
}

void FundHero::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), radius, radius);
    // Set before the grid is painted, so that fill and lines are both cut at the rounded corners.
    painter.setClipPath(clip);
    HeroGrid(fill()).paint(painter, QSizeF(size()));
}

} // namespace velk::ui

#include "moc_fund_charts.cpp"
