#include "workspace/ui/native_company_overlays/native_company_overlays.h"

#include "workspace/ui/chart_painter/chart_annotations.h"
#include "workspace/ui/chart_painter/chart_overlays.h"
#include "workspace/ui/chart_painter/chart_pixel_fill.h"
#include "workspace/ui/native_accelerator/native_accelerator.h"
#include "workspace/ui/native_orderblock/native_orderblock.h"
#include "workspace/ui/native_plot_painter/plain_glyph_canvas.h"

#include <QColor>
#include <QLineF>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <deque>
#include <exception>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velk::ui {

namespace {

using chart_terminal::overlayInk;

// Keys are read as the record's own UTF-8 text: the prefixes and suffixes
// that matter are ASCII, so no key needs turning into a QString.
constexpr std::string_view companyOverlayStructure = "structure:";
constexpr std::string_view companyOverlaySessions = "sessions:";
constexpr std::string_view companyOverlayLevels = "levels:";
constexpr std::string_view companyOverlayGaps = "gaps:";
constexpr std::string_view companyOverlayToolkit = "toolkit:";
constexpr std::string_view companyOverlayOrders = "orders:";
constexpr std::string_view companyOverlayLabelEnd = "label";
constexpr std::string_view companyOverlayTriangleEnd = "triangle";
const QString companyOverlayBandColour = QStringLiteral("#787b86");
const QString companyOverlayFont = QStringLiteral("Roboto");

constexpr double companyOverlayBandTransparency = 90;
constexpr double companyOverlayConnectorReach = 7;

const QRegularExpression& companyOverlayEventHorizon()
{
    static const QRegularExpression pattern(QStringLiteral("^event\\s+horizon\\b"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

std::string_view companyOverlayBaseKey(std::string_view key)
{
    return key.ends_with(companyOverlayLabelEnd) ? key.substr(0, key.size() - companyOverlayLabelEnd.size()) : key;
}

// A key's text by the text rule of `nativeCompanyKeyText`: a view of a text
// key, or of a number's text kept in `kept` (addresses stay put in a deque).
std::string_view companyOverlayKeyOf(const Json& value, std::deque<std::string>& kept)
{
    if (value.is_string())
        return value.get_ref<const std::string&>();
    if (!value.is_number())
        return {};
    kept.push_back(nativeCompanyKeyText(value).toStdString());
    return kept.back();
}

// The overlays a paint works through: pointers into the chart data, or into
// the copies made where a text changed (addresses stay put in a deque).
struct CompanyOverlayList {
    std::vector<const Json*> items;
    // Each item's key text, read once.
    std::vector<std::string_view> keys;
    // Each item's read form, when the overlays came with theirs.
    std::vector<const NativeCompanyOverlayForm*> forms;
    // Whether an item is a copy with a text written for this paint.
    std::vector<bool> rewritten;
    std::deque<std::string> keyTexts;
    std::deque<Json> copies;
};

// The overlays that pass the member's switches, with the prior-day words
// spelled out. The paint pass also leaves out background bands and writes
// each countdown into its overlay's text. `forms` are the overlays' read
// forms, or empty to read the maps.
void companyOverlayFilter(const models::JsonList& overlays, std::span<const NativeCompanyOverlayForm> forms,
    const workspace::NativeCompanyVisibility& visibility, CompanyOverlayList& out, bool paintPass,
    const std::optional<QDateTime>& now)
{
    const auto keyAt = [&](std::size_t i) {
        return forms.empty() ? companyOverlayKeyOf(models::field(overlays[i], "key"), out.keyTexts) : forms[i].key;
    };
    std::set<std::string_view, std::less<>> eventHorizons;
    // Only a text key can start with "gaps:"; the rest need no reading.
    const auto textKeyAt = [&](std::size_t i) {
        if (!forms.empty())
            return forms[i].key;
        const Json& written = models::field(overlays[i], "key");
        return written.is_string() ? std::string_view(written.get_ref<const std::string&>()) : std::string_view();
    };
    for (std::size_t i = 0; i < overlays.size(); ++i) {
        const std::string_view key = textKeyAt(i);
        if (!key.starts_with(companyOverlayGaps))
            continue;
        const QString text = nativeCompanyKeyText(models::field(overlays[i], "text")).trimmed();
        if (companyOverlayEventHorizon().match(text).hasMatch())
            eventHorizons.insert(companyOverlayBaseKey(key));
    }

    out.items.reserve(overlays.size());
    out.keys.reserve(overlays.size());
    if (!forms.empty())
        out.forms.reserve(overlays.size());
    for (std::size_t i = 0; i < overlays.size(); ++i) {
        const Json& overlay = overlays[i];
        const std::string_view key = keyAt(i);
        if ((!visibility.structure() && key.starts_with(companyOverlayStructure))
            || (!visibility.sessions() && key.starts_with(companyOverlaySessions))
            || (!visibility.priorDay() && key.starts_with(companyOverlayLevels)))
            continue;
        if (key.starts_with(companyOverlayGaps)) {
            const bool shown = eventHorizons.contains(companyOverlayBaseKey(key)) ? visibility.eventHorizon()
                                                                                 : visibility.openingGaps();
            if (!shown)
                continue;
        }
        const NativeCompanyOverlayForm* form = forms.empty() ? nullptr : &forms[i];
        if (paintPass && (form ? form->background : models::isTrue(models::field(overlay, "properties"), "background")))
            continue;

        const Json* current = &overlay;
        Json* copy = nullptr;
        const auto writable = [&]() -> Json& {
            if (!copy) {
                out.copies.push_back(*current);
                copy = &out.copies.back();
                current = copy;
            }
            return *copy;
        };
        // Only level texts are rewritten: the others' texts stay unread. The
        // data spelled its levels out as it read them.
        if (form) {
            if (form->spelled)
                current = form->spelled;
        } else if (key.starts_with(companyOverlayLevels)) {
            if (const std::optional<QString> text = nativeCompanyPriorDayText(key, models::field(overlay, "text")))
                writable()["text"] = models::jsonText(*text);
        }
        if (paintPass) {
            const std::optional<double> at
                = form ? form->countdownAt : models::number(models::field(overlay, "properties"), "countdownAt");
            if (at)
                writable()["text"] = models::jsonText(nativeCompanyCountdown(*at, now));
        }
        out.items.push_back(current);
        out.keys.push_back(key);
        if (form) {
            out.forms.push_back(form);
            out.rewritten.push_back(copy != nullptr);
        }
    }
}

void companyOverlayDashed(QPainter& painter, const NativeCompanyGeometry& geometry,
    const chart_terminal::OverlayDrawing& record, chart_terminal::OverlayInks& inks,
    chart_terminal::ChartPixelFill& pixels)
{
    const bool horizontal = record.kind == chart_terminal::OverlayKind::horizontalLine;
    const double width = geometry.width();
    const QPointF a(horizontal ? 0 : geometry.x(record.first.time), geometry.y(record.first.price));
    // A horizontal line stays level at its first price, as the solid ones do.
    const QPointF b(
        horizontal ? width : geometry.x(record.last.time), horizontal ? a.y() : geometry.y(record.last.price));
    const std::optional<std::pair<QPointF, QPointF>> clipped =
        clipNativeCompanySegment(a, b, QRectF(0, 0, width, geometry.height()));
    if (!clipped)
        return;
    const QColor& colour = inks.ofText(chart_terminal::overlayStrokeText(record)).ink;
    if (!(record.lineWidth > 0))
        return;
    // Cut from the clipped start, so a line entering from the left starts
    // with a whole dash at the plot's edge.
    chart_terminal::paintOverlayDashedLine(
        painter, geometry, clipped->first, clipped->second, colour, record.lineWidth, pixels);
}

void companyOverlayEma(QPainter& painter, const NativeCompanyChartData& data, const NativeCompanyGeometry& geometry,
                       bool dark)
{
    const std::vector<std::optional<double>>& ema = data.e200();
    const workspace::BarList& bars = geometry.bars();
    if (ema.empty() || std::size_t(bars.size()) < ema.size())
        return;
    QPainterPath path;
    bool open = false;
    const qsizetype end = std::min<qsizetype>(geometry.end(), qsizetype(ema.size()));
    for (qsizetype i = std::max(geometry.start(), 0); i < end; ++i) {
        const std::optional<double>& value = ema[std::size_t(i)];
        const QPointF point = value ? QPointF(geometry.x(bars.at(i).time()), geometry.y(*value)) : QPointF();
        if (!value || !std::isfinite(point.x()) || !std::isfinite(point.y())) {
            open = false;
            continue;
        }
        if (open)
            path.lineTo(point);
        else
            path.moveTo(point);
        open = true;
    }
    if (path.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(dark ? QColor(0xD6, 0xB7, 0x6B) : QColor(0x96, 0x73, 0x26), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}

// What the label layout reads: the labels themselves, the order-zone boxes
// their labels sit in and the glyphs arrows hang on, from their read forms.
std::vector<chart_terminal::ChartAnnotationSource> companyOverlayLabelInput(const CompanyOverlayList& prepared)
{
    using chart_terminal::OverlayKind;
    std::vector<chart_terminal::ChartAnnotationSource> input;
    for (std::size_t i = 0; i < prepared.items.size(); ++i) {
        const chart_terminal::OverlayDrawing& drawing = prepared.forms[i]->drawing;
        const OverlayKind kind = drawing.kind;
        const std::string_view key = prepared.keys[i];
        if (!(kind == OverlayKind::text || kind == OverlayKind::arrowUp || kind == OverlayKind::arrowDown
                || (kind == OverlayKind::rectangle && key.starts_with(companyOverlayOrders))
                || key.ends_with(companyOverlayTriangleEnd)))
            continue;
        // Kept overlays have at least one point, each of finite time and
        // price.
        chart_terminal::ChartAnnotationSource& source = input.emplace_back();
        source.record = prepared.items[i];
        source.key = key;
        source.kind = kind;
        source.leading = chart_terminal::OverlayPoint { drawing.first.time, drawing.first.price };
        if (drawing.path.size() == 2)
            source.corners.emplace(drawing.path[0], drawing.path[1]);
        source.colour = drawing.colour;
        // A countdown's text is the paint's own.
        if (!prepared.rewritten[i]) {
            source.written = true;
            source.text = prepared.forms[i]->text;
            source.fontSize = prepared.forms[i]->fontSize;
        }
    }
    return input;
}

// A label's connector as the painter strokes a thin square-capped line: the
// caps reach half a pixel further along the line's major axis. Written
// straight into the image where it can be, so a long connector is not handed
// to the raster engine's worker threads.
void companyOverlayConnector(
    QPainter& painter, chart_terminal::ChartPixelFill& pixels, const QLineF& line, const QColor& ink)
{
    constexpr double width = 0.7;
    const QPointF d = line.p2() - line.p1();
    const double major = std::max(std::abs(d.x()), std::abs(d.y()));
    const QPointF cap = major > 0 ? d * (0.5 / major) : QPointF();
    const QLineF capped(line.p1() - cap, line.p2() + cap);
    if (pixels.lines(std::span<const QLineF>(&capped, 1), ink, width))
        return;
    painter.setPen(QPen(ink, width));
    painter.drawLine(line);
}

void companyOverlayLabels(QPainter& painter, const NativeCompanyGeometry& geometry, const CompanyOverlayList& prepared,
    chart_terminal::OverlayInks& inks, const NativeCompanyChartData& data)
{
    const std::vector<chart_terminal::ChartAnnotationSource> input = companyOverlayLabelInput(prepared);
    std::vector<chart_terminal::ChartAnnotation> labels = chart_terminal::chartAnnotations(
        geometry, std::span<const chart_terminal::ChartAnnotationSource>(input), inks, companyOverlayFont);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    chart_terminal::ChartPixelFill pixels(painter);
    // The labels' glyphs are written straight into the image, their masks
    // drawn by the painter once for all of them, and kept for the next paint
    // where they can be.
    const NativeCompanyChartData::LabelGlyphs held = data.labelGlyphs();
    std::optional<PlainGlyphCanvas> canvas;
    if (held.masks)
        canvas.emplace(painter, *held.masks);
    else
        canvas.emplace(painter);
    PlainGlyphCanvas& glyphs = *canvas;
    if (glyphs.direct()) {
        for (const chart_terminal::ChartAnnotation& label : labels)
            label.note(glyphs);
    }
    for (std::size_t i = 0; i < labels.size(); ++i) {
        chart_terminal::ChartAnnotation& label = labels[i];
        // The next label's rows load while this one is drawn.
        if (i + 1 < labels.size())
            glyphs.fetch(labels[i + 1].rect);
        const std::string_view key = input[label.source].key;
        if (key.starts_with(companyOverlayToolkit) || key.starts_with(companyOverlayLevels)) {
            const QPointF nearest(std::clamp(label.anchor.x(), label.rect.left(), label.rect.right()),
                                  std::clamp(label.anchor.y(), label.rect.top(), label.rect.bottom()));
            if (QLineF(label.anchor, nearest).length() > companyOverlayConnectorReach) {
                QColor ink = label.color;
                ink.setAlphaF(0.5);
                companyOverlayConnector(painter, pixels, QLineF(label.anchor, nearest), ink);
            }
        }
        label.paint(painter, glyphs);
        label.release();
    }
    painter.restore();
}

void companyOverlayPaint(QPainter& painter, const NativeCompanyChartData& data, const NativeCompanyGeometry& geometry,
                         bool dark, const std::optional<QDateTime>& now, QList<QRectF>& occupied, bool showLabels,
                         const workspace::NativeCompanyVisibility& visibility)
{
    companyOverlayEma(painter, data, geometry, dark);

    using chart_terminal::OverlayKind;
    CompanyOverlayList prepared;
    companyOverlayFilter(data.overlays(), data.overlayForms(), visibility, prepared, true, now);
    chart_terminal::OverlayInks inks(dark);
    // The keys that have a "…triangle" glyph, by the key before it: only an
    // arrow asks, and few keys end so.
    std::set<std::string_view, std::less<>> glyphed;
    std::set<std::string_view, std::less<>> accelerated;
    for (std::size_t i = 0; i < prepared.items.size(); ++i) {
        const std::string_view key = prepared.keys[i];
        if (key.ends_with(companyOverlayTriangleEnd))
            glyphed.insert(key.substr(0, key.size() - companyOverlayTriangleEnd.size()));
        // Only arrows carry an acceleration caption.
        const OverlayKind kind = prepared.forms[i]->drawing.kind;
        if ((kind == OverlayKind::arrowUp || kind == OverlayKind::arrowDown)
            && NativeAcceleratorCaption::read(*prepared.items[i], key))
            accelerated.insert(key);
    }

    // The overlays are all antialiased: set once here, each finds the
    // painter as it wants it and leaves it alone.
    const bool antialiased = painter.testRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::Antialiasing);
    // One writer for all of them: each overlay leaves the painter's state as
    // it found it, and reading that state anew for each of thousands of
    // overlays costs more than the pixels of most.
    chart_terminal::ChartPixelFill pixels(painter);
    for (std::size_t i = 0; i < prepared.items.size(); ++i) {
        const chart_terminal::OverlayDrawing& drawing = prepared.forms[i]->drawing;
        const std::string_view key = prepared.keys[i];
        const OverlayKind kind = drawing.kind;
        if (kind == OverlayKind::icon && !accelerated.empty() && key.ends_with(companyOverlayTriangleEnd)
            && accelerated.contains(key.substr(0, key.size() - companyOverlayTriangleEnd.size())))
            continue;
        if (!accelerated.empty() && accelerated.contains(key)) {
            chart_terminal::paintChartAcceleratorMarker(painter, geometry, *prepared.items[i], dark);
            continue;
        }
        if ((kind == OverlayKind::trendLine || kind == OverlayKind::horizontalLine) && drawing.dashed)
            companyOverlayDashed(painter, geometry, drawing, inks, pixels);
        else
            chart_terminal::overlay(painter, geometry, drawing, inks, pixels);

        const bool up = kind == OverlayKind::arrowUp;
        if ((up || kind == OverlayKind::arrowDown) && !glyphed.contains(key)) {
            // The arrow's points and properties as an icon of its own; the
            // caret has no key of its own.
            chart_terminal::OverlayDrawing caret = drawing;
            caret.kind = OverlayKind::icon;
            caret.upward = up;
            caret.profile = false;
            chart_terminal::overlay(painter, geometry, caret, inks, pixels);
        }
    }
    painter.setRenderHint(QPainter::Antialiasing, antialiased);

    if (showLabels)
        companyOverlayLabels(painter, geometry, prepared, inks, data);

    const QRectF plot(0, 0, geometry.width(), geometry.height());
    const auto timeToX = [&geometry](double time) { return geometry.x(time); };
    const auto priceToY = [&geometry](double price) { return geometry.y(price); };
    for (const NativeOrderBlock& block : data.orderBlocks())
        paintNativeOrderBlock(painter, block, plot, dark, occupied, showLabels, timeToX, priceToY);
}

} // namespace

QString nativeCompanyKeyText(const Json& value)
{
    return models::textValue(value, QString());
}

models::JsonList visibleNativeCompanyOverlays(const models::JsonList& overlays,
                                              const workspace::NativeCompanyVisibility& visibility)
{
    CompanyOverlayList visible;
    companyOverlayFilter(overlays, {}, visibility, visible, false, std::nullopt);
    models::JsonList result;
    result.reserve(visible.items.size());
    for (const Json* item : visible.items)
        result.push_back(*item);
    return result;
}

std::optional<std::pair<QPointF, QPointF>> clipNativeCompanySegment(QPointF a, QPointF b, const QRectF& rect)
{
    if (!std::isfinite(a.x()) || !std::isfinite(a.y()) || !std::isfinite(b.x()) || !std::isfinite(b.y()))
        return std::nullopt;
    const QPointF d = b - a;
    if (!std::isfinite(d.x()) || !std::isfinite(d.y()))
        return std::nullopt;
    double t0 = 0;
    double t1 = 1;
    const double pairs[4][2] = {{-d.x(), a.x() - rect.left()},
                                {d.x(), rect.right() - a.x()},
                                {-d.y(), a.y() - rect.top()},
                                {d.y(), rect.bottom() - a.y()}};
    for (const auto& pair : pairs) {
        const double p = pair[0];
        const double q = pair[1];
        if (p == 0) {
            if (q < 0)
                return std::nullopt;
            continue;
        }
        const double s = q / p;
        if (p < 0)
            t0 = std::max(t0, s);
        else
            t1 = std::min(t1, s);
        if (t1 < t0)
            return std::nullopt;
    }
    return std::make_pair(a + d * t0, a + d * t1);
}

QString nativeCompanyCountdown(double countdownAt, const std::optional<QDateTime>& now)
{
    double left = 0;
    if (now && now->isValid())
        left = std::ceil(countdownAt - double(now->toMSecsSinceEpoch()) / 1000);
    if (!(left >= 1 && left <= 86400))
        return QString();
    const int seconds = int(left);
    const auto two = [](int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    const QString colon = QStringLiteral(":");
    return two(seconds / 3600) + colon + two(seconds % 3600 / 60) + colon + two(seconds % 60);
}

void paintNativeCompanyBackgrounds(QPainter& painter, const NativeCompanyChartData& data, bool dark,
                                   const std::function<double(double)>& timeToX, double plotHeight, double plotWidth)
{
    if (!timeToX)
        return;
    try {
        for (const NativeCompanyOverlayForm& overlay : data.overlayForms()) {
            if (!overlay.background || overlay.drawing.path.size() != 2)
                continue;
            double x0 = timeToX(overlay.drawing.first.time);
            double x1 = timeToX(overlay.drawing.last.time);
            if (!std::isfinite(x0) || !std::isfinite(x1) || x1 < 0 || x0 > plotWidth)
                continue;
            const double transparency = overlay.drawing.transparency.value_or(companyOverlayBandTransparency);
            const std::string_view colour = overlay.drawing.backgroundColour;
            QColor fill = overlayInk(
                colour.empty() ? companyOverlayBandColour : QString::fromUtf8(colour.data(), qsizetype(colour.size())),
                dark);
            fill.setAlphaF(std::clamp(1 - transparency / 100, 0.0, 1.0));
            x0 = std::clamp(x0, 0.0, plotWidth);
            x1 = std::clamp(x1, 0.0, plotWidth);
            painter.fillRect(QRectF(QPointF(x0, 0), QPointF(x1, plotHeight)).normalized(), fill);
        }
    } catch (const std::exception&) {
        // A paint never fails: what could not be drawn stays undrawn.
    }
}

void paintNativeCompanyData(QPainter& painter, const NativeCompanyChartData& data,
                            const NativeCompanyGeometry& geometry, bool dark, const std::optional<QDateTime>& now,
                            QList<QRectF>& occupied, bool showLabels,
                            const workspace::NativeCompanyVisibility& visibility)
{
    painter.save();
    try {
        companyOverlayPaint(painter, data, geometry, dark, now, occupied, showLabels, visibility);
    } catch (const std::exception&) {
        // A paint never fails: what could not be drawn stays undrawn.
    }
    painter.restore();
}

} // namespace velk::ui
