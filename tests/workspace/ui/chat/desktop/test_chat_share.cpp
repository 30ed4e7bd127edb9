/*
 * Drives the dialog that shares a post into a chat, from the places it offers to the request it
 * posts and the snack bar that follows. A test scripts an inbox with shareHome, starts the
 * controller on it through open, then starts showShareToChat as a task and reaches the dialog's
 * widgets by object name. The task's value is true once the post is sent and false when the dialog
 * closes or never opens, so tests wait for done before they read it. The store fixture is started
 * once for the whole class, while the rig is rebuilt by open and cleared after each test.
 */
#include "tests/support/chat_views.h"
#include "tests/support/test_main.h"
#include "workspace/core/chat/chat_controller.h"
#include "workspace/ui/chat/chat_member_search.h"
#include "workspace/ui/chat/desktop/chat_share.h"
#include "workspace/ui/components/overlays/snack_bar.h"
#include "workspace/ui/theme/theme.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using namespace velk;
using namespace velk::testing;
using velk::ui::ChatShareView;

namespace {

// Ten direct chats, a joined room, an unjoined one, a joined announce room,
// a direct row without a peer, and a Chatroom with a joined topic, an
// unjoined one and a joined announce topic.
Json shareHome(bool team)
{
    Json home = chatHome();
    home["me"]["team"] = team;
    Json items = Json::array();
    // This row has no peer key, so there is nobody to send to; the expected lists below hold no
    // entry for it.
    items.push_back(Json{{"id", "c_none"}, {"kind", "direct"}, {"unread", 0}});
    items.push_back(chatRoomItem("open"));
    items.push_back(chatRoomItem("closed"));
    items.push_back(chatRoomItem("news"));
    // The topics' rooms: shown under the Chatroom, never as recent.
    for (const char* topic : {"desk", "lounge", "alerts"})
        items.push_back(chatRoomItem(topic));
    // Ten people are more than the recent list takes. It stops at eight places, so a plain member
    // gets one room and p0 to p6, and p7 to p9 fall off the end.
    for (int i = 0; i < 10; ++i) {
        const std::string id = "p" + std::to_string(i);
        Json item = chatDirectItem(id.c_str());
        item["peer"]["name"] = "Person " + std::to_string(i);
        items.push_back(item);
    }
    home["items"] = items;
    // The inbox rows only name a room by its id; whether it is joined and who may post in it comes
    // from this second list. The false argument makes closed and lounge unjoined, and the announce
    // policy leaves news and alerts to the team.
    Json news = chatRoom("news");
    news["policy"] = "announce";
    Json desk = chatRoom("desk");
    Json lounge = chatRoom("lounge", false);
    Json alerts = chatRoom("alerts");
    alerts["policy"] = "announce";
    home["rooms"] = Json::array({chatRoom("open"), chatRoom("closed", false), news, desk, lounge, alerts});
    home["chatroom"] = Json{{"title", "Trading Floor"},
                            {"topics", Json::array({Json{{"key", "desk"}, {"room", "desk"}, {"title", "Desk"}, {"line", "Daily talk"}},
                                                    Json{{"key", "lounge"}, {"room", "lounge"}, {"title", "Lounge"}},
                                                    Json{{"key", "alerts"}, {"room", "alerts"}, {"title", "Alerts"}}})}};
    return home;
}

// Keeps the order of the targets, so one comparison of the joined keys checks both which places
// are offered and how they are sorted.
QStringList keysOf(const QList<ui::ChatShareTarget>& targets)
{
    QStringList keys;
    for (const ui::ChatShareTarget& target : targets)
        keys.append(target.key());
    return keys;
}

} // namespace

class TestChatShare : public QObject {
    Q_OBJECT

    StoreFixture f;
    // Declared after the store fixture, so it is destroyed before the fixture it was reset with.
    ChatViewRig rig;

    // Can be called again within a test to start over with another inbox. A failed QVERIFY here
    // returns from this helper only: the test is marked as failed, but its caller runs on.
    void open(const Json& home)
    {
        rig.reset(f, QSize(900, 800));
        // The inbox has to be scripted before start, because the wait below ends with the
        // controller having read it.
        rig.script->home = home;
        RunningTask started(rig.controller->start());
        QVERIFY(started.wait());
    }
    // The search goes down through all descendants of the host and gives null while no dialog is
    // there, which lets QTRY_VERIFY poll for it to appear.
    QDialog* dialog() const { return rig.host->findChild<QDialog*>(QStringLiteral("share-to-chat")); }
    ChatShareView* view() const { return dialog() ? dialog()->findChild<ChatShareView*>() : nullptr; }
    // A row is named after its target's key, so room:desk is found as share-to-room:desk. Null
    // means that the place is not offered at the moment.
    QWidget* row(const QString& key) const
    {
        return dialog() ? dialog()->findChild<QWidget*>(QStringLiteral("share-to-") + key) : nullptr;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    // QtTest runs this after each test and each data row, failed ones too, so no dialog or
    // controller is carried over into the next.
    void cleanup() { rig.clear(); }

    void thePlacesOfferOnlyWhereTheMemberMayPost_data()
    {
        QTest::addColumn<bool>("team");
        QTest::addColumn<QString>("recent");
        QTest::addColumn<QString>("chatroom");
        // Both recent lists are full at eight. The team's extra room, news, takes a place of its
        // own, so its people end at p5 where the member's go on to p6.
        QTest::newRow("member") << false << "room:open,peer:p0,peer:p1,peer:p2,peer:p3,peer:p4,peer:p5,peer:p6"
                                << "room:desk";
        QTest::newRow("team") << true << "room:open,room:news,peer:p0,peer:p1,peer:p2,peer:p3,peer:p4,peer:p5"
                              << "room:desk,room:alerts";
    }
    void thePlacesOfferOnlyWhereTheMemberMayPost()
    {
        QFETCH(bool, team);
        QFETCH(QString, recent);
        QFETCH(QString, chatroom);
        open(shareHome(team));
        // The lists are worked out from the controller alone, so they can be checked before a
        // dialog exists.
        QCOMPARE(keysOf(ChatShareView::recentTargets(*rig.controller)).join(QLatin1Char(',')), recent);
        QCOMPARE(keysOf(ChatShareView::chatroomTargets(*rig.controller)).join(QLatin1Char(',')), chatroom);

        // The task is started without waiting for it, since it ends only when the dialog closes.
        // The blanks around the title check that it is trimmed for display.
        auto sharing = started(ui::showShareToChat(rig.host.get(), rig.controller.get(), QStringLiteral("post-1"),
                                                   QStringLiteral("  A post title  ")));
        QTRY_VERIFY(view());
        QCOMPARE(dialog()->findChild<QLabel*>(QStringLiteral("share-post-title"))->text(), QStringLiteral("A post title"));
        QVERIFY(dialog()->findChild<QWidget*>(QStringLiteral("share-places")));
        QCOMPARE(dialog()->findChild<QLabel*>(QStringLiteral("share-chatroom-heading"))->text(),
                 QStringLiteral("Trading Floor"));
        QVERIFY(row(QStringLiteral("room:desk")));
        QVERIFY(!row(QStringLiteral("room:lounge")));
        QCOMPARE(bool(row(QStringLiteral("room:alerts"))), team);
        QTest::keyClick(dialog(), Qt::Key_Escape);
        QTRY_VERIFY(sharing->done);
        QCOMPARE(*sharing->value, false);
    }

    void theSearchNeverListsTheMemberThemself()
    {
        open(shareHome(false));
        // The scripted answer holds both people, so a missing row for member-1 means the dialog
        // left it out. Person p8 is not among the recent places, which end at p6, so that row can
        // come only from the results.
        rig.script->views[QStringLiteral("members")]
            = Json{{"items", Json::array({Json{{"id", "member-1"}, {"name", "Trader"}},
                                          Json{{"id", "p8"}, {"name", "Pat"}, {"alias", "pat"}}})}};
        auto sharing = started(ui::showShareToChat(rig.host.get(), rig.controller.get(), QStringLiteral("post-1"), {}));
        QTRY_VERIFY(view());
        QVERIFY(!dialog()->findChild<QLabel*>(QStringLiteral("share-post-title")));
        view()->searchField()->setText(QStringLiteral("Tra"));
        // The search waits for a pause in typing, measured on the fixture's clock. Advancing that
        // clock by the whole pause starts the search without a real delay.
        f.clock->advance(ui::ChatMemberSearch::pauseMs);
        QTRY_VERIFY(dialog()->findChild<QWidget*>(QStringLiteral("share-results")));
        QVERIFY(row(QStringLiteral("peer:p8")));
        QVERIFY(!row(QStringLiteral("peer:member-1")));
        dialog()->findChild<QToolButton*>(QStringLiteral("share-close"))->click();
        QTRY_VERIFY(sharing->done);
        QCOMPARE(*sharing->value, false);
    }

    void aSendNeedsATargetAndARefusalKeepsIt()
    {
        open(shareHome(false));
        auto sharing = started(ui::showShareToChat(rig.host.get(), rig.controller.get(), QStringLiteral("post-1"), {}));
        QTRY_VERIFY(view());
        ChatShareView* share = view();
        // Nothing is chosen when the dialog opens, and without a target there is nowhere to send,
        // so the button must wait for a row to be clicked.
        QVERIFY(!share->sendButton()->isEnabled());
        QCOMPARE(share->wordsField()->placeholderText(), QStringLiteral("Add a message"));
        QTest::mouseClick(row(QStringLiteral("peer:p1")), Qt::LeftButton);
        QVERIFY(share->sendButton()->isEnabled());
        QCOMPARE(share->wordsField()->placeholderText(), QStringLiteral("Add a message for Person 1"));
        QVERIFY(row(QStringLiteral("peer:p1"))->findChild<QLabel*>(QStringLiteral("share-row-check")));
        // Read before the send, so that the checks below can tell whether the refusal left it
        // alone. It must be a random (version 4) UUID.
        const QString id = share->requestId();
        QVERIFY(QUuid::fromString(id).version() == QUuid::Random);

        rig.script->sendReply = ScriptedReply::json(403, R"({"message":"Sharing is paused."})");
        // Words made of blanks only count as no words: the posted body has to be an empty string.
        share->wordsField()->setPlainText(QStringLiteral("   "));
        QTest::mouseClick(share->sendButton(), Qt::LeftButton);
        // Sending turns false once the refusal has arrived. The dialog stays open with the
        // server's message, the target and the id unchanged, so a retry would carry the same id.
        QTRY_VERIFY(!share->sending());
        auto* error = dialog()->findChild<QLabel*>(QStringLiteral("share-error"));
        QCOMPARE(error->text(), QStringLiteral("Sharing is paused."));
        QVERIFY(error->isVisible());
        QCOMPARE(share->chosen()->key(), QStringLiteral("peer:p1"));
        QCOMPARE(share->requestId(), id);
        const QList<RecordedRequest> sends = rig.script->posts("send");
        QCOMPARE(sends.size(), 1);
        const Json body = models::decodeJson(sends.first().body);
        QCOMPARE(body.value("kind", ""), "post");
        QCOMPARE(body.value("postId", ""), "post-1");
        QCOMPARE(body.value("peer", ""), "p1");
        QCOMPARE(QString::fromStdString(body.value("id", "")), id);
        // The fallback is x and not an empty string, so a request without any body key fails here
        // instead of passing as an empty one.
        QCOMPARE(body.value("body", "x"), "");

        // The same target keeps the id; another makes a new one.
        QTest::mouseClick(row(QStringLiteral("peer:p1")), Qt::LeftButton);
        QCOMPARE(share->requestId(), id);
        QTest::mouseClick(row(QStringLiteral("room:open")), Qt::LeftButton);
        QVERIFY(share->requestId() != id);
        QVERIFY(dialog()->findChild<QLabel*>(QStringLiteral("share-error"))->text().isEmpty());

        // Without a scripted reply the send goes through again, which closes the dialog and ends
        // the task with true.
        rig.script->sendReply.reset();
        QTest::mouseClick(share->sendButton(), Qt::LeftButton);
        QTRY_VERIFY(sharing->done);
        QCOMPARE(*sharing->value, true);
        // Looked up on the host and not on the dialog, because the message has to outlive the
        // dialog that caused it.
        ui::VelkSnackBar* bar = ui::VelkSnackBar::showing(rig.host.get());
        QVERIFY(bar);
        QCOMPARE(bar->text(), QStringLiteral("Sent"));
    }

    // A read of the inbox that lands while the dialog is open moves no row:
    // what sits under the pointer stays the place a click chooses.
    void theRecentPlacesKeepTheirOrderWhileOpen()
    {
        Json home = shareHome(false);
        open(home);
        auto sharing = started(ui::showShareToChat(rig.host.get(), rig.controller.get(), QStringLiteral("post-1"), {}));
        QTRY_VERIFY(view());
        // The window must be exposed first, so that the rows are laid out and their positions mean
        // something.
        dialog()->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog()));
        const QPoint p1At = row(QStringLiteral("peer:p1"))->mapTo(dialog(), QPoint(20, 10));
        const QPoint p5At = row(QStringLiteral("peer:p5"))->mapTo(dialog(), QPoint(20, 10));

        // Person 5 wrote meanwhile and a newcomer too: both come first in the inbox.
        Json items = home["items"];
        Json moved = Json::array();
        Json newcomer = chatDirectItem("p9x");
        newcomer["peer"]["name"] = "Newcomer";
        moved.push_back(newcomer);
        // Rows are copied in order behind the newcomer, except p5, which is put in front of
        // everything. The result starts p5, newcomer, c_none, open.
        for (const Json& item : items) {
            if (item.value("id", "") == chatDirectItem("p5").value("id", ""))
                moved.insert(moved.begin(), item);
            else
                moved.push_back(item);
        }
        home["items"] = moved;
        rig.script->home = home;
        RunningTask refreshed(rig.controller->refresh());
        QVERIFY(refreshed.wait());
        // Makes sure the controller really has the new order; otherwise rows that stay put would
        // prove nothing.
        QCOMPARE(rig.controller->conversations().front().peer->id, QStringLiteral("p5"));
        // No change is expected, so there is nothing to poll for. The short wait gives the dialog
        // time to move its rows if it were going to.
        QTest::qWait(50);
        QCOMPARE(row(QStringLiteral("peer:p5"))->mapTo(dialog(), QPoint(20, 10)), p5At);
        QCOMPARE(row(QStringLiteral("peer:p1"))->mapTo(dialog(), QPoint(20, 10)), p1At);
        // A list worked out now would start with p5, so the open dialog is holding on to the order
        // it had at the start.
        QCOMPARE(keysOf(ChatShareView::recentTargets(*rig.controller)).front(), QStringLiteral("peer:p5"));

        // childAt gives the innermost widget, perhaps a label within the row. Climbing to the
        // first share-to- name finds the row that a click at this point belongs to.
        QWidget* under = dialog()->childAt(p1At);
        while (under && !under->objectName().startsWith(QStringLiteral("share-to-")))
            under = under->parentWidget();
        QVERIFY(under);
        QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(dialog(), p1At));
        QCOMPARE(view()->chosen()->key(), QStringLiteral("peer:p1"));
        dialog()->findChild<QToolButton*>(QStringLiteral("share-close"))->click();
        QTRY_VERIFY(sharing->done);
    }

    // Asked from a dark page of a window that has no theme of its own, the
    // dialog is dark too.
    void theDialogTakesThePagesTheme()
    {
        open(shareHome(false));
        // Only this page gets the dark theme, not the host around it, so the dialog can be dark
        // only by taking the theme from the widget it was asked from.
        auto* page = new QWidget(rig.host.get());
        ui::applyVelkTheme(page, ui::velkTheme(true, true));
        auto sharing = started(ui::showShareToChat(page, rig.controller.get(), QStringLiteral("post-1"), {}));
        QTRY_VERIFY(view());
        QVERIFY(ui::themeOf(dialog()).dark);
        dialog()->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog()));
        // Samples one pixel in the middle, four up from the bottom edge. Grey runs from 0 to 255,
        // so under 90 is clearly dark, and a failure prints the colour found.
        const QImage shot = dialog()->grab().toImage();
        QVERIFY2(qGray(shot.pixel(dialog()->width() / 2, dialog()->height() - 4)) < 90,
                 qPrintable(QColor(shot.pixel(dialog()->width() / 2, dialog()->height() - 4)).name()));
        dialog()->findChild<QToolButton*>(QStringLiteral("share-close"))->click();
        QTRY_VERIFY(sharing->done);
    }

    // A chosen target and a refused send, for the eye: light and dark.
    void galleryWithAChosenTargetAndAnError_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void galleryWithAChosenTargetAndAnError()
    {
        QFETCH(bool, dark);
        open(shareHome(false));
        ui::applyVelkTheme(rig.host.get(), ui::velkTheme(dark, true));
        auto sharing = started(ui::showShareToChat(rig.host.get(), rig.controller.get(), QStringLiteral("post-1"),
                                                   QStringLiteral("Gold breaks out of its range after the rate decision")));
        QTRY_VERIFY(view());
        QTest::mouseClick(row(QStringLiteral("peer:p1")), Qt::LeftButton);
        rig.script->sendReply = ScriptedReply::json(403, R"({"message":"Sharing is paused."})");
        QTest::mouseClick(view()->sendButton(), Qt::LeftButton);
        QTRY_VERIFY(!view()->sending());
        dialog()->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog()));
        QTest::qWait(100);
        saveScreenshot(dialog()->grab().toImage(), dark ? QStringLiteral("share-to-chat-dark") : QStringLiteral("share-to-chat"));
        // Holds the dialog on screen for that many milliseconds so a person can look at it; when
        // the variable is not set the test goes straight on.
        if (qEnvironmentVariableIsSet("VELK_GALLERY_HOLD_MS"))
            QTest::qWait(qEnvironmentVariableIntValue("VELK_GALLERY_HOLD_MS"));
        dialog()->findChild<QToolButton*>(QStringLiteral("share-close"))->click();
        QTRY_VERIFY(sharing->done);
    }

    void closingDuringASendShowsNoSent()
    {
        open(shareHome(false));
        // The reply comes 300 ms late, which leaves time to close the dialog while the send is
        // still under way.
        rig.script->sendDelayMs = 300;
        auto sharing = started(ui::showShareToChat(rig.host.get(), rig.controller.get(), QStringLiteral("post-1"), {}));
        QTRY_VERIFY(view());
        QTest::mouseClick(row(QStringLiteral("peer:p2")), Qt::LeftButton);
        QTest::mouseClick(view()->sendButton(), Qt::LeftButton);
        QVERIFY(view()->sending());
        // Either way of blocking a second click will do: a disabled button or a hidden one.
        QVERIFY(!view()->sendButton()->isEnabled() || !view()->sendButton()->isVisible());
        dialog()->findChild<QToolButton*>(QStringLiteral("share-close"))->click();
        QTRY_VERIFY(sharing->done);
        QCOMPARE(*sharing->value, false);
        // 400 ms outlasts the 300 ms delay, so the late reply has had its chance to raise a Sent
        // message before the check that none shows.
        QTest::qWait(400);
        QVERIFY(!ui::VelkSnackBar::showing(rig.host.get()));
    }

    void nothingOpensWithoutAChatTheMemberMayUse()
    {
        Json off = shareHome(false);
        off["enabled"] = false;
        open(off);
        auto sharing = started(ui::showShareToChat(rig.host.get(), rig.controller.get(), QStringLiteral("post-1"), {}));
        // Checked without polling: with chat switched off the task has to be finished as soon as
        // it is started, with no dialog and no message.
        QVERIFY(sharing->done);
        QCOMPARE(*sharing->value, false);
        QVERIFY(!ui::VelkSnackBar::showing(rig.host.get()));

        Json paused = shareHome(false);
        paused["me"]["canSend"] = false;
        // Starting over gives a fresh host, so the message found below belongs to the paused
        // account. Here the task also ends at once, but the member is told why.
        open(paused);
        sharing = started(ui::showShareToChat(rig.host.get(), rig.controller.get(), QStringLiteral("post-1"), {}));
        QVERIFY(sharing->done);
        QCOMPARE(*sharing->value, false);
        QVERIFY(!dialog());
        ui::VelkSnackBar* bar = ui::VelkSnackBar::showing(rig.host.get());
        QVERIFY(bar);
        QCOMPARE(bar->text(), QStringLiteral("Chat is paused for your account."));
    }
};

VELK_TEST_MAIN(TestChatShare)
#include "test_chat_share.moc"
