/*
 * Checks how a card grid picks its column count and card width from the width it gets, and where
 * the cards then land. The table-driven tests call the static arithmetic without building a
 * widget. The layout test resizes a shown grid of fixed-height cards and reads back geometries
 * that must agree with that arithmetic at a gap of 16.
 */
#include "tests/support/test_main.h"
#include "workspace/ui/studio_layout/studio_card_grid.h"

#include <QtTest>

using velk::ui::StudioCardGrid;

namespace {

// Cards of a fixed height that report it for every width.
QList<QWidget*> fixedCards(int count, int height = 40)
{
    QList<QWidget*> cards;
    for (int i = 0; i < count; ++i) {
        auto* card = new QWidget;
        card->setFixedHeight(height);
        cards << card;
    }
    return cards;
}

} // namespace

class TestStudioCardGrid : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs the slot of the same name once per row added here, and each column's type must
    // match its QFETCH.
    void columnsFollowTheWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("maxColumns");
        QTest::addColumn<int>("cards");
        QTest::addColumn<int>("columns");
        // Gaps count towards the fit: four cards need 4 * 230 + 3 * 16 = 968 of the 1000.
        QTest::newRow("four fit") << 1000 << 230 << 4 << 4 << 4;
        QTest::newRow("two fit") << 700 << 230 << 4 << 4 << 2;
        QTest::newRow("narrower than one card") << 120 << 230 << 4 << 4 << 1;
        QTest::newRow("at most the maximum") << 2000 << 260 << 3 << 8 << 3;
        QTest::newRow("at most the cards") << 2000 << 260 << 3 << 2 << 2;
        // Three would fit, as 3 * 260 + 2 * 16 = 812, but four cards would then leave one alone in
        // the last row, so a column is dropped.
        QTest::newRow("no single card under three") << 900 << 260 << 3 << 4 << 2;
        QTest::newRow("a single card under two stays") << 600 << 260 << 3 << 3 << 2;
        QTest::newRow("seven under three") << 900 << 280 << 3 << 7 << 2;
        QTest::newRow("no cards") << 900 << 260 << 3 << 0 << 0;
    }

    void columnsFollowTheWidth()
    {
        QFETCH(int, width);
        QFETCH(int, minimum);
        QFETCH(int, maxColumns);
        QFETCH(int, cards);
        QFETCH(int, columns);
        QCOMPARE(StudioCardGrid::columnsFor(width, minimum, maxColumns, cards), columns);
    }

    void cardWidthsFollowTheColumns_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("maxColumns");
        QTest::addColumn<int>("cards");
        QTest::addColumn<int>("columns");
        QTest::addColumn<double>("cardWidth");
        // Four fit but would strand the fifth card, so three share what two gaps leave. The 1000.0
        // keeps the division, and the value's type, double.
        QTest::newRow("five under four: three") << 1000 << 230 << 4 << 5 << 3 << (1000.0 - 32) / 3;
        QTest::newRow("two of room for three") << 1200 << 360 << 3 << 2 << 2 << 592.0;
    }

    void cardWidthsFollowTheColumns()
    {
        QFETCH(int, width);
        QFETCH(int, minimum);
        QFETCH(int, maxColumns);
        QFETCH(int, cards);
        QFETCH(int, columns);
        QFETCH(double, cardWidth);
        QCOMPARE(StudioCardGrid::columnsFor(width, minimum, maxColumns, cards), columns);
        QCOMPARE(StudioCardGrid::cardWidthFor(width, columns), cardWidth);
    }

    void cardsFlowInRowsSixteenApart()
    {
        StudioCardGrid grid(fixedCards(6), 230, 4);
        grid.resize(1000, grid.heightForWidth(1000));
        grid.show();
        QCOMPARE(grid.columns(), 4);
        const QList<QWidget*> cards = grid.cards();
        // (1000 - 3 * 16) / 4 = 238, so the next card starts at 238 + 16 = 254.
        QCOMPARE(cards[0]->geometry(), QRect(0, 0, 238, 40));
        QCOMPARE(cards[1]->geometry(), QRect(254, 0, 238, 40));
        // QRect::right() is left + width - 1, so 999 means the row fills the width exactly.
        QCOMPARE(cards[3]->geometry().right(), 999);
        QCOMPARE(cards[4]->geometry(), QRect(0, 56, 238, 40));
        QCOMPARE(cards[5]->geometry(), QRect(254, 56, 238, 40));
        QCOMPARE(grid.heightForWidth(1000), 96);
        // Narrower: two columns, three rows.
        grid.resize(700, grid.heightForWidth(700));
        QCOMPARE(grid.columns(), 2);
        QCOMPARE(cards[1]->geometry(), QRect(358, 0, 342, 40));
        // The fifth card opens the third row, at 2 * (40 + 16) = 112.
        QCOMPARE(cards[4]->geometry(), QRect(0, 112, 342, 40));
        QCOMPARE(grid.heightForWidth(700), 3 * 40 + 2 * 16);
    }

    void withoutCardsItTakesNoSpace()
    {
        StudioCardGrid grid({}, 260, 3);
        QCOMPARE(grid.sizeHint(), QSize(0, 0));
        QCOMPARE(grid.heightForWidth(800), 0);
    }
};

VELK_TEST_MAIN(TestStudioCardGrid)
#include "test_studio_card_grid.moc"
