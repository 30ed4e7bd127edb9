/*
 * Draws the running result of closed trades as a curve and lets the user drag across it to read
 * single points. EquityChart sorts the trades, derives the curve and builds the labels; refresh()
 * then fills in the texts and hands the chart area a new painter. The area reports presses and
 * drags as x positions, which become a curve index, and letting go clears the selection. Point 0
 * is the starting point and point i the result of trade i - 1, so trades and curve have to be
 * replaced together.
 */
#include "workspace/ui/native_pages/performance_curve.h"

#include "workspace/ui/components/market/formats.h"
#include "workspace/ui/components/support/role_label.h"
#include "workspace/ui/theme/theme.h"

#include <QDate>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <vector>

namespace velk::ui {

namespace {

// The points to draw: all of them while they are fewer than the plot's pixel
// columns allow, else per column its lowest and highest point in their own
// order (and the curve's first and last point), so no peak or trough is lost.
QPolygonF performanceCurveLine(const QList<double>& points, const PerformanceCurveScale& scale)
{
    const qsizetype n = points.size();
    QPolygonF line;
    // One more than the width in pixels, since the last point lies on the right edge itself. A
    // plot 300 px wide has 301 columns, so up to 602 points are drawn without thinning.
    const int columns = int(std::ceil(scale.plot.width())) + 1;
    if (n <= 2 * qsizetype(columns)) {
        line.reserve(n);
        for (qsizetype i = 0; i < n; ++i)
            line << QPointF(scale.x(i), scale.y(points[i]));
        return line;
    }
    line.reserve(2 * columns + 2);
    // Indices into points for the column being read: where it starts and where its lowest and
    // highest values are.
    qsizetype first = 0;
    qsizetype low = 0;
    qsizetype high = 0;
    int column = 0;
    const auto flush = [&](qsizetype last) {
        // The curve's own ends stay exact; inside, a column is its lowest
        // and highest point in their order.
        qsizetype order[4] = {first == 0 ? first : low, std::min(low, high), std::max(low, high),
                              last == n - 1 ? last : high};
        // An index equal to the one before it is skipped, so a column that holds a single point
        // adds it once.
        qsizetype previous = -1;
        for (qsizetype index : order) {
            if (index != previous)
                line << QPointF(scale.x(index), scale.y(points[index]));
            previous = index;
        }
    };
    // Pixels per point. n is above twice the column count here, so the divisor cannot be zero and
    // neighbouring points often share a column.
    const double step = (scale.plot.width()) / double(n - 1);
    for (qsizetype i = 0; i < n; ++i) {
        // The pixel column counted from the plot's left edge. With 1201 points on 300 px the step
        // is 0.25, so points 0 to 3 fall in column 0 and points 4 to 7 in column 1.
        const int at = int(double(i) * step);
        if (i == 0) {
            column = at;
        } else if (at != column) {
            // The finished column ends at the point before this one. The current point then starts
            // the next column as its first, lowest and highest, so the comparisons below can be
            // skipped for it.
            flush(i - 1);
            column = at;
            first = low = high = i;
            continue;
        }
        if (points[i] < points[low])
            low = i;
        if (points[i] > points[high])
            high = i;
    }
    // The loop flushes on a change of column, which the last column never sees. Passing n - 1 also
    // makes the line end exactly on the curve's last point.
    flush(n - 1);
    return line;
}

} // namespace

std::optional<PerformanceCurveScale> PerformanceCurveScale::of(const QList<double>& points, QSizeF size)
{
    // x() divides by count - 1, so at least two points are needed; a width within the label margin
    // leaves no room for the plot.
    if (points.size() < 2 || size.width() <= labelMargin)
        return std::nullopt;
    PerformanceCurveScale scale;
    scale.plot = QRectF(QPointF(2, 8), QPointF(size.width() - labelMargin, size.height() - 8));
    const auto [low, high] = std::minmax_element(points.cbegin(), points.cend());
    // A tenth of the range, but at least 0.5. Values from 100 to 300 give a scale from 80 to 320;
    // a flat curve at 0 gives -0.5 to 0.5, which keeps y() from dividing by zero.
    const double pad = std::max((*high - *low) * 0.1, 0.5);
    scale.lo = *low - pad;
    scale.hi = *high + pad;
    scale.count = int(points.size());
    return scale;
}

qreal PerformanceCurveScale::y(double value) const
{
    // Counted up from the bottom because widget coordinates grow downwards: lo lies on the bottom
    // edge and hi on the top edge.
    return plot.bottom() - (value - lo) / (hi - lo) * plot.height();
}

qreal PerformanceCurveScale::x(qsizetype index) const
{
    // Index 0 falls on the left edge and count - 1 on the right edge. A scale made by of() has a
    // count of at least 2.
    return plot.left() + double(index) / double(count - 1) * (plot.right() - plot.left());
}

std::array<double, 3> PerformanceCurveScale::gridValues() const
{
    // From top to bottom. gridLabels() keeps this order, and paint() relies on it when it pairs
    // values and labels by index.
    return {hi, (hi + lo) / 2, lo};
}

QStringList PerformanceCurveScale::gridLabels() const
{
    QStringList labels;
    for (double value : gridValues())
        labels << compactNumber(value);
    return labels;
}

qreal PerformanceCurveScale::labelTop(double value, qreal height, qreal chartHeight) const
{
    // Centres the label on its line, then pushes it inside the chart at the top and bottom. The
    // inner max keeps the upper bound from falling below 0, which std::clamp does not allow.
    return std::clamp(y(value) - height / 2, qreal(0), std::max(qreal(0), chartHeight - height));
}

int performanceCurveIndexAt(qreal x, qreal width, int count)
{
    // For an empty curve the result 0 is not a valid index, so a caller has to know that there are
    // points before using it.
    if (count <= 0)
        return 0;
    // At least 1, so a chart no wider than its label margin causes no division by zero.
    const qreal span = std::max(width - PerformanceCurveScale::labelMargin, qreal(1));
    // With a span of 300 and 31 points, x = 152 gives 150 / 300 * 30 = 15. A drag beyond either
    // side gives an index outside the range, which the clamp below brings back to the nearest end.
    const double index = std::round((x - 2) / span * double(count - 1));
    return int(std::clamp(index, 0.0, double(count - 1)));
}

PerformanceCurvePainter::PerformanceCurvePainter(QList<double> points, QColor line, QColor grid, QColor text,
                                                 QString fontFamily, std::optional<int> selected)
    : _points(std::move(points)), _line(line), _grid(grid), _text(text), _fontFamily(std::move(fontFamily)),
      _selected(selected)
{
}

bool PerformanceCurvePainter::shouldRepaint(const PerformanceCurvePainter& old) const
{
    // Compares the buffers and not the values. Copies of one QList share their buffer, so while
    // the user drags the list counts as the same without a walk through it. The old painter still
    // holds its list, so that address cannot have been reused. An equal list in another buffer
    // merely costs a repaint.
    const bool sameList = _points.size() == old._points.size() && _points.constData() == old._points.constData();
    return !sameList || _line != old._line || _grid != old._grid || _text != old._text
        || _selected != old._selected;
}

void PerformanceCurvePainter::paint(QPainter& painter, QSizeF size) const
{
    // Past this check there are at least two points, which the indexing and the first() and last()
    // calls below depend on.
    const std::optional<PerformanceCurveScale> found = PerformanceCurveScale::of(_points, size);
    if (!found)
        return;
    const PerformanceCurveScale& scale = *found;
    const QRectF plot = scale.plot;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    QFont font(_fontFamily);
    font.setPixelSize(10);
    painter.setFont(font);
    const qreal labelHeight = QFontMetricsF(font).height();
    const QStringList labels = scale.gridLabels();
    const std::array<double, 3> values = scale.gridValues();
    for (int i = 0; i < 3; ++i) {
        const qreal y = scale.y(values[std::size_t(i)]);
        painter.setPen(QPen(withAlpha(_grid, 0.7), 1));
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        painter.setPen(_text);
        const QRectF box(plot.right() + 6, scale.labelTop(values[std::size_t(i)], labelHeight, size.height()),
                         PerformanceCurveScale::labelMargin - 6, labelHeight);
        painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, labels[i]);
    }
    // Drawn only if zero is within the padded range: a curve from 100 to 300 has a scale from 80
    // to 320 and gets no zero line.
    if (scale.lo <= 0 && 0 <= scale.hi) {
        QPen zero(withAlpha(_text, 0.45), 1, Qt::DashLine);
        painter.setPen(zero);
        const qreal y = scale.y(0);
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    }

    // Set after the grid labels are drawn, as they lie outside the plot and would be cut away. The
    // 6 px of slack leave room for the stroke and the inner dot at the edges.
    painter.setClipRect(plot.adjusted(-6, -6, 6, 6));
    const QPolygonF line = performanceCurveLine(_points, scale);
    // The fill's top edge: the highest point of each pixel column, since the
    // line covers everything between a column's lowest and highest point.
    QPolygonF area;
    area.reserve(line.size() + 2);
    for (const QPointF& point : line) {
        // Points in the same whole pixel are merged into one that keeps the smaller y, which is
        // the higher one on screen.
        if (!area.isEmpty() && int(area.last().x()) == int(point.x())) {
            area.last().setY(std::min(area.last().y(), point.y()));
            continue;
        }
        area << point;
    }
    // Closes the shape along the bottom edge, from below the last point back to below the first.
    area << QPointF(line.last().x(), plot.bottom()) << QPointF(line.first().x(), plot.bottom());
    QLinearGradient fill(0, plot.top(), 0, plot.bottom());
    fill.setColorAt(0, withAlpha(_line, 0.22));
    fill.setColorAt(1, withAlpha(_line, 0.02));
    // Without a pen the sides and the bottom of the filled shape get no outline; the curve itself
    // is stroked separately below.
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPolygon(area);

    painter.setBrush(Qt::NoBrush);
    QPen stroke(_line, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    // A curve thinned to pixel columns has its joins closer together than
    // the pen is wide, where round joins cannot be seen but cost a curve
    // each: such a curve is stroked with bevelled joins.
    if (line.size() < _points.size()) {
        stroke.setJoinStyle(Qt::BevelJoin);
        stroke.setCapStyle(Qt::FlatCap);
    }
    painter.setPen(stroke);
    painter.drawPolyline(line);

    // Without a selection the last point carries the dot. The clamp covers a selected index that
    // lies beyond the present points.
    const int marked = _selected ? std::clamp(*_selected, 0, int(_points.size()) - 1) : int(_points.size()) - 1;
    const QPointF dot(scale.x(marked), scale.y(_points[marked]));
    if (_selected) {
        painter.setPen(QPen(withAlpha(_text, 0.45), 1));
        painter.drawLine(QPointF(dot.x(), plot.top()), QPointF(dot.x(), plot.bottom()));
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(_line, 0.2));
    painter.drawEllipse(dot, 8, 8);
    painter.setBrush(_line);
    painter.drawEllipse(dot, 4, 4);
    // Gives back the clip, pen, brush and font as they were at save(), so the caller's painter is
    // unchanged.
    painter.restore();
}

EquityChartArea::EquityChartArea(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("equity-chart-area"));
    setFixedHeight(chartHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::CrossCursor);
}

void EquityChartArea::setCurvePainter(PerformanceCurvePainter painter)
{
    // Compared before the move, which would leave the new painter without its points.
    const bool repaint = painter.shouldRepaint(_painter);
    _painter = std::move(painter);
    if (repaint)
        update();
}

void EquityChartArea::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    _painter.paint(painter, size());
}

void EquityChartArea::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // A plain press already reports its position, so a click without a drag selects a point too.
    _pressed = true;
    Q_EMIT inspected(event->position().x());
}

void EquityChartArea::mouseMoveEvent(QMouseEvent* event)
{
    // The flag ties the move to a press that began on this widget, and the button test stops it
    // once the button is up.
    if (_pressed && (event->buttons() & Qt::LeftButton))
        Q_EMIT inspected(event->position().x());
}

void EquityChartArea::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !_pressed)
        return QWidget::mouseReleaseEvent(event);
    // Cleared before the signal. event() tests the same flag, so each press ends in one released()
    // whether it is let go or cancelled, and a release that comes after a cancel goes to the base
    // class.
    _pressed = false;
    Q_EMIT released();
}

bool EquityChartArea::event(QEvent* event)
{
    // A press that the window loses (another window grabs the pointer, the
    // chart is hidden) is cancelled like a release.
    const QEvent::Type type = event->type();
    if (_pressed && (type == QEvent::UngrabMouse || type == QEvent::Hide || type == QEvent::TouchCancel)) {
        _pressed = false;
        Q_EMIT released();
    }
    return QWidget::event(event);
}

EquityChart::EquityChart(QList<models::Trade> trades, QString currency, QString label, QWidget* parent)
    : ThemedWidget(parent)
{
    setObjectName(QStringLiteral("equity-chart"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // Comes last because build() fills the layout created above.
    setInputs(std::move(trades), std::move(currency), std::move(label));
}

void EquityChart::setInputs(QList<models::Trade> trades, QString currency, QString label)
{
    // Sorted first, since the curve is computed from this order and refresh() looks up trades by
    // curve index. A standing selection is not reset; selected() fits it to the new length.
    _trades = models::chronologicalTrades(std::move(trades));
    _currency = std::move(currency);
    _label = std::move(label);
    _curve = models::realizedCurve(_trades);
    build();
}

QString EquityChart::cash(double value, const QString& currency)
{
    // Amounts that would round to zero are made exactly 0, so -0.004 cannot show up as a negative
    // zero.
    return money(std::abs(value) < 0.005 ? 0.0 : value, currency);
}

QString EquityChart::dateOf(const models::Trade& trade)
{
    // A day that does not parse is shown as it came, so the label is not blank.
    const QDate date = QDate::fromString(trade.day, QStringLiteral("yyyy-MM-dd"));
    return date.isValid() ? QLocale().toString(date, QStringLiteral("d MMM")) : trade.day;
}

std::optional<int> EquityChart::selected() const
{
    if (!_selected || !_curve || _curve->isEmpty())
        return std::nullopt;
    return std::clamp(*_selected, 0, int(_curve->size()) - 1);
}

void EquityChart::inspect(qreal x)
{
    if (!_curve || !_area)
        return;
    const int index = performanceCurveIndexAt(x, _area->width(), int(_curve->size()));
    // The pointer can move several pixels within one point; the texts and the chart are then left
    // alone.
    if (selected() == index)
        return;
    _selected = index;
    refresh();
}

void EquityChart::clearSelection()
{
    if (!_selected)
        return;
    _selected.reset();
    refresh();
}

void EquityChart::build()
{
    QLayout* column = layout();
    // Deleting the item frees only the layout's entry, so the widget needs its own deletion. It is
    // deferred, which lets a widget finish an event it may still be handling.
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    // The old widgets linger until their deferred deletion, so the pointers are cleared at once. A
    // null _area also tells refresh() and inspect() that no chart is shown.
    _empty = _headline = _caption = _first = _count = _last = nullptr;
    _area = nullptr;
    if (!_curve || _trades.isEmpty()) {
        _empty = roleLabel(emptySentence, TextRole::bodyMedium, QStringLiteral("equity-chart-empty"), this);
        column->addWidget(_empty);
        return;
    }
    // Headline and caption start out blank; the refresh() at the end of this method writes them.
    _headline = roleLabel(QString(), TextRole::headlineSmall, QStringLiteral("equity-chart-headline"), this);
    _caption = roleLabel(QString(), TextRole::bodySmall, QStringLiteral("equity-chart-caption"), this);
    _area = new EquityChartArea(this);
    connect(_area, &EquityChartArea::inspected, this, &EquityChart::inspect);
    connect(_area, &EquityChartArea::released, this, &EquityChart::clearSelection);
    auto* dates = new QWidget(this);
    auto* row = new QHBoxLayout(dates);
    row->setContentsMargins(0, 0, 0, 0);
    // The first and last entries are the earliest and latest trades because setInputs() sorted the
    // list.
    _first = roleLabel(dateOf(_trades.first()), TextRole::labelSmall, QStringLiteral("equity-chart-first"), dates);
    _count = roleLabel(QString::number(_trades.size()) + QStringLiteral(" closed trades"), TextRole::labelSmall,
                       QStringLiteral("equity-chart-count"), dates);
    _count->setAlignment(Qt::AlignCenter);
    _last = roleLabel(dateOf(_trades.last()), TextRole::labelSmall, QStringLiteral("equity-chart-last"), dates);
    _last->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(_first, 1);
    row->addWidget(_count, 1);
    row->addWidget(_last, 1);
    column->addWidget(_headline);
    column->addWidget(_caption);
    column->addWidget(_area);
    column->addWidget(dates);
    column->addWidget(roleLabel(QStringLiteral("Trading only · fees included · drag to inspect"),
                                TextRole::labelSmall, QStringLiteral("equity-chart-note"), this));
    refresh();
}

void EquityChart::applyTheme()
{
    // The colours are copied into labels and painter rather than looked up while painting, so a
    // change of theme has to write them again.
    refresh();
}

void EquityChart::refresh()
{
    if (!_area || !_curve)
        return;
    const QList<double>& points = *_curve;
    const std::optional<int> chosen = selected();
    const double shown = points[chosen.value_or(int(points.size()) - 1)];
    _headline->setText(cash(shown, _currency));
    setTextColour(_headline, velkTone(this, shown >= 0 ? accent::green : accent::red));
    if (!chosen) {
        _caption->setText(QStringLiteral("Cumulative net P&L · ") + _label);
    } else if (*chosen == 0) {
        _caption->setText(QStringLiteral("Period starting point"));
    } else {
        // The starting point was handled above, so the index is at least 1 and its trade is one
        // place earlier in the list.
        const models::Trade& trade = _trades[*chosen - 1];
        // Takes the five characters from position 11, which is the hour and minute after a
        // ten-character day and a separator. A shorter text has no such part and leaves the time
        // blank.
        const QString time = trade.closedAt.size() >= 16 ? trade.closedAt.mid(11, 5) : QString();
        _caption->setText(dateOf(trade) + QStringLiteral(" · ") + time + QStringLiteral(" · #") + trade.ticket);
    }
    // Assistive technology reads the caption out while a point is inspected.
    _caption->setAccessibleDescription(chosen ? QStringLiteral("live") : QString());
    const double last = points.last();
    _area->setAccessibleName(QStringLiteral("Realized P&L ") + cash(last, _currency) + QStringLiteral(" from ")
                             + QString::number(_trades.size())
                             + QStringLiteral(" closed trades. Drag to inspect individual results."));
    const VelkTheme& theme = themeOf(this);
    // A theme that leaves these colours unset falls back to the surface's ink, so the grid and
    // labels do not get an invalid colour.
    const QColor grid = theme.scheme.outlineVariant.isValid() ? theme.scheme.outlineVariant : theme.scheme.onSurface;
    const QColor text = theme.scheme.onSurfaceVariant.isValid() ? theme.scheme.onSurfaceVariant : theme.scheme.onSurface;
    // The curve's colour follows the last point and not the inspected one, so it stays the same
    // during a drag while the headline changes with the chosen point.
    _area->setCurvePainter(PerformanceCurvePainter(points, velkTone(this, last >= 0 ? accent::blue : accent::red),
                                                   grid, text, theme.text.bodySmall.font.family(), chosen));
}

} // namespace velk::ui

#include "moc_performance_curve.cpp"
