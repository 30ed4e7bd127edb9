/*
 * Runs the chat list view on a real controller whose service is a script, and reads the result
 * back from the rows, menus, snack bars and recorded requests. Each test starts from the inbox
 * that `home()` writes, may change the script, then calls `load()` and `makeView()`; later changes
 * to the script reach the open view through another `load()` or an action that reads the home
 * again. Threads the view asks to open are collected in `opened`. The fixture's clock moves when a
 * test advances it, while reply delays and `qWait` run in real time.
 */
#include "tests/support/chat_views.h"
#include "tests/support/screenshots.h"
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/chat/chat_controller.h"
#include "workspace/core/chat/chat_thread.h"
#include "workspace/ui/chat/chat_components.h"
#include "workspace/ui/chat/chat_list_view.h"
#include "workspace/ui/chat/chat_member_search.h"
#include "workspace/ui/chat/chat_row_list.h"
#include "workspace/ui/chat/chat_team_mark.h"
#include "workspace/ui/chat/chat_topics_view.h"
#include "workspace/ui/components/overlays/snack_bar.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/popup_menu.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QtTest>

using namespace velk;
using namespace velk::chat;
using namespace velk::testing;

namespace {

// Keys in `extra` are written last, so they would replace the three basic ones if they had the
// same name.
Json inboxItem(const char* id, const char* kind, const char* title, Json extra)
{
    Json item{{"id", id}, {"kind", kind}, {"title", title}};
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        item[it.key()] = it.value();
    }
    return item;
}

// Menu entries are compared by the value in their action's data, so a test can check the choice
// and order without depending on the visible wording.
QStringList menuValues(QMenu* menu)
{
    QStringList values;
    for (const QAction* action : menu->actions()) {
        values.append(action->data().toString());
    }
    return values;
}

} // namespace

class ChatListViewTest : public QObject {
    Q_OBJECT

    StoreFixture f;
    ChatViewRig rig;
    // These are references to the rig's own smart pointers, not to the objects in them, so they
    // follow whatever the rig puts there on a reset. They are bound to `rig` and therefore stand
    // after it.
    std::unique_ptr<ChatController>& controller = rig.controller;
    std::unique_ptr<ChatScript>& script = rig.script;
    std::unique_ptr<QWidget>& host = rig.host;
    // Not owned here: the view is a child of `host`, which deletes it.
    ui::ChatListView* view = nullptr;
    // A `QPointer` turns null if its thread is deleted, so a stale entry fails a check instead of
    // pointing at freed memory.
    QList<QPointer<ChatThread>> opened;

    qint64 now() const { return f.clock->nowMillis(); }

    // Five conversations, each for a different case: c1 ends with the user's own line, c2 is a
    // muted team member with unread messages and no time, c3 is a room with one unread, c4 a room
    // without a last line, c5 a room that the room list lacks. Of the listed rooms r3 is not
    // joined, so it appears as a room to join. Row keys are made from the peer or room id, not the
    // item id: c1 is found as `chat-item-peer:p1`.
    void home()
    {
        script->home["items"] = Json::array(
            {inboxItem("c1", "direct", "Ann", {{"peer", {{"id", "p1"}, {"name", "Ann"}}}, {"lastPreview", "see you"},
                                                 {"lastSender", "member-1"}, {"lastAt", now()}}),
             inboxItem("c2", "direct", "Bo",
                       {{"peer", {{"id", "p2"}, {"name", "Bo"}, {"team", true}}}, {"lastPreview", "yo"},
                        {"lastSender", "p2"}, {"unread", 3}, {"muted", true}}),
             inboxItem("c3", "room", "Gold", {{"room", "r1"}, {"lastPreview", "up"}, {"lastSender", "Kai"}, {"unread", 1}}),
             inboxItem("c4", "room", "Quiet", {{"room", "r2"}}),
             inboxItem("c5", "room", "Gone", {{"room", "r9"}})});
        script->home["rooms"] = Json::array(
            {Json{{"id", "r1"}, {"title", "Gold"}, {"joined", true}, {"members", 5}},
             Json{{"id", "r2"}, {"title", "Quiet"}, {"joined", true}, {"members", 12}, {"policy", "announce"}},
             Json{{"id", "r3"}, {"title", "Forex"}, {"joined", false}, {"members", 1}, {"description", "Pairs"}}});
    }

    void load() { rig.load(); }

    void makeView()
    {
        // The host has no layout to do it, so the view is sized by hand; the size decides how many
        // rows are built.
        view = new ui::ChatListView(*controller, [this](ChatThread* thread) { opened.append(thread); }, host.get());
        view->resize(host->size());
        view->show();
    }

    QWidget* row(const QString& key) const { return view->list()->row(key); }

    int posts(const char* action) const { return int(script->posts(action).size()); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void init()
    {
        rig.reset(f, QSize(420, 760));
        opened.clear();
        // Writes through `script`, so the rig has to be set up first.
        home();
    }
    void cleanup()
    {
        // The rig takes the host and its children down, so the plain pointer is let go before
        // that.
        view = nullptr;
        rig.clear();
    }

    void rowsShowTheirLastLinesTimesAndMarks()
    {
        load();
        makeView();
        QWidget* own = row(QStringLiteral("chat-item-peer:p1"));
        QVERIFY(own);
        // The last sender of c1 is the signed-in member, which puts "You: " before the line. In a
        // private chat the other side's line stands without a name, as for p2 below; in a room the
        // sender is named, as in "Kai: up".
        QCOMPARE(elidedTextIn(own, "chat-row-line"), QStringLiteral("You: see you"));
        QVERIFY(own->findChild<QWidget*>(QStringLiteral("chat-row-time")));

        QWidget* muted = row(QStringLiteral("chat-item-peer:p2"));
        QCOMPARE(elidedTextIn(muted, "chat-row-line"), QStringLiteral("yo"));
        QVERIFY(muted->findChild<QWidget*>(QStringLiteral("chat-row-muted")));
        // Muting hides the number, though c2 has 3 unread, but the title stays bold so the row
        // still tells that something is new.
        QVERIFY(!muted->findChild<QWidget*>(QStringLiteral("chat-row-count")));
        QVERIFY(muted->findChild<ui::ElidedText*>(QStringLiteral("chat-row-title"))->property("bold").toBool());
        // c2 has no `lastAt`, so the row leaves the time out instead of showing an empty one.
        QVERIFY(!muted->findChild<QWidget*>(QStringLiteral("chat-row-time")));
        QVERIFY(muted->findChild<ui::ChatTeamMark*>());

        QWidget* room = row(QStringLiteral("chat-item-room:r1"));
        QCOMPARE(elidedTextIn(room, "chat-row-line"), QStringLiteral("Kai: up"));
        QCOMPARE(room->findChild<ui::ChatCount*>()->text(), QStringLiteral("1"));
        QWidget* quiet = row(QStringLiteral("chat-item-room:r2"));
        // With no last line the row falls back to the room's kind and size, taken from the room
        // list and not from the item.
        QCOMPARE(elidedTextIn(quiet, "chat-row-line"), QStringLiteral("Room · 12 members"));
        QVERIFY(quiet->findChild<ui::ChatAvatar*>()->look().announce);
        QVERIFY(!quiet->findChild<ui::ElidedText*>(QStringLiteral("chat-row-title"))->property("bold").toBool());
        QWidget* gone = row(QStringLiteral("chat-item-room:r9"));
        // r9 is in no room list: the row counts 0 members and shows no announcement mark, yet
        // keeps its room avatar because the item itself says "room".
        QCOMPARE(elidedTextIn(gone, "chat-row-line"), QStringLiteral("Room · 0 members"));
        QVERIFY(!gone->findChild<ui::ChatAvatar*>()->look().announce);
        QVERIFY(gone->findChild<ui::ChatAvatar*>()->look().room);

        // A row whose room is missing opens nothing.
        QTest::mouseClick(gone, Qt::LeftButton, {}, QPoint(40, 20));
        QVERIFY(opened.isEmpty());
        QTest::mouseClick(own, Qt::LeftButton, {}, QPoint(40, 20));
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.first()->key(), QStringLiteral("peer:p1"));

        QWidget* join = row(QStringLiteral("chat-room-r3"));
        QVERIFY(join);
        // For a room not yet joined the line is built from the member count and the description,
        // here 1 and "Pairs".
        QCOMPARE(elidedTextIn(join, "chat-row-line"), QStringLiteral("1 members · Pairs"));
        QVERIFY(row(QStringLiteral("chat-rooms-heading")));
        QVERIFY(!row(QStringLiteral("chat-list-empty")));
    }

    // The rows and the header take their colours when built: a theme switch
    // builds them again in the new one, so their titles stay readable.
    void aThemeSwitchRedrawsTheTitlesInTheNewTheme()
    {
        const ui::VelkTheme& light = ui::velkTheme(false, true);
        const ui::VelkTheme& dark = ui::velkTheme(true, true);
        ui::applyVelkTheme(host.get(), light);
        load();
        makeView();
        // The row is looked up anew on each call because a theme switch replaces it; a kept
        // pointer would be left dangling. While there is no row the invalid colour matches no
        // theme, so the polling checks below simply try again.
        const auto titleColour = [this] {
            QWidget* own = row(QStringLiteral("chat-item-peer:p1"));
            auto* title = own ? own->findChild<ui::ElidedText*>(QStringLiteral("chat-row-title")) : nullptr;
            return title ? title->colour() : QColor();
        };
        const auto headerColour = [this] {
            auto* title = view->findChild<QLabel*>(QStringLiteral("chat-list-title"));
            return title ? title->palette().color(QPalette::WindowText) : QColor();
        };
        // Right after building, the colours must already fit, so these two checks do not wait.
        // After a switch the rebuild may come later, hence the polling ones.
        QCOMPARE(titleColour(), light.ink());
        QCOMPARE(headerColour(), light.ink());

        ui::applyVelkTheme(host.get(), dark);
        QTRY_COMPARE(titleColour(), dark.ink());
        QTRY_COMPARE(headerColour(), dark.ink());
        // Switching back as well shows that the view still follows the theme after its first
        // rebuild.
        ui::applyVelkTheme(host.get(), light);
        QTRY_COMPARE(titleColour(), light.ink());
        QTRY_COMPARE(headerColour(), light.ink());
    }

    void emptyAndFailedHomes_data()
    {
        QTest::addColumn<bool>("topics");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("note");
        // The sentence depends on whether a topic group is there: with one, the list is not
        // without conversations, it just has no private chats.
        QTest::newRow("no topics") << false << false << QStringLiteral("No conversations yet. Search for a member to start one.");
        QTest::newRow("topics") << true << false << QStringLiteral("No private chats yet. Search for a member to start one.");
        QTest::newRow("failed") << false << true << QString();
    }
    void emptyAndFailedHomes()
    {
        QFETCH(bool, topics);
        QFETCH(bool, fails);
        QFETCH(QString, note);
        script->home["items"] = Json::array();
        script->home["rooms"] = Json::array();
        // The one conversation belongs to a topic, so it goes into the group row. The list then
        // shows that row and the empty sentence together.
        if (topics) {
            script->home["items"] = Json::array({chatRoomItem("t1")});
            script->home["rooms"] = Json::array({chatRoom("t1")});
            script->home["chatroom"] = Json{{"topics", Json::array({Json{{"key", "gold"}, {"room", "t1"}}})}};
        }
        if (fails) {
            // Takes the place of the scripted home; the message in the 503 body is the text the
            // error row must show.
            scriptChatHome(f.fake, ScriptedReply::json(503, R"({"message":"Chat is resting."})"));
        }
        load();
        makeView();
        if (fails) {
            QVERIFY(!row(QStringLiteral("chat-list-empty")));
            QWidget* error = row(QStringLiteral("chat-list-error"));
            QVERIFY(error);
            QCOMPARE(error->findChild<QLabel*>(QStringLiteral("chat-note-text"))->text(), QStringLiteral("Chat is resting."));
            // "Try again" reads the home once more.
            const qsizetype before = f.fake.requestsTo(QStringLiteral("/api/chat")).size();
            QTest::mouseClick(error->findChild<QPushButton*>(QStringLiteral("chat-note-action")), Qt::LeftButton);
            QTRY_COMPARE(f.fake.requestsTo(QStringLiteral("/api/chat")).size(), before + 1);
            // A failed read must not claim that there are no conversations, so the checks on the
            // empty sentence do not apply here.
            return;
        }
        QCOMPARE(row(QStringLiteral("chat-list-empty"))->findChild<QLabel*>()->text(), note);
        QCOMPARE(row(QStringLiteral("chatroom-row")) != nullptr, topics);
    }

    void searchWaitsForAPauseAndShowsOnlyTheLatestAnswer()
    {
        load();
        makeView();
        QLineEdit* field = view->searchField();
        // Home reads and searches go to the same path and differ in the `view` query value, so a
        // plain count of requests would mix them up.
        const auto searches = [this] {
            int count = 0;
            for (const RecordedRequest& request : f.fake.requestsTo(QStringLiteral("/api/chat"))) {
                count += request.queryValue(QStringLiteral("view")) == QLatin1String("members") ? 1 : 0;
            }
            return count;
        };

        // Blank text is no search: even 400 ms on the clock, more than the 300 that send a request
        // further down, brings none, and the list stays in view.
        QTest::keyClicks(field, QStringLiteral("   "));
        f.clock->advance(400);
        QTest::qWait(50);
        QCOMPARE(searches(), 0);
        QVERIFY(view->list()->isVisible());

        // Two letters within the pause make one request, for both; its
        // answer comes late.
        field->clear();
        script->views[QStringLiteral("members")] = Json{{"items", Json::array({Json{{"id", "p7"}, {"name", "Old"}}})}};
        // Holds the answer back for 400 ms of real time, so that it is still on its way when the
        // next letter is typed.
        script->viewDelayMs = 400;
        QTest::keyClick(field, Qt::Key_M);
        // 200 ms are too short for the pause, so nothing is sent for "m". After the second letter
        // another 300 ms are enough, and the one request asks for "ma".
        f.clock->advance(200);
        QTest::keyClick(field, Qt::Key_A);
        // The results and the waiting sign appear as soon as there is text, before any request has
        // gone out.
        QVERIFY(view->results()->parentWidget()->isVisible());
        QVERIFY(view->findChild<QWidget*>(QStringLiteral("chat-search-waiting"))->isVisible());
        f.clock->advance(300);
        QTRY_COMPARE(searches(), 1);
        QCOMPARE(f.fake.requestsTo(QStringLiteral("/api/chat")).last().queryValue(QStringLiteral("q")), QStringLiteral("ma"));

        // A later text answered at once wins over the earlier answer that
        // arrives after it.
        script->views[QStringLiteral("members")]
            = Json{{"items", Json::array({Json{{"id", "p8"}, {"name", "Mark Lee"}, {"team", true}}})}};
        script->viewDelayMs = 0;
        QTest::keyClick(field, Qt::Key_R);
        f.clock->advance(300);
        QTRY_VERIFY(view->results()->row(QStringLiteral("chat-result-p8")));
        // Longer than the 400 ms delay, so the answer with p7 has had its time to arrive; if late
        // answers were taken, p7 would have replaced p8 by now.
        QTest::qWait(600);
        QVERIFY(view->results()->row(QStringLiteral("chat-result-p8")));
        QVERIFY(!view->results()->row(QStringLiteral("chat-result-p7")));
        // A member with the `team` flag gets a fixed line in the result row.
        QCOMPARE(elidedTextIn(view->results()->row(QStringLiteral("chat-result-p8")), "chat-row-line"), QStringLiteral("Quenzar team"));

        // A tap clears the search, then opens the member's chat.
        QTest::mouseClick(view->results()->row(QStringLiteral("chat-result-p8")), Qt::LeftButton, {}, QPoint(40, 20));
        // The field must be empty by the time the chat opens, so that closing the chat leads back
        // to the list and not to old results.
        QCOMPARE(field->text(), QString());
        QVERIFY(view->list()->isVisible());
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.first()->key(), QStringLiteral("peer:p8"));

        // A failed search says so until the text changes.
        f.fake.clearReplies();
        f.fake.on("GET", "/api/chat", ScriptedReply::json(500, "{}"));
        QTest::keyClick(field, Qt::Key_Z);
        f.clock->advance(300);
        QTRY_VERIFY(view->findChild<QWidget*>(QStringLiteral("chat-search-note"))->isVisible());
        // The waiting sign and the failure note must not stand together.
        QVERIFY(!view->findChild<QWidget*>(QStringLiteral("chat-search-waiting"))->isVisible());
        QCOMPARE(view->findChild<QWidget*>(QStringLiteral("chat-search-note"))->findChild<QLabel*>()->text(),
                 ui::ChatMemberSearch::failedSentence);
    }

    void itemMenuOffersWhatFitsTheRow()
    {
        QStringList profiles;
        load();
        makeView();
        QWidget* window = host->window();
        // Sends the row a context menu event with matching local and global positions, then waits
        // for the menu, which need not open within the event. The result is null if none came in
        // time. A menu opened before has to be gone by then, or the wait would return that one;
        // this is why the steps below close a menu and poll until it has left.
        const auto menuFor = [&](const QString& key) {
            QWidget* target = row(key);
            QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(30, 20), target->mapToGlobal(QPoint(30, 20)));
            QApplication::sendEvent(target, &event);
            QMenu* menu = nullptr;
            (void)QTest::qWaitFor([&] { return (menu = openPopupMenu(window)) != nullptr; });
            return menu;
        };
        // Without the host's hook there is no "View profile".
        QMenu* menu = menuFor(QStringLiteral("chat-item-peer:p1"));
        QVERIFY(menu);
        QCOMPARE(menuValues(menu), (QStringList{QStringLiteral("mute"), QStringLiteral("hide")}));
        menu->close();
        QTRY_VERIFY(!openPopupMenu(window));

        controller->openProfile = [&](QObject*, const QString& id) { profiles.append(id); };
        menu = menuFor(QStringLiteral("chat-item-room:r1"));
        // A room can be left but not hidden, and has no profile even with the hook set, since
        // there is no single member behind it.
        QCOMPARE(menuValues(menu), (QStringList{QStringLiteral("mute"), QStringLiteral("leave")}));
        QCOMPARE(menu->actions().first()->text(), QStringLiteral("Mute"));
        menu->close();
        QTRY_VERIFY(!openPopupMenu(window));

        // The panel is opened so that the check after the choice can show that "profile" closes
        // it.
        controller->panelOpen().set(true);
        menu = menuFor(QStringLiteral("chat-item-peer:p2"));
        QCOMPARE(menuValues(menu), (QStringList{QStringLiteral("profile"), QStringLiteral("mute"), QStringLiteral("hide")}));
        // c2 is muted already, so the same `mute` entry offers the opposite. It is second here
        // because "profile" comes first.
        QCOMPARE(menu->actions().at(1)->text(), QStringLiteral("Unmute"));
        ui::popupMenuAction(menu, QStringLiteral("profile"))->trigger();
        QTRY_COMPARE(profiles, QStringList{QStringLiteral("p2")});
        QVERIFY(!controller->panelOpen().value());

        // "Leave room" for a room that is gone sends nothing.
        menu = menuFor(QStringLiteral("chat-item-room:r9"));
        ui::popupMenuAction(menu, QStringLiteral("leave"))->trigger();
        // With nothing expected to happen there is nothing to poll for; the fixed wait gives a
        // wrong request time to show up.
        QTest::qWait(100);
        QCOMPARE(posts("leave"), 0);

        // A refused mute shows the service's sentence.
        script->actionReply = ScriptedReply::json(403, R"({"message":"Muting is paused."})");
        menu = menuFor(QStringLiteral("chat-item-peer:p1"));
        ui::popupMenuAction(menu, QStringLiteral("mute"))->trigger();
        QTRY_VERIFY(ui::VelkSnackBar::showing(view));
        QCOMPARE(ui::VelkSnackBar::showing(view)->text(), QStringLiteral("Muting is paused."));
        // The request names the member (p1), not the conversation's item id (c1).
        QCOMPARE(models::decodeJson(script->posts("mute").last().body).value("peer", ""), "p1");
    }

    void joinOpensTheReReadRoomAndARefusalOpensNothing()
    {
        load();
        makeView();
        script->actionReply = ScriptedReply::json(403, R"({"message":"This room is full."})");
        QTest::mouseClick(row(QStringLiteral("chat-room-r3"))->findChild<QPushButton*>(QStringLiteral("chat-room-join-r3")),
                          Qt::LeftButton);
        QTRY_VERIFY(ui::VelkSnackBar::showing(view));
        QCOMPARE(ui::VelkSnackBar::showing(view)->text(), QStringLiteral("This room is full."));
        QVERIFY(opened.isEmpty());

        // Without an override the script answers actions in its own way again, so the second try
        // goes through.
        script->actionReply.reset();
        // Index 2 is r3. The home is changed before the click because the view reads it again
        // after joining, and opens the room from that answer.
        script->home["rooms"][2]["joined"] = true;
        script->home["rooms"][2]["members"] = 2;
        QTest::mouseClick(row(QStringLiteral("chat-room-r3"))->findChild<QPushButton*>(QStringLiteral("chat-room-join-r3")),
                          Qt::LeftButton);
        QTRY_COMPARE(opened.size(), 1);
        QCOMPARE(opened.first()->key(), QStringLiteral("room:r3"));
        QCOMPARE(models::decodeJson(script->posts("join").last().body).value("room", ""), "r3");
        // Once joined, r3 is no longer offered as a room to join, so its row must go.
        QTRY_VERIFY(!row(QStringLiteral("chat-room-r3")));
    }

    void moderatorsCreateRoomsAndSeeReports()
    {
        load();
        makeView();
        // The scripted home says nothing of `canModerate` yet, and that must count as no.
        QVERIFY(!view->findChild<QWidget*>(QStringLiteral("chat-new-room")));
        QWidget* window = host->window();
        QTest::mouseClick(view->findChild<QWidget*>(QStringLiteral("chat-profile")), Qt::LeftButton);
        QTRY_VERIFY(openPopupMenu(window));
        QCOMPARE(menuValues(openPopupMenu(window)), (QStringList{QStringLiteral("name"), QStringLiteral("blocked")}));
        openPopupMenu(window)->close();

        script->home["canModerate"] = true;
        // Loads into the controller the open view already uses, so the button has to appear
        // without a new view being made.
        load();
        QTRY_VERIFY(view->findChild<QWidget*>(QStringLiteral("chat-new-room")));
        QTest::mouseClick(view->findChild<QWidget*>(QStringLiteral("chat-profile")), Qt::LeftButton);
        QTRY_VERIFY(openPopupMenu(window));
        QCOMPARE(menuValues(openPopupMenu(window)),
                 (QStringList{QStringLiteral("name"), QStringLiteral("blocked"), QStringLiteral("reports")}));
        openPopupMenu(window)->close();

        QTest::mouseClick(view->findChild<QWidget*>(QStringLiteral("chat-new-room")), Qt::LeftButton);
        QDialog* dialog = nullptr;
        // The assignment inside the check is meant: each poll looks again and keeps what it found
        // for the lines after it.
        QTRY_VERIFY((dialog = window->findChild<QDialog*>(QStringLiteral("chat-new-room-dialog"))) != nullptr);
        auto* title = dialog->findChild<QLineEdit*>(QStringLiteral("chat-room-title"));
        // Waiting for the focus also makes sure that the dialog is ready for the typed keys.
        QTRY_VERIFY(title->hasFocus());
        QCOMPARE(title->maxLength(), 60);
        QTest::keyClicks(title, QStringLiteral(" Desk "));
        dialog->findChild<QCheckBox*>(QStringLiteral("chat-room-announce"))->setChecked(true);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("chat-room-create")), Qt::LeftButton);
        QTRY_COMPARE(posts("room-create"), 1);
        const Json body = models::decodeJson(script->posts("room-create").last().body);
        // The title is sent just as typed, spaces included; trimming it is not done on this side.
        QCOMPARE(body.value("title", ""), " Desk ");
        QCOMPARE(body.value("policy", ""), "announce");
        // The fallback "x" tells a missing description from an empty one: the key has to be sent,
        // with an empty string.
        QCOMPARE(body.value("description", "x"), "");
    }

    void theGroupRowAndTheBackButtonSwapTheViews()
    {
        // The item and the room are added to the lists from `home()`, and `chatroom` then claims
        // the room as a topic through its id, t1.
        script->home["items"].push_back(chatRoomItem("t1", 2));
        script->home["rooms"].push_back(chatRoom("t1"));
        script->home["chatroom"] = Json{{"title", "Floor"}, {"topics", Json::array({Json{{"key", "gold"}, {"room", "t1"}}})}};
        load();
        makeView();
        QWidget* group = row(QStringLiteral("chatroom-row"));
        QVERIFY(group);
        // The topic's room is not a conversation of its own.
        QVERIFY(!row(QStringLiteral("chat-item-room:t1")));
        QTest::mouseClick(group->findChild<ui::ChatRowFrame*>(), Qt::LeftButton, {}, QPoint(40, 20));
        QTRY_VERIFY(view->topicsView() && view->topicsView()->isVisible());
        QVERIFY(!view->list()->isVisible());
        QTest::mouseClick(view->topicsView()->findChild<QWidget*>(QStringLiteral("chatroom-back")), Qt::LeftButton);
        // The topics view is taken away on the way back, not just hidden, so the accessor has to
        // return null.
        QTRY_VERIFY(!view->topicsView());
        QVERIFY(view->list()->isVisible());
    }

    void onlyRowsInViewAreBuiltAndANotificationRebuildsOnlyWhatChanged()
    {
        Json items = Json::array();
        for (int i = 0; i < 1000; ++i) {
            const std::string peer = "m" + std::to_string(i);
            // Both `c_str()` pointers stay valid until the end of this statement, and by then the
            // JSON object holds its own copies.
            items.push_back(inboxItem(("c" + peer).c_str(), "direct", peer.c_str(),
                                      {{"peer", {{"id", peer}, {"name", peer}}}, {"lastPreview", "hello"}, {"lastSender", peer}}));
        }
        script->home["items"] = items;
        script->home["rooms"] = Json::array();
        load();
        makeView();
        ui::ChatRowList* list = view->list();
        // The host is 760 pixels tall, so a small part of the 1000 rows fits. The bound is loose
        // to leave room for a few rows beyond the edge.
        QVERIFY(list->rowsAlive() < 30);
        // `rowsBuilt` counts up over the list's life, so the later checks compare with this value
        // instead of a fixed number.
        const int built = list->rowsBuilt();
        // One item changes: only its row is built again.
        script->home["items"][0]["lastPreview"] = "news";
        load();
        QTRY_COMPARE(elidedTextIn(row(QStringLiteral("chat-item-peer:m0")), "chat-row-line"), QStringLiteral("news"));
        QCOMPARE(list->rowsBuilt(), built + 1);
        // A change to a row out of view builds nothing.
        script->home["items"][900]["lastPreview"] = "later";
        load();
        // Nothing visible changes, so the event loop gets a short time in which a needless rebuild
        // would show in the counter.
        QTest::qWait(20);
        QCOMPARE(list->rowsBuilt(), built + 1);

        // The keyboard moves and opens.
        list->setFocus();
        // No row is current at first: the first Down goes to m0 and the second to m1, which Return
        // then opens.
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.first()->key(), QStringLiteral("peer:m1"));
    }

    // The inbox in both themes for a person to look at and drive
    // (VELK_SCREENSHOT_DIR, VELK_GALLERY_HOLD_MS).
    void gallery()
    {
        script->home["canModerate"] = true;
        script->home["items"].push_back(chatRoomItem("t1", 2));
        script->home["items"].push_back(chatRoomItem("t2", 0, true));
        // `home()` made five items, 0 to 4, so index 5 is the t1 item pushed above. It is dated
        // one minute back on the fixture's clock.
        script->home["items"][5]["lastAt"] = now() - 60'000;
        script->home["items"][5]["lastPreview"] = "Gold broke the range";
        script->home["items"][5]["lastSender"] = "Kai";
        script->home["rooms"].push_back(Json{{"id", "t1"}, {"title", "Gold"}, {"joined", true}, {"members", 40}});
        script->home["rooms"].push_back(Json{{"id", "t2"}, {"title", "News"}, {"joined", true}, {"members", 12}});
        script->home["chatroom"] = Json{{"line", "Where members talk markets"},
                                        {"topics", Json::array({Json{{"key", "gold"}, {"room", "t1"}, {"title", "Gold"},
                                                                     {"icon", "gold"}, {"color", "#C77D0A"}},
                                                                Json{{"key", "news"}, {"room", "t2"}, {"title", "News"},
                                                                     {"icon", "megaphone"}, {"policy", "announce"},
                                                                     {"line", "From the team"}}})}};
        // Reports and blocks are scripted as well, so the dialogs reached from the profile menu
        // have something to show when the gallery is driven by hand.
        script->views[QStringLiteral("reports")] = Json{
            {"items", Json::array({Json{{"id", "r1"}, {"reason", "scam"}, {"target_name", "Mira"}, {"target_alias", "mira"},
                                        {"conversation_kind", "room"}, {"reporter_name", "Ann"}, {"note", "asks for money"},
                                        {"message_seq", 2},
                                        {"snapshot", {{"messages", Json::array({Json{{"seq", 1}, {"name", "Ann"}, {"kind", "text"}, {"body", "Anyone long gold?"}},
                                                                                 Json{{"seq", 2}, {"name", "Mira"}, {"kind", "text"}, {"body", "Send me $50 for signals"}},
                                                                                 Json{{"seq", 3}, {"name", "Kai"}, {"kind", "image"}, {"body", ""}}})}}}}})}};
        script->views[QStringLiteral("blocks")]
            = Json{{"items", Json::array({Json{{"id", "p9"}, {"name", "Spam Bot"}, {"alias", "spammy"}}})}};
        load();
        for (QVBoxLayout* column : rig.themedColumns(QSize(860, 640))) {
            // The column's widget is given as parent, so that the view is built within that
            // column's theme. Opening a chat does nothing here.
            column->addWidget(new ui::ChatListView(*controller, [](ChatThread*) {}, column->parentWidget()));
        }
        QVERIFY(rig.showGallery(QStringLiteral("chat-list")));
    }
};

// The class with `Q_OBJECT` lives in this source file and not in a header, so the generated moc
// code has to be included below it.
VELK_TEST_MAIN(ChatListViewTest)
#include "test_chat_list_view.moc"
