/*
 * Keeps a stack of routes and gives each pushed route a frame that holds its page and draws it by
 * one transition value, 0 out of view and 1 fully in. A push builds the page inside the frame,
 * adds the route to the stack and animates the value to 1. A removal cuts the route off the stack
 * and completes it first, then animates back to 0 and deletes it, so a leaving route is in
 * _exiting and no longer in _routes. Results travel in a shared outcome apart from the route,
 * which lets a waiting caller outlive it.
 */
#include "workspace/ui/view/navigator.h"

#include "workspace/ui/view/scope.h"

#include <QCoroSignal>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QResizeEvent>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace velk::ui {

// Holds one route's page: paints the barrier and places, scales and fades the
// page by the route's transition value.
class RouteFrame final : public QWidget {
public:
    RouteFrame(Route* route, QWidget* parent) : QWidget(parent), _route(route)
    {
        // Navigator::resizeEvent finds the frames by this name; without Q_OBJECT this class cannot
        // be the target of a qobject_cast.
        setObjectName(QStringLiteral("velk-route-frame"));
    }

    void apply()
    {
        if (!_route)
            return;
        const qreal t = _route->animationValue();
        if (QWidget* page = _route->page()) {
            const qreal scale = _route->pageScale(t);
            const QSizeF size = QSizeF(this->size()) * scale;
            // Keeps the scaled page centred: in an 800 by 600 frame, a scale of 0.9 gives a 720 by
            // 540 page at (40, 30).
            const QPointF origin((width() - size.width()) / 2.0, (height() - size.height()) / 2.0);
            page->setGeometry(QRectF(origin, size).toRect());

            const qreal opacity = _route->pageOpacity(t);
            auto* effect = qobject_cast<QGraphicsOpacityEffect*>(page->graphicsEffect());
            if (opacity < 1.0) {
                if (!effect) {
                    effect = new QGraphicsOpacityEffect(page);
                    page->setGraphicsEffect(effect);
                }
                effect->setOpacity(opacity);
            } else if (effect) {
                // Fully opaque pages draw without the off-screen detour.
                page->setGraphicsEffect(nullptr);
            }
        }
        update();
    }

    // The barrier's colour as drawn now: it fades with the route.
    QColor barrierNow() const
    {
        if (!_route)
            return Qt::transparent;
        QColor colour = _route->barrierColor();
        // A barrier with alpha 0.5 is drawn at 0.2 when the transition stands at 0.4. The clamp
        // keeps a value outside 0 to 1 from pushing the alpha beyond the barrier's own.
        colour.setAlphaF(colour.alphaF() * std::clamp(_route->animationValue(), 0.0, 1.0));
        return colour;
    }

protected:
    void resizeEvent(QResizeEvent*) override { apply(); }
    void paintEvent(QPaintEvent*) override
    {
        const QColor colour = barrierNow();
        if (colour.alpha() == 0)
            return;
        QPainter painter(this);
        painter.fillRect(rect(), colour);
    }

private:
    QPointer<Route> _route;
};

// ----------------------------------------------------------------------------

Route::Route(Builder builder, QObject* parent)
    : QObject(parent), _builder(std::move(builder)),
      _outcome(new RouteOutcome, [](RouteOutcome* outcome) { outcome->deleteLater(); })
{
}

Route::~Route()
{
    // Anyone still waiting hears that the route is gone.
    complete(QVariant());
    // The frame is a child of the navigator, not of the route, so it has to be deleted here; the
    // pointer is already null if the frame went first.
    if (_frame)
        delete _frame.data();
}

void Route::setDurations(int enterMs, int exitMs)
{
    _enterMs = std::max(0, enterMs);
    _exitMs = std::max(0, exitMs);
}

qreal Route::pageOpacity(qreal) const { return 1.0; }
qreal Route::pageScale(qreal) const { return 1.0; }

bool Route::isCurrent() const { return _navigator && _navigator->top() == this; }

void Route::complete(const QVariant& result)
{
    if (_outcome->done)
        return;
    // Only the first completion counts. The state is set before the signals go out, so a slot that
    // reads result() sees the final value and a nested call returns early.
    _outcome->done = true;
    _outcome->result = result;
    Q_EMIT completed(result);
    Q_EMIT _outcome->finished(result);
}

void Route::setAnimationValue(qreal value)
{
    if (_value == value)
        return;
    _value = value;
    // The cast holds because push stores nothing but a RouteFrame here. The frame is updated
    // before the signal, so listeners find the page already placed.
    if (auto* frame = static_cast<RouteFrame*>(_frame.data()))
        frame->apply();
    Q_EMIT animationValueChanged(value);
}

// ----------------------------------------------------------------------------

Navigator::Navigator(QWidget* parent) : QWidget(parent) {}

Navigator::~Navigator()
{
    finishTransitions();
    // Routes are QObject children and go with the navigator; complete them
    // from the top first, as pops would.
    const QList<Route*> routes = _routes;
    // Emptied before the results go out, so a slot that asks for top() or canPop() meets an empty
    // stack.
    _routes.clear();
    for (auto it = routes.crbegin(); it != routes.crend(); ++it)
        (*it)->complete(QVariant());
}

Route* Navigator::push(Route::Builder builder) { return push(new Route(std::move(builder))); }

Route* Navigator::setHome(QWidget* page)
{
    // With a home already in place the given page is left untouched and the existing first route
    // is returned.
    if (!_routes.isEmpty())
        return _routes.first();
    QPointer<QWidget> home = page;
    return push(new Route([home](QWidget* parent) -> QWidget* {
        if (home)
            home->setParent(parent);
        return home;
    }));
}

Route* Navigator::push(Route* route)
{
    if (!route)
        return nullptr;
    route->setParent(this);
    route->_navigator = this;
    auto* frame = new RouteFrame(route, this);
    route->_frame = frame;
    frame->setGeometry(rect());
    QWidget* page = nullptr;
    try {
        // The route is not on the stack yet while its builder runs, so top() is still the previous
        // route. If the builder throws a std::exception, the route is pushed all the same with an
        // empty frame and can be popped as usual.
        page = route->_builder ? route->_builder(frame) : nullptr;
    } catch (const std::exception& error) {
        qWarning("A page failed to build: %s", error.what());
    }
    if (page && page->parentWidget() != frame)
        page->setParent(frame);
    route->_page = page;
    const bool firstRoute = _routes.isEmpty();
    _routes.append(route);
    // Applied at the starting value before the frame is shown, so the page does not flash up fully
    // in.
    frame->apply();
    frame->show();
    frame->raise();
    if (page)
        page->show();
    // The new route is still at its starting value and covers nothing, so the pages below stay
    // visible while it comes in; the call after the animation hides them.
    updateVisibility();
    Q_EMIT changed();
    // The home page is simply there; later routes come in over their time.
    animate(route, 1.0, firstRoute ? 0 : route->enterDuration(), [this] { updateVisibility(); });
    return route;
}

bool Navigator::pop(const QVariant& result)
{
    if (!canPop())
        return false;
    removeFrom(int(_routes.size()) - 1, result);
    return true;
}

void Navigator::popToFirst()
{
    if (canPop())
        removeFrom(1, QVariant());
}

bool Navigator::popRoute(Route* route, const QVariant& result)
{
    const int index = int(_routes.indexOf(route));
    // Index -1 is a route not on this stack and 0 is the home, which stays.
    if (index < 1)
        return false;
    removeFrom(index, result);
    return true;
}

// Takes off every route from index up. With A, B, C, D and index 1, D and then C complete with no
// value and B completes with topResult; A stays. The stack is cut and changed() emitted before any
// of them completes, so listeners see the new stack.
void Navigator::removeFrom(int index, const QVariant& topResult)
{
    QList<Route*> removed = _routes.mid(index);
    _routes.resize(index);
    updateVisibility();
    Q_EMIT changed();
    // The route that was popped gets the value; the ones above it get none.
    for (int i = int(removed.size()) - 1; i >= 0; --i) {
        Route* route = removed.at(i);
        route->complete(i == 0 ? topResult : QVariant());
        // Clicks during the exit go through to the page underneath.
        if (QWidget* frame = route->frame())
            frame->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        // Added before animate, which may run the callback at once and take the route out again.
        _exiting.append(route);
        QPointer<Route> guard = route;
        animate(route, 0.0, route->exitDuration(), [this, guard] {
            _exiting.removeAll(guard);
            if (!guard)
                return;
            if (guard->frame())
                guard->frame()->hide();
            // Deferred because this can run inside a signal of the route's own animation, which is
            // a child of the route. The route's destructor then deletes the frame.
            guard->deleteLater();
        });
    }
}

// Moves the route from its present value to the target over the full duration: a route popped when
// 0.3 in goes from 0.3 to 0. When there is nothing to animate, done runs before this returns.
void Navigator::animate(Route* route, qreal to, int ms, std::function<void()> done)
{
    if (route->_animation) {
        // Stopping short of the end emits no finished signal, so the interrupted transition's
        // callback does not run.
        route->_animation->stop();
        route->_animation->deleteLater();
    }
    if (!_animationsEnabled || ms <= 0 || route->_value == to) {
        route->setAnimationValue(to);
        done();
        return;
    }
    auto* animation = new QVariantAnimation(route);
    animation->setStartValue(route->_value);
    animation->setEndValue(to);
    animation->setDuration(ms);
    QPointer<Route> guard = route;
    connect(animation, &QVariantAnimation::valueChanged, route, [guard](const QVariant& value) {
        if (guard)
            guard->setAnimationValue(value.toReal());
    });
    route->_afterAnimation = std::move(done);
    connect(animation, &QVariantAnimation::finished, route, [guard, to] {
        if (!guard)
            return;
        guard->setAnimationValue(to);
        // The callback is taken out and the animation cleared before the call, so the callback may
        // start another transition on this route without having it wiped afterwards.
        auto after = std::move(guard->_afterAnimation);
        guard->_afterAnimation = nullptr;
        if (guard->_animation) {
            guard->_animation->deleteLater();
            guard->_animation = nullptr;
        }
        if (after)
            after();
    });
    route->_animation = animation;
    animation->start();
}

void Navigator::finishTransitions()
{
    // Works on a guarded copy, since the finish handlers change _exiting while the loop runs.
    QList<QPointer<Route>> running;
    for (Route* route : std::as_const(_routes))
        running.append(route);
    running.append(_exiting);
    for (const QPointer<Route>& route : running) {
        if (!route || !route->_animation)
            continue;
        QVariantAnimation* animation = route->_animation;
        // Jumping to the end makes the animation finish and run its handler.
        animation->setCurrentTime(animation->totalDuration());
    }
}

void Navigator::updateVisibility()
{
    // From the top down: a fully shown opaque route hides everything below.
    bool covered = false;
    for (int i = int(_routes.size()) - 1; i >= 0; --i) {
        Route* route = _routes.at(i);
        if (QWidget* frame = route->frame()) {
            frame->setVisible(!covered);
            frame->setAttribute(Qt::WA_TransparentForMouseEvents, false);
        }
        // With A and B opaque and a see-through C on top, all fully in, C and B show and A is
        // hidden. While B is only half in, A shows too.
        if (route->opaque() && route->animationValue() >= 1.0)
            covered = true;
    }
    for (const QPointer<Route>& route : std::as_const(_exiting)) {
        // Keeps a leaving page above the stack, even above a frame pushed during its exit.
        if (route && route->frame())
            route->frame()->raise();
    }
}

void Navigator::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Goes through the children rather than _routes so that frames still on their way out are
    // resized too; each frame then places its page again in its own resizeEvent.
    for (QObject* child : children()) {
        if (auto* frame = qobject_cast<QWidget*>(child); frame && frame->objectName() == QLatin1String("velk-route-frame"))
            frame->setGeometry(rect());
    }
}

bool Navigator::isRoot() const { return !ancestorOf<Navigator>(parentWidget()); }

Navigator* Navigator::of(const QWidget* widget) { return ancestorOf<Navigator>(widget); }

Navigator* Navigator::rootOf(const QWidget* widget) { return outermostAncestorOf<Navigator>(widget); }

void popRouteOf(QWidget* page, const QVariant& result)
{
    Navigator* navigator = Navigator::of(page);
    Route* top = navigator ? navigator->top() : nullptr;
    // A page already popped but still fading out finds its navigator, yet is not in the top route,
    // so closing it twice does not pop the page beneath.
    if (top && top->page() && (top->page() == page || top->page()->isAncestorOf(page)) && navigator->canPop()) {
        navigator->pop(result);
    }
}

QCoro::Task<QVariant> routeResult(Route* route)
{
    if (!route)
        co_return QVariant();
    // The outcome outlives the route for as long as this waits on it.
    std::shared_ptr<RouteOutcome> outcome = route->outcome();
    // A finished outcome has already sent its signal, and waiting for it now would never resume.
    if (outcome->done) {
        const QVariant result = outcome->result;
        co_return result;
    }
    auto finished = qCoro(outcome.get(), &RouteOutcome::finished);
    const QVariant result = co_await std::move(finished);
    co_return result;
}

} // namespace velk::ui

#include "moc_navigator.cpp"
