/*
 * Checks the research calendar from its date arithmetic up to the panel of a single day. The pure
 * layout helpers and the search for a day's trades are called directly with tables of values. The
 * card tests build a page state first: a report is put in the cache, the state opens and restores
 * it, then the period and the month are set, and the card reads all of that from the state. Days
 * are counted in UTC+7, so trade times in UTC fall on the calendar day that starts at 17:00 UTC
 * the evening before.
 */
#include "tests/support/test_main.h"
#include "tests/workspace/ui/research/research_view_fixture.h"
#include "workspace/ui/components/overlays/adaptive_panel.h"
#include "workspace/ui/research/research_calendar.h"
#include "workspace/ui/research/research_trades.h"
#include "workspace/ui/theme/theme.h"

#include <QApplication>
#include <QLabel>
#include <QToolButton>
#include <QtTest>

using velk::Json;
using velk::testing::StoreFixture;
using velk::ui::ResearchCalendarCard;
using velk::ui::ResearchCalendarLayout;
using velk::ui::ResearchDayCell;
using velk::workspace::ResearchInputs;
using velk::workspace::ResearchPageState;
namespace fixture = velk::testing::research;

class TestResearchCalendar : public QObject {
    Q_OBJECT

    StoreFixture f;

    // A state showing `result` over the period `start` … `end`, at `month`.
    std::unique_ptr<ResearchPageState> stateShowing(const Json& result, QDate start, QDate end, QDate month)
    {
        // The order matters: the report must be in the cache before open() looks for it, and the
        // period and month are set after open() has finished, so nothing it restores can replace
        // them.
        fixture::signInWithPreferences(f);
        fixture::cacheReport(f, result);
        auto state = std::make_unique<ResearchPageState>(*f.store, QStringLiteral("tessary"));
        velk::testing::awaitTask(state->open());
        state->changeInputs([start, end](ResearchInputs& inputs) {
            inputs.start = start;
            inputs.end = end;
        });
        state->setCalendarMonth(month);
        return state;
    }

private Q_SLOTS:
    // The fixture is started once, and reset before every test and data row so that no cached
    // report reaches the next one.
    void initTestCase() { QVERIFY(f.start()); }
    void init() { f.reset(); }

    void monthsFillWholeWeeksFromSunday_data()
    {
        QTest::addColumn<QDate>("month");
        QTest::addColumn<int>("blanks");
        QTest::addColumn<int>("cells");
        // Six blanks and 30 days make 36 cells, which fill up to the next multiple of seven, 42.
        QTest::newRow("June 2024 starts on a Saturday") << QDate(2024, 6, 1) << 6 << 42;
        // Without blanks the 30 days still need a fifth row: 35 cells.
        QTest::newRow("September 2024 starts on a Sunday") << QDate(2024, 9, 1) << 0 << 35;
        // 28 days from a Sunday fill four rows exactly, and no empty fifth row may be added.
        QTest::newRow("February 2015 fills four rows") << QDate(2015, 2, 1) << 0 << 28;
    }

    void monthsFillWholeWeeksFromSunday()
    {
        QFETCH(QDate, month);
        QFETCH(int, blanks);
        QFETCH(int, cells);
        QCOMPARE(ResearchCalendarLayout::leadingBlanks(month), blanks);
        QCOMPARE(ResearchCalendarLayout::cellCount(month), cells);
    }

    void dayNetsRoundAndColour_data()
    {
        QTest::addColumn<QVariant>("net");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("colour");
        // Halves round away from zero on both sides: 2.5 becomes 3 and −0.5 becomes −1.
        QTest::newRow("2.5") << QVariant(2.5) << QStringLiteral("+3") << velk::ui::accent::green;
        QTest::newRow("-0.5") << QVariant(-0.5) << QStringLiteral("-1") << velk::ui::accent::red;
        // Sign and colour come from the net before rounding, so a small gain reads "+0" in green,
        // while an exact zero has no sign and is purple.
        QTest::newRow("0.4") << QVariant(0.4) << QStringLiteral("+0") << velk::ui::accent::green;
        QTest::newRow("0") << QVariant(0.0) << QStringLiteral("0") << velk::ui::accent::purple;
        QTest::newRow("-12.5") << QVariant(-12.5) << QStringLiteral("-13") << velk::ui::accent::red;
        // An invalid QVariant stands for a day without a net, which must read differently from a
        // net of zero.
        QTest::newRow("none") << QVariant() << QStringLiteral("\u2014") << velk::ui::accent::purple;
    }

    void dayNetsRoundAndColour()
    {
        QFETCH(QVariant, net);
        QFETCH(QString, text);
        QFETCH(QColor, colour);
        const std::optional<double> value = net.isValid() ? std::optional<double>(net.toDouble()) : std::nullopt;
        QCOMPARE(ResearchCalendarLayout::netText(value), text);
        QCOMPARE(ResearchCalendarLayout::dayColour(true, value), colour);
    }

    void calendarShowsTheMonthsDays()
    {
        // 3 June appears twice with different nets, and one entry belongs to July; the cells below
        // show how both are handled.
        const Json result = fixture::resultWith(
            fixture::trades(2),
            fixture::json("{'days': [{'day': '2024-06-03', 'net': 2.5, 'trades': 2}, {'day': '2024-07-01', 'net': -4},"
                          " {'day': '2024-06-04', 'net': -0.5}, {'day': '2024-06-03', 'net': 9}],"
                          " 'months': [{'month': '2024-06', 'trades': 5, 'wins': 3, 'pnl': 40.5}]}"));
        // The period starts on 10 June, yet the entries of 3 and 4 June are still expected to
        // show: the period limits the arrows, not the days.
        auto state = stateShowing(result, QDate(2024, 6, 10), QDate(2024, 6, 20), QDate(2024, 6, 1));
        // Declared after the state, so the host and the card it owns are destroyed first, while
        // the state the card refers to still exists.
        QWidget host;
        auto* card = new ResearchCalendarCard(*state, nullptr, &host);
        host.resize(760, 900);
        card->resize(760, 900);
        host.show();
        // June 2024 has six leading blanks, which are null in this list. Day d therefore sits at
        // index 6 + d − 1.
        QCOMPARE(card->cells().size(), 42);
        for (int i = 0; i < 6; ++i)
            QVERIFY(!card->cells()[i]);
        QCOMPARE(card->findChild<QLabel*>(QStringLiteral("research-calendar-month"))->text(), QStringLiteral("June 2024"));
        QCOMPARE(card->findChild<QLabel*>(QStringLiteral("research-calendar-summary"))->text(),
                 QStringLiteral("5 closed trades \u00b7 $40.50 realized"));
        // The later entry of a day wins; July's entry colours nothing in June.
        auto* third = qobject_cast<ResearchDayCell*>(card->cells()[6 + 2]);
        QCOMPARE(third->netText(), QStringLiteral("+9"));
        auto* fourth = qobject_cast<ResearchDayCell*>(card->cells()[6 + 3]);
        QCOMPARE(fourth->colour(), velk::ui::accent::red);
        int coloured = 0;
        // The cast gives null for the blank cells, so they are skipped without a check of their
        // own.
        for (QWidget* cell : card->cells()) {
            if (auto* day = qobject_cast<ResearchDayCell*>(cell); day && day->hasEntry())
                ++coloured;
        }
        // The two entries for 3 June fill one cell, 4 June is the other, and July adds none.
        QCOMPARE(coloured, 2);
        // Cells of (w − 24) / 7 by 66 px.
        QTRY_COMPARE(third->height(), 66);
        // One pixel of tolerance, because the layout hands out whole pixels while the seventh part
        // is seldom whole.
        QVERIFY(qAbs(third->width() - (card->cells()[6]->parentWidget()->width() - 24) / 7.0) <= 1);
        // A one-month period: no way to another month.
        QVERIFY(!card->findChild<QToolButton*>(QStringLiteral("research-calendar-previous"))->isEnabled());
        QVERIFY(!card->findChild<QToolButton*>(QStringLiteral("research-calendar-next"))->isEnabled());
        QCOMPARE(card->findChild<QToolButton*>(QStringLiteral("research-calendar-next"))->toolTip(),
                 QStringLiteral("Next research month"));
    }

    // The period touches May, June and July. June therefore has a neighbour on both sides, though
    // May and July are covered only in part.
    void arrowsStepWithinThePeriod()
    {
        auto state = stateShowing(fixture::resultWith(fixture::trades(1)), QDate(2024, 5, 20), QDate(2024, 7, 2),
                                  QDate(2024, 6, 1));
        QWidget host;
        auto* card = new ResearchCalendarCard(*state, nullptr, &host);
        auto* previous = card->findChild<QToolButton*>(QStringLiteral("research-calendar-previous"));
        QVERIFY(previous->isEnabled());
        QVERIFY(card->findChild<QToolButton*>(QStringLiteral("research-calendar-next"))->isEnabled());
        previous->click();
        // The state keeps a month as its first day, even though the period starts on 20 May.
        QCOMPARE(state->calendarMonth(), std::optional<QDate>(QDate(2024, 5, 1)));
        // A second card on the same state shows that the month is kept in the state and not in the
        // card. May is the period's first month, so there is no way further back.
        ResearchCalendarCard inMay(*state, nullptr);
        QVERIFY(!inMay.findChild<QToolButton*>(QStringLiteral("research-calendar-previous"))->isEnabled());
    }

    void dayTradesFollowExitsAndPartialFills()
    {
        // 3 Jun 2024 in UTC+7 runs from 2 Jun 17:00 UTC (1717347600).
        const Json result = fixture::resultWith(fixture::json(
            "[{'signal': 'exit on the 3rd', 'exitTime': 1717347600},"
            " {'signal': 'partial on the 3rd, exit on the 4th', 'exitTime': 1717434000,"
            "  'partials': [{'time': 1717350000}]},"
            " {'signal': 'partials only', 'partials': [{'time': null}, {'time': 1717440000}]},"
            " {'signal': 'exit on the 2nd', 'exitTime': 1717347599}, 5]"));
        // Reduces the trades to their signal texts in the order returned, so the comparisons check
        // the order too.
        const auto signals = [&](QDate day) {
            QStringList shown;
            for (const Json* trade : velk::ui::researchTradesOfDay(result, day))
                shown << velk::models::textValue(*trade, "signal");
            return shown;
        };
        QCOMPARE(signals(QDate(2024, 6, 3)),
                 (QStringList{QStringLiteral("exit on the 3rd"), QStringLiteral("partial on the 3rd, exit on the 4th")}));
        // The trade with two fills is listed again here for its exit, and a trade without an exit
        // is found by its partial alone.
        QCOMPARE(signals(QDate(2024, 6, 4)),
                 (QStringList{QStringLiteral("partial on the 3rd, exit on the 4th"), QStringLiteral("partials only")}));
        QCOMPARE(signals(QDate(2024, 6, 2)), QStringList{QStringLiteral("exit on the 2nd")});
    }

    void pressingADayOpensItsPanel()
    {
        // The exit is at midnight UTC+7 on 3 June, so the trade falls on the same day as the
        // entry.
        const Json result = fixture::resultWith(
            fixture::json("[{'signal': 'A', 'exitTime': 1717347600, 'pnl': 5, 'bull': true}]"),
            fixture::json("{'days': [{'day': '2024-06-03', 'net': 5, 'trades': 1, 'wins': 1, 'losses': 0,"
                          " 'breakeven': 0}]}"));
        auto state = stateShowing(result, QDate(2024, 6, 1), QDate(2024, 6, 30), QDate(2024, 6, 1));
        QWidget host;
        auto* card = new ResearchCalendarCard(*state, nullptr, &host);
        // Sized and shown before the clicks, so the cells have a place for the mouse to hit.
        host.resize(760, 900);
        card->resize(760, 900);
        host.show();
        // A day without an entry does nothing.
        QTest::mouseClick(card->cells()[6 + 4], Qt::LeftButton);
        QVERIFY(!host.findChild<velk::ui::VelkPanel*>());
        // Index 6 + 2 is 3 June, the day with the entry; the click before went to 5 June.
        QTest::mouseClick(card->cells()[6 + 2], Qt::LeftButton);
        velk::ui::VelkPanel* panel = host.findChild<velk::ui::VelkPanel*>();
        QVERIFY(panel);
        QCOMPARE(panel->findChild<QLabel*>(QStringLiteral("research-day-heading"))->text(),
                 QStringLiteral("Monday, 3 June 2024"));
        // The tile comes from the trade's exit time, not from the entry's count of trades.
        QCOMPARE(panel->findChildren<velk::ui::ResearchTradeTile*>().size(), 1);
        panel->close();
    }
};

VELK_TEST_MAIN(TestResearchCalendar)
#include "test_research_calendar.moc"
