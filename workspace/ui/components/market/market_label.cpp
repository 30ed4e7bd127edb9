/*
 * Turns a broker's spelling of a symbol into a fixed look and draws it. Symbols are interpreted in
 * marketIdentity() alone: MarketBadge keeps its result and paints from it, while MarketLabel takes
 * its texts from it and hands the raw symbol on to its badge, so the two agree. The identity is
 * settled at construction; fonts and theme colours are looked up when painting or in applyTheme().
 * BoxDecoration is independent of symbols and paints a filled, bordered, rounded box.
 */
#include "workspace/ui/components/market/market_label.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <array>

namespace velk::ui {

namespace {

struct KnownMarket {
    // Compared with the normalised symbol, so it has to be upper case and free of "_", "/" and
    // blanks to match.
    const char* prefix;
    QRgb color;
    const char16_t* mark;
    const char16_t* name;
    const char* pair;
};

// Searched in this order.
constexpr std::array<KnownMarket, 4> knownMarkets{{
    {"XAUUSD", 0xFFA67416, u"Au", u"Gold \u00B7 US Dollar", "XAU/USD"},
    {"EURUSD", 0xFF2768E9, u"\u20AC", u"Euro \u00B7 US Dollar", "EUR/USD"},
    {"GBPUSD", 0xFF8157C8, u"\u00A3", u"Pound \u00B7 US Dollar", "GBP/USD"},
    {"USDJPY", 0xFF087D74, u"\u00A5", u"US Dollar \u00B7 Yen", "USD/JPY"},
}};


} // namespace

MarketIdentity marketIdentity(const QString& symbol)
{
    QString normalised = symbol.toUpper();
    normalised.remove(u'_').remove(u'/').remove(u' ');
    for (const KnownMarket& market : knownMarkets) {
        // Only the start has to match, so a suffix does no harm: "eur/usd.pro" becomes
        // "EURUSD.PRO" and gives EUR/USD, while "EURJPY" matches no entry.
        if (normalised.startsWith(QLatin1String(market.prefix))) {
            return {QColor::fromRgba(market.color), QString::fromUtf16(market.mark),
                    QString::fromUtf16(market.name), QString::fromLatin1(market.pair)};
        }
    }
    // The first character as given; a surrogate pair stays whole.
    QString mark = QStringLiteral("\u00B7");
    if (!symbol.isEmpty())
        mark = symbol.left(symbol.front().isHighSurrogate() && symbol.size() > 1 ? 2 : 1);
    // The pair is the symbol as given, not its normalised form: "us_500" keeps that spelling, with
    // "u" as its mark. An empty symbol has the middle dot and an empty pair.
    return {QColor::fromRgba(0xFF65758B), mark, QStringLiteral("Broker contract"), symbol};
}

// ---- MarketBadge -------------------------------------------------------------

MarketBadge::MarketBadge(const QString& symbol, int size, QWidget* parent)
    : ThemedWidget(parent), _identity(marketIdentity(symbol)), _size(size)
{
    setFixedSize(size, size);
    setAccessibleName(_identity.pair);
}

QColor MarketBadge::markColour() const
{
    if (!themeOf(this).dark)
        return _identity.color;
    // 48 % of the way toward white.
    const QColor c = _identity.color;
    // Each channel moves by 48 % of its distance to 255, so it cannot overflow: the euro blue (39,
    // 104, 233) becomes (143, 176, 244).
    const auto mix = [](int channel) { return qRound(channel + (255 - channel) * 0.48); };
    return QColor(mix(c.red()), mix(c.green()), mix(c.blue()), c.alpha());
}

void MarketBadge::paintEvent(QPaintEvent*)
{
    const bool dark = themeOf(this).dark;
    const QColor colour = _identity.color;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, _size, _size);
    QPainterPath path;
    // Half a pixel in on each side, so that the one-pixel outline, centred on the path, is not
    // clipped by the widget's edge.
    path.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius(), cornerRadius());
    QLinearGradient fill(box.topLeft(), box.bottomRight());
    fill.setColorAt(0, withAlpha(colour, dark ? 0.25 : 0.14));
    fill.setColorAt(1, withAlpha(colour, 0.055));
    painter.fillPath(path, fill);
    painter.setPen(QPen(withAlpha(colour, 0.18), 1));
    painter.drawPath(path);

    // Drawn from a large font and scaled, so that fractional sizes are exact.
    constexpr int reference = 100;
    QFont font = velkFont(themeOf(this), reference, 700);
    const QFontMetricsF metrics(font);
    const qreal factor = markSize() / reference;
    const QRectF bounds = metrics.tightBoundingRect(_identity.mark);
    const qreal advance = metrics.horizontalAdvance(_identity.mark);
    painter.translate(box.center());
    painter.scale(factor, factor);
    painter.setFont(font);
    painter.setPen(markColour());
    // The origin is now the badge's centre. Across, half the advance is used; down, the middle of
    // the ink, so that marks of different heights all sit centred. That middle has a negative y
    // above the baseline, so negating it moves the baseline down.
    painter.drawText(QPointF(-advance / 2, -bounds.center().y()), _identity.mark);
}

// ---- MarketLabel -------------------------------------------------------------

MarketLabel::MarketLabel(const QString& symbol, bool compact, QWidget* parent)
    : ThemedWidget(parent), _compact(compact)
{
    const MarketIdentity identity = marketIdentity(symbol);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(9);
    _badge = new MarketBadge(symbol, compact ? 26 : 30, this);
    row->addWidget(_badge, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    _pair = new ElidedText(identity.pair, this);
    _pair->setLineHeight(1.1);
    texts->addWidget(_pair);
    if (!compact) {
        _name = new ElidedText(identity.name, this);
        _name->setLineHeight(1.2);
        texts->addWidget(_name);
    }
    row->addLayout(texts, 1);
    // addLayout() takes no alignment, and setAlignment() finds only a layout that is already in
    // the row.
    row->setAlignment(texts, Qt::AlignVCenter);
    // Comes last, as applyTheme() uses _pair unchecked and tells by _name whether there is a
    // second line.
    applyTheme();
}

void MarketLabel::applyTheme()
{
    const VelkTheme& theme = themeOf(this);
    _pair->setFont(velkFont(theme, _compact ? 13 : 14, 700));
    _pair->setColour(theme.ink());
    if (_name) {
        _name->setFont(velkFont(theme, 10, theme.text.bodySmall.weight));
        _name->setColour(theme.text.bodySmall.color);
    }
}

// ---- BoxDecoration -----------------------------------------------------------

void BoxDecoration::paint(QPainter& painter, const QRectF& box) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A stroke lies half on each side of its path, so this inset keeps the border within `box`.
    const qreal inset = borderColor.isValid() ? borderWidth / 2 : 0;
    QPainterPath path;
    path.addRoundedRect(box.adjusted(inset, inset, -inset, -inset), radius, radius);
    if (gradient.size() >= 2) {
        QLinearGradient fill(box.topLeft(), box.bottomRight());
        // Three colours land at 0, 0.5 and 1. A single colour has its own branch, as it would
        // divide by zero here.
        for (qsizetype i = 0; i < gradient.size(); ++i)
            fill.setColorAt(qreal(i) / (gradient.size() - 1), gradient[i]);
        painter.fillPath(path, fill);
    } else if (gradient.size() == 1) {
        painter.fillPath(path, gradient.front());
    } else if (color.isValid()) {
        painter.fillPath(path, color);
    }
    if (borderColor.isValid() && borderWidth > 0) {
        painter.setPen(QPen(borderColor, borderWidth));
        painter.drawPath(path);
    }
    painter.restore();
}

BoxDecoration dashboardHeroDecoration()
{
    BoxDecoration decoration;
    decoration.radius = 8;
    decoration.borderColor = QColor::fromRgba(0xFF487DCC);
    decoration.borderWidth = 1;
    decoration.gradient = {QColor::fromRgba(0xFF2052B8), QColor::fromRgba(0xFF2864ED), QColor::fromRgba(0xFF3D8CC1)};
    return decoration;
}

} // namespace velk::ui

#include "moc_market_label.cpp"
