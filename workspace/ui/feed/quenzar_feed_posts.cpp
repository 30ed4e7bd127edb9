/*
 * Builds the card of one feed post, from its cover and author line down to the action row,
 * together with the small buttons it uses. The card keeps its inputs and makes its whole widget
 * tree from the post's JSON; nothing in the tree is updated in place. New inputs, a switch between
 * light and dark, or folding the text all lead to the same rebuild, which swaps the old tree for a
 * new one. Taps leave through the callbacks in the inputs, so a like or a repost shows only once a
 * new post is handed in. Picture mode uses the same path but leaves the controls out.
 */
#include "workspace/ui/feed/quenzar_feed_posts.h"

#include "workspace/core/feed/feed_idea_record.h"
#include "workspace/core/feed/feed_pnl_record.h"
#include "workspace/core/feed/feed_post_record.h"
#include "workspace/core/feed/feed_text.h"
#include "workspace/core/feed/feed_trade_record.h"
#include "workspace/core/feed_decorations/feed_wear.h"
#include "workspace/core/feed_media/feed_media_book.h"
#include "workspace/core/models/models.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/layouts/wrap_layout.h"
#include "workspace/ui/feed/cards/quenzar_feed_ideas.h"
#include "workspace/ui/feed/cards/quenzar_feed_pnl.h"
#include "workspace/ui/feed/cards/quenzar_feed_quote.h"
#include "workspace/ui/feed/cards/quenzar_feed_trade.h"
#include "workspace/ui/feed/cards/quenzar_feed_widgets.h"
#include "workspace/ui/feed/quenzar_feed_share.h"
#include "workspace/ui/feed/timeline/quenzar_feed_home.h"
#include "workspace/ui/quenzar_feed_decor/feed_decor.h"
#include "workspace/ui/quenzar_feed_media/feed_media_viewer.h"
#include "workspace/ui/quenzar_feed_media/feed_media_views.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QBoxLayout>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <exception>

namespace velk::ui {

namespace {

constexpr char32_t cardMarketIcon = 0xE4A8;  // chart-candlestick
constexpr char32_t cardPinIcon = 0xE259;     // pin
constexpr char32_t cardRemoveIcon = 0xE18E;  // trash-2
constexpr char32_t cardReportIcon = 0xE0D1;  // flag
constexpr char32_t cardHeartIcon = 0xE0F2;   // heart
constexpr char32_t cardRepliesIcon = 0xE116; // message-circle
constexpr char32_t cardRepostIcon = 0xE411;  // repeat-2
constexpr char32_t cardAnnounceIcon = 0xE235; // megaphone

constexpr int cardLongUnits = 420;
constexpr int cardLongFeeds = 6;
constexpr qreal cardClipRadius = 7;

// Base tones: the action chip passes them through velkTone, which fits them to the theme.
const QColor cardRepostTone = QColor::fromRgba(0xFF087D74);
const QColor cardLikeTone = QColor::fromRgba(0xFFC3465B);

// The face of the cover layout inside its ring of the surface colour, which
// lies over the cover's lower edge.
class CardRing final : public QWidget {
public:
    static constexpr int ring = 3;
    CardRing(QWidget* face, int size, QWidget* parent = nullptr) : QWidget(parent)
    {
        // A face of 50 gives a ring widget of 50 + 2 * 3 = 56 pixels a side.
        setFixedSize(size + 2 * ring, size + 2 * ring);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(ring, ring, ring, ring);
        layout->addWidget(face);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(themeOf(this).scheme.surface);
        painter.drawEllipse(QRectF(rect()));
    }
};

// What a card's surface draws over its fill: the topic stripe along the left
// edge or the founder's bar across the top, inside the card's rounded
// outline, and the cover it keeps across its top. The parts of the card are
// the surface's own children: a box of their own between would be one more
// widget per card, and one more ancestor whose style sheet every part reads
// when it is polished.
class CardEdge {
public:
    enum class Edge { none, stripe, bar };
    CardEdge(Edge edge, QColor topic, qreal radius) : _edge(edge), _topic(std::move(topic)), _radius(radius) {}

    // Lowering the cover puts it beneath the other children of the surface. It is placed at once
    // because the surface may already have its size and send no further resize event.
    void setCover(QWidget* surface, QWidget* cover)
    {
        _cover = cover;
        cover->setParent(surface);
        cover->lower();
        place(surface);
    }
    // The cover is in no layout, so it follows the card's width only through this call from the
    // surfaces' resize events.
    void place(const QWidget* surface) const
    {
        if (_cover)
            _cover->setGeometry(0, 0, surface->width(), FeedCover::coverHeight);
    }
    void paint(QWidget* surface) const
    {
        if (_edge == Edge::none)
            return;
        QPainter painter(surface);
        painter.setRenderHint(QPainter::Antialiasing);
        // The clip rounds the ends of the stripe or bar to the card's corners; a radius of 0
        // leaves a plain rectangle.
        QPainterPath outline;
        outline.addRoundedRect(QRectF(surface->rect()), _radius, _radius);
        painter.setClipPath(outline);
        painter.setPen(Qt::NoPen);
        if (_edge == Edge::stripe) {
            // The stripe is 3 pixels wide and fades downwards from the full topic colour to an
            // alpha of 0.12.
            QLinearGradient fade(0, 0, 0, surface->height());
            fade.setColorAt(0, _topic);
            fade.setColorAt(1, withAlpha(_topic, 0.12));
            painter.fillRect(QRectF(0, 0, 3, surface->height()), fade);
        } else {
            QLinearGradient band(0, 0, surface->width(), 0);
            band.setColorAt(0, QColor::fromRgba(0xFF2F6FED));
            band.setColorAt(0.5, QColor::fromRgba(0xFF7B3FE4));
            band.setColorAt(1, QColor::fromRgba(0xFF2F6FED));
            painter.fillRect(QRectF(0, 0, surface->width(), 3), band);
        }
    }

private:
    Edge _edge;
    QColor _topic;
    qreal _radius;
    QPointer<QWidget> _cover;
};

// The rounded card surface with its edge.
class CardGlass final : public GlassCard {
public:
    // The edge is taken by value. A cover has to be set through edge() afterwards, as changing the
    // caller's copy would not reach this card.
    CardGlass(CardEdge edge, const GlassCardOptions& options) : GlassCard(nullptr, options), _edge(std::move(edge)) {}
    CardEdge& edge() { return _edge; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        _edge.place(this);
        GlassCard::resizeEvent(event);
    }
    void paintEvent(QPaintEvent* event) override
    {
        // The card's own fill goes first, or it would paint over the edge.
        GlassCard::paintEvent(event);
        _edge.paint(this);
    }

private:
    CardEdge _edge;
};

// The flat surface with its edge: square corners in the surface colour.
class CardFlat final : public QWidget {
public:
    CardFlat(CardEdge edge, const QColor& fill) : _edge(std::move(edge))
    {
        // Qt fills the background from the palette before paintEvent runs, which is why paintEvent
        // below draws nothing but the edge.
        setAutoFillBackground(true);
        QPalette shade = palette();
        shade.setColor(QPalette::Window, fill);
        setPalette(shade);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
    }
    CardEdge& edge() { return _edge; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        _edge.place(this);
        QWidget::resizeEvent(event);
    }
    void paintEvent(QPaintEvent*) override { _edge.paint(this); }

private:
    CardEdge _edge;
};

// A one-line text link ("Show more").
class CardLink final : public QAbstractButton {
public:
    CardLink(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
        : QAbstractButton(parent), _colour(colour)
    {
        setText(text);
        setFont(font);
        // Hover tracking makes Qt repaint when the pointer enters or leaves, which the underline
        // in paintEvent depends on.
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        return {_advance.pixelsOf(font(), text()) + 2, QFontMetrics(font()).height()};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QFont shown = font();
        // Keyboard focus underlines the link as well, since no other focus mark is drawn.
        shown.setUnderline(underMouse() || hasFocus());
        painter.setFont(shown);
        painter.setPen(_colour);
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    QColor _colour;
    TextAdvance _advance;
};

// The "You" tag of the member's own post.
QWidget* cardYouTag(const VelkTheme& theme)
{
    const QColor tone = velkTone(theme, accent::blue);
    auto* tag = new FeedChip(0, QStringLiteral("You"), tone, withAlpha(tone, 0.10), Qt::transparent,
                             velkFont(theme, 11, 700));
    tag->setObjectName(QStringLiteral("feed-you"));
    return tag;
}

// The line is made without a parent. The caller sets one, or the layout it is added to does so
// once that layout belongs to a widget.
ElidedText* cardLine(const QString& text, const QFont& font, const QColor& colour)
{
    auto* line = new ElidedText(text);
    line->setFont(font);
    line->setColour(colour);
    return line;
}

// The filled heart of a liked post, in a square box.
void paintCardHeart(QPainter& painter, const QRectF& box, const QColor& colour)
{
    const qreal w = box.width();
    const qreal h = box.height();
    const qreal x = box.left();
    const qreal y = box.top();
    // One closed outline from the bottom tip up the left side to the notch at (0.5, 0.26) and down
    // the right side. The right half mirrors the left, x becoming 1 - x: the control point at 0.1
    // answers to 0.9, and -0.02 to 1.02. A change to one half needs the same change in the other.
    QPainterPath heart;
    heart.moveTo(x + w * 0.5, y + h * 0.9);
    heart.cubicTo(x + w * 0.1, y + h * 0.62, x - w * 0.02, y + h * 0.36, x + w * 0.12, y + h * 0.2);
    heart.cubicTo(x + w * 0.26, y + h * 0.04, x + w * 0.44, y + h * 0.1, x + w * 0.5, y + h * 0.26);
    heart.cubicTo(x + w * 0.56, y + h * 0.1, x + w * 0.74, y + h * 0.04, x + w * 0.88, y + h * 0.2);
    heart.cubicTo(x + w * 1.02, y + h * 0.36, x + w * 0.9, y + h * 0.62, x + w * 0.5, y + h * 0.9);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawPath(heart);
}

void addGap(QVBoxLayout* column, int height)
{
    if (height > 0)
        column->addSpacing(height);
}

} // namespace

// A switch that is off hides its part even when the post carries the data. `badges` governs two
// things, the founder's look and the author's photo. With `trades` off a post's trade is ignored,
// which lets an idea or a result on the same post show instead.
void FeedPostCardInputs::setFeatures(const Json& features)
{
    votes = workspace::feedCan(features, "votes");
    trades = workspace::feedCan(features, "trades");
    badges = workspace::feedCan(features, "badges");
    pnl = workspace::feedCan(features, "pnl");
    decorations = workspace::feedCan(features, "decorations");
}

// Both limits are exclusive: 420 units are still short and 421 are long, and six line feeds (seven
// lines) are short while a seventh makes the text long. Units are UTF-16, so a character outside
// the basic plane, such as most emoji, counts as two.
bool feedLongText(const QString& body)
{
    return body.size() > cardLongUnits || body.count(u'\n') > cardLongFeeds;
}

// --- Cover ------------------------------------------------------------------------

FeedCover::FeedCover(const QString& pinnedKey, qreal cornerRadius, QWidget* parent)
    : QWidget(parent), _radius(cornerRadius)
{
    setObjectName(QStringLiteral("feed-cover"));
    setFixedHeight(coverHeight);
    // The art fills the cover and the marks are laid out inside it, so they lie above both the art
    // and the gradient from paintEvent.
    auto* art = new FeedChartArt(nullptr, nullptr, false, 0.3, 0.42, this);
    art->setCornerRadius(cornerRadius);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(art);
    auto* marks = new QHBoxLayout(art);
    marks->setContentsMargins(14, 10, 12, 0);
    // The gradient behind the marks is the same in both themes, so their colours and font are
    // fixed too instead of following the card's theme.
    const auto mark = [](char32_t icon, const QString& label, bool strong, const QString& key) {
        auto* box = new FeedChip(icon, label, Qt::white, withAlpha(Qt::white, strong ? 0.18 : 0.10),
                                 withAlpha(Qt::white, 0.24), velkFont(velkTheme(true), 12, 700));
        if (!key.isEmpty())
            box->setObjectName(key);
        return box;
    };
    marks->addWidget(mark(cardAnnounceIcon, QStringLiteral("Announcement"), true, {}), 0, Qt::AlignTop);
    marks->addStretch(1);
    marks->addWidget(mark(cardPinIcon, QStringLiteral("Pinned"), false, pinnedKey), 0, Qt::AlignTop);
    markDecorative(art);
}

void FeedCover::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath top;
    // The outline is taller than the widget by one radius, so its lower corners fall outside. With
    // a radius of 7 they begin exactly at the bottom edge: the top is rounded and the bottom stays
    // square where the card goes on.
    top.addRoundedRect(QRectF(0, 0, width(), height() + _radius), _radius, _radius);
    painter.setClipPath(top);
    QLinearGradient sky(0, 0, width(), height());
    sky.setColorAt(0, QColor::fromRgba(0xFF0A1030));
    sky.setColorAt(0.55, QColor::fromRgba(0xFF1B2A7A));
    sky.setColorAt(1, QColor::fromRgba(0xFF6A3AD6));
    painter.fillRect(rect(), sky);
}

// --- Follow pill --------------------------------------------------------------------

FeedFollowPill::FeedFollowPill(std::function<void()> onTap, QWidget* parent) : QAbstractButton(parent)
{
    setText(QStringLiteral("Follow"));
    setAccessibleName(text());
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFont(velkFont(themeOf(this), 12, 700));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Has to be read before the connection below moves onTap away; afterwards the function could
    // test empty and leave the pill disabled.
    setEnabled(bool(onTap));
    connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
        // Qt does not support exceptions passing out of a slot into its event loop, so a failing
        // callback is stopped here.
        try {
            if (onTap)
                onTap();
        } catch (const std::exception&) {
            // The member stays as they were.
        }
    });
}

QSize FeedFollowPill::sizeHint() const
{
    // Ten pixels on either side of the text. A 12 pixel font gives 12 * 1.4 = 16.8, rounded up to
    // 17, plus 4 = 21 high. The font must be sized in pixels, because pixelSize() is -1 for one
    // sized in points.
    return {_advance.pixelsOf(font(), text()) + 20, int(std::ceil(font().pixelSize() * 1.4)) + 4};
}

void FeedFollowPill::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tone = velkTone(this, accent::blue);
    // Half a pixel inwards puts the 1 pixel pen on pixel centres and keeps the outline from being
    // cut at the widget's border.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(withAlpha(tone, 0.45), 1));
    painter.setBrush(underMouse() ? withAlpha(tone, 0.08) : QColor(Qt::transparent));
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.setPen(tone);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

// --- Action chip ----------------------------------------------------------------------

FeedActionChip::FeedActionChip(char32_t icon, qint64 count, const QString& label, std::optional<QColor> highlight,
                               std::function<void()> onTap, bool filledHeart, QWidget* parent)
    : QAbstractButton(parent), _icon(icon), _count(count), _highlight(std::move(highlight)), _filledHeart(filledHeart)
{
    // Only the number is drawn, so the label goes to the tooltip and the accessible name to say
    // what is being counted.
    setText(QString::number(count));
    setToolTip(label);
    setAccessibleName(label);
    setAttribute(Qt::WA_Hover);
    setFont(velkFont(themeOf(this), 13, 700));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Without a callback the chip still shows its count but cannot be pressed.
    setEnabled(bool(onTap));
    if (onTap)
        setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
        try {
            if (onTap)
                onTap();
        } catch (const std::exception&) {
            // The post stays as it was.
        }
    });
}

QSize FeedActionChip::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Left padding 12, icon 16, gap 6, the text, right padding 12: a count 24 pixels wide makes
    // 70. paintEvent places icon and text with the same numbers, so the two must change together.
    // The height is at least 16 + 12 = 28.
    return {12 + 16 + 6 + _advance.pixelsOf(font(), text()) + 12, std::max(16, metrics.height()) + 12};
}

void FeedActionChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const VelkTheme& theme = themeOf(this);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor ink;
    // A highlighted chip keeps its tinted fill under the pointer; only a plain, enabled one
    // changes on hover.
    if (_highlight) {
        const QColor tone = velkTone(theme, *_highlight);
        painter.setPen(QPen(withAlpha(tone, 0.42), 1));
        painter.setBrush(withAlpha(tone, 0.12));
        ink = tone;
    } else {
        painter.setPen(QPen(QColor::fromRgba(theme.dark ? 0xFF2A2E39 : 0xFFE0E3EB), 1));
        painter.setBrush(isEnabled() && underMouse() ? withAlpha(theme.ink(), 0.05) : QColor(Qt::transparent));
        ink = theme.muted().isValid() ? theme.muted() : theme.ink();
    }
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    // The icon ends at 28, so the count starts at 34, leaving the 12 pixels of right padding that
    // sizeHint() allowed for.
    const QRectF icon(12, (height() - 16) / 2.0, 16, 16);
    if (_filledHeart)
        paintCardHeart(painter, icon.adjusted(0.5, 1, -0.5, 0), ink);
    else
        paintIcon(painter, icon, _icon, ink, 16);
    painter.setPen(ink);
    painter.setFont(font());
    painter.drawText(QRectF(icon.right() + 6, 0, width() - icon.right() - 6, height()),
                     Qt::AlignLeft | Qt::AlignVCenter, text());
}

// --- Post card ------------------------------------------------------------------------

FeedPostCard::FeedPostCard(FeedPostCardInputs inputs, QWidget* parent)
    : ThemedWidget(parent), _inputs(std::move(inputs))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The clock must exist before applyTheme() at the end, which may build the card at once.
    // Without a store, this one object serves buildSurface() both as clock and as timer factory.
    if (!_inputs.store)
        _ownClock = std::make_unique<platform::SystemClock>();
    // A card made in a laid-out column and shown at once is laid out at its
    // size then: at the width the column will give it rather than at the
    // default size of a new widget, which would break every text of the card
    // once more for nothing.
    if (QLayout* column = parent ? parent->layout() : nullptr) {
        // In a parent 600 wide whose column has side margins of 16, the card starts at 568. A
        // parent without a size yet gives no positive width, and the card keeps its default.
        const QMargins margins = column->contentsMargins();
        if (const int width = parent->contentsRect().width() - margins.left() - margins.right(); width > 0)
            resize(width, height());
    }
    applyTheme();
}

FeedPostCard::~FeedPostCard() = default;

// Unfolded text stays unfolded when the same post arrives again, for instance with a new like
// count; a post with another id starts folded. The card is built right away, even if its first
// build was still waiting for a parent.
void FeedPostCard::setInputs(FeedPostCardInputs inputs)
{
    if (workspace::feedPostId(inputs.post) != workspace::feedPostId(_inputs.post))
        _expanded = false;
    _inputs = std::move(inputs);
    // An existing clock is kept instead of replaced: parts of the previous body were handed
    // references to it and still exist until their deferred deletion.
    if (!_inputs.store && !_ownClock)
        _ownClock = std::make_unique<platform::SystemClock>();
    rebuild();
}

// With the `badges` switch off, the founder's post looks like anyone else's.
bool FeedPostCard::owner() const { return _inputs.badges && workspace::feedOwner(_inputs.post); }

// A pinned post by another author gets the ordinary layout with a "Pinned" pill.
bool FeedPostCard::coverLayout() const { return owner() && workspace::feedFlag(_inputs.post, "pinned"); }

// The order matters, as the picture's limit wins over everything else. A body of 500 units shows 6
// lines in the feed, has no limit once unfolded or on a `full` card, and gets 14 lines in a
// picture. An empty result means no limit.
std::optional<int> FeedPostCard::textLines() const
{
    if (_inputs.picture)
        return 14;
    if (!_expanded && !_inputs.full && feedLongText(workspace::feedString(_inputs.post, "body")))
        return 6;
    return std::nullopt;
}

void FeedPostCard::applyTheme()
{
    // The first build waits for a place in a tree (or for polishing, shown
    // on its own), so that it is made once in the theme it is shown in.
    if (!_built && !parentWidget())
        return;
    const bool dark = themeOf(this).dark;
    // Only the light or dark side is compared, so a theme change that keeps it does not rebuild
    // the card.
    if (_built && dark == _builtDark)
        return;
    rebuild();
}

// Covers a card shown without a parent, for which applyTheme() keeps waiting. Polishing comes
// before the first paint, so the body is there in time.
bool FeedPostCard::event(QEvent* event)
{
    if (event->type() == QEvent::Polish && !_built)
        rebuild();
    return ThemedWidget::event(event);
}

void FeedPostCard::toggleExpanded()
{
    _expanded = !_expanded;
    // The link that asked is part of what is rebuilt.
    QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
}

void FeedPostCard::rebuild()
{
    // Set before anything is built, so that an applyTheme() arriving during the build finds the
    // card up to date and does not start a second one.
    _built = true;
    _builtDark = themeOf(this).dark;
    if (_body) {
        // Out of the tree at once, deleted later: the control that asked for
        // this build may still be on the stack.
        layout()->removeWidget(_body);
        _body->hide();
        _body->setParent(nullptr);
        _body->deleteLater();
    }
    QWidget* body = nullptr;
    try {
        // The surface becomes a child of this card early in the build, so an exception can leave a
        // half-made one behind; the handler removes it before putting in the empty body.
        body = buildSurface();
    } catch (const std::exception&) {
        // A post that cannot be shown leaves an empty card rather than none.
        for (QWidget* part : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (part != _body)
                part->deleteLater();
        body = new QWidget(this);
    }
    _body = body;
    layout()->addWidget(body);
    if (isVisible()) {
        // A shown card would show the new body only on a queued call, lay it
        // out after that and let the parts that arrange themselves by width
        // (the vote row) settle one round later still: the frames between
        // would show it laid out at a new widget's default width, the parts
        // below out of place. Laid out and shown here, it settles before
        // the next paint, as a card does when it is first shown.
        layout()->activate();
        body->show();
    }
}

// Reads everything from the post first, then makes the surface and fills it from top to bottom.
// The numbers in the section comments are labels and not the running order: 9 and 8 come before 1.
// What is returned is the outermost widget, either the skin or the bare surface, for rebuild() to
// place. Callbacks are copied into the parts, because `in` refers to _inputs, which setInputs()
// replaces.
QWidget* FeedPostCard::buildSurface()
{
    using namespace workspace;
    const FeedPostCardInputs& in = _inputs;
    const Json& post = in.post;
    const VelkTheme& theme = themeOf(this);
    const FeedColours colours = FeedColours::of(theme.dark);
    const QString id = feedPostId(post);
    const platform::Clock& clock = in.store ? in.store->clock() : static_cast<const platform::Clock&>(*_ownClock);
    platform::TimerFactory& timers =
        in.store ? in.store->timers() : static_cast<platform::TimerFactory&>(*_ownClock);

    // Derived values.
    const bool isOwner = owner();
    const bool cover = coverLayout();
    const bool mine = feedFlag(post, "mine");
    const bool pinned = feedFlag(post, "pinned");
    const bool picture = in.picture;
    // A trade takes precedence: when the post has one that can be shown, neither the idea levels
    // nor the result card is made.
    const std::optional<FeedTrade> trade = in.trades ? FeedTrade::of(models::field(post, "trade")) : std::nullopt;
    const std::optional<FeedIdea> idea = trade ? std::nullopt : FeedIdea::of(post);
    const std::optional<FeedPnl> pnl =
        in.pnl && !trade ? FeedPnl::of(models::field(post, "pnl")) : std::nullopt;
    // Frame, skin and tags all hang on this one value, so with the switch off none of them
    // appears.
    const std::optional<FeedWear> wear = in.decorations ? FeedWear::of(models::field(post, "wear")) : std::nullopt;
    const std::optional<FeedLook> frame = wear ? wear->frame : std::nullopt;
    const std::optional<FeedLook> skin = wear ? wear->skin : std::nullopt;
    const QString body = feedString(post, "body");
    const bool longText = feedLongText(body);
    // Without a store the list stays empty, and that is what makes dereferencing in.store for the
    // media grid further down valid.
    const QList<FeedMedia> media =
        picture || !in.store ? QList<FeedMedia>() : FeedMedia::listOf(models::field(post, "media"));
    const bool reposts = feedShares(post);
    const Json& repostedBy = models::field(post, "repostedBy");
    // A `repostedBy` that is not an object gives an empty name, and with it no repost line.
    const QString reposter = repostedBy.is_object() ? feedString(repostedBy, "name") : QString();
    const Json& quote = models::field(post, "quote");
    const QList<FeedMention> mentions = feedMentions(post);
    const std::optional<int> lines = textLines();
    const FeedTopicStyle topic = feedTopicStyle(feedString(post, "topic"));
    const QColor topicColour = velkTone(theme, QColor::fromRgba(topic.argb));
    const QString author = feedString(post, "author");

    // 9. The card first, placed in this card at once: everything below is
    // made inside it, so each part reads the theme it is shown in when it is
    // made instead of being made again when it arrives there.
    const qreal clip = in.flat ? 0 : cardClipRadius;
    // The cover layout has no edge, as the cover itself takes the top of the card. Otherwise the
    // founder gets the bar and everyone else the topic stripe.
    const CardEdge edge(cover ? CardEdge::Edge::none : (isOwner ? CardEdge::Edge::bar : CardEdge::Edge::stripe),
                        topicColour, clip);
    QWidget* surface = nullptr;
    // Points at the copy of the edge inside the surface. The local `edge` is only a template, and
    // a cover given to it would never be placed.
    CardEdge* surfaceEdge = nullptr;
    if (in.flat) {
        auto* flat = new CardFlat(edge, theme.scheme.surface);
        surfaceEdge = &flat->edge();
        surface = flat;
    } else {
        GlassCardOptions options;
        options.padding = QMargins(0, 0, 0, 0);
        options.radius = 8;
        auto* glass = new CardGlass(edge, options);
        surfaceEdge = &glass->edge();
        surface = glass;
    }
    // The founder's cards share one object name without the post id; the id is in the names of the
    // parts and of the skin.
    surface->setObjectName(isOwner ? QStringLiteral("feed-owner-post") : QStringLiteral("feed-post-") + id);
    // Without a skin look the skin would be an empty box around the surface:
    // one more widget, and one more ancestor for every part to read.
    QWidget* skinned = surface;
    if (skin) {
        skinned = new FeedDecorSkin(skin, surface, in.flat ? 0 : 8, this);
        skinned->setObjectName(QStringLiteral("feed-card-") + id);
    } else {
        surface->setParent(this);
    }
    // Puts the skin's inner layer behind the card's content. A cover set further down is lowered
    // later and so ends up beneath this layer.
    if (QWidget* layer = FeedDecorSkin::inside(skin, clip, surface))
        layer->lower();

    // 8. Layout.
    auto* stack = new QVBoxLayout;
    // The cast is unchecked, so both kinds of surface must keep a box layout as their own.
    static_cast<QBoxLayout*>(surface->layout())->addLayout(stack);
    stack->setSpacing(0);
    auto* head = new QHBoxLayout;
    head->setSpacing(0);
    auto* authorColumn = new QVBoxLayout;
    authorColumn->setSpacing(0);
    if (cover) {
        surfaceEdge->setCover(surface, new FeedCover(QStringLiteral("feed-pinned-") + id, clip, surface));
        stack->setContentsMargins(16, 47, 10, 8);
        authorColumn->addSpacing(34);
    } else {
        // A plain card starts at 14 and one with a framed face at 19, and the founder's bar adds
        // its own 3 pixels: a framed founder's card starts at 22.
        const int top = (frame ? 19 : 14) + (isOwner ? 3 : 0);
        stack->setContentsMargins(16, top, 10, 8);
        if (!reposter.isEmpty() && !picture) {
            auto* line = new FeedRepostedLine(reposter, in.onReposter, surface);
            line->setObjectName(QStringLiteral("feed-reposted-") + id);
            stack->addWidget(line);
            stack->addSpacing(8);
        }
    }
    stack->addLayout(head);

    // 4, 5. Face.
    const int faceSize = cover ? 50 : 40;
    QWidget* face = new FeedFace(in.store, author, isOwner, faceSize, in.badges ? feedPhoto(post) : QString(),
                                 feedAvatarWord(post), frame, surface);
    if (in.onAuthor && !picture)
        face = new FeedTap(face, true, 0, QStringLiteral("feed-author-face-") + id, QStringLiteral("Open profile"),
                           in.onAuthor, surface);
    // The ring goes around the tap area, so with a profile link only the face inside it reacts.
    if (cover)
        face = new CardRing(face, faceSize, surface);
    head->addWidget(face, 0, Qt::AlignTop);
    head->addSpacing(frame ? 14 : 10);
    head->addLayout(authorColumn, 1);

    // 1. Author line. The rows of the card are layouts of the card surface
    // rather than boxes of their own: every widget polished under the page's
    // style sheet reads the style sheet of each of its ancestors, so a level
    // less is a read less for each part below it.
    auto* authorWrap = new WrapLayout(nullptr, 6);
    authorWrap->setContentsMargins(0, 0, 0, 0);
    {
        // The name gets its parent by hand because it may be wrapped in a tap area before any
        // layout takes it.
        QWidget* name = cardLine(author, velkFont(theme, cover ? 15 : 14, 700), colours.ink);
        name->setParent(surface);
        if (in.onAuthor && !picture)
            name = new FeedTap(name, false, 4, QStringLiteral("feed-author-") + id, QStringLiteral("Open profile"),
                               in.onAuthor, surface);
        authorWrap->addWidget(name);
        if (isOwner)
            authorWrap->addWidget(new FeedOwnerBadge(17, surface));
        if (wear) {
            for (const FeedLook& tag : wear->tags)
                authorWrap->addWidget(new FeedDecorTag(tag, false, surface));
        }
        if (mine && !picture)
            authorWrap->addWidget(cardYouTag(theme));
        // An empty age leaves out the whole part, including its leading dot.
        const QString ago = feedAgo(feedCount(post, "createdAt"), clock);
        if (!ago.isEmpty())
            authorWrap->addWidget(cardLine(QStringLiteral("\u00B7 ") + ago, velkFont(theme, 12), colours.muted));
        if (in.onFollow && !picture) {
            auto* follow = new FeedFollowPill(in.onFollow, surface);
            follow->setObjectName(QStringLiteral("feed-follow-") + id);
            authorWrap->addWidget(follow);
        }
    }
    authorColumn->addLayout(authorWrap);

    // 2. Pills.
    {
        auto* wrap = new WrapLayout(nullptr, 6);
        wrap->setContentsMargins(0, 0, 0, 0);
        // In the cover layout the cover already says "Announcement" and "Pinned", so both pills
        // are left out. Its "Pinned" mark carries the same object name as the pill here, and only
        // one of the two is ever made.
        if (!cover)
            wrap->addWidget(new FeedPill(topic.icon, topic.label, QColor::fromRgba(topic.argb), {}, {}, surface));
        const QString symbol = feedString(post, "symbol");
        if (!symbol.isEmpty()) {
            std::function<void()> tap;
            // The symbol is captured by value, since it is a local that is gone by the time of the
            // tap.
            if (in.onSymbol && !picture)
                tap = [onSymbol = in.onSymbol, symbol] { onSymbol(symbol); };
            wrap->addWidget(new FeedPill(cardMarketIcon, symbol, std::nullopt, std::move(tap),
                                         QStringLiteral("feed-market-") + id, surface));
        }
        if (pinned && !cover)
            wrap->addWidget(new FeedPill(cardPinIcon, QStringLiteral("Pinned"), std::nullopt, {},
                                         QStringLiteral("feed-pinned-") + id, surface));
        // A founder's pinned post without a symbol has no pills. The empty row is dropped together
        // with the gap above it, and is deleted by hand because no layout has taken it over.
        if (wrap->count() > 0) {
            authorColumn->addSpacing(6);
            authorColumn->addLayout(wrap);
        } else {
            delete wrap;
        }
    }

    // 3. Options button.
    if (!picture) {
        // Made outside the card and placed by its layout: a tool button asks
        // its style for sizes while it is made, and in the card that is the
        // page's style sheet working out the rules of a widget it will work
        // out again when the button is polished.
        auto* options = new QToolButton;
        options->setObjectName(QStringLiteral("feed-options-") + id);
        options->setAutoRaise(true);
        options->setIcon(glyphIcon(mine ? cardRemoveIcon : cardReportIcon, colours.muted));
        options->setIconSize(QSize(16, 16));
        options->setFixedSize(28, 28);
        options->setToolTip(mine ? QStringLiteral("Remove your post") : QStringLiteral("Report post"));
        options->setAccessibleName(options->toolTip());
        // The button stays visible without a callback, but disabled.
        options->setEnabled(bool(in.onOptions));
        if (in.onOptions) {
            options->setCursor(Qt::PointingHandCursor);
            connect(options, &QToolButton::clicked, options, [onOptions = in.onOptions] {
                try {
                    onOptions();
                } catch (const std::exception&) {
                    // Nothing opens.
                }
            });
        }
        auto* optionsColumn = new QVBoxLayout;
        optionsColumn->setSpacing(0);
        // Moves the button down to 47 + 27 = 74, beside the author line, which starts at 81 in
        // this layout.
        if (cover)
            optionsColumn->addSpacing(27);
        optionsColumn->addWidget(options);
        optionsColumn->addStretch(1);
        head->addLayout(optionsColumn);
    }

    // 6. Content.
    auto* column = new QVBoxLayout;
    // Together with the stack's right margin of 10 this makes 16, the same as on the left. The
    // head row does without the extra 6, so the options button sits closer to the edge.
    column->setContentsMargins(0, 0, 6, 0);
    column->setSpacing(0);
    stack->addLayout(column);
    const QString title = feedString(post, "title");
    if (!title.isEmpty()) {
        addGap(column, 12);
        QFont font = velkFont(theme, cover ? 18 : 16, cover ? 800 : 700, cover ? -0.2 : 0);
        auto* heading = new FeedTextBlock(title, {font, colours.ink, 1.3, std::nullopt}, {}, {}, {}, surface);
        heading->setObjectName(QStringLiteral("feed-title-") + id);
        column->addWidget(heading);
    }
    if (!body.isEmpty()) {
        addGap(column, title.isEmpty() ? 12 : 6);
        const FeedTextStyle style{velkFont(theme, 14), colours.ink, 1.55, lines};
        FeedTextBlock* text = nullptr;
        // Only text with something to open needs the richer block. In a picture it still gets that
        // block, but with empty callbacks, so nothing in it leads anywhere.
        if (feedHasLinks(body, mentions)) {
            text = new FeedWords(body, mentions, style, picture ? FeedTextBlock::Open() : in.onTrader,
                                 picture ? FeedTextBlock::Open() : in.onOpenPost, platform::ServiceOrigin::build(),
                                 surface);
        } else {
            text = new FeedTextBlock(body, style, {}, {}, {}, surface);
        }
        text->setObjectName(QStringLiteral("feed-text-") + id);
        column->addWidget(text);
        // Tests the length of the text and not the current line limit: once unfolded there is no
        // limit, and the link must stay to offer "Show less".
        if (longText && !picture && !in.full) {
            addGap(column, 4);
            auto* more = new CardLink(_expanded ? QStringLiteral("Show less") : QStringLiteral("Show more"),
                                      velkFont(theme, 13, 600), velkTone(theme, accent::blue), surface);
            more->setObjectName(QStringLiteral("feed-more-") + id);
            connect(more, &QAbstractButton::clicked, this, &FeedPostCard::toggleExpanded);
            column->addWidget(more, 0, Qt::AlignLeft);
            addGap(column, 2);
        }
    }
    if (!media.isEmpty()) {
        addGap(column, 12);
        QPointer<workspace::VelkStore> store = in.store;
        // The list is captured by value because the local one ends with this build. The store is
        // held weakly, and a tap after it has gone opens nothing.
        auto* grid = new FeedMediaGrid(*in.store, media, [this, store, media](int index) {
            if (store)
                openFeedMedia(this, *store, media, index);
        }, surface);
        grid->setObjectName(QStringLiteral("feed-post-media-") + id);
        column->addWidget(grid);
    }
    if (idea) {
        addGap(column, 12);
        column->addWidget(new FeedIdeaLevels(*idea, surface));
    }
    if (trade) {
        addGap(column, 12);
        column->addWidget(new FeedVerifiedTrade(*trade, clock, timers, surface));
    }
    if (pnl) {
        addGap(column, 12);
        column->addWidget(new FeedPnlCard(*pnl, clock, surface));
    }
    if (quote.is_object()) {
        addGap(column, 12);
        // A quote without a post id is still drawn, but cannot be opened.
        const QString quoted = feedText(quote, "postId");
        std::function<void()> open;
        if (!picture && in.onOpenPost && !quoted.isEmpty())
            open = [onOpenPost = in.onOpenPost, quoted] { onOpenPost(quoted); };
        column->addWidget(new FeedQuoteCard(quote, std::move(open), in.store, clock, surface));
    }
    // Votes appear on posts of the topic "idea" only, whether or not the post has idea levels
    // above.
    if (!picture && in.votes && feedString(post, "topic") == u"idea") {
        addGap(column, 12);
        column->addWidget(new FeedSentiment(feedCount(post, "bullCount"), feedCount(post, "bearCount"),
                                            feedString(post, "myVote"), in.onVote, surface));
    }

    // 7. Action row, or a gap in the picture.
    if (picture) {
        stack->addSpacing(8);
        return skinned;
    }
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 12, 0, 6);
    row->setSpacing(8);
    const bool liked = feedFlag(post, "liked");
    // `liked` decides three things together: the label, the tone and the filled heart. The count
    // comes from the post as it is, and a tap does not change it here.
    auto* like = new FeedActionChip(cardHeartIcon, feedCount(post, "likeCount"),
                                    liked ? QStringLiteral("Unlike") : QStringLiteral("Like"),
                                    liked ? std::optional<QColor>(cardLikeTone) : std::nullopt, in.onLike, liked,
                                    surface);
    like->setObjectName(QStringLiteral("feed-like-") + id);
    row->addWidget(like);
    auto* replies = new FeedActionChip(cardRepliesIcon, feedCount(post, "commentCount"), QStringLiteral("Discussion"),
                                       std::nullopt, in.onReply, false, surface);
    replies->setObjectName(QStringLiteral("feed-comments-") + id);
    row->addWidget(replies);
    const qint64 repostCount = feedCount(post, "repostCount");
    // A member's own post shows the chip only once somebody has reposted it, and then as a plain
    // count: the empty action disables it. Another author's post with no reposts still shows it,
    // as that is where a repost starts.
    if (reposts && (!mine || repostCount > 0)) {
        const bool reposted = feedFlag(post, "reposted");
        const QString label =
            mine ? QStringLiteral("Reposts") : (reposted ? QStringLiteral("Undo repost") : QStringLiteral("Repost"));
        auto* repost = new FeedActionChip(cardRepostIcon, repostCount, label,
                                          reposted ? std::optional<QColor>(cardRepostTone) : std::nullopt,
                                          mine ? FeedPostCardInputs::Action() : in.onRepost, false, surface);
        repost->setObjectName(QStringLiteral("feed-repost-") + id);
        row->addWidget(repost);
    }
    // Takes up the free width, so the share button stands at the right end of the row.
    row->addStretch(1);
    if (reposts && in.onShare) {
        // Made outside the card, as the options button.
        auto* share = new FeedShareButton(post, in.onShare);
        share->setObjectName(QStringLiteral("feed-share-") + id);
        row->addWidget(share);
    }
    stack->addLayout(row);
    return skinned;
}

} // namespace velk::ui

#include "moc_quenzar_feed_posts.cpp"
