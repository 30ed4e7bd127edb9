/*
 * Builds the chart's help page: a row for each kind of mark, with a small painted sample beside a
 * title and an explanation. The kind string ties the parts together, as the same key picks the
 * drawing in _paint, the heading in title and the words in text. The constructor chooses the rows
 * from the settings and keeps them as entries; when the theme turns between dark and light, _theme
 * goes through those entries and replaces the words and the sample painters in place. A new kind
 * therefore needs a branch in _paint, a title, a text and a place in the constructor's list.
 */
#include "workspace/ui/order_flow/page/flow_help.h"

#include "workspace/ui/order_flow/chart/flow_heat.h"
#include "workspace/ui/order_flow/chart/flow_painter.h"
#include "workspace/ui/theme/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velk::order_flow {

namespace {

// Written as 0xAARRGGBB, so the leading FF is full opacity. These two stay the same in both
// themes, unlike the buy and sell colours, which are handed in.
const QColor helpGold = QColor::fromRgba(0xFFE8B04A);
const QColor helpViolet = QColor::fromRgba(0xFFA98BF0);

// Replaces the colour's own alpha instead of multiplying it, and works on a copy, so the caller's
// colour is unchanged.
QColor helpAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
    return colour;
}

// A dashed line: `on` px dashes starting every `period` px.
void helpDashed(QPainter& painter, QPointF from, QPointF to, double on, double period, const QColor& colour,
                double width)
{
    QPen pen(colour, width);
    // Qt's default square cap would lengthen each dash by half the pen width at both ends and eat
    // into the gaps.
    pen.setCapStyle(Qt::FlatCap);
    // Qt counts dash patterns in pen widths.
    const double unit = width > 0 ? width : 1;
    // For 5 px dashes every 8 px with a 1.2 px pen, this gives a dash of 5 / 1.2 = 4.17 and a gap
    // of 3 / 1.2 = 2.5 pen widths.
    pen.setDashPattern({on / unit, (period - on) / unit});
    painter.setPen(pen);
    painter.drawLine(from, to);
}

void helpLine(QPainter& painter, QPointF from, QPointF to, const QColor& colour, double width)
{
    QPen pen(colour, width);
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    painter.drawLine(from, to);
}

} // namespace

FlowSamplePainter::FlowSamplePainter(QString kind, bool dark, QColor buy, QColor sell, QColor ink)
    : _kind(std::move(kind)), _dark(dark), _buy(buy), _sell(sell), _ink(ink)
{
}

bool FlowSamplePainter::shouldRepaint(const FlowSamplePainter& previous) const
{
    return _kind != previous._kind || _dark != previous._dark || _buy != previous._buy || _sell != previous._sell;
}

void FlowSamplePainter::paint(QPainter& painter) const
{
    painter.save();
    // An exception from the drawing ends here, so restore below still matches save and the
    // widget's paint event is not left by a throw.
    try {
        _paint(painter);
    } catch (...) {
    }
    painter.restore();
}

// Draws the background and then the one picture that belongs to _kind. Most positions are
// fractions of the width and height, with y growing downwards, while bar lengths, radii and line
// widths are in pixels.
void FlowSamplePainter::_paint(QPainter& painter) const
{
    const double w = width;
    const double h = height;
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, w, h), 4, 4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(_dark ? QColor::fromRgba(0xFF0F1622) : QColor::fromRgba(0xFFF3F5F9));
    painter.drawPath(clip);
    // Many fills below run to the full width or height; the clip keeps them inside the rounded
    // corners.
    painter.setClipPath(clip);

    if (_kind == QLatin1String("heat")) {
        const FlowPalettePtr palette = flowHeatColours(_dark, 1, 1);
        const double stripe = w / 16;
        for (int i = 0; i < 16; ++i) {
            // Takes the palette at the middle of each of the 16 stripes: the first gives 0.5 / 16
            // * 254 + 1 = 8.94, so entry 9, and the last gives 247.06, so entry 247.
            const int index = std::clamp(int(std::lround((i + 0.5) / 16 * 254 + 1)), 0, 255);
            const quint32 entry = (*palette)[std::size_t(index)];
            const int alpha = int(entry & 0xFF);
            // A fully transparent entry has nothing to draw, and its zero alpha must not reach the
            // division in `plain`.
            if (alpha == 0)
                continue;
            // The palette holds red, green, blue and alpha from the high byte down, with the
            // colours already multiplied by alpha. QColor wants them plain, so they are divided
            // out again: a channel of 64 at alpha 128 becomes 127.5, rounded to 128. The clamp
            // catches a rounding result above 255.
            const auto plain = [alpha](quint32 channel) {
                return std::clamp(int(std::lround(double(channel & 0xFF) * 255.0 / alpha)), 0, 255);
            };
            // The extra half pixel overlaps the next stripe, so that fractional stripe edges do
            // not leave visible seams.
            painter.fillRect(QRectF(i * stripe, 0, stripe + 0.5, h),
                             QColor(plain(entry >> 24), plain(entry >> 16), plain(entry >> 8), alpha));
        }
    } else if (_kind == QLatin1String("stops")) {
        // The two fills overlap: the faint one covers 0.12 to 0.58 of the height and the second
        // only 0.36 to 0.58, which makes that part darker. Both end at the dashed line, so the
        // three figures have to move together.
        painter.fillRect(QRectF(0, 0.12 * h, w, 0.46 * h), helpAlpha(helpGold, 0.14));
        painter.fillRect(QRectF(0, 0.36 * h, w, 0.22 * h), helpAlpha(helpGold, 0.3));
        helpDashed(painter, {0, 0.58 * h}, {w, 0.58 * h}, 5, 8, helpGold, 1.2);
        painter.fillRect(QRectF(w - 26, 0.76 * h, 20, 5), helpGold);
    } else if (_kind == QLatin1String("hunt")) {
        helpDashed(painter, {0, 0.5 * h}, {w / 2, 0.5 * h}, 5, 8, helpGold, 1.2);
        const double x = 0.62 * w;
        // The bar's wick reaches up to 0.14 of the height, past the dashed level at 0.5, while its
        // body starts at 0.56, back below the level. That is the close back inside which the help
        // text describes. The frame goes on last, around the part that went beyond.
        helpLine(painter, {x, 0.14 * h}, {x, 0.84 * h}, _sell, 1.4);
        painter.fillRect(QRectF(x - 3, 0.56 * h, 6, 0.22 * h), _sell);
        painter.setPen(QPen(_ink, 1.2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(x - 8, 0.08 * h, 16, 0.46 * h));
    } else if (_kind == QLatin1String("lasting")) {
        const QColor strong = _dark ? QColor::fromRgba(0xFFDAEEFF) : QColor::fromRgba(0xFF1C4A8C);
        const QColor weak = _dark ? QColor::fromRgba(0xFF4E92E4) : QColor::fromRgba(0xFF8FB2DE);
        // The upper line ends in a small upright block, the square end that the text explains as
        // filled; the lower one fades out, for an order that was withdrawn.
        painter.fillRect(QRectF(0, 0.3 * h - 2, 0.7 * w, 4), strong);
        painter.fillRect(QRectF(0.7 * w - 2, 0.3 * h - 5, 2.5, 10), strong);
        painter.fillRect(QRectF(0, 0.7 * h - 1, 0.4 * w, 2), weak);
        // The gradient covers exactly the rectangle it fills, 0.4 to 0.8 of the width, and starts
        // in the solid line's colour, so no step shows where they meet.
        QLinearGradient fade(QPointF(0.4 * w, 0), QPointF(0.8 * w, 0));
        fade.setColorAt(0, weak);
        fade.setColorAt(1, helpAlpha(weak, 0));
        painter.fillRect(QRectF(0.4 * w, 0.7 * h - 1, 0.4 * w, 2), fade);
    } else if (_kind == QLatin1String("setup")) {
        const double x = 0.2 * w;
        // Shows a short: the stop edge lies above the entry at 0.46 of the height and the target
        // below it. Each fill's height is the distance between its two lines, as 0.12 + 0.34 =
        // 0.46 and 0.46 + 0.42 = 0.88.
        painter.fillRect(QRectF(x, 0.12 * h, w - x, 0.34 * h), helpAlpha(_sell, 0.22));
        painter.fillRect(QRectF(x, 0.46 * h, w - x, 0.42 * h), helpAlpha(_buy, 0.2));
        helpLine(painter, {x, 0.12 * h}, {w, 0.12 * h}, _sell, 1.2);
        helpLine(painter, {x, 0.46 * h}, {w, 0.46 * h}, _ink, 1.2);
        helpLine(painter, {x, 0.88 * h}, {w, 0.88 * h}, _buy, 1.2);
    } else if (_kind == QLatin1String("wall")) {
        painter.fillRect(QRectF(0, 0.42 * h, w, 6), helpAlpha(_sell, 0.18));
        helpLine(painter, {6, 0.5 * h}, {w, 0.5 * h}, _sell, 1.6);
        painter.setPen(Qt::NoPen);
        painter.setBrush(_sell);
        painter.drawEllipse(QPointF(6, 0.5 * h), 2.6, 2.6);
        // Bars grow leftwards from the right edge, as they do along the price scale. The longest
        // one sits at 0.5, level with the wall line, and the only buy bar lies below it.
        const struct {
            double y;
            double length;
            bool buy;
        } bars[] = {{0.2, 10, false}, {0.5, 30, false}, {0.8, 16, true}};
        for (const auto& bar : bars) {
            painter.fillRect(QRectF(w - bar.length, bar.y * h - 2, bar.length, 4),
                             helpAlpha(bar.buy ? _buy : _sell, 0.9));
        }
    } else if (_kind == QLatin1String("bubble")) {
        painter.setPen(Qt::NoPen);
        // The small bubbles are faint and have no outline; the large one is opaque and ringed,
        // matching the difference the text explains.
        painter.setBrush(helpAlpha(_buy, 0.32));
        painter.drawEllipse(QPointF(0.18 * w, 0.6 * h), 3, 3);
        painter.setBrush(helpAlpha(_sell, 0.32));
        painter.drawEllipse(QPointF(0.36 * w, 0.32 * h), 4.5, 4.5);
        painter.drawEllipse(QPointF(0.5 * w, 0.7 * h), 2.5, 2.5);
        const QPointF centre(0.76 * w, 0.5 * h);
        painter.setBrush(helpAlpha(_buy, 1));
        painter.setPen(QPen(_ink, 1.5));
        painter.drawEllipse(centre, 11, 11);
        QFont font(QStringLiteral("monospace"));
        font.setStyleHint(QFont::Monospace);
        font.setPixelSize(10);
        font.setWeight(QFont::Bold);
        painter.setFont(font);
        // The number stands on the solid buy colour, so it takes a dark ink in the dark theme and
        // white in the light one.
        painter.setPen(_dark ? QColor::fromRgba(0xFF0F1622) : QColor::fromRgba(0xFFFFFFFF));
        painter.drawText(QRectF(centre.x() - 11, centre.y() - 11, 22, 22), Qt::AlignCenter, QStringLiteral("25"));
    } else if (_kind == QLatin1String("profile")) {
        // Row 3 is the longest and takes amber as the POC. Its neighbours, rows 2 and 4, are drawn
        // at 0.7 as the value area and the rest at 0.3; outside row 3, even rows use the buy
        // colour and odd rows the sell colour.
        const double lengths[] = {10, 18, 30, 44, 36, 22, 12};
        for (int i = 0; i < 7; ++i) {
            QColor colour;
            if (i == 3)
                colour = helpGold;
            else
                colour = helpAlpha(i % 2 == 0 ? _buy : _sell, i == 2 || i == 4 ? 0.7 : 0.3);
            painter.fillRect(QRectF(0, 3 + 4.8 * i, lengths[i], 3.6), colour);
        }
    } else if (_kind == QLatin1String("lines")) {
        helpLine(painter, {0, 0.25 * h}, {w, 0.32 * h}, helpViolet, 1.5);
        helpLine(painter, {0, 0.55 * h}, {w, 0.55 * h}, helpGold, 1.2);
        // The thinnest line Qt draws: one device pixel.
        QPen pen(helpAlpha(_ink, 0.5), 0);
        pen.setDashPattern({5, 4});
        painter.setPen(pen);
        painter.drawLine(QPointF(0, 0.8 * h), QPointF(w, 0.8 * h));
    } else {
        // Drawn for "move", and also for a kind that no branch above knows.
        const QPointF c(w / 2, h / 2);
        QPen pen(helpAlpha(_ink, 0.7), 1.4);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        painter.drawLine(QPointF(c.x() - 18, c.y()), QPointF(c.x() + 18, c.y()));
        painter.drawLine(QPointF(c.x(), c.y() - 11), QPointF(c.x(), c.y() + 11));
        // Each pass adds one horizontal and one vertical arrowhead. For side 1 the right tip is at
        // c.x + 18 with its strokes going back 5 px to the left; for side -1 the signs turn round
        // and the left tip points outwards.
        for (const double side : {-1.0, 1.0}) {
            const QPointF end(c.x() + side * 18, c.y());
            painter.drawLine(end, QPointF(end.x() - side * 5, end.y() - 4));
            painter.drawLine(end, QPointF(end.x() - side * 5, end.y() + 4));
            const QPointF tip(c.x(), c.y() + side * 11);
            painter.drawLine(tip, QPointF(tip.x() - 4, tip.y() - side * 5));
            painter.drawLine(tip, QPointF(tip.x() + 4, tip.y() - side * 5));
        }
    }
}

FlowHelpSample::FlowHelpSample(FlowSamplePainter painter, QWidget* parent) : QWidget(parent), _painter(std::move(painter))
{
    setFixedSize(FlowSamplePainter::width, FlowSamplePainter::height);
}

void FlowHelpSample::setPainter(FlowSamplePainter painter)
{
    // The comparison has to come before emplace, which destroys the old painter and moves from the
    // new one. _repaints counts the updates asked for here, not the paint events that follow.
    const bool repaint = painter.shouldRepaint(*_painter);
    _painter.emplace(std::move(painter));
    if (repaint) {
        ++_repaints;
        update();
    }
}

void FlowHelpSample::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    _painter->paint(painter);
}

// The list is built at the first call and kept. A kind that is not in it gives an empty string.
QString FlowHelp::title(const QString& kind)
{
    static const QList<std::pair<QString, QString>> titles{
        {QStringLiteral("stops"), QStringLiteral("Stop zones: where stops likely rest")},
        {QStringLiteral("hunt"), QStringLiteral("Hunts: stops taken, price back inside")},
        {QStringLiteral("lasting"), QStringLiteral("Large resting orders: one line each")},
        {QStringLiteral("setup"), QStringLiteral("Setup (test)")},
        {QStringLiteral("heat"), QStringLiteral("Heatmap: orders waiting in the book")},
        {QStringLiteral("wall"), QStringLiteral("Liquidity walls: the zones that matter")},
        {QStringLiteral("bubble"), QStringLiteral("Bubbles: trades that went through")},
        {QStringLiteral("profile"), QStringLiteral("Volume profile: where most traded")},
        {QStringLiteral("lines"), QStringLiteral("Lines")},
        {QStringLiteral("move"), QStringLiteral("Moving around")},
    };
    for (const auto& [name, text] : titles) {
        if (name == kind)
            return text;
    }
    return {};
}

// Only "lasting" and "heat" word themselves by theme and only "move" by input method; an unknown
// kind gives an empty string.
QString FlowHelp::text(const QString& kind, bool dark, bool touch)
{
    if (kind == QLatin1String("stops"))
        return QStringLiteral(
            "An amber band sits just beyond a swing high (buy stops) or a swing low (sell stops). Its darker part is "
            "where about half of the stops sit, the lighter part where nearly all do. The bar and the figure beside "
            "its name are the XAU that traded at that swing: a rough guide to how much stands behind it, not a "
            "count. No feed shows the stop orders themselves.");
    if (kind == QLatin1String("hunt"))
        return QStringLiteral(
            "When price goes through a zone with a burst of market orders, closes back inside and stays there, the "
            "chart frames those bars and says Hunt complete. If price stays beyond the zone it says Broke through. "
            "The Hunt panel follows each step as it happens and lists what fired at every zone already taken.");
    // The colour word is the opposite of the theme because the strong line in the sample is pale
    // on dark and deep blue on light. A change to those colours in _paint has to be followed here.
    if (kind == QLatin1String("lasting"))
        return QStringLiteral("A ") + (dark ? QStringLiteral("light") : QStringLiteral("dark"))
            + QStringLiteral(
                " blue line is one price that held far more than the rest of the book for a minute or longer, drawn "
                "from when it appeared to when it went. A square end means trades filled it; a faded end means it "
                "was withdrawn. The ordinary book is left out.");
    if (kind == QLatin1String("setup"))
        return QStringLiteral(
            "After stops are taken inside a supply or demand zone of M5 or higher and price closes back inside, the "
            "chart draws an entry, a stop beyond the hunt and two targets, and the panel says how each earlier one "
            "ended. It is a rule read from the record and still being tested: it says what the rule sees, not what "
            "will happen. Overlays switches it off.");
    if (kind == QLatin1String("heat"))
        return QStringLiteral("Each row is a price. Faint blue means little is waiting there; bright ")
            + (dark ? QStringLiteral("amber and white") : QStringLiteral("dark blue"))
            + QStringLiteral(" means a lot. The scale in the corner of the chart gives the sizes.");
    if (kind == QLatin1String("wall"))
        return QStringLiteral(
            "A line with a label marks a price where far more is waiting than around it: a bid wall under the "
            "price, an ask wall above it, with its size now and its price on the scale. The bars along the price "
            "scale are the whole book at this moment.");
    if (kind == QLatin1String("bubble"))
        return QStringLiteral(
            "A bubble is buying (↑) or selling (↓) at one price; bigger means more. Small ones stay faint. A ringed "
            "bubble with a number is a large one. The Big trades list holds them all and takes the chart to each.");
    if (kind == QLatin1String("profile"))
        return QStringLiteral(
            "The bars on the left show how much traded at each price. The amber row is the POC, the price with the "
            "most; the stronger rows around it are the value area.");
    if (kind == QLatin1String("lines"))
        return QStringLiteral(
            "Violet is the session VWAP with its bands. Amber is the POC and the value area. Dashed grey lines are "
            "the session and prior-session levels. Boxes are strong zones from higher timeframes.");
    if (kind == QLatin1String("move"))
        return touch ? QStringLiteral("Drag to move through time and price. Pinch to zoom. Hold a bar to read it. "
                                      "Drag the price scale to stretch it, and double-tap it to fit.")
                     : QStringLiteral("Drag to move through time and price. Scroll to zoom, Shift and scroll to move "
                                      "in time. Drag the price scale to stretch it, and double-click it to fit.");
    return {};
}

FlowHelp::FlowHelp(const FlowSettings& settings, bool touch, QWidget* parent)
    : QWidget(parent), _buyColor(settings.buyColor), _sellColor(settings.sellColor), _touch(touch)
{
    setObjectName(QStringLiteral("flow-help-content"));
    const bool dark = ui::themeOf(this).dark;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* heading = new QLabel(QStringLiteral("How to read this chart"), this);
    ui::setTextRole(heading, ui::TextRole::titleLarge);
    column->addWidget(heading);
    auto* intro = new QLabel(QStringLiteral("Gold order flow: where orders are waiting, and where trades went "
                                            "through. Sizes are in XAU, prices in USD."),
                             this);
    intro->setWordWrap(true);
    ui::setTextRole(intro, ui::TextRole::bodyMedium);
    column->addWidget(intro);

    QStringList kinds;
    // With the hunt study off, the setup row is left out too, even if setups are on. The choice is
    // made once: a theme change refreshes the rows but does not add or remove any.
    if (settings.hunt) {
        kinds << QStringLiteral("stops") << QStringLiteral("hunt") << QStringLiteral("lasting");
        if (settings.setups)
            kinds << QStringLiteral("setup");
    }
    kinds << QStringLiteral("heat") << QStringLiteral("wall") << QStringLiteral("bubble") << QStringLiteral("profile")
          << QStringLiteral("lines") << QStringLiteral("move");
    const FlowColours colours = FlowColours::of(dark, _buyColor, _sellColor);
    for (const QString& kind : kinds) {
        auto* row = new QWidget(this);
        row->setObjectName(QStringLiteral("flow-help-") + kind);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(12);
        Entry entry;
        entry.kind = kind;
        // The row owns the sample and both labels through Qt's parent link, so the entry's
        // pointers are plain references for _theme to use.
        entry.sample = new FlowHelpSample(FlowSamplePainter(kind, dark, colours.buy, colours.sell, ui::themeOf(this).ink()), row);
        line->addWidget(entry.sample, 0, Qt::AlignTop);
        auto* words = new QVBoxLayout;
        words->setSpacing(2);
        entry.title = new QLabel(title(kind), row);
        entry.title->setWordWrap(true);
        ui::setTextRole(entry.title, ui::TextRole::titleSmall);
        entry.text = new QLabel(text(kind, dark, _touch), row);
        entry.text->setWordWrap(true);
        ui::setTextRole(entry.text, ui::TextRole::bodyMedium);
        words->addWidget(entry.title);
        words->addWidget(entry.text);
        line->addLayout(words, 1);
        column->addWidget(row);
        _entries.append(entry);
    }
    auto* views = new QLabel(
        QStringLiteral("Four views set the chart up in one step: Hunt (stop zones, hunts, big trades and large "
                       "resting orders), Simple (heatmap, walls and large trades only), Scalper (adds levels, depth "
                       "and the tape) and Full (footprint numbers over the heatmap). Everything here is analysis "
                       "only; nothing places an order."),
        this);
    views->setWordWrap(true);
    ui::setTextRole(views, ui::TextRole::bodySmall);
    column->addWidget(views);
    // Records the theme the rows were built for, which _theme compares against.
    _dark = dark;
}

void FlowHelp::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // After any of these events the theme is looked up again; _theme itself decides whether
    // something has to change.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange
        || event->type() == QEvent::ParentChange)
        _theme();
}

void FlowHelp::_theme()
{
    const ui::VelkTheme& theme = ui::themeOf(this);
    if (_dark == theme.dark)
        return;
    _dark = theme.dark;
    const FlowColours colours = FlowColours::of(theme.dark, _buyColor, _sellColor);
    // Titles are the same in both themes and are left alone. The colours are worked out again from
    // the stored buy and sell settings, and setPainter asks for a repaint only if the new painter
    // reports a difference.
    for (const Entry& entry : _entries) {
        entry.text->setText(text(entry.kind, theme.dark, _touch));
        entry.sample->setPainter(FlowSamplePainter(entry.kind, theme.dark, colours.buy, colours.sell, theme.ink()));
    }
}

} // namespace velk::order_flow

#include "moc_flow_help.cpp"
