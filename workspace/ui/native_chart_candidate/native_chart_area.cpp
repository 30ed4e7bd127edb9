/*
 * Runs the interactive chart widget: it stacks scene, crosshair, axes, buttons, toolbars and a
 * status card, and turns pointer input into changes of a shared NativeChartCandidateState. A
 * change of that state, a camera move or a resize leads to buildChartArea, which gives the scene a
 * new frame first and then places the other parts by the geometry the scene's renderer answers
 * with. Gestures reach the handlers from a recognizer on the plot, while hovering, leaving and the
 * wheel come through eventFilter. Handlers run inside guarded, which turns an exception into the
 * status card's text. Drags note the state's generation when they start, and a later mismatch
 * keeps them from being committed.
 */
#include "workspace/ui/native_chart_candidate/native_chart_area.h"

#include "workspace/core/native_chart/drawings/drawing_tools.h"
#include "workspace/core/native_chart/series/chart_errors.h"
#include "workspace/core/native_chart/view/chart_display.h"
#include "workspace/core/platform/clock.h"
#include "workspace/core/service/async_step.h"
#include "workspace/ui/chart_panels/drawing_tools/native_drawing_icons.h"
#include "workspace/ui/chart_panels/drawing_tools/native_drawing_toolbar.h"
#include "workspace/ui/chart_panels/native_chart_text_editor.h"
#include "workspace/ui/native_chart_appearance_painter/native_chart_appearance_painter.h"
#include "workspace/ui/native_chart_candidate/native_chart_painting_source.h"
#include "workspace/ui/native_chart_candidate/native_chart_view_icons.h"
#include "workspace/ui/native_chart_candidate/native_text_edit_layer.h"
#include "workspace/ui/native_chart_candidate/scene/native_chart_geometry.h"
#include "workspace/ui/native_chart_candidate/scene/native_crosshair.h"
#include "workspace/ui/native_chart_candidate/scene/native_live_stroke.h"
#include "workspace/ui/native_chart_candidate/scene/native_scene.h"
#include "workspace/ui/native_chart_candidate/scene/native_status_line.h"
#include "workspace/ui/native_chart_candidate/state/native_chart_candidate_state.h"
#include "workspace/ui/native_chart_candidate/state/native_drawing_ops.h"
#include "workspace/ui/native_company_overlays/native_company_chart_data.h"
#include "workspace/ui/native_drawing_style/native_drawing_style.h"
#include "workspace/ui/native_drawing_style/native_drawing_text_size.h"
#include "workspace/ui/native_live_positions/live_position_layer.h"
#include "workspace/ui/native_orderblock/native_orderblock.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/keyed_slot.h"
#include "workspace/ui/view/popup_menu.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace velk::ui {

using workspace::NativeAnchor;
using workspace::NativeDrawing;
using workspace::NativeDrawingRef;

namespace {

// The text doubles as accessible name and tooltip, so callers whose text is a mere glyph such as
// "‹" set a spoken name afterwards. Without focus on click, the keyboard stays with the chart when
// a button is pressed.
QToolButton* chartAreaButton(const QString& text, const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setObjectName(name);
    button->setAccessibleName(text);
    button->setToolTip(text);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// A layer that only shows what lies under it and lets the pointer through.
QWidget* chartAreaPassiveLayer(const QString& name, QWidget* parent)
{
    auto* layer = new QWidget(parent);
    layer->setObjectName(name);
    layer->setAttribute(Qt::WA_TransparentForMouseEvents);
    return layer;
}

// The point must be measured from the plot's left edge, not the widget's. Both borders count as
// inside, and a coordinate that is not a number fails the comparisons and so lies outside.
bool chartAreaInsidePlot(QPointF p, const NativeChartGeometry& geometry)
{
    return p.x() >= 0 && p.x() <= geometry.plotWidth() && p.y() >= 0 && p.y() <= geometry.plotHeight();
}

// The selected drawing's bar: a raised card with rounded corners.
class ChartAreaSelectionBar final : public QFrame {
public:
    explicit ChartAreaSelectionBar(QWidget* parent)
        : QFrame(parent)
    {
    }

    void setColors(const QColor& surface, const QColor& ink)
    {
        _surface = surface;
        _ink = ink;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A soft shadow under the card lifts it off a canvas of its own colour.
        const QRectF card = QRectF(rect()).adjusted(1.5, 0.5, -1.5, -2.5);
        const bool darkSurface = _surface.lightnessF() < 0.5;
        painter.setPen(Qt::NoPen);
        // The wider, fainter layer goes down first: on a dark surface alpha 35 at 2 px below, then
        // alpha 70 at 1 px; on a light one 11, then 22. The card is inset by 1.5 px at the sides
        // and 2.5 px at the bottom, so the larger layer, grown by 1 px to each side, still fits
        // inside the widget.
        for (int step = 2; step >= 1; --step) {
            painter.setBrush(QColor(0, 0, 0, (darkSurface ? 70 : 22) / step));
            painter.drawRoundedRect(card.translated(0, step).adjusted(-0.5 * step, 0, 0.5 * step, 0), 8, 8);
        }
        // The outline is the ink at 14 percent, so it follows a change of theme by itself. The
        // half-pixel insets of the card put this 1 px line on pixel centres, which keeps it sharp
        // under antialiasing.
        QColor edge = _ink;
        edge.setAlphaF(0.14f);
        painter.setPen(QPen(edge, 1));
        painter.setBrush(_surface);
        painter.drawRoundedRect(card, 8, 8);
    }

private:
    QColor _surface = Qt::white;
    QColor _ink = Qt::black;
};

// The handle the bar is dragged by: six dots in a 24 by 44 box.
class ChartAreaMoveHandle final : public QWidget {
public:
    explicit ChartAreaMoveHandle(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(24, 44);
        setCursor(Qt::SizeAllCursor);
        setToolTip(QStringLiteral("Move drawing toolbar"));
        setAccessibleName(QStringLiteral("Move drawing toolbar"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor ink = palette().color(QPalette::ButtonText);
        ink.setAlphaF(0.6f);
        // Built at the first paint and then shared by later paints, so the notation is parsed
        // once.
        static const NativeDrawingIcon dots
            = nativeNotationIcon({}, u"9,6,1.8 15,6,1.8 9,12,1.8 15,12,1.8 9,18,1.8 15,18,1.8", true);
        // An 18 px square centred in the 24 by 44 box: (24 - 18) / 2 = 3 and (44 - 18) / 2 = 13.
        dots(painter, QRectF(3, 13, 18, 18), ink);
    }
};

// The bar's row of controls, scrolled sideways (also by the wheel) when the
// plot is too narrow for it; no scroll bar takes the bar's height.
class ChartAreaSelectionScroll final : public QScrollArea {
public:
    explicit ChartAreaSelectionScroll(QWidget* parent)
        : QScrollArea(parent)
    {
        setFrameShape(QFrame::NoFrame);
        // The row is stretched to the viewport when there is room and keeps its minimum width when
        // there is not; that surplus is what can be scrolled.
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setAutoFillBackground(false);
        // The bar paints the rounded card itself, and a filled viewport would lay a square patch
        // over it.
        viewport()->setAutoFillBackground(false);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void wheelEvent(QWheelEvent* event) override
    {
        const QPoint delta = event->angleDelta();
        // The axis with the larger movement wins, so a plain vertical wheel scrolls the row
        // sideways too. One usual notch of -120 raises the scroll value by 60 px, and the scroll
        // bar itself stops at its ends.
        const int step = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - step / 2);
        // Accepted even when the row cannot scroll further, so that the wheel does not travel on
        // to a parent widget.
        event->accept();
    }
};

// An icon button of the bar; its label is also its tooltip.
NativeDrawingIconButton* chartAreaIconButton(NativeDrawingIcon icon, const QString& label, const QString& name,
                                             QWidget* parent, std::function<void()> action)
{
    auto* button = nativeDrawingIconButton(std::move(icon), std::move(action), label, 18, {}, parent);
    button->setObjectName(name);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedSize(34, 34);
    return button;
}

// A text button of the bar, with its icon beside the text.
QToolButton* chartAreaTextButton(const QString& label, const QString& name, QWidget* parent)
{
    // Created without text because the visible text is set later and may change, as the text size
    // does, while tooltip and accessible name keep saying what the button is for.
    auto* button = chartAreaButton(QString(), name, parent);
    button->setAccessibleName(label);
    button->setToolTip(label);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setIconSize(QSize(18, 18));
    button->setFixedHeight(34);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

// A null state is allowed: the widgets are still made, but the live-position layer, text editor
// and gesture recognizer are not, and guarded and buildChartArea return at once. The parts are
// children of this widget or of the plot, and Qt deletes them with it.
NativeChartArea::NativeChartArea(NativeChartCandidateState* state, QWidget* parent)
    : QWidget(parent)
    , _state(state)
{
    setObjectName(QStringLiteral("native-chart-area"));
    setMinimumSize(0, 0);
    const platform::Clock* clock = state ? state->services().clock : nullptr;
    platform::TimerFactory* timers = state ? state->services().timers : nullptr;
    // Clock and timers are replaced as a pair even when just one is missing, so that time readings
    // and timers come from the same source.
    if (!clock || !timers) {
        _ownClock = std::make_unique<platform::SystemClock>();
        clock = _ownClock.get();
        timers = _ownClock.get();
    }

    // The interaction layer: it takes the pointer over the plot and both axes.
    _plot = new QWidget(this);
    _plot->setObjectName(QStringLiteral("native-chart-plot"));
    _plot->setAccessibleName(QStringLiteral("Chart"));
    // Without tracking, Qt reports moves only while a button is held, and hovering would not reach
    // eventFilter.
    _plot->setMouseTracking(true);
    _plot->installEventFilter(this);
    _scene = new NativeSceneLayer(_plot);
    _scene->setObjectName(QStringLiteral("native-chart-scene"));
    // The scene covers the plot, so the pointer has to pass through it to reach the plot's event
    // filter and recognizer.
    _scene->setAttribute(Qt::WA_TransparentForMouseEvents);
    _statusLine = new NativeStatusLineLayer(_scene, _plot);
    _crosshair = new NativeCrosshairLayer(_plot);
    _crosshair->setObjectName(QStringLiteral("native-chart-crosshair"));
    _priceAxis = chartAreaPassiveLayer(QStringLiteral("native-price-axis"), _plot);
    _priceAxis->setAccessibleName(QStringLiteral("Price axis"));
    _priceAxis->setAccessibleDescription(QStringLiteral("Drag to scale prices, double-tap to reset"));
    _timeAxis = chartAreaPassiveLayer(QStringLiteral("native-time-axis"), _plot);
    _timeAxis->setAccessibleName(QStringLiteral("Time axis"));
    _timeAxis->setAccessibleDescription(QStringLiteral("Drag to zoom, double-tap to reset"));
    if (state) {
        NativeLivePositionInputs inputs(state->configuration().identity());
        _livePositions = new NativeLivePositionLayer(std::move(inputs), *clock, *timers, _plot);
        _livePositions->setObjectName(QStringLiteral("native-live-position-layer"));
        // The layer covers the whole plot; without tracking, Qt drops the
        // button-less moves over it instead of passing them on to the plot,
        // and the crosshair and the hover controls would never follow the pointer.
        _livePositions->setMouseTracking(true);
        // The state keeps a plain link to the layer so that the gesture handlers can give it
        // drags; the destructor takes the link back.
        state->livePositionLayer = _livePositions;
    }

    _scaleButtons = new QWidget(this);
    _scaleButtons->setObjectName(QStringLiteral("native-chart-scale-modes"));
    // Its gaps are painted too, so that no axis text shows between the buttons.
    _scaleButtons->setAttribute(Qt::WA_StyledBackground, true);
    auto* scaleRow = new QHBoxLayout(_scaleButtons);
    scaleRow->setContentsMargins(0, 0, 0, 0);
    scaleRow->setSpacing(2);
    _autoScale = chartAreaButton(QStringLiteral("A"), QStringLiteral("native-chart-auto-scale"), _scaleButtons);
    _autoScale->setAccessibleDescription(QStringLiteral("Auto price scale"));
    _logScale = chartAreaButton(QStringLiteral("L"), QStringLiteral("native-chart-log-scale"), _scaleButtons);
    _logScale->setAccessibleDescription(QStringLiteral("Logarithmic price scale"));
    // A click on a checkable button flips its mark at once, whatever the chart does with it.
    // buildControls sets both marks from the state again, so the state has the last word.
    _autoScale->setCheckable(true);
    _logScale->setCheckable(true);
    scaleRow->addWidget(_autoScale);
    scaleRow->addWidget(_logScale);
    connect(_autoScale, &QToolButton::clicked, this, [this] { guarded([this] { _state->autoPriceScale(); }); });
    connect(_logScale, &QToolButton::clicked, this, [this] { guarded([this] { _state->toggleLogScale(); }); });

    _navigation = new QWidget(this);
    _navigation->setObjectName(QStringLiteral("native-chart-navigation"));
    auto* navRow = new QHBoxLayout(_navigation);
    navRow->setContentsMargins(0, 0, 0, 0);
    navRow->setSpacing(4);
    QToolButton* left = chartAreaButton(QStringLiteral("‹"), QStringLiteral("native-chart-pan-left"), _navigation);
    left->setAccessibleName(QStringLiteral("Scroll chart left"));
    QToolButton* reset
        = chartAreaButton(QStringLiteral("Reset chart view"), QStringLiteral("native-chart-reset"), _navigation);
    QToolButton* right = chartAreaButton(QStringLiteral("›"), QStringLiteral("native-chart-pan-right"), _navigation);
    right->setAccessibleName(QStringLiteral("Scroll chart right"));
    navRow->addWidget(left);
    navRow->addWidget(reset);
    navRow->addWidget(right);
    // The step is a fifth of the plot's width: in a plot 800 px wide one press passes 160 px,
    // negative for the left button. The move is given as if made at the middle of the plot, 10 px
    // below its top; before there is a geometry the widget's own width stands in.
    const auto pan = [this](double direction) {
        guarded([this, direction] {
            const std::shared_ptr<const NativeChartGeometry> g = geometry();
            const double w = g ? g->plotWidth() : width();
            _state->scrollChartBy(QPointF(w / 2, 10), QPointF(direction * 0.2 * w, 0), Qt::NoModifier);
        });
    };
    connect(left, &QToolButton::clicked, this, [pan] { pan(-1); });
    connect(right, &QToolButton::clicked, this, [pan] { pan(1); });
    connect(reset, &QToolButton::clicked, this, [this] { guarded([this] { _state->fitChart(); }); });

    _hoverPrice = new QWidget(this);
    _hoverPrice->setObjectName(QStringLiteral("native-chart-hover-price"));
    _hoverPrice->setAttribute(Qt::WA_TransparentForMouseEvents);
    // One pixel is enough, as nothing is painted here: the widget only carries the price as an
    // accessible name at the pointer's place.
    _hoverPrice->resize(1, 1);
    _hoverPrice->hide();

    _priceAlert = chartAreaButton(QStringLiteral("+"), QStringLiteral("native-chart-create-price-alert"), this);
    _priceAlert->setAccessibleName(QStringLiteral("Create price alert"));
    _priceAlert->setFixedSize(36, 36);
    _priceAlert->hide();
    connect(_priceAlert, &QToolButton::clicked, this, [this] {
        guarded([this] {
            // Taken as a copy, so the callback stays alive during its own call even if the chart's
            // options are replaced meanwhile.
            const auto create = _state->configuration().options().onCreatePriceAlert;
            if (create && _hoverPriceValue) {
                static_cast<void>(workspace::AsyncStep::start(create(*_hoverPriceValue)));
            }
        });
    });

    _stroke = new NativeLiveStrokeLayer(this);
    _stroke->setObjectName(QStringLiteral("native-chart-live-stroke"));

    _toolbarSlot = new KeyedSlot(
        [this](QWidget* parent) -> QWidget* {
            // The palette given here is a placeholder that lets the toolbar be constructed;
            // buildControls hands over the real palette, tool and callbacks once the slot has its
            // key.
            auto* toolbar = new NativeDrawingToolbar(
                NativeDrawingToolbarInputs{.preferences = workspace::NativeDrawingPalette(workspace::NativeDrawingPaletteOptions{})}, parent);
            toolbar->setObjectName(QStringLiteral("native-drawing-toolbar"));
            connect(toolbar, &NativeDrawingToolbar::inputAreaChanged, this,
                    [this, toolbar] { followToolbarInput(toolbar); });
            return toolbar;
        },
        this);
    _toolbarSlot->setObjectName(QStringLiteral("native-drawing-toolbar-slot"));

    _selectionToolbar = new ChartAreaSelectionBar(this);
    _selectionToolbar->setObjectName(QStringLiteral("native-drawing-selection-toolbar"));
    _selectionToolbar->setAccessibleName(QStringLiteral("Selected drawing"));
    auto* selectionBar = new QHBoxLayout(_selectionToolbar);
    selectionBar->setContentsMargins(2, 0, 6, 0);
    selectionBar->setSpacing(0);
    // The handle is a direct child of the bar and not part of the scrolled row, so it stays within
    // reach however far the row is scrolled.
    _selectionHandle = new ChartAreaMoveHandle(_selectionToolbar);
    _selectionHandle->setObjectName(QStringLiteral("native-selection-move-handle"));
    _selectionHandle->installEventFilter(this);
    selectionBar->addWidget(_selectionHandle);
    // What does not fit a narrow plot scrolls sideways.
    _selectionScroll = new ChartAreaSelectionScroll(_selectionToolbar);
    _selectionScroll->setObjectName(QStringLiteral("native-selection-scroll"));
    selectionBar->addWidget(_selectionScroll, 1);
    _selectionRow = new QWidget(_selectionScroll);
    _selectionRow->setObjectName(QStringLiteral("native-selection-row"));
    _selectionRow->setAutoFillBackground(false);
    auto* selectionRow = new QHBoxLayout(_selectionRow);
    selectionRow->setContentsMargins(4, 0, 0, 0);
    selectionRow->setSpacing(2);
    _selectionTool = new QLabel(_selectionRow);
    _selectionTool->setObjectName(QStringLiteral("native-selection-tool"));
    QFont toolFont = _selectionTool->font();
    toolFont.setPixelSize(12);
    _selectionTool->setFont(toolFont);
    _selectionTool->setContentsMargins(2, 0, 8, 0);
    // Wraps a member function in guarded, so the same kind of action serves both the icon buttons,
    // which take a function, and the text buttons, which take a signal connection. The operations
    // can therefore use _state without testing it and may throw.
    const auto selectedAction = [this](void (NativeChartArea::*operation)()) {
        return [this, operation] { guarded([this, operation] { (this->*operation)(); }); };
    };
    _textSize = chartAreaTextButton(QStringLiteral("Change drawing text size"),
                                    QStringLiteral("native-selection-text-size"), _selectionRow);
    connect(_textSize, &QToolButton::clicked, this, selectedAction(&NativeChartArea::chooseTextSize));
    _editText = chartAreaIconButton(nativeChartViewIcon(NativeChartViewIcon::edit), QStringLiteral("Edit text"),
                                    QStringLiteral("native-selection-edit-text"), _selectionRow,
                                    selectedAction(&NativeChartArea::editSelectedText));
    _editDrawing = chartAreaTextButton(QStringLiteral("Edit drawing"), QStringLiteral("native-selection-edit"),
                                       _selectionRow);
    _editDrawing->setText(QStringLiteral("Edit drawing"));
    connect(_editDrawing, &QToolButton::clicked, this, selectedAction(&NativeChartArea::editSelectedDrawing));
    _lock = chartAreaIconButton(nativeDrawingControlIcon(NativeDrawingControlIcon::lockOpen),
                                QStringLiteral("Lock selected drawing"), QStringLiteral("native-selection-lock"),
                                _selectionRow, selectedAction(&NativeChartArea::toggleSelectedLock));
    _duplicate = chartAreaIconButton(nativeNotationIcon(u"M 9,9 L 20,9 L 20,20 L 9,20 Z M 15,9 L 15,4 L 4,4 L 4,15 L 9,15",
                                                        {}),
                                     QStringLiteral("Duplicate drawing"), QStringLiteral("native-selection-duplicate"),
                                     _selectionRow, selectedAction(&NativeChartArea::duplicateSelected));
    _delete = chartAreaIconButton(nativeChartViewIcon(NativeChartViewIcon::deleteOutline),
                                  QStringLiteral("Delete drawing"), QStringLiteral("native-selection-delete"),
                                  _selectionRow, selectedAction(&NativeChartArea::deleteSelected));
    _deselect = chartAreaIconButton(nativeChartViewIcon(NativeChartViewIcon::close), QStringLiteral("Deselect drawing"),
                                    QStringLiteral("native-selection-deselect"), _selectionRow,
                                    selectedAction(&NativeChartArea::deselectDrawing));
    selectionRow->addWidget(_selectionTool);
    // The list order is the order on screen from left to right, after the tool's name.
    for (QToolButton* button : {_textSize, _editText, _editDrawing, _lock, _duplicate, _delete, _deselect}) {
        selectionRow->addWidget(button);
    }
    // Takes up the spare width of a wide bar, so that the buttons stay together at the left.
    selectionRow->addStretch(1);
    _selectionScroll->setWidget(_selectionRow);
    _selectionToolbar->hide();

    _statusCard = new QLabel(this);
    _statusCard->setObjectName(QStringLiteral("native-chart-status-card"));
    _statusCard->setWordWrap(true);
    // Messages are shown literally; with automatic detection, text that looks like markup would be
    // rendered as such.
    _statusCard->setTextFormat(Qt::PlainText);
    _statusCard->setAttribute(Qt::WA_TransparentForMouseEvents);
    _statusCard->setAutoFillBackground(true);
    QFont statusFont = _statusCard->font();
    statusFont.setPixelSize(12);
    _statusCard->setFont(statusFont);
    _statusCard->setContentsMargins(8, 4, 8, 4);
    _statusCard->hide();

    if (state) {
        _textEdit = new NativeTextEditLayer(*state, this);
        _gestures = new ChartGestureRecognizer(_plot, *clock, *timers);
        connect(_gestures, &ChartGestureRecognizer::pointerDown, this, &NativeChartArea::pointerDown);
        connect(_gestures, &ChartGestureRecognizer::pointerUp, this, &NativeChartArea::pointerUp);
        connect(_gestures, &ChartGestureRecognizer::pointerCancel, this, &NativeChartArea::pointerCancel);
        connect(_gestures, &ChartGestureRecognizer::tap, this, &NativeChartArea::tap);
        connect(_gestures, &ChartGestureRecognizer::secondaryTap, this, &NativeChartArea::secondaryTap);
        connect(_gestures, &ChartGestureRecognizer::scaleStart, this, &NativeChartArea::scaleStart);
        connect(_gestures, &ChartGestureRecognizer::scaleUpdate, this, &NativeChartArea::scaleUpdate);
        connect(_gestures, &ChartGestureRecognizer::scaleEnd, this, &NativeChartArea::scaleEnd);
        connect(_gestures, &ChartGestureRecognizer::longPressStart, this, &NativeChartArea::longPressStart);
        connect(_gestures, &ChartGestureRecognizer::longPressMove, this, &NativeChartArea::longPressMove);
        connect(_gestures, &ChartGestureRecognizer::longPressEnd, this, &NativeChartArea::longPressEnd);
        connect(_gestures, &ChartGestureRecognizer::longPressCancel, this, &NativeChartArea::longPressCancel);
        connect(state, &NativeChartCandidateState::changed, this, &NativeChartArea::buildChartArea);
        if (state->view) {
            connect(state->view, &workspace::NativeChartCamera::changed, this, [this] {
                // Set before the build, because buildLivePositions reads it there and would
                // otherwise keep the old price mapping.
                _cameraMoved = true;
                buildChartArea();
            });
        }
    }
    // No build yet: a new area has no size of its own until its layout gives
    // it one, and a build for the placeholder size would be thrown away with
    // its live-position layer. The first resize (or change of the chart)
    // builds it.
}

NativeChartArea::~NativeChartArea()
{
    // The comparison leaves the link alone when another area has already registered its own layer
    // with the same state.
    if (_state && _state->livePositionLayer == _livePositions) {
        _state->livePositionLayer = nullptr;
    }
}

// Gathers what the renderer needs from the state, the chart and its options into one frame. The
// caller decides the drawings, size and appearance, and has to set the left inset itself, as it is
// not filled here.
std::shared_ptr<NativeSceneFrame> nativeChartSceneFrame(NativeChartCandidateState& state, QSizeF size,
    std::shared_ptr<const workspace::NativeChartAppearance> appearance, bool dark,
    QList<workspace::NativeDrawingRef> drawings)
{
    const NativeChartCandidate& chart = state.configuration();
    const NativeChartCandidateOptions& options = chart.options();
    auto frame = std::make_shared<NativeSceneFrame>();
    frame->bars = chart.bars();
    // A plain pointer into the state: the cache outlives single frames, and the state has to
    // outlive the frames that point to it.
    frame->volumeCache = &state.volumeDrawingCache;
    frame->dataKey = options.dataKey;
    frame->view = state.view;
    frame->size = size;
    frame->dark = dark;
    if (state.studyController) {
        for (const workspace::NativeStudyInstance& study : state.studyController->entries()) {
            // A study goes onto the price plot when it is visible, is an overlay and has a result;
            // one that is still without a result is left out.
            if (study.configuration().visible() && study.overlay() && study.result()) {
                frame->overlayStudies.append(study);
            }
        }
    }
    frame->drawings = std::move(drawings);
    // Several handlers change drawings or previews in place and raise this number, which is how a
    // frame tells the renderer that something differs from the last one.
    frame->revision = state.paintRevision;
    frame->draftAnchors = state.draftAnchors;
    frame->orderBlocks = options.orderBlocks;
    frame->companyData = options.companyData;
    frame->precision = options.precision;
    frame->profile = options.profile;
    frame->profileAppearance = options.profileAppearance;
    frame->positionPlan = options.positionPlan;
    frame->replayPosition = options.replayPosition;
    frame->showLabels = options.showLabels;
    // While a drawing's text is being edited the frame names no selected drawing, although the
    // state still remembers the selection.
    frame->selectedId = state.textEditDrawingId ? std::nullopt : state.selectedDrawingId;
    frame->appearance = std::move(appearance);
    frame->now = state.now;
    frame->timeframe = chart.timeframe();
    frame->live = options.liveData;
    frame->instrument = chart.instrument();
    frame->symbolName = options.symbolName;
    frame->crosshair = state.crosshair;
    return frame;
}

QWidget* buildNativeChartArea(NativeChartCandidateState* state, QWidget* parent)
{
    return new NativeChartArea(state, parent);
}

// The plot's width less 68 px, first raised to the minimum and then cut to the maximum: a plot of
// 500 px asks for 432 px. In a very narrow plot the minimum wins and the bar may be wider than the
// room, which clampSelectionToolbar has to cope with.
double NativeChartArea::selectionToolbarWidth(double plotWidth)
{
    return std::min(std::max(plotWidth - 68, selectionToolbarMinWidth), selectionToolbarMaxWidth);
}

// Takes and returns area coordinates, but measures x from the plot's left edge. With a plot of 600
// px and a bar of 500 px, x may run from 48 to 92 px. The upper bound is raised to the lower one
// when the bar does not fit, because std::clamp is undefined when its bounds are reversed; such a
// bar then starts at 48.
QPointF NativeChartArea::clampSelectionToolbar(QPointF topLeft, double plotLeft, double plotWidth,
                                               double plotHeight, double toolbarWidth)
{
    // The bar keeps clear of the drawing rail on the left and of the
    // navigation row at the bottom.
    const double x = plotLeft + std::clamp(topLeft.x() - plotLeft, 48.0, std::max(plotWidth - toolbarWidth - 8, 48.0));
    // A plot 400 px high allows 8 to 352; one 40 px high would give -8 as the upper bound, so 8 is
    // used for both bounds.
    const double y = std::clamp(topLeft.y(), 8.0, std::max(plotHeight - 48, 8.0));
    return {x, y};
}

template <typename Handler>
void NativeChartArea::guarded(Handler&& handler)
{
    // The state may be gone while a late signal still arrives; the handlers depend on this test
    // and do not repeat it.
    if (!_state) {
        return;
    }
    try {
        handler();
    } catch (const std::exception& error) {
        // Caught here because an exception must not travel through Qt's event handling, from which
        // most of these calls come.
        showFailure(&error);
    } catch (...) {
        showFailure(nullptr);
    }
}

void NativeChartArea::showFailure(const std::exception* error)
{
    if (!_state) {
        return;
    }
    QString sentence = QStringLiteral("The chart could not do that.");
    // A ChartError brings a sentence meant for the reader, while other exceptions get the general
    // one. The cast also accepts the null passed for an unknown exception and yields null for it.
    if (const auto* chart = dynamic_cast<const workspace::ChartError*>(error)) {
        sentence = chart->message();
    }
    _state->statusMessage = sentence;
    try {
        _state->rebuild();
    } catch (...) {
        // The card shows the sentence at the next rebuild.
    }
}

// Null means there is no usable geometry yet, either for lack of a renderer or because the
// calculation failed. Callers then fall back to the widget's size or skip the step. The shared
// pointer lets a caller keep one geometry for a whole drag even when newer ones follow.
std::shared_ptr<const NativeChartGeometry> NativeChartArea::geometry() const
{
    if (!_scene || !_scene->renderer()) {
        return nullptr;
    }
    try {
        return _scene->renderer()->geometry();
    } catch (const std::exception&) {
        return nullptr;
    }
}

void NativeChartArea::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (_state) {
        _state->setLastSize(QSizeF(event->size()));
    }
    // A new size changes the mapping of prices to pixels without the camera sending a signal, so
    // the live positions have to be told this way.
    _cameraMoved = true;
    buildChartArea();
}

void NativeChartArea::buildChartArea()
{
    // A change signal raised during a build would start a second build inside the first; it is
    // dropped here instead.
    if (_building || !_state) {
        return;
    }
    _building = true;
    ++_builds;
    try {
        buildLayers();
    } catch (const std::exception& error) {
        // Released before the failure is shown, because showFailure rebuilds and that nested
        // build, which puts the sentence on the card, would otherwise be refused.
        _building = false;
        showFailure(&error);
        return;
    }
    _building = false;
}

// The order counts: the scene gets its frame before the geometry is read, the parts are placed by
// that geometry, and the stacking is settled last. An exception leaves the remaining steps undone
// and is reported by buildChartArea.
void NativeChartArea::buildLayers()
{
    NativeChartCandidateState& state = *_state;
    const NativeChartCandidate& chart = state.configuration();
    const NativeChartCandidateOptions& options = chart.options();
    // A parent that offers a painting appearance decides the look; otherwise the state's own
    // appearance is copied, so later changes to the state do not alter a frame already handed out.
    auto* source = dynamic_cast<NativeChartPaintingSource*>(parentWidget());
    std::shared_ptr<const workspace::NativeChartAppearance> appearance
        = source ? source->paintingAppearance() : nullptr;
    if (!appearance) {
        appearance = std::make_shared<const workspace::NativeChartAppearance>(state.appearance);
    }
    const bool mobile = options.mobileMarketControls != nullptr;
    const bool dark = appearance->dark(chart.dark());

    // The plot widget covers the whole area, axes included, which is why a handler has to ask
    // partAt which part was touched.
    _plot->setGeometry(rect());
    _scene->setGeometry(_plot->rect());

    // The drawings as they paint now.
    const workspace::NativeDrawingPalette& palette = state.palette;
    QList<NativeDrawingRef> shown;
    if (!palette.hideDrawings()) {
        shown.reserve(state.drawings.size());
        for (const NativeDrawingRef& drawing : std::as_const(state.drawings)) {
            // The first that applies: the drag as it goes, the text being
            // edited (the editor shows the text, the drawing its shape), the
            // palette's lock, or the drawing itself.
            if (state.dragPreview && state.dragPreview->id() == drawing->id()) {
                shown.append(state.dragPreview);
            } else if (state.textEditDrawingId && *state.textEditDrawingId == drawing->id()) {
                shown.append(drawing->copyWith({ .showLabels = false, .text = state.textEditor }));
            } else if (palette.lockDrawings() && !drawing->locked()) {
                // The palette's lock is put on a copy for painting. The stored drawing keeps its
                // own flag and looks as before when the palette is unlocked.
                shown.append(drawing->copyWith({ .locked = true }));
            } else {
                shown.append(drawing);
            }
        }
    }
    // Ignores a missing drawing and one whose id is already listed, so the extras below cannot
    // paint a second time over their own entry in the loop above.
    const auto appendExtra = [&shown](const NativeDrawingRef& drawing) {
        if (drawing && std::none_of(shown.cbegin(), shown.cend(),
                                    [&](const NativeDrawingRef& d) { return d->id() == drawing->id(); })) {
            shown.append(drawing);
        }
    };
    // With drawings hidden the loop above adds nothing, so this is what keeps the latest drawing
    // in sight, and likewise the one being edited or dragged out.
    appendExtra(state.recentDrawing);
    if (state.textEditDrawing) {
        appendExtra(state.textEditDrawing->copyWith({ .showLabels = false, .text = state.textEditor }));
    }
    if (state.drawingDragActive) {
        appendExtra(state.dragPreview);
    }
    // The drawing being placed paints over everything, even with drawings hidden.
    if (NativeDrawingRef preview = nativeDrawingPreview(state)) {
        shown.append(std::move(preview));
    }

    auto frame = nativeChartSceneFrame(state, QSizeF(size()), appearance, dark, std::move(shown));
    // The wider inset leaves room for the drawing rail at the left; the mobile layout hides that
    // rail in buildControls and needs just a small margin.
    frame->leftInset = mobile ? 8 : 56;
    _scene->setFrame(std::move(frame));
    _statusLine->sync();

    NativeCrosshairConfig crosshair;
    crosshair.crosshair = state.crosshair;
    crosshair.dark = chart.dark();
    crosshair.appearance = appearance;
    crosshair.bars = chart.bars();
    crosshair.view = state.view;
    crosshair.precision = options.precision;
    _crosshair->setGeometry(_plot->rect());
    _crosshair->setCrosshair(std::make_unique<NativeCrosshair>(std::move(crosshair)));

    // Read after setFrame, so that positions below belong to the frame about to be painted. The
    // fallbacks treat the whole widget as plot.
    const std::shared_ptr<const NativeChartGeometry> g = geometry();
    const double plotLeft = g ? g->plotLeft() : 0;
    const double plotWidth = g ? g->plotWidth() : width();
    const double plotHeight = g ? g->plotHeight() : height();
    if (g) {
        // axisX counts from the plot's left edge, while the axis widgets are placed in the plot
        // widget, hence the added plotLeft.
        const double axisX = plotLeft + g->axisX();
        _priceAxis->setGeometry(QRectF(axisX, 0, g->metrics().priceAxisWidth, plotHeight).toRect());
        _timeAxis->setGeometry(QRectF(plotLeft, plotHeight, plotWidth, g->timeHeight()).toRect());
    }

    // The freehand stroke over the plot.
    auto stroke = std::make_shared<NativeLiveStrokeFrame>();
    // This form of shared_ptr points at the state's list without owning it: no points are copied,
    // and the state has to stay alive while the frame is in use. As the list grows in place behind
    // the same address, a change shows in the revision and not in the pointer.
    stroke->points = std::shared_ptr<const QList<QPointF>>(std::shared_ptr<void>(), &state.liveStroke);
    const QColor canvas = dark ? QColor(0x13, 0x17, 0x22) : QColor(Qt::white);
    stroke->color = nativeDrawingInk(QColor(0x56, 0x79, 0xEF), canvas);
    const bool highlighter = state.tool == u"highlighter";
    stroke->width = highlighter ? 12 : 3;
    stroke->opacity = highlighter ? 0.35 : 1;
    stroke->revision = state.liveStrokeRevision;
    _stroke->setGeometry(QRectF(plotLeft, 0, plotWidth, plotHeight).toRect());
    // The last frame is kept for comparison, so builds caused by something else do not repaint the
    // stroke layer.
    if (!_strokeFrame || stroke->shouldRepaint(*_strokeFrame)) {
        _strokeFrame = stroke;
        _stroke->setFrame(stroke);
    }

    buildLivePositions();
    buildControls(g.get());
    if (_textEdit && g) {
        _textEdit->sync(*g);
    }

    // Each raise puts a widget above its earlier siblings, so among the area's own children the
    // status card ends on top of the selection bar, and that above the toolbar slot. The two axes
    // are children of the plot and are reordered only there.
    _priceAxis->raise();
    _timeAxis->raise();
    _scaleButtons->raise();
    _navigation->raise();
    _priceAlert->raise();
    _stroke->raise();
    _toolbarSlot->raise();
    _selectionToolbar->raise();
    _statusCard->raise();
}

void NativeChartArea::buildLivePositions()
{
    if (!_livePositions) {
        return;
    }
    // Choosing a drawing tool moves no camera, yet the cards must stop taking drags.
    const bool interactive
        = _state->configuration().options().brokerInteractionEnabled && _state->tool == u"cursor";
    // Builds come often, for example with each stroke point that rebuilds the state, while the
    // cards depend on camera, size and tool. Unless one of those has changed, the layer keeps the
    // inputs it has.
    if (!_cameraMoved && _livePositions->inputs().interactive == interactive) {
        return;
    }
    const std::shared_ptr<const NativeChartGeometry> g = geometry();
    // Leaves before the flag is cleared, so the move is not lost: the next build that has a
    // geometry still passes it on.
    if (!g) {
        return;
    }
    _cameraMoved = false;
    ++_livePositionBuilds;
    const NativeChartCandidate& chart = _state->configuration();
    const NativeChartCandidateOptions& options = chart.options();
    // The scope named by the options has priority; without one the chart's own identity says whose
    // positions are shown.
    NativeLivePositionInputs inputs(options.brokerScope ? *options.brokerScope : chart.identity());
    inputs.brokerPositions.assign(options.brokerPositions.cbegin(), options.brokerPositions.cend());
    inputs.width = g->plotWidth();
    inputs.height = g->plotHeight();
    // Both conversions hold the geometry by shared pointer, so they keep working, and keep
    // agreeing with each other, after the renderer has moved on to a newer one.
    inputs.priceToY = [g](double price) { return g->y(price); };
    inputs.yToPrice = [g](double y) { return g->price(y); };
    inputs.low = g->low();
    inputs.high = g->high();
    inputs.viewport.scaleMode = _state->appearance.text(workspace::NativeChartSetting::priceScaleMode);
    inputs.viewport.inverted = _state->view && _state->view->inverted();
    inputs.viewport.plotHeight = g->plotHeight();
    inputs.viewport.plotWidth = g->plotWidth();
    inputs.viewport.leftOffset = g->plotLeft();
    inputs.viewport.reference = g->high();
    // The limits are given as the scale projects them and not as prices, next to the mode's name,
    // so they have to come from the same geometry as the conversions above.
    inputs.viewport.transform = {g->transform().project(g->low()), g->transform().project(g->high())};
    inputs.dark = _state->appearance.dark(chart.dark());
    inputs.interactive = interactive;
    inputs.precision = options.precision;
    inputs.onReviewProtection = options.onReviewProtection;
    inputs.onReviewClose = options.onReviewClose;
    inputs.onReviewEdit = options.onReviewEdit;
    inputs.onPositionSelected = options.onPositionSelected;
    inputs.brokerDraft = options.brokerDraft;
    // The layer covers the plot without the axes, so its own coordinates start where the
    // geometry's do and the heights from priceToY can be used as they are.
    _livePositions->setGeometry(QRectF(g->plotLeft(), 0, g->plotWidth(), g->plotHeight()).toRect());
    _livePositions->setInputs(std::move(inputs));
}

// Runs at the end of a build and also by itself when the pointer hovers, leaves or long-presses,
// where a full build would be too much. It therefore works everything out from the state and the
// geometry given, which may be null.
void NativeChartArea::buildControls(const NativeChartGeometry* g)
{
    NativeChartCandidateState& state = *_state;
    const NativeChartCandidate& chart = state.configuration();
    const NativeChartCandidateOptions& options = chart.options();
    const double w = width();
    const double h = height();
    const double plotLeft = g ? g->plotLeft() : 0;
    const double plotWidth = g ? g->plotWidth() : w;
    const double plotHeight = g ? g->plotHeight() : h;
    const bool mobile = options.mobileMarketControls != nullptr;
    std::optional<QString> visibilityProblem;

    // Scale modes beside the price axis, and the navigation row at the bottom.
    bool scaleShown = false;
    try {
        // An unreadable visibility setting raises a ChartError. Caught here, it costs just this
        // group of buttons, and its message goes to the status card while the other controls are
        // still built.
        scaleShown = workspace::nativeChartControlsVisible(
            state.appearance.text(workspace::NativeChartSetting::scaleModesVisibility), state.hovered);
    } catch (const workspace::ChartError& error) {
        visibilityProblem = error.message();
    }
    _scaleButtons->setVisible(scaleShown && g);
    if (scaleShown && g) {
        // In the tones and over the canvas the scene paints under them.
        auto* source = dynamic_cast<NativeChartPaintingSource*>(parentWidget());
        const std::shared_ptr<const workspace::NativeChartAppearance> painted
            = source ? source->paintingAppearance() : nullptr;
        const workspace::NativeChartAppearance& look = painted ? *painted : state.appearance;
        const bool chartDark = look.dark(chart.dark());
        styleScaleButtons(chartDark, nativeChartBottomCanvas(chartDark, look));
        const QString mode = state.appearance.text(workspace::NativeChartSetting::priceScaleMode);
        // The scale counts as automatic while the camera holds no price range of its own.
        _autoScale->setChecked(!state.view || !state.view->prices());
        _logScale->setChecked(mode == u"log");
        // The size has to be settled first, as the position below is reckoned from the row's width
        // and height.
        _scaleButtons->adjustSize();
        // Over the price axis, 4 px in from the area's edge on the axis side
        // and 4 px above the time axis: the corner between the two axes keeps
        // the time-zone text the scene writes there.
        const int rowWidth = _scaleButtons->width();
        // With the axis at the right, an area 900 px wide and a row 60 px wide, the row starts at
        // 900 - 4 - 60 = 836.
        const double left = g->axisLeft() ? 4.0 : w - 4 - rowWidth;
        const double bottom = h - g->timeHeight() - 4;
        _scaleButtons->move(int(left), int(bottom - _scaleButtons->height()));
    }
    bool navigationShown = false;
    try {
        navigationShown = state.navigationButtonsShown();
    } catch (const workspace::ChartError& error) {
        // When both settings are unreadable, this later message replaces the earlier one.
        visibilityProblem = error.message();
    }
    _navigation->setVisible(navigationShown);
    if (navigationShown) {
        _navigation->adjustSize();
        // Starts 60 px left of the plot's middle but at least 48 px from its left edge: a plot of
        // 800 px gives 340, one of 200 px gives 48 instead of 40.
        const double left = plotLeft + std::max(plotWidth / 2 - 60, 48.0);
        _navigation->move(int(left), int(std::max(0.0, plotHeight - _navigation->height() - 8)));
    }

    // The price under the pointer, its accessible node and the alert button.
    _hoverPriceValue.reset();
    const std::optional<QPointF> point = state.crosshair ? state.crosshair->point() : std::nullopt;
    // A height outside the plot, or one the scale cannot turn into a finite price, leaves no hover
    // price, which hides both the accessible node and the alert button below.
    if (g && point && point->y() >= 0 && point->y() <= plotHeight && std::isfinite(g->price(point->y()))) {
        _hoverPriceValue = g->price(point->y());
    }
    _hoverPrice->setVisible(_hoverPriceValue.has_value());
    if (_hoverPriceValue) {
        const QString price = g->formatPrice(options.precision, *_hoverPriceValue);
        _hoverPrice->setAccessibleName(QStringLiteral("Chart price ") + price);
        _hoverPrice->move(int(plotLeft + point->x()), int(point->y()));
    }
    // A hover price exists only if there is a point, so reading the point after that test is
    // allowed.
    const bool alert = options.onCreatePriceAlert && _hoverPriceValue && point->y() <= h;
    _priceAlert->setVisible(alert);
    if (alert) {
        // Centres the 36 px button on the pointer and keeps it inside the area: height 100 gives
        // 82, height 5 gives 0. The inner maximum keeps the upper bound from falling below zero in
        // an area lower than the button.
        const double top = std::clamp(point->y() - 18, 0.0, std::max(h - 36, 0.0));
        _priceAlert->move(int(plotLeft + (g ? g->axisX() : plotWidth) - 36), int(top));
    }

    // The desktop drawing toolbar, made anew for another chart.
    _toolbarSlot->setVisible(!mobile);
    if (!mobile) {
        // Owner, account and instrument make the key, so a change of timeframe alone keeps the
        // toolbar, with an open flyout, while another account gets a new one.
        const QString toolbarKey = QStringLiteral("drawing-toolbar:") + chart.owner() + u':' + chart.accountId()
            + u':' + chart.instrument();
        _toolbarSlot->setKey(toolbarKey);
        if (auto* toolbar = qobject_cast<NativeDrawingToolbar*>(_toolbarSlot->child())) {
            // The callbacks are kept by the toolbar beyond this call, so they hold the state
            // through a guarded pointer and go through guarded for its null test and its failure
            // report.
            const QPointer<NativeChartCandidateState> guard(_state);
            NativeDrawingToolbarInputs inputs;
            inputs.preferences = state.palette;
            inputs.selectedTool = state.tool;
            inputs.dark = state.appearance.dark(chart.dark());
            inputs.onPreferences = [this, guard](const workspace::NativeDrawingPalette& next) {
                guarded([guard, &next] { guard->updateDrawingPalette(next); });
            };
            inputs.onSelect = [this, guard](const QString& tool) {
                guarded([guard, &tool] { guard->selectDrawingTool(tool); });
            };
            inputs.onObjects = [this, guard] {
                guarded([guard] { static_cast<void>(workspace::AsyncStep::start(guard->showObjects())); });
            };
            inputs.onRemove = [this, guard] {
                guarded([guard] { static_cast<void>(workspace::AsyncStep::start(guard->removeUserDrawings())); });
            };
            inputs.onZoomIn = [this, guard] { guarded([guard] { guard->zoomChart(1.25); }); };
            toolbar->setInputs(std::move(inputs));
        }
        // From the plot's left edge to the chart's right edge over the whole
        // height, so that the flyout has its room; the slot takes the pointer
        // only where the toolbar does (followToolbarInput).
        _toolbarSlot->setGeometry(int(plotLeft), 0, int(std::max(0.0, w - plotLeft)), int(std::max(0.0, h)));
    }

    // Comes before the status card, whose height on the chart depends on whether the selection bar
    // is visible.
    buildSelectionToolbar(g);

    // The status card: the chart's notice, or a control setting it cannot read.
    std::optional<QString> status = state.statusMessage;
    // A setting that cannot be read takes precedence over the chart's own notice, which stays in
    // the state and shows again once the setting is readable.
    if (visibilityProblem) {
        status = *visibilityProblem;
    }
    _statusCard->setVisible(status.has_value() && !status->isEmpty());
    if (_statusCard->isVisible()) {
        QPalette colours = _statusCard->palette();
        QColor card = state.appearance.dark(chart.dark()) ? QColor(0x1E, 0x22, 0x2D) : QColor(Qt::white);
        card.setAlphaF(0.9);
        colours.setColor(QPalette::Window, card);
        colours.setColor(QPalette::WindowText,
                         state.appearance.dark(chart.dark()) ? QColor(0xD1, 0xD4, 0xDC) : QColor(0x13, 0x17, 0x22));
        _statusCard->setPalette(colours);
        // The same reckoning as in placeStatusCard, and the two have to agree: an area 800 px wide
        // with an axis of 60 px leaves 800 - 60 - 68 = 672.
        const double cardWidth = std::max(0.0, w - 60 - ((g ? g->metrics().priceAxisWidth : 0) + 8));
        const QFontMetrics metrics(_statusCard->font());
        // Two lines at most; the rest goes behind an ellipsis.
        const QString shown = metrics.elidedText(*status, Qt::ElideRight, int(std::max(1.0, cardWidth - 16) * 2));
        _statusCard->setText(shown);
        // Assistive tools get the whole sentence even when the visible text was shortened.
        _statusCard->setAccessibleName(*status);
        placeStatusCard(g, _selectionToolbar->isVisible());
    }
}

void NativeChartArea::placeStatusCard(const NativeChartGeometry* g, bool selection)
{
    const double right = (g ? g->metrics().priceAxisWidth : 0) + 8;
    const double cardWidth = std::max(0.0, width() - 60 - right);
    const QFontMetrics metrics(_statusCard->font());
    // The 16 px are the label's side margins of 8 each. In a card of 672 px, a text up to 656 px
    // long takes one line and a longer one two.
    const int lines = metrics.horizontalAdvance(_statusCard->text()) > cardWidth - 16 ? 2 : 1;
    // The card moves down from 68 to 118 when the selection bar is shown, and the 8 px added to
    // the lines are its upper and lower margins.
    _statusCard->setGeometry(60, selection ? 118 : 68, int(cardWidth), lines * metrics.lineSpacing() + 8);
}

void NativeChartArea::followToolbarInput(const QWidget* toolbar)
{
    // The slot covers the plot: outside the rail and an open flyout the
    // pointer must reach the chart beneath, not stop at the slot.
    if (toolbar != _toolbarSlot->child()) {
        return;
    }
    // Visibility is asked relative to the slot, so the answer does not depend on whether the
    // window is on screen yet.
    const bool takes = toolbar->isVisibleTo(_toolbarSlot) && !toolbar->testAttribute(Qt::WA_TransparentForMouseEvents)
        && !toolbar->mask().isEmpty();
    _toolbarSlot->setAttribute(Qt::WA_TransparentForMouseEvents, !takes);
    if (takes) {
        // The toolbar's mask is in its own coordinates and is shifted to the slot's. A widget mask
        // limits painting as well as the pointer, so what lies outside it is not drawn either.
        _toolbarSlot->setMask(toolbar->mask().translated(toolbar->pos()));
    } else {
        _toolbarSlot->clearMask();
    }
}

void NativeChartArea::buildSelectionToolbar(const NativeChartGeometry* g)
{
    NativeChartCandidateState& state = *_state;
    NativeDrawingRef drawing;
    // The bar stays away during text editing and while drawings are hidden. An id without a
    // drawing, as after a removal elsewhere, ends the same way, because the search then finds
    // nothing.
    if (state.selectedDrawingId && !state.textEditDrawingId && !state.palette.hideDrawings()) {
        for (const NativeDrawingRef& d : std::as_const(state.drawings)) {
            if (d->id() == *state.selectedDrawingId) {
                drawing = d;
                break;
            }
        }
    }
    if (!drawing || !g) {
        _selectionToolbar->hide();
        return;
    }
    const double plotLeft = g->plotLeft();
    const double toolbarWidth = selectionToolbarWidth(g->plotWidth());
    // An offset left by dragging is used as it was wished for and limited just for display, so a
    // bar pushed inward by a small window returns to its place when the window grows.
    const QPointF place = state.floatingBarOffset.value_or(QPointF(plotLeft + 60, selectionToolbarTop));
    const QPointF clamped = clampSelectionToolbar(place, plotLeft, g->plotWidth(), g->plotHeight(), toolbarWidth);
    _selectionToolbar->setGeometry(QRectF(clamped, QSizeF(toolbarWidth, selectionToolbarHeight)).toRect());
    styleSelectionToolbar(state.appearance.dark(state.configuration().dark()));
    QString toolName = drawing->tool();
    // Tool names are stored with underscores; "trend_line" reads as "trend line".
    toolName.replace(u'_', u' ');
    _selectionTool->setText(toolName);
    const bool textSize = nativeDrawingSupportsTextSize(*drawing);
    _textSize->setVisible(textSize);
    if (textSize) {
        _textSize->setText(QString::number(std::lround(drawing->textSize())));
    }
    _editText->setVisible(state.canEditTextOnChart(*drawing));
    const bool locked = drawing->locked();
    // The member is declared as a plain tool button, but the constructor fills it from
    // chartAreaIconButton, which makes the cast valid. The label names what a press will do, the
    // icon shows how things stand.
    auto* lock = static_cast<NativeDrawingIconButton*>(_lock);
    lock->setLabel(locked ? QStringLiteral("Unlock selected drawing") : QStringLiteral("Lock selected drawing"));
    lock->setIcon(nativeDrawingControlIcon(locked ? NativeDrawingControlIcon::lockClosed
                                                  : NativeDrawingControlIcon::lockOpen));
    _selectionToolbar->show();
}

void NativeChartArea::styleSelectionToolbar(bool dark)
{
    // This runs with each build that shows the bar, and setting style sheets makes Qt style the
    // buttons anew, so it is done just when the theme changes.
    if (_selectionDark == dark) {
        return;
    }
    _selectionDark = dark;
    // The drawing toolbar's colours, so the two bars read as one set.
    const QColor ink = nativeDrawingInk(dark);
    const QColor surface = nativeDrawingSurface(dark);
    static_cast<ChartAreaSelectionBar*>(_selectionToolbar)->setColors(surface, ink);
    QPalette colours = _selectionToolbar->palette();
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) {
        colours.setColor(role, ink);
    }
    for (const QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button}) {
        colours.setColor(role, surface);
    }
    _selectionToolbar->setPalette(colours);
    // These five paint their own icons and take the ink directly; the two text buttons get theirs
    // from the style sheet and from ready-made icons below.
    for (QToolButton* button : {_editText, _lock, _duplicate, _delete, _deselect}) {
        static_cast<NativeDrawingIconButton*>(button)->setColor(ink);
    }
    QColor hover = ink;
    hover.setAlphaF(0.08f);
    // The hover colour is written with its alpha, as #AARRGGBB. Without the alpha it would be
    // solid ink and hide the text of the same colour.
    const QString buttonStyle
        = QStringLiteral("QToolButton { color: %1; background: transparent; border: none; border-radius: 6px; "
                         "padding: 0px 8px; font-size: 13px; } QToolButton:hover { background: %2; }")
              .arg(ink.name(QColor::HexRgb), hover.name(QColor::HexArgb));
    _textSize->setStyleSheet(buttonStyle);
    _editDrawing->setStyleSheet(buttonStyle);
    _textSize->setIcon(nativeDrawingQIcon(nativeDrawingControlIcon(NativeDrawingControlIcon::textFields), ink, 18));
    _editDrawing->setIcon(nativeChartViewQIcon(NativeChartViewIcon::tune, ink, 18));
}

void NativeChartArea::styleScaleButtons(bool dark, QColor canvas)
{
    // Made opaque before the comparison, so that two canvases differing in alpha alone count as
    // one and do not cause a new style.
    canvas.setAlpha(255);
    if (_scaleButtonsDark == dark && _scaleButtonsCanvas == canvas) {
        return;
    }
    _scaleButtonsDark = dark;
    _scaleButtonsCanvas = canvas;
    // The drawing toolbar's ink over the chart's own canvas: the chart may be
    // dark under a light window or the other way round, so neither the
    // window's theme nor the toolkit's button chip fits here. The buttons are
    // opaque, as they sit over the price axis's texts.
    const QColor ink = nativeDrawingInk(dark);
    // Mixes ink into the canvas and returns an opaque colour: from a channel of 0 on the canvas
    // and 1 in the ink, alpha 0.08 gives 0.08. A translucent colour would let the axis texts show
    // through.
    const auto tint = [&](double alpha) {
        return QColor::fromRgbF(canvas.redF() + (ink.redF() - canvas.redF()) * alpha,
                                canvas.greenF() + (ink.greenF() - canvas.greenF()) * alpha,
                                canvas.blueF() + (ink.blueF() - canvas.blueF()) * alpha);
    };
    // The rule for a checked button stands after the one for hovering; both weigh the same, so the
    // later wins and a checked button keeps its tone under the pointer.
    _scaleButtons->setStyleSheet(
        QStringLiteral("#native-chart-scale-modes { background: %2; }"
                       " QToolButton { color: %1; background: %2; border: none; border-radius: 4px; "
                       "padding: 2px 6px; font-size: 11px; font-weight: 600; }"
                       " QToolButton:hover { background: %3; } QToolButton:checked { background: %4; }")
            .arg(ink.name(QColor::HexRgb), canvas.name(QColor::HexRgb), tint(0.08).name(QColor::HexRgb),
                 tint(nativeChartScaleChipAlpha).name(QColor::HexRgb)));
}

// Looks the id up in the stored list on each call, because drawings are replaced rather than
// changed and a remembered reference could be outdated. Null when nothing is selected or the id is
// no longer there.
workspace::NativeDrawingRef NativeChartArea::selectedDrawing() const
{
    if (!_state || !_state->selectedDrawingId) {
        return nullptr;
    }
    for (const NativeDrawingRef& d : std::as_const(_state->drawings)) {
        if (d->id() == *_state->selectedDrawingId) {
            return d;
        }
    }
    return nullptr;
}

void NativeChartArea::editSelectedText()
{
    if (const NativeDrawingRef d = selectedDrawing()) {
        _state->beginTextEdit(d);
    }
}

void NativeChartArea::editSelectedDrawing()
{
    if (const NativeDrawingRef d = selectedDrawing()) {
        static_cast<void>(workspace::AsyncStep::start(_state->editDrawing(d)));
    }
}

void NativeChartArea::deselectDrawing()
{
    // Selection is a matter of the view, so it needs a rebuild but no commit of the drawings.
    _state->selectedDrawingId.reset();
    _state->rebuild();
}

// Returning true ends the event here and false lets it go on to the watched widget. The handle's
// drag and the wheel are consumed, while moves and leaving over the plot are only observed.
bool NativeChartArea::eventFilter(QObject* watched, QEvent* event)
{
    if (!_state) {
        return QWidget::eventFilter(watched, event);
    }
    if (watched == _selectionHandle) {
        auto* mouse = dynamic_cast<QMouseEvent*>(event);
        if (!mouse) {
            return false;
        }
        if (event->type() == QEvent::MouseButtonPress) {
            // A drag starts from where the bar is shown, whatever offset an
            // earlier drag left beyond the bounds.
            _toolbarDragFrom = mouse->globalPosition();
            _toolbarDragOrigin = QPointF(_selectionToolbar->pos());
            _state->floatingBarOffset = _toolbarDragOrigin;
            return true;
        }
        // A move counts only after a press on the handle, which stored the two starting points.
        if (event->type() == QEvent::MouseMove && _toolbarDragFrom) {
            guarded([this, mouse] {
                const std::shared_ptr<const NativeChartGeometry> g = geometry();
                if (!g) {
                    return;
                }
                // Screen positions are compared because the handle travels with the bar, so
                // positions inside it would shift during the drag. A bar that started at 100 with
                // the pointer moved by 30 wants to be at 130.
                const QPointF wanted = *_toolbarDragOrigin + (mouse->globalPosition() - *_toolbarDragFrom);
                // The wish is stored without limits and just the shown place is clamped: a pointer
                // that overshoots an edge has to come back by the same distance before the bar
                // moves again.
                _state->floatingBarOffset = wanted;
                _selectionToolbar->move(clampSelectionToolbar(
                    wanted, g->plotLeft(), g->plotWidth(), g->plotHeight(), _selectionToolbar->width())
                                            .toPoint());
            });
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            _toolbarDragFrom.reset();
            _toolbarDragOrigin.reset();
            return true;
        }
        return false;
    }
    if (watched != _plot) {
        return QWidget::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Moves with a button held belong to a gesture and must not move the hover crosshair as
        // well.
        if (mouse->buttons() == Qt::NoButton) {
            guarded([this, mouse] {
                if (const std::shared_ptr<const NativeChartGeometry> g = geometry()) {
                    _state->hoverChart(mouse->position(), *g);
                    _plot->setCursor(_state->chartCursor());
                    // Hovering refreshes the controls alone; the scene's frame and its drawings
                    // stay as they are.
                    buildControls(g.get());
                }
            });
        }
        return false;
    }
    case QEvent::Leave:
        guarded([this] {
            _state->exitChart();
            // The temporary shared pointer lives until the call has returned, so the plain pointer
            // is good for its whole duration. With no geometry it is null, which buildControls
            // accepts.
            buildControls(geometry().get());
        });
        return false;
    case QEvent::Wheel:
        guarded([this, event] { _state->scrollChart(static_cast<QWheelEvent*>(event)); });
        return true;
    default:
        return false;
    }
}

// --- Gestures.

void NativeChartArea::pointerDown(const ChartPointerDetails& pointer)
{
    guarded([this, &pointer] {
        NativeChartCandidateState& state = *_state;
        ++state.chartFocusRequests;
        _plot->setFocus(Qt::MouseFocusReason);
        // The drawing kept in sight after placing it is let go at the next press; the raised
        // revision makes the scene notice.
        if (state.recentDrawing) {
            state.recentDrawing.reset();
            ++state.paintRevision;
            state.rebuild();
        }
        // The first finger of a new touch starts with a clean record; later fingers join the
        // gesture that is under way.
        if (state.pointers.isEmpty()) {
            state.pointerDownSeen = true;
            state.gestureCancelled = false;
        }
        const std::shared_ptr<const NativeChartGeometry> g = geometry();
        // Pointers beyond the limit are not recorded. Without a geometry the raw position is
        // stored, so the count stays right even if the place is not yet in plot coordinates.
        if (state.pointers.size() < maxPointers) {
            state.pointers.insert(pointer.id, g ? state.chartPoint(pointer.position, *g) : pointer.position);
        }
        // Counted after the insertion, so this holds from the second finger on. What began as a
        // stroke is then taken for a zoom, and its points are thrown away.
        if (state.pointers.size() > 1) {
            state.gestureCancelled = true;
            if (state.strokeActive) {
                abandonStroke();
            }
        }
    });
}

// Drops a stroke without leaving a drawing. Anchors, draft tap and live points go together,
// because a leftover from one of them would join the next drawing.
void NativeChartArea::abandonStroke()
{
    NativeChartCandidateState& state = *_state;
    state.strokeActive = false;
    state.strokeGeometry.reset();
    state.draftAnchors.clear();
    state.resetDraftTap();
    state.clearLiveStroke();
    ++state.paintRevision;
    state.rebuild();
}

void NativeChartArea::pointerUp(const ChartPointerDetails& pointer)
{
    // A cancelled mark stays set here and is cleared by the next first finger, so lifting one of
    // two fingers does not revive the gesture.
    guarded([this, &pointer] { _state->pointers.remove(pointer.id); });
}

void NativeChartArea::pointerCancel(const ChartPointerDetails& pointer)
{
    guarded([this, &pointer] {
        NativeChartCandidateState& state = *_state;
        state.pointers.remove(pointer.id);
        // Has to come before the two flags are cleared below, as they are what tells that the
        // live-position layer is holding a drag.
        if (state.livePositionLayer && (state.panPositionDrag || state.pressPositionDrag)) {
            state.livePositionLayer->cancelManagedDrag();
        }
        state.pressPositionDrag = false;
        state.panPositionDrag = false;
        state.dragPreview.reset();
        state.dragOrigin.reset();
        state.dragGeometry.reset();
        state.pressDrawingDrag = false;
        state.drawingDragActive = false;
        state.gestureActive = false;
        // Only the anchors of a stroke are dropped; those set by single taps survive, so a
        // cancelled touch does not cost a half-placed drawing. The test has to precede the reset
        // of strokeActive.
        if (state.strokeActive) {
            state.draftAnchors.clear();
        }
        state.resetDraftTap();
        state.strokeActive = false;
        state.strokeGeometry.reset();
        state.clearLiveStroke();
        ++state.paintRevision;
        state.rebuild();
    });
}

// Goes through the possible meanings in a fixed order and stops at the first that fits: a tap on
// an axis, the choice of a replay bar, an anchor for the active tool, a drawing, and at last an
// order zone. Without bars or a geometry nothing happens.
void NativeChartArea::tap(const ChartTapDetails& tapped)
{
    guarded([this, &tapped] {
        NativeChartCandidateState& state = *_state;
        const NativeChartCandidate& chart = state.configuration();
        const std::shared_ptr<const NativeChartGeometry> g = geometry();
        if (!g || chart.bars().isEmpty()) {
            return;
        }
        const QPointF p = state.chartPoint(tapped.position, *g);
        const NativeChartPart part = NativeChartCandidateState::partAt(p, *g);
        if (part != NativeChartPart::plot) {
            // A double tap on an axis resets it.
            const bool again = _lastAxisTapTime && _lastAxisTapPart == int(part)
                && tapped.timeMillis - *_lastAxisTapTime <= drawingDoubleTapMaxMs;
            // A completed pair clears the time, so a quick third tap begins a new pair instead of
            // resetting again. The part is remembered too, since one tap on each axis makes no
            // double tap.
            _lastAxisTapTime = again ? std::nullopt : std::optional<qint64>(tapped.timeMillis);
            _lastAxisTapPart = int(part);
            if (again) {
                if (part == NativeChartPart::price) {
                    state.priceAxisDoubleTap();
                } else {
                    state.timeAxisDoubleTap();
                }
            }
        }
        if (!chartAreaInsidePlot(p, *g)) {
            return;
        }
        const NativeChartCandidateOptions& options = chart.options();
        if (options.onPickReplayBar) {
            // With the first index at 100, 50 visible bars and a plot of 500 px, a tap at 250
            // gives 100 + 250 / 500 * 50 = 125. The position is rounded down because a bar owns
            // the stretch to its right.
            const double index = std::floor(g->firstIndex() + p.x() / g->plotWidth() * g->visibleBars());
            // The view can show empty room before the first and after the last bar; a tap there
            // picks nothing. The range is tested before the conversion to an integer.
            if (index >= 0 && index < double(chart.bars().size())) {
                options.onPickReplayBar(qsizetype(index));
            }
            return;
        }
        if (state.tool != u"cursor") {
            state.placeDrawingAnchor(p, *g);
            return;
        }
        std::optional<workspace::NativeDrawingHit> hit;
        // A hidden drawing must not be selectable by a tap that seems to land on empty chart.
        if (!state.palette.hideDrawings()) {
            hit = state.drawingHit(p, *g);
        }
        const qint64 now = tapped.timeMillis;
        const std::optional<QString> hitId = hit ? std::optional<QString>(hit->drawing->id()) : std::nullopt;
        bool doubleTap = false;
        if (hitId && state.lastTapDrawingId == hitId && state.lastTapTime && state.lastTapPosition) {
            const qint64 elapsed = now - *state.lastTapTime;
            const QPointF d = p - *state.lastTapPosition;
            // Both taps have to hit the same drawing, near each other and within the time limits.
            // The lower limit sorts out a second report that follows too closely to be a tap of
            // its own.
            doubleTap = elapsed >= drawingDoubleTapMinMs && elapsed <= drawingDoubleTapMaxMs
                && std::hypot(d.x(), d.y()) <= drawingDoubleTapDistance;
        }
        // Forgotten after a double tap, so that a third tap counts as a first one. A tap on empty
        // chart stores no id and thereby also breaks a pair.
        state.lastTapDrawingId = doubleTap ? std::nullopt : hitId;
        state.lastTapTime = doubleTap ? std::nullopt : std::optional<qint64>(now);
        state.lastTapPosition = doubleTap ? std::nullopt : std::optional<QPointF>(p);
        // Without a hit this clears the selection, which is how a tap on empty chart deselects.
        state.selectedDrawingId = hitId;
        ++state.paintRevision;
        state.rebuild();
        if (doubleTap) {
            if (state.canEditTextOnChart(*hit->drawing)) {
                state.beginTextEdit(hit->drawing);
            } else {
                static_cast<void>(workspace::AsyncStep::start(state.editDrawing(hit->drawing)));
            }
            return;
        }
        // A drawing lying over an order zone keeps the tap for itself.
        if (hit) {
            return;
        }
        if (options.showLabels) {
            tapOrderZone(p, *g);
        }
    });
}

// Opens the details of the first zone under the point and tells whether there was one. The point
// is in plot coordinates, like the clamped zone corners it is compared with.
bool NativeChartArea::tapOrderZone(QPointF p, const NativeChartGeometry& g)
{
    const NativeChartCandidateOptions& options = _state->configuration().options();
    QList<NativeOrderBlock> zones;
    if (options.orderBlocks) {
        zones.append(*options.orderBlocks);
    }
    if (options.companyData) {
        zones.append(options.companyData->orderBlocks());
    }
    // Goes backwards, so where zones overlap the last of the list wins, and those from the company
    // data come before those from the options.
    for (auto it = zones.crbegin(); it != zones.crend(); ++it) {
        const double x1 = std::clamp(g.x(it->start()), 0.0, g.plotWidth());
        const double x2 = std::clamp(g.x(it->end()), 0.0, g.plotWidth());
        const double y1 = std::clamp(g.y(it->top()), 0.0, g.plotHeight());
        const double y2 = std::clamp(g.y(it->bottom()), 0.0, g.plotHeight());
        // Puts the corners in order, since an inverted price scale places the top below the
        // bottom.
        QRectF zone = QRectF(QPointF(x1, y1), QPointF(x2, y2)).normalized();
        // A zone wholly outside the view is clamped to a line on the plot's edge and is empty
        // here. The test has to come before the margin is added, or that line would become a
        // tappable strip.
        if (!std::isfinite(zone.width()) || !std::isfinite(zone.height()) || zone.isEmpty()) {
            continue;
        }
        zone.adjust(-orderZoneTapMargin, -orderZoneTapMargin, orderZoneTapMargin, orderZoneTapMargin);
        if (p.x() >= zone.left() && p.x() < zone.right() && p.y() >= zone.top() && p.y() < zone.bottom()) {
            static_cast<void>(workspace::AsyncStep::start(showNativeOrderBlockDetails(this, *it)));
            return true;
        }
    }
    return false;
}

void NativeChartArea::secondaryTap(const ChartTapDetails& tapped)
{
    guarded([this, &tapped] {
        const std::shared_ptr<const NativeChartGeometry> g = geometry();
        if (!g) {
            return;
        }
        const QPointF p = _state->chartPoint(tapped.position, *g);
        // The price axis has its own menu; a tap elsewhere, the time axis included, leads to the
        // drawing menu.
        if (NativeChartCandidateState::partAt(p, *g) == NativeChartPart::price) {
            static_cast<void>(
                workspace::AsyncStep::start(_state->showPriceScaleMenu(tapped.globalPosition.toPoint())));
            return;
        }
        // The geometry goes along as a shared pointer, so the menu can go on using the one the tap
        // was measured with while it is open.
        static_cast<void>(workspace::AsyncStep::start(
            _state->showDrawingContextMenu(p, tapped.globalPosition.toPoint(), g)));
    });
}

// Records the camera, scale and price range the gesture starts from, then decides who gets the
// movement: the active drawing tool, a live position, a drawing, or else the camera in
// scaleUpdate.
void NativeChartArea::scaleStart(const ChartScaleDetails& details)
{
    guarded([this, &details] {
        NativeChartCandidateState& state = *_state;
        const std::shared_ptr<const NativeChartGeometry> g = geometry();
        // A wheel action still waiting for its timer must not act in the middle of the new
        // gesture.
        if (state.wheelTimer) {
            state.wheelTimer->stop();
        }
        state.gestureActive = true;
        state.gestureGeneration = state.generation;
        if (!g || !state.view) {
            return;
        }
        const qsizetype n = state.configuration().bars().size();
        state.gestureVisibleBars = state.view->visibleBars();
        state.gestureOffset = state.view->offset();
        const QPointF focal = state.chartPoint(details.focalPoint, *g);
        QPointF s = focal;
        if (state.pointerDownSeen && details.pointerCount == 1 && state.pointers.size() == 1) {
            // A gesture is recognised after the finger has already moved, so the place it went
            // down at is used for finding what was touched; the focal point may have left it by
            // then.
            s = state.pointers.cbegin().value();
        }
        state.pointerDownSeen = false;
        state.gestureStart = s;
        state.gestureStartX = s.x();
        state.gesturePart = NativeChartCandidateState::partAt(s, *g);
        state.gestureTransform = g->transform();
        state.gesturePriceRange = workspace::NativePriceRange(g->low(), g->high());
        // The bar at the left edge: 500 bars with 100 visible and an offset of 0 start at 400, and
        // an offset of 20 starts them at 380.
        state.gestureFirstIndex = double(n) - state.gestureVisibleBars - state.gestureOffset;
        state.dragPreview.reset();
        state.dragOrigin.reset();
        state.dragGeometry.reset();
        state.drawingDragActive = false;
        const bool one = details.pointerCount == 1;
        // New positions, freehand strokes and dragged-out two-anchor drawings.
        if (one && state.tool != u"cursor" && state.beginDrawingDragOut(s, focal, g)) {
            return;
        }
        if (state.tool == u"cursor" && state.gesturePart == NativeChartPart::plot && one && state.livePositionLayer) {
            // Carries the screen position back to where the finger went down: with the focal point
            // at 110, the start at 100 and the screen position at 610, the layer is asked about
            // 600.
            const QPointF global = details.globalFocalPoint + (s - focal);
            if (state.livePositionLayer->beginFromGlobal(global)) {
                state.panPositionDrag = true;
                // The grab was made at the starting point, so the movement up to now is added at
                // once; otherwise the position would lag behind the finger until the next update.
                state.livePositionLayer->updateFromGlobal(details.globalFocalPoint);
                return;
            }
        }
        if (state.tool != u"cursor") {
            return;
        }
        if (state.gesturePart == NativeChartPart::plot && one && state.beginDrawingDrag(s, g)) {
            // Catches up in the same way with the way the finger has gone before the gesture was
            // recognised.
            state.updateDrawingDrag(focal);
        }
    });
}

void NativeChartArea::scaleUpdate(const ChartScaleDetails& details)
{
    guarded([this, &details] {
        NativeChartCandidateState& state = *_state;
        // The chart has moved to another generation since the start, and the recorded range and
        // drawings no longer belong to it.
        if (state.gestureGeneration != state.generation) {
            return;
        }
        const std::shared_ptr<const NativeChartGeometry> g = geometry();
        // Handled before the geometry is needed, because the layer works with screen positions
        // alone.
        if (state.panPositionDrag) {
            if (!state.livePositionLayer) {
                return;
            }
            if (details.pointerCount == 1) {
                state.livePositionLayer->updateFromGlobal(details.globalFocalPoint);
            } else {
                // A second finger calls the position drag off, but the flag stays set, so the rest
                // of this gesture is swallowed and does not turn into a zoom.
                state.livePositionLayer->cancelManagedDrag();
            }
            return;
        }
        if (!g) {
            return;
        }
        const QPointF focal = state.chartPoint(details.focalPoint, *g);
        if (state.strokeActive) {
            // With a freehand tool an update from several fingers adds no points and does no harm
            // to the stroke. For other dragged-out tools it abandons the placement.
            if (details.pointerCount == 1 || state.freehandTool()) {
                if (details.pointerCount == 1) {
                    state.updateDrawingDragOut(focal);
                }
                return;
            }
            abandonStroke();
            return;
        }
        // A gesture that began on an axis scales that axis to its end, even when the finger
        // wanders into the plot.
        if (state.gesturePart != NativeChartPart::plot) {
            state.moveScaleGesture(focal, details.scale, details.verticalScale, details.pointerCount);
            return;
        }
        if (state.drawingDragActive) {
            if (details.pointerCount == 1) {
                state.updateDrawingDrag(focal);
            } else {
                // A second finger ends the dragging without a commit, so the stored drawing shows
                // again in its old place.
                state.drawingDragActive = false;
                state.dragPreview.reset();
                state.dragOrigin.reset();
                state.dragGeometry.reset();
                ++state.paintRevision;
                state.rebuild();
            }
            return;
        }
        if (state.tool != u"cursor") {
            return;
        }
        // Clears the preview of a moved drawing and then goes on to the camera below, so putting
        // down a second finger turns the drag straight into a zoom.
        if (details.pointerCount > 1 && (state.dragOrigin || state.dragPreview)) {
            state.dragPreview.reset();
            state.dragOrigin.reset();
            state.dragGeometry.reset();
            ++state.paintRevision;
            state.rebuild();
        }
        if (state.dragOrigin) {
            state.updateDrawingDrag(focal);
            return;
        }
        state.moveScaleGesture(focal, details.scale, details.verticalScale, details.pointerCount);
    });
}

void NativeChartArea::scaleEnd(const ChartScaleDetails&)
{
    guarded([this] {
        NativeChartCandidateState& state = *_state;
        state.gestureActive = false;
        // If the chart has changed during the gesture, a drag is discarded instead of being
        // written to the new chart. The flags are cleared in either case, so that nothing stays
        // caught.
        const bool current = state.gestureGeneration == state.generation;
        if (state.panPositionDrag) {
            state.panPositionDrag = false;
            if (state.livePositionLayer) {
                if (current) {
                    state.livePositionLayer->finishManagedDrag();
                } else {
                    state.livePositionLayer->cancelManagedDrag();
                }
            }
            state.reportVisibleRange();
            return;
        }
        if (current) {
            if (state.strokeActive) {
                state.endDrawingDragOut(); // reports the range itself
                return;
            }
            // This branch reports the visible range itself, unlike the stroke above, where
            // endDrawingDragOut has done so.
            if (state.drawingDragActive) {
                state.endDrawingDragOut();
                state.reportVisibleRange();
                return;
            }
            // Also reached after a plain pan or zoom, where no drawing was picked up.
            state.endDrawingDrag();
        }
        state.reportVisibleRange();
    });
}

void NativeChartArea::longPressStart(const ChartPressDetails& press)
{
    guarded([this, &press] {
        NativeChartCandidateState& state = *_state;
        // A press keeps its own generation, apart from that of pan and zoom gestures.
        state.pressGeneration = state.generation;
        const std::shared_ptr<const NativeChartGeometry> g = geometry();
        if (!g) {
            return;
        }
        const QPointF p = state.chartPoint(press.position, *g);
        if (state.tool == u"cursor") {
            // A live position is tried before a drawing, in the same order as in scaleStart, so a
            // press and a drag at one place grab the same thing.
            state.pressPositionDrag
                = state.livePositionLayer && state.livePositionLayer->beginFromGlobal(press.globalPosition);
            if (state.pressPositionDrag) {
                state.gestureActive = true;
                return;
            }
            state.pressDrawingDrag = state.beginDrawingDrag(p, g);
            if (state.pressDrawingDrag) {
                state.gestureActive = true;
                return;
            }
        }
        // Reached when nothing was grabbed or a drawing tool is active: the press then moves the
        // crosshair, and the controls follow for the price and the alert button.
        state.crosshair->setPoint(p);
        buildControls(g.get());
    });
}

void NativeChartArea::longPressMove(const ChartPressDetails& press)
{
    guarded([this, &press] {
        NativeChartCandidateState& state = *_state;
        const bool current = state.pressGeneration == state.generation;
        if (state.pressPositionDrag) {
            if (!state.livePositionLayer) {
                return;
            }
            if (current) {
                state.livePositionLayer->updateFromGlobal(press.globalPosition);
            } else {
                // After a change of chart the layer is told to let go, while the flag stays until
                // the press ends.
                state.livePositionLayer->cancelManagedDrag();
            }
            return;
        }
        const std::shared_ptr<const NativeChartGeometry> g = geometry();
        if (!g) {
            return;
        }
        const QPointF p = state.chartPoint(press.position, *g);
        if (state.pressDrawingDrag) {
            // An outdated drag stands still here and is thrown away in longPressEnd.
            if (current) {
                state.updateDrawingDrag(p);
            }
            return;
        }
        state.crosshair->setPoint(p);
        buildControls(g.get());
    });
}

void NativeChartArea::longPressEnd(const ChartPressDetails&)
{
    guarded([this] {
        NativeChartCandidateState& state = *_state;
        const bool current = state.pressGeneration == state.generation;
        if (state.pressDrawingDrag) {
            // The flags are cleared before the commit, so an exception from it cannot leave the
            // press stuck in a drag.
            state.pressDrawingDrag = false;
            state.gestureActive = false;
            if (current) {
                state.endDrawingDrag();
            } else {
                state.dragPreview.reset();
                state.dragOrigin.reset();
                state.dragGeometry.reset();
            }
            state.reportVisibleRange();
            return;
        }
        if (state.pressPositionDrag) {
            state.pressPositionDrag = false;
            state.gestureActive = false;
            if (state.livePositionLayer) {
                if (current) {
                    state.livePositionLayer->finishManagedDrag();
                } else {
                    state.livePositionLayer->cancelManagedDrag();
                }
            }
            state.reportVisibleRange();
        }
    });
}

// Puts down what the press was holding without committing it. The crosshair stays where the press
// left it.
void NativeChartArea::longPressCancel()
{
    guarded([this] {
        NativeChartCandidateState& state = *_state;
        if (state.pressDrawingDrag) {
            state.dragPreview.reset();
            state.dragOrigin.reset();
            state.dragGeometry.reset();
            state.pressDrawingDrag = false;
            state.gestureActive = false;
        }
        if (state.pressPositionDrag) {
            if (state.livePositionLayer) {
                state.livePositionLayer->cancelManagedDrag();
            }
            state.gestureActive = false;
        }
        state.pressPositionDrag = false;
    });
}

// --- The selected drawing's operations.

void NativeChartArea::duplicateSelected()
{
    NativeChartCandidateState& state = *_state;
    if (!state.selectedDrawingId) {
        return;
    }
    const auto found = std::find_if(state.drawings.cbegin(), state.drawings.cend(),
                                    [&](const NativeDrawingRef& d) { return d->id() == *state.selectedDrawingId; });
    if (found == state.drawings.cend()) {
        return;
    }
    // Only the id is new, so the copy lies exactly on the original; selecting it afterwards makes
    // it the one that is moved next.
    const NativeDrawingRef copy = (*found)->copyWith({.id = state.newDrawingId()});
    QList<NativeDrawingRef> next = state.drawings;
    next.append(copy);
    try {
        state.commitDrawings(next);
    } catch (...) {
        // Refused: nothing stays selected, so no toolbar stands for a drawing that is not there.
        state.selectedDrawingId.reset();
        state.rebuild();
        // Passed on to guarded, which shows the reason on the status card.
        throw;
    }
    state.selectedDrawingId = copy->id();
    state.rebuild();
}

void NativeChartArea::deleteSelected()
{
    NativeChartCandidateState& state = *_state;
    if (!state.selectedDrawingId) {
        return;
    }
    QList<NativeDrawingRef> next;
    for (const NativeDrawingRef& d : std::as_const(state.drawings)) {
        if (d->id() != *state.selectedDrawingId) {
            next.append(d);
        }
    }
    // Cleared after the loop, which still needs the id, and before the commit, so that no build in
    // between looks for a drawing that is gone.
    state.selectedDrawingId.reset();
    state.commitDrawings(next);
    state.rebuild();
}

void NativeChartArea::toggleSelectedLock()
{
    NativeChartCandidateState& state = *_state;
    if (!state.selectedDrawingId) {
        return;
    }
    for (const NativeDrawingRef& d : std::as_const(state.drawings)) {
        if (d->id() == *state.selectedDrawingId) {
            state.replaceDrawing(d->copyWith({.locked = !d->locked()}));
            // Leaves the loop at once, as the replacement may have changed the very list being
            // walked through.
            return;
        }
    }
}

// Offers the usual sizes in a menu and applies the choice once the menu is closed. The drawing is
// remembered by id, because it can be replaced or deleted while the menu is open.
void NativeChartArea::chooseTextSize()
{
    NativeChartCandidateState& state = *_state;
    if (!state.selectedDrawingId) {
        return;
    }
    NativeDrawingRef drawing;
    for (const NativeDrawingRef& d : std::as_const(state.drawings)) {
        if (d->id() == *state.selectedDrawingId) {
            drawing = d;
        }
    }
    if (!drawing) {
        return;
    }
    QList<double> sizes{8, 10, 12, 14, 16, 18, 20, 24, 28, 32, 40, 48, 64, 72, 96};
    // A size outside the list is added and sorted in, so that the current one can be shown as
    // checked: 13 appears between 12 and 14.
    if (!sizes.contains(drawing->textSize())) {
        sizes.append(drawing->textSize());
    }
    std::sort(sizes.begin(), sizes.end());
    QList<PopupMenuItem> items;
    for (double size : sizes) {
        // The value keeps the fraction that the text rounds away: 12.5 is offered as "13 px", yet
        // choosing it sets 12.5 again.
        items.append({.value = QString::number(size),
                      .text = QString::number(std::lround(size)) + QStringLiteral(" px"),
                      .checkable = true,
                      .checked = size == drawing->textSize()});
    }
    const QPointer<NativeChartArea> self(this);
    const QString id = drawing->id();
    const int generation = state.generation;
    const QPoint at = _textSize->mapToGlobal(QPoint(0, _textSize->height()));
    // The lambda has parameters instead of captures because it is a coroutine: parameters are
    // copied into its frame, while captures would die with the temporary lambda at the first
    // suspension.
    static_cast<void>(workspace::AsyncStep::start(
        [](QPointer<NativeChartArea> area, QList<PopupMenuItem> choices, QPoint where, QString drawingId,
           int startGeneration) -> QCoro::Task<void> {
            const std::optional<QString> chosen = co_await showPopupMenu(area, where, std::move(choices));
            // While the menu was open the area may have been deleted or the state may have gone on
            // to another chart; either way the choice is dropped.
            if (!chosen || !area || !area->_state || area->_state->generation != startGeneration) {
                co_return;
            }
            area->guarded([&] {
                // Searched again by id, so the new size is put on the drawing as it is now, and a
                // drawing deleted meanwhile is simply not found.
                for (const NativeDrawingRef& d : std::as_const(area->_state->drawings)) {
                    if (d->id() == drawingId) {
                        area->_state->replaceDrawing(d->copyWith({.textSize = chosen->toDouble()}));
                        return;
                    }
                }
            });
        }(self, items, at, id, generation)));
}

} // namespace velk::ui

#include "moc_native_chart_area.cpp"
