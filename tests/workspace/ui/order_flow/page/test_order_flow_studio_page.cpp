/*
 * Exercises the whole order flow page against a fake service: its layouts, bars, menus, notices,
 * sounds and tear-down. A test opens the page, feeds snapshots into its socket, changes the
 * controller's settings or clicks a widget found by object name, and reads the result from the
 * widgets. Settings are plain fields, usually followed by markChanged() to have the page take them
 * up. Widgets may follow a little later, so many checks retry, while the fixture's clock is moved
 * by hand to make ages and pauses exact. StudioFixture::views() counts the views asked on a
 * socket, which tells whether a change reached the service.
 */
#include "tests/support/test_main.h"
#include "tests/workspace/ui/order_flow/page/studio_fixture.h"
#include "workspace/core/order_flow/coercions.h"
#include "workspace/ui/components/overlays/bottom_sheet.h"
#include "workspace/ui/order_flow/chart/flow_chart.h"
#include "workspace/ui/order_flow/chart/flow_strips.h"
#include "workspace/ui/order_flow/page/flow_page_parts.h"
#include "workspace/ui/order_flow/panels/flow_book_panels.h"
#include "workspace/ui/order_flow/panels/flow_panel_parts.h"
#include "workspace/ui/shell/desktop_workspace_scope.h"
#include "workspace/ui/view/navigator.h"

#include <QAbstractButton>
#include <algorithm>
#include <QMouseEvent>
#include <QToolButton>

using velk::Json;
using velk::order_flow::FlowChart;
using velk::order_flow::FlowCvd;
using velk::order_flow::FlowDivider;
using velk::order_flow::FlowFilledLabel;
using velk::order_flow::FlowStatusLine;
using velk::order_flow::OrderFlowController;
using velk::order_flow::OrderFlowStudioPage;
using namespace velk::testing::order_flow;
using velk::testing::FakeSocket;
using velk::testing::SocketScript;

namespace {

// Drags a handle sideways by dx px in a single step: press at its middle, one move, release at the
// new place. Negative dx goes left.
void dragBy(QWidget* handle, int dx)
{
    const QPoint start = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, start);
    // The move changes no button but has the left one held, which is what marks it as part of a
    // drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(dx, 0)), handle->mapToGlobal(QPointF(start + QPoint(dx, 0))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(handle, &move);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, start + QPoint(dx, 0));
}

class TestOrderFlowStudioPage : public QObject {
    Q_OBJECT

    StudioFixture _s;

private Q_SLOTS:
    void initTestCase() { QVERIFY(_s.start()); }
    void init() { _s.reset(); }
    // QtTest runs this also after a check has failed and left the test early, so a window left
    // open is still closed.
    void cleanup() { _s.close(); }

    void beforeDataShowsThePreparingViewAndLoading()
    {
        OrderFlowStudioPage* page = _s.open();
        QVERIFY(_s.socket());
        // The stream is open here but has sent nothing, so the page must say so instead of showing
        // an empty chart.
        QVERIFY(!page->showsData());
        auto* title = _s.find<QLabel>(QStringLiteral("flow-state-title"));
        QVERIFY(title && title->isVisible());
        QCOMPARE(title->text(), QStringLiteral("Preparing Gold workspace"));
        QCOMPARE(_s.find<QLabel>(QStringLiteral("flow-state-notice"))->text(),
                 QStringLiteral("Connecting the shared research feed and building recorded chart data."));
        QVERIFY(_s.find<QAbstractButton>(QStringLiteral("flow-retry")));
        auto* status = _s.find<FlowStatusLine>(QStringLiteral("flow-data-notice"));
        QTRY_VERIFY(status->isVisible());
        QCOMPARE(status->text(), QStringLiteral("loading"));
        QCOMPARE(status->colour(), QColor::fromRgba(0xFFFF9800));
        // The first data replace the view, and a live state has no status line.
        QVERIFY(_s.feed(studioData(studioAt)));
        QTRY_VERIFY(page->showsData());
        QVERIFY(!_s.find<QLabel>(QStringLiteral("flow-state-title")) || !_s.find<QLabel>(QStringLiteral("flow-state-title"))->isVisible());
        QTRY_VERIFY(!status->isVisible());
    }

    void switchesLayoutAtEightHundredFifty_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("phone");
        // 850 is the narrowest desktop width: one px less gives the phone layout.
        QTest::newRow("850") << 850 << false;
        QTest::newRow("849") << 849 << true;
    }
    void switchesLayoutAtEightHundredFifty()
    {
        QFETCH(int, width);
        QFETCH(bool, phone);
        // Opens wide, so the 849 row makes a running page change its layout instead of starting in
        // the phone one.
        OrderFlowStudioPage* page = _s.open(1200);
        QVERIFY(_s.feed(studioData(studioAt)));
        page->resize(width, 700);
        QTRY_COMPARE(page->phone(), phone);
        QTRY_VERIFY(page->mainChart());
        auto* title = _s.find<velk::order_flow::FlowTitleLabel>(QStringLiteral("flow-title"));
        QTRY_VERIFY(title);
        QCOMPARE(title->text(), phone ? QStringLiteral("Order flow   Gold") : QStringLiteral("Order flow   Gold  ·  analysis only"));
        QCOMPARE(_s.find<QWidget>(QStringLiteral("flow-phone")) != nullptr, phone);
        // The chart bar scrolls rather than squeezing its choices.
        const QList<QAbstractButton*> choices
            = _s.find<QWidget>(QStringLiteral("flow-chart-bar-scroll"))->findChildren<QAbstractButton*>();
        // A choice narrower than its size hint would cut its text, so its width is compared with
        // the hint, retried until the layout has settled.
        QTRY_VERIFY(std::all_of(choices.begin(), choices.end(), [](QAbstractButton* choice) {
            return choice->width() >= choice->sizeHint().width();
        }));
        QCOMPARE(bool(_s.find<QWidget>(QStringLiteral("flow-ladder-column"))), !phone);
    }

    void roomRuleDropsTheLadderFirst()
    {
        OrderFlowStudioPage* page = _s.open(1400);
        QVERIFY(_s.feed(studioData(studioAt)));
        OrderFlowController* c = page->controller();
        c->settings.ladder = true;
        c->settings.tape = true;
        c->settings.leftWidth = 200;
        c->settings.rightWidth = 300;
        c->markChanged(false);
        // 460 px for the chart, then the ladder's 200 and the side panel's 300, with 7 px beside
        // each: 974. At this width both columns still fit and the chart has exactly its 460.
        const int exact = 460 + 200 + 7 + 300 + 7;
        page->resize(exact, 700);
        QTRY_VERIFY(page->ladderShown() && page->sidePanelShown());
        QCoreApplication::processEvents();
        QCOMPARE(_s.find<QWidget>(QStringLiteral("flow-chart-column"))->width(), 460);
        page->resize(exact - 1, 700);
        // At 973 px one of the columns has to go. Without the ladder the chart gets 973 - 307 =
        // 666 px, so the side panel can stay.
        QTRY_VERIFY(!page->ladderShown());
        QVERIFY(page->sidePanelShown());
        // Without the ladder the chart has room again; far narrower, the side panel goes too.
        page->resize(460 + 300 + 7 - 1 + 0, 700);
        // 766 px is one less than the 460 + 300 + 7 the chart and side panel need.
        QTRY_VERIFY(!page->sidePanelShown());
        // Lack of room hides the columns but leaves the user's choices as they were.
        QVERIFY(c->settings.ladder && c->settings.tape);
    }

    void dividersClampAndAskForNoView()
    {
        OrderFlowStudioPage* page = _s.open(1400);
        QVERIFY(_s.feed(studioData(studioAt)));
        OrderFlowController* c = page->controller();
        c->settings.ladder = true;
        c->settings.tape = true;
        c->markChanged(false);
        QTRY_VERIFY(_s.find<FlowDivider>(QStringLiteral("flow-left-divider"))->isVisible()
                    && _s.find<FlowDivider>(QStringLiteral("flow-right-divider"))->isVisible());
        auto* left = _s.find<FlowDivider>(QStringLiteral("flow-left-divider"));
        auto* right = _s.find<FlowDivider>(QStringLiteral("flow-right-divider"));
        QCOMPARE(left->cursor().shape(), Qt::SplitHCursor);
        // Each drag goes far past the end, so the result is the limit itself: 140 to 320 px for
        // the ladder, 180 to 400 for the side panel.
        dragBy(left, -500);
        QCOMPARE(c->settings.leftWidth, 140.0);
        dragBy(left, 500);
        QCOMPARE(c->settings.leftWidth, 320.0);
        // Dragging the right divider to the left widens the side panel.
        dragBy(right, 500);
        QCOMPARE(c->settings.rightWidth, 180.0);
        dragBy(right, -500);
        QCOMPARE(c->settings.rightWidth, 400.0);
        // At their ends the columns keep their widths, and so does the chart:
        // the drag steps still store and save, but ask the service nothing.
        _s.settle();
        // The wait above lets views still due from the earlier drags go out, so they do not count
        // against the ones below.
        FakeSocket* socket = _s.socket();
        const int before = StudioFixture::views(*socket);
        dragBy(left, 300);
        dragBy(right, -300);
        _s.settle();
        QCOMPARE(StudioFixture::views(*socket), before);
        QCOMPARE(c->settings.leftWidth, 320.0);
        QCOMPARE(c->settings.rightWidth, 400.0);
    }

    void phoneShowsTheLastTabWhenHuntGoes()
    {
        OrderFlowStudioPage* page = _s.open(600);
        QVERIFY(_s.feed(studioData(studioAt)));
        OrderFlowController* c = page->controller();
        // Hunt adds a tab, which makes seven; the tape is the last of them, index 6.
        c->settings.hunt = true;
        c->markChanged(false);
        QTRY_VERIFY(_s.find<QAbstractButton>(QStringLiteral("flow-tab-6")));
        _s.find<QAbstractButton>(QStringLiteral("flow-tab-6"))->click();
        QTRY_VERIFY(page->findChild<velk::order_flow::FlowTapePanel*>());
        QCOMPARE(page->tab(), 6);
        c->settings.hunt = false;
        c->markChanged(false);
        QTRY_COMPARE(page->mobileTabs().size(), 6);
        QTRY_VERIFY(page->findChild<velk::order_flow::FlowTapePanel*>()
                    && page->findChild<velk::order_flow::FlowTapePanel*>()->isVisible());
        auto* tabs = page->findChild<velk::order_flow::FlowTabs*>();
        QVERIFY(tabs);
        // With six tabs left the stored 6 is past the end, so the bar selects 5, the last one.
        // page->tab() keeps the 6, so the clamp is made for display and does not overwrite the
        // choice.
        QCOMPARE(tabs->selected(), 5);
        QCOMPARE(tabs->tabs().at(tabs->selected()), QStringLiteral("Tape"));
        QCOMPARE(page->tab(), 6);
    }

    // Looking back on the phone, a floating control returns to the latest bars.
    void phoneChartOffersTheLatestBars()
    {
        OrderFlowStudioPage* page = _s.open(600);
        QVERIFY(_s.feed(studioData(studioAt)));
        OrderFlowController* c = page->controller();
        QTRY_VERIFY(_s.find<QToolButton>(QStringLiteral("flow-latest-bars")));
        auto* latest = _s.find<QToolButton>(QStringLiteral("flow-latest-bars"));
        QVERIFY(latest->isHidden());
        // A set viewedAt, here 20 s before the newest data, means looking back; an empty one means
        // following live.
        c->viewedAt = studioAt - 20'000;
        c->markChanged(false);
        QTRY_VERIFY(latest->isVisible());
        QCOMPARE(latest->toolTip(), QStringLiteral("Latest bars"));
        const QRect chart = page->mainChart()->geometry();
        // The button's right edge stands 72 px in from the chart's and its lower edge 26 px up. On
        // a chart 600 px wide it ends at x = 528.
        QCOMPARE(latest->x() + latest->width(), chart.width() - 72);
        QCOMPARE(latest->y() + latest->height(), chart.height() - 26);
        latest->click();
        QVERIFY(!c->viewedAt);
        QTRY_VERIFY(latest->isHidden());
    }

    void statusLineFollowsTheDataState()
    {
        OrderFlowStudioPage* page = _s.open();
        // The feed is live, as in the other tests, yet a book that is not ready gives the line a
        // text of its own.
        QVERIFY(_s.feed(studioData(studioAt, Json{{"bookReady", false}})));
        auto* status = _s.find<FlowStatusLine>(QStringLiteral("flow-data-notice"));
        QTRY_COMPARE(status->text(), QStringLiteral("Synchronizing depth"));
        QVERIFY(status->isVisible());
        FakeSocket* socket = _s.socket();
        // Sent by hand to give the snapshot another state. It takes the next number from the
        // fixture's own counter, so a later feed() would still be in order.
        socket->sendText(text(snapshot(2, ++_s.sequence, studioData(studioAt), "simulated")));
        QTRY_COMPARE(status->text(), QStringLiteral("SIMULATED"));
        QCOMPARE(status->colour(), QColor::fromRgba(0xFF8157C8));
        QVERIFY(page->showsData());
    }

    void largeTradeNoticeTellsTheNewestRecentTrade()
    {
        // 29 Feb 2024 23:59:59 UTC, 06:59:59 on the UTC+7 clock.
        const qint64 t2 = 1709251199000;
        OrderFlowStudioPage* page = _s.open();
        OrderFlowController* c = page->controller();
        QVERIFY(_s.feed(studioData(t2)));
        c->settings.timezone = QStringLiteral("local");
        c->setLargeTrade(1);
        // Prices come in hundredths and sizes in thousandths: 240125 is 2401.25 and 2250 is 2.250
        // XAU, above the alert size of 1. The -1 makes it a sell.
        QVERIFY(_s.feed(studioData(t2, Json{{"tape", Json::array({v2TapeRow(7, t2, 240125, 2250, -1)})}})));
        auto* notice = _s.find<FlowFilledLabel>(QStringLiteral("flow-large-trade-notice"));
        QTRY_VERIFY(notice->isVisible());
        QCOMPARE(notice->text(), QStringLiteral("Large sell ↓  2.250 XAU at 2401.25  ·  06:59:59"));
        // The setting holds the colour as an ARGB number, cast to 32 bits to make a QRgb of it.
        // The notice uses it at 14 % opacity.
        QColor sell = QColor::fromRgba(QRgb(quint32(c->settings.sellColor)));
        sell.setAlphaF(0.14f);
        QCOMPARE(notice->fill(), sell);
        // Exactly 8 s old it still shows; gone at the next tick.
        _s.advance(8000);
        QVERIFY(notice->isVisible());
        // Nine seconds old now. The notice goes by the clock, with no new data to push it out.
        _s.advance(1000);
        QTRY_VERIFY(!notice->isVisible());
        // No alert size, no notice, however recent the trade.
        QVERIFY(_s.feed(studioData(t2 + 9000, Json{{"tape", Json::array({v2TapeRow(8, t2 + 9000, 240125, 2250, 1)})}})));
        QTRY_VERIFY(notice->isVisible());
        c->setLargeTrade(0);
        QTRY_VERIFY(!notice->isVisible());
    }

    void alertsPlayOneSoundPerHalfMinute_data()
    {
        QTest::addColumn<bool>("sound");
        QTest::addColumn<int>("played");
        QTest::newRow("on") << true << 1;
        QTest::newRow("off") << false << 0;
    }
    void alertsPlayOneSoundPerHalfMinute()
    {
        QFETCH(bool, sound);
        QFETCH(int, played);
        _s.sounds->setVelkSoundsOn(false); // `always` plays even then
        OrderFlowStudioPage* page = _s.open();
        OrderFlowController* c = page->controller();
        // A first, small trade of 0.100 XAU arrives before the test sets its alert size, so the
        // alerts counted below come from the later trades.
        QVERIFY(_s.feed(studioData(studioAt, Json{{"tape", Json::array({v2TapeRow(1, studioAt, 2000, 100, 1)})}})));
        c->setLargeTrade(1);
        c->settings.largeTradeSound = sound;
        QVERIFY(_s.feed(studioData(studioAt + 1000, Json{{"tape", Json::array({v2TapeRow(2, studioAt + 1000, 2000, 3000, 1)})}})));
        QTRY_COMPARE(c->alertCount(), qint64(1));
        _s.advance(10'000);
        // A second large trade 10 s after the first still counts as an alert, but falls in the
        // same half minute and so makes no further sound.
        QVERIFY(_s.feed(studioData(studioAt + 11'000, Json{{"tape", Json::array({v2TapeRow(3, studioAt + 11'000, 2000, 3000, -1)})}})));
        QTRY_COMPARE(c->alertCount(), qint64(2));
        // Leaves time for a sound that comes late, which would otherwise slip past the count.
        QTest::qWait(20);
        QCOMPARE(_s.played.count(velk::workspace::VelkSound::alert), played);
    }

    void fullScreenFollowsTheShellsFocus()
    {
        bool focus = false;
        auto host = std::make_unique<QWidget>();
        velk::ui::applyVelkTheme(host.get(), velk::ui::velkTheme(false, true));
        auto* scope = new velk::ui::DesktopWorkspaceScope(host.get());
        velk::ui::DesktopWorkspaceScope::State state;
        // Plays the shell's part: a click on the page's button lands here, and the page learns of
        // the change from the new state set on the scope. The new state carries the same callback,
        // so that the focus can be switched back.
        state.toggleFocus = [&] {
            focus = !focus;
            velk::ui::DesktopWorkspaceScope::State next;
            next.focusMode = focus;
            next.toggleFocus = state.toggleFocus;
            scope->setState(next);
        };
        scope->setState(state);
        host->resize(1280, 800);
        auto* page = new OrderFlowStudioPage(*_s.f.store, true, {}, _s.options(), host.get());
        page->resize(1280, 800);
        host->show();
        QVERIFY(_s.socket());
        QTRY_VERIFY(page->findChild<QToolButton*>(QStringLiteral("flow-full-screen")));
        auto* button = page->findChild<QToolButton*>(QStringLiteral("flow-full-screen"));
        QCOMPARE(button->toolTip(), QStringLiteral("Full screen"));
        button->click();
        // The flag flips within the click; the tooltip may follow later and is read from a button
        // looked up anew, as the old one may have been replaced.
        QVERIFY(focus);
        QTRY_COMPARE(page->findChild<QToolButton*>(QStringLiteral("flow-full-screen"))->toolTip(),
                     QStringLiteral("Exit full screen · Esc"));
        QVERIFY(!page->findChild<QToolButton*>(QStringLiteral("flow-close")));

        // With a close action the pane closes and never goes full screen.
        int closed = 0;
        auto* pane = new OrderFlowStudioPage(*_s.f.store, true, [&] { ++closed; }, _s.options(), host.get());
        pane->resize(1280, 800);
        pane->show();
        QTRY_VERIFY(pane->findChild<QToolButton*>(QStringLiteral("flow-close")));
        QVERIFY(!pane->findChild<QToolButton*>(QStringLiteral("flow-full-screen")));
        pane->findChild<QToolButton*>(QStringLiteral("flow-close"))->click();
        QCOMPARE(closed, 1);
        // Ends the pages while the captured locals are still there: state and closed are declared
        // after host and would otherwise be destroyed before it.
        host.reset();
        // Waits for work left on the global thread pool, so none of it runs on into cleanup().
        QThreadPool::globalInstance()->waitForDone();
    }

    void backClosesAPushedRoute()
    {
        auto navigator = std::make_unique<velk::ui::Navigator>();
        navigator->setAnimationsEnabled(false);
        navigator->resize(1280, 800);
        navigator->setHome(new QWidget);
        navigator->show();
        OrderFlowStudioPage* page = nullptr;
        // The navigator calls this factory with the parent for the page; the pointer is captured
        // by reference so the test can reach what was pushed.
        navigator->push([&](QWidget* parent) {
            page = new OrderFlowStudioPage(*_s.f.store, false, {}, _s.options(), parent);
            return page;
        });
        QTRY_VERIFY(page && page->findChild<QToolButton*>(QStringLiteral("flow-back")));
        // The second argument is false here, for a route of its own: it has a back button and no
        // title icon.
        QTRY_VERIFY(!page->findChild<QLabel*>(QStringLiteral("flow-title-icon")));
        page->findChild<QToolButton*>(QStringLiteral("flow-back"))->click();
        QTRY_COMPARE(navigator->depth(), 1);
        navigator.reset();
        QThreadPool::globalInstance()->waitForDone();
    }

    void viewMenuShowsAndAppliesTheView()
    {
        OrderFlowStudioPage* page = _s.open();
        QVERIFY(_s.feed(studioData(studioAt)));
        OrderFlowController* c = page->controller();
        c->settings.applyView(QStringLiteral("Hunt"));
        // One setting off the named view is enough for the menu to stop calling it by name.
        c->settings.walls = !c->settings.walls;
        c->markChanged(false);
        auto* face = _s.find<velk::order_flow::FlowMenuButton>(QStringLiteral("flow-view-menu"));
        QVERIFY(face);
        QTRY_COMPARE(face->text(), QStringLiteral("Custom view"));
        QCOMPARE(_s.menuTexts(QStringLiteral("flow-view-menu")),
                 (QStringList{QStringLiteral("Hunt"), QStringLiteral("Simple"), QStringLiteral("Scalper"), QStringLiteral("Full")}));
        QVERIFY(_s.choose(QStringLiteral("flow-view-menu"), QStringLiteral("Hunt")));
        QTRY_COMPARE(face->text(), QStringLiteral("Hunt view"));
        // The current view is the active entry when the menu opens again.
        QMenu* menu = _s.openMenuOf(QStringLiteral("flow-view-menu"));
        QVERIFY(menu && menu->activeAction());
        QCOMPARE(menu->activeAction()->text(), QStringLiteral("Hunt"));
        menu->hide();
    }

    void onlyStrongZonesAsksForAView()
    {
        OrderFlowStudioPage* page = _s.open();
        QVERIFY(_s.feed(studioData(studioAt)));
        OrderFlowController* c = page->controller();
        c->settings.hunt = true;
        // Bubbles change what a heatmap's view asks for; the footprint's does not.
        c->settings.mode = QStringLiteral("footprint");
        c->markChanged(false);
        _s.settle();
        FakeSocket* socket = _s.socket();
        const QStringList overlays = _s.menuTexts(QStringLiteral("flow-overlays-menu"));
        QCOMPARE(overlays.first(), QStringLiteral("Setups after a hunt (test)"));
        QCOMPARE(overlays.size(), 11);
        for (const QString& entry : overlays) {
            // Counted anew for each entry, since the toggles add up on one page and their views on
            // one socket.
            const int before = StudioFixture::views(*socket);
            QVERIFY2(_s.choose(QStringLiteral("flow-overlays-menu"), entry), qPrintable(entry));
            _s.settle();
            // Strong zones costs exactly one view, the others none; qPrintable names the entry
            // that failed.
            QVERIFY2(StudioFixture::views(*socket) == before + (entry == QLatin1String("Strong zones") ? 1 : 0),
                     qPrintable(entry));
        }
        // Choosing "Large bubbles only" while ticked gives "all".
        c->settings.bubbleFilter = QStringLiteral("large");
        // The filter is set by hand first because the loop above has already toggled this entry.
        QVERIFY(_s.choose(QStringLiteral("flow-overlays-menu"), QStringLiteral("Large bubbles only")));
        QCOMPARE(c->settings.bubbleFilter, QStringLiteral("all"));
        for (const QString& entry : {QStringLiteral("Cumulative delta"), QStringLiteral("Book imbalance")}) {
            const int before = StudioFixture::views(*socket);
            QVERIFY(_s.choose(QStringLiteral("flow-panels-menu"), entry));
            _s.settle();
            QVERIFY2(StudioFixture::views(*socket) == before, qPrintable(entry));
        }
    }

    void panelsMenuFollowsLayoutAndMultiChart()
    {
        OrderFlowStudioPage* page = _s.open();
        QVERIFY(_s.feed(studioData(studioAt)));
        // There is no markChanged() in this test: the entries have to come from the settings as
        // they stand when the menu is read.
        page->controller()->settings.triptych = false;
        QVERIFY(!_s.menuTexts(QStringLiteral("flow-panels-menu")).contains(QStringLiteral("Link time and cursor")));
        page->controller()->settings.triptych = true;
        QCOMPARE(_s.menuTexts(QStringLiteral("flow-panels-menu")),
                 (QStringList{QStringLiteral("Depth ladder"), QStringLiteral("Levels, big trades and tape"),
                              QStringLiteral("Cumulative delta"), QStringLiteral("Book imbalance"),
                              QStringLiteral("Multi-chart"), QStringLiteral("Link time and cursor")}));
        page->controller()->settings.triptych = false;
        page->resize(700, 700);
        QTRY_VERIFY(page->phone());
        // The phone layout offers neither columns nor several charts, so just the two strips are
        // left.
        QCOMPARE(_s.menuTexts(QStringLiteral("flow-panels-menu")),
                 (QStringList{QStringLiteral("Cumulative delta"), QStringLiteral("Book imbalance")}));
    }

    void selectedTimeframeReturnsToLive()
    {
        OrderFlowStudioPage* page = _s.open();
        QVERIFY(_s.feed(studioData(studioAt)));
        OrderFlowController* c = page->controller();
        // The button's name ends in the text form of the current timeframe, so this finds the one
        // that should be selected.
        auto* selected = _s.find<QAbstractButton>(QStringLiteral("flow-timeframe-") + velk::order_flow::flowTf(c->settings.timeframe));
        QTRY_VERIFY(selected && selected->isChecked());
        c->viewedAt = studioAt - 20'000;
        c->markChanged(false);
        QTRY_COMPARE(_s.find<QAbstractButton>(QStringLiteral("flow-follow-latest"))->text(), QStringLiteral("Return to latest"));
        // The timeframe itself does not change by this click, so the revision is what shows that
        // the chart was sent back to its latest bars.
        const qint64 revision = c->viewportRevision();
        selected->click();
        QVERIFY(!c->viewedAt);
        QVERIFY(c->viewportRevision() > revision);
        // A second click on a checkable button could untick it; the current timeframe must stay
        // marked.
        QTRY_VERIFY(selected->isChecked());
        QTRY_COMPARE(_s.find<QAbstractButton>(QStringLiteral("flow-follow-latest"))->text(), QStringLiteral("Follow latest"));
    }

    void keepsItsPanesAndStripsAcrossTicks()
    {
        OrderFlowStudioPage* page = _s.open();
        QVERIFY(_s.feed(studioData(studioAt)));
        QTRY_VERIFY(page->mainChart());
        // Pointers are kept to compare identity: a widget built anew at a tick would lose its
        // state and fail here, even if it looked the same.
        FlowChart* chart = page->mainChart();
        QList<FlowCvd*> strips = page->findChildren<FlowCvd*>();
        QVERIFY(!strips.isEmpty());
        QWidget* side = _s.find<QWidget>(QStringLiteral("flow-side-column"));
        for (int i = 1; i <= 3; ++i) {
            QVERIFY(_s.feed(studioData(studioAt + i * 1000)));
            _s.advance(1000);
        }
        QCOMPARE(page->mainChart(), chart);
        QCOMPARE(page->findChildren<FlowCvd*>(), strips);
        QCOMPARE(_s.find<QWidget>(QStringLiteral("flow-side-column")), side);
    }

    // Every control of the bars takes the keyboard's focus; Enter presses
    // the focused one and Escape closes the sheet it opened.
    void barsAnswerTheKeyboard()
    {
        OrderFlowStudioPage* page = _s.open();
        QVERIFY(_s.feed(studioData(studioAt)));
        QStringList keys{QStringLiteral("flow-view-menu"), QStringLiteral("flow-panels-menu"),
                         QStringLiteral("flow-follow-latest"), QStringLiteral("flow-help"),
                         QStringLiteral("flow-settings"), QStringLiteral("flow-overlays-menu"),
                         QStringLiteral("flow-strong-levels"), QStringLiteral("flow-mode-footprint")};
        for (const qint64 timeframe : velk::order_flow::FlowSettings::timeframes())
            keys << QStringLiteral("flow-timeframe-") + velk::order_flow::flowTf(timeframe);
        for (const QString& key : keys) {
            auto* control = _s.find<QAbstractButton>(key);
            // Tests the tab bit alone, so a wider policy such as Qt::StrongFocus passes as well.
            QVERIFY2(control && (control->focusPolicy() & Qt::TabFocus), qPrintable(key));
        }
        auto* help = _s.find<QAbstractButton>(QStringLiteral("flow-help"));
        help->setFocus();
        // Return here and Enter below are two keys to Qt, the main one and the keypad's; the bars
        // take both.
        QTest::keyClick(help, Qt::Key_Return);
        velk::ui::VelkBottomSheet* sheet = nullptr;
        QTRY_VERIFY((sheet = _s.window->findChild<velk::ui::VelkBottomSheet*>()) && sheet->isVisible());
        QPointer<velk::ui::VelkBottomSheet> held(sheet);
        QTest::keyClick(sheet, Qt::Key_Escape);
        QTRY_VERIFY(!held || held->hasFinished());
        auto* footprint = _s.find<QAbstractButton>(QStringLiteral("flow-mode-footprint"));
        QTest::keyClick(footprint, Qt::Key_Enter);
        QCOMPARE(page->controller()->settings.mode, QStringLiteral("footprint"));
    }

    void endingSavesOnceAndDisposesInOrder()
    {
        OrderFlowStudioPage* page = _s.open();
        QVERIFY(_s.feed(studioData(studioAt)));
        QVERIFY(page->controller()->settings.triptych == false);
        velk::testing::awaitTask(page->_multi());
        QCOMPARE(page->small().size(), 2);
        QStringList order;
        const auto record = [&order](QObject* object, const QString& name) {
            // The signal is sent while an object is being destroyed, so the list holds the order
            // of destruction. The handler keeps a reference to order, which must outlive the
            // objects; the names are copied.
            QObject::connect(object, &QObject::destroyed, [&order, name] { order << name; });
        };
        record(page->controller(), QStringLiteral("c"));
        record(page->small()[0], QStringLiteral("a"));
        record(page->small()[1], QStringLiteral("b"));
        record(page->smallHover()[0], QStringLiteral("hover a"));
        record(page->smallHover()[1], QStringLiteral("hover b"));
        record(page->hover(), QStringLiteral("hover"));
        QPointer<OrderFlowController> c = page->controller();
        QList<QPointer<OrderFlowController>> small{page->small()[0], page->small()[1]};
        _s.window.reset();
        // The page is gone but its controllers are still there, disposed: that happens at once,
        // while their deletion comes later. Hence the weak pointers here and the retry below.
        QVERIFY(c && c->disposed());
        QVERIFY(small[0]->disposed() && small[1]->disposed());
        QTRY_COMPARE(order, (QStringList{QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b"),
                                         QStringLiteral("hover a"), QStringLiteral("hover b"), QStringLiteral("hover")}));
        // The layout, saved once with multi-chart on.
        const QDir layouts(_s.folder->path() + QStringLiteral("/order-flow-layouts"));
        QTRY_COMPARE(layouts.entryList(QDir::Files).size(), 1);
        QFile file(layouts.filePath(layouts.entryList(QDir::Files).first()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Off when the page opened and switched on since, so true shows that the stored layout is
        // the latest one.
        QCOMPARE(velk::models::decodeJson(file.readAll())["triptych"], Json(true));
    }
};

} // namespace

VELK_TEST_MAIN(TestOrderFlowStudioPage)

#include "test_order_flow_studio_page.moc"
