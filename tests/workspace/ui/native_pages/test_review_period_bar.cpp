/*
 * Checks a bar of four period buttons: their labels and checked state, the callback for mouse and
 * key presses, and a width that does not follow the page. The bar takes its chosen period and its
 * callback when built. A press goes to the callback and leaves the choice alone, so the checked
 * button stays the one given at the start.
 */
#include "tests/support/test_main.h"
#include "workspace/ui/native_pages/review_period_bar.h"

#include <QAccessible>
#include <QVBoxLayout>
#include <QtTest>

using namespace velk;
using namespace velk::ui;
using velk::workspace::ReviewPeriod;

namespace {

class TestReviewPeriodBar : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pressesCallOnSelectAndTheChosenOneIsChecked()
    {
        QList<ReviewPeriod> chosen;
        ReviewPeriodBar bar(ReviewPeriod::month, [&chosen](ReviewPeriod period) { chosen << period; });
        bar.show();
        QStringList labels;
        for (ReviewPeriodButton* button : bar.buttons())
            labels << button->text();
        QCOMPARE(labels, (QStringList{QStringLiteral("Today"), QStringLiteral("Week"), QStringLiteral("Month"),
                                      QStringLiteral("Year")}));
        QVERIFY(bar.button(ReviewPeriod::month)->isChecked());
        QVERIFY(!bar.button(ReviewPeriod::year)->isChecked());
        // Assistive tools read this state rather than isChecked(), so the two must agree.
        QVERIFY(QAccessible::queryAccessibleInterface(bar.button(ReviewPeriod::month))->state().checked);
        QVERIFY(!QAccessible::queryAccessibleInterface(bar.button(ReviewPeriod::year))->state().checked);

        QTest::mouseClick(bar.button(ReviewPeriod::year), Qt::LeftButton);
        // The chosen one calls again; the bar itself does not change its choice.
        QTest::mouseClick(bar.button(ReviewPeriod::month), Qt::LeftButton);
        QCOMPARE(chosen, (QList<ReviewPeriod>{ReviewPeriod::year, ReviewPeriod::month}));
        QVERIFY(bar.button(ReviewPeriod::month)->isChecked());
        QVERIFY(!bar.button(ReviewPeriod::year)->isChecked());

        // Keyboard: Space and Enter act on the focused button.
        bar.button(ReviewPeriod::today)->setFocus();
        QTest::keyClick(bar.button(ReviewPeriod::today), Qt::Key_Space);
        QTest::keyClick(bar.button(ReviewPeriod::week), Qt::Key_Return);
        QTRY_COMPARE(chosen.size(), 4);
        // The first two entries came from the mouse, so mid(2) leaves the two key presses in their
        // order.
        QCOMPARE(chosen.mid(2), (QList<ReviewPeriod>{ReviewPeriod::today, ReviewPeriod::week}));
        // Masked, because a policy such as Qt::StrongFocus holds the tab bit among others.
        QCOMPARE(bar.button(ReviewPeriod::today)->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
    }

    void theBarKeepsItsWidthOnAnyPage()
    {
        QList<int> widths;
        for (int pageWidth : {900, 1600}) {
            QWidget page;
            auto* column = new QVBoxLayout(&page);
            // On the heap because the layout hands it to the page, which deletes it at the end of
            // each pass.
            auto* bar = new ReviewPeriodBar(ReviewPeriod::week, {});
            column->addWidget(bar);
            page.resize(pageWidth, 200);
            page.show();
            QVERIFY(QTest::qWaitForWindowExposed(&page));
            QCOMPARE(bar->box()->x(), 0);
            widths << bar->box()->width();
            // Equal buttons.
            for (ReviewPeriodButton* button : bar->buttons())
                QCOMPARE(button->width(), ReviewPeriodBar::buttonWidth);
        }
        // Pages 900 and 1600 wide must give the same box, and a box under 900 shows that it was
        // not stretched to fill even the smaller page.
        QCOMPARE(widths[0], widths[1]);
        QVERIFY(widths[0] < 900);
    }
};

} // namespace

VELK_TEST_MAIN(TestReviewPeriodBar)

#include "test_review_period_bar.moc"
