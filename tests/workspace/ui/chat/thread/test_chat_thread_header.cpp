/*
 * Checks what the header above a chat shows and offers for different conversations: its status
 * line, online dot, marks and "More" menu. Before each test the controller is started on a
 * scripted inbox of three people and two rooms, plus a topic room that is not joined. A test opens
 * a thread by key, builds a header on it and reads child widgets by object name, or clicks them
 * and follows the menu to the request it posts. Replies set on the script must be in place before
 * the action that uses them.
 */
#include "tests/support/chat_views.h"
#include "tests/support/screenshots.h"
#include "tests/support/test_main.h"
#include "workspace/core/chat/chat_thread.h"
#include "workspace/ui/chat/chat_components.h"
#include "workspace/ui/chat/chat_team_mark.h"
#include "workspace/ui/chat/thread/chat_thread_header.h"
#include "workspace/ui/components/overlays/snack_bar.h"
#include "workspace/ui/theme/theme.h"

#include <QAction>
#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <QMenu>
#include <QtTest>

using namespace velk;
using namespace velk::chat;
using namespace velk::testing;

namespace {

// The profile is taken by value because the peer's id is added to it. The conversation id differs
// from the peer id: "p1" gives "c_p1", and tests use the first for pushed events and the second in
// thread keys.
Json directItem(const char* peer, Json profile, bool muted = false)
{
    profile["id"] = peer;
    return Json{{"id", std::string("c_") + peer}, {"kind", "direct"}, {"title", peer}, {"peer", profile}, {"muted", muted}};
}

// Texts come in menu order, so comparing the list checks the order of the entries as well as their
// presence.
QStringList menuTexts(QMenu* menu)
{
    QStringList texts;
    for (const QAction* action : menu->actions()) {
        texts.append(action->text());
    }
    return texts;
}

} // namespace

class ChatThreadHeaderTest : public QObject {
    Q_OBJECT

    StoreFixture f;
    ChatViewRig rig;

    void start()
    {
        // Each person covers one case: p1 has an alias, p2 is on the team, and p3 is muted with
        // neither alias nor team flag. Room t2 is left out of the inbox, so it can be reached
        // through the room list alone.
        rig.script->home["items"] = Json::array(
            {directItem("p1", {{"name", "Pia"}, {"alias", "pia"}}), directItem("p2", {{"name", "Team Tom"}, {"team", true}}),
             directItem("p3", {{"name", "Quiet Q"}}, true), chatRoomItem("r1"), chatRoomItem("t1")});
        Json one = chatRoom("r1");
        one["members"] = 1;
        rig.script->home["rooms"] = Json::array({one, chatRoom("t1"), chatRoom("t2", false)});
        // Listing t1 and t2 here makes them topics of the chatroom, and its title is what the
        // header of t1 shows as status. Room r1 is not listed and counts as an ordinary room.
        rig.script->home["chatroom"] = Json{{"title", "Trading floor"},
                                            {"topics", Json::array({Json{{"key", "gold"}, {"room", "t1"}, {"title", "Gold"}},
                                                                    Json{{"key", "fx"}, {"room", "t2"}, {"title", "Forex"}}})}};
        rig.script->pages = {ScriptedReply::json(200, R"({"messages":[],"presence":{"online":true}})")};
        awaitTask(rig.controller->start());
    }

    // Looks in the inbox first and then among the rooms, so "room:t1" opens through its inbox row
    // and "room:t2" through the room list. An unknown key gives null. The wait lets the first page
    // arrive, since presence comes with it.
    ChatThread* open(const QString& key)
    {
        for (const ChatInboxItem& item : rig.controller->items()) {
            if (item.key() == key) {
                ChatThread* thread = rig.controller->openItem(item);
                (void)QTest::qWaitFor([thread] { return !thread->loading(); });
                return thread;
            }
        }
        for (const ChatRoom& room : rig.controller->rooms()) {
            if (QStringLiteral("room:") + room.id == key) {
                ChatThread* thread = rig.controller->openRoom(room);
                (void)QTest::qWaitFor([thread] { return !thread->loading(); });
                return thread;
            }
        }
        return nullptr;
    }

    // A missing line reads as an empty string, so a test that cares about the difference has to
    // look for the widget itself.
    QString statusOf(const ui::ChatThreadHeader& header) const
    {
        const auto* line = header.findChild<ui::ElidedText*>(QStringLiteral("chat-header-status"));
        return line ? line->text() : QString();
    }

    // Expects the header to have an avatar; the result is used without a null check.
    bool onlineDot(const ui::ChatThreadHeader& header) const { return header.findChild<ui::ChatAvatar*>()->look().online; }

    // Clicks "More" and polls for the popup, keeping the menu found in the last attempt. The
    // result is null if none opens before the wait runs out. Callers show the header first so that
    // it can be clicked.
    QMenu* openMore(ui::ChatThreadHeader& header)
    {
        QTest::mouseClick(header.findChild<QWidget*>(QStringLiteral("chat-header-more")), Qt::LeftButton);
        QMenu* menu = nullptr;
        (void)QTest::qWaitFor([&] { return (menu = openPopupMenu(rig.host.get())) != nullptr; });
        return menu;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void init()
    {
        rig.reset(f, QSize(420, 120));
        start();
    }
    void cleanup() { rig.clear(); }

    void statusFollowsTypingOnlineAndBlocks()
    {
        ChatThread* thread = open(QStringLiteral("peer:p1"));
        // The header is a stack object with the host as parent. Leaving the scope removes it from
        // the host's children, so the host does not delete it a second time.
        ui::ChatThreadHeader header(*thread, {}, rig.host.get());
        header.show();
        QCOMPARE(statusOf(header), QStringLiteral("Active now"));
        QVERIFY(onlineDot(header));
        // Without the host's hook the identity block does not react.
        QVERIFY(!header.findChild<QWidget*>(QStringLiteral("chat-header-profile")));

        // The event names the conversation, not the peer, hence "c_p1".
        rig.dialer->socket(chatHubAddress)->receive(Json{{"t", "typing"}, {"conversation", "c_p1"}});
        QTRY_COMPARE(statusOf(header), QStringLiteral("Typing…"));
        // The test clock is moved forward by the full display time, so the typing status runs out
        // without a real wait.
        f.clock->advance(ChatThread::typingShownMs);
        QTRY_COMPARE(statusOf(header), QStringLiteral("Active now"));

        QMenu* menu = openMore(header);
        QVERIFY(menu);
        // "View profile" is missing because no profile hook is set in this test.
        QCOMPARE(menuTexts(menu), (QStringList{QStringLiteral("Mute"), QStringLiteral("Block member")}));
        // A refused block shows its sentence and changes nothing.
        rig.script->actionReply = ScriptedReply::json(403, R"({"message":"You cannot block this member."})");
        ui::popupMenuAction(menu, QStringLiteral("block"))->trigger();
        QTRY_VERIFY(ui::VelkSnackBar::showing(&header));
        QCOMPARE(ui::VelkSnackBar::showing(&header)->text(), QStringLiteral("You cannot block this member."));
        QCOMPARE(statusOf(header), QStringLiteral("Active now"));

        // Without the scripted refusal the same action succeeds. The menu is opened again because
        // the earlier one has been used.
        rig.script->actionReply.reset();
        menu = openMore(header);
        ui::popupMenuAction(menu, QStringLiteral("block"))->trigger();
        // Being blocked takes precedence over presence: the script still reports the peer as
        // online, yet both the status and the dot change.
        QTRY_COMPARE(statusOf(header), QStringLiteral("Blocked"));
        QVERIFY(!onlineDot(header));
        // The last post is the accepted attempt, and it must name the peer by "p1", not by the
        // conversation id.
        QCOMPARE(models::decodeJson(rig.script->posts("block").last().body).value("peer", ""), "p1");
        menu = openMore(header);
        QCOMPARE(menuTexts(menu).last(), QStringLiteral("Unblock member"));
        menu->close();
    }

    void statusLines_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("status");
        // This row needs the peer to be offline, which the test gets by replacing the page reply
        // from start() with one that has no presence.
        QTest::newRow("team, offline") << QStringLiteral("peer:p2") << QStringLiteral("Quenzar team");
        QTest::newRow("no alias") << QStringLiteral("peer:p3") << QString();
        QTest::newRow("one member") << QStringLiteral("room:r1") << QStringLiteral("1 members");
        QTest::newRow("topic") << QStringLiteral("room:t1") << QStringLiteral("Trading floor");
    }
    void statusLines()
    {
        QFETCH(QString, key);
        QFETCH(QString, status);
        // Replaced before open(), since the thread takes its presence from the page loaded there.
        rig.script->pages = {ScriptedReply::json(200, R"({"messages":[]})")};
        ChatThread* thread = open(key);
        QVERIFY(thread);
        ui::ChatThreadHeader header(*thread, {}, rig.host.get());
        QCOMPARE(statusOf(header), status);
        // An empty status means the label is absent altogether, not present with empty text.
        QCOMPARE(header.findChild<ui::ElidedText*>(QStringLiteral("chat-header-status")) != nullptr, !status.isEmpty());
        QCOMPARE(header.findChild<ui::ChatTeamMark*>() != nullptr, key == QLatin1String("peer:p2"));
    }

    void moreAndTheMenuFollowTheConversation()
    {
        QStringList profiles;
        // Set before the headers are built, because a header without the hook has no clickable
        // identity block. The list records each id the hook receives.
        rig.controller->openProfile = [&](QObject*, const QString& id) { profiles.append(id); };

        // A muted direct chat: the mark, "Unmute", and the profile.
        ChatThread* quiet = open(QStringLiteral("peer:p3"));
        auto close = std::make_unique<QWidget>();
        close->setObjectName(QStringLiteral("window-close"));
        // Watches the button without owning it. The release below hands it to the header, which
        // becomes its parent and deletes it with its other children.
        QPointer<QWidget> action = close.get();
        ui::ChatThreadHeader header(*quiet, {close.release()}, rig.host.get());
        header.show();
        QVERIFY(header.findChild<QWidget*>(QStringLiteral("chat-header-muted")));
        QCOMPARE(action->parentWidget(), &header);
        QMenu* menu = openMore(header);
        QCOMPARE(menuTexts(menu),
                 (QStringList{QStringLiteral("View profile"), QStringLiteral("Unmute"), QStringLiteral("Block member")}));
        ui::popupMenuAction(menu, QStringLiteral("profile"))->trigger();
        QTRY_COMPARE(profiles, QStringList{QStringLiteral("p3")});
        QTest::mouseClick(header.findChild<QWidget*>(QStringLiteral("chat-header-profile")), Qt::LeftButton);
        // Both routes, the menu entry and the click on the identity block, go through the same
        // hook, so the second adds one more entry.
        QCOMPARE(profiles.size(), 2);

        // A topic whose room is not joined has no "More"; one with an inbox
        // row opens the topic's own menu.
        ChatThread* forex = open(QStringLiteral("room:t2"));
        ui::ChatThreadHeader notJoined(*forex, {}, rig.host.get());
        QVERIFY(!notJoined.findChild<QWidget*>(QStringLiteral("chat-header-more")));
        // The hook is set here too, so the missing block shows that a room gets no profile link,
        // whatever the host provides.
        QVERIFY(!notJoined.findChild<QWidget*>(QStringLiteral("chat-header-profile")));
        ChatThread* gold = open(QStringLiteral("room:t1"));
        ui::ChatThreadHeader topic(*gold, {}, rig.host.get());
        topic.show();
        menu = openMore(topic);
        // A topic can be muted but has no "Leave room", unlike the joined room further down.
        QCOMPARE(menuTexts(menu), QStringList{QStringLiteral("Mute")});
        // Closed so that it is not still open when the next header's menu is looked for.
        menu->close();

        // A joined room can be left.
        ChatThread* room = open(QStringLiteral("room:r1"));
        ui::ChatThreadHeader roomHeader(*room, {}, rig.host.get());
        roomHeader.show();
        menu = openMore(roomHeader);
        QCOMPARE(menuTexts(menu), (QStringList{QStringLiteral("Mute"), QStringLiteral("Leave room")}));
        ui::popupMenuAction(menu, QStringLiteral("leave"))->trigger();
        // The request is awaited because triggering the action returns before the post has to be
        // on record.
        QTRY_COMPARE(rig.script->posts("leave").size(), 1);
    }

    // Headers in both themes for a person to look at (VELK_SCREENSHOT_DIR,
    // VELK_GALLERY_HOLD_MS).
    void gallery()
    {
        // An empty hook is enough to make the identity blocks of the people clickable in the
        // pictures.
        rig.controller->openProfile = [](QObject*, const QString&) {};
        // The threads are opened once and shared by both themes; just the headers are built per
        // column.
        QList<ChatThread*> threads{open(QStringLiteral("peer:p1")), open(QStringLiteral("peer:p2")),
                                   open(QStringLiteral("peer:p3")), open(QStringLiteral("room:r1")),
                                   open(QStringLiteral("room:t1"))};
        for (QVBoxLayout* column : rig.themedColumns(QSize(760, 300))) {
            for (ChatThread* thread : threads) {
                // Each header needs a button of its own, because it takes the widget over and a
                // widget has a single parent.
                auto* close = new QToolButton;
                close->setText(QStringLiteral("×"));
                close->setAutoRaise(true);
                column->addWidget(new ui::ChatThreadHeader(*thread, {close}, column->parentWidget()));
                column->addWidget(ui::makeDivider());
            }
            // The stretch takes up the remaining height, so the headers keep their natural size at
            // the top of the column.
            column->addStretch(1);
        }
        QVERIFY(rig.showGallery(QStringLiteral("chat-thread-header")));
    }
};

VELK_TEST_MAIN(ChatThreadHeaderTest)
#include "test_chat_thread_header.moc"
