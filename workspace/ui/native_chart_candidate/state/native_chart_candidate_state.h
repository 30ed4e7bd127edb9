#pragma once

// Everything that changes in one mounted chart view, kept in one object that
// uses no widget: the view (and its tests) drive it through its members and
// rebuild whenever it emits changed(). The fields are public: they are the
// shared vocabulary of the chart view's layout, painters, gestures and menus,
// which read and write them by these names.
//
// Lifetime: the view creates the state, calls mount() once, hands every new
// configuration to setConfiguration() and calls unmount() before it goes.
// Work that waits (dialogs, the sessions' reads) checks `mounted` and
// `generation` after its wait and drops stale results. The chart core's
// refusals (ChartStateError, ChartFormatError, ChartArgumentError) never
// leave a member called from a slot, timer or coroutine: they become
// `statusMessage`.

#include "workspace/core/native_chart/documents/appearance.h"
#include "workspace/core/native_chart/documents/drawing_history.h"
#include "workspace/core/native_chart/documents/layout_session.h"
#include "workspace/core/native_chart/drawings/drawing_edit.h"
#include "workspace/core/native_chart/drawings/drawing_palette.h"
#include "workspace/core/native_chart/drawings/drawings.h"
#include "workspace/core/native_chart/drawings/market_drawings.h"
#include "workspace/core/native_chart/drawings/volume_geometry.h"
#include "workspace/core/native_chart/profiles/profile_settings.h"
#include "workspace/core/native_chart/series/chart.h"
#include "workspace/core/native_chart/studies/study_controller.h"
#include "workspace/core/platform/clock.h"
#include "workspace/ui/native_chart_candidate/scene/native_chart_clock.h"
#include "workspace/ui/native_chart_candidate/scene/native_chart_geometry.h"
#include "workspace/ui/native_chart_candidate/scene/native_crosshair.h"
#include "workspace/ui/native_chart_candidate/scene/native_view.h"
#include "workspace/ui/native_chart_candidate/state/native_chart_candidate.h"
#include "workspace/ui/native_chart_candidate/state/native_chart_candidate_controller.h"
#include "workspace/ui/native_chart_candidate/state/native_drawing_hit_cache.h"
#include "workspace/ui/native_chart_candidate/state/native_drawing_ops.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>

namespace velk::ui {

class NativeChartPresenter;
class NativeLivePositionLayer;

// The region of the chart under a pointer.
enum class NativeChartPart { plot, price, time };

// What the state needs from the program besides its configuration.
struct NativeChartCandidateServices {
    // The chart's "now" and its one-second clock; must outlive the state.
    const platform::Clock* clock = nullptr;
    platform::TimerFactory* timers = nullptr;
    std::shared_ptr<NativeChartPresenter> presenter;
    // The study calculation; empty for the worker calculation.
    workspace::NativeStudyCalculator studyCalculator;
};

class NativeChartCandidateState : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype maxDrawings = 1000;
    static constexpr int maxRestoredStudies = 10;
    static constexpr double defaultBarSeconds = 300;

    NativeChartCandidateState(NativeChartCandidate configuration, NativeChartCandidateServices services,
                              QObject* parent = nullptr);
    ~NativeChartCandidateState() override;

    const NativeChartCandidate& configuration() const { return _configuration; }
    const NativeChartCandidateServices& services() const { return _services; }

    // Lifecycle. mount() fails with the controller's ChartStateError when the
    // configured controller is bound to another chart (nothing is mounted
    // then); setConfiguration() fails the same way and keeps the old
    // controller binding.
    void mount();
    void setConfiguration(NativeChartCandidate configuration);
    void unmount();

    // The chart identity of the current configuration.
    workspace::NativeChartIdentity identity() const { return _configuration.identity(); }

    // --- Documents and commits.
    workspace::NativeChartDocumentRef document(bool withStudies = true) const;
    void persistDocument();
    void persistConfigurations() { persistDocument(); }
    void commitDrawings(const QList<workspace::NativeDrawingRef>& list);
    void replaceDrawing(const workspace::NativeDrawingRef& drawing);
    void endTextEdit(bool save = true);
    void applyMarketDrawings(const QList<workspace::NativeDrawingRef>& list);
    // A new undo history from the current drawings; null (and undo and redo
    // unavailable) when that document is beyond the history's storage bound.
    workspace::NativeDrawingHistory* resetDrawingHistory();
    void reportVisibleRange();
    void syncAppearanceCamera();
    QCoro::Task<void> editChartSettings();
    QCoro::Task<bool> flushDocuments();
    void fitChart();
    // The study controller's change callback: bumps `paintRevision` and
    // rebuilds unless a host configuration is being applied.
    void noteChange();
    void updateDrawingPalette(const workspace::NativeDrawingPalette& next);
    void selectDrawingTool(const QString& tool);
    void resetDraftTap();
    void clearLiveStroke();
    // The status sentence of choosing `tool`; none for "cursor".
    static std::optional<QString> toolHint(const QString& tool);
    // The price span one bar's width covers at the current size.
    double priceToBarRatio() const;

    // --- Sessions.
    void openLayoutSession(bool preserveSettings = false);
    // Throws ChartFormatError "Saved study identities exceed the supported
    // bound" (and the study readers' errors) before changing anything.
    void restoreDocument(const workspace::NativeChartDocumentRef& document);
    void restoreIntervalLeftEdge();
    void openMarketSession();
    bool drawingInProgress() const;
    // The market session's refresh with the service's revision.
    void drawingsRevision(qint64 revision);

    // --- Studies.
    QList<workspace::NativeStudyConfiguration> studyConfigurations() const;
    QCoro::Task<void> addStudy();
    QCoro::Task<void> editStudy(workspace::NativeStudyInstance study);
    // The names the picker offers.
    QStringList studyNames() const;
    // Maximize or restore, hide, remove: the pane buttons' actions.
    void toggleMaximizedStudy(const QString& id);
    void hideStudy(const QString& id);
    void removeStudy(const QString& id);
    // The studies that have a pane below the chart, and the one shown alone
    // (none when the main chart shows).
    QList<workspace::NativeStudyInstance> paneStudies() const;
    std::optional<QString> effectiveMaximizedStudyId() const;
    // Whether the pane buttons show now. Throws ChartFormatError "Unknown
    // chart control visibility." for an unknown setting.
    bool paneButtonsShown() const;

    // --- Pointer and focus notes from the view.
    void setHovered(bool hovered);
    // Registered on the on-chart text field's focus: losing it ends the edit
    // with saving.
    void textEditorFocusChanged(bool hasFocus);
    // Records the main pane's size at its layout.
    void setLastSize(QSizeF size);

    // --- Drawing operations: pointer terms, anchors, creation, drags, on-chart text and the drawing menu.
    // Plot coordinates of a position in the chart area.
    QPointF chartPoint(QPointF local, const NativeChartGeometry& geometry) const;
    // The part under a plot point; the corners beside the time axis count as the price axis.
    static NativeChartPart partAt(QPointF point, const NativeChartGeometry& geometry);
    // Valid while `geometry` lives.
    workspace::NativeDrawingViewport drawingViewport(const NativeChartGeometry& geometry);
    std::optional<workspace::NativeDrawingHit> drawingHit(QPointF point, const NativeChartGeometry& geometry);
    // With the magnet and the volume tools' snapping of `drawingTool` (the
    // selected tool when none).
    workspace::NativeAnchor drawingAnchor(QPointF point, const NativeChartGeometry& geometry,
                                          const std::optional<QString>& drawingTool = std::nullopt) const;
    std::optional<NativeTextResizeHit> textResizeAt(QPointF point, const NativeChartGeometry& geometry);
    bool canEditTextOnChart(const workspace::NativeDrawing& drawing) const;
    // Opens the drawing's settings; completes once the result is applied or dropped.
    QCoro::Task<void> editDrawing(workspace::NativeDrawingRef drawing);
    // The chart area's hover and exit handlers, and its cursor.
    void hoverChart(QPointF local, const NativeChartGeometry& geometry);
    void exitChart();
    Qt::CursorShape chartCursor() const;
    // A new long or short position at a plot point; takes an id.
    workspace::NativeDrawingRef newPositionAt(QPointF point, const NativeChartGeometry& geometry);
    // A tap with a drawing tool inside the plot.
    void placeDrawingAnchor(QPointF point, const NativeChartGeometry& geometry);
    // A one-pointer drag on the plot with a drawing tool: a new position, a
    // freehand stroke or a two-anchor drawing. False when none begins.
    bool beginDrawingDragOut(QPointF start, QPointF current, std::shared_ptr<const NativeChartGeometry> geometry);
    void updateDrawingDragOut(QPointF point);
    void endDrawingDragOut();
    bool beginDrawingDrag(QPointF point, std::shared_ptr<const NativeChartGeometry> geometry);
    void updateDrawingDrag(QPointF point);
    // Stores the dragged drawing where the drag left it.
    void endDrawingDrag();
    void addFreehandPoint(QPointF point);
    QList<workspace::NativeAnchor> liveStrokeAnchors(const NativeChartGeometry& geometry) const;
    void finishDrawing(bool closed = false);
    void cancelDrawingInteraction();
    void beginTextEdit(const workspace::NativeDrawingRef& drawing, bool placing = false);
    QCoro::Task<void> showDrawingContextMenu(QPointF point, QPoint globalPosition,
                                             std::shared_ptr<const NativeChartGeometry> geometry);
    // "drawing-", microseconds since the epoch, "-" and `idSequence`.
    QString newDrawingId();
    // The settings panel and the menu; nothing opens without them.
    std::shared_ptr<NativeDrawingDialogs> drawingDialogs;
    // Bumped after the frame that starts a text edit: the editor layer takes the focus.
    int textFocusRequests = 0;

    // Requests a rebuild when mounted.
    void rebuild();

    // --- Chart commands: drawing history and keys, object list, time, zone, price scale, wheel and axes.
    // Tool classes: a path or polyline; one with draft or taken-back anchors;
    // a freehand tool.
    bool vertexTool() const;
    bool editingVertices() const;
    bool freehandTool() const;
    // Whether "Undo drawing" and "Redo drawing" can step now.
    bool canUndoDrawing() const;
    bool canRedoDrawing() const;
    // Undo or redo in whichever history is active: the draft anchors while
    // editingVertices(), else the committed drawings.
    void travelActiveDrawingHistory(bool redo = false);
    void travelDrawingHistory(bool redo);
    void travelDraftHistory(bool redo);
    // One key press on the focused chart (the caller has left out repeats,
    // releases, a covered screen and a focused text field): true when handled.
    bool handleChartKey(int key, Qt::KeyboardModifiers modifiers);
    // Asks "Remove drawings?" and commits an empty list (one undo step).
    QCoro::Task<void> removeUserDrawings();
    // "Chart objects"; a tapped row selects its drawing and opens its editor.
    QCoro::Task<void> showObjects();
    // The object list's status of a drawing, from a 100 by 100 probe projection.
    static QString drawingStatus(const workspace::NativeDrawing& drawing);
    // The compact layout's drawing sheet.
    QCoro::Task<void> showMobileDrawings();
    // The desktop toolbar's "Drawings" and "Show drawing tools".
    void toggleDrawingTools();
    void showDrawingTools();
    // Asks for a date and time and centres the chart on the nearest bar.
    QCoro::Task<void> goToChartTime();
    bool canGoToChartTime() const;
    void toggleChartTimeFormat();
    QCoro::Task<void> chooseChartTimezone();
    // One of "regular", "log", "percentage", "indexed100"; the inversion is
    // the camera's when none is given.
    void changePriceScale(const QString& mode, std::optional<bool> inverted = std::nullopt);
    // Zoom buttons: the time axis by `factor` around the middle.
    void zoomChart(double factor);
    void autoPriceScale();
    // The scale tile of the chart actions: "Regular price scale" from "log",
    // else "Logarithmic price scale"; running it switches to that mode.
    QString logScaleTileLabel() const;
    void toggleLogScale();
    // Whether the zoom and auto-scale buttons show now. Throws
    // ChartFormatError "Unknown chart control visibility." for an unknown setting.
    bool navigationButtonsShown() const;
    // The time row's labels: the zone's offset at `now` ("UTC+07:00"), and
    // `timeHours` followed by "h".
    QString chartTimezoneLabel() const;
    QString timeFormatLabel() const;
    // A wheel event's movement in pixels, positive when scrolling down or right.
    static QPointF wheelPixels(const QWheelEvent& event);
    // The chart area's wheel: claims the event and moves the camera.
    void scrollChart(QWheelEvent* event);
    // The same with the position in the chart area's coordinates and the
    // movement in pixels.
    void scrollChartBy(QPointF position, QPointF pixels, Qt::KeyboardModifiers modifiers);
    // The camera move of a scale gesture, computed from the gesture snapshot only.
    void moveScaleGesture(QPointF focal, double scale, double verticalScale, int pointerCount);
    void priceAxisDoubleTap();
    void timeAxisDoubleTap();
    // The price axis's menu at a global position.
    QCoro::Task<void> showPriceScaleMenu(QPoint globalPosition);
    // Whom the commands ask; the view sets the program's, tests their own.
    std::shared_ptr<class NativeChartCommandPresenter> commandPresenter;

    // --- Fields, in the order the chart view's parts rely on.
    QPointer<NativeLivePositionLayer> livePositionLayer;
    // Bumped when the keyboard focus should move to the chart; the view takes it.
    int chartFocusRequests = 0;
    bool textFocused = false;
    bool strokeActive = false;
    bool gestureCancelled = false;
    std::shared_ptr<const NativeChartGeometry> strokeGeometry;
    bool panPositionDrag = false;
    bool pressPositionDrag = false;
    bool pressDrawingDrag = false;
    bool drawingDragActive = false;
    int pressGeneration = 0;
    NativeView* view = nullptr;
    NativeCrosshairPoint* crosshair = nullptr;
    std::unique_ptr<workspace::NativeChartStudyController> studyController;
    // Cleared and refilled in place, never swapped: painters hold it.
    QList<workspace::NativeDrawingRef> drawings;
    QList<workspace::NativeAnchor> draftAnchors;
    workspace::NativeVolumeDrawingCache volumeDrawingCache;
    std::unique_ptr<workspace::NativeDrawingHistory> drawingHistory;
    std::shared_ptr<workspace::NativeLayoutSession> layoutSession;
    std::shared_ptr<workspace::NativeMarketDrawingsSession> marketSession;
    std::optional<QString> selectedDrawingId;
    std::optional<workspace::NativeAnchor> hoverAnchor;
    QList<workspace::NativeAnchor> redoAnchors;
    std::optional<QPointF> lastDraftTapPosition;
    std::optional<qint64> lastDraftTapTime;
    QList<QPointF> liveStroke;
    NativeRepaintSignal* liveStrokeRevision = nullptr;
    double liveStrokeStep = 2;
    std::optional<QString> textEditDrawingId;
    workspace::NativeDrawingRef textEditDrawing;
    QString textEditor;
    std::optional<QPointF> textResizeFrom;
    std::optional<QPointF> textResizeTo;
    bool hoverOnHandle = false;
    std::optional<workspace::NativeDrawingHit> hoverHit;
    std::optional<QPointF> floatingBarOffset;
    std::optional<QString> lastTapDrawingId;
    std::optional<QPointF> lastTapPosition;
    std::optional<qint64> lastTapTime;
    workspace::NativeDrawingRef dragOrigin;
    workspace::NativeDrawingRef dragPreview;
    workspace::NativeDrawingRef recentDrawing;
    std::optional<workspace::NativeAnchor> dragStartAnchor;
    std::optional<int> dragAnchorIndex;
    std::shared_ptr<const NativeChartGeometry> dragGeometry;
    QString tool = QStringLiteral("cursor");
    workspace::NativeDrawingPalette palette;
    std::optional<QString> statusMessage;
    double gestureVisibleBars = 100;
    double gestureOffset = 0;
    double gestureStartX = 0;
    double gestureFirstIndex = 0;
    QPointF gestureStart;
    std::optional<workspace::NativePriceRange> gesturePriceRange;
    std::optional<workspace::NativePriceTransform> gestureTransform;
    QHash<int, QPointF> pointers;
    bool pointerDownSeen = false;
    NativeChartPart gesturePart = NativeChartPart::plot;
    NativeChartPart hoverPart = NativeChartPart::plot;
    std::unique_ptr<platform::Timer> wheelTimer;
    std::unique_ptr<platform::Timer> clockTimer;
    NativeChartClock* now = nullptr;
    workspace::NativeChartAppearance appearance;
    std::optional<workspace::NativeChartAppearance> previewAppearance;
    std::optional<QSizeF> lastSize;
    bool hovered = false;
    std::optional<QString> maximizedStudyId;
    std::optional<double> intervalLeftEdgeTime;
    int paintRevision = 0;
    int idSequence = 0;
    int generation = 0;
    std::optional<workspace::NativeChartTimeRange> reportedRange;
    bool rangeReportScheduled = false;
    bool gestureActive = false;
    int gestureGeneration = 0;
    bool applyingHost = true;
    // Set by mount(), cleared by unmount().
    bool mounted = false;
    // Hit-test speed: the drawings' hit shapes while only the pointer moves.
    NativeDrawingHitCache drawingHitCache;

Q_SIGNALS:
    // Rebuild the view.
    void changed();

private:
    NativeChartCandidateOperations operations();
    void attachController(NativeChartCandidateController* controller);
    void detachController(NativeChartCandidateController* controller);
    void createStudyController();
    void addStudies(const QList<workspace::NativeStudyConfiguration>& configurations, bool skipTaken);
    void setStudyData();
    void applyBarSeconds();
    void clearInteraction();
    void changeIdentity(const NativeChartCandidate& old);
    void keepLeftEdgeBar(const workspace::BarList& oldBars);
    // A geometry over `bars` at `lastSize` (600 by 400 before the first
    // layout); null when it cannot be built.
    std::shared_ptr<const NativeChartGeometry> geometryFor(const workspace::BarList& bars) const;
    void showStatus(const QString& sentence);
    void noteUserEdit();
    void tickClock();
    void runReport();
    // Runs a detached task whose failures become the status line.
    void launch(QCoro::Task<void> task);

    static QCoro::Task<void> openLayoutRun(QPointer<NativeChartCandidateState> self,
                                           std::shared_ptr<workspace::NativeLayoutSession> session,
                                           workspace::NativeChartIdentity identity, bool preserveSettings);

    NativeChartCandidate _configuration;
    NativeChartCandidateServices _services;
    NativeChartCandidateController* _attached = nullptr;
};

} // namespace velk::ui
