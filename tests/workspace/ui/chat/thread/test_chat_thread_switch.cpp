/*
 * Drives one chat view through a switch from a room to a direct thread and back, checking that
 * per-thread state is dropped and typed text is kept. Both threads are opened and loaded through
 * the rig's controller before the view exists, so each switch shows state the thread already
 * holds. The room is first given as much to lose as possible: a fund read, a picked mention, open
 * candidates and a reply target. Later steps rely on what earlier ones left behind, so their order
 * matters.
 */
#include "tests/support/chat_views.h"
#include "tests/support/test_main.h"
#include "workspace/core/chat/chat_thread.h"
#include "workspace/ui/chat/chat_row_list.h"
#include "workspace/ui/chat/thread/chat_composer.h"
#include "workspace/ui/chat/thread/chat_fund_reads.h"
#include "workspace/ui/chat/thread/chat_message_row.h"
#include "workspace/ui/chat/thread/chat_thread_view.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

using namespace velk;
using namespace velk::chat;
using namespace velk::testing;

namespace {

// Three messages; with `fund`, the oldest is a fund application's card.
ScriptedReply switchPage(const char* prefix, bool fund = false)
{
    // Sequence numbers run from 1 to 3, so messages[0] below is the oldest, and the prefix in each
    // body tells which thread a row came from: "room 3" against "direct 3".
    Json messages = Json::array();
    for (qint64 seq = 1; seq <= 3; ++seq) {
        messages.push_back(chatMessage(seq, (std::string(prefix) + " " + std::to_string(seq)).c_str()));
    }
    if (fund) {
        messages[0]["kind"] = "fund";
        messages[0]["fund"] = Json{{"application", "app-1"}};
    }
    return ScriptedReply::json(200, models::encodeJson(Json{{"messages", messages}, {"more", false}}));
}

} // namespace

class ChatThreadSwitchTest : public QObject {
    Q_OBJECT

    StoreFixture f;
    ChatViewRig rig;

    // Opens the inbox item with this key and waits until its first load has ended, whether in rows
    // or in an error. Returns null when no item matches, which the caller has to check.
    ChatThread* open(const QString& key)
    {
        for (const ChatInboxItem& item : rig.controller->items()) {
            if (item.key() == key) {
                ChatThread* thread = rig.controller->openItem(item);
                (void)QTest::qWaitFor([thread] { return !thread->loading(); });
                return thread;
            }
        }
        return nullptr;
    }

    // A widget counts as visible only when its ancestors are too, so the view must have been shown
    // before this can be true. A widget that does not exist counts as not shown.
    static bool shown(const QWidget& view, const char* key)
    {
        const auto* widget = view.findChild<QWidget*>(QString::fromLatin1(key));
        return widget && widget->isVisible();
    }

    // Returns a readable placeholder instead of failing when the row or its words are absent, so a
    // `contains` check on the result fails without a null access.
    static QString rowText(ui::ChatThreadView& view, qint64 seq)
    {
        QWidget* row = view.list()->row(QStringLiteral("chat-message-") + QString::number(seq));
        if (!row) {
            return QStringLiteral("<no row>");
        }
        const auto* words = row->findChild<ui::ChatWords*>();
        return words ? words->text() : QStringLiteral("<no words>");
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void init() { rig.reset(f, QSize(420, 520)); }
    void cleanup() { rig.clear(); }

    void anotherThreadTakesItsOwnPlace()
    {
        rig.script->home["items"] = Json::array({chatRoomItem("r1"), chatDirectItem("p1")});
        rig.script->home["rooms"] = Json::array({chatRoom("r1")});
        // Replies are used in the order the threads are opened below: the room takes the page with
        // the fund card, the direct thread takes the 500.
        rig.script->pages = {switchPage("room", true), ScriptedReply::json(500, R"({"message":"History is resting."})")};
        f.fake.on("GET", "/api/fund", ScriptedReply::json(200, R"({"application":{"status":"approved"}})"));
        awaitTask(rig.controller->start());
        ChatThread* room = open(QStringLiteral("room:r1"));
        ChatThread* direct = open(QStringLiteral("peer:p1"));
        QVERIFY(room && direct);

        ui::ChatThreadView view(*room, rig.host.get());
        view.resize(rig.host->size());
        view.show();
        QTRY_VERIFY(shown(view, "chat-messages"));
        QVERIFY(rowText(view, 3).contains(QStringLiteral("room 3")));
        // Waits until the fund read is really held, or the later check that it is empty would
        // prove nothing.
        QTRY_VERIFY(view.fundReads()->peek(QStringLiteral("app-1")).has_value());
        ui::ChatComposer* composer = view.composer();
        rig.script->views[QStringLiteral("members")] = Json{{"items", Json::array({Json{{"id", "m1"}, {"name", "Mark Lee"}}, Json{{"id", "m2"}, {"name", "Mara"}}})}};
        QTest::keyClicks(composer->field(), QStringLiteral("@Mar"));
        // The member search waits for a pause measured on the manual clock, so the test moves that
        // clock instead of sleeping.
        f.clock->advance(ui::ChatComposer::searchPauseMs);
        QTRY_VERIFY(!composer->candidates().isEmpty());
        QTest::mouseClick(view.findChild<ui::ChatRowList*>(QStringLiteral("chat-mention-list"))
                              ->row(QStringLiteral("chat-mention-pick-m1")),
                          Qt::LeftButton, {}, QPoint(30, 10));
        QCOMPARE(composer->pickedMentions().size(), 1);
        // A second, unfinished mention leaves the candidate list open, so the switch has both a
        // picked mention and a live list to clear.
        QTest::keyClicks(composer->field(), QStringLiteral("and @Ma"));
        f.clock->advance(ui::ChatComposer::searchPauseMs);
        QTRY_VERIFY(!composer->candidates().isEmpty());
        composer->setReplyTarget(room->messageAt(2));
        QTRY_VERIFY(shown(view, "chat-replying"));
        QVERIFY(!shown(view, "chat-error-line"));

        // The direct thread: its failed first load, no rows, the peer typing.
        rig.dialer->socket(chatHubAddress)->receive(Json{{"t", "typing"}, {"conversation", "c_p1"}});
        // The event reaches the direct thread while the view still shows the room, so the typing
        // line seen later must come from the thread's state at the switch, not from a fresh event.
        QTRY_VERIFY(direct->peerTyping());
        view.setThread(*direct);
        QCOMPARE(view.thread(), direct);
        // One turn of the event loop lets work queued by the switch finish before visibility is
        // read.
        QTest::qWait(0);
        QVERIFY(shown(view, "chat-error-line"));
        QCOMPARE(view.findChild<QLabel*>(QStringLiteral("chat-error-text"))->text(), QStringLiteral("History is resting."));
        QVERIFY(shown(view, "chat-typing"));
        QVERIFY(shown(view, "chat-empty"));
        QVERIFY(!view.list()->row(QStringLiteral("chat-message-3")));
        // What belonged to the room is gone; the typed text stays.
        QVERIFY(!composer->replyTarget());
        QVERIFY(!shown(view, "chat-replying"));
        QVERIFY(composer->pickedMentions().isEmpty());
        QVERIFY(composer->candidates().isEmpty());
        QVERIFY(!view.findChild<ui::ChatRowList*>(QStringLiteral("chat-mention-list")));
        // The pick turned "@Mar" into "@Mark Lee " and "and @Ma" was typed after it. The words
        // survive as plain text although the mention behind them is gone.
        QCOMPARE(composer->field()->toPlainText(), QStringLiteral("@Mark Lee and @Ma"));
        QCOMPARE(view.fundReads()->size(), 0);

        // The room no longer drives the view, the direct thread does.
        rig.script->pages = {switchPage("direct")};
        QTest::mouseClick(view.findChild<QPushButton*>(QStringLiteral("chat-error-retry")), Qt::LeftButton);
        QTRY_VERIFY(shown(view, "chat-messages"));
        QVERIFY(rowText(view, 3).contains(QStringLiteral("direct 3")));
        QVERIFY(!shown(view, "chat-error-line"));
        rig.dialer->socket(QStringLiteral("/api/chat/channel?name=room%3Ar_r1"))
            ->receive(Json{{"t", "message"}, {"message", chatMessage(4, "room 4")}});
        // The room's own model must hold message 4 first. Only then does the wait below show that
        // the view ignored it, rather than that it had not arrived.
        QTRY_VERIFY(room->messageAt(4).has_value());
        QTest::qWait(20);
        QVERIFY(!view.list()->row(QStringLiteral("chat-message-4")));

        // Sending goes to the thread shown.
        composer->field()->setPlainText(QStringLiteral("to the peer"));
        QTest::keyClick(composer->field(), Qt::Key_Return);
        QTRY_COMPARE(rig.script->posts("send").size(), 1);
        // The body names the peer, so the reused composer sends to the direct thread and not to
        // the room it was made with.
        QCOMPARE(models::decodeJson(rig.script->posts("send").first().body).value("peer", ""), "p1");

        // Back to the room: its rows, with the newer message, and no typing line.
        view.setThread(*room);
        QTest::qWait(0);
        // Row 4 arrived while the room was off screen, so the switch has to build rows from the
        // thread's current messages, not from what the view showed last.
        QVERIFY(rowText(view, 4).contains(QStringLiteral("room 4")));
        QVERIFY(!shown(view, "chat-typing"));
    }
};

VELK_TEST_MAIN(ChatThreadSwitchTest)

#include "test_chat_thread_switch.moc"
