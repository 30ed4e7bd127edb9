/*
 * Drives a real chat controller against scripted home replies and checks what the header button
 * shows for it: tooltip, badge, size and clicks. A test either passes the controller to the button
 * through `readHome`, or lets the button find it through a `ChatScope` above it in the widget
 * tree. The controller is shared by the tests and dropped after each one, so each test has to run
 * `readHome` before it uses it.
 */
#include "tests/support/chat_fixture.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/chat/chat_controller.h"
#include "workspace/ui/chat/chat_components.h"
#include "workspace/ui/chat/chat_header_button.h"
#include "workspace/ui/chat/chat_scope.h"

#include <QToolButton>
#include <QtTest>

#include <memory>

using namespace velk;
using namespace velk::testing;
using velk::ui::ChatHeaderButton;

class TestChatHeaderButton : public QObject {
    Q_OBJECT

    StoreFixture f;
    std::unique_ptr<chat::ChatController> controller;

    // A controller after its home read of `home`, the button following it.
    void readHome(const Json& home, ChatHeaderButton& button)
    {
        // The reply has to be scripted before `start()`, and the signal connected before it too,
        // so that the button hears of the change the read brings. The button is also the
        // connection's context object: Qt cuts the connection when a test's local button goes,
        // while the controller lives on until `cleanup`.
        scriptChatHome(f.fake, home);
        controller = chatController(f);
        connect(controller.get(), &chat::ChatController::changed, &button,
                [&button, source = controller.get()] { button.showFor(source); });
        RunningTask started(controller->start());
        // A failed check here returns from this helper alone; the calling test still runs on.
        QVERIFY(started.wait());
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void init() { resetChat(f, controller); }
    void cleanup() { controller.reset(); }

    void theBadgeAndTooltipFollowTheUnreadCount_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<QString>("tooltip");
        QTest::addColumn<QString>("badge");
        // The rows sit on both sides of the cap: 99 is printed as it is, 120 becomes "99+" in the
        // badge while the tooltip keeps the full number, and 0 has no badge at all.
        QTest::newRow("none") << 0 << "Chats" << "";
        QTest::newRow("one") << 1 << "1 unread in Chats" << "1";
        QTest::newRow("99") << 99 << "99 unread in Chats" << "99";
        QTest::newRow("120") << 120 << "120 unread in Chats" << "99+";
    }

    void theBadgeAndTooltipFollowTheUnreadCount()
    {
        QFETCH(int, total);
        QFETCH(QString, tooltip);
        QFETCH(QString, badge);
        int presses = 0;
        ChatHeaderButton button([&presses] { ++presses; });
        Json home = chatHome();
        home["total"] = total;
        readHome(home, button);
        QVERIFY(button.button());
        QCOMPARE(button.button()->objectName(), QStringLiteral("chat-open"));
        QCOMPARE(button.button()->toolTip(), tooltip);
        QCOMPARE(button.button()->iconSize(), QSize(17, 17));
        QVERIFY(!button.size().isEmpty());
        if (badge.isEmpty()) {
            QVERIFY(!button.badge());
        } else {
            QVERIFY(button.badge());
            QCOMPARE(button.badge()->text(), badge);
            // The badge must lie inside the button's own rectangle, since Qt clips a child widget
            // to its parent.
            QVERIFY(button.rect().contains(button.badge()->geometry()));
        }
        button.show();
        QTest::mouseClick(button.button(), Qt::LeftButton);
        QCOMPARE(presses, 1);
    }

    void noEnabledChatTakesNoSpace()
    {
        // This button was never given a controller, and must look the same as one whose chat is
        // switched off.
        ChatHeaderButton alone([] {});
        QCOMPARE(alone.size(), QSize(0, 0));
        QVERIFY(!alone.button());

        ChatHeaderButton button([] {});
        Json home = chatHome();
        home["enabled"] = false;
        // Unread messages are counted on purpose, to show that a disabled chat hides them too.
        home["total"] = 3;
        readHome(home, button);
        QVERIFY(!controller->enabled());
        button.showFor(controller.get());
        QCOMPARE(button.size(), QSize(0, 0));
        QVERIFY(!button.button());
        QVERIFY(!button.badge());
    }

    // Placed below a chat scope, the button follows that scope's controller
    // by itself; moved out of it, it shows nothing.
    void followsTheChatScopeItIsPlacedIn()
    {
        // `readHome` wants a button to update; this one serves just that, and the button under
        // test gets its controller from the scope.
        ChatHeaderButton scratch([] {});
        Json home = chatHome();
        home["total"] = 3;
        readHome(home, scratch);
        QWidget withChat;
        new ui::ChatScope(controller.get(), &withChat);
        QWidget without;
        // Made on the heap because each `setParent` hands it to a new owner; `without` deletes it
        // in the end.
        auto* button = new ChatHeaderButton([] {});
        button->setParent(&withChat);
        QVERIFY(button->button());
        QCOMPARE(button->button()->toolTip(), QStringLiteral("3 unread in Chats"));
        button->setParent(&without);
        QVERIFY(!button->button());
        QCOMPARE(button->size(), QSize(0, 0));
    }

    // The window frame carries the header out of its workspace: a button
    // given the workspace's place follows the scope above that place, also
    // once the place comes below the scope after the button was made.
    void followsTheScopeOfItsPlaceWhereverItIs()
    {
        ChatHeaderButton scratch([] {});
        Json home = chatHome();
        home["total"] = 2;
        readHome(home, scratch);
        QWidget workspace;
        new ui::ChatScope(controller.get(), &workspace);
        auto* shell = new QWidget;
        QWidget frame;
        // The button's parent is `frame`, but its place is `shell`, which has no scope above it
        // yet. Looking up its own parents would never reach the workspace.
        auto* button = new ChatHeaderButton([] {}, 17, &frame, shell);
        QVERIFY(!button->button());
        shell->setParent(&workspace);
        workspace.show();
        QTRY_VERIFY(button->button());
        QCOMPARE(button->button()->toolTip(), QStringLiteral("2 unread in Chats"));
        frame.show();
        QCOMPARE(button->size(), QSize(32, 32));
    }
};

VELK_TEST_MAIN(TestChatHeaderButton)
#include "test_chat_header_button.moc"
