/*
 * Draws and measures the building blocks of feed cards. Layouts ask a widget for its size, and the
 * answer comes from the same constants and arithmetic that later paint it or place its children,
 * so the two sides have to change together. Measuring text is costly, so results are kept:
 * resolved fonts in a cell, heights per width in the seal block, and one static cache shared by
 * FeedLabel instances. FeedThemedCard governs when a subclass's parts are built, retired and
 * shown.
 */
#include "workspace/ui/feed/cards/feed_card_parts.h"

#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/components/support/retire_widget.h"
#include "workspace/ui/feed/cards/quenzar_feed_trade.h"
#include "workspace/ui/theme/icons.h"

#include <QBoxLayout>
#include <QCache>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

namespace velk::ui {

namespace {

constexpr int chipPadX = 8;
constexpr int chipPadY = 3;
constexpr int chipIcon = 12;
constexpr int chipIconGap = 4;
constexpr int sealGap = 12;
constexpr QMargins sealMargins(14, 10, 14, 12);

} // namespace

QPainterPath feedCardShape(const QRectF& box)
{
    QPainterPath path;
    path.addRoundedRect(box, feedCardRadius, feedCardRadius);
    return path;
}

QLinearGradient feedBandGradient(qreal width, QRgb from, QRgb to)
{
    QLinearGradient gradient(0, 0, width, 0);
    gradient.setColorAt(0, QColor::fromRgba(from));
    gradient.setColorAt(1, QColor::fromRgba(to));
    return gradient;
}

// Layers go from back to front: faint fill, head band, its rule, the seal line, then the border.
// The clip keeps the square fills out of the rounded corners, and restore() hands the painter back
// without it.
void paintFeedCard(QPainter& painter, const QRectF& box, const FeedCardPaint& card)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(feedCardShape(box));
    painter.fillRect(box, withAlpha(card.tone, 0.05));
    if (card.headBottom > 0) {
        painter.fillRect(QRectF(box.left(), box.top(), box.width(), card.headBottom), card.headFill);
        if (card.headRule.isValid())
            painter.fillRect(QRectF(box.left(), card.headBottom - 1, box.width(), 1), card.headRule);
    }
    if (card.sealTop >= 0)
        painter.fillRect(QRectF(box.left(), card.sealTop, box.width(), 1), card.line);
    painter.setClipping(false);
    painter.setPen(QPen(card.tone, 1));
    painter.setBrush(Qt::NoBrush);
    // Half a pixel inwards puts the 1 px stroke wholly inside the box; centred on the box's edge,
    // half of it would fall outside.
    painter.drawPath(feedCardShape(box.adjusted(0.5, 0.5, -0.5, -0.5)));
    painter.restore();
}

// ---- FeedThemedCard ------------------------------------------------------------

FeedThemedCard::FeedThemedCard(QWidget* parent) : ThemedWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

// build() cannot reach the subclass while this base is being constructed, so the first call has to
// come from the subclass constructor. Later calls rebuild only if the dark flag differs; another
// theme with the same flag returns without touching the parts.
void FeedThemedCard::applyTheme()
{
    const bool dark = themeOf(this).dark;
    if (_built && dark == _builtDark)
        return;
    // The parts are the card's own children rather than a body's: a
    // timeline shows several of these cards, and every widget is made,
    // polished under the page's style sheet and laid out.
    if (_built) {
        // A widget holds one layout at a time, so the old one goes before build() can set its own.
        // Deleting a layout leaves its widgets alive, hence the separate loop over the direct
        // children.
        delete layout();
        for (QWidget* part : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            retireWidget(part);
    }
    // Stored before build(), so an applyTheme() reached from inside it finds the card up to date
    // and returns.
    _built = true;
    _builtDark = dark;
    build(this);
    // Showing lays the parts out at once, at the card's size then: before
    // the card is shown that is the default size of a new widget, and every
    // text in it would be broken once more for nothing. A part the build
    // hid stays hidden.
    if (isVisible()) {
        // Children added to a visible parent stay hidden until shown. isHidden() is also true for
        // a part that is merely new, so the explicit show-hide attribute tells the ones hidden on
        // purpose. Parts that are windows of their own are left alone.
        for (QWidget* part : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (!part->isWindow() && !(part->testAttribute(Qt::WA_WState_ExplicitShowHide) && part->isHidden()))
                part->show();
    }
    update();
}

// ---- FeedChip ------------------------------------------------------------------

FeedChip::FeedChip(char32_t icon, const QString& text, const QColor& ink, const QColor& fill, const QColor& outline,
                   const QFont& font, QWidget* parent)
    : QWidget(parent), _icon(icon), _text(text), _ink(ink), _fill(fill), _outline(outline)
{
    setFont(font);
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// For a text 40 px wide the width is 16 + 16 + 40 = 72 with an icon and 56 without. The height
// follows the taller of text and icon.
QSize FeedChip::sizeHint() const
{
    const QFontMetricsF metrics(font());
    const qreal icon = _icon ? chipIcon + chipIconGap : 0;
    return {int(std::ceil(2 * chipPadX + icon + _advance.of(font(), _text))),
            int(std::ceil(std::max<qreal>(metrics.height(), chipIcon) + 2 * chipPadY))};
}

QSize FeedChip::minimumSizeHint() const
{
    return sizeHint();
}

void FeedChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(_outline.isValid() ? QPen(_outline, 1) : Qt::NoPen);
    painter.setBrush(_fill.isValid() ? QBrush(_fill) : Qt::NoBrush);
    painter.drawRoundedRect(box, 6, 6);
    const QFontMetricsF metrics(font());
    const qreal content = (_icon ? chipIcon + chipIconGap : 0) + _advance.of(font(), _text);
    // A chip wider than its hint centres its content: at 100 px with 56 px of content, x is 22. A
    // narrower one starts at the left padding and overflows at the right.
    qreal x = std::max<qreal>(chipPadX, (width() - content) / 2);
    if (_icon) {
        paintIcon(painter, QRectF(x, (height() - chipIcon) / 2.0, chipIcon, chipIcon), _icon, _ink, chipIcon);
        x += chipIcon + chipIconGap;
    }
    painter.setFont(font());
    painter.setPen(_ink);
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     _text);
}

// ---- FeedCellView --------------------------------------------------------------

FeedCellView::FeedCellView(const FeedCell& cell, const QColor& labelColour, const VelkTheme& theme, QWidget* parent)
    : QWidget(parent), _cell(cell), _labelColour(labelColour), _labelFont(velkFont(theme, 11, 500)),
      _valueFont(velkFont(theme, 14, 700))
{
    setObjectName(QStringLiteral("feed-cell-") + cell.label);
    setAttribute(Qt::WA_TranslucentBackground);
}

int FeedCellView::lineHeight(const QFont& font) { return int(std::ceil(QFontMetricsF(font).height())); }

// QFont::resolve() fills whatever the two theme fonts leave unset from this widget's own font.
// sizeHint() and paintEvent() both call this, since either may come first after a font change.
void FeedCellView::resolveFonts() const
{
    if (_resolved)
        return;
    _labelShown = _labelFont.resolve(font());
    _valueShown = _valueFont.resolve(font());
    _resolved = true;
}

QSize FeedCellView::sizeHint() const
{
    resolveFonts();
    return {std::max(_labelAdvance.pixelsOf(_labelShown, _cell.label),
                     _valueAdvance.pixelsOf(_valueShown, _cell.value)) + 1,
            lineHeight(_labelShown) + gap + lineHeight(_valueShown)};
}

QSize FeedCellView::minimumSizeHint() const { return {0, sizeHint().height()}; }

void FeedCellView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Paints one line and returns the top of the next. The label's call is an argument of the
    // value's call below, so it runs first and tells the value where to start.
    const auto line = [&](const QFont& font, const QString& text, const QColor& colour, int top) {
        const int height = lineHeight(font);
        painter.setFont(font);
        painter.setPen(colour.isValid() ? colour : palette().color(QPalette::WindowText));
        painter.drawText(QRect(0, top, width(), height), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         QFontMetrics(font).elidedText(text, Qt::ElideRight, width()));
        return top + height + gap;
    };
    resolveFonts();
    line(_valueShown, _cell.value, _cell.colour, line(_labelShown, _cell.label, _labelColour, 0));
}

void FeedCellView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        _resolved = false;
        updateGeometry();
    }
}

// ---- FeedCellRow ---------------------------------------------------------------

FeedCellRow::FeedCellRow(const std::vector<FeedCell>& cells, std::vector<int> weights, const VelkTheme& theme,
                         const FeedColours& colours, QWidget* parent)
    : QWidget(parent), _weights(std::move(weights)), _perRow(int(cells.size()))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    for (const FeedCell& cell : cells)
        _cells << new FeedCellView(cell, colours.muted, theme, this);
    // Weights of the wrong count are dropped as a whole in favour of equal ones, so each cell has
    // a weight at its own index.
    if (_weights.size() != cells.size())
        _weights.assign(cells.size(), 1);
}

void FeedCellRow::setPerRow(int perRow)
{
    // rows() divides by this number and place() steps by it, so it must not fall to zero.
    perRow = std::max(1, perRow);
    if (perRow == _perRow)
        return;
    _perRow = perRow;
    // The row count changes the height, which the parent layout has to learn. Placing at once
    // covers the case where the size stays the same and no resize event follows.
    updateGeometry();
    place();
}

int FeedCellRow::rows() const
{
    // Rounded up: five cells at two per row give (5 + 2 - 1) / 2 = 3. A row without cells returns
    // before the division, as its _perRow starts at 0.
    return _cells.isEmpty() ? 0 : int((_cells.size() + _perRow - 1) / _perRow);
}

int FeedCellRow::rowHeight() const
{
    int height = 0;
    for (const QWidget* cell : _cells)
        height = std::max(height, cell->sizeHint().height());
    return height;
}

int FeedCellRow::heightForWidth(int) const
{
    const int count = rows();
    return count == 0 ? 0 : count * rowHeight() + (count - 1) * gap;
}

QSize FeedCellRow::sizeHint() const
{
    return {200, heightForWidth(200)};
}

QSize FeedCellRow::minimumSizeHint() const
{
    return {0, heightForWidth(0)};
}

void FeedCellRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

void FeedCellRow::place()
{
    const int height = rowHeight();
    // Every row is split like a full one, so a short last row keeps the
    // columns of the rows above it and its missing cells stay empty.
    for (int first = 0; first < _cells.size(); first += _perRow) {
        int total = 0;
        for (int i = 0; i < _perRow; ++i) {
            const int index = first + i;
            total += index < int(_weights.size()) ? _weights[std::size_t(index)] : _weights[std::size_t(i)];
        }
        const qreal free = width() - gap * (_perRow - 1);
        qreal x = 0;
        const int y = (first / _perRow) * (height + gap);
        for (int i = 0; i < _perRow && first + i < _cells.size(); ++i) {
            const int weight = _weights[std::size_t(first + i)];
            const qreal share = free * weight / std::max(1, total);
            // The width is the distance between two rounded edges, so rounding errors do not add
            // up. At 300 px three equal cells of 93.33 px come out 93, 94 and 93 wide, the last
            // ending exactly at 300.
            _cells[first + i]->setGeometry(QRect(int(std::round(x)), y, int(std::round(x + share) - std::round(x)),
                                                 height));
            x += share + gap;
        }
    }
}

// ---- Standing and small text ---------------------------------------------------

QVBoxLayout* feedStanding(QWidget* parent, const QString& text, const QString& key, const QString& under,
                          const QColor& colour, const VelkTheme& theme, qreal letterSpacing)
{
    // The column has no parent: the caller adds it to a layout, which then owns it. The texts
    // already belong to `parent`.
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    auto* figure = new FittedText(text, parent);
    figure->setObjectName(key);
    figure->setFont(velkFont(theme, 24, 800, letterSpacing));
    figure->setColour(colour);
    column->addWidget(figure, 0, Qt::AlignRight | Qt::AlignVCenter);
    if (!under.isEmpty()) {
        auto* line = new FittedText(under, parent);
        line->setObjectName(key + QStringLiteral("-under"));
        line->setFont(velkFont(theme, 12, 700));
        line->setColour(withAlpha(colour, 0.85));
        column->addWidget(line, 0, Qt::AlignRight | Qt::AlignVCenter);
    }
    return column;
}

QWidget* feedSmallText(const QString& text, const QColor& colour, const VelkTheme& theme, QWidget* parent)
{
    auto* label = new ElidedText(text, parent);
    label->setFont(velkFont(theme, 11, 600));
    label->setColour(colour);
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return label;
}

// ---- FeedBar -------------------------------------------------------------------

FeedBar::FeedBar(std::vector<Segment> segments, int gap, int height, QWidget* parent)
    : QWidget(parent), _segments(std::move(segments)), _gap(gap)
{
    setFixedHeight(height);
    setAttribute(Qt::WA_TranslucentBackground);
}

// Works from its arguments alone, without a widget. Weights 3 and 1 with a gap of 2 across 102 px
// leave 100 px free: boxes of 75 and 25 at x = 0 and 77.
std::vector<QRectF> FeedBar::boxes(const std::vector<Segment>& segments, int gap, qreal width, qreal height)
{
    std::vector<QRectF> boxes;
    // Summed in 64 bits because large weights could overflow an int. Negative weights count as
    // zero, here and in the shares below.
    const qint64 total = std::accumulate(segments.begin(), segments.end(), qint64(0),
                                         [](qint64 sum, const Segment& segment) { return sum + std::max(0, segment.weight); });
    if (segments.empty() || total <= 0)
        return boxes;
    const qreal free = std::max<qreal>(0, width - gap * qreal(segments.size() - 1));
    qreal x = 0;
    // A segment of zero weight still yields a zero-width box and takes its gap, which keeps box i
    // matched to segment i when painting.
    for (const Segment& segment : segments) {
        const qreal share = free * std::max(0, segment.weight) / qreal(total);
        boxes.emplace_back(x, 0, share, height);
        x += share + gap;
    }
    return boxes;
}

void FeedBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const std::vector<QRectF> shares = boxes(_segments, _gap, width(), height());
    for (std::size_t i = 0; i < shares.size(); ++i) {
        painter.setBrush(_segments[i].colour);
        painter.drawRoundedRect(shares[i], height() / 2.0, height() / 2.0);
    }
}

// ---- FeedLabel --------------------------------------------------------------------

struct FeedLabel::Measures {
    std::optional<QSize> hint;
    std::optional<QSize> minimum;
    QHash<int, int> heights;
};

// Sits in this namespace so that QCache finds it by argument-dependent lookup. Fields left out,
// such as the size policy and layout direction, only make some keys share a hash; operator== still
// tells them apart.
size_t qHash(const FeedLabel::Measured& key, size_t seed = 0)
{
    return qHashMulti(seed, key.text, key.font, int(key.alignment), key.wrap, key.margin, key.indent, key.frame,
                      key.contents.left(), key.contents.top(), key.maximum.width(), key.maximum.height());
}

FeedLabel::FeedLabel(const QString& text, QWidget* parent) : QLabel(parent)
{
    // The text format is not part of Measured, so it has to stay plain for the kept measures to
    // hold.
    setTextFormat(Qt::PlainText);
    setText(text);
}

// Finds or creates the entry for the label's present state, so a changed text or font leads to
// another entry and nothing needs clearing. The reference is good only until a later insertion
// evicts the entry, so callers fetch it anew instead of storing it. The cache has no lock and
// relies on widgets living on one thread.
FeedLabel::Measures& FeedLabel::measures() const
{
    constexpr int keptLabels = 512;
    static QCache<Measured, Measures> kept(keptLabels);
    Measured key{text(),     font(),           alignment(),      wordWrap(),   margin(),       indent(),
                 frameWidth(), contentsMargins(), maximumSize(), sizePolicy(), layoutDirection()};
    if (Measures* known = kept.object(key))
        return *known;
    auto* fresh = new Measures;
    // The cache takes ownership. At the default cost of 1 it holds up to 512 entries and drops the
    // least recently used, so `fresh` survives its own insertion.
    kept.insert(std::move(key), fresh);
    return *fresh;
}

// The member pointer picks which size to read and fill. measures() is called again after
// measuring, so no reference into the cache is held across QLabel's code.
template <typename Measure>
QSize FeedLabel::keptSize(std::optional<QSize> Measures::*kept, Measure measure) const
{
    if (const std::optional<QSize>& known = measures().*kept)
        return *known;
    const QSize size = measure();
    measures().*kept = size;
    return size;
}

QSize FeedLabel::sizeHint() const
{
    return keptSize(&Measures::hint, [this] { return QLabel::sizeHint(); });
}

QSize FeedLabel::minimumSizeHint() const
{
    return keptSize(&Measures::minimum, [this] { return QLabel::minimumSizeHint(); });
}

int FeedLabel::heightForWidth(int width) const
{
    const QHash<int, int>& heights = measures().heights;
    if (const auto known = heights.constFind(width); known != heights.constEnd())
        return *known;
    const int height = QLabel::heightForWidth(width);
    measures().heights.insert(width, height);
    return height;
}

// ---- FeedSealBlock ---------------------------------------------------------------

FeedSealBlock::FeedSealBlock(const std::vector<FeedSealItem>& items, const VelkTheme& theme, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("feed-seal"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    for (const FeedSealItem& item : items) {
        auto* box = new QWidget(this);
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        // This spacing and the icon size of 13 appear again in place() as 13 + 6 and must match.
        row->setSpacing(6);
        row->addWidget(new IconGlyph(item.icon, 13, item.colour, box), 0, Qt::AlignTop);
        auto* label = new FeedLabel(item.text, box);
        label->setWordWrap(true);
        label->setFont(velkFont(theme, 12, item.strong ? 600 : 400));
        setTextColour(label, item.colour);
        row->addWidget(label, 1);
        _items << box;
        _labels << label;
    }
    _measures.resize(size_t(_labels.size()));
}

QStringList FeedSealBlock::texts() const
{
    QStringList texts;
    for (const QLabel* label : _labels)
        texts << label->text();
    return texts;
}

// One pass serves both uses: without `apply` it only returns the height, with it the items are
// moved too, so the promised height and the real arrangement agree.
int FeedSealBlock::place(int width, bool apply) const
{
    const int right = std::max(0, width - sealMargins.right());
    const int area = std::max(1, right - sealMargins.left());
    int x = sealMargins.left();
    int y = sealMargins.top();
    int line = 0;
    for (qsizetype index = 0; index < _items.size(); ++index) {
        QWidget* item = _items[index];
        // An item is as wide as its text on one line, or the whole line.
        const QLabel* label = _labels[index];
        Measure& measure = _measures[size_t(index)];
        // Icon, spacing, text rounded up and 2 px to spare: a text of 100 px gives 121.
        const int natural = 13 + 6 + int(std::ceil(measure.advance.of(label->font(), label->text()))) + 2;
        const int itemWidth = std::min(natural, area);
        if (label->font() != measure.heightFont || label->text() != measure.heightText) {
            measure.heights.clear();
            measure.heightFont = label->font();
            measure.heightText = label->text();
        }
        auto known = measure.heights.constFind(itemWidth);
        if (known == measure.heights.constEnd())
            known = measure.heights.insert(
                itemWidth, item->hasHeightForWidth() ? item->heightForWidth(itemWidth) : item->sizeHint().height());
        const int itemHeight = *known;
        // The first item of a line is never moved down, so a full-width item leaves no empty line
        // above it. With widths 121, 121 and 60 in a 320 px block, items start at 14 and 147; the
        // third would end at 340, past 306, and begins a new line.
        if (x > sealMargins.left() && x + itemWidth > right) {
            x = sealMargins.left();
            y += line + 6;
            line = 0;
        }
        if (apply)
            item->setGeometry(QRect(x, y, itemWidth, itemHeight));
        x += itemWidth + sealGap;
        line = std::max(line, itemHeight);
    }
    return y + line + sealMargins.bottom();
}

int FeedSealBlock::heightForWidth(int width) const
{
    return place(width, false);
}

QSize FeedSealBlock::sizeHint() const
{
    return {320, heightForWidth(320)};
}

// The width may shrink to nothing, but the height asked for is the one at 200 px, since at width 0
// the texts would be measured in a 1 px column.
QSize FeedSealBlock::minimumSizeHint() const
{
    return {0, heightForWidth(200)};
}

// Items are moved only here; size queries leave them where they are.
void FeedSealBlock::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place(width(), true);
}

} // namespace velk::ui

#include "moc_feed_card_parts.cpp"
