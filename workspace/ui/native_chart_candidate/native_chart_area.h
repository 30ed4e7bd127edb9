#pragma once

// The chart view's main pane: the plot with its axis strips as a stack of
// layers (scene, crosshair, live-position layer, live stroke), the controls
// over it (scale-mode and navigation buttons, "Create price alert", the
// drawing toolbar, the selected drawing's toolbar, the on-chart text editor,
// the status card) and the routing of pointer gestures to the chart's
// operations.
//
// The widgets are made once; buildChartArea() hands them fresh inputs on
// every rebuild of the chart's state and every resize. Each painter is its
// own widget so that a pointer move repaints only the crosshair and a
// freehand stroke only the stroke.

#include "workspace/ui/view/chart_gesture_recognizer.h"

#include <QColor>
#include <QFrame>
#include <QList>
#include <QPointer>
#include <QSizeF>
#include <QStringView>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QScrollArea;
class QToolButton;

namespace velk::platform {
class SystemClock;
}

namespace velk::workspace {
class NativeChartAppearance;
class NativeDrawing;
using NativeDrawingRef = std::shared_ptr<const NativeDrawing>;
}

namespace velk::ui {

class KeyedSlot;
class NativeChartCandidateState;
class NativeChartGeometry;
class NativeCrosshairLayer;
class NativeLivePositionLayer;
class NativeLiveStrokeLayer;
class NativeSceneLayer;
class NativeStatusLineLayer;
class NativeTextEditLayer;
struct NativeLiveStrokeFrame;
struct NativeSceneFrame;

class NativeChartArea final : public QWidget {
    Q_OBJECT
public:
    // The selection toolbar's size rules.
    static constexpr double selectionToolbarHeight = 44;
    static constexpr double selectionToolbarMaxWidth = 620;
    static constexpr double selectionToolbarMinWidth = 48;
    // Where the bar first shows: below the plot's price legend, which it
    // would cover higher up, and the broker position picker under it.
    static constexpr double selectionToolbarTop = 60;
    static constexpr qint64 drawingDoubleTapMinMs = 40;
    static constexpr qint64 drawingDoubleTapMaxMs = 350;
    static constexpr double drawingDoubleTapDistance = 14;
    static constexpr double orderZoneTapMargin = 6;
    static constexpr int maxPointers = 10;

    NativeChartArea(NativeChartCandidateState* state, QWidget* parent = nullptr);
    ~NativeChartArea() override;

    // Brings every layer and control up to the chart's state. Never throws.
    void buildChartArea();
    int buildCount() const { return _builds; }

    // min(max(w − 68, 48), 620) for a plot `plotWidth` wide.
    static double selectionToolbarWidth(double plotWidth);
    // The toolbar's place kept inside the plot.
    static QPointF clampSelectionToolbar(QPointF topLeft, double plotLeft, double plotWidth, double plotHeight,
                                         double toolbarWidth);

    // The layers and controls, for the chart view's host and tests.
    QWidget* plot() const { return _plot; }
    NativeSceneLayer* scene() const { return _scene; }
    NativeCrosshairLayer* crosshairLayer() const { return _crosshair; }
    NativeLiveStrokeLayer* liveStrokeLayer() const { return _stroke; }
    NativeLivePositionLayer* livePositionLayer() const { return _livePositions; }
    QWidget* selectionToolbar() const { return _selectionToolbar; }
    QLabel* statusCard() const { return _statusCard; }
    KeyedSlot* drawingToolbarSlot() const { return _toolbarSlot; }
    ChartGestureRecognizer* gestures() const { return _gestures; }
    int livePositionBuilds() const { return _livePositionBuilds; }

    // The status line over the scene, and the selection toolbar's parts.
    NativeStatusLineLayer* statusLine() const { return _statusLine; }
    QWidget* selectionToolbarRow() const { return _selectionRow; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::shared_ptr<const NativeChartGeometry> geometry() const;
    void buildLayers();
    void buildControls(const NativeChartGeometry* geometry);
    void buildSelectionToolbar(const NativeChartGeometry* geometry);
    void buildLivePositions();
    void placeStatusCard(const NativeChartGeometry* geometry, bool selection);
    void followToolbarInput(const QWidget* toolbar);
    void showFailure(const std::exception* error);
    template <typename Handler>
    void guarded(Handler&& handler);

    // Gestures.
    void pointerDown(const ChartPointerDetails& pointer);
    void pointerUp(const ChartPointerDetails& pointer);
    void pointerCancel(const ChartPointerDetails& pointer);
    void tap(const ChartTapDetails& tap);
    void secondaryTap(const ChartTapDetails& tap);
    void scaleStart(const ChartScaleDetails& details);
    void scaleUpdate(const ChartScaleDetails& details);
    void scaleEnd(const ChartScaleDetails& details);
    void longPressStart(const ChartPressDetails& press);
    void longPressMove(const ChartPressDetails& press);
    void longPressEnd(const ChartPressDetails& press);
    void longPressCancel();
    void abandonStroke();
    bool tapOrderZone(QPointF point, const NativeChartGeometry& geometry);

    // Selection toolbar operations.
    void duplicateSelected();
    void deleteSelected();
    void toggleSelectedLock();
    void chooseTextSize();

    QPointer<NativeChartCandidateState> _state;
    std::unique_ptr<platform::SystemClock> _ownClock;
    int _builds = 0;
    bool _building = false;

    QWidget* _plot = nullptr;
    NativeSceneLayer* _scene = nullptr;
    NativeCrosshairLayer* _crosshair = nullptr;
    NativeLivePositionLayer* _livePositions = nullptr;
    NativeLiveStrokeLayer* _stroke = nullptr;
    std::shared_ptr<const NativeLiveStrokeFrame> _strokeFrame;
    QWidget* _priceAxis = nullptr;
    QWidget* _timeAxis = nullptr;
    QWidget* _scaleButtons = nullptr;
    QToolButton* _autoScale = nullptr;
    QToolButton* _logScale = nullptr;
    QWidget* _navigation = nullptr;
    QWidget* _hoverPrice = nullptr;
    QToolButton* _priceAlert = nullptr;
    KeyedSlot* _toolbarSlot = nullptr;
    QFrame* _selectionToolbar = nullptr;
    QWidget* _selectionHandle = nullptr;
    QLabel* _selectionTool = nullptr;
    QToolButton* _textSize = nullptr;
    QToolButton* _editText = nullptr;
    QToolButton* _editDrawing = nullptr;
    QToolButton* _lock = nullptr;
    QToolButton* _duplicate = nullptr;
    QToolButton* _delete = nullptr;
    QToolButton* _deselect = nullptr;
    std::optional<QPointF> _toolbarDragFrom;
    std::optional<QPointF> _toolbarDragOrigin;
    NativeTextEditLayer* _textEdit = nullptr;
    QLabel* _statusCard = nullptr;
    ChartGestureRecognizer* _gestures = nullptr;
    std::optional<qint64> _lastAxisTapTime;
    int _lastAxisTapPart = -1;
    // The camera's notifications rebuild the live-position layer; other
    // rebuilds leave it.
    bool _cameraMoved = true;
    int _livePositionBuilds = 0;
    std::optional<double> _hoverPriceValue;

    // The status line, and the selection toolbar's scrolling row and look.
    NativeStatusLineLayer* _statusLine = nullptr;
    QWidget* _selectionRow = nullptr;
    QScrollArea* _selectionScroll = nullptr;
    std::optional<bool> _selectionDark;
    void styleSelectionToolbar(bool dark);
    workspace::NativeDrawingRef selectedDrawing() const;
    void editSelectedText();
    void editSelectedDrawing();
    void deselectDrawing();

    // The price-scale buttons' look, following the chart's theme.
    std::optional<bool> _scaleButtonsDark;
    QColor _scaleButtonsCanvas;
    void styleScaleButtons(bool dark, QColor canvas);
};

// The id of the preview of the drawing being placed.
inline constexpr QStringView nativeDrawingPreviewId = u"__drawing-preview";

// How strongly the checked price-scale button tints the chart under it.
inline constexpr double nativeChartScaleChipAlpha = 0.14;
// The drawing being placed as it would be made now: the placed anchors and
// the pointer's (not while a stroke is dragged out), drawn as a "polyline"
// until the tool has all its anchors (an open count counts as 2). None with
// the cursor or fewer than 2 anchors.
workspace::NativeDrawingRef nativeDrawingPreview(const NativeChartCandidateState& state);

// The chart area as the layout's main pane.
QWidget* buildNativeChartArea(NativeChartCandidateState* state, QWidget* parent);

// The scene's inputs from the chart's state: its configuration, studies,
// camera, selection and crosshair, over `drawings` as they are to be painted.
std::shared_ptr<NativeSceneFrame> nativeChartSceneFrame(NativeChartCandidateState& state, QSizeF size,
    std::shared_ptr<const workspace::NativeChartAppearance> appearance, bool dark,
    QList<workspace::NativeDrawingRef> drawings);

} // namespace velk::ui
