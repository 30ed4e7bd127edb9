#pragma once

// A stack of pages in one widget: the first route is the navigator's home, and
// each push covers what is below it until it is popped. Opaque routes hide the
// pages below once they are fully in (the covered pages keep their state);
// other routes let them show through behind a barrier colour.
//
// Navigators nest: `Navigator::of` is the nearest one above a widget and
// `Navigator::rootOf` the outermost one (the window's). A page pushed on the
// root navigator sits outside every inner branch and does not see that
// branch's scopes.
//
// A route completes exactly once: with the value given to pop, or with no
// value when it is removed otherwise (popToFirst, the navigator going away).
// Callers wait for it with `routeResult` (no nested event loop).

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>

class QVariantAnimation;

namespace velk::ui {

class Navigator;

// What a waiting caller holds: lives until every waiter has resumed.
class RouteOutcome final : public QObject {
    Q_OBJECT
public:
    bool done = false;
    QVariant result;
Q_SIGNALS:
    void finished(const QVariant& result);
};

class Route : public QObject {
    Q_OBJECT
public:
    using Builder = std::function<QWidget*(QWidget* parent)>;

    explicit Route(Builder builder, QObject* parent = nullptr);
    ~Route() override;

    // Look and motion, read when the route is pushed.
    bool opaque() const { return _opaque; }
    void setOpaque(bool on) { _opaque = on; }
    QColor barrierColor() const { return _barrierColor; }
    void setBarrierColor(const QColor& colour) { _barrierColor = colour; }
    bool fullscreenDialog() const { return _fullscreenDialog; }
    void setFullscreenDialog(bool on) { _fullscreenDialog = on; }
    int enterDuration() const { return _enterMs; }
    int exitDuration() const { return _exitMs; }
    void setDurations(int enterMs, int exitMs);

    // The page's opacity and scale at a point of the transition (0: out of
    // view, 1: fully in). The plain route shows the page unchanged.
    virtual qreal pageOpacity(qreal t) const;
    virtual qreal pageScale(qreal t) const;

    // State once pushed.
    Navigator* navigator() const { return _navigator; }
    QWidget* page() const { return _page; }
    // The widget that holds the page and paints the barrier.
    QWidget* frame() const { return _frame; }
    qreal animationValue() const { return _value; }
    bool isCurrent() const;
    bool isCompleted() const { return _outcome->done; }
    QVariant result() const { return _outcome->result; }
    std::shared_ptr<RouteOutcome> outcome() const { return _outcome; }

Q_SIGNALS:
    void completed(const QVariant& result);
    void animationValueChanged(qreal value);

private:
    friend class Navigator;
    friend class RouteFrame;
    void complete(const QVariant& result);
    void setAnimationValue(qreal value);

    Builder _builder;
    bool _opaque = true;
    QColor _barrierColor = Qt::transparent;
    bool _fullscreenDialog = false;
    int _enterMs = 0;
    int _exitMs = 0;
    Navigator* _navigator = nullptr;
    QPointer<QWidget> _page;
    QPointer<QWidget> _frame;
    QPointer<QVariantAnimation> _animation;
    std::function<void()> _afterAnimation;
    qreal _value = 0;
    std::shared_ptr<RouteOutcome> _outcome;
};

class Navigator : public QWidget {
    Q_OBJECT
public:
    explicit Navigator(QWidget* parent = nullptr);
    ~Navigator() override;

    // Pushes the route (the navigator takes it) and returns it.
    Route* push(Route* route);
    Route* push(Route::Builder builder);
    // The home page: pushed as the first route when the stack is empty.
    Route* setHome(QWidget* page);

    bool canPop() const { return _routes.size() > 1; }
    // Pops the top route with `result`; nothing happens on the first route.
    bool pop(const QVariant& result = QVariant());
    // Pops every route above the first.
    void popToFirst();
    // Pops `route` and every route above it (with no value); false when the
    // route is not on this navigator or is the first.
    bool popRoute(Route* route, const QVariant& result = QVariant());

    int depth() const { return int(_routes.size()); }
    Route* top() const { return _routes.isEmpty() ? nullptr : _routes.last(); }
    Route* first() const { return _routes.isEmpty() ? nullptr : _routes.first(); }
    const QList<Route*>& routes() const { return _routes; }

    // Without animations every transition ends at once (reduced motion).
    void setAnimationsEnabled(bool on) { _animationsEnabled = on; }
    bool animationsEnabled() const { return _animationsEnabled; }
    // Ends every running transition now.
    void finishTransitions();

    // No navigator above this one.
    bool isRoot() const;
    // The nearest navigator at or above the widget, or none.
    static Navigator* of(const QWidget* widget);
    // The outermost navigator above the widget, or none.
    static Navigator* rootOf(const QWidget* widget);

Q_SIGNALS:
    // The stack changed (a push or a pop).
    void changed();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void animate(Route* route, qreal to, int ms, std::function<void()> done);
    void removeFrom(int index, const QVariant& topResult);
    void updateVisibility();

    QList<Route*> _routes;
    QList<QPointer<Route>> _exiting;
    bool _animationsEnabled = true;
};

// Pops the top route with `result` when it holds `page` (or is `page`) and
// is not the last one; a page that left by another way pops nothing.
void popRouteOf(QWidget* page, const QVariant& result);

// The result the route completes with; resumes queued. A route that is gone
// already gives no value.
QCoro::Task<QVariant> routeResult(Route* route);

} // namespace velk::ui
