/*
 * Checks the list of next tasks that the onboarding tour offers: its texts, the path that a task
 * opens, and how the cards fall into columns. The tour reports a chosen path through the callback
 * given to its constructor, so the tests need no real navigation. The layout test needs the window
 * shown and exposed, because positions and column counts are final only after the layout has run.
 */
#include "tests/support/screenshots.h"
#include "tests/support/test_main.h"
#include "workspace/core/models/product_names.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/feature_directory/desktop_task_card.h"
#include "workspace/ui/onboarding/onboarding_tour.h"
#include "workspace/ui/studio_layout/studio_card_grid.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace velk;
using namespace velk::ui;

// Paths are collected by reference in a list declared before the tour, so the list is still there
// when the tour goes.
class TestOnboardingTour : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Clicks the cards in display order and compares titles and paths as whole lists, so a moved
    // card fails as well as a wrong one. Two pairs of cards open the same path, which is why
    // `/app/terminal` and `/app/positions` appear twice.
    void listsTheSevenTasksInOrder()
    {
        QStringList opened;
        VelkOnboardingTour tour([&opened](const QString& path) { opened << path; });
        QCOMPARE(tour.findChild<DesktopPageIntro*>()->titleLabel()->text(),
                 QStringLiteral("What would you like to do next?"));
        const QList<DesktopTaskCard*> cards = tour.cards();
        QCOMPARE(cards.size(), 7);
        QStringList titles;
        for (DesktopTaskCard* card : cards) {
            titles << card->titleLabel()->text();
            card->actionButton()->click();
        }
        QCOMPARE(titles, (QStringList{QStringLiteral("Trade manually"), QStringLiteral("Place a pending order"), QStringLiteral("Manage open positions"),
                                      QStringLiteral("Use automatic protection"), QStringLiteral("Run a strategy Bot"), QStringLiteral("Review performance"),
                                      QStringLiteral("Add another account")}));
        QCOMPARE(opened, (QStringList{QStringLiteral("/app/terminal"), QStringLiteral("/app/terminal"), QStringLiteral("/app/positions"), QStringLiteral("/app/positions"),
                                      QStringLiteral("/app/bots?bot=tessary"), QStringLiteral("/app/history"), QStringLiteral("/app/accounts")}));
        QCOMPARE(cards.at(4)->actionButton()->text(), models::researchProductName + QStringLiteral(" → Trading Bots"));
        QCOMPARE(cards.at(0)->actionButton()->text(), QStringLiteral("Terminal → Quick Trade"));
        QVERIFY(tour.note()->text().startsWith(QStringLiteral("Need help? Open Trading Accounts")));
        // Enter opens a task as Space does.
        cards.at(5)->actionButton()->setFocus();
        // The last path before this key press was `/app/accounts`, so finding `/app/history` at
        // the end proves that Return opened the task anew.
        QTest::keyClick(cards.at(5)->actionButton(), Qt::Key_Return);
        QCOMPARE(opened.last(), QStringLiteral("/app/history"));
    }

    // Two columns are the most: 1000 px would hold three cards but still gives two. Between 600
    // and 560 the grid falls to one.
    void laysTheCardsOutByWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("room for three: two") << 1000 << 2;
        QTest::newRow("two") << 600 << 2;
        QTest::newRow("narrow: one") << 560 << 1;
    }

    void laysTheCardsOutByWidth()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        VelkOnboardingTour tour([](const QString&) {});
        tour.resize(width, 2000);
        tour.show();
        // Geometry is read only after the window is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(&tour));
        StudioCardGrid* grid = tour.grid();
        QCOMPARE(grid->columns(), columns);
        const QList<DesktopTaskCard*> cards = tour.cards();
        // The second card is in the first row exactly when there are two columns.
        QCOMPARE(cards.at(1)->y() == cards.at(0)->y(), columns > 1);
        // The expected width comes from the grid's own width, not the window's, and is rounded
        // because widgets have whole-pixel sizes.
        QCOMPARE(cards.at(0)->width(), qRound(StudioCardGrid::cardWidthFor(grid->width(), columns)));
        velk::testing::saveScreenshot(tour.grab(QRect(0, 0, width, 900)).toImage(),
                                      QStringLiteral("onboarding_tour_%1").arg(width));
    }
};

VELK_TEST_MAIN(TestOnboardingTour)
#include "test_onboarding_tour.moc"
