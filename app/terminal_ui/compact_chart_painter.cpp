/*
 * Paints the whole compact chart from one fixed geometry, payload, preference set and position
 * list. Positions are turned into horizontal-line records and joined to the payload's overlays, so
 * one routine draws both. The passes run from back to front: grid, areas and lines, candles,
 * average, cards, glyphs, labels, crosshair and last price. Colours and pens are kept in caches
 * that the const drawing methods fill, so one painter must not paint on two threads at once. A new
 * painter is compared with the previous one to tell whether a repaint is due.
 */
#include "app/terminal_ui/compact_chart_painter.h"

#include "app/terminal_ui/compact_chart_annotations.h"
#include "app/terminal_ui/compact_chart_glyphs.h"
#include "app/terminal_ui/compact_chart_ink.h"
#include "workspace/core/models/broker_time.h"
#include "workspace/ui/chart_painter/chart_label_rules.h"
#include "workspace/ui/chart_painter/chart_line_bands.h"
#include "workspace/ui/chart_painter/chart_overlays.h"
#include "workspace/ui/chart_painter/native_chart_painter.h"
#include "workspace/ui/chart_painter/overlay_record.h"
#include "workspace/ui/native_plot_painter/native_circle_stamps.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLineF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace velk::app {

namespace {

using namespace std::string_view_literals;

using ui::chart_terminal::drawChartLine;
using ui::chart_terminal::drawChartLines;
using ui::chart_terminal::overlayColor;
using ui::chart_terminal::overlayInk;

// Positions, not lines: 25 positions with three levels each give at most 75 line records.
constexpr int compactLineLimit = 25;
// Also counted in positions, so at most nine cards are tried, fewer where levels lie close
// together.
constexpr int compactCardLimit = 3;
constexpr std::size_t compactShapeLimit = 4000;
constexpr double compactDash = 4;
constexpr double compactDashPeriod = 8;
// The raster engine shares a fill of 96 rows or more among threads.
constexpr int compactBackdropRows = 64;
const QString compactFallbackColour = QStringLiteral("#0a84ff");

// One price level of a position. The colour is held twice: as text for the line record, which
// passes through the overlay colour mapping, and as a colour for the card. A line style of 2 is
// drawn dashed by overlay(), and 0 is how cards() recognises the open level.
struct CompactLevel {
    const char* field;
    const char* colourText;
    QColor colour;
    int lineStyle;
};

// The order matters to cards(): the open level is tried before stop and target, so it gets the
// room when they lie close together.
const std::array<CompactLevel, 3>& compactLevels()
{
    static const std::array<CompactLevel, 3> levels{{
        {"openPrice", "#3987ef", NativeChartPainter::openLevel, 0},
        {"stopLoss", "#da5474", NativeChartPainter::stopLevel, 2},
        {"takeProfit", "#12a58b", NativeChartPainter::targetLevel, 2},
    }};
    return levels;
}

QColor compactAlpha(QColor colour, double alpha)
{
    // Replaces the colour's alpha and does not multiply it, so a colour that was already
    // translucent loses its own value.
    colour.setAlphaF(std::clamp(alpha, 0.0, 1.0));
    return colour;
}

QString compactFixed(double value, int precision)
{
    return QString::number(value, 'f', std::clamp(precision, 0, 12));
}

std::optional<double> compactFinite(const Json& map, std::string_view key)
{
    return models::number(map, key);
}

// The part of segment a–b inside `area` as parameters t0 ≤ t1 of a + t (b − a)
// (Liang–Barsky); false when none of it is inside.
bool compactClip(QPointF a, QPointF b, const QRectF& area, double& t0, double& t1)
{
    t0 = 0;
    t1 = 1;
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    // The four entries stand for the left, right, top and bottom edges. A negative p means the
    // segment enters through that edge as t grows, a positive one that it leaves.
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x() - area.left(), area.right() - a.x(), a.y() - area.top(), area.bottom() - a.y()};
    for (int i = 0; i < 4; ++i) {
        // The segment runs parallel to this edge: it is either wholly outside or not limited by
        // it, and dividing by p would fail.
        if (p[i] == 0) {
            if (q[i] < 0) {
                return false;
            }
            continue;
        }
        const double r = q[i] / p[i];
        if (p[i] < 0) {
            t0 = std::max(t0, r);
        } else {
            t1 = std::min(t1, r);
        }
        if (t0 > t1) {
            return false;
        }
    }
    return std::isfinite(t0) && std::isfinite(t1);
}

// The point at parameter t, taken from the nearer end so that a far-away end
// costs no precision.
QPointF compactAt(QPointF a, QPointF b, double t)
{
    return t <= 0.5 ? a + (b - a) * t : b - (b - a) * (1 - t);
}

// Dashes of `dash` px every `period` px along a–b, counted from a, drawn only
// where the segment crosses `area`: the dashes inside are the very ones of
// the whole segment, and a point far outside costs nothing.
void compactDashes(
    QPainter& canvas, CompactInk& ink, QPointF a, QPointF b, const QRectF& area, double dash, double period)
{
    // The negated test turns away NaN as well as a zero length, which would otherwise be a divisor
    // below.
    const double length = QLineF(a, b).length();
    if (!(length > 0) || !std::isfinite(length)) {
        return;
    }
    double t0 = 0;
    double t1 = 1;
    if (!compactClip(a, b, area, t0, t1)) {
        return;
    }
    const QPointF entry = compactAt(a, b, t0);
    const QPointF direction = (b - a) / length;
    const double inside = (t1 - t0) * length;
    // fmod is exact: the phase of the pattern where the segment enters.
    const double phase = std::fmod(t0 * length, period);
    // Only a level running left to right takes this way, since the run is laid with rising x. A
    // level running the other way goes through the general loop, which counts its dashes from its
    // own start.
    if (a.y() == b.y() && b.x() > a.x()) {
        // A level: the same dashes, the whole ones filled as one run of the
        // pattern after the one the segment may enter in.
        const double y = entry.y();
        // Goes back to where the current dash began. A level starting at x = -20 and entering at
        // -2 has a phase of 18 mod 8 = 2, so that dash began at -4. Its last 2 px are drawn, and
        // the regular run starts at 4.
        double from = entry.x() - phase;
        if (phase > 0) {
            if (dash > phase) {
                drawChartLine(canvas, QLineF(entry.x(), y, entry.x() + std::min(dash - phase, inside), y));
            }
            from += period;
        }
        ui::chart_terminal::drawChartDashes(canvas, y, from, entry.x() + inside, dash, period);
        return;
    }
    std::vector<QLineF> dashes;
    // The part inside the area cannot be longer than width plus height, so this bounds the number
    // of dashes whatever the length of the whole segment.
    const double limit = std::min(inside, area.width() + area.height() + period);
    // Starting at minus the phase keeps the pattern in step with the segment's first point. The
    // max below cuts a dash that began before the entry, and the length check drops one that ended
    // there.
    for (double s = -phase; s < limit; s += period) {
        const double from = std::max(s, 0.0);
        const double to = std::min(s + dash, inside);
        if (to > from) {
            dashes.emplace_back(entry + direction * from, entry + direction * to);
        }
    }
    ink.lines(dashes, canvas.pen());
}

// The members of an overlay record that drawing reads, found in one walk
// over the record and one over its properties rather than a search for
// each; the first of a name counts, as models::field finds it.
struct CompactRecord {
    std::string_view type; // empty unless a text
    const Json* key = nullptr;
    const Json* points = nullptr;
    const Json* properties = nullptr;
};

// The result borrows from the record: its pointers and the type's text view hold only while the
// record lives unchanged. A record that is not an object gives empty fields, which overlay() then
// turns away for want of points.
CompactRecord compactRecord(const Json& record)
{
    CompactRecord fields;
    if (!record.is_object()) {
        return fields;
    }
    const Json* type = nullptr;
    for (const auto& [text, value] : record.get_ref<const Json::object_t&>()) {
        const std::string_view name = text;
        const Json** slot = name == "type"sv ? &type
            : name == "key"sv                ? &fields.key
            : name == "points"sv             ? &fields.points
            : name == "properties"sv         ? &fields.properties
                                             : nullptr;
        if (slot && !*slot) {
            *slot = &value;
        }
    }
    if (type && type->is_string()) {
        fields.type = type->get_ref<const std::string&>();
    }
    return fields;
}

struct CompactProperties {
    const Json* lineWidth = nullptr;
    const Json* lineStyle = nullptr;
    const Json* lineColour = nullptr;
    const Json* colour = nullptr;
    const Json* background = nullptr;
    const Json* transparency = nullptr;
};

// Works like compactRecord() and borrows in the same way. Missing properties leave null pointers,
// and the caller supplies the default for each.
CompactProperties compactProperties(const Json* properties)
{
    CompactProperties read;
    if (!properties || !properties->is_object()) {
        return read;
    }
    for (const auto& [text, value] : properties->get_ref<const Json::object_t&>()) {
        const std::string_view name = text;
        const Json** slot = name == "linewidth"sv   ? &read.lineWidth
            : name == "linestyle"sv                 ? &read.lineStyle
            : name == "linecolor"sv                 ? &read.lineColour
            : name == "color"sv                     ? &read.colour
            : name == "backgroundColor"sv           ? &read.background
            : name == "transparency"sv              ? &read.transparency
                                                    : nullptr;
        if (slot && !*slot) {
            *slot = &value;
        }
    }
    return read;
}

struct CompactPoint {
    std::optional<double> time;
    std::optional<double> price;
};

// The point must be a JSON object, since get_ref throws for any other type; overlay() checks this
// before each call.
CompactPoint compactPoint(const Json& point)
{
    CompactPoint read;
    // The flags mark that a name was met, not that it held a number. A first "time" without a
    // usable number therefore still hides a later one.
    bool timeSeen = false;
    bool priceSeen = false;
    for (const auto& [text, value] : point.get_ref<const Json::object_t&>()) {
        const std::string_view name = text;
        if (!timeSeen && name == "time"sv) {
            timeSeen = true;
            read.time = models::number(value);
        } else if (!priceSeen && name == "price"sv) {
            priceSeen = true;
            read.price = models::number(value);
        }
    }
    return read;
}

std::optional<double> compactRecordNumber(const Json* value)
{
    return value ? models::number(*value) : std::nullopt;
}

// A member found by one of the walks above, or null when it is missing.
const Json& compactValue(const Json* value)
{
    // One shared null value, so a reference can be returned without creating a temporary.
    static const Json missing;
    return value ? *value : missing;
}

// The pass of the painting that draws a record, as overlayIsArea and
// overlayIsGlyph tell it, from one read of its type.
enum class CompactPass { None, Area, Glyph };

// A record of any other type is drawn by neither pass, but it still reaches paintLabels() with the
// full list.
CompactPass compactPassOf(const Json& record)
{
    const Json& type = models::field(record, "type");
    if (!type.is_string()) {
        return CompactPass::None;
    }
    const std::string_view text = type.get_ref<const std::string&>();
    if (text == "rectangle"sv || text == "trend_line"sv || text == "horizontal_line"sv || text == "polyline"sv) {
        return CompactPass::Area;
    }
    return text == "icon"sv ? CompactPass::Glyph : CompactPass::None;
}

} // namespace

std::optional<double> positionChartPrice(const Json& position, std::string_view level, bool first, double min,
                                         double max)
{
    return ui::chart_terminal::positionChartPrice(position, level, first, min, max);
}

std::optional<double> positionProtectionPnl(const Json& position, double price)
{
    return ui::chart_terminal::positionProtectionPnl(position, price);
}

// Null payload, preferences or positions are replaced by empty ones, so the drawing methods can
// dereference them without checking.
NativeChartPainter::NativeChartPainter(ChartGeometry geometry, SharedJson payload, SharedJson preferences,
                                       std::optional<QPointF> crosshair, int precision, SharedJsonList positions)
    : _geometry(std::move(geometry)),
      _payload(payload ? std::move(payload) : std::make_shared<const Json>(Json::object())),
      _preferences(preferences ? std::move(preferences) : std::make_shared<const Json>(Json::object())),
      _crosshair(crosshair),
      _precision(precision),
      _positions(positions ? std::move(positions) : std::make_shared<const models::JsonList>())
{
}

std::optional<double> NativeChartPainter::utc(const Json& value)
{
    return ui::chart_terminal::NativeChartPainter::utc(value);
}

namespace {

// The size is rounded and kept at 1 px or more, because Qt does not accept a pixel size of zero or
// less.
QFont compactLabelFont(double font)
{
    QFont face;
    face.setPixelSize(std::max(1, int(std::lround(font))));
    return face;
}

// A label's lines, at most 3 of at most 110 px, in `layout`, which holds the
// text with its line breaks as the layout's own.
void compactLay(QTextLayout& layout)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    // Drawing reuses the glyphs shaped for the layout.
    layout.setCacheEnabled(true);
    layout.beginLayout();
    double top = 0;
    // Text left over after the third line gets no line in the layout and so is not drawn.
    for (int count = 0; count < 3; ++count) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(110);
        line.setPosition(QPointF(0, top));
        top += line.height();
    }
    layout.endLayout();
}

// A label in `face`: painting passes one font to all labels of a size, so its
// engine is looked up once rather than for every text.
void compactLabel(QPainter& canvas, const QString& text, QPointF point, const QColor& colour, const QFont& face)
{
    // QTextLayout does not break at a newline character, but it does at Unicode's line separator.
    QString plain = text;
    plain.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(plain, face);
    compactLay(layout);
    // The pen is restored for the caller, which may go on drawing with its own after the label.
    canvas.save();
    canvas.setPen(colour);
    layout.draw(&canvas, point);
    canvas.restore();
}

} // namespace

void NativeChartPainter::label(QPainter& canvas, const QString& text, QPointF point, const QColor& colour, double font)
{
    compactLabel(canvas, text, point, colour, compactLabelFont(font));
}

// The same text can give two colours, one mapped through overlayInk and one plain, so each has its
// own cache. Entries are kept for the painter's lifetime.
QColor NativeChartPainter::colourOf(const QString& text, bool mapped) const
{
    QHash<QString, QColor>& kept = mapped ? _inks : _colours;
    if (const auto found = kept.constFind(text); found != kept.constEnd()) {
        return *found;
    }
    const QColor colour = mapped ? overlayInk(text, false) : overlayColor(text);
    kept.insert(text, colour);
    return colour;
}

QColor NativeChartPainter::colourOf(const Json& value, bool mapped) const
{
    // Values that are not usable strings are turned into text with a fallback colour and are
    // cached by that text only.
    if (!value.is_string() || value.get_ref<const std::string&>().empty()) {
        return colourOf(models::textValue(value, compactFallbackColour), mapped);
    }
    const std::string& text = value.get_ref<const std::string&>();
    // A second cache keyed by the JSON string itself: a repeated colour is found without
    // converting it to a QString for every record.
    std::unordered_map<std::string, QColor>& kept = mapped ? _inkTexts : _colourTexts;
    if (const auto found = kept.find(text); found != kept.end()) {
        return found->second;
    }
    const QColor colour = colourOf(QString::fromStdString(text), mapped);
    kept.emplace(text, colour);
    return colour;
}

// The returned reference is for immediate use, as the next call may grow the list or overwrite its
// last entry. overlay() hands it straight to setPen, which takes a copy.
const QPen& NativeChartPainter::linePen(const QColor& ink, double width) const
{
    for (const QPen& known : _linePens) {
        if (known.widthF() == width && known.color() == ink) {
            return known;
        }
    }
    // A painting has a few inks and widths; past that the list stops growing.
    if (_linePens.size() >= 32) {
        // At 32 pens the last place is reused for each new one. The other 31 stay cached, and a
        // search never goes through more than 32.
        _linePens.back() = QPen(ink, width, Qt::SolidLine, Qt::FlatCap);
        return _linePens.back();
    }
    _linePens.emplace_back(ink, width, Qt::SolidLine, Qt::FlatCap);
    return _linePens.back();
}

// Taken from the two oldest bars, so a gap between later bars does not change it. The unit is
// seconds, with five minutes assumed when there are fewer than two bars.
double NativeChartPainter::barInterval() const
{
    const std::vector<Bar>& bars = *_geometry.bars();
    return bars.size() < 2 ? 300.0 : bars[1].time - bars[0].time;
}

// Builds records in the same form as the payload's overlays, with keys such as
// "position:0:stopLoss", so that overlay() and the label pass treat them alike.
models::JsonList NativeChartPainter::positionLines() const
{
    models::JsonList lines;
    const std::vector<Bar>& bars = *_geometry.bars();
    if (bars.empty()) {
        return lines;
    }
    // A horizontal line crosses the whole plot whatever its time, but overlay() drops a record
    // whose first point has no time, so the newest bar's time is given.
    const double newest = bars.back().time;
    const int count = std::min<int>(int(_positions->size()), compactLineLimit);
    for (int index = 0; index < count; ++index) {
        const Json& position = (*_positions)[std::size_t(index)];
        for (const CompactLevel& level : compactLevels()) {
            const std::optional<double> price
                = positionChartPrice(position, level.field, index == 0, _geometry.min(), _geometry.max());
            // The negated test skips NaN together with zero and negative prices.
            if (!price || !(*price > 0)) {
                continue;
            }
            Json line{{"key", "position:" + std::to_string(index) + ":" + level.field},
                      {"type", "horizontal_line"},
                      {"points", Json::array({Json{{"time", newest}, {"price", *price}}})},
                      {"properties", Json{{"linecolor", level.colourText}, {"linewidth", 1}, {"linestyle", level.lineStyle}}}};
            lines.push_back(std::move(line));
        }
    }
    return lines;
}

// The pointers lead into the payload and into `lines`, so the caller must keep `lines` alive and
// unchanged for as long as it uses them. Position lines come last and are therefore drawn over the
// payload's own.
std::vector<const Json*> NativeChartPainter::working(models::JsonList& lines) const
{
    std::vector<const Json*> records;
    const Json& overlays = models::field(*_payload, "overlays");
    if (overlays.is_array()) {
        records.reserve(overlays.size() + 75);
        for (const Json& record : overlays) {
            if (record.is_object()) {
                records.push_back(&record);
            }
        }
    }
    // The list is filled completely before an address is taken from it; adding to it afterwards
    // could move its records.
    lines = positionLines();
    for (const Json& line : lines) {
        records.push_back(&line);
    }
    return records;
}

// Returns copies because the position lines belong to a local list that ends with this call.
models::JsonList NativeChartPainter::workingList() const
{
    models::JsonList lines;
    models::JsonList copies;
    for (const Json* record : working(lines)) {
        copies.push_back(*record);
    }
    return copies;
}

void NativeChartPainter::paint(QPainter& canvas, QSize size) const
{
    canvas.save();
    try {
        paintBody(canvas, size);
    } catch (...) {
        // Painting must never throw: what was drawn stays.
    }
    canvas.restore();
}

// Draws in layers, each covering those before it, so moving a step changes what hides what. Grid
// and axis texts come before the clip because the texts lie outside the plot.
void NativeChartPainter::paintBody(QPainter& canvas, QSize size) const
{
    const double pw = _geometry.width();
    const double ph = _geometry.height();
    canvas.setRenderHint(QPainter::Antialiasing);

    // 1. Background.
    QLinearGradient gradient(0, 0, 0, size.height());
    gradient.setColorAt(0, Qt::white);
    gradient.setColorAt(1, background);
    // In bands of whole rows, each too short for the raster engine to hand
    // its rows to other threads: waking them costs more than these plain
    // rows. The gradient spans the whole height whatever the band.
    const QBrush backdrop(gradient);
    // A height of 150 px gives bands of 64, 64 and 22 rows.
    for (int top = 0; top < size.height(); top += compactBackdropRows) {
        canvas.fillRect(QRectF(0, top, size.width(), std::min(compactBackdropRows, size.height() - top)), backdrop);
    }

    // 2. Price grid.
    const QPen grid(compactAlpha(axisInk, 0.12), 0.5);
    const QFont axisFont = compactLabelFont(9);
    // Seven levels from the window's top to its bottom. With a window of 99.2 to 110.8, the fourth
    // line is labelled 105.
    for (int i = 0; i <= 6; ++i) {
        const double y = ph * i / 6;
        canvas.setPen(grid);
        drawChartLine(canvas, QLineF(0, y, pw, y));
        compactLabel(canvas, compactFixed(_geometry.max() - (_geometry.max() - _geometry.min()) * i / 6, _precision),
                     QPointF(pw + 5, y - 6), axisInk, axisFont);
    }

    // 3. Time grid.
    const std::vector<Bar>& bars = *_geometry.bars();
    const int n = int(bars.size());
    const bool anyVisible = _geometry.end() > _geometry.start();
    CompactInk gridInk(canvas);
    for (int i = 0; i <= 4; ++i) {
        const double x = pw * i / 4;
        const QLineF line(x, 0, x, ph);
        gridInk.lines(std::span<const QLineF>(&line, 1), grid);
        if (!anyVisible) {
            continue;
        }
        // Five times spread over the slots, each taken from the bar in the slot where its grid
        // line falls. With 100 visible slots they are slots 0, 25, 50, 75 and 100.
        const double slot = std::floor(i * _geometry.visibleCount() / 4);
        const double k = _geometry.start() + slot;
        // Slots beyond the newest bar get a time by continuing at the bar interval. With 500 bars
        // and k = 505 that is six intervals after bar 499, or 30 minutes for five-minute bars.
        const double time = k < n ? bars[std::size_t(k)].time : bars.back().time + (k - n + 1) * barInterval();
        // Bar times are in seconds, while the conversion takes milliseconds.
        const QString text = models::cambodiaClock(models::cambodiaFromMillis(time * 1000));
        // A plot narrower than a time text puts the texts at its left edge.
        const double left = std::max(std::min(x, pw - 35), 0.0);
        compactLabel(canvas, text, QPointF(left, ph + 7), axisInk, axisFont);
    }

    // 4. Nothing more without visible bars.
    if (!anyVisible) {
        return;
    }

    // 5. The plot.
    canvas.save();
    // Keeps lines, candles and labels out of the price and time strips. The ink below is made
    // after this call because it reads the painter's clip once; gridInk was made without it and
    // cannot be used here.
    canvas.setClipRect(QRectF(0, 0, pw, ph));
    CompactInk ink(canvas);
    // Owns the position records that `working` points to, so it must last until the labels are
    // drawn.
    models::JsonList lines;
    const std::vector<const Json*> working = this->working(lines);
    // Each record's type is read once for both passes.
    std::vector<CompactPass> passes;
    passes.reserve(working.size());
    for (const Json* record : working) {
        passes.push_back(compactPassOf(*record));
    }
    // 7. Areas and lines.
    for (std::size_t index = 0; index < working.size(); ++index) {
        if (passes[index] == CompactPass::Area) {
            overlay(canvas, *working[index], nullptr, ink);
        }
    }
    // 8. Shapes only on a chart without overlays.
    if (working.empty()) {
        paintShapes(canvas);
    }
    // The average goes over the candles, and the cards over both so that their text stays
    // readable.
    paintCandles(canvas, ink);
    paintAverage(ink);
    paintCards(canvas, ink);
    // 12. Glyphs.
    std::vector<const Json*> glyphRecords;
    // The glyphs are collected first because the stamp object needs their number when it is made.
    for (std::size_t index = 0; index < working.size(); ++index) {
        if (passes[index] == CompactPass::Glyph) {
            glyphRecords.push_back(working[index]);
        }
    }
    CompactGlyphStamps glyphs(qsizetype(glyphRecords.size()));
    for (const Json* record : glyphRecords) {
        overlay(canvas, *record, &glyphs, ink);
    }
    paintLabels(canvas, working);
    // 14. Crosshair.
    if (_crosshair) {
        const std::array<QLineF, 2> hair { QLineF(_crosshair->x(), 0, _crosshair->x(), ph),
            QLineF(0, _crosshair->y(), pw, _crosshair->y()) };
        // A pen of width 0 is a one-pixel hairline in Qt.
        ink.lines(hair, QPen(compactAlpha(axisInk, 0.6), 0));
    }
    // Lifts the clip, since the last price's tag lies in the strip to the right of the plot.
    canvas.restore();

    paintLastPrice(canvas);
}

// Draws a single record with its own ink and no stamp set; paintBody() shares both among many
// records.
void NativeChartPainter::overlay(QPainter& canvas, const Json& record) const
{
    CompactInk ink(canvas);
    overlay(canvas, record, nullptr, ink);
}

// Draws one record by its type. It checks the points first, then settles two end points in pixels,
// adjusts them for horizontal lines and profile rows, drops what lies beside the plot and finally
// branches by type. Records without a usable first point draw nothing.
void NativeChartPainter::overlay(
    QPainter& canvas, const Json& record, CompactGlyphStamps* glyphs, CompactInk& writer) const
{
    const CompactRecord fields = compactRecord(record);
    if (!fields.points || !fields.points->is_array()) {
        return;
    }
    const Json* firstPoint = nullptr;
    const Json* lastPoint = nullptr;
    // Looks for the first and last entries that are objects; others between them are passed over.
    // With a single one, both pointers are the same.
    for (const Json& point : *fields.points) {
        if (point.is_object()) {
            firstPoint = firstPoint ? firstPoint : &point;
            lastPoint = &point;
        }
    }
    if (!firstPoint) {
        return;
    }
    const CompactProperties properties = compactProperties(fields.properties);
    const CompactPoint first = compactPoint(*firstPoint);
    const std::optional<double> firstTime = first.time;
    const std::optional<double> firstPrice = first.price;
    // The first point must have both time and price, because later points borrow from it whatever
    // they lack.
    if (!firstTime || !firstPrice) {
        return;
    }
    const CompactPoint last = lastPoint == firstPoint ? first : compactPoint(*lastPoint);
    const double lastTime = last.time.value_or(*firstTime);
    const double lastPrice = last.price.value_or(*firstPrice);
    const double pw = _geometry.width();
    const double ph = _geometry.height();
    QPointF p1(_geometry.x(*firstTime), _geometry.y(*firstPrice));
    QPointF p2(_geometry.x(lastTime), _geometry.y(lastPrice));
    const bool horizontal = fields.type == "horizontal_line"sv;
    // Replaces both ends so that the line spans the plot, whatever times its points carry.
    if (horizontal) {
        p1 = QPointF(0, _geometry.y(*firstPrice));
        p2 = QPointF(pw, _geometry.y(*firstPrice));
    }
    const double width = compactRecordNumber(properties.lineWidth).value_or(1);
    if (fields.key && fields.key->is_string() && fields.key->get_ref<const std::string&>().starts_with("profile:")) {
        // Profile rows hang on the plot's right edge, so they are left out when the newest bar is
        // scrolled out of view.
        if (_geometry.end() != _geometry.count()) {
            return;
        }
        // Limits a row ten slots long to 18 percent of the plot. At 1000 px and 100 slots, ten
        // slots are 100 px and the row keeps its length. At 20 slots they are 500 px, the factor
        // is 0.36 and the row shrinks to 180 px.
        const double slotSpan = 10 * pw / _geometry.visibleCount();
        const double row = std::abs(p2.x() - p1.x()) * std::min(1.0, 0.18 * pw / slotSpan);
        // The right end is fixed 3 px inside the plot. A thin row also has its left end moved to
        // keep the computed length, while a wider one still starts at its own time.
        p2.setX(pw - 3);
        if (width <= 1) {
            p1.setX(pw - 3 - row);
        }
    }
    // Skips a record whose two ends lie beyond the same side. One with ends on opposite sides
    // crosses the plot and is kept.
    if ((p1.x() < 0 && p2.x() < 0) || (p1.x() > pw && p2.x() > pw)) {
        return;
    }

    if (fields.type == "rectangle"sv) {
        const double transparency = compactRecordNumber(properties.transparency).value_or(87);
        QColor fill = colourOf(compactValue(properties.background), false);
        // Transparency is a percentage: the default 87 gives an alpha of 0.13. The clamp covers
        // values outside 0 to 100.
        fill.setAlphaF(std::clamp(1 - transparency / 100, 0.0, 1.0));
        // Clamped to a little beyond the plot, so far-away corners stay exact.
        const QRectF reach(-pw, -ph, 3 * pw, 3 * ph);
        writer.fillRect(QRectF(p1, p2).normalized().intersected(reach), fill);
        return;
    }

    // "linecolor" wins over "color", and the mapped variant is used, unlike the plain colour of a
    // rectangle's fill.
    const QColor ink = colourOf(compactValue(properties.lineColour ? properties.lineColour : properties.colour), true);
    canvas.setPen(linePen(ink, std::max(width, 0.0)));
    canvas.setBrush(Qt::NoBrush);
    // Lines are drawn only where they cross the plot (grown by the pen), so
    // a point far outside it costs nothing and loses no precision.
    const QRectF reach(-width - 1, -width - 1, pw + 2 * width + 2, ph + 2 * width + 2);
    if (horizontal || fields.type == "trend_line"sv) {
        // A missing line style compares unequal to 2 and so gives a solid line.
        if (compactRecordNumber(properties.lineStyle) == 2.0) {
            if (p1 == p2) {
                return;
            }
            // Passes the unclipped ends, since the dashes are counted from p1. Clipping first
            // would make the pattern slide along the line while the chart is panned.
            compactDashes(canvas, writer, p1, p2, reach, compactDash, compactDashPeriod);
            return;
        }
        double t0 = 0;
        double t1 = 1;
        if (compactClip(p1, p2, reach, t0, t1)) {
            const QLineF line(compactAt(p1, p2, t0), compactAt(p1, p2, t1));
            writer.lines(std::span<const QLineF>(&line, 1), canvas.pen());
        }
        return;
    }
    if (fields.type == "polyline"sv) {
        QPainterPath path;
        bool started = false;
        for (const Json& point : *fields.points) {
            if (!point.is_object()) {
                continue;
            }
            const CompactPoint read = compactPoint(point);
            const double time = read.time.value_or(*firstTime);
            const double price = read.price.value_or(*firstPrice);
            const QPointF at(_geometry.x(time), _geometry.y(price));
            // A point that cannot be placed is left out, and the line joins its neighbours
            // directly.
            if (!std::isfinite(at.x()) || !std::isfinite(at.y())) {
                continue;
            }
            if (started) {
                path.lineTo(at);
            } else {
                path.moveTo(at);
                started = true;
            }
        }
        canvas.drawPath(path);
        return;
    }
    if (fields.type == "icon"sv) {
        // This one icon value points up; any other value, or none, points down.
        const bool up = models::number(record, "icon") == 61656.0;
        if (glyphs) {
            glyphs->draw(canvas, p1, up, ink);
        } else {
            // An expected count of 0 lies below the stamp threshold, so the single glyph is filled
            // directly.
            CompactGlyphStamps(0).draw(canvas, p1, up, ink);
        }
    }
}

// Draws the payload's shapes, at most 4000 of them in their given order. Each is placed by two
// times and two prices, drawn by its kind and then captioned; a shape of another kind still gets
// its caption.
void NativeChartPainter::paintShapes(QPainter& canvas) const
{
    const models::JsonList shapes = models::objects(*_payload, "shapes");
    const std::span<const Bar> visible = _geometry.visible();
    if (visible.empty()) {
        return;
    }
    const double d = barInterval();
    const double firstVisible = visible.front().time;
    const double lastVisible = visible.back().time;
    const double pw = _geometry.width();
    const std::size_t count = std::min(shapes.size(), compactShapeLimit);
    const QFont captionFont = compactLabelFont(8);
    ui::NativeCircleStamps callouts{qsizetype(count)};
    for (std::size_t index = 0; index < count; ++index) {
        const Json& shape = shapes[index];
        // A shape with one "time" or "price" uses it for both ends, so a callout needs no ranges.
        // A range's own ends win when they are numbers.
        const auto from = compactFinite(shape, "from") ? compactFinite(shape, "from") : compactFinite(shape, "time");
        const auto to = compactFinite(shape, "to") ? compactFinite(shape, "to") : compactFinite(shape, "time");
        const auto top = compactFinite(shape, "top") ? compactFinite(shape, "top") : compactFinite(shape, "price");
        const auto bottom
            = compactFinite(shape, "bottom") ? compactFinite(shape, "bottom") : compactFinite(shape, "price");
        if (!from || !to || !top || !bottom) {
            continue;
        }
        // Shapes that end before the first visible bar are skipped. Beyond the last one there is a
        // margin of 20 intervals, 100 minutes for five-minute bars, for shapes in the empty slots
        // at the right.
        if (*to < firstVisible || *from > lastVisible + 20 * d) {
            continue;
        }
        const QColor colour = colourOf(models::textValue(shape, "color", compactFallbackColour), false);
        const double width = compactFinite(shape, "lineWidth").value_or(1);
        const double x1 = _geometry.x(*from);
        const double y1 = _geometry.y(*top);
        const double x2 = _geometry.x(*to);
        const double y2 = _geometry.y(*bottom);
        const QString kind = models::textValue(shape, "kind", QString());
        canvas.setPen(QPen(colour, std::max(width, 0.0)));
        canvas.setBrush(Qt::NoBrush);
        if (kind == u"box") {
            // The default of 85 percent gives an alpha of 0.15. The bounds keep a box faintly
            // visible at 100 percent (0.02) and translucent at 0 (0.7).
            const double transparency = compactFinite(shape, "transparency").value_or(85);
            canvas.fillRect(QRectF(QPointF(x1, y1), QPointF(x2, y2)).normalized(),
                            compactAlpha(colour, std::clamp(1 - transparency / 100, 0.02, 0.7)));
            drawChartLine(canvas, QLineF(x1, y1, x2, y1));
        } else if (kind == u"line" || kind == u"trend") {
            if (models::field(shape, "dashed") == Json(true)) {
                std::vector<QLineF> dashes;
                const double end = std::min(pw, x2);
                // Starts no further left than the plot's edge, so a line from far back costs no
                // dashes outside. The limit of 4096 dashes covers 32768 px.
                for (double x = std::max(x1, 0.0); x < end && dashes.size() < 4096; x += compactDashPeriod) {
                    dashes.emplace_back(x, y1, std::min(x + compactDash, x2), y1);
                }
                drawChartLines(canvas, dashes);
            } else {
                drawChartLine(canvas, QLineF(x1, y1, x2, y2));
            }
        } else if (kind == u"callout") {
            canvas.setPen(Qt::NoPen);
            canvas.setBrush(colour);
            callouts.draw(canvas, QPointF(x1, y1), 2.5);
            canvas.setBrush(Qt::NoBrush);
        }
        const QString text = models::textValue(shape, "label", QString());
        if (!text.isEmpty()) {
            // Keeps the caption inside the plot. With a width of 400 and x2 at 390 it starts at
            // min(295, 320) = 295; on a plot narrower than 105 px it starts at 0.
            compactLabel(canvas, text, QPointF(std::max(std::min(pw - 105, x2 - 70), 0.0), y1 - 12), colour, captionFont);
        }
    }
}

// Draws each visible bar as stem, filled body and outline in turn. The body must follow the stem,
// since it covers the stem's middle part.
void NativeChartPainter::paintCandles(QPainter& canvas, CompactInk& ink) const
{
    const double step = _geometry.width() / _geometry.visibleCount();
    const QPen wick(candleInk, 1);
    const QPen outline(candleInk, 0.7);
    for (const Bar& bar : _geometry.visible()) {
        const double x = _geometry.x(bar.time);
        const QLineF stem(x, _geometry.y(bar.high), x, _geometry.y(bar.low));
        ink.lines(std::span<const QLineF>(&stem, 1), wick);
        const double yOpen = _geometry.y(bar.open);
        const double yClose = _geometry.y(bar.close);
        // The body takes 60 percent of a slot, 6 px of 10, which leaves a gap to its neighbours.
        // The extra 0.7 px gives a bar that closes where it opened a body that can be seen.
        const QRectF body(QPointF(x - 0.3 * step, std::min(yOpen, yClose)),
                          QPointF(x + 0.3 * step, std::max(yOpen, yClose) + 0.7));
        // A close equal to the open counts as rising.
        ink.fillRect(body, bar.close >= bar.open ? risingBody : fallingBody);
        canvas.setPen(outline);
        canvas.setBrush(Qt::NoBrush);
        canvas.drawRect(body);
    }
}

void NativeChartPainter::paintAverage(CompactInk& ink) const
{
    const Json& preferences = *_preferences;
    // The two settings have opposite defaults: a missing "quenzarEnabled" counts as on, while
    // "ema" must be true for the line to appear.
    if (models::field(preferences, "quenzarEnabled") == Json(false)
        || models::field(models::field(preferences, "quenzar"), "ema") != Json(true)) {
        return;
    }
    const Json& average = models::field(*_payload, "e200");
    if (!average.is_array()) {
        return;
    }
    const std::vector<Bar>& bars = *_geometry.bars();
    std::vector<QPointF> points;
    points.reserve(std::size_t(std::max(_geometry.end() - _geometry.start(), 0)));
    // The averages match the bars by index, so entry i belongs to bar i. A shorter list ends the
    // line early instead of being read past its end.
    for (int i = _geometry.start(); i < _geometry.end() && i < int(average.size()); ++i) {
        const std::optional<double> value = models::number(average[std::size_t(i)]);
        // An entry without a number adds no point, so the line runs straight across the gap.
        if (!value) {
            continue;
        }
        points.emplace_back(_geometry.x(bars[std::size_t(i)].time), _geometry.y(*value));
    }
    ink.polyline(points, QPen(overlayColor(QStringLiteral("#967326")), 1));
}

// Chooses the cards and composes their texts without drawing anything. Levels are tried position
// by position, and each accepted height is remembered, so an earlier card keeps its place and a
// later one too close to it is dropped.
std::vector<PositionCard> NativeChartPainter::cards() const
{
    std::vector<PositionCard> made;
    const double ph = _geometry.height();
    std::vector<double> placed;
    const int count = std::min<int>(int(_positions->size()), compactCardLimit);
    for (int index = 0; index < count; ++index) {
        const Json& position = (*_positions)[std::size_t(index)];
        for (const CompactLevel& level : compactLevels()) {
            const std::optional<double> price
                = positionChartPrice(position, level.field, index == 0, _geometry.min(), _geometry.max());
            if (!price || !(*price > 0)) {
                continue;
            }
            const double y = _geometry.y(*price);
            // A card reaches 13 px above and below its level, so this margin of 16 leaves 3 px to
            // the plot's top and bottom. The negated range test also drops NaN.
            if (!(y >= 16 && y <= ph - 16) || !ui::chart_terminal::cardHasRoom(placed, y)) {
                continue;
            }
            placed.push_back(y);
            const bool open = level.lineStyle == 0;
            // The open card shows the position's reported profit, while stop and target cards show
            // an estimate for their own price.
            const std::optional<double> amount
                = open ? models::number(position, "profit") : positionProtectionPnl(position, *price);
            QString amountText;
            if (amount) {
                // A negative number brings its own sign, so just the plus is added: 12.5 becomes
                // "+12.50" followed by the currency.
                amountText = (*amount >= 0 ? QStringLiteral("+") : QString()) + compactFixed(*amount, 2) + u' '
                             + models::textValue(position, "currency", models::noText);
            }
            QString text;
            if (open) {
                // A volume sent as text is shown as it came, and a number in its JSON form, so
                // neither is rounded here.
                const Json& volume = models::field(position, "volume");
                const QString volumeText = volume.is_string() ? models::textValue(volume, QString())
                                                              : QString::fromStdString(volume.dump());
                text = models::textValue(position, "side", models::noText).toUpper() + u' ' + volumeText
                       + u" \u00B7 " + amountText;
            } else {
                // A level can have a chart price although the position itself holds none above
                // zero. Such a card is marked as one to add.
                const std::optional<double> own = models::number(position, level.field);
                if (!own || !(*own > 0)) {
                    text = QStringLiteral("+ Add ");
                }
                // Without an estimate the card falls back to the level's price in the chart's
                // precision.
                text += QLatin1String(std::string_view(level.field) == "stopLoss" ? "SL" : "TP") + u' '
                        + (amount ? QString(u"est. " + amountText) : compactFixed(*price, _precision)) + u"  \u283F";
            }
            made.push_back(PositionCard{index, QLatin1String(level.field), *price, y, text, level.colour});
        }
    }
    return made;
}

// Draws the cards chosen by cards(), each as box, text and, for the open level, a separator with a
// close mark. The font and its metrics are made once for all of them.
void NativeChartPainter::paintCards(QPainter& canvas, CompactInk& ink) const
{
    const double pw = _geometry.width();
    QFont face;
    face.setPixelSize(10);
    face.setWeight(QFont::DemiBold);
    const QFontMetricsF metrics(face);
    QTextOption oneLine;
    oneLine.setWrapMode(QTextOption::NoWrap);
    oneLine.setTextDirection(Qt::LeftToRight);
    // The close mark of every open card, shaped once.
    std::optional<QTextLayout> close;
    for (const PositionCard& card : cards()) {
        const bool open = card.field == u"openPrice";
        const double y = card.y;
        // The card is 190 px wide and ends 2 px before the plot's right edge. On a narrow plot it
        // starts at 3 px and the clip cuts its right side.
        const double left = std::max(pw - 192, 3.0);
        ink.roundedBox(
            QRectF(left, y - 13, 190, 26), 8, compactAlpha(Qt::white, 0.94), compactAlpha(card.colour, 0.65));
        // The text is shaped once for its width and its drawing; only a text
        // too long for the card is cut and shaped again.
        const double limit = open ? 155 : 176;
        QTextLayout text(card.text, face);
        text.setTextOption(oneLine);
        text.setCacheEnabled(true);
        text.beginLayout();
        QTextLine line = text.createLine();
        text.endLayout();
        // Setting a shortened text discards the line laid before, so the layout must be built
        // again before it is drawn.
        if (line.isValid() && line.naturalTextWidth() > limit) {
            text.setText(metrics.elidedText(card.text, Qt::ElideRight, limit));
            text.beginLayout();
            text.createLine();
            text.endLayout();
        }
        canvas.setPen(card.colour);
        text.draw(&canvas, QPointF(left + 7, y - 7));
        if (open) {
            const QLineF separator(pw - 25, y - 9, pw - 25, y + 9);
            ink.lines(std::span<const QLineF>(&separator, 1), QPen(compactAlpha(card.colour, 0.3), 0));
            if (!close) {
                // Made for the first open card and reused by the others; without an open card it
                // is not shaped at all.
                close.emplace(QStringLiteral("\u00D7"), compactLabelFont(16));
                compactLay(*close);
            }
            canvas.setPen(card.colour);
            close->draw(&canvas, QPointF(pw - 20, y - 10));
        }
    }
}

// Draws the annotations that chartAnnotations() places for the working records, each with a thin
// leader line where its text stands away from its anchor.
void NativeChartPainter::paintLabels(QPainter& canvas, std::span<const Json* const> working) const
{
    for (const ChartAnnotation& annotation : chartAnnotations(_geometry, working)) {
        const QString key = ui::chart_terminal::overlayText(annotation.overlay, "key");
        // Clamping the anchor to the rectangle gives the nearest point on it. For an anchor at
        // (100, 50) and a rectangle from x 110 to 160 and y 40 to 60 that is (110, 50), which is
        // 10 px away and gets a leader.
        const QPointF nearest(std::clamp(annotation.anchor.x(), annotation.rect.left(), annotation.rect.right()),
                              std::clamp(annotation.anchor.y(), annotation.rect.top(), annotation.rect.bottom()));
        // Order labels and arrows get no leader at any distance. For the rest, 7 px or less counts
        // as close enough to need none.
        if (!key.startsWith(QStringLiteral("orders:")) && !ui::chart_terminal::overlayIsArrow(annotation.overlay)
            && QLineF(annotation.anchor, nearest).length() > 7) {
            canvas.setPen(QPen(compactAlpha(annotation.colour, 0.45), 0.6));
            drawChartLine(canvas, QLineF(annotation.anchor, nearest));
        }
        // As ChartAnnotation::paint, without saving the painter for each:
        // the passes after the labels set their own pens.
        if (annotation.layout) {
            canvas.setPen(annotation.colour);
            annotation.layout->draw(&canvas, annotation.rect.topLeft());
        }
    }
}

// Marks the newest bar's close, even when the chart is scrolled back and that bar is out of view.
// Nothing is drawn when the price lies outside the window.
void NativeChartPainter::paintLastPrice(QPainter& canvas) const
{
    const std::vector<Bar>& bars = *_geometry.bars();
    if (bars.empty()) {
        return;
    }
    const double close = bars.back().close;
    const double y = _geometry.y(close);
    const double pw = _geometry.width();
    if (!(y >= 0 && y <= _geometry.height())) {
        return;
    }
    canvas.setPen(QPen(compactAlpha(priceBlue, 0.6), 0.5));
    drawChartLine(canvas, QLineF(0, y, pw, y));
    canvas.setPen(Qt::NoPen);
    canvas.setBrush(priceBlue);
    // The tag is 18 px high, centred on the price, and fills the 64 px price strip from the plot's
    // edge.
    canvas.drawRoundedRect(QRectF(QPointF(pw, y - 9), QPointF(pw + 64, y + 9)), 3, 3);
    canvas.setBrush(Qt::NoBrush);
    label(canvas, compactFixed(close, _precision), QPointF(pw + 4, y - 6), Qt::white);
}

// Compares with the previous painter by cheap signs instead of whole contents. Whatever drawing
// newly depends on must be compared here too, or its changes stay off the screen until something
// else causes a repaint.
bool NativeChartPainter::shouldRepaint(const NativeChartPainter& old) const
{
    const ChartGeometry& a = _geometry;
    const ChartGeometry& b = old._geometry;
    // The bars are compared by the identity of their list, so a new list with equal bars also
    // repaints.
    if (a.bars() != b.bars() || a.size() != b.size() || a.visibleCount() != b.visibleCount()
        || a.offset() != b.offset() || a.min() != b.min() || a.max() != b.max()) {
        return true;
    }
    if (_crosshair != old._crosshair || _precision != old._precision) {
        return true;
    }
    // The payloads are told apart by "receivedAt" alone, so one with different contents has to
    // carry a different value to be noticed.
    if (models::field(*_payload, "receivedAt") != models::field(*old._payload, "receivedAt")) {
        return true;
    }
    const Json& mine = *_preferences;
    const Json& theirs = *old._preferences;
    // The shown layers depend on these switches, and hiding one leaves "receivedAt" as it was, so
    // they need a comparison of their own.
    for (const char* key : {"quenzarEnabled", "tolvernEnabled"}) {
        if (models::field(mine, key) != models::field(theirs, key)) {
            return true;
        }
    }
    if (models::field(models::field(mine, "quenzar"), "ema") != models::field(models::field(theirs, "quenzar"), "ema")) {
        return true;
    }
    // After the sizes, lists count as equal when they are the same object. Two separate empty
    // lists are equal as well, since neither draws anything.
    if (_positions->size() != old._positions->size()) {
        return true;
    }
    // The same record: the same entry of the very same list.
    return _positions != old._positions && !_positions->empty();
}

} // namespace velk::app
