/*
 * Checks the analytics view of a NativePage against scripted history replies: its figures, texts,
 * chart, range card and the moments when it reads again. A test calls signInWith first and
 * analyticsPage second, because the page is active from the start and must find the store's month,
 * its range and the replies already set. The widget named analytics-review marks the point where a
 * reply has been drawn, so tests poll for it before looking up other widgets by object name. The
 * reads helper then tells month requests from all-history ones, and _navigated collects where the
 * page asked to go.
 */
#include "tests/support/history_reply.h"
#include "tests/support/screenshots.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/controls/month_picker.h"
#include "workspace/ui/components/metric_grid.h"
#include "workspace/ui/native_pages/native_page.h"
#include "workspace/ui/native_pages/performance_curve.h"

#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QtTest>

#include <memory>

using namespace velk;
using namespace velk::ui;
using velk::testing::HistoryReply;
using velk::testing::ScriptedReply;

namespace {

// The texts are decoded as UTF-8 because some hold a dash outside ASCII; read as Latin-1 its three
// bytes would become three characters.
QStringList analyticsTexts(std::initializer_list<const char*> items)
{
    QStringList texts;
    for (const char* item : items)
        texts << QString::fromUtf8(item);
    return texts;
}

// A missing label gives a marker with its key, so the comparison fails with a readable message and
// no null pointer is followed. The root itself must not be null.
QString analyticsLabel(const QWidget* root, const QString& key)
{
    const auto* label = root->findChild<QLabel*>(key);
    return label ? label->text() : QStringLiteral("<missing %1>").arg(key);
}

// Keeps the order of the grid's records, since the tests compare by position. The grid must exist,
// so wait for the page to be drawn before calling this.
QStringList analyticsValues(const MetricGrid* grid)
{
    QStringList values;
    for (const MetricRecord& record : grid->records())
        values << record.value;
    return values;
}

} // namespace

class TestNativePageAnalytics : public QObject {
    Q_OBJECT

    testing::StoreFixture f;
    // Filled by the callback that analyticsPage hands to the page, and emptied before each test so
    // that destinations don't carry over.
    QList<workspace::VelkPage> _navigated;

    // The navigate callback captures this test object, so the page must not outlive it; the tests
    // hold it in a local variable.
    std::unique_ptr<NativePage> analyticsPage(int width = 1200)
    {
        auto page = std::make_unique<NativePage>(f.store.get(), workspace::VelkPage::analytics, false, true,
                                                 [this](workspace::VelkPage to) { _navigated << to; });
        page->resize(width, 2400);
        page->show();
        return page;
    }

    // Prepares the store and the routes for one page. The month is set to November 2025 to match
    // the trades that the tests put in their month replies. An omitted all-history reply is an
    // empty one.
    void signInWith(const HistoryReply& month, const HistoryReply& all = {}, bool allHistory = false)
    {
        f.signIn(QStringLiteral("acc-1"));
        f.store->setMonth(QDate(2025, 11, 1));
        // Set before a page exists, so that its first read is already for the right range.
        f.store->setAnalyticsAllHistory(allHistory);
        testing::routeHistoryReplies(f.fake, month, all);
        f.fake.on("GET", "/api/billing", ScriptedReply::json(200, R"({"accounts":[]})"));
        // Comes last, so that reads() counts only what the page asks for and nothing from signing
        // in.
        f.fake.clearRequests();
    }

    // Both ranges use one path and differ in the period query value, so a request whose period
    // isn't "all" counts as a month read. The inner comparison yields 0 or 1: with one request of
    // each kind, reads(true) and reads(false) both return 1.
    int reads(bool all) const
    {
        int count = 0;
        for (const testing::RecordedRequest& request : f.fake.requestsTo(testing::historyReviewPath))
            count += (request.queryValue(QStringLiteral("period")) == QLatin1String("all")) == all;
        return count;
    }

    // The shared sample: -10 with magic 0 and -20 with magic 42, on two different days. Together
    // they make -30, or -15 a trade, with nothing won.
    static HistoryReply twoLosses()
    {
        return HistoryReply()
            .trade(QStringLiteral("2025-11-03"), -10, QStringLiteral("11"), 0.0)
            .trade(QStringLiteral("2025-11-04"), -20, QStringLiteral("12"), 42.0);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The expected texts hold US-style amounts and dates such as "Jan 2, 2025", which would
        // otherwise depend on the machine's locale.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QVERIFY(f.start());
    }
    void init()
    {
        f.reset();
        _navigated.clear();
    }

    void reviewsTwoLosses()
    {
        signInWith(twoLosses());
        auto page = analyticsPage();
        QTRY_VERIFY(page->findChild<QWidget*>(QStringLiteral("analytics-review")));
        QCOMPARE(reads(false), 1);
        // Nothing won gives the two zeros; the losses add up to 10 + 20 = 30, and -30 / 2 trades =
        // -15.
        QCOMPARE(analyticsValues(page->findChild<MetricGrid*>(QStringLiteral("analytics-metrics"))),
                 (analyticsTexts({"0.0%", "0.00", "$30.00", "-$15.00"})));
        const QStringList averages = analyticsValues(page->findChild<MetricGrid*>(QStringLiteral("analytics-averages")));
        // With only losses these entries show a dash, not a zero.
        QCOMPARE(averages.at(0), QStringLiteral("—"));
        QCOMPARE(averages.at(2), QStringLiteral("—"));
        QCOMPARE(averages.at(3), QStringLiteral("—"));
        QCOMPARE(analyticsLabel(page.get(), QStringLiteral("analytics-summary")),
                 QStringLiteral("2 closed trades this month."));
        QCOMPARE(analyticsLabel(page.get(), QStringLiteral("analytics-coach-headline")),
                 QStringLiteral("A clearer view of your edge"));
        auto* chart = page->findChild<EquityChart*>();
        QVERIFY(chart);
        QCOMPARE(chart->caption()->text(), QStringLiteral("Cumulative net P&L · Selected month"));
        QCOMPARE(chart->headline()->text(), QStringLiteral("-$30.00"));
        // How you trade: magic 42 is automated, magic 0 manual, none unclassified.
        const auto source = [&page](const QString& name) -> QString {
            QWidget* row = page->findChild<QWidget*>(QStringLiteral("analytics-source:") + name);
            return analyticsLabel(row, QStringLiteral("analytics-source-count")) + QStringLiteral(" | ")
                + analyticsLabel(row, QStringLiteral("analytics-source-net"));
        };
        QCOMPARE(source(QStringLiteral("Automated")), QStringLiteral("1 trades · Broker magic number | -$20.00"));
        QCOMPARE(source(QStringLiteral("Manual")), QStringLiteral("1 trades · Broker magic number | -$10.00"));
        QCOMPARE(source(QStringLiteral("Unclassified")), QStringLiteral("0 trades · Broker magic number | $0.00"));
        // Without coach or behaviour their blocks are left out.
        QVERIFY(!page->findChild<QWidget*>(QStringLiteral("analytics-score-ring")));
        QVERIFY(!page->findChild<GlassCard*>(QStringLiteral("analytics-behavior")));

        // click() runs the handler before it returns, so the destination can be compared without
        // polling.
        page->findChild<QPushButton*>(QStringLiteral("analytics-journal"))->click();
        QCOMPARE(_navigated, QList<workspace::VelkPage>{workspace::VelkPage::journal});
    }

    // Uses the same two trades but marks the history as incomplete. The figures known from the
    // complete case must then give way to dashes and placeholder texts, although the trades are in
    // the reply.
    void incompleteHistoryInventsNothing()
    {
        signInWith(twoLosses().complete(false));
        auto page = analyticsPage();
        QTRY_VERIFY(page->findChild<QWidget*>(QStringLiteral("analytics-review")));
        QCOMPARE(analyticsValues(page->findChild<MetricGrid*>(QStringLiteral("analytics-metrics"))),
                 (analyticsTexts({"—", "—", "—", "—"})));
        QCOMPARE(analyticsLabel(page.get(), QStringLiteral("analytics-summary")),
                 QStringLiteral("History is still synchronizing."));
        QCOMPARE(analyticsLabel(page.get(), QStringLiteral("analytics-coach-headline")),
                 QStringLiteral("Awaiting complete history"));
        // The chart is left out altogether and a label takes its place, so code that looks for the
        // chart must expect null here.
        QVERIFY(!page->findChild<EquityChart*>());
        QCOMPARE(analyticsLabel(page.get(), QStringLiteral("analytics-curve-placeholder")),
                 QStringLiteral("Complete closed trades will build this chart."));
        for (QLabel* net : page->findChildren<QLabel*>(QStringLiteral("analytics-source-net")))
            QCOMPARE(net->text(), QStringLiteral("—"));
    }

    void allHistorySummaryNamesItsRange_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("through");
        QTest::addColumn<QString>("ending");
        QTest::newRow("both days") << "2025-01-02" << "2025-03-31" << " · Jan 2, 2025 – Mar 31, 2025.";
        // One missing day is enough to drop both dates from the sentence.
        QTest::newRow("a day missing") << "2025-01-02" << "" << " in saved history.";
    }

    void allHistorySummaryNamesItsRange()
    {
        QFETCH(QString, from);
        QFETCH(QString, through);
        QFETCH(QString, ending);
        // The trades are only in the all-history reply and the month reply is empty, so "2 closed
        // trades" can't come from the wrong range.
        signInWith(HistoryReply(), twoLosses().range(from, through), true);
        auto page = analyticsPage();
        QTRY_VERIFY(page->findChild<QWidget*>(QStringLiteral("analytics-review")));
        QCOMPARE(reads(true), 1);
        QCOMPARE(reads(false), 0);
        QCOMPARE(analyticsLabel(page.get(), QStringLiteral("analytics-summary")), QStringLiteral("2 closed trades") + ending);
        QCOMPARE(page->findChild<EquityChart*>()->caption()->text(), QStringLiteral("Cumulative net P&L · All history"));
        QVERIFY(!page->findChild<MonthPicker*>());
    }

    void rangeChipsSwitchTheResource()
    {
        // The two replies give headlines that can't be confused: -$30.00 for the month and $9.00
        // for all history.
        signInWith(twoLosses(), HistoryReply().trade(QStringLiteral("2024-05-01"), 9));
        auto page = analyticsPage();
        QTRY_VERIFY(page->findChild<QWidget*>(QStringLiteral("analytics-review")));
        QVERIFY(page->findChild<MonthPicker*>(QStringLiteral("analytics-month-picker")));
        auto* byMonth = page->findChild<QPushButton*>(QStringLiteral("analytics-range-month"));
        QVERIFY(byMonth->isChecked());
        // Choosing the chosen chip changes nothing.
        byMonth->click();
        // Allows time for a repeated read to show up in the log before the count is checked.
        QTest::qWait(30);
        QVERIFY(!f.store->analyticsAllHistory());
        QCOMPARE(reads(false), 1);

        page->findChild<QPushButton*>(QStringLiteral("analytics-range-all"))->click();
        QVERIFY(f.store->analyticsAllHistory());
        // The store's flag changes within the click, but the month picker goes away later, so this
        // check polls.
        QTRY_VERIFY(!page->findChild<MonthPicker*>());
        QVERIFY(page->findChild<QPushButton*>(QStringLiteral("analytics-range-all"))->isChecked());
        QTRY_COMPARE(reads(true), 1);
        // The other resource shows at once (loading), then its review.
        const auto headline = [&page]() -> QString {
            auto* chart = page->findChild<EquityChart*>();
            return chart && chart->headline() ? chart->headline()->text() : QString();
        };
        QTRY_COMPARE(headline(), QStringLiteral("$9.00"));
        // Switching the range must not read the month a second time.
        QCOMPARE(reads(false), 1);
    }

    void monthPickerSitsBesideTheChipsFrom590()
    {
        signInWith(twoLosses());
        auto page = analyticsPage();
        // Once the reads have settled the page no longer replaces its views;
        // the card is then taken out to be sized alone.
        QTRY_VERIFY(page->findChild<QWidget*>(QStringLiteral("analytics-review")));
        QTest::qWait(50);
        QWidget* card = page->findChild<QWidget*>(QStringLiteral("analytics-range-card"));
        QVERIFY(card);
        auto* picker = card->findChild<MonthPicker*>();
        auto* chip = card->findChild<QPushButton*>(QStringLiteral("analytics-range-all"));
        // Without a parent the card is a window of its own, so resize() decides its width and the
        // page's layout no longer does. It also belongs to the test now, hence the delete at the
        // end; picker and chip remain its children.
        card->setParent(nullptr);
        // The same card goes from 590 to 589, so the test also covers the move from one
        // arrangement to the other on a live widget.
        for (const int width : {590, 589}) {
            card->resize(width, 240);
            card->show();
            // Delivers pending layout requests and then applies the layout, so that the positions
            // read below belong to the new width.
            QCoreApplication::sendPostedEvents();
            card->layout()->activate();
            QTRY_VERIFY(picker->isVisible());
            // Both edges are taken in the card's coordinates. If the chip ended at 50, a picker
            // starting at 10 would be beside it, and one starting at 50 or more under it.
            const int pickerTop = picker->mapTo(card, QPoint(0, 0)).y();
            const int chipBottom = chip->mapTo(card, QPoint(0, chip->height())).y();
            if (width == 590)
                QVERIFY2(pickerTop < chipBottom, "beside the chips");
            else
                QVERIFY2(pickerTop >= chipBottom, "under the chips");
        }
        delete card;
    }

    void coachFindingsAndBehavior()
    {
        // The Timing value is a string where Risk has a number; it must be shown as it stands,
        // which gives "n/a/100". The three findings cover three severities.
        const Json coach = Json::parse(R"({"score":72,"label":"Steady","tradeCount":2,"activeDays":2,
            "headline":"Cut losers sooner","scoreNote":"Based on 2 trades",
            "dimensions":[{"label":"Risk","value":64},{"label":"Timing","value":"n/a"}],
            "findings":[{"sample":"2 trades","severity":"warning","title":"Large losses","detail":"d","action":"a"},
                        {"sample":"1 trade","severity":"info","title":"Note","detail":"d","action":"a"},
                        {"sample":"3 trades","severity":"good","title":"Good","detail":"d","action":"a"}]})");
        // A behaviour block with zero coverage and no groups still gets its card, with advice in
        // it, whereas a reply without the block gets none.
        signInWith(twoLosses().coach(coach).behavior(Json{{"coverage", 0}, {"groups", Json::array()}}));
        auto page = analyticsPage();
        QTRY_VERIFY(page->findChild<QWidget*>(QStringLiteral("analytics-review")));
        QCOMPARE(analyticsLabel(page.get(), QStringLiteral("analytics-coach-counts")),
                 QStringLiteral("2 closed trades · 2 broker days"));
        QVERIFY(page->findChild<QWidget*>(QStringLiteral("analytics-score-ring")));
        const QList<QLabel*> dimensions = page->findChildren<QLabel*>(QStringLiteral("analytics-dimension"));
        QCOMPARE(dimensions.size(), 2);
        QCOMPARE(dimensions.at(1)->text(), QStringLiteral("Timing · n/a/100"));
        const auto pills = page->findChildren<Pill*>(QStringLiteral("analytics-finding-pill"));
        QCOMPARE(pills.size(), 3);
        // The pills come in the order of the findings: warning is red, info is blue and good is
        // green.
        QCOMPARE(pills.at(0)->colour(), accent::red);
        QCOMPARE(pills.at(1)->colour(), accent::blue);
        QCOMPARE(pills.at(2)->colour(), accent::green);
        QCOMPARE(analyticsLabel(page.get(), QStringLiteral("analytics-behavior-advice")),
                 QStringLiteral("Link journal reflections to broker tickets to compare your process."));
        QCOMPARE(analyticsLabel(page.get(), QStringLiteral("analytics-behavior-coverage")),
                 QStringLiteral("0 linked trades"));
    }

    void allHistoryIsReadAgainAfterTwoMinutes()
    {
        signInWith(HistoryReply(), twoLosses(), true);
        auto page = analyticsPage();
        QTRY_VERIFY(page->findChild<QWidget*>(QStringLiteral("analytics-review")));
        QCOMPARE(reads(true), 1);
        // The fixture's clock is moved by hand, so no real time passes. After 60,000 ms a resume
        // reads nothing; another 61,000 ms makes 121,000, just past the 120,000 of two minutes,
        // and the next resume reads again.
        f.clock->advance(60'000);
        f.lifecycle->setState(platform::AppLifecycle::State::hidden);
        f.lifecycle->setState(platform::AppLifecycle::State::resumed);
        QTest::qWait(30);
        QCOMPARE(reads(true), 1);
        f.clock->advance(61'000);
        f.lifecycle->setState(platform::AppLifecycle::State::hidden);
        f.lifecycle->setState(platform::AppLifecycle::State::resumed);
        QTRY_COMPARE(reads(true), 2);
        // Polling stops at the second read, so this wait is what would reveal a third.
        QTest::qWait(30);
        QCOMPARE(reads(true), 2);
        QCOMPARE(reads(false), 0);
    }

    // Saves a picture of a well-filled page. Only the chart's presence is checked; the image isn't
    // compared with anything here.
    void screenshotOfTheReview()
    {
        HistoryReply reply;
        const double nets[] = {12.5, -4, 20, 7.25, -15, 30, 5, -2.5, 18, 9};
        // trade() changes the reply in place, so its result can be ignored. The day is 3 + i
        // padded to two digits, from "03" to "12". Every third trade, i = 0, 3, 6 and 9, gets
        // magic 7 and the other six get 0, so automated and manual trades both appear.
        for (int i = 0; i < 10; ++i)
            reply.trade(QStringLiteral("2025-11-%1").arg(3 + i, 2, 10, QLatin1Char('0')), nets[i], {}, i % 3 ? 0.0 : 7.0);
        reply.coach(Json::parse(R"({"score":64,"label":"Developing","tradeCount":10,"activeDays":10,
            "headline":"Keep risk even","scoreNote":"Ten trades","dimensions":[{"label":"Risk","value":58}],
            "findings":[{"sample":"3 trades","severity":"warning","title":"Uneven size","detail":"Lots vary.","action":"Fix a size."}]})"));
        signInWith(reply);
        auto page = analyticsPage(1200);
        QTRY_VERIFY(page->findChild<EquityChart*>());
        QTest::qWait(50);
        testing::saveScreenshot(page->grab().toImage(), QStringLiteral("analytics_page"));
    }
};

VELK_TEST_MAIN(TestNativePageAnalytics)
#include "test_native_page_analytics.moc"
