/*
 * Checks the desktop feature directory the way a user works it: text typed into the search field
 * narrows the groups of cards, and clicks must reach the two callbacks handed to the constructor.
 * Expected results are written as joined strings that textList splits, and shownCards turns the
 * live directory into the same shape, so one comparison covers groups, cards and their order. Each
 * test builds its own directory, so no search text or click count carries over from one row to the
 * next.
 */
#include "tests/support/test_main.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/feature_directory/desktop_feature_directory.h"
#include "workspace/ui/feature_directory/desktop_task_card.h"
#include "workspace/ui/studio_layout/studio_card_grid.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace velk::ui;

namespace {

// Texts written as "a|b|c"; "" is none.
QStringList textList(const char* joined)
{
    // Splitting an empty string gives a list holding one empty entry, which would not equal the
    // empty list of a directory that shows nothing, so "" is handled apart.
    return *joined ? QString::fromUtf8(joined).split(QLatin1Char('|')) : QStringList{};
}

// The card titles of each shown group, "Group: A, B" per group.
QStringList shownCards(const DesktopFeatureDirectory& directory)
{
    QStringList shown;
    const QStringList groups = directory.shownGroups();
    for (int i = 0; i < groups.size(); ++i) {
        QStringList titles;
        // Grid i belongs to shown group i: the lookup relies on both lists having the same order
        // and length.
        for (QWidget* card : directory.grids().at(i)->cards())
            titles << static_cast<DesktopTaskCard*>(card)->titleLabel()->text();
        shown << groups.at(i) + QStringLiteral(": ") + titles.join(QStringLiteral(", "));
    }
    return shown;
}

} // namespace

class TestDesktopFeatureDirectory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theSearchNarrowsTheGroups_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("empty") << ""
                               << textList("Analyze: Order flow, Dashboard, Positions, History, Scale Up, Analytics, P&L "
                                           "Calendar, Journal|Create: Strategy research|Trade: Terminal, Trading Bots, "
                                           "Trading Accounts, MT5 Connection|Account: Affiliates, My Account, App "
                                           "updates, Getting started");
        // The expected list of this row is not read: the test leaves early for this tag and
        // compares the query and the group names instead.
        QTest::newRow("spaces only") << "   " << QStringList{};
        QTest::newRow("capitals and spaces") << "  TRADES " << textList("Analyze: History, P&L Calendar");
        QTest::newRow("JOURNAL") << " JOURNAL " << textList("Analyze: Journal");
        QTest::newRow("strategy") << "strategy" << textList("Create: Strategy research");
        QTest::newRow("description only") << "drawdown" << textList("Analyze: Analytics");
        // One word is expected in the title and the other in the description, so a search that
        // wants both in a single text fails this row.
        QTest::newRow("across title and description") << "terminal chart" << textList("Trade: Terminal");
        QTest::newRow("nothing") << "xyz" << QStringList{};
    }

    void theSearchNarrowsTheGroups()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, shown);
        DesktopFeatureDirectory directory([](const QString&, const QString&) {}, [] {}, false);
        // currentDataTag() is a plain char pointer; the QByteArray makes this compare characters
        // rather than addresses.
        if (QTest::currentDataTag() == QByteArray("spaces only")) {
            // The query of spaces is the empty query: every group shows.
            directory.searchField()->setText(typed);
            QCOMPARE(directory.query(), QString());
            QCOMPARE(directory.shownGroups(), textList("Analyze|Create|Trade|Account"));
            return;
        }
        QTest::keyClicks(directory.searchField(), typed);
        QCOMPARE(shownCards(directory), shown);
        // The directory is not shown in this test, so isVisible() would be false in every row;
        // isVisibleTo() tells whether the label would appear once the directory does.
        QCOMPARE(directory.noMatchLabel()->isVisibleTo(&directory), shown.isEmpty());
        if (shown.isEmpty()) {
            QCOMPARE(directory.noMatchLabel()->text(),
                     QStringLiteral("No matching feature. Try chart, account, strategy or billing."));
        }
    }

    void cardsOpenTheirRouteAndTheIntroSignsOut_data()
    {
        QTest::addColumn<bool>("preview");
        QTest::addColumn<QString>("label");
        QTest::newRow("signed in") << false << "Sign out";
        QTest::newRow("sample workspace") << true << "Leave preview";
    }

    void cardsOpenTheirRouteAndTheIntroSignsOut()
    {
        QFETCH(bool, preview);
        QFETCH(QString, label);
        // Both are declared ahead of the directory because its callbacks hold references to them;
        // they are destroyed after it.
        QStringList opened;
        int signOuts = 0;
        DesktopFeatureDirectory directory(
            [&opened](const QString& title, const QString& route) { opened << title + QLatin1Char(' ') + route; },
            [&signOuts] { ++signOuts; }, preview);
        // mouseClick aims at the middle of a widget, so the directory needs a size and a finished
        // layout before the first click.
        directory.resize(1100, 900);
        directory.show();
        QCOMPARE(directory.signOutButton()->text(), label);
        QTest::mouseClick(directory.signOutButton(), Qt::LeftButton);
        QCOMPARE(signOuts, 1);

        QTest::keyClicks(directory.searchField(), QStringLiteral("mt5"));
        // With a search in place, the first grid is that of the first group still shown, not that
        // of the full directory's first group.
        const QList<QWidget*> cards = directory.grids().first()->cards();
        QCOMPARE(cards.size(), 1);
        auto* card = static_cast<DesktopTaskCard*>(cards.first());
        QCOMPARE(card->actionButton()->text(), QStringLiteral("Open workspace"));
        QCOMPARE(card->icon(), char32_t(57602));
        QTest::mouseClick(card->actionButton(), Qt::LeftButton);
        // The list has a single entry, so a click that opened the route twice would fail here too.
        QCOMPARE(opened, textList("MT5 Connection /app/automation"));
        QVERIFY(directory.searchField()->maximumWidth() <= 520);
    }
};

VELK_TEST_MAIN(TestDesktopFeatureDirectory)
#include "test_desktop_feature_directory.moc"
