/*
 * Drives a mounted chart view through Qt events and state changes and checks the widgets its
 * layout builds around the chart: rows, menus, legend chips, study panes and the mobile sheets. A
 * test creates a rig, derives options from it, mounts the view, then changes the state, clicks a
 * button or swaps a handler and reads the result from widgets found by object name. Helpers supply
 * company pane data, find the open sheet and list its tiles. The rig is declared before the chart
 * so that it is destroyed after it. Results that arrive through the event loop are polled with the
 * QTRY macros, while plain comparisons require the effect to be there already.
 */
#include "tests/support/image_checks.h"
#include "tests/support/screenshots.h"
#include "tests/support/test_main.h"
#include "tests/workspace/ui/native_chart_candidate/state/chart_state_rig.h"
#include "workspace/core/native_chart/drawings/drawing_tools.h"
#include "workspace/ui/chart_panels/drawing_tools/native_mobile_chart_tile.h"
#include "workspace/ui/components/overlays/adaptive_panel.h"
#include "workspace/ui/native_chart_candidate/native_chart_candidate_view.h"
#include "workspace/ui/native_chart_candidate/native_chart_layout.h"
#include "workspace/ui/native_chart_candidate/scene/native_study_pane.h"
#include "workspace/ui/native_company_overlays/native_company_chart_data.h"
#include "workspace/ui/native_plot_painter/native_plot_painter.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QtTest>
#include <cmath>

using namespace velk::workspace;
using namespace velk::ui;
using velk::Json;
using velk::testing::chartRigBars;
using velk::testing::chartRigDrawing;
using velk::testing::ChartStateRig;
using velk::testing::ChartTestPresenter;
using namespace Qt::Literals::StringLiterals;

// Two maker panes' worth of payload over the rig's bars.
std::shared_ptr<const NativeCompanyChartData> layoutCompanyData(const BarList& bars)
{
    // Each row takes its time from a bar, so the pane's values line up with the chart's own
    // candles. The sine keeps them finite and between -40 and 40: at i = 11 the angle is 11 / 7,
    // about 1.57, and the value is close to 40.
    Json rows = Json::array();
    for (qsizetype i = 0; i < bars.size(); ++i) {
        rows.push_back(
            Json { { "time", bars[i].time() }, { "values", Json::array({ std::sin(double(i) / 7.0) * 40 }) } });
    }
    // The plots array holds one entry, matching the single number in each row's values array. The
    // id "osc" is the key later passed to companyPane().
    Json pane = Json { { "id", "osc" }, { "name", "Maker oscillator" },
        { "plots", Json::array({ Json { { "id", "wave" }, { "color", "#00a0ff" }, { "style", "histogram" } } }) },
        { "rows", rows } };
    const Json payload = Json { { "companyPanes", Json::array({ pane }) } };
    return std::make_shared<const NativeCompanyChartData>(NativeCompanyChartData::read(payload, bars));
}

// The visible panel of a sheet, if any.
VelkPanel* layoutOpenPanel()
{
    // A sheet is a top-level window and not a child of the chart, so searching below the chart
    // would miss it. The first visible panel wins, and null means none is open, which lets callers
    // poll for both opening and closing.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* panel = qobject_cast<VelkPanel*>(widget); panel && panel->isVisible()) {
            return panel;
        }
    }
    return nullptr;
}

// The search is recursive, so tiles are found however deeply the sheet nests its rows. The list
// keeps duplicates.
QStringList layoutTileLabels(QWidget* panel)
{
    QStringList labels;
    for (NativeMobileChartTile* tile : panel->findChildren<NativeMobileChartTile*>()) {
        labels.append(tile->label());
    }
    return labels;
}

// QtTest runs the private slots as tests, and a slot ending in _data supplies the rows for the
// test of the same name. Each test builds its own rig and view, so only the store fixture is
// shared between them.
class TestNativeChartLayout : public QObject {
    Q_OBJECT

    velk::testing::StoreFixture _f;

    // A mounted view on real studies (the worker calculation), without
    // sessions unless asked.
    std::unique_ptr<NativeChartCandidateView> view(ChartStateRig& rig, NativeChartCandidateOptions named,
        QSize size = { 900, 640 }, BarList bars = chartRigBars(300))
    {
        // The rig's services come with a calculator slot; emptying it in this copy keeps an
        // injected calculator from replacing the real one. Study results then arrive later, so
        // tests that need them must wait.
        velk::ui::NativeChartCandidateServices services = rig.services();
        services.studyCalculator = {};
        auto chart = std::make_unique<NativeChartCandidateView>(
            ChartStateRig::chart(std::move(named), u"M5"_s, u"XAU_USD"_s, u"acc-1"_s, std::move(bars)),
            std::move(services));
        // The size is set before show(), so the first visible layout already has the requested
        // width. Tests that sit on a width limit depend on this.
        chart->resize(size);
        chart->show();
        return chart;
    }

    // Takes the options by value, so the caller's copy stays without studies. The ids matter: they
    // end the object names that tests look up, such as study-pane:study-0 and
    // study-chip-remove:study-1.
    static NativeChartCandidateOptions withStudies(NativeChartCandidateOptions named)
    {
        named.initialStudyConfigurations = { NativeStudyConfiguration(u"study-0"_s, u"Momentum"_s),
            NativeStudyConfiguration(u"study-1"_s, u"Relative Strength Index"_s) };
        return named;
    }

    // Matches both the object name and the type, and yields null when either differs. Looking up a
    // button as its concrete class therefore also checks that class, while the QWidget default
    // serves for plain existence checks.
    template <typename T = QWidget> static T* find(QWidget* root, const QString& key)
    {
        return root->findChild<T*>(key);
    }

private Q_SLOTS:
    // A failure here makes QtTest skip the test functions, so none of them runs against a store
    // that did not start.
    void initTestCase() { QVERIFY(_f.start()); }

    // Runs before every test function and again before every data row, so rows of one test do not
    // inherit stored state from each other.
    void init()
    {
        _f.reset();
        _f.signIn();
    }

    void desktopRowsAndTheirHeights()
    {
        ChartStateRig rig(_f);
        auto chart = view(rig, rig.options(false, false));
        NativeChartLayout* layout = chart->chartLayout();
        // Polls until the first layout pass has given the row its height. The plain checks that
        // follow rely on that pass having happened.
        QTRY_COMPARE(layout->toolbarRow()->height(), 44);
        QCOMPARE(layout->timeRow()->height(), 44);
        QVERIFY(layout->drawingToolsRow()->isHidden());
        QVERIFY(layout->legend()->isHidden());
        QVERIFY(layout->mobileChartToolbar()->isHidden());
        auto* title = find<QLabel>(layout, u"native-chart-title"_s);
        QCOMPARE(title->text(), u"XAU / USD \u00b7 M5"_s);
        QVERIFY(title->font().bold());
        // A QLabel left on automatic format would render text that looks like markup. Plain text
        // shows the instrument name literally.
        QCOMPARE(title->textFormat(), Qt::PlainText);
        QCOMPARE(layout->palette().color(QPalette::Window), QColor(Qt::white));

        // Hidden drawing tools bring their row back, 40 high, as an unchecked toggle.
        chart->state()->updateDrawingPalette(chart->state()->palette.copyWith({ .showDrawings = false }));
        QTRY_COMPARE(layout->drawingToolsRow()->height(), 40);
        auto* show = find<QToolButton>(layout, u"show-drawing-tools"_s);
        QVERIFY(show->isCheckable() && !show->isChecked());
        QCOMPARE(show->toolTip(), u"Show drawing tools"_s);
        // The toolbar toggle reflects the same palette flag as the row's button, so the two must
        // agree after either changes.
        QVERIFY(!find<QToolButton>(layout, u"chart-drawings"_s)->isChecked());
        // The click changes the palette at once, while the row may disappear a little later, hence
        // a plain check followed by a polled one.
        show->click();
        QVERIFY(chart->state()->palette.showDrawings());
        QTRY_VERIFY(layout->drawingToolsRow()->isHidden());
        QVERIFY(find<QToolButton>(layout, u"chart-drawings"_s)->isChecked());

        // Time row: text buttons at least 40 high; the zone and format read back.
        auto* zone = find<QToolButton>(layout, u"chart-timezone-button"_s);
        auto* format = find<QToolButton>(layout, u"chart-time-format-button"_s);
        QVERIFY(zone->height() >= 40 && format->height() >= 40);
        QVERIFY(zone->text().startsWith(u"UTC"_s));
        QCOMPARE(zone->toolTip(), u"Chart timezone"_s);
        // The label is built from the stored setting plus a suffix, so a setting of 24 reads 24h.
        // Comparing with the state keeps the test independent of the default.
        QCOMPARE(format->text(), chart->state()->appearance.text(NativeChartSetting::timeHours) + u"h"_s);
        QVERIFY(find<NativeDrawingIconButton>(layout, u"chart-go-to-time"_s));
    }

    void emptyChartDisablesTimeJump()
    {
        ChartStateRig rig(_f);
        auto chart = view(rig, rig.options(false, false), { 900, 640 }, BarList());
        // Handlers are replaced by copying the current set, changing one member and setting the
        // whole set back. Starting from an empty set would unwire the others.
        NativeChartViewActions actions = chart->chartLayout()->actions();
        // An empty handler is wired on purpose: with it in place, a disabled button can only be
        // explained by the missing bars and not by a missing action.
        actions.goToChartTime = [] {};
        chart->chartLayout()->setActions(actions);
        QVERIFY(!find<QToolButton>(chart.get(), u"chart-go-to-time"_s)->isEnabled());
    }

    void indicatorsFollowTheWindowWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("text");
        // The two rows sit on either side of the limit: 599 still shows the icon, and 600 is the
        // first width with the text button.
        QTest::newRow("599") << 599 << false;
        QTest::newRow("600") << 600 << true;
    }

    void indicatorsFollowTheWindowWidth()
    {
        QFETCH(int, width);
        QFETCH(bool, text);
        ChartStateRig rig(_f);
        auto chart = view(rig, rig.options(false, false), { width, 500 });
        auto* asText = find<QToolButton>(chart.get(), u"chart-indicators"_s);
        auto* asIcon = find<NativeDrawingIconButton>(chart.get(), u"chart-indicators-icon"_s);
        // isVisibleTo() asks whether the button would show if the chart did, so the answer does
        // not depend on the window itself being exposed.
        QTRY_COMPARE(asText->isVisibleTo(chart.get()), text);
        QCOMPARE(asIcon->isVisibleTo(chart.get()), !text);
        QCOMPARE(asIcon->accessibleName(), u"Indicators"_s);
        // Either one opens the picker through the presenter.
        (text ? static_cast<QToolButton*>(asText) : asIcon)->click();
        // The presenter keeps the picker open as a pending request. The study is added only after
        // the request is answered, so the test waits for the request, answers it, then waits for
        // the configuration.
        QTRY_VERIFY(rig.presenter->pick);
        ChartTestPresenter::answer(rig.presenter->pick, std::optional(u"Momentum"_s));
        QTRY_COMPARE(chart->state()->studyConfigurations().size(), 1);
    }

    void favoritesListThePaletteInOrder()
    {
        ChartStateRig rig(_f);
        auto chart = view(rig, rig.options(false, false));
        NativeChartCandidateState* state = chart->state();
        auto* favorites = find<QToolButton>(chart.get(), u"chart-favorites"_s);
        // An empty list must disable the button, since its menu would have nothing to offer.
        state->updateDrawingPalette(state->palette.copyWith({ .favorites = QList<QString> {} }));
        QTRY_VERIFY(!favorites->isEnabled());

        const QList<QString> chosen = { u"fib_retracement"_s, u"trend_line"_s };
        state->updateDrawingPalette(state->palette.copyWith({ .favorites = chosen }));
        QTRY_VERIFY(favorites->isEnabled());
        favorites->click();
        QMenu* menu = chart->chartLayout()->favoritesMenu();
        QTRY_VERIFY(menu->isVisible());
        QStringList labels;
        for (QAction* action : menu->actions()) {
            labels.append(action->text());
            QVERIFY(!action->icon().isNull());
        }
        // Comparing whole lists checks order and count together, so an extra, missing or swapped
        // entry fails.
        QCOMPARE(labels,
            (QStringList {
                nativeDrawingTool(chosen[0]).label.toString(), nativeDrawingTool(chosen[1]).label.toString() }));
        // Index 1 is the second favourite, trend_line. Triggering the action directly tests its
        // effect on the tool without a mouse click in the popup.
        menu->actions().at(1)->trigger();
        QCOMPARE(state->tool, u"trend_line"_s);
        favorites->click();
        QTRY_VERIFY(!menu->isVisible());
    }

    void undoFollowsHistoryAndVertices()
    {
        ChartStateRig rig(_f);
        auto chart = view(rig, rig.options(false, false));
        NativeChartCandidateState* state = chart->state();
        QList<bool> travels;
        NativeChartViewActions actions = chart->chartLayout()->actions();
        // Records the direction instead of travelling, so a click leaves the history as it was:
        // false stands for undo and true for redo.
        actions.travelActiveDrawingHistory = [&travels](bool redo) { travels.append(redo); };
        chart->chartLayout()->setActions(actions);
        auto* undo = find<NativeDrawingIconButton>(chart.get(), u"chart-undo-drawing"_s);
        auto* redo = find<NativeDrawingIconButton>(chart.get(), u"chart-redo-drawing"_s);
        QVERIFY(!undo->isEnabled() && !redo->isEnabled());

        state->commitDrawings({ chartRigDrawing(u"d1"_s) });
        QTRY_VERIFY(undo->isEnabled());
        QVERIFY(!redo->isEnabled());
        undo->click();
        QCOMPARE(travels, (QList<bool> { false }));

        // Placing path vertices: the anchors decide, not the history.
        state->tool = u"path"_s;
        // One undone vertex and no draft: redo must be on and undo off, although the committed
        // drawing alone had enabled undo a moment ago.
        state->redoAnchors = { NativeAnchor(1'767'225'600, 100) };
        // The anchors are assigned straight to the state's fields, so the test asks for the
        // rebuild itself before reading the buttons.
        chart->chartLayout()->rebuild();
        QVERIFY(!undo->isEnabled());
        QVERIFY(redo->isEnabled());
        state->draftAnchors = { NativeAnchor(1'767'225'600, 100) };
        chart->chartLayout()->rebuild();
        QVERIFY(undo->isEnabled());
        redo->click();
        QCOMPARE(travels, (QList<bool> { false, true }));

        // "Finish drawing" shows for an open tool from one anchor, enabled from two.
        auto* finish = find<QToolButton>(chart.get(), u"chart-finish-drawing"_s);
        QVERIFY(finish->isVisibleTo(chart.get()));
        QVERIFY(!finish->isEnabled());
        // Wiring a handler while there is still one anchor shows that the anchor count keeps the
        // button disabled. The same copy of the actions is reused, so the recording handler stays
        // in place.
        actions.finishDrawing = [] {};
        chart->chartLayout()->setActions(actions);
        QVERIFY(!finish->isEnabled());
        // The second anchor is the one that reaches the minimum; nothing else changes between the
        // disabled and the enabled check.
        state->draftAnchors.append(NativeAnchor(1'767'226'200, 101));
        chart->chartLayout()->rebuild();
        QVERIFY(finish->isEnabled());
    }

    void iconButtonsCarryTheirLabels()
    {
        ChartStateRig rig(_f);
        auto chart = view(rig, withStudies(rig.options(false, false)));
        // Set so that buttons shown on hover are in their visible state too. The wait below then
        // makes sure the study panes exist before their buttons are collected.
        chart->state()->setHovered(true);
        QTRY_VERIFY(chart->chartLayout()->studyPane(u"study-0"_s));
        const QList<NativeDrawingIconButton*> buttons = chart->chartLayout()->findChildren<NativeDrawingIconButton*>();
        // Guards the loop below, which would pass without checking anything if the search found no
        // buttons.
        QVERIFY(buttons.size() >= 10);
        // A set is enough because both study panes can contribute the same label; the test asks
        // whether a label exists, not how often.
        QSet<QString> labels;
        for (NativeDrawingIconButton* button : buttons) {
            QVERIFY(!button->label().isEmpty());
            QCOMPARE(button->accessibleName(), button->label());
            labels.insert(button->label());
        }
        for (const QString& label : { u"Chart settings"_s, u"Zoom in"_s, u"Zoom out"_s, u"Auto price scale"_s,
                 u"Undo drawing"_s, u"Redo drawing"_s, u"Chart objects"_s, u"Fit chart"_s, u"Indicator settings"_s,
                 u"Maximize indicator pane"_s, u"Hide indicator"_s, u"Remove indicator"_s, u"Go to date and time"_s }) {
            QVERIFY2(labels.contains(label), qPrintable(label));
        }
        QVERIFY(find<NativeDrawingIconButton>(chart.get(), u"chart-objects"_s)->isEnabled());
        QVERIFY(find<NativeDrawingIconButton>(chart.get(), u"chart-fit"_s)->isEnabled());
    }

    void navigationButtonsFollowHover_data()
    {
        // Each row gives the setting and the expected visibility with the pointer away from the
        // chart and over it. Only "hover" gives two different answers.
        QTest::addColumn<QString>("visibility");
        QTest::addColumn<bool>("away");
        QTest::addColumn<bool>("over");
        QTest::newRow("always") << u"always"_s << true << true;
        QTest::newRow("hover") << u"hover"_s << false << true;
        QTest::newRow("never") << u"never"_s << false << false;
    }

    void navigationButtonsFollowHover()
    {
        QFETCH(QString, visibility);
        QFETCH(bool, away);
        QFETCH(bool, over);
        ChartStateRig rig(_f);
        NativeChartCandidateOptions named = rig.options(false, false);
        // Both settings get the same value, so one row covers the zoom buttons and the study pane
        // buttons together.
        named.initialAppearance
            = NativeChartAppearance(Json { { "navigationButtonsVisibility", visibility.toStdString() },
                { "paneButtonsVisibility", visibility.toStdString() } });
        auto chart = view(rig, withStudies(named));
        QTRY_VERIFY(chart->chartLayout()->studyPane(u"study-0"_s));
        auto* zoomIn = find<NativeDrawingIconButton>(chart.get(), u"chart-zoom-in"_s);
        QWidget* paneButtons = find(chart.get(), u"study-pane-buttons:study-0"_s);
        chart->state()->setHovered(false);
        // There is no polling here: setHovered() has to update the buttons before it returns.
        QCOMPARE(zoomIn->isVisibleTo(chart.get()), away);
        QCOMPARE(paneButtons->isVisibleTo(chart.get()), away);
        chart->state()->setHovered(true);
        QCOMPARE(zoomIn->isVisibleTo(chart.get()), over);
        QCOMPARE(paneButtons->isVisibleTo(chart.get()), over);
        if (over) {
            // Skipped for "never", where the button stays hidden. One zoom step divides the
            // visible bars by 1.25, so 100 bars would become 80.
            const double before = chart->state()->view->visibleBars();
            zoomIn->click();
            QCOMPARE(chart->state()->view->visibleBars(), before / 1.25);
        }
    }

    void hoverKeepsEveryWidget()
    {
        ChartStateRig rig(_f);
        NativeChartCandidateOptions named = withStudies(rig.options(false, false));
        named.companyData = layoutCompanyData(chartRigBars(300));
        auto chart = view(rig, named);
        NativeChartLayout* layout = chart->chartLayout();
        QTRY_VERIFY(layout->studyPane(u"study-1"_s));
        // Holds the widget pointers themselves, so the later comparison fails if a rebuild
        // replaces, adds, drops or reorders a widget, even when the new one looks the same.
        const QList<QWidget*> before = layout->findChildren<QWidget*>();
        auto* layer = find<NativePaneLayer>(layout, u"study-pane:study-0"_s);
        const int rebuilds = layout->rebuildCount();
        // Real enter and leave events are sent to the view, so the path from event to state to
        // layout is covered and not just the state setter.
        QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
        QApplication::sendEvent(chart.get(), &enter);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(chart.get(), &leave);
        // Requires at least one rebuild per event. Without this the pointer comparison could pass
        // simply because nothing had been rebuilt.
        QVERIFY(layout->rebuildCount() >= rebuilds + 2);
        QCOMPARE(layout->findChildren<QWidget*>(), before);
        QCOMPARE(find<NativePaneLayer>(layout, u"study-pane:study-0"_s), layer);
        QVERIFY(layout->companyPane(u"osc"_s));

        // A pan repaints the panes through the camera, without a rebuild.
        const int requests = layer->repaintRequests();
        const int panRebuilds = layout->rebuildCount();
        chart->state()->view->update(300, 80, 5, false);
        // Exactly one request per camera change: none would leave the pane behind the main chart,
        // and more would repaint needlessly. The unchanged rebuild count shows that the pan
        // bypasses the layout.
        QCOMPARE(layer->repaintRequests(), requests + 1);
        QCOMPARE(layout->rebuildCount(), panRebuilds);
    }

    void maximizedPaneAndHiddenStudy()
    {
        ChartStateRig rig(_f);
        NativeChartCandidateOptions named = withStudies(rig.options(false, false));
        named.companyData = layoutCompanyData(chartRigBars(300));
        named.initialAppearance = NativeChartAppearance(Json { { "paneButtonsVisibility", "always" } });
        auto chart = view(rig, named);
        NativeChartLayout* layout = chart->chartLayout();
        QTRY_VERIFY(layout->studyPane(u"study-0"_s) && layout->studyPane(u"study-1"_s));
        QVERIFY(layout->companyPane(u"osc"_s));
        // Flex 12 : 3 : 3 : 4 under the rows.
        QTRY_VERIFY(layout->mainPane()->height() > 3 * layout->studyPane(u"study-0"_s)->height());

        auto* maximize = find<NativeDrawingIconButton>(layout, u"study-pane-maximize:study-0"_s);
        maximize->click();
        QVERIFY(layout->mainPane()->isHidden());
        // The other study and company panes are dropped from the layout and so come back as null,
        // while the main pane object stays and is only hidden.
        QVERIFY(!layout->studyPane(u"study-1"_s));
        QVERIFY(!layout->companyPane(u"osc"_s));
        // The button is the same object as before the click; its label switches to say what the
        // next click will do.
        QCOMPARE(maximize->label(), u"Restore panes"_s);

        // Hiding the maximized pane must also end the maximized state, or the chart would be left
        // with no pane at all. The study keeps its chip and its configuration, and only its
        // visible flag goes off.
        find<NativeDrawingIconButton>(layout, u"study-pane-hide:study-0"_s)->click();
        QTRY_VERIFY(!layout->mainPane()->isHidden());
        QVERIFY(!layout->studyPane(u"study-0"_s));
        QVERIFY(layout->studyPane(u"study-1"_s));
        QVERIFY(layout->companyPane(u"osc"_s));
        QVERIFY(find(layout, u"study-chip:study-0"_s));
        QVERIFY(!chart->state()->studyConfigurations().first().visible());
    }

    void legendChipsEditAndRemove()
    {
        ChartStateRig rig(_f);
        // The default options are used here, unlike in the other tests, because the persistence
        // check further down needs documents to be written.
        auto chart = view(rig, withStudies(rig.options()));
        NativeChartLayout* layout = chart->chartLayout();
        QTRY_VERIFY(!layout->legend()->isHidden());
        auto* open = find<QToolButton>(layout, u"study-chip-open:study-1"_s);
        // Only the start is compared, so the chip may carry more text after the name.
        QTRY_VERIFY(open->text().startsWith(u"Relative Strength Index"_s));
        QCOMPARE(open->toolTip(), u"Edit Relative Strength Index"_s);
        QCOMPARE(open->font().pixelSize(), 11);
        open->click();
        QTRY_VERIFY(rig.presenter->studyShown);
        QCOMPARE(rig.presenter->studyShown->id(), u"study-1"_s);
        // An empty optional is the answer of a cancelled editor. Both studies must still be there
        // afterwards, which the count of one after the first removal confirms.
        ChartTestPresenter::answer(rig.presenter->study, std::optional<NativeStudyConfiguration>());

        // Taken before the removal so that the growth can be put down to it. The state changes at
        // once, while the chip may go on a later pass.
        const qsizetype persisted = rig.documents.size();
        find<QToolButton>(layout, u"study-chip-remove:study-0"_s)->click();
        QCOMPARE(chart->state()->studyConfigurations().size(), 1);
        QTRY_VERIFY(!find(layout, u"study-chip:study-0"_s));
        QVERIFY(rig.documents.size() > persisted);
        // Removing the last study empties the legend, which must then hide and not leave a blank
        // strip.
        find<QToolButton>(layout, u"study-chip-remove:study-1"_s)->click();
        QTRY_VERIFY(layout->legend()->isHidden());
    }

    void mobileShowsLegendAndToolbarOnly()
    {
        ChartStateRig rig(_f);
        // The label lives on the stack and is declared before the chart, so it outlives it. The
        // toolbar may host it but must not delete it.
        QLabel controls(u"Market"_s);
        NativeChartCandidateOptions named = withStudies(rig.options(false, false));
        named.mobileMarketControls = &controls;
        auto chart = view(rig, named, { 420, 760 });
        NativeChartLayout* layout = chart->chartLayout();
        QTRY_VERIFY(!layout->legend()->isHidden());
        QVERIFY(layout->toolbarRow()->isHidden());
        QVERIFY(layout->drawingToolsRow()->isHidden());
        QVERIFY(layout->timeRow()->isHidden());
        QWidget* toolbar = layout->mobileChartToolbar();
        QCOMPARE(toolbar->objectName(), u"native-mobile-chart-toolbar"_s);
        QVERIFY(toolbar->isVisible());
        QVERIFY(toolbar->isAncestorOf(&controls));
        QVERIFY(find(toolbar, u"mobile-tool-row"_s)->isHidden());

        // Choosing a tool through the state, with no tap, must be enough to bring up the tool row
        // and mark the drawing tools button as selected.
        chart->state()->selectDrawingTool(u"polyline"_s);
        QTRY_VERIFY(!find(toolbar, u"mobile-tool-row"_s)->isHidden());
        QCOMPARE(find<QLabel>(toolbar, u"mobile-tool-label"_s)->accessibleName(),
            nativeDrawingTool(u"polyline").label.toString());
        QVERIFY(find<NativeDrawingIconButton>(toolbar, u"mobile-drawing-tools"_s)->isSelected());
    }

    void chartActionsOfferTheOtherScale_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("offered");
        // Only "log" offers the way back to regular. Percentage and indexed modes are treated like
        // regular and offer logarithmic.
        QTest::newRow("regular") << u"regular"_s << u"Logarithmic price scale"_s;
        QTest::newRow("log") << u"log"_s << u"Regular price scale"_s;
        QTest::newRow("percentage") << u"percentage"_s << u"Logarithmic price scale"_s;
        QTest::newRow("indexed") << u"indexed100"_s << u"Logarithmic price scale"_s;
    }

    void chartActionsOfferTheOtherScale()
    {
        QFETCH(QString, mode);
        QFETCH(QString, offered);
        ChartStateRig rig(_f);
        QLabel controls(u"Market"_s);
        NativeChartCandidateOptions named = rig.options(false, false);
        named.mobileMarketControls = &controls;
        auto chart = view(rig, named, { 420, 760 });
        chart->state()->view->setScaleMode(mode);
        QString changedTo;
        NativeChartViewActions actions = chart->chartLayout()->actions();
        actions.changePriceScale = [&changedTo](const QString& next) { changedTo = next; };
        chart->chartLayout()->setActions(actions);
        find<NativeDrawingIconButton>(chart.get(), u"mobile-chart-actions"_s)->click();
        VelkPanel* panel = nullptr;
        // The assignment sits inside the polled condition, so the lookup is repeated on every try
        // and panel holds the open sheet once it succeeds.
        QTRY_VERIFY((panel = layoutOpenPanel()) != nullptr);
        const QStringList labels = layoutTileLabels(panel);
        QVERIFY(labels.contains(offered));
        QVERIFY(!labels.contains(
            offered == u"Regular price scale"_s ? u"Logarithmic price scale"_s : u"Regular price scale"_s));
        QVERIFY(find<QWidget>(panel, u"native-chart-sheet-heading"_s));
        // Unwired and impossible actions show disabled.
        QVERIFY(!find<NativeMobileChartTile>(panel, u"chart-sheet-tile:Chart alerts"_s)->isEnabled());
        QVERIFY(!find<NativeMobileChartTile>(panel, u"chart-sheet-tile:Remove user drawings"_s)->isEnabled());
        // A tile's object name is a fixed prefix plus its label, so the offered text leads
        // straight to the tile. From "percentage" the click must report "log", and from "log" it
        // must report "regular".
        find<NativeMobileChartTile>(panel, u"chart-sheet-tile:"_s + offered)->click();
        QTRY_COMPARE(changedTo, mode == u"log"_s ? u"regular"_s : u"log"_s);
    }

    void sheetTilesAndColumns()
    {
        ChartStateRig rig(_f);
        QLabel controls(u"Market"_s);
        NativeChartCandidateOptions named = rig.options(false, false);
        named.mobileMarketControls = &controls;
        // Gives the sheet its second action. The column rule below depends on the number of
        // actions being exactly two.
        named.onCompanyIndicators = [] {};
        auto chart = view(rig, named, { 420, 760 });
        find<NativeDrawingIconButton>(chart.get(), u"mobile-indicators"_s)->click();
        VelkPanel* panel = nullptr;
        QTRY_VERIFY((panel = layoutOpenPanel()) != nullptr);
        auto* builtIn = find<NativeMobileChartTile>(panel, u"chart-sheet-tile:Built-in indicators"_s);
        auto* company = find<NativeMobileChartTile>(panel, u"chart-sheet-tile:Quenzar Indicators"_s);
        QTRY_VERIFY(builtIn->width() > 0);
        // Exactly two actions: two columns sharing the row.
        QCOMPARE(builtIn->y(), company->y());
        QVERIFY(company->x() > builtIn->x());
        // With two actions the tiles stretch to share the row, so they must exceed the 142 limit
        // that applies to the larger sheet below.
        QVERIFY(builtIn->width() > 142);
        QCOMPARE(builtIn->height(), 84);
        panel->reject();
        // Waits for the first sheet to be gone; otherwise the next search could return the closing
        // panel instead of the new one.
        QTRY_VERIFY(!layoutOpenPanel());

        // Three actions: tiles at most 142 wide.
        find<NativeDrawingIconButton>(chart.get(), u"mobile-chart-actions"_s)->click();
        QTRY_VERIFY((panel = layoutOpenPanel()) != nullptr);
        auto* settings = find<NativeMobileChartTile>(panel, u"chart-sheet-tile:Chart settings"_s);
        QTRY_VERIFY(settings->width() > 0);
        QVERIFY(settings->width() <= 142);
        QCOMPARE(settings->height(), 84);
        velk::testing::saveScreenshot(chart->window()->grab().toImage(), u"chart_layout_mobile_chart"_s);
        // The sheet is its own window and does not appear in a grab of the chart's window, so it
        // needs a second image.
        velk::testing::saveScreenshot(panel->grab().toImage(), u"chart_layout_mobile_actions"_s);
        panel->reject();
    }

    void sheetActionRunsAfterCloseAndNotAfterReset_data()
    {
        QTest::addColumn<bool>("reset");
        QTest::newRow("kept") << false;
        QTest::newRow("reset") << true;
    }

    void sheetActionRunsAfterCloseAndNotAfterReset()
    {
        QFETCH(bool, reset);
        ChartStateRig rig(_f);
        QLabel controls(u"Market"_s);
        NativeChartCandidateOptions named = rig.options(false, false);
        named.mobileMarketControls = &controls;
        auto chart = view(rig, named, { 420, 760 });
        int runs = 0;
        // Starts as true so that the final check passes only if the action really ran and found no
        // open sheet.
        bool panelOpenWhenRun = true;
        NativeChartViewActions actions = chart->chartLayout()->actions();
        actions.editChartSettings = [&] {
            ++runs;
            panelOpenWhenRun = layoutOpenPanel() != nullptr;
        };
        chart->chartLayout()->setActions(actions);
        // The menu is a task that goes on while the sheet is open. Keeping it in an object lets
        // the test act on the sheet and later wait for the task to end.
        velk::testing::RunningTask menu(chart->chartLayout()->showMobileChartMenu());
        VelkPanel* panel = nullptr;
        QTRY_VERIFY((panel = layoutOpenPanel()) != nullptr);
        if (reset) {
            // Another instrument: the chart is reset while the sheet is open.
            chart->setConfiguration(ChartStateRig::chart(named, u"M5"_s, u"EUR_USD"_s));
        }
        find<NativeMobileChartTile>(panel, u"chart-sheet-tile:Chart settings"_s)->click();
        // Waiting for the task makes the count final. Without it, zero runs in the reset case
        // might only mean that the action had not come yet.
        QVERIFY(menu.wait());
        QCOMPARE(runs, reset ? 0 : 1);
        if (!reset) {
            QVERIFY(!panelOpenWhenRun);
        }
    }

    void keysReachTheChartHandler()
    {
        ChartStateRig rig(_f);
        auto chart = view(rig, rig.options(false, false));
        QList<int> keys;
        NativeChartViewActions actions = chart->chartLayout()->actions();
        actions.chartKey = [&keys](QKeyEvent* event) {
            keys.append(event->key());
            return true;
        };
        int fits = 0;
        actions.fitChart = [&fits] { ++fits; };
        chart->chartLayout()->setActions(actions);
        auto* fit = find<NativeDrawingIconButton>(chart.get(), u"chart-fit"_s);
        QCOMPARE(fit->focusPolicy(), Qt::StrongFocus);
        // Return and Space belong to the focused button and each trigger it once, giving two fits.
        // Neither may appear in the list of keys below.
        QTest::keyClick(fit, Qt::Key_Return);
        QTest::keyClick(fit, Qt::Key_Space);
        QCOMPARE(fits, 2);
        QTest::keyClick(chart->chartLayout(), Qt::Key_Escape);
        // Delete is sent to the button and not to the layout: a key the button has no use for must
        // still reach the chart's handler.
        QTest::keyClick(fit, Qt::Key_Delete);
        QCOMPARE(keys, (QList<int> { Qt::Key_Escape, Qt::Key_Delete }));
    }

    void desktopScreenshot()
    {
        ChartStateRig rig(_f);
        NativeChartCandidateOptions named = withStudies(rig.options(false, false));
        named.companyData = layoutCompanyData(chartRigBars(300));
        named.initialAppearance = NativeChartAppearance(Json { { "paneButtonsVisibility", "always" } });
        auto chart = view(rig, named, { 1100, 760 });
        QTRY_VERIFY(chart->chartLayout()->studyPane(u"study-1"_s));
        QTRY_VERIFY(!chart->chartLayout()->legend()->isHidden());
        // Checks the chain step by step, because the pane, its frame and the study result appear
        // one after another and each can still be null while polling.
        const auto calculated = [&chart](const QString& id) {
            const auto* pane = find<NativePaneLayer>(chart.get(), u"study-pane:"_s + id);
            return pane && pane->frame() && pane->frame()->study.result();
        };
        QTRY_VERIFY(calculated(u"study-0"_s) && calculated(u"study-1"_s));
        // The results are in, but the paint that shows them may still be queued, so the event loop
        // gets a little more time before the grab.
        QTest::qWait(50);
        const QImage shot = chart->grab().toImage().convertToFormat(QImage::Format_RGB32);
        velk::testing::saveScreenshot(shot, u"chart_layout_desktop"_s);

        // Each study pane lies lower in the window than its own height and
        // still draws its lines, in each plot's colour.
        for (const QString& id : {u"study-0"_s, u"study-1"_s}) {
            auto* pane = find<NativePaneLayer>(chart.get(), u"study-pane:"_s + id);
            const NativeStudyInstance& study = pane->frame()->study;
            // The plot, without the value badges the price axis shows in the
            // plots' colours.
            const QRect box(pane->mapTo(chart.get(), QPoint(0, 0)), pane->size() - QSize(120, 0));
            // Makes the position meaningful: a painter that confused window and pane coordinates
            // would miss this box, whereas a pane near the top could hide the mistake.
            QVERIFY(box.top() > box.height());
            for (const auto& [plot, values] : study.result()->plots()) {
                // Null when the configuration has no entry for this plot. It then counts as
                // visible and is expected in the default appearance's colour.
                const NativePlotAppearance* own = study.configuration().appearance().find(plot);
                // A plot without values, or with nothing but NaN or infinity, has no line to look
                // for and is skipped, as are plots switched off in the configuration.
                const bool drawn
                    = values && std::any_of(values->cbegin(), values->cend(), [](double v) { return std::isfinite(v); });
                if ((own && !own->visible()) || !drawn) {
                    continue;
                }
                const QRgb colour = nativePlotColor(own ? own->color() : NativePlotAppearance().color(), 1).rgb();
                int pixels = 0;
                // QRect::bottom() and right() are the last pixels inside, so the loops include
                // them: a box with top 500 and height 100 covers rows 500 to 599.
                for (int y = box.top(); y <= box.bottom(); ++y) {
                    for (int x = box.left(); x <= box.right(); ++x) {
                        // The match counts as 0 or 1. The tolerance of 40 lets in edge pixels that
                        // antialiasing has blended slightly with the background.
                        pixels += velk::testing::nearColour(shot.pixel(x, y), colour, 40);
                    }
                }
                // The message names the study, the plot and the count, so a failure tells a
                // missing line from one that is just too faint.
                QVERIFY2(pixels >= 40, qPrintable(id + u' ' + plot + u": "_s + QString::number(pixels)));
            }
        }
    }
};

// The test class is defined in this source file, so its moc output has to be included below;
// without it the meta-object that QtTest uses to find the slots would be undefined at link time.
VELK_TEST_MAIN(TestNativeChartLayout)

#include "test_native_chart_layout.moc"
