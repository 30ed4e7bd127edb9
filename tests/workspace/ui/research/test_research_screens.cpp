/*
 * Renders the research page from a cached report and saves pictures of it, light and dark, at two
 * widths. A hand-built result goes into the cache before the page is created, and the page
 * restores it from there. Each data row then walks the three sections, opens a calendar day's
 * panel and last a trade's detail. It also checks that the content fits the width and that the
 * background matches the theme. Panels are found by type alone, so one must be gone before the
 * next is looked up.
 */
#include "tests/support/screenshots.h"
#include "tests/support/test_main.h"
#include "tests/workspace/ui/research/research_view_fixture.h"
#include "workspace/ui/components/overlays/adaptive_panel.h"
#include "workspace/ui/research/research_page.h"
#include "workspace/ui/theme/theme.h"

#include <QtTest>

#include <cmath>

using velk::Json;
using velk::testing::StoreFixture;
using velk::ui::ResearchPage;
namespace fixture = velk::testing::research;

namespace {

// A report of a few weeks of June 2024 with every part filled in.
Json screensResult()
{
    Json trades = Json::array();
    Json equity = Json::array();
    Json days = Json::array();
    double balance = 10000;
    // One trade a day: i = 0 falls on 1 June 2024 and i = 25 on 26 June, matching the dates in
    // days. The i % 5 hours vary the time of day without leaving the date.
    for (int i = 0; i < 26; ++i) {
        const qint64 time = 1717200000 + qint64(i) * 86400 + 3600 * (i % 5);
        // Every third trade loses, starting with the first: i = 0 gives -40, i = 1 gives 47.5 and
        // i = 3 gives -62.5. Of the 26 trades 9 lose and 17 win, which is the win count and the
        // 65.4 percent written below.
        const double pnl = (i % 3 == 0 ? -1 : 1) * (40 + 7.5 * (i % 4));
        balance += pnl;
        trades.push_back(Json{{"time", time}, {"bull", i % 2 == 0}, {"signal", i % 2 ? "OB retest" : "ZEL sweep"},
                              {"entry", 2330.125 + i}, {"entryFill", 2330.4 + i}, {"stop", 2325.0 + i},
                              {"target", 2340.0 + i}, {"exitFill", 2338.2 + i}, {"outcome", pnl > 0 ? "Target" : "Stop"},
                              {"exitTime", time + 5400}, {"pnl", pnl}, {"r", pnl / 40}});
        equity.push_back(Json{{"time", time}, {"value", balance}});
        days.push_back(Json{{"day", QDate(2024, 6, 1).addDays(i).toString(QStringLiteral("yyyy-MM-dd")).toStdString()},
                            {"net", pnl}, {"trades", 1}, {"wins", pnl > 0 ? 1 : 0}, {"losses", pnl > 0 ? 0 : 1},
                            {"breakeven", 0}});
    }
    Json result = fixture::resultWith(std::move(trades));
    result["days"] = std::move(days);
    result["months"] = fixture::json("[{'month': '2024-06', 'trades': 26, 'wins': 17, 'pnl': 512.5},"
                                     " {'month': '2024-07', 'trades': 0, 'wins': 0, 'pnl': 0}]");
    // Taken after the last key is added to result, so no later insertion can move the object it
    // refers to. Apart from balance and equity the figures below are written by hand, and changing
    // the loop does not change them.
    Json& report = result["report"];
    report["returnPercent"] = 5.1;
    report["winRate"] = 65.4;
    report["closedCount"] = 26;
    report["profitFactor"] = 1.84;
    report["expectancy"] = 0.42;
    report["maxDrawdown"] = 160.5;
    report["maxDrawdownPercent"] = 1.6;
    report["balance"] = balance;
    report["equity"] = std::move(equity);
    report["long"] = Json{{"count", 13}, {"winRate", 61.5}, {"net", 280.25}};
    report["short"] = Json{{"count", 13}, {"winRate", 69.2}, {"net", 232.25}};
    return result;
}

} // namespace

class TestResearchScreens : public QObject {
    Q_OBJECT

    StoreFixture f;

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void init() { f.reset(); }

    void restoredReportInEverySection_data()
    {
        // Each theme is paired with each width, and both go into the names of the saved pictures,
        // so the rows do not overwrite each other.
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("width");
        QTest::newRow("light 1440") << false << 1440;
        QTest::newRow("dark 1440") << true << 1440;
        QTest::newRow("light 900") << false << 900;
        QTest::newRow("dark 900") << true << 900;
    }

    void restoredReportInEverySection()
    {
        QFETCH(bool, dark);
        QFETCH(int, width);
        fixture::signInWithPreferences(f);
        fixture::cacheReport(f, screensResult());
        QWidget window;
        const velk::ui::VelkTheme& theme = velk::ui::velkTheme(dark, true);
        velk::ui::applyVelkTheme(&window, theme);
        window.setAutoFillBackground(true);
        auto* page = new ResearchPage(*f.store, QStringLiteral("tessary"), {}, &window);
        window.resize(width, 1600);
        page->resize(width, 1600);
        window.show();
        QTRY_VERIFY(page->state()->result());
        // The report's days lie in June 2024, so the calendar is set to that month to show them.
        page->state()->setCalendarMonth(QDate(2024, 6, 1));
        for (int section = 0; section < 3; ++section) {
            page->state()->setSection(section);
            QTest::qWait(50);
            const QImage image = window.grab().toImage();
            velk::testing::saveScreenshot(image, QStringLiteral("research_%1_%2_%3")
                                                     .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                                     .arg(width)
                                                     .arg(section));
            // Nothing asks for more than the window's width: the page never scrolls sideways.
            QVERIFY2(page->scrollArea()->widget()->minimumSizeHint().width() <= width,
                     qPrintable(QString::number(page->scrollArea()->widget()->minimumSizeHint().width())));
            // The page keeps the theme's background under its views.
            QCOMPARE(image.pixelColor(4, image.height() - 4).lightness() < 128, dark);
        }
        // A day's panel from the calendar, in the page's theme.
        page->state()->setSection(1);
        auto* day = page->sectionView()->findChild<QWidget*>(QStringLiteral("research-day-3"));
        QVERIFY(day);
        QTest::mouseClick(day, Qt::LeftButton);
        velk::ui::VelkPanel* dayPanel = window.findChild<velk::ui::VelkPanel*>();
        QVERIFY(dayPanel);
        // A panel is grabbed once it is exposed and has had time to paint; before that the picture
        // could be blank.
        QVERIFY(QTest::qWaitForWindowExposed(dayPanel));
        QTest::qWait(50);
        velk::testing::saveScreenshot(dayPanel->grab().toImage(),
                                      QStringLiteral("research_%1_%2_day")
                                          .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                          .arg(width));
        dayPanel->close();
        // Runs the deletion that closing left pending. The next findChild by type could otherwise
        // return the closed day's panel instead of the trade's.
        velk::testing::research::flushDeletes();

        // The trade detail over the page, in the page's theme.
        velk::ui::openResearchTradeDetail(page, page->state()->result()->at("report").at("trades").at(3),
                                          page->setupOpener());
        // The trade at index 3 is a short that lost 62.5, so the detail is pictured with a loss.
        velk::ui::VelkPanel* panel = window.findChild<velk::ui::VelkPanel*>();
        QVERIFY(panel);
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        QTest::qWait(50);
        const QImage detail = panel->grab().toImage();
        velk::testing::saveScreenshot(detail, QStringLiteral("research_%1_%2_detail")
                                                  .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                                  .arg(width));
        // Lightness runs from 0 to 255, and below 128 counts as dark. The pixel is taken 12 rows
        // above the bottom edge, at mid width.
        QCOMPARE(detail.pixelColor(detail.width() / 2, detail.height() - 12).lightness() < 128, dark);
        panel->close();
    }
};

VELK_TEST_MAIN(TestResearchScreens)
#include "test_research_screens.moc"
