/*
 * Checks how a trader card is drawn: which panels appear, the words and numbers in them, the
 * layout at several widths and the geometry of the small painted charts. Most tests turn a JSON
 * card into a TraderCard, show it through the view helper and then find widgets by panel title or
 * object name to read their text, colour or position. Cards come in two kinds, the user's own,
 * built from trades, and a published one, built from JSON, and the view words them differently. A
 * manual clock and a fixed locale keep dates and number formats the same on any machine. The
 * painters and format functions are also called directly, without a card.
 */
#include "tests/support/test_main.h"
#include "workspace/core/models/models.h"
#include "workspace/core/platform/clock.h"
#include "workspace/ui/components/market/formats.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/trader_profile/trader_card_view.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace velk;
using namespace velk::ui;
using workspace::TraderBadge;
using workspace::TraderCard;

namespace {

// Decodes the literals as UTF-8, since several expected texts hold characters such as the dash,
// the dot and the times sign.
QStringList viewStrings(std::initializer_list<const char*> items)
{
    QStringList list;
    for (const char* item : items)
        list << QString::fromUtf8(item);
    return list;
}

// 2026-04-10 05:00 UTC: 12:00 on 10 April on the broker's clock.
constexpr qint64 cardViewNow = 1'775'797'200'000;

TraderCard publishedCard(const char* json)
{
    return TraderCard::published(models::decodeJson(QByteArray(json)));
}

// Texts of the labels under a widget, in creation order.
QStringList textsIn(const QWidget* widget)
{
    QStringList texts;
    for (const QLabel* label : widget->findChildren<QLabel*>())
        texts << label->text();
    return texts;
}

// Lists the panels of the whole view, Badges included, whereas rows()->panels() gives only those
// laid out in columns.
QStringList titlesOf(const TraderCardView& view)
{
    QStringList titles;
    for (const CardPanel* panel : view.panels())
        titles << panel->title();
    return titles;
}

} // namespace

class TraderCardViewTest : public QObject {
    Q_OBJECT

    platform::ManualClock clock{cardViewNow};

    // Builds, sizes and shows a view, then runs the event loop once so that positions and sizes
    // are settled when the test reads them. The view has no parent, so the returned pointer is its
    // only owner. The default width of 1280 gives three columns.
    std::unique_ptr<TraderCardView> view(std::optional<TraderCard> card, bool isPublic, int width = 1280,
                                         QList<TraderBadge> badges = {}, QString error = {},
                                         std::function<void()> retry = {},
                                         TraderCardView::RouteOpener opener = {})
    {
        auto shown = std::make_unique<TraderCardView>(std::move(card), std::move(badges), std::move(opener),
                                                      std::move(error), std::move(retry), nullptr, isPublic, clock);
        shown->resize(width, 900);
        shown->show();
        QCoreApplication::processEvents();
        return shown;
    }

private Q_SLOTS:
    // Number and date texts are compared literally below, so the locale of the machine must not
    // decide them.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // Both breakpoints are tried on either side: 619 still has one column and 620 two, 959 still
    // has two and 960 three.
    void columnsFollowTheWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("500") << 500 << 1;
        QTest::newRow("619") << 619 << 1;
        QTest::newRow("620") << 620 << 2;
        QTest::newRow("959") << 959 << 2;
        QTest::newRow("960") << 960 << 3;
        QTest::newRow("1280") << 1280 << 3;
    }

    void columnsFollowTheWidth()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        auto shown = view(publishedCard(R"({"month":"2026-04","trades":4})"), true, width);
        QCOMPARE(shown->rows()->columns(), columns);
    }

    // The view has seven titles but its rows hold six panels, because Badges stands outside the
    // rows. At three columns panel 3 opens the second row, so it shares its x with panel 0 and
    // lies below it.
    void ownCardShowsSixPanels()
    {
        const TraderCard card(models::Performance::fromJson(models::decodeJson(
                                  R"({"complete":true,"trades":[{"symbol":"XAUUSD","day":"2026-04-02",
                                  "closedAt":"2026-04-02 09:10","profit":5,"commission":0,"swap":0}]})")),
                              QDateTime(QDate(2026, 4, 10), QTime(12, 0), Qt::UTC));
        auto shown = view(card, false, 1280);
        QCOMPARE(titlesOf(*shown), viewStrings({"Win rate", "Activity", "Result curve", "Markets", "Trading hours",
                                                "How you trade", "Badges"}));
        const QList<CardPanel*> panels = shown->rows()->panels();
        QCOMPARE(panels.size(), 6);
        QCOMPARE(panels[3]->x(), panels[0]->x());
        QVERIFY(panels[3]->y() > panels[0]->geometry().bottom());
    }

    void lastRowKeepsOneColumnsWidth()
    {
        auto shown = view(publishedCard(R"({"month":"2026-04","trades":4,"pnl":{"month":1},"days":[],"curve":[0,1],
                                            "markets":[{"symbol":"XAUUSD","trades":4,"share":1}]})"),
                          true, 1280);
        const QList<CardPanel*> panels = shown->rows()->panels();
        QCOMPARE(panels.size(), 7);
        // Rows of 3, 3 and 1; the lone panel keeps one column's width, and a
        // row's panels share the height of its tallest.
        QCOMPARE(panels[6]->width(), panels[0]->width());
        QCOMPARE(panels[6]->x(), 0);
        QVERIFY(panels[6]->y() > panels[3]->geometry().bottom());
        QCOMPARE(panels[0]->height(), panels[2]->height());
        // QRect::right() and bottom() give the last pixel inside the rectangle, one less than x
        // plus width or y plus height. The extra 1 is taken off so that the result is the true
        // gap, 16 px both ways.
        QCOMPARE(panels[1]->x() - panels[0]->geometry().right() - 1, 16);
        QCOMPARE(panels[3]->y() - panels[0]->geometry().bottom() - 1, 16);
    }

    void publishedPanelsFollowWhatWasPublished()
    {
        // Win rate and "How they trade" need nothing beyond the trades, while P&L comes from the
        // pnl key and Account from the broker.
        auto bare = view(publishedCard(R"({"month":"2026-04","trades":4,"pnl":{"month":1},"broker":"Velk Markets"})"), true);
        QCOMPARE(titlesOf(*bare), viewStrings({"Win rate", "P&L", "How they trade", "Account"}));

        // A null curve was still published, so its panel appears and explains why nothing is
        // drawn. Leaving the key out, as in the card above, drops the panel.
        auto curve = view(publishedCard(R"({"month":"2026-04","trades":4,"curve":null})"), true);
        CardPanel* panel = curve->panel(QStringLiteral("Result curve"));
        QVERIFY(panel);
        QVERIFY(textsIn(panel).contains(QStringLiteral("Not enough closed trades to draw yet")));

        // No trades: the empty card, then the account panel headed by the broker.
        auto none = view(publishedCard(R"({"month":"2026-04","trades":0,"broker":"Velk Markets"})"), true);
        // With zero trades no rows are built at all, so rows() is null and must be checked before
        // use.
        QVERIFY(!none->rows());
        QVERIFY(textsIn(none.get()).contains(QStringLiteral("No closed trades this month yet")));
        QVERIFY(textsIn(none.get()).contains(QStringLiteral("Their win rate and trading fill in here as they trade.")));
        QCOMPARE(none->panel(QStringLiteral("Account"))->headline(), QStringLiteral("Velk Markets"));
    }

    // The headline is chosen from the exact rate, not the rounded one: 49.6 shows as 50% but still
    // reads "More losses than wins", while exactly 50 counts as more wins. Profit factor is
    // rounded to two decimals, 1.456 to 1.46, and payoff to one, 2.04 to 2.0.
    void winRatePanel_data()
    {
        QTest::addColumn<QByteArray>("card");
        QTest::addColumn<QString>("headline");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("59.5") << QByteArray(R"({"trades":1,"winRate":59.5,"profitFactor":3,"payoff":3})")
                              << QStringLiteral("More wins than losses") << viewStrings({"60%", "3.00", "3.0×", "1 closed trade this month"});
        QTest::newRow("49.6") << QByteArray(R"({"trades":2,"winRate":49.6,"profitFactor":1.456,"payoff":2.04})")
                              << QStringLiteral("More losses than wins") << viewStrings({"50%", "1.46", "2.0×", "2 closed trades this month"});
        QTest::newRow("50") << QByteArray(R"({"trades":2,"winRate":50})") << QStringLiteral("More wins than losses") << viewStrings({"50%"});
        // A missing figure shows as a dash, not as zero, so that unknown and none stay distinct.
        QTest::newRow("absent") << QByteArray(R"({"trades":2})") << QStringLiteral("Not known yet") << viewStrings({"—", "—", "—"});
    }

    void winRatePanel()
    {
        QFETCH(QByteArray, card);
        QFETCH(QString, headline);
        QFETCH(QStringList, texts);
        auto shown = view(TraderCard::published(models::decodeJson(card)), true);
        CardPanel* panel = shown->panel(QStringLiteral("Win rate"));
        QCOMPARE(panel->headline(), headline);
        // Each match is removed from this copy, so the three dashes of the absent row need three
        // separate labels. A plain contains would be satisfied with one.
        QStringList shownTexts = textsIn(panel);
        for (const QString& text : texts) {
            QVERIFY2(shownTexts.removeOne(text), qPrintable(text));
        }
    }

    // Trades are divided by trading days and shown with one decimal unless the result is whole: 7
    // / 3 gives 2.3 and 22 / 2 gives 11. The second share is what the first leaves of 100: 0.375
    // rounds to 38%, so Manual is 62%, although 62.5 rounded by itself would be 63.
    void styleAndPerDayLines_data()
    {
        QTest::addColumn<QByteArray>("card");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("7 on 3") << QByteArray(R"({"trades":7,"tradingDays":3,"automatedShare":0.6})")
                                << viewStrings({"About 2.3 trades on a trading day", "Bot 60%", "Manual 40%"});
        QTest::newRow("22 on 2") << QByteArray(R"({"trades":22,"tradingDays":2,"automatedShare":0.375})")
                                 << viewStrings({"About 11 trades on a trading day", "Bot 38%", "Manual 62%"});
        // Without an automated share both names stand without a percentage, and a buy share of 1
        // still shows its 0% counterpart.
        QTest::newRow("12 on 5") << QByteArray(R"({"trades":12,"tradingDays":5,"buyShare":1})")
                                 << viewStrings({"About 2.4 trades on a trading day", "Bot", "Manual", "Buy 100%", "Sell 0%"});
        // With no tradingDays there is nothing to divide by, so a sentence takes the place of the
        // average.
        QTest::newRow("no day") << QByteArray(R"({"trades":3})") << viewStrings({"No trading day yet", "Their style"});
    }

    void styleAndPerDayLines()
    {
        QFETCH(QByteArray, card);
        QFETCH(QStringList, texts);
        auto shown = view(TraderCard::published(models::decodeJson(card)), true);
        CardPanel* panel = shown->panel(QStringLiteral("How they trade"));
        const QStringList shownTexts = textsIn(panel);
        for (const QString& text : texts)
            QVERIFY2(shownTexts.contains(text), qPrintable(text + QStringLiteral(" in ") + shownTexts.join(u'|')));
        // Without a share the bar stays empty.
        const QList<CardBar*> bars = panel->findChildren<CardBar*>();
        // The first bar found in the panel is the one for the automated share. The expected value
        // is read from a card parsed anew from the same JSON, and falls back to 0 when the share
        // is absent.
        QCOMPARE(bars[0]->value(), TraderCard::published(models::decodeJson(card)).automatedShare().value_or(0));
    }

    // Hour 23 must wrap to 00:00 rather than run on to 24:00. The value -1 matches no index in the
    // loop that fills the hours, so it stands for a card whose counts are all zero.
    void hoursHeadline_data()
    {
        QTest::addColumn<int>("hour");
        QTest::addColumn<QString>("headline");
        QTest::newRow("9") << 9 << QStringLiteral("Busiest 09:00 to 10:00");
        QTest::newRow("23") << 23 << QStringLiteral("Busiest 23:00 to 00:00");
        QTest::newRow("none") << -1 << QStringLiteral("No times yet");
    }

    void hoursHeadline()
    {
        QFETCH(int, hour);
        QFETCH(QString, headline);
        Json hours = Json::array();
        for (int i = 0; i < 24; ++i)
            hours.push_back(i == hour ? 5 : 0);
        auto shown = view(TraderCard::published(Json{{"trades", 5}, {"days", Json::array()}, {"hours", hours}}), true);
        QCOMPARE(shown->panel(QStringLiteral("Trading hours"))->headline(), headline);
    }

    // Opacity is 0.45 plus 0.55 times the day's part of the busiest day. For 1 of 4 that is 0.45 +
    // 0.1375 = 0.5875, and the busiest day itself reaches 1. The fixed base keeps a quiet day
    // visible.
    void dayOpacityScalesWithTheBusiestDay_data()
    {
        QTest::addColumn<int>("trades");
        QTest::addColumn<int>("most");
        QTest::addColumn<double>("opacity");
        QTest::newRow("1 of 3") << 1 << 3 << 0.45 + 0.55 / 3;
        QTest::newRow("3 of 3") << 3 << 3 << 1.0;
        QTest::newRow("1 of 4") << 1 << 4 << 0.5875;
        QTest::newRow("2 of 4") << 2 << 4 << 0.725;
        QTest::newRow("1 of 1") << 1 << 1 << 1.0;
    }

    void dayOpacityScalesWithTheBusiestDay()
    {
        QFETCH(int, trades);
        QFETCH(int, most);
        QFETCH(double, opacity);
        QVERIFY(qFuzzyCompare(dayOpacity(trades, most), opacity));
    }

    // The cells are the blanks before day 1 plus the days, filled up to whole weeks. April 2026
    // has 2 + 30 = 32, so 35 cells; March 2026 has 6 + 31 = 37, so 42; February 2027 starts on a
    // Monday and its 28 days fit exactly.
    void activityGridIsMondayFirst_data()
    {
        QTest::addColumn<QString>("month");
        QTest::addColumn<int>("blanks");
        QTest::addColumn<int>("cells");
        QTest::newRow("April 2026 starts on a Wednesday") << QStringLiteral("2026-04") << 2 << 35;
        QTest::newRow("March 2026 starts on a Sunday") << QStringLiteral("2026-03") << 6 << 42;
        QTest::newRow("February 2027 fills four rows") << QStringLiteral("2027-02") << 0 << 28;
    }

    void activityGridIsMondayFirst()
    {
        QFETCH(QString, month);
        QFETCH(int, blanks);
        QFETCH(int, cells);
        // Only the first day has an entry, yet the grid must still hold a cell for every day of
        // the month.
        Json map{{"month", month.toStdString()}, {"trades", 4}, {"days", Json::array({Json::array({1, 1})})}};
        auto shown = view(TraderCard::published(map), true);
        const QList<QWidget*> grid = shown->panel(QStringLiteral("Activity"))->findChildren<QWidget*>(
            QStringLiteral("trader-card-day"));
        QCOMPARE(grid.size(), cells);
        // Blank cells read as day 0, which is also what toInt gives for a property that was never
        // set. The first real day follows directly after them.
        for (int i = 0; i < blanks; ++i)
            QCOMPARE(grid[i]->property("day").toInt(), 0);
        QCOMPARE(grid[blanks]->property("day").toInt(), 1);
    }

    void activityCellsColourTooltipAndToday()
    {
        // April 2026: day 1 green with 1 trade, day 2 red with 3, day 3 neither with 2.
        const Json map = models::decodeJson(R"({"month":"2026-04","trades":6,"tradingDays":3,"greenDays":1,"redDays":1,
                                               "days":[[1,1],[3,-1],[2,0]]})");
        auto shown = view(TraderCard::published(map), true);
        CardPanel* panel = shown->panel(QStringLiteral("Activity"));
        const QList<QWidget*> grid = panel->findChildren<QWidget*>(QStringLiteral("trader-card-day"));
        const CardColours c = CardColours::of(velkTheme(false));
        // April 2026 starts after two blanks, so day d sits at index d + 1. The offset is right
        // for this month only.
        const auto fill = [&](int day) { return grid[day + 1]->property("fill").value<QColor>(); };
        // rgb() leaves the alpha out, so hue and opacity are checked apart. Day 1 has 1 of at most
        // 3 trades, about 0.63, and the tolerance absorbs the rounding of the alpha that QColor
        // stores.
        QCOMPARE(fill(1).rgb(), c.green.rgb());
        QVERIFY(qAbs(fill(1).alphaF() - (0.45 + 0.55 / 3)) < 0.01);
        QCOMPARE(fill(2).rgb(), c.red.rgb());
        QCOMPARE(fill(2).alphaF(), 1.0);
        // A day with trades but no gain or loss is blue; day 4, without trades, takes the line
        // colour.
        QCOMPARE(fill(3).rgb(), c.blue.rgb());
        QCOMPARE(fill(4).rgb(), c.line.rgb());
        QCOMPARE(grid[2]->toolTip(), QStringLiteral("1 Apr: 1 trade"));
        QCOMPARE(grid[3]->toolTip(), QStringLiteral("2 Apr: 3 trades"));
        QCOMPARE(grid[5]->toolTip(), QStringLiteral("4 Apr: no trades"));
        // Today is 10 April on the broker's clock.
        QVERIFY(fill(10).isValid());
        // Blank cells have day 0, so the same comparison also proves that none of them is marked
        // as today.
        for (QWidget* cell : grid)
            QCOMPARE(cell->property("today").toBool(), cell->property("day").toInt() == 10);
        QVERIFY(textsIn(panel).contains(QStringLiteral("3 trading days · 1 green · 1 red")));
        // Only the own card links to the calendar.
        QVERIFY(!panel->findChild<QWidget*>(QStringLiteral("trader-card-calendar")));
    }

    void ownCalendarLinkOpensTheCalendar()
    {
        QStringList opened;
        const TraderCard card(models::Performance::fromJson(models::decodeJson(
                                  R"({"trades":[{"day":"2026-04-02","closedAt":"2026-04-02 09:10","profit":5}]})")),
                              QDateTime(QDate(2026, 4, 1), QTime(0, 0), Qt::UTC));
        // The opener only records the path, so the test sees where the link leads without any real
        // navigation.
        auto shown = view(card, false, 1280, {}, {}, {}, [&](const QString& path) { opened << path; });
        auto* link = shown->findChild<QWidget*>(QStringLiteral("trader-card-calendar"));
        QVERIFY(link);
        QTest::mouseClick(link, Qt::LeftButton, {}, link->rect().center());
        QCOMPARE(opened, QStringList{QStringLiteral("/app/calendar")});
        QCOMPARE(shown->findChild<QLabel*>(QStringLiteral("trader-card-top-line"))->text(),
                 QStringLiteral("Closed trades in April 2026. Counts and ratios only, no amounts. Only you see this."));
    }

    // Without a card the error text decides the state: empty means the trades are still being
    // read, anything else is a failure whose text is appended to the message. The button needs a
    // retry function as well as an error.
    void absentCardShowsReadingOrTheFailure()
    {
        auto reading = view(std::nullopt, false);
        QCOMPARE(reading->findChild<QLabel*>(QStringLiteral("trader-card-top-line"))->text(),
                 QStringLiteral("Only you see your trader card."));
        QCOMPARE(reading->findChild<QLabel*>(QStringLiteral("trader-card-status"))->text(),
                 QStringLiteral("Reading this month's trades…"));
        QVERIFY(!reading->findChild<QPushButton*>());

        int retried = 0;
        auto failed = view(std::nullopt, false, 1280, {}, QStringLiteral("timeout"), [&] { ++retried; });
        QCOMPARE(failed->findChild<QLabel*>(QStringLiteral("trader-card-status"))->text(),
                 QStringLiteral("This month's trades could not be read. timeout"));
        auto* retry = failed->findChild<QPushButton*>();
        QCOMPARE(retry->text(), QStringLiteral("Try again"));
        QTest::mouseClick(retry, Qt::LeftButton);
        QCOMPARE(retried, 1);
        // Without a retry the failure shows alone.
        QVERIFY(!view(std::nullopt, false, 1280, {}, QStringLiteral("timeout"))->findChild<QPushButton*>());
    }

    void badgesHeadlineAndTiles()
    {
        const TraderCard card = publishedCard(R"({"month":"2026-04","trades":3})");
        // The list holds nine badges with the two earned ones, member and first, in front. The
        // slices below depend on that order: mid(0, 2) takes the earned ones and mid(2) only
        // locked ones.
        const QList<TraderBadge> all = card.badges(std::nullopt, 0, clock);
        auto own = view(card, false, 1280, all);
        QCOMPARE(own->panel(QStringLiteral("Badges"))->headline(), QStringLiteral("2 of 9 earned"));
        QVERIFY(own->findChild<QWidget*>(QStringLiteral("badge-first-earned")));
        auto* locked = own->findChild<BadgeTile*>(QStringLiteral("badge-veteran-locked"));
        // A locked tile swaps its own glyph for the lock and leaves its circle fully transparent.
        QCOMPARE(locked->glyph(), icons::lock);
        QCOMPARE(locked->circleColour().alpha(), 0);
        auto* member = own->findChild<BadgeTile*>(QStringLiteral("badge-member-earned"));
        QCOMPARE(member->circleColour(), QColor::fromRgba(0xFF087D74));

        // A public card counts only what was earned and gives no total, so locked badges are not
        // hinted at.
        auto shown = view(card, true, 1280, all.mid(0, 2));
        QCOMPARE(shown->panel(QStringLiteral("Badges"))->headline(), QStringLiteral("2 earned"));
        // A public card without earned badges shows no badges panel.
        QVERIFY(!view(card, true, 1280, {})->panel(QStringLiteral("Badges")));
        QVERIFY(!view(card, true, 1280, all.mid(2))->panel(QStringLiteral("Badges")));
    }

    // The narrow and the "two wide" rows both give two columns; what differs is the tile, which
    // turns compact at 250 but not at 376.
    void badgeWrapColumnsAndCompactTiles_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::addColumn<bool>("compact");
        QTest::newRow("narrow") << 250 << 2 << true;
        QTest::newRow("two wide") << 376 << 2 << false;
        QTest::newRow("five") << 928 << 5 << false;
    }

    void badgeWrapColumnsAndCompactTiles()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        QFETCH(bool, compact);
        QCOMPARE(badgeColumns(width), columns);
        const QList<TraderBadge> badges =
            publishedCard(R"({"trades":3})").badges(std::nullopt, 0, clock);
        QList<BadgeTile*> tiles;
        for (const TraderBadge& badge : badges)
            tiles << new BadgeTile(badge, CardColours::of(velkTheme(false)));
        BadgeWrap wrap(tiles);
        // The wrap's height depends on its width, so it is asked for the height before being
        // sized.
        wrap.resize(width, wrap.heightForWidth(width));
        wrap.show();
        QCoreApplication::processEvents();
        QCOMPARE(tiles[0]->compact(), compact);
        // Neighbours are one tile width plus a 12 px gap apart, rounded to whole pixels as a sum.
        // The tile at index columns is the first of the second row, back at x 0 and 16 px below
        // the first row.
        QCOMPARE(tiles[1]->x() - tiles[0]->x(), int(std::lround(badgeTileWidth(width) + 12)));
        QCOMPARE(tiles[columns]->x(), 0);
        QCOMPARE(tiles[columns]->y(), tiles[0]->height() + 16);
    }

    // A glyph the font lacks is no compile error and would only show up on screen, so each code
    // point is looked up in the font here. The message names the key that failed.
    void badgeGlyphsAreInTheBundledFont()
    {
        for (const char* key : {"member", "first", "active", "sharp", "edge", "streak", "steady", "voice", "veteran", "x"})
            QVERIFY2(hasIconGlyph(BadgeTile::glyphOf(QString::fromLatin1(key))), key);
        for (char32_t point : {icons::lock, icons::verified, icons::candlestickChart})
            QVERIFY(hasIconGlyph(point));
    }

    // Halves round away from zero, 57.5 to 58 and -0.5 to -1. Zero gets no sign, a gain gets a
    // plus in front, and a loss keeps the minus that money already writes. An absent value gives a
    // dash in both functions.
    void formats()
    {
        QCOMPARE(_percent(57.5), QStringLiteral("58%"));
        QCOMPARE(_percent(-0.5), QStringLiteral("-1%"));
        QCOMPARE(_percent(std::nullopt), QStringLiteral("—"));
        QCOMPARE(_signed(0, QStringLiteral("USD")), money(0));
        QCOMPARE(_signed(12.5, QStringLiteral("USD")), QStringLiteral("+") + money(12.5));
        QCOMPARE(_signed(-3, QStringLiteral("USD")), money(-3));
        QVERIFY(_signed(-3, QStringLiteral("USD")).startsWith(u'-'));
        QCOMPARE(_signed(std::nullopt, QStringLiteral("USD")), QStringLiteral("—"));
        QCOMPARE(_readByVelk(nullptr), QStringLiteral("Read by Velk from their broker account."));
        const TraderCard card = publishedCard(R"({"month":"2026-03","account":"real"})");
        QCOMPARE(_readByVelk(&card), QStringLiteral("Read by Velk from their real account · Closed trades in March 2026"));
        // Built in local time, as the "as of" text shows local time too, so 09:07 is expected in
        // any time zone. The card names no account kind, and the sentence then says demo.
        const qint64 at = QDateTime(QDate(2026, 3, 5), QTime(9, 7)).toMSecsSinceEpoch();
        const TraderCard checked = TraderCard::published(Json{{"month", "2026-03"}, {"checkedAt", at}});
        QCOMPARE(_readByVelk(&checked),
                 QStringLiteral("Read by Velk from their demo account · Closed trades in March 2026 · as of 5 Mar, 09:07"));
    }

    void pnlAndAccountAmounts()
    {
        auto shown = view(publishedCard(R"({"month":"2026-04","trades":2,"pnl":{"month":12.5,"today":-3},
                                            "balance":{"balance":2500,"equity":2400},"account":"real"})"), true);
        const CardColours c = CardColours::of(velkTheme(false));
        auto* month = shown->findChild<FittedText*>(QStringLiteral("trader-card-pnl-month"));
        QCOMPARE(month->text(), QStringLiteral("+") + money(12.5));
        QCOMPARE(month->colour(), c.green);
        auto* today = shown->findChild<QLabel*>(QStringLiteral("trader-card-pnl-today"));
        QCOMPARE(today->text(), money(-3));
        QCOMPARE(shown->findChild<FittedText*>(QStringLiteral("trader-card-balance"))->text(), money(2500));
        CardPanel* account = shown->panel(QStringLiteral("Account"));
        // With no broker given, the kind of account heads the panel instead; the broker's name is
        // used when there is one.
        QCOMPARE(account->headline(), QStringLiteral("Real account"));
        QVERIFY(textsIn(account).contains(money(2400)));
        QVERIFY(textsIn(shown->panel(QStringLiteral("P&L"))).contains(QStringLiteral("Closed trades, fees included.")));

        // An empty pnl object still brings up the panel, but with a dash in the neutral ink
        // colour, so that an unread result looks like neither gain nor loss. The note below the
        // amounts changes as well.
        auto unread = view(publishedCard(R"({"month":"2026-04","trades":2,"pnl":{}})"), true);
        auto* absent = unread->findChild<FittedText*>(QStringLiteral("trader-card-pnl-month"));
        QCOMPARE(absent->text(), QStringLiteral("—"));
        QCOMPARE(absent->colour(), c.ink);
        QVERIFY(textsIn(unread->panel(QStringLiteral("P&L")))
                    .contains(QStringLiteral("Velk has not read every trade of this month yet.")));
    }

    void darkThemeTonesTheAccents()
    {
        // The same accent has a lighter tone on dark, so expected colours must come from the
        // CardColours of the theme in use. BadgeTile::colourOf takes only a key and no theme.
        const CardColours dark = CardColours::of(velkTheme(true));
        QCOMPARE(dark.green, QColor::fromRgba(0xFF68CABC));
        QCOMPARE(dark.line, QColor::fromRgba(0xFF2A2E39));
        QCOMPARE(CardColours::of(velkTheme(false)).line, QColor::fromRgba(0xFFE0E3EB));
        // Badge colours are never toned.
        QCOMPARE(BadgeTile::colourOf(QStringLiteral("member")), QColor::fromRgba(0xFF087D74));
    }

    void sparkGeometry()
    {
        // The values span -1 to 0.5. With 4 px kept free at both ends, a height of 96 leaves 88 px
        // for that range.
        const QList<double> points = {0, 0.5, -1, -0.75};
        // The top of the range 4 px below the top, the bottom 4 px above the bottom.
        QCOMPARE(CardSpark::yOf(points, 96, 0.5), 4.0);
        QCOMPARE(CardSpark::yOf(points, 96, -1), 92.0);
        // All equal: a flat line at the bottom inset, the zero line clamped into the area.
        const QList<double> flat = {5, 5, 5};
        QCOMPARE(CardSpark::yOf(flat, 96, 5), 92.0);
        QCOMPARE(CardSpark::zeroY(flat, 96), 96.0);
        // Here zero lies above every value. On the same scale it would fall at 4 - 88 = -84,
        // outside the area, so it is held at the top edge. Unlike the curve, the zero line may
        // reach the very edge.
        QCOMPARE(CardSpark::zeroY({-0.5, -0.25}, 96), 0.0);
    }

    void hourBarGeometry()
    {
        std::array<qint64, 24> counts{};
        counts[3] = 4;
        counts[9] = 2;
        counts[10] = -2;
        // A width of 240 gives each of the 24 hours a 10 px slot. The bar is 7 px wide and
        // centred, so hour 3 starts at 30 + 1.5 = 31.5. Heights scale with the largest count: 4
        // fills all 84 px and 2 gets 42. Zero and negative counts keep a 3 px stub.
        const QList<QRectF> bars = CardHourBars::bars(counts, QSizeF(240, 84));
        QCOMPARE(bars[3].height(), 84.0);
        QCOMPARE(bars[9].height(), 42.0);
        QCOMPARE(bars[0].height(), 3.0);
        QCOMPARE(bars[10].height(), 3.0);
        QCOMPARE(bars[3].width(), 7.0);
        QCOMPARE(bars[3].left(), 31.5);
        QCOMPARE(bars[3].bottom(), 84.0);
        const QList<qreal> alpha = CardHourBars::opacities(counts);
        QCOMPARE(alpha[3], 1.0);
        QCOMPARE(alpha[9], 0.7);
        QCOMPARE(alpha[0], 0.0);
        // Narrow slots keep bars 2 px wide.
        QCOMPARE(CardHourBars::bars(counts, QSizeF(24, 84))[0].width(), 2.0);
        // Shares are clamped to the range 0 to 1 before they are drawn: 1.5 gives one full turn
        // and not 540 degrees, -1 gives none, and 1.4 fills the bar's 200 px and no more.
        QCOMPARE(CardRing::sweepDegrees(0.25), 90.0);
        QCOMPARE(CardRing::sweepDegrees(1.5), 360.0);
        QCOMPARE(CardRing::sweepDegrees(-1), 0.0);
        QCOMPARE(CardBar::filledWidth(1.4, 200), 200.0);
        QCOMPARE(CardBar::filledWidth(0.25, 200), 50.0);
    }

    // Each set returns whether the new inputs differ from the last ones, and so whether a repaint
    // is due. The first call on a fresh painter returns true.
    void paintersRepaintOnlyWhenTheirInputsChange()
    {
        const QColor green = accent::green, line = Qt::gray;
        CardRing ring;
        QVERIFY(ring.set(0.5, green, line));
        QVERIFY(!ring.set(0.5, green, line));
        QVERIFY(ring.set(0.5, accent::red, line));

        CardSpark spark;
        const QList<double> points = {0, 1};
        QVERIFY(spark.set(points, green, line));
        QVERIFY(!spark.set(points, green, line));
        // An equal list that is another list repaints.
        QVERIFY(spark.set(QList<double>{0, 1}, green, line));

        CardHourBars bars;
        // Both arrays hold only zeros but live at different addresses. Switching from one to the
        // other counts as a change, so it is the array passed that matters, not equal contents.
        const std::array<qint64, 24> counts{}, same{};
        QVERIFY(bars.set(&counts, green, line));
        QVERIFY(!bars.set(&counts, green, line));
        QVERIFY(bars.set(&same, green, line));
        QVERIFY(bars.set(&same, green, Qt::black));

        CardBar bar;
        QVERIFY(bar.set(0.3, green, line));
        QVERIFY(!bar.set(0.3, green, line));
    }

    void themeSwitchRebuildsInTheNewColours()
    {
        QWidget root;
        applyVelkTheme(&root, velkTheme(false));
        auto* shown = new TraderCardView(publishedCard(R"({"month":"2026-04","trades":2,"pnl":{"month":5}})"), {}, {},
                                         {}, {}, nullptr, true, clock, &root);
        root.resize(1280, 900);
        root.show();
        // The theme changes after the view was built and shown, and the event loop then runs once
        // so that any posted work is done. The amount is looked up only afterwards, because a
        // rebuild may have replaced the widget that was there before.
        applyVelkTheme(&root, velkTheme(true));
        QCoreApplication::processEvents();
        QCOMPARE(shown->findChild<FittedText*>(QStringLiteral("trader-card-pnl-month"))->colour(),
                 QColor::fromRgba(0xFF68CABC));
    }
};

// The test class is declared in this .cpp with Q_OBJECT, so the moc output has to be included here
// as well, after the class, for its slots to be found and linked.
VELK_TEST_MAIN(TraderCardViewTest)

#include "test_trader_card_view.moc"
