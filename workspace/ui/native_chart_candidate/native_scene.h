#pragma once

// The main pane of the chart in one pass, in three groups:
// - what stays while the camera moves, under the rest: background, grid and
//   axis texts, scale lines, watermark;
// - what follows the camera: session breaks, the maker's backgrounds, the
//   volume profile, a position plan, candles, the practice position, the
//   overlay study plots, the drawing layer, the maker's data and order zones;
// - what stays, over it: the last-price line, the visible high and low,
//   draft anchors and the price-axis badges.
// The status line, which follows the crosshair, is a layer of its own over
// it (NativeStatusLineLayer).
//
// Frame model, renderer and view are apart:
// - NativeSceneFrame is the immutable input of one build of the chart view.
//   Lists and objects that decide a repaint are compared by identity, so
//   deciding costs nothing beside a paint.
// - NativeSceneRenderer paints a frame into any QPainter. It reads the
//   camera and clock at paint time and uses no widget.
// - NativeSceneLayer is the pane's widget: it paints the renderer and
//   repaints when the camera or clock notifies, or when a new frame says it
//   must; a pointer move alone never repaints it.

#include "workspace/core/native_chart/documents/appearance.h"
#include "workspace/core/native_chart/drawings/drawing_projection.h"
#include "workspace/core/native_chart/drawings/drawings.h"
#include "workspace/core/native_chart/drawings/position_plan.h"
#include "workspace/core/native_chart/profiles/profile_settings.h"
#include "workspace/core/native_chart/profiles/volume_profile.h"
#include "workspace/core/native_chart/replay/replay.h"
#include "workspace/core/native_chart/series/chart.h"
#include "workspace/core/native_chart/studies/configuration.h"
#include "workspace/ui/native_chart_candidate/native_chart_clock.h"
#include "workspace/ui/native_chart_candidate/native_chart_geometry.h"
#include "workspace/ui/native_chart_candidate/native_crosshair.h"
#include "workspace/ui/native_chart_candidate/native_notifier_link.h"
#include "workspace/ui/native_chart_candidate/native_view.h"

#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QMetaObject>
#include <QPainter>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <array>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace velk::workspace {
class NativeVolumeDrawingCache;
}

namespace velk::ui {

namespace scene_detail {
struct Frame;
}

class NativeCompanyChartData;
class NativeOrderBlock;

// The per-candle bars that forecast drawings are scored against: close time =
// time + the timeframe's length. Empty for a code without a length. One
// process-wide memo answers the very same list while the bar list object,
// the timeframe, the count and the last bar's high, low and close stay the
// same. UI thread only.
std::shared_ptr<const QList<workspace::NativeForecastBar>> nativeForecastBars(const workspace::BarList& bars,
                                                                             const QString& timeframe);

struct NativeSceneFrame {
    // Compared by identity: a new list object is a new picture.
    workspace::BarList bars;
    workspace::NativeVolumeDrawingCache* volumeCache = nullptr;
    QString dataKey;
    QPointer<NativeView> view;
    QSizeF size;
    // The canvas counts as dark.
    bool dark = false;
    QList<workspace::NativeStudyInstance> overlayStudies;
    // Bottom first. Not compared: `revision` covers it.
    QList<workspace::NativeDrawingRef> drawings;
    int revision = 0;
    QList<workspace::NativeAnchor> draftAnchors;
    std::shared_ptr<const QList<NativeOrderBlock>> orderBlocks;
    std::shared_ptr<const NativeCompanyChartData> companyData;
    // Decimals, 0 to 16.
    int precision = 3;
    std::shared_ptr<const workspace::NativeVolumeProfile> profile;
    // None: the default style.
    std::shared_ptr<const workspace::NativeProfileAppearance> profileAppearance;
    std::shared_ptr<const workspace::NativePositionPlan> positionPlan;
    std::shared_ptr<const workspace::NativeReplayPosition> replayPosition;
    bool showLabels = true;
    // None while a drawing's text is being edited.
    std::optional<QString> selectedId;
    // Prepared for painting: every colour role holds a concrete colour.
    std::shared_ptr<const workspace::NativeChartAppearance> appearance;
    QPointer<NativeChartClock> now;
    QString timeframe;
    bool live = false;
    QString instrument;
    std::optional<QString> symbolName;
    // Read by the status line layer, not by the scene's paint.
    QPointer<NativeCrosshairPoint> crosshair;
    // Left margin of the status line.
    double leftInset = 8;

    // Whether a frame that replaces `old` must repaint at once: identities
    // and numbers only (a NaN never equals itself).
    bool shouldRepaint(const NativeSceneFrame& old) const;
};

class NativeSceneRenderer {
public:
    explicit NativeSceneRenderer(std::shared_ptr<const NativeSceneFrame> frame);

    const NativeSceneFrame& frame() const { return *_frame; }
    const std::shared_ptr<const NativeSceneFrame>& frameObject() const { return _frame; }

    // One frame into a canvas of `canvasSize` (the pane); the geometry uses
    // the frame's own size. Never throws: when the geometry cannot be built
    // only the background is painted, and after any other failure what was
    // painted stays, with the painter's state restored.
    void paint(QPainter& painter, QSizeF canvasSize);

    // The geometry of the frame, from the renderer's cache; the chart view
    // maps pointer positions through it. Throws the geometry's errors.
    std::shared_ptr<const NativeChartGeometry> geometry();
    // A price at the chart's precision.
    QString priceText(double price) const;
    // The viewport the drawing layer projects through for `geometry`; the
    // chart view builds its hit testing on the same one.
    workspace::NativeDrawingViewport drawingViewport(const NativeChartGeometry& geometry) const;

    // The bar the status line shows: the one under the crosshair point,
    // clamped to the bars, else the newest. -1 without bars.
    static qsizetype statusBarIndex(const NativeChartGeometry& geometry, qsizetype barCount,
                                    const std::optional<QPointF>& crosshair);
    // The status line of bar `index`: title, values, change and volume as
    // the appearance asks, joined with " · ". NativeStatusLineLayer shows it.
    QString statusText(qsizetype index) const;

    // One line of Roboto text cut with "…", its top-left corner at `topLeft`,
    // laid out as plain text to at most max(maxWidth, 1).
    static void text(QPainter& painter, const QString& text, QPointF topLeft, const QColor& color,
                     double font = 10, double maxWidth = 200);

    // One visible drawing of the drawing layer as this paint projects it:
    // while the camera stays, what the layer paints follows from these alone.
    struct SceneDrawing {
        workspace::NativeDrawingRef drawing;
        bool selected = false;
        // Painted by the position painter rather than from primitives.
        bool position = false;
        workspace::NativePrimitives primitives;
        // A position's left and right edge and its entry, stop and target
        // rows, as the position painter places them.
        std::array<double, 5> place{};
    };

    // Hands over the image of the camera's layers a renderer this one
    // replaces painted: the chart view builds a new frame for each step of a
    // pan, whose image the next step moves rather than paints again. It is
    // reused only where this renderer's frame is proven to paint the same.
    void takeCameraImage(NativeSceneRenderer& previous);
    // Whether the last paint moved the kept image of the camera's layers
    // (painting only the columns a pan brought in) rather than painting them
    // whole.
    bool movedCameraImage() const { return _moved; }

private:
    struct CameraMemo;

    void paintFrame(QPainter& painter, QSizeF canvasSize, int& saves);
    // Stops at a drawing whose projection fails unexpectedly, with `failure`
    // set.
    std::vector<SceneDrawing> projectSceneDrawings(const workspace::NativeDrawingViewport& viewport,
                                                   std::exception_ptr& failure) const;
    // The camera's layers over the canvas: through the kept image where the
    // painter paints a raster image at whole pixels, moved and painted only
    // in the columns a pan brings in where that paints the same.
    void paintCamera(QPainter& painter, const scene_detail::Frame& s, QSizeF canvasSize,
                     const std::shared_ptr<const NativeChartGeometry>& geometry,
                     const workspace::NativeDrawingViewport& viewport, const std::vector<SceneDrawing>& layer,
                     bool failed, const std::optional<QDateTime>& now);
    // The whole pixels the kept image must move to show this frame's camera
    // layers, or none where that cannot be proven to paint the same (a
    // changed frame, price range, bar width or plot, a changed position or
    // selected drawing, or a layer placed by the plot's edges).
    struct CameraMove {
        int dx = 0;
        // Where drawings placed by the plot's edges were and are, in plot
        // coordinates: painted again.
        QList<QRectF> damage;
    };
    std::optional<CameraMove> cameraShift(const CameraMemo& memo, const NativeChartGeometry& geometry,
                                          const std::vector<SceneDrawing>& layer) const;

    std::shared_ptr<const NativeSceneFrame> _frame;
    NativeGeometryCache _geometryCache;
    std::shared_ptr<CameraMemo> _camera;
    bool _moved = false;
};

// The scene's widget in the main pane's layer stack.
class NativeSceneLayer : public QWidget {
    Q_OBJECT
public:
    explicit NativeSceneLayer(QWidget* parent = nullptr);

    // Takes a new frame; repaints when there was none or the frame says so.
    void setFrame(std::shared_ptr<const NativeSceneFrame> frame);
    NativeSceneRenderer* renderer() const { return _renderer.get(); }
    // Paint events handled so far, and the frames rendered for them: a paint
    // that only exposes the layer reuses the last frame.
    int paintCount() const { return _paints; }
    int renderCount() const { return _renders; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void invalidate();

    std::unique_ptr<NativeSceneRenderer> _renderer;
    NativeNotifierLink _viewLink;
    NativeNotifierLink _clockLink;
    QImage _picture;
    bool _dirty = true;
    int _paints = 0;
    int _renders = 0;
};

} // namespace velk::ui
