/*
 * Drives the trades page from live reads written as JSON and checks what it shows: the risk
 * figures, the position rows, the error texts, the tile columns and the navigation. Most tests go
 * through sampleTrades(), which starts the sample workspace, puts the given read in the store and
 * opens a TradesWindow on it. The last two sign in instead and let the page fetch scripted replies
 * from the fake server. The page updates some time after a click or a new read, so such checks
 * wait with the QTRY macros and look widgets up by name again.
 */
#include "tests/support/screenshots.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/resource_view.h"
#include "workspace/ui/native_pages/native_page.h"
#include "workspace/ui/theme/platform_settings.h"
#include "workspace/ui/trade_ticket/native_trade_ticket.h"

#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using namespace velk;
using namespace velk::ui;
using velk::testing::ScriptedReply;

namespace {

// Empty `positions` leaves the key out altogether, which the page treats as no book, while "[]" is
// a book with nothing in it. `extra` is pasted in before the closing brace, so it must bring its
// own leading comma. tradesLive("[]") gives {"info":{"balance":500,"equity":400},"positions":[]}.
QByteArray tradesLive(const QByteArray& positions, const QByteArray& info = R"({"balance":500,"equity":400})",
                      const QByteArray& extra = {})
{
    QByteArray reply = R"({"info":)" + info;
    if (!positions.isEmpty())
        reply += R"(,"positions":)" + positions;
    return reply + extra + "}";
}

// A window with its own platform settings, holding the trades page of the
// sample workspace with the given live read.
struct TradesWindow {
    QWidget window;
    // Owned by the window as its child, so nothing deletes it here. It must stay declared after
    // `window`, whose address it takes while the members are being built.
    FakePlatformSettings* settings = new FakePlatformSettings(&window);
    NativePage* page = nullptr;

    TradesWindow(workspace::VelkStore* store, NativePage::Navigate navigate = {}, int width = 1000)
    {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        page = new NativePage(store, workspace::VelkPage::positions, false, true, std::move(navigate));
        // The layout makes the page a child of the window, which then owns it.
        layout->addWidget(page);
        window.resize(width, 900);
        window.show();
    }

    QWidget* named(const QString& name) const { return page->findChild<QWidget*>(name); }
    // A missing label reads as an empty string, so a comparison with real text fails instead of
    // crashing the test.
    QString label(const QString& name) const
    {
        auto* label = page->findChild<QLabel*>(name);
        return label ? label->text() : QString();
    }
    // The values of the tiles in child order, taken from a property rather than from painted text.
    // Direct children only, so a card nested inside a tile would not be counted. Without the grid
    // the list is empty.
    QStringList figures() const
    {
        QStringList values;
        if (QWidget* grid = named(QStringLiteral("positions-risk-tiles"))) {
            for (GlassCard* tile : grid->findChildren<GlassCard*>(Qt::FindDirectChildrenOnly))
                values << tile->property("figureValue").toString();
        }
        return values;
    }
    QString pill() const
    {
        auto* pill = page->findChild<Pill*>(QStringLiteral("positions-risk-pill"));
        return pill ? pill->label()->text() : QString();
    }
};

class TestTradesPage : public QObject {
    Q_OBJECT

    testing::StoreFixture f;

    // The order matters: preview first, then the store's own reads, then the read under test, and
    // the page last, so that the page is built on `live` from the start. The returned window must
    // outlive every widget pointer taken from it.
    std::unique_ptr<TradesWindow> sampleTrades(const QByteArray& live, NativePage::Navigate navigate = {})
    {
        f.store->startPreview();
        // The sample's own live read first, so that it cannot replace the one under test.
        testing::awaitTask(f.store->loadLive(true));
        testing::awaitTask(f.store->load(QStringLiteral("billing"), QStringLiteral("/api/billing")));
        // Written straight into the store under the live key, replacing what loadLive() left
        // there.
        f.store->updateResource(f.store->liveKey(), models::decodeJson(live));
        auto trades = std::make_unique<TradesWindow>(f.store.get(), std::move(navigate));
        // On failure QTRY_VERIFY leaves its function with a bare return, which would not compile
        // in one that returns a pointer, hence the lambda. A failure therefore ends the lambda
        // alone, and the window is still returned to the caller.
        [&] { QTRY_VERIFY(trades->named(QStringLiteral("positions-book"))); }();
        return trades;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Pinned so that the decimal points and digit grouping compared below do not depend on the
        // machine's locale.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QVERIFY(f.start());
    }
    // Qt Test calls this before every test function and every data row, so no row sees the store
    // of the one before.
    void init() { f.reset(); }

    // The figures are, in order, the summed profit, the summed lots, the fall of equity below
    // balance as a share of balance, and the margin level. A dash stands for a figure that cannot
    // be worked out.
    void floatingRisk_data()
    {
        QTest::addColumn<QByteArray>("live");
        QTest::addColumn<QString>("pill");
        QTest::addColumn<QStringList>("figures"); // all four, details open

        // 10.5 - 4 = 6.50 and 0.25 + 0.3 = 0.55; the fall is (500 - 400) / 500 = 20.0%, and
        // 812.345 is shown to one decimal.
        QTest::newRow("lots add up")
            << tradesLive(R"([{"symbol":"XAUUSD","lots":0.25,"profit":10.5},{"symbol":"EURUSD","lots":0.3,"profit":-4}])",
                          R"({"balance":500,"equity":400,"marginLevel":812.345})")
            << QStringLiteral("2 open")
            << QStringList{QStringLiteral("$6.50"), QStringLiteral("0.55"), QStringLiteral("20.0%"), QStringLiteral("812.3%")};
        // Equity above balance would give (500 - 600) / 500 = -20%, which is held at 0.0%. The
        // read has no marginLevel, hence the last dash.
        QTest::newRow("volume stands in for missing lots")
            << tradesLive(R"([{"symbol":"XAUUSD","volume":0.5,"profit":1}])", R"({"balance":500,"equity":600})")
            << QStringLiteral("1 open")
            << QStringList{QStringLiteral("$1.00"), QStringLiteral("0.50"), QStringLiteral("0.0%"), QStringLiteral("—")};
        // One value of the wrong type turns the whole sum into a dash rather than being skipped,
        // and the string "2" does not count as a number. Both positions are still counted in the
        // pill. The fall of (500 + 100) / 500 = 120% is held at 100.0%.
        QTest::newRow("lots that are no number spoil the sum")
            << tradesLive(R"([{"symbol":"XAUUSD","lots":"x","profit":1},{"lots":1,"profit":"2"}])",
                          R"({"balance":500,"equity":-100,"currency":"EUR"})")
            << QStringLiteral("2 open")
            << QStringList{QStringLiteral("—"), QStringLiteral("—"), QStringLiteral("100.0%"), QStringLiteral("—")};
        // An empty book has true sums of zero, but a balance of 0 leaves nothing to divide the
        // fall by.
        QTest::newRow("no exposure")
            << tradesLive("[]", R"({"balance":0,"equity":10})") << QStringLiteral("No exposure")
            << QStringList{QStringLiteral("$0.00"), QStringLiteral("0.00"), QStringLiteral("—"), QStringLiteral("—")};
        // Without the positions key the sums are unknown, not zero, and without a balance so is
        // the fall.
        QTest::newRow("no book")
            << tradesLive({}, R"({"equity":10})") << QStringLiteral("Unavailable")
            << QStringList{QStringLiteral("—"), QStringLiteral("—"), QStringLiteral("—"), QStringLiteral("—")};
    }

    void floatingRisk()
    {
        QFETCH(QByteArray, live);
        QFETCH(QString, pill);
        QFETCH(QStringList, figures);
        auto trades = sampleTrades(live);
        QCOMPARE(trades->pill(), pill);
        // While the details are closed only the profit and the lots have tiles.
        QCOMPARE(trades->figures(), figures.mid(0, 2));
        QVERIFY(!trades->named(QStringLiteral("positions-equity-line")));
        auto* details = trades->page->findChild<QPushButton*>(QStringLiteral("positions-risk-details"));
        QCOMPARE(details->text(), QStringLiteral("Risk details"));
        details->click();
        QTRY_COMPARE(trades->figures(), figures);
        // Found again by name, since opening the details rebuilds the page and `details` may no
        // longer be the button shown.
        QCOMPARE(trades->page->findChild<QPushButton*>(QStringLiteral("positions-risk-details"))->text(),
                 QStringLiteral("Less detail"));
        QVERIFY(trades->named(QStringLiteral("positions-equity-line")));
        QVERIFY(trades->page->riskDetailsOpen());
    }

    void theEquityLineAndTheSampleBook()
    {
        auto trades = sampleTrades(tradesLive(R"([{"symbol":"XAUUSD","side":"Buy","lots":0.25,"profit":-3}])",
                                              R"({"balance":500,"equity":497,"freeMargin":420.5})",
                                              R"(,"bookError":"Stops are being refreshed.")"));
        // The equity line exists only while the details are open.
        trades->page->findChild<QPushButton*>(QStringLiteral("positions-risk-details"))->click();
        QTRY_VERIFY(trades->named(QStringLiteral("positions-equity-line")));
        QCOMPARE(trades->label(QStringLiteral("positions-equity-line")), QStringLiteral("Equity $497.00 · Free margin $420.50"));
        QCOMPARE(trades->page->findChild<Pill*>(QStringLiteral("positions-open-pill"))->label()->text(), QStringLiteral("1 open"));
        QCOMPARE(trades->page->findChildren<QWidget*>(QStringLiteral("positions-sample-row")).size(), 1);
        QCOMPARE(trades->label(QStringLiteral("positions-sample-detail")), QStringLiteral("Buy · 0.25 lots"));
        QCOMPARE(trades->label(QStringLiteral("positions-sample-profit")), QStringLiteral("-$3.00"));
        // With a book present the error is shown beside its rows and does not replace them.
        QCOMPARE(trades->label(QStringLiteral("positions-book-error")), QStringLiteral("Stops are being refreshed."));
        QVERIFY(!trades->page->findChild<NativeTradeTicket*>());
        testing::saveScreenshot(trades->window.grab().toImage(), QStringLiteral("trades_page_sample"));
    }

    void theSampleBookWithoutPositions_data()
    {
        QTest::addColumn<QByteArray>("live");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("text");
        // The empty text column makes the test skip its label checks for this row.
        QTest::newRow("empty") << tradesLive("[]") << QStringLiteral("positions-empty") << QString();
        QTest::newRow("no book, no word") << tradesLive({}) << QStringLiteral("positions-unavailable")
                                          << QStringLiteral("Open positions are temporarily unavailable.");
        // Markup in the service's text must appear letter for letter. A QLabel left at its default
        // format would take the tags as rich text, which is why the test also checks for
        // Qt::PlainText.
        QTest::newRow("no book, the service's word")
            << tradesLive({}, R"({})", R"(,"bookError":"<b>Broker offline</b>")") << QStringLiteral("positions-unavailable")
            << QStringLiteral("<b>Broker offline</b>");
    }

    void theSampleBookWithoutPositions()
    {
        QFETCH(QByteArray, live);
        QFETCH(QString, shown);
        QFETCH(QString, text);
        auto trades = sampleTrades(live);
        QVERIFY(trades->named(shown));
        if (!text.isEmpty()) {
            auto* label = trades->page->findChild<QLabel*>(shown);
            QCOMPARE(label->text(), text);
            QCOMPARE(label->textFormat(), Qt::PlainText);
        }
        // Without a book the error stands in for the rows, not after them.
        QVERIFY(!trades->named(QStringLiteral("positions-book-error")));
    }

    void theRiskTilesTakeOneOrTwoColumns()
    {
        auto trades = sampleTrades(tradesLive("[]"));
        QWidget* grid = trades->named(QStringLiteral("positions-risk-tiles"));
        // 260 is the last width with one column and 261 the first with two. The property is read
        // straight after resize(), so the grid has to settle its columns in the resize itself.
        grid->resize(260, grid->height());
        QCOMPARE(grid->property("columns").toInt(), 1);
        grid->resize(261, grid->height());
        QCOMPARE(grid->property("columns").toInt(), 2);
        trades->settings->setTextScale(1.5);
        // The grid is fetched anew on each try, because a change of text scale may replace it; the
        // old pointer is not used again before it is reassigned.
        QTRY_COMPARE(trades->named(QStringLiteral("positions-risk-tiles"))->property("columns").toInt(), 1);
        grid = trades->named(QStringLiteral("positions-risk-tiles"));
        // At 1.5 times the text size even a wide grid keeps one column.
        grid->resize(900, grid->height());
        QCOMPARE(grid->property("columns").toInt(), 1);
    }

    void theRowsNavigate()
    {
        QList<workspace::VelkPage> navigated;
        auto trades = sampleTrades(tradesLive("[]"), [&navigated](workspace::VelkPage page) { navigated << page; });
        QWidget* manager = trades->named(QStringLiteral("positions-trade-manager"));
        // Four pixels from the right edge at half height, so the far end of the row has to react
        // as well.
        QTest::mouseClick(manager, Qt::LeftButton, {}, QPoint(manager->width() - 4, manager->height() / 2));
        trades->page->findChild<QPushButton*>(QStringLiteral("positions-open-terminal"))->click();
        QCOMPARE(navigated, (QList<workspace::VelkPage>{workspace::VelkPage::bots, workspace::VelkPage::terminal}));
    }

    void outsideTheSampleTheTicketHoldsTheBook()
    {
        f.signIn(QStringLiteral("acc-1"));
        // Both replies are scripted before the page is built, so that its first reads already find
        // them.
        f.fake.on("GET", "/api/billing", ScriptedReply::json(200, R"({"accounts":[]})"));
        f.fake.on("GET", "/api/account-insights",
                  ScriptedReply::json(200, tradesLive(R"([{"symbol":"XAUUSD","lots":1,"profit":5}])",
                                                      R"({"login":5001,"server":"Demo","balance":100,"equity":105})",
                                                      R"(,"bookError":"Stops are being refreshed.")")));
        TradesWindow trades(f.store.get());
        QTRY_VERIFY(trades.page->findChild<NativeTradeTicket*>(QStringLiteral("live-positions-acc-1")));
        // A QPointer clears itself when the ticket is deleted. A plain pointer could not tell a
        // kept ticket from a new one at the same address.
        QPointer<NativeTradeTicket> ticket = trades.page->findChild<NativeTradeTicket*>(QStringLiteral("live-positions-acc-1"));
        // The login is a number in the reply and text in the ticket's inputs.
        QCOMPARE(ticket->state().inputs().login, QStringLiteral("5001"));
        QVERIFY(ticket->state().inputs().positionBook);
        // The pill belongs to the sample's book; here the ticket shows the positions.
        QVERIFY(!trades.named(QStringLiteral("positions-open-pill")));
        QCOMPARE(trades.label(QStringLiteral("positions-book-error")), QStringLiteral("Stops are being refreshed."));
        // A rebuild keeps the same ticket for the same account.
        trades.page->findChild<QPushButton*>(QStringLiteral("positions-risk-details"))->click();
        QTRY_VERIFY(trades.named(QStringLiteral("positions-equity-line")));
        QVERIFY(ticket);
        QCOMPARE(trades.page->findChild<NativeTradeTicket*>(QStringLiteral("live-positions-acc-1")), ticket.data());
    }

    void aFailedLiveReadShowsTheErrorCard()
    {
        f.signIn(QStringLiteral("acc-1"));
        f.fake.on("GET", "/api/billing", ScriptedReply::json(200, R"({"accounts":[]})"));
        f.fake.on("GET", "/api/account-insights", ScriptedReply::json(502, R"({"error":"Bridge unavailable."})"));
        TradesWindow trades(f.store.get());
        QTRY_VERIFY(trades.page->findChild<ResourceView*>(QStringLiteral("positions-live")));
        QTRY_COMPARE(trades.page->findChild<ResourceView*>(QStringLiteral("positions-live"))->state(),
                     ResourceView::State::errorCard);
        // Counted just before the click, so that the check asks for one read more than however
        // many the page has made by then.
        const int reads = f.fake.requestsTo("/api/account-insights").size();
        trades.page->findChild<ResourceView*>(QStringLiteral("positions-live"))->retryButton()->click();
        QTRY_COMPARE(f.fake.requestsTo("/api/account-insights").size(), reads + 1);
        // The retry has to ask for the live mode again, not for some other reading of the account.
        QCOMPARE(f.fake.requestsTo("/api/account-insights").last().query.queryItemValue(QStringLiteral("mode")),
                 QStringLiteral("live"));
    }
};

} // namespace

VELK_TEST_MAIN(TestTradesPage)

#include "test_trades_page.moc"
