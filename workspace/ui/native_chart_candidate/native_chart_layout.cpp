/*
 * Lays out the chart's column: the desktop rows, the study legend, the main pane, the study and
 * company panes and the mobile toolbar. The fixed widgets are made in the constructor; rebuild()
 * then reads the state afresh on construction, on resize, on new actions and when the chart view
 * asks, and sets texts, visibility, button actions and pane frames. Chips and panes are kept by
 * id, so a rebuild reuses them and creates or deletes just those that came or went. Clicks leave
 * through the host's actions or go straight to the state.
 */
#include "workspace/ui/native_chart_candidate/native_chart_layout.h"

#include "workspace/core/native_chart/drawings/drawing_tools.h"
#include "workspace/core/native_chart/series/chart_errors.h"
#include "workspace/core/native_chart/series/chart_time.h"
#include "workspace/core/native_chart/view/chart_display.h"
#include "workspace/core/service/async_step.h"
#include "workspace/ui/chart_panels/drawing_tools/native_drawing_glyph.h"
#include "workspace/ui/components/controls/thin_scroll_bar.h"
#include "workspace/ui/native_chart_candidate/dialogs/native_study_chips.h"
#include "workspace/ui/native_chart_candidate/native_chart_area.h"
#include "workspace/ui/native_chart_candidate/native_chart_view_icons.h"
#include "workspace/ui/native_chart_candidate/scene/native_study_pane.h"
#include "workspace/ui/native_chart_candidate/state/native_chart_candidate_state.h"
#include "workspace/ui/native_company_overlays/native_company_chart_data.h"
#include "workspace/ui/theme/theme.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

namespace velk::ui {

using workspace::NativeChartAppearance;
using workspace::NativeChartSetting;
using workspace::NativeStudyInstance;

namespace chart_layout_detail {

constexpr int chartLayoutToolbarHeight = 44;
constexpr int chartLayoutDrawingRowHeight = 40;
constexpr int chartLayoutTimeRowHeight = 44;
constexpr int chartLayoutLegendHeight = 34;
// The window width from which the toolbar shows the Indicators button with its text: at 599 px it
// shows the icon alone, at 600 px the text.
constexpr int chartLayoutWideWindow = 600;
const QColor chartLayoutDrawingInk(0x66, 0x5B, 0xD6);

// The ink of the chart's chrome and of its one-colour icons: the theme's ink
// for the chart's appearance.
QColor chartLayoutChromeInk(bool dark)
{
    return velkTheme(dark, true).ink();
}

// A QToolButton would read "&" as a mnemonic; names and host texts show as
// they are.
QString chartLayoutButtonText(QString text)
{
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// The label serves as text, tooltip and accessible name, but only the text has its ampersands
// doubled. The icon is a picture in the parent's button ink of this moment; styleToolbarIcons() or
// styleDrawingsToggle() replaces it once the chart's tone is known.
QToolButton* chartLayoutTextButton(const QString& label, NativeChartViewIcon icon, const QString& key, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(key);
    button->setText(chartLayoutButtonText(label));
    button->setToolTip(label);
    button->setAccessibleName(label);
    button->setIcon(nativeChartViewQIcon(icon, parent->palette().color(QPalette::ButtonText)));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// Starts with no action and an invalid colour. The action comes later through setAction(), mostly
// from the refresh methods.
NativeDrawingIconButton* chartLayoutIconButton(
    NativeChartViewIcon icon, const QString& label, const QString& key, QWidget* parent, int iconSize = 20)
{
    NativeDrawingIconButton* button
        = nativeDrawingIconButton(nativeChartViewIcon(icon), nullptr, label, iconSize, QColor(), parent);
    button->setObjectName(key);
    return button;
}

// The toolbar's row of items, never narrower than what its items ask for.
// A box layout's own minimum is the sum of its items' minimums, and a style
// sheet's min-width (the buttons' 44 px touch target) is such a minimum far
// below a host action's text: the scroll area then squeezed the row to the
// view and cut "Quenzar Indicators" and "Favorites" where it should scroll.
class NativeChartToolbarRow final : public QHBoxLayout {
public:
    using QHBoxLayout::QHBoxLayout;

    // Only the width is raised to the hint; the height stays the box layout's own minimum. If the
    // items ask for 700 px, a 500 px view scrolls a row of 700 px, while in a 900 px view the row
    // grows to 900 px and the trailing stretch takes the other 200.
    QSize minimumSize() const override
    {
        return { sizeHint().width(), QHBoxLayout::minimumSize().height() };
    }
};

// One study's chip in the legend: a tap opens its settings, the mark
// removes it.
class NativeChartLegendChip : public QFrame {
public:
    NativeChartLegendChip(const QString& id, QWidget* parent)
        : QFrame(parent)
    {
        setObjectName(QStringLiteral("study-chip:") + id);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 0, 2, 0);
        row->setSpacing(2);
        open = new QToolButton(this);
        open->setObjectName(QStringLiteral("study-chip-open:") + id);
        open->setAutoRaise(true);
        QFont font = open->font();
        font.setPixelSize(11);
        open->setFont(font);
        remove = new QToolButton(this);
        remove->setObjectName(QStringLiteral("study-chip-remove:") + id);
        remove->setAutoRaise(true);
        remove->setToolTip(QStringLiteral("Remove indicator"));
        remove->setAccessibleName(QStringLiteral("Remove indicator"));
        row->addWidget(open);
        row->addWidget(remove);
        // The legend is 34 px high and its row keeps 4 px above and below the chips: 34 − 4 − 4 =
        // 26.
        setFixedHeight(26);
    }

    // Runs for each chip on every legend refresh. Texts are simply set again, while the mark's
    // icon is drawn only when the tone differs from the last one; _markDark starts empty, so the
    // first call draws it in either tone.
    void present(const QString& label, const QString& tooltip, bool background, bool dark)
    {
        open->setText(chartLayoutButtonText(label));
        open->setAccessibleName(label);
        open->setToolTip(tooltip);
        const QString fill = background ? (dark ? QStringLiteral("#1E2A36") : QStringLiteral("#EEF1F5"))
                                        : QStringLiteral("transparent");
        setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border-radius: 13px; }").arg(objectName(), fill));
        // The mark is a picture in one colour, so it follows the chart's tone here.
        if (_markDark != dark) {
            _markDark = dark;
            remove->setIcon(nativeChartViewQIcon(NativeChartViewIcon::close, chartLayoutChromeInk(dark), 12));
        }
    }

    // Open to refreshLegend(), which connects both clicks once, when it makes the chip.
    QToolButton* open;
    QToolButton* remove;

private:
    std::optional<bool> _markDark;
};

// One study's place: the pane layer and, at its top right, the buttons.
class NativeChartStudyPaneStack : public QWidget {
public:
    // The buttons lie over the layer instead of beside it, so the stack has no layout of its own
    // and place() sets both geometries. The id is part of the object names, which tells the panes
    // of different studies apart.
    NativeChartStudyPaneStack(const QString& id, QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("study-pane-stack:") + id);
        layer = new NativePaneLayer(this);
        layer->setObjectName(QStringLiteral("study-pane:") + id);
        buttons = new QWidget(this);
        buttons->setObjectName(QStringLiteral("study-pane-buttons:") + id);
        auto* row = new QHBoxLayout(buttons);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        settingsButton = chartLayoutIconButton(NativeChartViewIcon::tune, QStringLiteral("Indicator settings"),
            QStringLiteral("study-pane-settings:") + id, buttons, 16);
        maximizeButton = chartLayoutIconButton(NativeChartViewIcon::openInFull,
            QStringLiteral("Maximize indicator pane"), QStringLiteral("study-pane-maximize:") + id, buttons, 16);
        hideButton = chartLayoutIconButton(NativeChartViewIcon::eyeOff, QStringLiteral("Hide indicator"),
            QStringLiteral("study-pane-hide:") + id, buttons, 16);
        removeButton = chartLayoutIconButton(NativeChartViewIcon::close, QStringLiteral("Remove indicator"),
            QStringLiteral("study-pane-remove:") + id, buttons, 16);
        for (NativeDrawingIconButton* button : { settingsButton, maximizeButton, hideButton, removeButton }) {
            row->addWidget(button);
        }
        setMinimumSize(0, 0);
    }

    // Gives the layer the whole stack and puts the buttons 4 px from the right edge: in a stack
    // 300 px wide, buttons asking for 64 px start at 300 − 4 − 64 = 232. It runs on resize and at
    // the end of each pane refresh, since the buttons' size hint may have changed. raise() keeps
    // them above the layer, where they can be clicked.
    void place()
    {
        layer->setGeometry(rect());
        const QSize hint = buttons->sizeHint();
        buttons->setGeometry(width() - 4 - hint.width(), buttonsTop, hint.width(), hint.height());
        buttons->raise();
    }

    // How far down from the pane's top the buttons reach.
    int buttonsBottom() const { return buttonsTop + buttons->sizeHint().height(); }

    // Used by place() and by buttonsBottom(), so the room kept free on the axis moves along with
    // the buttons.
    static constexpr int buttonsTop = 2;

    NativePaneLayer* layer;
    QWidget* buttons;
    NativeDrawingIconButton* settingsButton;
    NativeDrawingIconButton* maximizeButton;
    NativeDrawingIconButton* hideButton;
    NativeDrawingIconButton* removeButton;

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        place();
    }
};

// Draws a tool's glyph for the favourites menu as 50 × 50 device pixels that count as 25 × 25
// logical ones.
QPixmap chartLayoutGlyphPixmap(const QString& tool, const QColor& color)
{
    QPixmap pixmap(50, 50);
    pixmap.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is changed and returned.
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        drawNativeToolGlyph(painter, QSizeF(50, 50), tool, color);
    }
    // Set only after painting. With the ratio already at 2 the painter would work in a 25 × 25
    // space and cut off a glyph drawn for 50 × 50.
    pixmap.setDevicePixelRatio(2);
    return pixmap;
}

} // namespace chart_layout_detail

using namespace chart_layout_detail;

// Makes every fixed widget first and calls rebuild() last, because the refresh methods use those
// widgets without checking for null. The rows are only created here; arrangeColumn() puts them
// into _column during that first rebuild.
NativeChartLayout::NativeChartLayout(NativeChartCandidateState* state, NativeChartViewActions actions, QWidget* parent)
    : QWidget(parent)
    , _state(state)
    , _actions(std::move(actions))
{
    setObjectName(QStringLiteral("native-chart-layout"));
    setFocusPolicy(Qt::StrongFocus);
    // Paints the window colour that rebuild() puts into the palette for the chart's tone.
    setAutoFillBackground(true);
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);
    buildToolbar();

    _drawingToolsRow = new QWidget(this);
    _drawingToolsRow->setObjectName(QStringLiteral("native-chart-drawing-tools-row"));
    _drawingToolsRow->setFixedHeight(chartLayoutDrawingRowHeight);
    auto* drawingRow = new QHBoxLayout(_drawingToolsRow);
    drawingRow->setContentsMargins(12, 0, 12, 0);
    _showDrawingTools = chartLayoutTextButton(QStringLiteral("Show drawing tools"), NativeChartViewIcon::edit,
        QStringLiteral("show-drawing-tools"), _drawingToolsRow);
    _showDrawingTools->setCheckable(true);
    makeKeyable(_showDrawingTools);
    // A click on a checkable button has already toggled it when this runs. Unchecking it again
    // makes it act as a plain command, and the row itself goes away at the next rebuild, once the
    // palette shows the drawings.
    connect(_showDrawingTools, &QToolButton::clicked, this, [this] {
        _showDrawingTools->setChecked(false);
        if (_state) {
            _state->updateDrawingPalette(_state->palette.copyWith({ .showDrawings = true }));
        }
    });
    drawingRow->addWidget(_showDrawingTools);
    drawingRow->addStretch(1);

    buildTimeRow();

    _legend = new QScrollArea(this);
    _legend->setObjectName(QStringLiteral("native-chart-legend"));
    _legend->setFixedHeight(chartLayoutLegendHeight);
    _legend->setFrameShape(QFrame::NoFrame);
    _legend->setWidgetResizable(true);
    _legend->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _legend->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* chips = new QWidget(_legend);
    chips->setObjectName(QStringLiteral("native-chart-legend-chips"));
    _legendItems = new QHBoxLayout(chips);
    _legendItems->setContentsMargins(8, 4, 8, 4);
    _legendItems->setSpacing(6);
    // Packs the chips to the left. refreshLegend() inserts them by index from 0, so the stretch
    // stays behind them.
    _legendItems->addStretch(1);
    _legend->setWidget(chips);
    // This has to follow setWidget(), which turns the widget's own background fill on. With both
    // fills off the layout's window colour shows through.
    _legend->viewport()->setAutoFillBackground(false);
    chips->setAutoFillBackground(false);

    // Made once and kept for the layout's life: a maximized study hides the main pane but does not
    // replace it.
    _mainPane = buildMainPane();
    buildMobileToolbar();
    rebuild();
}

NativeChartLayout::~NativeChartLayout()
{
    // Host widgets belong to the host: hand them back before the rows go.
    for (const QPointer<QWidget>& widget : std::as_const(_placedHostWidgets)) {
        // Null where the host has already deleted its widget. Without the unparenting, ~QWidget
        // would delete the others as children of the toolbars.
        if (widget) {
            widget->hide();
            widget->setParent(nullptr);
        }
    }
}

void NativeChartLayout::setActions(NativeChartViewActions actions)
{
    // The main pane was built once, with the layout; new operations reach it
    // through the chart's state.
    _actions = std::move(actions);
    // Hands the new operations to the buttons at once; until then they hold the functions of the
    // previous rebuild.
    rebuild();
}

// Starts the task and drops the returned step, so callers go on at once and learn nothing of the
// result. That suits the click handlers, which have nobody to report to.
void NativeChartLayout::launch(QCoro::Task<void> task)
{
    static_cast<void>(workspace::AsyncStep::start(std::move(task)));
}

// Strong focus makes the button reachable with Tab as well as by a click, and the filter lets
// Return and Enter press it.
void NativeChartLayout::makeKeyable(QToolButton* button)
{
    button->setFocusPolicy(Qt::StrongFocus);
    button->installEventFilter(this);
}

// Turns Return and Enter on a keyable button into a click. The key is consumed even if the button
// is disabled: nothing is clicked then, and the key does not travel on to the chart's own
// handling.
bool NativeChartLayout::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        auto* button = qobject_cast<QToolButton*>(watched);
        if (button && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            if (button->isEnabled()) {
                button->click();
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void NativeChartLayout::keyPressEvent(QKeyEvent* event)
{
    // Keys no control used reach the chart's own handler.
    if (_actions.chartKey && _actions.chartKey(event)) {
        event->accept();
        return;
    }
    // The base class ignores the event, so a key not used here goes on to the parent widget.
    QWidget::keyPressEvent(event);
}

void NativeChartLayout::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The timezone label's room and the choice between the Indicators text and icon depend on the
    // width. A resize caused by a running rebuild is turned away by its _rebuilding check.
    rebuild();
}

// Binds a plain tool button to an operation; an empty function disables the button. The click is
// connected once per button and looks its action up in _buttonActions when it happens, so a
// rebuild can swap the action without adding a second connection that would run it twice.
void NativeChartLayout::setButtonAction(QToolButton* button, std::function<void()> action)
{
    button->setEnabled(bool(action));
    // Read before the insert below, after which every button would look bound and none would get
    // its connection.
    const bool bound = _buttonActions.contains(button);
    _buttonActions.insert(button, std::move(action));
    if (!bound) {
        connect(button, &QToolButton::clicked, this, [this, button] {
            // Copied: the action may rebuild the layout, which replaces it.
            const std::function<void()> action = _buttonActions.value(button);
            if (action) {
                action();
            }
        });
    }
}

// The host chooses the mobile form by supplying market controls; neither the platform nor the
// width is looked at. It is asked anew on each rebuild, so the form can change while the layout
// lives.
bool NativeChartLayout::mobile() const
{
    return _state && _state->configuration().options().mobileMarketControls;
}

// Gives the appearance prepared for painting, made from the preview while there is one and from
// the state's own appearance otherwise. The copy is made again only when its source or the dark
// flag changes, so unchanged rebuilds hand the panes the same shared object. Once the state is
// gone the last copy is returned, which may be null.
std::shared_ptr<const NativeChartAppearance> NativeChartLayout::paintingAppearance()
{
    if (!_state) {
        return _appearance;
    }
    const NativeChartAppearance& source = _state->previewAppearance ? *_state->previewAppearance : _state->appearance;
    const bool dark = _state->configuration().dark();
    // The source is compared by value, not by address: the preview and the saved appearance are
    // separate objects, and either can be edited in place.
    if (!_appearance || !_appearanceSource || !(*_appearanceSource == source) || _appearanceDark != dark) {
        _appearanceSource = source;
        _appearanceDark = dark;
        _appearance = std::make_shared<const NativeChartAppearance>(source.forRendering(dark));
    }
    return _appearance;
}

// True while a path or polyline has points placed or taken back. The taken-back ones must count:
// after undoing the only point draftAnchors is empty, yet Redo still has to bring that point back
// instead of stepping through the drawing history.
bool NativeChartLayout::editingVertices() const
{
    const bool vertexTool = _state->tool == u"path" || _state->tool == u"polyline";
    return vertexTool && (!_state->draftAnchors.isEmpty() || !_state->redoAnchors.isEmpty());
}

bool NativeChartLayout::controlsVisible(const QString& visibility) const
{
    // Desktop platforms only show hover controls under the pointer.
    return workspace::nativeChartControlsVisible(visibility, _state->hovered);
}

// --- Building.

void NativeChartLayout::buildToolbar()
{
    // The toolbar has two parts: a scroll area that takes the free width and holds the host's
    // actions, the title and most buttons, and four buttons at the right end that do not scroll.
    _toolbar = new QWidget(this);
    _toolbar->setObjectName(QStringLiteral("native-chart-toolbar"));
    _toolbar->setFixedHeight(chartLayoutToolbarHeight);
    auto* row = new QHBoxLayout(_toolbar);
    row->setContentsMargins(0, 0, 6, 0);
    row->setSpacing(0);
    _toolbarScroll = new QScrollArea(_toolbar);
    _toolbarScroll->setObjectName(QStringLiteral("native-chart-toolbar-scroll"));
    _toolbarScroll->setFrameShape(QFrame::NoFrame);
    _toolbarScroll->setWidgetResizable(true);
    _toolbarScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _toolbarScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    _toolbarScroll->horizontalScrollBar()->setFixedHeight(4);
    auto* items = new QWidget(_toolbarScroll);
    _toolbarItems = new NativeChartToolbarRow(items);
    _toolbarItems->setContentsMargins(12, 0, 12, 0);
    _toolbarItems->setSpacing(4);
    // The row is never narrower than its buttons' size hints: a row squeezed
    // to the view would cut their texts, where it should scroll instead.
    _toolbarItems->setSizeConstraint(QLayout::SetMinimumSize);
    _toolbarScroll->setWidget(items);
    // Again after setWidget(), as for the legend, so that the layout's background shows behind the
    // buttons.
    items->setAutoFillBackground(false);
    _toolbarScroll->viewport()->setAutoFillBackground(false);
    row->addWidget(_toolbarScroll, 1);

    _title = new QLabel(items);
    _title->setObjectName(QStringLiteral("native-chart-title"));
    // The title comes from the host's configuration. The default format would guess, and could
    // show part of a name as markup.
    _title->setTextFormat(Qt::PlainText);
    QFont bold = _title->font();
    bold.setBold(true);
    _title->setFont(bold);

    _candles = chartLayoutTextButton(
        QStringLiteral("Candles"), NativeChartViewIcon::candlestick, QStringLiteral("chart-candles"), items);
    _settings = chartLayoutIconButton(
        NativeChartViewIcon::tune, QStringLiteral("Chart settings"), QStringLiteral("chart-settings"), items);
    _indicatorsText = chartLayoutTextButton(
        QStringLiteral("Indicators"), NativeChartViewIcon::insights, QStringLiteral("chart-indicators"), items);
    _indicatorsIcon = chartLayoutIconButton(
        NativeChartViewIcon::insights, QStringLiteral("Indicators"), QStringLiteral("chart-indicators-icon"), items);
    _drawings = chartLayoutTextButton(
        QStringLiteral("Drawings"), NativeChartViewIcon::edit, QStringLiteral("chart-drawings"), items);
    _drawings->setCheckable(true);
    // Gives the button the light look until rebuild() knows the chart's tone and styles it again.
    styleDrawingsToggle(false);
    _favorites = chartLayoutTextButton(
        QStringLiteral("Favorites"), NativeChartViewIcon::starOutline, QStringLiteral("chart-favorites"), items);
    // Parented to the button but not set as its menu: openFavorites() fills it and opens it by
    // hand.
    _favoritesMenu = new QMenu(_favorites);
    _favoritesMenu->setObjectName(QStringLiteral("chart-favorites-menu"));
    _finish = chartLayoutTextButton(
        QStringLiteral("Finish drawing"), NativeChartViewIcon::edit, QStringLiteral("chart-finish-drawing"), items);
    _finish->setToolButtonStyle(Qt::ToolButtonTextOnly);
    _cancel = chartLayoutTextButton(
        QStringLiteral("Cancel drawing"), NativeChartViewIcon::close, QStringLiteral("chart-cancel-drawing"), items);
    _cancel->setToolButtonStyle(Qt::ToolButtonTextOnly);
    _zoomIn = chartLayoutIconButton(
        NativeChartViewIcon::plus, QStringLiteral("Zoom in"), QStringLiteral("chart-zoom-in"), items);
    _zoomOut = chartLayoutIconButton(
        NativeChartViewIcon::minus, QStringLiteral("Zoom out"), QStringLiteral("chart-zoom-out"), items);
    _autoPrice = chartLayoutIconButton(NativeChartViewIcon::unfold, QStringLiteral("Auto price scale"),
        QStringLiteral("chart-auto-price-scale"), items);
    // The order of this list is the order on the row. Every item is added, and refreshToolbar()
    // decides which of them show; placeHostWidgets() later inserts the host's actions in front of
    // the title.
    for (QWidget* widget : std::initializer_list<QWidget*> { _title, _candles, _settings, _indicatorsText,
             _indicatorsIcon, _drawings, _favorites, _finish, _cancel, _zoomIn, _zoomOut, _autoPrice }) {
        _toolbarItems->addWidget(widget);
    }
    _toolbarItems->addStretch(1);

    // Children of the toolbar and not of the scrolled row, so these four stay in view however far
    // the row is scrolled.
    _undo = chartLayoutIconButton(
        NativeChartViewIcon::undo, QStringLiteral("Undo drawing"), QStringLiteral("chart-undo-drawing"), _toolbar);
    _redo = chartLayoutIconButton(
        NativeChartViewIcon::redo, QStringLiteral("Redo drawing"), QStringLiteral("chart-redo-drawing"), _toolbar);
    _objects = chartLayoutIconButton(
        NativeChartViewIcon::layers, QStringLiteral("Chart objects"), QStringLiteral("chart-objects"), _toolbar);
    _fit = chartLayoutIconButton(
        NativeChartViewIcon::fitScreen, QStringLiteral("Fit chart"), QStringLiteral("chart-fit"), _toolbar);
    for (QToolButton* button : std::initializer_list<QToolButton*> { _undo, _redo, _objects, _fit }) {
        row->addWidget(button);
    }
    for (QToolButton* button :
        std::initializer_list<QToolButton*> { _candles, _settings, _indicatorsText, _indicatorsIcon, _drawings,
            _favorites, _finish, _cancel, _zoomIn, _zoomOut, _autoPrice, _undo, _redo, _objects, _fit }) {
        makeKeyable(button);
    }

    // Actions that do not change with the state are wired once.
    connect(_drawings, &QToolButton::clicked, this, [this] {
        // The new value is the opposite of the palette's, not the button's checked mark, which the
        // click has already flipped. refreshToolbar() sets the mark from the palette again, so the
        // two agree after a rebuild.
        if (_state) {
            _state->updateDrawingPalette(_state->palette.copyWith({ .showDrawings = !_state->palette.showDrawings() }));
        }
    });
    connect(_favorites, &QToolButton::clicked, this, [this] { openFavorites(); });
}

// Draws the icons of the text buttons again when the chart's ink changes, and returns at once
// while it stays the same. The Drawings button is left out because styleDrawingsToggle() gives it
// a violet of its own; Finish and Cancel show text only and need no icon.
void NativeChartLayout::styleToolbarIcons(const QColor& ink)
{
    if (_toolbarIconInk == ink) {
        return;
    }
    _toolbarIconInk = ink;
    // An icon is a picture in one colour: unlike the icon buttons, which read
    // the palette as they paint, these keep the colour they were made with.
    const std::initializer_list<std::pair<QToolButton*, NativeChartViewIcon>> buttons {
        { _candles, NativeChartViewIcon::candlestick },
        { _indicatorsText, NativeChartViewIcon::insights },
        { _favorites, NativeChartViewIcon::starOutline },
        { _showDrawingTools, NativeChartViewIcon::edit },
        { _timezone, NativeChartViewIcon::globe },
    };
    for (const auto& [button, icon] : buttons) {
        button->setIcon(nativeChartViewQIcon(icon, ink));
    }
}

// The icon is a picture and the text takes its colour from the style sheet, so both are made again
// from the same ink. The early return spares a new style sheet on each rebuild in an unchanged
// tone.
void NativeChartLayout::styleDrawingsToggle(bool dark)
{
    if (_drawingsDark == dark) {
        return;
    }
    _drawingsDark = dark;
    // The violet of the drawing tools; on the dark chart a lighter violet on a
    // faint violet chip, never the light chip of the light chart.
    const QColor ink = dark ? QColor(0xA9, 0xA1, 0xF2) : chartLayoutDrawingInk;
    const QColor chip = dark ? QColor(0x2A, 0x27, 0x4A) : QColor(0xEF, 0xED, 0xFF);
    _drawings->setIcon(nativeChartViewQIcon(NativeChartViewIcon::edit, ink));
    _drawings->setStyleSheet(
        QStringLiteral("QToolButton { color: %1; border-radius: 6px; padding: 2px 6px; }"
                       "QToolButton:checked { background: %2; }")
            .arg(ink.name(QColor::HexRgb), chip.name(QColor::HexRgb)));
}

// Fills the menu anew at each opening, so it lists the favourites as they are now and draws their
// glyphs in the current ink. If the menu is still open, the call closes it instead.
void NativeChartLayout::openFavorites()
{
    if (_favoritesMenu->isVisible()) {
        _favoritesMenu->close();
        return;
    }
    _favoritesMenu->clear();
    const QColor ink = palette().color(QPalette::WindowText);
    for (const QString& tool : _state->palette.favorites()) {
        const workspace::NativeDrawingTool* entry = workspace::findNativeDrawingTool(tool);
        // A favourite missing from the tool list keeps its place in the menu, with its id as the
        // label.
        const QString label = entry ? entry->label.toString() : tool;
        QAction* action = _favoritesMenu->addAction(QIcon(chartLayoutGlyphPixmap(tool, ink)), label);
        action->setObjectName(QStringLiteral("chart-favorite:") + tool);
        action->setData(tool);
        connect(action, &QAction::triggered, this, [this, tool] {
            // The menu can outlast the state, hence the check at the time of the choice.
            if (_state) {
                _state->selectDrawingTool(tool);
            }
        });
    }
    // Opens below the button's bottom left corner and returns at once; the choice arrives later
    // through the action's signal.
    _favoritesMenu->popup(_favorites->mapToGlobal(QPoint(0, _favorites->height())));
}

void NativeChartLayout::buildTimeRow()
{
    _timeRow = new QWidget(this);
    _timeRow->setObjectName(QStringLiteral("native-chart-time-row"));
    _timeRow->setFixedHeight(chartLayoutTimeRowHeight);
    auto* row = new QHBoxLayout(_timeRow);
    row->setContentsMargins(6, 0, 6, 0);
    row->setSpacing(4);
    // Made without a label, as the text is the zone's offset, which refreshTimeRow() sets. The
    // empty label leaves the tooltip and the accessible name empty too, so both are given here.
    _timezone = chartLayoutTextButton(
        QString(), NativeChartViewIcon::globe, QStringLiteral("chart-timezone-button"), _timeRow);
    _timezone->setToolTip(QStringLiteral("Chart timezone"));
    _timezone->setAccessibleName(QStringLiteral("Chart timezone"));
    _timezone->setMinimumHeight(40);
    _timezone->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    _timezone->setMinimumWidth(40);
    _timeFormat = new QToolButton(_timeRow);
    _timeFormat->setObjectName(QStringLiteral("chart-time-format-button"));
    _timeFormat->setToolTip(QStringLiteral("Change 12/24-hour time format"));
    _timeFormat->setAccessibleName(QStringLiteral("Change 12/24-hour time format"));
    _timeFormat->setAutoRaise(true);
    _timeFormat->setMinimumHeight(40);
    _goToTime = chartLayoutIconButton(NativeChartViewIcon::calendar, QStringLiteral("Go to date and time"),
        QStringLiteral("chart-go-to-time"), _timeRow);
    row->addWidget(_timezone, 0);
    row->addWidget(_timeFormat);
    row->addWidget(_goToTime);
    row->addStretch(1);
    for (QToolButton* button : std::initializer_list<QToolButton*> { _timezone, _timeFormat, _goToTime }) {
        makeKeyable(button);
    }
}

// The host's factory is asked first; the built-in chart area serves when there is no factory or it
// returns null. The result is therefore never null, which refreshPanes() relies on.
QWidget* NativeChartLayout::buildMainPane()
{
    QWidget* pane = nullptr;
    if (_actions.mainPane) {
        pane = _actions.mainPane(this);
    }
    if (!pane) {
        pane = buildNativeChartArea(_state, this);
    }
    pane->setObjectName(QStringLiteral("native-chart-main-pane"));
    pane->setMinimumSize(0, 0);
    return pane;
}

void NativeChartLayout::buildMobileToolbar()
{
    // Built on desktop as well, since the form can change later; rebuild() shows either this
    // toolbar or the desktop rows. Under the divider come a row for the active tool and a scrolled
    // row for the host's widgets and the chart's own buttons.
    _mobileToolbar = new QFrame(this);
    _mobileToolbar->setObjectName(QStringLiteral("native-mobile-chart-toolbar"));
    _mobileToolbar->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(_mobileToolbar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* divider = new QFrame(_mobileToolbar);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    column->addWidget(divider);

    _mobileToolRow = new QWidget(_mobileToolbar);
    _mobileToolRow->setObjectName(QStringLiteral("mobile-tool-row"));
    auto* toolRow = new QHBoxLayout(_mobileToolRow);
    toolRow->setContentsMargins(12, 2, 6, 2);
    _mobileToolLabel = new QLabel(_mobileToolRow);
    _mobileToolLabel->setObjectName(QStringLiteral("mobile-tool-label"));
    _mobileToolLabel->setTextFormat(Qt::PlainText);
    // Ignoring the text's width lets the label shrink, so a long tool name cannot push Finish and
    // Cancel out of the row. refreshMobileToolbar() shortens the text to the width that is left.
    _mobileToolLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _mobileFinish = chartLayoutTextButton(QStringLiteral("Finish drawing"), NativeChartViewIcon::edit,
        QStringLiteral("mobile-finish-drawing"), _mobileToolRow);
    _mobileFinish->setToolButtonStyle(Qt::ToolButtonTextOnly);
    _mobileCancel = chartLayoutIconButton(NativeChartViewIcon::close, QStringLiteral("Cancel drawing"),
        QStringLiteral("mobile-cancel-drawing"), _mobileToolRow);
    toolRow->addWidget(_mobileToolLabel, 1);
    toolRow->addWidget(_mobileFinish);
    toolRow->addWidget(_mobileCancel);
    column->addWidget(_mobileToolRow);

    auto* scroll = new QScrollArea(_mobileToolbar);
    scroll->setObjectName(QStringLiteral("mobile-chart-controls"));
    // Room for the 44 px buttons and the row's margins of 2 px above and below: 44 + 2 + 2 = 48.
    scroll->setFixedHeight(48);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* items = new QWidget(scroll);
    _mobileItems = new QHBoxLayout(items);
    _mobileItems->setContentsMargins(6, 2, 6, 2);
    _mobileItems->setSpacing(6);
    auto* group = new QFrame(items);
    group->setObjectName(QStringLiteral("mobile-chart-group"));
    group->setStyleSheet(
        QStringLiteral("QFrame#mobile-chart-group { border: 1px solid rgba(128,128,128,0.45); border-radius: 14px; }"));
    auto* groupRow = new QHBoxLayout(group);
    groupRow->setContentsMargins(0, 0, 0, 0);
    groupRow->setSpacing(0);
    _mobileDrawings = chartLayoutIconButton(
        NativeChartViewIcon::edit, QStringLiteral("Drawing tools"), QStringLiteral("mobile-drawing-tools"), group);
    _mobileIndicators = chartLayoutIconButton(
        NativeChartViewIcon::insights, QStringLiteral("Indicators"), QStringLiteral("mobile-indicators"), group);
    _mobileActions = chartLayoutIconButton(
        NativeChartViewIcon::moreDots, QStringLiteral("Chart actions"), QStringLiteral("mobile-chart-actions"), group);
    _mobileActions->setColor(palette().color(QPalette::Highlight));
    for (NativeDrawingIconButton* button : { _mobileDrawings, _mobileIndicators, _mobileActions }) {
        button->setFixedSize(44, 44);
        groupRow->addWidget(button);
    }
    // These two start the layout's own tasks, so they are wired once. The drawing button's action
    // comes from _actions and is set on each mobile refresh.
    _mobileIndicators->setAction([this] { launch(showMobileIndicators()); });
    _mobileActions->setAction([this] { launch(showMobileChartMenu()); });
    // Kept as the mark by which placeHostWidgets() finds where the leading actions go.
    _mobileGroup = group;
    _mobileItems->addWidget(group);
    _mobileItems->addStretch(1);
    scroll->setWidget(items);
    column->addWidget(scroll);
}

// --- Rebuilding.

void NativeChartLayout::rebuild()
{
    // The flag turns away nested calls: setting the palette or showing and hiding rows can resize
    // the layout, and resizeEvent() calls rebuild() again. Without a state there is nothing to
    // read, and the widgets stay as they are.
    if (!_state || _rebuilding) {
        return;
    }
    _rebuilding = true;
    ++_rebuilds;
    try {
        // Fetched once, so the toolbar, the legend and the panes all show the same appearance in
        // this pass.
        const std::shared_ptr<const NativeChartAppearance> appearance = paintingAppearance();
        const NativeChartAppearance& a = *appearance;
        const bool isMobile = mobile();
        // The toolbars, the title and the area's controls take their text
        // from this palette, so the dark chart needs light ink as well as a
        // dark window.
        const bool darkChrome = _state->configuration().dark();
        QPalette background = palette();
        background.setColor(QPalette::Window, darkChrome ? QColor(0x11, 0x18, 0x20) : QColor(Qt::white));
        const QColor chromeInk = chartLayoutChromeInk(darkChrome);
        for (const QPalette::ColorRole role : { QPalette::WindowText, QPalette::ButtonText, QPalette::Text }) {
            background.setColor(role, chromeInk);
        }
        // The light chart takes the application's button colour, not the one from palette(), which
        // may still hold the dark colour of an earlier rebuild.
        background.setColor(QPalette::Button,
            darkChrome ? QColor(0x1E, 0x2A, 0x36) : QGuiApplication::palette().color(QPalette::Button));
        setPalette(background);

        placeHostWidgets();
        _toolbar->setVisible(!isMobile);
        // The row offers the way back to the drawing tools, so it shows only on desktop and only
        // while they are hidden.
        _drawingToolsRow->setVisible(!isMobile && !_state->palette.showDrawings());
        _timeRow->setVisible(!isMobile);
        _mobileToolbar->setVisible(isMobile);
        // Only the form in use is refreshed. The other may go stale while hidden, but a change of
        // form goes through this same choice and refreshes the toolbar that appears.
        if (!isMobile) {
            styleDrawingsToggle(darkChrome);
            styleToolbarIcons(chromeInk);
            // The row's bar is the terminal's thin one, in the chart's tones.
            styleThinScrollBar(_toolbarScroll->horizontalScrollBar(), velkTheme(darkChrome, true));
            refreshToolbar(a);
            refreshTimeRow(a);
        } else {
            refreshMobileToolbar();
        }
        refreshLegend(a);
        refreshPanes(appearance);
    } catch (...) {
        // A rebuild runs from the state's signal: whatever fails leaves the
        // widgets as the last rebuild made them.
    }
    // Reached after a failure as well, since the handler above takes every exception. A flag left
    // set would turn away all later rebuilds.
    _rebuilding = false;
}

// Puts the host's widgets into the toolbar in use: the market controls on mobile only, the leading
// actions in either form. The widgets are held by QPointer, so one the host deletes turns null
// here and is skipped.
void NativeChartLayout::placeHostWidgets()
{
    const NativeChartCandidateOptions& options = _state->configuration().options();
    const bool isMobile = mobile();
    QList<QPointer<QWidget>> wanted;
    if (isMobile) {
        wanted.append(options.mobileMarketControls);
    }
    for (const QPointer<QWidget>& widget : options.leadingActions) {
        if (widget) {
            wanted.append(widget);
        }
    }
    // Without a change nothing is moved, so ordinary rebuilds do not pull widgets out from under
    // the pointer. The form is compared too, as a widget that stays has to go to the other toolbar
    // when it changes.
    if (wanted == _placedHostWidgets && isMobile == _hostWidgetsMobile) {
        return;
    }
    // Widgets the host no longer offers are hidden and released, never deleted.
    for (const QPointer<QWidget>& widget : std::as_const(_placedHostWidgets)) {
        if (widget && !wanted.contains(widget)) {
            widget->hide();
            widget->setParent(nullptr);
        }
    }
    _placedHostWidgets = wanted;
    _hostWidgetsMobile = isMobile;
    if (isMobile) {
        // Market controls first, then a gap, the group, then the leading actions.
        for (const QPointer<QWidget>& widget : wanted) {
            // All are taken out before any goes in, so the group's index below counts just the
            // items that stay.
            if (widget) {
                _mobileItems->removeWidget(widget);
            }
        }
        if (options.mobileMarketControls) {
            _mobileItems->insertWidget(0, options.mobileMarketControls);
            options.mobileMarketControls->show();
        }
        // With the market controls at 0 and the group at 1, the first leading action goes to 2 and
        // the next to 3, ahead of the trailing stretch.
        int after = _mobileItems->indexOf(_mobileGroup) + 1;
        for (const QPointer<QWidget>& widget : wanted) {
            if (widget && widget != options.mobileMarketControls) {
                _mobileItems->insertWidget(after++, widget);
                widget->show();
            }
        }
    } else {
        // Each widget is taken out and put back at its own index, so they end up at the front in
        // the host's order and the title follows them, even if some were already on the row.
        int index = 0;
        for (const QPointer<QWidget>& widget : wanted) {
            if (widget) {
                _toolbarItems->removeWidget(widget);
                _toolbarItems->insertWidget(index++, widget);
                widget->show();
            }
        }
    }
}

// Sets the desktop toolbar from the state: which buttons show, and what each does now. A button
// without an operation is given an empty one instead of being left with the one from the last
// rebuild.
void NativeChartLayout::refreshToolbar(const NativeChartAppearance& a)
{
    const NativeChartCandidate& chart = _state->configuration();
    const bool showTitle = chart.options().showTitle;
    _title->setVisible(showTitle);
    if (showTitle) {
        // A copy, because replace() changes the string in place. Instrument EUR_USD with timeframe
        // 1h gives "EUR / USD · 1h".
        QString instrument = chart.instrument();
        _title->setText(instrument.replace(QLatin1Char('_'), QStringLiteral(" / ")) + QStringLiteral(" \u00b7 ")
            + chart.timeframe());
    }
    setButtonAction(_candles, _actions.editChartSettings);
    _settings->setAction(_actions.editChartSettings);

    // The window's width decides, not the chart's: a narrow chart in a wide window keeps the text
    // button.
    const QWidget* top = window();
    const bool wide = (top ? top->width() : width()) >= chartLayoutWideWindow;
    const std::function<void()> addStudy = _actions.addStudy;
    _indicatorsText->setVisible(wide);
    _indicatorsIcon->setVisible(!wide);
    setButtonAction(_indicatorsText, addStudy);
    _indicatorsIcon->setAction(addStudy);

    const bool showDrawings = _state->palette.showDrawings();
    _drawings->setChecked(showDrawings);
    _favorites->setEnabled(!_state->palette.favorites().isEmpty());

    const workspace::NativeDrawingTool* tool = workspace::findNativeDrawingTool(_state->tool);
    const bool freehand = workspace::isNativeFreehandTool(_state->tool);
    // Finish and Cancel concern a drawing with at least one point placed. Freehand strokes are
    // left out, so neither button shows for them.
    const bool drafting = !_state->draftAnchors.isEmpty() && !freehand;
    // An anchor count of 0 marks a tool that takes any number of points, so the user has to say
    // when it is done; other tools get no Finish button.
    const bool openTool = _state->tool != u"cursor" && tool && tool->anchorCount == 0;
    _finish->setVisible(drafting && openTool);
    // With one point placed the button shows but is disabled; from the second point on it can be
    // used.
    setButtonAction(_finish, _state->draftAnchors.size() >= 2 ? _actions.finishDrawing : nullptr);
    _cancel->setVisible(drafting);
    setButtonAction(_cancel, _actions.cancelDrawingInteraction);

    bool navigation = false;
    // A visibility setting the chart cannot read hides the buttons and lets the rest of the
    // toolbar refresh; uncaught, the error would end the whole rebuild.
    try {
        navigation = controlsVisible(a.text(NativeChartSetting::navigationButtonsVisibility));
    } catch (const workspace::ChartError&) {
        navigation = false;
    }
    _zoomIn->setVisible(navigation);
    _zoomOut->setVisible(navigation);
    _autoPrice->setVisible(navigation);
    // These actions read the state when they run, so they need no renewal, and the block is
    // skipped once the button is enabled.
    if (navigation && !_zoomIn->isEnabled()) {
        const QPointer<NativeChartCandidateState> state(_state);
        const auto zoom = [state](double factor) {
            if (state && state->view) {
                state->view->zoomTime(state->configuration().bars().size(), factor, 0.5);
                state->reportVisibleRange();
            }
        };
        // The factors undo each other: 1.25 × 0.8 = 1.
        _zoomIn->setAction([zoom] { zoom(1.25); });
        _zoomOut->setAction([zoom] { zoom(0.8); });
        _autoPrice->setAction([state] {
            if (state && state->view) {
                state->view->resetPrice();
            }
        });
    }

    // While points of a path are being placed, Undo and Redo go by those points; otherwise they go
    // by the drawing history, and a chart without a history offers neither.
    const bool vertices = editingVertices();
    const workspace::NativeDrawingHistory* history = _state->drawingHistory.get();
    const bool canUndo = vertices ? !_state->draftAnchors.isEmpty() : history && history->canUndo();
    const bool canRedo = vertices ? !_state->redoAnchors.isEmpty() : history && history->canRedo();
    const auto travel = _actions.travelActiveDrawingHistory;
    // One operation serves both directions: false goes back, true goes forward. It is passed on
    // only if there is something to travel to and the host supplied it.
    _undo->setAction(canUndo && travel ? std::function<void()>([travel] { travel(false); }) : nullptr);
    _redo->setAction(canRedo && travel ? std::function<void()>([travel] { travel(true); }) : nullptr);
    _objects->setAction(_actions.showObjects);
    _fit->setAction(_actions.fitChart);
}

// Shows the chart's zone as its offset, fitted to the room the row leaves, together with the
// 12/24-hour choice and the jump to a date.
void NativeChartLayout::refreshTimeRow(const NativeChartAppearance& a)
{
    QString offset;
    try {
        const workspace::NativeChartTimeZone zone
            = workspace::nativeChartResolveTimeZone(a.text(NativeChartSetting::timezone));
        // The clock gives milliseconds and the label wants microseconds, hence the factor 1000.
        // The offset is the one in force now, so a zone with summer time shows another value after
        // the change, from the next rebuild on.
        offset = zone.offsetLabel(_state->now->now().toMSecsSinceEpoch() * 1000);
    } catch (const workspace::ChartError&) {
        // A zone that cannot be resolved is shown as UTC.
        offset = QStringLiteral("UTC");
    }
    // Keeps the whole text, as the button may show a shortened one.
    _timezoneText = offset;
    // What is left for the text: the row less its margins (6 + 6), the other two buttons, two gaps
    // of 4 and 36 px for the rest of the button. In a 400 px row with buttons of 40 px each that
    // is 400 − 12 − 80 − 8 − 36 = 264, and the button may be 300 wide. In a 120 px row the sum is
    // −16, so the floor of 40 applies.
    const int room = std::max(
        _timeRow->width() - 12 - _timeFormat->sizeHint().width() - _goToTime->sizeHint().width() - 8 - 36, 40);
    _timezone->setText(chartLayoutButtonText(_timezone->fontMetrics().elidedText(offset, Qt::ElideRight, room)));
    _timezone->setMaximumWidth(room + 36);
    setButtonAction(_timezone, _actions.chooseChartTimezone);
    _timeFormat->setText(a.text(NativeChartSetting::timeHours) + QStringLiteral("h"));
    setButtonAction(_timeFormat, _actions.toggleChartTimeFormat);
    // A chart without bars has no time to go to, so the button gets no action.
    _goToTime->setAction(_state->configuration().bars().isEmpty() ? nullptr : _actions.goToChartTime);
}

// Keeps one chip per study: chips of gone studies are dropped, missing ones made, all relabelled,
// and the row put in order if the list changed.
void NativeChartLayout::refreshLegend(const NativeChartAppearance& a)
{
    const QList<NativeStudyInstance> entries
        = _state->studyController ? _state->studyController->entries() : QList<NativeStudyInstance>();
    const bool anyPart = a.flag(NativeChartSetting::showIndicatorTitles)
        || a.flag(NativeChartSetting::showIndicatorInputs) || a.flag(NativeChartSetting::showIndicatorValues);
    // The legend needs a study and at least one of title, inputs and values switched on. The chips
    // are still kept up to date while it is hidden.
    _legend->setVisible(!entries.isEmpty() && anyPart);
    QStringList order;
    for (const NativeStudyInstance& study : entries) {
        order.append(study.configuration().id());
    }
    for (auto it = _chips.begin(); it != _chips.end();) {
        if (!order.contains(it.key())) {
            _legendItems->removeWidget(it.value());
            it.value()->hide();
            // Deleted later and not at once: the rebuild may have been started by this chip's own
            // remove button, whose click is then still being handled.
            it.value()->deleteLater();
            it = _chips.erase(it);
        } else {
            ++it;
        }
    }
    const bool background = a.flag(NativeChartSetting::showIndicatorBackground);
    const bool dark = _state->configuration().dark();
    for (const NativeStudyInstance& study : entries) {
        const QString id = study.configuration().id();
        auto* chip = static_cast<NativeChartLegendChip*>(_chips.value(id));
        if (!chip) {
            chip = new NativeChartLegendChip(id, _legendItems->parentWidget());
            // The handlers hold the id and a guarded pointer, not the study. They look the study
            // up when clicked, so they see its current settings, and do nothing if it has gone in
            // the meantime.
            const QPointer<NativeChartCandidateState> state(_state);
            connect(chip->open, &QToolButton::clicked, this, [this, state, id] {
                if (!state || !state->studyController) {
                    return;
                }
                for (const NativeStudyInstance& current : state->studyController->entries()) {
                    if (current.configuration().id() == id) {
                        launch(state->editStudy(current));
                        return;
                    }
                }
            });
            connect(chip->remove, &QToolButton::clicked, this, [state, id] {
                if (state) {
                    state->removeStudy(id);
                }
            });
            _chips.insert(id, chip);
        }
        chip->present(nativeStudyChipLabel(study, a), nativeStudyChipTooltip(study), background, dark);
    }
    // A new chip is not yet in the row, but its id changes the order, so it always gets its place
    // here. Going from A, B to B, C deletes A above and then sets B at 0 and C at 1, ahead of the
    // stretch.
    if (order != _chipOrder) {
        for (const QString& id : order) {
            _legendItems->removeWidget(_chips.value(id));
        }
        for (qsizetype i = 0; i < order.size(); ++i) {
            _legendItems->insertWidget(int(i), _chips.value(order[i]));
        }
        _chipOrder = order;
    }
}

// Collects the panes to show from top to bottom, the main pane, the studies and then the company
// panes, each with its stretch. Missing panes are made, those of removed studies or data deleted,
// and those merely out of view hidden; arrangeColumn() then lays out the result.
void NativeChartLayout::refreshPanes(const std::shared_ptr<const NativeChartAppearance>& appearance)
{
    const NativeChartCandidate& chart = _state->configuration();
    const NativeChartAppearance& a = *appearance;
    const bool dark = a.dark(chart.dark());
    const QList<NativeStudyInstance> panes = _state->paneStudies();
    const std::optional<QString> maximized = _state->effectiveMaximizedStudyId();
    bool buttonsShown = false;
    try {
        buttonsShown = controlsVisible(a.text(NativeChartSetting::paneButtonsVisibility));
    } catch (const workspace::ChartError&) {
        buttonsShown = false;
    }
    // Differs from buttonsShown, which also depends on the pointer: this one holds even while the
    // buttons are hidden for want of hover.
    const bool buttonsMayShow = a.text(NativeChartSetting::paneButtonsVisibility) != u"never";

    QStringList shownIds;
    QList<QWidget*> column;
    QList<int> stretches;
    // A maximized study has the column to itself: the main pane, the other studies and the company
    // panes all stay out.
    if (!maximized) {
        column.append(_mainPane);
        // The stretches share out the height: 12 for the main pane, 3 per study, 4 per company
        // pane. Two studies and one company pane make 12 + 3 + 3 + 4 = 22, so 660 px give about
        // 360, 90, 90 and 120.
        stretches.append(12);
    }
    for (const NativeStudyInstance& study : panes) {
        const QString id = study.configuration().id();
        if (maximized && *maximized != id) {
            continue;
        }
        shownIds.append(id);
        auto* stack = static_cast<NativeChartStudyPaneStack*>(_studyPanes.value(id));
        if (!stack) {
            stack = new NativeChartStudyPaneStack(id, this);
            _studyPanes.insert(id, stack);
            const QPointer<NativeChartCandidateState> state(_state);
            // Set once, when the pane is made. The actions carry the study's id and a guarded
            // state pointer, so they stay valid however often the study's frame is replaced.
            stack->maximizeButton->setAction([state, id] {
                if (state) {
                    state->toggleMaximizedStudy(id);
                }
            });
            stack->hideButton->setAction([state, id] {
                if (state) {
                    state->hideStudy(id);
                }
            });
            stack->removeButton->setAction([state, id] {
                if (state) {
                    state->removeStudy(id);
                }
            });
            stack->settingsButton->setAction([this, state, id] {
                if (!state || !state->studyController) {
                    return;
                }
                for (const NativeStudyInstance& current : state->studyController->entries()) {
                    if (current.configuration().id() == id) {
                        launch(state->editStudy(current));
                        return;
                    }
                }
            });
        }
        auto frame = std::make_shared<NativePaneFrame>();
        frame->study = study;
        frame->bars = chart.bars();
        frame->view = _state->view;
        frame->dark = dark;
        frame->appearance = appearance;
        frame->precision = chart.options().precision;
        // The buttons lie over the axis's top: its labels keep below them
        // whenever the buttons may show, so hovering moves no label.
        if (buttonsMayShow) {
            // Buttons 20 px high that start 2 px down end at 22, so the labels begin at 24.
            frame->axisClearTop = stack->buttonsBottom() + 2;
        }
        stack->layer->setFrame(std::move(frame));
        const bool isMaximized = maximized && *maximized == id;
        // The same button maximizes and restores; only its label and icon follow the current
        // state.
        stack->maximizeButton->setLabel(
            isMaximized ? QStringLiteral("Restore panes") : QStringLiteral("Maximize indicator pane"));
        stack->maximizeButton->setIcon(
            nativeChartViewIcon(isMaximized ? NativeChartViewIcon::closeFullscreen : NativeChartViewIcon::openInFull));
        stack->buttons->setVisible(buttonsShown);
        stack->place();
        column.append(stack);
        stretches.append(3);
    }
    for (auto it = _studyPanes.begin(); it != _studyPanes.end();) {
        // Checked against all pane studies, not just the shown ones: a study hidden behind a
        // maximized one keeps its pane and gets it back on restore.
        const bool known = std::any_of(panes.begin(), panes.end(),
            [&](const NativeStudyInstance& study) { return study.configuration().id() == it.key(); });
        if (!known) {
            // The list has to forget the pane before it is deleted, because arrangeColumn() walks
            // the old list at the next change and would touch a dead widget.
            _arranged.removeAll(it.value());
            _column->removeWidget(it.value());
            it.value()->hide();
            it.value()->deleteLater();
            it = _studyPanes.erase(it);
        } else {
            ++it;
        }
    }

    QStringList companyIds;
    const std::shared_ptr<const NativeCompanyChartData>& data = chart.options().companyData;
    if (data && !maximized) {
        for (const NativeCompanyPane& pane : data->panes()) {
            companyIds.append(pane.id());
            NativeCompanyPaneLayer* layer = _companyPanes.value(pane.id());
            if (!layer) {
                layer = new NativeCompanyPaneLayer(this);
                layer->setObjectName(QStringLiteral("company-pane:") + pane.id());
                layer->setMinimumSize(0, 0);
                _companyPanes.insert(pane.id(), layer);
            }
            auto frame = std::make_shared<NativeCompanyPaneLayerFrame>();
            // Aliases the chart data: the same data object keeps the pane's identity.
            frame->pane = std::shared_ptr<const NativeCompanyPane>(data, &pane);
            frame->bars = chart.bars();
            frame->view = _state->view;
            frame->dark = dark;
            frame->appearance = appearance;
            frame->precision = chart.options().precision;
            layer->setFrame(std::move(frame));
            column.append(layer);
            stretches.append(4);
        }
    }
    // Collected without regard to a maximized study, unlike companyIds. A pane missing from this
    // list is gone from the data and is deleted; one missing only from companyIds is hidden and
    // kept.
    const QStringList allCompanyIds = [&] {
        QStringList ids;
        if (data) {
            for (const NativeCompanyPane& pane : data->panes()) {
                ids.append(pane.id());
            }
        }
        return ids;
    }();
    for (auto it = _companyPanes.begin(); it != _companyPanes.end();) {
        if (!allCompanyIds.contains(it.key())) {
            _arranged.removeAll(it.value());
            _column->removeWidget(it.value());
            it.value()->hide();
            it.value()->deleteLater();
            it = _companyPanes.erase(it);
        } else {
            if (!companyIds.contains(it.key())) {
                it.value()->hide();
            }
            ++it;
        }
    }
    // Study panes that still exist but lost their place to a maximized one are hidden here, as
    // arrangeColumn() only shows panes and never hides them.
    for (auto it = _studyPanes.begin(); it != _studyPanes.end(); ++it) {
        if (!shownIds.contains(it.key())) {
            it.value()->hide();
        }
    }
    _mainPane->setVisible(!maximized);
    arrangeColumn(column, stretches);
}

// Refills the column only when its widgets or their order change, so ordinary rebuilds leave the
// layout alone. The stretches need no comparison, since they depend only on the kind of pane.
void NativeChartLayout::arrangeColumn(const QList<QWidget*>& panes, const QList<int>& stretches)
{
    QList<QWidget*> wanted = { _toolbar, _drawingToolsRow, _timeRow, _legend };
    wanted.append(panes);
    wanted.append(_mobileToolbar);
    if (wanted != _arranged) {
        for (QWidget* widget : std::as_const(_arranged)) {
            _column->removeWidget(widget);
        }
        for (QWidget* widget : std::as_const(wanted)) {
            // The fixed rows are not among the panes, so their index is −1 and they get stretch 0;
            // all spare height goes to the panes.
            const qsizetype pane = panes.indexOf(widget);
            _column->addWidget(widget, pane >= 0 ? stretches[pane] : 0);
        }
        _arranged = wanted;
    }
    // Only the panes are shown here. The visibility of the rows and the legend was decided earlier
    // in the rebuild and must not be overruled.
    for (QWidget* widget : panes) {
        widget->show();
    }
}

// Shows the active tool's name with Finish and Cancel above the buttons, and marks the drawing
// button while a tool other than the cursor is chosen.
void NativeChartLayout::refreshMobileToolbar()
{
    const QString& toolId = _state->tool;
    const bool active = toolId != u"cursor";
    _mobileToolRow->setVisible(active);
    if (active) {
        const workspace::NativeDrawingTool* tool = workspace::findNativeDrawingTool(toolId);
        const QString label = tool ? tool->label.toString() : toolId;
        // Shortened to the width the label has now, but never for less than 40 px, as the label
        // can be narrower before its row is first laid out. The accessible name keeps the full
        // text.
        _mobileToolLabel->setText(
            _mobileToolLabel->fontMetrics().elidedText(label, Qt::ElideRight, std::max(_mobileToolLabel->width(), 40)));
        _mobileToolLabel->setAccessibleName(label);
        // As on desktop, Finish is for tools with an open number of points, freehand ones
        // excepted. It shows from the first point and can be used from the second.
        const bool openTool = tool && tool->anchorCount == 0 && !workspace::isNativeFreehandTool(toolId);
        _mobileFinish->setVisible(openTool && !_state->draftAnchors.isEmpty());
        setButtonAction(_mobileFinish, _state->draftAnchors.size() >= 2 ? _actions.finishDrawing : nullptr);
        _mobileCancel->setAction(_actions.cancelDrawingInteraction);
    }
    _mobileDrawings->setSelected(active);
    _mobileDrawings->setIcon(nativeChartViewIcon(active ? NativeChartViewIcon::editFilled : NativeChartViewIcon::edit));
    _mobileDrawings->setColor(active ? palette().color(QPalette::Highlight) : QColor());
    _mobileDrawings->setAction(_actions.showMobileDrawings);
}

// Gives null for an unknown id and for a pane kept out of view. isHidden() tells whether the pane
// itself was hidden, so a pane in the column counts even before the window is shown, which
// isVisible() would deny.
QWidget* NativeChartLayout::studyPane(const QString& id) const
{
    QWidget* pane = _studyPanes.value(id);
    return pane && !pane->isHidden() ? pane : nullptr;
}

// The same rule for company panes: one kept behind a maximized study counts as absent.
NativeCompanyPaneLayer* NativeChartLayout::companyPane(const QString& id) const
{
    NativeCompanyPaneLayer* pane = _companyPanes.value(id);
    return pane && !pane->isHidden() ? pane : nullptr;
}

} // namespace velk::ui

#include "moc_native_chart_layout.cpp"
