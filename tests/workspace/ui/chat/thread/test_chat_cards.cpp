/*
 * Drives chat cards for shared posts and fund applications through real widgets and a scripted
 * service, then checks their texts, sizes, taps and requests. Most tests build message JSON, open
 * it as the thread with one peer, and look the resulting bubble up by its sequence number; post
 * card details are tested on a single card placed in the host instead. Fund messages carry just an
 * application id, so those tests script the fund endpoint first and wait for the read to end
 * before looking at the card. The last test uses the fund read store with no view at all. View and
 * rig are renewed around each test function and data row.
 */
#include "tests/support/chat_views.h"
#include "tests/workspace/ui/chat/thread/chat_thread_rig.h"
#include "tests/support/test_main.h"
#include "workspace/core/chat/chat_thread.h"
#include "workspace/ui/chat/chat_row_list.h"
#include "workspace/ui/chat/thread/chat_cards.h"
#include "workspace/ui/chat/thread/chat_fund_reads.h"
#include "workspace/ui/chat/thread/chat_message_row.h"
#include "workspace/ui/chat/thread/chat_thread_view.h"
#include "workspace/ui/components/support/clamped_text.h"

#include <QSignalSpy>

using namespace velk;
using namespace velk::chat;
using namespace velk::testing;

namespace {

// Builds a share message whose post id follows from the sequence number: 7 gives "post-7". The id
// is written last, so it replaces one already in the given share. Tests rely on this number to
// find the card and to check which post was opened.
Json shareMessage(qint64 seq, const char* body, Json share)
{
    Json message = chatMessage(seq, body, "p1");
    message["kind"] = "share";
    share["postId"] = "post-" + std::to_string(seq);
    message["share"] = std::move(share);
    return message;
}

// The body is empty and the fund part holds the application id alone. Name, amount and status must
// come from the scripted GET reply.
Json fundMessage(qint64 seq, const char* application)
{
    Json message = chatMessage(seq, "", "p1");
    message["kind"] = "fund";
    message["fund"] = Json{{"application", application}};
    return message;
}

// Collects the texts of all descendants with this object name, at any depth. No match gives an
// empty list, which is how tests assert that a part is absent; a part that is present but blank
// would give a list with one empty string. Only ElidedText widgets are matched, so parts of the
// card built from ClampedText or FittedText are looked up separately.
QStringList cardTexts(const QWidget* card, const char* key)
{
    QStringList texts;
    for (const auto* text : card->findChildren<ui::ElidedText*>(QString::fromLatin1(key))) {
        texts << text->text();
    }
    return texts;
}

// Counts the requests to the fund endpoint recorded by the fake. The cast to int lets QCOMPARE
// take plain literals, since it wants both sides of one type.
int fundReads(const FakeService& fake)
{
    return int(fake.requestsTo(QStringLiteral("/api/fund")).size());
}

} // namespace

class ChatCardsTest : public QObject {
    Q_OBJECT

    StoreFixture f;
    ChatViewRig rig;
    // Owned here, taken over from the helper's result in show(), and null between tests.
    std::unique_ptr<ui::ChatThreadView> view;
    QStringList openedPosts;

    // Opens the thread with p1 on the given messages and keeps its view. The home list gets the
    // matching direct chat first, so list and thread name the same peer. Call this before
    // content(), which reads through the view. The returned thread is used by the tests as a
    // success check.
    ChatThread* show(Json messages)
    {
        rig.script->home["items"] = Json::array({chatDirectItem("p1")});
        ShownChatThread shown = showChatThread(rig, QStringLiteral("peer:p1"), Json{{"messages", std::move(messages)}});
        view = std::move(shown.view);
        return shown.thread;
    }

    // Returns what the row of this message holds, or null when there is no such row or it is of
    // another type. Fetch it again after a fund read has ended: the rows are rebuilt with the
    // answer, so an earlier pointer may be stale.
    QWidget* content(qint64 seq) const
    {
        auto* row = qobject_cast<ui::ChatMessageRow*>(view->list()->row(QStringLiteral("chat-message-%1").arg(seq)));
        return row ? row->content() : nullptr;
    }

    // A card alone in the host, at the width it takes in a bubble.
    std::unique_ptr<ui::ChatShareCard> card(const Json& share, std::function<void()> onTap = {})
    {
        // The share is copied because the post id has to be added. The parsed result is
        // dereferenced without a check, so callers must pass JSON that makes a valid share once it
        // has an id.
        Json whole = share;
        whole["postId"] = "post-1";
        // The card has both a parent and a unique_ptr. That works while the card goes first, as a
        // deleted QObject leaves its parent's child list; the tests hold it in a local, which ends
        // before cleanup() clears the rig.
        auto made = std::make_unique<ui::ChatShareCard>(
            f.store.get(), *ChatShare::from(whole), std::move(onTap), rig.host.get());
        // The size is set by hand, with the height derived from the width, so wrapping and column
        // widths are those of a 238 wide card.
        made->resize(238, made->heightForWidth(238));
        made->show();
        return made;
    }

private Q_SLOTS:
    // Runs once before all tests. If the start fails, Qt Test runs none of the test functions.
    void initTestCase() { QVERIFY(f.start()); }
    void init()
    {
        // Tests compare request counts with absolute numbers, such as 1 in each fund row, so
        // nothing recorded by an earlier row may still count here.
        rig.reset(f, QSize(400, 640));
        openedPosts.clear();
    }
    // Qt Test calls this even when a check has returned early from the test. The view goes before
    // the rig it was built on.
    void cleanup()
    {
        view.reset();
        rig.clear();
    }

    void aShareShowsOnlyTheSendersOwnWordsBelowItsCard_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("words");
        // The filler names the same author as the share, and nothing of it may appear under the
        // card.
        QTest::newRow("filler") << QStringLiteral("Shared a post from Ada") << QString();
        QTest::newRow("own words") << QStringLiteral("Worth a look") << QStringLiteral("Worth a look");
    }
    void aShareShowsOnlyTheSendersOwnWordsBelowItsCard()
    {
        QFETCH(QString, body);
        QFETCH(QString, words);
        // Three lines in the card, two in a wider one.
        const std::string postText = "Buyers stepped in at the same level three times this week; a close above 2,390 "
                                     "opens the way to the highs.";
        // The byte array from toUtf8() is a temporary that lives until the whole call has
        // returned, so the pointer into it stays valid while the message is built.
        QVERIFY(show(Json::array({shareMessage(1, body.toUtf8().constData(), Json{{"author", "Ada"}, {"text", postText}})})));
        QWidget* bubble = content(1);
        QVERIFY(bubble);
        QCOMPARE(bubble->objectName(), QStringLiteral("chat-shared"));
        QVERIFY(bubble->width() <= 250);
        auto* post = bubble->findChild<ui::ChatShareCard*>(QStringLiteral("chat-post-1"));
        QVERIFY(post);
        QCOMPARE(cardTexts(post, "chat-post-author"), QStringList{QStringLiteral("Ada")});
        // The row leaves the card the height it needs: all three lines of the
        // text show.
        const auto* said = post->findChild<ui::ClampedText*>(QStringLiteral("chat-post-text"));
        QCOMPARE(said->linesAt(said->width()).size(), 3);
        // The line count only tells how the text would wrap at this width. The two height checks
        // prove the room is there: a row measured for a wider card would reserve two lines and cut
        // the third.
        QCOMPARE(said->height(), said->heightForWidth(said->width()));
        QCOMPARE(post->height(), post->heightForWidth(post->width()));
        ui::ChatWords* text = bubble->findChild<ui::ChatWords*>();
        // A missing words widget and an empty one both pass for the filler, as a null QString
        // equals an empty one.
        QCOMPARE(text ? text->text() : QString(), words);
        if (text) {
            QVERIFY(text->y() >= post->geometry().bottom());
        }
    }

    void theCardOpensThePostOnlyWithTheHook_data()
    {
        QTest::addColumn<bool>("hooked");
        QTest::newRow("hook set") << true;
        QTest::newRow("no hook") << false;
    }
    void theCardOpensThePostOnlyWithTheHook()
    {
        QFETCH(bool, hooked);
        if (hooked) {
            // Set before the thread is shown, so the hook is in place when the card is made. The
            // row without a hook runs second and therefore needs a controller that has not kept
            // this one.
            rig.controller->openPost = [this](QObject*, const QString& id) { openedPosts.append(id); };
        }
        QVERIFY(
            show(Json::array({shareMessage(7, "Shared a post from Ada", Json{{"author", "Ada"}, {"title", "Gold"}})})));
        auto* post = content(7)->findChild<ui::ChatShareCard*>(QStringLiteral("chat-post-7"));
        QCOMPARE(post->tappable(), hooked);
        // A tap on a part of the card is a tap on the card.
        QWidget* title = post->findChild<QWidget*>(QStringLiteral("chat-post-title"));
        QTest::mouseClick(post, Qt::LeftButton, {}, title->geometry().center());
        // The whole list is compared, so a tap that opened the post twice would fail too.
        QCOMPARE(openedPosts, hooked ? QStringList{QStringLiteral("post-7")} : QStringList{});
    }

    void thePostCardLeavesOutWhatThePostLacks_data()
    {
        // The share travels as JSON text and is decoded in the test. Chips are object names,
        // levels are the visible labels in order, and an empty value means the part must be
        // absent.
        QTest::addColumn<QString>("share");
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QStringList>("chips");
        QTest::addColumn<QString>("timeframe");
        QTest::addColumn<QStringList>("levels");
        QTest::newRow("question with a symbol")
            << QStringLiteral(R"({"topic":"question","symbol":"XAUUSD","timeframe":"H1"})")
            << QStringLiteral("Question") << chatTexts({"chat-post-symbol"}) << QStringLiteral("H1") << QStringList{};
        // A timeframe needs a symbol beside it: H4 alone gives neither a timeframe text nor a
        // chips line. A missing topic falls back to "Post".
        QTest::newRow("a timeframe alone") << QStringLiteral(R"({"timeframe":"H4"})") << QStringLiteral("Post")
                                           << QStringList{} << QStringLiteral("") << QStringList{};
        QTest::newRow("a long idea") << QStringLiteral(
            R"({"topic":"idea","symbol":"EURUSD","direction":"long","entry":"1.08","stop":"1.07","target":"1.10"})")
                                     << QStringLiteral("Trade idea")
                                     << chatTexts({"chat-post-symbol", "chat-post-direction"}) << QStringLiteral("")
                                     << chatTexts({"Entry", "Stop", "Target"});
        // An unknown topic also becomes "Post", and an unknown direction gets no chip.
        QTest::newRow("a stop alone") << QStringLiteral(R"({"topic":"weather","direction":"sideways","stop":"2,380"})")
                                      << QStringLiteral("Post") << QStringList{} << QStringLiteral("")
                                      << chatTexts({"Stop"});
        // Unlike the timeframe, a direction has its chip without a symbol.
        QTest::newRow("a journal") << QStringLiteral(R"({"topic":"journal","direction":"short"})")
                                   << QStringLiteral("Trade journal") << chatTexts({"chat-post-direction"})
                                   << QStringLiteral("") << QStringList{};
    }
    void thePostCardLeavesOutWhatThePostLacks()
    {
        QFETCH(QString, share);
        QFETCH(QString, topic);
        QFETCH(QStringList, chips);
        QFETCH(QString, timeframe);
        QFETCH(QStringList, levels);
        auto shown = card(models::decodeJson(share.toUtf8()));
        QCOMPARE(cardTexts(shown.get(), "chat-post-topic"), QStringList{topic});
        auto* line = shown->findChild<QWidget*>(QStringLiteral("chat-post-chips"));
        QCOMPARE(line != nullptr, !chips.isEmpty());
        for (const QString& chip : chips) {
            QVERIFY2(shown->findChild<QWidget*>(chip), qPrintable(chip));
        }
        // No timeframe means no widget, so the empty string is turned into an empty list and not
        // into a list holding one empty text.
        QCOMPARE(cardTexts(shown.get(), "chat-post-timeframe"),
            timeframe.isEmpty() ? QStringList{} : QStringList{timeframe});
        QCOMPARE(cardTexts(shown.get(), "chat-post-level-label"), levels);
        if (levels == QStringList{QStringLiteral("Stop")}) {
            // One column over the whole row, in red.
            const auto* value = shown->findChild<ui::ElidedText*>(QStringLiteral("chat-post-level-value"));
            // The value is ARGB: FF is full opacity, then red C3, green 46 and blue 5B.
            QCOMPARE(value->colour(), QColor::fromRgba(0xFFC3465B));
            // Three equal columns in a 238 wide card would get under 80 each, so more than 200
            // shows that the single level takes the row.
            QVERIFY(value->width() > 200);
        }
    }

    void longTitlesAndTextsAreCut()
    {
        const QString line = QStringLiteral("Gold keeps testing the same level and buyers step in every time it dips.");
        // Three copies of the sentence overflow the two lines of a title, and five overflow the
        // three lines of a text.
        const QString title3 = line + line + line;
        const QString text5 = title3 + line + line;
        auto shown = card(Json{{"title", title3.toStdString()}, {"text", text5.toStdString()}, {"verified", true}});
        const auto* title = shown->findChild<ui::ClampedText*>(QStringLiteral("chat-post-title"));
        const auto* text = shown->findChild<ui::ClampedText*>(QStringLiteral("chat-post-text"));
        QCOMPARE(title->linesAt(title->width()).size(), 2);
        QVERIFY(title->linesAt(title->width()).last().endsWith(QStringLiteral("…")));
        QCOMPARE(text->linesAt(text->width()).size(), 3);
        // bottom() is the last pixel row inside the title, so at least two clear rows lie between.
        // A title at 20 with height 40 ends on row 59, and the text starts at 62 or lower.
        QVERIFY(text->y() >= title->geometry().bottom() + 3);
        QVERIFY(shown->findChild<QWidget*>(QStringLiteral("chat-post-verified")));
    }

    void aFundCardShowsTheApplicationOnceRead_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QStringList>("facts");
        QTest::addColumn<QString>("pill");
        const QString approved = QStringLiteral(
            R"({"application":{"name":"Ada Lovelace","amountCents":125000,"phone":"+1 555","telegram":"@ada","status":"approved"}})");
        QTest::newRow("approved") << 200 << approved << chatTexts({"Name", "Amount", "Phone", "Telegram"})
                                  << QStringLiteral("Approved");
        // Only the name is left out when the reply lacks it; phone and telegram keep their labels
        // although this reply has neither.
        QTest::newRow("pending, no name")
            << 200 << QStringLiteral(R"({"application":{"amountCents":500000,"status":"pending"}})")
            << chatTexts({"Amount", "Phone", "Telegram"}) << QStringLiteral("Waiting for approval");
        // A status the card does not know gives no pill, while the facts still show.
        QTest::newRow("unknown status") << 200
                                        << QStringLiteral(R"({"application":{"name":"Ada","status":"cancelled"}})")
                                        << chatTexts({"Name", "Amount", "Phone", "Telegram"}) << QStringLiteral("");
        // The application is a string here and not an object, so the card ends up as bare as after
        // a failed read.
        QTest::newRow("no application") << 200 << QStringLiteral(R"({"application":"app-1"})") << QStringList{}
                                        << QStringLiteral("");
        QTest::newRow("failed read") << 500 << QStringLiteral(R"({"message":"Fund is resting."})") << QStringList{}
                                     << QStringLiteral("");
    }
    void aFundCardShowsTheApplicationOnceRead()
    {
        QFETCH(int, status);
        QFETCH(QString, reply);
        QFETCH(QStringList, facts);
        QFETCH(QString, pill);
        // Scripted before the thread is shown, because showing the cards is what starts the read.
        f.fake.on("GET", "/api/fund", ScriptedReply::json(status, reply.toUtf8()));
        // Two cards of one application, and another one's.
        QVERIFY(show(Json::array({fundMessage(1, "app-1"), chatMessage(2, "and again"), fundMessage(3, "app-1")})));
        // Repeats the check while events run. An application with no entry yet counts as not done,
        // and done means ended, not succeeded: the row with status 500 has to get past this line
        // as well.
        QTRY_VERIFY(view->fundReads()->peek(QStringLiteral("app-1")).value_or(ui::ChatFundReads::Read{}).done);
        // The rows rebuilt with the answer asked again and were answered
        // from what was read; a failure is not tried again either.
        QTest::qWait(50);
        // Both cards name app-1, so one GET must serve them. A request that should not happen
        // cannot be waited for, hence the pause before counting.
        QCOMPARE(fundReads(f.fake), 1);
        // first() needs a non-empty list, which the count just checked guarantees.
        const RecordedRequest read = f.fake.requestsTo(QStringLiteral("/api/fund")).first();
        QCOMPARE(read.method, QByteArray("GET"));
        QCOMPARE(read.queryValue(QStringLiteral("view")), QStringLiteral("application"));
        QCOMPARE(read.queryValue(QStringLiteral("id")), QStringLiteral("app-1"));

        for (const qint64 seq : {1, 3}) {
            QWidget* shown = content(seq);
            QVERIFY(shown);
            QCOMPARE(shown->objectName(), QStringLiteral("chat-fund-%1").arg(seq));
            QCOMPARE(cardTexts(shown, "chat-fund-title"), QStringList{QStringLiteral("Private fund application")});
            QCOMPARE(cardTexts(shown, "chat-fund-sent").size(), 1);
            QVERIFY(cardTexts(shown, "chat-fund-sent").first().startsWith(QStringLiteral("Sent ")));
            QCOMPARE(cardTexts(shown, "chat-fund-fact-label"), facts);
            const auto* status = shown->findChild<ui::FundPill*>(QStringLiteral("chat-fund-status"));
            QCOMPARE(status ? status->text() : QString(), pill);
            if (pill == QLatin1String("Approved")) {
                // The pill cannot be null here: a missing one would have compared as empty text
                // above and ended the test.
                QCOMPARE(status->tone(), ui::FundTone::ok);
                QList<QString> values;
                for (const auto* value : shown->findChildren<ui::FittedText*>(QStringLiteral("chat-fund-fact-value"))) {
                    values << value->text();
                }
                // The amount arrives in cents: 125000 becomes $1,250.00.
                QCOMPARE(values, (chatTexts({"Ada Lovelace", "$1,250.00", "+1 555", "@ada"})));
            }
            // The card grew in its row: nothing is cut.
            QVERIFY(shown->parentWidget()->height() >= shown->geometry().bottom());
        }
    }

    void fundReadsStartAfreshForAnotherThread()
    {
        f.fake.on("GET", "/api/fund", ScriptedReply::json(200, R"({"application":{"status":"approved"}})"));
        ui::ChatFundReads reads;
        // Attached before the first read so that no signal is missed. Its count runs on through
        // the whole test.
        QSignalSpy finished(&reads, &ui::ChatFundReads::finished);
        reads.follow(f.store.get(), QStringLiteral("peer:a"));
        // The first read of an id starts the request and returns at once with an unfinished entry.
        // Later calls return the stored answer.
        QVERIFY(!reads.read(QStringLiteral("x")).done);
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(reads.read(QStringLiteral("x")).application->status, QStringLiteral("approved"));
        // The same thread again keeps what it read.
        reads.follow(f.store.get(), QStringLiteral("peer:a"));
        QVERIFY(reads.read(QStringLiteral("x")).done);
        QCOMPARE(fundReads(f.fake), 1);
        // A read still running for the last thread is dropped when it ends.
        f.fake.on("GET", "/api/fund", [] {
            // Holding the reply back for 200 ms leaves the read of y open while the thread changes
            // to peer:c.
            ScriptedReply slow = ScriptedReply::json(200, R"({"application":{"status":"declined"}})");
            slow.headDelayMs = 200;
            return slow;
        }());
        reads.follow(f.store.get(), QStringLiteral("peer:b"));
        // Following another thread empties the store at once, before any new read.
        QCOMPARE(reads.size(), 0);
        QVERIFY(!reads.read(QStringLiteral("y")).done);
        reads.follow(f.store.get(), QStringLiteral("peer:c"));
        // Waits until the request for y has reached the service, the second after x. The pause
        // that follows is twice the reply's delay, so the late answer has had time to arrive.
        QTRY_COMPARE(fundReads(f.fake), 2);
        QTest::qWait(400);
        // Still the one signal from x: the dropped answer neither signals nor leaves an entry
        // under the new thread.
        QCOMPARE(finished.size(), 1);
        QVERIFY(!reads.peek(QStringLiteral("y")));
    }
};

// The test class is declared in a source file, so its moc output is included below, after the full
// class definition.
VELK_TEST_MAIN(ChatCardsTest)

#include "test_chat_cards.moc"
