/*
 * Drives the real research page against a store whose server replies are scripted, then reads the
 * page's widgets back. A test signs in, optionally caches a report or scripts a stream, builds the
 * page and compares buttons, status line, progress bar and sections with the page's state. The
 * fixture is shared, so it is started once and reset before each test. Restored reports and
 * streamed progress arrive through the event loop, which is why those checks poll while the
 * effects of clicks are checked at once.
 */
#include "tests/support/test_main.h"
#include "tests/workspace/ui/research/research_view_fixture.h"
#include "workspace/ui/components/controls/expansion_tile.h"
#include "workspace/ui/research/research_page.h"
#include "workspace/ui/research/research_rules.h"
#include "workspace/ui/studio_layout/studio_hero.h"
#include "workspace/ui/studio_layout/studio_tabs.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

using velk::Json;
using velk::testing::ScriptedReply;
using velk::testing::StoreFixture;
using velk::ui::ResearchInputGrid;
using velk::ui::ResearchPage;
using velk::workspace::ResearchPageState;
namespace fixture = velk::testing::research;

namespace {

// Sends the lines as separate chunks 150 ms apart, so that a polling check can see the page after
// one line before the next replaces it.
ScriptedReply pagedStream(QList<QByteArray> lines)
{
    ScriptedReply reply;
    reply.addHeader("Content-Type", "application/x-ndjson");
    reply.chunks = std::move(lines);
    reply.chunked = true;
    reply.chunkDelayMs = 150;
    return reply;
}

} // namespace

class TestResearchPage : public QObject {
    Q_OBJECT

    StoreFixture f;

    // The page must be shown, because isVisible() on its children is false while the page itself
    // is hidden.
    std::unique_ptr<ResearchPage> shownPage(int width = 1200)
    {
        auto page = std::make_unique<ResearchPage>(*f.store, QStringLiteral("tessary"));
        page->resize(width, 900);
        page->show();
        return page;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void init() { f.reset(); }

    // The widths sit on both sides of the two breakpoints, 1000 and 740. The cells share what the
    // 12-wide gaps leave: six columns have five gaps, so 1000 - 60 is split by 6, and at 999 three
    // columns give (999 - 24) / 3 = 325.
    void inputGridColumnsFollowTheWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::addColumn<double>("cell");
        QTest::newRow("six from 1000") << 1000 << 6 << (1000.0 - 60) / 6;
        QTest::newRow("three below 1000") << 999 << 3 << 325.0;
        QTest::newRow("three from 740") << 740 << 3 << (740.0 - 24) / 3;
        QTest::newRow("two below 740") << 739 << 2 << 363.5;
    }

    void inputGridColumnsFollowTheWidth()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        QFETCH(double, cell);
        QCOMPARE(ResearchInputGrid::columnsFor(width), columns);
        QCOMPARE(ResearchInputGrid::cellWidthFor(width), cell);
        // The cells sit where the grid says, rows 14 apart.
        QList<QWidget*> cells;
        for (int i = 0; i < 6; ++i) {
            auto* cellWidget = new QWidget;
            cellWidget->setFixedHeight(40);
            cells << cellWidget;
        }
        ResearchInputGrid grid(cells);
        grid.resize(width, grid.heightForWidth(width));
        grid.show();
        QCOMPARE(grid.cells()[1]->x(), qRound(cell + ResearchInputGrid::gapX));
        // Picks the first cell of the second row: index 3 with three columns, at 40 + 14 = 54.
        // With six columns there is no second row and the index wraps to cell 0, at 0.
        QCOMPARE(grid.cells()[columns % 6]->y(), columns == 6 ? 0 : 54);
        // Six cells in two columns make three rows, so the height is 3 * 40 + 2 * 14 = 148.
        QCOMPARE(grid.heightForWidth(width), (6 / columns) * 40 + (6 / columns - 1) * 14);
    }

    void emptyPageInvitesARunAndAlwaysShowsTheRules()
    {
        fixture::signInWithPreferences(f);
        auto page = shownPage();
        QCOMPARE(page->hero()->objectName(), QStringLiteral("studio-hero"));
        QCOMPARE(page->hero()->titleLabel()->text(), QStringLiteral("Quenzar Tessary For Life"));
        QVERIFY(!page->exportButton()->isEnabled());
        QCOMPARE(page->runButton()->text(), QStringLiteral("Run backtest"));
        QCOMPARE(page->statusLine()->text(), ResearchPage::idleStatus());
        QVERIFY(page->progressBar()->isHidden());
        QVERIFY(page->sectionView()->findChild<QWidget*>(QStringLiteral("research-empty")));
        QCOMPARE(page->tabs()->tabs().size(), 4);
        QVERIFY(page->tabs()->tabs()[0]->isSelected());
        // The click changes the section and rebuilds the view before it returns, so the checks
        // below need no wait.
        page->tabs()->tabs()[3]->click();
        QCOMPARE(page->state()->section(), 3);
        QVERIFY(page->sectionView()->findChild<velk::ui::ResearchRulesCard*>());
        QVERIFY(!page->sectionView()->findChild<QWidget*>(QStringLiteral("research-empty")));
        QVERIFY(page->tabs()->tabs()[3]->isSelected());
    }

    void restoredReportEnablesExportAndShowsItsSummary()
    {
        fixture::signInWithPreferences(f);
        fixture::cacheReport(f, fixture::resultWith(fixture::trades(3)));
        auto page = shownPage();
        // The cached report is restored after the page is shown, so the test waits for it before
        // reading anything that depends on it.
        QTRY_VERIFY(page->state()->result());
        QVERIFY(page->exportButton()->isEnabled());
        QCOMPARE(page->statusLine()->text(), ResearchPageState::restoredNotice());
        QVERIFY(page->summaryLine());
        QCOMPARE(page->summaryLine()->text(), QStringLiteral("123,456 candles \u00b7 500 warm-up \u00b7 1 Jun 2024 \u00b7 "
                                                             "07:00 \u2192 1 Jul 2024 \u00b7 06:59"));
        QCOMPARE(page->summaryLine()->textFormat(), Qt::PlainText);
        // An input change keeps the report and says it is stale, over the notice.
        page->state()->changeInputs([](velk::workspace::ResearchInputs& inputs) { inputs.timeframe = QStringLiteral("M15"); });
        // The notice is still set here, which proves that the stale text wins by precedence and
        // not because the notice was cleared.
        QVERIFY(page->state()->notice());
        QCOMPARE(page->statusLine()->text(), ResearchPage::staleStatus());
        QVERIFY(page->summaryLine());
    }

    void runShowsItsProgressAndCancelSwitchesBack()
    {
        fixture::signInWithPreferences(f);
        // The blank lines carry no progress but hold the stream open for another 150 ms apiece, so
        // the run is still going when the test cancels it.
        f.fake.on("POST", "/api/mobile/research",
                  pagedStream({"{\"type\":\"progress\"}\n",
                               "{\"type\":\"progress\",\"percent\":140,\"message\":\"Testing candles\"}\n",
                               "{\"type\":\"progress\",\"percent\":30}\n", "\n", "\n", "\n", "\n"}));
        auto page = shownPage();
        page->runButton()->click();
        QVERIFY(page->state()->running());
        QCOMPARE(page->runButton()->text(), QStringLiteral("Cancel research"));
        QVERIFY(page->runButton()->isEnabled());
        QVERIFY(page->progressBar()->isVisible());
        QCOMPARE(page->statusLine()->text(), ResearchPage::preparingStatus());
        // A maximum of 0 is Qt's busy bar, shown until a line brings a percent.
        QCOMPARE(page->progressBar()->maximum(), 0);
        // A percent over 100 fills the bar; the message replaces "Preparing history…".
        QTRY_COMPARE(page->statusLine()->text(), QStringLiteral("Testing candles"));
        QCOMPARE(page->progressBar()->value(), page->progressBar()->maximum());
        // Rules out a busy bar, for which the comparison above could hold with both numbers at 0.
        QVERIFY(page->progressBar()->maximum() > 0);
        // The 30 percent line has no message, so the status falls back instead of keeping the
        // previous line's text.
        QTRY_COMPARE(page->statusLine()->text(), ResearchPage::preparingStatus());
        // Compares the fraction without fixing the bar's range: with a maximum of 100, a value of
        // 30 gives 300 on both sides.
        QCOMPARE(page->progressBar()->value() * 10, page->progressBar()->maximum() * 3);
        page->runButton()->click();
        QVERIFY(!page->state()->running());
        QCOMPARE(page->runButton()->text(), QStringLiteral("Run backtest"));
        QVERIFY(page->errorLine()->isVisible());
        QCOMPARE(page->errorLine()->text(), ResearchPageState::cancelledError());
        QVERIFY(page->progressBar()->isHidden());
    }

    void closingThePageClosesItsState()
    {
        fixture::signInWithPreferences(f);
        auto page = shownPage();
        // QPointer turns null when its object is destroyed, so the last check shows that the state
        // dies with the page.
        QPointer<ResearchPageState> state(page->state());
        QVERIFY(state->isOpen());
        page.reset();
        QVERIFY(!state);
    }

    void scrollAndMethodologyAreKeptInThePageStorage()
    {
        fixture::signInWithPreferences(f);
        fixture::cacheReport(f, fixture::resultWith(fixture::trades(3)));
        QWidget host;
        // The bucket belongs to the host, so it outlives the first page and is there for the
        // second.
        auto* bucket = new velk::ui::PageStorageBucket(&host);
        host.resize(1200, 500);
        {
            auto* page = new ResearchPage(*f.store, QStringLiteral("tessary"), {}, &host);
            page->resize(1200, 500);
            host.show();
            QTRY_VERIFY(page->state()->result());
            QScrollBar* bar = page->scrollArea()->verticalScrollBar();
            // A scroll bar clamps its value to its range, so 200 can be set only once the report
            // has made the content tall enough.
            QTRY_VERIFY(bar->maximum() > 200);
            bar->setValue(200);
            page->methodology()->setExpanded(true);
            // Deleted by hand, since the host would otherwise keep the page alive; the position
            // and the expanded state must be in the bucket by the time this returns.
            delete page;
        }
        QCOMPARE(bucket->read(ResearchPage::scrollKey).toInt(), 200);
        QCOMPARE(bucket->read(ResearchPage::methodologyKey).toBool(), true);
        auto* again = new ResearchPage(*f.store, QStringLiteral("tessary"), {}, &host);
        again->resize(1200, 500);
        again->show();
        // The second page has to restore its report before its range reaches 200, so the position
        // is polled for.
        QTRY_COMPARE(again->scrollArea()->verticalScrollBar()->value(), 200);
        QVERIFY(again->methodology()->isExpanded());
    }
};

VELK_TEST_MAIN(TestResearchPage)
#include "test_research_page.moc"
