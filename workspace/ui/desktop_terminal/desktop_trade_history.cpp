/*
 * Shows closed trades as a table that scrolls sideways inside a page that scrolls vertically. A
 * new list of trades and a theme change both end in rebuild, which makes a whole new canvas with
 * its grid of labels and hands it to the scroll area in place of the old one. The canvas paints
 * the heading band and row lines from the grid's geometry, and the scroll area takes its height
 * from the canvas, so both depend on how rebuild lays out the rows.
 */
#include "workspace/ui/desktop_terminal/desktop_trade_history.h"

#include "workspace/core/models/models.h"
#include "workspace/ui/components/market/formats.h"
#include "workspace/ui/theme/theme.h"

#include <QDateTime>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

namespace velk::ui::chart_terminal {

namespace {

// The table's surface: the heading band and a line under every row.
class HistoryTableCanvas final : public QWidget {
public:
    using QWidget::QWidget;
    // The layout whose rows are traced when painting. Until it is set, only the heading band is
    // drawn.
    QGridLayout* grid = nullptr;

protected:
    void paintEvent(QPaintEvent*) override
    {
        const VelkTheme& theme = themeOf(this);
        QPainter painter(this);
        painter.fillRect(QRectF(0, 0, width(), DesktopTradeHistory::headingHeight), theme.scheme.surfaceContainerLow);
        if (!grid) {
            return;
        }
        const QColor line = theme.hairline();
        // The last grid row only takes the free height.
        for (int row = 0; row < grid->rowCount() - 1; ++row) {
            const QRect cell = grid->cellRect(row, 0);
            if (cell.isValid()) {
                painter.fillRect(QRectF(0, cell.bottom(), width(), 1), line);
            }
        }
    }
};

// Scrolls the table sideways only: it is as high as the table with all its
// rows (the page around it scrolls), plus the scroll bar when one takes room.
// The toolkit's own hint stops at 24 text lines and cut the last rows off.
class HistoryScroll final : public QScrollArea {
public:
    explicit HistoryScroll(QWidget* parent) : QScrollArea(parent)
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Whether the bar is needed depends on the width, so a change of its range can change the
        // height hint, and the layout has to ask again.
        connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this] { updateGeometry(); });
    }

    // A table 300 high with no frame and a bar 15 high gives 315 when the table is wider than the
    // view, and 300 when it fits or when the style overlays its bars on the content. The hint
    // relies on the vertical bar staying off.
    QSize sizeHint() const override
    {
        const QWidget* table = widget();
        int height = (table ? table->sizeHint().height() : 0) + 2 * frameWidth();
        const QScrollBar* bar = horizontalScrollBar();
        const bool overlaid = style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, bar);
        if (bar->maximum() > bar->minimum() && !overlaid) {
            height += bar->sizeHint().height();
        }
        return {QScrollArea::sizeHint().width(), height};
    }
    // The same height as the hint, so a tight layout cannot squeeze rows out of view.
    QSize minimumSizeHint() const override { return {QScrollArea::minimumSizeHint().width(), sizeHint().height()}; }
};

QLabel* historyLabel(const QString& text, const QString& key, const QFont& font, const QColor& colour, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(key);
    // Symbols, tickets and sides come from the trade data; plain text keeps any markup in them
    // from being interpreted.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    setTextColour(label, colour);
    return label;
}

} // namespace

DesktopTradeHistory::DesktopTradeHistory(QList<models::Trade> trades, QString currency, QWidget* parent)
    : ThemedWidget(parent), _trades(std::move(trades)), _currency(std::move(currency))
{
    setObjectName(QStringLiteral("desktop-trade-history"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    _scroll = new HistoryScroll(this);
    _scroll->setObjectName(QStringLiteral("desktop-trade-history-scroll"));
    _scroll->setFrameShape(QFrame::NoFrame);
    // Lets a narrow table widen to fill the view; a table wider than the view scrolls instead.
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Neither the view nor the table fills: under the theme's style sheet they
    // keep the toolkit's light palette, and the themed surface shows instead.
    _scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(_scroll);
    applyTheme();
}

void DesktopTradeHistory::setTrades(QList<models::Trade> trades, QString currency)
{
    _trades = std::move(trades);
    _currency = std::move(currency);
    rebuild();
}

// Fonts and colours are fixed in each label when it is made, so a new theme needs new labels. The
// constructor also builds the first table through this call.
void DesktopTradeHistory::applyTheme()
{
    if (_scroll) {
        rebuild();
    }
}

// "2024-03-05T14:07:32Z" becomes "2024-03-05 14:07". Without a closing time the trade's day stands
// in.
QString DesktopTradeHistory::closedText(const models::Trade& trade)
{
    if (trade.closedAt.isEmpty())
        return trade.day;
    // The day as the page's other rows write it, then the minute, both as
    // the service wrote them (no conversion to another zone); a time that
    // does not read as one is shown as it came.
    const QDateTime closed = QDateTime::fromString(trade.closedAt, Qt::ISODate);
    if (!closed.isValid())
        return trade.closedAt;
    return closed.date().toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ')
        + closed.time().toString(QStringLiteral("HH:mm"));
}

void DesktopTradeHistory::rebuild()
{
    const VelkTheme& theme = themeOf(this);
    // Filled completely before setWidget, because a scroll area expects its widget's layout to be
    // in place by then.
    auto* table = new HistoryTableCanvas(_scroll);
    table->setObjectName(QStringLiteral("desktop-trade-history-table"));
    auto* grid = new QGridLayout(table);
    table->grid = grid;
    grid->setContentsMargins(sideMargin, 0, sideMargin, 0);
    grid->setHorizontalSpacing(columnGap);
    grid->setVerticalSpacing(0);

    const QFont headingFont = textStyle(theme, TextRole::dataTableHeading).font;
    const QFont cellFont = textStyle(theme, TextRole::dataTableCell).font;
    const QFont smallFont = velkFont(theme, 11);
    QFont netFont = cellFont;
    netFont.setWeight(QFont::DemiBold);
    const QColor ink = theme.ink();
    const QColor green = velkTone(theme, accent::green);
    const QColor red = velkTone(theme, accent::red);

    const QStringList headings{QStringLiteral("Market / ticket"), QStringLiteral("Side"),   QStringLiteral("Lots"),
                               QStringLiteral("Closed"),          QStringLiteral("Profit"), QStringLiteral("Commission"),
                               QStringLiteral("Swap"),            QStringLiteral("Net")};
    // The same height as the band the canvas paints, so the headings sit on it.
    grid->setRowMinimumHeight(0, headingHeight);
    for (int column = 0; column < headings.size(); ++column) {
        grid->addWidget(historyLabel(headings[column], QStringLiteral("history-heading-%1").arg(column), headingFont,
                                     theme.muted(), table),
                        0, column, Qt::AlignVCenter | Qt::AlignLeft);
    }

    for (int index = 0; index < _trades.size(); ++index) {
        const models::Trade& trade = _trades[index];
        // Grid row 0 holds the headings, so trade 0 goes to row 1. Object names keep the
        // zero-based index, as in "history-net-0".
        const int row = index + 1;
        const QString number = QString::number(index);
        grid->setRowMinimumHeight(row, shortestRow);

        auto* market = new QWidget(table);
        // Limits the only cell with two lines; without a ticket it holds the symbol alone.
        market->setMaximumHeight(tallestRow);
        auto* marketColumn = new QVBoxLayout(market);
        marketColumn->setContentsMargins(0, 4, 0, 4);
        marketColumn->setSpacing(0);
        marketColumn->addWidget(historyLabel(trade.symbol, QStringLiteral("history-symbol-") + number, cellFont, ink,
                                             market));
        if (!trade.ticket.isEmpty()) {
            marketColumn->addWidget(historyLabel(QLatin1Char('#') + trade.ticket,
                                                 QStringLiteral("history-ticket-") + number, smallFont, theme.muted(),
                                                 market));
        }
        grid->addWidget(market, row, 0, Qt::AlignVCenter | Qt::AlignLeft);

        const std::optional<double> net = trade.netResult();
        // The order must follow the headings from "Side" on, since each cell is placed by its
        // position, one column to the right of the market cell.
        const QList<std::tuple<QString, QString, QFont, QColor>> cells{
            {QStringLiteral("side"), trade.side, cellFont, ink},
            {QStringLiteral("lots"), trade.lots ? models::numberText(*trade.lots) : models::noText, cellFont, ink},
            {QStringLiteral("closed"), closedText(trade), cellFont, ink},
            {QStringLiteral("profit"), money(trade.profit, _currency), cellFont, ink},
            {QStringLiteral("commission"), money(trade.commission, _currency), cellFont, ink},
            {QStringLiteral("swap"), money(trade.swap, _currency), cellFont, ink},
            {QStringLiteral("net"), money(net, _currency), net ? netFont : cellFont,
             !net ? ink : *net >= 0 ? green : red}};
        for (int column = 0; column < cells.size(); ++column) {
            const auto& [key, text, font, colour] = cells[column];
            grid->addWidget(historyLabel(text, QStringLiteral("history-%1-%2").arg(key, number), font, colour, table),
                            row, column + 1, Qt::AlignVCenter | Qt::AlignLeft);
        }
    }
    // An extra row after the last trade takes any spare height, so the trade rows are not
    // stretched. The canvas counts on it being last; with no trades it is row 1.
    grid->setRowStretch(int(_trades.size()) + 1, 1);
    // Deletes the previous table together with its labels, so no pointer to them may be kept
    // across a rebuild.
    _scroll->setWidget(table);
    // Has to follow setWidget, which turns the fill on for the widget it receives.
    table->setAutoFillBackground(false);
    _table = table;
    // A different number of trades changes the table's height, so the surrounding layout must read
    // the hint again.
    _scroll->updateGeometry();
}

} // namespace velk::ui::chart_terminal

#include "moc_desktop_trade_history.cpp"
