/*
 * Tests the trades section of the research page: its paging, its filters and the ways from a trade
 * to the set-up terminal. A report goes into the cache, a page restores it, and the tests read
 * labels and buttons found by object name. Opening a set-up, from the table or from the detail
 * panel, posts a review to the scripted service, and the reply either reaches a recording terminal
 * or shows as a failure. That terminal stays open until the test ends it, so the busy state in
 * between can be checked.
 */
#include "tests/support/test_main.h"
#include "tests/workspace/ui/research/research_view_fixture.h"
#include "workspace/ui/components/overlays/adaptive_panel.h"
#include "workspace/ui/components/overlays/snack_bar.h"
#include "workspace/ui/research/research_page.h"
#include "workspace/ui/research/research_trades.h"

#include <QComboBox>
#include <QFuture>
#include <QLabel>
#include <QPromise>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include <QCoroFuture>

using velk::Json;
using velk::testing::ScriptedReply;
using velk::testing::StoreFixture;
using velk::ui::ResearchPage;
using velk::ui::ResearchTradeDetail;
using velk::ui::ResearchTradesCard;
using velk::ui::VelkPanel;
using velk::ui::VelkSnackBar;
namespace fixture = velk::testing::research;

namespace {

// Reads the label and the enabled state of each set-up button as one text. A disabled button gets
// " (off)" added, so one list comparison checks both for the whole table.
QStringList setupTexts(const QWidget* page)
{
    QStringList texts;
    for (const QPushButton* button : page->findChildren<QPushButton*>(QStringLiteral("research-trade-setup")))
        texts << button->text() + (button->isEnabled() ? QString() : QStringLiteral(" (off)"));
    return texts;
}

} // namespace

// The set-up terminal as a recording that stays open until the test lets it end.
struct RecordingTerminal {
    QList<Json> opened;
    std::shared_ptr<QPromise<void>> leave;

    // Gives the page a coroutine that records the set-up and then waits on a future. The lambda
    // keeps a pointer to this object, so the recorder must stay at its address for as long as a
    // page may call it; assigning a new value to it, as init does, keeps that address.
    velk::ui::OpenSetupTerminal open()
    {
        return [this](QWidget*, velk::workspace::VelkStore&, Json setup) -> QCoro::Task<void> {
            opened.append(setup);
            // Each opening gets its own promise, because a finished one cannot be used again. The
            // co_await below holds until memberLeaves calls finish() on it.
            leave = std::make_shared<QPromise<void>>();
            leave->start();
            QFuture<void> left = leave->future();
            co_await left;
        };
    }
    void memberLeaves()
    {
        if (leave)
            leave->finish();
    }
};

class TestResearchTrades : public QObject {
    Q_OBJECT

    StoreFixture f;
    RecordingTerminal terminal;

    // The page on its trades section with `list` restored.
    std::unique_ptr<ResearchPage> tradesPage(Json list)
    {
        // The report must be in the cache before the page is built, because the page restores it
        // from there.
        fixture::signInWithPreferences(f);
        fixture::cacheReport(f, fixture::resultWith(std::move(list)));
        velk::ui::ResearchPageOptions options;
        options.openSetupTerminal = terminal.open();
        auto page = std::make_unique<ResearchPage>(*f.store, QStringLiteral("tessary"), std::move(options));
        page->resize(1300, 900);
        page->show();
        // A timeout gives null, which the caller checks. QVERIFY cannot be used here, since it
        // returns without a value and this function has to return one.
        if (!QTest::qWaitFor([&] { return bool(page->state()->result()); }))
            return nullptr;
        page->state()->setSection(2);
        return page;
    }

    ResearchTradesCard* card(const ResearchPage& page)
    {
        return page.sectionView()->findChild<ResearchTradesCard*>();
    }

    QString pageText(const ResearchPage& page)
    {
        return card(page)->findChild<QLabel*>(QStringLiteral("research-trades-page"))->text();
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void init()
    {
        f.reset();
        terminal = RecordingTerminal();
    }

    void tradesPageTwentyNewestFirst()
    {
        // Twenty trades fill one page exactly, so neither arrow has anywhere to go. One more makes
        // a second page with a single row.
        auto page = tradesPage(fixture::trades(20));
        QVERIFY(page);
        QCOMPARE(card(*page)->shownRows(), 20);
        QCOMPARE(pageText(*page), QStringLiteral("Page 1 of 1"));
        QVERIFY(!card(*page)->findChild<QToolButton*>(QStringLiteral("research-trades-previous"))->isEnabled());
        QVERIFY(!card(*page)->findChild<QToolButton*>(QStringLiteral("research-trades-next"))->isEnabled());

        page = tradesPage(fixture::trades(21));
        QCOMPARE(pageText(*page), QStringLiteral("Page 1 of 2"));
        QCOMPARE(card(*page)->findChild<QLabel*>(QStringLiteral("research-trades-count"))->text(),
                 QStringLiteral("21 simulated trades"));
        QCOMPARE(card(*page)->findChild<QToolButton*>(QStringLiteral("research-trades-next"))->toolTip(),
                 QStringLiteral("Next trade page"));
        card(*page)->findChild<QToolButton*>(QStringLiteral("research-trades-next"))->click();
        QCOMPARE(pageText(*page), QStringLiteral("Page 2 of 2"));
        QCOMPARE(card(*page)->shownRows(), 1);
        // With the newest first, the oldest trade comes last: of 21 trades, page 2 holds the one
        // left over, S0.
        const QList<QLabel*> cells = card(*page)->findChild<QWidget*>(QStringLiteral("research-trade-row"))
                                         ->findChildren<QLabel*>();
        QCOMPARE(cells.first()->text(), QStringLiteral("S0"));
        QVERIFY(!card(*page)->findChild<QToolButton*>(QStringLiteral("research-trades-next"))->isEnabled());

        // 41 trades make three pages; another filter starts on its first page.
        page = tradesPage(fixture::trades(41));
        QCOMPARE(pageText(*page), QStringLiteral("Page 1 of 3"));
        // The page index counts from 0, so 2 is the third page: 41 trades less two pages of 20
        // leave one row.
        page->state()->setTradePage(2);
        QCOMPARE(pageText(*page), QStringLiteral("Page 3 of 3"));
        QCOMPARE(card(*page)->shownRows(), 1);
        auto* filter = card(*page)->findChild<QComboBox*>(QStringLiteral("research-trades-filter"));
        // Qt sends activated when the user picks an entry, and setCurrentIndex would not send it,
        // so the test emits it itself. Entry 1 is Long, and its two pages mean that more than 20
        // of the 41 trades are long.
        Q_EMIT filter->activated(1);
        QCOMPARE(page->state()->filter(), QStringLiteral("Long"));
        QCOMPARE(pageText(*page), QStringLiteral("Page 1 of 2"));
        QCOMPARE(card(*page)->shownRows(), 20);
    }

    void filtersReadSidesAndOutcomesExactly()
    {
        const Json result = fixture::resultWith(fixture::json(
            "[{'bull': 1, 'outcome': 'Open'}, {'bull': 'true'}, {'bull': true, 'outcome': 'Stop'}, 3]"));
        // The bare 3 is no object and is dropped, which leaves 3 trades. Only the boolean true
        // makes a trade long: 1 and 'true' count as short, giving 2 short and 1 long. The trade
        // without an outcome counts as closed, giving 1 open and 2 closed. Upper and lower case
        // matter in the filter's name, so 'open' finds nothing.
        QCOMPARE(velk::ui::researchShownTrades(result, QStringLiteral("All")).size(), std::size_t(3));
        QCOMPARE(velk::ui::researchShownTrades(result, QStringLiteral("Short")).size(), std::size_t(2));
        QCOMPARE(velk::ui::researchShownTrades(result, QStringLiteral("Long")).size(), std::size_t(1));
        QCOMPARE(velk::ui::researchShownTrades(result, QStringLiteral("Open")).size(), std::size_t(1));
        QCOMPARE(velk::ui::researchShownTrades(result, QStringLiteral("Closed")).size(), std::size_t(2));
        QCOMPARE(velk::ui::researchShownTrades(result, QStringLiteral("open")).size(), std::size_t(0));
        // Newest first.
        QCOMPARE(*velk::ui::researchShownTrades(result, QStringLiteral("Long")).front(), result["report"]["trades"][2]);
        // No trade shown: the headings, the sentence, page 1 of 1, no copy.
        auto page = tradesPage(fixture::json("[{'bull': 1, 'outcome': 'Stop'}]"));
        QVERIFY(page);
        auto* filter = card(*page)->findChild<QComboBox*>(QStringLiteral("research-trades-filter"));
        // Entry 4 leaves out this page's one trade, whose outcome is Stop. Copy is then off, while
        // the export button stays on.
        Q_EMIT filter->activated(4);
        QVERIFY(card(*page)->findChild<QLabel*>(QStringLiteral("research-trades-empty")));
        QCOMPARE(card(*page)->findChildren<QLabel*>(QStringLiteral("research-trades-heading")).size(), 9);
        QVERIFY(!card(*page)->findChild<QPushButton*>(QStringLiteral("research-trades-copy"))->isEnabled());
        QVERIFY(card(*page)->findChild<QWidget*>(QStringLiteral("desktop-research-trades")));
        QCOMPARE(pageText(*page), QStringLiteral("Page 1 of 1"));
        QVERIFY(page->exportButton()->isEnabled());
    }

    void tableOpensOneSetupAtATime()
    {
        auto page = tradesPage(fixture::json("[{'time': 100, 'signal': 'A', 'bull': true}, {'time': 100, 'signal': "
                                             "'B'}, {'time': 200, 'signal': 'C'}]"));
        QVERIFY(page);
        f.fake.on("POST", "/api/mobile/research", ScriptedReply::json(200, R"({"bars":[1,2],"instrument":"old"})"));
        const std::shared_ptr<const Json> result = page->state()->result();
        // The rows are C, B, A, so the last button belongs to A. B has the same time, 100, and
        // reads as opening too, since the texts go by the trade's time; C is just switched off. No
        // event is processed before the check, so the buttons must change within the click itself.
        page->findChildren<QPushButton*>(QStringLiteral("research-trade-setup")).last()->click();
        QCOMPARE(setupTexts(page.get()), (QStringList{QStringLiteral("View setup (off)"),
                                                      QStringLiteral("Opening Terminal\u2026 (off)"),
                                                      QStringLiteral("Opening Terminal\u2026 (off)")}));
        QTRY_COMPARE(terminal.opened.size(), 1);
        const QList<velk::testing::RecordedRequest> requests = f.fake.requestsTo(QStringLiteral("/api/mobile/research"));
        QCOMPARE(requests.size(), 1);
        QCOMPARE(velk::models::decodeJson(requests[0].body),
                 fixture::json("{'action': 'review', 'instrument': 'XAU_USD', 'timeframe': 'M5', 'theme': 'light',"
                               " 'trade': {'time': 100, 'signal': 'A', 'bull': true}}"));
        // The terminal gets the reply with the requested instrument written over the 'old' one and
        // a name added; the bars pass unchanged.
        QCOMPARE(terminal.opened[0], fixture::json("{'bars': [1, 2], 'instrument': 'XAU_USD', 'name': 'Quenzar Tessary "
                                                   "For Life'}"));
        // Until the member leaves the terminal, no second set-up opens.
        QCOMPARE(setupTexts(page.get()).last(), QStringLiteral("Opening Terminal\u2026 (off)"));
        // Ending the recording lets the page's wait finish, and all three buttons come back. The
        // shared pointer compared below must be the very one from before, so opening a set-up does
        // not replace the report.
        terminal.memberLeaves();
        QTRY_COMPARE(setupTexts(page.get()), QStringList(3, QStringLiteral("View setup")));
        QCOMPARE(page->state()->result(), result);
    }

    void refusedReviewShowsTheSentenceAndFreesTheButtons()
    {
        auto page = tradesPage(fixture::trades(2));
        QVERIFY(page);
        f.fake.on("POST", "/api/mobile/research",
                  ScriptedReply::json(409, R"({"error":"This setup is no longer available."})"));
        const std::shared_ptr<const Json> result = page->state()->result();
        page->findChildren<QPushButton*>(QStringLiteral("research-trade-setup")).first()->click();
        QTRY_COMPARE(setupTexts(page.get()), QStringList(2, QStringLiteral("View setup")));
        VelkSnackBar* bar = VelkSnackBar::showing(page.get());
        QVERIFY(bar);
        QCOMPARE(bar->text(), QStringLiteral("Could not open setup: This setup is no longer available."));
        // The sentence comes from the service, so it must be shown as plain text and not be read
        // as markup.
        QCOMPARE(bar->textFormat(), Qt::PlainText);
        // The page's clock takes it away.
        f.clock->advance(VelkSnackBar::showMs);
        // The bar runs on the fixture's clock, so advancing that by showMs is enough and no real
        // time passes.
        QVERIFY(!VelkSnackBar::showing(page.get()));
        QVERIFY(terminal.opened.isEmpty());
        QCOMPARE(page->state()->result(), result);
        QVERIFY(!page->state()->openingTrade());
        QCOMPARE(f.fake.requestsTo(QStringLiteral("/api/mobile/research")).size(), 1);
    }

    void detailPanelOpensTheSetupOrShowsTheFailure()
    {
        // The rows checked below come from this trade. Time 0 is a real time and reads 07:00 on 1
        // January 1970, seven hours ahead of UTC. A partial without a time is not filled, the time
        // 'x' becomes a dash, and 812.345 is rounded to 812.35. The stray 4 among the conditions
        // is no object and must not upset the other rows.
        auto page = tradesPage(fixture::json(
            "[{'time': 0, 'signal': 'Sweep \\\"A\\\"', 'bull': true, 'pnl': 12.5, 'r': 1.25, 'entry': 2345.5,"
            " 'partials': [{'rr': 1, 'percent': 50}, {'rr': 2, 'percent': 25, 'time': 0, 'pnl': 4}],"
            " 'ruleTrace': [{'stage': 'Entry', 'time': 'x', 'passed': true,"
            "   'conditions': [{'condition': 'ZEL', 'frame': 'M5', 'passed': false}, 4]}],"
            " 'zelSignals': [{'signal': 'Buy', 'time': 0, 'delta': 812.345}]}]"));
        QVERIFY(page);
        const Json trade = page->state()->result()->at("report").at("trades").at(0);
        // Refused first, accepted on the second press.
        f.fake.on("POST", "/api/mobile/research", ScriptedReply::json(409, R"({"error":"Review refused."})"));
        f.fake.on("POST", "/api/mobile/research", ScriptedReply::json(200, R"({"ok":true})"));
        velk::ui::openResearchTradeDetail(page.get(), trade, page->setupOpener());
        VelkPanel* panel = page->window()->findChild<VelkPanel*>();
        QVERIFY(panel);
        auto* detail = panel->findChild<ResearchTradeDetail*>();
        QStringList rows;
        // A row has its name in the first label and its value in the second; joined by " = " they
        // can be compared as one text.
        for (const QWidget* row : detail->findChildren<QWidget*>(QStringLiteral("research-detail"))) {
            const QList<QLabel*> labels = row->findChildren<QLabel*>();
            rows << labels[0]->text() + QStringLiteral(" = ") + labels[1]->text();
        }
        QVERIFY(rows.contains(QStringLiteral("Net result / R = $12.50 / 1.25 R")));
        QVERIFY(rows.contains(QStringLiteral("Entry midpoint / fill = 2345.500 / \u2014")));
        QVERIFY(rows.contains(QStringLiteral("Partial 1 R \u00b7 50% = Not filled")));
        QVERIFY(rows.contains(QStringLiteral("Partial 2 R \u00b7 25% = 1 Jan 1970 \u00b7 07:00\n$4.00")));
        QVERIFY(rows.contains(QStringLiteral("Rule stage \u00b7 Entry = \u2014 \u00b7 Passed")));
        QVERIFY(rows.contains(QStringLiteral("ZEL = M5 \u00b7 actual unavailable \u00b7 Blocked")));
        QVERIFY(rows.contains(QStringLiteral("Confirmed ZEL \u00b7 Buy = 1 Jan 1970 \u00b7 07:00\nDelta 812.35")));
        // The literal above keeps a backslash before the inner quotes because they must be escaped
        // inside the JSON text; the title shows them bare.
        QCOMPARE(detail->findChild<QLabel*>(QStringLiteral("research-trade-detail-title"))->text(),
                 QStringLiteral("Long \u00b7 Sweep \"A\""));

        // Refused: the sentence under the button, the button usable again.
        detail->setupButton()->click();
        QCOMPARE(detail->setupButton()->text(), QStringLiteral("Opening Terminal\u2026"));
        QVERIFY(!detail->setupButton()->isEnabled());
        QTRY_VERIFY(detail->setupButton()->isEnabled());
        QCOMPARE(detail->setupButton()->text(), QStringLiteral("View setup in Terminal"));
        QCOMPARE(detail->failureLabel()->text(), QStringLiteral("Review refused."));
        // isHidden reads the label's own flag, so the check does not depend on whether its parents
        // are on the screen.
        QVERIFY(!detail->failureLabel()->isHidden());
        QCOMPARE(detail->failureLabel()->palette().color(QPalette::WindowText), velk::ui::accent::red);

        // Accepted: the panel closes first, then the terminal opens.
        QPointer<VelkPanel> shown(panel);
        detail->setupButton()->click();
        // A closed panel may be deleted or just hidden. The QPointer turns null on deletion, so
        // both are accepted and no dead pointer is used.
        QTRY_VERIFY(!shown || !shown->isVisible());
        QTRY_COMPARE(terminal.opened.size(), 1);
        QCOMPARE(terminal.opened[0]["name"], Json("Quenzar Tessary For Life"));
        terminal.memberLeaves();
    }

    void replyAfterThePanelClosedOpensNothing()
    {
        auto page = tradesPage(fixture::trades(1));
        QVERIFY(page);
        // The reply comes 300 ms late, which leaves time to close the panel while the review is
        // under way. The 500 ms wait at the end is longer than that delay, so a terminal opened by
        // the late reply would be seen.
        ScriptedReply slow = ScriptedReply::json(200, R"({"ok":true})");
        slow.headDelayMs = 300;
        f.fake.on("POST", "/api/mobile/research", slow);
        velk::ui::openResearchTradeDetail(page.get(), page->state()->result()->at("report").at("trades").at(0),
                                          page->setupOpener());
        QPointer<VelkPanel> panel = page->window()->findChild<VelkPanel*>();
        panel->findChild<ResearchTradeDetail*>()->setupButton()->click();
        panel->close();
        // Makes sure that the review did reach the service, so that the empty list below is not
        // just the result of a click that sent nothing.
        QTRY_COMPARE(f.fake.requestsTo(QStringLiteral("/api/mobile/research")).size(), 1);
        QTest::qWait(500);
        QVERIFY(terminal.opened.isEmpty());
    }
};

VELK_TEST_MAIN(TestResearchTrades)
#include "test_research_trades.moc"
