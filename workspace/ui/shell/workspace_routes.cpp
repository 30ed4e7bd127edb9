/*
 * Makes the routes for ordinary, full-window and viewer pages. For the last two, the theme and
 * glass settings around the context are read when the route is made, then put on a holder widget
 * when the navigator runs the builder. That split matters because the page is built under another
 * parent, where those settings would not be inherited.
 */
#include "workspace/ui/shell/workspace_routes.h"

#include "workspace/ui/shell/workspace_navigation.h"
#include "workspace/ui/theme/liquid_glass.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/scope.h"

#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace velk::ui {

namespace {

// The inherited looks of one place of the tree that a page pushed elsewhere
// would lose.
struct CapturedLooks {
    // Borrowed, not copied: the theme must still exist when the route's builder runs.
    const VelkTheme* theme = nullptr;
    bool glass = false;
    int glassLevel = 1;
    bool glassHighContrast = false;

    bool any() const { return theme || glass; }
};

// What lies between the context and the root navigator. Looks above the root
// navigator reach every pushed page anyway.
CapturedLooks captureLooks(const QWidget* context)
{
    CapturedLooks looks;
    if (!context)
        return looks;
    const Navigator* root = Navigator::rootOf(context);
    const VelkTheme& here = themeOf(context);
    const VelkTheme& atRoot = themeOf(root ? static_cast<const QWidget*>(root) : context->window());
    // Compared by address. When both places resolve to the same theme object nothing is captured,
    // since the pushed page inherits it anyway.
    if (root && &here != &atRoot)
        looks.theme = &here;
    if (const LiquidGlassScope* glass = scopeBelow<LiquidGlassScope>(context, root)) {
        // The settings are copied as values, so the glass scope itself may be gone by the time the
        // page is built.
        looks.glass = true;
        looks.glassLevel = glass->level();
        looks.glassHighContrast = glass->highContrast();
    }
    return looks;
}

// Builds the page inside a plain holder that carries the captured looks.
Route::Builder withLooks(const CapturedLooks& looks, Route::Builder builder)
{
    // With nothing captured the page goes in without an extra holder around it.
    if (!looks.any())
        return builder;
    return [looks, builder = std::move(builder)](QWidget* parent) -> QWidget* {
        auto* holder = new QWidget(parent);
        holder->setObjectName(QStringLiteral("workspace-captured-looks"));
        // Theme and glass are set up before the builder runs, because a page may read them from
        // its parent in its constructor, as WorkspacePageStandIn does with the theme.
        if (looks.theme)
            applyVelkTheme(holder, *looks.theme);
        if (looks.glass)
            new LiquidGlassScope(holder, looks.glassLevel, looks.glassHighContrast);
        auto* layout = new QVBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        // An empty builder, or one that returns null, still yields a holder, only with nothing in
        // it.
        if (QWidget* page = builder ? builder(holder) : nullptr) {
            if (page->parentWidget() != holder)
                page->setParent(holder);
            layout->addWidget(page);
        }
        return holder;
    };
}

} // namespace

Route* workspacePageRoute(const QWidget* context, Route::Builder builder, const VelkTheme* look)
{
    // nativeDesktop() is constant true, so context and look have no effect here. This is not a
    // template, so the other branch must still compile.
    if constexpr (nativeDesktop()) {
        Q_UNUSED(context);
        Q_UNUSED(look);
        return new Route(std::move(builder));
    } else {
        CapturedLooks looks;
        looks.theme = look ? look : &themeOf(context);
        return new Route(withLooks(looks, std::move(builder)));
    }
}

Route* workspaceFullRoute(const QWidget* context, Route::Builder builder)
{
    auto* route = new Route(withLooks(captureLooks(context), std::move(builder)));
    route->setFullscreenDialog(true);
    return route;
}

ViewerRoute::ViewerRoute(Builder builder, const ViewerOptions& options, QObject* parent)
    : Route(std::move(builder), parent), _options(options), _easeOut(QEasingCurve::BezierSpline)
{
    // The standard ease-out: cubic (0, 0, 0.58, 1).
    _easeOut.addCubicBezierSegment(QPointF(0.0, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    // Not opaque, so the covered page can show through the black barrier while the viewer fades.
    setOpaque(false);
    setBarrierColor(Qt::black);
    setDurations(options.fadeIn, options.fadeOut);
}

qreal ViewerRoute::pageOpacity(qreal t) const { return std::clamp(t, 0.0, 1.0); }

qreal ViewerRoute::pageScale(qreal t) const
{
    if (!_options.grows)
        return 1.0;
    // Runs from 0.96 at t = 0 to 1.0 at t = 1. The ease-out does most of the growth early: t = 0.5
    // already gives about 0.987, where a straight line would give 0.98. Clamping keeps the scale
    // within those ends.
    return 0.96 + 0.04 * _easeOut.valueForProgress(std::clamp(t, 0.0, 1.0));
}

ViewerRoute* workspaceViewerRoute(const QWidget* context, Route::Builder builder, const ViewerOptions& options)
{
    // The route has no parent yet and belongs to the caller until it is pushed.
    return new ViewerRoute(withLooks(captureLooks(context), std::move(builder)), options);
}

} // namespace velk::ui

#include "moc_workspace_routes.cpp"
