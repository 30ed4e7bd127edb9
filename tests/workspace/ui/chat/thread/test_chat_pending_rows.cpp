/*
 * Drives a chat thread view against a scripted backend and checks the rows it shows for messages
 * that have not been delivered yet. Tests first script the home reply, then open the thread, send
 * through it and read the resulting widgets by object name. Timing comes from the script: a
 * delayed send, a slow or held upload part, or an error reply keeps a message in the state under
 * test long enough to look at it. Model and widgets settle in the event loop, so most state
 * changes are awaited with QTRY macros. The status wording is also checked directly, with
 * hand-made pending values.
 */
#include "tests/support/chat_views.h"
#include "tests/workspace/ui/chat/thread/chat_thread_rig.h"
#include "tests/support/test_main.h"
#include "workspace/core/chat/chat_thread.h"
#include "workspace/ui/chat/chat_row_list.h"
#include "workspace/ui/chat/thread/chat_attachment_views.h"
#include "workspace/ui/chat/thread/chat_cards.h"
#include "workspace/ui/chat/thread/chat_message_row.h"
#include "workspace/ui/chat/thread/chat_pending_rows.h"
#include "workspace/ui/chat/thread/chat_thread_view.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>

using namespace velk;
using namespace velk::chat;
using namespace velk::testing;

namespace {

// The bytes are filler, not playable audio. Their count matters, because the failed row's subtitle
// is compared with the size label for 2048.
ChatOutgoing pendingVoice()
{
    return ChatOutgoing{.kind = QStringLiteral("voice"),
        .name = QStringLiteral("voice.m4a"),
        .mime = QStringLiteral("audio/mp4"),
        .bytes = QByteArray(2048, 'v'),
        .durationMs = 3'000};
}

// Carries a real JPEG as thumbnail but filler as the picture itself. The thumbnail's 120 x 90 and
// the stated 1200 x 900 share the ratio 4:3, so the preview box has the same shape whichever of
// the two it is worked out from.
ChatOutgoing pendingPhoto()
{
    QImage thumb(120, 90, QImage::Format_RGB32);
    thumb.fill(QColor(40, 120, 200));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    thumb.save(&buffer, "JPEG");
    return ChatOutgoing{.kind = QStringLiteral("image"),
        .name = QStringLiteral("chart.jpg"),
        .mime = QStringLiteral("image/jpeg"),
        .bytes = QByteArray(4096, 'p'),
        .width = 1200,
        .height = 900,
        .thumbnail = jpeg};
}

QString pendingText(const QWidget* row, const char* key)
{
    const auto* label = row ? row->findChild<QLabel*>(QString::fromLatin1(key)) : nullptr;
    return label ? label->text() : QStringLiteral("<none>");
}

} // namespace

class ChatPendingRowsTest : public QObject {
    Q_OBJECT

    StoreFixture f;
    ChatViewRig rig;
    // Built over the thread below, so cleanup() destroys it before the rig is cleared.
    std::unique_ptr<ui::ChatThreadView> view;
    ChatThread* thread = nullptr;

    // Opens a direct chat holding message 1, which the quote test replies to. The home reply has
    // to be scripted before the controller loads it, and media must be switched on there for the
    // attachment tests.
    void show()
    {
        rig.script->home["items"] = Json::array({chatDirectItem("p1")});
        rig.script->home["media"] = Json{{"enabled", true}};
        ShownChatThread shown
            = showChatThread(rig, QStringLiteral("peer:p1"), Json{{"messages", Json::array({chatMessage(1, "hi")})}});
        thread = shown.thread;
        view = std::move(shown.view);
        QVERIFY(view);
        QVERIFY(rig.controller->mediaEnabled());
    }

    // The row of the one pending message, once it is built.
    ui::ChatPendingRow* pendingRow() const
    {
        // Anything but exactly one pending message gives null, both before the row exists and
        // after delivery. The list key joins a prefix with the pending id, so the row found
        // belongs to that very message.
        if (thread->pending().size() != 1) {
            return nullptr;
        }
        return qobject_cast<ui::ChatPendingRow*>(
            view->list()->row(QStringLiteral("chat-pending-") + thread->pending().first().id));
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    // Qt Test runs this before each test and each data row, so scripted replies and recorded posts
    // start afresh; the store fixture is started once for the whole class.
    void init() { rig.reset(f, QSize(380, 620)); }
    void cleanup()
    {
        view.reset();
        rig.clear();
    }

    void textReadsSendingAndShowsItsQuoteFainter()
    {
        show();
        // Holds the send back for half a second, which leaves the message pending while the checks
        // below read its row.
        rig.script->sendDelayMs = 500;
        (void)thread->send(QStringLiteral("On my way"), {}, thread->messageAt(1));
        QTRY_VERIFY(pendingRow());
        ui::ChatPendingRow* row = pendingRow();
        QCOMPARE(pendingText(row, "chat-pending-status"), QStringLiteral("Sending…"));
        auto* bubble = qobject_cast<ui::ChatMessageBubble*>(row->content());
        QVERIFY(bubble);
        QCOMPARE(bubble->words()->text(), QStringLiteral("On my way"));
        QVERIFY(bubble->findChild<QWidget*>(QStringLiteral("chat-quote")));
        // The fading sits on the content widget and not on the row, so the effect is looked up
        // there.
        auto* faint = qobject_cast<QGraphicsOpacityEffect*>(row->content()->graphicsEffect());
        QVERIFY(faint);
        QCOMPARE(faint->opacity(), 0.6);
        // On the right, like the member's own messages.
        QVERIFY(row->content()->geometry().right() > row->width() - 20);
        // Delivered, the row gives way to the message.
        QTRY_VERIFY(thread->pending().isEmpty());
        // The delivered message gets a row under its own key, numbered 100 here, instead of the
        // pending row being renamed.
        QTRY_VERIFY(view->list()->row(QStringLiteral("chat-message-100")));
    }

    void anAttachmentShowsItsUploadInPercent()
    {
        show();
        // The slow part keeps the upload at 0% long enough to be read, and the send delay then
        // keeps the finished upload pending at 100%.
        rig.script->parts = {QStringLiteral("slow")};
        rig.script->sendDelayMs = 500;
        (void)thread->sendAttachment(pendingPhoto(), std::nullopt, QStringLiteral("Look at this"));
        QTRY_VERIFY(pendingRow());
        QCOMPARE(pendingText(pendingRow(), "chat-pending-status"), QStringLiteral("Sending… 0%"));
        // The thumbnail in the picture's box, with the caption below.
        auto* thumb = pendingRow()->findChild<QWidget*>(QStringLiteral("chat-pending-thumb"));
        QVERIFY(thumb);
        // A width of 210 at 4:3 gives 210 * 900 / 1200 = 157.5, rounded up to 158.
        QCOMPARE(thumb->size(), QSize(210, 158));
        auto* caption = pendingRow()->content()->findChild<ui::ChatMessageBubble*>();
        QVERIFY(caption);
        QCOMPARE(caption->words()->text(), QStringLiteral("Look at this"));
        // QRect::bottom() is the last row inside the rectangle. With the thumbnail at y 0 and 158
        // high it is 157, so the caption must start at 160 or lower, which leaves at least two
        // free rows.
        QVERIFY(caption->y() >= thumb->geometry().bottom() + 3);
        // The part stored, the message itself is still posting.
        QTRY_COMPARE(pendingText(pendingRow(), "chat-pending-status"), QStringLiteral("Sending… 100%"));
        // The post is counted while its reply is still outstanding, so the status has to stay at
        // 100% and the row must not vanish yet.
        QTRY_COMPARE(rig.script->posts("send").size(), 1);
        QCOMPARE(pendingText(pendingRow(), "chat-pending-status"), QStringLiteral("Sending… 100%"));
        QTRY_VERIFY(thread->pending().isEmpty());
    }

    void aFailedVoiceMessageOffersTryAgainAndDiscard()
    {
        show();
        // The message in this error body is the very text the row must show later.
        rig.script->sendReply = ScriptedReply::json(500, R"({"message":"Chat is resting."})");
        (void)thread->sendAttachment(pendingVoice());
        // The thread's state is awaited first and the row's button second, because the view may
        // catch up with the thread a little later.
        QTRY_VERIFY(!thread->pending().isEmpty() && thread->pending().first().failed);
        QTRY_VERIFY(pendingRow() && pendingRow()->findChild<QWidget*>(QStringLiteral("chat-pending-retry")));
        ui::ChatPendingRow* row = pendingRow();
        auto* file = row->findChild<ui::ChatFileRow*>();
        QVERIFY(file);
        QCOMPARE(file->title(), QStringLiteral("Voice message"));
        QCOMPARE(file->subtitle(), chatSizeLabel(2048));
        // A failed upload has no progress value at all, which differs from a progress of zero.
        QVERIFY(!file->progress().has_value());
        QCOMPARE(pendingText(row, "chat-pending-status"), QStringLiteral("<none>"));
        QCOMPARE(row->findChild<ui::ClampedText*>(QStringLiteral("chat-pending-error"))->text(),
            QStringLiteral("Chat is resting."));

        // Try again sends again and fails again; Discard ends it.
        QTest::mouseClick(row->findChild<QAbstractButton*>(QStringLiteral("chat-pending-retry")), Qt::LeftButton);
        QTRY_COMPARE(rig.script->posts("send").size(), 2);
        // The second post alone does not mean the second failure has arrived, so the button is
        // awaited again and the row is fetched anew before clicking.
        QTRY_VERIFY(pendingRow() && pendingRow()->findChild<QWidget*>(QStringLiteral("chat-pending-discard")));
        QTest::mouseClick(
            pendingRow()->findChild<QAbstractButton*>(QStringLiteral("chat-pending-discard")), Qt::LeftButton);
        QTRY_VERIFY(thread->pending().isEmpty());
        // Another turn of the event loop lets deferred deletions run; findChild would otherwise
        // still find a row that is waiting to be deleted.
        QTest::qWait(0);
        QVERIFY(!view->findChild<ui::ChatPendingRow*>());
        // Still two posts: discarding drops the message without sending it again.
        QCOMPARE(rig.script->posts("send").size(), 2);
    }

    // A thread with the cards and the pending rows in both themes, for the
    // eye: a shared post with chips and levels, a fund application with its
    // pill, text on its way, a photo at 40 % and a failed voice message.
    void gallery()
    {
        rig.script->home["items"] = Json::array({chatDirectItem("p1")});
        rig.script->home["media"] = Json{{"enabled", true}};
        Json share = chatMessage(2, "Shared a post from Ada Park", "p1");
        share["share"] = Json{{"postId", "post-2"}, {"author", "Ada Park"}, {"authorAvatar", "teal"}, {"topic", "idea"},
            {"symbol", "XAUUSD"}, {"direction", "long"}, {"timeframe", "H1"}, {"entry", "2,386.40"},
            {"stop", "2,371.00"}, {"target", "2,420.00"}, {"title", "Gold holds the range low"},
            {"text",
                "Buyers stepped in at the same level three times this week; a close above "
                "2,390 opens the way to the highs."},
            {"verified", true}};
        Json fund = chatMessage(3, "", "member-1");
        fund["kind"] = "fund";
        fund["fund"] = Json{{"application", "app-1"}};
        // The fund message carries just an application id; this reply supplies the approved status
        // for its pill.
        f.fake.on("GET", "/api/fund",
            ScriptedReply::json(200,
                R"({"application":{"name":"Trader One","amountCents":1250000,)"
                R"("phone":"+1 415 555 0100","telegram":"@traderone","status":"approved"}})"));
        rig.script->pages = {ScriptedReply::json(200,
            models::encodeJson(Json{{"messages",
                Json::array({chatMessage(1, "Morning! Look at this one.", "p1"), share, fund,
                    chatMessage(4, "Approved already, nice.", "p1")})}}))};
        awaitTask(rig.controller->start());
        thread = rig.controller->openItem(rig.controller->items().first());
        QVERIFY(QTest::qWaitFor([this] { return thread->loaded() && !thread->loading(); }));

        // The three pending messages are made in a fixed order. The voice message has to fail
        // before the error reply is reset, or the text after it would fail as well; the long delay
        // then holds that text in its sending state.
        rig.script->sendReply
            = ScriptedReply::json(500, R"({"message":"Not sent. Check your connection and try again."})");
        (void)thread->sendAttachment(pendingVoice());
        QTRY_VERIFY(!thread->pending().isEmpty() && thread->pending().first().failed);
        rig.script->sendReply.reset();
        rig.script->sendDelayMs = 20'000;
        (void)thread->send(QStringLiteral("Sending my application now"), {});
        // Four parts of 1024 bytes cover the 4096 bytes given to the photo below. Two parts
        // succeed and the third is held, which freezes the upload partway.
        rig.script->plan = Json{{"upload", "u2"}, {"parts", 4}, {"partBytes", 1024}};
        rig.script->parts = {QStringLiteral("ok"), QStringLiteral("ok"), QStringLiteral("hold")};
        ChatOutgoing photo = pendingPhoto();
        QImage picture(360, 240, QImage::Format_RGB32);
        QPainter paint(&picture);
        QLinearGradient sky(0, 0, 360, 240);
        sky.setColorAt(0, QColor(0xF0, 0xA3, 0x5C));
        sky.setColorAt(1, QColor(0x28, 0x64, 0xED));
        paint.fillRect(picture.rect(), sky);
        // Painting ends before the image is encoded, so the gradient is complete in the saved
        // JPEG.
        paint.end();
        QBuffer buffer(&*photo.thumbnail);
        // Emptied before writing so that no bytes of the earlier JPEG remain behind the new one.
        // The 360 x 240 picture keeps the 3:2 ratio of the 1800 x 1200 set below.
        photo.thumbnail->clear();
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "JPEG");
        photo.width = 1800;
        photo.height = 1200;
        photo.bytes = QByteArray(4 * 1024, 'p');
        (void)thread->sendAttachment(photo);
        // The photo was sent last, so it is the last of the three. The value awaited with two
        // parts done is 0.4, not 0.5, and the tolerance absorbs floating-point error.
        QTRY_VERIFY(thread->pending().size() == 3 && std::abs(thread->pending().last().progress - 0.4) < 1e-9);

        // Both themes show the same thread through separate views, so the pending states are set
        // up once.
        for (QVBoxLayout* column : rig.themedColumns(QSize(840, 1040))) {
            auto* shown = new ui::ChatThreadView(*thread, column->parentWidget());
            column->addWidget(shown);
        }
        // One pill per theme. They are awaited because the application's status comes from its own
        // request.
        QTRY_COMPARE(rig.host->findChildren<ui::FundPill*>(QStringLiteral("chat-fund-status")).size(), 2);
        QVERIFY(rig.showGallery(QStringLiteral("chat-cards-pending")));
    }

    void statusLines_data()
    {
        QTest::addColumn<bool>("attachment");
        QTest::addColumn<double>("progress");
        QTest::addColumn<QString>("status");
        QTest::newRow("text") << false << 0.0 << QStringLiteral("Sending…");
        QTest::newRow("started") << true << 0.0 << QStringLiteral("Sending… 0%");
        // 0.405 * 100 is 40.5, which must round up to 41; cutting off the fraction would give 40.
        QTest::newRow("rounded") << true << 0.405 << QStringLiteral("Sending… 41%");
        QTest::newRow("uploaded") << true << 1.0 << QStringLiteral("Sending… 100%");
    }
    void statusLines()
    {
        QFETCH(bool, attachment);
        QFETCH(double, progress);
        QFETCH(QString, status);
        ChatPending pending;
        pending.progress = progress;
        // The outgoing attachment is what brings the percentage in: at progress 0 a text reads
        // without a number, an attachment with 0%.
        if (attachment) {
            pending.outgoing = pendingVoice();
        }
        QCOMPARE(ui::chatPendingStatus(pending), status);
    }
};

// The moc output is included below because a class with Q_OBJECT declared in a .cpp file needs its
// meta-object code in the same translation unit.
VELK_TEST_MAIN(ChatPendingRowsTest)

#include "test_chat_pending_rows.moc"
