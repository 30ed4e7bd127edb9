/*
 * Measures, lays out and paints the small text, icon and wrapper widgets that larger components
 * are built from. The one-line text widgets get their width from a TextAdvance, which remembers
 * its last text and otherwise asks a cache shared on the application's thread. ThemedWidget turns
 * palette, style and parent changes into applyTheme(); AdaptiveWidget adds the platform settings
 * and rebuilds its layout when width or settings lead to another arrangement. Colours left invalid
 * fall back to the palette at paint time, so such widgets follow the theme without being told.
 */
#include "workspace/ui/components/support/component_support.h"

#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/platform_settings.h"

#include <QCache>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QThread>
#include <QVBoxLayout>

#include <cmath>

namespace velk::ui {

QFont velkFont(const VelkTheme& theme, int pixelSize, int weight, qreal letterSpacing)
{
    QFont font(theme.fontFamily);
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Weight(weight));
    if (letterSpacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return font;
}

void setTextColour(QWidget* widget, const QColor& colour)
{
    // Null is ignored. The palette is changed for code that paints from it, and the style sheet
    // rule below for widgets drawn under the theme's sheet.
    if (!widget)
        return;
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
    // Under the theme's style sheet a re-polish puts back the palette a widget
    // had when it was last polished; a colour rule of its own survives that.
    const QString rule = QStringLiteral("color: rgba(%1, %2, %3, %4);")
                             .arg(colour.red())
                             .arg(colour.green())
                             .arg(colour.blue())
                             .arg(colour.alpha());
    // The rule replaces the widget's whole style sheet. Setting a sheet polishes the widget again
    // and sends StyleChange, so an unchanged rule, say "color: rgba(255, 0, 0, 255);" for opaque
    // red, is not set twice.
    if (widget->styleSheet() != rule)
        widget->setStyleSheet(rule);
}

QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // Set before the text: QLabel's default format would guess from the content whether it is rich
    // text.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

// With `lines` = 2 the first pass finds 0 entries, below 2 - 1, and stores one wrapped line; the
// second finds 1 and stores all the remaining text, elided to the width. A text that ends earlier
// leaves the loop through the invalid line.
QStringList clampedLines(const QString& text, const QFont& font, int width, int lines)
{
    QStringList shown;
    if (width <= 0)
        return shown;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width decides where the line breaks, so it must be set before textLength() is read.
        line.setLineWidth(width);
        if (shown.size() >= lines - 1) {
            const QString rest = text.mid(line.textStart());
            shown.push_back(QFontMetrics(font).elidedText(rest, Qt::ElideRight, width));
            break;
        }
        // A wrapped line still includes the space it broke at; trimming drops it.
        shown.push_back(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return shown;
}

namespace {

// The short texts of a page (labels, counts, names, ages) recur from one
// widget to the next: a list of fifty posts measures "Like", "0" and "· 2h"
// fifty times, and each measure shapes the text anew. Their advances are
// kept once for the UI thread. Only pixel-sized fonts are kept, whose
// advance does not depend on the device they are measured for.
constexpr qsizetype sharedAdvanceUnits = 48;
// Entries are inserted at QCache's default cost of 1, so this limit is a number of texts; beyond
// it the least recently used go.
constexpr int sharedAdvanceEntries = 4096;

// `whole` belongs to the key because the integer and the fractional advance of the same text can
// differ.
struct AdvanceKey {
    QFont font;
    QString text;
    bool whole = false;
    bool operator==(const AdvanceKey& other) const
    {
        return whole == other.whole && text == other.text && font == other.font;
    }
};

// Must cover the same fields as operator==, since equal keys have to hash alike.
size_t qHash(const AdvanceKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.font, key.text, key.whole);
}

qreal shapedAdvance(const QFont& font, const QString& text, bool whole)
{
    return whole ? QFontMetrics(font).horizontalAdvance(text) : QFontMetricsF(font).horizontalAdvance(text);
}

// Answers from the cache when it may, and otherwise shapes the text directly. Long texts would
// crowd the cache; a font sized in points reports a pixelSize() of -1 and is left out; other
// threads must stay away because QCache has no locking.
qreal sharedAdvance(const QFont& font, const QString& text, bool whole)
{
    const QCoreApplication* app = QCoreApplication::instance();
    if (text.size() > sharedAdvanceUnits || font.pixelSize() <= 0 || !app ||
        QThread::currentThread() != app->thread())
        return shapedAdvance(font, text, whole);
    static QCache<AdvanceKey, qreal> advances(sharedAdvanceEntries);
    AdvanceKey key{font, text, whole};
    // The cache owns the number and may drop it at a later insert, so the value is copied out, not
    // the pointer.
    if (const qreal* known = advances.object(key))
        return *known;
    const qreal advance = shapedAdvance(font, text, whole);
    // The cache takes ownership of the new number. The key is moved from and must not be used
    // after this.
    advances.insert(std::move(key), new qreal(advance));
    return advance;
}

} // namespace

// A one-entry memory in front of the shared cache. The advance starts at -1, which forces the
// first measure; after that a change of text, font or rounding mode replaces the entry. It writes
// mutable members although const, so one object must not be shared between threads.
qreal TextAdvance::measured(const QFont& font, const QString& text, bool whole) const
{
    if (_advance < 0 || _whole != whole || text != _text || font != _font) {
        _advance = sharedAdvance(font, text, whole);
        _font = font;
        _text = text;
        _whole = whole;
    }
    return _advance;
}

qreal TextAdvance::of(const QFont& font, const QString& text) const { return measured(font, text, false); }

// The cast loses nothing: with `whole` set, the stored number came from an int.
int TextAdvance::pixelsOf(const QFont& font, const QString& text) const { return int(measured(font, text, true)); }

// ---- ThemedWidget ------------------------------------------------------------

bool ThemedWidget::event(QEvent* event)
{
    // The base class goes first, so the widget has dealt with the change itself before
    // applyTheme() reads anything.
    const bool result = QWidget::event(event);
    switch (event->type()) {
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
    case QEvent::ParentChange:
        // Applying the theme sets palettes below, which comes back here.
        if (!_applying) {
            _applying = true;
            applyTheme();
            _applying = false;
        }
        break;
    default:
        break;
    }
    return result;
}

// ---- AdaptiveWidget ----------------------------------------------------------

void AdaptiveWidget::rearrange(bool force)
{
    const int next = arrangementFor(width());
    // Most resizes end here, with the children and their layout untouched.
    if (!force && next == _arrangement)
        return;
    // Stored before building, so a nested call made from arrange() compares with the new decision
    // and does not start a second build.
    _arrangement = next;
    // A widget takes no new layout while it still has one. Deleting the layout leaves the child
    // widgets alive, ready for arrange() to place again.
    delete layout();
    arrange(next);
    // Places the children at once instead of waiting for the layout request in the event loop.
    if (QLayout* built = layout())
        built->activate();
    updateGeometry();
}

void AdaptiveWidget::resizeEvent(QResizeEvent* event)
{
    ThemedWidget::resizeEvent(event);
    rearrange();
}

// The pointer is a QPointer, so settings that have been destroyed also give 1.
qreal AdaptiveWidget::textScale() const { return _settings ? _settings->textScale() : 1.0; }

bool AdaptiveWidget::event(QEvent* event)
{
    // applyTheme() runs inside this call, before followSettings(); a textScale() read there can
    // still come from the previous settings.
    const bool result = ThemedWidget::event(event);
    switch (event->type()) {
    // Qt sends ParentChange only to the widget that was moved, not to its descendants, so the
    // settings are looked up again when the widget is shown.
    case QEvent::Show:
    case QEvent::ParentChange:
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
        followSettings();
        break;
    default:
        break;
    }
    return result;
}

// Swaps the connection when another settings object applies. With the same object it returns
// early, which keeps repeated theme events from connecting twice.
void AdaptiveWidget::followSettings()
{
    PlatformSettings* settings = PlatformSettings::of(this);
    if (settings == _settings)
        return;
    // Before the first connection this is a default Connection, for which disconnect() does
    // nothing.
    disconnect(_settingsConnection);
    _settings = settings;
    if (settings)
        _settingsConnection = connect(settings, &PlatformSettings::changed, this, [this] { rearrange(); });
    // Before the subclass has decided once, it is not ready to arrange.
    if (_arrangement >= 0)
        rearrange();
}

bool AdaptiveWidget::explicitlyHidden(const QWidget* widget)
{
    // A widget never shown has the hidden attribute alone, and one shown by a call has only the
    // explicit one; hide() leaves both set.
    return widget->testAttribute(Qt::WA_WState_Hidden) && widget->testAttribute(Qt::WA_WState_ExplicitShowHide);
}

// ---- FittedText --------------------------------------------------------------

FittedText::FittedText(const QString& text, QWidget* parent) : QWidget(parent), _text(text)
{
    // The height stays at the hint while the width may shrink to the minimum hint of 0.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void FittedText::setText(const QString& text)
{
    if (text == _text)
        return;
    _text = text;
    updateGeometry();
    update();
}

void FittedText::setColour(const QColor& colour)
{
    _colour = colour;
    update();
}

// A text 200 wide in a widget 150 wide gives 150 / 200 = 0.75. An empty text needs 0 and returns 1
// before the division.
qreal FittedText::scale() const
{
    const qreal needed = _advance.of(font(), _text);
    if (needed <= 0 || needed <= width())
        return 1.0;
    return qMax<qreal>(0.0, width()) / needed;
}

QSize FittedText::sizeHint() const
{
    // Rounded up, so that a text 80.2 wide asks for 81 and is drawn unscaled when it gets its
    // hint.
    return {int(std::ceil(_advance.of(font(), _text))), int(std::ceil(QFontMetricsF(font()).height()))};
}

// Width 0 allows a layout to squeeze the text, which is when scale() drops below 1. The height
// remains that of the unscaled line.
QSize FittedText::minimumSizeHint() const { return {0, sizeHint().height()}; }

void FittedText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font());
    painter.setPen(_colour.isValid() ? _colour : palette().color(QPalette::WindowText));
    const qreal factor = scale();
    const QFontMetricsF metrics(font());
    const qreal lineHeight = metrics.height() * factor;
    // Moved before scaling, so the offset is in widget pixels: a line of 20 at factor 0.75 is 15
    // high and starts at 2.5 in a height of 20.
    painter.translate(0, (height() - lineHeight) / 2);
    painter.scale(factor, factor);
    // The point is the baseline, in unscaled units because the painter already applies the factor.
    painter.drawText(QPointF(0, metrics.ascent()), _text);
}

void FittedText::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The stored advance needs no reset, as it is compared with the font at the next measure.
    if (event->type() == QEvent::FontChange)
        updateGeometry();
}

// ---- ElidedText --------------------------------------------------------------

ElidedText::ElidedText(const QString& text, QWidget* parent) : QWidget(parent), _text(text)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedText::setText(const QString& text)
{
    if (text == _text)
        return;
    _text = text;
    updateGeometry();
    update();
}

void ElidedText::setColour(const QColor& colour)
{
    _colour = colour;
    update();
}

void ElidedText::setLineHeight(qreal multiple)
{
    _lineHeight = multiple;
    updateGeometry();
}

int ElidedText::lineHeight() const
{
    const QFontMetricsF metrics(font());
    // A multiple of 1.5 on a 14 pixel font gives 21. This counts on a font sized in pixels.
    if (_lineHeight > 0)
        return int(std::ceil(_lineHeight * font().pixelSize()));
    return int(std::ceil(metrics.height()));
}

QString ElidedText::shownText() const { return fontMetrics().elidedText(_text, Qt::ElideRight, width()); }

// The spare pixel leaves room for the rounding of the advance, so that a text given its full hint
// is not cut.
QSize ElidedText::sizeHint() const { return {_advance.pixelsOf(font(), _text) + 1, lineHeight()}; }

QSize ElidedText::minimumSizeHint() const { return {0, lineHeight()}; }

void ElidedText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(_colour.isValid() ? _colour : palette().color(QPalette::WindowText));
    // TextSingleLine keeps line breaks inside the text from starting a second line.
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
}

void ElidedText::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateGeometry();
}

// ---- IconGlyph ---------------------------------------------------------------

IconGlyph::IconGlyph(char32_t codePoint, int size, const QColor& colour, QWidget* parent)
    : QWidget(parent), _codePoint(codePoint), _size(size), _colour(colour)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TranslucentBackground);
}

void IconGlyph::setColour(const QColor& colour)
{
    _colour = colour;
    update();
}

void IconGlyph::setCodePoint(char32_t codePoint)
{
    _codePoint = codePoint;
    update();
}

void IconGlyph::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintIcon(painter, QRectF(rect()), _codePoint,
              _colour.isValid() ? _colour : palette().color(QPalette::WindowText), _size);
}

// ---- SizedBox ----------------------------------------------------------------

SizedBox::SizedBox(std::optional<int> width, std::optional<int> height, QWidget* child, QWidget* parent)
    : QWidget(parent), _width(width), _height(height), _child(child)
{
    // A negative size becomes 0 for the widget, while boxWidth() and boxHeight() go on returning
    // the value that was passed in.
    if (width)
        setFixedWidth(qMax(0, *width));
    if (height)
        setFixedHeight(qMax(0, *height));
    if (child) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // Adding the child to the layout also makes this box its parent, and so its owner.
        layout->addWidget(child);
    }
}

SizedBox* SizedBox::gap(int height, QWidget* parent) { return new SizedBox(std::nullopt, height, nullptr, parent); }

// ---- PaddingBox --------------------------------------------------------------

PaddingBox::PaddingBox(const QMargins& padding, QWidget* child, QWidget* parent) : QWidget(parent), _child(child)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding);
    if (child)
        layout->addWidget(child);
}

// ---- InkResponseBox ----------------------------------------------------------

// The ink drawn over the child, letting every mouse event through.
class InkResponseBox::Ink final : public QWidget {
public:
    explicit Ink(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
    }
    QColor colour = Qt::transparent;
    qreal radius = 8;

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Without hover or press the alpha is 0 and painting is skipped.
        if (colour.alpha() == 0)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), radius, radius);
        painter.fillPath(path, colour);
    }
};

InkResponseBox::InkResponseBox(QWidget* child, QWidget* parent) : QWidget(parent), _child(child)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child)
        layout->addWidget(child);
    // The ink is a sibling of the child and not in the layout, so resizeEvent() has to size it,
    // and it must stay raised to be seen over the child.
    _ink = new Ink(this);
    _ink->raise();
    setCursor(Qt::PointingHandCursor);
}

void InkResponseBox::setRadius(qreal radius)
{
    _ink->radius = radius;
    _ink->update();
}

void InkResponseBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // The event is not passed to the base class, which would ignore it; keeping it accepted brings
    // the matching release here.
    _down = true;
    updateInk();
}

void InkResponseBox::mouseReleaseEvent(QMouseEvent* event)
{
    // A release counts only after a left press that was seen here and not cancelled by
    // leaveEvent().
    if (event->button() != Qt::LeftButton || !_down)
        return QWidget::mouseReleaseEvent(event);
    _down = false;
    updateInk();
    // Emitted last, with the state already reset, because a slot may change or close what this box
    // belongs to. A release outside the box ends the press without a signal.
    if (rect().contains(event->position().toPoint()))
        Q_EMIT pressed();
}

void InkResponseBox::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    _hover = true;
    updateInk();
}

void InkResponseBox::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    _hover = false;
    // Leaving also cancels the press, so a later release emits nothing.
    _down = false;
    updateInk();
}

void InkResponseBox::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _ink->setGeometry(rect());
    _ink->raise();
}

void InkResponseBox::updateInk()
{
    QColor ink = themeOf(this).ink();
    // Press wins over hover: 10 % of the theme's ink when down, 4 % when only hovered, otherwise
    // none. The ink is read at each change, so a new theme shows from the next one on.
    ink.setAlphaF(_down ? 0.10 : _hover ? 0.04 : 0.0);
    _ink->colour = ink;
    _ink->update();
}

} // namespace velk::ui

#include "moc_component_support.cpp"
