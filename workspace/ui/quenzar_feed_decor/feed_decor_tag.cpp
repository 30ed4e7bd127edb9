/*
 * Builds the widgets that wear a feed look: the name tag, the skin around a card and the skin's
 * inner glow. Each widget holds settings and hands the drawing to the shared paint routines, a tag
 * and a skin through separate layers grown past their bounds so that glows have room, the inner
 * glow in its own paint event. Moving effects get their clock from a clock watch, whose callback
 * swaps the clock in and links its ticks to a repaint. Without a clock the static pose is painted,
 * which is also how every widget here starts.
 */
#include "workspace/ui/quenzar_feed_decor/feed_decor.h"

#include "workspace/ui/quenzar_feed_decor/feed_motion.h"
#include "workspace/ui/theme/theme.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>
#include <exception>

namespace velk::ui {

namespace {

// Room around a tag for its blurred underlay (three sigmas of the widest
// blur).
constexpr qreal tagGlowRoom = 20;
// Room around a card for its around glow and its outline.
constexpr qreal skinGlowRoom = 36;
constexpr qreal skinEdgeRoom = 2;

// The inner layer of a card: fills its parent and follows its size.
class FeedSkinInside final : public QWidget {
public:
    // Lowered in the parent's stacking order so that the card's content draws over the glow. Of
    // the effects, only "ice" watches for a clock here; any other keeps the painter it was given
    // and so stays still.
    FeedSkinInside(FeedSkinPainter painter, QWidget* parent) : QWidget(parent), _painter(std::move(painter))
    {
        setObjectName(QStringLiteral("feed-skin-inside"));
        setAttribute(Qt::WA_TranslucentBackground);
        markDecorative(this);
        if (parent) {
            parent->installEventFilter(this);
            setGeometry(parent->rect());
            lower();
        }
        if (_painter.effect() == QLatin1String("ice")) {
            new FeedDecorClockWatch(this, [this](workspace::FeedClock* clock) {
                // The new painter is built beside the old one because the repaint test compares
                // the two; `_painter` may only be replaced after that test.
                const FeedSkinPainter next(_painter.effect(), _painter.colours(), clock, _painter.radius(),
                                           FeedSkinPart::inside);
                // Dropping the old link first keeps a former clock from still causing repaints,
                // and a repeated clock from being linked twice.
                disconnect(_tick);
                if (clock)
                    _tick = connect(clock, &workspace::FeedClock::changed, this, qOverload<>(&QWidget::update));
                if (next.shouldRepaint(_painter))
                    update();
                _painter = next;
            });
        }
    }

    const FeedSkinPainter& painter() const { return _painter; }

protected:
    // Only listens: the result of the base class is passed on, so the parent still handles its own
    // resize. By the time the event arrives the parent's rect already has the new size.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parent() && event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent*) override
    {
        // Qt does not support exceptions leaving an event handler, so they have to end here.
        try {
            QPainter painter(this);
            _painter.paint(painter, QSizeF(size()), nullptr);
        } catch (const std::exception&) {
            // A failed paint leaves the inner glow out for one frame.
        }
    }

private:
    FeedSkinPainter _painter;
    QMetaObject::Connection _tick;
};

} // namespace

// ---- Name tags -------------------------------------------------------------------

class FeedDecorTag::Layer final : public FeedDecorLayer {
public:
    explicit Layer(FeedDecorTag* tag) : FeedDecorLayer(tag, tagGlowRoom), _tag(tag)
    {
        setObjectName(QStringLiteral("feed-tag-layer"));
    }

    FeedBlurCache underlay;

protected:
    // Reads the tag's words, style, effect and colours afresh on each paint, which is why the
    // tag's setters need only ask for an update.
    void paintLayer(QPainter& painter, const QSizeF& size) override
    {
        if (!_tag)
            return;
        std::optional<double> t;
        // The time stays empty without a clock, and that selects the static pose.
        if (workspace::FeedClock* clock = _tag->clock()) {
            clock->seen();
            t = clock->value();
        }
        // Takes the glow room off again on all sides: a layer of 100 × 58 gives a pill of 60 × 18
        // at (20, 20).
        const QRectF box(tagGlowRoom, tagGlowRoom, size.width() - 2 * tagGlowRoom, size.height() - 2 * tagGlowRoom);
        paintFeedTag(painter, box, _tag->words(), _tag->style(), _tag->effect(), _tag->colours(), t, &underlay);
    }

private:
    QPointer<FeedDecorTag> _tag;
};

FeedDecorTag::FeedDecorTag(workspace::FeedLook look, bool large, QWidget* parent)
    : QWidget(parent), _words(look.text.trimmed())
{
    setObjectName(QStringLiteral("feed-decor-tag"));
    setAttribute(Qt::WA_TranslucentBackground);
    // A tag without words ends here with no layer, style or effect, so the other methods must
    // allow for a null layer. The explicit hide keeps it hidden when its parent is shown.
    if (_words.isEmpty()) {
        setFixedSize(0, 0);
        setVisible(false);
        return;
    }
    const int fontSize = large ? 13 : 10;
    _style.font = QFont(themeOf(this).fontFamily);
    _style.font.setPixelSize(fontSize);
    _style.font.setWeight(QFont::ExtraBold);
    _style.font.setLetterSpacing(QFont::AbsoluteSpacing, 0.2);
    _style.padX = large ? 13 : 8;
    _style.padY = large ? 4 : 1;
    _style.lineHeight = 1.6 * fontSize;
    _effect = look.effectAs(workspace::FeedDecorKind::tag);
    _colours = decorColours(look);
    _moves = look.movesAs(workspace::FeedDecorKind::tag);
    // The hinted width is the most a layout gives the tag; it may shrink down to the minimum hint,
    // with the words cut by an ellipsis.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // Needs the style filled in above. A small tag is 16 + 2 × 1 = 18 high, a large one 20.8 + 2 ×
    // 4 = 28.8, rounded up to 29.
    setFixedHeight(sizeHint().height());
    setToolTip(look.name);
    setAccessibleName(_words);
    _layer = new Layer(this);
    if (_moves)
        new FeedDecorClockWatch(this, [this](workspace::FeedClock* clock) { setClock(clock); });
}

FeedDecorTag::~FeedDecorTag()
{
    // Does nothing for a tag without words, whose layer is null.
    delete _layer.data();
}

QWidget* FeedDecorTag::layer() const
{
    return _layer;
}

int FeedDecorTag::paints() const
{
    return _layer ? _layer->paints() : 0;
}

// Rounds up so that a fraction of a pixel never cuts the words: an advance of 30.2 with padding of
// 8 on both sides gives 47.
QSize FeedDecorTag::sizeHint() const
{
    if (_words.isEmpty())
        return {0, 0};
    const QFontMetricsF metrics(_style.font);
    return {int(std::ceil(metrics.horizontalAdvance(_words) + 2 * _style.padX)),
            int(std::ceil(_style.lineHeight + 2 * _style.padY))};
}

// Leaves room for the ellipsis and the padding alone, at the full height.
QSize FeedDecorTag::minimumSizeHint() const
{
    if (_words.isEmpty())
        return {0, 0};
    const QFontMetricsF metrics(_style.font);
    return {int(std::ceil(metrics.horizontalAdvance(QStringLiteral("\u2026")) + 2 * _style.padX)),
            sizeHint().height()};
}

void FeedDecorTag::setLook(const workspace::FeedLook& look)
{
    _moves = look.movesAs(workspace::FeedDecorKind::tag);
    setEffect(look.effectAs(workspace::FeedDecorKind::tag));
    setColours(decorColours(look));
    // A still look lets go of the clock, so ticks no longer repaint the tag.
    if (!_moves)
        setClock(nullptr);
}

void FeedDecorTag::setEffect(const QString& effect)
{
    if (effect == _effect)
        return;
    _effect = effect;
    if (_layer)
        _layer->update();
}

void FeedDecorTag::setColours(const FeedDecorColours& colours)
{
    if (colours == _colours)
        return;
    _colours = colours;
    if (_layer)
        _layer->update();
}

void FeedDecorTag::setClock(workspace::FeedClock* clock)
{
    if (clock == _clock)
        return;
    disconnect(_tick);
    _clock = clock;
    listen();
    if (_layer)
        _layer->update();
}

// Rebuilds the tick link from the present state, so it can be called at any time and in any order.
// A hidden tag holds no link and costs no repaints while the clock runs.
void FeedDecorTag::listen()
{
    disconnect(_tick);
    if (_clock && isVisible() && _layer)
        _tick = connect(_clock, &workspace::FeedClock::changed, _layer, qOverload<>(&QWidget::update));
}

bool FeedDecorTag::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    // A widget also gets these events when an ancestor is shown or hidden, so the link follows the
    // tag's real visibility.
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide)
        listen();
    return handled;
}

// ---- Skins -----------------------------------------------------------------------

FeedSkinLayer::FeedSkinLayer(QWidget* anchor, qreal grow, FeedSkinPainter painter)
    : FeedDecorLayer(anchor, grow, painter.part() == FeedSkinPart::edge), _painter(std::move(painter)), _grow(grow)
{
    // The base class is built first and reads the part from the argument before it is moved; from
    // here on only `_painter` is valid.
    setObjectName(_painter.part() == FeedSkinPart::edge ? QStringLiteral("feed-skin-edge")
                                                        : QStringLiteral("feed-skin-around"));
    if (_painter.clock())
        _tick = connect(_painter.clock(), &workspace::FeedClock::changed, this, qOverload<>(&QWidget::update));
}

// Both comparisons need the old painter, so it is replaced last. An unchanged clock keeps its
// link.
void FeedSkinLayer::setPainter(FeedSkinPainter painter)
{
    const bool repaint = painter.shouldRepaint(_painter);
    if (painter.clock() != _painter.clock()) {
        disconnect(_tick);
        if (painter.clock())
            _tick = connect(painter.clock(), &workspace::FeedClock::changed, this, qOverload<>(&QWidget::update));
    }
    _painter = std::move(painter);
    if (repaint)
        update();
}

void FeedSkinLayer::paintLayer(QPainter& painter, const QSizeF& size)
{
    // The skin painter draws the card at the origin, so the origin moves in by the room. With a
    // room of 36, a layer of 272 × 172 paints a card of 200 × 100.
    const qreal grow = std::ceil(_grow);
    painter.translate(grow, grow);
    _painter.paint(painter, QSizeF(size.width() - 2 * grow, size.height() - 2 * grow), &_blur);
}

FeedDecorSkin::FeedDecorSkin(std::optional<workspace::FeedLook> look, QWidget* child, qreal radius, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    // Without margins the skin has the same bounds as the child, and the layers anchored to it
    // line up with the card.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child)
        layout->addWidget(child);
    if (!look)
        return;
    const QString effect = look->effectAs(workspace::FeedDecorKind::skin);
    const FeedDecorColours colours = decorColours(*look);
    // "ember" has a still glow and a moving edge, "neon" a moving glow and a still edge, "foil" a
    // moving edge and no glow. Any other effect gets a still edge alone.
    const bool glows = effect == QLatin1String("ember") || effect == QLatin1String("neon");
    const bool aroundMoves = effect == QLatin1String("neon");
    const bool edgeMoves = effect == QLatin1String("ember") || effect == QLatin1String("foil");
    if (glows)
        _around = new FeedSkinLayer(this, skinGlowRoom, FeedSkinPainter(effect, colours, nullptr, radius, FeedSkinPart::around));
    _edge = new FeedSkinLayer(this, skinEdgeRoom, FeedSkinPainter(effect, colours, nullptr, radius, FeedSkinPart::edge));
    if (aroundMoves || edgeMoves) {
        new FeedDecorClockWatch(this, [this, aroundMoves, edgeMoves](workspace::FeedClock* clock) {
            for (const auto& [layer, moves] : {std::pair{_around.data(), aroundMoves}, std::pair{_edge.data(), edgeMoves}}) {
                // The around layer is null for "foil", and a still layer never receives the clock,
                // so it is not repainted on ticks.
                if (!layer || !moves)
                    continue;
                const FeedSkinPainter& now = layer->painter();
                // Only the clock differs from the painter in place; the rest is carried over.
                layer->setPainter(FeedSkinPainter(now.effect(), now.colours(), clock, now.radius(), now.part()));
            }
        });
    }
}

FeedDecorSkin::~FeedDecorSkin()
{
    delete _around.data();
    delete _edge.data();
}

// Returns null when there is no look or its effect has no inner layer. Otherwise the parent owns
// the new widget, which fits itself to that parent.
QWidget* FeedDecorSkin::inside(const std::optional<workspace::FeedLook>& look, qreal radius, QWidget* parent)
{
    if (!look)
        return nullptr;
    const QString effect = look->effectAs(workspace::FeedDecorKind::skin);
    if (effect != QLatin1String("ember") && effect != QLatin1String("ice"))
        return nullptr;
    return new FeedSkinInside(FeedSkinPainter(effect, decorColours(*look), nullptr, radius, FeedSkinPart::inside),
                              parent);
}

} // namespace velk::ui
