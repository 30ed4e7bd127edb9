/*
 * Drives a native page over a scripted server and checks what the user would see: a reply goes
 * through the store into a NativePage, and the assertions find the resulting widgets by object
 * name. Apart from the sample workspace case, a test first calls signInWith to set the account,
 * month and replies, then historyPage to build the page. Replies arrive through the event loop, so
 * results are polled with QTRY macros, while a check that nothing was read waits briefly first.
 * The age of data is governed by the fixture's clock, which tests advance by hand.
 */
#include "tests/support/history_reply.h"
#include "tests/support/screenshots.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/controls/month_picker.h"
#include "workspace/ui/components/desktop_sections.h"
#include "workspace/ui/components/metric_grid.h"
#include "workspace/ui/components/resource_view.h"
#include "workspace/ui/native_pages/desktop_calendar.h"
#include "workspace/ui/native_pages/native_page.h"
#include "workspace/ui/view/popup_menu.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include <memory>

using namespace velk;
using namespace velk::ui;
using velk::testing::HistoryReply;
using velk::testing::ScriptedReply;

namespace {

// Decodes each literal as UTF-8, which the dash expected for an unknown total needs because it
// takes several bytes.
QStringList historyTexts(std::initializer_list<const char*> items)
{
    QStringList texts;
    for (const char* item : items)
        texts << QString::fromUtf8(item);
    return texts;
}

// A missing label yields a text that names its key, so the comparison fails with a readable
// message instead of dereferencing null.
QString historyLabelText(const QWidget* root, const QString& key)
{
    const auto* label = root->findChild<QLabel*>(key);
    return label ? label->text() : QStringLiteral("<missing %1>").arg(key);
}

// Needs a label that exists, since the search result is dereferenced directly. Callers compare the
// label's text first, which reports a missing one.
QColor historyLabelColour(const QWidget* root, const QString& key)
{
    return root->findChild<QLabel*>(key)->palette().color(QPalette::WindowText);
}

// Menus are windows of their own, so the search covers the application's top-level widgets. Hidden
// menus are skipped, and null means none is open yet, which lets a caller poll with QTRY_VERIFY.
QMenu* historyOpenMenu()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* menu = qobject_cast<QMenu*>(widget);
            menu && menu->isVisible() && menu->objectName() == QLatin1String(popupMenuObjectName))
            return menu;
    }
    return nullptr;
}

} // namespace

// The fixture is shared by all tests: its server starts once, and its state is reset before each
// test function and each data row. Pages are locals of the tests, so they are destroyed before the
// next reset touches the store they point to.
class TestNativePageHistory : public QObject {
    Q_OBJECT

    testing::StoreFixture f;

    // The caller owns the page and must let it go before the fixture is reset, because the page is
    // given a raw pointer to the store. Sign-in and month are expected to be set beforehand.
    std::unique_ptr<NativePage> historyPage(workspace::VelkPage view = workspace::VelkPage::history)
    {
        auto page = std::make_unique<NativePage>(f.store.get(), view, false, true, NativePage::Navigate());
        page->resize(1100, 1400);
        page->show();
        return page;
    }

    // Signs in on acc-1 with November 2025 selected and the month's reply.
    void signInWith(const HistoryReply& month, const HistoryReply& all = {})
    {
        // The order matters: account and month are in place before a page exists, and the request
        // log is cleared last. Whatever historyReads counts afterwards was therefore caused by the
        // page or the test itself.
        f.signIn(QStringLiteral("acc-1"));
        f.store->setMonth(QDate(2025, 11, 1));
        testing::routeHistoryReplies(f.fake, month, all);
        f.fake.on("GET", "/api/billing", ScriptedReply::json(200, R"({"accounts":[]})"));
        f.fake.clearRequests();
    }

    // Counts the history requests logged since the last clearRequests, so tests compare either
    // with a fixed number or with an earlier count.
    int historyReads() const { return int(f.fake.requestsTo(testing::historyReviewPath).size()); }

    // Seven trades whose nets sum to 2.5 + 1.2 - 1.2 + 1 - 1 - 0.4 + 5 = 7.1. The days cover a
    // win, two losses, one that cancels to zero, and a trade whose day is no date. Several tests
    // hard-code figures derived from these values, so a change here must be carried into them.
    static HistoryReply novemberReply()
    {
        return HistoryReply()
            .trade(QStringLiteral("2025-11-03"), 2.5)
            .trade(QStringLiteral("2025-11-03"), 1.2)
            .trade(QStringLiteral("2025-11-04"), -1.2)
            .trade(QStringLiteral("2025-11-05"), 1)
            .trade(QStringLiteral("2025-11-05"), -1)
            .trade(QStringLiteral("2025-11-06"), -0.4)
            .trade(QStringLiteral("7 March"), 5, QStringLiteral("77"))
            .month(QStringLiteral("2025-11"));
    }

private Q_SLOTS:
    // The expected texts, such as "$7.10" and "November", depend on the locale, so it is fixed
    // here rather than taken from the machine.
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QVERIFY(f.start());
    }
    void init() { f.reset(); }

    void calendarCardSumsBrokerDays()
    {
        signInWith(novemberReply());
        auto page = historyPage();
        // The card exists only once the reply has been handled, so it is polled for before the
        // pointer is taken.
        QTRY_VERIFY(page->findChild<GlassCard*>(QStringLiteral("history-calendar-card")));
        QWidget* card = page->findChild<GlassCard*>(QStringLiteral("history-calendar-card"));
        QCOMPARE(historyReads(), 1);
        // The count includes the "7 March" trade although no day cell can hold it.
        QCOMPARE(historyLabelText(card, QStringLiteral("calendar-card-count")), QStringLiteral("7 trades"));
        QCOMPARE(historyLabelText(card, QStringLiteral("calendar-card-month")), QStringLiteral("November"));
        QCOMPARE(historyLabelText(card, QStringLiteral("calendar-card-year")), QStringLiteral("2025"));
        // +3.7 wins; -1.2 and -0.4 lose; a day summing to zero counts in neither.
        QCOMPARE(historyLabelText(card, QStringLiteral("calendar-card-wins")), QStringLiteral("1W"));
        QCOMPARE(historyLabelText(card, QStringLiteral("calendar-card-losses")), QStringLiteral("2L"));
        // The net also includes the undated trade: the dated days give 3.7 - 1.2 + 0 - 0.4 = 2.1,
        // and its 5 makes 7.1. That trade does not add a winning day, which is why the card still
        // reads 1W.
        QCOMPARE(historyLabelText(card, QStringLiteral("calendar-card-net")), QStringLiteral("$7.10"));

        const auto day = [card](const QString& date) {
            return card->findChild<QAbstractButton*>(QStringLiteral("calendar-card-day:") + date);
        };
        // A cell shows the day's net rounded to a whole number, here 3.7 as +4, while the
        // accessible name keeps the exact amount and the trade count.
        QCOMPARE(day(QStringLiteral("2025-11-03"))->text(), QStringLiteral("+4"));
        QCOMPARE(day(QStringLiteral("2025-11-03"))->accessibleName(), QStringLiteral("3, 2 trades, $3.70"));
        QCOMPARE(day(QStringLiteral("2025-11-04"))->text(), QStringLiteral("-1"));
        QCOMPARE(day(QStringLiteral("2025-11-05"))->text(), QStringLiteral("+0"));
        // The sign comes from the unrounded net: -0.4 rounds to zero but keeps its minus, unlike
        // the day before, whose net is exactly zero.
        QCOMPARE(day(QStringLiteral("2025-11-06"))->text(), QStringLiteral("-0"));
        // A day without trades keeps its button but shows no text, which sets it apart from a day
        // whose trades cancel out and reads +0.
        QCOMPARE(day(QStringLiteral("2025-11-07"))->text(), QString());
        QCOMPARE(day(QStringLiteral("2025-11-07"))->accessibleName(), QStringLiteral("7, 0 trades, $0.00"));
        // November 2025 starts on a Saturday: six leading blanks, 42 cells.
        QCOMPARE(card->findChildren<QAbstractButton*>(QRegularExpression(QStringLiteral("^calendar-card-day:"))).size(), 30);
        // Six leading blanks before a Saturday mean that weeks begin on Sunday. With 30 day cells,
        // 42 - 6 - 30 leaves another six blanks at the end, 12 in all.
        QCOMPARE(card->findChildren<QWidget*>(QStringLiteral("calendar-card-blank")).size(), 12);
        testing::saveScreenshot(card->grab().toImage(), QStringLiteral("history_calendar_card"));

        // The month bar moves the store's month without limit.
        card->findChild<QToolButton*>(QStringLiteral("calendar-card-next"))->click();
        QCOMPARE(f.store->month().date(), QDate(2025, 12, 1));
    }

    // The second column is the text expected on the notice card, and an empty one means the card
    // must be absent. A loading progress message produces no card, another warning is shown as it
    // is, and a missing warning falls back to a general sentence.
    void incompleteHistoryShowsNoTotals_data()
    {
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QString>("shown");
        QTest::newRow("synchronising") << "Loading history (3 of 12 months)" << QString();
        QTest::newRow("a real gap") << "Fees missing" << "Fees missing";
        QTest::newRow("no warning")
            << "" << "History is incomplete. Net totals will appear when every trade and fee is available.";
    }

    void incompleteHistoryShowsNoTotals()
    {
        QFETCH(QString, warning);
        QFETCH(QString, shown);
        HistoryReply reply = novemberReply().complete(false);
        // An empty column leaves the warning unset on the reply rather than setting it to an empty
        // text.
        if (!warning.isEmpty())
            reply.warning(warning);
        signInWith(reply);
        auto page = historyPage();
        QTRY_VERIFY(page->findChild<GlassCard*>(QStringLiteral("history-calendar-card")));
        QWidget* body = page->findChild<QWidget*>(QStringLiteral("history-body"));
        // Dashes replace the figures although the reply still carries all seven trades, so partial
        // sums cannot pass for final ones. The same holds for single days, as the cell for 3
        // November shows.
        QCOMPARE(historyLabelText(body, QStringLiteral("calendar-card-wins")), QStringLiteral("—W"));
        QCOMPARE(historyLabelText(body, QStringLiteral("calendar-card-losses")), QStringLiteral("—L"));
        QCOMPARE(historyLabelText(body, QStringLiteral("calendar-card-net")), QStringLiteral("—"));
        QCOMPARE(body->findChild<QAbstractButton*>(QStringLiteral("calendar-card-day:2025-11-03"))->text(),
                 QStringLiteral("—"));
        auto* card = body->findChild<GlassCard*>(QStringLiteral("history-incomplete"));
        // The card must exist exactly when a text is expected, so both a missing and a surplus
        // card fail.
        QCOMPARE(card != nullptr, !shown.isEmpty());
        if (card)
            QCOMPARE(historyLabelText(card, QStringLiteral("history-incomplete-text")), shown);
    }

    // Switches from calendar to table through the view menu, then checks that the table, month
    // picker, metrics and cash card replace the calendar.
    void tradeTableListsNewestFirst()
    {
        signInWith(novemberReply().cashFlowsComplete(true));
        auto page = historyPage();
        QTRY_VERIFY(page->findChild<QWidget*>(QStringLiteral("history-body")));
        // The calendar card has its own month buttons, so the separate picker belongs to the table
        // view alone.
        QVERIFY(!page->findChild<MonthPicker*>());
        QPushButton* menu = page->findChild<QPushButton*>(QStringLiteral("history-view-menu"));
        QCOMPARE(menu->text(), QStringLiteral("Calendar"));
        QCOMPARE(menu->toolTip(), QStringLiteral("History view"));
        // Enter opens the menu as a click does.
        menu->setFocus();
        QTest::keyClick(menu, Qt::Key_Return);
        QTRY_VERIFY(historyOpenMenu());
        QMenu* open = historyOpenMenu();
        QCOMPARE(open->actions().size(), 2);
        // The current view is the checked action: index 0 is the calendar, and index 1, triggered
        // next, is the trade table.
        QVERIFY(open->actions().at(0)->isChecked());
        open->actions().at(1)->trigger();

        QTRY_VERIFY(page->findChild<QWidget*>(QStringLiteral("history-trade-table")));
        QVERIFY(!page->historyCalendar());
        // The button is looked up again instead of reusing the earlier pointer, because changing
        // the view rebuilds the page's content.
        QCOMPARE(page->findChild<QPushButton*>(QStringLiteral("history-view-menu"))->text(), QStringLiteral("Trades"));
        QVERIFY(page->findChild<MonthPicker*>(QStringLiteral("history-month-picker")));
        QVERIFY(!page->findChild<GlassCard*>(QStringLiteral("history-calendar-card")));
        auto* metrics = page->findChild<MetricGrid*>(QStringLiteral("history-metrics"));
        QCOMPARE(metrics->records().at(0).label, QStringLiteral("Net result"));
        // The same 7.1 as on the calendar card, so both views agree on the net, and being positive
        // it is green.
        QCOMPARE(metrics->records().at(0).value, QStringLiteral("$7.10"));
        QCOMPARE(metrics->records().at(0).color, std::optional<QColor>(accent::green));
        QCOMPARE(metrics->records().at(1).value, QStringLiteral("7"));
        QWidget* table = page->findChild<QWidget*>(QStringLiteral("history-trade-table"));
        // Close times order the trades; the undated "7 March" trade is listed too.
        QCOMPARE(historyLabelText(table, QStringLiteral("history-ticket-0")), QStringLiteral("#77"));
        QCOMPARE(historyLabelText(table, QStringLiteral("history-ticket-1")), QStringLiteral("#6"));
        QCOMPARE(historyLabelText(table, QStringLiteral("history-ticket-6")), QStringLiteral("#1"));
        // Complete cash flows without movements: zero totals and the empty line.
        QCOMPARE(historyLabelText(page.get(), QStringLiteral("history-total-deposits")), QStringLiteral("$0.00"));
        QCOMPARE(historyLabelText(page.get(), QStringLiteral("history-total-withdrawals")), QStringLiteral("$0.00"));
        QCOMPARE(historyLabelText(page.get(), QStringLiteral("history-total-net-deposits")), QStringLiteral("$0.00"));
        QCOMPARE(historyLabelText(page.get(), QStringLiteral("history-no-cash-movements")),
                 QStringLiteral("No deposits or withdrawals in this period."));
        QVERIFY(page->findChild<QWidget*>(QStringLiteral("history-adjustments")));
    }

    // Covers three of the four flag combinations. The fourth, complete without movements, is
    // checked in tradeTableListsNewestFirst, where the card shows zero totals. An empty totals
    // list means that no card is expected.
    void cashCardFollowsItsFlags_data()
    {
        QTest::addColumn<bool>("cashComplete");
        QTest::addColumn<bool>("movements");
        QTest::addColumn<QStringList>("totals");
        QTest::addColumn<int>("rows");
        QTest::newRow("no movements, not complete") << false << false << QStringList() << 0;
        QTest::newRow("movements, not complete") << false << true << historyTexts({"—", "—", "—"}) << 3;
        // Withdrawals are shown without their sign, and the net is 500 - 120 = 380. The transfer
        // has no numeric amount and changes no total, yet it still counts as one of the three
        // rows.
        QTest::newRow("movements, complete") << true << true << historyTexts({"$500.00", "$120.00", "$380.00"}) << 3;
    }

    void cashCardFollowsItsFlags()
    {
        QFETCH(bool, cashComplete);
        QFETCH(bool, movements);
        QFETCH(QStringList, totals);
        QFETCH(int, rows);
        HistoryReply reply;
        reply.cashFlowsComplete(cashComplete);
        if (movements) {
            reply.transaction(QStringLiteral("Deposit"), QStringLiteral("2025-11-02"), 500)
                .transaction(QStringLiteral("Withdrawal"), QStringLiteral("2025-11-09"), -120)
                .transaction(QStringLiteral("Transfer"), QStringLiteral("2025-11-10"), "n/a");
        }
        signInWith(reply);
        auto page = historyPage();
        // Chosen before the reply arrives, so the table view is what gets built once the data is
        // there.
        page->setHistoryCalendar(false);
        QTRY_VERIFY(page->findChild<QWidget*>(QStringLiteral("history-no-trades")));
        QCOMPARE(historyLabelText(page.get(), QStringLiteral("history-no-trades")),
                 QStringLiteral("No closed trades in this month."));
        auto* card = page->findChild<GlassCard*>(QStringLiteral("history-deposits"));
        QCOMPARE(card != nullptr, !totals.isEmpty());
        // Without a card there are no totals or rows left to compare, so that data row ends here.
        if (!card)
            return;
        // The outer parentheses stop the macro from splitting the braced list at its commas.
        QCOMPARE((QStringList{historyLabelText(card, QStringLiteral("history-total-deposits")),
                              historyLabelText(card, QStringLiteral("history-total-withdrawals")),
                              historyLabelText(card, QStringLiteral("history-total-net-deposits"))}),
                 totals);
        // Checked for dashes and amounts alike: the colours belong to the kind of total, not to
        // whether its value is known.
        QCOMPARE(historyLabelColour(card, QStringLiteral("history-total-withdrawals")), accent::red);
        QCOMPARE(historyLabelColour(card, QStringLiteral("history-total-deposits")), accent::green);
        const QList<QLabel*> amounts = card->findChildren<QLabel*>(QStringLiteral("history-cash-amount"));
        QCOMPARE(amounts.size(), rows);
        // The last movement is the transfer whose amount is "n/a", and it reads as a dash rather
        // than as zero.
        QCOMPARE(amounts.last()->text(), QStringLiteral("—"));
    }

    void calendarPageWiresTheDesktopCalendar()
    {
        signInWith(novemberReply());
        auto page = historyPage(workspace::VelkPage::calendar);
        QTRY_VERIFY(page->findChild<DesktopPnlCalendar*>());
        QVERIFY(qobject_cast<DesktopPageIntro*>(page->sections()->children().first()));
        auto* calendar = page->findChild<DesktopPnlCalendar*>();
        // The same reply gives the same day counts as the card on the history page: one winning
        // day, two losing, the zero day in neither.
        QCOMPARE(calendar->winningDays(), 1);
        QCOMPARE(calendar->losingDays(), 2);
        auto* toolbar = page->findChild<DesktopCalendarMonthToolbar*>();
        toolbar->previousButton()->click();
        QCOMPARE(f.store->month().date(), QDate(2025, 10, 1));
        // The new month's key is read once.
        QTRY_COMPARE(historyReads(), 2);
        // Shows that the second read asked for October and was not a repeat of November.
        QCOMPARE(f.fake.requestsTo(testing::historyReviewPath).last().queryValue(QStringLiteral("month")),
                 QStringLiteral("2025-10"));
    }

    // Walks one page through the reread rule: younger than 20 s reads nothing, 20 s reads again,
    // and a failed read is retried at any age. Both setActive and the app lifecycle count as ways
    // of returning.
    void historyIsReadAgainOnlyWhenOldOrFailed()
    {
        signInWith(novemberReply());
        auto page = historyPage();
        QTRY_VERIFY(page->findChild<QWidget*>(QStringLiteral("history-body")));
        QCOMPARE(historyReads(), 1);
        // Rebuilds and returns within 20 s read nothing.
        page->setHistoryCalendar(false);
        page->setHistoryCalendar(true);
        f.clock->advance(10'000);
        page->setActive(false);
        page->setActive(true);
        // A read that must not happen cannot be polled for, so the event loop gets 30 ms in which
        // a deferred one would show up.
        QTest::qWait(30);
        QCOMPARE(historyReads(), 1);
        // At 20 s a return reads again, forced, keeping the data on screen.
        f.clock->advance(10'000);
        // The two advances add up to exactly 20 s, so this return sits on the boundary and must
        // already read.
        f.lifecycle->setState(platform::AppLifecycle::State::hidden);
        f.lifecycle->setState(platform::AppLifecycle::State::resumed);
        QTRY_COMPARE(historyReads(), 2);
        QVERIFY(page->findChild<QWidget*>(QStringLiteral("history-body")));

        // A failed read is read again on return whatever its age.
        QTRY_VERIFY(!f.store->resource(f.store->historyKey())->loading);
        // Done only after the running load has finished. The earlier replies are removed so that
        // the error is the one answer left for this path.
        f.fake.clearReplies();
        f.fake.on("GET", testing::historyReviewPath, ScriptedReply::json(500, R"({"error":"Down."})"));
        testing::awaitTask(f.store->loadHistory(true));
        QVERIFY(f.store->resource(f.store->historyKey())->error);
        // The clock is not advanced after this point, so one more read can only come from the
        // failure and not from age.
        const int reads = historyReads();
        f.lifecycle->setState(platform::AppLifecycle::State::hidden);
        f.lifecycle->setState(platform::AppLifecycle::State::resumed);
        QTRY_COMPARE(historyReads(), reads + 1);
    }

    void aDeferredReadChecksThePageAgain()
    {
        signInWith(novemberReply());
        auto page = historyPage();
        // Turned inactive before the frame ends: the planned read is dropped.
        page->setActive(false);
        // historyPage returns before the event loop has run, so the page was inactive by the time
        // its planned read came due.
        QTest::qWait(30);
        QCOMPARE(historyReads(), 0);
    }

    // The sample data is loaded once and then kept: neither age nor a return to the page fetches
    // it again.
    void sampleWorkspaceReadsOnlyAnEmptyHistory()
    {
        f.store->startPreview();
        f.store->setMonth(QDate(2025, 12, 1));
        auto page = historyPage();
        // The sample account is selected once its billing record is read.
        QTRY_VERIFY(f.store->resource(f.store->historyKey())->data);
        QTest::qWait(30);
        // Taken after the data has arrived, since the key can differ before the sample account is
        // selected. Keeping it makes the later checks look at the same resource.
        const QString key = f.store->historyKey();
        const std::optional<QDateTime> fetched = f.store->resource(key)->fetchedAt;
        // Ten minutes, far beyond the 20 s after which a signed-in page reads again.
        f.clock->advance(600'000);
        f.lifecycle->setState(platform::AppLifecycle::State::hidden);
        f.lifecycle->setState(platform::AppLifecycle::State::resumed);
        page->setActive(false);
        page->setActive(true);
        QTest::qWait(30);
        QCOMPARE(f.store->resource(key)->fetchedAt, fetched);
        QVERIFY(!f.store->resource(key)->loading);
    }
};

// The generated moc code is included after the class because Q_OBJECT is used in a source file,
// and moc output needs the full class definition.
VELK_TEST_MAIN(TestNativePageHistory)
#include "test_native_page_history.moc"
