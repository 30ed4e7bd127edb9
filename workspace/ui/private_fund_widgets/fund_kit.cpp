/*
 * Builds the controls, text blocks and panels that the fund's screens are assembled from. The
 * themed constructors put their children together and then call applyTheme, which sets fonts and
 * child colours; painted backgrounds read the theme again at each paint. FundFit shrinks a child
 * to the width it is given, and FundEnds and FundKv hold their right-hand side in one and cap its
 * width when they are resized. Buttons and ticks send Enter through the same click as a press. A
 * tick only reports the wished value through its callback and changes when setTicked is called.
 */
#include "workspace/ui/private_fund_widgets/fund_kit.h"

#include "workspace/core/platform/clock.h"
#include "workspace/ui/components/support/press_activation.h"
#include "workspace/ui/private_fund_widgets/fund_format.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace velk::ui {

namespace {

// Enter and Return press a focused control as Space does; the field of a
// form never sends on Enter, its buttons do.
bool pressesWithEnter(QAbstractButton* button, QKeyEvent* event)
{
    // Returning false leaves the event unhandled, so the callers pass it on to their base class,
    // where Space still works. Auto-repeat is left out so that holding Enter down presses once.
    if ((event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) || event->isAutoRepeat()
        || !button->isEnabled())
        return false;
    // click() takes the same path as a mouse press: a FundButton runs its clicked handler, and a
    // FundTick goes through nextCheckState and so reports a wish without flipping.
    button->click();
    event->accept();
    return true;
}

} // namespace

namespace {

constexpr QRgb fundBlue = 0xFF2864ED;
constexpr QRgb fundLightLine = 0xFFEEF0F5;

// Passing the owner to the constructor installs the layout on it. A widget holds one layout, so
// call this or bareColumn once for each owner.
QHBoxLayout* bareRow(QWidget* owner, int spacing)
{
    auto* row = new QHBoxLayout(owner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    return row;
}

QVBoxLayout* bareColumn(QWidget* owner, int spacing)
{
    auto* column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

QLabel* fundLabel(const QString& text, QWidget* parent, bool wrap)
{
    QLabel* label = plainLabel(text, parent);
    // Without wrapping the label keeps to one line, as the eyebrow and the step caption need.
    label->setWordWrap(wrap);
    // A wrapped label may be given more height than its lines: keep them at
    // the top, beside the icon or number it belongs to.
    if (wrap)
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

void fillRounded(QPainter& painter, const QRectF& box, qreal radius, const QColor& fill, const QColor& border)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(border, 1));
    painter.setBrush(fill);
    // Half a pixel in on each side puts the middle of the 1-pixel outline on pixel centres, so it
    // is drawn whole inside the box and its straight edges stay sharp.
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

} // namespace

// The widget may draw the text smaller to fit, while the accessible name keeps it in full.
FittedText* fundFittedText(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
{
    auto* fitted = new FittedText(text, parent);
    fitted->setFont(font);
    fitted->setColour(colour);
    fitted->setAccessibleName(text);
    return fitted;
}

// ---- FundFit ----------------------------------------------------------------

FundFit::FundFit(QWidget* child, Qt::Alignment alignment, QWidget* parent)
    : QWidget(parent), _child(child), _alignment(alignment)
{
    // The height is fixed to the child's hint; only the width gives way, and that is what FundFit
    // makes up for by scaling.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    _child->setParent(this);
    // FundFit places its child by hand, without a layout, so it has to watch for the child's
    // LayoutRequest itself. The child must be reparented before place(), which sets its geometry
    // in this widget's coordinates.
    _child->installEventFilter(this);
    place();
}

// Shrinks but never enlarges: a child 200 wide in a width of 150 gives 0.75, and in a width of 300
// gives 1. An empty child returns 1 before the division, which would otherwise be by zero.
qreal FundFit::scale() const
{
    const int natural = _child->sizeHint().width();
    if (natural <= 0 || natural <= width())
        return 1.0;
    return qMax(0, width()) / qreal(natural);
}

QSize FundFit::sizeHint() const
{
    return _child->sizeHint();
}

QSize FundFit::minimumSizeHint() const
{
    // A minimum width of 0 lets a layout squeeze this widget below the child's natural width. With
    // the child's own minimum the layout would hold that width and the scaling would never be
    // needed.
    return {0, _child->sizeHint().height()};
}

// Decides between showing the child itself and drawing a scaled picture of it, and records the
// choice in _drawn for paintEvent. It must run again whenever this widget's size or the child's
// hint changes.
void FundFit::place()
{
    const QSize natural = _child->sizeHint();
    const QRect area = rect();
    if (qobject_cast<FittedText*>(_child)) {
        // FittedText scales its own text: give it no more than it asks for.
        const QSize given(qMin(natural.width(), area.width()), area.height());
        _child->setGeometry(QStyle::alignedRect(layoutDirection(), _alignment, given, area));
        // The child is visible and paints itself, so paintEvent must add nothing.
        _drawn = false;
        return;
    }
    // An exact fit still counts as fitting: only a child wider than the area is drawn scaled.
    _drawn = natural.width() > area.width();
    if (!_drawn) {
        _child->setGeometry(QStyle::alignedRect(layoutDirection(), _alignment, natural, area));
    } else {
        // Kept alive and laid out at its natural size, but out of sight:
        // paintEvent draws it scaled. (A hidden widget renders nothing.)
        _child->setGeometry(QRect(QPoint(-natural.width() - 1, 0), natural));
    }
    // The picture drawn by paintEvent has to be renewed, or cleared when the child is shown itself
    // again.
    update();
}

void FundFit::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

void FundFit::paintEvent(QPaintEvent*)
{
    if (!_drawn)
        return;
    // Too wide: draw the child (laid out at its natural size) scaled down as
    // one piece, so a value and its pill shrink together.
    const qreal factor = scale();
    // The child was laid out at its natural size by place(), so a child of 200 by 20 at a factor
    // of 0.75 takes up 150 by 15.
    const QSizeF shown = QSizeF(_child->size()) * factor;
    // The same alignment and layout direction as in place(), so the content keeps to its side when
    // it changes between shown and scaled.
    const QRectF box = QStyle::alignedRect(layoutDirection(), _alignment, shown.toSize(), rect());
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Moving comes before scaling, so the offset is in this widget's pixels and is not shrunk with
    // the child.
    painter.translate(box.topLeft());
    painter.scale(factor, factor);
    // Only DrawChildren is passed, which leaves out the child's window background, so whatever
    // lies behind this widget stays visible around the text.
    _child->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
}

bool FundFit::eventFilter(QObject* watched, QEvent* event)
{
    // Qt sends a LayoutRequest when the child's layout has become out of date, for example after a
    // new font. updateGeometry() tells the layout above about the new hint, and place() refits the
    // child in the present width.
    if (watched == _child && event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        place();
    }
    // The event is passed on and not swallowed, since the child still has to handle it for its own
    // layout.
    return QWidget::eventFilter(watched, event);
}

// ---- FundEnds ---------------------------------------------------------------

FundEnds::FundEnds(QWidget* leading, QWidget* trailing, qreal share, int gap, QWidget* parent)
    : QWidget(parent), _trailing(new FundFit(trailing, Qt::AlignRight | Qt::AlignVCenter)), _share(share)
{
    QHBoxLayout* row = bareRow(this, gap);
    // The leading side stretches over whatever is left; the trailing side has no stretch and gets
    // its width from resizeEvent.
    row->addWidget(leading, 1);
    row->addWidget(_trailing, 0);
}

void FundEnds::resizeEvent(QResizeEvent* event)
{
    // The trailing side takes its natural width up to its share. With a share of 0.5 and a width
    // of 301 the limit is 150: a hint of 90 stays 90, while a hint of 200 is cut to 150 and
    // FundFit draws it at 0.75.
    const int limit = int(std::floor(_share * event->size().width()));
    _trailing->setFixedWidth(qMin(limit, _trailing->sizeHint().width()));
    QWidget::resizeEvent(event);
}

// ---- FundCard ---------------------------------------------------------------

FundCard::FundCard(QWidget* child, std::optional<QMargins> padding, QWidget* parent) : ThemedWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    // Only a missing padding falls back to 16 on each side; margins of zero that were passed in
    // are kept, for content that runs to the edge.
    column->setContentsMargins(padding.value_or(QMargins(16, 16, 16, 16)));
    column->setSpacing(0);
    if (child)
        column->addWidget(child);
    applyTheme();
}

void FundCard::paintEvent(QPaintEvent*)
{
    const VelkTheme& theme = themeOf(this);
    QPainter painter(this);
    fillRounded(painter, rect(), radius, theme.scheme.surface, fundOutlineVariant(theme));
}

// ---- FundLine ---------------------------------------------------------------

FundLine::FundLine(QWidget* parent) : ThemedWidget(parent)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    applyTheme();
}

// Only the light theme uses a fixed colour; the dark one follows the scheme's outline.
QColor FundLine::colour() const
{
    const VelkTheme& theme = themeOf(this);
    return theme.scheme.dark ? fundOutlineVariant(theme) : QColor::fromRgba(fundLightLine);
}

void FundLine::paintEvent(QPaintEvent*)
{
    // The painter is a temporary that ends with this statement, so it is finished before the paint
    // event returns.
    QPainter(this).fillRect(rect(), colour());
}

// ---- FundRows ---------------------------------------------------------------

FundRows::FundRows(const QList<QWidget*>& children, QWidget* parent) : QWidget(parent)
{
    QVBoxLayout* column = bareColumn(this, 0);
    bool first = true;
    for (QWidget* child : children) {
        // The line goes before each child but the first, so three children get two lines and there
        // is none at the top or bottom. An empty list gives an empty column.
        if (!first)
            column->addWidget(new FundLine);
        column->addWidget(child);
        first = false;
    }
    // Maximum keeps the rows from growing past their natural height, so spare room in the parent
    // does not spread them apart.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

// ---- FundPill ---------------------------------------------------------------

std::pair<QColor, QColor> FundPill::colors(bool dark, FundTone tone)
{
    struct Pair {
        QRgb background, text;
    };
    // Light pairs, then dark pairs, in the order of FundTone.
    static constexpr Pair light[] = {{0xFFDFF3EE, 0xFF087D74},
                                     {0xFFE4ECFF, 0xFF1F4FC4},
                                     {0xFFFDF1DC, 0xFF94570A},
                                     {0xFFFBE3E8, 0xFFB0354B},
                                     {0xFFEEF0F5, 0xFF5D6170}};
    static constexpr Pair darkPairs[] = {{0xFF12332F, 0xFF68CABC},
                                         {0xFF1A2A52, 0xFF8DB5FF},
                                         {0xFF3A2C12, 0xFFF0B866},
                                         {0xFF3A1820, 0xFFFF94A5},
                                         {0xFF222632, 0xFF8A8F9C}};
    // The tone is used directly as an index, so a new tone needs an entry in both tables at the
    // position it has in the enum.
    const Pair& pair = (dark ? darkPairs : light)[int(tone)];
    return {QColor::fromRgba(pair.background), QColor::fromRgba(pair.text)};
}

std::pair<QColor, QColor> FundPill::colors(const QWidget* context, FundTone tone)
{
    return colors(_dark(context), tone);
}

FundPill::FundPill(const QString& text, FundTone tone, std::optional<char32_t> icon, QWidget* parent)
    : ThemedWidget(parent), _text(text), _tone(tone), _icon(icon)
{
    // With a fixed policy a layout gives the pill the size from sizeHint, which is what paintEvent
    // counts on: it neither wraps nor shortens the text.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
    applyTheme();
}

void FundPill::applyTheme()
{
    // sizeHint measures with font(), so a new font can change the size, and the layout has to be
    // told as well as the pill repainted.
    setFont(fundFont(themeOf(this), 11.5, 700));
    updateGeometry();
    update();
}

QSize FundPill::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // 12 for the icon and 4 for the gap after it. A text 50 wide asks for 50 + 16 + 18 = 84 with
    // an icon and 68 without, where 18 is the padding of 9 at both ends.
    const qreal iconPart = _icon ? 12 + 4 : 0;
    return {int(std::ceil(metrics.horizontalAdvance(_text) + iconPart + 2 * 9)),
            int(std::ceil(qMax<qreal>(metrics.height(), 12) + 2 * 3))};
}

void FundPill::paintEvent(QPaintEvent*)
{
    const auto [background, ink] = colors(this, _tone);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    // Half the height as radius makes the ends full half circles.
    const qreal radius = height() / 2.0;
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
    // The 9, 12 and 4 here are those of sizeHint; change them together, or the text will be cut
    // off or sit off centre.
    qreal x = 9;
    if (_icon) {
        paintIcon(painter, QRectF(x, (height() - 12) / 2.0, 12, 12), *_icon, ink, 12);
        x += 12 + 4;
    }
    painter.setFont(font());
    painter.setPen(ink);
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, _text);
}

// ---- FundEyebrow ------------------------------------------------------------

FundEyebrow::FundEyebrow(const QString& text, qreal size, std::optional<QColor> colour, QWidget* parent)
    : ThemedWidget(parent), _label(fundLabel(text.toUpper(), this, false)), _size(size), _colour(colour)
{
    bareColumn(this, 0)->addWidget(_label);
    applyTheme();
}

void FundEyebrow::applyTheme()
{
    const VelkTheme& theme = themeOf(this);
    QFont font = fundFont(theme, _size, 700);
    // The spacing is absolute, in pixels, so it has to be worked out from the size and does not
    // grow with the font by itself.
    font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing(_size));
    _label->setFont(font);
    // A colour given to the constructor wins over the theme's muted one and stays the same in
    // light and dark.
    setTextColour(_label, _colour.value_or(fundMuted(theme)));
}

// ---- FundHeading ------------------------------------------------------------

FundHeading::FundHeading(const QString& title, QWidget* trailing, QWidget* parent)
    : ThemedWidget(parent), _title(fundLabel(title, nullptr, true))
{
    QVBoxLayout* column = bareColumn(this, 0);
    // The trailing widget may take at most half the width; the title wraps in the rest.
    if (trailing)
        column->addWidget(new FundEnds(_title, trailing, 0.5, 10));
    else
        column->addWidget(_title);
    applyTheme();
}

void FundHeading::applyTheme()
{
    const VelkTheme& theme = themeOf(this);
    _title->setFont(fundFont(theme, 14.5, 700));
    setTextColour(_title, theme.scheme.onSurface);
}

// ---- FundAlert --------------------------------------------------------------

FundAlert::FundAlert(const QString& title, const QString& text, bool strong, QWidget* parent)
    : ThemedWidget(parent), _text(fundLabel(text, this, true)), _strong(strong)
{
    QVBoxLayout* column = bareColumn(this, 4);
    column->setContentsMargins(14, 12, 14, 12);
    // Without a title _title is not created, and applyTheme has to check for it.
    if (!title.isEmpty()) {
        // This is the colour for the light theme; applyTheme below sets the label again, to a
        // paler red when the theme is dark.
        _title = new FundEyebrow(title, 11, QColor::fromRgba(0xFFB0354B));
        column->addWidget(_title);
    }
    column->addWidget(_text);
    applyTheme();
}

void FundAlert::applyTheme()
{
    const VelkTheme& theme = themeOf(this);
    const bool dark = theme.scheme.dark;
    // fundFont rounds both sizes to 14 pixels, so the weight is what sets a strong text apart.
    _text->setFont(_strong ? fundFont(theme, 14, 600) : fundFont(theme, 13.5, 500));
    setTextColour(_text, QColor::fromRgba(dark ? 0xFFFFC2CC : 0xFF7C1F31));
    if (_title) {
        setTextColour(_title->label(), QColor::fromRgba(dark ? 0xFFFF94A5 : 0xFFB0354B));
    }
    // The panel's fill and border are chosen in paintEvent, so a theme change needs a repaint as
    // well as new label colours.
    update();
}

void FundAlert::paintEvent(QPaintEvent*)
{
    const bool dark = _dark(this);
    QPainter painter(this);
    fillRounded(painter, rect(), 8, QColor::fromRgba(dark ? 0xFF3A1820 : 0xFFFBE9EC),
                QColor::fromRgba(dark ? 0xFF5A2530 : 0xFFF1C3CB));
}

// ---- FundWarn ---------------------------------------------------------------

FundWarn::FundWarn(char32_t icon, const QList<FundSpan>& spans, QWidget* parent)
    : ThemedWidget(parent), _icon(new IconGlyph(icon, 18)), _text(new QLabel), _spans(spans)
{
    QHBoxLayout* row = bareRow(this, 10);
    row->setContentsMargins(14, 12, 14, 12);
    // Aligned to the top, so the icon stays beside the first line when the text wraps over
    // several.
    row->addWidget(_icon, 0, Qt::AlignTop);
    row->addWidget(_text, 1);
    _text->setWordWrap(true);
    // Bold spans need rich text; every span is escaped, so no text can
    // become markup.
    _text->setTextFormat(Qt::RichText);
    QString html;
    QString plain;
    // Two versions are built side by side: a span "a < b" goes into the markup as "a &lt; b" and
    // into the plain text unchanged.
    for (const FundSpan& span : spans) {
        const QString escaped = span.text.toHtmlEscaped();
        html += span.bold ? QStringLiteral("<b>") + escaped + QStringLiteral("</b>") : escaped;
        plain += span.text;
    }
    _text->setText(html);
    // The accessible name is the plain version, so that no tags or entities are read aloud.
    _text->setAccessibleName(plain);
    applyTheme();
}

void FundWarn::applyTheme()
{
    const VelkTheme& theme = themeOf(this);
    const bool dark = theme.scheme.dark;
    _icon->setColour(QColor::fromRgba(dark ? 0xFFF0B866 : 0xFFB7700B));
    _text->setFont(fundFont(theme, 13, 400));
    setTextColour(_text, QColor::fromRgba(dark ? 0xFFE9C98D : 0xFF6B4708));
    update();
}

void FundWarn::paintEvent(QPaintEvent*)
{
    const bool dark = _dark(this);
    QPainter painter(this);
    fillRounded(painter, rect(), 8, QColor::fromRgba(dark ? 0xFF2E2412 : 0xFFFDF3E2),
                QColor::fromRgba(dark ? 0xFF4A3916 : 0xFFF3DCB0));
}

// ---- FundNote ---------------------------------------------------------------

FundNote::FundNote(char32_t icon, const QString& text, QWidget* parent)
    : ThemedWidget(parent), _icon(new IconGlyph(icon, 18)), _text(fundLabel(text, nullptr, true))
{
    QHBoxLayout* row = bareRow(this, 10);
    row->addWidget(_icon, 0, Qt::AlignTop);
    row->addWidget(_text, 1);
    applyTheme();
}

void FundNote::applyTheme()
{
    const VelkTheme& theme = themeOf(this);
    _icon->setColour(theme.scheme.primary);
    _text->setFont(fundFont(theme, 13, 400));
    setTextColour(_text, fundMuted(theme));
}

// ---- FundButton -------------------------------------------------------------

FundButton::FundButton(const QString& label, FundAction action, const FundButtonOptions& options, QWidget* parent)
    : QAbstractButton(parent), _action(std::move(action)), _options(options)
{
    setText(label);
    setAccessibleName(label);
    if (!options.hint.isEmpty())
        setAccessibleDescription(options.hint);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // A button without an action, or one that is busy or locked, cannot be pressed. opacity()
    // tells these apart, since only the first is faded.
    setEnabled(_action && !options.busy && !options.locked);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // The state is checked again at the press because setEnabled is public: enabling the
        // button from outside must not start the action while it is busy or locked, or call an
        // empty function.
        if (_action && !_options.busy && !_options.locked)
            _action();
    });
    if (options.busy) {
        // The timer exists only for a busy button and is its child, so it goes away with it.
        _spin = new QTimer(this);
        _spin->setInterval(40);
        connect(_spin, &QTimer::timeout, this, [this] {
            // 24 degrees every 40 ms is a full turn in 15 ticks, or 600 ms. The remainder keeps
            // the angle between 0 and 359.
            _angle = (_angle + 24) % 360;
            update();
        });
        _spin->start();
    }
}

qreal FundButton::opacity() const
{
    // Busy and locked buttons are disabled too but stay fully opaque, so that their message
    // remains readable; 0.45 is left for a button with nothing to do.
    return _action || _options.busy || _options.locked ? 1.0 : 0.45;
}

FundButton::Colours FundButton::colours() const
{
    const VelkTheme& theme = themeOf(this);
    Colours colours;
    switch (_options.kind) {
    case FundButtonKind::primary:
        // The order is fill, content, border, label, hint. The last two are left empty in each
        // case and filled in after the switch, as they depend on the locked state.
        colours = {QColor::fromRgba(fundBlue), QColor(Qt::white), QColor::fromRgba(fundBlue), {}, {}};
        break;
    case FundButtonKind::ghost:
        colours = {theme.scheme.surface, theme.scheme.onSurface, fundOutlineVariant(theme), {}, {}};
        break;
    case FundButtonKind::white:
        colours = {QColor(Qt::white), QColor::fromRgba(0xFF14296B), QColor(Qt::white), {}, {}};
        break;
    }
    // Only the label of a locked ghost button is muted; its icon and hint keep the content colour.
    const bool mutedLabel = _options.locked && _options.kind == FundButtonKind::ghost;
    colours.label = mutedLabel ? fundMuted(theme) : colours.content;
    // The hint is normally fainter than the label, but on a locked button it is drawn at full
    // strength.
    colours.hint = _options.locked ? colours.content : withAlpha(colours.content, 0.7);
    return colours;
}

QSize FundButton::sizeHint() const
{
    const VelkTheme& theme = themeOf(this);
    const QFontMetricsF label(fundFont(theme, 13, 700));
    const QFontMetricsF hint(fundFont(theme, 10.5, 600));
    // The busy ring takes the icon's place, so both need the same 15 pixels and a gap of 7, and a
    // busy button with an icon does not count them twice.
    const bool leading = _options.busy || _options.icon;
    qreal width = label.horizontalAdvance(text());
    if (!_options.hint.isEmpty())
        width = qMax(width, hint.horizontalAdvance(_options.hint));
    // A label 60 wide asks for 60 + 22 + 32 = 114 with an icon and 92 without.
    width += (leading ? 15 + 7 : 0) + 2 * 16;
    qreal height = label.height() + (_options.hint.isEmpty() ? 0 : hint.height()) + 2 * 8;
    return {int(std::ceil(width)), int(std::ceil(qMax<qreal>(height, _options.small ? 32 : 36)))};
}

QSize FundButton::minimumSizeHint() const
{
    // The button may become as narrow as its least height, since paintEvent scales the content to
    // fit.
    return {_options.small ? 32 : 36, sizeHint().height()};
}

void FundButton::paintEvent(QPaintEvent*)
{
    const VelkTheme& theme = themeOf(this);
    const Colours colours = this->colours();
    QPainter painter(this);
    // Applies to everything drawn afterwards, so fill, border, icon and text fade together.
    painter.setOpacity(opacity());
    fillRounded(painter, rect(), 7, colours.fill, colours.border);
    if (hasFocus()) {
        painter.setPen(QPen(withAlpha(theme.scheme.primary, 0.6), 2));
        painter.setBrush(Qt::NoBrush);
        // The 2-pixel pen reaches from 0.5 to 2.5 pixels inside the edge, so the focus ring is not
        // clipped by the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 6, 6);
    }

    const QFont labelFont = fundFont(theme, 13, 700);
    const QFont hintFont = fundFont(theme, 10.5, 600);
    const QFontMetricsF labelMetrics(labelFont);
    const QFontMetricsF hintMetrics(hintFont);
    const bool leading = _options.busy || _options.icon;
    const qreal leadingWidth = leading ? 15 + 7 : 0;
    qreal textWidth = labelMetrics.horizontalAdvance(text());
    if (!_options.hint.isEmpty())
        textWidth = qMax(textWidth, hintMetrics.horizontalAdvance(_options.hint));
    const qreal contentWidth = leadingWidth + textWidth;
    const qreal contentHeight = labelMetrics.height() + (_options.hint.isEmpty() ? 0 : hintMetrics.height());
    // Centred, and scaled down as one piece when the button is too narrow.
    const qreal room = qMax<qreal>(1, width() - 2 * 12);
    // The padding counted here is 12 a side, against 16 in sizeHint, so a button can lose 8 pixels
    // before its content shrinks. At a width of 104 the room is 80, and content of 100 is scaled
    // by 0.8.
    const qreal factor = contentWidth > room ? room / contentWidth : 1.0;
    // Centres the content at its scaled size. From here on the drawing uses the content's own
    // coordinates, starting at 0, 0 and unscaled.
    painter.translate((width() - contentWidth * factor) / 2, (height() - contentHeight * factor) / 2);
    painter.scale(factor, factor);
    if (_options.busy) {
        // The ring is 13 wide and starts at 1, so its 2-pixel pen fills the 15-pixel icon slot
        // exactly.
        const QRectF ring(1, (contentHeight - 13) / 2, 13, 13);
        painter.setPen(QPen(colours.content, 2, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise. The minus sign makes
        // the ring turn clockwise, and 270 degrees leave a quarter open so that the turning shows.
        painter.drawArc(ring, -_angle * 16, 270 * 16);
    } else if (_options.icon) {
        paintIcon(painter, QRectF(0, (contentHeight - 15) / 2, 15, 15), *_options.icon, colours.content, 15);
    }
    painter.setFont(labelFont);
    painter.setPen(colours.label);
    // Drawing at a point places the baseline, not the top, of the text; the ascent brings the
    // label's top to 0. The hint's baseline below is found the same way, one label height down.
    painter.drawText(QPointF(leadingWidth, labelMetrics.ascent()), text());
    if (!_options.hint.isEmpty()) {
        painter.setFont(hintFont);
        painter.setPen(colours.hint);
        painter.drawText(QPointF(leadingWidth, labelMetrics.height() + hintMetrics.ascent()), _options.hint);
    }
}

// ---- FundTick ---------------------------------------------------------------

FundTick::FundTick(bool ticked, std::function<void(bool)> change, const QString& label,
                   platform::TimerFactory* timers, QWidget* parent)
    : QCheckBox(label, parent), _change(std::move(change)), _progress(ticked ? 1 : 0)
{
    // _progress already starts at the matching end, so the first paint shows the final state
    // without a change running.
    setChecked(ticked);
    setCursor(_change ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A factory passed in supplies the timer, so its owner controls the time; otherwise an
    // ordinary QTimer is used. Exactly one of the two exists, and setTicked and step choose by
    // _timer.
    if (timers) {
        _timer = timers->createTimer(this);
        connect(_timer.get(), &platform::Timer::timeout, this, &FundTick::step);
    } else {
        _ownTimer = new QTimer(this);
        // The own timer gets its interval once here, whereas the factory's timer is given it at
        // each start.
        _ownTimer->setInterval(changeMs / 8);
        connect(_ownTimer, &QTimer::timeout, this, &FundTick::step);
    }
}

FundTick::~FundTick() = default;

// The one way in this class to change the shown value: it sets the new state at once and lets
// step() bring the drawing after it.
void FundTick::setTicked(bool ticked)
{
    // Repeating the present value does nothing, so a caller may pass it on every refresh without
    // restarting a running change.
    if (ticked == isChecked())
        return;
    setChecked(ticked);
    _steps = 0;
    if (_timer)
        _timer->start(changeMs / 8);
    else
        _ownTimer->start();
}

void FundTick::step()
{
    // Eight steps of 15 ms make the 120 ms change.
    ++_steps;
    // The progress is worked out from the step count, not added up, so it ends on exactly 1 or 0.
    // The third step gives 0.375 when ticking and 0.625 when unticking.
    const qreal done = qMin<qreal>(1, _steps / 8.0);
    _progress = isChecked() ? done : 1 - done;
    if (_steps >= 8) {
        if (_timer)
            _timer->stop();
        else
            _ownTimer->stop();
    }
    update();
}

QSize FundTick::sizeHint() const
{
    const QFontMetricsF metrics(fundFont(themeOf(this), 14.5, 600));
    // 24 for the box and 12 for the gap make the 36 at which paintEvent starts the label.
    return {int(std::ceil(24 + 12 + metrics.horizontalAdvance(text()))),
            int(std::ceil(qMax<qreal>(28, metrics.height() + 4)))};
}

bool FundTick::hitButton(const QPoint& position) const
{
    // The whole widget answers a press, including the empty space after a short label.
    return rect().contains(position);
}

// Called by Qt during a click. The base version, which would flip the state, is deliberately not
// called: the tick stays as it is until the caller answers with setTicked, and a caller that
// refuses the wish needs to do nothing.
void FundTick::nextCheckState()
{
    // The caller keeps the value: a tap only reports the wish.
    if (_change)
        _change(!isChecked());
}

void FundTick::paintEvent(QPaintEvent*)
{
    const VelkTheme& theme = themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 0.75 is half the pen's width, so the outline's outer edge fills a square of 24, centred
    // vertically.
    const QRectF box(0.75, (height() - 24) / 2.0 + 0.75, 22.5, 22.5);
    const QColor blue = QColor::fromRgba(fundBlue);
    // Blends each channel in a straight line and always gives an opaque colour: from 0.2 to 0.6 at
    // t = 0.5 is 0.4.
    auto mix = [](const QColor& from, const QColor& to, qreal t) {
        return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * t,
                                from.greenF() + (to.greenF() - from.greenF()) * t,
                                from.blueF() + (to.blueF() - from.blueF()) * t, 1.0);
    };
    painter.setPen(QPen(mix(theme.scheme.outline, blue, _progress), 1.5));
    painter.setBrush(mix(theme.scheme.surface, blue, _progress));
    painter.drawRoundedRect(box, 7, 7);
    if (_progress > 0) {
        // The check mark fades in along with the blue. The opacity is put back to 1 afterwards, or
        // the focus ring and label would be faint during the change.
        painter.setOpacity(_progress);
        paintIcon(painter, box, icons::check, Qt::white, 16);
        painter.setOpacity(1);
    }
    if (hasFocus()) {
        painter.setPen(QPen(withAlpha(theme.scheme.primary, 0.6), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(-2, -2, 2, 2), 8, 8);
    }
    painter.setFont(fundFont(theme, 14.5, 600));
    painter.setPen(theme.scheme.onSurface);
    painter.drawText(QRectF(36, 0, width() - 36, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

// ---- FundStepLine -----------------------------------------------------------

QString FundStepLine::captionText(int step)
{
    static const char* const names[] = {"Apply", "Approval", "Terms", "Payment"};
    // Steps outside the range are pulled to the nearest end, which also keeps the index within the
    // four names: 0 reads as step 1 and 7 as step 4.
    const int shown = qBound(1, step, 4);
    return QStringLiteral("Step ") + QString::number(shown) + QStringLiteral(" of 4 \u00B7 ")
        + QLatin1String(names[shown - 1]);
}

// The step is bounded here too, because captionText limits only its own copy and paintEvent
// compares against _step.
FundStepLine::FundStepLine(int step, QWidget* parent)
    : ThemedWidget(parent), _step(qBound(1, step, 4)), _caption(fundLabel(captionText(step), nullptr, false))
{
    _caption->setObjectName(QStringLiteral("fund-step"));
    QVBoxLayout* column = bareColumn(this, 8);
    // The top margin keeps the caption clear of the line that paintEvent draws there: 5 for its
    // height and 8 for the gap.
    column->setContentsMargins(0, 5 + 8, 0, 0);
    column->addWidget(_caption);
    applyTheme();
}

void FundStepLine::applyTheme()
{
    const VelkTheme& theme = themeOf(this);
    _caption->setFont(fundFont(theme, 12.5, 600));
    setTextColour(_caption, fundMuted(theme));
    update();
}

void FundStepLine::paintEvent(QPaintEvent*)
{
    const VelkTheme& theme = themeOf(this);
    QPainter painter(this);
    // Four segments share what three gaps of 5 leave. At a width of 415 each is 100 wide, and they
    // start at 0, 105, 210 and 315.
    const qreal segment = (width() - 3 * 5) / 4.0;
    const QColor blue = QColor::fromRgba(fundBlue);
    for (int i = 0; i < 4; ++i) {
        const int number = i + 1;
        // At step 3 the first two segments are full blue, the third is blue at 0.45 and the fourth
        // has the outline colour.
        const QColor colour = number < _step    ? blue
                              : number == _step ? withAlpha(blue, 0.45)
                                                : fundOutlineVariant(theme);
        painter.fillRect(QRectF(i * (segment + 5), 0, segment, 5), colour);
    }
}

// ---- FundNumbered -----------------------------------------------------------

namespace {

// Paints a number on a filled circle in the colours of the "due" pill. It reads the theme while
// painting and keeps none of it, so its owner has to call update() when the theme changes.
class FundNumberCircle final : public QWidget {
public:
    explicit FundNumberCircle(int number, QWidget* parent = nullptr) : QWidget(parent), _number(number)
    {
        setFixedSize(26, 26);
        setAccessibleName(QString::number(number));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const auto [background, ink] = FundPill::colors(this, FundTone::due);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(background);
        painter.drawEllipse(QRectF(rect()));
        // Fixed at 13 px whatever the text scale, scaled down when it would
        // not fit the circle.
        QFont font = fundFont(themeOf(this), 13, 800);
        const QString text = QString::number(_number);
        const qreal needed = QFontMetricsF(font).horizontalAdvance(text);
        // Three pixels are kept free on each side, which leaves 20 of the 26. A number 25 wide is
        // drawn at 0.8, and one that fits keeps its size.
        const qreal room = width() - 6;
        painter.setFont(font);
        painter.setPen(ink);
        // With the origin at the centre, scaling shrinks the number towards the middle and not
        // towards a corner.
        painter.translate(width() / 2.0, height() / 2.0);
        if (needed > room)
            painter.scale(room / needed, room / needed);
        // The box is centred on the origin and much wider than the circle, so alignment alone
        // places the text and it is not broken by a narrow box.
        painter.drawText(QRectF(-50, -13, 100, 26), Qt::AlignCenter, text);
    }

private:
    int _number;
};

} // namespace

FundNumbered::FundNumbered(int number, const QString& title, const QString& detail, QWidget* parent)
    : ThemedWidget(parent), _circle(new FundNumberCircle(number)), _title(fundLabel(title, nullptr, true)),
      _number(number)
{
    QHBoxLayout* row = bareRow(this, 12);
    auto* text = new QWidget;
    QVBoxLayout* column = bareColumn(text, 2);
    column->addWidget(_title);
    // An empty detail creates no label, so the column has no spacing below the title and
    // applyTheme skips it.
    if (!detail.isEmpty()) {
        _detail = fundLabel(detail, nullptr, true);
        column->addWidget(_detail);
    }
    // Centred on the title alone, at the top beside a detail.
    row->addWidget(_circle, 0, detail.isEmpty() ? Qt::AlignVCenter : Qt::AlignTop);
    row->addWidget(text, 1);
    applyTheme();
}

void FundNumbered::applyTheme()
{
    const VelkTheme& theme = themeOf(this);
    _title->setFont(fundFont(theme, 14.5, 700));
    setTextColour(_title, theme.scheme.onSurface);
    if (_detail) {
        _detail->setFont(fundFont(theme, 12.5, 400));
        setTextColour(_detail, fundMuted(theme));
    }
    // The circle picks its colours in its own paintEvent, so it has to be told to repaint.
    _circle->update();
}

// ---- FundGlass --------------------------------------------------------------

FundGlass::FundGlass(const QString& label, const QString& value, QWidget* parent) : QWidget(parent)
{
    const VelkTheme& theme = themeOf(this);
    QVBoxLayout* column = bareColumn(this, 4);
    column->setContentsMargins(12, 10, 12, 10);
    QFont eyebrow = fundFont(theme, 10, 700);
    eyebrow.setLetterSpacing(QFont::AbsoluteSpacing, FundEyebrow::letterSpacing(10));
    // The text is put in capitals before the widget is made, so the accessible name is in capitals
    // as well.
    FittedText* labelText = fundFittedText(label.toUpper(), eyebrow, withAlpha(Qt::white, 0.72));
    FittedText* valueText = fundFittedText(value, fundFont(theme, 14.5, 700), Qt::white);
    // FundFit recognises a FittedText and only limits its width, so label and value each shrink on
    // their own instead of as one picture.
    column->addWidget(new FundFit(labelText));
    column->addWidget(new FundFit(valueText));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void FundGlass::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Translucent white lets the panel behind show through, so these colours do not depend on the
    // theme.
    fillRounded(painter, rect(), 8, withAlpha(Qt::white, 0.10), withAlpha(Qt::white, 0.15));
}

FundGlassRow::FundGlassRow(const QList<std::pair<QString, QString>>& pairs, QWidget* parent) : QWidget(parent)
{
    QHBoxLayout* row = bareRow(this, 8);
    // Each pair gets the same stretch, so the row's width is shared out evenly; an empty list
    // leaves an empty row.
    for (const auto& [label, value] : pairs)
        row->addWidget(new FundGlass(label, value), 1);
}

// ---- FundKv -----------------------------------------------------------------

FundKv::FundKv(const QString& label, const QString& value, const FundKvOptions& options, QWidget* parent)
    : ThemedWidget(parent), _label(new FundClampedText(label, 2)), _valueText(new FittedText(value)),
      _valueColour(options.valueColour)
{
    _valueText->setAccessibleName(value);
    // The key becomes the object name, by which the value can be found with findChild.
    if (!options.valueKey.isEmpty())
        _valueText->setObjectName(options.valueKey);
    // Value and pill sit in one widget so that FundFit scales them together. As that widget is not
    // itself a FittedText, FundFit draws it as a picture when it is too wide.
    auto* side = new QWidget;
    QHBoxLayout* sideRow = bareRow(side, 8);
    sideRow->addWidget(_valueText);
    if (options.pill)
        sideRow->addWidget(options.pill);
    _value = new FundFit(side, Qt::AlignRight | Qt::AlignVCenter);

    QHBoxLayout* row = bareRow(this, gap);
    row->setContentsMargins(0, 10, 0, 10);
    row->addWidget(_label, 1);
    row->addWidget(_value, 0);
    // Only a row with a tap action takes the focus and shows the hand; the others stay plain text.
    if (options.tap) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        activateOnPress(this, options.tap);
    }
    applyTheme();
}

void FundKv::applyTheme()
{
    const VelkTheme& theme = themeOf(this);
    _label->setFont(fundFont(theme, 13.5, 400));
    _label->setColour(fundMuted(theme));
    _valueText->setFont(fundFont(theme, 13.5, 700));
    _valueText->setColour(_valueColour.value_or(theme.scheme.onSurface));
    // No layout manages this child, so it is resized here after the new font. updateGeometry()
    // then lets the row take in the new hint.
    _value->child()->adjustSize();
    _value->updateGeometry();
}

void FundKv::resizeEvent(QResizeEvent* event)
{
    // Capped as in FundEnds: the value takes its natural width up to its share, and the label gets
    // the rest.
    const int limit = int(std::floor(valueShare * event->size().width()));
    _value->setFixedWidth(qMin(limit, _value->sizeHint().width()));
    ThemedWidget::resizeEvent(event);
}

void FundButton::keyPressEvent(QKeyEvent* event)
{
    // Enter is tried first; keys it does not use, Space among them, go to the base class.
    if (!pressesWithEnter(this, event))
        QAbstractButton::keyPressEvent(event);
}

// Enter ends in nextCheckState through click(), so it too only reports the wish.
void FundTick::keyPressEvent(QKeyEvent* event)
{
    if (!pressesWithEnter(this, event))
        QCheckBox::keyPressEvent(event);
}

} // namespace velk::ui

#include "moc_fund_kit.cpp"
