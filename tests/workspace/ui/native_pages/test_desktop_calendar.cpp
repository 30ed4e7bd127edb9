/*
 * Checks the desktop calendar of closed-trade results, its month toolbar and the paged card of
 * history adjustments through the widgets' accessors. Calendar tests write a reply as short text
 * entries, turn it into a performance model and hand it to a widget built by one helper, then
 * compare labels, colours and positions or send clicks and keys. The review callback appends to a
 * list in the test object, which is emptied before each run so that one test's clicks don't show
 * in the next. The adjustments card takes its reply as raw JSON.
 */
#include "tests/support/screenshots.h"
#include "tests/support/test_main.h"
#include "workspace/core/models/models.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/components/desktop_sections.h"
#include "workspace/ui/components/market/trade_tile.h"
#include "workspace/ui/native_pages/desktop_calendar.h"
#include "workspace/ui/native_pages/history_adjustments.h"
#include "workspace/ui/theme/theme.h"

#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QtTest>

using namespace velk;
using namespace velk::ui;

namespace {

// A history reply of closed trades: each entry is "<day>:<net>" (a net of
// "x" leaves the swap out).
Json calendarReply(const QStringList& trades, bool complete = true, const QString& warning = {})
{
    Json list = Json::array();
    int ticket = 0;
    for (const QString& entry : trades) {
        // The day is copied as text without a date check, so an entry such as "7 March:3" lets a
        // test send a day that the calendar can't place in its grid.
        const QString day = entry.section(QLatin1Char(':'), 0, 0);
        const QString net = entry.section(QLatin1Char(':'), 1, 1);
        // The braced list is evaluated from left to right, so the ticket is already raised when
        // closedAt uses it: the third entry gets ticket 3 and 10:00:03. The remainder keeps the
        // seconds at two digits, but ticket 10 is back at 10:00:00, so from there on closing times
        // no longer rise with the tickets.
        Json trade{{"ticket", ++ticket}, {"symbol", "XAUUSD"}, {"side", "buy"}, {"day", day.toStdString()},
                   {"closedAt", QString(day + QStringLiteral("T10:00:0") + QString::number(ticket % 10)).toStdString()},
                   {"lots", 0.1}, {"commission", 0}, {"profit", net == QLatin1String("x") ? 1.0 : net.toDouble()}};
        if (net != QLatin1String("x"))
            trade["swap"] = 0;
        list.push_back(trade);
    }
    Json reply{{"trades", list}, {"complete", complete}, {"currency", "USD"}};
    // An empty text leaves the key out altogether, which is the case where the calendar has to
    // supply its own sentence.
    if (!warning.isEmpty())
        reply["warning"] = warning.toStdString();
    return reply;
}

// The index follows the calendar's own card order: the tests read the money total at 0 and the
// number of trades at 1. It must lie inside the list, as at() does not tolerate an index beyond
// it.
QString summaryValue(const DesktopPnlCalendar& calendar, int index)
{
    return calendar.summaries().at(index)->valueLabel()->text();
}

} // namespace

// Qt Test runs the private slots as tests, and once per row where a slot of the same name ending
// in _data exists. Helpers such as make() stay outside the slots so that they aren't taken for
// tests.
class TestDesktopCalendar : public QObject {
    Q_OBJECT

    QStringList _reviewed;

    // The calendar is created without a parent, so the caller owns it; the tests put it in a
    // unique_ptr. Its review callback captures this, so the widget must not outlive the test
    // object.
    DesktopPnlCalendar* make(const Json& reply, QDate month, const QString& account = QStringLiteral("acc-1"),
                             models::JsonList transactions = {}, bool cashComplete = false)
    {
        auto* calendar = new DesktopPnlCalendar(
            models::Performance::fromJson(reply), month, [this](const QString& day) { _reviewed << day; }, account,
            std::move(transactions), cashComplete);
        // A fixed size keeps cell positions and the screenshot independent of the widget's size
        // hint.
        calendar->resize(1100, 1000);
        return calendar;
    }

private Q_SLOTS:
    // Expected texts such as "$1,250.00" and "January 2026" are in US English form, so the default
    // locale is pinned before a widget is built, whatever the machine is set to.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void init() { _reviewed.clear(); }

    // The cell count is the lead plus the days of the month, rounded up to whole weeks that start
    // on Sunday. May 2026 has 5 + 31 = 36, hence 42; February 2027 has 1 + 28 = 29, hence 35;
    // February 2026 fills exactly 28.
    void laysOutTheMonth_data()
    {
        QTest::addColumn<QDate>("month");
        QTest::addColumn<int>("cells");
        QTest::addColumn<int>("lead");
        // The 17th is itself a Sunday, so a lead taken from the given date would be 0. Expecting 5
        // proves that the first of the month is used.
        QTest::newRow("May 2026 starts on a Friday") << QDate(2026, 5, 17) << 42 << 5;
        QTest::newRow("February 2027") << QDate(2027, 2, 1) << 35 << 1;
        QTest::newRow("February 2026 starts on a Sunday") << QDate(2026, 2, 1) << 28 << 0;
        QTest::newRow("August 2026 starts on a Saturday") << QDate(2026, 8, 1) << 42 << 6;
    }

    void laysOutTheMonth()
    {
        QFETCH(QDate, month);
        QFETCH(int, cells);
        QFETCH(int, lead);
        std::unique_ptr<DesktopPnlCalendar> calendar(make(calendarReply({}), month));
        QCOMPARE(calendar->gridCells(), cells);
        QCOMPARE(DesktopPnlCalendar::leadOf(month), lead);
        // cells() holds the days alone, without the blanks that gridCells() counts: 31 against 42
        // for May 2026.
        QCOMPARE(calendar->cells().size(), month.daysInMonth());
        calendar->show();
        // The positions compared below are settled by the layout once the window is on screen, so
        // the test waits for that first.
        QVERIFY(QTest::qWaitForWindowExposed(calendar.get()));
        // The first day sits in its weekday's column, under the one before it.
        DesktopCalendarDayCell* first = calendar->cells().first();
        // The 01 is literal in the format, so 17 May still yields the name of 1 May.
        QCOMPARE(first->objectName(), month.toString(QStringLiteral("'calendar-day-'yyyy-MM-01")));
        DesktopCalendarDayCell* weekLater = calendar->cells().at(7);
        QCOMPARE(weekLater->x(), first->x());
        QVERIFY(weekLater->y() > first->y());
        // For May 2026 the index is 7 - 5 = 2, which is Sunday 3 May. With a lead of 0 the index
        // would be 7, the 8th, which stands in the same column as day 1 and not left of it.
        if (lead > 0) {
            // The first Sunday of the month opens the second row, left of day 1.
            QVERIFY(calendar->cells().at(7 - lead)->x() < first->x());
        }
        // No trades: the day card invites a choice.
        QCOMPARE(calendar->dayTitle()->text(), QStringLiteral("Choose a day"));
        QCOMPARE(calendar->dayLine()->text(), QStringLiteral("Select a calendar cell to review this period."));
        QCOMPARE(summaryValue(*calendar, 1), QStringLiteral("0"));
    }

    void showsACompleteMonth()
    {
        std::unique_ptr<DesktopPnlCalendar> calendar(
            make(calendarReply({QStringLiteral("2026-03-05:7.25"), QStringLiteral("2026-03-06:-0.5"), QStringLiteral("2026-03-09:0"), QStringLiteral("7 March:3")}),
                 QDate(2026, 3, 1)));
        DesktopCalendarDayCell* up = calendar->cell(QStringLiteral("2026-03-05"));
        DesktopCalendarDayCell* down = calendar->cell(QStringLiteral("2026-03-06"));
        DesktopCalendarDayCell* even = calendar->cell(QStringLiteral("2026-03-09"));
        // The helper sets commission and swap to 0, so a day's net is the profit written in its
        // entry. A net of zero is shown with a plus sign.
        QCOMPARE(up->netText(), QStringLiteral("+7.25"));
        QCOMPARE(down->netText(), QStringLiteral("-0.50"));
        QCOMPARE(even->netText(), QStringLiteral("+0.00"));
        QCOMPARE(up->tone(), velkTone(up, accent::green));
        QCOMPARE(down->tone(), velkTone(down, accent::red));
        QCOMPARE(up->targetFill(), withAlpha(up->tone(), 0.1));
        QCOMPARE(down->targetFill(), withAlpha(down->tone(), 0.1));
        // The entry "7 March" must not be read as 7 March 2026: that cell has no trades and keeps
        // the neutral surface fill.
        QCOMPARE(calendar->cell(QStringLiteral("2026-03-07"))->trades(), 0);
        QCOMPARE(calendar->cell(QStringLiteral("2026-03-07"))->targetFill(),
                 themeOf(calendar.get()).scheme.surfaceContainerLow);
        QCOMPARE(up->accessibleName(), QStringLiteral("2026-03-05, 1 trades"));
        // "7 March" is counted but sits in no day.
        QCOMPARE(summaryValue(*calendar, 1), QStringLiteral("4"));
        // The undated trade adds to the total as well: 7.25 - 0.5 + 0 + 3 = 9.75. The two cards
        // after the count read 1 each, matching one day up and one day down; neither the even day
        // nor the undated gain raises them.
        QCOMPARE(summaryValue(*calendar, 0), QStringLiteral("$9.75"));
        QCOMPARE(summaryValue(*calendar, 2), QStringLiteral("1"));
        QCOMPARE(summaryValue(*calendar, 3), QStringLiteral("1"));
        QVERIFY(!calendar->incompleteLabel());
        // The latest day with trades is chosen until a cell is tapped.
        QCOMPARE(*calendar->chosenDay(), QStringLiteral("2026-03-09"));
        // The 9th is chosen although its net is zero, because having a trade is what counts. The
        // chosen cell is marked by its border.
        QVERIFY(even->isChecked());
        QCOMPARE(even->targetBorder(), velkTone(even, accent::blue));
        calendar->show();
        velk::testing::saveScreenshot(calendar->grab().toImage(), QStringLiteral("pnl_calendar"));
    }

    void anIncompleteMonthShowsNoInventedFigures_data()
    {
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QString>("shown");
        QTest::newRow("default") << QString()
                                 << "History is incomplete. Results appear after every trade and fee is verified.";
        // The markup must reach the label unchanged and be shown as typed, which is why the test
        // also asks for the plain text format.
        QTest::newRow("service warning") << "Waiting for broker <b>history</b>."
                                         << "Waiting for broker <b>history</b>.";
    }

    // The reply carries usable profits, but without the complete flag the calendar must replace
    // the amounts by the placeholder in the cells, the summaries and the day line. The day's trade
    // count stays visible: the latest day, the 6th, reads 1 closed trade with no amount.
    void anIncompleteMonthShowsNoInventedFigures()
    {
        QFETCH(QString, warning);
        QFETCH(QString, shown);
        std::unique_ptr<DesktopPnlCalendar> calendar(
            make(calendarReply({QStringLiteral("2026-03-05:7.25"), QStringLiteral("2026-03-06:-0.5")}, false, warning), QDate(2026, 3, 1)));
        QCOMPARE(calendar->cell(QStringLiteral("2026-03-05"))->netText(), models::noText);
        QCOMPARE(calendar->cell(QStringLiteral("2026-03-06"))->netText(), models::noText);
        QCOMPARE(summaryValue(*calendar, 0), models::noText);
        QCOMPARE(summaryValue(*calendar, 2), models::noText);
        QCOMPARE(summaryValue(*calendar, 3), models::noText);
        QCOMPARE(calendar->incompleteLabel()->text(), shown);
        QCOMPARE(calendar->incompleteLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(calendar->dayLine()->text(), QStringLiteral("1 closed trades · ") + models::noText);
    }

    void theDayCardListsFourAndHandsOverTheDay()
    {
        QStringList six;
        for (int i = 0; i < 6; ++i)
            six << QStringLiteral("2026-03-10:1");
        // The earlier day comes last in the reply, so choosing the 10th at first shows that the
        // date decides and not the order of the entries.
        six << QStringLiteral("2026-03-02:-3");
        std::unique_ptr<DesktopPnlCalendar> calendar(make(calendarReply(six), QDate(2026, 3, 1)));
        calendar->show();
        // The tiles stop at four, while the line below still counts and sums the six trades of
        // that day.
        QCOMPARE(calendar->dayTiles().size(), 4);
        QCOMPARE(calendar->dayLine()->text(), QStringLiteral("6 closed trades · $6.00"));
        calendar->reviewButton()->click();
        QCOMPARE(_reviewed, QStringList{QStringLiteral("2026-03-10")});

        // Tapping (also by keyboard) chooses a day, even one without trades.
        DesktopCalendarDayCell* second = calendar->cell(QStringLiteral("2026-03-02"));
        second->setFocus();
        QTest::keyClick(second, Qt::Key_Space);
        QCOMPARE(*calendar->chosenDay(), QStringLiteral("2026-03-02"));
        QVERIFY(second->isChecked());
        QVERIFY(!calendar->cell(QStringLiteral("2026-03-10"))->isChecked());
        QCOMPARE(calendar->dayTiles().size(), 1);
        DesktopCalendarDayCell* quiet = calendar->cell(QStringLiteral("2026-03-20"));
        // Return works like Space. A day without trades can be chosen, but it shows the empty
        // label and offers no review button, so the test looks for null there.
        QTest::keyClick(quiet, Qt::Key_Return);
        QCOMPARE(calendar->dayTitle()->text(), QStringLiteral("2026-03-20"));
        QVERIFY(calendar->findChild<QLabel*>(QStringLiteral("calendar-day-empty")));
        QVERIFY(!calendar->reviewButton());

        // A new reply of the same month and account keeps the choice; another
        // month or account forgets it.
        const Json reply = calendarReply(six);
        // The 15th stands for the same month as the 1st, so the choice survives a different date
        // within March.
        calendar->setInputs(models::Performance::fromJson(reply), QDate(2026, 3, 15), QStringLiteral("acc-1"), {},
                            false);
        QCOMPARE(*calendar->chosenDay(), QStringLiteral("2026-03-20"));
        calendar->setInputs(models::Performance::fromJson(reply), QDate(2026, 3, 1), QStringLiteral("acc-2"), {},
                            false);
        QCOMPARE(*calendar->chosenDay(), QStringLiteral("2026-03-10"));
        calendar->choose(QStringLiteral("2026-03-02"));
        // The reply still holds March trades while April is shown. The forgotten choice falls back
        // to the latest day with trades in the reply, even though it lies outside the month on
        // display.
        calendar->setInputs(models::Performance::fromJson(reply), QDate(2026, 4, 1), QStringLiteral("acc-2"), {},
                            false);
        QCOMPARE(*calendar->chosenDay(), QStringLiteral("2026-03-10"));
    }

    void sumsTheCashMovements_data()
    {
        QTest::addColumn<QByteArray>("transactions");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<QStringList>("texts");
        // Positive amounts make the deposits, 1000 + 250 = 1250, and negative ones the
        // withdrawals, shown without a sign as 400, leaving 850. The amount that isn't a number
        // adds nothing.
        QTest::newRow("complete") << QByteArray(R"([{"amount":1000},{"amount":250},{"amount":-400},{"amount":"abc"}])")
                                  << true << QStringList{QStringLiteral("$1,250.00"), QStringLiteral("$400.00"), QStringLiteral("$850.00")};
        QTest::newRow("incomplete") << QByteArray(R"([{"amount":1000}])") << false
                                    << QStringList{models::noText, models::noText, models::noText};
        QTest::newRow("no movements, complete") << QByteArray("[]") << true
                                                << QStringList{QStringLiteral("$0.00"), QStringLiteral("$0.00"), QStringLiteral("$0.00")};
        // An empty list is a real zero when the reply is complete. When it is not, there is
        // nothing to show and the whole card is left out.
        QTest::newRow("no movements, incomplete: no card") << QByteArray("[]") << false << QStringList{};
    }

    void sumsTheCashMovements()
    {
        QFETCH(QByteArray, transactions);
        QFETCH(bool, complete);
        QFETCH(QStringList, texts);
        std::unique_ptr<DesktopPnlCalendar> calendar(make(calendarReply({}), QDate(2026, 3, 1), QStringLiteral("a"),
                                                          models::objects(models::decodeJson(transactions)),
                                                          complete));
        // An empty list of expected texts stands for a missing card, so one column covers both
        // checks.
        QCOMPARE(calendar->cashCard() != nullptr, !texts.isEmpty());
        QCOMPARE(calendar->cashTexts(), texts);
    }

    void theToolbarPagesMonths()
    {
        QList<QDate> asked;
        // The callback writes to the list by reference, so the list is declared first and outlives
        // the toolbar.
        DesktopCalendarMonthToolbar toolbar(QDate(2026, 1, 20), [&asked](QDate month) { asked << month; });
        QCOMPARE(toolbar.title()->text(), QStringLiteral("January 2026"));
        toolbar.previousButton()->click();
        toolbar.nextButton()->setFocus();
        QTest::keyClick(toolbar.nextButton(), Qt::Key_Return);
        // The toolbar asks for a month but keeps its own: after asking for December it still
        // counts from January, so the next button yields 1 February. The dates are the first of
        // the month although it was given the 20th.
        QCOMPARE(asked, (QList<QDate>{QDate(2025, 12, 1), QDate(2026, 2, 1)}));
        QVERIFY(toolbar.previousButton()->isEnabled() && toolbar.nextButton()->isEnabled());
        QCOMPARE(toolbar.previousButton()->toolTip(), QStringLiteral("Previous month"));
    }

    void pagesTheAdjustments()
    {
        Json items = Json::array();
        for (int i = 1; i <= 75; ++i)
            items.push_back(Json{{"kind", "Credit " + std::to_string(i)}, {"day", "2026-03-01"}, {"ticket", i},
                                 {"amount", 1.5}});
        Json reply{{"adjustments", items}, {"adjustmentsComplete", true}};
        HistoryAdjustments card(reply, QStringLiteral("USD"), QStringLiteral("acc-1:2026-03:month"));
        QVERIFY(card.shown());
        QCOMPARE(card.pagerLabel()->text(), QStringLiteral("1\u201350 of 75"));
        QCOMPARE(card.rowTexts().size(), 50);
        // The reply lists Credit 1 first, yet the first row is Credit 75: the rows run in the
        // opposite order. A row's text joins kind, day with ticket, and amount with bars.
        QCOMPARE(card.rowTexts().first(), QStringLiteral("Credit 75|2026-03-01 · #75|$1.50"));
        QVERIFY(!card.previousButton()->isEnabled());
        card.nextButton()->click();
        QCOMPARE(card.pagerLabel()->text(), QStringLiteral("51\u201375 of 75"));
        QCOMPARE(card.rowTexts().size(), 25);
        QVERIFY(!card.nextButton()->isEnabled());
        QVERIFY(!card.incompleteLabel());

        // Fewer items under the same key: the last page that exists.
        Json fewer = reply;
        // Credits 1 to 60 still make two pages of up to 50, so the card stays on the second, now
        // with ten rows.
        fewer["adjustments"] = Json(items.begin(), items.begin() + 60);
        card.setInputs(fewer, QStringLiteral("USD"), QStringLiteral("acc-1:2026-03:month"));
        QCOMPARE(card.pagerLabel()->text(), QStringLiteral("51\u201360 of 60"));
        // A new key returns to the first page.
        card.setInputs(reply, QStringLiteral("USD"), QStringLiteral("acc-1:2026-04:month"));
        QCOMPARE(card.pagerLabel()->text(), QStringLiteral("1\u201350 of 75"));
    }

    void readsAdjustmentsLeniently_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("incomplete");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("no key") << QByteArray(R"({"adjustmentsComplete":false})") << false << false << QStringList{};
        QTest::newRow("empty and complete") << QByteArray(R"({"adjustments":[],"adjustmentsComplete":true})")
                                            << false << false << QStringList{};
        // A missing adjustmentsComplete counts as incomplete, and that alone brings up the card
        // with no rows. Without the adjustments key the card stays hidden, even when the flag is
        // false.
        QTest::newRow("empty, incomplete") << QByteArray(R"({"adjustments":[]})") << true << true << QStringList{};
        // An entry that isn't an object is dropped. Empty, null, absent or non-numeric fields
        // become a dash one by one, so the rest of the row survives; a ticket may be text.
        QTest::newRow("odd fields")
            << QByteArray(R"({"adjustments":[{"kind":"Fee","day":"2026-03-02","ticket":"A-9","amount":"x"},
                {"kind":"","day":null,"amount":-2},"text"],"adjustmentsComplete":true})")
            << true << false
            << QStringList{QStringLiteral("\u2014|\u2014 · #\u2014|-$2.00"), QStringLiteral("Fee|2026-03-02 · #A-9|\u2014")};
    }

    void readsAdjustmentsLeniently()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, shown);
        QFETCH(bool, incomplete);
        QFETCH(QStringList, rows);
        HistoryAdjustments card(models::decodeJson(reply), QStringLiteral("USD"), QStringLiteral("k"));
        QCOMPARE(card.shown(), shown);
        QCOMPARE(card.incompleteLabel() != nullptr, incomplete);
        QCOMPARE(card.rowTexts(), rows);
        QVERIFY(!card.pagerLabel());
    }
};

// Q_OBJECT in a .cpp file needs moc's output included after the class, hence the .moc line below,
// named after this file.
VELK_TEST_MAIN(TestDesktopCalendar)
#include "test_desktop_calendar.moc"
