#pragma once

// The routes every workspace page pushes with, so that pushed pages look and
// move alike across the workspace. Each returns a route for the caller to push
// on the navigator of its choice (Navigator::of or Navigator::rootOf), and to
// wait for with routeResult.

#include "workspace/ui/view/navigator.h"

#include <QEasingCurve>

class QWidget;

namespace velk::ui {

struct VelkTheme;

// An ordinary page: opaque, the covered page keeps its state. On the desktop
// the builder's page is used as it is; elsewhere it would be drawn in `look`,
// or in the theme of `context` without one.
Route* workspacePageRoute(const QWidget* context, Route::Builder builder, const VelkTheme* look = nullptr);

// A page over the whole window, shown as a full-screen dialog. The looks that
// lie between `context` and the root navigator (an overridden theme, a glass
// scope) are captured now and the page is drawn in them, so a page pushed on
// the root navigator keeps the look of the place it was opened from.
Route* workspaceFullRoute(const QWidget* context, Route::Builder builder);

struct ViewerOptions {
    int fadeIn = 160;   // milliseconds
    int fadeOut = 120;  // milliseconds
    bool grows = false; // grows from 96 % on entry
};

// A media viewer: not opaque, over a black barrier, fading in and out; with
// `grows` the page also scales from 0.96 to 1.0 along an ease-out curve. The
// looks are captured as for workspaceFullRoute.
class ViewerRoute final : public Route {
    Q_OBJECT
public:
    ViewerRoute(Builder builder, const ViewerOptions& options, QObject* parent = nullptr);

    const ViewerOptions& options() const { return _options; }
    qreal pageOpacity(qreal t) const override;
    qreal pageScale(qreal t) const override;

private:
    ViewerOptions _options;
    QEasingCurve _easeOut;
};

ViewerRoute* workspaceViewerRoute(const QWidget* context, Route::Builder builder, const ViewerOptions& options = {});

} // namespace velk::ui
