/*
 * Places the text labels of a chart so that they keep clear of each other, and paints them.
 * chartAnnotations filters the overlays down to text and arrow labels, ranks them by key and takes
 * them one at a time: it finds an anchor, lays out the text, works out a position by the label's
 * kind and asks LabelRoom whether the box is free. A box that is free is recorded there, so the
 * order of work decides who gets a contested spot; a label without one is dropped. Painting later
 * needs only the finished layout, box and colour.
 */
#include "app/terminal_ui/compact_chart_annotations.h"

#include "workspace/ui/chart_painter/chart_label_rules.h"
#include "workspace/ui/chart_painter/chart_overlays.h"
#include "workspace/ui/chart_painter/overlay_record.h"

#include <QFont>
#include <QHash>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velk::app {

namespace {

using ui::chart_terminal::LabelRoom;
using ui::chart_terminal::OverlayPoint;
using ui::chart_terminal::overlayText;

constexpr int compactMaxLines = 5;
constexpr double compactLineHeight = 1.15;
// Tried in this order, so a label stays as near its wanted place as it can, and moves up before it
// moves down by the same distance.
constexpr std::array<double, 11> compactFreeShifts{0, -12, 12, -24, 24, -36, 36, -48, 48, -60, 60};
constexpr std::array<double, 1> compactFixedShift{0};
const QString labelOrdersPrefix = QStringLiteral("orders:");
const QString labelLevelsPrefix = QStringLiteral("levels:");

// A text laid out in lines of exactly 1.15 times the font size, at most five.
struct CompactText {
    std::shared_ptr<QTextLayout> layout;
    double size = 10;
    double width = 0;
    double height = 0;

    // May be called again with another width: beginLayout starts afresh, and width and height are
    // replaced. Text beyond the fifth line gets no line and is not drawn. At size 10 a line box is
    // 11.5 high, so three lines give a height of 34.5.
    void lay(double maxWidth)
    {
        layout->beginLayout();
        double top = 0;
        width = 0;
        const double box = size * compactLineHeight;
        for (int count = 0; count < compactMaxLines; ++count) {
            QTextLine line = layout->createLine();
            if (!line.isValid()) {
                break;
            }
            line.setLineWidth(maxWidth);
            // Centres the font's own line height in the fixed box, so the spacing does not depend
            // on the font's metrics.
            line.setPosition(QPointF(0, top + (box - line.height()) / 2));
            top += box;
            width = std::max(width, line.naturalTextWidth());
        }
        layout->endLayout();
        height = top;
    }
};

// The label fonts of one layout pass by pixel size: labels of a size share
// one font, whose engine is then looked up once rather than for every label.
class CompactFonts {
public:
    // The reference points into a vector that the next new size may reallocate, so use or copy it
    // before asking for another font.
    const QFont& font(double size)
    {
        // Whole pixels, rounded down so that a cap is never exceeded.
        const int pixels = std::max(1, int(std::floor(size + 1e-9)));
        // A linear search is enough, as sizes are whole pixels and capped at 10 by the caller. A
        // size of 9.7 shares the 9 pixel font; the small addend keeps a 9 that came out a hair low
        // from becoming 8.
        for (const auto& [known, font] : _fonts) {
            if (known == pixels) {
                return font;
            }
        }
        QFont font;
        font.setPixelSize(pixels);
        font.setStyleStrategy(QFont::PreferNoShaping);
        _fonts.emplace_back(pixels, font);
        return _fonts.back().second;
    }

private:
    std::vector<std::pair<int, QFont>> _fonts;
};

CompactText compactText(QString text, double size, CompactFonts& fonts)
{
    // Line breaks of the service's text become the layout's own; the text is
    // never read as markup.
    text.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    // The pairs are already replaced, so a break written as two characters does not turn into two
    // lines.
    text.replace(u'\n', QChar::LineSeparator);
    text.replace(u'\r', QChar::LineSeparator);
    CompactText result;
    result.size = size;
    result.layout = std::make_shared<QTextLayout>(text, fonts.font(size));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(Qt::LeftToRight);
    result.layout->setTextOption(option);
    result.layout->setCacheEnabled(true);
    return result;
}

// The first record of each key, as the shared key index finds it, but built
// on the records' own key texts: a chart of thousands of overlays would
// otherwise make a text of every key for a few dozen arrows.
class CompactKeyIndex {
public:
    // The index keeps the span and views into the records' key texts, so the overlays must outlive
    // it and stay unchanged.
    explicit CompactKeyIndex(std::span<const Json* const> overlays)
        : _overlays(overlays)
    {
    }

    // None when no record has the key, which is a label's glyph key.
    const Json* first(const QString& key)
    {
        // Built at the first lookup, so a chart without arrow labels never pays for the scan.
        if (!_built) {
            // Only glyph keys are looked up, and each ends in the glyph
            // suffix: no other key, and no number's text, can match one.
            const std::string_view suffix = glyphSuffix();
            for (const Json* record : _overlays) {
                const Json& value = models::field(*record, "key");
                if (value.is_string() && value.get_ref<const std::string&>().ends_with(suffix)) {
                    // try_emplace leaves an existing entry alone, which is what makes the first
                    // record of a key win.
                    _first.try_emplace(std::string_view(value.get_ref<const std::string&>()), record);
                }
            }
            _built = true;
        }
        const QByteArray text = key.toUtf8();
        const auto found = _first.find(std::string_view(text.constData(), std::size_t(text.size())));
        return found == _first.end() ? nullptr : found->second;
    }

private:
    // What arrowGlyphKey adds to a label's key.
    std::string_view glyphSuffix()
    {
        if (_suffix.empty()) {
            _suffix = ui::chart_terminal::arrowGlyphKey(QString()).toStdString();
        }
        return _suffix;
    }

    std::span<const Json* const> _overlays;
    std::unordered_map<std::string_view, const Json*> _first;
    std::string _suffix;
    bool _built = false;
};

// overlayIsLabel from one read of the type.
bool compactIsLabel(const Json& record)
{
    const Json& type = models::field(record, "type");
    if (!type.is_string()) {
        return false;
    }
    const std::string_view text = type.get_ref<const std::string&>();
    return text == std::string_view("text") || text == std::string_view("arrow_up")
        || text == std::string_view("arrow_down");
}

// The order zones by key, as plot rectangles; a later zone of a key wins.
QHash<QString, QRectF> compactZones(const ChartGeometry& geometry, std::span<const Json* const> overlays)
{
    QHash<QString, QRectF> zones;
    for (const Json* entry : overlays) {
        const Json& record = *entry;
        if (!ui::chart_terminal::overlayTypeIs(record, "rectangle")) {
            continue;
        }
        // Only a text key can start with the prefix; others need no text made.
        const Json& keyValue = models::field(record, "key");
        if (!keyValue.is_string() || !keyValue.get_ref<const std::string&>().starts_with("orders:")) {
            continue;
        }
        const QString key = overlayText(record, "key");
        // Keys that end in buy or sell are not taken as zones, so labels never get fitted into
        // those rectangles.
        if (!key.startsWith(labelOrdersPrefix) || key.endsWith(QStringLiteral("buy")) || key.endsWith(QStringLiteral("sell"))) {
            continue;
        }
        const std::vector<OverlayPoint> points = ui::chart_terminal::overlayPoints(record);
        if (points.size() != 2 || !points[0].time || !points[0].price || !points[1].time || !points[1].price) {
            continue;
        }
        // The two points may be any opposite corners; normalized gives the positive width and
        // height that the later clipping and size tests rely on.
        zones.insert(key, QRectF(QPointF(geometry.x(*points[0].time), geometry.y(*points[0].price)),
                                 QPointF(geometry.x(*points[1].time), geometry.y(*points[1].price)))
                              .normalized());
    }
    return zones;
}

} // namespace

void ChartAnnotation::paint(QPainter& canvas) const
{
    if (!layout) {
        return;
    }
    // The saved state gives the caller its own pen back after the label's colour was set.
    canvas.save();
    canvas.setPen(colour);
    layout->draw(&canvas, rect.topLeft());
    canvas.restore();
}

// A lower number is placed earlier and so has first claim on the room: orders, then levels, then
// the rest.
int annotationPriority(const QString& key)
{
    if (key.startsWith(labelOrdersPrefix)) {
        return 0;
    }
    return key.startsWith(labelLevelsPrefix) ? 1 : 2;
}

std::vector<ChartAnnotation> chartAnnotations(const ChartGeometry& geometry, const models::JsonList& overlays)
{
    std::vector<const Json*> records;
    records.reserve(overlays.size());
    for (const Json& record : overlays) {
        records.push_back(&record);
    }
    return chartAnnotations(geometry, std::span<const Json* const>(records));
}

std::vector<ChartAnnotation> chartAnnotations(const ChartGeometry& geometry, std::span<const Json* const> overlays)
{
    std::vector<ChartAnnotation> placed;
    const std::vector<Bar>& bars = *geometry.bars();
    // Must come before bars.back(), which is undefined on an empty list.
    if (bars.empty()) {
        return placed;
    }
    const double width = geometry.width();
    const double height = geometry.height();
    const double canvasWidth = geometry.size().width();
    const double newest = bars.back().time;
    const bool newestInView = geometry.end() == int(bars.size());

    LabelRoom room(width, height);
    const QHash<QString, QRectF> zones = compactZones(geometry, overlays);

    std::vector<std::pair<int, const Json*>> ranked;
    for (const Json* record : overlays) {
        if (compactIsLabel(*record)) {
            ranked.emplace_back(annotationPriority(overlayText(*record, "key")), record);
        }
    }
    // Stable, so labels of equal rank keep the order of the overlays and the result is the same at
    // each pass.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<const Json*> labels;
    labels.reserve(ranked.size());
    for (const auto& [priority, record] : ranked) {
        labels.push_back(record);
    }

    CompactKeyIndex byKey(overlays);
    CompactFonts fonts;
    for (const Json* label : labels) {
        const Json& record = *label;
        const std::optional<OverlayPoint> first = ui::chart_terminal::overlayFirstPoint(record);
        if (!first) {
            continue;
        }
        double time = *first->time;
        double price = *first->price;
        const bool future = time > newest;
        // A label later than the newest bar is drawn beside that bar, so it has no place once the
        // bar is scrolled out of view.
        if (future && !newestInView) {
            continue;
        }
        const QString key = overlayText(record, "key");
        const bool arrow = ui::chart_terminal::overlayIsArrow(record);

        double anchorX = 0;
        if (arrow) {
            // An arrow's text belongs to its drawn glyph, so the glyph's point replaces the
            // label's own; a missing time or price falls back to the label's.
            if (const Json* glyph = byKey.first(ui::chart_terminal::arrowGlyphKey(key))) {
                const std::vector<OverlayPoint> points = ui::chart_terminal::overlayPoints(*glyph);
                if (!points.empty()) {
                    time = points.front().time.value_or(time);
                    price = points.front().price.value_or(price);
                }
            }
            anchorX = geometry.x(time);
        } else {
            // A future time may lie right of the plot; the cap keeps its anchor 4 pixels inside,
            // so the test below does not drop it for that.
            anchorX = future ? std::min(geometry.x(time), width - 4) : geometry.x(time);
        }
        const QPointF anchor(anchorX, geometry.y(price));
        // Written as a negated range test so that a NaN coordinate is skipped too.
        if (!(anchor.x() >= 0 && anchor.x() <= width && anchor.y() >= 0 && anchor.y() <= height)) {
            continue;
        }

        QString text = overlayText(record, "text");
        if (text.isEmpty()) {
            continue;
        }
        // Shortens order texts: "Buyers: 5 | Sellers: 3" becomes "Buy 5 · Sell 3".
        if (key.startsWith(labelOrdersPrefix)) {
            text.replace(QStringLiteral("Buyers:"), QStringLiteral("Buy"));
            text.replace(QStringLiteral("Sellers:"), QStringLiteral("Sell"));
            text.replace(QStringLiteral(" | "), QStringLiteral(" \u00B7 "));
        }
        const Json& properties = ui::chart_terminal::overlayProperties(record);
        const QString colourText = models::textValue(properties, "color", QStringLiteral("#0a84ff"));
        const QColor colour = ui::chart_terminal::overlayInk(colourText, false);
        double fontSize = models::number(properties, "fontsize").value_or(10);
        fontSize = std::min(fontSize, canvasWidth >= 600 ? 10.0 : 9.0);

        // A zone's label has the zone's key plus "label", so cutting those five letters off finds
        // the rectangle.
        const QString zoneKey = key.endsWith(QStringLiteral("label")) ? key.chopped(5) : key;
        const auto zone = zones.constFind(zoneKey);
        const bool zoneLabel = zone != zones.constEnd();
        QRectF clipped;
        if (zoneLabel) {
            clipped = QRectF(QPointF(std::max(zone->left(), 0.0), std::max(zone->top(), 0.0)),
                             QPointF(std::min(zone->right(), width), std::min(zone->bottom(), height)));
            // A zone wholly outside the plot gets a negative width or height from the clipping and
            // is dropped here as well.
            if (clipped.width() < 65 || clipped.height() < 14) {
                continue;
            }
            // 2.3 is two lines of 1.15, so two lines fit the zone less 2 pixels. A height of 14
            // gives 12 / 2.3, about 5.2, which is drawn with a 5 pixel font.
            fontSize = std::min(fontSize, (clipped.height() - 2) / 2.3);
        }
        if (!(fontSize > 0)) {
            continue;
        }

        CompactText laid = compactText(text, fontSize, fonts);
        // The huge width measures the text with only its own line breaks; it is wrapped below only
        // if that proves too wide for the plot.
        laid.lay(1e6);
        if (laid.width > width - 12) {
            laid.lay(std::max(width - 12, 1.0));
        }

        // A future label starts two bar widths right of the newest bar: 12 pixels for 100 visible
        // bars on a plot 600 wide. Others are centred on the anchor.
        double left = future ? geometry.x(newest) + 2 * width / geometry.visibleCount() : anchor.x() - laid.width / 2;
        double top = 0;
        if (zoneLabel) {
            // Wrapped anew to the visible part of the zone, which replaces the measurements made
            // above for the whole plot.
            laid.lay(std::max(clipped.width() - 12, 1.0));
            if (laid.height > clipped.height() - 2) {
                continue;
            }
            // Centred on the full zone, not its visible part, so a zone cut by the plot's edge may
            // have its middle out of view; such a label is skipped.
            top = zone->center().y() - laid.height / 2;
            if (top < clipped.top() || top + laid.height > clipped.bottom()) {
                continue;
            }
            left = clipped.right() - laid.width - 6;
        } else if (arrow) {
            // An arrow's text is left out rather than pushed far from its arrow when it would
            // cross the plot's side or bottom.
            if (left < 0 || left + laid.width > width) {
                continue;
            }
            top = anchor.y() + 7;
            if (top + laid.height > height) {
                continue;
            }
        } else {
            top = anchor.y() - laid.height - 3;
        }
        // std::clamp needs an upper bound no lower than the lower one. On a plot 100 wide, a label
        // of 95 would give 1, so the bound is raised to 4.
        left = std::clamp(left, 4.0, std::max(width - laid.width - 4, 4.0));
        const double lowest = std::max(height - laid.height - 3, 3.0);
        top = std::clamp(top, 3.0, lowest);

        // Only free texts may move to find room; zone and arrow labels get a single try, since
        // elsewhere they would seem to belong to something else.
        const std::span<const double> shifts = !zoneLabel && !arrow ? std::span<const double>(compactFreeShifts)
                                                                    : std::span<const double>(compactFixedShift);
        std::optional<QRectF> box;
        for (const double shift : shifts) {
            // Clamped again after the shift, so near an edge several shifts may try the same box.
            const QRectF tried(left, std::clamp(top + shift, 3.0, lowest), laid.width, laid.height);
            if (room.free(tried)) {
                box = tried;
                break;
            }
        }
        if (!box) {
            continue;
        }
        // Recorded before the next label is tried, as this is what keeps later labels off this
        // one.
        room.add(*box);
        placed.push_back(ChartAnnotation{record, std::move(laid.layout), anchor, *box, colour, fontSize});
    }
    return placed;
}

} // namespace velk::app
