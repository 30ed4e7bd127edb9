#include "workspace/ui/chart_painter/chart_annotations.h"

#include "workspace/ui/chart_painter/chart_geometry.h"
#include "workspace/ui/chart_painter/chart_label_rules.h"
#include "workspace/ui/chart_painter/chart_line_bands.h"
#include "workspace/ui/chart_painter/chart_overlays.h"
#include "workspace/ui/chart_painter/overlay_record.h"
#include "workspace/ui/native_plot_painter/plain_glyph_canvas.h"
#include "workspace/ui/native_plot_painter/plain_glyph_run.h"

#include <QFont>
#include <QLineF>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <span>
#include <string>
#include <unordered_map>

namespace velk::ui::chart_terminal {

namespace {

constexpr int annotationMaxLines = 5;
constexpr double annotationCardHeight = 44;
constexpr double annotationCardMinWidth = 136;
constexpr double annotationCardGap = 17;
constexpr std::array<double, 11> annotationFreeOffsets{0, -12, 12, -24, 24, -36, 36, -48, 48, -60, 60};
constexpr std::array<double, 1> annotationFixedOffset{0};

const QString annotationOrdersPrefix = QStringLiteral("orders:");
const QString annotationLevelsPrefix = QStringLiteral("levels:");
const QString annotationToolkitPrefix = QStringLiteral("toolkit:");
// The same as the records' own UTF-8 text: a candidate's key is read in
// place, and made a QString only where a look-up needs one.
constexpr std::string_view annotationOrdersKey = "orders:";
constexpr std::string_view annotationLevelsKey = "levels:";
constexpr std::string_view annotationToolkitKey = "toolkit:";
constexpr std::string_view annotationLabelEnd = "label";

struct AnnotationCandidate {
    const ChartAnnotationSource* source = nullptr;
    int priority = 2;
    double time = 0; // of the first point; 0 when it has none
    std::optional<NativeAcceleratorCaption> caption;
    std::optional<OverlayPoint> first; // when its time and price are numbers
    bool arrow = false; // else a text
};

// A font's glyphs without shaping, and the height and ascent of one line of
// it as the layout measures them.
struct AnnotationFace {
    QRawFont raw;
    double ascent = 0;
    double lineHeight = 0;
    // The glyph and advance of each printable ASCII character, read from
    // the font once: most labels are such texts, and asking the font for
    // each label's glyphs costs more than placing it. Glyph 0 is one the
    // font lacks.
    static constexpr char16_t asciiFirst = 0x20;
    static constexpr int asciiCount = 0x7f - asciiFirst;
    std::array<quint32, asciiCount> asciiGlyphs {};
    std::array<double, asciiCount> asciiAdvances {};
    bool ascii = false;

    void readAscii()
    {
        if (!raw.isValid())
            return;
        std::array<QChar, asciiCount> characters;
        for (int i = 0; i < asciiCount; ++i)
            characters[std::size_t(i)] = QChar(char16_t(asciiFirst + i));
        int count = asciiCount;
        if (!raw.glyphIndexesForChars(characters.data(), asciiCount, asciiGlyphs.data(), &count) || count != asciiCount)
            return;
        std::array<QPointF, asciiCount> advances;
        if (!raw.advancesForGlyphIndexes(asciiGlyphs.data(), advances.data(), asciiCount, QRawFont::SeparateAdvances))
            return;
        for (int i = 0; i < asciiCount; ++i)
            asciiAdvances[std::size_t(i)] = advances[std::size_t(i)].x();
        ascii = true;
    }

    // Lays a text of printable ASCII straight from its UTF-8 bytes, as
    // `layOutPlainGlyphs` lays it; false for any other text.
    bool layAscii(std::string_view text, PlainGlyphRun& run) const
    {
        if (!ascii || text.empty() || text.size() > std::size_t(PlainGlyphRun::most))
            return false;
        double x = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            if (c < asciiFirst || c >= asciiFirst + asciiCount)
                return false;
            const quint32 glyph = asciiGlyphs[c - asciiFirst];
            if (glyph == 0)
                return false;
            run.glyphs[i] = glyph;
            run.positions[i] = QPointF(x, 0);
            x += asciiAdvances[c - asciiFirst];
        }
        run.count = int(text.size());
        run.width = x;
        return true;
    }
};

std::unique_ptr<QTextLayout> annotationLayout(const QString& text, const QFont& font);

// A laid-out text: lines placed from (0, 0) at `lineHeight` times their
// font's size, at most five of them.
struct AnnotationText {
    // Made when first needed (`layoutOf`) from `written` in `font`: a plain
    // label that finds no room never needs one.
    std::unique_ptr<QTextLayout> layout;
    QString written;
    // The text as its record holds it, when `written` was never needed.
    std::string_view utf8;
    // The placement's font of its size, which outlives the text: a font of
    // its own would copy the application's font first.
    const QFont* font = nullptr;
    double lineHeight = 1.15;
    // Characters before this index use `firstSize`, the others `size`.
    int firstLength = 0;
    double firstSize = 0;
    double size = 10;
    double width = 0;
    double height = 0;
    // A text of one line of plain characters is its glyphs side by side,
    // placed as the layout places that line; it is laid out as a whole only
    // when it has to wrap.
    std::unique_ptr<PlainGlyphRun> plain;
    const AnnotationFace* face = nullptr;
    double baseline = 0;

    void lay(double maxWidth)
    {
        if (plain && plain->width <= maxWidth) {
            const double box = size * lineHeight;
            width = plain->width;
            height = box;
            baseline = (box - face->lineHeight) / 2 + face->ascent;
            return;
        }
        plain.reset();
        QTextLayout& layout = layoutOf();
        layout.beginLayout();
        double top = 0;
        width = 0;
        for (int count = 0; count < annotationMaxLines; ++count) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(maxWidth);
            const double box = (line.textStart() < firstLength ? firstSize : size) * lineHeight;
            line.setPosition(QPointF(0, top + (box - line.height()) / 2));
            top += box;
            width = std::max(width, line.naturalTextWidth());
        }
        layout.endLayout();
        height = top;
    }

    QTextLayout& layoutOf()
    {
        if (!layout) {
            if (!utf8.empty()) {
                written = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
                utf8 = {};
            }
            layout = annotationLayout(written, *font);
        }
        return *layout;
    }
};

// Explicit line breaks of a service text as the layout's own separators.
QString annotationPlainText(QString text)
{
    if (!text.contains(u'\n') && !text.contains(u'\r'))
        return text;
    text.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    text.replace(u'\n', QChar::LineSeparator);
    text.replace(u'\r', QChar::LineSeparator);
    return text;
}

QFont annotationFont(const QString& family, double size, bool bold = false)
{
    QFont font;
    if (!family.isEmpty())
        font.setFamily(family);
    font.setPixelSize(std::max(1, int(std::lround(size))));
    // Labels are short Latin texts: shaping them through the full typography
    // engine buys ligatures no one sees at this size and costs most of the
    // layout time. Scripts that need shaping still get it.
    font.setStyleStrategy(QFont::PreferNoShaping);
    if (bold)
        font.setWeight(QFont::Bold);
    return font;
}

// The fonts of one placement: labels of a size and weight share one font, so
// its engine is looked up once rather than for every label.
class AnnotationFonts {
public:
    explicit AnnotationFonts(const QString& family) : _family(family) {}

    const QFont& font(double size, bool bold = false) { return entry(size, bold).font; }
    // The regular font's glyphs and line metrics, read once per size.
    const AnnotationFace& face(double size)
    {
        Entry& found = entry(size, false);
        if (!found.face) {
            // The line's height as the layout rounds it, from a line of it.
            QTextLayout probe(QStringLiteral("0"), found.font);
            probe.beginLayout();
            QTextLine line = probe.createLine();
            line.setLineWidth(1e6);
            probe.endLayout();
            found.face = std::make_unique<AnnotationFace>();
            found.face->raw = QRawFont::fromFont(found.font);
            found.face->ascent = line.ascent();
            found.face->lineHeight = line.height();
            found.face->readAscii();
        }
        return *found.face;
    }

private:
    struct Entry {
        int pixels;
        bool bold;
        QFont font;
        std::unique_ptr<AnnotationFace> face;
    };

    Entry& entry(double size, bool bold)
    {
        const int pixels = std::max(1, int(std::lround(size)));
        for (Entry& entry : _fonts) {
            if (entry.pixels == pixels && entry.bold == bold)
                return entry;
        }
        // A list of entries that stay put: faces are handed out by address.
        _fonts.push_back(Entry { pixels, bold, annotationFont(_family, size, bold), nullptr });
        return _fonts.back();
    }

    QString _family;
    std::deque<Entry> _fonts;
};

std::unique_ptr<QTextLayout> annotationLayout(const QString& text, const QFont& font)
{
    auto layout = std::make_unique<QTextLayout>(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    return layout;
}

AnnotationText annotationPlain(const QString& text, AnnotationFonts& fonts, double size)
{
    AnnotationText result;
    result.size = size;
    const QString written = annotationPlainText(text);
    // Its layout is made for every placed label, as the label's text and
    // font; a plain one is not laid out unless it wraps.
    result.written = written;
    result.font = &fonts.font(size);
    // A trailing space counts in the glyphs' width but not in the line's.
    if (!written.endsWith(u' ')) {
        const AnnotationFace& face = fonts.face(size);
        // Left uninitialised: the run writes what it holds.
        std::unique_ptr<PlainGlyphRun> run(new PlainGlyphRun);
        if (layOutPlainGlyphs(face.raw, written, *run)) {
            result.plain = std::move(run);
            result.face = &face;
        }
    }
    return result;
}

// The same for a text as its record holds it (not an order zone's): one of
// printable ASCII is laid out without becoming a QString.
AnnotationText annotationPlain(std::string_view text, AnnotationFonts& fonts, double size)
{
    // A trailing space or a line break is the layout's to place.
    if (text.back() != ' ') {
        const AnnotationFace& face = fonts.face(size);
        std::unique_ptr<PlainGlyphRun> run(new PlainGlyphRun);
        if (face.layAscii(text, *run)) {
            AnnotationText result;
            result.size = size;
            result.utf8 = text;
            result.font = &fonts.font(size);
            result.plain = std::move(run);
            result.face = &face;
            return result;
        }
    }
    return annotationPlain(QString::fromUtf8(text.data(), qsizetype(text.size())), fonts, size);
}

AnnotationText annotationCardText(const NativeAcceleratorCaption& caption, const NativeAcceleratorPalette& palette,
                                  AnnotationFonts& fonts)
{
    const QString title = caption.bullish ? QStringLiteral("\u2197 BULL ACCEL") : QStringLiteral("\u2198 BEAR ACCEL");
    AnnotationText result;
    result.lineHeight = 1.3;
    result.firstLength = int(title.size()) + 1;
    result.firstSize = 11;
    result.size = 9.5;
    const QString text = title + QChar(QChar::LineSeparator) + annotationPlainText(caption.text);
    result.layout = annotationLayout(text, fonts.font(result.size));
    QTextCharFormat heading;
    heading.setFont(fonts.font(result.firstSize, true));
    heading.setForeground(palette.ink);
    QTextCharFormat details;
    details.setForeground(palette.muted);
    result.layout->setFormats({QTextLayout::FormatRange{0, result.firstLength, heading},
                               QTextLayout::FormatRange{result.firstLength, int(text.size()) - result.firstLength,
                                                        details}});
    return result;
}

int annotationPriority(std::string_view key, bool caption, std::optional<double> time, double newest)
{
    if (caption)
        return -1;
    if (key.starts_with(annotationOrdersKey))
        return 0;
    if (key.starts_with(annotationLevelsKey))
        return 1;
    if (key.starts_with(annotationToolkitKey))
        return time && *time > newest ? 1 : 2;
    return 2;
}

} // namespace

ChartAnnotation::ChartAnnotation() = default;
ChartAnnotation::ChartAnnotation(const QFont& plainFont, const QRawFont& glyphFont)
    : glyphFont(glyphFont)
    , plainFont(plainFont)
{
}
ChartAnnotation::ChartAnnotation(ChartAnnotation&&) noexcept = default;
ChartAnnotation& ChartAnnotation::operator=(ChartAnnotation&&) noexcept = default;
ChartAnnotation::~ChartAnnotation() = default;

void ChartAnnotation::paint(QPainter& canvas) const
{
    if (glyphs) {
        // Only the pen changes: saving the whole state costs more than the
        // glyphs of a short label.
        const QPen kept = canvas.pen();
        canvas.setPen(color);
        canvas.drawGlyphRun(glyphOrigin(), glyphs->borrowed(glyphFont));
        canvas.setPen(kept);
        return;
    }
    if (!painter)
        return;
    if (caption) {
        paintAcceleratorCard(canvas, rect, anchor, direction, NativeAcceleratorPalette(caption->bullish, dark), *painter,
                             caption->sign);
        return;
    }
    canvas.save();
    canvas.setPen(color);
    painter->draw(&canvas, rect.topLeft());
    canvas.restore();
}

void ChartAnnotation::paint(QPainter& canvas, PlainGlyphCanvas& writer) const
{
    if (!glyphs || !writer.draw(glyphFont, *glyphs, glyphOrigin(), color))
        paint(canvas);
}

void ChartAnnotation::note(PlainGlyphCanvas& writer) const
{
    if (glyphs)
        writer.note(glyphFont, *glyphs, glyphOrigin());
}

void ChartAnnotation::paintLeader(QPainter& canvas) const
{
    if (overlayText(labelled(), "key").startsWith(annotationOrdersPrefix) || overlayIsArrow(labelled()))
        return;
    const QPointF nearest(std::clamp(anchor.x(), rect.left(), rect.right()),
                          std::clamp(anchor.y(), rect.top(), rect.bottom()));
    if (QLineF(anchor, nearest).length() <= 7)
        return;
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing);
    QColor ink = color;
    ink.setAlphaF(ink.alphaF() * 0.45);
    canvas.setPen(QPen(ink, 0.6));
    drawChartLine(canvas, QLineF(anchor, nearest));
    canvas.restore();
}

void ChartAnnotation::release()
{
    painter.reset();
    glyphs.reset();
}

QString ChartAnnotation::text() const
{
    if (painter)
        return painter->text();
    return plainUtf8.empty() ? plainText : QString::fromUtf8(plainUtf8.data(), qsizetype(plainUtf8.size()));
}

QFont ChartAnnotation::font() const
{
    return painter ? painter->font() : plainFont;
}

std::vector<ChartAnnotation> chartAnnotations(const ChartGeometry& geometry, const models::JsonList& overlays,
                                              bool dark, const QString& fontFamily, const QList<QRectF>& exclusions)
{
    std::vector<const Json*> records;
    records.reserve(overlays.size());
    for (const Json& record : overlays)
        records.push_back(&record);
    std::vector<ChartAnnotation> placed
        = chartAnnotations(geometry, std::span<const Json* const>(records), dark, fontFamily, exclusions);
    // The list may be gone before its labels.
    for (ChartAnnotation& label : placed) {
        label.overlay = *label.record;
        label.record = nullptr;
    }
    return placed;
}

std::vector<ChartAnnotation> chartAnnotations(const ChartGeometry& geometry, std::span<const Json* const> overlays,
                                              bool dark, const QString& fontFamily, const QList<QRectF>& exclusions)
{
    if (geometry.bars().isEmpty())
        return {};
    std::vector<ChartAnnotationSource> sources;
    sources.reserve(overlays.size());
    const std::string glyphEnd = arrowGlyphKey(QString()).toStdString();
    // The texts of keys and colours written as numbers.
    std::deque<std::string> kept;
    for (const Json* entry : overlays) {
        const Json& record = *entry;
        ChartAnnotationSource& source = sources.emplace_back();
        source.record = entry;
        source.kind = overlayKindOf(record);
        source.key = overlayTextOf(models::field(record, "key"), kept);
        const bool label = source.kind == OverlayKind::text || source.kind == OverlayKind::arrowUp
            || source.kind == OverlayKind::arrowDown;
        // Arrows hang on their glyph's first point.
        if (label || source.key.ends_with(glyphEnd))
            source.leading = overlayLeadingPoint(record);
        if (label) {
            source.colour = overlayTextOf(models::field(overlayProperties(record), "color"), kept);
        } else if (source.kind == OverlayKind::rectangle && source.key.starts_with(annotationOrdersKey)) {
            const std::vector<OverlayPoint> points = overlayPoints(record);
            if (points.size() == 2 && points[0].time && points[0].price && points[1].time && points[1].price)
                source.corners.emplace(OverlayPlace { *points[0].time, *points[0].price },
                    OverlayPlace { *points[1].time, *points[1].price });
        }
    }
    OverlayInks inks(dark);
    return chartAnnotations(geometry, std::span<const ChartAnnotationSource>(sources), inks, fontFamily, exclusions);
}

std::vector<ChartAnnotation> chartAnnotations(const ChartGeometry& geometry,
    std::span<const ChartAnnotationSource> overlays, OverlayInks& inks, const QString& fontFamily,
    const QList<QRectF>& exclusions)
{
    std::vector<ChartAnnotation> placed;
    const workspace::BarList& bars = geometry.bars();
    if (bars.isEmpty())
        return placed;
    const double width = geometry.width();
    const double height = geometry.height();
    const double chartWidth = geometry.size().width();
    const double newest = bars.last().time();
    const bool newestInView = geometry.end() == bars.size();

    LabelRoom room(width, height);
    for (const QRectF& excluded : exclusions)
        room.add(excluded.normalized());
    // The order zones: "orders:" rectangles of exactly two points whose key
    // does not end in "buy" or "sell", by key (the last of a key wins), as
    // screen rectangles.
    std::unordered_map<std::string_view, QRectF> zones;
    // The first point of the first record of each glyph's key, by the key
    // before the glyph's ending: an arrow hangs on its key's glyph.
    std::unordered_map<std::string_view, OverlayPoint> glyphs;
    const std::string glyphEnd = arrowGlyphKey(QString()).toStdString();
    std::vector<AnnotationCandidate> candidates;
    for (std::size_t i = 0; i < overlays.size(); ++i) {
        const ChartAnnotationSource& source = overlays[i];
        const std::string_view key = source.key;
        const OverlayKind kind = source.kind;
        if (key.ends_with(glyphEnd))
            glyphs.try_emplace(key.substr(0, key.size() - glyphEnd.size()), source.leading);
        if (kind == OverlayKind::rectangle) {
            if (source.corners && key.starts_with(annotationOrdersKey) && !key.ends_with("buy")
                && !key.ends_with("sell")) {
                const auto& [from, to] = *source.corners;
                zones[key] = QRectF(QPointF(geometry.x(from.time), geometry.y(from.price)),
                    QPointF(geometry.x(to.time), geometry.y(to.price)))
                                 .normalized();
            }
            continue;
        }
        if (kind != OverlayKind::text && kind != OverlayKind::arrowUp && kind != OverlayKind::arrowDown)
            continue;
        AnnotationCandidate candidate;
        candidate.source = &source;
        candidate.arrow = kind != OverlayKind::text;
        // Only an arrow carries a caption.
        if (candidate.arrow)
            candidate.caption = NativeAcceleratorCaption::read(*source.record, key);
        const OverlayPoint& leading = source.leading;
        const std::optional<double> time = leading.time;
        if (time && leading.price)
            candidate.first = leading;
        candidate.time = time.value_or(0);
        candidate.priority = annotationPriority(key, candidate.caption.has_value(), time, newest);
        candidates.push_back(std::move(candidate));
    }
    // Equal candidates keep the reply's order; among accelerated signals the
    // newest comes first.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const AnnotationCandidate& a, const AnnotationCandidate& b) {
                         if (a.priority != b.priority)
                             return a.priority < b.priority;
                         return a.caption.has_value() && a.time > b.time;
                     });

    AnnotationFonts fonts(fontFamily);
    const bool dark = inks.dark();
    // The few colours of many labels by their texts, which outlive the
    // placement: a host that keeps each text once hands the same one over
    // again, and the inks' map would compare whole texts on every look-up.
    std::vector<std::pair<std::string_view, QColor>> colours;
    const auto colourOf = [&](std::string_view text) -> QColor {
        for (const auto& [known, colour] : colours) {
            if ((known.data() == text.data() && known.size() == text.size()) || known == text)
                return colour;
        }
        const QColor colour = inks.ofText(text).ink;
        if (colours.size() < 16)
            colours.emplace_back(text, colour);
        return colour;
    };
    // Labels move as the list grows; most candidates find room.
    placed.reserve(candidates.size());

    for (AnnotationCandidate& candidate : candidates) {
        const ChartAnnotationSource& source = *candidate.source;
        const Json& record = *source.record;
        const std::optional<OverlayPoint>& first = candidate.first;
        if (!first)
            continue;
        const double t = *first->time;
        const double p = *first->price;
        const bool future = t > newest;
        if (future && !newestInView)
            continue;
        const std::string_view key = source.key;
        const bool arrow = candidate.arrow;
        const std::optional<NativeAcceleratorCaption>& caption = candidate.caption;

        QPointF anchor;
        if (arrow && !caption) {
            const auto glyph = glyphs.find(key);
            std::optional<double> partnerTime;
            std::optional<double> partnerPrice;
            if (glyph != glyphs.end()) {
                partnerTime = glyph->second.time;
                partnerPrice = glyph->second.price;
            }
            anchor = QPointF(geometry.x(partnerTime.value_or(t)), geometry.y(partnerPrice.value_or(p)));
        } else {
            double x = geometry.x(t);
            if (future)
                x = std::min(x, width - 4);
            anchor = QPointF(x, geometry.y(p));
        }
        if (!(anchor.x() >= 0 && anchor.x() <= width && anchor.y() >= 0 && anchor.y() <= height))
            continue;

        const bool orders = key.starts_with(annotationOrdersKey);
        // A text read beforehand stays as its record holds it unless it
        // changes here.
        const bool kept = source.written && !orders;
        if (kept && source.text.empty())
            continue;
        QString text;
        if (!kept) {
            text = source.written ? QString::fromUtf8(source.text.data(), qsizetype(source.text.size()))
                                  : overlayText(record, "text");
            if (text.isEmpty())
                continue;
        }
        if (orders) {
            text.replace(QStringLiteral("Buyers:"), QStringLiteral("Buy"));
            text.replace(QStringLiteral("Sellers:"), QStringLiteral("Sell"));
            text.replace(QStringLiteral(" | "), QStringLiteral(" \u00B7 "));
        }
        // "color", else the default blue.
        const QColor colour = colourOf(source.colour.empty() ? overlayDefaultColourText : source.colour);

        double fontSize = 0;
        if (key.starts_with(annotationLevelsKey) || key.starts_with(annotationToolkitKey)) {
            fontSize = chartWidth >= 600 ? 12 : 11;
        } else {
            fontSize = (source.written ? source.fontSize : models::number(overlayProperties(record), "fontsize"))
                           .value_or(10);
            fontSize = std::min(fontSize, chartWidth >= 600 ? 10.0 : 9.0);
        }

        // Zones are "orders:" keys, and a key without the prefix has none
        // with "label" cut off either.
        auto zone = zones.end();
        if (orders) {
            const std::string_view zoneKey
                = key.ends_with(annotationLabelEnd) ? key.substr(0, key.size() - annotationLabelEnd.size()) : key;
            zone = zones.find(zoneKey);
        }
        const bool zoneLabel = zone != zones.end();
        QRectF clipped;
        if (zoneLabel) {
            clipped = zone->second.intersected(QRectF(0, 0, width, height));
            if (clipped.width() < 65 || clipped.height() < 14)
                continue;
            // Whole pixels below the cap, so the label never exceeds it.
            fontSize = std::min(fontSize, std::floor((clipped.height() - 2) / 2.3));
        }

        AnnotationText laid;
        std::optional<NativeAcceleratorPalette> palette;
        if (caption) {
            palette.emplace(caption->bullish, dark);
            laid = annotationCardText(*caption, *palette, fonts);
        } else {
            laid = kept ? annotationPlain(source.text, fonts, fontSize) : annotationPlain(text, fonts, fontSize);
        }
        constexpr double unbounded = 1e6;
        laid.lay(unbounded);
        if (laid.width > width - 12)
            laid.lay(std::max(width - 12, 1.0));

        int direction = 1;
        if (caption) {
            direction = caption->bullish ? 1 : -1;
            if (chartPriceAxisInverted(geometry, p))
                direction = -direction;
        }

        double w = caption ? std::max(laid.width + 20, annotationCardMinWidth) : laid.width;
        double h = caption ? annotationCardHeight : laid.height;
        double x0 = future ? geometry.x(newest) + 2 * geometry.step() : anchor.x() - w / 2;
        double y0 = 0;

        if (zoneLabel) {
            laid.lay(std::max(clipped.width() - 12, 1.0));
            w = laid.width;
            h = laid.height;
            if (h > clipped.height() - 2)
                continue;
            y0 = zone->second.center().y() - h / 2;
            if (y0 < clipped.top() || y0 + h > clipped.bottom())
                continue;
            x0 = clipped.right() - w - 6;
        } else if (caption) {
            x0 = std::clamp(x0, 4.0, std::max(width - w - 4, 4.0));
            y0 = direction > 0 ? anchor.y() + annotationCardGap : anchor.y() - annotationCardHeight - annotationCardGap;
            if (w > width - 8 || y0 < 3 || y0 + annotationCardHeight > height - 3)
                continue;
        } else if (!arrow) {
            y0 = anchor.y() - h - 3;
        } else {
            if (x0 < 0 || x0 + laid.width > width)
                continue;
            y0 = anchor.y() + 7;
            if (y0 + laid.height > height)
                continue;
        }
        x0 = std::clamp(x0, 4.0, std::max(width - w - 4, 4.0));
        const double lowest = std::max(height - h - 3, 3.0);
        y0 = std::clamp(y0, 3.0, lowest);

        const bool sliding = !zoneLabel && !arrow;
        const std::span<const double> offsets = sliding ? std::span<const double>(annotationFreeOffsets)
                                                        : std::span<const double>(annotationFixedOffset);
        std::optional<QRectF> box;
        for (const double offset : offsets) {
            const double top = std::clamp(y0 + offset, 3.0, lowest);
            const QRectF tried(x0, top, w, h);
            if (room.free(tried)) {
                box = tried;
                break;
            }
        }
        if (!box)
            continue;
        room.add(*box);
        ChartAnnotation& annotation
            = laid.plain ? placed.emplace_back(*laid.font, laid.face->raw) : placed.emplace_back();
        annotation.record = &record;
        annotation.source = std::size_t(&source - overlays.data());
        if (laid.plain) {
            annotation.glyphs = std::move(laid.plain);
            annotation.baseline = laid.baseline;
            annotation.plainText = std::move(laid.written);
            annotation.plainUtf8 = laid.utf8;
        } else {
            laid.layoutOf();
            annotation.painter = std::move(laid.layout);
        }
        annotation.anchor = anchor;
        annotation.rect = *box;
        annotation.color = colour;
        annotation.caption = caption;
        annotation.direction = direction;
        annotation.dark = dark;
    }
    return placed;
}

} // namespace velk::ui::chart_terminal
