/*
 * Floats a content widget over an area, lets it be dragged and reports where it stands. The host
 * supplies a factory that receives drag callbacks and a height limit; place() sizes the result,
 * moves it and masks this widget down to it. The position comes from _dragOffset if set, else from
 * the layout's fractions, else from a default near the bottom right, and is bounded to the area.
 * Changes of the content's size go through resized(), which settles and reports the rectangle in a
 * posted frame.
 */
#include "workspace/ui/movable_trade_panel/movable_trade_panel.h"

#include "workspace/core/models/models.h"
#include "workspace/ui/view/post_frame.h"

#include <QEvent>
#include <QPointer>
#include <QRegion>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace velk::ui::chart_terminal {

namespace {

// How far the content's shadow reaches; the pointer is taken there too, so
// that the shadow is painted.
const QMargins panelShadowReach(14, 10, 14, 20);

// A stored fraction when it is a finite number within 0..1.
std::optional<double> panelFraction(const Json& layout, std::string_view key)
{
    // A value outside the range counts as missing and is not clamped: a stored 1.4 gives the
    // default place, not the far edge.
    const std::optional<double> value = models::number(layout, key);
    if (value && std::isfinite(*value) && *value >= 0 && *value <= 1) {
        return value;
    }
    return std::nullopt;
}

} // namespace

QPointF boundTradePanel(QPointF offset, QSizeF area, QSizeF panel)
{
    const qreal margin = MovableTradePanel::margin;
    // std::clamp needs an upper bound no smaller than the lower one. A panel too large for the
    // area therefore rests at the margin on the left or top.
    const qreal right = std::max(margin, area.width() - panel.width() - margin);
    const qreal bottom = std::max(margin, area.height() - panel.height() - margin);
    return {std::clamp(offset.x(), margin, right), std::clamp(offset.y(), margin, bottom)};
}

MovableTradePanel::MovableTradePanel(MovableTradePanelInputs inputs, QWidget* parent)
    : QWidget(parent), _inputs(std::move(inputs))
{
    setObjectName(QStringLiteral("movable-trade-panel"));
    // No resize event has set _area yet; resizeEvent() builds the content again if the real area
    // changes the height limit.
    buildContent();
    resized();
}

// A _dragOffset that is already set outlives the new inputs and goes before the x and y of their
// layout.
void MovableTradePanel::setInputs(MovableTradePanelInputs inputs)
{
    _inputs = std::move(inputs);
    buildContent();
}

double MovableTradePanel::contentMaxHeight() const
{
    // An area 600 high allows 584; one 50 high would leave 34 and gets 44.
    return std::max(44.0, _area.height() - 16);
}

void MovableTradePanel::buildContent()
{
    if (!_inputs.content) {
        return;
    }
    // The content keeps these callbacks and may outlive the panel, so they hold a guarded pointer.
    const QPointer<MovableTradePanel> self(this);
    _builtMaxHeight = contentMaxHeight();
    QWidget* made = _inputs.content([self](QPointF at) { if (self) self->dragStart(at); },
                                    [self](QPointF at) { if (self) self->dragMove(at); },
                                    [self](QPointF) { if (self) self->dragEnd(); }, _builtMaxHeight);
    // The factory may hand back the same widget as before; its event filter then stays in place.
    if (made != _content) {
        if (_content) {
            _content->removeEventFilter(this);
        }
        _content = made;
        if (_content) {
            _content->installEventFilter(this);
        }
    }
    if (_content && _content->parentWidget() != this) {
        // The content may come back from another placement.
        _content->setParent(this);
        _content->show();
    }
    place();
}

QPointF MovableTradePanel::shownPosition() const
{
    if (_dragOffset) {
        return boundTradePanel(*_dragOffset, _area, _panel);
    }
    const qreal width = _area.width();
    const qreal height = _area.height();
    // Fractions are of the whole area, not of the free room: 0.25 in an area 1000 wide is 250. The
    // default is turned into a fraction too, and the floor of 1 avoids dividing by zero.
    const double x = panelFraction(_inputs.layout, "x")
                         .value_or((width - _panel.width() - defaultRight) / std::max<qreal>(width, 1));
    const double y = panelFraction(_inputs.layout, "y")
                         .value_or((height - _panel.height() - defaultBottom) / std::max<qreal>(height, 1));
    return boundTradePanel(QPointF(x * width, y * height), _area, _panel);
}

void MovableTradePanel::place()
{
    // Resizing and moving the content can send events that lead back here.
    if (_placing) {
        return;
    }
    _placing = true;
    const bool held = _content && _content->parentWidget() == this;
    if (held && !_area.isEmpty()) {
        // An area of 400 by 300 gives a limit of 384 by 284. It is applied last, so it wins over
        // the size hints.
        const QSize limit(std::max(80, int(_area.width()) - 16), std::max(44, int(_area.height()) - 16));
        const QSize wanted = _content->sizeHint()
                                 .expandedTo(_content->minimumSizeHint())
                                 .boundedTo(_content->maximumSize())
                                 .boundedTo(limit);
        _content->resize(wanted);
        // Read back instead of using `wanted`, since resize() also keeps to the content's own
        // minimum size.
        _panel = QSizeF(_content->size());
    }
    if (held) {
        const QPoint at = shownPosition().toPoint();
        _content->move(at);
        // Outside the mask, clicks reach what lies beneath, so it has to follow every move of the
        // content.
        setMask(QRegion(QRect(at, _panel.toSize()).marginsAdded(panelShadowReach).intersected(rect())));
    }
    // Without content the whole area belongs to the chart.
    setAttribute(Qt::WA_TransparentForMouseEvents, !held);
    _placing = false;
}

void MovableTradePanel::resized()
{
    const QPointer<MovableTradePanel> self(this);
    postFrame(this, [self] {
        if (!self) {
            return;
        }
        if (self->_area.isEmpty()) {
            // Not laid out yet: the first area decides.
            self->_awaitingArea = true;
            return;
        }
        // Measured first: the content's laid-out size decides the place.
        self->place();
        const QPointF shown = self->shownPosition();
        if (!self->_dragOffset || *self->_dragOffset != shown) {
            // Keeps the bounded place as the offset: from now on the panel holds its pixel
            // position, not its fraction of the area.
            self->_dragOffset = shown;
            self->place();
        }
        self->reportRect(shown);
    });
}

void MovableTradePanel::resetPosition()
{
    _dragOffset.reset();
    Json layout = Json::object();
    // Only this key is carried over. Without x and y, and with the offset cleared, shownPosition()
    // returns the default place.
    layout["collapsed"] = models::isTrue(_inputs.layout, "collapsed");
    _inputs.layout = layout;
    place();
    // Copies here and below: the host may hand the panel new inputs while they run.
    if (const auto onLayout = _inputs.onLayout) {
        onLayout(layout);
    }
}

void MovableTradePanel::dragStart(QPointF global)
{
    // Starts from the place on screen, which is bounded, and not from an older offset that may lie
    // outside the area.
    _dragOffset = shownPosition();
    _lastDrag = global;
}

void MovableTradePanel::dragMove(QPointF global)
{
    const QPointF from = _dragOffset.value_or(shownPosition());
    // Bounded at each step, so overshoot is not remembered: with a right bound of 500, moving 40
    // past it and 40 back ends at 460. Global positions are used because the content moves under
    // the pointer.
    _dragOffset = boundTradePanel(from + (global - _lastDrag), _area, _panel);
    _lastDrag = global;
    place();
}

void MovableTradePanel::dragEnd()
{
    const QPointF shown = shownPosition();
    // Starts from the present layout so that its other keys survive; x and y are written as
    // shownPosition() reads them, 250 of 1000 as 0.25.
    Json layout = _inputs.layout.is_object() ? _inputs.layout : Json::object();
    layout["x"] = shown.x() / std::max<qreal>(_area.width(), 1);
    layout["y"] = shown.y() / std::max<qreal>(_area.height(), 1);
    _inputs.layout = layout;
    // The host may destroy the panel from within the callback, hence the check before reporting.
    const QPointer<MovableTradePanel> self(this);
    if (const auto onLayout = _inputs.onLayout) {
        onLayout(layout);
    }
    if (self) {
        reportRect(shown);
    }
}

void MovableTradePanel::reportRect(QPointF position)
{
    if (const auto onRect = _inputs.onRect) {
        onRect(QRectF(position, _panel));
    }
}

void MovableTradePanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _area = QSizeF(size());
    // The factory gets the height limit only when it is called, so a new limit needs a rebuild; a
    // change of width alone needs only a new placement.
    if (contentMaxHeight() != _builtMaxHeight) {
        buildContent();
    } else {
        place();
    }
    // Finishes the resized() call that found no area to work with.
    if (_awaitingArea && !_area.isEmpty()) {
        _awaitingArea = false;
        resized();
    }
}

bool MovableTradePanel::event(QEvent* event)
{
    if (event->type() == QEvent::LayoutRequest) {
        // The content's wanted size changed.
        place();
    }
    return QWidget::event(event);
}

bool MovableTradePanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _content) {
        if (event->type() == QEvent::Resize) {
            const auto* resize = static_cast<QResizeEvent*>(event);
            // Resizes made by place() arrive here as well, which is how a new content size gets
            // reported; it ends once the size stays the same.
            if (resize->size() != resize->oldSize()) {
                // Further requests before the frame share the one already posted.
                resized();
            }
        } else if (event->type() == QEvent::LayoutRequest && !_placePosted) {
            // Measured once the content's own layout has settled.
            _placePosted = true;
            const QPointer<MovableTradePanel> self(this);
            postFrame(this, [self] {
                if (self) {
                    self->_placePosted = false;
                    self->place();
                }
            });
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace velk::ui::chart_terminal

#include "moc_movable_trade_panel.cpp"
