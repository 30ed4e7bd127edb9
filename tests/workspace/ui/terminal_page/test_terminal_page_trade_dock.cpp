/*
 * Drives a terminal page's state and its trade dock together, against a scripted loopback service
 * and a clock that the tests advance by hand. Each test calls make() first, then puts the dock
 * straight into the page, into the desktop split or into the movable panel, or checks the state
 * without showing it. Where a test recomposes, the state emits changed, a connected lambda asks
 * for the dock again with the present inputs, and the dock reports positions, settings and toggles
 * back to the state. The fixture is shared by the whole class, so init() resets and scripts it
 * before each test, and cleanup() destroys the state ahead of the window.
 */
#include "tests/support/screenshots.h"
#include "tests/support/test_main.h"
#include "tests/support/trading_fixture.h"
#include "workspace/core/models/models.h"
#include "workspace/ui/chart_trading/native_chart_trade_dock.h"
#include "workspace/ui/desktop_terminal/desktop_position_blotter.h"
#include "workspace/ui/desktop_terminal/desktop_terminal.h"
#include "workspace/ui/movable_trade_panel/movable_trade_panel.h"
#include "workspace/ui/shell/desktop_workspace_scope.h"
#include "workspace/ui/terminal_page/terminal_page_state.h"
#include "workspace/ui/theme/theme.h"

#include <QPointer>
#include <QSignalSpy>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include <limits>
#include <memory>

using velk::Json;
using velk::testing::TradingFixture;
using velk::ui::DesktopWorkspaceScope;
using velk::ui::chart_terminal::DesktopTerminal;
using velk::ui::chart_terminal::DesktopTerminalInputs;
using velk::ui::chart_terminal::MovableTradePanel;
using velk::ui::chart_terminal::TerminalPageInputs;
using velk::ui::chart_terminal::TerminalPageState;
using velk::ui::chart_trading::NativeChartTradeDock;

// Stands for no height limit and is passed only for a docked dock; a floating one gets a finite
// height.
static constexpr double dockTestUnbounded = std::numeric_limits<double>::infinity();

// The page's state over the real store, client and loopback service, with
// its real trade dock; a window stands in for the page's widget and, where a
// test needs it, recomposes the desktop split or the chart area on every
// change of the state, as the page's screen does.
class TestTerminalPageTradeDock : public QObject {
    Q_OBJECT

    TradingFixture t;
    // Owns the whole widget tree: page, split and panel are its descendants, so the raw pointers
    // below are valid only until cleanup() resets it.
    std::unique_ptr<QWidget> window;
    QWidget* page = nullptr;
    std::unique_ptr<TerminalPageState> state;
    // Null until composeSplit() runs. It belongs to the page and dies with the window, which is
    // why init() clears it.
    DesktopTerminal* split = nullptr;
    // Not part of the state: a change reaches the split only with the next
    // setInputs(splitInputs()).
    bool fullChart = false;

    // Builds the window before the state, because the state is handed the page as its view
    // context. The returned reference holds until cleanup() resets the state.
    TerminalPageState& make(bool active = true)
    {
        window = std::make_unique<QWidget>();
        velk::ui::applyVelkTheme(window.get(), velk::ui::velkTheme(false, true));
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        page = new QWidget(window.get());
        new QVBoxLayout(page);
        page->layout()->setContentsMargins(0, 0, 0, 0);
        column->addWidget(page);
        state = std::make_unique<TerminalPageState>(TerminalPageInputs{t.f.store.get(), std::nullopt, active},
                                                    t.f.lifecycle.get());
        state->_archiveRoot.clear();
        state->firstShow();
        // Known settings that later checks rely on: dockInputs() expects the dock's layout to
        // equal this object, and settingsSaved() expects riskValue 0.2 to come through changes to
        // other keys.
        state->_prefs["manual"] = Json{{"riskValue", 0.2}, {"showPositions", true}};
        state->_viewContext = page;
        return *state;
    }
    // A failed QVERIFY returns from this helper only; the calling test is marked as failed but
    // runs on.
    void showWindow(QSize size)
    {
        window->resize(size);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    // The cast yields null while the state has no dock, so a _tradeDock() or _tradePanel() call
    // must come before the result is dereferenced.
    NativeChartTradeDock* dock() const { return qobject_cast<NativeChartTradeDock*>(state->_dockKey.data()); }
    DesktopTerminalInputs splitInputs()
    {
        DesktopTerminalInputs in;
        in.chart = nullptr;
        // Asking for the dock is also what refreshes it: the state returns the widget it already
        // has and gives it the present inputs.
        in.dock = state->_tradeDock(dockTestUnbounded, true);
        in.tradeControls = state->_tradeControls;
        in.fullChart = fullChart;
        in.nativeChart = true;
        in.positions = state->_positions;
        in.tradeHistory = state->_tradeHistory;
        return in;
    }
    // The desktop split, recomposed at every change of the state.
    void composeSplit(QSize size = QSize(1280, 800))
    {
        split = new DesktopTerminal(splitInputs(), page);
        page->layout()->addWidget(split);
        // With the split as context object the connection ends when either side is destroyed, so
        // the lambda can't run on a deleted split.
        connect(state.get(), &TerminalPageState::changed, split, [this] { split->setInputs(splitInputs()); });
        showWindow(size);
    }
    // The chart area of a narrow window, holding the movable panel.
    MovableTradePanel* composePanel(QSize area)
    {
        auto* panel = qobject_cast<MovableTradePanel*>(state->_tradePanel());
        panel->setParent(page);
        // Called again for its effect on the existing panel; the returned pointer isn't needed.
        connect(state.get(), &TerminalPageState::changed, panel, [this] { state->_tradePanel(); });
        // The fixed size keeps the page's area at exactly the numbers a test calculates with. The
        // panel is not in the layout, so its geometry is set by hand.
        page->setFixedSize(area);
        panel->setGeometry(QRect(QPoint(), area));
        showWindow(area);
        return panel;
    }
    int preferenceSaves() const
    {
        int count = 0;
        for (const auto& request : t.f.fake.requestsTo("/api/workspace")) {
            // The comparison adds 1 or 0, so PUTs to the same path under another key don't count.
            count += request.method == "PUT" && request.queryValue(QStringLiteral("key")) == QLatin1String("preferences");
        }
        return count;
    }
    // Each PUT overwrites the one before it, so the last body in the list remains. Callers wait
    // for the save count first, so that there is a body to read.
    Json lastSavedPreferences() const
    {
        Json saved;
        for (const auto& request : t.f.fake.requestsTo("/api/workspace")) {
            if (request.method == "PUT") {
                saved = velk::models::decodeJson(request.body);
            }
        }
        return velk::models::object(saved, "value");
    }

private Q_SLOTS:
    // The service is started once for the class; if this fails, Qt Test runs none of the test
    // functions.
    void initTestCase() { QVERIFY(t.start()); }
    void init()
    {
        t.reset();
        t.scriptSnapshot(t.snapshot());
        // Answers workspace saves with success, so the tests can count the PUTs and read their
        // bodies.
        t.f.fake.on("PUT", "/api/workspace",
                    velk::testing::ScriptedReply::json(200, R"({"revision":2,"value":{}})"));
        fullChart = false;
        split = nullptr;
    }
    void cleanup()
    {
        // The state goes first and takes its changed connections with it, so nothing recomposes
        // the split or panel while the window is being torn down.
        state.reset();
        window.reset();
        t.f.fake.onSocket("/api/trading/stream", velk::testing::SocketScript());
    }

    // The rows follow two rules: dockActive is active and not suspended, and collapsed is neither
    // docked nor tradeControls. So "floating, hidden" collapses, while "docked, hidden" doesn't,
    // since there the order column is what gets hidden.
    void dockInputs_data()
    {
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("suspended");
        QTest::addColumn<bool>("tradeControls");
        QTest::addColumn<bool>("docked");
        QTest::addColumn<bool>("dockActive");
        QTest::addColumn<bool>("collapsed");
        QTest::newRow("floating, shown") << true << false << true << false << true << false;
        QTest::newRow("floating, hidden") << true << false << false << false << true << true;
        QTest::newRow("docked, hidden") << true << false << false << true << true << false;
        QTest::newRow("suspended") << true << true << true << true << false << false;
        QTest::newRow("page inactive") << false << false << true << false << false << false;
    }
    // One dock, made once, takes the page's present inputs at every call.
    void dockInputs()
    {
        QFETCH(bool, active);
        QFETCH(bool, suspended);
        QFETCH(bool, tradeControls);
        QFETCH(bool, docked);
        QFETCH(bool, dockActive);
        QFETCH(bool, collapsed);
        TerminalPageState& s = make(active);
        // This first call passes three handlers and a height of 300; the checks on move and
        // maxHeight below show that the second call replaced them rather than keeping them.
        QWidget* first = s._tradeDock(300, false, [](QPointF) {}, [](QPointF) {}, [](QPointF) {});
        QVERIFY(dock());
        s._suspended = suspended;
        s._tradeControls = tradeControls;
        s._instrument = QStringLiteral("EUR_USD");
        const double height = docked ? dockTestUnbounded : 420.0;
        QCOMPARE(s._tradeDock(height, docked), first);
        const auto& in = dock()->state().inputs();
        QCOMPARE(in.instrument, QStringLiteral("EUR_USD"));
        QCOMPARE(in.active, dockActive);
        QCOMPARE(in.collapsed, collapsed);
        QCOMPARE(in.docked, docked);
        QCOMPARE(in.maxHeight, height);
        QVERIFY(!in.move);
        QCOMPARE(in.layout, s._prefs["manual"]);
        QVERIFY(in.store == t.f.store.get());
    }

    // Positions and closed trades the dock reads reach the page; after the
    // page's removal they no longer do.
    void dockReports()
    {
        Json snapshot = t.snapshot();
        snapshot["positions"] = Json::array({Json{{"symbol", "XAUUSD"}, {"openPrice", 2340.5}, {"identifier", "1"}}});
        snapshot["closedTrades"] = Json::array({Json{{"ticket", "c1"}}, Json{{"ticket", "c2"}}});
        t.scriptSnapshot(snapshot);
        TerminalPageState& s = make();
        QSignalSpy changed(&s, &TerminalPageState::changed);
        page->layout()->addWidget(s._tradeDock(dockTestUnbounded, true));
        showWindow(QSize(320, 700));
        // The dock reads the service asynchronously once shown, so the first check has to wait;
        // the ones after it rely on that read.
        QTRY_COMPARE(s._positions.size(), size_t(1));
        QCOMPARE(s._positions[0]["chartInstrument"], Json("XAU_USD"));
        QCOMPARE(s._tradeHistory.size(), size_t(2));
        // The spy has counted every emission since make(), so only a lower bound is checked.
        QVERIFY(changed.count() >= 2);

        s.remove();
        // The service now offers two positions, so a size that stays at 1 shows that the state no
        // longer takes reports.
        snapshot["positions"].push_back(Json{{"symbol", "XAUUSD"}, {"openPrice", 2341.0}, {"identifier", "2"}});
        t.scriptSnapshot(snapshot);
        const int reads = t.f.fake.requestsTo("/api/trading").size();
        t.f.clock->advance(3'000);
        // Waits until a further read was both requested and finished. Without this the size would
        // still be 1 merely because the new snapshot hadn't arrived.
        QTRY_VERIFY(t.f.fake.requestsTo("/api/trading").size() > reads && !dock()->state().loading);
        QCOMPARE(s._positions.size(), size_t(1));
        // Nor is a settings change saved.
        dock()->state().setLayoutSwitch(QStringLiteral("showHistory"), false);
        // Well past the 500 ms save delay; the short real wait after it lets the event loop
        // deliver a request, if one was sent.
        t.f.clock->advance(1'000);
        QTest::qWait(20);
        QCOMPARE(preferenceSaves(), 0);
    }

    // The dock's settings are kept in the page at once and saved 500 ms after the last change.
    void settingsSaved()
    {
        TerminalPageState& s = make();
        page->layout()->addWidget(s._tradeDock(dockTestUnbounded, true));
        // The screen hands the dock the page's inputs again at every change.
        connect(&s, &TerminalPageState::changed, page, [&s] { s._tradeDock(dockTestUnbounded, true); });
        showWindow(QSize(320, 700));
        velk::ui::chart_trading::ChartTradeDockState& dockState = dock()->state();
        dockState.setLayoutSwitch(QStringLiteral("showPositions"), false);
        // Checked with no clock movement: the page's copy changes within the call, and only the
        // save is delayed.
        QCOMPARE(s._prefs["manual"]["showPositions"], Json(false));
        t.f.clock->advance(200);
        dockState.setLayoutSwitch(QStringLiteral("showHistory"), false);
        t.f.clock->advance(200);
        dockState.setLayoutSwitch(QStringLiteral("showPositions"), true);
        // The changes fall at 0, 200 and 400 ms, so the save is due at 900. This step reaches 899
        // and must find none; the next one reaches 900. A delay counted from the first change
        // would already have saved at 500.
        t.f.clock->advance(499);
        QTest::qWait(20);
        QCOMPARE(preferenceSaves(), 0);
        t.f.clock->advance(1);
        QTRY_COMPARE(preferenceSaves(), 1);
        // The page keeps the current settings under "manual", but the saved body files them by
        // account id. The three changes arrive in one body, with showPositions at its last value.
        const Json manual = lastSavedPreferences()["manualAccounts"][TradingFixture::accountId.toStdString()];
        QCOMPARE(manual["showPositions"], Json(true));
        QCOMPARE(manual["showHistory"], Json(false));
        QCOMPARE(manual["riskValue"].get<double>(), 0.2);

        // Nothing is pending by now, so the next change has to start a new delay of its own, which
        // gives the second save.
        t.f.clock->advance(600);
        dockState.setLayoutSwitch(QStringLiteral("showHistory"), true);
        t.f.clock->advance(500);
        QTRY_COMPARE(preferenceSaves(), 2);
        QCOMPARE(lastSavedPreferences()["manualAccounts"][TradingFixture::accountId.toStdString()]["showHistory"],
                 Json(true));
    }

    // In each row after equals focusMode or not before. With focus mode on, a column that is
    // already shown stays shown instead of flipping to hidden.
    void toggleTradeControl_data()
    {
        QTest::addColumn<bool>("focusMode");
        QTest::addColumn<bool>("before");
        QTest::addColumn<bool>("after");
        QTest::newRow("hide") << false << true << false;
        QTest::newRow("show") << false << false << true;
        QTest::newRow("focus mode, hidden") << true << false << true;
        QTest::newRow("focus mode, shown") << true << true << true;
    }
    // Outside focus mode the control flips; in focus mode it shows the order
    // column and leaves focus mode. Either way the choice is stored.
    void toggleTradeControl()
    {
        QFETCH(bool, focusMode);
        QFETCH(bool, before);
        QFETCH(bool, after);
        TerminalPageState& s = make();
        int focusToggles = 0;
        auto* scope = new DesktopWorkspaceScope(window.get());
        // The callback only counts calls and leaves focusMode as it is, so the test can tell that
        // leaving was requested exactly once.
        scope->setState(DesktopWorkspaceScope::State{focusMode, [&focusToggles] { ++focusToggles; }, {}, false});
        s._tradeControls = before;
        // State and store start out equal, so in the rows where the value changes, the store check
        // proves that the toggle wrote it.
        t.f.store->setDesktopOrderDockVisible(before);
        QSignalSpy changed(&s, &TerminalPageState::changed);
        s._toggleTradeControl();
        QCOMPARE(s._tradeControls, after);
        QCOMPARE(t.f.store->desktopOrderDockVisible(), after);
        QCOMPARE(focusToggles, focusMode ? 1 : 0);
        QVERIFY(changed.count() >= 1);
    }

    // "Show trading workspace" in focus mode shows the hidden order column;
    // hiding and showing it, or the full chart, keeps the very same dock.
    void splitKeepsTheDock()
    {
        TerminalPageState& s = make();
        s._tradeControls = false;
        auto* scope = new DesktopWorkspaceScope(window.get());
        // The shell leaves focus mode after the toggle has returned.
        const auto leaveFocus = [scope] {
            // Queued, so focus mode is still on for the checks right after the toggle; it ends
            // once QTRY_VERIFY runs the event loop.
            QMetaObject::invokeMethod(
                scope, [scope] { scope->setState(DesktopWorkspaceScope::State()); }, Qt::QueuedConnection);
        };
        scope->setState(DesktopWorkspaceScope::State{true, leaveFocus, {}, false});
        composeSplit();
        // A QPointer turns null when its object is deleted, so the check at the end catches a dock
        // that was destroyed and made anew.
        QPointer<NativeChartTradeDock> kept = dock();
        QVERIFY(!split->orderColumn()->isVisible());
        // Open settings and the typed size live in the dock's own state; finding both at the end
        // shows that the state survived every hide and show.
        kept->state().setSettingsOpen(true);
        kept->state().setSizeText(QStringLiteral("0.35"));

        s._toggleTradeControl();
        QVERIFY(s._tradeControls);
        QVERIFY(t.f.store->desktopOrderDockVisible());
        QVERIFY(split->orderColumn()->isVisible());
        QVERIFY(kept->isVisible());
        QTRY_VERIFY(!scope->focusMode());
        // The column's width follows the window: 1280 wide gives wideColumn here, and 1024 gives
        // narrowColumn in dockHideButton().
        QTRY_COMPARE(split->orderColumn()->width(), DesktopTerminal::wideColumn);
        QTest::qWait(20);
        velk::testing::saveScreenshot(window->grab().toImage(), QStringLiteral("desktop_terminal_split"));

        fullChart = true;
        // Changing fullChart emits no signal, so the split must be given its inputs by hand.
        split->setInputs(splitInputs());
        QVERIFY(!split->orderColumn()->isVisible());
        QVERIFY(!split->blotter()->isVisible());
        fullChart = false;
        split->setInputs(splitInputs());
        // Focus mode is over, so this call flips the control to hidden and the next one flips it
        // back.
        s._toggleTradeControl();
        QVERIFY(!split->orderColumn()->isVisible());
        s._toggleTradeControl();
        QVERIFY(split->orderColumn()->isVisible());
        QVERIFY(kept);
        QCOMPARE(dock(), kept.data());
        QVERIFY(kept->state().settingsOpen);
        QCOMPARE(kept->state().sizeText, QStringLiteral("0.35"));
    }

    // The dock's own hide button is the trade control.
    void dockHideButton()
    {
        TerminalPageState& s = make();
        composeSplit(QSize(1024, 700));
        QTRY_COMPARE(split->orderColumn()->width(), DesktopTerminal::narrowColumn);
        auto* hide = dock()->findChild<QToolButton*>(QStringLiteral("dock-toggle"));
        QCOMPARE(hide->toolTip(), QStringLiteral("Hide Quick Trade panel"));
        hide->click();
        QVERIFY(!s._tradeControls);
        QVERIFY(!t.f.store->desktopOrderDockVisible());
        QVERIFY(!split->orderColumn()->isVisible());
    }

    // The floating dock in its movable panel: placed, dragged with the real
    // handle, stored and reset through the store's device preferences.
    void movablePanel()
    {
        TerminalPageState& s = make();
        // Nothing to reset without a panel.
        s._resetTradePanelPosition();
        QCOMPARE(t.f.store->chartTradePanelLayout(), Json::object());
        // The collapsed flag is stored beside the position; the checks below expect both the drag
        // and the reset to leave it in place.
        t.f.store->setChartTradePanelLayout(Json{{"collapsed", true}});
        s._tradeControls = true;
        MovableTradePanel* panel = composePanel(QSize(640, 240));
        // The optional stays empty until the panel has placed the dock, so it must be filled
        // before it is dereferenced below.
        QTRY_VERIFY(s._tradePanelRect.has_value());
        // The default place lies below the area's top: the panel is kept 8 inside.
        QTRY_COMPARE(*s._tradePanelRect, QRectF(dock()->geometry()));
        // QRectF's bottom is top plus height, without the minus one of QRect. In an area 240 high
        // the margin ends at 232, and one more pixel is allowed.
        QVERIFY(s._tradePanelRect->top() >= 8 && s._tradePanelRect->bottom() <= 240 - 8 + 1);
        QCOMPARE(panel->content(), dock());
        QVERIFY(dock()->state().inputs().move);
        // The area's height less the margin of 8 above and below: 240 - 16 = 224.
        QCOMPARE(dock()->state().inputs().maxHeight, 240.0 - 16);

        QWidget* handle = dock()->findChild<QWidget*>(QStringLiteral("quick-trade-drag-handle"));
        const QPoint grip = handle->rect().center();
        QTest::mousePress(handle, Qt::LeftButton, {}, grip);
        // Moving by 600 overshoots the right margin in an area 640 wide, so the final place
        // depends on the margin and not on where the drag began. A dock 300 wide, for example,
        // would stop at 640 - 300 - 8 = 332.
        QTest::mouseMove(handle, grip + QPoint(600, 0));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, grip + QPoint(600, 0));
        const double right = 640 - dock()->width() - 8;
        QCOMPARE(dock()->x(), int(right));
        const Json stored = t.f.store->chartTradePanelLayout();
        // The position is stored as a share of the area's width, not in pixels: 332 in 640 would
        // be 0.51875.
        QCOMPARE(stored["x"].get<double>(), right / 640);
        QCOMPARE(stored["collapsed"], Json(true));
        QCOMPARE(s._tradePanelRect->left(), right);

        // Resetting drops the stored position and any drag offset, but not the other keys of the
        // layout.
        s._resetTradePanelPosition();
        QCOMPARE(t.f.store->chartTradePanelLayout(), (Json{{"collapsed", true}}));
        QVERIFY(!panel->dragOffset());
    }
};

// The moc file is included below because the Q_OBJECT class is declared in this source file and
// not in a header; without it the class's meta-object code would be missing at link time.
VELK_TEST_MAIN(TestTerminalPageTradeDock)

#include "test_terminal_page_trade_dock.moc"
