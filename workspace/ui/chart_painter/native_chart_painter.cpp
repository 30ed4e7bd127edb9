/*
 * Draws a complete chart picture from the bar geometry and loosely typed JSON records, where a
 * record lacking a needed number is skipped. Helpers first turn the payload into labels, price
 * levels, cards and filtered shapes without touching a canvas; the paint methods then lay these
 * down back to front. `paint` guards the whole run and `paintBody` fixes the stacking order,
 * clipping to the plot for all but the grid, the axis labels and the last-price tag. The methods
 * are const but share label fonts and text layouts cached for one painting, which `paint` drops at
 * its end. Several lists hold pointers into the payload or into a caller's list, so those owners
 * must outlive them.
 */
#include "workspace/ui/chart_painter/native_chart_painter.h"

#include "workspace/ui/chart_painter/chart_annotations.h"
#include "workspace/ui/chart_painter/chart_geometry.h"
#include "workspace/ui/chart_painter/chart_label_rules.h"
#include "workspace/ui/chart_painter/chart_line_bands.h"
#include "workspace/ui/chart_painter/chart_overlays.h"
#include "workspace/ui/chart_painter/chart_pixel_fill.h"
#include "workspace/ui/chart_painter/overlay_record.h"
#include "workspace/ui/native_plot_painter/native_circle_stamps.h"
#include "workspace/ui/native_plot_painter/plain_glyph_run.h"

#include <QDateTime>
#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRegularExpression>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string>
#include <unordered_map>

namespace velk::ui::chart_terminal {

namespace {

// Counted after the reply's shapes and the drawings are joined but before the time window is
// tested, so shapes out of view use up the limit too.
constexpr int painterShapeLimit = 4'000;
// Counts trades from the front of the history, including those later skipped as incomplete or out
// of view.
constexpr int painterTradeLimit = 100;
// A limit on positions, not lines: each position can give up to three, so 25 positions make at
// most 75 lines.
constexpr int painterLineLimit = 25;
constexpr int painterCardLimit = 3;
// In seconds, 7 × 3600, added to a UTC time before hours and minutes are taken from it.
constexpr double painterBrokerOffset = 25'200; // UTC+7
constexpr double painterCardWidth = 190;
constexpr double painterCardHeight = 26;
const QString painterWatermark = QStringLiteral("Quenzar Velk");

const QColor painterRising(0x9A, 0xD7, 0xCA);
const QColor painterFalling(0x9A, 0x50, 0xC8);
const QColor painterPriceBlue(0x28, 0x64, 0xED);
const QColor painterWin(0x16, 0x8D, 0x70);
const QColor painterLoss(0xCE, 0x40, 0x5B);

// One price field of a position: its JSON key, its colour, its line style as written to overlay
// records, and the short tag shown on its card. A `lineStyle` of 0 also marks the open price in
// `positionCards`.
struct PainterField {
    const char* name;
    const char* colour;
    int lineStyle;
    const char* tag;
};
// The order matters: levels come out in it, and a card placed earlier takes its room first, so a
// position's open price goes ahead of its stop and target.
constexpr std::array<PainterField, 3> painterFields{{
    {"openPrice", "#3987ef", 0, ""},
    {"stopLoss", "#da5474", 2, "SL"},
    {"takeProfit", "#12a58b", 2, "TP"},
}};

// A drawn level of one of the first `limit` positions, in position order and
// field order.
struct PainterLevel {
    int index;
    // Points into the list given to `painterLevels`, which must stay alive and unchanged while the
    // level is used.
    const Json* position;
    const PainterField* field;
    double price;
};

// Gathers the prices that both the position lines and the cards are built from, so the two agree.
// They differ in `limit` alone.
std::vector<PainterLevel> painterLevels(const models::JsonList& positions, size_t limit, double min, double max)
{
    std::vector<PainterLevel> levels;
    const int count = int(std::min(positions.size(), limit));
    for (int index = 0; index < count; ++index) {
        const Json& position = positions[size_t(index)];
        for (const auto& field : painterFields) {
            const auto price = positionChartPrice(position, field.name, index == 0, min, max);
            // A derived price can fall to zero or below: a buy opened at 1 on a chart spanning 20
            // gets a stop at 1 - 2.4 = -1.4, which is dropped here.
            if (price && *price > 0)
                levels.push_back({index, &position, &field, *price});
        }
    }
    return levels;
}

QColor painterAxis(bool dark)
{
    return dark ? QColor(0x82, 0x91, 0xAD) : QColor(0x71, 0x80, 0x99);
}

QColor painterWick(bool dark)
{
    return dark ? QColor(0xC1, 0xC7, 0xD0) : QColor(0x38, 0x36, 0x33);
}

// Scales the alpha the colour already has rather than replacing it: a colour at 0.5 with an
// opacity of 0.6 ends at 0.3.
QColor painterAlpha(QColor colour, double opacity)
{
    colour.setAlphaF(float(std::clamp(opacity, 0.0, 1.0) * colour.alphaF()));
    return colour;
}

QFont painterFont(const QString& family, double size, int weight = QFont::Normal)
{
    QFont font;
    if (!family.isEmpty())
        font.setFamily(family);
    // Qt refuses a pixel size of zero or less, so tiny sizes become 1.
    font.setPixelSize(std::max(1, int(std::lround(size))));
    font.setWeight(QFont::Weight(weight));
    return font;
}

QPen painterPen(const QColor& colour, double width)
{
    QPen pen(colour, width);
    // Qt's default square cap would lengthen a line by half the pen's width at each end; flat caps
    // also match what `ChartPixelFill` draws directly.
    pen.setCapStyle(Qt::FlatCap);
    return pen;
}

// Reads a shape's edge under its own key, or under the shared one for a shape given as a single
// point: `from` and `to` both fall back to `time`, `top` and `bottom` to `price`.
std::optional<double> painterEither(const Json& record, std::string_view key, std::string_view fallback)
{
    if (auto value = models::number(record, key))
        return value;
    return models::number(record, fallback);
}

// Decides just the overlay pass of `paintBody`. A record refused here still reaches the icons, the
// accelerator markers and the annotations.
bool painterOverlayDrawn(const Json& record)
{
    return overlayIsArea(record);
}

QString painterFixed(double value, int precision)
{
    return QString::number(value, 'f', std::clamp(precision, 0, 12));
}

} // namespace

NativeChartPainter::NativeChartPainter(const ChartGeometry& geometry, Json chartData, Json preferences,
                                       models::JsonList drawings, std::optional<QPointF> crosshair, bool dark,
                                       QString fontFamily, QList<QRectF> labelExclusions, int precision,
                                       models::JsonList tradeHistory, models::JsonList tradePositions)
    : _geometry(geometry)
    , _chartData(std::move(chartData))
    , _preferences(std::move(preferences))
    , _drawings(std::move(drawings))
    , _crosshair(crosshair)
    , _dark(dark)
    , _fontFamily(std::move(fontFamily))
    , _labelExclusions(std::move(labelExclusions))
    , _precision(precision)
    , _tradeHistory(std::move(tradeHistory))
    , _tradePositions(std::move(tradePositions))
{
}

// Gives seconds since the epoch, with milliseconds as the fraction, to compare with bar times.
// Anything but a valid, non-empty ISO text gives none.
std::optional<double> NativeChartPainter::utc(const Json& value)
{
    if (!value.is_string())
        return std::nullopt;
    QString text = QString::fromStdString(value.get_ref<const std::string&>());
    if (text.isEmpty())
        return std::nullopt;
    static const QRegularExpression offsetPattern(QStringLiteral("[+-]\\d\\d:\\d\\d$"));
    // Qt reads an ISO text without a zone as local time, so one with neither a Z nor an offset
    // such as +07:00 at its end is marked as UTC first.
    if (!text.contains(QLatin1Char('Z'), Qt::CaseInsensitive) && !offsetPattern.match(text).hasMatch())
        text += QLatin1Char('Z');
    const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    return double(time.toMSecsSinceEpoch()) / 1000.0;
}

// Uses the position's own price when it is above zero. Otherwise the first position's missing stop
// or target is placed at a distance from its open price: for a buy opened at 100 on a chart from
// 90 to 110, 20 × 0.12 = 2.4 puts the target at 102.4 and the stop at 97.6.
std::optional<double> positionChartPrice(const Json& position, std::string_view field, bool first, double min,
                                         double max)
{
    if (auto own = models::number(position, field); own && *own > 0)
        return own;
    if (!first || (field != "stopLoss" && field != "takeProfit"))
        return std::nullopt;
    const auto open = models::number(position, "openPrice");
    if (!open || *open <= 0)
        return std::nullopt;
    // The second term keeps the level off the open price when the range is nearly flat: with `min`
    // equal to `max` and an open of 100 the distance is still 0.015.
    const double distance = std::max((max - min) * 0.12, std::abs(*open) * 0.00015);
    const bool buy = models::isText(models::field(position, "side"), "buy");
    // True for a buy's target and a sell's stop. A side other than "buy" is handled as a sell.
    const bool above = (field == "takeProfit") == buy;
    return above ? *open + distance : *open - distance;
}

// Estimates the money result of closing at `price`: the move in ticks, times the value of a tick,
// times the volume. A buy of 2 opened at 100 and closed at 97.6, with a tick of 0.1 worth 1, gives
// -24 × 1 × 2 = -48.
std::optional<double> positionProtectionPnl(const Json& position, double price)
{
    const auto tickSize = models::number(position, "tickSize");
    const auto open = models::number(position, "openPrice");
    const auto volume = models::number(position, "volume");
    const QString currency = models::textValue(position, "currency", QString());
    // The result is shown in the position's currency and nothing is converted, so the tick value
    // must be in that same currency, and an unnamed currency gives no estimate.
    if (!tickSize || *tickSize <= 0 || !open || !volume || currency.isEmpty()
        || currency != models::textValue(position, "tickValueCurrency", QString()))
        return std::nullopt;
    const bool buy = models::isText(models::field(position, "side"), "buy");
    const double move = buy ? price - *open : *open - price;
    // Gains and losses can have different tick values; no move at all takes the profit one.
    const auto tickValue = models::number(position, move >= 0 ? "profitTickValue" : "lossTickValue");
    if (!tickValue || *tickValue <= 0)
        return std::nullopt;
    const double result = move / *tickSize * *tickValue * *volume;
    // A very small tick size can push the result to infinity, which must not reach a card.
    if (!std::isfinite(result))
        return std::nullopt;
    return result;
}

// Seconds between the first two bars, taken as the step of the whole series; with fewer than two
// bars it is 300. Used to reach past the newest bar in `timeLabels` and `visibleShapes`.
double NativeChartPainter::barInterval() const
{
    const auto& bars = _geometry.bars();
    return bars.size() < 2 ? 300.0 : bars[1].time() - bars[0].time();
}

// Finds or builds the font of one pixel size, with its raw font and ascent, so that labels of the
// same size share them. Callers finish with the returned reference before asking for another size,
// since adding an entry may move the others.
const NativeChartPainter::LabelFont& NativeChartPainter::labelFace(int pixels) const
{
    for (const LabelFont& face : _labelFonts) {
        if (face.pixels == pixels)
            return face;
    }
    const QFont font = painterFont(_fontFamily, pixels);
    _labelFonts.push_back({ pixels, font, QRawFont::fromFont(font), QFontMetricsF(font).ascent() });
    return _labelFonts.back();
}

const QFont& NativeChartPainter::labelFont(int pixels) const
{
    return labelFace(pixels).font;
}

// The quick way for a label: its glyphs are placed on one line without a text layout. When it
// returns false nothing has been drawn and the painter is unchanged, so `label` can go on with the
// layout.
bool NativeChartPainter::plainLabel(
    QPainter& canvas, const QString& text, QPointF position, const QColor& colour, int pixels) const
{
    const LabelFont& face = labelFace(pixels);
    PlainGlyphRun run;
    // A text wider than a line wraps: that is the layout's work.
    if (!layOutPlainGlyphs(face.raw, text, run) || run.width > 110)
        return false;
    canvas.setPen(colour);
    // Glyph runs are placed by their baseline, while `position` is the top of the text, hence the
    // ascent.
    canvas.drawGlyphRun(position + QPointF(0, face.ascent), run.borrowed(face.raw));
    return true;
}

// Draws a text with its top left at `position`, wrapped at 110 px to at most three lines; text
// beyond the third line is not shown. Texts that `plainLabel` refuses get a layout, kept by pixel
// size and text so that a repeated label is shaped once per painting.
void NativeChartPainter::label(QPainter& canvas, const QString& text, QPointF position, const QColor& colour,
                               double font) const
{
    // Enough for every label of a busy chart; past it texts are laid out
    // for one use.
    constexpr int keptLayouts = 8192;
    // Rounded before any lookup, so sizes such as 7.8 and 8.2 share one font and one set of
    // layouts.
    const int pixels = std::max(1, int(std::lround(font)));
    if (plainLabel(canvas, text, position, colour, pixels))
        return;
    QHash<QString, std::shared_ptr<QTextLayout>>& ofSize = _labelLayouts[pixels];
    std::shared_ptr<QTextLayout> layout = ofSize.value(text);
    if (!layout) {
        layout = std::make_shared<QTextLayout>(text, labelFont(pixels));
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout->setTextOption(option);
        // Drawing reuses the glyphs shaped for the layout rather than shaping
        // the text a second time.
        layout->setCacheEnabled(true);
        layout->beginLayout();
        double top = 0;
        for (int i = 0; i < 3; ++i) {
            QTextLine line = layout->createLine();
            if (!line.isValid())
                break;
            // The same 110 px that `plainLabel` tests against; the two must change together, or a
            // text would wrap differently depending on the way it is drawn.
            line.setLineWidth(110);
            line.setPosition(QPointF(0, top));
            top += line.height();
        }
        layout->endLayout();
        // Past the limit the layout is not stored, and the local pointer alone keeps it alive
        // until it is drawn below.
        if (_labelLayoutCount < keptLayouts) {
            ofSize.insert(text, layout);
            ++_labelLayoutCount;
        }
    }
    // The layout carries no colour of its own and takes the pen's, which is why colour is not part
    // of the cache key.
    canvas.setPen(colour);
    layout->draw(&canvas, position);
}

// Seven prices from the top of the plot down, at the same sixths as the horizontal grid lines: a
// range of 90 to 110 at two digits gives 110.00, 106.67, 103.33 and so on to 90.00.
QStringList NativeChartPainter::priceLabels() const
{
    QStringList labels;
    const double min = _geometry.min();
    const double max = _geometry.max();
    for (int i = 0; i <= 6; ++i)
        labels.append(painterFixed(max - (max - min) * i / 6, _precision));
    return labels;
}

// Five clock labels at the quarters of the width, matching the vertical grid lines. `time` stays
// in UTC seconds; the offset goes into the text alone.
std::vector<ChartTimeLabel> NativeChartPainter::timeLabels() const
{
    std::vector<ChartTimeLabel> labels;
    const auto& bars = _geometry.bars();
    if (_geometry.visible().empty())
        return labels;
    const qsizetype n = bars.size();
    const double g = barInterval();
    const double width = _geometry.width();
    for (int i = 0; i <= 4; ++i) {
        const double x = width * i / 4;
        const qsizetype k = _geometry.start() + qsizetype(std::floor(i * _geometry.visibleCount() / 4));
        // The last label's index can lie past the newest bar, whose time is then carried on by
        // whole intervals: with 90 bars, a start of 10 and 80 visible, k is 90 and the time is one
        // interval after the last bar.
        const double time = k < n ? bars[k].time() : bars.last().time() + double(k - n + 1) * g;
        const auto shifted = qint64(std::floor(time + painterBrokerOffset));
        // Adding 1440 and taking the remainder again keeps the minute of the day from 0 to 1439
        // for times before the epoch as well: a `shifted` of -3600 gives -60, then 1380, shown as
        // 23:00.
        const qint64 minutes = ((shifted / 60) % 1440 + 1440) % 1440;
        const QString text = QStringLiteral("%1:%2")
                                 .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                                 .arg(minutes % 60, 2, 10, QLatin1Char('0'));
        // A plot under 35 px has no room for a label: keep it at the left edge.
        labels.push_back({std::clamp(x, 0.0, std::max(width - 35, 0.0)), time, text});
    }
    return labels;
}

models::JsonList NativeChartPainter::overlayList() const
{
    models::JsonList lines;
    models::JsonList overlays;
    // Copied because some of the records point into the local `lines`, which ends with this call.
    for (const Json* record : overlayRecords(lines))
        overlays.push_back(*record);
    return overlays;
}

// Lists the reply's overlay objects, followed by the position lines. The caller lends `lines` as
// storage for the latter and must neither change nor drop it while the pointers are in use.
std::vector<const Json*> NativeChartPainter::overlayRecords(models::JsonList& lines) const
{
    // Pointers into the payload: a busy reply's overlays are not copied once
    // more for every painting.
    std::vector<const Json*> records;
    const Json& overlays = models::field(_chartData, "overlays");
    if (overlays.is_array()) {
        records.reserve(overlays.size() + 3 * painterLineLimit);
        for (const Json& record : overlays) {
            if (record.is_object())
                records.push_back(&record);
        }
    }
    // Filled completely before any address is taken, since a growing list would move its records.
    lines = positionLines();
    for (const Json& line : lines)
        records.push_back(&line);
    return records;
}

// Turns the positions' price levels into records shaped like the reply's own overlays, so the
// later passes need no special case for them. The key joins the ticket and the field name, which
// tells a position's lines apart.
models::JsonList NativeChartPainter::positionLines() const
{
    models::JsonList lines;
    const auto& bars = _geometry.bars();
    if (bars.isEmpty())
        return lines;
    const double newest = bars.last().time();
    for (const auto& level : painterLevels(_tradePositions, painterLineLimit, _geometry.min(), _geometry.max())) {
        const Json& position = *level.position;
        const PainterField& field = *level.field;
        const double price = level.price;
        const QString key = QStringLiteral("position:%1:%2")
                                .arg(models::textValue(position, "ticket"), QLatin1String(field.name));
        lines.push_back(Json{
            {"key", key.toStdString()},
            {"type", "horizontal_line"},
            {"points", Json::array({Json{{"time", newest}, {"price", price}}})},
            {"properties", Json{{"linecolor", field.colour}, {"linewidth", 1}, {"linestyle", field.lineStyle}}},
        });
    }
    return lines;
}

// The given list should include the position lines, as `overlayList` does, to select the same
// shapes as `paintBody`.
std::vector<const Json*> NativeChartPainter::visibleShapes(const models::JsonList& overlays) const
{
    return visibleShapes(!overlays.empty());
}

// Picks the shapes that fall in the visible time span. The reply's shapes take part just when
// there are no overlays, and position lines count as overlays here; the drawings take part either
// way.
std::vector<const Json*> NativeChartPainter::visibleShapes(bool anyOverlay) const
{
    std::vector<const Json*> shapes;
    const auto visible = _geometry.visible();
    if (visible.empty())
        return shapes;
    // Pointers into the painter's own payload: a busy reply's shapes are not
    // copied once more for every painting.
    std::vector<const Json*> joined;
    const Json& reply = models::field(_chartData, "shapes");
    if (!anyOverlay && reply.is_array()) {
        for (const Json& shape : reply) {
            if (shape.is_object())
                joined.push_back(&shape);
        }
    }
    for (const Json& drawing : _drawings) {
        if (drawing.is_object())
            joined.push_back(&drawing);
    }
    // The reply's shapes stand first, so the cut falls on the drawings at the end.
    if (joined.size() > size_t(painterShapeLimit))
        joined.resize(painterShapeLimit);
    const double first = visible.front().time();
    // Twenty bar intervals more, so shapes that begin in the space right of the newest bar are
    // kept.
    const double last = visible.back().time() + 20 * barInterval();
    for (const Json* shape : joined) {
        const auto from = painterEither(*shape, "from", "time");
        const auto to = painterEither(*shape, "to", "time");
        const auto top = painterEither(*shape, "top", "price");
        const auto bottom = painterEither(*shape, "bottom", "price");
        // `paintShapes` reads these four values without testing them again, so a shape lacking one
        // must stop here. Shapes that just touch the edge of the span are kept.
        if (!from || !to || !top || !bottom || *to < first || *from > last)
            continue;
        shapes.push_back(shape);
    }
    return shapes;
}

// Builds the cards in order of priority: a level whose card would stick out of the plot or crowd
// one already placed is left out, not moved.
std::vector<PositionCard> NativeChartPainter::positionCards() const
{
    std::vector<PositionCard> cards;
    std::vector<double> placed;
    const double height = _geometry.height();
    for (const auto& level : painterLevels(_tradePositions, painterCardLimit, _geometry.min(), _geometry.max())) {
        const Json& position = *level.position;
        const PainterField& field = *level.field;
        const int index = level.index;
        const double price = level.price;
        const double y = _geometry.y(price);
        // A card reaches 13 px either side of `y`, so 16 leaves 3 px to the plot's edge. Written
        // as a negated range so that a NaN is turned away too.
        if (!(y >= 16 && y <= height - 16))
            continue;
        if (!cardHasRoom(placed, y))
            continue;
        placed.push_back(y);
        const bool open = field.lineStyle == 0;
        // An open card shows the profit the position reports; a stop or target card shows an
        // estimate for closing at that level.
        const auto result = open ? models::number(position, "profit") : positionProtectionPnl(position, price);
        QString resultText;
        if (result) {
            // A negative number brings its own sign, so a plus is added for zero and above: 12.5
            // becomes +12.50 before the currency.
            resultText = (*result >= 0 ? QStringLiteral("+") : QString()) + QString::number(*result, 'f', 2)
                + QLatin1Char(' ') + models::textValue(position, "currency");
        }
        QString text;
        if (open) {
            text = models::textValue(position, "side").toUpper() + QLatin1Char(' ')
                + models::textValue(position, "volume") + QStringLiteral(" \u00b7 ") + resultText;
        } else {
            const auto own = models::number(position, field.name);
            // No price of its own means the level is the derived one, and the card offers to add
            // it: "+ Add TP est. +48.00 USD", or the bare price in place of the estimate when none
            // can be made.
            if (!own || *own <= 0)
                text = QStringLiteral("+ Add ");
            text += QLatin1String(field.tag) + QLatin1Char(' ');
            text += result ? QStringLiteral("est. ") + resultText : painterFixed(price, _precision);
            text += QStringLiteral("  \u283f");
        }
        cards.push_back({index, QString::fromLatin1(field.name), price, y, text, overlayColor(QString::fromLatin1(field.colour))});
    }
    return cards;
}

void NativeChartPainter::paintBackground(QPainter& canvas, QSize size) const
{
    QLinearGradient gradient(0, 0, 0, size.height());
    gradient.setColorAt(0, _dark ? QColor(0x14, 0x1B, 0x23) : QColor(Qt::white));
    gradient.setColorAt(1, _dark ? QColor(0x28, 0x25, 0x1C) : QColor(0xFF, 0xED, 0xBB));
    canvas.fillRect(QRect(QPoint(0, 0), size), gradient);
}

// Runs the painting so that no exception from it gets out half-way, and leaves the canvas state to
// the outer save and restore.
void NativeChartPainter::paint(QPainter& canvas, QSize size) const
{
    canvas.save();
    try {
        paintBody(canvas, size);
    } catch (...) {
        // A painting that failed half-way shows a clean chart background
        // rather than half a chart.
        canvas.setClipping(false);
        canvas.setOpacity(1);
        canvas.resetTransform();
        paintBackground(canvas, size);
    }
    // Dropped after a failed painting as well. The count goes with the layouts it counts, or later
    // paintings would stop keeping any.
    _labelLayouts.clear();
    _labelLayoutCount = 0;
    _labelFonts.clear();
    canvas.restore();
}

// The order of the calls is the stacking order: what comes later covers what came before. The same
// overlay list serves several passes and is collected once.
void NativeChartPainter::paintBody(QPainter& canvas, QSize size) const
{
    canvas.setRenderHint(QPainter::Antialiasing, true);
    paintBackground(canvas, size);

    const double width = _geometry.width();
    const double height = _geometry.height();
    const QColor axis = painterAxis(_dark);
    canvas.setPen(painterPen(painterAlpha(axis, 0.12), 0.5));
    for (int i = 0; i <= 6; ++i) {
        const double y = height * i / 6;
        drawChartLine(canvas, QLineF(0, y, width, y));
    }
    for (int i = 0; i <= 4; ++i) {
        const double x = width * i / 4;
        drawChartLine(canvas, QLineF(x, 0, x, height));
    }
    const QStringList prices = priceLabels();
    for (int i = 0; i < prices.size(); ++i)
        label(canvas, prices[i], QPointF(width + 5, height * i / 6 - 6), axis);
    for (const auto& time : timeLabels())
        label(canvas, time.text, QPointF(time.x, height + 7), axis);

    // With no visible bars the picture ends at the grid and the price labels. The passes below
    // rely on this: they take the first and last bar without asking.
    if (_geometry.visible().empty())
        return;

    canvas.save();
    canvas.setClipRect(QRectF(0, 0, width, height));
    paintClosedTrades(canvas);
    // Declared before `overlays` and kept to the end of the method, because those pointers reach
    // into it.
    models::JsonList lines;
    const std::vector<const Json*> overlays = overlayRecords(lines);
    for (const Json* record : overlays) {
        if (painterOverlayDrawn(*record))
            overlay(canvas, _geometry, *record, _dark);
    }
    paintShapes(canvas, visibleShapes(!overlays.empty()));
    paintCandles(canvas);
    paintAverage(canvas);
    paintCards(canvas);
    paintChartIcons(canvas, _geometry, std::span<const Json* const>(overlays), _dark);
    // A loop of its own, so the markers of all records lie above the icons.
    for (const Json* record : overlays)
        paintChartAcceleratorMarker(canvas, _geometry, *record, _dark);
    auto annotations = chartAnnotations(_geometry, std::span<const Json* const>(overlays), _dark, _fontFamily,
                                        _labelExclusions);
    for (auto& annotation : annotations) {
        // Each annotation is finished before the next begins, so a later one's leader can cross an
        // earlier one's text.
        annotation.paintLeader(canvas);
        annotation.paint(canvas);
        annotation.release();
    }
    if (_crosshair) {
        // A width of 0 is Qt's cosmetic pen, one device pixel wide at any scale.
        canvas.setPen(painterPen(painterAlpha(axis, 0.6), 0));
        drawChartLine(canvas, QLineF(_crosshair->x(), 0, _crosshair->x(), height));
        drawChartLine(canvas, QLineF(0, _crosshair->y(), width, _crosshair->y()));
    }
    label(canvas, painterWatermark, QPointF(std::max(width / 2 - 48, 0.0), height - 38),
          painterAlpha(painterPriceBlue, 0.35), 11);
    // Ends the clip to the plot, since the tag drawn by `paintLastPrice` lies to the right of it.
    canvas.restore();

    paintLastPrice(canvas);
}

// Draws each closed trade as a line from entry to exit, a triangle at the entry and a ring at the
// exit. Needs at least one visible bar.
void NativeChartPainter::paintClosedTrades(QPainter& canvas) const
{
    const auto visible = _geometry.visible();
    const double first = visible.front().time();
    const double last = visible.back().time();
    const size_t count = std::min<size_t>(_tradeHistory.size(), painterTradeLimit);
    NativeCircleStamps rings{qsizetype(count)};
    for (size_t index = 0; index < count; ++index) {
        const Json& trade = _tradeHistory[index];
        const auto openAt = utc(models::field(trade, "openAt"));
        const auto closedAt = utc(models::field(trade, "closedAt"));
        const auto open = models::number(trade, "open");
        const auto close = models::number(trade, "close");
        if (!openAt || !closedAt || !open || !close || *open <= 0 || *close <= 0 || *closedAt < *openAt)
            continue;
        // A trade with one end out of view is still drawn as long as its time span overlaps the
        // visible bars; the clip cuts the rest.
        if (*closedAt < first || *openAt > last)
            continue;
        const bool buy = models::textValue(trade, "side", QString()).toLower() == QLatin1String("buy");
        // An unchanged price counts as won for a buy but as lost for a sell.
        const bool won = buy ? *close >= *open : *close < *open;
        const QColor result = won ? painterWin : painterLoss;
        const QPointF entry(_geometry.x(*openAt), _geometry.y(*open));
        const QPointF exit(_geometry.x(*closedAt), _geometry.y(*close));
        canvas.setPen(painterPen(painterAlpha(result, 0.65), 1));
        canvas.drawLine(entry, exit);
        // Device y grows downwards, so a buy's triangle sits below the entry pointing up at it,
        // from 5 to 11 px away, and a sell's mirrors it above.
        const double tip = buy ? 5 : -5;
        const double base = buy ? 11 : -11;
        const QPolygonF marker{QPointF(entry.x(), entry.y() + tip), QPointF(entry.x() - 4, entry.y() + base),
                               QPointF(entry.x() + 4, entry.y() + base)};
        canvas.setPen(Qt::NoPen);
        // The triangle's colour tells the side, while the line and the ring tell the result.
        canvas.setBrush(buy ? painterWin : painterLoss);
        canvas.drawPolygon(marker);
        canvas.setBrush(Qt::NoBrush);
        canvas.setPen(painterPen(result, 1.5));
        rings.draw(canvas, exit, 3);
    }
}

// Expects shapes chosen by `visibleShapes`, which guarantees the four edges read here. Strokes and
// fills are tried as direct pixel writes first, and the painter takes those that cannot be.
void NativeChartPainter::paintShapes(QPainter& canvas, const std::vector<const Json*>& shapes) const
{
    const double width = _geometry.width();
    NativeCircleStamps callouts{qsizetype(shapes.size())};
    // Takes the clip and the shift as `paintBody` set them, so it is made after the clip and lives
    // for this loop, which changes pens and brushes but neither of those.
    ChartPixelFill boxes(canvas);
    // Shapes share a few colour texts: each is read once.
    std::unordered_map<std::string, QColor> colours;
    const std::string defaultColour = "#0a84ff";
    for (const Json* record : shapes) {
        const Json& shape = *record;
        const double from = *painterEither(shape, "from", "time");
        const double to = *painterEither(shape, "to", "time");
        const double top = *painterEither(shape, "top", "price");
        const double bottom = *painterEither(shape, "bottom", "price");
        const QPointF p1(_geometry.x(from), _geometry.y(top));
        const QPointF p2(_geometry.x(to), _geometry.y(bottom));
        const Json& colourValue = models::field(shape, "color");
        std::string colourText;
        if (colourValue.is_string() && !colourValue.get_ref<const std::string&>().empty())
            colourText = colourValue.get_ref<const std::string&>();
        else if (colourValue.is_number())
            colourText = models::textValue(colourValue, QString::fromStdString(defaultColour)).toStdString();
        else
            colourText = defaultColour;
        auto known = colours.find(colourText);
        if (known == colours.end())
            known = colours.emplace(colourText, overlayColor(QString::fromStdString(colourText))).first;
        const QColor colour = known->second;
        const double lineWidth = models::number(shape, "lineWidth").value_or(1);
        // Lines the direct path cannot draw go to the painter in the
        // shape's pen.
        const auto stroke = [&](const QLineF& line) {
            if (boxes.lines(std::span<const QLineF>(&line, 1), colour, lineWidth))
                return;
            canvas.setPen(painterPen(colour, lineWidth));
            drawChartLine(canvas, line);
        };
        const Json& kind = models::field(shape, "kind");
        if (models::isText(kind, "box")) {
            // Transparency is a percentage: the default 85 gives an opacity of 0.15. The limits
            // keep a box faintly visible at 100 (0.02) and see-through at 0 (0.7).
            const double transparency = models::number(shape, "transparency").value_or(85);
            // Normalised because a shape whose edges come in the opposite order would give a
            // negative width or height.
            boxes.fillRect(QRectF(p1, p2).normalized(),
                           painterAlpha(colour, std::clamp(1 - transparency / 100, 0.02, 0.7)));
            // Just the edge at the `top` price is stroked; the other three sides are the fill's
            // own border.
            stroke(QLineF(p1, QPointF(p2.x(), p1.y())));
        } else if (models::isText(kind, "line") || models::isText(kind, "trend")) {
            if (models::isTrue(shape, "dashed")) {
                // Cut to the plot so that a line reaching far outside does not cost a dash for
                // each 8 px. Dashes run level at the first point's price and start at the cut
                // edge.
                const double from = std::max(p1.x(), 0.0);
                const double to = std::min(width, p2.x());
                if (!boxes.dashes(p1.y(), from, to, 4, 8, colour, lineWidth)) {
                    canvas.setPen(painterPen(colour, lineWidth));
                    drawChartDashes(canvas, p1.y(), from, to, 4, 8);
                }
            } else {
                stroke(QLineF(p1, p2));
            }
        } else if (models::isText(kind, "callout")) {
            canvas.setPen(Qt::NoPen);
            canvas.setBrush(colour);
            callouts.draw(canvas, p1, 2.5);
            canvas.setBrush(Qt::NoBrush);
        }
        const Json& captionValue = models::field(shape, "label");
        if (captionValue.is_null())
            continue;
        const QString caption = models::textValue(captionValue, QString());
        // Starts 70 px left of the shape's right end, but at most 105 px from the plot's right
        // edge and never left of 0: with a width of 400 and an end at 390 it starts at 295, not
        // 320.
        if (!caption.isEmpty())
            label(canvas, caption, QPointF(std::max(std::min(width - 105, p2.x() - 70), 0.0), p1.y() - 12), colour, 8);
    }
}

void NativeChartPainter::paintCandles(QPainter& canvas) const
{
    // Half a body's width, so a body takes 60% of its bar's slot: 100 bars over 800 px give slots
    // of 8 px and bodies of 4.8 px.
    const double half = 0.3 * _geometry.width() / _geometry.visibleCount();
    const QColor wick = painterWick(_dark);
    const QPen wickPen = painterPen(wick, 1);
    const QPen outline = painterPen(wick, 0.7);
    canvas.setBrush(Qt::NoBrush);
    ChartPixelFill bodies(canvas);
    for (const auto& bar : _geometry.visible()) {
        const double x = _geometry.x(bar.time());
        const QLineF stem(x, _geometry.y(bar.high()), x, _geometry.y(bar.low()));
        // The wick goes first so that the body covers its middle part. A false return means
        // nothing was drawn and the painter must do it.
        if (!bodies.hairline(stem, wick, 1)) {
            canvas.setPen(wickPen);
            drawChartLine(canvas, stem);
        }
        const double yOpen = _geometry.y(bar.open());
        const double yClose = _geometry.y(bar.close());
        // The extra 0.7 px gives a bar whose open equals its close a body that can still be seen.
        const QRectF body(QPointF(x - half, std::min(yOpen, yClose)),
                          QPointF(x + half, std::max(yOpen, yClose) + 0.7));
        bodies.fillRect(body, bar.close() >= bar.open() ? painterRising : painterFalling);
        canvas.setPen(outline);
        canvas.drawRect(body);
    }
}

// Draws the average over the visible bars when the preferences ask for it. The main switch counts
// as on unless it is an explicit false, whereas `ema` must be explicitly true.
void NativeChartPainter::paintAverage(QPainter& canvas) const
{
    const Json& enabled = models::field(_preferences, "quenzarEnabled");
    if (enabled.is_boolean() && !enabled.get<bool>())
        return;
    const Json& quenzar = models::field(_preferences, "quenzar");
    if (!quenzar.is_object() || !models::isTrue(quenzar, "ema"))
        return;
    const Json& series = models::field(_chartData, "e200");
    if (!series.is_array())
        return;
    const auto& bars = _geometry.bars();
    QPainterPath path;
    bool started = false;
    // Values are matched to bars by index, and the series may be shorter than the bars. A missing
    // value is skipped, so the line runs straight from its neighbour before to the one after.
    for (qsizetype i = _geometry.start(); i < _geometry.end() && i < qsizetype(series.size()); ++i) {
        const auto value = models::number(series[size_t(i)]);
        if (!value)
            continue;
        const QPointF point(_geometry.x(bars[i].time()), _geometry.y(*value));
        if (started) {
            path.lineTo(point);
        } else {
            path.moveTo(point);
            started = true;
        }
    }
    // Without this a brush left by an earlier pass would fill the area the path encloses.
    canvas.setBrush(Qt::NoBrush);
    canvas.setPen(painterPen(overlayInk(QStringLiteral("#d6b76b"), _dark), 1));
    canvas.drawPath(path);
}

void NativeChartPainter::paintCards(QPainter& canvas) const
{
    const double width = _geometry.width();
    // The card's 190 px and a 2 px margin at the right; a narrow plot keeps the card 3 px from its
    // left edge and lets the clip cut it.
    const double left = std::max(width - 192, 3.0);
    const QColor background = painterAlpha(_dark ? QColor(0x10, 0x1A, 0x29) : QColor(Qt::white), 0.94);
    const QFont font = painterFont(_fontFamily, 10, QFont::DemiBold);
    const QFontMetricsF metrics(font);
    for (const auto& card : positionCards()) {
        const bool open = card.field == QLatin1String("openPrice");
        const QRectF box(left, card.y - painterCardHeight / 2, painterCardWidth, painterCardHeight);
        canvas.setBrush(background);
        canvas.setPen(painterPen(painterAlpha(card.colour, 0.65), 1));
        canvas.drawRoundedRect(box, 8, 8);
        canvas.setBrush(Qt::NoBrush);
        // Text begins 7 px in. On an open card it ends by 162 px, short of the divider at 167 px
        // on a plot wide enough for the card; the others have no button and may run to 183 of the
        // 190 px.
        const QString text = metrics.elidedText(card.text, Qt::ElideRight, open ? 155 : 176);
        canvas.setFont(font);
        canvas.setPen(card.colour);
        // `drawText` places the baseline, so the ascent is added to reach a top 7 px above the
        // card's middle.
        canvas.drawText(QPointF(left + 7, card.y - 7 + metrics.ascent()), text);
        if (open) {
            canvas.setPen(painterPen(painterAlpha(card.colour, 0.3), 1));
            drawChartLine(canvas, QLineF(width - 25, card.y - 9, width - 25, card.y + 9));
            label(canvas, QStringLiteral("\u00d7"), QPointF(width - 20, card.y - 10), card.colour, 16);
        }
    }
}

// Marks the close of the newest bar of the whole series, even when the view is scrolled away from
// it. Needs at least one bar, and the plot's clip already lifted.
void NativeChartPainter::paintLastPrice(QPainter& canvas) const
{
    const double width = _geometry.width();
    const double close = _geometry.bars().last().close();
    const double y = _geometry.y(close);
    // A price outside the plot's range gets neither line nor tag, and the negated form refuses a
    // NaN too.
    if (!(y >= 0 && y <= _geometry.height()))
        return;
    canvas.setPen(painterPen(painterAlpha(painterPriceBlue, 0.6), 0.5));
    drawChartLine(canvas, QLineF(0, y, width, y));
    canvas.setPen(Qt::NoPen);
    canvas.setBrush(painterPriceBlue);
    canvas.drawRoundedRect(QRectF(width, y - 9, 64, 18), 3, 3);
    canvas.setBrush(Qt::NoBrush);
    label(canvas, painterFixed(close, _precision), QPointF(width + 4, y - 6), Qt::white);
}

} // namespace velk::ui::chart_terminal
