/*
 * Checks a library that offers two company strategies as cards and shows a strategy's research
 * page in their place once its card is opened. The layout test pins where the cards change from
 * stacked to side by side. The other test walks from the cards to one page, back again and on to
 * the second page, checking what is destroyed on the way. Both sign in on the shared store fixture
 * before they build the library on that store.
 */
#include "tests/support/test_main.h"
#include "tests/workspace/ui/research/research_view_fixture.h"
#include "workspace/ui/research/company_strategy_library.h"
#include "workspace/ui/studio_layout/studio_hero.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

using velk::Json;
using velk::testing::StoreFixture;
using velk::ui::CompanyStrategyLibrary;
using velk::ui::ResearchPage;
namespace fixture = velk::testing::research;

class TestCompanyStrategyLibrary : public QObject {
    Q_OBJECT

    StoreFixture f;

private Q_SLOTS:
    // The store fixture is started once for the class and reset before every test and data row, so
    // no sign-in or saved view carries over.
    void initTestCase() { QVERIFY(f.start()); }
    void init() { f.reset(); }

    void cardsSitSideBySideFromTheirWidth_data()
    {
        // The widths follow from 36 px taken off the library and a 20 px gap: at 880 two cards get
        // (880 − 36 − 20) / 2 = 412, while at 879 they stack and take 879 − 36 = 843.
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("cardWidth");
        QTest::addColumn<bool>("sideBySide");
        QTest::newRow("1000") << 1000 << 472 << true;
        QTest::newRow("880") << 880 << 412 << true;
        QTest::newRow("879") << 879 << 843 << false;
        QTest::newRow("700") << 700 << 664 << false;
    }

    void cardsSitSideBySideFromTheirWidth()
    {
        QFETCH(int, width);
        QFETCH(int, cardWidth);
        QFETCH(bool, sideBySide);
        fixture::signInWithPreferences(f);
        CompanyStrategyLibrary library(*f.store);
        library.resize(width, 900);
        library.show();
        const QList<QWidget*> cards = library.cards();
        QCOMPARE(cards.size(), 2);
        // Retried, since the layout may settle only once events have run after show(); the checks
        // below rely on it having settled.
        QTRY_COMPARE(cards[0]->width(), cardWidth);
        QCOMPARE(cards[1]->width(), cardWidth);
        QCOMPARE(cards[0]->objectName(), QStringLiteral("company-strategy-tessary"));
        QCOMPARE(cards[0]->y() == cards[1]->y(), sideBySide);
        // QRect::right() is x + width − 1, so one more is taken off to get the bare gap.
        if (sideBySide)
            QCOMPARE(cards[1]->x() - cards[0]->geometry().right() - 1, 20);
        const auto* description = cards[0]->findChild<QLabel*>(QStringLiteral("company-strategy-description"));
        QCOMPARE(description->minimumHeight(), sideBySide ? 48 : 0);
    }

    void eachCardOpensAFreshPageOfItsStrategy()
    {
        fixture::signInWithPreferences(f);
        // The Premium page's remembered view says EUR_USD, the Tessary one's GBP_USD.
        f.store->saveResearchView(fixture::json("{'instrument': 'GBP_USD', 'premiumView': {'instrument': 'EUR_USD'}}"));
        CompanyStrategyLibrary library(*f.store);
        library.resize(1200, 900);
        library.show();
        library.findChild<QPushButton*>(QStringLiteral("company-strategy-open-quenzar-premium"))->click();
        QCOMPARE(library.chosen(), std::optional<QString>(QStringLiteral("quenzar-premium")));
        // A QPointer turns null when its object is destroyed, which lets the test see below that
        // going back deletes the page and its state.
        QPointer<ResearchPage> premium = library.researchPage();
        QVERIFY(premium);
        QCOMPARE(premium->hero()->titleLabel()->text(), QStringLiteral("Quenzar Premium Strategy"));
        QTRY_COMPARE(premium->state()->instrument(), QStringLiteral("EUR_USD"));
        QPointer<velk::workspace::ResearchPageState> premiumState(premium->state());

        library.findChild<QPushButton*>(QStringLiteral("company-strategies-back"))->click();
        QVERIFY(!library.chosen());
        QVERIFY(!library.researchPage());
        // The library lets go of the page at once, but the object itself may wait for a deferred
        // delete, so those are run before the pointers are checked.
        fixture::flushDeletes();
        QVERIFY(!premium);
        QVERIFY(!premiumState);
        QVERIFY(library.cards()[0]->isVisible());

        library.findChild<QPushButton*>(QStringLiteral("company-strategy-open-tessary"))->click();
        ResearchPage* tessary = library.researchPage();
        QVERIFY(tessary);
        QCOMPARE(tessary->companyStrategy(), QStringLiteral("tessary"));
        QTRY_COMPARE(tessary->state()->instrument(), QStringLiteral("GBP_USD"));
        QVERIFY(!library.cards()[0]->isVisible());
    }
};

VELK_TEST_MAIN(TestCompanyStrategyLibrary)
#include "test_company_strategy_library.moc"
