/*
 * Lists large trades and key price levels in two panels, each refilled when the controller reports
 * a change. A refill works out the rows and gives the list a count, a naming function and a paint
 * function, so the text of a row is put together only when it is drawn. A tap travels the other
 * way: its row number is looked up in the rows the panel holds, and the result goes to the handler
 * given at construction. The trades are kept until the series or the threshold changes, while the
 * levels are worked out at every refill. The level list is also scrolled to the current price
 * once, as soon as it is visible and has a height.
 */
#include "workspace/ui/order_flow/panels/flow_level_panels.h"

#include "workspace/core/order_flow/controller.h"
#include "workspace/core/order_flow/signals.h"
#include "workspace/ui/order_flow/chart/flow_selection.h"
#include "workspace/ui/order_flow/flow_text.h"
#include "workspace/ui/order_flow/formats/flow_formats.h"
#include "workspace/ui/order_flow/panels/flow_panel_parts.h"
#include "workspace/ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velk::order_flow {

namespace {

// One cell of a painted row: its text, flex share, alignment, font and colour.
struct LevelCell {
    QString text;
    // A weight against the sum of the row's weights, not a width in pixels. The panels use the
    // same weights for their headings, which keeps each cell under its title, so the two must be
    // changed together.
    int flex = 1;
    Qt::Alignment alignment = Qt::AlignLeft;
    QFont font;
    QColor colour;
};

void paintLevelCells(QPainter& painter, const QRect& area, const QList<LevelCell>& cells)
{
    int total = 0;
    for (const LevelCell& cell : cells) {
        total += cell.flex;
    }
    // Guards the division by the total below, and skips an area with no width.
    if (total <= 0 || area.width() <= 0) {
        return;
    }
    // The position is kept unrounded and only the boxes are rounded, so rounding errors do not add
    // up. For a width of 200 and weights 9, 7 and 6 the boxes start at 0, 82 and 145, and the last
    // one ends at 200.
    double x = area.left();
    for (const LevelCell& cell : cells) {
        const double width = double(area.width()) * cell.flex / total;
        const QRect box(int(std::round(x)), area.top(), int(std::round(width)), area.height());
        painter.setFont(cell.font);
        painter.setPen(cell.colour);
        // The text is cut two pixels short of its box, which leaves a little room before the next
        // column. The lower bound of 0 covers boxes narrower than that.
        const QString shown = QFontMetrics(cell.font).elidedText(cell.text, Qt::ElideRight, std::max(0, box.width() - 2));
        painter.drawText(box, int(cell.alignment) | Qt::AlignVCenter | Qt::TextSingleLine, shown);
        x += width;
    }
}

QVBoxLayout* levelColumn(QWidget* panel)
{
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return column;
}

} // namespace

// Size 0 stands for the automatic threshold. Other sizes are shown as an amount in XAU.
QString flowBubbleLargeLabel(double size)
{
    return size == 0 ? QStringLiteral("Auto") : flowWholeOrOne(size) + QStringLiteral(" XAU");
}

// The 0 at the front is the automatic choice. The current size is passed along with the presets.
QList<double> flowBubbleLargeEntries(double current)
{
    return flowEntriesWith({0, 1, 2, 5, 10, 20, 50, 100}, current);
}

// A trade on the same day as the first row shows its time alone, and one on another day gets that
// day in front. The days are compared as text in the chosen zone, so the split falls at midnight
// of that zone.
QString flowBigTradeTime(qint64 time, const QString& firstDay, const QString& zone)
{
    const QString day = flowDay(double(time), zone);
    return day == firstDay ? flowTime(double(time), zone, true)
                           : day + QLatin1Char(' ') + flowTime(double(time), zone, false);
}

// ---- Big trades ------------------------------------------------------------------

FlowBigTradesPanel::FlowBigTradesPanel(OrderFlowController* controller,
                                       std::function<void(const FlowBigTrade&)> onSelect, QWidget* parent)
    : QWidget(parent)
    , _controller(controller)
    , _onSelect(std::move(onSelect))
    , _trades(std::make_shared<const std::vector<FlowBigTrade>>())
{
    setObjectName(QStringLiteral("flow-big-trades"));
    QVBoxLayout* column = levelColumn(this);
    auto* top = new QWidget(this);
    auto* topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(12, 6, 8, 0);
    topRow->setSpacing(0);
    auto* label = new FlowText(QStringLiteral("Large from "), FlowText::Tone::ink, flowFont(11), top, Qt::AlignLeft,
                               FlowText::Fit::shrink);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    topRow->addWidget(label);
    // The choice goes straight to the controller. The entries and the selected value shown here
    // come from the settings at the next refill.
    _size = new FlowNumberChoice(QStringLiteral("flow-big-trade-size"), 11, [this](double value) {
        if (_controller) {
            _controller->setBubbleLarge(value);
        }
    }, top);
    topRow->addWidget(_size);
    topRow->addSpacing(6);
    _auto = new FlowText(QString(), FlowText::Tone::muted, flowFont(11), top);
    _auto->setObjectName(QStringLiteral("flow-big-trade-auto"));
    topRow->addWidget(_auto, 1);
    column->addWidget(top);
    column->addWidget(flowHeadings({{QStringLiteral("TIME"), 9, Qt::AlignLeft},
                                    {QStringLiteral("PRICE"), 7, Qt::AlignRight},
                                    {QStringLiteral("XAU"), 6, Qt::AlignRight}},
                                   this));
    _empty = flowPanelMessage(QString(), QStringLiteral("flow-big-trades-empty"), this);
    // The message and the list both take the free height, because a refill shows at most one of
    // them.
    column->addWidget(_empty, 1);
    _list = new FlowRowList(QStringLiteral("flow-big-trades-rows"), 25, this);
    // The row is checked against the trades held at the moment of the tap. The pointer starts out
    // with an empty vector, so it can be followed even before the first message.
    _list->onTap = [this](int row) {
        if (_onSelect && row >= 0 && row < int(_trades->size())) {
            _onSelect((*_trades)[std::size_t(row)]);
        }
    };
    column->addWidget(_list, 1);
    if (controller) {
        connect(controller, &OrderFlowController::changed, this, &FlowBigTradesPanel::rebuild);
    }
    rebuild();
}

void FlowBigTradesPanel::rebuild()
{
    const Json* message = _controller && _controller->message() ? &*_controller->message() : nullptr;
    // Without a message even the explanatory text is hidden, since nothing is known yet about
    // trades. The rows are dropped as well, so that no paint function from an earlier message
    // stays in use.
    if (!message) {
        _empty->hide();
        _list->hide();
        _list->setRows(0, {}, {});
        return;
    }
    const FlowSettings& settings = _controller->settings;
    // Trade quantities and the threshold are in the message's own units, and dividing by this
    // value gives XAU. With 1000 units to the XAU, a threshold of 5000 stands for 5 XAU.
    const double units = flowQuantityUnits(message);
    const double threshold = _controller->largeBubble();
    // The search through the series runs again only when the bar revision or the threshold has
    // changed. Any further input that flowBigTrades comes to depend on has to join this key, or
    // the panel would go on showing old trades.
    const std::pair<qint64, double> key{_controller->series.barRevision, threshold};
    if (_tradesKey != key) {
        _tradesKey = key;
        // A new vector replaces the old one instead of being edited in place, so a paint function
        // that still holds the old vector keeps reading consistent rows.
        _trades = std::make_shared<const std::vector<FlowBigTrade>>(flowBigTrades(_controller->series, threshold));
    }

    const QList<double> entries = flowBubbleLargeEntries(settings.bubbleLarge);
    QStringList labels;
    for (double value : entries) {
        labels.append(flowBubbleLargeLabel(value));
    }
    _size->setEntries(entries, labels, settings.bubbleLarge);
    // The threshold is shown only if the size is left to the controller and there is a real number
    // to show. An infinite threshold hides the text.
    const bool automatic = !(settings.bubbleLarge > 0) && std::isfinite(threshold);
    _auto->setVisible(automatic);
    _auto->setText(automatic ? QStringLiteral("\u2265 ") + xau(threshold / units) + QStringLiteral(" XAU") : QString());

    const std::vector<FlowBigTrade>& trades = *_trades;
    // The cast relies on flowPanelMessage building its message as a QLabel.
    auto* empty = static_cast<QLabel*>(_empty);
    empty->setText(settings.bubbles ? QStringLiteral("No large trades in the bars on the chart yet.")
                                    : QStringLiteral("Switch on trade bubbles under Overlays to list large trades."));
    _empty->setVisible(trades.empty());
    _list->setVisible(!trades.empty());
    // The largest quantity in the list is the full width for the bars behind the rows.
    double largest = 0;
    for (const FlowBigTrade& trade : trades) {
        largest = std::max(largest, trade.quantity);
    }
    const QString zone = settings.timezone;
    // The day of the first row is the reference for all the others, and is read only if there is a
    // row.
    const QString firstDay = trades.empty() ? QString() : flowDay(double(trades.front().time), zone);
    const ui::VelkTheme& theme = ui::themeOf(this);
    const QColor buy = flowSideColour(settings, theme.dark, true);
    const QColor sell = flowSideColour(settings, theme.dark, false);
    const QColor ink = theme.ink();
    const std::optional<FlowBigTrade> selected = _controller->selectedTrade();
    // Painting happens after this call, when the controller may hold another message. The paint
    // function therefore carries its own copy of the formats and no pointer into the message.
    const Json copy = flowFormatsOf(*message);
    const std::shared_ptr<const std::vector<FlowBigTrade>> held = _trades;
    _list->setRows(
        int(trades.size()), [](int row) { return QStringLiteral("flow-big-trade-%1").arg(row); },
        [held, largest, zone, firstDay, buy, sell, ink, selected, copy, units](QPainter& painter, const QRect& area,
                                                                           int index) {
            if (index >= int(held->size())) {
                return;
            }
            const FlowBigTrade& trade = (*held)[std::size_t(index)];
            const QColor side = trade.buy ? buy : sell;
            if (largest > 0) {
                // The bar's length is the share of the largest trade, but at least 2 % so that
                // small trades remain visible. A trade of 10 beside a largest of 50 fills 0.2 of
                // the row, or 60 of 300 pixels.
                const double share = std::clamp(trade.quantity / largest, 0.02, 1.0);
                const double width = area.width() * share;
                // The bar grows from the right edge. QRect::right() is the last pixel inside the
                // area, hence the added 1. A height of 23 leaves one pixel free above and below in
                // a row of 25.
                painter.fillRect(QRectF(area.right() + 1 - width, area.top() + (area.height() - 23) / 2.0, width, 23),
                                 ui::withAlpha(side, 0.16));
            }
            const QRect line = area.adjusted(12, 0, -12, 0);
            // A trade is recognised by time, price and side. The quantity is not compared, so rows
            // that agree in those three are all outlined.
            if (selected && selected->time == trade.time && selected->price == trade.price
                && selected->buy == trade.buy) {
                painter.setPen(QPen(ink, 1));
                painter.setBrush(Qt::NoBrush);
                // The half-pixel inset puts the one-pixel pen on whole pixels, which keeps the
                // outline sharp.
                painter.drawRect(QRectF(line).adjusted(0.5, 0.5, -0.5, -0.5));
            }
            paintLevelCells(
                painter, line.adjusted(4, 0, -4, 0),
                {{flowBigTradeTime(trade.time, firstDay, zone), 9, Qt::AlignLeft, flowMonoFont(11), ink},
                 {flowPrice(double(trade.price), &copy), 7, Qt::AlignRight, flowMonoFont(11), ink},
                 {(trade.buy ? QStringLiteral("\u2191") : QStringLiteral("\u2193")) + xau(trade.quantity / units), 6,
                  Qt::AlignRight, flowMonoFont(11, true), side}});
        });
}

// ---- Key levels ------------------------------------------------------------------

QColor flowKeyLevelColour(const QString& kind, const FlowSettings& settings, bool dark, const QColor& onSurface,
                          const QColor& onSurfaceVariant)
{
    // Sell-side levels, the ask walls and supply zones, take the user's sell colour, and their
    // counterparts below take the buy colour. The point of control, value and VWAP colours are
    // fixed and ignore both settings and theme.
    if (kind == QLatin1String("ask-wall") || kind == QLatin1String("supply")) {
        return flowSideColour(settings, dark, false);
    }
    if (kind == QLatin1String("bid-wall") || kind == QLatin1String("demand")) {
        return flowSideColour(settings, dark, true);
    }
    if (kind == QLatin1String("poc") || kind == QLatin1String("value")) {
        return QColor::fromRgba(0xFFE8B04A);
    }
    if (kind == QLatin1String("vwap")) {
        return QColor::fromRgba(0xFFA98BF0);
    }
    if (kind == QLatin1String("price")) {
        return onSurface;
    }
    // Any other kind is muted. The main text colour steps in when no valid muted colour was
    // passed.
    return onSurfaceVariant.isValid() ? onSurfaceVariant : onSurface;
}

// For a zone, level.price is the lower edge and level.top the upper one. The row shows the edge
// nearest the close, while a tap goes to the middle. For a zone from 2000 to 2010 and a close of
// 2015, the shown price is 2010, the tap price 2005, and the distance is 5 with a minus sign.
// Without a close the lower edge is shown and the distance stays empty.
FlowKeyLevelView flowKeyLevelView(const FlowKeyLevel& level, std::optional<double> close, const Json* message)
{
    FlowKeyLevelView view;
    view.shown = level.price;
    view.tap = level.top ? (level.price + *level.top) / 2 : level.price;
    if (level.top && close) {
        // The upper bound is never allowed below the lower one, because std::clamp is undefined
        // for reversed bounds.
        view.shown = std::clamp(*close, level.price, std::max(level.price, *level.top));
        // Both edges count as inside.
        view.inside = level.price <= *close && *close <= *level.top;
    }
    // The price row is the reference itself, so it gets no distance.
    if (level.kind == QLatin1String("price") || !close) {
        return view;
    }
    if (view.inside) {
        view.away = QStringLiteral("inside");
        return view;
    }
    const double d = view.shown - *close;
    // The distance is rounded before its sign is chosen. A difference of -0.4 becomes 0 and is
    // shown without a sign.
    const double a = std::round(std::fabs(d));
    if (a == 0) {
        view.away = flowPrice(0, message);
    } else {
        view.away = (d > 0 ? QStringLiteral("+") : QStringLiteral("\u2212")) + flowPrice(a, message);
    }
    return view;
}

double flowKeyLevelsOffset(int priceIndex, int count, double height)
{
    // Puts the middle of a row of 25 pixels at the middle of the view. Row 20 of 40 in a height of
    // 300 gives 500 - 150 + 12.5 = 362.5. Row 2 would give -87.5 and is held at 0, and the inner
    // maximum keeps the upper limit at 0 for a list shorter than the view.
    return std::clamp(priceIndex * 25.0 - height / 2 + 12.5, 0.0, std::max(0.0, count * 25.0 - height));
}

FlowKeyLevelsPanel::FlowKeyLevelsPanel(OrderFlowController* controller, std::function<void(double)> onSelect,
                                       QWidget* parent)
    : QWidget(parent)
    , _controller(controller)
    , _onSelect(std::move(onSelect))
{
    setObjectName(QStringLiteral("flow-key-levels"));
    QVBoxLayout* column = levelColumn(this);
    column->addWidget(flowHeadings({{QStringLiteral("LEVEL"), 11, Qt::AlignLeft},
                                    {QStringLiteral("PRICE"), 7, Qt::AlignRight},
                                    {QStringLiteral("XAU"), 5, Qt::AlignRight},
                                    {QStringLiteral("AWAY"), 6, Qt::AlignRight}},
                                   this));
    _empty = flowPanelMessage(QStringLiteral("Key levels appear when the chart has data."),
                              QStringLiteral("flow-key-levels-empty"), this);
    column->addWidget(_empty, 1);
    // The row height of 25 is repeated in flowKeyLevelsOffset, and centring is off if only one of
    // them changes.
    _list = new FlowRowList(QStringLiteral("flow-key-levels-rows"), 25, this);
    // A tap reports the view's tap price, which for a zone is its middle and not the price shown
    // in the row.
    _list->onTap = [this](int row) {
        if (_onSelect && row >= 0 && row < int(_views.size())) {
            _onSelect(_views[std::size_t(row)].tap);
        }
    };
    column->addWidget(_list, 1);
    if (controller) {
        connect(controller, &OrderFlowController::changed, this, &FlowKeyLevelsPanel::rebuild);
    }
    rebuild();
}

void FlowKeyLevelsPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The height and the visibility can arrive in either order, so resizing and showing both try
    // to centre. The attempt that finds all conditions met is the only one to act.
    centreOnce();
}

void FlowKeyLevelsPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    centreOnce();
}

void FlowKeyLevelsPanel::centreOnce()
{
    // Once per life of the panel, and only when the list has its height.
    if (_firstOffset || _levels.size() < 2 || !_list->isVisible() || _list->viewport()->height() <= 0) {
        return;
    }
    // Stays at -1 when there is no price row. The offset then comes out as 0, and the list starts
    // at the top.
    int price = -1;
    for (std::size_t i = 0; i < _levels.size(); ++i) {
        if (_levels[i].kind == QLatin1String("price")) {
            price = int(i);
            break;
        }
    }
    // Settles the pending layout first, so that the viewport height read next is the final one.
    layout()->activate();
    const double offset = flowKeyLevelsOffset(price, int(_levels.size()), _list->viewport()->height());
    // Marks the centring as done. Later refills then leave the list where the user has scrolled
    // it.
    _firstOffset = offset;
    _list->verticalScrollBar()->setValue(int(std::lround(offset)));
}

void FlowKeyLevelsPanel::rebuild()
{
    const Json* message = _controller && _controller->message() ? &*_controller->message() : nullptr;
    if (!message) {
        _empty->hide();
        _list->hide();
        // Levels and views share their row numbers, so they are always emptied and filled
        // together.
        _levels.clear();
        _views.clear();
        _list->setRows(0, {}, {});
        return;
    }
    const FlowSettings& settings = _controller->settings;
    const auto walls = _controller->walls();
    _levels = flowKeyLevels(*message, _controller->series, flowSelectedStrongLevels(message, settings),
                            walls ? *walls : std::vector<FlowWall>());
    // Stays empty when the series has no priced bar, and the views then carry no distances.
    std::optional<double> close;
    if (const FlowBarPtr bar = _controller->series.newestPriced()) {
        close = bar->close;
    }
    _views.clear();
    for (const FlowKeyLevel& level : _levels) {
        _views.push_back(flowKeyLevelView(level, close, message));
    }
    // A single level counts as nothing to list, so the message is shown instead. centreOnce uses
    // the same limit of two.
    const bool rows = _levels.size() >= 2;
    _empty->setVisible(!rows);
    _list->setVisible(rows);
    const ui::VelkTheme& theme = ui::themeOf(this);
    const QColor ink = theme.ink();
    const QColor muted = theme.muted();
    const QColor tint = ui::withAlpha(theme.scheme.primary, 0.10);
    const bool dark = theme.dark;
    const FlowSettings colours = settings;
    const Json copy = flowFormatsOf(*message);
    _list->setRows(
        rows ? int(_levels.size()) : 0,
        [this](int row) {
            // The naming and paint functions read the panel's current vectors through this, not
            // copies. The row is therefore checked again at the time of use.
            return row < int(_levels.size())
                       ? QStringLiteral("flow-level-%1-%2").arg(_levels[std::size_t(row)].kind).arg(row)
                       : QString();
        },
        [this, ink, muted, tint, dark, colours, copy](QPainter& painter, const QRect& area, int index) {
            if (index >= int(_levels.size())) {
                return;
            }
            const FlowKeyLevel& level = _levels[std::size_t(index)];
            const FlowKeyLevelView& view = _views[std::size_t(index)];
            const bool price = level.kind == QLatin1String("price");
            const QColor colour = flowKeyLevelColour(level.kind, colours, dark, ink, muted);
            if (price) {
                painter.fillRect(area, tint);
            }
            // A strip of 3 pixels in the colour of the level marks its kind. It is drawn after the
            // tint so that it stays visible on the price row.
            painter.fillRect(QRect(area.left(), area.top(), 3, area.height()), colour);
            QString label = level.label;
            if (level.detail) {
                label += QLatin1Char(' ') + *level.detail;
            }
            // The left inset is the strip plus 9 pixels, which equals the 12 on the right. Levels
            // with a size get a heavier, coloured label and fill the XAU column, which is blank
            // for the rest.
            paintLevelCells(
                painter, area.adjusted(3 + 9, 0, -12, 0),
                {{label, 11, Qt::AlignLeft, flowFont(11, price || level.size ? 600 : 400), level.size ? colour : ink},
                 {flowPrice(std::round(view.shown), &copy), 7, Qt::AlignRight, flowMonoFont(11, price), ink},
                 {level.size ? xau(*level.size) : QString(), 5, Qt::AlignRight, flowMonoFont(11, true), colour},
                 {view.away, 6, Qt::AlignRight, flowMonoFont(11), muted}});
        });
    // Comes after the rows are set, so that the scroll range covers them. While the panel is
    // hidden this does nothing, and showing it tries again.
    centreOnce();
}

} // namespace velk::order_flow

#include "moc_flow_level_panels.cpp"
