/*
 * Runs the member dashboard in a real window against scripted HTTP replies and checks which
 * sections appear, how the width arranges them and what the figures read. A test signs in or
 * starts the preview, scripts the replies where it needs them and only then builds the window,
 * because the page starts reading once it exists. Replies travel through the store, whose changes
 * rebuild the page, so results are polled with the QTRY macros and widgets are looked up again by
 * object name. The store and the fake server belong to one fixture, shared by the tests and reset
 * before each.
 */
#include "tests/support/screenshots.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/ui/account/account_balance_card.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/desktop_sections.h"
#include "workspace/ui/components/resource_view.h"
#include "workspace/ui/native_pages/native_page.h"
#include "workspace/ui/native_pages/review_period_bar.h"
#include "workspace/ui/theme/platform_settings.h"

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

// A live read and a month of closed trades inside the fixture clock's broker
// month (January 2026).
const QByteArray homeLiveReply = R"({"info":{"login":5001,"server":"Demo-Server","leverage":500,
  "balance":1000,"equity":1100,"freeMargin":900,"currency":"USD"},"positions":[]})";

// The extra bytes are pasted straight after the trades array, so they must be empty or begin with
// a comma, and the trades must be a whole JSON array.
QByteArray homeMonthReply(const QByteArray& trades, const QByteArray& extra = {})
{
    return R"({"complete":true,"currency":"USD","trades":)" + trades + extra + "}";
}

// Net of costs these give (30 - 1) + (-10 - 1) = 18, the "+$18.00" expected further down.
const QByteArray homeTwoTrades = R"([
  {"ticket":"1","symbol":"XAUUSD","day":"2026-01-01","closedAt":"2026-01-01T03:00","profit":30,"commission":-1,"swap":0},
  {"ticket":"2","symbol":"XAUUSD","day":"2026-01-01","closedAt":"2026-01-01T04:00","profit":-10,"commission":-1,"swap":0}])";

// A window with its own platform settings, holding one member page.
struct HomeWindow {
    // Declared first because the settings below take its address as their parent. It owns both the
    // settings and the page as child widgets or objects, so the two raw pointers need no delete.
    QWidget window;
    FakePlatformSettings* settings = new FakePlatformSettings(&window);
    NativePage* page = nullptr;

    HomeWindow(workspace::VelkStore* store, int width, workspace::VelkPage view = workspace::VelkPage::dashboard,
               NativePage::Navigate navigate = {})
    {
        auto* layout = new QVBoxLayout(&window);
        // Without margins the page is exactly as wide as the window, so the widths in the layout
        // test are the widths the page sees.
        layout->setContentsMargins(0, 0, 0, 0);
        page = new NativePage(store, view, false, true, std::move(navigate));
        layout->addWidget(page);
        window.resize(width, 900);
        // Shown in the constructor, so a test must have its replies scripted before it creates
        // this struct.
        window.show();
    }

    // Searches the page at any depth and returns null when the name is absent or belongs to
    // another type; tests use that null to check that a section is missing.
    template <typename T> T* find(const QString& name) const { return page->findChild<T*>(name); }
    QWidget* named(const QString& name) const { return find<QWidget>(name); }
};

class TestHomeDashboard : public QObject {
    Q_OBJECT

    testing::StoreFixture f;

    // Scripts the four reads the tests depend on. The account set-up journey is answered as
    // unfinished each time, while billing and the live read can be made to fail through their
    // status codes.
    void scriptReads(const QByteArray& billing, int billingStatus = 200, const QByteArray& review = {},
                     int liveStatus = 200, const QByteArray& live = homeLiveReply)
    {
        f.fake.on("GET", "/api/billing", ScriptedReply::json(billingStatus, billing));
        f.fake.on("GET", "/api/accounts/setup", ScriptedReply::json(200, R"({"journey":{"complete":false}})"));
        f.fake.on("GET", "/api/account-insights", ScriptedReply::json(liveStatus, live));
        // An empty review argument means the standard month with two trades, not an empty reply. A
        // test that wants no trades has to pass a month with an empty list.
        f.fake.on("GET", "/api/mobile/review",
                  ScriptedReply::json(200, review.isEmpty() ? homeMonthReply(homeTwoTrades) : review));
    }

    // A signed-in member whose selected account is connected, with the reads answered.
    std::unique_ptr<HomeWindow> connectedDashboard(int width, const QByteArray& review = {})
    {
        // Sign-in and scripting come before the window, since the page reads for the selected
        // account as soon as it is built.
        f.signIn(QStringLiteral("acc-1"));
        scriptReads(R"({"accounts":[{"id":"acc-1","login":"5001","status":"approved","connected":true}]})", 200, review);
        auto home = std::make_unique<HomeWindow>(f.store.get(), width);
        // On failure the QTRY macros execute a plain return, which doesn't compile in a function
        // that returns a value; the lambda gives them a void one. A timeout therefore marks the
        // test as failed but doesn't stop this helper, which still returns the window.
        [&] { QTRY_VERIFY(home->find<AccountBalanceCard>(QStringLiteral("account-balance-card"))); }();
        [&] { QTRY_VERIFY(home->named(QStringLiteral("dashboard-figures"))); }();
        return home;
    }

    static QStringList tileLabels(const QWidget* row)
    {
        QStringList labels;
        for (const OrvaneMetricTile* tile : row->findChildren<OrvaneMetricTile*>())
            labels << tile->labelLabel()->text();
        return labels;
    }

    // Ignores case, so a label set in capitals is found too. Returns null when no tile matches, so
    // callers that dereference the result at once rely on the tile being there.
    static OrvaneMetricTile* tile(const QWidget* row, const QString& label)
    {
        for (OrvaneMetricTile* tile : row->findChildren<OrvaneMetricTile*>()) {
            if (tile->labelLabel()->text().compare(label, Qt::CaseInsensitive) == 0)
                return tile;
        }
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // If this check fails, Qt Test runs none of the test functions, so they can assume a
        // started fixture.
        QVERIFY(f.start());
    }
    // Also runs before each data row, so replies, recorded requests and sign-in don't carry over
    // between rows.
    void init() { f.reset(); }

    void theSetUpStateHoldsOnlyForAKnownUnconnectedAccount_data()
    {
        QTest::addColumn<QByteArray>("billing");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("setUp");
        // An answered but empty account list is knowledge enough to show the set-up state, the
        // same as an account listed as not connected. The flag may come as a number or as a
        // boolean.
        QTest::newRow("no account listed") << QByteArray(R"({"accounts":[]})") << 200 << true;
        QTest::newRow("connected 0")
            << QByteArray(R"({"accounts":[{"id":"acc-1","status":"approved","connected":0}]})") << 200 << true;
        QTest::newRow("connected false")
            << QByteArray(R"({"accounts":[{"id":"acc-1","status":"approved","connected":false}]})") << 200 << true;
        QTest::newRow("connected 1")
            << QByteArray(R"({"accounts":[{"id":"acc-1","status":"approved","connected":1}]})") << 200 << false;
        QTest::newRow("connected true")
            << QByteArray(R"({"accounts":[{"id":"acc-1","status":"approved","connected":true}]})") << 200 << false;
        // A failed read says nothing about the connection, so the dashboard is shown and the
        // set-up state is not.
        QTest::newRow("account record failed") << QByteArray(R"({"error":"Down."})") << 500 << false;
    }

    void theSetUpStateHoldsOnlyForAKnownUnconnectedAccount()
    {
        QFETCH(QByteArray, billing);
        QFETCH(int, status);
        QFETCH(bool, setUp);
        f.signIn(QStringLiteral("acc-1"));
        scriptReads(billing, status);
        // The record is known before the page is built: an unknown record never holds the dashboard back.
        testing::awaitTask(f.store->load(QStringLiteral("billing"), QStringLiteral("/api/billing")));
        HomeWindow home(f.store.get(), 1000);
        if (setUp) {
            // Waiting for this section means that the set-up state has been reached; the checks
            // after it can then look at the page without polling.
            QTRY_VERIFY(home.named(QStringLiteral("dashboard-next")));
            const QList<QWidget*> sections = home.page->sections()->children();
            QCOMPARE(sections.size(), 3);
            QVERIFY(qobject_cast<PageHeading*>(sections.first()));
            QVERIFY(home.named(QStringLiteral("home-onboarding:acc-1")));
            QVERIFY(!home.named(QStringLiteral("review-period-bar")));
            // Nothing of the figures is read while the account is being set up.
            QTest::qWait(30);
            QVERIFY(f.fake.requestsTo("/api/account-insights").isEmpty());
            QVERIFY(f.fake.requestsTo("/api/mobile/review").isEmpty());
        } else {
            QTRY_VERIFY(home.named(QStringLiteral("review-period-bar")));
            // The set-up card is present here too, since the scripted journey is unfinished. What
            // differs is the period bar and figures in place of the next-step section.
            QVERIFY(home.named(QStringLiteral("home-onboarding:acc-1")));
            QVERIFY(!home.named(QStringLiteral("dashboard-next")));
            QTRY_VERIFY(home.find<AccountBalanceCard>(QStringLiteral("account-balance-card")));
            // With the billing record failed the live figures still load, but the pill may not
            // claim a connection and reads "Checking".
            QCOMPARE(home.find<AccountBalanceCard>(QStringLiteral("account-balance-card"))->statePill()->label()->text(),
                     status == 200 ? QStringLiteral("Connected") : QStringLiteral("Checking"));
        }
    }

    void theSampleWorkspaceHasNoSetUpCard()
    {
        // The preview needs no sign-in and no scripted replies here. The account id is taken from
        // the store to build the name of the card that must be absent.
        f.store->startPreview();
        HomeWindow home(f.store.get(), 1280);
        QTRY_VERIFY(home.find<AccountBalanceCard>(QStringLiteral("account-balance-card")));
        QVERIFY(!home.page->findChild<QWidget*>(QStringLiteral("home-onboarding:") + f.store->accountId()));
        QCOMPARE(home.find<AccountBalanceCard>(QStringLiteral("account-balance-card"))->statePill()->label()->text(),
                 QStringLiteral("Sample"));
        QTRY_VERIFY(home.named(QStringLiteral("dashboard-figures")));
        QTest::qWait(50);
        home.window.grab();
        testing::saveScreenshot(home.window.grab().toImage(), QStringLiteral("home_dashboard_sample_1280"));
    }

    // The two limits are tested on both sides: from 1100 px the balance and the curve share one
    // row, and from 1200 px four figures are shown where there were two.
    void theWindowDecidesTheLayout_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<int>("overviewHeight"); // 0: stacked
        QTest::addColumn<int>("tiles");
        QTest::newRow("1099 stacked") << 1099 << 1.0 << 0 << 2;
        QTest::newRow("1100 side by side") << 1100 << 1.0 << 440 << 2;
        // At a text scale of 1.8 the height is 704, which is 440 × 1.6 and less than the 792 that
        // the full scale would give. The overview grows with the text, but not in step with it up
        // to this size.
        QTest::newRow("1100 large text") << 1100 << 1.8 << 704 << 2;
        QTest::newRow("1199 two figures") << 1199 << 1.0 << 440 << 2;
        QTest::newRow("1200 four figures") << 1200 << 1.0 << 440 << 4;
        QTest::newRow("1400 four figures") << 1400 << 1.0 << 440 << 4;
    }

    void theWindowDecidesTheLayout()
    {
        QFETCH(int, width);
        QFETCH(qreal, scale);
        QFETCH(int, overviewHeight);
        QFETCH(int, tiles);
        // Built narrow first: crossing the widths must rebuild.
        auto home = connectedDashboard(900);
        home->settings->setTextScale(scale);
        home->window.resize(width, 900);
        // The cast turns the pointer into a plain yes or no, so the macro compares two bools. The
        // lookup is repeated on each try because the rebuild replaces the widgets.
        QTRY_COMPARE(bool(home->named(QStringLiteral("desktop-dashboard-overview"))), overviewHeight > 0);
        QTRY_COMPARE(home->named(QStringLiteral("dashboard-figures"))->findChildren<OrvaneMetricTile*>().size(), tiles);
        QWidget* curve = home->named(QStringLiteral("dashboard-curve"));
        QVERIFY(curve);
        if (overviewHeight > 0) {
            QWidget* overview = home->named(QStringLiteral("desktop-dashboard-overview"));
            QCOMPARE(overview->height(), overviewHeight);
            QVERIFY(overview->isAncestorOf(curve));
            QVERIFY(overview->isAncestorOf(home->named(QStringLiteral("dashboard-balance"))));
        } else {
            QWidget* balance = home->named(QStringLiteral("dashboard-balance"));
            // The two cards may have different parents, so both positions are mapped to the page
            // first. Top plus height minus 1 is the balance card's last pixel row, and the curve
            // must start below it.
            QVERIFY(curve->mapTo(home->page, QPoint()).y() > balance->mapTo(home->page, QPoint()).y() + balance->height() - 1);
        }
        const QStringList labels = tileLabels(home->named(QStringLiteral("dashboard-figures")));
        // The number of figures also changes which comes first: profit factor leads the row of
        // four, win rate the row of two. Capitals on both sides keep the check independent of how
        // the label is cased.
        QCOMPARE(labels.first().toUpper(), tiles == 4 ? QStringLiteral("PROFIT FACTOR") : QStringLiteral("WIN RATE"));
        // The scale times ten goes into the name, so the two rows at 1100 px save different
        // pictures, ending in 10 and 18.
        if (width == 1400 || width == 1100 || width == 1099) {
            testing::saveScreenshot(home->window.grab().toImage(),
                                    QStringLiteral("home_dashboard_%1_%2").arg(width).arg(int(scale * 10)));
        }
    }

    void figuresAndCashFlows_data()
    {
        QTest::addColumn<QByteArray>("review");
        QTest::addColumn<QString>("net");
        QTest::addColumn<bool>("red");
        QTest::addColumn<QStringList>("cash"); // deposits, withdrawals, net deposits
        // Deposits come to 1000, as the 400 of 31 December falls outside the month. Withdrawals
        // count by size whatever their sign, 250 + 50 = 300, the fee is in neither sum, and 1000 -
        // 300 leaves 700.
        const QByteArray flows = R"(,"cashFlowsComplete":true,"transactions":[
            {"kind":"Deposit","amount":1000,"day":"2026-01-01"},
            {"kind":"Withdrawal","amount":-250,"day":"2026-01-01"},
            {"kind":"Withdrawal","amount":50,"day":"2026-01-01"},
            {"kind":"Fee","amount":-5,"day":"2026-01-01"},
            {"kind":"Deposit","amount":400,"day":"2025-12-31"}])";
        QTest::newRow("gain, complete cash flows")
            << homeMonthReply(homeTwoTrades, flows) << QStringLiteral("+$18.00") << false
            << QStringList{QStringLiteral("$1,000.00"), QStringLiteral("$300.00"), QStringLiteral("$700.00")};
        QByteArray incomplete = flows;
        // The only "true" in this fragment is the cash flow flag. The trades stay complete, so the
        // net profit is still shown while the three cash figures turn into dashes.
        incomplete.replace("true", "false");
        QTest::newRow("cash flows not vouched for")
            << homeMonthReply(homeTwoTrades, incomplete) << QStringLiteral("+$18.00") << false
            << QStringList{QStringLiteral("—"), QStringLiteral("—"), QStringLiteral("—")};
        // A single cent is enough for red. The reply has no cash flow keys at all, which gives the
        // same dashes as a flag set to false.
        QTest::newRow("a cent lost")
            << homeMonthReply(R"([{"ticket":"1","day":"2026-01-01","profit":-0.01,"commission":0,"swap":0}])")
            << QStringLiteral("-$0.01") << true << QStringList{QStringLiteral("—"), QStringLiteral("—"), QStringLiteral("—")};
        // The profit of 1 is used up by the commission of -1. An exact zero carries no plus sign,
        // yet keeps the green of a gain.
        QTest::newRow("exactly even")
            << homeMonthReply(R"([{"ticket":"1","day":"2026-01-01","profit":1,"commission":-1,"swap":0}])")
            << QStringLiteral("$0.00") << false << QStringList{QStringLiteral("—"), QStringLiteral("—"), QStringLiteral("—")};
    }

    void figuresAndCashFlows()
    {
        QFETCH(QByteArray, review);
        QFETCH(QString, net);
        QFETCH(bool, red);
        QFETCH(QStringList, cash);
        auto home = connectedDashboard(1000, review);
        OrvaneMetricTile* netTile = tile(home->named(QStringLiteral("dashboard-figures")), QStringLiteral("Net profit"));
        QVERIFY(netTile);
        QCOMPARE(netTile->valueText()->text(), net);
        QCOMPARE(netTile->valueText()->colour(), red ? accent::red : accent::green);
        // Polled because the card can be on screen before its cash figures are. The card is
        // fetched again afterwards, since an earlier pointer might belong to a page that has been
        // rebuilt.
        QTRY_COMPARE(home->find<AccountBalanceCard>(QStringLiteral("account-balance-card"))->figureValue(QStringLiteral("Deposits")),
                     cash[0]);
        auto* card = home->find<AccountBalanceCard>(QStringLiteral("account-balance-card"));
        QCOMPARE(card->figureValue(QStringLiteral("Withdrawals")), cash[1]);
        QCOMPARE(card->figureValue(QStringLiteral("Net deposits")), cash[2]);
    }

    // The empty and the incomplete month must not be confused: the first is a true result with no
    // trades, the second has trades whose totals can't be relied on.
    void theCurveCardSaysWhyThereIsNoCurve_data()
    {
        QTest::addColumn<QByteArray>("review");
        QTest::addColumn<QString>("shown");
        QTest::newRow("no trades") << homeMonthReply("[]") << QStringLiteral("dashboard-curve-empty");
        QByteArray incomplete = homeMonthReply(homeTwoTrades);
        // The search text includes the quotes and the colon, so it changes the reply's own flag
        // and nothing inside the trades.
        incomplete.replace(R"("complete":true)", R"("complete":false)");
        QTest::newRow("incomplete") << incomplete << QStringLiteral("dashboard-curve-incomplete");
        QTest::newRow("trades") << homeMonthReply(homeTwoTrades) << QStringLiteral("dashboard-curve-chart");
    }

    void theCurveCardSaysWhyThereIsNoCurve()
    {
        QFETCH(QByteArray, review);
        QFETCH(QString, shown);
        QList<workspace::VelkPage> navigated;
        auto home = connectedDashboard(1000, review);
        QTRY_VERIFY(home->named(QStringLiteral("dashboard-curve"))->findChild<QWidget*>(shown));
        QWidget* curve = home->named(QStringLiteral("dashboard-curve"));
        if (shown == QLatin1String("dashboard-curve-empty")) {
            QCOMPARE(curve->findChild<QLabel*>(shown)->text(), QStringLiteral("No closed trades in the selected period."));
            // A complete month without trades says so in the caption as well, with a count of 0 in
            // place of a dash.
            QCOMPARE(tile(home->named(QStringLiteral("dashboard-figures")), QStringLiteral("Win rate"))->captionLabel()->text(),
                     QStringLiteral("0 loaded trades"));
        }
        if (shown == QLatin1String("dashboard-curve-incomplete")) {
            QCOMPARE(curve->findChild<QLabel*>(shown)->text(),
                     QStringLiteral("History totals are incomplete. Open History to review the broker records."));
            // The two trades are in the reply, but an incomplete history must not yield the 18
            // they add up to.
            QCOMPARE(tile(home->named(QStringLiteral("dashboard-figures")), QStringLiteral("Net profit"))->valueText()->text(),
                     QStringLiteral("—"));
        }
    }

    void aFailedLiveReadShowsItsErrorAndRetriesByForce()
    {
        f.signIn(QStringLiteral("acc-1"));
        scriptReads(R"({"accounts":[{"id":"acc-1","status":"approved","connected":1}]})", 200, {}, 503,
                    R"({"message":"Broker is resting."})");
        HomeWindow home(f.store.get(), 1000);
        // Waits until the failure has reached the store; only then can the page be expected to
        // show the message.
        QTRY_VERIFY(f.store->resource(f.store->liveKey())->error);
        // The page rebuilds on every store change: look the view up afresh each time.
        const auto shownError = [&home] {
            ResourceView* view = home.find<ResourceView>(QStringLiteral("dashboard-balance"));
            // Returns an empty text while the view or its message is missing, so polling goes on
            // instead of following a null pointer during a rebuild.
            return view && view->errorMessage() ? view->errorMessage()->text() : QString();
        };
        QTRY_COMPARE(shownError(), QStringLiteral("Broker is resting."));
        // Taken after the failure, this count is the base for both checks: it must stay the same
        // while nothing is pressed and rise by exactly one after the retry.
        const int reads = f.fake.requestsTo("/api/account-insights").size();
        // The ensure step leaves a failed read alone; the retry forces one.
        QTest::qWait(30);
        QCOMPARE(f.fake.requestsTo("/api/account-insights").size(), reads);
        // The failing reply is removed before the four reads are scripted afresh, this time with
        // the live read succeeding. It has to happen before the click, which sends the request.
        f.fake.clearReplies();
        scriptReads(R"({"accounts":[{"id":"acc-1","status":"approved","connected":1}]})");
        // A rebuild may delete the view at some point, and a QPointer turns null then where a raw
        // pointer would dangle.
        QPointer<ResourceView> balance = home.find<ResourceView>(QStringLiteral("dashboard-balance"));
        QVERIFY(balance && balance->retryButton());
        balance->retryButton()->click();
        QTRY_VERIFY(home.find<AccountBalanceCard>(QStringLiteral("account-balance-card")));
        QCOMPARE(f.fake.requestsTo("/api/account-insights").size(), reads + 1);
    }

    void thePeriodBarAndShortcutsDriveTheStoreAndNavigation()
    {
        // Declared before the window, because the navigation callback keeps a reference to it for
        // as long as the page lives.
        QList<workspace::VelkPage> navigated;
        f.signIn(QStringLiteral("acc-1"));
        scriptReads(R"({"accounts":[{"id":"acc-1","status":"approved","connected":true}]})");
        HomeWindow home(f.store.get(), 1000, workspace::VelkPage::dashboard,
                        [&navigated](workspace::VelkPage page) { navigated << page; });
        QTRY_VERIFY(home.find<ReviewPeriodBar>(QStringLiteral("review-period-bar")));
        home.find<ReviewPeriodBar>(QStringLiteral("review-period-bar"))->button(workspace::ReviewPeriod::week)->click();
        // The store takes the new period during the click itself, so this is checked at once; the
        // rebuilt bar and the new request come later and are polled.
        QCOMPARE(f.store->homePeriod(), workspace::ReviewPeriod::week);
        // The week is read from the period read of the insights.
        QTRY_VERIFY(home.find<ReviewPeriodBar>(QStringLiteral("review-period-bar"))->selected() == workspace::ReviewPeriod::week);
        // Looks through the recorded requests for one that asks for the week, since the reads for
        // the earlier period are in the same list.
        const auto readsWeek = [this] {
            for (const testing::RecordedRequest& request : f.fake.requestsTo("/api/account-insights")) {
                if (request.query.queryItemValue(QStringLiteral("period")) == QStringLiteral("week"))
                    return true;
            }
            return false;
        };
        QTRY_VERIFY(readsWeek());

        QWidget* grid = home.named(QStringLiteral("dashboard-shortcuts"));
        QVERIFY(grid);
        QStringList order;
        // Direct children only, so a card nested inside a tile would not add a name to the order.
        for (QWidget* tile : grid->findChildren<GlassCard*>(Qt::FindDirectChildrenOnly))
            order << tile->accessibleName();
        QCOMPARE(order, (QStringList{QStringLiteral("Terminal"), QStringLiteral("Research"), QStringLiteral("Journal"),
                                     QStringLiteral("Accounts"), QStringLiteral("Trade Manager"),
                                     QStringLiteral("P&L Calendar")}));
        QWidget* research = home.named(QStringLiteral("dashboard-shortcut:Research"));
        // The click lands 5 px from the right edge at half height, away from the tile's text, to
        // show that the whole tile reacts.
        QTest::mouseClick(research, Qt::LeftButton, {}, QPoint(research->width() - 5, research->height() / 2));
        home.named(QStringLiteral("dashboard-shortcut:P&L Calendar"))->setFocus();
        QTest::keyClick(home.named(QStringLiteral("dashboard-shortcut:P&L Calendar")), Qt::Key_Return);
        home.find<QPushButton>(QStringLiteral("dashboard-review"))->click();
        // The names on the tiles and the pages behind them differ: Research opens the strategy
        // page, and the separate review button opens analytics. The list also proves that each
        // action navigated exactly once.
        QCOMPARE(navigated, (QList<workspace::VelkPage>{workspace::VelkPage::strategy, workspace::VelkPage::calendar,
                                                        workspace::VelkPage::analytics}));

        // Three tiles per row above 800 px of width, else two.
        grid->resize(800, grid->height());
        QCOMPARE(grid->property("columns").toInt(), 2);
        grid->resize(801, grid->height());
        QCOMPARE(grid->property("columns").toInt(), 3);
    }

    void theSetUpCardKeepsItsStateAcrossRebuilds()
    {
        f.signIn(QStringLiteral("acc-1"));
        scriptReads(R"({"accounts":[]})");
        HomeWindow home(f.store.get(), 1000);
        QTRY_VERIFY(home.named(QStringLiteral("dashboard-next")));
        // The pointer is taken before the store changes so that it can be compared afterwards.
        // Being a QPointer, it turns null if the card is destroyed.
        QPointer<QWidget> card = home.named(QStringLiteral("home-onboarding:acc-1"));
        QTRY_VERIFY(!f.fake.requestsTo("/api/accounts/setup").isEmpty());
        const int reads = f.fake.requestsTo("/api/accounts/setup").size();
        // A change to another resource is enough to make the page rebuild, without touching the
        // account or the set-up journey.
        f.store->updateResource(QStringLiteral("account-slots"), Json::object());
        QTest::qWait(50);
        QVERIFY(card);
        // Finding a card by this name would not be enough, as a fresh one would carry the same
        // name. It must be the same object, and it must not have read the journey again.
        QCOMPARE(home.named(QStringLiteral("home-onboarding:acc-1")), card.data());
        QCOMPARE(f.fake.requestsTo("/api/accounts/setup").size(), reads);
    }
};

} // namespace

// The test class is in the unnamed namespace, so it is reachable in this file alone; the main
// macro and moc's output both have to be here, after the class.
VELK_TEST_MAIN(TestHomeDashboard)

#include "test_home_dashboard.moc"
