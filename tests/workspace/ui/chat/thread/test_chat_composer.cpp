/*
 * Drives a chat composer through real key and mouse events against a scripted chat service and
 * checks what lands in the field and what is posted. A test opens a thread, which scripts the home
 * answer and one page of history before the controller starts, then builds a composer on that
 * thread inside the rig's host. Mention searches wait on the fake clock, so tests advance it by
 * hand, while network replies and focus changes take real time and are polled. The fixture is
 * started once, and the rig is reset before and cleared after each test.
 */
#include "tests/support/chat_views.h"
#include "tests/support/test_main.h"
#include "workspace/core/chat/chat_thread.h"
#include "workspace/ui/chat/thread/chat_composer.h"
#include "workspace/ui/chat/chat_row_list.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <QToolButton>
#include <QtTest>

using namespace velk;
using namespace velk::chat;
using namespace velk::testing;

namespace {

Json member(const char* id, const char* name)
{
    return Json{{"id", id}, {"name", name}};
}

} // namespace

class ChatComposerTest : public QObject {
    Q_OBJECT

    StoreFixture f;
    ChatViewRig rig;

    // Scripts the service first and starts the controller second, since the inbox is read from the
    // scripted home. It then looks the item up by key, opens it and waits for the history to
    // finish loading. Returns null when the inbox has no item with that key.
    ChatThread* open(const QString& key, bool media = false, int bodyLimit = 4000)
    {
        rig.script->home["items"] = Json::array({chatDirectItem("p1"), chatRoomItem("r1")});
        rig.script->home["rooms"] = Json::array({chatRoom("r1")});
        // The longest body the composer may accept comes from the service, so a test sets it here
        // and not on the composer.
        rig.script->home["limits"] = Json{{"body", bodyLimit}};
        if (media) {
            rig.script->home["media"] = Json{{"enabled", true}};
        }
        // Message 3 is the whole history, and the reply tests fetch it with messageAt(3). Another
        // sequence number here would leave them without a target.
        rig.script->pages = {ScriptedReply::json(200, R"({"messages":[{"seq":3,"id":"m3","sender":"p1","body":"hello there"}]})")};
        awaitTask(rig.controller->start());
        for (const ChatInboxItem& item : rig.controller->items()) {
            if (item.key() == key) {
                ChatThread* thread = rig.controller->openItem(item);
                (void)QTest::qWaitFor([thread] { return !thread->loading(); });
                return thread;
            }
        }
        return nullptr;
    }

    // Counts mention searches only. The same path serves other requests too, so the view parameter
    // tells them apart.
    int searches() const
    {
        int count = 0;
        for (const RecordedRequest& request : f.fake.requestsTo(QStringLiteral("/api/chat"))) {
            count += request.queryValue(QStringLiteral("view")) == QLatin1String("members") ? 1 : 0;
        }
        return count;
    }

    // Keeps overwriting the result, so the last search in the recorded list wins. It is empty when
    // no search was made, which looks the same as a search for nothing.
    QString lastQuery() const
    {
        QString query;
        for (const RecordedRequest& request : f.fake.requestsTo(QStringLiteral("/api/chat"))) {
            if (request.queryValue(QStringLiteral("view")) == QLatin1String("members")) {
                query = request.queryValue(QStringLiteral("q"));
            }
        }
        return query;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void init() { rig.reset(f, QSize(420, 400)); }
    void cleanup() { rig.clear(); }

    void enterSendsOnceAndOtherEntersMakeLines()
    {
        ChatThread* thread = open(QStringLiteral("peer:p1"));
        ui::ChatComposer composer(*thread, rig.host.get());
        composer.resize(400, 300);
        composer.show();
        QPlainTextEdit* field = composer.field();
        // Nothing here gives the field focus: the composer must take it on being shown, and that
        // may need a turn of the event loop.
        QTRY_VERIFY(field->hasFocus());
        auto* send = composer.findChild<QToolButton*>(QStringLiteral("chat-send"));
        QVERIFY(send->isVisible());
        QVERIFY(!send->isEnabled());
        QVERIFY(!composer.findChild<QToolButton*>(QStringLiteral("chat-attach"))->isVisible());

        // Enter on an empty field sends nothing and makes no line.
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(field->toPlainText(), QString());
        QTest::keyClicks(field, QStringLiteral("hi"));
        QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClick(field, Qt::Key_Enter, Qt::KeypadModifier);
        QTest::keyClicks(field, QStringLiteral("yo"));
        // Shift+Return and the keypad's Enter made one line break each, hence two between "hi" and
        // "yo". Only a plain Return sends.
        QCOMPARE(field->toPlainText(), QStringLiteral("hi\n\nyo"));
        QCOMPARE(rig.script->posts("send").size(), 0);

        composer.setReplyTarget(thread->messageAt(3));
        QVERIFY(composer.findChild<QWidget*>(QStringLiteral("chat-replying")));
        QSignalSpy sent(&composer, &ui::ChatComposer::sent);
        QTest::keyClick(field, Qt::Key_Return);
        // The signal, the emptied field and the dropped reply are checked straight after the key
        // press, while the post is polled below. The composer must not wait for the service before
        // it clears itself.
        QCOMPARE(sent.size(), 1);
        QCOMPARE(field->toPlainText(), QString());
        QVERIFY(!composer.replyTarget());
        QTRY_COMPARE(rig.script->posts("send").size(), 1);
        const Json body = models::decodeJson(rig.script->posts("send").first().body);
        QCOMPARE(body.value("body", ""), "hi\n\nyo");
        // Real time for a second post to turn up. Without the wait, the count of one would be read
        // too early to prove anything.
        QTest::qWait(50);
        QCOMPARE(rig.script->posts("send").size(), 1);
    }

    void theBodyLimitCutsPastedTextOutsidePairs()
    {
        ChatThread* thread = open(QStringLiteral("peer:p1"), false, 12);
        ui::ChatComposer composer(*thread, rig.host.get());
        composer.show();
        // Twelve units: the emoji that would straddle the limit is left out whole.
        composer.field()->insertPlainText(QStringLiteral("abcdefghijk") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("z"));
        // Eleven letters leave one unit of the twelve free, and the emoji needs two as a surrogate
        // pair. The "z" behind it would fit but is dropped as well: the text is cut at that point,
        // not filled up with later characters.
        QCOMPARE(composer.field()->toPlainText(), QStringLiteral("abcdefghijk"));
    }

    void anEmojiReplacesTheSelection()
    {
        ChatThread* thread = open(QStringLiteral("peer:p1"));
        ui::ChatComposer composer(*thread, rig.host.get());
        composer.show();
        QPlainTextEdit* field = composer.field();
        QTest::keyClicks(field, QStringLiteral("a bad b"));
        QTextCursor cursor = field->textCursor();
        // In "a bad b" the positions 2 to 5 enclose "bad". The first call sets the anchor and the
        // second moves only the cursor, which makes the selection.
        cursor.setPosition(2);
        cursor.setPosition(5, QTextCursor::KeepAnchor);
        field->setTextCursor(cursor);
        QTest::mouseClick(composer.findChild<QToolButton*>(QStringLiteral("chat-emoji")), Qt::LeftButton);
        QVERIFY(composer.findChild<QWidget*>(QStringLiteral("chat-emoji-panel"))->isVisible());
        QCOMPARE(composer.findChild<QToolButton*>(QStringLiteral("chat-emoji"))->toolTip(), QStringLiteral("Hide emoji"));
        QTest::mouseClick(composer.findChild<QToolButton*>(QStringLiteral("chat-emoji-11")), Qt::LeftButton);
        QCOMPARE(field->toPlainText(), QStringLiteral("a ") + QString::fromUcs4(U"\U0001F44D") + QStringLiteral(" b"));
        QTRY_VERIFY(field->hasFocus());
        // A pick gives the focus back to the field but leaves the panel open, so several emoji can
        // follow one another.
        QVERIFY(composer.findChild<QWidget*>(QStringLiteral("chat-emoji-panel"))->isVisible());
        QCOMPARE(ui::ChatComposer::emoji().size(), 30);
        // This entry is two code points, a sign and its variation selector. Entries are therefore
        // strings, and code that treats one as a single character would break it.
        QCOMPARE(ui::ChatComposer::emoji().at(21), QString::fromUcs4(U"\u26A0\uFE0F"));
    }

    void mentionsSearchOncePerPauseAndPickNames()
    {
        ChatThread* room = open(QStringLiteral("room:r1"));
        // Eight people: the member and seven others. Taking out the member leaves seven, one more
        // than the list shows, so both rules are exercised by one answer.
        rig.script->views[QStringLiteral("members")] = Json{
            {"items", Json::array({member("member-1", "Trader"), member("m1", "Mark Lee"), member("m2", "Mara"),
                                   member("m3", "Marco"), member("m4", "Marek"), member("m5", "Marlo"),
                                   member("m6", "Marty"), member("m7", "Maris")})}};
        ui::ChatComposer composer(*room, rig.host.get());
        composer.show();
        QPlainTextEdit* field = composer.field();
        // After a letter an at sign opens nothing.
        QTest::keyClicks(field, QStringLiteral("hi@mar"));
        // Longer than the 300 ms pause that starts a search, so a mention opened by mistake would
        // have asked the service by now.
        f.clock->advance(400);
        QTest::qWait(20);
        QCOMPARE(searches(), 0);

        field->clear();
        QTest::keyClicks(field, QStringLiteral("hi"));
        QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(field, QStringLiteral("@mar"));
        f.clock->advance(200);
        // This key restarts the pause. At the next check 499 ms have passed since "@mar" but only
        // 299 since the "k", so nothing may be asked yet; one more millisecond completes the 300.
        QTest::keyClick(field, Qt::Key_K);
        f.clock->advance(299);
        QCOMPARE(searches(), 0);
        f.clock->advance(1);
        QTRY_COMPARE(searches(), 1);
        // One request for the finished word, and none for "mar" on the way there.
        QCOMPARE(lastQuery(), QStringLiteral("mark"));
        // The member and a seventh candidate are left out.
        QTRY_COMPARE(composer.candidates().size(), 6);
        // Names such as Mara do not contain "mark" and still fill the six places. The composer
        // shows what the service answers and does not narrow it by the query.
        QVERIFY(std::none_of(composer.candidates().cbegin(), composer.candidates().cend(),
                             [](const ChatProfile& p) { return p.id == QLatin1String("member-1"); }));
        auto* list = composer.findChild<ui::ChatRowList*>(QStringLiteral("chat-mention-list"));
        QVERIFY(list);
        QVERIFY(list->height() <= 176);

        QTest::mouseClick(list->row(QStringLiteral("chat-mention-pick-m1")), Qt::LeftButton, {}, QPoint(30, 10));
        // The pick replaces the typed "@mark" with the full name and a space after it, and leaves
        // the line above alone.
        QCOMPARE(field->toPlainText(), QStringLiteral("hi\n@Mark Lee "));
        QVERIFY(composer.candidates().isEmpty());
        // A turn of the event loop lets a deferred deletion of the list take place before the list
        // is looked up.
        QTest::qWait(0);
        QVERIFY(!composer.findChild<ui::ChatRowList*>(QStringLiteral("chat-mention-list")));
        QCOMPARE(composer.pickedMentions().size(), 1);

        // Sending takes the mentions along.
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE(rig.script->posts("send").size(), 1);
        QVERIFY(composer.pickedMentions().isEmpty());
    }

    // Five picked mentions are the most a message takes: with the fifth in place, a further at
    // sign starts no search. Each round waits for candidates before it looks for the list, because
    // the list exists only while there are some.
    void fivePickedMentionsOpenNothing()
    {
        ChatThread* room = open(QStringLiteral("room:r1"));
        rig.script->views[QStringLiteral("members")] = Json{{"items", Json::array({member("m1", "Ann"), member("m2", "Bea"),
                                                                                  member("m3", "Cy"), member("m4", "Dee"),
                                                                                  member("m5", "Eve")})}};
        ui::ChatComposer composer(*room, rig.host.get());
        composer.show();
        QPlainTextEdit* field = composer.field();
        for (const char* id : {"m1", "m2", "m3", "m4", "m5"}) {
            QTest::keyClicks(field, QStringLiteral("@xy"));
            f.clock->advance(300);
            QTRY_VERIFY(!composer.candidates().isEmpty());
            QTest::mouseClick(composer.findChild<ui::ChatRowList*>(QStringLiteral("chat-mention-list"))
                                  ->row(QStringLiteral("chat-mention-pick-") + QLatin1String(id)),
                              Qt::LeftButton, {}, QPoint(30, 10));
        }
        QCOMPARE(composer.pickedMentions().size(), 5);
        // Compared with a count taken here, so the check does not depend on how many searches the
        // five picks needed.
        const int before = searches();
        QTest::keyClicks(field, QStringLiteral("@xy"));
        f.clock->advance(300);
        QTest::qWait(50);
        QCOMPARE(searches(), before);
    }

    void aBlockBeforeTheRebuildKeepsWhatWasTyped()
    {
        ChatThread* thread = open(QStringLiteral("peer:p1"), true);
        ui::ChatComposer composer(*thread, rig.host.get());
        composer.show();
        // With media, an empty field shows the voice button.
        QVERIFY(composer.findChild<QToolButton*>(QStringLiteral("chat-voice"))->isVisible());
        QVERIFY(!composer.findChild<QToolButton*>(QStringLiteral("chat-send"))->isVisible());
        QTest::keyClicks(composer.field(), QStringLiteral("keep me"));
        QVERIFY(composer.findChild<QToolButton*>(QStringLiteral("chat-send"))->isVisible());
        composer.setReplyTarget(thread->messageAt(3));

        // A result of nullopt means the service accepted the block. The same composer is used
        // right after it, so Return meets a thread that can no longer be written to while the
        // field still holds text.
        QCOMPARE(awaitTask(thread->block(true)), std::nullopt);
        QVERIFY(!thread->canWrite());
        QTest::keyClick(composer.field(), Qt::Key_Return);
        QCOMPARE(composer.field()->toPlainText(), QStringLiteral("keep me"));
        QVERIFY(composer.replyTarget());
        QTest::qWait(50);
        QCOMPARE(rig.script->posts("send").size(), 0);

        // Unblocking and sending the same text proves that the refused Return lost nothing.
        QCOMPARE(awaitTask(thread->block(false)), std::nullopt);
        QTest::keyClick(composer.field(), Qt::Key_Return);
        QTRY_COMPARE(rig.script->posts("send").size(), 1);
        QCOMPARE(models::decodeJson(rig.script->posts("send").first().body).value("body", ""), "keep me");
    }

    // Composers in both themes, one with the emoji panel and a reply, for a
    // person to look at (VELK_SCREENSHOT_DIR, VELK_GALLERY_HOLD_MS).
    void gallery()
    {
        ChatThread* room = open(QStringLiteral("room:r1"), true);
        rig.script->views[QStringLiteral("members")]
            = Json{{"items", Json::array({member("m1", "Mark Lee"), Json{{"id", "m2"}, {"name", "Mara"}, {"team", true}}})}};
        QList<ui::ChatComposer*> composers;
        for (QVBoxLayout* column : rig.themedColumns(QSize(860, 420))) {
            column->addStretch(1);
            auto* composer = new ui::ChatComposer(*room, column->parentWidget());
            column->addWidget(composer);
            composers.append(composer);
        }
        for (ui::ChatComposer* composer : composers) {
            composer->setReplyTarget(room->messageAt(3));
            QTest::mouseClick(composer->findChild<QToolButton*>(QStringLiteral("chat-emoji")), Qt::LeftButton);
            // The unfinished "@ma" leaves a search waiting in each composer. They share one fake
            // clock, so the single advance below ends the pauses together.
            QTest::keyClicks(composer->field(), QStringLiteral("Morning all, @ma"));
        }
        f.clock->advance(300);
        QTRY_VERIFY(!composers.last()->candidates().isEmpty());
        QVERIFY(rig.showGallery(QStringLiteral("chat-composer")));
    }
};

VELK_TEST_MAIN(ChatComposerTest)
#include "test_chat_composer.moc"
