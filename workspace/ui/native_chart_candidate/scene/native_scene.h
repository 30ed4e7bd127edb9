#pragma once

// The main pane of the chart in one pass: background, grid and axis texts,
// the market layers inside the plot (session breaks, watermark, the maker's
// backgrounds, the volume profile, a position plan, candles, the last-price
// line, the practice position, the visible high and low), the overlay study
// plots, the drawing layer and the price-axis badges. The status line, which
// follows the crosshair, is a layer of its own over it (NativeStatusLineLayer).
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
#include "workspace/ui/native_chart_candidate/scene/native_chart_clock.h"
#include "workspace/ui/native_chart_candidate/scene/native_chart_geometry.h"
#include "workspace/ui/native_chart_candidate/scene/native_crosshair.h"
#include "workspace/ui/native_chart_candidate/scene/native_notifier_link.h"
#include "workspace/ui/native_chart_candidate/scene/native_view.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QMetaObject>
#include <QPainter>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace velk::workspace {
class NativeVolumeDrawingCache;
}

namespace velk::ui {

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

// The drawings a renderer keeps as images of their own while the camera
// pans (see NativeSceneRenderer::adoptKeptDrawings).
struct NativeSceneKeptDrawings;
class NativeLinePictures;

class NativeSceneRenderer {
public:
    explicit NativeSceneRenderer(std::shared_ptr<const NativeSceneFrame> frame);
    ~NativeSceneRenderer();

    // Paint speed: while the camera only pans (the same bar width, price
    // range and size), each drawing is laid from an image of its own painted
    // at an earlier frame and moved by the pan, where it projects to the same
    // shapes moved by as many whole pixels and the image holds all of it that
    // shows; every other drawing is painted as it is. Laid through its own
    // image, a translucent fill rounds up to two levels apart from one
    // painted straight on the frame. A renderer that replaces `older` for the
    // next frame of the same chart takes over what it kept; a drawing object,
    // its selection or the appearance changed simply paints again.
    void adoptKeptDrawings(NativeSceneRenderer& older);
    // The drawings the last paint laid from their images.
    int keptDrawingsLaid() const { return _keptDrawingsLaid; }
    // The grid lines kept as pictures of their own.
    qsizetype linePictures() const;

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

private:
    void paintFrame(QPainter& painter, QSizeF canvasSize, int& saves);

    std::shared_ptr<const NativeSceneFrame> _frame;
    NativeGeometryCache _geometryCache;

    // Scene market cache: the layers under the drawings, and the drawing
    // layer itself while it paints the same, kept as an image while the
    // camera, the canvas and the painter stay.
    struct SceneBaseKey {
        std::shared_ptr<const NativeChartGeometry> geometry;
        QSizeF canvas;
        QSize pixels;
        qreal ratio = 1;
        QPoint offset;
        int hints = 0;
        bool operator==(const SceneBaseKey& other) const;
    };
    // One visible drawing of the drawing layer as this paint projects it:
    // while the camera stays, what the layer paints follows from these alone.
    struct SceneDrawing {
        workspace::NativeDrawingRef drawing;
        bool selected = false;
        // Painted by the position painter rather than from primitives.
        bool position = false;
        workspace::NativePrimitives primitives;
    };
    struct SceneBase {
        // The render hints the drawing layer starts from.
        QPainter::RenderHints hints;
        // The drawing layer came with the image.
        bool drawings = false;
    };
    // Stops at a drawing whose projection fails unexpectedly, with `failure`
    // set.
    std::vector<SceneDrawing> projectSceneDrawings(const workspace::NativeDrawingViewport& viewport,
                                                   std::exception_ptr& failure) const;
    SceneBase paintSceneBase(QPainter& painter, QSizeF canvasSize,
                             const std::shared_ptr<const NativeChartGeometry>& geometry,
                             const workspace::NativeDrawingViewport& viewport, const std::vector<SceneDrawing>& layer);
    // Paints a drawing of the layer from the given primitives (its own or
    // some of them).
    using SceneDrawingPaint =
        std::function<void(QPainter&, const SceneDrawing&, const workspace::NativePrimitives&)>;
    // Layer 19 on `painter` (translated to the plot and clipped to it), the
    // drawings kept as images where they can be.
    void paintDrawingLayer(QPainter& painter, const std::vector<SceneDrawing>& layer,
                           const std::shared_ptr<const NativeChartGeometry>& geometry,
                           const SceneDrawingPaint& paintOne);
    std::optional<SceneBaseKey> _sceneBaseSeen;
    std::vector<SceneDrawing> _sceneDrawingsSeen;
    std::optional<SceneBaseKey> _sceneBaseKey;
    QImage _sceneBase;
    QPainter::RenderHints _sceneBaseHints;
    // The drawing layer painted into the image over the market, when the
    // image is opaque and the target takes its pixels as they are.
    bool _sceneBaseHoldsDrawings = false;
    // The market seen under the current key lets the target show through.
    bool _sceneBaseSeeThrough = false;
    std::vector<SceneDrawing> _sceneBaseDrawings;
    std::shared_ptr<NativeSceneKeptDrawings> _keptDrawings;
    int _keptDrawingsLaid = 0;
    // The grid's dotted and dashed lines as pictures; never null, and taken
    // over by a renderer that replaces this one.
    std::unique_ptr<NativeLinePictures> _lines;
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
