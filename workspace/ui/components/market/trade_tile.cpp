/*
 * Builds the row of one closed trade: badge, pair over detail, and net result over day. The
 * constructor writes the texts once; applyTheme() sets only fonts and colours, so it can run again
 * without touching them. The net result's colour is worked out from the stored trade, not from the
 * label's text.
 */
#include "workspace/ui/components/market/trade_tile.h"

#include "workspace/core/models/models.h"
#include "workspace/ui/components/market/formats.h"
#include "workspace/ui/components/market/market_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace velk::ui {

// The trade is copied because netColour() needs its net result each time the theme is applied; the
// currency only shapes the net label's text here and is not kept.
TradeTile::TradeTile(const models::Trade& trade, const QString& currency, QWidget* parent)
    : ThemedWidget(parent), _trade(trade)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 13, 0, 13);
    row->setSpacing(0);
    _badge = new MarketBadge(trade.symbol, 40, this);
    row->addWidget(_badge, 0, Qt::AlignVCenter);
    row->addSpacing(12);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    _pair = plainLabel(marketIdentity(trade.symbol).pair, this);
    texts->addWidget(_pair);
    _detail = plainLabel(detailText(trade), this);
    texts->addWidget(_detail);
    row->addLayout(texts, 1);
    row->setAlignment(texts, Qt::AlignVCenter);

    auto* result = new QVBoxLayout;
    result->setSpacing(0);
    _net = plainLabel(money(trade.netResult(), currency), this);
    _net->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    result->addWidget(_net, 0, Qt::AlignRight);
    _day = plainLabel(trade.day, this);
    _day->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    result->addWidget(_day, 0, Qt::AlignRight);
    row->addLayout(result);
    row->setAlignment(result, Qt::AlignVCenter);
    // Needs all the labels in place, since applyTheme() uses them without a check.
    applyTheme();
}

// The symbol keeps the broker's spelling, unlike the pair above it: "xauusd.m" stands under
// "XAU/USD".
QString TradeTile::detailText(const models::Trade& trade)
{
    const QString lots = trade.lots ? models::numberText(*trade.lots) : models::noText;
    const QString dot = QStringLiteral(" \u00B7 ");
    return trade.symbol + dot + trade.side + dot + lots + QStringLiteral(" lots");
}

QColor TradeTile::netColour() const
{
    const VelkTheme& theme = themeOf(this);
    const std::optional<double> net = _trade.netResult();
    // No result takes the neutral text colour, to go with the "—" that money() writes; zero counts
    // as a gain and is green.
    if (!net)
        return theme.text.bodyMedium.color;
    return velkTone(theme, *net >= 0 ? accent::green : accent::red);
}

void TradeTile::applyTheme()
{
    const VelkTheme& theme = themeOf(this);
    const TextStyle& title = theme.text.titleMedium;
    _pair->setFont(velkFont(theme, int(title.size), title.weight));
    setTextColour(_pair, title.color);
    const TextStyle& small = theme.text.bodySmall;
    for (QLabel* label : {_detail, _day}) {
        label->setFont(velkFont(theme, int(small.size), small.weight));
        setTextColour(label, small.color);
    }
    _net->setFont(velkFont(theme, int(theme.text.bodyMedium.size), 700));
    setTextColour(_net, netColour());
}

} // namespace velk::ui

#include "moc_trade_tile.cpp"
