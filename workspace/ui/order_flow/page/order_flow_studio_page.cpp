/*
 * Runs the order-flow screen around one main controller and, in the multi-chart layout, two extra
 * ones. A change of the main controller takes two paths: _linked runs for each signal, plays the
 * alert and copies settings to the extra panes, while a coalesced binding calls _refresh, which
 * rebuilds the bars and the body when the layout has to differ and otherwise updates them in
 * place. Controls write to the controller's settings and then mark them changed. The widgets hold
 * plain pointers to the controllers, so they must go first, and steps that wait check the page
 * again when they resume.
 */
#include "workspace/ui/order_flow/page/order_flow_studio_page.h"

#include "workspace/core/order_flow/coercions.h"
#include "workspace/core/order_flow/preferences.h"
#include "workspace/core/service/async_step.h"
#include "workspace/core/sounds/velk_sounds.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/components/controls/thin_scroll_bar.h"
#include "workspace/ui/order_flow/chart/flow_chart.h"
#include "workspace/ui/order_flow/chart/flow_selection.h"
#include "workspace/ui/order_flow/chart/flow_strips.h"
#include "workspace/ui/order_flow/hunt_panel/hunt_panel.h"
#include "workspace/ui/order_flow/page/flow_extra_pane.h"
#include "workspace/ui/order_flow/page/flow_help_sheet.h"
#include "workspace/ui/order_flow/page/flow_page_parts.h"
#include "workspace/ui/order_flow/page/flow_page_texts.h"
#include "workspace/ui/order_flow/panels/flow_book_panels.h"
#include "workspace/ui/order_flow/panels/flow_level_details.h"
#include "workspace/ui/order_flow/panels/flow_level_panels.h"
#include "workspace/ui/order_flow/panels/flow_panel_parts.h"
#include "workspace/ui/order_flow/panels/flow_settings_sheet.h"
#include "workspace/ui/order_flow/panels/flow_side_panel.h"
#include "workspace/ui/shell/desktop_workspace_scope.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/change_binding.h"
#include "workspace/ui/view/navigator.h"
#include "workspace/ui/view/popup_menu.h"
#include "workspace/ui/view/route_of.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace velk::order_flow {

namespace {

// The views of the view menu with their one-line descriptions.
const QList<std::pair<QString, QString>>& studioViews()
{
    // The name is shown in the menu and also handed to applyView, so changing one here changes
    // what is applied, not just the wording.
    static const QList<std::pair<QString, QString>> views{
        {QStringLiteral("Hunt"), QStringLiteral("Stop zones, hunts, big trades and the lasting walls")},
        {QStringLiteral("Simple"), QStringLiteral("Heatmap, liquidity walls and large trades only")},
        {QStringLiteral("Scalper"), QStringLiteral("Adds levels, the depth ladder, big trades and the tape")},
        {QStringLiteral("Full"), QStringLiteral("Footprint numbers over the heatmap, every panel")},
    };
    return views;
}

// Pairs of a caption and the value stored in settings.mode. The value also ends the object name of
// its button, as in "flow-mode-heatmap".
const QList<std::pair<QString, QString>>& studioModes()
{
    static const QList<std::pair<QString, QString>> modes{
        {QStringLiteral("Footprint"), QStringLiteral("footprint")},
        {QStringLiteral("Heatmap"), QStringLiteral("heatmap")},
        {QStringLiteral("Combined"), QStringLiteral("combined")},
    };
    return modes;
}

// Runs a step of the screen that waits (a menu, the extra panes' start)
// without the caller waiting for it; its failure stays inside it.
void studioDetached(QCoro::Task<void> task)
{
    static_cast<void>(workspace::AsyncStep::start(std::move(task)));
}

// A text control with a small icon in front ("Follow latest", "Retry connection").
QPushButton* studioTextButton(const QString& text, const QString& key, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(key);
    button->setAutoDefault(false);
    button->setFocusPolicy(Qt::StrongFocus);
    ui::setButtonKind(button, ui::ButtonKind::text);
    flowEnterPresses(button);
    return button;
}

// The chart bar's row has no vertical range: the wheel moves it sideways.
class StudioSidewaysWheel final : public QObject {
public:
    // The scroll area is the parent, so the filter goes with the area whose bar it moves.
    explicit StudioSidewaysWheel(QScrollArea* scroll) : QObject(scroll), _scroll(scroll) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::Wheel)
            return false;
        const auto* wheel = static_cast<QWheelEvent*>(event);
        const QPoint delta = wheel->angleDelta();
        // The stronger axis wins, so a tilted wheel or a touchpad works as well. Half the angle is
        // the distance: one notch down, -120, moves the row 60 px towards its end, and the scroll
        // bar keeps the value inside its range.
        const int step = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
        QScrollBar* bar = _scroll->horizontalScrollBar();
        bar->setValue(bar->value() - step / 2);
        // The event ends here; otherwise the scroll area would handle the same wheel step as well.
        return true;
    }

private:
    QScrollArea* _scroll;
};

// The screen's boxes lay their parts edge to edge.
template <typename Layout>
Layout* studioLayout(QWidget* box)
{
    auto* layout = new Layout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

// A menu's face: its label and the drop-down arrow.
FlowMenuButton* studioMenu(const QString& label, const QString& tooltip, const QString& key, QWidget* parent)
{
    auto* face = new FlowMenuButton(label, 12, parent);
    // The name is more than a label for tests: _openPanels and _openOverlays find their menu face
    // by it.
    face->setObjectName(key);
    face->setToolTip(tooltip);
    face->setAccessibleName(tooltip);
    face->setAutoDefault(false);
    face->setFocusPolicy(Qt::StrongFocus);
    flowEnterPresses(face);
    return face;
}

// Where a menu opens: under its face.
QPoint studioMenuAt(const QWidget* face)
{
    // The lower left corner of the face in screen coordinates.
    return face->mapToGlobal(QPoint(0, face->height()));
}

// The phone layout's chart: the pane, with the "Latest bars" control
// floating over its lower right while the member looks back.
class StudioPhoneChart final : public QWidget {
public:
    // Both widgets become children of this one and are placed by hand, because a box layout would
    // not let the control lie over the chart.
    StudioPhoneChart(FlowChart* chart, QWidget* latest, QWidget* parent) : QWidget(parent), _chart(chart), _latest(latest)
    {
        chart->setParent(this);
        latest->setParent(this);
        latest->raise();
    }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        // The chart fills the widget and the control keeps its distance from the corner: at 400 ×
        // 300 with a 40 px control it lands at x = 288, y = 234.
        _chart->setGeometry(rect());
        // 72 px in from the right edge, 26 px up from the bottom.
        _latest->move(width() - 72 - _latest->width(), height() - 26 - _latest->height());
        _latest->raise();
    }

private:
    FlowChart* _chart;
    QWidget* _latest;
};

} // namespace

OrderFlowStudioPage::OrderFlowStudioPage(workspace::VelkStore& store, bool embedded, std::function<void()> onClose,
                                         OrderFlowStudioOptions options, QWidget* parent)
    : QWidget(parent), _store(store), _embedded(embedded), _onClose(std::move(onClose)), _options(std::move(options))
{
    setObjectName(QStringLiteral("order-flow-studio"));
    if (!_embedded) {
        // A page of its own paints its own ground.
        setAutoFillBackground(true);
    }
    // The time under the pointer, shared by the main chart and the strips below it and, while the
    // panes are linked, by the extra panes too.
    _hover = std::make_unique<FlowHoverTime>();
    c = OrderFlowController::member(store.api(), store.owner(), _options.applicationSupport);
    // A direct listener beside the coalesced binding below: sounds and the copying of settings
    // work on each signal, while the widgets are brought up to date once for a burst of them.
    connect(c.get(), &OrderFlowController::changed, this, &OrderFlowStudioPage::_linked);

    _column = studioLayout<QVBoxLayout>(this);
    _largeTradeNotice = new FlowFilledLabel(QStringLiteral("flow-large-trade-notice"), this);
    _largeTradeNotice->hide();
    _status = new FlowStatusLine(this);
    _status->hide();
    // These two lines stay for the life of the page. _build inserts the bars and the body at
    // positions 0 to 2, ahead of them, so they remain under the body.
    _column->addWidget(_largeTradeNotice);
    _column->addWidget(_status);

    // The binding has to exist before the first _refresh, which uses it to watch the desktop scope
    // it may find.
    _binding = new ui::ChangeBinding(this, [this] { _refresh(); });
    _binding->setCoalesced(true);
    _binding->watch(c.get());
    // The viewport is watched on its own because the linked extra panes take their visible time
    // range from it.
    _binding->watch(c->viewport());
    _refresh();
    // Started last, when the listeners and the first widgets are in place, so that changes made
    // while the controller starts reach the screen.
    _starting = workspace::AsyncStep::start(c->start());
}

OrderFlowStudioPage::~OrderFlowStudioPage()
{
    _end();
}

void OrderFlowStudioPage::_end()
{
    // The teardown runs once. The flag set next also turns away _linked, _refresh and any step
    // that resumes while it is under way.
    if (_ending)
        return;
    _ending = true;
    // Nothing below reads the controllers once they are gone.
    delete _binding;
    _binding = nullptr;
    // Charts, strips and panels were built with plain pointers to the controllers and the hover
    // holders, so they are deleted before either.
    for (QWidget* part : {_titleBar, _chartBar, _body})
        delete part;
    _titleBar = _chartBar = _body = nullptr;
    if (c) {
        // Disconnected first, so a signal sent while the controller is being disposed of does not
        // come back to this page.
        disconnect(c.get(), &OrderFlowController::changed, this, &OrderFlowStudioPage::_linked);
        c->dispose();
        // The event loop deletes the object later: a controller whose own call led here must not
        // vanish before that call returns.
        c.release()->deleteLater();
    }
    _disposeSmall();
    if (_hover)
        _hover.release()->deleteLater();
}

QList<OrderFlowController*> OrderFlowStudioPage::small() const
{
    // The pointers are borrowed: they hold only until _disposeSmall lets the panes go.
    QList<OrderFlowController*> list;
    for (const auto& pane : _small)
        list.append(pane.get());
    return list;
}

QList<FlowHoverTime*> OrderFlowStudioPage::smallHover() const
{
    QList<FlowHoverTime*> list;
    for (const auto& holder : _smallHover)
        list.append(holder.get());
    return list;
}

QList<FlowExtraPane*> OrderFlowStudioPage::extraPanes() const
{
    return _extraPanes;
}

QStringList OrderFlowStudioPage::mobileTabs() const
{
    return flowMobileTabs(c ? c->settings.hunt : false);
}

bool OrderFlowStudioPage::ladderShown() const
{
    // isHidden tells whether the column itself was hidden; isVisible would also be false whenever
    // the page around it is not on screen.
    return _ladder && !_ladder->isHidden();
}

bool OrderFlowStudioPage::sidePanelShown() const
{
    return _side && !_side->isHidden();
}

// --- The listener ---------------------------------------------------------

void OrderFlowStudioPage::_linked()
{
    // Runs on each signal of the main controller, so the copying steps below compare before they
    // write; without that each signal would mark the extra panes changed again.
    if (_ending || !c)
        return;
    // The large-trade sound.
    if (c->alertCount() != _alerts) {
        // The count is stored before anything is played, so one rise of it gives at most one
        // sound. takeAlertSound is asked only while the setting is on.
        _alerts = c->alertCount();
        if (c->settings.largeTradeSound && c->takeAlertSound()) {
            workspace::VelkSounds& sounds = _options.sounds ? *_options.sounds : _store.velkSounds();
            sounds.playVelkSound(workspace::VelkSound::alert, true);
        }
    }
    const FlowSettings& main = c->settings;
    // A restored layout with the extra panes on.
    if (main.triptych && _small.empty() && !_creating)
        studioDetached(_createSmall(QPointer<OrderFlowStudioPage>(this)));
    // The trading style sets both extra timeframes.
    if (main.preset != _preset) {
        // The style is remembered so that it sets the timeframes only when it changes. A timeframe
        // picked in a pane afterwards stays until the next change of style.
        _preset = main.preset;
        if (!_small.empty())
            _small[0]->setTimeframe(main.secondaryA);
        if (_small.size() > 1)
            _small[1]->setTimeframe(main.secondaryB);
    }
    // Lists are compared as joined text, so the order counts: {5, 15} becomes "5,15" and differs
    // from {15, 5}.
    const auto joined = [](const QList<qint64>& list) {
        QStringList texts;
        for (const qint64 value : list)
            texts << QString::number(value);
        return texts.join(QLatin1Char(','));
    };
    for (const auto& held : _small) {
        OrderFlowController& pane = *held;
        FlowSettings& own = pane.settings;
        // These two go through the pane's setters; the groups below are written straight into its
        // settings and therefore have to mark the pane changed themselves.
        if (own.largeTrade != main.largeTrade)
            pane.setLargeTrade(main.largeTrade);
        if (own.bubbleLarge != main.bubbleLarge)
            pane.setBubbleLarge(main.bubbleLarge);
        if (own.preset != main.preset || own.strongLevels != main.strongLevels
            || joined(own.levelTimeframes) != joined(main.levelTimeframes)) {
            own.preset = main.preset;
            own.strongLevels = main.strongLevels;
            own.levelTimeframes = QList<qint64>(main.levelTimeframes);
            // This group passes true, the flag that "Strong zones" in the overlays menu passes for
            // the main chart; the display settings further down pass false.
            pane.markChanged(true);
        }
        // Besides copying the setting this recentres the pane, which is why it is kept apart from
        // the groups that only mark a change.
        if (own.fitStrongLevels != main.fitStrongLevels) {
            own.fitStrongLevels = main.fitStrongLevels;
            pane.recenterChart();
        }
        // One difference copies the whole group and marks the pane once. A setting added to the
        // copying must join this comparison too, or a change of it alone would not be carried
        // over.
        if (own.bubbles != main.bubbles || own.bubbleFilter != main.bubbleFilter || own.walls != main.walls
            || own.vwap != main.vwap || own.sessionLevels != main.sessionLevels || own.zones != main.zones
            || own.nakedPoc != main.nakedPoc || own.profileLines != main.profileLines
            || own.timezone != main.timezone) {
            own.bubbles = main.bubbles;
            own.bubbleFilter = main.bubbleFilter;
            own.walls = main.walls;
            own.vwap = main.vwap;
            own.sessionLevels = main.sessionLevels;
            own.zones = main.zones;
            own.nakedPoc = main.nakedPoc;
            own.profileLines = main.profileLines;
            own.timezone = main.timezone;
            pane.markChanged(false);
        }
        // While linked, the panes follow the moment the main chart looks back to; no value stands
        // for the latest bars. The comparison keeps the view from being requested again on each
        // signal.
        if (main.linked && pane.viewedAt != c->viewedAt) {
            pane.viewedAt = c->viewedAt;
            pane.requestView();
        }
    }
}

// --- Extra panes -----------------------------------------------------------

QCoro::Task<void> OrderFlowStudioPage::_multi()
{
    // Taken before the first wait: the page can be destroyed while the panes start, and then this
    // may no longer be touched.
    QPointer<OrderFlowStudioPage> self(this);
    c->settings.triptych = !c->settings.triptych;
    if (c->settings.triptych) {
        // Returns at once when another call is already creating the panes; that call finishes the
        // work and triggers the refresh.
        co_await _createSmall(self);
        if (!self || self->_ending)
            co_return;
    } else {
        _disposeSmall();
    }
    // Marked only after the panes were created or dropped, so the refresh that follows finds the
    // setting and the list of panes in step.
    c->markChanged(false);
}

void OrderFlowStudioPage::_disposeSmall()
{
    // Releasing the pointer passes the object to the event loop for deletion. Emptying the list
    // also tells a _createSmall that is still waiting that its pane is no longer wanted.
    for (auto& pane : _small) {
        pane->dispose();
        pane.release()->deleteLater();
    }
    _small.clear();
    for (auto& holder : _smallHover)
        holder.release()->deleteLater();
    _smallHover.clear();
}

QCoro::Task<void> OrderFlowStudioPage::_createSmall(QPointer<OrderFlowStudioPage> self)
{
    // Works only through the guarded pointer it is given, because the page may be gone at any
    // resume. The _creating flag turns away a second call, which could otherwise add panes twice
    // while the first one waits.
    if (!self || self->_ending || self->_creating)
        co_return;
    self->_creating = true;
    if (self->_small.empty()) {
        // Both timeframes are read before the first wait, so a change of settings during the start
        // of the first pane does not alter the second in this loop.
        const qint64 timeframes[] = {self->c->settings.secondaryA, self->c->settings.secondaryB};
        for (const qint64 timeframe : timeframes) {
            // Each pane gets preferences of its own that begin with an empty object; the main
            // chart's choices reach it through _linked instead.
            std::unique_ptr<OrderFlowController> made
                = self->c->sibling(std::make_shared<MemoryFlowPreferences>(Json::object()));
            // The guarded pointer is taken before ownership moves into the list on the next line,
            // which leaves made empty.
            QPointer<OrderFlowController> pane(made.get());
            // Listed before it starts, so that _disposeSmall or _end can reach a pane that is
            // still starting.
            self->_small.push_back(std::move(made));
            self->_smallHover.push_back(std::make_unique<FlowHoverTime>());
            co_await pane->start();
            // A released pane lives on until the event loop deletes it, so a non-null pointer is
            // not enough: it must also still be in the list.
            const auto held = [&self, &pane] {
                return std::any_of(self->_small.begin(), self->_small.end(),
                                   [&pane](const auto& each) { return each.get() == pane.data(); });
            };
            // The order of the tests matters, since the list may be read only while the page
            // exists. The flag is cleared on this way out too; left set, it would keep panes from
            // being created again.
            if (!self || self->_ending || !pane || !held()) {
                if (self)
                    self->_creating = false;
                co_return;
            }
            pane->setTimeframe(timeframe);
        }
    }
    // Gives the page a refresh even if the starting panes caused none, so the charts are laid out
    // again with both of them.
    if (self && !self->_ending && self->_binding)
        self->_binding->trigger();
    if (self)
        self->_creating = false;
}

// --- Layout ------------------------------------------------------------------

void OrderFlowStudioPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Only a width that crosses the phone limit needs a full refresh. Within the wide layout the
    // columns are merely placed again, and before the first build there is nothing to place.
    if (_binding && _built) {
        const bool phone = width() < phoneBelow;
        if (phone != _phone)
            _refresh();
        else if (!_phone)
            _placeWide();
    }
}

void OrderFlowStudioPage::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ParentChange && _binding) {
        // Another place may lie inside the desktop shell or over another route.
        _binding->trigger();
    }
    if (event->type() == QEvent::PaletteChange && _binding) {
        // The icons are drawn in the theme's colours when they are made.
        const bool dark = ui::themeOf(this).dark;
        // A palette can change without a switch between light and dark. Only a switch clears
        // _built, and the trigger leaves the rebuilding to the refresh instead of doing it inside
        // this event.
        if (dark != _dark) {
            _dark = dark;
            _built = false;
            _binding->trigger();
        }
    }
}

void OrderFlowStudioPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Where the screen is shown decides its Back and full-screen controls.
    if (_binding)
        _binding->trigger();
}

void OrderFlowStudioPage::_refresh()
{
    if (_ending || !c)
        return;
    // Looked up each time because the page can be moved to another parent. A new scope is watched,
    // so that its focus mode reaches the full-screen control, and forces a rebuild, since that
    // control exists only inside a scope.
    ui::DesktopWorkspaceScope* scope = ui::DesktopWorkspaceScope::maybeOf(this);
    if (scope != _workspace) {
        _workspace = scope;
        if (scope)
            _binding->watch(scope);
        _built = false;
    }
    const bool phone = width() < phoneBelow;
    const bool data = c->message().has_value();
    // The setting is switched on before the panes exist, so the layout waits until both are in the
    // list.
    const bool multi = c->settings.triptych && _small.size() >= 2;
    ui::Route* route = _embedded ? nullptr : ui::routeOf(this);
    // Back is offered only when another route lies under this one; an embedded page has no route
    // looked up and therefore no Back.
    const bool back = route && route->navigator() && route->navigator()->first() != route;
    // The extra panes count only in the wide layout with data and the hunt tab only in the phone
    // layout with data. Leaving those conditions out would rebuild the screen for changes it does
    // not show.
    const bool rebuild = !_built || phone != _phone || data != _data || (!phone && data && multi != _multiShown)
                         || (phone && data && c->settings.hunt != _huntTabs) || back != _back;
    if (rebuild) {
        // Stored before _build, because the building methods read these members and the next
        // refresh compares against them.
        _back = back;
        _phone = phone;
        _data = data;
        _multiShown = multi;
        _huntTabs = c->settings.hunt;
        _build();
    }
    // These run after each refresh, rebuilt or not: the builders leave texts, checked states and
    // visibility to them.
    _updateBars();
    _updateState();
    _updateStatus();
    _updateNotice();
    if (_data && !_phone) {
        _placeWide();
        _updateExtraLinks();
    }
    _updateStrips();
}

void OrderFlowStudioPage::_build()
{
    _built = true;
    _dark = ui::themeOf(this).dark;
    // Only the event loop builds anew (a resize, a coalesced change), never a
    // handler of the widgets that go here.
    for (QWidget* part : {_titleBar, _chartBar, _body})
        delete part;
    // These point at children of the widgets just deleted. They must be null before the new ones
    // are built, as the update methods take null to mean that the present layout lacks the
    // control.
    _viewButton = nullptr;
    _followButton = nullptr;
    _fullScreen = nullptr;
    _modeChoices.clear();
    _timeframeChoices.clear();
    _stateNotice = nullptr;
    _ladder = _leftDivider = _rightDivider = _side = nullptr;
    _mainChart = nullptr;
    _extraPanes.clear();
    _cvdBand = _imbalanceBand = nullptr;
    _latest = nullptr;

    _buildTitleBar();
    _buildChartBar();
    // Data comes first: without it both layouts show the waiting state, and only with it does the
    // width choose between the phone and the wide body.
    _body = !_data ? _state() : _phone ? _mobile() : _desktop();
    _column->insertWidget(0, _titleBar);
    _column->insertWidget(1, _chartBar);
    _column->insertWidget(2, _body, 1);
}

void OrderFlowStudioPage::_buildTitleBar()
{
    auto* bar = new FlowStudioBar(4, this);
    _titleBar = bar;
    QHBoxLayout* row = bar->row();
    // The icon controls below take plain callbacks that are tied to no receiver, so they watch the
    // page themselves.
    QPointer<OrderFlowStudioPage> self(this);
    if (_back) {
        row->addWidget(flowStudioIconButton(
            QStringLiteral("Back"), flow_icons::back, [self] {
                if (self)
                    ui::popRouteOf(self, {});
            },
            QStringLiteral("flow-back"), bar));
    } else {
        auto* icon = new QLabel(bar);
        icon->setObjectName(QStringLiteral("flow-title-icon"));
        icon->setPixmap(ui::graphicEqIcon(ui::velkTone(this, flowViolet)).pixmap(19, 19));
        icon->setFixedSize(38, 38);
        icon->setAlignment(Qt::AlignCenter);
        row->addWidget(icon);
    }
    auto* title = new FlowTitleLabel(name, _phone ? QStringLiteral("   Gold") : QStringLiteral("   Gold  ·  analysis only"),
                                     bar);
    row->addWidget(title, 1);
    if (!_phone) {
        // Made without a caption; _updateBars writes the name of the current view on it.
        _viewButton = studioMenu(QString(), QStringLiteral("Choose a view"), QStringLiteral("flow-view-menu"), bar);
        connect(_viewButton, &QPushButton::clicked, this, &OrderFlowStudioPage::_openView);
        row->addWidget(_viewButton);
        auto* panels = studioMenu(QStringLiteral("Panels"), QStringLiteral("Panels"), QStringLiteral("flow-panels-menu"), bar);
        connect(panels, &QPushButton::clicked, this, [this] { _openPanels(false); });
        row->addWidget(panels);
        QPushButton* follow = studioTextButton(QStringLiteral("Follow latest"), QStringLiteral("flow-follow-latest"), bar);
        follow->setIcon(ui::glyphIcon(flow_icons::nearMe, ui::themeOf(this).scheme.primary));
        follow->setIconSize(QSize(14, 14));
        connect(follow, &QPushButton::clicked, this, [this] {
            if (c)
                c->live();
        });
        _followButton = follow;
        row->addWidget(follow);
        // A page with a close callback gets the close control at the end of the bar instead, and
        // outside a desktop scope there is no focus mode to toggle.
        if (!_onClose && _workspace) {
            _fullScreen = flowStudioIconButton(
                QStringLiteral("Full screen"), flow_icons::fullScreen, [self] {
                    if (self && self->_workspace)
                        self->_workspace->toggleFocus();
                },
                QStringLiteral("flow-full-screen"), bar);
            row->addWidget(_fullScreen);
        }
    }
    row->addWidget(flowStudioIconButton(
        QStringLiteral("How to read this chart"), flow_icons::help, [self] {
            if (self)
                self->_help();
        },
        QStringLiteral("flow-help"), bar));
    row->addWidget(flowStudioIconButton(
        QStringLiteral("Workspace settings"), flow_icons::tune, [self] {
            if (self)
                self->_settings();
        },
        QStringLiteral("flow-settings"), bar));
    if (_onClose) {
        auto close = _onClose;
        row->addWidget(flowStudioIconButton(QStringLiteral("Close Studio pane"), flow_icons::close, close,
                                      QStringLiteral("flow-close"), bar));
    }
}

void OrderFlowStudioPage::_buildChartBar()
{
    auto* bar = new FlowStudioBar(0, this);
    _chartBar = bar;
    auto* scroll = new QScrollArea(bar);
    scroll->setObjectName(QStringLiteral("flow-chart-bar-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(false);
    scroll->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ui::styleThinScrollBar(scroll->horizontalScrollBar(), ui::themeOf(this));
    scroll->viewport()->setAutoFillBackground(false);
    // Wheel events of a scroll area arrive at its viewport, so the filter has to sit there and not
    // on the area.
    scroll->viewport()->installEventFilter(new StudioSidewaysWheel(scroll));
    auto* strip = new QWidget(scroll);
    auto* items = new QHBoxLayout(strip);
    // The row is always as wide as its controls want, and scrolls: their
    // sizes are known only once the theme has polished them.
    items->setSizeConstraint(QLayout::SetFixedSize);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(4);
    for (const auto& [label, mode] : studioModes()) {
        QAbstractButton* choice = flowChoice(label, QStringLiteral("flow-mode-") + mode, strip);
        // The lambda keeps its own copy of the mode. The click has already flipped the button; the
        // next _updateBars sets each choice to what the settings say, so a second click on the
        // chosen mode does not leave it unchecked.
        connect(choice, &QAbstractButton::clicked, this, [this, value = mode] {
            if (!c)
                return;
            c->settings.mode = value;
            _changed(false);
        });
        items->addWidget(choice);
        _modeChoices.append({mode, choice});
    }
    items->addWidget(flowSeparator(strip));
    for (const qint64 timeframe : FlowSettings::timeframes()) {
        QAbstractButton* choice = flowChoice(flowTf(timeframe), QStringLiteral("flow-timeframe-") + flowTf(timeframe), strip);
        connect(choice, &QAbstractButton::clicked, this, [this, timeframe] {
            if (c)
                c->setTimeframe(timeframe);
        });
        items->addWidget(choice);
        _timeframeChoices.append({timeframe, choice});
    }
    // On a phone the menus join the scrolling row behind the choices; in the wide layout they sit
    // in the bar itself and stay in view while the choices scroll.
    QHBoxLayout* tail = _phone ? items : bar->row();
    scroll->setWidget(strip);
    // The scroll area fills what it is given; the bar shows through.
    strip->setAutoFillBackground(false);
    bar->row()->addWidget(scroll, 1);
    // The parent has to match the layout chosen above, which is either the strip's or the bar's.
    QWidget* tailParent = tail == items ? static_cast<QWidget*>(strip) : bar;
    tail->addWidget(flowSeparator(tailParent));
    if (_phone) {
        _viewButton = studioMenu(QString(), QStringLiteral("Choose a view"), QStringLiteral("flow-view-menu"), tailParent);
        connect(_viewButton, &QPushButton::clicked, this, &OrderFlowStudioPage::_openView);
        tail->addWidget(_viewButton);
    }
    auto* overlays = studioMenu(QStringLiteral("Overlays"), QStringLiteral("Chart overlays"),
                                QStringLiteral("flow-overlays-menu"), tailParent);
    connect(overlays, &QPushButton::clicked, this, &OrderFlowStudioPage::_openOverlays);
    tail->addWidget(overlays);
    if (_phone) {
        auto* panels = studioMenu(QStringLiteral("Panels"), QStringLiteral("Panels"), QStringLiteral("flow-panels-menu"),
                                  tailParent);
        connect(panels, &QPushButton::clicked, this, [this] { _openPanels(true); });
        tail->addWidget(panels);
    }
    QPushButton* levels = flowLevelsButton(c.get(), tailParent);
    levels->setAutoDefault(false);
    flowEnterPresses(levels);
    tail->addWidget(levels);
}

QWidget* OrderFlowStudioPage::_state()
{
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("flow-no-data"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto* outer = new QWidget(scroll);
    auto* centre = new QHBoxLayout(outer);
    auto* inner = new QWidget(outer);
    inner->setMaximumWidth(420);
    auto* column = new QVBoxLayout(inner);
    column->setSpacing(12);
    auto* icon = new QLabel(inner);
    icon->setPixmap(ui::graphicEqIcon(flowViolet).pixmap(38, 38));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    // The sample workspace has no research feed: one sentence says what the
    // screen needs, with no wait or retry that cannot end.
    const bool sample = _store.preview();
    auto* title = new QLabel(sample ? sampleSentence : QStringLiteral("Preparing Gold workspace"), inner);
    title->setObjectName(QStringLiteral("flow-state-title"));
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    ui::setTextRole(title, sample ? ui::TextRole::titleMedium : ui::TextRole::titleLarge);
    column->addWidget(title);
    if (!sample) {
        // Made only outside the sample workspace; _updateState leaves a null notice alone.
        _stateNotice = new QLabel(inner);
        _stateNotice->setObjectName(QStringLiteral("flow-state-notice"));
        _stateNotice->setTextFormat(Qt::PlainText);
        _stateNotice->setAlignment(Qt::AlignCenter);
        _stateNotice->setWordWrap(true);
        ui::setTextRole(_stateNotice, ui::TextRole::bodyMedium);
        column->addWidget(_stateNotice);
        auto* progress = new QProgressBar(inner);
        // An empty range makes the bar a busy indicator, as no amount of progress is known.
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setFixedHeight(2);
        column->addWidget(progress);
        QPushButton* retry = studioTextButton(QStringLiteral("Retry connection"), QStringLiteral("flow-retry"), inner);
        connect(retry, &QPushButton::clicked, this, [this] {
            if (c)
                studioDetached(c->connect());
        });
        column->addWidget(retry, 0, Qt::AlignHCenter);
    }
    centre->addStretch(1);
    centre->addWidget(inner, 0, Qt::AlignVCenter);
    centre->addStretch(1);
    scroll->setWidget(outer);
    outer->setAutoFillBackground(false);
    return scroll;
}

QWidget* OrderFlowStudioPage::_strips(int cvdHeight, int imbalanceHeight)
{
    // Built without a parent: the layout the caller adds it to adopts it.
    auto* holder = new QWidget;
    auto* column = studioLayout<QVBoxLayout>(holder);
    // Both strips share the main chart's hover holder, which ties their cursor to the chart's. The
    // bands are kept so that _updateStrips can hide a strip together with its hairline.
    _cvdBand = flowBand(new FlowCvd(c.get(), _hover.get(), cvdHeight), holder);
    _cvdBand->setObjectName(QStringLiteral("flow-cvd-band"));
    _imbalanceBand = flowBand(new FlowImbalance(c.get(), _hover.get(), imbalanceHeight), holder);
    _imbalanceBand->setObjectName(QStringLiteral("flow-imbalance-band"));
    column->addWidget(_cvdBand);
    column->addWidget(_imbalanceBand);
    return holder;
}

QWidget* OrderFlowStudioPage::_desktop()
{
    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("flow-wide"));
    auto* row = studioLayout<QHBoxLayout>(body);
    _ladder = new FlowLadderPanel(c.get(), body);
    _ladder->setObjectName(QStringLiteral("flow-ladder-column"));
    _leftDivider = new FlowDivider(
        [this](double dx) {
            if (!c)
                return;
            // The divider lies to the right of the ladder, so a drag to the right widens it: 200
            // px and a step of +10 give 210. The limits are 140 and 320.
            c->settings.leftWidth = std::clamp(c->settings.leftWidth + dx, 140.0, 320.0);
            _changed(false);
        },
        body);
    _leftDivider->setObjectName(QStringLiteral("flow-left-divider"));
    auto* chartColumn = new QWidget(body);
    chartColumn->setObjectName(QStringLiteral("flow-chart-column"));
    auto* column = studioLayout<QVBoxLayout>(chartColumn);
    column->addWidget(_charts(), 1);
    column->addWidget(_strips(78, 56));
    _rightDivider = new FlowDivider(
        [this](double dx) {
            if (!c)
                return;
            // The side column lies to the right of its divider, so the step is subtracted:
            // dragging 10 px to the left, dx = -10, turns 260 into 270. The limits are 180 and
            // 400.
            c->settings.rightWidth = std::clamp(c->settings.rightWidth - dx, 180.0, 400.0);
            _changed(false);
        },
        body);
    _rightDivider->setObjectName(QStringLiteral("flow-right-divider"));
    QPointer<OrderFlowStudioPage> self(this);
    FlowSidePanel::Actions actions;
    // The page keeps the chosen tab, since each rebuild makes a new side panel that starts from
    // _sideTab.
    actions.onTab = [self](int index) {
        if (self)
            self->_sideTab = index;
    };
    _side = new FlowSidePanel(c.get(), _sideTab, std::move(actions), body);
    _side->setObjectName(QStringLiteral("flow-side-column"));
    row->addWidget(_ladder);
    row->addWidget(_leftDivider);
    row->addWidget(chartColumn, 1);
    row->addWidget(_rightDivider);
    row->addWidget(_side);
    return body;
}

QWidget* OrderFlowStudioPage::_charts()
{
    auto* area = new QWidget;
    area->setObjectName(QStringLiteral("flow-charts"));
    auto* row = studioLayout<QHBoxLayout>(area);
    _mainChart = new FlowChart(c.get(), _hover.get(), false, std::nullopt, std::nullopt, std::nullopt, area);
    _mainChart->setObjectName(QStringLiteral("flow-main-chart"));
    // Stretch 2 against the extra column's 1 gives the main chart about two thirds of the width.
    row->addWidget(_mainChart, 2);
    // _refresh sets this flag only when the list holds at least two panes, which is what makes
    // reading the first two below valid.
    if (_multiShown) {
        auto* extras = new QWidget(area);
        extras->setObjectName(QStringLiteral("flow-extra-panes"));
        auto* column = new QVBoxLayout(extras);
        column->setContentsMargins(1, 0, 0, 0);
        column->setSpacing(1);
        const QString letters[] = {QStringLiteral("a"), QStringLiteral("b")};
        for (std::size_t i = 0; i < 2; ++i) {
            QPointer<OrderFlowStudioPage> self(this);
            OrderFlowController* paneController = _small[i].get();
            QPointer<OrderFlowController> held(paneController);
            auto* pane = new FlowExtraPane(
                paneController, letters[i],
                [self, held, i](qint64 timeframe) {
                    if (!self || !self->c || !held)
                        return;
                    // The choice goes to the pane and also into the main settings, from which
                    // _createSmall takes the timeframes when the panes are made again. The first
                    // pane writes secondaryA, the second secondaryB.
                    held->setTimeframe(timeframe);
                    (i == 0 ? self->c->settings.secondaryA : self->c->settings.secondaryB) = timeframe;
                    self->c->markChanged(false);
                },
                extras);
            column->addWidget(pane, 1);
            _extraPanes.append(pane);
        }
        row->addWidget(extras, 1);
    }
    return area;
}

QWidget* OrderFlowStudioPage::_mobile()
{
    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("flow-phone"));
    auto* column = studioLayout<QVBoxLayout>(body);
    const QStringList tabs = mobileTabs();
    // The stored index can exceed the list after the hunt tab has gone: "Tape" is index 6 with it
    // and is clamped to 5, again "Tape", without it.
    const int selected = std::clamp(_tab, 0, int(tabs.size()) - 1);
    QPointer<OrderFlowStudioPage> self(this);
    column->addWidget(new FlowTabs(tabs, selected,
                                   [self](int index) {
                                       if (!self)
                                           return;
                                       self->_tab = index;
                                       // Another body under the tabs.
                                       self->_built = false;
                                       // The rebuild deletes the tab bar whose callback is
                                       // running, so it is left to the coalesced refresh and not
                                       // done here.
                                       if (self->_binding)
                                           self->_binding->trigger();
                                   },
                                   body));
    column->addWidget(_mobileBody(tabs.value(selected)), 1);
    return body;
}

QWidget* OrderFlowStudioPage::_mobileBody(const QString& caption)
{
    OrderFlowController* controller = c.get();
    // The panels' callbacks guard the controller and not the page, since a tapped price or trade
    // goes straight to it.
    QPointer<OrderFlowController> held(controller);
    const auto showPrice = [held](double price) {
        if (held)
            held->showPrice(price);
    };
    if (caption == QLatin1String("Hunt"))
        return new FlowHuntPanel(controller, showPrice);
    if (caption == QLatin1String("Levels"))
        return new FlowKeyLevelsPanel(controller, showPrice);
    if (caption == QLatin1String("Trades"))
        return new FlowBigTradesPanel(controller, [held](const FlowBigTrade& trade) {
            if (held)
                held->showTrade(trade);
        });
    if (caption == QLatin1String("Depth"))
        return new FlowLadderPanel(controller);
    if (caption == QLatin1String("Profile"))
        return new FlowProfilePanel(controller);
    if (caption == QLatin1String("Tape"))
        return new FlowTapePanel(controller);
    // "Chart" ends here, as would a caption that none of the tests above knows.
    auto* holder = new QWidget;
    auto* column = studioLayout<QVBoxLayout>(holder);
    _mainChart = new FlowChart(c.get(), _hover.get(), false);
    _mainChart->setObjectName(QStringLiteral("flow-main-chart"));
    auto* latest = new QToolButton;
    latest->setObjectName(QStringLiteral("flow-latest-bars"));
    latest->setToolTip(QStringLiteral("Latest bars"));
    latest->setAccessibleName(QStringLiteral("Latest bars"));
    latest->setIcon(ui::glyphIcon(flow_icons::nearMe, ui::themeOf(this).ink()));
    latest->setIconSize(QSize(18, 18));
    latest->setFixedSize(40, 40);
    const ui::VelkTheme& theme = ui::themeOf(this);
    QColor surface = theme.scheme.surface;
    surface.setAlphaF(0.92f);
    // A radius of 20 makes the 40 px square a circle. The colours are written into the style sheet
    // here, so a theme switch needs the rebuild that changeEvent asks for.
    latest->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: 1px solid %2; border-radius: 20px; }")
                              .arg(surface.name(QColor::HexArgb), flowHairline(this).name(QColor::HexArgb)));
    connect(latest, &QToolButton::clicked, this, [this] {
        if (c)
            c->live();
    });
    // Kept so that _updateStrips can show the control only while the chart looks back.
    _latest = latest;
    column->addWidget(new StudioPhoneChart(_mainChart, latest, holder), 1);
    column->addWidget(_strips(60, 46));
    return holder;
}

void OrderFlowStudioPage::_placeWide()
{
    // The phone layout and the waiting state have no side columns, so there is nothing to place.
    if (!_ladder || !_side || !c)
        return;
    const FlowSettings& s = c->settings;
    const double width = this->width();
    // The width left for the charts once the shown columns and their 7 px dividers are taken off.
    // At 1200 px with columns of 200 and 260 it is 1200 - 207 - 267 = 726, and 933 without the
    // ladder.
    const auto room = [&](bool ladder, bool side) {
        return width - (ladder ? s.leftWidth + FlowDivider::width : 0) - (side ? s.rightWidth + FlowDivider::width : 0);
    };
    bool ladder = s.ladder;
    bool side = s.tape;
    // The ladder gives way first, and the side panel only if that was not enough. Just the local
    // flags change, so a column hidden for lack of room returns when the window grows.
    if (room(ladder, side) < minimumChartRoom)
        ladder = false;
    if (room(ladder, side) < minimumChartRoom)
        side = false;
    _ladder->setFixedWidth(int(std::lround(s.leftWidth)));
    _side->setFixedWidth(int(std::lround(s.rightWidth)));
    _ladder->setVisible(ladder);
    _leftDivider->setVisible(ladder);
    _side->setVisible(side);
    _rightDivider->setVisible(side);
}

void OrderFlowStudioPage::_updateStrips()
{
    // Only a body with a main chart has the bands; the other phone tabs and the waiting state end
    // here.
    if (!c || !_cvdBand || !_imbalanceBand)
        return;
    _cvdBand->setVisible(c->settings.cvd);
    _imbalanceBand->setVisible(c->settings.imbalance);
    if (_latest)
        _latest->setVisible(c->viewedAt.has_value());
}

void OrderFlowStudioPage::_updateExtraLinks()
{
    if (_extraPanes.size() < 2 || !c)
        return;
    // Stays empty while the panes are not linked, which hands them no range to follow.
    std::optional<std::pair<double, double>> range;
    if (c->settings.linked) {
        // The viewport's own times come first. Before it holds any, the range is worked out from
        // the message and the number of bars requested.
        if (const std::optional<FlowViewport>& viewport = c->viewport()->value())
            range = std::pair<double, double>(double(viewport->leftAt()), double(viewport->rightAt));
        else
            range = flowVisibleTimeRange(c->message() ? &*c->message() : nullptr, c->requestedBars);
    }
    for (qsizetype i = 0; i < _extraPanes.size(); ++i) {
        // Linked panes share the main chart's holder, so one cursor runs through all the charts;
        // otherwise each pane gets the holder made along with it, or null if there is none at its
        // index.
        FlowHoverTime* crosshair
            = c->settings.linked ? _hover.get() : (std::size_t(i) < _smallHover.size() ? _smallHover[std::size_t(i)].get() : nullptr);
        _extraPanes[i]->setLink(c->settings.mode, range, crosshair);
    }
}

void OrderFlowStudioPage::_updateBars()
{
    if (!c)
        return;
    const FlowSettings& s = c->settings;
    // Which of these controls exist depends on the layout and on the scope, hence the test before
    // each.
    if (_viewButton)
        _viewButton->setText(s.view() + QStringLiteral(" view"));
    if (_followButton)
        _followButton->setText(c->viewedAt ? QStringLiteral("Return to latest") : QStringLiteral("Follow latest"));
    if (_fullScreen) {
        const bool focus = _workspace && _workspace->focusMode();
        const QString tip = focus ? QStringLiteral("Exit full screen · Esc") : QStringLiteral("Full screen");
        // This runs on each refresh; comparing the tip first avoids drawing a new icon when the
        // focus mode is unchanged.
        if (_fullScreen->toolTip() != tip) {
            _fullScreen->setToolTip(tip);
            _fullScreen->setAccessibleName(tip);
            _fullScreen->setIcon(
                ui::glyphIcon(focus ? flow_icons::exitFullScreen : flow_icons::fullScreen, ui::themeOf(this).ink()));
        }
    }
    // setChecked does not emit clicked, so setting the state here cannot run the handlers that
    // change the settings.
    for (const auto& [mode, choice] : _modeChoices)
        choice->setChecked(s.mode == mode);
    for (const auto& [timeframe, choice] : _timeframeChoices)
        choice->setChecked(s.timeframe == timeframe);
}

void OrderFlowStudioPage::_updateState()
{
    if (!_stateNotice || !c)
        return;
    _stateNotice->setText(c->notice().value_or(
        QStringLiteral("Connecting the shared research feed and building recorded chart data.")));
}

void OrderFlowStudioPage::_updateStatus()
{
    FlowStatusLine* status = _status;
    const QString state = c->dataState();
    // No text means the state "live", for which the line is hidden.
    const std::optional<QString> text = flowStatusText(state);
    // The sample's feed never loads: its state line would say "loading" for ever.
    if (!text || _store.preview()) {
        status->hide();
        return;
    }
    status->setLine(*text, flowStatusColour(state));
    status->show();
}

void OrderFlowStudioPage::_updateNotice()
{
    FlowFilledLabel* notice = _largeTradeNotice;
    const std::vector<FlowLargeTrade>& trades = c->largeTrades();
    // Needs chart data, a threshold above zero and a recent trade at the front of the list. Only
    // that first trade is examined, and an old one hides the notice at the next refresh.
    if (!c->message() || trades.empty() || !(c->settings.largeTrade > 0) || !c->isRecent(trades.front().at)) {
        notice->hide();
        return;
    }
    const FlowLargeTrade& trade = trades.front();
    const qint64 colour = trade.side == QLatin1String("buy") ? c->settings.buyColor : c->settings.sellColor;
    // The setting is a 64-bit number whose low 32 bits are read as an ARGB colour; the notice is
    // filled with a 0.14 alpha version of it.
    notice->setLine(flowLargeTradeText(trade, &*c->message(), c->settings.timezone),
                    ui::withAlpha(QColor::fromRgba(QRgb(quint32(colour))), 0.14));
    notice->show();
}

void OrderFlowStudioPage::_changed(bool query)
{
    if (c)
        c->markChanged(query);
}

// --- Menus ---------------------------------------------------------------------

namespace {

QCoro::Task<void> studioChooseView(QPointer<OrderFlowStudioPage> self, QPointer<QWidget> face, QPoint at)
{
    if (!self || !self->controller())
        co_return;
    QList<ui::PopupMenuItem> items;
    for (const auto& [view, description] : studioViews())
        items.append(ui::PopupMenuItem{.value = view, .text = view, .description = description});
    // "Custom" has no entry in the menu, so an empty value is passed and no view is marked as the
    // current one.
    const QString current = self->controller()->settings.view();
    const std::optional<QString> chosen
        = co_await ui::showPopupMenu(face ? face.data() : self.data(), at, items,
                                     current == QLatin1String("Custom") ? QString() : current);
    // The menu may have stayed open while the page or its controller went away, so both are tested
    // again before use, along with whether anything was chosen.
    if (!self || !self->controller() || !chosen)
        co_return;
    self->controller()->applyView(*chosen);
}

// A ticked entry and what choosing it does.
struct StudioToggle {
    QString text;
    bool ticked = false;
    // Changes the setting when the entry is chosen, not when the menu is built.
    std::function<void()> flip;
    // Handed to markChanged once flip has run.
    bool query = false;
};

// Shows the entries as a ticked menu, runs the chosen one and marks the settings changed. The list
// is taken by value because it has to outlive the caller, which does not wait for the menu.
QCoro::Task<void> studioChooseToggle(QPointer<OrderFlowStudioPage> self, QPointer<QWidget> face, QPoint at,
                                     QList<StudioToggle> toggles)
{
    QList<ui::PopupMenuItem> items;
    // An entry's value is its position in the list, so captions can repeat or change without
    // affecting the choice.
    for (qsizetype i = 0; i < toggles.size(); ++i)
        items.append(ui::PopupMenuItem{.value = QString::number(i), .text = toggles[i].text, .checkable = true,
                                       .checked = toggles[i].ticked});
    const std::optional<QString> chosen
        = co_await ui::showPopupMenu(face ? face.data() : self.data(), at, items);
    if (!self || !self->controller() || !chosen)
        co_return;
    bool read = false;
    const qsizetype index = chosen->toLongLong(&read);
    // Anything that is not a valid position is dropped before it is used as an index.
    if (!read || index < 0 || index >= toggles.size())
        co_return;
    toggles[index].flip();
    // Tested once more because flip runs other code. For "Multi-chart" that only starts a waiting
    // step, which marks the settings itself when the panes are ready.
    if (self && self->controller())
        self->controller()->markChanged(toggles[index].query);
}

} // namespace

void OrderFlowStudioPage::_openView()
{
    if (!_viewButton)
        return;
    // A rebuild can delete the face while the menu is open, so it is passed as a guarded pointer.
    // The opening position is worked out now, while the face still exists.
    studioDetached(studioChooseView(QPointer<OrderFlowStudioPage>(this), QPointer<QWidget>(_viewButton),
                                    studioMenuAt(_viewButton)));
}

void OrderFlowStudioPage::_openPanels(bool phone)
{
    if (!c)
        return;
    auto* face = findChild<FlowMenuButton*>(QStringLiteral("flow-panels-menu"));
    if (!face)
        return;
    FlowSettings& s = c->settings;
    QPointer<OrderFlowController> held(c.get());
    QPointer<OrderFlowStudioPage> self(this);
    // Makes a callback that inverts one boolean setting, named by a pointer to member. It reads
    // the value at the moment of the choice, so a change made while the menu was open is not
    // overwritten by an old one.
    const auto flag = [held](bool FlowSettings::*field) {
        return [held, field] {
            if (held)
                held->settings.*field = !(held->settings.*field);
        };
    };
    QList<StudioToggle> toggles;
    // The phone layout has no side columns, so it gets neither their entries nor the multi-chart
    // ones.
    if (!phone) {
        toggles.append({QStringLiteral("Depth ladder"), s.ladder, flag(&FlowSettings::ladder)});
        toggles.append({QStringLiteral("Levels, big trades and tape"), s.tape, flag(&FlowSettings::tape)});
    }
    toggles.append({QStringLiteral("Cumulative delta"), s.cvd, flag(&FlowSettings::cvd)});
    toggles.append({QStringLiteral("Book imbalance"), s.imbalance, flag(&FlowSettings::imbalance)});
    if (!phone) {
        // Not a plain inversion: the step also creates or drops the extra controllers. It runs
        // detached, as a menu callback cannot wait.
        toggles.append({QStringLiteral("Multi-chart"), s.triptych, [self] {
                            if (self)
                                studioDetached(self->_multi());
                        }});
        // Linking is offered only while the multi-chart setting is on.
        if (s.triptych)
            toggles.append({QStringLiteral("Link time and cursor"), s.linked, flag(&FlowSettings::linked)});
    }
    studioDetached(studioChooseToggle(self, QPointer<QWidget>(face), studioMenuAt(face), std::move(toggles)));
}

void OrderFlowStudioPage::_openOverlays()
{
    if (!c)
        return;
    auto* face = findChild<FlowMenuButton*>(QStringLiteral("flow-overlays-menu"));
    if (!face)
        return;
    FlowSettings& s = c->settings;
    QPointer<OrderFlowController> held(c.get());
    const auto flag = [held](bool FlowSettings::*field) {
        return [held, field] {
            if (held)
                held->settings.*field = !(held->settings.*field);
        };
    };
    QList<StudioToggle> toggles;
    // The setups entry belongs to the hunt view and is left out when that is off.
    if (s.hunt)
        toggles.append({QStringLiteral("Setups after a hunt (test)"), s.setups, flag(&FlowSettings::setups)});
    toggles.append({QStringLiteral("Liquidity walls and book"), s.walls, flag(&FlowSettings::walls)});
    toggles.append({QStringLiteral("Trade bubbles"), s.bubbles, flag(&FlowSettings::bubbles)});
    // This filter is a string and not a flag, so it needs a callback of its own. The callback uses
    // the value seen on opening: "large" becomes "all", and anything else becomes "large".
    const bool large = s.bubbleFilter == QLatin1String("large");
    toggles.append({QStringLiteral("Large bubbles only"), large, [held, large] {
                        if (held)
                            held->settings.bubbleFilter = large ? QStringLiteral("all") : QStringLiteral("large");
                    }});
    toggles.append({QStringLiteral("Volume profile on the chart"), s.volumeProfile, flag(&FlowSettings::volumeProfile)});
    toggles.append({QStringLiteral("Profile POC and value area"), s.profileLines, flag(&FlowSettings::profileLines)});
    toggles.append({QStringLiteral("Session VWAP and bands"), s.vwap, flag(&FlowSettings::vwap)});
    toggles.append({QStringLiteral("Session and prior-day levels"), s.sessionLevels, flag(&FlowSettings::sessionLevels)});
    // The one entry here that passes the query flag; the others leave it at false.
    toggles.append({QStringLiteral("Strong zones"), s.strongLevels, flag(&FlowSettings::strongLevels), true});
    toggles.append({QStringLiteral("Stacked-imbalance zones"), s.zones, flag(&FlowSettings::zones)});
    toggles.append({QStringLiteral("Untested bar POCs"), s.nakedPoc, flag(&FlowSettings::nakedPoc)});
    studioDetached(studioChooseToggle(QPointer<OrderFlowStudioPage>(this), QPointer<QWidget>(face),
                                      studioMenuAt(face), std::move(toggles)));
}

// --- Sheets --------------------------------------------------------------------

std::optional<QString> OrderFlowStudioPage::_historyLine() const
{
    if (!c)
        return std::nullopt;
    // Built from the controller's present series and timezone, so the help sheet shows the history
    // as it stood when the sheet was opened.
    return flowHistoryLine(c->series, c->settings.timezone);
}

void OrderFlowStudioPage::_help()
{
    if (!c)
        return;
    openFlowHelpSheet(this, c->settings, _historyLine());
}

void OrderFlowStudioPage::_settings()
{
    if (c)
        openFlowSettingsSheet(this, c.get());
}

} // namespace velk::order_flow

#include "moc_order_flow_studio_page.cpp"
