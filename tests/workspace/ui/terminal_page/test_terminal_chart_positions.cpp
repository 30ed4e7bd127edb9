/*
 * Works on the terminal's page state without the page widget, and checks how open positions are
 * hit, tapped, dragged and put up for confirmation. A gesture or a review ends as one pending
 * action in `_positionDraft`; a review of a native position also sets `_draftIdentity`, which ties
 * the action to a broker login. The confirmation panel is shown and placed from that action, and
 * its hooks clear it or bring in a newer book. The line tests share one plot on which a price unit
 * is 4 px, so their expected pixels can be worked out by hand. The age of the book is measured on
 * the store's manual clock.
 */
#include "tests/support/test_main.h"
#include "tests/support/trading_fixture.h"
#include "tests/workspace/ui/terminal_page/terminal_native_rig.h"
#include "workspace/core/models/models.h"
#include "workspace/ui/chart_painter/chart_geometry.h"
#include "workspace/ui/chart_position_confirm/chart_position_confirm.h"
#include "workspace/ui/chart_tools/chart_tool_sheet.h"
#include "workspace/ui/components/overlays/adaptive_panel.h"
#include "workspace/ui/terminal_page/terminal_page_state.h"
#include "workspace/ui/trade_ticket/native_trade_ticket.h"

#include <QApplication>
#include <QToolButton>
#include <QtTest>

using velk::Json;
using velk::testing::NativeTerminalRig;
using velk::testing::RunningTask;
using velk::testing::TradingFixture;
using velk::ui::NativeBrokerPosition;
using velk::ui::chart_terminal::ChartGeometry;
using velk::ui::chart_terminal::PriceRange;
using velk::ui::chart_terminal::TerminalPageState;

// Plot 400 x 400 over prices 2300..2400: a price p lies at y = 400 - (p - 2300) * 4.
static ChartGeometry positionsGeometry()
{
    velk::workspace::BarList bars;
    // The candles stay between 2348 and 2352. The tests need them to build a geometry; the price
    // lines follow the fixed range below.
    for (int i = 0; i < 48; ++i) {
        bars.append(velk::workspace::Bar(1'767'225'600.0 + 300 * i, 2350, 2352, 2348, 2351, 1));
    }
    // Of the 464 x 428 px, 64 px on the right go to the price axis and 28 px at the bottom lie
    // below the plot, which leaves 400 x 400.
    return ChartGeometry(bars, QSizeF(464, 428), 48, 0, PriceRange(2300, 2400));
}

static velk::ui::NativeTradeTicket* positionsOpenTicket()
{
    // The ticket opens in a panel of its own and not inside the test's window, so the search goes
    // through the top-level widgets. Hidden panels are passed over, so that one already closed is
    // not taken for the open ticket.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* panel = qobject_cast<velk::ui::VelkPanel*>(widget); panel && panel->isVisible()) {
            if (auto* ticket = panel->findChild<velk::ui::NativeTradeTicket*>()) {
                return ticket;
            }
        }
    }
    return nullptr;
}

class TestTerminalChartPositions : public QObject {
    Q_OBJECT

    TradingFixture t;

    // A state from the rig that works with this fixture's trading, so both sides of a test use the
    // same store and clock.
    std::unique_ptr<TerminalPageState> makeState(NativeTerminalRig& rig)
    {
        velk::testing::nativeRigBilling(*t.f.store);
        auto state = rig.make();
        state->_trading = t.trading;
        return state;
    }

    // Both optionals are taken as filled: the record must be readable and the state must have a
    // broker identity. It is therefore not called in the preview row further down.
    static NativeBrokerPosition readPosition(TerminalPageState& state, const Json& record)
    {
        return *NativeBrokerPosition::read(record, *state.nativeBrokerIdentity());
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(t.start()); }
    void init() { t.reset(); }

    void hitsFollowTheLinesOfTheBook_data()
    {
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<bool>("protectionOnly");
        QTest::addColumn<QString>("ticket");
        QTest::addColumn<QString>("level");
        // The stop at 2330 lies at y = 400 - 30 * 4 = 280. A point at 267 is 13 px away and still
        // hits; 266 is 14 px away and misses.
        QTest::newRow("13 px above the stop") << QPointF(100, 267) << false << "1" << "stopLoss";
        QTest::newRow("14 px above the stop") << QPointF(100, 266) << false << "" << "";
        // The entry at 2350 lies at y = 200, so this point is 3 px off. Where several positions
        // have their entry there, the first in the list is taken.
        QTest::newRow("entry line") << QPointF(100, 203) << false << "1" << "openPrice";
        // With protection only, entry lines are left out and the nearest stop or target is too far
        // away.
        QTest::newRow("entry line, protection only") << QPointF(100, 203) << true << "" << "";
        // This point and the next lie exactly on the stop's height. They miss because x is outside
        // the plot, which runs from 0 to 400.
        QTest::newRow("left of the chart") << QPointF(-1, 280) << false << "" << "";
        QTest::newRow("on the price axis") << QPointF(401, 280) << false << "" << "";
        // The first position's missing target is offered where the painter
        // puts its placeholder (12 above the entry); the second's is not.
        QTest::newRow("first position's placeholder target") << QPointF(100, 152) << false << "1" << "takeProfit";
        // The second stop, 2325, lies at y = 300. The first one at 280 is 20 px away and out of
        // reach.
        QTest::newRow("second position's own stop") << QPointF(100, 300) << false << "2" << "stopLoss";
        // The third stop, 2310, lies exactly here at y = 360, so it is the missing identifier that
        // prevents the hit.
        QTest::newRow("position without identifier") << QPointF(100, 360) << false << "" << "";
    }
    void hitsFollowTheLinesOfTheBook()
    {
        QFETCH(QPointF, point);
        QFETCH(bool, protectionOnly);
        QFETCH(QString, ticket);
        QFETCH(QString, level);
        NativeTerminalRig rig(t.f);
        auto state = makeState(rig);
        // The 0 stands for a missing target, which is what calls for a placeholder.
        Json first = velk::testing::nativeRigPosition("1", rig.now(), 2330, 0);
        Json second = velk::testing::nativeRigPosition("2", rig.now(), 2325, 0);
        Json anonymous = velk::testing::nativeRigPosition("3", rig.now(), 2310, 0);
        anonymous.erase("identifier");
        state->_positions = {first, second, anonymous};
        const std::optional<Json> hit = state->_tradeHit(positionsGeometry(), point, protectionOnly);
        // A miss is turned into empty text, so the rows without a hit go through the same
        // comparisons.
        QCOMPARE(hit ? velk::models::textValue(hit->at("position"), "ticket", QString()) : QString(), ticket);
        QCOMPARE(hit ? velk::models::textValue(*hit, "level", QString()) : QString(), level);
        if (hit) {
            // The map as received, never the substituted copy.
            QCOMPARE(hit->at("position"), ticket == u"1" ? first : second);
        }

        // With positions switched off no point hits, including the ones that have just done so.
        state->_prefs["manual"]["showPositions"] = false;
        QVERIFY(!state->_tradeHit(positionsGeometry(), point, protectionOnly));
    }

    // Only the band at the entry line's right end closes; elsewhere the
    // ticket opens with "modify" and no pending action is made.
    void tapsCloseOrOpenTheTicket()
    {
        NativeTerminalRig rig(t.f);
        auto state = makeState(rig);
        QWidget window;
        window.resize(1200, 900);
        // The widget the ticket is opened from; this state has no page to supply one.
        state->_viewContext = &window;
        const Json position = velk::testing::nativeRigPosition("1", rig.now());
        state->_positions = {position};
        const ChartGeometry geometry = positionsGeometry();

        // x = 380 falls in the closing band and x = 370, used further down, does not, so on this
        // 400 px plot the band begins between the two.
        std::optional<Json> hit = state->_tradeHit(geometry, QPointF(380, 200));
        QVERIFY(hit);
        velk::testing::awaitTask(state->_tradeTap(geometry, *hit, 380));
        QVERIFY(state->_positionDraft);
        QCOMPARE((*state->_positionDraft)["action"], "close");
        // The height of the entry line, 400 - 50 * 4, at which the panel will be placed.
        QCOMPARE((*state->_positionDraft)["anchorY"], 200.0);
        // An action tapped on the canvas is not tied to a broker login.
        QVERIFY(!state->_draftIdentity);
        // Cleared so that the checks below speak for the second tap alone.
        state->_positionDraft.reset();

        hit = state->_tradeHit(geometry, QPointF(370, 200));
        // This task lasts as long as the ticket is open, so it runs beside the test. Awaiting it
        // here would keep the test from ever reaching the close button.
        RunningTask tap(state->_tradeTap(geometry, *hit, 370));
        velk::ui::NativeTradeTicket* ticket = nullptr;
        QTRY_VERIFY((ticket = positionsOpenTicket()));
        QCOMPARE(ticket->state().inputs().action, QStringLiteral("modify"));
        // The state is suspended while the ticket is open and released when the tap's task ends.
        QVERIFY(state->_suspended);
        QVERIFY(!state->_positionDraft);
        velk::ui::chart_tools::sheetOf(ticket)->closeButton()->click();
        QVERIFY(tap.wait());
        QVERIFY(!state->_suspended);
        QVERIFY(!state->_positionDraft);
    }

    void dropsAccumulateOnAnUnchangedPosition_data()
    {
        QTest::addColumn<bool>("brokerMovedStop");
        QTest::newRow("unchanged") << false;
        QTest::newRow("stop moved by the broker") << true;
    }
    void dropsAccumulateOnAnUnchangedPosition()
    {
        QFETCH(bool, brokerMovedStop);
        NativeTerminalRig rig(t.f);
        auto state = makeState(rig);
        Json position = velk::testing::nativeRigPosition("1", rig.now());
        state->_positions = {position};
        const ChartGeometry geometry = positionsGeometry();

        velk::testing::awaitTask(state->_tradeDrop(geometry, position, QStringLiteral("stopLoss"), 2335));
        // Kept as text, because the second drop replaces the draft.
        const QString firstId = velk::models::textValue(*state->_positionDraft, "id", QString());
        if (brokerMovedStop) {
            // The stop is no longer the one the first drop was made on, so the pending 2335 must
            // not be carried over to the second drop.
            position["stopLoss"] = 2333.0;
            state->_positions = {position};
        }
        // On an unchanged position this adds the target to the pending stop, giving one modify
        // with 2335 and 2380.
        velk::testing::awaitTask(state->_tradeDrop(geometry, position, QStringLiteral("takeProfit"), 2380));
        const Json& draft = *state->_positionDraft;
        QCOMPARE(draft["action"], "modify");
        QCOMPARE(draft["target"], 2380.0);
        QCOMPARE(draft.contains("stop"), !brokerMovedStop);
        if (!brokerMovedStop) {
            QCOMPARE(draft["stop"], 2335.0);
        }
        // Each drop gets a new id, even when it keeps prices from the one before.
        QVERIFY(velk::models::textValue(draft, "id", QString()) != firstId);
        // The anchor follows the latest drop: 2380 lies at y = 400 - 80 * 4 = 80.
        QCOMPARE(draft["anchorY"], 80.0);

        // The canvas draws the pending prices and the line being dragged.
        state->_dragTarget = Json{{"position", position}, {"level", "stopLoss"}, {"price", 2320.0}};
        // The line being dragged goes before the pending price: the stop is drawn at 2320 whether
        // or not a pending stop exists, while the target comes from the draft.
        const velk::models::JsonList drawn = state->_canvasPositions();
        QCOMPARE(drawn.size(), std::size_t(1));
        QCOMPARE(drawn[0]["takeProfit"], 2380.0);
        QCOMPARE(drawn[0]["stopLoss"], 2320.0);
    }

    // A native review needs a fresh, unchanged book of the broker login;
    // the freshness follows the store's clock.
    void nativeReviewsNeedAFreshUnchangedBook()
    {
        NativeTerminalRig rig(t.f);
        auto state = makeState(rig);
        const Json observed = velk::testing::nativeRigPosition("1", rig.now());
        state->_positions = {observed};
        const NativeBrokerPosition shown = readPosition(*state, observed);

        // The record was stamped before this step, so it is now 21 s old and past the limit of 20
        // s. The review is refused although its terms still match.
        t.f.clock->advance(21'000);
        state->_reviewNativePosition(shown, QStringLiteral("close"));
        QVERIFY(!state->_positionDraft);

        // A fresh book with equal terms: the chart's position is still that one.
        const Json fresh = velk::testing::nativeRigPosition("1", rig.now());
        // The same terms with a new time stamp are enough to make the position reviewable again.
        state->_positions = {fresh};
        state->_reviewNativePosition(readPosition(*state, fresh), QStringLiteral("close"));
        QVERIFY(state->_positionDraft);
        // The draft remembers the login it was made under, which later decides whether it may
        // still be shown.
        QCOMPARE(*state->_draftIdentity, *state->nativeBrokerIdentity());
        QVERIFY(state->_nativeDraftCanConfirm());
        // One millisecond past the 20 s. Confirming is blocked, yet the context stays current: an
        // old book stops the confirmation without discarding the draft.
        t.f.clock->advance(20'001);
        QVERIFY(!state->_nativeDraftCanConfirm());
        QVERIFY(state->_nativeDraftContextCurrent());

        // Changed terms are not reviewable.
        state->_positionDraft.reset();
        // The book has the stop at 2331 while the reviewed copy still has 2330. Both carry the
        // present time, so the difference in terms is what refuses the review.
        Json moved = velk::testing::nativeRigPosition("1", rig.now(), 2331);
        state->_positions = {moved};
        state->_reviewNativePosition(readPosition(*state, velk::testing::nativeRigPosition("1", rig.now())),
                                     QStringLiteral("close"));
        QVERIFY(!state->_positionDraft);
    }

    void modifyNeedsATickSize_data()
    {
        QTest::addColumn<double>("tickSize");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("reviewed");
        // A tick size of 0 blocks a modify, which sets prices, but not a close, which sets none.
        QTest::newRow("no tick, modify") << 0.0 << "modify" << false;
        QTest::newRow("no tick, close") << 0.0 << "close" << true;
        QTest::newRow("tick, modify") << 0.01 << "modify" << true;
    }
    void modifyNeedsATickSize()
    {
        QFETCH(double, tickSize);
        QFETCH(QString, action);
        QFETCH(bool, reviewed);
        NativeTerminalRig rig(t.f);
        auto state = makeState(rig);
        const Json record = velk::testing::nativeRigPosition("1", rig.now(), 2330, 2370, tickSize);
        state->_positions = {record};
        state->_reviewNativePosition(readPosition(*state, record), action);
        QCOMPARE(state->_positionDraft.has_value(), reviewed);
        if (reviewed) {
            QVERIFY(state->_nativeDraftCanConfirm());
        }
    }

    void droppedProtectionBecomesAModify_data()
    {
        QTest::addColumn<int>("level");
        // Levels travel through the table as plain ints and are cast back to the enum where they
        // are used.
        QTest::addColumn<double>("price");
        QTest::addColumn<bool>("reviewed");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        // 0 is a valid price here and means that the level is taken away, unlike the negative and
        // non-finite values below, which are refused.
        QTest::newRow("take-profit removed") << int(velk::ui::NativeProtectionLevel::takeProfit) << 0.0 << true
                                             << "target" << "0.0";
        // The text form keeps a decimal for whole prices: "2345.0", not "2345".
        QTest::newRow("whole stop") << int(velk::ui::NativeProtectionLevel::stopLoss) << 2345.0 << true << "stop"
                                    << "2345.0";
        QTest::newRow("negative") << int(velk::ui::NativeProtectionLevel::stopLoss) << -1.0 << false << "" << "";
        QTest::newRow("not a number") << int(velk::ui::NativeProtectionLevel::takeProfit)
                                      << std::numeric_limits<double>::quiet_NaN() << false << "" << "";
        QTest::newRow("infinite") << int(velk::ui::NativeProtectionLevel::takeProfit)
                                  << std::numeric_limits<double>::infinity() << false << "" << "";
    }
    void droppedProtectionBecomesAModify()
    {
        QFETCH(int, level);
        QFETCH(double, price);
        QFETCH(bool, reviewed);
        QFETCH(QString, key);
        QFETCH(QString, text);
        NativeTerminalRig rig(t.f);
        auto state = makeState(rig);
        const Json record = velk::testing::nativeRigPosition("1", rig.now());
        state->_positions = {record};
        state->_reviewNativeProtection(
            {readPosition(*state, record), velk::ui::NativeProtectionLevel(level), price});
        // A refused price leaves no pending action at all, not one with the level missing.
        QCOMPARE(state->_positionDraft.has_value(), reviewed);
        if (!reviewed) {
            return;
        }
        const Json& draft = *state->_positionDraft;
        QCOMPARE(draft["action"], "modify");
        // The draft holds each dropped price twice, as a number under "stop" or "target" and as
        // text under the same key with "Text" added.
        QCOMPARE(draft[key.toStdString()], price);
        QCOMPARE(draft[QString(key + u"Text").toStdString()], text.toStdString());
        // The other level keeps the position's own.
        QCOMPARE(draft[key == u"stop" ? "target" : "stop"], key == u"stop" ? 2370.0 : 2330.0);

        // A second drop on the same unchanged position keeps the first one.
        const auto other = velk::ui::NativeProtectionLevel(1 - level);
        // `1 - level` swaps the two levels and so relies on their enum values being 0 and 1. The
        // other level is dropped at 2360 on the same record.
        state->_reviewNativeProtection({readPosition(*state, record), other, 2360});
        QCOMPARE((*state->_positionDraft)[key.toStdString()], price);

        // The chart's own view of the draft. A removed target has to show up in it as 0 and not as
        // an absent value, or the dereference below would have nothing to read.
        const std::optional<velk::ui::NativeProtectionDraft> shown = state->_nativeProtectionDraft();
        QVERIFY(shown);
        QCOMPARE(key == u"stop" ? *shown->stop : *shown->target, price);
    }

    // The panel: a blotter "close" shows without identity 58 from the top of
    // the native chart; switching account hides a native action and its draft.
    void confirmationPanelFollowsThePendingAction()
    {
        NativeTerminalRig rig(t.f);
        auto state = makeState(rig);
        QWidget area;
        area.resize(600, 500);
        const Json record = velk::testing::nativeRigPosition("1", rig.now());
        state->_positions = {record};

        velk::testing::awaitTask(state->_positionAction(record, QStringLiteral("close")));
        // Passing null asks for a new panel. It is held in a QPointer because the state may delete
        // it, which the last check relies on.
        QPointer<velk::ui::ChartPositionConfirm> panel = state->_hostPositionConfirm(&area, nullptr, true);
        QVERIFY(panel);
        // 58 px from the top on a native chart, whatever anchor the action has.
        QCOMPARE(panel->geometry().topLeft(), QPoint(8, 58));
        QCOMPARE(panel->width(), 284);
        QCOMPARE(panel->draft()["action"], "close");
        QVERIFY(panel->current());

        // While busy, actions, reviews and selection do nothing.
        const Json pending = *state->_positionDraft;
        // Set by hand to stand for a confirmation that is under way.
        state->_confirmBusy = true;
        velk::testing::awaitTask(state->_positionAction(record, QStringLiteral("modify"), std::nullopt,
                                                        QStringLiteral("stopLoss"), Json{{"stop", 2331.0}}));
        state->_reviewNativePosition(readPosition(*state, record), QStringLiteral("close"));
        state->_selectNativePosition(readPosition(*state, velk::testing::nativeRigPosition("2", rig.now())));
        // The pending close must survive unchanged, since it is the action being confirmed.
        QCOMPARE(*state->_positionDraft, pending);
        // The refused review must not leave its identity behind on an action that had none.
        QVERIFY(!state->_draftIdentity);

        // "done" clears the action, its identity and the busy flag.
        state->_positionConfirmHooks().onDismiss();
        QVERIFY(!state->_positionDraft && !state->_draftIdentity && !state->_confirmBusy);
        // Hosting again without an action returns no panel, even though the old one is passed in.
        QVERIFY(!state->_hostPositionConfirm(&area, panel, true));

        // Unlike the blotter's action above, a review carries the broker identity, so the switch
        // of account below can hide it.
        state->_reviewNativePosition(readPosition(*state, record), QStringLiteral("modify"));
        QVERIFY(state->_positionConfirmShown());
        QVERIFY(state->_nativeProtectionDraft());
        panel = state->_hostPositionConfirm(&area, nullptr, true);
        QVERIFY(panel);
        // The new account has a different login from the one remembered with the draft, so panel
        // and native draft are both hidden.
        t.f.store->setAccount(QStringLiteral("acc-2"));
        QVERIFY(!state->_positionConfirmShown());
        QVERIFY(!state->_nativeProtectionDraft());
        QVERIFY(!state->_hostPositionConfirm(&area, panel, true));
        // The panel is deleted once the event loop runs, which the QPointer shows by becoming
        // null.
        QTRY_VERIFY(!panel);
    }

    void positionsFromThePanel_data()
    {
        QTest::addColumn<bool>("nativeChart");
        QTest::addColumn<bool>("nativeAction");
        QTest::addColumn<bool>("replaced");
        // The panel's positions are taken on a canvas chart and, on a native chart, when the draft
        // belongs to the current login. In the last row no identity is set, so the native chart
        // keeps its book.
        QTest::newRow("canvas chart") << false << false << true;
        QTest::newRow("native chart, current draft") << true << true << true;
        QTest::newRow("native chart, canvas action") << true << false << false;
    }
    void positionsFromThePanel()
    {
        QFETCH(bool, nativeChart);
        QFETCH(bool, nativeAction);
        QFETCH(bool, replaced);
        NativeTerminalRig rig(t.f);
        auto state = makeState(rig);
        if (!nativeChart) {
            // The preview has no native identity, and that is what makes the chart a canvas one in
            // this test.
            t.f.store->startPreview();
        }
        QCOMPARE(state->nativeIdentity().has_value(), nativeChart);
        const Json record = velk::testing::nativeRigPosition("1", rig.now());
        state->_positions = {record};
        if (nativeAction) {
            state->_reviewNativePosition(readPosition(*state, record), QStringLiteral("close"));
            QVERIFY(state->_draftIdentity);
        }
        // Ticket 9 does not occur in the book, so the front position tells whether the list was
        // replaced.
        const Json newer = velk::testing::nativeRigPosition("9", rig.now());
        state->_positionConfirmHooks().onPositions({newer});
        QCOMPARE(state->_positions.front() == newer, replaced);
    }

    void panelPlacement_data()
    {
        QTest::addColumn<QSize>("area");
        QTest::addColumn<bool>("nativeChart");
        QTest::addColumn<double>("anchorY");
        QTest::addColumn<QRect>("rect");
        // The height is 500 - 58 - 8 = 434, and the anchor of 300 plays no part.
        QTest::newRow("native") << QSize(600, 500) << true << 300.0 << QRect(8, 58, 284, 434);
        // The top edge lies 24 px above the anchor, 100 - 24 = 76. The height is the area's less 8
        // px at either end, 500 - 16 = 484.
        QTest::newRow("canvas at the anchor") << QSize(600, 500) << false << 100.0 << QRect(8, 76, 284, 484);
        // 10 - 24 would be -14, so the top edge is held at 8.
        QTest::newRow("canvas near the top") << QSize(600, 500) << false << 10.0 << QRect(8, 8, 284, 484);
        // 470 - 24 = 446 is too low and is brought back to 247.
        QTest::newRow("canvas near the bottom") << QSize(600, 500) << false << 470.0 << QRect(8, 247, 284, 484);
        QTest::newRow("canvas, no anchor") << QSize(600, 500) << false << -1.0 << QRect(8, 212, 284, 484);
        // 100 - 16 = 84 is below the smallest width, so 120 is used even though it is wider than
        // the area.
        QTest::newRow("small canvas") << QSize(100, 200) << false << 150.0 << QRect(8, 8, 120, 184);
        // 60 - 58 - 8 is negative, so the smallest height of 48 applies.
        QTest::newRow("tiny native") << QSize(100, 60) << true << 0.0 << QRect(8, 58, 120, 48);
    }
    void panelPlacement()
    {
        QFETCH(QSize, area);
        QFETCH(bool, nativeChart);
        QFETCH(double, anchorY);
        QFETCH(QRect, rect);
        NativeTerminalRig rig(t.f);
        auto state = makeState(rig);
        Json action{{"id", "a"}, {"action", "close"}, {"position", Json::object()}};
        // A negative anchor in the table means that the action has no "anchorY" at all.
        if (anchorY >= 0) {
            action["anchorY"] = anchorY;
        }
        state->_positionDraft = action;
        QCOMPARE(state->_positionConfirmRect(area, nativeChart), rect);
    }
};

VELK_TEST_MAIN(TestTerminalChartPositions)

#include "test_terminal_chart_positions.moc"
