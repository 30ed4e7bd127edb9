/*
 * Shows a profit-and-loss summary as a card with a coloured band, a headline with a split bar, a
 * win-rate ring, a row of numbers and a seal block. The constructor stores the record and applies
 * the theme, and build turns the record into child widgets. paintEvent then paints the card behind
 * them, and asks the band and the seal block for their current positions so that the painted areas
 * follow the layout. The ring is a widget of its own that repaints from the last frame it was
 * given, through a painting function that needs no widget.
 */
#include "workspace/ui/feed/cards/quenzar_feed_pnl.h"

#include "workspace/core/models/models.h"
#include "workspace/core/platform/clock.h"
#include "workspace/ui/feed/cards/feed_card_parts.h"
#include "workspace/ui/feed/cards/quenzar_feed_trade.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <exception>

namespace velk::ui {

using workspace::FeedPnl;
using workspace::feedPnlFactor;
using workspace::feedPnlShare;

namespace {

constexpr char32_t pnlEvenIcon = 0xE212;

// The icon and the two end colours of the band's gradient. The colours are opaque and do not
// depend on the theme, which suits the band's fixed white text.
struct BandLook {
    char32_t icon;
    QRgb from, to;
};

// Shared by build, which takes the icon, and paintEvent, which takes the colours, so both parts of
// the band agree. Any result other than profit or loss gets the even look.
BandLook bandLook(const QString& result)
{
    if (result == u"profit")
        return {feedBuyIcon, 0xFF0A8F7C, 0xFF0B6F8F};
    if (result == u"loss")
        return {feedSellIcon, 0xFFC3465B, 0xFF8F3554};
    return {pnlEvenIcon, 0xFF5B6678, 0xFF454F61};
}

// Any period other than day or month, an empty one too, gets the all-time title.
QString bandTitle(const QString& period)
{
    if (period == u"day")
        return QStringLiteral("DAILY P&L");
    if (period == u"month")
        return QStringLiteral("MONTHLY P&L");
    return QStringLiteral("ALL-TIME P&L");
}

} // namespace

// ---- Ring ----------------------------------------------------------------------

void paintFeedPnlRing(QPainter& painter, const QSizeF& size, const FeedPnlRingFrame& frame)
{
    // The pen, brush and render hint are restored at the end, so a caller can go on painting with
    // its own settings.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Half the pen width of 6 is taken off each side, so the stroke stays inside: a size of 54
    // gives a 48 pixel circle whose outer edge just touches the bounds.
    const QRectF box = QRectF(QPointF(0, 0), size).adjusted(3, 3, -3, -3);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(frame.track, 6, Qt::SolidLine, Qt::RoundCap));
    painter.drawEllipse(box);
    const qreal fraction = std::clamp(frame.fraction, 0.0, 1.0);
    // At zero the track is all that is drawn.
    if (fraction > 0) {
        // The round caps reach 3 pixels past both ends of the arc, about 7 degrees each at the
        // ring's size of 54, so a fraction close to 1 already looks closed.
        painter.setPen(QPen(frame.fill, 6, Qt::SolidLine, Qt::RoundCap));
        // Qt counts angles counter-clockwise from three o'clock in 1/16 degrees.
        painter.drawArc(box, 90 * 16, -int(std::round(fraction * 360 * 16)));
    }
    painter.restore();
}

FeedPnlRing::FeedPnlRing(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("feed-pnl-ring"));
    setFixedSize(54, 54);
    setAttribute(Qt::WA_TranslucentBackground);
}

void FeedPnlRing::setFrame(const FeedPnlRingFrame& frame)
{
    // The comparison covers the fraction and both colours, so a change of theme colours alone
    // still repaints.
    if (frame == _frame)
        return;
    _frame = frame;
    update();
}

void FeedPnlRing::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintFeedPnlRing(painter, size(), _frame);
}

// ---- FeedPnlCard ---------------------------------------------------------------

FeedPnlCard::FeedPnlCard(FeedPnl pnl, const platform::Clock& clock, QWidget* parent)
    : FeedThemedCard(parent), _pnl(std::move(pnl)), _clock(clock)
{
    setObjectName(QStringLiteral("feed-pnl-") + _pnl.period);
    // By now the record and the clock are stored, which build needs. The clock is held by
    // reference and read again at each build, so it must outlive the card.
    applyTheme();
}

void FeedPnlCard::build(QWidget* body)
{
    const VelkTheme& theme = themeOf(this);
    const FeedColours colours = FeedColours::of(theme.dark);
    // The same result strings as in bandLook, but in theme colours: this tone goes to the card's
    // painting, not to the band's gradient.
    _tone = _pnl.result == u"profit" ? colours.profit : _pnl.result == u"loss" ? colours.loss : colours.muted;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Band.
    _band = new QWidget(body);
    auto* band = new QHBoxLayout(_band);
    band->setContentsMargins(14, 10, 14, 10);
    band->setSpacing(8);
    band->addWidget(new IconGlyph(bandLook(_pnl.result).icon, 16, Qt::white, _band), 0, Qt::AlignVCenter);
    auto* title = new ElidedText(bandTitle(_pnl.period), _band);
    title->setObjectName(QStringLiteral("feed-pnl-title"));
    title->setFont(velkFont(theme, 12, 800, 1.2));
    title->setColour(Qt::white);
    band->addWidget(title, 0, Qt::AlignVCenter);
    // A word is spaced out; an amount stays tight.
    band->addLayout(feedStanding(_band, _pnl.standing(), QStringLiteral("feed-pnl-result"), QString(), Qt::white,
                                 theme, _pnl.net ? 0 : 1.6),
                    1);
    column->addWidget(_band);

    // First row: headline, through line and split bar; the ring at the right.
    auto* first = new QHBoxLayout;
    first->setContentsMargins(14, 12, 14, 6);
    first->setSpacing(14);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* headline = new FeedLabel(_pnl.headline(_clock), body);
    headline->setObjectName(QStringLiteral("feed-pnl-headline"));
    headline->setWordWrap(true);
    headline->setFont(velkFont(theme, 17, 800));
    // Limits the wrapped headline to two lines, rounded up so that the second is not clipped: a
    // line spacing of 22.4 gives 44.8 and so 45. A longer headline is cut off there.
    headline->setMaximumHeight(int(std::ceil(2 * QFontMetricsF(headline->font()).lineSpacing())));
    setTextColour(headline, colours.ink);
    texts->addWidget(headline);
    const QString through = _pnl.through();
    if (!through.isEmpty()) {
        auto* line = new ElidedText(through, body);
        line->setObjectName(QStringLiteral("feed-pnl-through"));
        line->setFont(velkFont(theme, 12, 400));
        line->setColour(colours.muted);
        texts->addWidget(line);
    }
    std::vector<FeedBar::Segment> split;
    // Trades that are neither won nor lost: 10 trades with 6 wins and 3 losses leave 1. A result
    // of zero or less adds no segment below.
    const qint64 open = _pnl.trades - _pnl.wins - _pnl.losses;
    const auto weight = [](qint64 count) { return int(std::min<qint64>(count, 1'000'000'000)); };
    if (_pnl.wins > 0)
        split.push_back({weight(_pnl.wins), colours.profit});
    if (open > 0)
        split.push_back({weight(open), colours.line});
    if (_pnl.losses > 0)
        split.push_back({weight(_pnl.losses), colours.loss});
    // Without trades the bar gets one neutral segment, so it shows as an empty track.
    if (_pnl.trades == 0)
        split.push_back({1, colours.line});
    auto* bar = new FeedBar(split, 0, 6, body);
    bar->setObjectName(QStringLiteral("feed-pnl-split"));
    texts->addSpacing(4);
    texts->addWidget(bar);
    texts->addStretch(1);
    first->addLayout(texts, 1);
    // Without a win share both the ring and its caption are left out, and the texts take the full
    // width.
    if (const std::optional<double> share = _pnl.winShare()) {
        auto* ringColumn = new QVBoxLayout;
        ringColumn->setSpacing(3);
        auto* ring = new FeedPnlRing(body);
        // The share is a percentage and the ring wants a fraction of a turn: 62.5 becomes 0.625.
        // The clamp keeps a share outside 0 to 100 within one turn.
        ring->setFrame({std::clamp(*share / 100, 0.0, 1.0), colours.profit, colours.line});
        auto* inside = new QHBoxLayout(ring);
        // The side margins leave 54 - 20 = 34 pixels for the figure, clear of the 6 pixel stroke
        // on both sides.
        inside->setContentsMargins(10, 0, 10, 0);
        auto* rate = new FittedText(feedPnlShare(*share), ring);
        rate->setObjectName(QStringLiteral("feed-pnl-rate"));
        rate->setFont(velkFont(theme, 13, 800));
        rate->setColour(colours.ink);
        inside->addWidget(rate, 0, Qt::AlignCenter);
        ringColumn->addWidget(ring, 0, Qt::AlignHCenter);
        auto* caption = new ElidedText(QStringLiteral("Win rate"), body);
        caption->setFont(velkFont(theme, 11, 500));
        caption->setColour(colours.muted);
        ringColumn->addWidget(caption, 0, Qt::AlignHCenter);
        first->addLayout(ringColumn);
    }
    column->addLayout(first);

    // Number row.
    const auto count = [&](qint64 value, const QColor& colour) { return FeedCell{QString(), QString::number(value), colour}; };
    // The order must match the labels array below, as the loop pairs cells and labels by index.
    // Won and lost counts are coloured only above zero, and a missing profit factor shows the
    // placeholder text in muted.
    std::vector<FeedCell> cells{
        count(_pnl.trades, colours.ink),
        count(_pnl.wins, _pnl.wins > 0 ? colours.profit : colours.ink),
        count(_pnl.losses, _pnl.losses > 0 ? colours.loss : colours.ink),
        _pnl.profitFactor ? FeedCell{QString(), feedPnlFactor(*_pnl.profitFactor), colours.ink}
                          : FeedCell{QString(), models::noText, colours.muted},
    };
    const QString labels[] = {QStringLiteral("Trades"), QStringLiteral("Won"), QStringLiteral("Lost"),
                              QStringLiteral("Profit factor")};
    std::vector<int> weights;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        cells[i].label = labels[i];
        weights.push_back(labels[i].size() < 14 ? 3 : 5);
    }
    auto* numbers = new FeedCellRow(cells, weights, theme, colours, body);
    numbers->setObjectName(QStringLiteral("feed-pnl-numbers"));
    auto* numberBox = new QVBoxLayout;
    numberBox->setContentsMargins(14, 6, 14, 10);
    numberBox->addWidget(numbers);
    column->addLayout(numberBox);

    // Seal block.
    std::vector<FeedSealItem> items{{feedSealIcon, _pnl.seal(), colours.neutral, true}};
    // The seal line is in the block in any case, the reading time only when the record gives one.
    const QString asOf = _pnl.asOf(_clock);
    if (!asOf.isEmpty())
        items.push_back({feedReadingIcon, asOf, colours.muted, false});
    _seal = new FeedSealBlock(items, theme, body);
    column->addWidget(_seal);
}

void FeedPnlCard::paintEvent(QPaintEvent*)
{
    try {
        QPainter painter(this);
        FeedCardPaint card{_tone};
        // _band and _seal are QPointers that turn null when their widget is deleted, so a paint
        // without them leaves out the band's fill or the seal's edge.
        if (_band) {
            const BandLook look = bandLook(_pnl.result);
            // Maps the band's lower edge into card coordinates at paint time: a band at y 0 with a
            // height of 36 gives 36. A value stored in build would be out of date after the layout
            // has run.
            card.headBottom = _band->mapTo(this, QPoint(0, _band->height())).y();
            card.headFill = feedBandGradient(width(), look.from, look.to);
        }
        if (_seal)
            card.sealTop = _seal->mapTo(this, QPoint(0, 0)).y();
        card.line = FeedColours::of(this).line;
        paintFeedCard(painter, QRectF(rect()), card);
    } catch (const std::exception&) {
        // A failed paint leaves the card blank for one frame.
    }
}

} // namespace velk::ui

#include "moc_quenzar_feed_pnl.cpp"
