/*
 * Checks how a market name from the feed becomes a chart: which instrument and timeframe it maps
 * to, how that target is saved to the workspace, and when the terminal page is shown.
 * openFeedChart() runs against the scripted server, which records the requests, while stub openers
 * record the navigation. The mapping is also tested alone through feedChartTarget(), without
 * scripted replies.
 */
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/models/models.h"
#include "workspace/ui/components/overlays/snack_bar.h"
#include "workspace/ui/feed/quenzar_feed_chart.h"
#include "workspace/ui/shell/workspace_route_scope.h"

#include <QtTest>

using namespace Qt::StringLiterals;

// The markets of the feed that open a chart, and on which timeframe.
class TestFeedChart : public QObject {
    Q_OBJECT

private:
    velk::testing::StoreFixture f;

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }

    void init()
    {
        f.reset();
        f.signIn();
    }

    void openingAChartSavesTheTargetThenShowsTheTerminal_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("shell");
        QTest::newRow("saved, in the shell") << 200 << true;
        QTest::newRow("refused, in the shell") << 500 << true;
        QTest::newRow("saved, outside the shell") << 200 << false;
        QTest::newRow("refused, outside the shell") << 500 << false;
    }

    void openingAChartSavesTheTargetThenShowsTheTerminal()
    {
        QFETCH(int, status);
        QFETCH(bool, shell);
        // The timeframe M5 comes only from this stored workspace, so finding it in the saved body
        // shows that the member's timeframe was carried over.
        f.fake.on("GET", "/api/workspace",
                  velk::testing::ScriptedReply::json(200, R"({"value":{"instrument":"EUR_USD","timeframe":"M5"},"revision":3})"));
        f.fake.on("PUT", "/api/workspace", velk::testing::ScriptedReply::json(status, R"({"revision":4})"));
        QWidget window;
        window.resize(500, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QStringList went;
        velk::ui::TraderLinks links;
        if (shell)
            links.navigate = [&](const QString& title, const QString& path) { went << title << path; };
        // Outside the shell the application's route opener shows the page.
        new velk::ui::WorkspaceRouteScope(
            &window, [&](QWidget*, velk::workspace::VelkStore&, QString title, QString path) -> QCoro::Task<void> {
                // The extra word tells this opener from links.navigate. It is installed in every
                // row, so the shell rows also show that navigate is preferred.
                went << u"route"_s << title << path;
                co_return;
            });
        // Waits until the task ends, so the lambdas and the local went outlive their use.
        velk::testing::awaitTask(velk::ui::openFeedChart(&window, *f.store, u"xauusd.m"_s, links));
        const QList<velk::testing::RecordedRequest> puts = f.fake.requestsTo("/api/workspace");
        // At least the read and the save are expected; the save comes last, which is why
        // constLast() is the body examined.
        QVERIFY(puts.size() >= 2);
        const velk::Json sent = velk::models::decodeJson(puts.constLast().body);
        QCOMPARE(velk::models::textValue(sent["value"], "instrument"), u"XAU_USD"_s);
        QCOMPARE(velk::models::textValue(sent["value"], "timeframe"), u"M5"_s);
        if (status == 200) {
            QCOMPARE(went, shell ? (QStringList{u"Terminal"_s, u"/app/terminal"_s})
                                 : (QStringList{u"route"_s, u"Terminal"_s, u"/app/terminal"_s}));
            QVERIFY(!velk::ui::VelkSnackBar::showing(&window));
        } else {
            // A refused save navigates nowhere, in or out of the shell, and only reports the
            // failure.
            QVERIFY(went.isEmpty());
            QCOMPARE(velk::ui::VelkSnackBar::showing(&window)->text(), u"The chart could not be opened. Try again."_s);
        }
    }

    void aMarketWithoutAChartOpensNothing()
    {
        QWidget window;
        bool went = false;
        velk::ui::TraderLinks links;
        links.navigate = [&](const QString&, const QString&) { went = true; };
        velk::testing::awaitTask(velk::ui::openFeedChart(&window, *f.store, u"US30"_s, links));
        QVERIFY(!went);
        // US30 has no target, so the call ends before the workspace is even read.
        QVERIFY(f.fake.requests().isEmpty());
    }

    // An empty instrument marks a name for which no target is expected, and then shown is not
    // compared.
    void targetsOfMarketNames_data()
    {
        QTest::addColumn<QString>("market");
        QTest::addColumn<QString>("timeframe");
        QTest::addColumn<QString>("instrument");
        QTest::addColumn<QString>("shown");
        // The suffix .pro is dropped and the pair is split as GBP_USD; with no timeframe given,
        // M15 is the fallback.
        QTest::newRow("suffix and lower case") << u"gbpusd.pro"_s << QString() << u"GBP_USD"_s << u"M15"_s;
        QTest::newRow("an accepted timeframe stays") << u"USDJPY"_s << u"H4"_s << u"USD_JPY"_s << u"H4"_s;
        // The order of the pair counts: USDJPY has a chart, JPYUSD has none.
        QTest::newRow("the reverse pair") << u"JPYUSD"_s << u"H4"_s << QString() << QString();
        // M1440 is not accepted, so M15 takes its place while the instrument is still found.
        QTest::newRow("a refused timeframe") << u"usd-jpy"_s << u"M1440"_s << u"USD_JPY"_s << u"M15"_s;
        QTest::newRow("slash and suffix") << u"xau/usd"_s << u"M5"_s << u"XAU_USD"_s << u"M5"_s;
        QTest::newRow("weekly refused") << u"XAUUSDm"_s << u"W1"_s << u"XAU_USD"_s << u"M15"_s;
        QTest::newRow("no chart") << u"US30"_s << QString() << QString() << QString();
        QTest::newRow("crypto") << u"BTCUSD"_s << u"M5"_s << QString() << QString();
    }

    void targetsOfMarketNames()
    {
        QFETCH(QString, market);
        QFETCH(QString, timeframe);
        QFETCH(QString, instrument);
        QFETCH(QString, shown);
        const std::optional<velk::Json> target = velk::ui::feedChartTarget(market, timeframe);
        QCOMPARE(bool(target), !instrument.isEmpty());
        if (target) {
            QCOMPARE(velk::models::textValue(*target, "instrument"), instrument);
            QCOMPARE(velk::models::textValue(*target, "timeframe"), shown);
        }
    }
};

VELK_TEST_MAIN(TestFeedChart)

#include "test_feed_chart.moc"
