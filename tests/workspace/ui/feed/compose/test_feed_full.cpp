/*
 * Opens a feed page over a blank home page in a Navigator and checks what closes it: a bare Esc,
 * the close button, or finish() with a value, while a busy page stays. The cases share open(),
 * which has the navigator build the page and returns the started route, so depth 2 means the page
 * is up and outcome->done means the route has ended. init() makes a new, shown and active
 * navigator for each case, and cleanup() drops it again.
 */
#include "tests/support/await_task.h"
#include "tests/support/test_main.h"
#include "workspace/ui/feed/compose/quenzar_feed_full.h"
#include "workspace/ui/view/navigator.h"

#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using velk::ui::FeedFullPage;
using velk::ui::Navigator;

class TestFeedFull : public QObject {
    Q_OBJECT

    std::unique_ptr<Navigator> navigator;
    // Guarded pointers, since the page and its field are handed over to the navigator and can be
    // gone once the route ends; they then turn null instead of dangling.
    QPointer<FeedFullPage> page;
    QPointer<QLineEdit> field;

    // Opens a page with a text field in its body; the outcome is the route's result.
    auto open(bool busy = false)
    {
        auto outcome = velk::testing::started(velk::ui::openFeedFull(navigator->top()->page(), [this, busy](QWidget*) {
            FeedFullPage::Parts parts;
            parts.title = u"New post"_s;
            parts.body = new QLineEdit;
            parts.busy = busy;
            parts.footer = new QWidget;
            // Taken before parts is moved into the page; the cast holds because the body was made
            // as a QLineEdit just above.
            field = static_cast<QLineEdit*>(parts.body);
            page = new FeedFullPage(std::move(parts));
            return page.data();
        }));
        QTest::qWaitFor([this] { return page && page->isVisible(); });
        return outcome;
    }

private Q_SLOTS:
    void init()
    {
        navigator = std::make_unique<Navigator>();
        navigator->setAnimationsEnabled(false);
        navigator->resize(1000, 700);
        navigator->setHome(new QWidget());
        navigator->show();
        navigator->activateWindow();
        // The focus checks below need an active window: hasFocus() stays false in one that isn't.
        QVERIFY(QTest::qWaitForWindowActive(navigator.get()));
    }

    void cleanup() { navigator.reset(); }

    void escClosesWithoutModifiers_data()
    {
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("autoRepeat");
        QTest::addColumn<bool>("closes");
        QTest::newRow("bare") << int(Qt::NoModifier) << false << true;
        QTest::newRow("repeated") << int(Qt::NoModifier) << true << true;
        QTest::newRow("with Ctrl") << int(Qt::ControlModifier) << false << false;
        QTest::newRow("with Shift") << int(Qt::ShiftModifier) << false << false;
    }

    void escClosesWithoutModifiers()
    {
        QFETCH(int, modifiers);
        QFETCH(bool, autoRepeat);
        QFETCH(bool, closes);
        auto outcome = open();
        // The page holds the focus at once, so Esc works before any click.
        QTRY_VERIFY(page->hasFocus());
        // Built by hand because QTest::keyClick() cannot mark a press as auto-repeated, which the
        // "repeated" row needs.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::KeyboardModifiers(modifiers), QString(), autoRepeat);
        QApplication::sendEvent(QApplication::focusWidget(), &press);
        QTRY_COMPARE(navigator->depth(), closes ? 1 : 2);
        if (closes)
            QTRY_VERIFY(outcome->done);
        else
            QVERIFY(!outcome->done);
    }

    void escFromInsideAFieldAndClose()
    {
        auto outcome = open();
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Escape);
        QTRY_VERIFY(outcome->done);
        QVERIFY(!outcome->value->isValid());

        auto second = open();
        page->findChild<QPushButton*>(u"feed-full-close"_s)->click();
        QTRY_VERIFY(second->done);
    }

    void busyPageStays()
    {
        auto outcome = open(true);
        auto* close = page->findChild<QPushButton*>(u"feed-full-close"_s);
        QVERIFY(!close->isEnabled());
        QTest::keyClick(page, Qt::Key_Escape);
        // Lets the event loop run, so that a close put off to a later turn would show in the
        // depth.
        QTest::qWait(20);
        QCOMPARE(navigator->depth(), 2);
        page->setBusy(false);
        page->finish(42);
        QTRY_VERIFY(outcome->done);
        QCOMPARE(outcome->value->toInt(), 42);
    }

    void bodyScrollsInACentredColumn()
    {
        auto outcome = open();
        auto* scroll = page->findChild<QScrollArea*>(u"feed-full-scroll"_s);
        QVERIFY(scroll);
        QVERIFY(scroll->isAncestorOf(field));
        QTRY_COMPARE(field->width(), FeedFullPage::maxWidth);
        page->finish();
        QTRY_VERIFY(outcome->done);
    }
};

VELK_TEST_MAIN(TestFeedFull)
#include "test_feed_full.moc"
