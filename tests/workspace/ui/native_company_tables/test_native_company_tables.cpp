/*
 * Table cards over the chart are checked from the placement rules up to the live widget. The first
 * tests call the free functions that turn a position text into edges, collect tables into groups
 * and compute a group's rectangle. The later ones build a view from JSON tables, resize it, click
 * headers and replace its data, then look at the cards and scroll areas that result. Widgets are
 * found by object names built from table ids and positions, so those names are part of what the
 * tests rely on.
 */
#include "workspace/ui/native_company_tables/native_company_tables.h"
#include "tests/support/test_main.h"

#include <QScrollArea>
#include <QtTest>

#include <string>

using namespace velk::ui;
using velk::Json;
using velk::models::JsonList;

namespace {

// A null position leaves the key out altogether, which is how the tests get a table that names no
// position. Other JSON types are passed on unchanged, so numbers and arrays can be tried as well.
Json tablesTable(const std::string& id, Json position = Json(), int rows = 2)
{
    Json list = Json::array();
    for (int i = 0; i < rows; ++i)
        list.push_back(Json{{"label", "Row " + std::to_string(i)}, {"value", std::to_string(i * 10)}});
    Json table{{"id", id}, {"title", "Range " + id}, {"rows", list}};
    if (!position.is_null())
        table["position"] = std::move(position);
    return table;
}

QWidget* tablesHeader(const NativeCompanyTables& view, const QString& id)
{
    return view.findChild<QWidget*>(QStringLiteral("native-table-") + id);
}

// The name ends in the position as text, so the group of a table with the number 12.5 is found
// under "12.5". The result is null when no such group exists.
QScrollArea* tablesGroup(const NativeCompanyTables& view, const QString& position)
{
    return view.findChild<QScrollArea*>(QStringLiteral("native-table-group-") + position);
}

} // namespace

class TestNativeCompanyTables : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void positionsPlaceGroups_data()
    {
        QTest::addColumn<QString>("position");
        QTest::addColumn<int>("horizontal");
        QTest::addColumn<int>("vertical");
        const int start = int(NativeCompanyTableEdge::start);
        const int center = int(NativeCompanyTableEdge::center);
        const int end = int(NativeCompanyTableEdge::end);
        QTest::newRow("top_left") << "top_left" << start << start;
        QTest::newRow("middle_center") << "middle_center" << center << center;
        QTest::newRow("bottom_right") << "bottom_right" << end << end;
        QTest::newRow("bottom_left") << "bottom_left" << start << end;
        // Word order matters: "left_top" is not read as "top_left" but falls back to the right and
        // top edges, as the number does.
        QTest::newRow("left_top: neither rule") << "left_top" << end << start;
        QTest::newRow("number") << "5" << end << start;
    }
    void positionsPlaceGroups()
    {
        QFETCH(QString, position);
        QFETCH(int, horizontal);
        QFETCH(int, vertical);
        const NativeCompanyTablePlace place = nativeCompanyTablePlace(position);
        QCOMPARE(int(place.horizontal), horizontal);
        QCOMPARE(int(place.vertical), vertical);
    }

    void groupsKeepFirstOccurrence()
    {
        // The inputs cover a repeated position, a number, a missing one, an array and an empty
        // text. The last three share the default "top_right". Grouping goes by the position text
        // and not by the resulting place, so "5" stays a group of its own although it is also
        // placed top right.
        const JsonList tables{tablesTable("a", "bottom_left"), tablesTable("b", 5),       tablesTable("c", "bottom_left"),
                              tablesTable("d"),                tablesTable("e", Json::array()), tablesTable("f", "")};
        const QList<NativeCompanyTableGroup> groups = nativeCompanyTableGroups(tables);
        QCOMPARE(groups.size(), 3);
        QCOMPARE(groups[0].position, QStringLiteral("bottom_left"));
        QCOMPARE(groups[0].tables, QList<int>({0, 2}));
        QCOMPARE(groups[1].position, QStringLiteral("5"));
        QCOMPARE(groups[2].position, QStringLiteral("top_right"));
        QCOMPARE(groups[2].tables, QList<int>({3, 4, 5}));

        // Groups are at most 230 wide and 48 % of the box high, 6 inside it.
        QCOMPARE(nativeCompanyTableGroupWidth(QSize(800, 400)), 230);
        // The width is the box less 6 on both sides, 100 - 12 = 88, capped at 230. A box of 4
        // would give -8, so the result is held at 1 or more.
        QCOMPARE(nativeCompanyTableGroupWidth(QSize(100, 400)), 88);
        QCOMPARE(nativeCompanyTableGroupWidth(QSize(4, 400)), 1);
        // The content height of 1000 is cut to 48 % of 400, which is 192, and the group is then
        // placed upwards from the bottom edge.
        QCOMPARE(nativeCompanyTableGroupRect(QSize(800, 400), nativeCompanyTablePlace(QStringLiteral("bottom_left")),
                                             230, 1000),
                 QRect(6, 400 - 192 - 6, 230, 192));
    }

    // The limit keeps the first eight tables in list order: t7 still has a header and t8 has none.
    void nineTablesShowEightCards()
    {
        JsonList tables;
        for (int i = 0; i < 9; ++i)
            tables.push_back(tablesTable("t" + std::to_string(i), "bottom_left", 1));
        NativeCompanyTables view(tables, true);
        view.resize(800, 600);
        view.show();
        QCOMPARE(view.cards().size(), 8);
        QVERIFY(tablesHeader(view, QStringLiteral("t7")) != nullptr);
        QVERIFY(tablesHeader(view, QStringLiteral("t8")) == nullptr);
        // They stack at the bottom left; more than fits scrolls.
        QScrollArea* group = tablesGroup(view, QStringLiteral("bottom_left"));
        QVERIFY(group != nullptr);
        QCOMPARE(group->geometry().left(), 6);
        // QRect::bottom() is the last row inside the rectangle, hence the + 1 to get the edge. The
        // bound of 288 below is 48 % of 600.
        QCOMPARE(group->geometry().bottom() + 1, 600 - 6);
        QVERIFY(group->height() <= 288);
        QVERIFY(view.cards()[0]->y() < view.cards()[1]->y());
    }

    void groupsSitWhereTheirPositionSays()
    {
        NativeCompanyTables view({tablesTable("mid", "middle_center"), tablesTable("num", 12.5)}, false);
        view.resize(800, 500);
        view.show();
        QScrollArea* middle = tablesGroup(view, QStringLiteral("middle_center"));
        QVERIFY(middle != nullptr);
        // One pixel of tolerance allows for rounding when the free space does not halve evenly.
        QVERIFY(qAbs(middle->geometry().center().x() - 400) <= 1);
        QVERIFY(qAbs(middle->geometry().center().y() - 250) <= 1);
        QScrollArea* number = tablesGroup(view, QStringLiteral("12.5"));
        QVERIFY(number != nullptr);
        QCOMPARE(number->geometry().right() + 1, 800 - 6);
        QCOMPARE(number->geometry().top(), 6);
        QCOMPARE(number->width(), 230);
    }

    // Two sources decide whether a card is open: the width of the view, and a click on the header,
    // which from then on overrides the width for that table id.
    void widthDecidesUntilTheMemberChooses()
    {
        NativeCompanyTables view({tablesTable("a", "top_left", 3), tablesTable("b", "top_right", 3)}, true);
        view.resize(700, 400);
        view.show();
        QVERIFY(view.cards()[0]->expanded());
        QCOMPARE(view.cards()[0]->shownRows(), 3);
        view.resize(599, 400);
        QVERIFY(!view.cards()[0]->expanded());
        QCOMPARE(view.cards()[0]->shownRows(), 0);
        view.resize(500, 400);
        QVERIFY(!view.cards()[1]->expanded());

        // A tap on the collapsed card's header expands it, for good.
        QWidget* header = tablesHeader(view, QStringLiteral("a"));
        QVERIFY(header != nullptr);
        QTest::mouseClick(header, Qt::LeftButton, {}, QPoint(10, 5));
        QVERIFY(view.cards()[0]->expanded());
        QVERIFY(!view.cards()[1]->expanded());

        // New data with the same id keeps the choice; the width rule still
        // holds for the other card.
        view.setTables({tablesTable("b", "top_right", 4), tablesTable("a", "bottom_left", 5)}, true);
        QCOMPARE(view.cards()[1]->id(), QStringLiteral("a"));
        QVERIFY(view.cards()[1]->expanded());
        QCOMPARE(view.cards()[1]->shownRows(), 5);
        view.resize(900, 400);
        QVERIFY(view.cards()[0]->expanded());
        QTest::mouseClick(tablesHeader(view, QStringLiteral("a")), Qt::LeftButton, {}, QPoint(10, 5));
        QVERIFY(!view.cards()[1]->expanded());
        // The choice holds in the closing direction too: at 950 the width alone would open the
        // card.
        view.resize(950, 420);
        QVERIFY(!view.cards()[1]->expanded());
    }

    void cardsTakeAccentAndSurface()
    {
        Json red = tablesTable("red", "top_right", 25);
        red["color"] = "#FF0000";
        Json plain = tablesTable("plain", "top_left");
        plain["plain"] = true;
        // Seven hex digits are no valid colour, so the card falls back to the accent of the theme,
        // light on dark and dark on light.
        plain["color"] = "#FF00001";
        NativeCompanyTables view({red, plain}, true);
        view.resize(800, 600);
        view.show();
        NativeCompanyTableCard* redCard = view.cards()[0];
        NativeCompanyTableCard* plainCard = view.cards()[1];
        QCOMPARE(redCard->accent(), QColor(0xFF, 0, 0));
        QCOMPARE(plainCard->accent(), QColor(0xE0, 0xE7, 0xEF));
        // Of the 25 rows given, 20 are shown at most.
        QCOMPARE(redCard->shownRows(), 20);
        QVERIFY(qAbs(redCard->surface().alphaF() - 0.94) < 0.01);
        QVERIFY(qAbs(plainCard->surface().alphaF() - 0.7) < 0.01);
        QCOMPARE(redCard->surface().rgb(), QColor(0x14, 0x20, 0x2B).rgb());

        // The light theme fades the surface over to white.
        view.setTables({red, plain}, false);
        QCOMPARE(redCard->surface().rgb(), QColor(Qt::white).rgb());
        QCOMPARE(plainCard->accent(), QColor(0x26, 0x34, 0x42));
        // surface() jumps to the new target at once while paintedSurface() follows over time. This
        // check has to come before the waiting one, which runs the event loop and lets the fade
        // advance.
        QVERIFY(redCard->paintedSurface().rgba() != redCard->surface().rgba());
        QTRY_COMPARE_WITH_TIMEOUT(redCard->paintedSurface().rgba(), redCard->surface().rgba(), 5000);
    }
};

VELK_TEST_MAIN(TestNativeCompanyTables)

#include "test_native_company_tables.moc"
