// The sheets of the chart view's mobile toolbar: "Indicators", "Chart
// actions" and the tile sheet both are made of.

#include "workspace/ui/chart_panels/drawing_tools/native_mobile_chart_tile.h"
#include "workspace/ui/components/overlays/adaptive_panel.h"
#include "workspace/ui/native_chart_candidate/native_chart_layout.h"
#include "workspace/ui/native_chart_candidate/native_chart_view_icons.h"
#include "workspace/ui/native_chart_candidate/state/native_chart_candidate_state.h"

#include <QGridLayout>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace velk::ui {

namespace chart_mobile_menus_detail {

constexpr int chartSheetTileWidth = 142;
constexpr int chartSheetTileHeight = 84;
constexpr int chartSheetGap = 8;

// The function is passed on as it is, so an empty one stays empty and later gives a tile without a
// tap.
NativeChartSheetAction chartSheetAction(NativeChartViewIcon icon, const QString& label, std::function<void()> action)
{
    return { nativeChartViewIcon(icon), label, std::move(action) };
}

// The sheet's content: heading, then per section its heading and a grid of
// tiles. A tile closes the panel with the index of its action.
QWidget* chartSheetContent(
    VelkPanel& panel, const QString& title, const QList<NativeChartSheetSection>& sections, int maxHeight)
{
    auto* content = new QWidget(&panel);
    content->setObjectName(QStringLiteral("native-chart-sheet"));
    content->setMaximumHeight(maxHeight);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 8, 16, 16);
    column->setSpacing(12);
    // The close button and the tiles call back after this function has returned, so they hold the
    // panel weakly and do nothing once it is gone.
    QPointer<VelkPanel> owner(&panel);
    auto* heading = new NativeMobileChartSheetHeading(
        title, QStringLiteral("CHART WORKSPACE"), QStringLiteral("Close chart panel"),
        nativeChartViewIcon(NativeChartViewIcon::tune),
        [owner] {
            if (owner) {
                owner->reject();
            }
        },
        content);
    heading->setObjectName(QStringLiteral("native-chart-sheet-heading"));
    column->addWidget(heading);

    auto* scroll = new QScrollArea(content);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget(scroll);
    auto* listColumn = new QVBoxLayout(list);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(12);
    // Tiles of at most 142 as many as fit the panel's width.
    const int width = std::max(
        VelkPanel::panelSize(panel.parentWidget() ? panel.parentWidget()->window()->size() : QSize(640, 640)).width()
            - 32 - 24,
        chartSheetTileWidth);
    // A row of n tiles needs n * 142 + (n - 1) * 8, so adding one gap to the width lets a plain
    // division count them. With a width of 584, (584 + 8) / 150 gives 3; four tiles would need
    // 592. The width is at least 142, which still gives one tile.
    const int perRow = std::max(1, (width + chartSheetGap) / (chartSheetTileWidth + chartSheetGap));
    // Counts on through all sections without restarting, because the panel returns a single number
    // and showMobileChartActions finds the section again from the section sizes.
    int index = 0;
    for (qsizetype s = 0; s < sections.size(); ++s) {
        const NativeChartSheetSection& section = sections[s];
        if (section.heading) {
            auto* label = new QLabel(*section.heading, list);
            label->setTextFormat(Qt::PlainText);
            label->setObjectName(QStringLiteral("native-chart-sheet-section"));
            QFont bold = label->font();
            bold.setBold(true);
            label->setFont(bold);
            QPalette tone = label->palette();
            tone.setColor(QPalette::WindowText, tone.color(QPalette::PlaceholderText));
            label->setPalette(tone);
            listColumn->addWidget(label);
        }
        auto* grid = new QWidget(list);
        grid->setObjectName(QStringLiteral("native-chart-sheet-grid:") + QString::number(s));
        auto* tiles = new QGridLayout(grid);
        tiles->setContentsMargins(0, 0, 0, 0);
        tiles->setSpacing(chartSheetGap);
        const bool pair = section.actions.size() == 2;
        // A pair keeps two columns even where perRow is 1. Otherwise perRow applies, and since
        // neither is ever below 1, the division and remainder that place the tiles are defined.
        const int columns = pair ? 2 : perRow;
        for (qsizetype a = 0; a < section.actions.size(); ++a) {
            const NativeChartSheetAction& action = section.actions[a];
            // Actions without a function use up a number too. Skipping them here would shift every
            // later tile against the lookup, which counts whole sections, and a tap would run a
            // neighbour's action.
            const int chosen = index++;
            std::function<void()> tap;
            if (action.action) {
                tap = [owner, chosen] {
                    if (owner) {
                        // The tap only reports its number and runs nothing itself; the action is
                        // started by showMobileChartActions after the panel has closed, so an
                        // action that opens another panel does not do so from inside this one.
                        owner->closeWith(chosen);
                    }
                };
            }
            auto* tile = new NativeMobileChartTile(action.label, action.icon, std::move(tap), false, grid);
            tile->setObjectName(QStringLiteral("chart-sheet-tile:") + action.label);
            tile->setFixedHeight(chartSheetTileHeight);
            // Two actions share the row in halves; other tiles keep their
            // 142 wide bound.
            tile->setMaximumWidth(pair ? QWIDGETSIZE_MAX : chartSheetTileWidth);
            tiles->addWidget(tile, int(a) / columns, int(a) % columns);
        }
        if (!pair) {
            // The column after the last tile column is empty and takes the spare width, which
            // keeps the tiles packed to the left. A pair goes without it, since it would take
            // width from the two halves.
            tiles->setColumnStretch(columns, 1);
        }
        listColumn->addWidget(grid);
    }
    // Takes the spare height when the sections are short, so the grids stay at the top at their
    // own height.
    listColumn->addStretch(1);
    scroll->setWidget(list);
    // The list gets the height left under the heading, so when the content reaches its maximum
    // height the tiles scroll and the heading stays in view.
    column->addWidget(scroll, 1);
    return content;
}

} // namespace chart_mobile_menus_detail

using namespace chart_mobile_menus_detail;

// Title and sections are taken by value because the coroutine's frame must own them: callers pass
// temporaries, and the sections are read again after the wait to find the chosen action.
QCoro::Task<void> NativeChartLayout::showMobileChartActions(QString title, QList<NativeChartSheetSection> sections)
{
    if (!_state || !_state->mounted) {
        co_return;
    }
    // Remembered before the wait and compared after it, so a choice made for an earlier generation
    // of the chart is dropped instead of being applied to the new one.
    const int generation = _state->generation;
    const QPointer<NativeChartLayout> self(this);
    const QPointer<NativeChartCandidateState> state(_state);
    const QScreen* screen = this->screen();
    const int screenHeight = screen ? screen->availableGeometry().height() : window()->height();
    // Seven tenths of the usable screen height, rounded down: 805 gives 563. The lower bound of 1
    // keeps the maximum positive when the height is reported as 0.
    const int maxHeight = std::max(int(screenHeight * 0.7), 1);
    VelkPanelOptions options;
    options.isScrollControlled = true;
    options.useSafeArea = true;
    options.showDragHandle = true;
    VelkPanelBuilder builder = [title, sections, maxHeight](
                                   VelkPanel& panel) { return chartSheetContent(panel, title, sections, maxHeight); };
    QCoro::Task<std::optional<QVariant>> sheet = showVelkPanel(this, std::move(builder), options);
    const std::optional<QVariant> closed = co_await std::move(sheet);
    // The layout may be destroyed during the wait, so self is tested before anything else happens,
    // and the code below works only on the coroutine's own copies. A panel that closed without a
    // value ends here too.
    if (!closed || !self || !state || !state->mounted || state->generation != generation) {
        co_return;
    }
    // Turns the running number back into a section and a position by taking off the size of each
    // section passed. With sections of 3, 3 and 6 actions, 4 is not below 3 and becomes 1, the
    // second action of the second section. An empty section takes off nothing, and a number past
    // the end runs nothing.
    int index = closed->toInt();
    for (const NativeChartSheetSection& section : sections) {
        if (index < section.actions.size()) {
            if (section.actions[index].action) {
                section.actions[index].action();
            }
            co_return;
        }
        index -= int(section.actions.size());
    }
}

QCoro::Task<void> NativeChartLayout::showMobileIndicators()
{
    NativeChartSheetSection section;
    // This single section has no heading and exactly two actions, so its tiles share the row in
    // halves.
    section.actions.append(
        chartSheetAction(NativeChartViewIcon::insights, QStringLiteral("Built-in indicators"), _actions.addStudy));
    // One branch is a temporary, so the conditional yields a copy, and the reference keeps that
    // copy alive to the end of the coroutine. Without a state it is empty.
    const std::function<void()>& company
        = _state ? _state->configuration().options().onCompanyIndicators : std::function<void()>();
    section.actions.append(
        chartSheetAction(NativeChartViewIcon::autoGraph, QStringLiteral("Quenzar Indicators"), company));
    QList<NativeChartSheetSection> sections = { section };
    QCoro::Task<void> sheet = showMobileChartActions(QStringLiteral("Indicators"), std::move(sections));
    co_await std::move(sheet);
}

// Collects the menu as plain values, read once from the state and the current actions. The order
// here is the order of the tiles and so of their numbers. Without a state the list is empty.
QList<NativeChartSheetSection> NativeChartLayout::chartMenuSections()
{
    QList<NativeChartSheetSection> sections;
    if (!_state) {
        return sections;
    }
    using Icon = NativeChartViewIcon;
    const NativeChartCandidateOptions& options = _state->configuration().options();
    // The price scale tile below calls the state directly after the sheet has closed, so it needs
    // a weak pointer rather than _state.
    const QPointer<NativeChartCandidateState> state(_state);

    NativeChartSheetSection chart;
    chart.heading = QStringLiteral("Chart");
    chart.actions = { chartSheetAction(Icon::tune, QStringLiteral("Chart settings"), _actions.editChartSettings),
        chartSheetAction(Icon::bellOutline, QStringLiteral("Chart alerts"), options.onShowChartAlerts),
        chartSheetAction(Icon::layers, QStringLiteral("Chart objects"), _actions.showObjects) };

    // Taken now: the sheet shows what was possible when it opened.
    const bool vertices = editingVertices();
    const workspace::NativeDrawingHistory* history = _state->drawingHistory.get();
    // While vertices are edited, undo and redo follow the anchors of the unfinished drawing, even
    // if the drawing history has steps; otherwise the history decides, and a missing one means
    // neither is possible.
    const bool canUndo = vertices ? !_state->draftAnchors.isEmpty() : history && history->canUndo();
    const bool canRedo = vertices ? !_state->redoAnchors.isEmpty() : history && history->canRedo();
    const auto travel = _actions.travelActiveDrawingHistory;
    NativeChartSheetSection drawings;
    drawings.heading = QStringLiteral("Drawings");
    // The function is tested before it is wrapped: a lambda around an empty function would count
    // as present, enable the tile and throw when tapped. The argument is the redo flag, false here
    // and true for the next tile. Removal is offered only while there are drawings.
    drawings.actions = { chartSheetAction(Icon::undo, QStringLiteral("Undo drawing"),
                             canUndo && travel ? std::function<void()>([travel] { travel(false); }) : nullptr),
        chartSheetAction(Icon::redo, QStringLiteral("Redo drawing"),
            canRedo && travel ? std::function<void()>([travel] { travel(true); }) : nullptr),
        chartSheetAction(Icon::deleteOutline, QStringLiteral("Remove user drawings"),
            _state->drawings.isEmpty() ? nullptr : _actions.removeUserDrawings) };

    // Without a view this is false, so the tile offers the logarithmic scale. The label and the
    // mode sent come from this same flag and cannot disagree: in log mode the tile reads "Regular
    // price scale" and sends "regular".
    const bool log = _state->view && _state->view->scaleMode() == u"log";
    const auto scale = _actions.changePriceScale;
    const QString nextMode = log ? QStringLiteral("regular") : QStringLiteral("log");
    NativeChartSheetSection view;
    view.heading = QStringLiteral("View and time");
    view.actions = { chartSheetAction(Icon::fitScreen, QStringLiteral("Fit chart"), _actions.fitChart),
        chartSheetAction(Icon::unfold, QStringLiteral("Auto price scale"),
            [state] {
                // The view is looked up at the tap, not when the menu is built, because it can be
                // missing or replaced by then.
                if (state && state->view) {
                    state->view->resetPrice();
                }
            }),
        chartSheetAction(Icon::stackedLineChart,
            log ? QStringLiteral("Regular price scale") : QStringLiteral("Logarithmic price scale"),
            scale ? std::function<void()>([scale, nextMode] { scale(nextMode); }) : nullptr),
        chartSheetAction(Icon::calendar, QStringLiteral("Go to date and time"),
            _state->configuration().bars().isEmpty() ? nullptr : _actions.goToChartTime),
        chartSheetAction(Icon::globe, QStringLiteral("Chart timezone"), _actions.chooseChartTimezone),
        chartSheetAction(
            Icon::clock, QStringLiteral("Change 12/24-hour time format"), _actions.toggleChartTimeFormat) };
    sections = { chart, drawings, view };

    // The host's sections come last, so they do not shift the numbers of the built-in tiles. An
    // empty title leaves the heading out altogether instead of showing a blank line.
    for (const NativeChartActionSection& host : options.mobileChartSections) {
        NativeChartSheetSection section;
        if (!host.title.isEmpty()) {
            section.heading = host.title;
        }
        for (const NativeChartMenuAction& action : host.actions) {
            section.actions.append(chartSheetAction(Icon::moreDots, action.label, action.action));
        }
        sections.append(section);
    }
    return sections;
}

QCoro::Task<void> NativeChartLayout::showMobileChartMenu()
{
    // The sections are gathered before the sheet opens; a missing or unmounted state is handled by
    // the called coroutine, which then ends without a sheet.
    QCoro::Task<void> sheet = showMobileChartActions(QStringLiteral("Chart actions"), chartMenuSections());
    co_await std::move(sheet);
}

} // namespace velk::ui
