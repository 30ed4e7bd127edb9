/*
 * Builds a sideways-scrolling strip of rounded cards: the user's own story or an invitation to add
 * one, then live trades, then other members' story groups, or a hint when there are none. The tray
 * makes every tile afresh in its rebuild, which runs once at construction and again each time the
 * story book reports a change, so a tile's colours, texts and captured group are those of the
 * moment it was built. Each card is a button that stacks mouse-transparent layers under one edge
 * layer, so a tap anywhere on them reaches the card. Taps leave through the callbacks handed to
 * the tray, which changes nothing in the book itself.
 */
#include "workspace/ui/quenzar_feed_stories/story_tray.h"

#include "workspace/core/feed/feed_text.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/feed/cards/quenzar_feed_widgets.h"
#include "workspace/ui/quenzar_feed_stories/story_art.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

namespace velk::ui {

using feed_stories::_ink;
using feed_stories::_line;
using feed_stories::_muted;

namespace {

constexpr qreal tileRadius = 16;
const QColor unseenEdge = QColor::fromRgba(0xFF4D8DFF);

// Card fill, card mask, edge line and hint outline all take their shape from here, so their
// corners agree as long as the radius is changed in this one place.
QPainterPath tileShape(const QRectF& box)
{
    QPainterPath shape;
    shape.addRoundedRect(box, tileRadius, tileRadius);
    return shape;
}

// The shade over a tile's picture, so that its white texts read on any photo.
class TileShade final : public QWidget {
public:
    explicit TileShade(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The stops are fractions of the height. On a tile 160 high, the black at the top fades
        // out by 48, the middle stays clear down to about 93, and the bottom then darkens to about
        // 72 percent black, where the name sits. The square corners do no harm because the card's
        // mask cuts them off.
        QLinearGradient shade(0, 0, 0, height());
        shade.setColorAt(0, withAlpha(Qt::black, 0.45));
        shade.setColorAt(0.3, Qt::transparent);
        shade.setColorAt(0.58, Qt::transparent);
        shade.setColorAt(1, QColor::fromRgba(0xB8000000));
        painter.fillRect(rect(), shade);
    }
};

// A blue disc with a white plus; a button of its own on the mine tile.
class PlusDot final : public QAbstractButton {
public:
    PlusDot(int side, int icon, std::optional<QColor> border, QWidget* parent)
        : QAbstractButton(parent), _icon(icon), _border(std::move(border))
    {
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The 2 wide pen is centred on its path, and the ellipse below is inset by 1, so the
        // border ends exactly at the widget's bounds instead of being clipped. Without a border
        // the disc keeps the same inset and so the same size.
        painter.setPen(_border ? QPen(*_border, 2) : Qt::NoPen);
        painter.setBrush(QColor::fromRgba(underMouse() && isEnabled() ? 0xFF3D75F0 : 0xFF2864ED));
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        paintIcon(painter, QRectF(rect()), story_icons::plus, Qt::white, _icon);
    }

private:
    int _icon;
    std::optional<QColor> _border;
};

// A trader's face inside a ring of the up colour.
class TradeFace final : public QWidget {
public:
    TradeFace(workspace::VelkStore* store, const Json& post, QColor ring, QWidget* parent)
        : QWidget(parent), _ring(std::move(ring))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // The 28 wide face at (4, 4) is centred in the 36 box. The ring covers the outer 2 pixels
        // on each side, which leaves a gap of 2 between ring and face. Changing one of these
        // numbers means changing the others, and the 36 by 36 box that the live tile gives this
        // widget.
        setFixedSize(36, 36);
        auto* face = new FeedFace(store, workspace::feedText(post, "author"), workspace::feedOwner(post), 28,
                                  workspace::feedPhoto(post), workspace::feedAvatarWord(post), std::nullopt, this);
        face->setAttribute(Qt::WA_TransparentForMouseEvents);
        face->move(4, 4);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(_ring, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }

private:
    QColor _ring;
};

// The "LIVE" badge of a live-trade tile.
class LiveBadge final : public QWidget {
public:
    LiveBadge(QColor fill, QWidget* parent) : QWidget(parent), _fill(std::move(fill))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // The font is kept because the size is measured from it here and the text is drawn with it
        // later; two different fonts could clip the word. The extra 12 leaves 6 on each side, and
        // rounding up keeps a fractional width from cutting the last letter.
        _font = storyFont(themeOf(this), 9.5, 800, 0.5);
        const QFontMetricsF metrics(_font);
        setFixedSize(int(std::ceil(metrics.horizontalAdvance(QStringLiteral("LIVE")) + 12)),
                     int(std::ceil(metrics.height() + 5)));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(_fill);
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
        painter.setFont(_font);
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, QStringLiteral("LIVE"));
    }

private:
    QColor _fill;
    QFont _font;
};

// The hint tile's outline.
class HintFrame final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(_line(this), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(tileShape(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5)));
    }
};

StoryText* storyLine(const QString& text, const QFont& font, const QColor& colour, int lines, QWidget* parent,
                     qreal lineHeight = 0, Qt::Alignment align = Qt::AlignLeft)
{
    StoryText::Look look;
    look.font = font;
    look.colour = colour;
    look.lines = lines;
    look.lineHeight = lineHeight;
    look.align = align;
    return new StoryText(text, look, parent);
}

// The tile name: white, 11.5, at most two lines.
StoryText* tileName(const QString& text, QWidget* parent)
{
    return storyLine(text, storyFont(themeOf(parent), 11.5, 700), Qt::white, 2, parent, 1.2);
}

// Places a text by its bottom edge, so a second line makes it grow upwards. For a card of 112 by
// 160 with insets of 9 and a text 28 high, the width is 94 and the box starts at y = 160 - 9 - 28
// = 123. Insets wider than the card give a width of 0, not a negative one.
QRect bottomLeft(const QSize& size, int left, int right, int bottom, StoryText* text)
{
    const int width = std::max(0, size.width() - left - right);
    const int height = text->heightForWidth(width);
    return {left, size.height() - bottom - height, width, height};
}

} // namespace

// --- Card --------------------------------------------------------------------

// The card's edge and press response, drawn over every layer.
class FeedStoryCard::Edge final : public QWidget {
public:
    explicit Edge(FeedStoryCard* card) : QWidget(card), _card(card) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts the centre of the 1 wide line in the middle of the outermost
        // pixels, so it stays sharp and inside the card.
        const QPainterPath shape = tileShape(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        // Hover and press are read from the card at paint time, since this layer takes no mouse
        // events and is never under the mouse itself. A press wins over a hover: 0.12 against
        // 0.06.
        if (_card->isDown() || _card->underMouse()) {
            painter.fillPath(shape, withAlpha(_ink(this), _card->isDown() ? 0.12 : 0.06));
        }
        painter.setPen(QPen(_card->edge(), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(shape);
    }

private:
    FeedStoryCard* _card;
};

// An empty edge means the theme's line colour, looked up when painting, and an empty tint means
// the plain surface. The edge layer is made in the initialiser list so that it exists before
// anything can be placed or resized; it only stores the card's pointer at that point.
FeedStoryCard::FeedStoryCard(const QString& key, const QString& label, QSize size, std::optional<QColor> edge,
                             std::optional<QColor> tint, QWidget* parent)
    : QAbstractButton(parent), _edge(std::move(edge)), _tint(std::move(tint)), _edgeLayer(new Edge(this))
{
    setObjectName(key);
    setAccessibleName(label);
    setToolTip(QString());
    setFixedSize(size);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // The mask is cut from rect(), so it has to follow setFixedSize. It clips the child layers
    // too, which is what rounds the corners of a rectangular picture. A mask has hard pixel edges;
    // the antialiased line of the edge layer is drawn along them.
    setMask(QRegion(tileShape(QRectF(rect())).toFillPolygon().toPolygon()));
    connect(this, &QAbstractButton::pressed, _edgeLayer, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::released, _edgeLayer, qOverload<>(&QWidget::update));
}

QColor FeedStoryCard::edge() const
{
    return _edge ? *_edge : _line(this);
}

// Takes over a layer as the card's child and keeps its placing function, so that a resize can run
// it again with the new size. The function may measure the layer, as the text placers do. Changing
// a widget's parent hides it, hence the show. The edge layer is raised after every placement,
// because a newly adopted child would otherwise cover the outline and the press response.
void FeedStoryCard::place(QWidget* layer, std::function<QRect(const QSize&)> where)
{
    layer->setParent(this);
    layer->setAttribute(Qt::WA_TransparentForMouseEvents);
    layer->setGeometry(where(size()));
    layer->show();
    _layers.append({layer, std::move(where)});
    _edgeLayer->raise();
}

void FeedStoryCard::resizeEvent(QResizeEvent*)
{
    for (const auto& [layer, where] : std::as_const(_layers)) {
        if (layer) {
            layer->setGeometry(where(size()));
        }
    }
    _edgeLayer->setGeometry(rect());
    setMask(QRegion(tileShape(QRectF(rect())).toFillPolygon().toPolygon()));
}

void FeedStoryCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorScheme& scheme = themeOf(this).scheme;
    const QPainterPath shape = tileShape(QRectF(rect()));
    // The tint is laid over an opaque base, so a weak tint such as 0.09 colours the surface rather
    // than letting the feed behind the card show through. A scheme without the container colour
    // falls back to its plain surface.
    painter.fillPath(shape, scheme.surfaceContainerHighest.isValid() ? scheme.surfaceContainerHighest : scheme.surface);
    if (_tint) {
        painter.fillPath(shape, *_tint);
    }
}

bool FeedStoryCard::event(QEvent* event)
{
    // The press response lies on the edge layer, above the card's layers.
    if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
        _edgeLayer->update();
    }
    return QAbstractButton::event(event);
}

// --- Tray ----------------------------------------------------------------------

FeedStoryTray::FeedStoryTray(workspace::VelkStore& store, workspace::FeedStoryBook& stories, FeedStoryMe me,
                             std::function<void()> onAdd, std::function<void(workspace::FeedStoryGroupRef)> onWatch,
                             QList<FeedLivePair> live, std::function<void(const Json&)> onThread, bool wide,
                             QWidget* parent)
    : QWidget(parent),
      _store(&store),
      _stories(&stories),
      _me(std::move(me)),
      _onAdd(std::move(onAdd)),
      _onWatch(std::move(onWatch)),
      _live(std::move(live)),
      _onThread(std::move(onThread)),
      _wide(wide),
      _scroller(new QScrollArea(this))
{
    _scroller->setObjectName(QStringLiteral("feed-stories"));
    _scroller->setFrameShape(QFrame::NoFrame);
    _scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroller->setWidgetResizable(false);
    _scroller->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    _scroller->viewport()->setAutoFillBackground(false);
    // Wheel events over the strip arrive at the scroll area's viewport, so the filter sits there
    // and not on the tray. The scroll bars are hidden but still hold the offset, which the filter
    // and the rebuild both use.
    _scroller->viewport()->installEventFilter(this);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_scroller);
    setFixedHeight(tileSize(wide).height());
    connect(&stories, &workspace::FeedStoryBook::changed, this, &FeedStoryTray::_rebuild);
    _rebuild();
}

bool FeedStoryTray::eventFilter(QObject* watched, QEvent* event)
{
    // A mouse wheel turns the strip sideways.
    if (watched == _scroller->viewport() && event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        // Touchpads report pixels, which are used as they are. A plain wheel reports only angles,
        // and halving them turns the usual notch of 120 into a step of 60 pixels. The larger axis
        // then decides the distance, with ties going to the vertical one, so a diagonal swipe is
        // not counted twice.
        const QPoint delta = wheel->pixelDelta().isNull() ? wheel->angleDelta() / 2 : wheel->pixelDelta();
        const int along = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
        QScrollBar* bar = _scroller->horizontalScrollBar();
        bar->setValue(bar->value() - along);
        // The event ends here even when the bar is already at its limit, so turning the wheel over
        // the strip does not scroll the page around it.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// The text that the card uses as its accessible name. A group of three watched stories reads as
// the author's name followed by ", 3 stories, watched"; a single unwatched one ends in ", a
// story".
QString FeedStoryTray::groupLabel(const workspace::FeedStoryGroup& group)
{
    const qsizetype count = group.items.size();
    return group.author + QStringLiteral(", ")
        + (count == 1 ? QStringLiteral("a story") : QString::number(count) + QStringLiteral(" stories"))
        + (group.seen() ? QStringLiteral(", watched") : QString());
}

QString FeedStoryTray::liveLabel(const Json& post, const workspace::FeedTrade& trade)
{
    return workspace::feedText(post, "author") + QStringLiteral(", live ")
        + (trade.buy ? QStringLiteral("buy") : QStringLiteral("sell")) + u' ' + workspace::feedMarketOf(trade.symbol);
}

// Returns the row's direct child widgets in the order they were made, which is also their order on
// screen. The row's layout is among its children as well and drops out in the cast. A row that was
// replaced is not looked at, even while it still waits for deletion.
QList<QWidget*> FeedStoryTray::tiles() const
{
    QList<QWidget*> tiles;
    if (_row) {
        for (QObject* child : _row->children()) {
            if (auto* tile = qobject_cast<QWidget*>(child)) {
                tiles << tile;
            }
        }
    }
    return tiles;
}

void FeedStoryTray::_rebuild()
{
    if (!_stories || !_store) {
        return;
    }
    // The offset is read before the old row is taken out, since the bar's range depends on the
    // row. Setting it again at the end keeps the strip where the user left it, and the bar clamps
    // the value if the new row is shorter.
    const int offset = _scroller->horizontalScrollBar()->value();
    // A tile's own tap may be what changed the book: the old row goes later.
    if (QWidget* old = _scroller->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    _row = new QWidget;
    _row->setObjectName(QStringLiteral("feed-stories-row"));
    auto* layout = new QHBoxLayout(_row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(_ownTile(_row));
    for (const FeedLivePair& pair : _live.mid(0, mostLive)) {
        layout->addWidget(_liveTile(pair, _row));
    }
    bool others = false;
    for (const workspace::FeedStoryGroupRef& group : _stories->groups()) {
        if (!group->mine) {
            layout->addWidget(_storyTile(group, _row));
            others = true;
        }
    }
    // The hint waits until the book has loaded, so it does not flash up before the first answer.
    // The user's own story and live trades do not count as others, so the hint can stand beside
    // them.
    if (!others && _stories->loaded()) {
        layout->addWidget(_hintTile(_row));
    }
    // The scroll area is told not to resize its widget, so the row takes its width from its tiles
    // before it goes in.
    _row->adjustSize();
    _scroller->setWidget(_row);
    _scroller->horizontalScrollBar()->setValue(offset);
}

// Gives one of two tiles, depending on whether the book has a group of the user's own. Both
// contain a control named "feed-story-add": the whole card in the first case, the small dot on the
// card in the second.
QWidget* FeedStoryTray::_ownTile(QWidget* parent)
{
    const QSize size = tileSize(_wide);
    const QColor blue = velkTone(this, accent::blue);
    const workspace::FeedStoryGroupRef mine = _stories->mine();
    if (!mine) {
        auto* card = new FeedStoryCard(QStringLiteral("feed-story-add"), QStringLiteral("Add a story"), size,
                                       withAlpha(blue, 0.45), withAlpha(blue, 0.10), parent);
        connect(card, &QAbstractButton::clicked, this, [this] {
            if (_onAdd) {
                // The callback is copied before the call, so the function object stays alive while
                // it runs, even if what it does destroys the tray. The other tap handlers here do
                // the same.
                const auto add = _onAdd;
                add();
            }
        });
        auto* column = new QWidget;
        auto* face = new QWidget(column);
        face->setFixedSize(64, 62);
        auto* picture = new FeedFace(_store, _me.name.isEmpty() ? QStringLiteral("Trader") : _me.name, _me.owner, 54,
                                     _me.photo, _me.avatarWord, std::nullopt, face);
        picture->move(5, 0);
        // A dot of 24 at (40, 38) ends at 64 and 62, exactly the corner of the box around the
        // face. It is decoration only: the column it belongs to is placed as a mouse-transparent
        // layer, so a tap on it goes to the card and adds a story all the same.
        auto* plus = new PlusDot(24, 14, themeOf(this).scheme.surface, face);
        plus->move(40, 38);
        const VelkTheme& theme = themeOf(this);
        StoryText* title = storyLine(QStringLiteral("Add story"), storyFont(theme, 12.5, 700), _ink(this), 1, column, 0,
                                     Qt::AlignHCenter);
        StoryText* note = storyLine(QStringLiteral("Gone in 24h"), storyFont(theme, 10.5), _muted(this), 1, column, 0,
                                    Qt::AlignHCenter);
        card->place(column, [](const QSize& size) { return QRect(QPoint(0, 0), size); });
        // Centres face, title and note as one block. With a title 16 high and a note 14 high the
        // total is 62 + 12 + 16 + 2 + 14 = 106, so on a card 160 high the face starts at 27, the
        // title at 101 and the note at 119. One call is enough because the card's size is fixed.
        auto arrange = [face, title, note](const QSize& size) {
            const int titleHeight = title->heightForWidth(size.width());
            const int noteHeight = note->heightForWidth(size.width());
            const int total = 62 + 12 + titleHeight + 2 + noteHeight;
            int y = (size.height() - total) / 2;
            face->move((size.width() - 64) / 2, y);
            y += 62 + 12;
            title->setGeometry(0, y, size.width(), titleHeight);
            note->setGeometry(0, y + titleHeight + 2, size.width(), noteHeight);
        };
        arrange(size);
        return card;
    }
    auto* card = new FeedStoryCard(QStringLiteral("feed-story-mine"), QStringLiteral("Your story"), size, std::nullopt,
                                   std::nullopt, parent);
    connect(card, &QAbstractButton::clicked, this, [this, mine] {
        if (_onWatch) {
            const auto watch = _onWatch;
            watch(mine);
        }
    });
    const auto full = [](const QSize& size) { return QRect(QPoint(0, 0), size); };
    // The tile shows the last item of the group, so the group must hold at least one. The picture
    // goes in first and the shade second, so that the face and the name lie above both.
    card->place(new FeedStoryPicture(*_store, mine->items.last(), true), full);
    card->place(new TileShade(nullptr), full);
    card->place(new _RingFace(_store, _me.name, _me.photo, _me.avatarWord, _me.owner, false),
                [](const QSize&) { return QRect(8, 8, _RingFace::side, _RingFace::side); });
    StoryText* name = tileName(QStringLiteral("Your story"), card);
    card->place(name, [name](const QSize& size) { return bottomLeft(size, 9, 9, 9, name); });
    // The small add button takes its own taps, above the card's layers.
    auto* add = new PlusDot(28, 16, std::nullopt, card);
    add->setObjectName(QStringLiteral("feed-story-add"));
    add->setToolTip(QStringLiteral("Add a story"));
    add->setAccessibleName(QStringLiteral("Add a story"));
    add->setCursor(Qt::PointingHandCursor);
    add->move(size.width() - 6 - 28, 6);
    // Each placement raises the edge layer, so this has to come after the last one. The dot is a
    // direct child that never went through place, which is why it keeps its mouse events.
    add->raise();
    connect(add, &QAbstractButton::clicked, this, [this] {
        if (_onAdd) {
            const auto add = _onAdd;
            add();
        }
    });
    return card;
}

QWidget* FeedStoryTray::_liveTile(const FeedLivePair& pair, QWidget* parent)
{
    const auto& [post, trade] = pair;
    const QColor up = velkTone(this, accent::green);
    const QColor down = velkTone(this, accent::red);
    const std::optional<double> shown = trade.shownMove();
    // A trade without a move to show counts as 0 for the colour and the drift, so its tile takes
    // the up colour, but the number itself is left out. The tone follows the move and not the
    // side: a sell with a gain has a red SELL on a green tile.
    const double move = shown.value_or(0);
    const QColor tone = move >= 0 ? up : down;
    auto* card = new FeedStoryCard(QStringLiteral("feed-live-") + workspace::feedText(post, "id"), liveLabel(post, trade),
                                   tileSize(_wide), withAlpha(tone, 0.5), withAlpha(tone, 0.09), parent);
    card->setProperty("tone", tone);
    connect(card, &QAbstractButton::clicked, this, [this, post] {
        if (_onThread) {
            const auto thread = _onThread;
            thread(post);
        }
    });
    const auto full = [](const QSize& size) { return QRect(QPoint(0, 0), size); };
    card->place(new StoryDrift(tone, move >= 0), full);
    card->place(new TradeFace(_store, post, up, nullptr), [](const QSize&) { return QRect(9, 8, 36, 36); });
    auto* badge = new LiveBadge(up, nullptr);
    card->place(badge, [badge](const QSize& size) {
        return QRect(QPoint(size.width() - 9 - badge->width(), 8 + (36 - badge->height()) / 2), badge->size());
    });

    const VelkTheme& theme = themeOf(this);
    StoryText* author = storyLine(workspace::feedText(post, "author"), storyFont(theme, 11), _muted(this), 1, card);
    StoryText* moveText = nullptr;
    if (shown) {
        StoryText::Look look;
        look.font = storyFont(theme, 19, 800);
        // Roboto's figures are tabular already; Qt 6.4 cannot ask for the feature.
        look.colour = tone;
        look.lineHeight = 1.25;
        look.shrink = true;
        moveText = new StoryText(workspace::feedMove(*shown), look, card);
    }
    StoryText* market = storyLine(workspace::feedMarketOf(trade.symbol), storyFont(theme, 13.5, 800), _ink(this), 1, card);
    StoryText* side = storyLine(trade.buy ? QStringLiteral("BUY") : QStringLiteral("SELL"), storyFont(theme, 10, 800, 0.5),
                                trade.buy ? up : down, 1, card);
    // The column sits at the bottom, inset 9 at the sides and the bottom.
    auto stack = [author, moveText, market, side](const QSize& size, QWidget* which) {
        const int width = std::max(0, size.width() - 18);
        int bottom = size.height() - 9;
        QRect where;
        for (QWidget* part : {static_cast<QWidget*>(author), static_cast<QWidget*>(moveText), static_cast<QWidget*>(market),
                              static_cast<QWidget*>(side)}) {
            if (!part) {
                continue;
            }
            const int height = part->heightForWidth(width);
            const QRect box(9, bottom - height, width, height);
            if (part == which) {
                where = box;
            }
            bottom = box.top() - (part == author ? 3 : 0);
        }
        return where;
    };
    for (QWidget* part : {static_cast<QWidget*>(side), static_cast<QWidget*>(market), static_cast<QWidget*>(moveText),
                          static_cast<QWidget*>(author)}) {
        if (part) {
            card->place(part, [stack, part](const QSize& size) { return stack(size, part); });
        }
    }
    return card;
}

QWidget* FeedStoryTray::_storyTile(const workspace::FeedStoryGroupRef& group, QWidget* parent)
{
    const bool seen = group->seen();
    // The picture, mood, play mark and symbol all describe this one story, while the label, the
    // edge and the tap stand for the whole group.
    const workspace::FeedStoryRef shown = group->next();
    auto* card = new FeedStoryCard(QStringLiteral("feed-story-") + group->authorId, groupLabel(*group), tileSize(_wide),
                                   seen ? std::nullopt : std::optional<QColor>(unseenEdge), std::nullopt, parent);
    connect(card, &QAbstractButton::clicked, this, [this, group] {
        if (_onWatch) {
            const auto watch = _onWatch;
            watch(group);
        }
    });
    const auto full = [](const QSize& size) { return QRect(QPoint(0, 0), size); };
    auto* picture = new FeedStoryPicture(*_store, shown, true);
    // Only the picture of a watched group is dimmed. The effect belongs to the picture, so the
    // shade, face and texts above it keep their full strength.
    if (seen) {
        auto* dim = new QGraphicsOpacityEffect(picture);
        dim->setOpacity(0.72);
        picture->setGraphicsEffect(dim);
    }
    card->place(picture, full);
    card->place(new TileShade(nullptr), full);
    card->place(new _RingFace(_store, group->author, group->authorPhoto, group->authorAvatar, group->owner, !seen),
                [](const QSize&) { return QRect(8, 8, _RingFace::side, _RingFace::side); });
    if (!shown->mood.isEmpty()) {
        auto* mood = new FeedStoryMood(shown->mood, false);
        card->place(mood, [mood](const QSize& size) {
            return QRect(QPoint(size.width() - 7 - mood->width(), 9), mood->size());
        });
    }
    // The play mark is 13 wide and sits 8 from the right edge, so it takes up 21. An inset of 26
    // leaves 5 between it and the name.
    const int right = shown->video() ? 26 : 9;
    if (shown->video()) {
        auto* play = new IconGlyph(story_icons::play, 13, Qt::white);
        play->setObjectName(QStringLiteral("feed-story-play"));
        card->place(play, [](const QSize& size) { return QRect(size.width() - 8 - 13, size.height() - 9 - 13, 13, 13); });
    }
    StoryText* name = tileName(group->author, card);
    card->place(name, [name, right](const QSize& size) { return bottomLeft(size, 9, right, 9, name); });
    if (!shown->symbol.isEmpty()) {
        StoryText* symbol = storyLine(shown->symbol, storyFont(themeOf(this), 10, 700, 0.3), withAlpha(Qt::white, 0.7), 1,
                                      card);
        // The symbol's place is worked out from the name's, so it stays 3 above the name whether
        // that runs to one line or two. It must use the same insets as the name, or the two would
        // no longer line up.
        card->place(symbol, [symbol, name, right](const QSize& size) {
            const QRect below = bottomLeft(size, 9, right, 9, name);
            const int height = symbol->heightForWidth(below.width());
            return QRect(below.left(), below.top() - 3 - height, below.width(), height);
        });
    }
    return card;
}

// A plain widget and not a button, so it has no tap of its own. It has the tiles' height but a
// width of its own, and the stretch at each end keeps the icon and texts centred from top to
// bottom.
QWidget* FeedStoryTray::_hintTile(QWidget* parent)
{
    auto* hint = new HintFrame(parent);
    hint->setObjectName(QStringLiteral("feed-story-hint"));
    hint->setFixedSize(hintWidth(_wide), tileSize(_wide).height());
    auto* column = new QVBoxLayout(hint);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(0);
    column->addStretch(1);
    column->addWidget(new IconGlyph(story_icons::hint, 20, _muted(this), hint));
    column->addSpacing(10);
    const VelkTheme& theme = themeOf(this);
    column->addWidget(storyLine(QStringLiteral("No stories yet"), storyFont(theme, 13, 700), _ink(this), 1, hint));
    column->addSpacing(4);
    column->addWidget(storyLine(
        QStringLiteral("Share a chart, a setup or a quick take on the market. Members see it for a day."),
        storyFont(theme, 11.5), _muted(this), 6, hint, 1.4));
    column->addStretch(1);
    return hint;
}

} // namespace velk::ui

#include "moc_story_tray.cpp"
