#include "workspace/ui/theme/focus_mark.h"
#include "workspace/ui/theme/theme.h"
#include "tests/support/test_main.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>

using namespace velk::ui;

namespace {

// A themed window of buttons, the last ones in a short scrolling list.
struct FocusWindow {
    QWidget window;
    QPushButton* first;
    QLineEdit* field;
    QScrollArea* list;
    QList<QPushButton*> listed;

    explicit FocusWindow(bool dark)
    {
        applyVelkTheme(&window, velkTheme(dark, true));
        auto* column = new QVBoxLayout(&window);
        first = new QPushButton(QStringLiteral("Retry"), &window);
        field = new QLineEdit(&window);
        column->addWidget(first);
        column->addWidget(field);
        list = new QScrollArea(&window);
        list->setFixedHeight(60);
        list->setWidgetResizable(true);
        auto* content = new QWidget;
        auto* rows = new QVBoxLayout(content);
        for (int i = 0; i < 6; ++i) {
            listed.append(new QPushButton(QStringLiteral("Row %1").arg(i), content));
            rows->addWidget(listed.last());
        }
        list->setWidget(content);
        column->addWidget(list);
        window.resize(300, 200);
        window.show();
    }

    FocusMark* mark() const { return qApp->findChild<FocusMark*>(QString(), Qt::FindDirectChildrenOnly); }
};

} // namespace

class TestFocusMark : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void themesSetUpOneMark()
    {
        FocusWindow one(false);
        FocusWindow two(true);
        QCOMPARE(qApp->findChildren<FocusMark*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
    }

    // Tab rings what it reaches in the primary colour of its theme; a click
    // puts the ring away, and a click's focus gets none.
    void tabRingsAndAClickClears_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void tabRingsAndAClickClears()
    {
        QFETCH(bool, dark);
        FocusWindow shown(dark);
        QVERIFY(QTest::qWaitForWindowActive(&shown.window));
        shown.first->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(&shown.window, Qt::Key_Tab);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(shown.field));
        FocusMark* mark = shown.mark();
        QVERIFY(mark);
        QCOMPARE(mark->marked(), static_cast<QWidget*>(shown.field));
        QWidget* ring = mark->ring();
        QVERIFY(ring && ring->isVisible() && ring->parentWidget() == &shown.window);
        const QRect box(shown.field->mapTo(&shown.window, QPoint()), shown.field->size());
        QCOMPARE(ring->geometry(), box.adjusted(-4, -4, 4, 4));
        const QImage picture = shown.window.grab().toImage();
        const QColor primary = velkTheme(dark, true).scheme.primary;
        const QColor edge = picture.pixelColor(box.center().x(), ring->geometry().top() + 1);
        QVERIFY2(qAbs(edge.red() - primary.red()) + qAbs(edge.green() - primary.green())
                         + qAbs(edge.blue() - primary.blue()) < 60,
                 qPrintable(edge.name() + QStringLiteral(" for ") + primary.name()));

        QTest::mouseClick(shown.first, Qt::LeftButton);
        QVERIFY(!ring->isVisible());
        QVERIFY(!mark->marked());
        shown.field->setFocus(Qt::OtherFocusReason);
        QVERIFY(!ring->isVisible());
        // A clicked control that goes (a list made anew after the click) hands
        // the focus on as Tab would; no key was pressed, so still no ring.
        QTest::mouseClick(shown.first, Qt::LeftButton);
        shown.first->hide();
        QVERIFY(QApplication::focusWidget() && QApplication::focusWidget() != shown.first);
        QVERIFY(!ring->isVisible());
    }

    // The ring follows its control through a scroll and is cut where the
    // list cuts the control; a control scrolled out of sight has none.
    void theRingFollowsAScroll()
    {
        FocusWindow shown(false);
        QVERIFY(QTest::qWaitForWindowActive(&shown.window));
        QTest::keyClick(&shown.window, Qt::Key_Tab);
        QPushButton* row = shown.listed.first();
        row->setFocus(Qt::TabFocusReason);
        QWidget* ring = shown.mark()->ring();
        QTRY_VERIFY(ring->isVisible());
        const QRect before = ring->geometry();
        shown.list->verticalScrollBar()->setValue(10);
        QTRY_COMPARE(ring->geometry(), before.translated(0, -10));
        shown.list->verticalScrollBar()->setValue(shown.list->verticalScrollBar()->maximum());
        QTRY_VERIFY(!ring->isVisible());
        shown.list->verticalScrollBar()->setValue(0);
        QTRY_VERIFY(ring->isVisible());
    }

    // Parts built in any order are read in the order named: Tab visits each
    // part's controls in their own order, then the container's others, also
    // after a part was built anew.
    void tabFollowsTheNamedParts()
    {
        QWidget window;
        applyVelkTheme(&window, velkTheme(false, true));
        auto* column = new QVBoxLayout(&window);
        auto* foot = new QPushButton(QStringLiteral("Foot"), &window);
        auto* body = new QWidget(&window);
        auto* bodyRow = new QVBoxLayout(body);
        auto* second = new QPushButton(QStringLiteral("Second"), body);
        auto* first = new QPushButton(QStringLiteral("First"), body);
        bodyRow->addWidget(first);
        bodyRow->addWidget(second);
        QWidget::setTabOrder(first, second);
        auto* head = new QLineEdit(&window);
        column->addWidget(head);
        column->addWidget(body);
        column->addWidget(foot);
        auto* loose = new QPushButton(QStringLiteral("Other"), &window);
        column->addWidget(loose);
        setTabParts(&window, {head, body, foot});
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        const auto walk = [&window](int steps) {
            QList<QWidget*> seen;
            for (int i = 0; i < steps; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                seen.append(QApplication::focusWidget());
            }
            return seen;
        };
        head->setFocus(Qt::OtherFocusReason);
        QCOMPARE(walk(5), (QList<QWidget*>{first, second, foot, loose, head}));

        // The head built anew joins the window last, and is still read first.
        delete head;
        auto* again = new QLineEdit(&window);
        column->insertWidget(0, again);
        again->show();
        setTabParts(&window, {again, body, foot});
        foot->setFocus(Qt::OtherFocusReason);
        QCOMPARE(walk(4), (QList<QWidget*>{loose, again, first, second}));
    }
};

VELK_TEST_MAIN(TestFocusMark)
#include "test_focus_mark.moc"
