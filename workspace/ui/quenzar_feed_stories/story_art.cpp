/*
 * Turns a story's style, mood and text into painted pictures, and draws the small widgets around
 * them. Painters compute colours and a repeatable chart from their inputs; StoryCanvas runs such a
 * painter once into a pixmap and then only copies that pixmap to the screen, so a change of inputs
 * has to drop it. Texts take another path: measuring and painting share the same font, line step
 * and line splitting, so the height a parent asks for fits what is drawn. FeedStoryPicture joins
 * both paths and settles at construction whether it shows media or words on a ground.
 */
#include "workspace/ui/quenzar_feed_stories/story_art.h"

#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/feed/cards/quenzar_feed_widgets.h"
#include "workspace/ui/quenzar_feed_media/feed_media_views.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QFontMetricsF>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace velk::ui {

namespace feed_stories {

QColor _ink(const QWidget* context)
{
    return themeOf(context).scheme.onSurface;
}

QColor _muted(const QWidget* context)
{
    const ColorScheme& scheme = themeOf(context).scheme;
    return scheme.onSurfaceVariant.isValid() ? scheme.onSurfaceVariant : scheme.onSurface;
}

QColor _line(const QWidget* context)
{
    return QColor::fromRgba(themeOf(context).dark ? 0xFF2A2E39 : 0xFFE0E3EB);
}

} // namespace feed_stories

QFont storyFont(const VelkTheme& theme, qreal pixels, int weight, qreal letterSpacing)
{
    QFont font(theme.fontFamily);
    // Qt's pixel size is an integer, so the size is set in points to keep halves: 11.5 pixels
    // become 8.625 points.
    font.setPointSizeF(pixels * 0.75);
    font.setWeight(QFont::Weight(weight));
    // Absolute spacing is added in pixels between letters, so -0.3 tightens the text; zero leaves
    // the font's own spacing alone.
    if (letterSpacing != 0) {
        font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    }
    return font;
}

namespace {

// The size in logical pixels a story font was made for.
qreal fontPixels(const QFont& font)
{
    // A font sized in points reports a pixel size of -1, so fonts from storyFont take the second
    // branch: 22.5 points give back 30.
    return font.pixelSize() > 0 ? qreal(font.pixelSize()) : font.pointSizeF() / 0.75;
}

} // namespace

std::pair<QColor, QColor> storyGroundColours(const QString& style)
{
    static const QHash<QString, std::pair<QRgb, QRgb>> pairs = {
        {QStringLiteral("night"), {0xFF0F1B3D, 0xFF1C2F72}}, {QStringLiteral("dawn"), {0xFF1D4FC4, 0xFF2F6DF2}},
        {QStringLiteral("ember"), {0xFF5F1522, 0xFFB53A4F}}, {QStringLiteral("mint"), {0xFF053F3A, 0xFF0A857A}},
        {QStringLiteral("gold"), {0xFF5A3D08, 0xFFB27A1C}},  {QStringLiteral("ink"), {0xFF0B0D12, 0xFF1D222D}},
    };
    // The inner lookup is the default for a key the table lacks. Without it an unknown style would
    // give a zero-filled pair, which is fully transparent.
    const auto pair = pairs.value(style, pairs.value(QStringLiteral("night")));
    return {QColor::fromRgba(pair.first), QColor::fromRgba(pair.second)};
}

qreal storyTextSize(const QString& text, bool small)
{
    if (small) {
        return 11.5;
    }
    const qsizetype units = text.size();
    // The steps fall between 59 and 60 and between 139 and 140. Line breaks count too, and a
    // character outside the basic plane counts as two.
    return units <= 59 ? 30 : units <= 139 ? 24 : 19;
}

// --- The ground ------------------------------------------------------------------

_GroundPainter::_GroundPainter(QColor top, QColor bottom, QString mood)
    : _top(std::move(top)), _bottom(std::move(bottom)), _mood(std::move(mood))
{
}

// Returns a y coordinate, so smaller means higher on the canvas. A slope set by the mood is added
// to two fixed sine waves, which makes the chart look irregular yet come out the same on each
// paint. On a height of 100 a bull chart starts near 92 and ends near 58, a bear chart goes from
// about 64 to 87, and another mood has no slope.
qreal _GroundPainter::close(int i, qreal height, const QString& mood)
{
    const qreal dir = mood == u"bull" ? -1 : mood == u"bear" ? 1 : 0;
    const qreal base = 0.56 * height;
    const qreal amplitude = 0.32 * height;
    // With slope and waves at their extremes the bracket stays between -0.31 and 1.31, which holds
    // the closes between about 0.46 and 0.98 of the height.
    return base
        + amplitude
        * (dir * (i / 17.0 - 0.5) * 0.9 + 0.5 + 0.16 * std::sin(1.31 * i) + 0.2 * std::sin(0.47 * i + 1.2));
}

void _GroundPainter::paint(QPainter& painter, const QSizeF& size) const
{
    const qreal w = size.width();
    const qreal h = size.height();
    // Pen, brush and render hint change many times below; the save and restore pair gives the
    // painter back as it came.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 0, h);
    fill.setColorAt(0, _top);
    fill.setColorAt(1, _bottom);
    painter.fillRect(QRectF(QPointF(0, 0), size), fill);

    painter.setPen(QPen(withAlpha(Qt::white, 0.05), 1));
    for (int k = 1; k <= 5; ++k) {
        painter.drawLine(QPointF(0, k * h / 6), QPointF(w, k * h / 6));
    }

    const qreal amplitude = 0.32 * h;
    const qreal slot = w / 18;
    const QColor candle = withAlpha(Qt::white, 0.16);
    QPainterPath line;
    for (int i = 0; i < 18; ++i) {
        // Each candle opens where the one before closed, so the bodies join up. The first has no
        // predecessor and opens slightly below its own close, 1.92 lower on a height of 100.
        const qreal open = i == 0 ? close(0, h, _mood) + 0.06 * amplitude : close(i - 1, h, _mood);
        const qreal shut = close(i, h, _mood);
        const qreal x = (i + 0.5) * slot;
        const qreal top = std::min(open, shut);
        const qreal bottom = std::max(open, shut);
        // The wick is 0.08 of a slot but at least 1 wide; the minimum applies up to a canvas width
        // of 225.
        painter.setPen(QPen(candle, std::max(0.08 * slot, 1.0)));
        // Wick lengths cycle with the index, in threes above and in fours below, so they vary
        // without any random source.
        painter.drawLine(QPointF(x, top - (0.05 + 0.025 * (i % 3)) * amplitude),
                         QPointF(x, bottom + (0.04 + 0.02 * (i % 4)) * amplitude));
        painter.setPen(Qt::NoPen);
        painter.setBrush(candle);
        // A body is at least 2 high, so a candle whose open and close nearly meet still shows.
        painter.drawRoundedRect(QRectF(QPointF(x - 0.28 * slot, top), QPointF(x + 0.28 * slot, std::max(bottom, top + 2))),
                                1.5, 1.5);
        if (i == 0) {
            line.moveTo(x, shut);
        } else {
            line.lineTo(x, shut);
        }
    }
    QPen stroke(withAlpha(Qt::white, 0.5), std::max(0.006 * w, 1.5));
    stroke.setJoinStyle(Qt::RoundJoin);
    painter.setPen(stroke);
    // The brush still holds the candle colour here, and drawPath would fill the area enclosed by
    // the open line with it.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(line);

    // 17.5 slots is the centre of the last candle, so the dot lands exactly on the end of the
    // line.
    const QPointF last(17.5 * slot, close(17, h, _mood));
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    const qreal dot = std::max(0.014 * w, 3.0);
    painter.drawEllipse(last, dot, dot);
    painter.setBrush(withAlpha(Qt::white, 0.18));
    const qreal halo = std::max(0.034 * w, 7.0);
    painter.drawEllipse(last, halo, halo);
    painter.restore();
}

// Compares all the painter's inputs except the size, which StoryCanvas checks itself. An input
// added to the painter must be compared here too, or setLook would keep a stale picture.
bool _GroundPainter::shouldRepaint(const _GroundPainter& old) const
{
    return _top != old._top || _bottom != old._bottom || _mood != old._mood;
}

// --- The drift line -------------------------------------------------------------------

_DriftPainter::_DriftPainter(QColor colour, bool rising) : _colour(std::move(colour)), _rising(rising) {}

// Gives nine evenly spaced points with a small wave on a straight slope. On a height of 100 a
// rising line runs from y 54 to about 37, a falling one from 34 to about 57.
QList<QPointF> _DriftPainter::points(const QSizeF& size, bool rising)
{
    QList<QPointF> points;
    for (int i = 0; i <= 8; ++i) {
        const qreal f = rising ? 1 - i / 8.0 : i / 8.0;
        points << QPointF(i / 8.0 * size.width(), (f * 0.2 + 0.34 + 0.035 * std::sin(1.7 * i)) * size.height());
    }
    return points;
}

void _DriftPainter::paint(QPainter& painter, const QSizeF& size) const
{
    const QList<QPointF> line = points(size, _rising);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(withAlpha(_colour, 0.45), 1.6);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.drawPolyline(line.constData(), int(line.size()));
    QPolygonF area(line);
    // The two bottom corners close the shape along the lower edge, so the tint fills what lies
    // under the line.
    area << QPointF(size.width(), size.height()) << QPointF(0, size.height());
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(_colour, 0.05));
    painter.drawPolygon(area);
    painter.restore();
}

bool _DriftPainter::shouldRepaint(const _DriftPainter& old) const
{
    return _colour != old._colour || _rising != old._rising;
}

// --- Canvases -----------------------------------------------------------------

void StoryCanvas::paintEvent(QPaintEvent*)
{
    const qreal ratio = devicePixelRatioF();
    // The kept picture is measured in device pixels, so a changed screen scale redraws it just as
    // a resize does: 100 by 50 at a ratio of 1.5 needs 150 by 75.
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (pixels.isEmpty()) {
        return;
    }
    if (_kept.size() != pixels) {
        _kept = QPixmap(pixels);
        // The ratio has to be set before the painter opens, so that paintCanvas can work in
        // logical coordinates.
        _kept.setDevicePixelRatio(ratio);
        // A new pixmap has undefined content, and StoryDrift leaves the part above its line
        // unpainted.
        _kept.fill(Qt::transparent);
        QPainter canvas(&_kept);
        paintCanvas(canvas, QSizeF(size()));
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, _kept);
}

void StoryCanvas::repaintCanvas()
{
    // A null pixmap has size 0 by 0 and can't match the size paintEvent needs, so the next paint
    // event draws afresh. An update alone would show the old picture again.
    _kept = QPixmap();
    update();
}

FeedStoryGround::FeedStoryGround(const QString& style, const QString& mood, QWidget* parent)
    : StoryCanvas(parent),
      _painter(storyGroundColours(style).first, storyGroundColours(style).second, mood)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void FeedStoryGround::setLook(const QString& style, const QString& mood)
{
    const auto [top, bottom] = storyGroundColours(style);
    _GroundPainter next(top, bottom, mood);
    // The comparison is on resolved colours, so going from one unknown style to another keeps the
    // picture, as both take the same pair.
    if (next.shouldRepaint(_painter)) {
        _painter = next;
        repaintCanvas();
    }
}

void FeedStoryGround::paintCanvas(QPainter& painter, const QSizeF& size) const
{
    ++_paints;
    _painter.paint(painter, size);
}

// Colour and direction are fixed for the widget's life, so only a new size makes it paint again.
StoryDrift::StoryDrift(const QColor& colour, bool rising, QWidget* parent)
    : StoryCanvas(parent), _painter(colour, rising)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void StoryDrift::paintCanvas(QPainter& painter, const QSizeF& size) const
{
    _painter.paint(painter, size);
}

// --- Texts ---------------------------------------------------------------------

StoryText::StoryText(const QString& text, Look look, QWidget* parent) : QWidget(parent), _text(text), _look(std::move(look))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The height depends on how the text wraps, so layouts have to ask heightForWidth for it.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    if (_look.shadowBlur > 0) {
        auto* shadow = new QGraphicsDropShadowEffect(this);
        shadow->setBlurRadius(_look.shadowBlur);
        // Without an offset the blur spreads evenly to all sides, a halo instead of a cast shadow.
        shadow->setOffset(0, 0);
        shadow->setColor(Qt::black);
        setGraphicsEffect(shadow);
    }
}

void StoryText::setText(const QString& text)
{
    if (text != _text) {
        _text = text;
        // The size hints depend on the text, so the layout must measure again; setColour needs
        // only a repaint.
        updateGeometry();
        update();
    }
}

void StoryText::setColour(const QColor& colour)
{
    _look.colour = colour;
    update();
}

// Scales the font in proportion to the overflow: 22.5 points measuring 200 in a width of 150
// become 16.875. A shrinking look needs a font sized in points, as storyFont makes it, because the
// scaling reads the point size.
QFont StoryText::_fontAt(int width) const
{
    QFont font = _look.font;
    if (!_look.shrink || width <= 0) {
        return font;
    }
    const qreal wide = QFontMetricsF(font).horizontalAdvance(_text);
    if (wide > width) {
        font.setPointSizeF(std::max(1.0, font.pointSizeF() * width / wide));
    }
    return font;
}

qreal StoryText::_lineStep(const QFont& font) const
{
    return _look.lineHeight > 0 ? _look.lineHeight * fontPixels(font) : QFontMetricsF(font).height();
}

QStringList StoryText::linesAt(int width) const
{
    if (_text.isEmpty()) {
        return {};
    }
    const QFont font = _fontAt(width);
    if (_look.shrink) {
        return {_text};
    }
    return clampedLines(_text, font, width, _look.lines);
}

int StoryText::heightForWidth(int width) const
{
    // An empty text has no lines but still takes the height of one, so a layout doesn't jump when
    // words arrive.
    const qsizetype lines = std::max<qsizetype>(1, linesAt(width).size());
    return int(std::ceil(lines * _lineStep(_fontAt(width))));
}

QSize StoryText::sizeHint() const
{
    const QFontMetricsF metrics(_look.font);
    qreal widest = 0;
    for (const QString& part : _text.split(u'\n')) {
        widest = std::max(widest, metrics.horizontalAdvance(part));
    }
    // The extra pixel keeps rounding from wrapping the widest paragraph at its own hinted width.
    const int width = int(std::ceil(widest)) + 1;
    return {width, heightForWidth(width)};
}

QSize StoryText::minimumSizeHint() const
{
    // A minimum width of zero lets a layout squeeze the text below its natural width; wrapping,
    // the ellipsis or shrinking then deals with it.
    return {0, int(std::ceil(_lineStep(_look.font)))};
}

void StoryText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QFont font = _fontAt(width());
    painter.setFont(font);
    painter.setPen(_look.colour);
    const qreal step = _lineStep(font);
    const QFontMetricsF metrics(font);
    // Each line sits in the middle of its step.
    const qreal lead = (step - metrics.height()) / 2;
    qreal y = 0;
    for (const QString& line : linesAt(width())) {
        const QRectF box(0, y + lead, width(), metrics.height());
        painter.drawText(box, int(_look.align | Qt::AlignVCenter) | Qt::TextSingleLine, line);
        // The position adds up in fractions, so steps of 37.5 don't gather rounding errors over
        // many lines.
        y += step;
    }
}

// --- Mood badge --------------------------------------------------------------

namespace {

struct MoodSizes {
    qreal radius, padX, padY, icon;
};

MoodSizes moodSizes(bool large)
{
    return large ? MoodSizes{10, 10, 5, 15} : MoodSizes{7, 6, 3, 11};
}

QString moodWord(const QString& mood)
{
    // Any mood other than "bull" reads as bearish, here as in colour() and in the icon, so a
    // caller should make a badge only when a mood is set.
    return mood == u"bull" ? QStringLiteral("Bullish") : QStringLiteral("Bearish");
}

} // namespace

FeedStoryMood::FeedStoryMood(const QString& mood, bool large, QWidget* parent) : QWidget(parent), _mood(mood), _large(large)
{
    setObjectName(QStringLiteral("feed-story-mood"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Mood and form never change after construction, so the size is taken once.
    setFixedSize(sizeHint());
}

QColor FeedStoryMood::colour() const
{
    return QColor::fromRgba(_mood == u"bull" ? 0xFF2FD3B5 : 0xFFFF7B8E);
}

// The small badge is 2 * 6 + 11 = 23 wide and 11 + 2 * 3 = 17 high. The large one adds a gap of 6
// and the word, measured with the same font paintEvent uses; the two must change together.
QSize FeedStoryMood::sizeHint() const
{
    const MoodSizes sizes = moodSizes(_large);
    qreal width = 2 * sizes.padX + sizes.icon;
    qreal height = sizes.icon;
    if (_large) {
        const QFontMetricsF metrics(storyFont(themeOf(this), 12.5, 700));
        width += 6 + metrics.horizontalAdvance(moodWord(_mood));
        height = std::max(height, metrics.height());
    }
    return {int(std::ceil(width)), int(std::ceil(height + 2 * sizes.padY))};
}

void FeedStoryMood::paintEvent(QPaintEvent*)
{
    const MoodSizes sizes = moodSizes(_large);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tone = colour();
    painter.setPen(QPen(withAlpha(tone, 0.6), 1));
    painter.setBrush(withAlpha(Qt::black, 0.45));
    // The inset of half a pixel keeps the whole outline inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), sizes.radius, sizes.radius);
    const QRectF icon(sizes.padX, (height() - sizes.icon) / 2, sizes.icon, sizes.icon);
    paintIcon(painter, icon, _mood == u"bull" ? story_icons::bull : story_icons::bear, tone, sizes.icon);
    if (_large) {
        painter.setFont(storyFont(themeOf(this), 12.5, 700));
        painter.setPen(tone);
        painter.drawText(QRectF(icon.right() + 6, 0, width() - icon.right() - 6, height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, moodWord(_mood));
    }
}

// --- Picture -----------------------------------------------------------------

FeedStoryPicture::FeedStoryPicture(workspace::VelkStore& store, workspace::FeedStoryRef story, bool small, QWidget* parent)
    : QWidget(parent), _story(std::move(story)), _small(small)
{
    setObjectName(QStringLiteral("feed-story-picture"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Either _media is set, or _ground and _words both are; resizeEvent relies on this.
    if (_story->media) {
        _media = new FeedMediaImage(store, *_story->media, small, FeedFit::cover, this);
        _media->setAttribute(Qt::WA_TransparentForMouseEvents);
        return;
    }
    // The ground is created before the words, because later siblings are stacked on top.
    _ground = new FeedStoryGround(_story->style, _story->mood, this);
    const VelkTheme& theme = themeOf(this);
    StoryText::Look look;
    look.font = storyFont(theme, storyTextSize(_story->text, small), 800, small ? 0 : -0.3);
    look.colour = Qt::white;
    look.lines = small ? 8 : 18;
    look.lineHeight = 1.25;
    look.align = Qt::AlignHCenter;
    _words = new StoryText(_story->text, look, this);
}

void FeedStoryPicture::resizeEvent(QResizeEvent*)
{
    if (_media) {
        _media->setGeometry(rect());
        return;
    }
    _ground->setGeometry(rect());
    const int side = _small ? 9 : 28;
    const int width = std::max(0, this->width() - 2 * side);
    // Capped at the widget's height, so the space shared out below is never negative.
    const int height = std::min(this->height(), _words->heightForWidth(width));
    // Centred across, a little above the middle (alignment y of -0.2 or -0.25).
    const qreal along = _small ? 0.4 : 0.375;
    // An alignment a from -1 to 1 leaves (1 + a) / 2 of the free space above, so -0.25 becomes
    // 0.375. Words 200 high in a height of 800 start at 225.
    _words->setGeometry(side, int(std::round((this->height() - height) * along)), width, height);
}

// --- Ringed face ---------------------------------------------------------------

_RingFace::_RingFace(workspace::VelkStore* store, const QString& name, const QString& photo, const QString& avatarWord,
                     bool owner, bool lit, QWidget* parent)
    : QWidget(parent), _lit(lit)
{
    setObjectName(QStringLiteral("feed-story-ring"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(side, side);
    auto* face = new FeedFace(store, name, owner, 28, photo, avatarWord, std::nullopt, this);
    // 4 + 28 + 4 fills the side of 36. The ring takes the outer 2 pixels, which leaves a gap of 2
    // around the face.
    face->move(4, 4);
    face->setAttribute(Qt::WA_TransparentForMouseEvents);
}

QColor _RingFace::ring() const
{
    return _lit ? QColor::fromRgba(0xFF4D8DFF) : withAlpha(Qt::white, 0.38);
}

void _RingFace::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ring(), 2));
    painter.setBrush(withAlpha(Qt::black, 0.35));
    painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
}

// --- Step button -----------------------------------------------------------------

_StoryStep::_StoryStep(char32_t icon, const QString& tooltip, std::function<void()> onPress, QWidget* parent)
    : QToolButton(parent), _icon(icon)
{
    setFixedSize(44, 44);
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    setCursor(Qt::PointingHandCursor);
    // Pressing the button leaves the keyboard focus where it was, so keys still reach the widget
    // that had it.
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QToolButton::clicked, this, [this] {
        if (_onPress) {
            // The action may remove this button.
            const std::function<void()> press = _onPress;
            // The local copy keeps the callable alive even if the call deletes the button or
            // replaces its action, and nothing after it touches the button.
            press();
        }
    });
    setAction(std::move(onPress));
}

void _StoryStep::setAction(std::function<void()> onPress)
{
    _onPress = std::move(onPress);
    // The member is tested because the parameter has already been moved from.
    setEnabled(bool(_onPress));
    update();
}

void _StoryStep::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(Qt::white, underMouse() && isEnabled() ? 0.2 : 0.12));
    painter.drawEllipse(QRectF(rect()));
    paintIcon(painter, QRectF(rect()), _icon, isEnabled() ? QColor(Qt::white) : withAlpha(Qt::white, 0.24), 22);
}

} // namespace velk::ui

#include "moc_story_art.cpp"
