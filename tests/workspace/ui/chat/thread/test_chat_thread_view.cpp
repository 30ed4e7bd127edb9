/*
 * Checks what a chat view shows in each state of its thread: first load, empty, failed, long
 * history, closed to writing, and not yet known. Most tests script the history replies, call
 * `start` to load the home, open a thread by key and then build the view on it. Replies must be in
 * place before the call that reads them, and a delay on a reply keeps a passing state visible long
 * enough to check. The last function lays the same view out for a person to look at.
 */
#include "tests/support/chat_views.h"
#include "tests/support/test_main.h"
#include "workspace/core/chat/chat_thread.h"
#include "workspace/ui/chat/thread/chat_composer.h"
#include "workspace/ui/chat/thread/chat_message_list.h"
#include "workspace/ui/chat/thread/chat_thread_view.h"
#include "workspace/ui/components/overlays/snack_bar.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>

using namespace velk;
using namespace velk::chat;
using namespace velk::testing;

namespace {

// Both ends are included: 1001 to 3000 gives 2,000 messages, and 1 to 0 runs the loop zero times
// and gives an empty page. `more` tells the thread whether older messages remain, and `delayMs`
// holds the reply back so the loading state can be observed.
ScriptedReply historyPage(qint64 from, qint64 to, bool more, int delayMs = 0)
{
    Json messages = Json::array();
    for (qint64 seq = from; seq <= to; ++seq) {
        messages.push_back(chatMessage(seq, ("message number " + std::to_string(seq)).c_str()));
    }
    ScriptedReply reply = ScriptedReply::json(200, models::encodeJson(Json{{"messages", messages}, {"more", more}}));
    reply.headDelayMs = delayMs;
    return reply;
}

// Tests compare this with a count taken earlier, so reads made while opening threads do not
// matter.
int historyReads(const ChatScript& script)
{
    return int(script.historyReads().size());
}

} // namespace

class ChatThreadViewTest : public QObject {
    Q_OBJECT

    StoreFixture f;
    ChatViewRig rig;

    // Scripts a home with one direct chat, a joined room, a topic room and a room not joined, then
    // waits for the controller to read it. Room r2 is in the room list but not among the inbox
    // items, which is why `open` has two ways to find a thread. The topic's line belongs to t1
    // through its `room` value.
    void start(Json extraRooms = Json::array())
    {
        rig.script->home["items"] = Json::array({chatDirectItem("p1"), chatRoomItem("r1"), chatRoomItem("t1")});
        Json rooms = Json::array({chatRoom("r1"), chatRoom("t1"), chatRoom("r2", false)});
        for (const Json& room : extraRooms) {
            rooms.push_back(room);
        }
        rig.script->home["rooms"] = rooms;
        rig.script->home["chatroom"]
            = Json{{"topics", Json::array({Json{{"key", "gold"}, {"room", "t1"}, {"line", "All about gold"}}})}};
        awaitTask(rig.controller->start());
    }

    // Looks among the inbox items first and falls back to the room list, so r2 is found although
    // it has no item. With `wait` false the thread comes back with its first load still running.
    // An unknown key gives null.
    ChatThread* open(const QString& key, bool wait = true)
    {
        ChatThread* thread = nullptr;
        for (const ChatInboxItem& item : rig.controller->items()) {
            if (item.key() == key) {
                thread = rig.controller->openItem(item);
            }
        }
        // The null check keeps a thread found among the items, so a room listed in both places is
        // opened once.
        for (const ChatRoom& room : rig.controller->rooms()) {
            if (!thread && QStringLiteral("room:") + room.id == key) {
                thread = rig.controller->openRoom(room);
            }
        }
        if (thread && wait) {
            (void)QTest::qWaitFor([thread] { return !thread->loading(); });
        }
        return thread;
    }

    // False both for a missing widget and for one hidden by itself or by an ancestor, so the view
    // must be shown first.
    static bool shown(const QWidget& view, const char* key)
    {
        const auto* widget = view.findChild<QWidget*>(QString::fromLatin1(key));
        return widget && widget->isVisible();
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void init() { rig.reset(f, QSize(380, 520)); }
    void cleanup() { rig.clear(); }

    void firstLoadShowsOnlyTheSpinner()
    {
        // The 300 ms delay leaves time to check the spinner before the page arrives. Without it
        // the first checks could race the reply.
        rig.script->pages = {historyPage(1, 3, false, 300)};
        start();
        ChatThread* thread = open(QStringLiteral("peer:p1"), false);
        ui::ChatThreadView view(*thread, rig.host.get());
        view.resize(rig.host->size());
        view.show();
        QVERIFY(shown(view, "chat-messages-loading"));
        QVERIFY(!shown(view, "chat-messages"));
        QVERIFY(!shown(view, "chat-empty"));
        QTRY_VERIFY(shown(view, "chat-messages"));
        QVERIFY(view.list()->row(QStringLiteral("chat-message-3")));
        // Without older messages the top row is a small gap.
        QCOMPARE(view.list()->row(QStringLiteral("chat-messages-top"))->height(), 4);
    }

    void emptyStates_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("direct") << QStringLiteral("peer:p1") << QStringLiteral("Write the first message.");
        QTest::newRow("room") << QStringLiteral("room:r1") << QStringLiteral("Say hello to the room.");
        QTest::newRow("topic") << QStringLiteral("room:t1") << QStringLiteral("All about gold");
    }
    void emptyStates()
    {
        QFETCH(QString, key);
        QFETCH(QString, sentence);
        // An empty page that loads successfully, so the empty state here comes from having no
        // messages and not from an error.
        rig.script->pages = {historyPage(1, 0, false)};
        start();
        ChatThread* thread = open(key);
        ui::ChatThreadView view(*thread, rig.host.get());
        view.show();
        QVERIFY(shown(view, "chat-empty"));
        // The sentence depends on the kind of thread: a direct chat and a plain room have fixed
        // ones, while t1 shows the line its topic carries in the home.
        QCOMPARE(view.findChild<QLabel*>(QStringLiteral("chat-empty-line"))->text(), sentence);
        QVERIFY(!shown(view, "chat-error-line"));

        // A message on its way replaces the empty state.
        rig.script->sendDelayMs = 400;
        QTest::keyClicks(view.composer()->field(), QStringLiteral("first"));
        QTest::keyClick(view.composer()->field(), Qt::Key_Return);
        QTRY_VERIFY(shown(view, "chat-messages"));
        QVERIFY(!shown(view, "chat-empty"));
    }

    void aFailedFirstLoadShowsTheEmptyStateAndTryAgain()
    {
        rig.script->pages = {ScriptedReply::json(500, R"({"message":"History is resting."})")};
        start();
        ChatThread* thread = open(QStringLiteral("peer:p1"));
        ui::ChatThreadView view(*thread, rig.host.get());
        view.show();
        QTRY_VERIFY(shown(view, "chat-error-line"));
        // The error line and the empty state appear together: a failed first load leaves no rows,
        // and the error is an addition to that state rather than a replacement.
        QVERIFY(shown(view, "chat-empty"));
        QCOMPARE(view.findChild<QLabel*>(QStringLiteral("chat-error-text"))->text(), QStringLiteral("History is resting."));
        // The good page has to be scripted before the click, since the retry reads at once. The
        // count taken here then proves that one click makes one read.
        rig.script->pages = {historyPage(1, 2, false)};
        const int before = historyReads(*rig.script);
        QTest::mouseClick(view.findChild<QPushButton*>(QStringLiteral("chat-error-retry")), Qt::LeftButton);
        QTRY_VERIFY(shown(view, "chat-messages"));
        QCOMPARE(historyReads(*rig.script), before + 1);
        QVERIFY(!shown(view, "chat-error-line"));
    }

    void scrollingUpAsksForOneOlderPageAndKeepsTheRowsInPlace()
    {
        // The first page is large enough to show that cost does not grow with history. The second
        // is held back 300 ms so that several scroll moves fall inside one load, and its `more` of
        // false ends the history.
        rig.script->pages = {historyPage(1001, 3000, true), historyPage(901, 1000, false, 300)};
        start();
        ChatThread* thread = open(QStringLiteral("peer:p1"));
        ui::ChatThreadView view(*thread, rig.host.get());
        view.resize(rig.host->size());
        view.show();
        QTRY_VERIFY(shown(view, "chat-messages"));
        ui::ChatMessageList* list = view.list();
        QScrollBar* bar = list->verticalScrollBar();
        // At the bottom, the newest shows; only the rows in view are built,
        // and only the rows near it measured, of 2,000.
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(list->row(QStringLiteral("chat-message-3000")));
        // Alive, built and measured are counted separately: a list that built all 2,000 rows and
        // then deleted most would pass the first check and fail the second.
        QVERIFY(list->rowsAlive() < 40);
        QVERIFY(list->rowsBuilt() < 40);
        QVERIFY(list->rowsMeasured() < 40);
        // A screen up measures a screen more.
        const int measured = list->rowsMeasured();
        bar->setValue(bar->value() - list->viewport()->height());
        // Measures the growth caused by one screen of scrolling, not the total, so the cost of the
        // first layout does not count against it.
        QVERIFY(list->rowsMeasured() - measured < 30);
        // The top row is far out of view here, so it must not have been built yet.
        QVERIFY(list->row(QStringLiteral("chat-messages-top")) == nullptr);

        // A live message while the member reads older history moves nothing.
        bar->setValue(bar->maximum() / 2);
        const QString middle = QStringLiteral("chat-message-2000");
        bar->setValue(list->row(middle) ? bar->value() : bar->value());
        QWidget* anchor = nullptr;
        // Which rows are built at half height depends on the measured and estimated heights, so
        // the loop takes the first one it finds between 1900 and 2099 as the anchor.
        for (qint64 seq = 1900; seq < 2100 && !anchor; ++seq) {
            anchor = list->row(QStringLiteral("chat-message-") + QString::number(seq));
        }
        QVERIFY(anchor);
        const QString anchorKey = anchor->objectName();
        const int y = anchor->y();
        rig.dialer->socket(chatHubAddress)
            ->receive(Json{{"t", "message"}, {"conversation", "c_p1"}, {"message", chatMessage(3001, "new")},
                           {"peer", Json{{"id", "p1"}, {"name", "Pia"}}}});
        QTRY_VERIFY(thread->messageAt(3001).has_value());
        QTest::qWait(20);
        // The row is looked up again by its key, because the list may have rebuilt the widget and
        // the old pointer need not be the one on screen.
        QCOMPARE(list->row(anchorKey)->y(), y);

        // Near the oldest end one older page is asked for, once while it loads.
        const int before = historyReads(*rig.script);
        // Three moves near the top while the page is delayed: each could ask for older messages,
        // but the read count may rise by one only.
        bar->setValue(100);
        bar->setValue(50);
        bar->setValue(0);
        QTRY_COMPARE(historyReads(*rig.script), before + 1);
        // Gives a second request time to show up, since the wait above ends as soon as the first
        // is counted.
        QTest::qWait(50);
        QCOMPARE(historyReads(*rig.script), before + 1);
        QTRY_VERIFY(thread->messageAt(901).has_value());
        QTest::qWait(20);
        // The older page went above the rows in view.
        QVERIFY(bar->value() > 0);
        // Back at the very top after the history has ended. The last page said there is no more,
        // so even this must not cause another read.
        bar->setValue(0);
        QTest::qWait(50);
        QCOMPARE(historyReads(*rig.script), before + 1);
        QCOMPARE(list->row(QStringLiteral("chat-messages-top"))->height(), 4);

        // Sending shows the newest again.
        QTest::keyClicks(view.composer()->field(), QStringLiteral("bottom please"));
        QTest::keyClick(view.composer()->field(), Qt::Key_Return);
        // The bar was at the top before the send, so reaching the maximum shows that sending
        // scrolls down from anywhere in the history.
        QTRY_COMPARE(bar->value(), bar->maximum());
    }

    void theClosedBarSaysWhyAndOffersItsButton()
    {
        rig.script->pages = {historyPage(1, 2, false)};
        start();
        // A room not joined: "Join" posts join, then the composer replaces the bar.
        ChatThread* room = open(QStringLiteral("room:r2"));
        ui::ChatThreadView view(*room, rig.host.get());
        view.show();
        QVERIFY(!view.composer()->isVisible());
        QCOMPARE(view.findChild<QLabel*>(QStringLiteral("chat-closed-text"))->text(),
                 QStringLiteral("Join this room to write in it."));
        // Index 2 is r2 in the list `start` builds. The scripted home is changed before the click
        // so that it already has the member in the room when the join is answered.
        rig.script->home["rooms"][2]["joined"] = true;
        rig.script->home["items"].push_back(chatRoomItem("r2"));
        QTest::mouseClick(view.findChild<QPushButton*>(QStringLiteral("chat-closed-join")), Qt::LeftButton);
        QTRY_VERIFY(view.composer()->isVisible());
        QCOMPARE(rig.script->posts("join").size(), 1);
        QVERIFY(!shown(view, "chat-closed"));

        // A refused unblock is a notice, and the bar stays.
        ChatThread* direct = open(QStringLiteral("peer:p1"));
        // The block has to succeed, so the refusing reply is scripted only afterwards. An empty
        // result means no error.
        QCOMPARE(awaitTask(direct->block(true)), std::nullopt);
        ui::ChatThreadView blocked(*direct, rig.host.get());
        blocked.show();
        QCOMPARE(blocked.findChild<QLabel*>(QStringLiteral("chat-closed-text"))->text(), QStringLiteral("You blocked this member."));
        rig.script->actionReply = ScriptedReply::json(403, R"({"message":"Not right now."})");
        QTest::mouseClick(blocked.findChild<QPushButton*>(QStringLiteral("chat-closed-unblock")), Qt::LeftButton);
        QTRY_VERIFY(ui::VelkSnackBar::showing(&blocked));
        QCOMPARE(ui::VelkSnackBar::showing(&blocked)->text(), QStringLiteral("Not right now."));
        // The refusal leaves the member blocked, so the bar and its button must remain for another
        // try.
        QVERIFY(shown(blocked, "chat-closed"));
    }

    void aDirectChatBeforeTheFirstHomeReadIsLoading()
    {
        // The controller has not read its home: the member is not known yet.
        ChatProfile peer;
        peer.id = QStringLiteral("p1");
        peer.name = QStringLiteral("Pia");
        // `start` is not called, so the controller cannot yet tell whether this member may be
        // written to. The bar must show the loading sentence and offer neither button, since
        // either would act on a guess.
        ChatThread* thread = rig.controller->openPeer(peer);
        ui::ChatThreadView view(*thread, rig.host.get());
        view.show();
        QCOMPARE(view.findChild<QLabel*>(QStringLiteral("chat-closed-text"))->text(), ui::ChatThreadView::loadingSentence);
        QVERIFY(!view.findChild<QPushButton*>(QStringLiteral("chat-closed-unblock")));
        QVERIFY(!view.findChild<QPushButton*>(QStringLiteral("chat-closed-join")));
    }

    // A conversation in both themes, and a room the member has not joined,
    // for a person to look at and drive (VELK_SCREENSHOT_DIR,
    // VELK_GALLERY_HOLD_MS).
    void gallery()
    {
        // Forty messages with more to come give the person enough to scroll.
        rig.script->pages = {historyPage(1, 40, true)};
        start();
        ChatThread* direct = open(QStringLiteral("peer:p1"));
        // The typing event is sent once, before the views exist, and each view picks the state up
        // from the shared thread.
        rig.dialer->socket(chatHubAddress)->receive(Json{{"t", "typing"}, {"conversation", "c_p1"}});
        ChatThread* closed = open(QStringLiteral("room:r2"));
        for (QVBoxLayout* column : rig.themedColumns(QSize(860, 640))) {
            // Both columns show the same two threads, so driving one theme also changes the other.
            // The parent passed to each view owns it, and the stretch of 3 to 2 gives the open
            // conversation more height.
            column->addWidget(new ui::ChatThreadView(*direct, column->parentWidget()), 3);
            column->addWidget(ui::makeDivider());
            column->addWidget(new ui::ChatThreadView(*closed, column->parentWidget()), 2);
        }
        QVERIFY(rig.showGallery(QStringLiteral("chat-thread-view")));
    }
};

VELK_TEST_MAIN(ChatThreadViewTest)
#include "test_chat_thread_view.moc"
