/*
 * Builds and paints the cards, pills, headings, chips and tiles that pages are put together from.
 * Constructors make the labels and layouts first and call applyTheme afterwards, because it
 * dereferences those children. applyTheme sets fonts and text colours, while fills and borders are
 * worked out in paintEvent from the theme in force at that moment. Accent colours are stored as
 * given and toned when used, so a theme change starts again from the original colour.
 */
#include "workspace/ui/components/cards.h"

#include "workspace/ui/shell/workspace_navigation.h"
#include "workspace/ui/theme/icons.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QVBoxLayout>

// Stands outside the namespace because Q_INIT_RESOURCE declares a function that must be found at
// global scope. The call registers compiled-in files, which does not happen by itself when they
// are linked from a static library.
static void initComponentResources() { Q_INIT_RESOURCE(components); }

namespace velk::ui {

namespace {

// The generic broker icon of the icon font (landmark).
constexpr char32_t brokerIcon = 57914;


// Installs the layout on owner, which then owns it; owner must not have a layout yet.
QVBoxLayout* column(QWidget* owner, int spacing = 0)
{
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// Wrapping lets a long text grow in height instead of forcing its full width on the page.
QLabel* wrappingLabel(QWidget* parent, const QString& text)
{
    auto* label = plainLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

// ---- GlassCard ---------------------------------------------------------------

GlassCard::GlassCard(QWidget* child, const GlassCardOptions& options, QWidget* parent)
    : ThemedWidget(parent), _options(options)
{
    // The key becomes the object name, by which stylesheets and findChild can reach the card.
    if (!_options.key.isEmpty())
        setObjectName(_options.key);
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(drawnPadding(_options.padding));
    _layout->setSpacing(0);
    // The layout has to exist by now, since setChild adds to it. A null child leaves the card
    // empty until a later setChild, which is how DesktopSummary uses it.
    setChild(child);
}

// Replaces one exact value: 18 on all four sides is drawn as 16, while margins such as 18, 18, 18,
// 12 come back as given.
QMargins GlassCard::drawnPadding(const QMargins& given)
{
    if (given == QMargins(18, 18, 18, 18))
        return {16, 16, 16, 16};
    return given;
}

// Takes ownership of child and deletes the one it replaces, so callers must not go on using the
// old widget. Null empties the card.
void GlassCard::setChild(QWidget* child)
{
    // Without this test, setting the current child again would delete it and then add the dead
    // pointer to the layout.
    if (child == _child)
        return;
    if (_child) {
        _layout->removeWidget(_child);
        delete _child;
    }
    _child = child;
    if (child)
        _layout->addWidget(child);
}

// An empty optional goes back to the theme's surface colour. The fill is looked up while painting,
// so a repaint is enough.
void GlassCard::setColor(std::optional<QColor> color)
{
    _options.color = color;
    update();
}

QColor GlassCard::fillColor() const { return _options.color ? *_options.color : themeOf(this).scheme.surface; }

QColor GlassCard::borderColor() const { return themeOf(this).hairline(); }

void GlassCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Moving the edge in by half a pixel puts the one-pixel pen on whole pixels. A card 200 wide
    // is outlined from 0.5 to 199.5, and the stroke covers 0 to 1 and 199 to 200.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, _options.radius, _options.radius);
    painter.fillPath(path, fillColor());
    painter.setPen(QPen(borderColor(), 1));
    painter.drawPath(path);
}

// ---- Eyebrow -----------------------------------------------------------------

Eyebrow::Eyebrow(const QString& text, QWidget* parent) : ThemedWidget(parent)
{
    _label = plainLabel(text.toUpper(), this);
    column(this)->addWidget(_label);
    applyTheme();
}

void Eyebrow::applyTheme()
{
    const VelkTheme& theme = themeOf(this);
    _label->setFont(velkFont(theme, 10, 600, 1.8));
    setTextColour(_label, theme.muted());
}

// ---- Pill --------------------------------------------------------------------

Pill::Pill(const QString& label, const QColor& colour, std::optional<char32_t> icon, QWidget* parent)
    : ThemedWidget(parent), _colour(colour)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(11, 7, 11, 7);
    row->setSpacing(5);
    if (icon) {
        // Made without a colour; applyTheme supplies it at the end of the constructor.
        _icon = new IconGlyph(*icon, 12, {}, this);
        row->addWidget(_icon, 0, Qt::AlignVCenter);
    }
    _label = wrappingLabel(this, label);
    row->addWidget(_label, 1);
    // Maximum keeps the pill from growing past sizeHint in a wide row but lets it shrink, at which
    // point the label wraps.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    applyTheme();
}

void Pill::applyTheme()
{
    const VelkTheme& theme = themeOf(this);
    // Text and glyph take the toned colour, while paintEvent fills the background with the colour
    // as given, at 9 percent opacity.
    const QColor toned = velkTone(theme, _colour);
    _label->setFont(velkFont(theme, 11, 600));
    setTextColour(_label, toned);
    if (_icon)
        _icon->setColour(toned);
    update();
}

// Asks for the width of the text unwrapped, because a wrapping label may suggest a narrower one. A
// text 40 pixels wide without an icon gives 11 + 11 + 40 = 62; an icon adds its own width and the
// spacing of 5. The height is what the layout needs at that width.
QSize Pill::sizeHint() const
{
    const QMargins margins = layout()->contentsMargins();
    int width = margins.left() + margins.right() + _label->fontMetrics().size(0, _label->text()).width();
    if (_icon)
        width += _icon->sizeHint().width() + layout()->spacing();
    return {width, heightForWidth(width)};
}

void Pill::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Each radius is limited to half the side it runs along, so a pill 28 tall gets a vertical
    // radius of 14 and its ends keep no straight edge.
    path.addRoundedRect(QRectF(rect()), 30, 30);
    painter.fillPath(path, withAlpha(_colour, 0.09));
}

// ---- PageHeading -------------------------------------------------------------

bool hasEnclosingAppBar(const QWidget* widget)
{
    // The nearest widget that carries the property decides, the starting one included. A false
    // close by therefore hides a true further up, and without any such widget the answer is false.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant value = w->property(pageAppBarProperty);
        if (value.isValid())
            return value.toBool();
    }
    return false;
}

PageHeading::PageHeading(const QString& title, const QString& subtitle, QWidget* trailing, QWidget* parent)
    : ThemedWidget(parent), _trailing(trailing)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 16);
    row->setSpacing(0);
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(0);
    _title = wrappingLabel(this, title);
    texts->addWidget(_title);
    texts->addSpacing(6);
    _subtitle = wrappingLabel(this, subtitle);
    texts->addWidget(_subtitle);
    row->addLayout(texts, 1);
    if (trailing)
        row->addWidget(trailing, 0, Qt::AlignTop);
    // Keeps the texts at the top beside a taller trailing widget.
    row->setAlignment(texts, Qt::AlignTop);
    applyTheme();
}

// The title is left out under an app bar or inside the workspace navigation; the subtitle stays in
// either case.
bool PageHeading::showsTitle() const { return !hasEnclosingAppBar(this) && !WorkspaceNavigation::maybeOf(this); }

void PageHeading::applyTheme()
{
    const VelkTheme& theme = themeOf(this);
    const TextStyle& titleStyle = theme.text.titleMedium;
    _title->setFont(velkFont(theme, int(titleStyle.size), 600, -0.25));
    setTextColour(_title, titleStyle.color);
    const TextStyle& body = theme.text.bodySmall;
    _subtitle->setFont(velkFont(theme, int(body.size), body.weight));
    setTextColour(_subtitle, body.color);
    // The answer depends on the ancestors, which may not be final during construction, so
    // showEvent asks again.
    _title->setVisible(showsTitle());
}

void PageHeading::showEvent(QShowEvent* event)
{
    // Where the heading sits may have changed since it was made.
    _title->setVisible(showsTitle());
    ThemedWidget::showEvent(event);
}

// ---- DesktopPageIntro --------------------------------------------------------

DesktopPageIntro::DesktopPageIntro(const QString& title, const QString& subtitle, QWidget* action, QWidget* parent)
    : ThemedWidget(parent), _action(action)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 22);
    row->setSpacing(0);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    _title = wrappingLabel(this, title);
    texts->addWidget(_title);
    texts->addSpacing(7);
    _subtitle = wrappingLabel(this, subtitle);
    texts->addWidget(_subtitle);
    row->addLayout(texts, 1);
    row->setAlignment(texts, Qt::AlignTop);
    if (action) {
        // The gap belongs to the action; without one the texts run the full width.
        row->addSpacing(16);
        row->addWidget(action, 0, Qt::AlignTop);
    }
    applyTheme();
}

void DesktopPageIntro::applyTheme()
{
    const VelkTheme& theme = themeOf(this);
    _title->setFont(velkFont(theme, 25, 700, -0.7));
    setTextColour(_title, theme.ink());
    _subtitle->setFont(velkFont(theme, 12));
    setTextColour(_subtitle, theme.text.bodyMedium.color);
}

// ---- DesktopSummary ----------------------------------------------------------

DesktopSummary::DesktopSummary(const QString& label, const QString& value, const QString& caption,
                               std::optional<QColor> colour, QWidget* parent)
    : GlassCard(nullptr, {}, parent), _colour(colour)
{
    // Has no parent until setChild puts it into the card's layout. The labels are children of
    // body, so they are deleted with it.
    auto* body = new QWidget;
    auto* layout = column(body);
    _label = wrappingLabel(body, label);
    layout->addWidget(_label);
    layout->addSpacing(10);
    _value = plainLabel(value, body);
    layout->addWidget(_value);
    // An empty caption makes neither the label nor its gap, which is why applyTheme tests
    // _caption.
    if (!caption.isEmpty()) {
        layout->addSpacing(7);
        _caption = wrappingLabel(body, caption);
        layout->addWidget(_caption);
    }
    // Takes up spare height, so the texts stay at the top when the card is stretched.
    layout->addStretch(1);
    setChild(body);
    applyTheme();
}

void DesktopSummary::applyTheme()
{
    GlassCard::applyTheme();
    const VelkTheme& theme = themeOf(this);
    const QColor text = theme.text.bodyMedium.color;
    _label->setFont(velkFont(theme, 11));
    setTextColour(_label, text);
    _value->setFont(velkFont(theme, 24, 700, -0.5));
    // Without a colour from the caller the figure is drawn in the theme's ink.
    setTextColour(_value, _colour ? velkTone(theme, *_colour) : theme.ink());
    if (_caption) {
        _caption->setFont(velkFont(theme, 11));
        setTextColour(_caption, text);
    }
}

// ---- IconChip ----------------------------------------------------------------

IconChip::IconChip(char32_t icon, int iconSize, int padding, qreal radius, const QColor& colour, qreal fillAlpha,
                   QWidget* parent)
    : ThemedWidget(parent), _icon(icon), _iconSize(iconSize), _padding(padding), _radius(radius), _colour(colour),
      _fillAlpha(fillAlpha)
{
    // The glyph plus padding on both sides: a size of 14 with padding 5 gives a chip of 24 by 24.
    setFixedSize(iconSize + 2 * padding, iconSize + 2 * padding);
}

QColor IconChip::glyphColour() const { return velkTone(this, _colour); }

QColor IconChip::fillColour() const { return withAlpha(_colour, _fillAlpha); }

void IconChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), _radius, _radius);
    painter.fillPath(path, fillColour());
    paintIcon(painter, QRectF(_padding, _padding, _iconSize, _iconSize), _icon, glyphColour(), _iconSize);
}

// ---- OrvaneMetricTile --------------------------------------------------------

OrvaneMetricTile::OrvaneMetricTile(const QString& label, const QString& value, const QString& caption,
                                   char32_t icon, const QColor& colour, QWidget* trailing, QWidget* parent)
    : ThemedWidget(parent), _colour(colour)
{
    auto* layout = column(this);
    // Replaces the zero margins that column() has just set.
    layout->setContentsMargins(18, 18, 18, 18);
    auto* head = new QHBoxLayout;
    head->setSpacing(7);
    head->addWidget(new IconChip(icon, 14, 5, 8, colour, 0.10, this));
    _label = plainLabel(label.toUpper(), this);
    _label->setWordWrap(true);
    head->addWidget(_label, 1);
    layout->addLayout(head);
    layout->addSpacing(13);
    auto* valueRow = new QHBoxLayout;
    valueRow->setSpacing(0);
    _value = new FittedText(value, this);
    valueRow->addWidget(_value, 1);
    if (trailing) {
        valueRow->addSpacing(8);
        valueRow->addWidget(trailing);
    }
    layout->addLayout(valueRow);
    layout->addSpacing(7);
    _caption = wrappingLabel(this, caption);
    layout->addWidget(_caption);
    applyTheme();
}

QColor OrvaneMetricTile::fillColor() const
{
    // The light fill lets 28 percent of what lies behind show through; the dark one is opaque.
    return themeOf(this).dark ? QColor::fromRgba(0xFF131519) : withAlpha(Qt::white, 0.72);
}

QColor OrvaneMetricTile::borderColor() const
{
    return QColor::fromRgba(themeOf(this).dark ? 0xFF2A2E39 : 0xFFE0E3EB);
}

void OrvaneMetricTile::applyTheme()
{
    const VelkTheme& theme = themeOf(this);
    _label->setFont(velkFont(theme, 10, 500, 0.8));
    setTextColour(_label, theme.muted());
    _value->setFont(velkFont(theme, 26, 500));
    // Only the exact accent green and red carry over to the figure. With another colour the figure
    // stays in ink, and the colour shows in the icon chip alone.
    const bool toned = _colour == accent::green || _colour == accent::red;
    _value->setColour(toned ? velkTone(theme, _colour) : theme.ink());
    _caption->setFont(velkFont(theme, 10, theme.text.bodySmall.weight));
    setTextColour(_caption, theme.text.bodySmall.color);
    // Fill and border depend on the theme but are read only in paintEvent, so the tile needs a
    // repaint besides the new label colours.
    update();
}

void OrvaneMetricTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(path, fillColor());
    painter.setPen(QPen(borderColor(), 1));
    painter.drawPath(path);
}

// ---- OrvaneFeatureHeader -----------------------------------------------------

OrvaneFeatureHeader::OrvaneFeatureHeader(const QString& title, const QString& caption, char32_t icon,
                                         QWidget* parent)
    : ThemedWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 8, 0, 8);
    row->setSpacing(10);
    _icon = new IconGlyph(icon, 19, {}, this);
    row->addWidget(_icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    _title = wrappingLabel(this, title);
    texts->addWidget(_title);
    texts->addSpacing(4);
    _caption = wrappingLabel(this, caption);
    texts->addWidget(_caption);
    row->addLayout(texts, 1);
    row->setAlignment(texts, Qt::AlignTop);
    applyTheme();
}

void OrvaneFeatureHeader::applyTheme()
{
    const VelkTheme& theme = themeOf(this);
    // The glyph has a fixed accent here; unlike the metric tile, this header takes no colour from
    // its caller.
    _icon->setColour(velkTone(theme, accent::blue));
    _title->setFont(velkFont(theme, 15, 600));
    setTextColour(_title, theme.ink());
    const TextStyle& body = theme.text.bodySmall;
    _caption->setFont(velkFont(theme, int(body.size), body.weight));
    setTextColour(_caption, body.color);
}

// ---- Aurora ------------------------------------------------------------------

Aurora::Aurora(QWidget* child, QWidget* parent) : ThemedWidget(parent), _child(child)
{
    auto* layout = column(this);
    if (child)
        layout->addWidget(child);
}

// The painter is a temporary that ends with the statement, so painting is finished before the
// function returns.
void Aurora::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), themeOf(this).scaffoldBackground); }

// ---- BrokerMark --------------------------------------------------------------

BrokerMark::BrokerMark(const QString& broker, QWidget* parent) : ThemedWidget(parent), _logo(logoFor(broker))
{
    setFixedSize(side, side);
    // Only a recognized broker gets an accessible name; the generic mark has none.
    if (!_logo.isEmpty())
        setAccessibleName(QStringLiteral("Exness"));
}

// Looks for the known name anywhere in the text and in any letter case, so words around it do not
// matter. An empty result means there is no logo, and paintEvent draws the generic mark.
QString BrokerMark::logoFor(const QString& broker)
{
    if (broker.toLower().contains(QLatin1String("exness"))) {
        // Has to run before the returned path is opened, as a ":/" path resolves only once its
        // resources are registered.
        initComponentResources();
        return QStringLiteral(":/assets/brokers/exness.svg");
    }
    return {};
}

void BrokerMark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, side, side), cornerRadius, cornerRadius);
    // Set before anything is drawn, so the background and the logo are both cut to the rounded
    // corners.
    painter.setClipPath(clip);
    if (!_logo.isEmpty()) {
        painter.fillRect(rect(), Qt::white);
        QSvgRenderer renderer(_logo);
        // A logo that does not load leaves the plain white square. The return below applies either
        // way, so the generic glyph does not take its place.
        if (renderer.isValid()) {
            const QRectF area(logoPadding, logoPadding, side - 2 * logoPadding, side - 2 * logoPadding);
            QSizeF size = renderer.defaultSize();
            // Fits the drawing into the padded area without distortion. A logo of 100 by 50 in an
            // area of 20 by 20 becomes 20 by 10, and moveCenter then puts it in the middle.
            size.scale(area.size(), Qt::KeepAspectRatio);
            QRectF target(QPointF(), size);
            target.moveCenter(area.center());
            renderer.render(&painter, target);
        }
        return;
    }
    const QColor blue = accent::blue;
    painter.fillRect(rect(), withAlpha(blue, 0.08));
    // The offset of 8 and the glyph size of 16 are not derived from side, so a change of side
    // needs them changed as well.
    paintIcon(painter, QRectF(8, 8, 16, 16), brokerIcon, velkTone(this, blue), 16);
}

} // namespace velk::ui

#include "moc_cards.cpp"
