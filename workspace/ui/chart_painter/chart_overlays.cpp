#include "workspace/ui/chart_painter/chart_overlays.h"

#include "workspace/ui/chart_painter/chart_geometry.h"
#include "workspace/ui/chart_painter/chart_label_rules.h"
#include "workspace/ui/chart_painter/chart_line_bands.h"
#include "workspace/ui/chart_painter/chart_pixel_fill.h"
#include "workspace/ui/chart_painter/overlay_record.h"
#include "workspace/ui/native_accelerator/native_accelerator.h"

#include <QLineF>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRegularExpression>
#include <QSet>
#include <QStringView>
#include <QVarLengthArray>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace velk::ui::chart_terminal {

namespace {

const QString overlayDefaultColour = models::qText(std::string(overlayDefaultColourText));
constexpr QRgb overlayFallbackRgb = 0xFF0A84FF;
// The glyph code of the upward signal icon.
constexpr double overlayUpwardIcon = 61656;
// Dashes of dashed lines: 4 px drawn, 4 px left out.
constexpr double overlayDashOn = 4;
constexpr double overlayDashPeriod = 8;

struct OverlayInkEntry {
    QStringView from;
    QStringView to;
};

constexpr std::array<OverlayInkEntry, 6> overlayDarkInks{{
    {u"#14856c", u"#37bda0"},
    {u"#c94f63", u"#ed7c86"},
    {u"#c93b5f", u"#ff3d71"},
    {u"#967326", u"#d6b76b"},
    {u"#006400", u"#68dfb9"},
    {u"#8b0000", u"#ff9aab"},
}};

constexpr std::array<OverlayInkEntry, 7> overlayLightInks{{
    {u"#37bda0", u"#14856c"},
    {u"#66d99f", u"#14856c"},
    {u"#ed7c86", u"#c94f63"},
    {u"#ff7c87", u"#c94f63"},
    {u"#1ad8c2", u"#14856c"},
    {u"#ff3d71", u"#c93b5f"},
    {u"#d6b76b", u"#967326"},
}};

// One channel of an rgb() list: rounded, its lowest 8 bits (so 300 is 44
// and -1 is 255).
int overlayChannel(double value)
{
    double wrapped = std::fmod(std::round(value), 256.0);
    if (wrapped < 0)
        wrapped += 256;
    return int(wrapped);
}

double overlayListPart(QStringView part)
{
    const QStringView trimmed = part.trimmed();
    // Plain decimals, as colour lists are written, are read here: the
    // locale-aware reader costs more than all the rest of a colour.
    char digits[32];
    bool plain = trimmed.size() > 0 && trimmed.size() < qsizetype(sizeof(digits));
    for (qsizetype i = 0; plain && i < trimmed.size(); ++i) {
        const char16_t c = trimmed[i].unicode();
        plain = (c >= u'0' && c <= u'9') || c == u'.' || c == u'-';
        digits[i] = char(c);
    }
    if (plain) {
        double value = 0;
        const std::from_chars_result read = std::from_chars(digits, digits + trimmed.size(), value);
        if (read.ec == std::errc() && read.ptr == digits + trimmed.size())
            return std::isfinite(value) ? value : 0;
    }
    bool ok = false;
    const double value = trimmed.toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0;
}

std::optional<QColor> overlayListColour(const QString& text)
{
    if (!text.contains(QStringLiteral("rgb")))
        return std::nullopt;
    static const QRegularExpression pattern = [] {
        QRegularExpression re(QStringLiteral("rgba?\\(([^)]+)\\)"));
        re.optimize();
        return re;
    }();
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QList<QStringView> parts = match.capturedView(1).split(u',');
    if (parts.size() < 3)
        return std::nullopt;
    QColor colour(overlayChannel(overlayListPart(parts[0])), overlayChannel(overlayListPart(parts[1])),
                  overlayChannel(overlayListPart(parts[2])));
    colour.setAlphaF(parts.size() > 3 ? std::clamp(overlayListPart(parts[3]), 0.0, 1.0) : 1.0);
    return colour;
}

std::optional<QRgb> overlayHexColour(const QString& text)
{
    QString hex = text;
    const qsizetype mark = hex.indexOf(u'#');
    if (mark >= 0)
        hex.replace(mark, 1, QStringLiteral("ff"));
    const QStringView digits = QStringView(hex).trimmed();
    if (digits.isEmpty())
        return std::nullopt;
    // Only the lowest 32 bits matter, and unsigned arithmetic keeps them
    // exact however long the text is.
    quint64 value = 0;
    for (const QChar c : digits) {
        const char16_t u = c.unicode();
        const int digit = (u >= '0' && u <= '9') ? u - '0'
            : (u >= 'a' && u <= 'f')             ? u - 'a' + 10
            : (u >= 'A' && u <= 'F')             ? u - 'A' + 10
                                                 : -1;
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + quint64(digit);
    }
    return QRgb(value & 0xFFFFFFFFu);
}

QString overlayInkText(const QString& text, bool dark)
{
    const auto lookup = [&text](const auto& table) -> QString {
        for (const OverlayInkEntry& entry : table) {
            if (entry.from == text)
                return entry.to.toString();
        }
        return text;
    };
    return dark ? lookup(overlayDarkInks) : lookup(overlayLightInks);
}

// Liang-Barsky: the part of the segment a→b inside `area` as parameters
// 0 ≤ t0 ≤ t1 ≤ 1 along it; false when none of it is inside.
bool overlayClipSegment(QPointF a, QPointF b, const QRectF& area, double& t0, double& t1)
{
    t0 = 0;
    t1 = 1;
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    const std::array<double, 4> p{-dx, dx, -dy, dy};
    const std::array<double, 4> q{a.x() - area.left(), area.right() - a.x(), a.y() - area.top(), area.bottom() - a.y()};
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (p[i] == 0) {
            if (q[i] < 0)
                return false;
            continue;
        }
        const double r = q[i] / p[i];
        if (p[i] < 0) {
            if (r > t1)
                return false;
            t0 = std::max(t0, r);
        } else {
            if (r < t0)
                return false;
            t1 = std::min(t1, r);
        }
    }
    return t0 <= t1;
}

QPointF overlayAlong(QPointF a, QPointF b, double fraction)
{
    return a + (b - a) * fraction;
}

// The visible part of a line: the plot grown by the pen's reach, so that the
// pixels inside the plot are those of the whole segment, while a far-away
// end never reaches the rasteriser or the dash loop.
QRectF overlayReach(const ChartGeometry& geometry, double penWidth)
{
    const double margin = penWidth + 2;
    return QRectF(0, 0, geometry.width(), geometry.height()).adjusted(-margin, -margin, margin, margin);
}

// From this length on a level is filled as a band (chart_line_bands): the
// raster engine's span fills beat blending its pixels one row at a time.
constexpr double overlayLevelLength = 160;

// The painter of one overlay, antialiased, its state saved only once
// something is drawn through it: most overlays are written straight into
// the image and leave the painter as it was, and saving it costs more than
// their pixels.
class OverlayPainter {
public:
    explicit OverlayPainter(QPainter& painter)
        : _painter(painter)
    {
        if (!painter.testRenderHint(QPainter::Antialiasing))
            saved().setRenderHint(QPainter::Antialiasing);
    }
    ~OverlayPainter()
    {
        if (_saved)
            _painter.restore();
    }
    OverlayPainter(const OverlayPainter&) = delete;
    OverlayPainter& operator=(const OverlayPainter&) = delete;

    QPainter& saved()
    {
        if (!_saved) {
            _painter.save();
            _saved = true;
        }
        return _painter;
    }
    // The painter as it is, for fills that bring their own colour.
    QPainter& current() { return _painter; }
    // The painter with a solid flat-capped pen and no brush.
    QPainter& stroking(const QColor& colour, double width)
    {
        QPainter& painter = saved();
        painter.setPen(QPen(colour, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        painter.setBrush(Qt::NoBrush);
        return painter;
    }

private:
    QPainter& _painter;
    bool _saved = false;
};

// A straight line: long levels as bands, other thin lines written straight
// into the image where the writer can, the rest stroked in the painter's pen.
void overlaySolidLine(OverlayPainter& painter, ChartPixelFill& pixels, QPointF a, QPointF b, const QRectF& reach,
    const QColor& colour, double width)
{
    double t0 = 0;
    double t1 = 1;
    if (!overlayClipSegment(a, b, reach, t0, t1))
        return;
    const QLineF line(overlayAlong(a, b, t0), overlayAlong(a, b, t1));
    const bool level = line.y1() == line.y2() && std::abs(line.x2() - line.x1()) >= overlayLevelLength;
    if (level || !pixels.lines(std::span<const QLineF>(&line, 1), colour, width))
        drawChartLine(painter.stroking(colour, width), line);
}

// Dashes d..d+4 for d = 0, 8, 16, … along a→b, but only those that meet
// `reach`: the count starts at the last multiple of 8 before the segment
// enters it, so the dashes drawn are the very ones of the whole segment.
void overlayDashedLine(OverlayPainter& painter, ChartPixelFill& pixels, QPointF a, QPointF b, const QRectF& reach,
    const QColor& colour, double width)
{
    const double length = std::hypot(b.x() - a.x(), b.y() - a.y());
    if (!(length > 0) || !std::isfinite(length))
        return;
    double t0 = 0;
    double t1 = 1;
    if (!overlayClipSegment(a, b, reach, t0, t1))
        return;
    const double first = std::floor(t0 * length / overlayDashPeriod) * overlayDashPeriod;
    const double last = std::min(t1 * length, length);
    // Counted in whole dashes: when the length dwarfs 8 px, d + 8 may equal d
    // in floating point, and the reach bounds how many dashes can be seen.
    const double seen = (reach.width() + reach.height()) / overlayDashPeriod + 2;
    const double wanted = std::ceil((last - first) / overlayDashPeriod) + 1;
    const qsizetype count = qsizetype(std::clamp(std::isnan(wanted) ? 0.0 : wanted, 0.0, seen));
    if (a.y() == b.y() && a.x() < b.x()) {
        // A level: the same dashes, filled as one run of the pattern.
        qsizetype drawn = 0;
        while (drawn < count && first + overlayDashPeriod * double(drawn) < last)
            ++drawn;
        if (drawn > 0) {
            const double end = std::min(first + overlayDashPeriod * double(drawn - 1) + overlayDashOn, length);
            const double from = a.x() + first;
            const double to = a.x() + end;
            // Long runs fill faster as a pattern than dash by dash, its rows
            // written straight into the image where they can be.
            const bool written = end - first >= overlayLevelLength
                ? writeChartDashes(painter.current(), pixels, a.y(), from, to, overlayDashOn, overlayDashPeriod,
                    colour, width)
                : pixels.dashes(a.y(), from, to, overlayDashOn, overlayDashPeriod, colour, width);
            if (!written)
                drawChartDashes(painter.stroking(colour, width), a.y(), from, to, overlayDashOn, overlayDashPeriod);
        }
        return;
    }
    // A line's dashes within the reach mostly fit on the stack.
    QVarLengthArray<QLineF, 128> dashes;
    dashes.reserve(count);
    for (qsizetype k = 0; k < count; ++k) {
        const double d = first + overlayDashPeriod * double(k);
        if (d >= last)
            break;
        dashes.append(QLineF(overlayAlong(a, b, d / length),
                             overlayAlong(a, b, std::min(d + overlayDashOn, length) / length)));
    }
    const std::span<const QLineF> cut(dashes.constData(), size_t(dashes.size()));
    if (!pixels.lines(cut, colour, width))
        drawChartLines(painter.stroking(colour, width), cut);
}

bool overlayFinite(QPointF point)
{
    return std::isfinite(point.x()) && std::isfinite(point.y());
}

// Texts and arrows are labels: `overlay` draws no shape for them.
bool overlayDrawnKind(OverlayKind kind)
{
    return kind == OverlayKind::rectangle || kind == OverlayKind::trendLine || kind == OverlayKind::horizontalLine
        || kind == OverlayKind::polyline || kind == OverlayKind::icon;
}

const QRegularExpression& overlayBorderPattern()
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("#[0-9a-fA-F]{6}")));
    return pattern;
}

// A point map's time and price in one pass over its members: looking each
// up by name walks the map twice for every point of every overlay.
OverlayPoint overlayPointOf(const Json& entry)
{
    OverlayPoint point;
    bool timeSeen = false;
    bool priceSeen = false;
    const auto named = [](const std::string& name, std::string_view wanted) {
        return name.size() == wanted.size() && std::memcmp(name.data(), wanted.data(), wanted.size()) == 0;
    };
    for (const auto& [name, value] : entry.get_ref<const Json::object_t&>()) {
        // The first member of a name counts, as a lookup finds it.
        if (!timeSeen && named(name, "time")) {
            point.time = models::number(value);
            timeSeen = true;
        } else if (!priceSeen && named(name, "price")) {
            point.price = models::number(value);
            priceSeen = true;
        }
        if (timeSeen && priceSeen)
            break;
    }
    return point;
}

} // namespace

OverlayKind overlayKindOf(const Json& record)
{
    const Json& type = models::field(record, "type");
    if (!type.is_string())
        return OverlayKind::other;
    static constexpr std::pair<std::string_view, OverlayKind> names[] = { { "rectangle", OverlayKind::rectangle },
        { "trend_line", OverlayKind::trendLine }, { "horizontal_line", OverlayKind::horizontalLine },
        { "polyline", OverlayKind::polyline }, { "icon", OverlayKind::icon }, { "text", OverlayKind::text },
        { "arrow_up", OverlayKind::arrowUp }, { "arrow_down", OverlayKind::arrowDown } };
    const std::string& name = type.get_ref<const std::string&>();
    for (const auto& [written, kind] : names) {
        if (name == written)
            return kind;
    }
    return OverlayKind::other;
}

std::vector<OverlayPoint> overlayPoints(const Json& record)
{
    std::vector<OverlayPoint> points;
    const Json& list = models::field(record, "points");
    if (!list.is_array())
        return points;
    points.reserve(list.size());
    for (const Json& entry : list) {
        if (entry.is_object())
            points.push_back(overlayPointOf(entry));
    }
    return points;
}

OverlayPoint overlayLeadingPoint(const Json& record)
{
    const Json& list = models::field(record, "points");
    if (!list.is_array())
        return {};
    for (const Json& entry : list) {
        if (entry.is_object())
            return overlayPointOf(entry);
    }
    return {};
}

std::optional<OverlayPoint> overlayFirstPoint(const Json& record)
{
    const OverlayPoint point = overlayLeadingPoint(record);
    if (!point.time || !point.price)
        return std::nullopt;
    return point;
}

std::string_view overlayStrokeText(const OverlayDrawing& record)
{
    if (!record.lineColour.empty())
        return record.lineColour;
    return record.colour.empty() ? overlayDefaultColourText : record.colour;
}

QString overlayStrokeText(const Json& record, bool preferLineColor)
{
    const Json& properties = overlayProperties(record);
    if (preferLineColor) {
        QString line = overlayText(properties, "linecolor");
        if (!line.isEmpty())
            return line;
    }
    QString colour = overlayText(properties, "color");
    return colour.isEmpty() ? overlayDefaultColour : colour;
}

QColor overlayColor(const QString& text)
{
    if (const std::optional<QColor> listed = overlayListColour(text))
        return *listed;
    return QColor::fromRgba(overlayHexColour(text).value_or(overlayFallbackRgb));
}

QColor overlayInk(const QString& text, bool dark)
{
    return overlayColor(overlayInkText(text, dark));
}

const OverlayInks::Ink& OverlayInks::ofText(std::string_view text)
{
    if (const auto found = _known.find(text); found != _known.end())
        return found->second;
    const QString written = QString::fromUtf8(text.data(), qsizetype(text.size()));
    Ink ink { overlayColor(written), overlayInk(written, _dark), overlayBorderPattern().match(written).hasMatch() };
    return _known.emplace(std::string(text), std::move(ink)).first->second;
}

const OverlayInks::Ink& OverlayInks::of(const QString& text)
{
    return ofText(text.toStdString());
}

const OverlayInks::Ink& OverlayInks::of(const Json& value, std::string_view fallback)
{
    if (value.is_string() && !value.get_ref<const std::string&>().empty())
        return ofText(value.get_ref<const std::string&>());
    if (!value.is_number())
        return ofText(fallback);
    const QString text = models::textValue(value, QString());
    return text.isEmpty() ? ofText(fallback) : of(text);
}

bool overlayHasText(const Json& value)
{
    if (value.is_string())
        return !value.get_ref<const std::string&>().empty();
    return value.is_number() && !models::textValue(value, QString()).isEmpty();
}

std::string_view overlayTextOf(const Json& value, std::deque<std::string>& kept)
{
    if (value.is_string())
        return value.get_ref<const std::string&>();
    if (!value.is_number())
        return {};
    return kept.emplace_back(models::textValue(value, QString()).toStdString());
}

void overlay(QPainter& painter, const ChartGeometry& geometry, const Json& record, bool dark)
{
    OverlayInks inks(dark);
    overlay(painter, geometry, record, inks);
}

namespace {

std::string_view overlayColourText(const Json& value, std::string& kept)
{
    if (value.is_string())
        return value.get_ref<const std::string&>();
    if (!value.is_number())
        return {};
    kept = models::textValue(value, QString()).toStdString();
    return kept;
}

} // namespace

OverlayDrawing overlayDrawingOf(const Json& record, OverlayColourTexts& texts)
{
    OverlayDrawing drawing;
    drawing.kind = overlayKindOf(record);
    const Json& properties = overlayProperties(record);
    drawing.lineWidth = models::number(properties, "linewidth").value_or(1);
    drawing.transparency = models::number(properties, "transparency");
    drawing.dashed = models::number(properties, "linestyle") == 2.0;
    // Only a text key can start with "profile:"; a number's text cannot.
    const Json& key = models::field(record, "key");
    drawing.profile = key.is_string() && key.get_ref<const std::string&>().starts_with("profile:");
    drawing.upward = models::number(record, "icon") == overlayUpwardIcon;
    drawing.colour = overlayColourText(models::field(properties, "color"), texts.colour);
    drawing.lineColour = overlayColourText(models::field(properties, "linecolor"), texts.lineColour);
    drawing.backgroundColour = overlayColourText(models::field(properties, "backgroundColor"), texts.backgroundColour);
    return drawing;
}

void overlay(QPainter& painter, const ChartGeometry& geometry, const Json& record, OverlayInks& inks)
{
    OverlayColourTexts texts;
    OverlayDrawing drawing = overlayDrawingOf(record, texts);
    if (!overlayDrawnKind(drawing.kind))
        return;
    const std::vector<OverlayPoint> points = overlayPoints(record);
    if (points.empty() || !points.front().time || !points.front().price)
        return;
    drawing.first = OverlayPlace { *points.front().time, *points.front().price };
    drawing.last = OverlayPlace { points.back().time.value_or(drawing.first.time),
        points.back().price.value_or(drawing.first.price) };
    // A polyline point without a time sits at time 0, one without a price
    // at the first price.
    std::vector<OverlayPlace> path;
    if (drawing.kind == OverlayKind::polyline) {
        path.reserve(points.size());
        for (const OverlayPoint& point : points)
            path.push_back(OverlayPlace { point.time.value_or(0), point.price.value_or(drawing.first.price) });
        drawing.path = path;
    }
    overlay(painter, geometry, drawing, inks);
}

void overlay(QPainter& painter, const ChartGeometry& geometry, const OverlayDrawing& record, OverlayInks& inks)
{
    if (!overlayDrawnKind(record.kind))
        return;
    // The writer reads the painter's state as the overlay's own painter
    // sets it: antialiased.
    OverlayPainter canvas(painter);
    ChartPixelFill pixels(painter);
    overlay(painter, geometry, record, inks, pixels);
}

void overlay(QPainter& painter, const ChartGeometry& geometry, const OverlayDrawing& record, OverlayInks& inks,
    ChartPixelFill& pixels)
{
    const OverlayKind kind = record.kind;
    if (!overlayDrawnKind(kind))
        return;
    QPointF a(geometry.x(record.first.time), geometry.y(record.first.price));
    QPointF b(geometry.x(record.last.time), geometry.y(record.last.price));
    const double width = geometry.width();
    if (kind == OverlayKind::horizontalLine) {
        a = QPointF(0, a.y());
        b = QPointF(width, a.y());
    }

    const double lineWidth = std::max(record.lineWidth, 0.0);
    if (record.profile) {
        if (geometry.end() != geometry.bars().size())
            return;
        const double length = std::abs(b.x() - a.x()) * std::min(0.018 * geometry.visibleCount(), 1.0);
        b.setX(width - 3);
        if (lineWidth <= 1)
            a.setX(width - 3 - length);
    }
    if (!overlayFinite(a) || !overlayFinite(b))
        return;
    if ((a.x() < 0 && b.x() < 0) || (a.x() > width && b.x() > width))
        return;

    OverlayPainter canvas(painter);
    const QRectF reach = overlayReach(geometry, lineWidth);
    if (kind == OverlayKind::rectangle) {
        QColor fill
            = inks.ofText(record.backgroundColour.empty() ? overlayDefaultColourText : record.backgroundColour).colour;
        fill.setAlphaF(std::clamp(1 - record.transparency.value_or(87) / 100, 0.0, 1.0));
        // Corners far outside are pulled in to the reach: every edge outside
        // stays outside, so what shows is unchanged.
        const auto inside = [&reach](QPointF p) {
            return QPointF(std::clamp(p.x(), reach.left(), reach.right()),
                           std::clamp(p.y(), reach.top(), reach.bottom()));
        };
        const QRectF box = QRectF(inside(a), inside(b)).normalized();
        pixels.fillRect(box, fill);
        const OverlayInks::Ink* border = record.colour.empty() ? nullptr : &inks.ofText(record.colour);
        if (border && border->plainHex) {
            // Each side reaches half a pixel past the corners, squaring them
            // as the mitred pen does.
            const double h = 0.5;
            const std::array<QLineF, 4> sides{
                QLineF(box.left() - h, box.top(), box.right() + h, box.top()),
                QLineF(box.left() - h, box.bottom(), box.right() + h, box.bottom()),
                QLineF(box.left(), box.top() - h, box.left(), box.bottom() + h),
                QLineF(box.right(), box.top() - h, box.right(), box.bottom() + h)};
            const QColor& ink = border->ink;
            if (!pixels.shape(sides, ink, lineWidth)) {
                QPen pen(ink, lineWidth);
                pen.setJoinStyle(Qt::MiterJoin);
                QPainter& stroked = canvas.saved();
                stroked.setPen(pen);
                stroked.setBrush(Qt::NoBrush);
                stroked.drawRect(box);
            }
        }
        return;
    }

    // "linecolor" when it has a text, else "color", else the default blue.
    const QColor& stroke = inks.ofText(overlayStrokeText(record)).ink;
    switch (kind) {
    case OverlayKind::trendLine:
    case OverlayKind::horizontalLine:
        if (record.dashed)
            overlayDashedLine(canvas, pixels, a, b, reach, stroke, lineWidth);
        else
            overlaySolidLine(canvas, pixels, a, b, reach, stroke, lineWidth);
        break;
    case OverlayKind::polyline: {
        // Most polylines fit on the stack: thousands of them a paint need
        // no allocation each.
        QVarLengthArray<QPointF, 256> line;
        line.reserve(qsizetype(record.path.size()));
        for (const OverlayPlace& point : record.path) {
            const QPointF p(geometry.x(point.time), geometry.y(point.price));
            if (overlayFinite(p))
                line.push_back(p);
        }
        if (pixels.polyline(std::span<const QPointF>(line.constData(), std::size_t(line.size())), stroke, lineWidth))
            break;
        QPainterPath path;
        for (const QPointF& p : line) {
            if (path.elementCount() == 0)
                path.moveTo(p);
            else
                path.lineTo(p);
        }
        canvas.stroking(stroke, lineWidth).drawPath(path);
        break;
    }
    case OverlayKind::icon: {
        const bool upward = record.upward;
        const double tip = upward ? -5 : 5;
        const double base = upward ? 4 : -4;
        const QPolygonF triangle{QPointF(a.x(), a.y() + tip), QPointF(a.x() + 5, a.y() + base),
                                 QPointF(a.x() - 5, a.y() + base)};
        if (pixels.polygon(std::span<const QPointF>(triangle.constData(), std::size_t(triangle.size())), stroke))
            break;
        QPainter& filled = canvas.saved();
        filled.setPen(Qt::NoPen);
        filled.setBrush(stroke);
        filled.drawPolygon(triangle);
        break;
    }
    default:
        break;
    }
}

void paintOverlayDashedLine(
    QPainter& painter, const ChartGeometry& geometry, QPointF a, QPointF b, const QColor& colour, double width)
{
    OverlayPainter canvas(painter);
    ChartPixelFill pixels(painter);
    overlayDashedLine(canvas, pixels, a, b, overlayReach(geometry, width), colour, width);
}

void paintOverlayDashedLine(QPainter& painter, const ChartGeometry& geometry, QPointF a, QPointF b,
    const QColor& colour, double width, ChartPixelFill& pixels)
{
    OverlayPainter canvas(painter);
    overlayDashedLine(canvas, pixels, a, b, overlayReach(geometry, width), colour, width);
}

void paintChartIcons(QPainter& painter, const ChartGeometry& geometry, const models::JsonList& overlays, bool dark)
{
    std::vector<const Json*> records;
    records.reserve(overlays.size());
    for (const Json& record : overlays)
        records.push_back(&record);
    paintChartIcons(painter, geometry, std::span<const Json* const>(records), dark);
}

void paintChartIcons(QPainter& painter, const ChartGeometry& geometry, std::span<const Json* const> overlays, bool dark)
{
    QSet<QString> accelerated;
    for (const Json* record : overlays) {
        if (NativeAcceleratorCaption::read(*record))
            accelerated.insert(overlayText(*record, "key"));
    }
    static const QString suffix = QStringLiteral("triangle");
    for (const Json* entry : overlays) {
        const Json& record = *entry;
        if (!overlayIsGlyph(record))
            continue;
        const QString key = overlayText(record, "key");
        if (!accelerated.isEmpty() && key.endsWith(suffix) && accelerated.contains(key.chopped(suffix.size())))
            continue;
        overlay(painter, geometry, record, dark);
    }
}

bool chartPriceAxisInverted(const ChartGeometry& geometry, double price)
{
    const double nudge = std::max(std::abs(price) * 0.00001, 0.0000001);
    return geometry.y(price + nudge) > geometry.y(price);
}

void paintChartAcceleratorMarker(QPainter& painter, const ChartGeometry& geometry, const Json& record, bool dark)
{
    const std::optional<NativeAcceleratorCaption> caption = NativeAcceleratorCaption::read(record);
    if (!caption)
        return;
    const std::optional<OverlayPoint> first = overlayFirstPoint(record);
    if (!first)
        return;
    const QPointF anchor(geometry.x(*first->time), geometry.y(*first->price));
    if (!overlayFinite(anchor) || anchor.x() < 4 || anchor.x() > geometry.width() - 4 || anchor.y() < 4
        || anchor.y() > geometry.height() - 4)
        return;
    int direction = caption->bullish ? 1 : -1;
    if (chartPriceAxisInverted(geometry, *first->price))
        direction = -direction;
    paintAcceleratorMarker(painter, anchor, direction, NativeAcceleratorPalette(caption->bullish, dark));
}

} // namespace velk::ui::chart_terminal
