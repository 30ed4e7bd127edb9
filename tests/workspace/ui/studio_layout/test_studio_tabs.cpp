/*
 * Checks a tab strip and a hero banner by showing each and reading back state, geometry and
 * rendered pixels. The tab test runs once per selected index, including two that match no tab, and
 * compares the selection flag, the accessibility state and the underline for each tab before
 * clicking one. The hero test checks where the action button sits and which colours the background
 * has at its sides.
 */
#include "tests/support/test_main.h"
#include "workspace/ui/studio_layout/studio_hero.h"
#include "workspace/ui/studio_layout/studio_tabs.h"
#include "workspace/ui/theme/theme.h"

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

using velk::ui::StudioTabs;

class TestStudioTabs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void selectedTabIsUnderlinedAndAnnounced_data()
    {
        QTest::addColumn<int>("selected");
        QTest::newRow("second") << 1;
        // With three tabs the valid indices are 0 to 2, so here and at -1 no tab may appear
        // selected.
        QTest::newRow("past the end") << 3;
        QTest::newRow("negative") << -1;
    }

    void selectedTabIsUnderlinedAndAnnounced()
    {
        QFETCH(int, selected);
        // Declared before the tabs because their callback holds a reference to it.
        QList<int> chosen;
        StudioTabs tabs({QStringLiteral("Overview"), QStringLiteral("Trades"), QStringLiteral("Rules")}, selected,
                        [&chosen](int index) { chosen << index; });
        tabs.resize(400, tabs.sizeHint().height());
        tabs.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tabs));
        for (int i = 0; i < 3; ++i) {
            velk::ui::StudioTab* tab = tabs.tabs()[i];
            QCOMPARE(tab->isSelected(), i == selected);
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(tab);
            QVERIFY(accessible);
            QCOMPARE(bool(accessible->state().selected), i == selected);
            QCOMPARE(accessible->role(), QAccessible::PageTab);
            // The underline: toned blue under the selected tab only.
            const QImage image = tab->grab().toImage();
            const QColor bottom = image.pixelColor(image.width() / 2, image.height() - 1);
            QCOMPARE(bottom == velk::ui::accent::blue, i == selected);
        }
        // Pressing reports the index and changes nothing by itself.
        tabs.tabs()[2]->click();
        QCOMPARE(chosen, QList<int>{2});
        // No row selects index 2, so the clicked tab must still be unselected here.
        QCOMPARE(tabs.tabs()[2]->isSelected(), selected == 2);
    }

    void heroCarriesItsKeyAndAction()
    {
        // Created without a parent; the hero becomes its parent, as checked below, and so deletes
        // it.
        auto* action = new QPushButton(QStringLiteral("Export"));
        velk::ui::StudioHero hero(QStringLiteral("Title"), QStringLiteral("Text"), QStringLiteral("EYEBROW"), action);
        hero.resize(700, 200);
        hero.show();
        QVERIFY(QTest::qWaitForWindowExposed(&hero));
        QCOMPARE(hero.objectName(), QStringLiteral("studio-hero"));
        QCOMPARE(action->parentWidget(), &hero);
        // At the top right, 24 inside.
        QCOMPARE(action->geometry().top(), velk::ui::StudioHero::padding);
        // right() names the last pixel inside the button, hence the extra 1: 700 - 1 - 24 = 675.
        QCOMPARE(action->geometry().right(), hero.width() - 1 - velk::ui::StudioHero::padding);
        QCOMPARE(hero.titleLabel()->textFormat(), Qt::PlainText);
        // The gradient's ends, inside the rounded corners.
        const QImage image = hero.grab().toImage();
        const QColor left = image.pixelColor(2, 100);
        const QColor deep = QColor::fromRgba(0xFF194CAD);
        // The tolerance of 3 allows for the gradient having moved slightly by the sampled pixel:
        // red may be 22 to 28 around 25.
        QVERIFY(qAbs(left.red() - deep.red()) <= 3 && qAbs(left.blue() - deep.blue()) <= 3);
        const QColor right = image.pixelColor(image.width() - 3, 100);
        const QColor teal = QColor::fromRgba(0xFF299B9D);
        QVERIFY(qAbs(right.green() - teal.green()) <= 3 && qAbs(right.blue() - teal.blue()) <= 3);
    }
};

VELK_TEST_MAIN(TestStudioTabs)
#include "test_studio_tabs.moc"
