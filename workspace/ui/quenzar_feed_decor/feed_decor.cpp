#include "workspace/ui/quenzar_feed_decor/feed_decor.h"

#include "workspace/ui/quenzar_feed_decor/feed_motion.h"

#include <QBoxLayout>
#include <QEvent>
#include <QPainter>

#include <cmath>
#include <exception>

namespace velk::ui {

namespace {

// The child fills the wrapper.
void wrapChild(QWidget* wrapper, QWidget* child)
{
    auto* layout = new QVBoxLayout(wrapper);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child)
        layout->addWidget(child);
}

} // namespace

// ---- Clock area ------------------------------------------------------------------

FeedDecorMotion::FeedDecorMotion(QWidget* child, platform::TimerFactory* timers, platform::AppLifecycle* lifecycle,
                                 QWidget* parent)
    : QWidget(parent), _clock(new workspace::FeedClock(timers, lifecycle, true, this))
{
    setObjectName(QStringLiteral("feed-decor-motion"));
    wrapChild(this, child);
    _motion = new FeedMotionWatch(this, [this] { recheck(); });
    recheck();
}

FeedDecorMotion::~FeedDecorMotion()
{
    // A window closes as its widget part ends, after this: the watch would
    // then call back into what is no longer the area.
    delete _motion;
    _clock->dispose();
}

void FeedDecorMotion::recheck()
{
    const bool allowed = feedMoves(this);
    _clock->run(allowed);
    if (allowed == _allowed)
        return;
    _allowed = allowed;
    Q_EMIT clockChanged();
}

FeedDecorMotion* FeedDecorMotion::areaOf(const QWidget* widget)
{
    for (const QWidget* at = widget; at; at = at->parentWidget()) {
        if (auto* area = qobject_cast<FeedDecorMotion*>(const_cast<QWidget*>(at)))
            return area;
    }
    return nullptr;
}

workspace::FeedClock* FeedDecorMotion::clockOf(const QWidget* widget)
{
    FeedDecorMotion* area = areaOf(widget);
    return area && area->_allowed ? area->_clock : nullptr;
}

FeedDecorClockWatch::FeedDecorClockWatch(QWidget* owner, std::function<void(workspace::FeedClock*)> onClock)
    : QObject(owner), _owner(owner), _onClock(std::move(onClock))
{
    owner->installEventFilter(this);
    resolve();
}

bool FeedDecorClockWatch::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _owner && (event->type() == QEvent::Show || event->type() == QEvent::ParentChange)) {
        try {
            resolve();
        } catch (const std::exception&) {
            // The decoration keeps its clock until the next change.
        }
    }
    return QObject::eventFilter(watched, event);
}

void FeedDecorClockWatch::resolve()
{
    FeedDecorMotion* area = FeedDecorMotion::areaOf(_owner);
    if (area != _area) {
        disconnect(_areaConnection);
        _area = area;
        if (area)
            _areaConnection = connect(area, &FeedDecorMotion::clockChanged, this, [this] { update(); });
    }
    update();
}

void FeedDecorClockWatch::update()
{
    workspace::FeedClock* clock = FeedDecorMotion::clockOf(_owner);
    if (clock == _clock)
        return;
    _clock = clock;
    if (_onClock)
        _onClock(clock);
}

// ---- Paint layers ----------------------------------------------------------------

FeedDecorLayer::FeedDecorLayer(QWidget* anchor, qreal grow, bool over)
    : QWidget(nullptr), _anchor(anchor), _grow(grow), _over(over)
{
    setAttribute(Qt::WA_TranslucentBackground);
    markDecorative(this);
    watchChain();
}

FeedDecorLayer::~FeedDecorLayer() = default;

void FeedDecorLayer::watchChain()
{
    for (const QPointer<QWidget>& widget : _watched) {
        if (widget)
            widget->removeEventFilter(this);
    }
    _watched.clear();
    for (QWidget* at = _anchor; at; at = at->parentWidget()) {
        at->installEventFilter(this);
        _watched.emplace_back(at);
    }
}

bool FeedDecorLayer::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ParentChange:
        watchChain();
        [[fallthrough]];
    case QEvent::Hide:
        // A hide may come from a window being closed on its way to deletion:
        // the layer only follows the anchor's visibility then, since moving
        // it into another parent there touches widgets already half gone.
        if (watched != this && parentWidget())
            setVisible(_anchor && _anchor->isVisibleTo(parentWidget()));
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
        if (watched != this) {
            try {
                place();
            } catch (const std::exception&) {
                // The layer stays where it was until the next change.
            }
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void FeedDecorLayer::place()
{
    if (_placing || !_anchor)
        return;
    _placing = true;
    const int grow = int(std::ceil(_grow));
    // The host is the nearest ancestor with room, else the anchor's window;
    // the branch is always the host's child that holds the anchor, so the
    // layer stacks next to it even when no ancestor has room. Stacked
    // against the host itself it would stay wherever it was put, over the
    // card a glow belongs under.
    QWidget* host = nullptr;
    QWidget* branch = _anchor;
    QRect wanted;
    for (QWidget* at = _anchor->parentWidget(); at; branch = at, at = at->parentWidget()) {
        wanted = QRect(_anchor->mapTo(at, QPoint(0, 0)), _anchor->size()).adjusted(-grow, -grow, grow, grow);
        host = at;
        if (at->rect().contains(wanted) || at->isWindow())
            break;
    }
    if (!host) {
        hide();
        _placing = false;
        return;
    }
    if (parentWidget() != host)
        setParent(host);
    setGeometry(wanted);
    if (_over) {
        // Just above the anchor's branch, under whatever follows it.
        const QObjectList& siblings = host->children();
        const qsizetype at = siblings.indexOf(branch);
        QWidget* next = nullptr;
        for (qsizetype i = at + 1; at >= 0 && i < siblings.size() && !next; ++i) {
            auto* widget = qobject_cast<QWidget*>(siblings[i]);
            if (widget && widget != this && !widget->isWindow())
                next = widget;
        }
        if (next)
            stackUnder(next);
        else
            raise();
    } else {
        stackUnder(branch);
    }
    setVisible(_anchor->isVisibleTo(host));
    _placing = false;
}

void FeedDecorLayer::paintEvent(QPaintEvent*)
{
    try {
        ++_paints;
        QPainter painter(this);
        paintLayer(painter, QSizeF(size()));
    } catch (const std::exception&) {
        // A failed paint leaves the decoration out for one frame.
    }
}

FeedFrameLayer::FeedFrameLayer(QWidget* anchor, qreal grow, FeedFramePainter painter)
    : FeedDecorLayer(anchor, grow), _painter(std::move(painter))
{
    setObjectName(QStringLiteral("feed-frame-layer"));
    follow(_painter.clock());
}

void FeedFrameLayer::follow(workspace::FeedClock* clock)
{
    disconnect(_tick);
    if (clock)
        _tick = connect(clock, &workspace::FeedClock::changed, this, qOverload<>(&QWidget::update));
}

void FeedFrameLayer::setPainter(FeedFramePainter painter)
{
    const bool repaint = painter.shouldRepaint(_painter);
    if (painter.clock() != _painter.clock())
        follow(painter.clock());
    _painter = std::move(painter);
    if (repaint)
        update();
}

void FeedFrameLayer::setClock(workspace::FeedClock* clock)
{
    setPainter(FeedFramePainter(_painter.effect(), _painter.colours(), clock));
}

void FeedFrameLayer::paintLayer(QPainter& painter, const QSizeF& size)
{
    _painter.paint(painter, size, _kept);
}

void FeedFrameLayer::hideEvent(QHideEvent* event)
{
    // A page held hidden keeps no frame images; a show paints them again.
    _kept = FeedFrameKept();
    FeedDecorLayer::hideEvent(event);
}

// ---- Frames, skins, tags ---------------------------------------------------------

FeedDecorFrame::FeedDecorFrame(std::optional<workspace::FeedLook> look, int size, QWidget* avatar, QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(size, size);
    wrapChild(this, avatar);
    if (!look)
        return;
    if (!look->name.isEmpty())
        setToolTip(look->name);
    _layer = new FeedFrameLayer(this, size / 4.0,
                                FeedFramePainter(look->effectAs(workspace::FeedDecorKind::frame), decorColours(*look),
                                                 nullptr));
    if (look->movesAs(workspace::FeedDecorKind::frame)) {
        new FeedDecorClockWatch(this, [layer = _layer](workspace::FeedClock* clock) {
            if (layer)
                layer->setClock(clock);
        });
    }
}

FeedDecorFrame::~FeedDecorFrame()
{
    delete _layer.data();
}

} // namespace velk::ui

#include "moc_feed_decor.cpp"
