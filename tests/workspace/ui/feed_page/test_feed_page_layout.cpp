/*
 * Drives a real feed page against a fake server and checks what it shows at different widths,
 * which markets it offers, and what it sends when a trader is unblocked. init installs one request
 * handler that takes its replies from the fields of the test class, so a test fills those fields
 * first and then calls open, which builds the page and waits until loading ends. After that the
 * tests look up child widgets by object name, read the page's state and inspect the requests the
 * fake recorded. Dialogs are looked for among the application's top-level windows, and the
 * composer opener is replaced by one that only records its inputs.
 */
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/feed/feed_requests.h"
#include "workspace/core/models/broker_time.h"
#include "workspace/core/models/json.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/feed/cards/quenzar_feed_widgets.h"
#include "workspace/ui/feed_page/quenzar_feed_page.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QtTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;
using velk::Json;
using velk::testing::awaitTask;
using velk::testing::RecordedRequest;
using velk::testing::ScriptedReply;
using velk::testing::StoreFixture;
using velk::ui::FeedComposerInputs;
using velk::ui::QuenzarFeedOpeners;
using velk::ui::QuenzarFeedPage;

namespace {

ScriptedReply layoutReply(const Json& body, int status = 200)
{
    return ScriptedReply::json(status, velk::models::encodeJson(body));
}

Json layoutAnswer(Json items, Json features)
{
    return Json{{"items", std::move(items)}, {"nextCursor", ""}, {"author", "Ana Lee"}, {"authorId", "t-me"},
                {"features", std::move(features)}};
}

// Polls the top-level windows while the event loop runs, so a dialog that opens after an
// asynchronous read is still found. Hidden windows are skipped, and a visible window with the
// right name that is not a QDialog casts to null, so the wait goes on. Returns null when the wait
// times out; callers check for that before using the pointer.
QDialog* openDialog(const QString& key)
{
    QDialog* found = nullptr;
    const bool shown = QTest::qWaitFor([&] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible() && window->objectName() == key)
                found = qobject_cast<QDialog*>(window);
        return found != nullptr;
    });
    return shown ? found : nullptr;
}

} // namespace

class TestFeedPageLayout : public QObject {
    Q_OBJECT

    StoreFixture f;
    // A test may put an array of posts here before open, which wraps it into the full reply. It
    // stays null when the test needs no posts.
    Json answer;
    // Replies to reads with a blocks query, used in order. The last one stays in the list and
    // answers every later read.
    QList<ScriptedReply> blocks;
    std::optional<ScriptedReply> unblock;
    QList<FeedComposerInputs> composed;
    std::unique_ptr<QuenzarFeedPage> page;

    // Call this once in a test, after the scripted fields are set: answer goes in as a bare array
    // and comes out as the whole reply object, so a second call would nest that object under
    // items. The reply has to be complete before the page is built, because the handler reads
    // answer when a request arrives.
    void open(int width, Json features)
    {
        answer = layoutAnswer(answer.is_null() ? Json::array() : answer, std::move(features));
        QuenzarFeedOpeners openers = QuenzarFeedOpeners::standard();
        openers.compose = [this](QWidget*, velk::workspace::VelkStore&,
                                 FeedComposerInputs inputs) -> QCoro::Task<std::optional<Json>> {
            // Returning no post ends the composer at once, as if nothing had been written, so no
            // window waits for input.
            composed.append(inputs);
            co_return std::nullopt;
        };
        page = std::make_unique<QuenzarFeedPage>(*f.store, nullptr, openers);
        page->resize(width, 900);
        page->show();
        QTRY_VERIFY(!page->state().loading());
    }

    // Reads of the blocked list share the feed's path and are left out by their query. A GET with
    // a stories query still counts, so compare two readings rather than expect a fixed number.
    int feedReads() const
    {
        int count = 0;
        for (const RecordedRequest& request : f.fake.requestsTo(velk::workspace::feedPath))
            count += request.method == "GET" && !request.query.hasQueryItem(u"blocks"_s);
        return count;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }

    void init()
    {
        f.reset();
        f.signIn();
        answer = Json();
        blocks.clear();
        unblock.reset();
        composed.clear();
        // The checks run from the most specific request to the plain feed read. All of them share
        // one path, so a blocks or stories read that fell through would receive the posts in
        // answer. Returning nothing leaves other paths without a scripted reply from here.
        f.fake.onRequest([this](const RecordedRequest& request) -> std::optional<ScriptedReply> {
            if (request.path != velk::workspace::feedPath)
                return std::nullopt;
            if (request.method == "POST")
                return unblock ? *unblock : layoutReply(Json::object());
            // With two replies queued, the first read takes one out and the second read gets the
            // remaining one without removing it. An empty list gives an empty object.
            if (request.query.hasQueryItem(u"blocks"_s))
                return blocks.size() > 1 ? blocks.takeFirst() : blocks.value(0, layoutReply(Json::object()));
            if (request.query.hasQueryItem(u"stories"_s))
                return layoutReply(Json{{"groups", Json::array()}});
            return layoutReply(answer);
        });
    }

    // The page works on the fixture's store, so it is destroyed before the next init resets the
    // fixture.
    void cleanup() { page.reset(); }

    // The rows sit on both sides of the switch: at 1039 the rail must be missing and its content
    // is found in the page itself, at 1040 the rail takes over. The stories feature decides which
    // narrow widget is looked for.
    void widths_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("stories");
        QTest::addColumn<QString>("present");
        QTest::addColumn<QString>("absent");
        QTest::newRow("1039 stories") << 1039 << true << u"feed-more"_s << u"feed-rail"_s;
        QTest::newRow("1039 hero") << 1039 << false << u"feed-blocked"_s << u"feed-rail"_s;
        QTest::newRow("1040 stories") << 1040 << true << u"feed-rail"_s << u"feed-more"_s;
        QTest::newRow("1040 hero") << 1040 << false << u"feed-rail"_s << u"feed-blocked"_s;
    }

    void widths()
    {
        QFETCH(int, width);
        QFETCH(bool, stories);
        QFETCH(QString, present);
        QFETCH(QString, absent);
        open(width, Json{{"stories", stories}});
        QCOMPARE(page->wide(), width >= QuenzarFeedPage::wideFrom);
        QTRY_VERIFY(page->findChild<QWidget*>(present));
        // Either outcome counts as absent: the widget was not created, or it is hidden within the
        // page.
        QVERIFY(!page->findChild<QWidget*>(absent) || !page->findChild<QWidget*>(absent)->isVisibleTo(page.get()));
        QVERIFY(page->findChild<QWidget*>(u"feed-scope-tabs"_s));
    }

    void trendingPills_data()
    {
        QTest::addColumn<bool>("votes");
        QTest::addColumn<QString>("text");
        QTest::newRow("votes") << true << u"XAUUSD · 3 · 67% bullish"_s;
        QTest::newRow("no votes") << false << u"XAUUSD · 3"_s;
    }

    void trendingPills()
    {
        QFETCH(bool, votes);
        QFETCH(QString, text);
        // Three posts name the symbol, which gives the 3. Only the first carries votes, 2 bullish
        // of 2 + 1, so the share is 66.7% and shows as 67%.
        answer = Json::array({Json{{"id", "a"}, {"symbol", "XAUUSD"}, {"topic", "idea"}, {"bullCount", 2}, {"bearCount", 1}},
                              Json{{"id", "b"}, {"symbol", "XAUUSD"}}, Json{{"id", "c"}, {"symbol", "XAUUSD"}}});
        open(800, Json{{"votes", votes}});
        auto* pill = page->findChild<velk::ui::FeedPill*>(u"feed-trending-XAUUSD"_s);
        QVERIFY(pill);
        QCOMPARE(pill->label(), text);
        QTest::mouseClick(pill, Qt::LeftButton);
        QCOMPARE(page->state().symbol(), u"XAUUSD"_s);
    }

    void markets()
    {
        open(800, Json{{"media", true}, {"stories", true}});
        QCOMPARE(page->markets(), QStringList());
        const QDate today = velk::models::cambodiaNow(f.store->clock()).date();
        // The history key is built from the first day of the month in Cambodia time, taken from
        // the store's clock, so the trades land in the entry for the current month.
        const QString key = f.store->monthHistoryKey(QDate(today.year(), today.month(), 1));
        Json trades = Json::array();
        // The expected list keeps the order of first appearance. " EURUSD " is trimmed and then
        // dropped as a duplicate, the second GBPUSD is dropped too, and the empty symbol is
        // skipped. BTCUSD would be the fifth market and is cut, which leaves four.
        for (const char* symbol : {"GBPUSD", "EURUSD", " EURUSD ", "GBPUSD", "XAUUSD", "USDJPY", "", "BTCUSD"})
            trades.push_back(Json{{"symbol", symbol}});
        trades.push_back(Json{{"symbol", 30}});
        f.store->updateResource(key, Json{{"trades", trades}});
        QCOMPARE(page->markets(), (QStringList{u"GBPUSD"_s, u"EURUSD"_s, u"XAUUSD"_s, u"USDJPY"_s}));

        // Photo opens the composer on a journal post ready for a photo.
        QTRY_VERIFY(page->findChild<QAbstractButton*>(u"feed-quick-photo"_s));
        page->findChild<QAbstractButton*>(u"feed-quick-photo"_s)->click();
        QTRY_COMPARE(composed.size(), 1);
        QCOMPARE(composed[0].topic, u"journal"_s);
        QCOMPARE(composed[0].attach, u"photo"_s);
        QCOMPARE(composed[0].markets.size(), 4);
    }

    void unblockFromTheSecondPage()
    {
        blocks = {layoutReply(Json{{"items", Json::array({Json{{"id", "b1"}, {"author", "First"}}})}, {"nextCursor", "k1"}}),
                  layoutReply(Json{{"items", Json::array({Json{{"id", "b2"}, {"author", "Second"}}})}, {"nextCursor", ""}})};
        open(800, Json::object());
        const int readsBefore = feedReads();
        // The task is kept unfinished while the test clicks through the dialogs, and awaited only
        // after the unblock click. Awaiting it here would block before anyone could press a
        // button.
        QCoro::Task<void> showing = page->blockedTraders();
        QDialog* first = openDialog(u"feed-blocked-dialog"_s);
        QVERIFY(first);
        first->findChild<QPushButton*>(u"feed-blocked-older"_s)->click();
        // Both pages use the same object name, so the second is recognised by being a different
        // window from the first.
        QTRY_VERIFY(openDialog(u"feed-blocked-dialog"_s) && openDialog(u"feed-blocked-dialog"_s) != first);
        QDialog* second = openDialog(u"feed-blocked-dialog"_s);
        QVERIFY(!second->findChild<QPushButton*>(u"feed-unblock-b1"_s));
        second->findChild<QPushButton*>(u"feed-unblock-b2"_s)->click();
        awaitTask(std::move(showing));
        QList<Json> sent;
        for (const RecordedRequest& request : f.fake.requestsTo(velk::workspace::feedPath))
            if (request.method == "POST")
                sent.append(velk::models::decodeJson(request.body));
        QCOMPARE(sent.size(), qsizetype(1));
        QCOMPARE(sent[0], (Json{{"action", "unblock"}, {"blockId", "b2"}}));
        QList<RecordedRequest> blockReads;
        for (const RecordedRequest& request : f.fake.requestsTo(velk::workspace::feedPath))
            if (request.query.hasQueryItem(u"blocks"_s))
                blockReads.append(request);
        QCOMPARE(blockReads.size(), qsizetype(2));
        QVERIFY(!blockReads[0].query.hasQueryItem(u"before"_s));
        QCOMPARE(blockReads[1].queryValue(u"before"_s), u"k1"_s);
        // Exactly one more feed read than before: the posts are loaded again after the unblock.
        QCOMPARE(feedReads(), readsBefore + 1);
        // Gives a dialog that might still open time to appear before the check that none is left.
        QTest::qWait(50);
        for (QWidget* window : QApplication::topLevelWidgets())
            QVERIFY(!(window->isVisible() && window->objectName() == u"feed-blocked-dialog"_s));
    }

    // No dialog is answered here, so the task can only finish if the failed read ends it. The
    // server's own sentence must reach the page's state.
    void failedBlocksRead()
    {
        blocks = {layoutReply(Json{{"error", "Blocks are not available."}}, 503)};
        open(800, Json::object());
        awaitTask(page->blockedTraders());
        QCOMPARE(page->state().error(), u"Blocks are not available."_s);
    }

    void supportNamesTheAddress()
    {
        open(800, Json::object());
        // open builds its page without an address, so that page is replaced by one that has it.
        page = std::make_unique<QuenzarFeedPage>(*f.store, nullptr, QuenzarFeedOpeners::standard(), u"help@example.org"_s);
        page->show();
        page->support();
        QDialog* dialog = openDialog(u"feed-support-dialog"_s);
        QVERIFY(dialog);
        QCOMPARE(dialog->findChild<QLabel*>(u"feed-support-text"_s)->text(),
                 u"Report a post in the Feed or email help@example.org."_s);
        dialog->findChild<QPushButton*>(u"feed-support-done"_s)->click();
    }
};

VELK_TEST_MAIN(TestFeedPageLayout)

#include "test_feed_page_layout.moc"
