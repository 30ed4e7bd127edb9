/*
 * Turns one research result into a column of cards: headline figures, the equity curve beside a
 * detail list, the long and short sides, and a tile for each month. Everything is built once in
 * the ResearchOverview constructor, so another result needs a new widget. The curve has two parts:
 * ResearchEquityPainter is a small value that maps points to pixels and draws them, and
 * ResearchEquityCurve is the widget that holds one and swaps it when the theme or parent changes.
 * The point list is shared and const, so a painter with a new grid colour reuses the same list.
 */
#include "workspace/ui/research/research_overview.h"

#include "workspace/core/models/models.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/desktop_sections.h"
#include "workspace/ui/research/research_formats.h"
#include "workspace/ui/studio_layout/studio_card_grid.h"

#include <QEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace velk::ui {

namespace {

const QColor overviewGrey = QColor::fromRgba(0xFF7184A4);

// Stacks label, value and caption in a card. The plain colour goes to the card as its accent,
// while the value text takes a tone of it chosen from the parent's theme at build time.
QWidget* overviewHeadline(const QString& label, const QString& value, const QColor& colour, const QString& caption,
                          QWidget* parent)
{
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    QLabel* name = ResearchFormats::text(label, TextRole::labelSmall, inner, overviewGrey);
    column->addWidget(name);
    // `inner` has no parent yet, so the tone is asked of `parent`, which already sits in the
    // widget tree.
    QLabel* shown = ResearchFormats::text(value, TextRole::headlineSmall, inner, velkTone(parent, colour), QFont::Bold);
    shown->setObjectName(QStringLiteral("research-headline-value"));
    column->addWidget(shown);
    column->addWidget(ResearchFormats::text(caption, TextRole::bodySmall, inner, overviewGrey));
    GlassCardOptions options;
    options.accent = colour;
    options.key = QStringLiteral("research-headline");
    return new GlassCard(inner, options, parent);
}

// Keeps the rows in list order. With a null parent the box has no owner until the caller hands it
// to a card or layout.
QWidget* overviewRows(const QList<std::pair<QString, QString>>& rows, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (const auto& [label, value] : rows)
        column->addWidget(ResearchFormats::detail(label, value, box));
    return box;
}

// Each part keeps its place even when it has no value, so three parts give two separators and the
// figures still match the order named in the row's label.
QString overviewJoined(std::initializer_list<std::optional<QString>> parts)
{
    QStringList texts;
    for (const std::optional<QString>& part : parts)
        texts.append(ResearchFormats::plain(part));
    return texts.join(QStringLiteral(" / "));
}

// `bull` picks the icon, the accent and the key together, but the title comes separately, so a
// caller must keep the two in step.
QWidget* overviewSide(const QString& title, const workspace::ResearchSide& side, bool bull, QWidget* parent)
{
    QWidget* rows = overviewRows({{QStringLiteral("Closed trades"), ResearchFormats::plain(side.count)},
                                  {QStringLiteral("Win rate"), ResearchFormats::percent(side.winRate)},
                                  {QStringLiteral("Net result"), ResearchFormats::money(side.net)}},
                                 nullptr);
    QWidget* card = ResearchFormats::card(title, QString(), bull ? research_icon::longSide : research_icon::shortSide,
                                          bull ? accent::green : accent::red, rows,
                                          bull ? QStringLiteral("research-long") : QStringLiteral("research-short"),
                                          parent);
    return card;
}

} // namespace

// ---- ResearchEquityPainter -------------------------------------------------------------

std::vector<QPointF> ResearchEquityPainter::positions(const QSizeF& size) const
{
    // A default-built painter has a null list, which is treated like a list too short to draw.
    std::vector<QPointF> placed;
    if (!_points || _points->size() < 2)
        return placed;
    const std::vector<workspace::ResearchEquityPoint>& points = *_points;
    // Both bounds start at the first value and not at zero, so the curve fills the height even
    // when all values lie far from zero.
    double low = points.front().value;
    double high = low;
    for (const workspace::ResearchEquityPoint& point : points) {
        low = std::min(low, point.value);
        high = std::max(high, point.value);
    }
    // The floor prevents a division by zero on a flat list: if every value is 100, the range is
    // 0.00001, the scaled value is 0 and each point lands at h - 10.
    const double range = std::max(high - low, 0.00001);
    const double t0 = points.front().time;
    // A last time equal to or before the first gives a span of 1, so the division below never
    // meets zero or a negative span.
    const double span = std::max(points.back().time - t0, 1.0);
    const double w = size.width();
    const double h = size.height();
    placed.reserve(points.size());
    // On a 300 x 270 canvas, times 0, 5, 10 with values 100, 110, 105 give (0, 260), (150, 10) and
    // (300, 135). The y axis grows downwards, hence the 1 - ... term.
    for (const workspace::ResearchEquityPoint& point : points)
        placed.emplace_back((point.time - t0) / span * w, (1 - (point.value - low) / range) * (h - 20) + 10);
    return placed;
}

// Draws the grid first, then the fill, then the line, so that each lies over the one before. The
// save and restore pair keeps the pen, brush and hint changes from reaching the caller's painter.
void ResearchEquityPainter::paint(QPainter& painter, const QSizeF& size) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor line = _grid;
    // Changes a copy, so grid() and shouldRepaint still see the colour as it was given.
    line.setAlphaF(0.4f);
    painter.setPen(QPen(line, 0.6));
    // Both edges count as grid lines: a height of 270 gives y = 0, 90, 180 and 270.
    for (int i = 0; i <= 3; ++i) {
        const qreal y = i * size.height() / 3;
        painter.drawLine(QPointF(0, y), QPointF(size.width(), y));
    }
    const std::vector<QPointF> placed = positions(size);
    if (placed.size() >= 2) {
        QPainterPath path(placed.front());
        for (std::size_t i = 1; i < placed.size(); ++i)
            path.lineTo(placed[i]);
        // The fill is a copy closed through the two bottom corners. `path` itself stays open,
        // otherwise the stroke below would also run down the sides and along the bottom.
        QPainterPath fill = path;
        fill.lineTo(size.width(), size.height());
        fill.lineTo(0, size.height());
        fill.closeSubpath();
        QLinearGradient gradient(0, 0, 0, size.height());
        gradient.setColorAt(0, withAlpha(accent::blue, 0.23));
        gradient.setColorAt(1, withAlpha(accent::blue, 0.01));
        painter.fillPath(fill, gradient);
        // drawPath also fills with the current brush, so it is cleared to leave just the stroke.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(accent::blue, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(path);
    }
    painter.restore();
}

// ---- ResearchEquityCurve ---------------------------------------------------------------

ResearchEquityCurve::ResearchEquityCurve(ResearchEquityPainter::Points points, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("research-equity-curve"));
    setFixedHeight(curveHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Set directly, without setPainter: nothing has been painted yet, so there is no old picture
    // to compare with.
    _painter = ResearchEquityPainter(std::move(points), gridColour());
}

// A scheme may leave outlineVariant unset, which shows as an invalid colour; the grid then uses
// onSurface.
QColor ResearchEquityCurve::gridColour() const
{
    const ColorScheme& scheme = themeOf(this).scheme;
    return scheme.outlineVariant.isValid() ? scheme.outlineVariant : scheme.onSurface;
}

// The comparison has to come before the assignment, because afterwards the old painter is gone and
// the two would always match.
void ResearchEquityCurve::setPainter(ResearchEquityPainter painter)
{
    const bool repaint = painter.shouldRepaint(_painter);
    _painter = std::move(painter);
    if (repaint)
        update();
}

void ResearchEquityCurve::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    _painter.paint(painter, size());
}

// A new palette or parent can bring another colour scheme. The rebuilt painter keeps the same
// points pointer, so whether it repaints depends on the grid colour alone.
void ResearchEquityCurve::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        setPainter(ResearchEquityPainter(_painter.points(), gridColour()));
    QWidget::changeEvent(event);
}

// ---- ResearchOverview --------------------------------------------------------------------

ResearchOverview::ResearchOverview(const Json& result, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("research-overview"));
    // The same JSON is read in two forms: the report feeds the figures and the curve, the summary
    // supplies the months.
    const workspace::ResearchReport report = workspace::researchReport(result);
    const workspace::ResearchResult summary = workspace::researchResult(result);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    // An infinite factor is carried as a flag, so the flag is tested first and the number is used
    // only without it.
    const QString profitFactor =
        report.profitFactorInfinite ? QStringLiteral("\u221e") : ResearchFormats::num(report.profitFactor);
    column->addWidget(new StudioCardGrid(
        {overviewHeadline(QStringLiteral("NET REALIZED P&L"), ResearchFormats::money(report.net),
                          ResearchFormats::signColour(report.net),
                          ResearchFormats::percent(report.returnPercent) + QStringLiteral(" simulated return"), this),
         overviewHeadline(QStringLiteral("WIN RATE"), ResearchFormats::percent(report.winRate), accent::blue,
                          ResearchFormats::plain(report.closedCount) + QStringLiteral(" closed trades"), this),
         overviewHeadline(QStringLiteral("PROFIT FACTOR"), profitFactor, accent::purple,
                          ResearchFormats::num(report.expectancy) + QStringLiteral(" R expectancy"), this),
         overviewHeadline(QStringLiteral("MAX DRAWDOWN"), ResearchFormats::money(report.maxDrawdown), accent::red,
                          ResearchFormats::percent(report.maxDrawdownPercent), this)},
        230, 4, this));

    // The curve outlives this constructor and its local report, so it gets its own shared copy of
    // the points.
    auto points = std::make_shared<const std::vector<workspace::ResearchEquityPoint>>(report.equity);
    auto* curve = new ResearchEquityCurve(points, this);
    QWidget* equity = ResearchFormats::card(QStringLiteral("Equity curve"),
                                            QStringLiteral("Account equity at completed candle closes"),
                                            research_icon::equity, accent::blue, curve,
                                            QStringLiteral("research-equity"), this);
    QWidget* details = ResearchFormats::card(
        QStringLiteral("Performance details"), QString(), research_icon::metrics, accent::purple,
        overviewRows({{QStringLiteral("Realized balance"), ResearchFormats::money(report.balance)},
                      {QStringLiteral("Open P&L"), ResearchFormats::money(report.unrealized)},
                      {QStringLiteral("Average winner"), ResearchFormats::money(report.averageWin)},
                      {QStringLiteral("Average loss"), ResearchFormats::money(report.averageLoss)},
                      {QStringLiteral("Wins / Losses / Break-even"),
                       overviewJoined({report.wins, report.losses, report.breakeven})},
                      {QStringLiteral("Transaction costs"), ResearchFormats::money(report.costs)},
                      {QStringLiteral("Partial closes"), report.partialCloses},
                      {QStringLiteral("Break-even moves / exits"),
                       overviewJoined({report.breakevenMoves, report.breakevenExits})},
                      {QStringLiteral("Ambiguous / skipped"), overviewJoined({report.ambiguous, report.skipped})}},
                     nullptr),
        QStringLiteral("research-performance"), this);
    column->addWidget(new DesktopSplitPane(equity, details, 360, false, this));

    column->addWidget(new StudioCardGrid({overviewSide(QStringLiteral("Long trades"), report.longSide, true, this),
                                          overviewSide(QStringLiteral("Short trades"), report.shortSide, false, this)},
                                         360, 3, this));

    // Without months the list stays empty, and the card below is still added around an empty grid.
    QList<QWidget*> tiles;
    for (const workspace::ResearchMonth& month : summary.months) {
        auto* tile = new QWidget;
        tile->setObjectName(QStringLiteral("research-month-tile"));
        auto* tileColumn = new QVBoxLayout(tile);
        tileColumn->setContentsMargins(0, 0, 0, 0);
        tileColumn->setSpacing(4);
        tileColumn->addWidget(ResearchFormats::text(month.month.isEmpty() ? models::noText : month.month,
                                                    TextRole::bodySmall, tile, overviewGrey));
        // The figure and its tone both come from shown(), so the colour always agrees with the
        // sign of the number on the tile.
        QLabel* value = ResearchFormats::text(ResearchFormats::money(month.shown()), TextRole::titleMedium, tile,
                                              ResearchFormats::signTone(this, month.shown()), QFont::Bold);
        value->setObjectName(QStringLiteral("research-month-value"));
        tileColumn->addWidget(value);
        GlassCardOptions options;
        options.padding = QMargins(14, 12, 14, 12);
        tiles.append(new GlassCard(tile, options, this));
    }
    column->addWidget(ResearchFormats::card(QStringLiteral("Month by month"), QString(), research_icon::calendar,
                                            accent::green, new StudioCardGrid(tiles, 230, 3, this),
                                            QStringLiteral("research-months"), this));
}

} // namespace velk::ui

#include "moc_research_overview.cpp"
