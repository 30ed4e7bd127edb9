/*
 * Opens the trade ticket in a tool sheet, once as a quick trade and once for a held position, and
 * checks which inputs reach the ticket and which requests reach the loopback service. Each test
 * scripts a snapshot, starts the sheet as a RunningTask, finds the ticket in the visible panel and
 * waits for its first load before touching it. Closing the panel ends the task. Throughout, reads
 * of the trading service are expected, while the count of posted commands must stay at zero.
 */
#include "tests/support/screenshots.h"
#include "tests/support/test_main.h"
#include "tests/support/trading_fixture.h"
#include "workspace/ui/chart_tools/chart_tool_sheet.h"
#include "workspace/ui/chart_tools/trade_sheets.h"
#include "workspace/ui/components/overlays/adaptive_panel.h"
#include "workspace/ui/pending_orders/pending_orders.h"
#include "workspace/ui/risk_manager/native_risk_manager.h"
#include "workspace/ui/trade_ticket/native_trade_ticket.h"
#include "workspace/ui/view/navigator.h"

#include <QApplication>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include <memory>

using velk::Json;
using velk::testing::RunningTask;
using velk::testing::TradingFixture;
using velk::ui::NativeTradeTicket;

// Finds the ticket through its visible panel, because the sheet calls return no widget. Null means
// that no sheet with a ticket is showing, which also serves as the check that it has closed.
static NativeTradeTicket* tradeSheetTicket()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* panel = qobject_cast<velk::ui::VelkPanel*>(widget); panel && panel->isVisible()) {
            if (auto* ticket = panel->findChild<NativeTradeTicket*>()) {
                return ticket;
            }
        }
    }
    return nullptr;
}

// The trade ticket in the tool sheet over the real ticket, client and
// loopback service.
class TestTradeSheets : public QObject {
    Q_OBJECT

    TradingFixture t;

private Q_SLOTS:
    // The service starts once; t.reset() puts the fixture back before every test and data row.
    void initTestCase() { QVERIFY(t.start()); }
    void init() { t.reset(); }

    // The ticket gets the sheet's inputs; opening and closing either sheet
    // sends no trading request.
    void openAndClose_data()
    {
        QTest::addColumn<bool>("position");
        QTest::newRow("quick trade") << false;
        QTest::newRow("position without a login") << true;
    }
    void openAndClose()
    {
        QFETCH(bool, position);
        Json snapshot = t.snapshot();
        // The position names a server but no login, so the ticket has to show a dash for the login
        // while the other fields come from this record.
        const Json held{{"ticket", "77"},   {"identifier", "77"}, {"symbol", "XAUUSD"}, {"side", "buy"},
                        {"volume", 0.5},    {"openPrice", 2340.5}, {"server", "Demo-MT5"}};
        snapshot["positions"] = Json::array({held});
        // Scripted before the sheet opens, since the ticket reads the service as soon as it is
        // there.
        t.scriptSnapshot(snapshot);
        QWidget window;
        window.resize(1200, 900);
        window.show();
        std::unique_ptr<RunningTask> task;
        if (position) {
            task = std::make_unique<RunningTask>(velk::ui::chart_tools::positionTradeSheet(
                &window, t.f.store.get(), t.trading, TradingFixture::instrument, held, QStringLiteral("close")));
        } else {
            task = std::make_unique<RunningTask>(velk::ui::chart_tools::tradeSheet(&window, t.f.store.get(), t.trading,
                                                                                   TradingFixture::instrument));
        }
        NativeTradeTicket* ticket = nullptr;
        QTRY_VERIFY((ticket = tradeSheetTicket()));
        const velk::ui::NativeTradeTicketInputs& inputs = ticket->state().inputs();
        QCOMPARE(inputs.instrument, TradingFixture::instrument);
        QVERIFY(inputs.active);
        // Only the position sheet sets positionBook; the quick sheet has "quick" set and no
        // position at all.
        QCOMPARE(inputs.positionBook, position);
        QVERIFY(!inputs.embedded);
        if (position) {
            QCOMPARE(inputs.login, QStringLiteral("—"));
            QCOMPARE(inputs.server, QStringLiteral("Demo-MT5"));
            QCOMPARE(inputs.symbol, QStringLiteral("XAUUSD"));
            QCOMPARE(inputs.action, QStringLiteral("close"));
            QCOMPARE(*inputs.position, held);
        } else {
            QVERIFY(inputs.quick);
            QVERIFY(!inputs.position);
            // With nothing chosen yet, the quick form starts on buy with a size of 1.
            QCOMPARE(ticket->state()._side, QStringLiteral("buy"));
            QCOMPARE(ticket->state()._size.text(), QStringLiteral("1"));
        }
        // Both halves are needed: _loading may also be false before the first request has gone
        // out, so the request count proves that a load really took place.
        QTRY_VERIFY(!ticket->state()._loading && t.f.fake.requestsTo("/api/trading").size() > 0);
        QTest::qWait(200);
        velk::testing::saveScreenshot(velk::ui::chart_tools::sheetOf(ticket)->grab().toImage(),
                                      position ? QStringLiteral("trade_sheet_position")
                                               : QStringLiteral("trade_sheet_quick"));
        velk::ui::chart_tools::sheetOf(ticket)->closeButton()->click();
        QVERIFY(task->wait());
        QTRY_VERIFY(!tradeSheetTicket());
        // Allows a command sent on closing to arrive before the count is taken.
        QTest::qWait(100);
        QCOMPARE(t.postedCommands().size(), 0);
    }

    // The quick form's chips open their pages inside the sheet, which has no
    // workspace navigator above it; back on the ticket it reads again.
    void chipsOpenTheirPages_data()
    {
        QTest::addColumn<QString>("chip");
        QTest::addColumn<bool>("risk");
        QTest::newRow("Risk Manager") << QStringLiteral("quick-chip-risk") << true;
        QTest::newRow("Limit / Stop") << QStringLiteral("quick-chip-pending") << false;
    }
    void chipsOpenTheirPages()
    {
        QFETCH(QString, chip);
        QFETCH(bool, risk);
        t.scriptSnapshot(t.snapshot());
        QWidget window;
        window.resize(1200, 900);
        window.show();
        RunningTask task(
            velk::ui::chart_tools::tradeSheet(&window, t.f.store.get(), t.trading, TradingFixture::instrument));
        NativeTradeTicket* ticket = nullptr;
        QTRY_VERIFY((ticket = tradeSheetTicket()));
        // The first load has to be over, or its requests could be mistaken for the new read
        // expected after going back.
        QTRY_VERIFY(!ticket->state()._loading && t.f.fake.requestsTo("/api/trading").size() > 0);
        QPushButton* button = nullptr;
        // Polls for a chip that is both present and enabled, as a click on a disabled button would
        // do nothing.
        QTRY_VERIFY((button = ticket->findChild<QPushButton*>(chip)) && button->isEnabled());
        // The host window is a plain widget with no navigator, so the one found here must belong
        // to the sheet.
        velk::ui::Navigator* pages = velk::ui::Navigator::of(ticket);
        QVERIFY(pages);
        // Switched off before the click, so that neither opening the page nor going back has to
        // wait for a transition.
        pages->setAnimationsEnabled(false);
        button->click();
        // The ticket is the first page and the chip's page the second.
        QTRY_COMPARE(pages->depth(), 2);
        QWidget* page = pages->top()->page();
        // The expected widget may be the page itself or lie somewhere inside it, so both are
        // accepted.
        if (risk) {
            QVERIFY(qobject_cast<velk::ui::NativeRiskManager*>(page) || page->findChild<velk::ui::NativeRiskManager*>());
        } else {
            QVERIFY(qobject_cast<velk::ui::NativePendingOrders*>(page)
                    || page->findChild<velk::ui::NativePendingOrders*>());
        }
        // The new page must still be inside the tool sheet and not in a window of its own.
        QVERIFY(velk::ui::chart_tools::sheetOf(page));
        // Counted while the chip's page is on top; after pop() the number has to rise, which shows
        // that the ticket reads again instead of keeping its old data.
        const qsizetype reads = t.f.fake.requestsTo("/api/trading").size();
        pages->pop();
        QTRY_COMPARE(pages->depth(), 1);
        QTRY_VERIFY(t.f.fake.requestsTo("/api/trading").size() > reads);
        QCOMPARE(t.postedCommands().size(), 0);
        velk::ui::chart_tools::sheetOf(ticket)->closeButton()->click();
        QVERIFY(task.wait());
    }
};

VELK_TEST_MAIN(TestTradeSheets)

#include "test_trade_sheets.moc"
