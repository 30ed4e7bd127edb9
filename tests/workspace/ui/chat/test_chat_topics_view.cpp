/*
 * Checks the inbox row that stands for the whole chatroom and the view that lists its topics, both
 * fed by a scripted home. A test first fills script->home, then calls load(), and builds the
 * widget on the controller after that. Mutes travel the other way: a menu action becomes a "mute"
 * post, and the row changes when the home is read again. Unread counts, times and muted flags are
 * chosen so that each rule gives a figure or text that a wrong rule would not.
 */
#include "tests/support/chat_views.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/chat/chat_controller.h"
#include "workspace/core/chat/chat_thread.h"
#include "workspace/ui/chat/chat_components.h"
#include "workspace/ui/chat/chat_row_list.h"
#include "workspace/ui/chat/chat_topics_view.h"
#include "workspace/ui/components/overlays/snack_bar.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/view/popup_menu.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QtTest>

using namespace velk;
using namespace velk::chat;
using namespace velk::testing;

namespace {

// Adds the last message to a plain room item. A lastAt of 0 stands for no message time, and the
// empty defaults leave a topic without a last line of its own.
Json topicItem(const char* room, qint64 unread, bool muted, qint64 lastAt, const char* preview = "", const char* sender = "")
{
    Json item = chatRoomItem(room, unread, muted);
    item["lastAt"] = lastAt;
    item["lastPreview"] = preview;
    item["lastSender"] = sender;
    return item;
}

Json topicRoom(const char* id, qint64 members)
{
    Json room = chatRoom(id);
    room["members"] = members;
    return room;
}

} // namespace

class ChatTopicsViewTest : public QObject {
    Q_OBJECT

    StoreFixture f;
    ChatViewRig rig;
    // These refer to the rig's owning pointers rather than to the objects, so they stay right if
    // reset() replaces the objects between tests. The rig has to be declared before them.
    std::unique_ptr<ChatController>& controller = rig.controller;
    std::unique_ptr<ChatScript>& script = rig.script;
    std::unique_ptr<QWidget>& host = rig.host;

    // Three topics whose rooms have 5, 9 and 7 members; the second muted.
    void threeTopics(qint64 lastAt)
    {
        // Topic b is 10 ms later than a, which makes the muted topic the latest, and c is 10 ms
        // earlier. With lastAt 0 all three stay at 0 instead of becoming 10 and -10, so that no
        // topic has a time.
        script->home["items"] = Json::array({topicItem("a", 2, false, lastAt, "gold up", "member-1"),
                                             topicItem("b", 4, true, lastAt ? lastAt + 10 : 0, "fx", "Kai"),
                                             topicItem("c", 3, false, lastAt ? lastAt - 10 : 0)});
        script->home["rooms"] = Json::array({topicRoom("a", 5), topicRoom("b", 9), topicRoom("c", 7)});
        // Only news has a line and a policy of its own, so the tests can tell a topic's line from
        // the group's.
        script->home["chatroom"]
            = Json{{"title", "Trading floor"},
                   {"line", "Where members talk markets"},
                   {"topics", Json::array({Json{{"key", "gold"}, {"room", "a"}, {"title", "Gold"}},
                                           Json{{"key", "fx"}, {"room", "b"}, {"title", "Forex"}},
                                           Json{{"key", "news"}, {"room", "c"}, {"title", "News"}, {"line", "Team posts"},
                                                {"policy", "announce"}}})}};
    }

    void load() { rig.load(); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    // Each test starts from a fresh rig, so changes to the script's home or replies do not reach
    // the next test.
    void init() { rig.reset(f, QSize(420, 600)); }
    void cleanup() { rig.clear(); }

    void groupRowSumsTheUnmutedTopics()
    {
        threeTopics(f.clock->nowMillis());
        load();
        ui::ChatGroupRow row(*controller, {}, host.get());
        // 2 from a and 3 from c; the 4 unread in the muted b stay out.
        QCOMPARE(row.findChild<ui::ChatCount*>()->text(), QStringLiteral("5"));
        // One muted topic out of three does not mark the whole group as muted.
        QVERIFY(!row.findChild<QWidget*>(QStringLiteral("chat-row-muted")));
        QVERIFY(row.findChild<QWidget*>(QStringLiteral("chat-row-time")));
        // The latest topic is the muted one: its title and last line.
        QCOMPARE(elidedTextIn(&row, "chat-row-line"), QStringLiteral("Forex · Kai: fx"));
        QVERIFY(row.findChild<ui::ElidedText*>(QStringLiteral("chat-row-title"))->property("bold").toBool());
        QVERIFY(row.findChild<QWidget*>(QStringLiteral("chatroom-more")));

        // Both menu entries while only some are muted.
        QWidget* window = host->window();
        // QTest's mouse clicks do not bring a context menu event with them, so it is sent by hand,
        // with the global position matching the local one.
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(30, 20), row.mapToGlobal(QPoint(30, 20)));
        QApplication::sendEvent(row.findChild<ui::ChatRowFrame*>(), &event);
        QTRY_VERIFY(openPopupMenu(window));
        QStringList labels;
        for (const QAction* action : openPopupMenu(window)->actions()) {
            labels.append(action->text());
        }
        QCOMPARE(labels, (QStringList{QStringLiteral("Mute the whole Chatroom"), QStringLiteral("Unmute the whole Chatroom")}));
        // The action is found by its key, not by the words shown in the menu.
        ui::popupMenuAction(openPopupMenu(window), QStringLiteral("unmute"))->trigger();
        QTRY_COMPARE(script->posts("mute").size(), 1);
        const Json body = models::decodeJson(script->posts("mute").last().body);
        // Each default is the opposite of the expected value, so a key absent from the body fails
        // the check.
        QCOMPARE(body.value("chatroom", false), true);
        QCOMPARE(body.value("muted", true), false);
    }

    void withoutTimesTheGroupRowShowsTheGroupLine()
    {
        // Zero times leave no latest topic, so the row falls back to the chatroom's line and shows
        // no time.
        threeTopics(0);
        load();
        ui::ChatGroupRow row(*controller, {}, host.get());
        QCOMPARE(elidedTextIn(&row, "chat-row-line"), QStringLiteral("Where members talk markets"));
        QVERIFY(!row.findChild<QWidget*>(QStringLiteral("chat-row-time")));
    }

    void topicsViewListsTheOpenTopics()
    {
        threeTopics(f.clock->nowMillis());
        load();
        // Guarded pointers turn null if a thread is deleted, so the list never holds a dangling
        // one.
        QList<QPointer<ChatThread>> opened;
        // The second callback, the one for going back, is left empty, and the view then has no
        // back button.
        ui::ChatTopicsView view(*controller, [&](ChatThread* thread) { opened.append(thread); }, {}, host.get());
        view.resize(400, 500);
        view.show();
        QCOMPARE(view.findChild<QLabel*>(QStringLiteral("chatroom-title"))->text(), QStringLiteral("Trading floor"));
        // The member figure matches the largest room: 9 out of 5, 9 and 7, not their sum of 21.
        QCOMPARE(view.findChild<QLabel*>(QStringLiteral("chatroom-summary"))->text(), QStringLiteral("3 topics · 9 members"));
        QVERIFY(!view.findChild<QWidget*>(QStringLiteral("chatroom-back")));

        QWidget* gold = view.list()->row(QStringLiteral("chatroom-topic-gold"));
        // The sender "member-1" is shown as "You", whereas another sender's name would stand there
        // as it is.
        QCOMPARE(elidedTextIn(gold, "chat-row-line"), QStringLiteral("You: gold up"));
        QWidget* fx = view.list()->row(QStringLiteral("chatroom-topic-fx"));
        QVERIFY(fx->findChild<QWidget*>(QStringLiteral("chat-row-muted")));
        // The muted topic has 4 unread messages, yet it shows no count and neither its title nor
        // its line is emphasised.
        QVERIFY(!fx->findChild<ui::ChatCount*>());
        QVERIFY(!fx->findChild<ui::ElidedText*>(QStringLiteral("chat-row-title"))->property("bold").toBool());
        QVERIFY(!fx->findChild<ui::ElidedText*>(QStringLiteral("chat-row-line"))->property("strong").toBool());
        QWidget* news = view.list()->row(QStringLiteral("chatroom-topic-news"));
        // The "announce" policy brings the team mark. This topic has no last message, so its own
        // line takes that place.
        QVERIFY(news->findChild<ui::ChatTeamOnly*>());
        QCOMPARE(elidedTextIn(news, "chat-row-line"), QStringLiteral("Team posts"));

        QTest::mouseClick(gold, Qt::LeftButton, {}, QPoint(40, 20));
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.first()->key(), QStringLiteral("room:a"));

        // Muting from the topic's menu shows the mark after the home re-read.
        QWidget* window = host->window();
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(30, 20), gold->mapToGlobal(QPoint(30, 20)));
        QApplication::sendEvent(gold, &event);
        QTRY_VERIFY(openPopupMenu(window));
        QCOMPARE(openPopupMenu(window)->actions().first()->text(), QStringLiteral("Mute"));
        // Changed before the action is triggered, because the mark comes from the home that is
        // read after the post. Index 0 is topic a.
        script->home["items"][0]["muted"] = true;
        ui::popupMenuAction(openPopupMenu(window), QStringLiteral("mute"))->trigger();
        // The row is looked up afresh on each try, since the re-read may replace its widget; the
        // pointer taken earlier is not used again.
        QTRY_VERIFY(view.list()->row(QStringLiteral("chatroom-topic-gold"))
                    && view.list()->row(QStringLiteral("chatroom-topic-gold"))->findChild<QWidget*>(QStringLiteral("chat-row-muted")));
        const Json body = models::decodeJson(script->posts("mute").last().body);
        QCOMPARE(body.value("room", ""), "a");
        QCOMPARE(body.value("muted", false), true);

        // A refused mute shows the sentence and leaves the row as it was.
        script->actionReply = ScriptedReply::json(403, R"({"message":"Try that later."})");
        QWidget* news2 = view.list()->row(QStringLiteral("chatroom-topic-news"));
        QContextMenuEvent again(QContextMenuEvent::Mouse, QPoint(30, 20), news2->mapToGlobal(QPoint(30, 20)));
        QApplication::sendEvent(news2, &again);
        QTRY_VERIFY(openPopupMenu(window));
        // Counted before the refused mute, so that an equal count afterwards shows that no row was
        // rebuilt.
        const int built = view.list()->rowsBuilt();
        ui::popupMenuAction(openPopupMenu(window), QStringLiteral("mute"))->trigger();
        // Waiting for the notice comes first: the two checks after it would also pass before the
        // reply has arrived.
        QTRY_VERIFY(ui::VelkSnackBar::showing(&view));
        QCOMPARE(ui::VelkSnackBar::showing(&view)->text(), QStringLiteral("Try that later."));
        QCOMPARE(view.list()->rowsBuilt(), built);
        QVERIFY(!view.list()->row(QStringLiteral("chatroom-topic-news"))->findChild<QWidget*>(QStringLiteral("chat-row-muted")));
    }

    void summaryWordsAndTheEmptyView_data()
    {
        QTest::addColumn<int>("topics");
        QTest::addColumn<QString>("summary");
        // The summary is left empty because the label is hidden with no topics and its text is not
        // compared.
        QTest::newRow("none") << 0 << QString();
        QTest::newRow("one") << 1 << QStringLiteral("1 topic · 1 member");
    }
    void summaryWordsAndTheEmptyView()
    {
        QFETCH(int, topics);
        QFETCH(QString, summary);
        // With no topics the home stays as the rig made it. With one, the chatroom is given no
        // title, so both rows expect the built-in title.
        if (topics > 0) {
            script->home["items"] = Json::array({topicItem("a", 0, false, 0)});
            script->home["rooms"] = Json::array({topicRoom("a", 1)});
            script->home["chatroom"] = Json{{"topics", Json::array({Json{{"key", "gold"}, {"room", "a"}}})}};
        }
        load();
        bool back = false;
        // Here the back callback is given and the open callback is empty, the reverse of the test
        // above.
        ui::ChatTopicsView view(*controller, {}, [&] { back = true; }, host.get());
        // The isVisible() checks need this, as a child counts as visible only while its parents
        // are shown.
        view.show();
        QCOMPARE(view.findChild<QLabel*>(QStringLiteral("chatroom-title"))->text(), QStringLiteral("Quenzar Chatroom"));
        const QLabel* shown = view.findChild<QLabel*>(QStringLiteral("chatroom-summary"));
        QCOMPARE(shown->isVisible(), topics > 0);
        if (topics > 0) {
            QCOMPARE(shown->text(), summary);
        }
        // The summary and the empty note take turns: exactly one of them is visible.
        QCOMPARE(view.findChild<QLabel*>(QStringLiteral("chatroom-empty"))->isVisible(), topics == 0);
        QTest::mouseClick(view.findChild<QWidget*>(QStringLiteral("chatroom-back")), Qt::LeftButton);
        QVERIFY(back);
    }
};

VELK_TEST_MAIN(ChatTopicsViewTest)
#include "test_chat_topics_view.moc"
