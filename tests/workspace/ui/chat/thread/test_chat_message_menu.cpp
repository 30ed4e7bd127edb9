/*
 * Opens the context menu of a chat message in a full thread view and checks which entries it
 * offers and what each choice does. A test scripts the home answer and one page of messages, shows
 * the thread, right-clicks a row's content and then triggers an entry or dismisses the menu. Menu,
 * dialog and replies arrive asynchronously, so the helpers poll for them and return null when
 * nothing comes. Results are read from the recorded posts, the composer, the clipboard and the
 * snack bar.
 */
#include "tests/support/chat_views.h"
#include "tests/support/screen_lookups.h"
#include "tests/workspace/ui/chat/thread/chat_thread_rig.h"
#include "tests/support/test_main.h"
#include "workspace/core/chat/chat_thread.h"
#include "workspace/ui/chat/chat_row_list.h"
#include "workspace/ui/chat/thread/chat_composer.h"
#include "workspace/ui/chat/thread/chat_message_menu.h"
#include "workspace/ui/chat/thread/chat_message_row.h"
#include "workspace/ui/chat/thread/chat_thread_view.h"
#include "workspace/ui/components/overlays/action_dialog.h"
#include "workspace/ui/components/overlays/snack_bar.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QWidgetAction>

using namespace velk;
using namespace velk::chat;
using namespace velk::testing;

namespace {

// Takes the sender before the body, the other way round from chatMessage, so that most tests can
// leave the body out.
Json menuMessage(qint64 seq, const char* sender, const char* body = "hello there")
{
    return chatMessage(seq, body, sender);
}

// What the open menu offers: "reactions" for the quick row, then each
// entry's value.
QStringList menuEntries(QMenu* menu)
{
    QStringList entries;
    for (QAction* action : menu->actions()) {
        // Widget actions carry no value of their own. The quick reactions are known by their
        // widget's name, and other widget actions and separators are passed over, so the result
        // holds the choices in menu order.
        if (auto* row = qobject_cast<QWidgetAction*>(action)) {
            if (row->defaultWidget() && row->defaultWidget()->objectName() == QLatin1String("chat-menu-reactions")) {
                entries << QStringLiteral("reactions");
            }
            continue;
        }
        if (!action->isSeparator()) {
            entries << action->data().toString();
        }
    }
    return entries;
}

// Counts posts of whatever action. A zero here proves that nothing at all was sent, which a look
// at one action's posts could not.
int chatPosts(const FakeService& fake)
{
    int count = 0;
    for (const RecordedRequest& request : fake.requestsTo(QStringLiteral("/api/chat"))) {
        count += request.method == "POST" ? 1 : 0;
    }
    return count;
}

} // namespace

class ChatMessageMenuTest : public QObject {
    Q_OBJECT

    StoreFixture f;
    ChatViewRig rig;
    std::unique_ptr<ui::ChatThreadView> view;
    ChatThread* thread = nullptr;

    // The thread of `key` on screen, its history one page of `messages`.
    void show(const QString& key, Json messages, bool blocked = false)
    {
        // The home answer has to be in place before the thread is shown, because the inbox item is
        // found through it.
        rig.script->home["items"] = Json::array({chatDirectItem("p1"), chatRoomItem("r1")});
        rig.script->home["rooms"] = Json::array({chatRoom("r1")});
        Json page{{"messages", std::move(messages)}, {"more", false}};
        if (blocked) {
            // The field is added only for a blocked thread; otherwise the page leaves it out
            // instead of saying false.
            page["blockedByMe"] = true;
        }
        ShownChatThread shown = showChatThread(rig, key, page);
        thread = shown.thread;
        view = std::move(shown.view);
        QVERIFY(view);
    }

    // Null when the list has no row under that name, or when the widget there is of another type.
    ui::ChatMessageRow* row(qint64 seq) const
    {
        return qobject_cast<ui::ChatMessageRow*>(view->list()->row(QStringLiteral("chat-message-%1").arg(seq)));
    }

    // A secondary click on the message's content, and the menu it opened.
    QMenu* openMenu(qint64 seq)
    {
        // A missing row and a menu that never opens both give null. A test that expects no menu
        // must therefore check separately that the row is there.
        ui::ChatMessageRow* shown = row(seq);
        if (!shown) {
            return nullptr;
        }
        QTest::mouseClick(shown->content(), Qt::RightButton, {}, QPoint(4, 4));
        // Polled for up to two seconds. A test that expects no menu spends that whole time here.
        QMenu* menu = nullptr;
        (void)QTest::qWaitFor([&] { return (menu = openPopupMenu(rig.host.get())) != nullptr; }, 2000);
        return menu;
    }

    ui::ActionDialog* reportDialog() const
    {
        // Only a visible dialog counts, since a closed one may stay among the host's children
        // until it is deleted. The search starts at the host, so it also works once the view is
        // gone.
        for (auto* dialog : rig.host->findChildren<ui::ActionDialog*>(QStringLiteral("chat-report-dialog"))) {
            if (dialog->isVisible()) {
                return dialog;
            }
        }
        return nullptr;
    }

    // Reads the snack bar through the view, so it is of use only while the view exists.
    QString snack() const
    {
        return testing::shownSnack(view.get());
    }

    // Opens the report dialog of message 1 from its menu.
    ui::ActionDialog* openReport()
    {
        QMenu* menu = openMenu(1);
        if (!menu) {
            return nullptr;
        }
        // The entry is triggered directly, without a click at its place in the menu. The dialog
        // then appears in its own time and is polled for.
        ui::popupMenuAction(menu, QStringLiteral("report"))->trigger();
        ui::ActionDialog* dialog = nullptr;
        (void)QTest::qWaitFor([&] { return (dialog = reportDialog()) != nullptr; }, 2000);
        return dialog;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void init()
    {
        rig.reset(f, QSize(380, 560));
        // The clipboard outlives a test, so words copied by an earlier one would spoil the check
        // that Escape copies nothing.
        QGuiApplication::clipboard()->clear();
    }
    void cleanup()
    {
        // The view shows a thread that belongs to the rig's session, so it has to go before the
        // rig is cleared.
        view.reset();
        rig.clear();
    }

    void offersWhatTheMemberMayDo_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("blocked");
        QTest::addColumn<bool>("team");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QStringList>("entries");
        const QString other = QStringLiteral("p1");
        const QString own = QStringLiteral("member-1");
        const QString words = QStringLiteral("hello there");
        // A block takes away the reactions and the reply, while copying stays. The last entry
        // depends on the author: one's own message can be removed, another's reported.
        QTest::newRow("blocked direct, theirs")
            << QStringLiteral("peer:p1") << true << false << other << words << chatTexts({"copy", "report"});
        QTest::newRow("blocked direct, own")
            << QStringLiteral("peer:p1") << true << false << own << words << chatTexts({"copy", "remove"});
        QTest::newRow("direct, theirs") << QStringLiteral("peer:p1") << false << false << other << words
                                        << chatTexts({"reactions", "reply", "copy", "report"});
        // Team members remove others' messages in rooms only.
        QTest::newRow("direct, team, theirs") << QStringLiteral("peer:p1") << false << true << other << words
                                              << chatTexts({"reactions", "reply", "copy", "report"});
        QTest::newRow("room, own") << QStringLiteral("room:r1") << false << false << own << words
                                   << chatTexts({"reactions", "reply", "copy", "remove"});
        // A team member in a room gets both: removal, which others have for their own messages
        // only, and the report.
        QTest::newRow("room, team, theirs") << QStringLiteral("room:r1") << false << true << other << words
                                            << chatTexts({"reactions", "reply", "copy", "remove", "report"});
    }
    void offersWhatTheMemberMayDo()
    {
        QFETCH(QString, key);
        QFETCH(bool, blocked);
        QFETCH(bool, team);
        QFETCH(QString, sender);
        QFETCH(QString, body);
        QFETCH(QStringList, entries);
        // Set before the thread is shown, because showing it is what reads the home answer.
        rig.script->home["me"]["team"] = team;
        show(key, Json::array({menuMessage(1, sender.toUtf8().constData(), body.toUtf8().constData())}), blocked);
        QMenu* menu = openMenu(1);
        QVERIFY(menu);
        // Compares the order as well as the choice of entries.
        QCOMPARE(menuEntries(menu), entries);
        if (entries.contains(QStringLiteral("reactions"))) {
            // The first six of the service's reactions, in its order.
            auto* reactions = menu->findChild<QWidget*>(QStringLiteral("chat-menu-reactions"));
            QCOMPARE(reactions->height(), 44);
            QVERIFY(menu->findChild<QAbstractButton*>(QStringLiteral("chat-menu-react-👍")));
        }
        QTest::keyClick(menu, Qt::Key_Escape);
        QTRY_VERIFY(!openPopupMenu(rig.host.get()));
    }

    void aSharedPostsFillerIsNotCopiedAndARemovedMessageOpensNothing()
    {
        // A shared post carries a ready-made sentence as its body. Nobody wrote those words, so
        // the entry for copying is missing although the body is not empty.
        Json share = menuMessage(1, "p1", "Shared a post from Ada");
        share["kind"] = "share";
        share["share"] = Json{{"postId", "post-1"}, {"author", "Ada"}};
        Json removed = menuMessage(2, "p1", "");
        removed["deleted"] = true;
        show(QStringLiteral("peer:p1"), Json::array({share, removed}));
        QMenu* menu = openMenu(1);
        QVERIFY(menu);
        QCOMPARE(menuEntries(menu), (chatTexts({"reactions", "reply", "report"})));
        QTest::keyClick(menu, Qt::Key_Escape);
        QTRY_VERIFY(!openPopupMenu(rig.host.get()));
        // Shows that the removed message still has a row, so the null from openMenu below can only
        // mean that no menu came.
        QVERIFY(row(2));
        QVERIFY(!openMenu(2));
    }

    void escapeClosesTheMenuWithoutAChoice()
    {
        show(QStringLiteral("peer:p1"), Json::array({menuMessage(1, "p1")}));
        QMenu* menu = openMenu(1);
        QVERIFY(menu);
        QTest::keyClick(menu, Qt::Key_Escape);
        QTRY_VERIFY(!openPopupMenu(rig.host.get()));
        // Gives a late post or dialog time to appear before the checks that there was none.
        QTest::qWait(50);
        QCOMPARE(chatPosts(f.fake), 0);
        QVERIFY(!view->composer()->replyTarget());
        QVERIFY(QGuiApplication::clipboard()->text().isEmpty());
        QVERIFY(!reportDialog());
    }

    void replyTargetsTheMessageAndFocusesTheComposer()
    {
        show(QStringLiteral("peer:p1"), Json::array({menuMessage(1, "p1"), menuMessage(2, "p1", "second")}));
        QWidget* field = view->composer()->field();
        // Moves the focus off the composer first. Otherwise the field might hold it from the start
        // and the last check would pass without the reply doing anything.
        view->list()->setFocus(Qt::OtherFocusReason);
        QCOMPARE(rig.host->focusWidget(), view->list());
        QMenu* menu = openMenu(2);
        QVERIFY(menu);
        ui::popupMenuAction(menu, QStringLiteral("reply"))->trigger();
        QTRY_VERIFY(view->composer()->replyTarget().has_value());
        // The menu was opened on the second of two messages, so the target must follow the clicked
        // row and not simply be the first message.
        QCOMPARE(view->composer()->replyTarget()->seq, qint64(2));
        QVERIFY(view->findChild<QWidget*>(QStringLiteral("chat-replying")));
        // The window's focus, whichever window the platform made active.
        QCOMPARE(rig.host->focusWidget(), field);
    }

    void copyLeavesTheWordsOnTheClipboard()
    {
        // The emoji lies outside the basic plane, so the text must reach the clipboard with its
        // surrogate pair whole.
        show(QStringLiteral("peer:p1"), Json::array({menuMessage(1, "p1", "Gold at 2,400 😀")}));
        QMenu* menu = openMenu(1);
        QVERIFY(menu);
        ui::popupMenuAction(menu, QStringLiteral("copy"))->trigger();
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Gold at 2,400 😀"));
        QCOMPARE(chatPosts(f.fake), 0);
        QVERIFY(snack().isEmpty());
    }

    void aQuickReactionTogglesTheMembersOwn_data()
    {
        QTest::addColumn<bool>("alreadyMine");
        QTest::newRow("new") << false;
        QTest::newRow("withdrawn") << true;
    }
    void aQuickReactionTogglesTheMembersOwn()
    {
        QFETCH(bool, alreadyMine);
        Json message = menuMessage(1, "p1");
        // Somebody else's reaction is there in both cases, with the count at 2, and only the
        // "mine" flag differs. The toggle has to follow that flag and not the presence of the
        // emoji.
        message["reactions"] = Json::array({Json{{"emoji", "❤️"}, {"count", 2}, {"mine", alreadyMine}}});
        show(QStringLiteral("peer:p1"), Json::array({message}));
        QMenu* menu = openMenu(1);
        QVERIFY(menu);
        auto* heart = menu->findChild<QAbstractButton*>(QStringLiteral("chat-menu-react-❤️"));
        QVERIFY(heart);
        QTest::mouseClick(heart, Qt::LeftButton);
        QTRY_COMPARE(rig.script->posts("react").size(), 1);
        const Json sent = models::decodeJson(rig.script->posts("react").first().body);
        QCOMPARE(sent.value("emoji", ""), std::string("❤️"));
        QCOMPARE(sent.value("seq", 0), 1);
        // A reaction the member has not given is sent with "on" true, and one already given with
        // "on" false.
        QCOMPARE(sent.value("on", !alreadyMine), !alreadyMine);
        QTRY_VERIFY(!openPopupMenu(rig.host.get()));
    }

    void removalHasNoQuestionAndRefusalsShowTheThreadsSentence_data()
    {
        QTest::addColumn<QString>("emoji");
        QTest::addColumn<QString>("action");
        // An empty emoji marks the case that goes through the menu entry; the other case presses a
        // quick reaction.
        QTest::newRow("remove") << QString() << QStringLiteral("delete");
        QTest::newRow("react") << QStringLiteral("👍") << QStringLiteral("react");
    }
    void removalHasNoQuestionAndRefusalsShowTheThreadsSentence()
    {
        QFETCH(QString, emoji);
        QFETCH(QString, action);
        // The member's own message, because a direct chat offers removal for those only.
        show(QStringLiteral("peer:p1"), Json::array({menuMessage(1, "member-1")}));
        // Once through, once refused.
        for (const bool refused : {false, true}) {
            if (refused) {
                rig.script->actionReply = ScriptedReply::json(403, R"({"message":"You cannot do that here."})");
            }
            QMenu* menu = openMenu(1);
            QVERIFY(menu);
            if (emoji.isEmpty()) {
                ui::popupMenuAction(menu, QStringLiteral("remove"))->trigger();
            } else {
                QTest::mouseClick(
                    menu->findChild<QAbstractButton*>(QStringLiteral("chat-menu-react-") + emoji), Qt::LeftButton);
            }
            // Posts add up over the two rounds: one after the accepted round, two after the
            // refused one.
            QTRY_COMPARE(rig.script->posts(action.toUtf8().constData()).size(), refused ? 2 : 1);
            QTRY_VERIFY(!openPopupMenu(rig.host.get()));
            if (refused) {
                QTRY_COMPARE(snack(), QStringLiteral("You cannot do that here."));
            } else {
                // Success is silent. The wait gives a snack bar time to appear before its absence
                // is checked.
                QTest::qWait(50);
                QVERIFY(snack().isEmpty());
            }
        }
        QVERIFY(!reportDialog());
    }

    void aReportSendsTheChosenReasonAndTheTrimmedNote()
    {
        // One reason that has a label of its own and one that has none: "spam" is shown as "Spam",
        // while "abuse" appears just as the service wrote it.
        rig.script->home["reportReasons"] = Json::array({"spam", "abuse"});
        show(QStringLiteral("peer:p1"), Json::array({menuMessage(1, "p1")}));
        ui::ActionDialog* dialog = openReport();
        QVERIFY(dialog);
        QCOMPARE(dialog->width(), 360);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Report this message"));
        QList<QRadioButton*> choices = dialog->findChildren<QRadioButton*>();
        QCOMPARE(choices.size(), 2);
        QCOMPARE(choices.at(0)->text(), QStringLiteral("Spam"));
        QCOMPARE(choices.at(1)->text(), QStringLiteral("abuse"));
        QVERIFY(choices.at(0)->isChecked());
        // A radio button reacts on its indicator and label only, not over its full width, so the
        // click goes near the left edge at half height.
        QTest::mouseClick(choices.at(1), Qt::LeftButton, {}, QPoint(6, choices.at(1)->height() / 2));
        QVERIFY(choices.at(1)->isChecked());
        auto* note = dialog->findChild<QPlainTextEdit*>(QStringLiteral("chat-report-note"));
        QTest::keyClicks(note, QStringLiteral(" see above "));
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("chat-report-send")), Qt::LeftButton);
        QTRY_COMPARE(rig.script->posts("report").size(), 1);
        const Json sent = models::decodeJson(rig.script->posts("report").first().body);
        QCOMPARE(sent.value("reason", ""), std::string("abuse"));
        // The fallback "?" tells a missing note from an empty one.
        QCOMPARE(sent.value("note", "?"), std::string("see above"));
        QCOMPARE(sent.value("seq", 0), 1);
        QTRY_COMPARE(snack(), QStringLiteral("Report sent to the Quenzar team."));
    }

    void aReportWithoutReasonsIsSomethingElseAndItsNoteIsCapped()
    {
        // With no reasons from the service the dialog still needs a choice, so it offers a single
        // one that is sent as "other".
        rig.script->home["reportReasons"] = Json::array();
        rig.script->actionReply = ScriptedReply::json(429, R"({"message":"You reported a lot today."})");
        show(QStringLiteral("peer:p1"), Json::array({menuMessage(1, "p1")}));
        ui::ActionDialog* dialog = openReport();
        QVERIFY(dialog);
        QList<QRadioButton*> choices = dialog->findChildren<QRadioButton*>();
        QCOMPARE(choices.size(), 1);
        QCOMPARE(choices.first()->text(), QStringLiteral("Something else"));
        auto* note = dialog->findChild<QPlainTextEdit*>(QStringLiteral("chat-report-note"));
        note->setPlainText(QString(600, QLatin1Char('x')));
        // Of the 600 characters set at once, 500 stay. The cap holds for text put in as a whole,
        // not only for typing.
        QCOMPARE(note->toPlainText().size(), 500);
        note->setPlainText(QStringLiteral("   "));
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("chat-report-send")), Qt::LeftButton);
        QTRY_COMPARE(rig.script->posts("report").size(), 1);
        const Json sent = models::decodeJson(rig.script->posts("report").first().body);
        QCOMPARE(sent.value("reason", ""), std::string("other"));
        // Three spaces trim down to nothing, and the note is still sent, as an empty string.
        QCOMPARE(sent.value("note", "?"), std::string(""));
        // The refusal's sentence takes the success sentence's place.
        QTRY_COMPARE(snack(), QStringLiteral("You reported a lot today."));
    }

    void aReportClosedOtherwiseSendsNothing_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("escape") << true;
        QTest::newRow("cancel") << false;
    }
    void aReportClosedOtherwiseSendsNothing()
    {
        QFETCH(bool, escape);
        show(QStringLiteral("peer:p1"), Json::array({menuMessage(1, "p1")}));
        ui::ActionDialog* dialog = openReport();
        QVERIFY(dialog);
        // A typed note makes sure that a dialog already filled in is dropped as well.
        QTest::keyClicks(
            dialog->findChild<QPlainTextEdit*>(QStringLiteral("chat-report-note")), QStringLiteral("spam"));
        if (escape) {
            QTest::keyClick(dialog, Qt::Key_Escape);
        } else {
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("chat-report-cancel")), Qt::LeftButton);
        }
        QTRY_VERIFY(!reportDialog());
        QTest::qWait(50);
        QCOMPARE(chatPosts(f.fake), 0);
        QVERIFY(snack().isEmpty());
    }

    void aViewClosedWhileTheDialogIsOpenClosesItUnanswered()
    {
        show(QStringLiteral("peer:p1"), Json::array({menuMessage(1, "p1")}));
        ui::ActionDialog* dialog = openReport();
        QVERIFY(dialog);
        // The view goes while its dialog waits for an answer. The dialog must close without being
        // taken for a confirmed report.
        view.reset();
        QTRY_VERIFY(!reportDialog());
        QTest::qWait(50);
        QCOMPARE(chatPosts(f.fake), 0);
    }
};

VELK_TEST_MAIN(ChatMessageMenuTest)

#include "test_chat_message_menu.moc"
